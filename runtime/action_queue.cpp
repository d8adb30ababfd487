// The action queue. Every field up to the active count is guarded by the queue lock, the completed
// list by its own lock, which is never taken inside the queue lock. Actions run, complete and are
// deleted with no queue lock held, so an action may post to its own queue.
#include "runtime/action_queue.h"

#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/thread.h"

namespace {

// Holds the initialisation count that Init and Term work on and IsInitialised returns.
KxUComponent g_action_queue_component;

// Compacting only once the taken head is long and at least half the list keeps removal from the
// front amortised constant.
constexpr int32_t kCompactHead = 64;

// The list is emptied after the deletes so that no dangling pointers stay in it.
void DeleteAll(KxUVoidPtrVector* actions) {
    for (int32_t i = 0; i < actions->GetLength(); ++i) delete static_cast<KxUAction*>((*actions)[i]);
    actions->Resize(0);
}

}  // namespace

KxUAction::~KxUAction() = default;

bool KxUAction::WantsCompletion() {
    return true;
}

void KxUActionQueue::Init() {
    if (!KxUComponent::Init(&g_action_queue_component, "KxUActionQueue")) return;
    KxUError::Init();
    KxUMemory::Init();
    KxUThread::Init();
    KxULock::Init();
}

// Ends the subsystems in the reverse of the order in which Init started them.
void KxUActionQueue::Term() {
    if (!KxUComponent::Term(&g_action_queue_component)) return;
    KxULock::Term();
    KxUThread::Term();
    KxUMemory::Terminate();
    KxUError::Term();
}

int32_t KxUActionQueue::IsInitialised() {
    return g_action_queue_component.initCount;
}

// A negative worker count becomes 0, which makes Start do nothing. A maximum of -1 means unlimited
// because the pending count is compared with it for equality and cannot be negative.
KxUActionQueue::KxUActionQueue(int32_t maximumQueued, int32_t workerCount, bool rejectWhenFull, bool startNow)
    : m_maximumQueued(maximumQueued),
      m_workerCount(workerCount > 0 ? workerCount : 0),
      m_rejectWhenFull(rejectWhenFull) {
    if (startNow) Start();
}

KxUActionQueue::~KxUActionQueue() {
    Stop(true);
}

void KxUActionQueue::OnWorkerStart() {}

void KxUActionQueue::OnWorkerEnd() {}

// The flags are reset before the first thread exists, so no worker can see old values.
void KxUActionQueue::Start() {
    if (m_workerCount == 0) return;
    m_threads = new KxUThread[size_t(m_workerCount)];
    m_arguments = new WorkerArgument*[size_t(m_workerCount)];
    KxUSRWLockAcquire(&m_lock);
    m_stopped = false;
    m_paused = false;
    m_stopping = false;
    KxUSRWLockRelease(&m_lock);
    for (int32_t i = 0; i < m_workerCount; ++i) {
        // Stays owned by the queue and is deleted in Stop after the join, since the worker reads
        // it for as long as it runs.
        m_arguments[i] = new WorkerArgument{i, this};
        if (!m_threads[i].Create(WorkerMain, m_arguments[i], 0)) continue;
        KxUSRWLockAcquire(&m_lock);
        // Counts the threads that really started; Stop and WaitWhileBusy rely on it to avoid
        // waiting for work nobody will do.
        ++m_runningWorkers;
        KxUSRWLockRelease(&m_lock);
    }
}

