#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/api.h"

class KxUString;

// What QueryKeyInfo tells about one key: counts, the longest sub-key and value names in units,
// the largest value in bytes, and the last-write file time (100 ns since 1601).
struct KxURegistryKeyInfo {
    uint32_t subKeyCount = 0;
    uint32_t longestSubKey = 0;
    uint32_t valueCount = 0;
    uint32_t longestValueName = 0;
    uint32_t longestValueData = 0;
    int64_t lastWrite = 0;
};

// The registry itself: hives 2 (current user) and 3 (local machine) of keys with typed values, each
// kept in one text file in the ".reg" export form inside the registry folder; hives 0, 1 and 4 hold
// no keys and refuse writes. Names are compared without case and keep the case they were made with.
// Every write is applied under the hive's lock file to the latest file and renamed into place, so
// processes sharing the folder never lose each other's changes; reads pick up the file when it
// changed. A hive file that is there but cannot be read reads as an empty hive and refuses writes. Below
// "HARDWARE" the machine hive shows the processors and refuses every change. Paths are key names joined by
// "\"; an empty or null path is the hive's root key.
class KX_API KxURegistryStore {
public:
    // The folder is $KX_REGISTRY_DIR when set, else <configuration folder>/VizodaZaza/registry.
    // Setting it sets that variable, so child processes use the same folder; none goes back to the default.
    static void SetFolder(const char16_t* folder);
    static bool GetFolder(KxUString* out);

    static bool KeyExists(int32_t hive, const char16_t* path);
    static bool CreateKey(int32_t hive, const char16_t* path);  // missing parents too
    // Not recursive: only a key without sub-keys goes. The root key never goes.
    static bool DeleteKey(int32_t hive, const char16_t* path, bool recursive);
    static bool DeleteValue(int32_t hive, const char16_t* path, const char16_t* name);
    static bool QueryKeyInfo(int32_t hive, const char16_t* path, KxURegistryKeyInfo* info);
    // The value's type and bytes; false when the key or the value is missing.
    static bool QueryValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t* type,
                           std::vector<uint8_t>* data);
    // Makes the key (and missing parents) and stores the value, replacing one of the same name.
    static bool SetValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t type,
                         const void* data, uint32_t size);
    // Sub-keys in no-case order, values in the order they were made.
    static bool EnumSubKey(int32_t hive, const char16_t* path, int32_t index, std::u16string* name,
                           int64_t* lastWrite);
    static bool EnumValue(int32_t hive, const char16_t* path, int32_t index, std::u16string* name,
                          uint32_t* type);
};
