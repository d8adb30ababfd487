/*
 * Keeps a 3D viewer and a document kernel in step. Kernel changes arrive through the Notify
 * methods, are translated into apply flags and end in ApplyViewSettings, which updates the
 * navigator, clip planes and render settings and asks for a redraw. Navigator changes travel the
 * other way, and the primary viewer stores them in the kernel's current view element. m_applying
 * is raised while settings are applied or a frame is painted, so that the viewer's own navigator
 * edits are not taken for the user's.
 */
#include "kernel/kernel_viewer.h"

#include <cmath>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/opengl/graphics.h"
#include "kernel/background_element.h"
#include "kernel/global_props.h"
#include "kernel/kernel.h"
#include "kernel/light_items.h"
#include "kernel/lights_element.h"
#include "kernel/node_overrides_element.h"
#include "kernel/view_settings.h"
#include "scene/light.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "tools/rect_tracker.h"
#include "viewer/navigator.h"
#include "views/anon_view.h"
#include "views/group_item.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace {

constexpr const char* kShadowNodeAttribsClass = "KxOpShadNodeAttribsElement";
constexpr const char* kShadowOrientationClass = "KxOpShadOrientationElement";
constexpr uint32_t kContentBits = 0x30000;
constexpr uint32_t kSceneBoxBits = 0x14000008;
constexpr uint32_t kViewSettingBits =
    KxOpChangeFlags::eHeadlight | KxOpChangeFlags::eSpeed | KxOpChangeFlags::eCulling;
constexpr uint32_t kPolygonOffsetFill = 0x8037;
constexpr uint32_t kPolygonOffsetLine = 0x2a02;
constexpr double kSmallFontScale = 0.7;
// The highlight behaviours of the display options.
enum : int32_t { eHighlightShaded = 0, eHighlightNone = 1, eHighlightWireframe = 2, eHighlightTint = 3 };

// Gives null when the class is not registered. The cast is unchecked and relies on the element at
// the class's index being a T; the kernel itself must not be null.
template <typename T>
T* ElementOf(KxOpKernel* kernel) {
    KxOpElementClass* record = T::GetClass();
    return record ? static_cast<T*>(kernel->GetElement(record->index)) : nullptr;
}

KxOpElementClass* ClassNamed(const char* name) {
    return KxOpElementClass::Get(KxOpElementClass::FindIndex(name));
}

// The viewpoint a document shows: its current view, else its first saved view that has one.
const KxOpAnonView* DocumentView(KxOpKernel* kernel) {
    if (!kernel) return nullptr;
    if (const KxOpCurrentViewElement* current = ElementOf<KxOpCurrentViewElement>(kernel))
        if (current->GetView().GetViewPoint().mask != 0) return &current->GetView();
    KxOpSavedViewsElement* saved = ElementOf<KxOpSavedViewsElement>(kernel);
    if (!saved || !saved->GetRoot() || saved->GetRoot()->GetChildCount() == 0) return nullptr;
    // Just the first child is tried: if it is no KxOpView, or its mask is 0, the result is null
    // and ApplyView resets the camera instead.
    const auto* view = dynamic_cast<const KxOpView*>(saved->GetRoot()->GetChild(0));
    return view && view->GetValue().GetViewPoint().mask != 0 ? &view->GetValue() : nullptr;
}

// A threshold the traversal can square-root: anything negative or not finite culls nothing.
double SaneThreshold(double threshold) {
    return std::isfinite(threshold) && threshold > 0.0 ? threshold : 0.0;
}

// Raises eApplyRedraw for a real change alone, so applying the same settings twice does not ask
// for another frame.
template <typename T>
void Update(T* field, T value, uint32_t* flags) {
    if (*field == value) return;
    *field = value;
    *flags |= KxOpKernelViewer::eApplyRedraw;
}

KxOglAppearance* HighlightAppearance(KxOglMaterial* material) {
    auto* appearance = new KxOglAppearance;
    appearance->SetMaterial(material);
    return appearance;
}

KxLBox3f PartitionBox(KxOaPartition* partition) {
    if (partition->NeedsHierarchyUpdate()) partition->UpdateHierarchy(1, nullptr);
    KxLBox3f box;
    partition->ComputeBoundingBox(false, &box);
    return box;
}

