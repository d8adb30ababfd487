// A box zone over a fifth of the 1,000,000 linked boxes of the box grid collecting its objects in
// both modes, each against the bare frustum pick traversal over the same volume in the same run.
// The heap allocations a collection makes beyond the bare traversal's are counted: they must not
// grow with the links found.
#include <benchmark/benchmark.h>

#include "bench/bench_timing.h"
#include "bench/box_grid.h"
#include "bench/counting_new.h"
#include "scene/path_set.h"
#include "tools/zone.h"
#include "viewer/pick_traversal.h"

namespace {

// Columns x = 0 to 19 of the 100, every row and layer.
KxOpZoneCuboid FifthZone() {
    return KxOpZoneCuboid({{-0.5, -0.5, -0.5}, {19.5, 99.5, 99.5}});
}

// The traversal CollectObjects runs, alone: the same volume, flags and containment.
int32_t BareTraversal(KxOaPartition* scene, const KxLPickFrustum& volume, int32_t mode) {
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    pick.pickVolume = volume;
    pick.pickOptions = KxOcPickTraversal::eCollect;
    pick.pickMode = mode == KxOpZone::eInside ? 1 : 0;
    scene->Traverse(&pick);
    return pick.hits.GetLength();
}

void CollectAgainstBare(benchmark::State& state, int32_t mode, const char* target) {
    static BoxGrid grid(true);
    KxOaPartition* scene = grid.partition;
    const KxOpZoneCuboid zone = FifthZone();
    KxLPickFrustum volume;
    zone.GetPickVolume(mode, &volume);
    KxOaPathSet paths;
    zone.CollectObjects(scene, mode, &paths);
    const int32_t found = BareTraversal(scene, volume, mode);
    if (found < 150000 || found > 250000) state.SkipWithError("the zone holds no fifth of the grid");

    const long beforeBare = g_allocations.load();
    BareTraversal(scene, volume, mode);
    const long bare = g_allocations.load() - beforeBare;
    const long beforeCollect = g_allocations.load();
    zone.CollectObjects(scene, mode, &paths);
    const long collect = g_allocations.load() - beforeCollect;

    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline, [&] { zone.CollectObjects(scene, mode, &paths); },
        [&] { benchmark::DoNotOptimize(BareTraversal(scene, volume, mode)); });
    state.counters["found"] = found;
    state.counters["parents"] = paths.GetLinks().GetLength();
    state.counters["collect_s"] = measured.seconds;
    state.counters["bare_s"] = baseline.seconds;
    state.counters["ratio"] = measured.seconds / baseline.seconds;
    state.counters["extra_allocations"] = double(collect - bare);
    Target(state, target, measured.seconds <= 1.3 * baseline.seconds);
    // The table and the parent list, the path set's storage: a handful, whatever the count.
    Target(state, "no_allocation_per_link", collect - bare <= 8);
}

void BM_CollectInside(benchmark::State& state) {
    CollectAgainstBare(state, KxOpZone::eInside, "inside_within_1.3x");
}

void BM_CollectTouching(benchmark::State& state) {
    CollectAgainstBare(state, KxOpZone::eInsideOrTouching, "touching_within_1.3x");
}

}  // namespace

BENCHMARK(BM_CollectInside)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollectTouching)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
