// The record table of a file's streams: records referred to by position.
#include "storage/schema_record_table.h"

#include "storage/object_stream.h"
#include "storage/schema.h"
#include "storage/schema_stream_context.h"

namespace {

// The stream user word that carries the table; the others belong to the scene context, the
// graphics database, the schema context and the cross-reference table.
constexpr int32_t kTableUserWord = 5;
constexpr int32_t kRecordTableBadData = 16;

}  // namespace

KxUSchemaRecordTable::~KxUSchemaRecordTable() {
    Clear();
}

void KxUSchemaRecordTable::Attach(KxUStreamSettings& stream, KxUSchemaRecordTable* table) {
    stream.userWords[kTableUserWord] = uint64_t(reinterpret_cast<uintptr_t>(table));
}

KxUSchemaRecordTable* KxUSchemaRecordTable::Get(const KxUStreamSettings& stream) {
    return reinterpret_cast<KxUSchemaRecordTable*>(uintptr_t(stream.userWords[kTableUserWord]));
}

void KxUSchemaRecordTable::WriteRecordRef(KxUWriteStream& stream, const uint8_t* record) {
    KxUSchemaRecordTable* table = Get(stream);
    if (!table) {
        stream.SetError(kRecordTableBadData);
        return;
    }
    stream.WriteInt32Value(record && !stream.error ? table->Add(record) : 0);
}

uint8_t* KxUSchemaRecordTable::ReadRecordRef(KxUReadStream& stream) {
    KxUSchemaRecordTable* table = Get(stream);
    if (!table) {
        stream.SetError(kRecordTableBadData);
        return nullptr;
    }
    const uint32_t position = stream.ReadUInt32();
    if (position == 0 || stream.error) return nullptr;
    if (position > uint32_t(table->GetCount())) {
        stream.SetError(kRecordTableBadData);
        return nullptr;
    }
    const uint8_t* record = table->Get(int32_t(position));
    return KxUSchema::SchemaOf(record)->CopyRecord(record);
}

int32_t KxUSchemaRecordTable::Add(const uint8_t* record) {
    m_records.PushBack(KxUSchema::SchemaOf(record)->CopyRecord(record));
    return m_records.GetLength();
}

const uint8_t* KxUSchemaRecordTable::Get(int32_t position) const {
    if (position < 1 || position > m_records.GetLength()) return nullptr;
    return static_cast<const uint8_t*>(m_records.GetAt(position - 1));
}

void KxUSchemaRecordTable::Clear() {
    KxUSchemaStreamContext::FreeRecordList(m_records);
}

void KxUSchemaRecordTable::WriteTable(KxUWriteStream& stream) const {
    KxUSchemaStreamContext::WriteRecordList(stream, m_records);
}

void KxUSchemaRecordTable::ReadTable(KxUReadStream& stream) {
    Clear();
    KxUSchemaStreamContext::ReadRecordList(stream, m_records);
    // A damaged list may leave nulls that no reference can be allowed to reach.
    for (int32_t i = 0; i < m_records.GetLength(); ++i) {
        if (!m_records[i]) {
            Clear();
            return;
        }
    }
}
