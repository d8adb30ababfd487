// Graph passes at model scale: P holds n groups (a translation and a material each), each holding
// the same 100 groups (a turn each), each holding the same 10 one-piece geometry nodes, so that
// n = 10 and n = 100 give 10,000 and 100,000 shapes. The reader's full pass runs against a
// hand-written pass over the same links that makes the same shapes (checked equal before timing),
// and an update pass after one outer material changed against the full pass.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "bench/counting_new.h"
#include "bench/scene_bench.h"
#include "geometry/geometry_piece.h"
#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/geom_ref.h"
#include "math/rotation.h"
#include "runtime/memory.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/graph_reader.h"
#include "scene/graph_writer.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/name_stream.h"
#include "scene/partition.h"
#include "scene/run_transform.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"
#include "viewer/dynamic_group.h"

namespace {

// The groups and leaves below the outer level are made once and shared by pointer, so what grows
// with the model is the number of paths through the graph, not the number of nodes. With 100 outer
// groups there are 100 + 100 + 10 = 210 nodes under the partition, yet 100 x 100 x 10 = 100,000
// shapes.
constexpr int32_t kInner = 100;
constexpr int32_t kLeaves = 10;
constexpr int32_t kRounds = 4;

// Elapsed wall time on a monotonic clock, so a change of the system time cannot make a round look
// faster.
double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// Owns the test graph for one benchmark run. It keeps one count on the partition and one on each
// geometry reference; the nodes in between get no release of their own here.
class Model {
public:
    // Builds from the bottom up: leaves, then the inner groups holding them, then the outer
    // groups. The instance links come last because they are made from the finished graph; a node
    // added after that call would have no link for a pass to walk.
    explicit Model(int32_t outer) {
        for (int32_t i = 0; i < kLeaves; ++i) {
            auto* reference = new KxOglGeomRef;
            reference->AddRef();
            // Each leaf has its own slot along x, half a unit wide: leaf 3 spans 3 to 3.5. No two
            // leaves share a box, so a shape made from the wrong leaf shows up in the bounds
            // comparison.
            const float box[6] = {float(i), 0, 0, float(i) + 0.5f, 1, 1};
            for (int32_t k = 0; k < 6; ++k) reference->box[k] = box[k];
            reference->checksum = uint32_t(i + 1);
            m_references.push_back(reference);
            auto* leaf = new KxOaExGeometry;
            auto* attribute = new KxOaExGeometryAttribute;
            attribute->SetItem(new KxOaGeometryPiece(reference, 20, 0, 1));
            leaf->AddAttribute(attribute);
            m_leaves.push_back(leaf);
        }
        std::vector<KxOaExGroup*> inner;
        for (int32_t j = 0; j < kInner; ++j) {
            auto* group = new KxOaExGroup;
            KxLRotation turn;
            const KxLVec3f axis = {0, 0, 1};
            // Angle and y offset both grow with j, so each inner group places the shared leaves
            // differently and a skipped or misordered transform changes the resulting bounds.
            KxLRotationSetAxisAngle(&turn, &axis, 0.01 * j);
            group->AddAttribute(new KxOaExTransRot({0, double(j), 0}, turn));
            for (KxOaExGeometry* leaf : m_leaves) group->AddChild(leaf);
            inner.push_back(group);
        }
        partition = new KxOaPartition(2);
        partition->AddRef();
        for (int32_t i = 0; i < outer; ++i) {
            auto* group = new KxOaExGroup;
            group->AddAttribute(new KxOaExTrans({100.0 * i, 0, 0}));
            auto* material = new KxOaExMaterial;
            material->EnableDependents(true);
            // A different red value for each outer group, 0.07 for the eighth for instance.
            // SameShape compares this value to tell which group's material a shape received.
            material->Values().diffuse[0] = 0.01 * i;
            group->AddAttribute(material);
            materials.push_back(material);
            for (KxOaExGroup* child : inner) group->AddChild(child);
            partition->AddChild(group);
        }
        // Both passes start from the partition's first link, so this has to run before either of
        // them.
        partition->BuildInstanceLinks(nullptr, partition, false);
        shapeCount = outer * kInner * kLeaves;
    }
    ~Model() {
        KxOaBase::Release(partition);
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
    }

