// Picks through one built hierarchy of 1,000,000 core shapes of 12 triangles on a 100 x 100 x 100
// grid against loops over every shape's box, and a walking step into a wall in an interior of
// 100,000 shapes against the sweep traversals it makes replayed alone, each of those against a
// loop over every box. Outcomes are checked equal first; the heap and the engine allocator are
// watched over the timed picks and steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "math/pick_frustum.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/navigator.h"
#include "viewer/pick_traversal.h"
#include "viewer/visitor.h"
#include "viewer/walk_testing.h"

namespace {

constexpr int32_t kSide = 100;
constexpr int32_t kRepeats = 20;  // steps or sweeps a timed round makes

void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Aborts when what it watched took heap or engine memory.
struct AllocationWatch {
    long heap = g_allocations.load();
    uint64_t engine = KxUMemory::GetAllocatedBytes();
    ~AllocationWatch() {
        if (g_allocations.load() != heap || KxUMemory::GetAllocatedBytes() != engine)
            Fail("a pick or a step allocated");
    }
};

// The two taking turns over the benchmark's iterations, each timed by its fastest round, with
// the allocations watched throughout.
template <typename Measured, typename Baseline>
void TimeInTurns(benchmark::State& state, Fastest* measured, Fastest* baseline, Measured&& a, Baseline&& b) {
    AllocationWatch watch;
    TimeTakingTurns(state, measured, baseline, a, b);
}

// Every third bit of m from bit 0, packed: the coordinate of a Morton code.
int32_t Spread(uint32_t m) {
    int32_t v = 0;
    for (int32_t bit = 0; bit < 7; ++bit) v |= int32_t((m >> (3 * bit)) & 1u) << bit;
    return v;
}

// Unit-spaced boxes of side 0.6 on the grid, all over one geometry, seen in perspective from in
// front of the face z = 99. The shapes are made in Morton order, so that memory follows space as
// in a model read in its hierarchy's order; the loops still walk the shapes in memory order.
struct Grid {
    Grid() {
        KxTestBoxScene::StartComponents();
        reference = new KxOglGeomRef;
        reference->AddRef();
        const float box[6] = {-0.3f, -0.3f, -0.3f, 0.3f, 0.3f, 0.3f};
        for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
        reference->SetGeometry(graphics_test::MakeBoxStrips({{-0.3, -0.3, -0.3}, {0.3, 0.3, 0.3}}));
        KxOcHierarchyBuilder builder(1000);
        for (uint32_t m = 0; m < (1u << 21); ++m) {
            const int32_t x = Spread(m), y = Spread(m >> 1), z = Spread(m >> 2);
            if (x >= kSide || y >= kSide || z >= kSide) continue;
            auto* shape = new KxOaCoreShape;
            shape->SetGeometryRef(reference);
            KxLTransform3f placement;
            const KxLVec3f t = {double(x), double(y), double(z)};
            KxLTransform3f::Translate(&placement, &t);
            shape->SetTransform(&placement);
            shape->primitiveCount = 12;
            shape->SetKindBits(1);
            shape->flags |= KxOcBaseTraversable::ePinned;
            shapes.push_back(shape);
            boxes.emplace_back();
            shape->GetBounds(&boxes.back());
            builder.AddShape(shape);
        }
        root = builder.BuildStatic();
        root->Update(root->flags);
        passing.reserve(shapes.size());
    }
    ~Grid() {
        delete root;
        for (KxOaCoreShape* shape : shapes) delete shape;
        KxOglNode::Release(reference);
        KxTestBoxScene::StopComponents();
    }
    Grid(const Grid&) = delete;
    Grid& operator=(const Grid&) = delete;

