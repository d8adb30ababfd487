// The render cull test against a plain six-plane loop, and the prioritised walk against a
// recursive depth-first walk of the same hierarchy, with counts of heap allocations.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench/counting_new.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_trav_cull.h"

namespace {

// A power of ten, because WalkData groups its leaves by tens down to a single root.
constexpr int kBoxes = 100000;
constexpr double kNear = 1.0, kFar = 1000.0;

// The engine modules the benches use, up for the whole program.
struct Modules {
    Modules() {
        KxUString::Init();
        KxOcStaticBase::Init();
    }
};

// The static is built on the first call and later calls do nothing. Both Get functions call this
// before their own static, since building their data creates engine objects.
void EnsureModules() {
    static Modules modules;
}

// A box that is nothing but its bounds.
class BoxShape : public KxOcShape {
public:
    explicit BoxShape(const KxLBox3f& box) : m_box(box) {}
    void GetBounds(KxLBox3f* box) const override { *box = m_box; }
    // The bounds are fixed, so there is nothing to recompute: the dirty bits named in changes are
    // cleared and other flags are left alone.
    void Update(uint32_t changes) override { flags &= ~(changes & eDirtyMask); }

private:
    KxLBox3f m_box;
};

// The view of both benches and the records of one walk over it.
struct View {
    // Members are built in the order they are declared, not the order written here. The cull
    // object is given the addresses of frustum and transform, so both must stay declared before
    // it.
    View()
        : traversal(&context),
          frustum(Volume(), &context, 1.0),
          transform(Identity(), nullptr, 0),
          cull(&frustum, &transform, 0.0) {
        cull.Setup();
        // CullData demands the same verdict as the six planes alone, so the area threshold is zero
        // and the distance limit is the full depth between near and far, 1000 - 1 = 999.
        traversal.minScreenArea = 0.0;
        traversal.maxDistance = kFar - kNear;
        KxLViewVolumeGetPlanes(&traversal.viewVolume, planes);
    }
    // The volume is static, so the pointer outlives the call; each call refills it with the same
    // values. Boxes relies on the angle of 1.0 given here when it takes the tangent of half of it.
    static const KxLViewVolume* Volume() {
        static KxLViewVolume volume;
        KxLViewVolumePerspective(&volume, 1.0, 1.0, kNear, kFar);
        return &volume;
    }
    static const KxLAffine3f* Identity() {
        static KxLAffine3f a;
        KxLMatrix3fSetIdentity(&a.linear);
        a.translation = {0, 0, 0};
        return &a;
    }

