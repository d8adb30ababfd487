// File and internet actions of the block cache. Run does the transfer on a worker and touches
// only the buffers of the blocks its state reserves and the file or connection it needs;
// Complete applies the result on the thread that owns the documents, which alone changes
// states, counts, lists and pools.
#include "storage/file_actions.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/memory.h"
#include "runtime/sys_file.h"
#include "runtime/sys_time.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"
#include "storage/file_url_cache.h"

namespace {

constexpr uint64_t kActionBlockSize = 65536;
constexpr size_t kPoolHeader = 16;  // the pool pointer, padded to the records' alignment
// Counted on an action's first block, which stands for the whole run.
constexpr int32_t kDownloadAttempts = 3;
constexpr uint64_t kBackgroundDelay = 5000;  // ms without on-demand downloads

uint64_t Ticks() {
    return uint64_t(KxUSysTime::GetTickCount());
}

}  // namespace

// Stores the pool's address at the start of the element and returns the memory 16 bytes further
// on. The size argument is ignored, so the pool must have been built with ElementSize of the
// largest record it serves.
void* KxUPooledAction::operator new(size_t, KxUFixedAllocator* pool) {
    void* element = pool->Alloc();
    if (!element) throw std::bad_alloc();
    std::memcpy(element, &pool, sizeof pool);
    return static_cast<char*>(element) + kPoolHeader;
}

// The matching form for a placement new whose constructor throws; the pool is still known then.
void KxUPooledAction::operator delete(void* record, KxUFixedAllocator* pool) {
    pool->Free(static_cast<char*>(record) - kPoolHeader);
}

// Finds the pool again from the header before the record, so a plain delete, including "delete
// this" in Complete, returns the element to where it came from.
void KxUPooledAction::operator delete(void* record) {
    if (!record) return;
    char* element = static_cast<char*>(record) - kPoolHeader;
    KxUFixedAllocator* pool;
    std::memcpy(&pool, element, sizeof pool);
    pool->Free(element);
}

uint64_t KxUPooledAction::ElementSize(size_t recordSize) {
    return kPoolHeader + recordSize;
}

// The slot, not the block index, gives the place in the backing file: slot 3 starts at byte
// 196608. The block's state chooses between reading and writing, so it must be set before the
// action is posted.
void KxUFileAction::Run(int32_t) {
    if (!block->data) return;
    KxUSysFileHandle file = block->handle->backingFile;
    const uint64_t position = uint64_t(slot) * kActionBlockSize;
    uint32_t moved = 0;
    bool ok = false;
    if (block->state == KxUFileURLBlock::eReading) {
        ok = KxUSysFile::ReadHandleAt(file, position, block->data, uint32_t(kActionBlockSize), &moved);
        // A block that holds the file's end is zeros after it, never the bytes of an earlier use.
        if (ok && moved < kActionBlockSize) std::memset(block->data + moved, 0, kActionBlockSize - moved);
    } else if (block->state == KxUFileURLBlock::eWriting) {
        // writeLength can be shorter than a block, so that the last block does not make the file
        // longer than its size.
        ok = KxUSysFile::WriteHandleAt(file, position, block->data, writeLength, &moved);
    } else {
        error = 1;
        return;
    }
    // A transfer that succeeds but moves no bytes counts as a failure too. The code falls back to
    // 1 because Complete only tests error for nonzero.
    if (!ok || moved == 0) {
        const int32_t code = KxUSysGetLastError();
        error = code != 0 ? uint32_t(code) : 1;
    }
}

// A failed write leaves the block dirty, so its contents are kept and can be written again; a
// failed read gets a state of its own. What is needed later is copied to locals because the action
// deletes itself, and the block's reference is dropped last.
bool KxUFileAction::Complete() {
    KxUFileURLImpl* manager = queues->manager;
    const bool writing = block->state == KxUFileURLBlock::eWriting;
    if (block->state == KxUFileURLBlock::eReading)
        block->state = error ? KxUFileURLBlock::eReadFailed : KxUFileURLBlock::eValid;
    if (writing) {
        block->state = error ? KxUFileURLBlock::eDirty : KxUFileURLBlock::eValid;
        --queues->writeBacksInFlight;
    }
    KxUFileURLBlock* done = block;
    KxUFileActionQueues* owner = queues;
    delete this;
    --owner->inFlight;
    manager->DropReference(done);
    return false;
}

