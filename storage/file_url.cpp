/*
 * Opens URLs as reference-counted handles shared by URL text, and keeps the block maps that record
 * which parts of a cached file have arrived. Acquire returns an open handle or goes through
 * OpenHandle, which picks a local file, a cache file or memory-only streaming; the last step,
 * Finish, opens the backing file and builds the handle. Release destroys the handle with its last
 * reference, and Close then ends pending work before it frees what that work uses. A single
 * manager, created by Init and deleted by Terminate, owns the handle map, the queues and the block
 * pools.
 */
#include "storage/file_url.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/action_queue.h"
#include "runtime/component.h"
#include "runtime/lock_file.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "runtime/sys_file.h"
#include "runtime/sys_time.h"
#include "runtime/url.h"
#include "storage/cache_manager.h"
#include "storage/file.h"
#include "storage/file_actions.h"
#include "storage/file_info.h"
#include "storage/file_protocol.h"
#include "storage/http_file_protocol.h"
#include "storage/local_file_protocol.h"

namespace {

KxUComponent g_file_url_component;
// Null before Init and after Terminate, so Get answers null then.
KxUFileURLImpl* g_manager = nullptr;

constexpr const char* kCacheModeOption = "general.file_streaming.cache_mode";
constexpr uint64_t kURLBlockSize = KxUFileURLDownload::eBlockSize;
// Six 4-byte words precede the bits: size low, size high, next block, block count, present count
// and bit count.
constexpr size_t kMapHeaderBytes = 24;
// Block counts and bit sets are indexed by int32: larger files cannot be tracked.
constexpr uint64_t kLargestSize = (uint64_t(INT32_MAX) - 1) * kURLBlockSize;

// Rounds up, so a partly filled last block counts: size 0 gives 0 and kURLBlockSize + 1 gives 2.
uint32_t BlockCountOf(uint64_t size) {
    return uint32_t((size + kURLBlockSize - 1) / kURLBlockSize);
}

// The low byte goes first whatever the machine's byte order, so 0x01020304 is stored as 04 03 02
// 01.
void PutWord(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

// Each byte is widened before its shift; a plain uint8_t would be promoted to a signed int, and a
// shift by 24 could reach its sign bit.
uint32_t GetWord(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

int32_t CountSetBits(const uint32_t* words, int32_t wordCount) {
    int32_t count = 0;
    for (int32_t i = 0; i < wordCount; ++i) count += __builtin_popcount(words[i]);
    return count;
}

}  // namespace

// Without cache writing presentCount starts at the full block count although the bits are clear,
// as there is no cache file to fill. With it, the count starts at 0 and agrees with the bits.
KxUFileURLDownload::KxUFileURLDownload(uint64_t fileSize, bool writesToCache)
    : size(fileSize),
      blockCount(BlockCountOf(fileSize)),
      presentCount(writesToCache ? 0 : BlockCountOf(fileSize)),
      present(int32_t(BlockCountOf(fileSize))),
      writeToCache(writesToCache) {
    present.ClearAll();
}

// Connections were opened from the context, so they are closed before it; some may be null, which
// is what the base protocol's OpenConnection returns. The map is saved last, and only if
// blockMapPath is set, so clearing that path beforehand suppresses the save.
KxUFileURLDownload::~KxUFileURLDownload() {
    if (protocol) {
        for (void* connection : connections)
            if (connection) protocol->CloseConnection(connection);
        if (context) protocol->Close(context);
    }
    if (blockMapPath.GetLength() > 0) SaveBlockMap(blockMapPath.GetData());
}

// Opens the URL for reading, with one connection for each internet worker. The protocol is
// borrowed and is used again in the destructor, so it has to outlive the download.
void KxUFileURLDownload::Connect(KxUFileProtocol* fileProtocol, const char16_t* url) {
    protocol = fileProtocol;
    context = protocol->Open(url, false);
    for (uint32_t i = 0; i < eWorkers; ++i) connections[i] = protocol->OpenConnection(context);
}

void KxUFileURLDownload::MarkAllPresent() {
    present.SetAll();
    presentCount = blockCount;
}

// Writes the header and the bit words with a single call, and answers true only if all bytes were
// written. For 40 blocks there are 2 bit words, so the file takes 24 + 8 = 32 bytes. LoadBlockMap
// reads the same layout; change both together.
bool KxUFileURLDownload::SaveBlockMap(const char16_t* path) const {
    const int32_t words = KxUBitArray::WordCount(present.GetCount());
    std::vector<uint8_t> bytes(kMapHeaderBytes + 4 * size_t(words));
    PutWord(&bytes[0], uint32_t(size));
    PutWord(&bytes[4], uint32_t(size >> 32));
    PutWord(&bytes[8], nextToFetch);
    PutWord(&bytes[12], blockCount);
    PutWord(&bytes[16], presentCount);
    PutWord(&bytes[20], uint32_t(present.GetCount()));
    for (int32_t i = 0; i < words; ++i)
        PutWord(&bytes[kMapHeaderBytes + 4 * size_t(i)], present.GetWords()[i]);
    KxUFile file(path, 1, 1, 1, 3, 0);
    return file.IsOpen() && file.Write(bytes.data(), 1, bytes.size()) == bytes.size();
}

// Checks the whole map in local variables before it changes a member, so a rejected map leaves the
// download exactly as it was.
bool KxUFileURLDownload::LoadBlockMap(const char16_t* path) {
    if (blockCount == 0) return false;
    const int32_t words = KxUBitArray::WordCount(int32_t(blockCount));
    std::vector<uint8_t> bytes(kMapHeaderBytes + 4 * size_t(words));
    KxUFile file(path, 0, 3, 1, 3, 0);
    // A file that did not open reads 0 bytes and is rejected here together with a map that is too
    // short. Extra bytes at the end go unnoticed.
    if (file.Read(bytes.data(), bytes.size(), 1, bytes.size()) != bytes.size()) return false;
    const uint64_t mapSize = uint64_t(GetWord(&bytes[0])) | uint64_t(GetWord(&bytes[4])) << 32;
    const uint32_t mapNext = GetWord(&bytes[8]);
    const uint32_t mapBlocks = GetWord(&bytes[12]);
    const uint32_t mapPresent = GetWord(&bytes[16]);
    const uint32_t mapBits = GetWord(&bytes[20]);
    // The map has to describe a file of the same size and block count. A next block equal to
    // blockCount is allowed and lies just past the last block.
    if (mapSize != size || mapBlocks != blockCount || mapBits != blockCount || mapNext > blockCount)
        return false;
    std::vector<uint32_t> bits(static_cast<size_t>(words));
    for (int32_t i = 0; i < words; ++i) bits[size_t(i)] = GetWord(&bytes[kMapHeaderBytes + 4 * size_t(i)]);
    // Bits beyond the last block have to be clear. With 40 blocks the last word uses 8 bits, so
    // shifting it right by 8 must leave 0; a multiple of 32 has no spare bits.
    const uint32_t tailBits = blockCount % 32;
    if (tailBits != 0 && (bits.back() >> tailBits) != 0) return false;
    // The stored count has to match the bits, because presentCount is taken from it below.
    if (uint32_t(CountSetBits(bits.data(), words)) != mapPresent) return false;
    KxUBitArray loaded(bits.data(), int32_t(blockCount));
    present.Swap(loaded);
    nextToFetch = mapNext;
    presentCount = mapPresent;
    return true;
}

// The download is never connected and has no blockMapPath, so its destructor neither closes a
// protocol nor saves a second time.
bool KxUFileURLWriteCompleteBlockMap(const char16_t* path, uint64_t size) {
    KxUFileURLDownload download(size, true);
    download.MarkAllPresent();
    return download.SaveBlockMap(path);
}

// Whoever takes over the lock record has to set it to null here, as Finish does, or it would be
// deleted twice.
KxUFileURLLookupResult::~KxUFileURLLookupResult() {
    delete lockRecord;
}

// The services come up before the manager, whose constructor already uses the dictionary, page-out
// and the cache mode option.
void KxUFileURL::Init() {
    if (!KxUComponent::Init(&g_file_url_component, "KxUFileURL")) return;
    KxUString::Init();
    KxUOption::Init();
    KxULocalFileProtocol::Init();
    KxUHttpFileProtocol::Init();
    KxUPageOut::Init();
    KxUActionQueue::Init();
    KxUCacheManager::Init();
    KxUDict::Init();
    KxUBitArray::Init();
    KxUNetworkConnection::Init();
    const int32_t cacheMode = KxUOptionSet::DefineAndGetInt32(kCacheModeOption, 0, 1, 0, nullptr, nullptr);
    g_manager = new KxUFileURLImpl(cacheMode);
}

// The manager goes first, since its destructor closes the remaining handles and still needs these
// services. They are then ended in roughly the reverse order of Init.
void KxUFileURL::Terminate() {
    if (!KxUComponent::Term(&g_file_url_component)) return;
    delete g_manager;
    g_manager = nullptr;
    KxUNetworkConnection::Term();
    KxUBitArray::Term();
    KxUDict::Term();
    KxUCacheManager::Term();
    KxUActionQueue::Term();
    KxUPageOut::Term();
    KxUHttpFileProtocol::Term();
    KxULocalFileProtocol::Term();
    KxUOptionSet::RemoveGlobalOption(kCacheModeOption);
    KxUOption::Term();
    KxUString::Term();
}

// Returns the component's count, not a strict 0 or 1.
int32_t KxUFileURL::IsInitialised() {
    return g_file_url_component.initCount;
}

KxUFileURL::~KxUFileURL() {
    Close();
}

// A negative amount takes bytes back but stops at 0: with 3 bytes read, -5 gives 0. With 8 read,
// adding -5 as an unsigned value wraps round to 3. Adding 1 before the negation keeps the smallest
// int64_t from overflowing.
void KxUFileURL::AddBytesRead(int64_t amount) {
    if (amount < 0 && uint64_t(-(amount + 1)) + 1 >= bytesRead)
        bytesRead = 0;
    else
        bytesRead += uint64_t(amount);
}

// Pending work is finished first because it may still use the backing file, the download or the
// blocks. Pointers are reset as they are freed, so the destructor can run this again after an
// explicit Close.
void KxUFileURL::Close() {
    if (manager) manager->FinishHandleIO(this);
    // A temporary backing file was opened delete-on-close: closing it removes it.
    if (backingFile) KxUSysFile::CloseHandle(backingFile);
    backingFile = nullptr;
    // Deleting the download closes its connections and saves its block map.
    delete download;
    download = nullptr;
    if (manager) manager->FreeHandleBlocks(this);
    delete[] slotTable;
    slotTable = nullptr;
    slotTableEntries = 0;
    unwritten.Resize(0);
    // Released only after the backing file is closed and the block map saved, so the cache entry
    // counts as in use until then.
    delete lockRecord;
    lockRecord = nullptr;
    url.Assign(nullptr);
    backingPath.Assign(nullptr);
}

// What an opening has decided before the backing file is opened.
struct KxUFileURLImpl::Opening {
    Opening(const char16_t* text, KxUFileProtocol* of, int32_t requested)
        : url(text), protocol(of), mode(requested), readOnly((requested & KxUFileURL::eReadOnly) != 0) {}

    // Borrowed from the caller; Finish makes the handle's own copy.
    const char16_t* url;
    KxUFileProtocol* protocol;
    int32_t mode;
    bool readOnly;
    KxUString backingPath;
    // False when blocks are only streamed into memory, so that Finish opens no file.
    bool needsBackingFile = true;
    bool temporary = false;
    uint64_t size = 0;
    // Passes to the handle, or is deleted by Finish if the backing file cannot be opened.
    KxUFileURLDownload* download = nullptr;
    // Belongs to the caller; only its lock record is taken over.
    KxUFileURLLookupResult* lookup = nullptr;
};

KxUFileURLImpl::KxUFileURLImpl(int32_t cacheMode)
    : m_nodePool(sizeof(KxUFileURLBlockNode), 8), m_blockPool(sizeof(KxUFileURLBlock), 8) {
    KxUDict::NewWStringDict(&m_handles);
    m_fileQueues = new KxUFileActionQueues(this);
    m_internetQueue = new KxUInternetActionQueue(this);
    KxUPageOut::Register(this);
    // Mode 1 forces unbuffered backing files and mode 2 buffered ones. Any other value chooses
    // unbuffered unless page-out is limited by usable memory.
    switch (cacheMode) {
        case 1:
            m_unbuffered = true;
            break;
        case 2:
            m_unbuffered = false;
            break;
        default:
            m_unbuffered = !KxUPageOut::IsLimitedByUsableMemory();
            break;
    }
}

// Leaves page-out first, so that it no longer calls on a manager being taken apart. Handles still
// open are deleted whatever their reference count, and while the queues and pools exist, because
// Close calls back into the manager.
KxUFileURLImpl::~KxUFileURLImpl() {
    KxUPageOut::Unregister(this);
    DropNodes(&m_requests, false, nullptr);
    DropNodes(&m_active, true, nullptr);
    SetBlockLimit(0);
    // The handles are collected first, as the map that lists them is destroyed before they are
    // deleted.
    std::vector<KxUFileURL*> open;
    for (KxUDictIter* it = KxUDictIter::Begin(m_handles); it; KxUDictIter::Next(it))
        open.push_back(static_cast<KxUFileURL*>(it->Value()));
    KxUDict::DestroyWStringDictFreeingKeys(&m_handles);
    for (KxUFileURL* handle : open) delete handle;
    // Nothing is left in the queues: every handle's close took its actions back or waited.
    delete m_internetQueue;
    delete m_fileQueues;
}

KxUFileURLImpl* KxUFileURLImpl::Get() {
    return g_manager;
}

// An open handle is found by the exact URL text, and progress and share then have no effect. The
// modes have to be equal, except that a handle opened with mode 3 also serves a request for mode
// 1.
KxUFileURL* KxUFileURLImpl::Acquire(const char16_t* url, KxUProgress* progress, int32_t mode, int32_t share) {
    if (!url) return nullptr;
    void* found = nullptr;
    if (m_handles.FindWString(url, &found)) {
        KxUFileURL* handle = static_cast<KxUFileURL*>(found);
        if (handle->mode != mode && !(handle->mode == 3 && mode == 1)) return nullptr;
        ++handle->refCount;
        return handle;
    }
    return OpenHandle(url, progress, mode, share);
}

// The map entry is erased before the deletion, because the key is read from the handle's url,
// which Close clears.
void KxUFileURLImpl::Release(KxUFileURL* handle) {
    if (!handle || --handle->refCount > 0) return;
    m_handles.EraseWString(handle->url.GetData());
    delete handle;
}

KxUFileURL* KxUFileURLImpl::OpenHandle(const char16_t* url, KxUProgress* progress, int32_t mode,
                                       int32_t share) {
    const KxUUrl parsed(url);
    if (!parsed.IsValid()) return nullptr;
    KxUFileProtocol* protocol = KxUFileProtocolRegistry::Get()->FindByScheme(parsed.GetScheme());
    if (!protocol) return nullptr;
    Opening opening(url, protocol, mode);
    KxUFileInfo info;
    // A size is required, since the block count, bit sets and tables are all computed from it.
    if (!protocol->GetFileInfo(url, &info) || !info.HasSize() || info.GetSize() > kLargestSize)
        return nullptr;
    opening.size = info.GetSize();
    if (protocol->IsRemote()) {
        const bool remoteURL = protocol->IsRemoteURL(url);
        // A remote URL, or a protocol that cannot stream, goes through the cache. What remains is
        // streamed without a backing file.
        if (remoteURL || !protocol->CanStream()) {
            // Destroyed at the end of this branch, which releases a lock record that no handle
            // took over.
            KxUFileURLLookupResult lookup;
            if (!KxUCacheManager::LookUpWithInfo(url, protocol, info, progress, true, &lookup))
                return nullptr;
            return OpenFromLookup(url, protocol, opening.size, remoteURL, mode, share, &lookup);
        }
        opening.needsBackingFile = false;
        opening.download = new KxUFileURLDownload(opening.size, false);
        m_internetQueue->lastOnDemand = uint64_t(KxUSysTime::GetTickCount());
    } else {
        // Known permissions decide alone here and replace what the mode asked for: with bit 0x80
        // clear the file is opened read-only.
        if (info.HasPermissions()) opening.readOnly = (info.GetPermissions() & 0x80) == 0;
        opening.temporary = (mode & KxUFileURL::eTemporary) != 0;
        // A "file" URL is opened at its local path; a plain path is its own.
        if (parsed.IsFile())
            parsed.GetLocalPath(&opening.backingPath, false);
        else
            opening.backingPath.Assign(url);
    }
    return Finish(opening, share);
}

// The lookup stays the caller's, but its lock record moves to the new handle, or is deleted if the
// backing file cannot be opened.
KxUFileURL* KxUFileURLImpl::OpenFromLookup(const char16_t* url, KxUFileProtocol* protocol, uint64_t size,
                                           bool remoteURL, int32_t mode, int32_t share,
                                           KxUFileURLLookupResult* lookup) {
    if (!url || !protocol || !lookup || size > kLargestSize) return nullptr;
    Opening opening(url, protocol, mode);
    opening.size = size;
    opening.lookup = lookup;
    opening.backingPath.Assign(lookup->localPath.GetData());
    opening.temporary = lookup->temporary;
    m_internetQueue->lastOnDemand = uint64_t(KxUSysTime::GetTickCount());
    if (lookup->stream) {
        opening.download = new KxUFileURLDownload(size, remoteURL);
        opening.download->blockMapPath.Assign(lookup->blockMapPath.GetData());
        // If the stored map is rejected, the download simply keeps its fresh state.
        if (lookup->blockMapExisted) opening.download->LoadBlockMap(lookup->blockMapPath.GetData());
        // A cache file with blocks still to come has to be writable even for a read-only request,
        // because arriving blocks are stored in it.
        opening.readOnly = opening.readOnly && opening.download->IsComplete();
    }
    return Finish(opening, share);
}

// Opening the backing file is the only step here that returns null. Everything after it moves what
// the opening gathered into the handle.
KxUFileURL* KxUFileURLImpl::Finish(Opening& opening, int32_t share) {
    KxUSysFileHandle backingFile = nullptr;
    int32_t mode = opening.mode;
    if (opening.needsBackingFile) {
        int32_t flags = 8;
        if (m_unbuffered) flags |= 16;
        if (opening.temporary) flags |= 1 | 2;
        // The mask keeps the two low bits of share, so 7 is passed as 3.
        backingFile = KxUSysFile::OpenHandle(opening.backingPath.GetData(), opening.readOnly ? 0 : 3,
                                             share & 3, 2, flags, 0);
        if (!backingFile) {
            if (opening.download) {
                // Nothing of a failed opening stays behind, not even a block map.
                opening.download->blockMapPath.Assign(nullptr);
                delete opening.download;
            }
            if (opening.lookup) {
                // No handle was opened that would delete the temporary file on closing, so it is
                // removed by name.
                if (opening.lookup->temporary) KxUSysFile::DeleteFile(opening.backingPath.GetData(), true);
                delete opening.lookup->lockRecord;
                opening.lookup->lockRecord = nullptr;
            }
            return nullptr;
        }
        // A lookup can make the file temporary without the caller asking, so the handle's mode
        // records it.
        if (opening.temporary) mode |= KxUFileURL::eTemporary;
    }
    KxUFileURL* handle = new KxUFileURL();
    handle->manager = this;
    handle->refCount = 1;
    handle->url.Assign(opening.url);
    handle->backingPath.Swap(opening.backingPath);
    handle->download = opening.download;
    handle->mode = mode;
    handle->readOnly = opening.readOnly;
    handle->secondFileQueue =
        opening.temporary && (mode & (KxUFileURL::eTrackUnwritten | KxUFileURL::eAppend)) != 0;
    handle->size = opening.size;
    handle->backingFile = backingFile;
    if (opening.lookup) {
        handle->lockRecord = opening.lookup->lockRecord;
        // Cleared so that the lookup's destructor does not delete the record the handle now owns.
        opening.lookup->lockRecord = nullptr;
    }
    // One entry more than the full blocks: size 0 gives 1 and two full blocks give 3, where
    // BlockCountOf gives 2. At kLargestSize this is exactly INT32_MAX, so the cast still fits.
    const int32_t tableEntries = int32_t(opening.size / kURLBlockSize + 1);
    if (mode & KxUFileURL::eTrackUnwritten) {
        handle->unwritten.Resize(tableEntries);
        // At the start every block counts as unwritten.
        handle->unwritten.SetAll();
    }
    if (mode & KxUFileURL::eSlotTable) {
        // The trailing parentheses set all entries to 0.
        handle->slotTable = new uint32_t[size_t(tableEntries)]();
        handle->slotTableEntries = uint32_t(tableEntries);
    }
    if ((mode & KxUFileURL::eAppend) && opening.size == 0 && backingFile) handle->StartAppendBlock();
    if (KxUFileURLDownload* download = handle->download) {
        if (!download->IsComplete()) m_backgroundPending = true;
        download->Connect(opening.protocol, opening.url);
    }
    // Entered last, when the handle is complete, under the same text that Release later uses to
    // erase it.
    m_handles.AddWString(opening.url, handle);
    return handle;
}
