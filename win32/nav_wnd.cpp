/*
 * Turns a window's mouse, wheel and key events into calls on a navigation input, and asks a timer
 * provider for the next step when the navigator wants to keep moving. The free functions translate
 * bits, positions and key codes without any window; the handlers add the remembered position, key
 * state and count of held keys. Each button or move handler stores the new key state after its
 * work, because capture and release are decided by comparing with the previous one. The
 * constructor hooks the window into the navigator's callbacks and the destructor takes it out
 * again.
 */
#include "win32/nav_wnd.h"

#include <wx/app.h>
#include <wx/mousestate.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "runtime/component.h"
#include "viewer/navigator.h"
#include "win32/timer_provider.h"

namespace {

KxUComponent g_nav_wnd_component;
// Stands for the posted key message that waited in the queue until the event loop took it.
bool g_interruptRequested = false;

constexpr double kNavigationStepSeconds = 0.01;
constexpr double kWheelDivisor = 2160.0;
// The aux buttons are left out, so holding one of them alone does not count as a button being
// down.
constexpr uint32_t kAnyButton = eMouseKeyLeft | eMouseKeyMiddle | eMouseKeyRight;

struct KeyCode {
    int32_t wx;
    uint32_t engine;
};

// Searched from the top by wx code after the digit, letter, numpad and function key ranges.
// Several wx codes may share an engine code, as '=' and '+' both give 187.
constexpr KeyCode kNamedKeys[] = {
    {WXK_BACK, 8},
    {WXK_TAB, 9},
    {WXK_RETURN, 13},
    {WXK_NUMPAD_ENTER, 13},
    {WXK_SHIFT, eVkShift},
    {WXK_CONTROL, eVkControl},
    {WXK_ESCAPE, 27},
    {WXK_SPACE, eVkSpace},
    {WXK_PAGEUP, 33},
    {WXK_PAGEDOWN, 34},
    {WXK_END, 35},
    {WXK_HOME, eVkHome},
    {WXK_LEFT, eVkLeft},
    {WXK_UP, eVkUp},
    {WXK_RIGHT, eVkRight},
    {WXK_DOWN, eVkDown},
    {WXK_INSERT, 45},
    {WXK_DELETE, 46},
    {WXK_NUMPAD_ADD, 107},
    {WXK_NUMPAD_SUBTRACT, 109},
    {'=', 187},
    {'+', 187},
    {'-', 189},
};

// OnKeyUp tries the arrows in this order and resumes the first one still held.
constexpr uint32_t kArrows[] = {eVkUp, eVkDown, eVkLeft, eVkRight};

wxKeyCode WxKeyOf(uint32_t arrow) {
    switch (arrow) {
        case eVkUp:
            return WXK_UP;
        case eVkDown:
            return WXK_DOWN;
        case eVkLeft:
            return WXK_LEFT;
        default:
            return WXK_RIGHT;
    }
}

}  // namespace

// Raw Control is the physical Control key on every platform; ControlDown would mean Command on
// macOS.
uint32_t KxOmMouseKeyState(const wxMouseState& state) {
    const struct {
        bool down;
        uint32_t bit;
    } keys[] = {
        {state.LeftIsDown(), eMouseKeyLeft},     {state.RightIsDown(), eMouseKeyRight},
        {state.ShiftDown(), eMouseKeyShift},     {state.RawControlDown(), eMouseKeyControl},
        {state.MiddleIsDown(), eMouseKeyMiddle}, {state.Aux1IsDown(), eMouseKeyAux1},
        {state.Aux2IsDown(), eMouseKeyAux2},
    };
    uint32_t keyState = 0;
    for (const auto& key : keys)
        if (key.down) keyState |= key.bit;
    return keyState;
}

// The subtraction runs in 64 bits so that extreme positions cannot overflow on the way. Nothing is
// clamped: with height 600, row 0 gives 599 and row 700, below the window, gives -101.
int32_t KxOmFlipY(int32_t y, int32_t height) {
    return int32_t(int64_t(height) - y - 1);
}

// The bits change places on the way: 0x2c, which is Shift, Control and aux 1, becomes 1 + 4 + 2 =
// 7. Aux 2 has no modifier.
uint32_t KxOmPointerModifiers(uint32_t keyState, bool doubleClick) {
    return ((keyState & eMouseKeyShift) ? 1u : 0u) | ((keyState & eMouseKeyAux1) ? 2u : 0u) |
           ((keyState & eMouseKeyControl) ? 4u : 0u) | (doubleClick ? 8u : 0u);
}

