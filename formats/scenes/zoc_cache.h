#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"

class KxOaGuidStore;
class KxOpCacheInfo;
class KxOpProgress;
class KxOpScene;
class KxOpScenePlugin;
class KxOpZocCacheEntry;

// The converted-model cache: a foreign model, once converted, is kept as a native document in the
// engine's default folder and loaded from there while its source is unchanged. Component
// "KxOpZOCache" (the options model.bid.caching.read_enable and write_enable, the cache plug-in's
// creator among the registry's built-ins). A cache file found that is no regular file of this
// user's own, or a link, counts as missing; caches are written beside their target and renamed
// over it whole. Results are load codes and save codes.
class KX_API KxOpZocCache {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // Longest cache path.
    static constexpr int32_t kMaxPath = 254;

    // The cache of the sheet of the model file (-1: the file has no sheets): "<folder>/<stem>-N.tmp"
    // in the default folder, else beside the file; false when that is too long or the file itself.
    static bool CachePathFor(const char16_t* path, int32_t sheetIndex, KxUString* out);
    static bool IsReadEnabled();
    static bool IsWriteEnabled();

    // A new scene of the document plug-in loaded from the cache of the request; the scene is the
    // caller's on success and deleted otherwise.
    static uint32_t Load(const char16_t* requestPath, int32_t sheetIndex, KxOpProgress* progress,
                         KxOpScenePlugin* sourcePlugin, void* document, KxOpScene** scene, bool mustBeValid,
                         KxOpZocCacheEntry* entry, bool forced);
    // The cache of the request (a ".tmp" or ".zoc" request is its own cache) read into the scene: 256 when
    // there is no cache path or, under mustBeValid, the source is newer; 128 for a cache refused;
    // on success the load result stored with the cache. A null scene gives 0xffc0.
    static uint32_t LoadInto(const char16_t* requestPath, int32_t sheetIndex, KxOpProgress* progress,
                             KxOpScenePlugin* sourcePlugin, void* document, KxOpScene* scene,
                             bool mustBeValid, KxOpZocCacheEntry* entry, bool forced);
    // Writes the converted scene as the cache of the source request (to cachePath when given): a
    // save code, 3 without a path; 6 when written but the scene could not be switched to it.
    static int32_t Write(const char16_t* sourceRequestPath, const char16_t* cachePath, int32_t sheetIndex,
                         KxOpScene* sourceScene, KxOpScene* convertedScene, const KxOpCacheInfo* info,
                         KxOpProgress* progress);
    // Whether the cache exists and is valid for its source.
    static bool IsCurrent(const char16_t* sourceRequestPath, const char16_t* cachePath, int32_t sheetIndex,
                          void* document);
    // The GUID store of the cache (path, optionally a line feed and the sheet id) with its use
    // count at 0: the caller's first reference owns it. Null when anything fails.
    static KxOaGuidStore* ReadGuidStore(const char16_t* path);

    // Whether a file found at a cache path may be read as one: it exists, is a regular file (no
    // link) and is this user's own. False also for a missing file.
    static bool IsOwnRegularFile(const char16_t* path);
    // Nothing at all is at the path (not even a dangling link).
    static bool IsAbsent(const char16_t* path);
};
