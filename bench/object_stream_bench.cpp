// Object-stream throughput against memcpy of the same bytes (into memory that stays mapped, and
// into memory allocated for each pass), and the Adler-32 accumulator against zlib on the same
// buffer. Binary, untyped streams without header, 64 MiB of array data per pass.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/memory.h"
#include "storage/checksum.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"

namespace {

// 64 MiB is 67,108,864 bytes, which divides evenly into 16,777,216 int32_t or 8,388,608 doubles.
// The byte counts reported are therefore exact for both element types, and both element counts fit
// the int32_t casts in the array calls.
constexpr size_t kPassBytes = size_t(64) << 20;
constexpr int32_t kStrings = 1000000;

template <typename T>
const std::vector<T>& ArrayData() {
    // Built on the first call and kept until the program ends, one array per T. Callers fetch the
    // reference before their timed loop, so filling the array is not measured.
    static const std::vector<T> data = [] {
        std::vector<T> values(kPassBytes / sizeof(T));
        // The values run 1, 8, 15 and so on. For int32_t the last is 16,777,215 * 7 + 1 =
        // 117,440,506, so the conversion from size_t loses nothing.
        for (size_t i = 0; i < values.size(); ++i) values[i] = T(i * 7 + 1);
        return values;
    }();
    return data;
}

const std::vector<std::string>& StringData() {
    static const std::vector<std::string> data = [] {
        std::mt19937 random(5);
        std::vector<std::string> strings(kStrings);
        // Each string is one letter repeated 8 to 64 times: random() % 57 gives 0 to 56, added to
        // 8. The fixed seed keeps the data the same from run to run, and no string contains a zero
        // byte, so passing c_str() to WriteString loses no characters.
        for (std::string& s : strings) s.assign(8 + random() % 57, char('a' + random() % 26));
        return strings;
    }();
    return data;
}

// Payload size used for the string throughput: the characters plus four bytes for each string. A
// string of 8 letters counts as 12 bytes and one of 64 as 68.
size_t StringBytes() {
    size_t bytes = 0;
    for (const std::string& s : StringData()) bytes += s.size() + 4;
    return bytes;
}

void BM_MemcpyBaseline(benchmark::State& state) {
    const std::vector<int32_t>& source = ArrayData<int32_t>();
    // The vector zeroes its elements here, which touches the whole target before timing starts, so
    // the loop copies into memory that is already mapped.
    std::vector<int32_t> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kPassBytes);
        // Nothing reads the target afterwards, so the compiler could drop the copy. Passing the
        // pointer out and then clobbering memory makes the stored bytes count as used in each
        // pass.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPassBytes));
}
BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);

// A block buffer that writes again gives its blocks back and takes new ones, whose pages the system
// provides afresh; this baseline pays the same: memcpy into memory allocated for each pass. 64 MiB
// is more than the memory services keep for reuse, so every pass maps new pages.
void BM_MemcpyFreshMemoryBaseline(benchmark::State& state) {
    const std::vector<int32_t>& source = ArrayData<int32_t>();
    for (auto _ : state) {
        void* target = KxUMemory::AllocAligned(kPassBytes, 8, 0);
        // The copy would write through a null pointer if the allocation failed, so the benchmark
        // is marked as failed and the loop is left first.
        if (!target) {
            state.SkipWithError("no memory");
            break;
        }
        std::memcpy(target, source.data(), kPassBytes);
        benchmark::DoNotOptimize(target);
        benchmark::ClobberMemory();
        // Freed with the same size and alignment it was allocated with, and inside the loop: the
        // cost of giving the memory back belongs to what this baseline measures.
        KxUMemory::FreeAligned(target, kPassBytes, 8);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPassBytes));
}
BENCHMARK(BM_MemcpyFreshMemoryBaseline)->Unit(benchmark::kMillisecond);

template <typename T>
void WriteArray(KxUWriteStream& w, const std::vector<T>& values) {
    // The choice is made at compile time, so each instantiation contains only the call for its own
    // element type. Any T other than int32_t goes to WriteRealArray.
    if constexpr (std::is_same_v<T, int32_t>) {
        w.WriteInt32Array(values.data(), int32_t(values.size()));
    } else {
        w.WriteRealArray(values.data(), int32_t(values.size()));
    }
}

template <typename Sink, typename T>
void BM_WriteArray(benchmark::State& state) {
    const std::vector<T>& values = ArrayData<T>();
    Sink sink;
    // A first pass outside the timing, so that a growing buffer is measured at its full size.
    {
        KxUWriteStream w(&sink);
        w.Begin(false, false);
        WriteArray(w, values);
        w.End();
    }
    for (auto _ : state) {
        // The sink lives across all passes while the writer is made anew for each, so a pass
        // rewrites the same buffer from a fresh Begin to its End.
        KxUWriteStream w(&sink);
        w.Begin(false, false);
        WriteArray(w, values);
        // Success is taken from End alone; the array call before it is not checked separately.
        if (!w.End()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPassBytes));
}

