#pragma once
#include "runtime/lock.h"
#include "runtime/vector.h"

class KxUThread;

// A work item: runs on a worker thread, then (when it wants completion) is finished on the thread
// that polls its queue. Created with new; whoever owns it last deletes it.
class KX_API KxUAction {
public:
    virtual ~KxUAction();
    virtual void Run(int32_t workerIndex) = 0;  // 0 .. worker count - 1
    virtual bool Complete() = 0;                // true: the queue deletes the action now
    virtual bool WantsCompletion();             // false: deleted on the worker right after Run
};

// A first-in first-out queue of actions served by a fixed number of worker threads. Posting to a
// full queue waits for room, or fails at once with reject-when-full; posting after Stop has begun
// fails and leaves the action with the caller. Completed actions wait in a list of their own until
// the owner calls ProcessCompleted. A queue with no running worker runs nothing: Stop deletes what
// is pending, and WaitWhileBusy never waits.
class KX_API KxUActionQueue {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // maximumQueued -1: unlimited. Started once: here with startNow, or by one later Start (which
    // a class that overrides OnWorkerStart calls from its own constructor).
    KxUActionQueue(int32_t maximumQueued, int32_t workerCount, bool rejectWhenFull, bool startNow);
    KxUActionQueue(const KxUActionQueue&) = delete;
    KxUActionQueue& operator=(const KxUActionQueue&) = delete;
    // Stops with wait for drain. Actions still in the completed list are not deleted. A class that
    // overrides OnWorkerEnd stops the queue in its own destructor.
    virtual ~KxUActionQueue();
    virtual void OnWorkerStart();  // on each worker before its first action
    virtual void OnWorkerEnd();    // on each worker as it leaves

    void Start();
    bool PostAction(KxUAction* action);
    bool ProcessCompleted();  // on the posting thread; true when a completed action was found
    bool WaitWhileBusy();     // true after one wait for an action to finish; false when idle
    // Hands every action not yet started to the caller, oldest first (list should be empty).
    // Without keepRunning, returns only once no action runs any more; workers resume afterwards.
    void TakePending(KxUVoidPtrVector* list, bool keepRunning);
    void Stop(bool waitForDrain);  // a second call does nothing

private:
    struct WorkerArgument {
        int32_t index;
        KxUActionQueue* queue;
    };
    static uint32_t WorkerMain(void* argument);
    void Pause();
    void Resume();
    int32_t PendingCount() const { return m_pending.GetLength() - m_pendingHead; }
    void CompactPending();  // drops the taken head of the pending list

    int32_t m_maximumQueued;
    int32_t m_workerCount;
    bool m_rejectWhenFull;
    KxULock m_lock;
    KxUVoidPtrVector m_pending;
    bool m_stopped = false;
    bool m_paused = false;
    bool m_stopping = false;
    int32_t m_activeCount = 0;
    KxULock m_completedLock;
    KxUVoidPtrVector m_completed;
    KxUVoidPtrVector m_swap;
    KxUThread* m_threads = nullptr;
    WorkerArgument** m_arguments = nullptr;
    KxUCondition m_workAvailable;
    KxUCondition m_roomAvailable;
    KxUCondition m_drained;
    KxUCondition m_actionDone;
    KxUCondition m_resumed;
    // Workers take from the front by moving this index; the taken slots go in one step later.
    int32_t m_pendingHead = 0;
    int32_t m_runningWorkers = 0;
};
