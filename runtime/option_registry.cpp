/*
 * Saves option trees to registry keys and builds them again from there. Writing goes down the
 * tree, giving each set a header that tells arrays from plain sets before its values and sub-keys
 * follow. Reading takes that header first, since it decides whether names are option names or
 * element indexes, then reads the sub-keys recursively and after them the values. What it finds is
 * collected as records and handed to a new set at the end. Default markers tie both directions
 * together: the writer leaves them for untouched options, and the reader drops or keeps them.
 */
#include "runtime/option_registry.h"

#include "runtime/data.h"
#include "runtime/option_set.h"
#include "runtime/registry.h"
#include "runtime/string.h"
#include "runtime/vector.h"

namespace {

// Reading looks in the user hive, then the machine hive, then the other roots, quietly.
constexpr uint32_t kReadLocations = KxURegistry::eUser | KxURegistry::eInherited | KxURegistry::eQuiet;
constexpr uint32_t kValueFlags = KxURegistry::eUser | KxURegistry::eInherited | KxURegistry::eWriteDefault;
constexpr uint32_t kSubKeys = 0x1;
constexpr uint32_t kValues = 0x2;
constexpr uint32_t kFirstLocation = 0x4;

// The element index a registry name gives, or -1 unless it is a whole decimal number in range.
int32_t ElementIndex(const char* name) {
    if (!name || !*name) return -1;
    int32_t index = 0;
    for (const char* p = name; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        index = index * 10 + (*p - '0');
        // Checked after each digit, so the number never exceeds 999999 and can't overflow:
        // "100000" reaches 10000, then 100000, and is refused. Leading zeros pass, so "01" gives
        // 1.
        if (index > kKxUOptionRegistryMaxIndex) return -1;
    }
    return index;
}

// The records of a set being read: appended for a plain set, put at their index for an array
// (empty slots are null until the set is filled).
class Records {
public:
    explicit Records(bool array) : m_array(array) {}
    // Frees the records that were never handed over; MoveInto leaves only null slots, so none is
    // deleted twice.
    ~Records() {
        for (int32_t i = 0; i < m_slots.GetLength(); ++i) delete m_slots[i];
    }
    Records(const Records&) = delete;
    Records& operator=(const Records&) = delete;

    // Takes the record; names that are no element index drop it from an array.
    void Place(KxUOption* record, const char* name) {
        if (!m_array) {
            record->SetName(name);
            m_slots.PushBack(record);
            ++m_placed;
            return;
        }
        const int32_t index = ElementIndex(name);
        if (index < 0) {
            delete record;
            return;
        }
        record->SetName("");
        while (m_slots.GetLength() <= index) m_slots.PushBack(nullptr);
        // Two names can give the same index, such as "1" and "01", or a sub-key and a value both
        // named "0". The later record goes to the end instead of replacing the first.
        if (m_slots[index])
            m_slots.PushBack(record);
        else
            m_slots[index] = record;
        ++m_placed;
    }

    // Counts records, not slots: a lone "5" makes six slots but counts as one.
    int32_t GetPlaced() const { return m_placed; }

