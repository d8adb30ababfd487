/*
 * Lets the user draw, edit and select zones in a plan viewer and an optional height viewer. Input
 * handlers pass events to one of four helper tools, chosen by RouteOf and the current tool.
 * Document changes come back through the Notify methods, which activate or deactivate the tool,
 * refresh the marks on zones and restart an edit whose zone was replaced. Activate saves the plan
 * viewer's camera and clip planes before changing them, and Deactivate puts them back. The
 * remembered cameras and the creator's heights are shared by drawing, clipping and editing.
 */
#include "tools/zone_tool.h"

#include <cmath>

#include "graphics/opengl/graphics.h"
#include "kernel/auto_lock.h"
#include "kernel/global_props.h"
#include "kernel/kernel_events.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "selection/selection_element.h"
#include "tools/grid_render_handler.h"
#include "tools/zone.h"
#include "tools/zone_creator.h"
#include "tools/zone_editor.h"
#include "tools/zone_element.h"
#include "tools/zone_geometry.h"
#include "tools/zone_item.h"
#include "tools/zone_manager.h"
#include "tools/zone_selection_element.h"
#include "tools/zone_snap_cursor.h"
#include "tools/zone_tool_parts.h"
#include "tools/zone_view.h"
#include "viewer/navigator.h"
#include "views/saved_items_delta.h"

