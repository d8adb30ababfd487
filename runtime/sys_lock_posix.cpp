// The slow paths of the slim lock over the Linux futex: a contended lock is marked as waited
// for, so that the releasing thread knows it has to wake one sleeper.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "runtime/sys_lock.h"

namespace {

// Long enough to ride out a short critical section on another core, short against a sleep.
constexpr int kSpins = 200;

void Futex(std::atomic<int32_t>* word, int op, int32_t value) {
    syscall(SYS_futex, reinterpret_cast<int32_t*>(word), op | FUTEX_PRIVATE_FLAG, value, nullptr, nullptr, 0);
}

}  // namespace

void KxUSysSlimLock::LockContended() {
    for (int i = 0; i < kSpins; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        int32_t expected = kFree;
        if (m_state.load(std::memory_order_relaxed) == kFree &&
            m_state.compare_exchange_weak(expected, kTaken, std::memory_order_acquire))
            return;
    }
    // From here on the lock is only ever taken as waited for: a sleeper cannot tell whether others sleep too.
    while (m_state.exchange(kWaited, std::memory_order_acquire) != kFree)
        Futex(&m_state, FUTEX_WAIT, kWaited);
}

void KxUSysSlimLock::WakeOne() {
    Futex(&m_state, FUTEX_WAKE, 1);
}
