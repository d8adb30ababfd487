// Option records and the option sets of the tree: the generic operations of every set, the
// extended set that stores records, dotted-key resolution, values, definitions, copies and tags.
// Paths are walked through the virtual interface, so any set may stand in the middle of a tree.
#include "runtime/option_set.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/option_validator.h"
#include "runtime/resource.h"
#include "runtime/string.h"

namespace {

constexpr uint32_t kOptionSetAlignment = 8;

// The name is exactly the first n bytes of word, which holds no zero among them; a shorter name
// differs at its terminator. Inline, as every path step runs it over the set's names.
inline bool NameIsWord(const char* name, const char* word, size_t n) {
    if (!name) return false;
    for (size_t i = 0; i < n; ++i) {
        if (name[i] != word[i]) return false;
    }
    return name[n] == 0;
}

bool SameText(const char* a, const char* b) {
    if (!a || !b) return a == b;
    return std::strcmp(a, b) == 0;
}

// Sets or clears 0x20 on every option of a non-array set and below; arrays keep their tags.
void MarkDefaultsIn(KxUOptionSet* set, bool on) {
    if (set->IsArray()) return;
    const int32_t count = set->GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t tag = set->GetOptionTag(i);
        set->SetOptionTag(i, on ? tag | kKxUOptionDefault : tag & ~kKxUOptionDefault);
        if (KxUOptionSet* sub = set->GetSubSet(i)) MarkDefaultsIn(sub, on);
    }
}

// A set of exactly the record-storing kind: its records are read without virtual calls.
KxUExOptionSet* Direct(KxUOptionSet* set) {
    return typeid(*set) == typeid(KxUExOptionSet) ? static_cast<KxUExOptionSet*>(set) : nullptr;
}

KxUOptionSet* ResolveIn(KxUOptionSet* set, const char* path, int32_t* index) {
    if (!path) {
        *index = -1;
        return set;
    }
    for (;;) {
        // The word's end and its name hash in one pass.
        const char* end = path;
        uint32_t hash = KxUOption::HashName(path, 0);
        for (; *end && *end != '.'; ++end) hash = (hash ^ uint8_t(*end)) * 16777619u;
        const size_t n = size_t(end - path);
        KxUExOptionSet* direct = Direct(set);
        int32_t i = -1;
        if (!*end || n > 0) i = direct ? direct->FindWordDirect(path, n, hash) : set->FindWord(path, n);
        if (!*end) {
            *index = i;
            return set;
        }
        KxUOptionSet* sub = i < 0 ? nullptr : direct ? direct->GetOption(i)->subSet : set->GetSubSet(i);
        if (!sub) {
            *index = -1;
            return set;
        }
        set = sub;
        path = end + 1;
    }
}

bool SetValueIn(KxUOptionSet* set, int32_t index, const KxUData& value, KxUString* errorText) {
    KxUData current;
    if (index < 0 || index >= set->GetCount() || set->GetValue(index, &current) ||
        current.GetType() != value.GetType()) {
        if (errorText) errorText->Assign(u"");
        return false;
    }
    if (current.Equals(value)) return true;
    if (!set->SetValue(index, value, errorText)) return false;
    set->SetOptionTag(index, set->GetOptionTag(index) & ~kKxUOptionDefault);
    set->CountChange();
    set->NotifyParents();
    return true;
}

// The plain value of kind at path, null when absent, a set, or of another kind. Sets of other
// classes copy their value into scratch.
const KxUData* ReadKind(KxUExOptionSet* root, const char* path, int32_t kind, KxUData* scratch) {
    int32_t index;
    KxUOptionSet* set = root->Resolve(path, &index);
    if (index < 0) return nullptr;
    const KxUData* value = scratch;
    if (KxUExOptionSet* direct = Direct(set)) {
        const KxUOption* option = direct->GetOption(index);
        if (option->subSet) return nullptr;
        value = &option->value;
    } else if (set->GetValue(index, scratch)) {
        return nullptr;
    }
    return value->GetType() == kind ? value : nullptr;
}

