// Scene loaders in-process, the plug-in's entry points through them, and the process-wide cache of
// the last file information read, which spares a second read of an unchanged file.
#include "formats/scenes/scene_loader.h"

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/cache_info.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_loader_internal.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/file_info.h"
#include "kernel/file_request.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "runtime/component.h"
#include "runtime/dict.h"
#include "runtime/error.h"
#include "runtime/option_global.h"
#include "runtime/page_out.h"
#include "runtime/sys_error.h"
#include "runtime/url.h"
#include "scene/archive.h"
#include "scene/partition.h"

namespace {

// Loads scenes and reads scene properties for a plug-in, and keeps the last properties read. The
// plug-in entry points at the end get a loader from NewLoader, use it for one call and delete it;
// the internal loader carries the plug-in's scene through finishing, conversion to a native scene
// and cache writing. ReadScenePropsCached fills the one-slot cache, and GetSheetIndex and
// ReadScenePropsThroughLoader call it before they look into that slot.
KxUComponent g_convert_manager_component;
KxOpSceneConversion* g_conversion = nullptr;

// The file information of the last file read, the entry that tells whether the file changed since,
// and its sheets' indices by id (the keys are the sheets' own id texts).
struct FileInfoCache {
    FileInfoCache() { KxUDict::NewWStringDict(&sheets); }
    ~FileInfoCache() {
        Empty();
        KxUDict::DestroyWStringDict(&sheets);
    }
    void Empty() {
        // The dictionary borrows its keys from the sheets in info, so it is cleared before info is
        // deleted; the other order would leave keys pointing at freed text.
        sheets.ClearWStrings();
        delete entry;
        entry = nullptr;
        delete info;
        info = nullptr;
    }

    KxOpFileInfo* info = nullptr;
    KxOpCacheReference* entry = nullptr;
    KxUDict sheets;
};

FileInfoCache* g_cache = nullptr;

constexpr int32_t kLoadingText = 18;
constexpr int32_t kFinishingText = 19;
constexpr int32_t kCacheRefused = 6;

// One plug-in load run as a guarded callback. An exception must not leave the callback, which
// would end the process: it leaves the result at 1024 instead.
struct GuardedLoad {
    KxOpScenePlugin* plugin;
    KxOpScene* scene;
    const char16_t* path;
    KxOpProgress* progress;
    // LoadScene sets this to 1024 beforehand, so a callback that never reaches the assignment
    // still reads as a failure.
    uint32_t result;
};

void RunGuardedLoad(void* data) {
    auto* load = static_cast<GuardedLoad*>(data);
    try {
        load->result = load->plugin->LoadScene(load->scene, load->path, load->progress);
    } catch (...) {
        load->result = kx_scene_loader::eFailed;
    }
}

// A step of the request's progress named by a kernel text about the file; empty text when the
// tables have none.
void BeginTextStep(KxOpProgress* progress, double weight, int32_t text, const char16_t* path) {
    KxUString title;
    if (!KxOpKernel::FormatKernelText(text, path, false, &title)) title.SetEmpty();
    progress->BeginStep(weight, title.GetData() ? title.GetData() : u"");
}

FileInfoCache* Cache() {
    if (!g_cache) g_cache = new FileInfoCache;
    return g_cache;
}

}  // namespace

void KxOpRequestLocalPath(const KxOpFileRequest& request, KxUString* out) {
    // The URL wins only when it is valid, names a file and yields a path that is not empty.
    // Otherwise the request's own path overwrites whatever GetLocalPath left in out.
    const KxUUrl url(request.GetSourceUrl());
    if (!url.IsValid() || !url.IsFile() || !url.GetLocalPath(out) || out->GetLength() == 0)
        out->Assign(request.GetPath());
}

KxOpSceneLoader::~KxOpSceneLoader() = default;

uint32_t KxOpSceneInternalLoader::ReadSceneProps(const KxOpFileRequest& request, KxOpFileInfo* fileInfo,
                                                 KxOpElementList* elements) {
    const KxOpPluginCallScope scope;
    return m_plugin->ReadSceneProps(fileInfo, elements, request.GetPath(), request.GetProgress());
}

