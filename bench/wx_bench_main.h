#pragma once
// The main of a benchmark program that needs wx on a display: the benchmarks run between wx's start
// and its end, and release, when given, drops what they made while wx still runs.
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

inline int KxBenchWxMain(int argc, char** argv, void (*release)()) {
    benchmark::Initialize(&argc, argv);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "wx could not start (no display?)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (release) release();
    wxEntryCleanup();
    return 0;
}
