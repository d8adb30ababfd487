// Partition hierarchy builds at model scale. P holds n groups (a translation each) that all hold
// one shared group of 10 groups (a translation each), each holding its own 100 geometry nodes of
// one strip-set box (12 triangles), so that n = 10, 100 and 1,000 give 10,000, 100,000 and a
// million core shapes over 1,000 geometry nodes; a further group of 10 of those nodes is the one
// the move benchmark moves. The GUID store is off. Measured against baselines in the same run,
// after checking that both make the same shapes:
// - the full BuildHierarchy (0) against the graph pass alone into a builder that only keeps the
//   shapes plus AddShape and BuildStatic of them;
// - SyncHierarchy (1, 1) then BuildHierarchy (1) against AddShape and BuildStatic of the same
//   shapes, counting new shapes, new run transforms and graph passes (the only makers of shape
//   records);
// - UpdateHierarchy (1) with nothing changed, at 10,000 and a million shapes, counting heap calls;
// - BuildHierarchy (1) after the moving group's transform changed, at 10,000 and a million.
#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>

#include <cstdint>
#include <set>
#include <tuple>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "bench/scene_bench.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/tri_strip_set.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/graph_reader.h"
#include "scene/graph_writer.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/partition_hierarchy.h"
#include "scene/run_transform.h"
#include "scene/transform_attribute.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/visitor.h"

namespace {

constexpr int32_t kGeometryGroups = 10;
constexpr int32_t kNodesPerGroup = 100;
constexpr int32_t kMoverShapes = 10;

// A unit box as six strips of two triangles, 24 vertices.
KxOglTriStripSet* StripBox() {
    const float faces[6][4][3] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}},
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1}}, {{0, 1, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}},
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 1, 1}}, {{1, 0, 0}, {1, 0, 1}, {1, 1, 0}, {1, 1, 1}},
    };
    std::vector<float> xyz;
    for (const auto& face : faces)
        for (const auto& corner : face) xyz.insert(xyz.end(), corner, corner + 3);
    auto* set = new KxOglTriStripSet;
    set->SetCoordSet(graphics_test::MakeCoords(xyz));
    set->stripLengths.Resize(KxOglElement::kUInt16, 6);
    for (int32_t i = 0; i < 6; ++i) set->stripLengths.UShorts()[i] = 4;
    return set;
}

class Model {
public:
    explicit Model(int32_t outer) {
        std::vector<KxOaExGeometry*> nodes;
        auto* shared = new KxOaExGroup;
        for (int32_t j = 0; j < kGeometryGroups; ++j) {
            auto* group = new KxOaExGroup;
            group->AddAttribute(new KxOaExTrans({0, 4.0 * j, 0}));
            for (int32_t k = 0; k < kNodesPerGroup; ++k) {
                auto* reference = new KxOglGeomRef;
                reference->AddRef();
                reference->SetGeometry(StripBox());
                const float box[6] = {0, 0, 0, 1, 1, 1};
                for (int32_t b = 0; b < 6; ++b) reference->box[b] = box[b];
                reference->checksum = uint32_t(j * kNodesPerGroup + k + 1);
                m_references.push_back(reference);
                KxOaExGeometry* node = KxBenchPieceNode(reference);
                group->AddChild(node);
                // Spread along x within the group's row.
                node->AddAttribute(new KxOaExTrans({2.0 * k, 0, 0}));
                nodes.push_back(node);
            }
            shared->AddChild(group);
        }
        partition = new KxOaPartition(0);
        partition->AddRef();
        partition->SetGuidStoreWanted(false);
        for (int32_t i = 0; i < outer; ++i) {
            auto* group = new KxOaExGroup;
            group->AddAttribute(new KxOaExTrans({250.0 * (i % 40), 50.0 * (i / 40), 0}));
            group->AddChild(shared);
            partition->AddChild(group);
        }
        mover = new KxOaExGroup;
        auto* place = new KxOaExTrans({-100, -100, 0});
        place->EnableDependents(true);
        mover->AddAttribute(place);
        for (int32_t k = 0; k < kMoverShapes; ++k) mover->AddChild(nodes[size_t(k)]);
        partition->AddChild(mover);
        shapeCount = outer * kGeometryGroups * kNodesPerGroup + kMoverShapes;
    }
    ~Model() {
        KxOaBase::Release(partition);
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
    }

