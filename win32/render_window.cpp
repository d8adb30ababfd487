// The render window and its viewer. wx events become the messages of the window procedure, so that
// the Win32 handlers see each one before the viewer does. The session mark is process-wide.
#include "win32/render_window.h"

#include <wx/dcclient.h>
#include <wx/event.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include <cmath>
#include <optional>

#include "kernel/auto_lock.h"
#include "kernel/kernel_tool.h"
#include "kernel/state.h"
#include "kernel/view_settings.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "runtime/sys_error.h"
#include "viewer/navigator.h"
#include "viewer/render_traversal.h"
#include "win32/api_callback.h"
#include "win32/application.h"
#include "win32/cursor_table.h"
#include "win32/document.h"
#include "win32/gl_surface_events.h"
#include "win32/mfc_callback.h"
#include "win32/nav_wnd.h"
#include "win32/renderer.h"
#include "win32/renderer_manager.h"
#include "win32/win32_handler.h"
#include "win32/window_x11.h"

namespace {

constexpr const char* kClassName = "QuarloRenderWindow";
constexpr uint32_t kStereoFlags = KxURegistry::eUser | KxURegistry::eInherited | KxURegistry::eWriteDefault;
constexpr int32_t kSelectTool = 1;
constexpr int32_t kRectangleSelectTool = 100;
// Answer of GetCursor that leaves the present cursor alone; ApplyCursor then touches no window and
// returns false.
constexpr int32_t kNoCursorChange = 1;
// Slots torn down by a session change, in this order.
constexpr int32_t kSessionSlots[] = {2, 0, 1, 3};

// Set at the end of OnSessionLost and cleared by OnSessionRegained. It pairs
// BeginRecreateViewerWindows with EndRecreateViewerWindows when several viewers report the same
// session change: the first one does the work and the rest are ignored.
bool g_viewersDestroyed = false;

// The text is passed as an argument, not as the format, so a percent sign in it is printed as it
// stands.
void LogLine(const char* text) {
    KxUDebugPrintf("%s", text);
}

// From wx units to device pixels, cut toward zero: 101 at a scale of 1.5 is 151.5 and becomes 151.
int32_t Device(int32_t value, double scale) {
    return int32_t(value * scale);
}

KxOmWin32Message MakeMessage(wxWindow* window, uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    KxOmWin32Message message;
    message.window = window;
    message.kind = kind;
    message.wParam = wParam;
    message.lParam = lParam;
    return message;
}

// The size kind of WM_SIZE: 1 while the top-level window is iconised, 2 maximised, else 0.
uint32_t SizeKind(wxWindow* window) {
    // The cast gives null when the outermost parent is no wxTopLevelWindow, and the kind is then
    // 0. Iconised is tested first, so it wins for a window that is also maximised.
    const auto* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(window));
    if (top && top->IsIconized()) return 1;
    if (top && top->IsMaximized()) return 2;
    return 0;
}

// The cursor query's modifiers: shift 1, control 4 (the navigation input's control bit).
uint32_t CursorModifiers() {
    uint32_t flags = 0;
    if (wxGetKeyState(WXK_SHIFT)) flags |= 1;
    if (wxGetKeyState(WXK_RAW_CONTROL)) flags |= 4;
    return flags;
}

// The element of class T, or null when there is no kernel or T has no class record. The unchecked
// cast relies on the index of T's record naming an element of type T.
template <typename T>
const T* KxOwViewerElement(KxOpKernel* kernel) {
    KxOpElementClass* record = T::GetClass();
    return kernel && record ? static_cast<const T*>(kernel->GetElement(record->index)) : nullptr;
}

// Carries the arguments and the result through the single void pointer of KxUSysInvokeCallback. It
// lives on the stack of KxOwViewerWndProc, so nothing may keep its address after the call.
struct Invocation {
    QuarloRenderWindow* window;
    const KxOmWin32Message* message;
    int32_t result;
};

}  // namespace

