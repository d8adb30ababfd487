#pragma once
#include <cstddef>

#include "runtime/data.h"
#include "runtime/vector.h"

class KxUExOptionSet;
class KxUName;
class KxUOptionSet;
class KxUOptionValidator;
class KxUReadStream;
class KxUString;
class KxUString8;
class KxUWriteStream;
class KxUXMLStream;

// Set flags.
enum : uint32_t {
    kKxUOptionSetInherited = 0x1,  // carried into sets that dotted definitions create below 0x100
    kKxUOptionSetArray = 0x2,
    kKxUOptionSetShownEmpty = 0x4,
    kKxUOptionSetTransient = 0x8,
    kKxUOptionSetPassInherited = 0x100,
};
// Option flags.
enum : uint32_t {
    kKxUOptionSingle = 0x2,   // the sub-set is presented as one option
    kKxUOptionOwnName = 0x4,  // the URL is "dazuro:" + name
};
// Tag bits.
enum : uint32_t {
    kKxUOptionMarked = 0x10,
    kKxUOptionDefault = 0x20,
};

// One option record of an extended set: a named value or a nested set, with its editor class,
// flags, tag, level and validator; the name is set through SetName only. Allocated through KxUMemory and
// owned by its set. The class also is the component "KxUOption", whose first Init creates the global option
// trees.
class KX_API KxUOption {
    // First, so that the name, its length and hash, a short name's bytes, the sub-set and the value
    // that a path step reads lie together; names of up to 15 bytes live inside the record.
    char* m_name = nullptr;
    int32_t m_nameLength = 0;
    uint32_t m_nameHash = 0;
    char m_shortName[16] = {};

public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxUOption() = default;
    KxUOption(const char* name, const KxUData& value);
    static KxUOption* CopyConstruct(const KxUOption& other);  // shares validator and sub-set
    ~KxUOption();
    KxUOption(const KxUOption&) = delete;
    KxUOption& operator=(const KxUOption&) = delete;

    void Assign(const KxUOption& other);
    bool Equals(const KxUOption& other) const;  // validators are not compared
    void SetSubSet(KxUOptionSet* subSet);       // clears the value to kind none
    void SetValue(const KxUData& value);        // releases the sub-set
    void SetValidator(KxUOptionValidator* validator);
    const char* GetName() const { return m_name; }  // null when the record has none
    void SetName(const char* name);
    void SetNameN(const char* name, int32_t n);
    void SetClass(const char* className);  // null or empty: none
    // The name is exactly the first n bytes of word (whose hash HashName gave).
    bool HasName(const char* word, size_t n, uint32_t hash) const {
        return hash == m_nameHash && size_t(m_nameLength) == n && NameEquals(word, n);
    }
    // FNV-1a over the bytes.
    static uint32_t HashName(const char* word, size_t n) {
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < n; ++i) hash = (hash ^ uint8_t(word[i])) * 16777619u;
        return hash;
    }
    uint32_t GetNameHash() const { return m_nameHash; }

    KxUOptionSet* subSet = nullptr;
    KxUData value;
    char* className = nullptr;
    uint32_t flags = 0;
    uint32_t tag = 0;
    int32_t level = 0;
    KxUOptionValidator* validator = nullptr;

private:
    bool NameEquals(const char* word, size_t n) const {
        for (size_t i = 0; i < n; ++i) {
            if (m_name[i] != word[i]) return false;
        }
        return true;
    }
    void FreeName();
};

// An option set as the engine sees it: a counted node of the option tree that answers through its
// virtual operations, so that sets of other subsystems (registry views, plug-in sets) can stand in
// any place of a tree. The parent pointer is not counted; the option that holds a set counts it.
// Reference counts are plain integers: sets of the global trees are counted under the options lock.
class KX_API KxUOptionSet {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxUOptionSet();
    KxUOptionSet(const KxUOptionSet&) = delete;
    KxUOptionSet& operator=(const KxUOptionSet&) = delete;

