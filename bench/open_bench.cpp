// Opening through the document kernel, medians of five runs, CPU time of the thread:
// - a native document against the document plug-in's own load of the same file into a scene, in
//   the same run: the kernel adds the reset, the properties read, the assembly into the document's
//   scene and the bookkeeping of the open; the allocator's peak growth of each is measured from an
//   empty document. KX_OPEN_BENCH_NODES sets the node count (1,000,000 by default).
// - a file set of 500 models of the test plug-in library, 2,000 objects each: the first open
//   against the 500 loads called directly, a reopen with every file unchanged, and a reopen after
//   one file changed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/zor_bench_document.h"
#include "formats/native/zor_testing.h"
#include "formats/plugins/plugin_registry.h"
#include "formats/scenes/scene.h"
#include "formats/scenes/zor_plugin.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "math/transform.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "runtime/sys_library.h"
#include "testing/temp_dir.h"

namespace {

// An odd number of runs gives Median a true middle sample: with five sorted times it returns the
// one at index 2.
constexpr int32_t kRuns = 5;
constexpr int32_t kSharedGeometries = 1000;
constexpr int32_t kSetModels = 500;
constexpr int32_t kSetObjects = 2000;

// Unset, non-numeric, zero, negative or larger than 10,000,000 all fall back to the default.
// "250000" gives 250,000 nodes, while "abc" parses as 0 and gives 1,000,000.
int32_t NodeCount() {
    const char* text = std::getenv("KX_OPEN_BENCH_NODES");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 && count <= 10000000 ? int32_t(count) : 1000000;
}

// Takes a copy because sorting reorders the samples. The list must not be empty, since the middle
// element is read without a check; an even count yields the upper of the two middle values.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The engine parts of the document plug-in and the kernel module, up for the holder's lifetime.
class Engine {
public:
    // The member m_document is constructed before this body runs and destroyed after the
    // destructor's body, so the document plug-in's parts enclose the resources and the kernel.
    // Term calls mirror the Init calls in reverse. The benchmarks declare their kernels after the
    // Engine, so each kernel is destroyed before KxOpKernel::Term.
    explicit Engine(const std::string& folder) : m_document(folder) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
    }
    ~Engine() {
        KxOpKernel::Term();
        KxUResource::Term();
    }
    // A copy would run the Term calls a second time.
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
    KxOpZorPlugin* Plugin() const { return m_document.plugin; }

private:
    zor_plugin_testing::DocumentEngine m_document;
};

void BM_KernelOpen(benchmark::State& state) {
    KxTestTempDir temp;
    Engine engine(temp.Path());
    const std::string path = temp.File("open.zor");
    zor_testing::Model model;
    model.nodes = NodeCount();
    // There can be no more geometries than nodes: a trial with 200 nodes uses 200 geometries,
    // while the default uses 1,000.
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
    // Memory is reported as the largest growth over the runs, whereas times are medians.
    uint64_t openPeak = 0, loadPeak = 0;
    bool ok = true;
    for (auto _ : state) {
        int64_t round = 0;
        for (int32_t run = 0; run < kRuns && ok; ++run) {
            TakeTurns(
                &round,
                [&] {
                    // Closing comes before both the memory base and the start time, so freeing the
                    // previous document is not timed and the growth is counted from an empty
                    // document. The other body does the same, which makes the two independent of
                    // which ran before.
                    kernel.Close();
                    const uint64_t base = KxUMemory::ResetPeakAllocatedBytes();
                    const double start = Now();
                    // The && chain stops at the first failure: once ok is false no further open is
                    // attempted, and the run loop ends. The model count confirms that the open
                    // really produced one model.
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
                    // Time and peak are both taken before the scene is deleted, so its destruction
                    // adds nothing to the plug-in's figures.
                    loads.push_back(Seconds(start));
                    loadPeak = std::max(loadPeak, KxUMemory::GetPeakAllocatedBytes() - base);
                    delete scene;
                });
        }
    }
    // After a failed load the samples may be missing or cut short, so no ratio is reported from
    // them.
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
    // With a plug-in load of 2.0 s, the kernel open may take up to 2.3 s.
    Target(state, "time_target_1.15", open <= 1.15 * load);
    Target(state, "peak_target_1.1", double(openPeak) <= 1.1 * double(loadPeak));
}

// The stream is a temporary, so the file is flushed and closed when the statement ends. The caller
// relies on that: it sets the file's time right afterwards, and a later flush would overwrite that
// time. An existing file is replaced.
void WriteModel(const std::string& path, int32_t objects) {
    std::ofstream(path) << "kxmodel\nunits 0\nobjects " << objects << "\n";
}

