#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/element.h"
#include "runtime/api.h"
#include "runtime/dict.h"
#include "runtime/string.h"
#include "scene/instance_link.h"
#include "scene/property.h"

class KxOpPropertyNode;
struct KxOpUserPropertyChange;
class KxOpState;
class KxUData;
class KxUName;

class KxOpFindCacheDict;

// What a category or value level reads at a node: the properties of the node's selected category,
// none when they come straight from an attribute already read at another link of the same node.
class KX_API KxOpFindCacheCategoryReader {
public:
    KxOpFindCacheCategoryReader() = default;
    KxOpFindCacheCategoryReader(const KxOpFindCacheCategoryReader&) = delete;
    KxOpFindCacheCategoryReader& operator=(const KxOpFindCacheCategoryReader&) = delete;

    const KxOaPropertyVector* Read(KxOpPropertyNode* node);
    // Whether adding any of those properties added something.
    template <class Add>
    bool AddEach(KxOpPropertyNode* node, Add add) {
        const KxOaPropertyVector* list = Read(node);
        bool added = false;
        for (int32_t i = 0; list && i < list->GetLength(); ++i) added = add(*list->GetAt(i)) || added;
        return added;
    }
    void ForgetNodes() { m_scannedNodes.Clear(); }

private:
    KxUDict m_scannedNodes;
    KxOaPropertyVector m_scratch;
};

// One level of the find cache, filled by walking the model's links in pre-order through a property
// node. A level remembers where its walk stopped, so scans in slices or after a cancel go on from
// there; only a level that has no position yet (never scanned, or reset) starts at the root.
class KX_API KxOpFindCacheBase {
public:
    enum : int32_t { eNotScanned = 0, ePartlyScanned = 1, eComplete = 2, eScanning = 3 };
    // Kinds: 1 all at once under a progress, 2 in a slice until something new after 250 ms,
    // 3 until the first node adding something new, 4 in a slice of 250 ms.
    enum : int32_t { eKindProgress = 1, eKindSliceUntilNew = 2, eKindUntilNew = 3, eKindSlice = 4 };

    KxOpFindCacheBase(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name);  // name counted up
    virtual ~KxOpFindCacheBase();
    KxOpFindCacheBase(const KxOpFindCacheBase&) = delete;
    KxOpFindCacheBase& operator=(const KxOpFindCacheBase&) = delete;

    // The scan state after scanning the model as the kind says.
    int32_t Update(int32_t kind);

    int32_t GetScanState() const { return m_scanState; }
    KxOpFindCacheDict* GetParent() const { return m_parent; }
    KxUName* GetName() const { return m_name; }
    int32_t GetScannedCount() const { return m_scannedCount; }
    // The link the next scan starts at; null when none is pending.
    KxOaInstanceLink* GetScanLink() const { return m_position ? m_position->current : nullptr; }
    // Back to not scanned: the next scan starts at the root.
    void ResetScan();

protected:
    // The level's link when it is in the current scene, else null.
    KxOaInstanceLink* LinkInScene(const KxOpUserPropertyChange& change) const;
    // The link's node scanned into this level again; whether it added something.
    bool ScanLinkAgain(KxOaInstanceLink* link);
    void ForgetScannedNodes() { m_reader.ForgetNodes(); }

    virtual void BeginScan(KxOpPropertyNode* node);
    // True when the node added something new.
    virtual bool ScanNode(KxOpPropertyNode* node) = 0;
    virtual void EndScan(KxOpPropertyNode* node);
    KxOpState* m_state;
    KxOpFindCacheCategoryReader m_reader;  // used by the category and value levels

private:
    KxOaInstanceLink* RootLink() const;
    double CountLinks() const;

    KxOpFindCacheDict* m_parent;
    KxUName* m_name;
    int32_t m_scanState = eNotScanned;
    std::optional<KxOaLinkIterator> m_position;
    double m_total = 0;
    int32_t m_scannedCount = 0;
};

// A level whose children are keyed by name, listed item category and name property first, then by
// user name.
class KX_API KxOpFindCacheDict : public KxOpFindCacheBase {
public:
    KxOpFindCacheDict(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name);
    ~KxOpFindCacheDict() override;

    KxOpFindCacheBase* Find(const KxUName* name) const;
    int32_t GetSortedCount() const { return int32_t(m_sorted.size()); }
    KxOpFindCacheBase* GetSortedChild(int32_t index) const { return m_sorted[size_t(index)]; }

protected:
    void EndScan(KxOpPropertyNode* node) override;
    void AddChild(KxOpFindCacheBase* child);
    void DeleteChildren();
    void RebuildSortedList();
    // Children whose internal and user names are those the change gives (when it gives them).
    template <class Visit>
    int32_t ForEachNamedChild(const char16_t* internalName, const char16_t* userName, Visit visit) const;
    const std::vector<KxOpFindCacheBase*>& Children() const { return m_children; }

private:
    std::vector<KxOpFindCacheBase*> m_children;  // owned, in the order met
    KxUDict m_byName;
    std::vector<KxOpFindCacheBase*> m_sorted;
};

