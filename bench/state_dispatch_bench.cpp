// Change dispatch on a crowded document against the same changes with only the watches they reach:
// 1,000 mask watchers (each on one of the 32 bits) and 100,000 node watches on distinct nodes, and
// 10,000 node changes on one node, fired outside an edit and inside one. The crowded kernel should
// stay within a small factor of the sparse one: a dispatch looks only at the watches its bits and
// its object name.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"

namespace {

constexpr int32_t kMaskWatchers = 1000;
constexpr int32_t kNodeWatches = 100000;
constexpr int32_t kChanges = 10000;
constexpr uint32_t kNodeBit = 0x100000;

class CountingWatcher : public KxOpStateWatcher {
public:
    CountingWatcher(KxOpState* state, uint32_t mask, int64_t* count)
        : KxOpStateWatcher(state, mask), m_count(count) {}
    void Notify(uint32_t, int32_t) override { ++*m_count; }

private:
    int64_t* m_count;
};

// Holds node watches straight on the kernel; the kernel frees them when it goes.
class CountingNotify : public KxOpNotify {
public:
    explicit CountingNotify(int64_t* count) : m_count(count) {}
    void Notify(uint32_t, int32_t) override { ++*m_count; }
    bool CanBreak(KxOpStateRegistration*) override { return true; }
    void OnRegistrationLost(KxOpStateRegistration*) override {}

private:
    int64_t* m_count;
};

struct Document {
    explicit Document(bool crowded) : nodes(kNodeWatches), notify(&delivered) {
        KxOpElement::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
        for (int32_t i = 0; i < kMaskWatchers; ++i) {
            const uint32_t bit = 1u << (i % 32);
            if (crowded || bit == kNodeBit)
                watchers.push_back(std::make_unique<CountingWatcher>(kernel.get(), bit, &delivered));
        }
        for (int32_t i = 0; i < kNodeWatches; ++i) {
            if (crowded || i == kChangedNode) kernel->WatchNode(Node(i), kNodeBit, eChannelChange, &notify);
        }
    }
    ~Document() {
        watchers.clear();
        kernel.reset();
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpElement::Term();
    }

    KxOaNode* Node(int32_t i) { return reinterpret_cast<KxOaNode*>(&nodes[size_t(i)]); }

    static constexpr int32_t kChangedNode = kNodeWatches / 2;
    std::vector<char> nodes;
    int64_t delivered = 0;
    CountingNotify notify;
    std::unique_ptr<KxOpKernel> kernel;
    std::vector<std::unique_ptr<CountingWatcher>> watchers;
};

void RunChanges(benchmark::State& state, bool crowded, bool inEdit) {
    Document document(crowded);
    KxOaNode* node = document.Node(Document::kChangedNode);
    for (auto _ : state) {
        document.delivered = 0;
        if (inEdit) document.kernel->BeginEdit(nullptr);
        for (int32_t i = 0; i < kChanges; ++i)
            KxOpAutoLock lock = KxOpAutoLock::LockNode(node, document.kernel.get(), kNodeBit);
        if (inEdit) document.kernel->EndEdit();
        benchmark::DoNotOptimize(document.delivered);
    }
    // Both documents reach the same watches: the node watch per change, the mask watchers on the
    // node bit per change outside an edit and at least once inside one.
    state.counters["delivered"] = double(document.delivered);
    state.SetItemsProcessed(int64_t(state.iterations()) * kChanges);
}

void BM_OutsideEditCrowded(benchmark::State& state) {
    RunChanges(state, true, false);
}
void BM_OutsideEditMatchingOnly(benchmark::State& state) {
    RunChanges(state, false, false);
}
void BM_InsideEditCrowded(benchmark::State& state) {
    RunChanges(state, true, true);
}
void BM_InsideEditMatchingOnly(benchmark::State& state) {
    RunChanges(state, false, true);
}

}  // namespace

BENCHMARK(BM_OutsideEditCrowded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OutsideEditMatchingOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsideEditCrowded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsideEditMatchingOnly)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