// Holds a value for the time of a call and puts the previous one back.
class Scoped {
public:
    // The old value is read before the body overwrites the field. Nested uses unwind in order: if
    // ApplyViewSettings runs with m_applying already at 1, it leaves 1 behind and not 0.
    Scoped(int32_t* field, int32_t value) : m_field(field), m_previous(*field) { *field = value; }
    ~Scoped() { *m_field = m_previous; }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

private:
    int32_t* m_field;
    int32_t m_previous;
};

}  // namespace

KxOpKernelViewer::KxOpKernelViewer(KxOpKernel* kernel) : KxOpStateWatcher(KxOpStateWatcherDetached{}) {
    m_rectTracker = new KxOpRectTracker(this);
    navigator->AddListener(&KxOpKernelViewer::OnNavigatorChanged, this);
    if (kernel) AttachKernel(kernel);
    KxOpGlobalProps::GetRedlineFontName(&m_redlineFont.name);
    m_redlineFont.size = KxOpGlobalProps::GetRedlineFontSize();
    m_smallRedlineFont.name.Assign(m_redlineFont.name.GetData());
    m_smallRedlineFont.size = KxOpGlobalProps::GetRedlineSmallFontSize();
    MakeRedlineTextFonts();
    // Set last: the attach above must find it false, so that its redraw is recorded in
    // pendingRedraw for later.
    m_hostReady = true;
}

KxOpKernelViewer::~KxOpKernelViewer() {
    // Released and cleared first, so that no later step of the teardown can call into the host
    // through it.
    if (m_hostHook) m_hostHook->Release();
    m_hostHook = nullptr;
    SetRedrawOnChange(false);
    DetachKernel();
    navigator->RemoveListener(&KxOpKernelViewer::OnNavigatorChanged, this);
    delete m_rectTracker;
}

bool KxOpKernelViewer::IsRectTrackingEnabled() const {
    return m_rectTracker->flag != 0;
}

void KxOpKernelViewer::SetRectTrackingEnabled(bool on) {
    m_rectTracker->flag = on ? 1 : 0;
}

// Specular takes a quarter of the colour: (1, 0.4, 0) gives a specular of (0.25, 0.1, 0). The
// caller receives a newly allocated material.
KxOglMaterial* KxOpKernelViewer::NewShadedMaterial(const KxLVec3f& colour) {
    auto* material = new KxOglMaterial;
    const float rgb[3] = {float(colour.x), float(colour.y), float(colour.z)};
    for (int32_t i = 0; i < 3; ++i) {
        material->ambient[i] = rgb[i];
        material->diffuse[i] = rgb[i];
        material->specular[i] = 0.25f * rgb[i];
    }
    return material;
}

KxOpKernel* KxOpKernelViewer::GetKernel() {
    return static_cast<KxOpKernel*>(GetState());
}

// The viewer argument is the this pointer given to AddListener. Edits made while m_applying is set
// are dropped, otherwise applying the document's view would store it straight back as a user's
// change.
void KxOpKernelViewer::OnNavigatorChanged(KxNvNavBase*, const KxNvViewPoint& saved, void* viewer) {
    auto* self = static_cast<KxOpKernelViewer*>(viewer);
    if (!self->m_applying) self->OnViewpointChanged(saved);
}

// Attach comes before the watches and the scene, because GetKernel, and with it ApplyViewSettings,
// works on the attached state. A kernel already attached is detached first, even when it is the
// same one.
void KxOpKernelViewer::AttachKernel(KxOpKernel* kernel) {
    if (!kernel) return;
    if (GetKernel()) DetachKernel();
    Attach(kernel, eAttachMask);
    if (KxOpElementClass* overrides = KxOpNodeOverridesElement::GetClass()) AddElementClassWatch(overrides);
    // The shadow classes come with the appearance layer and may not be registered.
    if (KxOpElementClass* attribs = ClassNamed(kShadowNodeAttribsClass)) AddElementClassWatch(attribs);
    if (KxOpElementClass* orientation = ClassNamed(kShadowOrientationClass))
        AddElementClassWatch(orientation);
    AddObjectWatch(kernel->GetActiveSheetEvent());
    {
        const Scoped quiet(&redrawOnChange, m_hostReady ? redrawOnChange : 0);
        SetScene(kernel->GetRootPartition());
    }
    if (!m_hostReady) pendingRedraw |= 2;
    ApplyViewSettings(eApplyCamera | eApplySceneBox | eApplyNavigation | eApplyViewSettings);
    kernel->FireViewerAttached(this);
    if (kernel->GetModelCount() == 0) m_empty = 1;
}