    KxOcContext context;
    KxOcPrioritizedTraversal traversal;
    KxOcTravFrustum frustum;
    KxOcTravTransform transform;
    KxOcTravCull cull;
    KxLPlane3f planes[6];
};

// 0 outside, 1 crossing, 2 inside: the far corner decides outside, the near corner inside.
int PlaneLoop(const KxLPlane3f* planes, const KxLBox3f& b) {
    int result = 2;
    for (int i = 0; i < 6; ++i) {
        const KxLPlane3f& p = planes[i];
        const double far = p.normal.x * (p.normal.x > 0 ? b.max.x : b.min.x) +
                           p.normal.y * (p.normal.y > 0 ? b.max.y : b.min.y) +
                           p.normal.z * (p.normal.z > 0 ? b.max.z : b.min.z) - p.distance;
        // One plane is enough to settle outside, but a crossing can't end the loop: a later plane
        // may still put the box outside.
        if (far < 0.0) return 0;
        const double near = p.normal.x * (p.normal.x > 0 ? b.min.x : b.max.x) +
                            p.normal.y * (p.normal.y > 0 ? b.min.y : b.max.y) +
                            p.normal.z * (p.normal.z > 0 ? b.min.z : b.max.z) - p.distance;
        if (near < 0.0) result = 1;
    }
    return result;
}

// A third wholly outside a side plane, a third across one, a third inside, none within 1e-6 of a
// plane (redrawn until the six-plane loop agrees with the kind asked for).
std::vector<KxLBox3f> Boxes(const KxLPlane3f* planes) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> depth(20, 900), unit(-1, 1), size(0.1, 3);
    const double t = std::tan(0.5);
    std::vector<KxLBox3f> boxes;
    boxes.reserve(kBoxes);
    while (int(boxes.size()) < kBoxes) {
        // The kind comes from the number of boxes accepted so far, so a rejected draw is retried
        // for the same kind and the order stays 0, 1, 2, 0, 1, 2. The benchmarks that step by
        // three from index 0 depend on this.
        const int kind = int(boxes.size() % 3);
        // edge is half the width of the view at depth z: at z = -100 it is 100 * tan(0.5), about
        // 54.6.
        const double z = -depth(random), s = size(random), edge = -z * t;
        double x = 0.0;
        // unit is at least -1, so the box's inner side x - s lies at edge + s or beyond. At its
        // deepest face the view is wider by only about 0.55 s, so the whole box stays outside.
        if (kind == 0) x = edge + 2 * s + 10 * (1 + unit(random));
        // Centred on the side plane, so the box reaches to both sides of it.
        if (kind == 1) x = edge;
        // At the shallowest depth of 20 the centre is at most about 5.5 off the axis; with the
        // largest s of 3 the box reaches 8.5, still short of the 9.3 half width at its front face.
        if (kind == 2) x = 0.5 * edge * unit(random);
        const double y = 0.5 * edge * unit(random);
        const KxLBox3f b = {{x - s, y - s, z - s}, {x + s, y + s, z + s}};
        if (PlaneLoop(planes, b) != kind) continue;
        bool clear = true;
        // Boxes nearly touching a plane are dropped because the two tests may round differently,
        // and the comparison in CullData aborts on a single disagreement.
        for (int i = 0; i < 6 && clear; ++i)
            clear = std::fabs(KxLPlane3fBoxMaxDistance(&planes[i], &b)) > 1e-6 &&
                    std::fabs(KxLPlane3fBoxMinDistance(&planes[i], &b)) > 1e-6;
        if (clear) boxes.push_back(b);
    }
    return boxes;
}

struct CullData {
    View view;
    std::vector<KxLBox3f> boxes;
    std::vector<KxOcStaticGroup> nodes;
    // nodes[i] and boxes[i] describe the same box, so either test can be run by index. The planes
    // come from view, which is declared first and so is ready here.
    CullData() : nodes(kBoxes) {
        boxes = Boxes(view.planes);
        for (int i = 0; i < kBoxes; ++i) {
            nodes[size_t(i)].bounds = boxes[size_t(i)];
            nodes[size_t(i)].flags = 1u << 16;
        }
        // Checks the node test against the plane loop on each box before anything is timed. A
        // visible node must give exactly 1, since the result is compared with a bool; the
        // benchmarks then add these results up as a count.
        for (int i = 0; i < kBoxes; ++i) {
            KxOcEvaluation e;
            const int32_t visible =
                KxOcRenderTravCull::EvaluateNode(&view.cull, &view.traversal, 0, &nodes[size_t(i)], 7, &e);
            if (visible != (PlaneLoop(view.planes, boxes[size_t(i)]) != 0)) {
                std::fprintf(stderr, "cull test and plane loop differ at box %d\n", i);
                std::abort();
            }
        }
    }
    // The data is built once, by the first cull benchmark to ask, and ahead of its timed loop.
    static CullData& Get() {
        EnsureModules();
        static CullData data;
        return data;
    }
};

