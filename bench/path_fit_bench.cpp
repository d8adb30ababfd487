// Reading 100,000 stored paths back: a partition of 100,000 named empty groups as leaves under
// three levels of named groups (10 x 10 x 10, no sharing).
// - The path index table's map (Read, then a ReadNodeRef per leaf) against the same model, and
//   against the model with an unnamed group inserted at the front of every group, which the
//   carried index pairs absorb;
// - the baseline: the same paths as node references (KxOaPath::Read and KxOaPathFindLink), read
//   after the model they refer to (the model's own read is not timed);
// - geometry leaves found by the box search through the partition's built hierarchy, at two sizes
//   ten times apart: the pruned walk keeps the time per path nearly flat.
// Items are paths. The streams are written once, outside the timing. Run with
// --benchmark_repetitions on a loaded machine and compare CPU times within one run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/path_modules.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "scene/geometry.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_index_table.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kWidth = 10;
constexpr int32_t kLeaves = 100;
constexpr int32_t kPaths = kWidth * kWidth * kWidth * kLeaves;
constexpr uint32_t kMapFlags = 0x1DF;

std::u16string LevelName(int32_t depth, int32_t i) {
    return u"n" + std::u16string(1, char16_t(u'a' + depth)) + char16_t(u'0' + i / 10) +
           char16_t(u'0' + i % 10);
}

void Fill(KxOaGroup* group, int32_t depth, bool shifted) {
    if (shifted) group->AddChild(new KxOaExGroup);
    const int32_t count = depth == 3 ? kLeaves : kWidth;
    for (int32_t i = 0; i < count; ++i) {
        auto* child = new KxOaExGroup;
        child->SetUserName(LevelName(depth, i).c_str());
        group->AddChild(child);
        if (depth < 3) Fill(child, depth + 1, shifted);
    }
}

// A stream of the scene format at the current version, through a scene context.
template <typename Write>
void WriteScene(KxUStreamBuffer* sink, Write write) {
    KxOaStreamContext context;
    KxUString8 tag;
    KxOaGetStreamFormatName(kKxOaStreamVersion, &tag);
    KxUWriteStream writer(sink);
    writer.SetSchema(KxOaGetStreamFormat());
    writer.schemaVersion = kKxOaStreamVersion;
    writer.schemaName = tag.GetData();
    KxOaStreamContext::Attach(writer, &context);
    writer.Begin(true, false);
    write(writer);
    writer.End();
    context.Clear();
}

void BeginScene(KxUReadStream* reader, KxOaStreamContext* context) {
    reader->knownSchemas.PushBack(KxOaGetStreamFormat());
    KxOaStreamContext::Attach(*reader, context);
    reader->Begin(true, false);
}

// A partition over the group, placed, so that paths from the group resolve.
KxOaPartition* Place(KxOaNode* group) {
    auto* holder = new KxOaPartition(1);
    holder->AddRef();
    holder->AddChild(group);
    holder->BuildInstanceLinks(nullptr, holder, false);
    return holder;
}

void Unplace(KxOaPartition* holder) {
    holder->ClearInstanceLinks(true);
    KxOaBase::Release(holder);
}

std::vector<KxOaInstanceLink*> Leaves(KxOaInstanceLink* root) {
    std::vector<KxOaInstanceLink*> leaves;
    for (KxOaLinkIterator it(root); it.current; it.Next())
        if (!it.current->firstChild) leaves.push_back(it.current);
    return leaves;
}

// The path map of every leaf below the partition, then a reference to each.
void WriteMap(KxUStreamBuffer* sink, KxOaPartition* partition) {
    const std::vector<KxOaInstanceLink*> leaves = Leaves(partition->GetFirstLink());
    WriteScene(sink, [&](KxUWriteStream& writer) {
        KxOaPathIndexTable table;
        table.SetPartition(partition->GetFirstLink());
        for (KxOaInstanceLink* leaf : leaves) table.RegisterLink(leaf);
        table.Write(&writer, kMapFlags);
        for (KxOaInstanceLink* leaf : leaves) table.WriteNodeRef(&writer, leaf);
    });
}

// Reads the map of sink into the partition and every reference after it; the links found.
int32_t ReadMap(const KxUStreamBuffer& stored, KxOaPartition* partition, int32_t references) {
    KxUStreamBuffer sink;
    sink.SetBuffer(stored.GetData(), stored.GetLength(), 0);  // in place: no copy timed
    KxOaStreamContext context;
    KxUReadStream reader(&sink);
    BeginScene(&reader, &context);
    KxOaPathIndexTable table;
    table.SetPartition(partition->GetFirstLink());
    table.Read(&reader);
    int32_t found = 0;
    for (int32_t i = 0; i < references; ++i)
        if (table.ReadNodeRef(&reader, 0)) ++found;
    reader.End(true);
    return found;
}

// The written model (a partition) and its shifted twin, both placed, with the map of every leaf;
// the group model of the baseline with its node-reference stream.
struct Models {
    KxOaPartition* written = nullptr;
    KxOaPartition* shifted = nullptr;
    KxOaExGroup* plain = nullptr;
    KxUStreamBuffer map;
    KxUStreamBuffer references;

