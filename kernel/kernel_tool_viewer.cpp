/*
 * Passes input, drawing and queries between a viewer, its navigator and the tools of its document.
 * Input first needs a tool document that is not busy, then goes to the first handler vector, and
 * from there to navigation, the second vector or both, depending on the tool and view mode.
 * Pointer and wheel events share RoutePointer, and key events share RouteKey, which differ in
 * whether navigation and the second vector can both see an event. A pending pivot pick holds back
 * moves, presses and drags until a button release uses it up. Viewpoint changes flow the other way
 * and can change the document's current tool.
 */
#include "kernel/kernel_tool_viewer.h"

#include <cmath>

#include "kernel/kernel_tool.h"
#include "scene/partition.h"
#include "tools/rect_tracker.h"
#include "tools/render_handler_list.h"
#include "viewer/mouse_drivers.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"

namespace {

// The tool whose plain moves and left button skip navigation, while its other buttons and the
// wheel still reach it.
constexpr int32_t kSelectTool = 100;

// Tells which tool numbers a viewpoint can hold: 0 and 400 to 612, so 612 is recorded and 613 or
// 650 is not. OnViewpointChanged needs this to know what a recorded 0 says about the current tool.
bool RecordsTool(int32_t tool) {
    return tool == 0 || (tool >= 400 && tool <= 612);
}

}  // namespace

// The navigator is inherited, so it is set up by the base constructor before m_directInput is made
// with it. The input object also keeps to this viewer, which owns it.
KxOpKernelToolViewer::KxOpKernelToolViewer(KxOpKernel* kernel)
    : KxOpKernelViewer(kernel),
      m_directInput(std::make_unique<KxOpKernelToolViewerNavInput>(this, navigator)) {}

KxOpKernelToolViewer::~KxOpKernelToolViewer() = default;

KxOpKernelTool* KxOpKernelToolViewer::GetToolKernel() {
    // The cast gives null both for no document and for one without tools, so callers need a single
    // test.
    return dynamic_cast<KxOpKernelTool*>(GetKernel());
}

KxOpKernelTool* KxOpKernelToolViewer::InputKernel() {
    KxOpKernelTool* kernel = GetToolKernel();
    // An open batch turns input away just as a busy document does. Drawing and the value queries
    // use GetToolKernel instead and go on in both cases.
    return kernel && kernel->GetBusyDepth() <= 0 && kernel->GetBatchDepth() <= 0 ? kernel : nullptr;
}

bool KxOpKernelToolViewer::NavigatesPointer(KxOpKernelTool* kernel, uint32_t button) {
    // True merely gives navigation its turn, since RoutePointer asks the first handlers before it.
    // With tool 100 outside the fixed mode, the left button gives false and any other button true.
    return GetViewMode() != eFixedViewMode &&
           !(kernel->GetCurrentTool() == kSelectTool && button == KxOpInputEnum::eLeft);
}

bool KxOpKernelToolViewer::TracksZoomBox(KxOpKernelTool* kernel, uint32_t flags, uint32_t button) {
    // Navigation may still see the event under another kind of tool, but the rubber band is then
    // left alone.
    if (!IsNavigationTool(kernel->GetCurrentTool())) return false;
    // A held drag goes on with its own driver; a press takes the one bound to it.
    const KxNvDriver* driver =
        navigator->state == KxNvNavDriver::eHeld
            ? navigator->binding
            : navigator->LookupCurrent(KxNvNavDriver::eButton, KxOpNavDirectInput::NavigatorModifiers(flags),
                                       button);
    // The cast also turns a missing driver into false, so a button with nothing bound to it starts
    // no band.
    return dynamic_cast<const KxNvZoomBoxMouseDriver*>(driver) != nullptr;
}

// ---- render handlers

KxOpRenderHandlerList* KxOpKernelToolViewer::GetRenderHandlers() {
    KxOpKernelTool* kernel = GetToolKernel();
    // The busy state is not asked, so tools keep drawing while input is refused. Every user tests
    // the result for null before calling through it.
    return kernel ? kernel->GetRenderHandlers() : nullptr;
}

