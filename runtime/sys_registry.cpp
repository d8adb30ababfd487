// The hive-and-path registry calls over the registry store.
#include "runtime/sys_registry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/component.h"
#include "runtime/registry_store.h"
#include "runtime/string.h"

namespace {

KxUComponent g_sys_registry_component;

// Indexed by hive number, so the order must not change; the upper bound of 4 in GetHiveName goes
// with the length of this table.
constexpr const char16_t* kHiveNames[] = {u"HKEY_CLASSES_ROOT", u"HKEY_CURRENT_CONFIG", u"HKEY_CURRENT_USER",
                                          u"HKEY_LOCAL_MACHINE", u"HKEY_USERS"};

// With none for out the caller does not want the name. The length is passed along, so the copy
// does not rest on finding a terminator.
void AssignName(const std::u16string& name, KxUString* out) {
    if (out) out->AssignN(name.c_str(), int32_t(name.size()));
}

// Does the work of the three JoinPath calls. A none part adds nothing, but an empty one still adds
// its separator: base "A" with the parts none and "B" gives "A\B", while "A" with one empty part
// gives "A\". A none base counts as empty, so the result then starts with a separator. out is
// overwritten before the parts are read, so no part may point into it.
bool Join(const char16_t* base, const char16_t* const* parts, int32_t count, KxUString* out) {
    if (!out) return false;
    out->Assign(base ? base : u"");
    for (int32_t i = 0; i < count; ++i) {
        if (!parts[i]) continue;
        out->AppendChar(u'\\');
        out->Append(parts[i]);
    }
    return true;
}

}  // namespace

// KxUString is brought up only when the component call answers true, and Term takes it down under
// the same kind of test, so callers pair each Init with a Term.
void KxUSysRegistry::Init() {
    if (!KxUComponent::Init(&g_sys_registry_component, "KxUSysRegistry")) return;
    KxUString::Init();
}

void KxUSysRegistry::Term() {
    if (!KxUComponent::Term(&g_sys_registry_component)) return;
    KxUString::Term();
}

// Hands out the component's count itself, so a caller should test for nonzero, not for 1.
int32_t KxUSysRegistry::IsInitialised() {
    return g_sys_registry_component.initCount;
}

bool KxUSysRegistry::KeyExists(int32_t hive, const char16_t* path) {
    return KxURegistryStore::KeyExists(hive, path);
}

bool KxUSysRegistry::CreateKey(int32_t hive, const char16_t* path) {
    return KxURegistryStore::CreateKey(hive, path);
}

bool KxUSysRegistry::DeleteKey(int32_t hive, const char16_t* path, bool recursive) {
    return KxURegistryStore::DeleteKey(hive, path, recursive);
}

bool KxUSysRegistry::DeleteValue(int32_t hive, const char16_t* path, const char16_t* name) {
    return KxURegistryStore::DeleteValue(hive, path, name);
}

bool KxUSysRegistry::QueryKeyInfo(int32_t hive, const char16_t* path, uint32_t* subKeyCount,
                                  uint32_t* longestSubKey, uint32_t* valueCount, uint32_t* longestValueName,
                                  uint32_t* longestValueData, int64_t* lastWrite) {
    KxURegistryKeyInfo info;
    // Returning here leaves the caller's variables untouched; they are filled only from a complete
    // answer.
    if (!KxURegistryStore::QueryKeyInfo(hive, path, &info)) return false;
    if (subKeyCount) *subKeyCount = info.subKeyCount;
    if (longestSubKey) *longestSubKey = info.longestSubKey;
    if (valueCount) *valueCount = info.valueCount;
    if (longestValueName) *longestValueName = info.longestValueName;
    if (longestValueData) *longestValueData = info.longestValueData;
    if (lastWrite) *lastWrite = info.lastWrite;
    return true;
}

bool KxUSysRegistry::QueryValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t* type,
                                void* buffer, uint32_t* size) {
    // The whole value is fetched into a local vector first, so its full size is known before
    // anything goes into the caller's buffer.
    std::vector<uint8_t> data;
    uint32_t found = 0;
    if (!KxURegistryStore::QueryValue(hive, path, name, &found, &data)) return false;
    if (type) *type = found;
    // Without a size the room in a buffer is unknown, so a call with a buffer fails, though type
    // is already set; with neither, it is a plain query that succeeds.
    if (!size) return !buffer;
    // The room must be saved before *size is overwritten. With room 4 and a 6-byte value, *size
    // becomes 6, four bytes are copied and the answer is false.
    const uint32_t room = *size;
    *size = uint32_t(data.size());
    if (!buffer) return true;
    const size_t copied = std::min<size_t>(room, data.size());
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (copied) std::memcpy(buffer, data.data(), copied);
    return room >= data.size();
}

bool KxUSysRegistry::QueryValueType(int32_t hive, const char16_t* path, const char16_t* name,
                                    uint32_t* type) {
    return KxURegistryStore::QueryValue(hive, path, name, type, nullptr);
}

bool KxUSysRegistry::ValueExists(int32_t hive, const char16_t* path, const char16_t* name) {
    return KxURegistryStore::QueryValue(hive, path, name, nullptr, nullptr);
}

// Accepts only type 4, the one WriteDWord stores, with exactly 4 bytes. A longer value already
// fails in QueryValue for lack of room; a shorter one, say 2 bytes, passes there and is caught by
// the size test. out keeps its old content on failure.
bool KxUSysRegistry::ReadDWord(int32_t hive, const char16_t* path, const char16_t* name, uint32_t* out) {
    uint32_t type = 0, value = 0, size = sizeof value;
    if (!QueryValue(hive, path, name, &type, &value, &size) || type != 4 || size != sizeof value)
        return false;
    if (out) *out = value;
    return true;
}

