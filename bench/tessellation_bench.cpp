// The geometry builder's polygons (BeginPolygon ... EndPolygon, with normals and colours, Flush not
// timed) against, in the same run and on the same contours: (1) raw GLU with counting callbacks
// plus the same triangles given to a KxOgTriMeshBuilder by AddTriangle with their normals and
// colours, and (2) a plain ear clipper (O(n^2) on a linked ring, single contours only) feeding the
// same builder. Every vertex lies at a position of its own. Argument: the set (0 convex quads,
// 1 convex 20-gons, 2 concave 20-point stars, 3 squares with a square hole, 4 concave outlines of
// 1,000 vertices). Times are the fastest thread CPU time of the rounds, the sides taking turns.
//
// ratio_glu: builder / (1), target at most 1.25; ratio_ear: builder / (2), target at most 1.5 on
// the convex sets, reported without a target for the concave ones. polygons_changing_memory: of
// the builder's polygons after the first, those after which the engine allocator's bytes in use
// had changed (the mesh builders' doublings only, once the vertex blocks exist).
#include <GL/gl.h>
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_timing.h"
#include "geometry/geometry_impl.h"
#include "geometry/mesh_builder.h"
#include "geometry/tri_mesh.h"
#include "runtime/memory.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kColour = 0x336699FFu;

// Contours of one polygon after another: counts[p] contours, each of lengths[c] points.
struct PolygonSet {
    std::vector<KxLVec3f> points;
    std::vector<int32_t> lengths;   // per contour
    std::vector<int32_t> contours;  // per polygon
};

void AddRing(PolygonSet* set, double cx, double cy, int32_t n, double inner, bool clockwise) {
    for (int32_t i = 0; i < n; ++i) {
        const double a = 2 * kPi * (clockwise ? n - i : i) / n;
        const double r = i % 2 ? inner : 1.0;
        set->points.push_back({cx + 0.45 * r * std::cos(a), cy + 0.45 * r * std::sin(a), 0});
    }
    set->lengths.push_back(n);
}

PolygonSet MakeSet(int32_t kind) {
    PolygonSet set;
    const int32_t counts[] = {100000, 20000, 20000, 10000, 100};
    const int32_t count = counts[kind];
    for (int32_t p = 0; p < count; ++p) {
        const double cx = p % 1000, cy = p / 1000;
        switch (kind) {
            case 0:
                AddRing(&set, cx, cy, 4, 1.0, false);
                break;
            case 1:
                AddRing(&set, cx, cy, 20, 1.0, false);
                break;
            case 2:
                AddRing(&set, cx, cy, 20, 0.4, false);
                break;
            case 3:
                AddRing(&set, cx, cy, 4, 1.0, false);
                for (int32_t i = 0; i < 4; ++i) {  // the hole, clockwise, inside
                    const double a = 2 * kPi * (4 - i) / 4 + kPi / 4;
                    set.points.push_back({cx + 0.2 * std::cos(a), cy + 0.2 * std::sin(a), 0});
                }
                set.lengths.push_back(4);
                break;
            default:
                AddRing(&set, cx, cy, 1000, 0.8, false);
                break;
        }
        set.contours.push_back(kind == 3 ? 2 : 1);
    }
    return set;
}

template <typename Contour>
void ForEachPolygon(const PolygonSet& set, Contour contour) {
    size_t point = 0, c = 0;
    for (int32_t contours : set.contours) {
        contour(-1, nullptr, 0);  // a polygon begins
        for (int32_t k = 0; k < contours; ++k, ++c) {
            contour(0, &set.points[point], set.lengths[c]);
            point += size_t(set.lengths[c]);
        }
        contour(1, nullptr, 0);  // it ends
    }
}

