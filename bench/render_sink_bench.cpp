// Drawing a large triangle list through the render sinks against plain GL over the same arrays:
// client arrays against one glDrawArrays, immediate mode against a bare glBegin/glNormal/glVertex
// loop. A million independent triangles of about two pixels each over a 512 x 512 OSMesa buffer,
// lit, with the depth test on; each iteration ends with glFinish. The engine's allocations inside
// the loop are counted (operator new and the engine allocator); Mesa's own mallocs are not.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "bench/counting_new.h"
#include "bench/lit_frame.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/opengl/context.h"
#include "runtime/memory.h"
#include "testing/gl_context.h"

namespace {

constexpr int kSize = 512;
constexpr int kTriangles = 1000000;

// The shared scene: one GL context, the engine's context and the geometry, made once.
struct Scene {
    Scene() : gl(kSize, kSize) {
        KxOglGeometry::Init();
        KxOglContext::Init();
        std::mt19937 random(11);
        // Pixel size in clip space is 2 / 512; each triangle spans about two pixels.
        std::uniform_real_distribution<float> where(-0.99f, 0.99f), depth(-0.9f, 0.9f), jitter(-1, 1);
        const float pixel = 2.0f / kSize;
        std::vector<float> xyz(size_t(kTriangles) * 9);
        normals.resize(xyz.size());
        for (int t = 0; t < kTriangles; ++t) {
            const float x = where(random), y = where(random), z = depth(random);
            const float corners[9] = {x, y, z, x + 2 * pixel, y, z, x, y + 2 * pixel, z};
            for (int k = 0; k < 9; ++k) xyz[size_t(t) * 9 + k] = corners[k];
            const float nx = 0.3f * jitter(random), ny = 0.3f * jitter(random);
            for (int v = 0; v < 3; ++v) {
                float* n = &normals[size_t(t) * 9 + size_t(v) * 3];
                n[0] = nx;
                n[1] = ny;
                n[2] = 1.0f;
            }
        }
        geometry = new graphics_test::ListGeometry;
        geometry->AddRef();
        geometry->SetCoordSet(graphics_test::MakeCoords(xyz));
        auto* set = new KxOglNormalSet3f;
        set->normals.Resize(KxOglElement::kFloat3, kTriangles * 3);
        std::copy(normals.begin(), normals.end(), set->normals.Floats());
        geometry->SetNormalSet(set);
        positions = geometry->GetPositions();
    }

    // A frame's start: known GL state, lighting and depth test on.
    void BeginFrame(KxOglContext* context) {
        KxBenchBeginLitFrame(context, kSize);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    KxTestGLContext gl;
    graphics_test::ListGeometry* geometry = nullptr;
    const float* positions = nullptr;
    std::vector<float> normals;
};

Scene& GetScene() {
    static Scene scene;
    return scene;
}

// Counters shared by every benchmark: triangles per second and the engine's allocations per draw.
void Report(benchmark::State& state, long allocations, uint64_t engineBytes) {
    state.counters["triangles_per_s"] =
        benchmark::Counter(double(kTriangles) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["new_per_draw"] = double(allocations) / double(state.iterations());
    state.counters["engine_bytes_per_draw"] = double(engineBytes) / double(state.iterations());
}

template <typename Draw>
void Run(benchmark::State& state, int32_t featureBits, Draw draw) {
    Scene& scene = GetScene();
    KxOglContext context;
    context.featureBits = featureBits;
    scene.BeginFrame(&context);
    long allocations = 0;
    uint64_t engineBytes = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const long before = g_allocations.load();
        const uint64_t bytesBefore = KxUMemory::GetAllocatedBytes();
        draw(scene, &context);
        allocations += g_allocations.load() - before;
        const uint64_t bytesAfter = KxUMemory::GetAllocatedBytes();
        if (bytesAfter > bytesBefore) engineBytes += bytesAfter - bytesBefore;
        glFinish();
    }
    context.Release();
    Report(state, allocations, engineBytes);
}

void BM_GlDrawArrays(benchmark::State& state) {
    Run(state, 2, [](Scene& scene, KxOglContext*) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, scene.positions);
        glNormalPointer(GL_FLOAT, 0, scene.normals.data());
        glDrawArrays(GL_TRIANGLES, 0, kTriangles * 3);
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    });
}

void BM_RenderClientArrays(benchmark::State& state) {
    Run(state, 2, [](Scene& scene, KxOglContext* context) { scene.geometry->Render(context); });
}

// What the client-array sink would cost without gathering: one glDrawElements per triangle.
void BM_GlDrawElementsPerTriangle(benchmark::State& state) {
    Run(state, 2, [](Scene& scene, KxOglContext*) {
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, scene.positions);
        glNormalPointer(GL_FLOAT, 0, scene.normals.data());
        for (GLuint t = 0; t < GLuint(kTriangles); ++t) {
            const GLuint indices[3] = {3 * t, 3 * t + 1, 3 * t + 2};
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, indices);
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
    });
}

void BM_GlImmediateLoop(benchmark::State& state) {
    Run(state, 0, [](Scene& scene, KxOglContext*) {
        const float* p = scene.positions;
        const float* n = scene.normals.data();
        glBegin(GL_TRIANGLES);
        for (size_t v = 0; v < size_t(kTriangles) * 3; ++v) {
            glNormal3fv(n + v * 3);
            glVertex3fv(p + v * 3);
        }
        glEnd();
    });
}

void BM_RenderImmediate(benchmark::State& state) {
    Run(state, 0, [](Scene& scene, KxOglContext* context) { scene.geometry->Render(context); });
}

}  // namespace

#define KX_RENDER_BENCH(name) \
    BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)->UseRealTime()

KX_RENDER_BENCH(BM_GlDrawArrays);
KX_RENDER_BENCH(BM_RenderClientArrays);
KX_RENDER_BENCH(BM_GlDrawElementsPerTriangle);
KX_RENDER_BENCH(BM_GlImmediateLoop);
KX_RENDER_BENCH(BM_RenderImmediate);

BENCHMARK_MAIN();
