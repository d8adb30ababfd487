#pragma once
#include <cstdint>

#include "formats/plugins/plugin_config.h"
#include "formats/scenes/scene_plugin.h"
#include "runtime/string.h"
#include "runtime/vector.h"

// The library behind a delayed scene plug-in: its path, whether it is loaded, and the plug-ins its
// entry function made (those no proxy took are deleted with the record; the library stays loaded).
// Counted; the path is cleared for good after a failed load or check.
class KX_API KxOpDelayPluginLibData {
public:
    explicit KxOpDelayPluginLibData(const char16_t* path);
    KxOpDelayPluginLibData(const KxOpDelayPluginLibData&) = delete;
    KxOpDelayPluginLibData& operator=(const KxOpDelayPluginLibData&) = delete;
    virtual ~KxOpDelayPluginLibData();
    // Loads the library into out; a library that does not load or has no entry function shows
    // the registry's load-failure message.
    virtual bool Load(KxUPtrVector<KxOpPlugin>* out);

    void AddRef() { ++m_refCount; }
    void Release();

    KxUString path;
    int32_t loaded = 0;
    KxUPtrVector<KxOpPlugin> plugins;
    int32_t expected = 1;

private:
    int32_t m_refCount = 0;
};

// A scene plug-in made from a ".plugin" description alone: names, texts, capability bits and
// parameters come from the description without loading the library. The first operation that
// needs the plug-in itself (activation, acceptance of a path with the right extension, a load)
// loads the library, checks that its plug-in is the one described and forwards to it from then
// on. A library that fails to load or to match leaves the proxy failed for good: loads answer
// 1024, scenes null, acceptance 0. Component "KxOpDelayLoadPlugin".
class KX_API KxOpDelayScenePlugin : public KxOpScenePlugin {
public:
    static void Init();  // starts "KxUError"
    static void Term();
    static int32_t IsInitialised();

    // The internal name of a proxy for the library: its file name without folder and extension,
    // less a four-character "_xxx" language tail.
    static void GetInternalName(const char16_t* libraryPath, KxUString8* out);

    KxOpDelayScenePlugin(const char* name, const KxOpPluginConfig& config, int32_t index,
                         KxOpDelayPluginLibData* library);
    ~KxOpDelayScenePlugin() override;  // deletes the real plug-in, counts the library record down

    using KxOpPlugin::GetName;
    int32_t IsAvailable() override { return 1; }
    int32_t CanLoad() override { return 1; }
    void GetOptionSet(KxUOptionSet** out) override;
    bool GetModulePath(KxUString* out) override;
    int32_t Activate() override;
    int32_t Deactivate() override;
    void AttachKernel(KxOpKernelEx* kernel) override;
    void DetachKernel(KxOpKernelEx* kernel) override;
    void EditCustomOptions() override;
    void GetName(KxUString8* out) override;
    const char16_t* GetParameter(int32_t index, KxUData* value) override;
    // Without a real plug-in the proxy's own record takes the value by the base rules and answers
    // as the base does; with one, the value is stored only when the real plug-in takes it.
    int32_t SetParameterValue(int32_t index, const KxUData& value) override;

    void GetFormatName(KxUString* out, int32_t which) override;
    void GetExtension(KxUString* out) override;
    int32_t IsFileAccepted(const char16_t* path) override;

    uint32_t ReadSceneProps(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                            KxOpProgress* progress) override;
    uint32_t LoadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) override;
    bool HasCacheData(KxOpScene* scene) override;
    bool WriteCacheData(KxUWriteStream* stream, KxOpScene* scene) override;
    int32_t CheckCacheData(KxUReadStream* stream, KxOpCacheInfo* entry) override;
    KxOpScene* CreateScene() override;
    uint32_t ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) override;

    // The library's plug-in, loading and checking it first; null when it cannot be had.
    KxOpScenePlugin* EnsureLoaded();
    KxOpScenePlugin* GetRealPlugin() const { return m_real; }
    KxOpDelayPluginLibData* GetLibrary() const { return m_library; }
    const KxOpPluginConfig& GetConfig() const { return m_config; }

private:
    // Whether the library's plug-in is the one described, its parameters taking the proxy's values.
    bool Matches(KxOpPlugin* plugin);

    KxOpDelayPluginLibData* m_library;  // counted
    KxOpScenePlugin* m_real = nullptr;  // owned
    int32_t m_index;
    KxOpPluginConfig m_config;
    KxOpKernelEx* m_kernel = nullptr;  // attached and not detached
};
