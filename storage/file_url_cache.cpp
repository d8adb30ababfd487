// The block side of the file URL manager. Every byte of a handle passes through 64 KiB blocks:
// requests queue blocks, the pump serves them with file reads or downloads and writes dirty
// blocks back, readers consume the active list from its head, and page-out takes free buffers
// and flushes dirty blocks. Only the thread that owns the documents runs this file's code; the
// actions it posts report back through their Complete on that thread.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/sys_file.h"
#include "runtime/sys_lock.h"
#include "runtime/sys_time.h"
#include "storage/file_actions.h"
#include "storage/file_protocol.h"
#include "storage/file_url.h"
#include "storage/file_url_cache.h"

namespace {

constexpr uint64_t kCacheBlockSize = 65536;
constexpr int32_t kMinimumBlockLimit = 4;
constexpr int32_t kFileActionsBeforeWait = 10;
constexpr int32_t kWriteBacksInFlight = 2;
// A waiting write (mode 0) that leaves more dirty blocks than this flushes them at once when
// memory is low.
constexpr int32_t kDirtyBeforeFlush = 64;
constexpr int32_t kInternetActionsBeforeWait = 10;
// CollectRun counts request nodes against this, so a block requested twice uses up two of the
// sixteen.
constexpr uint32_t kLargestRun = 16;
constexpr int64_t kProbeInterval = 5;  // seconds
// Block indices are int32 in the bit sets and tables: the last block a handle may have.
constexpr uint64_t kLastBlock = uint64_t(INT32_MAX) - 2;

// A few block reads from the page cache.
constexpr std::chrono::microseconds kPollBeforeSleep(100);
constexpr int32_t kPausesPerPoll = 64;

// One limit for the whole process, compared with the count of active nodes and not of distinct
// blocks. Check raises it when a range needs more blocks, ShrinkLimit lowers it after reads and
// writes, and CancelAll puts it back to the minimum. Where requests are served it only holds them
// back while memory is low.
int32_t g_blockLimit = kMinimumBlockLimit;

// On other processors this is empty, and the polling loop simply spins.
void PauseCpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool MemoryLow() {
    return KxUPageOut::IsMemoryLow(0);
}

uint64_t Ticks() {
    return uint64_t(KxUSysTime::GetTickCount());
}

// The mark only moves down here, so a block found missing is never left behind it.
void LowerNextToFetch(KxUFileURL* handle, uint32_t index) {
    if (handle->download && index < handle->download->nextToFetch) handle->download->nextToFetch = index;
}

// An index beyond the end of the set counts as unmarked, so callers may ask before the set has
// grown to cover it.
bool Marked(const KxUBitArray& bits, uint32_t index) {
    return index < uint32_t(bits.GetCount()) && bits.Test(int32_t(index));
}

// The network state: probed at most every few seconds, under its own lock.
KxUComponent g_networkComponent;
KxUSysSlimLock g_networkLock;
// 0 means connected, 1 not connected.
int32_t g_networkState = 0;
int64_t g_lastProbe = 0;

bool SystemProbe() {
    return true;
}

KxUNetworkConnection::ProbeRoutine g_probe = SystemProbe;

}  // namespace

void KxUNetworkConnection::Init() {
    if (!KxUComponent::Init(&g_networkComponent, "KxUNetworkConnection")) return;
    KxUSysSlimLockScope scope(g_networkLock);
    g_networkState = 0;
    // A last probe at 0 lies far enough back that the next IsConnected probes instead of giving
    // the stored answer.
    g_lastProbe = 0;
}

void KxUNetworkConnection::Term() {
    KxUComponent::Term(&g_networkComponent);
}

int32_t KxUNetworkConnection::IsInitialised() {
    return g_networkComponent.initCount;
}

bool KxUNetworkConnection::IsConnected() {
    KxUSysSlimLockScope scope(g_networkLock);
    const int64_t now = KxUSysTime::Now();
    // With a probe at second 100, calls up to second 105 get the stored answer and a call at 106
    // probes again. The second test covers a clock that was set back, which would otherwise keep
    // the old answer until the clock caught up.
    if (now - g_lastProbe > kProbeInterval || now < g_lastProbe) {
        // The probe runs with the lock held, so other threads asking at that moment wait for it
        // and then share its answer.
        g_networkState = g_probe() ? 0 : 1;
        g_lastProbe = now;
    }
    return g_networkState == 0;
}

void KxUNetworkConnection::SetProbeRoutine(ProbeRoutine probe) {
    KxUSysSlimLockScope scope(g_networkLock);
    // Null puts the built-in routine back. The last probe time is cleared as well, so that an
    // answer of the previous routine is not handed out for the rest of its interval.
    g_probe = probe ? probe : SystemProbe;
    g_lastProbe = 0;
}

int32_t KxUFileURLImpl::GetBlockLimit() {
    return g_blockLimit;
}

void KxUFileURLImpl::SetBlockLimit(int32_t limit) {
    g_blockLimit = std::max(limit, kMinimumBlockLimit);
}

// Lists.

void KxUFileURLImpl::AppendNode(KxUFileURLNodeList* list, KxUFileURLBlockNode* node, bool active) {
    // A node that comes from the request list still points at its old successor there, which would
    // join the two lists.
    node->next = nullptr;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    ++list->count;
    // The count on the block lets Check see whether a block is in the active list without walking
    // the list.
    if (active) ++node->block->activeNodes;
}

void KxUFileURLImpl::AddNode(KxUFileURLNodeList* list, KxUFileURLBlock* block, bool active) {
    void* memory = m_nodePool.Alloc();
    if (!memory) throw std::bad_alloc();
    // A node stands for one reference. A block requested twice has two nodes and two references,
    // and it is released only when both nodes are gone.
    KxUFileURLBlockNode* node = new (memory) KxUFileURLBlockNode{nullptr, block};
    ++block->references;
    AppendNode(list, node, active);
}

// The list must not be empty. The node keeps its reference to the block: the caller either appends
// the node to another list or frees it and then calls DropReference.
KxUFileURLBlockNode* KxUFileURLImpl::PopHead(KxUFileURLNodeList* list, bool active) {
    KxUFileURLBlockNode* node = list->head;
    list->head = node->next;
    if (!list->head) list->tail = nullptr;
    --list->count;
    if (active) --node->block->activeNodes;
    return node;
}

