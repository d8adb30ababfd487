/*
 * Recognises cache files by their extension alone and reads their file information, but makes no
 * scene and names no element classes. The format name is looked up once at construction and kept,
 * so later queries only copy it, with empty text standing in for a missing one.
 */
#include "formats/scenes/zoc_plugin.h"

#include "formats/scenes/zor_plugin.h"
#include "kernel/element.h"
#include "runtime/name.h"
#include "runtime/sys_file.h"

KxOpZocPlugin::KxOpZocPlugin()
    : KxOpScenePlugin(ePLUGIN_SCENE, kCapabilities, kCachePluginName, KxOpZorPlugin::kBuiltInVersion) {
    const char16_t* text = KxUName::LookUpUserName("kxodp_res_6");
    m_formatName.Assign(text ? text : u"");
}

KxOpPlugin* KxOpZocPlugin::CreateBuiltIn() {
    return new KxOpZocPlugin;
}

void KxOpZocPlugin::GetName(KxUString8* out) {
    out->Assign("");
}

void KxOpZocPlugin::GetFormatName(KxUString* out, int32_t) {
    out->Assign(m_formatName.GetData() ? m_formatName.GetData() : u"");
}

void KxOpZocPlugin::GetExtension(KxUString* out) {
    out->Assign(kExtension);
}

int32_t KxOpZocPlugin::IsFileAccepted(const char16_t* path) {
    return path && KxUSysFile::HasExtension(path, kExtension) ? 1 : 0;
}

KxOpElementClassSet* KxOpZocPlugin::GetElementClasses(KxOpElementClassSet* out) {
    *out = KxOpElementClassSet();
    return out;
}

uint32_t KxOpZocPlugin::ReadFileInfo(KxOpFileInfo* fileInfo, KxOpElementList* elements, const char16_t* path,
                                     KxOpProgress* progress) {
    // Goes straight to the reader that opens the path itself, as this plug-in has no chunk file to
    // offer.
    return KxOpZorPlugin::ReadFileInfoOfFile(fileInfo, elements, path, progress);
}
