// Temporary moves on a model of 4^10 (1,048,576) leaf occurrences, each with one core shape, in a
// kernel: one animation frame over 10^3, 10^4 and 10^5 moved leaves (inside one update bracket, the
// temporary moves of the last frame taken off, then a new temporary move on each leaf, every
// fragment under its own lock)
// against a plain walk of the same leaves that reverts and moves their shapes directly; and the
// capture of the overrides of all leaves against a leaf walk that reads each first shape's flags.
// Reported: the per-leaf costs, their ratios, the flatness from 10^3 to 10^5 and the copy's size.
// Times are the thread's CPU time (the machine is shared), the fastest of the rounds.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_timing.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "kernel/node_overrides_testing.h"
#include "scene/core_shape.h"
#include "scene/instance_link.h"
#include "views/shadow_elements.h"
#include "views/shadow_transform_copy.h"
#include "views/shadow_transform_element.h"

namespace {

using node_overrides_testing::SharedTree;
using Element = KxOpShadFragTransformElement;

constexpr int32_t kFanOut = 4;
constexpr int32_t kLevels = 9;

KxLTransform3f Step(double x) {
    KxLTransform3f t;
    const KxLVec3f v{x, 0.5, 0};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

struct Model {
    Model() {
        KxOpShadowElements::Init();
        tree = std::make_unique<SharedTree>(kFanOut, kLevels, true);
        kernel = std::make_unique<KxOpKernel>(nullptr);
        kernel->SetCurrentPartition(tree->partition);
        kernel->SetCurrentSceneRoot(tree->partition);
        kernel->SetNoUndo(true);
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(Element::GetClass(), kernel.get(), 0, nullptr);
        kernel->GetElementForEdit(Element::GetClass()->index, lock.GetRegistration());
    }
    ~Model() {
        kernel.reset();
        tree.reset();
        KxOpShadowElements::Term();
    }

    node_overrides_testing::Components components;
    std::unique_ptr<SharedTree> tree;
    std::unique_ptr<KxOpKernel> kernel;
};

Model& TheModel() {
    static Model model;
    return model;
}

// As the animation engine runs a frame: inside one update bracket of the kernel, so that the
// changes are announced once.
void Frame(KxOpKernel* kernel, const SharedTree& tree, size_t stride, double x) {
    kernel->BeginEdit(nullptr);
    Element::RemoveTempTransforms(kernel, nullptr);
    const KxLTransform3f move = Step(x);
    for (size_t i = 0; i < tree.leaves.size(); i += stride)
        Element::ApplyTempTransform(kernel, tree.leaves[i], move);
    kernel->EndEdit();
}

void PlainFrame(const SharedTree& tree, size_t stride, double x) {
    const KxLTransform3f move = Step(x);
    for (size_t i = 0; i < tree.leaves.size(); i += stride) {
        KxOaGeometryLink* leaf = KxOaLinkAsGeometry(tree.leaves[i]);
        for (int32_t k = 0; k < leaf->shapes.GetLength(); ++k) {
            leaf->shapes[k]->RevertTransform();
            leaf->shapes[k]->UpdateTransform(&move);
        }
    }
}

void RevertAll(const SharedTree& tree) {
    for (KxOaCoreShape* shape : tree.shapes) shape->RevertTransform();
}

// Per-leaf seconds of a frame and of the plain walk, the fastest of the rounds.
void FrameOf(benchmark::State& state, size_t moved, double* perLeaf, double* plainPerLeaf) {
    Model& model = TheModel();
    const size_t stride = model.tree->leaves.size() / moved;
    Fastest frame, plain;
    double x = 0;
    TimeTakingTurns(
        state, &frame, &plain, [&] { Frame(model.kernel.get(), *model.tree, stride, x += 1); },
        [&] { PlainFrame(*model.tree, stride, x += 1); });
    Element::RemoveTempTransforms(model.kernel.get(), nullptr);
    RevertAll(*model.tree);
    const size_t leaves = (model.tree->leaves.size() + stride - 1) / stride;
    *perLeaf = frame.seconds / double(leaves);
    *plainPerLeaf = plain.seconds / double(leaves);
    state.counters["moved"] = double(leaves);
    state.counters["frame_ms"] = frame.seconds * 1e3;
    state.counters["plain_ms"] = plain.seconds * 1e3;
    state.counters["frame_ns_per_leaf"] = *perLeaf * 1e9;
    state.counters["frame_x_plain"] = frame.seconds / plain.seconds;
    Target(state, "within_20x_plain", frame.seconds <= 20 * plain.seconds);
}

double g_perLeaf1000 = 0;

void AnimationFrame(benchmark::State& state) {
    double perLeaf = 0;
    double plain = 0;
    FrameOf(state, size_t(state.range(0)), &perLeaf, &plain);
    if (state.range(0) == 1000) g_perLeaf1000 = perLeaf;
    if (state.range(0) == 100000 && g_perLeaf1000 > 0) {
        state.counters["per_leaf_x_1000"] = perLeaf / g_perLeaf1000;
        Target(state, "flat_within_1_3x", perLeaf <= 1.3 * g_perLeaf1000);
    }
}

uint64_t WalkFirstFlags(KxOaInstanceLink* root) {
    uint64_t sum = 0;
    for (KxOaLeafIterator it(root); it.current; it.Next()) {
        const KxOaGeometryLink* leaf = KxOaLinkAsGeometry(it.current);
        if (leaf && leaf->shapes.GetLength()) sum += leaf->shapes[0]->shapeFlags;
    }
    return sum;
}

void CaptureCopy(benchmark::State& state) {
    Model& model = TheModel();
    // Every tenth leaf permanently moved.
    const KxLTransform3f move = Step(2);
    for (size_t i = 0; i < model.tree->leaves.size(); i += 10)
        KxOaLinkAsGeometry(model.tree->leaves[i])->shapes[0]->UpdateTransform(&move);
    Fastest capture, walk;
    uint64_t sink = 0;
    KxOpShadFragTransformElementCopy copy(Element::GetClass());
    TimeTakingTurns(
        state, &capture, &walk,
        [&] { Element::Of(model.kernel.get())->SaveToCopy(copy, model.tree->partition); },
        [&] { sink += WalkFirstFlags(model.tree->Root()); });
    const int32_t entries = copy.leaves.GetLength();
    const uint32_t bytes = copy.GetSize();
    benchmark::DoNotOptimize(sink);
    RevertAll(*model.tree);
    state.counters["leaves"] = double(model.tree->leaves.size());
    state.counters["entries"] = double(entries);
    state.counters["copy_bytes"] = double(bytes);
    state.counters["capture_ms"] = capture.seconds * 1e3;
    state.counters["walk_ms"] = walk.seconds * 1e3;
    state.counters["capture_x_walk"] = capture.seconds / walk.seconds;
    Target(state, "within_2x_walk", capture.seconds <= 2 * walk.seconds);
}

BENCHMARK(AnimationFrame)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(CaptureCopy)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
