#pragma once
#include <atomic>
#include <cstdint>

// The engine's slim lock: exclusive, non-recursive, usable from static storage before main.
// Taking it twice on one thread deadlocks; callers keep their critical sections flat. Taking and
// releasing a free lock is one atomic operation each, inline; a taken lock is spun on briefly,
// then waited for in the kernel.
class KxUSysSlimLock {
public:
    constexpr KxUSysSlimLock() = default;
    void Lock() {
        int32_t expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire)) LockContended();
    }
    // An exchange rather than a plain store: the release has to see the mark of a thread that went
    // to sleep, and a store followed by a load could miss it and leave that thread asleep.
    void Unlock() {
        if (m_state.exchange(kFree, std::memory_order_release) == kWaited) WakeOne();
    }

private:
    static constexpr int32_t kFree = 0;
    static constexpr int32_t kTaken = 1;
    static constexpr int32_t kWaited = 2;  // taken, and a thread may be asleep on it

    void LockContended();
    void WakeOne();

    std::atomic<int32_t> m_state{kFree};
};

// Holds a KxUSysSlimLock for the scope it lives in, unless told not to take it; it remembers
// whether it did, so that the release matches.
class KxUSysSlimLockScope {
public:
    explicit KxUSysSlimLockScope(KxUSysSlimLock& lock, bool take = true) : m_lock(lock), m_locked(take) {
        if (m_locked) m_lock.Lock();
    }
    ~KxUSysSlimLockScope() {
        if (m_locked) m_lock.Unlock();
    }
    KxUSysSlimLockScope(const KxUSysSlimLockScope&) = delete;
    KxUSysSlimLockScope& operator=(const KxUSysSlimLockScope&) = delete;

private:
    KxUSysSlimLock& m_lock;
    bool m_locked;
};
