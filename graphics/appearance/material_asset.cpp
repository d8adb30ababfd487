// Structured material assets: properties, schemas, equality, the text dump and the records.
#include "graphics/appearance/material_asset.h"

#include <cstring>
#include <new>

#include "graphics/appearance/asset_paths.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/dict.h"
#include "runtime/embedded_file.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "storage/local_file_protocol.h"
#include "storage/object_stream.h"
#include "storage/stream_strings.h"

// Holds material assets as lists of named, typed properties whose connections lead to further
// assets, and carries them to and from streams and text. A property keeps one value whose type and
// count decide how it is allocated, freed, copied and written, so setters and readers clear the
// old value before changing either. Assets, schemas and embedded files are shared by reference
// count; strings, value blocks and properties are owned. Writing and reading take the same fields
// in the same order, gated by stream version. Reading also cuts connections and schema bases that
// would lead back to the object being read. Init must come before assets are streamed, since it
// registers the node types.
int32_t KxOglLustreAsset::s_type = 0;
int32_t KxOglLustreAssetSchema::s_type = 0;

namespace {

// Init and Term pass this object to the component layer to learn whether the real work is due, and
// IsInitialised reports its count.
KxUComponent g_material_asset_component;

// The stream versions that first carry: a connection list, the schema, the GUID, the three lists,
// the UI name, the preview id and the description.
constexpr int32_t kConnectionListVersion = 242;
constexpr int32_t kSchemaVersion = 254;
constexpr int32_t kGuidVersion = 411;
// Each gate is tested against schemaVersion when writing and dataVersion when reading, so both
// sides must use the same constant. A stream at 415 or 416, for example, carries the three lists
// but no UI name.
constexpr int32_t kListsVersion = 415;
constexpr int32_t kUiNameVersion = 417;
constexpr int32_t kPreviewVersion = 429;
constexpr int32_t kDescriptionVersion = 430;

// Value blocks a stored count may ask for; larger ones are refused before anything is allocated.
constexpr uint64_t kMaxValueBlock = 10485760;

// Zeroed, so that a value cut short by a stream error holds zeros where it was not read.
void* AllocBlock(size_t size) {
    // FreeBlock gives back the same size and the same 8, so whoever owns a block must be able to
    // work out its exact size later.
    void* block = KxUMemory::Alloc(size, 8, 0);
    if (!block) throw std::bad_alloc();
    std::memset(block, 0, size);
    return block;
}

// Null is accepted, which lets callers free an empty value without testing it. The size must be
// the one the block was allocated with.
void FreeBlock(void* block, size_t size) {
    if (block) KxUMemory::Free(block, size, 8);
}

// The bytes one element of a counted value takes in memory; 0 for values without a block.
size_t ElementSize(KxOglAssetPropertyType type) {
    // ClearValue uses these sizes to free plain arrays and Read uses them to bound a stored count,
    // so a new counted type needs an entry here. Text types fall to 0 because their strings are
    // not sized by count.
    switch (type) {
        case KxOglAssetPropertyType::kBinary:
            return 1;
        case KxOglAssetPropertyType::kColorRGBArray:
            // At 24 bytes a colour, the value limit of 10485760 bytes admits 436906 RGB colours;
            // one more would need 10485768 bytes.
            return 3 * sizeof(double);
        case KxOglAssetPropertyType::kColorRGBAArray:
            return 4 * sizeof(double);
        case KxOglAssetPropertyType::kIntegerArray:
            return sizeof(int32_t);
        case KxOglAssetPropertyType::kScalarArray:
            return sizeof(double);
        case KxOglAssetPropertyType::kUriArray:
            return sizeof(KxOglAssetUriEntry);
        case KxOglAssetPropertyType::kChoiceList:
            return sizeof(KxOglAssetChoice);
        default:
            return 0;
    }
}

// These four types keep their value in value.text. ClearValue frees the same four as strings, so
// the two lists must stay in step.
bool IsStringType(KxOglAssetPropertyType type) {
    return type == KxOglAssetPropertyType::kText || type == KxOglAssetPropertyType::kString ||
           type == KxOglAssetPropertyType::kUri || type == KxOglAssetPropertyType::kUuid;
}

// A size of zero gives null rather than an empty block, so an empty value is recognised by its
// null pointer. Otherwise source must have size readable bytes.
void* CopyBlock(const void* source, size_t size) {
    if (!size) return nullptr;
    void* block = AllocBlock(size);
    std::memcpy(block, source, size);
    return block;
}

// The target gets a new holder for each entry instead of sharing the source's. Entries already in
// the target stay, which is why Assign empties its lists first.
void AppendVector(const KxUWStringPtrVector& source, KxUWStringPtrVector* target) {
    for (int32_t i = 0; i < source.GetLength(); ++i) target->PushBack(KxUWcsHolder::Create(source[i]->Get()));
}

// An index outside the list gives null, so callers can probe without asking for the length. The
// text still belongs to the vector.
const char16_t* VectorItem(const KxUWStringPtrVector& vector, int32_t index) {
    if (index < 0 || index >= vector.GetLength()) return nullptr;
    return vector[index]->Get();
}

// The count is printed even for an empty list, so a list labelled keywords with no entries leaves
// the line "keywords: 0,".
void DumpList(KxUString* text, const char16_t* label, const KxUWStringPtrVector& list) {
    text->AppendFormat(u"%ls: %d,\n", label, list.GetLength());
    for (int32_t i = 0; i < list.GetLength(); ++i) {
        text->Append(list[i]->Get());
        text->Append(u"\n");
    }
}

// The value is turned into a KxUData first and into text second, so numbers take the format of
// KxUData. An index of -1 asks for the value as a whole.
void AppendValueText(const KxOglLustreAssetProperty& property, int32_t index, KxUString* text) {
    KxUData value;
    property.GetValueText(index, &value);
    KxUString formatted;
    value.ToString(&formatted);
    text->Append(formatted.GetData());
}

void WriteWideStrings(KxUWriteStream* stream, const KxUWStringPtrVector& vector) {
    KxUStreamWriteWStrVector(*stream, vector);
}

// A wide string read into a heap string.
char16_t* ReadHeapString(KxUReadStream* stream) {
    // The caller owns the string and frees it with KxUWcsFree. A field that receives it must have
    // let go of its old string beforehand, since nothing here does so.
    char16_t* text = nullptr;
    KxUStreamReadWStr(*stream, text);
    return text;
}

// A path that names a local file goes through the cross-reference table.
void WriteLocalPath(KxUWriteStream* stream, const char16_t* path, bool enter) {
    // Only the table entry depends on enter; the path is written in either case, so the record
    // keeps its shape. Array entries pass false when they carry an embedded file, as their content
    // travels with them.
    if (enter && KxOglAssetNamesLocalFile(path)) stream->RegisterPath(path, 2, nullptr);
    stream->WriteWideString(path);
}

// RemapPath takes the address of the pointer and may put another string there, so the path is
// returned only after the call.
char16_t* ReadLocalPath(KxUReadStream* stream, bool remap) {
    char16_t* path = ReadHeapString(stream);
    if (remap && KxOglAssetNamesLocalFile(path)) stream->RemapPath(&path);
    return path;
}

// A null file is written as an empty one, because ReadFile reads a file record unconditionally. A
// null embedded file therefore comes back as an empty file object rather than as null.
void WriteFile(KxUWriteStream* stream, const KxUEmbeddedFile* file) {
    if (file) {
        file->Write(stream);
        return;
    }
    const KxUEmbeddedFile empty(nullptr);
    empty.Write(stream);
}

// The reference taken here is the one the property value holds; ClearValue gives it up with
// Release.
KxUEmbeddedFile* ReadFile(KxUReadStream* stream) {
    KxUEmbeddedFile* file = new KxUEmbeddedFile(nullptr);
    file->AddRef();
    file->Read(stream);
    return file;
}

// Each entry's path, then its embedded file or, for a local file, the path through the
// cross-reference table; a stream error ends the entries read.
void ReadUriEntries(KxUReadStream* stream, KxOglAssetUriEntry* uris, int32_t count) {
    // The entries come from a zeroed block, so those left unread after an error have null paths
    // and files that ClearValue can pass over.
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        char16_t* path = ReadHeapString(stream);
        // The flag stands between the path and the file, so remapping has to wait until it is
        // known: a path with an embedded file is kept as stored.
        const bool hasFile = stream->ReadBoolWord() != 0;
        if (hasFile) {
            uris[i].file = ReadFile(stream);
        } else if (KxOglAssetNamesLocalFile(path)) {
            stream->RemapPath(&path);
        }
        // Stored last, because remapping may have replaced the string that path pointed to.
        uris[i].path = path;
    }
}

