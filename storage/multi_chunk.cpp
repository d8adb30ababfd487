// The index of a multi-chunk by container version: below 3 the absolute start of every sub-chunk
// in the header; version 3 the data position and the sizes in the header; from version 4 the
// sizes in a footer section, whose position the header (4, 5) or the table of contents (6, 7)
// gives. Segmented chunks count positions in the uncompressed data from 0 and add the stored
// size of every segment: a table at the chunk's end (3) or the footer. Sizes are 32-bit fields,
// so a sub-chunk or stored segment of 4 GiB or more is refused rather than written truncated.
#include "storage/multi_chunk.h"

#include "storage/chunk_file.h"
#include "storage/copy_chunk_file.h"
#include "storage/file_url.h"
#include "storage/progress.h"
#include "storage/segment_chunk_file.h"

namespace {

constexpr uint64_t kMaxMultiChunkField = 0xFFFFFFFFull;

// Sizes are derived from the starts: a sub-chunk ends where the next one begins, and the last one
// ends at dataEnd. Starts 200, 250 and 330 with a dataEnd of 400 give 50, 80 and 70. An empty list
// fits.
bool SizesFit(const KxUVector64& starts, uint64_t dataEnd) {
    for (int32_t i = 0; i < starts.GetLength(); ++i) {
        const uint64_t next = i + 1 < starts.GetLength() ? starts[i + 1] : dataEnd;
        if (next - starts[i] > kMaxMultiChunkField) return false;
    }
    return true;
}

uint32_t SizeAt(const KxUVector64& starts, int32_t i, uint64_t dataEnd) {
    const uint64_t next = i + 1 < starts.GetLength() ? starts[i + 1] : dataEnd;
    // The cast loses nothing once SizesFit has passed for the same starts and dataEnd, which End
    // checks before it writes a size.
    return uint32_t(next - starts[i]);
}

}  // namespace

// ---- Writing ----

KxUMultiWriteChunk::KxUMultiWriteChunk(KxUWriteChunkStream* chunkOwner, const char* chunkName)
    : KxUWriteChunk(chunkOwner, chunkName) {
    multi = 1;
}

KxUMultiWriteChunk::~KxUMultiWriteChunk() {
    delete m_segments;
}

bool KxUMultiWriteChunk::BeginWrite(bool withHeader, bool withSchema) {
    m_withHeader = withHeader;
    m_withSchema = withSchema;
    return true;
}

// A body that stopped before End still gives the stream its sink and filters back here.
bool KxUMultiWriteChunk::EndWrite() {
    if (KxUSegmentWriteChunkFile::Discard(m_segments)) m_success = 0;
    return m_success != 0;
}

uint64_t KxUMultiWriteChunk::GetSizeEstimate() {
    return 0;
}

bool KxUMultiWriteChunk::Fail() {
    m_success = 0;
    return false;
}

// Writes what precedes the data, in the order ReadHeader expects: the count (up to 4), index slots
// (up to 3), segment size (from 6), the chunk's own header line, footer slot (4 and 5), segment
// size (3 to 5) and table slot (segmented 3). Values not yet known go out as zeros and are
// overwritten later at remembered positions, so a slot and its final value must use the same field
// type.
bool KxUMultiWriteChunk::Begin(int32_t count) {
    m_count = count;
    m_starts.Resize(0);
    m_success = 1;
    footerSize = 0;
    delete m_segments;
    m_segments = nullptr;
    const int32_t version = owner->sink.version;
    // Versions below 3 have no field for a segment size, so they are written unsegmented whatever
    // m_segmentSize holds.
    const uint32_t segmentSize = version >= 3 ? m_segmentSize : 0;
    KxUChunkFile* file = owner->sink.file;
    KxUChunkFields fields(file, owner->stream.text, version, &owner->sink.error);
    if (count < 0) return Fail();
    if (version <= 4) {
        if (!fields.Put32(uint32_t(count))) return Fail();
        // An empty chunk of version 4 or below ends after its count: no header line, slots or
        // footer follow, and ReadHeader stops at the same point.
        if (count == 0) {
            headerSize = uint32_t(uint64_t(file->Tell()) - offset);
            return true;
        }
    }
    if (version <= 3) {
        m_indexPosition = uint64_t(file->Tell());
        if (version <= 2) {
            for (int32_t i = 0; i < count; ++i) {
                if (!fields.Put64(0)) return Fail();
            }
        } else {
            if (!fields.Put64(0)) return Fail();
            for (int32_t i = 0; i < count; ++i) {
                if (!fields.Put32(0)) return Fail();
            }
        }
    }
    if (version >= 6 && !fields.Put32(segmentSize)) return Fail();
    if (m_withHeader && !WriteOwnHeaderLine(fields)) return Fail();
    if (version == 4 || version == 5) {
        m_footerPositionSlot = uint64_t(file->Tell());
        if (!fields.Put64(0)) return Fail();
    }
    if (version >= 3 && version <= 5 && !fields.Put32(segmentSize)) return Fail();
    if (version == 3 && segmentSize) {
        m_tablePositionSlot = uint64_t(file->Tell());
        if (!fields.Put64(0)) return Fail();
    }
    // Taken after the last slot, because the first sub-chunk begins here and version 3 stores this
    // position as the base of its sizes.
    m_dataStart = uint64_t(file->Tell());
    headerSize = uint32_t(m_dataStart - offset);
    if (!segmentSize) return true;
    m_segments = new KxUSegmentWriteChunkFile;
    return m_segments->Start(file, &stream, segmentSize) || Fail();
}