void KxUFileURLImpl::MoveRequestHeadToActive() {
    // The node itself moves, so nothing is allocated and the reference count stays as it is; only
    // the active count of the block goes up.
    AppendNode(&m_active, PopHead(&m_requests, false), true);
}

// One pass, keeping the order of the nodes that stay. With a handle given, only its nodes go and
// their blocks are not released: the handle frees them itself.
void KxUFileURLImpl::DropNodes(KxUFileURLNodeList* list, bool active, const KxUFileURL* only) {
    // link is the address of the pointer that leads to the current node, so taking out the head
    // needs no case of its own. last trails behind as the last node that stays and becomes the new
    // tail.
    KxUFileURLBlockNode** link = &list->head;
    KxUFileURLBlockNode* last = nullptr;
    while (KxUFileURLBlockNode* node = *link) {
        KxUFileURLBlock* block = node->block;
        if (only && block->handle != only) {
            last = node;
            link = &node->next;
            continue;
        }
        *link = node->next;
        // Both counts go down before the reference does: ReleaseBlock compares the active count
        // with the limit, and the block may no longer exist afterwards.
        --list->count;
        if (active) --block->activeNodes;
        m_nodePool.Free(node);
        if (only)
            --block->references;
        else
            DropReference(block);
    }
    list->tail = last;
}

void KxUFileURLImpl::Unlink(KxUFileURLBlock* block) {
    // A block in neither list is left alone, so callers need not know whether the block was held
    // or waiting in a list.
    if (block->list == KxUFileURLBlock::eInNoList) return;
    KxUFileURLBlockList* list = block->list == KxUFileURLBlock::eInDirtyList ? &m_dirty : &m_free;
    if (block->previous)
        block->previous->next = block->next;
    else
        list->head = block->next;
    if (block->next)
        block->next->previous = block->previous;
    else
        list->tail = block->previous;
    block->next = block->previous = nullptr;
    block->list = KxUFileURLBlock::eInNoList;
    --list->count;
}

void KxUFileURLImpl::LinkAtEnd(KxUFileURLBlock* block, uint8_t which) {
    // The block must be in no list. Blocks join at the tail, so the head of the free list is the
    // block released longest ago and the first to be given up.
    KxUFileURLBlockList* list = which == KxUFileURLBlock::eInDirtyList ? &m_dirty : &m_free;
    block->previous = list->tail;
    block->next = nullptr;
    if (list->tail)
        list->tail->next = block;
    else
        list->head = block;
    list->tail = block;
    block->list = which;
    ++list->count;
}

// Blocks and buffers.

KxUFileURLBlock* KxUFileURLImpl::GetBlock(KxUFileURL* handle, uint32_t index) {
    void* found = nullptr;
    if (handle->blocks.FindInt(index, &found)) {
        KxUFileURLBlock* block = static_cast<KxUFileURLBlock*>(found);
        // Without references the block sits in the free or dirty list, where it could be evicted
        // or written back while the caller works with it. The caller has to add a reference soon,
        // because a block with none and in no list would not be found by eviction or write-back.
        if (block->references == 0) Unlink(block);
        return block;
    }
    void* memory = m_blockPool.Alloc();
    if (!memory) throw std::bad_alloc();
    KxUFileURLBlock* block = new (memory) KxUFileURLBlock();
    block->index = index;
    block->handle = handle;
    // The dictionary entry is what makes later requests for the same index share this block and
    // its bytes.
    handle->blocks.AddInt(index, block);
    return block;
}

KxUFileURLBlock* KxUFileURL::GetBlock(uint32_t index) {
    return manager->GetBlock(this, index);
}

void KxUFileURLImpl::TakeBuffer(KxUFileURLBlock* block) {
    if (block->data) return;
    // When memory is low the buffer of the oldest free block changes hands instead of a new one
    // being allocated. The number of buffers held stays the same, so the counters are not touched.
    if (m_free.head && MemoryLow()) {
        KxUFileURLBlock* oldest = m_free.head;
        Unlink(oldest);
        block->data = oldest->data;
        // Without this FreeBlock would free the buffer that has just been handed over and count it
        // down.
        oldest->data = nullptr;
        FreeBlock(oldest);
        return;
    }
    block->data =
        static_cast<uint8_t*>(KxUMemory::AllocAligned(kCacheBlockSize, uint32_t(kCacheBlockSize), 0));
    // The allocation may fail and leave data null, so code that copies bytes tests the pointer
    // first.
    if (block->data) m_peakBlocksHeld = std::max(m_peakBlocksHeld, ++m_blocksHeld);
}

void KxUFileURLImpl::FreeBuffer(KxUFileURLBlock* block) {
    if (!block->data) return;
    KxUMemory::FreeAligned(block->data, kCacheBlockSize, uint32_t(kCacheBlockSize));
    block->data = nullptr;
    --m_blocksHeld;
}

// Takes the block out of its list, its buffer and the dictionary before the record goes. The
// handle must still exist, and no node may point at the block afterwards.
void KxUFileURLImpl::FreeBlock(KxUFileURLBlock* block) {
    Unlink(block);
    FreeBuffer(block);
    block->handle->blocks.EraseInt(block->index);
    block->~KxUFileURLBlock();
    m_blockPool.Free(block);
}

void KxUFileURLImpl::FreeOldestFree() {
    // The free list must not be empty.
    FreeBlock(m_free.head);
}

void KxUFileURLImpl::DropReference(KxUFileURLBlock* block) {
    // The block may be destroyed here, so the caller must not use the pointer again unless it
    // holds another reference.
    if (--block->references == 0) ReleaseBlock(block);
}

