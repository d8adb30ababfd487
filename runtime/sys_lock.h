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
