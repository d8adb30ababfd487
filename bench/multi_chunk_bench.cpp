// A version-7 multi-chunk of 10,000 mesh-like sub-chunks (float positions and normals, int32
// triangle corners) in 1 MiB "kxz" segments, 1 GiB uncompressed (KX_MULTI_BENCH_MIB sets another
// size), written once per run. Paged reads of random sub-chunks, cold (no segment decoded yet) and
// warm, and the whole read through ReadSubChunks, against raw zlib inflate of the same stored
// segments read into memory from the same file: those a sub-chunk touches, or all of them.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "storage/chunk_file.h"
#include "storage/multi_chunk.h"
#include "storage/segment_chunk_file.h"
#include "storage/z_filter.h"

namespace {

// Reads of a segmented, compressed multi-chunk are timed against plain zlib work on the same
// stored bytes. The first call to File writes the file through MeshWrite, reopens it with
// MeshReader and keeps the segment and sub-chunk positions; later calls reuse that result. The
// cold, warm and whole-file benchmarks then read through MeshReader, while the baselines feed the
// kept positions to InflateSegments. The main function brackets all this with the stream library's
// Init and Term and removes the file at the end.
constexpr int32_t kSubChunks = 10000;
// The writer cuts segments at this size and the baseline both divides positions by it and sizes
// its output buffer with it, so all of them must use the same value.
constexpr uint32_t kSegment = 1u << 20;

// Vertices per sub-chunk: 24 bytes of position and normal and, with as many triangles, 12 bytes
// of corners each.
int32_t Vertices() {
    static const int32_t vertices = [] {
        const char* mib = getenv("KX_MULTI_BENCH_MIB");
        // Unset, non-numeric, negative or zero values fall back to 1024, and so does 0.5, because
        // atoi sees 0. The default gives 1073741824 / 10000 / 36, cut down to 2982 vertices.
        const double total = (mib && atoi(mib) > 0 ? atof(mib) : 1024.0) * 1048576.0;
        return int32_t(total / kSubChunks / 36);
    }();
    return vertices;
}

// Counts the array bytes only, not the 4-byte count at the head of each sub-chunk. The 64-bit
// factors keep sizes beyond 4 GiB from wrapping.
uint64_t TotalBytes() {
    return uint64_t(kSubChunks) * uint64_t(Vertices()) * 36;
}

// The process id keeps concurrent runs apart, and it stays the same within a run, so the writer,
// the readers and the final removal all get the same path.
std::string Path() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_multi_bench_" + std::to_string(getpid()) + ".zor";
}

struct Mesh {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<int32_t> corners;
};

// A gently curved grid patch per sub-chunk, on a millimetre grid as models store them.
void MakeMesh(int32_t index, Mesh* mesh) {
    // The patch depends on the index alone, so every run writes the same data. Patches sit 10
    // units apart, 100 to a row: index 1234 starts at x 340, y 120.
    const int32_t n = Vertices();
    mesh->positions.resize(size_t(3 * n));
    mesh->normals.resize(size_t(3 * n));
    mesh->corners.resize(size_t(3 * n));
    const int32_t row = 64;
    for (int32_t v = 0; v < n; ++v) {
        const float x = float(index % 100) * 10 + float(v % row) * 0.125f;
        const float y = float(index / 100) * 10 + float(v / row) * 0.125f;
        const float z = std::round(1000 * std::sin(x * 0.01f) * std::cos(y * 0.01f)) / 1000;
        float* p = &mesh->positions[size_t(3 * v)];
        p[0] = x, p[1] = y, p[2] = z;
        float* q = &mesh->normals[size_t(3 * v)];
        q[0] = -0.01f * std::cos(x * 0.01f), q[1] = 0.01f * std::sin(y * 0.01f), q[2] = 1;
        int32_t* c = &mesh->corners[size_t(3 * v)];
        // A neighbour past the last vertex is replaced by v itself, so corners stay below n. With
        // n = 2982, vertex 2950 has no vertex 3014 below it and repeats 2950 as its third corner.
        c[0] = v, c[1] = v + 1 < n ? v + 1 : v, c[2] = v + row < n ? v + row : v;
    }
}