// The selection, then each choice's value and name; a stream error ends the choices read.
void ReadChoices(KxUReadStream* stream, KxOglAssetChoiceList* choices, int32_t count) {
    // The caller must have allocated count zeroed entries. Names left unread after an error stay
    // null, so the list can still be freed.
    choices->selected = stream->ReadInt32();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        choices->entries[i].value = stream->ReadInt32();
        choices->entries[i].name = ReadHeapString(stream);
    }
}

}  // namespace

// Properties.

void* KxOglLustreAssetProperty::operator new(size_t size) {
    // A failed allocation throws, so new never hands the constructor a null block. The 1 passed
    // here must match the one in operator delete.
    void* block = KxUMemory::Alloc(size, 1, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOglLustreAssetProperty::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

KxOglLustreAssetProperty::KxOglLustreAssetProperty(const char16_t* propertyName)
    : name(KxUWcsDup(propertyName)) {}

// The value goes first, while type and count still describe it. Then the reference that
// AddConnection took for each connection is given up.
KxOglLustreAssetProperty::~KxOglLustreAssetProperty() {
    ClearValue();
    for (int32_t i = 0; i < connections.GetLength(); ++i) KxOglNode::Release(connections[i]);
    KxUWcsFree(name);
}

// Frees the value according to the current type and count, so it must run before either is
// changed. Three RGB colours, for instance, are freed as 3 * 24 = 72 bytes, which would be wrong
// under another type or count.
void KxOglLustreAssetProperty::ClearValue() {
    const size_t elements = size_t(count);
    switch (type) {
        case KxOglAssetPropertyType::kBinary:
        case KxOglAssetPropertyType::kColorRGBArray:
        case KxOglAssetPropertyType::kColorRGBAArray:
        case KxOglAssetPropertyType::kIntegerArray:
        case KxOglAssetPropertyType::kScalarArray:
            FreeBlock(value.block, elements * ElementSize(type));
            break;
        case KxOglAssetPropertyType::kText:
        case KxOglAssetPropertyType::kString:
        case KxOglAssetPropertyType::kUri:
        case KxOglAssetPropertyType::kUuid:
            KxUWcsFree(value.text);
            break;
        case KxOglAssetPropertyType::kUriArray:
            if (value.uris) {
                for (size_t i = 0; i < elements; ++i) {
                    // Files are shared and so released, while paths belong to the entry and are
                    // freed. Both must go before the block that holds their pointers.
                    if (value.uris[i].file) value.uris[i].file->Release();
                    KxUWcsFree(value.uris[i].path);
                }
                FreeBlock(value.uris, elements * sizeof(KxOglAssetUriEntry));
            }
            break;
        case KxOglAssetPropertyType::kEmbeddedFile:
            if (value.file) value.file->Release();
            break;
        case KxOglAssetPropertyType::kChoiceList:
            // A list without choices has no header at all, so the names and the entries block are
            // reached only through this test.
            if (value.choices) {
                for (size_t i = 0; i < elements; ++i) KxUWcsFree(value.choices->entries[i].name);
                FreeBlock(value.choices->entries, elements * sizeof(KxOglAssetChoice));
                FreeBlock(value.choices, sizeof(KxOglAssetChoiceList));
            }
            break;
        default:
            break;
    }
    // The pointer members share storage, so clearing block clears whichever one was in use. The
    // type is left as it was; with a null pointer and count 0, a second call has nothing to free.
    value.block = nullptr;
    count = 0;
}

// Clears under the old type and count, then records the new ones and leaves the value for the
// caller to fill. Setters copy their argument after this, so it must not point into the property's
// own current value.
void KxOglLustreAssetProperty::Begin(KxOglAssetPropertyType newType, uint64_t newCount) {
    ClearValue();
    type = newType;
    count = newCount;
}

// A count of zero or less gives an empty value with count 0 and a null block, and the source is
// not read. The other array setters follow the same rule.
void KxOglLustreAssetProperty::SetBinary(const void* bytes, int32_t n) {
    Begin(KxOglAssetPropertyType::kBinary, n > 0 ? uint64_t(n) : 0);
    if (n > 0) value.block = CopyBlock(bytes, size_t(n));
}

void KxOglLustreAssetProperty::SetBoolean(bool on) {
    Begin(KxOglAssetPropertyType::kBoolean, 1);
    value.boolean = on;
}

// Here n counts colours, not doubles: n = 2 reads 6 doubles and allocates 48 bytes, while the
// property's count is 2.
void KxOglLustreAssetProperty::SetColorsRGB(const double* values, int32_t n) {
    Begin(KxOglAssetPropertyType::kColorRGBArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) value.block = CopyBlock(values, size_t(n) * 3 * sizeof(double));
}

void KxOglLustreAssetProperty::SetColorsRGBA(const double* values, int32_t n) {
    Begin(KxOglAssetPropertyType::kColorRGBAArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) value.block = CopyBlock(values, size_t(n) * 4 * sizeof(double));
}

void KxOglLustreAssetProperty::SetText(const char16_t* text) {
    Begin(KxOglAssetPropertyType::kText, 1);
    value.text = KxUWcsDup(text);
}

void KxOglLustreAssetProperty::SetInteger(int32_t number) {
    Begin(KxOglAssetPropertyType::kInteger, 1);
    value.integer = number;
}

void KxOglLustreAssetProperty::SetIntegers(const int32_t* values, int32_t n) {
    Begin(KxOglAssetPropertyType::kIntegerArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) value.block = CopyBlock(values, size_t(n) * sizeof(int32_t));
}

void KxOglLustreAssetProperty::SetScalar(double number) {
    Begin(KxOglAssetPropertyType::kScalar, 1);
    value.scalar = number;
}

void KxOglLustreAssetProperty::SetScalars(const double* values, int32_t n) {
    Begin(KxOglAssetPropertyType::kScalarArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) value.block = CopyBlock(values, size_t(n) * sizeof(double));
}

void KxOglLustreAssetProperty::SetString(const char16_t* text) {
    Begin(KxOglAssetPropertyType::kString, 1);
    value.text = KxUWcsDup(text);
}

// A texture has no value of its own; the assets it stands for are its connections, which Begin
// leaves alone. SetReference works the same way.
void KxOglLustreAssetProperty::SetTexture() {
    Begin(KxOglAssetPropertyType::kTexture, 1);
}

void KxOglLustreAssetProperty::SetUri(const char16_t* text) {
    Begin(KxOglAssetPropertyType::kUri, 1);
    value.text = KxUWcsDup(text);
}

// Paths are duplicated, but files are shared with the caller by one more reference each. The
// caller keeps its own references.
void KxOglLustreAssetProperty::SetUris(const KxOglAssetUriEntry* entries, int32_t n) {
    Begin(KxOglAssetPropertyType::kUriArray, n > 0 ? uint64_t(n) : 0);
    if (n <= 0) return;
    value.uris = static_cast<KxOglAssetUriEntry*>(AllocBlock(size_t(n) * sizeof(KxOglAssetUriEntry)));
    for (int32_t i = 0; i < n; ++i) {
        value.uris[i].path = KxUWcsDup(entries[i].path);
        value.uris[i].file = entries[i].file;
        if (entries[i].file) entries[i].file->AddRef();
    }
}

void KxOglLustreAssetProperty::SetEmbeddedFile(KxUEmbeddedFile* file) {
    // Taken before Begin releases the old value: when the same file is set again, the property
    // might hold its last reference.
    if (file) file->AddRef();
    Begin(KxOglAssetPropertyType::kEmbeddedFile, 1);
    value.file = file;
}

// Makes the header and the entries as two blocks, with selection 0 and null names for the caller
// to fill. SetChoices and ReadValue both build on it. For n of zero or less there is no header.
void KxOglLustreAssetProperty::AllocChoices(int32_t n) {
    Begin(KxOglAssetPropertyType::kChoiceList, n > 0 ? uint64_t(n) : 0);
    if (n <= 0) return;
    value.choices = static_cast<KxOglAssetChoiceList*>(AllocBlock(sizeof(KxOglAssetChoiceList)));
    value.choices->selected = 0;
    value.choices->entries = static_cast<KxOglAssetChoice*>(AllocBlock(size_t(n) * sizeof(KxOglAssetChoice)));
}

// A null header counts as no choices. This is what CopyValueFrom passes for an empty list, since
// such a list has none.
void KxOglLustreAssetProperty::SetChoices(const KxOglAssetChoiceList* header, int32_t n) {
    if (!header) n = 0;
    AllocChoices(n);
    if (n <= 0) return;
    value.choices->selected = header->selected;
    for (int32_t i = 0; i < n; ++i) {
        value.choices->entries[i].value = header->entries[i].value;
        value.choices->entries[i].name = KxUWcsDup(header->entries[i].name);
    }
}

// Has no effect on other types or on an empty list. The number is stored as given, without being
// compared with the choices.
void KxOglLustreAssetProperty::SetSelectedChoice(int32_t selected) {
    if (type == KxOglAssetPropertyType::kChoiceList && value.choices) value.choices->selected = selected;
}

void KxOglLustreAssetProperty::SetUuid(const char16_t* text) {
    Begin(KxOglAssetPropertyType::kUuid, 1);
    value.text = KxUWcsDup(text);
}

void KxOglLustreAssetProperty::SetReference() {
    Begin(KxOglAssetPropertyType::kReference, 1);
}

// Takes a reference of its own, so asset must not be null. Adding the same asset twice makes two
// connections holding two references.
void KxOglLustreAssetProperty::AddConnection(KxOglLustreAsset* asset) {
    asset->AddRef();
    connections.PushBack(asset);
}

// Removes duplicates too. The index moves on only when nothing was erased, because the next
// connection has slid into the freed place. Target may lose its last reference here, so callers
// that still need it must hold one.
void KxOglLustreAssetProperty::DropConnectionsTo(const KxOglLustreAsset* target) {
    for (int32_t i = 0; i < connections.GetLength();) {
        if (connections[i] == target) {
            KxOglNode::Release(connections[i]);
            connections.EraseAt(i);
        } else {
            ++i;
        }
    }
}

// The pointer is borrowed: the property keeps the reference, and a caller that stores the asset
// must add its own.
KxOglLustreAsset* KxOglLustreAssetProperty::GetConnection(int32_t index) const {
    if (index < 0 || index >= connections.GetLength()) return nullptr;
    return connections[index];
}

// Only the type and an empty value are tested, so index must lie between 0 and the count less one.
// Index 2 starts at the seventh double, value.scalars + 6.
const double* KxOglLustreAssetProperty::GetColorRGB(int32_t index) const {
    if (type != KxOglAssetPropertyType::kColorRGBArray || !count) return nullptr;
    return value.scalars + 3 * size_t(index);
}

const double* KxOglLustreAssetProperty::GetColorRGBA(int32_t index) const {
    if (type != KxOglAssetPropertyType::kColorRGBAArray || !count) return nullptr;
    return value.scalars + 4 * size_t(index);
}

const char16_t* KxOglLustreAssetProperty::GetString() const {
    return IsStringType(type) ? value.text : nullptr;
}

// Colours and binary data are left out although they are counted. The dump therefore puts them on
// one line, and GetValueText ignores the index for them.
bool KxOglLustreAssetProperty::IsArray() const {
    return type == KxOglAssetPropertyType::kIntegerArray || type == KxOglAssetPropertyType::kScalarArray ||
           type == KxOglAssetPropertyType::kUriArray || type == KxOglAssetPropertyType::kChoiceList;
}

// Works through the setters, so the copy owns its blocks and strings and shares only embedded
// files. The source must be another property, since the setters clear this one before they copy.
void KxOglLustreAssetProperty::CopyValueFrom(const KxOglLustreAssetProperty& other) {
    const int32_t n = int32_t(other.count);
    switch (other.type) {
        case KxOglAssetPropertyType::kBinary:
            SetBinary(other.value.block, n);
            break;
        case KxOglAssetPropertyType::kBoolean:
            SetBoolean(other.value.boolean);
            break;
        case KxOglAssetPropertyType::kColorRGBArray:
            SetColorsRGB(other.value.scalars, n);
            break;
        case KxOglAssetPropertyType::kColorRGBAArray:
            SetColorsRGBA(other.value.scalars, n);
            break;
        case KxOglAssetPropertyType::kText:
            SetText(other.value.text);
            break;
        case KxOglAssetPropertyType::kInteger:
            SetInteger(other.value.integer);
            break;
        case KxOglAssetPropertyType::kIntegerArray:
            SetIntegers(other.value.integers, n);
            break;
        case KxOglAssetPropertyType::kScalar:
            SetScalar(other.value.scalar);
            break;
        case KxOglAssetPropertyType::kScalarArray:
            SetScalars(other.value.scalars, n);
            break;
        case KxOglAssetPropertyType::kString:
            SetString(other.value.text);
            break;
        case KxOglAssetPropertyType::kTexture:
            SetTexture();
            break;
        case KxOglAssetPropertyType::kUri:
            SetUri(other.value.text);
            break;
        case KxOglAssetPropertyType::kUriArray:
            SetUris(other.value.uris, n);
            break;
        case KxOglAssetPropertyType::kEmbeddedFile:
            SetEmbeddedFile(other.value.file);
            break;
        case KxOglAssetPropertyType::kChoiceList:
            SetChoices(other.value.choices, n);
            break;
        case KxOglAssetPropertyType::kUuid:
            SetUuid(other.value.text);
            break;
        case KxOglAssetPropertyType::kReference:
            SetReference();
            break;
        default:
            // A type without a case passes on its type and count, but no value.
            Begin(other.type, other.count);
            break;
    }
}

// The copy shares the connected assets rather than cloning them. When connectionEnabled is off the
// connections are not copied at all, although Write still stores them.
KxOglLustreAssetProperty* KxOglLustreAssetProperty::Copy() const {
    KxOglLustreAssetProperty* copy = new KxOglLustreAssetProperty(name);
    copy->CopyValueFrom(*this);
    copy->units = units;
    copy->connectionEnabled = connectionEnabled;
    if (connectionEnabled) {
        for (int32_t i = 0; i < connections.GetLength(); ++i) copy->AddConnection(connections[i]);
    }
    return copy;
}

// A negative index asks for the whole value, which for most arrays is a fixed label; other indices
// pick an element. Types for which IsArray is false give the same answer for any index.
void KxOglLustreAssetProperty::GetValueText(int32_t index, KxUData* out) const {
    out->Clear();
    const bool element = index >= 0;
    // An element past the end leaves out empty, and the array cases below rely on this test. With
    // a count of 3, index 3 returns here. An empty array returns for every index that is not
    // negative, so its null pointer is not followed.
    if (element && IsArray() && uint64_t(index) >= count) return;
    KxUString text;
    switch (type) {
        case KxOglAssetPropertyType::kBinary:
            out->SetWString(u"Binary");
            return;
        case KxOglAssetPropertyType::kBoolean:
            out->SetBool(value.boolean);
            return;
        case KxOglAssetPropertyType::kColorRGBArray:
        case KxOglAssetPropertyType::kColorRGBAArray: {
            if (!count) {
                out->SetWString(u"[]");
                return;
            }
            const double* c = value.scalars;
            if (type == KxOglAssetPropertyType::kColorRGBArray) {
                text.Format(u"(R:%f, G:%f, B:%f)", c[0], c[1], c[2]);
            } else {
                text.Format(u"(R:%f, G:%f, B:%f, A:%f)", c[0], c[1], c[2], c[3]);
            }
            // Only the first colour is spelled out; the dots show that more follow.
            if (count > 1) text.Append(u"...");
            out->SetWString(text.GetData());
            return;
        }
        case KxOglAssetPropertyType::kText:
        case KxOglAssetPropertyType::kString:
        case KxOglAssetPropertyType::kUri:
        case KxOglAssetPropertyType::kUuid:
            out->SetWString(value.text);
            return;
        case KxOglAssetPropertyType::kInteger:
            out->SetInt32(value.integer);
            return;
        case KxOglAssetPropertyType::kIntegerArray:
            if (element) {
                out->SetInt32(value.integers[index]);
            } else {
                out->SetWString(u"Integer Array");
            }
            return;
        case KxOglAssetPropertyType::kScalar:
            out->SetDouble(value.scalar, KxUData::eReal);
            return;
        case KxOglAssetPropertyType::kScalarArray:
            if (element) {
                out->SetDouble(value.scalars[index], KxUData::eReal);
            } else {
                out->SetWString(u"Scalar Array");
            }
            return;
        case KxOglAssetPropertyType::kTexture:
        case KxOglAssetPropertyType::kReference:
            for (int32_t i = 0; i < connections.GetLength(); ++i) {
                // Assets are numbered from 1 in the text, while GetConnection counts from 0.
                text.AppendFormat(u"(Asset %d: '%ls.%ls') ", i + 1, connections[i]->GetLibraryId(),
                                  connections[i]->GetDefinitionId());
            }
            if (!connections.GetLength())
                text.Assign(type == KxOglAssetPropertyType::kTexture ? u"Texture (no asset)"
                                                                     : u"Reference (no asset)");
            out->SetWString(text.GetData());
            return;
        case KxOglAssetPropertyType::kUriArray:
            out->SetWString(element ? value.uris[index].path : u"URI Array");
            return;
        case KxOglAssetPropertyType::kEmbeddedFile:
            out->SetWString(value.file ? value.file->GetLocalPath() : nullptr);
            return;
        case KxOglAssetPropertyType::kChoiceList:
            // An empty list has no header, so it reports choice 0. An element index cannot get
            // this far, because the range test above has already returned.
            if (!value.choices) {
                text.Format(u"Default choice: %d, ", 0);
            } else if (element) {
                text.Format(u"Choice %d: %ls", value.choices->entries[index].value,
                            value.choices->entries[index].name);
            } else {
                text.Format(u"Default choice: %d, ", value.choices->selected);
            }
            out->SetWString(text.GetData());
            return;
        default:
            return;
    }
}

// Writes type, units, name, count, flag, connections and value in the order Read expects. The
// count goes out as stored even for types whose value is a single item.
void KxOglLustreAssetProperty::Write(KxUWriteStream* stream) const {
    const int32_t version = stream->schemaVersion;
    stream->WriteKind11Word(uint32_t(type));
    stream->WriteInt32Value(units);
    stream->WriteWideString(name);
    stream->WriteInt32Value(int32_t(count));
    stream->WriteBoolWord(connectionEnabled ? 1 : 0);
    if (version < kConnectionListVersion) {
        // Older streams have room for exactly one connection and no count. The first is written,
        // or a null node if there is none, and further connections are left out.
        KxOglNode::WriteTyped(stream, GetConnection(0));
    } else {
        stream->WriteInt32Value(connections.GetLength());
        for (int32_t i = 0; i < connections.GetLength(); ++i) KxOglNode::WriteTyped(stream, connections[i]);
    }
    WriteValue(stream);
    // Choice lists and UUIDs follow the ordinary value, and only in streams that have connection
    // lists. An empty choice list writes nothing here, and the reader, seeing count 0, expects
    // nothing.
    if (version < kConnectionListVersion) return;
    if (type == KxOglAssetPropertyType::kChoiceList && value.choices) {
        stream->WriteInt32Value(value.choices->selected);
        for (uint64_t i = 0; i < count; ++i) {
            stream->WriteInt32Value(value.choices->entries[i].value);
            stream->WriteWideString(value.choices->entries[i].name);
        }
    } else if (type == KxOglAssetPropertyType::kUuid) {
        stream->WriteWideString(value.text);
    }
}

// Types without a case write nothing. For textures and references the connections already say it
// all; choice lists and UUIDs are written by Write afterwards.
void KxOglLustreAssetProperty::WriteValue(KxUWriteStream* stream) const {
    const int32_t n = int32_t(count);
    switch (type) {
        case KxOglAssetPropertyType::kBinary:
            stream->WriteBytes(value.block, n);
            break;
        case KxOglAssetPropertyType::kBoolean:
            stream->WriteBoolWord(value.boolean ? 1 : 0);
            break;
        case KxOglAssetPropertyType::kColorRGBArray:
            // The stream is told the number of doubles, not colours: 5 RGB colours are written as
            // 15 values.
            stream->WriteRealArray(value.scalars, n * 3);
            break;
        case KxOglAssetPropertyType::kColorRGBAArray:
            stream->WriteRealArray(value.scalars, n * 4);
            break;
        case KxOglAssetPropertyType::kText:
        case KxOglAssetPropertyType::kString:
            stream->WriteWideString(value.text);
            break;
        case KxOglAssetPropertyType::kInteger:
            stream->WriteInt32Value(value.integer);
            break;
        case KxOglAssetPropertyType::kIntegerArray:
            stream->WriteInt32Array(value.integers, n);
            break;
        case KxOglAssetPropertyType::kScalar:
            stream->WriteReal(value.scalar);
            break;
        case KxOglAssetPropertyType::kScalarArray:
            stream->WriteRealArray(value.scalars, n);
            break;
        case KxOglAssetPropertyType::kUri:
            WriteLocalPath(stream, value.text, true);
            break;
        case KxOglAssetPropertyType::kUriArray:
            for (int32_t i = 0; i < n; ++i) {
                const KxOglAssetUriEntry& entry = value.uris[i];
                // The path comes first, then the flag, then the file if there is one, which is the
                // order ReadUriEntries takes them in. Only a path without a file enters the
                // cross-reference table.
                WriteLocalPath(stream, entry.path, !entry.file);
                stream->WriteBoolWord(entry.file ? 1 : 0);
                if (entry.file) entry.file->Write(stream);
            }
            break;
        case KxOglAssetPropertyType::kEmbeddedFile:
            WriteFile(stream, value.file);
            break;
        default:
            break;
    }
}

void KxOglLustreAssetProperty::Read(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    // Must precede the reading of type, because the old value can only be freed under the old
    // type.
    ClearValue();
    for (int32_t i = 0; i < connections.GetLength(); ++i) KxOglNode::Release(connections[i]);
    connections.Resize(0);
    type = KxOglAssetPropertyType(int32_t(stream->ReadKind11Word()));
    units = stream->ReadInt32();
    KxUWcsFree(name);
    name = ReadHeapString(stream);
    const int32_t storedCount = stream->ReadInt32();
    connectionEnabled = stream->ReadBoolWord() != 0;
    // Streams before connection lists hold one connection without a count, possibly a null node.
    // The loop below therefore runs once for them, and null nodes are skipped.
    int32_t connectionCount = 1;
    if (version >= kConnectionListVersion) connectionCount = stream->ReadCount();
    for (int32_t i = 0; i < connectionCount && !stream->error; ++i) {
        KxOglNode* node = KxOglNode::ReadTyped(stream, KxOglLustreAsset::GetClassType());
        if (node) AddConnection(static_cast<KxOglLustreAsset*>(node));
    }
    if (stream->error) return;
    // Tested before anything is allocated, with the product taken in 64 bits so that a large count
    // cannot wrap. Types without a sized block are only refused a negative count. After a refusal
    // the property keeps the type it read, with count 0 and a null value, and can be cleared as
    // usual.
    if (storedCount < 0 ||
        (ElementSize(type) && uint64_t(storedCount) * ElementSize(type) > kMaxValueBlock)) {
        stream->SetError(16);
        return;
    }
    ReadValue(stream, storedCount);
}

// Expects the cleared property and the checked count that Read leaves behind. Begin sets the count
// before a block exists; ClearValue accepts a null pointer beside it, so a failed allocation can
// still be cleaned up.
void KxOglLustreAssetProperty::ReadValue(KxUReadStream* stream, int32_t storedCount) {
    const KxOglAssetPropertyType storedType = type;
    switch (storedType) {
        case KxOglAssetPropertyType::kBinary:
            Begin(storedType, uint64_t(storedCount));
            if (storedCount) {
                value.block = AllocBlock(size_t(storedCount));
                stream->ReadBytes(value.block, storedCount);
            }
            break;
        case KxOglAssetPropertyType::kBoolean:
            Begin(storedType, uint64_t(storedCount));
            value.boolean = stream->ReadBoolWord() != 0;
            break;
        case KxOglAssetPropertyType::kColorRGBArray:
        case KxOglAssetPropertyType::kColorRGBAArray: {
            // The limit in Read keeps the products below small: at most 436906 RGB colours, or
            // 1310718 doubles.
            const int32_t components = storedType == KxOglAssetPropertyType::kColorRGBArray ? 3 : 4;
            Begin(storedType, uint64_t(storedCount));
            if (storedCount) {
                value.scalars =
                    static_cast<double*>(AllocBlock(size_t(storedCount) * components * sizeof(double)));
                stream->ReadRealArray(value.scalars, storedCount * components);
            }
            break;
        }
        case KxOglAssetPropertyType::kText:
        case KxOglAssetPropertyType::kString:
            Begin(storedType, uint64_t(storedCount));
            value.text = ReadHeapString(stream);
            break;
        case KxOglAssetPropertyType::kInteger:
            Begin(storedType, uint64_t(storedCount));
            value.integer = stream->ReadInt32();
            break;
        case KxOglAssetPropertyType::kIntegerArray:
            Begin(storedType, uint64_t(storedCount));
            if (storedCount) {
                value.integers = static_cast<int32_t*>(AllocBlock(size_t(storedCount) * sizeof(int32_t)));
                stream->ReadInt32Array(value.integers, storedCount);
            }
            break;
        case KxOglAssetPropertyType::kScalar:
            Begin(storedType, uint64_t(storedCount));
            value.scalar = stream->ReadReal();
            break;
        case KxOglAssetPropertyType::kScalarArray:
            Begin(storedType, uint64_t(storedCount));
            if (storedCount) {
                value.scalars = static_cast<double*>(AllocBlock(size_t(storedCount) * sizeof(double)));
                stream->ReadRealArray(value.scalars, storedCount);
            }
            break;
        case KxOglAssetPropertyType::kUri:
            Begin(storedType, uint64_t(storedCount));
            value.text = ReadLocalPath(stream, true);
            break;
        case KxOglAssetPropertyType::kUriArray:
            Begin(storedType, uint64_t(storedCount));
            if (!storedCount) break;
            value.uris = static_cast<KxOglAssetUriEntry*>(
                AllocBlock(size_t(storedCount) * sizeof(KxOglAssetUriEntry)));
            ReadUriEntries(stream, value.uris, storedCount);
            break;
        case KxOglAssetPropertyType::kEmbeddedFile:
            Begin(storedType, uint64_t(storedCount));
            value.file = ReadFile(stream);
            break;
        case KxOglAssetPropertyType::kChoiceList:
            // Makes zeroed choices, since the real ones come after the value and only in later
            // streams.
            AllocChoices(storedCount);
            count = uint64_t(storedCount);
            break;
        case KxOglAssetPropertyType::kTexture:
        case KxOglAssetPropertyType::kUuid:
        case KxOglAssetPropertyType::kReference:
            Begin(storedType, uint64_t(storedCount));
            break;
        default:
            // Unknown types carry no value this reader could skip.
            Begin(storedType, 0);
            break;
    }
    // Matches the early return in Write. From an older stream a choice list keeps its zeroed
    // entries and a UUID its null text.
    if (stream->dataVersion < kConnectionListVersion || stream->error) return;
    if (storedType == KxOglAssetPropertyType::kChoiceList && value.choices) {
        ReadChoices(stream, value.choices, storedCount);
    } else if (storedType == KxOglAssetPropertyType::kUuid) {
        value.text = ReadHeapString(stream);
    }
}

// Schemas.

KxOglLustreAssetSchema::~KxOglLustreAssetSchema() {
    FreeData();
    KxUWcsFree(schemaName);
    KxUWcsFree(schemaId);
    if (base) KxOglNode::Release(base);
}

// The size recorded in dataSize is also the size of the allocation, so the two fields are reset
// together.
void KxOglLustreAssetSchema::FreeData() {
    FreeBlock(data, dataSize);
    data = nullptr;
    dataSize = 0;
}

// The cast is unchecked, so other must be null or a KxOglLustreAssetSchema.
bool KxOglLustreAssetSchema::IsEqualTo(const KxOglNode* other) const {
    return IsEqual(static_cast<const KxOglLustreAssetSchema*>(other));
}

// Walks both base chains in step, and both must reach their root together. Only the roots' name
// and identifier are then compared. Two schemas directly based on equal roots are equal whatever
// their own names, while a root and a schema derived from it are not.
bool KxOglLustreAssetSchema::IsEqual(const KxOglLustreAssetSchema* other) const {
    if (!other) return false;
    const KxOglLustreAssetSchema* a = this;
    const KxOglLustreAssetSchema* b = other;
    while (a->base && b->base) {
        a = a->base;
        b = b->base;
    }
    if (a->base || b->base) return false;
    return KxUWcsEqual(a->schemaName, b->schemaName) && KxUWcsEqual(a->schemaId, b->schemaId);
}

// Strings count two bytes a character with their terminator, and the base is left out. With 100
// bytes of data, a name of 4 characters and an identifier of 3, the result is 100 + 10 + 8 + 16 =
// 134.
uint64_t KxOglLustreAssetSchema::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    return uint64_t(dataSize) + 2 * (uint64_t(KxUWcsLen(schemaName)) + 1) +
           2 * (uint64_t(KxUWcsLen(schemaId)) + 1) + 16;
}

// A schema derives from itself, and nothing derives from null. The walk ends because SetBase
// refuses a base that would close a loop.
bool KxOglLustreAssetSchema::DerivesFrom(const KxOglLustreAssetSchema* schema) const {
    for (const KxOglLustreAssetSchema* s = this; s; s = s->base) {
        if (s == schema) return true;
    }
    return false;
}

// A base that already derives from this schema, or is this schema, is refused and the old base
// stays. The new reference is taken before the old one is released, so setting the same base again
// cannot destroy it.
bool KxOglLustreAssetSchema::SetBase(KxOglLustreAssetSchema* schema) {
    if (schema && schema->DerivesFrom(this)) return false;
    if (schema) schema->AddRef();
    if (base) KxOglNode::Release(base);
    base = schema;
    return true;
}

void KxOglLustreAssetSchema::SetName(const char16_t* name) {
    KxUWcsAssign(&schemaName, name);
}

void KxOglLustreAssetSchema::SetId(const char16_t* id) {
    KxUWcsAssign(&schemaId, id);
}

// Too large a size is refused before the old data is touched. Otherwise the old data goes first,
// so bytes must not point into it. A size of zero just empties the schema.
bool KxOglLustreAssetSchema::SetData(const void* bytes, uint32_t size) {
    if (size > kMaxDataSize) return false;
    FreeData();
    data = static_cast<uint8_t*>(CopyBlock(bytes, size));
    dataSize = data ? size : 0;
    return true;
}

// The base goes last, as a node with its type, so a chain of bases is written from the derived
// schema towards the root.
void KxOglLustreAssetSchema::Write(KxUWriteStream* stream) {
    stream->WriteWideString(schemaName);
    stream->WriteWideString(schemaId);
    stream->WriteUInt32(dataSize);
    if (dataSize) stream->WriteBytes(data, int32_t(dataSize));
    KxOglNode::WriteTyped(stream, base);
}

void KxOglLustreAssetSchema::Read(KxUReadStream* stream) {
    // The old contents go first, so a read that stops early does not leave former data or a former
    // base beside new names.
    FreeData();
    SetBase(nullptr);
    KxUWcsFree(schemaName);
    KxUWcsFree(schemaId);
    schemaName = ReadHeapString(stream);
    schemaId = ReadHeapString(stream);
    const uint32_t size = stream->ReadUInt32();
    if (stream->error) return;
    // The stored size is untrusted until it passes this test, so the test comes before the
    // allocation.
    if (size > kMaxDataSize) {
        stream->SetError(16);
        return;
    }
    if (size) {
        data = static_cast<uint8_t*>(AllocBlock(size));
        dataSize = size;
        stream->ReadBytes(data, int32_t(size));
    }
    auto* stored = static_cast<KxOglLustreAssetSchema*>(KxOglNode::ReadTyped(stream, s_type));
    // A base naming this schema directly is dropped. One that leads back here through its own
    // bases loses that last link instead, so that no schema the stream made is left without a
    // holder while the stream may still name it. Cutting the link may release the last
    // reference to this schema, which the read still needs.
    if (!stored || stored == this) return;
    ++m_refCount;
    // Suppose this schema is A and the stored base is B, whose base is A. The link from B to A is
    // cut, after which B no longer derives from A and SetBase accepts it. Without the cut SetBase
    // would refuse B.
    for (KxOglLustreAssetSchema* s = stored; s; s = s->base) {
        if (s->base == this) {
            s->SetBase(nullptr);
            break;
        }
    }
    SetBase(stored);
    // The count is lowered directly, not through Release, so reaching zero here does not delete
    // the schema in the middle of its own read.
    --m_refCount;
}

// Assets.

void KxOglLustreAsset::Init() {
    // The rest runs only when the component layer answers true. What is started here is ended by
    // Term in exactly the reverse order, so additions belong in both.
    if (!KxUComponent::Init(&g_material_asset_component, "KxOglLustreAsset")) return;
    KxUGuid::Init();
    // Local paths in assets are told apart through the file protocols.
    KxULocalFileProtocol::Init();
    KxUData::Init();
    KxOglNode::Init();
    // Registration needs the node layer running, as it names the node class as parent. The
    // creation function supplies the empty object that a stream then fills through Read.
    KxOglNode::RegisterType(&s_type, "KxOglLustreAsset", KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglLustreAsset>, KxOglNode::ReadAdapter);
    KxOglNode::RegisterType(&KxOglLustreAssetSchema::s_type, "KxOglLustreAssetSchema",
                            KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglLustreAssetSchema>, KxOglNode::ReadAdapter);
}

void KxOglLustreAsset::Term() {
    if (!KxUComponent::Term(&g_material_asset_component)) return;
    // The types must leave the registry before KxOglNode::Term ends the layer that holds it.
    KxOglNode::UnregisterType(&KxOglLustreAssetSchema::s_type);
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
    KxUData::Term();
    KxULocalFileProtocol::Term();
    KxUGuid::Term();
}

// Gives the component's count, not a plain yes or no.
int32_t KxOglLustreAsset::IsInitialised() {
    return g_material_asset_component.initCount;
}

KxOglLustreAsset::KxOglLustreAsset(const char16_t* library, const char16_t* definition)
    : libraryId(KxUWcsDup(library)), definitionId(KxUWcsDup(definition)) {}

// The node base is built afresh instead of copied, so the new asset does not take over the
// reference count of the other.
KxOglLustreAsset::KxOglLustreAsset(const KxOglLustreAsset& other) : KxOglNode() {
    Assign(other);
}

// Answers false for any index and leaves the matrix untouched, so callers must not read it
// afterwards.
bool KxOglLustreAsset::GetSheetTransform(uint32_t, KxLMatrix3f*) const {
    return false;
}

KxOglLustreAsset::~KxOglLustreAsset() {
    ClearProperties();
    SetSchema(nullptr);
    KxUWcsFree(libraryId);
    KxUWcsFree(definitionId);
    KxUWcsFree(uiName);
    KxUWcsFree(previewId);
    KxUWcsFree(description);
}

// The list holds plain pointers that the asset owns, so the properties are deleted before the list
// is shortened. Deleting them also gives up their references to connected assets.
void KxOglLustreAsset::ClearProperties() {
    for (int32_t i = 0; i < properties.GetLength(); ++i) delete properties[i];
    properties.Resize(0);
}

void KxOglLustreAsset::Assign(const KxOglLustreAsset& other) {
    // Without this test, assigning an asset to itself would delete the properties it is about to
    // copy.
    if (&other == this) return;
    KxUWcsAssign(&libraryId, other.libraryId);
    KxUWcsAssign(&definitionId, other.definitionId);
    ClearProperties();
    for (int32_t i = 0; i < other.properties.GetLength(); ++i) AppendProperty(*other.properties[i]);
    SetSchema(other.schema);
    versionGuid = other.versionGuid;
    thumbnails.DeleteAll();
    categories.DeleteAll();
    keywords.DeleteAll();
    AppendVector(other.thumbnails, &thumbnails);
    AppendVector(other.categories, &categories);
    AppendVector(other.keywords, &keywords);
    KxUWcsAssign(&uiName, other.uiName);
    KxUWcsAssign(&previewId, other.previewId);
    KxUWcsAssign(&description, other.description);
}

KxOglLustreAsset* KxOglLustreAsset::Clone() const {
    return new KxOglLustreAsset(*this);
}

// Stores a copy, so the caller keeps its own property. Loops are not looked for here;
// AppendPropertyAcyclic does that.
void KxOglLustreAsset::AppendProperty(const KxOglLustreAssetProperty& property) {
    properties.PushBack(property.Copy());
}

// Adds a copy with no way back to this asset. Say this is A and the property connects to A and B,
// B to C, and C to A. The copy loses its connection to A, C loses its own, and B and C stay
// connected. The cuts change the shared assets themselves, not just the copy.
void KxOglLustreAsset::AppendPropertyAcyclic(const KxOglLustreAssetProperty& property) {
    KxOglLustreAssetProperty* copy = property.Copy();
    copy->DropConnectionsTo(this);
    for (int32_t i = 0; i < copy->GetConnectionCount(); ++i) copy->GetConnection(i)->CutConnectionsTo(this);
    properties.PushBack(copy);
}

// Visits what this asset leads to with a list of pending assets instead of recursion, so deep
// graphs do not use up the stack. Pending assets are plain pointers and target may be released on
// the way, so the caller must hold a reference to target; Read does.
void KxOglLustreAsset::CutConnectionsTo(const KxOglLustreAsset* target) {
    KxUDict visited;
    KxUPtrVector<KxOglLustreAsset> pending;
    pending.PushBack(this);
    while (!pending.IsEmpty()) {
        KxOglLustreAsset* asset = pending[pending.GetLength() - 1];
        pending.Resize(pending.GetLength() - 1);
        // An asset reached along two paths is handled once, which also ends the walk when the
        // connections hold some other loop.
        if (!visited.AddInt(reinterpret_cast<uintptr_t>(asset), nullptr)) continue;
        for (int32_t i = 0; i < asset->properties.GetLength(); ++i) {
            KxOglLustreAssetProperty* p = asset->properties[i];
            // Dropped before the remaining connections are queued, so the walk does not enter
            // target through them.
            p->DropConnectionsTo(target);
            for (int32_t j = 0; j < p->GetConnectionCount(); ++j) pending.PushBack(p->GetConnection(j));
        }
    }
}

// The starting asset is tested as well, so an asset reaches itself.
bool KxOglLustreAsset::Reaches(const KxOglLustreAsset* target) const {
    // Depth first over every connection, each asset once, without recursion.
    KxUDict visited;
    KxUPtrVector<KxOglLustreAsset> pending;
    pending.PushBack(const_cast<KxOglLustreAsset*>(this));
    while (!pending.IsEmpty()) {
        const KxOglLustreAsset* asset = pending[pending.GetLength() - 1];
        pending.Resize(pending.GetLength() - 1);
        // Tested before the visited check, so the search stops as soon as target is taken from the
        // list.
        if (asset == target) return true;
        if (!visited.AddInt(reinterpret_cast<uintptr_t>(asset), nullptr)) continue;
        for (int32_t i = 0; i < asset->properties.GetLength(); ++i) {
            const KxOglLustreAssetProperty* property = asset->properties[i];
            for (int32_t j = 0; j < property->GetConnectionCount(); ++j)
                pending.PushBack(property->GetConnection(j));
        }
    }
    return false;
}

// Schemas decide alone when both assets have one, and an asset with a schema differs from one
// without. Only when neither has one do the identifiers and the version GUID count. Properties are
// not compared. The cast requires other to be a KxOglLustreAsset.
bool KxOglLustreAsset::IsEqualTo(const KxOglNode* other) const {
    const KxOglLustreAsset* asset = static_cast<const KxOglLustreAsset*>(other);
    if (schema && asset->schema) return schema->IsEqual(asset->schema);
    if (schema || asset->schema) return false;
    return KxUWcsEqual(libraryId, asset->libraryId) && KxUWcsEqual(definitionId, asset->definitionId) &&
           versionGuid.Equals(asset->versionGuid);
}

// An estimate with a flat 64 bytes a property, whatever its value. Identifiers of 3 and 5
// characters with 2 properties give 8 + 12 + 128 = 148.
uint64_t KxOglLustreAsset::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    return 2 * (uint64_t(KxUWcsLen(libraryId)) + 1) + 2 * (uint64_t(KxUWcsLen(definitionId)) + 1) +
           64 * uint64_t(properties.GetLength());
}

