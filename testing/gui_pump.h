#pragma once
#include <cstdint>
#include <functional>

// Dispatches wx and GTK events until done() holds or timeoutMs have passed; true when done() held.
// GUI tests run without wx's main loop, so every wait for a window to appear or change goes here.
bool KxTestPumpUntil(const std::function<bool()>& done, int32_t timeoutMs = 5000);

// Dispatches what is pending now, including idle handlers.
void KxTestPump();
