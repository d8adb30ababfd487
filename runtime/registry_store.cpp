// The registry's hives as cached trees over their files. A read takes the hive's mutex and reloads
// the tree when the file's identity changed; a write also takes the hive's lock file, reloads,
// changes the tree and writes the whole file anew, so a change made by another process in between
// is never lost. The processor keys are made once from the processor list and never written.
#include "runtime/registry_store.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

#include "runtime/registry_hive.h"
#include "runtime/registry_store_internal.h"
#include "runtime/string.h"
#include "runtime/sys_cpu_info.h"

using namespace kx_registry_store;

namespace {

// Top key of the processor branch. Write compares the first name of a path with it, and Refresh
// hands it to ParseHive for the machine hive only.
constexpr const char16_t* kHardware = u"HARDWARE";
// Upper bound for the loop in AddProcessorKeys, which ends sooner at the first index that
// KxUSysReadCpuInfo refuses.
constexpr int32_t kMaxProcessors = 4096;

// One hive's cached tree and what is known about its file. The fields after the mutex are used
// only with it held; the two names before it stay as constructed.
struct Hive {
    Hive(const char* stem, const char* hiveName) : fileStem(stem), name(hiveName) {}
    const char* fileStem;
    const char* name;
    std::mutex mutex;
    std::string folder;  // the folder the tree was read from
    // False makes the next Refresh read the file even when its identity still matches.
    bool loaded = false;
    bool readable = true;  // false while the file is there but cannot be read: it is never replaced
    // Identity of the file the tree stands for. A missing file has one too, so its empty tree is
    // not built again on each read.
    FileIdentity identity;
    Key root;
};

Hive g_user{"current_user", "HKEY_CURRENT_USER"};
Hive g_machine{"local_machine", "HKEY_LOCAL_MACHINE"};

// Null both for 0, 1 and 4 and for numbers that name no hive. Read tells the two cases apart;
// Write refuses both.
Hive* HiveOf(int32_t hive) {
    return hive == 2 ? &g_user : hive == 3 ? &g_machine : nullptr;
}

// Needs hive.folder to be set: with folder "/r" and suffix ".lock" the user hive gives
// "/r/current_user.lock".
std::string FilePath(const Hive& hive, const char* suffix) {
    return hive.folder + "/" + hive.fileStem + suffix;
}

// Makes a key's time grow with every change, even when the clock stands still or goes back: with
// 1000 stored and the clock at 990, the new time is 1001.
void Touch(Key* key) {
    key->lastWrite = std::max(FileTimeNow(), key->lastWrite + 1);
}

// Hangs one key per processor, named by its decimal index, below the machine root. Refresh calls
// it after each parse, because the new root no longer has the branch.
void AddProcessorKeys(Key* root) {
    Key* hardware = root->AddSubKey(kHardware);
    Key* processors =
        hardware->AddSubKey(u"DESCRIPTION")->AddSubKey(u"System")->AddSubKey(u"CentralProcessor");
    for (int32_t index = 0; index < kMaxProcessors; ++index) {
        KxUSysProcessorValues values;
        if (!KxUSysReadCpuInfo("/proc/cpuinfo", index, &values)) break;
        char number[16];
        std::snprintf(number, sizeof number, "%d", index);
        Key* key =
            processors->AddSubKey(std::u16string(number, number + std::char_traits<char>::length(number)));
        // Text values are stored as UTF-16, low byte first, with the ending zero. The loop
        // includes the index equal to the length, so "AB" becomes 41 00 42 00 00 00 and an empty
        // text two zero bytes.
        const auto text = [](const KxUString8& utf8) {
            KxUString wide;
            KxUString::FromUtf8(utf8.GetData() ? utf8.GetData() : "", -1, &wide);
            std::vector<uint8_t> bytes;
            for (int32_t i = 0; i <= wide.GetLength(); ++i) {
                const char16_t unit = wide.GetData() ? wide.GetData()[i] : 0;
                bytes.push_back(uint8_t(unit));
                bytes.push_back(uint8_t(unit >> 8));
            }
            return bytes;
        };
        key->values.push_back({u"ProcessorNameString", 1, text(values.name)});
        key->values.push_back({u"Identifier", 1, text(values.identifier)});
        const uint32_t mhz = values.mhz;
        // Low byte first: 3000 is 0x0BB8 and is stored as B8 0B 00 00.
        key->values.push_back(
            {u"~MHz", 4, {uint8_t(mhz), uint8_t(mhz >> 8), uint8_t(mhz >> 16), uint8_t(mhz >> 24)}});
    }
    // The lambda calls itself through the captured reference, which is why it needs a named
    // std::function. It marks the key it gets and the whole branch below it.
    const std::function<void(Key*)> mark = [&mark](Key* key) {
        key->readOnly = true;
        key->lastWrite = FileTimeNow();
        for (const std::unique_ptr<Key>& sub : key->subKeys) mark(sub.get());
    };
    mark(hardware);
}

// Brings the tree up to date with the file; the hive's mutex is held.
bool Refresh(Hive* hive) {
    // The folder is resolved on each call, so a changed setting takes effect with the next read or
    // write.
    std::string folder;
    if (!ResolveFolder(&folder)) return false;
    if (folder != hive->folder) {
        hive->folder = folder;
        hive->loaded = false;
    }
    const std::string path = FilePath(*hive, ".reg");
    FileIdentity now;
    StatFile(path, &now);
    // Also the quick way out for a file that is still missing: both identities then say it does
    // not exist.
    if (hive->loaded && now == hive->identity) return true;
    std::string bytes;
    // The identity comes from the file that was opened, not from the StatFile above, so it fits
    // the bytes even if a rename came in between.
    hive->readable = ReadFile(path, &bytes, &hive->identity);
    // A failed read may leave an identity that never equals the one StatFile gives. Keeping the
    // latter stops each later read from trying the same unreadable file again.
    if (!hive->readable) hive->identity = now;
    // Frees the old tree, so no Key pointer may be kept across a Refresh.
    hive->root = Key();
    const bool machine = hive == &g_machine;
    ParseHive(bytes, hive->name, machine ? kHardware : nullptr, path, &hive->root);
    if (machine) AddProcessorKeys(&hive->root);
    hive->loaded = true;
    return true;
}

// The key names of a path; empty parts are skipped. false for a name no key can have.
bool SplitPath(const char16_t* path, std::vector<std::u16string>* names) {
    names->clear();
    if (!path) return true;
    std::u16string text(path);
    // Running while start equals the size lets the loop finish after a trailing separator. For
    // "A\B\" it takes A at 0 and B at 2, finds an empty part at 4 and stops at 5.
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(u'\\', start);
        if (end == std::u16string::npos) end = text.size();
        if (end > start) {
            names->push_back(text.substr(start, end - start));
            if (!IsValidKeyName(names->back())) return false;
        }
        start = end + 1;
    }
    return int32_t(names->size()) <= kMaxDepth;
}

