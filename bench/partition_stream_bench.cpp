// Opening a model: a generated partition of 10^5 or 10^6 geometry nodes (groups of ten down to
// them; each node with one shape under a translation, a shared material, a geometry reference
// naming an entry of a bench page file, a name, a property and a GUID attribute; the static
// hierarchy built) written split once per run to a container file in the temporary folder,
// every chunk through "kxz". Checked first: the open gives the same graph, shapes, GUIDs and
// properties. Medians of 5, thread CPU time, measured against baselines in the same run:
// - the open (the chunks in file order, the props chunk's index only, ending with the hierarchy
//   attached) against the bare read of the same chunks (each stream drained into a reused
//   buffer) plus one first-touch write of as many freshly mapped bytes as the engine allocator
//   grew by during the open; and its time per node at 10^6 against that at 10^5;
// - PageInAll against the bare read of the same props sub-chunks plus the same first-touch write
//   of what the page-in took; what PageOutProps gives back of it;
// - memory: the allocator's peak growth in the open (sampled after each chunk, before its stream
//   ends) against what the partition holds once the streams are gone, and that against the
//   summed sizes of what it holds (its own memory usage figure plus the instance links and the
//   GUID store); the open's time per chunk;
// - writing split, and in one piece at 10^5 only, in MB/s of stored bytes (no target).
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/scene_bench.h"
#include "fuzz/fuzz_paging.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/memory.h"
#include "runtime/name.h"
#include "scene/archive.h"
#include "scene/guid_attribute.h"
#include "scene/guid_store.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/name_attribute.h"
#include "scene/partition.h"
#include "scene/partition_props.h"
#include "scene/partition_split_testing.h"
#include "scene/property_attribute.h"
#include "scene/transform_attribute.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/multi_chunk.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kBranching = 10;
constexpr int32_t kRounds = 5;
constexpr int32_t kWholeWriteUpTo = 100000;

std::string Path() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_partition_stream_bench_" +
           std::to_string(getpid()) + ".kxs";
}

// Geometry stays in the page file: references only name their entries.
class Model {
public:
    explicit Model(int32_t leaves) : nodes(leaves), pages(new KxFuzzClaimingPageFile(leaves)) {
        pages->AddReference();
        auto* material = new KxOaExMaterial;
        material->Values().diffuse[0] = 0.5;
        KxUName* tag = KxUName::Create(u"Tag", "KxBenchTag", nullptr);
        KxUName* stage = KxUName::Create(u"Stage", "KxBenchStage", nullptr);
        std::vector<KxOaNode*> level;
        level.reserve(size_t(leaves));
        const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int32_t i = 0; i < leaves; ++i) {
            auto* reference = new KxOglGeomRef;
            reference->AddRef();
            const float box[6] = {0, 0, 0, 1, 1, 1};
            for (int32_t b = 0; b < 6; ++b) reference->box[b] = box[b];
            reference->checksum = uint32_t(i + 1);
            reference->SetPageSource(pages);
            reference->SetPageIndex(uint32_t(i + 1));
            m_references.push_back(reference);
            KxOaExGeometry* node = KxBenchPieceNode(reference);
            node->AddAttribute(new KxOaExTrans({2.0 * (i % 1000), 2.0 * (i / 1000), 0}));
            node->AddAttribute(material);
            auto* name = static_cast<KxOaExNameAttribute*>(KxOaExNameAttribute::Create());
            const std::u16string label = u"Pipe " + std::u16string(1, char16_t(u'A' + i % 26));
            name->SetUserName(label.c_str());
            node->AddAttribute(name);
            auto* data = new KxOaExPropertyAttribute(u"Item data");
            data->Properties().AddWString(tag, label.c_str());
            data->Properties().AddInt32(stage, i);
            node->AddAttribute(data);
            auto* guid = static_cast<KxOaGuidAttribute*>(KxOaGuidAttribute::Create());
            KxUGuid value;
            value.FromFields(uint32_t(i), 1, 2, tail);
            guid->SetGuid(value);
            node->AddAttribute(guid);
            level.push_back(node);
        }
        while (level.size() > size_t(kBranching)) {
            std::vector<KxOaNode*> above;
            above.reserve(level.size() / kBranching + 1);
            for (size_t i = 0; i < level.size(); i += kBranching) {
                auto* group = new KxOaExGroup;
                for (size_t j = i; j < std::min(level.size(), i + kBranching); ++j) group->AddChild(level[j]);
                above.push_back(group);
            }
            level.swap(above);
        }
        partition = new KxOaPartition(1);
        partition->AddRef();
        for (KxOaNode* node : level) partition->AddChild(node);
        built = partition->BuildHierarchy(0, nullptr, nullptr) == 1;
    }
    ~Model() {
        KxOaBase::Release(partition);
        for (KxOglGeomRef* reference : m_references) KxOglNode::Release(reference);
        pages->Release();
    }
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    int32_t nodes;
    KxFuzzClaimingPageFile* pages;
    KxOaPartition* partition = nullptr;
    bool built = false;

