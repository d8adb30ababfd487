#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string_vector.h"
#include "runtime/weak_ref.h"
#include "storage/guid.h"
#include "storage/schema_storage.h"

class KxUData;
class KxUName;
class KxUReadStream;
class KxUSchemaBooleanField;
class KxUSchemaDoubleField;
class KxUSchemaGuidField;
class KxUSchemaInt32Field;
class KxUSchemaStructField;
class KxUSchemaVectorField;
class KxUSchemaWideStringField;
class KxUWriteStream;

// Lists of texts of the same length with equal texts in order (two absent texts are equal).
KX_API bool KxUSchemaSameTexts(const KxUWStringPtrVector& a, const KxUWStringPtrVector& b);

// Visits a field by its kind. A visitor that wants the children walks them itself through the
// structure's child operations, and a vector's elements through KxUSchemaVectorField::GetElement.
class KX_API KxUSchemaFieldVisitorBase {
public:
    virtual ~KxUSchemaFieldVisitorBase() = default;
    virtual void VisitWideString(KxUSchemaWideStringField* field) = 0;
    virtual void VisitBoolean(KxUSchemaBooleanField* field) = 0;
    virtual void VisitInt32(KxUSchemaInt32Field* field) = 0;
    virtual void VisitGuid(KxUSchemaGuidField* field) = 0;
    virtual void VisitDouble(KxUSchemaDoubleField* field) = 0;
    virtual void VisitVector(KxUSchemaVectorField* field) = 0;
    virtual void VisitStruct(KxUSchemaStructField* field) = 0;
};

// One typed field definition of a schema. Definitions travel through object streams in the form
// of the stream's format version; values travel into and out of the block an accessor names.
// Misuse and malformed definitions throw (storage/schema_errors.h); stream errors stay sticky in
// the stream, and reading or writing stops once one is set.
class KX_API KxUSchemaField : public KxUWeakReferenceTarget {
public:
    enum Kind : int32_t {
        eDouble = 0,
        eGuid = 1,
        eInt32 = 2,
        eBoolean = 3,
        eWideString = 4,
        eStruct = 20,
        eVector = 21,
    };
    // Definitions nested deeper than this set stream error 16 instead of recursing further.
    static constexpr int32_t kMaxDepth = 256;

    // A field of the kind's class with default members; throws KxUSchemaMissingSerialisationEnum
    // for an unknown kind.
    static KxUSchemaField* Create(uint32_t kind);

    KxUSchemaField() = default;
    KxUSchemaField(const KxUSchemaField&) = delete;
    KxUSchemaField& operator=(const KxUSchemaField&) = delete;

    virtual ~KxUSchemaField();
    virtual KxUSchemaField* CreateEmpty() const = 0;
    // The definition of a field of the same class: an uncompiled deep copy.
    virtual void CopyFrom(const KxUSchemaField& other);
    virtual bool IsEqual(const KxUSchemaField& other) const;
    virtual void Accept(KxUSchemaFieldVisitorBase* visitor) = 0;
    // From an accessor to this field's block and a path, the accessor of the addressed place and
    // the field found there. A null or empty path names the accessor given and this field.
    virtual KxUSchemaField* ResolvePath(const KxUSchemaAccessor& from, const char* path,
                                        KxUSchemaAccessor* out);
    virtual const KxUSchemaField* ResolvePathConst(const KxUSchemaAccessor& from, const char* path,
                                                   KxUSchemaAccessor* out);
    virtual int32_t GetKind() const = 0;
    // Places the field's slots in the layout (the field's compiled layout is set by its owner).
    virtual void Compile(KxUSchemaStorage* layout) = 0;
    // depth: the nesting level of this field, 0 for a schema's root.
    virtual void ReadDefinition(KxUReadStream& stream, int32_t depth);
    virtual void WriteDefinition(KxUWriteStream& stream) const;
    virtual void ReadValue(KxUReadStream& stream, uint8_t* block) const = 0;
    virtual void WriteValue(KxUWriteStream& stream, const uint8_t* block) const = 0;
    virtual void SetDefault(uint8_t* block) const = 0;