// With several buttons held, left wins over middle and middle over right, so 0x12 (middle and
// right) gives 2.
uint32_t KxOmPointerButton(uint32_t keyState) {
    if (keyState & eMouseKeyLeft) return 1;
    if (keyState & eMouseKeyMiddle) return 2;
    if (keyState & eMouseKeyRight) return 3;
    return 0;
}

// Keeps the bits that were set before and are gone now: from 0x3 to 0x1 leaves 0x2, the right
// button, so 3. The result is 0 when no button went up.
uint32_t KxOmReleasedButton(uint32_t lastKeyState, uint32_t keyState) {
    return KxOmPointerButton(lastKeyState & ~keyState);
}

// The divisor is a double, so part of a notch is not lost to integer division: 15 gives 15/2160.
double KxOmWheelDelta(int32_t rotation) {
    return rotation / kWheelDivisor;
}

// Uses the same values for Shift and Control as KxOmPointerModifiers, so the input can treat both
// sources alike.
uint32_t KxOmKeyModifiers(bool shift, bool control) {
    return (shift ? 1u : 0u) | (control ? 4u : 0u);
}

// Small letters are folded to capitals, so 'c' gives 67. The ranges map by offset: numpad 0 to 9
// become 96 to 105 and F1 to F12 become 112 to 123, while F13 falls through to 0.
uint32_t KxOmVirtualKeyOf(int32_t code) {
    if (code >= '0' && code <= '9') return uint32_t(code);
    if (code >= 'A' && code <= 'Z') return uint32_t(code);
    if (code >= 'a' && code <= 'z') return uint32_t(code - 'a' + 'A');
    if (code >= WXK_NUMPAD0 && code <= WXK_NUMPAD9) return uint32_t(96 + code - WXK_NUMPAD0);
    if (code >= WXK_F1 && code <= WXK_F12) return uint32_t(112 + code - WXK_F1);
    for (const KeyCode& key : kNamedKeys)
        if (key.wx == code) return key.engine;
    return 0;
}

// The options and drivers are set up only if the component's Init returns true; Term guards their
// teardown in the same way.
void KxOmNavWnd::Init() {
    if (!KxUComponent::Init(&g_nav_wnd_component, "KxOmNavWnd")) return;
    KxOmGLWnd::RegisterOptions();
    KxNvNavDriver::Init();
}

void KxOmNavWnd::Term() {
    if (!KxUComponent::Term(&g_nav_wnd_component)) return;
    KxOmGLWnd::TerminateOptions();
    KxNvNavDriver::Term();
}

int32_t KxOmNavWnd::IsInitialised() {
    return g_nav_wnd_component.initCount;
}

// The callbacks carry this window as their data pointer, so it must stay at one address while
// hooked. Without a navigator nothing is hooked.
KxOmNavWnd::KxOmNavWnd(KxNvNavigator* navigator, KxOpNavInput* input)
    : KxOmGLWnd(eInvalid | eCreateContext | eOwnDC), m_navigator(navigator), m_input(input) {
    if (m_navigator) {
        m_navigator->requestAnimation = &KxOmNavWnd::OnAnimationRequest;
        m_navigator->requestAnimationData = this;
        m_navigator->driverChanged = &KxOmNavWnd::OnDriverChanged;
        m_navigator->driverChangedData = this;
    }
    // The private input also gets the window, which it asks for the viewport size. m_ownsInput
    // marks it for the destructor; an input passed in is left to its owner.
    if (!m_input) {
        m_input = new KxOmNavWndDirectInput(navigator, this);
        m_ownsInput = 1;
    }
}

// Timers go first, since they were started with this window as their target.
KxOmNavWnd::~KxOmNavWnd() {
    if (m_timerProvider) {
        if (m_navigationTimer) m_timerProvider->CancelTimer(m_navigationTimer, this);
        if (m_redrawTimer) m_timerProvider->CancelTimer(m_redrawTimer, this);
    }
    m_navigationTimer = 0;
    m_redrawTimer = 0;
    // Another window may have hooked itself into the same navigator since, so a callback is
    // cleared only while its data still points here.
    if (m_navigator && m_navigator->requestAnimationData == this) {
        m_navigator->requestAnimation = nullptr;
        m_navigator->requestAnimationData = nullptr;
    }
    if (m_navigator && m_navigator->driverChangedData == this) {
        m_navigator->driverChanged = nullptr;
        m_navigator->driverChangedData = nullptr;
    }
    if (m_ownsInput) delete m_input;
}

wxWindow* KxOmNavWnd::GetInputWindow() const {
    return m_inputWindow ? m_inputWindow : GetWindow();
}

