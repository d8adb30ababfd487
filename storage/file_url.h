#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/bit_array.h"
#include "runtime/dict.h"
#include "runtime/string.h"

class KxUFileProtocol;
class KxUFileURLImpl;
class KxULockFile;
class KxUProgress;
struct KxUFileURLBlock;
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
    // Closes the backing file (deleted when temporary), destroys the download and frees the
    // block tables and the lock record.
    void Close();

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
    uint32_t nextSlot = 0;
    KxUFileURLBlock* appendBlock = nullptr;
    KxUDict blocks;
    KxULockFile* lockRecord = nullptr;
};

// The manager of all file URL handles: one handle per URL text.
class KX_API KxUFileURLImpl {
public:
    explicit KxUFileURLImpl(int32_t cacheMode);
    ~KxUFileURLImpl();  // closes and frees every open handle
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

    bool IsUnbuffered() const { return m_unbuffered; }
    bool IsBackgroundPending() const { return m_backgroundPending; }
    size_t GetHandleCount() const { return m_handles.Count(); }

private:
    struct Opening;
    KxUFileURL* Finish(Opening& opening, int32_t share);

    KxUDict m_handles;
    bool m_unbuffered;
    bool m_backgroundPending = false;
};
