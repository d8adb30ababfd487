// The tick count reads CLOCK_MONOTONIC, which no clock change moves, and keeps its low 32 bits of
// milliseconds; the wrap is the caller's to handle through signed differences.
#include <time.h>

#include "win32/tick_count.h"

namespace {

uint32_t (*g_source)() = nullptr;

}  // namespace

uint32_t KxOwGetTickCount() {
    if (g_source) return g_source();
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t milliseconds = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return uint32_t(milliseconds);
}

void KxOwSetTickSource(uint32_t (*source)()) {
    g_source = source;
}
