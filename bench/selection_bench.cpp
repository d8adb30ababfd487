// The selection's bulk operations on 10^5 paths of a partition of 10^6 occurrences (1,000 groups
// of 1,000 leaves), each against building a path set of the same 10^5 links in the same run; the
// walk over a nested selection against a plain walk of the whole tree; the model tree's report of
// selected items against the node paths of the same links.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/one_model_state.h"
#include "bench/scene_bench.h"
#include "kernel/state.h"
#include "kernel/state_watcher.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_set.h"
#include "selection/select_it.h"
#include "selection/selection.h"
#include "selection/selection_tree.h"

namespace {

constexpr int kGroups = 1000;
constexpr int kLeaves = 1000;
constexpr int kSelected = 100000;

using Links = std::vector<KxOaInstanceLink*>;

// The model, linked once for the whole program, and the selections the operations take: random
// leaves, a second draw overlapping half of them, and nested paths (100 whole groups among leaves,
// a tenth of them below those groups).
struct Model {
    Model() {
        KxOpSelection::Init();
        partition = KxBenchGroupsOfLeaves(kGroups, kLeaves);
        Links leaves;
        for (KxOaInstanceLink* g = partition->GetFirstLink()->firstChild; g; g = g->nextSibling) {
            groups.push_back(g);
            for (KxOaInstanceLink* leaf = g->firstChild; leaf; leaf = leaf->nextSibling)
                leaves.push_back(leaf);
        }
        std::mt19937 random(11);
        std::shuffle(leaves.begin(), leaves.end(), random);
        first.assign(leaves.begin(), leaves.begin() + kSelected);
        second.assign(leaves.begin() + kSelected / 2, leaves.begin() + kSelected / 2 + kSelected);
        // Groups 0-99 whole, 10^4 leaves below them, the rest leaves of the other groups.
        for (int g = 0; g < 100; ++g) nested.push_back(groups[g]);
        for (int i = 0; i < kSelected / 10; ++i) nested.push_back(Leaf(i % 100, i / 100));
        for (int i = 0; int(nested.size()) < kSelected; ++i) nested.push_back(Leaf(100 + i % 900, i / 900));
        std::shuffle(nested.begin(), nested.end(), random);
        // What Subtract takes away: 9,900 selected leaves outside the groups and one leaf inside
        // each selected group, which splits it.
        for (int i = 0; i < 9900; ++i) removed.push_back(Leaf(100 + i % 900, i / 900));
        for (int g = 0; g < 100; ++g) removed.push_back(Leaf(g, 500));
        std::shuffle(removed.begin(), removed.end(), random);
    }

    KxOaInstanceLink* Leaf(int group, int index) const {
        KxOaInstanceLink* leaf = groups[size_t(group)]->firstChild;
        while (index-- > 0) leaf = leaf->nextSibling;
        return leaf;
    }

    KxBenchSceneEngine engine;
    KxOaPartition* partition = nullptr;
    Links groups;
    Links first;
    Links second;
    Links nested;
    Links removed;
};

const Model& GetModel() {
    static Model model;
    return model;
}

KxUPtrVector<KxOaInstanceLink> Vector(const Links& links) {
    return KxUPtrVector<KxOaInstanceLink>(links.data(), links.data() + links.size());
}

KxOpSelection Selection(const Links& links) {
    KxOpSelection selection;
    selection.AddPaths(Vector(links), true);
    return selection;
}

// The baseline: a path set of the first draw's links, hashed membership and insertion order.
int32_t BuildPathSet(const Model& model) {
    KxOaPathSet set;
    for (KxOaInstanceLink* link : model.first) set.AddPath(link);
    return set.GetLength();
}

// One operation against the baseline; the target is the operation within limit times the baseline.
template <typename Operation>
void AgainstPathSet(benchmark::State& state, double limit, Operation&& operation) {
    const Model& model = GetModel();
    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline, [&] { benchmark::DoNotOptimize(operation(model)); },
        [&] { benchmark::DoNotOptimize(BuildPathSet(model)); });
    state.counters["operation_ms"] = measured.seconds * 1e3;
    state.counters["path_set_ms"] = baseline.seconds * 1e3;
    state.counters["x_path_set"] = measured.seconds / baseline.seconds;
    Target(state, "within_target", measured.seconds <= limit * baseline.seconds);
}

void BM_AddPathsWithoutDuplicates(benchmark::State& state) {
    AgainstPathSet(state, 3, [](const Model& model) {
        KxOpSelection selection;
        selection.AddPaths(Vector(model.first), false);
        return selection.GetCount();
    });
}

void BM_Union(benchmark::State& state) {
    const KxOpSelection other = Selection(GetModel().second);
    AgainstPathSet(state, 3, [&](const Model& model) {
        KxOpSelection selection = Selection(model.first);
        selection.Union(other);
        return selection.GetCount();
    });
}

