#pragma once
#include <cstdint>

#include "formats/scenes/scene_props_plugin.h"

class KxOglGeomPageFile;
class KxOpCacheInfo;
class KxOpFileRequest;
class KxOpScene;
class KxOpSceneLoader;
class KxOpState;
class KxUReadStream;
class KxUWriteStream;

// For its lifetime the page file (may be null) is the current geometry page file, which the
// geometry a read builds pages out to; the one before comes back at the end.
class KX_API KxOpCurrentPageFileScope {
public:
    explicit KxOpCurrentPageFileScope(KxOglGeomPageFile* pageFile);
    ~KxOpCurrentPageFileScope();
    KxOpCurrentPageFileScope(const KxOpCurrentPageFileScope&) = delete;
    KxOpCurrentPageFileScope& operator=(const KxOpCurrentPageFileScope&) = delete;

private:
    KxOglGeomPageFile* m_previous;
};

// A plug-in that loads one model file (or one sheet of it) into one scene and may write documents.
// The kernel makes scenes through NewScene and loads them with LoadScene; a plug-in implements
// ReadScene and, to write, the three writer operations. Load results are the load codes, save
// results the small save codes (0 ok, 4 not supported, 5 cancelled, ...).
class KX_API KxOpScenePlugin : public KxOpScenePropsPlugin {
public:
    // Starts "KxOpScenePropsPlugin" first.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // The converted-model cache's plug-in, whose scenes come with their elements already resolved.
    static constexpr const char* kCachePluginName = "KxOpZocPlugin";

    using KxOpScenePropsPlugin::KxOpScenePropsPlugin;
    ~KxOpScenePlugin() override;

    // Refuses a scene of another plug-in (256) before anything is read; completes a request
    // without sheet of an eCAP_LOAD_FILE_INFO plug-in with the file's active sheet; runs ReadScene
    // with the scene as the loading scene and its page file current; a cancel gives 2048; a
    // success gives the scene a GUID and resolves its elements (1024 when either fails). The
    // result is also the scene's last load result.
    virtual uint32_t LoadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress);
    // The writer operations below with the progress status cleared first and the cancel rule.
    virtual int32_t BeginSave(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                              KxOpKernel* document, void** writer, KxOpProgress* progress);
    virtual int32_t SaveScene(void* writer, KxOpScene* scene, const char16_t* sheetId,
                              KxOpProgress* progress);
    virtual int32_t EndSave(void* writer, int32_t result, const char16_t* path, KxOpProgress* progress);
    // Validation data of the plug-in's own in the converted-model cache; the base has none.
    virtual bool HasCacheData(KxOpScene* scene);
    virtual bool WriteCacheData(KxUWriteStream* stream, KxOpScene* scene);        // false fails the cache
    virtual int32_t CheckCacheData(KxUReadStream* stream, KxOpCacheInfo* entry);  // non-zero: still valid
    // Non-zero: the kernel loads in-process with LoadScene; zero (the base): through a scene loader.
    virtual int32_t IsNative();
    // A new, empty scene for the caller to own.
    virtual KxOpScene* CreateScene();
    // The format reader, given the full request path with its sheet id; the base reads nothing (1024).
    virtual uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress);
    // The format writer; the base writes nothing: 4 (not supported).
    virtual int32_t OpenWriter(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                               KxOpKernel* document, void** writer, KxOpProgress* progress);
    virtual int32_t WriteScene(void* writer, KxOpScene* scene, const char16_t* sheetId,
                               KxOpProgress* progress);
    // Finishes or abandons the output by result and destroys the writer.
    virtual int32_t CloseWriter(void* writer, int32_t result, const char16_t* path, KxOpProgress* progress);
    // The scene's plug-in is this one.
    virtual int32_t OwnsScene(KxOpScene* scene);
    virtual int32_t CanWriteScene(KxOpScene* scene);

    bool CanRead(KxOpScene* scene) { return HasCapability(eCAP_LOAD) && OwnsScene(scene); }
    bool CanWrite(KxOpScene* scene) { return HasCapability(eCAP_SAVE) && CanWriteScene(scene) != 0; }
    // 5 when a progress object is given and reports a cancel, else result.
    static int32_t CheckCancelled(int32_t result, KxOpProgress* progress);
    // A scene of this plug-in for the document, holding one activation of it and a scratch page
    // file of its own; null when the plug-in does not activate or makes no scene.
    KxOpScene* NewScene(void* document);
    // The scene whose ReadScene is running, the innermost of nested loads; null otherwise.
    static KxOpScene* GetLoadingScene();
    // None of the capability bits 0x80, 0x100 and 0x200: converted models may be cached.
    bool IsCacheable() const { return (GetCapabilities() & 0x380) == 0; }

    // Scene loaders (scene_loader.cpp). A new loader for the caller to delete: through a conversion
    // server for an eCAP_HOST plug-in, else in-process.
    KxOpSceneLoader* NewLoader();
    // The file information of the request's file into the process-wide cache: without elements an
    // unchanged file already there is not read again; a failed read leaves the cache empty.
    uint32_t ReadScenePropsCached(const KxOpFileRequest& request, KxOpElementList* elements);
    // As ReadScenePropsCached, then the cached file information copied into fileInfo on success.
    uint32_t ReadScenePropsThroughLoader(const KxOpFileRequest& request, KxOpFileInfo* fileInfo,
                                         KxOpElementList* elements);
    // The index of the request's sheet in its file (the last of several with that id); -1 when
    // the file does not read or lists no such sheet.
    int32_t GetSheetIndex(const KxOpFileRequest& request);
    uint32_t LoadSceneWithLoader(KxOpState* document, const KxOpFileRequest& request, int32_t sheetIndex,
                                 bool forceCache, KxOpCacheInfo* cacheInfo, KxOpScene** scene);
};