// The builder's run; the polygons after which the allocator's bytes had changed.
double RunBuilder(const PolygonSet& set, int32_t* changing) {
    KxOaGeometryImpl builder;
    const double start = Now();
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL | KxOaGeometryImpl::eATTR_COLOUR, 0);
    builder.SetNormal({0, 0, 1});
    builder.SetColour(kColour);
    uint64_t bytes = KxUMemory::GetAllocatedBytes();
    int32_t polygons = 0;
    *changing = 0;
    ForEachPolygon(set, [&](int32_t step, const KxLVec3f* points, int32_t n) {
        if (step < 0) {
            builder.BeginPolygon();
        } else if (step > 0) {
            builder.EndPolygon();
            const uint64_t now = KxUMemory::GetAllocatedBytes();
            if (polygons++ > 0 && now != bytes) ++*changing;
            bytes = now;
        } else {
            builder.BeginContour();
            for (int32_t i = 0; i < n; ++i) builder.AddTessVertex(points[i]);
            builder.EndContour();
        }
    });
    const double seconds = Seconds(start);
    builder.Flush();
    return seconds;
}

// Raw GLU: counting callbacks, or capturing the triangles for the baseline's builder side.
struct GluRun {
    std::vector<KxLVec3f>* capture = nullptr;
    int64_t vertices = 0;
    GLenum kind = 0;
    int32_t strip = 0;
    KxLVec3f window[3];
};

void GLAPIENTRY GluBegin(GLenum kind, void* data) {
    auto* run = static_cast<GluRun*>(data);
    run->kind = kind;
    run->strip = 0;
}

void GLAPIENTRY GluVertex(void* vertex, void* data) {
    auto* run = static_cast<GluRun*>(data);
    ++run->vertices;
    if (!run->capture) return;
    const auto* p = static_cast<const GLdouble*>(vertex);
    const KxLVec3f v = {p[0], p[1], p[2]};
    const int32_t c = run->strip++;
    if (run->kind == GL_TRIANGLES) {
        run->window[c % 3] = v;
        if (c % 3 == 2) run->capture->insert(run->capture->end(), run->window, run->window + 3);
    } else if (c < 2) {
        run->window[c] = v;
    } else if (run->kind == GL_TRIANGLE_FAN) {
        run->capture->insert(run->capture->end(), {run->window[0], run->window[1], v});
        run->window[1] = v;
    } else {
        if (c % 2 == 0)
            run->capture->insert(run->capture->end(), {run->window[0], run->window[1], v});
        else
            run->capture->insert(run->capture->end(), {run->window[1], run->window[0], v});
        run->window[0] = run->window[1];
        run->window[1] = v;
    }
}

// Crossings are rare here (the contours are simple); each new vertex keeps its own block.
void GLAPIENTRY GluCombine(GLdouble position[3], void**, GLfloat*, void** out, void*) {
    static std::vector<std::vector<GLdouble>> made;
    made.push_back({position[0], position[1], position[2]});
    *out = made.back().data();
}

void GLAPIENTRY GluError(GLenum, void*) {}

void RunGlu(const PolygonSet& set, GluRun* run) {
    GLUtesselator* tess = gluNewTess();
    gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&GluBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&GluVertex));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&GluCombine));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&GluError));
    std::vector<GLdouble> coords(set.points.size() * 3);
    for (size_t i = 0; i < set.points.size(); ++i) {
        coords[3 * i] = set.points[i].x;
        coords[3 * i + 1] = set.points[i].y;
        coords[3 * i + 2] = set.points[i].z;
    }
    size_t point = 0;
    ForEachPolygon(set, [&](int32_t step, const KxLVec3f*, int32_t n) {
        if (step < 0) {
            gluTessBeginPolygon(tess, run);
        } else if (step > 0) {
            gluTessEndPolygon(tess);
        } else {
            gluTessBeginContour(tess);
            for (int32_t i = 0; i < n; ++i, ++point)
                gluTessVertex(tess, &coords[3 * point], &coords[3 * point]);
            gluTessEndContour(tess);
        }
    });
    gluDeleteTess(tess);
}