    KxOaPartition* partition;
    KxOaExGroup* mover;
    int32_t shapeCount;

private:
    std::vector<KxOglGeomRef*> m_references;
};

class ShapeCollector : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override { shapes.push_back(static_cast<KxOaCoreShape*>(shape)); }
    std::vector<KxOaCoreShape*> shapes;
};

std::vector<KxOaCoreShape*> ShapesOf(KxOcTraversable* root) {
    ShapeCollector collector;
    root->Accept(&collector, 0, nullptr);
    return collector.shapes;
}

// What makes two builds' shapes the same: geometry, box and primitive count, as a sorted list.
using Signature = std::vector<std::tuple<const KxOglGeomRef*, double, double, double, double, uint32_t>>;

Signature SignatureOf(const std::vector<KxOaCoreShape*>& shapes) {
    Signature signature;
    for (const KxOaCoreShape* shape : shapes) {
        KxLBox3f box;
        shape->GetBounds(&box);
        signature.emplace_back(shape->geometryRef, box.min.x, box.min.y, box.min.z, box.max.z,
                               shape->primitiveCount);
    }
    std::sort(signature.begin(), signature.end());
    return signature;
}

KxOcStaticBase* BuildStatic(const std::vector<KxOaCoreShape*>& shapes) {
    KxOcHierarchyBuilder builder(KxOaHierarchyBuilder::kLeafThreshold);
    for (KxOaCoreShape* shape : shapes) builder.AddShape(shape);
    KxOcStaticBase* root = builder.BuildStatic();
    root->Update(root->flags);
    return root;
}

// Time per shape of the full build at 100,000 shapes, for the million run.
double g_full_ns_per_shape_100k = 0;

