/*
 * Keeps named, typed values as records, and in a vector that owns its records and deletes them
 * when they are erased. A record shares its name by reference count, and construction, copying and
 * reading all go through SetName so that the count stays right. The typed Add methods append a
 * record and then fill its value; the getters by index answer null or zero for an index out of
 * range, so a caller can't tell that from a stored zero. Comparison, text and checksums run in
 * vector order, so sorting changes their results.
 */
#include "scene/property.h"

#include <algorithm>
#include <new>
#include <vector>

#include "runtime/component.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_time.h"
#include "scene/data_display.h"
#include "scene/user_text_collation.h"
#include "storage/checksum.h"

namespace {

// Initialise and Terminate go through this one component, and its initCount is what IsInitialised
// returns.
KxUComponent g_property_component;

// Enumeration properties offer the translated texts of the numbers 0 to 49 of their base name.
constexpr int32_t kEnumCandidates = 50;
// Characters without the terminator; the buffers below are one longer.
constexpr int32_t kTimeTextLimit = 255;

// Null for a nameless record, where GetUserName gives an empty text instead. Sorting and searching
// work with the null.
const char16_t* UserTextOf(const KxOaProperty* record) {
    const KxUName* name = record->GetName();
    return name ? name->GetUserName() : nullptr;
}

const char* InternalNameOf(const KxOaProperty* record) {
    const KxUName* name = record->GetName();
    return name ? name->GetInternalName() : nullptr;
}

// The value text of a line of ToText: the typed text without its kind digit, reals as "%g" and
// times as the local date and time.
void ValueLineText(const KxUData& value, KxUString* out) {
    if (value.GetType() == KxUData::eReal) {
        out->Format(u"%g", value.GetDouble());
    } else if (value.GetType() == KxUData::eTime) {
        // Zeroed, so a formatter that writes nothing leaves an empty part instead of stray
        // characters.
        char16_t date[kTimeTextLimit + 1] = {};
        char16_t clock[kTimeTextLimit + 1] = {};
        KxUSysTime::FormatDate(value.GetTime(), date, kTimeTextLimit + 1, true);
        KxUSysTime::FormatTime(value.GetTime(), clock, kTimeTextLimit + 1, true);
        out->Assign(date);
        out->Append(u" ");
        out->Append(clock);
        // Date, space and time could reach 255 + 1 + 255 = 511 characters, so the joined text is
        // cut back to the limit.
        if (out->GetLength() > kTimeTextLimit) out->Mid(0, kTimeTextLimit, out);
    } else {
        KxUString typed;
        value.EncodeText(&typed);
        KxUString::AssignSubstring(typed.GetData(), 1, typed.GetLength(), out);
    }
    // Replaced in place, since ToText ends its lines with a carriage return and line feed and one
    // inside a value would look like a line's end. Line feeds stay as they are.
    char16_t* units = out->GetBuffer();
    for (int32_t i = 0; units && i < out->GetLength(); ++i)
        if (units[i] == u'\r') units[i] = u' ';
}

}  // namespace

// KxOaData is initialised only when Init returns true. Terminate has the same shape with Term, so
// calls of the two are meant to be paired.
void KxOaProperty::Initialise() {
    if (!KxUComponent::Init(&g_property_component, "KxOaProperty")) return;
    KxOaData::Initialise();
}

void KxOaProperty::Terminate() {
    if (!KxUComponent::Term(&g_property_component)) return;
    KxOaData::Terminate();
}

int32_t KxOaProperty::IsInitialised() {
    return g_property_component.initCount;
}

void* KxOaProperty::operator new(size_t size) {
    void* block = KxUMemory::Alloc(size, 1, 0);
    // A new expression with this operator doesn't test for null, so returning null would run the
    // constructor on no memory.
    if (!block) throw std::bad_alloc();
    return block;
}

// Gets the same size and alignment of 1 that operator new passed to Alloc.
void KxOaProperty::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, 1);
}

KxOaProperty::KxOaProperty(const char* internalName, const char16_t* userText, const KxUData& value) {
    SetName(KxUName::ConstructInternalFirst(internalName, userText));
    m_value.Assign(value);
}

KxOaProperty::~KxOaProperty() {
    Clear();
}

// The name is shared and gains a count; only the value is assigned.
void KxOaProperty::CopyFrom(const KxOaProperty& source) {
    SetName(source.m_name);
    m_value.Assign(source.m_value);
}

void KxOaProperty::Clear() {
    if (m_name) KxUName::Release(m_name);
    // Reset so that a cleared record can be used again and the destructor's own Clear doesn't
    // release the name twice.
    m_name = nullptr;
    m_value.Clear();
}