void KxUFileURLImpl::ReleaseBlock(KxUFileURLBlock* block) {
    // Dirty bytes exist only in memory, so the block is kept whatever the limit says until a
    // write-back has taken it.
    if (block->IsDirty()) {
        LinkAtEnd(block, KxUFileURLBlock::eInDirtyList);
        return;
    }
    // Free blocks and active nodes share one limit. With a limit of 4, 3 active nodes and 2 free
    // blocks make 5, so the oldest free block goes and the released one takes its place. An
    // unbuffered manager keeps free blocks beyond the limit until memory is low.
    auto overLimit = [this] {
        return m_free.count + m_active.count > g_blockLimit && (!m_unbuffered || MemoryLow());
    };
    while (m_free.head && overLimit()) FreeOldestFree();
    // A block without usable bytes is worthless as cache. The limit is tested again because the
    // active nodes alone can exceed it after the last free block has gone.
    if (block->HasNoData() || !block->data || overLimit())
        FreeBlock(block);
    else
        LinkAtEnd(block, KxUFileURLBlock::eInFreeList);
}

void KxUFileURLImpl::ShrinkLimit() {
    // Takes back what Check added, but not below the minimum: a limit of 20 with 6 active nodes
    // becomes 6, with 1 active node it becomes 4.
    if (m_active.count < g_blockLimit) g_blockLimit = std::max(m_active.count, kMinimumBlockLimit);
}

bool KxUFileURLImpl::IsLocallyPresent(const KxUFileURLBlock* block) const {
    // A handle without a download answers false here, though its blocks are read from the file
    // too; callers test for the missing download separately.
    const KxUFileURLDownload* download = block->handle->download;
    return download && block->index < download->blockCount && download->present.Test(int32_t(block->index));
}

// Scheduling.

bool KxUFileURLImpl::CompleteFinished() {
    bool progress = false;
    if (m_internetQueue->actionsInFlight > 0) {
        const int32_t before = m_internetQueue->actionsInFlight;
        m_internetQueue->ProcessCompleted();
        progress = m_internetQueue->actionsInFlight < before;
    }
    if (m_fileQueues->inFlight > 0) {
        const int32_t before = m_fileQueues->inFlight;
        m_fileQueues->first.ProcessCompleted();
        // The in-flight count covers both queues. The second queue is asked only when the first
        // had nothing finished, so one pass does a bounded share of the work.
        if (m_fileQueues->inFlight == before) m_fileQueues->second.ProcessCompleted();
        progress = progress || m_fileQueues->inFlight < before;
    }
    return progress;
}

void KxUFileURLImpl::StartBlockDownload(KxUFileURLBlock* block) {
    m_internetQueue->lastOnDemand = Ticks();
    KxUInternetAction* action = m_internetQueue->CreateBlockAction(block);
    // State and reference are set before posting and taken back when the queue refuses. The caller
    // learns of the refusal by finding the block empty again.
    block->state = KxUFileURLBlock::eDownloading;
    ++block->references;
    if (m_internetQueue->PostAction(action)) return;
    block->state = KxUFileURLBlock::eEmpty;
    m_internetQueue->Discard(action);
    // A plain decrement is enough, since the list node that led here still holds the block and the
    // count cannot reach zero.
    --block->references;
}

void KxUFileURLImpl::StartFileRead(KxUFileURLBlock* block) {
    KxUFileAction* action = m_fileQueues->CreateAction(block);
    block->state = KxUFileURLBlock::eReading;
    // This reference belongs to the action: the block and its buffer outlive the request nodes if
    // those are dropped while the read is running.
    ++block->references;
    m_fileQueues->Post(action);
}

// A download into a cache file while the network is down marks its block unavailable at once.
bool KxUFileURLImpl::IsOffline(const KxUFileURL* handle) const {
    return handle->download->writeToCache && !KxUNetworkConnection::IsConnected();
}

bool KxUFileURLImpl::ServeRequests() {
    while (m_requests.head) {
        // The limit stops the loop only when memory is low as well. The requests left in the list
        // are tried again by a later pump.
        if (m_active.count + 1 > g_blockLimit && MemoryLow()) return false;
        KxUFileURLBlock* block = m_requests.head->block;
        TakeBuffer(block);
        // A block that already has its bytes, or is on its way to them, needs no new action; only
        // its node moves on.
        if (block->state == KxUFileURLBlock::eEmpty) {
            KxUFileURL* handle = block->handle;
            if (!handle->download || IsLocallyPresent(block)) {
                StartFileRead(block);
            } else if (IsOffline(handle)) {
                // The unavailable block still goes to the active list, because that is where Check
                // and Read find the answer. Its buffer is given back first, as there will be no
                // bytes for it.
                LowerNextToFetch(handle, block->index);
                FreeBuffer(block);
                block->state = KxUFileURLBlock::eUnavailable;
                MoveRequestHeadToActive();
                continue;
            } else {
                // A run has already moved its own nodes to the active list, so the loop starts
                // over with a new head.
                if (StartRunDownload(block)) continue;
                StartBlockDownload(block);
                // The queue refused the download. The node stays at the head, so the order of
                // requests is kept and the next pump tries again.
                if (block->state != KxUFileURLBlock::eDownloading) return false;
            }
        }
        MoveRequestHeadToActive();
    }
    return true;
}

bool KxUFileURLImpl::StartWriteBack(KxUFileURLBlock* block) {
    // Does nothing for a block that is still referenced, as such a block is not in the dirty list.
    Unlink(block);
    KxUFileAction* action = m_fileQueues->CreateAction(block);
    block->state = KxUFileURLBlock::eWriting;
    ++block->references;
    ++m_fileQueues->writeBacksInFlight;
    return m_fileQueues->Post(action);
}

void KxUFileURLImpl::StartWriteBacks() {
    while (m_dirty.head) {
        // With memory to spare a write-back waits until no file action is in flight, so that it
        // does not compete with reads. When memory is low it may run beside them, within the two
        // counts.
        if (m_fileQueues->inFlight >= kFileActionsBeforeWait ||
            m_fileQueues->writeBacksInFlight >= kWriteBacksInFlight ||
            (m_fileQueues->inFlight > 0 && !MemoryLow()))
            return;
        if (!StartWriteBack(m_dirty.head)) return;
    }
}

