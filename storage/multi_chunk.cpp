// The index of a multi-chunk by container version: below 3 the absolute start of every sub-chunk
// in the header; version 3 the data position and the sizes in the header; from version 4 the
// sizes in a footer section, whose position the header (4, 5) or the table of contents (6, 7)
// gives. Sizes are 32-bit fields, so a sub-chunk of 4 GiB or more is refused rather than written
// truncated.
#include "storage/multi_chunk.h"

#include "storage/chunk_file.h"

namespace {

constexpr uint64_t kMax32 = 0xFFFFFFFFull;

bool SizesFit(const KxUVector64& starts, uint64_t dataEnd) {
    for (int32_t i = 0; i < starts.GetLength(); ++i) {
        const uint64_t next = i + 1 < starts.GetLength() ? starts[i + 1] : dataEnd;
        if (next - starts[i] > kMax32) return false;
    }
    return true;
}

uint32_t SizeAt(const KxUVector64& starts, int32_t i, uint64_t dataEnd) {
    const uint64_t next = i + 1 < starts.GetLength() ? starts[i + 1] : dataEnd;
    return uint32_t(next - starts[i]);
}

}  // namespace

// ---- Writing ----

KxUMultiWriteChunk::KxUMultiWriteChunk(KxUWriteChunkStream* chunkOwner, const char* chunkName)
    : KxUWriteChunk(chunkOwner, chunkName) {
    multi = 1;
}

bool KxUMultiWriteChunk::BeginWrite(bool withHeader, bool withSchema) {
    m_withHeader = withHeader;
    m_withSchema = withSchema;
    return true;
}

bool KxUMultiWriteChunk::EndWrite() {
    return m_success != 0;
}

uint64_t KxUMultiWriteChunk::GetSizeEstimate() {
    return 0;
}

bool KxUMultiWriteChunk::Fail() {
    m_success = 0;
    return false;
}

