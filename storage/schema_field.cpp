// Field definitions of schemas: their stored forms by format version, equality, compiling into
// layouts, values through object streams, and paths into records.
#include "storage/schema_field.h"

#include <cstring>
#include <memory>
#include <new>

#include "runtime/data.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/schema_errors.h"
#include "storage/stream_strings.h"

namespace {

// Format versions at which the definition form changed.
constexpr int32_t kAttributesVersion = 413;
// From this version on definitions store default values, the double's quantity and the vector's
// tag; below it readers set these to zero, false or empty text and consume nothing for them.
constexpr int32_t kDefaultsVersion = 418;
// From this version on a field's key is stored; older streams hold an unused wide string after the
// name instead, and the key is taken from the name.
constexpr int32_t kKeyVersion = 419;

// Room reserved for a structure's children before they arrive, whatever the stored count says.
constexpr int32_t kChildReserve = 1000;
// Elements a vector value allocates before its array grows with the elements read.
constexpr int32_t kFirstElements = 16;

// Slots are reached as raw bytes, so values are copied out with memcpy instead of being read
// through a cast pointer, which alignment and aliasing rules could forbid. T has to be trivially
// copyable.
template <typename T>
T Load(const uint8_t* address) {
    T value;
    std::memcpy(&value, address, sizeof value);
    return value;
}

template <typename T>
void Store(uint8_t* address, T value) {
    std::memcpy(address, &value, sizeof value);
}

// The target is emptied before the source is read, so the two must be different vectors. A missing
// source holder is passed on as null text.
void CopyAttributes(KxUWStringPtrVector& target, const KxUWStringPtrVector& source) {
    target.DeleteAll();
    target.Reserve(source.GetLength());
    for (int32_t i = 0; i < source.GetLength(); ++i) {
        KxUWcsHolder* holder = KxUWcsHolder::Create(source.GetAt(i) ? source.GetAt(i)->Get() : nullptr);
        if (!holder) throw std::bad_alloc();
        target.PushBack(holder);
    }
}

}  // namespace

bool KxUSchemaSameTexts(const KxUWStringPtrVector& a, const KxUWStringPtrVector& b) {
    if (a.GetLength() != b.GetLength()) return false;
    for (int32_t i = 0; i < a.GetLength(); ++i) {
        if (!KxUWcsEqual(a.GetAt(i) ? a.GetAt(i)->Get() : nullptr,
                         b.GetAt(i) ? b.GetAt(i)->Get() : nullptr)) {
            return false;
        }
    }
    return true;
}

// ---- Every field ----

KxUSchemaField* KxUSchemaField::Create(uint32_t kind) {
    // The code comes straight from a stream. An unknown one throws because the length of its
    // definition is unknown too, so reading could not go on behind it. The caller owns the new
    // field.
    switch (kind) {
        case eDouble:
            return new KxUSchemaDoubleField;
        case eGuid:
            return new KxUSchemaGuidField;
        case eInt32:
            return new KxUSchemaInt32Field;
        case eBoolean:
            return new KxUSchemaBooleanField;
        case eWideString:
            return new KxUSchemaWideStringField;
        case eStruct:
            return new KxUSchemaStructField;
        case eVector:
            return new KxUSchemaVectorField;
        default:
            throw KxUSchemaMissingSerialisationEnum();
    }
}

KxUSchemaField::~KxUSchemaField() {
    KxUStrFree(m_name);
    KxUStrFree(m_key);
}

void KxUSchemaField::SetName(const char* name) {
    KxUStrAssign(&m_name, name);
}

void KxUSchemaField::SetKey(const char* key) {
    KxUStrAssign(&m_key, key);
}

// The copy belongs to no layout until it is compiled itself, so the layout pointer is cleared, not
// copied. Overrides cast other to their own type without a check, so both fields must be of the
// same kind.
void KxUSchemaField::CopyFrom(const KxUSchemaField& other) {
    m_layout = nullptr;
    KxUStrAssign(&m_name, other.m_name);
    KxUStrAssign(&m_key, other.m_key);
    CopyAttributes(m_attributes, other.m_attributes);
}

// Comparing kinds here is what makes the casts in the overrides valid: they call this first and
// cast only when it answers true. The compiled layout takes no part, so a fresh field can equal a
// compiled one, as the registry search requires.
bool KxUSchemaField::IsEqual(const KxUSchemaField& other) const {
    return KxUStrEqual(m_name, other.m_name) && KxUStrEqual(m_key, other.m_key) &&
           KxUSchemaSameTexts(m_attributes, other.m_attributes) && GetKind() == other.GetKind();
}

KxUSchemaField* KxUSchemaField::ResolvePath(const KxUSchemaAccessor& from, const char* path,
                                            KxUSchemaAccessor* out) {
    // A field without children ends the path: what is left of it is not interpreted and only
    // decides whether the accessor is checked.
    if (path && *path) CheckAccessor(from);
    *out = from;
    return this;
}

