/*
 * Holds the plug-ins of the process in one RegistryState that lives from Init to the Term that
 * ends the component. Plug-ins arrive from the built-in creators, from AddPlugin, or from a folder
 * scan that runs through ScanFolder, ScanEntries and LoadPluginConfigFile to either a delayed
 * proxy or the loaded library; these routes meet in RegisterPlugin, which also publishes the
 * options. UnloadAll undoes that: it gives back the held references, removes the options and
 * deletes the objects. The scene functions turn a loaded foreign scene into one made by the
 * document plug-in, and NativeConversion offers this and the converted-model cache to the scene
 * loader.
 */
#include "formats/plugins/plugin_registry.h"

#include <cstring>
#include <vector>

#include "formats/plugins/animation_format_plugin.h"
#include "formats/plugins/clash_plugin.h"
#include "formats/plugins/comment_plugin.h"
#include "formats/plugins/delay_plugin.h"
#include "formats/plugins/image_format_plugin.h"
#include "formats/plugins/plugin_config.h"
#include "formats/scenes/cache_info.h"
#include "formats/scenes/file_plugin.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/scene_loader.h"
#include "formats/scenes/scene_loader_internal.h"
#include "formats/scenes/scene_plugin.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zoc_cache.h"
#include "formats/scenes/zoc_stream.h"
#include "formats/scenes/zor_plugin.h"
#include "kernel/global_props.h"
#include "kernel/registry.h"
#include "kernel/view_settings.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/name.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "runtime/sys_library.h"
#include "runtime/tokeniser.h"
#include "scene/partition.h"
#include "selection/property_plugin.h"
#include "viewer/viewpoint.h"

