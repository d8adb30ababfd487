// One update of the document's animation engine: 10 object animations, each moving and colouring
// its tenth of 10^4 leaf occurrences of a document, played through the kernel's model interface,
// against the same temporary moves and colours applied directly inside one kernel edit (the last
// update's taken off first, as every update of the engine does). Reported: both times, their ratio
// and the heap allocations per object that the engine's update makes beyond the direct one's.
// Times are the thread's CPU time (the machine is shared), the fastest of the rounds.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/node_overrides_testing.h"
#include "kernel/view_settings.h"
#include "scene/instance_link.h"
#include "views/animation.h"
#include "views/key_frame.h"
#include "views/shadow_elements.h"
#include "views/shadow_material_element.h"
#include "views/shadow_transform_element.h"

namespace {

using node_overrides_testing::SharedTree;
using Material = KxOpShadFragMaterialElement;
using Transform = KxOpShadFragTransformElement;

constexpr int32_t kFanOut = 10;
constexpr int32_t kLevels = 3;  // 10^4 leaves
constexpr int32_t kAnimations = 10;
constexpr double kDuration = 100;

KxOpSelectionKeyFrame* Key(double time, double x, double red) {
    auto* frame = new KxOpSelectionKeyFrame;
    frame->time = time;
    frame->channels = KxOpSelectionKeyFrame::eTransform | KxOpSelectionKeyFrame::eColour;
    KxLTransform3f move;
    const KxLVec3f by{x, 0.5, 0};
    KxLTransform3f::Translate(&move, &by);
    KxLTransformComponents::SetFromTransform(&frame->components, &move);
    frame->colour = {red, 0.5, 0.25};
    return frame;
}

struct Document {
    Document() {
        KxOpKernelEx::Init();
        KxOpCurrentViewElement::Init();
        KxOpShadowElements::Init();
        tree = std::make_unique<SharedTree>(kFanOut, kLevels, true);
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        kernel->SetCurrentPartition(tree->partition);
        kernel->SetCurrentSceneRoot(tree->partition);
        kernel->SetNoUndo(true);
        const size_t share = tree->leaves.size() / kAnimations;
        for (int32_t a = 0; a < kAnimations; ++a) {
            auto* animation = new KxOpSelectionAnimation;
            animation->AddRef();
            for (size_t i = a * share; i < (a + 1) * share; ++i)
                animation->selection.PushBack(tree->leaves[i]);
            animation->AddKeyFrame(Key(0, 0, 0));
            animation->AddKeyFrame(Key(kDuration, 10 + a, 1));
            animation->ComputeDuration();
            animations.push_back(animation);
            kernel->GetAnimationEngine()->AddAnimation(animation);
        }
        start = kernel->GetAnimationEngine()->GetTime();
    }
    ~Document() {
        kernel->GetAnimationEngine()->RemoveAll();
        for (KxOpSelectionAnimation* animation : animations) animation->Release();
        kernel.reset();
        tree.reset();
        KxOpShadowElements::Term();
        KxOpCurrentViewElement::Term();
        KxOpKernelEx::Term();
    }

    node_overrides_testing::Components components;
    std::unique_ptr<SharedTree> tree;
    std::unique_ptr<KxOpKernelEx> kernel;
    std::vector<KxOpSelectionAnimation*> animations;
    double start = 0;
};

// What the update applies at the fraction of the animations' time, applied directly.
void DirectUpdate(Document& document, double fraction) {
    KxOpKernelEx* kernel = document.kernel.get();
    kernel->BeginEdit(nullptr);
    Transform::RemoveTempTransforms(kernel, nullptr);
    Material::ClearAllTemp(kernel);
    for (int32_t a = 0; a < kAnimations; ++a) {
        const KxOpSelectionAnimation* animation = document.animations[a];
        KxLTransform3f move;
        const KxLVec3f by{fraction * (10 + a), 0.5, 0};
        KxLTransform3f::Translate(&move, &by);
        for (int32_t i = 0; i < animation->selection.GetLength(); ++i)
            Transform::ApplyTempTransform(kernel, animation->selection[i], move);
        Material::OverrideTempColour(kernel, animation->selection, fraction, 0.5, 0.25);
    }
    kernel->EndEdit();
}

void EngineUpdate(benchmark::State& state) {
    Document document;
    KxOpKernelAnimationEngine* engine = document.kernel->GetAnimationEngine();
    Fastest update, direct;
    long updateAllocations = 0, directAllocations = 0;
    double t = 0;
    int64_t round = 0;
    for (auto _ : state) {
        t = t >= kDuration - 2 ? 1 : t + 1;
        TakeTurns(
            &round,
            [&] {
                const long before = g_allocations;
                const double from = Now();
                engine->SetTime(document.start + t);
                update.Keep(from);
                updateAllocations = g_allocations - before;
            },
            [&] {
                const long before = g_allocations;
                const double from = Now();
                DirectUpdate(document, t / kDuration);
                direct.Keep(from);
                directAllocations = g_allocations - before;
            });
    }
    // The engine's update must have done the work the baseline does.
    engine->SetTime(document.start + kDuration / 2);
    double colour[3] = {0, 0, 0};
    KxLTransform3f moved;
    KxOaInstanceLink* last = document.tree->leaves.back();
    const bool applied = Material::GetTempColour(document.kernel.get(), last, colour) &&
                         Transform::GetTempTransform(document.kernel.get(), last, &moved) && colour[0] == 0.5;
    Target(state, "engine_applied_overrides", applied);
    const double objects = double(document.tree->leaves.size());
    state.counters["objects"] = objects;
    state.counters["update_ms"] = update.seconds * 1e3;
    state.counters["direct_ms"] = direct.seconds * 1e3;
    state.counters["update_x_direct"] = update.seconds / direct.seconds;
    state.counters["extra_allocations_per_object"] = double(updateAllocations - directAllocations) / objects;
    Target(state, "within_1_5x_direct", update.seconds <= 1.5 * direct.seconds);
    Target(state, "no_allocation_per_object", updateAllocations - directAllocations < objects);
}

BENCHMARK(EngineUpdate)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