private:
    std::vector<KxOglGeomRef*> m_references;
};

// The bare read: every stream of the file drained into one reused buffer, the props chunk's index
// only, or (pagesToo) every props sub-chunk as well.
class DrainChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& in) override;
};

class DrainProps : public KxUMultiReadChunk {
public:
    using KxUMultiReadChunk::KxUMultiReadChunk;
    void ReadSubChunks() override {}
    bool DrainAll();
};

class DrainReader : public KxUReadChunkStream {
public:
    explicit DrainReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.CopySettings(m_settings.archive.GetReadStream());
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        if (std::strcmp(name, scene_test::kSplitPropsChunk) == 0) return new DrainProps(this, name);
        return new DrainChunk(this, name);
    }
    // Bytes drained; 0 when a read failed.
    uint64_t ReadChunks() {
        if (!Open()) return 0;
        for (int32_t i = 0; i < GetChunkCount(); ++i) {
            KxUReadChunk* chunk = GetChunk(i);
            if (std::strcmp(chunk->name.GetData(), scene_test::kSplitPropsChunk) == 0) {
                if (!static_cast<DrainProps*>(chunk)->EnsureHeader()) return 0;
            } else if (!chunk->Read(nullptr, 0.0, 1.0)) {
                return 0;
            }
        }
        return drained;
    }
    uint64_t ReadPropsPages() {
        const int32_t at = FindChunk(scene_test::kSplitPropsChunk);
        auto* props = at < 0 ? nullptr : static_cast<DrainProps*>(GetChunk(at));
        return props && props->EnsureHeader() && props->DrainAll() ? drained : 0;
    }
    void Drain(KxUReadStream& in) {
        const uint8_t* bytes = nullptr;
        for (int32_t n = in.PeekBytes(&bytes); n > 0; n = in.PeekBytes(&bytes)) {
            if (buffer.size() < size_t(n)) buffer.resize(size_t(n));
            std::memcpy(buffer.data(), bytes, size_t(n));
            in.TakeBytes(n);
            drained += uint64_t(n);
        }
    }

    std::vector<uint8_t> buffer;
    uint64_t drained = 0;

private:
    scene_test::SplitSettings m_settings{kKxOaStreamVersion, nullptr, true};
};

void DrainChunk::ReadBody(KxUReadStream& in) {
    static_cast<DrainReader*>(owner)->Drain(in);
}

bool DrainProps::DrainAll() {
    for (int32_t i = 0; i < GetCount(); ++i) {
        KxUReadStream* in = BeginSubChunk(i, true, nullptr, nullptr);
        if (!in) return false;
        static_cast<DrainReader*>(owner)->Drain(*in);
        if (!EndSubChunk()) return false;
    }
    return true;
}