// The window starts without a viewer; until SetViewer is called, each message it dispatches comes
// back as 0. wxWANTS_CHARS brings it keys such as Tab and Enter that wx would otherwise use for
// moving between controls.
QuarloRenderWindow::QuarloRenderWindow(wxWindow* host, const wxRect& rect)
    : wxWindow(host, wxID_ANY, rect.GetPosition(), rect.GetSize(),
               wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxCLIP_CHILDREN, kClassName) {
    // Tells wx that the paint handler covers the whole area, so no background is drawn first; the
    // empty erase handler below serves the same end.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    // The double clicks need their own entries: wx sends one in place of the second press, which
    // would otherwise not arrive.
    for (const wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN,
                                   wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
                                   wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_MOUSEWHEEL, wxEVT_LEAVE_WINDOW})
        Bind(wxEventTypeTag<wxMouseEvent>(type), &QuarloRenderWindow::OnMouse, this);
    Bind(wxEVT_ENTER_WINDOW, &QuarloRenderWindow::OnEnter, this);
    Bind(wxEVT_KEY_DOWN, &QuarloRenderWindow::OnKey, this);
    Bind(wxEVT_KEY_UP, &QuarloRenderWindow::OnKey, this);
    Bind(wxEVT_SIZE, &QuarloRenderWindow::OnSize, this);
    Bind(wxEVT_PAINT, &QuarloRenderWindow::OnPaint, this);
    Bind(wxEVT_CONTEXT_MENU, &QuarloRenderWindow::OnContextMenu, this);
    Bind(wxEVT_MENU, &QuarloRenderWindow::OnMenu, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    // wx asserts when a window loses a mouse capture it holds and nobody handles this event, so an
    // empty handler is enough.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
}

// The viewer's last chance to let go of the window: the message leads to DetachWindow. When the
// viewer detached earlier, the window has no viewer and the message does nothing.
QuarloRenderWindow::~QuarloRenderWindow() {
    Dispatch(eKxOwMessageDestroy, 0, 0);
}

// True when the viewer or one of its handlers took the message; false too when no viewer is
// attached. The event handlers use it to decide whether wx should go on with the event.
bool QuarloRenderWindow::Dispatch(uint32_t kind, uintptr_t wParam, intptr_t lParam) {
    return KxOwViewerWndProc(this, MakeMessage(this, kind, wParam, lParam)) != 0;
}

bool QuarloRenderWindow::QueryCursor() {
    return Dispatch(eKxOwMessageSetCursor, 0, 0);
}

void QuarloRenderWindow::OnMouse(wxMouseEvent& event) {
    const wxEventType type = event.GetEventType();
    // Horizontal wheel movement has no message here and is left to wx.
    if (type == wxEVT_MOUSEWHEEL && event.GetWheelAxis() != wxMOUSE_WHEEL_VERTICAL) return event.Skip();
    const double scale = GetContentScaleFactor();
    KxOmWin32Message message = KxOmWin32MakeMouseMessage(this, event);
    uint32_t keyState = KxOmMouseKeyState(event);
    wxPoint point(Device(event.GetX(), scale), Device(event.GetY(), scale));
    if (type == wxEVT_MOUSEWHEEL) {
        // The high half carries the rotation as 16 bits: -120 becomes 0xFF88, and
        // HandleMouseMessage casts that half back to int16_t to get -120 again.
        keyState |= uint32_t(uint16_t(event.GetWheelRotation())) << 16;
        // A wheel message holds a screen position, as on Win32, while the other mouse messages
        // hold a client position.
        const wxPoint screen = ClientToScreen(event.GetPosition());
        point = wxPoint(Device(screen.x, scale), Device(screen.y, scale));
    }
    // The cursor is settled before the move is handled, in the order in which Win32 sends the two
    // messages.
    if (type == wxEVT_MOTION) QueryCursor();
    const bool handled = Dispatch(message.kind, keyState, KxOmWin32Message::MakePoint(point.x, point.y));
    const bool rightPress = type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_DCLICK;
    if (type == wxEVT_RIGHT_UP && !handled && m_viewer) {
        // The release without movement raises the context menu, as the system's default does.
        wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, GetId(), ClientToScreen(event.GetPosition()));
        menu.SetEventObject(this);
        // Runs OnContextMenu before returning, so the event may live on the stack.
        GetEventHandler()->ProcessEvent(menu);
        return;
    }
    // A handled right press is kept from wx, which would make a context menu of it; the other
    // buttons go on, so that a click still focuses the window.
    if (!handled || !rightPress) event.Skip();
}

