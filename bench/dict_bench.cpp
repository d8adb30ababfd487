// KxUDict against std::unordered_map (its default hash) on the same keys in the same run:
// 10^6 shuffled object-like addresses, and 10^6 8-bit keys "name" plus a number (copying family);
// insertion into a new table (its destruction untimed), then finding every key present (in an order
// of its own, so that no table profits from meeting its nodes in allocation order) and every key
// absent. The same map hashing with the dictionary's hashes (KxUIntHash, KxUStrHash) tells what the
// table costs apart from its hash; distinct_hashes counts the string hash values among the keys.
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

template <typename Map>
void FillMap(Map& map, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) map.emplace(key, nullptr);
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

struct StringKeys {
    std::vector<std::string> present, probes, absent;
    size_t distinctHashes = 0;  // of the present keys: each value is one chain the table must walk

    StringKeys() {
        std::mt19937_64 random(54321);
        for (size_t i = 0; i < kKeys; ++i) {
            present.push_back("name" + std::to_string(i));
            absent.push_back("name" + std::to_string(i + kKeys));
        }
        std::shuffle(present.begin(), present.end(), random);
        std::shuffle(absent.begin(), absent.end(), random);
        probes = present;
        std::shuffle(probes.begin(), probes.end(), random);
        std::vector<uint32_t> hashes;
        for (const std::string& key : present) hashes.push_back(KxUStrHash(key.c_str()));
        std::sort(hashes.begin(), hashes.end());
        distinctHashes = size_t(std::unique(hashes.begin(), hashes.end()) - hashes.begin());
    }
};

const StringKeys& Strings() {
    static const StringKeys keys;
    return keys;
}

void FillDict(KxUDict& dict, const std::vector<std::string>& keys) {
    for (const std::string& key : keys) dict.AddString(key.c_str(), nullptr);
}

using StringMap = std::unordered_map<std::string, void*>;

// The same map hashing with the dictionary's string hash: what the table costs apart from the hash.
struct DictStrHash {
    size_t operator()(const std::string& key) const { return KxUStrHash(key.c_str()); }
};
using DictStrHashMap = std::unordered_map<std::string, void*, DictStrHash>;

void BM_StringInsert_KxUDict(benchmark::State& state) {
    const StringKeys& keys = Strings();
    for (auto _ : state) {
        const uint64_t start = KxUMemory::GetAllocatedBytes();
        KxUDict dict;
        KxUDict::NewStringDict(&dict);
        FillDict(dict, keys.present);
        benchmark::DoNotOptimize(dict.Count());
        state.PauseTiming();
        state.counters["bytes_per_entry"] = DictBytesPerEntry(start);
        state.counters["distinct_hashes"] = double(keys.distinctHashes);
        KxUDict::DestroyStringDictFreeingKeys(&dict);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

template <typename Map>
void BM_StringInsert_Map(benchmark::State& state) {
    const StringKeys& keys = Strings();
    for (auto _ : state) {
        auto map = std::make_unique<Map>();
        FillMap(*map, keys.present);
        benchmark::DoNotOptimize(map->size());
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    using Counted = std::unordered_map<std::string, void*, typename Map::hasher, std::equal_to<std::string>,
                                       CountingAllocator<std::pair<const std::string, void*>>>;
    state.counters["bytes_per_entry"] = MapBytesPerEntry<Counted>(keys.present);
}

void BM_StringFind_KxUDict(benchmark::State& state) {
    const StringKeys& keys = Strings();
    KxUDict dict;
    KxUDict::NewStringDict(&dict);
    FillDict(dict, keys.present);
    const std::vector<std::string>& probes = state.range(0) ? keys.probes : keys.absent;
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& key : probes) found += dict.FindStringSlot(key.c_str()) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
    KxUDict::DestroyStringDictFreeingKeys(&dict);
}

template <typename Map>
void BM_StringFind_Map(benchmark::State& state) {
    const StringKeys& keys = Strings();
    Map map;
    FillMap(map, keys.present);
    const std::vector<std::string>& probes = state.range(0) ? keys.probes : keys.absent;
    for (auto _ : state) {
        size_t found = 0;
        for (const std::string& key : probes) found += map.find(key) != map.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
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
BENCHMARK(BM_StringInsert_KxUDict)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringInsert_Map<StringMap>)
    ->Name("BM_StringInsert_UnorderedMap")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringInsert_Map<DictStrHashMap>)
    ->Name("BM_StringInsert_UnorderedMapWithStrHash")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringFind_KxUDict)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringFind_Map<StringMap>)
    ->Name("BM_StringFind_UnorderedMap")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringFind_Map<DictStrHashMap>)
    ->Name("BM_StringFind_UnorderedMapWithStrHash")
    ->Arg(1)
    ->Arg(0)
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
