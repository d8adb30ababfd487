#pragma once
#include <cstdint>

#include "kernel/nav_input.h"
#include "win32/gl_window.h"

class KxNvNavDriver;
class KxNvNavigator;
class KxNvDriver;
class KxOmTimerProvider;
class wxMouseState;

// The mouse key bits of a pointer event, as the engine's window input counts them.
enum KxOmMouseKey : uint32_t {
    eMouseKeyLeft = 0x1,
    eMouseKeyRight = 0x2,
    eMouseKeyShift = 0x4,
    eMouseKeyControl = 0x8,
    eMouseKeyMiddle = 0x10,
    eMouseKeyAux1 = 0x20,
    eMouseKeyAux2 = 0x40,
};

// The key codes the engine speaks (its host's virtual keys) that the navigation keys use.
enum KxOmVirtualKey : uint32_t {
    eVkShift = 16,
    eVkControl = 17,
    eVkSpace = 32,
    eVkHome = 36,
    eVkLeft = 37,
    eVkUp = 38,
    eVkRight = 39,
    eVkDown = 40,
};

// The pure translation of window input into navigation input: y counted from the bottom row,
// modifiers Shift 1, aux button 1 2, Control 4 and 8 for a double click; buttons 1 left,
// 2 middle, 3 right, 0 none.
uint32_t KxOmMouseKeyState(const wxMouseState& state);
int32_t KxOmFlipY(int32_t y, int32_t height);
uint32_t KxOmPointerModifiers(uint32_t keyState, bool doubleClick);
uint32_t KxOmPointerButton(uint32_t keyState);
// The button that was held in lastKeyState and is no longer held in keyState.
uint32_t KxOmReleasedButton(uint32_t lastKeyState, uint32_t keyState);
double KxOmWheelDelta(int32_t rotation);  // one notch of 120 gives 1/18
// Keyboard modifiers: Shift 1, Control 4, as every other input reports them.
uint32_t KxOmKeyModifiers(bool shift, bool control);
// The engine's key code of a wx key code; 0 for a key the engine has no code for.
uint32_t KxOmVirtualKeyOf(int32_t wxKeyCode);

// The navigation window: the GL window of a viewer that turns the window's mouse, wheel and key
// input into navigation input, y flipped to point up, and runs the navigator's continuous moves
// on one-shot timers of its provider. The window it reads sizes from and captures the mouse for
// is its input window (the viewer's window), else the GL window's own.
class KxOmNavWnd : public KxOmGLWnd {
public:
    // Component "KxOmNavWnd": the GL window's options and the navigation drivers.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // A null input makes a private direct input on the navigator, deleted with the window.
    KxOmNavWnd(KxNvNavigator* navigator, KxOpNavInput* input);
    ~KxOmNavWnd() override;

    void SetTimerProvider(KxOmTimerProvider* provider) { m_timerProvider = provider; }
    KxOmTimerProvider* GetTimerProvider() const { return m_timerProvider; }
    void SetInputWindow(wxWindow* window) { m_inputWindow = window; }
    wxWindow* GetInputWindow() const;
    // The input window's client size in device pixels; 0 x 0 without one.
    void GetDeviceClientSize(int32_t* width, int32_t* height) const;

    // Takes the mouse for the window the input comes in: the GL surface over the input window when
    // it has one, else the input window.
    virtual void Capture();
    // Gives it back, only while that window has it.
    void ReleaseCapture();
    wxWindow* GetCaptureWindow() const;

    int32_t OnButtonDown(uint32_t keyState, int32_t x, int32_t y, bool doubleClick);
    int32_t OnMouseMove(uint32_t keyState, int32_t x, int32_t y);
    int32_t OnMouseWheel(uint32_t keyState, int32_t rotation, int32_t screenX, int32_t screenY);
    int32_t OnButtonUp(uint32_t keyState, int32_t x, int32_t y);
    int32_t OnKeyDown(uint32_t virtualKey);
    int32_t OnKeyUp(uint32_t virtualKey);

    // The GL window's one-pixel redraw, remembered until the paint it causes takes it: GTK reports
    // the whole client area as the update region of a GL surface's paint.
    void RequestRedraw() override;
    bool TakeRedrawRequest();

    // The navigator wants another step of a continuous move.
    void RequestContinuousUpdate();
    void OnNavigatorIdle();

    // The process-wide mark of a requested continuous update: set until the event loop runs again.
    static bool IsInterruptRequested();

    KxNvNavigator* GetNavigator() const { return m_navigator; }
    KxOpNavInput* GetNavInput() const { return m_input; }
    int32_t GetNavigationTimer() const { return m_navigationTimer; }
    void SetNavigationTimer(int32_t id) { m_navigationTimer = id; }
    int32_t GetRedrawTimer() const { return m_redrawTimer; }
    void SetRedrawTimer(int32_t id) { m_redrawTimer = id; }
    int32_t GetKeysDown() const { return m_keysDown; }
    uint32_t GetLastKeyState() const { return m_lastKeyState; }

private:
    static void OnAnimationRequest(void* data);
    static void OnDriverChanged(KxNvDriver* binding, KxNvNavDriver* nav, void* data);
    uint32_t HeldKeyModifiers() const;
    // Shift or Control pressed or released: the new modifiers reach the held keys and the drag.
    void ContinueWithModifiers(uint32_t keyModifiers);
    int32_t ClientHeight() const;

    KxOmTimerProvider* m_timerProvider = nullptr;  // not owned
    KxNvNavigator* m_navigator;                    // not owned
    KxOpNavInput* m_input;
    int32_t m_ownsInput = 0;
    int32_t m_navigationTimer = 0;
    int32_t m_redrawTimer = 0;
    int32_t m_keysDown = 0;
    uint32_t m_lastKeyState = 0;
    int32_t m_lastX = 0;
    int32_t m_lastY = 0;
    wxWindow* m_inputWindow = nullptr;  // not owned
    bool m_redrawRequested = false;
};

// The private input of a navigation window: straight to the navigator, the viewport being the
// window's client area.
class KxOmNavWndDirectInput : public KxOpNavDirectInput {
public:
    KxOmNavWndDirectInput(KxNvNavigator* navigator, KxOmNavWnd* window)
        : KxOpNavDirectInput(navigator), m_window(window) {}
    void GetViewportSize(int32_t* width, int32_t* height) override;

private:
    KxOmNavWnd* m_window;
};