void KxOpKernelViewer::ClearScene() {
    // Also from the destructor, where the host's redraw is gone.
    const Scoped quiet(&redrawOnChange, 0);
    SetScene(nullptr);
}

void KxOpKernelViewer::DetachKernel() {
    // Kept in a local, since GetKernel no longer finds it after Detach but its primary and current
    // viewer still have to be cleared.
    KxOpKernel* kernel = GetKernel();
    if (!kernel) return;
    ClearScene();
    Detach();
    // The document would otherwise keep copying its view into a viewer that may be gone.
    if (kernel->GetPrimaryViewer() == this) kernel->SetPrimaryViewer(nullptr);
    if (kernel->GetCurrentViewer() == this) kernel->SetCurrentViewer(nullptr);
    kernel->FireViewerDetached(this);
}

bool KxOpKernelViewer::IsPrimaryViewer() {
    KxOpKernel* kernel = GetKernel();
    return kernel && kernel->GetPrimaryViewer() == this;
}

void KxOpKernelViewer::Notify(uint32_t flags, int32_t) {
    KxOpKernel* kernel = GetKernel();
    if (!kernel) return;
    uint32_t redraw = 0;
    // Going from no models to one applies everything, while going from one to two asks for nothing
    // here.
    if (flags & kContentBits) {
        const bool wasEmpty = m_empty != 0;
        m_empty = kernel->GetModelCount() == 0 ? 1 : 0;
        if (wasEmpty && !m_empty) redraw = eApplyAll;
    }
    // The primary viewer takes over the whole camera. Another viewer follows just the tool, and
    // one in fixed view mode follows neither.
    if (flags & KxOpChangeFlags::eCurrentView) {
        if (IsPrimaryViewer())
            redraw |= eApplyCamera;
        else if (m_viewMode != eFixedViewMode)
            FollowRecordedTool();
    }
    if (flags & kSceneBoxBits) redraw |= eApplySceneBox;
    if (flags & kViewSettingBits) redraw |= eApplyViewSettings;
    if ((flags & KxOpChangeFlags::eSelection) && highlightAppearance) redraw |= eApplyRedraw;
    if (redraw) ApplyViewSettings(redraw);
}

// Copies the eTool part and leaves the camera alone. m_applying is not raised here, yet nothing is
// stored back: Notify calls this for viewers that are not primary, and OnViewpointChanged stores
// for the primary one.
void KxOpKernelViewer::FollowRecordedTool() {
    const KxOpCurrentViewElement* current = ElementOf<KxOpCurrentViewElement>(GetKernel());
    if (!current) return;
    const KxNvViewPoint& recorded = current->GetView().GetViewPoint();
    if (navigator->viewPoint.IsEqual(recorded, KxNvViewPoint::eTool)) return;
    navigator->BeginEdit();
    navigator->viewPoint.CopyParts(recorded, KxNvViewPoint::eTool);
    navigator->EndEdit(0);
}

void KxOpKernelViewer::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t channel) {
    if (!elementClass || !elementClass->name) return;
    if (elementClass == KxOpNodeOverridesElement::GetClass())
        ApplyViewSettings(eApplySceneBox);
    else if (elementClass == ClassNamed(kShadowNodeAttribsClass))
        Notify(KxOpChangeFlags::eTransformOverride, channel);
    else if (elementClass == ClassNamed(kShadowOrientationClass))
        ApplyViewSettings(eApplyViewSettings | eApplyRedraw);
}

// An event whose flag is 0 marks the viewer empty, so the next content change that finds a model
// applies all settings again.
void KxOpKernelViewer::NotifyObject(void* object, int32_t) {
    KxOpKernel* kernel = GetKernel();
    if (kernel && object == kernel->GetActiveSheetEvent() && kernel->GetActiveSheetEvent()->flag == 0)
        m_empty = 1;
}

