// Writing: the stream fills the writer's block sink, whose raw writes are copied into the chain
// head's window, cut at segment ends, where the chain is flushed and the stored size is taken
// from the chunk file. Reading: one segment at a time is decoded through the taken-over filters
// into a memory slot (or, when no slot can be had, straight into the temporary file), never past
// its expected size.
#include "storage/segment_chunk_file.h"

#include <cstring>

#include "runtime/memory.h"
#include "storage/file_url.h"
#include "storage/object_stream.h"
#include "storage/stream_sink.h"

namespace {

// Segment tables store each size in 32 bits, so a larger stored segment cannot be recorded.
constexpr uint64_t kMaxSegmentField = 0xFFFFFFFFull;
constexpr uint32_t kMostHeld = 64u << 20;  // larger segments, only from damaged tables, skip memory
constexpr uint64_t kUnknown = ~0ull;       // a temporary file position that must be sought first

// Links the filters in list order, then the sink; the first stage.
KxUStreamSink* LinkStages(KxUPtrVector<KxUStreamFilter>& filters, KxUStreamSink* sink) {
    const int32_t count = filters.GetLength();
    for (int32_t i = 0; i < count; ++i) filters[i]->SetNext(i + 1 < count ? filters[i + 1] : sink);
    // Without filters the sink is its own head, so callers need no separate path for unfiltered
    // streams.
    return count ? filters[0] : sink;
}

// Filters go back to their stream afterwards, so they must not keep pointers into a chain that no
// longer exists.
void UnlinkStages(KxUPtrVector<KxUStreamFilter>& filters) {
    for (int32_t i = 0; i < filters.GetLength(); ++i) filters[i]->SetNext(nullptr);
}

// Puts bytes at the file's current position, so the caller seeks to the segment's start first. The
// file is borrowed, and a failed write stops the decoding.
struct IntoFile final : KxUSegmentChain::Output {
    explicit IntoFile(KxUChunkFile* target) : file(target) {}
    bool Put(const uint8_t* bytes, uint32_t count) override { return file->Write(bytes, count); }
    KxUChunkFile* file;
};

}  // namespace

// ---- Writing ----

KxUSegmentWriteChunkFile::~KxUSegmentWriteChunkFile() {
    // Completes a writer that is still running and hands the stream its filters and sink back, so
    // the stream must still exist. The result is lost here; call Finish directly when it matters.
    Finish();
}

// Deleting runs the destructor, so an active writer is still finished and its stream restored. A
// null writer is allowed and gives false.
bool KxUSegmentWriteChunkFile::Discard(KxUSegmentWriteChunkFile*& writer) {
    const bool stoppedEarly = writer && writer->IsActive();
    delete writer;
    writer = nullptr;
    return stoppedEarly;
}

bool KxUSegmentWriteChunkFile::Start(KxUChunkFile* chunkFile, KxUWriteStream* stream, uint32_t segmentSize) {
    // A segment size of 0 would leave Write copying pieces of zero bytes without ever advancing.
    if (m_stream || segmentSize == 0) return false;
    const int64_t at = chunkFile->Tell();
    if (at < 0) return false;
    m_realSink = stream->GetSink();
    m_filters = stream->filters;
    const int32_t count = m_filters.GetLength();
    for (int32_t i = 0; i <= count; ++i) {
        KxUStreamSink* stage = i < count ? m_filters[i] : m_realSink;
        if (!stage->BeginWrite(stream)) {
            // Ends just the stages already begun. The stream's own filters and sink have not been
            // touched yet, so after a failure it can go on as before.
            for (int32_t j = 0; j < i; ++j) m_filters[j]->EndWrite();
            m_filters.Resize(0);
            m_realSink = nullptr;
            return false;
        }
    }
    m_head = LinkStages(m_filters, m_realSink);
    m_stream = stream;
    m_file = chunkFile;
    m_segmentSize = m_left = segmentSize;
    m_buffer = nullptr;
    m_count = 0;
    m_segmentStart = uint64_t(at);
    m_storedSizes.Resize(0);
    m_failed = false;
    // Only now, with each stage begun, is the stream diverted: it loses its filters and writes
    // plain bytes to m_sink, while the filters run behind this writer.
    stream->filters.Resize(0);
    stream->SetSink(&m_sink);
    return true;
}