bool PassesFilter(KxUOptionSet* set, int32_t i, uint32_t filter) {
    if (!filter) return true;
    const uint32_t tag = set->GetOptionTag(i);
    const bool hasSub = set->GetSubSet(i) != nullptr;
    const bool single = hasSub && (set->GetOptionFlags(i) & kKxUOptionSingle);
    const bool plain = hasSub && !single;
    const bool isDefault = tag & kKxUOptionDefault, marked = tag & kKxUOptionMarked;
    if ((filter & 0x1) && !isDefault) return false;
    if ((filter & 0x2) && isDefault) return false;
    if ((filter & 0x4) && !marked) return false;
    if ((filter & 0x8) && marked) return false;
    if ((filter & 0x10) && !plain) return false;
    if ((filter & 0x20) && plain) return false;
    if ((filter & 0x40) && !single) return false;
    if ((filter & 0x80) && single) return false;
    if ((filter & 0x100) && hasSub) return false;
    if ((filter & 0x200) && !hasSub) return false;
    return true;
}

void* AllocOrThrow(size_t size) {
    void* block = KxUMemory::Alloc(size, kOptionSetAlignment, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

}  // namespace

// ---- KxUOption

void* KxUOption::operator new(size_t size) {
    return AllocOrThrow(size);
}

void KxUOption::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, kOptionSetAlignment);
}

KxUOption::KxUOption(const char* name, const KxUData& value) {
    SetName(name);
    this->value.Assign(value);
}

KxUOption* KxUOption::CopyConstruct(const KxUOption& other) {
    KxUOption* copy = new KxUOption();
    copy->Assign(other);
    return copy;
}

KxUOption::~KxUOption() {
    if (validator) validator->Release();
    if (subSet) subSet->Release();
    FreeName();
    KxUStrFree(className);
}

void KxUOption::Assign(const KxUOption& other) {
    if (&other == this) return;
    SetName(other.m_name);
    KxUStrAssign(&className, other.className);
    flags = other.flags;
    tag = other.tag;
    level = other.level;
    SetValidator(other.validator);
    if (other.subSet) other.subSet->AddRef();
    if (subSet) subSet->Release();
    subSet = other.subSet;
    value.Assign(other.value);
}

bool KxUOption::Equals(const KxUOption& other) const {
    return SameText(m_name, other.m_name) && SameText(className, other.className) && flags == other.flags &&
           tag == other.tag && level == other.level && value.Equals(other.value) && subSet == other.subSet;
}

void KxUOption::SetSubSet(KxUOptionSet* set) {
    if (set) set->AddRef();
    if (subSet) subSet->Release();
    subSet = set;
    value.Clear();
}

void KxUOption::SetValue(const KxUData& newValue) {
    if (subSet) subSet->Release();
    subSet = nullptr;
    value.Assign(newValue);
}

void KxUOption::SetValidator(KxUOptionValidator* newValidator) {
    if (newValidator) newValidator->AddRef();
    if (validator) validator->Release();
    validator = newValidator;
}

void KxUOption::SetName(const char* newName) {
    SetNameN(newName, -1);
}

void KxUOption::SetNameN(const char* newName, int32_t n) {
    char* const heap = m_name != m_shortName ? m_name : nullptr;
    if (!newName) {
        m_name = nullptr;
        m_nameLength = 0;
    } else {
        const size_t length = n < 0 ? std::strlen(newName) : strnlen(newName, size_t(n));
        if (length < sizeof m_shortName) {
            std::memmove(m_shortName, newName, length);  // the new name may be the old short one
            m_shortName[length] = 0;
            m_name = m_shortName;
        } else {
            m_name = KxUStrNDup(newName, int32_t(length));
        }
        m_nameLength = int32_t(length);
    }
    // Freed only now: the new name may have been read from the old one.
    KxUStrFree(heap);
    m_nameHash = HashName(m_name ? m_name : "", size_t(m_nameLength));
}

void KxUOption::FreeName() {
    if (m_name != m_shortName) KxUStrFree(m_name);
    m_name = nullptr;
}

