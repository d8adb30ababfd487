// The lock primitives over the C++ thread library. The objects are ready once constructed, so
// the init and delete wrappers have nothing left to do.
#include "runtime/sys_sync.h"

bool KxUSRWLockInit(KxUSRWLock*) {
    return true;
}

bool KxUSRWLockAcquire(KxUSRWLock* lock) {
    lock->mutex.lock();
    return true;
}

bool KxUSRWLockRelease(KxUSRWLock* lock) {
    lock->mutex.unlock();
    return true;
}

bool KxUConditionInit(KxUConditionVariable*) {
    return true;
}

bool KxUConditionWake(KxUConditionVariable* condition) {
    condition->condition.notify_one();
    return true;
}

bool KxUConditionWakeAll(KxUConditionVariable* condition) {
    condition->condition.notify_all();
    return true;
}

bool KxUConditionSleep(KxUConditionVariable* condition, KxUSRWLock* lock) {
    // The caller holds the lock: adopt it for the wait and hand it back still held.
    std::unique_lock<std::mutex> held(lock->mutex, std::adopt_lock);
    condition->condition.wait(held);
    held.release();
    return true;
}

bool KxUCriticalSectionInit(KxUCriticalSection*) {
    return true;
}

bool KxUCriticalSectionEnter(KxUCriticalSection* section) {
    section->mutex.lock();
    return true;
}

bool KxUCriticalSectionLeave(KxUCriticalSection* section) {
    section->mutex.unlock();
    return true;
}

bool KxUCriticalSectionDelete(KxUCriticalSection*) {
    return true;
}