namespace {

// The answers of its Init and Term decide whether the registry's own start and stop run at all.
KxUComponent g_db_component;

// The strings are KxUWcsDup copies made in AddFormatEntry; the struct has no destructor, so
// UnloadAll frees them one by one.
struct FormatEntry {
    char16_t* parts[3];
};

// The list plugins holds every registered object; inputs, document, fileSet and vav are second
// pointers to objects in it and must not be used to delete anything.
struct RegistryState {
    KxUPtrVector<KxOpPlugin> plugins;  // owned
    std::vector<FormatEntry> formats;
    KxUPtrVector<KxOpPlugin> inputs;
    char16_t* folder = nullptr;
    // The capability bits of the ePLUGIN_PROPERTY plug-ins, or-ed together as they register.
    uint32_t propertyCapabilities = 0;
    KxOpPlugin* document = nullptr;
    KxOpPlugin* fileSet = nullptr;
    KxOpPlugin* vav = nullptr;
    // The number of ScanFolder calls now open, one for each folder level; only the outermost
    // switches the option-defining mode.
    int32_t scanDepth = 0;
};

// Null before Init and again after the Term that ends the component, which is what IsInitialised
// and the guards of the lookups test.
RegistryState* g_state = nullptr;
// The host's read-only switch: set by the host before the registry starts, and kept across its restarts.
int32_t g_hostFlag = 0;
// Kept outside RegistryState, so creators can be installed before Init and outlast Term. The enum
// value is the index: a new BuiltIn or PropertyFactory value needs a longer array.
KxOpPluginCreator g_builtIns[3] = {};
KxOpPluginCreator g_propertyFactories[3] = {};

// Only plug-ins of the first ten entries of a library get its description: the rest keep their own.
constexpr int32_t kDescribedPerLibrary = 10;

const char16_t kLoadFailureDefault[] =
    u"A plugin failed to load. This could indicate a corrupt installation or an out-of-date plugin. The "
    u"program "
    u"will continue, but some functionality may be missing.\n\n%s";

// The first folder wins. ScanFolder comes here for each subfolder too, after the root has been
// stored, so GetPluginFolder goes on answering the root. Needs a live g_state.
void StoreFolderOnce(const char16_t* folder) {
    if (!g_state->folder) g_state->folder = KxUWcsDup(folder ? folder : u"");
}

// Every call may register more plug-ins: the vector is read afresh for each index.
template <typename Visit>
void ForEachPlugin(Visit visit) {
    // g_state is part of the condition because a visit that ends the registry sets it to null; the
    // loop then stops instead of reading through it.
    for (int32_t i = 0; g_state && i < g_state->plugins.GetLength(); ++i) visit(g_state->plugins.GetAt(i));
}

// Goes by the kind a plug-in reports and not by its class, which is why the host broadcasts still
// cast before they call.
template <typename Visit>
void ForEachHostPlugin(Visit visit) {
    ForEachPlugin([&](KxOpPlugin* plugin) {
        if (plugin->GetKind() == ePLUGIN_HOST) visit(plugin);
    });
}

// A translated message is used only when it is found and not empty; otherwise the default above
// serves. Both are format strings in which %s takes the path, so a translation has to keep that
// mark. With an empty path the default text simply ends after its blank line.
void ShowLoadFailure(const char16_t* path) {
    KxUString format;
    if (!KxUResource::LookUpMessage("kxodp_plugin_dll_load_failure", &format) || format.GetLength() == 0)
        format.Assign(kLoadFailureDefault);
    KxUString text;
    text.Format(format.GetData(), path ? path : u"");
    KxUError::CallMessageHook(text.GetData(), 2, 4, 0);
}

// Declared ahead because ScanFolder and ScanEntries call each other, once for each folder level.
void ScanFolder(const char16_t* folder, bool load);

// Takes the entries in the order the file search delivers them and goes into a subfolder at the
// point where it is met. Nothing is sorted, so the registration order, and with it the winner in
// FindFilePlugin, follows the folder order.
void ScanEntries(const char16_t* folder, bool load) {
    KxUSysFileFind* find = KxUSysFile::FindFirst(folder);
    // A folder that gives no search object is passed over without a message, and the scan of its
    // parent goes on.
    if (!find) return;
    for (; KxUSysFile::FindHasEntry(find); KxUSysFile::FindNext(find)) {
        KxUSysFileEntry* entry = KxUSysFile::FindGetEntry(find);
        KxUString path;
        KxUSysFile::FindGetPath(entry, &path);
        const bool directory = KxUSysFile::FindIsDirectory(entry);
        // The path and the directory answer were taken first, so the entry can go before the
        // recursion and is not held through the levels below.
        KxUSysFile::FindRelease(entry);
        if (directory) {
            ScanFolder(path.GetData(), load);
            continue;
        }
        // Only a copy is lowered, and only A to Z: "c.PLUGIN" matches, while the file is still
        // opened by the path as it is written on disk.
        std::u16string lower(path.GetData() ? path.GetData() : u"");
        for (char16_t& c : lower)
            if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
        // The length of ".plugin" is 7; testing the size first keeps the unsigned subtraction from
        // wrapping on a shorter path. "e.plugin.bak" has another ending and is ignored.
        if (lower.size() >= 7 && lower.compare(lower.size() - 7, 7, u".plugin") == 0)
            KxOpPluginRegistry::LoadPluginConfigFile(path.GetData());
    }
    KxUSysFile::FindClose(find);
}

// With load false the folder is only remembered and nothing is read.
void ScanFolder(const char16_t* folder, bool load) {
    StoreFolderOnce(folder);
    if (!load) return;
    // The depth count makes the mode span the whole tree. For a root with one subfolder it runs 0,
    // 1, 2, 1, 0, and the mode goes off at the last step only; without the count, the first
    // finished subfolder would end it for the remaining entries of its parent.
    if (g_state->scanDepth++ == 0) KxUOptionSet::SetDefiningOptions(true);
    ScanEntries(folder, load);
    if (--g_state->scanDepth == 0) KxUOptionSet::SetDefiningOptions(false);
}

// What loads get of native conversion and the converted-model cache while the registry is up.
class NativeConversion : public KxOpSceneConversion {
public:
    void CompleteCacheInfo(KxOpCacheInfo* info) override { info->Complete(); }
    // The loader has described and completed the record already.
    KxOpScene* ConvertToNativeScene(KxOpScene* scene) override {
        return KxOpPluginRegistry::ConvertToNativeScene(scene, nullptr);
    }
    int32_t WriteCache(const char16_t* fullPath, int32_t sheetIndex, KxOpScene* foreign, KxOpScene* native,
                       KxOpCacheInfo* info) override {
        return KxOpZocCache::Write(fullPath, nullptr, sheetIndex, foreign, native, info, nullptr);
    }
    bool GetCachePath(const char16_t* path, int32_t sheetIndex, KxUString* out) override {
        return KxOpZocCache::CachePathFor(path, sheetIndex, out);
    }
    // Reads the cache into a scene that exists already. The entry is copied to cacheInfo only
    // after a successful load, so a failure leaves the caller's record as it was.
    uint32_t LoadInto(KxOpScene* scene, const char16_t* requestPath, bool openForUpdate,
                      KxOpScenePlugin* plugin, KxOpCacheInfo* cacheInfo, KxOpProgress* progress) override {
        // For a null scene or one of another class the cast gives null and the flag is dropped.
        if (auto* native = dynamic_cast<KxOpSceneZav*>(scene)) native->SetOpenForUpdate(openForUpdate);
        KxOpZocCacheEntry entry;
        const uint32_t result =
            KxOpZocCache::LoadInto(requestPath, -1, progress, plugin, scene ? scene->GetDocument() : nullptr,
                                   scene, false, &entry, true);
        if (KxOpIsLoadSuccess(result) && cacheInfo) cacheInfo->Assign(entry);
        return result;
    }
};

// A static object, because KxOpSceneConversion is given its address; Term compares against that
// address to see whether this conversion is still the installed one.
NativeConversion g_native_conversion;

}  // namespace

