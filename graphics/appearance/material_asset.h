#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/node.h"
#include "runtime/string_vector.h"
#include "runtime/vector.h"
#include "storage/guid.h"

class KxOglLustreAsset;
class KxUData;
struct KxLMatrix3f;
class KxUEmbeddedFile;
class KxUString;

// The type codes of asset properties; scoped, so that the short names stay out of the global
// namespace. A stored code outside 1..17 is kept as it was read.
enum class KxOglAssetPropertyType : int32_t {
    kBinary = 1,
    kBoolean = 2,
    kColorRGBArray = 3,
    kColorRGBAArray = 4,
    kText = 5,
    kInteger = 6,
    kIntegerArray = 7,
    kScalar = 8,
    kScalarArray = 9,
    kString = 10,
    kTexture = 11,
    kUri = 12,
    kUriArray = 13,
    kEmbeddedFile = 14,
    kChoiceList = 15,
    kUuid = 16,
    kReference = 17,
};

enum KxOglAssetUnit : int32_t {
    kKxOglAssetUnitNone = 0,
    kKxOglAssetUnitMeter = 8193,
    kKxOglAssetUnitKiloMeter = 8201,
    kKxOglAssetUnitCentiMeter = 8205,
    kKxOglAssetUnitMilliMeter = 8206,
    kKxOglAssetUnitInch = 8214,
    kKxOglAssetUnitFoot = 8215,
    kKxOglAssetUnitYard = 8221,
    kKxOglAssetUnitMile = 8225,
};

// One element of a URI array: a path and, optionally, the embedded file it stands for (counted).
struct KxOglAssetUriEntry {
    char16_t* path;
    KxUEmbeddedFile* file;
};

struct KxOglAssetChoice {
    int32_t value;
    char16_t* name;
};

// The choices of a choice-list property and the value selected among them.
struct KxOglAssetChoiceList {
    int32_t selected;
    KxOglAssetChoice* entries;
};

// One typed, named value of a structured asset, with the assets it connects to (counted).
// Every setter frees the old value first; strings and blocks are copied.
class KX_API KxOglLustreAssetProperty {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    explicit KxOglLustreAssetProperty(const char16_t* propertyName);
    ~KxOglLustreAssetProperty();  // frees the value, releases the connections
    KxOglLustreAssetProperty(const KxOglLustreAssetProperty&) = delete;
    KxOglLustreAssetProperty& operator=(const KxOglLustreAssetProperty&) = delete;

    // A deep copy; connections only while they are enabled.
    KxOglLustreAssetProperty* Copy() const;
    // The value freed, count 0; the type stays.
    void ClearValue();

    void SetBinary(const void* bytes, int32_t n);
    void SetBoolean(bool on);
    void SetColorsRGB(const double* values, int32_t n);   // n colours of three doubles
    void SetColorsRGBA(const double* values, int32_t n);  // n colours of four doubles
    void SetText(const char16_t* text);
    void SetInteger(int32_t number);
    void SetIntegers(const int32_t* values, int32_t n);
    void SetScalar(double number);
    void SetScalars(const double* values, int32_t n);
    void SetString(const char16_t* text);
    void SetTexture();
    void SetUri(const char16_t* text);
    void SetUris(const KxOglAssetUriEntry* entries, int32_t n);
    void SetEmbeddedFile(KxUEmbeddedFile* file);
    void AllocChoices(int32_t n);  // n zeroed entries, selected 0
    void SetChoices(const KxOglAssetChoiceList* header, int32_t n);
    void SetSelectedChoice(int32_t selected);  // only when there are choices
    void SetUuid(const char16_t* text);
    void SetReference();

    void SetUnits(int32_t code) { units = code; }
    void SetConnectionEnabled(bool on) { connectionEnabled = on; }
    void AddConnection(KxOglLustreAsset* asset);
    void DropConnectionsTo(const KxOglLustreAsset* target);

    // The value as text or number (index -1: the whole value; elements of arrays by index).
    void GetValueText(int32_t index, KxUData* out) const;
    bool IsArray() const;