namespace {

// Its count decides when Init and Term reach the components this one depends on.
KxUComponent g_zone_tool_component;

// Applied per component to view and up directions, so it absorbs rounding but not a real turn.
constexpr double kSameView = 1e-10;
// Lowers both planes of the height slab by a hair, so that no plane coincides with geometry lying
// exactly at the bottom or top height.
constexpr double kSlabOffset = 1e-6;
constexpr int32_t kSaveBegins = 1;

// Compares axis by axis, not by distance: with tolerance 1, (0,0,0) and (1,1,1) are near.
bool Near(const KxLVec3f& a, const KxLVec3f& b, double tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
           std::fabs(a.z - b.z) <= tolerance;
}

bool IsZero(const KxLVec3f& v) {
    return v.x == 0 && v.y == 0 && v.z == 0;
}

// Compares pointers in order and does not look at the items, so it also works on a cached list
// whose items are gone. The same items in another order count as a change.
template <typename T>
bool SameList(const KxUPtrVector<T>& a, const KxUPtrVector<T>& b) {
    if (a.GetLength() != b.GetLength()) return false;
    for (int32_t i = 0; i < a.GetLength(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The text of a resource name (the name itself when the table lacks it).
void Text(const char* name, KxUString* out) {
    KxUResource::LookUpString(name, out);
}

// Both edits of one viewer's camera go through its navigator's bracket.
class NavigationEdit {
public:
    // The navigator must not be null. The destructor closes the bracket on every way out, and
    // copying is deleted because a copy would close it twice.
    explicit NavigationEdit(KxNvNavigator* navigator) : m_navigator(navigator) { m_navigator->BeginEdit(); }
    ~NavigationEdit() { m_navigator->EndEdit(0); }
    NavigationEdit(const NavigationEdit&) = delete;
    NavigationEdit& operator=(const NavigationEdit&) = delete;

private:
    KxNvNavigator* m_navigator;
};

}  // namespace

void KxOpZoneTool::Init() {
    if (!KxUComponent::Init(&g_zone_tool_component, "KxOpZoneTool")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
    KxUResource::Init();
    KxOpZoneManager::Init();
    KxOpGlobalProps::Initialise();
}

void KxOpZoneTool::Term() {
    if (!KxUComponent::Term(&g_zone_tool_component)) return;
    // The reverse of the order in Init, so a component goes before those initialised ahead of it.
    KxOpGlobalProps::Terminate();
    KxOpZoneManager::Term();
    KxUResource::Term();
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpZoneTool::IsInitialised() {
    return g_zone_tool_component.initCount;
}

// The base starts detached, and Attach comes after the helper tools exist, so no notification can
// find them missing. Handlers and watches registered here hold a plain pointer to this tool, which
// the destructor has to take back.
KxOpZoneTool::KxOpZoneTool(KxOpKernelTool* kernel)
    : KxOpStateWatcher(KxOpStateWatcherDetached{}),
      m_kernel(kernel),
      m_creator(new KxOpZoneCuboidCreator),
      m_editor(new KxOpZoneCuboidEditor),
      m_heightTool(new KxOpZoneDefineHeightTool(this)),
      m_shapeTool(new KxOpZoneDefineShapeTool(this)),
      m_selectTool(new KxOpZoneSelectTool(this)),
      m_editTool(new KxOpZoneEditTool(this)) {
    m_heightTool->Reset();
    m_kernel->GetSecondHandlers()->PushBack(this);
    m_kernel->GetRenderHandlers()->Add(this);
    Attach(m_kernel, eWatchMask);
    AddObjectWatch(m_kernel->GetLoadFileEvent());
    AddObjectWatch(m_kernel->GetPreDeleteContentsEvent());
    AddObjectWatch(m_kernel->GetViewerAttachedEvent());
    AddObjectWatch(m_kernel->GetViewerDetachedEvent());
    AddObjectWatch(m_kernel->GetSaveCommonEvent());
    for (KxOpElementClass* watched :
         {KxOpToolElement::GetClass(), KxOpZoneSelectionElement::GetClass(), KxOpZoneElement::GetClass()})
        if (watched) AddElementClassWatch(watched);
}

KxOpZoneTool::~KxOpZoneTool() {
    // Detaching comes first so that no notification arrives while the helpers are being deleted.
    // The four tools that were given this tool go before the editor and the creator.
    Detach();
    m_kernel->GetRenderHandlers()->Remove(this);
    m_kernel->GetSecondHandlers()->Remove(this);
    delete m_editTool;
    delete m_selectTool;
    delete m_shapeTool;
    delete m_heightTool;
    delete m_editor;
    delete m_creator;
}

bool KxOpZoneTool::InZoneMode() const {
    return IsZoneTool(m_kernel->GetCurrentTool());
}

void KxOpZoneTool::SetHeightViewer(KxOpKernelToolViewer* viewer) {
    // Setting the same viewer again must not reset the height tool.
    if (viewer == m_heightViewer) return;
    m_heightViewer = viewer;
    m_heightTool->Reset();
    // While inactive the viewer is just remembered; Activate then aims its camera and sets up the
    // height tool.
    if (!viewer || !m_active) return;
    SetViewerCamera(viewer, nullptr);
    m_heightTool->Setup(viewer);
    viewer->RequestRedraw(2);
}

void KxOpZoneTool::SetShowZones(bool on) {
    m_showZones = on;
    RedrawViewers(2);
}

// Input.

KxOpInputHandler* KxOpZoneTool::RouteOf(KxOpKernelToolViewer* viewer) {
    if (!viewer) return nullptr;
    // The height viewer is tested first, so it keeps its own tool in both drawing and editing.
    // Null means that the viewer takes no part in zone work.
    if (m_heightViewer && viewer == m_heightViewer) return m_heightTool;
    if (static_cast<KxOpKernelViewer*>(viewer) != m_planViewer) return nullptr;
    // A running edit takes the plan viewer's input; otherwise the input draws a new shape.
    if (m_editor->busy) return m_editTool;
    return m_shapeTool;
}

int32_t KxOpZoneTool::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                                  double time) {
    // The other handlers follow the same pattern. Outside zone mode the event is left to others
    // with 0; the edit tool may decide for itself; anything else is consumed with 1, even in a
    // viewer that has no route.
    if (!InZoneMode()) return 0;
    KxOpInputHandler* route = RouteOf(viewer);
    // The snap is refreshed before the event is passed on, because GetCursorPoint prefers the
    // snapped point and would otherwise give the one of an earlier pixel.
    if (route && route != m_heightTool && m_snapCursor) m_snapCursor->Update(viewer, x, y);
    if (route == m_editTool) return m_editTool->OnMouseMove(viewer, flags, x, y, time);
    if (route) route->OnMouseMove(viewer, flags, x, y, time);
    return 1;
}

int32_t KxOpZoneTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x,
                                   int32_t y, double time) {
    if (button != eLeft) return 0;
    if (!InZoneMode()) {
        // With the default tool and zones visible, clicks and keys go to the select tool, so zones
        // can be picked without entering zone mode.
        if (m_showZones && m_kernel->GetCurrentTool() == KxOpKernelTool::eDefaultTool)
            return m_selectTool->OnButtonDown(viewer, flags, button, x, y, time);
        return 0;
    }
    KxOpInputHandler* route = RouteOf(viewer);
    if (route == m_editTool) return m_editTool->OnButtonDown(viewer, flags, button, x, y, time);
    if (route) route->OnButtonDown(viewer, flags, button, x, y, time);
    return 1;
}

int32_t KxOpZoneTool::OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x,
                                  int32_t y, double time) {
    if (button != eLeft || !InZoneMode()) return 0;
    KxOpInputHandler* route = RouteOf(viewer);
    if (route && route != m_heightTool && m_snapCursor) m_snapCursor->Update(viewer, x, y);
    if (route == m_editTool) return m_editTool->OnMouseDrag(viewer, flags, button, x, y, time);
    if (route) route->OnMouseDrag(viewer, flags, button, x, y, time);
    return 1;
}

int32_t KxOpZoneTool::OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x,
                                 int32_t y, double time) {
    if (button != eLeft) return 0;
    if (!InZoneMode()) {
        if (m_showZones && m_kernel->GetCurrentTool() == KxOpKernelTool::eDefaultTool)
            return m_selectTool->OnButtonUp(viewer, flags, button, x, y, time);
        return 0;
    }
    KxOpInputHandler* route = RouteOf(viewer);
    if (route == m_editTool) return m_editTool->OnButtonUp(viewer, flags, button, x, y, time);
    if (route) route->OnButtonUp(viewer, flags, button, x, y, time);
    return 1;
}

int32_t KxOpZoneTool::OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) {
    if (!InZoneMode()) {
        if (m_showZones && m_kernel->GetCurrentTool() == KxOpKernelTool::eDefaultTool)
            return m_selectTool->OnKeyDown(viewer, flags, key, time);
        return 0;
    }
    KxOpInputHandler* route = RouteOf(viewer);
    if (route == m_editTool) return m_editTool->OnKeyDown(viewer, flags, key, time);
    if (route) route->OnKeyDown(viewer, flags, key, time);
    return 1;
}

int32_t KxOpZoneTool::OnKeyUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) {
    if (!InZoneMode()) {
        if (m_showZones && m_kernel->GetCurrentTool() == KxOpKernelTool::eDefaultTool)
            return m_selectTool->OnKeyUp(viewer, flags, key, time);
        return 0;
    }
    // Unlike key down, the edit tool's answer is not passed on here: a key up in zone mode counts
    // as handled.
    if (KxOpInputHandler* route = RouteOf(viewer)) route->OnKeyUp(viewer, flags, key, time);
    return 1;
}