void KxOpKernelToolViewer::DrawToolsInScene() {
    if (KxOpRenderHandlerList* handlers = GetRenderHandlers()) handlers->Render(this);
}

void KxOpKernelToolViewer::DrawToolsSceneEnd() {
    if (KxOpRenderHandlerList* handlers = GetRenderHandlers()) handlers->RenderFirst(this);
}

uint32_t KxOpKernelToolViewer::GetToolBufferNeeds() {
    KxOpRenderHandlerList* handlers = GetRenderHandlers();
    // Without handlers no extra buffers are asked for.
    return handlers ? handlers->GetOverlayNeeds(this) : 0;
}

void KxOpKernelToolViewer::DrawToolOverlays() {
    if (KxOpRenderHandlerList* handlers = GetRenderHandlers()) handlers->RenderOverlay(this);
}

void KxOpKernelToolViewer::DrawToolsPassEnd() {
    if (KxOpRenderHandlerList* handlers = GetRenderHandlers()) handlers->RenderSecond(this);
}

void KxOpKernelToolViewer::DrawToolsLate() {
    if (KxOpRenderHandlerList* handlers = GetRenderHandlers()) handlers->BeforeOverlay(this);
}

int32_t KxOpKernelToolViewer::DrawToolsFinal() {
    if (KxOpRenderHandlerList* handlers = GetRenderHandlers()) handlers->AfterOverlayRedraw(this);
    return 0;
}

uint32_t KxOpKernelToolViewer::GetNavigationFlags() {
    uint32_t flags = 0;
    KxOpRenderHandlerList* handlers = GetRenderHandlers();
    // The return value decides, not the flags, so a handler can answer with 0 flags and still
    // override the viewer's own.
    if (handlers && handlers->AnswerViewerQuery(this, eNavigationQuery, &flags)) return flags;
    return KxOpKernelViewer::GetNavigationFlags();
}

void KxOpKernelToolViewer::GetToolBounds(KxLBox3f* out) {
    // The handlers' bounds replace those of the base viewer and are not merged with them.
    if (KxOpRenderHandlerList* handlers = GetRenderHandlers()) {
        *out = handlers->GetBounds(this);
    } else {
        KxOpKernelViewer::GetToolBounds(out);
    }
}

// The new tool is read from the navigator's viewpoint, and the argument serves as the state to
// compare it with. The same tool in both means no tool change. Every path calls the base method
// exactly once, so the rest of the viewpoint change is handled whatever happens to the tool.
void KxOpKernelToolViewer::OnViewpointChanged(const KxNvViewPoint& viewpoint) {
    KxOpKernelTool* kernel = GetToolKernel();
    const KxNvViewPoint& current = navigator->viewPoint;
    if (!kernel || !IsPrimaryViewer() || !current.Has(KxNvViewPoint::eTool) ||
        (viewpoint.Has(KxNvViewPoint::eTool) && viewpoint.tool == current.tool)) {
        KxOpKernelViewer::OnViewpointChanged(viewpoint);
        return;
    }
    int32_t tool = current.tool;
    const int32_t currentTool = kernel->GetCurrentTool();
    // A tool the viewpoint cannot record stays current when the viewpoint records none.
    if (tool == 0) tool = currentTool != 0 && !RecordsTool(currentTool) ? currentTool : 1;
    if (tool == currentTool) {
        KxOpKernelViewer::OnViewpointChanged(viewpoint);
        return;
    }
    // The edit encloses both the base's handling and the tool change, so the two belong together.
    // Each BeginEdit needs the EndEdit below.
    kernel->BeginEdit(nullptr);
    KxOpKernelViewer::OnViewpointChanged(viewpoint);
    kernel->SetCurrentTool(tool, nullptr, nullptr);
    kernel->EndEdit();
}

// ---- input routing

