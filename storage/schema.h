#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string_vector.h"
#include "runtime/weak_ref.h"
#include "storage/schema_errors.h"
#include "storage/schema_field.h"
#include "storage/schema_storage.h"

class KxUReadStream;
class KxUWriteStream;

// One shared, compiled schema: a root structure, a list of names carried along, and the layout of
// its records. Schemas only come from streams, and each distinct one exists once in the process:
// the registry holds it from its first reading until the last "KxUSchema" stop, and callers hold
// plain pointers. A record is one zero-filled KxUMemory block of the layout whose first 8 bytes
// point at its schema; its root starts at offset 8.
class KX_API KxUSchema : public KxUWeakReferenceTarget {
public:
    static void Init();  // the first one creates the registry
    static void Term();  // the last one frees every schema, then the registry
    static int32_t IsInitialised();
    static int32_t GetRegisteredCount();

    // An empty schema that is neither hashed nor compiled, outside the registry.
    KxUSchema();
    ~KxUSchema() = default;
    KxUSchema(const KxUSchema&) = delete;
    KxUSchema& operator=(const KxUSchema&) = delete;

    // Reads a definition and answers the registered schema equal to it, registering it when new.
    // Malformed definitions throw; a stream error leaves what was read before it. Null while the
    // component is not started.
    static KxUSchema* Read(KxUReadStream& stream);

    // A record with every default stored and, with a stream that has no error, its values read.
    uint8_t* NewRecord(KxUReadStream* stream);
    // Both throw KxUSchemaInvalidException for a record of another schema; null is no record.
    uint8_t* CopyRecord(const uint8_t* record);
    void FreeRecord(uint8_t* record);
    KxUSchemaAccessor GetRootAccessor(uint8_t* record) const;
    static KxUSchema* SchemaOf(const uint8_t* record);  // the pointer in its first 8 bytes

    void WriteDefinition(KxUWriteStream& stream) const;  // the name list, then the root definition
    void WriteRecordValues(KxUWriteStream& stream, const uint8_t* record) const;
    // Throws KxUSchemaNotCompiledException unless both are hashed.
    bool IsEqual(const KxUSchema& other) const;
    void Accept(KxUSchemaFieldVisitorBase* visitor);  // VisitStruct with the root

    KxUSchemaStructField* GetRoot() { return &m_root; }
    const KxUSchemaStructField* GetRoot() const { return &m_root; }
    const KxUWStringPtrVector& GetNames() const { return m_names; }
    const KxUSchemaStorage& GetLayout() const { return m_layout; }
    bool IsHashed() const { return m_hashed; }
    uint64_t GetHash() const { return m_hash; }

private:
    friend struct KxUSchemaRegistry;

    void ComputeHash();
    void CheckRecord(const uint8_t* record) const;

    KxUSchemaStructField m_root;  // an empty name and key, no attributes
    KxUWStringPtrVector m_names;
    KxUSchemaStorage m_layout;
    bool m_hashed = false;
    uint64_t m_hash = 0;
    KxUSchema* m_nextOfHash = nullptr;  // the registry's chain of schemas with this hash
};