// Fetches one contiguous range for the blocks, cut at the end of the file. With a size of 150000,
// a run of blocks 1 and 2 starts at 65536 and asks for 84464 bytes: 65536 go to block 1 and 18928
// to block 2. run is null for a single block.
bool KxUInternetAction::ReadBlocks(int32_t workerIndex, KxUFileURL* handle, void* rangeRequest,
                                   KxUFileURLBlock** run, uint32_t blockCount) {
    for (uint32_t i = 0; i < blockCount; ++i)
        if (!(run ? run[i] : firstBlock)->data) return false;
    const uint64_t start = uint64_t(firstBlock->index) * kActionBlockSize;
    if (start >= handle->size) return false;
    const uint64_t length = std::min<uint64_t>(uint64_t(blockCount) * kActionBlockSize, handle->size - start);
    KxUFileURLDownload* download = handle->download;
    // The worker index picks the connection, so workers with different indexes never share one; an
    // index outside the slots passes null to the protocol.
    void* connection = workerIndex >= 0 && workerIndex < int32_t(KxUFileURLDownload::eConnectionSlots)
                           ? download->connections[workerIndex]
                           : nullptr;
    if (blockCount == 1)
        return download->protocol->ReadRange(download->context, connection, rangeRequest, start,
                                             uint32_t(length), firstBlock->data);
    // The blocks' buffers are separate allocations, so a run is read into one staging buffer and
    // then handed out. If the read fails, no block's buffer has been touched.
    std::vector<uint8_t> range(length);
    if (!download->protocol->ReadRange(download->context, connection, rangeRequest, start, uint32_t(length),
                                       range.data()))
        return false;
    for (uint32_t j = 0; j < blockCount; ++j) {
        const uint64_t from = uint64_t(j) * kActionBlockSize;
        if (from >= length) break;
        std::memcpy(run[j]->data, range.data() + from, size_t(std::min(kActionBlockSize, length - from)));
    }
    return true;
}

void KxUInternetAction::Run(int32_t workerIndex) {
    failed = !ReadBlocks(workerIndex, firstBlock->handle, request, blocks, count);
}

// A failure below the attempt limit leaves the blocks in eDownloading, and that state is what
// sends the same action back to the queue further down. So failures 1 and 2 repost it and failure
// 3 makes the blocks unavailable. While cancelling, the blocks go back to empty instead, which
// also prevents the repost.
bool KxUInternetAction::Complete() {
    KxUFileURLImpl* manager = queue->manager;
    KxUFileURLDownload* download = firstBlock->handle->download;
    if (failed) {
        ++firstBlock->attempts;
        for (uint32_t i = 0; i < count; ++i) {
            KxUFileURLBlock* block = Block(i);
            if (queue->cancelling) {
                block->state = KxUFileURLBlock::eEmpty;
                block->attempts = 0;
            } else if (firstBlock->attempts >= kDownloadAttempts) {
                block->state = KxUFileURLBlock::eUnavailable;
            }
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            KxUFileURLBlock* block = Block(i);
            // With a cache file the block is dirty, since its bytes still have to be written
            // there. It is marked present at once, and the Test before Set keeps presentCount from
            // counting a block twice.
            block->state = download->writeToCache ? KxUFileURLBlock::eDirty : KxUFileURLBlock::eValid;
            if (download->writeToCache && block->index < download->blockCount &&
                !download->present.Test(int32_t(block->index))) {
                download->present.Set(int32_t(block->index));
                ++download->presentCount;
            }
        }
    }
    if (firstBlock->state == KxUFileURLBlock::eDownloading) {
        failed = false;
        // On a repost the action keeps its request, its counts and its block references, so
        // nothing may be released before this return.
        if (queue->PostAction(this)) return false;
        for (uint32_t i = 0; i < count; ++i) Block(i)->state = KxUFileURLBlock::eUnavailable;
    }
    // Discard frees the action together with its block array, and reaches the download through the
    // first block. The pointers are therefore saved first, and the references dropped only
    // afterwards.
    std::vector<KxUFileURLBlock*> done(count);
    for (uint32_t i = 0; i < count; ++i) done[i] = Block(i);
    queue->Discard(this);
    for (KxUFileURLBlock* block : done) manager->DropReference(block);
    return false;
}

KxUFileActionQueues::KxUFileActionQueues(KxUFileURLImpl* owner)
    : manager(owner),
      pool(KxUPooledAction::ElementSize(sizeof(KxUFileAction)), 16),
      first(-1, 1, true, true),
      second(-1, 1, true, true) {}

// The body runs before the members are destroyed, so both queues stop while the pool that holds
// their actions still exists.
KxUFileActionQueues::~KxUFileActionQueues() {
    second.Stop(true);
    first.Stop(true);
}

// Without a slot table a block lies at its own index and the last one is cut to the file's size:
// at size 100000, block 1 gets 34464 bytes. With a table, blocks move whole. The count raised here
// is lowered by Complete, a refused Post or CancelPending, which also drop a block reference the
// caller must have taken.
KxUFileAction* KxUFileActionQueues::CreateAction(KxUFileURLBlock* block) {
    const KxUFileURL* handle = block->handle;
    const uint32_t slot = handle->slotTable ? handle->slotTable[block->index] : block->index;
    uint32_t length = uint32_t(kActionBlockSize);
    const uint64_t start = uint64_t(block->index) * kActionBlockSize;
    if (!handle->slotTable && handle->size > start && handle->size < start + kActionBlockSize)
        length = uint32_t(handle->size - start);
    KxUFileAction* action = new (&pool) KxUFileAction(block, slot, length, this);
    ++inFlight;
    return action;
}

