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

int32_t KxOglLustreAsset::s_type = 0;
int32_t KxOglLustreAssetSchema::s_type = 0;

namespace {

KxUComponent g_material_asset_component;

// The stream versions that first carry: a connection list, the schema, the GUID, the three lists,
// the UI name, the preview id and the description.
constexpr int32_t kConnectionListVersion = 242;
constexpr int32_t kSchemaVersion = 254;
constexpr int32_t kGuidVersion = 411;
constexpr int32_t kListsVersion = 415;
constexpr int32_t kUiNameVersion = 417;
constexpr int32_t kPreviewVersion = 429;
constexpr int32_t kDescriptionVersion = 430;

// Value blocks a stored count may ask for; larger ones are refused before anything is allocated.
constexpr uint64_t kMaxValueBlock = 10485760;

// Zeroed, so that a value cut short by a stream error holds zeros where it was not read.
void* AllocBlock(size_t size) {
    void* block = KxUMemory::Alloc(size, 8, 0);
    if (!block) throw std::bad_alloc();
    std::memset(block, 0, size);
    return block;
}

void FreeBlock(void* block, size_t size) {
    if (block) KxUMemory::Free(block, size, 8);
}

// The bytes one element of a counted value takes in memory; 0 for values without a block.
size_t ElementSize(int32_t type) {
    switch (type) {
        case kKxOglAssetBinary:
            return 1;
        case kKxOglAssetColorRGBArray:
            return 3 * sizeof(double);
        case kKxOglAssetColorRGBAArray:
            return 4 * sizeof(double);
        case kKxOglAssetIntegerArray:
            return sizeof(int32_t);
        case kKxOglAssetScalarArray:
            return sizeof(double);
        case kKxOglAssetUriArray:
            return sizeof(KxOglAssetUriEntry);
        case kKxOglAssetChoiceList:
            return sizeof(KxOglAssetChoice);
        default:
            return 0;
    }
}

bool IsStringType(int32_t type) {
    return type == kKxOglAssetText || type == kKxOglAssetString || type == kKxOglAssetUri ||
           type == kKxOglAssetUuid;
}

void* CopyBlock(const void* source, size_t size) {
    if (!size) return nullptr;
    void* block = AllocBlock(size);
    std::memcpy(block, source, size);
    return block;
}

void AppendVector(const KxUWStringPtrVector& source, KxUWStringPtrVector* target) {
    for (int32_t i = 0; i < source.GetLength(); ++i) target->PushBack(KxUWcsHolder::Create(source[i]->Get()));
}

const char16_t* VectorItem(const KxUWStringPtrVector& vector, int32_t index) {
    if (index < 0 || index >= vector.GetLength()) return nullptr;
    return vector[index]->Get();
}

void DumpList(KxUString* text, const char16_t* label, const KxUWStringPtrVector& list) {
    text->AppendFormat(u"%ls: %d,\n", label, list.GetLength());
    for (int32_t i = 0; i < list.GetLength(); ++i) {
        text->Append(list[i]->Get());
        text->Append(u"\n");
    }
}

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
    char16_t* text = nullptr;
    KxUStreamReadWStr(*stream, text);
    return text;
}

// A path that names a local file goes through the cross-reference table.
void WriteLocalPath(KxUWriteStream* stream, const char16_t* path, bool enter) {
    if (enter && KxOglAssetNamesLocalFile(path)) stream->RegisterPath(path, 2, nullptr);
    stream->WriteWideString(path);
}

char16_t* ReadLocalPath(KxUReadStream* stream, bool remap) {
    char16_t* path = ReadHeapString(stream);
    if (remap && KxOglAssetNamesLocalFile(path)) stream->RemapPath(&path);
    return path;
}

void WriteFile(KxUWriteStream* stream, const KxUEmbeddedFile* file) {
    if (file) {
        file->Write(stream);
        return;
    }
    const KxUEmbeddedFile empty(nullptr);
    empty.Write(stream);
}

KxUEmbeddedFile* ReadFile(KxUReadStream* stream) {
    KxUEmbeddedFile* file = new KxUEmbeddedFile(nullptr);
    file->AddRef();
    file->Read(stream);
    return file;
}

// Each entry's path, then its embedded file or, for a local file, the path through the
// cross-reference table; a stream error ends the entries read.
void ReadUriEntries(KxUReadStream* stream, KxOglAssetUriEntry* uris, int32_t count) {
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        char16_t* path = ReadHeapString(stream);
        const bool hasFile = stream->ReadBoolWord() != 0;
        if (hasFile) {
            uris[i].file = ReadFile(stream);
        } else if (KxOglAssetNamesLocalFile(path)) {
            stream->RemapPath(&path);
        }
        uris[i].path = path;
    }
}

// The selection, then each choice's value and name; a stream error ends the choices read.
void ReadChoices(KxUReadStream* stream, KxOglAssetChoiceList* choices, int32_t count) {
    choices->selected = stream->ReadInt32();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        choices->entries[i].value = stream->ReadInt32();
        choices->entries[i].name = ReadHeapString(stream);
    }
}

}  // namespace

// Properties.

void* KxOglLustreAssetProperty::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

void KxOglLustreAssetProperty::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

KxOglLustreAssetProperty::KxOglLustreAssetProperty(const char16_t* propertyName)
    : m_name(KxUWcsDup(propertyName)) {}

