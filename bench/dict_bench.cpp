// KxUDict against std::unordered_map (its default hash) on the same keys in the same run:
// 10^6 shuffled object-like addresses, 10^6 8-bit keys "name" plus a number and 10^6 wide keys
// "Box (n)" (copying family, against std::string and std::u16string keys); insertion into a new
// table (its destruction untimed), then finding every key present (in an order of its own, so that
// no table profits from meeting its nodes in allocation order) and every key absent. The same map
// hashing with the dictionary's hashes tells what the table costs apart from its hash;
// distinct_hashes counts the string hash values among the keys. Last, the unique-text operation
// over growing counts of one base text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/dict.h"
#include "runtime/memory.h"
#include "runtime/string.h"
#include "runtime/text_hash.h"

namespace {

constexpr size_t kKeys = 1000000;

struct IntKeys {
    std::vector<uintptr_t> present, probes, absent;  // probes: the present keys in another order

    IntKeys() {
        // Objects of 16 to 256 bytes laid out one after another, as an allocator hands them out; the
        // absent keys are addresses inside the objects.
        std::mt19937_64 random(12345);
        uintptr_t address = 0x7f3a12340000;
        for (size_t i = 0; i < kKeys; ++i) {
            const uintptr_t size = 16 * (1 + random() % 16);
            present.push_back(address);
            absent.push_back(address + 8);
            address += size;
        }
        std::shuffle(present.begin(), present.end(), random);
        std::shuffle(absent.begin(), absent.end(), random);
        probes = present;
        std::shuffle(probes.begin(), probes.end(), random);
    }
};

const IntKeys& Ints() {
    static const IntKeys keys;
    return keys;
}

// Counts what a standard map asks of the heap, for the bytes per entry beside the dictionary's.
size_t g_mapBytes = 0;

template <typename T>
struct CountingAllocator {
    using value_type = T;
    CountingAllocator() = default;
    template <typename U>
    CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n) {
        g_mapBytes += n * sizeof(T);
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) {
        g_mapBytes -= n * sizeof(T);
        std::allocator<T>().deallocate(p, n);
    }
    bool operator==(const CountingAllocator&) const { return true; }
};

double DictBytesPerEntry(uint64_t start) {
    return double(KxUMemory::GetAllocatedBytes() - start) / double(kKeys);
}

void FillDict(KxUDict& dict, const std::vector<uintptr_t>& keys) {
    for (uintptr_t key : keys) dict.AddInt(key, reinterpret_cast<void*>(key));
}

using IntMap = std::unordered_map<uintptr_t, void*>;

struct DictIntHash {
    size_t operator()(uintptr_t key) const { return KxUIntHash(key); }
};
using DictIntHashMap = std::unordered_map<uintptr_t, void*, DictIntHash>;

template <typename Map>
void FillMap(Map& map, const std::vector<uintptr_t>& keys) {
    for (uintptr_t key : keys) map.emplace(key, reinterpret_cast<void*>(key));
}

template <typename Map, typename Text>
void FillMap(Map& map, const std::vector<Text>& keys) {
    for (const Text& key : keys) map.emplace(key, nullptr);
}

// Fills a map with a counting allocator: bytes of nodes and buckets per entry.
template <typename Map, typename Keys>
double MapBytesPerEntry(const Keys& keys) {
    const size_t start = g_mapBytes;
    Map map;
    FillMap(map, keys);
    return double(g_mapBytes - start) / double(keys.size());
}

