// The records of a find specification: conditions and specifications, their copies and equality.
#include "selection/find.h"

#include <algorithm>

#include "kernel/kernel_events.h"
#include "runtime/name.h"
#include "scene/instance_link.h"
#include "storage/object_stream.h"

namespace {

// Keeps one reference per filled slot. The new name is referenced before the old one is released,
// the same pointer is left alone, and a null name just empties the slot.
void ReplaceName(KxUName** slot, KxUName* name) {
    if (*slot == name) return;
    if (name) name->AddRef();
    if (*slot) KxUName::Release(*slot);
    *slot = name;
}

// A zero of the kind, or nothing for a kind without one.
// Room reserved before a count from the data is backed by what follows it.
constexpr int32_t kReservedConditions = 50;

void SetZeroOfKind(int32_t kind, KxUData* value) {
    switch (kind) {
        case KxUData::eReal:
        case KxUData::eLinear:
        case KxUData::eAngle:
        case KxUData::eArea:
        case KxUData::eVolume:
            // The five real-valued kinds share one setter, and passing the kind on keeps, say, an
            // angle zero apart from a length zero.
            value->SetDouble(0, kind);
            break;
        case KxUData::eInt32:
            value->SetInt32(0);
            break;
        case KxUData::eBool:
            value->SetBool(0);
            break;
        case KxUData::eTime:
            value->SetTime(0);
            break;
        case KxUData::eWString:
            // For wide text, names and 8-bit text, null serves as the zero.
            value->SetWString(nullptr);
            break;
        case KxUData::eName:
            value->SetName(nullptr);
            break;
        case KxUData::eString:
            value->SetString(nullptr);
            break;
        case KxUData::ePoint3:
            value->SetPoint3(0, 0, 0);
            break;
        default:
            value->Clear();
    }
}

// An 8-bit internal name read as wide text equals the wide text.
bool WideEqualsNarrow(const char16_t* wide, const char* narrow) {
    // A missing internal name equals no text, not even an empty one.
    if (!narrow) return false;
    // The cast to unsigned char keeps bytes above 127 positive: 0xE9 compares as 0x00E9, where a
    // signed char would widen to 0xFFE9. The loop stops at the shorter text, so both must end
    // together: "Width" against "Wid" stops at 't' and fails.
    for (; *wide && *narrow; ++wide, ++narrow)
        if (*wide != char16_t(static_cast<unsigned char>(*narrow))) return false;
    return *wide == 0 && *narrow == 0;
}

// A name the change gives, where given, is the name's unless its comparison is switched off.
bool NameMatches(const KxUName* name, const char16_t* changed, const char16_t* changedUser, int32_t flags) {
    // A null text from the change is not compared. ePropertyByUserName switches off the internal
    // comparison and ePropertyByInternalName the user one, so with both set any name matches, even
    // a null one.
    if (changed && !(flags & ePropertyByUserName) &&
        !(name && WideEqualsNarrow(changed, name->GetInternalName())))
        return false;
    return !changedUser || (flags & ePropertyByInternalName) ||
           (name && KxUWcsEqual(changedUser, name->GetUserName()));
}

}  // namespace

// Takes its own references to both names and copies the value, so the caller keeps and releases
// what it passed in.
void KxOpFindCondition::Construct(KxUName* category, KxUName* property, int32_t flags, int32_t test,
                                  const KxUData& value) {
    ReplaceName(&m_category, category);
    ReplaceName(&m_property, property);
    m_flags = flags;
    m_test = test;
    m_value.Assign(value);
}

// The flags keep their value; names, test and value are reset.
void KxOpFindCondition::Clear() {
    ReplaceName(&m_category, nullptr);
    ReplaceName(&m_property, nullptr);
    m_test = eFindNever;
    m_value.Clear();
}

void KxOpFindCondition::SetCategoryName(KxUName* name) {
    ReplaceName(&m_category, name);
}

void KxOpFindCondition::SetPropertyName(KxUName* name) {
    ReplaceName(&m_property, name);
}

// Flags count in full, so two conditions that differ just in eNegate or eNewGroup are unequal.
bool KxOpFindCondition::operator==(const KxOpFindCondition& other) const {
    return KxUName::Equals(m_category, other.m_category) && KxUName::Equals(m_property, other.m_property) &&
           m_flags == other.m_flags && m_test == other.m_test && m_value.Equals(other.m_value);
}

void KxOpFindCondition::CopyTo(KxOpFindCondition* out) const {
    out->Construct(m_category, m_property, m_flags, m_test, m_value);
}

void KxOpFindCondition::MakeNegated(KxOpFindCondition* out) const {
    CopyTo(out);
    // XOR toggles the bit, so negating a negated condition restores the original flags.
    out->m_flags ^= eNegate;
}

void KxOpFindCondition::MakeSameType(int32_t kind, KxOpFindCondition* out) const {
    ReplaceName(&out->m_category, m_category);
    ReplaceName(&out->m_property, m_property);
    out->m_flags = m_flags;
    out->m_test = eFindSameType;
    // The value serves to carry the kind; its content is a zero, whatever this condition compared
    // with.
    SetZeroOfKind(kind, &out->m_value);
}