    // The view's pick region rect (unit window coordinates), narrowed as the viewer narrows it.
    static void Aim(KxOcPickFrustumTraversal* pick, const KxLBox2f& rect, uint32_t options) {
        KxLViewVolume view;
        KxLViewVolumePerspective(&view, 1.4, 1.0, 1.0, 400.0);
        view.projectionPoint = {49.1, 49.2, 160.0};
        pick->SetPickRegion(&view, 1000, 1000, &rect);
        KxLViewVolumeNarrow(&view, rect.min.x, rect.max.x, rect.min.y, rect.max.y);
        KxLPickFrustumInit(&pick->pickVolume, &view);
        pick->pickOptions = options;
        pick->viewDirection = {0, 0, -1};
        pick->viewOffset = -160.0;
    }
    // The pick from the tree and the box loop's exact pass of the same region.
    void PickBoth(const KxLBox2f& rect, uint32_t options, KxOcPickFrustumTraversal* pick,
                  KxOcPickFrustumTraversal* baseline) {
        Aim(pick, rect, options);
        Aim(baseline, rect, options);
        TreePick(pick);
        BoxLoop(baseline->pickVolume);
        ExactPass(baseline);
    }
    void TreePick(KxOcPickFrustumTraversal* pick) const {
        pick->Traverse(root, 0, 0);
        pick->Finish(0, 0, 0);
    }
    void BoxLoop(const KxLPickFrustum& volume) {
        passing.clear();
        for (size_t i = 0; i < boxes.size(); ++i) {
            uint32_t mask = 63;
            if (!KxLPickFrustumTestBox(&volume, &boxes[i], &mask)) passing.push_back(int32_t(i));
        }
    }
    // The box loop's survivors through their exact tests, as a pick from the tree would make them.
    void ExactPass(KxOcPickFrustumTraversal* pick) {
        pick->bestHit = nullptr;
        pick->hits.Resize(0);
        pick->loadTimer.Start(200000, 10000);
        for (int32_t i : passing) shapes[size_t(i)]->PickFrustum(pick);
    }

    KxOglGeomRef* reference;
    std::vector<KxOaCoreShape*> shapes;
    std::vector<KxLBox3f> boxes;
    std::vector<int32_t> passing;
    KxOcStaticBase* root;
};

Grid* g_grid = nullptr;

Grid& TheGrid() {
    if (!g_grid) g_grid = new Grid;
    return *g_grid;
}

std::vector<const void*> SortedHits(const KxOcPickTraversal& pick) {
    std::vector<const void*> hits;
    for (int32_t i = 0; i < pick.hits.GetLength(); ++i) hits.push_back(pick.hits[i]);
    std::sort(hits.begin(), hits.end());
    return hits;
}

void BM_CentrePixelPickAgainstABoxLoop(benchmark::State& state) {
    Grid& grid = TheGrid();
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context), baseline(&context);
    grid.PickBoth({{0.4995, 0.4995}, {0.5005, 0.5005}}, KxOcPickTraversal::eHitPoints, &pick, &baseline);
    if (!pick.bestHit || pick.bestHit != baseline.bestHit || pick.bestDistance != baseline.bestDistance)
        Fail("the centre pick and the box loop's exact pass differ");
    Fastest tree, loop;
    TimeInTurns(
        state, &tree, &loop, [&] { grid.TreePick(&pick); }, [&] { grid.BoxLoop(baseline.pickVolume); });
    state.counters["tree_us"] = 1e6 * tree.seconds;
    state.counters["box_loop_us"] = 1e6 * loop.seconds;
    state.counters["loop_over_tree"] = loop.seconds / tree.seconds;
    Target(state, "within_1/50_of_the_box_loop", tree.seconds * 50.0 <= loop.seconds);
}

void BM_QuarterWindowCollectAgainstABoxLoopAndExactTests(benchmark::State& state) {
    Grid& grid = TheGrid();
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context), baseline(&context);
    grid.PickBoth({{0.25, 0.25}, {0.75, 0.75}}, KxOcPickTraversal::eCollect, &pick, &baseline);
    if (pick.hits.IsEmpty() || SortedHits(pick) != SortedHits(baseline))
        Fail("the quarter-window pick and the box loop's exact tests collect different shapes");
    state.counters["hits"] = double(pick.hits.GetLength());
    state.counters["boxes_passing"] = double(grid.passing.size());
    Fastest tree, loop;
    TimeInTurns(
        state, &tree, &loop, [&] { grid.TreePick(&pick); },
        [&] {
            grid.BoxLoop(baseline.pickVolume);
            grid.ExactPass(&baseline);
        });
    state.counters["tree_ms"] = 1e3 * tree.seconds;
    state.counters["loop_and_exact_ms"] = 1e3 * loop.seconds;
    state.counters["tree_over_loop"] = tree.seconds / loop.seconds;
    Target(state, "within_1.1x_of_the_loop", tree.seconds <= 1.1 * loop.seconds);
}