    // Holds the graph for both passes; counted in the constructor and released in the destructor.
    KxOaPartition* partition;
    // Indexed by outer group, for callers that change a material later; these are plain pointers
    // that the model does not release.
    std::vector<KxOaExMaterial*> materials;
    int32_t shapeCount;

private:
    std::vector<KxOaExGeometry*> m_leaves;
    std::vector<KxOglGeomRef*> m_references;
};

// The same shapes made directly: pre-order over the links with a stack of transform products, one
// run transform per geometry occurrence, the shapes set as the writer sets them.
class HandPass {
public:
    ~HandPass() {
        for (auto& [material, appearance] : m_appearances) KxOglNode::Release(appearance);
    }

    // Depth-first walk with an explicit stack. Each entry carries the transform product and the
    // material inherited from above; the node's own attributes are applied to them before its
    // children are pushed, so a child starts from its parent's finished state. Shapes are appended
    // to out in visiting order, which matters because the caller compares the two passes index by
    // index.
    void Run(KxOaPartition* partition, std::vector<KxOaCoreShape*>* out) {
        struct Entry {
            KxOaInstanceLink* link;
            KxLTransform3f product;
            KxOaMaterial* material;
        };
        std::vector<Entry> stack;
        stack.push_back({partition->GetFirstLink(), KxLTransform3f(), nullptr});
        const int32_t transformType = KxOaTransform::GetClassType();
        const int32_t materialType = KxOaMaterial::GetClassType();
        std::vector<KxOaInstanceLink*> children;
        while (!stack.empty()) {
            // Taken by value: the pushes below may reallocate the stack, and the product is
            // changed in place for this node alone.
            Entry entry = stack.back();
            stack.pop_back();
            KxOaNode* node = entry.link->node;
            for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
                KxOaAttribute* attribute = node->GetAttribute(i);
                if (KxOaTypeIsKindOf(attribute->GetType(), transformType)) {
                    KxOaEvaluatedTransform evaluated;
                    static_cast<KxOaTransform*>(attribute)->EvaluateInto(&evaluated);
                    KxLTransform3f::PreMultiply(&entry.product, &evaluated.transform);
                } else if (KxOaTypeIsKindOf(attribute->GetType(), materialType)) {
                    // The last material met on the way down wins, both among one node's attributes
                    // and over an inherited one.
                    entry.material = static_cast<KxOaMaterial*>(attribute);
                }
            }
            if (!node->IsGeometry()) {
                children.clear();
                for (KxOaInstanceLink* child = entry.link->firstChild; child; child = child->nextSibling)
                    children.push_back(child);
                // Pushed in reverse so that the first child is popped first. For children A, B, C
                // the stack receives C, B, A, and A's whole subtree is finished before B is
                // visited.
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    stack.push_back({*it, entry.product, entry.material});
                continue;
            }
            MakeShapes(entry.link, static_cast<KxOaExGeometry*>(node), &entry.product, entry.material, out);
        }
    }

private:
    // Converts a material once and reuses the result for later shapes. With 100 outer groups a
    // pass makes 100 appearances rather than 100,000. The count added here keeps each one alive
    // until the destructor gives it back.
    KxOglAppearance* AppearanceOf(KxOaMaterial* material) {
        auto found = m_appearances.find(material);
        if (found != m_appearances.end()) return found->second;
        KxUPtrVector<KxOaAttribute> key;
        key.PushBack(material);
        KxOglAppearance* appearance = KxOaMaterialAttributesToAppearance(key);
        appearance->AddRef();
        m_appearances.emplace(material, appearance);
        return appearance;
    }