// Versions 4 and 5 put the line's end in front of the line, where the reader picks it up as the
// limit. With a header line these versions thus have two slots, this one and the footer position
// that Begin reserves after the line.
bool KxUMultiWriteChunk::WriteOwnHeaderLine(KxUChunkFields& fields) {
    const int32_t version = owner->sink.version;
    KxUChunkFile* file = owner->sink.file;
    const bool reservesFooterSlot = version == 4 || version == 5;
    const uint64_t at = uint64_t(file->Tell());
    if (reservesFooterSlot && !fields.Put64(0)) return false;
    if (!stream.Begin(true, m_withSchema) || !stream.End()) return false;
    if (!reservesFooterSlot) return true;
    const uint64_t end = uint64_t(file->Tell());
    // The end is known only once the line is written. The last seek goes back behind it, or the
    // next field would overwrite the line.
    return file->Seek(at) && fields.Put64(end) && file->Seek(end);
}

KxUWriteStream* KxUMultiWriteChunk::BeginSubChunk() {
    if (!m_success) return nullptr;
    // Up to version 4 the count is already in the file, so a sub-chunk beyond it is refused. From
    // version 5 the count given to Begin does not bind, as the footer stores the number actually
    // written.
    if (owner->sink.version <= 4 && m_starts.GetLength() >= m_count) {
        Fail();
        return nullptr;
    }
    m_starts.PushBack(uint64_t(m_segments ? m_segments->Tell() : owner->sink.file->Tell()));
    if (!stream.Begin(false, m_withSchema)) {
        Fail();
        return nullptr;
    }
    return &stream;
}

int32_t KxUMultiWriteChunk::EndSubChunk() {
    if (!m_success) return -1;
    if (!stream.End()) {
        Fail();
        return -1;
    }
    return m_starts.GetLength() - 1;
}

// The stored segments are complete once the writer gives the stream back; the data end is then
// the uncompressed count.
bool KxUMultiWriteChunk::FinishSegments(uint64_t* dataEnd) {
    if (!m_segments) return true;
    *dataEnd = uint64_t(m_segments->Tell());
    return m_segments->Finish();
}