// Writes the sub-chunks in index order between Begin and End. A failed step returns early and
// leaves End uncalled.
class MeshWrite : public KxUMultiWriteChunk {
public:
    explicit MeshWrite(KxUWriteChunkStream* owner) : KxUMultiWriteChunk(owner, "meshes") {
        SetSegmentSize(kSegment);
    }
    void WriteBody(KxUWriteStream&) override {
        if (!Begin(kSubChunks)) return;
        Mesh mesh;
        for (int32_t i = 0; i < kSubChunks; ++i) {
            MakeMesh(i, &mesh);
            KxUWriteStream* out = BeginSubChunk();
            if (!out) return;
            const int32_t n = Vertices();
            // The count goes first because ReadMesh sizes its arrays from it; the order of the
            // arrays must match there too. At 2982 vertices a sub-chunk takes 4 + 36 * 2982 =
            // 107,356 bytes, so many of them share a segment and some straddle two.
            out->WriteInt32Value(n);
            out->WriteFloatArray(mesh.positions.data(), 3 * n);
            out->WriteFloatArray(mesh.normals.data(), 3 * n);
            out->WriteInt32Array(mesh.corners.data(), 3 * n);
            // The returned index must equal the loop's, since readers find a sub-chunk by that
            // number.
            if (EndSubChunk() != i) return;
        }
        End();
    }
};

// Reads one sub-chunk's arrays into memory that stays mapped.
bool ReadMesh(KxUReadStream* in, Mesh* mesh) {
    // A null stream from BeginSubChunk counts as a failed read, so callers can pass its result
    // straight in.
    if (!in) return false;
    const int32_t n = in->ReadCountMax(Vertices());
    mesh->positions.resize(size_t(3 * n));
    mesh->normals.resize(size_t(3 * n));
    mesh->corners.resize(size_t(3 * n));
    in->ReadFloatArray(mesh->positions.data(), 3 * n);
    in->ReadFloatArray(mesh->normals.data(), 3 * n);
    in->ReadInt32Array(mesh->corners.data(), 3 * n);
    // A short count alone is a failure, even without a stream error, so a truncated mesh cannot
    // pass as a fast read.
    return in->error == 0 && n == Vertices();
}

class MeshRead : public KxUMultiReadChunk {
public:
    using KxUMultiReadChunk::KxUMultiReadChunk;
    // A failed sub-chunk is counted and the loop goes on, with EndSubChunk called either way.
    // BM_ReadAll checks the count after Read.
    void ReadSubChunks() override {
        for (int32_t i = 0; i < GetCount(); ++i) {
            if (!ReadMesh(BeginSubChunk(i, true, nullptr, nullptr), &mesh)) ++failures;
            EndSubChunk();
        }
    }
    Mesh mesh;
    int32_t failures = 0;
};

class MeshReader : public KxUReadChunkStream {
public:
    explicit MeshReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    // Every chunk becomes a MeshRead whatever its name, which is what makes the static_cast in
    // Meshes valid.
    KxUReadChunk* CreateChunk(const char* name) override { return new MeshRead(this, name); }
    MeshRead* Meshes() { return static_cast<MeshRead*>(GetChunk(0)); }

private:
    KxUZFilter m_zip{1 << 20};
};

// The file, and what the baseline needs of its index: stored segment positions and the
// uncompressed range of every sub-chunk.
struct Built {
    // Both lists hold one entry more than there are segments or sub-chunks, so the size of item i
    // is entry i + 1 minus entry i, also for the last one.
    bool ok = false;
    std::vector<uint64_t> stored;
    std::vector<uint64_t> starts;
};

