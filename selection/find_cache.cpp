// The find cache's least form: a full scan of the current scene's nodes and attributes into
// categories and property names. Each update scans again; names are kept distinct through hash
// sets keyed by their texts, so a scan stays linear in the number of properties met.
#include "selection/find_cache.h"

#include <cstring>
#include <initializer_list>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/state.h"
#include "runtime/component.h"
#include "runtime/name.h"
#include "scene/attribute.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "scene/property.h"

namespace {

KxUComponent g_find_cache_component;
KxOpElementClass* g_class = nullptr;

constexpr int32_t kNodeName = 3;
constexpr int32_t kUserNameProperty = 0;
constexpr int32_t kClassUserNameProperty = 1;
constexpr const char* kURLAttribute = "KxOaExURLAttribute";
constexpr const char* kURLCategoryProperty = "KxOaURLAttributeCategory";

const char* InternalOf(const KxUName* name) {
    return name && name->GetInternalName() ? name->GetInternalName() : "";
}

// "KxOaURLAttributeCategory", or the same followed by an entry number.
bool IsURLCategoryProperty(const char* internal) {
    const size_t n = std::strlen(kURLCategoryProperty);
    if (std::strncmp(internal, kURLCategoryProperty, n) != 0) return false;
    for (const char* p = internal + n; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

KxOpElement* CreateElement() {
    return new KxOpFindCacheElement();
}

}  // namespace

KxOpFindCacheCategory::KxOpFindCacheCategory(KxUName* name) : m_name(name) {
    if (m_name) m_name->AddRef();
}

KxOpFindCacheCategory::~KxOpFindCacheCategory() {
    for (int32_t i = 0; i < m_properties.GetLength(); ++i) KxUName::Release(m_properties.GetAt(i));
    if (m_name) KxUName::Release(m_name);
}

void KxOpFindCacheCategory::AddProperty(KxUName* name) {
    name->AddRef();
    m_properties.PushBack(name);
}

// One pass over the scene. Shared groups are visited once.
class KxOpFindCache::Scan {
public:
    explicit Scan(KxOpFindCache* cache) : m_cache(cache) {}

    void Run(KxOaNode* root) {
        std::vector<KxOaNode*> pending{root};
        std::unordered_set<const KxOaNode*> visited;
        while (!pending.empty()) {
            KxOaNode* node = pending.back();
            pending.pop_back();
            if (!visited.insert(node).second) continue;
            VisitNode(node);
            if (!node->IsGroup()) continue;
            auto* group = static_cast<KxOaGroup*>(node);
            for (int32_t i = group->GetChildCount() - 1; i >= 0; --i) {
                if (KxOaNode* child = group->GetChild(i)) pending.push_back(child);
            }
        }
    }

private:
    void VisitNode(KxOaNode* node) {
        if (!m_nodeSeen) {
            m_nodeSeen = true;
            KxUName* category = KxUName::CreateWellKnown(kNodeName, nullptr);
            category->AddRef();
            const int32_t index = CategoryIndex(category);
            for (int32_t id : {kUserNameProperty, kClassUserNameProperty}) {
                KxUName* property = KxUName::CreateWellKnown(id, nullptr);
                property->AddRef();
                AddProperty(index, property);
                KxUName::Release(property);
            }
            KxUName::Release(category);
        }
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i) VisitAttribute(node->GetAttribute(i));
    }

    void VisitAttribute(KxOaAttribute* attribute) {
        m_properties.Clear();
        attribute->GetProperties(&m_properties, nullptr, 0);
        if (m_properties.GetLength() == 0) return;
        KxUName* category = attribute->GetClassName();
        KxUName* made = nullptr;
        if (!category || !category->GetInternalName() || !*category->GetInternalName()) {
            made = new KxUName(nullptr, attribute->GetTypeName());
            made->AddRef();
            category = made;
        }
        const int32_t index = CategoryIndex(category);
        const bool links = std::strcmp(InternalOf(category), kURLAttribute) == 0;
        for (int32_t i = 0; i < m_properties.GetLength(); ++i) {
            KxOaProperty* property = m_properties.GetAt(i);
            if (!property->GetName()) continue;
            AddProperty(index, property->GetName());
            if (links && IsURLCategoryProperty(property->GetInternalName()))
                AddURLCategory(property->Value().GetName());
        }
        if (made) KxUName::Release(made);
    }

    int32_t CategoryIndex(KxUName* name) {
        auto [at, added] = m_categoryIndex.emplace(InternalOf(name), m_cache->m_categories.GetLength());
        if (added) {
            m_cache->m_categories.PushBack(new KxOpFindCacheCategory(name));
            m_propertiesSeen.emplace_back();
        }
        return at->second;
    }

    void AddProperty(int32_t category, KxUName* name) {
        if (m_propertiesSeen[size_t(category)].insert(InternalOf(name)).second)
            m_cache->m_categories.GetAt(category)->AddProperty(name);
    }

    void AddURLCategory(KxUName* value) {
        if (!value) return;
        const char16_t* user = value->GetUserName();
        if (!m_urlSeen.emplace(InternalOf(value), user ? user : u"").second) return;
        value->AddRef();
        m_cache->m_urlCategories.PushBack(value);
    }

    KxOpFindCache* m_cache;
    bool m_nodeSeen = false;
    KxOaPropertyVector m_properties;
    std::unordered_map<std::string, int32_t> m_categoryIndex;
    std::vector<std::unordered_set<std::string>> m_propertiesSeen;
    std::set<std::pair<std::string, std::u16string>> m_urlSeen;
};

KxOpFindCache::KxOpFindCache(KxOpState* document) : m_document(document) {}

KxOpFindCache::~KxOpFindCache() {
    Clear();
}

void KxOpFindCache::Clear() {
    for (int32_t i = 0; i < m_categories.GetLength(); ++i) delete m_categories.GetAt(i);
    m_categories.EraseRange(0, m_categories.GetLength());
    for (int32_t i = 0; i < m_urlCategories.GetLength(); ++i) KxUName::Release(m_urlCategories.GetAt(i));
    m_urlCategories.EraseRange(0, m_urlCategories.GetLength());
}

bool KxOpFindCache::Update(KxOpFindCache* cache, int32_t) {
    if (!cache) return false;
    cache->Clear();
    KxOaPartition* root = cache->m_document ? cache->m_document->GetScene() : nullptr;
    if (root) Scan(cache).Run(root);
    return true;
}

const KxOpFindCacheCategory* KxOpFindCache::FindCategory(const KxUName* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < m_categories.GetLength(); ++i) {
        if (m_categories.GetAt(i)->GetName() == name) return m_categories.GetAt(i);
    }
    for (int32_t i = 0; i < m_categories.GetLength(); ++i) {
        if (KxUName::Equals(m_categories.GetAt(i)->GetName(), name)) return m_categories.GetAt(i);
    }
    for (int32_t i = 0; i < m_categories.GetLength(); ++i) {
        if (std::strcmp(InternalOf(m_categories.GetAt(i)->GetName()), InternalOf(name)) == 0)
            return m_categories.GetAt(i);
    }
    return nullptr;
}