    // Makes the shapes of one geometry occurrence. They share a single run transform and a single
    // appearance, and each shape is attached to the link it came from. The casts rely on the
    // model's leaves holding nothing but KxOaExGeometryAttribute.
    void MakeShapes(KxOaInstanceLink* link, KxOaExGeometry* node, const KxLTransform3f* product,
                    KxOaMaterial* material, std::vector<KxOaCoreShape*>* out) {
        KxOaRunTransform* transform = KxOaRunTransform::Create(product);
        // A local count held while the shapes are set up and dropped after the loop. Create may
        // return null, so both ends test for it.
        if (transform) transform->AddRef();
        KxOglAppearance* appearance = material ? AppearanceOf(material) : nullptr;
        // Runs from the last attribute to the first; the leaves of this model hold one each, so
        // the direction does not affect the order of the output here.
        for (int32_t i = node->GetAttributeCount() - 1; i >= 0; --i) {
            const KxOaGeometryPiece* piece =
                static_cast<KxOaExGeometryAttribute*>(node->GetAttribute(i))->GetItem();
            auto* shape = new KxOaCoreShape;
            shape->primitiveCount = uint32_t(piece->primitiveCount);
            shape->SetKindBits(uint32_t(piece->primitiveKinds));
            shape->SetGeometryRef(piece->geometryRef);
            shape->shapeFlags = uint32_t(piece->flags);
            shape->SetRunTransform(transform);
            shape->MarkDirty(KxOaCoreShape::kBoundsChange | KxOaCoreShape::kWeightChange |
                             KxOaCoreShape::kCountChange | KxOaCoreShape::kKindChange |
                             KxOaCoreShape::kDisplayChanges);
            shape->priorityScale = double(piece->geometryRef->weight);
            shape->SetAppearance(appearance);
            KxOaCoreShape::AddToLink(link, shape, false);
            KxLBox3f box;
            // The bounds are requested inside the timed pass, and the box is kept from the
            // optimiser, so that this work counts towards the hand pass's time.
            shape->GetBounds(&box);
            benchmark::DoNotOptimize(box);
            out->push_back(shape);
        }
        if (transform) KxOaBase::Release(transform);
    }

    std::map<KxOaMaterial*, KxOglAppearance*> m_appearances;
};

// Clearing keeps the vector's capacity, so the space reserved before the first pass serves the
// later rounds too and no regrowth enters the measurements.
void DeleteShapes(std::vector<KxOaCoreShape*>* shapes) {
    for (KxOaCoreShape* shape : *shapes) delete shape;
    shapes->clear();
}

// Geometry references and links are compared by address, since both passes work on the same graph.
// Materials are compared by value, because each pass may hold its own appearance object. A shape
// lacking an appearance or a material counts as different.
bool SameShape(const KxOaCoreShape* a, const KxOaCoreShape* b) {
    KxLBox3f x;
    KxLBox3f y;
    a->GetBounds(&x);
    b->GetBounds(&y);
    // The sum of the six absolute differences, so the tolerance covers the box as a whole. It
    // leaves room for rounding when the two passes multiply their transforms differently.
    const double d = std::fabs(x.min.x - y.min.x) + std::fabs(x.min.y - y.min.y) +
                     std::fabs(x.min.z - y.min.z) + std::fabs(x.max.x - y.max.x) +
                     std::fabs(x.max.y - y.max.y) + std::fabs(x.max.z - y.max.z);
    const bool sameMaterial = a->appearance && b->appearance && a->appearance->material &&
                              b->appearance->material &&
                              a->appearance->material->diffuse[0] == b->appearance->material->diffuse[0];
    // The dirty bits are masked out: they record pending changes, not what the shape is, while the
    // remaining flag bits must match.
    return d < 1e-9 && sameMaterial && a->geometryRef == b->geometryRef && a->link == b->link &&
           a->shapeFlags == b->shapeFlags &&
           (a->flags & ~KxOaCoreShape::eDirtyMask) == (b->flags & ~KxOaCoreShape::eDirtyMask) &&
           a->priorityScale == b->priorityScale && a->primitiveCount == b->primitiveCount;
}

// Nanoseconds per shape of the reader's full pass at 10,000 shapes, for the 100,000 run.
double g_small_ns_per_shape = 0;
// The fastest reader pass at 100,000 shapes, left by FullPass for the update benchmark to compare
// with; zero until that run has finished.
double g_full_pass_seconds = 0;

