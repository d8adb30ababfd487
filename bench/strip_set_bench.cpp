// Triangle strip sets and parametric cylinders against plain OpenGL and the bare depth raster over
// the same triangles. A million small lit triangles (about two pixels each) as indexed strip sets of
// at most 65,536 vertices, in strips of 20 and of 4: client arrays against one glDrawElements of a
// prebuilt triangle index list, immediate mode against a glBegin/glNormal3fv/glVertex3fv loop over
// the strips. 100,000 cylinders of 16 segments at random placements, with and without display
// lists, against one glDrawArrays of their triangles transformed beforehand. And the occluder
// drawing of a million strip triangles on the SSE2 raster at 960 x 540 against TransformVertices and
// DrawTriangle over a prebuilt list. OSMesa 512 x 512, lighting and depth test on; each drawing
// iteration ends with glFinish. And the memory of both: the bytes a strip set's indices and strip
// lengths take, and the engine allocator's growth for 100,000 cylinders, against the raw figures
// (two bytes an entry; 88 bytes a cylinder).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "bench/lit_frame.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/occlusion/depth_raster_sse2.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "graphics/opengl/context.h"
#include "math/rotation.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "runtime/sys_info.h"
#include "testing/gl_context.h"

namespace {

constexpr int kSize = 512;
constexpr int32_t kTriangles = 1000000;
constexpr int32_t kSetVertices = 65536;
constexpr int32_t kCylinders = 100000;

// One model of strips: the strip sets, and the same vertices and triangles laid out for plain GL.
struct StripModel {
    explicit StripModel(int32_t length) : stripLength(length) {
        std::mt19937 random{uint32_t(length)};
        std::uniform_real_distribution<float> where(-0.95f, 0.95f), depth(-0.9f, 0.9f), jitter(-1, 1);
        const float pixel = 2.0f / kSize;
        const int32_t perStrip = stripLength - 2;
        const int32_t strips = (kTriangles + perStrip - 1) / perStrip;
        const int32_t stripsPerSet = kSetVertices / stripLength;
        for (int32_t s = 0; s < strips; ++s) {
            const float x = where(random), y = where(random), z = depth(random);
            const float nx = 0.3f * jitter(random), ny = 0.3f * jitter(random);
            for (int32_t k = 0; k < stripLength; ++k) {
                xyz.insert(xyz.end(), {x + float(k / 2) * 2 * pixel, y + float(k % 2) * 2 * pixel, z});
                normals.insert(normals.end(), {nx, ny, 1.0f});
            }
        }
        // The sets, each over its own run of whole strips.
        for (int32_t first = 0; first < strips; first += stripsPerSet) {
            const int32_t count = std::min(stripsPerSet, strips - first);
            const size_t from = size_t(first) * size_t(stripLength) * 3;
            const size_t to = from + size_t(count) * size_t(stripLength) * 3;
            auto* set = new KxOglTriStripSet;
            set->AddRef();
            set->SetCoordSet(graphics_test::MakeCoords(
                std::vector<float>(xyz.begin() + long(from), xyz.begin() + long(to))));
            auto* normalSet = new KxOglNormalSet3f;
            normalSet->normals.Resize(KxOglElement::kFloat3, count * stripLength);
            std::copy(normals.begin() + long(from), normals.begin() + long(to), normalSet->normals.Floats());
            set->SetNormalSet(normalSet);
            set->stripLengths.Resize(KxOglElement::kUInt16, count);
            std::fill_n(set->stripLengths.UShorts(), count, uint16_t(stripLength));
            set->indices.Resize(KxOglElement::kUInt16, count * stripLength);
            uint16_t* index = set->indices.UShorts();
            for (int32_t i = 0; i < count * stripLength; ++i) index[i] = uint16_t(i);
            sets.push_back(set);
        }
        // The same triangles in the same order and winding as one list over all vertices.
        for (int32_t s = 0; s < strips; ++s) {
            const uint32_t base = uint32_t(s * stripLength);
            for (uint32_t k = 0; k < uint32_t(perStrip); ++k) {
                if (k % 2 == 0) {
                    triangles.insert(triangles.end(), {base + k, base + k + 1, base + k + 2});
                } else {
                    triangles.insert(triangles.end(), {base + k + 1, base + k, base + k + 2});
                }
            }
        }
    }
    ~StripModel() {
        for (KxOglTriStripSet* set : sets) KxOglNode::Release(set);
    }
    StripModel(const StripModel&) = delete;
    StripModel& operator=(const StripModel&) = delete;