int32_t KxOpZoneTool::GetCursor(KxOpKernelToolViewer* viewer, uint32_t flags) {
    if (!InZoneMode()) return eCursorNone;
    if (m_heightViewer && viewer == m_heightViewer) return m_heightTool->GetCursor(viewer, flags);
    return m_editor->busy ? m_editTool->GetCursor(viewer, flags) : int32_t(eCursorPlan);
}

// Activation.

void KxOpZoneTool::ResetInput() {
    if (m_snapCursor) m_snapCursor->Clear();
    m_creator->ClearPoints();
    StopEditing();
}

void KxOpZoneTool::Activate() {
    const int32_t tool = m_kernel->GetCurrentTool();
    // Runs even when the tool is already active, since changing from one zone tool to another also
    // arrives here. The view setup below is done once per activation.
    if (tool != m_cachedTool) {
        ResetInput();
        m_cachedTool = tool;
        // The mode is the tool's distance from eCornersTool: that tool gives 0, the next id gives
        // 1. Tool ids and creator modes must therefore keep the same order.
        m_creator->mode = tool - eCornersTool;
    }
    if (m_active) return;
    if (m_planViewer) {
        {
            // The inner scope ends the lock before the viewer's camera and planes are touched.
            KxOpAutoLock lock = KxOpAutoLock::LockMask(m_kernel, 0x40000000, this);
            m_kernel->SetCurrentViewer(m_planViewer);
        }
        // Planes and camera are saved before the calls below overwrite them; saved later,
        // Deactivate would restore the plan view itself.
        m_savedClipPlanes = m_planViewer->clipPlanes;
        m_savedCamera = m_planViewer->navigator->viewPoint.camera;
        // Measured while the user's own view is still showing, so the plan is zoomed to what was
        // visible when zone mode began.
        m_sceneBox = GetVisibleBounds(m_planViewer);
        SetViewerCamera(m_planViewer, nullptr);
        // SetViewerCamera must have run first: the drawing frame and the clip slab are both
        // derived from m_planCamera, which it fills.
        UpdateDrawingFrame();
        ApplyHeightClipPlanes();
        m_planViewer->RequestRedraw(2);
    }
    if (m_heightViewer) {
        SetViewerCamera(m_heightViewer, nullptr);
        m_heightTool->Setup(m_heightViewer);
        m_heightViewer->RequestRedraw(2);
    }
    m_heightTool->needsSetup = 1;
    // Set last; from here on camera changes are followed and a further Activate stops at the test
    // above.
    m_active = 1;
}

void KxOpZoneTool::Deactivate() {
    if (!m_active) return;
    if (m_planViewer) {
        {
            KxOpAutoLock lock = KxOpAutoLock::LockMask(m_kernel, 0x40000000, this);
            m_kernel->SetCurrentViewer(m_planViewer);
        }
        // The old planes go back before StorePlanView, so that the stored view does not keep the
        // slab.
        m_planViewer->clipPlanes = m_savedClipPlanes;
        SetViewerCamera(m_planViewer, &m_savedCamera);
        StorePlanView();
        m_planViewer->RequestRedraw(2);
    }
    // The height viewer is forgotten, so a later activation has none until SetHeightViewer is
    // called again.
    m_heightViewer = nullptr;
    m_heightTool->Reset();
    // A minimum above the maximum is the empty box, which keeps SetViewerCamera from zooming to an
    // outdated extent.
    m_sceneBox = {{1, 1, 1}, {0, 0, 0}};
    ResetInput();
    m_active = 0;
}

void KxOpZoneTool::StorePlanView() {
    // The document's current view is re-applied to its primary viewer: the slab must be in it.
    if (m_planViewer && m_planViewer->IsPrimaryViewer()) m_planViewer->StoreCurrentView();
}

void KxOpZoneTool::SetViewerCamera(KxOpKernelViewer* viewer, const KxNvCamera* saved) {
    KxNvNavigator* navigator = viewer ? viewer->navigator : nullptr;
    // Leaves the remembered cameras as they were when there is nothing to aim.
    if (!navigator) return;
    {
        const NavigationEdit edit(navigator);
        // A saved camera is restored as it was; with null the viewer gets an orthographic view
        // along the model's axes.
        if (saved) {
            navigator->SetProjection(saved->projection);
            navigator->viewPoint.camera = *saved;
        } else {
            navigator->SetProjection(eKxNvOrthographic);
            const KxOaPartition* partition = viewer->GetModelPartition();
            KxLVec3f up = partition ? partition->upDirection : KxLVec3f{0, 0, 0};
            // A model without an up direction gets z, and one without a front gets the default
            // front for that up. A zero vector has no direction to normalise.
            if (IsZero(up)) up = {0, 0, 1};
            up = kx_zone::Unit(up);
            KxLVec3f front = partition ? partition->frontDirection : KxLVec3f{0, 0, 0};
            if (IsZero(front)) front = KxOaPartition::DefaultFrontFor(up);
            front = kx_zone::Unit(front);
            KxNvCamera camera = navigator->viewPoint.camera;
            camera.projection = eKxNvOrthographic;
            // The plan looks against up with front at the top of the picture; the other viewer
            // looks along front with up at the top. With z up, the plan's view direction is (0, 0,
            // -1).
            if (viewer == m_planViewer)
                camera.SetOrientation(kx_zone::Scale(up, -1), front);
            else
                camera.SetOrientation(front, up);
            if (!KxLBox3fIsEmpty(&m_sceneBox)) camera.ZoomToBox(m_sceneBox, 0);
            navigator->viewPoint.camera = camera;
        }
        // Marks the camera as set in the view point and keeps the other bits.
        navigator->viewPoint.mask |= KxNvViewPoint::eCamera;
    }
    // Read back from the viewer once the edit bracket has closed, so the remembered camera is the
    // one really shown. OnCameraChanged compares against it and can tell this aiming from a turn
    // by the user.
    KxNvCamera shown;
    viewer->GetCamera(&shown);
    if (viewer == m_planViewer)
        m_planCamera = shown;
    else
        m_heightCamera = shown;
}