bool KxUMultiWriteChunk::End() {
    uint64_t uncompressed = 0;
    // Runs before the success test, so that the segment writer gives the stream back even when the
    // body has failed.
    const bool finished = FinishSegments(&uncompressed);
    if (!m_success) return false;
    const int32_t version = owner->sink.version;
    if (version <= 4) {
        if (m_starts.GetLength() != m_count) return Fail();
        // Begin returned before it reserved any slot, so there is nothing to fill in.
        if (m_count == 0) return true;
    }
    if (!finished) return Fail();
    m_count = m_starts.GetLength();
    KxUChunkFile* file = owner->sink.file;
    const uint64_t footer = uint64_t(file->Tell());
    // The footer value is a file position behind the stored bytes. Starts in a segmented chunk
    // count uncompressed bytes, so their last size needs the uncompressed end instead.
    const uint64_t dataEnd = m_segments ? uncompressed : footer;
    // Versions up to 2 store 64-bit starts rather than sizes, so the limit does not touch them.
    if (version >= 3 && !SizesFit(m_starts, dataEnd)) return Fail();
    if (version >= 4) {
        if (!WriteFooter(footer, dataEnd)) return Fail();
        footerSize = uint32_t(uint64_t(file->Tell()) - footer);
        return true;
    }
    KxUChunkFields fields(file, owner->stream.text, version, &owner->sink.error);
    if (m_segments && !WriteSegmentTable(fields)) return Fail();
    const uint64_t end = uint64_t(file->Tell());
    footerSize = uint32_t(end - footer);
    if (!file->Seek(m_indexPosition)) return Fail();
    // With starts 200, 250 and 330 and a data end of 400, version 2 stores the three starts, while
    // version 3 stores the data position 200 and then the sizes 50, 80 and 70.
    if (version <= 2) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (!fields.Put64(m_starts[i])) return Fail();
        }
    } else {
        if (!fields.Put64(m_dataStart)) return Fail();
        for (int32_t i = 0; i < m_count; ++i) {
            if (!fields.Put32(SizeAt(m_starts, i, dataEnd))) return Fail();
        }
    }
    if (m_segments && (!file->Seek(m_tablePositionSlot) || !fields.Put64(footer))) return Fail();
    // Returns to the end, so that whatever is written next does not land in the index or the data.
    return file->Seek(end) || Fail();
}

bool KxUMultiWriteChunk::WriteSegmentTable(KxUChunkFields& fields) {
    for (int32_t i = 0; i < m_segments->GetSegmentCount(); ++i) {
        if (!fields.Put32(m_segments->GetStoredSize(i))) return false;
    }
    return true;
}

// The sequence must match ReadFooter: the count from version 5, then, unless it is zero, the
// segment count and stored sizes of a segmented chunk, then the sub-chunk sizes. Versions 4 and 5
// find the footer through the slot filled in here; from version 6 the reader steps back footerSize
// from the chunk's end, so the footer has to be the last thing in the chunk.
bool KxUMultiWriteChunk::WriteFooter(uint64_t footer, uint64_t dataEnd) {
    const int32_t version = owner->sink.version;
    KxUChunkFile* file = owner->sink.file;
    if (version <= 5) {
        KxUChunkFields fields(file, owner->stream.text, version, &owner->sink.error);
        if (!file->Seek(m_footerPositionSlot) || !fields.Put64(footer) || !file->Seek(footer)) return false;
    }
    if (!stream.Begin(false, m_withSchema)) return false;
    if (version >= 5) stream.WriteInt32Value(m_count);
    if (m_count == 0) return stream.End();
    if (m_segments) {
        stream.WriteInt32Value(m_segments->GetSegmentCount());
        for (int32_t i = 0; i < m_segments->GetSegmentCount(); ++i)
            stream.WriteUInt32(m_segments->GetStoredSize(i));
    }
    for (int32_t i = 0; i < m_count; ++i) stream.WriteUInt32(SizeAt(m_starts, i, dataEnd));
    return stream.End();
}

// ---- Reading ----

KxUMultiReadChunk::KxUMultiReadChunk(KxUReadChunkStream* chunkOwner, const char* chunkName)
    : KxUReadChunk(chunkOwner, chunkName) {
    multi = 1;
}

KxUMultiReadChunk::~KxUMultiReadChunk() {
    delete m_segments;
    delete m_copy;
}

void KxUMultiReadChunk::DropSegments() {
    if (m_segments) m_segments->Close();
    delete m_segments;
    m_segments = nullptr;
}

void KxUMultiReadChunk::DropCopy() {
    if (m_copy) m_copy->Close();
    delete m_copy;
    m_copy = nullptr;
}

bool KxUMultiReadChunk::BeginRead(bool withHeader, bool withSchema) {
    m_withHeader = withHeader;
    m_withSchema = withSchema;
    return true;
}

// Reads the chunk in one pass. Reset then drops the index, so later access to single sub-chunks
// has to go through EnsureHeader again.
void KxUMultiReadChunk::ReadBody(KxUReadStream&) {
    if (!ReadHeader()) return;
    m_indexed = true;
    if (m_segments) m_segments->SetInOrder(true);
    ReadSubChunks();
    Reset();
}

// Segments are read through the temporary file: what was asked for of the URL layer for them is
// dropped, and the segments asked for come back to be asked for again.
void KxUMultiReadChunk::CancelPrefetch() {
    if (!m_segments && !m_copy) return;
    if (KxUFileURL* url = owner->sink.file ? owner->sink.file->GetURL() : nullptr) url->manager->CancelAll();
    if (m_segments) m_segments->ForgetRequests();
}