// The two host broadcasts do nothing by default, so a host plug-in overrides just those it wants.
void KxOpHostPlugin::OnHostBroadcastA(void*) {}

void KxOpHostPlugin::OnHostBroadcastB(void*) {}

// When the component declines, nothing below runs a second time. Term passes through the same
// modules backwards, so a module added here needs its Term at the mirrored place there.
void KxOpPluginRegistry::Init() {
    if (!KxUComponent::Init(&g_db_component, "KxOpDB")) return;
    KxUError::Init();
    KxOpRegistry::Initialise();
    KxOpPropertyPlugin::Init();
    KxOpZorPlugin::Init();
    KxOpSceneConversion::Install(&g_native_conversion);
    KxUResource::Init();
    KxOpDelayScenePlugin::Init();
    KxUStringTokeniser::Init();
    g_state = new RegistryState;
    KxUString folder;
    // An option that is missing or empty leaves the default directory alone; Term resets it to
    // null in either case.
    if (KxUOptionSet::GetGlobalWString("model.performance.temp_file.location", &folder) &&
        folder.GetLength() > 0)
        KxUSysFile::SetDefaultDirectory(folder.GetData());
}

void KxOpPluginRegistry::Term() {
    if (!KxUComponent::Term(&g_db_component)) return;
    // Has to come first: it works through g_state and asks live plug-ins for their option paths,
    // so the state and the modules stopped below must still be there.
    UnloadAll();
    KxUSysFile::SetDefaultDirectory(nullptr);
    // RegistryState holds the folder as a raw copy and would not free it by itself; the format
    // strings have already gone in UnloadAll.
    KxUWcsFree(g_state->folder);
    delete g_state;
    g_state = nullptr;
    KxUStringTokeniser::Term();
    KxOpDelayScenePlugin::Term();
    KxUResource::Term();
    // One a host put in its place stays.
    if (KxOpSceneConversion::Get() == &g_native_conversion) KxOpSceneConversion::Install(nullptr);
    KxOpZorPlugin::Term();
    KxOpPropertyPlugin::Term();
    KxOpRegistry::Terminate();
    KxUError::Term();
}

int32_t KxOpPluginRegistry::IsInitialised() {
    return g_state != nullptr;
}

// Replaces the creator set before, and null switches that built-in off. Plug-ins already made are
// not touched; the change counts from the next CreateBuiltInPlugins.
void KxOpPluginRegistry::SetBuiltInCreator(BuiltIn which, KxOpPluginCreator creator) {
    g_builtIns[which] = creator;
}

void KxOpPluginRegistry::SetPropertyPluginFactory(PropertyFactory which, KxOpPluginCreator creator) {
    g_propertyFactories[which] = creator;
}

// Needs a started registry. A creator that is not installed, or that returns null, is passed over,
// and a later call tries it again.
void KxOpPluginRegistry::CreateBuiltInPlugins() {
    if (!g_state->document && g_builtIns[eDocument]) {
        if (KxOpPlugin* plugin = g_builtIns[eDocument]()) {
            RegisterPlugin(plugin);
            // This reference belongs to the document field. UnloadAll gives it back before it
            // deletes the plug-in.
            plugin->Acquire();
            g_state->document = plugin;
        }
    }
    if (!g_state->fileSet && g_builtIns[eFileSet]) {
        if (KxOpPlugin* plugin = g_builtIns[eFileSet]()) {
            RegisterPlugin(plugin);
            plugin->Acquire();
            // One object fills both roles on a single reference, so UnloadAll clears both fields
            // but releases once.
            g_state->fileSet = g_state->vav = plugin;
        }
    }
    // No field remembers the cache plug-in and no reference is taken, so with all three creators
    // set two calls leave four entries: document, file set, cache, cache.
    if (g_builtIns[eCache])
        if (KxOpPlugin* plugin = g_builtIns[eCache]()) RegisterPlugin(plugin);
}

