// A database stored in a chunk is cut into segments of the segment size, each stored through the
// chunk's filters on its own. Reading creates no copy up front: the VFS decodes a segment into the
// temporary database file the first time SQLite reads or writes inside it. The chunks that may be
// opened are registered under ids, and only a name ending in a live id opens anything.
#include "storage/sqlite_page_store.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "storage/chunk_fields.h"
#include "storage/file_url.h"
#include "storage/object_stream.h"

namespace {

constexpr uint64_t kMaxPageStoreField = 0xFFFFFFFFull;
constexpr uint32_t kMostPiece = 1u << 20;  // the largest byte array written at once
constexpr int32_t kIdDigits = 16;
constexpr uint32_t kMostBuffered = 64u << 20;  // larger segments, only from damaged headers, go straight out

// ---- The registry of chunks that may be opened ----

std::mutex g_chunksLock;
std::unordered_map<uint64_t, KxUSQLitePageReadChunk*>* g_chunks = nullptr;
uint64_t g_lastId = 0;

uint64_t Register(KxUSQLitePageReadChunk* chunk) {
    std::lock_guard<std::mutex> hold(g_chunksLock);
    if (!g_chunks) g_chunks = new std::unordered_map<uint64_t, KxUSQLitePageReadChunk*>;
    const uint64_t id = ++g_lastId;
    (*g_chunks)[id] = chunk;
    return id;
}

void Unregister(uint64_t id) {
    std::lock_guard<std::mutex> hold(g_chunksLock);
    if (!g_chunks) return;
    g_chunks->erase(id);
    if (g_chunks->empty()) {
        delete g_chunks;
        g_chunks = nullptr;
    }
}

// The id that ends a name: exactly 16 lower-case hexadecimal digits after at least one character.
bool ParseId(const char* name, size_t length, uint64_t* id) {
    if (!name || length < size_t(kIdDigits) + 1) return false;
    uint64_t value = 0;
    for (size_t i = length - kIdDigits; i < length; ++i) {
        const char c = name[i];
        int32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return false;
        value = value << 4 | uint64_t(digit);
    }
    *id = value;
    return true;
}

bool IsIdDigits(const char* text) {
    for (int32_t i = 0; i < kIdDigits; ++i)
        if (!((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f'))) return false;
    return true;
}

// Journals are named after the database's full name, which ends in the id: the id is cut out of
// them too, so that they sit beside the temporary file under its own name ("x-journal" of "x").
// The length of the name without it, or 0 when the name carries no id before its last '-'.
size_t IdInSuffix(const char* name, size_t length) {
    const char* dash = nullptr;
    for (size_t i = length; i > 0; --i) {
        if (name[i - 1] == '-') {
            dash = name + i - 1;
            break;
        }
    }
    if (!dash || size_t(dash - name) < size_t(kIdDigits) + 1 || !IsIdDigits(dash - kIdDigits)) return 0;
    return size_t(dash - name) - kIdDigits;
}

// Writes through the file SQLite opened, in pieces no larger than its own pages can be: the
// default VFS takes no more than that in one write.
bool WriteTarget(sqlite3_file* target, const uint8_t* bytes, uint32_t count, uint64_t at) {
    constexpr uint32_t kMostWrite = 65536;
    while (count > 0) {
        const uint32_t piece = count < kMostWrite ? count : kMostWrite;
        if (target->pMethods->xWrite(target, bytes, int(piece), sqlite3_int64(at)) != SQLITE_OK) return false;
        bytes += piece;
        count -= piece;
        at += piece;
    }
    return true;
}

// Decoded bytes go to the temporary database file as they come.
struct IntoTarget final : KxUSegmentChain::Output {
    IntoTarget(sqlite3_file* file, uint64_t offset) : target(file), at(offset) {}
    bool Put(const uint8_t* bytes, uint32_t count) override {
        if (!WriteTarget(target, bytes, count, at)) return false;
        at += count;
        return true;
    }
    sqlite3_file* target;
    uint64_t at;
};

std::atomic<int32_t> g_pageLoading{0};

}  // namespace

// ---- Writing ----

KxUSQLitePageWriteChunk::KxUSQLitePageWriteChunk(const char16_t* databasePath, uint32_t segmentSize,
                                                 KxUWriteChunkStream* chunkOwner, const char* chunkName)
    : KxUWriteChunk(chunkOwner, chunkName), m_segmentSize(segmentSize) {
    m_path.Assign(databasePath);
}

KxUSQLitePageWriteChunk::~KxUSQLitePageWriteChunk() {
    delete m_segments;
}

bool KxUSQLitePageWriteChunk::BeginWrite(bool withHeader, bool withSchema) {
    m_withHeader = withHeader;
    m_withSchema = withSchema;
    return true;
}

void KxUSQLitePageWriteChunk::WriteBody(KxUWriteStream&) {
    KxUFileURLImpl* urls = KxUFileURLImpl::Get();
    KxUFileURL* entry = urls ? urls->Acquire(m_path.GetData(), nullptr, 1, 3) : nullptr;
    if (!entry) {
        m_success = 0;
        return;
    }
    if (entry->size > kMaxPageStoreField) {
        m_success = 0;
    } else {
        m_databaseSize = uint32_t(entry->size);
        urls->RequestRange(entry, 0, m_databaseSize);
        KxUChunkFile* file = owner->sink.file;
        KxUChunkFields fields(file, owner->stream.text, owner->sink.version, &owner->sink.error);
        bool written = fields.Put32(m_segmentSize) && fields.Put32(m_databaseSize);
        if (written && m_withHeader) written = stream.Begin(true, m_withSchema) && stream.End();
        if (written) {
            delete m_segments;
            m_segments = new KxUSegmentWriteChunkFile;
            written = m_segments->Start(file, &stream, m_segmentSize);
        }
        if (written) {
            const int64_t at = file->Tell();
            written = at >= 0 && uint64_t(at) >= offset;
            m_dataStart = uint64_t(at);
            headerSize = uint32_t(m_dataStart - offset);
        }
        if (written) {
            // The bytes go to the segment writer as they are: offset x of the data is offset x of
            // the database, with no type codes, end marker or padding of an object-stream section.
            // A piece that cannot be read fails the chunk instead of being skipped or cut short.
            const uint32_t room = m_segmentSize < kMostPiece ? m_segmentSize : kMostPiece;
            uint8_t* piece = m_databaseSize ? static_cast<uint8_t*>(KxUMemory::Alloc(room, 8, 0)) : nullptr;
            if (m_databaseSize && !piece) written = false;
            for (uint64_t done = 0; written && done < m_databaseSize;) {
                const uint64_t left = m_databaseSize - done;
                const uint32_t count = left < room ? uint32_t(left) : room;
                written = urls->Read(entry, 0, done, piece, count) == KxUFileURLImpl::eDone &&
                          m_segments->Write(piece, count);
                done += count;
            }
            KxUMemory::Free(piece, room, 8);
        }
        if (written) written = m_segments->Finish();
        if (written) {
            const int64_t footer = file->Tell();
            written = footer >= 0 && stream.Begin(false, m_withSchema);
            if (written) {
                stream.WriteInt32Value(m_segments->GetSegmentCount());
                for (int32_t i = 0; i < m_segments->GetSegmentCount(); ++i)
                    stream.WriteUInt32(m_segments->GetStoredSize(i));
                written = stream.End();
            }
            const int64_t end = file->Tell();
            written = written && end >= footer && uint64_t(end - footer) <= kMaxPageStoreField;
            if (written) footerSize = uint32_t(end - footer);
        }
        if (!written) m_success = 0;
    }
    urls->Release(entry);
}

// A body that stopped early still gives the stream its sink and filters back here.
bool KxUSQLitePageWriteChunk::EndWrite() {
    if (KxUSegmentWriteChunkFile::Discard(m_segments)) m_success = 0;
    return m_success != 0;
}

uint64_t KxUSQLitePageWriteChunk::GetSizeEstimate() {
    return 0;
}

// ---- The page file ----

KxUSQLitePageReadChunkFile::~KxUSQLitePageReadChunkFile() {
    // The chain's stages may be gone with the chunk stream; the stream only gets its pointers back.
    segments.DropChain();
    segments.GiveFiltersBack();
    if (m_stream) m_stream->SetSink(m_previousSink);
    KxUMemory::Free(m_buffer, m_bufferSize, 8);
}

uint8_t* KxUSQLitePageReadChunkFile::TakeBuffer(uint32_t size) {
    if (m_bufferSize < size) {
        KxUMemory::Free(m_buffer, m_bufferSize, 8);
        m_buffer = static_cast<uint8_t*>(KxUMemory::Alloc(size, 8, 0));
        m_bufferSize = m_buffer ? size : 0;
    }
    return m_buffer;
}

bool KxUSQLitePageReadChunkFile::Start(KxUReadStream* stream, KxUChunkFileSink* chunkSink,
                                       uint32_t databaseSize) {
    if (!chunkSink->file) return false;
    const int32_t count = segments.GetSegmentCount();
    loaded.Resize(count);
    loaded.ClearAll();
    requested.Resize(count);
    requested.ClearAll();
    if (loaded.GetCount() != count || requested.GetCount() != count) return false;
    m_databaseSize = databaseSize;
    m_stream = stream;
    m_previousSink = stream->GetSink();
    stream->SetSink(&m_sink);
    segments.TakeFilters(stream, chunkSink);
    return true;
}

// ---- Reading ----

KxUSQLitePageReadChunk::KxUSQLitePageReadChunk(KxUReadChunkStream* chunkOwner, const char* chunkName)
    : KxUReadChunk(chunkOwner, chunkName) {}

KxUSQLitePageReadChunk::~KxUSQLitePageReadChunk() {
    if (m_id) Unregister(m_id);
    delete m_file;
}

KxUSQLitePageReadChunk* KxUSQLitePageReadChunk::Find(uint64_t id) {
    std::lock_guard<std::mutex> hold(g_chunksLock);
    if (!g_chunks) return nullptr;
    const auto found = g_chunks->find(id);
    return found == g_chunks->end() ? nullptr : found->second;
}

bool KxUSQLitePageReadChunk::BeginRead(bool withHeader, bool withSchema) {
    m_withHeader = withHeader;
    m_withSchema = withSchema;
    return true;
}

void KxUSQLitePageReadChunk::ReadBody(KxUReadStream&) {}

void KxUSQLitePageReadChunk::CancelPrefetch() {
    if (m_file) m_file->requested.Assign(m_file->loaded);
}

bool KxUSQLitePageReadChunk::EndRead(bool) {
    return m_success != 0;
}

bool KxUSQLitePageReadChunk::Fail(int32_t code) {
    m_success = 0;
    delete m_file;
    m_file = nullptr;
    return owner->Fail(code, this);
}

bool KxUSQLitePageReadChunk::EnsureHeader() {
    if (m_headerRead) return m_file != nullptr;
    PrefetchHeaderFooter();
    if (!owner->BeginChunk(this)) return false;
    m_headerRead = true;
    isRead = 1;
    return ReadHeader();
}

bool KxUSQLitePageReadChunk::ReadHeader() {
    KxUChunkFileSink& sink = owner->sink;
    KxUChunkFile* file = sink.file;
    KxUChunkFields fields(file, owner->stream.text, sink.version, &sink.error);
    if (!fields.Get32(&m_segmentSize) || !fields.Get32(&m_databaseSize)) return Fail(2);
    const uint64_t chunkEnd = offset + size;
    if (m_withHeader) {
        const int64_t here = file->Tell();
        const uint64_t limit = offset + headerSize;
        if (here < 0 || limit < uint64_t(here) || limit > chunkEnd) return Fail(2);
        sink.total = sink.remaining = limit - uint64_t(here);
        if (!stream.Begin(true, m_withSchema) || !stream.End(true)) return Fail(2);
    }
    const int64_t dataStart = file->Tell();
    if (dataStart < 0 || footerSize > size) return Fail(11);
    const uint64_t footer = chunkEnd - footerSize;
    if (footer < uint64_t(dataStart) || m_segmentSize == 0) return Fail(11);
    if (!file->Seek(footer)) return Fail(2);
    sink.total = sink.remaining = footerSize;
    const int32_t keep = stream.dataVersion;
    if (!stream.Begin(false, m_withSchema)) return Fail(11);
    stream.dataVersion = keep;
    m_file = new KxUSQLitePageReadChunkFile;
    const bool table = m_file->segments.ReadTableFromFooter(stream, uint64_t(dataStart), footer);
    const bool ended = stream.End(true);
    // Exactly the segments that hold the database: the last one holds its remainder.
    const uint64_t needed = (uint64_t(m_databaseSize) + m_segmentSize - 1) / m_segmentSize;
    if (!table || !ended || uint64_t(m_file->segments.GetSegmentCount()) != needed) return Fail(11);
    m_file->segmentSize = m_segmentSize;
    if (!m_file->Start(&stream, &sink, m_databaseSize)) return Fail(11);
    m_id = Register(this);
    return file->Seek(uint64_t(dataStart)) || Fail(2);
}

KxUString* KxUSQLitePageReadChunk::GetFilePath() {
    return m_file ? &m_file->path : nullptr;
}

bool KxUSQLitePageReadChunk::GetOpenName(KxUString8* name) const {
    if (!m_file || m_file->path.GetLength() == 0) return false;
    KxUString8::FromWideUtf8(m_file->path.GetData(), name, true);
    name->AppendFormat("%016llx", (unsigned long long)m_id);
    return true;
}

bool KxUSQLitePageReadChunk::AllLoaded() const {
    return m_file && (m_file->loaded.GetCount() == 0 || m_file->loaded.AllSet());
}

void KxUSQLitePageReadChunk::SetTarget(sqlite3_vfs* vfs, sqlite3_file* file) {
    if (!m_file) return;
    m_file->targetVfs = vfs;
    m_file->target = file;
}

bool KxUSQLitePageReadChunk::LoadSegment(int32_t index) {
    if (m_file->loaded.Test(index)) return true;
    if (!m_file->target) return false;
    const uint64_t start = uint64_t(index) * m_segmentSize;
    const uint64_t left = m_databaseSize - start;
    const uint32_t wanted = uint32_t(left < m_segmentSize ? left : m_segmentSize);
    // A segment reaches the file only once it decoded in full: a damaged one leaves nothing behind.
    uint8_t* buffer = wanted <= kMostBuffered ? m_file->TakeBuffer(wanted) : nullptr;
    if (buffer) {
        KxUSegmentChain::IntoMemory out(buffer);
        if (!m_file->segments.Decode(index, wanted, &out)) return false;
        if (!WriteTarget(m_file->target, buffer, wanted, start)) return false;
    } else {
        IntoTarget out(m_file->target, start);
        if (!m_file->segments.Decode(index, wanted, &out)) return false;
    }
    m_file->loaded.Set(index);
    m_file->requested.Set(index);
    return true;
}

// The chain is ended after each range: its filters may be shared with other chunks' streams.
bool KxUSQLitePageReadChunk::LoadRange(uint64_t offset, uint64_t length) {
    if (!m_file) return false;
    if (length == 0 || offset >= m_databaseSize) return true;
    const uint64_t end = length > m_databaseSize - offset ? m_databaseSize : offset + length;
    const int32_t first = int32_t(offset / m_segmentSize);
    const int32_t last = int32_t((end - 1) / m_segmentSize);
    bool loadedAll = true;
    for (int32_t i = first; i <= last && loadedAll; ++i) loadedAll = LoadSegment(i);
    const bool ended = m_file->segments.EndChain();
    return loadedAll && ended;
}

bool KxUSQLitePageReadChunk::LoadAll() {
    if (!m_file) return false;
    if (AllLoaded()) return true;
    KxUChunkFileSink& sink = owner->sink;
    sink.progress = nullptr;
    sink.progressBase = 0;
    sink.progressScale = 1;
    sink.cancelled = 0;
    // Behind a URL entry the stored bytes of every segment still missing are asked for at once,
    // so that their blocks arrive while the first ones decode.
    KxUFileURLImpl* urls = KxUFileURLImpl::Get();
    KxUFileURL* entry = sink.file ? sink.file->GetURL() : nullptr;
    const KxUSegmentChain& segments = m_file->segments;
    for (int32_t i = 0; urls && entry && i < segments.GetSegmentCount(); ++i) {
        if (m_file->loaded.Test(i) || m_file->requested.Test(i)) continue;
        const uint64_t from = segments.GetStoredPosition(i);
        urls->RequestRange(entry, from, segments.GetStoredPosition(i + 1) - from);
        m_file->requested.Set(i);
    }
    return LoadRange(0, m_databaseSize) && !sink.cancelled;
}

bool KxUSQLitePageReadChunk::PrepareTruncate(uint64_t size) {
    if (!m_file) return false;
    return size == 0 || size >= m_databaseSize || LoadRange(size - 1, 1);
}

void KxUSQLitePageReadChunk::CompleteTruncate(uint64_t size) {
    if (!m_file || size >= m_databaseSize) return;
    const int32_t count = m_file->segments.GetSegmentCount();
    for (int32_t i = int32_t((size + m_segmentSize - 1) / m_segmentSize); i < count; ++i) {
        m_file->loaded.Set(i);
        m_file->requested.Set(i);
    }
    m_databaseSize = uint32_t(size);
    m_file->m_databaseSize = uint32_t(size);
}

// ---- The VFS ----

namespace {

KxUComponent g_vfsComponent;
sqlite3_vfs* g_vfs = nullptr;  // ours, while registered

// A file of the VFS: SQLite's base first, then our own methods, the wrapped file of the default
// VFS, the chunk's id (0 for any file but a stored main database) and the name it was opened under.
struct PageFile {
    sqlite3_file base;
    sqlite3_io_methods methods;
    sqlite3_file* wrapped;
    uint64_t chunkId;
    char* name;  // in SQLite's layout: zeros before it and no parameters after it
};

// The name without the 16 digits at cut, in SQLite's layout: four zero bytes before it and an
// empty parameter list after it, as the wrapped VFS may look for either.
char* WithoutId(const char* name, size_t length, size_t cut) {
    char* copy = static_cast<char*>(sqlite3_malloc64(length + 8));
    if (!copy) return nullptr;
    std::memset(copy, 0, length + 8);
    std::memcpy(copy + 4, name, cut);
    std::memcpy(copy + 4 + cut, name + cut + kIdDigits, length - cut - kIdDigits);
    return copy;
}

sqlite3_vfs* Wrapped(sqlite3_vfs* vfs) {
    return static_cast<sqlite3_vfs*>(vfs->pAppData);
}

sqlite3_file* Inner(sqlite3_file* file) {
    return reinterpret_cast<PageFile*>(file)->wrapped;
}

KxUSQLitePageReadChunk* ChunkOf(sqlite3_file* file) {
    const uint64_t id = reinterpret_cast<PageFile*>(file)->chunkId;
    return id ? KxUSQLitePageReadChunk::Find(id) : nullptr;
}

bool Loads(sqlite3_file* file) {
    return g_pageLoading.load(std::memory_order_relaxed) && reinterpret_cast<PageFile*>(file)->chunkId;
}

int PageClose(sqlite3_file* file) {
    PageFile* page = reinterpret_cast<PageFile*>(file);
    const int result = page->wrapped->pMethods->xClose(page->wrapped);
    if (Loads(file)) {
        if (KxUSQLitePageReadChunk* chunk = ChunkOf(file)) chunk->SetTarget(nullptr, nullptr);
    }
    sqlite3_free(page->wrapped);
    sqlite3_free(page->name);
    page->wrapped = nullptr;
    page->name = nullptr;
    return result;
}

// A chunk that went away while its database was open has no pages left to give.
int PageRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    if (Loads(file)) {
        KxUSQLitePageReadChunk* chunk = ChunkOf(file);
        if (!chunk || offset < 0 || amount < 0 || !chunk->LoadRange(uint64_t(offset), uint64_t(amount)))
            return SQLITE_IOERR_READ;
    }
    return Inner(file)->pMethods->xRead(Inner(file), buffer, amount, offset);
}

int PageWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    if (Loads(file)) {
        KxUSQLitePageReadChunk* chunk = ChunkOf(file);
        if (!chunk || offset < 0 || amount < 0 || !chunk->LoadRange(uint64_t(offset), uint64_t(amount)))
            return SQLITE_IOERR_WRITE;
    }
    return Inner(file)->pMethods->xWrite(Inner(file), data, amount, offset);
}

// Without a live chunk nothing can be stored any more, so the cut only reaches the file.
int PageTruncate(sqlite3_file* file, sqlite3_int64 size) {
    KxUSQLitePageReadChunk* chunk = Loads(file) ? ChunkOf(file) : nullptr;
    if (chunk && (size < 0 || !chunk->PrepareTruncate(uint64_t(size)))) return SQLITE_IOERR_TRUNCATE;
    const int result = Inner(file)->pMethods->xTruncate(Inner(file), size);
    if (chunk && result == SQLITE_OK) chunk->CompleteTruncate(uint64_t(size));
    return result;
}

int PageSync(sqlite3_file* file, int flags) {
    return Inner(file)->pMethods->xSync(Inner(file), flags);
}

int PageFileSize(sqlite3_file* file, sqlite3_int64* size) {
    return Inner(file)->pMethods->xFileSize(Inner(file), size);
}

int PageLock(sqlite3_file* file, int level) {
    return Inner(file)->pMethods->xLock(Inner(file), level);
}

int PageUnlock(sqlite3_file* file, int level) {
    return Inner(file)->pMethods->xUnlock(Inner(file), level);
}

int PageCheckReservedLock(sqlite3_file* file, int* reserved) {
    return Inner(file)->pMethods->xCheckReservedLock(Inner(file), reserved);
}

int PageFileControl(sqlite3_file* file, int operation, void* argument) {
    return Inner(file)->pMethods->xFileControl(Inner(file), operation, argument);
}

int PageSectorSize(sqlite3_file* file) {
    return Inner(file)->pMethods->xSectorSize(Inner(file));
}

int PageDeviceCharacteristics(sqlite3_file* file) {
    return Inner(file)->pMethods->xDeviceCharacteristics(Inner(file));
}

// The main database's name ends in the id of a live chunk; that name without the id is the
// temporary file's path.
int PageOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    PageFile* page = reinterpret_cast<PageFile*>(file);
    page->base.pMethods = nullptr;
    page->wrapped = nullptr;
    page->chunkId = 0;
    page->name = nullptr;
    sqlite3_vfs* inner = Wrapped(vfs);
    const char* openName = name;
    KxUSQLitePageReadChunk* chunk = nullptr;
    const size_t length = name ? std::strlen(name) : 0;
    size_t cut = 0;
    if (flags & SQLITE_OPEN_MAIN_DB) {
        uint64_t id = 0;
        if (!ParseId(name, length, &id) || !(chunk = KxUSQLitePageReadChunk::Find(id)))
            return SQLITE_CANTOPEN;
        cut = length - kIdDigits;
        page->chunkId = id;
    } else if (name) {
        cut = IdInSuffix(name, length);
    }
    if (cut) {
        page->name = WithoutId(name, length, cut);
        if (!page->name) return SQLITE_NOMEM;
        openName = page->name + 4;
    }
    page->wrapped = static_cast<sqlite3_file*>(sqlite3_malloc(inner->szOsFile));
    if (!page->wrapped) {
        sqlite3_free(page->name);
        page->name = nullptr;
        return SQLITE_NOMEM;
    }
    std::memset(page->wrapped, 0, size_t(inner->szOsFile));
    const int result = inner->xOpen(inner, openName, page->wrapped, flags, outFlags);
    if (result != SQLITE_OK) {
        if (page->wrapped->pMethods) page->wrapped->pMethods->xClose(page->wrapped);
        sqlite3_free(page->wrapped);
        sqlite3_free(page->name);
        page->wrapped = nullptr;
        page->name = nullptr;
        page->chunkId = 0;
        return result;
    }
    sqlite3_io_methods& methods = page->methods;
    std::memset(&methods, 0, sizeof methods);
    methods.iVersion = 1;
    methods.xClose = PageClose;
    methods.xRead = PageRead;
    methods.xWrite = PageWrite;
    methods.xTruncate = PageTruncate;
    methods.xSync = PageSync;
    methods.xFileSize = PageFileSize;
    methods.xLock = PageLock;
    methods.xUnlock = PageUnlock;
    methods.xCheckReservedLock = PageCheckReservedLock;
    methods.xFileControl = PageFileControl;
    methods.xSectorSize = PageSectorSize;
    methods.xDeviceCharacteristics = PageDeviceCharacteristics;
    page->base.pMethods = &methods;
    if (chunk && g_pageLoading.load(std::memory_order_relaxed)) chunk->SetTarget(inner, page->wrapped);
    return SQLITE_OK;
}

// Names without an id open nothing here, so an ATTACH or a plain path never reaches a file.
int PageFullPathname(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    const size_t length = name ? std::strlen(name) : 0;
    uint64_t id = 0;
    if (!ParseId(name, length, &id) || size <= kIdDigits) return SQLITE_CANTOPEN;
    const size_t kept = length - kIdDigits;
    char* path = static_cast<char*>(sqlite3_malloc64(kept + 1));
    if (!path) return SQLITE_NOMEM;
    std::memcpy(path, name, kept);
    path[kept] = 0;
    sqlite3_vfs* inner = Wrapped(vfs);
    const int result = inner->xFullPathname(inner, path, size - kIdDigits, out);
    sqlite3_free(path);
    if (result != SQLITE_OK) return result;
    const size_t full = std::strlen(out);
    if (full + kIdDigits >= size_t(size)) return SQLITE_CANTOPEN;
    std::memcpy(out + full, name + kept, kIdDigits + 1);
    return SQLITE_OK;
}

int PageDelete(sqlite3_vfs* vfs, const char* name, int syncDirectory) {
    const size_t length = name ? std::strlen(name) : 0;
    const size_t cut = name ? IdInSuffix(name, length) : 0;
    if (!cut) return Wrapped(vfs)->xDelete(Wrapped(vfs), name, syncDirectory);
    char* renamed = WithoutId(name, length, cut);
    if (!renamed) return SQLITE_NOMEM;
    const int result = Wrapped(vfs)->xDelete(Wrapped(vfs), renamed + 4, syncDirectory);
    sqlite3_free(renamed);
    return result;
}

int PageAccess(sqlite3_vfs* vfs, const char* name, int flags, int* result) {
    const size_t length = name ? std::strlen(name) : 0;
    const size_t cut = name ? IdInSuffix(name, length) : 0;
    if (!cut) return Wrapped(vfs)->xAccess(Wrapped(vfs), name, flags, result);
    char* renamed = WithoutId(name, length, cut);
    if (!renamed) return SQLITE_NOMEM;
    const int answer = Wrapped(vfs)->xAccess(Wrapped(vfs), renamed + 4, flags, result);
    sqlite3_free(renamed);
    return answer;
}

void* PageDlOpen(sqlite3_vfs* vfs, const char* name) {
    return Wrapped(vfs)->xDlOpen(Wrapped(vfs), name);
}

void PageDlError(sqlite3_vfs* vfs, int size, char* message) {
    Wrapped(vfs)->xDlError(Wrapped(vfs), size, message);
}

void (*PageDlSym(sqlite3_vfs* vfs, void* library, const char* symbol))(void) {
    return Wrapped(vfs)->xDlSym(Wrapped(vfs), library, symbol);
}

void PageDlClose(sqlite3_vfs* vfs, void* library) {
    Wrapped(vfs)->xDlClose(Wrapped(vfs), library);
}

int PageRandomness(sqlite3_vfs* vfs, int size, char* out) {
    return Wrapped(vfs)->xRandomness(Wrapped(vfs), size, out);
}

int PageSleep(sqlite3_vfs* vfs, int microseconds) {
    return Wrapped(vfs)->xSleep(Wrapped(vfs), microseconds);
}

int PageCurrentTime(sqlite3_vfs* vfs, double* now) {
    return Wrapped(vfs)->xCurrentTime(Wrapped(vfs), now);
}

int PageGetLastError(sqlite3_vfs* vfs, int size, char* message) {
    sqlite3_vfs* inner = Wrapped(vfs);
    return inner->xGetLastError ? inner->xGetLastError(inner, size, message) : 0;
}

}  // namespace

