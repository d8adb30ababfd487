// Sharing equal appearances (KxOpKernel::OptimiseAppearances) over 10^6 geometry leaves with
// 5 * 10^4 distinct appearances, each leaf given its own appearance object, against one leaf walk
// that reads each leaf's first appearance, in the same run. KX_OPTIMISE_BENCH_LEAVES sets the leaf
// count for trial runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "scene/core_stream_testing.h"

namespace {

// A missing, non-numeric, non-positive or over 10,000,000 setting gives the default of 1,000,000.
int32_t LeafCount() {
    const char* text = std::getenv("KX_OPTIMISE_BENCH_LEAVES");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 && count <= 10000000 ? int32_t(count) : 1000000;
}

// Every leaf gets an appearance object of its own, of one of the distinct values.
void GiveAppearances(const std::vector<KxOaCoreShape*>& shapes, int32_t distinct) {
    for (size_t i = 0; i < shapes.size(); ++i) {
        auto* appearance = new KxOglAppearance;
        auto* material = new KxOglMaterial;
        // Values repeat after the distinct count: leaf 50,000 gets value 0 again, so 1,000,000
        // leaves make 20 equal appearances of each value.
        const int32_t value = int32_t(i % size_t(distinct));
        // Splits the value into base-100 digits, one per colour channel, so different values give
        // different colours. 12,345 becomes 0.45, 0.23 and 0.01.
        material->diffuse[0] = float(value % 100) / 100.0f;
        material->diffuse[1] = float(value / 100 % 100) / 100.0f;
        material->diffuse[2] = float(value / 10000) / 100.0f;
        appearance->SetMaterial(material);
        shapes[i]->SetAppearance(appearance);
    }
}

void BM_OptimiseAppearances(benchmark::State& state) {
    KxUResource::Init();
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    {
        // The enclosing block ends the kernel and then the grid before the Term calls below, since
        // locals are destroyed in reverse order of declaration.
        const int32_t distinct = 50000;
        scene_test::CoreStreamGrid grid(2, LeafCount());
        auto kernel = std::make_unique<KxOpKernel>(nullptr);
        kernel->SetCurrentPartition(grid.partition);
        Fastest optimise, walk;
        int64_t round = 0;
        uintptr_t sink = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // Repeated for each iteration because the optimisation leaves equal appearances
            // shared; without fresh objects the second iteration would have little left to merge.
            // It runs with the library's timer paused and outside both measured bodies.
            GiveAppearances(grid.shapes, distinct);
            state.ResumeTiming();
            TakeTurns(
                &round,
                [&] {
                    const double start = Now();
                    kernel->OptimiseAppearances(nullptr);
                    optimise.Keep(start);
                },
                [&] {
                    const double start = Now();
                    // Visits each link of the partition and, below it, each leaf. Leaves that are
                    // not geometry or have no shapes are skipped. The appearance pointer is only
                    // added up as a number, which forces the read without following it.
                    for (KxOaInstanceLink* own = grid.partition->GetFirstLink(); own; own = own->nextInstance)
                        for (KxOaLeafIterator leaves(own); leaves.current; leaves.Next())
                            if (const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(leaves.current))
                                if (leaf->shapes.GetLength() > 0)
                                    sink += reinterpret_cast<uintptr_t>(leaf->shapes.GetAt(0)->appearance);
                    walk.Keep(start);
                });
        }
        // Using the sum here keeps the compiler from removing the walk.
        benchmark::DoNotOptimize(sink);
        state.counters["optimise_s"] = optimise.seconds;
        state.counters["walk_s"] = walk.seconds;
        state.counters["ratio"] = optimise.seconds / walk.seconds;
        Target(state, "optimise_within_2x", optimise.seconds <= 2 * walk.seconds);
        // The kernel lets go of the partition while the grid that holds it still exists.
        kernel->SetCurrentPartition(nullptr);
    }
    KxOpKernel::Term();
    KxUResource::Term();
}

}  // namespace

// Two iterations give each measured body two rounds, both on newly assigned appearances.
BENCHMARK(BM_OptimiseAppearances)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