// Needs a kernel, which ApplyViewSettings checks. A missing element leaves the viewer's values as
// they are. The returned flags are those passed in, plus eApplyRedraw if a compared value changed.
uint32_t KxOpKernelViewer::ApplyViewSettingElements(uint32_t flags) {
    KxOpKernel* kernel = GetKernel();
    if (KxOaPartition* current = kernel->GetScene()) navigator->defaultUp = current->upDirection;
    if (const KxOpHeadlightElement* headlight = ElementOf<KxOpHeadlightElement>(kernel)) {
        Update(&ambient, headlight->ambient, &flags);
        Update(&headlightIntensity, headlight->intensity, &flags);
    }
    if (const KxOpSpeedElement* speed = ElementOf<KxOpSpeedElement>(kernel))
        Update(&renderTraversal.frameBudget, speed->value, &flags);
    if (const KxOpCullingElement* culling = ElementOf<KxOpCullingElement>(kernel)) {
        // The size limit is the square root of the area limit: 16 gives a minScreenSize of 4.
        // Sanitising first keeps the root from becoming NaN, which differs from itself and would
        // force a redraw each time.
        const double threshold = SaneThreshold(culling->threshold);
        Update(&renderTraversal.minScreenArea, threshold, &flags);
        Update(&renderTraversal.minScreenSize, std::sqrt(threshold), &flags);
        if (navigator->nearMode != culling->nearMode || navigator->nearValue != culling->nearDistance) {
            navigator->SetNearClip(culling->nearMode, culling->nearDistance);
            flags |= eApplyRedraw;
        }
        if (navigator->farMode != culling->farMode || navigator->farValue != culling->farDistance) {
            navigator->SetFarClip(culling->farMode, culling->farDistance);
            flags |= eApplyRedraw;
        }
        Update(&backfaceMode, culling->cullingMode, &flags);
    }
    return flags;
}

uint32_t KxOpKernelViewer::ApplyView(uint32_t flags) {
    const KxOpAnonView* view = DocumentView(GetKernel());
    if (view && (flags & eApplyCamera)) {
        const KxNvViewPoint& viewpoint = view->GetViewPoint();
        // Compared before the navigator is changed below, because afterwards both sides would
        // agree. With a redraw already asked for, the comparison is skipped.
        if (!(flags & eApplyRedraw) && (!navigator->viewPoint.IsEqual(viewpoint, eCameraCompareMask) ||
                                        !clipPlanes.Equals(view->GetClipPlanes())))
            flags |= eApplyRedraw;
        if (m_viewMode == eFixedViewMode) {
            KxNvViewPoint fixed = viewpoint;
            // Taking the tool bit out of the copy's mask lets a fixed viewer accept the rest of
            // the view without its tool.
            fixed.mask &= ~uint32_t(KxNvViewPoint::eTool);
            navigator->SetViewPoint(fixed);
        } else {
            navigator->SetViewPoint(viewpoint);
            if (!viewpoint.Has(KxNvViewPoint::eCamera)) navigator->ZoomToScene();
        }
        clipPlanes = view->GetClipPlanes();
    }
    if ((flags & eApplySceneBox) && GetKernel())
        navigator->SetSceneBox(PartitionBox(GetKernel()->GetRootPartition()));
    // With no view to show, or no kernel, the camera starts afresh. This comes after the scene box
    // step, so a new box is already set when ZoomToScene runs.
    if (!view && (flags & eApplyCamera)) {
        navigator->ResetViewPoint();
        navigator->ZoomToScene();
        clipPlanes.Clear();
        flags |= eApplyRedraw;
    }
    return flags;
}

void KxOpKernelViewer::ApplyNavigationOptions() {
    navigator->Cancel(0.0);
    KxOpKernel* kernel = GetKernel();
    if (!kernel) return;
    KxNvNavRecord walk;
    KxOpGlobalProps::GetViewerSettings(&walk);
    // The settings are in metres and the scene has its own unit, so walk record and linear speed
    // are multiplied: with a factor of 1000 a speed of 2 becomes 2000. Angular speed contains no
    // length and stays unscaled.
    const double factor = KxOaUnit::GetLinearConversion(KxOaUnit::eMetres, kernel->GetSceneSet()->units);
    walk.Scale(factor);
    navigator->defaultViewer = walk;
    if (KxOpGlobalProps::GetOverrideLinearSpeed())
        navigator->defaultLinearSpeed = KxOpGlobalProps::GetDefaultLinearSpeed() * factor;
    navigator->defaultAngularSpeed = KxOpGlobalProps::GetDefaultAngularSpeed();
}