void KxOmNavWnd::GetDeviceClientSize(int32_t* width, int32_t* height) const {
    const wxWindow* window = GetInputWindow();
    const wxSize size = window ? window->GetClientSize() : wxSize(0, 0);
    // Scaling gives device pixels: 400 x 300 at scale 2 becomes 800 x 600. The handlers flip y
    // with this height, so the positions passed to them must be in device pixels too.
    const double scale = window ? window->GetContentScaleFactor() : 1.0;
    *width = int32_t(size.x * scale);
    *height = int32_t(size.y * scale);
}

int32_t KxOmNavWnd::ClientHeight() const {
    int32_t width = 0;
    int32_t height = 0;
    GetDeviceClientSize(&width, &height);
    return height;
}

// The X server reports a press during a grab to the grab window, and GDK counts a second press
// towards a double click only in the window of the first. The surface child gets the presses, so a
// grab of its parent, taken while a quick second click is already on its way, would split that
// click off into another window and lose the double click.
wxWindow* KxOmNavWnd::GetCaptureWindow() const {
    wxWindow* input = GetInputWindow();
    wxWindow* surface = GetSurfaceWindow();
    return surface && input && surface->GetParent() == input ? surface : input;
}

void KxOmNavWnd::Capture() {
    wxWindow* window = GetCaptureWindow();
    // wx keeps captures on a stack, so capturing the same window twice would need two releases.
    if (window && !window->HasCapture()) window->CaptureMouse();
}

void KxOmNavWnd::ReleaseCapture() {
    wxWindow* window = GetCaptureWindow();
    if (window && window->HasCapture()) window->ReleaseMouse();
}

int32_t KxOmNavWnd::OnButtonDown(uint32_t keyState, int32_t x, int32_t y, bool doubleClick) {
    // m_lastKeyState still describes the time before this press, so the mouse is taken at the
    // first button and not again for a second one.
    if (!(m_lastKeyState & kAnyButton)) Capture();
    m_lastX = x;
    m_lastY = KxOmFlipY(y, ClientHeight());
    const int32_t answer = m_input->OnButtonDown(KxOmPointerModifiers(keyState, doubleClick),
                                                 KxOmPointerButton(keyState), m_lastX, m_lastY, 0.0);
    m_lastKeyState = keyState;
    return answer;
}

int32_t KxOmNavWnd::OnMouseMove(uint32_t keyState, int32_t x, int32_t y) {
    m_lastX = x;
    m_lastY = KxOmFlipY(y, ClientHeight());
    const uint32_t modifiers = KxOmPointerModifiers(keyState, false);
    const uint32_t button = KxOmPointerButton(keyState);
    // A held left, middle or right button makes the move a drag; otherwise it is a plain move.
    const int32_t answer = button ? m_input->OnMouseDrag(modifiers, button, m_lastX, m_lastY, 0.0)
                                  : m_input->OnMouseMove(modifiers, m_lastX, m_lastY, 0.0);
    m_lastKeyState = keyState;
    return answer;
}

int32_t KxOmNavWnd::OnButtonUp(uint32_t keyState, int32_t x, int32_t y) {
    m_lastX = x;
    m_lastY = KxOmFlipY(y, ClientHeight());
    // The key state of a release no longer has the button in it, so the button is found from the
    // previous state, which must not be overwritten before this call.
    const int32_t answer =
        m_input->OnButtonUp(KxOmPointerModifiers(keyState, false),
                            KxOmReleasedButton(m_lastKeyState, keyState), m_lastX, m_lastY, 0.0);
    m_lastKeyState = keyState;
    if (!(keyState & (eMouseKeyLeft | eMouseKeyMiddle))) ReleaseCapture();
    return answer;
}

// Unlike the other handlers this one gets a screen position. ScreenToClient works in unscaled
// units, hence the division before and the multiplication after: at scale 2, screen x 300 becomes
// 150, and with the client area starting at 100 that is 50, or 100 device pixels. The last key
// state is left alone.
int32_t KxOmNavWnd::OnMouseWheel(uint32_t keyState, int32_t rotation, int32_t screenX, int32_t screenY) {
    wxPoint point(screenX, screenY);
    if (wxWindow* window = GetInputWindow()) {
        const double scale = window->GetContentScaleFactor();
        point = window->ScreenToClient(wxPoint(int32_t(screenX / scale), int32_t(screenY / scale)));
        point = wxPoint(int32_t(point.x * scale), int32_t(point.y * scale));
    }
    m_lastX = point.x;
    m_lastY = KxOmFlipY(point.y, ClientHeight());
    return m_input->OnMouseWheel(KxOmPointerModifiers(keyState, false), m_lastX, m_lastY, 0,
                                 KxOmWheelDelta(rotation), 0.0);
}

