// Core shapes at model scale: the pool bytes each origin-placed shape on a shared reference takes
// (and that all of them give back), and the geometry load queue completing entries whose geometry
// is resident, against the same work done by hand (acquire, release, pool element in and out).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/counting_new.h"
#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/fixed_allocator.h"
#include "runtime/memory.h"
#include "runtime/page_out.h"
#include "runtime/string.h"
#include "scene/core_shape.h"
#include "scene/geometry_load_queue.h"
#include "scene/run_transform.h"
#include "viewer/culling_hierarchy.h"

namespace {

// Two benchmarks that check their own limits: a missed one is reported through SkipWithError,
// after the counters are set. Each builds its own Engine and one reference with geometry already
// in place, which its shapes share. The first compares the engine allocator's byte count before,
// during and after a million shapes exist. The second times the queue and a hand-made loop in turn
// within each iteration, and Consume counts the entries that arrive with geometry.
constexpr int32_t kShapes = 1000000;
constexpr int32_t kAdds = 1000000;
constexpr int32_t kWarmUp = 1000;

// Ties the engine's set-up to a scope. Declared first in a benchmark, it is destroyed last, after
// the locals that still need it, and it shuts the parts down in the reverse of the order they were
// started.
class Engine {
public:
    Engine() {
        KxUString::Init();
        KxUPageOut::Init();
        KxOglExternalGeometry::Init();
        KxOcTraversable::Init();
        KxOaCoreShape::Initialise();
    }
    ~Engine() {
        KxOaCoreShape::Terminate();
        KxOcTraversable::Term();
        KxOglExternalGeometry::Term();
        KxUPageOut::Term();
        KxUString::Term();
    }
};

// The caller owns the hold taken by AddRef and gives it back with KxOglNode::Release. The 100
// matches the run translation that OriginPlacedShapes sets on its shapes.
KxOglGeomRef* ResidentReference() {
    auto* reference = new KxOglGeomRef;
    reference->AddRef();
    reference->translation[0] = 100;
    const float box[6] = {0, 0, 0, 1, 1, 1};
    for (int32_t i = 0; i < 6; ++i) reference->box[i] = box[i];
    reference->SetGeometry(new KxOglExternalGeometry);
    return reference;
}

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Bytes the engine allocator grows by per shape, and whether it all comes back.
void OriginPlacedShapes(benchmark::State& state) {
    Engine engine;
    KxOglGeomRef* reference = ResidentReference();
    // Sized before the loop, so storing the pointers allocates nothing while the shapes are
    // measured.
    std::vector<KxOaCoreShape*> shapes(kShapes);
    // The run translations' pool takes its first block here, not during the measure.
    KxOaBase::DropFloating(new KxOaRunTranslation({1, 0, 0}));
    double perShape = 0;
    bool returned = true;
    for (auto _ : state) {
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        for (KxOaCoreShape*& shape : shapes) {
            shape = new KxOaCoreShape;
            shape->SetGeometryRef(reference);
            // A translation kept for each shape would show in the growth measured below and break
            // the 1.05x limit.
            shape->SetRunTransform(new KxOaRunTranslation({100, 0, 0}));
        }
        // Growth of 96,000,000 bytes would give 96 a shape. Each iteration overwrites the figure,
        // so the last one is reported.
        perShape = double(KxUMemory::GetAllocatedBytes() - before) / kShapes;
        benchmark::DoNotOptimize(shapes.back()->HasOriginPlacement());
        for (KxOaCoreShape* shape : shapes) delete shape;
        // Once false it stays false, so a single iteration that leaves bytes behind fails the run.
        returned = returned && KxUMemory::GetAllocatedBytes() == before;
    }
    KxOglNode::Release(reference);
    state.counters["bytes_per_shape"] = perShape;
    state.counters["class_size"] = double(sizeof(KxOaCoreShape));
    if (sizeof(KxOaCoreShape) > 96) state.SkipWithError("a core shape is larger than 96 bytes");
    // For a class of 96 bytes the limit is 100.8, which leaves 4.8 bytes a shape for the pool's
    // own overhead.
    if (perShape > 1.05 * double(sizeof(KxOaCoreShape)))
        state.SkipWithError("the pool grows by more than 1.05x");
    if (!returned) state.SkipWithError("freed shapes left allocator bytes behind");
    state.SetItemsProcessed(int64_t(state.iterations()) * kShapes);
}

// The queue's callback; owner is the address of the benchmark's consumed count. An entry without
// device geometry adds 0, so the final total falls short.
int32_t Consume(int32_t, KxOaGeometryLoadEntry* entry, void* owner) {
    *static_cast<int64_t*>(owner) += entry->deviceGeometry != nullptr;
    return 1;
}

// Adds completed at once against the hand-made loop; no general allocation after warm-up.
void LoadQueueOnResidentGeometry(benchmark::State& state) {
    Engine engine;
    KxOglGeomRef* reference = ResidentReference();
    auto* shape = new KxOaCoreShape;
    shape->SetGeometryRef(reference);
    int64_t consumed = 0;
    KxOaGeometryLoadQueue queue(0, Consume, &consumed, 500);
    // Elements have the size of the queue's entries, so both loops move blocks of the same size.
    KxUFixedAllocator pool(sizeof(KxOaGeometryLoadEntry), 8);
    // Lets the queue and the pool take their first memory before the counters are read. These adds
    // reach Consume too, so the expected total includes them.
    for (int32_t i = 0; i < kWarmUp; ++i) {
        queue.Add(shape, 1, 0, nullptr);
        pool.Free(pool.Alloc());
    }
    // The library's own time for an iteration covers both loops together, so each is summed
    // separately here.
    double queueSeconds = 0;
    double baselineSeconds = 0;
    bool quiet = true;
    for (auto _ : state) {
        const long allocations = g_allocations.load();
        const uint64_t bytes = KxUMemory::GetAllocatedBytes();
        auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kAdds; ++i) queue.Add(shape, 1, 0, nullptr);
        queueSeconds += Seconds(start);
        // The allocation count only rises, so it shows even a block freed at once, while the byte
        // count shows growth in the engine's allocator. Both are compared before the baseline
        // runs, which keeps its work out of the check.
        quiet = quiet && g_allocations.load() == allocations && KxUMemory::GetAllocatedBytes() == bytes;

        start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kAdds; ++i) {
            KxOglGeometry* geometry = reference->AcquireGeometry();
            void* element = pool.Alloc();
            // Keeps the compiler from dropping an element that is never used.
            benchmark::DoNotOptimize(element);
            reference->ReleaseGeometry(geometry);
            pool.Free(element);
        }
        baselineSeconds += Seconds(start);
    }
    // Five iterations give 5,001,000.
    const int64_t expected = int64_t(state.iterations()) * kAdds + kWarmUp;
    delete shape;
    queue.Clear();
    KxOglNode::Release(reference);
    // Both sums cover the same number of rounds, so this is also the ratio per add: 30 ns against
    // 20 gives 1.5 and passes.
    const double ratio = queueSeconds / baselineSeconds;
    state.counters["ns_per_add"] = 1e9 * queueSeconds / (double(state.iterations()) * kAdds);
    state.counters["ns_per_baseline"] = 1e9 * baselineSeconds / (double(state.iterations()) * kAdds);
    state.counters["ratio"] = ratio;
    if (consumed != expected) state.SkipWithError("an entry was not completed");
    if (!quiet) state.SkipWithError("adding reached the general allocator");
    if (ratio > 2.0) state.SkipWithError("the queue takes more than twice the hand-made loop");
    state.SetItemsProcessed(int64_t(state.iterations()) * kAdds);
}

}  // namespace

BENCHMARK(OriginPlacedShapes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(LoadQueueOnResidentGeometry)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
