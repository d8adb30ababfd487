// The measure tool's overlay over an opened document of 10^6 triangles (ten triangles, each shown by
// 10^5 geometry nodes) on an OSMesa viewer of 1920 x 1080 that keeps the scene image, so that an
// overlay-only frame restores the image and draws the tools. The frame with a point-to-point
// measurement (lines, anchors, the result label and three component labels in DejaVu Sans)
// against the same frame with the tool empty; and a later frame shapes no text anew.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/text_2d_renderer.h"
#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font_set.h"
#include "kernel/global_props.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/resource.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/measure_tool_testing.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int32_t kNodes = 1000000;
constexpr int32_t kGeometries = 10;
using Viewer = KxTestOSMesaHost<KxOpKernelViewerEx>;
using quenlith::windows::Text2DRendererFactory;
using quenlith::windows::TextDeviceContext;
using quenlith::windows::TextFontSet;

class Document {
public:
    Document() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        KxOpMeasureTool::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        zor_testing::Model model;
        model.nodes = kNodes;
        model.geometries = kGeometries;
        model.statistics = u"Measure overlay benchmark";
        const std::string path = m_dir.File("nodes.zor");
        opened = zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
                 kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64;
        if (!opened) return;
        KxOpGlobalProps::SetRedlineFontName(u"DejaVu Sans");
        viewer = std::make_unique<Viewer>(kWidth, kHeight, kernel.get());
        TextDeviceContext* dc = TextDeviceContext::Create(96);
        viewer->UseTextFactory(viewer.get(), new Text2DRendererFactory(dc));
        dc->Release();
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
        // Geometry i lies round (2i, 0, 0): all ten in view from above.
        viewer->LookUnlit({9, 0, 30}, 0.4);
        viewer->renderTraversal.frameBudget = 1000;
        viewer->bufferCapabilities = 3;
        viewer->RequestRedraw(2);
        viewer->Paint(0);
        kernel->SetCurrentTool(eKxOpMeasurePointToPoint, nullptr, nullptr);
        tool = std::make_unique<KxTestMeasureTool>(kernel.get());
        // The tool mode's change asks for the scene: that frame is not one of those measured.
        viewer->Paint(0);
    }
    ~Document() {
        tool.reset();
        if (kernel) kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpMeasureTool::Term();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // One overlay-only frame; false when the viewer drew the scene instead.
    bool OverlayFrame() {
        viewer->RequestRedraw(32);
        viewer->Paint(0);
        return !viewer->frameKinds.empty() && viewer->frameKinds.back() == 2;
    }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<KxTestMeasureTool> tool;
    bool opened = false;
};

void MeasureOverlayAgainstEmptyTool(benchmark::State& state) {
    Document document;
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    KxTestMeasureTool& tool = *document.tool;
    const KxLVec3f a = {4, -3, 0};
    const KxLVec3f b = {12, 4, 1.5};
    tool.SetTwoPoints(a, b, 0, 0);
    bool overlayOnly = document.OverlayFrame();
    const int64_t shaped = TextFontSet::GetShapeCallCount();
    overlayOnly = document.OverlayFrame() && overlayOnly;
    const bool noNewShaping = TextFontSet::GetShapeCallCount() == shaped;
    Fastest measured, empty;
    int64_t round = 0;
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                tool.SetTwoPoints(a, b, 0, 0);
                const double start = Now();
                overlayOnly = document.OverlayFrame() && overlayOnly;
                measured.Keep(start);
            },
            [&] {
                tool.Clear(false);
                const double start = Now();
                overlayOnly = document.OverlayFrame() && overlayOnly;
                empty.Keep(start);
            });
    }
    state.counters["measured_ms"] = 1e3 * measured.seconds;
    state.counters["empty_ms"] = 1e3 * empty.seconds;
    state.counters["measured_over_empty"] = measured.seconds / empty.seconds;
    Target(state, "within_1.3x_of_the_empty_tool", measured.seconds <= 1.3 * empty.seconds);
    Target(state, "a_later_frame_shapes_no_text", noNewShaping);
    if (!overlayOnly) state.SkipWithError("a frame drew the scene, not only the overlay");
}

}  // namespace

BENCHMARK(MeasureOverlayAgainstEmptyTool)->Iterations(10)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