void KxUOption::SetClass(const char* newClass) {
    KxUStrAssign(&className, newClass && *newClass ? newClass : nullptr);
}

// ---- KxUOptionSet

void* KxUOptionSet::operator new(size_t size) {
    return AllocOrThrow(size);
}

void KxUOptionSet::operator delete(void* block, size_t size) {
    KxUMemory::Free(block, size, kOptionSetAlignment);
}

KxUOptionSet::KxUOptionSet() = default;

KxUOptionSet::~KxUOptionSet() {
    KxUStrFree(m_name);
}

void KxUOptionSet::Release() {
    if (--m_refCount == 0) delete this;
}

bool KxUOptionSet::HasOptionsAtLevel(int32_t level) {
    if (IsArray()) return true;
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        const bool asOption = !GetSubSet(i) || (GetOptionFlags(i) & kKxUOptionSingle);
        if (asOption && GetOptionLevel(i) <= level) return true;
    }
    return (GetFlags() & kKxUOptionSetShownEmpty) != 0;
}

bool KxUOptionSet::HasSubSetsAtLevel(int32_t level) {
    if (IsArray()) return false;
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        KxUOptionSet* sub = GetSubSet(i);
        if (!sub || (GetOptionFlags(i) & kKxUOptionSingle)) continue;
        if (sub->HasOptionsAtLevel(level) || sub->HasSubSetsAtLevel(level)) return true;
    }
    return false;
}

const char16_t* KxUOptionSet::GetOptionUserName(int32_t index) {
    KxUString8 url;
    GetOptionUrl(index, &url);
    return url.GetData() ? KxUResource::LookUp(url.GetData(), nullptr) : nullptr;
}

int32_t KxUOptionSet::GetEnumChoices(int32_t index, KxUPtrVector<KxUName>* names) {
    KxUData value;
    if (index < 0 || index >= GetCount() || GetValue(index, &value) || !value.GetName()) return 0;
    KxUName* name = value.GetName();
    int32_t number = 0;
    KxUString8 base;
    if (!KxUNameSplitNumberSuffix(name->GetInternalName(), &number, &base)) {
        name->AddRef();
        names->PushBack(name);
        return 1;
    }
    int32_t count = 0;
    KxUString8 text;
    for (;; ++count) {
        KxUNameFormatNumbered(base.GetData(), count, &text);
        const char16_t* translated = KxUResource::LookUp(text.GetData(), nullptr);
        if (!translated) break;
        KxUName* choice = new KxUName(translated, text.GetData());
        choice->AddRef();
        names->PushBack(choice);
    }
    return count;
}

void* KxUOptionSet::GetExtension(int32_t) {
    return nullptr;
}

const char* KxUOptionSet::GetText() {
    return nullptr;
}

bool KxUOptionSet::DuplicateElement(int32_t) {
    return false;
}

bool KxUOptionSet::RemoveElement(int32_t) {
    return false;
}

bool KxUOptionSet::DuplicateArrayElement(int32_t index) {
    return IsArray() && DuplicateElement(index);
}

bool KxUOptionSet::RemoveArrayElement(int32_t index) {
    return IsArray() && RemoveElement(index);
}

int32_t KxUOptionSet::GetValueKind(int32_t index) {
    KxUData value;
    if (GetValue(index, &value)) return 0;
    return value.GetType();
}

bool KxUOptionSet::IsValueOption(int32_t index, KxUData* value) {
    return GetValue(index, value) == nullptr;
}

void KxUOptionSet::SetName(const char* name) {
    KxUStrAssign(&m_name, name);
}

void KxUOptionSet::NotifyParents() {
    KxUOptionSet* child = this;
    for (KxUOptionSet* parent = m_parent; parent; child = parent, parent = parent->m_parent) {
        if (child->IsArray()) {
            const int32_t count = parent->GetCount();
            for (int32_t i = 0; i < count; ++i) {
                if (parent->GetSubSet(i) != child) continue;
                parent->SetOptionTag(i, parent->GetOptionTag(i) & ~kKxUOptionDefault);
                break;
            }
        }
        parent->CountChange();
    }
}