bool KxUSegmentWriteChunkFile::Commit() {
    if (!m_buffer) return true;
    // The used part is whatever is no longer free: a window of 4096 with 1000 left commits 3096
    // bytes. The window is dropped before the call, so it cannot be committed twice, even when
    // committing fails.
    const int32_t used = m_bufferSize - m_room;
    m_buffer = nullptr;
    return m_head->Commit(used);
}

// Flushing closes the compressed unit, so the chunk file then holds all of the segment.
bool KxUSegmentWriteChunkFile::EndSegment() {
    if (!m_head->Flush()) return false;
    const int64_t at = m_file->Tell();
    if (at < 0 || uint64_t(at) < m_segmentStart || uint64_t(at) - m_segmentStart > kMaxSegmentField)
        return false;
    // The list holds signed values, so a size above 2 GB is kept by its bit pattern: 3000000000 is
    // stored as -1294967296 and has to be read back as unsigned.
    m_storedSizes.PushBack(int32_t(uint32_t(uint64_t(at) - m_segmentStart)));
    m_segmentStart = uint64_t(at);
    m_left = m_segmentSize;
    return true;
}

// Cuts the input at whichever comes first, the end of the window or the end of the segment. With
// segments of 100 and a large window, 250 bytes go out as 100, 100 and 50, and the first two each
// close a segment. A failure is remembered, and later calls are refused.
bool KxUSegmentWriteChunkFile::Write(const void* data, uint32_t count) {
    if (!m_stream || m_failed) return false;
    const uint8_t* from = static_cast<const uint8_t*>(data);
    while (count > 0) {
        if (!m_buffer) {
            if (!m_head->GetWriteBuffer(&m_buffer, &m_bufferSize) || !m_buffer || m_bufferSize <= 0) {
                m_buffer = nullptr;
                m_failed = true;
                return false;
            }
            m_room = m_bufferSize;
        }
        uint32_t piece = count < uint32_t(m_room) ? count : uint32_t(m_room);
        if (piece > m_left) piece = m_left;
        std::memcpy(m_buffer + (m_bufferSize - m_room), from, piece);
        from += piece;
        count -= piece;
        m_room -= int32_t(piece);
        m_left -= piece;
        m_count += piece;
        const bool segmentDone = m_left == 0;
        // The commit must come before EndSegment, because flushing can only push out bytes the
        // chain has already been given.
        if ((m_room == 0 || segmentDone) && !Commit()) m_failed = true;
        if (!m_failed && segmentDone && !EndSegment()) m_failed = true;
        if (m_failed) return false;
    }
    return true;
}

bool KxUSegmentWriteChunkFile::Finish() {
    if (!m_stream) return false;
    bool finished = !m_failed && Commit();
    // A segment that was filled exactly has already been closed by Write and m_left is full again,
    // so no empty segment is added. After 250 bytes in segments of 100 the remaining 50 become the
    // third; after 200 there are just two.
    if (finished && m_left < m_segmentSize) finished = EndSegment();
    // Runs after a failure too, since the stream must get its filters and sink back in either
    // case.
    Release();
    return finished;
}

void KxUSegmentWriteChunkFile::Release() {
    UnlinkStages(m_filters);
    bool ended = true;
    // EndWrite stands before the && so that each filter is ended even after an earlier one has
    // failed.
    for (int32_t i = 0; i < m_filters.GetLength(); ++i) ended = m_filters[i]->EndWrite() && ended;
    ended = m_realSink->EndWrite() && ended;
    if (!ended) m_failed = true;
    m_stream->filters = m_filters;
    m_stream->SetSink(m_realSink);
    m_filters.Resize(0);
    m_stream = nullptr;
    m_realSink = nullptr;
    m_head = nullptr;
    m_buffer = nullptr;
}

// ---- The decoding chain ----

bool KxUSegmentChain::IntoMemory::Put(const uint8_t* bytes, uint32_t count) {
    // There is no bounds check: the destination must have room for the full amount asked of
    // Decode, which does not put out more than that.
    std::memcpy(m_to, bytes, count);
    m_to += count;
    return true;
}