    // Generic operations, built on the others.
    virtual bool HasOptionsAtLevel(int32_t level);
    virtual bool HasSubSetsAtLevel(int32_t level);
    virtual const char16_t* GetOptionUserName(int32_t index);  // null when the texts have none
    // Appends counted names (KxUName*) to names; the count appended.
    virtual int32_t GetEnumChoices(int32_t index, KxUPtrVector<KxUName>* names);
    virtual ~KxUOptionSet();
    virtual uint32_t GetFlags() = 0;
    virtual int32_t GetCount() = 0;
    virtual const char* GetOptionName(int32_t index) = 0;
    virtual const char* GetOptionClass(int32_t index) = 0;
    virtual uint32_t GetOptionFlags(int32_t index) = 0;
    virtual uint32_t GetOptionTag(int32_t index) = 0;
    virtual void SetOptionTag(int32_t index, uint32_t tag) = 0;
    virtual int32_t GetOptionLevel(int32_t index) = 0;
    virtual bool IsOptionDisabled(int32_t index, void* context) = 0;
    virtual bool GetOptionLimits(int32_t index, KxUData* minimum, KxUData* maximum) = 0;
    // Copies the value when one is given; the sub-set, not counted, or null.
    virtual KxUOptionSet* GetValue(int32_t index, KxUData* value) = 0;
    // Only the store and the validator's answer: tags and change counts are SetValueAt's.
    virtual bool SetValue(int32_t index, const KxUData& value, KxUString* errorText) = 0;
    virtual void Apply() = 0;
    virtual void* GetExtension(int32_t id);
    virtual const char* GetText();
    virtual bool DuplicateElement(int32_t index);
    virtual bool RemoveElement(int32_t index);

    void AddRef() { ++m_refCount; }
    void Release();  // deletes the set when the count goes from 1 to 0
    int32_t GetRefCount() const { return m_refCount; }
    // Only for arrays (flag 0x2); false for other sets.
    bool DuplicateArrayElement(int32_t index);
    bool RemoveArrayElement(int32_t index);

    KxUOptionSet* GetSubSet(int32_t index) { return GetValue(index, nullptr); }
    int32_t GetValueKind(int32_t index);  // 0 for a sub-set
    bool IsValueOption(int32_t index, KxUData* value);
    bool IsArray() { return (GetFlags() & kKxUOptionSetArray) != 0; }

    const char* GetName() const { return m_name ? m_name : ""; }
    void SetName(const char* name);

    // The stored forms; runtime/option_stream.h, option_xml.h and option_registry.h describe them.
    void WriteStream(KxUWriteStream* stream);
    bool WriteXml(KxUXMLStream* archive);
    bool WriteRegistry(const char* key, uint32_t mode);
    bool WriteRegistryAt(const char* base, uint32_t mode);

    KxUOptionSet* GetParent() const { return m_parent; }
    void SetParent(KxUOptionSet* parent) { m_parent = parent; }
    int32_t GetChangeCount() const { return m_changeCount; }
    void CountChange() { ++m_changeCount; }
    // Counts a change of every set above this one; an array's option in its parent loses 0x20.
    void NotifyParents();

    // Dotted paths below the root: the set's path, "." when not empty, the option's name.
    void GetPath(KxUString8* out) const;
    void GetOptionPath(int32_t index, KxUString8* out);
    void GetOptionUrl(int32_t index, KxUString8* out);
    // At the last ".": head before, leaf after; without one the whole path is the leaf.
    static void SplitPath(const char* path, KxUString8* leaf, KxUString8* head);
    // The first option whose name is exactly the first n bytes of word; -1 when none.
    int32_t FindWord(const char* word, size_t n);

    // The global trees (option_global.cpp). Every operation takes the options lock for its whole
    // duration; the Get/Set/Try forms work on the current tree.
    static void LockGlobal();
    static void UnlockGlobal();
    static bool IsDefiningOptions();
    static void SetDefiningOptions(bool on);

