// Reducing additions to a path set against the same rules scanning the vector for every addition,
// and the collapse of a whole selection, on a partition of 100 groups of 100 leaves.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/scene_bench.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path_set.h"

namespace {

constexpr int kGroups = 100;
constexpr int kLeaves = 100;

// The model, linked once for the whole program; additions in a fixed shuffled order: every leaf,
// then every group (each replacing its hundred leaves).
struct Model {
    Model() {
        KxOaPartition::Initialise();
        partition = KxBenchGroupsOfLeaves(kGroups, kLeaves);
        std::vector<KxOaInstanceLink*> groups;
        for (KxOaInstanceLink* g = partition->GetFirstLink()->firstChild; g; g = g->nextSibling) {
            groups.push_back(g);
            for (KxOaInstanceLink* leaf = g->firstChild; leaf; leaf = leaf->nextSibling)
                additions.push_back(leaf);
        }
        std::mt19937 random(7);
        std::shuffle(additions.begin(), additions.end(), random);
        std::shuffle(groups.begin(), groups.end(), random);
        additions.insert(additions.end(), groups.begin(), groups.end());
        leaves.assign(additions.begin(), additions.end() - kGroups);
    }

    KxOaPartition* partition = nullptr;
    std::vector<KxOaInstanceLink*> additions;
    std::vector<KxOaInstanceLink*> leaves;
};

const Model& GetModel() {
    static Model model;
    return model;
}

// The baseline: each addition tests every link of the vector for lying below the new one.
void ScanningAdd(KxUPtrVector<KxOaInstanceLink>* links, KxOaInstanceLink* link) {
    int32_t kept = 0;
    bool placed = false;
    for (int32_t i = 0; i < links->GetLength(); ++i) {
        KxOaInstanceLink* entry = links->GetAt(i);
        if (!KxOaLinkIsAncestorOrSelf(link, entry)) {
            (*links)[kept++] = entry;
        } else if (!placed) {
            (*links)[kept++] = link;
            placed = true;
        }
    }
    links->EraseRange(kept, links->GetLength());
    if (!placed) links->PushBack(link);
}

void BM_ScanningAdditions(benchmark::State& state) {
    const Model& model = GetModel();
    for (auto _ : state) {
        KxUPtrVector<KxOaInstanceLink> links;
        for (KxOaInstanceLink* link : model.additions) ScanningAdd(&links, link);
        benchmark::DoNotOptimize(links.GetLength());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(model.additions.size()));
}

void BM_PathSetAdditions(benchmark::State& state) {
    const Model& model = GetModel();
    for (auto _ : state) {
        KxOaPathSet set;
        set.SetReducing(true);
        for (KxOaInstanceLink* link : model.additions) set.AddPath(link);
        if (set.GetLength() != kGroups) state.SkipWithError("the groups did not replace their leaves");
        benchmark::DoNotOptimize(set.GetLength());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(model.additions.size()));
}

// Every leaf selected folds into the partition's root link.
void BM_CollapseEveryLeaf(benchmark::State& state) {
    const Model& model = GetModel();
    for (auto _ : state) {
        KxUPtrVector<KxOaInstanceLink> links(model.leaves.data(), model.leaves.data() + model.leaves.size());
        KxOaLinkVectorCollapse(&links);
        if (links.GetLength() != 1) state.SkipWithError("the leaves did not fold into the root");
        benchmark::DoNotOptimize(links.GetLength());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(model.leaves.size()));
}

}  // namespace

BENCHMARK(BM_ScanningAdditions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathSetAdditions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollapseEveryLeaf)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