void KxUSQLitePageVFS::Init() {
    if (!KxUComponent::Init(&g_vfsComponent, "KxUSQLitePageVFS")) return;
    KxUString::Init();
    if (sqlite3_initialize() != SQLITE_OK || sqlite3_vfs_find(GetName())) return;
    sqlite3_vfs* inner = sqlite3_vfs_find(nullptr);
    if (!inner) return;
    g_vfs = new sqlite3_vfs();
    g_vfs->iVersion = 1;
    g_vfs->szOsFile = int(sizeof(PageFile));
    g_vfs->mxPathname = 512;
    g_vfs->zName = GetName();
    g_vfs->pAppData = inner;
    g_vfs->xOpen = PageOpen;
    g_vfs->xDelete = PageDelete;
    g_vfs->xAccess = PageAccess;
    g_vfs->xFullPathname = PageFullPathname;
    g_vfs->xDlOpen = PageDlOpen;
    g_vfs->xDlError = PageDlError;
    g_vfs->xDlSym = PageDlSym;
    g_vfs->xDlClose = PageDlClose;
    g_vfs->xRandomness = PageRandomness;
    g_vfs->xSleep = PageSleep;
    g_vfs->xCurrentTime = PageCurrentTime;
    g_vfs->xGetLastError = PageGetLastError;
    if (sqlite3_vfs_register(g_vfs, 0) != SQLITE_OK) {
        delete g_vfs;
        g_vfs = nullptr;
    }
}

void KxUSQLitePageVFS::Term() {
    if (!KxUComponent::Term(&g_vfsComponent)) return;
    if (g_vfs) {
        sqlite3_vfs_unregister(g_vfs);
        delete g_vfs;
        g_vfs = nullptr;
    }
    KxUString::Term();
}

int32_t KxUSQLitePageVFS::IsInitialised() {
    return g_vfsComponent.initCount;
}

void KxUSQLitePageVFS::SetPageLoading(int32_t flag) {
    g_pageLoading.store(flag, std::memory_order_relaxed);
}

int32_t KxUSQLitePageVFS::GetPageLoading() {
    return g_pageLoading.load(std::memory_order_relaxed);
}
