#pragma once
#include <cstdint>

#include "runtime/component.h"

// State and reporting shared by the memory manager's translation units and its arenas.
namespace kx_memory {

extern KxUComponent g_memory_component;
extern int32_t g_scrub;
extern int32_t g_check;

// Formats into a 512-unit stack buffer (longer texts are cut) and raises for "KxUMemory" with id -1
// and no data; returns the handlers' answer.
int32_t Raise(int32_t severity, const char16_t* format, ...);
// Keeps the message as this thread's pending report unless one is pending already. Used where a
// lock is held that the handlers might need.
void Defer(int32_t severity, const char16_t* format, ...);
// Raises and clears the pending report; true when there was one.
bool RaiseDeferred();

// Asks the out-of-memory handler; false when none is installed. Never call it under the memory lock.
bool AskOutOfMemory(uint64_t size, uint32_t flags);

// Whether p starts a unit of the given allocation granularity (a power of two): regions do, blocks
// inside them never.
inline bool IsGranularityAligned(const void* p, uint64_t granularity) {
    return (uintptr_t(p) & (granularity - 1)) == 0;
}

}  // namespace kx_memory
