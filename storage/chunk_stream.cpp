// The chunk container in all its versions. Below version 7 the table of contents sits at the
// front as reserved zero fields that are filled in after the chunks; version 7 appends chunks in batches
// and puts the table, its check words and a trailer with a copy of the header at the end. Fixed
// fields are little-endian binary or fixed-width hexadecimal text lines, so a reserved field always
// has the size of its value.
#include "storage/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/component.h"
#include "runtime/format.h"
#include "storage/blowfish_filter.h"
#include "storage/chunk_fields.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"
#include "storage/progress.h"

namespace {

// Reads and writes a container of named chunks, each chunk with its own stream and settings, over
// one block sink that the container shares with them and that owns the chunk records. On reading,
// Open parses the header and the table into records, and each chunk is then read by pointing the
// sink at its byte range and running the chunk's body reader. On writing, the chunks are created
// first and Open, WriteChunks and Close follow in that order. One running checksum collects names,
// flags and positions in the same order on both sides and is enciphered into two check words. Most
// failures leave a code in the sink's error field and return false.
KxUComponent g_chunk_stream_component;

// The key of the check words unless a host sets another.
constexpr uint8_t kBuiltInCheckKey[32] = {0x28, 0x65, 0x90, 0x37, 0xD4, 0x7C, 0x20, 0x3C, 0x2A, 0x44, 0x6B,
                                          0x55, 0x34, 0x5D, 0x58, 0x14, 0xA4, 0xB1, 0x44, 0x58, 0x19, 0xEA,
                                          0xDB, 0x4D, 0x80, 0x50, 0xAA, 0x04, 0x11, 0x6B, 0x40, 0x9B};
// Shared by all containers in the process and read whenever check words are made. Writer and
// reader must use the same key, or CheckTable fails with code 9. It starts as a copy of the
// built-in key, so no SetCheckKey call is needed for the default.
uint8_t g_checkKey[32] = {0x28, 0x65, 0x90, 0x37, 0xD4, 0x7C, 0x20, 0x3C, 0x2A, 0x44, 0x6B,
                          0x55, 0x34, 0x5D, 0x58, 0x14, 0xA4, 0xB1, 0x44, 0x58, 0x19, 0xEA,
                          0xDB, 0x4D, 0x80, 0x50, 0xAA, 0x04, 0x11, 0x6B, 0x40, 0x9B};
static_assert(sizeof kBuiltInCheckKey == sizeof g_checkKey);

// Also the size of the buffers that hold either header form, so it must stay the larger of the two
// lengths.
constexpr int32_t kLegacyHeader = 52;
// A form letter, a dash, three digits and a newline; a binary version 7 container starts with
// "B-008" and the newline.
constexpr int32_t kHeader = 6;

void CheckCipher(KxUBlowfishFilter* cipher) {
    cipher->SetKey(sizeof g_checkKey, g_checkKey);
}

// Both halves of one block carry the table's Adler-32 value.
void MakeCheckWords(uint32_t value, uint32_t* first, uint32_t* second) {
    KxUBlowfishFilter cipher;
    CheckCipher(&cipher);
    uint8_t block[8];
    // The value is laid out low byte first whatever the host's byte order: 0x11223344 gives 44 33
    // 22 11 44 33 22 11 before enciphering. The two words are taken from the result in the same
    // byte order, so they match across machines.
    for (int32_t i = 0; i < 4; ++i) block[i] = block[4 + i] = uint8_t(value >> (8 * i));
    cipher.EncipherBlock(block, block);
    *first =
        uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
    *second =
        uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
}

// The flags are part of the checksum, so they must be final before this is called; WriteChunks
// runs Prepare first for that reason.
void AddName(KxUChecksum* check, const KxUChunk* chunk) {
    check->UpdateString8(chunk->name.GetData());
    check->UpdateInt32s(&chunk->flags, 1);
}

void AddOffset(KxUChecksum* check, uint64_t offset, int32_t version) {
    if (version >= 2) {
        check->UpdateInt64s(&offset, 1);
    } else {
        // Below version 2 four bytes are hashed instead of eight, so the version given here must
        // be that of the container or the check words will not match.
        const uint32_t narrow = uint32_t(offset);
        check->UpdateInt32s(&narrow, 1);
    }
}

// Version 7 stores sizes instead of deriving them from offsets, so the checksum covers the whole
// record. ReadListed and Close both feed it once per entry, in table order.
void AddTableEntry(KxUChecksum* check, const KxUChunk* chunk) {
    AddName(check, chunk);
    check->UpdateInt64s(&chunk->offset, 1);
    check->UpdateInt64s(&chunk->size, 1);
    check->UpdateInt32s(&chunk->headerSize, 1);
    check->UpdateInt32s(&chunk->footerSize, 1);
}

// Whether two write streams would begin with the same header line: form, precision, typed mode,
// encoding letter, schema name and filter ids.
bool SameHeaderLine(const KxUWriteStream& a, const KxUWriteStream& b) {
    // A schema name without a schema counts as no schema, and so does a schema without a name;
    // both compare as "null".
    const auto schemaName = [](const KxUWriteStream& s) {
        return s.schema && s.schemaName ? s.schemaName : "null";
    };
    // The switches are compared as zero or nonzero, so 1 and 2 are equal here. For the encoding it
    // matters just whether it is 1.
    if ((a.text != 0) != (b.text != 0) || (a.doubles != 0) != (b.doubles != 0) ||
        (a.typed != 0) != (b.typed != 0) || (a.encoding == 1) != (b.encoding == 1) ||
        std::strcmp(schemaName(a), schemaName(b)) != 0 || a.filters.GetLength() != b.filters.GetLength()) {
        return false;
    }
    // The order of the filters counts as well: the same ids in another order make a different
    // line.
    for (int32_t i = 0; i < a.filters.GetLength(); ++i) {
        if (std::strcmp(a.filters[i]->GetId(), b.filters[i]->GetId()) != 0) return false;
    }
    return true;
}

// The cipher stage of a flag-2 chunk, keyed with its key text.
KxUBlowfishFilter* MakeChunkCipher(const KxUChunk* chunk) {
    KxUBlowfishFilter* cipher = new KxUBlowfishFilter;
    // With key encoding 1 the zero byte after the text belongs to the key: "abc" is a key of four
    // bytes then and of three otherwise. A reader must therefore set the same encoding as well as
    // the same text. The caller owns the returned filter.
    const int32_t length = chunk->keyText.GetLength() + (chunk->keyEncoding == 1 ? 1 : 0);
    cipher->SetKey(length, reinterpret_cast<const uint8_t*>(chunk->keyText.GetData()));
    return cipher;
}

// An empty key text counts as no key: Prepare leaves such a chunk unenciphered, and BeginChunk
// refuses an enciphered one with code 10.
bool HasKey(const KxUChunk* chunk) {
    return chunk->keyText.GetData() && chunk->keyText.GetLength() > 0;
}

template <typename Filters>
void RemoveFilter(Filters& filters, KxUStreamFilter* filter) {
    // Takes the filter out of the list without deleting it; a filter that is not in the list is
    // ignored.
    const int32_t at = filters.IndexOf(filter);
    if (at >= 0) filters.EraseAt(at);
}

}  // namespace