// No names give the root itself. The result points into the tree and holds only until the tree
// changes or the mutex is released.
Key* FindKey(Key* root, const std::vector<std::u16string>& names) {
    Key* key = root;
    for (const std::u16string& name : names) {
        key = key->FindSubKey(name);
        if (!key) return nullptr;
    }
    return key;
}

// Runs a query on the up-to-date key of path; false when the hive or the key is missing.
template <typename Query>
bool Read(int32_t hiveIndex, const char16_t* path, Query query) {
    Hive* hive = HiveOf(hiveIndex);
    std::vector<std::u16string> names;
    if (!SplitPath(path, &names)) return false;
    if (!hive) {
        // Hives 0, 1 and 4 have just an empty root: KeyExists on 0 is true for "" and false for
        // "Software". Any other number fails even for the root.
        if (hiveIndex < 0 || hiveIndex > 4 || !names.empty()) return false;
        Key empty;
        return query(&empty);
    }
    // Held until the query returns, so queries copy out what they need and keep no pointers.
    std::lock_guard<std::mutex> guard(hive->mutex);
    if (!Refresh(hive)) return false;
    Key* key = FindKey(&hive->root, names);
    return key && query(key);
}

// Runs a change on the latest tree of the hive under its lock file and writes the file when the
// change succeeded. The change gets the root and the path's names and answers whether it changed
// anything; it must check everything before it changes the tree.
template <typename Change>
bool Write(int32_t hiveIndex, const char16_t* path, Change change) {
    Hive* hive = HiveOf(hiveIndex);
    std::vector<std::u16string> names;
    if (!hive || !SplitPath(path, &names)) return false;
    // Refused before a folder or lock file is made. The key itself is covered as well as all below
    // it, in any case of letters.
    if (hive == &g_machine && !names.empty() && KxUWcsCompareNoCase(names[0].c_str(), kHardware) == 0)
        return false;
    // The mutex orders the threads of this process, the lock file below orders processes. The
    // mutex is taken first on each write.
    std::lock_guard<std::mutex> guard(hive->mutex);
    std::string folder;
    // The lock file lives in this folder, so the folder must exist first. A change that is refused
    // later still leaves both behind.
    if (!ResolveFolder(&folder) || !CreateFolder(folder)) return false;
    hive->folder = folder;
    FileLock lock(FilePath(*hive, ".lock"));
    // Refresh must come after the lock, or another process could replace the file between the
    // reading and the change. It also sets readable, which is therefore tested last.
    if (!lock.IsHeld() || !Refresh(hive) || !hive->readable) return false;
    bool changed = false;
    // A refused change leaves the tree cached as it is, hence the rule that it checks before it
    // changes.
    if (!change(&hive->root, names, &changed)) return false;
    // Nothing to write counts as success, as when CreateKey finds the key already there.
    if (!changed) return true;
    std::string text;
    FormatHive(hive->root, hive->name, &text);
    // Stores the new file's identity in the hive, so the next Refresh does not read our own write
    // back.
    if (!ReplaceFile(hive->folder, FilePath(*hive, ".reg"), text, &hive->identity)) {
        hive->loaded = false;  // the tree is ahead of the file: read the file again
        return false;
    }
    return true;
}