    int32_t stripLength;
    std::vector<float> xyz;
    std::vector<float> normals;
    std::vector<uint32_t> triangles;
    std::vector<KxOglTriStripSet*> sets;
};

// Collects what a shape emits as positions and normals, moved by an offset.
class TriangleCollector : public KxOglSimplePrimitives {
public:
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override {
        for (const KxOglVertex* v : {&a, &b, &c}) {
            for (int i = 0; i < 3; ++i) {
                xyz.push_back(v->position[i] + offset[i]);
                normals.push_back(v->normal[i]);
            }
        }
    }
    float offset[3] = {0, 0, 0};
    std::vector<float> xyz;
    std::vector<float> normals;
};

// Small cylinders at random placements and the same triangles placed beforehand.
struct CylinderModel {
    CylinderModel() {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> where(-0.9f, 0.9f), turn(-1, 1);
        TriangleCollector placed;
        placed.attributeFlags = eKxOglNormals;
        for (int32_t i = 0; i < kCylinders; ++i) {
            const KxLVec3f start{where(random), where(random), where(random)};
            KxLVec3f axis{turn(random), turn(random), turn(random)};
            const double length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) + 1e-3;
            axis = {axis.x / length * 0.03, axis.y / length * 0.03, axis.z / length * 0.03};
            // u and v: any pair square to the axis.
            KxLVec3f u =
                std::fabs(axis.x) < 0.02 ? KxLVec3f{0, -axis.z, axis.y} : KxLVec3f{-axis.y, axis.x, 0};
            const double ul = std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z);
            u = {u.x / ul, u.y / ul, u.z / ul};
            const double al = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
            const KxLVec3f w{axis.x / al, axis.y / al, axis.z / al};
            const KxLVec3f v{w.y * u.z - w.z * u.y, w.z * u.x - w.x * u.z, w.x * u.y - w.y * u.x};
            const KxLVec3f end{start.x + axis.x, start.y + axis.y, start.z + axis.z};
            KxLVec3f placement;
            KxOglParametricCylinder* cylinder =
                KxOglParametricCylinder::Create(start, end, u, v, 0.006, 16, &placement, nullptr, nullptr);
            cylinder->AddRef();
            cylinders.push_back(cylinder);
            const float offset[3] = {float(placement.x), float(placement.y), float(placement.z)};
            placements.insert(placements.end(), offset, offset + 3);
            std::copy(offset, offset + 3, placed.offset);
            cylinder->EmitPrimitives(&placed);
        }
        xyz = std::move(placed.xyz);
        normals = std::move(placed.normals);
    }
    ~CylinderModel() {
        for (KxOglParametricCylinder* cylinder : cylinders) KxOglNode::Release(cylinder);
    }
    CylinderModel(const CylinderModel&) = delete;
    CylinderModel& operator=(const CylinderModel&) = delete;

    std::vector<KxOglParametricCylinder*> cylinders;
    std::vector<float> placements;
    std::vector<float> xyz;
    std::vector<float> normals;
};

// The GL context and the engine's components, made once; the models on first use.
struct Scene {
    Scene() : gl(kSize, kSize) {
        KxUString::Init();
        KxOglContext::Init();
        KxOglTriStripSet::Init();
        KxOglParametricCylinder::Init();
        KxOglSetParametricPrimitivesEnabled(0);
    }
    ~Scene() {
        strips20.reset();
        strips4.reset();
        cylinders.reset();
        KxOglParametricCylinder::Term();
        KxOglTriStripSet::Term();
        KxOglContext::Term();
        KxUString::Term();
    }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    StripModel& Strips(int32_t length) {
        std::unique_ptr<StripModel>& model = length == 20 ? strips20 : strips4;
        if (!model) model = std::make_unique<StripModel>(length);
        return *model;
    }
    CylinderModel& Cylinders() {
        if (!cylinders) cylinders = std::make_unique<CylinderModel>();
        return *cylinders;
    }

    KxTestGLContext gl;
    std::unique_ptr<StripModel> strips20, strips4;
    std::unique_ptr<CylinderModel> cylinders;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

template <typename Draw>
void Run(benchmark::State& state, int32_t featureBits, double triangles, Draw draw) {
    KxOglContext context;
    context.featureBits = featureBits;
    KxBenchBeginLitFrame(&context, kSize);
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(&context);
        glFinish();
    }
    context.Release();
    state.counters["triangles_per_s"] =
        benchmark::Counter(triangles * double(state.iterations()), benchmark::Counter::kIsRate);
}

void DrawTrianglesFromArrays(const float* xyz, const float* normals, const std::vector<uint32_t>* indices,
                             GLsizei vertices) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, xyz);
    glNormalPointer(GL_FLOAT, 0, normals);
    if (indices) {
        glDrawElements(GL_TRIANGLES, GLsizei(indices->size()), GL_UNSIGNED_INT, indices->data());
    } else {
        glDrawArrays(GL_TRIANGLES, 0, vertices);
    }
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// range(0): strip length 20 or 4.
void BM_StripsGlDrawElements(benchmark::State& state) {
    StripModel& model = GetScene().Strips(int32_t(state.range(0)));
    Run(state, 2, double(model.triangles.size() / 3), [&model](KxOglContext*) {
        DrawTrianglesFromArrays(model.xyz.data(), model.normals.data(), &model.triangles, 0);
    });
}

