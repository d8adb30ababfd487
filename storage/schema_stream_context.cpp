// The schema table of a file, the stored forms of schema references, records and their lists,
// and the chunk that carries the table.
#include "storage/schema_stream_context.h"

#include <cstdint>

#include "runtime/component.h"
#include "storage/object_stream.h"
#include "storage/schema.h"

namespace {

// Shared by every call of Init and Term below, and its initCount is what IsInitialised returns.
KxUComponent g_schema_stream_context_component;

constexpr int32_t kContextBadData = 16;
constexpr int32_t kContextUserWord = 3;
// Room reserved for a record list before its records arrive, whatever the stored count says.
constexpr int32_t kListReserve = 1000;

// Runs a read whose schema exceptions become error 16 of the stream.
template <typename Read>
void Guarded(KxUReadStream& stream, Read read) {
    // Only these two exception types are turned into an error; any other passes through to the
    // caller. A result that the read assigns keeps its earlier value when the read throws, so
    // callers preset it to null.
    try {
        read();
    } catch (const KxUSchemaException&) {
        stream.SetError(kContextBadData);
    } catch (const KxUVectorNegativeSize&) {
        stream.SetError(kContextBadData);
    }
}

}  // namespace

void KxUSchemaStreamContext::Init() {
    // The modules this one relies on are started only when the component call returns true. Term
    // has the same guard and stops them in the reverse order.
    if (!KxUComponent::Init(&g_schema_stream_context_component, "KxUSchemaStreamContext")) return;
    KxUSchema::Init();
    KxUStream::Init();
    KxUVector::Init();
    KxUDict::Init();
}

void KxUSchemaStreamContext::Term() {
    if (!KxUComponent::Term(&g_schema_stream_context_component)) return;
    KxUDict::Term();
    KxUVector::Term();
    KxUStream::Term();
    KxUSchema::Term();
}

int32_t KxUSchemaStreamContext::IsInitialised() {
    return g_schema_stream_context_component.initCount;
}

KxUSchemaStreamContext::KxUSchemaStreamContext() = default;

void KxUSchemaStreamContext::Attach(KxUStreamSettings& stream, KxUSchemaStreamContext* context) {
    // The stream holds a bare address and no ownership, so the context must outlive every use the
    // stream, or a copy of its settings, makes of it.
    stream.userWords[kContextUserWord] = uint64_t(reinterpret_cast<uintptr_t>(context));
}

KxUSchemaStreamContext* KxUSchemaStreamContext::Get(const KxUStreamSettings& stream) {
    return reinterpret_cast<KxUSchemaStreamContext*>(uintptr_t(stream.userWords[kContextUserWord]));
}

void KxUSchemaStreamContext::Reset() {
    // The index holds positions in m_written, so the two are emptied together. An index left
    // behind would hand out numbers that the new table does not have.
    m_index.Clear();
    m_written.Resize(0);
    m_read.Resize(0);
}

int32_t KxUSchemaStreamContext::IndexOf(KxUSchema* schema) {
    // A null slot means the schema is new, which is why positions are kept 1-based. The first
    // schema makes the length 1, the slot keeps 1 and the result is 0; a second call finds the 1
    // and appends nothing.
    void** slot = m_index.SlotOfInt(reinterpret_cast<uintptr_t>(schema));
    if (!*slot) {
        m_written.PushBack(schema);
        *slot = reinterpret_cast<void*>(uintptr_t(m_written.GetLength()));
    }
    return int32_t(reinterpret_cast<uintptr_t>(*slot)) - 1;
}

void KxUSchemaStreamContext::WriteSchemaRef(KxUWriteStream& stream, KxUSchema* schema) {
    // Zero is taken by the null schema, so the first schema of the table is stored as 1. The null
    // test also keeps a null key out of the index.
    stream.WriteInt32Value(schema ? IndexOf(schema) + 1 : 0);
}

