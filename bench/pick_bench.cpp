// Pick tests: the frustum box test against a corner-by-corner classification, and the triangle
// tests of the pick frustum and the pick sweep, with a count of heap allocations in the loops.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench/counting_new.h"
#include "math/pick_sweep.h"

namespace {

// Generators with fixed seeds supply the input, so repeated runs time the same million boxes or
// triangles. The two box benchmarks walk the output of Boxes() against the frustum from Frustum(),
// and the corner baseline first passes both tests through CheckSameOutcomes, which aborts at the
// first difference. The two triangle benchmarks walk the output of Triangles() and read
// g_allocations before and after their loops. Inputs are built before timing starts, and results
// are summed into a value handed to DoNotOptimize so that the tests can't be dropped.
constexpr int kCount = 1000000;

KxLPickFrustum Frustum() {
    KxLViewVolume vol;
    KxLViewVolumePerspective(&vol, M_PI / 3, 1.5, 1, 100);
    KxLPickFrustum f;
    return *KxLPickFrustumInit(&f, &vol);
}

// A third each wholly outside, straddling a side plane, wholly inside.
std::vector<KxLBox3f> Boxes() {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> depth(5, 60), unit(-1, 1), size(0.1, 1);
    std::vector<KxLBox3f> boxes(kCount);
    for (int i = 0; i < kCount; ++i) {
        const double z = -depth(random), half = -z * 0.5, s = size(random);
        double x;
        switch (i % 3) {
            case 0:
                x = half * 4 + 5 + unit(random);
                break;  // beyond the right plane
            case 1:
                // 0.866 is 1.5 * tan(pi / 6), the slope of the side planes made in Frustum(): at
                // depth 10 the right plane stands at x = 8.66 and the box centre within 0.2 of it.
                // A change of angle or aspect there must be carried over to this factor.
                x = -z * 0.866 + 0.2 * unit(random);
                break;  // across the right plane
            default:
                x = half * 0.3 * unit(random);
                break;
        }
        const double y = half * 0.3 * unit(random);
        boxes[i] = {{x - s, y - s, z - s}, {x + s, y + s, z + s}};
    }
    return boxes;
}

// The baseline: every corner against every masked plane.
int32_t CornerTestBox(const KxLPickFrustum& f, const KxLBox3f& box, uint32_t* mask) {
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&box, corners);
    uint32_t m = *mask;
    for (int i = 0; i < f.count; ++i) {
        const uint32_t bit = 1u << i;
        // A cleared bit says that the box is already known to lie inside plane i, so the plane is
        // skipped.
        if (!(m & bit)) continue;
        int outside = 0, inside = 0;
        for (const KxLVec3f& c : corners) {
            const double d = KxLVec3fDot(&f.planes[i].normal, &c) - f.planes[i].distance;
            outside += d < 0.0;
            inside += d > 0.0;
        }
        // Normals point inward, so a negative d is outside. A corner exactly on the plane counts
        // for neither side, so a box that merely touches it is neither rejected nor cleared of it.
        // Rejection returns before the mask is written back.
        if (outside == 8) return 1;
        if (inside == 8) m &= ~bit;
    }
    *mask = m;
    return 0;
}

// The baseline leaves the mask at 63 for a rejected box, so comparing masks also requires the
// library test to leave its own unchanged there.
void CheckSameOutcomes(const KxLPickFrustum& f, const std::vector<KxLBox3f>& boxes) {
    int kinds[3] = {0, 0, 0};
    for (const KxLBox3f& box : boxes) {
        uint32_t a = 63, b = 63;
        const int32_t ra = KxLPickFrustumTestBox(&f, &box, &a), rb = CornerTestBox(f, box, &b);
        if (ra != rb || a != b) {
            std::fprintf(stderr, "box test and baseline differ\n");
            std::abort();
        }
        // A mask of 2 after a passing test means plane 1 still cuts the box, which is straddling;
        // 0 means it is inside them all.
        ++kinds[ra ? 0 : (a ? 1 : 2)];
    }
    std::fprintf(stderr, "boxes: %d outside, %d straddling, %d inside\n", kinds[0], kinds[1], kinds[2]);
}

