// Saving a native document of many strip-set geometries, opened paged, through the document
// plug-in, each against what its bytes or its walks cost without the document's structure:
// - the save (BeginSave, SaveScene, EndSave to a new file) against reading each geometry
//   sub-chunk, inflating it, reading the geometry from memory, writing it into memory again,
//   deflating that at the filter's level and writing the bytes to a file with one fsync; and,
//   apart, against that and the same for the bytes of the other chunks (read and inflated, then
//   deflated as one stream and written), which the save writes as well;
// - the save's collect and renumber passes and the switch's two (render data let go of, loaded
//   geometry registered with the new file), each against one walk of the culling hierarchy that
//   reads every shape's geometry reference;
// - the peak allocation during the save against the inflated size of the non-geometry chunks
//   plus the 500 largest geometries in memory (what the write queue may hold at once).
// The first save merges duplicate geometry (the document is not merged yet) and is timed apart.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "bench/zor_bench_bytes.h"
#include "bench/zor_bench_document.h"
#include "formats/native/zor_chunks.h"
#include "formats/native/zor_write_stream.h"
#include "formats/scenes/scene_zav.h"
#include "formats/scenes/sheet_info.h"
#include "graphics/geometry/geom_ref.h"
#include "kernel/file_info.h"
#include "kernel/geom_index_table.h"
#include "runtime/memory.h"
#include "scene/archive.h"
#include "scene/core_shape.h"
#include "scene/partition.h"
#include "storage/chunk_file.h"
#include "testing/temp_dir.h"
#include "viewer/visitor.h"