bool KxUMultiWriteChunk::Begin(int32_t count) {
    m_count = count;
    m_starts.Resize(0);
    m_success = 1;
    footerSize = 0;
    const int32_t version = owner->sink.version;
    KxUChunkFile* file = owner->sink.file;
    KxUChunkFields fields(file, owner->stream.text, version, &owner->sink.error);
    if (count < 0) return Fail();
    if (version <= 4) {
        if (!fields.Put32(uint32_t(count))) return Fail();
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
    if (version >= 6 && !fields.Put32(0)) return Fail();
    if (m_withHeader && !WriteOwnHeaderLine(fields)) return Fail();
    if (version == 4 || version == 5) {
        m_footerPositionSlot = uint64_t(file->Tell());
        if (!fields.Put64(0)) return Fail();
    }
    if (version >= 3 && version <= 5 && !fields.Put32(0)) return Fail();
    m_dataStart = uint64_t(file->Tell());
    headerSize = uint32_t(m_dataStart - offset);
    return true;
}

bool KxUMultiWriteChunk::WriteOwnHeaderLine(KxUChunkFields& fields) {
    const int32_t version = owner->sink.version;
    KxUChunkFile* file = owner->sink.file;
    const bool reservesFooterSlot = version == 4 || version == 5;
    const uint64_t at = uint64_t(file->Tell());
    if (reservesFooterSlot && !fields.Put64(0)) return false;
    if (!stream.Begin(true, m_withSchema) || !stream.End()) return false;
    if (!reservesFooterSlot) return true;
    const uint64_t end = uint64_t(file->Tell());
    return file->Seek(at) && fields.Put64(end) && file->Seek(end);
}

KxUWriteStream* KxUMultiWriteChunk::BeginSubChunk() {
    if (!m_success) return nullptr;
    if (owner->sink.version <= 4 && m_starts.GetLength() >= m_count) {
        Fail();
        return nullptr;
    }
    m_starts.PushBack(uint64_t(owner->sink.file->Tell()));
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

bool KxUMultiWriteChunk::End() {
    if (!m_success) return false;
    const int32_t version = owner->sink.version;
    if (version <= 4) {
        if (m_starts.GetLength() != m_count) return Fail();
        if (m_count == 0) return true;
    }
    m_count = m_starts.GetLength();
    KxUChunkFile* file = owner->sink.file;
    const uint64_t footer = uint64_t(file->Tell());
    if (version >= 3 && !SizesFit(m_starts, footer)) return Fail();
    if (version >= 4) {
        if (!WriteFooter(footer)) return Fail();
        footerSize = uint32_t(uint64_t(file->Tell()) - footer);
        return true;
    }
    KxUChunkFields fields(file, owner->stream.text, version, &owner->sink.error);
    if (!file->Seek(m_indexPosition)) return Fail();
    if (version <= 2) {
        for (int32_t i = 0; i < m_count; ++i) {
            if (!fields.Put64(m_starts[i])) return Fail();
        }
    } else {
        if (!fields.Put64(m_dataStart)) return Fail();
        for (int32_t i = 0; i < m_count; ++i) {
            if (!fields.Put32(SizeAt(m_starts, i, footer))) return Fail();
        }
    }
    return file->Seek(footer) || Fail();
}

bool KxUMultiWriteChunk::WriteFooter(uint64_t dataEnd) {
    const int32_t version = owner->sink.version;
    KxUChunkFile* file = owner->sink.file;
    if (version <= 5) {
        KxUChunkFields fields(file, owner->stream.text, version, &owner->sink.error);
        if (!file->Seek(m_footerPositionSlot) || !fields.Put64(dataEnd) || !file->Seek(dataEnd)) return false;
    }
    if (!stream.Begin(false, m_withSchema)) return false;
    if (version >= 5) stream.WriteInt32Value(m_count);
    for (int32_t i = 0; i < m_count; ++i) stream.WriteUInt32(SizeAt(m_starts, i, dataEnd));
    return stream.End();
}

// ---- Reading ----

KxUMultiReadChunk::KxUMultiReadChunk(KxUReadChunkStream* chunkOwner, const char* chunkName)
    : KxUReadChunk(chunkOwner, chunkName) {
    multi = 1;
}

bool KxUMultiReadChunk::BeginRead(bool withHeader, bool withSchema) {
    m_withHeader = withHeader;
    m_withSchema = withSchema;
    return true;
}

void KxUMultiReadChunk::ReadBody(KxUReadStream&) {
    if (!ReadHeader()) return;
    m_indexed = true;
    ReadSubChunks();
    Reset();
}

bool KxUMultiReadChunk::EndRead(bool) {
    return m_success != 0;
}

bool KxUMultiReadChunk::Fail(int32_t code) {
    m_success = 0;
    m_count = 0;
    m_positions.Resize(0);
    return owner->Fail(code);
}

void KxUMultiReadChunk::Describe(KxUString& text) {
    EnsureHeader();
    KxUReadChunk::Describe(text);
    const int32_t perSubChunk = m_count < 1 ? 0 : int32_t(size / uint64_t(m_count));
    text.AppendFormat(u"%d sub chunks, %d bytes per sub chunk, %u segment size\n", m_count, perSubChunk,
                      m_segmentSize);
}

bool KxUMultiReadChunk::EnsureHeader() {
    if (m_indexed) return true;
    if (!owner->BeginChunk(this) || !ReadHeader()) return false;
    m_indexed = true;
    isRead = 1;
    return true;
}

bool KxUMultiReadChunk::ReadHeader() {
    m_success = 1;
    m_count = 0;
    m_segmentSize = 0;
    m_positions.Resize(0);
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
        m_positions.PushBack(chunkEnd);
        m_count = count;
        return CheckPositions(uint64_t(afterHeader), chunkEnd);
    }
    if (version == 3) {
        if (!fields.Get32(&m_segmentSize)) return Fail(2);
        if (m_segmentSize) return Fail(11);
        if (base < uint64_t(file->Tell()) || base > chunkEnd) return Fail(2);
        for (int32_t i = 0; i <= count; ++i) m_positions[i] += base;
        m_count = count;
        return CheckPositions(base, chunkEnd);
    }
    uint64_t footer = chunkEnd - footerSize;
    if (version <= 5 && (!fields.Get64(&footer) || !fields.Get32(&m_segmentSize))) return Fail(2);
    if (m_segmentSize) return Fail(11);
    const int64_t dataStart = file->Tell();
    if (dataStart < 0 || footer < uint64_t(dataStart) || footer > chunkEnd) return Fail(2);
    return ReadFooter(footer, uint64_t(dataStart), count) && (file->Seek(uint64_t(dataStart)) || Fail(2));
}

// The line's end is the bytes the stream took for it, which its limit only bounds.
bool KxUMultiReadChunk::ReadOwnHeaderLine(uint64_t limit, uint64_t* lineEnd) {
    KxUChunkFileSink& sink = owner->sink;
    const uint64_t start = uint64_t(sink.file->Tell());
    sink.total = sink.remaining = limit - start;
    if (!stream.Begin(true, m_withSchema)) return false;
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
    const int32_t keep = stream.dataVersion;
    if (!stream.Begin(false, m_withSchema)) return Fail(2);
    stream.dataVersion = keep;
    if (owner->sink.version >= 5) count = stream.ReadInt32();
    if (stream.error || count < 0) {
        stream.End(true);
        return Fail(2);
    }
    // Grown as the sizes arrive: a huge count in a short footer ends at the stream's error.
    uint64_t position = dataStart;
    if (count > 0) m_positions.PushBack(position);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        position += stream.ReadUInt32();
        m_positions.PushBack(position);
    }
    const bool read = stream.error == 0;
    if (!stream.End(true) || !read) return Fail(2);
    m_count = count;
    return CheckPositions(dataStart, footer);
}

// Starts that never decrease and stay within [low, high].
bool KxUMultiReadChunk::CheckPositions(uint64_t low, uint64_t high) {
    for (int32_t i = 0; i < m_positions.GetLength(); ++i) {
        const uint64_t at = m_positions[i];
        if (at < low || at > high || (i && at < m_positions[i - 1])) return Fail(2);
    }
    return true;
}

KxUReadStream* KxUMultiReadChunk::BeginSubChunk(int32_t index, bool, bool* pending, int32_t* code) {
    if (pending) *pending = false;
    if (code) *code = 0;
    if (!m_success || !m_indexed || index < 0 || index >= m_count) return nullptr;
    KxUChunkFileSink& sink = owner->sink;
    const uint64_t start = m_positions[index];
    if (!sink.file->Seek(start)) {
        if (code) *code = 2;
        return nullptr;
    }
    sink.total = sink.remaining = m_positions[index + 1] - start;
    const int32_t keep = stream.dataVersion;
    if (!stream.Begin(false, m_withSchema)) {
        if (code) *code = 2;
        return nullptr;
    }
    stream.dataVersion = keep;
    return &stream;
}

bool KxUMultiReadChunk::EndSubChunk() {
    return stream.End(true);
}

bool KxUMultiReadChunk::SetProgress(KxUProgress* callback, double base, double scale) {
    if (!m_indexed) return false;
    KxUChunkFileSink& sink = owner->sink;
    sink.progress = callback;
    sink.progressBase = base;
    sink.progressScale = scale;
    sink.cancelled = 0;
    return true;
}

bool KxUMultiReadChunk::IsNotCancelled() const {
    return !owner->sink.cancelled;
}

void KxUMultiReadChunk::Reset() {
    m_indexed = false;
    m_count = 0;
    m_positions.Resize(0);
}