void KxUOptionSet::GetPath(KxUString8* out) const {
    if (!m_parent) {
        out->Assign("");
        return;
    }
    m_parent->GetPath(out);
    if (out->GetLength() > 0) out->AppendChar('.');
    out->Append(GetName());
}

void KxUOptionSet::GetOptionPath(int32_t index, KxUString8* out) {
    GetPath(out);
    if (out->GetLength() > 0) out->AppendChar('.');
    out->Append(GetOptionName(index));
}

void KxUOptionSet::GetOptionUrl(int32_t index, KxUString8* out) {
    if (GetOptionFlags(index) & kKxUOptionOwnName) {
        out->Assign("dazuro:");
        out->Append(GetOptionName(index));
        return;
    }
    KxUString8 path;
    GetOptionPath(index, &path);
    out->Assign("dazuro.");
    out->Append(path.GetData());
}

void KxUOptionSet::SplitPath(const char* path, KxUString8* leaf, KxUString8* head) {
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot) {
        leaf->Assign(path ? path : "");
        head->Assign("");
        return;
    }
    head->AssignN(path, int32_t(dot - path));
    leaf->Assign(dot + 1);
}

int32_t KxUOptionSet::FindWord(const char* word, size_t n) {
    if (KxUExOptionSet* direct = Direct(this))
        return direct->FindWordDirect(word, n, KxUOption::HashName(word, n));
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        if (NameIsWord(GetOptionName(i), word, n)) return i;
    }
    return -1;
}

// ---- KxUExOptionSet: records

KxUExOptionSet::~KxUExOptionSet() {
    // A sub-set that outlives this set through another reference must not point back here.
    for (int32_t i = 0; i < m_options.GetLength(); ++i) {
        KxUOption* option = m_options[i];
        Detach(option);
        delete option;
    }
    KxUStrFree(m_text);
}

const char* KxUExOptionSet::GetOptionName(int32_t index) {
    const char* name = m_options[index]->GetName();
    return name ? name : "";
}

const char* KxUExOptionSet::GetOptionClass(int32_t index) {
    return m_options[index]->className;
}

uint32_t KxUExOptionSet::GetOptionFlags(int32_t index) {
    return m_options[index]->flags;
}

uint32_t KxUExOptionSet::GetOptionTag(int32_t index) {
    return m_options[index]->tag;
}

void KxUExOptionSet::SetOptionTag(int32_t index, uint32_t tag) {
    m_options[index]->tag = tag;
}

int32_t KxUExOptionSet::GetOptionLevel(int32_t index) {
    return m_options[index]->level;
}

bool KxUExOptionSet::IsOptionDisabled(int32_t index, void* context) {
    KxUOptionValidator* validator = m_options[index]->validator;
    return validator && validator->IsDisabled(this, index, context);
}

bool KxUExOptionSet::GetOptionLimits(int32_t index, KxUData* minimum, KxUData* maximum) {
    KxUOptionValidator* validator = m_options[index]->validator;
    return validator && validator->GetLimits(this, index, minimum, maximum);
}

KxUOptionSet* KxUExOptionSet::GetValue(int32_t index, KxUData* value) {
    const KxUOption* option = m_options[index];
    if (value) value->Assign(option->value);
    return option->subSet;
}

bool KxUExOptionSet::SetValue(int32_t index, const KxUData& value, KxUString* errorText) {
    KxUOption* option = m_options[index];
    if (option->validator && !option->validator->IsValid(this, index, value, errorText)) return false;
    option->value.Assign(value);
    return true;
}

bool KxUExOptionSet::DuplicateElement(int32_t index) {
    const int32_t count = GetCount();
    if (index < 0 || index > count || count == 0) return false;
    InsertOptionAt(index, DeepCopyOption(this, index < count ? index : count - 1));
    return true;
}

bool KxUExOptionSet::RemoveElement(int32_t index) {
    if (index < 0 || index >= GetCount()) return false;
    RemoveOptionAt(index);
    return true;
}