const KxUSchemaField* KxUSchemaField::ResolvePathConst(const KxUSchemaAccessor& from, const char* path,
                                                       KxUSchemaAccessor* out) {
    return ResolvePath(from, path, out);
}

// The order is name, old wide string, attributes, key, with parts present by version. Version 415
// yields a name, a string that is dropped and attributes, and the key becomes the name; version
// 419 yields name, attributes and key.
void KxUSchemaField::ReadDefinition(KxUReadStream& stream, int32_t) {
    KxUStreamReadCStr(stream, m_name);
    const int32_t version = stream.dataVersion;
    if (version < kKeyVersion) {
        KxUString dropped;
        stream.ReadWideString(dropped);
    }
    if (version >= kAttributesVersion) {
        KxUStreamReadWStrVector(stream, m_attributes);
    } else {
        m_attributes.DeleteAll();
    }
    if (version >= kKeyVersion) {
        KxUStreamReadCStr(stream, m_key);
    } else {
        KxUStrAssign(&m_key, m_name);
    }
}

// Mirrors ReadDefinition part by part, but goes by the stream's schemaVersion. Below version 419
// the key is not written, so reading the result back gives the name as key.
void KxUSchemaField::WriteDefinition(KxUWriteStream& stream) const {
    stream.WriteString(m_name);
    const int32_t version = stream.schemaVersion;
    if (version < kKeyVersion) stream.WriteWideString(u"");
    if (version >= kAttributesVersion) KxUStreamWriteWStrVector(stream, m_attributes);
    if (version >= kKeyVersion) stream.WriteString(m_key);
}

KxUName* KxUSchemaField::GetKeyName() const {
    KxUString user;
    if (m_key) {
        const int32_t length = KxUStrLen(m_key);
        user.Reserve(length);
        // Each byte becomes one unit. The cast to uint8_t keeps bytes from 0x80 up from being
        // sign-extended where char is signed: 0xE9 becomes 0x00E9, not 0xFFE9.
        for (int32_t i = 0; i < length; ++i) user.AppendChar(char16_t(uint8_t(m_key[i])));
    }
    return new KxUName(user.GetData(), m_key);
}

void KxUSchemaField::CheckCompiled() const {
    if (!m_layout) throw KxUSchemaNotCompiledException();
}

void KxUSchemaField::CheckAccessor(const KxUSchemaAccessor& accessor) const {
    CheckCompiled();
    // Layouts are compared by address, not by content, so an accessor for an element of one vector
    // is refused by the fields of another vector even when both have the same shape.
    if (accessor.layout != m_layout) throw KxUSchemaInvalidAccessorException();
}

void KxUSchemaSimpleField::Compile(KxUSchemaStorage* layout) {
    layout->AddSlot(&m_slot);
}

// ---- Double ----

void KxUSchemaDoubleField::CopyFrom(const KxUSchemaField& other) {
    KxUSchemaField::CopyFrom(other);
    const auto& source = static_cast<const KxUSchemaDoubleField&>(other);
    m_default = source.m_default;
    m_quantity = source.m_quantity;
}

bool KxUSchemaDoubleField::IsEqual(const KxUSchemaField& other) const {
    if (!KxUSchemaField::IsEqual(other)) return false;
    const auto& field = static_cast<const KxUSchemaDoubleField&>(other);
    return m_default == field.m_default && m_quantity == field.m_quantity;
}

void KxUSchemaDoubleField::ReadDefinition(KxUReadStream& stream, int32_t depth) {
    KxUSchemaField::ReadDefinition(stream, depth);
    if (stream.dataVersion >= kDefaultsVersion) {
        m_default = stream.ReadDoubleValue();
        m_quantity = stream.ReadKind11Word();
    } else {
        m_default = 0;
        m_quantity = 0;
    }
}

void KxUSchemaDoubleField::WriteDefinition(KxUWriteStream& stream) const {
    KxUSchemaField::WriteDefinition(stream);
    if (stream.schemaVersion >= kDefaultsVersion) {
        stream.WriteDoubleValue(m_default);
        stream.WriteKind11Word(m_quantity);
    }
}

void KxUSchemaDoubleField::ReadValue(KxUReadStream& stream, uint8_t* block) const {
    Store(KxUSchemaStorage::SlotAddress(block, m_slot), stream.ReadDoubleValue());
}

void KxUSchemaDoubleField::WriteValue(KxUWriteStream& stream, const uint8_t* block) const {
    stream.WriteDoubleValue(Load<double>(KxUSchemaStorage::SlotAddress(block, m_slot)));
}

void KxUSchemaDoubleField::SetDefault(uint8_t* block) const {
    Store(KxUSchemaStorage::SlotAddress(block, m_slot), m_default);
}

