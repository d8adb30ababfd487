// A zone set of ten box zones, each over 20 of the 1000 rows of a document of 1,000,000 boxes
// written by the document tests' writer and opened through the kernel, collecting its paths
// against the ten zones' own collections in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_timing.h"
#include "scene/partition.h"
#include "scene/path_set.h"
#include "tools/zone.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "tools/zone_spec.h"
#include "views/saved_items_element.h"
#include "views/shadow_material_document_testing.h"

namespace {

constexpr int32_t kColumns = 1000;
constexpr int32_t kZones = 10;

// Boxes of side 0.8 at (i % 1000, i / 1000, 0), one geometry node each, and the ten zones.
class ZonedDocument : public shadow_material_testing::DocumentKernel {
public:
    ZonedDocument() {
        zor_testing::Model model;
        model.nodes = kColumns * kColumns;
        model.geometries = model.nodes;
        model.boxColumns = kColumns;
        const std::string path = dir.File("boxes.zor");
        opened = zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
                 kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64u && kernel->GetScene();
        if (!opened) return;
        for (int32_t k = 0; k < kZones; ++k) {
            const double y = 100.0 * k;
            auto* zone = new KxOpZoneCuboid({{-0.1, y - 0.1, -0.1}, {kColumns - 0.1, y + 19.9, 0.9}});
            KxOpZoneItem* item = KxOpZoneItem::CreateForZone(zone);
            item->SetName(u"Rows");
            if (!KxOpZoneElement::InsertZoneItem(kernel.get(), nullptr, k, item)) opened = false;
            KxOpElementItemPath reference;
            KxOpSavedItemsElement::GetItemPath(KxOpZoneElement::Find(kernel.get()), item, &reference);
            zones.AddReference(reference);
            boxes.push_back(zone);
        }
    }

    bool opened = false;
    KxOpZoneSpec zones;
    std::vector<const KxOpZone*> boxes;  // the items' own zones
};

void BM_ZoneSetAgainstItsZones(benchmark::State& state) {
    static ZonedDocument document;
    if (!document.opened) {
        state.SkipWithError("the document did not open or took no zones");
        return;
    }
    const int32_t mode = int32_t(state.range(0));
    document.zones.SetMode(mode == KxOpZone::eInside ? KxOpZoneSpec::eModeInside
                                                     : KxOpZoneSpec::eModeTouching);
    KxOpState* kernel = document.kernel.get();
    KxOaPartition* scene = kernel->GetScene();

    KxOaPathSet collected;
    if (!document.zones.CollectPaths(kernel, &collected))
        state.SkipWithError("the zone set collected nothing");
    KxOaPathSet each[kZones];
    int64_t parents = 0;
    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline,
        [&] {
            collected.Clear();
            document.zones.CollectPaths(kernel, &collected);
        },
        [&] {
            parents = 0;
            for (int32_t k = 0; k < kZones; ++k) {
                document.boxes[size_t(k)]->CollectObjects(scene, mode, &each[k]);
                parents += each[k].GetLinks().GetLength();
            }
        });
    state.counters["set_paths"] = collected.GetLinks().GetLength();
    state.counters["zone_paths"] = double(parents);
    state.counters["set_s"] = measured.seconds;
    state.counters["zones_s"] = baseline.seconds;
    state.counters["ratio"] = measured.seconds / baseline.seconds;
    Target(state, "within_1.2x", measured.seconds <= 1.2 * baseline.seconds);
}

}  // namespace

// Modes 1 (inside) and 2 (inside or touching) of the zones.
BENCHMARK(BM_ZoneSetAgainstItsZones)
    ->Arg(KxOpZone::eInside)
    ->Arg(KxOpZone::eInsideOrTouching)
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
