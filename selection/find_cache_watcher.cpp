/*
 * Subscribes to kernel state, element-class and object notifications and answers them by dropping
 * the find cache or, for a property change that names its category both ways, by passing the
 * change on to the live cache. While the watcher alters the cache itself, m_busy is set, so
 * notifications that this work raises are ignored on their way back in.
 */
#include "selection/find_cache_watcher.h"

#include "kernel/element.h"
#include "kernel/kernel.h"
#include "kernel/kernel_events.h"
#include "kernel/state.h"
#include "selection/find_cache.h"

namespace {

constexpr const char* kPlacementsClass = "KxOpShadNodeAttribsElement";

}  // namespace

KxOpFindCacheWatcher* KxOpFindCacheWatcher::Create(KxOpKernel* kernel) {
    return new KxOpFindCacheWatcher(kernel);
}

KxOpFindCacheWatcher::KxOpFindCacheWatcher(KxOpKernel* kernel)
    : KxOpStateWatcher(kernel, eDeleteMask), m_kernel(kernel) {
    AddObjectWatch(kernel->GetUserPropertyEvent());
    // The placements element is registered by the shading module; without it there is nothing to
    // follow.
    const int32_t placements = KxOpElementClass::FindIndex(kPlacementsClass);
    if (placements >= 0) AddElementClassWatch(KxOpElementClass::Get(placements));
}

void KxOpFindCacheWatcher::DeleteCache() {
    KxOpElementClass* cacheClass = KxOpFindCacheElement::GetClass();
    if (!cacheClass) return;
    m_busy = 1;
    const int32_t watching = BeginWatch(eKindElementClass, 0, cacheClass);
    KxOpFindCacheElement::DeleteCache(m_kernel);
    // BeginWatch may return zero, and only a watch that was begun is ended.
    if (watching) EndWatch(0, 0);
    m_busy = 0;
}

void KxOpFindCacheWatcher::Notify(uint32_t flags, int32_t) {
    if (!m_busy && (flags & eDeleteMask)) DeleteCache();
}

void KxOpFindCacheWatcher::NotifyElementClass(KxOpElementClass*, uint32_t, int32_t) {
    if (!m_busy) DeleteCache();
}

void KxOpFindCacheWatcher::NotifyObject(void* object, int32_t) {
    if (m_busy || object != m_kernel->GetUserPropertyEvent()) return;
    const KxOpUserPropertyChange& change = m_kernel->GetUserPropertyEvent()->change;
    if (!change.categoryName || !change.categoryUserName) {
        DeleteCache();
        return;
    }
    KxOpFindCache* cache = KxOpFindCacheElement::FindCache(m_kernel);
    // With no cache, or a root level still unscanned, there is nothing to correct: a later scan
    // reads the changed property from the document.
    if (!cache || cache->GetScanState() == KxOpFindCacheBase::eNotScanned) return;
    m_busy = 1;
    const int32_t watching = BeginWatch(eKindElementClass, 0, KxOpFindCacheElement::GetClass());
    cache->OnPropertyChange(change);
    if (watching) EndWatch(0, 0);
    m_busy = 0;
}
