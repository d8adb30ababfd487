// The partition's merges at model scale, each against a baseline in the same run, after checking
// the outcome:
// - the unique-geometry merge of 100,000 references to strip sets of 100 triangles, every tenth
//   equal to the one before it, with the checksums regenerated, against computing the 100,000
//   checksums alone (target 1.3x);
// - the material merge over 20 levels of 2-way sharing (2^20 occurrences of the deepest level),
//   each level a group of 50 leaves with a material each, held twice by the level above (the top
//   level twice by the partition), against a walk over the distinct nodes
//   reading the same slots (target 2x). First a small shared graph shows that visiting each node
//   once gives what walking every occurrence gives.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/scene_bench.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry_testing.h"
#include "graphics/geometry/tri_strip_set.h"
#include "runtime/option_set.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/material_attribute.h"
#include "scene/partition.h"
#include "scene/partition_merge.h"
#include "scene/type_registry.h"

namespace {

constexpr int32_t kReferences = 100000;
constexpr int32_t kDuplicateEvery = 10;
constexpr int32_t kStripTriangles = 100;

// One strip of kStripTriangles triangles along x from x0.
KxOglTriStripSet* Strip(float x0) {
    std::vector<float> xyz;
    for (int32_t j = 0; j < kStripTriangles + 2; ++j) {
        xyz.push_back(x0 + 0.5f * float(j));
        xyz.push_back(float(j % 2));
        xyz.push_back(0.0f);
    }
    auto* set = new KxOglTriStripSet;
    set->SetCoordSet(graphics_test::MakeCoords(xyz));
    set->stripLengths.Resize(KxOglElement::kUInt16, 1);
    set->stripLengths.UShorts()[0] = uint16_t(kStripTriangles + 2);
    return set;
}

// The strip of reference i: every tenth repeats the one before it.
float StripStart(int32_t i) {
    return float(i % kDuplicateEvery == kDuplicateEvery - 1 ? i - 1 : i) * 100.0f;
}

class GeometryModel {
public:
    GeometryModel() {
        partition = new KxOaPartition(0);
        partition->AddRef();
        partition->SetGuidStoreWanted(false);
        for (int32_t i = 0; i < kReferences; ++i) {
            auto* reference = new KxOglGeomRef;
            reference->AddRef();
            const float box[6] = {StripStart(i), 0, 0, StripStart(i) + 51, 1, 0};
            for (int32_t b = 0; b < 6; ++b) reference->box[b] = box[b];
            references.push_back(reference);
            partition->AddChild(KxBenchPieceNode(reference));
        }
        partition->BuildHierarchy(0, nullptr, nullptr);
    }
    ~GeometryModel() {
        KxOaBase::Release(partition);
        for (KxOglGeomRef* reference : references) KxOglNode::Release(reference);
    }
    // Every reference its own geometry again, checksums forgotten, the partition unmerged.
    void Reset() {
        for (int32_t i = 0; i < kReferences; ++i) {
            KxOglGeomRef* reference = references[size_t(i)];
            if (!reference->PeekGeometry() || i % kDuplicateEvery == kDuplicateEvery - 1)
                reference->SetGeometry(Strip(StripStart(i)));
            reference->checksum = 0;
        }
        partition->SetUniqueGeometryMerged(false);
    }

