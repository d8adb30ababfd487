// Property nodes over a model of 5·10^5 nodes, each with one property group of 20 values (integers
// and reals, nothing to convert), the built-in property plug-ins registered: one node, its plug-ins
// acquired once, then for every node SetItem, GetCategoryCount and every category's property list,
// against a plain walk over the same nodes that reads each node's property attribute lists
// directly. Both read every value of every list. Reported: the ratio, and whether every attribute
// list came out without a copy (no allocation per property). Times are the thread's CPU time (the
// machine is shared), the fastest of the rounds, taking turns.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/bench_timing.h"
#include "formats/plugins/plugin_registry.h"
#include "kernel/state.h"
#include "runtime/data.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "scene/archive.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/property.h"
#include "scene/property_attribute.h"
#include "scene/type_registry.h"
#include "selection/property_node.h"
#include "selection/property_plugin.h"

namespace {

constexpr int32_t kGroups = 500;
constexpr int32_t kNodesPerGroup = 1000;
constexpr int32_t kProperties = 20;

struct Components {
    Components() {
        KxUOption::Init();
        KxOaArchive::Initialise();
        KxOpPluginRegistry::Init();
        KxOaGroup::Initialise();
        KxOaPropertyAttribute::Initialise();
        KxOaPartition::Initialise();
        KxOpPluginRegistry::CreateBuiltInPropertyPlugins();
    }
    ~Components() {
        KxOaPartition::Terminate();
        KxOaPropertyAttribute::Terminate();
        KxOaGroup::Terminate();
        KxOpPluginRegistry::Term();
        KxOaArchive::Terminate();
        KxUOption::Term();
    }
};

// The partition over kGroups groups of kNodesPerGroup nodes, linked; the nodes' links in pre-order.
struct Model {
    explicit Model(KxUNameTable* names) : partition(new KxOaPartition(2)) {
        partition->AddRef();
        KxUName* group = names->Intern(u"Element", "Element");
        KxUName* properties[kProperties];
        for (int32_t p = 0; p < kProperties; ++p) {
            KxUString8 internal;
            KxUNameFormatNumbered("Property", p, &internal);
            properties[p] = names->Intern(nullptr, internal.GetData());
        }
        for (int32_t g = 0; g < kGroups; ++g) {
            auto* parent = new KxOaExGroup;
            for (int32_t n = 0; n < kNodesPerGroup; ++n) {
                auto* node = new KxOaNode;
                auto* attribute = new KxOaExPropertyAttribute(u"Values");
                attribute->SetClassUserName(group);
                for (int32_t p = 0; p < kProperties; ++p) {
                    if (p % 2 == 0)
                        attribute->Properties().AddInt32(properties[p], n + p);
                    else
                        attribute->Properties().AddFloat(properties[p], 0.5 * p);
                }
                node->AddAttribute(attribute);
                parent->AddChild(node);
            }
            partition->AddChild(parent);
        }
        partition->BuildInstanceLinks(nullptr, partition, false);
        for (KxOaInstanceLink* g = partition->GetFirstLink()->firstChild; g; g = g->nextSibling)
            for (KxOaInstanceLink* n = g->firstChild; n; n = n->nextSibling) links.push_back(n);
    }
    ~Model() { KxOaBase::Release(partition); }

    KxOaPartition* partition;
    std::vector<KxOaInstanceLink*> links;
};

double ReadValues(const KxOaPropertyVector& list) {
    double sum = 0;
    for (int32_t i = 0; i < list.GetLength(); ++i) {
        const KxUData& value = list.GetAt(i)->Value();
        sum += value.GetType() == KxUData::eInt32 ? double(list.GetInt32(i)) : value.GetDouble();
    }
    return sum;
}

void PropertyNodeReads(benchmark::State& state) {
    Components components;
    KxOpState document;
    Model model(document.GetNameTable());
    KxOpPropertyNode node(&document, nullptr, 0);
    const int32_t mask = node.GetDisplayMask();
    node.AcquirePlugins();
    KxOaPropertyVector scratch;
    const int32_t propertyType = KxOaPropertyAttribute::GetClassType();
    double nodeSum = 0, walkSum = 0;
    bool noCopies = true;
    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline,
        [&] {
            double sum = 0;
            for (KxOaInstanceLink* link : model.links) {
                node.SetItem(link, mask);
                const int32_t count = node.GetCategoryCount();
                for (int32_t c = 0; c < count; ++c) {
                    const KxOaPropertyVector* list = node.GetCategoryPropertyList(c, &scratch);
                    if (!list) continue;
                    if (c > 0 && list == &scratch) noCopies = false;
                    sum += ReadValues(*list);
                }
            }
            nodeSum = sum;
        },
        [&] {
            double sum = 0;
            for (KxOaInstanceLink* link : model.links) {
                KxOaNode* owner = link->node;
                for (int32_t a = 0; a < owner->GetAttributeCount(); ++a) {
                    KxOaAttribute* attribute = owner->GetAttribute(a);
                    if (KxOaTypeIsKindOf(attribute->GetType(), propertyType))
                        sum += ReadValues(static_cast<KxOaPropertyAttribute*>(attribute)->Properties());
                }
            }
            walkSum = sum;
        });
    node.ReleasePlugins();
    // Both sums go into the counters, which keeps their work. No benchmark::DoNotOptimize on them:
    // its read-write form on a double, under g++ -O3, wrote another register's value into nodeSum
    // (the last node's sum, or the round count) after the rounds, and the check failed on equal sums.
    state.counters["nodes"] = double(model.links.size());
    state.counters["plugins"] = double(node.GetPluginCount());
    state.counters["node_ms"] = measured.seconds * 1e3;
    state.counters["walk_ms"] = baseline.seconds * 1e3;
    state.counters["node_x_walk"] = measured.seconds / baseline.seconds;
    Target(state, "same_values", nodeSum == walkSum);
    Target(state, "attribute_lists_not_copied", noCopies);
    Target(state, "within_2x", measured.seconds <= 2 * baseline.seconds);
}

}  // namespace

BENCHMARK(PropertyNodeReads)->Unit(benchmark::kMillisecond)->Iterations(6);

BENCHMARK_MAIN();
