// The out-of-date test of a model's cache information with 10,000 referenced files in 20 folders,
// all unchanged, so that every reference is measured. Baseline in the same run: stat of the same
// 10,000 files. Target: the test within 1.5x of the baseline.
// The load of a converted-model cache of the 100,000-geometry document, validity test included.
// Baseline in the same run: the open of the same document through the document plug-in. Target:
// the cache load within 1.05x of the baseline.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/zor_bench_document.h"
#include "formats/scenes/cache_info.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/zoc_cache.h"
#include "formats/scenes/zoc_stream.h"
#include "runtime/string.h"
#include "runtime/sys_file.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Two benchmarks each weigh a cache operation against a baseline measured in the same loop, so
// that machine noise falls on both sides. Each side times itself with Now and Keep, and the ratio
// of the kept times goes to Target as the verdict. Files and scenes are set up ahead of the clock,
// and the runtime parts are initialised first and terminated last.
constexpr int32_t kReferences = 10000;
constexpr int32_t kFolders = 20;

// The files, and a record that references each of them as a load measured it.
struct Layout {
    Layout() {
        const char* tmp = getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_model_cache_bench_" + std::to_string(getpid());
        for (int32_t i = 0; i < kReferences; ++i) {
            const std::string folder = root + "/xref" + std::to_string(i % kFolders);
            // For the first kFolders indices i % kFolders equals i, so each folder is made once,
            // just before its first file. With 10,000 files, every folder ends up with 500.
            if (i < kFolders) fs::create_directories(folder);
            const std::string path = folder + "/part" + std::to_string(i) + ".mdl";
            // The temporary stream closes at the end of this statement, so the content is on disk
            // before Refresh below looks at the file.
            std::ofstream(path) << "part " << i;
            paths.push_back(path);
            KxUString wide;
            KxUString::FromUtf8(path.c_str(), -1, &wide);
            // For an ASCII root, root.size() + 1 skips the root and its slash, so the first
            // argument is a relative path such as xref3/part23.mdl and the second is the full one.
            auto* ref = new KxOpCacheReference(wide.GetData() + root.size() + 1, wide.GetData());
            ref->Refresh();
            info.references.PushBack(ref);
        }
    }
    ~Layout() {
        // With an error code, a file system error during removal is not thrown out of the
        // destructor, where it would end the process.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string root;
    std::vector<std::string> paths;
    KxOpCacheInfo info;
};

int32_t Baseline(const std::vector<std::string>& paths) {
    int32_t found = 0;
    struct stat info;
    // The comparison binds tighter than +=, so each file found adds 1.
    for (const std::string& path : paths) found += stat(path.c_str(), &info) == 0;
    return found;
}

void BM_IsOutOfDate(benchmark::State& state) {
    KxUString::Init();
    // A start of -1 cannot pass for the answer 0 that the target asks for. The block below
    // destroys the layout, with its strings and references, before KxUString::Term runs.
    int32_t outOfDate = -1;
    {
        const Layout layout;
        Fastest test, baseline;
        int64_t round = 0;
        for (auto _ : state) {
            TakeTurns(
                &round,
                [&] {
                    const double start = Now();
                    outOfDate = layout.info.IsOutOfDate(nullptr, nullptr, nullptr);
                    test.Keep(start);
                },
                [&] {
                    const double start = Now();
                    benchmark::DoNotOptimize(Baseline(layout.paths));
                    baseline.Keep(start);
                });
        }
        const double ratio = test.seconds / baseline.seconds;
        state.counters["out_of_date"] = outOfDate;
        state.counters["test_ms"] = test.seconds * 1e3;
        state.counters["baseline_ms"] = baseline.seconds * 1e3;
        state.counters["ratio"] = ratio;
        // The ratio alone is not enough: only the answer 0 agrees with the unchanged files. A test
        // of 14 ms against 10 ms gives 1.4 and meets the target.
        Target(state, "within_1.5x", outOfDate == 0 && ratio <= 1.5);
    }
    KxUString::Term();
}
BENCHMARK(BM_IsOutOfDate)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_LoadCache(benchmark::State& state) {
    zor_plugin_testing::DocumentEngine engine;
    KxOpZocCache::Init();
    KxTestTempDir temp;
    const std::string document = temp.File("bench.zor");
    const std::string source = temp.File("bench.ifc");
    // The scene that is cached comes from the document, not from this text; the file gives the
    // cache a source on disk.
    std::ofstream(source) << "the converted model's source";
    const std::u16string documentPath = zor_plugin_testing::Wide(document);
    const std::u16string sourcePath = zor_plugin_testing::Wide(source);
    const int32_t geometries = KxBenchZorGeometryCount();
    // Both flag and message: null means go on, and any text stops the later steps and ends up in
    // SkipWithError.
    const char* failed = nullptr;
    if (!engine.plugin || !zor_plugin_testing::WriteGeometriesDocument(document, geometries))
        failed = "the document was not written";
    // The cache of the source is the document as its conversion would have made it.
    KxUString cache;
    if (!failed) {
        std::unique_ptr<KxOpScene> scene(engine.plugin->NewScene(nullptr));
        // The steps run in order and stop at the first that fails. LoadScene and Write report
        // success as 0, CachePathFor as true.
        if (engine.plugin->LoadScene(scene.get(), documentPath.c_str(), nullptr) != 0 ||
            KxOpZocCache::Write(sourcePath.c_str(), nullptr, -1, nullptr, scene.get(), nullptr, nullptr) !=
                0 ||
            !KxOpZocCache::CachePathFor(sourcePath.c_str(), -1, &cache))
            failed = "the cache was not written";
    }
    Fastest load, open;
    int64_t round = 0;
    for (auto _ : state) {
        if (failed) break;
        TakeTurns(
            &round,
            [&] {
                std::unique_ptr<KxOpScene> scene(engine.plugin->NewScene(nullptr));
                KxOpZocCacheEntry entry;
                // The scene and entry exist before the clock starts, and the scene is freed after
                // Keep, so neither cost is counted.
                const double start = Now();
                const uint32_t result = KxOpZocCache::LoadInto(sourcePath.c_str(), -1, nullptr, nullptr,
                                                               nullptr, scene.get(), true, &entry, false);
                load.Keep(start);
                // A zero result does not suffice: the entry must be valid and the scene must hold
                // a partition, or the time would not be that of a real load.
                if (result != 0 || entry.validity != KxOpZocCacheEntry::eValid || !scene->GetPartition())
                    failed = "the cache load";
            },
            [&] {
                std::unique_ptr<KxOpScene> scene(engine.plugin->NewScene(nullptr));
                const double start = Now();
                if (engine.plugin->LoadScene(scene.get(), documentPath.c_str(), nullptr) != 0)
                    failed = "the document open";
                open.Keep(start);
            });
    }
    if (failed) {
        state.SkipWithError(failed);
    } else {
        uint64_t cacheBytes = 0, documentBytes = 0;
        KxUSysFile::GetSize(cache.GetData(), &cacheBytes);
        KxUSysFile::GetSize(documentPath.c_str(), &documentBytes);
        const double ratio = load.seconds / open.seconds;
        state.counters["geometries"] = geometries;
        state.counters["cache_bytes"] = double(cacheBytes);
        state.counters["document_bytes"] = double(documentBytes);
        state.counters["load_ms"] = load.seconds * 1e3;
        state.counters["open_ms"] = open.seconds * 1e3;
        state.counters["ratio"] = ratio;
        Target(state, "within_1.05x", ratio <= 1.05);
    }
    // The path is still empty if setup stopped before CachePathFor, and then there is nothing to
    // delete.
    if (cache.GetLength() > 0) KxUSysFile::DeleteFile(cache.GetData(), false);
    KxOpZocCache::Term();
}
BENCHMARK(BM_LoadCache)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