void CullEvaluateNode(benchmark::State& state, int step) {
    CullData& d = CullData::Get();
    // Read after Get, so building the data is not counted; the counter covers the whole timed run,
    // not one iteration.
    const long before = g_allocations.load();
    for (auto _ : state) {
        int32_t visible = 0;
        KxOcEvaluation e;
        for (int i = 0; i < kBoxes; i += step)
            visible += KxOcRenderTravCull::EvaluateNode(&d.view.cull, &d.view.traversal, 0,
                                                        &d.nodes[size_t(i)], 7, &e);
        benchmark::DoNotOptimize(visible);
    }
    state.counters["allocations"] = double(g_allocations.load() - before);
    // The division rounds up to match the loop: with step 3 the indices 0, 3, ... 99999 are
    // (100000 + 2) / 3 = 33334 boxes.
    state.SetItemsProcessed(state.iterations() * ((kBoxes + step - 1) / step));
}

void CullPlaneLoop(benchmark::State& state, int step) {
    CullData& d = CullData::Get();
    for (auto _ : state) {
        int32_t visible = 0;
        for (int i = 0; i < kBoxes; i += step) visible += PlaneLoop(d.view.planes, d.boxes[size_t(i)]) != 0;
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * ((kBoxes + step - 1) / step));
}

// The outside third through one node whose box is set from the contiguous box array, as the
// plane loop reads it: the cost of the test itself, without reading 100,000 nodes.
void BM_CullEvaluateNodeOutsideOneNode(benchmark::State& state) {
    CullData& d = CullData::Get();
    KxOcStaticGroup node;
    node.flags = 1u << 16;
    for (auto _ : state) {
        int32_t visible = 0;
        KxOcEvaluation e;
        for (int i = 0; i < kBoxes; i += 3) {
            // The copy of the bounds is inside the timed loop, so its cost is part of the result.
            node.bounds = d.boxes[size_t(i)];
            visible += KxOcRenderTravCull::EvaluateNode(&d.view.cull, &d.view.traversal, 0, &node, 7, &e);
        }
        benchmark::DoNotOptimize(visible);
    }
    state.SetItemsProcessed(state.iterations() * ((kBoxes + 2) / 3));
}

void BM_CullEvaluateNodeMix(benchmark::State& state) {
    CullEvaluateNode(state, 1);
}
void BM_CullPlaneLoopMix(benchmark::State& state) {
    CullPlaneLoop(state, 1);
}
// Every third box from the first is one wholly outside.
void BM_CullEvaluateNodeOutside(benchmark::State& state) {
    CullEvaluateNode(state, 3);
}
void BM_CullPlaneLoopOutside(benchmark::State& state) {
    CullPlaneLoop(state, 3);
}

// 100,000 one-shape leaves of 1,000 primitives on a grid in view, under groups of exactly ten.
struct WalkData {
    View view;
    KxOcStaticGroup* root = nullptr;
    WalkData() {
        std::vector<KxOcBaseTraversable*> level;
        level.reserve(kBoxes);
        for (int i = 0; i < kBoxes; ++i) {
            // i = 12345 gives column 45, row 23, layer 1: x = -4, y = -21.6, z = -119. No box
            // reaches further than 40 from the axis, while the view is already about 60 wide to
            // each side at depth 110.
            const double x = -40 + 0.8 * (i % 100), y = -40 + 0.8 * ((i / 100) % 100),
                         z = -110 - 9 * (i / 10000);
            BoxShape* shape = new BoxShape({{x, y, z - 0.3}, {x + 0.3, y + 0.3, z}});
            shape->primitiveCount = 1000;
            shape->SetKindBits(1);
            KxOcBaseTraversable* one = shape;
            level.push_back(new KxOcStaticLeaf(&one, 1));
        }
        // The levels shrink from 100,000 to 10,000, 1,000, 100, 10 and 1. Each group takes ten
        // entries from &level[i] without checking the end, so the leaf count must stay a power of
        // ten.
        while (level.size() > 1) {
            std::vector<KxOcBaseTraversable*> up;
            for (size_t i = 0; i < level.size(); i += 10) up.push_back(new KxOcStaticGroup(&level[i], 10));
            level.swap(up);
        }
        // The cast holds because the loop ran at least once, so the survivor is a group and not a
        // leaf.
        root = static_cast<KxOcStaticGroup*>(level[0]);
        // Passing the root's own flags as the changes has pending updates handled here, ahead of
        // the timed walks.
        root->Update(root->flags);
    }
    static WalkData& Get() {
        EnsureModules();
        static WalkData data;
        return data;
    }
};

