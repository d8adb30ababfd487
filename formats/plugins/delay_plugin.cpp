// Delayed scene plug-ins: proxies made from descriptions that load their library on first use.
#include "formats/plugins/delay_plugin.h"

#include <cstring>

#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/error.h"
#include "runtime/sys_file.h"

namespace {

KxUComponent g_delay_component;

bool SameName8(const KxUString8& a, const KxUString8& b) {
    return std::strcmp(a.GetData() ? a.GetData() : "", b.GetData() ? b.GetData() : "") == 0;
}

}  // namespace

KxOpDelayPluginLibData::KxOpDelayPluginLibData(const char16_t* libraryPath) {
    path.Assign(libraryPath);
}

KxOpDelayPluginLibData::~KxOpDelayPluginLibData() {
    // Plug-ins no proxy took: their code stays loaded, so they can go.
    for (int32_t i = 0; i < plugins.GetLength(); ++i) delete plugins.GetAt(i);
}

bool KxOpDelayPluginLibData::Load(KxUPtrVector<KxOpPlugin>* out) {
    return KxOpPluginRegistry::LoadLibraryReporting(path.GetData(), false, out);
}

// The record starts at zero uses and each proxy adds one in its constructor, so it goes with the
// last proxy; the caller must not touch it afterwards.
void KxOpDelayPluginLibData::Release() {
    if (--m_refCount == 0) delete this;
}

// KxUError is started only when the component call answers true, and Term stops it under the same
// condition, which keeps the two balanced over nested calls.
void KxOpDelayScenePlugin::Init() {
    if (!KxUComponent::Init(&g_delay_component, "KxOpDelayLoadPlugin")) return;
    KxUError::Init();
}

void KxOpDelayScenePlugin::Term() {
    if (!KxUComponent::Term(&g_delay_component)) return;
    KxUError::Term();
}

int32_t KxOpDelayScenePlugin::IsInitialised() {
    return KxUComponent::Find("KxOpDelayLoadPlugin") == &g_delay_component;
}

void KxOpDelayScenePlugin::GetInternalName(const char16_t* libraryPath, KxUString8* out) {
    KxUString file, name;
    KxUSysFile::GetFileName(libraryPath, &file);
    KxUSysFile::RemoveExtension(file.GetData() ? file.GetData() : u"", &name);
    const char16_t* text = name.GetData() ? name.GetData() : u"";
    int32_t length = name.GetLength();
    // The tail is cut only when something remains before it: kxtest_scene_enu has 16 characters
    // and an underscore at index 12, so 12 are kept, while _enu alone has 4 and stays whole.
    if (length > 4 && text[length - 4] == u'_') length -= 4;
    KxUString kept;
    kept.AssignN(text, length);
    KxUString8::FromWideUtf8(kept.GetData() ? kept.GetData() : u"", out, false);
}

KxOpDelayScenePlugin::KxOpDelayScenePlugin(const char* name, const KxOpPluginConfig& config, int32_t index,
                                           KxOpDelayPluginLibData* library)
    : KxOpScenePlugin(ePLUGIN_SCENE, config.capabilities, name, config.version),
      m_library(library),
      m_index(index),
      m_config(config) {
    m_library->AddRef();
    KxOpFilePlugin::ApplyConfig(m_config);
}

KxOpDelayScenePlugin::~KxOpDelayScenePlugin() {
    // The record no longer lists this plug-in, since its slot was nulled when it was taken, so it
    // is deleted only once.
    delete m_real;
    m_library->Release();
}