void BM_Reduce(benchmark::State& state) {
    AgainstPathSet(state, 3, [](const Model& model) {
        KxOpSelection selection = Selection(model.nested);
        selection.Reduce();
        return selection.GetCount();
    });
}

void BM_Subtract(benchmark::State& state) {
    const KxOpSelection removed = Selection(GetModel().removed);
    AgainstPathSet(state, 3, [&](const Model& model) {
        KxOpSelection selection = Selection(model.nested);
        selection.Subtract(removed);
        return selection.GetCount();
    });
}

void BM_IntersectExact(benchmark::State& state) {
    const KxOpSelection other = Selection(GetModel().second);
    AgainstPathSet(state, 3, [&](const Model& model) {
        KxOpSelection selection = Selection(model.first);
        selection.IntersectExact(other);
        return selection.GetCount();
    });
}

void BM_RemovePaths(benchmark::State& state) {
    const KxUPtrVector<KxOaInstanceLink> removed = Vector(GetModel().second);
    AgainstPathSet(state, 3, [&](const Model& model) {
        KxOpSelection selection = Selection(model.first);
        selection.RemovePaths(removed);
        return selection.GetCount();
    });
}

void BM_ExpandToAllInstances(benchmark::State& state) {
    AgainstPathSet(state, 3, [](const Model& model) {
        KxOpSelection selection = Selection(model.first);
        selection.ExpandToAllInstances();
        return selection.GetCount();
    });
}

// The contained walk over the nested selection (not disjoint: it walks the whole tree and
// filters) against a plain pre-order walk of the same tree.
void BM_PathContainedWalk(benchmark::State& state) {
    const Model& model = GetModel();
    const KxOpSelection selection = Selection(model.nested);
    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline,
        [&] {
            KxOpSelectItState* walk = selection.BeginPathContained();
            int64_t visited = 0;
            for (; walk->GetCurrent(); walk->Next()) ++visited;
            delete walk;
            benchmark::DoNotOptimize(visited);
        },
        [&] {
            int64_t visited = 0;
            for (KxOaLinkIterator links(model.partition->GetFirstLink()); links.current; links.Next())
                ++visited;
            benchmark::DoNotOptimize(visited);
        });
    state.counters["walk_ms"] = measured.seconds * 1e3;
    state.counters["plain_walk_ms"] = baseline.seconds * 1e3;
    state.counters["x_plain_walk"] = measured.seconds / baseline.seconds;
    Target(state, "within_target", measured.seconds <= 2 * baseline.seconds);
}

int32_t CountItem(int32_t, const KxOpTreeIndexPath& path, void*, void* data) {
    *static_cast<int64_t*>(data) += path.GetLength();
    return 1;
}

// The standard tree's report of 10^5 selected children of one flat group against the node paths
// of the same links: the children's positions are found once, not searched per item.
void BM_ForEachSelectedItem(benchmark::State& state) {
    KxOpStateWatcher::Init();
    KxOaPartition* flat = KxBenchGroupsOfLeaves(1, kSelected);
    {
        KxBenchOneModel document(flat);
        KxOpStdSelectionTreeInterface tree(&document, 0);
        KxOpSelection selection;
        for (KxOaInstanceLink* leaf = flat->GetFirstLink()->firstChild->firstChild; leaf;
             leaf = leaf->nextSibling)
            selection.AddPath(leaf, true);
        Fastest measured, baseline;
        TimeTakingTurns(
            state, &measured, &baseline,
            [&] {
                int64_t entries = 0;
                tree.ForEachSelectedItem(selection, CountItem, &entries);
                if (entries != 3 * int64_t(kSelected)) state.SkipWithError("an item was not reported");
                benchmark::DoNotOptimize(entries);
            },
            [&] {
                KxOaPath path;
                int64_t entries = 0;
                for (int32_t i = 0; i < selection.GetCount(); ++i) {
                    KxOaLinkGetNodePath(selection.GetPath(i), &path, nullptr);
                    entries += path.GetLength();
                }
                benchmark::DoNotOptimize(entries);
            });
        state.counters["report_ms"] = measured.seconds * 1e3;
        state.counters["node_paths_ms"] = baseline.seconds * 1e3;
        state.counters["x_node_paths"] = measured.seconds / baseline.seconds;
        Target(state, "within_target", measured.seconds <= 3 * baseline.seconds);
    }
    KxOaBase::Release(flat);
    KxOpStateWatcher::Term();
}

}  // namespace

BENCHMARK(BM_AddPathsWithoutDuplicates)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Union)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Reduce)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Subtract)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_IntersectExact)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_RemovePaths)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ExpandToAllInstances)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PathContainedWalk)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ForEachSelectedItem)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
