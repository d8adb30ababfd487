#pragma once

// True when an input or window event waits for the program: one queued in GDK or on the X
// connection, or a wx event posted and not yet handled. Nothing is removed or handled. False in a
// process without a wx application.
bool KxOwIsEventWaiting();