    KxOglAssetPropertyType GetType() const { return type; }
    int32_t GetUnits() const { return units; }
    const char16_t* GetName() const { return name; }
    uint64_t GetCount() const { return count; }
    bool IsConnectionEnabled() const { return connectionEnabled; }
    int32_t GetConnectionCount() const { return connections.GetLength(); }
    KxOglLustreAsset* GetConnection(int32_t index) const;  // null outside the list
    bool GetBoolean() const { return value.boolean; }
    int32_t GetInteger() const { return value.integer; }
    double GetScalar() const { return value.scalar; }
    const double* GetColorRGB(int32_t index) const;  // null when there are no colours
    const double* GetColorRGBA(int32_t index) const;
    const int32_t* GetIntegers() const {
        return type == KxOglAssetPropertyType::kIntegerArray ? value.integers : nullptr;
    }
    const double* GetScalars() const {
        return type == KxOglAssetPropertyType::kScalarArray ? value.scalars : nullptr;
    }
    const uint8_t* GetBytes() const {
        return type == KxOglAssetPropertyType::kBinary ? value.bytes : nullptr;
    }
    // The string of types 5, 10, 12 and 16, else null.
    const char16_t* GetString() const;
    const KxOglAssetUriEntry* GetUris() const {
        return type == KxOglAssetPropertyType::kUriArray ? value.uris : nullptr;
    }
    KxUEmbeddedFile* GetEmbeddedFile() const {
        return type == KxOglAssetPropertyType::kEmbeddedFile ? value.file : nullptr;
    }
    const KxOglAssetChoiceList* GetChoices() const {
        return type == KxOglAssetPropertyType::kChoiceList ? value.choices : nullptr;
    }

    // The property record at the stream's version. Reading leaves type, count and value of a
    // damaged record as far as they were read; the stream's error tells.
    void Write(KxUWriteStream* stream) const;
    void Read(KxUReadStream* stream);

private:
    void Begin(KxOglAssetPropertyType newType, uint64_t newCount);  // frees the value, sets type and count
    void CopyValueFrom(const KxOglLustreAssetProperty& other);
    void WriteValue(KxUWriteStream* stream) const;
    void ReadValue(KxUReadStream* stream, int32_t storedCount);

    KxOglAssetPropertyType type = KxOglAssetPropertyType(0);
    int32_t units = 0;
    char16_t* name = nullptr;
    uint64_t count = 0;
    bool connectionEnabled = false;
    KxUPtrVector<KxOglLustreAsset> connections;
    union {
        void* block;
        uint8_t* bytes;
        bool boolean;
        int32_t integer;
        double scalar;
        int32_t* integers;
        double* scalars;
        char16_t* text;
        KxOglAssetUriEntry* uris;
        KxUEmbeddedFile* file;
        KxOglAssetChoiceList* choices;
    } value = {nullptr};
};

// Describes the layout an asset's definition follows: names, an opaque block and the schema it
// derives from (counted). Two schemas are equal when their chains have one length and end in
// schemas of equal name and id.
class KX_API KxOglLustreAssetSchema : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }
    static constexpr uint32_t kMaxDataSize = 10485760;

    KxOglLustreAssetSchema() = default;
    ~KxOglLustreAssetSchema() override;

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglLustreAssetSchema); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    void Write(KxUWriteStream* stream) override;
    // A block above kMaxDataSize is error 16 and ends the record; a base that would make the
    // chain a loop is dropped.
    void Read(KxUReadStream* stream) override;

    bool IsEqual(const KxOglLustreAssetSchema* other) const;  // false for none
    // False, and nothing changes, when the base is this schema or derives from it.
    bool SetBase(KxOglLustreAssetSchema* schema);
    void SetName(const char16_t* name);
    void SetId(const char16_t* id);
    bool SetData(const void* bytes, uint32_t size);  // false beyond kMaxDataSize: nothing stored
    bool DerivesFrom(const KxOglLustreAssetSchema* schema) const;  // through its bases, or itself

    const char16_t* GetName() const { return schemaName; }
    const char16_t* GetId() const { return schemaId; }
    uint32_t GetDataSize() const { return dataSize; }
    const uint8_t* GetData() const { return data; }
    KxOglLustreAssetSchema* GetBase() const { return base; }

    static int32_t s_type;

