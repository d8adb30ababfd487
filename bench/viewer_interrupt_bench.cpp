// The interrupt test of a viewer window while plain pointer motion waits: 64 queued motions over
// the viewer's own window (every event looked at, none interrupts) against, in the same run and on
// the same queue, one XEventsQueued and one XCheckIfEvent walk with a predicate that answers False;
// and the test with an empty queue against one XEventsQueued alone. The queue is never dispatched while the
// benchmarks run, so it stays the same. scripts/bench runs it on a virtual display.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <benchmark/benchmark.h>
#include <gdk/gdkx.h>
#include <wx/frame.h>

#include <memory>

#include "bench/counting_new.h"
#include "bench/wx_bench.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "win32/viewer_window.h"
#include "win32/win32_kernel.h"

namespace {

constexpr int kQueuedMotions = 64;

class BenchViewer : public KxOmViewer {
public:
    using KxOmViewer::KxOmViewer;
    void ShowStatusText(const char16_t*) override {}
};

// A shown frame whose child is the window of a viewer on a Win32 document.
struct Rig {
    Rig() {
        KxOmWin32Kernel::Init();
        KxOmViewer::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "interrupt", wxPoint(20, 20), wxSize(420, 340));
        window = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(400, 300));
        frame->Show();
        KxTestPumpUntil([this] { return window->IsShownOnScreen() && window->GetScreenRect().x > 0; });
        document = std::make_unique<KxOmWin32Kernel>(nullptr, false);
        viewer = std::make_unique<BenchViewer>(document.get());
        viewer->SetWindow(window);
        viewer->OnCreate();
        display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
        const wxPoint origin = window->GetScreenPosition();
        XTestFakeMotionEvent(display, -1, origin.x + 5, origin.y + 5, 0);
        XSync(display, False);
        KxTestPumpUntil([] { return false; }, 200);
    }
    ~Rig() {
        viewer.reset();
        document.reset();
        frame->Destroy();
        KxTestPump();
        KxOmViewer::Term();
        KxOmWin32Kernel::Term();
    }
    // Drains what waits, then queues count plain motions over the window, read but not dispatched.
    void Queue(int count) {
        KxTestPump();
        XSync(display, False);
        XEvent event;
        while (XPending(display) > 0) XNextEvent(display, &event);
        const wxPoint origin = window->GetScreenPosition();
        for (int i = 0; i < count; ++i)
            XTestFakeMotionEvent(display, -1, origin.x + 10 + i, origin.y + 10 + i % 7, 0);
        XSync(display, False);
        XEventsQueued(display, QueuedAfterReading);
    }

    KxTestRuntimeScope runtime;
    wxFrame* frame = nullptr;
    wxWindow* window = nullptr;
    std::unique_ptr<KxOmWin32Kernel> document;
    std::unique_ptr<BenchViewer> viewer;
    Display* display = nullptr;
};

std::unique_ptr<Rig>& RigSlot() {
    static std::unique_ptr<Rig> rig;
    return rig;
}

Rig& TheRig() {
    std::unique_ptr<Rig>& rig = RigSlot();
    if (!rig) rig = std::make_unique<Rig>();
    return *rig;
}

Bool NeverMatches(Display*, XEvent* event, XPointer argument) {
    *reinterpret_cast<long*>(argument) += event->type;
    return False;
}

void BM_ShouldInterruptOverQueuedMotion(benchmark::State& state) {
    Rig& rig = TheRig();
    rig.Queue(kQueuedMotions);
    if (XEventsQueued(rig.display, QueuedAlready) < kQueuedMotions) state.SkipWithError("motions not queued");
    const long before = g_allocations;
    int32_t interrupts = 0;
    for (auto _ : state) interrupts += rig.viewer->ShouldInterrupt();
    if (interrupts != 0) state.SkipWithError("a plain motion interrupted");
    state.counters["allocations"] = double(g_allocations - before);
}
BENCHMARK(BM_ShouldInterruptOverQueuedMotion);

void BM_BaselineQueueWalk(benchmark::State& state) {
    Rig& rig = TheRig();
    rig.Queue(kQueuedMotions);
    long seen = 0;
    XEvent unused;
    for (auto _ : state) {
        if (XEventsQueued(rig.display, QueuedAfterReading) > 0)
            XCheckIfEvent(rig.display, &unused, &NeverMatches, reinterpret_cast<XPointer>(&seen));
    }
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_BaselineQueueWalk);

void BM_ShouldInterruptEmptyQueue(benchmark::State& state) {
    Rig& rig = TheRig();
    rig.Queue(0);
    const long before = g_allocations;
    int32_t interrupts = 0;
    for (auto _ : state) interrupts += rig.viewer->ShouldInterrupt();
    if (interrupts != 0) state.SkipWithError("an empty queue interrupted");
    state.counters["allocations"] = double(g_allocations - before);
}
BENCHMARK(BM_ShouldInterruptEmptyQueue);

void BM_BaselineEmptyQueue(benchmark::State& state) {
    Rig& rig = TheRig();
    rig.Queue(0);
    int queued = 0;
    for (auto _ : state) queued += XEventsQueued(rig.display, QueuedAfterReading);
    benchmark::DoNotOptimize(queued);
}
BENCHMARK(BM_BaselineEmptyQueue);

}  // namespace

int main(int argc, char** argv) {
    return KxBenchMainWithWx(argc, argv, [] {
        benchmark::RunSpecifiedBenchmarks();
        RigSlot().reset();  // what the benchmarks made goes while wx still runs
        return 0;
    });
}