void QuarloRenderWindow::OnEnter(wxMouseEvent& event) {
    QueryCursor();
    event.Skip();
}

void QuarloRenderWindow::OnKey(wxKeyEvent& event) {
    // Zero stands for a key without a virtual key code; such a key is skipped and never reaches
    // the viewer.
    const uint32_t key = KxOmVirtualKeyOf(event.GetKeyCode());
    const uint32_t kind = event.GetEventType() == wxEVT_KEY_DOWN ? eKxOwMessageKeyDown : eKxOwMessageKeyUp;
    if (!key || !Dispatch(kind, key, 0)) event.Skip();
}

void QuarloRenderWindow::OnSize(wxSizeEvent& event) {
    const double scale = GetContentScaleFactor();
    const wxSize size = GetClientSize();
    Dispatch(eKxOwMessageSize, SizeKind(this),
             KxOmWin32Message::MakePoint(Device(size.x, scale), Device(size.y, scale)));
    // The GL surface follows its parent's size in a handler of its own.
    event.Skip();
}

void QuarloRenderWindow::OnPaint(wxPaintEvent& event) {
    // A GL surface hands its own paint on; only the window's own paint has a paint context here.
    std::optional<wxPaintDC> dc;
    if (!KxOwHasGLSurface(this)) dc.emplace(this);
    // The update region counts before the paint's context is made.
    if (m_viewer) m_viewer->HandlePaintEvent(event);
    if (!Dispatch(eKxOwMessagePaint, 0, 0)) event.Skip();
}

void QuarloRenderWindow::OnContextMenu(wxContextMenuEvent& event) {
    // The position is in screen coordinates and goes on in wx units, without the scale that mouse
    // points get.
    const wxPoint point = event.GetPosition();
    if (!Dispatch(eKxOwMessageContextMenu, 0, KxOmWin32Message::MakePoint(point.x, point.y))) event.Skip();
}

void QuarloRenderWindow::OnMenu(wxCommandEvent& event) {
    // Menu items carry the command less the offset, so it is added back before handlers compare
    // the command. An unhandled command is skipped and may still be taken by a parent window.
    const KxOmWin32Message command =
        KxOmWin32MakeCommandMessage(this, event.GetId() + kKxOmWin32MenuIdOffset);
    if (!Dispatch(command.kind, command.wParam, command.lParam)) event.Skip();
}

// Every message goes through KxUSysInvokeCallback, which takes a plain function and a data
// pointer; hence the lambda without captures. The result is nonzero when the message was handled
// and stays 0 when the window has no viewer.
int32_t KxOwViewerWndProc(QuarloRenderWindow* window, const KxOmWin32Message& message) {
    Invocation call{window, &message, 0};
    KxUSysInvokeCallback(
        [](void* data) {
            auto* invocation = static_cast<Invocation*>(data);
            KxOwViewer* viewer = invocation->window->GetViewer();
            if (!viewer) return;
            invocation->result = viewer->HandleMessage(*invocation->message);
        },
        &call);
    return call.result;
}

// Reads the stereo settings and joins the document's list, but makes no window; that is left to
// Create. The document may be null, and the viewer then joins no list.
KxOwViewer::KxOwViewer(KxOwDocument* document, wxWindow* host)
    : KxOmViewer(document), m_document(document), m_hostWindow(host) {
    stereoMagnitude = KxURegistry::ReadDouble8("OpenGL", "Stereo Magnitude", 1.0, kStereoFlags);
    stereoBalance = KxURegistry::ReadDouble8("OpenGL", "Stereo Balance", 1.0, kStereoFlags);
    stereoMode = int32_t(KxURegistry::ReadDWord8("OpenGL", "Stereo Mode", 0, kStereoFlags));
    stereoSwapEyes = KxURegistry::ReadBool8("OpenGL", "Stereo Swap Eyes", false, kStereoFlags) ? 1 : 0;
    if (m_document) m_document->AddViewer(this);
}

// A viewer that never had its window still leaves the document's list.
KxOwViewer::~KxOwViewer() {
    // Kept in a local because DetachWindow clears the member. By the time Destroy runs the window
    // no longer knows the viewer, so its destroy message cannot come back into this destructor.
    QuarloRenderWindow* window = m_renderWindow;
    DetachWindow();
    if (window) window->Destroy();
}