// ---- The component and the check key ----

void KxUChunkStream::Init() {
    // The services this code depends on are started when the component's own Init reports true,
    // and Term releases them in reverse order under the same kind of test.
    if (!KxUComponent::Init(&g_chunk_stream_component, "KxUChunkStream")) return;
    KxUStream::Init();
    KxUFileURL::Init();
}

void KxUChunkStream::Term() {
    if (!KxUComponent::Term(&g_chunk_stream_component)) return;
    KxUFileURL::Terminate();
    KxUStream::Term();
}

int32_t KxUChunkStream::IsInitialised() {
    return g_chunk_stream_component.initCount;
}

// Copies 32 bytes from the caller, or restores the built-in key when given null. The change
// applies to check words made from then on, in containers that are already open too.
void KxUChunkStream::SetCheckKey(const uint8_t* key) {
    std::memcpy(g_checkKey, key ? key : kBuiltInCheckKey, sizeof g_checkKey);
}

// The caller's buffer must have room for 32 bytes.
void KxUChunkStream::GetCheckKey(uint8_t* key) {
    std::memcpy(key, g_checkKey, sizeof g_checkKey);
}

// The result is false in every case, so callers can write "return Fail(code)" or "done ||
// Fail(code)". The code replaces an earlier one, while a null chunk leaves the recorded failed
// chunk as it was.
bool KxUChunkStream::Fail(int32_t code, KxUChunk* chunk) {
    sink.error = code;
    if (chunk) m_failedChunk = chunk;
    return false;
}

// ---- The shared block sink ----

KxUChunkFileSink::~KxUChunkFileSink() {
    // The sink owns the records of both directions, so chunks must come from new and must not be
    // deleted by whoever created them while they are listed.
    for (int32_t i = 0; i < chunks.GetLength(); ++i) delete chunks[i];
}

bool KxUChunkFileSink::RawWrite(const uint8_t* data, int32_t count) {
    return file && file->Write(data, uint32_t(count));
}

bool KxUChunkFileSink::Flush() {
    int32_t count = 0;
    const uint8_t* pending = TakeBuffered(&count);
    // Having nothing buffered counts as success, even without a file.
    return !pending || RawWrite(pending, count);
}

int32_t KxUChunkFileSink::RawRead(uint8_t* buffer, int32_t* count) {
    return ReadRange(buffer, uint32_t(m_blockSize), count);
}

int32_t KxUChunkFileSink::RawReadPart(uint8_t* buffer, int32_t count, int32_t* got) {
    // A negative count is turned into zero before the cast, which would otherwise make it a huge
    // limit.
    return ReadRange(buffer, uint32_t(count > 0 ? count : 0), got);
}

int32_t KxUChunkFileSink::ReadRange(uint8_t* buffer, uint32_t limit, int32_t* count) {
    *count = 0;
    // Code 2 means cancelled or no file. Reaching the end of the range is not an error here: it
    // returns 0 with a count of zero.
    if (cancelled || !file) return 2;
    // The remaining count keeps a section or chunk from reading into its neighbour: with 100 bytes
    // left and a block of 4096, 100 are requested.
    const uint32_t wanted = uint32_t(remaining < uint64_t(limit) ? remaining : uint64_t(limit));
    const uint32_t got = wanted ? file->Read(buffer, wanted) : 0;
    remaining -= got;
    *count = int32_t(got);
    if (progress && total && got) {
        // Maps progress within this range to the caller's share: with 250 of 1000 bytes left,
        // scale 0.5 and base 0.25, the result is 0.75 * 0.5 + 0.25 = 0.625.
        const double fraction = double(total - remaining) / double(total) * progressScale + progressBase;
        // A refusal from the callback takes effect on the next read; the bytes just read are still
        // delivered.
        if (!progress->Update(fraction < 1 ? fraction : 1)) cancelled = 1;
    }
    return 0;
}

// ---- The write progress stage ----

void KxUWriteProgress::Start(KxUProgress* callback, double totalBytes) {
    // Called once per WriteChunks, so the byte count runs on across all chunks of a batch and a
    // cancellation from an earlier batch is forgotten.
    progress = callback;
    total = totalBytes;
    done = 0;
    cancelled = 0;
}

