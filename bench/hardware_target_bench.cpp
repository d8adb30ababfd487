// The hardware window target at 1920 x 1080 under Xvfb's GLX: an overlay-only frame over a cached
// scene of 10^6 triangles (the texture of the scene drawn as one quad, a few overlay lines, the
// swap) against, in the same run and context, one full-window textured quad and glXSwapBuffers
// alone, and against the same frame over a cached scene of 10^4 triangles: the model is never
// redrawn, so the scene's size must not show. The quad and swap are also timed with the context's
// make-current and release, which every target frame has. Wall time, fastest of the rounds: llvmpipe
// draws on threads of its own and Xvfb in another process. scripts/bench runs it on a virtual display.
#include <GL/gl.h>
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/panel.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/wx_bench.h"
#include "testing/gl_pixel_view.h"
#include "testing/gui_pump.h"
#include "win32/application_testing.h"
#include "win32/gl_window.h"
#include "win32/hardware_renderer.h"
#include "win32/hardware_window.h"
#include "win32/window_x11.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kRounds = 10;
constexpr int kAlternations = 6;

double WallNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The frame done: GL finished and the swap's image taken by the X server.
void Finish() {
    glFinish();
    XSync(static_cast<Display*>(KxOwGetXDisplay()), False);
}

// n triangles in a grid over the window, as one client vertex array.
std::vector<float> Triangles(int n) {
    std::vector<float> xy;
    xy.reserve(size_t(n) * 6);
    const int side = int(std::ceil(std::sqrt(n / 2.0)));
    const float w = float(kWidth) / float(side), h = float(kHeight) / float(side);
    for (int i = 0; i < n; ++i) {
        const int cell = i / 2;
        const float x = float(cell % side) * w, y = float(cell / side) * h;
        if (i % 2 == 0)
            xy.insert(xy.end(), {x, y, x + w, y, x, y + h});
        else
            xy.insert(xy.end(), {x + w, y, x + w, y + h, x, y + h});
    }
    return xy;
}

void DrawOverlay() {
    KxTestPixelProjection(kWidth, kHeight);
    glColor3f(1.0f, 1.0f, 0.0f);
    glBegin(GL_LINES);
    for (int i = 0; i < 8; ++i) {
        glVertex2i(100 + 40 * i, 100);
        glVertex2i(900 - 40 * i, 700);
    }
    glEnd();
}

// The renderer activated on the display and one window target of 1920 x 1080.
struct Rig {
    Rig() {
        KxUString language;
        host.Start(&language);
        KxOwHardwareOpenGLRenderer::Init();
        renderer = KxOwHardwareOpenGLRenderer::Get();
        if (!renderer->Activate()) return;
        frame = new wxFrame(nullptr, wxID_ANY, "hardware target bench");
        panel = new wxPanel(frame);
        frame->SetClientSize(kWidth, kHeight);
        frame->Show();
        KxTestPumpUntil(
            [this] { return panel->IsShownOnScreen() && panel->GetClientSize() == wxSize(kWidth, kHeight); });
        target = renderer->CreateWindowTarget(panel, &glWindow, false);
    }
    ~Rig() {
        if (target) renderer->DestroyWindowTarget(target);
        if (frame) frame->Destroy();
        KxTestPump();
        KxOwHardwareOpenGLRenderer::Term();
        application_testing::Host::Stop();
    }

