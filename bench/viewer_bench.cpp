// The viewer painting an opened document: 1,000 strip-set shapes of 1,000 triangles each (10^6
// triangles) written to a native document, opened through the kernel and painted by a 1024 by 768
// OSMesa viewer, occlusion off. One complete frame that is not progressive, against a plain loop
// that binds the same vertex arrays and calls glDrawArrays once per shape after the same clear;
// and a progressive frame of budget 0.1 s against its budget.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/zor_bench_document.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/render_context.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int32_t kShapes = 1000;
constexpr int32_t kTriangles = 1000;
constexpr double kBudget = 0.1;

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Notes the shapes a frame hands over, drawing none of them.
class ShapeRecorder : public KxOaRenderHook {
public:
    void OnFrameBegin(KxOaGLContext*) override {}
    void OnFrameEnd(KxOaGLContext*, int32_t) override {}
    bool DrawShape(KxOaGLContext*, KxOaCoreShape* shape, KxOglDrawRequest*) override {
        shapes.push_back(shape);
        return true;
    }
    std::vector<KxOaCoreShape*> shapes;
};

// A strip of the document as the plain loop draws it.
struct Strip {
    const float* xyz;
    int32_t vertices;
    double origin[3];
};

// The document written, opened and framed by the viewer's camera: the 40 by 25 grid of strips in
// the plane z = 0 seen from above.
class Document {
public:
    Document() : m_engine(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        zor_testing::Model model;
        model.nodes = kShapes;
        model.geometries = kShapes;
        model.stripTriangles = kTriangles;
        model.statistics = u"Viewer benchmark";
        const std::string path = m_dir.File("strips.zor");
        opened = zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
                 kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64 &&
                 kernel->GetRootPartition() != nullptr;
        viewer = std::make_unique<KxTestOSMesaViewer>(kWidth, kHeight);
        if (!opened) return;
        viewer->AttachGraphics(0, viewer->GetGraphics());
        viewer->SetScene(kernel->GetRootPartition());
        viewer->LookUnlit({20, 12.5, 40}, 0.4);
        KxOcPrioritizedTraversal& traversal = viewer->renderTraversal;
        traversal.minScreenArea = 0;
        traversal.minScreenSize = 0;
        // Warm up: every geometry loaded, then the shapes of a frame noted for the plain loop.
        SetProgressive(false);
        for (int i = 0; i < 3; ++i) Paint();
        ShapeRecorder recorder;
        viewer->SetRenderHook(&recorder);
        Paint();
        viewer->SetRenderHook(nullptr);
        for (KxOaCoreShape* shape : recorder.shapes) {
            KxOglGeomRef* reference = shape->geometryRef;
            auto* strips = reference ? static_cast<KxOglTriStripSet*>(reference->PeekGeometry()) : nullptr;
            KxOglCoordSet* set = strips ? strips->GetCoordSet() : nullptr;
            if (!set || set->GetType() != KxOglCoordSet3f::GetClassType()) continue;
            auto* coords = static_cast<KxOglCoordSet3f*>(set);
            Strip strip = {coords->points.Floats(), coords->points.GetCount(KxOglElement::kFloat3), {}};
            for (int k = 0; k < 3; ++k) strip.origin[k] = reference->translation[k];
            m_strips.push_back(strip);
        }
    }
    ~Document() {
        viewer.reset();
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    void SetProgressive(bool progressive) {
        KxOcPrioritizedTraversal& traversal = viewer->renderTraversal;
        traversal.progressiveMode = progressive ? 1 : 0;
        traversal.frameBudget = kBudget;
    }

    // One complete paint of a new frame; the shapes it drew.
    uint32_t Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
        glFinish();
        return viewer->GetShapesDrawn();
    }

    // The same strips by hand after the same clear, in the viewer's matrices.
    void PlainLoop() {
        viewer->BeginFrame(1);
        viewer->GetOglContext()->Reset(1);
        viewer->DrawBackground();
        glViewport(0, 0, kWidth, kHeight);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double top = 0.4;  // the tangent of half the height angle
        const double aspect = double(kWidth) / kHeight;
        glFrustum(-top * aspect, top * aspect, -top, top, 1.0, 100.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(0.8f, 0.8f, 0.8f);
        glEnableClientState(GL_VERTEX_ARRAY);
        for (const Strip& strip : m_strips) {
            glPushMatrix();
            glTranslated(strip.origin[0] - 20, strip.origin[1] - 12.5, strip.origin[2] - 40);
            glVertexPointer(3, GL_FLOAT, 0, strip.xyz);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, strip.vertices);
            glPopMatrix();
        }
        glDisableClientState(GL_VERTEX_ARRAY);
        glFinish();
        viewer->GetOglContext()->Release();
    }

    size_t StripCount() const { return m_strips.size(); }

    std::unique_ptr<KxOpKernel> kernel;
    std::unique_ptr<KxTestOSMesaViewer> viewer;
    bool opened = false;

private:
    KxTestTempDir m_dir;
    KxBenchZorEngine m_engine;
    std::vector<Strip> m_strips;
};

void CompletePaint(benchmark::State& state) {
    Document document;
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    document.SetProgressive(false);
    uint32_t drawn = 0;
    double paintSeconds = 0;
    double plainSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        drawn = document.Paint();
        paintSeconds += Seconds(start);
        start = std::chrono::steady_clock::now();
        document.PlainLoop();
        plainSeconds += Seconds(start);
    }
    const double frames = double(state.iterations());
    const double ratio = paintSeconds / plainSeconds;
    state.counters["ms_per_paint"] = 1e3 * paintSeconds / frames;
    state.counters["ms_per_plain_loop"] = 1e3 * plainSeconds / frames;
    state.counters["shapes_drawn"] = drawn;
    state.counters["ratio"] = ratio;
    if (drawn != uint32_t(kShapes) || document.StripCount() != size_t(kShapes))
        state.SkipWithError(("the paint drew " + std::to_string(drawn) + " shapes and noted " +
                             std::to_string(document.StripCount()) + " strips, not every shape")
                                .c_str());
    else if (ratio > 1.5)
        state.SkipWithError(
            ("the paint takes " + std::to_string(ratio) + "x the plain loop, more than 1.5x").c_str());
}

void ProgressivePaint(benchmark::State& state) {
    Document document;
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    document.SetProgressive(true);
    double worst = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        document.Paint();
        const double seconds = Seconds(start);
        total += seconds;
        worst = std::max(worst, seconds);
    }
    state.counters["ms_per_paint"] = 1e3 * total / double(state.iterations());
    state.counters["worst_ms"] = 1e3 * worst;
    state.counters["budget_ratio"] = worst / kBudget;
    if (worst > 1.2 * kBudget)
        state.SkipWithError(
            ("a progressive paint took " + std::to_string(worst) + " s, more than 1.2x its budget").c_str());
}

}  // namespace

BENCHMARK(CompletePaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ProgressivePaint)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
