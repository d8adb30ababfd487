#pragma once
#include <atomic>
#include <cstdint>

// The memory manager's lock: exclusive, non-recursive, usable from static storage. Taking a free
// lock is one atomic exchange and giving it back one release store, inline; a taken lock is spun
// on briefly, then slept on in the kernel. A plain store cannot see a sleeper that arrives while
// it is on its way, so a thread about to sleep first makes every running thread of the process
// pass a full barrier: after that, either the sleeper sees the lock given back or the releasing
// thread sees the sleeper.
class KxUMemoryLock {
public:
    constexpr KxUMemoryLock() = default;
    KxUMemoryLock(const KxUMemoryLock&) = delete;
    KxUMemoryLock& operator=(const KxUMemoryLock&) = delete;

    void Lock() {
        if (m_taken.exchange(1, std::memory_order_acquire) != 0) LockContended();
    }
    void Unlock() {
        m_taken.store(0, std::memory_order_release);
        // Only the compiler has to keep the load behind the store; the sleeper's barrier does the rest.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (m_sleepers.load(std::memory_order_relaxed) != 0) WakeOne();
    }

private:
    [[gnu::cold]] void LockContended();
    [[gnu::cold]] void WakeOne();

    std::atomic<int32_t> m_taken{0};
    std::atomic<int32_t> m_sleepers{0};  // threads between deciding to sleep and owning the lock
};

// Holds a KxUMemoryLock for the scope it lives in, unless told not to take it.
class KxUMemoryLockScope {
public:
    explicit KxUMemoryLockScope(KxUMemoryLock& lock, bool take) : m_lock(lock), m_locked(take) {
        if (m_locked) m_lock.Lock();
    }
    ~KxUMemoryLockScope() {
        if (m_locked) m_lock.Unlock();
    }
    KxUMemoryLockScope(const KxUMemoryLockScope&) = delete;
    KxUMemoryLockScope& operator=(const KxUMemoryLockScope&) = delete;

private:
    KxUMemoryLock& m_lock;
    bool m_locked;
};