void KxOwViewer::AttachKernel(KxOpKernel* kernel) {
    KxOmViewer::AttachKernel(kernel);
    // The cast gives null for a kernel that is no KxOwDocument; HandleMessage then ignores
    // everything but the destroy message. When GetKernel returns null, the member keeps its value.
    if (GetKernel()) m_document = dynamic_cast<KxOwDocument*>(GetKernel());
}

// The document detaches its viewers when it goes; nothing of it is reached after that.
void KxOwViewer::DetachKernel() {
    m_document = nullptr;
    KxOmViewer::DetachKernel();
}

// Compares the viewer's own values with the document's elements, but only for the kinds of change
// named in the flags. The comparison is exact: the smallest difference counts. A missing element
// counts as no difference.
bool KxOwViewer::DiffersFromElements(uint32_t flags) {
    KxOpKernel* kernel = GetKernel();
    bool differs = false;
    if (flags & KxOpChangeFlags::eHeadlight) {
        if (const auto* headlight = KxOwViewerElement<KxOpHeadlightElement>(kernel))
            differs |= headlight->ambient != ambient || headlight->intensity != headlightIntensity;
    }
    if (flags & KxOpChangeFlags::eSpeed) {
        if (const auto* speed = KxOwViewerElement<KxOpSpeedElement>(kernel))
            differs |= speed->value != renderTraversal.frameBudget;
    }
    if ((flags & KxOpChangeFlags::eCulling) && navigator) {
        if (const auto* culling = KxOwViewerElement<KxOpCullingElement>(kernel)) {
            // A threshold that is NaN, infinite, zero or negative counts as 0, so -5 matches a
            // minimum area of 0. Compared as it is, a NaN would differ every time, since it is
            // unequal to everything.
            const double threshold =
                std::isfinite(culling->threshold) && culling->threshold > 0.0 ? culling->threshold : 0.0;
            differs |= threshold != renderTraversal.minScreenArea ||
                       culling->nearMode != navigator->nearMode ||
                       culling->nearDistance != navigator->nearValue ||
                       culling->farMode != navigator->farMode || culling->farDistance != navigator->farValue;
        }
    }
    return differs;
}

void KxOwViewer::Notify(uint32_t flags, int32_t channel) {
    // Asked before the base class handles the change, while the viewer still has its old values to
    // compare. The count belongs to the application, so a raise shows up in the next OnPaint of
    // every viewer.
    if (m_document && DiffersFromElements(flags)) {
        if (KxOwApplication* application = KxOwApplication::Get()) application->IncrementChangeCount();
    }
    if (flags & KxOpChangeFlags::eOptions) UpdateOcclusionCulling();
    KxOmViewer::Notify(flags, channel);
}

int32_t KxOwViewer::ShouldInterrupt() {
    // The host's callback is only asked when the base class sees no reason to stop.
    if (KxOmViewer::ShouldInterrupt()) return 1;
    if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent()) return callback->ShouldInterrupt(this);
    return 0;
}

void KxOwViewer::ShowStatusText(const char16_t* text) {
    if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent()) callback->SetStatusText(this, text, this);
}

// The stereo request is copied from the primary viewer before the window exists, and OnCreate
// comes last because it follows SetWindow. The first viewer of a document finds no primary one and
// keeps its own request.
void KxOwViewer::Create() {
    if (m_document) {
        if (auto* current = dynamic_cast<KxOmViewer*>(m_document->GetPrimaryViewer()))
            SetStereoRequest(current->IsTargetStereo() ? 1 : 0);
    }
    CreateWindowClass(m_hostWindow);
    OnCreate();
}

// The window starts as one pixel at the origin; LayoutInParent later fits it to the host. Without
// a host there is no window, and SetWindow gets null.
void KxOwViewer::CreateWindowClass(wxWindow* host) {
    m_renderWindow = CreateRenderWindow(host, 0, 0, 1, 1);
    SetWindow(m_renderWindow);
}

QuarloRenderWindow* KxOwViewer::CreateRenderWindow(wxWindow* parent, int32_t x, int32_t y, int32_t width,
                                                   int32_t height) {
    if (!parent) return nullptr;
    auto* window = new QuarloRenderWindow(parent, wxRect(x, y, width, height));
    // Linked before the window is realised, so that messages raised by realising it already find
    // the viewer.
    window->SetViewer(this);
    // Made while the frame may still be hidden: the GL surface needs the window's X window.
    KxOwRealiseWindow(window);
    KxOwSetClassHint(window, kClassName);
    return window;
}