void KxUSchemaDoubleField::GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const {
    CheckAccessor(accessor);
    int32_t kind = KxUData::eReal;
    // The quantity only chooses the kind reported with the number; the stored double goes out
    // unchanged. A quantity outside these four is reported as a plain real.
    switch (m_quantity) {
        case kLength:
            kind = KxUData::eLinear;
            break;
        case kArea:
            kind = KxUData::eArea;
            break;
        case kVolume:
            kind = KxUData::eVolume;
            break;
        case kAngle:
            kind = KxUData::eAngle;
            break;
        default:
            break;
    }
    out->SetDouble(Load<double>(KxUSchemaStorage::SlotAddress(accessor.block, m_slot)), kind);
}

// ---- Guid ----

KxUSchemaGuidField::~KxUSchemaGuidField() {
    KxUWcsFree(m_label);
}

void KxUSchemaGuidField::CopyFrom(const KxUSchemaField& other) {
    KxUSchemaField::CopyFrom(other);
    const auto& source = static_cast<const KxUSchemaGuidField&>(other);
    m_default = source.m_default;
    m_tag = source.m_tag;
    KxUWcsAssign(&m_label, source.m_label);
}

bool KxUSchemaGuidField::IsEqual(const KxUSchemaField& other) const {
    if (!KxUSchemaField::IsEqual(other)) return false;
    const auto& field = static_cast<const KxUSchemaGuidField&>(other);
    return m_default.Equals(field.m_default) && m_tag == field.m_tag && KxUWcsEqual(m_label, field.m_label);
}

void KxUSchemaGuidField::ReadDefinition(KxUReadStream& stream, int32_t depth) {
    // Checked before anything is read, so the stream position is unchanged when this throws.
    if (m_layout) throw KxUSchemaCompiledException();
    KxUSchemaField::ReadDefinition(stream, depth);
    m_tag = stream.ReadKind11Word();
    KxUStreamReadWStr(stream, m_label);
    if (stream.dataVersion >= kDefaultsVersion) {
        m_default.Read(stream);
    } else {
        m_default.Clear();
    }
}

void KxUSchemaGuidField::WriteDefinition(KxUWriteStream& stream) const {
    KxUSchemaField::WriteDefinition(stream);
    stream.WriteKind11Word(m_tag);
    stream.WriteWideString(m_label);
    if (stream.schemaVersion >= kDefaultsVersion) m_default.Write(stream);
}

void KxUSchemaGuidField::ReadValue(KxUReadStream& stream, uint8_t* block) const {
    const KxUGuid guid(stream);
    Store(KxUSchemaStorage::SlotAddress(block, m_slot), guid);
}

void KxUSchemaGuidField::WriteValue(KxUWriteStream& stream, const uint8_t* block) const {
    Load<KxUGuid>(KxUSchemaStorage::SlotAddress(block, m_slot)).Write(stream);
}

void KxUSchemaGuidField::SetDefault(uint8_t* block) const {
    Store(KxUSchemaStorage::SlotAddress(block, m_slot), m_default);
}

void KxUSchemaGuidField::GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const {
    CheckAccessor(accessor);
    KxUString text;
    Load<KxUGuid>(KxUSchemaStorage::SlotAddress(accessor.block, m_slot)).ToString(&text);
    out->SetWString(text.GetData());
}

// ---- Int32 ----

void KxUSchemaInt32Field::CopyFrom(const KxUSchemaField& other) {
    KxUSchemaField::CopyFrom(other);
    m_default = static_cast<const KxUSchemaInt32Field&>(other).m_default;
}

bool KxUSchemaInt32Field::IsEqual(const KxUSchemaField& other) const {
    return KxUSchemaField::IsEqual(other) &&
           m_default == static_cast<const KxUSchemaInt32Field&>(other).m_default;
}

void KxUSchemaInt32Field::ReadDefinition(KxUReadStream& stream, int32_t depth) {
    KxUSchemaField::ReadDefinition(stream, depth);
    m_default = stream.dataVersion >= kDefaultsVersion ? stream.ReadInt32() : 0;
}

void KxUSchemaInt32Field::WriteDefinition(KxUWriteStream& stream) const {
    KxUSchemaField::WriteDefinition(stream);
    if (stream.schemaVersion >= kDefaultsVersion) stream.WriteInt32Value(m_default);
}

void KxUSchemaInt32Field::ReadValue(KxUReadStream& stream, uint8_t* block) const {
    Store(KxUSchemaStorage::SlotAddress(block, m_slot), stream.ReadInt32());
}

void KxUSchemaInt32Field::WriteValue(KxUWriteStream& stream, const uint8_t* block) const {
    stream.WriteInt32Value(Load<int32_t>(KxUSchemaStorage::SlotAddress(block, m_slot)));
}