// Appends to text without clearing it, so several assets can be dumped into one string.
void KxOglLustreAsset::Dump(KxUString* text) const {
    text->AppendFormat(u"Asset library identifier: %ls\n", libraryId);
    text->AppendFormat(u"Asset definition identifier: %ls\n", definitionId);
    text->AppendFormat(u"UI name: %ls\n", uiName);
    text->AppendFormat(u"Asset default preview identifier: %ls\n", previewId);
    text->AppendFormat(u"Description: %ls\n", description);
    DumpProperties(text, nullptr);
    DumpList(text, u"thumbnail", thumbnails);
    DumpList(text, u"category", categories);
    DumpList(text, u"keywords", keywords);
}

// Calls itself for connected assets, passing the path so far as prefix; the top level passes null.
// The recursion has no visited list and relies on connections that form no loop.
void KxOglLustreAsset::DumpProperties(KxUString* text, const char16_t* prefix) const {
    for (int32_t i = 0; i < properties.GetLength(); ++i) {
        const KxOglLustreAssetProperty& property = *properties[i];
        KxUString path;
        // A property named tint, in an asset connected to a property named color, is printed under
        // the path color/tint.
        if (prefix) {
            path.Format(u"%ls/%ls", prefix, property.GetName());
        } else {
            path.Assign(property.GetName());
        }
        // Arrays get a line for the whole value and then one line an element, such as
        // path[0]:value. An empty array prints just the first line.
        if (property.IsArray()) {
            AppendValueText(property, -1, text);
            text->Append(u"\n");
            for (uint64_t j = 0; j < property.GetCount(); ++j) {
                text->AppendFormat(u"%ls[%d]", path.GetData(), int32_t(j));
                text->Append(u":");
                AppendValueText(property, int32_t(j), text);
                text->Append(u"\n");
            }
        } else {
            text->Append(path.GetData());
            text->Append(u":");
            AppendValueText(property, -1, text);
            text->Append(u"\n");
        }
        if (!property.IsConnectionEnabled()) continue;
        // An empty string stands in for a missing path, because a null prefix would make the
        // connected asset print its names as if it were the top level.
        for (int32_t j = 0; j < property.GetConnectionCount(); ++j)
            property.GetConnection(j)->DumpProperties(text, path.GetData() ? path.GetData() : u"");
    }
}

