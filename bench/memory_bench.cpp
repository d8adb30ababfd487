// The engine allocator against the C heap on the same sizes in the same run: alloc/free churn over
// a fixed live set, on one and four threads, and the footprint of ten million small blocks. The
// engine always runs with worker threads, so every case starts one first, and the C heap takes its
// multi-threaded paths too; only the ChurnUnthreaded cases, which run first, see a process that has
// never started a thread, where both allocators skip their atomics.
#include <benchmark/benchmark.h>
#include <sys/single_threaded.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/memory.h"
#include "runtime/sys_memory.h"

namespace {

constexpr size_t kLive = 4096;
constexpr size_t kSequence = 1 << 16;

struct Range {
    size_t low, high;
};
constexpr Range kRanges[] = {{8, 16384}, {8, 512}, {513, 16256}};

// Log-uniform sizes from a fixed seed, so both allocators see the same requests.
std::vector<uint32_t> MakeSizes(Range r) {
    std::vector<uint32_t> sizes(kSequence);
    uint64_t state = 0x9E3779B97F4A7C15ull;
    const double lo = std::log(double(r.low)), hi = std::log(double(r.high) + 1);
    for (uint32_t& s : sizes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double u = double(state >> 11) / double(uint64_t(1) << 53);
        s = uint32_t(std::exp(lo + u * (hi - lo)));
        if (s < r.low) s = uint32_t(r.low);
        if (s > r.high) s = uint32_t(r.high);
    }
    return sizes;
}

const std::vector<uint32_t>& Sizes(int range) {
    static const std::vector<uint32_t> sizes[] = {MakeSizes(kRanges[0]), MakeSizes(kRanges[1]),
                                                  MakeSizes(kRanges[2])};
    return sizes[range];
}

struct Engine {
    static void* Alloc(size_t n) { return KxUMemory::Alloc(n, 8, 0); }
    static void Free(void* p, size_t n) { KxUMemory::Free(p, n, 8); }
};

struct Heap {
    static void* Alloc(size_t n) { return std::malloc(n); }
    static void Free(void* p, size_t) { std::free(p); }
};

void StartWorkerThread() {
    static const bool started = (std::thread([] {}).join(), true);
    benchmark::DoNotOptimize(started);
}

// Each step frees the oldest of the live blocks and allocates the next size of the sequence.
template <typename Allocator>
void ChurnSteps(benchmark::State& state) {
    const std::vector<uint32_t>& sizes = Sizes(int(state.range(0)));
    void* blocks[kLive];
    uint32_t blockSizes[kLive];
    size_t next = size_t(state.thread_index()) * 7919;
    for (size_t i = 0; i < kLive; ++i) {
        blockSizes[i] = sizes[next++ % kSequence];
        blocks[i] = Allocator::Alloc(blockSizes[i]);
        static_cast<char*>(blocks[i])[0] = 1;
    }
    size_t slot = 0;
    for (auto _ : state) {
        Allocator::Free(blocks[slot], blockSizes[slot]);
        const uint32_t size = sizes[next++ % kSequence];
        void* p = Allocator::Alloc(size);
        static_cast<char*>(p)[0] = 1;
        blocks[slot] = p;
        blockSizes[slot] = size;
        slot = (slot + 1) % kLive;
    }
    for (size_t i = 0; i < kLive; ++i) Allocator::Free(blocks[i], blockSizes[i]);
    state.SetItemsProcessed(state.iterations());
}

template <typename Allocator>
void ChurnUnthreaded(benchmark::State& state) {
    if (!__libc_single_threaded) {
        state.SkipWithError("a thread has run already: these cases run first");
        return;
    }
    ChurnSteps<Allocator>(state);
}

template <typename Allocator>
void Churn(benchmark::State& state) {
    StartWorkerThread();
    ChurnSteps<Allocator>(state);
}

void RangeArgs(benchmark::internal::Benchmark* b) {
    b->ArgName("range")->Arg(0)->Arg(1)->Arg(2)->UseRealTime();
}

void ChurnArgs(benchmark::internal::Benchmark* b) {
    RangeArgs(b);
    b->Threads(1)->Threads(4);
}

// Registered first, so that they run before any case starts a thread.
BENCHMARK(ChurnUnthreaded<Engine>)->Apply(RangeArgs);
BENCHMARK(ChurnUnthreaded<Heap>)->Apply(RangeArgs);
BENCHMARK(Churn<Engine>)->Apply(ChurnArgs);
BENCHMARK(Churn<Heap>)->Apply(ChurnArgs);

constexpr size_t kFootprintBlocks = 10000000;

uint64_t CommittedBytes() {
    uint64_t total = 0;
    for (size_t size = 24; size <= 64; size += 4) total += KxUMemory::GetCommittedBytes(size);
    return total;
}

// Ten million live blocks of 24-64 bytes: what the system commits for them against what was asked.
template <typename Allocator>
void Footprint(benchmark::State& state) {
    StartWorkerThread();
    std::vector<void*> blocks(kFootprintBlocks, nullptr);
    std::vector<uint8_t> blockSizes(kFootprintBlocks, 0);
    uint64_t seed = 12345;
    for (uint8_t& s : blockSizes) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        s = uint8_t(24 + (seed >> 33) % 41);
    }
    for (auto _ : state) {
        const uint64_t rssBefore = KxUSysMemory::GetProcessPrivateBytes();
        const uint64_t committedBefore = CommittedBytes();
        uint64_t requested = 0;
        for (size_t i = 0; i < kFootprintBlocks; ++i) {
            blocks[i] = Allocator::Alloc(blockSizes[i]);
            std::memset(blocks[i], 0, blockSizes[i]);
            requested += blockSizes[i];
        }
        const uint64_t rssPeak = KxUSysMemory::GetProcessPrivateBytes();
        state.counters["committed_ratio"] = double(CommittedBytes() - committedBefore) / double(requested);
        state.counters["rss_ratio"] = double(rssPeak - rssBefore) / double(requested);
        state.counters["maps_lines"] = double(KxUSysMemory::WalkAddressSpace());
        for (size_t i = 0; i < kFootprintBlocks; ++i) Allocator::Free(blocks[i], blockSizes[i]);
        state.counters["committed_after_free"] = double(CommittedBytes() - committedBefore);
        state.counters["rss_after_free_MiB"] =
            (double(KxUSysMemory::GetProcessPrivateBytes()) - double(rssBefore)) / (1 << 20);
    }
}

BENCHMARK(Footprint<Engine>)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Footprint<Heap>)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KxUMemory::Init();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KxUMemory::Terminate();
    return 0;
}