void KxUSchemaInt32Field::SetDefault(uint8_t* block) const {
    Store(KxUSchemaStorage::SlotAddress(block, m_slot), m_default);
}

void KxUSchemaInt32Field::GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const {
    CheckAccessor(accessor);
    out->SetInt32(Load<int32_t>(KxUSchemaStorage::SlotAddress(accessor.block, m_slot)));
}

// ---- Boolean ----

void KxUSchemaBooleanField::CopyFrom(const KxUSchemaField& other) {
    KxUSchemaField::CopyFrom(other);
    m_default = static_cast<const KxUSchemaBooleanField&>(other).m_default;
}

bool KxUSchemaBooleanField::IsEqual(const KxUSchemaField& other) const {
    return KxUSchemaField::IsEqual(other) &&
           m_default == static_cast<const KxUSchemaBooleanField&>(other).m_default;
}

void KxUSchemaBooleanField::ReadDefinition(KxUReadStream& stream, int32_t depth) {
    KxUSchemaField::ReadDefinition(stream, depth);
    // The && skips the read below version 418, so the stream stays at the next item; from that
    // version on a non-zero word means true.
    m_default = stream.dataVersion >= kDefaultsVersion && stream.ReadBoolWord() != 0;
}

void KxUSchemaBooleanField::WriteDefinition(KxUWriteStream& stream) const {
    KxUSchemaField::WriteDefinition(stream);
    if (stream.schemaVersion >= kDefaultsVersion) stream.WriteBoolWord(m_default ? 1 : 0);
}

void KxUSchemaBooleanField::ReadValue(KxUReadStream& stream, uint8_t* block) const {
    *KxUSchemaStorage::SlotAddress(block, m_slot) = stream.ReadBoolWord() != 0 ? 1 : 0;
}

void KxUSchemaBooleanField::WriteValue(KxUWriteStream& stream, const uint8_t* block) const {
    stream.WriteBoolWord(*KxUSchemaStorage::SlotAddress(block, m_slot) ? 1 : 0);
}

void KxUSchemaBooleanField::SetDefault(uint8_t* block) const {
    *KxUSchemaStorage::SlotAddress(block, m_slot) = m_default ? 1 : 0;
}

void KxUSchemaBooleanField::GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const {
    CheckAccessor(accessor);
    out->SetBool(*KxUSchemaStorage::SlotAddress(accessor.block, m_slot) ? 1 : 0);
}

// ---- WideString ----

KxUSchemaWideStringField::KxUSchemaWideStringField() : m_default(KxUWcsDup(u"")) {}

KxUSchemaWideStringField::~KxUSchemaWideStringField() {
    KxUWcsFree(m_default);
}

void KxUSchemaWideStringField::CopyFrom(const KxUSchemaField& other) {
    KxUSchemaField::CopyFrom(other);
    KxUWcsAssign(&m_default, static_cast<const KxUSchemaWideStringField&>(other).m_default);
    // The resolver has to be the field that owns the array layout; this copy becomes its own
    // resolver in Compile.
    m_reference.resolver = nullptr;
}

bool KxUSchemaWideStringField::IsEqual(const KxUSchemaField& other) const {
    return KxUSchemaField::IsEqual(other) &&
           KxUWcsEqual(m_default, static_cast<const KxUSchemaWideStringField&>(other).m_default);
}

void KxUSchemaWideStringField::Compile(KxUSchemaStorage* layout) {
    // Two layouts are involved: the record gets a reference slot, while m_characters describes one
    // text unit, the element of the array behind it. Clearing first lets a field be compiled
    // again.
    m_characters.Clear();
    m_characters.AddSlot(&m_unit);
    layout->AddReference(&m_reference);
    m_characters.Finish(0, 1);
    // The layout asks this object through ResolveReference how long an array is, so the field must
    // stay at this address as long as records are copied or freed.
    m_reference.resolver = this;
}

void KxUSchemaWideStringField::ReadDefinition(KxUReadStream& stream, int32_t depth) {
    KxUSchemaField::ReadDefinition(stream, depth);
    if (stream.dataVersion >= kDefaultsVersion) {
        KxUStreamReadWStr(stream, m_default);
    } else {
        KxUWcsAssign(&m_default, u"");
    }
}

void KxUSchemaWideStringField::WriteDefinition(KxUWriteStream& stream) const {
    KxUSchemaField::WriteDefinition(stream);
    if (stream.schemaVersion >= kDefaultsVersion) stream.WriteWideString(m_default);
}

// The pointer leads into the array that the record owns and ends with the next StoreText on this
// block or the freeing of the record; null means that no text is stored.
const char16_t* KxUSchemaWideStringField::GetText(const uint8_t* block) const {
    return reinterpret_cast<const char16_t*>(KxUSchemaStorage::GetReference(block, m_reference));
}