template <typename Sink, typename T>
void BM_ReadArray(benchmark::State& state) {
    const std::vector<T>& values = ArrayData<T>();
    // Allocated and zeroed ahead of the loop, so reading does not pay for mapping the target's
    // pages.
    std::vector<T> target(values.size());
    Sink sink;
    {
        // Fills the sink once, untimed. Each timed pass then opens a new reader on the same bytes,
        // with the same Begin arguments as the writer; the two must stay alike for the data to be
        // understood.
        KxUWriteStream w(&sink);
        w.Begin(false, false);
        WriteArray(w, values);
        w.End();
    }
    for (auto _ : state) {
        KxUReadStream r(&sink);
        r.Begin(false, false);
        if constexpr (std::is_same_v<T, int32_t>) {
            r.ReadInt32Array(target.data(), int32_t(target.size()));
        } else {
            r.ReadRealArray(target.data(), int32_t(target.size()));
        }
        if (!r.End(false)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(target.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPassBytes));
}

template <typename Sink>
void BM_WriteStrings(benchmark::State& state) {
    const std::vector<std::string>& strings = StringData();
    Sink sink;
    {
        KxUWriteStream w(&sink);
        w.Begin(false, false);
        for (const std::string& s : strings) w.WriteString(s.c_str());
        w.End();
    }
    for (auto _ : state) {
        KxUWriteStream w(&sink);
        w.Begin(false, false);
        for (const std::string& s : strings) w.WriteString(s.c_str());
        if (!w.End()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(StringBytes()));
}

template <typename Sink>
void BM_ReadStrings(benchmark::State& state) {
    const std::vector<std::string>& strings = StringData();
    Sink sink;
    {
        KxUWriteStream w(&sink);
        w.Begin(false, false);
        for (const std::string& s : strings) w.WriteString(s.c_str());
        w.End();
    }
    KxUString8 target;
    for (auto _ : state) {
        KxUReadStream r(&sink);
        r.Begin(false, false);
        // The number of reads must equal the number of strings written above, which is kStrings
        // because StringData holds that many. All of them go into one target object, so the loop
        // creates no string object per read.
        for (int32_t i = 0; i < kStrings; ++i) r.ReadString(target);
        if (!r.End(false)) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(target.GetData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(StringBytes()));
}

BENCHMARK(BM_WriteArray<KxUStreamBuffer, int32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArray<KxUStreamBuffer, int32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteArray<KxUStreamBlockBuffer, int32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArray<KxUStreamBlockBuffer, int32_t>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteArray<KxUStreamBuffer, double>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArray<KxUStreamBuffer, double>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteArray<KxUStreamBlockBuffer, double>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadArray<KxUStreamBlockBuffer, double>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStrings<KxUStreamBuffer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStrings<KxUStreamBuffer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStrings<KxUStreamBlockBuffer>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStrings<KxUStreamBlockBuffer>)->Unit(benchmark::kMillisecond);

const std::vector<unsigned char>& ChecksumData() {
    static const std::vector<unsigned char> data = [] {
        std::mt19937 random(9);
        std::vector<unsigned char> bytes(kPassBytes);
        // Keeps the low byte of each 32-bit draw, so the checksums run over varied bytes that are
        // the same in every run.
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
        return bytes;
    }();
    return data;
}

void BM_ZlibAdler32(benchmark::State& state) {
    const std::vector<unsigned char>& data = ChecksumData();
    // 1 is the starting value Adler-32 defines, so each pass computes the complete checksum of the
    // buffer. The _z variant takes the length as size_t.
    for (auto _ : state) benchmark::DoNotOptimize(adler32_z(1, data.data(), data.size()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPassBytes));
}
BENCHMARK(BM_ZlibAdler32)->Unit(benchmark::kMillisecond);

void BM_ChecksumUpdate(benchmark::State& state) {
    const std::vector<unsigned char>& data = ChecksumData();
    for (auto _ : state) {
        // A new accumulator for each pass keeps one pass from continuing the sum of the previous
        // one, matching the zlib loop that restarts from 1.
        KxUChecksum checksum;
        checksum.Update(data.data(), data.size());
        benchmark::DoNotOptimize(checksum.GetValue());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kPassBytes));
}
BENCHMARK(BM_ChecksumUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The stream classes are set up before any benchmark runs and shut down after the last one.
    // BENCHMARK_MAIN offers no place for these two calls, hence the main written out here.
    KxUStream::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KxUStream::Term();
    return 0;
}