KxOglLustreAssetProperty::~KxOglLustreAssetProperty() {
    ClearValue();
    for (int32_t i = 0; i < m_connections.GetLength(); ++i) KxOglNode::Release(m_connections[i]);
    KxUWcsFree(m_name);
}

void KxOglLustreAssetProperty::ClearValue() {
    const size_t count = size_t(m_count);
    switch (m_type) {
        case kKxOglAssetBinary:
        case kKxOglAssetColorRGBArray:
        case kKxOglAssetColorRGBAArray:
        case kKxOglAssetIntegerArray:
        case kKxOglAssetScalarArray:
            FreeBlock(m_value.block, count * ElementSize(m_type));
            break;
        case kKxOglAssetText:
        case kKxOglAssetString:
        case kKxOglAssetUri:
        case kKxOglAssetUuid:
            KxUWcsFree(m_value.text);
            break;
        case kKxOglAssetUriArray:
            if (m_value.uris) {
                for (size_t i = 0; i < count; ++i) {
                    if (m_value.uris[i].file) m_value.uris[i].file->Release();
                    KxUWcsFree(m_value.uris[i].path);
                }
                FreeBlock(m_value.uris, count * sizeof(KxOglAssetUriEntry));
            }
            break;
        case kKxOglAssetEmbeddedFile:
            if (m_value.file) m_value.file->Release();
            break;
        case kKxOglAssetChoiceList:
            if (m_value.choices) {
                for (size_t i = 0; i < count; ++i) KxUWcsFree(m_value.choices->entries[i].name);
                FreeBlock(m_value.choices->entries, count * sizeof(KxOglAssetChoice));
                FreeBlock(m_value.choices, sizeof(KxOglAssetChoiceList));
            }
            break;
        default:
            break;
    }
    m_value.block = nullptr;
    m_count = 0;
}

void KxOglLustreAssetProperty::Begin(int32_t type, uint64_t count) {
    ClearValue();
    m_type = type;
    m_count = count;
}

void KxOglLustreAssetProperty::SetBinary(const void* bytes, int32_t n) {
    Begin(kKxOglAssetBinary, n > 0 ? uint64_t(n) : 0);
    if (n > 0) m_value.block = CopyBlock(bytes, size_t(n));
}

void KxOglLustreAssetProperty::SetBoolean(bool value) {
    Begin(kKxOglAssetBoolean, 1);
    m_value.boolean = value;
}

void KxOglLustreAssetProperty::SetColorsRGB(const double* values, int32_t n) {
    Begin(kKxOglAssetColorRGBArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) m_value.block = CopyBlock(values, size_t(n) * 3 * sizeof(double));
}

void KxOglLustreAssetProperty::SetColorsRGBA(const double* values, int32_t n) {
    Begin(kKxOglAssetColorRGBAArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) m_value.block = CopyBlock(values, size_t(n) * 4 * sizeof(double));
}

void KxOglLustreAssetProperty::SetText(const char16_t* text) {
    Begin(kKxOglAssetText, 1);
    m_value.text = KxUWcsDup(text);
}

void KxOglLustreAssetProperty::SetInteger(int32_t value) {
    Begin(kKxOglAssetInteger, 1);
    m_value.integer = value;
}

void KxOglLustreAssetProperty::SetIntegers(const int32_t* values, int32_t n) {
    Begin(kKxOglAssetIntegerArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) m_value.block = CopyBlock(values, size_t(n) * sizeof(int32_t));
}

void KxOglLustreAssetProperty::SetScalar(double value) {
    Begin(kKxOglAssetScalar, 1);
    m_value.scalar = value;
}

void KxOglLustreAssetProperty::SetScalars(const double* values, int32_t n) {
    Begin(kKxOglAssetScalarArray, n > 0 ? uint64_t(n) : 0);
    if (n > 0) m_value.block = CopyBlock(values, size_t(n) * sizeof(double));
}

void KxOglLustreAssetProperty::SetString(const char16_t* text) {
    Begin(kKxOglAssetString, 1);
    m_value.text = KxUWcsDup(text);
}

void KxOglLustreAssetProperty::SetTexture() {
    Begin(kKxOglAssetTexture, 1);
}

void KxOglLustreAssetProperty::SetUri(const char16_t* text) {
    Begin(kKxOglAssetUri, 1);
    m_value.text = KxUWcsDup(text);
}

void KxOglLustreAssetProperty::SetUris(const KxOglAssetUriEntry* entries, int32_t n) {
    Begin(kKxOglAssetUriArray, n > 0 ? uint64_t(n) : 0);
    if (n <= 0) return;
    m_value.uris = static_cast<KxOglAssetUriEntry*>(AllocBlock(size_t(n) * sizeof(KxOglAssetUriEntry)));
    for (int32_t i = 0; i < n; ++i) {
        m_value.uris[i].path = KxUWcsDup(entries[i].path);
        m_value.uris[i].file = entries[i].file;
        if (entries[i].file) entries[i].file->AddRef();
    }
}

void KxOglLustreAssetProperty::SetEmbeddedFile(KxUEmbeddedFile* file) {
    if (file) file->AddRef();
    Begin(kKxOglAssetEmbeddedFile, 1);
    m_value.file = file;
}

void KxOglLustreAssetProperty::AllocChoices(int32_t n) {
    Begin(kKxOglAssetChoiceList, n > 0 ? uint64_t(n) : 0);
    if (n <= 0) return;
    m_value.choices = static_cast<KxOglAssetChoiceList*>(AllocBlock(sizeof(KxOglAssetChoiceList)));
    m_value.choices->selected = 0;
    m_value.choices->entries =
        static_cast<KxOglAssetChoice*>(AllocBlock(size_t(n) * sizeof(KxOglAssetChoice)));
}