// The new reference is taken before the old one is given up, so setting the present schema again
// cannot destroy it. Null removes the schema.
void KxOglLustreAsset::SetSchema(KxOglLustreAssetSchema* newSchema) {
    if (newSchema) newSchema->AddRef();
    if (schema) KxOglNode::Release(schema);
    schema = newSchema;
}

void KxOglLustreAsset::SetLibraryId(const char16_t* text) {
    KxUWcsAssign(&libraryId, text);
}

void KxOglLustreAsset::SetDefinitionId(const char16_t* text) {
    KxUWcsAssign(&definitionId, text);
}

void KxOglLustreAsset::SetUiName(const char16_t* text) {
    KxUWcsAssign(&uiName, text);
}

void KxOglLustreAsset::SetPreviewId(const char16_t* text) {
    KxUWcsAssign(&previewId, text);
}

void KxOglLustreAsset::SetDescription(const char16_t* text) {
    KxUWcsAssign(&description, text);
}

void KxOglLustreAsset::AddThumbnail(const char16_t* text) {
    thumbnails.PushBack(KxUWcsHolder::Create(text));
}

void KxOglLustreAsset::AddCategory(const char16_t* text) {
    categories.PushBack(KxUWcsHolder::Create(text));
}

void KxOglLustreAsset::AddKeyword(const char16_t* text) {
    keywords.PushBack(KxUWcsHolder::Create(text));
}