KxLBox3f KxOpZoneTool::GetVisibleBounds(KxOaViewer* viewer) {
    KxLBox3f bounds = {{1, 1, 1}, {0, 0, 0}};
    KxUVoidPtrVector hits;
    // Picks over the whole window, given as the unit square. With no viewer or no hit, the empty
    // box comes back.
    if (!viewer || !viewer->PickRect(&hits, nullptr, {{0, 0}, {1, 1}}, 0, false)) return bounds;
    for (int32_t i = 0; i < hits.GetLength(); ++i) {
        KxLBox3f box;
        static_cast<KxOcShape*>(hits[i])->GetBounds(&box);
        // Shapes with empty bounds are skipped, so they do not enter the union.
        if (!KxLBox3fIsEmpty(&box)) KxLBox3fExtendByBox(&bounds, &box);
    }
    return bounds;
}

// Cuts the plan view to the slab between the creator's bottom and top heights. It needs
// m_planCamera up to date, because the slab's axis is the reversed view direction.
void KxOpZoneTool::ApplyHeightClipPlanes() {
    const double bottom = m_creator->GetBottom(), top = m_creator->GetTop();
    // Equal heights would make a slab without thickness, so the present planes stay.
    if (!InZoneMode() || !m_planViewer || top == bottom) return;
    const KxLVec3f n = kx_zone::Unit(kx_zone::Scale(m_planCamera.GetViewDir(), -1));
    KxOaClipPlaneSet& planes = m_planViewer->clipPlanes;
    planes.Reset();
    // The two normals point towards each other. With bottom 0, top 3 and z up, the planes lie at z
    // = -0.000001 and z = 2.999999, so a floor at exactly 0 is inside and a face at exactly 3 is
    // outside.
    planes.SetPlane(0, n, kx_zone::Scale(n, bottom - kSlabOffset), eKxOaClipAlignCustom, true);
    planes.SetPlane(1, kx_zone::Scale(n, -1), kx_zone::Scale(n, top - kSlabOffset), eKxOaClipAlignCustom,
                    true);
    planes.SetEnabled(true);
    // Has to follow the plane changes, since it stores the view as it stands.
    StorePlanView();
    m_planViewer->RequestRedraw(2);
}

// Position and zoom do not count, so panning or zooming one viewer does not turn the other.
bool KxOpZoneTool::IsSameView(const KxNvCamera& a, const KxNvCamera& b) {
    return Near(a.GetViewDir(), b.GetViewDir(), kSameView) && Near(a.GetUpDir(), b.GetUpDir(), kSameView);
}

void KxOpZoneTool::UpdateDrawingFrame() {
    const KxNvCamera& c = m_planCamera;
    // The last axis is the reversed view direction, so heights grow towards the viewer of the
    // plan.
    m_creator->SetFrame(c.position, c.GetRightDir(), c.GetUpDir(), kx_zone::Scale(c.GetViewDir(), -1));
}

void KxOpZoneTool::OnCameraChanged() {
    KxOpKernelViewer* current = m_kernel->GetCurrentViewer();
    // A height viewer counts only once its tool is set up; before that its camera has not been
    // aligned with the plan.
    const bool plan = current && current == m_planViewer;
    const bool height = current && m_heightViewer && current == m_heightViewer && m_heightTool->setUp;
    if (!plan && !height) return;
    KxNvCamera camera;
    current->GetCamera(&camera);
    // Zone work needs a parallel view, so a switch to perspective is turned back before the
    // directions are compared.
    if (camera.projection != eKxNvOrthographic) {
        current->navigator->SetProjection(eKxNvOrthographic);
        current->GetCamera(&camera);
    }
    KxOpKernelViewer* other = plan ? static_cast<KxOpKernelViewer*>(m_heightViewer) : m_planViewer;
    KxNvCamera& remembered = plan ? m_planCamera : m_heightCamera;
    if (other && !IsSameView(camera, remembered)) {
        {
            const NavigationEdit edit(other->navigator);
            // The two views stay at right angles. A plan looking along (0,0,-1) with up (0,1,0)
            // makes the height view look along (0,1,0) with up (0,0,1), and the second branch is
            // the exact inverse.
            KxNvCamera& aimed = other->navigator->viewPoint.camera;
            if (plan)
                aimed.SetOrientation(camera.GetUpDir(), kx_zone::Scale(camera.GetViewDir(), -1));
            else
                aimed.SetOrientation(kx_zone::Scale(camera.GetUpDir(), -1), camera.GetViewDir());
        }
        // Remembering the other viewer's new camera as well makes its own change notice compare as
        // equal, so the two viewers do not keep turning each other.
        other->GetCamera(plan ? &m_heightCamera : &m_planCamera);
        other->RequestRedraw(2);
        remembered = camera;
    }
    UpdateDrawingFrame();
}

