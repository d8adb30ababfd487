// Messages of the memory manager. They are formatted on the stack: the manager cannot allocate
// while it reports its own state. A message found under a lock waits in a per-thread slot until
// the lock is gone, because the handlers it reaches may allocate.
#include <cstdarg>

#include "runtime/format.h"
#include "runtime/memory_internal.h"
#include "runtime/sys_error.h"

namespace {

constexpr size_t kMessageUnits = 512;

struct Pending {
    bool waiting;
    int32_t severity;
    char16_t text[kMessageUnits];
};

thread_local Pending g_pending;

}  // namespace

namespace kx_memory {

int32_t Raise(int32_t severity, const char16_t* format, ...) {
    char16_t text[kMessageUnits];
    va_list args;
    va_start(args, format);
    KxUSysVsnwprintf(text, kMessageUnits, format, args);
    va_end(args);
    return KxUSysError::Raise(severity, &g_memory_component, -1, nullptr, text);
}

void Defer(int32_t severity, const char16_t* format, ...) {
    Pending& p = g_pending;
    if (p.waiting) return;
    va_list args;
    va_start(args, format);
    KxUSysVsnwprintf(p.text, kMessageUnits, format, args);
    va_end(args);
    p.severity = severity;
    p.waiting = true;
}

bool RaiseDeferred() {
    Pending& p = g_pending;
    if (!p.waiting) return false;
    // Copied out first: a handler may itself allocate and find the next problem.
    char16_t text[kMessageUnits];
    for (size_t i = 0; i < kMessageUnits; ++i) text[i] = p.text[i];
    p.waiting = false;
    KxUSysError::Raise(p.severity, &g_memory_component, -1, nullptr, text);
    return true;
}

}  // namespace kx_memory