bool KxOpFindCondition::IsAffectedBy(const KxOpUserPropertyChange& change,
                                     const KxUName* itemCategory) const {
    // A condition without a category takes the item's. One without a property is affected by a
    // change to any property of a matching category.
    const KxUName* category = m_category ? m_category : itemCategory;
    if (!NameMatches(category, change.categoryName, change.categoryUserName, m_flags)) return false;
    return !m_property || NameMatches(m_property, change.propertyName, change.propertyUserName, m_flags);
}

bool KxOpFindCondition::IsStructuralTest() const {
    return m_test == eFindAttrib || m_test == eFindProp || m_test == eFindNoProp || m_test == eFindSameType;
}

// The base starts from its default constructor instead of being copied, so its state in the other
// specification does not carry over.
KxOpFindSpec::KxOpFindSpec(const KxOpFindSpec& other) : KxUWeakReferenceTarget() {
    Assign(other);
}

KxOpFindSpec::~KxOpFindSpec() {
    Clear();
}

void KxOpFindSpec::Assign(const KxOpFindSpec& other) {
    // Without this check, self-assignment would delete the conditions in Clear before they could
    // be copied.
    if (this == &other) return;
    Clear();
    m_locator.Assign(other.m_locator);
    AppendCopies(other.m_conditions, false);
    m_disjoint = other.m_disjoint;
    m_mode = other.m_mode;
}

// Deletes the owned conditions and empties both halves of the locator. Mode and disjoint stay, so
// a reader that stops early leaves them at their former values.
void KxOpFindSpec::Clear() {
    for (int32_t i = 0; i < m_conditions.GetLength(); ++i) delete m_conditions.GetAt(i);
    m_conditions.Resize(0);
    m_locator.ClearPaths();
    m_locator.GetSelection().Clear();
}

// Takes ownership of the condition; null is ignored.
void KxOpFindSpec::AddCondition(KxOpFindCondition* condition) {
    if (condition) m_conditions.PushBack(condition);
}

bool KxOpFindSpec::operator==(const KxOpFindSpec& other) const {
    // The lengths are compared first because the loop reads both lists by one index. Order
    // matters: the same conditions in another order are unequal.
    if (!IsSameScope(other) || m_conditions.GetLength() != other.m_conditions.GetLength()) return false;
    for (int32_t i = 0; i < m_conditions.GetLength(); ++i)
        if (!(*m_conditions.GetAt(i) == *other.m_conditions.GetAt(i))) return false;
    return true;
}

bool KxOpFindSpec::IsAffectedBy(const KxOpUserPropertyChange& change, const KxUName* itemCategory) const {
    for (int32_t i = 0; i < m_conditions.GetLength(); ++i)
        if (m_conditions.GetAt(i)->IsAffectedBy(change, itemCategory)) return true;
    return false;
}

// Splits a scope of exactly two parts into two selections. Paths take precedence over the
// selection, and on false the outputs are left untouched.
bool KxOpFindSpec::GetPairScope(KxOpState* kernel, KxOpSelection* first, KxOpSelection* second) const {
    if (m_locator.HasPaths()) {
        if (m_locator.GetPathCount() != 2) return false;
        // Both paths are resolved into locals first, so a failure on the second does not leave
        // first already changed.
        KxOpSelection a, b;
        if (!KxOpFindLocator::ResolvePathSelection(m_locator.GetPathAt(0), kernel, &a) ||
            !KxOpFindLocator::ResolvePathSelection(m_locator.GetPathAt(1), kernel, &b))
            return false;
        first->Assign(a);
        second->Assign(b);
        return true;
    }
    const KxOpSelection& selection = m_locator.GetSelection();
    if (selection.GetCount() != 2) return false;
    KxOaInstanceLink* a = selection.GetPath(0);
    KxOaInstanceLink* b = selection.GetPath(1);
    // Two equal links, or one lying under the other, do not form a pair.
    if (KxOaLinkIsAncestorOrSelf(a, b) || KxOaLinkIsAncestorOrSelf(b, a)) return false;
    first->Clear();
    first->AddPath(a);
    second->Clear();
    second->AddPath(b);
    return true;
}

bool KxOpFindSpec::IsSameScope(const KxOpFindSpec& other) const {
    return m_locator == other.m_locator && m_mode == other.m_mode && m_disjoint == other.m_disjoint;
}

void KxOpFindSpec::AppendConditions(const KxUPtrVector<KxOpFindCondition>& conditions) {
    // Appending to a non-empty list starts a new group. With two conditions held and three added,
    // the third in the list gets eNewGroup while the fourth and fifth keep their own flags;
    // appending to an empty list changes no flags.
    AppendCopies(conditions, !m_conditions.IsEmpty());
}

