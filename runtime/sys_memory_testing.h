#pragma once
#include <sys/mman.h>

#include <cstdint>

#include "runtime/sys_memory.h"

// How many pages of [from, to) are resident, for tests of what touches memory; both ends page
// aligned and at most 256 pages apart. ~0 when the system cannot tell.
inline uint64_t ResidentPages(uintptr_t from, uintptr_t to) {
    const uint64_t page = KxUSysMemory::GetPageSize();
    unsigned char flags[256] = {};
    if ((to - from) / page > sizeof flags || mincore(reinterpret_cast<void*>(from), to - from, flags) != 0)
        return ~uint64_t(0);
    uint64_t n = 0;
    for (uint64_t i = 0; i < (to - from) / page; ++i) n += flags[i] & 1;
    return n;
}