// The scene belongs to this method until it is handed to *out near the end, so each early return
// after NewScene has to delete it. *out is cleared first, so the caller sees null on those paths.
uint32_t KxOpSceneInternalLoader::LoadScene(const KxOpFileRequest& request, KxOpState* document,
                                            bool forceCache, KxOpCacheInfo* cacheInfo, int32_t sheetIndex,
                                            KxOpScene** out) {
    *out = nullptr;
    KxOpScene* scene = m_plugin->NewScene(document);
    if (!scene) return kx_scene_loader::eFailed;
    const bool cacheable = m_plugin->IsCacheable();
    KxUString fullPath, localPath;
    // The full name goes to the plug-in and the cache writer, the local path to the progress texts
    // and the partition's source file name. load holds a bare pointer into fullPath, which must
    // stay unchanged until the callback has run.
    request.GetFullName(&fullPath);
    KxOpRequestLocalPath(request, &localPath);
    KxOpProgress* progress = request.GetProgress();

    GuardedLoad load{m_plugin, scene, fullPath.GetData(), progress, kx_scene_loader::eFailed};
    if (progress) BeginTextStep(progress, 0.8, kLoadingText, localPath.GetData());
    {
        // The block ends both scopes right after the call, in reverse order: the plug-in's locale
        // and signal changes are undone before the rest of the load goes on.
        const KxOpProgressTextScope text(progress, request.GetSourceUrl());
        const KxOpPluginCallScope scope;
        KxUSysInvokeCallback(RunGuardedLoad, &load);
    }
    if (progress) progress->EndStep(1);
    uint32_t result = load.result;
    // The memory manager gave up making room: what was loaded cannot be trusted to be whole.
    if (KxUPageOut::PageOutMemory(0, 0, nullptr) == 2) result = kx_scene_loader::eCancelled;
    if (!KxOpIsLoadSuccess(result)) {
        delete scene;
        return result;
    }

    KxOpSceneConversion* conversion = KxOpSceneConversion::Get();
    // This must come before the conversion below, which may delete the scene that describes itself
    // here.
    if (conversion && cacheInfo) {
        scene->DescribeXRefs(cacheInfo);
        conversion->CompleteCacheInfo(cacheInfo);
    }
    if (KxOaPartition* partition = scene->GetPartition()) {
        partition->SetFilename(request.GetSourceUrl());
        partition->SetSourceFilename(localPath.GetData());
        if (auto* kernel = dynamic_cast<KxOpKernel*>(document))
            kernel->OnLoadedPlotMode(partition->GetPlotMode());
    }

    if (progress) BeginTextStep(progress, 1.0, kFinishingText, localPath.GetData());
    scene->FinishLoad(progress);
    if (progress) {
        progress->EndStep(1);
        if (progress->IsCancelled()) {
            delete scene;
            return kx_scene_loader::eCancelled;
        }
    }
    // A model with nothing to show loads as success without a scene.
    if (!scene->GetPartition() || !scene->GetPartition()->GetHierarchy()) {
        delete scene;
        // Success does not promise a scene, so callers have to test *out as well. The return comes
        // before the conversion, so an empty model writes no cache.
        return 0;
    }

    if (conversion && !KxOpScene::IsZizurScene(scene)) {
        // A null answer is no failure: the foreign scene is kept and returned as loaded.
        if (KxOpScene* native = conversion->ConvertToNativeScene(scene)) {
            int32_t written = 0;
            // forceCache overrides both other conditions. Without it the plug-in must be cacheable
            // and the option on; if either is missing, written stays 0, which does not count as a
            // refusal.
            if (forceCache || (cacheable && KxUOptionSet::GetGlobalBool("model.bid.caching.write_enable")))
                written = conversion->WriteCache(fullPath.GetData(), sheetIndex, scene, native, cacheInfo);
            delete scene;
            scene = native;
            if (written == kCacheRefused) {
                delete scene;
                return kx_scene_loader::eFailed;
            }
        }
    }
    // A scene that IsZizurScene accepts may still carry a plug-in that is not native. It gets the
    // document plug-in instead, or keeps its own when the registry's document plug-in is not a
    // scene plug-in.
    KxOpScenePlugin* plugin = scene->GetPlugin();
    if (KxOpScene::IsZizurScene(scene) && plugin && !plugin->IsNative())
        if (auto* documentPlugin = dynamic_cast<KxOpScenePlugin*>(KxOpPluginRegistry::GetDocumentPlugin()))
            scene->SetPlugin(documentPlugin);
    *out = scene;
    return result;
}

KxOpSceneConversion::~KxOpSceneConversion() = default;

KxOpSceneConversion* KxOpSceneConversion::Install(KxOpSceneConversion* conversion) {
    KxOpSceneConversion* previous = g_conversion;
    g_conversion = conversion;
    return previous;
}

