// The viewer painting an opened document: 1,000 strip-set shapes of 1,000 triangles each (10^6
// triangles) written to a native document, opened through the kernel and painted by a 1024 by 768
// OSMesa viewer, occlusion off. One complete frame that is not progressive, against a plain loop
// that binds the same vertex arrays and calls glDrawArrays once per shape after the same clear;
// and a progressive frame of budget 0.1 s against its budget. Then picks through the viewer over
// 10^6 loaded 12-triangle boxes: the nearest at a pixel against testing every shape's box against
// the same pick frustum in a plain loop, and a rectangle holding about 1 % of the shapes against
// the exact tests of those shapes alone; no heap allocation per pick after the first.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/box_grid.h"
#include "bench/counting_new.h"
#include "bench/shape_recorder.h"
#include "bench/zor_bench_document.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "math/pick_frustum.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/core_shape_testing.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "viewer/hierarchy_builder.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"
#include "viewer/walk_testing.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int32_t kShapes = 1000;
constexpr int32_t kTriangles = 1000;
constexpr double kBudget = 0.1;

double WallSeconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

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
        KxBenchShapeRecorder recorder;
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
    zor_plugin_testing::DocumentEngine m_engine;
    std::vector<Strip> m_strips;
};

void CompletePaint(benchmark::State& state) {
    Document document;
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    document.SetProgressive(false);
    // The test host's records room enough, so that what the heap counter sees is the viewer's.
    KxTestOSMesaViewer& host = *document.viewer;
    for (auto* records : {&host.redrawRequests, &host.frameKinds}) records->reserve(records->size() + 1000);
    host.renderTargets.reserve(host.renderTargets.size() + 1000);
    host.presents.reserve(host.presents.size() + 1000);
    uint32_t drawn = 0;
    double paintSeconds = 0;
    double plainSeconds = 0;
    long allocations = 0;
    for (auto _ : state) {
        const long before = g_allocations.load();
        auto start = std::chrono::steady_clock::now();
        drawn = document.Paint();
        paintSeconds += WallSeconds(start);
        allocations += g_allocations.load() - before;
        start = std::chrono::steady_clock::now();
        document.PlainLoop();
        plainSeconds += WallSeconds(start);
    }
    const double frames = double(state.iterations());
    const double ratio = paintSeconds / plainSeconds;
    state.counters["ms_per_paint"] = 1e3 * paintSeconds / frames;
    state.counters["ms_per_plain_loop"] = 1e3 * plainSeconds / frames;
    state.counters["shapes_drawn"] = drawn;
    state.counters["allocations_per_paint"] = double(allocations) / frames;
    Target(state, "no_heap_allocation_per_paint", allocations == 0);
    Target(state, "within_1.5x_of_the_plain_loop", ratio <= 1.5);
    state.counters["ratio"] = ratio;
    if (drawn != uint32_t(kShapes) || document.StripCount() != size_t(kShapes))
        state.SkipWithError(("the paint drew " + std::to_string(drawn) + " shapes and noted " +
                             std::to_string(document.StripCount()) + " strips, not every shape")
                                .c_str());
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
        const double seconds = WallSeconds(start);
        total += seconds;
        worst = std::max(worst, seconds);
    }
    state.counters["ms_per_paint"] = 1e3 * total / double(state.iterations());
    state.counters["worst_ms"] = 1e3 * worst;
    state.counters["budget_ratio"] = worst / kBudget;
    // A miss is reported, not fatal: the paint's budget is the traversal's, and the rasteriser's
    // threads share the machine with whatever else runs.
    Target(state, "within_1.2x_of_the_budget", worst <= 1.2 * kBudget);
}

// The two taking turns, as TimeTakingTurns times them; the heap allocations of all the rounds.
template <typename Measured, typename Baseline>
long TimeInTurns(benchmark::State& state, Fastest* measured, Fastest* baseline, Measured&& a, Baseline&& b) {
    const long heap = g_allocations.load();
    TimeTakingTurns(state, measured, baseline, a, b);
    return g_allocations.load() - heap;
}

void PickNearestAgainstABoxLoop(benchmark::State& state) {
    BoxGrid grid;
    const KxLBox2f pixel = {{0.4995, 0.4995}, {0.5005, 0.5005}};
    KxLVec3f hit;
    KxOcShape* nearest = grid.viewer->PickNearest(pixel, false, &hit, 0, 0);
    Fastest viewer, loop;
    const long allocations = TimeInTurns(
        state, &viewer, &loop,
        [&] { benchmark::DoNotOptimize(grid.viewer->PickNearest(pixel, false, &hit, 0, 0)); },
        [&] { grid.BoxLoop(); });
    state.counters["viewer_us"] = 1e6 * viewer.seconds;
    state.counters["box_loop_us"] = 1e6 * loop.seconds;
    state.counters["loop_over_viewer"] = loop.seconds / viewer.seconds;
    state.counters["allocations"] = double(allocations);
    Target(state, "at_least_100x_the_box_loop", viewer.seconds * 100.0 <= loop.seconds);
    if (!nearest) state.SkipWithError("the pick at the centre pixel hit nothing");
}

void PickRectAgainstItsExactTests(benchmark::State& state) {
    BoxGrid grid;
    const double half = 0.5 * double(state.range(0)) / 1000.0;
    const KxLBox2f rect = {{0.5 - half, 0.5 - half}, {0.5 + half, 0.5 + half}};
    KxUVoidPtrVector results;
    grid.viewer->PickRect(&results, nullptr, rect, 0, false);
    const int32_t picked = results.GetLength();
    grid.BoxLoop();
    Fastest viewer, exact;
    const long allocations = TimeInTurns(
        state, &viewer, &exact,
        [&] {
            results.Resize(0);
            grid.viewer->PickRect(&results, nullptr, rect, 0, false);
        },
        [&] { grid.ExactPass(); });
    state.counters["picked_percent"] = 100.0 * picked / double(grid.shapes.size());
    state.counters["boxes_passing_percent"] =
        100.0 * double(grid.passing.size()) / double(grid.shapes.size());
    state.counters["viewer_ms"] = 1e3 * viewer.seconds;
    state.counters["exact_ms"] = 1e3 * exact.seconds;
    state.counters["viewer_over_exact"] = viewer.seconds / exact.seconds;
    state.counters["allocations"] = double(allocations);
    Target(state, "within_1.5x_of_the_exact_tests", viewer.seconds <= 1.5 * exact.seconds);
    if (picked == 0) state.SkipWithError("the rectangle picked nothing");
}

}  // namespace

BENCHMARK(PickNearestAgainstABoxLoop)->Iterations(20);
BENCHMARK(PickRectAgainstItsExactTests)->Arg(50)->Iterations(10);
BENCHMARK(CompletePaint)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ProgressivePaint)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