// The order matters: finished actions are collected first to make room, then requests are served,
// then background downloads get their turn. Write-backs come last so that reads started just
// before hold them back.
bool KxUFileURLImpl::Pump() {
    CompleteFinished();
    ServeRequests();
    if (m_backgroundPending && KxUNetworkConnection::IsConnected()) {
        m_internetQueue->StartBackgroundDownload();
        m_backgroundPending = m_internetQueue->HasPendingDownloads();
    }
    StartWriteBacks();
    // Downloads in flight are work too: an idle loop must go on until they have landed.
    return m_fileQueues->inFlight > 0 || m_backgroundPending || m_internetQueue->actionsInFlight > 0;
}

// On entry first and last are the window the protocol offers; on success they are the ends of a
// stretch without gaps, and count is the number of request nodes in it, duplicates included. These
// nodes are the first ones of the request list, which StartRunDownload relies on when it moves
// them.
bool KxUFileURLImpl::CollectRun(uint32_t* first, uint32_t* last, uint32_t* count) {
    if (*last <= *first || !m_requests.head) return false;
    // A window from 10 to 40 has 31 blocks and is cut to 16; one from 10 to 13 gives 4.
    const uint32_t limit = std::min<uint64_t>(uint64_t(*last) - *first + 1, kLargestRun);
    struct Pair {
        uint32_t index;
        uint32_t order;
    };
    Pair pairs[kLargestRun];
    uint32_t n = 0;
    uint32_t distinct = 0;
    const KxUFileURLBlockNode* node = m_requests.head;
    const KxUFileURL* handle = node->block->handle;
    for (uint32_t order = 0; node && n < limit; node = node->next, ++order) {
        KxUFileURLBlock* block = node->block;
        // Collecting ends at the first request that does not fit instead of skipping it, so later
        // requests never overtake it. The head is exempt, since it is the block the run is built
        // around.
        if (order > 0 && (block->handle != handle || block->index < *first || block->index > *last ||
                          block->state != KxUFileURLBlock::eEmpty || IsLocallyPresent(block)))
            break;
        TakeBuffer(block);
        // A repeated block adds a node but no bytes to fetch, so a run needs two distinct blocks
        // to be worth more than a single download.
        bool seen = false;
        for (uint32_t i = 0; i < n; ++i) seen = seen || pairs[i].index == block->index;
        if (!seen) ++distinct;
        pairs[n++] = {block->index, order};
        if (int64_t(distinct) + m_active.count > g_blockLimit && MemoryLow()) break;
    }
    if (distinct < 2) return false;
    // Sorting by index puts neighbours side by side, while order remembers the place in the
    // request list.
    std::sort(pairs, pairs + n, [](const Pair& a, const Pair& b) {
        return a.index != b.index ? a.index < b.index : a.order < b.order;
    });
    // Finds the stretch of neighbours around the head and accepts it when it takes in every pair.
    // Otherwise the pairs from the earliest outsider on are dropped and the search repeats.
    // Requests for 5, 6, 9, 7 first give 5 to 7 with 9 outside at order 2; orders 0 and 1 stay,
    // and the result is 5 to 6 with a count of 2.
    for (;;) {
        uint32_t at = 0;
        while (pairs[at].order != 0) ++at;
        uint32_t lo = at, hi = at;
        while (lo > 0 && pairs[lo].index - pairs[lo - 1].index <= 1) --lo;
        while (hi + 1 < n && pairs[hi + 1].index - pairs[hi].index <= 1) ++hi;
        *first = pairs[lo].index;
        *last = pairs[hi].index;
        *count = hi - lo + 1;
        // The stretch holds only repeats of the head block, as with requests for 5, 5, 8.
        if (*first == *last) return false;
        if (lo == 0 && hi + 1 == n) return true;
        uint32_t lowest = UINT32_MAX;
        for (uint32_t i = 0; i < n; ++i)
            if (i < lo || i > hi) lowest = std::min(lowest, pairs[i].order);
        // The second request is already an outsider, so only the head would be left.
        if (lowest == 1) return false;
        uint32_t kept = 0;
        // Compacting in place keeps the pairs sorted by index, so the next pass needs no new sort.
        for (uint32_t i = 0; i < n; ++i)
            if (pairs[i].order < lowest) pairs[kept++] = pairs[i];
        n = kept;
    }
}

bool KxUFileURLImpl::StartRunDownload(KxUFileURLBlock* head) {
    KxUFileURLDownload* download = head->handle->download;
    uint32_t first = 0, last = 0, count = 0;
    // The protocol decides how far around the head block it makes sense to fetch together; a
    // window of one block or none ends the attempt in CollectRun.
    download->protocol->GetPrefetchWindow(download->context, head->index, &first, &last);
    if (!CollectRun(&first, &last, &count)) return false;
    const uint32_t blockCount = last - first + 1;
    // Indexed by distance from the first block. The run has no gaps, so each slot gets filled; a
    // repeated request writes the same pointer again.
    KxUFileURLBlock** blocks = new KxUFileURLBlock*[blockCount]();
    const KxUFileURLBlockNode* node = m_requests.head;
    for (uint32_t i = 0; i < count; ++i, node = node->next) blocks[node->block->index - first] = node->block;
    m_internetQueue->lastOnDemand = Ticks();
    KxUInternetAction* action = m_internetQueue->CreateRunAction(blocks, blockCount);
    // Goes over the blocks and not the nodes, so a block requested twice gets one reference from
    // the action.
    for (uint32_t i = 0; i < blockCount; ++i) {
        blocks[i]->state = KxUFileURLBlock::eDownloading;
        ++blocks[i]->references;
    }
    if (!m_internetQueue->PostAction(action)) {
        // The request nodes still hold every block, so none reaches zero references here.
        for (uint32_t i = 0; i < blockCount; ++i) {
            blocks[i]->state = KxUFileURLBlock::eEmpty;
            --blocks[i]->references;
        }
        m_internetQueue->Discard(action);
        // Nothing has moved in the request list, so ServeRequests goes on to try the head block
        // alone.
        return false;
    }
    // Here the nodes count: requests for 5, 5, 6 move three nodes for two blocks.
    for (uint32_t i = 0; i < count; ++i) MoveRequestHeadToActive();
    return true;
}

