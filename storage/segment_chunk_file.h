#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/bit_array.h"
#include "runtime/vector.h"
#include "storage/chunk_fields.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/copy_chunk_file.h"

class KxUReadStream;
class KxUStreamFilter;
class KxUWriteStream;

// Cuts the bytes a multi-chunk's stream writes into segments of a fixed size, each passed alone
// through the stream's filter chain and flushed after it, so that every segment is a complete
// unit of its own. Start takes over the stream's sink and filters, Finish gives them back.
class KX_API KxUSegmentWriteChunkFile : public KxUChunkFile {
public:
    KxUSegmentWriteChunkFile() : m_sink(this) {}
    ~KxUSegmentWriteChunkFile() override;
    KxUSegmentWriteChunkFile(const KxUSegmentWriteChunkFile&) = delete;
    KxUSegmentWriteChunkFile& operator=(const KxUSegmentWriteChunkFile&) = delete;

    bool Start(KxUChunkFile* chunkFile, KxUWriteStream* stream, uint32_t segmentSize);
    bool Finish();  // also after a failure: the stream always gets its sink and filters back
    // Frees a chunk body's writer, giving the stream back its sink and filters; answers whether the
    // body stopped before finishing it.
    static bool Discard(KxUSegmentWriteChunkFile*& writer);

    int64_t Tell() override { return int64_t(m_count); }  // the uncompressed bytes taken
    bool Seek(uint64_t) override { return false; }
    bool Write(const void* data, uint32_t count) override;
    uint32_t Read(void*, uint32_t) override { return 0; }
    KxUFileURL* GetURL() override { return nullptr; }
    int64_t GetLength() override { return 0; }

    bool IsActive() const { return m_stream != nullptr; }
    int32_t GetSegmentCount() const { return m_storedSizes.GetLength(); }
    uint32_t GetStoredSize(int32_t index) const { return uint32_t(m_storedSizes[index]); }

private:
    bool Commit();
    bool EndSegment();
    void Release();

    KxUChunkFileSink m_sink;
    KxUWriteStream* m_stream = nullptr;
    KxUChunkFile* m_file = nullptr;
    KxUStreamSink* m_realSink = nullptr;
    KxUPtrVector<KxUStreamFilter> m_filters;
    KxUStreamSink* m_head = nullptr;
    uint32_t m_segmentSize = 0;
    uint32_t m_left = 0;  // in the current segment
    uint8_t* m_buffer = nullptr;
    int32_t m_bufferSize = 0;
    int32_t m_room = 0;
    uint64_t m_count = 0;
    uint64_t m_segmentStart = 0;
    KxUIntVector m_storedSizes;  // 32-bit fields, kept as their bit patterns
    bool m_failed = false;
};

// The stored segments of a chunk and the chain that decodes them: the filters taken over from the
// chunk's read stream, linked in list order in front of the chunk stream's block sink. A segment
// decodes from its stored position and must give exactly the bytes expected, then end its
// compressed unit; fewer or more is damage.
class KX_API KxUSegmentChain {
public:
    // Where decoded bytes go, in order; false stops the decode.
    class Output {
    public:
        virtual bool Put(const uint8_t* bytes, uint32_t count) = 0;

    protected:
        ~Output() = default;
    };

    // Into contiguous memory that has room for the whole segment.
    class IntoMemory final : public Output {
    public:
        explicit IntoMemory(uint8_t* bytes) : m_to(bytes) {}
        bool Put(const uint8_t* bytes, uint32_t count) override;

    private:
        uint8_t* m_to;
    };

    KxUSegmentChain() = default;
    // The chain's stages may already be gone with the chunk stream that owns them, so an active
    // chain is dropped rather than ended; beginning to read again resets every stage anyway.
    ~KxUSegmentChain() = default;
    KxUSegmentChain(const KxUSegmentChain&) = delete;
    KxUSegmentChain& operator=(const KxUSegmentChain&) = delete;

    // The stored positions, from the data start: version 3's table of fields up to the chunk's
    // end, or the footer's count and sizes. Sizes may not pass the end of the stored data.
    bool ReadTableFromFile(KxUReadChunkStream* chunks, uint64_t dataStart, int64_t segments);
    bool ReadTableFromFooter(KxUReadStream& footer, uint64_t dataStart, uint64_t footerStart);
    void TakeFilters(KxUReadStream* stream, KxUChunkFileSink* chunkSink);
    void GiveFiltersBack();  // ends the chain first; the table stays
    // Ends an active chain, then decodes segment index from its stored bytes.
    bool Decode(int32_t index, uint64_t wanted, Output* out);
    bool EndChain();
    void DropChain() { m_chain = nullptr; }
    void ClearTable() { m_positions.Resize(0); }