const Built& File() {
    static const Built built = [] {
        Built result;
        // Opened for update, so the same handle can write the file and then read its index back.
        FILE* file = fopen(Path().c_str(), "w+b");
        if (!file) return result;
        {
            KxUChunkFileHandle handle(file);
            KxUZFilter zip(1 << 20);
            KxUWriteChunkStream out(&handle);
            out.SetVersion(7);
            out.stream.filters.PushBack(&zip);
            bool ok = out.Open();
            new MeshWrite(&out);
            result.ok = ok && out.WriteChunks(nullptr) && out.Close();
        }
        // Besides going back to the start, this is the repositioning that C requires between
        // writing and reading an update stream.
        fseeko(file, 0, SEEK_SET);
        {
            KxUChunkFileHandle handle(file);
            MeshReader in(&handle);
            // The header has to be loaded before the segment reader, counts and positions below
            // are asked for.
            result.ok = result.ok && in.Open() && in.Meshes()->EnsureHeader();
            const KxUSegmentReadChunkFile* segments = result.ok ? in.Meshes()->GetSegmentReader() : nullptr;
            result.ok = result.ok && segments;
            for (int32_t i = 0; result.ok && i <= segments->GetSegmentCount(); ++i)
                result.stored.push_back(segments->GetStoredPosition(i));
            for (int32_t i = 0; result.ok && i <= in.Meshes()->GetCount(); ++i)
                result.starts.push_back(in.Meshes()->GetPosition(i));
        }
        fclose(file);
        return result;
    }();
    return built;
}

// Raw zlib over segments first to last: each read from the file into memory, then inflated.
bool InflateSegments(FILE* file, size_t first, size_t last, std::vector<uint8_t>* in,
                     std::vector<uint8_t>* out) {
    const Built& built = File();
    out->resize(kSegment);
    for (size_t s = first; s <= last; ++s) {
        const size_t stored = size_t(built.stored[s + 1] - built.stored[s]);
        in->resize(stored);
        if (fseeko(file, off_t(built.stored[s]), SEEK_SET) != 0 ||
            fread(in->data(), 1, stored, file) != stored)
            return false;
        // uncompress takes the buffer's capacity here and overwrites it with the length produced,
        // so it is set again for each segment.
        uLongf produced = kSegment;
        if (uncompress(out->data(), &produced, in->data(), uLong(stored)) != Z_OK) return false;
        benchmark::DoNotOptimize(out->data());
    }
    return true;
}