void KxOglLustreAssetProperty::SetChoices(const KxOglAssetChoiceList* header, int32_t n) {
    if (!header) n = 0;
    AllocChoices(n);
    if (n <= 0) return;
    m_value.choices->selected = header->selected;
    for (int32_t i = 0; i < n; ++i) {
        m_value.choices->entries[i].value = header->entries[i].value;
        m_value.choices->entries[i].name = KxUWcsDup(header->entries[i].name);
    }
}

void KxOglLustreAssetProperty::SetSelectedChoice(int32_t value) {
    if (m_type == kKxOglAssetChoiceList && m_value.choices) m_value.choices->selected = value;
}

void KxOglLustreAssetProperty::SetUuid(const char16_t* text) {
    Begin(kKxOglAssetUuid, 1);
    m_value.text = KxUWcsDup(text);
}

void KxOglLustreAssetProperty::SetReference() {
    Begin(kKxOglAssetReference, 1);
}

void KxOglLustreAssetProperty::AddConnection(KxOglLustreAsset* asset) {
    asset->AddRef();
    m_connections.PushBack(asset);
}

void KxOglLustreAssetProperty::DropConnectionsTo(const KxOglLustreAsset* target) {
    for (int32_t i = 0; i < m_connections.GetLength();) {
        if (m_connections[i] == target) {
            KxOglNode::Release(m_connections[i]);
            m_connections.EraseAt(i);
        } else {
            ++i;
        }
    }
}

KxOglLustreAsset* KxOglLustreAssetProperty::GetConnection(int32_t index) const {
    if (index < 0 || index >= m_connections.GetLength()) return nullptr;
    return m_connections[index];
}

const double* KxOglLustreAssetProperty::GetColorRGB(int32_t index) const {
    if (m_type != kKxOglAssetColorRGBArray || !m_count) return nullptr;
    return m_value.scalars + 3 * size_t(index);
}

const double* KxOglLustreAssetProperty::GetColorRGBA(int32_t index) const {
    if (m_type != kKxOglAssetColorRGBAArray || !m_count) return nullptr;
    return m_value.scalars + 4 * size_t(index);
}

const char16_t* KxOglLustreAssetProperty::GetString() const {
    return IsStringType(m_type) ? m_value.text : nullptr;
}

bool KxOglLustreAssetProperty::IsArray() const {
    return m_type == kKxOglAssetIntegerArray || m_type == kKxOglAssetScalarArray ||
           m_type == kKxOglAssetUriArray || m_type == kKxOglAssetChoiceList;
}

void KxOglLustreAssetProperty::CopyValueFrom(const KxOglLustreAssetProperty& other) {
    const int32_t n = int32_t(other.m_count);
    switch (other.m_type) {
        case kKxOglAssetBinary:
            SetBinary(other.m_value.block, n);
            break;
        case kKxOglAssetBoolean:
            SetBoolean(other.m_value.boolean);
            break;
        case kKxOglAssetColorRGBArray:
            SetColorsRGB(other.m_value.scalars, n);
            break;
        case kKxOglAssetColorRGBAArray:
            SetColorsRGBA(other.m_value.scalars, n);
            break;
        case kKxOglAssetText:
            SetText(other.m_value.text);
            break;
        case kKxOglAssetInteger:
            SetInteger(other.m_value.integer);
            break;
        case kKxOglAssetIntegerArray:
            SetIntegers(other.m_value.integers, n);
            break;
        case kKxOglAssetScalar:
            SetScalar(other.m_value.scalar);
            break;
        case kKxOglAssetScalarArray:
            SetScalars(other.m_value.scalars, n);
            break;
        case kKxOglAssetString:
            SetString(other.m_value.text);
            break;
        case kKxOglAssetTexture:
            SetTexture();
            break;
        case kKxOglAssetUri:
            SetUri(other.m_value.text);
            break;
        case kKxOglAssetUriArray:
            SetUris(other.m_value.uris, n);
            break;
        case kKxOglAssetEmbeddedFile:
            SetEmbeddedFile(other.m_value.file);
            break;
        case kKxOglAssetChoiceList:
            SetChoices(other.m_value.choices, n);
            break;
        case kKxOglAssetUuid:
            SetUuid(other.m_value.text);
            break;
        case kKxOglAssetReference:
            SetReference();
            break;
        default:
            Begin(other.m_type, other.m_count);
            break;
    }
}

KxOglLustreAssetProperty* KxOglLustreAssetProperty::Copy() const {
    KxOglLustreAssetProperty* copy = new KxOglLustreAssetProperty(m_name);
    copy->CopyValueFrom(*this);
    copy->m_units = m_units;
    copy->m_connectionEnabled = m_connectionEnabled;
    if (m_connectionEnabled) {
        for (int32_t i = 0; i < m_connections.GetLength(); ++i) copy->AddConnection(m_connections[i]);
    }
    return copy;
}

