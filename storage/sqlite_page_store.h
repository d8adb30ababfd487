#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/bit_array.h"
#include "runtime/string.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/segment_chunk_file.h"

struct sqlite3_file;
struct sqlite3_vfs;
class KxUSegmentWriteChunkFile;

// Stores a database file in one chunk: segment size and database size (32-bit fields), the own
// header line when the chunk has its own settings, the file's bytes cut into segments that each
// pass the chunk's filters alone, then a footer with the segment count and stored sizes. A file
// that cannot be opened or read in full, or one above 4 GiB - 1, fails the chunk before any of
// its bytes are written, so that no body is ever short or shifted.
class KX_API KxUSQLitePageWriteChunk : public KxUWriteChunk {
public:
    KxUSQLitePageWriteChunk(const char16_t* databasePath, uint32_t segmentSize, KxUWriteChunkStream* owner,
                            const char* chunkName);
    ~KxUSQLitePageWriteChunk() override;

    bool BeginWrite(bool withHeader, bool withSchema) override;
    void WriteBody(KxUWriteStream& body) override;
    bool EndWrite() override;
    uint64_t GetSizeEstimate() override;

    uint32_t GetDatabaseSize() const { return m_databaseSize; }

private:
    bool WriteContents();

    KxUString m_path;
    uint32_t m_segmentSize;
    uint32_t m_databaseSize = 0;
    int32_t m_success = 1;
    bool m_withHeader = false;
    bool m_withSchema = false;
    KxUSegmentWriteChunkFile* m_segments = nullptr;  // owned while writing
    uint64_t m_dataStart = 0;
};

class KxUSQLitePageReadChunk;

// What a page read chunk decodes with: it stands in for the chunk's stream (its own block sink in
// place of the stream's while it exists, the stream's filters taken over) and knows which
// segments are already in the temporary database file. Its chunk-file operations answer 0;
// only the length, the database size, is real.
class KX_API KxUSQLitePageReadChunkFile : public KxUChunkFile {
public:
    KxUSQLitePageReadChunkFile() : m_sink(this) {}
    ~KxUSQLitePageReadChunkFile() override;  // gives the stream its sink and filters back
    KxUSQLitePageReadChunkFile(const KxUSQLitePageReadChunkFile&) = delete;
    KxUSQLitePageReadChunkFile& operator=(const KxUSQLitePageReadChunkFile&) = delete;

    int64_t Tell() override { return 0; }
    bool Seek(uint64_t) override { return false; }
    bool Write(const void*, uint32_t) override { return false; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    KxUFileURL* GetURL() override { return nullptr; }
    int64_t GetLength() override { return int64_t(m_databaseSize); }

    KxUSegmentChain segments;
    KxUString path;  // the temporary database file, filled in by the owner
    uint32_t segmentSize = 0;
    KxUBitArray loaded;
    KxUBitArray requested;
    sqlite3_vfs* targetVfs = nullptr;
    sqlite3_file* target = nullptr;

private:
    uint8_t* TakeBuffer(uint32_t size);  // one segment's room, kept for the next
    friend class KxUSQLitePageReadChunk;

    // Needs the chunk stream's block sink to have a chunk file.
    bool Start(KxUReadStream* stream, KxUChunkFileSink* chunkSink, uint32_t databaseSize);

    KxUChunkFileSink m_sink;
    KxUReadStream* m_stream = nullptr;
    KxUStreamSink* m_previousSink = nullptr;
    uint32_t m_databaseSize = 0;
    uint8_t* m_buffer = nullptr;
    uint32_t m_bufferSize = 0;
};

// The chunk of a stored database being read: never read as a whole, but decoded segment by
// segment into the temporary database file as SQLite touches it through "KxUSQLitePageVFS".
// While its page file exists it is registered under a process-wide id, which ends the name the
// database is opened under; a name the VFS cannot find opens nothing.
class KX_API KxUSQLitePageReadChunk : public KxUReadChunk {
public:
    KxUSQLitePageReadChunk(KxUReadChunkStream* owner, const char* chunkName);
    ~KxUSQLitePageReadChunk() override;

    bool BeginRead(bool withHeader, bool withSchema) override;
    void ReadBody(KxUReadStream& body) override;
    void CancelPrefetch() override;
    bool EndRead(bool skipRest) override;

    // Reads the header and footer once; false with chunk error 11 for a table that cannot
    // describe the database, or without a chunk file to decode from.
    bool EnsureHeader();
    KxUString* GetFilePath();  // null before the header is read
    bool AllLoaded() const;
    bool LoadAll();
    bool LoadRange(uint64_t offset, uint64_t length);
    // Around SQLite cutting the database to size: before, the segment that keeps the new last byte
    // is loaded (false when it cannot be), since loading it later would write past the cut; after,
    // the segments past the cut count as loaded and the database size is the new one, so that
    // nothing stale is written back. Sizes at or above the database size change nothing.
    bool PrepareTruncate(uint64_t size);
    void CompleteTruncate(uint64_t size);
    void SetTarget(sqlite3_vfs* vfs, sqlite3_file* file);
    // The UTF-8 name to open the temporary file under through the VFS: its path and the id.
    bool GetOpenName(KxUString8* name) const;

    uint64_t GetId() const { return m_id; }
    uint32_t GetSegmentSize() const { return m_segmentSize; }
    uint32_t GetDatabaseSize() const { return m_databaseSize; }
    int32_t GetSegmentCount() const { return m_file ? m_file->segments.GetSegmentCount() : 0; }
    bool IsLoaded(int32_t index) const { return m_file && m_file->loaded.Test(index) != 0; }
    KxUSQLitePageReadChunkFile* GetPageFile() const { return m_file; }

    // The live chunk of an id, or null.
    static KxUSQLitePageReadChunk* Find(uint64_t id);

private:
    bool ReadHeader();
    bool Fail(int32_t code);
    bool LoadSegment(int32_t index);

    int32_t m_success = 1;
    bool m_withHeader = false;
    bool m_withSchema = false;
    bool m_headerRead = false;
    uint32_t m_segmentSize = 0;
    uint32_t m_databaseSize = 0;
    KxUSQLitePageReadChunkFile* m_file = nullptr;  // owned
    uint64_t m_id = 0;
};

// The VFS that serves databases stored in page chunks: it wraps the default VFS and, while page
// loading is on, decodes the segments under every read and write of a main database first, and
// before a truncation the segment its new last byte lies in. A segment that cannot be decoded fails
// that read, write or truncation with an I/O error.
class KX_API KxUSQLitePageVFS {
public:
    static void Init();  // registers the VFS unless SQLite knows the name already
    static void Term();  // unregisters and frees it
    static int32_t IsInitialised();

    static void SetPageLoading(int32_t flag);
    static int32_t GetPageLoading();
    static const char* GetName() { return "KxUSQLitePageVFS"; }
};
