// The slow paths of the memory lock over the Linux futex. The barrier on every running thread is
// the kernel's membarrier; where the kernel refuses it, a sleeper wakes up on its own after a short
// while, so a missed release costs that delay and never a hang.
#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "runtime/memory_lock.h"

namespace {

// Long enough to ride out an arena operation on another core, short against a sleep.
constexpr int kSpins = 2000;
constexpr long kUnfencedSleepNanoseconds = 200000;

enum BarrierState : int32_t { kUnknown, kRegistered, kUnavailable };
std::atomic<int32_t> g_barrier{kUnknown};

// Makes every running thread of the process pass a full memory barrier; false when it cannot.
bool FenceRunningThreads() {
    int32_t state = g_barrier.load(std::memory_order_acquire);
    if (state == kUnknown) {
        state = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 ? kRegistered
                                                                                              : kUnavailable;
        g_barrier.store(state, std::memory_order_release);
    }
    return state == kRegistered && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void KxUMemoryLock::LockContended() {
    for (int i = 0; i < kSpins; ++i) {
        Pause();
        if (m_taken.load(std::memory_order_relaxed) == 0 &&
            m_taken.exchange(1, std::memory_order_acquire) == 0)
            return;
    }
    // Once counted and fenced, every later release sees the count, so one barrier serves all the
    // sleeps until this thread owns the lock.
    m_sleepers.fetch_add(1, std::memory_order_seq_cst);
    const bool fenced = FenceRunningThreads();
    const timespec backstop = {0, kUnfencedSleepNanoseconds};
    while (m_taken.exchange(1, std::memory_order_acquire) != 0) {
        syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_taken), FUTEX_WAIT | FUTEX_PRIVATE_FLAG, 1,
                fenced ? nullptr : &backstop, nullptr, 0);
    }
    m_sleepers.fetch_sub(1, std::memory_order_relaxed);
}

void KxUMemoryLock::WakeOne() {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(&m_taken), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr,
            nullptr, 0);
}
