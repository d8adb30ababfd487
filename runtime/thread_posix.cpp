// Threads over pthreads. The new thread sets its own nice value (Linux keeps one per thread)
// before it runs its routine and reports the outcome, so Start answers only once the thread
// either runs at its priority or has ended unrun.
#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "runtime/lock.h"
#include "runtime/thread.h"

static_assert(sizeof(pthread_t) <= sizeof(uintptr_t));

namespace {

// Lives on the creator's stack until the new thread has reported.
struct Launch {
    KxUThreadRoutine routine;
    void* argument;
    bool changeNice;
    int32_t nice;
    bool raise;
    KxULock lock;
    KxUCondition reported;
    bool done = false;
    bool started = false;
};

bool ApplyNice(const Launch& launch) {
    if (!launch.changeNice) return true;
    if (setpriority(PRIO_PROCESS, id_t(gettid()), launch.nice) == 0) return true;
    return launch.raise && (errno == EPERM || errno == EACCES);
}

void* Trampoline(void* raw) {
    Launch* launch = static_cast<Launch*>(raw);
    const KxUThreadRoutine routine = launch->routine;
    void* const argument = launch->argument;
    const bool started = ApplyNice(*launch);
    KxUSRWLockAcquire(&launch->lock);
    launch->started = started;
    launch->done = true;
    KxUConditionWake(&launch->reported);
    KxUSRWLockRelease(&launch->lock);
    // The launch record may be gone from here on.
    if (started) routine(argument);
    return nullptr;
}

bool ReadOwnNice(int32_t* nice) {
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, id_t(gettid()));
    if (value == -1 && errno != 0) return false;
    *nice = value;
    return true;
}

}  // namespace

KxUThread::~KxUThread() {
    if (m_running) pthread_detach(pthread_t(m_handle));
}

bool KxUThread::Start(uintptr_t* handleOut, KxUThreadRoutine routine, void* argument, int32_t kind) {
    int32_t step = 0;
    if (!handleOut || !routine || !KxUThreadNiceStep(kind, &step)) return false;
    Launch launch;
    launch.routine = routine;
    launch.argument = argument;
    launch.changeNice = step != 0;
    launch.raise = step < 0;
    if (launch.changeNice) {
        int32_t own = 0;
        if (!ReadOwnNice(&own)) return false;
        launch.nice = std::clamp(own + step, -20, 19);
    }
    pthread_t thread;
    if (pthread_create(&thread, nullptr, Trampoline, &launch) != 0) return false;
    KxUSRWLockAcquire(&launch.lock);
    while (!launch.done) KxUConditionSleep(&launch.reported, &launch.lock);
    const bool started = launch.started;
    KxUSRWLockRelease(&launch.lock);
    if (!started) {
        pthread_join(thread, nullptr);
        return false;
    }
    *handleOut = uintptr_t(thread);
    return true;
}

bool KxUThread::Join() {
    if (m_running) pthread_join(pthread_t(m_handle), nullptr);
    m_handle = 0;
    m_running = false;
    return true;
}
