#include "formats/url_categories.h"

#include <initializer_list>

#include "runtime/name.h"
#include "selection/find_cache.h"

namespace {

constexpr int32_t kTagCategory = 12;
constexpr int32_t kHyperlinkCategory = 11;

}  // namespace

bool KxOpCollectURLCategories(KxOpState* document, KxUPtrVector<KxUName>* names, int32_t mode) {
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(document);
    if (!cache) return false;
    const bool complete = KxOpFindCache::Update(cache, mode);
    const KxUPtrVector<KxUName>& used = cache->GetURLCategories();
    for (int32_t i = 0; i < used.GetLength(); ++i) {
        used.GetAt(i)->AddRef();
        names->PushBack(used.GetAt(i));
    }
    for (int32_t id : {kTagCategory, kHyperlinkCategory}) {
        KxUName* name = KxUName::CreateWellKnown(id, nullptr);
        name->AddRef();
        names->PushBack(name);
    }
    return complete;
}
