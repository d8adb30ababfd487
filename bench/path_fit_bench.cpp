// Reading 100,000 stored paths back: a partition of 100,000 named empty groups as leaves under
// three levels of named groups (10 x 10 x 10, no sharing).
// - Path dictionary in the identity form (ReadIndexed, then a ReadPathRef per leaf) against the
//   same model, and against the model with an unnamed group inserted at the front of every group,
//   which the carried index pairs absorb;
// - the baseline: the same paths as node references (KxOaPath::Read and KxOaPathFindLink), read
//   after the model they refer to (the model's own read is not timed).
// Items are paths. The streams are written once, outside the timing.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/path_modules.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/name_stream.h"
#include "scene/object_io.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/path_dict.h"
#include "scene/stream_context.h"
#include "scene/type_registry.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kWidth = 10;
constexpr int32_t kLeaves = 100;
constexpr int32_t kPaths = kWidth * kWidth * kWidth * kLeaves;


void Fill(KxOaGroup* group, int32_t depth, bool shifted) {
    if (shifted) group->AddChild(new KxOaExGroup);
    const int32_t count = depth == 3 ? kLeaves : kWidth;
    for (int32_t i = 0; i < count; ++i) {
        auto* child = new KxOaExGroup;
        const std::u16string name = u"n" + std::u16string(1, char16_t(u'a' + depth)) + char16_t(u'0' + i / 10) +
                                    char16_t(u'0' + i % 10);
        child->SetUserName(name.c_str());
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

// The written model (a partition) and its shifted twin, both placed, with the identity stream of
// every leaf path; the group model of the baseline with its node-reference stream.
struct Models {
    KxOaPartition* written = nullptr;
    KxOaPartition* shifted = nullptr;
    KxOaExGroup* plain = nullptr;
    KxUStreamBuffer identity;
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
        KxOaPathDict dict;
        dict.SetRootNode(written);
        std::vector<KxOaInstanceLink*> leaves;
        for (KxOaLinkIterator it(written->GetFirstLink()); it.current; it.Next())
            if (!it.current->firstChild) leaves.push_back(it.current);
        for (KxOaInstanceLink* leaf : leaves) dict.AddLink(leaf);
        WriteScene(&identity, [&](KxUWriteStream& writer) {
            dict.WriteIndexed(&writer, 0x1DF);
            for (KxOaInstanceLink* leaf : leaves) dict.WriteLinkRef(&writer, leaf);
        });
        plain = new KxOaExGroup;
        plain->AddRef();
        Fill(plain, 0, false);
        std::vector<KxOaPath> paths;
        KxOaPartition* holder = Place(plain);
        for (KxOaLinkIterator it(plain->GetFirstLink()); it.current; it.Next()) {
            if (it.current->firstChild) continue;
            paths.emplace_back();
            KxOaLinkGetNodePath(it.current, &paths.back(), plain);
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

void ReadIdentity(benchmark::State& state, KxOaPartition* model) {
    const Models& models = GetModels();
    for (auto _ : state) {
        KxUStreamBuffer sink;
        sink.SetBuffer(models.identity.GetData(), models.identity.GetLength(), 1);
        KxOaStreamContext context;
        KxUReadStream reader(&sink);
        BeginScene(&reader, &context);
        KxOaPathDict dict;
        if (dict.ReadIndexed(model, &reader, 0) != 1) state.SkipWithError("not every path was exact");
        int32_t found = 0;
        for (int32_t i = 0; i < kPaths; ++i) {
            int32_t match = 0;
            if (dict.ReadLinkRef(&reader, &match)) ++found;
        }
        if (found != kPaths) state.SkipWithError("a path named no link");
        reader.End(true);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPaths);
}

void BM_IdentityFormSameModel(benchmark::State& state) {
    ReadIdentity(state, GetModels().written);
}

void BM_IdentityFormShiftedModel(benchmark::State& state) {
    ReadIdentity(state, GetModels().shifted);
}

void BM_NodeReferenceForm(benchmark::State& state) {
    const Models& models = GetModels();
    for (auto _ : state) {
        state.PauseTiming();
        KxUStreamBuffer sink;
        sink.SetBuffer(models.references.GetData(), models.references.GetLength(), 1);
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

}  // namespace

BENCHMARK(BM_NodeReferenceForm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentityFormSameModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdentityFormShiftedModel)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