void KxUExOptionSet::SetText(const char* text) {
    KxUStrAssign(&m_text, text);
}

void KxUExOptionSet::AddOption(KxUOption* option) {
    m_options.PushBack(option);
    m_nameHashes.PushBack(int32_t(option->GetNameHash()));
    Adopt(option);
}

void KxUExOptionSet::InsertOptionAt(int32_t index, KxUOption* option) {
    const int32_t count = GetCount();
    const int32_t at = index < 0 ? 0 : index > count ? count : index;
    m_options.InsertAt(at, option);
    m_nameHashes.InsertAt(at, int32_t(option->GetNameHash()));
    Adopt(option);
}

void KxUExOptionSet::ReplaceOptionAt(int32_t index, KxUOption* option) {
    Detach(m_options[index]);
    delete m_options[index];
    m_options[index] = option;
    m_nameHashes[index] = int32_t(option->GetNameHash());
    Adopt(option);
}

void KxUExOptionSet::RemoveOptionAt(int32_t index) {
    Detach(m_options[index]);
    delete m_options[index];
    m_options.EraseAt(index);
    m_nameHashes.EraseAt(index);
    CountChange();
    NotifyParents();
}

int32_t KxUExOptionSet::FindWordDirect(const char* word, size_t n, uint32_t hash) const {
    const int32_t count = m_options.GetLength();
    const int32_t* hashes = m_nameHashes.Begin();
    for (int32_t i = 0; i < count; ++i) {
        if (uint32_t(hashes[i]) == hash && m_options[i]->HasName(word, n, hash)) return i;
    }
    // A record renamed after it was inserted is found by its own hash.
    for (int32_t i = 0; i < count; ++i) {
        if (uint32_t(hashes[i]) != m_options[i]->GetNameHash() && m_options[i]->HasName(word, n, hash))
            return i;
    }
    return -1;
}

int32_t KxUExOptionSet::FindOption(const char* name) {
    return name ? FindWord(name, std::strlen(name)) : -1;
}

void KxUExOptionSet::Adopt(KxUOption* option) {
    if (IsArray()) {
        option->tag &= ~kKxUOptionDefault;
        if (option->subSet && !option->subSet->IsArray()) MarkDefaultsIn(option->subSet, false);
    }
    if (option->subSet) {
        option->subSet->SetParent(this);
        option->subSet->SetName(option->GetName());
    }
    CountChange();
    NotifyParents();
}

void KxUExOptionSet::Detach(KxUOption* option) {
    if (!option->subSet) return;
    option->subSet->SetParent(nullptr);
    option->subSet->SetName(nullptr);
}

// ---- paths

KxUOptionSet* KxUExOptionSet::Resolve(const char* path, int32_t* index) {
    return ResolveIn(this, path, index);
}

KxUExOptionSet* KxUExOptionSet::ResolveForDefine(const char* path, KxUString8* leaf) {
    if (!path) return nullptr;
    int32_t index;
    KxUExOptionSet* deepest = dynamic_cast<KxUExOptionSet*>(Resolve(path, &index));
    if (!deepest || index >= 0) return nullptr;
    KxUString8 deepPath, ownPath;
    deepest->GetPath(&deepPath);
    GetPath(&ownPath);
    const size_t skipped = size_t(deepPath.GetLength() - ownPath.GetLength());
    if (skipped > std::strlen(path)) return nullptr;
    const char* rest = path + skipped;
    // Only the separator after the words already found; a path that starts with "." stays refused.
    if (skipped > 0 && *rest == '.') ++rest;
    return deepest->CreatePath(rest, leaf);
}

