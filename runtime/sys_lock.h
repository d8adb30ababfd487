#pragma once
#include <mutex>

// The engine's slim lock: exclusive, non-recursive, usable from static storage before main.
// Taking it twice on one thread deadlocks; callers keep their critical sections flat.
class KxUSysSlimLock {
public:
    constexpr KxUSysSlimLock() = default;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Holds a KxUSysSlimLock for the scope it lives in.
class KxUSysSlimLockScope {
public:
    explicit KxUSysSlimLockScope(KxUSysSlimLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~KxUSysSlimLockScope() { m_lock.Unlock(); }
    KxUSysSlimLockScope(const KxUSysSlimLockScope&) = delete;
    KxUSysSlimLockScope& operator=(const KxUSysSlimLockScope&) = delete;

private:
    KxUSysSlimLock& m_lock;
};