// Replaces the text held by block. The slot must hold null or an array of this field, since
// whatever it holds is freed; that is why new blocks have to be zero-filled.
void KxUSchemaWideStringField::StoreText(uint8_t* block, const char16_t* text, int32_t length) const {
    if (const char16_t* old = GetText(block)) {
        m_characters.Free(reinterpret_cast<uint8_t*>(const_cast<char16_t*>(old)), KxUWcsLen(old) + 1);
        // Cleared at once, so an exception from Allocate does not leave the block pointing at
        // freed memory.
        KxUSchemaStorage::SetReference(block, m_reference, nullptr);
    }
    if (!text) return;
    // Blocks from Allocate are zero-filled, so only the text is copied and the last unit ends it:
    // for length 3, four units are allocated and 6 of the 8 bytes are written.
    uint8_t* array = m_characters.Allocate(length + 1);
    std::memcpy(array, text, size_t(length) * sizeof(char16_t));
    KxUSchemaStorage::SetReference(block, m_reference, array);
}

void KxUSchemaWideStringField::ReadValue(KxUReadStream& stream, uint8_t* block) const {
    KxUString text;
    stream.ReadWideString(text);
    // Text past a zero unit could not be told apart from the array's end when it is freed.
    StoreText(block, text.GetData(), KxUWcsLen(text.GetData()));
}

void KxUSchemaWideStringField::WriteValue(KxUWriteStream& stream, const uint8_t* block) const {
    stream.WriteWideString(GetText(block));
}

void KxUSchemaWideStringField::SetDefault(uint8_t* block) const {
    StoreText(block, m_default, KxUWcsLen(m_default));
}

void KxUSchemaWideStringField::GetValue(const KxUSchemaAccessor& accessor, KxUData* out) const {
    CheckAccessor(accessor);
    out->SetWString(GetText(accessor.block));
}

void KxUSchemaWideStringField::ResolveReference(const uint8_t* block, int32_t* count,
                                                const KxUSchemaStorage** layout) const {
    CheckCompiled();
    // The terminator counts as an element: "abc" gives 4 and an empty text gives 1. Only a null
    // reference gives 0, so a stored text is not mistaken for a failed resolve.
    const char16_t* text = GetText(block);
    *count = text ? KxUWcsLen(text) + 1 : 0;
    *layout = &m_characters;
}

// ---- Struct ----

KxUSchemaStructField::~KxUSchemaStructField() {
    DeleteChildren();
}

void KxUSchemaStructField::DeleteChildren() {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) delete m_children[i];
    m_children.Resize(0);
}

void KxUSchemaStructField::MoveChildrenTo(KxUSchemaStructField* target) {
    target->DeleteChildren();
    // After DeleteChildren the target's vector is empty, so the swap hands over the children and
    // leaves this structure with none. The target must be another structure, or the children would
    // be deleted.
    target->m_children.Swap(m_children);
}

void KxUSchemaStructField::CopyFrom(const KxUSchemaField& other) {
    KxUSchemaField::CopyFrom(other);
    const auto& source = static_cast<const KxUSchemaStructField&>(other);
    DeleteChildren();
    m_children.Reserve(source.m_children.GetLength());
    for (int32_t i = 0; i < source.m_children.GetLength(); ++i) {
        const KxUSchemaField* child = source.m_children[i];
        // The clone is held until its copy is complete, so an exception frees it. Reserving the
        // full count beforehand means that PushBack needs no growth after the release.
        std::unique_ptr<KxUSchemaField> clone(child->CreateEmpty());
        clone->CopyFrom(*child);
        m_children.PushBack(clone.release());
    }
}

bool KxUSchemaStructField::IsEqual(const KxUSchemaField& other) const {
    if (!KxUSchemaField::IsEqual(other)) return false;
    const auto& field = static_cast<const KxUSchemaStructField&>(other);
    if (m_children.GetLength() != field.m_children.GetLength()) return false;
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        if (!m_children[i]->IsEqual(*field.m_children[i])) return false;
    }
    return true;
}

KxUSchemaField* KxUSchemaStructField::ResolvePath(const KxUSchemaAccessor& from, const char* path,
                                                  KxUSchemaAccessor* out) {
    if (!path || !*path) {
        *out = from;
        return this;
    }
    CheckAccessor(from);
    // The name ends at a dot, a bracket or the end of the text, and that one delimiter is consumed
    // with it. "items[2].x" looks up "items" and hands "2].x" to the child, so a vector sees its
    // index without the opening bracket.
    const char* end = path;
    while (*end && *end != '.' && *end != '[' && *end != ']') ++end;
    KxUSchemaField* child = FindChild(path, int32_t(end - path));
    if (!child) throw KxUSchemaInvalidFieldIDException();
    // The same accessor goes on to the child, because a nested structure's fields lie in the same
    // layout and block. At the end of the text, end is not moved past the terminator.
    return child->ResolvePath(from, *end ? end + 1 : end, out);
}

