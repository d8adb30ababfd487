// The paint guard is the document's record of the viewer that paints; it is a re-entrancy guard
// on the one user-interface thread, not a lock.
#include "kernel/kernel_viewer_ex.h"

#include "kernel/background_element.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "math/box.h"
#include "scene/fragment.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "viewer/navigator.h"

namespace {

// The box of what is drawn: hidden shapes left out.
constexpr uint32_t kSkipHidden = 1;

// Null covers two cases, a background class without a record and a document without the element,
// so callers test a single result.
KxOpBackgroundElement* BackgroundOf(KxOpKernel* kernel) {
    KxOpElementClass* record = KxOpBackgroundElement::GetClass();
    return record ? static_cast<KxOpBackgroundElement*>(kernel->GetElement(record->index)) : nullptr;
}

// One colour for the whole background: the plain colour, or the mean of the style's gradient
// colours.
KxLVec3f BackgroundColour(const KxOpBackground& background) {
    // The colour slots run by style: 0 is the plain colour, 1 and 2 the graduated pair, 3 to 6 the
    // horizon's four. A horizon background thus averages slots 3, 4, 5 and 6, channel by channel,
    // and count is at least 1, so the division is defined.
    int32_t first = 0;
    int32_t count = 1;
    if (background.GetStyle() == KxOpBackground::eBACKGROUND_GRADUATED) {
        first = 1;
        count = 2;
    } else if (background.GetStyle() == KxOpBackground::eBACKGROUND_HORIZON) {
        first = 3;
        count = 4;
    }
    KxLVec3f sum{0, 0, 0};
    for (int32_t i = first; i < first + count; ++i) {
        sum.x += background.GetColour(i).x;
        sum.y += background.GetColour(i).y;
        sum.z += background.GetColour(i).z;
    }
    return {sum.x / count, sum.y / count, sum.z / count};
}

// Clears the painting record when the paint ends, also by an exception.
class PaintingRecord {
public:
    // The destructor writes null instead of an earlier viewer, so a record may only be made when
    // no viewer is painting. Paint checks that first.
    PaintingRecord(KxOpKernelEx* kernel, KxOpKernelViewerEx* viewer) : m_kernel(kernel) {
        kernel->SetPaintingViewer(viewer);
    }
    ~PaintingRecord() { m_kernel->SetPaintingViewer(nullptr); }
    PaintingRecord(const PaintingRecord&) = delete;
    PaintingRecord& operator=(const PaintingRecord&) = delete;

private:
    KxOpKernelEx* m_kernel;
};

}  // namespace

bool KxOpFragmentRuntimeProxy::HasAppearance(KxOaFragment* fragment) {
    return fragment->GetOverrideIndex() != 0;
}

KxOglAppearance* KxOpFragmentRuntimeProxy::GetAppearance(KxOaFragment* fragment) {
    const uint32_t index = fragment->GetOverrideIndex();
    return index ? m_viewer->GetAppearanceSlot(int32_t(index)) : nullptr;
}

bool KxOpFragmentRuntimeExProxy::HasAppearance(KxOaFragment* fragment) {
    return KxOpFragmentRuntimeProxy::HasAppearance(fragment) || fragment->IsBound();
}

// The override index wins over the fragment's own appearance; the latter is reached only with
// index 0.
KxOglAppearance* KxOpFragmentRuntimeExProxy::GetAppearance(KxOaFragment* fragment) {
    return fragment->GetOverrideIndex() ? KxOpFragmentRuntimeProxy::GetAppearance(fragment)
                                        : fragment->GetAppearance();
}

// While the base constructor attaches the kernel, a virtual call cannot reach this class's
// AttachKernel yet, so the avatar rig has to be fetched here again.
KxOpKernelViewerEx::KxOpKernelViewerEx(KxOpKernel* kernel) : KxOpKernelToolViewer(kernel) {
    if (KxOpKernelEx* document = GetKernelEx()) avatarSet = document->GetAvatarRig();
}

KxOpKernelViewerEx::~KxOpKernelViewerEx() = default;

KxOpKernelEx* KxOpKernelViewerEx::GetKernelEx() {
    return dynamic_cast<KxOpKernelEx*>(GetKernel());
}

