// Grid intersections and the hover test. Intersections: 250 lines across 250 others on 20 levels,
// the level caches dropped before each run, against the bare 2D intersector over the same pairs
// into a reserved array. Hover: a pick frustum that meets none of the 62,500 intersections of one
// level (so every one is tested), against KxLPickFrustumTestPoint over a contiguous array of the
// same points.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "geometry/curve2d.h"
#include "geometry/curve_intersector.h"
#include "math/pick_frustum.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "tools/grid_data.h"

namespace {

// Times a grid level's intersection list and its hover search against plain loops over the same
// geometry. All four benchmarks read one shared grid, built when TheGrid is first called, which
// happens before each timed loop. The two intersection benchmarks go through 20 levels' worth of
// work in each iteration and report the points found per iteration, so their counters can be
// compared. The two hover benchmarks use level 0 and equal frustums, with the points computed
// before timing starts.
constexpr int32_t kLines = 250;
constexpr int32_t kLevels = 20;

// The decimal digits are ASCII, so each char can be widened to a UTF-16 unit as it is.
std::u16string Number(int32_t i) {
    std::u16string text;
    for (char c : std::to_string(i)) text.push_back(char16_t(c));
    return text;
}

struct Grid {
    KxOpGridRef<KxOpGridSystem> system;

    Grid() {
        KxUString::Init();
        KxUWeakReferenceTarget::Init();
        KxOgCurve2d::Init();
        system = new KxOpGridSystem;
        const double extent = 100.0 * kLines;
        for (int32_t i = 0; i < kLines; ++i) {
            auto* across = new KxOpGridLine;
            across->name.Assign(Number(i + 1).c_str());
            // Both families run from -1 to 25000 while the lines stand at 0, 100 and so on up to
            // 24900, so each crossing, even the one at (0, 0), lies inside both segments and not
            // at an end.
            across->AppendSegment(KxOpGridSegment::MakeLine({100.0 * i, -1}, {100.0 * i, extent}));
            system->AppendLine(across);
        }
        for (int32_t i = 0; i < kLines; ++i) {
            auto* along = new KxOpGridLine;
            // The prefix keeps the names of the two families apart: 5 is an across line, A.5 an
            // along line.
            along->name.Assign((u"A." + Number(i)).c_str());
            along->AppendSegment(KxOpGridSegment::MakeLine({-1, 100.0 * i}, {extent, 100.0 * i}));
            system->AppendLine(along);
        }
        for (int32_t i = 0; i < kLevels; ++i) system->AppendLevel(Number(i).c_str(), 3000.0 * i);
    }
};

const Grid& TheGrid() {
    static const Grid grid;
    return grid;
}

void BM_GridLevelIntersections(benchmark::State& state) {
    const KxOpGridSystem& system = *TheGrid().system;
    size_t found = 0;
    for (auto _ : state) {
        for (int32_t l = 0; l < kLevels; ++l) {
            // Without the drop, later iterations could be answered from the cache. The drop itself
            // is timed too.
            system.GetLevel(l)->DropCaches();
            found += system.GetLevel(l)->GetIntersections().size();
        }
    }
    state.counters["intersections"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_GridLevelIntersections)->Unit(benchmark::kMillisecond);

void BM_BareIntersectorSamePairs(benchmark::State& state) {
    const KxOpGridSystem& system = *TheGrid().system;
    std::vector<KxLVec2f> points;
    points.reserve(size_t(kLines) * kLines);
    size_t found = 0;
    for (auto _ : state) {
        // The level index is not used inside: the same pairs are intersected 20 times to match the
        // work of 20 levels.
        for (int32_t l = 0; l < kLevels; ++l) {
            // Clearing keeps the capacity, so the reserved array serves every pass.
            points.clear();
            for (int32_t i = 0; i < system.GetLineCount(); ++i) {
                const KxOpGridSegment* a = system.GetLine(i)->FirstSegment();
                // Starting at i + 1 takes each pair once and no line with itself: 500 lines give
                // 500 x 499 / 2 = 124,750 pairs, parallel ones included.
                for (int32_t j = i + 1; j < system.GetLineCount(); ++j) {
                    const KxOpGridSegment* b = system.GetLine(j)->FirstSegment();
                    KxOgCurve2dIntersector* x = KxOgCurve2dIntersector::Create(
                        a->GetCurve(), b->GetCurve(), a->GetInterval(), b->GetInterval());
                    for (int32_t k = 0; k < x->GetCount(); ++k) points.push_back(x->GetPoint(k));
                    x->Destroy();
                }
            }
            found += points.size();
        }
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["intersections"] = double(found) / double(state.iterations());
}
BENCHMARK(BM_BareIntersectorSamePairs)->Unit(benchmark::kMillisecond);

// Planes around a box beside the grid, so that every point is tested and none passes.
KxLPickFrustum MissingFrustum() {
    const KxLPlane3f planes[6] = {
        {{0, 0, 1}, -10},  {{0, 0, -1}, -10}, {{1, 0, 0}, -500},
        {{-1, 0, 0}, 400}, {{0, 1, 0}, -10},  {{0, -1, 0}, -10},
    };
    KxLPickFrustum frustum{};
    KxLPickFrustumSetPlanes(&frustum, planes, 6);
    return frustum;
}

void BM_GridHoverOverIntersections(benchmark::State& state) {
    const KxOpGridLevel* level = TheGrid().system->GetLevel(0);
    // Has the intersections computed before timing, so that the loop measures the search.
    level->GetIntersections();
    const KxLPickFrustum frustum = MissingFrustum();
    for (auto _ : state) benchmark::DoNotOptimize(level->FindIntersectionInFrustum(frustum));
    state.counters["intersections"] = double(level->GetIntersections().size());
}
BENCHMARK(BM_GridHoverOverIntersections)->Unit(benchmark::kMicrosecond);

void BM_BarePointTestOverArray(benchmark::State& state) {
    std::vector<KxLVec3f> points;
    for (const KxOpGridIntersection& x : TheGrid().system->GetLevel(0)->GetIntersections())
        points.push_back(x.GetPosition());
    const KxLPickFrustum frustum = MissingFrustum();
    for (auto _ : state) {
        // A fresh query in each iteration carries nothing over from the pass before. The mask 0x3F
        // has six bits set, as many as the frustum has planes.
        KxLPickQuery query{};
        query.planeMask = 0x3F;
        const KxLVec3f* hit = nullptr;
        for (const KxLVec3f& p : points)
            if (KxLPickFrustumTestPoint(&frustum, &query, &p)) {
                hit = &p;
                break;
            }
        benchmark::DoNotOptimize(hit);
    }
    state.counters["intersections"] = double(points.size());
}
BENCHMARK(BM_BarePointTestOverArray)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