void BM_IntInsert_KxUDict(benchmark::State& state) {
    const IntKeys& keys = Ints();
    for (auto _ : state) {
        const uint64_t start = KxUMemory::GetAllocatedBytes();
        auto dict = std::make_unique<KxUDict>();
        FillDict(*dict, keys.present);
        benchmark::DoNotOptimize(dict->Count());
        state.PauseTiming();
        state.counters["bytes_per_entry"] = DictBytesPerEntry(start);
        dict.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map>
void BM_IntInsert_Map(benchmark::State& state) {
    const IntKeys& keys = Ints();
    for (auto _ : state) {
        auto map = std::make_unique<Map>();
        FillMap(*map, keys.present);
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    using Counted = std::unordered_map<uintptr_t, void*, typename Map::hasher, std::equal_to<uintptr_t>,
                                       CountingAllocator<std::pair<const uintptr_t, void*>>>;
    state.counters["bytes_per_entry"] = MapBytesPerEntry<Counted>(keys.present);
}

void BM_IntFind_KxUDict(benchmark::State& state) {
    const IntKeys& keys = Ints();
    KxUDict dict;
    FillDict(dict, keys.present);
    const std::vector<uintptr_t>& probes = state.range(0) ? keys.probes : keys.absent;
    for (auto _ : state) {
        size_t found = 0;
        for (uintptr_t key : probes) found += dict.FindIntSlot(key) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map>
void BM_IntFind_Map(benchmark::State& state) {
    const IntKeys& keys = Ints();
    Map map;
    FillMap(map, keys.present);
    const std::vector<uintptr_t>& probes = state.range(0) ? keys.probes : keys.absent;
    for (auto _ : state) {
        size_t found = 0;
        for (uintptr_t key : probes) found += map.find(key) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// Numbered names as models carry them: 8-bit "name" plus a number, wide "Box (n)".
struct Narrow {
    using Text = std::string;
    static Text Key(size_t n) { return "name" + std::to_string(n); }
    static uint64_t DictHash(const Text& key) { return KxUTextHash(key.data(), key.size()); }
    static void New(KxUDict& dict) { KxUDict::NewStringDict(&dict); }
    static void Add(KxUDict& dict, const Text& key) { dict.AddString(key.c_str(), nullptr); }
    static bool Has(const KxUDict& dict, const Text& key) {
        return dict.FindStringSlot(key.c_str()) != nullptr;
    }
    static void Destroy(KxUDict& dict) { KxUDict::DestroyStringDictFreeingKeys(&dict); }
};

struct Wide {
    using Text = std::u16string;
    static Text Key(size_t n) {
        const std::string digits = std::to_string(n);
        return u"Box (" + Text(digits.begin(), digits.end()) + u")";
    }
    static uint64_t DictHash(const Text& key) { return KxUTextHash(key.data(), key.size()); }
    static void New(KxUDict& dict) { KxUDict::NewWStringDict(&dict); }
    static void Add(KxUDict& dict, const Text& key) { dict.AddWString(key.c_str(), nullptr); }
    static bool Has(const KxUDict& dict, const Text& key) {
        return dict.FindWStringSlot(key.c_str()) != nullptr;
    }
    static void Destroy(KxUDict& dict) { KxUDict::DestroyWStringDictFreeingKeys(&dict); }
};

template <typename Width>
struct TextKeys {
    using Text = typename Width::Text;
    std::vector<Text> present, probes, absent;
    size_t distinctHashes = 0;  // of the present keys under the dictionary's hash

    TextKeys() {
        std::mt19937_64 random(54321);
        for (size_t i = 0; i < kKeys; ++i) {
            present.push_back(Width::Key(i));
            absent.push_back(Width::Key(i + kKeys));
        }
        std::shuffle(present.begin(), present.end(), random);
        std::shuffle(absent.begin(), absent.end(), random);
        probes = present;
        std::shuffle(probes.begin(), probes.end(), random);
        std::vector<uint64_t> hashes;
        for (const Text& key : present) hashes.push_back(Width::DictHash(key));
        std::sort(hashes.begin(), hashes.end());
        distinctHashes = size_t(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
    }
};

template <typename Width>
const TextKeys<Width>& Texts() {
    static const TextKeys<Width> keys;
    return keys;
}

template <typename Width, typename Keys>
void FillDict(KxUDict& dict, const Keys& keys) {
    for (const auto& key : keys) Width::Add(dict, key);
}

using StringMap = std::unordered_map<std::string, void*>;
using WideMap = std::unordered_map<std::u16string, void*>;

// The same maps hashing with the dictionary's string hash: what the table costs apart from the hash.
template <typename Width>
struct DictTextHash {
    size_t operator()(const typename Width::Text& key) const { return Width::DictHash(key); }
};
using StringDictHashMap = std::unordered_map<std::string, void*, DictTextHash<Narrow>>;
using WideDictHashMap = std::unordered_map<std::u16string, void*, DictTextHash<Wide>>;

template <typename Width>
void BM_TextInsert_KxUDict(benchmark::State& state) {
    const TextKeys<Width>& keys = Texts<Width>();
    for (auto _ : state) {
        const uint64_t start = KxUMemory::GetAllocatedBytes();
        KxUDict dict;
        Width::New(dict);
        FillDict<Width>(dict, keys.present);
        benchmark::DoNotOptimize(dict.Count());
        state.PauseTiming();
        state.counters["bytes_per_entry"] = DictBytesPerEntry(start);
        state.counters["distinct_hashes"] = double(keys.distinctHashes);
        Width::Destroy(dict);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Width, typename Map>
void BM_TextInsert_Map(benchmark::State& state) {
    using Text = typename Width::Text;
    const TextKeys<Width>& keys = Texts<Width>();
    for (auto _ : state) {
        auto map = std::make_unique<Map>();
        FillMap(*map, keys.present);
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    using Counted = std::unordered_map<Text, void*, typename Map::hasher, std::equal_to<Text>,
                                       CountingAllocator<std::pair<const Text, void*>>>;
    state.counters["bytes_per_entry"] = MapBytesPerEntry<Counted>(keys.present);
}

template <typename Width>
void BM_TextFind_KxUDict(benchmark::State& state) {
    const TextKeys<Width>& keys = Texts<Width>();
    KxUDict dict;
    Width::New(dict);
    FillDict<Width>(dict, keys.present);
    const auto& probes = state.range(0) ? keys.probes : keys.absent;
    for (auto _ : state) {
        size_t found = 0;
        for (const auto& key : probes) found += Width::Has(dict, key);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    Width::Destroy(dict);
}

template <typename Width, typename Map>
void BM_TextFind_Map(benchmark::State& state) {
    const TextKeys<Width>& keys = Texts<Width>();
    Map map;
    FillMap(map, keys.present);
    const auto& probes = state.range(0) ? keys.probes : keys.absent;
    for (auto _ : state) {
        size_t found = 0;
        for (const auto& key : probes) found += map.find(key) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// One base text made unique again and again, each time from the name made last ("Box", "Box (1)",
// "Box (2)", ...), as pasting one object over and over names its copies: with the keys spread, every
// step costs the same, so the time per item stays flat as the count grows (the fitted complexity
// reports it).
void BM_MakeUniqueWString(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    for (auto _ : state) {
        KxUDict dict;
        KxUDict::NewWStringDict(&dict);
        KxUString name;
        name.Assign(u"Box");
        dict.AddWString(name.GetData(), nullptr);
        KxUString unique;
        for (size_t i = 1; i < count; ++i) {
            KxUDict::MakeUniqueWString(dict, &unique, name.GetData(), nullptr);
            dict.AddWString(unique.GetData(), nullptr);
            name.Swap(unique);
        }
        if (dict.Count() != count) state.SkipWithError("the made names were not distinct");
        state.PauseTiming();
        KxUDict::DestroyWStringDictFreeingKeys(&dict);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(state.range(0));
}

// The same look-ups over the standard map: find the last name, find the next one, insert it. Its
// time per item grows with the count as the dictionary's does, the cost of a working set that
// outgrows the caches rather than of longer chains.
void BM_MakeUniqueSteps_UnorderedMap(benchmark::State& state) {
    const size_t count = size_t(state.range(0));
    for (auto _ : state) {
        auto map = std::make_unique<WideMap>();
        std::u16string name = u"Box";
        map->emplace(name, nullptr);
        for (size_t i = 1; i < count; ++i) {
            benchmark::DoNotOptimize(map->find(name));
            std::u16string next = Wide::Key(i);
            if (map->find(next) != map->end()) state.SkipWithError("the names were not distinct");
            map->emplace(next, nullptr);
            name.swap(next);
        }
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_IntInsert_KxUDict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntInsert_Map<IntMap>)->Name("BM_IntInsert_UnorderedMap")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntInsert_Map<DictIntHashMap>)
    ->Name("BM_IntInsert_UnorderedMapWithIntHash")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntFind_KxUDict)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntFind_Map<IntMap>)
    ->Name("BM_IntFind_UnorderedMap")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IntFind_Map<DictIntHashMap>)
    ->Name("BM_IntFind_UnorderedMapWithIntHash")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert_KxUDict<Narrow>)->Name("BM_StringInsert_KxUDict")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert_Map<Narrow, StringMap>)
    ->Name("BM_StringInsert_UnorderedMap")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert_Map<Narrow, StringDictHashMap>)
    ->Name("BM_StringInsert_UnorderedMapWithDictHash")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFind_KxUDict<Narrow>)
    ->Name("BM_StringFind_KxUDict")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFind_Map<Narrow, StringMap>)
    ->Name("BM_StringFind_UnorderedMap")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFind_Map<Narrow, StringDictHashMap>)
    ->Name("BM_StringFind_UnorderedMapWithDictHash")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert_KxUDict<Wide>)->Name("BM_WStringInsert_KxUDict")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert_Map<Wide, WideMap>)
    ->Name("BM_WStringInsert_UnorderedMap")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextInsert_Map<Wide, WideDictHashMap>)
    ->Name("BM_WStringInsert_UnorderedMapWithDictHash")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFind_KxUDict<Wide>)
    ->Name("BM_WStringFind_KxUDict")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFind_Map<Wide, WideMap>)
    ->Name("BM_WStringFind_UnorderedMap")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFind_Map<Wide, WideDictHashMap>)
    ->Name("BM_WStringFind_UnorderedMapWithDictHash")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeUniqueWString)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_MakeUniqueSteps_UnorderedMap)
    ->Arg(12500)
    ->Arg(25000)
    ->Arg(50000)
    ->Arg(100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KxUDict::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KxUDict::Term();
    return 0;
}