// Nested structures add their children's slots to the same layout, so a structure has no block of
// its own. Its own layout pointer is left to the caller, which sets it after this returns.
void KxUSchemaStructField::Compile(KxUSchemaStorage* layout) {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        m_children[i]->Compile(layout);
        m_children[i]->SetCompiledLayout(layout);
    }
}

void KxUSchemaStructField::ReadDefinition(KxUReadStream& stream, int32_t depth) {
    // The depth grows by one per nested structure or vector element; the limit bounds the
    // recursion that stored data can cause.
    if (depth > kMaxDepth) {
        stream.SetError(16);
        return;
    }
    KxUSchemaField::ReadDefinition(stream, depth);
    const int32_t count = stream.ReadInt32();
    if (stream.error) return;
    if (count < 0) throw KxUVectorNegativeSize();
    DeleteChildren();
    // The stored count does not prove that the data exists: 5,000,000 reserves room for 1000
    // children, and the vector grows from there as children arrive.
    m_children.Reserve(count < kChildReserve ? count : kChildReserve);
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t kind = stream.ReadKind11Word();
        if (stream.error) break;
        std::unique_ptr<KxUSchemaField> child(Create(kind));
        child->ReadDefinition(stream, depth + 1);
        // A child cut short by a stream error is kept before the loop ends; one whose reading
        // throws is freed by its unique_ptr.
        m_children.PushBack(child.release());
        if (stream.error) break;
    }
}

void KxUSchemaStructField::WriteDefinition(KxUWriteStream& stream) const {
    KxUSchemaField::WriteDefinition(stream);
    stream.WriteInt32Value(m_children.GetLength());
    for (int32_t i = 0; i < m_children.GetLength() && !stream.error; ++i) {
        stream.WriteKind11Word(uint32_t(m_children[i]->GetKind()));
        if (!stream.error) m_children[i]->WriteDefinition(stream);
    }
}

// Values carry no names or kinds; they follow the order of the children, so definition and data
// must match. After a stream error the remaining children keep what the block held, which
// NewRecord has set to their defaults.
void KxUSchemaStructField::ReadValue(KxUReadStream& stream, uint8_t* block) const {
    for (int32_t i = 0; i < m_children.GetLength() && !stream.error; ++i)
        m_children[i]->ReadValue(stream, block);
}

void KxUSchemaStructField::WriteValue(KxUWriteStream& stream, const uint8_t* block) const {
    for (int32_t i = 0; i < m_children.GetLength() && !stream.error; ++i)
        m_children[i]->WriteValue(stream, block);
}

void KxUSchemaStructField::SetDefault(uint8_t* block) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        if (!m_children[i]->GetCompiledLayout()) throw KxUSchemaNotCompiledException();
        m_children[i]->SetDefault(block);
    }
}

int32_t KxUSchemaStructField::GetChildCount() const {
    CheckCompiled();
    return m_children.GetLength();
}

const char* KxUSchemaStructField::GetChildName(int32_t index) const {
    return GetChild(index)->GetName();
}

KxUSchemaField* KxUSchemaStructField::GetChild(int32_t index) const {
    CheckCompiled();
    return m_children[index];
}

// The name is given by its length because it usually sits inside a longer path. Lengths must
// agree, so "si" does not find "size"; with duplicate names the first child wins.
KxUSchemaField* KxUSchemaStructField::FindChild(const char* name, int32_t length) const {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        const char* childName = m_children[i]->GetName();
        if (childName && KxUStrLen(childName) == length &&
            std::memcmp(childName, name, size_t(length)) == 0) {
            return m_children[i];
        }
    }
    return nullptr;
}

// ---- Vector ----

KxUSchemaVectorField::KxUSchemaVectorField() : m_element(new KxUSchemaStructField) {}

KxUSchemaVectorField::~KxUSchemaVectorField() {
    delete m_element;
}

void KxUSchemaVectorField::CopyFrom(const KxUSchemaField& other) {
    KxUSchemaField::CopyFrom(other);
    const auto& source = static_cast<const KxUSchemaVectorField&>(other);
    // The new element is complete before the old one is deleted, so an exception leaves this field
    // with a valid element.
    std::unique_ptr<KxUSchemaField> element(source.m_element->CreateEmpty());
    element->CopyFrom(*source.m_element);
    delete m_element;
    m_element = element.release();
    m_tag = source.m_tag;
    m_reference.resolver = nullptr;
}

