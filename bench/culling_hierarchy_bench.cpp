// Culling hierarchies over small boxes spread through a cube: box queries through the bulk
// dynamic tree, the static tree and an inserted tree against a scan of a contiguous box array;
// frustum picks through the static tree against a scan of the same plane test; inserting shape by
// shape against the bulk build; build time per shape at two sizes; refits
// after moves against a rebuild; and the allocator bytes a hierarchy takes per shape. Times are
// the thread's CPU time: the machine is shared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "math/pick_frustum.h"
#include "viewer/culling_testing.h"
#include "viewer/pick_traversal.h"

namespace {

constexpr double kSide = 1000.0;
constexpr double kBoxSize = 1.0;
// Query boxes 99 wide with shapes 1 wide: each overlaps about a thousandth of the cube.
constexpr double kQuerySize = 99.0;
constexpr int32_t kQueries = 64;

// Shapes that no tree deletes: every benchmark builds and drops trees over the same shapes.
std::vector<KxOaCoreShape*> MakeShapes(int32_t count, uint32_t primitives, uint32_t seed) {
    std::vector<KxOaCoreShape*> shapes;
    for (const KxLBox3f& box : KxTestScatteredBoxes(count, kSide, kBoxSize, seed)) {
        shapes.push_back(KxTestMakeShape(box, primitives));
        shapes.back()->flags |= KxOcBaseTraversable::ePinned;
    }
    return shapes;
}

void DeleteShapes(std::vector<KxOaCoreShape*>* shapes) {
    for (KxOaCoreShape* shape : *shapes) delete shape;
    shapes->clear();
}

std::vector<KxLBox3f> BoxesOf(const std::vector<KxOaCoreShape*>& shapes) {
    std::vector<KxLBox3f> boxes(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) shapes[i]->GetBounds(&boxes[i]);
    return boxes;
}

std::vector<KxLBox3f> QueryBoxes(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, kSide - kQuerySize);
    std::vector<KxLBox3f> queries;
    for (int32_t i = 0; i < kQueries; ++i) {
        const double x = position(random);
        const double y = position(random);
        const double z = position(random);
        queries.push_back(KxTestCubeAt(x, y, z, kQuerySize));
    }
    return queries;
}

KxOcStaticBase* BuildStatic(const std::vector<KxOaCoreShape*>& shapes) {
    KxOcHierarchyBuilder builder(1000);
    for (KxOaCoreShape* shape : shapes) builder.AddShape(shape);
    KxOcStaticBase* root = builder.BuildStatic();
    root->Update(root->flags);
    return root;
}

KxOcDynamicGroup* BuildDynamic(const std::vector<KxOaCoreShape*>& shapes) {
    KxOcHierarchyBuilder builder(1000);
    for (KxOaCoreShape* shape : shapes) builder.AddShape(shape);
    KxUVoidPtrVector leaves;
    builder.BuildLeaves(&leaves);
    return KxOcHierarchyBuilder::BuildDynamicTree(&leaves, 7);
}

KxOcDynamicGroup* BuildInserted(const std::vector<KxOaCoreShape*>& shapes) {
    KxOcDynamicGroup* root = new KxOcDynamicGroup();
    for (KxOaCoreShape* shape : shapes) root->InsertChild(shape);
    root->Update(root->flags);
    return root;
}

// The scan baseline: the same overlap test over the contiguous array.
void Scan(const std::vector<KxLBox3f>& boxes, const KxLBox3f& query, std::vector<int32_t>* found) {
    found->clear();
    const int32_t n = int32_t(boxes.size());
    for (int32_t i = 0; i < n; ++i) {
        if (KxLBox3fOverlaps(&boxes[size_t(i)], &query)) found->push_back(i);
    }
}

size_t Query(KxOcTraversable* root, const KxLBox3f& query, std::vector<KxOcShape*>* found) {
    KxTestBoxQueryVisitor visitor(query);
    visitor.found.swap(*found);
    visitor.found.clear();
    root->Accept(&visitor, 0, nullptr);
    visitor.found.swap(*found);
    return found->size();
}