KxUActionQueue* KxUFileActionQueues::QueueOf(const KxUFileURL* handle) {
    return handle->secondFileQueue ? &second : &first;
}

// The caller sets the block's state, and for a write raises writeBacksInFlight, before posting; a
// refusal undoes both. After false the action is gone and the block's reference dropped, so the
// caller must not use the action again.
bool KxUFileActionQueues::Post(KxUFileAction* action) {
    if (QueueOf(action->block->handle)->PostAction(action)) return true;
    KxUFileURLBlock* block = action->block;
    if (block->state == KxUFileURLBlock::eReading) block->state = KxUFileURLBlock::eEmpty;
    if (block->state == KxUFileURLBlock::eWriting) {
        block->state = KxUFileURLBlock::eDirty;
        --writeBacksInFlight;
    }
    delete action;
    --inFlight;
    manager->DropReference(block);
    return false;
}

// Takes back the actions still waiting and undoes their states: reads become empty with fresh
// attempts, writes become dirty again so that no change is lost. Finished actions are then
// completed in the normal way.
void KxUFileActionQueues::CancelPending(KxUActionQueue* queue, bool keepRunning) {
    KxUVoidPtrVector taken;
    queue->TakePending(&taken, keepRunning);
    for (int32_t i = 0; i < taken.GetLength(); ++i) {
        KxUFileAction* action = static_cast<KxUFileAction*>(taken[i]);
        KxUFileURLBlock* block = action->block;
        if (block->state == KxUFileURLBlock::eReading) {
            block->state = KxUFileURLBlock::eEmpty;
            block->attempts = 0;
        } else if (block->state == KxUFileURLBlock::eWriting) {
            block->state = KxUFileURLBlock::eDirty;
            --writeBacksInFlight;
        }
        delete action;
        --inFlight;
        manager->DropReference(block);
    }
    queue->ProcessCompleted();
}

// Both calls are made before the results are combined; a direct || would skip the first queue
// whenever the second had work.
bool KxUFileActionQueues::ProcessCompleted() {
    const bool fromSecond = second.ProcessCompleted();
    const bool fromFirst = first.ProcessCompleted();
    return fromSecond || fromFirst;
}

void KxUFileActionQueues::Wait() {
    if (!second.WaitWhileBusy()) first.WaitWhileBusy();
}

// Returns true as soon as one write fewer is in flight than on entry, not when all are done: from
// 3 it returns at 2. Finished reads do not count, but a failed write does, and its block is dirty
// again.
bool KxUFileActionQueues::WaitForWrites(bool mayWait) {
    if (writeBacksInFlight == 0) return false;
    const int32_t seen = writeBacksInFlight;
    for (;;) {
        second.ProcessCompleted();
        first.ProcessCompleted();
        if (writeBacksInFlight < seen) return true;
        if (!mayWait) return false;
        // When neither queue runs anything, what finished is in the completed lists already.
        second.WaitWhileBusy();
        first.WaitWhileBusy();
    }
}

KxUInternetActionQueue::KxUInternetActionQueue(KxUFileURLImpl* owner)
    : KxUActionQueue(-1, int32_t(KxUFileURLDownload::eWorkers), true, false),
      manager(owner),
      pool(KxUPooledAction::ElementSize(sizeof(KxUInternetAction)), 16) {
    // Workers call the queue's virtuals, so they start only once this object is whole.
    Start();
}

// Stopped here rather than left to the base, because running workers still call this class's
// virtuals.
KxUInternetActionQueue::~KxUInternetActionQueue() {
    Stop(true);
}

KxUInternetAction* KxUInternetActionQueue::CreateBlockAction(KxUFileURLBlock* block) {
    KxUFileURLDownload* download = block->handle->download;
    void* request = download->protocol->CreateRequest(
        download->context, uint64_t(block->index) * kActionBlockSize, uint32_t(kActionBlockSize));
    KxUInternetAction* action = new (&pool) KxUInternetAction(block, nullptr, 1, this, request);
    ++actionsInFlight;
    ++download->actionsInFlight;
    return action;
}

