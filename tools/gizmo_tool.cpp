/*
 * Routes the primary viewer's mouse, cursor, bounds and drawing calls to the gizmo chosen by the
 * kernel's gizmo mode, and keeps that gizmo placed on its target. The mouse and drawing calls pass
 * through Primary and then GetCurrentGizmo, and do nothing when either gives null. A hover picks
 * the hot part, a press on it opens an edit, drags move it, and the release closes the edit and
 * commits. m_dragging spans press to release and holds back the syncs that Notify would otherwise
 * make.
 */
#include "tools/gizmo_tool.h"

#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "runtime/component.h"
#include "tools/gizmo.h"
#include "tools/gizmo_kinds.h"
#include "tools/selection_gizmo_target.h"

namespace {

KxUComponent g_gizmo_tool_component;

// Serves both as the mask given to Attach and as the filter in Notify, so the two cannot drift
// apart.
constexpr uint32_t kWatchMask = 0x4000008;
constexpr int32_t kHotCursor = 7;

bool IsSectionType(int32_t type) {
    return type >= 6 && type <= 8;
}

// Together with the section types 6-8 this covers 0-10 without overlap. Types accepted here share
// the one selection target.
bool IsObjectType(int32_t type) {
    return (type >= 0 && type <= 5) || type == 9 || type == 10;
}

}  // namespace

void KxOpGizmoTool::Init() {
    if (!KxUComponent::Init(&g_gizmo_tool_component, "KxOpGizmoTool")) return;
    KxOpInputHandler::Init();
    KxOpRenderHandler::Init();
}

// Runs in the reverse order of Init, and only when the component's own Term returns true.
void KxOpGizmoTool::Term() {
    if (!KxUComponent::Term(&g_gizmo_tool_component)) return;
    KxOpRenderHandler::Term();
    KxOpInputHandler::Term();
}

int32_t KxOpGizmoTool::IsInitialised() {
    return g_gizmo_tool_component.initCount;
}

// The watcher base starts detached and is attached only after both handler lists hold the tool.
// The kernel is used again in the destructor, so it must outlive the tool.
KxOpGizmoTool::KxOpGizmoTool(KxOpKernelTool* kernel)
    : KxOpStateWatcher(KxOpStateWatcherDetached{}), m_kernel(kernel) {
    m_kernel->GetFirstHandlers()->PushBack(this);
    m_kernel->GetRenderHandlers()->Add(this);
    Attach(m_kernel, kWatchMask);
    if (KxOpElementClass* gizmoClass = KxOpGizmoElement::GetClass()) AddElementClassWatch(gizmoClass);
    // A kernel that is not a KxOpKernelEx leaves m_selectionTarget null, and CreateGizmo then sets
    // no target.
    if (auto* document = dynamic_cast<KxOpKernelEx*>(kernel))
        m_selectionTarget = new KxOpSelectionGizmoTarget(document, this);
}

KxOpGizmoTool::~KxOpGizmoTool() {
    // Detaching comes first, so that no watched change reaches a tool whose gizmos are being
    // deleted.
    Detach();
    m_kernel->GetRenderHandlers()->Remove(this);
    m_kernel->GetFirstHandlers()->Remove(this);
    for (KxOpGizmo*& gizmo : m_gizmos) {
        delete gizmo;
        gizmo = nullptr;
    }
    // Deleted after the gizmos, because the object gizmos were given this pointer as their target.
    delete m_selectionTarget;
}

KxOpGizmo* KxOpGizmoTool::GetGizmo(int32_t type) {
    if (type < 0 || type >= kGizmoTypeCount) return nullptr;
    // When CreateGizmo returns null the slot stays empty, so the next call tries again.
    if (!m_gizmos[type]) m_gizmos[type] = CreateGizmo(type);
    return m_gizmos[type];
}

KxOpGizmo* KxOpGizmoTool::CreateGizmo(int32_t type) {
    KxOpGizmo* gizmo = KxOpNewGizmoOfType(type);
    if (gizmo && m_selectionTarget && IsObjectType(type)) {
        gizmo->SetTarget(m_selectionTarget);
        gizmo->SyncToTarget();
    }
    return gizmo;
}

KxOpGizmo* KxOpGizmoTool::GetCurrentGizmo(KxOaViewer* viewer) {
    const int32_t type = m_kernel->GetGizmoMode();
    // A null viewer counts as having its clip planes off, so types 6-8 give null without one.
    if (IsSectionType(type) && !(viewer && viewer->clipPlanes.IsEnabled())) return nullptr;
    return GetGizmo(type);
}

KxOaViewer* KxOpGizmoTool::Primary(KxOpKernelToolViewer* viewer) {
    if (!viewer || static_cast<KxOpKernelViewer*>(viewer) != m_kernel->GetPrimaryViewer()) return nullptr;
    return viewer;
}

bool KxOpGizmoTool::IsActiveInMode(uint32_t inputMode) {
    return inputMode == 0 || inputMode == 1 || inputMode == 3 || inputMode == 6;
}

bool KxOpGizmoTool::AcceptsMode(int32_t viewMode) {
    return viewMode >= 0 && IsActiveInMode(uint32_t(viewMode));
}

int32_t KxOpGizmoTool::OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t, int32_t x, int32_t y, double) {
    KxOaViewer* primary = Primary(viewer);
    KxOpGizmo* gizmo = primary ? GetCurrentGizmo(primary) : nullptr;
    if (!gizmo) return 0;
    gizmo->PickHotPart(primary, {double(x), double(y)});
    viewer->RequestRedraw(32);
    return 0;
}