void KxOglLustreAssetProperty::GetValueText(int32_t index, KxUData* out) const {
    out->Clear();
    const bool element = index >= 0;
    if (element && IsArray() && uint64_t(index) >= m_count) return;
    KxUString text;
    switch (m_type) {
        case kKxOglAssetBinary:
            out->SetWString(u"Binary");
            return;
        case kKxOglAssetBoolean:
            out->SetBool(m_value.boolean);
            return;
        case kKxOglAssetColorRGBArray:
        case kKxOglAssetColorRGBAArray: {
            if (!m_count) {
                out->SetWString(u"[]");
                return;
            }
            const double* c = m_value.scalars;
            if (m_type == kKxOglAssetColorRGBArray) {
                text.Format(u"(R:%f, G:%f, B:%f)", c[0], c[1], c[2]);
            } else {
                text.Format(u"(R:%f, G:%f, B:%f, A:%f)", c[0], c[1], c[2], c[3]);
            }
            if (m_count > 1) text.Append(u"...");
            out->SetWString(text.GetData());
            return;
        }
        case kKxOglAssetText:
        case kKxOglAssetString:
        case kKxOglAssetUri:
        case kKxOglAssetUuid:
            out->SetWString(m_value.text);
            return;
        case kKxOglAssetInteger:
            out->SetInt32(m_value.integer);
            return;
        case kKxOglAssetIntegerArray:
            if (element) {
                out->SetInt32(m_value.integers[index]);
            } else {
                out->SetWString(u"Integer Array");
            }
            return;
        case kKxOglAssetScalar:
            out->SetDouble(m_value.scalar, KxUData::eReal);
            return;
        case kKxOglAssetScalarArray:
            if (element) {
                out->SetDouble(m_value.scalars[index], KxUData::eReal);
            } else {
                out->SetWString(u"Scalar Array");
            }
            return;
        case kKxOglAssetTexture:
        case kKxOglAssetReference:
            for (int32_t i = 0; i < m_connections.GetLength(); ++i) {
                text.AppendFormat(u"(Asset %d: '%ls.%ls') ", i + 1, m_connections[i]->GetLibraryId(),
                                  m_connections[i]->GetDefinitionId());
            }
            if (!m_connections.GetLength())
                text.Assign(m_type == kKxOglAssetTexture ? u"Texture (no asset)" : u"Reference (no asset)");
            out->SetWString(text.GetData());
            return;
        case kKxOglAssetUriArray:
            out->SetWString(element ? m_value.uris[index].path : u"URI Array");
            return;
        case kKxOglAssetEmbeddedFile:
            out->SetWString(m_value.file ? m_value.file->GetLocalPath() : nullptr);
            return;
        case kKxOglAssetChoiceList:
            if (!m_value.choices) {
                text.Format(u"Default choice: %d, ", 0);
            } else if (element) {
                text.Format(u"Choice %d: %ls", m_value.choices->entries[index].value,
                            m_value.choices->entries[index].name);
            } else {
                text.Format(u"Default choice: %d, ", m_value.choices->selected);
            }
            out->SetWString(text.GetData());
            return;
        default:
            return;
    }
}

void KxOglLustreAssetProperty::Write(KxUWriteStream* stream) const {
    const int32_t version = stream->schemaVersion;
    stream->WriteKind11Word(uint32_t(m_type));
    stream->WriteInt32Value(m_units);
    stream->WriteWideString(m_name);
    stream->WriteInt32Value(int32_t(m_count));
    stream->WriteBoolWord(m_connectionEnabled ? 1 : 0);
    if (version < kConnectionListVersion) {
        KxOglNode::WriteTyped(stream, GetConnection(0));
    } else {
        stream->WriteInt32Value(m_connections.GetLength());
        for (int32_t i = 0; i < m_connections.GetLength(); ++i)
            KxOglNode::WriteTyped(stream, m_connections[i]);
    }
    WriteValue(stream);
    if (version < kConnectionListVersion) return;
    if (m_type == kKxOglAssetChoiceList && m_value.choices) {
        stream->WriteInt32Value(m_value.choices->selected);
        for (uint64_t i = 0; i < m_count; ++i) {
            stream->WriteInt32Value(m_value.choices->entries[i].value);
            stream->WriteWideString(m_value.choices->entries[i].name);
        }
    } else if (m_type == kKxOglAssetUuid) {
        stream->WriteWideString(m_value.text);
    }
}

void KxOglLustreAssetProperty::WriteValue(KxUWriteStream* stream) const {
    const int32_t n = int32_t(m_count);
    switch (m_type) {
        case kKxOglAssetBinary:
            stream->WriteBytes(m_value.block, n);
            break;
        case kKxOglAssetBoolean:
            stream->WriteBoolWord(m_value.boolean ? 1 : 0);
            break;
        case kKxOglAssetColorRGBArray:
            stream->WriteRealArray(m_value.scalars, n * 3);
            break;
        case kKxOglAssetColorRGBAArray:
            stream->WriteRealArray(m_value.scalars, n * 4);
            break;
        case kKxOglAssetText:
        case kKxOglAssetString:
            stream->WriteWideString(m_value.text);
            break;
        case kKxOglAssetInteger:
            stream->WriteInt32Value(m_value.integer);
            break;
        case kKxOglAssetIntegerArray:
            stream->WriteInt32Array(m_value.integers, n);
            break;
        case kKxOglAssetScalar:
            stream->WriteReal(m_value.scalar);
            break;
        case kKxOglAssetScalarArray:
            stream->WriteRealArray(m_value.scalars, n);
            break;
        case kKxOglAssetUri:
            WriteLocalPath(stream, m_value.text, true);
            break;
        case kKxOglAssetUriArray:
            for (int32_t i = 0; i < n; ++i) {
                const KxOglAssetUriEntry& entry = m_value.uris[i];
                WriteLocalPath(stream, entry.path, !entry.file);
                stream->WriteBoolWord(entry.file ? 1 : 0);
                if (entry.file) entry.file->Write(stream);
            }
            break;
        case kKxOglAssetEmbeddedFile:
            WriteFile(stream, m_value.file);
            break;
        default:
            break;
    }
}

