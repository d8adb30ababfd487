#include "geometry/plot_cache.h"

#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/registry.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_plot_cache_component;

}  // namespace

void KxPlCacheManager::Init() {
    if (!KxUComponent::Init(&g_plot_cache_component, "KxPlCacheManager")) return;
    KxUError::Init();
    KxUStream::Init();
    KxURegistry::Init();
}

void KxPlCacheManager::Term() {
    if (!KxUComponent::Term(&g_plot_cache_component)) return;
    KxURegistry::Term();
    KxUStream::Term();
    KxUError::Term();
}

int32_t KxPlCacheManager::IsInitialised() {
    return g_plot_cache_component.initCount;
}
