/*
 * Presents one registry key as an option set. The constructor lists the names once, subkeys first
 * and values after them, and an index refers to that list for as long as the view lives; data is
 * read from the registry on each call. Subkeys become child views, made when first asked for and
 * held until ReleaseChildren. The last-write time taken at the start guards changes: SetValue
 * refuses once the registry reports a later one. SyncTree walks a tree of sets and drops the
 * children of the registry views it meets, so they are built anew when next needed.
 */
#include "runtime/registry_option_set.h"

#include "runtime/data.h"
#include "runtime/resource.h"
#include "runtime/sys_registry.h"

namespace {

constexpr uint32_t kStringType = 1;
constexpr uint32_t kNumberType = 4;
constexpr uint32_t kNotEntered = 0x40;

// The enumeration loops reuse one string, so each name needs its own copy; the destructor frees it
// with KxUWcsFree.
char16_t* CopyName(const KxUString& name) {
    return KxUWcsDup(name.GetData() ? name.GetData() : u"");
}

}  // namespace

KxURegistryOptionSet::KxURegistryOptionSet(int32_t hive, const char16_t* keyPath) : m_hive(hive) {
    m_keyPath.Assign(keyPath ? keyPath : u"");
    // Taken before the names are listed, so a change made during the listing has a later time and
    // shows up as out of sync.
    m_lastWrite = QueryLastWrite();
    KxUString name;
    KxUString className;
    int64_t written = 0;
    for (int32_t i = 0; KxUSysRegistry::EnumSubKey(hive, m_keyPath.GetData(), i, &name, &className, &written);
         ++i) {
        m_subKeyNames.PushBack(CopyName(name));
        // An empty slot for each subkey keeps m_children in step with m_subKeyNames.
        m_children.PushBack(nullptr);
    }
    uint32_t type = 0;
    for (int32_t i = 0; KxUSysRegistry::EnumValue(hive, m_keyPath.GetData(), i, &name, &type); ++i)
        m_valueNames.PushBack(CopyName(name));
    // Same order as the indexes: with two subkeys and three values, 0 and 1 are subkeys and 2 to 4
    // are values.
    for (int32_t i = 0; i < m_subKeyNames.GetLength(); ++i)
        m_optionNames.PushBack(MakeOptionName(m_subKeyNames[i]));
    for (int32_t i = 0; i < m_valueNames.GetLength(); ++i)
        m_optionNames.PushBack(MakeOptionName(m_valueNames[i]));
}

KxURegistryOptionSet::~KxURegistryOptionSet() {
    ReleaseChildren();
    for (int32_t i = 0; i < m_subKeyNames.GetLength(); ++i) KxUWcsFree(m_subKeyNames[i]);
    for (int32_t i = 0; i < m_valueNames.GetLength(); ++i) KxUWcsFree(m_valueNames[i]);
    for (int32_t i = 0; i < m_optionNames.GetLength(); ++i) KxUStrFree(m_optionNames[i]);
}

