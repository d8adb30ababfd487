// The viewer window. Paint state shared by all viewers lives here: the viewer whose progressive
// frame is unfinished and how often other viewers yielded to it in a row.
#include "win32/viewer_window.h"

#include <wx/dialog.h>
#include <wx/event.h>
#include <wx/window.h>

#include "kernel/background_element.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool.h"
#include "kernel/option_access.h"
#include "math/box.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/log_trace.h"
#include "runtime/option_set.h"
#include "scene/base.h"
#include "scene/partition.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "win32/driver_test.h"
#include "win32/event_peek.h"
#include "win32/nav_wnd.h"
#include "win32/renderer.h"
#include "win32/renderer_manager.h"
#include "win32/tick_count.h"
#include "win32/win32_kernel.h"
#include "win32/window_x11.h"

namespace {

KxUComponent g_viewer_component;
KxOmViewer* g_unfinishedViewer = nullptr;
int32_t g_yieldCount = 0;

// With the count at 31 a viewer still yields and makes it 32; the next paint then goes ahead
// whatever the others do, and sets the count back to 0.
constexpr int32_t kMaxYields = 32;
constexpr double kRedrawSeconds = 0.02;
// Flag 8 lies outside this mask, so it does not affect whether a frame can be continued: pending
// flags 0x0C still count as an unfinished frame, while 0x05 or 0x14 ask for more than a
// continuation.
constexpr uint32_t kFrameStateMask = 0x17;
constexpr uint32_t kUnfinishedFrame = 4;
constexpr int32_t kFirstNavigationTool = 600;
constexpr int32_t kLastNavigationTool = 612;
constexpr uint32_t kMayCollide = 0x1;
constexpr uint32_t kMayFall = 0x2;

void Log(const char* text) {
    KxUDebugPrintf("%s", text);
}

// The fraction is cut off toward zero: 101 at scale 1.5 gives 151, and -3 gives -4.
int32_t DeviceCoordinate(int32_t value, double scale) {
    return int32_t(value * scale);
}

}  // namespace

void KxOmViewer::Init() {
    if (!KxUComponent::Init(&g_viewer_component, "KxOmViewer")) return;
    KxOaBase::Initialise();
    KxOmNavWnd::Init();
    KxOwRendererManager::Init();
}

// The order is the reverse of Init, so the scene base goes last.
void KxOmViewer::Term() {
    if (!KxUComponent::Term(&g_viewer_component)) return;
    KxOwRendererManager::Term();
    KxOmNavWnd::Term();
    KxOaBase::Terminate();
}

int32_t KxOmViewer::IsInitialised() {
    return g_viewer_component.initCount;
}

KxOmViewer* KxOmViewer::GetUnfinishedViewer() {
    return g_unfinishedViewer;
}

int32_t KxOmViewer::GetYieldCount() {
    return g_yieldCount;
}

KxOmViewer::KxOmViewer(KxOmWin32Kernel* kernel) : KxOmWin32KernelViewerEx(kernel), m_kernel(kernel) {
    Log("KxOmViewer::KxOmViewer\n");
    frameTime = 1.0 / 6.0;
    if (navigator) {
        navigator->SetDefaultBindings(eVkUp, eVkDown, eVkLeft, eVkRight);
        navigator->defaultRenderStyle = 2;
        navigator->animatedTools = 0;
        navigator->Cancel(0.0);
    }
}

KxOmViewer::~KxOmViewer() {
    Log("KxOmViewer::~KxOmViewer\n");
    // Without this, GetUnfinishedViewer would hand out a destroyed viewer and other viewers would
    // go on yielding to it.
    if (g_unfinishedViewer == this) g_unfinishedViewer = nullptr;
    if (m_target) {
        KxOwRenderWindow* target = m_target;
        // Cleared before the target is destroyed, so that a call reaching this viewer meanwhile
        // finds no target.
        m_target = nullptr;
        if (m_renderer) m_renderer->DestroyWindowTarget(target);
    }
    // Deleted after the target, which was created on this GL window.
    delete m_glWindow;
    m_glWindow = nullptr;
}

void KxOmViewer::GetWindowSize(int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    if (m_glWindow) m_glWindow->GetDeviceClientSize(width, height);
}

