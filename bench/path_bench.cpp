// Resolving paths to instance links on a partition over six levels of ten nodes, each group
// holding all ten nodes of the next level (61 nodes, 1,111,111 links, each leaf node occurring
// 100,000 times), for 100,000 node paths of random links:
// - KxOaPathFindLink against a walk down from the root link by first child and next sibling;
// - the same size without sharing (every node once) against a loop that follows the answer's
//   parent pointers comparing nodes, given the answer, and the same loop reaching the answer
//   through the last node's first link;
// - a brute-force resolver, a pre-order scan of every link with KxOaLinkMatchesPath, on 100 paths.
// Items are paths, so items per second compare per path. The resolution loops report the bytes the
// memory services and the heap took during the loop (counters "tracked_bytes" and "heap_news"),
// which must stay 0.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/counting_new.h"
#include "bench/path_modules.h"
#include "runtime/memory.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/path.h"

namespace {

constexpr int32_t kLevels = 6;
constexpr int32_t kWidth = 10;
constexpr int32_t kPaths = 100000;
constexpr int32_t kBruteForcePaths = 100;

// A partition, held once as by its owner, with its instance tree built, and paths of random links
// with the link each names.
struct Model {
    KxOaPartition* partition = nullptr;
    std::vector<KxOaPath> paths;
    std::vector<KxOaInstanceLink*> answers;

    explicit Model(bool shared) {
        KxBenchEnsurePathModules();
        partition = new KxOaPartition(2u);
        partition->AddRef();
        if (shared) {
            BuildShared();
        } else {
            BuildTree(partition, 1);
        }
        partition->BuildInstanceLinks(nullptr, partition, false);
        std::vector<KxOaInstanceLink*> links;
        for (KxOaLinkIterator it(partition->GetFirstLink()); it.current; it.Next())
            links.push_back(it.current);
        std::mt19937 random(shared ? 17u : 29u);
        std::uniform_int_distribution<size_t> pick(0, links.size() - 1);
        paths.reserve(kPaths);
        for (int32_t i = 0; i < kPaths; ++i) {
            KxOaInstanceLink* link = links[pick(random)];
            paths.emplace_back(kLevels + 1);
            KxOaLinkGetNodePath(link, &paths.back(), nullptr);
            answers.push_back(link);
        }
        for (int32_t i = 0; i < kPaths; ++i) {
            const KxOaPath& path = paths[size_t(i)];
            if (KxOaPathFindLink(path) != answers[size_t(i)]) {
                std::fprintf(stderr, "path %d does not name its link\n", i);
                std::abort();
            }
            // Shared nodes must be resolved by the walk: trying 100,000 occurrences would not do.
            if (shared && path.GetLast()->GetFirstLink()->nextInstance &&
                !KxOaPathPrefersDownwardWalk(path)) {
                std::fprintf(stderr, "path %d would try the occurrences of its last node\n", i);
                std::abort();
            }
        }
        std::fprintf(stderr, "%s: %zu links, %d paths\n", shared ? "shared" : "unshared", links.size(),
                     kPaths);
    }
    ~Model() { KxOaBase::Release(partition); }

    void BuildShared() {
        std::vector<KxOaNode*> below;
        for (int32_t level = kLevels; level >= 1; --level) {
            std::vector<KxOaNode*> nodes;
            for (int32_t i = 0; i < kWidth; ++i) {
                if (level == kLevels) {
                    nodes.push_back(new KxOaNode);
                    continue;
                }
                auto* group = new KxOaExGroup;
                for (KxOaNode* child : below) group->AddChild(child);
                nodes.push_back(group);
            }
            below = nodes;
        }
        for (KxOaNode* node : below) partition->AddChild(node);
    }
    static void BuildTree(KxOaGroup* group, int32_t level) {
        for (int32_t i = 0; i < kWidth; ++i) {
            if (level == kLevels) {
                group->AddChild(new KxOaNode);
                continue;
            }
            auto* child = new KxOaExGroup;
            BuildTree(child, level + 1);
            group->AddChild(child);
        }
    }

