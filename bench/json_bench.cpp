// Parsing and printing a generated JSON document of about 5 and 50 MB with the engine's tree
// against nlohmann-json on the same bytes: the parse should be no slower, and its time per MB
// should not grow with the size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "storage/json_tree.h"

namespace {

// Records as the program stores them: a header, strings with escapes and UTF-8, doubles with
// exponents, integers, literals, nested objects and arrays.
std::string Document(size_t bytes) {
    std::string text = "[";
    char buffer[512];
    for (int32_t i = 0; text.size() < bytes; ++i) {
        std::snprintf(
            buffer, sizeof buffer,
            "%s{\"Type\":\"Partition\",\"Version\":%d,\"Name\":\"Level \\\"%d\\\"\\tGr\xC3\xBC\xC3\x9F"
            "e \\u00e9\",\"Box\":[%.17g,%.17g,%.17g,1.5e-7,-2.25e+12],\"Count\":%d,"
            "\"Visible\":%s,\"Parent\":null,\"Info\":{\"Size\":\"%d000000\",\"Flags\":[1,2,3]}}",
            i ? "," : "", i % 7, i, i * 0.001, -i * 1.5, i / 3.0, i * 13, (i & 1) ? "true" : "false", i);
        text += buffer;
    }
    text += "]";
    return text;
}

const std::string& Text(int64_t megabytes) {
    static const std::string small = Document(5u << 20);
    static const std::string large = Document(50u << 20);
    return megabytes == 5 ? small : large;
}

void SetBytes(benchmark::State& state, const std::string& text) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// Each side parses or prints once before it is timed, so that a run of a single iteration measures
// the steady state too: fresh pages cost a fault each, and the memory a side gave back on the
// previous round (to its free lists or block cache) is what the next round reuses.
void BM_KxUJsonParse(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    KxUJsonDelete(KxUJsonParse(text.c_str()));
    for (auto _ : state) {
        KxUJsonNode* root = KxUJsonParse(text.c_str());
        benchmark::DoNotOptimize(root);
        KxUJsonDelete(root);
    }
    SetBytes(state, text);
}

void BM_NlohmannParse(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    benchmark::DoNotOptimize(nlohmann::json::parse(text));
    for (auto _ : state) {
        nlohmann::json root = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(root);
    }
    SetBytes(state, text);
}

void BM_KxUJsonPrintCompact(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    KxUJsonNode* root = KxUJsonParse(text.c_str());
    free(KxUJsonPrintCompact(root));
    for (auto _ : state) {
        char* printed = KxUJsonPrintCompact(root);
        benchmark::DoNotOptimize(printed);
        free(printed);
    }
    KxUJsonDelete(root);
    SetBytes(state, text);
}

void BM_NlohmannDump(benchmark::State& state) {
    const std::string& text = Text(state.range(0));
    const nlohmann::json root = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(root.dump());
    for (auto _ : state) {
        std::string printed = root.dump();
        benchmark::DoNotOptimize(printed);
    }
    SetBytes(state, text);
}

}  // namespace

BENCHMARK(BM_KxUJsonParse)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannParse)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KxUJsonPrintCompact)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NlohmannDump)->Arg(5)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
