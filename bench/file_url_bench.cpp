// A 1 GiB file (KX_FILE_URL_BENCH_MIB sets another size) in the temporary folder, made once per
// run and read once untimed so that the page cache holds it. Sequential reads through the block
// cache (mode 1, cache mode 2 or 0, requests 1 MiB ahead, 64 KiB reads into one buffer) against
// pread of the same pieces into one buffer; random 64 KiB reads both ways; and CheckRange over
// 1,024 and 4,096 active blocks, whose cost per block must not grow with the count.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/string.h"
#include "storage/file_url.h"

namespace {

constexpr uint32_t kPiece = 65536;
constexpr uint64_t kAhead = 1 << 20;

uint64_t FileBytes() {
    static const uint64_t bytes = [] {
        const char* mib = getenv("KX_FILE_URL_BENCH_MIB");
        return uint64_t(mib && atoi(mib) > 0 ? atoi(mib) : 1024) << 20;
    }();
    return bytes;
}

std::string Path() {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_file_url_bench_" + std::to_string(getpid()) +
           ".bin";
}

std::u16string WidePath() {
    KxUString wide;
    KxUString::FromUtf8(Path().c_str(), -1, &wide);
    return wide.GetData();
}

// Writes the file once, then reads it once so that every timed read finds it in the page cache.
bool EnsureFile() {
    static const bool made = [] {
        std::vector<char> piece(1 << 20);
        std::mt19937 random(7);
        for (char& c : piece) c = char(random());
        std::ofstream out(Path(), std::ios::binary);
        for (uint64_t done = 0; done < FileBytes(); done += piece.size()) {
            piece[0] = char(done >> 20);
            out.write(piece.data(), std::streamsize(piece.size()));
        }
        out.close();
        const int fd = open(Path().c_str(), O_RDONLY);
        if (fd < 0) return false;
        while (read(fd, piece.data(), piece.size()) > 0) {
        }
        close(fd);
        return bool(out);
    }();
    return made;
}

void ReportMemory(benchmark::State& state) {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = double(usage.ru_maxrss) / 1024.0;
}

void BM_SequentialPread(benchmark::State& state) {
    if (!EnsureFile()) return state.SkipWithError("no file");
    const int fd = open(Path().c_str(), O_RDONLY);
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        for (uint64_t offset = 0; offset < FileBytes(); offset += kPiece)
            if (pread(fd, buffer.data(), kPiece, off_t(offset)) != ssize_t(kPiece))
                return state.SkipWithError("pread failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * FileBytes()));
}

// Argument: the cache mode of the manager.
void BM_SequentialBlockCache(benchmark::State& state) {
    if (!EnsureFile()) return state.SkipWithError("no file");
    KxUFileURLImpl manager(int32_t(state.range(0)));
    const std::u16string path = WidePath();
    KxUFileURL* handle = manager.Acquire(path.c_str(), nullptr, 1, 3);
    if (!handle) return state.SkipWithError("no handle");
    std::vector<char> buffer(kPiece);
    for (auto _ : state) {
        // Readers consume the requests in order, so the first window is asked for before the next.
        manager.RequestRange(handle, 0, kAhead);
        for (uint64_t offset = 0; offset < FileBytes(); offset += kPiece) {
            if (offset % kAhead == 0) manager.RequestRange(handle, offset + kAhead, kAhead);
            if (manager.Read(handle, 0, offset, buffer.data(), kPiece) != 0)
                return state.SkipWithError("read failed");
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["peak_blocks"] = double(manager.GetPeakBlocksHeld());
    ReportMemory(state);
    manager.Release(handle);
    state.SetBytesProcessed(int64_t(state.iterations() * FileBytes()));
}

std::vector<uint64_t> RandomOffsets(size_t count) {
    std::mt19937_64 random(11);
    std::vector<uint64_t> offsets(count);
    for (uint64_t& offset : offsets) offset = random() % (FileBytes() / kPiece) * kPiece;
    return offsets;
}

void BM_RandomPread(benchmark::State& state) {
    if (!EnsureFile()) return state.SkipWithError("no file");
    const int fd = open(Path().c_str(), O_RDONLY);
    const std::vector<uint64_t> offsets = RandomOffsets(4096);
    std::vector<char> buffer(kPiece);
    size_t next = 0;
    for (auto _ : state) {
        if (pread(fd, buffer.data(), kPiece, off_t(offsets[next++ % offsets.size()])) != ssize_t(kPiece))
            return state.SkipWithError("pread failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    close(fd);
    state.SetBytesProcessed(int64_t(state.iterations() * kPiece));
}

void BM_RandomBlockCache(benchmark::State& state) {
    if (!EnsureFile()) return state.SkipWithError("no file");
    KxUFileURLImpl manager(int32_t(state.range(0)));
    const std::u16string path = WidePath();
    KxUFileURL* handle = manager.Acquire(path.c_str(), nullptr, 1, 3);
    if (!handle) return state.SkipWithError("no handle");
    const std::vector<uint64_t> offsets = RandomOffsets(4096);
    std::vector<char> buffer(kPiece);
    size_t next = 0;
    for (auto _ : state) {
        if (manager.Read(handle, 0, offsets[next++ % offsets.size()], buffer.data(), kPiece) != 0)
            return state.SkipWithError("read failed");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["peak_blocks"] = double(manager.GetPeakBlocksHeld());
    ReportMemory(state);
    manager.Release(handle);
    state.SetBytesProcessed(int64_t(state.iterations() * kPiece));
}

// Argument: the number of active blocks checked; the time is reported per block.
void BM_CheckActiveBlocks(benchmark::State& state) {
    if (!EnsureFile()) return state.SkipWithError("no file");
    const uint64_t blocks = uint64_t(state.range(0));
    KxUFileURLImpl manager(2);
    const std::u16string path = WidePath();
    KxUFileURL* handle = manager.Acquire(path.c_str(), nullptr, 1, 3);
    if (!handle) return state.SkipWithError("no handle");
    manager.RequestRange(handle, 0, blocks * kPiece);
    while (manager.Idle()) {
    }
    for (auto _ : state) {
        if (manager.CheckRange(handle, 0, blocks * kPiece) != 0) return state.SkipWithError("not available");
    }
    manager.CancelAll();
    manager.Release(handle);
    state.SetItemsProcessed(int64_t(state.iterations() * blocks));
}

BENCHMARK(BM_SequentialPread)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequentialBlockCache)->Arg(2)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandomPread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RandomBlockCache)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CheckActiveBlocks)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    KxUFileURL::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(Path().c_str());
    KxUFileURL::Terminate();
    return 0;
}