void FullPass(benchmark::State& state) {
    // Declared before the model so that it is destroyed after it, keeping the engine up while the
    // graph is released.
    KxBenchSceneEngine engine;
    Model model(int32_t(state.range(0)));
    const int32_t count = model.shapeCount;
    std::vector<KxOaCoreShape*> read;
    std::vector<KxOaCoreShape*> hand;
    // Reserved up front so that growing the output vectors adds neither time nor heap calls to a
    // pass.
    read.reserve(size_t(count));
    hand.reserve(size_t(count));
    {
        HandPass pass;
        KxBenchFullPass(model.partition, &read);
        pass.Run(model.partition, &hand);
    }
    bool equal = read.size() == hand.size() && int32_t(read.size()) == count;
    // Both sets of shapes are alive during the comparison and it stops at the first mismatch. The
    // result is reported after the timed rounds.
    for (size_t i = 0; equal && i < read.size(); ++i) equal = SameShape(read[i], hand[i]);
    DeleteShapes(&read);
    DeleteShapes(&hand);
    // Each round runs both passes, taking turns at going first, since the first pass of a round
    // finds the allocator in another state; the fastest round of each counts.
    struct Measure {
        double seconds = 1e300;
        double bytes = 0;
        double calls = 0;
    };
    Measure reader;
    Measure byHand;
    // Runs one pass and adds its figures to the given side. Time keeps the minimum over the
    // rounds, while calls and bytes are summed. The readings are taken before the shapes are
    // deleted, so bytes covers what the pass leaves allocated with its shapes alive, and the
    // deletion is not timed.
    auto measure = [&](Measure* into, auto&& pass, std::vector<KxOaCoreShape*>* shapes) {
        const uint64_t before = KxUMemory::GetAllocatedBytes();
        const long calls = g_allocations.load();
        const auto start = std::chrono::steady_clock::now();
        pass(shapes);
        into->seconds = std::min(into->seconds, Seconds(start));
        into->calls += double(g_allocations.load() - calls);
        into->bytes += double(KxUMemory::GetAllocatedBytes() - before);
        DeleteShapes(shapes);
    };
    auto readerPass = [&](std::vector<KxOaCoreShape*>* shapes) { KxBenchFullPass(model.partition, shapes); };
    uint64_t settled = 0;
    bool steady = true;
    int64_t round = 0;
    for (auto _ : state) {
        // A fresh pass each round, so its appearance cache starts empty and making the appearances
        // is timed again. It is built and destroyed outside the measured span.
        HandPass pass;
        auto handPass = [&](std::vector<KxOaCoreShape*>* shapes) { pass.Run(model.partition, shapes); };
        // Even rounds start with the reader, odd ones with the hand pass; over the 4 rounds each
        // goes first twice.
        if (round++ % 2 == 0) {
            measure(&reader, readerPass, &read);
            measure(&byHand, handPass, &hand);
        } else {
            measure(&byHand, handPass, &hand);
            measure(&reader, readerPass, &read);
        }
        // Whatever a pass leaves once its shapes are gone is the same after every round.
        const uint64_t after = KxUMemory::GetAllocatedBytes();
        // Zero marks that no round has finished yet: the first round sets the level and the later
        // ones are compared with it. The round's HandPass is still alive at this point, in every
        // round alike.
        if (settled == 0) settled = after;
        steady = steady && after == settled;
    }
    const double readerSeconds = reader.seconds;
    const double handSeconds = byHand.seconds;
    const double readerBytes = reader.bytes;
    const double handBytes = byHand.bytes;
    const double readerCalls = reader.calls;
    const double handCalls = byHand.calls;
    // The divisor for the summed figures. Four rounds at 10,000 shapes give 40,000, whereas the
    // times come from a single round and are divided by count alone.
    const double shapes = double(state.iterations()) * count;
    const double nsPerShape = 1e9 * readerSeconds / count;
    const double ratio = readerSeconds / handSeconds;
    const double growth = readerBytes / handBytes;
    state.counters["ns_per_shape"] = nsPerShape;
    state.counters["hand_ns_per_shape"] = 1e9 * handSeconds / count;
    state.counters["ratio_to_hand"] = ratio;
    state.counters["bytes_per_shape"] = readerBytes / shapes;
    state.counters["hand_bytes_per_shape"] = handBytes / shapes;
    state.counters["growth_ratio"] = growth;
    state.counters["new_calls_per_shape"] = readerCalls / shapes;
    state.counters["hand_new_calls_per_shape"] = handCalls / shapes;
    if (!equal) state.SkipWithError("the reader's shapes differ from the hand pass's");
    if (!steady) state.SkipWithError("a pass left allocator bytes behind");
    if (growth > 1.1)
        state.SkipWithError("the reader's pass grows the allocator by more than 1.1x the hand pass");
    // The large run is judged against the small run's time per shape. At 200 ns for 10,000 shapes,
    // anything above 260 ns for 100,000 fails the 1.3 limit.
    if (count >= 100000) {
        const double scaling = nsPerShape / g_small_ns_per_shape;
        state.counters["per_shape_vs_10000"] = scaling;
        g_full_pass_seconds = readerSeconds;
        if (ratio > 2.0) state.SkipWithError("the reader takes more than twice the hand pass");
        if (scaling > 1.3) state.SkipWithError("time per shape grows by more than 1.3x from 10,000 shapes");
    } else {
        g_small_ns_per_shape = nsPerShape;
    }
    state.SetItemsProcessed(int64_t(shapes));
}