namespace {

constexpr size_t kQueueBound = 500;  // the write queue's bound on loaded geometries

// Each geometry written into memory as a sub-chunk's stream holds it, deflated at the filter's
// level with one deflate state, and appended to a file that is synced once at the end.
class GeometryBytesWriter {
public:
    GeometryBytesWriter(const std::string& path, int32_t version) : m_archive(&m_memory, nullptr, nullptr) {
        m_archive.SetCompressed(false);
        m_archive.SetWriteVersion(version);
        m_ok = deflateInit2(&m_zlib, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        m_file = std::fopen(path.c_str(), "wb");
        m_ok = m_ok && m_file;
    }
    ~GeometryBytesWriter() {
        deflateEnd(&m_zlib);
        if (m_file) std::fclose(m_file);
    }
    GeometryBytesWriter(const GeometryBytesWriter&) = delete;
    GeometryBytesWriter& operator=(const GeometryBytesWriter&) = delete;

    bool Write(KxOglNode* geometry) {
        m_ok = m_ok && m_archive.BeginWrite(0);
        if (m_ok) KxOglNode::WriteTyped(&m_archive.GetWriteStream(), geometry);
        m_ok = m_ok && m_archive.EndWrite();
        return WriteBytes(m_memory.GetData(), m_memory.GetLength());
    }

    // Bytes deflated as one stream.
    bool WriteBytes(const uint8_t* bytes, size_t count) {
        m_ok = m_ok && deflateReset(&m_zlib) == Z_OK;
        if (!m_ok) return false;
        m_deflated.resize(deflateBound(&m_zlib, uLong(count)));
        m_zlib.next_in = const_cast<Bytef*>(bytes);
        m_zlib.avail_in = uInt(count);
        m_zlib.next_out = m_deflated.data();
        m_zlib.avail_out = uInt(m_deflated.size());
        m_ok = deflate(&m_zlib, Z_FINISH) == Z_STREAM_END;
        const size_t size = m_deflated.size() - m_zlib.avail_out;
        m_ok = m_ok && std::fwrite(m_deflated.data(), 1, size, m_file) == size;
        return m_ok;
    }

    bool Close() {
        m_ok = m_ok && std::fflush(m_file) == 0 && fsync(fileno(m_file)) == 0;
        m_ok = std::fclose(m_file) == 0 && m_ok;
        m_file = nullptr;
        return m_ok;
    }

private:
    KxUStreamBuffer m_memory;
    KxOaArchive m_archive;
    z_stream m_zlib{};
    std::vector<Bytef> m_deflated;
    FILE* m_file = nullptr;
    bool m_ok = false;
};

// One walk of the culling hierarchy that reaches every shape's geometry reference, as every pass
// of the save must.
class ShapeCount : public KxOcVisitor {
public:
    void VisitShape(KxOcShape* shape) override {
        ++shapes;
        if (const KxOglGeomRef* reference = static_cast<KxOaCoreShape*>(shape)->geometryRef)
            pages += reference->GetPageIndex();
    }
    int64_t shapes = 0;
    uint64_t pages = 0;
};

// The fastest of three rounds of a pass; before and after run untimed around each.
double TimePass(const std::function<void()>& before, const std::function<void()>& pass,
                const std::function<void()>& after) {
    Fastest fastest;
    for (int32_t round = 0; round < 3; ++round) {
        before();
        const double start = Now();
        pass();
        fastest.Keep(start);
        after();
    }
    return fastest.seconds;
}

void BM_SaveDocument(benchmark::State& state) {
    zor_plugin_testing::DocumentEngine engine;
    KxTestTempDir temp;
    const std::string source = temp.File("bench.zor");
    const std::string targets[2] = {temp.File("first.zor"), temp.File("second.zor")};
    const std::string bytesPath = temp.File("bytes.bin");
    const int32_t geometries = KxBenchZorGeometryCount();
    if (!engine.plugin || !zor_plugin_testing::WriteGeometriesDocument(source, geometries)) {
        state.SkipWithError("the document was not written");
        return;
    }
    std::unique_ptr<KxOpSceneZav> scene(static_cast<KxOpSceneZav*>(engine.plugin->NewScene(nullptr)));
    if (engine.plugin->LoadScene(scene.get(), zor_plugin_testing::Wide(source).c_str(), nullptr) != 0 ||
        !scene->GetPartition() || !scene->GetPartition()->GetHierarchy()) {
        state.SkipWithError("the paged open failed");
        return;
    }
    KxOaPartition* partition = scene->GetPartition();
    double start = Now();
    if (KxBenchZorSave(engine.plugin, scene.get(), targets[1]) != 0) {
        state.SkipWithError("the first save failed");
        return;
    }
    const double firstSave = Seconds(start);
    const std::u16string wideSource = zor_plugin_testing::Wide(source);
    Fastest save, bytes, otherBytes;
    uint64_t peak = 0, inflated = 0;
    std::vector<uint64_t> sizes;  // of every geometry in memory
    int64_t round = 0;
    const char* failed = nullptr;
    for (auto _ : state) {
        TakeTurns(
            &round,
            [&] {
                const uint64_t before = KxUMemory::GetAllocatedBytes();
                KxUMemory::ResetPeakAllocatedBytes();
                const double begun = Now();
                if (KxBenchZorSave(engine.plugin, scene.get(), targets[round % 2]) != 0) failed = "the save";
                save.Keep(begun);
                peak = std::max(peak, KxUMemory::GetPeakAllocatedBytes() - before);
            },
            [&] {
                FILE* file = std::fopen(source.c_str(), "rb");
                if (!file) {
                    failed = "opening the file";
                    return;
                }
                {
                    KxUChunkFileHandle handle(file);
                    KxBenchBytesReader reader(wideSource.c_str(), &handle);
                    reader.keepOthers = true;
                    GeometryBytesWriter writer(bytesPath, engine.plugin->GetFormatVersion());
                    const bool measure = sizes.empty();
                    int32_t read = 0;
                    double begun = Now();
                    bool ok = reader.Open() && reader.ReadGeometries(&read, [&](KxOglNode* geometry) {
                        if (measure) sizes.push_back(KxOglNode::GetMemoryUsage(geometry, 0, 0));
                        return writer.Write(geometry);
                    }) && writer.Close();
                    bytes.Keep(begun);
                    if (!ok || read != geometries) failed = "the geometry bytes";
                    // The rest of what the save writes: the other chunks' bytes, read, inflated,
                    // deflated and written.
                    GeometryBytesWriter rest(bytesPath, engine.plugin->GetFormatVersion());
                    begun = Now();
                    ok = reader.ReadOthers() && rest.WriteBytes(reader.others.data(), reader.others.size()) &&
                         rest.Close();
                    otherBytes.Keep(begun);
                    if (!ok) failed = "the other chunks' bytes";
                    inflated = reader.inflated;
                }
                std::fclose(file);
            });
        if (failed) {
            state.SkipWithError(failed);
            return;
        }
    }

    // The passes, on the scene as the last save left it.
    KxOcTraversable* hierarchy = partition->GetHierarchy();
    const auto nothing = [] {};
    ShapeCount count;
    const double walk = TimePass(
        nothing, [&] { hierarchy->Accept(&count, 0, nullptr); }, nothing);
    std::unique_ptr<KxOpGeomIndexTable> table;
    KxOpGeomChunkPageFile* pageFile = nullptr;
    std::unique_ptr<KxOpZorGeometryWriteChunkVisitor> collect, renumber;
    const auto fresh = [&] {
        table = std::make_unique<KxOpGeomIndexTable>();
        pageFile = new KxOpGeomChunkPageFile(nullptr, 0);
        collect = std::make_unique<KxOpZorGeometryWriteChunkVisitor>(
            KxOpZorGeometryWriteChunkVisitor::eCollect, table.get(), pageFile);
        renumber = std::make_unique<KxOpZorGeometryWriteChunkVisitor>(
            KxOpZorGeometryWriteChunkVisitor::eRenumber, table.get(), pageFile);
    };
    const auto drop = [&] {
        collect.reset();
        renumber.reset();
        table.reset();
        pageFile->Release();
        pageFile = nullptr;
    };
    const double collectPass = TimePass(
        fresh, [&] { hierarchy->Accept(collect.get(), 0, nullptr); }, drop);
    const double renumberPass = TimePass(
        [&] {
            fresh();
            hierarchy->Accept(collect.get(), 0, nullptr);
        },
        [&] {
            hierarchy->Accept(renumber.get(), 0, nullptr);
            renumber->RenumberModelTree(partition);
        },
        [&] {
            // Back to the pages of the last save, as a save undone.
            table->BuildInverse();
            KxOpZorWriteRevertVisitor revert(pageFile, table.get());
            hierarchy->Accept(&revert, 0, nullptr);
            drop();
        });
    KxOpZorSetupCacheVisitor setup(scene->GetGeometryPageFile());
    const double setupPass = TimePass(
        nothing, [&] { hierarchy->Accept(&setup, 0, nullptr); }, nothing);
    const double releasePass = TimePass(
        nothing, [&] { partition->ReleaseRenderData(); }, nothing);

    std::sort(sizes.begin(), sizes.end(), std::greater<uint64_t>());
    uint64_t largest = 0;
    for (size_t i = 0; i < sizes.size() && i < kQueueBound; ++i) largest += sizes[i];
    const double bound = double(inflated + largest);
    state.counters["geometries"] = geometries;
    state.counters["shapes"] = double(count.shapes);
    benchmark::DoNotOptimize(count.pages);
    std::error_code error;
    state.counters["file_bytes"] = double(std::filesystem::file_size(targets[0], error));
    state.counters["first_save_s"] = firstSave;
    state.counters["save_s"] = save.seconds;
    state.counters["geometry_bytes_s"] = bytes.seconds;
    state.counters["save_ratio"] = save.seconds / bytes.seconds;
    state.counters["other_bytes_s"] = otherBytes.seconds;
    state.counters["save_to_all_bytes_ratio"] = save.seconds / (bytes.seconds + otherBytes.seconds);
    state.counters["walk_s"] = walk;
    state.counters["collect_s"] = collectPass;
    state.counters["renumber_s"] = renumberPass;
    state.counters["setup_cache_s"] = setupPass;
    state.counters["release_render_data_s"] = releasePass;
    state.counters["peak_bytes"] = double(peak);
    state.counters["inflated_others_bytes"] = double(inflated);
    state.counters["largest_geometries_bytes"] = double(largest);
    state.counters["peak_ratio"] = double(peak) / bound;
    Target(state, "save_within_1.25x", save.seconds <= 1.25 * bytes.seconds);
    Target(state, "collect_within_2x", collectPass <= 2 * walk);
    Target(state, "renumber_within_2x", renumberPass <= 2 * walk);
    Target(state, "setup_cache_within_2x", setupPass <= 2 * walk);
    Target(state, "release_render_data_within_2x", releasePass <= 2 * walk);
    Target(state, "peak_within_bound", double(peak) <= bound);
}

}  // namespace

BENCHMARK(BM_SaveDocument)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