bool KxUMultiReadChunk::EndRead(bool) {
    return m_success != 0;
}

// Leaves an empty index behind, so that BeginSubChunk and PrefetchSubChunk turn down any number
// after a failure.
bool KxUMultiReadChunk::Fail(int32_t code) {
    m_success = 0;
    m_count = 0;
    m_positions.Resize(0);
    DropSegments();
    DropCopy();
    return owner->Fail(code);
}

void KxUMultiReadChunk::Describe(KxUString& text) {
    EnsureHeader();
    KxUReadChunk::Describe(text);
    const int32_t perSubChunk = m_count < 1 ? 0 : int32_t(size / uint64_t(m_count));
    text.AppendFormat(u"%d sub chunks, %d bytes per sub chunk, %u segment size", m_count, perSubChunk,
                      m_segmentSize);
    if (m_segmentSize) {
        const int32_t segments = m_segments ? m_segments->GetSegmentCount() : 0;
        // Segments count as full, so a partly filled last one raises the ratio a little: 10
        // segments of 65536 bytes in a chunk of 163840 bytes give 4:1.
        const double ratio = size ? double(segments) * double(m_segmentSize) / double(size) : 0;
        text.AppendFormat(u", %d segments, %g:1 compression", segments, ratio);
    }
    text.AppendChar(u'\n');
}

// Loads the index on demand, without reading the sub-chunks; they can then be opened one by one in
// any order. While the index stands a further call costs nothing. A failed call leaves m_indexed
// false, so the next one tries again.
bool KxUMultiReadChunk::EnsureHeader() {
    if (m_indexed) return true;
    PrefetchHeaderFooter();
    if (!owner->BeginChunk(this) || !ReadHeader()) return false;
    m_indexed = true;
    isRead = 1;
    return true;
}

// Brings the layouts of all versions into one form: m_positions holds m_count + 1 entries, the
// last being the data end, so that sub-chunk i spans entries i to i + 1. An empty chunk has no
// entries. Unsegmented positions are absolute in the file; segmented ones count from 0 in the
// uncompressed data.
bool KxUMultiReadChunk::ReadHeader() {
    m_success = 1;
    m_count = 0;
    m_segmentSize = 0;
    m_positions.Resize(0);
    DropSegments();
    DropCopy();  // its sink serves the stream, which the index is read through
    const int32_t version = owner->sink.version;
    KxUChunkFile* file = owner->sink.file;
    KxUChunkFields fields(file, owner->stream.text, version, &owner->sink.error);
    const uint64_t chunkEnd = offset + size;
    int32_t count = 0;
    if (version <= 4) {
        uint32_t word = 0;
        if (!fields.Get32(&word)) return Fail(2);
        count = int32_t(word);
        if (count == 0) return true;
        if (count < 0) return Fail(2);
    }
    uint64_t base = 0;
    if (version <= 3) {
        // Every entry is a field inside the chunk: a count the chunk cannot hold is damage.
        const uint64_t entry = uint64_t(version <= 2 ? fields.Size64() : fields.Size32());
        // A 100-byte chunk with 4-byte entries holds at most 25 of them, so a count of 26 is
        // refused before m_positions grows.
        if (uint64_t(count) > size / entry) return Fail(2);
        if (version == 3 && !fields.Get64(&base)) return Fail(2);
        uint64_t position = 0;
        for (int32_t i = 0; i < count; ++i) {
            uint64_t value = 0;
            if (version <= 2) {
                if (!fields.Get64(&value)) return Fail(2);
                m_positions.PushBack(value);
                continue;
            }
            uint32_t length = 0;
            if (!fields.Get32(&length)) return Fail(2);
            m_positions.PushBack(position);
            position += length;
        }
        if (version == 3) m_positions.PushBack(position);
    }
    if (version >= 6 && !fields.Get32(&m_segmentSize)) return Fail(2);
    uint64_t headerEnd = 0;
    if (m_withHeader) {
        // In version 3 the segment size, and perhaps the table slot, lie between the line and the
        // data, so the data position is only an upper bound and the measured end is used below. In
        // the other versions the limit is the line's exact end.
        uint64_t limit = version <= 2 ? m_positions[0] : version == 3 ? base : offset + headerSize;
        if (version == 4 || version == 5) {
            if (!fields.Get64(&limit)) return Fail(2);
        }
        const int64_t here = file->Tell();
        if (here < 0 || limit < uint64_t(here) || limit > chunkEnd) return Fail(2);
        if (!ReadOwnHeaderLine(limit, &headerEnd)) return Fail(2);
        if (version != 3) headerEnd = limit;
        if (!file->Seek(headerEnd)) return Fail(2);
    }
    const int64_t afterHeader = file->Tell();
    if (afterHeader < 0) return Fail(2);
    if (version <= 2) {
        // These versions store starts only, so the last sub-chunk runs to the chunk's end.
        m_positions.PushBack(chunkEnd);
        m_count = count;
        return CheckPositions(uint64_t(afterHeader), chunkEnd);
    }
    if (version == 3) {
        if (!fields.Get32(&m_segmentSize)) return Fail(2);
        m_count = count;
        if (m_segmentSize) return ReadVersion3Segments(base, chunkEnd);
        if (base < uint64_t(file->Tell()) || base > chunkEnd) return Fail(2);
        // Sizes 50, 80 and 70 gave 0, 50, 130 and 200; a base of 200 turns them into 200, 250, 330
        // and 400. The loop includes the closing entry.
        for (int32_t i = 0; i <= count; ++i) m_positions[i] += base;
        return CheckPositions(base, chunkEnd);
    }
    // A footerSize above chunkEnd wraps round to a huge position, which the check below refuses as
    // lying beyond chunkEnd.
    uint64_t footer = chunkEnd - footerSize;
    if (version <= 5 && (!fields.Get64(&footer) || !fields.Get32(&m_segmentSize))) return Fail(2);
    const int64_t dataStart = file->Tell();
    if (dataStart < 0 || footer < uint64_t(dataStart) || footer > chunkEnd) return Fail(2);
    return ReadFooter(footer, uint64_t(dataStart), count) && (file->Seek(uint64_t(dataStart)) || Fail(2));
}

