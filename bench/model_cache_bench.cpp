// The out-of-date test of a model's cache information with 10,000 referenced files in 20 folders,
// all unchanged, so that every reference is measured. Baseline in the same run: stat of the same
// 10,000 files. Target: the test within 1.5x of the baseline.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "formats/scenes/cache_info.h"
#include "runtime/string.h"

namespace {

namespace fs = std::filesystem;

constexpr int32_t kReferences = 10000;
constexpr int32_t kFolders = 20;

// The files, and a record that references each of them as a load measured it.
struct Layout {
    Layout() {
        const char* tmp = getenv("TMPDIR");
        root = std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_model_cache_bench_" + std::to_string(getpid());
        for (int32_t i = 0; i < kReferences; ++i) {
            const std::string folder = root + "/xref" + std::to_string(i % kFolders);
            if (i < kFolders) fs::create_directories(folder);
            const std::string path = folder + "/part" + std::to_string(i) + ".mdl";
            std::ofstream(path) << "part " << i;
            paths.push_back(path);
            KxUString wide;
            KxUString::FromUtf8(path.c_str(), -1, &wide);
            auto* ref = new KxOpCacheReference(wide.GetData() + root.size() + 1, wide.GetData());
            ref->Refresh();
            info.references.PushBack(ref);
        }
    }
    ~Layout() {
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
    for (const std::string& path : paths) found += stat(path.c_str(), &info) == 0;
    return found;
}

void BM_IsOutOfDate(benchmark::State& state) {
    KxUString::Init();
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
        Target(state, "within_1.5x", outOfDate == 0 && ratio <= 1.5);
    }
    KxUString::Term();
}
BENCHMARK(BM_IsOutOfDate)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