// Earlier calls are not remembered: each call makes and registers a new plug-in for every factory
// installed.
void KxOpPluginRegistry::CreateBuiltInPropertyPlugins() {
    for (KxOpPluginCreator factory : g_propertyFactories)
        if (factory)
            if (KxOpPlugin* plugin = factory()) RegisterPlugin(plugin);
}

int32_t KxOpPluginRegistry::AddPlugin(KxOpPlugin* plugin) {
    RegisterPlugin(plugin);
    return 1;
}

void KxOpPluginRegistry::GetOptionPath(KxOpPlugin* plugin, KxUString8* out) {
    out->Format("%s.%s", plugin->CategoryName(), plugin->GetName());
    // Starts behind the separating dot, which must stay. For category "export" and name "a.b" the
    // text is "export.a.b", the loop starts at 6 + 1 = 7, and only the dot at 8 changes, giving
    // "export.a*b". Left alone, that dot would read as one more level of the option tree.
    const int32_t category = KxUStrLen(plugin->CategoryName()) + 1;
    for (int32_t i = category; i < out->GetLength(); ++i)
        if (out->GetData()[i] == '.') out->SetAt(i, '*');
}

// From the push on, the registry owns the object, and UnloadAll deletes once for each list entry,
// so an object must be registered one time only. A null plug-in, or a registry that is not up, is
// turned away before anything is stored.
void KxOpPluginRegistry::RegisterPlugin(KxOpPlugin* plugin) {
    if (!plugin || !g_state) return;
    g_state->plugins.PushBack(plugin);
    // Only this one kind counts; a plug-in of kind ePLUGIN_PROPERTY2 adds nothing to the mask.
    if (plugin->GetKind() == ePLUGIN_PROPERTY) g_state->propertyCapabilities |= plugin->GetCapabilities();
    if (plugin->GetKind() == ePLUGIN_COMMENT)
        if (auto* comment = dynamic_cast<KxOpCommentPlugin*>(plugin))
            KxOpGlobalProps::AddStandardCategory(comment);
    // By now the plug-in is in the list and can be found there, but its options are not yet in the
    // global tree.
    plugin->OnRegistered();
    // Adaptors go straight into the list: no OnRegistered and no options of their own.
    if (plugin->GetKind() == ePLUGIN_IMAGE_FORMAT)
        if (auto* image = dynamic_cast<KxOpImageFormatPlugin*>(plugin))
            g_state->plugins.PushBack(new KxOpAnimFormatAdapterPlugin(image));
    if (plugin->GetKind() == ePLUGIN_INPUT) g_state->inputs.PushBack(plugin);
    if (plugin->GetKind() == ePLUGIN_CLASH)
        if (auto* clash = dynamic_cast<KxOpClashPlugin*>(plugin))
            g_state->plugins.PushBack(new KxOpClashAdaptorPlugin(clash));
    // Ends here without a display text or an option group. UnloadAll tests the same bit, so it
    // looks for options to remove only where this step was passed.
    if (plugin->HasCapability(eCAP_NO_USER_PARAMS)) return;
    KxUOptionSet* set = nullptr;
    // The set is handed over with a reference, which the Release at the end gives back.
    plugin->GetOptionSet(&set);
    if (!set) return;
    KxUString8 path, textName;
    GetOptionPath(plugin, &path);
    // The display name is filed under the option path with this prefix: for "export.a*b" the text
    // key is "dazuro.export.a*b".
    textName.Format("dazuro.%s", path.GetData());
    KxUString display;
    plugin->GetDisplayName(&display);
    KxUResource::SetText(textName.GetData(), display.GetData() ? display.GetData() : u"");
    // The global tree stores option records: the plug-in's answers are copied option by option.
    auto* copy = new KxUExOptionSet;
    copy->SetFlags(set->GetFlags());
    for (int32_t i = 0; i < set->GetCount(); ++i) {
        KxUData value;
        set->GetValue(i, &value);
        copy->AddOption(new KxUOption(set->GetOptionName(i), value));
    }
    KxUOptionSet::DefineGlobalSet(path.GetData(), copy, 0, 0, nullptr);
    // Only the plug-in's own set is released; the copy has been handed to the global tree.
    set->Release();
}

