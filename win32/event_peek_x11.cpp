// The one place that peeks at the X event queue: GDK's own queue first (events it has already read
// from the connection), then the connection itself, flushed and read without removing anything.
#include "win32/event_peek_x11.h"

#include <gdk/gdkx.h>
#include <wx/app.h>

#include "win32/window_x11.h"

namespace {

constexpr unsigned int kHeldStateMask =
    Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask | ShiftMask | ControlMask;
constexpr GdkModifierType kGdkHeldStateMask =
    GdkModifierType(GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK |
                    GDK_BUTTON5_MASK | GDK_SHIFT_MASK | GDK_CONTROL_MASK);
constexpr int kGlxEventCount = 2;  // buffer clobber and buffer swap complete

bool IsOwnWindow(unsigned long window, const KxOwInterruptFilter& filter) {
    return window != 0 && (window == filter.ownWindows[0] || window == filter.ownWindows[1]);
}

// Asked once per display: the numbers only change with a new connection.
const KxOwQuietExtensions& QuietExtensionsOf(Display* display) {
    static Display* known = nullptr;
    static KxOwQuietExtensions quiet;
    if (known == display) return quiet;
    known = display;
    quiet = KxOwQuietExtensions();
    int opcode = 0;
    int firstEvent = 0;
    int firstError = 0;
    if (XQueryExtension(display, "GLX", &opcode, &firstEvent, &firstError)) quiet.glxEventBase = firstEvent;
    if (XQueryExtension(display, "Present", &opcode, &firstEvent, &firstError)) quiet.presentOpcode = opcode;
    return quiet;
}

bool GdkEventInterrupts(const GdkEvent* event, const KxOwInterruptFilter& filter) {
    switch (event->type) {
        case GDK_NOTHING:
        case GDK_PROPERTY_NOTIFY:
            return false;
        case GDK_MOTION_NOTIFY: {
            GdkWindow* window = event->motion.window;
            // A window without an X window of its own is no viewer window: those were made native.
            if ((event->motion.state & kGdkHeldStateMask) || !window || !gdk_window_has_native(window))
                return true;
            return !IsOwnWindow(gdk_x11_window_get_xid(window), filter);
        }
        default:
            return true;
    }
}

// Only the first of the events GDK has read is visible; peeking copies it, so an empty queue costs
// no allocation.
bool GdkQueueInterrupts(GdkDisplay* display, const KxOwInterruptFilter& filter) {
    GdkEvent* first = gdk_display_peek_event(display);
    if (!first) return false;
    const bool interrupts = GdkEventInterrupts(first, filter);
    gdk_event_free(first);
    return interrupts;
}

struct Scan {
    const KxOwInterruptFilter* filter;
    const KxOwQuietExtensions* quiet;
    bool interrupts;
};

// Looks at every queued event and takes none.
Bool ScanEvent(Display*, XEvent* event, XPointer argument) {
    Scan* scan = reinterpret_cast<Scan*>(argument);
    if (!scan->interrupts) scan->interrupts = KxOwXEventInterrupts(*event, *scan->filter, *scan->quiet);
    return False;
}

bool IsLeftOrRight(unsigned int button) {
    return button == Button1 || button == Button3;
}

// GDK's queue shows its first event only, so only that one is looked at there.
bool GdkQueueHasPress(GdkDisplay* display) {
    GdkEvent* first = gdk_display_peek_event(display);
    if (!first) return false;
    const bool press = first->type == GDK_BUTTON_PRESS && IsLeftOrRight(first->button.button);
    gdk_event_free(first);
    return press;
}

Bool ScanPress(Display*, XEvent* event, XPointer argument) {
    bool* press = reinterpret_cast<bool*>(argument);
    if (event->type == ButtonPress && IsLeftOrRight(event->xbutton.button)) *press = true;
    return False;
}

}  // namespace

bool KxOwIsButtonPressPending() {
    if (!KxOwHasDisplay()) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (GdkQueueHasPress(display)) return true;
    Display* xDisplay = gdk_x11_display_get_xdisplay(display);
    if (XEventsQueued(xDisplay, QueuedAfterReading) == 0) return false;
    bool press = false;
    XEvent unused;
    XCheckIfEvent(xDisplay, &unused, &ScanPress, reinterpret_cast<XPointer>(&press));
    return press;
}

bool KxOwXEventInterrupts(const XEvent& event, const KxOwInterruptFilter& filter,
                          const KxOwQuietExtensions& quiet) {
    switch (event.type) {
        case MotionNotify:
            return (event.xmotion.state & kHeldStateMask) != 0 || !IsOwnWindow(event.xmotion.window, filter);
        case PropertyNotify:
            return false;
        case GenericEvent:
            return quiet.presentOpcode < 0 || event.xgeneric.extension != quiet.presentOpcode;
        default:
            return quiet.glxEventBase < 0 || event.type < quiet.glxEventBase ||
                   event.type >= quiet.glxEventBase + kGlxEventCount;
    }
}

bool KxOwIsEventWaiting() {
    if (!wxTheApp) return false;
    if (wxTheApp->HasPendingEvents()) return true;
    if (!KxOwHasDisplay()) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (gdk_display_has_pending(display)) return true;
    return XPending(gdk_x11_display_get_xdisplay(display)) > 0;
}

bool KxOwIsInterruptWaiting(const KxOwInterruptFilter& filter) {
    if (!KxOwHasDisplay()) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (GdkQueueInterrupts(display, filter)) return true;
    Display* xDisplay = gdk_x11_display_get_xdisplay(display);
    if (XEventsQueued(xDisplay, QueuedAfterReading) == 0) return false;
    Scan scan = {&filter, &QuietExtensionsOf(xDisplay), false};
    XEvent unused;
    XCheckIfEvent(xDisplay, &unused, &ScanEvent, reinterpret_cast<XPointer>(&scan));
    return scan.interrupts;
}