int32_t KxOpGizmoTool::OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x,
                                    int32_t y, double) {
    KxOaViewer* primary = Primary(viewer);
    KxOpGizmo* gizmo = primary ? GetCurrentGizmo(primary) : nullptr;
    // The hot part comes from an earlier OnMouseMove; the press itself picks nothing. Testing
    // m_dragging keeps a second press from opening another edit.
    if (!gizmo || button != eLeft || m_dragging || !gizmo->GetHotPart()) return 0;
    // Set before BeginEdit, so that a watched change raised from here on does not sync the gizmo.
    m_dragging = 1;
    m_kernel->BeginEdit(nullptr);
    m_kernel->SetInteractionFlag(1);
    viewer->BeginProgressive();
    viewer->RequestRedraw(2);
    if (gizmo->BeginDrag(primary, flags, {double(x), double(y)})) viewer->ClearNavigationFlag();
    return 1;
}

int32_t KxOpGizmoTool::OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t, uint32_t, int32_t x, int32_t y,
                                   double) {
    KxOaViewer* primary = Primary(viewer);
    if (!primary || !m_dragging) return 0;
    KxOpGizmo* gizmo = GetCurrentGizmo(primary);
    if (gizmo && gizmo->GetHotPart()) {
        gizmo->Drag(primary, {double(x), double(y)});
        viewer->RequestRedraw(2);
    }
    // The drag is consumed even when no part is hot, since the press that began it was consumed
    // too.
    return 1;
}

int32_t KxOpGizmoTool::OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t, uint32_t button, int32_t x,
                                  int32_t y, double) {
    KxOaViewer* primary = Primary(viewer);
    if (!primary || button != eLeft || !m_dragging) return 0;
    KxOpGizmo* gizmo = GetCurrentGizmo(primary);
    // Read once before EndDrag, so EndDrag and CommitDrag run as a pair. The calls between them
    // run either way, which closes the edit even if the current gizmo has gone since the press.
    const bool hot = gizmo && gizmo->GetHotPart();
    if (hot) gizmo->EndDrag(primary, {double(x), double(y)});
    viewer->EndProgressive();
    m_kernel->SetInteractionFlag(0);
    m_kernel->EndEdit();
    if (hot) gizmo->CommitDrag();
    // Cleared after CommitDrag, so changes raised by the commit still count as part of the drag in
    // Notify.
    m_dragging = 0;
    viewer->RequestRedraw(2);
    return 1;
}

int32_t KxOpGizmoTool::GetCursor(KxOpKernelToolViewer* viewer, uint32_t) {
    KxOaViewer* primary = Primary(viewer);
    KxOpGizmo* gizmo = primary ? GetCurrentGizmo(primary) : nullptr;
    return gizmo && gizmo->GetHotPart() ? kHotCursor : eCursorNone;
}

KxLBox3f KxOpGizmoTool::GetBounds(KxOpKernelToolViewer* viewer) {
    KxOaViewer* primary = Primary(viewer);
    KxOpGizmo* gizmo = primary ? GetCurrentGizmo(primary) : nullptr;
    // The frame asks for the camera, which outside a paint asks for the tools' bounds again: the
    // gizmo's size follows the camera, so the inner ask leaves the gizmo out.
    if (!gizmo || m_inBounds) return KxOpRenderHandler::GetBounds(viewer);
    m_inBounds = true;
    const KxLBox3f box = gizmo->GetBounds(primary);
    m_inBounds = false;
    return box;
}

void KxOpGizmoTool::Render(KxOpKernelToolViewer* viewer) {
    KxOaViewer* primary = Primary(viewer);
    if (KxOpGizmo* gizmo = primary ? GetCurrentGizmo(primary) : nullptr) gizmo->RenderPassiveParts(primary);
}

void KxOpGizmoTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    KxOaViewer* primary = Primary(viewer);
    if (KxOpGizmo* gizmo = primary ? GetCurrentGizmo(primary) : nullptr) gizmo->RenderActiveParts(primary);
}

uint32_t KxOpGizmoTool::GetOverlayNeeds(KxOpKernelToolViewer*) {
    return 0;
}

void KxOpGizmoTool::Notify(uint32_t flags, int32_t) {
    if ((flags & kWatchMask) && !m_dragging) SyncGizmoIfValid();
}

void KxOpGizmoTool::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t) {
    if (elementClass && elementClass == KxOpGizmoElement::GetClass()) SyncGizmo();
}

void KxOpGizmoTool::SyncGizmoIfValid() {
    // Uses GetGizmo instead of GetCurrentGizmo, so a section gizmo is synced even while clip
    // planes are off, and a missing gizmo is made here.
    KxOpGizmo* gizmo = GetGizmo(m_kernel->GetGizmoMode());
    if (!gizmo) return;
    KxOpGizmoTarget* target = gizmo->GetTarget();
    // An invalid target leaves the gizmo where it was and asks for no redraw; a null target does
    // not stop the sync.
    if (target && !target->IsValid()) return;
    gizmo->SyncToTarget();
    m_kernel->RedrawViewers(false, 2);
}

void KxOpGizmoTool::SyncGizmo() {
    if (KxOpGizmo* gizmo = GetGizmo(m_kernel->GetGizmoMode())) gizmo->SyncToTarget();
    m_kernel->RedrawViewers(false, 2);
}