void KxOwViewer::LayoutInParent() {
    if (!m_renderWindow || !m_hostWindow) return;
    // Fills the host's client area; the refresh that follows asks for a repaint without erasing.
    m_renderWindow->SetSize(m_hostWindow->GetClientSize());
    m_renderWindow->Refresh(false);
}

void KxOwViewer::Activate(wxWindow* window) {
    // Focus is only moved when it is elsewhere, and not to a window already on its way out.
    if (window && wxWindow::FindFocus() != window && !window->IsBeingDeleted()) window->SetFocus();
    if (m_document) {
        KxOpKernelViewer* current = m_document->GetPrimaryViewer();
        // A navigation still running in the former primary viewer is cancelled before this one
        // takes over, whatever the view mode of this one.
        if (current != this && current && current->navigator) current->navigator->Cancel(0.0);
        const int32_t kind = GetViewMode();
        // Only view modes 0 and 7 may become the primary viewer. Viewers in other modes still take
        // the focus and are reported to the callback below.
        if (kind == 0 || kind == 7) {
            // The lock is held to the end of the block, so the change of primary viewer happens
            // inside it.
            const KxOpAutoLock lock =
                KxOpAutoLock::LockMask(m_document, KxOpChangeFlags::eActiveViewer, nullptr);
            m_document->SetPrimaryViewer(this);
        }
    }
    if (KxOwApiCB* callback = KxOwApiCB::Get()) callback->OnViewerActivated(this);
}

// Reached from the window's destroy message and from the destructor, so it can run twice. The
// second time the window part is skipped, because m_renderWindow is null by then; the document
// part runs for as long as m_document is set.
void KxOwViewer::DetachWindow() {
    if (m_document) {
        if (m_document->GetPrimaryViewer() == this) {
            const KxOpAutoLock lock =
                KxOpAutoLock::LockMask(m_document, KxOpChangeFlags::eActiveViewer, nullptr);
            m_document->SetPrimaryViewer(nullptr);
        }
        StopTimers();
        m_document->RemoveViewer(this);
    }
    // The saved callback is put back only while this viewer's own is still installed; if another
    // one has replaced it since, that one must stay.
    if (navigator && navigator->driverChangedData == this) {
        navigator->driverChanged = m_previousCallback;
        navigator->driverChangedData = m_previousData;
    }
    m_previousCallback = nullptr;
    m_previousData = nullptr;
    if (m_renderWindow) {
        // Unlinked first, so that a message sent during the rest of the teardown finds no viewer
        // and returns 0.
        m_renderWindow->SetViewer(nullptr);
        // Nothing of the viewer may name the window once it goes: its target and tooltip go first.
        if (GetWindow() == m_renderWindow) {
            ReleaseWindowResources();
            if (KxOmNavWnd* nav = GetNavWnd()) nav->SetInputWindow(nullptr);
            SetWindow(nullptr);
        }
    }
    m_renderWindow = nullptr;
}

int32_t KxOwViewer::HandleMessage(const KxOmWin32Message& message) {
    // Without a document only the destroy message has an effect: it still releases the window.
    if (!m_document) {
        if (message.kind == eKxOwMessageDestroy && m_renderWindow) DetachWindow();
        return 0;
    }
    // A handler that takes the message ends it here, and none of the viewer's own handling below
    // runs.
    if (OnWindowMessage(message)) return 1;
    // What the pair means depends on the message: a client point for buttons and moves, a screen
    // point for the wheel and the context menu, width and height for a size.
    const int32_t x = message.GetX();
    const int32_t y = message.GetY();
    switch (message.kind) {
        case eKxOwMessageDestroy:
            if (m_renderWindow) DetachWindow();
            return 1;
        case eKxOwMessageSize:
            OnSize(uint32_t(message.wParam), x, y);
            return 1;
        case eKxOwMessagePaint:
            OnPaint();
            return 1;
        case eKxOwMessageSetCursor:
            UpdateCursor();
            return 1;
        case eKxOwMessageContextMenu:
            Activate(m_renderWindow);
            // The host's menu appears only when no handler showed one and no window holds the
            // mouse, that is, not in the middle of a captured drag. The message counts as handled
            // either way.
            if (!OnContextMenu(message.wParam, x, y) && !wxWindow::GetCapture()) {
                if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent()) callback->ShowContextMenu(x, y);
            }
            return 1;
        case eKxOwMessageKeyDown:
            OnKeyDown(uint32_t(message.wParam));
            // The cursor can depend on Shift and Control, so it is asked for again after each key
            // press and release.
            UpdateCursor();
            return 1;
        case eKxOwMessageKeyUp:
            OnKeyUp(uint32_t(message.wParam));
            UpdateCursor();
            return 1;
        case eKxOwMessageSessionChange:
            OnSessionChange(uint32_t(message.wParam));
            return 1;
        case eKxOwMessageEraseBackground:
            return 1;
        default:
            return HandleMouseMessage(message, x, y);
    }
}

