// The geometry builder from BeginPrimitives to the end of Flush with default options, over about
// 1,000,000 triangles: argument 0 a planar grid of positions only, 1 4,000 closed spheres of 256
// triangles, 2 250 discs of 4,096 segments (AddEllipse, normals on), 3 the grid at 4,000,000.
// The baseline, in the same run and on the same triangles: welding by std::unordered_map into
// 16-bit indexed triangle lists cut every 65,536 vertices (float positions, short normals where
// normals are given; no shells, smoothing, strips or splits). Times are the fastest thread CPU
// time of the rounds, the two sides taking turns.
//
// ratio: builder / baseline (target at most 10 for the grid and the spheres); ns_per_triangle
// (for the discs within 2x of the grid, for the large grid within 1.4x of the grid: compare the
// rows); bytes_per_triangle and strip_vertices_per_triangle over the pieces made; indexed_pieces
// (the grid's pieces all indexed, at most 16 bytes a triangle); finish_peak_ratio, the most the
// engine allocator held above its level before the build while a mesh finished, over what it held
// when that finishing started (target at most 3), with both in MiB.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "runtime/memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Input {
    std::vector<KxLVec3f> corners;  // three a triangle
    bool discs = false;
};

void Grid(Input* in, int32_t columns, int32_t rows) {
    for (int32_t j = 0; j < rows; ++j)
        for (int32_t i = 0; i < columns; ++i) {
            const KxLVec3f a = {double(i), double(j), 0}, b = {i + 1.0, double(j), 0},
                           c = {i + 1.0, j + 1.0, 0}, d = {double(i), j + 1.0, 0};
            in->corners.insert(in->corners.end(), {a, b, c, a, c, d});
        }
}

// 16 slices and 9 stacks: 32 cap triangles and 224 between, closed.
void Spheres(Input* in, int32_t count) {
    constexpr int32_t kSlices = 16, kStacks = 9;
    for (int32_t s = 0; s < count; ++s) {
        const double cx = 3.0 * (s % 64), cy = 3.0 * (s / 64);
        auto at = [&](int32_t stack, int32_t slice) {
            const double t = kPi * stack / kStacks, p = 2 * kPi * (slice % kSlices) / kSlices;
            if (stack == 0) return KxLVec3f{cx, cy, 1};
            if (stack == kStacks) return KxLVec3f{cx, cy, -1};
            return KxLVec3f{cx + std::sin(t) * std::cos(p), cy + std::sin(t) * std::sin(p), std::cos(t)};
        };
        for (int32_t k = 0; k < kStacks; ++k)
            for (int32_t l = 0; l < kSlices; ++l) {
                const KxLVec3f a = at(k, l), b = at(k + 1, l), c = at(k + 1, l + 1), d = at(k, l + 1);
                if (k > 0) in->corners.insert(in->corners.end(), {a, b, d});
                if (k < kStacks - 1) in->corners.insert(in->corners.end(), {d, b, c});
            }
    }
}

Input MakeInput(int32_t kind) {
    Input in;
    if (kind == 0) Grid(&in, 1000, 500);
    if (kind == 1) Spheres(&in, 4000);
    if (kind == 2) {
        in.discs = true;
        for (int32_t d = 0; d < 250; ++d) {  // the baseline's triangles of the same fans
            const double cx = 3.0 * d;
            for (int32_t i = 0; i < 4096; ++i) {
                const double a0 = 2 * kPi * i / 4096, a1 = 2 * kPi * (i + 1) / 4096;
                in.corners.insert(in.corners.end(),
                                  {KxLVec3f{cx, 0, 0}, KxLVec3f{cx + std::cos(a0), std::sin(a0), 0},
                                   KxLVec3f{cx + std::cos(a1), std::sin(a1), 0}});
            }
        }
    }
    if (kind == 3) Grid(&in, 2000, 1000);
    return in;
}

struct Made {
    int32_t pieces = 0;
    int32_t indexed = 0;
    double bytes = 0;
    double stripVertices = 0;
    double triangles = 0;
    double finishStartBytes = 0;  // of the finishing with the highest peak ratio
    double finishPeakBytes = 0;
};

// A builder that watches the engine allocator while each mesh becomes pieces: the bytes above the
// level before the build when finishing starts, and the most above it until finishing ends.
class PeakWatchingBuilder : public KxOaGeometryImpl {
public:
    PeakWatchingBuilder() : m_base(KxUMemory::GetAllocatedBytes()) {}

    void MakePieces(KxOgIncidenceMesh* mesh, MeshKind kind) override {
        const double start = double(KxUMemory::ResetPeakAllocatedBytes() - m_base);
        KxOaGeometryImpl::MakePieces(mesh, kind);
        const double peak = double(KxUMemory::GetPeakAllocatedBytes() - m_base);
        if (start > 0 && (worstStart == 0 || peak / start > worstPeak / worstStart)) {
            worstStart = start;
            worstPeak = peak;
        }
    }

    double worstStart = 0;
    double worstPeak = 0;

private:
    uint64_t m_base;
};

