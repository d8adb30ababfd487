#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One hive's keys in memory and its text form, the ".reg" export format.
namespace kx_registry_store {

constexpr int32_t kMaxKeyName = 255;      // units
constexpr int32_t kMaxValueName = 16383;  // units
constexpr int32_t kMaxDepth = 512;        // key levels below the root

struct Value {
    std::u16string name;
    uint32_t type = 0;
    std::vector<uint8_t> data;
};

struct Key {
    std::u16string name;
    int64_t lastWrite = 0;                      // 100 ns since 1601
    bool readOnly = false;                      // shown from the machine, never stored
    std::vector<Value> values;                  // in the order they were made
    std::vector<std::unique_ptr<Key>> subKeys;  // sorted by the no-case compare

    Key* FindSubKey(const std::u16string& name) const;
    Key* AddSubKey(const std::u16string& name);  // keeps the order; the caller checks it is new
    Value* FindValue(const std::u16string& name);
};

// A name the hive file can always carry: not too long, no unit below U+0020, no unpaired surrogate,
// and for keys neither empty nor holding "\".
bool IsValidKeyName(const std::u16string& name);
bool IsValidValueName(const std::u16string& name);

// The file text of a hive named hiveName ("HKEY_CURRENT_USER"); read-only keys are left out.
void FormatHive(const Key& root, const char* hiveName, std::string* text);
// Reads a hive file's bytes (UTF-8 with or without its mark, or UTF-16LE with its mark; LF or
// CR LF) into root. Lines that are not understood are skipped and logged with file and line;
// sections of other hives and those below skipBelow (a top-level key name) are skipped quietly.
void ParseHive(const std::string& bytes, const char* hiveName, const char16_t* skipBelow,
               const std::string& fileName, Key* root);

}  // namespace kx_registry_store
