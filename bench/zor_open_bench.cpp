// Opening a native document of many strip-set geometries through the document plug-in, each
// against what its bytes cost without the document's structure:
// - the paged open (every chunk but the geometry's) against reading and inflating the bytes of
//   the same chunks from the file, through the same container;
// - paging every geometry in against reading each sub-chunk's inflated bytes (same preset
//   dictionary) and reading the geometry from memory;
// - the full read (paged reading off) against both baselines together;
// - the memory held after the paged open against the inflated size of the non-geometry chunks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/zor_bench_document.h"
#include "formats/native/zor_chunks.h"
#include "formats/native/zor_read_stream.h"
#include "formats/scenes/scene_zav.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/node.h"
#include "runtime/memory.h"
#include "runtime/option_set.h"
#include "scene/core_shape.h"
#include "storage/chunk_file.h"
#include "storage/multi_chunk.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"
#include "testing/temp_dir.h"
#include "viewer/visitor.h"

namespace {

constexpr const char* kDisablePaging = "model.zor.disable_paged_read";

// Whether a chunk name of the document, sheet prefix and all, ends in the name of a chunk.
bool IsNamed(const char* name, const char* chunk) {
    const size_t length = std::strlen(chunk);
    const size_t size = std::strlen(name);
    return size >= length && std::strcmp(name + size - length, chunk) == 0;
}

// Drains a stream to its end; the bytes go to out when given. False when the stream failed.
bool Drain(KxUReadStream& in, std::vector<uint8_t>* out, uint64_t* total) {
    const uint8_t* bytes = nullptr;
    while (int32_t count = in.PeekBytes(&bytes)) {
        if (out) out->insert(out->end(), bytes, bytes + count);
        *total += uint64_t(count);
        in.TakeBytes(count);
    }
    return in.error == 0;
}

class DrainChunk : public KxUReadChunk {
public:
    DrainChunk(KxUReadChunkStream* owner, const char* name, uint64_t* total)
        : KxUReadChunk(owner, name), m_total(total) {}
    void ReadBody(KxUReadStream& body) override {
        if (!Drain(body, nullptr, m_total)) body.SetError(16);
    }

private:
    uint64_t* m_total;
};

// A chunk of sub-chunks: read whole, every sub-chunk is drained; paged, the caller takes them.
class SubChunkBytes : public KxUMultiReadChunk {
public:
    SubChunkBytes(KxUReadChunkStream* owner, const char* name, uint64_t* total)
        : KxUMultiReadChunk(owner, name), m_total(total) {}
    void ReadSubChunks() override {
        for (int32_t i = 0; i < GetCount(); ++i) {
            KxUReadStream* in = BeginSubChunk(i, true, nullptr, nullptr);
            const bool drained = in && Drain(*in, nullptr, m_total);
            if (!EndSubChunk() || !drained) {
                stream.SetError(16);
                return;
            }
        }
    }

private:
    uint64_t* m_total;
};

// The document's container with its own stream settings: every chunk but the geometry's is
// drained, the geometry's is indexed for its sub-chunks.
class BytesReader : public KxOpZavReadChunkStream {
public:
    BytesReader(const char16_t* path, KxUChunkFile* file)
        : KxOpZavReadChunkStream(path, file, &m_elements, KxOpElementRWContext::ePurposeDocument) {}

    KxUReadChunk* CreateChunk(const char* name) override {
        if (IsNamed(name, KxOpZorChunkNames::kGeometry))
            return geometry = new SubChunkBytes(this, name, nullptr);
        if (IsNamed(name, KxOpZorChunkNames::kPartitionProps))
            return new SubChunkBytes(this, name, &inflated);
        // The compression settings are enciphered under the format's key, which only their own
        // chunk knows; they are a few bytes, and the geometry is coded with them.
        if (IsNamed(name, KxOpZorChunkNames::kGeometryCompress))
            return new KxOpZorGeometryCompressReadChunk(this, name, &m_scene);
        return new DrainChunk(this, name, &inflated);
    }

    // Every chunk but the geometry's, read and inflated.
    bool ReadOthers() {
        for (int32_t i = 0; i < GetChunkCount(); ++i)
            if (GetChunk(i) != geometry && !GetChunk(i)->Read(nullptr, 0, 1)) return false;
        return true;
    }

    // Each sub-chunk's inflated bytes, then its geometry read from them in memory.
    bool ReadGeometries(int32_t* read) {
        static const uint8_t kDictionary[8] = {};
        zlib->SetDictionary(kDictionary, int32_t(sizeof(kDictionary)));
        bool ok = geometry && geometry->EnsureHeader();
        std::vector<uint8_t> bytes;
        for (int32_t i = 0; ok && i < geometry->GetCount(); ++i) {
            bytes.clear();
            KxUReadStream* in = geometry->BeginSubChunk(i, true, nullptr, nullptr);
            uint64_t total = 0;
            ok = in && Drain(*in, &bytes, &total);
            KxUStreamBuffer buffer;
            buffer.SetBuffer(bytes.data(), bytes.size(), 0);
            KxUReadStream memory(&buffer);
            if (in) {
                memory.text = in->text;
                memory.doubles = in->doubles;
                memory.typed = in->typed;
                memory.encoding = in->encoding;
                memory.SetSchema(in->schema);
                std::memcpy(memory.userWords, in->userWords, sizeof(memory.userWords));
            }
            ok = geometry->EndSubChunk() && ok && memory.Begin(false, false);
            KxOglNode* node = ok ? KxOglNode::ReadTyped(&memory, KxOglGeometry::GetClassType()) : nullptr;
            ok = node && memory.End(true);
            if (node) {
                ++*read;
                KxOglNode::ReleaseIfUnreferenced(node);
            }
        }
        zlib->SetDictionary(nullptr, 0);
        return ok;
    }

