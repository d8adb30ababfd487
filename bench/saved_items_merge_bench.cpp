// Saved-items elements of 10^5 and 10^6 views merging and appending the element of a document
// brought in, each against a baseline in the same run, after checking the outcome. The document
// holds folders of 1000 views; the document brought in the same folders, half of whose views share
// the document's GUIDs at other places, and one folder of its own whose 1000 views all repeat GUIDs
// of the document.
// - a merge (prepare on the brought-in element, finish on the document's: settling, the trees'
//   merge and the index kept whole) against the bare merge of the two trees;
// - an append (new GUIDs for those the document holds, renamed folders, the children moved and
//   indexed) against moving the children and indexing them into an empty index.
// Each new GUID asks the system for random bytes and each look-up meets a cold hash bucket, which
// the bare baselines skip; the target is that ten times the views take at most twenty times as
// long (linear work, with room for the caches; a scan per item would take a hundred).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "bench/saved_items_bench.h"
#include "runtime/string.h"
#include "storage/guid.h"
#include "views/group_item.h"
#include "views/saved_item_index.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace {

constexpr int32_t kViews = 1000;  // per folder

KxOpFolderItem* Folder(const std::u16string& name, uint32_t firstGuid, uint32_t step) {
    auto* folder = new KxOpFolderItem;
    folder->SetName(name.c_str());
    for (int32_t j = 0; j < kViews; ++j) {
        auto* view = new KxOpView;
        view->SetName(NameOf("v", j).c_str());
        view->SetGuid(GuidOf(firstGuid + uint32_t(j) * step));
        folder->AppendChild(view);
    }
    return folder;
}

// The document's folders: views numbered 2 * (i * kViews + j).
void FillDocument(KxOpFolderItem* root, int32_t folders) {
    for (int32_t i = 0; i < folders; ++i)
        root->AppendChild(Folder(NameOf("f", i), uint32_t(2 * i * kViews), 2));
}

// The same folders with every view numbered i * kViews + j, so the even ones meet the document's
// GUIDs at other places, then "aside" repeating GUIDs the document's second half holds.
void FillBroughtIn(KxOpFolderItem* root, int32_t folders) {
    for (int32_t i = 0; i < folders; ++i) root->AppendChild(Folder(NameOf("f", i), uint32_t(i * kViews), 1));
    root->AppendChild(Folder(u"aside", uint32_t(folders * kViews), 2));
}

std::unique_ptr<KxOpSavedViewsElement> Element(void (*fill)(KxOpFolderItem*, int32_t), int32_t folders) {
    auto element = std::make_unique<KxOpSavedViewsElement>();
    KxOpFolderItem items;
    fill(&items, folders);
    while (items.GetChildCount() > 0) KxOpSavedItemsElement::AddItem(element.get(), items.RemoveChildAt(0));
    return element;
}

// Every GUID of the tree is indexed under its own item.
bool Indexed(const KxOpSavedItemsElement& element) {
    KxOpSavedItemWalker walker(element.GetRoot());
    int32_t count = 0;
    while (KxOpSavedItem* item = walker.Next()) {
        if (!item->HasGuid()) continue;
        ++count;
        if (element.GetIndex().Find(item->GetGuid()) != item) return false;
    }
    return count == element.GetIndex().GetCount();
}

// One round of an element operation on the elements of documents of that many folders and of its
// bare baseline on the bare trees; sound tells whether the document's tree then holds the count of
// root children given and satisfies its index.
template <typename Operation, typename Baseline>
void TimeRound(int64_t* round, int32_t folders, int32_t rootChildren, Operation operation, Baseline baseline,
               Fastest* measured, Fastest* bare, bool* sound) {
    TakeTurns(
        round,
        [&] {
            auto document = Element(FillDocument, folders);
            auto broughtIn = Element(FillBroughtIn, folders);
            KxOpElementTableContext context;
            const double start = Now();
            operation(document.get(), broughtIn.get(), &context);
            measured->Keep(start);
            *sound = document->GetRoot()->GetChildCount() == rootChildren && Indexed(*document);
        },
        [&] {
            KxOpFolderItem document;
            KxOpFolderItem broughtIn;
            FillDocument(&document, folders);
            FillBroughtIn(&broughtIn, folders);
            const double start = Now();
            baseline(&document, &broughtIn);
            bare->Keep(start);
        });
}

void MergeRound(int64_t* round, int32_t folders, Fastest* merge, Fastest* bare, bool* sound) {
    TimeRound(
        round, folders, folders + 1,
        [](KxOpSavedItemsElement* document, KxOpSavedItemsElement* broughtIn,
           KxOpElementTableContext* context) {
            broughtIn->PrepareMerge(document, context);
            document->FinishMerge(broughtIn, nullptr, 0);
        },
        [](KxOpFolderItem* document, KxOpFolderItem* broughtIn) { document->MergeFrom(*broughtIn); }, merge,
        bare, sound);
}

void AppendRound(int64_t* round, int32_t folders, Fastest* append, Fastest* bare, bool* sound) {
    TimeRound(
        round, folders, 2 * folders + 1,
        [](KxOpSavedItemsElement* document, KxOpSavedItemsElement* broughtIn,
           KxOpElementTableContext* context) {
            broughtIn->PrepareAppend(document, context);
            document->FinishAppend(broughtIn, nullptr, 3);
        },
        [](KxOpFolderItem* document, KxOpFolderItem* broughtIn) {
            KxOpSavedItemIndex index;
            index.Add(broughtIn, KxOpSavedItemIndex::eRecursive | KxOpSavedItemIndex::eDescendantsOnly);
            document->TakeChildrenFrom(*broughtIn);
        },
        append, bare, sound);
}

using Round = void (*)(int64_t*, int32_t, Fastest*, Fastest*, bool*);

// Both scales in every iteration, the figures as counters named after what was timed.
void Run(benchmark::State& state, Round round, const std::string& name) {
    KxOpSavedViewsElement::Init();
    KxOpView::Init();
    Fastest small, smallBare, large, largeBare;
    bool smallSound = false;
    bool largeSound = false;
    int64_t turn = 0;
    for (auto _ : state) {
        round(&turn, 100, &small, &smallBare, &smallSound);
        round(&turn, 1000, &large, &largeBare, &largeSound);
    }
    state.counters[name + "_1e5_s"] = small.seconds;
    state.counters[name + "_1e6_s"] = large.seconds;
    state.counters["bare_1e5_s"] = smallBare.seconds;
    state.counters["bare_1e6_s"] = largeBare.seconds;
    Target(state, "guids_distinct_and_indexed", smallSound && largeSound);
    Target(state, "linear_within_20x", large.seconds <= 20.0 * small.seconds);
    KxOpView::Term();
    KxOpSavedViewsElement::Term();
}

void Merge(benchmark::State& state) {
    Run(state, MergeRound, "merge");
}

void Append(benchmark::State& state) {
    Run(state, AppendRound, "append");
}

}  // namespace

BENCHMARK(Merge)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Append)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
