#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"
#include "storage/chunk_fields.h"
#include "storage/chunk_stream.h"

class KxUCopyReadChunkFile;
class KxUSegmentReadChunkFile;
class KxUSegmentWriteChunkFile;

// A chunk of many sub-chunks, each an object-stream section of its own, with an index whose form
// depends on the container version. The format's WriteBody calls Begin, one BeginSubChunk and
// EndSubChunk pair per sub-chunk, then End; any failure clears the success flag for good. With a
// segment size (from version 3, set before Begin) the sub-chunk bytes are stored as separately
// filtered segments of that many uncompressed bytes.
class KX_API KxUMultiWriteChunk : public KxUWriteChunk {
public:
    KxUMultiWriteChunk(KxUWriteChunkStream* owner, const char* chunkName);
    ~KxUMultiWriteChunk() override;

    void SetSegmentSize(uint32_t size) { m_segmentSize = size; }
    uint32_t GetSegmentSize() const { return m_segmentSize; }

    bool BeginWrite(bool withHeader, bool withSchema) override;
    bool EndWrite() override;
    uint64_t GetSizeEstimate() override;

    bool Begin(int32_t count);
    KxUWriteStream* BeginSubChunk();
    int32_t EndSubChunk();  // the index of the sub-chunk just written, or -1
    bool End();

private:
    bool WriteOwnHeaderLine(KxUChunkFields& fields);
    bool WriteSegmentTable(KxUChunkFields& fields);
    bool WriteFooter(uint64_t footer, uint64_t dataEnd);
    bool FinishSegments(uint64_t* dataEnd);
    bool Fail();

    int32_t m_count = 0;
    KxUVector64 m_starts;
    uint64_t m_indexPosition = 0;
    uint64_t m_footerPositionSlot = 0;
    uint64_t m_tablePositionSlot = 0;
    uint64_t m_dataStart = 0;
    int32_t m_success = 0;
    bool m_withHeader = false;
    bool m_withSchema = false;
    uint32_t m_segmentSize = 0;
    KxUSegmentWriteChunkFile* m_segments = nullptr;
};

// A multi-chunk being read: whole through Read (the index, ReadSubChunks, Reset), or paged
// through EnsureHeader and any number of BeginSubChunk / EndSubChunk pairs in any order.
class KX_API KxUMultiReadChunk : public KxUReadChunk {
public:
    KxUMultiReadChunk(KxUReadChunkStream* owner, const char* chunkName);
    ~KxUMultiReadChunk() override;

    void Describe(KxUString& text) override;
    bool BeginRead(bool withHeader, bool withSchema) override;
    void ReadBody(KxUReadStream& body) override;
    virtual void ReadSubChunks() = 0;
    void CancelPrefetch() override;
    bool EndRead(bool skipRest) override;

    bool ReadHeader();
    bool EnsureHeader();
    // Null for an index outside 0 to count - 1 or a failed read; code 1 with pending set asks
    // to retry later (never for local files, which are always read blocking).
    KxUReadStream* BeginSubChunk(int32_t index, bool blocking, bool* pending, int32_t* code);
    bool EndSubChunk();
    bool SetProgress(KxUProgress* callback, double base, double scale);
    bool IsNotCancelled() const;
    // Makes every sub-chunk readable from a temporary file: for a segmented chunk all segments
    // are decoded, a plain chunk behind a URL is copied whole. False when that cannot be done;
    // the sub-chunks then read as before.
    bool CopyLocal(KxUProgress* callback, double base, double scale);
    // Behind a file URL: asks for one sub-chunk's bytes ahead of reading it.
    void PrefetchSubChunk(int32_t index);
    // Adds factor times the sub-chunk's size to the bytes read of the file URL it is read from.
    void AdjustBytesRead(int32_t index, int32_t factor);
    void Reset();

    int32_t GetCount() const { return m_count; }
    uint32_t GetSegmentSize() const { return m_segmentSize; }
    // Where sub-chunk index starts, 0 to count (the end of the data): uncompressed when segmented.
    uint64_t GetPosition(int32_t index) const { return m_positions[index]; }
    KxUSegmentReadChunkFile* GetSegmentReader() const { return m_segments; }
    KxUCopyReadChunkFile* GetCopy() const { return m_copy; }

private:
    bool ReadOwnHeaderLine(uint64_t end, uint64_t* lineEnd);
    bool ReadVersion3Segments(uint64_t base, uint64_t chunkEnd);
    bool ReadFooter(uint64_t footer, uint64_t dataStart, int32_t count);
    bool StartSegments(uint64_t dataEnd);
    bool CheckPositions(uint64_t low, uint64_t high);
    bool Fail(int32_t code);
    void DropSegments();
    void DropCopy();

    int32_t m_count = 0;
    KxUVector64 m_positions;  // count + 1: the last is the end of the data
    uint32_t m_segmentSize = 0;
    int32_t m_success = 0;
    bool m_indexed = false;
    bool m_withHeader = false;
    bool m_withSchema = false;
    KxUSegmentReadChunkFile* m_segments = nullptr;  // owned while the index of a segmented chunk is read
    KxUCopyReadChunkFile* m_copy = nullptr;         // owned from CopyLocal of a plain chunk on
};