// Keeps the sweep record of every contact, in room made before the timed steps.
class SweepLog : public KxOaViewCollisionNotify {
public:
    SweepLog() { sweeps.reserve(16); }
    void Notify(const KxLPickSweep* contact, int32_t kind) override {
        if (recording && sweeps.size() < sweeps.capacity()) sweeps.push_back(*contact);
        kinds += kind;
    }
    std::vector<KxLPickSweep> sweeps;
    bool recording = false;
    int32_t kinds = 0;  // the sum of the kinds heard
};

class ShapeList : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override { shapes.push_back(shape); }
    std::vector<KxOcShape*> shapes;
};

// Pillars of 0.4 x 3 x 0.4 two apart over a floor, with a cell cleared at (400, 250) for a wall
// whose face is x = 400 and a pillar whose edge the body meets as it slides along the wall.
struct Interior {
    static constexpr double kEyeY = 1.7;  // the body floats above the floor

    Interior() {
        KxOaExGeometry* pillar = scene.MakeBox({{-0.2, 0, -0.2}, {0.2, 3, 0.2}});
        int32_t count = 0;
        for (int32_t i = 0; i < 400 && count < 100000 - 3; ++i)
            for (int32_t j = 0; j < 250 && count < 100000 - 3; ++j) {
                const double x = 2.0 * i + 1.0, z = 2.0 * j + 1.0;
                if (std::abs(x - 400) < 8 && std::abs(z - 250) < 8) continue;
                scene.AddMoved(pillar, {x, 0, z});
                ++count;
            }
        scene.Add({{-1, -1, -1}, {801, 0, 501}});         // the floor
        scene.Add({{400, 0, 245}, {401, 3, 255}});        // the wall
        scene.Add({{398.55, 0, 251}, {399.55, 3, 252}});  // the pillar beside it
        if (!scene.Build()) Fail("the interior did not build");
        ShapeList list;
        scene.partition->GetHierarchy()->Accept(&list, 0, nullptr);
        shapes = list.shapes;
        for (KxOcShape* shape : shapes) {
            boxes.emplace_back();
            shape->GetBounds(&boxes.back());
        }
        KxNvNavigator::Init();
        navigator = std::make_unique<KxNvNavigator>();
        collider = std::make_unique<KxOaWalkCollider>(&context, navigator.get(), &log);
        collider->scene = scene.partition;
        from.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer;
        from.camera.SetOrientation({0, 0, 1}, {0, 1, 0});
        from.viewer.collisionDetection = 1;
        from.camera.position = {399.0, kEyeY, 249.0};
        to = from;
        to.camera.position = {400.6, kEyeY, 252.5};
    }
    ~Interior() {
        collider.reset();
        navigator.reset();
        KxNvNavigator::Term();
    }
    Interior(const Interior&) = delete;
    Interior& operator=(const Interior&) = delete;

    // The sweep records of the step's contacts; none of its sweeps is free, so they are all.
    std::vector<KxLPickSweep> RecordStep() {
        log.sweeps.clear();
        log.kinds = 0;
        log.recording = true;
        WalkStep();
        log.recording = false;
        if (log.sweeps.size() < 3 || log.kinds != int32_t(log.sweeps.size()))
            Fail("the step did not slide twice along what it met");
        return log.sweeps;
    }
    void WalkStep() {
        KxNvViewPoint next = to;
        collider->Step(from, &next, true, false, 0);
        reached = next.camera.position;
    }
    // The loop over every box with the sweep's box test and the exact tests of the survivors.
    void SweepLoop(KxOcPickSweepTraversal* traversal, const KxLPickSweep& record) {
        traversal->sweep = record;
        KxLPickSweep::Reset(&traversal->sweep);
        for (size_t i = 0; i < boxes.size(); ++i) {
            uint32_t mask = 63;
            if (!KxLPickSweep::TestBox(&traversal->sweep, &boxes[i], &mask)) shapes[i]->PickSweep(traversal);
        }
    }
    void SweepTree(const KxLPickSweep& record) {
        collider->sweepTraversal.sweep = record;
        KxLPickSweep::Reset(&collider->sweepTraversal.sweep);
        scene.partition->Traverse(&collider->sweepTraversal);
    }