void KxUWriteProgress::Wrap(KxUStreamSink* stage, bool isFilter) {
    // The stage is held as a plain sink, so the flag must tell truthfully whether it is a filter:
    // the casts in Unwrap, Stage and GetId rely on it.
    m_wrapped = stage;
    m_wrappedIsFilter = isFilter;
}

KxUStreamSink* KxUWriteProgress::Unwrap() {
    KxUStreamSink* stage = m_wrapped;
    // The filter goes back to its stream without the link that Stage gave it, so it keeps no
    // pointer to a stage of this write.
    if (m_wrappedIsFilter) static_cast<KxUStreamFilter*>(stage)->SetNext(nullptr);
    m_wrapped = nullptr;
    m_wrappedIsFilter = false;
    return stage;
}

KxUStreamSink* KxUWriteProgress::Stage() {
    // This object stands in the filter's place in the chain, so the next stage is known here and
    // not to the wrapped filter. It is passed on before every forwarded call.
    if (m_wrappedIsFilter) static_cast<KxUStreamFilter*>(m_wrapped)->SetNext(m_next);
    return m_wrapped;
}

bool KxUWriteProgress::Count(uint32_t count) {
    if (cancelled) return false;
    if (!progress) return true;
    // The report is made before the new bytes are added: with 250 of 1000 done and 100 arriving it
    // says 0.25. When the estimate is zero it says 0 until bytes have been counted and 1 from then
    // on.
    const double fraction = total > 0 ? done / total : (done > 0 ? 1.0 : 0.0);
    if (!progress->Update(fraction < 1 ? fraction : 1)) {
        // The flag stays set until the next Start, so every later Count fails at once and WriteOne
        // can tell a cancellation from a write error.
        cancelled = 1;
        return false;
    }
    done += count;
    return true;
}

bool KxUWriteProgress::BeginWrite(KxUWriteStream* stream) {
    return m_wrapped && Stage()->BeginWrite(stream);
}

bool KxUWriteProgress::GetWriteBuffer(uint8_t** buffer, int32_t* length) {
    return m_wrapped && Stage()->GetWriteBuffer(buffer, length);
}

bool KxUWriteProgress::Commit(int32_t count) {
    // The order matters: a negative count is refused before the cast to unsigned, and a cancelled
    // write is stopped before the bytes reach the wrapped stage.
    return m_wrapped && count >= 0 && Count(uint32_t(count)) && Stage()->Commit(count);
}

bool KxUWriteProgress::Flush() {
    return m_wrapped && Stage()->Flush();
}

bool KxUWriteProgress::EndWrite() {
    return m_wrapped && Stage()->EndWrite();
}

// The stage serves writing alone, so the calls of the read side all report failure.
bool KxUWriteProgress::BeginRead(KxUReadStream*) {
    return false;
}

int32_t KxUWriteProgress::GetReadBuffer(uint8_t** buffer, int32_t* length) {
    *buffer = nullptr;
    *length = 0;
    return 2;
}

bool KxUWriteProgress::Consume(int32_t) {
    return false;
}

bool KxUWriteProgress::EndRead() {
    return false;
}

const char* KxUWriteProgress::GetId() {
    // The header line carries filter ids, so the stage must answer with the id of the filter it
    // replaces, or a chunk written with progress would get a different header.
    return m_wrappedIsFilter ? static_cast<KxUStreamFilter*>(m_wrapped)->GetId() : "";
}

// ---- Read chunks ----

KxUReadChunk::KxUReadChunk(KxUReadChunkStream* chunkOwner, const char* chunkName)
    : KxUChunk(chunkName), owner(chunkOwner), stream(&chunkOwner->sink) {
    // The settings are copied at construction. A chunk without a header line of its own is decoded
    // with them, so they must be the container's.
    stream.CopySettings(chunkOwner->stream);
}

KxUReadChunk::~KxUReadChunk() {
    DropCipher();
}

void KxUReadChunk::DropCipher() {
    if (!cipher) return;
    // The filter leaves the stream's list before it is deleted, so the list never holds a dangling
    // pointer. The pointer is then cleared, which makes repeated calls harmless.
    RemoveFilter(stream.filters, cipher);
    delete cipher;
    cipher = nullptr;
}

void KxUReadChunk::Describe(KxUString& text) {
    KxUString wide;
    KxUString::FromUtf8(name.GetData(), name.GetLength(), &wide);
    if (headerSize || footerSize) {
        text.AppendFormat(u"Chunk %ls, %llu bytes (%u header, %u footer)\n", wide.GetData(),
                          (unsigned long long)size, headerSize, footerSize);
    } else {
        text.AppendFormat(u"Chunk %ls, %llu bytes\n", wide.GetData(), (unsigned long long)size);
    }
}

void KxUReadChunk::DescribeContents(KxUString& text) {
    text.SetEmpty();
}

bool KxUReadChunk::BeginRead(bool withHeader, bool withSchema) {
    return stream.Begin(withHeader, withSchema);
}

void KxUReadChunk::CancelPrefetch() {}

KxUFileURL* KxUReadChunk::GetURL() const {
    return owner->sink.file ? owner->sink.file->GetURL() : nullptr;
}

void KxUReadChunk::Prefetch() {
    // A multi-chunk is not requested as a whole. The mark is set after a request is made, so a
    // call that found no URL can be repeated later.
    if (isPrefetched || multi) return;
    KxUFileURL* url = GetURL();
    if (!url) return;
    url->manager->RequestRange(url, offset, size);
    isPrefetched = 1;
}