// The cursor point and picking.

bool KxOpZoneTool::GetCursorPoint(KxOaViewer* viewer, int32_t x, int32_t y, KxLVec3f* out) {
    // The order is a hovered grid crossing, then the snapped model point, then the bare pixel.
    // grids starts as false, so an option that cannot be read counts as off.
    bool grids = false;
    auto* document = dynamic_cast<KxOpKernelEx*>(m_kernel);
    if (document && document->GetGridRenderHandler() &&
        KxUOptionSet::TryGetGlobalBool("interface.grids.enabled", &grids) && grids &&
        KxOpGlobalProps::GetSnapToGridLine() && document->GetGridRenderHandler()->GetHoveredIntersection(out))
        return true;
    if (m_snapCursor && m_snapCursor->HoldsPoint()) {
        *out = m_snapCursor->point;
        return true;
    }
    return kx_zone::UnprojectPixel(viewer, x, y, out);
}

bool KxOpZoneTool::BuildPickFrustum(KxOaViewer* viewer, int32_t x, int32_t y, KxLPickFrustum* out) {
    // Uses the global snapping tolerance as the pick size around the pixel, and gives false
    // without a viewer.
    return viewer && viewer->BuildPixelPickFrustum(x, y, KxOpGlobalProps::GetSnappingTolerance(), out);
}

// Zone items.

KxOpZoneItem* KxOpZoneTool::CreateZoneItem(KxOpZone* zone) {
    // Takes over the zone in every case: it ends up in the new item or is deleted here.
    KxOpZoneElement* element = KxOpZoneManager::Get()->GetZoneElement(m_kernel);
    if (!element) {
        delete zone;
        return nullptr;
    }
    KxUString create, name;
    Text("KxOpZoneTool_Create_Zone", &create);
    Text("KxOpZoneTool_Default_Zone_Name", &name);
    m_kernel->BeginEdit(create.GetData());
    // From here the item owns the zone, so deleting the item after a failed insert frees both.
    KxOpZoneItem* item = KxOpZoneItem::CreateForZone(zone);
    item->SetName(name.GetData());
    item->type = m_itemType;
    // The root's child count as index appends the item at the end. Once inserted it belongs to the
    // tree, and the returned pointer is borrowed.
    const bool added =
        KxOpZoneElement::InsertZoneItem(m_kernel, nullptr, element->GetRoot()->GetChildCount(), item);
    m_kernel->EndEdit();
    if (added) return item;
    delete item;
    return nullptr;
}

bool KxOpZoneTool::BeginEditItem(KxOpZoneItem* item) {
    // One edit at a time: a caller that wants to change items has to call StopEditing first, as
    // NotifyElement does.
    if (!item || m_editor->busy) return false;
    auto* box = dynamic_cast<KxOpZoneCuboid*>(item->GetZone());
    if (!box) return false;
    m_editedItem = item;
    return m_editor->SetZoneIfIdle(box) && m_editor->BeginEdit();
}

bool KxOpZoneTool::IsItemEditable() const {
    auto* box = m_editedItem ? dynamic_cast<KxOpZoneCuboid*>(m_editedItem->GetZone()) : nullptr;
    if (!box) return false;
    KxLVec3f origin, tip;
    const KxLVec3f zero = {0, 0, 0}, z = {0, 0, 1};
    // Sends the box's origin and the tip of its z axis through the transform; the direction from
    // tip to origin must equal the plan's view direction. An untransformed box gives (0, 0, -1),
    // which fits a plan looking straight down, while a tilted box is refused.
    KxLAffine3fTransformPoint(&origin, &zero, &box->transform);
    KxLAffine3fTransformPoint(&tip, &z, &box->transform);
    const KxLVec3f reversed = kx_zone::Unit(kx_zone::Sub(origin, tip));
    return Near(reversed, m_planCamera.GetViewDir(), kx_zone::kTolerance);
}

void KxOpZoneTool::StopEditing() {
    m_editedItem = nullptr;
    m_editor->Reset();
    // Without clearing these flags the next edit would begin with the handle state of the last
    // one.
    m_editTool->onHandle = 0;
    m_editTool->moved = 0;
}

bool KxOpZoneTool::CommitEdit(int32_t kind) {
    KxOpZoneItem* item = m_editedItem;
    KxOpGroupItem* parent = item ? item->GetParent() : nullptr;
    // The change is addressed by parent and child index, so an item outside the tree cannot be
    // committed.
    if (!parent) return false;
    KxOpZoneItem* copy = nullptr;
    if (kind == KxOpZoneItem::ePartZone) {
        KxOpZone* made = m_editor->Commit();
        if (!made) return false;
        const uint32_t kept = KxOpZone::eHiddenUnlessSelected | KxOpZone::eSelected;
        // The selected and hidden marks come from the old zone, the other flags from the new one.
        // If the old zone was selected and the new one is not marked, the result is selected and
        // the replacement keeps its highlight.
        if (item->GetZone()) made->flags = (made->flags & ~kept) | (item->GetZone()->flags & kept);
        copy = new KxOpZoneItem(*item);
        copy->SetZone(made);
    } else if (kind == KxOpZoneItem::ePartType) {
        copy = new KxOpZoneItem(*item);
        // A type change leaves the running editor alone and copies the item with the tool's
        // current type.
        copy->type = m_itemType;
    } else {
        return false;
    }
    KxUString name;
    Text("KxOpZoneTool_Edit_Zone", &name);
    m_kernel->BeginEdit(name.GetData());
    // The kind is passed along so that the change covers the part prepared above. When it succeeds
    // the copy is no longer ours; otherwise it is deleted below.
    const bool changed =
        KxOpZoneElement::ChangeZoneItem(m_kernel, parent, parent->IndexOfChild(item), copy, kind);
    m_kernel->EndEdit();
    if (!changed) delete copy;
    if (kind == KxOpZoneItem::ePartZone) RedrawViewers(2);
    return changed;
}

