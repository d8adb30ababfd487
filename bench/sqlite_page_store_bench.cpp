// A database of 10^6 rows with an index (about 64 MiB) stored in a page chunk with "kxz" segments
// of 64 KiB, built once per run. 10^5 random point queries through the warm page store (every
// segment decoded, page loading on) against the same queries on the plain database file through
// the default VFS; and a cold full-table scan through the page store, each segment decoded as the
// scan reaches it, against the plain-file scan plus raw zlib inflate of every stored segment.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_page_store.h"
#include "storage/sqlite_page_store_testing.h"
#include "storage/z_filter.h"

namespace {

constexpr int32_t kRows = 1000000;
constexpr int32_t kQueries = 100000;
constexpr uint32_t kSegment = 65536;

std::string Folder() {
    static const std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string path =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_sqlite_bench_" + std::to_string(getpid());
        KxUSysFile::CreateDirectories8(path.c_str());
        return path;
    }();
    return folder;
}

std::string DatabasePath() {
    return Folder() + "/plain.db";
}

std::string ContainerPath() {
    return Folder() + "/stored.zor";
}

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return std::u16string(wide.GetData(), size_t(wide.GetLength()));
}

using Reader = KxTestPageReader;

struct Built {
    bool ok = false;
    std::vector<uint64_t> stored;  // segment positions in the container, segments + 1
};

