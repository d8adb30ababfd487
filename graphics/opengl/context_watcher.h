#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/vector.h"

// Something that holds OpenGL objects of a context (display lists, for example) and must forget
// them when the context goes away: the names are not deleted then, their context is gone.
class KX_API KxOglContextCache {
public:
    virtual void OnContextLost() = 0;
    virtual ~KxOglContextCache() = default;
};

using KxOglContextCacheList = KxUPtrVector<KxOglContextCache>;

// The process-wide list of context caches, told when the window layer destroys its viewers and
// their OpenGL contexts. Not locked: used only on the thread that owns the contexts.
class KX_API KxOglContextWatcher {
public:
    // Component "KxOglContextWatcher": the last Term frees the list.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static KxOglContextCacheList* GetWatchers();  // created on first use
    static void AddWatcher(KxOglContextCacheList* list, KxOglContextCache* watcher);
    // Removes the first entry equal to watcher; nothing when it is not listed.
    static void RemoveWatcher(KxOglContextCacheList* list, KxOglContextCache* watcher);
    // OnContextLost of each watcher, in list order.
    static void NotifyWatchers(KxOglContextCacheList* list);
};
