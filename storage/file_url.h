#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/bit_array.h"
#include "runtime/dict.h"
#include "runtime/fixed_allocator.h"
#include "runtime/page_out.h"
#include "runtime/string.h"
#include "storage/file_url_cache.h"

class KxUFileActionQueues;
class KxUFileProtocol;
class KxUFileURLImpl;
class KxUInternetActionQueue;
class KxULockFile;
class KxUProgress;
struct KxUSysFileHandleRecord;

// Which 64 KiB blocks of a remote file are in its local file, the protocol context and
// connections that fetch the others, and where the block map is kept between openings.
class KX_API KxUFileURLDownload {
public:
    enum : uint32_t { eBlockSize = 65536, eConnectionSlots = 10, eWorkers = 4 };

    // Without write to cache every block counts as present (nothing to fetch in the background)
    // while no present bit is set, so each block is read from the protocol.
    KxUFileURLDownload(uint64_t size, bool writeToCache);
    ~KxUFileURLDownload();  // closes connections and context; saves the block map when it has a path
    KxUFileURLDownload(const KxUFileURLDownload&) = delete;
    KxUFileURLDownload& operator=(const KxUFileURLDownload&) = delete;

    // The context (write flag 0) and one connection per internet worker.
    void Connect(KxUFileProtocol* protocol, const char16_t* url);
    bool SaveBlockMap(const char16_t* path) const;
    // Takes a map only when it describes exactly this download; otherwise nothing changes.
    bool LoadBlockMap(const char16_t* path);
    void MarkAllPresent();
    bool IsComplete() const { return presentCount >= blockCount; }

    uint64_t size;
    uint32_t nextToFetch = 0;
    uint32_t blockCount;
    uint32_t presentCount;
    int32_t actionsInFlight = 0;
    KxUBitArray present;
    KxUFileProtocol* protocol = nullptr;
    void* context = nullptr;
    void* connections[eConnectionSlots] = {};
    KxUString blockMapPath;
    bool writeToCache;
};

// A block map in which every block of a file of the size is present.
KX_API bool KxUFileURLWriteCompleteBlockMap(const char16_t* path, uint64_t size);

// What the local cache of remote files hands over for one remote URL.
struct KX_API KxUFileURLLookupResult {
    KxUFileURLLookupResult() = default;
    ~KxUFileURLLookupResult();  // deletes a lock record not handed on
    KxUFileURLLookupResult(const KxUFileURLLookupResult&) = delete;
    KxUFileURLLookupResult& operator=(const KxUFileURLLookupResult&) = delete;

    KxUString localPath;  // the data file or a temporary file
    bool temporary = false;
    bool stream = false;  // partly present: the handle needs a download state
    KxULockFile* lockRecord = nullptr;
    KxUString blockMapPath;
    bool blockMapExisted = false;
};

// The one shared handle of an open URL, counted, owned by the manager.
class KX_API KxUFileURL {
public:
    // Mode bits of Acquire.
    enum : int32_t { eReadOnly = 1, eTemporary = 2, eTrackUnwritten = 4, eAppend = 8, eSlotTable = 16 };
    // Share bits: sharing of the backing file.
    enum : int32_t { eShareRead = 1, eShareWrite = 2 };

    // Component "KxUFileURL": the manager exists between the first Init and the last Term.
    static void Init();
    static void Terminate();
    static int32_t IsInitialised();

    KxUFileURL() = default;
    ~KxUFileURL();
    KxUFileURL(const KxUFileURL&) = delete;
    KxUFileURL& operator=(const KxUFileURL&) = delete;

    bool HasDownload() const { return download != nullptr; }
    void AddBytesRead(int64_t amount);  // never below 0
    // Finishes pending writes (a temporary file's dirty blocks are dropped), cancels reads,
    // closes the backing file (deleted when temporary), destroys the download (saving its map)
    // and frees the blocks, the block tables and the lock record.
    void Close();
    void EndAppend();  // the current append block goes; it is written back like any dirty block
    void StartAppendBlock();
    KxUFileURLBlock* GetBlock(uint32_t index);  // created empty when absent
    bool IsTemporary() const { return (mode & eTemporary) != 0; }

