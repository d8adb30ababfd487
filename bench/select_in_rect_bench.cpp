// Selecting by rectangle over 10^6 loaded 12-triangle boxes, each the one shape of its own
// occurrence: SelectInRect of a rectangle holding about a tenth of them against the viewer's
// PickRect of the same rectangle alone (the occurrences of the hits, their reduction and the
// appending are what SelectInRect adds). Then a mouse move offered to two handler vectors of eight
// handlers each, none of which takes it, as a tool viewer offers every move.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/box_grid.h"
#include "kernel/input_handler.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/resource.h"
#include "selection/selection.h"

namespace {

constexpr int32_t kWindow = 1000;

void SelectInRectAgainstPickRect(benchmark::State& state) {
    KxUResource::Init();
    KxOpKernelModule::RegisterDefaultTexts();
    KxOpKernel::Init();
    {
        BoxGrid grid(true);
        KxOpKernel kernel(nullptr);
        const int32_t side = int32_t(state.range(0));
        const int32_t x = (kWindow - side) / 2;
        const double half = 0.5 * double(side + 1) / kWindow;
        const KxLBox2f rect = {{double(x) / kWindow, double(x) / kWindow},
                               {double(x) / kWindow + 2 * half, double(x) / kWindow + 2 * half}};
        KxUVoidPtrVector results;
        grid.viewer->PickRect(&results, nullptr, rect, 0, false);
        const int32_t picked = results.GetLength();
        KxOpSelection selection;
        kernel.SelectInRect(grid.viewer.get(), x, x, side, side, false, 0, &selection);
        const int32_t selected = selection.GetCount();
        Fastest select, pick;
        TimeTakingTurns(
            state, &select, &pick,
            [&] {
                selection.Clear();
                kernel.SelectInRect(grid.viewer.get(), x, x, side, side, false, 0, &selection);
            },
            [&] {
                results.Resize(0);
                grid.viewer->PickRect(&results, nullptr, rect, 0, false);
            });
        state.counters["picked_percent"] = 100.0 * picked / double(grid.shapes.size());
        state.counters["selected"] = selected;
        state.counters["select_ms"] = 1e3 * select.seconds;
        state.counters["pick_ms"] = 1e3 * pick.seconds;
        state.counters["select_over_pick"] = select.seconds / pick.seconds;
        Target(state, "within_1.5x_of_the_pick", select.seconds <= 1.5 * pick.seconds);
        if (picked == 0 || selected != picked) state.SkipWithError("the selection is not the picked boxes");
    }
    KxOpKernel::Term();
    KxUResource::Term();
}

// A tool that takes no input, in every mode.
class Idle : public KxOpInputHandler {};

void MouseMoveThroughTwoVectors(benchmark::State& state) {
    KxOpInputHandler::Init();
    {
        std::vector<Idle> handlers(16);
        KxOpInputHandlerVector first, second;
        for (int i = 0; i < 8; ++i) {
            first.PushBack(&handlers[size_t(i)]);
            second.PushBack(&handlers[size_t(8 + i)]);
        }
        int32_t x = 0;
        const int32_t rounds = 1000;
        Fastest fastest;
        for (auto _ : state) {
            const double start = Now();
            for (int32_t i = 0; i < rounds; ++i) {
                ++x;
                int32_t answer = first.DispatchMouseMove(nullptr, 0, 0, x, x, 0.0);
                if (!answer) answer = second.DispatchMouseMove(nullptr, 0, 0, x, x, 0.0);
                benchmark::DoNotOptimize(answer);
            }
            fastest.Keep(start);
        }
        const double perMove = fastest.seconds / rounds;
        state.counters["ns_per_move"] = 1e9 * perMove;
        Target(state, "at_most_200_ns", perMove <= 200e-9);
    }
    KxOpInputHandler::Term();
}

}  // namespace

BENCHMARK(SelectInRectAgainstPickRect)->Arg(158)->Iterations(10);
BENCHMARK(MouseMoveThroughTwoVectors)->Iterations(50);

BENCHMARK_MAIN();
