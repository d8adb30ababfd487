// The converted-model cache: where a model's cache lives, reading it back in place of a
// conversion when it still matches its source, and writing it after one.
#include "formats/scenes/zoc_cache.h"

#include "formats/native/zav_chunks.h"
#include "formats/native/zav_stream.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zoc_plugin.h"
#include "formats/scenes/zoc_stream.h"
#include "kernel/file_info.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/component.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "scene/guid_store.h"
#include "scene/partition.h"

namespace {

// Finds, reads, checks and writes the cache file that stands in for a model's conversion. Load
// makes a scene and passes it to LoadInto, which turns the request into a cache path, turns away
// unusable or stale files, reads the rest through a helper, then settles partition kind, GUID and
// result. Write records the source's path, time and size in its own helper and saves the converted
// scene as a single sheet. IsCurrent and ReadGuidStore open a cache for one chunk only.
// CachePathFor ties the two sides together: they meet at the same file only when given the same
// path and sheet index.
KxUComponent g_zoc_cache_component;

constexpr const char* kZocOptionSet = "model.bid.caching";
constexpr const char* kZocReadEnable = "model.bid.caching.read_enable";
constexpr const char* kZocWriteEnable = "model.bid.caching.write_enable";
// The sheet a cache of a source without sheet ids is written as.
constexpr const char16_t* kZocDefaultSheet = u"cache";
constexpr int32_t kZocOptionLevel = 1;

// The unsigned codes are load results, returned by Load and LoadInto; eZocRefused is the signed
// result Write gives when it stops before opening the target.
enum : uint32_t { eZocCannotOpen = 64, eZocFailed = 1024, eZocNotApplicable = 256, eZocNoScene = 0xffc0 };
enum : int32_t { eZocRefused = 3 };

// Null when the registry has no document plug-in or has one of another type, so callers test the
// result before use.
KxOpScenePlugin* ZocDocumentPlugin() {
    return dynamic_cast<KxOpScenePlugin*>(KxOpPluginRegistry::GetDocumentPlugin());
}

// Joins path and sheet with a line feed, so "a.tmp" and "cache" become "a.tmp", a line feed,
// "cache". An empty sheet leaves the path alone, with no trailing separator.
void ZocJoinRequest(const KxUString& path, const KxUString& sheet, KxUString* out) {
    out->Assign(path.GetData());
    if (sheet.GetLength() > 0) {
        out->AppendChar(u'\n');
        out->Append(sheet.GetData());
    }
}

// A file asked for as a cache itself: one at a cache path, or one of the cache plug-in's own.
bool ZocIsOwnCache(const KxUString& path) {
    return KxUSysFile::HasExtension(path.GetData(), u".tmp") ||
           KxUSysFile::HasExtension(path.GetData(), KxOpZocPlugin::kExtension);
}

// A cache path the file system may hand over as a cache: a file of this user's own, or nothing.
bool ZocIsUsableCachePath(const char16_t* path) {
    return KxOpZocCache::IsOwnRegularFile(path) || KxOpZocCache::IsAbsent(path);
}

// The cache path of a source request: the one given, else the source's own; false for none.
bool ZocResolveCachePath(const char16_t* given, const KxUString& filePath, int32_t sheetIndex,
                         KxUString* out) {
    // A given path that is empty counts as no path; it does not fall back to the one derived from
    // the source.
    if (given) {
        out->Assign(given);
        return out->GetLength() > 0;
    }
    return filePath.GetLength() > 0 && KxOpZocCache::CachePathFor(filePath.GetData(), sheetIndex, out);
}

// The scene's GUID once its cache is read: kept, else the root's, else the cache's sheet's.
bool ZocCompleteGuid(KxOpScene* scene, const KxUString& cachePath, const KxUString& sheet) {
    if (!scene->GetGuid().IsNull()) return true;
    KxOaPartition* partition = scene->GetPartition();
    const KxUGuid* root = partition ? partition->GetGuid() : nullptr;
    if (root && !root->IsNull()) {
        scene->SetGuid(*root);
        return true;
    }
    // Last resort, as it goes back to the cache by path and needs the document plug-in. When it
    // fails, LoadInto reports failure even though the scene has been read.
    KxOpScenePlugin* document = ZocDocumentPlugin();
    KxUGuid guid;
    if (!document ||
        !KxOpScenePropsPlugin::ReadSheetGuid(document, &guid, cachePath.GetData(), sheet.GetData(), nullptr))
        return false;
    scene->SetGuid(guid);
    return true;
}

}  // namespace