void KxOpPluginRegistry::ScanPluginFolder(const char16_t* folder, bool load) {
    if (g_state) ScanFolder(folder, load);
}

// For a scene description the capability bits and the filter in the file do not survive: a Filter
// line of "*.*" with extension ".xyz" still ends as "*.xyz". So eCAP_NO_DELAY or
// eCAP_IGNORE_LOAD_ERROR written there has no effect on LoadPluginConfigFile.
int32_t KxOpPluginRegistry::ReadPluginConfig(const char16_t* path, KxOpPluginConfig* config) {
    KxUString error;
    if (!config->Load(path, &error)) return 0;
    if (config->type == ePLUGIN_SCENE) {
        config->capabilities = eCAP_LOAD | eCAP_LOAD_PROGRESS | eCAP_INITIAL_VIEW;
        KxUString filter;
        filter.Format(u"*%s", config->extension ? config->extension : u"");
        KxUWcsAssign(&config->filter, filter.GetData());
    }
    return 1;
}

// A description that does not read is no early return: the library path stays empty,
// LoadPluginLibrary refuses it, and the load-failure message appears with an empty path. A file
// that does not exist, by contrast, leaves without a message and without storing the folder.
void KxOpPluginRegistry::LoadPluginConfigFile(const char16_t* path) {
    if (!g_state || !KxUSysFile::Exists(path)) return;
    KxUString name, folder;
    KxUSysFile::SplitDirAndFileName(path, &name, &folder);
    StoreFolderOnce(folder.GetData());
    KxOpPluginConfig config;
    const bool read = ReadPluginConfig(path, &config) != 0;
    const char16_t* library = read && config.libraryPath ? config.libraryPath : u"";
    const bool ignore = read && (config.capabilities & eCAP_IGNORE_LOAD_ERROR);
    // The proxy is looked for through the library's path, not through the description just read. A
    // description "rel/x.plugin" naming "sub/x.so" leads to "rel/sub/x.plugin"; when that is
    // missing or is no scene description, the library is loaded at once.
    if (read && !(config.capabilities & eCAP_NO_DELAY) && CreateDelayedPlugins(library)) return;
    KxUPtrVector<KxOpPlugin> plugins;
    if (LoadLibraryReporting(library, ignore, &plugins)) RegisterLoadedPlugins(plugins, library);
}

// True means that the entry ran, even if it made no plug-in. The objects are then in out, and the
// caller has to register them for the registry to own them.
bool KxOpPluginRegistry::LoadPluginLibrary(const char16_t* path, KxUPtrVector<KxOpPlugin>* out) {
    if (!path || !path[0]) return false;
    void* module = KxUSysLoadLibrary(path);
    if (!module) return false;
    auto entry = reinterpret_cast<KxOpPluginEntry>(KxUSysGetProcAddress(module, "quenlith_plugin_entry"));
    if (!entry) {
        // Only a library without the entry is let go. Once the entry has run, the library stays
        // loaded, because the code of its plug-ins, destructors included, lives in it.
        KxUSysFreeLibrary(module);
        return false;
    }
    KxUVoidPtrVector created;
    entry(&created);
    for (int32_t i = 0; i < created.GetLength(); ++i) {
        // The cast from void does no adjustment, so the library must have stored the address as a
        // KxOpPlugin pointer and not as one of a derived class with another layout.
        auto* plugin = static_cast<KxOpPlugin*>(created.GetAt(i));
        if (!plugin) continue;
        plugin->SetModulePath(path);
        out->PushBack(plugin);
    }
    return true;
}

bool KxOpPluginRegistry::LoadLibraryReporting(const char16_t* path, bool ignoreErrors,
                                              KxUPtrVector<KxOpPlugin>* out) {
    if (LoadPluginLibrary(path, out)) return true;
    if (!ignoreErrors) ShowLoadFailure(path);
    return false;
}