KxUSchema* KxUSchemaStreamContext::ResolveRef(KxUReadStream& stream, bool required) {
    // Null comes back for a stored null as well as for a failure, so a caller that must tell them
    // apart looks at stream.error. With two schemas in the read table, 1 and 2 resolve, while 3
    // and -1 set error 16.
    const int32_t reference = stream.ReadInt32();
    if (stream.error) return nullptr;
    if (reference == 0 && !required) return nullptr;
    if (reference <= 0 || reference > m_read.GetLength()) {
        stream.SetError(kContextBadData);
        return nullptr;
    }
    return m_read[reference - 1];
}

KxUSchema* KxUSchemaStreamContext::ReadSchemaRef(KxUReadStream& stream) {
    return ResolveRef(stream, false);
}

void KxUSchemaStreamContext::WriteRecord(KxUWriteStream& stream, const uint8_t* record) {
    if (!record) {
        stream.WriteInt32Value(0);
        return;
    }
    KxUSchema* schema = KxUSchema::SchemaOf(record);
    // Numbering happens here, as a side effect of writing. A table written before this point lacks
    // the schema unless IndexOf has already been called for it.
    stream.WriteInt32Value(IndexOf(schema) + 1);
    if (!stream.error) schema->WriteRecordValues(stream, record);
}

uint8_t* KxUSchemaStreamContext::ReadRecordIn(KxUReadStream& stream, bool required) {
    KxUSchema* schema = ResolveRef(stream, required);
    if (!schema) return nullptr;
    // Stays null if NewRecord throws. When the data merely runs out, a partly filled record can
    // come back together with a stream error, and the caller still has to free it.
    uint8_t* record = nullptr;
    Guarded(stream, [&] { record = schema->NewRecord(&stream); });
    return record;
}

uint8_t* KxUSchemaStreamContext::ReadRecord(KxUReadStream& stream) {
    return ReadRecordIn(stream, false);
}

void KxUSchemaStreamContext::WriteRecordList(KxUWriteStream& stream, const KxUVoidPtrVector& records) {
    KxUSchemaStreamContext* context = Get(stream);
    stream.WriteInt32Value(records.GetLength());
    // The stored count of 0 is the whole list, so an empty list needs no context.
    if (records.IsEmpty()) return;
    if (!context) {
        stream.SetError(kContextBadData);
        return;
    }
    for (int32_t i = 0; i < records.GetLength() && !stream.error; ++i) {
        context->WriteRecord(stream, static_cast<const uint8_t*>(records.GetAt(i)));
    }
}

void KxUSchemaStreamContext::ReadRecordList(KxUReadStream& stream, KxUVoidPtrVector& records) {
    // This only drops the pointers. Records that the list still owns must go through
    // FreeRecordList before the call.
    records.Resize(0);
    const int32_t count = stream.ReadCount();
    if (count == 0 || stream.error) return;
    KxUSchemaStreamContext* context = Get(stream);
    if (!context) {
        stream.SetError(kContextBadData);
        return;
    }
    // Bounds the memory that a false count can claim: a count of 5000 reserves 1000 and the list
    // grows as records really arrive.
    records.Reserve(count < kListReserve ? count : kListReserve);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        uint8_t* record = context->ReadRecordIn(stream, true);
        // A list holds no null records when read, so a null ends the reading. Records read before
        // the failure stay in the list for the caller to free.
        if (!record) {
            stream.SetError(kContextBadData);
            break;
        }
        records.PushBack(record);
    }
}

void KxUSchemaStreamContext::FreeRecordList(KxUVoidPtrVector& records) {
    for (int32_t i = 0; i < records.GetLength(); ++i) {
        // Each record leads to its own schema, so a list may mix schemas and needs no context.
        // Null entries are skipped.
        if (uint8_t* record = static_cast<uint8_t*>(records[i]))
            KxUSchema::SchemaOf(record)->FreeRecord(record);
    }
    records.Resize(0);
}