    // The internal name is the key; the user name is the key widened unit by unit. Counted once
    // for the caller.
    KxUName* GetKeyName() const;

    const char* GetName() const { return m_name; }
    const char* GetKey() const { return m_key; }
    const KxUWStringPtrVector& GetAttributes() const { return m_attributes; }
    const KxUSchemaStorage* GetCompiledLayout() const { return m_layout; }
    void SetCompiledLayout(const KxUSchemaStorage* layout) { m_layout = layout; }
    void SetName(const char* name);
    void SetKey(const char* key);

protected:
    // Throws unless compiled and the accessor lays out this field's block.
    void CheckAccessor(const KxUSchemaAccessor& accessor) const;
    void CheckCompiled() const;

    char* m_name = nullptr;
    char* m_key = nullptr;
    KxUWStringPtrVector m_attributes;
    const KxUSchemaStorage* m_layout = nullptr;
};

// A field with one value in the record.
class KX_API KxUSchemaSimpleField : public KxUSchemaField {
public:
    virtual void GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const = 0;

    const KxUSchemaSlot& GetSlot() const { return m_slot; }
    void Compile(KxUSchemaStorage* layout) override;

protected:
    KxUSchemaSlot m_slot;
};

// A field whose value is made of further fields.
class KX_API KxUSchemaComplexField : public KxUSchemaField {};

// A field with named children.
class KX_API KxUSchemaGroupField : public KxUSchemaComplexField {};

class KX_API KxUSchemaDoubleField : public KxUSchemaSimpleField {
public:
    static constexpr uint32_t kLength = 0x2000;
    static constexpr uint32_t kArea = 0x3000;
    static constexpr uint32_t kVolume = 0x4000;
    static constexpr uint32_t kAngle = 0x8000;

    KxUSchemaDoubleField() { m_slot = {-1, 8, 8}; }
    KxUSchemaField* CreateEmpty() const override { return new KxUSchemaDoubleField; }
    void CopyFrom(const KxUSchemaField& other) override;
    bool IsEqual(const KxUSchemaField& other) const override;
    void Accept(KxUSchemaFieldVisitorBase* visitor) override { visitor->VisitDouble(this); }
    int32_t GetKind() const override { return eDouble; }
    void ReadDefinition(KxUReadStream& stream, int32_t depth) override;
    void WriteDefinition(KxUWriteStream& stream) const override;
    void ReadValue(KxUReadStream& stream, uint8_t* block) const override;
    void WriteValue(KxUWriteStream& stream, const uint8_t* block) const override;
    void SetDefault(uint8_t* block) const override;
    void GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const override;

    double GetDefault() const { return m_default; }
    uint32_t GetQuantity() const { return m_quantity; }

private:
    double m_default = 0;
    uint32_t m_quantity = 0;  // length, area, volume or angle; any other value is a plain number
};

// A GUID with a tag and a label that are carried and compared, not interpreted.
class KX_API KxUSchemaGuidField : public KxUSchemaSimpleField {
public:
    KxUSchemaGuidField() { m_slot = {-1, 16, 4}; }
    ~KxUSchemaGuidField() override;
    KxUSchemaField* CreateEmpty() const override { return new KxUSchemaGuidField; }
    void CopyFrom(const KxUSchemaField& other) override;
    bool IsEqual(const KxUSchemaField& other) const override;
    void Accept(KxUSchemaFieldVisitorBase* visitor) override { visitor->VisitGuid(this); }
    int32_t GetKind() const override { return eGuid; }
    void ReadDefinition(KxUReadStream& stream, int32_t depth) override;  // compiled: throws
    void WriteDefinition(KxUWriteStream& stream) const override;
    void ReadValue(KxUReadStream& stream, uint8_t* block) const override;
    void WriteValue(KxUWriteStream& stream, const uint8_t* block) const override;
    void SetDefault(uint8_t* block) const override;
    void GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const override;  // the text form

    const KxUGuid& GetDefault() const { return m_default; }
    uint32_t GetTag() const { return m_tag; }
    const char16_t* GetLabel() const { return m_label; }

private:
    KxUGuid m_default;
    uint32_t m_tag = 0;
    char16_t* m_label = nullptr;
};

