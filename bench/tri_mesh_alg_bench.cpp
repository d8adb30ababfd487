// The triangle algorithms and the strip output at about a million triangles, each against the
// same baseline in the same run: directed-edge adjacency of the same triangles in a
// std::unordered_map<uint64_t, int32_t> (every edge inserted, every reverse edge looked up, the map
// reserved). Three meshes, filled (each corner its own, as the builders make them, with corner
// normals) and given their topology untimed before every timed call:
// (a) a planar grid of 707 x 707 quads, consistently oriented (999,698 triangles);
// (b) 4,000 closed spheres of 256 triangles (16 slices, 9 stacks);
// (c) 250 discs of 4,096 triangles around one centre each.
// Timed: RemoveDuplicates(false), PartitionShells(true), SmoothNormals(0.5), NumberVertices and
// Output into a counting callback (vertex numbers given untimed first, as the piece builder does).
// Times are thread CPU time, the fastest of the rounds, the algorithm and the baseline taking turns.
// Targets: RemoveDuplicates and NumberVertices no slower than the baseline, the others within 2x;
// per triangle, the discs within 2x of the grid for each algorithm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "geometry/tri_mesh.h"
#include "geometry/tri_mesh_alg.h"
#include "geometry/tri_mesh_out.h"

namespace {

enum MeshKind { kGrid, kSpheres, kDiscs, kMeshKinds };
enum Algorithm { kRemoveDuplicates, kPartitionShells, kSmoothNormals, kNumberVertices, kOutput, kAlgorithms };

const char* const kAlgorithmNames[kAlgorithms] = {"RemoveDuplicates", "PartitionShells", "SmoothNormals",
                                                  "NumberVertices", "Output"};
// The target ratio to the baseline of each algorithm.
const double kBaselineTarget[kAlgorithms] = {1.0, 2.0, 2.0, 1.0, 2.0};

// Triangles as the builders leave them: points, the point of every corner, a normal per corner.
struct MeshData {
    std::vector<KxLVec3f> points;
    std::vector<int32_t> cornerPoints;
    std::vector<KxLVec3f> normals;

    int32_t AddPoint(const KxLVec3f& p) {
        points.push_back(p);
        return int32_t(points.size() - 1);
    }
    void AddTriangle(int32_t a, int32_t b, int32_t c, const KxLVec3f& na, const KxLVec3f& nb,
                     const KxLVec3f& nc) {
        cornerPoints.insert(cornerPoints.end(), {a, b, c});
        normals.insert(normals.end(), {na, nb, nc});
    }
    int32_t Triangles() const { return int32_t(cornerPoints.size() / 3); }
};

constexpr KxLVec3f kUp{0, 0, 1};

MeshData MakeGrid() {
    constexpr int32_t kQuads = 707;
    MeshData d;
    for (int32_t j = 0; j <= kQuads; ++j)
        for (int32_t i = 0; i <= kQuads; ++i) d.AddPoint({double(i), double(j), 0});
    const auto at = [](int32_t i, int32_t j) { return j * (kQuads + 1) + i; };
    for (int32_t j = 0; j < kQuads; ++j) {
        for (int32_t i = 0; i < kQuads; ++i) {
            d.AddTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), kUp, kUp, kUp);
            d.AddTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), kUp, kUp, kUp);
        }
    }
    return d;
}

MeshData MakeSpheres() {
    constexpr int32_t kSlices = 16, kStacks = 9, kSpheres = 4000, kRow = 64;
    MeshData d;
    for (int32_t n = 0; n < kSpheres; ++n) {
        const KxLVec3f centre{3.0 * (n % kRow), 3.0 * (n / kRow), 0};
        const auto add = [&](double theta, double phi) {
            const KxLVec3f unit{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                std::cos(theta)};
            return d.AddPoint({centre.x + unit.x, centre.y + unit.y, centre.z + unit.z});
        };
        const int32_t north = add(0, 0);
        const int32_t first = int32_t(d.points.size());
        for (int32_t r = 1; r < kStacks; ++r)
            for (int32_t s = 0; s < kSlices; ++s) add(M_PI * r / kStacks, 2 * M_PI * s / kSlices);
        const int32_t south = add(M_PI, 0);
        const auto ring = [&](int32_t r, int32_t s) { return first + (r - 1) * kSlices + s % kSlices; };
        const auto normal = [&](int32_t p) {
            const KxLVec3f& q = d.points[size_t(p)];
            return KxLVec3f{q.x - centre.x, q.y - centre.y, q.z - centre.z};
        };
        const auto triangle = [&](int32_t a, int32_t b, int32_t c) {
            d.AddTriangle(a, b, c, normal(a), normal(b), normal(c));
        };
        for (int32_t s = 0; s < kSlices; ++s) {
            triangle(north, ring(1, s), ring(1, s + 1));
            for (int32_t r = 1; r + 1 < kStacks; ++r) {
                triangle(ring(r, s), ring(r + 1, s), ring(r + 1, s + 1));
                triangle(ring(r, s), ring(r + 1, s + 1), ring(r, s + 1));
            }
            triangle(south, ring(kStacks - 1, s + 1), ring(kStacks - 1, s));
        }
    }
    return d;
}