KxOpSceneConversion* KxOpSceneConversion::Get() {
    return g_conversion;
}

void KxOpSceneConvertManager::Init() {
    if (!KxUComponent::Init(&g_convert_manager_component, "KxOpSceneConvertManager")) return;
    KxUError::Init();
    KxOpPluginRegistry::Init();
    KxOpFileInfo::Init();
    KxOaArchive::Initialise();
}

void KxOpSceneConvertManager::Term() {
    if (!KxUComponent::Term(&g_convert_manager_component)) return;
    // Term goes in the reverse order of Init. The cache is freed first, while KxOpFileInfo is
    // still set up, because it holds a file information to delete.
    FreeCache();
    KxOaArchive::Terminate();
    KxOpFileInfo::Term();
    KxOpPluginRegistry::Term();
    KxUError::Term();
}

int32_t KxOpSceneConvertManager::IsInitialised() {
    return g_convert_manager_component.initCount;
}

void KxOpSceneConvertManager::FreeCache() {
    delete g_cache;
    g_cache = nullptr;
}

KxOpSceneLoader* KxOpScenePlugin::NewLoader() {
    if (HasCapability(eCAP_HOST)) return new KxOpSceneExternalLoader(this);
    return new KxOpSceneInternalLoader(this);
}

uint32_t KxOpScenePlugin::ReadScenePropsCached(const KxOpFileRequest& request, KxOpElementList* elements) {
    FileInfoCache* cache = Cache();
    // A hit needs the same path, an unchanged file and no request for elements: the cache holds
    // none, so asking for them forces a read.
    if (!elements && cache->entry && KxUWcsEqual(cache->entry->resolvedPath.GetData(), request.GetPath()) &&
        cache->entry->IsCurrent())
        return 0;
    // Emptied before the read, so that after a failure the slot cannot answer for the earlier
    // file.
    cache->Empty();
    auto* fresh = new KxOpFileInfo;
    KxOpSceneLoader* loader = NewLoader();
    const uint32_t result = loader->ReadSceneProps(request, fresh, elements);
    delete loader;
    if (!KxOpIsLoadSuccess(result)) {
        delete fresh;
        return result;
    }
    cache->info = fresh;
    // Set only after a successful read, so a non-null entry is the sign that info is filled too.
    cache->entry = new KxOpCacheReference(u"", request.GetPath());
    cache->entry->Refresh();
    for (int32_t i = 0; i < fresh->GetChildCount(); ++i) {
        const KxOpSheetInfo* sheet = fresh->SheetAt(i);
        // A skipped child still uses up its number: children A, null, B give A the index 0 and B
        // the index 2.
        if (!sheet) continue;
        const char16_t* id = sheet->id.GetData();
        // A later sheet of the same id takes the index over.
        cache->sheets.AddWStringNoCopy(id ? id : u"", reinterpret_cast<void*>(intptr_t(i)));
    }
    return 0;
}

uint32_t KxOpScenePlugin::ReadScenePropsThroughLoader(const KxOpFileRequest& request, KxOpFileInfo* fileInfo,
                                                      KxOpElementList* elements) {
    const uint32_t result = ReadScenePropsCached(request, elements);
    // On success Cache()->info is set, by this read or an earlier one, so it can be dereferenced.
    // A null fileInfo merely fills the cache.
    if (KxOpIsLoadSuccess(result) && fileInfo) fileInfo->Assign(*Cache()->info);
    return result;
}

int32_t KxOpScenePlugin::GetSheetIndex(const KxOpFileRequest& request) {
    if (!KxOpIsLoadSuccess(ReadScenePropsCached(request, nullptr))) return -1;
    const char16_t* id = request.GetInnerName();
    void* index = nullptr;
    // An absent inner name is looked up under the same fallback key that sheets without an id are
    // stored under. The answer -1 covers both a failed read and an unknown id.
    if (!Cache()->sheets.FindWString(id ? id : u"", &index)) return -1;
    return int32_t(reinterpret_cast<intptr_t>(index));
}

uint32_t KxOpScenePlugin::LoadSceneWithLoader(KxOpState* document, const KxOpFileRequest& request,
                                              int32_t sheetIndex, bool forceCache, KxOpCacheInfo* cacheInfo,
                                              KxOpScene** scene) {
    KxOpSceneLoader* loader = NewLoader();
    const uint32_t result = loader->LoadScene(request, document, forceCache, cacheInfo, sheetIndex, scene);
    delete loader;
    return result;
}