// On false the action has not been taken over and still belongs to the caller.
bool KxUActionQueue::PostAction(KxUAction* action) {
    if (!action) return false;
    KxUSRWLockAcquire(&m_lock);
    const bool full = PendingCount() == m_maximumQueued;
    if ((full && m_rejectWhenFull) || m_stopped || m_stopping) {
        KxUSRWLockRelease(&m_lock);
        return false;
    }
    // Tested again after each wake, because all blocked posters wake together and another may have
    // filled the place first.
    while (PendingCount() == m_maximumQueued) {
        KxUConditionSleep(&m_roomAvailable, &m_lock);
        if (m_stopped || m_stopping) {
            KxUSRWLockRelease(&m_lock);
            return false;
        }
    }
    m_pending.PushBack(action);
    // Workers sleep here only while nothing is pending, so the step from 0 to 1 is the one that
    // has to wake them.
    if (PendingCount() == 1) KxUConditionWakeAll(&m_workAvailable);
    KxUSRWLockRelease(&m_lock);
    return true;
}

// Call with the queue lock held. Afterwards the oldest action not yet taken is at index 0 and the
// list holds no taken ones.
void KxUActionQueue::CompactPending() {
    if (m_pendingHead == m_pending.GetLength()) {
        m_pending.Resize(0);
    } else {
        m_pending.EraseRange(0, m_pendingHead);
    }
    m_pendingHead = 0;
}

uint32_t KxUActionQueue::WorkerMain(void* argument) {
    const WorkerArgument* worker = static_cast<const WorkerArgument*>(argument);
    KxUActionQueue* queue = worker->queue;
    queue->OnWorkerStart();
    for (;;) {
        KxUSRWLockAcquire(&queue->m_lock);
        while (queue->PendingCount() == 0 && !queue->m_stopped && !queue->m_paused) {
            KxUConditionSleep(&queue->m_workAvailable, &queue->m_lock);
        }
        // Pausing leaves pending actions in place. After the wake the loop starts again from the
        // top, so a stray wake just leads back to sleep.
        if (queue->m_paused) {
            KxUConditionSleep(&queue->m_resumed, &queue->m_lock);
            KxUSRWLockRelease(&queue->m_lock);
            continue;
        }
        // Leaves even if actions are still pending; Stop deletes those after the join.
        if (queue->m_stopped) {
            KxUSRWLockRelease(&queue->m_lock);
            break;
        }
        KxUAction* action = static_cast<KxUAction*>(queue->m_pending[queue->m_pendingHead++]);
        const int32_t left = queue->PendingCount();
        // With 164 entries, a head of 64 leaves 100 and nothing moves yet; at 82 taken and 82 left
        // the head is dropped. An erase thus moves no more entries than were taken since the last
        // one.
        if (left == 0 || (queue->m_pendingHead >= kCompactHead && left <= queue->m_pendingHead)) {
            queue->CompactPending();
        }
        // Posters block only on a full list, so just the step away from full needs a wake: with a
        // maximum of 4, the take that leaves 3.
        if (!queue->m_rejectWhenFull && left == queue->m_maximumQueued - 1) {
            KxUConditionWakeAll(&queue->m_roomAvailable);
        }
        if (left == 0) KxUConditionWake(&queue->m_drained);
        // Raised in the same lock hold as the take, so no other thread can find the action neither
        // pending nor active.
        ++queue->m_activeCount;
        KxUSRWLockRelease(&queue->m_lock);

        action->Run(worker->index);
        if (action->WantsCompletion()) {
            KxUSRWLockAcquire(&queue->m_completedLock);
            // From here another thread may complete and delete the action, so it must not be
            // touched again. It is listed before the active count falls, so a thread woken by that
            // finds it in ProcessCompleted.
            queue->m_completed.PushBack(action);
            KxUSRWLockRelease(&queue->m_completedLock);
        } else {
            delete action;
        }

        KxUSRWLockAcquire(&queue->m_lock);
        --queue->m_activeCount;
        KxUConditionWake(&queue->m_actionDone);
        KxUSRWLockRelease(&queue->m_lock);
    }
    queue->OnWorkerEnd();
    return 0;
}

