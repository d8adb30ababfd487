#pragma once
// The native document of the document benchmarks: one strip-set geometry per node, written once
// per run through the document writers, with the engine parts the document plug-in needs.
#include <cstdlib>
#include <string>

#include "formats/native/zor_testing.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/file_info.h"
#include "runtime/name.h"
#include "runtime/string.h"

// The document's geometry count: KX_ZOR_BENCH_GEOMETRIES for quick trial runs, else 100,000.
inline int32_t KxBenchZorGeometryCount() {
    const char* text = std::getenv("KX_ZOR_BENCH_GEOMETRIES");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 && count <= 10000000 ? int32_t(count) : 100000;
}

// The document plug-in with what it and the document chunks need, up for the holder's lifetime.
class KxBenchZorEngine {
public:
    // With a folder, it is the default directory for the holder's lifetime.
    explicit KxBenchZorEngine(const std::string& folder = std::string()) : m_plugins(folder) {
        plugin = m_plugins.plugin;
    }

    KxOpZorPlugin* plugin = nullptr;

private:
    // Started in this order, ended in the reverse.
    struct Names {
        Names() {
            KxUString::Init();
            KxUName::Init();
        }
        ~Names() {
            KxUName::Term();
            KxUString::Term();
        }
    };
    Names m_names;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
};

// The document at path: geometries nodes, node i showing geometry i, in the document's write
// order with its file level. False when the writer failed.
inline bool KxBenchWriteZorDocument(const std::string& path, int32_t geometries) {
    zor_testing::Model model;
    model.nodes = geometries;
    model.geometries = geometries;
    model.statistics = u"Benchmark document";
    return zor_plugin_testing::WriteDocumentFile(path, model, {});
}

// One save of the scene's one sheet to target as the kernel saves; the last step's result.
inline int32_t KxBenchZorSave(KxOpZorPlugin* plugin, KxOpScene* scene, const std::string& target) {
    const std::u16string path = zor_plugin_testing::Wide(target);
    KxOpFileInfo info;
    KxOpSheetInfo* sheet = info.AddSheet(path.c_str(), false, u"S1");
    sheet->id.Assign(u"S1");
    sheet->sourcePath.Assign(nullptr);
    info.activeSheetId.Assign(u"S1");
    void* writer = nullptr;
    int32_t result = plugin->BeginSave(&info, nullptr, path.c_str(), nullptr, &writer, nullptr);
    if (result != 0) return result;
    result = plugin->SaveScene(writer, scene, u"S1", nullptr);
    return plugin->EndSave(writer, result, path.c_str(), nullptr);
}