int64_t KxURegistryOptionSet::QueryLastWrite() const {
    int64_t lastWrite = 0;
    KxUSysRegistry::QueryKeyInfo(m_hive, m_keyPath.GetData(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                 &lastWrite);
    return lastWrite;
}

// With two subkeys, index 3 gives value 1, while index 1 gives -1 and so null. An empty string is
// not a failure: it is the key's default value.
const char16_t* KxURegistryOptionSet::ValueName(int32_t index) const {
    const int32_t v = index - m_subKeyNames.GetLength();
    return v >= 0 && v < m_valueNames.GetLength() ? m_valueNames[v] : nullptr;
}

const char16_t* KxURegistryOptionSet::GetOptionUserName(int32_t index) {
    if (IsSubKey(index)) return m_subKeyNames[index];
    const char16_t* name = ValueName(index);
    if (!name) return nullptr;
    return *name ? name : u"(Default)";
}

const char* KxURegistryOptionSet::GetOptionName(int32_t index) {
    if (index < 0 || index >= GetCount()) return nullptr;
    const char* name = m_optionNames[index];
    return *name ? name : "default";
}

const char* KxURegistryOptionSet::GetOptionClass(int32_t index) {
    return ValueName(index) ? "registry" : nullptr;
}

// A subkey returns its child set and leaves value alone; a value fills in value and returns null,
// so null does not mean failure. Types other than string and number leave value as it was.
KxUOptionSet* KxURegistryOptionSet::GetValue(int32_t index, KxUData* value) {
    if (IsSubKey(index)) {
        if (!m_children[index]) {
            KxUString path;
            KxUSysRegistry::JoinPath(m_keyPath.GetData(), m_subKeyNames[index], &path);
            KxURegistryOptionSet* child = new KxURegistryOptionSet(m_hive, path.GetData());
            child->SetParent(this);
            child->SetName(GetOptionName(index));
            // This is the reference ReleaseChildren gives back.
            child->AddRef();
            m_children[index] = child;
        }
        return m_children[index];
    }
    const char16_t* name = ValueName(index);
    uint32_t type = 0;
    if (!name || !value || !KxUSysRegistry::QueryValueType(m_hive, m_keyPath.GetData(), name, &type))
        return nullptr;
    if (type == kStringType) {
        KxUString text;
        if (KxUSysRegistry::ReadString(m_hive, m_keyPath.GetData(), name, &text, 0))
            value->SetWString(text.GetData() ? text.GetData() : u"");
    } else if (type == kNumberType) {
        uint32_t number = 0;
        // The bits are kept, so 0xFFFFFFFF reads as -1 and SetValue writes it back unchanged.
        if (KxUSysRegistry::ReadDWord(m_hive, m_keyPath.GetData(), name, &number))
            value->SetInt32(int32_t(number));
    }
    return nullptr;
}

bool KxURegistryOptionSet::SetValue(int32_t index, const KxUData& value, KxUString* errorText) {
    if (!IsInSync()) {
        if (errorText)
            errorText->Assign(KxUResource::LookUp("kxodp_reg_opt_cache_not_in_sync",
                                                  u"The registry key was changed elsewhere since it was "
                                                  u"read. Open the options again to change it."));
        return false;
    }
    const char16_t* name = ValueName(index);
    // The type is asked for again and decides how to write, so an edit keeps the value's type.
    // Other types are refused without an error text.
    uint32_t type = 0;
    if (!name || !KxUSysRegistry::QueryValueType(m_hive, m_keyPath.GetData(), name, &type)) return false;
    bool written = false;
    if (type == kStringType)
        written = KxUSysRegistry::WriteString(m_hive, m_keyPath.GetData(), name,
                                              value.GetWString() ? value.GetWString() : u"");
    else if (type == kNumberType)
        written = KxUSysRegistry::WriteDWord(m_hive, m_keyPath.GetData(), name, uint32_t(value.GetInt32()));
    // The view's own writes must not make it stale.
    if (written) m_lastWrite = QueryLastWrite();
    return written;
}

bool KxURegistryOptionSet::IsInSync() {
    return QueryLastWrite() <= m_lastWrite;
}

bool KxURegistryOptionSet::Resync() {
    // Moves only the time that IsInSync compares with; the listed names stay.
    m_lastWrite = QueryLastWrite();
    return true;
}

void KxURegistryOptionSet::ReleaseChildren() {
    for (int32_t i = 0; i < m_children.GetLength(); ++i) {
        if (!m_children[i]) continue;
        // Others may still hold the child, so its parent link is cleared before this view lets go
        // of it.
        m_children[i]->SetParent(nullptr);
        m_children[i]->Release();
        m_children[i] = nullptr;
    }
}

// My.Key_1 becomes my_key__1. Only ASCII letters are lowered; the bytes of other characters pass
// unchanged. The caller owns the result and frees it with KxUStrFree.
char* KxURegistryOptionSet::MakeOptionName(const char16_t* name) {
    KxUString8 utf8;
    KxUString8::FromWideUtf8(name ? name : u"", &utf8, true);
    KxUString8 out;
    for (const char* p = utf8.GetData() ? utf8.GetData() : ""; *p; ++p) {
        const char c = *p;
        if (c == '_')
            out.Append("__");
        else if (c == '.')
            out.AppendChar('_');
        else
            out.AppendChar(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    }
    return KxUStrDup(out.GetData() ? out.GetData() : "");
}

// Tests only the sets below the given one, not that set itself. It does not descend into a
// registry view, since dropping its children already covers what lies beneath.
void KxURegistryOptionSet::SyncTree(KxUOptionSet* set) {
    if (set->GetFlags() & kNotEntered) return;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        KxUOptionSet* subSet = set->GetSubSet(i);
        if (!subSet) continue;
        if (KxURegistryOptionSet* view = dynamic_cast<KxURegistryOptionSet*>(subSet))
            view->ReleaseChildren();
        else
            SyncTree(subSet);
    }
}