void KxOpFindCacheElement::Init() {
    if (!KxUComponent::Init(&g_find_cache_component, "KxOpFindCacheElement")) return;
    KxUName::Init();
    KxOpElement::Init();
    KxOpAutoLock::Init();
    g_class = KxOpElementClass::Register("KxOpFindCacheElement", u"Find cache", KxOpElementClass::eNotSaved,
                                         CreateElement, 0, 3);
}

void KxOpFindCacheElement::Term() {
    if (!KxUComponent::Term(&g_find_cache_component)) return;
    KxOpElementClass::Unregister(g_class);
    g_class = nullptr;
    KxOpAutoLock::Term();
    KxOpElement::Term();
    KxUName::Term();
}

int32_t KxOpFindCacheElement::IsInitialised() {
    return g_find_cache_component.initCount;
}

KxOpElementClass* KxOpFindCacheElement::GetClass() {
    return g_class;
}

KxOpFindCache* KxOpFindCacheElement::GetCache(KxOpState* document) {
    if (!document || !g_class) return nullptr;
    auto* element = dynamic_cast<KxOpFindCacheElement*>(document->GetElement(g_class->index));
    if (!element) {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(g_class, document, 0, nullptr);
        element = dynamic_cast<KxOpFindCacheElement*>(
            document->GetElementForEdit(g_class->index, lock.GetRegistration()));
    }
    if (!element) return nullptr;
    if (!element->m_cache) element->m_cache = new KxOpFindCache(document);
    return element->m_cache;
}

KxOpFindCacheElement::~KxOpFindCacheElement() {
    delete m_cache;
}

void KxOpFindCacheElement::CopyFrom(const KxOpElement&) {
    delete m_cache;
    m_cache = nullptr;
}

void KxOpFindCacheElement::Write(KxOpElementWriteContext&, int32_t) {}

void KxOpFindCacheElement::Read(KxOpElementReadContext&, int32_t) {}
