// The measure tool's hover over an opened document of 10^6 triangles: 83,521 boxes of 12
// triangles, one geometry node each, written to a native document, opened through the extended
// kernel and painted once by a 512 x 512 OSMesa viewer that sees the whole grid. A hover move to a
// new pixel (the snapped pick, the projection back, the cursor warp and the target) against one
// bare PickAtPixel with the tool's flags and aperture at the same pixels (target 1.2x); repeated
// moves over one pixel within one frame against that pick (target 0.01x: the pick cache); the
// heap allocations of the moves (target: none beyond the pick's own, none at all on one pixel).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/global_props.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/resource.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/measure_tool.h"

namespace {

constexpr int kSize = 512;
constexpr int32_t kColumns = 289;  // 289^2 boxes of 12 triangles: just over 10^6
constexpr int32_t kMoves = 64;     // new pixels per round
constexpr int32_t kRepeats = 1000;
using Viewer = KxTestOSMesaHost<KxOpKernelViewerEx>;

// A host whose system cursor is a pair of numbers.
class BenchMeasureTool : public KxOpMeasureTool {
public:
    using KxOpMeasureTool::KxOpMeasureTool;
    bool SetCursorPos(KxOpKernelToolViewer*, int32_t x, int32_t y) override {
        cursorX = x;
        cursorY = y;
        return true;
    }
    bool GetCursorPos(KxOpKernelToolViewer*, int32_t* x, int32_t* y) override {
        *x = cursorX;
        *y = cursorY;
        return true;
    }
    int32_t cursorX = 0;
    int32_t cursorY = 0;
};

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
        model.nodes = kColumns * kColumns;
        model.geometries = model.nodes;
        model.boxColumns = kColumns;
        model.statistics = u"Measure hover benchmark";
        // The grid spans 0 to 289 in x and y: all of it in view from above.
        KxNvViewPoint view = zor_testing::ColouredBoxesViewpoint();
        view.camera.position = {kColumns / 2.0, kColumns / 2.0, 400};
        view.camera.height = 2.0 * std::atan(0.4);
        model.viewpoint = &view;
        const std::string path = m_dir.File("boxes.zor");
        opened = zor_plugin_testing::WriteDocumentFile(path, model, {}) &&
                 kernel->Open(zor_plugin_testing::Wide(path).c_str(), nullptr) < 64;
        if (!opened) return;
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
        viewer->renderTraversal.frameBudget = 1000;
        viewer->RequestRedraw(2);
        viewer->Paint(0);
        // The host's records room enough, so that what the counter sees is the tool's.
        viewer->redrawRequests.reserve(size_t(1) << 16);
        kernel->SetCurrentTool(eKxOpMeasurePointToPoint, nullptr, nullptr);
        tool = std::make_unique<BenchMeasureTool>(kernel.get());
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

    // The user's mouse at the pixel: the host reports the shown cursor, off it by the warp.
    void Move(int32_t x, int32_t y) {
        tool->cursorX = x - tool->GetWarpX();
        tool->cursorY = y - tool->GetWarpY();
        tool->OnMouseMove(viewer.get(), 0, tool->cursorX, tool->cursorY, 0);
    }
    // The pixels of a round: a diagonal across the middle of the view, one new pixel each.
    static int32_t X(int32_t i, int64_t round) { return 100 + i * 4 + int32_t(round % 4); }
    static int32_t Y(int32_t i) { return 120 + i * 4; }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<BenchMeasureTool> tool;
    bool opened = false;
};

void HoverAgainstPickAtPixel(benchmark::State& state) {
    Document document;
    if (!document.opened) {
        state.SkipWithError("the document did not open");
        return;
    }
    Viewer* viewer = document.viewer.get();
    const double aperture = KxOpGlobalProps::GetSnappingTolerance() * viewer->GetPixelScale();
    const uint32_t flags = KxOpMeasureTool::PickFlags();
    int32_t hovered = 0;
    int32_t picked = 0;
    long hoverAllocations = 0;
    long pickAllocations = 0;
    long repeatAllocations = 0;
    Fastest hover, pick, repeat;
    // The first move reads the snapping options, as the first after any option change does.
    document.Move(256, 256);
    int64_t round = 0;
    for (auto _ : state) {
        const int64_t at = round;
        TakeTurns(
            &round,
            [&] {
                hovered = 0;
                const long before = g_allocations.load();
                const double start = Now();
                for (int32_t i = 0; i < kMoves; ++i) {
                    document.Move(Document::X(i, at), Document::Y(i));
                    hovered += document.tool->HasHoverTarget();
                }
                hover.Keep(start);
                hoverAllocations += g_allocations.load() - before;
            },
            [&] {
                picked = 0;
                KxLVec3f point;
                const long before = g_allocations.load();
                const double start = Now();
                for (int32_t i = 0; i < kMoves; ++i)
                    picked += viewer->PickAtPixel(Document::X(i, at), Document::Y(i), aperture, false, &point,
                                                  flags, 3) != nullptr;
                pick.Keep(start);
                pickAllocations += g_allocations.load() - before;
            });
        document.Move(256, 256);
        const long before = g_allocations.load();
        const double start = Now();
        for (int32_t i = 0; i < kRepeats; ++i) document.Move(256, 256);
        repeat.Keep(start);
        repeatAllocations += g_allocations.load() - before;
    }
    const double perMove = hover.seconds / kMoves;
    const double perPick = pick.seconds / kMoves;
    const double perRepeat = repeat.seconds / kRepeats;
    const double rounds = double(state.iterations());
    state.counters["hover_us"] = 1e6 * perMove;
    state.counters["pick_us"] = 1e6 * perPick;
    state.counters["repeat_us"] = 1e6 * perRepeat;
    state.counters["hover_over_pick"] = perMove / perPick;
    state.counters["repeat_over_pick"] = perRepeat / perPick;
    state.counters["hover_allocations_per_move"] = double(hoverAllocations) / (rounds * kMoves);
    state.counters["pick_allocations_per_pick"] = double(pickAllocations) / (rounds * kMoves);
    state.counters["repeat_allocations"] = double(repeatAllocations);
    Target(state, "within_1.2x_of_the_pick", perMove <= 1.2 * perPick);
    Target(state, "repeats_below_0.01x_of_the_pick", perRepeat < 0.01 * perPick);
    Target(state, "no_allocation_per_move", hoverAllocations <= pickAllocations && repeatAllocations == 0);
    // A move may also lose its target: the snapped vertex lies farther than the aperture from the
    // shown cursor, which the last warp left off the mouse.
    state.counters["hovered_per_round"] = hovered;
    if (picked < kMoves || hovered == 0) state.SkipWithError("a move over the grid found nothing");
}

}  // namespace

BENCHMARK(HoverAgainstPickAtPixel)->Iterations(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
