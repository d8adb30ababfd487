// The engine's formatter against glibc snprintf on the same formats and arguments: the bounded
// 8-bit print into a fixed buffer, and the wide string Format that the engine's messages use.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cwchar>

#include "runtime/format.h"
#include "runtime/string.h"

namespace {

// The strings need the memory manager up, as in any host.
struct Runtime {
    // Runs during static initialisation, before the main that BENCHMARK_MAIN defines, so the
    // benchmarks can create strings without a set-up of their own.
    Runtime() { KxUString::Init(); }
    ~Runtime() { KxUString::Term(); }
} g_runtime;

// Shared by the glibc and Engine prints, each call overwriting the last. Running these benchmarks
// on several threads would make them race on it.
char g_buffer[256];

// Forwards variadic arguments as the va_list that KxUSysVsnprintf takes. Nothing here makes the
// compiler check them against the format, so their types must match it.
int32_t Engine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = KxUSysVsnprintf(g_buffer, sizeof g_buffer, format, args);
    va_end(args);
    return n;
}

void GlibcInt(benchmark::State& state) {
    int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buffer, sizeof g_buffer, "%d", i++));
}
void EngineInt(benchmark::State& state) {
    int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Engine("%d", i++));
}
void WideFormatInt(benchmark::State& state) {
    // Declared outside the loop, so its construction and destruction are not timed.
    KxUString s;
    int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.Format(u"%d", i++));
}

void GlibcText(benchmark::State& state) {
    // Unsigned to match %08x. The padding keeps the output at 21 characters whatever the value:
    // 255 gives "partition 42 000000ff".
    uint32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            std::snprintf(g_buffer, sizeof g_buffer, "%s %d %08x", "partition", 42, i++));
}
void EngineText(benchmark::State& state) {
    uint32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Engine("%s %d %08x", "partition", 42, i++));
}
void WideFormatText(benchmark::State& state) {
    KxUString s;
    uint32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.Format(u"%s %d %08x", u"partition", 42, i++));
}

void GlibcFloat(benchmark::State& state) {
    // Steps of 0.125 are exact in binary and need just three decimals, so the output runs 1.000,
    // 1.125, 1.250 with no rounding.
    double x = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(g_buffer, sizeof g_buffer, "%.3f", x));
        x += 0.125;
    }
}
void EngineFloat(benchmark::State& state) {
    double x = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Engine("%.3f", x));
        x += 0.125;
    }
}
void WideFormatFloat(benchmark::State& state) {
    KxUString s;
    double x = 1.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.Format(u"%.3f", x));
        x += 0.125;
    }
}

// glibc's %ls takes wchar_t text; the engine's takes UTF-16 units. Same characters in both.
void GlibcWide(benchmark::State& state) {
    // The text is plain ASCII, which glibc can convert in the default C locale; a character
    // outside it would make snprintf return -1.
    int32_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::snprintf(g_buffer, sizeof g_buffer, "%ls (%d)", L"Model tree", i++));
}
void EngineWide(benchmark::State& state) {
    int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Engine("%ls (%d)", u"Model tree", i++));
}
void WideFormatWide(benchmark::State& state) {
    KxUString s;
    int32_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(s.Format(u"%ls (%d)", u"Model tree", i++));
}

}  // namespace

// Registered in threes per format, so the rows to compare are reported together.
BENCHMARK(GlibcInt);
BENCHMARK(EngineInt);
BENCHMARK(WideFormatInt);
BENCHMARK(GlibcText);
BENCHMARK(EngineText);
BENCHMARK(WideFormatText);
BENCHMARK(GlibcFloat);
BENCHMARK(EngineFloat);
BENCHMARK(WideFormatFloat);
BENCHMARK(GlibcWide);
BENCHMARK(EngineWide);
BENCHMARK(WideFormatWide);
BENCHMARK_MAIN();
