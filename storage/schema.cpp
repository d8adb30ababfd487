// Shared schemas: reading and interning them by the checksum of their definition, the registry
// that keeps one instance of each, and records laid out by them.
#include "storage/schema.h"

#include <cstring>
#include <memory>

#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/name.h"
#include "storage/checksum.h"
#include "storage/guid.h"
#include "storage/object_stream.h"
#include "storage/stream_strings.h"

namespace {

// Turns schema definitions read from streams into shared instances, and makes, copies and frees
// the records laid out by them. Read builds a candidate, hashes it by writing its definition into
// a checksum sink and asks the registry for an equal one; only a new definition is compiled into a
// layout and kept. Init has to run first, since it creates the registry that Read needs. A record
// starts with a pointer to its schema, which CopyRecord and FreeRecord compare with the schema
// they are called on.
KxUComponent g_schema_component;

// The format version of the stream whose checksum is a schema's hash.
constexpr int32_t kHashVersion = 449;
// Where a record's root begins, after the schema pointer, and its least alignment.
constexpr int32_t kRootOffset = 8;
constexpr int32_t kRootAlignment = 8;

}  // namespace

// The registry: hash -> the first schema of that hash, the others chained behind it.
struct KxUSchemaRegistry {
    static KxUDict* set;
    static int32_t count;

    static KxUSchema* Find(const KxUSchema& schema) {
        void* first = nullptr;
        set->FindInt(uintptr_t(schema.m_hash), &first);
        for (KxUSchema* candidate = static_cast<KxUSchema*>(first); candidate;
             candidate = candidate->m_nextOfHash) {
            // Equal hashes do not prove equal schemas, so the definitions are compared as well.
            // IsEqual throws for an unhashed schema, so ComputeHash has to run before a search.
            if (candidate->IsEqual(schema) && schema.IsEqual(*candidate)) return candidate;
        }
        return nullptr;
    }
    static void Add(KxUSchema* schema) {
        // The new schema goes to the head of its chain: with A stored under a hash, adding B
        // leaves the slot at B and B's link at A.
        void** slot = set->SlotOfInt(uintptr_t(schema->m_hash));
        schema->m_nextOfHash = static_cast<KxUSchema*>(*slot);
        *slot = schema;
        ++count;
    }
    static void Clear() {
        for (KxUDictIter* it = KxUDictIter::Begin(*set); it; KxUDictIter::Next(it)) {
            KxUSchema* schema = static_cast<KxUSchema*>(it->Value());
            while (schema) {
                // The link is read before the delete, because it lives inside the schema being
                // freed.
                KxUSchema* next = schema->m_nextOfHash;
                delete schema;
                schema = next;
            }
        }
        delete set;
        set = nullptr;
        count = 0;
    }
};

KxUDict* KxUSchemaRegistry::set = nullptr;
int32_t KxUSchemaRegistry::count = 0;

void KxUSchema::Init() {
    if (!KxUComponent::Init(&g_schema_component, "KxUSchema")) return;
    KxUSchemaStorage::Init();
    KxUGuid::Init();
    KxUName::Init();
    KxUSchemaRegistry::set = new KxUDict;
}

void KxUSchema::Term() {
    if (!KxUComponent::Term(&g_schema_component)) return;
    // Schemas are freed before the components that Init started are stopped, in the reverse of
    // their starting order.
    KxUSchemaRegistry::Clear();
    KxUName::Term();
    KxUGuid::Term();
    KxUSchemaStorage::Term();
}

int32_t KxUSchema::IsInitialised() {
    return g_schema_component.initCount;
}

int32_t KxUSchema::GetRegisteredCount() {
    return KxUSchemaRegistry::count;
}

KxUSchema::KxUSchema() {
    m_root.SetName("");
    m_root.SetKey("");
}

KxUSchema* KxUSchema::Read(KxUReadStream& stream) {
    if (!KxUSchemaRegistry::set) return nullptr;
    std::unique_ptr<KxUSchema> schema(new KxUSchema);
    KxUStreamReadWStrVector(stream, schema->m_names);
    if (!stream.error) {
        // Only the children are kept: the root's own name, key and attributes are dropped.
        KxUSchemaStructField root;
        root.ReadDefinition(stream, 0);
        root.MoveChildrenTo(&schema->m_root);
    }
    // Runs even after a stream error, so a schema cut short is hashed and registered too, and
    // callers must look at stream.error themselves.
    schema->ComputeHash();
    if (KxUSchema* registered = KxUSchemaRegistry::Find(*schema)) return registered;
    // Compile gives the layout to the root's children but not to the root itself, hence the
    // separate call. Finish comes once all slots are added.
    schema->m_root.Compile(&schema->m_layout);
    schema->m_root.SetCompiledLayout(&schema->m_layout);
    schema->m_layout.Finish(kRootOffset, kRootAlignment);
    KxUSchemaRegistry::Add(schema.get());
    return schema.release();
}

void KxUSchema::ComputeHash() {
    KxUChecksumSink sink;
    KxUWriteStream stream(&sink);
    // A fixed version makes the hash independent of the version read: a field from version 418
    // gets its name as key and hashes like an otherwise equal version 419 field that stores that
    // key.
    stream.schemaVersion = kHashVersion;
    stream.Begin(false, false);
    WriteDefinition(stream);
    stream.End();
    m_hash = sink.GetValue();
    m_hashed = true;
}

KxUSchema* KxUSchema::SchemaOf(const uint8_t* record) {
    KxUSchema* schema;
    std::memcpy(&schema, record, sizeof schema);
    return schema;
}

void KxUSchema::CheckRecord(const uint8_t* record) const {
    if (SchemaOf(record) != this) throw KxUSchemaInvalidException();
}

uint8_t* KxUSchema::NewRecord(KxUReadStream* stream) {
    if (!m_root.GetCompiledLayout()) throw KxUSchemaNotCompiledException();
    uint8_t* record = m_layout.Allocate(1);
    KxUSchema* self = this;
    std::memcpy(record, &self, sizeof self);
    try {
        // Defaults go in first, so values that a failing stream does not deliver keep them.
        m_root.SetDefault(record);
        if (stream && !stream->error) m_root.ReadValue(*stream, record);
    } catch (...) {
        m_layout.Free(record, 1);
        throw;
    }
    return record;
}

uint8_t* KxUSchema::CopyRecord(const uint8_t* record) {
    if (!record) return nullptr;
    CheckRecord(record);
    return m_layout.Copy(record, 1);
}

void KxUSchema::FreeRecord(uint8_t* record) {
    if (!record) return;
    CheckRecord(record);
    m_layout.Free(record, 1);
}

KxUSchemaAccessor KxUSchema::GetRootAccessor(uint8_t* record) const {
    return KxUSchemaAccessor(&m_layout, record);
}

void KxUSchema::WriteDefinition(KxUWriteStream& stream) const {
    KxUStreamWriteWStrVector(stream, m_names);
    if (!stream.error) m_root.WriteDefinition(stream);
}

void KxUSchema::WriteRecordValues(KxUWriteStream& stream, const uint8_t* record) const {
    m_root.WriteValue(stream, record);
}

bool KxUSchema::IsEqual(const KxUSchema& other) const {
    if (!m_hashed || !other.m_hashed) throw KxUSchemaNotCompiledException();
    return m_hash == other.m_hash && m_root.IsEqual(other.m_root) &&
           KxUSchemaSameTexts(m_names, other.m_names);
}

void KxUSchema::Accept(KxUSchemaFieldVisitorBase* visitor) {
    visitor->VisitStruct(&m_root);
}
