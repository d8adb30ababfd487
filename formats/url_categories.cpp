/*
 * Gathers the hyperlink categories a document uses by walking its find cache, not its scene. The
 * entry point looks up the hyperlink category in the cache, updating the cache only if it is
 * missing, and hands it to a helper that reads its properties and their values. Completeness from
 * each level is combined into the result, and names found so far are returned even when it is
 * false.
 */
#include "formats/url_categories.h"

#include <cstring>
#include <initializer_list>

#include "runtime/data.h"
#include "runtime/name.h"
#include "selection/find_cache.h"

namespace {

constexpr int32_t kTagCategory = 12;
constexpr int32_t kHyperlinkCategory = 11;
constexpr const char* kURLAttribute = "KxOaExURLAttribute";
constexpr const char* kURLCategoryProperty = "KxOaURLAttributeCategory";

bool HasEqualName(const KxUPtrVector<KxUName>& names, const KxUName* name) {
    for (int32_t i = 0; i < names.GetLength(); ++i) {
        if (KxUName::Equals(names.GetAt(i), name)) return true;
    }
    return false;
}

// The name values of every "KxOaURLAttributeCategory…" property of the hyperlink category; true
// when every level read is complete.
bool CollectFromLinks(KxOpFindPropertyCache* links, KxUPtrVector<KxUName>* names, int32_t mode) {
    bool complete = links->Update(mode) == KxOpFindCacheBase::eComplete;
    const size_t prefix = std::strlen(kURLCategoryProperty);
    KxUData value;
    for (int32_t i = 0; i < links->GetSortedCount(); ++i) {
        auto* values = static_cast<KxOpFindValueCache*>(links->GetSortedChild(i));
        const char* internal = values->GetName()->GetInternalName();
        // Only the start of the name is compared, so a property whose name continues after the
        // prefix counts too.
        if (!internal || std::strncmp(internal, kURLCategoryProperty, prefix) != 0) continue;
        // Update stands left of && so that it still runs after an earlier level was incomplete.
        complete = values->Update(mode) == KxOpFindCacheBase::eComplete && complete;
        for (int32_t j = 0; j < values->GetSortedCount(); ++j) {
            KxUName* name = values->GetSortedValue(j, &value) ? value.GetName() : nullptr;
            // The whole list is searched, so names the caller already had in it are not added
            // again.
            if (!name || HasEqualName(*names, name)) continue;
            name->AddRef();
            names->PushBack(name);
        }
    }
    return complete;
}

}  // namespace

bool KxOpCollectURLCategories(KxOpState* document, KxUPtrVector<KxUName>* names, int32_t mode) {
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(document);
    if (!cache) return false;
    KxUName* linksName = new KxUName(nullptr, kURLAttribute);
    linksName->AddRef();
    KxOpFindPropertyCache* links = cache->FindCategory(linksName);
    bool complete = true;
    if (!links) {
        complete = KxOpFindCache::Update(cache, mode);
        links = cache->FindCategory(linksName);
    }
    KxUName::Release(linksName);
    if (links) complete = CollectFromLinks(links, names, mode) && complete;
    // These two are appended without the duplicate check, so one already collected from the links
    // appears twice.
    for (int32_t id : {kTagCategory, kHyperlinkCategory}) {
        KxUName* name = KxUName::CreateWellKnown(id, nullptr);
        name->AddRef();
        names->PushBack(name);
    }
    return complete;
}
