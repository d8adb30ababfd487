// The statistics overlay over an opened document of 10^6 triangles (ten triangles, each shown by
// 10^5 geometry nodes) on an OSMesa viewer of 1920 x 1080 that keeps the scene image, so that an
// overlay-only frame restores the image and draws the tools. The frame with the statistics line,
// the renderer name, the camera position and the triad against the same frame with every switch
// of the overlay off; and a later frame whose texts are the same shapes no text anew.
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
#include "tools/hud_render_handler.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int32_t kNodes = 1000000;
constexpr int32_t kGeometries = 10;
using quenlith::windows::Text2DRendererFactory;
using quenlith::windows::TextDeviceContext;
using quenlith::windows::TextFontSet;

// A viewer that names its renderer, as a window's viewer does.
class NamedViewer : public KxTestOSMesaHost<KxOpKernelViewerEx> {
public:
    using KxTestOSMesaHost<KxOpKernelViewerEx>::KxTestOSMesaHost;
    void GetRendererName(KxUString* out) override { out->Assign(u"OSMesa renderer"); }
};

// Every switch of the overlay off (the progressive status has no setter, and no viewer here has a
// progressive renderer), then the four the target names on when asked.
void Switch(KxOpKernelEx& kernel, bool on) {
    using P = KxOpGlobalProps;
    for (auto set :
         {&P::SetHudXyzTriad, &P::SetHudShowPosition, &P::SetHudShowGridLocation, &P::SetHudShowRendererName,
          &P::SetHudShowStats, &P::SetHudTimeGraph, &P::SetHudTravTimeGraph, &P::SetHudTrisGraph,
          &P::SetHudTravTrisGraph, &P::SetHudGpuRateGraph, &P::SetHudCpuRateGraph, &P::SetHudMemUsageGraph,
          &P::SetHudMemAllocGraph})
        set(false);
    if (on)
        for (auto set :
             {&P::SetHudShowStats, &P::SetHudShowRendererName, &P::SetHudShowPosition, &P::SetHudXyzTriad})
            set(true);
    // The overlay's own refresh: the kernel's would ask every viewer for the scene again.
    static_cast<KxOpHudRenderHandler*>(kernel.GetHudRenderHandler())->RefreshOptions();
}

class Document {
public:
    Document() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        zor_testing::Model model;
        model.nodes = kNodes;
        model.geometries = kGeometries;
        model.statistics = u"Statistics overlay benchmark";
        const std::string path = m_dir.File("nodes.zor");
        opened = zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
                 kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64;
        if (!opened) return;
        Switch(*kernel, false);
        viewer = std::make_unique<NamedViewer>(kWidth, kHeight, kernel.get());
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
        triangles = viewer->GetTrianglesDrawn();
    }
    ~Document() {
        if (kernel) kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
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
    std::unique_ptr<NamedViewer> viewer;
    int64_t triangles = 0;
    bool opened = false;
};

void HudOverlayAgainstNoHud(benchmark::State& state) {
    Document document;
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    KxOpKernelEx& kernel = *document.kernel;
    NamedViewer& viewer = *document.viewer;
    Switch(kernel, true);
    bool overlayOnly = document.OverlayFrame();

    // Overlay frames while the viewer is interactive keep the rates of the last full frame: the
    // statistics line, like the renderer name and the camera position, is the same text each time.
    // A still frame's line holds the time since its frame began, which differs each frame.
    viewer.renderTraversal.progressive = 1;
    viewer.summaryValid = KxOaViewer::kRatesValid;
    viewer.framesPerSecond = 24;
    viewer.cpuTriangleRate = 2.4e7;
    viewer.gpuTriangleRate = 2.4e7;
    overlayOnly = document.OverlayFrame() && overlayOnly;
    int64_t shaped = TextFontSet::GetShapeCallCount();
    overlayOnly = document.OverlayFrame() && overlayOnly;
    overlayOnly = document.OverlayFrame() && overlayOnly;
    const int64_t shapedOnSameTexts = TextFontSet::GetShapeCallCount() - shaped;
    viewer.renderTraversal.progressive = 0;
    viewer.summaryValid = 0;

    // Still frames as they come: the statistics line is new each time, the other texts are not.
    shaped = TextFontSet::GetShapeCallCount();
    constexpr int kStillFrames = 4;
    for (int i = 0; i < kStillFrames; ++i) overlayOnly = document.OverlayFrame() && overlayOnly;
    const double shapedPerStillFrame = double(TextFontSet::GetShapeCallCount() - shaped) / kStillFrames;

    Fastest hud, bare;
    int64_t round = 0;
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                Switch(kernel, true);
                const double start = Now();
                overlayOnly = document.OverlayFrame() && overlayOnly;
                hud.Keep(start);
            },
            [&] {
                Switch(kernel, false);
                const double start = Now();
                overlayOnly = document.OverlayFrame() && overlayOnly;
                bare.Keep(start);
            });
    }
    state.counters["hud_ms"] = 1e3 * hud.seconds;
    state.counters["no_hud_ms"] = 1e3 * bare.seconds;
    state.counters["hud_over_no_hud"] = hud.seconds / bare.seconds;
    state.counters["triangles"] = double(document.triangles);
    state.counters["shaped_on_same_texts"] = double(shapedOnSameTexts);
    state.counters["shaped_per_still_frame"] = shapedPerStillFrame;
    Target(state, "within_1.25x_of_no_hud", hud.seconds <= 1.25 * bare.seconds);
    Target(state, "same_texts_shape_nothing", shapedOnSameTexts == 0);
    if (!overlayOnly) state.SkipWithError("a frame drew the scene, not only the overlay");
    if (document.triangles < 1000000) state.SkipWithError("fewer than 10^6 triangles were drawn");
}

}  // namespace

BENCHMARK(HudOverlayAgainstNoHud)->Iterations(40)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