template <typename Dispatch, typename Navigate>
int32_t KxOpKernelToolViewer::RoutePointer(KxOpKernelTool* kernel, bool navigates, Dispatch dispatch,
                                           Navigate navigate) {
    // Read once, so both vectors are asked with the same mode even if a handler changes it on the
    // way.
    const int32_t mode = GetViewMode();
    if (dispatch(kernel->GetFirstHandlers(), mode)) return 1;
    if (navigates) {
        // Navigation runs under other tools too, but its answer then counts for nothing and the
        // second vector also gets the event. The tool is looked up after navigation has run, so a
        // change made there decides who answers.
        const int32_t navigation = navigate();
        if (IsNavigationTool(kernel->GetCurrentTool())) return navigation != 0 ? 1 : 0;
    }
    return dispatch(kernel->GetSecondHandlers(), mode);
}

template <typename Dispatch, typename Navigate>
int32_t KxOpKernelToolViewer::RouteKey(Dispatch dispatch, Navigate navigate) {
    // Unlike a pointer event, a key goes either to the second vector or to navigation, not to
    // both. Navigation's answer is passed on as it is, without being reduced to 0 or 1.
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return 0;
    const int32_t mode = GetViewMode();
    if (dispatch(kernel->GetFirstHandlers(), mode)) return 1;
    if (mode == eFixedViewMode || !IsNavigationTool(kernel->GetCurrentTool()))
        return dispatch(kernel->GetSecondHandlers(), mode);
    return navigate();
}

int32_t KxOpKernelToolViewer::OnMouseMove(uint32_t flags, int32_t x, int32_t y, double time) {
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return 0;
    // The event is claimed while a pivot pick is pending, so neither tools nor navigation react on
    // the way to the release. A busy document has already answered 0 above.
    if (m_pivotPick) return 1;
    // A move carries no button, so tool 100 keeps navigation out of it altogether and
    // NavigatesPointer is not used.
    return RoutePointer(
        kernel, GetViewMode() != eFixedViewMode && kernel->GetCurrentTool() != kSelectTool,
        [&](KxOpInputHandlerVector* v, int32_t mode) {
            return v->DispatchMouseMove(this, mode, flags, x, y, time);
        },
        [&] { return m_directInput->OnMouseMove(flags, x, y, time); });
}

int32_t KxOpKernelToolViewer::OnButtonDown(uint32_t flags, uint32_t button, int32_t x, int32_t y,
                                           double time) {
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return 0;
    // Set ahead of the pivot test, so a press taken by a pending pick still counts as seen, while
    // one refused by a busy document does not.
    m_inputSeen = 1;
    if (m_pivotPick) return 1;
    return RoutePointer(
        kernel, NavigatesPointer(kernel, button),
        [&](KxOpInputHandlerVector* v, int32_t mode) {
            return v->DispatchButtonDown(this, mode, flags, button, x, y, time);
        },
        [&] {
            // Runs after the first handlers have passed on the press, so a press they take starts
            // no band. The driver is looked up before navigation handles the press.
            if (TracksZoomBox(kernel, flags, button)) GetRectTracker()->Begin({double(x), double(y)});
            return m_directInput->OnButtonDown(flags, button, x, y, time);
        });
}

int32_t KxOpKernelToolViewer::OnMouseDrag(uint32_t flags, uint32_t button, int32_t x, int32_t y,
                                          double time) {
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return 0;
    if (m_pivotPick) return 1;
    return RoutePointer(
        kernel, NavigatesPointer(kernel, button),
        [&](KxOpInputHandlerVector* v, int32_t mode) {
            return v->DispatchMouseDrag(this, mode, flags, button, x, y, time);
        },
        [&] {
            // During a held drag the check uses the driver bound at the press, so letting go of a
            // modifier key midway does not detach the band.
            if (TracksZoomBox(kernel, flags, button)) GetRectTracker()->Update({double(x), double(y)});
            return m_directInput->OnMouseDrag(flags, button, x, y, time);
        });
}

