// The point dictionary against std::unordered_map on the same positions in the same run: the
// 6,000,000 corners of the 2,000,000 triangles of a 1000 x 1000-quad grid of spacing 0.1, in
// triangle order (1,002,001 distinct points): planar, with every point at its own random height,
// and planar after one first corner far away at (1e6, 1e6, 0). Both insert from scratch each
// iteration; the dictionary starts from the unit key box, so its regrowths are timed too.
// bytes_per_point is the dictionary's own share of the tracked heap at the end, points excluded.
// Last, filling a triangle mesh through the builder (Finish with shrink and topology) against the
// map plus a vector of the corners' numbers.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

#include "geometry/mesh_builder.h"
#include "geometry/point_dict.h"
#include "geometry/tri_mesh.h"
#include "runtime/memory.h"

namespace {

// Corner sequences are generated once, kept for the whole program and fed to containers that start
// empty in each iteration. The dictionary and map benchmarks take the sequence as their argument
// and report the same distinct and ns_per_insert counters, so their results pair up by argument.
// The two mesh-filling benchmarks use the planar sequence alone and compare by time per iteration.
// Benchmarks that use the mesh code call KxOgTriMeshBuilder::Init before their loop and Term after
// it, when the loop's own objects are gone.
constexpr int32_t kQuads = 1000;

// The values index the array in Positions() and are passed as benchmark arguments, so their order
// must match the order there.
enum Sequence { kPlanar, kRandomHeight, kFarFirst };

std::vector<KxLVec3f> MakeSequence(Sequence kind) {
    const int32_t side = kQuads + 1;
    std::vector<double> height(size_t(side) * side, 0.0);
    if (kind == kRandomHeight) {
        std::mt19937_64 random(4711);
        std::uniform_real_distribution<double> h(0.0, 100.0);
        for (double& z : height) z = h(random);
    }
    // A grid point is computed by the same expression each time it is visited, so its repeats are
    // bit-identical and match under exact comparison. Heights lie row by row: point (2, 1) reads
    // entry 1 * 1001 + 2 = 1003.
    auto at = [&](int32_t i, int32_t j) { return KxLVec3f{i * 0.1, j * 0.1, height[size_t(j) * side + i]}; };
    std::vector<KxLVec3f> corners;
    corners.reserve(size_t(kQuads) * kQuads * 6 + 1);
    if (kind == kFarFirst) corners.push_back({1e6, 1e6, 0});
    for (int32_t j = 0; j < kQuads; ++j) {
        for (int32_t i = 0; i < kQuads; ++i) {
            // Two triangles share the diagonal from (i, j) to (i + 1, j + 1). A point inside the
            // grid is therefore visited six times, and about five insertions in six find a point
            // already present.
            corners.push_back(at(i, j));
            corners.push_back(at(i + 1, j));
            corners.push_back(at(i + 1, j + 1));
            corners.push_back(at(i, j));
            corners.push_back(at(i + 1, j + 1));
            corners.push_back(at(i, j + 1));
        }
    }
    return corners;
}

// The first call builds all three sequences, whichever is asked for. Callers fetch theirs before
// the timed loop to keep that work out of the measurement.
const std::vector<KxLVec3f>& Positions(Sequence kind) {
    static const std::vector<KxLVec3f> sequences[3] = {MakeSequence(kPlanar), MakeSequence(kRandomHeight),
                                                       MakeSequence(kFarFirst)};
    return sequences[kind];
}

struct KeyHash {
    size_t operator()(const std::array<double, 3>& k) const {
        size_t h = std::hash<double>()(k[0]);
        // Mixing in the shifted running hash makes the order of coordinates count, so that
        // swapping x and y generally gives another hash.
        h ^= std::hash<double>()(k[1]) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h ^= std::hash<double>()(k[2]) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        return h;
    }
};

using BaselineMap = std::unordered_map<std::array<double, 3>, int32_t, KeyHash>;

void BM_PointDict(benchmark::State& state) {
    KxOgTriMeshBuilder::Init();
    const std::vector<KxLVec3f>& positions = Positions(Sequence(state.range(0)));
    // With its minimum above its maximum the box holds no point, so the dictionary gets no hint of
    // how far the positions reach.
    const KxLBox3f unset{{1, 1, 1}, {0, 0, 0}};
    int32_t distinct = 0;
    double bytesPerPoint = 0;
    for (auto _ : state) {
        KxOgTriMesh mesh;
        const uint64_t before = KxUMemory::GetMallocBytes();
        // The dictionary is given the address of the mesh's points, so the mesh is declared first
        // and outlives it.
        auto* dict = new KxOgPointDict(unset, &mesh.points, 0);
        for (const KxLVec3f& p : positions) benchmark::DoNotOptimize(dict->Insert(p));
        distinct = dict->GetCount();
        state.PauseTiming();
        // The 24 is the size of a point's three doubles. The heap must be read before the
        // dictionary is deleted, while its memory still counts.
        const uint64_t points = KxOgArrayRef::ByteSize(mesh.points.count, 24) + sizeof(int32_t);
        bytesPerPoint = double(KxUMemory::GetMallocBytes() - before - points) / distinct;
        delete dict;
        state.ResumeTiming();
    }
    state.counters["distinct"] = distinct;
    state.counters["bytes_per_point"] = bytesPerPoint;
    // Rate and invert together give elapsed seconds divided by insertions: 6,000,000 corners over
    // 10 iterations in 3 s come to 50e-9, printed as 50n.
    state.counters["ns_per_insert"] =
        benchmark::Counter(double(positions.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    KxOgTriMeshBuilder::Term();
}

void BM_UnorderedMap(benchmark::State& state) {
    const std::vector<KxLVec3f>& positions = Positions(Sequence(state.range(0)));
    size_t distinct = 0;
    for (auto _ : state) {
        BaselineMap map;
        std::vector<KxLVec3f> stored;
        for (const KxLVec3f& p : positions) {
            // The size of stored is the number a new point will get. For a point already present
            // the old number stands and nothing is appended, so the first quad's corners are
            // numbered 0, 1, 2, 0, 2, 3.
            auto found = map.try_emplace({p.x, p.y, p.z}, int32_t(stored.size()));
            if (found.second) stored.push_back(p);
            benchmark::DoNotOptimize(found.first->second);
        }
        distinct = stored.size();
    }
    state.counters["distinct"] = double(distinct);
    state.counters["ns_per_insert"] =
        benchmark::Counter(double(positions.size()) * double(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TriMeshBuilder(benchmark::State& state) {
    KxOgTriMeshBuilder::Init();
    // The far-first sequence would not do here, since its single leading corner would shift every
    // group of three.
    const std::vector<KxLVec3f>& positions = Positions(kPlanar);
    for (auto _ : state) {
        KxOgTriMesh mesh;
        KxOgTriMeshBuilder builder(false, 0);
        builder.Begin(&mesh, 0);
        for (size_t i = 0; i + 2 < positions.size(); i += 3)
            builder.AddTriangle(positions[i], positions[i + 1], positions[i + 2]);
        builder.Finish(true);
        benchmark::DoNotOptimize(mesh.liveCount);
    }
    KxOgTriMeshBuilder::Term();
}

void BM_MapWithCornerVector(benchmark::State& state) {
    const std::vector<KxLVec3f>& positions = Positions(kPlanar);
    for (auto _ : state) {
        BaselineMap map;
        std::vector<KxLVec3f> stored;
        std::vector<int32_t> corners;
        for (const KxLVec3f& p : positions) {
            auto found = map.try_emplace({p.x, p.y, p.z}, int32_t(stored.size()));
            if (found.second) stored.push_back(p);
            // Every corner is recorded, repeated or not, which gives three numbers a triangle; the
            // vector's growth is part of the time.
            corners.push_back(found.first->second);
        }
        benchmark::DoNotOptimize(corners.data());
    }
}

}  // namespace

// Arguments show up in the names, so BM_PointDict/2 is to be read against BM_UnorderedMap/2.
BENCHMARK(BM_PointDict)->Arg(kPlanar)->Arg(kRandomHeight)->Arg(kFarFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMap)->Arg(kPlanar)->Arg(kRandomHeight)->Arg(kFarFirst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriMeshBuilder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapWithCornerVector)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