void KxOpZocCache::Init() {
    if (!KxUComponent::Init(&g_zoc_cache_component, "KxOpZOCache")) return;
    // The option and registry components come up before the options and the creator are registered
    // with them; Term undoes the steps in reverse, clearing the creator while the registry is
    // still up.
    KxUOption::Init();
    KxOpPluginRegistry::Init();
    KxOpFileInfo::Init();
    KxUOptionSet::DefineGlobalBool(kZocReadEnable, true, kZocOptionLevel, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalBool(kZocWriteEnable, true, kZocOptionLevel, 0, nullptr, nullptr);
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eCache, &KxOpZocPlugin::CreateBuiltIn);
}

void KxOpZocCache::Term() {
    if (!KxUComponent::Term(&g_zoc_cache_component)) return;
    KxOpPluginRegistry::SetBuiltInCreator(KxOpPluginRegistry::eCache, nullptr);
    KxUOptionSet::RemoveGlobalOption(kZocOptionSet);
    KxOpFileInfo::Term();
    KxOpPluginRegistry::Term();
    KxUOption::Term();
}

int32_t KxOpZocCache::IsInitialised() {
    return g_zoc_cache_component.initCount;
}

bool KxOpZocCache::IsReadEnabled() {
    return KxUOptionSet::GetGlobalBool(kZocReadEnable);
}

bool KxOpZocCache::IsWriteEnabled() {
    return KxUOptionSet::GetGlobalBool(kZocWriteEnable);
}

// Builds folder, stem, optional "-index" and ".tmp". For "/m/part.x.stp" and index 2, a default
// directory "/c" gives "/c/part.x-2.tmp"; without one the result is "/m/part.x-2.tmp". Index -1
// adds no suffix, while index 0 adds "-0". On failure the output is left empty.
bool KxOpZocCache::CachePathFor(const char16_t* path, int32_t sheetIndex, KxUString* out) {
    out->SetEmpty();
    const int32_t length = path ? KxUWcsLen(path) : 0;
    if (length == 0) return false;
    int32_t nameStart = 0;
    for (int32_t i = 0; i < length; ++i)
        if (path[i] == u'/' || path[i] == u'\\') nameStart = i + 1;
    int32_t stemEnd = length;
    // Searches backwards for the last dot but never past the start of the name, so a dot in a
    // folder is not mistaken for an extension: "/a.b/part" keeps the stem "part".
    for (int32_t i = length - 1; i >= nameStart; --i)
        if (path[i] == u'.') {
            stemEnd = i;
            break;
        }
    KxUString folder, stem, suffix;
    if (KxUSysFile::GetDefaultDirectory(&folder) && folder.GetLength() > 0) {
        stem.AssignN(path + nameStart, stemEnd - nameStart);
        KxUSysFile::JoinPath(folder.GetData(), stem.GetData(), out, true);
    } else {
        out->AssignN(path, stemEnd);
    }
    if (sheetIndex != -1) {
        suffix.Format(u"-%d", sheetIndex);
        out->Append(suffix.GetData());
    }
    out->Append(u".tmp");
    // A result equal to the source path is refused, since writing the cache there would replace
    // the model. It can happen for "part.tmp" with index -1 and no default directory.
    if (out->GetLength() > kMaxPath || KxUWcsEqual(out->GetData(), path)) {
        out->SetEmpty();
        return false;
    }
    return true;
}

// The caller receives the scene only on a successful result; otherwise the new scene is deleted
// here and the output stays null. The document is used up in NewScene, as LoadInto ignores that
// argument.
uint32_t KxOpZocCache::Load(const char16_t* requestPath, int32_t sheetIndex, KxOpProgress* progress,
                            KxOpScenePlugin* sourcePlugin, void* document, KxOpScene** scene,
                            bool mustBeValid, KxOpZocCacheEntry* entry, bool forced) {
    *scene = nullptr;
    KxOpScenePlugin* plugin = ZocDocumentPlugin();
    KxOpScene* made = plugin ? plugin->NewScene(document) : nullptr;
    if (!made) return eZocFailed;
    const uint32_t result =
        LoadInto(requestPath, sheetIndex, progress, sourcePlugin, document, made, mustBeValid, entry, forced);
    if (KxOpIsLoadSuccess(result))
        *scene = made;
    else
        delete made;
    return result;
}

