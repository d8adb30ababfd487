// The search over a document of 10^6 geometry nodes (KX_FIND_BENCH_NODES for quick trial runs),
// each with the property group "Element" of a width and the tag "T<i>", written by the document
// tests' writer and opened through the kernel. In one run, against their baselines:
// - FindAll of the last node's tag, progress off, within 2x of a plain link walk that reads each
//   node's property attribute list and compares the tag itself; progress on within 1.3x of off;
// - the pre-check of an absent category on a complete cache at least 10^4x faster than that walk;
// - a kind-1 root scan of the cache within 1.5x of the FindAll;
// - the tag's value cache within 3x of its key texts' bytes plus a pointer per value;
// - the quick search to the last node within 2.5x of a plain walk that lower-cases and searches
//   the same names and value texts;
// - the wildcard "a*a*...*b" (20 runs) on 10^5 "a" at most 12x its time on 10^4 "a".
// Times are the thread's CPU time, the fastest of the rounds, taking turns with the baselines.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "bench/bench_timing.h"
#include "bench/tagged_document.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "runtime/resource.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/property_attribute.h"
#include "selection/find.h"
#include "selection/find_cache.h"
#include "selection/text_search.h"
#include "testing/temp_dir.h"

namespace {

int32_t NodeCount() {
    return TaggedNodeCount("KX_FIND_BENCH_NODES");
}

// Heap bytes in use: the engine allocator's own and the C heap's.
uint64_t HeapBytes() {
    const struct mallinfo2 info = mallinfo2();
    return KxUMemory::GetArenaBytes() + KxUMemory::GetRegionBytes() + info.uordblks + info.hblkhd;
}

KxUName* Held(const char16_t* user, const char* internal) {
    return HeldName(user, internal);
}

TaggedDocument& TheDocument() {
    static TaggedDocument document(NodeCount(), "find.zor");
    return document;
}

// What the plain walks compare against: the tag's name and the searched text.
struct Names {
    Names()
        : element(Held(u"Element", "Element")),
          tag(Held(u"Tag", "KxTestTag")),
          nothing(Held(u"Nothing", "Nothing")) {}
    ~Names() {
        KxUName::Release(element);
        KxUName::Release(tag);
        KxUName::Release(nothing);
    }
    KxUName* element;
    KxUName* tag;
    KxUName* nothing;
};

std::u16string LastTag() {
    return u"T" + zor_plugin_testing::Wide(std::to_string(NodeCount() - 1));
}

// Each property of the node's property groups until visit answers true; whether one did.
template <typename Visit>
bool AnyProperty(KxOaNode* node, Visit visit) {
    for (int32_t a = 0; a < node->GetAttributeCount(); ++a) {
        auto* group = dynamic_cast<KxOaExPropertyAttribute*>(node->GetAttribute(a));
        if (!group) continue;
        const KxOaPropertyVector& list = group->Properties();
        for (int32_t i = 0; i < list.GetLength(); ++i)
            if (visit(*list.GetAt(i))) return true;
    }
    return false;
}

// The links whose property group holds the tag.
int32_t PlainTagWalk(KxOaInstanceLink* root, const char16_t* tag) {
    int32_t found = 0;
    for (KxOaLinkIterator it(root); it.current; it.Next()) {
        found += AnyProperty(it.current->node, [&](const KxOaProperty& property) {
            const KxUName* name = property.GetName();
            return name && KxUWcsEqual(name->GetUserName(), u"Tag") &&
                   KxUWcsEqual(property.Value().GetWString(), tag);
        });
    }
    return found;
}

bool Contains(KxUString* scratch, const char16_t* candidate, const char16_t* text) {
    if (!candidate || !*candidate) return false;
    scratch->Assign(candidate);
    KxUWcsLower(scratch->GetBuffer());
    return std::u16string_view(scratch->GetData()).find(text) != std::u16string_view::npos;
}

// The first link whose property names or value texts hold the text.
KxOaInstanceLink* PlainTextWalk(KxOaInstanceLink* root, const char16_t* text) {
    KxUString scratch, value;
    for (KxOaLinkIterator it(root); it.current; it.Next()) {
        const bool found = AnyProperty(it.current->node, [&](const KxOaProperty& property) {
            if (property.GetName() && Contains(&scratch, property.GetName()->GetUserName(), text))
                return true;
            value.SetEmpty();
            return KxOaData::ToString(property.Value(), &value, true) &&
                   Contains(&scratch, value.GetData(), text);
        });
        if (found) return it.current;
    }
    return nullptr;
}

void BM_FindAgainstPlainWalks(benchmark::State& state) {
    TaggedDocument& document = TheDocument();
    KxOpKernel* kernel = KernelOrSkip(state, document);
    if (!kernel) return;
    Names names;
    const std::u16string tag = LastTag();
    KxUData value;
    value.SetWString(tag.c_str());
    KxOpFindSpec spec;
    spec.GetLocator().Reset();
    auto* condition = new KxOpFindCondition;
    condition->Construct(names.element, names.tag, eCategoryByUserName | ePropertyByUserName, eFindEquals,
                         value);
    spec.AddCondition(condition);
    KxOpFindSpec absent;
    absent.GetLocator().Reset();
    auto* nothing = new KxOpFindCondition;
    nothing->Construct(names.nothing, nullptr, eCategoryByUserName, eFindAttrib, KxUData());
    absent.AddCondition(nothing);

    bool allFound = true;
    Fastest findOff, findOn, walk, precheck, rootScan, search, textWalk;
    KxOpSelection out;
    auto findOnce = [&](bool progress) {
        KxOpFind find(kernel, &spec);
        find.SetProgress(progress);
        allFound = find.FindAll(&out) == KxOpFind::eFound && out.GetCount() == 1 && allFound;
    };
    auto scanRoot = [&] {
        KxOpFindCacheElement::DeleteCache(kernel);
        allFound = KxOpFindCacheElement::GetCache(kernel)->Update(KxOpFindCacheBase::eKindProgress) ==
                       KxOpFindCacheBase::eComplete &&
                   allFound;
    };
    const std::u16string lower = u"t" + tag.substr(1);
    auto searchText = [&] {
        KxOpTextSearch quick(kernel, document.root, false);
        int32_t category = -1;
        allFound = quick.Run(lower.c_str(), &category, nullptr) == KxOpTextSearch::eFound &&
                   quick.GetCurrentLink() == document.last && allFound;
    };
    constexpr int32_t kPrechecks = 1000;
    KxOpFind ruledOut(kernel, &absent);
    auto precheckMany = [&] {
        KxOpFindCache* cache = KxOpFindCacheElement::GetCache(kernel);
        for (int32_t i = 0; i < kPrechecks; ++i)
            allFound = ruledOut.PreCheckConditions(absent.GetConditions(), cache, false) ==
                           KxOpFind::eNoneCanMatch &&
                       allFound;
    };
    auto timed = [](Fastest* fastest, auto&& body) {
        const double start = Now();
        body();
        fastest->Keep(start);
    };
    int64_t rounds[3] = {0, 0, 0};
    for (auto _ : state) {
        TakeTurns(
            &rounds[0], [&] { timed(&findOff, [&] { findOnce(false); }); },
            [&] {
                timed(&walk, [&] { allFound = PlainTagWalk(document.root, tag.c_str()) == 1 && allFound; });
            });
        TakeTurns(
            &rounds[1], [&] { timed(&findOn, [&] { findOnce(true); }); },
            [&] { timed(&rootScan, scanRoot); });
        timed(&precheck, precheckMany);
        TakeTurns(
            &rounds[2], [&] { timed(&search, searchText); },
            [&] {
                timed(&textWalk, [&] {
                    allFound = PlainTextWalk(document.root, lower.c_str()) == document.last && allFound;
                });
            });
    }
    precheck.seconds /= kPrechecks;

    // The tag's values, distinct on every node.
    KxOpFindCacheElement::DeleteCache(kernel);
    KxOpFindCache* cache = KxOpFindCacheElement::GetCache(kernel);
    cache->Update(KxOpFindCacheBase::eKindProgress);
    KxOpFindPropertyCache* elements = nullptr;
    for (int32_t i = 0; i < cache->GetSortedCount() && !elements; ++i) {
        KxUName* name = cache->GetSortedChild(i)->GetName();
        if (name && KxUWcsEqual(name->GetUserName(), u"Element"))
            elements = static_cast<KxOpFindPropertyCache*>(cache->GetSortedChild(i));
    }
    double valueBytes = 0, keyBytes = 0;
    int32_t values = 0;
    if (elements && elements->Update(KxOpFindCacheBase::eKindProgress) == KxOpFindCacheBase::eComplete) {
        KxOpFindValueCache* tags = nullptr;
        for (int32_t i = 0; i < elements->GetSortedCount(); ++i)
            if (KxUName::Equals(elements->GetSortedChild(i)->GetName(), names.tag))
                tags = static_cast<KxOpFindValueCache*>(elements->GetSortedChild(i));
        if (tags) {
            const uint64_t before = HeapBytes();
            tags->Update(KxOpFindCacheBase::eKindProgress);
            valueBytes = double(HeapBytes() - before);
            values = tags->GetSortedCount();
            for (int32_t i = 0; i < values; ++i)
                keyBytes += double(KxUWcsLen(tags->GetSortedKey(i)) + 1) * sizeof(char16_t) + sizeof(void*);
        }
    }

    state.counters["find_s"] = findOff.seconds;
    state.counters["find_progress_s"] = findOn.seconds;
    state.counters["walk_s"] = walk.seconds;
    state.counters["precheck_s"] = precheck.seconds;
    state.counters["root_scan_s"] = rootScan.seconds;
    state.counters["text_search_s"] = search.seconds;
    state.counters["text_walk_s"] = textWalk.seconds;
    state.counters["find_vs_walk"] = findOff.seconds / walk.seconds;
    state.counters["progress_vs_off"] = findOn.seconds / findOff.seconds;
    state.counters["walk_vs_precheck"] = walk.seconds / precheck.seconds;
    state.counters["root_scan_vs_find"] = rootScan.seconds / findOff.seconds;
    state.counters["text_search_vs_walk"] = search.seconds / textWalk.seconds;
    state.counters["values"] = values;
    state.counters["value_cache_vs_keys"] = keyBytes > 0 ? valueBytes / keyBytes : 0;
    Target(state, "all_found", allFound && values == NodeCount());
    Target(state, "find_within_2x", findOff.seconds <= 2 * walk.seconds);
    Target(state, "progress_within_1_3x", findOn.seconds <= 1.3 * findOff.seconds);
    Target(state, "precheck_10000x_faster", walk.seconds >= 1e4 * precheck.seconds);
    Target(state, "root_scan_within_1_5x", rootScan.seconds <= 1.5 * findOff.seconds);
    Target(state, "value_cache_within_3x", keyBytes > 0 && valueBytes <= 3 * keyBytes);
    Target(state, "text_search_within_2_5x", search.seconds <= 2.5 * textWalk.seconds);
}
BENCHMARK(BM_FindAgainstPlainWalks)->Iterations(3)->Unit(benchmark::kMillisecond);

// One node whose text property is runs of "a", tested against "a*a*...*b" of 20 runs.
// The scene modules the one-node partition needs.
struct SceneModules {
    SceneModules() {
        KxOaPartition::Initialise();
        KxOaPropertyAttribute::Initialise();
    }
    ~SceneModules() {
        KxOaPropertyAttribute::Terminate();
        KxOaPartition::Terminate();
    }
};

void BM_WildcardGrowsWithTheText(benchmark::State& state) {
    SceneModules modules;
    Names names;
    std::u16string pattern;
    for (int32_t i = 0; i < 20; ++i) pattern += u"a*";
    pattern += u"b";
    KxUData patternValue;
    patternValue.SetWString(pattern.c_str());
    KxOpFindCondition condition;
    condition.Construct(names.element, names.tag, eCategoryByUserName | ePropertyByUserName, eFindWildcard,
                        patternValue);
    auto seconds = [&](int32_t length) {
        auto* partition = new KxOaPartition(2);
        partition->AddRef();
        auto* node = new KxOaNode;
        auto* group = new KxOaExPropertyAttribute(u"Element");
        group->SetClassUserName(names.element);
        group->Properties().AddWString(names.tag, std::u16string(size_t(length), u'a').c_str());
        node->AddAttribute(group);
        partition->AddChild(node);
        partition->BuildInstanceLinks(nullptr, partition, false);
        KxOpFind find(nullptr, nullptr);
        Fastest fastest;
        bool matched = false;
        for (int32_t round = 0; round < 5; ++round) {
            const double start = Now();
            matched =
                find.TestCondition(condition, partition->GetFirstLink()->firstChild, nullptr) || matched;
            fastest.Keep(start);
        }
        KxOaBase::Release(partition);
        return matched ? -1.0 : fastest.seconds;
    };
    double shortText = 0, longText = 0;
    for (auto _ : state) {
        shortText = seconds(10000);
        longText = seconds(100000);
    }
    state.counters["short_s"] = shortText;
    state.counters["long_s"] = longText;
    state.counters["long_vs_short"] = longText / shortText;
    Target(state, "no_match", shortText > 0 && longText > 0);
    Target(state, "ten_times_text_within_12x", longText <= 12 * shortText);
}
BENCHMARK(BM_WildcardGrowsWithTheText)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