void BM_CornerTestBox(benchmark::State& state) {
    const KxLPickFrustum f = Frustum();
    const std::vector<KxLBox3f> boxes = Boxes();
    CheckSameOutcomes(f, boxes);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const KxLBox3f& box : boxes) {
            // Set afresh for each box, because a test clears bits and the next box would then skip
            // those planes.
            uint32_t mask = 63;
            sum += CornerTestBox(f, box, &mask) + mask;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PickFrustumTestBox(benchmark::State& state) {
    const KxLPickFrustum f = Frustum();
    const std::vector<KxLBox3f> boxes = Boxes();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const KxLBox3f& box : boxes) {
            uint32_t mask = 63;
            sum += KxLPickFrustumTestBox(&f, &box, &mask) + mask;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

std::vector<KxLVec3f> Triangles() {
    std::mt19937 random(8);
    std::uniform_real_distribution<double> spread(-3, 3), small(-0.2, 0.2), depth(2, 20);
    std::vector<KxLVec3f> corners(3 * kCount);
    for (int i = 0; i < kCount; ++i) {
        // Centres spread up to 3 from the axis at depths 2 to 20, and each corner strays at most
        // 0.2 from its centre on each axis, so triangles stay small.
        const KxLVec3f centre = {spread(random), spread(random), -depth(random)};
        for (int k = 0; k < 3; ++k)
            corners[3 * i + k] = {centre.x + small(random), centre.y + small(random),
                                  centre.z + small(random)};
    }
    return corners;
}

void BM_PickFrustumTestTriangle(benchmark::State& state) {
    KxLViewVolume vol;
    KxLViewVolumePerspective(&vol, M_PI / 3, 1.5, 1, 100);
    // Keeps the middle tenth of the window each way. At depth 10 that reaches about 0.87 across
    // and 0.58 up from the axis, so the triangles are a mixture of hits and misses.
    KxLViewVolumeNarrow(&vol, 0.45, 0.55, 0.45, 0.55);
    KxLPickFrustum f;
    KxLPickFrustumInit(&f, &vol);
    const std::vector<KxLVec3f> corners = Triangles();
    // Read after the corners are built, so that their storage is not counted.
    const long before = g_allocations.load();
    long hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            KxLVec3f hit;
            double distance;
            hits += KxLPickFrustumTestTriangleOut(&f, &corners[3 * i], &corners[3 * i + 1],
                                                  &corners[3 * i + 2], 0, 63, &hit, &distance);
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_PickSweepTestTriangle(benchmark::State& state) {
    KxLPickSweep s;
    const KxLVec3f start = {0, 0, 0}, v = {0.5, 0.3, -25};
    KxLPickSweep::SetSphere(&s, &start, 1.5, &v);
    const std::vector<KxLVec3f> corners = Triangles();
    const long before = g_allocations.load();
    long hits = 0;
    for (auto _ : state) {
        // Each pass starts the sweep again, so that it doesn't depend on what the previous pass
        // left in s.
        KxLPickSweep::Reset(&s);
        KxLPickSweep::BeginInstance(&s, 0, 0, 63);
        for (int i = 0; i < kCount; ++i)
            hits += KxLPickSweep::TestTriangle(&s, &corners[3 * i], &corners[3 * i + 1], &corners[3 * i + 2]);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
    state.SetItemsProcessed(state.iterations() * kCount);
}

// No unit is set, so times print in nanoseconds for a whole pass: 5,000,000 ns is 5 ns a test.
BENCHMARK(BM_CornerTestBox);
BENCHMARK(BM_PickFrustumTestBox);
BENCHMARK(BM_PickFrustumTestTriangle);
BENCHMARK(BM_PickSweepTestTriangle);

}  // namespace

BENCHMARK_MAIN();
