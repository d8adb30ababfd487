#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxUString;

// Stateless access to a registry hive given by its index (0 classes root, 1 current configuration,
// 2 current user, 3 local machine, 4 users) and a key path of names joined by "\". Every failure
// is a false result (or 0 for the counters); nothing is reported.
class KX_API KxUSysRegistry {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static bool KeyExists(int32_t hive, const char16_t* path);
    static bool CreateKey(int32_t hive, const char16_t* path);
    static bool DeleteKey(int32_t hive, const char16_t* path, bool recursive);
    static bool DeleteValue(int32_t hive, const char16_t* path, const char16_t* name);
    // Every out parameter may be none; names count units, data bytes; the time is a file time.
    static bool QueryKeyInfo(int32_t hive, const char16_t* path, uint32_t* subKeyCount,
                             uint32_t* longestSubKey, uint32_t* valueCount, uint32_t* longestValueName,
                             uint32_t* longestValueData, int64_t* lastWrite);
    // The raw value: size is the buffer's byte size in and the value's out. No buffer asks the size
    // only; a short one gets the bytes that fit and the answer false. Any type succeeds.
    static bool QueryValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t* type,
                           void* buffer, uint32_t* size);
    static bool QueryValueType(int32_t hive, const char16_t* path, const char16_t* name, uint32_t* type);
    static bool ValueExists(int32_t hive, const char16_t* path, const char16_t* name);
    static bool ReadDWord(int32_t hive, const char16_t* path, const char16_t* name, uint32_t* out);
    static bool ReadQWord(int32_t hive, const char16_t* path, const char16_t* name, uint64_t* out);
    static bool ReadBool(int32_t hive, const char16_t* path, const char16_t* name, bool* out);
    // A type-1 value without its terminator; extra access rights have no meaning here.
    static bool ReadString(int32_t hive, const char16_t* path, const char16_t* name, KxUString* out,
                           uint32_t extraAccess);
    static bool SetValue(int32_t hive, const char16_t* path, const char16_t* name, uint32_t type,
                         const void* data, uint32_t size);
    static bool WriteString(int32_t hive, const char16_t* path, const char16_t* name, const char16_t* text);
    static bool WriteDWord(int32_t hive, const char16_t* path, const char16_t* name, uint32_t value);
    static bool WriteBool(int32_t hive, const char16_t* path, const char16_t* name, bool value);
    static bool WriteQWord(int32_t hive, const char16_t* path, const char16_t* name, uint64_t value);
    // Keys have no class texts: the class comes back empty.
    static bool EnumSubKey(int32_t hive, const char16_t* path, int32_t index, KxUString* name,
                           KxUString* className, int64_t* lastWrite);
    static bool EnumValue(int32_t hive, const char16_t* path, int32_t index, KxUString* name, uint32_t* type);
    static int32_t CountSubKeys(int32_t hive, const char16_t* path);
    static int32_t CountValues(int32_t hive, const char16_t* path);
    static const char16_t* GetHiveName(int32_t hive);  // "???" for an unknown index
    // base, then "\" and each part that is not none.
    static bool JoinPath(const char16_t* base, const char16_t* name, KxUString* out);
    static bool JoinPath2(const char16_t* base, const char16_t* a, const char16_t* b, KxUString* out);
    static bool JoinPath3(const char16_t* base, const char16_t* a, const char16_t* b, const char16_t* c,
                          KxUString* out);
};