void KxOaProperty::SetName(KxUName* name) {
    // Counted before the old name is released: if both are the same name with a single count, it
    // goes from 1 to 2 and back to 1, where the reverse order would reach 0 and leave a dangling
    // pointer.
    if (name) name->AddRef();
    if (m_name) KxUName::Release(m_name);
    m_name = name;
}

const char* KxOaProperty::GetInternalName() const {
    const char* text = InternalNameOf(this);
    return text ? text : "";
}

const char16_t* KxOaProperty::GetUserName() const {
    const char16_t* text = UserTextOf(this);
    return text ? text : u"";
}

bool KxOaProperty::Equals(const KxOaProperty& a, const KxOaProperty& b) {
    // Two nameless records may still be equal by value. Past this line either both names are null
    // or neither is, so the next test needs to check only one.
    if ((a.m_name == nullptr) != (b.m_name == nullptr)) return false;
    if (a.m_name && !KxUName::Equals(a.m_name, b.m_name)) return false;
    return a.m_value.Equals(b.m_value);
}

// Name first, then value; Read takes them in the same order, so the two have to change together.
void KxOaProperty::Write(KxUWriteStream* stream) const {
    KxUStreamWriteName(stream, m_name);
    m_value.Write(stream);
}

void KxOaProperty::Read(KxUReadStream* stream) {
    // The stream keeps its own reference on the names it reads; the record takes one more.
    SetName(KxUStreamReadName(stream));
    m_value.Read(stream);
}

void KxOaProperty::AddToChecksum(KxUChecksum* checksum) const {
    if (m_name) {
        m_name->AddToChecksum(checksum);
    } else {
        // Without a name, two null strings, wide and then narrow, stand in for it ahead of the
        // value.
        checksum->UpdateWideString(nullptr);
        checksum->UpdateString8(nullptr);
    }
    m_value.AddToChecksum(checksum);
}

// Reads text as a value of the type the record already has, leaving out empty when it doesn't fit.
// For a name value the text is compared with the translated texts of the current name and of its
// numbered siblings. out must not be the record's own value, as it is cleared while the current
// name is still in use.
KxUData* KxOaProperty::ParseValue(KxUData* out, const char16_t* text) const {
    if (m_value.GetType() != KxUData::eName) {
        if (!KxOaData::Parse(text, m_value.GetType(), out)) out->Clear();
        return out;
    }
    const KxUName* current = m_value.GetName();
    // Tried first, so that the unchanged text keeps its value even when the name has no number or
    // no translation in the resources.
    if (current && KxUWcsEqual(current->GetUserName(), text)) {
        out->Assign(m_value);
        return out;
    }
    int32_t number = 0;
    KxUString8 base;
    out->Clear();
    // Only the base is used from here on. A current name without a number has no siblings to
    // search, so the result stays empty.
    if (!current || !KxUNameSplitNumberSuffix(current->GetInternalName(), &number, &base)) return out;
    KxUString8 candidate;
    for (int32_t i = 0; i < kEnumCandidates; ++i) {
        KxUNameFormatNumbered(base.GetData(), i, &candidate);
        const char16_t* userText = KxUResource::LookUp(candidate.GetData(), nullptr);
        // Numbers without a text are skipped and don't end the search. If the current name is
        // number 3 and the text belongs to number 7, the numbers 0 to 7 are tried and the search
        // stops there; with equal texts the lowest number wins.
        if (!userText || !KxUWcsEqual(userText, text)) continue;
        KxOaMakeNameValue(out, KxUName::ConstructInternalFirst(candidate.GetData(), userText));
        break;
    }
    return out;
}

void KxOaProperty::LoadFromRegistry(const char* key, const KxUData& def, uint32_t flags) {
    KxUData copy;
    copy.Assign(def);  // def may be this record's own value
    m_value.ReadRegistry(key, GetInternalName(), copy, flags);
}

KxOaPropertyVector::~KxOaPropertyVector() {
    Clear();
}

// Erases from first up to but not including last, clamped to the vector: -2 to 3 on five records
// removes the first three. An empty or reversed range does nothing.
void KxOaPropertyVector::EraseRange(int32_t first, int32_t last) {
    if (first < 0) first = 0;
    if (last > GetLength()) last = GetLength();
    if (first >= last) return;
    for (int32_t i = first; i < last; ++i) delete GetAt(i);
    // The base only closes the gap between the pointers, so the records are deleted before it. The
    // qualified name keeps this from calling itself.
    KxUPtrVector<KxOaProperty>::EraseRange(first, last);
}