void KxOmViewer::RequestRedraw(uint32_t flags) {
    // Recorded before the window check, so a request made without a GL window is kept for a later
    // paint.
    pendingRedraw |= flags;
    if (!m_glWindow) return;
    m_glWindow->SetFlags(KxOmGLWnd::eInvalid);
    if (flags & 8) return;
    // A timer id of 0 stands for no timer. If StartTimer fails it answers 0 as well, and the next
    // request simply tries again.
    if (m_glWindow->GetRedrawTimer() == 0)
        m_glWindow->SetRedrawTimer(StartTimer(kRedrawSeconds, m_glWindow, 1));
}

void KxOmViewer::Redraw(uint32_t flags) {
    pendingRedraw |= flags;
    if (!m_glWindow) return;
    if (flags & 8)
        m_glWindow->SetFlags(KxOmGLWnd::eInvalid);
    else
        m_glWindow->RequestRedraw();
}

// The requester and kind are ignored: the kernel gets this viewer as the client for both timers,
// and OnTimer tells them apart by the ids kept in the GL window.
int32_t KxOmViewer::StartTimer(double seconds, void*, int32_t) {
    if (!m_kernel || m_shuttingDown) return 0;
    return m_kernel->StartTimer(seconds, this);
}

void KxOmViewer::CancelTimer(int32_t id, void*) {
    if (m_kernel) m_kernel->StopTimer(id, this);
}

void KxOmViewer::OnTimer(KxOpKernel*, int32_t timerId) {
    if (!m_glWindow || timerId == 0) return;
    if (timerId == m_glWindow->GetNavigationTimer()) {
        // The id is dropped before Tick, because Tick may start the next navigation timer and
        // clearing afterwards would lose that new id.
        m_glWindow->SetNavigationTimer(0);
        if (navigator) navigator->Tick(0.0);
    } else if (timerId == m_glWindow->GetRedrawTimer()) {
        // A redraw is asked for only while the window is still marked invalid. The id is dropped
        // in either case, otherwise RequestRedraw would believe a timer is pending and start no
        // more.
        if (m_glWindow->GetFlags() & KxOmGLWnd::eInvalid) m_glWindow->RequestRedraw();
        m_glWindow->SetRedrawTimer(0);
    }
}

void KxOmViewer::StopTimers() {
    // While this is set StartTimer answers 0, so nothing can start a new timer between the
    // cancelling and the clearing of the ids. It is reset at the end, which lets the viewer use
    // timers again afterwards.
    m_shuttingDown = 1;
    if (m_glWindow) {
        if (m_glWindow->GetNavigationTimer()) CancelTimer(m_glWindow->GetNavigationTimer(), m_glWindow);
        if (m_glWindow->GetRedrawTimer()) CancelTimer(m_glWindow->GetRedrawTimer(), m_glWindow);
        m_glWindow->SetNavigationTimer(0);
        m_glWindow->SetRedrawTimer(0);
    }
    m_shuttingDown = 0;
}

uint32_t KxOmViewer::HasSavedImage() {
    return m_target && m_target->HasCachedScene() ? 1 : 0;
}

bool KxOmViewer::BeginFrame(uint32_t frameKind) {
    if (!m_target || !renderContext || !renderContext->openGLContext) return false;
    return m_target->StartFrame(frameKind, navigator && navigator->binding != nullptr);
}

void KxOmViewer::SetRenderTarget(int32_t target, int32_t eye) {
    if (!m_target) return;
    m_target->BindTarget(target, eye);
    // Flags still pending when the target is switched mark the window invalid, which is what
    // OnTimer looks for before it asks for a redraw.
    if (pendingRedraw != 0 && m_glWindow) m_glWindow->SetFlags(KxOmGLWnd::eInvalid);
}

void KxOmViewer::EndFrame(int32_t present) {
    if (m_target) m_target->Present(present);
}

void KxOmViewer::ReleaseFrame() {
    if (m_target) m_target->EndFrame();
}

void KxOmViewer::DrawBackground() {
    if (!m_target) return;
    KxNvCamera camera;
    GetCamera(&camera);
    const KxLVec3f view = camera.GetViewDir();
    if (KxOpBackgroundElement* element = GetBackgroundElement()) {
        m_target->DrawBackground(element->GetBackground(), camera, view);
    } else {
        // Without a background element the target still gets a background, a default-constructed
        // one.
        const KxOpBackground background;
        m_target->DrawBackground(background, camera, view);
    }
}