    int32_t GetSegmentCount() const { return m_positions.GetLength() ? m_positions.GetLength() - 1 : 0; }
    bool IsChainActive() const { return m_chain != nullptr; }
    uint64_t GetStoredPosition(int32_t index) const { return m_positions[index]; }  // 0 to segments
    KxUChunkFileSink* GetChunkSink() const { return m_chunkSink; }

private:
    bool BeginChain();

    KxUPtrVector<KxUStreamFilter> m_filters;
    KxUReadStream* m_served = nullptr;
    KxUChunkFileSink* m_chunkSink = nullptr;
    KxUStreamSink* m_chain = nullptr;  // the first stage while reading
    KxUVector64 m_positions;           // segments + 1 absolute positions; the last ends the stored data
};

// The decoded segments of a multi-chunk, segment i at i × the segment size, each decoded only when
// a range that needs it is asked for. The last two decoded stay in memory; a segment leaving
// memory goes to the temporary file, so that it is decoded at most once, unless reading is in
// order and the range being loaded does not need it: then it is dropped, since in order no later
// range does (reading it again anyway decodes it again). Codes: 0 done, 1 pending, 2 failure, and
// without blocking 3 when the URL layer cannot bring the stored bytes.
class KX_API KxUSegmentReadChunkFile : public KxUCopyReadChunkFile {
public:
    ~KxUSegmentReadChunkFile() override;

    bool ReadTableFromFile(KxUReadChunkStream* chunks, uint64_t dataStart, int64_t segments) {
        return m_segments.ReadTableFromFile(chunks, dataStart, segments);
    }
    bool ReadTableFromFooter(KxUReadStream& footer, uint64_t dataStart, uint64_t footerStart) {
        return m_segments.ReadTableFromFooter(footer, dataStart, footerStart);
    }
    // Sized only now that the table is read; takes the stream's filters for decoding.
    bool Start(KxUReadStream* stream, KxUChunkFileSink* chunkSink, uint32_t segmentSize, uint64_t dataEnd);
    int32_t EnsureRange(uint64_t offset, uint64_t length, bool blocking);
    int32_t LoadSegment(int32_t index, bool blocking);
    // Behind a file URL: asks for the stored bytes of the range's segments not yet loaded or
    // requested, and reserves their room in the temporary file when that has a URL entry.
    void Prefetch(uint64_t offset, uint64_t length);
    bool EndChain() { return m_segments.EndChain(); }
    void Close();
    void ForgetRequests();  // requests not yet loaded
    void SetInOrder(bool inOrder) { m_inOrder = inOrder; }

    bool Seek(uint64_t position) override;
    uint32_t Read(void* buffer, uint32_t count) override;

    int32_t GetSegmentCount() const { return m_segments.GetSegmentCount(); }
    bool IsChainActive() const { return m_segments.IsChainActive(); }
    bool IsLoaded(int32_t index) const { return m_loaded.Test(index) != 0; }
    uint64_t GetDataEnd() const { return m_dataEnd; }  // uncompressed
    uint64_t GetStoredPosition(int32_t index) const { return m_segments.GetStoredPosition(index); }

private:
    struct Held {
        uint8_t* bytes = nullptr;  // the segment size, from the first use on
        int32_t index = -1;
        uint32_t length = 0;
    };

    int32_t Load(int32_t index, int32_t first, int32_t last, bool blocking);
    int32_t CheckAvailable(int32_t index);
    KxUFileURL* GetSourceURL() const;
    Held* TakeSlot(int32_t first, int32_t last, int32_t* code);
    bool Evict(Held& held, int32_t first, int32_t last);
    const Held* FindHeld(int32_t index) const;
    void FreeHeld();

    KxUSegmentChain m_segments;
    uint32_t m_segmentSize = 0;
    uint64_t m_dataEnd = 0;
    KxUBitArray m_loaded;
    KxUBitArray m_requested;
    Held m_held[2];
    int32_t m_nextSlot = 0;
    uint64_t m_tempAt = 0;  // where the temporary file stands for reading
    bool m_inOrder = false;
};