// The record starts without a value set here, and the Add methods fill it in afterwards. The
// vector owns it; the returned pointer lasts until the record is erased.
KxOaProperty* KxOaPropertyVector::Append(KxUName* name) {
    auto* record = new KxOaProperty;
    record->SetName(name);
    PushBack(record);
    return record;
}

void KxOaPropertyVector::AddFloat(KxUName* name, double value) {
    Append(name)->Value().SetDouble(value, KxUData::eReal);
}

void KxOaPropertyVector::AddInt32(KxUName* name, int32_t value) {
    Append(name)->Value().SetInt32(value);
}

void KxOaPropertyVector::AddBool(KxUName* name, int32_t value) {
    Append(name)->Value().SetBool(value);
}

void KxOaPropertyVector::AddWString(KxUName* name, const char16_t* text) {
    Append(name)->Value().SetWString(text);
}

void KxOaPropertyVector::AddTime(KxUName* name, int64_t time) {
    Append(name)->Value().SetTime(time);
}

// Differs from AddFloat only in the kind attached to the number, as do angle, area and volume. No
// unit is converted here.
void KxOaPropertyVector::AddLinear(KxUName* name, double value) {
    Append(name)->Value().SetDouble(value, KxUData::eLinear);
}

void KxOaPropertyVector::AddAngle(KxUName* name, double value) {
    Append(name)->Value().SetDouble(value, KxUData::eAngle);
}

void KxOaPropertyVector::AddName(KxUName* name, KxUName* value) {
    KxOaMakeNameValue(&Append(name)->Value(), value);
}

void KxOaPropertyVector::AddString(KxUName* name, const char* text) {
    Append(name)->Value().SetString(text);
}

void KxOaPropertyVector::AddArea(KxUName* name, double value) {
    Append(name)->Value().SetDouble(value, KxUData::eArea);
}

void KxOaPropertyVector::AddVolume(KxUName* name, double value) {
    Append(name)->Value().SetDouble(value, KxUData::eVolume);
}

void KxOaPropertyVector::AddValue(KxUName* name, const KxUData& value) {
    Append(name)->Value().Assign(value);
}

// Appends new records that share the names of the source. The source may be this same vector: last
// is fixed before anything is added and the records are reached by index, so the copies are not
// copied again.
void KxOaPropertyVector::AppendCopies(const KxOaPropertyVector& source, int32_t first, int32_t last) {
    if (first < 0) first = 0;
    if (last > source.GetLength()) last = source.GetLength();
    if (first >= last) return;
    Reserve(GetLength() + (last - first));
    for (int32_t i = first; i < last; ++i) {
        auto* record = new KxOaProperty;
        record->CopyFrom(*source.GetAt(i));
        PushBack(record);
    }
}

// The one range check behind the typed getters, which turn its null into their own default.
const KxUData* KxOaPropertyVector::ValueAt(int32_t index) const {
    return index >= 0 && index < GetLength() ? &GetAt(index)->Value() : nullptr;
}

// The type has to match exactly: an integer 1 reads as false here, and a boolean reads as 0 in
// GetInt32.
bool KxOaPropertyVector::GetBool(int32_t index) const {
    const KxUData* value = ValueAt(index);
    return value && value->GetType() == KxUData::eBool && value->GetInt32() != 0;
}

int32_t KxOaPropertyVector::GetInt32(int32_t index) const {
    const KxUData* value = ValueAt(index);
    return value && value->GetType() == KxUData::eInt32 ? value->GetInt32() : 0;
}

KxUName* KxOaPropertyVector::GetName(int32_t index) const {
    const KxUData* value = ValueAt(index);
    return value ? value->GetName() : nullptr;
}

int64_t KxOaPropertyVector::GetTime(int32_t index) const {
    const KxUData* value = ValueAt(index);
    return value && value->GetType() == KxUData::eTime ? value->GetTime() : 0;
}

const char16_t* KxOaPropertyVector::GetWString(int32_t index) const {
    const KxUData* value = ValueAt(index);
    return value ? value->GetWString() : nullptr;
}

// No check of the kind here, so that plain reals, lengths, angles, areas and volumes can all be
// read through the one getter.
double KxOaPropertyVector::GetReal(int32_t index) const {
    const KxUData* value = ValueAt(index);
    return value ? value->GetDouble() : 0.0;
}

