// Remote files against plain means in the same run: ranged reads of 1 MiB through the HTTP
// protocol on one kept-alive connection to the loopback fixture against plain libcurl GETs of the
// same ranges on one reused easy handle; and a trim of the local cache over 10^4 entries with
// nothing to delete against one nftw walk (FTW_PHYS) of the same tree.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <ftw.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/option_set.h"
#include "runtime/session.h"
#include "storage/cache_manager.h"
#include "storage/http_file_protocol.h"
#include "testing/http_server.h"
#include "testing/temp_dir.h"

namespace {

// Compares ranged HTTP reads and cache trims with the same work done through libcurl and nftw.
// Each pair of benchmarks shares one fixture, built on first use and before timing: a server with
// a 16 MiB file for the reads, a tree of small files for the trims. The read benchmarks step
// through the same 16 offsets into a reused buffer. The engine benchmarks start the runtime
// modules they need and shut them down in reverse order.
constexpr uint32_t kRange = 1 << 20;
constexpr uint32_t kRanges = 16;
constexpr int kEntries = 10000;

KxTestHttpServer& Server() {
    static KxTestHttpServer* server = [] {
        // Static so that the routes outlive this lambda: requests are handled long after it has
        // returned.
        static KxTestHttpRoutes routes;
        std::string content(size_t(kRange) * kRanges, '\0');
        // Each 4096-byte block is the one before it plus one: byte 0 is 0, byte 4096 is 1. The
        // pattern repeats every 1 MiB, and the benchmarks check byte counts, not content.
        for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 31 + (i >> 12));
        routes.AddFile("/big.zor", content, "\"b\"");
        KxTestHttpServer* started = new KxTestHttpServer();
        started->Start(routes.Handler());
        return started;
    }();
    return *server;
}

void ReadRangeRaw_Engine(benchmark::State& state) {
    KxUString::Init();
    KxUHttpFileProtocol protocol;
    const std::string url = Server().BaseUrl() + "/big.zor";
    const std::u16string wide(url.begin(), url.end());
    void* context = protocol.Open(wide.c_str(), false);
    void* connection = protocol.OpenConnection(context);
    std::vector<uint8_t> buffer(kRange);
    uint32_t next = 0;
    for (auto _ : state) {
        // The offsets go round: reads 0 to 15 cover the file and read 16 starts at 0 again. The
        // cast makes the product 64 bits wide.
        const uint64_t offset = uint64_t(next++ % kRanges) * kRange;
        // The request is made and freed inside the loop, so its cost is timed; the context and
        // connection are opened once outside.
        void* request = protocol.CreateRequest(context, offset, kRange);
        const int64_t read =
            protocol.ReadRangeRaw(context, connection, request, offset, kRange, buffer.data(), nullptr);
        protocol.FreeRequest(request);
        if (read != int64_t(kRange)) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRange);
    protocol.CloseConnection(connection);
    protocol.Close(context);
    KxUString::Term();
}
BENCHMARK(ReadRangeRaw_Engine)->Unit(benchmark::kMillisecond);

// The destination of one transfer. The buffer is borrowed, and used never exceeds capacity.
struct Sink {
    uint8_t* buffer;
    size_t used;
    size_t capacity;
};

size_t Fill(char* data, size_t size, size_t count, void* user) {
    Sink* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    // Returning fewer bytes than were offered makes libcurl end the transfer with an error, so a
    // reply longer than the range fails the run and does not overflow the buffer.
    if (sink->used + n > sink->capacity) return 0;
    std::memcpy(sink->buffer + sink->used, data, n);
    sink->used += n;
    return n;
}

void ReadRange_PlainCurl(benchmark::State& state) {
    const std::string url = Server().BaseUrl() + "/big.zor";
    CURL* easy = curl_easy_init();
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Fill);
    std::vector<uint8_t> buffer(kRange);
    Sink sink{buffer.data(), 0, buffer.size()};
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    uint32_t next = 0;
    for (auto _ : state) {
        const uint64_t offset = uint64_t(next++ % kRanges) * kRange;
        // Both ends of an HTTP range are inclusive, hence the - 1: the first range is 0-1048575,
        // the second 1048576-2097151.
        const std::string range = std::to_string(offset) + "-" + std::to_string(offset + kRange - 1);
        curl_easy_setopt(easy, CURLOPT_RANGE, range.c_str());
        // Without this reset the buffer would still count as full, and Fill would refuse the next
        // range.
        sink.used = 0;
        if (curl_easy_perform(easy) != CURLE_OK || sink.used != kRange) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kRange);
    curl_easy_cleanup(easy);
}
BENCHMARK(ReadRange_PlainCurl)->Unit(benchmark::kMillisecond);

class FolderAppInfo : public KxUAppInfoProvider {
public:
    // The first argument is ignored, so each query gets the same folder.
    void GetInfo(int32_t, KxUString* out) override { out->Assign(folder.c_str()); }
    std::u16string folder;
};

// 10^4 entries of a data file and an information file each, as the cache lays them out.
const KxTestTempDir& CacheTree() {
    static KxTestTempDir* tree = [] {
        KxTestTempDir* made = new KxTestTempDir();
        const std::string information = "{\n\t\"MetaData\":\t{}\n}";
        for (int i = 0; i < kEntries; ++i) {
            const std::filesystem::path folder = std::filesystem::path(made->Path()) / "LocalCache" /
                                                 ("model" + std::to_string(i) + ".zor") /
                                                 "6ba7b811-9dad-51d1-80b4-00c04fd430c8";
            std::filesystem::create_directories(folder);
            std::ofstream(folder / "data.dizerurazir") << information;
            std::ofstream(folder / "data_.zor") << "0123456789";
        }
        return made;
    }();
    return *tree;
}

void Trim_Engine(benchmark::State& state) {
    const KxTestTempDir& tree = CacheTree();
    FolderAppInfo appInfo;
    appInfo.folder = std::u16string(tree.Path().begin(), tree.Path().end());
    KxUOption::Init();
    KxUAppInfo::Init();
    // The provider is set before the cache manager starts, so the folder of the test tree is
    // already in place. appInfo is a local that lives past the Term calls below.
    KxUAppInfo::SetProvider(&appInfo);
    KxUCacheManager::Init();
    for (auto _ : state) KxUCacheManager::Trim();
    // Looks at the first entry alone, as a sample, to catch a trim that deleted something.
    if (!std::filesystem::exists(tree.File("LocalCache/model0.zor"))) state.SkipWithError("entries deleted");
    KxUCacheManager::Term();
    KxUAppInfo::Term();
    KxUOption::Term();
}
BENCHMARK(Trim_Engine)->Unit(benchmark::kMillisecond);

// A global because an nftw callback gets no user pointer; each walk resets it.
uint64_t g_walked = 0;

int Visit(const char*, const struct stat* status, int kind, struct FTW*) {
    // Only files count, not folders. As built, each entry holds 19 + 10 bytes, so a walk over
    // 10,000 entries sums to 290,000.
    if (kind == FTW_F) g_walked += uint64_t(status->st_size);
    // Any other value would stop the walk.
    return 0;
}

void Trim_Nftw(benchmark::State& state) {
    const std::string root = CacheTree().File("LocalCache");
    for (auto _ : state) {
        g_walked = 0;
        // 64 limits how many directories nftw holds open at once.
        nftw(root.c_str(), Visit, 64, FTW_PHYS);
        benchmark::DoNotOptimize(g_walked);
    }
}
BENCHMARK(Trim_Nftw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