void KxUFileURLImpl::QueueRange(KxUFileURL* handle, uint64_t offset, uint64_t length, bool forWrite) {
    if (length == 0) return;
    if (!forWrite) {
        if (offset >= handle->size) return;
        // Reads are cut at the end of the file, while a range for writing may reach past it and
        // make the file grow.
        length = std::min(length, handle->size - offset);
    }
    // The inner minimum keeps the sum from wrapping. Offset 65000 with length 1000 ends at byte
    // 65999, so blocks 0 and 1 are queued.
    const uint64_t lastByte = offset + std::min(length - 1, UINT64_MAX - offset);
    uint64_t first = offset / kCacheBlockSize;
    const uint64_t last = std::min(lastByte / kCacheBlockSize, kLastBlock);
    // The tail is the block requested last. Small reads in sequence would otherwise queue it again
    // and again: after bytes 0 to 999, a request for 1000 to 1999 finds block 0 at the tail and
    // adds nothing.
    const KxUFileURLBlockNode* tail = m_requests.tail ? m_requests.tail : m_active.tail;
    // A failed block at the tail is requested again all the same: that is what resets it.
    if (tail && tail->block->handle == handle && tail->block->index == first &&
        tail->block->state != KxUFileURLBlock::eReadFailed &&
        tail->block->state != KxUFileURLBlock::eUnavailable)
        ++first;
    for (uint64_t index = first; index <= last; ++index) {
        KxUFileURLBlock* block = GetBlock(handle, uint32_t(index));
        if (block->state == KxUFileURLBlock::eReadFailed || block->state == KxUFileURLBlock::eUnavailable) {
            // Back to empty, so that ServeRequests starts a new action for the block with a fresh
            // count of attempts.
            block->state = KxUFileURLBlock::eEmpty;
            block->attempts = 0;
        }
        // A block never written has nothing in the file to load, so it counts as valid at once and
        // no read is started; ServeRequests gives it its buffer.
        if (forWrite && block->state == KxUFileURLBlock::eEmpty && Marked(handle->unwritten, block->index))
            block->state = KxUFileURLBlock::eValid;
        // Past the end of the file there is nothing to read: the block starts as zeros.
        if (forWrite && block->state == KxUFileURLBlock::eEmpty && index * kCacheBlockSize >= handle->size) {
            TakeBuffer(block);
            // Without a buffer the block stays empty and goes the usual way through ServeRequests.
            if (block->data) {
                std::memset(block->data, 0, kCacheBlockSize);
                block->state = KxUFileURLBlock::eValid;
            }
        }
        AddNode(&m_requests, block, false);
    }
    Pump();
}

KxUFileURLBlock* KxUFileURLImpl::FindBlock(KxUFileURL* handle, uint32_t index) {
    // Consumes the active list: nodes ahead of the wanted block are dropped for good, so ranges
    // should be requested in the order they are read. With 3, 4, 5 active, asking for 5 releases 3
    // and 4. The node found stays at the head and keeps the block alive until a later call asks
    // for another block.
    while (m_active.head) {
        KxUFileURLBlock* block = m_active.head->block;
        if (block->handle == handle && block->index == index) {
            // The dropped nodes may have made room under the limit for waiting requests.
            Pump();
            return block;
        }
        m_nodePool.Free(PopHead(&m_active, true));
        DropReference(block);
    }
    while (m_requests.head) {
        KxUFileURLBlock* block = m_requests.head->block;
        if (block->handle == handle && block->index == index) {
            // The block has no action yet. Waiting until the queue is below its limit gives the
            // following pump a chance to start one.
            if (block->state == KxUFileURLBlock::eEmpty) {
                if (handle->download) {
                    while (m_internetQueue->actionsInFlight >= kInternetActionsBeforeWait)
                        if (!m_internetQueue->ProcessCompleted()) m_internetQueue->WaitWhileBusy();
                } else {
                    while (m_fileQueues->inFlight >= kFileActionsBeforeWait)
                        if (!m_fileQueues->ProcessCompleted()) m_fileQueues->Wait();
                }
            }
            Pump();
            return block;
        }
        m_nodePool.Free(PopHead(&m_requests, false));
        DropReference(block);
    }
    // Both lists are empty by now, so a miss costs every outstanding request, those of other
    // handles included.
    return nullptr;
}

// Each pass collects finished actions and otherwise waits for one to finish; the caller looks
// at its block again after every pass. A block read takes microseconds, less than a sleep and a
// wake-up cost a sequential reader, so the pass polls for a short while before it sleeps.
void KxUFileURLImpl::WaitOnFileQueues() {
    if (m_fileQueues->inFlight == 0 || m_fileQueues->ProcessCompleted()) return;
    const auto until = std::chrono::steady_clock::now() + kPollBeforeSleep;
    do {
        for (int32_t i = 0; i < kPausesPerPoll; ++i) PauseCpu();
        if (m_fileQueues->ProcessCompleted()) return;
    } while (std::chrono::steady_clock::now() < until);
    m_fileQueues->Wait();
}

void KxUFileURLImpl::WaitOnInternetQueue() {
    if (m_internetQueue->actionsInFlight == 0 || m_internetQueue->ProcessCompleted()) return;
    m_internetQueue->WaitWhileBusy();
}

// Returns for failed and unavailable blocks too, so the caller has to look at the state. A reader
// may use a block while it is being written back, but a writer waits, since it would change the
// bytes under the running write.
void KxUFileURLImpl::WaitForBlock(KxUFileURLBlock* block, bool forWrite) {
    for (;;) {
        if (block->state == KxUFileURLBlock::eReading ||
            (forWrite && block->state == KxUFileURLBlock::eWriting))
            WaitOnFileQueues();
        else if (block->state == KxUFileURLBlock::eDownloading)
            WaitOnInternetQueue();
        else
            return;
    }
}

// A block handed out empty (its action was taken back by a cancel) is fetched again for the
// reader that wants it now.
void KxUFileURLImpl::StartFetch(KxUFileURLBlock* block) {
    TakeBuffer(block);
    KxUFileURL* handle = block->handle;
    if (!handle->download || IsLocallyPresent(block)) {
        StartFileRead(block);
    } else if (IsOffline(handle)) {
        LowerNextToFetch(handle, block->index);
        block->state = KxUFileURLBlock::eUnavailable;
    } else {
        StartBlockDownload(block);
    }
}