bool KxUSchemaVectorField::IsEqual(const KxUSchemaField& other) const {
    if (!KxUSchemaField::IsEqual(other)) return false;
    const auto& field = static_cast<const KxUSchemaVectorField&>(other);
    return m_element->IsEqual(*field.m_element) && m_tag == field.m_tag;
}

KxUSchemaField* KxUSchemaVectorField::ResolvePath(const KxUSchemaAccessor& from, const char* path,
                                                  KxUSchemaAccessor* out) {
    if (!path || !*path) {
        *out = from;
        return this;
    }
    CheckAccessor(from);
    const char* close = path;
    // The path starts behind the opening bracket, which the caller has consumed. The closing one
    // must come before a dot, another opening bracket or the end of the text.
    for (; *close != ']'; ++close) {
        if (!*close || *close == '.' || *close == '[') throw KxUSchemaInvalidFieldIDException();
    }
    // Empty brackets name the vector itself, so "items[]" answers the same as "items"; whatever
    // follows them is not looked at.
    if (close == path) {
        *out = from;
        return this;
    }
    // An optionally signed decimal index; anything else is no index at all.
    const char* digit = path;
    // A minus sign is only noted here and refused after the digits are checked, so "-0" is out of
    // range while "-x" is malformed.
    const bool negative = *digit == '-';
    if (*digit == '-' || *digit == '+') ++digit;
    if (digit == close) throw KxUSchemaInvalidFieldIDException();
    int64_t index = 0;
    bool tooLarge = false;
    for (const char* c = digit; c != close; ++c) {
        if (*c < '0' || *c > '9') throw KxUSchemaInvalidFieldIDException();
        // Once past INT32_MAX the value stops growing, so int64_t cannot overflow however many
        // digits follow: 4294967296 passes the limit at its tenth digit. The loop then goes on
        // only to refuse characters that are not digits.
        if (!tooLarge) index = index * 10 + (*c - '0');
        if (index > INT32_MAX) tooLarge = true;
    }
    if (negative || tooLarge || index >= CountIn(from.block)) throw KxUOutOfRangeException();
    KxUSchemaAccessor element;
    GetElementAccessor(from, int32_t(index), &element);
    const char* rest = close + 1;
    // Skips the separator behind the bracket: ".x" becomes "x" and "[1]" becomes "1]", the form a
    // nested vector expects. A single character left over is not skipped.
    if (rest[0] && rest[1]) ++rest;
    return m_element->ResolvePath(element, rest, out);
}

// The record holds just a count and a reference; the elements have a layout of their own, filled
// by the element field and starting at offset 0. An element may itself be a vector, which repeats
// this one level down.
void KxUSchemaVectorField::Compile(KxUSchemaStorage* layout) {
    layout->AddSlot(&m_count);
    layout->AddReference(&m_reference);
    m_elements.Clear();
    m_element->Compile(&m_elements);
    m_element->SetCompiledLayout(&m_elements);
    m_elements.Finish(0, 1);
    m_reference.resolver = this;
}

void KxUSchemaVectorField::ReadDefinition(KxUReadStream& stream, int32_t depth) {
    if (depth > kMaxDepth) {
        stream.SetError(16);
        return;
    }
    KxUSchemaField::ReadDefinition(stream, depth);
    const uint32_t kind = stream.ReadKind11Word();
    // On a stream error the element held before stays, so the other methods still find one.
    // Otherwise the old element is deleted only after its successor has been read without an
    // exception.
    if (!stream.error) {
        std::unique_ptr<KxUSchemaField> element(Create(kind));
        element->ReadDefinition(stream, depth + 1);
        delete m_element;
        m_element = element.release();
    }
    m_tag = stream.dataVersion >= kDefaultsVersion ? stream.ReadKind11Word() : 0;
}

void KxUSchemaVectorField::WriteDefinition(KxUWriteStream& stream) const {
    KxUSchemaField::WriteDefinition(stream);
    stream.WriteKind11Word(uint32_t(m_element->GetKind()));
    if (!stream.error) m_element->WriteDefinition(stream);
    if (stream.schemaVersion >= kDefaultsVersion) stream.WriteKind11Word(m_tag);
}

int32_t KxUSchemaVectorField::CountIn(const uint8_t* block) const {
    return Load<int32_t>(KxUSchemaStorage::SlotAddress(block, m_count));
}

// Leaves the vector empty. A non-null array has to go with a positive count, which is needed to
// free it, so the count is read first and reset last.
void KxUSchemaVectorField::FreeElements(uint8_t* block) const {
    uint8_t* array = KxUSchemaStorage::GetReference(block, m_reference);
    if (array) {
        const int32_t count = CountIn(block);
        if (count <= 0) throw KxUSchemaRefStorageResolveFailureException();
        m_elements.Free(array, count);
        KxUSchemaStorage::SetReference(block, m_reference, nullptr);
    }
    Store<int32_t>(KxUSchemaStorage::SlotAddress(block, m_count), 0);
}