// The blocks must be consecutive and of one handle, since the range comes from the first index and
// the count: index 4 with 3 blocks asks for 196608 bytes at 262144. The action takes over the
// array, which must come from new[] because Discard frees it with delete[].
KxUInternetAction* KxUInternetActionQueue::CreateRunAction(KxUFileURLBlock** blocks, uint32_t count) {
    KxUFileURLDownload* download = blocks[0]->handle->download;
    void* request =
        download->protocol->CreateRequest(download->context, uint64_t(blocks[0]->index) * kActionBlockSize,
                                          uint32_t(uint64_t(count) * kActionBlockSize));
    KxUInternetAction* action = new (&pool) KxUInternetAction(blocks[0], blocks, count, this, request);
    ++actionsInFlight;
    ++download->actionsInFlight;
    return action;
}

// Reads the download through the first block, so the block references must still be held here;
// callers drop them afterwards. The request goes back to the protocol that created it.
void KxUInternetActionQueue::Discard(KxUInternetAction* action) {
    KxUFileURLDownload* download = action->firstBlock->handle->download;
    download->protocol->FreeRequest(action->request);
    --download->actionsInFlight;
    delete[] action->blocks;
    delete action;
    --actionsInFlight;
}

void KxUInternetActionQueue::CancelPending(bool keepRunning) {
    if (actionsInFlight == 0) return;
    KxUVoidPtrVector taken;
    TakePending(&taken, keepRunning);
    for (int32_t i = 0; i < taken.GetLength(); ++i) {
        KxUInternetAction* action = static_cast<KxUInternetAction*>(taken[i]);
        std::vector<KxUFileURLBlock*> blocks(action->count);
        for (uint32_t j = 0; j < action->count; ++j) {
            blocks[j] = action->Block(j);
            if (blocks[j]->state == KxUFileURLBlock::eDownloading) {
                blocks[j]->state = KxUFileURLBlock::eEmpty;
                blocks[j]->attempts = 0;
            }
        }
        Discard(action);
        for (KxUFileURLBlock* block : blocks) manager->DropReference(block);
    }
    // With the workers paused, every action that was running has finished by now.
    cancelling = true;
    ProcessCompleted();
    cancelling = false;
}

// Starts at most one block per call, and only when no download is in flight and on-demand loading
// has been quiet for five seconds. Later blocks need later calls.
void KxUInternetActionQueue::StartBackgroundDownload() {
    if (cancelling || actionsInFlight > 0) return;
    const uint64_t now = Ticks();
    // An unset time, or one ahead of the clock, restarts the wait from now; otherwise the unsigned
    // difference below could be huge and end the wait at once.
    if (lastOnDemand == 0 || lastOnDemand > now) lastOnDemand = now;
    if (now - lastOnDemand < kBackgroundDelay) return;
    for (KxUDictIter* it = KxUDictIter::Begin(manager->GetHandles()); it; KxUDictIter::Next(it)) {
        KxUFileURL* handle = static_cast<KxUFileURL*>(it->Value());
        KxUFileURLDownload* download = handle->download;
        if (!download || download->IsComplete() || download->blockCount == 0) continue;
        if (download->nextToFetch + 1 >= download->blockCount) download->nextToFetch = 0;
        // From next to fetch to the end, then from the start: a block lowered below it by a
        // cancelled download is fetched too.
        for (uint32_t step = 0; step < download->blockCount; ++step) {
            // With 5 blocks and nextToFetch at 3, the order is 3, 4, 0, 1, 2.
            const uint32_t index = (download->nextToFetch + step) % download->blockCount;
            if (download->present.Test(int32_t(index))) continue;
            void* found = nullptr;
            // A block in memory that is not empty is already loading, holds data or has been given
            // up, so it is passed over.
            if (handle->blocks.FindInt(index, &found) &&
                static_cast<KxUFileURLBlock*>(found)->state != KxUFileURLBlock::eEmpty)
                continue;
            KxUFileURLBlock* block = manager->GetBlock(handle, index);
            download->nextToFetch = index + 1;
            manager->TakeBuffer(block);
            block->state = KxUFileURLBlock::eDownloading;
            // This reference belongs to the action, and must be taken before posting because
            // completion, cancelling or the refusal below drops it.
            ++block->references;
            KxUInternetAction* action = CreateBlockAction(block);
            if (!PostAction(action)) {
                block->state = KxUFileURLBlock::eEmpty;
                Discard(action);
                manager->DropReference(block);
            }
            // The loop is left before the iteration ends, so the iterator has to be released here.
            KxUFreeOwnedPointer(it);
            return;
        }
    }
}

// An unfinished download counts as pending even while no action is running for it, since
// background loading may still go on with it.
bool KxUInternetActionQueue::HasPendingDownloads() const {
    if (actionsInFlight > 0) return true;
    for (KxUDictIter* it = KxUDictIter::Begin(manager->GetHandles()); it; KxUDictIter::Next(it)) {
        const KxUFileURL* handle = static_cast<const KxUFileURL*>(it->Value());
        if (handle->download && !handle->download->IsComplete()) {
            KxUFreeOwnedPointer(it);
            return true;
        }
    }
    return false;
}