void KxOpPluginRegistry::RegisterLoadedPlugins(const KxUPtrVector<KxOpPlugin>& plugins,
                                               const char16_t* path) {
    for (int32_t i = 0; i < plugins.GetLength(); ++i) {
        KxOpPlugin* plugin = plugins.GetAt(i);
        if (!plugin) continue;
        // Done before registration, because RegisterPlugin copies the display name and the options
        // into the global stores, and a description applied later would not show there. Indices 0
        // to 9 qualify.
        if (i < kDescribedPerLibrary) ApplyLibraryDescription(path, plugin);
        RegisterPlugin(plugin);
    }
}

void KxOpPluginRegistry::ApplyLibraryDescription(const char16_t* path, KxOpPlugin* plugin) {
    KxUString description;
    KxUSysFile::ReplaceExtension(path, u".plugin", &description);
    if (!description.GetData() || !KxUSysFile::Exists(description.GetData())) return;
    KxOpPluginConfig config;
    if (!ReadPluginConfig(description.GetData(), &config)) return;
    // A description of type ePLUGIN_POLICY suits plug-ins of every kind; any other type must equal
    // the plug-in's kind.
    if (config.type != ePLUGIN_POLICY && config.type != plugin->GetKind()) return;
    // Version -1 suits every version. Otherwise the numbers must be equal: a description for
    // version 2 is not applied to a plug-in of version 3.
    if (config.version != -1 && config.version != plugin->GetVersion()) return;
    plugin->ApplyConfig(config);
}

bool KxOpPluginRegistry::CreateDelayedPlugins(const char16_t* libraryPath) {
    KxUString description;
    KxUSysFile::ReplaceExtension(libraryPath, u".plugin", &description);
    if (!description.GetData() || !KxUSysFile::Exists(description.GetData())) return false;
    return CreateDelayedPlugin(0, description.GetData(), nullptr);
}

// LoadPluginLibrary is not called here. The proxy is built from the description, and the library
// record starts from nothing but the path.
bool KxOpPluginRegistry::CreateDelayedPlugin(int32_t index, const char16_t* descriptionPath,
                                             KxOpPlugin** out) {
    KxOpPluginConfig config;
    if (!ReadPluginConfig(descriptionPath, &config) || config.type != ePLUGIN_SCENE) return false;
    auto* library = new KxOpDelayPluginLibData(config.libraryPath);
    KxUString8 name;
    KxOpDelayScenePlugin::GetInternalName(config.libraryPath, &name);
    auto* proxy = new KxOpDelayScenePlugin(name.GetData() ? name.GetData() : "", config, index, library);
    KxUString8 ignored;
    proxy->GetName(&ignored);
    RegisterPlugin(proxy);
    // A borrowed pointer: the registry owns the proxy since the line before.
    if (out) *out = proxy;
    return true;
}

void KxOpPluginRegistry::UnloadAll() {
    if (!g_state) return;
    if (KxOpPlugin* document = g_state->document) {
        // Cleared before the Release, so a GetDocumentPlugin call made during it finds null and
        // not a plug-in on its way out.
        g_state->document = nullptr;
        document->Release();
    }
    if (KxOpPlugin* fileSet = g_state->fileSet) {
        g_state->fileSet = g_state->vav = nullptr;
        fileSet->Release();
    }
    // The options go first because their path is built from the live plug-in's category and name.
    // The delete does not look at the reference count, so references taken through
    // AcquireHostPlugins should be given back earlier. Deleted pointers remain in the list until
    // it is emptied below, so a plug-in's destructor must not search the registry.
    for (int32_t i = 0; i < g_state->plugins.GetLength(); ++i) {
        KxOpPlugin* plugin = g_state->plugins.GetAt(i);
        if (!plugin->HasCapability(eCAP_NO_USER_PARAMS)) {
            KxUOptionSet* set = nullptr;
            plugin->GetOptionSet(&set);
            if (set) {
                KxUString8 path;
                GetOptionPath(plugin, &path);
                KxUOptionSet::RemoveGlobalOption(path.GetData());
                set->Release();
            }
        }
        delete plugin;
    }
    for (FormatEntry& entry : g_state->formats)
        for (char16_t* part : entry.parts) KxUWcsFree(part);
    g_state->formats.clear();
    // The objects are gone already and inputs held the same pointers, so both lists are just
    // emptied. A second UnloadAll then finds nothing left to delete.
    g_state->plugins.EraseRange(0, g_state->plugins.GetLength());
    g_state->inputs.EraseRange(0, g_state->inputs.GetLength());
}

