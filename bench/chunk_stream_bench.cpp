// A version-7 chunk container of 10,000 chunks, 1 GiB of byte and int32 arrays in all, written
// (WriteChunks, Close) and read back (ReadAll) through a stdio chunk file, against a plain
// sequential write and read of as many bytes in 64 KiB pieces in the same folder; the file is warm
// in the page cache when it is read. Opening, timed apart from ReadAll, measures the header,
// trailer and 10,000-entry table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"

namespace {

// The chunks all carry the same byte and int32 arrays, taken from one shared Data, so the timed
// work is mostly the container's and stdio's. The write benchmarks leave their files on disk under
// names made from the process id, and the read and open benchmarks pick those files up, so a write
// has to run before its read in the same process. The registrations at the bottom keep that order.
// main sets the chunk stream classes up before the first benchmark and removes both files after
// the last.
constexpr int32_t kChunks = 10000;
constexpr int32_t kBytesPerChunk = 53687;
constexpr int32_t kNumbersPerChunk = 13422;
// 53,687 bytes and 13,422 numbers of 4 bytes make 107,375 bytes a chunk and 1,073,750,000 in all,
// 8,176 more than 1 GiB. The two int32 counts WriteBody adds to each chunk are left out.
constexpr size_t kTotal = size_t(kChunks) * (kBytesPerChunk + 4 * kNumbersPerChunk);

struct Data {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kBytesPerChunk);
    std::vector<int32_t> numbers = std::vector<int32_t>(kNumbersPerChunk);
    std::vector<uint8_t> readBytes = std::vector<uint8_t>(kBytesPerChunk);
    std::vector<int32_t> readNumbers = std::vector<int32_t>(kNumbersPerChunk);
    Data() {
        // Only the low 8 bits are kept: index 9 gives 279, stored as 23.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31);
        for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = int32_t(i * 2654435761u);
    }
};

// Built on the first call and kept until the process ends. Each chunk read lands in the same two
// read buffers, over the one before it.
Data& Shared() {
    static Data data;
    return data;
}

std::string Folder() {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, or the files would go to the root folder.
    return std::string(tmp && *tmp ? tmp : "/tmp");
}

std::string ContainerPath() {
    return Folder() + "/kx_chunk_bench_" + std::to_string(getpid()) + ".zor";
}

std::string PlainPath() {
    return Folder() + "/kx_chunk_bench_" + std::to_string(getpid()) + ".bin";
}

class ArrayChunk : public KxUWriteChunk {
public:
    ArrayChunk(KxUWriteChunkStream* owner, const char* name) : KxUWriteChunk(owner, name) {}
    // Each count goes ahead of its array, and ReadBody takes them in this same order, so the two
    // methods must change together.
    void WriteBody(KxUWriteStream& out) override {
        const Data& data = Shared();
        out.WriteInt32Value(kBytesPerChunk);
        out.WriteBytes(data.bytes.data(), kBytesPerChunk);
        out.WriteInt32Value(kNumbersPerChunk);
        out.WriteInt32Array(data.numbers.data(), kNumbersPerChunk);
    }
};

class ArrayReadChunk : public KxUReadChunk {
public:
    using KxUReadChunk::KxUReadChunk;
    void ReadBody(KxUReadStream& in) override {
        Data& data = Shared();
        // The limit is the length of readBytes, the buffer filled next.
        const int32_t bytes = in.ReadCountMax(kBytesPerChunk);
        in.ReadBytes(data.readBytes.data(), bytes);
        const int32_t numbers = in.ReadCountMax(kNumbersPerChunk);
        in.ReadInt32Array(data.readNumbers.data(), numbers);
    }
};

class ArrayReader : public KxUReadChunkStream {
public:
    using KxUReadChunkStream::KxUReadChunkStream;
    KxUReadChunk* CreateChunk(const char* name) override { return new ArrayReadChunk(this, name); }
};

void BM_ChunkWrite(benchmark::State& state) {
    for (auto _ : state) {
        FILE* file = fopen(ContainerPath().c_str(), "wb");
        {
            // The inner block ends the stream first and then the handle, both before fclose closes
            // the file under them.
            KxUChunkFileHandle handle(file);
            KxUWriteChunkStream out(&handle);
            out.SetVersion(7);
            bool ok = out.Open();
            char name[32];
            for (int32_t i = 0; i < kChunks; ++i) {
                snprintf(name, sizeof name, "chunk%d", i);
                new ArrayChunk(&out, name);
            }
            // A failed step skips those after it, so a failed Open writes no chunks.
            ok = ok && out.WriteChunks(nullptr) && out.Close();
            if (!ok) state.SkipWithError("write failed");
        }
        fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void BM_PlainWrite(benchmark::State& state) {
    std::vector<uint8_t> piece(65536, 7);
    for (auto _ : state) {
        FILE* file = fopen(PlainPath().c_str(), "wb");
        // 16,384 full pieces leave 8,176 bytes, which the min makes the size of the last write.
        for (size_t done = 0; done < kTotal; done += piece.size()) {
            fwrite(piece.data(), 1, std::min(piece.size(), kTotal - done), file);
        }
        fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

// Open is measured on its own below, so that this is the reading of the chunks.
void BM_ChunkReadAll(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FILE* file = fopen(ContainerPath().c_str(), "rb");
        {
            KxUChunkFileHandle handle(file);
            ArrayReader in(&handle);
            const bool opened = in.Open();
            state.ResumeTiming();
            if (!opened || !in.ReadAll(nullptr, 0, 1)) state.SkipWithError("read failed");
            state.PauseTiming();
        }
        fclose(file);
        // The timer has to be running when an iteration ends, because the next one starts by
        // pausing it.
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void BM_PlainRead(benchmark::State& state) {
    std::vector<uint8_t> piece(65536);
    for (auto _ : state) {
        FILE* file = fopen(PlainPath().c_str(), "rb");
        size_t got = 0;
        while (size_t n = fread(piece.data(), 1, piece.size(), file)) got += n;
        benchmark::DoNotOptimize(got);
        fclose(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kTotal));
}

void BM_ChunkOpen(benchmark::State& state) {
    for (auto _ : state) {
        FILE* file = fopen(ContainerPath().c_str(), "rb");
        {
            KxUChunkFileHandle handle(file);
            ArrayReader in(&handle);
            // The count shows that the whole table was taken in, not just that the file opened.
            if (!in.Open() || in.GetChunkCount() != kChunks) state.SkipWithError("open failed");
        }
        fclose(file);
    }
}

// Benchmarks run in the order registered, so both files exist before they are read. Three fixed
// iterations keep the gigabyte passes few.
BENCHMARK(BM_PlainWrite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkWrite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkReadAll)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkOpen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KxUChunkStream::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The result is ignored, as a filtered run may never have made the file.
    std::remove(ContainerPath().c_str());
    std::remove(PlainPath().c_str());
    KxUChunkStream::Term();
    return 0;
}