void KxOpZoneTool::ApplyHeightsToEditedZone(bool bottom, bool top) {
    if (!m_editedItem || !m_editor->busy) return;
    // Both heights are set before a single commit, so moving bottom and top together makes one
    // edit.
    if (top) m_editor->SetTop(m_creator->GetTop());
    if (bottom) m_editor->SetBottom(m_creator->GetBottom());
    CommitEdit(KxOpZoneItem::ePartZone);
}

void KxOpZoneTool::FireHeightEvent(bool top, bool bottom) {
    // The fields are filled before the lock is made on the event, so what is announced is already
    // complete.
    m_event.topChanged = top;
    m_event.bottomChanged = bottom;
    KxOpAutoLock lock(&m_event, m_kernel, this);
}

// The zone selection.

namespace {

// The document's zone selection under an edit lock on its class for the scope.
class ZoneSelectionEdit {
public:
    // The lock is made before the element is fetched, because GetElementForEdit needs its
    // registration. Without a class or registration Get gives null, which callers must test; the
    // edit lasts as long as this object.
    explicit ZoneSelectionEdit(KxOpState* kernel)
        : m_lock(
              KxOpAutoLock::LockElementClass(KxOpZoneSelectionElement::GetClass(), kernel, 4096, nullptr)) {
        const KxOpElementClass* record = KxOpZoneSelectionElement::GetClass();
        if (record && m_lock.GetRegistration())
            m_element = dynamic_cast<KxOpZoneSelectionElement*>(
                kernel->GetElementForEdit(record->index, m_lock.GetRegistration()));
    }
    KxOpElementItemSelection* Get() const { return m_element ? &m_element->selection : nullptr; }

private:
    KxOpAutoLock m_lock;
    KxOpZoneSelectionElement* m_element = nullptr;
};

KxOpElementItemPath PathOf(KxOpState* kernel, const KxOpZoneItem* item) {
    KxOpElementItemPath path;
    // A document without a zone element yields an empty path.
    if (KxOpZoneElement* element = KxOpZoneElement::Find(kernel))
        KxOpSavedItemsElement::GetItemPath(element, item, &path);
    return path;
}

}  // namespace

void KxOpZoneTool::ClearZoneSelection() {
    // Nothing selected means no lock and no change notice.
    if (!HasZoneSelection()) return;
    const ZoneSelectionEdit edit(m_kernel);
    if (KxOpElementItemSelection* selection = edit.Get()) selection->Clear();
}

void KxOpZoneTool::ToggleZoneSelection(KxOpZoneItem* item) {
    // The path is worked out before the edit lock is taken.
    const KxOpElementItemPath path = PathOf(m_kernel, item);
    const ZoneSelectionEdit edit(m_kernel);
    if (KxOpElementItemSelection* selection = edit.Get()) selection->Toggle(path);
}

// Also clears the object selection, so a zone and model objects are not left selected together. A
// null item just clears both.
void KxOpZoneTool::SelectOnly(KxOpZoneItem* item) {
    ClearZoneSelection();
    {
        // The inner scope ends the object edit before the zone selection is opened for editing.
        KxOpSelectionEditor objects(m_kernel, 0);
        if (KxOpSelectionElement* element = objects.GetElement()) element->EditSelection().Clear();
    }
    if (!item) return;
    const KxOpElementItemPath path = PathOf(m_kernel, item);
    const ZoneSelectionEdit edit(m_kernel);
    if (KxOpElementItemSelection* selection = edit.Get()) selection->Add(path);
}

bool KxOpZoneTool::IsZoneSelected(const KxOpZoneItem* item) {
    const KxOpZoneSelectionElement* element = KxOpZoneSelectionElement::Find(m_kernel);
    return element && element->selection.Contains(PathOf(m_kernel, item));
}

bool KxOpZoneTool::HasZoneSelection() {
    const KxOpZoneSelectionElement* element = KxOpZoneSelectionElement::Find(m_kernel);
    return element && element->selection.GetCount() > 0;
}

// Keeping in step.

void KxOpZoneTool::SetZoneFlagsOfTree(uint32_t bit, bool on) {
    KxOpZoneElement* element = KxOpZoneElement::Find(m_kernel);
    if (!element) return;
    KxOpZoneManager::IterateItems(element->GetRoot(), [bit, on](KxOpSavedItem* saved) {
        auto* item = dynamic_cast<KxOpZoneItem*>(saved);
        if (KxOpZone* zone = item ? item->GetZone() : nullptr)
            zone->flags = on ? zone->flags | bit : zone->flags & ~bit;
        return true;
    });
}

