// UTF-8 <-> UTF-16 conversion of 1 MiB texts against a straightforward unit-by-unit loop that gives
// the same units (valid input, so the loops need no replacement rules).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "runtime/string.h"

namespace {

// The strings need the memory manager up, as in any host.
struct Runtime {
    // g_runtime is a namespace-scope object, so Init runs before main starts and Term only after
    // main has returned, when the KxUString and KxUString8 locals of the benchmarks are already
    // gone.
    Runtime() { KxUString::Init(); }
    ~Runtime() { KxUString::Term(); }
} g_runtime;

constexpr size_t kSize = 1 << 20;

std::string AsciiText() {
    std::string text;
    const char* line = "Partition 12: box (0.000, 1.250, 3.500) - (10.0, 11.25, 13.5) 4096 nodes\n";
    while (text.size() < kSize) text += line;
    // The last line is cut to land on exactly kSize bytes; with one byte per character the cut
    // cannot split a sequence.
    text.resize(kSize);
    return text;
}

// Chinese words between ASCII ones, as in the program's translated texts.
std::string MixedText() {
    std::string text;
    const char* line = "\xE6\xA8\xA1\xE5\x9E\x8B\xE6\xA0\x91 model tree \xE5\xB1\x9E\xE6\x80\xA7 (42) ";
    while (text.size() + 64 < kSize) text += line;
    // No resize here: a cut could leave half a multi-byte sequence, and LoopToWide would then read
    // past it. The text ends on a whole line, at most 64 bytes short of kSize.
    return text;
}

// The lead byte alone decides the length, and continuation bytes are read without a bounds or
// validity check, so the text must be complete, valid UTF-8.
void LoopToWide(const std::string& text, std::u16string& out) {
    out.clear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        uint32_t c = p[i];
        if (c < 0x80) {
            i += 1;
        } else if (c < 0xE0) {
            c = (c & 0x1F) << 6 | (p[i + 1] & 0x3F);
            i += 2;
        } else if (c < 0xF0) {
            // For example E6 A8 A1 gives 6 << 12 | 0x28 << 6 | 0x21 = 0x6A21, a single unit.
            c = (c & 0x0F) << 12 | (p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            i += 3;
        } else {
            c = (c & 0x07) << 18 | (p[i + 1] & 0x3F) << 12 | (p[i + 2] & 0x3F) << 6 | (p[i + 3] & 0x3F);
            i += 4;
        }
        if (c > 0xFFFF) {
            // Beyond 0xFFFF a surrogate pair carries the 20 bits left after subtracting 0x10000:
            // 0x1F600 leaves 0xF600, giving D83D and DE00.
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
}

void LoopToUtf8(const std::u16string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        // A high surrogate takes the next unit with it, and the ++i inside the expression keeps
        // the loop from encoding that unit again.
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size())
            c = 0x10000 + ((c - 0xD800) << 10 | (text[++i] - 0xDC00));
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | (c >> 12 & 0x3F)));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

const std::string& Source(int which) {
    // Each text is built once, on the first call, so the callers get a reference and pay for no
    // generation inside their timed loops.
    static const std::string ascii = AsciiText();
    static const std::string mixed = MixedText();
    return which == 0 ? ascii : mixed;
}

void LoopUtf8ToWide(benchmark::State& state) {
    const std::string& text = Source(int(state.range(0)));
    // Kept outside the loop so that later iterations can reuse the capacity that clear leaves.
    std::u16string out;
    for (auto _ : state) {
        LoopToWide(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void EngineUtf8ToWide(benchmark::State& state) {
    const std::string& text = Source(int(state.range(0)));
    KxUString out;
    for (auto _ : state) {
        KxUString::FromUtf8(text.data(), int32_t(text.size()), &out);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Both wide benchmarks take their input from the plain loop, so they convert identical units.
std::u16string WideSource(int which) {
    std::u16string wide;
    LoopToWide(Source(which), wide);
    return wide;
}

void LoopWideToUtf8(benchmark::State& state) {
    const std::u16string text = WideSource(int(state.range(0)));
    std::string out;
    for (auto _ : state) {
        LoopToUtf8(text, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput counts input bytes, two per UTF-16 unit, whatever the length of the UTF-8 result.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

void EngineWideToUtf8(benchmark::State& state) {
    const std::u16string text = WideSource(int(state.range(0)));
    KxUString8 out;
    for (auto _ : state) {
        // No length is passed, so the end has to come from the terminating zero of c_str.
        KxUString8::FromWideUtf8(text.c_str(), &out, true);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}

}  // namespace

// Argument 0: ASCII text, 1: mixed Chinese and ASCII text.
BENCHMARK(LoopUtf8ToWide)->Arg(0)->Arg(1);
BENCHMARK(EngineUtf8ToWide)->Arg(0)->Arg(1);
BENCHMARK(LoopWideToUtf8)->Arg(0)->Arg(1);
BENCHMARK(EngineWideToUtf8)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