class KxOpFindPropertyCache;

// The document's find cache: one child per category name met in the model.
class KX_API KxOpFindCache : public KxOpFindCacheDict {
public:
    // The kinds the option and hyperlink lists ask with.
    enum : int32_t { eModeCategories = eKindProgress, eModeProperties = eKindSlice };

    explicit KxOpFindCache(KxOpState* state);

    using KxOpFindCacheBase::Update;
    // Whether the root became complete; false without a cache.
    static bool Update(KxOpFindCache* cache, int32_t mode);

    // By identity, then KxUName::Equals, then equal internal text; null when none.
    KxOpFindPropertyCache* FindCategory(const KxUName* name) const;

    void OnPropertyChange(const KxOpUserPropertyChange& change);

protected:
    bool ScanNode(KxOpPropertyNode* node) override;
};

// One category: one child per property name met under it.
class KX_API KxOpFindPropertyCache : public KxOpFindCacheDict {
public:
    KxOpFindPropertyCache(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name);
    ~KxOpFindPropertyCache() override;

    void OnPropertyChange(const KxOpUserPropertyChange& change);

protected:
    void BeginScan(KxOpPropertyNode* node) override;
    bool ScanNode(KxOpPropertyNode* node) override;
    void EndScan(KxOpPropertyNode* node) override;
};

// Distinct texts in one buffer, each followed by a zero, found through an open-addressed table of
// their positions: a few bytes per text beside the text itself.
class KX_API KxOpFindCacheKeySet {
public:
    // True when the text was not there yet; texts past 2^32 units in all are refused.
    bool Insert(const char16_t* text, int32_t length);
    void Clear();
    int32_t GetCount() const { return m_count; }
    // Positions stay valid; the texts move while the set grows.
    const char16_t* TextAt(uint32_t position) const { return m_text.data() + position; }
    template <typename Visit>
    void ForEachPosition(Visit visit) const {
        for (uint32_t slot : m_slots)
            if (slot) visit(slot - 1);
    }

private:
    void Grow();

    std::vector<char16_t> m_text;
    std::vector<uint32_t> m_slots;  // position + 1, 0 for a free slot
    int32_t m_count = 0;
};

// One property of a category: its distinct values, as key texts, sorted by typed value.
class KX_API KxOpFindValueCache : public KxOpFindCacheBase {
public:
    KxOpFindValueCache(KxOpState* state, KxOpFindCacheDict* parent, KxUName* name, int32_t valueKind);
    ~KxOpFindValueCache() override;

    int32_t GetValueKind() const { return m_valueKind; }
    int32_t GetSortedCount() const { return int32_t(m_sorted.size()); }
    const char16_t* GetSortedKey(int32_t index) const { return m_values.TextAt(m_sorted[size_t(index)]); }
    bool GetSortedValue(int32_t index, KxUData* out) const;

    void OnValueChange(const KxOpUserPropertyChange& change);
    void Reset();  // not scanned, no values

protected:
    void BeginScan(KxOpPropertyNode* node) override;
    bool ScanNode(KxOpPropertyNode* node) override;
    void EndScan(KxOpPropertyNode* node) override;

private:
    void RebuildSortedList();

    int32_t m_valueKind;
    KxOpFindCacheKeySet m_values;
    std::vector<uint32_t> m_sorted;  // positions in m_values
    KxUString m_text;
};

// The document element "KxOpFindCacheElement": holds the document's find cache. Not saved, not
// undone.
class KX_API KxOpFindCacheElement : public KxOpElement {
public:
    // The component registers the element class.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static KxOpElementClass* GetClass();  // null while the component is not running

    // The document's cache, with its element made when missing; null without a document or while
    // the component is not running.
    static KxOpFindCache* GetCache(KxOpState* document);
    // The cache the document holds now, null when none; and its deletion.
    static KxOpFindCache* FindCache(KxOpState* document);
    static void DeleteCache(KxOpState* document);

    KxOpFindCacheElement() = default;
    ~KxOpFindCacheElement() override;
    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpFindCacheElement(); }
    // A cache is rebuilt from the model when asked for: nothing is copied or stored, and a merge,
    // a read or removed occurrences start a new one.
    void CopyFrom(const KxOpElement& other) override;
    void FinishMerge(KxOpElement* source, void* data, int32_t mode) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;
    void ApplyModelAction(KxOpModelAction& action) override;

private:
    static KxOpFindCacheElement* Find(KxOpState* document);
    void Delete();

    KxOpFindCache* m_cache = nullptr;
};
