#pragma once
#include <X11/Xlib.h>

#include "win32/event_peek.h"

// The display's numbers of the extension events that no user action causes.
struct KxOwQuietExtensions {
    int glxEventBase = -1;   // GLX's two events follow it; -1 without GLX
    int presentOpcode = -1;  // Present's generic events; -1 without Present
};

// Whether one queued X event interrupts a progressive frame under filter.
bool KxOwXEventInterrupts(const XEvent& event, const KxOwInterruptFilter& filter,
                          const KxOwQuietExtensions& quiet);
