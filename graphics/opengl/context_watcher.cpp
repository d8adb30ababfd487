// The list of context caches and the notice that their OpenGL contexts are gone.
#include "graphics/opengl/context_watcher.h"

#include "runtime/component.h"

namespace {

KxUComponent g_context_watcher_component;
KxOglContextCacheList* g_watchers = nullptr;

}  // namespace

void KxOglContextWatcher::Init() {
    if (!KxUComponent::Init(&g_context_watcher_component, "KxOglContextWatcher")) return;
    KxUVector::Init();
}

void KxOglContextWatcher::Term() {
    if (!KxUComponent::Term(&g_context_watcher_component)) return;
    delete g_watchers;
    g_watchers = nullptr;
    KxUVector::Term();
}

int32_t KxOglContextWatcher::IsInitialised() {
    return g_context_watcher_component.initCount;
}

KxOglContextCacheList* KxOglContextWatcher::GetWatchers() {
    if (!g_watchers) g_watchers = new KxOglContextCacheList();
    return g_watchers;
}

void KxOglContextWatcher::AddWatcher(KxOglContextCacheList* list, KxOglContextCache* watcher) {
    list->PushBack(watcher);
}

void KxOglContextWatcher::RemoveWatcher(KxOglContextCacheList* list, KxOglContextCache* watcher) {
    const int32_t index = list->IndexOf(watcher);
    if (index >= 0) list->EraseAt(index);
}

// A watcher may leave the list from inside its OnContextLost (a cache destroyed with its lists):
// the walk then stays at the index that now holds the next entry.
void KxOglContextWatcher::NotifyWatchers(KxOglContextCacheList* list) {
    for (int32_t i = 0; i < list->GetLength();) {
        KxOglContextCache* watcher = list->GetAt(i);
        watcher->OnContextLost();
        if (i < list->GetLength() && list->GetAt(i) == watcher) ++i;
    }
}