void KxOmViewer::GetRendererDescription(KxUString* out) {
    if (m_renderer) m_renderer->GetDescription(out);
}

void KxOmViewer::GetRendererName(KxUString* out) {
    out->SetEmpty();
    GetRendererDescription(out);
}

bool KxOmViewer::IsStereoAvailable() {
    return m_renderer && (m_renderer->GetFlags() & kKxOwRendererStereo);
}

bool KxOmViewer::IsTargetStereo() {
    return m_target && m_target->IsStereo();
}

int32_t KxOmViewer::OnRightButtonDown(uint32_t keyState, int32_t x, int32_t y, int32_t doubleClick) {
    // The base class has the first say, and the navigation window sees only the clicks it answers
    // with 0. The caller is told 1 in both cases.
    if (!KxOmWin32KernelViewerEx::OnRightButtonDown(keyState, x, y, doubleClick) && m_glWindow)
        m_glWindow->OnButtonDown(keyState, x, y, doubleClick != 0);
    return 1;
}

int32_t KxOmViewer::OnRightButtonUp(uint32_t keyState, int32_t x, int32_t y) {
    if (!KxOmWin32KernelViewerEx::OnRightButtonUp(keyState, x, y) && m_glWindow)
        m_glWindow->OnButtonUp(keyState, x, y);
    return 1;
}

void KxOmViewer::OnSize(uint32_t sizeType, int32_t width, int32_t height) {
    KxOmWin32KernelViewerEx::OnSize(sizeType, width, height);
    // This flag is part of kFrameStateMask, so the paint after a resize does not count as the
    // continuation of an unfinished frame.
    pendingRedraw |= 0x10;
    // A height below 1 gives aspect 1.0 instead of a division by zero; 800 by 400 gives 2.0.
    if (navigator) navigator->zoomAspect = height < 1 ? 1.0 : double(width) / height;
}

void KxOmViewer::OnRecreateWindow(int32_t phase) {
    // A non-zero phase gives up the window's resources, before the base class handles it; phase 0
    // builds them again through OnCreate and asks for a new frame.
    if (phase != 0) {
        ReleaseWindowResources();
        KxOmWin32KernelViewerEx::OnRecreateWindow(phase);
        return;
    }
    OnCreate();
    RequestRedraw(1);
}

void KxOmViewer::Invalidate(const wxRect& update) {
    int32_t width = 0;
    int32_t height = 0;
    GetWindowSize(&width, &height);
    // This one-pixel rectangle in the middle is the mark of the GL window's own redraw request. It
    // adds no flag, so an unfinished frame can go on; another region sets flag 1 and the frame
    // starts anew. HandlePaintEvent must build it with the same integer halves: 801 by 600 gives
    // 400, 300, 1, 1.
    if (update == wxRect(width / 2, height / 2, 1, 1)) return;
    // The GL surface repaints all of itself each frame, so the whole client area needs no call.
    pendingRedraw |= 1;
}

void KxOmViewer::CreateNavWnd() {
    m_glWindow = new KxOmNavWnd(navigator, this);
    m_glWindow->SetInputWindow(GetWindow());
}

void KxOmViewer::CreateTarget() {
    if (!m_renderer || !m_glWindow) return;
    m_target = m_renderer->CreateWindowTarget(GetWindow(), m_glWindow, m_stereoRequest != 0);
}

void KxOmViewer::DestroyTarget() {
    // The pointer is taken out first, so a second call finds null and does nothing.
    KxOwRenderWindow* target = m_target;
    m_target = nullptr;
    if (m_renderer && target) m_renderer->DestroyWindowTarget(target);
}

// wxGTK leaves the other top-level windows enabled under a modal dialog (GTK grabs the input
// instead), so a modal dialog over another top-level window counts as a disabled ancestor.
bool KxOmViewer::IsWindowDisabled() {
    wxWindow* window = GetWindow();
    if (!window) return false;
    if (!window->IsEnabled()) return true;
    const wxWindow* top = wxGetTopLevelParent(window);
    for (const wxWindow* other : wxTopLevelWindows) {
        const auto* dialog = dynamic_cast<const wxDialog*>(other);
        // A modal dialog that itself holds this viewer is left out; otherwise the viewer would
        // count as disabled for as long as that dialog is open.
        if (dialog && dialog != top && dialog->IsModal()) return true;
    }
    return false;
}

