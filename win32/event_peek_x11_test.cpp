/*
 * Checks KxOwXEventInterrupts on hand-made X events, so no display or event queue is needed. Small
 * builders fill just the fields that function reads, a table pairs each event with its expected
 * answer under one filter and one set of extension numbers, and two last checks repeat extension
 * events with no numbers known.
 */
#include "win32/event_peek_x11.h"

#include <gtest/gtest.h>

namespace event_peek_x11_test {

// Zeroed first, so that a field the case does not set reads as 0 and not as stack garbage.
XEvent Event(int type) {
    XEvent event = {};
    event.type = type;
    return event;
}

// state carries the button and modifier bits held during the motion; 0 is plain motion.
XEvent Motion(Window window, unsigned int state) {
    XEvent event = Event(MotionNotify);
    event.xmotion.window = window;
    event.xmotion.state = state;
    return event;
}

XEvent Generic(int extension) {
    XEvent event = Event(GenericEvent);
    event.xgeneric.extension = extension;
    return event;
}

TEST(KxOwXEventInterrupts, OnlyPlainMotionOverTheViewerAndEventsNoUserCausesLetTheFrameGoOn) {
    KxOwInterruptFilter filter;
    filter.ownWindows[0] = 0x400001;
    filter.ownWindows[1] = 0x400007;
    KxOwQuietExtensions quiet;
    // With 90 as the base, types 90 and 91 are the quiet GLX events and 92 is the first number
    // past them. Generic events are told apart by the extension's opcode, here 140.
    quiet.glxEventBase = 90;
    quiet.presentOpcode = 140;
    struct Case {
        const char* name;
        XEvent event;
        bool interrupts;
    };
    const Case cases[] = {
        {"plain motion over the render window", Motion(0x400001, 0), false},
        {"plain motion over the surface", Motion(0x400007, 0), false},
        {"motion with Num Lock", Motion(0x400007, Mod2Mask), false},
        {"motion with the left button", Motion(0x400007, Button1Mask), true},
        {"motion with the right button", Motion(0x400001, Button3Mask), true},
        {"motion with Shift", Motion(0x400001, ShiftMask), true},
        {"motion with Control", Motion(0x400001, ControlMask), true},
        {"motion over another window", Motion(0x500000, 0), true},
        {"motion over no window", Motion(0, 0), true},
        {"key press", Event(KeyPress), true},
        {"key release", Event(KeyRelease), true},
        {"button press", Event(ButtonPress), true},
        {"crossing", Event(EnterNotify), true},
        {"focus", Event(FocusIn), true},
        {"expose", Event(Expose), true},
        {"configure", Event(ConfigureNotify), true},
        {"map", Event(MapNotify), true},
        {"client message", Event(ClientMessage), true},
        {"property change", Event(PropertyNotify), false},
        {"GLX buffer clobber", Event(90), false},
        {"GLX swap complete", Event(91), false},
        {"another extension's event", Event(92), true},
        {"Present", Generic(140), false},
        {"another generic event", Generic(131), true},
    };
    for (const Case& c : cases) {
        // Names the table row in a failure, since the rows share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxOwXEventInterrupts(c.event, filter, quiet), c.interrupts);
    }
    // A display without GLX or Present leaves their numbers to other events.
    const KxOwQuietExtensions none;
    EXPECT_TRUE(KxOwXEventInterrupts(Event(90), filter, none));
    EXPECT_TRUE(KxOwXEventInterrupts(Generic(140), filter, none));
}

}  // namespace event_peek_x11_test