    static void DefineGlobalBool(const char* path, bool def, int32_t level, uint32_t flags,
                                 const char* className, KxUOptionValidator* validator);
    static void DefineGlobalInt32(const char* path, int32_t def, int32_t level, uint32_t flags,
                                  const char* className, KxUOptionValidator* validator);
    static void DefineGlobalDouble(const char* path, double def, int32_t level, uint32_t flags,
                                   const char* className, KxUOptionValidator* validator);
    static void DefineGlobalLinear(const char* path, double def, int32_t level, uint32_t flags,
                                   const char* className, KxUOptionValidator* validator);
    static void DefineGlobalAngle(const char* path, double def, int32_t level, uint32_t flags,
                                  const char* className, KxUOptionValidator* validator);
    static void DefineGlobalTime(const char* path, int64_t def, int32_t level, uint32_t flags,
                                 const char* className, KxUOptionValidator* validator);
    static void DefineGlobalName(const char* path, KxUName* def, int32_t level, uint32_t flags,
                                 const char* className, KxUOptionValidator* validator);
    static void DefineGlobalWString(const char* path, const char16_t* def, int32_t level, uint32_t flags,
                                    const char* className, KxUOptionValidator* validator);
    static void DefineGlobalValue(const char* path, const KxUData& def, int32_t level, uint32_t flags,
                                  const char* className, KxUOptionValidator* validator);
    static bool DefineAndGetBool(const char* path, bool def, int32_t level, uint32_t flags,
                                 const char* className, KxUOptionValidator* validator);
    static int32_t DefineAndGetInt32(const char* path, int32_t def, int32_t level, uint32_t flags,
                                     const char* className, KxUOptionValidator* validator);
    static double DefineAndGetDouble(const char* path, double def, int32_t level, uint32_t flags,
                                     const char* className, KxUOptionValidator* validator);
    // The template becomes the current tree's set; the default tree gets a prepared copy.
    static void DefineGlobalSet(const char* path, KxUExOptionSet* templateSet, int32_t level, uint32_t flags,
                                const char* className);
    static void SetGlobalSetFlags(const char* path, uint32_t flags);
    static void ReplaceGlobalSubSet(const char* path, KxUExOptionSet* set);
    static void RemoveGlobalOption(const char* path);
    static void ResetGlobalOption(const char* path);

    static bool GetGlobalBool(const char* path);
    static int32_t GetGlobalInt32(const char* path);
    static double GetGlobalDouble(const char* path);
    static double GetGlobalLinear(const char* path);
    static double GetGlobalAngle(const char* path);
    static int64_t GetGlobalTime(const char* path);
    static KxUName* GetGlobalName(const char* path);  // counted; null when absent
    static bool GetGlobalWString(const char* path, KxUString* out);
    static bool GetGlobalValue(const char* path, KxUData* value);
    static bool TryGetGlobalBool(const char* path, bool* out);
    static bool TryGetGlobalInt32(const char* path, int32_t* out);
    static bool TryGetGlobalDouble(const char* path, double* out);
    static bool TryGetGlobalLinear(const char* path, double* out);
    static bool TryGetGlobalAngle(const char* path, double* out);
    static bool TryGetGlobalTime(const char* path, int64_t* out);
    static bool TryGetGlobalName(const char* path, KxUName** out);
    static bool TryGetGlobalWString(const char* path, KxUString* out);
    static bool TryGetGlobalValue(const char* path, KxUData* value);
    static bool SetGlobalBool(const char* path, bool value);
    static bool SetGlobalInt32(const char* path, int32_t value);
    static bool SetGlobalDouble(const char* path, double value);
    static bool SetGlobalLinear(const char* path, double value);
    static bool SetGlobalAngle(const char* path, double value);
    static bool SetGlobalTime(const char* path, int64_t value);
    static bool SetGlobalName(const char* path, KxUName* value);
    static bool SetGlobalWString(const char* path, const char16_t* value);
    static bool SetGlobalValue(const char* path, const KxUData& value);
    static bool SetGlobalSetText(const char* path, const char* text);
    // Installs the loaded set (counted up) and layers it over both trees.
    static void SetGlobalLoaded(KxUExOptionSet* set);
    static KxUExOptionSet* GetGlobalLoaded();
    static void RefreshGlobalNames();

    // Without locking: the caller holds the options lock.
    static KxUExOptionSet* GetGlobalSet();
    static KxUExOptionSet* GetGlobalDefaultSet();
    static KxUOptionSet* FindGlobalSubSet(const char* path);
    static KxUOptionSet* FindGlobalDefaultSubSet(const char* path);
    static KxUOptionSet* ResolveGlobal(const char* path, int32_t* index);
    static KxUOptionSet* ResolveGlobalDefault(const char* path, int32_t* index);
    static bool IsGlobalDefined(const char* path);

protected:
    int32_t m_refCount = 0;
    int32_t m_changeCount = 1;
    KxUOptionSet* m_parent = nullptr;
    char* m_name = nullptr;
};

