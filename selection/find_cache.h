#pragma once
#include <cstdint>

#include "kernel/element.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOpState;
class KxUName;

// One category of the find cache: the name of a kind of attribute (or of the node itself) and the
// distinct names of the properties found under it, in the order first met. Names are counted.
class KX_API KxOpFindCacheCategory {
public:
    explicit KxOpFindCacheCategory(KxUName* name);  // counted up
    ~KxOpFindCacheCategory();
    KxOpFindCacheCategory(const KxOpFindCacheCategory&) = delete;
    KxOpFindCacheCategory& operator=(const KxOpFindCacheCategory&) = delete;

    KxUName* GetName() const { return m_name; }
    const KxUPtrVector<KxUName>& GetProperties() const { return m_properties; }
    void AddProperty(KxUName* name);  // counted up; the caller keeps names distinct

private:
    KxUName* m_name;
    KxUPtrVector<KxUName> m_properties;
};

// What the document's searches know of its properties: the categories and property names of the
// property attributes under the current scene root, and the distinct values of the hyperlink
// category property. Update scans the scene again.
class KX_API KxOpFindCache {
public:
    enum : int32_t { eModeCategories = 1, eModeProperties = 4 };

    explicit KxOpFindCache(KxOpState* document);  // not owned: the cache lives in its element
    ~KxOpFindCache();
    KxOpFindCache(const KxOpFindCache&) = delete;
    KxOpFindCache& operator=(const KxOpFindCache&) = delete;

    // Brings the cache up to date for the mode; whether it is complete (false without a cache).
    static bool Update(KxOpFindCache* cache, int32_t mode);

    int32_t GetCategoryCount() const { return m_categories.GetLength(); }
    const KxOpFindCacheCategory* GetCategory(int32_t index) const { return m_categories.GetAt(index); }
    // By identity, then KxUName::Equals, then equal internal text; null when none.
    const KxOpFindCacheCategory* FindCategory(const KxUName* name) const;
    // The distinct values of "KxOaURLAttributeCategory" under "KxOaExURLAttribute".
    const KxUPtrVector<KxUName>& GetURLCategories() const { return m_urlCategories; }

private:
    class Scan;
    void Clear();

    KxOpState* m_document;
    KxUPtrVector<KxOpFindCacheCategory> m_categories;
    KxUPtrVector<KxUName> m_urlCategories;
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

    KxOpFindCacheElement() = default;
    ~KxOpFindCacheElement() override;
    KxOpElementClass* GetElementClass() override { return GetClass(); }
    KxOpElement* CreateNew() override { return new KxOpFindCacheElement(); }
    // A cache is rebuilt from the scene when asked for, so copies start without one and nothing is
    // stored.
    void CopyFrom(const KxOpElement& other) override;
    void Write(KxOpElementWriteContext& context, int32_t flags) override;
    void Read(KxOpElementReadContext& context, int32_t flags) override;

private:
    KxOpFindCache* m_cache = nullptr;
};