int32_t KxOpKernelToolViewer::OnButtonUp(uint32_t flags, uint32_t button, int32_t x, int32_t y, double time) {
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return 0;
    // Any button's release ends the pick. The flag is cleared whether or not something was hit, so
    // a miss is not retried and has to be requested again.
    if (m_pivotPick) {
        PickPivot(x, y);
        m_pivotPick = 0;
        return 1;
    }
    return RoutePointer(
        kernel, NavigatesPointer(kernel, button),
        [&](KxOpInputHandlerVector* v, int32_t mode) {
            return v->DispatchButtonUp(this, mode, flags, button, x, y, time);
        },
        [&] {
            // Wherever navigation sees the release, the band ends: the exceptions are the views
            // and the left button of tool 100 that do not navigate.
            GetRectTracker()->End();
            return m_directInput->OnButtonUp(flags, button, x, y, time);
        });
}

// Key events do not look at the pending pivot pick, so they reach tools and navigation while one
// is waiting.
int32_t KxOpKernelToolViewer::OnKeyDown(uint32_t flags, uint32_t key, double time) {
    return RouteKey([&](KxOpInputHandlerVector* v,
                        int32_t mode) { return v->DispatchKeyDown(this, mode, flags, key, time); },
                    [&] { return m_directInput->OnKeyDown(flags, key, time); });
}

int32_t KxOpKernelToolViewer::OnKeyModifiers(uint32_t flags, double time) {
    return RouteKey([&](KxOpInputHandlerVector* v,
                        int32_t mode) { return v->DispatchKeyModifiers(this, mode, flags, time); },
                    [&] { return m_directInput->OnKeyModifiers(flags, time); });
}

int32_t KxOpKernelToolViewer::OnKeyUp(uint32_t flags, uint32_t key, double time) {
    return RouteKey([&](KxOpInputHandlerVector* v,
                        int32_t mode) { return v->DispatchKeyUp(this, mode, flags, key, time); },
                    [&] { return m_directInput->OnKeyUp(flags, key, time); });
}

int32_t KxOpKernelToolViewer::OnModifierDown(uint32_t modifier, double time) {
    return RouteKey([&](KxOpInputHandlerVector* v,
                        int32_t mode) { return v->DispatchModifierDown(this, mode, modifier, time); },
                    [&] { return m_directInput->OnModifierDown(modifier, time); });
}

int32_t KxOpKernelToolViewer::OnModifierUp(uint32_t modifier, double time) {
    return RouteKey([&](KxOpInputHandlerVector* v,
                        int32_t mode) { return v->DispatchModifierUp(this, mode, modifier, time); },
                    [&] { return m_directInput->OnModifierUp(modifier, time); });
}

int32_t KxOpKernelToolViewer::OnMouseWheel(uint32_t flags, int32_t x, int32_t y, int32_t wheel, double delta,
                                           double time) {
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return 0;
    // The wheel navigates with tool 100 as well, where moves and the left button do not, and it is
    // not held back by a pending pivot pick.
    return RoutePointer(
        kernel, GetViewMode() != eFixedViewMode,
        [&](KxOpInputHandlerVector* v, int32_t mode) {
            return v->DispatchMouseWheel(this, mode, flags, x, y, wheel, delta, time);
        },
        [&] { return m_directInput->OnMouseWheel(flags, x, y, wheel, delta, time); });
}

int32_t KxOpKernelToolViewer::GetCursor(uint32_t flags) {
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return eCursorDefault;
    if (m_pivotPick) return eCursorFocus;
    const int32_t mode = GetViewMode();
    // A cursor of 0 means that the vector has no wish, and the search goes on.
    if (const int32_t cursor = kernel->GetFirstHandlers()->DispatchCursor(this, mode, flags)) return cursor;
    // Follows the same split as RouteKey, so the cursor comes from whoever would get the keys.
    // Under a navigation tool the second vector is not asked.
    if (mode == eFixedViewMode || !IsNavigationTool(kernel->GetCurrentTool())) {
        const int32_t cursor = kernel->GetSecondHandlers()->DispatchCursor(this, mode, flags);
        return cursor ? cursor : eCursorDefault;
    }
    return m_directInput->GetCursor(flags);
}