private:
    void FreeData();

    char16_t* schemaName = nullptr;
    char16_t* schemaId = nullptr;
    uint32_t dataSize = 0;
    uint8_t* data = nullptr;
    KxOglLustreAssetSchema* base = nullptr;
};

// A material asset in its structured form: library and definition ids, typed properties that
// may connect to further assets, a schema, a version GUID, lists and texts.
class KX_API KxOglLustreAsset : public KxOglNode {
public:
    // Component "KxOglLustreAsset": the asset and then the schema node type.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }

    KxOglLustreAsset() = default;
    KxOglLustreAsset(const char16_t* library, const char16_t* definition);
    explicit KxOglLustreAsset(const KxOglLustreAsset& other);
    ~KxOglLustreAsset() override;
    KxOglLustreAsset& operator=(const KxOglLustreAsset&) = delete;

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxOglLustreAsset); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    // The asset record at the stream's version. Reading stops at the first stream error and
    // keeps the properties read before it; a connection that would close a loop is not kept.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    void Assign(const KxOglLustreAsset& other);  // itself: nothing changes
    KxOglLustreAsset* Clone() const;
    void AppendProperty(const KxOglLustreAssetProperty& property);  // a deep copy
    // As AppendProperty, for a property read while this asset is being built: a connection to
    // this asset itself is dropped, and the connected assets lose their links back to it.
    void AppendPropertyAcyclic(const KxOglLustreAssetProperty& property);
    // Removes every connection to target from this asset and the assets it reaches.
    void CutConnectionsTo(const KxOglLustreAsset* target);
    // Whether target is this asset or is reached from it through connections.
    bool Reaches(const KxOglLustreAsset* target) const;
    // Appends the text dump: header lines, property lines, then the lists.
    void Dump(KxUString* text) const;
    // Drops one reference without deleting at zero: hands an asset built here to a caller that
    // takes the first reference.
    void ReleaseKeeping() { --m_refCount; }
    void DumpProperties(KxUString* text, const char16_t* prefix) const;
    // The 3x3 transform a 2D sheet's geometry of this material maps the primitive at index with;
    // false, out untouched, for an asset that gives none (every asset the readers make).
    virtual bool GetSheetTransform(uint32_t index, KxLMatrix3f* out) const;

    void SetSchema(KxOglLustreAssetSchema* newSchema);  // counted
    void SetLibraryId(const char16_t* text);
    void SetDefinitionId(const char16_t* text);
    void SetUiName(const char16_t* text);
    void SetPreviewId(const char16_t* text);
    void SetDescription(const char16_t* text);
    void AddThumbnail(const char16_t* text);
    void AddCategory(const char16_t* text);
    void AddKeyword(const char16_t* text);

    int32_t GetPropertyCount() const { return properties.GetLength(); }
    KxOglLustreAssetProperty* GetProperty(int32_t index) const { return properties[index]; }
    int32_t GetThumbnailCount() const { return thumbnails.GetLength(); }
    int32_t GetCategoryCount() const { return categories.GetLength(); }
    int32_t GetKeywordCount() const { return keywords.GetLength(); }
    const char16_t* GetThumbnail(int32_t index) const;  // null outside the list
    const char16_t* GetCategory(int32_t index) const;
    const char16_t* GetKeyword(int32_t index) const;
    const char16_t* GetLibraryId() const { return libraryId; }
    const char16_t* GetDefinitionId() const { return definitionId; }
    const char16_t* GetUiName() const { return uiName; }
    const char16_t* GetPreviewId() const { return previewId; }
    const char16_t* GetDescription() const { return description; }
    KxOglLustreAssetSchema* GetSchema() const { return schema; }

    KxUGuid versionGuid;

    static int32_t s_type;

private:
    void ClearProperties();
    void ReadRecord(KxUReadStream* stream);

    char16_t* libraryId = nullptr;
    char16_t* definitionId = nullptr;
    KxUPtrVector<KxOglLustreAssetProperty> properties;  // owned
    KxOglLustreAssetSchema* schema = nullptr;
    KxUWStringPtrVector thumbnails;
    KxUWStringPtrVector categories;
    KxUWStringPtrVector keywords;
    char16_t* uiName = nullptr;
    char16_t* previewId = nullptr;
    char16_t* description = nullptr;
};