// Fills a scene that stays the caller's, whatever the result. After a late failure it may already
// hold content that was read, so only a successful result makes it usable.
uint32_t KxOpZocCache::LoadInto(const char16_t* requestPath, int32_t sheetIndex, KxOpProgress* progress,
                                KxOpScenePlugin* sourcePlugin, void*, KxOpScene* scene, bool mustBeValid,
                                KxOpZocCacheEntry* entry, bool forced) {
    if (!scene) return eZocNoScene;
    auto* native = dynamic_cast<KxOpSceneZav*>(scene);
    if (!native) return eZocFailed;
    KxOpZocCacheEntry local;
    KxOpZocReadChunkStreamHelper helper;
    // The helper needs an entry even when the caller wants none, because it is reset and its
    // stored result is read back below.
    helper.entry = entry ? entry : &local;
    helper.mustBeValid = mustBeValid ? 1 : 0;
    helper.sourcePlugin = sourcePlugin;
    KxUString filePath, sheetId, cacheSheet;
    KxOpScenePropsPlugin::SplitRequestPath(requestPath, &filePath, &sheetId);
    int32_t index = sheetIndex;
    // For a request that names a cache directly, the source path stays empty, which also switches
    // off the age check below, and no default sheet name is put in.
    if (ZocIsOwnCache(filePath)) {
        if (forced && sheetId.GetLength() == 0)
            if (KxOpScenePlugin* document = ZocDocumentPlugin())
                document->ResolveSheet(filePath.GetData(), &sheetId, &index);
        helper.cachePath.Assign(filePath.GetData());
        cacheSheet.Assign(sheetId.GetData());
    } else {
        // Has to come before CachePathFor: the index passed by address here decides the suffix of
        // the cache's name.
        if (forced && sourcePlugin && sheetId.GetLength() == 0)
            sourcePlugin->ResolveSheet(filePath.GetData(), &sheetId, &index);
        if (!CachePathFor(filePath.GetData(), index, &helper.cachePath)) return eZocNotApplicable;
        // Whatever else is found at a cache path is not read: the model is converted again.
        if (!ZocIsUsableCachePath(helper.cachePath.GetData())) return eZocCannotOpen;
        helper.sourcePath.Assign(filePath.GetData());
        cacheSheet.Assign(sheetId.GetLength() > 0 ? sheetId.GetData() : kZocDefaultSheet);
    }
    // The helper gets the source's own sheet id, which may be empty, while cacheSheet names the
    // sheet inside the cache. Write keeps the same distinction.
    helper.sheetId.Assign(sheetId.GetData());
    // A cache older than its source is stale; one missing fails when opened.
    if (helper.sourcePath.GetLength() > 0 && mustBeValid &&
        !KxUSysFile::CompareTimes(helper.cachePath.GetData(), helper.sourcePath.GetData()))
        return eZocNotApplicable;

    // Clears what an earlier load may have left in a caller's entry, so that the fields read
    // afterwards belong to this one.
    helper.entry->ResetEntry();
    KxUString cacheRequest;
    ZocJoinRequest(helper.cachePath, cacheSheet, &cacheRequest);
    uint32_t result;
    {
        // The geometry the read builds pages out to the scene's page file.
        const KxOpCurrentPageFileScope current(scene->GetPageFile());
        result = helper.Load(cacheRequest.GetData(), native, progress, nullptr);
    }
    // The general failure is narrowed to the stream's own error, with 1 standing in when there is
    // no stream. This has to happen before the file is closed below.
    if (result == eZocFailed) {
        const KxOpZorReadChunkStream* stream = native->GetStream();
        result = KxOpLoadResultOfStreamError(stream ? stream->GetError() : 1);
    }
    if (!KxOpIsLoadSuccess(result)) {
        native->CloseFile();
        return result;
    }
    // Only paged geometry needs the file any longer.
    if (!native->GetGeometryPageFile()) native->CloseFile();
    if (KxOaPartition* partition = scene->GetPartition()) {
        // The cached partition may be of another kind than the current default, in which case it
        // is converted here, as a progress step of 0.1.
        if (partition->GetKind() != KxOaPartition::GetDefaultKind()) {
            if (progress) progress->BeginStep(0.1, KxUResource::LookUp("kxodp_converting_model", nullptr));
            partition->SetKind(KxOaPartition::GetDefaultKind(), progress);
            if (progress) progress->EndStep(1);
        }
    }
    if (!ZocCompleteGuid(scene, helper.cachePath, cacheSheet)) return eZocFailed;
    // The result stored in the entry replaces that of the read, both in the scene and for the
    // caller. Load tests this value too, so a stored result that is not a success makes it delete
    // the scene.
    result = uint32_t(helper.entry->storedResult);
    scene->SetLastLoadResult(result);
    return result;
}