// Turns the stored sizes at the file's current position into running positions, one more than
// there are segments, so segment i lies between entries i and i + 1. With data at 24 and sizes 100
// and 50 the table is 24, 124, 174. After a false return the table may be partly filled.
bool KxUSegmentChain::ReadTableFromFile(KxUReadChunkStream* chunks, uint64_t dataStart, int64_t segments) {
    const int64_t table = chunks->sink.file->Tell();
    if (table < 0 || uint64_t(table) < dataStart || segments < 0 || segments > 0x7FFFFFFF) return false;
    KxUChunkFields fields(chunks->sink.file, chunks->stream.text, chunks->sink.version, &chunks->sink.error);
    m_positions.Resize(0);
    uint64_t position = dataStart;
    m_positions.PushBack(position);
    for (int64_t i = 0; i < segments; ++i) {
        uint32_t stored = 0;
        if (!fields.Get32(&stored)) return false;
        position += stored;
        // The segments lie before the table, so a sum that passes its start cannot be right.
        // Checking at each step also keeps the 64-bit sum from wrapping.
        if (position > uint64_t(table)) return false;
        m_positions.PushBack(position);
    }
    return true;
}

// The count comes from a possibly compressed footer: the table grows as the sizes arrive.
bool KxUSegmentChain::ReadTableFromFooter(KxUReadStream& footer, uint64_t dataStart, uint64_t footerStart) {
    const int32_t segments = footer.ReadInt32();
    if (footer.error || segments < 0 || footerStart < dataStart) return false;
    m_positions.Resize(0);
    uint64_t position = dataStart;
    m_positions.PushBack(position);
    for (int32_t i = 0; i < segments; ++i) {
        position += footer.ReadUInt32();
        // The error is tested after each size, so a huge count in a short footer stops at the
        // first read that fails.
        if (footer.error || position > footerStart) return false;
        m_positions.PushBack(position);
    }
    return true;
}

// Leaves the stream without filters until GiveFiltersBack. Neither the stream nor the sink is
// owned, and both must live until then.
void KxUSegmentChain::TakeFilters(KxUReadStream* stream, KxUChunkFileSink* chunkSink) {
    m_served = stream;
    m_chunkSink = chunkSink;
    m_filters = stream->filters;
    stream->filters.Resize(0);
}

void KxUSegmentChain::GiveFiltersBack() {
    // The chain has to be ended while the filter list and the sink are still known. Calling this
    // again is harmless, because m_served is null by then.
    EndChain();
    if (m_served) {
        m_served->filters = m_filters;
        m_filters.Resize(0);
    }
    m_served = nullptr;
    m_chunkSink = nullptr;
}

bool KxUSegmentChain::BeginChain() {
    KxUStreamSink* head = LinkStages(m_filters, m_chunkSink);
    const int32_t count = m_filters.GetLength();
    for (int32_t i = 0; i <= count; ++i) {
        KxUStreamSink* stage = i < count ? static_cast<KxUStreamSink*>(m_filters[i]) : m_chunkSink;
        if (!stage->BeginRead(m_served)) {
            // The stage that refused is not ended, only those before it. m_chain stays null, so a
            // later EndChain has nothing to do.
            for (int32_t j = 0; j < i; ++j) m_filters[j]->EndRead();
            UnlinkStages(m_filters);
            return false;
        }
    }
    m_chain = head;
    return true;
}

bool KxUSegmentChain::EndChain() {
    if (!m_chain) return true;
    bool ended = true;
    // As when writing, a failed stage does not keep the others from being ended.
    for (int32_t i = 0; i < m_filters.GetLength(); ++i) ended = m_filters[i]->EndRead() && ended;
    ended = m_chunkSink->EndRead() && ended;
    UnlinkStages(m_filters);
    m_chain = nullptr;
    return ended;
}

// Moves exactly wanted decoded bytes out. Running out earlier, or stored bytes that go on
// decoding (or fail their check) past that, is damage.
bool KxUSegmentChain::Decode(int32_t index, uint64_t wanted, Output* out) {
    if (!m_chunkSink || index < 0 || index >= GetSegmentCount()) return false;
    // The chain of the previous segment is left open when Decode returns and is ended here, before
    // the file is moved. Each segment thus starts with freshly begun filters.
    if (!EndChain() || !m_chunkSink->file || !m_chunkSink->file->Seek(m_positions[index])) return false;
    // Limits the sink to the stored bytes of this one segment, so the filters cannot run on into
    // the next.
    m_chunkSink->total = m_chunkSink->remaining = m_positions[index + 1] - m_positions[index];
    if (!BeginChain()) return false;
    uint8_t* window = nullptr;
    int32_t length = 0;
    while (wanted > 0) {
        if (m_chain->GetReadBuffer(&window, &length) != 0 || !window || length <= 0) return false;
        // With 100 bytes wanted and windows of 64, the pieces are 64 and 36. The 28 bytes left
        // over in the second window are then found by the check after the loop, and the segment is
        // rejected.
        const uint32_t piece = uint64_t(length) < wanted ? uint32_t(length) : uint32_t(wanted);
        if (!out->Put(window, piece)) return false;
        if (!m_chain->Consume(int32_t(piece))) return false;
        wanted -= piece;
    }
    if (m_chain->GetReadBuffer(&window, &length) != 0 || window) return false;
    for (int32_t i = 0; i < m_filters.GetLength(); ++i) {
        if (m_filters[i]->FinishRead() != 0) return false;
    }
    return true;
}