MeshData MakeDiscs() {
    constexpr int32_t kSegments = 4096, kDiscs = 250, kRow = 16;
    MeshData d;
    for (int32_t n = 0; n < kDiscs; ++n) {
        const KxLVec3f centre{3.0 * (n % kRow), 3.0 * (n / kRow), 0};
        const int32_t middle = d.AddPoint(centre);
        const int32_t first = int32_t(d.points.size());
        for (int32_t s = 0; s < kSegments; ++s) {
            const double angle = 2 * M_PI * s / kSegments;
            d.AddPoint({centre.x + std::cos(angle), centre.y + std::sin(angle), 0});
        }
        for (int32_t s = 0; s < kSegments; ++s)
            d.AddTriangle(middle, first + s, first + (s + 1) % kSegments, kUp, kUp, kUp);
    }
    return d;
}

const MeshData& Data(MeshKind kind) {
    static const MeshData meshes[kMeshKinds] = {MakeGrid(), MakeSpheres(), MakeDiscs()};
    return meshes[kind];
}

// A fresh mesh on private storage, so that no timed call copies shared arrays first.
void Fill(KxOgTriMesh* mesh, const MeshData& d) {
    const int32_t corners = int32_t(d.cornerPoints.size());
    mesh->points.Allocate(int32_t(d.points.size()), d.points.data(), false, false);
    mesh->cornerPoints.Allocate(corners, d.cornerPoints.data(), false, false);
    mesh->entityCorners.Allocate(d.Triangles(), nullptr, false, false);
    int32_t* corner = mesh->entityCorners.As<int32_t>();
    for (int32_t c = 0; c < corners; ++c) corner[c] = c;
    mesh->attributes[KxOgEntityMesh::eATTR_NORMAL].Allocate(corners, d.normals.data(), false, false);
    mesh->BuildTopology();
}

struct Counts {
    int64_t vertices = 0;
    int64_t strips = 0;
};

void CountVertex(int32_t, void* userData) {
    ++static_cast<Counts*>(userData)->vertices;
}
void CountStrip(void* userData) {
    ++static_cast<Counts*>(userData)->strips;
}

// What each algorithm leaves, to check the run did the work.
struct Outcome {
    int32_t live = 0;
    int32_t shells = 0;
    int32_t groups = 0;
    int32_t vertexIds = 0;
    Counts output;
};

double TimeAlgorithm(Algorithm algorithm, const MeshData& d, Outcome* outcome) {
    KxOgTriMesh mesh;
    Fill(&mesh, d);
    KxOgMeshAlgContext context(&mesh);
    if (algorithm == kOutput) KxOgTriMeshAlg::NumberVertices(&context);
    const double start = Now();
    switch (algorithm) {
        case kRemoveDuplicates:
            KxOgTriMeshAlg::RemoveDuplicates(&context, false);
            break;
        case kPartitionShells:
            outcome->shells = KxOgTriMeshAlg::PartitionShells(&context, true);
            break;
        case kSmoothNormals:
            KxOgTriMeshAlg::SmoothNormals(&context, 0.5);
            break;
        case kNumberVertices:
            KxOgTriMeshAlg::NumberVertices(&context);
            break;
        case kOutput:
            outcome->output = Counts();
            KxOgTriMeshOut::Output(&mesh, CountVertex, CountStrip, &outcome->output);
            break;
        default:
            break;
    }
    const double seconds = Seconds(start);
    outcome->live = mesh.liveCount;
    if (algorithm == kPartitionShells) outcome->groups = mesh.groupCount;
    if (algorithm == kNumberVertices) outcome->vertexIds = mesh.vertexIdCount;
    return seconds;
}

