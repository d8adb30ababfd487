// Select Same Type on one model of 3 * 10^5 occurrences of one type ("Wall", 300 groups of 1000),
// one of them selected, against the same pre-order link walk that only reads each node's type
// name. Reported: both times, their ratio and whether every wall ended up selected once.
// Times are the thread's CPU time (the machine is shared), the fastest of the rounds.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/bench_timing.h"
#include "kernel/auto_lock.h"
#include "kernel/scene_record.h"
#include "runtime/name.h"
#include "runtime/string.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "win32/document.h"

namespace {

// Builds a model of groups of identically named nodes, assembles it into a document's scene and
// times two operations on it in alternation. Each round walks all links reading type names, then
// resets the selection to one wall and has the document extend it by type. The fastest time of
// each side feeds the reported ratio, and the selection count is checked after every round.
constexpr int32_t kGroups = 300;
constexpr int32_t kWallsPerGroup = 1000;

// All 300 * 1000 = 300,000 walls share the one name object passed in; the groups above them are
// given no name.
KxOaPartition* MakeModel(KxUName* wall) {
    auto* partition = new KxOaPartition(2);
    for (int32_t g = 0; g < kGroups; ++g) {
        auto* group = new KxOaExGroup;
        for (int32_t w = 0; w < kWallsPerGroup; ++w) {
            auto* node = new KxOaExGroup;
            node->SetClassUserName(wall);
            group->AddChild(node);
        }
        partition->AddChild(group);
    }
    return partition;
}

size_t WalkTypeNames(KxOaPartition* scene) {
    // Summing the first character makes the walk read the name's memory, not just fetch its
    // pointer.
    size_t sum = 0;
    for (KxOaLinkIterator it(scene->GetFirstLink()); it.current; it.Next())
        if (const char* type = it.current->node->GetTypeName()) sum += size_t(type[0]);
    return sum;
}

void SelectOnly(KxOwDocument* document, KxOaInstanceLink* link) {
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    // The lock's registration is needed to get the editable element, and the lock lives until the
    // function returns, so both edits happen under it.
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, nullptr);
    auto* element = dynamic_cast<KxOpSelectionElement*>(
        document->GetElementForEdit(record->index, lock.GetRegistration()));
    element->EditSelection().Clear();
    element->EditSelection().AddPath(link);
}

void SelectSameType(benchmark::State& state) {
    KxUString::Init();
    KxOmWin32KernelEx::Init();
    {
        KxUName* wall = new KxUName(u"Wall", "Wall");
        // This reference is held until after the document is destroyed.
        wall->AddRef();
        auto document = std::make_unique<KxOwDocument>(nullptr, false);
        auto* model = new KxOpModel;
        model->SetPartition(MakeModel(wall));
        model->loaded = 1;
        document->GetSceneSet()->models.PushBack(model);
        KxOaPartition* scene = nullptr;
        document->AssembleSceneRecord(document->GetSceneSet(), nullptr, true, &scene, nullptr, nullptr,
                                      nullptr);
        document->SetCurrentPartition(scene);
        document->AfterSceneLoaded(document->GetRootPartition(), 1, 21);
        // Tries three levels below the scene's first link; walls have no children, so if they sit
        // only two levels down this gives null and the next line steps back one level.
        KxOaInstanceLink* first = scene->GetFirstLink()->firstChild->firstChild->firstChild;
        if (!first) first = scene->GetFirstLink()->firstChild->firstChild;

        Fastest walk, select;
        size_t sink = 0;
        bool complete = true;
        for (auto _ : state) {
            double start = Now();
            sink += WalkTypeNames(scene);
            walk.Keep(start);

            // The previous round left the walls selected, so the selection goes back to one before
            // the clock restarts.
            SelectOnly(document.get(), first);
            start = Now();
            document->SelectSameType();
            select.Keep(start);
            // One round with a count other than 300,000 keeps this false for the whole run.
            complete = complete && document->GetSelection()->GetCount() == kGroups * kWallsPerGroup;
        }
        benchmark::DoNotOptimize(sink);
        state.counters["occurrences"] = double(kGroups * kWallsPerGroup);
        state.counters["walk_ms"] = walk.seconds * 1e3;
        state.counters["select_ms"] = select.seconds * 1e3;
        state.counters["select_x_walk"] = select.seconds / walk.seconds;
        Target(state, "every_wall_once", complete);
        Target(state, "select_within_2x", select.seconds <= 2 * walk.seconds);
        // The document goes before the name's reference and before the Term calls below.
        document.reset();
        KxUName::Release(wall);
    }
    KxOmWin32KernelEx::Term();
    KxUString::Term();
}

BENCHMARK(SelectSameType)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
