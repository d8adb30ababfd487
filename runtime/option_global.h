#pragma once
#include "runtime/option_set.h"

// The global option trees live behind KxUOptionSet's static operations (option_global.cpp) and
// the component KxUOption. This guard holds the options lock for a scope, for callers that walk
// or edit the global sets directly (GetGlobalSet, ResolveGlobal, ...). The lock is re-entrant.
class KxUOptionGlobalLock {
public:
    KxUOptionGlobalLock() { KxUOptionSet::LockGlobal(); }
    ~KxUOptionGlobalLock() { KxUOptionSet::UnlockGlobal(); }
    KxUOptionGlobalLock(const KxUOptionGlobalLock&) = delete;
    KxUOptionGlobalLock& operator=(const KxUOptionGlobalLock&) = delete;
};
