#pragma once
#include "runtime/sys_sync.h"

// One slim lock, taken and released with KxUSRWLockAcquire and KxUSRWLockRelease. Needs no
// clean-up.
class KX_API KxULock : public KxUSRWLock {
public:
    KxULock() { KxUSRWLockInit(this); }
    static void Init();
    static void Term();
    static int32_t IsInitialised();
};

// One condition variable, slept on with KxUConditionSleep under a KxULock.
class KX_API KxUCondition : public KxUConditionVariable {
public:
    KxUCondition() { KxUConditionInit(this); }
};

// Base of objects of unrelated classes that are deleted through one pointer type.
class KX_API KxUDeletable {
public:
    virtual ~KxUDeletable();
};