// Walks down the path and adds what is missing. Only new keys and their direct parents get a new
// time: for "A\B\C" with A present, that is A, B and C but not the root.
Key* MakeKey(Key* root, const std::vector<std::u16string>& names, bool* changed) {
    Key* key = root;
    for (const std::u16string& name : names) {
        Key* sub = key->FindSubKey(name);
        if (!sub) {
            sub = key->AddSubKey(name);
            Touch(sub);
            Touch(key);
            *changed = true;
        }
        key = sub;
    }
    return key;
}

// A null name means the key's default value, whose name is empty.
std::u16string NameOf(const char16_t* name) {
    return name ? std::u16string(name) : std::u16string();
}

}  // namespace

// Only the variable changes here; each hive notices the new folder when it is next used.
void KxURegistryStore::SetFolder(const char16_t* folder) {
    KxUString8 utf8;
    KxUString8::FromWideUtf8(folder, &utf8, true);
    SetFolderVariable(utf8.GetData());
}

bool KxURegistryStore::GetFolder(KxUString* out) {
    std::string folder;
    if (!out || !ResolveFolder(&folder)) return false;
    return KxUString::FromUtf8(folder.c_str(), int32_t(folder.size()), out);
}

bool KxURegistryStore::KeyExists(int32_t hive, const char16_t* path) {
    return Read(hive, path, [](Key*) { return true; });
}

bool KxURegistryStore::CreateKey(int32_t hive, const char16_t* path) {
    return Write(hive, path, [](Key* root, const std::vector<std::u16string>& names, bool* changed) {
        MakeKey(root, names, changed);
        return true;
    });
}

bool KxURegistryStore::DeleteKey(int32_t hive, const char16_t* path, bool recursive) {
    return Write(hive, path, [recursive](Key* root, const std::vector<std::u16string>& names, bool* changed) {
        if (names.empty()) return false;
        // The parent is needed because its subKeys vector owns the key that is to go.
        Key* parent = FindKey(root, std::vector<std::u16string>(names.begin(), names.end() - 1));
        Key* key = parent ? parent->FindSubKey(names.back()) : nullptr;
        if (!key || (!recursive && !key->subKeys.empty())) return false;
        auto& subKeys = parent->subKeys;
        // Erasing the owning pointer frees the key and its whole branch, so key must not be used
        // afterwards.
        subKeys.erase(std::find_if(subKeys.begin(), subKeys.end(),
                                   [key](const std::unique_ptr<Key>& k) { return k.get() == key; }));
        Touch(parent);
        *changed = true;
        return true;
    });
}