// Takes this proxy's plug-in out of the library record, loading the library if no proxy sharing
// the record has done so. An empty path marks the record as failed and ends the attempt before any
// load; a proxy that already has its plug-in still gets it, because m_real is tested first.
KxOpScenePlugin* KxOpDelayScenePlugin::EnsureLoaded() {
    if (m_real) return m_real;
    if (m_library->path.GetLength() == 0) return nullptr;
    if (!m_library->loaded) {
        // The number of plug-ins made must equal the expected one exactly, since proxies find
        // theirs by index. On a wrong number, those made stay in the record and are deleted with
        // it.
        if (!m_library->Load(&m_library->plugins) || m_library->plugins.GetLength() != m_library->expected) {
            m_library->path.Assign(u"");
            return nullptr;
        }
        m_library->loaded = 1;
    }
    if (m_index >= m_library->plugins.GetLength()) return nullptr;
    KxOpPlugin* candidate = m_library->plugins.GetAt(m_index);
    auto* real = dynamic_cast<KxOpScenePlugin*>(candidate);
    if (!real || !Matches(real)) {
        // Nothing uses the plug-in; no further attempt is made.
        m_library->path.Assign(u"");
        return nullptr;
    }
    // Nulling the slot passes ownership to the proxy. Removing it instead would shift the others:
    // with two plug-ins, the one at index 1 would move to 0 and its proxy would miss it.
    m_library->plugins[m_index] = nullptr;
    m_real = real;
    if (m_kernel) m_real->AttachKernel(m_kernel);
    return m_real;
}

// Configures the plug-in first, then compares it with the proxy and stops at the first difference.
// Parameter values are written along the way, so a plug-in that fails late may already have taken
// some of them.
bool KxOpDelayScenePlugin::Matches(KxOpPlugin* plugin) {
    plugin->ApplyConfig(m_config);
    KxUString8 ownName, itsName;
    GetName(&ownName);
    plugin->GetName(&itsName);
    if (plugin->GetKind() != GetKind() || std::strcmp(plugin->GetName(), GetName()) != 0 ||
        !SameName8(ownName, itsName) || plugin->GetCapabilities() != GetCapabilities() ||
        plugin->GetVersion() != GetVersion())
        return false;
    const int32_t count = GetParameterCount();
    if (plugin->GetParameterCount() != count) return false;
    for (int32_t i = 0; i < count; ++i) {
        KxUString8 own, its;
        GetParameterName(i, &own);
        plugin->GetParameterName(i, &its);
        if (!SameName8(own, its)) return false;
        // The value the user may have set before the library was loaded.
        KxUData value, current;
        // The base call reads the proxy's own record. The override would see the library as
        // loaded, with m_real still null, and enter EnsureLoaded and this method again without
        // end.
        KxOpPlugin::GetParameter(i, &value);
        if (plugin->SetParameterValue(i, value)) continue;
        // A refused value is tolerated as long as the plug-in's current value has the same type,
        // so only a difference of type counts as a mismatch.
        plugin->GetParameter(i, &current);
        if (current.GetType() != value.GetType()) return false;
    }
    return true;
}

void KxOpDelayScenePlugin::GetOptionSet(KxUOptionSet** out) {
    if (m_real)
        m_real->GetOptionSet(out);
    else
        KxOpPlugin::GetOptionSet(out);
}

bool KxOpDelayScenePlugin::GetModulePath(KxUString* out) {
    out->Assign(m_library->path.GetData());
    return true;
}

int32_t KxOpDelayScenePlugin::Activate() {
    KxOpScenePlugin* real = EnsureLoaded();
    if (!real || !KxOpPlugin::Activate()) return 0;
    real->Acquire();
    // A library plug-in that refuses leaves the proxy inactive too, so releases stay paired.
    if (real->IsActive()) return 1;
    KxOpPlugin::Deactivate();
    return 0;
}

int32_t KxOpDelayScenePlugin::Deactivate() {
    KxOpScenePlugin* real = EnsureLoaded();
    if (!real || !KxOpPlugin::Deactivate()) return 0;
    real->Release();
    return 1;
}

void KxOpDelayScenePlugin::AttachKernel(KxOpKernelEx* kernel) {
    if (m_real) m_real->AttachKernel(kernel);
    m_kernel = kernel;
}

void KxOpDelayScenePlugin::DetachKernel(KxOpKernelEx* kernel) {
    if (m_real) m_real->DetachKernel(kernel);
    if (m_kernel == kernel) m_kernel = nullptr;
}

void KxOpDelayScenePlugin::EditCustomOptions() {
    if (KxOpScenePlugin* real = EnsureLoaded()) real->EditCustomOptions();
}