    SubChunkBytes* geometry = nullptr;
    uint64_t inflated = 0;

private:
    KxOpElementList m_elements;
    KxOpZorDocumentScene m_scene{"kxodpscene"};
};

void BM_OpenDocument(benchmark::State& state) {
    KxBenchZorEngine engine;
    KxTestTempDir temp;
    const std::string path = temp.File("bench.zor");
    const int32_t geometries = KxBenchZorGeometryCount();
    if (!engine.plugin || !KxBenchWriteZorDocument(path, geometries)) {
        state.SkipWithError("the document was not written");
        return;
    }
    const std::u16string wide = zor_plugin_testing::Wide(path);
    // The full read is the open with paged reading off.
    KxUOptionSet::DefineGlobalBool(kDisablePaging, false, 0, 0, nullptr, nullptr);
    Fastest open, others, pageIn, subChunks, full;
    double heldRatio = 0;
    uint64_t held = 0, inflated = 0;
    int64_t round = 0;
    const char* failed = nullptr;  // the step that failed
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                const uint64_t before = KxUMemory::GetAllocatedBytes();
                std::unique_ptr<KxOpScene> scene(engine.plugin->NewScene(nullptr));
                double start = Now();
                if (engine.plugin->LoadScene(scene.get(), wide.c_str(), nullptr) != 0)
                    failed = "the paged open";
                open.Keep(start);
                held = KxUMemory::GetAllocatedBytes() - before;
                KxOaPartition* partition = scene->GetPartition();
                if (!partition || !partition->GetHierarchy()) failed = "the paged open's hierarchy";
                if (failed) return;
                zor_testing::PageInAll visitor;
                start = Now();
                partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
                pageIn.Keep(start);
                if (visitor.loaded != geometries) failed = "paging in";
            },
            [&] {
                FILE* file = std::fopen(path.c_str(), "rb");
                if (!file) {
                    failed = "opening the file";
                    return;
                }
                KxUChunkFileHandle handle(file);
                BytesReader reader(wide.c_str(), &handle);
                double start = Now();
                if (!reader.Open() || !reader.ReadOthers()) failed = "reading the other chunks' bytes";
                others.Keep(start);
                inflated = reader.inflated;
                int32_t read = 0;
                start = Now();
                if (!reader.ReadGeometries(&read) || read != geometries) failed = "reading the sub-chunks";
                subChunks.Keep(start);
                std::fclose(file);
            });
        KxUOptionSet::SetGlobalBool(kDisablePaging, true);
        std::unique_ptr<KxOpScene> scene(engine.plugin->NewScene(nullptr));
        const double start = Now();
        if (engine.plugin->LoadScene(scene.get(), wide.c_str(), nullptr) != 0) failed = "the full read";
        full.Keep(start);
        KxUOptionSet::SetGlobalBool(kDisablePaging, false);
        if (failed) {
            state.SkipWithError(failed);
            break;
        }
    }
    KxUOptionSet::RemoveGlobalOption(kDisablePaging);
    if (failed) return;
    heldRatio = double(held) / double(inflated);
    state.counters["geometries"] = geometries;
    std::error_code error;
    state.counters["file_bytes"] = double(std::filesystem::file_size(path, error));
    state.counters["open_s"] = open.seconds;
    state.counters["others_bytes_s"] = others.seconds;
    state.counters["page_in_s"] = pageIn.seconds;
    state.counters["sub_chunks_s"] = subChunks.seconds;
    state.counters["full_read_s"] = full.seconds;
    state.counters["held_bytes"] = double(held);
    state.counters["inflated_others_bytes"] = double(inflated);
    state.counters["open_ratio"] = open.seconds / others.seconds;
    state.counters["page_in_ratio"] = pageIn.seconds / subChunks.seconds;
    state.counters["full_ratio"] = full.seconds / (others.seconds + subChunks.seconds);
    state.counters["held_ratio"] = heldRatio;
    Target(state, "open_within_1.3x", open.seconds <= 1.3 * others.seconds);
    Target(state, "page_in_within_1.3x", pageIn.seconds <= 1.3 * subChunks.seconds);
    Target(state, "full_within_1.3x", full.seconds <= 1.3 * (others.seconds + subChunks.seconds));
    Target(state, "held_within_1.2x", heldRatio <= 1.2);
}

}  // namespace

BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
