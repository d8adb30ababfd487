// Saved-view trees at 10^6 items, each against a baseline in the same run, after checking the
// outcome:
// - merging a folder of 10^6 views into one of 10^6 views, half of them by GUID and a quarter by
//   name (the rest join), against cloning the incoming folder and deleting the clone (target
//   2.5x): one look-up per child, and each matched pair merges its values and deletes the
//   incoming view;
// - sorting a folder of 10^6 views and folders with shuffled names, against the same stable sort
//   of the bare name pointers (target 3x);
// - deriving GUIDs for 10^6 children without one, 1000 sharing each name, against hashing the same
//   names into GUIDs alone (target 1.5x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/saved_items_bench.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "views/group_item.h"
#include "views/view.h"

namespace {

constexpr int32_t kItems = 1000000;

// Views "v0" ... ; the even ones with GUID i.
KxOpFolderItem* TargetFolder() {
    auto* folder = new KxOpFolderItem;
    for (int32_t i = 0; i < kItems; ++i) {
        auto* view = new KxOpView;
        view->SetName(NameOf("v", i).c_str());
        if (i % 2 == 0) view->SetGuid(GuidOf(uint32_t(i)));
        folder->AppendChild(view);
    }
    return folder;
}

// The even ones meet by GUID, those at 1 mod 4 by name, the others are new ("w").
KxOpFolderItem* Incoming() {
    auto* folder = new KxOpFolderItem;
    for (int32_t i = 0; i < kItems; ++i) {
        auto* view = new KxOpView;
        view->SetName(NameOf(i % 4 == 3 ? "w" : "v", i).c_str());
        if (i % 2 == 0) view->SetGuid(GuidOf(uint32_t(i)));
        folder->AppendChild(view);
    }
    return folder;
}

void Merge(benchmark::State& state) {
    KxOpView::Init();
    Fastest merge;
    Fastest clone;
    int32_t merged = 0;
    TimeTakingTurns(
        state, &merge, &clone,
        [&] {
            std::unique_ptr<KxOpFolderItem> target(TargetFolder());
            std::unique_ptr<KxOpFolderItem> incoming(Incoming());
            const double start = Now();
            target->MergeFrom(*incoming);
            merge.Keep(start);
            merged = target->GetChildCount();
        },
        [&] {
            std::unique_ptr<KxOpFolderItem> incoming(Incoming());
            const double start = Now();
            delete incoming->Clone();
            clone.Keep(start);
        });
    state.counters["children_after"] = merged;
    state.counters["merge_s"] = merge.seconds;
    state.counters["clone_and_delete_s"] = clone.seconds;
    Target(state, "merged_as_expected", merged == kItems + kItems / 4);
    Target(state, "within_2.5x_of_clone_and_delete", merge.seconds <= 2.5 * clone.seconds);
    KxOpView::Term();
}

void Sort(benchmark::State& state) {
    KxOpView::Init();
    std::mt19937 random(7);
    std::vector<int32_t> order(kItems);
    for (int32_t i = 0; i < kItems; ++i) order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), random);
    Fastest sort;
    Fastest bare;
    bool sorted = false;
    TimeTakingTurns(
        state, &sort, &bare,
        [&] {
            KxOpFolderItem folder;
            for (int32_t i : order) {
                KxOpSavedItem* item =
                    i % 10 == 0 ? static_cast<KxOpSavedItem*>(new KxOpFolderItem) : new KxOpView;
                item->SetName(NameOf(i % 3 == 0 ? "Room " : "room ", i).c_str());
                folder.AppendChild(item);
            }
            const double start = Now();
            folder.SortChildren(false);
            sort.Keep(start);
            sorted = folder.GetChild(0)->GetTypeId() == KxOpSavedItem::eTypeFolder &&
                     folder.GetChild(kItems - 1)->GetTypeId() == KxOpSavedItem::eTypeView;
        },
        [&] {
            std::vector<std::u16string> names;
            names.reserve(order.size());
            for (int32_t i : order) names.push_back(NameOf(i % 3 == 0 ? "Room " : "room ", i));
            std::vector<const char16_t*> pointers;
            for (const std::u16string& name : names) pointers.push_back(name.c_str());
            const double start = Now();
            std::stable_sort(pointers.begin(), pointers.end(), [](const char16_t* a, const char16_t* b) {
                return KxUWcsCompareNoCase(a, b) < 0;
            });
            bare.Keep(start);
        });
    state.counters["sort_s"] = sort.seconds;
    state.counters["bare_sort_s"] = bare.seconds;
    Target(state, "folders_first", sorted);
    Target(state, "within_3x_of_bare", sort.seconds <= 3.0 * bare.seconds);
    KxOpView::Term();
}

void DerivedGuids(benchmark::State& state) {
    KxOpView::Init();
    KxUGuid seed = GuidOf(99);
    Fastest derive;
    Fastest hash;
    bool distinct = false;
    TimeTakingTurns(
        state, &derive, &hash,
        [&] {
            KxOpFolderItem folder;
            for (int32_t i = 0; i < kItems; ++i) {
                auto* view = new KxOpView;
                view->SetName(NameOf("View ", i / 1000).c_str());
                folder.AppendChild(view);
            }
            const double start = Now();
            folder.AssignDerivedGuids(seed, false);
            derive.Keep(start);
            distinct = !folder.GetChild(0)->GetGuid().Equals(folder.GetChild(1)->GetGuid()) &&
                       folder.AllHaveGuids(false);
        },
        [&] {
            std::vector<std::u16string> names;
            for (int32_t i = 0; i < kItems; ++i) names.push_back(NameOf("View ", i / 1000));
            KxUGuidNameHasher hasher = KxUGuidNameHasher::Create();
            KxUGuid guid;
            const double start = Now();
            for (int32_t i = 0; i < kItems; ++i) {
                hasher.Begin(seed);
                hasher.AddWideString(names[size_t(i)].c_str());
                hasher.AddInt32(i % 1000);
                hasher.Finish(&guid);
            }
            hash.Keep(start);
            hasher.Delete();
        });
    state.counters["derive_s"] = derive.seconds;
    state.counters["hash_only_s"] = hash.seconds;
    Target(state, "distinct_guids", distinct);
    Target(state, "within_1.5x_of_hashing", derive.seconds <= 1.5 * hash.seconds);
    KxOpView::Term();
}

}  // namespace

BENCHMARK(Merge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Sort)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DerivedGuids)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