// The triangles, three corners each, into a mesh builder with the builder's attributes.
void FeedMeshBuilder(const std::vector<KxLVec3f>& corners) {
    KxOgTriMesh mesh;
    KxOgTriMeshBuilder builder(false, 0);
    builder.Begin(&mesh, 0);
    const KxLVec3f up = {0, 0, 1};
    for (size_t i = 0; i + 2 < corners.size(); i += 3) {
        builder.AddTriangle(corners[i], corners[i + 1], corners[i + 2]);
        builder.SetTriangleNormals(up, up, up);
        builder.SetTriangleColours(kColour, kColour, kColour);
    }
    builder.Finish(false);
}

// Ear clipping of one counter-clockwise contour on a linked ring.
void ClipEars(const KxLVec3f* p, int32_t n, std::vector<int32_t>* next, std::vector<int32_t>* prev,
              std::vector<KxLVec3f>* out) {
    next->resize(size_t(n));
    prev->resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        (*next)[i] = (i + 1) % n;
        (*prev)[i] = (i + n - 1) % n;
    }
    auto cross = [&](int32_t a, int32_t b, int32_t c) {
        return (p[b].x - p[a].x) * (p[c].y - p[a].y) - (p[b].y - p[a].y) * (p[c].x - p[a].x);
    };
    int32_t left = n, v = 0, misses = 0;
    while (left > 3 && misses < left) {
        const int32_t a = (*prev)[v], c = (*next)[v];
        bool ear = cross(a, v, c) > 0;
        for (int32_t q = (*next)[c]; ear && q != a; q = (*next)[q])
            ear = !(cross(a, v, q) >= 0 && cross(v, c, q) >= 0 && cross(c, a, q) >= 0);
        if (ear) {
            out->insert(out->end(), {p[a], p[v], p[c]});
            (*next)[a] = c;
            (*prev)[c] = a;
            --left;
            misses = 0;
            v = c;
        } else {
            ++misses;
            v = c;
        }
    }
    if (left == 3) out->insert(out->end(), {p[(*prev)[v]], p[v], p[(*next)[v]]});
}

double RunEarClipper(const PolygonSet& set) {
    std::vector<int32_t> next, prev;
    std::vector<KxLVec3f> corners;
    const double start = Now();
    ForEachPolygon(set, [&](int32_t step, const KxLVec3f* points, int32_t n) {
        if (step == 0) ClipEars(points, n, &next, &prev, &corners);
    });
    FeedMeshBuilder(corners);
    return Seconds(start);
}

void BM_Polygons(benchmark::State& state) {
    KxOaGeometryImpl::Initialise();
    const int32_t kind = int32_t(state.range(0));
    const PolygonSet set = MakeSet(kind);
    std::vector<KxLVec3f> triangles;
    GluRun capture;
    capture.capture = &triangles;
    RunGlu(set, &capture);
    Fastest builder, glu, ear;
    int32_t changing = 0;
    int64_t round = 0;
    for (auto _ : state) {
        TakeTurns(
            &round, [&] { builder.seconds = std::min(builder.seconds, RunBuilder(set, &changing)); },
            [&] {
                GluRun counting;
                const double start = Now();
                RunGlu(set, &counting);
                FeedMeshBuilder(triangles);
                glu.Keep(start);
            });
        if (kind != 3) ear.seconds = std::min(ear.seconds, RunEarClipper(set));
    }
    const bool convex = kind <= 1;
    state.counters["polygons"] = double(set.contours.size());
    state.counters["triangles"] = double(triangles.size() / 3);
    state.counters["builder_ms"] = 1e3 * builder.seconds;
    state.counters["glu_ms"] = 1e3 * glu.seconds;
    state.counters["ratio_glu"] = builder.seconds / glu.seconds;
    Target(state, "glu_target_met", builder.seconds <= 1.25 * glu.seconds);
    if (kind != 3) {
        state.counters["ear_ms"] = 1e3 * ear.seconds;
        state.counters["ratio_ear"] = builder.seconds / ear.seconds;
        if (convex) Target(state, "ear_target_met", builder.seconds <= 1.5 * ear.seconds);
    }
    state.counters["polygons_changing_memory"] = changing;
    KxOaGeometryImpl::Terminate();
}

}  // namespace

BENCHMARK(BM_Polygons)->DenseRange(0, 4)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