void KxOpZoneTool::SyncZoneSelection() {
    // Stays empty without a selection element, so the marks are then removed.
    KxUPtrVector<KxOpSavedItem> items;
    if (const KxOpZoneSelectionElement* element = KxOpZoneSelectionElement::Find(m_kernel))
        element->GetItems(m_kernel, &items);
    // An unchanged selection stops here; otherwise a notice that changes nothing would end a
    // running edit.
    if (SameList(items, m_selectedItems)) return;
    // The cached items may have left the tree: the mark goes from every zone that holds it.
    SetZoneFlagsOfTree(KxOpZone::eSelected, false);
    for (int32_t i = 0; i < items.GetLength(); ++i) {
        auto* item = dynamic_cast<KxOpZoneItem*>(items[i]);
        if (KxOpZone* zone = item ? item->GetZone() : nullptr) zone->flags |= KxOpZone::eSelected;
    }
    // The list is a cache of borrowed pointers, used for the comparison above and not to reach the
    // items.
    m_selectedItems.Swap(items);
    StopEditing();
    RedrawViewers(2);
}

void KxOpZoneTool::SyncZoneVisibility() {
    KxUPtrVector<KxOpZoneItem> items;
    KxOpZoneManager::Get()->CollectItemsInState1(m_kernel, &items);
    if (SameList(items, m_visibilityItems)) return;
    // One item in state 1 is enough to set the bit on every zone of the tree, so with one among
    // five all five get it; with none it is taken off again.
    SetZoneFlagsOfTree(KxOpZone::eHiddenUnlessSelected, items.GetLength() > 0);
    m_visibilityItems.Swap(items);
    RedrawViewers(2);
}

void KxOpZoneTool::Notify(uint32_t flags, int32_t) {
    // A camera move matters only while the views are set up, so aiming outside that time is
    // ignored.
    if ((flags & eCameraChange) && m_active && InZoneMode()) OnCameraChanged();
}

void KxOpZoneTool::NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) {
    if (!elementClass || channel != eChannelChange) return;
    if (elementClass == KxOpToolElement::GetClass()) {
        // Called for every tool change within zone mode too; Activate sorts out whether just the
        // tool or the whole state is new.
        if (InZoneMode())
            Activate();
        else
            Deactivate();
    } else if (elementClass == KxOpZoneSelectionElement::GetClass()) {
        SyncZoneSelection();
    } else if (elementClass == KxOpZoneElement::GetClass()) {
        // The null delta makes NotifyElement treat everything as changed.
        NotifyElement(elementClass, nullptr, flags, channel);
    }
}

void KxOpZoneTool::NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                                 int32_t channel) {
    // Other classes go to the class handler. That handler sends back the zone class alone, which
    // passes this test, so the two do not call each other endlessly.
    if (elementClass != KxOpZoneElement::GetClass()) {
        NotifyElementClass(elementClass, flags, channel);
        return;
    }
    if (channel != eChannelChange) return;
    // A change of the whole class tells no parts: all of them may have changed.
    const auto* change = dynamic_cast<const KxOpSavedItemsDelta*>(delta);
    const int32_t parts = change ? change->parts : KxOpZoneItem::ePartState | KxOpZoneItem::ePartZone;
    // An item that comes or goes may be the one in state 1.
    const bool treeChanged = !change || change->action == KxOpSavedItemsDelta::eInsert ||
                             change->action == KxOpSavedItemsDelta::eRemove;
    if (m_editedItem) {
        KxOpZoneElement* element = KxOpZoneElement::Find(m_kernel);
        // Looks the item up by pointer before it is used, because a removal may already have taken
        // it out of the tree.
        if (!element || !KxOpSavedItemsElement::ContainsItem(element, m_editedItem)) {
            StopEditing();
        } else if (m_editedItem->GetZone() != m_editor->GetZone()) {
            // The zone was replaced, so the editor must restart on the new one. The pointer is
            // kept here because StopEditing clears m_editedItem, and BeginEditItem refuses while
            // the editor is busy.
            KxOpZoneItem* item = m_editedItem;
            StopEditing();
            BeginEditItem(item);
            // Heights are passed on only when they really differ, so a change that began with the
            // creator's own heights is not sent round again.
            if (std::fabs(m_editor->GetTop() - m_creator->GetTop()) > kx_zone::kTolerance)
                m_heightTool->SetTopHeight(m_editor->GetTop());
            if (std::fabs(m_editor->GetBottom() - m_creator->GetBottom()) > kx_zone::kTolerance)
                m_heightTool->SetBottomHeight(m_editor->GetBottom());
        }
    }
    // Adding or removing an item can change whether any item is in state 1, even when the delta
    // names no state change.
    if ((parts & KxOpZoneItem::ePartState) || treeChanged) SyncZoneVisibility();
    if (parts & (KxOpZoneItem::ePartState | KxOpZoneItem::ePartZone)) RedrawViewers(2);
}

// The viewer pointers are borrowed, so a detached viewer has to be dropped from both places before
// it is used again.
void KxOpZoneTool::ForgetViewer(KxOpKernelViewer* viewer) {
    if (!viewer) return;
    if (viewer == m_planViewer) m_planViewer = nullptr;
    if (viewer == static_cast<KxOpKernelViewer*>(m_heightViewer)) {
        m_heightViewer = nullptr;
        m_heightTool->Reset();
    }
}

