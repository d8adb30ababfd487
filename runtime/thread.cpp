// The thread component and the portable half of threads: the priority kinds and the running flag.
#include "runtime/thread.h"

#include "runtime/error.h"
#include "runtime/lock.h"

namespace {

KxUComponent g_thread_component;

}  // namespace

void KxUThread::Init() {
    if (!KxUComponent::Init(&g_thread_component, "KxUThread")) return;
    KxUError::Init();
    KxULock::Init();
}

void KxUThread::Term() {
    if (!KxUComponent::Term(&g_thread_component)) return;
    KxULock::Term();
    KxUError::Term();
}

int32_t KxUThread::IsInitialised() {
    return g_thread_component.initCount;
}

bool KxUThreadNiceStep(int32_t kind, int32_t* step) {
    // Nice values run the other way round from thread priorities: lower is more urgent.
    switch (kind) {
        case 0:
            *step = 0;
            return true;
        case 1:
            *step = -5;
            return true;
        case 2:
            *step = -10;
            return true;
        case 3:
            *step = -20;
            return true;
        case -1:
            *step = 5;
            return true;
        case -2:
            *step = 10;
            return true;
        case -3:
            *step = 19;
            return true;
        default:
            return false;
    }
}

bool KxUThread::Create(KxUThreadRoutine routine, void* argument, int32_t kind) {
    if (!Start(&m_handle, routine, argument, kind)) return false;
    m_running = true;
    return true;
}