void KxUReadChunk::PrefetchHeaderFooter() {
    if (isPrefetched || isHeaderFooterPrefetched) return;
    KxUFileURL* url = GetURL();
    if (!url) return;
    // Each range is cut to the chunk's size. For a chunk at 1000 with 500 bytes and a footer of
    // 20, the footer request starts at 1480. The mark set below does not stop a later Prefetch of
    // the whole chunk.
    if (headerSize) url->manager->RequestRange(url, offset, std::min<uint64_t>(headerSize, size));
    if (footerSize) {
        const uint64_t footer = std::min<uint64_t>(footerSize, size);
        url->manager->RequestRange(url, offset + size - footer, footer);
    }
    isHeaderFooterPrefetched = 1;
}

bool KxUReadChunk::EndRead(bool skipRest) {
    return stream.End(skipRest);
}

// Runs the whole life of one chunk: BeginChunk places the sink, ReadBody consumes the data, and
// EndRead finishes the stream. A chunk that was already read returns true without touching the
// file or the callback.
bool KxUReadChunk::Read(KxUProgress* callback, double base, double scale) {
    if (isRead) return true;
    if (!multi) Prefetch();
    KxUChunkFileSink& sink = owner->sink;
    // These fields belong to the sink shared by the whole container, so chunks are read one at a
    // time, and each way out below clears the callback again.
    sink.progress = callback;
    sink.progressBase = base;
    sink.progressScale = scale;
    sink.cancelled = 0;
    if (!owner->BeginChunk(this)) {
        sink.progress = nullptr;
        return false;
    }
    m_progress = callback;
    ReadBody(stream);
    m_progress = nullptr;
    // Ending the stream may still pull data through the filters, so the cipher is dropped after
    // it. A nonzero endMode lets a body leave part of its data unread.
    const bool ended = EndRead(endMode != 0);
    DropCipher();
    sink.progress = nullptr;
    // Cancelling makes the stream fail as well, so it is tested first and reported as 8 instead of
    // as a damaged chunk.
    if (sink.cancelled) return owner->Fail(8);
    if (!ended) return owner->Fail(5, this);
    isRead = 1;
    return true;
}

bool KxUReadChunk::ReadIfNeeded() {
    return isRead || Read(nullptr, 0, 1);
}

KxUUnknownChunk::KxUUnknownChunk(KxUReadChunkStream* chunkOwner, const char* chunkName)
    : KxUReadChunk(chunkOwner, chunkName) {
    // Marked as fetched and read from the start, so ReadAll, Prefetch and the unread total pass
    // over it, while its record keeps its place in the list.
    isPrefetched = 1;
    isRead = 1;
    isUnknown = 1;
}

void KxUUnknownChunk::ReadBody(KxUReadStream&) {}

// ---- Reading a container ----

KxUReadChunkStream::KxUReadChunkStream(KxUChunkFile* file) : KxUChunkStream(file), stream(&sink) {}

KxUReadChunkStream::~KxUReadChunkStream() = default;

// A null name is treated as an empty one. With duplicate names the first in table order is found;
// no match gives -1.
int32_t KxUReadChunkStream::FindChunk(const char* chunkName) const {
    const char* wanted = chunkName ? chunkName : "";
    for (int32_t i = 0; i < sink.chunks.GetLength(); ++i) {
        const char* have = sink.chunks[i]->name.GetData();
        if (std::strcmp(have ? have : "", wanted) == 0) return i;
    }
    return -1;
}

uint64_t KxUReadChunkStream::GetTotalSize(int32_t unreadOnly) const {
    uint64_t sum = 0;
    for (int32_t i = 0; i < sink.chunks.GetLength(); ++i) {
        if (!unreadOnly || !GetChunk(i)->isRead) sum += GetChunk(i)->size;
    }
    return sum;
}

void KxUReadChunkStream::PrefetchAll() {
    for (int32_t i = 0; i < sink.chunks.GetLength(); ++i) GetChunk(i)->Prefetch();
}

void KxUReadChunkStream::CancelPrefetch() {
    if (KxUFileURL* url = sink.file ? sink.file->GetURL() : nullptr) url->manager->CancelAll();
    for (int32_t i = 0; i < sink.chunks.GetLength(); ++i) GetChunk(i)->CancelPrefetch();
}

bool KxUReadChunkStream::ReadAll(KxUProgress* callback, double base, double scale) {
    // All ranges are requested before the first chunk is read, so later chunks can be on their way
    // while earlier ones are being parsed.
    PrefetchAll();
    double total = 1;
    if (callback) {
        const uint64_t unread = GetTotalSize(1);
        // One stands in for an empty total so that the divisions below stay defined.
        total = unread ? double(unread) : 1;
    }
    double done = 0;
    for (int32_t i = 0; i < sink.chunks.GetLength(); ++i) {
        KxUReadChunk* chunk = GetChunk(i);
        if (chunk->isRead) continue;
        const double size = double(chunk->size);
        // Each chunk gets a share in proportion to its size: for unread chunks of 300 and 100
        // bytes with base 0 and scale 1, the first covers 0 to 0.75 and the second 0.75 to 1.
        // After a failure the chunks already read stay marked, so another call goes on with the
        // rest.
        if (!chunk->Read(callback, base + scale * done / total, scale * size / total)) return false;
        done += size;
    }
    return true;
}