double RunBuilder(const Input& in, Made* made) {
    PeakWatchingBuilder builder;
    const double start = Now();
    if (in.discs) {
        builder.SetParametricPrimitives(0);  // tessellated here, not drawn from parameters
        builder.SetChordTolerance(1e-12);    // 4,096 segments a disc
        builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
        for (int32_t d = 0; d < 250; ++d) builder.AddEllipse({3.0 * d, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0);
    } else {
        builder.BeginPrimitives(0, 0);
        for (const KxLVec3f& p : in.corners) builder.AddTriangleVertex(p);
    }
    builder.Flush();
    const double seconds = Seconds(start);
    *made = Made();
    made->finishStartBytes = builder.worstStart;
    made->finishPeakBytes = builder.worstPeak;
    for (int32_t i = 0; i < builder.Pieces().GetLength(); ++i) {
        const KxOaGeometryPiece* piece = builder.Pieces().GetAt(i);
        ++made->pieces;
        made->triangles += piece->primitiveCount;
        auto* set = static_cast<KxOglTriStripSet*>(piece->geometryRef->PeekGeometry());
        if (!set || set->GetType() != KxOglTriStripSet::GetClassType()) continue;
        made->indexed += set->IsIndexed();
        const double vertices = set->GetPositionCount();
        made->bytes += vertices * 12 + (set->GetNormalSet() ? vertices * 6 : 0) + set->indices.GetByteSize() +
                       set->stripLengths.GetByteSize();
        for (int32_t s = 0; s < set->GetStripCount(); ++s)
            made->stripVertices += set->stripLengths.UShorts()[s];
    }
    return seconds;
}

struct FloatKey {
    float p[3];
    bool operator==(const FloatKey& o) const { return std::memcmp(p, o.p, sizeof p) == 0; }
};
struct FloatKeyHash {
    size_t operator()(const FloatKey& k) const {
        uint32_t w[3];
        std::memcpy(w, k.p, sizeof w);
        return size_t(w[0]) * 73856093u ^ size_t(w[1]) * 19349663u ^ size_t(w[2]) * 83492791u;
    }
};

// Welded 16-bit triangle lists, a new list every 65,536 vertices.
double RunBaseline(const Input& in) {
    const double start = Now();
    std::vector<std::vector<float>> positions(1);
    std::vector<std::vector<int16_t>> normals(1);
    std::vector<std::vector<uint16_t>> indices(1);
    std::unordered_map<FloatKey, uint32_t, FloatKeyHash> welded;
    for (size_t t = 0; t + 2 < in.corners.size(); t += 3) {
        if (positions.back().size() / 3 + 3 > 65536) {
            positions.emplace_back();
            normals.emplace_back();
            indices.emplace_back();
            welded.clear();
        }
        for (size_t k = 0; k < 3; ++k) {
            const KxLVec3f& p = in.corners[t + k];
            const FloatKey key = {{float(p.x), float(p.y), float(p.z)}};
            auto [it, added] = welded.try_emplace(key, uint32_t(positions.back().size() / 3));
            if (added) {
                positions.back().insert(positions.back().end(), key.p, key.p + 3);
                if (in.discs) normals.back().insert(normals.back().end(), {0, 0, 32767});
            }
            indices.back().push_back(uint16_t(it->second));
        }
    }
    benchmark::DoNotOptimize(indices.data());
    return Seconds(start);
}

void BM_GeometryBuild(benchmark::State& state) {
    KxOaGeometryImpl::Initialise();
    const int32_t kind = int32_t(state.range(0));
    const Input in = MakeInput(kind);
    Fastest builder, baseline;
    Made made;
    int64_t round = 0;
    for (auto _ : state)
        TakeTurns(
            &round, [&] { builder.seconds = std::min(builder.seconds, RunBuilder(in, &made)); },
            [&] { baseline.seconds = std::min(baseline.seconds, RunBaseline(in)); });
    const double triangles = made.triangles;
    state.counters["triangles"] = triangles;
    state.counters["builder_ms"] = 1e3 * builder.seconds;
    state.counters["baseline_ms"] = 1e3 * baseline.seconds;
    state.counters["ratio"] = builder.seconds / baseline.seconds;
    state.counters["triangles_per_s"] = triangles / builder.seconds;
    state.counters["ns_per_triangle"] = 1e9 * builder.seconds / triangles;
    state.counters["pieces"] = made.pieces;
    state.counters["indexed_pieces"] = made.indexed;
    state.counters["bytes_per_triangle"] = made.bytes / triangles;
    state.counters["strip_vertices_per_triangle"] = made.stripVertices / triangles;
    state.counters["finish_start_mib"] = made.finishStartBytes / (1 << 20);
    state.counters["finish_peak_mib"] = made.finishPeakBytes / (1 << 20);
    state.counters["finish_peak_ratio"] = made.finishPeakBytes / made.finishStartBytes;
    Target(state, "finish_peak_met", made.finishPeakBytes <= 3 * made.finishStartBytes);
    if (kind <= 1) Target(state, "ratio_target_met", builder.seconds <= 10 * baseline.seconds);
    if (kind == 0)
        Target(state, "grid_pieces_met", made.indexed == made.pieces && made.bytes <= 16 * triangles);
    KxOaGeometryImpl::Terminate();
}

}  // namespace

BENCHMARK(BM_GeometryBuild)->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