// The table lies between the stored segments and the chunk's end, one 32-bit field per segment.
bool KxUMultiReadChunk::ReadVersion3Segments(uint64_t base, uint64_t chunkEnd) {
    KxUChunkFile* file = owner->sink.file;
    KxUChunkFields fields(file, owner->stream.text, owner->sink.version, &owner->sink.error);
    uint64_t table = 0;
    if (!fields.Get64(&table)) return Fail(2);
    if (base < uint64_t(file->Tell()) || base > chunkEnd) return Fail(2);
    if (table < base || table > chunkEnd) return Fail(11);
    m_segments = new KxUSegmentReadChunkFile;
    if (!file->Seek(table)) return Fail(2);
    // The number of segments is not stored but follows from the space left: 40 bytes of 4-byte
    // fields mean 10 segments.
    const int64_t segments = int64_t((chunkEnd - table) / uint64_t(fields.Size32()));
    if (!m_segments->ReadTableFromFile(owner, base, segments)) return Fail(11);
    return StartSegments(base);
}

// Positions count from 0 in the uncompressed data, which the segments hold in full.
bool KxUMultiReadChunk::StartSegments(uint64_t dataStart) {
    // Three segments of 65536 bytes allow positions up to 196608. The last segment may be partly
    // filled, so this is a bound and not the data's length.
    const uint64_t capacity = uint64_t(m_segments->GetSegmentCount()) * m_segmentSize;
    if (!CheckPositions(0, capacity)) return false;
    const uint64_t dataEnd = m_positions.GetLength() ? m_positions[m_positions.GetLength() - 1] : 0;
    if (!m_segments->Start(&stream, &owner->sink, m_segmentSize, dataEnd)) return Fail(11);
    return owner->sink.file->Seek(dataStart) || Fail(2);
}

// The line's end is the bytes the stream took for it, which its limit only bounds.
bool KxUMultiReadChunk::ReadOwnHeaderLine(uint64_t limit, uint64_t* lineEnd) {
    KxUChunkFileSink& sink = owner->sink;
    const uint64_t start = uint64_t(sink.file->Tell());
    sink.total = sink.remaining = limit - start;
    if (!stream.Begin(true, m_withSchema)) return false;
    // The stream reads ahead, so the bytes it was handed include some it has not used. With start
    // 100, limit 400 and 44 remaining, it was handed 256; if 56 are unread, the line ends at 300.
    // This has to be measured before End.
    uint8_t* window = nullptr;
    int32_t unread = 0;
    const bool measured = sink.GetReadBuffer(&window, &unread) == 0;
    *lineEnd = start + (sink.total - sink.remaining) - uint64_t(unread);
    return stream.End(true) && measured;
}

