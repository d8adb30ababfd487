#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/action_queue.h"
#include "runtime/fixed_allocator.h"

class KxUFileURL;
class KxUFileURLImpl;
class KxUFileActionQueues;
class KxUInternetActionQueue;
struct KxUFileURLBlock;

// Records of the block cache's actions live in pool elements behind a pointer to their pool, so
// that whoever deletes one (Complete, or a queue stopping with it pending) gives it back there.
// Pools take no lock: only the thread that owns the documents creates and deletes records.
class KX_API KxUPooledAction : public KxUAction {
public:
    static void* operator new(size_t size, KxUFixedAllocator* pool);
    static void operator delete(void* record, KxUFixedAllocator* pool);
    static void operator delete(void* record);
    static uint64_t ElementSize(size_t recordSize);  // the pool element that holds one record

    bool WantsCompletion() override { return true; }
};

// One read or write of a 64 KiB block of a handle's backing file, run on a file queue's worker.
// A failed read leaves the block read failed; a failed write leaves it dirty for a later try.
class KX_API KxUFileAction : public KxUPooledAction {
public:
    KxUFileAction(KxUFileURLBlock* of, uint32_t slotOfBlock, uint32_t bytesToWrite,
                  KxUFileActionQueues* owner)
        : block(of), slot(slotOfBlock), queues(owner), writeLength(bytesToWrite) {}

    void Run(int32_t workerIndex) override;
    bool Complete() override;  // always false: the record has gone back to its pool

    KxUFileURLBlock* block;
    uint32_t slot;  // position in the backing file in 64 KiB units
    KxUFileActionQueues* queues;
    uint32_t error = 0;  // the system's error code, 1 when it gave none
    // Bytes a write-back stores: the whole block, unless the file ends inside it, so that a cache
    // file or a spilled copy never grows past the file's end with stale buffer bytes.
    uint32_t writeLength;
};

// One ranged download of a block or of a run of consecutive blocks of a remote handle. A failure
// is retried up to three attempts of its first block; then its blocks become unavailable.
class KX_API KxUInternetAction : public KxUPooledAction {
public:
    KxUInternetAction(KxUFileURLBlock* first, KxUFileURLBlock** run, uint32_t blockCount,
                      KxUInternetActionQueue* owner, void* rangeRequest)
        : firstBlock(first), blocks(run), queue(owner), request(rangeRequest), count(blockCount) {}

    void Run(int32_t workerIndex) override;
    bool Complete() override;  // always false: reposted, or back in its pool
    // Downloads the blocks' bytes (cut at the handle's size) over the worker's connection.
    bool ReadBlocks(int32_t workerIndex, KxUFileURL* handle, void* rangeRequest, KxUFileURLBlock** run,
                    uint32_t blockCount);

    KxUFileURLBlock* Block(uint32_t i) const { return blocks ? blocks[i] : firstBlock; }

    KxUFileURLBlock* firstBlock;
    KxUFileURLBlock** blocks;  // owned, only for a run of two or more
    KxUInternetActionQueue* queue;
    void* request;
    uint32_t count;
    bool failed = false;
};

// The two file queues (one worker each, so each keeps its actions in order), their record pool
// and the counts the scheduler limits itself by.
class KX_API KxUFileActionQueues {
public:
    explicit KxUFileActionQueues(KxUFileURLImpl* owner);
    ~KxUFileActionQueues();  // stops both queues, then releases the pool
    KxUFileActionQueues(const KxUFileActionQueues&) = delete;
    KxUFileActionQueues& operator=(const KxUFileActionQueues&) = delete;

    // A record for the block, counted in flight; the caller marks and references the block.
    KxUFileAction* CreateAction(KxUFileURLBlock* block);
    KxUActionQueue* QueueOf(const KxUFileURL* handle);
    bool Post(KxUFileAction* action);  // false: the queue stops; the record is undone and freed
    // Takes back what the queue has not started: reads become empty, writes dirty again.
    void CancelPending(KxUActionQueue* queue, bool keepRunning);
    // True once a write-back finished; waits only with mayWait.
    bool WaitForWrites(bool mayWait);
    bool ProcessCompleted();  // both queues; true when something completed
    void Wait();              // for one action of either queue to finish, when any runs

    KxUFileURLImpl* manager;
    KxUFixedAllocator pool;
    KxUActionQueue first;
    KxUActionQueue second;
    int32_t inFlight = 0;
    int32_t writeBacksInFlight = 0;
};

// The internet queue: four workers, each with its own connection of every download.
class KX_API KxUInternetActionQueue : public KxUActionQueue {
public:
    explicit KxUInternetActionQueue(KxUFileURLImpl* owner);
    ~KxUInternetActionQueue() override;  // stops the workers before the pool goes

    KxUInternetAction* CreateBlockAction(KxUFileURLBlock* block);
    KxUInternetAction* CreateRunAction(KxUFileURLBlock** blocks, uint32_t count);  // keeps the array
    // Frees the action's request and record and drops its counts; the blocks are the caller's.
    void Discard(KxUInternetAction* action);
    // Takes back what has not started (their blocks become empty), then completes what ran with
    // cancelling set, so that failures among them reset their blocks instead of retrying.
    void CancelPending(bool keepRunning);
    void StartBackgroundDownload();
    bool HasPendingDownloads() const;

    KxUFileURLImpl* manager;
    KxUFixedAllocator pool;
    int32_t actionsInFlight = 0;
    uint64_t lastOnDemand = 0;  // tick count of the last download a reader waited for
    bool cancelling = false;
};