class KX_API KxUSchemaInt32Field : public KxUSchemaSimpleField {
public:
    KxUSchemaInt32Field() { m_slot = {-1, 4, 4}; }
    KxUSchemaField* CreateEmpty() const override { return new KxUSchemaInt32Field; }
    void CopyFrom(const KxUSchemaField& other) override;
    bool IsEqual(const KxUSchemaField& other) const override;
    void Accept(KxUSchemaFieldVisitorBase* visitor) override { visitor->VisitInt32(this); }
    int32_t GetKind() const override { return eInt32; }
    void ReadDefinition(KxUReadStream& stream, int32_t depth) override;
    void WriteDefinition(KxUWriteStream& stream) const override;
    void ReadValue(KxUReadStream& stream, uint8_t* block) const override;
    void WriteValue(KxUWriteStream& stream, const uint8_t* block) const override;
    void SetDefault(uint8_t* block) const override;
    void GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const override;

    int32_t GetDefault() const { return m_default; }

private:
    int32_t m_default = 0;
};

class KX_API KxUSchemaBooleanField : public KxUSchemaSimpleField {
public:
    KxUSchemaBooleanField() { m_slot = {-1, 1, 1}; }
    KxUSchemaField* CreateEmpty() const override { return new KxUSchemaBooleanField; }
    void CopyFrom(const KxUSchemaField& other) override;
    bool IsEqual(const KxUSchemaField& other) const override;
    void Accept(KxUSchemaFieldVisitorBase* visitor) override { visitor->VisitBoolean(this); }
    int32_t GetKind() const override { return eBoolean; }
    void ReadDefinition(KxUReadStream& stream, int32_t depth) override;
    void WriteDefinition(KxUWriteStream& stream) const override;
    void ReadValue(KxUReadStream& stream, uint8_t* block) const override;  // any non-zero word: true
    void WriteValue(KxUWriteStream& stream, const uint8_t* block) const override;
    void SetDefault(uint8_t* block) const override;
    void GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const override;

    bool GetDefault() const { return m_default; }

private:
    bool m_default = false;
};

// Text kept in the record as a reference to an array of UTF-16 units ending with the terminator.
class KX_API KxUSchemaWideStringField : public KxUSchemaSimpleField, public KxUSchemaStorageRefResolver {
public:
    KxUSchemaWideStringField();
    ~KxUSchemaWideStringField() override;
    KxUSchemaField* CreateEmpty() const override { return new KxUSchemaWideStringField; }
    void CopyFrom(const KxUSchemaField& other) override;
    bool IsEqual(const KxUSchemaField& other) const override;
    void Accept(KxUSchemaFieldVisitorBase* visitor) override { visitor->VisitWideString(this); }
    int32_t GetKind() const override { return eWideString; }
    void Compile(KxUSchemaStorage* layout) override;
    void ReadDefinition(KxUReadStream& stream, int32_t depth) override;
    void WriteDefinition(KxUWriteStream& stream) const override;
    void ReadValue(KxUReadStream& stream, uint8_t* block) const override;
    void WriteValue(KxUWriteStream& stream, const uint8_t* block) const override;
    void SetDefault(uint8_t* block) const override;
    void GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const override;
    // The string length + 1, 0 for none, and the character layout.
    void ResolveReference(const uint8_t* block, int32_t* count,
                          const KxUSchemaStorage** layout) const override;

    const char16_t* GetDefault() const { return m_default; }
    const char16_t* GetText(const uint8_t* block) const;  // null when there is no text
    const KxUSchemaRefSlot& GetReferenceSlot() const { return m_reference; }

private:
    // Frees the block's text and stores a copy of text (null: none).
    void StoreText(uint8_t* block, const char16_t* text, int32_t length) const;

    char16_t* m_default;  // initially empty, not absent
    KxUSchemaRefSlot m_reference;
    KxUSchemaSlot m_unit{-1, 2, 2};
    KxUSchemaStorage m_characters;
};