    // Hands the records over in slot order, the empty slots removed.
    void MoveInto(KxUExOptionSet* set) {
        for (int32_t i = 0; i < m_slots.GetLength(); ++i) {
            if (m_slots[i]) set->AddOption(m_slots[i]);
            m_slots[i] = nullptr;
        }
    }

private:
    bool m_array;
    int32_t m_placed = 0;
    KxUPtrVector<KxUOption> m_slots;
};

// An array whose first element is a default marker: one still at its default.
bool IsDefaultArray(KxUExOptionSet* set) {
    // An empty array is not a default array, and neither is one whose first element is a nested
    // set.
    if (!set->IsArray() || set->GetCount() == 0) return false;
    KxUData value;
    return !set->GetValue(0, &value) && value.GetType() == KxUData::eNone;
}

// Sub-keys come before values, so in a plain set the nested sets precede the plain options.
KxUExOptionSet* Read(const char* key, uint32_t mode) {
    const bool array =
        KxURegistry::ReadDWord8(key, "", 0,
                                KxURegistry::eUser | KxURegistry::eInherited | KxURegistry::eQuiet) != 0;
    Records records(array);
    const uint32_t first = array ? kFirstLocation : 0;
    KxUString8 path;

    KxURegistryEnumerator* e = KxURegistry::Enumerate8(key, kReadLocations, kSubKeys | first);
    for (; KxURegistry::EnumeratorValid(e); KxURegistry::EnumeratorNext(e)) {
        const char* name = KxURegistry::EnumeratorName8(e);
        KxURegistry::JoinPath8(&path, key, name);
        // Nested sets are read with defaults skipped whatever the caller's mode; the mode passed
        // in decides only about this key's own entries.
        KxUExOptionSet* child = Read(path.GetData(), kKxUOptionRegistrySkipDefaults);
        if ((mode & kKxUOptionRegistrySkipDefaults) && IsDefaultArray(child)) {
            // The child starts with a reference count of 0, so it takes one reference and gives it
            // back to be freed.
            child->AddRef();
            child->Release();
            continue;
        }
        KxUOption* record = new KxUOption();
        record->SetSubSet(child);
        records.Place(record, name);
    }
    KxURegistry::FreeEnumerator(e);

    bool skipped = false;
    const KxUData none;
    KxUData value;
    e = KxURegistry::Enumerate8(key, kReadLocations, kValues | first);
    for (; KxURegistry::EnumeratorValid(e); KxURegistry::EnumeratorNext(e)) {
        const char* name = KxURegistry::EnumeratorName8(e);
        value.ReadRegistry(key, name, none, kValueFlags);
        if ((mode & kKxUOptionRegistrySkipDefaults) && value.GetType() == KxUData::eNone) {
            skipped = true;
            continue;
        }
        records.Place(new KxUOption(name, value), name);
    }
    KxURegistry::FreeEnumerator(e);

    // An array whose values were all default markers gets one marker back. Without it the set
    // would look like an empty array, and IsDefaultArray could not recognise it in the calling
    // Read.
    if (array && skipped && records.GetPlaced() == 0) records.Place(new KxUOption("", none), "0");

    KxUExOptionSet* set = new KxUExOptionSet();
    if (array) set->SetFlags(kKxUOptionSetArray);
    records.MoveInto(set);
    set->CountChange();
    return set;
}

void WriteHeader(const char* key, bool array) {
    if (array) {
        // Cleared first, so that elements that no longer exist vanish.
        KxUString8 full;
        KxUString8 root;
        // The delete call gets the path with the primary root in front, while the create and write
        // calls below get the bare key.
        KxUString8::FromWideUtf8(KxURegistry::GetPrimaryRoot(), &root, true);
        KxURegistry::JoinPath8(&full, root.GetData(), key);
        KxUString wide;
        KxUString::FromUtf8(full.GetData(), -1, &wide);
        KxURegistry::DeleteUserKeyTree(wide.GetData());
    }
    KxUString wideKey;
    KxUString::FromUtf8(key, -1, &wideKey);
    KxURegistry::CreateUserKey(wideKey.GetData());
    // Zero is written too, so a key that held an array before is not read as one again.
    KxURegistry::WriteDWord8(key, "", array ? 1 : 0, kValueFlags);
}

bool Write(KxUOptionSet* set, const char* key, uint32_t mode) {
    const bool array = set->IsArray();
    WriteHeader(key, array);
    bool ok = true;
    const KxUData none;
    KxUData value;
    KxUString8 name;
    KxUString8 path;
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        const char* optionName = set->GetOptionName(i);
        if (array || !optionName)
            name.Format("%d", i);
        else
            name.Assign(optionName);
        // Mode 0 ignores the default tags, so this set's options are written with their values.
        const bool isDefault = mode != 0 && (set->GetOptionTag(i) & kKxUOptionDefault) != 0;
        KxUOptionSet* subSet = set->GetValue(i, &value);
        if (subSet) {
            // Leaves out the whole subtree, not just the set itself.
            if (subSet->GetFlags() & kKxUOptionSetTransient) continue;
            KxURegistry::JoinPath8(&path, key, name.GetData());
            // Only an array can be default as a whole. A plain set is always entered, and its
            // options decide for themselves. The write stands before "&& ok", here and below, so
            // one failure doesn't stop the rest.
            if (!isDefault || !subSet->IsArray()) {
                ok = Write(subSet, path.GetData(), kKxUOptionRegistryDefaultMarkers) && ok;
            } else if (mode & kKxUOptionRegistryDefaultMarkers) {
                // The header clears the old elements, leaving "0" with the marker as the only one,
                // which is the form IsDefaultArray looks for.
                WriteHeader(path.GetData(), true);
                ok = none.WriteRegistry(path.GetData(), "0", kValueFlags) && ok;
            }
            continue;
        }
        // A default option becomes a marker or, with kKxUOptionRegistryLeaveOut alone, is not
        // written, so a value already stored under its name stays.
        if (!isDefault)
            ok = value.WriteRegistry(key, name.GetData(), kValueFlags) && ok;
        else if (mode & kKxUOptionRegistryDefaultMarkers)
            ok = none.WriteRegistry(key, name.GetData(), kValueFlags) && ok;
    }
    return ok;
}

}  // namespace

KxUExOptionSet* KxUExOptionSet::ReadRegistry(const char* key, uint32_t mode) {
    return Read(key, mode);
}

bool KxUOptionSet::WriteRegistry(const char* key, uint32_t mode) {
    return Write(this, key, mode);
}

bool KxUOptionSet::WriteRegistryAt(const char* base, uint32_t mode) {
    KxUString8 path;
    GetPath(&path);
    // With base "GlobalOptions" the path "general.trace" gives the key
    // "GlobalOptions\general\trace".
    path.Replace(".", "\\", true);
    KxUString8 key;
    KxURegistry::JoinPath8(&key, base, path.GetData());
    return Write(this, key.GetData(), mode);
}
