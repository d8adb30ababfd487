#pragma once
#include <cstdint>

#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/vector.h"

// A live registry key seen as an option set: sub-keys first, as sub-sets (views made on first
// use), then the values, as options whose strings and numbers read and write through. The name
// lists are read once, at construction; a write after someone else changed the key is refused,
// since the indices may no longer name the same values.
class KX_API KxURegistryOptionSet : public KxUOptionSet {
public:
    KxURegistryOptionSet(int32_t hive, const char16_t* keyPath);
    ~KxURegistryOptionSet() override;

    const char16_t* GetOptionUserName(int32_t index) override;
    // Transient, so that no form of option sets writes the view out, and 0x20.
    uint32_t GetFlags() override { return 0x28; }
    int32_t GetCount() override { return m_subKeyNames.GetLength() + m_valueNames.GetLength(); }
    const char* GetOptionName(int32_t index) override;
    const char* GetOptionClass(int32_t index) override;
    uint32_t GetOptionFlags(int32_t) override { return 0; }
    uint32_t GetOptionTag(int32_t) override { return 0; }
    void SetOptionTag(int32_t, uint32_t) override {}
    int32_t GetOptionLevel(int32_t) override { return 1; }
    bool IsOptionDisabled(int32_t, void*) override { return false; }
    bool GetOptionLimits(int32_t, KxUData*, KxUData*) override { return false; }
    // Strings and 32-bit numbers only: values of other types leave the caller's value as it was.
    KxUOptionSet* GetValue(int32_t index, KxUData* value) override;
    bool SetValue(int32_t index, const KxUData& value, KxUString* errorText) override;
    void Apply() override {}

    bool IsInSync();
    bool Resync();  // accepts the key as it is now; the name lists stay
    void ReleaseChildren();
    int32_t GetSubKeyCount() const { return m_subKeyNames.GetLength(); }
    int32_t GetRegistryOptionCount() const { return m_valueNames.GetLength(); }
    // UTF-8, lower case, "_" doubled and "." as "_", so that names never read as dotted paths.
    // Freed with KxUStrFree.
    static char* MakeOptionName(const char16_t* name);
    // Drops the cached children of the registry views in a tree, so that they are made again with
    // fresh name lists; sets with flags 0x40 are not entered.
    static void SyncTree(KxUOptionSet* set);

private:
    int64_t QueryLastWrite() const;
    bool IsSubKey(int32_t index) const { return index >= 0 && index < m_subKeyNames.GetLength(); }
    const char16_t* ValueName(int32_t index) const;  // null unless a value index

    int32_t m_hive;
    KxUString m_keyPath;
    int64_t m_lastWrite = 0;
    KxUPtrVector<char16_t> m_subKeyNames;
    KxUPtrVector<KxURegistryOptionSet> m_children;  // counted; null until asked for
    KxUPtrVector<char16_t> m_valueNames;
    KxUPtrVector<char> m_optionNames;
};
