#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

class KxUReadStream;
class KxUStreamSettings;
class KxUWriteStream;

// The records that the objects of one file's streams refer to, stored once in the file and
// referred to by their 1-based position (0: none). The table owns copies of its records and
// frees them through their schemas. Streams reach it through the stream they are attached to.
class KX_API KxUSchemaRecordTable {
public:
    KxUSchemaRecordTable() = default;
    ~KxUSchemaRecordTable();
    KxUSchemaRecordTable(const KxUSchemaRecordTable&) = delete;
    KxUSchemaRecordTable& operator=(const KxUSchemaRecordTable&) = delete;

    static void Attach(KxUStreamSettings& stream, KxUSchemaRecordTable* table);  // null detaches
    static KxUSchemaRecordTable* Get(const KxUStreamSettings& stream);           // null when none

    // Adds a copy of the record and writes its position, or 0 for null. Without a table the
    // stream's error becomes 16.
    static void WriteRecordRef(KxUWriteStream& stream, const uint8_t* record);
    // A copy of the referred record for the caller, null for 0. Error 16, and null, without a
    // table or for a position beyond it.
    static uint8_t* ReadRecordRef(KxUReadStream& stream);

    int32_t Add(const uint8_t* record);  // the copy's position
    int32_t GetCount() const { return m_records.GetLength(); }
    const uint8_t* Get(int32_t position) const;  // 1-based; null outside the table
    void Clear();

    // The records through the schema context of the stream.
    void WriteTable(KxUWriteStream& stream) const;
    void ReadTable(KxUReadStream& stream);  // replaces the table

private:
    KxUVoidPtrVector m_records;
};