void KxOpKernelViewer::ApplyViewSettings(uint32_t flags) {
    // While the viewer is being made its host's part (window size, redraws) does not exist yet:
    // near and far are fitted, and the redraw asked for, by the first frame.
    const KxNvClipCallback fit = navigator->clipCallback;
    if (!m_hostReady) navigator->clipCallback = nullptr;
    const int32_t autoClip = navigator->autoClip;
    if (!m_hostReady) navigator->autoClip = 0;
    {
        // Stays raised until EndEdit has run, so a listener called at the end of the edit still
        // finds it set.
        const Scoped applying(&m_applying, 1);
        navigator->BeginEdit();
        // Settings go first: if they add eApplyRedraw, ApplyView need not compare the cameras.
        // Without a kernel they are skipped, but ApplyView still runs and may reset the view.
        if ((flags & eApplyViewSettings) && GetKernel()) flags = ApplyViewSettingElements(flags);
        flags = ApplyView(flags);
        if (flags & eApplyNavigation) ApplyNavigationOptions();
        navigator->EndEdit(1);
    }
    navigator->clipCallback = fit;
    navigator->autoClip = autoClip;
    if (!(flags & eApplyRedraw)) return;
    if (m_hostReady)
        RequestRedraw(2);
    else
        pendingRedraw |= 2;
}

void KxOpKernelViewer::ApplyOptions() {
    ReadOptions();
    const double scale = GetPixelScale();
    const int32_t fontSize = KxOpGlobalProps::GetRedlineFontSize();
    // Both sizes are cut to whole numbers: scale 1.5 and size 12 give 18 and, from 12.6, a small
    // size of 12.
    m_redlineFont.size = int32_t(scale * fontSize);
    m_smallRedlineFont.size = int32_t(kSmallFontScale * scale * fontSize);
    MakeRedlineTextFonts();
    if (!m_highlightLocked) ApplyHighlightOptions();
    RequestRedraw(2);
}

void KxOpKernelViewer::MakeRedlineTextFonts() {
    m_redlineTextFont = KxOglTextFont(m_redlineFont.name.GetData(), m_redlineFont.size);
    m_smallRedlineTextFont = KxOglTextFont(m_smallRedlineFont.name.GetData(), m_smallRedlineFont.size);
}

void KxOpKernelViewer::ApplyHighlightOptions() {
    const KxLVec3f colour = KxOpGlobalProps::GetHighlightColour();
    const int32_t behaviour = KxOpGlobalProps::GetHighlightBehaviour();
    KxOglAppearance* first = nullptr;
    KxOglAppearance* second = nullptr;
    uint32_t offsetMode = kPolygonOffsetFill;
    // For eHighlightNone both appearances stay null, which takes an earlier highlight away.
    // eHighlightShaded uses the first alone, and the other two add a second one.
    if (behaviour != eHighlightNone) {
        KxOglMaterial* material = KxOpKernelViewer::NewShadedMaterial(colour);
        first = HighlightAppearance(material);
        if (behaviour == eHighlightWireframe) {
            second = HighlightAppearance(material);
            second->polygonMode = KxOglAppearance::kLine;
            second->flags |= KxOglAppearance::kHasPolygonMode;
            offsetMode = kPolygonOffsetLine;
        } else if (behaviour == eHighlightTint) {
            // A second material is needed because transparency is set on it; sharing would make
            // the first appearance transparent too. A tint level of 0.3 gives a transparency of
            // 0.7.
            KxOglMaterial* tinted = KxOpKernelViewer::NewShadedMaterial(colour);
            tinted->transparency = float(1.0 - KxOpGlobalProps::GetHighlightTintLevel());
            second = HighlightAppearance(tinted);
        }
    }
    SetHighlightAppearance(first);
    SetHighlightOutlineAppearance(second);
    SetHighlightOffsetMode(offsetMode);
}

