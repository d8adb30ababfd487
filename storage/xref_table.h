#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/chunk_stream.h"

// One path a document refers to, and where reading sends it. The kind is the writer's and is
// not stored.
struct KX_API KxUXRefTableEntry {
    KxUString originalPath;
    KxUString remappedPath;
    int32_t kind = 0;
};

// The cross-reference table of a document's object streams: on writing it collects every path
// written (in the order first added), on reading it maps each stored path to its remapped path.
// It is stored as one compact JSON text in a chunk of its own, read before the chunks with paths;
// a table chunk that cannot be read leaves the stream error 19 and every path mapping to itself.
class KX_API KxUXRefTableStreamContext {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUXRefTableStreamContext();
    ~KxUXRefTableStreamContext();
    KxUXRefTableStreamContext(const KxUXRefTableStreamContext&) = delete;
    KxUXRefTableStreamContext& operator=(const KxUXRefTableStreamContext&) = delete;

    // Writing side. An empty path is ignored; a path already present keeps its entry.
    void AddPath(const char16_t* path, int32_t kind, const char16_t* remapped);
    void SetSavedFilename(const char16_t* name);
    const char16_t* GetSavedFilename() const { return m_savedFilename.GetData(); }
    int32_t GetWrittenCount() const { return m_written.GetLength(); }
    const KxUXRefTableEntry* GetWrittenEntry(int32_t index) const { return m_written[index]; }
    // For writers that move the files they refer to (into the document); the original paths stay
    // the keys.
    KxUXRefTableEntry* GetWrittenEntry(int32_t index) { return m_written[index]; }

    // Reading side.
    const KxUXRefTableEntry* FindRead(const char16_t* path) const;  // null when unknown
    // The entry of a path read from a stream, added as mapping to itself when unknown; the
    // default entry for an empty path.
    const KxUXRefTableEntry& EntryForRead(const char16_t* path);
    const KxUXRefTableEntry& GetDefaultEntry() const { return m_default; }
    const char16_t* GetReadSavedFilename() const { return m_readSavedFilename.GetData(); }
    int32_t GetReadCount() const { return m_read.GetLength(); }
    // For readers that rebase what entries map to; the original paths stay the keys.
    KxUXRefTableEntry* GetReadEntry(int32_t index) { return m_read[index]; }
    void ClearReadSide();

    // The chunk contents: false (and error 19 on the stream) when the text cannot be made or read.
    bool WriteTable(KxUWriteStream& stream) const;
    bool ReadTable(KxUReadStream& stream);

private:
    KxUDict m_writtenIndex;  // original path -> 1-based entry number; keys are the entries' texts
    KxUPtrVector<KxUXRefTableEntry> m_written;
    KxUString m_savedFilename;
    KxUDict m_readIndex;  // original path -> entry; keys are the entries' texts
    KxUPtrVector<KxUXRefTableEntry> m_read;
    KxUString m_readSavedFilename;
    KxUXRefTableEntry m_default;
};

// The table chunk of a container being read: reads the table into its stream's table.
class KX_API KxUXRefTableReadChunk : public KxUReadChunk {
public:
    KxUXRefTableReadChunk(KxUReadChunkStream* owner, const char* chunkName)
        : KxUReadChunk(owner, chunkName) {}
    void ReadBody(KxUReadStream& body) override;
};

// The table chunk of a container being written: writes its stream's table.
class KX_API KxUXRefTableWriteChunk : public KxUWriteChunk {
public:
    KxUXRefTableWriteChunk(KxUWriteChunkStream* owner, const char* chunkName)
        : KxUWriteChunk(owner, chunkName) {}
    void WriteBody(KxUWriteStream& body) override;
};