    KxTestBoxScene scene;
    std::vector<KxOcShape*> shapes;
    std::vector<KxLBox3f> boxes;
    KxOcContext context;
    std::unique_ptr<KxNvNavigator> navigator;
    SweepLog log;
    std::unique_ptr<KxOaWalkCollider> collider;
    KxNvViewPoint from;
    KxNvViewPoint to;
    KxLVec3f reached = {0, 0, 0};
};

Interior* g_interior = nullptr;

Interior& TheInterior() {
    if (!g_interior) g_interior = new Interior;
    return *g_interior;
}

void BM_WalkingStepAgainstItsSweepsReplayed(benchmark::State& state) {
    Interior& room = TheInterior();
    const std::vector<KxLPickSweep> sweeps = room.RecordStep();
    // Replayed alone, each sweep meets what it met in the step.
    for (const KxLPickSweep& record : sweeps) {
        room.SweepTree(record);
        if (room.collider->sweepTraversal.sweep.contactParameter != record.contactParameter)
            Fail("a replayed sweep differs from the step's");
    }
    state.counters["sweeps"] = double(sweeps.size());
    state.counters["reached_x"] = room.reached.x;
    state.counters["reached_z"] = room.reached.z;
    Fastest step, replay;
    TimeInTurns(
        state, &step, &replay,
        [&] {
            for (int32_t i = 0; i < kRepeats; ++i) room.WalkStep();
        },
        [&] {
            for (int32_t i = 0; i < kRepeats; ++i)
                for (const KxLPickSweep& record : sweeps) room.SweepTree(record);
        });
    state.counters["step_us"] = 1e6 * step.seconds / kRepeats;
    state.counters["replay_us"] = 1e6 * replay.seconds / kRepeats;
    state.counters["step_over_replay"] = step.seconds / replay.seconds;
    Target(state, "within_1.2x_of_the_replay", step.seconds <= 1.2 * replay.seconds);
}

void BM_EachSweepAgainstABoxLoop(benchmark::State& state) {
    Interior& room = TheInterior();
    const std::vector<KxLPickSweep> sweeps = room.RecordStep();
    KxOcPickSweepTraversal loopTraversal(&room.context);
    for (const KxLPickSweep& record : sweeps) {
        room.SweepLoop(&loopTraversal, record);
        room.SweepTree(record);
        if (loopTraversal.sweep.contactParameter != room.collider->sweepTraversal.sweep.contactParameter)
            Fail("a sweep through the tree and the box loop's exact tests differ");
    }
    std::vector<Fastest> tree(sweeps.size()), loop(sweeps.size());
    int64_t round = 0;
    {
        AllocationWatch watch;
        for (auto _ : state)
            for (size_t s = 0; s < sweeps.size(); ++s)
                TakeTurns(
                    &round,
                    [&] {
                        const double start = Now();
                        for (int32_t i = 0; i < kRepeats; ++i) room.SweepTree(sweeps[s]);
                        tree[s].Keep(start);
                    },
                    [&] {
                        const double start = Now();
                        room.SweepLoop(&loopTraversal, sweeps[s]);
                        loop[s].Keep(start);
                    });
    }
    bool met = true;
    double worst = 0.0;
    for (size_t s = 0; s < sweeps.size(); ++s) {
        const double ratio = loop[s].seconds / (tree[s].seconds / kRepeats);
        state.counters["loop_over_tree_" + std::to_string(s)] = ratio;
        worst = s == 0 ? ratio : std::min(worst, ratio);
        met = met && ratio >= 20.0;
    }
    state.counters["tree_us_0"] = 1e6 * tree[0].seconds / kRepeats;
    state.counters["loop_us_0"] = 1e6 * loop[0].seconds;
    state.counters["loop_over_tree_worst"] = worst;
    Target(state, "each_within_1/20_of_the_loop", met);
}

}  // namespace

BENCHMARK(BM_CentrePixelPickAgainstABoxLoop)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_QuarterWindowCollectAgainstABoxLoopAndExactTests)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_WalkingStepAgainstItsSweepsReplayed)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_EachSweepAgainstABoxLoop)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete g_interior;
    delete g_grid;
    return 0;
}
