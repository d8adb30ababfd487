// Opening a native document through the document kernel against the document plug-in's own load
// of the same file into a scene, in the same run: the kernel adds the reset, the properties read,
// the assembly into the document's scene and the bookkeeping of the open. Medians of five runs of
// each, taking turns; the allocator's peak growth of each is measured from an empty document.
// KX_OPEN_BENCH_NODES sets the node count for quick trial runs (1,000,000 by default).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "testing/temp_dir.h"

namespace {

constexpr int32_t kRuns = 5;
constexpr int32_t kSharedGeometries = 1000;

int32_t NodeCount() {
    const char* text = std::getenv("KX_OPEN_BENCH_NODES");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 && count <= 10000000 ? int32_t(count) : 1000000;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The engine parts of the document plug-in and the kernel module, up for the holder's lifetime.
class Engine {
public:
    explicit Engine(const std::string& folder) : m_plugins(folder) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
    }
    ~Engine() {
        KxOpKernel::Term();
        KxUResource::Term();
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    KxOpZorPlugin* Plugin() const { return m_plugins.plugin; }

private:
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

void BM_KernelOpen(benchmark::State& state) {
    KxTestTempDir temp;
    Engine engine(temp.Path());
    const std::string path = temp.File("open.zor");
    zor_testing::Model model;
    model.nodes = NodeCount();
    model.geometries = std::min(kSharedGeometries, model.nodes);
    model.propertyEvery = 1;
    if (!engine.Plugin() || !zor_plugin_testing::WriteDocumentFile(path, model, {})) {
        state.SkipWithError("the document was not written");
        return;
    }
    const std::u16string wide = zor_plugin_testing::Wide(path);
    const std::u16string request = wide + u"\nS";
    KxOpKernel kernel(nullptr);
    std::vector<double> opens, loads;
    uint64_t openPeak = 0, loadPeak = 0;
    bool ok = true;
    for (auto _ : state) {
        int64_t round = 0;
        for (int32_t run = 0; run < kRuns && ok; ++run) {
            TakeTurns(
                &round,
                [&] {
                    kernel.Close();
                    const uint64_t base = KxUMemory::ResetPeakAllocatedBytes();
                    const double start = Now();
                    ok = ok && (kernel.Open(wide.c_str(), nullptr) & KxOpKernel::eResultFailureMask) == 0 &&
                         kernel.GetModelCount() == 1;
                    opens.push_back(Seconds(start));
                    openPeak = std::max(openPeak, KxUMemory::GetPeakAllocatedBytes() - base);
                },
                [&] {
                    kernel.Close();
                    const uint64_t base = KxUMemory::ResetPeakAllocatedBytes();
                    const double start = Now();
                    KxOpScene* scene = engine.Plugin()->NewScene(&kernel);
                    ok = ok && scene &&
                         KxOpIsLoadSuccess(engine.Plugin()->LoadScene(scene, request.c_str(), nullptr));
                    loads.push_back(Seconds(start));
                    loadPeak = std::max(loadPeak, KxUMemory::GetPeakAllocatedBytes() - base);
                    delete scene;
                });
        }
    }
    if (!ok) {
        state.SkipWithError("a load failed");
        return;
    }
    const double open = Median(opens);
    const double load = Median(loads);
    state.counters["nodes"] = model.nodes;
    state.counters["kernel_open_s"] = open;
    state.counters["plugin_load_s"] = load;
    state.counters["time_ratio"] = open / load;
    state.counters["kernel_peak_bytes"] = double(openPeak);
    state.counters["plugin_peak_bytes"] = double(loadPeak);
    state.counters["peak_ratio"] = double(openPeak) / double(loadPeak);
    Target(state, "time_target_1.15", open <= 1.15 * load);
    Target(state, "peak_target_1.1", double(openPeak) <= 1.1 * double(loadPeak));
}

}  // namespace

BENCHMARK(BM_KernelOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