// A chunk that starts where the file stands, as the next one does when chunks are read in order,
// needs no seek: a seek would throw away what the file has read ahead.
bool KxUReadChunkStream::BeginChunk(KxUReadChunk* chunk) {
    // Must be set before the stream begins, since ReadRange limits every read by the remaining
    // count.
    sink.total = sink.remaining = chunk->size;
    if (!sink.file) return Fail(2);
    if (sink.file->Tell() != int64_t(chunk->offset) && !sink.file->Seek(chunk->offset)) return Fail(2);
    if (chunk->flags & 2) {
        // An enciphered chunk has no header line of its own, so flag 2 without flag 1 is treated
        // as a malformed container.
        if (!(chunk->flags & 1)) return Fail(3);
        // The chunk is recorded as the failed one, so a caller can find it, set its key text and
        // read it again without reopening the container.
        if (!HasKey(chunk)) return Fail(10, chunk);
        // A multi-chunk begins again on every reset or retry of its header: one cipher at a time.
        chunk->DropCipher();
        chunk->cipher = MakeChunkCipher(chunk);
        // Appended last, next to the sink, so the data is deciphered before the other filters see
        // it; WriteOne puts its cipher at the same place.
        chunk->stream.filters.PushBack(chunk->cipher);
    }
    if (!chunk->BeginRead(!(chunk->flags & 1), schemaFlag != 0)) {
        chunk->DropCipher();
        return Fail(5, chunk);
    }
    // Without a header line the chunk's stream cannot learn the data version itself, so it takes
    // the container's.
    if (chunk->flags & 1) chunk->stream.dataVersion = stream.dataVersion;
    return true;
}

// Begins a section of the given length at the current position of the file.
bool KxUReadChunkStream::OpenSection(uint64_t length) {
    sink.total = sink.remaining = length;
    if (stream.Begin(sink.sectionHeader != 0, schemaFlag != 0)) return true;
    // Stream error 14 becomes 6, the code Open also gives for a version number it does not
    // support; other failures become 4.
    return Fail(stream.error == 14 ? 6 : 4);
}

// The entries of a names section (withTable false) or of a version-7 table section; records are
// made as entries arrive, so a count larger than the data stops at the first missing value.
bool KxUReadChunkStream::ReadListed(bool withTable) {
    // OpenFront goes on adding offsets to this same checksum after the names, so nothing may reset
    // it between here and CheckTable.
    m_check.Reset();
    const int32_t count = stream.ReadCount();
    KxUString8 chunkName;
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        stream.ReadString(chunkName);
        if (stream.error) break;
        if (!chunkName.GetData()) {
            stream.End(false);
            return Fail(3);
        }
        KxUReadChunk* chunk = CreateChunk(chunkName.GetData());
        // A name that CreateChunk does not take still gets a record. Leaving it out would shift
        // the table entries of OpenFront, which are matched to records by index.
        if (!chunk) chunk = new KxUUnknownChunk(this, chunkName.GetData());
        // Listed before its fields are read, so the sink owns the record even if the data ends in
        // the middle of the entry.
        sink.chunks.PushBack(chunk);
        chunk->flags = stream.ReadKind12Word();
        if (withTable) {
            chunk->offset = stream.ReadUInt64();
            chunk->size = stream.ReadUInt64();
            chunk->headerSize = stream.ReadUInt32();
            chunk->footerSize = stream.ReadUInt32();
            AddTableEntry(&m_check, chunk);
        } else {
            AddName(&m_check, chunk);
        }
    }
    if (!stream.End(true)) return Fail(4);
    return true;
}

bool KxUReadChunkStream::CheckTable(uint32_t first, uint32_t second) {
    uint32_t expectedFirst = 0;
    uint32_t expectedSecond = 0;
    MakeCheckWords(m_check.GetValue(), &expectedFirst, &expectedSecond);
    return (first == expectedFirst && second == expectedSecond) || Fail(9);
}

// Versions 0 to 6: table position, names section, then the table of offsets.
bool KxUReadChunkStream::OpenFront(uint64_t length) {
    const int32_t version = sink.version;
    KxUChunkFields fields(sink.file, stream.text, version, &sink.error);
    uint64_t tablePosition = 0;
    if (!fields.Get64(&tablePosition)) return false;
    const int64_t here = sink.file->Tell();
    // The table must lie behind the current position and within the file. The gap is the names
    // section: with the file at 14 and the table at 200 it is 186 bytes long.
    if (here < 0 || tablePosition < uint64_t(here) || tablePosition > length) return Fail(2);
    if (!OpenSection(tablePosition - uint64_t(here)) || !ReadListed(false)) return false;
    if (!sink.file->Seek(tablePosition)) return Fail(2);
    uint32_t first = 0;
    uint32_t second = 0;
    if (version >= 1 && (!fields.Get32(&first) || !fields.Get32(&second))) return false;
    const int32_t count = GetChunkCount();
    for (int32_t i = 0; i < count; ++i) {
        KxUReadChunk* chunk = GetChunk(i);
        if (!fields.Get64(&chunk->offset)) return false;
        if (version >= 6 && (!fields.Get32(&chunk->headerSize) || !fields.Get32(&chunk->footerSize)))
            return false;
        // These versions store no sizes, so each comes from the next offset: offsets 300 and 500
        // with an end of 900 give sizes 200 and 400. If offsets decrease, the unsigned difference
        // wraps, but the order test further down then fails the open.
        if (i > 0) GetChunk(i - 1)->size = chunk->offset - GetChunk(i - 1)->offset;
        AddOffset(&m_check, chunk->offset, version);
    }
    uint64_t end = 0;
    if (!fields.Get64(&end)) return false;
    if (count > 0) GetChunk(count - 1)->size = end - GetChunk(count - 1)->offset;
    AddOffset(&m_check, end, version);
    // Version 0 has no check words. The checksum must have taken in names, offsets and end in that
    // order, as WriteFront, WriteChunks and FillTable add them.
    if (version >= 1 && !CheckTable(first, second)) return false;

    const uint64_t entry = uint64_t(fields.Size64()) + (version >= 6 ? 2u * uint64_t(fields.Size32()) : 0u);
    // With fields of 8 and 4 bytes, a version 6 table for two chunks takes 8 for the check words,
    // 2 * 16 for the entries and 8 for the end, 48 in all.
    const uint64_t tableSize = (version >= 1 ? 2u * uint64_t(fields.Size32()) : 0u) +
                               uint64_t(count) * entry + uint64_t(fields.Size64());
    if (tableSize > length - tablePosition) return Fail(2);
    uint64_t previous = tablePosition + tableSize;
    for (int32_t i = 0; i < count; ++i) {
        const KxUReadChunk* chunk = GetChunk(i);
        // Offsets may not go backwards, and the first may not lie inside the table. Equal offsets
        // are accepted, since an empty chunk ends where it starts.
        if (chunk->offset < previous) return Fail(2);
        previous = chunk->offset;
    }
    if (end < previous || end > length) return Fail(2);
    // For these versions the member holds the end of the last chunk, not the place of the table.
    m_tablePosition = end;
    return true;
}

