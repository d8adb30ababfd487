#pragma once
#include <condition_variable>
#include <mutex>

#include "runtime/api.h"

// The operating system's lock primitives behind thin wrappers, each answering true. The slim
// lock is exclusive and not re-entrant; the critical section may be entered again by its owner.
struct KxUSRWLock {
    std::mutex mutex;
};
struct KxUConditionVariable {
    std::condition_variable condition;
};
struct KxUCriticalSection {
    std::recursive_mutex mutex;
};

KX_API bool KxUSRWLockInit(KxUSRWLock* lock);
KX_API bool KxUSRWLockAcquire(KxUSRWLock* lock);
KX_API bool KxUSRWLockRelease(KxUSRWLock* lock);
KX_API bool KxUConditionInit(KxUConditionVariable* condition);
KX_API bool KxUConditionWake(KxUConditionVariable* condition);  // one waiter
KX_API bool KxUConditionWakeAll(KxUConditionVariable* condition);
// Releases the held lock, waits without time-out and holds the lock again on return. Waiters
// may wake without a wake call: callers test their condition in a loop.
KX_API bool KxUConditionSleep(KxUConditionVariable* condition, KxUSRWLock* lock);
KX_API bool KxUCriticalSectionInit(KxUCriticalSection* section);
KX_API bool KxUCriticalSectionEnter(KxUCriticalSection* section);
KX_API bool KxUCriticalSectionLeave(KxUCriticalSection* section);
KX_API bool KxUCriticalSectionDelete(KxUCriticalSection* section);