// Asks for the keyboard's state at this moment instead of relying on earlier key events, which may
// have gone to another window.
uint32_t KxOmNavWnd::HeldKeyModifiers() const {
    return KxOmKeyModifiers(wxGetKeyState(WXK_SHIFT), wxGetKeyState(WXK_CONTROL));
}

// Repeats the drag at the last known position, so a changed modifier takes effect without waiting
// for the mouse to move. The keys are told only while an ordinary key is counted as down.
void KxOmNavWnd::ContinueWithModifiers(uint32_t keyModifiers) {
    if (m_keysDown > 0) m_input->OnKeyModifiers(keyModifiers, 0.0);
    const uint32_t button = KxOmPointerButton(m_lastKeyState);
    if (button) m_input->OnMouseDrag(keyModifiers, button, m_lastX, m_lastY, 0.0);
}

int32_t KxOmNavWnd::OnKeyDown(uint32_t virtualKey) {
    const uint32_t modifiers = HeldKeyModifiers();
    // Shift and Control are reported as modifiers 1 and 4 and stay out of m_keysDown.
    if (virtualKey == eVkShift || virtualKey == eVkControl) {
        const int32_t answer = m_input->OnModifierDown(virtualKey == eVkShift ? 1 : 4, 0.0);
        ContinueWithModifiers(modifiers);
        return answer;
    }
    const int32_t answer = m_input->OnKeyDown(modifiers, virtualKey, 0.0);
    // Every call counts, including repeated ones for a key that is held. A count that fell below
    // zero, from a release without a press, starts again at 1.
    m_keysDown = m_keysDown <= 0 ? 1 : m_keysDown + 1;
    return answer;
}

int32_t KxOmNavWnd::OnKeyUp(uint32_t virtualKey) {
    const uint32_t modifiers = HeldKeyModifiers();
    if (virtualKey == eVkShift || virtualKey == eVkControl) {
        const int32_t answer = m_input->OnModifierUp(virtualKey == eVkShift ? 1 : 4, 0.0);
        ContinueWithModifiers(modifiers);
        return answer;
    }
    const int32_t answer = m_input->OnKeyUp(modifiers, virtualKey, 0.0);
    // A count above zero may mean another held key or just repeats, so the keyboard itself is
    // asked. If an arrow is still down, its press is sent again to carry on the move, without
    // raising the count. Otherwise the count is reset: five presses of one key and a single
    // release leave 4, which then becomes 0.
    if (--m_keysDown <= 0) return answer;
    for (const uint32_t arrow : kArrows) {
        if (wxGetKeyState(WxKeyOf(arrow))) {
            m_input->OnKeyDown(modifiers, arrow, 0.0);
            return answer;
        }
    }
    m_keysDown = 0;
    return answer;
}

void KxOmNavWnd::RequestContinuousUpdate() {
    if (m_timerProvider) m_navigationTimer = m_timerProvider->StartTimer(kNavigationStepSeconds, this, 0);
    // One queued callback is enough, so further requests before it runs add none. Without an
    // application nothing could clear the mark, so it is not set.
    if (g_interruptRequested || !wxTheApp) return;
    g_interruptRequested = true;
    // The callback captures nothing, so it can still run after this window is gone.
    wxTheApp->CallAfter([] { g_interruptRequested = false; });
}

void KxOmNavWnd::RequestRedraw() {
    // The mark is set before the base call, so it is already there for a paint that the call leads
    // to. It is not set while rendering or without a surface.
    if (!(GetFlags() & eRendering) && GetSurfaceWindow()) m_redrawRequested = true;
    KxOmGLWnd::RequestRedraw();
}

// Reading clears the mark, so one request is answered true once.
bool KxOmNavWnd::TakeRedrawRequest() {
    const bool requested = m_redrawRequested;
    m_redrawRequested = false;
    return requested;
}

// Asks for a redraw only when the navigator has no binding left and the window is still marked
// invalid.
void KxOmNavWnd::OnNavigatorIdle() {
    if (m_navigator && !m_navigator->binding && (GetFlags() & eInvalid)) RequestRedraw();
}

bool KxOmNavWnd::IsInterruptRequested() {
    return g_interruptRequested;
}

// The data must be the pointer the constructor stored, since the cast is unchecked.
void KxOmNavWnd::OnAnimationRequest(void* data) {
    static_cast<KxOmNavWnd*>(data)->RequestContinuousUpdate();
}

void KxOmNavWnd::OnDriverChanged(KxNvDriver*, KxNvNavDriver*, void* data) {
    static_cast<KxOmNavWnd*>(data)->OnNavigatorIdle();
}

// Gives the size in device pixels, the same units as the positions the handlers pass on.
void KxOmNavWndDirectInput::GetViewportSize(int32_t* width, int32_t* height) {
    m_window->GetDeviceClientSize(width, height);
}