bool BuildDatabase() {
    sqlite3* db = nullptr;
    if (sqlite3_open(DatabasePath().c_str(), &db) != SQLITE_OK) return false;
    const std::string sql =
        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
        "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, v TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
        std::to_string(kRows) +
        ") INSERT INTO t SELECT i, (i * 7919) % 1000003, printf('value %08d of the stored table', i) FROM n;"
        "CREATE INDEX tk ON t(k);";
    const bool ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

bool BuildContainer() {
    return KxTestWritePageContainer(ContainerPath(), Wide(DatabasePath()).c_str(), kSegment);
}

const Built& File() {
    static const Built built = [] {
        Built b;
        if (!BuildDatabase() || !BuildContainer()) return b;
        FILE* file = fopen(ContainerPath().c_str(), "rb");
        {
            KxUChunkFileHandle handle(file);
            Reader in(&handle);
            if (in.Open() && in.Page() && in.Page()->EnsureHeader()) {
                const KxUSegmentChain& segments = in.Page()->GetPageFile()->segments;
                for (int32_t i = 0; i <= segments.GetSegmentCount(); ++i)
                    b.stored.push_back(segments.GetStoredPosition(i));
                b.ok = true;
            }
        }
        fclose(file);
        return b;
    }();
    return built;
}

// The container opened as the owner of the database does, through to a connection on the VFS.
struct StoredDatabase {
    bool Open() {
        file = fopen(ContainerPath().c_str(), "rb");
        if (!file) return false;
        handle = std::make_unique<KxUChunkFileHandle>(file);
        reader = std::make_unique<Reader>(handle.get());
        if (!reader->Open() || !reader->Page() || !reader->Page()->EnsureHeader()) return false;
        KxUSQLitePageReadChunk* page = reader->Page();
        const std::u16string folder = Wide(Folder());
        if (!KxUSysFile::CreateUniqueFile(folder.c_str(), u"duzedadev", u"zoroda", page->GetDatabaseSize(),
                                          page->GetFilePath()))
            return false;
        KxUSQLitePageVFS::SetPageLoading(1);
        KxUString8 name;
        return page->GetOpenName(&name) &&
               connection.Open(name.GetData(), SQLITE_OPEN_READWRITE, KxUSQLitePageVFS::GetName()) == 0;
    }
    ~StoredDatabase() {
        connection.Close();
        KxUSQLitePageVFS::SetPageLoading(0);
        if (reader && reader->Page() && reader->Page()->GetFilePath())
            KxUSysFile::DeleteFile(reader->Page()->GetFilePath()->GetData(), true);
        reader.reset();
        handle.reset();
        if (file) fclose(file);
    }

    FILE* file = nullptr;
    std::unique_ptr<KxUChunkFileHandle> handle;
    std::unique_ptr<Reader> reader;
    KxUSQLiteConnection connection;
};

bool RunQueries(KxUSQLiteConnection& connection, benchmark::State& state) {
    KxUSQLiteStatement query;
    if (query.Prepare(&connection, "SELECT v FROM t WHERE k = ?1", nullptr) != SQLITE_OK) return false;
    std::mt19937 random(11);
    std::uniform_int_distribution<int64_t> key(0, 1000002);
    int64_t found = 0;
    for (int32_t i = 0; i < kQueries; ++i) {
        query.BindInt64(1, key(random));
        while (query.Step() == SQLITE_ROW) ++found;
        if (query.Reset() != SQLITE_OK) return false;
    }
    benchmark::DoNotOptimize(found);
    state.counters["rows_found"] = double(found);
    return true;
}

bool Scan(KxUSQLiteConnection& connection) {
    KxUSQLiteStatement scan;
    if (scan.Prepare(&connection, "SELECT count(*), sum(length(v)) FROM t", nullptr) != SQLITE_OK)
        return false;
    if (scan.Step() != SQLITE_ROW) return false;
    return scan.ColumnInt64(0) == kRows;
}

bool CheckFile(benchmark::State& state) {
    if (File().ok) return true;
    state.SkipWithError("building the stored database failed");
    return false;
}

void BM_PointQueriesPlainFile(benchmark::State& state) {
    if (!CheckFile(state)) return;
    KxUSQLiteConnection connection;
    if (connection.Open(DatabasePath().c_str(), SQLITE_OPEN_READWRITE, nullptr) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state)
        if (!RunQueries(connection, state)) state.SkipWithError("queries failed");
}

void BM_PointQueriesWarmPageStore(benchmark::State& state) {
    if (!CheckFile(state)) return;
    StoredDatabase stored;
    if (!stored.Open() || !stored.reader->Page()->LoadAll()) {
        state.SkipWithError("open failed");
        return;
    }
    for (auto _ : state)
        if (!RunQueries(stored.connection, state)) state.SkipWithError("queries failed");
}

// Raw zlib over every stored segment, each read from the container into memory first.
bool InflateAll(std::vector<uint8_t>* in, std::vector<uint8_t>* out) {
    const Built& built = File();
    FILE* file = fopen(ContainerPath().c_str(), "rb");
    if (!file) return false;
    out->resize(kSegment);
    bool ok = true;
    for (size_t s = 0; ok && s + 1 < built.stored.size(); ++s) {
        const size_t stored = size_t(built.stored[s + 1] - built.stored[s]);
        in->resize(stored);
        ok = fseeko(file, off_t(built.stored[s]), SEEK_SET) == 0 &&
             fread(in->data(), 1, stored, file) == stored;
        uLongf produced = kSegment;
        ok = ok && uncompress(out->data(), &produced, in->data(), uLong(stored)) == Z_OK;
        benchmark::DoNotOptimize(out->data());
    }
    fclose(file);
    return ok;
}

void BM_ScanPlainFilePlusInflate(benchmark::State& state) {
    if (!CheckFile(state)) return;
    std::vector<uint8_t> in, out;
    for (auto _ : state) {
        KxUSQLiteConnection connection;
        if (connection.Open(DatabasePath().c_str(), SQLITE_OPEN_READWRITE, nullptr) != 0 ||
            !Scan(connection) || !InflateAll(&in, &out))
            state.SkipWithError("scan failed");
    }
}

void BM_ScanColdPageStore(benchmark::State& state) {
    if (!CheckFile(state)) return;
    for (auto _ : state) {
        StoredDatabase stored;
        if (!stored.Open() || !Scan(stored.connection)) state.SkipWithError("scan failed");
    }
}

BENCHMARK(BM_PointQueriesPlainFile)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointQueriesWarmPageStore)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPlainFilePlusInflate)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanColdPageStore)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KxUChunkStream::Init();
    KxUFileURL::Init();
    KxUSQLitePageVFS::Init();
    KxUSQLiteStatement::Init();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    unlink(DatabasePath().c_str());
    unlink(ContainerPath().c_str());
    rmdir(Folder().c_str());
    KxUSQLiteStatement::Term();
    KxUSQLitePageVFS::Term();
    KxUFileURL::Terminate();
    KxUChunkStream::Term();
    return 0;
}