void FullBuild(benchmark::State& state) {
    KxBenchSceneEngine engine;
    Model model(int32_t(state.range(0)));
    KxOaPartition* partition = model.partition;
    const int32_t count = model.shapeCount;
    // The outcomes first: the build and the baseline make the same shapes.
    if (!partition->BuildHierarchy(0, nullptr, nullptr)) state.SkipWithError("the build failed");
    const Signature built = SignatureOf(ShapesOf(partition->GetHierarchy()));
    const uint32_t builtPrimitives = partition->GetHierarchyCount();
    partition->InvalidateHierarchy();
    std::vector<KxOaCoreShape*> shapes;
    shapes.reserve(size_t(count));
    partition->BuildInstanceLinks(nullptr, partition, false);
    KxBenchFullPass(partition, &shapes);
    KxOcStaticBase* baseline = BuildStatic(shapes);
    const bool equal = built == SignatureOf(shapes) && int32_t(shapes.size()) == count &&
                       baseline->primitiveCount == builtPrimitives;
    delete baseline;
    shapes.clear();
    partition->InvalidateHierarchy();

    Fastest build, pass, staticBuild, links;
    int64_t round = 0;
    for (auto _ : state) {
        auto full = [&] {
            const auto start = Now();
            partition->BuildHierarchy(0, nullptr, nullptr);
            build.Keep(start);
            partition->InvalidateHierarchy();
        };
        auto parts = [&] {
            auto start = Now();
            partition->BuildInstanceLinks(nullptr, partition, false);
            links.Keep(start);
            start = Now();
            KxBenchFullPass(partition, &shapes);
            pass.Keep(start);
            start = Now();
            KxOcStaticBase* root = BuildStatic(shapes);
            staticBuild.Keep(start);
            delete root;
            shapes.clear();
            partition->InvalidateHierarchy();
        };
        TakeTurns(&round, full, parts);
    }
    const double buildSeconds = build.seconds;
    const double passSeconds = pass.seconds;
    const double staticSeconds = staticBuild.seconds;
    const double linkSeconds = links.seconds;
    const double nsPerShape = 1e9 * buildSeconds / count;
    const double ratio = buildSeconds / (passSeconds + staticSeconds);
    state.counters["ns_per_shape"] = nsPerShape;
    state.counters["pass_ns_per_shape"] = 1e9 * passSeconds / count;
    state.counters["static_ns_per_shape"] = 1e9 * staticSeconds / count;
    state.counters["ratio_to_pass_plus_static"] = ratio;
    // The build also makes the instance tree, which the baseline's pass finds made.
    state.counters["links_ns_per_shape"] = 1e9 * linkSeconds / count;
    state.counters["ratio_to_links_pass_static"] = buildSeconds / (linkSeconds + passSeconds + staticSeconds);
    if (!equal) state.SkipWithError("the build's shapes differ from the baseline's");
    Target(state, "within_1.3x_of_pass_plus_static", ratio <= 1.3);
    if (count >= 1000000 && g_full_ns_per_shape_100k > 0) {
        const double scaling = nsPerShape / g_full_ns_per_shape_100k;
        state.counters["per_shape_vs_100k"] = scaling;
        Target(state, "per_shape_within_1.5x_of_100k", scaling <= 1.5);
    } else if (count >= 100000) {
        g_full_ns_per_shape_100k = nsPerShape;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// Counts the graph passes of a build: every pass reports a count of 0 when it starts.
bool CountPasses(int32_t progress, void* data) {
    if (progress == 0) ++*static_cast<int64_t*>(data);
    return true;
}

std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> TreeOf(KxOaPartition* partition) {
    std::vector<std::pair<KxOaInstanceLink*, KxOaNode*>> tree;
    for (KxOaLinkIterator it(partition->GetFirstLink()); it.current; it.Next())
        tree.emplace_back(it.current, it.current->node);
    return tree;
}

void SyncThenBuild(benchmark::State& state) {
    KxBenchSceneEngine engine;
    Model model(int32_t(state.range(0)));
    KxOaPartition* partition = model.partition;
    const int32_t count = model.shapeCount;
    partition->BuildHierarchy(0, nullptr, nullptr);
    const std::vector<KxOaCoreShape*> before = ShapesOf(partition->GetHierarchy());
    const std::set<KxOaCoreShape*> shapeSet(before.begin(), before.end());
    std::set<KxOaRunTransform*> transformSet;
    for (KxOaCoreShape* shape : before) transformSet.insert(shape->runTransform);
    const auto tree = TreeOf(partition);
    int64_t passes = 0;
    Fastest cycleTime, staticBuild;
    long heapCalls = 0;
    int64_t round = 0;
    for (auto _ : state) {
        auto cycle = [&] {
            const long calls = g_allocations.load();
            const auto start = Now();
            partition->SyncHierarchy(1, 1);
            partition->BuildHierarchy(1, CountPasses, &passes);
            cycleTime.Keep(start);
            heapCalls += g_allocations.load() - calls;
        };
        // The baseline builds over the same shapes while they wait as pinned fragments.
        auto baseline = [&] {
            partition->SyncHierarchy(1, 1);
            const std::vector<KxOaCoreShape*> fragments(partition->Fragments().Begin(),
                                                        partition->Fragments().End());
            const auto start = Now();
            KxOcStaticBase* root = BuildStatic(fragments);
            staticBuild.Keep(start);
            delete root;
            partition->BuildHierarchy(1, CountPasses, &passes);
        };
        TakeTurns(&round, cycle, baseline);
    }
    // What the cycles made: shapes and run transforms not there before, graph passes.
    const std::vector<KxOaCoreShape*> after = ShapesOf(partition->GetHierarchy());
    int64_t newShapes = int64_t(after.size()) - int64_t(before.size());
    int64_t newTransforms = 0;
    for (KxOaCoreShape* shape : after) {
        if (!shapeSet.count(shape)) ++newShapes;
        if (!transformSet.count(shape->runTransform)) ++newTransforms;
    }
    const double cycleSeconds = cycleTime.seconds;
    const double staticSeconds = staticBuild.seconds;
    const double ratio = cycleSeconds / staticSeconds;
    state.counters["cycle_ns_per_shape"] = 1e9 * cycleSeconds / count;
    state.counters["static_ns_per_shape"] = 1e9 * staticSeconds / count;
    state.counters["ratio_to_static"] = ratio;
    state.counters["new_shapes"] = double(newShapes);
    state.counters["new_run_transforms"] = double(newTransforms);
    state.counters["graph_passes"] = double(passes);
    state.counters["heap_calls_per_cycle"] = double(heapCalls) / double(state.iterations());
    Target(state, "no_new_shapes_transforms_or_passes", newShapes == 0 && newTransforms == 0 && passes == 0);
    if (TreeOf(partition) != tree) state.SkipWithError("the cycle changed the instance tree");
    Target(state, "within_1.3x_of_static", ratio <= 1.3);
}

// A million-shape figure against the one kept from the 10,000-shape run, which keeps its own.
void AgainstSmall(benchmark::State& state, int32_t shapes, double figure, double* small, const char* target,
                  double limit) {
    if (shapes < 1000000 || *small <= 0) {
        *small = figure;
        return;
    }
    const double scaling = figure / *small;
    state.counters["vs_10k"] = scaling;
    Target(state, target, scaling <= limit);
}

// A model with its hierarchy built.
struct BuiltModel {
    explicit BuiltModel(int32_t outer) : model(outer), partition(model.partition) {
        partition->BuildHierarchy(0, nullptr, nullptr);
        root = partition->GetHierarchy();
    }
    KxBenchSceneEngine engine;
    Model model;
    KxOaPartition* partition;
    KxOcTraversable* root = nullptr;
};

double g_unchanged_ns_10k = 0;

void UpdateUnchanged(benchmark::State& state) {
    const BuiltModel built(int32_t(state.range(0)));
    // The fastest of batches: a call takes a few nanoseconds, less than the noise of a busy machine.
    constexpr int32_t kBatch = 100000;
    const long calls = g_allocations.load();
    Fastest batch;
    int32_t updated = 1;
    for (auto _ : state) {
        const double start = Now();
        for (int32_t i = 0; i < kBatch; ++i) updated &= built.partition->UpdateHierarchy(1, nullptr);
        batch.Keep(start);
    }
    const double ns = 1e9 * batch.seconds / kBatch;
    const long heapCalls = g_allocations.load() - calls;
    state.counters["ns_per_update"] = ns;
    state.counters["heap_calls"] = double(heapCalls);
    if (!updated || built.partition->GetHierarchy() != built.root)
        state.SkipWithError("the update rebuilt or failed");
    Target(state, "no_heap_calls", heapCalls == 0);
    AgainstSmall(state, built.model.shapeCount, ns, &g_unchanged_ns_10k, "within_1.2x_of_10k", 1.2);
}

double g_moved_seconds_10k = 0;

void GroupMoved(benchmark::State& state) {
    const BuiltModel built(int32_t(state.range(0)));
    const Signature before = SignatureOf(ShapesOf(built.root));
    Fastest build;
    int64_t round = 0;
    for (auto _ : state) {
        // Each round moves the group one step further along z.
        auto* place = new KxOaExTrans({-100, -100, double(++round)});
        place->EnableDependents(true);
        built.model.mover->ReplaceAttributeAt(0, place);
        const auto start = Now();
        built.partition->BuildHierarchy(1, nullptr, nullptr);
        build.Keep(start);
    }
    const double seconds = build.seconds;
    // Exactly the group's ten shapes moved, by the rounds' steps.
    const Signature after = SignatureOf(ShapesOf(built.root));
    std::vector<std::tuple<const KxOglGeomRef*, double, double, double, double, uint32_t>> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    bool moved = gone.size() == size_t(kMoverShapes) && after.size() == before.size() &&
                 built.partition->GetHierarchy() == built.root;
    for (const auto& entry : after)
        if (std::get<3>(entry) != 0 && std::get<3>(entry) != double(round)) moved = false;
    state.counters["ms_per_build"] = 1e3 * seconds;
    if (!moved) state.SkipWithError("the build moved other shapes than the group's ten");
    AgainstSmall(state, built.model.shapeCount, seconds, &g_moved_seconds_10k, "within_3x_of_10k", 3.0);
}

}  // namespace

BENCHMARK(FullBuild)->Arg(10)->Iterations(6)->Unit(benchmark::kMillisecond);
BENCHMARK(FullBuild)->Arg(100)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(FullBuild)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(SyncThenBuild)->Arg(100)->Iterations(4)->Unit(benchmark::kMillisecond);
BENCHMARK(SyncThenBuild)->Arg(1000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateUnchanged)->Arg(10)->Arg(1000)->Iterations(50);
BENCHMARK(GroupMoved)->Arg(10)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(GroupMoved)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
