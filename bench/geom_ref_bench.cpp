// Geometry references at two scales in the same run, 20,000 and 200,000 references: each with its
// own small geometry, paged out into an in-memory page file and paged back in through GetGeometry;
// and the memory usage of references sharing 1,000 geometries, added up with one visited
// dictionary. The time per reference at 200,000 is the figure to hold against that at 20,000: a
// table that grew by steps, a list scanned per reference or a dictionary entry per visit would
// show as a ratio far above 1.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/geometry/external_geometry.h"
#include "graphics/geometry/geom_page_file.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/dict.h"
#include "runtime/page_out.h"
#include "runtime/string.h"

namespace {

constexpr int32_t kSharedGeometries = 1000;

// Keeps each written geometry as the bytes of its box, and makes a new geometry from them when it
// is read back: the page file of a document without the file.
class MemoryPageFile : public KxOglGeomPageFile {
public:
    int32_t GetEntryCount() override { return int32_t(m_pages.size() / 6); }
    void RequestPageIn(int32_t) override {}
    void OnPageOut() override {}
    void OnEntryState(int32_t, int32_t) override {}
    void* LoadItem(int32_t item, int32_t, int32_t* status) override {
        *status = 0;
        auto* geometry = new KxOglExternalGeometry;
        std::memcpy(geometry->box, &m_pages[size_t(item - 1) * 6], sizeof geometry->box);
        geometry->primitiveKinds = 2;
        return static_cast<KxOglNode*>(geometry);
    }
    int32_t WriteNode(void* object) override {
        const auto* geometry = static_cast<KxOglExternalGeometry*>(static_cast<KxOglNode*>(object));
        m_pages.insert(m_pages.end(), geometry->box, geometry->box + 6);
        return GetEntryCount();
    }
    void Touch(KxOglGeomRef*) override {}

private:
    std::vector<float> m_pages;
};

KxOglExternalGeometry* SmallGeometry(int32_t i) {
    auto* geometry = new KxOglExternalGeometry;
    const float f = float(i);
    const float box[6] = {f, f, f, f + 1, f + 1, f + 1};
    std::memcpy(geometry->box, box, sizeof box);
    return geometry;
}

class Engine {
public:
    Engine() {
        KxUString::Init();
        KxUPageOut::Init();
        KxOglExternalGeometry::Init();
    }
    ~Engine() {
        KxOglExternalGeometry::Term();
        KxUPageOut::Term();
        KxUString::Term();
    }
};

std::vector<KxOglGeomRef*> MakeReferences(int32_t count) {
    std::vector<KxOglGeomRef*> references(static_cast<size_t>(count));
    for (KxOglGeomRef*& reference : references) {
        reference = new KxOglGeomRef;
        reference->AddRef();
    }
    return references;
}

void ReleaseAll(std::vector<KxOglGeomRef*>& references) {
    for (KxOglGeomRef* reference : references) KxOglNode::Release(reference);
    references.clear();
}

// One round: every reference pages its geometry out into a fresh page file and back in.
void PageOutAndIn(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Engine engine;
    std::vector<KxOglGeomRef*> references = MakeReferences(count);
    for (auto _ : state) {
        state.PauseTiming();
        auto* pageFile = new MemoryPageFile;
        pageFile->AddReference();
        for (int32_t i = 0; i < count; ++i) {
            references[size_t(i)]->SetPageIndex(0);
            references[size_t(i)]->SetPageSource(pageFile);
            references[size_t(i)]->SetGeometry(SmallGeometry(i));
        }
        state.ResumeTiming();
        int64_t pagedOut = 0;
        for (KxOglGeomRef* reference : references) pagedOut += reference->PageOutGeometry();
        int64_t back = 0;
        for (KxOglGeomRef* reference : references) back += reference->GetGeometry(0) != nullptr;
        benchmark::DoNotOptimize(pagedOut + back);
        state.PauseTiming();
        if (pagedOut != count || back != count) state.SkipWithError("a reference did not page");
        for (KxOglGeomRef* reference : references) reference->SetPageSource(nullptr);
        pageFile->Release();
        state.ResumeTiming();
    }
    ReleaseAll(references);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// Memory usage over references sharing kSharedGeometries geometries, one visited dictionary.
void MemoryUsage(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Engine engine;
    std::vector<KxOglGeometry*> shared(kSharedGeometries);
    for (int32_t i = 0; i < kSharedGeometries; ++i) {
        shared[size_t(i)] = SmallGeometry(i);
        shared[size_t(i)]->AddRef();
    }
    std::vector<KxOglGeomRef*> references = MakeReferences(count);
    for (int32_t i = 0; i < count; ++i)
        references[size_t(i)]->SetGeometry(shared[size_t(i % kSharedGeometries)]);
    uint64_t expected =
        uint64_t(count) * sizeof(KxOglGeomRef) + kSharedGeometries * sizeof(KxOglExternalGeometry);
    for (auto _ : state) {
        KxUDict visited;
        uint64_t total = 0;
        for (KxOglGeomRef* reference : references)
            total += KxOglNode::AddMemoryUsage(reference, &visited, 0, 0);
        benchmark::DoNotOptimize(total);
        if (total != expected) state.SkipWithError("the shared geometries were not counted once");
    }
    ReleaseAll(references);
    for (KxOglGeometry* geometry : shared) KxOglNode::Release(geometry);
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

// The baseline: the dictionary work alone on the same pointers (a look-up and an insertion for
// each reference, a look-up for its geometry), so that what the hardware's caches add at the
// larger scale shows apart from the references' own cost.
void MemoryUsageDictionaryAlone(benchmark::State& state) {
    const int32_t count = int32_t(state.range(0));
    Engine engine;
    std::vector<KxOglGeometry*> shared(kSharedGeometries);
    for (int32_t i = 0; i < kSharedGeometries; ++i) shared[size_t(i)] = SmallGeometry(i);
    std::vector<KxOglGeomRef*> references = MakeReferences(count);
    for (auto _ : state) {
        KxUDict visited;
        uint64_t total = 0;
        for (int32_t i = 0; i < count; ++i) {
            void* seen = nullptr;
            const uintptr_t key = reinterpret_cast<uintptr_t>(references[size_t(i)]);
            if (!visited.FindInt(key, &seen)) visited.AddInt(key, nullptr);
            const uintptr_t geometry = reinterpret_cast<uintptr_t>(shared[size_t(i % kSharedGeometries)]);
            if (!visited.FindInt(geometry, &seen)) {
                visited.AddInt(geometry, nullptr);
                total += sizeof(KxOglExternalGeometry);
            }
            total += sizeof(KxOglGeomRef);
        }
        benchmark::DoNotOptimize(total);
    }
    ReleaseAll(references);
    for (KxOglGeometry* geometry : shared) delete geometry;
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

BENCHMARK(PageOutAndIn)
    ->Arg(20000)
    ->Arg(200000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryUsage)
    ->Arg(20000)
    ->Arg(200000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryUsageDictionaryAlone)
    ->Arg(20000)
    ->Arg(200000)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
