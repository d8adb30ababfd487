// Reading global options against a locked hash map, same keys, same run: a tree of 4,000 bool
// options under four-word keys (two levels of 4 sets, then sets of 16 sets of 16 options), read
// 10^6 times at random keys through KxUOptionSet::GetGlobalBool, which takes the options lock and
// walks the small sets by name; the baseline finds the same dotted keys in a
// std::unordered_map<std::string, bool> under a std::recursive_mutex. Target: within 3x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/option_global.h"

namespace {

constexpr int kOptions = 4000;
constexpr int kReads = 1000000;

struct Keys {
    std::vector<std::string> keys;          // in definition order
    std::vector<const std::string*> reads;  // kReads keys at random positions

    Keys() {
        char key[96];
        for (int i = 0; i < kOptions; ++i) {
            std::snprintf(key, sizeof key, "section%d.group%d.block%d.option%d", i / 1024, i / 256 % 4,
                          i / 16 % 16, i % 16);
            keys.push_back(key);
        }
        std::mt19937 random(2024);
        std::uniform_int_distribution<int> pick(0, kOptions - 1);
        for (int i = 0; i < kReads; ++i) reads.push_back(&keys[size_t(pick(random))]);
    }
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

void BM_GetGlobalBool(benchmark::State& state) {
    const Keys& k = TheKeys();
    KxUOption::Init();
    for (int i = 0; i < kOptions; ++i)
        KxUOptionSet::DefineGlobalBool(k.keys[size_t(i)].c_str(), i % 3 == 0, 0, 0, nullptr, nullptr);
    int64_t trues = 0;
    for (auto _ : state) {
        for (const std::string* key : k.reads) trues += KxUOptionSet::GetGlobalBool(key->c_str());
    }
    benchmark::DoNotOptimize(trues);
    state.counters["trues"] = double(trues) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kReads);
    KxUOption::Term();
}

void BM_UnorderedMapFind(benchmark::State& state) {
    const Keys& k = TheKeys();
    std::unordered_map<std::string, bool> map;
    for (int i = 0; i < kOptions; ++i) map.emplace(k.keys[size_t(i)], i % 3 == 0);
    std::recursive_mutex mutex;
    int64_t trues = 0;
    for (auto _ : state) {
        for (const std::string* key : k.reads) {
            std::lock_guard<std::recursive_mutex> lock(mutex);
            const auto found = map.find(*key);
            trues += found != map.end() && found->second;
        }
    }
    benchmark::DoNotOptimize(trues);
    state.counters["trues"] = double(trues) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * kReads);
}

}  // namespace

BENCHMARK(BM_GetGlobalBool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedMapFind)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
