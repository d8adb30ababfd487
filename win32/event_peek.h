#pragma once

// True when an input or window event waits for the program: one queued in GDK or on the X
// connection, or a wx event posted and not yet handled. Nothing is removed or handled. False in a
// process without a wx application.
bool KxOwIsEventWaiting();

// What lets a viewer's progressive frame go on: pointer motion with no button, Shift or Control
// over one of its own X windows (0 for an unused slot), and the events no user action causes.
struct KxOwInterruptFilter {
    unsigned long ownWindows[2] = {};
};
// True when an X event that interrupts under the filter waits, in GDK's queue or on the X
// connection. Nothing is removed; wx's own queued events and timers are no X events and never
// interrupt. False without an X display.
bool KxOwIsInterruptWaiting(const KxOwInterruptFilter& filter);

// True when a left or right button press waits for the program, in GDK's queue or on the X
// connection. Nothing is removed. False without an X display.
bool KxOwIsButtonPressPending();