// Each iteration makes a full set of shapes, changes one material and times only the update pass
// that follows. The material belongs to one outer group of 100, so 1,000 of the 100,000 shapes are
// affected.
void UpdatePassAfterOneMaterial(benchmark::State& state) {
    KxBenchSceneEngine engine;
    Model model(100);
    double seconds = 0;
    bool kept = true;
    for (auto _ : state) {
        std::vector<KxOaCoreShape*> read;
        KxBenchFullPass(model.partition, &read);
        auto* root = new KxOcDynamicGroup;
        // The shapes are handed to the group, which the writer then receives as its hierarchy.
        // DeleteShapes is not called on them; the deletion of root ends the iteration.
        for (KxOaCoreShape* shape : read) root->InsertChild(shape);
        const KxOglAppearance* appearance = read.front()->appearance;
        // The first outer group's material, matching the first shape read, which is the one
        // checked afterwards.
        KxOaExMaterial* material = model.materials.front();
        material->Values().diffuse[1] += 0.125;
        material->UpdateStateFlags();
        // The clock covers setting up the writer and the reader, the pass, and the destruction of
        // both, since their scope closes before the time is read. The full pass and the insertions
        // stay outside it.
        const auto start = std::chrono::steady_clock::now();
        {
            KxOaGraphWriter writer;
            writer.SetHierarchy(root);
            KxOaGraphReader reader;
            reader.Run(model.partition, KxOaGraphReader::kUpdatePass, &writer);
        }
        seconds += Seconds(start);
        // The shape must keep the same appearance object and see the new value through it, so
        // replacing the appearance would fail as well. The cast rounds the material's double
        // exactly as storing it in a float does.
        kept = kept && read.front()->appearance == appearance &&
               read.front()->appearance->material->diffuse[1] == float(material->Values().diffuse[1]);
        delete root;
    }
    const double perPass = seconds / double(state.iterations());
    state.counters["update_ms"] = 1e3 * perPass;
    state.counters["full_ms"] = 1e3 * g_full_pass_seconds;
    state.counters["ratio_to_full"] = perPass / g_full_pass_seconds;
    if (!kept) state.SkipWithError("the update pass did not reach the changed shapes");
    // Skipped when no full pass time was recorded, as when this benchmark is run by itself. For a
    // full pass of 30 ms the limit is 1 ms.
    if (g_full_pass_seconds > 0 && perPass > g_full_pass_seconds / 30)
        state.SkipWithError("the update pass takes more than 1/30 of the full pass");
}

}  // namespace

// The order matters: the run with 10 outer groups supplies the time per shape that the run with
// 100 is measured against, and that one supplies the full pass time for the update benchmark
// below.
BENCHMARK(FullPass)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
BENCHMARK(UpdatePassAfterOneMaterial)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

BENCHMARK_MAIN();