bool KxUMultiReadChunk::ReadFooter(uint64_t footer, uint64_t dataStart, int32_t count) {
    KxUChunkFileSink& sink = owner->sink;
    const uint64_t chunkEnd = offset + size;
    if (!sink.file->Seek(footer)) return Fail(2);
    sink.total = sink.remaining = chunkEnd - footer;
    // The footer has no header line of its own, so the data version taken from the chunk's line is
    // put back after Begin.
    const int32_t keep = stream.dataVersion;
    if (!stream.Begin(false, m_withSchema)) return Fail(2);
    stream.dataVersion = keep;
    if (owner->sink.version >= 5) count = stream.ReadInt32();
    if (stream.error || count < 0) {
        stream.End(true);
        return Fail(2);
    }
    // The writer leaves the segment table out when there are no sub-chunks, so it must not be
    // looked for then.
    const bool segmented = m_segmentSize && count > 0;
    if (segmented) {
        m_segments = new KxUSegmentReadChunkFile;
        if (!m_segments->ReadTableFromFooter(stream, dataStart, footer)) {
            stream.End(true);
            return Fail(11);
        }
    }
    // Grown as the sizes arrive: a huge count in a short footer ends at the stream's error.
    uint64_t position = segmented ? 0 : dataStart;
    if (count > 0) m_positions.PushBack(position);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        position += stream.ReadUInt32();
        m_positions.PushBack(position);
    }
    // The error is noted before End, so that a short footer is refused whatever End returns.
    const bool read = stream.error == 0;
    if (!stream.End(true) || !read) return Fail(2);
    m_count = count;
    return segmented ? StartSegments(dataStart) : CheckPositions(dataStart, footer);
}

// Starts that never decrease and stay within [low, high].
bool KxUMultiReadChunk::CheckPositions(uint64_t low, uint64_t high) {
    for (int32_t i = 0; i < m_positions.GetLength(); ++i) {
        const uint64_t at = m_positions[i];
        // Equal neighbours pass, since a sub-chunk may be empty.
        if (at < low || at > high || (i && at < m_positions[i - 1])) return Fail(2);
    }
    return true;
}

// Returns the chunk's one shared stream, so a sub-chunk must be closed with EndSubChunk before the
// next is opened. On null, pending set means that the bytes are still on their way and the call
// can be repeated; otherwise a nonzero code tells the error. Null with code 0 means a number out
// of range or no usable index.
KxUReadStream* KxUMultiReadChunk::BeginSubChunk(int32_t index, bool blocking, bool* pending, int32_t* code) {
    if (pending) *pending = false;
    if (code) *code = 0;
    if (!m_success || !m_indexed || index < 0 || index >= m_count) return nullptr;
    uint64_t start = m_positions[index];
    const uint64_t length = m_positions[index + 1] - start;
    KxUChunkFileSink* sink = &owner->sink;
    KxUChunkFile* from = sink->file;
    if (m_segments) {
        const int32_t loaded = m_segments->EnsureRange(start, length, blocking);
        if (loaded != 0) {
            if (code) *code = loaded;
            if (pending) *pending = loaded == 1;
            return nullptr;
        }
        sink = &m_segments->GetSink();
        from = m_segments;
    } else if (m_copy) {
        sink = &m_copy->GetSink();
        from = m_copy;
        // The copy holds the chunk from position 0: with the chunk at offset 1000, a sub-chunk at
        // 1200 is found at 200.
        start -= offset;
    }
    // Without blocking, bytes the URL layer has not downloaded yet make the answer pending. Loaded
    // segments are readable at once: their bytes are in memory or in the temporary file.
    if (KxUFileURL* url = blocking || m_segments ? nullptr : from->GetURL()) {
        const int32_t available = url->manager->CheckRange(url, start, length);
        if (available != 0) {
            if (code) *code = available;
            if (pending) *pending = available == 1;
            return nullptr;
        }
    }
    if (!from->Seek(start)) {
        if (code) *code = 2;
        return nullptr;
    }
    // Limits the stream to this sub-chunk, so that a faulty reader cannot run on into the next
    // one.
    sink->total = sink->remaining = length;
    const int32_t keep = stream.dataVersion;
    if (!stream.Begin(false, m_withSchema)) {
        if (code) *code = 2;
        return nullptr;
    }
    stream.dataVersion = keep;
    return &stream;
}