// What the open pays besides decoding: page faults on the memory it allocates.
double FirstTouch(uint64_t bytes) {
    if (bytes == 0) return 0;
    const auto start = Now();
    void* block = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 0;
    std::memset(block, 1, size_t(bytes));
    benchmark::DoNotOptimize(block);
    const double seconds = Seconds(start);
    munmap(block, size_t(bytes));
    return seconds;
}

// A container is read from its start.
FILE* Rewound(FILE* file) {
    fseeko(file, 0, SEEK_SET);
    return file;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every property text and every GUID of the partition, in pre-order (absent ones paged in).
std::vector<std::u16string> Contents(KxOaPartition* partition) {
    std::vector<std::u16string> out;
    for (KxOaLinkIterator it(partition->GetFirstLink()); it.current; it.Next()) {
        KxOaNode* node = it.current->node;
        std::u16string& text =
            out.emplace_back(node->UserName().GetData() ? node->UserName().GetData() : u"");
        if (const KxUGuid* guid = node->GetGuid()) text += char16_t(guid->Data1 & 0xFFFF);
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
            KxOaAttribute* attribute = node->GetAttribute(i);
            if (attribute->UserName().GetData()) text += attribute->UserName().GetData();
            if (KxOaTypeIsKindOf(attribute->GetType(), KxOaPropertyAttribute::GetClassType())) {
                KxUString list;
                static_cast<KxOaPropertyAttribute*>(attribute)->Properties().ToText(&list);
                if (list.GetData()) text += list.GetData();
            }
        }
    }
    return out;
}

int64_t ShapeCount(KxOaPartition* partition) {
    int64_t shapes = 0;
    for (KxOaLeafIterator leaves(partition->GetFirstLink()); leaves.current; leaves.Next())
        if (const KxOaGeometryLink* geometry = KxOaLinkAsGeometry(leaves.current))
            shapes += geometry->shapes.GetLength();
    return shapes;
}

// The partition's own memory figure plus its instance links, which that figure leaves out.
uint64_t SummedSizes(KxOaPartition* partition) {
    uint64_t bytes = KxOaGetMemoryUsage(partition, 0, 0);
    for (KxOaLinkIterator it(partition->GetFirstLink()); it.current; it.Next())
        bytes += KxOaLinkAsGeometry(it.current) ? sizeof(KxOaGeometryLink) : sizeof(KxOaInstanceLink);
    if (const KxOaGuidStore* store = partition->GetGuidStore()) bytes += store->GetCount() * sizeof(KxUGuid);
    return bytes;
}

struct Written {
    bool ok = false;
    uint64_t bytes = 0;
    double splitSeconds = 0;
    double wholeSeconds = 0;
    uint64_t wholeBytes = 0;
};

Written WriteOnce(Model& model) {
    Written written;
    FILE* file = fopen(Path().c_str(), "w+b");
    if (!file) return written;
    scene_test::SplitPartitionWriter writer(kKxOaStreamVersion, model.pages);
    auto start = Now();
    written.ok = writer.Write(file, model.partition, true);
    written.splitSeconds = Seconds(start);
    fseeko(file, 0, SEEK_END);
    written.bytes = uint64_t(ftello(file));
    fclose(file);
    // In one piece once, at the smaller size: the writer is slow enough to dominate the run.
    if (model.nodes > kWholeWriteUpTo) return written;
    KxUStreamBuffer whole;
    KxOaArchive archive(&whole, nullptr, nullptr);
    archive.GetGraphicsContext().SetPageFile(model.pages);
    start = Now();
    written.ok = archive.WritePartition(model.partition) && written.ok;
    written.wholeSeconds = Seconds(start);
    written.wholeBytes = whole.GetLength();
    return written;
}

double g_open_ns_per_node_100k = 0;