void KxUSchemaStreamContext::CopyRecordList(KxUVoidPtrVector& target, const KxUVoidPtrVector& source) {
    target.Reserve(target.GetLength() + source.GetLength());
    for (int32_t i = 0; i < source.GetLength(); ++i) {
        const uint8_t* record = static_cast<const uint8_t*>(source.GetAt(i));
        // A null stays a null, which keeps the positions of the copies in step with the source.
        // The copies are separate records and need a FreeRecordList of their own.
        target.PushBack(record ? KxUSchema::SchemaOf(record)->CopyRecord(record) : nullptr);
    }
}

void KxUSchemaStreamContext::WriteSchemaRefList(KxUWriteStream& stream, const KxUVoidPtrVector& schemas) {
    KxUSchemaStreamContext* context = Get(stream);
    // The context is asked for before the count, so here even an empty list fails without one,
    // unlike a record list.
    if (!context) {
        stream.SetError(kContextBadData);
        return;
    }
    stream.WriteInt32Value(schemas.GetLength());
    for (int32_t i = 0; i < schemas.GetLength() && !stream.error; ++i) {
        context->WriteSchemaRef(stream, static_cast<KxUSchema*>(schemas.GetAt(i)));
    }
}

void KxUSchemaStreamContext::ReadSchemaRefList(KxUReadStream& stream, KxUVoidPtrVector& schemas) {
    schemas.Resize(0);
    KxUSchemaStreamContext* context = Get(stream);
    if (!context) {
        stream.SetError(kContextBadData);
        return;
    }
    const int32_t count = stream.ReadCount();
    schemas.Reserve(count < kListReserve ? count : kListReserve);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxUSchema* schema = context->ReadSchemaRef(stream);
        // A null schema is a valid entry, so the error decides whether the reference was good.
        if (!stream.error) schemas.PushBack(schema);
    }
    // The list holds references and not records, so dropping a half-read one leaves nothing to
    // free.
    if (stream.error) schemas.Resize(0);
}

void KxUSchemaStreamContext::WriteTable(KxUWriteStream& stream) const {
    stream.WriteInt32Value(m_written.GetLength());
    // The order is the numbering: entry i is what a stored reference of i + 1 means.
    for (int32_t i = 0; i < m_written.GetLength() && !stream.error; ++i)
        m_written[i]->WriteDefinition(stream);
}

void KxUSchemaStreamContext::ReadTable(KxUReadStream& stream) {
    // The write side is emptied too, so numbers given out by IndexOf before this call no longer
    // hold.
    Reset();
    const int32_t count = stream.ReadCount();
    m_read.Reserve(count < kListReserve ? count : kListReserve);
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        KxUSchema* schema = nullptr;
        Guarded(stream, [&] { schema = KxUSchema::Read(stream); });
        // Schemas read before the bad one stay in the table, so a failed read can leave a count
        // above 0.
        if (stream.error) break;
        if (!schema) {
            stream.SetError(kContextBadData);
            break;
        }
        m_read.PushBack(schema);
    }
}

KxUWriteStream& operator<<(KxUWriteStream& stream, const KxUPtrVector<KxUSchema>& schemas) {
    KxUSchemaStreamContext::WriteSchemaRefList(stream, schemas);
    return stream;
}

KxUReadStream& operator>>(KxUReadStream& stream, KxUPtrVector<KxUSchema>& schemas) {
    KxUSchemaStreamContext::ReadSchemaRefList(stream, schemas);
    return stream;
}

void KxUSchemaCommonWriteChunk::WriteBody(KxUWriteStream& body) {
    if (const KxUSchemaStreamContext* context = KxUSchemaStreamContext::Get(body)) {
        context->WriteTable(body);
        return;
    }
    // A context that has numbered nothing writes a count of 0, which ReadTable accepts as a table
    // without schemas.
    const KxUSchemaStreamContext empty;
    empty.WriteTable(body);
}

void KxUSchemaCommonReadChunk::ReadBody(KxUReadStream& body) {
    // The records of a file can be resolved only after this has run, so this chunk is read before
    // the chunks that hold records.
    KxUSchemaStreamContext* context = KxUSchemaStreamContext::Get(body);
    if (!context) {
        body.SetError(kContextBadData);
        return;
    }
    context->ReadTable(body);
}
