#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "runtime/api.h"
#include "scene/attribute.h"
#include "storage/schema_field.h"
#include "storage/schema_storage.h"

class KxUNameTable;

// A record described by a schema, attached to a node and shown as properties: every single-value
// field becomes one property named after the field. The record is stored in the schema form, so
// both directions need the schema table that the surrounding chunk attaches to the stream.
class KX_API KxOaSchemaPropertyAttribute : public KxOaPassiveAttribute {
public:
    // Component "KxOaSchemaPropertyAttribute"; the attribute bases must have been started.
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaSchemaPropertyAttribute() = default;
    ~KxOaSchemaPropertyAttribute() override;  // the record goes through its own schema

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaSchemaPropertyAttribute); }
    // Without a schema table on the stream: error 16 and nothing written or read.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // Appends the record's single values in schema order; nothing without a record.
    void GetProperties(KxOaPropertyVector* out, KxUNameTable* names, int32_t selector) override;
    KxOaSceneBase* Clone(KxOaCopyContext*) override { return this; }

    // Takes the record (a record of a registered schema, or null); the old one is destroyed.
    void SetRecord(uint8_t* record);
    const uint8_t* GetRecord() const { return m_record; }
    // The root of the record; a record of no valid schema throws the schema exceptions.
    void GetRecordRoot(KxUSchemaAccessor* out) const;

    static int32_t s_type;

private:
    uint8_t* m_record = nullptr;
};

// Turns the single values of a record into properties, walking structures and vector elements
// with the element on top of its object stack.
class KX_API KxOaSchemaPropertyVisitor : public KxUSchemaFieldVisitorBase {
public:
    KxOaSchemaPropertyVisitor(KxOaPropertyVector* output, KxUNameTable* names, const KxUSchemaAccessor& root);

    void VisitWideString(KxUSchemaWideStringField* field) override { VisitValue(field); }
    void VisitBoolean(KxUSchemaBooleanField* field) override { VisitValue(field); }
    void VisitInt32(KxUSchemaInt32Field* field) override { VisitValue(field); }
    void VisitGuid(KxUSchemaGuidField* field) override { VisitValue(field); }
    void VisitDouble(KxUSchemaDoubleField* field) override { VisitValue(field); }
    void VisitVector(KxUSchemaVectorField* field) override;
    void VisitStruct(KxUSchemaStructField* field) override;
    // One property named after the field, with its value in the object on top of the stack.
    void VisitValue(KxUSchemaSimpleField* field);

private:
    KxOaPropertyVector* m_output;
    KxUNameTable* m_names;
    std::deque<KxUSchemaAccessor> m_objects;
    // The element segments entered ("items[2]"); leaves keep the field's own name.
    std::vector<std::string> m_internalPath;
    std::vector<std::u16string> m_userPath;
};