KxUExOptionSet* KxUExOptionSet::CreatePath(const char* rest, KxUString8* leaf) {
    // A path with an empty word defines nothing, not even the sets before that word.
    if (!rest || !*rest || *rest == '.' || std::strstr(rest, "..") || rest[std::strlen(rest) - 1] == '.')
        return nullptr;
    KxUExOptionSet* set = this;
    for (;;) {
        const char* dot = std::strchr(rest, '.');
        if (!dot) {
            leaf->Assign(rest);
            return set;
        }
        KxUOption* option = new KxUOption();
        option->SetNameN(rest, int32_t(dot - rest));
        KxUExOptionSet* sub = new KxUExOptionSet();
        if (set->m_flags & kKxUOptionSetPassInherited) sub->m_flags = set->m_flags & kKxUOptionSetInherited;
        option->SetSubSet(sub);
        set->AddOption(option);
        set = sub;
        rest = dot + 1;
    }
}

KxUOptionSet* KxUExOptionSet::FindSubSet(const char* path) {
    if (!path || !*path) return this;
    int32_t index;
    KxUOptionSet* set = Resolve(path, &index);
    return index < 0 ? nullptr : set->GetSubSet(index);
}

// ---- typed reads

bool KxUExOptionSet::GetBool(const char* path) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eBool, &scratch);
    return value && value->GetInt32() == 1;
}

int32_t KxUExOptionSet::GetInt32(const char* path) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eInt32, &scratch);
    return value ? value->GetInt32() : 0;
}

double KxUExOptionSet::GetDouble(const char* path) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eReal, &scratch);
    return value ? value->GetDouble() : 0.0;
}

double KxUExOptionSet::GetLinear(const char* path) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eLinear, &scratch);
    return value ? value->GetDouble() : 0.0;
}

double KxUExOptionSet::GetAngle(const char* path) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eAngle, &scratch);
    return value ? value->GetDouble() : 0.0;
}

int64_t KxUExOptionSet::GetTime(const char* path) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eTime, &scratch);
    return value ? value->GetTime() : 0;
}

KxUName* KxUExOptionSet::GetName(const char* path) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eName, &scratch);
    KxUName* name = value ? value->GetName() : nullptr;
    if (name) name->AddRef();
    return name;
}

bool KxUExOptionSet::GetWString(const char* path, KxUString* out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eWString, &scratch);
    if (!value) return false;
    out->Assign(value->GetWString());
    return true;
}

bool KxUExOptionSet::TryGetBool(const char* path, bool* out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eBool, &scratch);
    if (!value) return false;
    *out = value->GetInt32() == 1;
    return true;
}

bool KxUExOptionSet::TryGetInt32(const char* path, int32_t* out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eInt32, &scratch);
    if (!value) return false;
    *out = value->GetInt32();
    return true;
}

bool KxUExOptionSet::TryGetDouble(const char* path, double* out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eReal, &scratch);
    if (!value) return false;
    *out = value->GetDouble();
    return true;
}

bool KxUExOptionSet::TryGetLinear(const char* path, double* out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eLinear, &scratch);
    if (!value) return false;
    *out = value->GetDouble();
    return true;
}

bool KxUExOptionSet::TryGetAngle(const char* path, double* out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eAngle, &scratch);
    if (!value) return false;
    *out = value->GetDouble();
    return true;
}

bool KxUExOptionSet::TryGetTime(const char* path, int64_t* out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eTime, &scratch);
    if (!value) return false;
    *out = value->GetTime();
    return true;
}

bool KxUExOptionSet::TryGetName(const char* path, KxUName** out) {
    KxUData scratch;
    const KxUData* value = ReadKind(this, path, KxUData::eName, &scratch);
    if (!value) return false;
    KxUName* name = value->GetName();
    if (name) name->AddRef();
    if (*out) KxUName::Release(*out);
    *out = name;
    return true;
}

bool KxUExOptionSet::TryGetValue(const char* path, KxUData* value) {
    int32_t index;
    KxUOptionSet* set = Resolve(path, &index);
    return index >= 0 && !set->GetValue(index, value);
}

bool KxUExOptionSet::GetValueAtPath(const char* path, KxUData* value) {
    int32_t index;
    KxUOptionSet* set = Resolve(path, &index);
    if (index < 0) return false;
    set->GetValue(index, value);
    return true;
}

// ---- typed writes

