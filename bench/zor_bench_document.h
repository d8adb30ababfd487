#pragma once
// The native document of the document benchmarks (zor_plugin_testing::WriteGeometriesDocument under
// a zor_plugin_testing::DocumentEngine): its geometry count and one save as the kernel saves.
#include <cstdlib>
#include <string>

#include "formats/native/zor_testing.h"
#include "formats/scenes/sheet_info.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/file_info.h"

// The document's geometry count: KX_ZOR_BENCH_GEOMETRIES for quick trial runs, else 100,000.
inline int32_t KxBenchZorGeometryCount() {
    const char* text = std::getenv("KX_ZOR_BENCH_GEOMETRIES");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 && count <= 10000000 ? int32_t(count) : 100000;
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