    static Model& Shared() {
        static Model model(true);
        return model;
    }
    static Model& Unshared() {
        static Model model(false);
        return model;
    }
};

// Runs resolve over every path of the model per iteration; the counters give what the memory
// services and the heap took inside the loops, which is nothing.
template <typename Resolve>
void RunOverPaths(benchmark::State& state, Model& model, Resolve resolve) {
    uint64_t tracked = 0;
    long news = 0;
    for (auto _ : state) {
        const uint64_t trackedBefore = KxUMemory::GetTotalAllocated();
        const long newsBefore = g_allocations.load();
        for (size_t i = 0; i < model.paths.size(); ++i) benchmark::DoNotOptimize(resolve(i));
        tracked += KxUMemory::GetTotalAllocated() - trackedBefore;
        news += g_allocations.load() - newsBefore;
    }
    state.counters["tracked_bytes"] = double(tracked);
    state.counters["heap_news"] = double(news);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(model.paths.size()));
}

// From the root link down by first child and next sibling, comparing node pointers.
KxOaInstanceLink* WalkDown(KxOaInstanceLink* root, const KxOaPath& path) {
    if (root->node != path.GetAt(0)) return nullptr;
    KxOaInstanceLink* link = root;
    for (int32_t i = 1; i < path.GetLength(); ++i) {
        KxOaInstanceLink* child = link->firstChild;
        while (child && child->node != path.GetAt(i)) child = child->nextSibling;
        if (!child) return nullptr;
        link = child;
    }
    return link;
}

// The answer link's parents compared with the path's nodes, as a link that is its node's only one is
// checked.
bool ParentsCompare(const KxOaInstanceLink* link, const KxOaPath& path) {
    for (int32_t i = path.GetLength() - 2; i >= 0; --i) {
        link = link->parent;
        if (!link || link->node != path.GetAt(i)) return false;
    }
    return true;
}

void Shared_FindLink(benchmark::State& state) {
    Model& model = Model::Shared();
    RunOverPaths(state, model, [&](size_t i) { return KxOaPathFindLink(model.paths[i]); });
}

void Shared_WalkDownBaseline(benchmark::State& state) {
    Model& model = Model::Shared();
    KxOaInstanceLink* root = model.partition->GetFirstLink();
    RunOverPaths(state, model, [&](size_t i) { return WalkDown(root, model.paths[i]); });
}

void Unshared_FindLink(benchmark::State& state) {
    Model& model = Model::Unshared();
    RunOverPaths(state, model, [&](size_t i) { return KxOaPathFindLink(model.paths[i]); });
}

void Unshared_ParentLoopBaseline(benchmark::State& state) {
    Model& model = Model::Unshared();
    RunOverPaths(state, model, [&](size_t i) { return ParentsCompare(model.answers[i], model.paths[i]); });
}

// The same loop reaching the answer through the last node's first link, as resolving must: on a
// model this size that lookup is a cache miss of its own.
void Unshared_LookupAndParentLoopBaseline(benchmark::State& state) {
    Model& model = Model::Unshared();
    RunOverPaths(state, model, [&](size_t i) {
        const KxOaPath& path = model.paths[i];
        return ParentsCompare(path.GetLast()->GetFirstLink(), path);
    });
}

void Shared_BruteForce(benchmark::State& state) {
    Model& model = Model::Shared();
    KxOaInstanceLink* root = model.partition->GetFirstLink();
    for (auto _ : state) {
        for (int32_t i = 0; i < kBruteForcePaths; ++i) {
            const KxOaPath& path = model.paths[size_t(i)];
            KxOaInstanceLink* found = nullptr;
            for (KxOaLinkIterator it(root); it.current && !found; it.Next())
                if (KxOaLinkMatchesPath(it.current, path)) found = it.current;
            benchmark::DoNotOptimize(found);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBruteForcePaths);
}

}  // namespace

BENCHMARK(Shared_WalkDownBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(Shared_FindLink)->Unit(benchmark::kMillisecond);
BENCHMARK(Unshared_ParentLoopBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(Unshared_LookupAndParentLoopBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(Unshared_FindLink)->Unit(benchmark::kMillisecond);
BENCHMARK(Shared_BruteForce)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
