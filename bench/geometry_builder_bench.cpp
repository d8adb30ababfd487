// The geometry builder's assembly against the triangle mesh builder it fills, in the same run and
// on the same triangles: 10,205 strips of 100 vertices (1,000,090 triangles) over a grid whose rows
// share their points, each vertex with its own normal, given through AddStripVertex up to the
// finishing step; the baseline gives the same triangles, already placed, straight to
// KxOgTriMeshBuilder::AddTriangle and SetTriangleNormals. Both end with Finish (trimmed, topology
// built), the builder's clock stopping as the mesh reaches its finishing step; assembly_ratio
// leaves Finish out of both. Argument 0: the identity; 1: a general transform
// (rotation, non-uniform scale, translation), which the builder applies to every point and normal.
// Times are the fastest thread CPU time of the rounds, the two sides taking turns.
//
// allocations: global heap calls during one builder run (the builder, meshes and dictionary, not
// per vertex); strips_changing_memory: of the strips, those after which the engine allocator's
// bytes in use had changed (the arrays' doublings and the dictionary's regrowths only).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "geometry/geometry_impl.h"
#include "geometry/incidence_mesh.h"
#include "geometry/mesh_builder.h"
#include "geometry/tri_mesh.h"
#include "runtime/memory.h"

namespace {

constexpr int32_t kStripVertices = 100;
constexpr int32_t kStrips = 10205;

struct Input {
    std::vector<KxLVec3f> positions;  // strip after strip
    std::vector<KxLVec3f> normals;
    std::vector<KxLVec3f> corners;  // the strips' triangles, placed, three corners each
    std::vector<KxLVec3f> cornerNormals;
    KxLTransform3f transform;
};

KxLTransform3f General() {
    const double c = std::cos(0.3), s = std::sin(0.3);
    KxLTransform3f t;
    t.traits = eKxLTraitsGeneralLinear | eKxLTraitsTranslation;
    t.affine.linear = KxLMatrix3f{{2 * c, 2 * s, 0, -s, c, 0, 0, 0, 0.5}};
    t.affine.translation = KxLVec3f{100, -20, 3};
    return t;
}

Input MakeInput(bool general) {
    Input in;
    in.transform = general ? General() : KxLTransform3f();
    for (int32_t j = 0; j < kStrips; ++j) {
        for (int32_t k = 0; k < kStripVertices; ++k) {
            const int32_t i = k / 2, row = j + k % 2;
            in.positions.push_back({0.5 * i, 0.5 * row, 0.01 * ((i * 7 + row * 3) % 11)});
            in.normals.push_back({0.1 * std::sin(i), 0.1 * std::cos(row), 1});
        }
    }
    // The normals as the builder stores them under the transform.
    auto* probe = new KxOaGeometryImpl;
    probe->SetTransform(in.transform);
    std::vector<KxLVec3f> placed(in.positions.size()), placedNormals(in.normals.size());
    for (size_t v = 0; v < placed.size(); ++v) {
        KxLTransform3f::TransformPoint(&placed[v], &in.positions[v], &in.transform);
        probe->SetNormal(in.normals[v]);
        placedNormals[v] = probe->GetNormal();
    }
    delete probe;
    for (int32_t j = 0; j < kStrips; ++j) {
        const size_t first = size_t(j) * kStripVertices;
        for (int32_t c = 3; c <= kStripVertices; ++c) {
            // The strip's triangle of its c-th vertex, in the winding the builder keeps.
            const size_t a = first + (c % 2 ? c - 3 : c - 2), b = first + (c % 2 ? c - 2 : c - 3),
                         d = first + c - 1;
            for (size_t v : {a, b, d}) {
                in.corners.push_back(placed[v]);
                in.cornerNormals.push_back(placedNormals[v]);
            }
        }
    }
    return in;
}

// Notes when a mesh reaches the finishing step (the builder then deletes it, which the baseline
// does after its clock stops) and counts what arrives, so that nothing is optimised away.
class CountingBuilder : public KxOaGeometryImpl {
public:
    void MakePieces(KxOgIncidenceMesh* mesh, MeshKind) override {
        reached = Now();
        live += mesh->liveCount;
    }
    int64_t live = 0;
    double reached = 0;
};

double BuilderRun(const Input& in, bool finish, int64_t* live, bool probeMemory = false,
                  int32_t* changing = nullptr) {
    auto* builder = new CountingBuilder;
    const double start = Now();
    builder->BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
    builder->SetTransform(in.transform);
    const KxLVec3f* p = in.positions.data();
    const KxLVec3f* n = in.normals.data();
    uint64_t bytes = KxUMemory::GetAllocatedBytes();
    for (int32_t j = 0; j < kStrips; ++j) {
        for (int32_t k = 0; k < kStripVertices; ++k, ++p, ++n) {
            builder->SetNormal(*n);
            builder->AddStripVertex(*p);
        }
        builder->EndStrip();
        if (probeMemory) {
            const uint64_t now = KxUMemory::GetAllocatedBytes();
            *changing += now != bytes;
            bytes = now;
        }
    }
    const double assembled = Seconds(start);
    builder->Flush();
    const double seconds = finish ? builder->reached - start : assembled;
    *live = builder->live;
    delete builder;
    return seconds;
}

double BaselineRun(const Input& in, bool finish, int64_t* live) {
    KxOgTriMesh mesh;
    KxOgTriMeshBuilder builder(false, 0);
    const double start = Now();
    builder.Begin(&mesh, 0);
    const KxLVec3f* p = in.corners.data();
    const KxLVec3f* n = in.cornerNormals.data();
    for (size_t t = 0; t < in.corners.size() / 3; ++t, p += 3, n += 3) {
        builder.AddTriangle(p[0], p[1], p[2]);
        builder.SetTriangleNormals(n[0], n[1], n[2]);
    }
    double seconds = Seconds(start);
    const double finishStart = Now();
    builder.Finish(true);
    if (finish) seconds += Seconds(finishStart);
    *live = mesh.liveCount;
    return seconds;
}

void BM_StripAssembly(benchmark::State& state) {
    KxOaGeometryImpl::Initialise();
    const bool general = state.range(0) != 0;
    const Input in = MakeInput(general);
    Fastest builderFull, baselineFull, builderAssembly, baselineAssembly;
    int64_t builderLive = 0, baselineLive = 0, round = 0;
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                builderFull.seconds = std::min(builderFull.seconds, BuilderRun(in, true, &builderLive));
                builderAssembly.seconds =
                    std::min(builderAssembly.seconds, BuilderRun(in, false, &builderLive));
            },
            [&] {
                baselineFull.seconds = std::min(baselineFull.seconds, BaselineRun(in, true, &baselineLive));
                baselineAssembly.seconds =
                    std::min(baselineAssembly.seconds, BaselineRun(in, false, &baselineLive));
            });
    }
    const long allocationsBefore = g_allocations.load();
    int32_t changing = 0;
    BuilderRun(in, true, &builderLive, true, &changing);
    const double ratio = builderFull.seconds / baselineFull.seconds;
    state.counters["triangles"] = double(builderLive);
    state.counters["same_triangles"] =
        builderLive == baselineLive && builderLive == int64_t(in.corners.size() / 3);
    state.counters["builder_ms"] = 1e3 * builderFull.seconds;
    state.counters["baseline_ms"] = 1e3 * baselineFull.seconds;
    state.counters["ratio"] = ratio;
    state.counters["assembly_ratio"] = builderAssembly.seconds / baselineAssembly.seconds;
    state.counters["allocations"] = double(g_allocations.load() - allocationsBefore);
    state.counters["strips_changing_memory"] = changing;
    Target(state, "target_met", ratio <= (general ? 1.4 : 1.2));
    KxOaGeometryImpl::Terminate();
}

}  // namespace

BENCHMARK(BM_StripAssembly)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