// ---- Reading ----

KxUSegmentReadChunkFile::~KxUSegmentReadChunkFile() {
    m_segments.DropChain();
    Close();
}

// The segment table must have been read before, since its length fixes the size of the temporary
// file and of both bit sets.
bool KxUSegmentReadChunkFile::Start(KxUReadStream* stream, KxUChunkFileSink* chunkSink, uint32_t segmentSize,
                                    uint64_t dataEnd) {
    // Slots are freed with the size they were allocated with, so this must happen before
    // m_segmentSize changes.
    FreeHeld();
    const int32_t segments = GetSegmentCount();
    if (segmentSize == 0 || !Open(stream, chunkSink, uint64_t(segments) * segmentSize)) return false;
    m_segmentSize = segmentSize;
    m_dataEnd = dataEnd;
    m_tempAt = 0;
    m_loaded.Resize(segments);
    m_loaded.ClearAll();
    m_requested.Resize(segments);
    m_requested.ClearAll();
    // Detects bit sets that could not be given their size. The filters have not been taken yet, so
    // undoing Open is enough.
    if (m_loaded.GetCount() != segments || m_requested.GetCount() != segments) {
        KxUCopyReadChunkFile::Close();
        return false;
    }
    m_segments.TakeFilters(stream, chunkSink);
    return true;
}

void KxUSegmentReadChunkFile::Close() {
    // Comes first because the chain still refers to the filters and the source, which belong to
    // others.
    m_segments.GiveFiltersBack();
    m_segments.ClearTable();
    m_loaded.Resize(0);
    m_requested.Resize(0);
    FreeHeld();
    m_inOrder = false;
    KxUCopyReadChunkFile::Close();
}

void KxUSegmentReadChunkFile::FreeHeld() {
    for (Held& held : m_held) {
        KxUMemory::Free(held.bytes, m_segmentSize, 8);
        held = Held();
    }
    m_nextSlot = 0;
}

void KxUSegmentReadChunkFile::ForgetRequests() {
    // Loaded segments stay marked. The rest become unrequested, so the next Prefetch asks for them
    // again.
    m_requested.Assign(m_loaded);
}

// A caller that does not block comes back later, so the bytes it waits for are asked for at
// every call: the URL layer may have let go of blocks asked for before (its block limit, a
// cancel). A temporary file's room reserved for writing has no bytes until it is also asked for
// reading.
int32_t KxUSegmentReadChunkFile::EnsureRange(uint64_t offset, uint64_t length, bool blocking) {
    if (length == 0) return 0;
    const uint64_t segments = uint64_t(GetSegmentCount());
    // The middle test catches an offset and length whose sum wraps around. The limit is whole
    // segments, so it can lie beyond the real end of the data.
    if (!m_temp || offset + length < offset || offset + length > segments * m_segmentSize) return 2;
    // Both ends are inclusive: with segments of 100, offset 250 and length 100 touch segments 2
    // and 3.
    const int32_t first = int32_t(offset / m_segmentSize);
    const int32_t last = int32_t((offset + length - 1) / m_segmentSize);
    if (!blocking) {
        for (int32_t i = first; i <= last; ++i)
            if (!m_loaded.Test(i)) m_requested.Clear(i);
        Prefetch(offset, length);
        if (KxUFileURL* temp = m_temp->GetURL()) temp->manager->RequestRange(temp, offset, length);
    }
    for (int32_t i = first; i <= last; ++i) {
        // Passing the whole range keeps its earlier segments from being dropped. With two slots
        // and a range of 2 to 4, loading 4 pushes 2 out, and it goes to the temporary file even
        // when reading in order.
        const int32_t code = Load(i, first, last, blocking);
        if (code != 0) return code;
    }
    return 0;
}