void KxOglLustreAssetProperty::Read(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    ClearValue();
    for (int32_t i = 0; i < m_connections.GetLength(); ++i) KxOglNode::Release(m_connections[i]);
    m_connections.Resize(0);
    m_type = int32_t(stream->ReadKind11Word());
    m_units = stream->ReadInt32();
    KxUWcsFree(m_name);
    m_name = ReadHeapString(stream);
    const int32_t count = stream->ReadInt32();
    m_connectionEnabled = stream->ReadBoolWord() != 0;
    int32_t connections = 1;
    if (version >= kConnectionListVersion) connections = stream->ReadCount();
    for (int32_t i = 0; i < connections && !stream->error; ++i) {
        KxOglNode* node = KxOglNode::ReadTyped(stream, KxOglLustreAsset::GetClassType());
        if (node) AddConnection(static_cast<KxOglLustreAsset*>(node));
    }
    if (stream->error) return;
    if (count < 0 || (ElementSize(m_type) && uint64_t(count) * ElementSize(m_type) > kMaxValueBlock)) {
        stream->SetError(16);
        return;
    }
    ReadValue(stream, count);
}

void KxOglLustreAssetProperty::ReadValue(KxUReadStream* stream, int32_t count) {
    const int32_t type = m_type;
    switch (type) {
        case kKxOglAssetBinary:
            Begin(type, uint64_t(count));
            if (count) {
                m_value.block = AllocBlock(size_t(count));
                stream->ReadBytes(m_value.block, count);
            }
            break;
        case kKxOglAssetBoolean:
            Begin(type, uint64_t(count));
            m_value.boolean = stream->ReadBoolWord() != 0;
            break;
        case kKxOglAssetColorRGBArray:
        case kKxOglAssetColorRGBAArray: {
            const int32_t components = type == kKxOglAssetColorRGBArray ? 3 : 4;
            Begin(type, uint64_t(count));
            if (count) {
                m_value.scalars =
                    static_cast<double*>(AllocBlock(size_t(count) * components * sizeof(double)));
                stream->ReadRealArray(m_value.scalars, count * components);
            }
            break;
        }
        case kKxOglAssetText:
        case kKxOglAssetString:
            Begin(type, uint64_t(count));
            m_value.text = ReadHeapString(stream);
            break;
        case kKxOglAssetInteger:
            Begin(type, uint64_t(count));
            m_value.integer = stream->ReadInt32();
            break;
        case kKxOglAssetIntegerArray:
            Begin(type, uint64_t(count));
            if (count) {
                m_value.integers = static_cast<int32_t*>(AllocBlock(size_t(count) * sizeof(int32_t)));
                stream->ReadInt32Array(m_value.integers, count);
            }
            break;
        case kKxOglAssetScalar:
            Begin(type, uint64_t(count));
            m_value.scalar = stream->ReadReal();
            break;
        case kKxOglAssetScalarArray:
            Begin(type, uint64_t(count));
            if (count) {
                m_value.scalars = static_cast<double*>(AllocBlock(size_t(count) * sizeof(double)));
                stream->ReadRealArray(m_value.scalars, count);
            }
            break;
        case kKxOglAssetUri:
            Begin(type, uint64_t(count));
            m_value.text = ReadLocalPath(stream, true);
            break;
        case kKxOglAssetUriArray:
            Begin(type, uint64_t(count));
            if (!count) break;
            m_value.uris =
                static_cast<KxOglAssetUriEntry*>(AllocBlock(size_t(count) * sizeof(KxOglAssetUriEntry)));
            ReadUriEntries(stream, m_value.uris, count);
            break;
        case kKxOglAssetEmbeddedFile:
            Begin(type, uint64_t(count));
            m_value.file = ReadFile(stream);
            break;
        case kKxOglAssetChoiceList:
            AllocChoices(count);
            m_count = uint64_t(count);
            break;
        case kKxOglAssetTexture:
        case kKxOglAssetUuid:
        case kKxOglAssetReference:
            Begin(type, uint64_t(count));
            break;
        default:
            // Unknown types carry no value this reader could skip.
            Begin(type, 0);
            break;
    }
    if (stream->dataVersion < kConnectionListVersion || stream->error) return;
    if (type == kKxOglAssetChoiceList && m_value.choices) {
        ReadChoices(stream, m_value.choices, count);
    } else if (type == kKxOglAssetUuid) {
        m_value.text = ReadHeapString(stream);
    }
}

// Schemas.

KxOglLustreAssetSchema::~KxOglLustreAssetSchema() {
    FreeData();
    KxUWcsFree(m_schemaName);
    KxUWcsFree(m_schemaId);
    if (m_base) KxOglNode::Release(m_base);
}

void KxOglLustreAssetSchema::FreeData() {
    FreeBlock(m_data, m_dataSize);
    m_data = nullptr;
    m_dataSize = 0;
}

bool KxOglLustreAssetSchema::IsEqualTo(const KxOglNode* other) const {
    return IsEqual(static_cast<const KxOglLustreAssetSchema*>(other));
}