void KxOpKernelViewer::Paint(int32_t continueFlag) {
    KxOpKernel* kernel = GetKernel();
    if (kernel) {
        KxOaPartition* root = kernel->GetRootPartition();
        // Nothing is drawn while the kernel is dispatching or in a batch, or while the scene is
        // not its root partition or may not be built. The pending redraw is asked for again, so
        // the frame is put off and not lost.
        if (kernel->GetDispatchDepth() > 0 || kernel->GetBatchDepth() > 0 || scene != root ||
            (root && root->GetBuildBlocked())) {
            RequestRedraw(pendingRedraw);
            return;
        }
        if (kernel->GetScene() && root->NeedsHierarchyUpdate()) {
            kernel->BeforeViewerHierarchyRebuild(this);
            root->UpdateHierarchy(1, nullptr);
            kernel->AfterViewerHierarchyRebuild(this);
        }
    }
    // Navigator edits made during the frame, such as fitting near and far, must not be stored as a
    // user's view change.
    const Scoped applying(&m_applying, 1);
    // Code run by the paint that asks for the current state gets this kernel; the former one is
    // put back afterwards.
    KxOpState* previous = KxOpState::GetCurrent();
    if (kernel) KxOpState::SetCurrent(kernel);
    KxOaViewer::Paint(continueFlag);
    if (kernel) KxOpState::SetCurrent(previous);
}

void KxOpKernelViewer::BeginProgressive() {
    KxOpKernel* kernel = GetKernel();
    // m_viewBatch limits this viewer to one open batch, however deeply interactions nest. The
    // primary viewer needs it because its moves are stored in the kernel, and the batch commits
    // them as one step.
    if (kernel && IsPrimaryViewer() && !m_viewBatch) {
        kernel->BeginViewBatch();
        m_viewBatch = 1;
    }
    KxOaViewer::BeginProgressive();
    // Read after the base call as a nesting depth: 1 is the outermost interaction, so two begins
    // followed by two ends tell the host once each way.
    if (m_hostHook && renderTraversal.progressiveFramesLeft == 1) m_hostHook->OnInteractionBegin();
}

void KxOpKernelViewer::EndProgressive() {
    KxOaViewer::EndProgressive();
    // Closed with the outermost interaction only, so that a nested one does not cut the step short.
    const bool outermost = renderTraversal.progressiveFramesLeft == 0;
    // Tests m_viewBatch and not the primary role, so the batch is still closed if another viewer
    // became primary meanwhile.
    if (m_viewBatch && outermost) {
        m_viewBatch = 0;
        if (KxOpKernel* kernel = GetKernel()) kernel->EndViewBatch();
    }
    if (m_hostHook && outermost) m_hostHook->OnInteractionEnd();
}

// The navigator already holds the new viewpoint; the argument is the one to compare it with. A
// change outside the compare mask asks for no redraw, but the primary viewer still stores it and
// the host still hears of it.
void KxOpKernelViewer::OnViewpointChanged(const KxNvViewPoint& viewpoint) {
    if (!navigator->viewPoint.IsEqual(viewpoint, eCameraCompareMask)) RequestRedraw(2);
    if (IsPrimaryViewer()) StoreCurrentView();
    if (m_hostHook) m_hostHook->OnViewpointChanged(navigator->viewPoint, viewpoint);
}

void KxOpKernelViewer::StoreCurrentView() {
    KxOpKernel* kernel = GetKernel();
    KxOpElementClass* record = KxOpCurrentViewElement::GetClass();
    if (!kernel || !record) return;
    // Refused while SyncPrimaryViewer is applying a view, which keeps that view from being written
    // back. EndWatch is due only after a successful BeginWatch.
    if (!BeginWatch(eKindMask, KxOpChangeFlags::eCurrentView, nullptr)) return;
    if (auto* current = static_cast<KxOpCurrentViewElement*>(
            kernel->GetElementForEdit(record->index, GetLockRegistration())))
        CaptureAnonView(this, &current->GetView());
    EndWatch(1, 0);
}

void KxOpKernelViewer::ApplyAnonView(KxOaViewer* viewer, const KxOpAnonView& value, bool keepNavigation) {
    viewer->navigator->BeginEdit();
    viewer->navigator->SetViewPoint(value.GetViewPoint());
    viewer->clipPlanes = value.GetClipPlanes();
    viewer->navigator->EndEdit(keepNavigation ? 0 : 1);
}

// Copies the same two parts that ApplyAnonView sets, so a captured value can be compared with a
// stored one, as SyncPrimaryViewer does.
void KxOpKernelViewer::CaptureAnonView(KxOaViewer* viewer, KxOpAnonView* out) {
    out->GetViewPoint() = viewer->navigator->viewPoint;
    out->GetClipPlanes() = viewer->clipPlanes;
}