// Null for a local source, and also when no filters are taken, as there is no sink then.
KxUFileURL* KxUSegmentReadChunkFile::GetSourceURL() const {
    const KxUChunkFileSink* source = m_segments.GetChunkSink();
    return source && source->file ? source->file->GetURL() : nullptr;
}

void KxUSegmentReadChunkFile::Prefetch(uint64_t offset, uint64_t length) {
    const uint64_t segments = uint64_t(GetSegmentCount());
    if (!m_temp || length == 0 || offset + length < offset || offset + length > segments * m_segmentSize)
        return;
    KxUFileURL* source = GetSourceURL();
    KxUFileURL* temp = m_temp->GetURL();
    const int32_t first = int32_t(offset / m_segmentSize);
    const int32_t last = int32_t((offset + length - 1) / m_segmentSize);
    for (int32_t i = first; i <= last; ++i) {
        // A segment asked for once is skipped until its mark is cleared, by ForgetRequests, by a
        // non-blocking EnsureRange or by being dropped.
        if (m_loaded.Test(i) || m_requested.Test(i)) continue;
        const uint64_t stored = m_segments.GetStoredPosition(i);
        if (source)
            source->manager->RequestRange(source, stored, m_segments.GetStoredPosition(i + 1) - stored);
        // The two ranges differ: the source is asked for the compressed bytes, while the room in
        // the temporary file is a full decoded segment at index times segment size.
        if (temp) temp->manager->RequestRangeForWrite(temp, uint64_t(i) * m_segmentSize, m_segmentSize);
        m_requested.Set(i);
    }
}

// 0 when segment index can be decoded now: its stored bytes are here and, with a temporary file
// behind a URL, the room it goes to is no longer pending.
int32_t KxUSegmentReadChunkFile::CheckAvailable(int32_t index) {
    if (KxUFileURL* source = GetSourceURL()) {
        const uint64_t stored = m_segments.GetStoredPosition(index);
        const int32_t code =
            source->manager->CheckRange(source, stored, m_segments.GetStoredPosition(index + 1) - stored);
        // The source's answer is passed on as it is, pending or failed. For the temporary file
        // below, only 1, still pending, holds the decoding back.
        if (code != 0) return code;
    }
    KxUFileURL* temp = m_temp->GetURL();
    if (!temp) return 0;
    return temp->manager->CheckRangeForWrite(temp, uint64_t(index) * m_segmentSize, m_segmentSize) == 1 ? 1
                                                                                                        : 0;
}

// A segment leaving memory is kept in the temporary file unless reading in order has passed it.
bool KxUSegmentReadChunkFile::Evict(Held& held, int32_t first, int32_t last) {
    const int32_t index = held.index;
    if (index < 0) return true;
    held.index = -1;
    if (m_inOrder && (index < first || index > last)) {
        // Nothing keeps these bytes any longer, so both marks go and a later request decodes the
        // segment again.
        m_loaded.Clear(index);
        m_requested.Clear(index);
        return true;
    }
    // Saving the segment moves the file away from where Read left it, so the remembered position
    // must be given up even if the seek or the write fails.
    m_tempAt = kUnknown;
    if (!m_temp->Seek(uint64_t(index) * m_segmentSize) || !m_temp->Write(held.bytes, held.length)) {
        m_loaded.Clear(index);
        m_requested.Clear(index);
        return false;
    }
    return true;
}

// Null, with code 0, when no memory can be had: the segment then goes to the file directly.
KxUSegmentReadChunkFile::Held* KxUSegmentReadChunkFile::TakeSlot(int32_t first, int32_t last, int32_t* code) {
    *code = 0;
    Held& held = m_held[m_nextSlot];
    // Allocated on first use and then kept for the following segments, until FreeHeld. A segment
    // size of exactly 64 MB is still held in memory.
    if (!held.bytes && m_segmentSize <= kMostHeld)
        held.bytes = static_cast<uint8_t*>(KxUMemory::Alloc(m_segmentSize, 8, 0));
    if (!held.bytes) return nullptr;
    if (!Evict(held, first, last)) {
        *code = 2;
        return nullptr;
    }
    // The slots take turns, so the segment loaded last survives the next load.
    m_nextSlot = (m_nextSlot + 1) % 2;
    return &held;
}

