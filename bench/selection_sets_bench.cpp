// The selection sets over a document of 10^6 geometry nodes (KX_SETS_BENCH_NODES for quick trial
// runs), each with the property group "Element" of a width and the tag "T<i>", written by the
// document tests' writer and opened through the kernel. In one run, against their baselines:
// - evaluating a search set of the last node's tag within 1.1x of KxOpFind::FindAll with the same
//   specification;
// - one property change with 10^4 evaluated search sets in 100 folders, handled by the sets'
//   watcher, within 2x of a plain walk of the same tree calling IsAffectedBy, with no allocation
//   per set: once for a change no set depends on, once for one that drops every result.
// Times are the thread's CPU time, the fastest of the rounds, taking turns with the baselines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/bench_timing.h"
#include "bench/counting_new.h"
#include "bench/tagged_document.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/element.h"
#include "kernel/kernel.h"
#include "kernel/kernel_events.h"
#include "runtime/name.h"
#include "scene/instance_link.h"
#include "selection/find.h"
#include "selection/selection_set.h"
#include "selection/selection_sets_element.h"
#include "selection/selection_sets_watcher.h"
#include "storage/guid.h"
#include "views/group_item.h"

namespace {

int32_t NodeCount() {
    return TaggedNodeCount("KX_SETS_BENCH_NODES");
}

KxUName* Held(const char16_t* user, const char* internal) {
    return HeldName(user, internal);
}

TaggedDocument& TheDocument() {
    static TaggedDocument document(NodeCount(), "sets.zor");
    return document;
}

// Element.Tag equal to the text, over the whole model.
KxOpFindSpec TagSearch(KxUName* element, KxUName* tag, const std::u16string& text) {
    KxOpFindSpec spec;
    spec.GetLocator().Reset();
    KxUData value;
    value.SetWString(text.c_str());
    auto* condition = new KxOpFindCondition;
    condition->Construct(element, tag, eCategoryByUserName | ePropertyByUserName, eFindEquals, value);
    spec.AddCondition(condition);
    return spec;
}

struct Names {
    Names() : element(Held(u"Element", "Element")), tag(Held(u"Tag", "KxTestTag")) {}
    ~Names() {
        KxUName::Release(element);
        KxUName::Release(tag);
    }
    KxUName* element;
    KxUName* tag;
};

void BM_SearchSetAgainstFindAll(benchmark::State& state) {
    TaggedDocument& document = TheDocument();
    KxOpKernel* kernel = KernelOrSkip(state, document);
    if (!kernel) return;
    Names names;
    const KxOpFindSpec spec =
        TagSearch(names.element, names.tag, u"T" + zor_plugin_testing::Wide(std::to_string(NodeCount() - 1)));
    KxOpSelectionSet set(spec);
    KxOpSelection out;
    bool allFound = true;
    Fastest evaluate, findAll;
    TimeTakingTurns(
        state, &evaluate, &findAll,
        [&] {
            set.GetSource().evaluated = 0;
            allFound = set.GetSelection(kernel).GetCount() == 1 && allFound;
        },
        [&] {
            KxOpFind find(kernel, &spec);
            allFound = find.FindAll(&out) == KxOpFind::eFound && out.GetCount() == 1 && allFound;
        });
    state.counters["set_s"] = evaluate.seconds;
    state.counters["find_all_s"] = findAll.seconds;
    state.counters["set_vs_find_all"] = evaluate.seconds / findAll.seconds;
    Target(state, "all_found", allFound);
    Target(state, "within_1_1x", evaluate.seconds <= 1.1 * findAll.seconds);
}
BENCHMARK(BM_SearchSetAgainstFindAll)->Iterations(6)->Unit(benchmark::kMillisecond);

constexpr int32_t kFolders = 100;
constexpr int32_t kSetsPerFolder = 100;

// 10^4 search sets of distinct tags in 100 folders, each evaluated to the first node.
bool FillSets(KxOpSelectionSetsElement* element, KxOaInstanceLink* first, const Names& names) {
    KxOpSelection result;
    result.AddPath(first);
    for (int32_t f = 0; f < kFolders; ++f) {
        auto* folder = new KxOpFolderItem;
        folder->SetGuid(KxUGuid::NewGuid());
        folder->SetName(zor_plugin_testing::Wide("Folder " + std::to_string(f)).c_str());
        for (int32_t s = 0; s < kSetsPerFolder; ++s) {
            auto* set = new KxOpSelectionSet;
            set->SetGuid(KxUGuid::NewGuid());
            const std::string tag = "T" + std::to_string(f * kSetsPerFolder + s);
            set->SetSearchResult(TagSearch(names.element, names.tag, zor_plugin_testing::Wide(tag)), result);
            set->SetName(zor_plugin_testing::Wide(tag).c_str());
            folder->AppendChild(set);
        }
        const int32_t appended = KxOpSavedItemsElement::AppendToRoot(element, folder);
        if (appended != KxOpSavedItemsElement::eDone) {
            std::fprintf(stderr, "folder %d not appended: %d\n", f, appended);
            return false;
        }
    }
    return true;
}

// The baseline: every set of the tree asked whether the change affects it.
int32_t PlainWalk(KxOpSavedItem* root, const KxOpUserPropertyChange& change, const KxUName* itemCategory) {
    int32_t affected = 0;
    KxOpSavedItemWalker walk(root);
    while (KxOpSavedItem* item = walk.Next()) {
        if (item->IsGroup()) continue;
        const auto* set = static_cast<KxOpSelectionSet*>(item);
        affected += set->GetSource().specification.IsAffectedBy(change, itemCategory) ? 1 : 0;
    }
    return affected;
}

// Evaluated again, as their next use would leave them.
void MarkEvaluated(KxOpSavedItem* root) {
    KxOpSavedItemWalker walk(root);
    while (KxOpSavedItem* item = walk.Next())
        if (!item->IsGroup()) static_cast<KxOpSelectionSet*>(item)->GetSource().evaluated = 1;
}

int32_t EvaluatedCount(KxOpSavedItem* root) {
    int32_t count = 0;
    KxOpSavedItemWalker walk(root);
    while (KxOpSavedItem* item = walk.Next())
        if (!item->IsGroup()) count += static_cast<KxOpSelectionSet*>(item)->GetSource().evaluated ? 1 : 0;
    return count;
}

void BM_PropertyChangeAgainstPlainWalk(benchmark::State& state) {
    TaggedDocument& document = TheDocument();
    KxOpKernel* kernel = KernelOrSkip(state, document);
    if (!kernel) return;
    // The document's sets element, made here as an edit would make it.
    const KxOpElementClass* sets = KxOpSelectionSetsElement::GetClass();
    auto* element = sets ? dynamic_cast<KxOpSelectionSetsElement*>(
                               KxOpElementTable::GetOrCreate(kernel->GetElementTable(), sets->index))
                         : nullptr;
    Names names;
    if (!element ||
        !FillSets(element, document.root->firstChild ? document.root->firstChild : document.root, names)) {
        state.SkipWithError("the document has no selection sets element");
        return;
    }
    KxOpSavedItem* root = element->GetRoot();
    KxUName* itemCategory = Held(nullptr, "KxOaNode");
    KxOpSelectionSetsStateWatcher watcher(kernel, nullptr);
    KxOpUserPropertyEvent* event = kernel->GetUserPropertyEvent();
    const int32_t count = kFolders * kSetsPerFolder;

    bool met = true;
    long perChange = 0;
    Fastest quiet, quietWalk, dropping, droppingWalk;
    auto measure = [&](const char16_t* category, Fastest* handled, Fastest* walked, int32_t expected) {
        event->change = KxOpUserPropertyChange{};
        event->change.categoryName = category;
        event->change.categoryUserName = category;
        event->change.propertyName = u"Tag";
        event->change.propertyUserName = u"Tag";
        event->change.kind = 1;
        int64_t round = 0;
        for (int32_t i = 0; i < 5; ++i)
            TakeTurns(
                &round,
                [&] {
                    MarkEvaluated(root);
                    const long before = g_allocations.load();
                    const double start = Now();
                    watcher.NotifyObject(event, eChannelChange);
                    handled->Keep(start);
                    perChange = std::max(perChange, g_allocations.load() - before);
                    met = EvaluatedCount(root) == count - expected && met;
                },
                [&] {
                    const double start = Now();
                    met = PlainWalk(root, event->change, itemCategory) == expected && met;
                    walked->Keep(start);
                });
    };
    for (auto _ : state) {
        measure(u"Other", &quiet, &quietWalk, 0);
        measure(u"Element", &dropping, &droppingWalk, count);
    }
    event->change = KxOpUserPropertyChange{};
    KxUName::Release(itemCategory);
    state.counters["quiet_s"] = quiet.seconds;
    state.counters["quiet_walk_s"] = quietWalk.seconds;
    state.counters["quiet_vs_walk"] = quiet.seconds / quietWalk.seconds;
    state.counters["dropping_s"] = dropping.seconds;
    state.counters["dropping_walk_s"] = droppingWalk.seconds;
    state.counters["dropping_vs_walk"] = dropping.seconds / droppingWalk.seconds;
    state.counters["allocations_per_change"] = double(perChange);
    Target(state, "as_expected", met);
    Target(state, "quiet_within_2x", quiet.seconds <= 2 * quietWalk.seconds);
    Target(state, "dropping_within_2x", dropping.seconds <= 2 * droppingWalk.seconds);
    Target(state, "no_allocation_per_set", perChange < count / 100);
}
BENCHMARK(BM_PropertyChangeAgainstPlainWalk)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
