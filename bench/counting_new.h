#pragma once
// Counts every heap allocation of the process, so that a benchmark's timed loops can show they
// make none, and keeps the largest single request, so that a test can show what a reader of outside
// bytes sized its buffers by. Include it in one source of a program: it replaces the global
// operators new and delete.
#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<long> g_allocations{0};
// The largest request since it was last set to 0.
inline std::atomic<size_t> g_largestAllocation{0};

// The replacements pair malloc with free throughout; g++ cannot see that through the inlined
// standard allocators.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
    ++g_allocations;
    size_t largest = g_largestAllocation.load(std::memory_order_relaxed);
    while (size > largest &&
           !g_largestAllocation.compare_exchange_weak(largest, size, std::memory_order_relaxed)) {
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
