#pragma once
#include <cstdint>
#include <functional>

// The one bound of every wait of a test: far beyond what any event takes on a loaded machine, so
// that only a fault meets it.
constexpr int32_t kKxTestWaitMs = 20000;

// For waits on another thread or process, where no event loop is to be pumped: runs step (a pause
// of a few milliseconds when none is given) until done() holds; true when it did. Past boundMs the
// running test fails with a message naming the condition (what) at the caller's place.
bool KxTestPollFor(const char* what, const std::function<bool()>& done,
                   const std::function<void()>& step = {}, int32_t boundMs = kKxTestWaitMs,
                   const char* file = __builtin_FILE(), int line = __builtin_LINE());