    KxOaPartition* partition;
    std::vector<KxOglGeomRef*> references;
};

// What the merge must leave: each duplicate sharing the geometry before it, nothing else shared,
// and the checksums of the geometry.
bool MergedAsExpected(const GeometryModel& model, int32_t merged, const std::vector<uint32_t>& checksums) {
    if (merged != kReferences / kDuplicateEvery || !model.partition->IsUniqueGeometryMerged()) return false;
    std::set<const KxOglGeometry*> distinct;
    for (int32_t i = 0; i < kReferences; ++i) {
        const KxOglGeomRef* reference = model.references[size_t(i)];
        distinct.insert(reference->PeekGeometry());
        if (reference->checksum != checksums[size_t(i)]) return false;
        if (i % kDuplicateEvery == kDuplicateEvery - 1 &&
            reference->PeekGeometry() != model.references[size_t(i - 1)]->PeekGeometry())
            return false;
    }
    return int32_t(distinct.size()) == kReferences - kReferences / kDuplicateEvery;
}

void UniqueGeometry(benchmark::State& state) {
    KxBenchSceneEngine engine;
    KxUOptionSet::SetGlobalBool("model.performance.merge.regenerate_checksums", true);
    GeometryModel model;
    model.Reset();
    std::vector<uint32_t> checksums;
    for (KxOglGeomRef* reference : model.references)
        checksums.push_back(KxOaCoreShape::ComputeChecksum(reference));
    model.Reset();
    const int32_t merged = KxOaPartitionUniqueGeomVisitor::Run(model.partition, false, nullptr);
    const bool expected = MergedAsExpected(model, merged, checksums);

    Fastest run, alone;
    int64_t round = 0;
    for (auto _ : state) {
        auto merge = [&] {
            model.Reset();
            const double start = Now();
            KxOaPartitionUniqueGeomVisitor::Run(model.partition, false, nullptr);
            run.Keep(start);
        };
        auto baseline = [&] {
            model.Reset();
            const double start = Now();
            for (KxOglGeomRef* reference : model.references) KxOaCoreShape::ComputeChecksum(reference);
            alone.Keep(start);
        };
        TakeTurns(&round, merge, baseline);
    }
    const double ratio = run.seconds / alone.seconds;
    state.counters["run_ms"] = 1e3 * run.seconds;
    state.counters["checksums_alone_ms"] = 1e3 * alone.seconds;
    state.counters["ratio_to_checksums"] = ratio;
    state.counters["merged"] = double(merged);
    if (!expected) state.SkipWithError("the merge did not share exactly the duplicates");
    Target(state, "within_1.3x_of_checksums", ratio <= 1.3);
    KxUOptionSet::SetGlobalBool("model.performance.merge.regenerate_checksums", false);
}

constexpr int32_t kLevels = 20;
constexpr int32_t kLeavesPerLevel = 50;
constexpr int32_t kMaterialValues = 4;

// Level k is a group holding kLeavesPerLevel leaves, each with a geometry attribute and a
// material of one of kMaterialValues values, and, but for the last level, level k + 1 twice; the
// partition holds level 0 twice.
class MaterialModel {
public:
    explicit MaterialModel(int32_t levels) {
        partition = new KxOaPartition(2);
        partition->AddRef();
        KxOaExGroup* below = nullptr;
        for (int32_t level = levels - 1; level >= 0; --level) {
            auto* group = new KxOaExGroup;
            for (int32_t i = 0; i < kLeavesPerLevel; ++i) {
                auto* leaf = new KxOaExGeometry;
                leaf->AddAttribute(new KxOaExGeometryAttribute);
                auto* material = new KxOaExMaterial;
                material->Values().diffuse[0] = double((level + i) % kMaterialValues) / kMaterialValues;
                leaf->AddAttribute(material);
                group->AddChild(leaf);
            }
            if (below) {
                group->AddChild(below);
                group->AddChild(below);
            }
            below = group;
        }
        partition->AddChild(below);
        partition->AddChild(below);
    }
    ~MaterialModel() { KxOaBase::Release(partition); }

    KxOaPartition* partition;
};

using MaterialKey = std::tuple<double, double, double>;

MaterialKey KeyOf(const KxOaExMaterial* material) {
    const KxOaMaterialValues& v = material->Values();
    return {v.diffuse[0], v.diffuse[1], v.diffuse[2]};
}

bool IsMaterial(KxOaAttribute* attribute) {
    return KxOaTypeIsKindOf(attribute->GetType(), KxOaExMaterial::GetClassType());
}

// The whole walk, every occurrence: the first material met of each value, in order.
void FirstMet(KxOaNode* node, std::map<MaterialKey, KxOaExMaterial*>* first) {
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (IsMaterial(attribute)) {
            auto* material = static_cast<KxOaExMaterial*>(attribute);
            first->emplace(KeyOf(material), material);
        }
    }
    if (!node->IsGroup()) return;
    auto* group = static_cast<KxOaGroup*>(node);
    for (int32_t i = 0; i < group->GetChildCount(); ++i) FirstMet(group->GetChild(i), first);
}