int32_t KxOpZocCache::Write(const char16_t* sourceRequestPath, const char16_t* cachePath, int32_t sheetIndex,
                            KxOpScene* sourceScene, KxOpScene* convertedScene, const KxOpCacheInfo* info,
                            KxOpProgress* progress) {
    KxOpZocWriteChunkStreamHelper helper;
    KxUString filePath;
    KxOpScenePropsPlugin::SplitRequestPath(sourceRequestPath, &filePath, &helper.sheetId);
    int64_t time = 0;
    // The source path is recorded only if the file's size and time can be had. Without them it
    // stays empty, and a call that gives no cache path of its own is then refused below.
    if (filePath.GetLength() > 0 &&
        KxUSysFile::GetSizeAndTime(filePath.GetData(), &time, &helper.sourceSize)) {
        helper.sourcePath.Assign(filePath.GetData());
        helper.sourceTime = uint64_t(time);
    } else {
        helper.sourceSize = 0;  // whatever the failed call left
    }
    KxUString target;
    if (!ZocResolveCachePath(cachePath, helper.sourcePath, sheetIndex, &target)) return eZocRefused;
    auto* native = dynamic_cast<KxOpSceneZav*>(convertedScene);
    if (!native) return eZocRefused;
    KxOaPartition* partition = native->GetPartition();
    // A source name already in the partition is kept; only an empty one is filled in.
    if (partition && partition->GetSourceFilename().GetLength() == 0)
        partition->SetSourceFilename(filePath.GetData());

    KxUString sheet;
    sheet.Assign(helper.sheetId.GetLength() > 0 ? helper.sheetId.GetData() : kZocDefaultSheet);
    KxOpFileInfo fileInfo;
    KxOpSheetInfo* written = fileInfo.AddSheet(target.GetData(), false, sheet.GetData());
    written->id.Assign(sheet.GetData());
    fileInfo.activeSheetId.Assign(sheet.GetData());

    helper.cacheInfo = info;
    helper.sourceScene = sourceScene;
    KxUString saved;
    saved.Assign(native->savedFileName.GetData());
    // The scene carries the cache's name only while it is being written. No return lies between
    // here and the restore below; one added there would leave the scene pointing at its cache.
    native->savedFileName.Assign(target.GetData());
    int32_t result =
        helper.Open(target.GetData(), &fileInfo, nullptr, KxOpDBCacheReadChunk::kCurrentVersion, nullptr);
    if (result == KxOpZorWriteChunkStreamHelper::eOk) {
        result = helper.WriteScene(native, sheet.GetData(), progress);
        // Finish runs even when WriteScene failed, taking its result and giving the final one.
        // When Open fails, neither of them runs.
        result = helper.Finish(result, target.GetData(), nullptr, progress);
    }
    native->savedFileName.Assign(saved.GetData());
    return result;
}

// Judges a cache without loading the model: it opens the file in a temporary scene, reads the
// cache chunk and looks at the validity left in the entry. A missing file, a failed open or an
// unreadable chunk all count as not current.
bool KxOpZocCache::IsCurrent(const char16_t* sourceRequestPath, const char16_t* cachePath, int32_t sheetIndex,
                             void* document) {
    KxOpZocReadChunkStreamHelper helper;
    KxUString filePath;
    KxOpScenePropsPlugin::SplitRequestPath(sourceRequestPath, &filePath, &helper.sheetId);
    if (!ZocResolveCachePath(cachePath, filePath, sheetIndex, &helper.cachePath) ||
        !IsOwnRegularFile(helper.cachePath.GetData()))
        return false;
    KxOpZocCacheEntry entry;
    helper.entry = &entry;
    helper.sourcePath.Assign(filePath.GetData());
    KxOpSceneZav scene;
    scene.SetDocument(document);
    // The order matters: the stream is asked for only after a successful open, and the validity is
    // looked at only once the chunk has been read.
    const bool current = scene.OpenFile(helper.cachePath.GetData(), &helper, nullptr) == 0 &&
                         helper.ReadCacheChunk(scene.GetStream()) &&
                         entry.validity == KxOpZocCacheEntry::eValid;
    scene.CloseFile();
    return current;
}

// Returns null when the file is not the user's own regular file, there is no document plug-in, the
// open fails, or the chunk is absent, of another type or unreadable.
KxOaGuidStore* KxOpZocCache::ReadGuidStore(const char16_t* path) {
    KxUString filePath, sheetId;
    KxOpScenePropsPlugin::SplitRequestPath(path, &filePath, &sheetId);
    if (!IsOwnRegularFile(filePath.GetData()) || !ZocDocumentPlugin()) return nullptr;
    KxOpZocCacheEntry entry;
    KxOpZocReadChunkStreamHelper helper;
    helper.entry = &entry;
    KxOpSceneZav scene;
    KxOaGuidStore* store = nullptr;
    if (scene.OpenFile(path, &helper, nullptr) == 0) {
        KxOpZorReadChunkStream* stream = scene.GetStream();
        const int32_t index = stream->FindPrefixed(KxOpZavStream::kGuidStoreChunk);
        auto* chunk =
            index >= 0 ? dynamic_cast<KxOpZavGuidStoreReadChunk*>(stream->GetChunk(index)) : nullptr;
        // The store is taken out of the chunk before CloseFile, while the stream that supplied the
        // chunk is still open.
        if (chunk && chunk->Read(nullptr, 0, 1)) store = chunk->TakeStore();
    }
    scene.CloseFile();
    return store;
}