// Stores the new rectangle and answers whether it differs from the one of the previous call. It is
// therefore called once per paint: a second call in the same paint would report no move.
bool KxOmViewer::ReadScreenRect(wxRect* out) {
    wxWindow* window = GetWindow();
    *out = window ? window->GetScreenRect() : wxRect();
    const wxRect previous(m_windowRect[0], m_windowRect[1], m_windowRect[2], m_windowRect[3]);
    m_windowRect[0] = out->x;
    m_windowRect[1] = out->y;
    m_windowRect[2] = out->width;
    m_windowRect[3] = out->height;
    return previous != *out;
}

void KxOmViewer::OnCreate() {
    Log("KxOmViewer::OnCreate\n");
    // A renderer is chosen only when the kernel has none, so a later viewer of the same kernel
    // takes over the current one.
    if (m_kernel && !m_kernel->GetCurrentRenderer()) {
        if (KxOwRendererManager* manager = KxOwRendererManager::Get())
            m_kernel->SetCurrentRenderer(manager->ChooseRenderer(m_kernel));
    }
    m_renderer = m_kernel ? m_kernel->GetCurrentRenderer() : nullptr;
    transparencyMode = KxOpReadEnum("interface.display.transparency.mode");
    m_disabledDetail = KxUOptionSet::GetGlobalBool("interface.display.detail.disabled_detail") ? 1 : 0;
    m_moveDetail = KxUOptionSet::GetGlobalBool("interface.display.detail.move_detail") ? 1 : 0;
    m_inactiveDetail = KxUOptionSet::GetGlobalBool("interface.display.detail.inactive_detail") ? 1 : 0;
    // The GL window outlives ReleaseWindowResources, so after a window is recreated the existing
    // one is only given the new input window.
    if (!m_glWindow) CreateNavWnd();
    m_glWindow->SetInputWindow(GetWindow());
    m_glWindow->SetTimerProvider(this);
    // Done ahead of the early returns, so that ShouldInterrupt knows the window ids even when no
    // renderer or target follows.
    UpdateOwnWindows();
    wxRect rect;
    // This rectangle and the disabled state are the values the first PaintFrame compares with;
    // without them it would see a move that did not happen.
    ReadScreenRect(&rect);
    m_ancestorDisabled = IsWindowDisabled() ? 1 : 0;
    if (!m_renderer) return;
    // The stereo request is dropped before CreateTarget, which passes it on to the renderer.
    if (!IsStereoAvailable()) m_stereoRequest = 0;
    if (scene && scene->GetPlotMode() == 1) m_stereoRequest = 0;
    CreateTarget();
    if (!m_target) return;
    UpdateOwnWindows();
    KxOglGraphics* targetGraphics = m_target->GetGraphics();
    AttachGraphics(m_glWindow->GetPixelFormat(), targetGraphics);
    // Taken from the target and not from the request, since a stereo request need not yield a
    // stereo target.
    stereoAvailable = m_target->IsStereo() ? 1 : 0;
}

