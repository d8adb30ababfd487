// Appearance overrides on a model of 4^10 (1,048,576) leaf occurrences with one core shape each,
// sharing three appearances: the colour of 10^5 leaves (the per-fragment path at its limit)
// overridden and undone, the whole model's colour overridden with its undo capture (the batch
// path), a capture of the permanent layer with 10^5 leaves overridden, and 10^4 leaves overridden
// and undone for the cost per fragment; each against a plain walk that sets one prepared
// appearance on the same fragments.
// Times are the thread's CPU time (the machine is shared), the fastest of the rounds.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_timing.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "kernel/kernel.h"
#include "kernel/node_overrides_testing.h"
#include "views/shadow_elements.h"
#include "views/shadow_material_copy.h"
#include "views/shadow_material_element.h"

namespace {

using node_overrides_testing::SharedTree;
using Element = KxOpShadFragMaterialElement;

constexpr int32_t kFanOut = 4;
constexpr int32_t kLevels = 9;
constexpr size_t kStride = 10;        // every tenth leaf, the first 10^5 of them
constexpr size_t kSmallStride = 100;  // every hundredth, the first 10^4: the cost per fragment
constexpr int32_t kOverridden = 100000;
constexpr int32_t kFewOverridden = 10000;

KxOglAppearance* NewAppearance(float red) {
    auto* appearance = new KxOglAppearance;
    appearance->SetMaterial(new KxOglMaterial);
    appearance->material->diffuse[0] = red;
    appearance->AddRef();
    return appearance;
}

// The baseline: one prepared appearance set on each fragment of every stride-th leaf, at most count.
void PlainWalk(const SharedTree& tree, size_t stride, size_t count, KxOglAppearance* appearance) {
    for (size_t i = 0, n = 0; i < tree.shapes.size() && n < count; i += stride, ++n)
        tree.shapes[i]->SetAppearance(appearance);
}

KxOpLinkList EveryNth(const SharedTree& tree, size_t stride, int32_t count) {
    KxOpLinkList links;
    for (size_t i = 0; i < tree.leaves.size() && links.GetLength() < count; i += stride)
        links.PushBack(tree.leaves[i]);
    return links;
}

void ShadowMaterial(benchmark::State& state) {
    node_overrides_testing::Components components;
    KxOpShadowElements::Init();
    auto tree = std::make_unique<SharedTree>(kFanOut, kLevels, true);
    KxOglAppearance* shared[3] = {NewAppearance(0.1f), NewAppearance(0.2f), NewAppearance(0.3f)};
    for (size_t i = 0; i < tree->shapes.size(); ++i) tree->shapes[i]->SetAppearance(shared[i % 3]);
    auto kernel = std::make_unique<KxOpKernel>(nullptr);
    kernel->SetCurrentPartition(tree->partition);
    kernel->SetCurrentSceneRoot(tree->partition);
    kernel->SetUndoLimit(1 << 30);
    KxOglAppearance* prepared = NewAppearance(0.9f);

    const KxOpLinkList tenth = EveryNth(*tree, kStride, kOverridden);
    const KxOpLinkList hundredth = EveryNth(*tree, kSmallStride, kFewOverridden);
    KxOpLinkList whole;
    whole.PushBack(tree->Root());

    Fastest walkTenth, walkAll, overrideTenth, undoTenth, overrideHundredth, overrideAll, capture;
    uint32_t copyBytes = 0;
    int32_t groups = 0;
    bool consistent = true;
    for (auto _ : state) {
        double start = Now();
        PlainWalk(*tree, kStride, size_t(kOverridden), prepared);
        walkTenth.Keep(start);
        start = Now();
        PlainWalk(*tree, 1, tree->shapes.size(), prepared);
        walkAll.Keep(start);
        for (size_t i = 0; i < tree->shapes.size(); ++i) tree->shapes[i]->SetAppearance(shared[i % 3]);

        start = Now();
        Element::OverrideColour(kernel.get(), tenth, 1.0, 0.0, 0.0);
        overrideTenth.Keep(start);
        consistent = consistent && tree->shapes[0]->IsBound() && !tree->shapes[1]->IsBound();

        KxOpShadFragMaterialElementCopy copy(Element::GetClass());
        start = Now();
        Element::Of(kernel.get())->SaveToCopy(copy, tree->partition);
        capture.Keep(start);
        copyBytes = copy.GetSize();
        groups = copy.groups.GetLength();

        start = Now();
        consistent = kernel->Undo() && consistent;
        undoTenth.Keep(start);
        consistent = consistent && !tree->shapes[0]->IsBound();

        start = Now();
        Element::OverrideColour(kernel.get(), hundredth, 0.0, 0.0, 1.0);
        consistent = kernel->Undo() && consistent;
        overrideHundredth.Keep(start);

        start = Now();
        Element::OverrideColour(kernel.get(), whole, 0.0, 1.0, 0.0);
        overrideAll.Keep(start);
        consistent = consistent && tree->shapes[1]->IsBound();
        kernel->Undo();
        kernel->ClearUndoHistory();
        kernel->ClearRedoHistory();
    }
    state.counters["leaves"] = double(tree->leaves.size());
    state.counters["overridden"] = double(tenth.GetLength());
    state.counters["walk_tenth_ms"] = walkTenth.seconds * 1e3;
    state.counters["walk_all_ms"] = walkAll.seconds * 1e3;
    state.counters["override_tenth_ms"] = overrideTenth.seconds * 1e3;
    state.counters["undo_tenth_ms"] = undoTenth.seconds * 1e3;
    state.counters["override_all_ms"] = overrideAll.seconds * 1e3;
    state.counters["capture_ms"] = capture.seconds * 1e3;
    state.counters["copy_bytes"] = double(copyBytes);
    state.counters["copy_groups"] = double(groups);
    state.counters["override_tenth_x_walk"] = (overrideTenth.seconds + undoTenth.seconds) / walkTenth.seconds;
    // Cost per fragment at 10^5 against that at 10^4, override and undo together.
    const double flatness = ((overrideTenth.seconds + undoTenth.seconds) / double(tenth.GetLength())) /
                            (overrideHundredth.seconds / double(hundredth.GetLength()));
    state.counters["per_fragment_1e5_x_1e4"] = flatness;
    state.counters["override_all_x_walk"] = overrideAll.seconds / walkAll.seconds;
    state.counters["capture_x_walk"] = capture.seconds / walkAll.seconds;
    Target(state, "consistent", consistent);
    Target(state, "tenth_within_100x", overrideTenth.seconds + undoTenth.seconds <= 100 * walkTenth.seconds);
    Target(state, "flat_within_1_3x", flatness <= 1.3);
    Target(state, "all_within_5x", overrideAll.seconds <= 5 * walkAll.seconds);
    Target(state, "capture_within_5x", capture.seconds <= 5 * walkAll.seconds);
    kernel.reset();
    tree.reset();
    KxOglNode::Release(prepared);
    for (KxOglAppearance* appearance : shared) KxOglNode::Release(appearance);
    KxOpShadowElements::Term();
}

BENCHMARK(ShadowMaterial)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