void BM_StripsRenderClientArrays(benchmark::State& state) {
    StripModel& model = GetScene().Strips(int32_t(state.range(0)));
    Run(state, 2, double(model.triangles.size() / 3), [&model](KxOglContext* context) {
        for (KxOglTriStripSet* set : model.sets) set->Render(context);
    });
}

void BM_StripsGlImmediateLoop(benchmark::State& state) {
    StripModel& model = GetScene().Strips(int32_t(state.range(0)));
    Run(state, 0, double(model.triangles.size() / 3), [&model](KxOglContext*) {
        const float* p = model.xyz.data();
        const float* n = model.normals.data();
        const size_t vertices = model.xyz.size() / 3;
        for (size_t first = 0; first < vertices; first += size_t(model.stripLength)) {
            glBegin(GL_TRIANGLE_STRIP);
            for (size_t v = first; v < first + size_t(model.stripLength); ++v) {
                glNormal3fv(n + v * 3);
                glVertex3fv(p + v * 3);
            }
            glEnd();
        }
    });
}

void BM_StripsRenderImmediate(benchmark::State& state) {
    StripModel& model = GetScene().Strips(int32_t(state.range(0)));
    Run(state, 0, double(model.triangles.size() / 3), [&model](KxOglContext* context) {
        for (KxOglTriStripSet* set : model.sets) set->Render(context);
    });
}

void BM_CylindersGlDrawArrays(benchmark::State& state) {
    CylinderModel& model = GetScene().Cylinders();
    Run(state, 2, double(model.xyz.size() / 9), [&model](KxOglContext*) {
        DrawTrianglesFromArrays(model.xyz.data(), model.normals.data(), nullptr,
                                GLsizei(model.xyz.size() / 3));
    });
}

// range(0): 1 with display lists, 0 without.
void BM_CylindersRender(benchmark::State& state) {
    CylinderModel& model = GetScene().Cylinders();
    const bool lists = state.range(0) != 0;
    KxOglSetUseDisplayLists(lists ? 1 : 0);
    Run(state, 2, double(model.xyz.size() / 9), [&model, lists](KxOglContext* context) {
        context->displayListsAllowed = lists ? 1 : 0;
        const float* at = model.placements.data();
        for (KxOglParametricCylinder* cylinder : model.cylinders) {
            glPushMatrix();
            glTranslatef(at[0], at[1], at[2]);
            cylinder->Render(context);
            glPopMatrix();
            at += 3;
        }
    });
    KxOglSetUseDisplayLists(1);
}

// An SSE2 raster over 960 x 540, orthographic over the strips' clip-space square.
#if KX_DEPTH_RASTER_VECTOR
std::unique_ptr<KxOglSoftwareDepthBuffer> MakeDepthBuffer() {
    auto buffer = std::make_unique<KxOglSoftwareDepthBuffer>();
    buffer->SetImplementation(new KxOglSoftwareDepthBufferSSE2(buffer.get()));
    buffer->viewWidth = 960;
    buffer->viewHeight = 540;
    // Looking down -z from z = 2 at the strips between z = -0.9 and 0.9.
    buffer->SetOrthographic(-1, 1, -1, 1, 0.5, 5);
    const KxLRotation level = {0, 0, 0, 1};
    const KxLVec3f origin = {0, 0, 2};
    buffer->SetCamera(&level, &origin);
    buffer->Resize();
    buffer->Clear();
    buffer->BeginFrame();
    return buffer;
}
#endif