void KxOpDelayScenePlugin::GetName(KxUString8* out) {
    if (m_config.securityModule && m_config.securityModule[0])
        out->Assign(m_config.securityModule);
    else
        out->Assign(GetName());
}

const char16_t* KxOpDelayScenePlugin::GetParameter(int32_t index, KxUData* value) {
    // Never the first load: a library not loaded yet stays so.
    if (m_library->loaded)
        if (KxOpScenePlugin* real = EnsureLoaded()) return real->GetParameter(index, value);
    return KxOpPlugin::GetParameter(index, value);
}

int32_t KxOpDelayScenePlugin::SetParameterValue(int32_t index, const KxUData& value) {
    if (index < 0 || index >= GetParameterCount()) return 0;
    KxUData current;
    // This read may itself fetch the plug-in when another proxy has loaded the shared library, so
    // m_real is tested only after it.
    GetParameter(index, &current);
    if (current.Equals(value)) return 1;
    if (!m_real) return KxOpPlugin::SetParameterValue(index, value);
    if (!m_real->SetParameterValue(index, value)) return 0;
    KxOpPlugin::SetParameterValue(index, value);
    return 1;
}

void KxOpDelayScenePlugin::GetFormatName(KxUString* out, int32_t) {
    out->Assign(GetFormatField());
}

void KxOpDelayScenePlugin::GetExtension(KxUString* out) {
    out->Assign(GetExtensionField());
}

int32_t KxOpDelayScenePlugin::IsFileAccepted(const char16_t* path) {
    // The base test comes first, so a path it turns down, such as model.other for the extension
    // .enu, does not load the library.
    if (!KxOpFilePlugin::IsFileAccepted(path)) return 0;
    KxOpScenePlugin* real = EnsureLoaded();
    return real ? real->AcceptsFile(path) : 0;
}

uint32_t KxOpDelayScenePlugin::ReadSceneProps(KxOpFileInfo* fileInfo, KxOpElementList* elements,
                                              const char16_t* path, KxOpProgress* progress) {
    KxOpScenePlugin* real = EnsureLoaded();
    return real ? real->ReadSceneProps(fileInfo, elements, path, progress) : 1024;
}

uint32_t KxOpDelayScenePlugin::LoadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) {
    // Tested before EnsureLoaded, so a foreign scene gets 256 without a library load.
    if (!scene || scene->GetPlugin() != this) return 256;
    KxOpScenePlugin* real = EnsureLoaded();
    if (!real) return 1024;
    // The scene names the library's plug-in only during the inner call. The proxy is put back
    // whatever the result, or the next LoadScene through it would fail the test above and answer
    // 256.
    scene->ExchangePlugin(real);
    const uint32_t result = real->LoadScene(scene, path, progress);
    scene->ExchangePlugin(this);
    return result;
}

bool KxOpDelayScenePlugin::HasCacheData(KxOpScene* scene) {
    KxOpScenePlugin* real = EnsureLoaded();
    return real && real->HasCacheData(scene);
}

bool KxOpDelayScenePlugin::WriteCacheData(KxUWriteStream* stream, KxOpScene* scene) {
    KxOpScenePlugin* real = EnsureLoaded();
    return real && real->WriteCacheData(stream, scene);
}

int32_t KxOpDelayScenePlugin::CheckCacheData(KxUReadStream* stream, KxOpCacheInfo* entry) {
    KxOpScenePlugin* real = EnsureLoaded();
    return real ? real->CheckCacheData(stream, entry) : 0;
}

KxOpScene* KxOpDelayScenePlugin::CreateScene() {
    KxOpScenePlugin* real = EnsureLoaded();
    return real ? real->CreateScene() : nullptr;
}

// Unlike LoadScene, this neither checks nor exchanges the scene's plug-in; the scene is passed on
// as it is.
uint32_t KxOpDelayScenePlugin::ReadScene(KxOpScene* scene, const char16_t* path, KxOpProgress* progress) {
    KxOpScenePlugin* real = EnsureLoaded();
    return real ? real->ReadScene(scene, path, progress) : 1024;
}
