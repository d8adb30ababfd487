/*
 * An event's firing lasts only as long as the local lock in Fire.
 */
#include "kernel/state_event.h"

#include "kernel/auto_lock.h"

bool KxOpStateEvent::Fire(KxOpState* state) {
    KxOpAutoLock lock(this, state, nullptr);
    return lock.GetRegistration() != nullptr;
}