// Returns 1 for the kinds it knows, even without a navigation window, and 0 for the rest. The
// right release is the exception: its result tells whether the mouse moved.
int32_t KxOwViewer::HandleMouseMessage(const KxOmWin32Message& message, int32_t x, int32_t y) {
    // Drops the high half, which holds the wheel rotation.
    const auto keyState = uint32_t(message.wParam & 0xffff);
    KxOmNavWnd* nav = GetNavWnd();
    switch (message.kind) {
        case KxOmWin32Message::eMouseMove:
            if (nav) nav->OnMouseMove(keyState, x, y);
            return 1;
        case KxOmWin32Message::eLeftButtonDown:
        case KxOmWin32Message::eLeftButtonDoubleClick: {
            Activate(m_renderWindow);
            // Cleared at each press, so a release that never arrived cannot make a later one
            // switch tools.
            m_spaceSelect = 0;
            KxOpKernelTool* tools = GetToolKernel();
            // Holding Space with the select tool (1) turns this one press into a rectangle
            // selection (100). The switch comes before the press is passed on, so that the press
            // already belongs to the new tool.
            if (tools && wxGetKeyState(WXK_SPACE) && tools->GetCurrentTool() == kSelectTool) {
                m_spaceSelect = 1;
                tools->SetCurrentTool(kRectangleSelectTool, nullptr, nullptr);
            }
            if (nav)
                nav->OnButtonDown(keyState, x, y, message.kind == KxOmWin32Message::eLeftButtonDoubleClick);
            return 1;
        }
        case KxOmWin32Message::eLeftButtonUp:
            if (nav) nav->OnButtonUp(keyState, x, y);
            // The select tool returns only after the release was passed on, so that the rectangle
            // tool is still current when its drag ends.
            if (m_spaceSelect) {
                if (KxOpKernelTool* tools = GetToolKernel())
                    tools->SetCurrentTool(kSelectTool, nullptr, nullptr);
                m_spaceSelect = 0;
            }
            return 1;
        case KxOmWin32Message::eRightButtonDown:
        case KxOmWin32Message::eRightButtonDoubleClick:
            Activate(m_renderWindow);
            // Remembered for the right release, which compares its own position with it.
            m_rightPressX = x;
            m_rightPressY = y;
            if (!OnRightButtonDown(keyState, x, y,
                                   message.kind == KxOmWin32Message::eRightButtonDoubleClick)) {
                if (KxOwMfcCB* callback = KxOwMfcCB::GetCurrent())
                    callback->OnRightButtonDown(keyState, x, y);
            }
            return 1;
        case KxOmWin32Message::eRightButtonUp:
            Activate(m_renderWindow);
            OnRightButtonUp(keyState, x, y);
            // Zero, meaning not handled, makes OnMouse raise the context menu. With whole pixels
            // that needs the very same point: a press and release at (100, 100) give 0, while a
            // release at (101, 100) is at distance 1.0 and gives 1.
            return std::hypot(double(x - m_rightPressX), double(y - m_rightPressY)) < 1.0 ? 0 : 1;
        case KxOmWin32Message::eMiddleButtonDown:
        case KxOmWin32Message::eMiddleButtonDoubleClick:
            Activate(m_renderWindow);
            if (nav)
                nav->OnButtonDown(keyState, x, y, message.kind == KxOmWin32Message::eMiddleButtonDoubleClick);
            return 1;
        case KxOmWin32Message::eMiddleButtonUp:
            Activate(m_renderWindow);
            if (nav) nav->OnButtonUp(keyState, x, y);
            return 1;
        case KxOmWin32Message::eMouseWheel:
            if (nav) nav->OnMouseWheel(keyState, int16_t(uint16_t(message.wParam >> 16)), x, y);
            return 1;
        case KxOmWin32Message::eMouseLeave:
            OnMouseLeave(0.0);
            return 1;
        default:
            return 0;
    }
}