const char16_t* KxOglLustreAsset::GetThumbnail(int32_t index) const {
    return VectorItem(thumbnails, index);
}

const char16_t* KxOglLustreAsset::GetCategory(int32_t index) const {
    return VectorItem(categories, index);
}

const char16_t* KxOglLustreAsset::GetKeyword(int32_t index) const {
    return VectorItem(keywords, index);
}

void KxOglLustreAsset::Write(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    stream->WriteWideString(libraryId);
    stream->WriteWideString(definitionId);
    // Streams before connection lists cannot carry choice lists or UUIDs.
    auto carried = [version](const KxOglLustreAssetProperty* property) {
        // Used for both the count and the loop below, so that the stored count matches the records
        // that follow. With 5 properties, one of them a choice list, version 241 stores 4 and
        // version 242 stores 5.
        return version >= kConnectionListVersion ||
               (property->GetType() != KxOglAssetPropertyType::kChoiceList &&
                property->GetType() != KxOglAssetPropertyType::kUuid);
    };
    int32_t count = 0;
    for (int32_t i = 0; i < properties.GetLength(); ++i) count += carried(properties[i]) ? 1 : 0;
    stream->WriteInt32Value(count);
    for (int32_t i = 0; i < properties.GetLength() && !stream->error; ++i) {
        if (carried(properties[i])) properties[i]->Write(stream);
    }
    // Sections follow in the order of the versions that brought them, and ReadRecord takes them in
    // the same order. A new section belongs at the end with a gate of its own.
    if (version >= kSchemaVersion) KxOglNode::WriteTyped(stream, schema);
    if (version >= kGuidVersion) versionGuid.Write(*stream);
    if (version >= kListsVersion) {
        WriteWideStrings(stream, thumbnails);
        WriteWideStrings(stream, categories);
        WriteWideStrings(stream, keywords);
    }
    if (version >= kUiNameVersion) stream->WriteWideString(uiName);
    if (version >= kPreviewVersion) stream->WriteWideString(previewId);
    if (version >= kDescriptionVersion) stream->WriteWideString(description);
}