    Models() {
        KxBenchEnsurePathModules();
        written = new KxOaPartition(1);
        written->AddRef();
        Fill(written, 0, false);
        written->BuildInstanceLinks(nullptr, written, false);
        shifted = new KxOaPartition(1);
        shifted->AddRef();
        Fill(shifted, 0, true);
        shifted->BuildInstanceLinks(nullptr, shifted, false);
        WriteMap(&map, written);
        plain = new KxOaExGroup;
        plain->AddRef();
        Fill(plain, 0, false);
        std::vector<KxOaPath> paths;
        KxOaPartition* holder = Place(plain);
        for (KxOaInstanceLink* leaf : Leaves(plain->GetFirstLink())) {
            paths.emplace_back();
            KxOaLinkGetNodePath(leaf, &paths.back(), plain);
        }
        Unplace(holder);
        WriteScene(&references, [&](KxUWriteStream& writer) {
            KxOaWriteObject(&writer, plain);
            for (const KxOaPath& path : paths) path.Write(&writer);
        });
    }
};

const Models& GetModels() {
    static Models models;
    return models;
}

void ReadIndexTable(benchmark::State& state, KxOaPartition* model) {
    const Models& models = GetModels();
    for (auto _ : state)
        if (ReadMap(models.map, model, kPaths) != kPaths) state.SkipWithError("a reference named no link");
    state.SetItemsProcessed(int64_t(state.iterations()) * kPaths);
}

void BM_IndexTableSameModel(benchmark::State& state) {
    ReadIndexTable(state, GetModels().written);
}

void BM_IndexTableShiftedModel(benchmark::State& state) {
    ReadIndexTable(state, GetModels().shifted);
}

void BM_NodeReferenceForm(benchmark::State& state) {
    const Models& models = GetModels();
    for (auto _ : state) {
        state.PauseTiming();
        KxUStreamBuffer sink;
        sink.SetBuffer(models.references.GetData(), models.references.GetLength(), 0);
        KxOaStreamContext context;
        KxUReadStream reader(&sink);
        BeginScene(&reader, &context);
        KxOaPartition* holder = Place(static_cast<KxOaNode*>(KxOaReadObject(&reader)));
        state.ResumeTiming();
        int32_t found = 0;
        KxOaPath path;
        for (int32_t i = 0; i < kPaths; ++i) {
            path.Read(&reader);
            if (KxOaPathFindLink(path)) ++found;
        }
        state.PauseTiming();
        if (found != kPaths) state.SkipWithError("a path named no link");
        reader.End(true);
        Unplace(holder);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPaths);
}

// A partition with a built hierarchy over groups of 100 named geometry nodes, each of one piece
// with its own key and a unit box on a grid, with the map of every geometry leaf.
struct GeometryModel {
    KxOaPartition* partition = nullptr;
    KxUStreamBuffer map;
    int32_t leaves = 0;

    explicit GeometryModel(int32_t groups) : leaves(groups * kLeaves) {
        KxBenchEnsurePathModules();
        partition = new KxOaPartition(1);
        partition->AddRef();
        for (int32_t g = 0; g < groups; ++g) {
            auto* group = new KxOaExGroup;
            group->SetUserName(LevelName(0, g % 100).c_str());
            partition->AddChild(group);
            for (int32_t i = 0; i < kLeaves; ++i) {
                const float x = float(2 * i);
                const float y = float(2 * g);
                const float corners[6] = {x, y, 0, x + 1, y + 1, 1};
                auto* reference = new KxOglGeomRef;
                reference->AddRef();
                for (int32_t c = 0; c < 6; ++c) reference->box[c] = corners[c];
                reference->checksum = uint32_t(g * kLeaves + i + 1);
                auto* carrier = new KxOaExGeometryAttribute;
                carrier->SetItem(new KxOaGeometryPiece(reference, 12, 0, 1));
                KxOglNode::Release(reference);
                auto* node = new KxOaExGeometry;
                node->SetUserName(LevelName(1, i).c_str());
                node->AddAttribute(carrier);
                group->AddChild(node);
            }
        }
        if (partition->BuildHierarchy(0, nullptr, nullptr) != 1) return;
        WriteMap(&map, partition);
    }
};

const GeometryModel& GetGeometryModel(int32_t groups) {
    static GeometryModel small(10);
    static GeometryModel large(100);
    return groups == 10 ? small : large;
}

void BM_GeometryLeavesByBox(benchmark::State& state) {
    const GeometryModel& model = GetGeometryModel(int32_t(state.range(0)));
    for (auto _ : state)
        if (ReadMap(model.map, model.partition, model.leaves) != model.leaves)
            state.SkipWithError("a reference named no link");
    state.SetItemsProcessed(int64_t(state.iterations()) * model.leaves);
}

}  // namespace

BENCHMARK(BM_NodeReferenceForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexTableSameModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndexTableShiftedModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeometryLeavesByBox)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