void KxOwViewer::OnPaint() {
    wxWindow* window = GetWindow();
    if (!window) return;
    // A load or save lets paints through its cancel box; its frame comes after it.
    if (m_document && m_document->GetBusyDepth() > 0) {
        RequestRedraw(2);
        return;
    }
    KxOmNavWnd* nav = GetNavWnd();
    // Returning here leaves m_lastChangeCount as it was, so a pending change is still noticed by
    // the first frame that is painted.
    if (!nav || !nav->CanRender()) return;
    KxOwApplication* application = KxOwApplication::Get();
    // Read before the frame and stored after it, so a change made during painting is not lost:
    // with 5 read and a raise to 6 meanwhile, 5 is stored and the next paint sees a difference.
    const uint32_t count = application ? application->GetChangeCount() : 0;
    // Passes 1 when the count has not moved since this viewer's last frame, else 0.
    PaintFrame(count == m_lastChangeCount ? 1 : 0);
    m_lastChangeCount = count;
}

bool KxOwViewer::ApplyCursor() {
    const int32_t cursor = GetCursor(CursorModifiers());
    if (cursor == kNoCursorChange) return false;
    const KxOmWin32CursorTable* table = KxOmWin32CursorTable::Get();
    const wxCursor* shape = table ? table->GetCursor(cursor) : nullptr;
    // Without a table, or without a shape for the number, wxNullCursor puts the windows back to
    // their default cursor.
    const wxCursor chosen = shape ? *shape : wxNullCursor;
    // GTK shows a window's cursor only over that window, so the surface gets it too.
    if (m_renderWindow) m_renderWindow->SetCursor(chosen);
    if (KxOmNavWnd* nav = GetNavWnd())
        if (wxWindow* surface = nav->GetSurfaceWindow()) surface->SetCursor(chosen);
    return true;
}

void KxOwViewer::UpdateCursor() {
    ApplyCursor();
}

void KxOwViewer::InstallNavigationState() {
    // A second installation would save this viewer's own callback as the previous one, and
    // OnNavigationState would then call itself without end.
    if (!navigator || navigator->driverChangedData == this) return;
    m_previousCallback = navigator->driverChanged;
    m_previousData = navigator->driverChangedData;
    navigator->driverChanged = &KxOwViewer::OnNavigationState;
    navigator->driverChangedData = this;
}

// Runs whenever the navigator reports a change of driver; data is the viewer given at
// installation. A binding in the navigator means that an interaction is going on, and
// m_interaction makes sure that progressive drawing begins and ends once for each, however many
// reports come in between.
void KxOwViewer::OnNavigationState(KxNvDriver* binding, KxNvNavDriver* nav, void* data) {
    auto* viewer = static_cast<KxOwViewer*>(data);
    const bool interacting = viewer->navigator && viewer->navigator->binding != nullptr;
    if (interacting && !viewer->m_interaction) {
        viewer->m_interaction = 1;
        viewer->BeginProgressive();
    } else if (!interacting && viewer->m_interaction) {
        viewer->m_interaction = 0;
        viewer->EndProgressive();
    }
    viewer->UpdateCursor();
    // The callback that was there before is still served, with its own data and after this viewer
    // has finished.
    if (viewer->m_previousCallback) viewer->m_previousCallback(binding, nav, viewer->m_previousData);
}