// Among several plug-ins that accept a path, the one registered first wins. One shared bit is
// enough: mode 3 is met by a plug-in that can only read.
KxOpPlugin* KxOpPluginRegistry::FindFilePlugin(const char16_t* path, uint32_t mode) {
    if (!g_state) return nullptr;
    for (int32_t i = 0; i < g_state->plugins.GetLength(); ++i) {
        KxOpPlugin* plugin = g_state->plugins.GetAt(i);
        if (!plugin->IsAvailable() || !(plugin->GetCapabilities() & mode)) continue;
        // The type information is the engine's exported one, so outside libraries' classes match too.
        auto* file = dynamic_cast<KxOpFilePlugin*>(plugin);
        if (file && file->AcceptsFile(path)) return plugin;
    }
    return nullptr;
}

// The whole name must match, case included, so "a" does not find "a.b". Of two plug-ins with the
// same name the first registered is answered.
KxOpPlugin* KxOpPluginRegistry::FindPluginByName(const char* name) {
    if (!g_state || !name) return nullptr;
    for (int32_t i = 0; i < g_state->plugins.GetLength(); ++i)
        if (std::strcmp(g_state->plugins.GetAt(i)->GetName(), name) == 0) return g_state->plugins.GetAt(i);
    return nullptr;
}

KxOpPlugin* KxOpPluginRegistry::FindPluginOfSource(const KxOpCachePluginRef& source) {
    return source.name.GetLength() > 0 ? FindPluginByName(source.name.GetData()) : nullptr;
}

int32_t KxOpPluginRegistry::GetPluginCount() {
    return g_state ? g_state->plugins.GetLength() : 0;
}

// Unlike the count, this has no guard: the index must be below GetPluginCount, which is 0 while
// the registry is down.
KxOpPlugin* KxOpPluginRegistry::GetPlugin(int32_t index) {
    return g_state->plugins.GetAt(index);
}

int32_t KxOpPluginRegistry::GetInputPluginCount() {
    return g_state ? g_state->inputs.GetLength() : 0;
}

KxOpPlugin* KxOpPluginRegistry::GetInputPlugin(int32_t index) {
    return g_state->inputs.GetAt(index);
}

// Entries are only ever appended, so a slot number keeps its meaning until UnloadAll clears the
// table.
int32_t KxOpPluginRegistry::AddFormatEntry(const char16_t* a, const char16_t* b, const char16_t* c) {
    g_state->formats.push_back(FormatEntry{{KxUWcsDup(a), KxUWcsDup(b), KxUWcsDup(c)}});
    return int32_t(g_state->formats.size()) - 1;
}

int32_t KxOpPluginRegistry::GetFormatEntryCount() {
    return g_state ? int32_t(g_state->formats.size()) : 0;
}

// The text still belongs to the entry. Adding entries does not move it, but UnloadAll frees it.
const char16_t* KxOpPluginRegistry::GetFormatEntry(int32_t index, int32_t part) {
    return g_state->formats[size_t(index)].parts[part];
}

KxOpPlugin* KxOpPluginRegistry::GetDocumentPlugin() {
    return g_state ? g_state->document : nullptr;
}

KxOpScene* KxOpPluginRegistry::CreateNativeScene(KxOaPartition* partition, void* document) {
    // Null comes out both when there is no document plug-in and when the one there is not a
    // KxOpScenePlugin.
    auto* plugin = dynamic_cast<KxOpScenePlugin*>(GetDocumentPlugin());
    KxOpScene* scene = plugin ? plugin->NewScene(document) : nullptr;
    if (scene) scene->SetPartition(partition);
    return scene;
}