double TimeBaseline(const MeshData& d, int64_t* reversed) {
    const int32_t triangles = d.Triangles();
    const int32_t* p = d.cornerPoints.data();
    const auto key = [](int32_t a, int32_t b) { return uint64_t(uint32_t(a)) << 32 | uint32_t(b); };
    const double start = Now();
    std::unordered_map<uint64_t, int32_t> edges;
    edges.reserve(size_t(triangles) * 3);
    for (int32_t t = 0; t < triangles; ++t)
        for (int32_t k = 0; k < 3; ++k) edges.emplace(key(p[3 * t + k], p[3 * t + (k + 1) % 3]), t);
    int64_t found = 0;
    for (int32_t t = 0; t < triangles; ++t)
        for (int32_t k = 0; k < 3; ++k) found += edges.count(key(p[3 * t + (k + 1) % 3], p[3 * t + k]));
    const double seconds = Seconds(start);
    *reversed = found;
    return seconds;
}

// The fastest per-triangle time of every algorithm on the grid, for the discs' comparison.
double g_gridNsPerTriangle[kAlgorithms] = {};

bool Expected(MeshKind kind, Algorithm algorithm, const Outcome& o, int32_t triangles) {
    static const int32_t kShells[kMeshKinds] = {0, 4000, 0};
    static const int32_t kGroups[kMeshKinds] = {1, 4000, 250};
    switch (algorithm) {
        case kPartitionShells:
            return o.shells == kShells[kind] && o.groups == kGroups[kind] && o.live == triangles;
        case kOutput:
            return o.output.strips > 0 && o.output.vertices == triangles + 2 * o.output.strips &&
                   o.live == triangles;
        case kNumberVertices:
            return o.vertexIds == int32_t(Data(kind).points.size());
        default:
            return o.live == triangles;
    }
}

void TriMeshAlgorithm(benchmark::State& state) {
    KxOgTriMeshOut::Init();
    const MeshKind kind = MeshKind(state.range(0));
    const Algorithm algorithm = Algorithm(state.range(1));
    const MeshData& d = Data(kind);
    const int32_t triangles = d.Triangles();
    Fastest run, baseline;
    Outcome outcome;
    int64_t reversed = 0;
    int64_t round = 0;
    bool expected = true;
    for (auto _ : state) {
        double seconds = 0;
        TakeTurns(
            &round,
            [&] {
                seconds = TimeAlgorithm(algorithm, d, &outcome);
                run.seconds = std::min(run.seconds, seconds);
                expected = expected && Expected(kind, algorithm, outcome, triangles);
            },
            [&] { baseline.seconds = std::min(baseline.seconds, TimeBaseline(d, &reversed)); });
        state.SetIterationTime(seconds);
    }
    const double ratio = run.seconds / baseline.seconds;
    const double nsPerTriangle = 1e9 * run.seconds / triangles;
    state.counters["triangles"] = triangles;
    state.counters["ms"] = 1e3 * run.seconds;
    state.counters["baseline_ms"] = 1e3 * baseline.seconds;
    state.counters["ratio_to_baseline"] = ratio;
    state.counters["ns_per_triangle"] = nsPerTriangle;
    Target(state, kBaselineTarget[algorithm] == 1.0 ? "no_slower_than_baseline" : "within_2x_of_baseline",
           ratio <= kBaselineTarget[algorithm]);
    if (kind == kGrid) g_gridNsPerTriangle[algorithm] = nsPerTriangle;
    if (kind == kDiscs && g_gridNsPerTriangle[algorithm] > 0) {
        const double toGrid = nsPerTriangle / g_gridNsPerTriangle[algorithm];
        state.counters["per_triangle_to_grid"] = toGrid;
        Target(state, "within_2x_of_grid", toGrid <= 2.0);
    }
    if (kind == kSpheres && algorithm == kPartitionShells) state.counters["shells"] = outcome.shells;
    if (algorithm == kOutput) state.counters["strips"] = double(outcome.output.strips);
    state.counters["reverse_edges_found"] = double(reversed);
    if (!expected) state.SkipWithError("the algorithm did not leave the expected result");
    state.SetLabel(kAlgorithmNames[algorithm]);
    KxOgTriMeshOut::Term();
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int32_t kind = 0; kind < kMeshKinds; ++kind)
        for (int32_t algorithm = 0; algorithm < kAlgorithms; ++algorithm) b->Args({kind, algorithm});
}

}  // namespace

BENCHMARK(TriMeshAlgorithm)->Apply(Arguments)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
