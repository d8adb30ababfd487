// The model tree's control over the standard tree interface on a model of 10^6 occurrences (10^3
// groups of 10^3 leaves). Expanding everything below the model against a depth-first walk that
// asks the interface for every item's child count and item (target: within 3x); the report of a
// selection change of 10^4 leaves (marks, auto-collapse, 200 reveals, one paint) against the
// interface's report of the same selection stopped at its 200th item (within 3x); and the figure of
// writing the tree's marks back with every item shown (the walk over all shown items).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/one_model_state.h"
#include "bench/scene_bench.h"
#include "bench/wx_bench.h"
#include "kernel/state_watcher.h"
#include "scene/instance_link.h"
#include "selection/selection.h"
#include "selection/selection_tree.h"
#include "win32/selection_tree_ctrl.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kLeaves = 1000;
constexpr int kSelected = 10000;

// Fixed text measures: the paint lays out rows without a window.
class MeasuringPainter : public KxOmWin32TreePainter {
public:
    int32_t GetFontHeight(bool) override { return 16; }
    void MeasureText(const char16_t*, int32_t length, bool, int32_t* width, int32_t* height) override {
        *width = 7 * length;
        *height = 16;
    }
};

// The model's document and a tree over it, filled as the interface's structure report fills it.
struct Bench {
    Bench() : partition(KxBenchGroupsOfLeaves(kGroups, kLeaves)), document(partition) {
        tree = std::make_unique<KxOwSelectionTreeCtrl>();
        KxOpSelectionTreeInterface* watcher = tree->CreateInterface(&document);
        tree->SetInterface(watcher);
        watcher->SetTreeOwner(tree.get());
        tree->SetClientSize(400, 600);
        tree->SetDocumentSelection(&selection, nullptr);
        tree->OnTreeChanged(1, watcher, 0);
    }
    ~Bench() {
        tree.reset();
        selection.Clear();
        KxOaBase::Release(partition);
    }
    KxOmWin32TreeItem* Model() const { return tree->GetRoot()->firstChild; }

    KxOaPartition* partition;
    KxBenchOneModel document;
    KxOpSelection selection;
    std::unique_ptr<KxOwSelectionTreeCtrl> tree;
};

// Depth first through the interface: every item's child count and the item itself.
int64_t WalkInterface(KxOpSelectionTreeInterface* tree) {
    int64_t items = 0;
    KxOpTreeIndexPath path;
    std::vector<int32_t> counts;
    path.PushBack(0);
    void* item = tree->GetItem(path);
    counts.push_back(tree->GetChildCount(path, item));
    ++items;
    while (!counts.empty()) {
        const int32_t depth = int32_t(counts.size());
        if (path.GetLength() == depth) path.PushBack(-1);
        const int32_t next = ++path[depth];
        if (next >= counts.back()) {
            counts.pop_back();
            path.Resize(depth);
            continue;
        }
        item = tree->GetItem(path);
        ++items;
        const int32_t children = tree->GetChildCount(path, item);
        tree->ReleaseItem(path, item);
        if (children > 0) {
            counts.push_back(children);
        } else {
            path.Resize(depth + 1);
        }
    }
    return items;
}

void BM_ExpandAll(benchmark::State& state) {
    Bench bench;
    Fastest measured, baseline;
    for (auto _ : state) {
        bench.tree->SetExpandedRecursive(bench.Model(), KxOmWin32TreeCtrl::eCollapse);
        double start = Now();
        bench.tree->SetExpandedRecursive(bench.Model(), KxOmWin32TreeCtrl::eExpand);
        measured.Keep(start);
        if (bench.tree->GetShownCount() != 1 + kGroups + int64_t(kGroups) * kLeaves)
            state.SkipWithError("not every item was shown");
        start = Now();
        const int64_t items = WalkInterface(bench.tree->GetInterface());
        baseline.Keep(start);
        if (items != 1 + kGroups + int64_t(kGroups) * kLeaves) state.SkipWithError("the walk missed items");
    }
    state.counters["expand_all_ms"] = measured.seconds * 1e3;
    state.counters["walk_ms"] = baseline.seconds * 1e3;
    state.counters["x_walk"] = measured.seconds / baseline.seconds;
    Target(state, "within_target", measured.seconds <= 3 * baseline.seconds);
}

int32_t StopAt200(int32_t, const KxOpTreeIndexPath& path, void*, void* data) {
    auto* count = static_cast<int32_t*>(data);
    *count += path.GetLength() > 0 ? 1 : 0;
    return *count < KxOwSelectionTreeCtrl::eMaxReveals ? 1 : 0;
}

// Every hundredth leaf, in model order.
void SelectSpread(Bench* bench) {
    bench->selection.Clear();
    int32_t n = 0;
    for (KxOaInstanceLink* g = bench->partition->GetFirstLink()->firstChild; g; g = g->nextSibling)
        for (KxOaInstanceLink* leaf = g->firstChild; leaf; leaf = leaf->nextSibling)
            if (n++ % (kGroups * kLeaves / kSelected) == 0) bench->selection.AddPath(leaf, true);
}

void BM_SelectionChange(benchmark::State& state) {
    Bench bench;
    SelectSpread(&bench);
    MeasuringPainter painter;
    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline,
        [&] {
            bench.tree->OnTreeChanged(2, bench.tree->GetInterface(), 0);
            bench.tree->PaintWith(&painter);
            if (bench.tree->GetRevealCount() != KxOwSelectionTreeCtrl::eMaxReveals)
                state.SkipWithError("not 200 revealed");
        },
        [&] {
            int32_t count = 0;
            bench.tree->GetInterface()->ForEachSelectedItem(bench.selection, StopAt200, &count);
            benchmark::DoNotOptimize(count);
        });
    state.counters["change_ms"] = measured.seconds * 1e3;
    state.counters["report_200_ms"] = baseline.seconds * 1e3;
    state.counters["x_report_200"] = measured.seconds / baseline.seconds;
    Target(state, "within_target", measured.seconds <= 3 * baseline.seconds);
}

// The marks written back with every item shown: one walk over 10^6 shown items.
void BM_SyncWithAllShown(benchmark::State& state) {
    Bench bench;
    SelectSpread(&bench);
    bench.tree->SetExpandedRecursive(bench.Model(), KxOmWin32TreeCtrl::eExpand);
    Fastest measured;
    for (auto _ : state) {
        const double start = Now();
        bench.tree->SyncSelectionToDocument(2);
        measured.Keep(start);
    }
    state.counters["sync_ms"] = measured.seconds * 1e3;
    state.counters["selected"] = bench.selection.GetCount();
}

BENCHMARK(BM_ExpandAll)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SelectionChange)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_SyncWithAllShown)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    return KxBenchMainWithWx(argc, argv, [] {
        KxBenchSceneEngine scene;
        KxOpSelection::Init();
        KxOpStateWatcher::Init();
        benchmark::RunSpecifiedBenchmarks();
        KxOpStateWatcher::Term();
        KxOpSelection::Term();
        return 0;
    });
}