// Version 7: the trailer at the end of the file names the table section, which ends at the
// check words.
bool KxUReadChunkStream::OpenTrailer(int64_t start, uint64_t length, const uint8_t* header,
                                     int32_t headerLength) {
    KxUChunkFields fields(sink.file, stream.text, sink.version, &sink.error);
    const uint64_t h = uint64_t(headerLength);
    // With fields of 4 and 8 bytes and a six-byte header this is 8 + 8 + 6 = 22 bytes.
    const uint64_t tail = uint64_t(2 * fields.Size32() + fields.Size64()) + h;  // check words and trailer
    // Tested before the subtractions below, which would wrap around on a shorter file.
    if (length < uint64_t(start) + h + tail) return Fail(7);
    if (!sink.file->Seek(length - h - uint64_t(fields.Size64()))) return Fail(2);
    uint64_t tablePosition = 0;
    if (!fields.Get64(&tablePosition)) return false;
    uint8_t copy[kLegacyHeader];
    if (sink.file->Read(copy, uint32_t(headerLength)) != uint32_t(headerLength)) return Fail(7);
    // The trailer must repeat the opening header byte for byte. A file that was cut short or has
    // data behind the trailer normally fails here with code 12.
    if (std::memcmp(copy, header, size_t(headerLength)) != 0) return Fail(12);
    const uint64_t tableEnd = length - tail;
    if (tablePosition < uint64_t(start) + h || tablePosition > tableEnd) return Fail(2);
    if (!sink.file->Seek(tablePosition)) return Fail(2);
    // The section has no stored length; it is whatever lies between its start and the check words.
    if (!OpenSection(tableEnd - tablePosition) || !ReadListed(true)) return false;
    if (!sink.file->Seek(tableEnd)) return Fail(2);
    uint32_t first = 0;
    uint32_t second = 0;
    if (!fields.Get32(&first) || !fields.Get32(&second) || !CheckTable(first, second)) return false;
    for (int32_t i = 0; i < GetChunkCount(); ++i) {
        const KxUReadChunk* chunk = GetChunk(i);
        // The chunk must end at or before the table. Comparing the size with the room left avoids
        // adding offset and size, a sum that could overflow. Neither order nor gaps between chunks
        // are checked.
        if (chunk->offset > tablePosition || chunk->size > tablePosition - chunk->offset) return Fail(2);
    }
    m_tablePosition = tablePosition;
    return true;
}

bool KxUReadChunkStream::Open() {
    sink.error = 0;
    m_failedChunk = nullptr;
    sink.progress = nullptr;
    if (!sink.file) return Fail(1);
    // The header is expected at the current position, which need not be zero, while the length and
    // all stored positions count from the start of the file.
    const int64_t start = sink.file->Tell();
    const int64_t fileLength = sink.file->GetLength();
    if (start < 0 || fileLength < 0) return Fail(2);
    const uint64_t length = uint64_t(fileLength);

    uint8_t header[kLegacyHeader];
    int32_t headerLength = kHeader;
    if (sink.file->Read(header, kHeader) != kHeader) return Fail(7);
    int32_t numberAt = 2;
    if (header[0] == 'B' && header[1] == '-') {
        stream.text = 0;
    } else if (header[0] == 'A' && header[1] == '-') {
        stream.text = 1;
    } else {
        headerLength = kLegacyHeader;
        numberAt = 48;
        stream.text = 0;
        // Six bytes were already consumed by the test for the short form, so the long form is read
        // again from the start. Either way the file is left right behind the header, where
        // OpenFront goes on reading.
        if (!sink.file->Seek(uint64_t(start)) || sink.file->Read(header, kLegacyHeader) != kLegacyHeader) {
            return Fail(7);
        }
    }
    int32_t value = 0;
    int32_t digits = 0;
    for (int32_t at = numberAt; at < headerLength && header[at] >= '0' && header[at] <= '9'; ++at, ++digits) {
        // Once the value reaches 1000 further digits are counted but not added, so a long run of
        // digits cannot overflow and is still rejected as too high.
        if (value < 1000) value = value * 10 + (header[at] - '0');
    }
    if (digits == 0 || value < 1) return Fail(7);
    if (value - 1 >= 8) return Fail(6);
    // The stored number is one more than the version: 008 means version 7 and 001 means version 0.
    sink.version = value - 1;

    const bool opened =
        sink.version < 7 ? OpenFront(length) : OpenTrailer(start, length, header, headerLength);
    if (!opened) return false;
    for (int32_t i = 0; i < GetChunkCount(); ++i) {
        const KxUReadChunk* chunk = GetChunk(i);
        // The sum is made in 64 bits, since two large 32-bit lengths could wrap and seem to fit.
        // The test guarantees that header and footer ranges do not overlap.
        if (uint64_t(chunk->headerSize) + chunk->footerSize > chunk->size) return Fail(2);
    }
    return sink.error == 0;
}

// ---- Write chunks ----