// Everything one size's benchmarks share, built once.
struct Scene {
    std::vector<KxOaCoreShape*> shapes;
    std::vector<KxLBox3f> boxes;
    std::vector<KxLBox3f> queries;
    KxOcStaticBase* staticRoot = nullptr;
    KxOcDynamicGroup* dynamicRoot = nullptr;
    KxOcDynamicGroup* insertedRoot = nullptr;
};

// By shape count and primitives per shape.
std::map<std::pair<int32_t, uint32_t>, std::unique_ptr<Scene>>& Scenes() {
    static std::map<std::pair<int32_t, uint32_t>, std::unique_ptr<Scene>> scenes;
    return scenes;
}

// The scene of a size, with every tree's answers checked against the scan before any timing.
// Shapes of 1,000 primitives make every tree end in one-shape leaves; 100 give leaves of several.
Scene& SceneOf(int32_t count, uint32_t primitives, bool withInserted) {
    std::unique_ptr<Scene>& scene = Scenes()[{count, primitives}];
    if (!scene) {
        scene = std::make_unique<Scene>();
        scene->shapes = MakeShapes(count, primitives, 41);
        scene->boxes = BoxesOf(scene->shapes);
        scene->queries = QueryBoxes(7);
        scene->staticRoot = BuildStatic(scene->shapes);
        scene->dynamicRoot = BuildDynamic(scene->shapes);
    }
    if (withInserted && !scene->insertedRoot) scene->insertedRoot = BuildInserted(scene->shapes);
    std::vector<int32_t> expected;
    std::vector<KxOcShape*> found;
    for (const KxLBox3f& query : scene->queries) {
        Scan(scene->boxes, query, &expected);
        std::vector<KxOcShape*> want;
        for (int32_t i : expected) want.push_back(scene->shapes[size_t(i)]);
        std::sort(want.begin(), want.end());
        for (KxOcTraversable* root : {static_cast<KxOcTraversable*>(scene->staticRoot),
                                      static_cast<KxOcTraversable*>(scene->dynamicRoot),
                                      static_cast<KxOcTraversable*>(scene->insertedRoot)}) {
            if (!root) continue;
            Query(root, query, &found);
            std::sort(found.begin(), found.end());
            if (found != want) {
                std::fprintf(stderr, "a tree query and the scan differ at %d shapes\n", count);
                std::exit(1);
            }
        }
    }
    return *scene;
}