// Decides whether this paint draws or is put off. Only the continuation of an unfinished frame can
// be put off for a changed disabled state, a moving window or another viewer; apart from the wait
// for a moving window to settle, a paint with other flags pending goes straight to drawing. Each
// early return requests another redraw first, so the work is not lost.
void KxOmViewer::PaintFrame(int32_t continueFlag) {
    wxRect rect;
    const bool moved = ReadScreenRect(&rect);
    const int32_t previousDisabled = m_ancestorDisabled;
    m_ancestorDisabled = IsWindowDisabled() ? 1 : 0;
    // Set below when a move interrupted the refinement. Painting waits until two paints in a row
    // read the same rectangle, which means the window has come to rest.
    if (m_resizePending) {
        if (moved) {
            RequestRedraw(1);
            return;
        }
        m_resizePending = 0;
    }
    // Flag 4 must be the only one set within the mask and the scene must need no hierarchy update,
    // otherwise the old frame is out of date and continuing it is pointless.
    if (scene && !scene->NeedsHierarchyUpdate() && (pendingRedraw & kFrameStateMask) == kUnfinishedFrame) {
        if (!m_disabledDetail && previousDisabled != m_ancestorDisabled) {
            // The old state is put back, so the next continuation compares with it again.
            // Refinement thus stays on hold until the state returns or another redraw flag makes
            // this a new frame.
            m_ancestorDisabled = previousDisabled;
            RequestRedraw(4);
            return;
        }
        if (m_moveDetail || !moved) {
            const bool current = m_kernel && m_kernel->GetPrimaryViewer() == this;
            // The kernel's primary viewer does not yield. Another viewer steps back for one with
            // an unfinished frame, but at most kMaxYields times in a row, so that it gets its turn
            // in the end.
            if (!current && g_yieldCount < kMaxYields && g_unfinishedViewer && g_unfinishedViewer != this) {
                if (m_glWindow) m_glWindow->ClearFlags(KxOmGLWnd::eRendering);
                RequestRedraw(4);
                ++g_yieldCount;
                return;
            }
        } else {
            m_resizePending = 1;
            // Flag 1 turns the next paint into a new frame, as the unfinished one belongs to the
            // window's earlier place or size.
            RequestRedraw(1);
            return;
        }
    }
    // Set before Paint, because ShouldInterrupt measures the redraw interval from here while the
    // frame is being drawn.
    m_lastPaintTick = KxOwGetTickCount();
    const bool firstFrame = !m_firstFrameDone;
    const char* name = m_renderer ? m_renderer->GetName() : "";
    // The driver test brackets just the viewer's first drawn frame; paints put off above do not
    // use it up.
    if (firstFrame) KxOwDriverTestBegin(name);
    Paint(continueFlag);
    if (firstFrame) {
        KxOwDriverTestEnd(name);
        m_firstFrameDone = 1;
    }
    // A finished paint of whichever viewer ends the run of yields, since the count is shared.
    g_yieldCount = 0;
    // Paint leaves its result in the pending flags: if just the unfinished state remains, this
    // viewer becomes the one others yield to; otherwise the place is emptied, even if another
    // viewer held it.
    g_unfinishedViewer = (pendingRedraw & kFrameStateMask) == kUnfinishedFrame ? this : nullptr;
    if (m_glWindow) m_glWindow->ClearFlags(KxOmGLWnd::eRendering);
}

// Made native, so that plain motion over them is told apart in the X queue.
void KxOmViewer::UpdateOwnWindows() {
    m_ownWindows[0] = KxOwRealiseWindow(GetWindow());
    m_ownWindows[1] = m_glWindow ? KxOwRealiseWindow(m_glWindow->GetSurfaceWindow()) : 0;
}

// Answers 1 when the frame being drawn should stop: the window is disabled, the navigation window
// asks for it, input waits in the X queue, or the redraw interval has passed within a frame.
int32_t KxOmViewer::ShouldInterrupt() {
    if (IsWindowDisabled()) return 1;
    if (KxOmNavWnd::IsInterruptRequested()) return 1;
    KxOwInterruptFilter filter;
    filter.ownWindows[0] = m_ownWindows[0];
    filter.ownWindows[1] = m_ownWindows[1];
    if (KxOwIsInterruptWaiting(filter)) return 1;
    // The plug-in registry's format entries are records of texts: none can ask for an interruption.
    const uint32_t now = KxOwGetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10
    // ms. The tick is then moved on, so the next interruption for time comes a full interval later
    // and the frame can progress in between.
    if (int32_t(now - m_lastPaintTick) >= int32_t(m_redrawInterval) && renderContext &&
        renderContext->inFrame) {
        m_lastPaintTick = now;
        return 1;
    }
    return 0;
}

// The target goes first, then the graphics attached from it, then what the GL window holds. The GL
// window object itself is kept for the next OnCreate. The ids are zeroed because they name windows
// that are about to go.
void KxOmViewer::ReleaseWindowResources() {
    DestroyTarget();
    DetachGraphics();
    if (m_glWindow) m_glWindow->Release();
    m_ownWindows[0] = 0;
    m_ownWindows[1] = 0;
}

