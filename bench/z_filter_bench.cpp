// The compression filter driven through its window protocol over a memory sink, against raw
// deflate and inflate from and to memory with the same parameters, on the same 256 MiB of mesh
// data: float vertex arrays and int32 index arrays as an untyped binary object stream holds them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"

namespace {

// Compresses and decompresses one block of generated mesh data twice over, once through the
// filter's windows and once by calling zlib directly, and reports throughput and compression
// ratio. The mesh bytes and their raw-deflated form are each built on first use and then kept, and
// the benchmarks fetch them before their timed loops, so building them is not measured. Both
// decompression benchmarks read the same raw-deflated stream, so the filter is also checked on
// input that it did not write itself.
constexpr size_t kMeshBytes = size_t(256) << 20;
// Serves as the filter's buffer size and as the output chunk of the raw inflate loop, so change it
// for both sides together.
constexpr int32_t kBufferSize = 65536;
constexpr int32_t kGrid = 256;  // vertices per side of one mesh patch

// Patches of a wavy grid: positions, then the two triangles of every grid cell.
const std::vector<uint8_t>& MeshData() {
    // The function-local static runs this builder once; later callers share the same bytes, which
    // nobody may modify.
    static const std::vector<uint8_t> data = [] {
        KxUStream::Init();
        std::vector<float> vertices(size_t(kGrid) * kGrid * 3);
        std::vector<int32_t> indices(size_t(kGrid - 1) * (kGrid - 1) * 6);
        KxUStreamBuffer sink;
        KxUWriteStream stream(&sink);
        stream.Begin(false, false);
        size_t written = 0;
        for (int32_t patch = 0; written < kMeshBytes; ++patch) {
            float* v = vertices.data();
            for (int32_t y = 0; y < kGrid; ++y) {
                for (int32_t x = 0; x < kGrid; ++x) {
                    *v++ = float(patch * kGrid + x) * 0.125f;
                    *v++ = float(y) * 0.125f;
                    *v++ = float((x * 31 + y * 17 + patch * 7) % 97) * 0.01f;
                }
            }
            int32_t* i = indices.data();
            // Indices run on across patches instead of restarting at 0. For patch 1 the base is
            // 65536, and its first cell gives 65536, 65537, 65792 and 65537, 65793, 65792.
            const int32_t base = patch * kGrid * kGrid;
            for (int32_t y = 0; y + 1 < kGrid; ++y) {
                for (int32_t x = 0; x + 1 < kGrid; ++x) {
                    const int32_t a = base + y * kGrid + x;
                    *i++ = a;
                    *i++ = a + 1;
                    *i++ = a + kGrid;
                    *i++ = a + 1;
                    *i++ = a + kGrid + 1;
                    *i++ = a + kGrid;
                }
            }
            stream.WriteInt32Value(int32_t(vertices.size()));
            stream.WriteFloatArray(vertices.data(), int32_t(vertices.size()));
            stream.WriteInt32Value(int32_t(indices.size()));
            stream.WriteInt32Array(indices.data(), int32_t(indices.size()));
            // Counts 4 bytes for each of the two lengths and for each value: 8 + (196608 + 390150)
            // * 4 = 2347040 per patch, so the loop stops after 115 patches.
            written += 8 + (vertices.size() + indices.size()) * 4;
        }
        stream.End();
        // The last patch runs past the target (115 patches make 269909600 bytes), so the copy is
        // cut at 268435456, in the middle of that patch's data.
        std::vector<uint8_t> bytes(sink.GetData(), sink.GetData() + std::min(sink.GetLength(), kMeshBytes));
        return bytes;
    }();
    return data;
}

// Asks the filter for a window, fills as much of it as the remaining input allows, and commits
// that count until the input is used up. An empty result means failure, which the caller tests
// for.
std::vector<uint8_t> FilterCompress(const std::vector<uint8_t>& input) {
    KxUStreamBuffer sink;
    KxUZFilter filter(kBufferSize);
    filter.BeginWrite(nullptr);
    sink.BeginWrite(nullptr);
    filter.SetNext(&sink);
    size_t done = 0;
    bool ok = true;
    while (ok && done < input.size()) {
        uint8_t* window = nullptr;
        int32_t length = 0;
        ok = filter.GetWriteBuffer(&window, &length);
        if (!ok) break;
        const size_t n = std::min(input.size() - done, size_t(length));
        std::memcpy(window, input.data() + done, n);
        ok = filter.Commit(int32_t(n));
        done += n;
    }
    // The && chain skips the closing steps once something has failed. The filter is ended while
    // the sink is still attached, so that anything it writes on closing has somewhere to go.
    ok = ok && filter.Flush() && filter.EndWrite();
    filter.SetNext(nullptr);
    sink.EndWrite();
    if (!ok) return {};
    return std::vector<uint8_t>(sink.GetData(), sink.GetData() + sink.GetLength());
}

std::vector<uint8_t> RawCompress(const std::vector<uint8_t>& input) {
    z_stream zs{};
    deflateInit2(&zs, -1, Z_DEFLATED, 15, 8, 0);
    // deflateBound is asked after deflateInit2 because the bound depends on the chosen parameters;
    // with that much room a single Z_FINISH call can complete the stream.
    std::vector<uint8_t> out(deflateBound(&zs, uLong(input.size())));
    zs.next_in = const_cast<uint8_t*>(input.data());
    // avail_in is a 32-bit count on common platforms; 256 MiB fits, but an input of 4 GiB or more
    // would need feeding in pieces.
    zs.avail_in = uInt(input.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    const int result = deflate(&zs, Z_FINISH);
    // total_out is read before deflateEnd releases the stream state, and trims the buffer from the
    // bound to the real size.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (result != Z_STREAM_END) return {};
    return out;
}

const std::vector<uint8_t>& Compressed() {
    static const std::vector<uint8_t> data = RawCompress(MeshData());
    return data;
}

void BM_ZFilterCompress(benchmark::State& state) {
    const std::vector<uint8_t>& input = MeshData();
    for (auto _ : state) {
        const std::vector<uint8_t> out = FilterCompress(input);
        if (out.empty()) state.SkipWithError("filter failed");
        // The divisor falls back to 1 for an empty result, so a failed run does not divide by
        // zero.
        state.counters["ratio"] = double(input.size()) / double(out.size() ? out.size() : 1);
    }
    // Throughput is measured in uncompressed bytes here and in the other three benchmarks, which
    // keeps their rates comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_ZFilterCompress)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_RawDeflate(benchmark::State& state) {
    const std::vector<uint8_t>& input = MeshData();
    for (auto _ : state) {
        const std::vector<uint8_t> out = RawCompress(input);
        if (out.empty()) state.SkipWithError("deflate failed");
        state.counters["ratio"] = double(input.size()) / double(out.size() ? out.size() : 1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(input.size()));
}
BENCHMARK(BM_RawDeflate)->Unit(benchmark::kMillisecond)->Iterations(2);

// The decompressed bytes are read in place from the filter's windows and summed, so that both
// sides touch every byte once.
void BM_ZFilterDecompress(benchmark::State& state) {
    const std::vector<uint8_t>& compressed = Compressed();
    for (auto _ : state) {
        KxUStreamBuffer sink;
        sink.SetBuffer(compressed.data(), compressed.size(), 0);
        KxUZFilter filter(kBufferSize);
        sink.BeginRead(nullptr);
        filter.BeginRead(nullptr);
        filter.SetNext(&sink);
        size_t total = 0;
        uint64_t sum = 0;
        for (;;) {
            uint8_t* window = nullptr;
            int32_t length = 0;
            // Nonzero means a read error, while zero with a null window means the end of the data.
            // Either break leaves only the inner loop, so the filter is still ended and detached
            // below.
            if (filter.GetReadBuffer(&window, &length) != 0) {
                state.SkipWithError("read failed");
                break;
            }
            if (!window) break;
            // Reads one byte in every 64, as the raw loop does: a 65536-byte window costs 1024
            // additions.
            for (int32_t i = 0; i < length; i += 64) sum += window[i];
            total += size_t(length);
            filter.Consume(length);
        }
        filter.EndRead();
        filter.SetNext(nullptr);
        benchmark::DoNotOptimize(sum);
        // Catches a stream that ended early without reporting an error.
        if (total != MeshData().size()) state.SkipWithError("short read");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MeshData().size()));
}
BENCHMARK(BM_ZFilterDecompress)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RawInflate(benchmark::State& state) {
    const std::vector<uint8_t>& compressed = Compressed();
    std::vector<uint8_t> out(kBufferSize);
    for (auto _ : state) {
        z_stream zs{};
        // 47 is 32 + 15: the largest window, with zlib or gzip headers detected automatically.
        inflateInit2(&zs, 47);
        zs.next_in = const_cast<uint8_t*>(compressed.data());
        zs.avail_in = uInt(compressed.size());
        size_t total = 0;
        uint64_t sum = 0;
        int result = Z_OK;
        // inflate returns Z_OK while more output is to come, so each turn offers the whole buffer
        // again. At 65536 bytes a turn, the 256 MiB take at least 4096 turns. Z_STREAM_END or any
        // error ends the loop, and the check after it tells them apart.
        while (result == Z_OK) {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            result = inflate(&zs, Z_SYNC_FLUSH);
            // The last chunk may be partly filled, so only the bytes produced in this turn are
            // summed and counted.
            const size_t length = out.size() - zs.avail_out;
            for (size_t i = 0; i < length; i += 64) sum += out[i];
            total += length;
        }
        inflateEnd(&zs);
        benchmark::DoNotOptimize(sum);
        if (result != Z_STREAM_END || total != MeshData().size()) state.SkipWithError("inflate failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MeshData().size()));
}
// The iteration count is fixed, and equal to that of the filter's counterpart, instead of being
// estimated by the library.
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