// range(0): 1 the strip sets' DrawOccluder, 0 the bare raster over prebuilt per-set triangle lists.
void BM_StripOccluders(benchmark::State& state) {
#if !KX_DEPTH_RASTER_VECTOR
    state.SkipWithError("this build has no SSE2 raster");
    return;
#else
    if (!KxUSysInfo::HasSSE2()) {
        state.SkipWithError("the processor lacks SSE2");
        return;
    }
    StripModel& model = GetScene().Strips(20);
    const bool sets = state.range(0) != 0;
    std::vector<std::vector<int32_t> > lists;
    for (KxOglTriStripSet* set : model.sets) {
        std::vector<int32_t>& list = lists.emplace_back();
        KxOglTriStripSet::ForEachTriangle(set->stripLengths.UShorts(), set->GetStripCount(),
                                          set->indices.UShorts(),
                                          [&list](uint32_t a, uint32_t b, uint32_t c) {
                                              list.insert(list.end(), {int32_t(a), int32_t(b), int32_t(c)});
                                              return false;
                                          });
    }
    auto buffer = MakeDepthBuffer();
    KxOglSoftwareDepthBufferImpl* raster = buffer->impl;
    for (auto _ : state) {
        buffer->Clear();
        if (sets) {
            for (KxOglTriStripSet* set : model.sets) set->DrawOccluder(buffer.get());
        } else {
            for (size_t s = 0; s < model.sets.size(); ++s) {
                raster->TransformVertices(model.sets[s]->GetPositions(), model.sets[s]->GetPositionCount());
                buffer->BeginShape();
                const std::vector<int32_t>& t = lists[s];
                for (size_t i = 0; i + 2 < t.size(); i += 3) raster->DrawTriangle(t[i], t[i + 1], t[i + 2]);
                raster->Flush();
            }
        }
        benchmark::DoNotOptimize(buffer->depth[0]);
    }
    state.counters["triangles_per_s"] = benchmark::Counter(
        double(model.triangles.size() / 3) * double(state.iterations()), benchmark::Counter::kIsRate);
#endif
}

// The engine allocator's growth over 100,000 new cylinders and circles, before any strip set is
// cached, against their 88- and 80-byte budgets.
void BM_ParametricMemory(benchmark::State& state) {
    GetScene();
    KxOglParametricCircle::Init();
    const KxLVec3f origin{0, 0, 0}, end{0, 0, 1}, u{1, 0, 0}, v{0, 1, 0};
    std::vector<KxOglNode*> nodes;
    nodes.reserve(size_t(kCylinders));
    double cylinderBytes = 0, circleBytes = 0;
    for (auto _ : state) {
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        for (int32_t i = 0; i < kCylinders; ++i) {
            nodes.push_back(KxOglParametricCylinder::Create(origin, end, u, v, 0.01 + i * 1e-7, 16, nullptr,
                                                            nullptr, nullptr));
            nodes.back()->AddRef();
        }
        const uint64_t cylinders = KxUMemory::GetAllocatedBytes();
        for (int32_t i = 0; i < kCylinders; ++i) {
            nodes.push_back(
                KxOglParametricCircle::Create(origin, u, v, 0.01 + i * 1e-7, 16, nullptr, nullptr, nullptr));
            nodes.back()->AddRef();
        }
        const uint64_t circles = KxUMemory::GetAllocatedBytes();
        cylinderBytes = double(cylinders - before) / kCylinders;
        circleBytes = double(circles - cylinders) / kCylinders;
        for (KxOglNode* node : nodes) KxOglNode::Release(node);
        nodes.clear();
    }
    KxOglParametricCircle::Term();
    state.counters["cylinder_bytes"] = cylinderBytes;
    state.counters["circle_bytes"] = circleBytes;
    state.counters["cylinders_vs_8.8MB"] = cylinderBytes * kCylinders / 8.8e6;
    state.counters["circles_vs_8.0MB"] = circleBytes * kCylinders / 8.0e6;
}

// Bytes a strip set's index and strip-length arrays take per entry, against the two of an
// unsigned short.
void BM_StripSetIndexMemory(benchmark::State& state) {
    GetScene();
    constexpr int32_t kStrips = kSetVertices / 20;
    double bytesPerEntry = 0;
    for (auto _ : state) {
        auto* set = new KxOglTriStripSet;
        set->AddRef();
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        set->stripLengths.Resize(KxOglElement::kUInt16, kStrips);
        set->indices.Resize(KxOglElement::kUInt16, kStrips * 20);
        bytesPerEntry = double(KxUMemory::GetAllocatedBytes() - before) / (kStrips * 21);
        KxOglNode::Release(set);
    }
    state.counters["bytes_per_entry"] = bytesPerEntry;
    state.counters["vs_2_bytes"] = bytesPerEntry / 2;
}

}  // namespace

#define KX_STRIP_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()

KX_STRIP_BENCH(BM_StripsGlDrawElements)->Arg(20)->Arg(4);
KX_STRIP_BENCH(BM_StripsRenderClientArrays)->Arg(20)->Arg(4);
KX_STRIP_BENCH(BM_StripsGlImmediateLoop)->Arg(20)->Arg(4);
KX_STRIP_BENCH(BM_StripsRenderImmediate)->Arg(20)->Arg(4);
KX_STRIP_BENCH(BM_CylindersGlDrawArrays);
KX_STRIP_BENCH(BM_CylindersRender)->Arg(1)->Arg(0);
KX_STRIP_BENCH(BM_StripOccluders)->Arg(1)->Arg(0);
BENCHMARK(BM_ParametricMemory)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StripSetIndexMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