bool KxUMultiReadChunk::EndSubChunk() {
    const bool ended = stream.End(true);
    // EndChain runs after the stream has finished and even when End failed; either failure makes
    // the result false.
    return (!m_segments || m_segments->EndChain()) && ended;
}

bool KxUMultiReadChunk::SetProgress(KxUProgress* callback, double base, double scale) {
    if (!m_indexed) return false;
    KxUChunkFileSink& sink = owner->sink;
    sink.progress = callback;
    sink.progressBase = base;
    sink.progressScale = scale;
    // Without this an earlier cancellation would keep IsNotCancelled answering false.
    sink.cancelled = 0;
    return true;
}

bool KxUMultiReadChunk::IsNotCancelled() const {
    return !owner->sink.cancelled;
}

// Without a URL entry there is nothing to copy a plain chunk from, and a copy that was not filled
// must not serve the stream: it is deleted again and the chunk file is read as before.
bool KxUMultiReadChunk::CopyLocal(KxUProgress* callback, double base, double scale) {
    if (!m_indexed || !m_success) return false;
    KxUChunkFileSink& sink = owner->sink;
    sink.progress = nullptr;
    sink.cancelled = 0;
    if (m_copy) return true;
    if (!m_segments) {
        m_copy = new KxUCopyReadChunkFile;
        if (m_copy->Open(&stream, &sink, size) && m_copy->CopyRange(offset, size, callback, base, scale) &&
            !sink.cancelled)
            return true;
        DropCopy();
        return false;
    }
    // A segmented chunk gets no m_copy: blocking calls to EnsureRange load its sub-chunks one
    // after another instead.
    for (int32_t i = 0; i < m_count; ++i) {
        const uint64_t start = m_positions[i];
        const bool loaded = m_segments->EnsureRange(start, m_positions[i + 1] - start, true) == 0;
        // With base 0.5, scale 0.5 and 4 sub-chunks, the first one done reports 0.625. A false
        // answer from the callback stops the loading, and the chain is still ended.
        if (!loaded || (callback && !callback->Update(base + scale * double(i + 1) / double(m_count)))) {
            m_segments->EndChain();
            return false;
        }
    }
    return m_segments->EndChain() && !sink.cancelled;
}

// Asks for the bytes in the file BeginSubChunk will read from, by that file's own positions:
// uncompressed ones for segments, ones less the chunk's offset for the copy, absolute ones for the
// chunk file. Without a URL entry no range is requested.
void KxUMultiReadChunk::PrefetchSubChunk(int32_t index) {
    if (!m_indexed || index < 0 || index >= m_count) return;
    const uint64_t start = m_positions[index];
    const uint64_t length = m_positions[index + 1] - start;
    if (m_segments) {
        m_segments->Prefetch(start, length);
        if (KxUFileURL* temp = m_segments->GetURL()) temp->manager->RequestRange(temp, start, length);
        return;
    }
    if (m_copy) {
        if (KxUFileURL* temp = m_copy->GetURL()) temp->manager->RequestRange(temp, start - offset, length);
        return;
    }
    KxUFileURL* url = owner->sink.file ? owner->sink.file->GetURL() : nullptr;
    if (url) url->manager->RequestRange(url, start, length);
}

// The factor carries the sign: -1 takes a 500-byte sub-chunk off the count again, 1 adds it. For
// segments the length is the uncompressed one, and it is counted on the URL entry of the segment
// file.
void KxUMultiReadChunk::AdjustBytesRead(int32_t index, int32_t factor) {
    if (!m_indexed || index < 0 || index >= m_count) return;
    KxUChunkFile* from = m_segments ? static_cast<KxUChunkFile*>(m_segments)
                         : m_copy   ? static_cast<KxUChunkFile*>(m_copy)
                                    : owner->sink.file;
    KxUFileURL* url = from ? from->GetURL() : nullptr;
    if (url) url->AddBytesRead(int64_t(factor) * int64_t(m_positions[index + 1] - m_positions[index]));
}

// Unlike Fail, this leaves m_success and the owner's error state alone; EnsureHeader can build the
// index anew afterwards.
void KxUMultiReadChunk::Reset() {
    m_indexed = false;
    m_count = 0;
    m_positions.Resize(0);
    DropSegments();
    DropCopy();
}
