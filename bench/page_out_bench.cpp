// Page-out against plain containers on the same objects in the same run: a stress-mode page-out
// over 10^6 registered objects that answer 0 (ten passes, 10^7 calls) against the same virtual
// calls in a loop over a std::vector; registering 10^6 objects and unregistering them in random
// order against std::unordered_set insert and erase of the same pointers; and the memory-low check
// while the allocated total stays within the alloc zone offset against reading that total alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

#include "runtime/memory.h"
#include "runtime/page_out.h"

namespace {

constexpr size_t kObjects = 1000000;
constexpr int32_t kPasses = 10;

class Idle : public KxUPageOut {
public:
    __attribute__((noipa)) int32_t PageOut(int32_t, int32_t, int32_t, int32_t, KxUPageOutProgress*) override {
        return 0;
    }
};

std::vector<Idle>& Objects() {
    static std::vector<Idle> objects(kObjects);
    return objects;
}

// The objects in a fixed random order, for unregistering.
const std::vector<KxUPageOut*>& Shuffled() {
    static const std::vector<KxUPageOut*> shuffled = [] {
        std::vector<KxUPageOut*> list;
        for (Idle& object : Objects()) list.push_back(&object);
        std::shuffle(list.begin(), list.end(), std::mt19937_64(4242));
        return list;
    }();
    return shuffled;
}

void StressPageOut_Engine(benchmark::State& state) {
    KxUPageOut::Init();
    for (Idle& object : Objects()) KxUPageOut::Register(&object);
    KxUPageOut::SetStressTest(1);
    for (auto _ : state) benchmark::DoNotOptimize(KxUPageOut::PageOutMemory(0, 0, nullptr));
    KxUPageOut::SetStressTest(0);
    for (Idle& object : Objects()) KxUPageOut::Unregister(&object);
    KxUPageOut::Term();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kObjects) * kPasses);
}

void StressPageOut_Baseline(benchmark::State& state) {
    std::vector<KxUPageOut*> list;
    for (Idle& object : Objects()) list.push_back(&object);
    KxUPageOutProgressStressTest policy;
    for (auto _ : state) {
        int32_t sum = 0;
        for (int32_t pass = 0; pass < kPasses; ++pass) {
            for (KxUPageOut* object : list) sum += object->PageOut(0, 0, 0, pass, &policy);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kObjects) * kPasses);
}

void RegisterUnregister_Engine(benchmark::State& state) {
    KxUPageOut::Init();
    for (auto _ : state) {
        for (Idle& object : Objects()) KxUPageOut::Register(&object);
        for (KxUPageOut* object : Shuffled()) KxUPageOut::Unregister(object);
    }
    KxUPageOut::Term();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kObjects));
}

void RegisterUnregister_Baseline(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_set<KxUPageOut*> set;
        for (Idle& object : Objects()) set.insert(&object);
        for (KxUPageOut* object : Shuffled()) set.erase(object);
        benchmark::DoNotOptimize(set.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kObjects));
}

void MemoryLow_Engine(benchmark::State& state) {
    KxUMemory::Init();
    KxUPageOut::Init();
    KxUPageOut::IsMemoryLow(0);  // the first check measures usage once
    for (auto _ : state) benchmark::DoNotOptimize(KxUPageOut::IsMemoryLow(0));
    KxUPageOut::Term();
    KxUMemory::Terminate();
}

void MemoryLow_Baseline(benchmark::State& state) {
    KxUMemory::Init();
    for (auto _ : state) benchmark::DoNotOptimize(KxUMemory::GetTotalAllocated());
    KxUMemory::Terminate();
}

}  // namespace

BENCHMARK(StressPageOut_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(StressPageOut_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(RegisterUnregister_Baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(RegisterUnregister_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryLow_Baseline);
BENCHMARK(MemoryLow_Engine);

BENCHMARK_MAIN();