void BM_QueryScan(benchmark::State& state) {
    const Scene& scene = SceneOf(int32_t(state.range(0)), 100, false);
    std::vector<int32_t> found;
    size_t hits = 0;
    for (auto _ : state) {
        for (const KxLBox3f& query : scene.queries) {
            Scan(scene.boxes, query, &found);
            hits += found.size();
        }
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_query"] = double(hits) / double(state.iterations() * kQueries);
}

void RunQueries(benchmark::State& state, KxOcTraversable* root, const Scene& scene) {
    std::vector<KxOcShape*> found;
    size_t hits = 0;
    for (auto _ : state) {
        for (const KxLBox3f& query : scene.queries) hits += Query(root, query, &found);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["hits_per_query"] = double(hits) / double(state.iterations() * kQueries);
}

void BM_QueryDynamic(benchmark::State& state) {
    Scene& scene = SceneOf(int32_t(state.range(0)), uint32_t(state.range(1)), false);
    RunQueries(state, scene.dynamicRoot, scene);
}

void BM_QueryStatic(benchmark::State& state) {
    Scene& scene = SceneOf(int32_t(state.range(0)), 100, false);
    RunQueries(state, scene.staticRoot, scene);
}

void BM_QueryInserted(benchmark::State& state) {
    Scene& scene = SceneOf(int32_t(state.range(0)), 1000, true);
    RunQueries(state, scene.insertedRoot, scene);
}

// The targets' rows, each read from one run: the trees' queries against the scan of the same
// boxes, taking turns, the fastest round of each.
void BM_QueryAgainstScan(benchmark::State& state) {
    Scene& scene = SceneOf(int32_t(state.range(0)), 100, false);
    std::vector<int32_t> indices;
    std::vector<KxOcShape*> found;
    size_t hits = 0;
    Fastest scan, dynamicTree, staticTree;
    int64_t round = 0;
    for (auto _ : state) {
        auto scanning = [&] {
            const double start = Now();
            for (const KxLBox3f& query : scene.queries) {
                Scan(scene.boxes, query, &indices);
                hits += indices.size();
            }
            scan.Keep(start);
        };
        auto querying = [&] {
            double start = Now();
            for (const KxLBox3f& query : scene.queries) hits += Query(scene.dynamicRoot, query, &found);
            dynamicTree.Keep(start);
            start = Now();
            for (const KxLBox3f& query : scene.queries) hits += Query(scene.staticRoot, query, &found);
            staticTree.Keep(start);
        };
        TakeTurns(&round, scanning, querying);
    }
    benchmark::DoNotOptimize(hits);
    state.counters["scan_ms"] = 1e3 * scan.seconds;
    state.counters["dynamic_ms"] = 1e3 * dynamicTree.seconds;
    state.counters["static_ms"] = 1e3 * staticTree.seconds;
    state.counters["dynamic_x_faster"] = scan.seconds / dynamicTree.seconds;
    state.counters["static_x_faster"] = scan.seconds / staticTree.seconds;
    Target(state, "dynamic_50x_faster", scan.seconds >= 50 * dynamicTree.seconds);
    Target(state, "static_50x_faster", scan.seconds >= 50 * staticTree.seconds);
}

// The pick volume of a query box: six planes facing in.
KxLPickFrustum PickVolumeOf(const KxLBox3f& box) {
    KxLPickFrustum volume{};
    volume.planes[0] = {{1, 0, 0}, box.min.x};
    volume.planes[1] = {{-1, 0, 0}, -box.max.x};
    volume.planes[2] = {{0, 1, 0}, box.min.y};
    volume.planes[3] = {{0, -1, 0}, -box.max.y};
    volume.planes[4] = {{0, 0, 1}, box.min.z};
    volume.planes[5] = {{0, 0, -1}, -box.max.z};
    volume.count = 6;
    return volume;
}

// Frustum picks of the query boxes through the static tree, where the leaves' kept boxes turn the
// shapes outside away unloaded, against the same plane test over the contiguous box array; the
// shapes reached hold no geometry, so the walk is what is measured.
void BM_PickAgainstScan(benchmark::State& state) {
    Scene& scene = SceneOf(int32_t(state.range(0)), 100, false);
    std::vector<KxLPickFrustum> volumes;
    for (const KxLBox3f& query : scene.queries) volumes.push_back(PickVolumeOf(query));
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    size_t inside = 0;
    Fastest scan, tree;
    int64_t round = 0;
    for (auto _ : state) {
        auto scanning = [&] {
            const double start = Now();
            for (const KxLPickFrustum& volume : volumes) {
                for (const KxLBox3f& box : scene.boxes) {
                    uint32_t mask = 63;
                    inside += KxLPickFrustumTestBox(&volume, &box, &mask) == 0;
                }
            }
            scan.Keep(start);
        };
        auto picking = [&] {
            const double start = Now();
            for (const KxLPickFrustum& volume : volumes) {
                pick.pickVolume = volume;
                pick.Traverse(scene.staticRoot, 0, 0);
            }
            tree.Keep(start);
        };
        TakeTurns(&round, scanning, picking);
    }
    benchmark::DoNotOptimize(inside);
    state.counters["scan_ms"] = 1e3 * scan.seconds;
    state.counters["static_ms"] = 1e3 * tree.seconds;
    state.counters["static_x_faster"] = scan.seconds / tree.seconds;
}

// Shapes of 1,000 primitives: both trees end in one-shape leaves.
void BM_InsertShapes(benchmark::State& state) {
    std::vector<KxOaCoreShape*> shapes = MakeShapes(int32_t(state.range(0)), 1000, 43);
    for (auto _ : state) {
        const double start = Now();
        KxOcDynamicGroup* root = new KxOcDynamicGroup();
        for (KxOaCoreShape* shape : shapes) root->InsertChild(shape);
        state.SetIterationTime(Seconds(start));
        delete root;
    }
    DeleteShapes(&shapes);
}

void BM_BulkBuildShapes(benchmark::State& state) {
    std::vector<KxOaCoreShape*> shapes = MakeShapes(int32_t(state.range(0)), 1000, 43);
    for (auto _ : state) {
        const double start = Now();
        KxOcDynamicGroup* root = BuildDynamic(shapes);
        state.SetIterationTime(Seconds(start));
        delete root;
    }
    DeleteShapes(&shapes);
}

void BM_BuildStatic(benchmark::State& state) {
    std::vector<KxOaCoreShape*> shapes = MakeShapes(int32_t(state.range(0)), 100, 45);
    for (auto _ : state) {
        const double start = Now();
        KxOcHierarchyBuilder builder(1000);
        for (KxOaCoreShape* shape : shapes) builder.AddShape(shape);
        KxOcStaticBase* root = builder.BuildStatic();
        state.SetIterationTime(Seconds(start));
        delete root;
    }
    state.counters["ns_per_shape"] =
        benchmark::Counter(double(shapes.size()) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    DeleteShapes(&shapes);
}

void BM_BuildDynamic(benchmark::State& state) {
    std::vector<KxOaCoreShape*> shapes = MakeShapes(int32_t(state.range(0)), 100, 45);
    for (auto _ : state) {
        const double start = Now();
        KxOcDynamicGroup* root = BuildDynamic(shapes);
        state.SetIterationTime(Seconds(start));
        delete root;
    }
    state.counters["ns_per_shape"] =
        benchmark::Counter(double(shapes.size()) * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    DeleteShapes(&shapes);
}

// The static build's time per shape at 1,000,000 shapes against that at 100,000, taking turns,
// the fastest round of each.
void BM_BuildStaticScaling(benchmark::State& state) {
    std::vector<KxOaCoreShape*> small = MakeShapes(100000, 100, 45);
    std::vector<KxOaCoreShape*> large = MakeShapes(1000000, 100, 45);
    auto build = [](const std::vector<KxOaCoreShape*>& shapes, Fastest* fastest) {
        const double start = Now();
        KxOcHierarchyBuilder builder(1000);
        for (KxOaCoreShape* shape : shapes) builder.AddShape(shape);
        KxOcStaticBase* root = builder.BuildStatic();
        fastest->Keep(start);
        delete root;
    };
    Fastest smallBuild, largeBuild;
    int64_t round = 0;
    for (auto _ : state) {
        TakeTurns(
            &round, [&] { build(small, &smallBuild); }, [&] { build(large, &largeBuild); });
    }
    const double smallPerShape = smallBuild.seconds / double(small.size());
    const double largePerShape = largeBuild.seconds / double(large.size());
    state.counters["ns_per_shape_100k"] = 1e9 * smallPerShape;
    state.counters["ns_per_shape_1m"] = 1e9 * largePerShape;
    state.counters["per_shape_1m_vs_100k"] = largePerShape / smallPerShape;
    Target(state, "per_shape_within_1.5x", largePerShape <= 1.5 * smallPerShape);
    DeleteShapes(&small);
    DeleteShapes(&large);
}

// Moves a share of the shapes to random places of the cube, seeded per iteration.
void MoveShapes(const std::vector<KxOaCoreShape*>& shapes, int32_t percent, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> position(0.0, kSide - kBoxSize);
    const size_t moved = shapes.size() * size_t(percent) / 100;
    for (size_t i = 0; i < moved; ++i) {
        KxOaCoreShape* shape = shapes[random() % shapes.size()];
        const double x = position(random);
        const double y = position(random);
        const double z = position(random);
        KxTestMoveShape(shape, KxTestCubeAt(x, y, z, kBoxSize));
    }
}

// Update of a freshly bulk-built tree after the move.
void BM_Refit(benchmark::State& state) {
    std::vector<KxOaCoreShape*> shapes = MakeShapes(100000, 100, 47);
    uint32_t seed = 1;
    for (auto _ : state) {
        KxOcDynamicGroup* root = BuildDynamic(shapes);
        MoveShapes(shapes, int32_t(state.range(0)), seed++);
        const double start = Now();
        root->Update(root->flags);
        state.SetIterationTime(Seconds(start));
        delete root;
    }
    DeleteShapes(&shapes);
}

// The baseline: building the tree again over the moved shapes.
void BM_RefitRebuild(benchmark::State& state) {
    std::vector<KxOaCoreShape*> shapes = MakeShapes(100000, 100, 47);
    uint32_t seed = 1;
    for (auto _ : state) {
        MoveShapes(shapes, int32_t(state.range(0)), seed++);
        for (KxOaCoreShape* shape : shapes) shape->Update(shape->flags);
        const double start = Now();
        KxOcDynamicGroup* root = BuildDynamic(shapes);
        state.SetIterationTime(Seconds(start));
        delete root;
    }
    DeleteShapes(&shapes);
}

BENCHMARK(BM_QueryAgainstScan)->Arg(1000000)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildStaticScaling)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickAgainstScan)->Arg(1000000)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueryScan)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_QueryDynamic)
    ->Args({1000, 100})
    ->Args({100000, 100})
    ->Args({1000000, 100})
    ->Args({100000, 1000});