KxUFileURLBlock* KxUFileURLImpl::FindOrQueue(KxUFileURL* handle, uint64_t position, uint64_t remaining,
                                             bool forWrite) {
    const uint32_t index = uint32_t(position / kCacheBlockSize);
    KxUFileURLBlock* block = FindBlock(handle, index);
    if (!block) {
        // The whole rest of the range is queued, so later blocks load while the first is being
        // copied. FindBlock has emptied both lists at this point, so QueueRange sees no tail and
        // cannot skip the first block.
        QueueRange(handle, position, remaining, forWrite);
        block = FindBlock(handle, index);
    }
    if (!block) return nullptr;
    WaitForBlock(block, forWrite);
    // The block is fetched once more and no further; if that fails too, the caller sees it in the
    // state.
    if (block->state == KxUFileURLBlock::eEmpty) {
        StartFetch(block);
        WaitForBlock(block, forWrite);
    }
    return block;
}

int32_t KxUFileURLImpl::Read(KxUFileURL* handle, int32_t mode, uint64_t offset, void* buffer,
                             uint32_t length) {
    Pump();
    if (length == 0) return eDone;
    // Subtracting from the size avoids an overflow in offset plus length. A read past the end is
    // an error and not a short read: with size 100, offset 90 and length 20 fail because 90 is
    // above 80.
    if (!handle || !buffer || length > handle->size || offset > handle->size - length) return eError;
    if (mode == 1) {
        const int32_t checked = Check(handle, offset, length, false);
        // An error from Check does not end the read, because it can merely mean that nobody
        // requested the range; the loop below queues the blocks itself.
        if (checked == ePending || checked == eUnavailable) return checked;
    }
    handle->AddBytesRead(int64_t(length));
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t position = offset;
    uint32_t remaining = length;
    while (remaining > 0) {
        KxUFileURLBlock* block = FindOrQueue(handle, position, remaining, false);
        if (block && block->state == KxUFileURLBlock::eUnavailable) {
            LowerNextToFetch(handle, block->index);
            ShrinkLimit();
            return eUnavailable;
        }
        if (!block || block->HasNoData() || !block->data) {
            ShrinkLimit();
            return eError;
        }
        // Position 70000 lies 4464 bytes into block 1, so at most 61072 bytes come from that block
        // and the next pass starts at offset 0 of block 2.
        const uint32_t inBlock = uint32_t(position % kCacheBlockSize);
        const uint32_t n = std::min<uint32_t>(remaining, uint32_t(kCacheBlockSize) - inBlock);
        std::memcpy(out, block->data + inBlock, n);
        out += n;
        position += n;
        remaining -= n;
    }
    ShrinkLimit();
    return eDone;
}

// With mode bit 2 the set covers every block the handle may write, and the slot table as many.
void KxUFileURLImpl::CoverBlocks(KxUFileURL* handle, uint32_t lastIndex) {
    const int32_t wanted = int32_t(lastIndex) + 1;
    const int32_t had = handle->unwritten.GetCount();
    if ((handle->mode & KxUFileURL::eTrackUnwritten) && wanted > had) {
        // At least doubling keeps a growing file from resizing on every new block. With 8 entries
        // and block 8 wanted the set grows to 16, and entries 8 to 15 start as unwritten.
        const int32_t grown = std::max(wanted, had * 2);
        handle->unwritten.Resize(grown);
        for (int32_t i = had; i < grown; ++i) handle->unwritten.Set(i);
    }
    if (handle->slotTable && wanted > int32_t(handle->slotTableEntries)) {
        const uint32_t grown = std::max<uint32_t>(uint32_t(wanted), handle->slotTableEntries * 2);
        // New entries start at zero; the old ones are copied before the old table goes.
        uint32_t* table = new uint32_t[grown]();
        std::memcpy(table, handle->slotTable, sizeof(uint32_t) * handle->slotTableEntries);
        delete[] handle->slotTable;
        handle->slotTable = table;
        handle->slotTableEntries = grown;
    }
}

int32_t KxUFileURLImpl::Write(KxUFileURL* handle, int32_t mode, uint64_t offset, const void* data,
                              uint32_t length) {
    Pump();
    if (length == 0) return eDone;
    // Blocks of a handle that cannot store them would stay dirty for ever.
    if (!handle || !data || handle->readOnly || !handle->backingFile) return eError;
    // Keeps the end of the write within the block indices that fit the bit sets and tables, and
    // rules out overflow in the sums below.
    if (offset > kLastBlock * kCacheBlockSize - length) return eError;
    // Only a write exactly at the end goes through the append block, which needs no lookup,
    // request or wait. A write elsewhere takes the normal path even while an append block is open.
    const bool appending = handle->appendBlock && offset == handle->size;
    if (mode == 1 && !appending && Check(handle, offset, length, true) == ePending) return ePending;
    // Must come before the first block is touched, since the mark and the slot table are indexed
    // by block number below.
    CoverBlocks(handle, uint32_t((offset + length - 1) / kCacheBlockSize));
    const uint8_t* in = static_cast<const uint8_t*>(data);
    uint64_t position = offset;
    uint32_t remaining = length;
    while (remaining > 0) {
        KxUFileURLBlock* block = nullptr;
        if (appending) {
            block = handle->appendBlock;
        } else {
            block = FindOrQueue(handle, position, remaining, true);
            if (!block ||
                (block->state != KxUFileURLBlock::eValid && block->state != KxUFileURLBlock::eDirty)) {
                ShrinkLimit();
                return eError;
            }
        }
        if (!block || !block->data) {
            ShrinkLimit();
            return eError;
        }
        const uint32_t inBlock = uint32_t(position % kCacheBlockSize);
        const uint32_t n = std::min<uint32_t>(remaining, uint32_t(kCacheBlockSize) - inBlock);
        std::memcpy(block->data + inBlock, in, n);
        // The block joins the dirty list only when its last reference goes, so several small
        // writes to a held block can end in one write-back.
        block->state = KxUFileURLBlock::eDirty;
        if (Marked(handle->unwritten, block->index)) {
            // Only the first write to a block takes a slot, so slots follow the order of first
            // writes: block 7 and then block 2 get consecutive numbers.
            handle->unwritten.Clear(int32_t(block->index));
            if (handle->slotTable) handle->slotTable[block->index] = handle->nextSlot++;
        }
        in += n;
        position += n;
        remaining -= n;
        if (appending) {
            handle->size += n;
            // The append block is full. Dropping its reference lets it be written back, and a new
            // one starts at the new end of the file.
            if (handle->size % kCacheBlockSize == 0) {
                handle->appendBlock = nullptr;
                DropReference(block);
                handle->StartAppendBlock();
            }
        } else if (position > handle->size) {
            handle->size = position;
        }
    }
    // Limited to mode 0 because FlushDirty waits for the disk, which a mode 1 caller has asked not
    // to do.
    if (mode == 0 && m_dirty.count > kDirtyBeforeFlush && MemoryLow()) FlushDirty(nullptr);
    ShrinkLimit();
    return eDone;
}

