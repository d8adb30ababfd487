#pragma once
// The main of a benchmark program that draws into windows: wx started as a GUI program without its
// main loop, the benchmarks run by run (whose answer is the exit code), then wx ended.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

template <typename Run>
int KxBenchMainWithWx(int argc, char** argv, Run&& run) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wx could not start (no display?)\n");
        return 1;
    }
    const int result = run();
    benchmark::Shutdown();
    wxEntryCleanup();
    return result;
}