bool KxOpKernelToolViewer::AnyBusy() {
    KxOpKernelTool* kernel = GetToolKernel();
    // Uses the document even while it refuses input, so the question can still be answered then.
    return kernel &&
           (kernel->GetFirstHandlers()->AnyBusy(this) || kernel->GetSecondHandlers()->AnyBusy(this));
}

int32_t KxOpKernelToolViewer::OnMouseLeave(double time) {
    KxOpKernelTool* kernel = InputKernel();
    if (!kernel) return 0;
    const int32_t mode = GetViewMode();
    // The first nonzero answer is returned unchanged. Navigation is not told that the mouse left.
    if (const int32_t answer = kernel->GetFirstHandlers()->DispatchMouseLeave(this, mode, time))
        return answer;
    return kernel->GetSecondHandlers()->DispatchMouseLeave(this, mode, time);
}

int32_t KxOpKernelToolViewer::QueryValue(int32_t value) {
    KxOpKernelTool* kernel = GetToolKernel();
    if (!kernel) return 0;
    const int32_t mode = GetViewMode();
    // An answer of 0 counts as none, so a first handler cannot use it to keep the second vector
    // from being asked.
    if (const int32_t answer = kernel->GetFirstHandlers()->DispatchQueryValue(this, mode, value))
        return answer;
    return kernel->GetSecondHandlers()->DispatchQueryValue(this, mode, value);
}

int32_t KxOpKernelToolViewer::QueryValue3(int32_t a, int32_t b, int32_t c) {
    KxOpKernelTool* kernel = GetToolKernel();
    if (!kernel) return 0;
    const int32_t mode = GetViewMode();
    if (const int32_t answer = kernel->GetFirstHandlers()->DispatchQueryValue3(this, mode, a, b, c))
        return answer;
    return kernel->GetSecondHandlers()->DispatchQueryValue3(this, mode, a, b, c);
}

bool KxOpKernelToolViewer::PickPivot(int32_t x, int32_t y) {
    KxLVec3f hit;
    // A miss returns before anything is changed, so settings and viewpoint stay as they were.
    if (!PickAtPixel(double(x), double(y), 1.0, false, &hit, 0, 0)) return false;
    ApplyViewSettings(eApplySceneBox);
    SetPivot(hit);
    return true;
}

void KxOpKernelToolViewer::SetPivot(const KxLVec3f& hit) {
    if (!navigator) return;
    KxNvViewPoint& viewpoint = navigator->viewPoint;
    navigator->BeginEdit();
    KxOaPartition* scene = GetKernel() ? GetKernel()->GetScene() : nullptr;
    if (scene && scene->GetPlotMode() == 1) {
        // On a sheet the view is shifted and not turned. A hit at (3, 4, 9) with the focus at z 0
        // gives the focus (3, 4, 0).
        viewpoint.focalPoint = {hit.x, hit.y, viewpoint.focalPoint.z};
    } else {
        const KxLVec3f& eye = viewpoint.camera.position;
        // The viewpoint's own up vector counts only when its mask bit is set; otherwise the
        // navigator's default stands in.
        const KxLVec3f up = viewpoint.Has(KxNvViewPoint::eUp) ? viewpoint.up : navigator->defaultUp;
        navigator->SetViewDirection({hit.x - eye.x, hit.y - eye.y, hit.z - eye.z}, up, false);
    }
    // Read after the branch above, so the distance is taken from where the camera stands once the
    // view has been turned.
    const KxLVec3f& eye = viewpoint.camera.position;
    const double dx = hit.x - eye.x, dy = hit.y - eye.y, dz = hit.z - eye.z;
    // The straight distance from eye to hit. An eye at (0, 0, 10) and a hit at (3, 4, 10) give the
    // square root of 9 + 16, which is 5.
    viewpoint.focal = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The mask tells readers which fields hold a value, so the new distance needs its bit, set
    // before the edit ends.
    viewpoint.mask |= KxNvViewPoint::eFocal;
    navigator->EndEdit(0);
}
