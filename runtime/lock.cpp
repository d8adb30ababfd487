// The lock component. It keeps no state: it only orders start-up and shutdown of what locks need.
#include "runtime/lock.h"

#include "runtime/error.h"
#include "runtime/string.h"

namespace {

KxUComponent g_lock_component;

}  // namespace

void KxULock::Init() {
    if (!KxUComponent::Init(&g_lock_component, "KxULock")) return;
    KxUError::Init();
    KxUString::Init();
}

void KxULock::Term() {
    if (!KxUComponent::Term(&g_lock_component)) return;
    KxUString::Term();
    KxUError::Term();
}

int32_t KxULock::IsInitialised() {
    return g_lock_component.initCount;
}

KxUDeletable::~KxUDeletable() = default;