// The set that stores option records, in definition order. No operation locks: callers hold the
// options lock when the set belongs to a global tree. Absent paths give false, 0, 0.0, null or -1.
class KX_API KxUExOptionSet : public KxUOptionSet {
public:
    KxUExOptionSet() = default;
    ~KxUExOptionSet() override;

    // The stored forms; runtime/option_stream.h, option_xml.h and option_registry.h describe them.
    static KxUExOptionSet* ReadStream(KxUReadStream* stream);
    static KxUExOptionSet* ReadXml(KxUXMLStream* archive);
    bool ReadXmlContent(KxUXMLStream* archive);
    static KxUExOptionSet* ReadRegistry(const char* key, uint32_t mode);

    uint32_t GetFlags() override { return m_flags; }
    int32_t GetCount() override { return m_options.GetLength(); }
    const char* GetOptionName(int32_t index) override;
    const char* GetOptionClass(int32_t index) override;
    uint32_t GetOptionFlags(int32_t index) override;
    uint32_t GetOptionTag(int32_t index) override;
    void SetOptionTag(int32_t index, uint32_t tag) override;
    int32_t GetOptionLevel(int32_t index) override;
    bool IsOptionDisabled(int32_t index, void* context) override;
    bool GetOptionLimits(int32_t index, KxUData* minimum, KxUData* maximum) override;
    KxUOptionSet* GetValue(int32_t index, KxUData* value) override;
    bool SetValue(int32_t index, const KxUData& value, KxUString* errorText) override;
    void Apply() override {}
    const char* GetText() override { return m_text; }
    bool DuplicateElement(int32_t index) override;
    bool RemoveElement(int32_t index) override;

    void SetFlags(uint32_t flags) { m_flags = flags; }
    void SetText(const char* text);
    KxUOption* GetOption(int32_t index) { return m_options[index]; }

    // The set takes ownership of the record and adopts it.
    void AddOption(KxUOption* option);
    void InsertOptionAt(int32_t index, KxUOption* option);
    void ReplaceOptionAt(int32_t index, KxUOption* option);
    void RemoveOptionAt(int32_t index);
    int32_t FindOption(const char* name);
    int32_t FindWordDirect(const char* word, size_t n, uint32_t hash) const;  // FindWord over the records

    // The set that holds the path's last word (not counted) and its index there, -1 when absent;
    // a path that stops early gives the deepest set reached.
    KxUOptionSet* Resolve(const char* path, int32_t* index);
    // Where a definition of the path goes: null when the option exists or the path cannot be
    // defined; else the set that receives the leaf, creating the missing sets on the way.
    KxUExOptionSet* ResolveForDefine(const char* path, KxUString8* leaf);
    KxUExOptionSet* CreatePath(const char* rest, KxUString8* leaf);
    KxUOptionSet* FindSubSet(const char* path);  // this set for an empty path

    bool GetBool(const char* path);
    int32_t GetInt32(const char* path);
    double GetDouble(const char* path);
    double GetLinear(const char* path);
    double GetAngle(const char* path);
    int64_t GetTime(const char* path);
    KxUName* GetName(const char* path);  // counted
    using KxUOptionSet::GetName;
    bool GetWString(const char* path, KxUString* out);
    bool TryGetBool(const char* path, bool* out);
    bool TryGetInt32(const char* path, int32_t* out);
    bool TryGetDouble(const char* path, double* out);
    bool TryGetLinear(const char* path, double* out);
    bool TryGetAngle(const char* path, double* out);
    bool TryGetTime(const char* path, int64_t* out);
    bool TryGetName(const char* path, KxUName** out);  // the old reference in out is released
    bool TryGetValue(const char* path, KxUData* value);
    bool GetValueAtPath(const char* path, KxUData* value);

