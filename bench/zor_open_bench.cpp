// Opening a native document of many strip-set geometries through the document plug-in, each
// against what its bytes cost without the document's structure:
// - the paged open (every chunk but the geometry's) against reading and inflating the bytes of
//   the same chunks from the file, through the same container;
// - paging every geometry in against reading each sub-chunk's inflated bytes (same preset
//   dictionary) and reading the geometry from memory;
// - the full read (paged reading off) against both baselines together;
// - the memory held after the paged open against the inflated size of the non-geometry chunks;
// - beside them, how many times page-out measured the process's usage per geometry paged in.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "bench/zor_bench_bytes.h"
#include "bench/zor_bench_document.h"
#include "formats/native/zor_read_stream.h"
#include "formats/scenes/scene_zav.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/node.h"
#include "runtime/memory.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "scene/core_shape.h"
#include "storage/chunk_file.h"
#include "testing/temp_dir.h"
#include "viewer/visitor.h"

namespace {

constexpr const char* kDisablePaging = "model.zor.disable_paged_read";

void BM_OpenDocument(benchmark::State& state) {
    zor_plugin_testing::DocumentEngine engine;
    KxTestTempDir temp;
    const std::string path = temp.File("bench.zor");
    const int32_t geometries = KxBenchZorGeometryCount();
    if (!engine.plugin || !zor_plugin_testing::WriteGeometriesDocument(path, geometries)) {
        state.SkipWithError("the document was not written");
        return;
    }
    const std::u16string wide = zor_plugin_testing::Wide(path);
    // The full read is the open with paged reading off.
    KxUOptionSet::DefineGlobalBool(kDisablePaging, false, 0, 0, nullptr, nullptr);
    Fastest open, others, pageIn, subChunks, full;
    double heldRatio = 0;
    uint64_t held = 0, inflated = 0, measures = 0;
    int64_t round = 0;
    const char* failed = nullptr;  // the step that failed
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                const uint64_t before = KxUMemory::GetAllocatedBytes();
                std::unique_ptr<KxOpScene> scene(engine.plugin->NewScene(nullptr));
                double start = Now();
                if (engine.plugin->LoadScene(scene.get(), wide.c_str(), nullptr) != 0)
                    failed = "the paged open";
                open.Keep(start);
                held = KxUMemory::GetAllocatedBytes() - before;
                KxOaPartition* partition = scene->GetPartition();
                if (!partition || !partition->GetHierarchy()) failed = "the paged open's hierarchy";
                if (failed) return;
                zor_testing::PageInAll visitor;
                const uint64_t measuresBefore = KxUPageOut::GetUsageMeasureCount();
                start = Now();
                partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
                pageIn.Keep(start);
                measures = KxUPageOut::GetUsageMeasureCount() - measuresBefore;
                if (visitor.loaded != geometries) failed = "paging in";
            },
            [&] {
                FILE* file = std::fopen(path.c_str(), "rb");
                if (!file) {
                    failed = "opening the file";
                    return;
                }
                KxUChunkFileHandle handle(file);
                KxBenchBytesReader reader(wide.c_str(), &handle);
                double start = Now();
                if (!reader.Open() || !reader.ReadOthers()) failed = "reading the other chunks' bytes";
                others.Keep(start);
                inflated = reader.inflated;
                int32_t read = 0;
                start = Now();
                if (!reader.ReadGeometries(&read, [](KxOglNode*) { return true; }) || read != geometries)
                    failed = "reading the sub-chunks";
                subChunks.Keep(start);
                std::fclose(file);
            });
        KxUOptionSet::SetGlobalBool(kDisablePaging, true);
        std::unique_ptr<KxOpScene> scene(engine.plugin->NewScene(nullptr));
        const double start = Now();
        if (engine.plugin->LoadScene(scene.get(), wide.c_str(), nullptr) != 0) failed = "the full read";
        full.Keep(start);
        KxUOptionSet::SetGlobalBool(kDisablePaging, false);
        if (failed) {
            state.SkipWithError(failed);
            break;
        }
    }
    KxUOptionSet::RemoveGlobalOption(kDisablePaging);
    if (failed) return;
    heldRatio = double(held) / double(inflated);
    state.counters["geometries"] = geometries;
    std::error_code error;
    state.counters["file_bytes"] = double(std::filesystem::file_size(path, error));
    state.counters["open_s"] = open.seconds;
    state.counters["others_bytes_s"] = others.seconds;
    state.counters["page_in_s"] = pageIn.seconds;
    state.counters["sub_chunks_s"] = subChunks.seconds;
    state.counters["full_read_s"] = full.seconds;
    state.counters["held_bytes"] = double(held);
    state.counters["inflated_others_bytes"] = double(inflated);
    state.counters["open_ratio"] = open.seconds / others.seconds;
    state.counters["page_in_ratio"] = pageIn.seconds / subChunks.seconds;
    state.counters["usage_measures_per_page_in"] = double(measures) / geometries;
    state.counters["full_ratio"] = full.seconds / (others.seconds + subChunks.seconds);
    state.counters["held_ratio"] = heldRatio;
    Target(state, "open_within_1.3x", open.seconds <= 1.3 * others.seconds);
    Target(state, "page_in_within_1.3x", pageIn.seconds <= 1.3 * subChunks.seconds);
    Target(state, "full_within_1.3x", full.seconds <= 1.3 * (others.seconds + subChunks.seconds));
    Target(state, "held_within_1.2x", heldRatio <= 1.2);
}

}  // namespace

BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