bool HoldsOnly(KxOaNode* node, const std::map<MaterialKey, KxOaExMaterial*>& first) {
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        KxOaAttribute* attribute = node->GetAttribute(i);
        if (IsMaterial(attribute) && first.at(KeyOf(static_cast<KxOaExMaterial*>(attribute))) != attribute)
            return false;
    }
    if (!node->IsGroup()) return true;
    auto* group = static_cast<KxOaGroup*>(node);
    for (int32_t i = 0; i < group->GetChildCount(); ++i)
        if (!HoldsOnly(group->GetChild(i), first)) return false;
    return true;
}

// The baseline: each distinct node once, depth first, its material slots read.
int32_t WalkDistinct(KxOaPartition* partition) {
    int32_t materials = 0;
    KxUDict visited;
    std::vector<std::pair<KxOaGroup*, int32_t>> stack = {{partition, 0}};
    visited.AddInt(uintptr_t(partition), partition);
    while (!stack.empty()) {
        auto& [group, next] = stack.back();
        if (next >= group->GetChildCount()) {
            stack.pop_back();
            continue;
        }
        KxOaNode* child = group->GetChild(next++);
        void** slot = visited.SlotOfInt(uintptr_t(child));
        if (*slot) continue;
        *slot = child;
        for (int32_t i = 0; i < child->GetAttributeCount(); ++i) {
            if (child->IsPagedOutAt(i)) continue;
            KxOaAttribute* attribute = child->GetAttribute(i);
            if (IsMaterial(attribute) && !static_cast<KxOaExMaterial*>(attribute)->GetDependents())
                ++materials;
        }
        if (child->IsGroup()) stack.emplace_back(static_cast<KxOaGroup*>(child), 0);
    }
    return materials;
}

void MaterialMerge(benchmark::State& state) {
    KxBenchSceneEngine engine;
    bool expected = true;
    {
        MaterialModel small(6);
        std::map<MaterialKey, KxOaExMaterial*> first;
        FirstMet(small.partition, &first);
        small.partition->MergeMaterials();
        expected = HoldsOnly(small.partition, first) && first.size() == size_t(kMaterialValues);
    }
    // A run takes well under a millisecond: each round merges a batch of models made for it, and
    // each iteration keeps the fastest of several rounds, so that one iteration gives a figure.
    constexpr int32_t kBatch = 20;
    constexpr int32_t kRounds = 5;
    Fastest merge, walk;
    int64_t round = 0;
    int32_t materials = 0;
    for (auto _ : state) {
        auto merging = [&] {
            std::vector<MaterialModel*> models;
            for (int32_t i = 0; i < kBatch; ++i) models.push_back(new MaterialModel(kLevels));
            const double start = Now();
            for (MaterialModel* model : models) model->partition->MergeMaterials();
            merge.Keep(start);
            for (MaterialModel* model : models) delete model;
        };
        auto walking = [&] {
            std::vector<MaterialModel*> models;
            for (int32_t i = 0; i < kBatch; ++i) models.push_back(new MaterialModel(kLevels));
            const double start = Now();
            for (MaterialModel* model : models) materials = WalkDistinct(model->partition);
            walk.Keep(start);
            for (MaterialModel* model : models) delete model;
        };
        for (int32_t i = 0; i < kRounds; ++i) TakeTurns(&round, merging, walking);
    }
    const double ratio = merge.seconds / walk.seconds;
    state.counters["merge_us_per_model"] = 1e6 * merge.seconds / kBatch;
    state.counters["walk_us_per_model"] = 1e6 * walk.seconds / kBatch;
    state.counters["ratio_to_walk"] = ratio;
    state.counters["material_slots"] = double(materials);
    if (!expected) state.SkipWithError("visiting each node once changed the result of the whole walk");
    if (materials != kLevels * kLeavesPerLevel) state.SkipWithError("the walk missed material slots");
    Target(state, "within_2x_of_walk", ratio <= 2.0);
}

}  // namespace

BENCHMARK(UniqueGeometry)->Unit(benchmark::kMillisecond);
BENCHMARK(MaterialMerge)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