KxUWriteChunk::KxUWriteChunk(KxUWriteChunkStream* chunkOwner, const char* chunkName)
    : KxUChunk(chunkName), owner(chunkOwner), stream(&chunkOwner->sink) {
    stream.CopySettings(chunkOwner->stream);
    // The chunk registers itself, so the order of construction is the order in the file, and the
    // sink takes over ownership.
    chunkOwner->sink.chunks.PushBack(this);
}

bool KxUWriteChunk::BeginWrite(bool withHeader, bool withSchema) {
    return stream.Begin(withHeader, withSchema);
}

bool KxUWriteChunk::EndWrite() {
    return stream.End();
}

uint64_t KxUWriteChunk::GetSizeEstimate() {
    // A chunk that keeps this default adds nothing to the progress total, though its bytes are
    // still counted as they are written.
    return 0;
}

// ---- Writing a container ----

KxUWriteChunkStream::KxUWriteChunkStream(KxUChunkFile* file)
    : KxUChunkStream(file), stream(&sink), m_progress(new KxUWriteProgress) {}

KxUWriteChunkStream::~KxUWriteChunkStream() {
    delete m_progress;
}

bool KxUWriteChunkStream::WriteHeader() {
    char header[8];
    // The text takes six characters and its terminator fits the buffer but is not written. Open
    // limits the version to 0 to 7, so three digits are enough.
    KxUSysSnprintf(header, sizeof header, "%s%03d\n", stream.text ? "A-" : "B-", int(sink.version + 1));
    return sink.file->Write(header, kHeader) || Fail(2);
}

bool KxUWriteChunkStream::Open() {
    if (!sink.file) return Fail(1);
    if (sink.version < 0 || sink.version > 7) return Fail(6);
    m_firstUnwritten = 0;
    m_wroteBatch = false;
    // The header goes out at once, so the version and the text mode must be chosen before Open.
    return WriteHeader();
}

bool KxUWriteChunkStream::ReportProgress(uint32_t count) {
    return m_progress->Count(count);
}

// Flags 1 and 2 of the chunks to be written. A keyed chunk that cannot be enciphered fails the
// batch before anything is written, so that no key text leaves its contents readable.
bool KxUWriteChunkStream::Prepare(int32_t first) {
    for (int32_t i = first; i < GetChunkCount(); ++i) {
        KxUWriteChunk* chunk = GetChunk(i);
        // Both bits are worked out afresh and the others are kept, so preparing a chunk again
        // after a failure gives the same result.
        chunk->flags &= ~3u;
        // In a text container no chunk shares the header, so each writes its own, and a chunk with
        // a key is refused there.
        const bool shares = !stream.text && SameHeaderLine(stream, chunk->stream);
        if (shares) chunk->flags |= 1;
        if (HasKey(chunk)) {
            if (!shares || sink.version < 1) return Fail(5, chunk);
            chunk->flags |= 2;
        }
    }
    return true;
}

// Below version 7: the table position, the names section and the reserved fields of the table.
bool KxUWriteChunkStream::WriteFront(int32_t first) {
    const int32_t version = sink.version;
    KxUChunkFields fields(sink.file, stream.text, version, &sink.error);
    const int64_t front = sink.file->Tell();
    if (front < 0) return Fail(2);
    // Holds the place of the table position, which is not known until the names section has been
    // written.
    if (!fields.Put64(0)) return false;
    if (!stream.Begin(sink.sectionHeader != 0, schemaFlag != 0)) return Fail(4);
    m_check.Reset();
    stream.WriteInt32Value(GetChunkCount() - first);
    for (int32_t i = first; i < GetChunkCount(); ++i) {
        const KxUWriteChunk* chunk = GetChunk(i);
        stream.WriteString(chunk->name.GetData());
        stream.WriteKind12Word(chunk->flags);
        AddName(&m_check, chunk);
    }
    if (!stream.End()) return Fail(4);
    const int64_t table = sink.file->Tell();
    if (table < 0 || !sink.file->Seek(uint64_t(front))) return Fail(2);
    if (!fields.Put64(uint64_t(table))) return false;
    if (!sink.file->Seek(uint64_t(table))) return Fail(2);
    // Kept for FillTable, which comes back here once the chunks are written.
    m_tableOffset = uint64_t(table);
    // The zero fields must have the same order and widths as the values FillTable writes, or it
    // would overwrite the first chunk. Behind them the file stands where that chunk begins.
    if (version >= 1 && (!fields.Put32(0) || !fields.Put32(0))) return false;
    for (int32_t i = first; i < GetChunkCount(); ++i) {
        if (!fields.Put64(0)) return false;
        if (version >= 6 && (!fields.Put32(0) || !fields.Put32(0))) return false;
    }
    return fields.Put64(0);
}

// One chunk's contents, its chain from the body outward: the progress stage, the filters of its
// settings, the cipher stage, the block sink.
bool KxUWriteChunkStream::WriteOne(KxUWriteChunk* chunk) {
    KxUWriteStream& body = chunk->stream;
    KxUBlowfishFilter* cipher = nullptr;
    if (chunk->flags & 2) {
        cipher = MakeChunkCipher(chunk);
        body.filters.PushBack(cipher);
    }
    const bool counting = m_progress->progress != nullptr;
    // The progress stage takes the place of the first filter, so it counts the bytes as the body
    // hands them over, before filtering changes their number. Without filters it stands in front
    // of the sink.
    const bool wrapsFilter = counting && body.filters.GetLength() > 0;
    if (wrapsFilter) {
        m_progress->Wrap(body.filters[0], true);
        body.filters[0] = m_progress;
    } else if (counting) {
        m_progress->Wrap(body.GetSink(), false);
        body.SetSink(m_progress);
    }
    bool written = chunk->BeginWrite(!(chunk->flags & 1), schemaFlag != 0);
    if (written) {
        chunk->WriteBody(body);
        written = chunk->EndWrite();
    }
    // Unwrapping has to come before the cipher is removed: when the cipher is the only filter, the
    // list holds the progress stage in its place and RemoveFilter would not find it.
    if (wrapsFilter) {
        body.filters[0] = static_cast<KxUStreamFilter*>(m_progress->Unwrap());
    } else if (counting) {
        body.SetSink(m_progress->Unwrap());
    }
    if (cipher) {
        RemoveFilter(body.filters, cipher);
        delete cipher;
    }
    // A cancelled write also shows up as a failed one, so the flag is tested first to report 8
    // instead of 5.
    if (m_progress->cancelled) return Fail(8);
    return written || Fail(5, chunk);
}

