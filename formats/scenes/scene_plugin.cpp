// Scene plug-ins: making scenes, loading one file or sheet into a scene, and the writer frame.
#include "formats/scenes/scene_plugin.h"

#include <cstring>

#include "formats/scenes/scene.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/element_context.h"
#include "kernel/progress.h"
#include "kernel/scratch_geom_page_file.h"
#include "runtime/component.h"
#include "scene/partition.h"

namespace {

// Its address is the component's identity: Init and Term hand it over, and IsInitialised compares
// it with what Find returns for the name.
KxUComponent g_scene_plugin_component;

// Process-wide: a file set loading its members nests loads, each seeing its own scene.
KxOpScene* g_loadingScene = nullptr;

// For the length of one ReadScene: the scene is the loading scene and its page file takes the
// geometry read; both are restored after.
class LoadingSceneScope {
public:
    // The scene is dereferenced at once, so it must not be null. Both members save the outer state
    // before the body replaces the loading scene.
    explicit LoadingSceneScope(KxOpScene* scene)
        : m_previousScene(g_loadingScene), m_pageFile(scene->GetPageFile()) {
        g_loadingScene = scene;
    }
    // The body puts the outer scene back first; the page file comes back after it, when the
    // m_pageFile member is destroyed.
    ~LoadingSceneScope() { g_loadingScene = m_previousScene; }
    LoadingSceneScope(const LoadingSceneScope&) = delete;
    LoadingSceneScope& operator=(const LoadingSceneScope&) = delete;

private:
    KxOpScene* m_previousScene;
    KxOpCurrentPageFileScope m_pageFile;
};

// The elements a foreign reader filled refer to nodes of its partition: they finish their read
// against it as document elements do.
bool ResolveElements(KxOpScene* scene) {
    KxOpElementReadContext context(nullptr, KxOpElementRWContext::ePurposeDocument, nullptr,
                                   scene->GetPartition(), &scene->elements);
    context.documentGuid = scene->documentGuid;
    // One element whose EndRead refuses is enough for false, which LoadScene turns into 1024.
    return KxOpElementTable::EndReadAll(&scene->elements, context);
}

}  // namespace

KxOpCurrentPageFileScope::KxOpCurrentPageFileScope(KxOglGeomPageFile* pageFile)
    : m_previous(KxOglGeomRef::GetCurrentPageFile()) {
    // The scope's own reference keeps the earlier file alive while another one is current; with no
    // earlier file there is nothing to hold.
    if (m_previous) m_previous->AddReference();
    KxOglGeomRef::SetCurrentPageFile(pageFile);
}

KxOpCurrentPageFileScope::~KxOpCurrentPageFileScope() {
    // Made current again before the scope's reference goes, so the file is still held at the
    // moment of the switch.
    KxOglGeomRef::SetCurrentPageFile(m_previous);
    if (m_previous) m_previous->Release();
}

void KxOpScenePlugin::Init() {
    if (!KxUComponent::Init(&g_scene_plugin_component, "KxOpScenePlugin")) return;
    KxOpScenePropsPlugin::Init();
}

void KxOpScenePlugin::Term() {
    if (!KxUComponent::Term(&g_scene_plugin_component)) return;
    KxOpScenePropsPlugin::Term();
}

int32_t KxOpScenePlugin::IsInitialised() {
    return KxUComponent::Find("KxOpScenePlugin") == &g_scene_plugin_component;
}

KxOpScenePlugin::~KxOpScenePlugin() = default;

uint32_t KxOpScenePlugin::LoadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) {
    // Returns without touching the scene: its source path and last load result stay as they were.
    if (!HasCapability(eCAP_LOAD) || !OwnsScene(scene)) return 256;
    KxUString filePath, sheetId, requestPath;
    SplitRequestPath(path, &filePath, &sheetId);
    requestPath.Assign(path);
    // With active sheet 3, "model.zor" becomes "model.zor" + line feed + "3", while a request that
    // already names sheet 7 skips this step and reaches ReadScene as given.
    if (HasCapability(eCAP_LOAD_FILE_INFO) && sheetId.GetLength() == 0) {
        const uint32_t resolved =
            ResolveDefaultSheet(this, filePath.GetData(), progress, &sheetId, &requestPath);
        if (!KxOpIsLoadSuccess(resolved)) return resolved;
    }
    uint32_t result;
    {
        KxOpProgressTextScope text(progress, filePath.GetData());
        scene->SetSourcePath(filePath.GetData());
        {
            // The inner braces end this scope right after ReadScene, so the GUID and element steps
            // below run with the outer loading scene and page file back in place.
            LoadingSceneScope loading(scene);
            result = ReadScene(scene, requestPath.GetData(), progress);
        }
    }
    // A cancel replaces whatever ReadScene returned, a success included, and must be applied
    // before the success checks below.
    if (progress && progress->IsCancelled()) result = 2048;
    if (KxOpIsLoadSuccess(result) && scene->GetGuid().IsNull()) {
        KxOaPartition* partition = scene->GetPartition();
        const KxUGuid* rootGuid = partition ? partition->GetGuid() : nullptr;
        KxUGuid guid;
        // A GUID that ReadScene set itself is kept. Otherwise the partition's own GUID goes first,
        // then the one of the sheet in the file; with neither the load fails.
        if (rootGuid && !rootGuid->IsNull())
            scene->SetGuid(*rootGuid);
        else if (ReadSheetGuid(this, &guid, filePath.GetData(), sheetId.GetData(), progress))
            scene->SetGuid(guid);
        else
            result = 1024;
    }
    // The result is tested again because the GUID step may have turned it into 1024.
    // ResolveElements stands last so that native and cache plug-ins never run it.
    if (KxOpIsLoadSuccess(result) && !IsNative() && std::strcmp(GetName(), kCachePluginName) != 0 &&
        !ResolveElements(scene))
        result = 1024;
    scene->SetLastLoadResult(result);
    return result;
}