void BM_FileSetOpen(benchmark::State& state) {
    KxTestTempDir temp;
    Engine engine(temp.Path());
    const std::u16string library = zor_plugin_testing::Wide(KX_TEST_MODEL_PLUGIN);
    KxUPtrVector<KxOpPlugin> loaded;
    if (!KxOpPluginRegistry::LoadPluginLibrary(library.c_str(), &loaded)) {
        state.SkipWithError("the test plug-in library did not load");
        return;
    }
    KxOpPluginRegistry::RegisterLoadedPlugins(loaded, library.c_str());
    // The cast gives null when no plug-in is found for the name or when it is not a scene plug-in.
    // That result goes into ok below, which keeps the run loop from starting.
    auto* modelPlugin = dynamic_cast<KxOpScenePlugin*>(KxOpPluginRegistry::FindFilePlugin(u"m.kxm", 1));
    std::vector<std::u16string> models;
    std::string list;
    for (int32_t i = 0; i < kSetModels; ++i) {
        const std::string path = temp.File("m" + std::to_string(i) + ".kxm");
        WriteModel(path, kSetObjects);
        models.push_back(zor_plugin_testing::Wide(path));
        // The set file is plain text with one model path per line, 500 lines in all.
        list += path + "\n";
    }
    const std::string set = temp.File("plant.kxs");
    std::ofstream(set) << list;
    const std::u16string wideSet = zor_plugin_testing::Wide(set);
    const std::string touched = temp.File("m250.kxm");
    KxOpKernel kernel(nullptr);
    std::vector<double> direct, first, unchanged, touchedOpen, refreshed;
    bool ok = modelPlugin != nullptr;
    int32_t round = 0;
    // Times one open of the set and checks that all 500 models arrived. It does not close the
    // kernel first, so the caller decides whether an open starts from an empty document or
    // replaces the one already open.
    const auto open = [&](std::vector<double>* times) {
        const double start = Now();
        ok = ok && (kernel.Open(wideSet.c_str(), nullptr) & KxOpKernel::eResultFailureMask) == 0 &&
             kernel.GetModelCount() == kSetModels;
        times->push_back(Seconds(start));
    };
    for (auto _ : state) {
        for (int32_t run = 0; run < kRuns && ok; ++run) {
            // The only Close of a run: the first open starts with no document, and the two that
            // follow are reopens of a set that is still open.
            kernel.Close();
            std::vector<KxOpScene*> scenes;
            double start = Now();
            for (const std::u16string& path : models) {
                KxOpScene* scene = modelPlugin->NewScene(&kernel);
                ok = ok && scene && KxOpIsLoadSuccess(modelPlugin->LoadScene(scene, path.c_str(), nullptr));
                scenes.push_back(scene);
            }
            direct.push_back(Seconds(start));
            // The scenes are kept until the timing has ended, then freed before the kernel opens
            // the same models.
            for (KxOpScene* scene : scenes) delete scene;
            open(&first);
            open(&unchanged);
            // Another size and a later time: the model is read again.
            WriteModel(touched, kSetObjects + 1 + (++round % 2));
            // The time moves ahead by 2, 4, 6 seconds and so on, so the change shows even where
            // the file system stores times coarsely.
            std::filesystem::last_write_time(
                touched, std::filesystem::last_write_time(touched) + std::chrono::seconds(2 * round));
            open(&touchedOpen);
            // What an undo of a model transform runs once the transform is put back: the
            // document's elements rebuilt from the models' scenes.
            if (!ok) break;
            // The check above guarantees that the set is open with its 500 models, so the first
            // one exists.
            KxOpModel* moved = kernel.GetSceneSet()->models[0];
            KxLAffine3f shifted{moved->transform, moved->translation};
            shifted.translation.x += 1.0;
            KxLTransform3f placement;
            KxLTransform3f::SetAffine(&placement, &shifted);
            ok = kernel.SetModelTransform(moved, placement, &kernel.GetSceneSet()->elements);
            // The transform change and this marking are preparation; only the rebuild in
            // RefreshModelScenes is timed.
            kernel.SetModelsToRebuild();
            start = Now();
            kernel.RefreshModelScenes();
            refreshed.push_back(Seconds(start));
        }
    }
    if (!ok) {
        state.SkipWithError("a load failed");
        return;
    }
    const double loads = Median(direct);
    const double opened = Median(first);
    const double reopened = Median(unchanged);
    const double afterTouch = Median(touchedOpen);
    // The average cost of one model: if the 500 direct loads take 1.0 s, this is 2 ms. The reopen
    // after one changed file may exceed the unchanged reopen by that much.
    const double oneModel = loads / kSetModels;
    state.counters["direct_loads_s"] = loads;
    state.counters["first_open_s"] = opened;
    state.counters["first_ratio"] = opened / loads;
    state.counters["reopen_s"] = reopened;
    state.counters["reopen_ratio"] = reopened / opened;
    state.counters["touched_reopen_s"] = afterTouch;
    state.counters["one_model_load_s"] = oneModel;
    state.counters["refresh_after_transform_s"] = Median(refreshed);
    Target(state, "first_target_1.2", opened <= 1.2 * loads);
    Target(state, "reopen_target_0.05", reopened <= 0.05 * opened);
    Target(state, "touched_target", afterTouch <= reopened + oneModel);
}

}  // namespace

// One iteration is enough because the body repeats its work five times itself. The library's own
// time also covers closing and file writing, so the results to read are the counters.
BENCHMARK(BM_FileSetOpen)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_KernelOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