    bool SetBool(const char* path, bool value);
    bool SetInt32(const char* path, int32_t value);
    bool SetDouble(const char* path, double value);
    bool SetLinear(const char* path, double value);
    bool SetAngle(const char* path, double value);
    bool SetTime(const char* path, int64_t value);
    bool SetName(const char* path, KxUName* value);
    using KxUOptionSet::SetName;
    bool SetWString(const char* path, const char16_t* value);
    bool SetValueAtPath(const char* path, const KxUData& value);
    bool SetValueAtPathWithError(const char* path, const KxUData& value, KxUString* errorText);
    // The one place where a value changes: kind check, equality, validator, tag and change count.
    bool SetValueAt(int32_t index, const KxUData& value, KxUString* errorText);
    // The same rules for an option of any set.
    static bool SetValueAt(KxUOptionSet* set, int32_t index, const KxUData& value, KxUString* errorText);
    // A deep copy that keeps the options with tag 0x20 and, of the sets that are not arrays, the
    // defaults inside them: what a loaded tree contributes to the default tree.
    KxUExOptionSet* CopyDefaults();

    void DefineBool(const char* path, bool def, int32_t level, uint32_t flags, const char* className,
                    KxUOptionValidator* validator);
    void DefineInt32(const char* path, int32_t def, int32_t level, uint32_t flags, const char* className,
                     KxUOptionValidator* validator);
    void DefineDouble(const char* path, double def, int32_t level, uint32_t flags, const char* className,
                      KxUOptionValidator* validator);
    void DefineLinear(const char* path, double def, int32_t level, uint32_t flags, const char* className,
                      KxUOptionValidator* validator);
    void DefineAngle(const char* path, double def, int32_t level, uint32_t flags, const char* className,
                     KxUOptionValidator* validator);
    void DefineTime(const char* path, int64_t def, int32_t level, uint32_t flags, const char* className,
                    KxUOptionValidator* validator);
    void DefineName(const char* path, KxUName* def, int32_t level, uint32_t flags, const char* className,
                    KxUOptionValidator* validator);
    void DefineWString(const char* path, const char16_t* def, int32_t level, uint32_t flags,
                       const char* className, KxUOptionValidator* validator);
    void DefineValue(const char* path, const KxUData& def, int32_t level, uint32_t flags,
                     const char* className, KxUOptionValidator* validator);
    // The template (not an array) is marked default and held, counted, by a new option.
    void MergeSet(const char* path, KxUExOptionSet* templateSet, int32_t level, uint32_t flags,
                  const char* className);

    // Filter bits: 0x1/0x2 with/without tag 0x20, 0x4/0x8 with/without tag 0x10, 0x10/0x20 only/no
    // plain sub-sets, 0x40/0x80 only/no single-option sub-sets, 0x100 no sub-sets, 0x200 only sub-sets.
    KxUExOptionSet* Copy(uint32_t filter);  // count 0
    static KxUOption* DeepCopyOption(KxUOptionSet* set, int32_t index);
    KxUOption* DeepCopyOption(int32_t index) { return DeepCopyOption(this, index); }
    static bool SetsEqual(KxUOptionSet* a, KxUOptionSet* b);  // values and nesting only
    bool SetsEqual(KxUOptionSet* other) { return SetsEqual(this, other); }

    void MarkDefaults(bool on);
    void Touch();
    void Readopt();
    void RefreshNames();

    // Merging (option_merge.cpp). Results OR 0x1 value refused, 0x2 not inserted, 0x4 not
    // replaced, 0x8 array could not grow, 0x10 could not shrink, 0x20 kinds met without insertion.
    uint32_t ApplySet(KxUOptionSet* source, uint32_t mergeFlags);
    uint32_t ApplySetInserting(KxUOptionSet* source, uint32_t mergeFlags);
    uint32_t CopyOptionFrom(int32_t index, KxUOptionSet* source, int32_t sourceIndex, uint32_t mergeFlags,
                            bool insert);
    static uint32_t CopyOptionFrom(KxUOptionSet* target, int32_t index, KxUOptionSet* source,
                                   int32_t sourceIndex, uint32_t mergeFlags, bool insert);
    uint32_t CopyArrayFrom(KxUOptionSet* source);
    // The default tree's copy of a template defined at path, with the loaded values layered in.
    static KxUExOptionSet* PrepareDefaultCopy(const char* path, KxUExOptionSet* templateSet);

private:
    void Adopt(KxUOption* option);
    void Detach(KxUOption* option);

    uint32_t m_flags = 0;
    char* m_text = nullptr;
    KxUPtrVector<KxUOption> m_options;
    // The name hash of each record as it was inserted, side by side, so that a path step reads
    // one cache line per set instead of every record.
    KxUIntVector m_nameHashes;
};