    KxUFileURLImpl* manager = nullptr;
    int32_t refCount = 0;
    KxUString url;
    KxUString backingPath;
    int32_t mode = 0;
    bool readOnly = false;
    bool secondFileQueue = false;
    uint64_t size = 0;
    uint64_t bytesRead = 0;
    KxUFileURLDownload* download = nullptr;
    KxUSysFileHandleRecord* backingFile = nullptr;
    KxUBitArray unwritten;
    uint32_t* slotTable = nullptr;
    uint32_t slotTableEntries = 0;
    uint32_t nextSlot = 0;
    KxUFileURLBlock* appendBlock = nullptr;
    KxUDict blocks;
    KxULockFile* lockRecord = nullptr;
};

// The manager of all file URL handles: one handle per URL text. All byte access goes through
// 64 KiB blocks it holds, read and written back by file actions and downloaded by internet
// actions. Everything here runs on the thread that owns the documents.
class KX_API KxUFileURLImpl : public KxUPageOut {
public:
    // Results of reads, writes and checks.
    enum : int32_t { eDone = 0, ePending = 1, eError = 2, eUnavailable = 3 };

    explicit KxUFileURLImpl(int32_t cacheMode);
    ~KxUFileURLImpl() override;  // closes and frees every open handle
    KxUFileURLImpl(const KxUFileURLImpl&) = delete;
    KxUFileURLImpl& operator=(const KxUFileURLImpl&) = delete;

    static KxUFileURLImpl* Get();  // null outside the component's life

    // Shared when the modes are equal or a mode-3 handle serves a request of mode 1.
    KxUFileURL* Acquire(const char16_t* url, KxUProgress* progress, int32_t mode, int32_t share);
    void Release(KxUFileURL* handle);
    KxUFileURL* OpenHandle(const char16_t* url, KxUProgress* progress, int32_t mode, int32_t share);
    // The handle of a remote URL over what the local cache handed over; the lock record passes to
    // the handle on success and is released on failure.
    KxUFileURL* OpenFromLookup(const char16_t* url, KxUFileProtocol* protocol, uint64_t size, bool remoteURL,
                               int32_t mode, int32_t share, KxUFileURLLookupResult* lookup);

    // Mode 0 waits for the data; mode 1 answers pending instead of waiting.
    int32_t Read(KxUFileURL* handle, int32_t mode, uint64_t offset, void* buffer, uint32_t length);
    int32_t Write(KxUFileURL* handle, int32_t mode, uint64_t offset, const void* data, uint32_t length);
    void RequestRange(KxUFileURL* handle, uint64_t offset, uint64_t length);
    void RequestRangeForWrite(KxUFileURL* handle, uint64_t offset, uint64_t length);
    int32_t CheckRange(KxUFileURL* handle, uint64_t offset, uint64_t length);
    int32_t CheckRangeForWrite(KxUFileURL* handle, uint64_t offset, uint64_t length);
    void CancelAll();  // every request and every action not yet started
    bool Idle();       // one scheduling step; true while work remains
    int32_t PageOut(int32_t a, int32_t b, int32_t reserved, int32_t pass,
                    KxUPageOutProgress* progress) override;