bool KxOglLustreAssetSchema::IsEqual(const KxOglLustreAssetSchema* other) const {
    if (!other) return false;
    const KxOglLustreAssetSchema* a = this;
    const KxOglLustreAssetSchema* b = other;
    while (a->m_base && b->m_base) {
        a = a->m_base;
        b = b->m_base;
    }
    if (a->m_base || b->m_base) return false;
    return KxUWcsEqual(a->m_schemaName, b->m_schemaName) && KxUWcsEqual(a->m_schemaId, b->m_schemaId);
}

uint64_t KxOglLustreAssetSchema::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    return uint64_t(m_dataSize) + 2 * (uint64_t(KxUWcsLen(m_schemaName)) + 1) +
           2 * (uint64_t(KxUWcsLen(m_schemaId)) + 1) + 16;
}

bool KxOglLustreAssetSchema::DerivesFrom(const KxOglLustreAssetSchema* schema) const {
    for (const KxOglLustreAssetSchema* s = this; s; s = s->m_base) {
        if (s == schema) return true;
    }
    return false;
}

bool KxOglLustreAssetSchema::SetBase(KxOglLustreAssetSchema* schema) {
    if (schema && schema->DerivesFrom(this)) return false;
    if (schema) schema->AddRef();
    if (m_base) KxOglNode::Release(m_base);
    m_base = schema;
    return true;
}

void KxOglLustreAssetSchema::SetName(const char16_t* name) {
    KxUWcsAssign(&m_schemaName, name);
}

void KxOglLustreAssetSchema::SetId(const char16_t* id) {
    KxUWcsAssign(&m_schemaId, id);
}

bool KxOglLustreAssetSchema::SetData(const void* bytes, uint32_t size) {
    if (size > kMaxDataSize) return false;
    FreeData();
    m_data = static_cast<uint8_t*>(CopyBlock(bytes, size));
    m_dataSize = m_data ? size : 0;
    return true;
}

void KxOglLustreAssetSchema::Write(KxUWriteStream* stream) {
    stream->WriteWideString(m_schemaName);
    stream->WriteWideString(m_schemaId);
    stream->WriteUInt32(m_dataSize);
    if (m_dataSize) stream->WriteBytes(m_data, int32_t(m_dataSize));
    KxOglNode::WriteTyped(stream, m_base);
}

void KxOglLustreAssetSchema::Read(KxUReadStream* stream) {
    FreeData();
    SetBase(nullptr);
    KxUWcsFree(m_schemaName);
    KxUWcsFree(m_schemaId);
    m_schemaName = ReadHeapString(stream);
    m_schemaId = ReadHeapString(stream);
    const uint32_t size = stream->ReadUInt32();
    if (stream->error) return;
    if (size > kMaxDataSize) {
        stream->SetError(16);
        return;
    }
    if (size) {
        m_data = static_cast<uint8_t*>(AllocBlock(size));
        m_dataSize = size;
        stream->ReadBytes(m_data, int32_t(size));
    }
    auto* base = static_cast<KxOglLustreAssetSchema*>(KxOglNode::ReadTyped(stream, s_type));
    // A base naming this schema directly is dropped. One that leads back here through its own
    // bases loses that last link instead, so that no schema the stream made is left without a
    // holder while the stream may still name it. Cutting the link may release the last
    // reference to this schema, which the read still needs.
    if (!base || base == this) return;
    ++m_refCount;
    for (KxOglLustreAssetSchema* s = base; s; s = s->m_base) {
        if (s->m_base == this) {
            s->SetBase(nullptr);
            break;
        }
    }
    SetBase(base);
    --m_refCount;
}

// Assets.

void KxOglLustreAsset::Init() {
    if (!KxUComponent::Init(&g_material_asset_component, "KxOglLustreAsset")) return;
    KxUGuid::Init();
    // Local paths in assets are told apart through the file protocols.
    KxULocalFileProtocol::Init();
    KxUData::Init();
    KxOglNode::Init();
    KxOglNode::RegisterType(&s_type, "KxOglLustreAsset", KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglLustreAsset>, KxOglNode::ReadAdapter);
    KxOglNode::RegisterType(&KxOglLustreAssetSchema::s_type, "KxOglLustreAssetSchema",
                            KxOglNode::GetClassType(), KxOglNode::WriteAdapter,
                            KxOglCreateNode<KxOglLustreAssetSchema>, KxOglNode::ReadAdapter);
}

void KxOglLustreAsset::Term() {
    if (!KxUComponent::Term(&g_material_asset_component)) return;
    KxOglNode::UnregisterType(&KxOglLustreAssetSchema::s_type);
    KxOglNode::UnregisterType(&s_type);
    KxOglNode::Term();
    KxUData::Term();
    KxULocalFileProtocol::Term();
    KxUGuid::Term();
}

int32_t KxOglLustreAsset::IsInitialised() {
    return g_material_asset_component.initCount;
}

KxOglLustreAsset::KxOglLustreAsset(const char16_t* library, const char16_t* definition)
    : m_libraryId(KxUWcsDup(library)), m_definitionId(KxUWcsDup(definition)) {}

KxOglLustreAsset::KxOglLustreAsset(const KxOglLustreAsset& other) : KxOglNode() {
    Assign(other);
}

KxOglLustreAsset::~KxOglLustreAsset() {
    ClearProperties();
    SetSchema(nullptr);
    KxUWcsFree(m_libraryId);
    KxUWcsFree(m_definitionId);
    KxUWcsFree(m_uiName);
    KxUWcsFree(m_previewId);
    KxUWcsFree(m_description);
}