// Returns the number of visible leaves. A culled node returns before its children are fetched, so
// its whole subtree costs one test. Each call has its own e, so the mask handed to later siblings
// is not overwritten by the recursion into earlier ones.
uint32_t DepthFirst(const KxOcTravCull* cull, KxOcRenderTraversal* t, KxOcTraversable* node, uint32_t mask) {
    KxOcEvaluation e;
    if (!KxOcRenderTravCull::EvaluateNode(cull, t, 1, node, mask, &e)) return 0;
    if (node->IsLeafLevel()) return 1;
    KxOcBaseTraversable** children = nullptr;
    const int32_t count = node->GetChildren(&children);
    uint32_t leaves = 0;
    for (int32_t i = 0; i < count; ++i)
        leaves += DepthFirst(cull, t, static_cast<KxOcTraversable*>(children[i]), e.mask);
    return leaves;
}

void BM_WalkDepthFirst(benchmark::State& state) {
    WalkData& d = WalkData::Get();
    KxOcPrioritizedTraversal& t = d.view.traversal;
    uint32_t tests = 0;
    for (auto _ : state) {
        // Cleared for each pass, so tests ends up as the count of one walk and can be multiplied
        // by the iterations below.
        t.cullTests = 0;
        benchmark::DoNotOptimize(DepthFirst(&d.view.cull, &t, d.root, 7));
        tests = t.cullTests;
    }
    // The rate is tests per second and the inversion makes it seconds per test: 111,111 tests in 1
    // ms come out as about 9e-9.
    state.counters["ns_per_node"] =
        benchmark::Counter(double(tests) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cull_tests"] = tests;
}

void BM_WalkPrioritised(benchmark::State& state) {
    WalkData& d = WalkData::Get();
    KxOcPrioritizedTraversal& t = d.view.traversal;
    t.viewVolume = *View::Volume();
    t.Traverse(d.root, 0, 0);  // the first frame fills the pools
    t.Finish(0, 0, 0);
    t.cullTests = 0;
    // The comma operator runs the walk first and then reads its count; the number of leaves is
    // discarded. It is done before the loop so that the reference count costs no measured time.
    const uint32_t depthFirstTests = (DepthFirst(&d.view.cull, &t, d.root, 7), t.cullTests);
    // Both readings are taken after the warm-up frame, so the counters show what the repeated
    // frames allocate.
    const long before = g_allocations.load();
    const uint64_t allocated = KxUMemory::GetAllocatedBytes();
    uint32_t tests = 0;
    for (auto _ : state) {
        ++t.frameNumber;
        t.Traverse(d.root, 0, 0);
        t.Finish(0, 0, 0);
        tests = t.cullTests;
    }
    // Times per node compare fairly only when both walks test the same number of nodes, so a
    // difference ends the program instead of reporting a figure.
    if (tests != depthFirstTests) {
        std::fprintf(stderr, "prioritised walk made %u cull tests, the depth-first walk %u\n", tests,
                     depthFirstTests);
        std::abort();
    }
    state.counters["allocations"] = double(g_allocations.load() - before);
    // The unsigned difference wraps when memory shrank, and the signed cast brings it back: from
    // 100 to 60 bytes reads as -40.
    state.counters["allocated_bytes_change"] = double(int64_t(KxUMemory::GetAllocatedBytes() - allocated));
    state.counters["ns_per_node"] =
        benchmark::Counter(double(tests) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["cull_tests"] = tests;
}

BENCHMARK(BM_CullPlaneLoopMix);
BENCHMARK(BM_CullEvaluateNodeMix);
BENCHMARK(BM_CullPlaneLoopOutside);
BENCHMARK(BM_CullEvaluateNodeOutside);
BENCHMARK(BM_CullEvaluateNodeOutsideOneNode);
BENCHMARK(BM_WalkDepthFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkPrioritised)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