void KxOpKernelViewer::OnCollision(const KxLPickSweep* contact, int32_t kind) {
    KxOpKernel* kernel = GetKernel();
    if (!kernel) return;
    const KxUPtrVector<KxOaViewer>& list = kernel->GetExtensionViewers();
    for (int32_t i = 0; i < list.GetLength(); ++i)
        if (list[i] != this) list[i]->OnCollision(contact, kind);
}

// Looks at the root's direct children, where an item that is not a light fails the cast and is
// passed over. Without a lit item, a background that is on still counts.
bool KxOpKernelViewer::HasSceneLights(int32_t, KxOglGraphics*) {
    KxOpKernel* kernel = GetKernel();
    if (!kernel) return false;
    if (KxOpLightsElement* lights = ElementOf<KxOpLightsElement>(kernel); lights && lights->GetRoot()) {
        KxOpFolderItem* root = lights->GetRoot();
        for (int32_t i = 0; i < root->GetChildCount(); ++i) {
            const auto* item = dynamic_cast<const KxOpLightItem*>(root->GetChild(i));
            if (item && item->IsOn() && item->GetLightKind() != KxOpLightItem::eLightNone) return true;
        }
    }
    KxOpBackgroundElement* background = ElementOf<KxOpBackgroundElement>(kernel);
    return background && background->GetBackground().IsBackgroundOn();
}

void KxOpKernelViewer::ApplySceneLights() {
    KxOpKernel* kernel = GetKernel();
    KxOpLightsElement* lights = kernel ? ElementOf<KxOpLightsElement>(kernel) : nullptr;
    const KxNvViewPoint& viewpoint = navigator->viewPoint;
    const bool fullLights =
        viewpoint.Has(KxNvViewPoint::eLighting) && viewpoint.lighting == KxNvViewPoint::eFullLights;
    // The base lighting is used unless the view asks for full lights and there is a light list.
    // Past this point a list with every light off leaves just the ambient light.
    if (!graphics || !fullLights || !lights || !lights->GetRoot()) {
        KxOaViewer::ApplySceneLights();
        return;
    }
    graphics->BeginLights();
    KxOpFolderItem* root = lights->GetRoot();
    for (int32_t i = 0; i < root->GetChildCount(); ++i) {
        const auto* item = dynamic_cast<const KxOpLightItem*>(root->GetChild(i));
        if (item && item->IsOn() && item->GetLight()) item->GetLight()->Apply(graphics);
    }
    if (KxOaPartition* current = kernel->GetScene()) {
        const double* settings = current->GetLightSettings();
        graphics->AddAmbientLight({settings[0], settings[1], settings[2]});
    }
    graphics->EndLights();
}

KxOaPartition* KxOpKernelViewer::GetModelPartition() {
    // The partition wanted is the scene's second child, hence the test for two children. If that
    // child is no partition the result is null, and GetModelUpVector falls back to the z axis.
    if (!scene || scene->GetChildCount() < 2) return nullptr;
    KxOaNode* child = scene->GetChild(1);
    return child->IsPartition() ? static_cast<KxOaPartition*>(child) : nullptr;
}

void KxOpKernelViewer::GetModelUpVector(KxLVec3f* out) {
    const KxOaPartition* partition = GetModelPartition();
    *out = partition ? partition->upDirection : KxLVec3f{0.0, 0.0, 1.0};
}

// The kernel's side: the copy of the current view into the primary viewer after an edit of it
// elsewhere (an undo, another viewer, a command), with the viewer's own store refused meanwhile.
void KxOpKernel::SyncPrimaryViewer() {
    const KxOpCurrentViewElement* current = ElementOf<KxOpCurrentViewElement>(this);
    if (!current || !m_primaryViewer) return;
    KxOpAnonView shown;
    KxOpKernelViewer::CaptureAnonView(m_primaryViewer, &shown);
    // Nothing is applied or redrawn when the viewer already shows this view, as after its own
    // store.
    if (shown.Equals(current->GetView())) return;
    // ApplyAnonView does not raise m_applying, so this flag is what keeps the navigator edit from
    // being stored as a new change.
    SetViewSyncRunning(true);
    KxOpKernelViewer::ApplyAnonView(m_primaryViewer, current->GetView(), false);
    // Asked for outright, because a change of clip planes alone would not make OnViewpointChanged
    // request a redraw.
    m_primaryViewer->RequestRedraw(2);
    SetViewSyncRunning(false);
}