// Below version 7: the check words, offsets and end offset into the reserved fields.
bool KxUWriteChunkStream::FillTable(int32_t first) {
    const int32_t version = sink.version;
    KxUChunkFields fields(sink.file, stream.text, version, &sink.error);
    const int64_t end = sink.file->Tell();
    if (end < 0) return Fail(2);
    // The end offset is the last value in the checksum, so it is added before the check words are
    // made.
    AddOffset(&m_check, uint64_t(end), version);
    if (!sink.file->Seek(m_tableOffset)) return Fail(2);
    if (version >= 1) {
        uint32_t firstWord = 0;
        uint32_t secondWord = 0;
        MakeCheckWords(m_check.GetValue(), &firstWord, &secondWord);
        if (!fields.Put32(firstWord) || !fields.Put32(secondWord)) return false;
    }
    for (int32_t i = first; i < GetChunkCount(); ++i) {
        const KxUWriteChunk* chunk = GetChunk(i);
        if (!fields.Put64(chunk->offset)) return false;
        if (version >= 6 && (!fields.Put32(chunk->headerSize) || !fields.Put32(chunk->footerSize)))
            return false;
    }
    if (!fields.Put64(uint64_t(end))) return false;
    // Returns the file to the end of the last chunk, so whatever the caller writes next does not
    // land in the table.
    return sink.file->Seek(uint64_t(end)) || Fail(2);
}

bool KxUWriteChunkStream::WriteChunks(KxUProgress* callback) {
    if (!sink.file) return Fail(1);
    const int32_t version = sink.version;
    // The table at the front is reserved once for a fixed number of chunks, so these versions take
    // a single batch. A second call returns false and leaves the error code unchanged.
    if (version < 7 && m_wroteBatch) return false;
    const int32_t first = m_firstUnwritten;
    const int32_t count = GetChunkCount();
    m_failedChunk = nullptr;
    double total = 0;
    if (callback) {
        for (int32_t i = first; i < count; ++i) total += double(GetChunk(i)->GetSizeEstimate());
    }
    m_progress->Start(callback, total);
    if (!Prepare(first)) return false;
    // Set after Prepare, which writes nothing, so a batch refused there can be corrected and tried
    // again.
    m_wroteBatch = true;
    if (version < 7 && !WriteFront(first)) return false;
    KxUChunkFields fields(sink.file, stream.text, version, &sink.error);
    int64_t offset = sink.file->Tell();
    for (int32_t i = first; i < count; ++i) {
        KxUWriteChunk* chunk = GetChunk(i);
        if (offset < 0) return Fail(2);
        // A 32-bit table cannot hold the offset: fail before the chunk is written.
        if (version < 2 && uint64_t(offset) > 0xFFFFFFFFull) return Fail(2);
        chunk->offset = uint64_t(offset);
        if (version < 7) AddOffset(&m_check, chunk->offset, version);
        if (!WriteOne(chunk)) return false;
        const int64_t after = sink.file->Tell();
        if (after < offset) return Fail(2);
        // Version 7 stores this size in its table: a chunk from 6 to 506 gets 500. Older versions
        // leave it to the reader, which derives it from neighbouring offsets.
        if (version == 7) chunk->size = uint64_t(after - offset);
        offset = after;
    }
    if (version < 7 && !FillTable(first)) return false;
    // Moved forward once the whole batch has succeeded, so chunks of a failed batch are not listed
    // by Close.
    m_firstUnwritten = count;
    return true;
}

bool KxUWriteChunkStream::Close() {
    // The older versions are complete after WriteChunks, so nothing is left to write.
    if (sink.version < 7) return true;
    if (!sink.file) return Fail(1);
    KxUChunkFields fields(sink.file, stream.text, sink.version, &sink.error);
    const int64_t table = sink.file->Tell();
    if (table < 0) return Fail(2);
    if (!stream.Begin(sink.sectionHeader != 0, schemaFlag != 0)) return Fail(4);
    m_check.Reset();
    // The table lists the chunks of all finished batches; those created after the last WriteChunks
    // are left out.
    stream.WriteInt32Value(m_firstUnwritten);
    for (int32_t i = 0; i < m_firstUnwritten; ++i) {
        const KxUWriteChunk* chunk = GetChunk(i);
        stream.WriteString(chunk->name.GetData());
        stream.WriteKind12Word(chunk->flags);
        stream.WriteUInt64(chunk->offset);
        stream.WriteUInt64(chunk->size);
        stream.WriteUInt32(chunk->headerSize);
        stream.WriteUInt32(chunk->footerSize);
        AddTableEntry(&m_check, chunk);
    }
    if (!stream.End()) return Fail(4);
    uint32_t firstWord = 0;
    uint32_t secondWord = 0;
    MakeCheckWords(m_check.GetValue(), &firstWord, &secondWord);
    // The order is the one OpenTrailer expects when it counts back from the end of the file: check
    // words, table position, header copy. Each step runs only if the one before it succeeded.
    return fields.Put32(firstWord) && fields.Put32(secondWord) && fields.Put64(uint64_t(table)) &&
           WriteHeader();
}
