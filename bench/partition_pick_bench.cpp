// Frustum picks of loaded core shapes: 100,000 shapes placed by translations over 1,000 box
// geometries of 12 triangles, each picked through its PickFrustum slot (frustum into local space,
// pick context, hit back to model space), against the geometries' own PickFrustum with the
// frustum already in each shape's local space. Outcomes are checked equal first; the heap and the
// engine allocator are watched over the timed loops.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/counting_new.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/sinks.h"
#include "graphics/geometry/tri_strip_set.h"
#include "math/pick_frustum.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/run_transform.h"
#include "viewer/culling_hierarchy.h"
#include "viewer/pick_traversal.h"

namespace {

constexpr int32_t kShapes = 100000;
constexpr int32_t kGeometries = 1000;

// A pick box around the z axis, |x|, |y| <= 0.3, looking down -z from z = 50.
KxLPickFrustum PickVolume() {
    const KxLPlane3f planes[6] = {{{1, 0, 0}, -0.3},  {{-1, 0, 0}, -0.3}, {{0, 1, 0}, -0.3},
                                  {{0, -1, 0}, -0.3}, {{0, 0, -1}, -50},  {{0, 0, 1}, -50}};
    KxLPickFrustum f = {};
    KxLPickFrustumSetPlanes(&f, planes, 6);
    return f;
}

struct Scene {
    Scene() {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> size(0.2, 0.6), across(-1.2, 1.2), depth(-40, 40);
        for (int32_t g = 0; g < kGeometries; ++g) {
            const double h = size(random);
            auto* reference = new KxOglGeomRef;
            reference->AddRef();
            const float box[6] = {float(-h), float(-h), float(-h), float(h), float(h), float(h)};
            for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
            reference->SetGeometry(graphics_test::MakeBoxStrips({{-h, -h, -h}, {h, h, h}}));
            references.push_back(reference);
        }
        // Some boxes lie across the pick box, some beside it.
        for (int32_t i = 0; i < kShapes; ++i) {
            const KxLVec3f t = {across(random), across(random), depth(random)};
            auto* shape = new KxOaCoreShape;
            shape->SetGeometryRef(references[size_t(i % kGeometries)]);
            KxLTransform3f placement;
            KxLTransform3f::Translate(&placement, &t);
            shape->SetTransform(&placement);
            shapes.push_back(shape);
            KxLPickFrustum local = volume;
            const KxLVec3f back = {-t.x, -t.y, -t.z};
            KxLPickFrustumTranslate(&local, &back);
            localVolumes.push_back(local);
            translations.push_back(t);
        }
    }
    ~Scene() {
        for (KxOaCoreShape* shape : shapes) delete shape;
        for (KxOglGeomRef* reference : references) KxOglNode::Release(reference);
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    KxLPickFrustum volume = PickVolume();
    std::vector<KxOglGeomRef*> references;
    std::vector<KxOaCoreShape*> shapes;
    std::vector<KxLPickFrustum> localVolumes;
    std::vector<KxLVec3f> translations;
};

Scene* g_scene = nullptr;

// Made on first use, after the partition component has started the whole scene graph.
Scene& TheScene() {
    if (!g_scene) {
        KxOglGeometry::Init();
        KxOaName::Initialise();
        KxOaPartition::Initialise();
        g_scene = new Scene;
    }
    return *g_scene;
}

// The geometry's own test: a context over the local frustum asking for the nearest point, as a
// shape pick with hit points asks.
uint32_t PickLocal(KxOglGeometry* geometry, const KxLPickFrustum* local, KxLVec3f* point) {
    KxOglPickFrustumContext context(local);
    context.query.request |= 0x300u;
    geometry->PickFrustum(&context);
    *point = context.hitPoint;
    return context.hitKind;
}

void CheckSameOutcomes(Scene& scene, KxOcPickFrustumTraversal* pick) {
    int32_t hits = 0;
    for (int32_t i = 0; i < kShapes; ++i) {
        KxLVec3f local = {0, 0, 0};
        const uint32_t kind = PickLocal(scene.shapes[size_t(i)]->geometryRef->PeekGeometry(),
                                        &scene.localVolumes[size_t(i)], &local);
        pick->bestHit = nullptr;
        scene.shapes[size_t(i)]->PickFrustum(pick);
        const bool hit = pick->bestHit == scene.shapes[size_t(i)];
        const KxLVec3f& t = scene.translations[size_t(i)];
        if (hit != (kind == 1) || (hit && (std::fabs(pick->hitPoint.x - (local.x + t.x)) > 1e-9 ||
                                           std::fabs(pick->hitPoint.y - (local.y + t.y)) > 1e-9 ||
                                           std::fabs(pick->hitPoint.z - (local.z + t.z)) > 1e-9))) {
            std::fprintf(stderr, "shape %d: the shape's pick and the geometry's differ\n", i);
            std::abort();
        }
        hits += hit;
    }
    std::fprintf(stderr, "%d of %d shapes hit\n", hits, kShapes);
}

// Aborts when the timed loop took heap or engine memory.
struct AllocationWatch {
    long heap = g_allocations.load();
    uint64_t engine = KxUMemory::GetAllocatedBytes();
    ~AllocationWatch() {
        if (g_allocations.load() != heap || KxUMemory::GetAllocatedBytes() != engine) {
            std::fprintf(stderr, "the picks allocated\n");
            std::abort();
        }
    }
};

void BM_GeometryPickInLocalSpace(benchmark::State& state) {
    Scene& scene = TheScene();
    uint32_t sum = 0;
    {
        AllocationWatch watch;
        for (auto _ : state) {
            for (int32_t i = 0; i < kShapes; ++i) {
                KxLVec3f point;
                sum += PickLocal(scene.shapes[size_t(i)]->geometryRef->PeekGeometry(),
                                 &scene.localVolumes[size_t(i)], &point);
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kShapes);
}

void BM_CoreShapePickFrustum(benchmark::State& state) {
    Scene& scene = TheScene();
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    pick.pickVolume = scene.volume;
    pick.viewDirection = {0, 0, -1};
    pick.viewOffset = -50;
    CheckSameOutcomes(scene, &pick);
    uint32_t sum = 0;
    {
        AllocationWatch watch;
        for (auto _ : state) {
            for (KxOaCoreShape* shape : scene.shapes) {
                pick.bestHit = nullptr;
                shape->PickFrustum(&pick);
                sum += pick.bestHit != nullptr;
            }
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kShapes);
}

}  // namespace

BENCHMARK(BM_GeometryPickInLocalSpace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CoreShapePickFrustum)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_scene) {
        delete g_scene;
        KxOaPartition::Terminate();
        KxOaName::Terminate();
        KxOglGeometry::Term();
    }
    return 0;
}