void KxUFileURL::StartAppendBlock() {
    KxUFileURLBlock* block = manager->GetBlock(this, uint32_t(size / kCacheBlockSize));
    manager->TakeBuffer(block);
    // Marked valid so that no read is started for it. When Write calls this, the size has just
    // reached a block boundary and the new block has no stored bytes.
    block->state = KxUFileURLBlock::eValid;
    // The reference belongs to appendBlock and not to a list node, so dropping requests or
    // CancelAll does not release the block.
    ++block->references;
    appendBlock = block;
}

void KxUFileURL::EndAppend() {
    if (!appendBlock) return;
    KxUFileURLBlock* block = appendBlock;
    // Cleared first, since the block may be gone after the call below.
    appendBlock = nullptr;
    manager->DropReference(block);
}

// Answers without waiting for data. The range is done only when its blocks are in the active list
// with usable bytes; a block that is merely cached has not been requested and does not count.
int32_t KxUFileURLImpl::Check(KxUFileURL* handle, uint64_t offset, uint64_t length, bool forWrite) {
    Pump();
    if (length == 0) return eDone;
    if (!handle) return eError;
    if (!forWrite && (length > handle->size || offset > handle->size - length)) return eError;
    const uint64_t lastByte = offset + std::min(length - 1, UINT64_MAX - offset);
    const uint64_t last = std::min(lastByte / kCacheBlockSize, kLastBlock);
    for (uint64_t index = offset / kCacheBlockSize; index <= last; ++index) {
        void* found = nullptr;
        KxUFileURLBlock* block =
            handle->blocks.FindInt(uintptr_t(index), &found) ? static_cast<KxUFileURLBlock*>(found) : nullptr;
        if (block && block->activeNodes > 0) {
            if (block->state == KxUFileURLBlock::eUnavailable) {
                LowerNextToFetch(handle, uint32_t(index));
                return eUnavailable;
            }
            if (block->state == KxUFileURLBlock::eReadFailed) return eError;
            if (block->HasNoData() || (forWrite && block->state == KxUFileURLBlock::eWriting))
                return ePending;
            continue;
        }
        // The missing block may be held back by the limit, so the limit is raised to fit the rest
        // of the range beside what is active: from block 2 to 9 with 3 active nodes it becomes at
        // least 11.
        if (m_requests.count > 0) {
            const int64_t wanted = int64_t(last - index + 1) + m_active.count;
            if (g_blockLimit < wanted) g_blockLimit = int32_t(std::min<int64_t>(wanted, INT32_MAX));
            Pump();
            return ePending;
        }
        // With no requests waiting, nothing would ever bring this block in, so pending would be
        // the wrong answer.
        if (!handle->download) return eError;
        const KxUFileURLDownload* download = handle->download;
        // The bytes are in the local file, so the read is queued here and a later check can
        // succeed.
        if (index < download->blockCount && download->present.Test(int32_t(index))) {
            AddNode(&m_requests, GetBlock(handle, uint32_t(index)), false);
            Pump();
            return ePending;
        }
        LowerNextToFetch(handle, uint32_t(index));
        return eUnavailable;
    }
    return eDone;
}

void KxUFileURLImpl::RequestRange(KxUFileURL* handle, uint64_t offset, uint64_t length) {
    Pump();
    if (handle) QueueRange(handle, offset, length, false);
}

void KxUFileURLImpl::RequestRangeForWrite(KxUFileURL* handle, uint64_t offset, uint64_t length) {
    Pump();
    if (!handle || length == 0) return;
    // Beyond the last allowed block nothing is grown, and QueueRange then queues nothing because
    // its first index lies above its last.
    if (offset / kCacheBlockSize <= kLastBlock) {
        const uint64_t lastByte = offset + std::min(length - 1, UINT64_MAX - offset);
        CoverBlocks(handle, uint32_t(std::min(lastByte / kCacheBlockSize, kLastBlock)));
    }
    QueueRange(handle, offset, length, true);
}

int32_t KxUFileURLImpl::CheckRange(KxUFileURL* handle, uint64_t offset, uint64_t length) {
    return Check(handle, offset, length, false);
}

int32_t KxUFileURLImpl::CheckRangeForWrite(KxUFileURL* handle, uint64_t offset, uint64_t length) {
    return Check(handle, offset, length, true);
}

// Written data survives this: dirty blocks that lose their last node move to the dirty list and
// are written back later. Blocks with a running action are kept by the reference of that action.
void KxUFileURLImpl::CancelAll() {
    Pump();
    DropNodes(&m_requests, false, nullptr);
    DropNodes(&m_active, true, nullptr);
    g_blockLimit = kMinimumBlockLimit;
    m_fileQueues->CancelPending(&m_fileQueues->first, true);
    m_fileQueues->CancelPending(&m_fileQueues->second, true);
    m_internetQueue->CancelPending(true);
}

bool KxUFileURLImpl::Idle() {
    return Pump();
}