// Works like ReadDWord, with type 11 and 8 bytes.
bool KxUSysRegistry::ReadQWord(int32_t hive, const char16_t* path, const char16_t* name, uint64_t* out) {
    uint32_t type = 0, size = 8;
    uint64_t value = 0;
    if (!QueryValue(hive, path, name, &type, &value, &size) || type != 11 || size != sizeof value)
        return false;
    if (out) *out = value;
    return true;
}

// Only a stored 1 reads as true. A stored 2 still succeeds but gives false, so the result tells
// whether a number was there and out tells what it meant.
bool KxUSysRegistry::ReadBool(int32_t hive, const char16_t* path, const char16_t* name, bool* out) {
    uint32_t value = 0;
    if (!ReadDWord(hive, path, name, &value)) return false;
    if (out) *out = value == 1;
    return true;
}

bool KxUSysRegistry::ReadString(int32_t hive, const char16_t* path, const char16_t* name, KxUString* out,
                                uint32_t) {
    std::vector<uint8_t> data;
    uint32_t type = 0;
    if (!KxURegistryStore::QueryValue(hive, path, name, &type, &data) || type != 1) return false;
    if (!out) return true;
    // Dividing by 2 drops an odd last byte, which keeps the index 2 * i + 1 below inside the data.
    std::u16string text(data.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
    // The text ends at the first zero unit, or at the end of the data when none was stored. The 6
    // bytes 61 00 62 00 00 00 make three units and come back as "ab".
    const size_t end = text.find(u'\0');
    out->SetEmpty();
    out->AssignN(text.c_str(), int32_t(end == std::u16string::npos ? text.size() : end));
    return true;
}

bool KxUSysRegistry::SetValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t type,
                              const void* data, uint32_t size) {
    return KxURegistryStore::SetValue(hive, path, name, type, data, size);
}

// Stores the text as type 1, low byte of each unit first, which is the order ReadString puts
// together again. A none text is stored like an empty one.
bool KxUSysRegistry::WriteString(int32_t hive, const char16_t* path, const char16_t* name,
                                 const char16_t* text) {
    if (!text) text = u"";
    const int32_t length = KxUWcsLen(text);
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(length + 1) * 2);
    // The loop runs up to and including length so that the terminator is stored too: "ab" takes 6
    // bytes, an empty text 2.
    for (int32_t i = 0; i <= length; ++i) {
        bytes.push_back(uint8_t(text[i]));
        bytes.push_back(uint8_t(text[i] >> 8));
    }
    return SetValue(hive, path, name, 1, bytes.data(), uint32_t(bytes.size()));
}

// Lays the bytes out lowest first whatever the host's order: 0x12345678 becomes 78 56 34 12.
bool KxUSysRegistry::WriteDWord(int32_t hive, const char16_t* path, const char16_t* name, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                              uint8_t(value >> 24)};
    return SetValue(hive, path, name, 4, bytes, 4);
}

bool KxUSysRegistry::WriteBool(int32_t hive, const char16_t* path, const char16_t* name, bool value) {
    return WriteDWord(hive, path, name, value ? 1 : 0);
}

bool KxUSysRegistry::WriteQWord(int32_t hive, const char16_t* path, const char16_t* name, uint64_t value) {
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = uint8_t(value >> (8 * i));
    return SetValue(hive, path, name, 11, bytes, 8);
}

// name and className change only once the store has found the key, but lastWrite is handed
// straight to the store.
bool KxUSysRegistry::EnumSubKey(int32_t hive, const char16_t* path, int32_t index, KxUString* name,
                                KxUString* className, int64_t* lastWrite) {
    std::u16string found;
    if (!KxURegistryStore::EnumSubKey(hive, path, index, &found, lastWrite)) return false;
    AssignName(found, name);
    if (className) className->SetEmpty();
    return true;
}

bool KxUSysRegistry::EnumValue(int32_t hive, const char16_t* path, int32_t index, KxUString* name,
                               uint32_t* type) {
    std::u16string found;
    if (!KxURegistryStore::EnumValue(hive, path, index, &found, type)) return false;
    if (name) name->SetEmpty();
    AssignName(found, name);
    return true;
}

// Gives 0 both for a key without subkeys and for a failed query; KeyExists can tell the two apart.
int32_t KxUSysRegistry::CountSubKeys(int32_t hive, const char16_t* path) {
    uint32_t count = 0;
    return QueryKeyInfo(hive, path, &count, nullptr, nullptr, nullptr, nullptr, nullptr) ? int32_t(count) : 0;
}

int32_t KxUSysRegistry::CountValues(int32_t hive, const char16_t* path) {
    uint32_t count = 0;
    return QueryKeyInfo(hive, path, nullptr, nullptr, &count, nullptr, nullptr, nullptr) ? int32_t(count) : 0;
}

const char16_t* KxUSysRegistry::GetHiveName(int32_t hive) {
    return hive >= 0 && hive <= 4 ? kHiveNames[hive] : u"???";
}

bool KxUSysRegistry::JoinPath(const char16_t* base, const char16_t* name, KxUString* out) {
    const char16_t* parts[] = {name};
    return Join(base, parts, 1, out);
}

bool KxUSysRegistry::JoinPath2(const char16_t* base, const char16_t* a, const char16_t* b, KxUString* out) {
    const char16_t* parts[] = {a, b};
    return Join(base, parts, 2, out);
}

bool KxUSysRegistry::JoinPath3(const char16_t* base, const char16_t* a, const char16_t* b, const char16_t* c,
                               KxUString* out) {
    const char16_t* parts[] = {a, b, c};
    return Join(base, parts, 3, out);
}
