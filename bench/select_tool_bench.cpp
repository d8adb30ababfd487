// The select tool's rectangle over an opened document of 10^6 geometry nodes: ten triangles, each
// shown by 10^5 nodes, written to a native document, opened through the kernel and painted once by
// the primary viewer. SelectInRect of a rectangle round one triangle (10^5 shapes: hits counted per
// occurrence, fragments tested, items resolved, the set rebuilt, the selection replaced) against
// PickRect alone of the same rectangle with the same settings.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_tool_testing.h"
#include "kernel/kernel_viewer.h"
#include "runtime/resource.h"
#include "selection/select_tool.h"
#include "selection/selection.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"

namespace {

constexpr int kSize = 1000;
constexpr int32_t kNodes = 1000000;
constexpr int32_t kGeometries = 10;
using Viewer = KxTestOSMesaHost<KxOpKernelViewer>;

class Document {
public:
    Document() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernelTool::Init();
        KxOpSelectTool::Init();
        kernel = std::make_unique<KxOpTestToolKernel>(nullptr);
        zor_testing::Model model;
        model.nodes = kNodes;
        model.geometries = kGeometries;
        model.statistics = u"Select tool benchmark";
        const std::string path = m_dir.File("nodes.zor");
        opened = zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
                 kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64;
        if (!opened) return;
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
        // Geometry i lies round (2i, 0, 0): all ten in view from above.
        viewer->LookUnlit({9, 0, 30}, 0.4);
        viewer->renderTraversal.frameBudget = 1000;
        viewer->RequestRedraw(2);
        viewer->Paint(0);
        // What SelectInRect sets for its pick, so that both picks do the same work.
        viewer->pickTraversal.visibleOnly = 0;
        viewer->renderTraversal.minScreenArea = 0;
        viewer->renderTraversal.minScreenSize = 0;
    }
    ~Document() {
        if (kernel) kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpSelectTool::Term();
        KxOpKernelTool::Term();
        KxUResource::Term();
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The rectangle round the triangles of geometry 0, in unit view coordinates.
    KxLBox2f FirstTriangle() {
        KxLVec3f low, high;
        viewer->WorldToWindow({-0.5, -0.5, 0}, &low, false, false);
        viewer->WorldToWindow({0.5, 0.55, 0}, &high, false, false);
        return {{low.x / kSize, low.y / kSize}, {high.x / kSize, high.y / kSize}};
    }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpTestToolKernel> kernel;
    std::unique_ptr<Viewer> viewer;
    bool opened = false;
};

void SelectInRectAgainstPickRect(benchmark::State& state) {
    Document document;
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    KxOpKernel* kernel = document.kernel.get();
    const KxLBox2f rect = document.FirstTriangle();
    KxUVoidPtrVector hits;
    document.viewer->PickRect(&hits, nullptr, rect, 1, true);
    const int32_t picked = hits.GetLength();
    Fastest select, pick;
    for (auto _ : state) {
        kernel->ClearSelection();
        double start = Now();
        KxOpSelectTool::SelectInRect(kernel, rect, 0, KxOpSelectTool::ePicked);
        select.Keep(start);
        start = Now();
        hits.Resize(0);
        document.viewer->PickRect(&hits, nullptr, rect, 1, true);
        pick.Keep(start);
    }
    const KxOpSelection* selection = kernel->GetSelection();
    const int32_t selected = selection ? selection->GetCount() : 0;
    state.counters["picked"] = picked;
    state.counters["selected"] = selected;
    state.counters["select_ms"] = 1e3 * select.seconds;
    state.counters["pick_ms"] = 1e3 * pick.seconds;
    state.counters["select_over_pick"] = select.seconds / pick.seconds;
    Target(state, "within_1.3x_of_the_pick", select.seconds <= 1.3 * pick.seconds);
    if (picked < kNodes / kGeometries || selected != picked)
        state.SkipWithError("the selection is not the picked occurrences");
}

}  // namespace

BENCHMARK(SelectInRectAgainstPickRect)->Iterations(5)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
