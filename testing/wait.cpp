/*
 * Checks a condition repeatedly on the calling thread, running step or sleeping 2 ms between
 * checks, until it holds or time runs out.
 */
#include "testing/wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

bool KxTestPollFor(const char* what, const std::function<bool()>& done, const std::function<void()>& step,
                   int32_t boundMs, const char* file, int line) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    // The condition is tested before the clock, so it is checked at least once even with a bound
    // of 0. A step that blocks is not interrupted and can overrun the bound.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE_AT(file, line) << "waited " << boundMs << " ms in vain for: " << what;
            return false;
        }
        if (step) {
            step();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return true;
}