// Named children whose slots lie in the same flat record as the structure's own.
class KX_API KxUSchemaStructField : public KxUSchemaGroupField {
public:
    ~KxUSchemaStructField() override;
    KxUSchemaField* CreateEmpty() const override { return new KxUSchemaStructField; }
    void CopyFrom(const KxUSchemaField& other) override;
    bool IsEqual(const KxUSchemaField& other) const override;
    void Accept(KxUSchemaFieldVisitorBase* visitor) override { visitor->VisitStruct(this); }
    KxUSchemaField* ResolvePath(const KxUSchemaAccessor& from, const char* path,
                                KxUSchemaAccessor* out) override;
    int32_t GetKind() const override { return eStruct; }
    void Compile(KxUSchemaStorage* layout) override;
    // A negative child count throws KxUVectorNegativeSize.
    void ReadDefinition(KxUReadStream& stream, int32_t depth) override;
    void WriteDefinition(KxUWriteStream& stream) const override;
    void ReadValue(KxUReadStream& stream, uint8_t* block) const override;
    void WriteValue(KxUWriteStream& stream, const uint8_t* block) const override;
    void SetDefault(uint8_t* block) const override;

    // The checked forms throw KxUSchemaNotCompiledException for an uncompiled structure.
    virtual int32_t GetChildCount() const;
    virtual const char* GetChildName(int32_t index) const;
    virtual KxUSchemaField* GetChild(int32_t index) const;
    // The first child whose name is exactly those characters, or null.
    virtual KxUSchemaField* FindChild(const char* name, int32_t length) const;
    int32_t GetChildCountUnchecked() const { return m_children.GetLength(); }
    KxUSchemaField* GetChildUnchecked(int32_t index) const { return m_children.GetAt(index); }

    void AppendChild(KxUSchemaField* child) { m_children.PushBack(child); }  // owned from now on
    // Moves the children into another structure, which then owns them.
    void MoveChildrenTo(KxUSchemaStructField* target);

private:
    void DeleteChildren();

    KxUPtrVector<KxUSchemaField> m_children;
};

// A counted array of element structures, each a record of the element layout.
class KX_API KxUSchemaVectorField : public KxUSchemaComplexField, public KxUSchemaStorageRefResolver {
public:
    KxUSchemaVectorField();
    ~KxUSchemaVectorField() override;
    KxUSchemaField* CreateEmpty() const override { return new KxUSchemaVectorField; }
    void CopyFrom(const KxUSchemaField& other) override;
    bool IsEqual(const KxUSchemaField& other) const override;
    void Accept(KxUSchemaFieldVisitorBase* visitor) override { visitor->VisitVector(this); }
    KxUSchemaField* ResolvePath(const KxUSchemaAccessor& from, const char* path,
                                KxUSchemaAccessor* out) override;
    int32_t GetKind() const override { return eVector; }
    void Compile(KxUSchemaStorage* layout) override;
    void ReadDefinition(KxUReadStream& stream, int32_t depth) override;
    void WriteDefinition(KxUWriteStream& stream) const override;
    // The element array grows as elements arrive; at a stream error the count holds those read.
    void ReadValue(KxUReadStream& stream, uint8_t* block) const override;
    void WriteValue(KxUWriteStream& stream, const uint8_t* block) const override;
    void SetDefault(uint8_t* block) const override;
    void ResolveReference(const uint8_t* block, int32_t* count,
                          const KxUSchemaStorage** layout) const override;

    KxUSchemaField* GetElement() const { return m_element; }
    uint32_t GetTag() const { return m_tag; }
    int32_t GetCount(const KxUSchemaAccessor& accessor) const;
    // Element i of the vector in the accessor's block; KxUOutOfRangeException outside 0 to count - 1.
    void GetElementAccessor(const KxUSchemaAccessor& accessor, int32_t index, KxUSchemaAccessor* out) const;
    KxUSchemaAccessor GetElementAccessor(const KxUSchemaAccessor& accessor, int32_t index) const;

private:
    void FreeElements(uint8_t* block) const;
    int32_t CountIn(const uint8_t* block) const;

    KxUSchemaField* m_element;  // a structure in all stored data
    uint32_t m_tag = 0;
    KxUSchemaSlot m_count{-1, 4, 4};
    KxUSchemaRefSlot m_reference;
    KxUSchemaStorage m_elements;
};