void KxOpZoneTool::NotifyObject(void* object, int32_t) {
    // Events are told apart by address, since the same method receives all of them.
    if (object == m_kernel->GetLoadFileEvent()) {
        SyncZoneVisibility();
    } else if (object == m_kernel->GetPreDeleteContentsEvent()) {
        // Comes before the contents are deleted, while the plan viewer can still be restored.
        // Deactivate does nothing when the tool is inactive, so the edit and the height tool are
        // reset separately.
        Deactivate();
        StopEditing();
        m_heightTool->Reset();
        // The cached pointers would dangle once the contents are gone, and a new item at an old
        // address could pass for an unchanged list.
        m_selectedItems.Resize(0);
        m_visibilityItems.Resize(0);
    } else if (object == m_kernel->GetViewerAttachedEvent()) {
        KxOpKernelViewer* viewer = m_kernel->GetViewerAttachedEvent()->viewer;
        // The first attached viewer in view mode 0 becomes the plan viewer; later ones do not
        // replace it until it is detached.
        if (viewer && !m_planViewer && viewer != static_cast<KxOpKernelViewer*>(m_heightViewer) &&
            viewer->GetViewMode() == 0)
            m_planViewer = viewer;
    } else if (object == m_kernel->GetViewerDetachedEvent()) {
        ForgetViewer(m_kernel->GetViewerDetachedEvent()->viewer);
    } else if (object == m_kernel->GetSaveCommonEvent()) {
        if (m_kernel->GetSaveCommonEvent()->phase != kSaveBegins || !InZoneMode()) return;
        // Leaving zone mode when a save begins leads through the tool notification to Deactivate,
        // which puts back the user's camera and clip planes.
        m_kernel->SetCurrentTool(KxOpKernelTool::eDefaultTool, nullptr, nullptr);
        ClearZoneSelection();
    }
}

// Drawing.

void KxOpZoneTool::RedrawViewers(int32_t flags) {
    KxUPtrVector<KxOpKernelViewer> viewers;
    m_kernel->GetViewers(&viewers);
    // The plan viewer may be absent from the kernel's list, so it is added once. The height viewer
    // is passed over because DrawZones does not draw in it.
    if (m_planViewer && viewers.IndexOf(m_planViewer) < 0) viewers.PushBack(m_planViewer);
    for (int32_t i = 0; i < viewers.GetLength(); ++i)
        if (viewers[i] != static_cast<KxOpKernelViewer*>(m_heightViewer))
            viewers[i]->RequestRedraw(uint32_t(flags));
}

KxLBox3f KxOpZoneTool::GetBounds(KxOpKernelToolViewer*) {
    KxLBox3f bounds = {{1, 1, 1}, {0, 0, 0}};
    KxOpZoneElement* element = m_showZones ? KxOpZoneElement::Find(m_kernel) : nullptr;
    // Hidden zones must not enlarge the scene's extent, so the empty box is returned.
    if (!element) return bounds;
    KxOpZoneManager::IterateItems(element->GetRoot(), [&bounds](KxOpSavedItem* saved) {
        auto* item = dynamic_cast<KxOpZoneItem*>(saved);
        if (KxOpZone* zone = item ? item->GetZone() : nullptr) {
            KxLBox3f box;
            zone->GetBounds(&box);
            if (!KxLBox3fIsEmpty(&box)) KxLBox3fExtendByBox(&bounds, &box);
        }
        return true;
    });
    return bounds;
}

uint32_t KxOpZoneTool::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return m_showZones ? 2u : 0u;
}

void KxOpZoneTool::DrawZones(KxOpKernelToolViewer* viewer) {
    KxOglGraphics* graphics = viewer ? viewer->graphics : nullptr;
    KxOpZoneElement* element = m_showZones ? KxOpZoneElement::Find(m_kernel) : nullptr;
    if (!graphics || !element || (m_heightViewer && viewer == m_heightViewer)) return;
    graphics->BeginPass3D();
    // With depth writes off, a translucent zone does not hide what is drawn behind it later. Clip
    // planes are off so that the height slab does not cut the zones themselves.
    graphics->SetDepthMask(false);
    graphics->EnableBlending(true);
    graphics->EnableClipPlanes(false);
    KxOpZoneManager::IterateItems(element->GetRoot(), [this, graphics](KxOpSavedItem* saved) {
        auto* item = dynamic_cast<KxOpZoneItem*>(saved);
        if (KxOpZone* zone = item ? item->GetZone() : nullptr)
            zone->Render(graphics, m_overrideColour, m_overrideAlpha);
        return true;
    });
    // The clip planes return to the viewer's own setting rather than simply on, since the viewer
    // may not use any.
    graphics->EnableClipPlanes(viewer->clipPlanes.IsEnabled());
    graphics->EnableBlending(false);
    graphics->SetDepthMask(true);
    graphics->EndPass3D();
}

void KxOpZoneTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    if (!m_active || !InZoneMode() || !viewer) return;
    if (m_heightViewer && viewer == m_heightViewer) {
        m_heightTool->RenderOverlay(viewer);
        return;
    }
    if (static_cast<KxOpKernelViewer*>(viewer) != m_planViewer) return;
    KxLVec3f grid;
    auto* document = dynamic_cast<KxOpKernelEx*>(m_kernel);
    // GetCursorPoint lets a grid crossing win over the snapped point, so the snap mark is left out
    // while one is hovered.
    const bool onGrid = document && document->GetGridRenderHandler() &&
                        document->GetGridRenderHandler()->GetHoveredIntersection(&grid);
    if (m_snapCursor && m_snapCursor->HoldsPoint() && !onGrid)
        KxOpZoneSnapMarker::Draw(viewer, *m_snapCursor);
    // The same choice as in RouteOf, so the overlay belongs to the tool that receives the input.
    if (m_editor->busy)
        m_editTool->RenderOverlay(viewer);
    else
        m_shapeTool->RenderOverlay(viewer);
}