void ReportMemory(benchmark::State& state) {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB. It is the peak of the whole process and never falls, so a
    // benchmark also shows the peaks of those before it.
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

// Called before any timing loop, so the one-time build of the file is not measured.
bool CheckFile(benchmark::State& state) {
    if (File().ok) return true;
    state.SkipWithError("building the multi-chunk failed");
    return false;
}

void BM_ColdSubChunk(benchmark::State& state) {
    if (!CheckFile(state)) return;
    FILE* file = fopen(Path().c_str(), "rb");
    KxUChunkFileHandle handle(file);
    MeshReader in(&handle);
    MeshRead* meshes = in.Open() ? in.Meshes() : nullptr;
    std::mt19937 random(7);
    Mesh mesh;
    for (auto _ : state) {
        state.PauseTiming();
        // Reset drops the decoded segments and EnsureHeader brings the index back, both with the
        // timer paused. The measured part is finding, decoding and copying one sub-chunk.
        if (meshes) meshes->Reset();
        const bool indexed = meshes && meshes->EnsureHeader();
        const int32_t i = int32_t(random() % kSubChunks);
        state.ResumeTiming();
        if (!indexed || !ReadMesh(meshes->BeginSubChunk(i, true, nullptr, nullptr), &mesh)) {
            state.SkipWithError("read failed");
            break;
        }
        meshes->EndSubChunk();
    }
    if (meshes) meshes->Reset();
    fclose(file);
    ReportMemory(state);
}

void BM_ColdSubChunkBaseline(benchmark::State& state) {
    if (!CheckFile(state)) return;
    const Built& built = File();
    FILE* file = fopen(Path().c_str(), "rb");
    // The same seed and iteration count as BM_ColdSubChunk, so both work on the same sequence of
    // sub-chunks.
    std::mt19937 random(7);
    std::vector<uint8_t> in, out;
    for (auto _ : state) {
        const size_t i = size_t(random() % kSubChunks);
        const size_t first = size_t(built.starts[i] / kSegment);
        // The end is exclusive, hence the - 1. A range from 966,204 to 1,073,560 touches segments
        // 0 and 1, while one ending exactly at 1,048,576 stays in segment 0.
        const size_t last = size_t((built.starts[i + 1] - 1) / kSegment);
        if (!InflateSegments(file, first, last, &in, &out)) {
            state.SkipWithError("inflate failed");
            break;
        }
    }
    fclose(file);
    ReportMemory(state);
}

void BM_WarmSubChunk(benchmark::State& state) {
    if (!CheckFile(state)) return;
    FILE* file = fopen(Path().c_str(), "rb");
    KxUChunkFileHandle handle(file);
    MeshReader in(&handle);
    MeshRead* meshes = in.Open() && in.Meshes()->EnsureHeader() ? in.Meshes() : nullptr;
    std::mt19937 random(7);
    Mesh mesh;
    const int32_t pool = 64;
    int32_t picks[pool];
    // Every pick is read once before timing, and the loop below then cycles through the same 64.
    for (int32_t k = 0; k < pool; ++k) {
        picks[k] = int32_t(random() % kSubChunks);
        if (meshes) ReadMesh(meshes->BeginSubChunk(picks[k], true, nullptr, nullptr), &mesh);
        if (meshes) meshes->EndSubChunk();
    }
    int32_t k = 0;
    for (auto _ : state) {
        if (!meshes || !ReadMesh(meshes->BeginSubChunk(picks[k++ % pool], true, nullptr, nullptr), &mesh)) {
            state.SkipWithError("read failed");
            break;
        }
        meshes->EndSubChunk();
    }
    if (meshes) meshes->Reset();
    fclose(file);
    ReportMemory(state);
}

void BM_ReadAll(benchmark::State& state) {
    if (!CheckFile(state)) return;
    for (auto _ : state) {
        FILE* file = fopen(Path().c_str(), "rb");
        {
            // The reader is new in each iteration, so no decoded segment carries over, and the
            // inner block destroys it before the file is closed.
            KxUChunkFileHandle handle(file);
            MeshReader in(&handle);
            if (!in.Open() || !in.Meshes()->Read(nullptr, 0, 1) || in.Meshes()->failures) {
                state.SkipWithError("read failed");
            }
        }
        fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * TotalBytes()));
    ReportMemory(state);
}

void BM_ReadAllBaseline(benchmark::State& state) {
    if (!CheckFile(state)) return;
    // One less than the list's length, as its last entry marks the end. CheckFile has already
    // turned away a failed build, whose list may be empty and would wrap here.
    const size_t segments = File().stored.size() - 1;
    std::vector<uint8_t> in, out;
    for (auto _ : state) {
        FILE* file = fopen(Path().c_str(), "rb");
        if (!InflateSegments(file, 0, segments - 1, &in, &out)) state.SkipWithError("inflate failed");
        fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * TotalBytes()));
    ReportMemory(state);
}

// Each baseline is registered ahead of the read it is compared with, so its peak memory figure
// does not include that read.
BENCHMARK(BM_ColdSubChunkBaseline)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColdSubChunk)->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WarmSubChunk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadAllBaseline)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAll)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KxUChunkStream::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // If a filter ran no benchmark, the file was never built; the removal then fails and its
    // result is ignored.
    std::remove(Path().c_str());
    KxUChunkStream::Term();
    return 0;
}