bool KxUExOptionSet::SetBool(const char* path, bool value) {
    KxUData data;
    data.SetBool(value ? 1 : 0);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetInt32(const char* path, int32_t value) {
    KxUData data;
    data.SetInt32(value);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetDouble(const char* path, double value) {
    KxUData data;
    data.SetDouble(value, KxUData::eReal);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetLinear(const char* path, double value) {
    KxUData data;
    data.SetDouble(value, KxUData::eLinear);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetAngle(const char* path, double value) {
    KxUData data;
    data.SetDouble(value, KxUData::eAngle);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetTime(const char* path, int64_t value) {
    KxUData data;
    data.SetTime(value);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetName(const char* path, KxUName* value) {
    KxUData data;
    data.SetName(value);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetWString(const char* path, const char16_t* value) {
    KxUData data;
    data.SetWString(value);
    return SetValueAtPath(path, data);
}

bool KxUExOptionSet::SetValueAtPath(const char* path, const KxUData& value) {
    return SetValueAtPathWithError(path, value, nullptr);
}

bool KxUExOptionSet::SetValueAtPathWithError(const char* path, const KxUData& value, KxUString* errorText) {
    int32_t index;
    KxUOptionSet* set = Resolve(path, &index);
    if (index < 0) {
        if (errorText) errorText->Assign(u"");
        return false;
    }
    return SetValueIn(set, index, value, errorText);
}

bool KxUExOptionSet::SetValueAt(int32_t index, const KxUData& value, KxUString* errorText) {
    return SetValueIn(this, index, value, errorText);
}

bool KxUExOptionSet::SetValueAt(KxUOptionSet* set, int32_t index, const KxUData& value,
                                KxUString* errorText) {
    return SetValueIn(set, index, value, errorText);
}

// ---- definitions

void KxUExOptionSet::DefineBool(const char* path, bool def, int32_t level, uint32_t flags,
                                const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetBool(def ? 1 : 0);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineInt32(const char* path, int32_t def, int32_t level, uint32_t flags,
                                 const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetInt32(def);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineDouble(const char* path, double def, int32_t level, uint32_t flags,
                                  const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetDouble(def, KxUData::eReal);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineLinear(const char* path, double def, int32_t level, uint32_t flags,
                                  const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetDouble(def, KxUData::eLinear);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineAngle(const char* path, double def, int32_t level, uint32_t flags,
                                 const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetDouble(def, KxUData::eAngle);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineTime(const char* path, int64_t def, int32_t level, uint32_t flags,
                                const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetTime(def);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineName(const char* path, KxUName* def, int32_t level, uint32_t flags,
                                const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetName(def);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineWString(const char* path, const char16_t* def, int32_t level, uint32_t flags,
                                   const char* className, KxUOptionValidator* validator) {
    KxUData data;
    data.SetWString(def);
    DefineValue(path, data, level, flags, className, validator);
}

void KxUExOptionSet::DefineValue(const char* path, const KxUData& def, int32_t level, uint32_t flags,
                                 const char* className, KxUOptionValidator* validator) {
    KxUString8 leaf;
    KxUExOptionSet* set = ResolveForDefine(path, &leaf);
    if (!set) {
        // A validator handed over uncounted would otherwise never be freed.
        if (validator) {
            validator->AddRef();
            validator->Release();
        }
        return;
    }
    KxUOption* option = new KxUOption(leaf.GetData(), def);
    option->tag = kKxUOptionDefault;
    option->level = level;
    option->flags = flags;
    option->SetClass(className);
    option->SetValidator(validator);
    set->AddOption(option);
}

void KxUExOptionSet::MergeSet(const char* path, KxUExOptionSet* templateSet, int32_t level, uint32_t flags,
                              const char* className) {
    if (!templateSet) return;
    KxUString8 leaf;
    KxUExOptionSet* set = ResolveForDefine(path, &leaf);
    if (!set) {
        templateSet->AddRef();
        templateSet->Release();
        return;
    }
    if (!templateSet->IsArray()) templateSet->MarkDefaults(true);
    KxUOption* option = new KxUOption();
    option->SetName(leaf.GetData());
    option->level = level;
    option->flags = flags;
    option->SetClass(className);
    option->SetSubSet(templateSet);
    set->AddOption(option);
}

// ---- copies and tags

KxUExOptionSet* KxUExOptionSet::Copy(uint32_t filter) {
    KxUExOptionSet* copy = new KxUExOptionSet();
    copy->m_flags = m_flags;
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        if (PassesFilter(this, i, filter)) copy->AddOption(DeepCopyOption(this, i));
    }
    return copy;
}

KxUOption* KxUExOptionSet::DeepCopyOption(KxUOptionSet* set, int32_t index) {
    KxUOption* copy = new KxUOption();
    copy->SetName(set->GetOptionName(index));
    copy->SetClass(set->GetOptionClass(index));
    copy->flags = set->GetOptionFlags(index);
    copy->tag = set->GetOptionTag(index);
    copy->level = set->GetOptionLevel(index);
    KxUData value;
    KxUOptionSet* sub = set->GetValue(index, &value);
    if (!sub) {
        copy->value.Assign(value);
        return copy;
    }
    KxUExOptionSet* subCopy = new KxUExOptionSet();
    subCopy->m_flags = sub->GetFlags();
    const int32_t count = sub->GetCount();
    for (int32_t i = 0; i < count; ++i) subCopy->AddOption(DeepCopyOption(sub, i));
    copy->SetSubSet(subCopy);
    return copy;
}

KxUExOptionSet* KxUExOptionSet::CopyDefaults() {
    KxUExOptionSet* copy = new KxUExOptionSet();
    copy->m_flags = m_flags;
    const int32_t count = GetCount();
    for (int32_t i = 0; i < count; ++i) {
        KxUOptionSet* sub = GetSubSet(i);
        auto* extended = dynamic_cast<KxUExOptionSet*>(sub);
        if (extended && !extended->IsArray()) {
            KxUExOptionSet* inner = extended->CopyDefaults();
            if (inner->GetCount() == 0 && !(GetOptionTag(i) & kKxUOptionDefault)) {
                inner->AddRef();
                inner->Release();
                continue;
            }
            KxUOption* option = DeepCopyOption(this, i);
            option->SetSubSet(inner);
            copy->AddOption(option);
        } else if (GetOptionTag(i) & kKxUOptionDefault) {
            copy->AddOption(DeepCopyOption(this, i));
        }
    }
    return copy;
}

bool KxUExOptionSet::SetsEqual(KxUOptionSet* a, KxUOptionSet* b) {
    const int32_t count = a->GetCount();
    if (count != b->GetCount()) return false;
    for (int32_t i = 0; i < count; ++i) {
        KxUData va, vb;
        KxUOptionSet* sa = a->GetValue(i, &va);
        KxUOptionSet* sb = b->GetValue(i, &vb);
        if (sa && sb) {
            if (!SetsEqual(sa, sb)) return false;
        } else if (sa || sb || !va.Equals(vb)) {
            return false;
        }
    }
    return true;
}

void KxUExOptionSet::MarkDefaults(bool on) {
    MarkDefaultsIn(this, on);
}

void KxUExOptionSet::Touch() {
    CountChange();
    NotifyParents();
}

void KxUExOptionSet::Readopt() {
    for (int32_t i = 0; i < m_options.GetLength(); ++i) {
        KxUOption* option = m_options[i];
        if (!option->subSet) continue;
        option->subSet->SetParent(this);
        option->subSet->SetName(option->GetName());
    }
    CountChange();
    NotifyParents();
}

void KxUExOptionSet::RefreshNames() {
    for (int32_t i = 0; i < m_options.GetLength(); ++i) {
        KxUOption* option = m_options[i];
        if (option->subSet) {
            if (auto* extended = dynamic_cast<KxUExOptionSet*>(option->subSet)) extended->RefreshNames();
        } else if (KxUName* name = option->value.GetName()) {
            name->Retranslate();
        }
    }
}