bool KxOmViewer::IsNavigationToolCurrent() {
    KxOpKernelTool* tools = GetToolKernel();
    // Without a tool kernel the tool is -1, which lies outside the range, so the walking keys are
    // left alone. Both ends of the range count as navigation tools.
    const int32_t tool = tools ? tools->GetCurrentTool() : -1;
    return tool >= kFirstNavigationTool && tool <= kLastNavigationTool;
}

// Handles space as a key to hold and the letters as switches. True means the key is used up and
// must not reach the navigation window, even when the present mode lets it change nothing.
bool KxOmViewer::HandleWalkingKey(uint32_t virtualKey, bool down) {
    if (!navigator || !IsNavigationToolCurrent()) return false;
    if (virtualKey != eVkSpace && virtualKey != 'C' && virtualKey != 'D' && virtualKey != 'G' &&
        virtualKey != 'T')
        return false;
    // The letters act on release. Their presses are swallowed here, so the key repeat of a held
    // letter cannot flip the option back and forth.
    if (down && virtualKey != eVkSpace) return true;
    const uint32_t mode = GetNavigationFlags();
    KxNvViewerSettings& walk = navigator->viewPoint.viewer;
    const bool collides = walk.collisionDetection != 0;
    const bool crouches = walk.autoCrouch != 0;
    const bool mayCollide = (mode & kMayCollide) != 0;
    // Whether something will change is settled before BeginEdit, so that a key without effect
    // opens no edit.
    bool change = false;
    switch (virtualKey) {
        case eVkSpace:
            // A press needs crouching to be off, so repeats of a held space bring no further
            // edits. The release needs only collision detection and crouching, not the mode, so
            // crouching can end even if the mode changed meanwhile.
            change = down ? collides && mayCollide && !crouches : collides && crouches;
            break;
        case 'T':
            change = true;
            break;
        case 'G':
            // Gravity needs both mode bits: mode 3 allows the switch, mode 1 or 2 does not.
            change = mayCollide && (mode & kMayFall);
            break;
        default:
            change = mayCollide;
            break;
    }
    if (!change) return true;
    navigator->BeginEdit();
    // Marks the viewer settings as part of the view point's change.
    navigator->viewPoint.mask |= KxNvViewPoint::eViewer;
    switch (virtualKey) {
        case eVkSpace:
            walk.autoCrouch = down ? 1 : 0;
            break;
        case 'C':
            walk.autoCrouch = crouches ? 0 : 1;
            // Collision detection is switched on with either value of crouching, and the gravity
            // key does the same: with both options on, C leaves crouching off and collision on.
            walk.collisionDetection = 1;
            break;
        case 'D':
            walk.collisionDetection = collides ? 0 : 1;
            break;
        case 'G':
            walk.gravity = walk.gravity ? 0 : 1;
            walk.collisionDetection = 1;
            break;
        default:
            walk.cameraMode = walk.cameraMode == KxNvViewerSettings::eThirdPerson
                                  ? KxNvViewerSettings::eFirstPerson
                                  : KxNvViewerSettings::eThirdPerson;
            break;
    }
    navigator->EndEdit(0);
    return true;
}

void KxOmViewer::OnKeyDown(uint32_t virtualKey) {
    // Home with Ctrl zooms to the scene's box, without it to the selection. The key is not used up
    // by this: it is no walking key, so it also reaches the navigation window below.
    if (virtualKey == eVkHome && navigator) {
        if (wxGetKeyState(WXK_CONTROL)) {
            KxLBox3f box;
            GetSceneBoxWithPaper(false, &box);
            navigator->BeginEdit();
            navigator->SetSceneBox(box);
            navigator->ZoomToScene();
            navigator->EndEdit(0);
        } else if (KxOpKernelEx* kernel = GetKernelEx()) {
            kernel->ZoomToSelection(kernel->GetSelection());
        }
    }
    if (HandleWalkingKey(virtualKey, true)) return;
    if (m_glWindow) m_glWindow->OnKeyDown(virtualKey);
}

void KxOmViewer::OnKeyUp(uint32_t virtualKey) {
    if (HandleWalkingKey(virtualKey, false)) return;
    if (m_glWindow) m_glWindow->OnKeyUp(virtualKey);
}

