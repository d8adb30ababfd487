#pragma once
// Pointer and key input through XTest that goes on while a toolkit drag runs its own modal loop: the
// steps run from a timer, each once its condition holds, so a test can press, drag across windows
// and release while the process sits inside the drag. Xlib's macros come with it: include it after
// every other header.
#include <wx/time.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "testing/gui_step_timer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class KxTestDragScript {
public:
    KxTestDragScript() : m_display(XOpenDisplay(nullptr)), m_timer([this] { Tick(); }) {}
    ~KxTestDragScript() {
        m_timer.Stop();
        if (m_display) XCloseDisplay(m_display);
    }
    KxTestDragScript(const KxTestDragScript&) = delete;
    KxTestDragScript& operator=(const KxTestDragScript&) = delete;

    // The pointer goes to the screen point in moves of at most 10 pixels, one a tick.
    void MoveTo(int x, int y) {
        m_steps.push_back([this, x, y] {
            int atX = 0, atY = 0;
            Pointer(&atX, &atY);
            if (atX == x && atY == y) return true;
            XTestFakeMotionEvent(m_display, -1, atX + std::clamp(x - atX, -10, 10),
                                 atY + std::clamp(y - atY, -10, 10), 0);
            XSync(m_display, False);
            return false;
        });
    }
    void Button(bool down) {
        m_steps.push_back([this, down] {
            XTestFakeButtonEvent(m_display, 1, down, 0);
            XSync(m_display, False);
            return true;
        });
    }
    void Key(KeySym key, bool down) {
        m_steps.push_back([this, key, down] {
            SendKey(key, down);
            return true;
        });
    }
    // The next step waits until ready holds.
    void WaitFor(std::function<bool()> ready) { m_steps.push_back(std::move(ready)); }

    // Runs the steps from now; past boundMs the drag is cancelled (Escape) and the button released,
    // and the script counts as timed out.
    void Start(int boundMs) {
        m_deadline = wxGetLocalTimeMillis() + boundMs;
        m_timer.Start(10);
    }
    bool Finished() const { return m_next == m_steps.size(); }
    bool TimedOut() const { return m_timedOut; }
    // The step that was waiting when the script timed out.
    size_t StoppedAt() const { return m_stoppedAt; }
    Display* GetDisplay() const { return m_display; }

private:
    void Pointer(int* x, int* y) const {
        ::Window root = 0, child = 0;
        int windowX = 0, windowY = 0;
        unsigned int mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, x, y, &windowX, &windowY,
                      &mask);
    }
    void SendKey(KeySym key, bool down) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), down, 0);
        XSync(m_display, False);
    }
    void Tick() {
        if (Finished()) {
            m_timer.Stop();
            return;
        }
        if (wxGetLocalTimeMillis() > m_deadline) {
            m_timedOut = true;
            m_stoppedAt = m_next;
            SendKey(XK_Escape, true);
            SendKey(XK_Escape, false);
            XTestFakeButtonEvent(m_display, 1, False, 0);
            XSync(m_display, False);
            m_next = m_steps.size();
            return;
        }
        if (m_steps[m_next]()) ++m_next;
    }

    Display* m_display;
    KxTestStepTimer m_timer;
    std::vector<std::function<bool()>> m_steps;
    size_t m_next = 0;
    size_t m_stoppedAt = 0;
    wxLongLong m_deadline;
    bool m_timedOut = false;
};