void KxOglLustreAsset::ClearProperties() {
    for (int32_t i = 0; i < m_properties.GetLength(); ++i) delete m_properties[i];
    m_properties.Resize(0);
}

void KxOglLustreAsset::Assign(const KxOglLustreAsset& other) {
    if (&other == this) return;
    KxUWcsAssign(&m_libraryId, other.m_libraryId);
    KxUWcsAssign(&m_definitionId, other.m_definitionId);
    ClearProperties();
    for (int32_t i = 0; i < other.m_properties.GetLength(); ++i) AppendProperty(*other.m_properties[i]);
    SetSchema(other.m_schema);
    versionGuid = other.versionGuid;
    m_thumbnails.DeleteAll();
    m_categories.DeleteAll();
    m_keywords.DeleteAll();
    AppendVector(other.m_thumbnails, &m_thumbnails);
    AppendVector(other.m_categories, &m_categories);
    AppendVector(other.m_keywords, &m_keywords);
    KxUWcsAssign(&m_uiName, other.m_uiName);
    KxUWcsAssign(&m_previewId, other.m_previewId);
    KxUWcsAssign(&m_description, other.m_description);
}

KxOglLustreAsset* KxOglLustreAsset::Clone() const {
    return new KxOglLustreAsset(*this);
}

void KxOglLustreAsset::AppendProperty(const KxOglLustreAssetProperty& property) {
    m_properties.PushBack(property.Copy());
}

void KxOglLustreAsset::AppendPropertyAcyclic(const KxOglLustreAssetProperty& property) {
    KxOglLustreAssetProperty* copy = property.Copy();
    copy->DropConnectionsTo(this);
    for (int32_t i = 0; i < copy->GetConnectionCount(); ++i) copy->GetConnection(i)->CutConnectionsTo(this);
    m_properties.PushBack(copy);
}

void KxOglLustreAsset::CutConnectionsTo(const KxOglLustreAsset* target) {
    KxUDict visited;
    KxUPtrVector<KxOglLustreAsset> pending;
    pending.PushBack(this);
    while (!pending.IsEmpty()) {
        KxOglLustreAsset* asset = pending[pending.GetLength() - 1];
        pending.Resize(pending.GetLength() - 1);
        if (!visited.AddInt(reinterpret_cast<uintptr_t>(asset), nullptr)) continue;
        for (int32_t i = 0; i < asset->m_properties.GetLength(); ++i) {
            KxOglLustreAssetProperty* p = asset->m_properties[i];
            p->DropConnectionsTo(target);
            for (int32_t j = 0; j < p->GetConnectionCount(); ++j) pending.PushBack(p->GetConnection(j));
        }
    }
}

bool KxOglLustreAsset::Reaches(const KxOglLustreAsset* target) const {
    // Depth first over every connection, each asset once, without recursion.
    KxUDict visited;
    KxUPtrVector<KxOglLustreAsset> pending;
    pending.PushBack(const_cast<KxOglLustreAsset*>(this));
    while (!pending.IsEmpty()) {
        const KxOglLustreAsset* asset = pending[pending.GetLength() - 1];
        pending.Resize(pending.GetLength() - 1);
        if (asset == target) return true;
        if (!visited.AddInt(reinterpret_cast<uintptr_t>(asset), nullptr)) continue;
        for (int32_t i = 0; i < asset->m_properties.GetLength(); ++i) {
            const KxOglLustreAssetProperty* property = asset->m_properties[i];
            for (int32_t j = 0; j < property->GetConnectionCount(); ++j)
                pending.PushBack(property->GetConnection(j));
        }
    }
    return false;
}

bool KxOglLustreAsset::IsEqualTo(const KxOglNode* other) const {
    const KxOglLustreAsset* asset = static_cast<const KxOglLustreAsset*>(other);
    if (m_schema && asset->m_schema) return m_schema->IsEqual(asset->m_schema);
    if (m_schema || asset->m_schema) return false;
    return KxUWcsEqual(m_libraryId, asset->m_libraryId) &&
           KxUWcsEqual(m_definitionId, asset->m_definitionId) && versionGuid.Equals(asset->versionGuid);
}

uint64_t KxOglLustreAsset::GetContentsMemoryUsage(KxUDict*, int32_t, uint32_t) const {
    return 2 * (uint64_t(KxUWcsLen(m_libraryId)) + 1) + 2 * (uint64_t(KxUWcsLen(m_definitionId)) + 1) +
           64 * uint64_t(m_properties.GetLength());
}

void KxOglLustreAsset::Dump(KxUString* text) const {
    text->AppendFormat(u"Asset library identifier: %ls\n", m_libraryId);
    text->AppendFormat(u"Asset definition identifier: %ls\n", m_definitionId);
    text->AppendFormat(u"UI name: %ls\n", m_uiName);
    text->AppendFormat(u"Asset default preview identifier: %ls\n", m_previewId);
    text->AppendFormat(u"Description: %ls\n", m_description);
    DumpProperties(text, nullptr);
    DumpList(text, u"thumbnail", m_thumbnails);
    DumpList(text, u"category", m_categories);
    DumpList(text, u"keywords", m_keywords);
}