// Skipped on, so that wx still gives the window the focus on a click.
void KxOmViewer::HandleMouseEvent(wxMouseEvent& event) {
    event.Skip();
    if (!m_glWindow || !GetWindow() || !GetKernel()) return;
    // wx gives logical coordinates, while GetWindowSize and the navigation window's input work in
    // device pixels.
    const double scale = GetWindow()->GetContentScaleFactor();
    const int32_t x = DeviceCoordinate(event.GetX(), scale);
    const int32_t y = DeviceCoordinate(event.GetY(), scale);
    const uint32_t keyState = KxOmMouseKeyState(event);
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_MOTION) {
        m_glWindow->OnMouseMove(keyState, x, y);
    } else if (type == wxEVT_MOUSEWHEEL) {
        if (event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return;
        // The wheel is handed on with a screen position, unlike the other events, so the point is
        // converted first and scaled afterwards.
        const wxPoint screen = GetWindow()->ClientToScreen(event.GetPosition());
        m_glWindow->OnMouseWheel(keyState, event.GetWheelRotation(), DeviceCoordinate(screen.x, scale),
                                 DeviceCoordinate(screen.y, scale));
    } else if (type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK) {
        OnRightButtonDown(keyState, x, y, type == wxEVT_RIGHT_DCLICK ? 1 : 0);
    } else if (type == wxEVT_RIGHT_UP) {
        OnRightButtonUp(keyState, x, y);
    } else if (event.ButtonDown() || event.ButtonDClick()) {
        m_glWindow->OnButtonDown(keyState, x, y, event.ButtonDClick());
    } else if (event.ButtonUp()) {
        m_glWindow->OnButtonUp(keyState, x, y);
    }
}

void KxOmViewer::BindInputEvents() {
    wxWindow* window = GetWindow();
    if (!window) return;
    for (const wxEventType type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP,
          wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION,
          wxEVT_MOUSEWHEEL, wxEVT_AUX1_DOWN, wxEVT_AUX1_UP, wxEVT_AUX2_DOWN, wxEVT_AUX2_UP})
        window->Bind(wxEventTypeTag<wxMouseEvent>(type), &KxOmViewer::HandleMouseEvent, this);
    window->Bind(wxEVT_KEY_DOWN, [this](wxKeyEvent& event) { HandleKeyEvent(event, true); });
    window->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& event) { HandleKeyEvent(event, false); });
    // wx raises an assertion when a window that captured the mouse loses it and has no handler for
    // this event, so even an empty one is needed.
    window->Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

void KxOmViewer::HandleKeyEvent(wxKeyEvent& event, bool down) {
    const uint32_t key = KxOmVirtualKeyOf(event.GetKeyCode());
    // A key code without a virtual key gives 0 and is dropped. The event is not skipped in either
    // case, so wx does not process the key further.
    if (!key || !GetWindow() || !GetKernel()) return;
    if (down)
        OnKeyDown(key);
    else
        OnKeyUp(key);
}

// The surface hands its paint on to the window: its own update region is the one that counts. GTK
// gives a GL surface's paint the whole client area, so a paint that follows the GL window's own
// one-pixel request counts as that request (the frame repaints the whole surface either way).
void KxOmViewer::HandlePaintEvent(wxPaintEvent&) {
    wxWindow* window = GetWindow();
    if (!window) return;
    wxWindow* surface = m_glWindow ? m_glWindow->GetSurfaceWindow() : nullptr;
    const double scale = window->GetContentScaleFactor();
    // Taking the request uses it up, so a later paint caused by something else is judged by its
    // real update region.
    if (m_glWindow && m_glWindow->TakeRedrawRequest()) {
        int32_t width = 0;
        int32_t height = 0;
        GetWindowSize(&width, &height);
        Invalidate(wxRect(width / 2, height / 2, 1, 1));
        return;
    }
    // The region is in logical units and is brought to device pixels, the unit in which Invalidate
    // compares it.
    const wxRect box = (surface ? surface : window)->GetUpdateRegion().GetBox();
    Invalidate(wxRect(DeviceCoordinate(box.x, scale), DeviceCoordinate(box.y, scale),
                      DeviceCoordinate(box.width, scale), DeviceCoordinate(box.height, scale)));
}