KxOaProperty* KxOaPropertyVector::FindByName(const KxUName* name) const {
    // A null name finds nothing, not even a nameless record.
    if (!name) return nullptr;
    for (int32_t i = 0; i < GetLength(); ++i) {
        KxOaProperty* record = GetAt(i);
        if (record->GetName() && KxUName::Equals(record->GetName(), name)) return record;
    }
    return nullptr;
}

// Gives the first match in vector order. A nameless record takes part with a null text, not with
// an empty one.
KxOaProperty* KxOaPropertyVector::FindByUserName(const char16_t* userText) const {
    for (int32_t i = 0; i < GetLength(); ++i)
        if (KxUWcsEqual(UserTextOf(GetAt(i)), userText)) return GetAt(i);
    return nullptr;
}

KxOaProperty* KxOaPropertyVector::FindByInternalName(const char* internalName) const {
    for (int32_t i = 0; i < GetLength(); ++i)
        if (KxUStrEqual(InternalNameOf(GetAt(i)), internalName)) return GetAt(i);
    return nullptr;
}

bool KxOaPropertyVector::Equals(const KxOaPropertyVector& a, const KxOaPropertyVector& b) {
    if (a.GetLength() != b.GetLength()) return false;
    for (int32_t i = 0; i < a.GetLength(); ++i)
        if (!KxOaProperty::Equals(*a.GetAt(i), *b.GetAt(i))) return false;
    return true;
}

// The user texts are widened to the collation's units once, into one buffer, before sorting.
void KxOaPropertyVector::SortByUserName() {
    const int32_t count = GetLength();
    if (count < 2) return;
    struct Entry {
        KxOaProperty* record;
        size_t key;  // offset of the collation text, or SIZE_MAX without a user text
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    // The entries hold offsets into this buffer and not pointers, because it may move while later
    // texts are appended.
    std::vector<wchar_t> keys;
    for (int32_t i = 0; i < GetLength(); ++i) {
        KxOaProperty* record = GetAt(i);
        const char16_t* text = UserTextOf(record);
        // An empty text counts as none, so both kinds share the marker and sort to the front.
        if (!text || !text[0]) {
            entries.push_back({record, SIZE_MAX});
            continue;
        }
        entries.push_back({record, keys.size()});
        KxOaAppendCollationText(text, &keys);
    }
    std::sort(entries.begin(), entries.end(), [&keys](const Entry& a, const Entry& b) {
        // The marker of b is tested before that of a, so two records without text count as equal;
        // the other order would put each before the other, which std::sort doesn't allow. Records
        // sharing one name object skip the collation.
        if (a.record->GetName() == b.record->GetName() || b.key == SIZE_MAX) return false;
        if (a.key == SIZE_MAX) return true;
        return KxOaCollate(keys.data() + a.key, keys.data() + b.key) < 0;
    });
    // Only the pointers change places: each record appears once in entries, so none is lost or
    // deleted.
    for (int32_t i = 0; i < count; ++i) (*this)[i] = entries[size_t(i)].record;
}

// Adds to what out already holds, one line per record: a real 2.5 named Width gives "Width: 2.5"
// and a line end.
void KxOaPropertyVector::ToText(KxUString* out) const {
    KxUString value;
    for (int32_t i = 0; i < GetLength(); ++i) {
        const KxOaProperty* record = GetAt(i);
        out->Append(record->GetUserName());
        out->Append(u": ");
        ValueLineText(record->Value(), &value);
        out->Append(value.GetData());
        out->Append(u"\r\n");
    }
}

// The number of records is not added, so an empty vector leaves the checksum untouched.
void KxOaPropertyVector::AddToChecksum(KxUChecksum* checksum) const {
    for (int32_t i = 0; i < GetLength(); ++i) GetAt(i)->AddToChecksum(checksum);
}

void KxOaPropertyVector::LoadFromRegistry(const char* key, uint32_t flags) {
    // Each record's present value serves as its own default, which is why the record copies the
    // default before reading.
    for (int32_t i = 0; i < GetLength(); ++i) GetAt(i)->LoadFromRegistry(key, GetAt(i)->Value(), flags);
}

// Entries go under the internal name, the one LoadFromRegistry reads, so the translated text plays
// no part in finding them.
void KxOaPropertyVector::SaveToRegistry(const char* key, uint32_t flags) const {
    for (int32_t i = 0; i < GetLength(); ++i)
        GetAt(i)->Value().WriteRegistry(key, GetAt(i)->GetInternalName(), flags);
}

void KxOaMakeNameValue(KxUData* out, KxUName* name) {
    out->SetName(name);
}

// Gives the same empty state that ParseValue leaves for a text that doesn't fit.
void KxOaMakeEmptyValue(KxUData* out) {
    out->Clear();
}
