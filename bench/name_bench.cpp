// KxUNameTable::Intern against std::unordered_map keyed by the same (user, internal) pair of
// strings with the same hash (KxUTextHash over both texts), in the same run: 10^6 distinct pairs
// interned into a new table, then 10^6 interns of pairs already present (in another order). The
// map's insert copies both strings, as Intern copies them into the new name; its hit is a find.
// Intern also asks the translated text table for every internal name.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/name.h"
#include "runtime/string.h"
#include "runtime/text_hash.h"

namespace {

constexpr size_t kPairs = 1000000;

struct Pairs {
    std::vector<std::u16string> users;
    std::vector<std::string> internals;
    std::vector<size_t> probes;

    Pairs() {
        for (size_t i = 0; i < kPairs; ++i) {
            const std::string number = std::to_string(i);
            internals.push_back("KxOaNodeProperty:" + number);
            users.push_back(u"Property " + std::u16string(number.begin(), number.end()));
            probes.push_back(i);
        }
        std::shuffle(probes.begin(), probes.end(), std::mt19937_64(777));
    }
};

const Pairs& TestPairs() {
    static const Pairs pairs;
    return pairs;
}

struct PairKey {
    std::u16string user;
    std::string internal;
    bool operator==(const PairKey& other) const = default;
};

struct PairHash {
    size_t operator()(const PairKey& key) const {
        const uint64_t user = KxUTextHash(key.user.data(), key.user.size());
        const uint64_t internal = KxUTextHash(key.internal.data(), key.internal.size());
        return size_t(user ^ ((internal << 29) | (internal >> 35)) * 0x9E3779B97F4A7C15ull);
    }
};

using PairMap = std::unordered_map<PairKey, void*, PairHash>;

struct Runtime {
    Runtime() { KxUName::Init(); }
    ~Runtime() { KxUName::Term(); }
};

void BM_NameTableInsert(benchmark::State& state) {
    const Runtime runtime;
    const Pairs& pairs = TestPairs();
    for (auto _ : state) {
        auto* table = new KxUNameTable;
        for (size_t i = 0; i < kPairs; ++i)
            benchmark::DoNotOptimize(table->Intern(pairs.users[i].c_str(), pairs.internals[i].c_str()));
        state.PauseTiming();
        delete table;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}

void BM_UnorderedMapInsert(benchmark::State& state) {
    const Pairs& pairs = TestPairs();
    for (auto _ : state) {
        auto* map = new PairMap;
        for (size_t i = 0; i < kPairs; ++i)
            map->emplace(PairKey{pairs.users[i], pairs.internals[i]}, nullptr);
        state.PauseTiming();
        delete map;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}

void BM_NameTableHit(benchmark::State& state) {
    const Runtime runtime;
    const Pairs& pairs = TestPairs();
    KxUNameTable table;
    for (size_t i = 0; i < kPairs; ++i) table.Intern(pairs.users[i].c_str(), pairs.internals[i].c_str());
    for (auto _ : state)
        for (size_t i : pairs.probes)
            benchmark::DoNotOptimize(table.Intern(pairs.users[i].c_str(), pairs.internals[i].c_str()));
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}

void BM_UnorderedMapHit(benchmark::State& state) {
    const Pairs& pairs = TestPairs();
    PairMap map;
    for (size_t i = 0; i < kPairs; ++i) map.emplace(PairKey{pairs.users[i], pairs.internals[i]}, nullptr);
    // The probe key is filled from the texts as Intern fills its probe, then looked up.
    PairKey probe;
    for (auto _ : state)
        for (size_t i : pairs.probes) {
            probe.user.assign(pairs.users[i]);
            probe.internal.assign(pairs.internals[i]);
            benchmark::DoNotOptimize(map.find(probe));
        }
    state.SetItemsProcessed(int64_t(state.iterations() * kPairs));
}

}  // namespace

BENCHMARK(BM_NameTableInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnorderedMapInsert)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NameTableHit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnorderedMapHit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