int32_t KxOpScenePlugin::BeginSave(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                   KxOpKernel* document, void** writer, KxOpProgress* progress) {
    // Clears what an earlier operation left. SaveScene and EndSave do not clear, so a status set
    // during the save lasts to its end.
    if (progress) progress->SetError(0, nullptr);
    // The cancel check runs after OpenWriter has returned, so a result of 5 can come with a writer
    // already set.
    return CheckCancelled(OpenWriter(fileInfo, elements, path, document, writer, progress), progress);
}

int32_t KxOpScenePlugin::SaveScene(void* writer, KxOpScene* scene, const char16_t* sheetId,
                                   KxOpProgress* progress) {
    return CheckCancelled(WriteScene(writer, scene, sheetId, progress), progress);
}

int32_t KxOpScenePlugin::EndSave(void* writer, int32_t result, const char16_t* path, KxOpProgress* progress) {
    return CheckCancelled(CloseWriter(writer, result, path, progress), progress);
}

bool KxOpScenePlugin::HasCacheData(KxOpScene*) {
    return false;
}

bool KxOpScenePlugin::WriteCacheData(KxUWriteStream*, KxOpScene*) {
    return true;
}

int32_t KxOpScenePlugin::CheckCacheData(KxUReadStream*, KxOpCacheInfo*) {
    return 0;
}

int32_t KxOpScenePlugin::IsNative() {
    return 0;
}

KxOpScene* KxOpScenePlugin::CreateScene() {
    return new KxOpScene("KxOpScene");
}

uint32_t KxOpScenePlugin::ReadScene(KxOpScene*, const char16_t*, KxOpProgress*) {
    return 1024;
}

int32_t KxOpScenePlugin::OpenWriter(KxOpFileInfo*, KxOpElementList*, const char16_t*, KxOpKernel*,
                                    void** writer, KxOpProgress*) {
    // Gives the caller a defined null instead of whatever its variable held.
    if (writer) *writer = nullptr;
    return 4;
}

int32_t KxOpScenePlugin::WriteScene(void*, KxOpScene*, const char16_t*, KxOpProgress*) {
    return 4;
}

int32_t KxOpScenePlugin::CloseWriter(void*, int32_t, const char16_t*, KxOpProgress*) {
    return 4;
}

int32_t KxOpScenePlugin::OwnsScene(KxOpScene* scene) {
    // Compares the object, not its name or class: two plug-ins made with the same arguments do not
    // own each other's scenes. A null scene gives 0.
    return scene && scene->GetPlugin() == this;
}

int32_t KxOpScenePlugin::CanWriteScene(KxOpScene* scene) {
    return OwnsScene(scene);
}

int32_t KxOpScenePlugin::CheckCancelled(int32_t result, KxOpProgress* progress) {
    return KxOpCheckSaveCancelled(result, progress);
}

KxOpScene* KxOpScenePlugin::NewScene(void* document) {
    Acquire();
    // A refused activation leaves the reference count at 0, so this return owes no Release.
    if (!IsActive()) return nullptr;
    KxOpScene* scene = CreateScene();
    if (scene) {
        // A CreateScene override may have set a plug-in already; that one is kept.
        if (!scene->GetPlugin()) scene->SetPlugin(this);
        scene->SetDocument(document);
        scene->SetPageFile(new KxOpScratchGeomPageFile);
    }
    // Gives back only the activation taken above. The count goes from 1 to 2 with the scene's own
    // and back to 1, so the plug-in stays active until the scene is deleted.
    Release();
    return scene;
}

KxOpScene* KxOpScenePlugin::GetLoadingScene() {
    return g_loadingScene;
}