void KxUSchemaVectorField::ReadValue(KxUReadStream& stream, uint8_t* block) const {
    FreeElements(block);
    const int32_t count = stream.ReadInt32();
    const int32_t size = m_elements.GetSize();
    // Elements without bytes read nothing: only the count is kept.
    if (count < 1 || size == 0) {
        Store(KxUSchemaStorage::SlotAddress(block, m_count), count);
        return;
    }
    // The count is trusted only as far as elements arrive; count and array stay consistent
    // after every element, so a stream error leaves a record that frees and copies cleanly.
    const uint32_t alignment = uint32_t(m_elements.GetAlignment());
    int32_t capacity = count < kFirstElements ? count : kFirstElements;
    uint8_t* array = m_elements.Allocate(capacity);
    int32_t read = 0;
    while (read < count && !stream.error) {
        if (read == capacity) {
            // For a count of 100 the capacity runs 16, 32, 64, 100: 64 is above 50, so the last
            // step takes the count itself. Doubling only up to half the count also keeps capacity
            // * 2 from overflowing int32_t.
            const int32_t grown = capacity > count / 2 ? count : capacity * 2;
            void* larger = KxUMemory::Realloc(array, size_t(capacity) * size_t(size),
                                              size_t(grown) * size_t(size), alignment);
            if (!larger) {
                // The old array is still valid and the block already refers to it, so the elements
                // read so far are kept.
                stream.SetError(16);
                break;
            }
            array = static_cast<uint8_t*>(larger);
            // Setting a default frees what a slot holds before storing, so new elements must start
            // with null references.
            std::memset(array + size_t(capacity) * size_t(size), 0, size_t(grown - capacity) * size_t(size));
            capacity = grown;
        }
        uint8_t* element = array + size_t(read) * size_t(size);
        m_element->SetDefault(element);
        // The element counts before its values are read: it already holds its defaults, and if
        // reading fails or throws, the record owns it and can free it.
        ++read;
        KxUSchemaStorage::SetReference(block, m_reference, array);
        Store(KxUSchemaStorage::SlotAddress(block, m_count), read);
        m_element->ReadValue(stream, element);
    }
    // Reached with spare room when the stream fails early: a count of 100 that stops after 20
    // elements has room for 32 and is cut to 20, so the array's size matches the count that
    // FreeElements passes on.
    if (read < capacity) {
        array = static_cast<uint8_t*>(KxUMemory::Realloc(array, size_t(capacity) * size_t(size),
                                                         size_t(read) * size_t(size), alignment));
    }
    KxUSchemaStorage::SetReference(block, m_reference, array);
    Store(KxUSchemaStorage::SlotAddress(block, m_count), read);
}

void KxUSchemaVectorField::WriteValue(KxUWriteStream& stream, const uint8_t* block) const {
    const int32_t count = CountIn(block);
    // The count is written even when there is no array, as for elements without bytes; ReadValue
    // then consumes nothing more.
    stream.WriteInt32Value(count);
    const uint8_t* array = KxUSchemaStorage::GetReference(block, m_reference);
    if (!array) return;
    for (int32_t i = 0; i < count && !stream.error; ++i)
        m_element->WriteValue(stream, m_elements.GetElement(array, i));
}

// The default is a vector without elements. The block's slots must be zeroed or valid beforehand,
// because elements already present are freed.
void KxUSchemaVectorField::SetDefault(uint8_t* block) const {
    FreeElements(block);
    KxUSchemaStorage::SetReference(block, m_reference, nullptr);
}

void KxUSchemaVectorField::ResolveReference(const uint8_t* block, int32_t* count,
                                            const KxUSchemaStorage** layout) const {
    CheckCompiled();
    *count = CountIn(block);
    *layout = &m_elements;
}

int32_t KxUSchemaVectorField::GetCount(const KxUSchemaAccessor& accessor) const {
    CheckAccessor(accessor);
    return CountIn(accessor.block);
}

void KxUSchemaVectorField::GetElementAccessor(const KxUSchemaAccessor& accessor, int32_t index,
                                              KxUSchemaAccessor* out) const {
    CheckAccessor(accessor);
    if (index < 0 || index >= CountIn(accessor.block)) throw KxUOutOfRangeException();
    out->weak.Reset();
    out->layout = &m_elements;
    // The accessor points straight into the array, so it holds only until the vector is read
    // again, reset or freed with its record.
    out->block = m_elements.GetElement(KxUSchemaStorage::GetReference(accessor.block, m_reference), index);
}

KxUSchemaAccessor KxUSchemaVectorField::GetElementAccessor(const KxUSchemaAccessor& accessor,
                                                           int32_t index) const {
    KxUSchemaAccessor out;
    GetElementAccessor(accessor, index, &out);
    return out;
}