    // The scheduler and its steps, also used by the actions when they complete.
    bool Pump();
    void QueueRange(KxUFileURL* handle, uint64_t offset, uint64_t length, bool forWrite);
    KxUFileURLBlock* FindBlock(KxUFileURL* handle, uint32_t index);
    void WaitForBlock(KxUFileURLBlock* block, bool forWrite);
    int32_t Check(KxUFileURL* handle, uint64_t offset, uint64_t length, bool forWrite);
    KxUFileURLBlock* GetBlock(KxUFileURL* handle, uint32_t index);
    void ReleaseBlock(KxUFileURLBlock* block);
    void DropReference(KxUFileURLBlock* block);  // ReleaseBlock at 0
    void TakeBuffer(KxUFileURLBlock* block);
    void FreeBuffer(KxUFileURLBlock* block);
    bool StartRunDownload(KxUFileURLBlock* head);
    // The run of requested blocks from the request head inside the window; false: no run.
    bool CollectRun(uint32_t* first, uint32_t* last, uint32_t* count);
    void FlushDirty(KxUPageOutProgress* progress);
    bool StartWriteBack(KxUFileURLBlock* block);  // false: the queue refused it
    void ShrinkLimit();
    // Close of a handle up to the point where its backing file may go, and its blocks after.
    void FinishHandleIO(KxUFileURL* handle);
    void FreeHandleBlocks(KxUFileURL* handle);

    static int32_t GetBlockLimit();
    static void SetBlockLimit(int32_t limit);  // not below 4

    bool IsUnbuffered() const { return m_unbuffered; }
    bool IsBackgroundPending() const { return m_backgroundPending; }
    void ClearBackgroundPending() { m_backgroundPending = false; }
    size_t GetHandleCount() const { return m_handles.Count(); }
    const KxUDict& GetHandles() const { return m_handles; }
    KxUFileActionQueues* GetFileQueues() const { return m_fileQueues; }
    KxUInternetActionQueue* GetInternetQueue() const { return m_internetQueue; }
    int32_t GetActiveCount() const { return m_active.count; }
    int32_t GetRequestCount() const { return m_requests.count; }
    int32_t GetDirtyCount() const { return m_dirty.count; }
    int32_t GetFreeCount() const { return m_free.count; }
    int32_t GetBlocksHeld() const { return m_blocksHeld; }
    int32_t GetPeakBlocksHeld() const { return m_peakBlocksHeld; }

private:
    struct Opening;
    KxUFileURL* Finish(Opening& opening, int32_t share);
    void AppendNode(KxUFileURLNodeList* list, KxUFileURLBlockNode* node, bool active);
    void AddNode(KxUFileURLNodeList* list, KxUFileURLBlock* block, bool active);
    KxUFileURLBlockNode* PopHead(KxUFileURLNodeList* list, bool active);
    void MoveRequestHeadToActive();
    void DropNodes(KxUFileURLNodeList* list, bool active, const KxUFileURL* only);
    void Unlink(KxUFileURLBlock* block);
    void LinkAtEnd(KxUFileURLBlock* block, uint8_t which);
    void FreeBlock(KxUFileURLBlock* block);  // buffer, dictionary entry, record
    void FreeOldestFree();
    bool ServeRequests();
    void StartWriteBacks();
    bool CompleteFinished();
    void WaitOnFileQueues();
    void WaitOnInternetQueue();
    bool IsLocallyPresent(const KxUFileURLBlock* block) const;
    void StartBlockDownload(KxUFileURLBlock* block);
    void StartFetch(KxUFileURLBlock* block);
    void StartFileRead(KxUFileURLBlock* block);
    bool IsOffline(const KxUFileURL* handle) const;
    KxUFileURLBlock* FindOrQueue(KxUFileURL* handle, uint64_t position, uint64_t remaining, bool forWrite);
    void CoverBlocks(KxUFileURL* handle, uint32_t lastIndex);

    KxUDict m_handles;
    bool m_unbuffered;
    bool m_backgroundPending = false;
    KxUFileURLNodeList m_active;
    KxUFileURLNodeList m_requests;
    KxUFileURLBlockList m_dirty;
    KxUFileURLBlockList m_free;
    KxUFixedAllocator m_nodePool;
    KxUFixedAllocator m_blockPool;
    KxUFileActionQueues* m_fileQueues = nullptr;
    KxUInternetActionQueue* m_internetQueue = nullptr;
    int32_t m_blocksHeld = 0;
    int32_t m_peakBlocksHeld = 0;
};