// The order of steps matters: what is computed from the foreign scene's content is taken before
// Swap moves that content over, and what is written into the native scene's elements comes after
// it.
KxOpScene* KxOpPluginRegistry::ConvertToNativeScene(KxOpScene* scene, KxOpCacheInfo* info) {
    // Comes before the native test, so the record is filled in even when the scene is handed
    // straight back.
    if (info) {
        scene->DescribeXRefs(info);
        info->Complete();
    }
    // The answer can be the very scene passed in, so a caller must compare the two before deleting
    // its own.
    if (KxOpScene::IsZizurScene(scene)) return scene;
    // Held across the clone: the scene's own reference may be the partition's only one.
    KxOaPartition* partition = scene->GetPartition();
    if (partition) {
        partition->AddRef();
        partition->CloneAll();
    }
    scene->ReservedHook();
    KxOpScene* native = CreateNativeScene(partition, scene->GetDocument());
    // Gives back the reference taken above. It stands before the null test so that the failure
    // path gives it back as well.
    if (partition) KxOaBase::Release(partition);
    if (!native) return nullptr;
    native->TakePageFile(scene);

    KxNvViewPoint initialView;
    KxOpScenePlugin* plugin = scene->GetPlugin();
    const bool hasInitialView = plugin && plugin->HasCapability(eCAP_INITIAL_VIEW);
    // Must run while the foreign scene still has its elements; after the Swap they belong to the
    // native one.
    if (hasInitialView) scene->ComputeInitialView(&initialView);
    KxUString title;
    // The title is carried over only if the new scene is a KxOpSceneZav and the old one has a
    // title to give.
    if (auto* zav = dynamic_cast<KxOpSceneZav*>(native); zav && KxOpScene::GetTitle(scene, &title))
        zav->SetTitle(title.GetData());
    native->Swap(*scene);
    native->SetGuid(scene->GetGuid());
    native->SwapSubScenes(scene);

    // Waits for the Swap because only now do the native lists hold the loaded elements; a view set
    // earlier would have been exchanged away. An existing current-view element is changed in
    // place, otherwise SetCurrentViewpoint supplies the view.
    if (hasInitialView) {
        const KxOpElementClass* record = KxOpCurrentViewElement::GetClass();
        auto* current = record ? static_cast<KxOpCurrentViewElement*>(
                                     KxOpElementTable::Get(&native->elements, record->index))
                               : nullptr;
        if (current)
            current->GetView().GetViewPoint() = initialView;
        else
            KxOpElementList::SetCurrentViewpoint(native, initialView);
    }
    return native;
}

KxOpPlugin* KxOpPluginRegistry::GetFileSetPlugin() {
    return g_state ? g_state->fileSet : nullptr;
}

KxOpPlugin* KxOpPluginRegistry::GetVavPlugin() {
    return g_state ? g_state->vav : nullptr;
}

const char16_t* KxOpPluginRegistry::GetPluginFolder() {
    return g_state ? g_state->folder : nullptr;
}

// Answers the matching bits and not just 0 or 1: with 0x13 gathered, asking for 0xFF gives 0x13
// and asking for 0x4 gives 0.
uint32_t KxOpPluginRegistry::HasPropertyCapability(uint32_t bits) {
    return g_state ? bits & g_state->propertyCapabilities : 0;
}

void KxOpPluginRegistry::SetHostFlag(int32_t flag) {
    g_hostFlag = flag;
}

int32_t KxOpPluginRegistry::GetHostFlag() {
    return g_hostFlag;
}

// Adds one reference to each host plug-in present at the call. It should be paired with
// ReleaseHostPlugins over the same set of plug-ins to keep the counts level.
void KxOpPluginRegistry::AcquireHostPlugins() {
    ForEachHostPlugin([](KxOpPlugin* plugin) { plugin->Acquire(); });
}

void KxOpPluginRegistry::ReleaseHostPlugins() {
    ForEachHostPlugin([](KxOpPlugin* plugin) { plugin->Release(); });
}

void KxOpPluginRegistry::BroadcastA() {
    ForEachPlugin([](KxOpPlugin* plugin) { plugin->OnBroadcastA(); });
}

void KxOpPluginRegistry::BroadcastB() {
    ForEachPlugin([](KxOpPlugin* plugin) { plugin->OnBroadcastB(); });
}

void KxOpPluginRegistry::BroadcastHostA(void* argument) {
    ForEachHostPlugin([argument](KxOpPlugin* plugin) {
        // A plug-in can report the host kind without deriving from KxOpHostPlugin; the cast then
        // gives null and it is passed over.
        if (auto* host = dynamic_cast<KxOpHostPlugin*>(plugin)) host->OnHostBroadcastA(argument);
    });
}

void KxOpPluginRegistry::BroadcastHostB(void* argument) {
    ForEachHostPlugin([argument](KxOpPlugin* plugin) {
        if (auto* host = dynamic_cast<KxOpHostPlugin*>(plugin)) host->OnHostBroadcastB(argument);
    });
}