void Open(benchmark::State& state) {
    KxBenchSceneEngine engine;
    KxUChunkStream::Init();
    std::unique_ptr<Model> model = std::make_unique<Model>(int32_t(state.range(0)));
    const int32_t nodes = model->nodes;
    const Written written = WriteOnce(*model);
    if (!model->built || !written.ok) {
        state.SkipWithError("building or writing the model failed");
        KxUChunkStream::Term();
        return;
    }
    const std::vector<std::u16string> expected = Contents(model->partition);
    const int64_t shapes = ShapeCount(model->partition);
    const uint32_t guids =
        model->partition->GetGuidStore() ? model->partition->GetGuidStore()->GetCount() : 0;
    FILE* file = fopen(Path().c_str(), "rb");

    // The outcome first: the open gives the same partition, its properties paged in on use.
    const char* differs = "the open failed";
    {
        KxUChunkFileHandle handle(Rewound(file));
        scene_test::SplitPartitionReader reader(&handle, model->pages);
        if (KxOaPartition* read = reader.ReadPartition()) {
            if (!read->GetHierarchy())
                differs = "the open attached no hierarchy";
            else if (read->IsFullyLoaded())
                differs = "the open read the properties";
            else if (ShapeCount(read) != shapes)
                differs = "the open gave other shapes";
            else if (!read->GetGuidStore() || read->GetGuidStore()->GetCount() != guids)
                differs = "the open gave other GUIDs";
            else if (Contents(read) != expected || !read->IsFullyLoaded())
                differs = "the open gave other names or properties";
            else
                differs = nullptr;
        }
    }
    uint64_t drainedBytes = 0;
    {
        KxUChunkFileHandle handle(Rewound(file));
        DrainReader bare(&handle);
        drainedBytes = bare.ReadChunks();
    }
    if (!differs && drainedBytes == 0) differs = "the bare read failed";
    if (differs) {
        state.SkipWithError(differs);
        fclose(file);
        KxUChunkStream::Term();
        return;
    }

    std::vector<double> open, bareOpen, touchOpen, pageIn, barePages, touchPages, pageOut;
    // Partition, logical hierarchy, fragments, spatial hierarchy, GUID store: where the open goes.
    std::vector<std::vector<double>> chunkTimes(std::size(scene_test::kSplitChunkNames));
    std::vector<double> peakPerNode, heldPerNode, summedPerNode, pageInBytes, pageOutGiven;
    int64_t round = 0;
    for (auto _ : state) {
        auto opening = [&] {
            const uint64_t before = KxUMemory::GetAllocatedBytes();
            KxOaPartition* read = nullptr;
            {
                KxUChunkFileHandle handle(Rewound(file));
                scene_test::SplitPartitionReader reader(&handle, model->pages);
                auto start = Now();
                read = reader.ReadPartition();
                open.push_back(Seconds(start));
                if (!read) return;
                const uint64_t grown = KxUMemory::GetAllocatedBytes() - before;
                touchOpen.push_back(FirstTouch(grown));
                peakPerNode.push_back(double(reader.peakAllocated - before) / nodes);
                for (size_t c = 0; c < reader.chunkSeconds.size() && c < chunkTimes.size(); ++c)
                    chunkTimes[c].push_back(reader.chunkSeconds[c]);
                const uint64_t beforePageIn = KxUMemory::GetAllocatedBytes();
                start = Now();
                read->PageInAll();
                pageIn.push_back(Seconds(start));
                const uint64_t took = KxUMemory::GetAllocatedBytes() - beforePageIn;
                pageInBytes.push_back(double(took));
                touchPages.push_back(FirstTouch(took));
                const uint64_t beforePageOut = KxUMemory::GetAllocatedBytes();
                start = Now();
                read->PageOutProps();
                pageOut.push_back(Seconds(start));
                pageOutGiven.push_back(double(beforePageOut - KxUMemory::GetAllocatedBytes()));
                read->AddRef();
            }
            heldPerNode.push_back(double(KxUMemory::GetAllocatedBytes() - before) / nodes);
            summedPerNode.push_back(double(SummedSizes(read)) / nodes);
            KxOaBase::Release(read);
        };
        auto bare = [&] {
            KxUChunkFileHandle handle(Rewound(file));
            DrainReader reader(&handle);
            auto start = Now();
            reader.ReadChunks();
            bareOpen.push_back(Seconds(start));
            reader.drained = 0;
            start = Now();
            reader.ReadPropsPages();
            barePages.push_back(Seconds(start));
        };
        TakeTurns(&round, opening, bare);
    }
    fclose(file);
    if (open.size() != size_t(state.iterations())) state.SkipWithError("an open failed");

    const double openSeconds = Median(open);
    const double openBaseline = Median(bareOpen) + Median(touchOpen);
    const double openRatio = openSeconds / openBaseline;
    const double nsPerNode = 1e9 * openSeconds / nodes;
    state.counters["open_ms"] = 1e3 * openSeconds;
    state.counters["bare_read_ms"] = 1e3 * Median(bareOpen);
    state.counters["first_touch_ms"] = 1e3 * Median(touchOpen);
    state.counters["open_ns_per_node"] = nsPerNode;
    for (size_t c = 0; c < chunkTimes.size(); ++c)
        state.counters[std::string("chunk_ms_") + scene_test::kSplitChunkNames[c]] =
            1e3 * Median(chunkTimes[c]);
    state.counters["open_ratio_to_bare_plus_touch"] = openRatio;
    Target(state, "open_within_2x", openRatio <= 2.0);
    if (nodes >= 1000000 && g_open_ns_per_node_100k > 0) {
        const double scaling = nsPerNode / g_open_ns_per_node_100k;
        state.counters["per_node_vs_100k"] = scaling;
        Target(state, "per_node_within_1.3x_of_100k", scaling <= 1.3);
    } else if (nodes >= 100000) {
        g_open_ns_per_node_100k = nsPerNode;
    }

    const double pageInSeconds = Median(pageIn);
    const double pageInRatio = pageInSeconds / (Median(barePages) + Median(touchPages));
    state.counters["page_in_all_ms"] = 1e3 * pageInSeconds;
    state.counters["bare_pages_ms"] = 1e3 * Median(barePages);
    state.counters["page_in_touch_ms"] = 1e3 * Median(touchPages);
    state.counters["page_in_ratio"] = pageInRatio;
    Target(state, "page_in_within_2.5x", pageInRatio <= 2.5);
    state.counters["page_out_ms"] = 1e3 * Median(pageOut);
    state.counters["page_in_bytes_per_node"] = Median(pageInBytes) / nodes;
    state.counters["page_out_kept_bytes_per_node"] = (Median(pageInBytes) - Median(pageOutGiven)) / nodes;

    const double peak = Median(peakPerNode);
    const double held = Median(heldPerNode);
    const double summed = Median(summedPerNode);
    state.counters["peak_bytes_per_node"] = peak;
    state.counters["held_bytes_per_node"] = held;
    state.counters["summed_bytes_per_node"] = summed;
    Target(state, "peak_within_1.25x_of_held", peak <= 1.25 * held);
    Target(state, "held_within_1.15x_of_summed", held <= 1.15 * summed);

    state.counters["split_write_MB_per_s"] = double(written.bytes) / 1e6 / written.splitSeconds;
    if (written.wholeSeconds > 0)
        state.counters["whole_write_MB_per_s"] = double(written.wholeBytes) / 1e6 / written.wholeSeconds;
    state.counters["split_write_s"] = written.splitSeconds;
    state.counters["file_bytes_per_node"] = double(written.bytes) / nodes;
    state.counters["bare_bytes_per_node"] = double(drainedBytes) / nodes;
    model.reset();
    std::remove(Path().c_str());
    KxUChunkStream::Term();
}

}  // namespace

BENCHMARK(Open)->Arg(100000)->Iterations(kRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(Open)->Arg(1000000)->Iterations(kRounds)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
