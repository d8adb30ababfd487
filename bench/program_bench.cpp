// The program as a user starts it, on a virtual display (scripts/bench runs it under
// testing/gui_test_env): the time from its start to the first frame of a one-box document drawn in
// its render window, and the orbit frame time of a one-box and a 10,000-box document, the median interval
// between the render window's swaps (damage reports of the X server) during a drag of the rotate tool that
// the benchmark synthesizes through XTest. Wall time: the program is another process, and its
// start-up waits on the X server and the file system as well. Each start has a configuration
// folder the starts before it wrote, as a user's start after the first one does; the first start's
// time is reported on its own. KX_BENCH_PROGRAM names another build's program to measure instead
// of this build's, for figures before and after a change.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/application_impl.h"
#include "bench/wx_bench.h"

// The program started (KX_QUARLO_PROGRAM stands for this call).
inline const char* KxBenchProgram() {
    const char* other = std::getenv("KX_BENCH_PROGRAM");
    return other && other[0] ? other : KX_BENCH_BUILT_PROGRAM;
}

// Xlib's macros after every header of ours.
#include "app/program_testing.h"

#include <X11/extensions/Xdamage.h>

namespace {

using namespace program_testing;
using Clock = std::chrono::steady_clock;

constexpr int kBound = 60000;

double Milliseconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The boxes of the engine's document writer, box i of side 0.8 at (i % columns, i / columns, 0),
// coloured when asked (diffuse (0.25 * (i % 3), 0.5, 1)), and the rotate tool current when it opens.
bool WriteBoxes(const std::string& path, int32_t count, bool coloured) {
    ApplicationImpl::InitialiseApi();
    zor_testing::Model model;
    model.nodes = count;
    model.geometries = count;
    model.boxColumns = std::max(1, int32_t(std::ceil(std::sqrt(double(count)))));
    model.materialEvery = coloured ? 1 : 0;
    model.statistics = u"Program benchmark";
    const auto rotate = [](KxOpSceneZav& scene) {
        auto* tool = static_cast<KxOpToolElement*>(
            KxOpElementTable::GetOrCreate(&scene.elements, KxOpToolElement::GetClass()->index));
        tool->tool = 611;
    };
    const bool written = zor_plugin_testing::WriteDocumentFile(path, model, {}, nullptr, 0, rotate);
    ApplicationImpl::TerminateApi();
    return written;
}

// The render window's contents as 0xRRGGBB pixels; empty when it could not be read.
std::vector<uint32_t> Contents(Display* display, ::Window window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return {};
    XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width), unsigned(attributes.height),
                              AllPlanes, ZPixmap);
    if (!image) return {};
    std::vector<uint32_t> pixels;
    pixels.reserve(size_t(attributes.width) * size_t(attributes.height));
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            pixels.push_back(uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

// A pixel of the first box, lit or not: blue, green about half of it, no red.
bool BoxPixel(uint32_t rgb) {
    const int r = Channel(rgb, 16), g = Channel(rgb, 8), b = Channel(rgb, 0);
    return b > 60 && r < b / 4 && g > b / 4 && g < b * 3 / 4;
}

// The program's render window once it is viewable; 0 when it did not come within the bound. The
// display is polled as fast as the server answers, for the start-up's time.
::Window RenderWindow(Display* display, Clock::time_point until) {
    while (Clock::now() < until) {
        if (::Window found = FindByClass(display, DefaultRootWindow(display), "QuarloRenderWindow"))
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

// Ends the program as a user's session end does, so that it writes its configuration.
void End(Program& program) {
    program.Signal(SIGTERM);
    program.WaitForExit(kBound);
}

// Milliseconds from the program's start to the first look at its render window that shows the box;
// none when it did not show in time.
std::optional<double> StartToFirstFrame(const app_testing::Environment& environment, Display* display) {
    const Clock::time_point start = Clock::now();
    Program program(environment, {"box.zor"});
    const Clock::time_point until = start + std::chrono::milliseconds(kBound);
    const ::Window render = RenderWindow(display, until);
    std::optional<double> shown;
    while (render && Clock::now() < until) {
        const std::vector<uint32_t> pixels = Contents(display, render);
        if (std::any_of(pixels.begin(), pixels.end(), BoxPixel)) {
            shown = Milliseconds(start, Clock::now());
            break;
        }
    }
    End(program);
    return shown;
}

void StartToFirstFrameOfOneBox(benchmark::State& state) {
    app_testing::Environment environment;
    if (!WriteBoxes(environment.Work().File("box.zor"), 1, true)) {
        state.SkipWithError("the document could not be written");
        return;
    }
    XDisplay display;
    if (!*display) {
        state.SkipWithError("no display");
        return;
    }
    std::vector<double> later;
    std::optional<double> first;
    for (auto _ : state) {
        const std::optional<double> ms = StartToFirstFrame(environment, *display);
        if (!ms) {
            state.SkipWithError("the box was not drawn");
            return;
        }
        state.SetIterationTime(*ms / 1000);
        if (first)
            later.push_back(*ms);
        else
            first = ms;
    }
    state.counters["first_start_ms"] = *first;
    state.counters["median_start_ms"] = Median(later);
}
BENCHMARK(StartToFirstFrameOfOneBox)->Iterations(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// The windows at and below window, for their damage reports.
void Tree(Display* display, ::Window window, std::vector<::Window>* out) {
    out->push_back(window);
    for (::Window child : Children(display, window)) Tree(display, child, out);
}

// The median interval between the render window's swaps while the pointer drags the rotate tool
// across a document of state.range(0) boxes.
void OrbitFrame(benchmark::State& state) {
    app_testing::Environment environment;
    if (!WriteBoxes(environment.Work().File("boxes.zor"), int32_t(state.range(0)), false)) {
        state.SkipWithError("the document could not be written");
        return;
    }
    XDisplay display;
    int damageEvent = 0, damageError = 0;
    if (!*display || !XDamageQueryExtension(*display, &damageEvent, &damageError)) {
        state.SkipWithError("no display with the damage extension");
        return;
    }
    Program program(environment, {"boxes.zor"});
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(kBound);
    const ::Window render = RenderWindow(*display, until);
    std::optional<program_testing::Window> place = render ? Place(*display, render) : std::nullopt;
    // The opened document drawn whole: its contents steady for half a second, and not one colour.
    bool steady = false;
    std::vector<uint32_t> previous;
    while (place && !steady && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::vector<uint32_t> next = Contents(*display, render);
        steady = !next.empty() && next == previous &&
                 std::any_of(next.begin(), next.end(), [&](uint32_t rgb) { return rgb != next[0]; });
        previous = std::move(next);
    }
    if (!steady) {
        End(program);
        state.SkipWithError("the document was not drawn");
        return;
    }
    std::vector<::Window> windows;
    Tree(*display, render, &windows);
    std::vector<Damage> damages;
    for (::Window window : windows) damages.push_back(XDamageCreate(*display, window, XDamageReportNonEmpty));
    Pointer pointer(*display);
    std::vector<double> intervals;
    const int x = place->x + place->width / 2, y = place->y + place->height / 2;
    for (auto _ : state) {
        pointer.MoveTo(x, y);
        pointer.Button(true);
        std::vector<Clock::time_point> swaps;
        const Clock::time_point begin = Clock::now();
        // A slow circle of a quarter of the view's height, one motion every 2 ms for 4 seconds.
        for (int step = 0; Clock::now() - begin < std::chrono::seconds(4); ++step) {
            const double angle = 0.002 * step;
            pointer.MoveTo(x + int(std::lround(place->height * 0.25 * std::sin(angle))),
                           y + int(std::lround(place->height * 0.25 * (1 - std::cos(angle)))));
            while (XPending(*display)) {
                XEvent event;
                XNextEvent(*display, &event);
                if (event.type != damageEvent + XDamageNotify) continue;
                const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
                XDamageSubtract(*display, notify->damage, None, None);
                // One swap may report on the window and its children: one time per swap.
                const Clock::time_point now = Clock::now();
                if (swaps.empty() || Milliseconds(swaps.back(), now) > 0.5) swaps.push_back(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pointer.Button(false);
        for (size_t i = 1; i < swaps.size(); ++i) intervals.push_back(Milliseconds(swaps[i - 1], swaps[i]));
        state.SetIterationTime(Median(intervals) / 1000);
        state.counters["swaps"] = double(swaps.size());
    }
    for (Damage damage : damages) XDamageDestroy(*display, damage);
    state.counters["median_frame_ms"] = Median(intervals);
    End(program);
}
BENCHMARK(OrbitFrame)->Arg(1)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return KxBenchMainWithWx(argc, argv, [] {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    });
}