bool KxURegistryStore::DeleteValue(int32_t hive, const char16_t* path, const char16_t* name) {
    const std::u16string valueName = NameOf(name);
    return Write(hive, path,
                 [&valueName](Key* root, const std::vector<std::u16string>& names, bool* changed) {
                     Key* key = FindKey(root, names);
                     Value* value = key ? key->FindValue(valueName) : nullptr;
                     if (!value) return false;
                     // FindValue points into the vector, so the pointer difference is the index to
                     // erase.
                     key->values.erase(key->values.begin() + (value - key->values.data()));
                     Touch(key);
                     *changed = true;
                     return true;
                 });
}

bool KxURegistryStore::QueryKeyInfo(int32_t hive, const char16_t* path, KxURegistryKeyInfo* info) {
    return Read(hive, path, [info](Key* key) {
        // Filled apart from info, which may be null. Name lengths exclude an ending zero, while
        // data sizes count one that was stored.
        KxURegistryKeyInfo result;
        result.subKeyCount = uint32_t(key->subKeys.size());
        for (const std::unique_ptr<Key>& sub : key->subKeys)
            result.longestSubKey = std::max(result.longestSubKey, uint32_t(sub->name.size()));
        result.valueCount = uint32_t(key->values.size());
        for (const Value& value : key->values) {
            result.longestValueName = std::max(result.longestValueName, uint32_t(value.name.size()));
            result.longestValueData = std::max(result.longestValueData, uint32_t(value.data.size()));
        }
        result.lastWrite = key->lastWrite;
        if (info) *info = result;
        return true;
    });
}

bool KxURegistryStore::QueryValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t* type,
                                  std::vector<uint8_t>* data) {
    const std::u16string valueName = NameOf(name);
    return Read(hive, path, [&](Key* key) {
        const Value* value = key->FindValue(valueName);
        if (!value) return false;
        if (type) *type = value->type;
        if (data) *data = value->data;
        return true;
    });
}

bool KxURegistryStore::SetValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t type,
                                const void* data, uint32_t size) {
    const std::u16string valueName = NameOf(name);
    // Checked before Write, because MakeKey would otherwise have added keys for a value that is
    // then refused. Null data is fine with size 0.
    if (!IsValidValueName(valueName) || (size > 0 && !data)) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    return Write(hive, path, [&](Key* root, const std::vector<std::u16string>& names, bool* changed) {
        Key* key = MakeKey(root, names, changed);
        Value* value = key->FindValue(valueName);
        if (!value) {
            // Type and data are filled in below. A value that exists keeps its place in the order
            // and the spelling of its first write.
            key->values.push_back({valueName, 0, {}});
            value = &key->values.back();
        }
        value->type = type;
        value->data.assign(bytes, bytes + size);
        Touch(key);
        *changed = true;
        return true;
    });
}

// Callers count up from 0 until false. Each call locks and refreshes anew, so indices may shift
// between calls when the key changes.
bool KxURegistryStore::EnumSubKey(int32_t hive, const char16_t* path, int32_t index, std::u16string* name,
                                  int64_t* lastWrite) {
    return Read(hive, path, [&](Key* key) {
        if (index < 0 || size_t(index) >= key->subKeys.size()) return false;
        if (name) *name = key->subKeys[size_t(index)]->name;
        if (lastWrite) *lastWrite = key->subKeys[size_t(index)]->lastWrite;
        return true;
    });
}

bool KxURegistryStore::EnumValue(int32_t hive, const char16_t* path, int32_t index, std::u16string* name,
                                 uint32_t* type) {
    return Read(hive, path, [&](Key* key) {
        if (index < 0 || size_t(index) >= key->values.size()) return false;
        if (name) *name = key->values[size_t(index)].name;
        if (type) *type = key->values[size_t(index)].type;
        return true;
    });
}
