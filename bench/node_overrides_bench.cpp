// Node overrides on a model of 4^10 (1,048,576) leaf occurrences at depth 10, each with one core
// shape: hiding 10^5 of them as one undoable step through one helper (the watcher's refresh of the
// shapes included), undoing and redoing that step, and applying a saved state of 10^5 entries,
// each against one pre-order walk over every link that reads each node's flag byte. Reported: the
// ratios, the bytes the undo history holds for the step and the redo history for its reverse.
// Times are the thread's CPU time (the machine is shared), the fastest of the rounds.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_timing.h"
#include "kernel/kernel.h"
#include "kernel/node_overrides_element.h"
#include "kernel/node_overrides_testing.h"

namespace {

using node_overrides_testing::SharedTree;

constexpr int32_t kFanOut = 4;
constexpr int32_t kLevels = 9;  // nine group levels over the geometry: depth 10 below the partition
constexpr size_t kHiddenStride = 10;

uint32_t WalkFlagBytes(KxOaInstanceLink* root) {
    uint32_t sum = 0;
    for (KxOaInstanceLink* link = root; link; link = SharedTree::NextPreOrder(link))
        sum += link->node->GetExtraByte();
    return sum;
}

void HideEveryTenth(KxOpKernel* kernel, const SharedTree& tree) {
    kernel->BeginEdit(u"Hide");
    {
        KxOpNodeOverridesHelper helper(kernel);
        for (size_t i = 0; i < tree.leaves.size(); i += kHiddenStride) helper.SetHidden(tree.leaves[i], true);
    }
    kernel->EndEdit();
}

void NodeOverrides(benchmark::State& state) {
    node_overrides_testing::Components components;
    auto tree = std::make_unique<SharedTree>(kFanOut, kLevels, true);
    auto kernel = std::make_unique<KxOpKernel>(nullptr);
    kernel->SetCurrentPartition(tree->partition);
    kernel->SetCurrentSceneRoot(tree->partition);
    kernel->SetUndoLimit(1 << 30);
    KxOpNodeOverridesElementStateWatcher watcher(kernel.get());
    // The element exists before the timed steps, as in a document that was edited before.
    kernel->SetNoUndo(true);
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpNodeOverridesElement::GetClass(), kernel.get(), 0, nullptr);
        kernel->GetElementForEdit(KxOpNodeOverridesElement::GetClass()->index, lock.GetRegistration());
    }
    kernel->SetNoUndo(false);

    // The saved state: the effective bytes of the hidden occurrences.
    HideEveryTenth(kernel.get(), *tree);
    KxOpNodeOverridesElementCopy saved(KxOpNodeOverridesElement::GetClass());
    KxOpNodeOverridesElement::Find(kernel.get())->SaveToCopy(saved, tree->partition);
    kernel->Undo();
    kernel->ClearUndoHistory();
    kernel->ClearRedoHistory();

    Fastest walk, hide, undo, redo, apply;
    uint64_t undoBytes = 0;
    uint64_t redoBytes = 0;
    uint32_t sink = 0;
    bool consistent = true;
    for (auto _ : state) {
        double start = Now();
        sink += WalkFlagBytes(tree->Root());
        walk.Keep(start);

        start = Now();
        HideEveryTenth(kernel.get(), *tree);
        hide.Keep(start);
        undoBytes = kernel->GetUndoHistory()->GetSize();
        consistent = consistent && (tree->shapes[0]->flags & KxOcBaseTraversable::eHidden) != 0;

        start = Now();
        consistent = kernel->Undo() && consistent;
        undo.Keep(start);
        redoBytes = kernel->GetRedoHistory()->GetSize();
        consistent = consistent && (tree->shapes[0]->flags & KxOcBaseTraversable::eHidden) == 0;

        start = Now();
        consistent = kernel->Redo() && consistent;
        redo.Keep(start);
        consistent = consistent && (tree->shapes[0]->flags & KxOcBaseTraversable::eHidden) != 0;
        kernel->Undo();
        kernel->ClearUndoHistory();
        kernel->ClearRedoHistory();

        KxOpNodeOverridesElement restored;
        start = Now();
        restored.ApplyCopy(saved, tree->partition, 0);
        apply.Keep(start);
        consistent = consistent && restored.IsHidden(tree->leaves[0]) && !restored.IsHidden(tree->leaves[1]);
    }
    benchmark::DoNotOptimize(sink);
    state.counters["leaves"] = double(tree->leaves.size());
    state.counters["hidden"] = double(saved.GetCount());
    state.counters["walk_ms"] = walk.seconds * 1e3;
    state.counters["hide_ms"] = hide.seconds * 1e3;
    state.counters["undo_ms"] = undo.seconds * 1e3;
    state.counters["redo_ms"] = redo.seconds * 1e3;
    state.counters["apply_ms"] = apply.seconds * 1e3;
    state.counters["hide_x_walk"] = hide.seconds / walk.seconds;
    state.counters["undo_x_walk"] = undo.seconds / walk.seconds;
    state.counters["redo_x_walk"] = redo.seconds / walk.seconds;
    state.counters["apply_x_walk"] = apply.seconds / walk.seconds;
    state.counters["undo_step_bytes"] = double(undoBytes);
    state.counters["redo_step_bytes"] = double(redoBytes);
    Target(state, "consistent", consistent);
    Target(state, "hide_within_2x", hide.seconds <= 2 * walk.seconds);
    Target(state, "undo_within_2x", undo.seconds <= 2 * walk.seconds);
    Target(state, "redo_within_2x", redo.seconds <= 2 * walk.seconds);
    Target(state, "apply_within_2_5x", apply.seconds <= 2.5 * walk.seconds);
    kernel.reset();
    tree.reset();
}

BENCHMARK(NodeOverrides)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