    // A full frame that stores a scene of n triangles in the cached scene.
    bool CacheScene(int n) {
        const std::vector<float> xy = Triangles(n);
        if (!target->StartFrame(3, false)) return false;
        target->BindTarget(1, 0);
        glClearColor(0.2f, 0.2f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        KxTestPixelProjection(kWidth, kHeight);
        glColor3f(0.8f, 0.4f, 0.1f);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(2, GL_FLOAT, 0, xy.data());
        glDrawArrays(GL_TRIANGLES, 0, n * 3);
        glDisableClientState(GL_VERTEX_ARRAY);
        target->BindTarget(2, 0);
        DrawOverlay();
        target->Present(1);
        target->EndFrame();
        return target->HasCachedScene();
    }

    void OverlayFrame() {
        target->StartFrame(2, false);
        target->BindTarget(2, 0);
        DrawOverlay();
        target->Present(1);
        target->EndFrame();
    }

    application_testing::Host host;
    KxOwHardwareOpenGLRenderer* renderer = nullptr;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    KxOmGLWnd glWindow{KxOmGLWnd::eInvalid | KxOmGLWnd::eCreateContext | KxOmGLWnd::eOwnDC};
    KxOwRenderWindow* target = nullptr;
};

// One full-window textured quad and the swap, in the window's own context; with bracket, the
// context's make-current and release are timed too, as every frame of a target has them.
double QuadAndSwap(Rig& rig, uint32_t texture, bool bracket) {
    if (!bracket) rig.glWindow.MakeCurrent();
    const double start = WallNow();
    if (bracket) rig.glWindow.MakeCurrent();
    KxTestPixelProjection(kWidth, kHeight);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(GL_QUADS);
    glTexCoord2d(0, 0);
    glVertex2i(0, 0);
    glTexCoord2d(1, 0);
    glVertex2i(kWidth, 0);
    glTexCoord2d(1, 1);
    glVertex2i(kWidth, kHeight);
    glTexCoord2d(0, 1);
    glVertex2i(0, kHeight);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    rig.glWindow.SwapBuffers();
    Finish();
    if (bracket) rig.glWindow.ReleaseCurrent();
    const double seconds = WallNow() - start;
    if (!bracket) rig.glWindow.ReleaseCurrent();
    return seconds;
}

double Overlay(Rig& rig) {
    const double start = WallNow();
    rig.OverlayFrame();
    rig.glWindow.MakeCurrent();
    Finish();
    const double seconds = WallNow() - start;
    rig.glWindow.ReleaseCurrent();
    return seconds;
}

void BM_OverlayOverCachedScene(benchmark::State& state) {
    Rig rig;
    if (!rig.target) {
        state.SkipWithError("no hardware window target (GLX display needed)");
        return;
    }
    // The scene texture of the window target serves the baseline as well: same size, same context.
    double overlayLarge = 1e300, overlaySmall = 1e300, baseline = 1e300, bracketed = 1e300;
    // The two scenes take turns, so that the load of the shared machine falls on both alike.
    for (auto _ : state) {
        for (int turn = 0; turn < kAlternations; ++turn) {
            if (!rig.CacheScene(10000)) {
                state.SkipWithError("the cached scene could not be made");
                return;
            }
            for (int i = 0; i < kRounds; ++i) overlaySmall = std::min(overlaySmall, Overlay(rig));
            if (!rig.CacheScene(1000000)) {
                state.SkipWithError("the cached scene could not be made");
                return;
            }
            const uint32_t texture =
                static_cast<KxOwHardwareOpenGLWindow*>(rig.target)->GetCachedSceneTexture(0);
            for (int i = 0; i < kRounds; ++i) {
                overlayLarge = std::min(overlayLarge, Overlay(rig));
                baseline = std::min(baseline, QuadAndSwap(rig, texture, false));
                bracketed = std::min(bracketed, QuadAndSwap(rig, texture, true));
            }
        }
    }
    int32_t w = 0, h = 0;
    rig.glWindow.GetClientSize(&w, &h);
    state.counters["window_pixels"] = double(w) * h;
    state.counters["overlay_1e6_ms"] = overlayLarge * 1e3;
    state.counters["overlay_1e4_ms"] = overlaySmall * 1e3;
    state.counters["quad_and_swap_ms"] = baseline * 1e3;
    state.counters["vs_quad_and_swap"] = overlayLarge / baseline;
    state.counters["quad_and_swap_with_make_current_ms"] = bracketed * 1e3;
    state.counters["vs_quad_and_swap_with_make_current"] = overlayLarge / bracketed;
    state.counters["vs_1e4_scene"] = overlayLarge / overlaySmall;
    state.counters["target_within_1_3x_of_quad"] = overlayLarge <= 1.3 * baseline ? 1 : 0;
    state.counters["target_within_10pct_of_1e4"] = overlayLarge <= 1.1 * overlaySmall ? 1 : 0;
}
BENCHMARK(BM_OverlayOverCachedScene)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return KxBenchMainWithWx(argc, argv, [] {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    });
}
