/*
 * Looks a plug-in up by name, accepts it only when both its kind and its dynamic type mark it as
 * an exporter, and runs its export on a document.
 */
#include "kernel/kernel_export.h"

#include "formats/plugins/export_plugin.h"
#include "formats/plugins/plugin_registry.h"

namespace {

constexpr int32_t kNamedExportMode = 2;

}  // namespace

KxOpExportPlugin* KxOpFindExportPlugin(const char* pluginName) {
    KxOpPlugin* plugin = KxOpPluginRegistry::FindPluginByName(pluginName);
    return plugin && plugin->GetKind() == ePLUGIN_EXPORT ? dynamic_cast<KxOpExportPlugin*>(plugin) : nullptr;
}

int32_t KxOpExportWithPlugin(KxOpKernel* document, const char* pluginName, const char16_t* path) {
    KxOpExportPlugin* exporter = KxOpFindExportPlugin(pluginName);
    if (!exporter) return KxOpExportPlugin::eNotSupported;
    // Set before Export runs, so the plug-in already holds the path by then; Export also gets it
    // as an argument.
    exporter->SetExportPath(path);
    return exporter->Export(kNamedExportMode, document, nullptr, path);
}
