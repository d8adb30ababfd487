#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/vector.h"
#include "storage/chunk_stream.h"

class KxUReadStream;
class KxUSchema;
class KxUStreamSettings;
class KxUWriteStream;

// The schema table of one file while it is read or written: every distinct schema is stored once
// in the table chunk, and every record as its 1-based position in the table, then its values. The
// owner of a file's streams attaches the context to them (the settings copies carry it to the
// streams of chunks). Malformed references, counts and schemas set the stream's error 16 and give
// null records or empty lists; no exception leaves the reading operations.
class KX_API KxUSchemaStreamContext {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUSchemaStreamContext();
    KxUSchemaStreamContext(const KxUSchemaStreamContext&) = delete;
    KxUSchemaStreamContext& operator=(const KxUSchemaStreamContext&) = delete;

    // The context a stream's records use, kept in the stream's fourth user word; null for none.
    static void Attach(KxUStreamSettings& stream, KxUSchemaStreamContext* context);
    static KxUSchemaStreamContext* Get(const KxUStreamSettings& stream);

    void Reset();                        // empties the dictionary and both tables
    int32_t IndexOf(KxUSchema* schema);  // 0-based; a schema not yet in the write table is appended

    void WriteSchemaRef(KxUWriteStream& stream, KxUSchema* schema);
    KxUSchema* ReadSchemaRef(KxUReadStream& stream);
    void WriteRecord(KxUWriteStream& stream, const uint8_t* record);
    uint8_t* ReadRecord(KxUReadStream& stream);  // null for a null record and on errors

    // Lists through the context of the stream. Reading empties the list first.
    static void WriteRecordList(KxUWriteStream& stream, const KxUVoidPtrVector& records);
    static void ReadRecordList(KxUReadStream& stream, KxUVoidPtrVector& records);
    static void FreeRecordList(KxUVoidPtrVector& records);  // through each record's schema
    static void CopyRecordList(KxUVoidPtrVector& target, const KxUVoidPtrVector& source);  // appends copies
    static void WriteSchemaRefList(KxUWriteStream& stream, const KxUVoidPtrVector& schemas);
    static void ReadSchemaRefList(KxUReadStream& stream, KxUVoidPtrVector& schemas);

    void WriteTable(KxUWriteStream& stream) const;  // the write table as it stands
    void ReadTable(KxUReadStream& stream);          // resets, then fills the read table

    int32_t GetWrittenCount() const { return m_written.GetLength(); }
    KxUSchema* GetWritten(int32_t index) const { return m_written.GetAt(index); }
    int32_t GetReadCount() const { return m_read.GetLength(); }
    KxUSchema* GetRead(int32_t index) const { return m_read.GetAt(index); }

private:
    // The schema of a reference read; null for 0 (with error 16 when a reference is required) and,
    // with error 16, for one outside the read table.
    KxUSchema* ResolveRef(KxUReadStream& stream, bool required);
    uint8_t* ReadRecordIn(KxUReadStream& stream, bool required);

    KxUDict m_index;  // schema -> its 1-based position in the write table
    KxUPtrVector<KxUSchema> m_written;
    KxUPtrVector<KxUSchema> m_read;
};

KX_API KxUWriteStream& operator<<(KxUWriteStream& stream, const KxUPtrVector<KxUSchema>& schemas);
KX_API KxUReadStream& operator>>(KxUReadStream& stream, KxUPtrVector<KxUSchema>& schemas);

// The table chunk of a container being written: its body is the write table of its stream's
// context, in the state it has when the body is written (so it comes after the chunks of records).
class KX_API KxUSchemaCommonWriteChunk : public KxUWriteChunk {
public:
    KxUSchemaCommonWriteChunk(KxUWriteChunkStream* owner, const char* chunkName)
        : KxUWriteChunk(owner, chunkName) {}
    void WriteBody(KxUWriteStream& body) override;  // an empty table without a context
};

// The table chunk of a container being read: reads the table into its stream's context (error 16
// without one).
class KX_API KxUSchemaCommonReadChunk : public KxUReadChunk {
public:
    KxUSchemaCommonReadChunk(KxUReadChunkStream* owner, const char* chunkName)
        : KxUReadChunk(owner, chunkName) {}
    void ReadBody(KxUReadStream& body) override;
};
