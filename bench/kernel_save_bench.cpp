// Saving the document benchmarks' native document (one strip-set geometry per node), opened paged,
// through the kernel (KxOpKernel::Save: its bracket, events, lock, sheets and the switch to the
// saved file) against the document plug-in's own save of the same document (BeginSave, SaveScene,
// EndSave) in the same run, taking turns. The first save of each merges duplicate geometry and is
// left out.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "bench/zor_bench_document.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "kernel/file_info.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "scene/partition.h"
#include "testing/temp_dir.h"

namespace {

// Both sides save one after the other within each iteration. Any failure leaves its message in
// failed, which stops later work and is reported once at the end, after clean-up.
void BM_KernelSave(benchmark::State& state) {
    KxTestTempDir temp;
    zor_plugin_testing::DocumentEngine engine(temp.Path());
    KxUResource::Init();
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    const std::string source = temp.File("bench.zor");
    // The plug-in loads its own copy, so the two sides never have the same file open.
    const std::string copy = temp.File("copy.zor");
    // Each side alternates between two targets by the parity of round: round 2 picks index 0,
    // round 3 index 1. The untimed first save takes index 1, so round 0 does not aim at the file
    // just written.
    const std::string kernelTargets[2] = {temp.File("k1.zor"), temp.File("k2.zor")};
    const std::string pluginTargets[2] = {temp.File("p1.zor"), temp.File("p2.zor")};
    const char* failed = nullptr;
    {
        // The enclosing block makes the scene and then the kernel go away before the Term calls
        // below it.
        auto kernel = std::make_unique<KxOpKernel>(nullptr);
        std::unique_ptr<KxOpSceneZav> scene(static_cast<KxOpSceneZav*>(engine.plugin->NewScene(nullptr)));
        // The order matters: both files must exist before they are opened, and both opens must
        // succeed before the first saves. The chain stops at the first step that fails, and a
        // kernel open result of 64 or more counts as failure.
        if (!engine.plugin ||
            !zor_plugin_testing::WriteGeometriesDocument(source, KxBenchZorGeometryCount()) ||
            !zor_plugin_testing::WriteGeometriesDocument(copy, KxBenchZorGeometryCount()))
            failed = "the document was not written";
        else if (kernel->Open(zor_plugin_testing::Wide(source).c_str(), nullptr) >= 64)
            failed = "the kernel's open failed";
        else if (engine.plugin->LoadScene(scene.get(), zor_plugin_testing::Wide(copy).c_str(), nullptr) != 0)
            failed = "the plug-in's open failed";
        else if (!kernel->Save(zor_plugin_testing::Wide(kernelTargets[1]).c_str(), nullptr) ||
                 KxBenchZorSave(engine.plugin, scene.get(), pluginTargets[1]) != 0)
            failed = "the first saves failed";
        Fastest kernelSave, pluginSave;
        int64_t round = 0;
        for (auto _ : state) {
            if (failed) break;
            TakeTurns(
                &round,
                [&] {
                    const double start = Now();
                    if (!kernel->Save(zor_plugin_testing::Wide(kernelTargets[round % 2]).c_str(), nullptr))
                        failed = "a kernel save";
                    // A failed save is timed too, but failed then keeps the figures from being
                    // published.
                    kernelSave.Keep(start);
                },
                [&] {
                    const double start = Now();
                    if (KxBenchZorSave(engine.plugin, scene.get(), pluginTargets[round % 2]) != 0)
                        failed = "a plug-in save";
                    pluginSave.Keep(start);
                });
        }
        if (!failed) {
            state.counters["kernel_save_s"] = kernelSave.seconds;
            state.counters["plugin_save_s"] = pluginSave.seconds;
            state.counters["ratio"] = kernelSave.seconds / pluginSave.seconds;
            // With a plug-in save of 1.00 s, a kernel save of 1.05 s meets the target and one of
            // 1.15 s misses it.
            Target(state, "kernel_within_1.1x", kernelSave.seconds <= 1.1 * pluginSave.seconds);
        }
    }
    KxOpKernel::Term();
    KxUResource::Term();
    if (failed) state.SkipWithError(failed);
}

}  // namespace

BENCHMARK(BM_KernelSave)->Unit(benchmark::kMillisecond)->Iterations(4);

BENCHMARK_MAIN();