void KxOglLustreAsset::DumpProperties(KxUString* text, const char16_t* prefix) const {
    for (int32_t i = 0; i < m_properties.GetLength(); ++i) {
        const KxOglLustreAssetProperty& property = *m_properties[i];
        KxUString path;
        if (prefix) {
            path.Format(u"%ls/%ls", prefix, property.GetName());
        } else {
            path.Assign(property.GetName());
        }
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
        for (int32_t j = 0; j < property.GetConnectionCount(); ++j)
            property.GetConnection(j)->DumpProperties(text, path.GetData() ? path.GetData() : u"");
    }
}

void KxOglLustreAsset::SetSchema(KxOglLustreAssetSchema* newSchema) {
    if (newSchema) newSchema->AddRef();
    if (m_schema) KxOglNode::Release(m_schema);
    m_schema = newSchema;
}

void KxOglLustreAsset::SetLibraryId(const char16_t* text) {
    KxUWcsAssign(&m_libraryId, text);
}

void KxOglLustreAsset::SetDefinitionId(const char16_t* text) {
    KxUWcsAssign(&m_definitionId, text);
}

void KxOglLustreAsset::SetUiName(const char16_t* text) {
    KxUWcsAssign(&m_uiName, text);
}

void KxOglLustreAsset::SetPreviewId(const char16_t* text) {
    KxUWcsAssign(&m_previewId, text);
}

void KxOglLustreAsset::SetDescription(const char16_t* text) {
    KxUWcsAssign(&m_description, text);
}

void KxOglLustreAsset::AddThumbnail(const char16_t* text) {
    m_thumbnails.PushBack(KxUWcsHolder::Create(text));
}

void KxOglLustreAsset::AddCategory(const char16_t* text) {
    m_categories.PushBack(KxUWcsHolder::Create(text));
}

void KxOglLustreAsset::AddKeyword(const char16_t* text) {
    m_keywords.PushBack(KxUWcsHolder::Create(text));
}

const char16_t* KxOglLustreAsset::GetThumbnail(int32_t index) const {
    return VectorItem(m_thumbnails, index);
}

const char16_t* KxOglLustreAsset::GetCategory(int32_t index) const {
    return VectorItem(m_categories, index);
}

const char16_t* KxOglLustreAsset::GetKeyword(int32_t index) const {
    return VectorItem(m_keywords, index);
}

void KxOglLustreAsset::Write(KxUWriteStream* stream) {
    const int32_t version = stream->schemaVersion;
    stream->WriteWideString(m_libraryId);
    stream->WriteWideString(m_definitionId);
    // Streams before connection lists cannot carry choice lists or UUIDs.
    auto carried = [version](const KxOglLustreAssetProperty* property) {
        return version >= kConnectionListVersion ||
               (property->GetType() != kKxOglAssetChoiceList && property->GetType() != kKxOglAssetUuid);
    };
    int32_t count = 0;
    for (int32_t i = 0; i < m_properties.GetLength(); ++i) count += carried(m_properties[i]) ? 1 : 0;
    stream->WriteInt32Value(count);
    for (int32_t i = 0; i < m_properties.GetLength() && !stream->error; ++i) {
        if (carried(m_properties[i])) m_properties[i]->Write(stream);
    }
    if (version >= kSchemaVersion) KxOglNode::WriteTyped(stream, m_schema);
    if (version >= kGuidVersion) versionGuid.Write(*stream);
    if (version >= kListsVersion) {
        WriteWideStrings(stream, m_thumbnails);
        WriteWideStrings(stream, m_categories);
        WriteWideStrings(stream, m_keywords);
    }
    if (version >= kUiNameVersion) stream->WriteWideString(m_uiName);
    if (version >= kPreviewVersion) stream->WriteWideString(m_previewId);
    if (version >= kDescriptionVersion) stream->WriteWideString(m_description);
}

void KxOglLustreAsset::Read(KxUReadStream* stream) {
    // A connected asset dropped as a loop may hold the only reference to this one.
    AddRef();
    ReadRecord(stream);
    ReleaseKeeping();
}

void KxOglLustreAsset::ReadRecord(KxUReadStream* stream) {
    const int32_t version = stream->dataVersion;
    KxUWcsFree(m_libraryId);
    KxUWcsFree(m_definitionId);
    m_libraryId = ReadHeapString(stream);
    m_definitionId = ReadHeapString(stream);
    ClearProperties();
    const int32_t count = stream->ReadCount();
    for (int32_t i = 0; i < count && !stream->error; ++i) {
        KxOglLustreAssetProperty property(nullptr);
        property.Read(stream);
        if (stream->error) break;
        AppendPropertyAcyclic(property);
    }
    if (stream->error) return;
    if (version >= kSchemaVersion) {
        SetSchema(static_cast<KxOglLustreAssetSchema*>(
            KxOglNode::ReadTyped(stream, KxOglLustreAssetSchema::s_type)));
    }
    if (version >= kGuidVersion) {
        versionGuid.Read(*stream);
    } else {
        versionGuid.Create();
    }
    if (version >= kListsVersion) {
        KxUStreamReadWStrVector(*stream, m_thumbnails);
        KxUStreamReadWStrVector(*stream, m_categories);
        KxUStreamReadWStrVector(*stream, m_keywords);
    }
    if (version >= kUiNameVersion) {
        KxUWcsFree(m_uiName);
        m_uiName = ReadHeapString(stream);
    }
    if (version >= kPreviewVersion) {
        KxUWcsFree(m_previewId);
        m_previewId = ReadHeapString(stream);
    }
    if (version >= kDescriptionVersion) {
        KxUWcsFree(m_description);
        m_description = ReadHeapString(stream);
    }
}
