#pragma once
#include <cstdint>

#include "formats/plugins/plugin.h"
#include "runtime/api.h"
#include "runtime/vector.h"

class KxOaPartition;
class KxOpCacheInfo;
class KxOpCachePluginRef;
class KxOpPluginConfig;
class KxOpScene;

// A plug-in that lives as long as the host's programming interface (kind 20): the host's two
// broadcasts reach it through these operations.
class KX_API KxOpHostPlugin : public KxOpPlugin {
public:
    using KxOpPlugin::KxOpPlugin;
    virtual void OnHostBroadcastA(void* argument);
    virtual void OnHostBroadcastB(void* argument);
};

// The entry an outside library exports as extern "C" quenlith_plugin_entry: it appends the plug-in
// objects it creates (any number) to the vector; its answer is ignored.
using KxOpPluginEntry = void* (*)(KxUVoidPtrVector* plugins);

// Makes one built-in plug-in; installed by the module that holds its class when that module starts.
using KxOpPluginCreator = KxOpPlugin* (*)();

// The process-wide owner of every plug-in: built-ins, libraries found through ".plugin"
// descriptions, their option sets in the global options, and the lookups by path, name and kind.
// Component "KxOpDB". Used on the user-interface thread only; nothing is locked.
class KX_API KxOpPluginRegistry {
public:
    enum BuiltIn : int32_t { eDocument = 0, eFileSet = 1, eCache = 2 };
    enum PropertyFactory : int32_t {
        eHyperlinkProperties = 0,
        ePropertyOverrides = 1,
        eGeometryProperties = 2
    };

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    static void SetBuiltInCreator(BuiltIn which, KxOpPluginCreator creator);
    static void SetPropertyPluginFactory(PropertyFactory which, KxOpPluginCreator creator);
    // The document and file-set plug-ins once, acquired and remembered; one more cache plug-in always.
    static void CreateBuiltInPlugins();
    static void CreateBuiltInPropertyPlugins();
    static int32_t AddPlugin(KxOpPlugin* plugin);  // the registry owns it from now on
    static void RegisterPlugin(KxOpPlugin* plugin);

    static void ScanPluginFolder(const char16_t* folder, bool load);
    static void LoadPluginConfigFile(const char16_t* path);
    // Answers 0 when the description does not read; scene descriptions get bits 0x805 and filter "*" + ext.
    static int32_t ReadPluginConfig(const char16_t* path, KxOpPluginConfig* config);
    static bool LoadPluginLibrary(const char16_t* path, KxUPtrVector<KxOpPlugin>* out);
    // As LoadPluginLibrary; a failure shows the load-failure message unless ignoreErrors.
    static bool LoadLibraryReporting(const char16_t* path, bool ignoreErrors, KxUPtrVector<KxOpPlugin>* out);
    static void RegisterLoadedPlugins(const KxUPtrVector<KxOpPlugin>& plugins, const char16_t* path);
    static void ApplyLibraryDescription(const char16_t* path, KxOpPlugin* plugin);
    // A delayed proxy for the scene library at path when the description beside it, of the same
    // name, reads and is a scene description; false otherwise (the library is then loaded at once).
    static bool CreateDelayedPlugins(const char16_t* libraryPath);
    // From the description at path: one library record and proxy for index, registered; the proxy
    // also into out when given.
    static bool CreateDelayedPlugin(int32_t index, const char16_t* descriptionPath, KxOpPlugin** out);
    // Releases the built-ins, removes every plug-in's options and deletes every plug-in once.
    static void UnloadAll();

    // The first available file plug-in with a capability bit of mode (1 read, 2 write) that accepts the path.
    static KxOpPlugin* FindFilePlugin(const char16_t* path, uint32_t mode);
    static KxOpPlugin* FindPluginByName(const char* name);
    // The registered plug-in a model was recorded as made by; null for an empty record.
    static KxOpPlugin* FindPluginOfSource(const KxOpCachePluginRef& source);
    static int32_t GetPluginCount();
    static KxOpPlugin* GetPlugin(int32_t index);
    static int32_t GetInputPluginCount();
    static KxOpPlugin* GetInputPlugin(int32_t index);
    static int32_t AddFormatEntry(const char16_t* a, const char16_t* b, const char16_t* c);  // its slot
    static int32_t GetFormatEntryCount();
    static const char16_t* GetFormatEntry(int32_t index, int32_t part);  // part 0, 1 or 2
    static KxOpPlugin* GetDocumentPlugin();
    // A new scene of the document plug-in for the document, holding the partition; null when the
    // plug-in is missing or makes none.
    static KxOpScene* CreateNativeScene(KxOaPartition* partition, void* document);
    // The native scene a loaded foreign scene becomes: it takes the scene's partition (cloned
    // whole), page file, element lists, GUID, title and sub-scenes, and with eCAP_INITIAL_VIEW its
    // initial view as current view. A native scene is answered itself; null, with the scene as it
    // was, when no native scene can be made. The caller deletes the foreign scene. info, when
    // given, is described by the scene and completed first.
    static KxOpScene* ConvertToNativeScene(KxOpScene* scene, KxOpCacheInfo* info);
    static KxOpPlugin* GetFileSetPlugin();
    static KxOpPlugin* GetVavPlugin();  // the same object as GetFileSetPlugin
    static const char16_t* GetPluginFolder();
    static uint32_t HasPropertyCapability(uint32_t bits);
    static void SetHostFlag(int32_t flag);
    static int32_t GetHostFlag();
    // The option path of a plug-in: category, ".", internal name with "." written "*".
    static void GetOptionPath(KxOpPlugin* plugin, KxUString8* out);

    static void AcquireHostPlugins();
    static void ReleaseHostPlugins();
    static void BroadcastA();
    static void BroadcastB();
    static void BroadcastHostA(void* argument);
    static void BroadcastHostB(void* argument);

    // A plug-in of the base behaviour carrying a description's texts and parameters, its options
    // defined at optionPath (level 0, flags 4). Not registered: the caller owns it. Null when the
    // description does not read.
    static KxOpPlugin* CreateStubPlugin(const char16_t* descriptionPath, const char* optionPath);

    // The outside option editor (option_editor.cpp). Its folder is the install folder; false when none is
    // set.
    static bool GetBrannockFolder(KxUString* out);
    // Writes the plug-in's options and their defaults to temporary files, runs the editor on them
    // until it ends, deletes the files, then reads the plug-in's description and the global option
    // files again. false, nothing changed and no file left, when the editor could not run.
    static bool EditPluginOptions(KxOpPlugin* plugin, const char16_t* language, bool flag);
    // The description fileName of the plug-in folder, applied to the plug-in; false when it does not read.
    static bool ReloadPluginConfig(const char16_t* fileName, KxOpPlugin* plugin);
};
