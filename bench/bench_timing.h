#pragma once
// Timing that the scene benchmarks share: thread CPU time, the fastest of the rounds timed, targets
// reported as counters and baselines taking turns with what they measure.
#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>

#include <cstdint>

// The thread's CPU time: the machine is shared, and wall time counts the others' work too.
inline double Now() {
    timespec at;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &at);
    return double(at.tv_sec) + 1e-9 * double(at.tv_nsec);
}

inline double Seconds(double from) {
    return Now() - from;
}

// The fastest of the rounds timed.
struct Fastest {
    void Keep(double start) { seconds = std::min(seconds, Seconds(start)); }
    double seconds = 1e300;
};

// Targets missed are reported, not fatal, so that the figures of a miss still show.
inline void Target(benchmark::State& state, const char* name, bool met) {
    state.counters[name] = met ? 1 : 0;
}

// Both, taking turns at going first: the first of a round finds the allocator in another state.
template <typename First, typename Second>
void TakeTurns(int64_t* round, First&& first, Second&& second) {
    if ((*round)++ % 2 == 0) {
        first();
        second();
    } else {
        second();
        first();
    }
}

// The two taking turns over the benchmark's iterations, each timed by its fastest round.
template <typename Measured, typename Baseline>
void TimeTakingTurns(benchmark::State& state, Fastest* measured, Fastest* baseline, Measured&& a,
                     Baseline&& b) {
    int64_t round = 0;
    for (auto _ : state)
        TakeTurns(
            &round,
            [&] {
                const double start = Now();
                a();
                measured->Keep(start);
            },
            [&] {
                const double start = Now();
                b();
                baseline->Keep(start);
            });
}