BENCHMARK(BM_QueryStatic)->Arg(1000)->Arg(100000)->Arg(1000000);
BENCHMARK(BM_QueryInserted)->Arg(100000);
BENCHMARK(BM_InsertShapes)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkBuildShapes)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildStatic)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildDynamic)->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Refit)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefitRebuild)->Arg(1)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

// Allocator bytes per shape of each kind of tree over 100,000 shapes of 100 primitives; the
// shapes exist before the measurement and are not counted. The limits take in the 32 bytes per
// shape that leaves may keep beside their child lists for the walks.
void ReportMemory() {
    std::vector<KxOaCoreShape*> shapes = MakeShapes(100000, 100, 49);
    const double n = double(shapes.size());
    struct Figure {
        const char* name;
        KxOcTraversable* (*build)(const std::vector<KxOaCoreShape*>&);
        double limit;
    };
    const Figure figures[] = {
        {"static tree",
         [](const std::vector<KxOaCoreShape*>& s) -> KxOcTraversable* { return BuildStatic(s); }, 64 + 32},
        {"bulk dynamic tree",
         [](const std::vector<KxOaCoreShape*>& s) -> KxOcTraversable* { return BuildDynamic(s); }, 48 + 32},
        {"inserted dynamic tree",
         [](const std::vector<KxOaCoreShape*>& s) -> KxOcTraversable* { return BuildInserted(s); }, 0},
    };
    for (const Figure& f : figures) {
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        KxOcTraversable* root = f.build(shapes);
        const double perShape = double(KxUMemory::GetAllocatedBytes() - before) / n;
        delete root;
        if (f.limit > 0) {
            std::printf("memory: %-22s %6.1f bytes per shape (at most %.0f)\n", f.name, perShape, f.limit);
        } else {
            std::printf("memory: %-22s %6.1f bytes per shape\n", f.name, perShape);
        }
    }
    DeleteShapes(&shapes);
}

}  // namespace

int main(int argc, char** argv) {
    KxTestCullingScope scope;
    ReportMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (auto& [size, scene] : Scenes()) {
        delete scene->staticRoot;
        delete scene->dynamicRoot;
        delete scene->insertedRoot;
        DeleteShapes(&scene->shapes);
    }
    return 0;
}