// Codes 1, 3 and 8 bring the session back and 2, 4 and 7 take it away; any other code, such as 5,
// is only logged.
void KxOwViewer::OnSessionChange(uint32_t code) {
    switch (code) {
        case 1:
            LogLine("session change: console connect!\n");
            return OnSessionRegained();
        case 2:
            LogLine("session change: console disconnect!\n");
            return OnSessionLost();
        case 3:
            LogLine("session change: remote connect\n");
            return OnSessionRegained();
        case 4:
            LogLine("session change: remote disconnect!\n");
            return OnSessionLost();
        case 7:
            LogLine("session change: session locked!\n");
            return OnSessionLost();
        case 8:
            LogLine("session change: session unlocked!\n");
            return OnSessionRegained();
        default:
            KxUDebugPrintf("un-handled session change: %d \n", int32_t(code));
    }
}

// Decided by a flag of the renderer. When none is current, the manager is asked which it would
// choose, without making that one current; with no renderer at all the answer is false.
bool KxOwViewer::NeedsRecreateOnSessionChange() {
    if (!m_document) return false;
    KxOwRenderer* renderer = m_document->GetCurrentRenderer();
    if (!renderer) {
        if (KxOwRendererManager* manager = KxOwRendererManager::Get())
            renderer = manager->ChooseRenderer(m_document);
    }
    const char* name = renderer ? renderer->GetName() : "";
    if (renderer && (renderer->GetFlags() & kKxOwRendererRecreateOnSession)) {
        KxUDebugPrintf("session change: do need to recreate viewer, as the driver is %s", name);
        return true;
    }
    KxUDebugPrintf("session change: do not need to recreate viewer, as the driver is %s", name);
    return false;
}

void KxOwViewer::OnSessionLost() {
    if (!NeedsRecreateOnSessionChange()) return;
    if (g_viewersDestroyed) {
        LogLine("session change: ignore this destroy!\n");
        return;
    }
    // The document is not null here, since NeedsRecreateOnSessionChange returns false without one.
    // The windows are announced as going before the renderers are deactivated, and the mark is set
    // last.
    m_document->BeginRecreateViewerWindows();
    if (KxOwRendererManager* manager = KxOwRendererManager::Get()) {
        for (const int32_t slot : kSessionSlots)
            if (KxOwRenderer* renderer = manager->GetRenderer(slot)) renderer->Deactivate();
    }
    m_document->SetCurrentRenderer(nullptr);
    LogLine("session change: destroy viewers!\n");
    g_viewersDestroyed = true;
}

// Does not ask the renderer again: the mark alone says that a teardown took place and has to be
// undone.
void KxOwViewer::OnSessionRegained() {
    if (!g_viewersDestroyed) {
        LogLine("session change: ignore this create!\n");
        return;
    }
    if (m_document) m_document->EndRecreateViewerWindows();
    LogLine("session change: recreate viewers!\n");
    g_viewersDestroyed = false;
}

bool KxOwViewer::AreViewersDestroyed() {
    return g_viewersDestroyed;
}

void KxOwViewer::OnRecreateWindow(int32_t phase) {
    // Only phase 0 replaces the window, and only when there is one to replace; all else is left to
    // the base class.
    if (phase != 0 || !m_renderWindow || !m_hostWindow) return KxOmViewer::OnRecreateWindow(phase);
    QuarloRenderWindow* old = m_renderWindow;
    wxRect rect = old->GetRect();
    // Either side being zero resets both: 0 by 600 becomes 1 by 1, not 1 by 600.
    if (rect.width == 0 || rect.height == 0) {
        KxUDebugPrintf("KxOwViewer::OnRecreateWindow, invalid dimension (%d, %d)\n", rect.width, rect.height);
        LogLine("KxOwViewer::OnRecreateWindow, invalid dimension, then resize width/height to (1, 1)\n");
        rect.SetSize(wxSize(1, 1));
    }
    // Noted before the new window is made, so that the keyboard focus can be handed over to it.
    const bool hadFocus = wxWindow::FindFocus() == old;
    m_renderWindow = CreateRenderWindow(m_hostWindow, rect.x, rect.y, rect.width, rect.height);
    if (hadFocus && m_renderWindow) m_renderWindow->SetFocus();
    SetWindow(m_renderWindow);
    // The old window must forget the viewer before it is destroyed. Otherwise its destroy message
    // would run DetachWindow, which would release the new window and take the viewer out of the
    // document.
    old->SetViewer(nullptr);
    old->Destroy();
    // Called last, when GetWindow already gives the new window.
    KxOmViewer::OnRecreateWindow(0);
}
