#pragma once
#include <cstdint>
#include <functional>

#include "testing/wait.h"

// Dispatches wx and GTK events until done() holds; true when it did. Past boundMs the running test
// fails with a message naming the condition (what) at the caller's place, and false comes back.
// GUI tests run without wx's main loop, so every wait for a window to appear or change goes here.
bool KxTestWaitFor(const char* what, const std::function<bool()>& done, int32_t boundMs = kKxTestWaitMs,
                   const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Waits for a one-shot timer of intervalMs, started now, to fire. A check that something does NOT
// happen waits so, for what is due no later than the timer (another timer, a frame of GDK's frame
// clock) has been dispatched by then, however slow the machine: dispatch follows due times.
bool KxTestWaitForTimer(int32_t intervalMs, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Waits until the X server has answered everything sent so far (simulated input included) and every
// event that came of it has been handled, a frame of GDK's frame clock after it too.
bool KxTestSettle(const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Dispatches events until done() holds or timeoutMs have passed, without failing: for programs
// that are no tests (benchmarks). Tests wait with KxTestWaitFor.
bool KxTestPumpUntil(const std::function<bool()>& done, int32_t timeoutMs = 5000);

// Dispatches what is pending now, including idle handlers.
void KxTestPump();