// Goes on until the write-backs it started have landed too, so that the flushed bytes are in
// the files when it returns.
void KxUFileURLImpl::FlushDirty(KxUPageOutProgress* progress) {
    while (m_dirty.head || m_fileQueues->writeBacksInFlight > 0) {
        const int32_t dirtyBefore = m_dirty.count;
        m_fileQueues->ProcessCompleted();
        // Fills the queue up to the limit for file actions and ignores the smaller one for
        // write-backs, since a flush is meant to get the data out quickly.
        while (m_dirty.head && m_fileQueues->inFlight < kFileActionsBeforeWait)
            if (!StartWriteBack(m_dirty.head)) break;
        bool finished = false;
        if (m_fileQueues->writeBacksInFlight > 0) {
            // Page-out may forbid waiting; a flush without a progress object always may wait.
            const bool mayWait = !progress || progress->wait != 0;
            // Blocks released during the wait are trimmed to the limit without asking page-out.
            const bool unbuffered = m_unbuffered;
            m_unbuffered = false;
            finished = m_fileQueues->WaitForWrites(mayWait);
            m_unbuffered = unbuffered;
        }
        if (progress) {
            // Ends the flush as soon as enough memory has been given back, even with dirty blocks
            // left.
            if (progress->satisfied) return;
            progress->satisfied = progress->Check(finished ? 1 : 0);
            if (progress->satisfied) return;
        }
        // Write-backs that keep failing (a full disk) would otherwise be retried for ever.
        if (m_fileQueues->writeBacksInFlight == 0 && m_dirty.count >= dirtyBefore) return;
    }
}

int32_t KxUFileURLImpl::PageOut(int32_t, int32_t, int32_t, int32_t pass, KxUPageOutProgress* progress) {
    // Pass 1 gives up clean buffers only, pass 8 also writes dirty blocks back, and other passes
    // do nothing. The result is 1 only when the flush was reached.
    if (pass != 1 && pass != 8) return 0;
    while (m_free.head) {
        FreeOldestFree();
        if (progress) {
            progress->satisfied = progress->Check(1);
            if (progress->satisfied) return 0;
        }
    }
    if (pass == 1) return 0;
    FlushDirty(progress);
    return 1;
}

// Close of a handle, up to the point where its backing file may go.
void KxUFileURLImpl::FinishHandleIO(KxUFileURL* handle) {
    if (m_internetQueue->actionsInFlight > 0) m_internetQueue->ProcessCompleted();
    if (m_fileQueues->inFlight > 0) m_fileQueues->ProcessCompleted();
    if (handle->download && handle->download->actionsInFlight > 0) m_internetQueue->CancelPending(false);
    // Comes before the walk over the dirty list, so that the last append block is in that list
    // when nothing else holds it.
    handle->EndAppend();
    const bool temporary = handle->IsTemporary();
    KxUFileURLDownload* download = handle->download;
    // Blocks whose downloaded bytes never reach the file must not count as present in its map.
    auto forget = [download](const KxUFileURLBlock* block) {
        if (download && download->writeToCache && block->index < download->blockCount &&
            download->present.Test(int32_t(block->index))) {
            // Bit, count and fetch mark change together, so that the saved map and IsComplete
            // agree with what the file really holds.
            download->present.Clear(int32_t(block->index));
            --download->presentCount;
            if (block->index < download->nextToFetch) download->nextToFetch = block->index;
        }
    };
    // Each dirty block is looked at once, even when a refused write-back puts it back at the end.
    KxUFileURLBlock* block = m_dirty.head;
    for (int32_t left = m_dirty.count; block && left > 0; --left) {
        // Taken before the block moves to another list, which overwrites its links.
        KxUFileURLBlock* next = block->next;
        if (block->handle == handle) {
            if (temporary) {
                Unlink(block);
                forget(block);
                // The bytes of a temporary file are dropped by calling the block clean; nothing is
                // written.
                block->state = KxUFileURLBlock::eValid;
                LinkAtEnd(block, KxUFileURLBlock::eInFreeList);
            } else {
                StartWriteBack(block);
            }
        }
        block = next;
    }
    bool readsPending = false;
    bool writesPending = false;
    // The dirty list holds only blocks without references. This walk over the dictionary finds the
    // dirty ones still held by nodes, and the writes started above or earlier.
    for (KxUDictIter* it = KxUDictIter::Begin(handle->blocks); it; KxUDictIter::Next(it)) {
        KxUFileURLBlock* block = static_cast<KxUFileURLBlock*>(it->Value());
        if (block->state == KxUFileURLBlock::eReading) readsPending = true;
        if (block->state == KxUFileURLBlock::eDirty) {
            if (temporary) {
                forget(block);
                block->state = KxUFileURLBlock::eValid;
            } else {
                StartWriteBack(block);
                writesPending = true;
            }
        } else if (block->state == KxUFileURLBlock::eWriting) {
            writesPending = true;
        }
    }
    if (writesPending)
        while (m_fileQueues->writeBacksInFlight > 0) m_fileQueues->WaitForWrites(true);
    for (KxUDictIter* it = KxUDictIter::Begin(handle->blocks); it; KxUDictIter::Next(it)) {
        const KxUFileURLBlock* block = static_cast<const KxUFileURLBlock*>(it->Value());
        // Still dirty after the wait means that the write did not succeed, so the block is taken
        // out of the map and will be downloaded again.
        if (block->IsDirty()) forget(block);
    }
    if (readsPending && m_fileQueues->inFlight > 0) {
        m_fileQueues->CancelPending(&m_fileQueues->first, false);
        m_fileQueues->CancelPending(&m_fileQueues->second, false);
    }
}

// Close of a handle once its backing file and download are gone: every block goes.
void KxUFileURLImpl::FreeHandleBlocks(KxUFileURL* handle) {
    // Passing the handle makes DropNodes only lower the counts, so no block is released or put
    // into a list that the loop below would have to undo.
    DropNodes(&m_requests, false, handle);
    DropNodes(&m_active, true, handle);
    while (handle->blocks.Count() > 0) {
        // FreeBlock erases the entry the iterator stands on, so each round begins with a new
        // iterator and frees it by hand before the dictionary changes.
        KxUDictIter* it = KxUDictIter::Begin(handle->blocks);
        KxUFileURLBlock* block = static_cast<KxUFileURLBlock*>(it->Value());
        KxUFreeOwnedPointer(it);
        FreeBlock(block);
    }
}