const KxUSegmentReadChunkFile::Held* KxUSegmentReadChunkFile::FindHeld(int32_t index) const {
    // Empty slots carry index -1 and so do not match a real segment.
    for (const Held& held : m_held)
        if (held.index == index) return &held;
    return nullptr;
}

int32_t KxUSegmentReadChunkFile::LoadSegment(int32_t index, bool blocking) {
    return Load(index, index, index, blocking);
}

// Local sources are always available, so only behind a URL does the answer depend on blocking.
int32_t KxUSegmentReadChunkFile::Load(int32_t index, int32_t first, int32_t last, bool blocking) {
    if (!m_temp || index < 0 || index >= GetSegmentCount()) return 2;
    // Loaded means that the bytes are in a slot or in the temporary file; Read finds out which.
    if (m_loaded.Test(index)) return 0;
    if (!blocking) {
        const int32_t available = CheckAvailable(index);
        if (available != 0) return available;
    }
    const uint64_t start = uint64_t(index) * m_segmentSize;
    const bool final = index == GetSegmentCount() - 1;
    if (final && m_dataEnd <= start) return 2;
    // Only the last segment may be short. With three segments of 100 and data ending at 250 it has
    // 50 bytes. An end at 200 would leave it empty and one at 350 would need 150, and both are
    // refused.
    const uint64_t wanted = final ? m_dataEnd - start : m_segmentSize;
    if (wanted > m_segmentSize) return 2;
    int32_t code = 0;
    Held* held = TakeSlot(first, last, &code);
    if (code != 0) return code;
    // Decoding straight into the file moves its position, so Read must seek again.
    if (!held) m_tempAt = kUnknown;
    bool decoded = false;
    if (held) {
        KxUSegmentChain::IntoMemory out(held->bytes);
        decoded = m_segments.Decode(index, wanted, &out);
    } else if (m_temp->Seek(start)) {
        IntoFile out{m_temp};
        decoded = m_segments.Decode(index, wanted, &out);
    }
    if (!decoded) {
        // Stops the filters at the point of damage. The slot still has index -1 and the segment is
        // not marked as loaded, so partly decoded bytes are not found by Read.
        m_segments.EndChain();
        return 2;
    }
    if (held) {
        // The slot gets its index only after the whole segment has been decoded and checked.
        held->index = index;
        held->length = uint32_t(wanted);
    }
    m_loaded.Set(index);
    m_requested.Set(index);
    return 0;
}

bool KxUSegmentReadChunkFile::Seek(uint64_t position) {
    // The position just behind the last segment is allowed, and reading there gives 0 bytes.
    // Nothing is loaded by seeking.
    if (!m_temp || position > uint64_t(GetSegmentCount()) * m_segmentSize) return false;
    m_position = position;
    return true;
}

// A piece never passes a segment's end: the next may be in memory or in the file.
uint32_t KxUSegmentReadChunkFile::Read(void* buffer, uint32_t count) {
    // Reading does not load anything: the range must have been made available by EnsureRange or
    // LoadSegment before.
    if (!m_temp) return 0;
    uint8_t* to = static_cast<uint8_t*>(buffer);
    uint32_t got = 0;
    while (count > 0) {
        const uint64_t index = m_position / m_segmentSize;
        if (index >= uint64_t(GetSegmentCount())) break;
        const uint32_t within = uint32_t(m_position - index * m_segmentSize);
        // With segments of 100, position 250 and 80 bytes wanted, the first piece is 50 and the
        // remaining 30 come from the next segment.
        uint32_t piece = m_segmentSize - within < count ? m_segmentSize - within : count;
        const Held* held = FindHeld(int32_t(index));
        if (held) {
            // The last segment can end before its slot does, and reading stops there with a short
            // count.
            if (within >= held->length) break;
            if (piece > held->length - within) piece = held->length - within;
            std::memcpy(to, held->bytes + within, piece);
        } else {
            // Consecutive reads from the file need no seek. After an eviction or a direct decode
            // the remembered position is kUnknown, which matches no real position and forces one.
            if (m_tempAt != m_position && !m_temp->Seek(m_position)) break;
            m_tempAt = m_position;
            piece = m_temp->Read(to, piece);
            m_tempAt += piece;
            if (piece == 0) break;
        }
        to += piece;
        got += piece;
        count -= piece;
        m_position += piece;
    }
    return got;
}
