/*
 * Starts and ends the components the drawing model rests on, and holds the process-wide pointer to
 * the render cache manager.
 */
#include "geometry/plot_cache.h"

#include "geometry/plot_embedded_font.h"
#include "geometry/plot_model.h"
#include "geometry/plot_path_style.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_plot_cache_component;
KxPlCacheManager* g_plot_cache_manager = nullptr;

}  // namespace

void KxPlCacheManager::Init() {
    // Nothing below runs unless the component call answers true. The base services start before
    // the model's own components, and Term ends them all in the reverse order.
    if (!KxUComponent::Init(&g_plot_cache_component, "KxPlCacheManager")) return;
    KxUError::Init();
    KxUStream::Init();
    KxURegistry::Init();
    KxPlPathStreamStyle::Init();
    KxPlStroke::Init();
    KxPlCoreShape::Init();
    KxPlEmbeddedFont::Init();
    KxPlPaperStyle::Init();
}

void KxPlCacheManager::Term() {
    if (!KxUComponent::Term(&g_plot_cache_component)) return;
    KxPlPaperStyle::Term();
    KxPlEmbeddedFont::Term();
    KxPlCoreShape::Term();
    KxPlStroke::Term();
    KxPlPathStreamStyle::Term();
    KxURegistry::Term();
    KxUStream::Term();
    KxUError::Term();
}

int32_t KxPlCacheManager::IsInitialised() {
    return g_plot_cache_component.initCount;
}

KxPlCacheManager* KxPlCacheManager::Get() {
    return g_plot_cache_manager;
}

void KxPlCacheManager::Install(KxPlCacheManager* manager) {
    // Only the pointer changes: the manager held before is neither told nor deleted.
    g_plot_cache_manager = manager;
}