void KxOglLustreAsset::Read(KxUReadStream* stream) {
    // A connected asset dropped as a loop may hold the only reference to this one.
    AddRef();
    ReadRecord(stream);
    // Balances the AddRef above once the record is done, since cuts can happen for as long as
    // properties are being read.
    ReleaseKeeping();
}

void KxOglLustreAsset::ReadRecord(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    KxUWcsFree(libraryId);
    KxUWcsFree(definitionId);
    libraryId = ReadHeapString(stream);
    definitionId = ReadHeapString(stream);
    ClearProperties();
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        // Filled on the stack and then copied into the list. The copy takes its own references
        // before this one is destroyed, so the connected assets outlive it.
        KxOglLustreAssetProperty property(nullptr);
        property.Read(stream);
        // A property broken off by an error is not added; those read before it remain.
        if (stream->error) break;
        AppendPropertyAcyclic(property);
    }
    // After an error the fields below keep whatever they held before the read.
    if (stream->error) return;
    if (version >= kSchemaVersion) {
        // SetSchema takes a reference of the asset's own and accepts null for an asset stored
        // without a schema.
        SetSchema(static_cast<KxOglLustreAssetSchema*>(
            KxOglNode::ReadTyped(stream, KxOglLustreAssetSchema::s_type)));
    }
    if (version >= kGuidVersion) {
        versionGuid.Read(*stream);
    } else {
        // Older records store no version GUID, so one is created. It matters to IsEqualTo when
        // neither asset has a schema.
        versionGuid.Create();
    }
    if (version >= kListsVersion) {
        KxUStreamReadWStrVector(*stream, thumbnails);
        KxUStreamReadWStrVector(*stream, categories);
        KxUStreamReadWStrVector(*stream, keywords);
    }
    // From here on, a field the stream is too old to carry keeps its present text instead of being
    // cleared.
    if (version >= kUiNameVersion) {
        KxUWcsFree(uiName);
        uiName = ReadHeapString(stream);
    }
    if (version >= kPreviewVersion) {
        KxUWcsFree(previewId);
        previewId = ReadHeapString(stream);
    }
    if (version >= kDescriptionVersion) {
        KxUWcsFree(description);
        description = ReadHeapString(stream);
    }
}
