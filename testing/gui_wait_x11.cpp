// The waits of the GUI tests: each pumps events and fails the running test past its bound.
#include <gdk/gdkx.h>
#include <wx/app.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "testing/gui_pump.h"

namespace {

// A few frames of GDK's frame clock (16 ms each): what an expose or a resize asked for is painted.
constexpr int32_t kFrameClockMs = 50;

// Nothing waits for the program: no event in GDK's queue or on the X connection, no wx event posted.
bool Quiet() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
    Display* x = gdk_x11_display_get_xdisplay(display);
    XSync(x, False);
    if (GdkEvent* event = gdk_display_peek_event(display)) {
        gdk_event_free(event);
        return false;
    }
    if (XPending(x) > 0) return false;
    return !(wxTheApp && wxTheApp->HasPendingEvents());
}

}  // namespace

bool KxTestWaitFor(const char* what, const std::function<bool()>& done, int32_t boundMs, const char* file,
                   int line) {
    const auto pumped = [&done] {
        KxTestPump();
        return done();
    };
    return KxTestPollFor(
        what, pumped, [] { wxMilliSleep(2); }, boundMs, file, line);
}

bool KxTestWaitForTimer(int32_t intervalMs, const char* file, int line) {
    wxTimer timer;
    bool fired = false;
    timer.Bind(wxEVT_TIMER, [&fired](wxTimerEvent&) { fired = true; });
    timer.StartOnce(intervalMs);
    return KxTestWaitFor(
        "a timer of the test to fire", [&fired] { return fired; }, intervalMs + kKxTestWaitMs, file, line);
}

bool KxTestSettle(const char* file, int line) {
    const char* what = "every X event to be handled";
    return KxTestWaitFor(what, Quiet, kKxTestWaitMs, file, line) &&
           KxTestWaitForTimer(kFrameClockMs, file, line) &&
           KxTestWaitFor(what, Quiet, kKxTestWaitMs, file, line);
}