// Swapping keeps the lock short and lets Complete run without it. The swap list is used unlocked,
// so calls must not overlap or be nested inside Complete.
bool KxUActionQueue::ProcessCompleted() {
    KxUSRWLockAcquire(&m_completedLock);
    m_completed.Swap(m_swap);
    KxUSRWLockRelease(&m_completedLock);
    const bool found = !m_swap.IsEmpty();
    for (int32_t i = 0; i < m_swap.GetLength(); ++i) {
        KxUAction* action = static_cast<KxUAction*>(m_swap[i]);
        // On false the queue forgets the pointer, and whoever kept the action has to delete it.
        if (action->Complete()) delete action;
    }
    m_swap.Resize(0);
    return found;
}

bool KxUActionQueue::WaitWhileBusy() {
    KxUSRWLockAcquire(&m_lock);
    // Without a worker nothing would ever finish, so there is nothing to wait for.
    const bool busy = m_runningWorkers > 0 && (m_activeCount > 0 || PendingCount() > 0);
    // Sleeps once without testing again, so true means that work was there, not that it is
    // finished; call it in a loop until it returns false.
    if (busy) KxUConditionSleep(&m_actionDone, &m_lock);
    KxUSRWLockRelease(&m_lock);
    return busy;
}

// Waits for running actions to end, so an action must not get here from its own Run: its own
// active count would never fall.
void KxUActionQueue::Pause() {
    KxUSRWLockAcquire(&m_lock);
    if (!m_paused) {
        m_paused = true;
        KxUConditionWakeAll(&m_workAvailable);
        KxUConditionWakeAll(&m_roomAvailable);
        while (m_activeCount > 0) KxUConditionSleep(&m_actionDone, &m_lock);
    }
    KxUSRWLockRelease(&m_lock);
}

void KxUActionQueue::Resume() {
    KxUSRWLockAcquire(&m_lock);
    m_paused = false;
    KxUConditionWakeAll(&m_resumed);
    KxUSRWLockRelease(&m_lock);
}

void KxUActionQueue::TakePending(KxUVoidPtrVector* list, bool keepRunning) {
    if (!list) return;
    if (!keepRunning) Pause();
    KxUSRWLockAcquire(&m_lock);
    // Without this the swap would also hand out actions already taken, which may be running or
    // deleted.
    CompactPending();
    // Whatever the caller's list held becomes pending in exchange, hence the wish for an empty
    // one.
    m_pending.Swap(*list);
    // Posters blocked on a full queue would otherwise sleep on although it is empty now.
    KxUConditionWakeAll(&m_roomAvailable);
    KxUSRWLockRelease(&m_lock);
    if (!keepRunning) Resume();
}

void KxUActionQueue::Stop(bool waitForDrain) {
    KxUSRWLockAcquire(&m_lock);
    if (m_stopped) {
        KxUSRWLockRelease(&m_lock);
        return;
    }
    // Refuses new posts while the workers go on taking what is pending, so the drain can come to
    // an end.
    m_stopping = true;
    // Only a running worker empties the list; without one the wait would never end.
    if (waitForDrain && m_runningWorkers > 0) {
        while (PendingCount() > 0) KxUConditionSleep(&m_drained, &m_lock);
    }
    m_stopped = true;
    KxUConditionWakeAll(&m_workAvailable);
    KxUConditionWakeAll(&m_roomAvailable);
    KxUSRWLockRelease(&m_lock);

    for (int32_t i = 0; m_threads && i < m_workerCount; ++i) {
        // Must finish before the arguments and threads are freed. A worker must not call Stop, as
        // it would be joining itself.
        m_threads[i].Join();
        delete m_arguments[i];
    }

    KxUVoidPtrVector left;
    KxUSRWLockAcquire(&m_lock);
    CompactPending();
    m_pending.Swap(left);
    m_runningWorkers = 0;
    KxUSRWLockRelease(&m_lock);
    // Deleted outside the lock, because the destructors are code of the action classes.
    DeleteAll(&left);

    delete[] m_threads;
    delete[] m_arguments;
    m_threads = nullptr;
    m_arguments = nullptr;
}
