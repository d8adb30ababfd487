// The software window target at 1920 x 1080 on OSMesa, against the bare GL calls it makes in the
// same context: an overlay-only frame (its saved colour drawn back) against one glDrawPixels of the
// same BGR image, and the save after the scene pass against the two glReadPixels of colour and
// depth. Its stores are the padded image and 4 depth bytes a pixel, and a frame allocates nothing.
// Needs an X display: scripts/bench runs it under a virtual one.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/wx_bench.h"
#include "runtime/memory.h"
#include "testing/gl_pixel_view.h"
#include "testing/gui_pump.h"
#include "win32/application_testing.h"
#include "win32/dib.h"
#include "win32/gl_window.h"
#include "win32/renderer_manager.h"
#include "win32/software_renderer.h"
#include "win32/software_window.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Wall time: OSMesa's rasteriser works on threads of its own.
double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct FastestWall {
    void Keep(double start) { seconds = std::min(seconds, WallNow() - start); }
    double seconds = 1e300;
};

// One window target on a frame of the benchmark's size, with a scene saved once.
struct Screen {
    Screen() {
        host.Start(&language);
        KxOwRendererManager::Init();
        KxOwSoftwareOpenGLRenderer::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "bench");
        panel = new wxPanel(frame, wxID_ANY, wxPoint(0, 0), wxSize(kWidth, kHeight));
        frame->SetClientSize(kWidth, kHeight);
        KxTestPump();
        target = static_cast<KxOwSoftwareOpenGLWindow*>(
            KxOwSoftwareOpenGLRenderer::Get()->CreateWindowTarget(panel, &glWindow, false));
        if (!target) return;
        target->StartFrame(3, false);
        target->BindTarget(1, 0);
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        target->BindTarget(2, 0);
        target->EndFrame();
    }
    ~Screen() {
        KxOwSoftwareOpenGLRenderer::Get()->DestroyWindowTarget(target);
        frame->Destroy();
        KxTestPump();
        KxOwSoftwareOpenGLRenderer::Term();
        KxOwRendererManager::Term();
        host.Stop();
    }

    application_testing::Host host;
    KxUString language;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    KxOmGLWnd glWindow{KxOmGLWnd::eCreateContext};
    KxOwSoftwareOpenGLWindow* target = nullptr;
};

Screen* g_screen = nullptr;

void Report(benchmark::State& state, const FastestWall& measured, const FastestWall& baseline,
            uint64_t bytesBefore) {
    state.counters["ratio"] = measured.seconds / baseline.seconds;
    state.counters["target_met"] = measured.seconds <= 1.2 * baseline.seconds ? 1 : 0;
    state.counters["bytes_per_frame"] = double(KxUMemory::GetMallocBytes() - bytesBefore);
    const uint64_t stores = g_screen->target->GetScene().GetStoreBytes();
    state.counters["stores_exact"] =
        stores == uint64_t(KxOwDIB::StrideOf(kWidth)) * kHeight + uint64_t(kWidth) * kHeight * 4 ? 1 : 0;
}

void BM_OverlayOnlyFrameAgainstOneDrawPixels(benchmark::State& state) {
    KxOwSoftwareOpenGLWindow* target = g_screen->target;
    KxOmGLWnd& glWindow = g_screen->glWindow;
    std::vector<uint8_t> image(size_t(KxOwDIB::StrideOf(kWidth)) * kHeight, 0x80);
    FastestWall measured, baseline;
    const uint64_t bytesBefore = KxUMemory::GetMallocBytes();
    int64_t round = 0;
    auto frame = [&] {
        const double start = WallNow();
        target->StartFrame(2, false);
        target->BindTarget(2, 0);
        glFinish();
        target->EndFrame();
        measured.Keep(start);
    };
    auto bare = [&] {
        const double start = WallNow();
        glWindow.MakeCurrent();
        KxTestPixelProjection(kWidth, kHeight);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glRasterPos2i(0, 0);
        glDrawPixels(kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, image.data());
        glFinish();
        glWindow.ReleaseCurrent();
        baseline.Keep(start);
    };
    for (auto _ : state) TakeTurns(&round, frame, bare);
    Report(state, measured, baseline, bytesBefore);
}
BENCHMARK(BM_OverlayOnlyFrameAgainstOneDrawPixels)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_SaveSceneAgainstTwoReadPixels(benchmark::State& state) {
    KxOwSoftwareOpenGLWindow* target = g_screen->target;
    KxOmGLWnd& glWindow = g_screen->glWindow;
    std::vector<uint8_t> colour(size_t(KxOwDIB::StrideOf(kWidth)) * kHeight);
    std::vector<uint32_t> depth(size_t(kWidth) * kHeight);
    FastestWall measured, baseline;
    const uint64_t bytesBefore = KxUMemory::GetMallocBytes();
    int64_t round = 0;
    // The scene pass draws nothing: the save is what is left of the frame.
    auto save = [&] {
        target->StartFrame(3, false);
        target->BindTarget(1, 0);
        const double start = WallNow();
        target->BindTarget(2, 0);
        measured.Keep(start);
        target->EndFrame();
    };
    auto bare = [&] {
        glWindow.MakeCurrent();
        const double start = WallNow();
        glFinish();
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kWidth, kHeight, GL_BGR, GL_UNSIGNED_BYTE, colour.data());
        glReadPixels(0, 0, kWidth, kHeight, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
        baseline.Keep(start);
        glWindow.ReleaseCurrent();
    };
    for (auto _ : state) TakeTurns(&round, save, bare);
    Report(state, measured, baseline, bytesBefore);
}
BENCHMARK(BM_SaveSceneAgainstTwoReadPixels)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return KxBenchMainWithWx(argc, argv, [] {
        Screen screen;
        if (!screen.target) {
            std::fprintf(stderr, "no software window target\n");
            return 1;
        }
        g_screen = &screen;
        benchmark::RunSpecifiedBenchmarks();
        g_screen = nullptr;
        return 0;
    });
}