void KxOpKernelViewerEx::Paint(int32_t continueFlag) {
    KxOpKernelEx* kernel = GetKernelEx();
    if (!kernel) {
        KxOpKernelToolViewer::Paint(continueFlag);
        return;
    }
    // The test comes before the animation step, so a skipped nested paint neither moves time on
    // nor announces a frame to the handlers.
    if (kernel->GetPaintingViewer()) return;
    if (KxOpKernelAnimationEngine* engine = kernel->GetAnimationEngine()) engine->UpdateTime(false);
    kernel->GetRenderHandlers()->BeginFrame(this);
    PaintingRecord record(kernel, this);
    KxOpKernelToolViewer::Paint(continueFlag);
}

KxLVec3f* KxOpKernelViewerEx::GetBackgroundColour(KxLVec3f* out) {
    KxOpKernel* kernel = GetKernel();
    KxOpBackgroundElement* background = kernel ? BackgroundOf(kernel) : nullptr;
    if (!background) return nullptr;
    *out = BackgroundColour(background->GetBackground());
    return out;
}

void KxOpKernelViewerEx::AttachKernelEx(KxOpKernel* kernel) {
    KxOpKernelToolViewer::AttachKernel(kernel);
    // The bound kernel is asked, not the argument: a null argument leaves the binding as it was,
    // and the rig then still matches it.
    KxOpKernelEx* document = GetKernelEx();
    avatarSet = document ? document->GetAvatarRig() : nullptr;
}

void KxOpKernelViewerEx::AttachKernel(KxOpKernel* kernel) {
    AttachKernelEx(kernel);
}

void KxOpKernelViewerEx::SetStandardView(int32_t kind) {
    KxOaPartition* model = GetModelPartition();
    KxNvNavigator* nav = navigator;
    if (!model || !nav) return;
    // The outer edit spans the turn and the framing in ViewAll. The camera must be written back
    // before ViewAll, which zooms from the navigator's own camera and not from this local copy.
    nav->BeginEdit();
    KxNvCamera camera = nav->viewPoint.GetEffectiveCamera();
    model->ZoomCameraToModel(kind, &camera);
    nav->viewPoint.SetEffectiveCamera(camera);
    ViewAll();
    nav->EndEdit(1);
}

void KxOpKernelViewerEx::GetSceneBoxWithPaper(bool visibleOnly, KxLBox3f* out) {
    *out = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    if (!scene) return;
    scene->ComputeBoundingBox(visibleOnly, out);
    KxOaPartition* model = GetModelPartition();
    // Paper counts only in plot mode 1. Its bounds are flat, so the corners go in at z 0: paper
    // from (0, 0) to (20, 10) extends the box by (0, 0, 0) and (20, 10, 0). Inverted, that is
    // empty, bounds add nothing.
    KxOpBackgroundElement* background = model && model->GetPlotMode() == 1 ? GetBackgroundElement() : nullptr;
    if (!background) return;
    const KxLBox2f paper = background->GetBackground().GetPaperBounds();
    if (paper.min.x <= paper.max.x && paper.min.y <= paper.max.y) {
        const KxLVec3f corners[2] = {{paper.min.x, paper.min.y, 0}, {paper.max.x, paper.max.y, 0}};
        KxLBox3fExtendByPoint(out, &corners[0]);
        KxLBox3fExtendByPoint(out, &corners[1]);
    }
}

KxOpBackgroundElement* KxOpKernelViewerEx::GetBackgroundElement() {
    KxOpKernel* kernel = GetKernel();
    return kernel ? BackgroundOf(kernel) : nullptr;
}

void KxOpKernelViewerEx::ViewAll() {
    KxOaPartition* root = scene;
    KxNvNavigator* nav = navigator;
    if (!root || !nav) return;
    nav->BeginEdit();
    KxLBox3f box;
    GetSceneBoxWithPaper(true, &box);
    // The zoom works on the box set at that moment, so the visible box goes in first and the whole
    // one only after the zoom. Swapped, hidden parts would widen the framing.
    nav->SetSceneBox(box);
    nav->ZoomToScene();
    KxLBox3f whole;
    root->ComputeBoundingBox(false, &whole);
    nav->SetSceneBox(whole);
    nav->EndEdit(1);
}

void KxOpKernelViewerEx::SetPivotToSelection() {
    KxOpKernel* kernel = GetKernel();
    const KxOpSelection* selection = kernel ? kernel->GetSelection() : nullptr;
    if (!selection || selection->GetCount() == 0) return;
    KxLBox3f box;
    selection->ComputeBoundingBox(&box, kSkipHidden);
    // A selection made up of hidden shapes gives an empty box, whose centre means nothing, so the
    // pivot stays where it was.
    if (KxLBox3fIsEmpty(&box)) return;
    KxLVec3f centre;
    KxLBox3fCentre(&box, &centre);
    SetPivot(centre);
}