void KxOpFindSpec::AppendCopies(const KxUPtrVector<KxOpFindCondition>& conditions, bool newGroup) {
    for (int32_t i = 0; i < conditions.GetLength(); ++i) {
        auto* copy = new KxOpFindCondition;
        conditions.GetAt(i)->CopyTo(copy);
        // The flag is set on the copy, so the source list is not altered.
        if (newGroup && i == 0) copy->m_flags |= eNewGroup;
        m_conditions.PushBack(copy);
    }
}

// ReadBinary takes the fields in this same order; a change here needs the same change there.
void KxOpFindCondition::WriteBinary(KxUWriteStream& stream) const {
    KxUStreamWriteName(&stream, m_category);
    KxUStreamWriteName(&stream, m_property);
    stream.WriteKind11Word(uint32_t(m_flags));
    stream.WriteKind11Word(uint32_t(m_test));
    m_value.Write(&stream);
}

void KxOpFindCondition::ReadBinary(KxUReadStream& stream) {
    SetCategoryName(KxUStreamReadName(&stream));
    SetPropertyName(KxUStreamReadName(&stream));
    m_flags = int32_t(stream.ReadKind11Word());
    m_test = int32_t(stream.ReadKind11Word());
    m_value.Read(&stream);
}

void KxOpFindSpec::WriteConditions(KxUWriteStream& stream) const {
    stream.WriteInt32Value(m_conditions.GetLength());
    for (int32_t i = 0; i < m_conditions.GetLength(); ++i) m_conditions.GetAt(i)->WriteBinary(stream);
}

// Appends to the conditions held, so ReadBinary and ReadLegacy call Clear first.
void KxOpFindSpec::ReadConditions(KxUReadStream& stream) {
    const int32_t count = stream.ReadCount();
    // A count of 1000000 reserves room for 50 more; beyond that the list grows as conditions are
    // actually read.
    m_conditions.Reserve(m_conditions.GetLength() + std::min(count, kReservedConditions));
    for (int32_t i = 0; i < count && !stream.error; ++i) {
        auto* condition = new KxOpFindCondition;
        condition->ReadBinary(stream);
        // The condition is added even if reading it set the stream's error, so the specification
        // owns it and Clear deletes it. The loop then ends.
        m_conditions.PushBack(condition);
    }
}

void KxOpFindSpec::WriteBinary(KxUWriteStream& stream, const KxOaPathIndexTable& table) const {
    WriteConditions(stream);
    // Newer schemas get the locator text, followed by the selection only if there are no paths.
    // Older ones get the selection alone, so paths are not carried by them.
    if (stream.schemaVersion >= eLocatorTextVersion) {
        KxUString text;
        m_locator.ToText(&text);
        stream.WriteWideString(text.GetData());
        if (!m_locator.HasPaths()) m_locator.GetSelection().WriteIndexed(stream, table);
    } else {
        m_locator.GetSelection().WriteIndexed(stream, table);
    }
    stream.WriteKind11Word(uint32_t(m_mode));
    stream.WriteBoolWord(uint32_t(m_disjoint));
}

void KxOpFindSpec::ReadBinary(KxUReadStream& stream, const KxOaPathIndexTable& table) {
    Clear();
    ReadConditions(stream);
    // Reading goes by the data's version, where writing went by the schema version.
    if (stream.dataVersion >= eLocatorTextVersion) {
        KxUString text;
        stream.ReadWideString(text);
        m_locator.FromText(text.GetData());
        // The text just read decides whether a selection follows, by the same HasPaths test as in
        // WriteBinary. If the two tests differed, the words after this point would be misread.
        if (!m_locator.HasPaths()) m_locator.GetSelection().ReadIndexed(stream, table);
    } else {
        m_locator.GetSelection().ReadIndexed(stream, table);
    }
    // After an error the mode and disjoint words are not read.
    if (stream.error) return;
    m_mode = int32_t(stream.ReadKind11Word());
    m_disjoint = int32_t(stream.ReadBoolWord());
}

void KxOpFindSpec::WriteLegacy(KxUWriteStream& stream, const KxOaPathDict* dict) const {
    WriteConditions(stream);
    m_locator.WriteLegacy(stream, dict);
    // Before eModeWordVersion the mode is one bool, 1 for eFindBelow. eFindSelected and eFindAll
    // are both written as 0, and ReadLegacy turns 0 into eFindAll.
    if (stream.schemaVersion < eModeWordVersion)
        stream.WriteBoolWord(m_mode == eFindBelow ? 1 : 0);
    else
        stream.WriteKind11Word(uint32_t(m_mode));
    stream.WriteBoolWord(uint32_t(m_disjoint));
}

void KxOpFindSpec::ReadLegacy(KxUReadStream& stream, KxOaNode* root, const KxOaPathDict* dict) {
    Clear();
    ReadConditions(stream);
    m_locator.ReadLegacy(stream, root, dict);
    if (stream.error) return;
    if (stream.dataVersion < eModeWordVersion)
        m_mode = stream.ReadBoolWord() ? eFindBelow : eFindAll;
    else
        m_mode = int32_t(stream.ReadKind11Word());
    m_disjoint = int32_t(stream.ReadBoolWord());
}
