#include "storage/sqlite_page_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/file_protocol_testing.h"
#include "storage/file_url.h"
#include "storage/sqlite_connection.h"
#include "storage/z_filter.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr const char* kChunkName = "KxOpFileDatabaseElementZOR";

Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Pattern(size_t size) {
    Bytes bytes(size);
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i % 251 < 128 ? i % 7 : random());
    return bytes;
}

std::string Utf8(const KxUString& text) {
    KxUString8 bytes;
    KxUString8::FromWideUtf8(text.GetData(), &bytes, true);
    return bytes.GetData() ? bytes.GetData() : "";
}

// Knows "kxz" and makes the database chunk a page read chunk.
class TestReader : public KxUReadChunkStream {
public:
    explicit TestReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, kChunkName) == 0 ? new KxUSQLitePageReadChunk(this, name) : nullptr;
    }
    KxUSQLitePageReadChunk* Page() {
        const int32_t index = FindChunk(kChunkName);
        return index < 0 ? nullptr : static_cast<KxUSQLitePageReadChunk*>(GetChunk(index));
    }

private:
    KxUZFilter m_zip{65536};
};

struct WriteOptions {
    uint32_t segmentSize = 65536;
    bool compressed = true;
    bool ownLine = false;  // the chunk's own settings, so that it has a header line
    int32_t version = 7;
};

// A version-7 container holding the file at database as one page chunk; false when writing failed.
bool WriteContainer(const std::string& container, const std::string& database, const WriteOptions& options,
                    KxUSQLitePageWriteChunk** written = nullptr) {
    FILE* file = fopen(container.c_str(), "w+b");
    if (!file) return false;
    bool ok = false;
    {
        KxUChunkFileHandle handle(file);
        KxUZFilter zip(65536);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(options.version);
        ok = out.Open();
        const std::u16string path = KxTestWide(database);
        auto* chunk = new KxUSQLitePageWriteChunk(path.c_str(), options.segmentSize, &out, kChunkName);
        if (options.ownLine) chunk->stream.typed = 1;
        if (options.compressed) chunk->stream.filters.PushBack(&zip);
        ok = out.WriteChunks(nullptr) && out.Close() && ok;
        if (written) *written = nullptr;
    }
    fclose(file);
    return ok;
}

// The owner's steps, from the opened container to a connection through the VFS.
class PageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxUChunkStream::Init();
        KxUFileURL::Init();
        KxUSQLitePageVFS::Init();
        KxUSQLiteStatement::Init();
    }
    void TearDown() override {
        connection.reset();
        reader.reset();
        if (handle) fclose(handle);
        KxUSQLitePageVFS::SetPageLoading(0);
        KxUSQLiteStatement::Term();
        KxUSQLitePageVFS::Term();
        KxUFileURL::Terminate();
        KxUChunkStream::Term();
    }

    // A real database of rows (id, text, blob) spread over about size bytes.
    void MakeDatabase(const std::string& path, int32_t rows) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(
            sqlite3_exec(db,
                         ("CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 100000000) "
                          "INSERT INTO t SELECT i, 'row ' || i, randomblob(400) FROM n LIMIT " +
                          std::to_string(rows))
                             .c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
        sqlite3_close(db);
    }

    void OpenContainer(const std::string& path) {
        handle = fopen(path.c_str(), "rb");
        ASSERT_NE(handle, nullptr);
        file = std::make_unique<KxUChunkFileHandle>(handle);
        reader = std::make_unique<TestReader>(file.get());
        ASSERT_TRUE(reader->Open());
        ASSERT_NE(reader->Page(), nullptr);
    }

    // EnsureHeader, the temporary file of the database's size, page loading on.
    void PrepareTemporary() {
        KxUSQLitePageReadChunk* page = reader->Page();
        ASSERT_TRUE(page->EnsureHeader()) << reader->GetError();
        const std::u16string folder = KxTestWide(dir.Path());
        ASSERT_TRUE(KxUSysFile::CreateUniqueFile(folder.c_str(), u"duzedadev", u"zoroda",
                                                 page->GetDatabaseSize(), page->GetFilePath()));
        KxUSQLitePageVFS::SetPageLoading(1);
    }

    void OpenDatabase() {
        PrepareTemporary();
        KxUString8 name;
        ASSERT_TRUE(reader->Page()->GetOpenName(&name));
        connection = std::make_unique<KxUSQLiteConnection>();
        ASSERT_EQ(connection->Open(name.GetData(), SQLITE_OPEN_READWRITE, KxUSQLitePageVFS::GetName()), 0);
    }

    int32_t Query(const char* sql, std::string* result) {
        KxUSQLiteStatement statement;
        int32_t code = statement.Prepare(connection.get(), sql, nullptr);
        if (code != SQLITE_OK) return code;
        KxUString text;
        while ((code = statement.Step()) == SQLITE_ROW) {
            statement.ColumnText(0, &text);
            *result += Utf8(text) + "\n";
        }
        return code == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(connection->GetHandle());
    }

    std::string TemporaryPath() { return Utf8(*reader->Page()->GetFilePath()); }

    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    FILE* handle = nullptr;
    std::unique_ptr<KxUChunkFileHandle> file;
    std::unique_ptr<TestReader> reader;
    std::unique_ptr<KxUSQLiteConnection> connection;
};

TEST_F(PageStoreTest, EmptyDatabaseStoresNoSegments) {
    Save(dir.File("empty.db"), {});
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("empty.db"), {65536, false, false, 7}));
    OpenContainer(dir.File("c.zor"));
    KxUSQLitePageReadChunk* page = reader->Page();
    ASSERT_TRUE(page->EnsureHeader());
    EXPECT_EQ(page->GetDatabaseSize(), 0u);
    EXPECT_EQ(page->GetSegmentSize(), 65536u);
    EXPECT_EQ(page->GetSegmentCount(), 0);
    EXPECT_EQ(page->headerSize, 8u);
    EXPECT_GT(page->footerSize, 0u);
    // Header and footer are the whole chunk: no data between them.
    EXPECT_EQ(page->size, uint64_t(page->headerSize) + page->footerSize);
    EXPECT_TRUE(page->AllLoaded());
    EXPECT_TRUE(page->LoadAll());
    EXPECT_TRUE(page->LoadRange(0, 100));
}

TEST_F(PageStoreTest, ReadsDecodeOnlyTheSegmentsTheyTouch) {
    const Bytes original = Pattern(65537);
    Save(dir.File("odd.bin"), original);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("odd.bin"), {}));

    for (const bool across : {false, true}) {
        SCOPED_TRACE(across ? "across the boundary" : "the last byte");
        OpenContainer(dir.File("c.zor"));
        KxUSQLitePageReadChunk* page = reader->Page();
        PrepareTemporary();
        ASSERT_EQ(page->GetSegmentCount(), 2);
        KxUString8 name;
        ASSERT_TRUE(page->GetOpenName(&name));
        sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
        ASSERT_NE(vfs, nullptr);
        std::vector<uint8_t> storage(size_t(vfs->szOsFile) + 16);
        auto* opened = reinterpret_cast<sqlite3_file*>(storage.data());
        int outFlags = 0;
        ASSERT_EQ(
            vfs->xOpen(vfs, name.GetData(), opened, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, &outFlags),
            SQLITE_OK);
        EXPECT_EQ(opened->pMethods->iVersion, 1);
        uint8_t bytes[10] = {};
        const int64_t at = across ? 65530 : 65536;
        const int amount = across ? 7 : 1;
        ASSERT_EQ(opened->pMethods->xRead(opened, bytes, amount, at), SQLITE_OK);
        EXPECT_EQ(std::memcmp(bytes, original.data() + at, size_t(amount)), 0);
        EXPECT_EQ(page->IsLoaded(0), across);
        EXPECT_TRUE(page->IsLoaded(1));
        EXPECT_EQ(page->AllLoaded(), across);
        // Beyond the database nothing decodes: SQLite sees a short read.
        EXPECT_EQ(opened->pMethods->xRead(opened, bytes, 4, 65537), SQLITE_IOERR_SHORT_READ);
        EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
        reader.reset();
        fclose(handle);
        handle = nullptr;
    }
}

TEST_F(PageStoreTest, QueriesThroughTheVfsSeeTheStoredDatabase) {
    MakeDatabase(dir.File("big.db"), 12000);
    const Bytes original = Load(dir.File("big.db"));
    ASSERT_GT(original.size(), 5u << 20);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("big.db"), {}));
    OpenContainer(dir.File("c.zor"));
    OpenDatabase();
    KxUSQLitePageReadChunk* page = reader->Page();
    EXPECT_EQ(page->GetDatabaseSize(), original.size());

    std::string rows;
    ASSERT_EQ(Query("SELECT name FROM t WHERE id IN (1, 5000, 12000) ORDER BY id", &rows), SQLITE_OK);
    EXPECT_EQ(rows, "row 1\nrow 5000\nrow 12000\n");
    int32_t loaded = 0;
    for (int32_t i = 0; i < page->GetSegmentCount(); ++i) loaded += page->IsLoaded(i) ? 1 : 0;
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, page->GetSegmentCount() / 2);
    EXPECT_FALSE(page->AllLoaded());

    std::string count;
    ASSERT_EQ(Query("SELECT count(*) || ' ' || sum(length(data)) FROM t", &count), SQLITE_OK);
    EXPECT_EQ(count, "12000 4800000\n");

    ASSERT_TRUE(page->LoadAll());
    EXPECT_TRUE(page->AllLoaded());
    EXPECT_TRUE(Load(TemporaryPath()) == original);
    KxUSQLitePageVFS::SetPageLoading(0);

    // Edits after loading stay in the temporary file, which then is the database.
    std::string none;
    ASSERT_EQ(Query("UPDATE t SET name = 'changed' WHERE id = 2", &none), SQLITE_OK);
    std::string changed;
    ASSERT_EQ(Query("SELECT name FROM t WHERE id = 2", &changed), SQLITE_OK);
    EXPECT_EQ(changed, "changed\n");
}

TEST_F(PageStoreTest, WithPageLoadingOffNothingDecodes) {
    MakeDatabase(dir.File("db"), 300);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("db"), {}));
    OpenContainer(dir.File("c.zor"));
    PrepareTemporary();
    KxUSQLitePageVFS::SetPageLoading(0);
    KxUString8 name;
    ASSERT_TRUE(reader->Page()->GetOpenName(&name));
    connection = std::make_unique<KxUSQLiteConnection>();
    ASSERT_EQ(connection->Open(name.GetData(), SQLITE_OPEN_READWRITE, KxUSQLitePageVFS::GetName()), 0);
    std::string rows;
    // The temporary file holds only zeros, which SQLite takes for an empty database.
    EXPECT_NE(Query("SELECT name FROM t", &rows), SQLITE_OK);
    EXPECT_EQ(rows, "");
    for (int32_t i = 0; i < reader->Page()->GetSegmentCount(); ++i) EXPECT_FALSE(reader->Page()->IsLoaded(i));
}

TEST_F(PageStoreTest, LayoutsRoundTrip) {
    const Bytes original = Pattern(200000);
    Save(dir.File("data.bin"), original);
    struct Case {
        const char* name;
        WriteOptions options;
    };
    const Case cases[] = {
        {"stored", {65536, false, false, 7}},        {"kxz with its own header line", {65536, true, true, 7}},
        {"small segments", {1000, true, false, 7}},  {"one segment", {1u << 20, true, false, 6}},
        {"exact multiple", {50000, true, false, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("data.bin"), c.options));
        OpenContainer(dir.File("c.zor"));
        KxUSQLitePageReadChunk* page = reader->Page();
        PrepareTemporary();
        EXPECT_EQ(page->GetSegmentCount(),
                  int32_t((original.size() + c.options.segmentSize - 1) / c.options.segmentSize));
        KxUString8 name;
        ASSERT_TRUE(page->GetOpenName(&name));
        sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
        std::vector<uint8_t> storage(size_t(vfs->szOsFile) + 16);
        auto* opened = reinterpret_cast<sqlite3_file*>(storage.data());
        ASSERT_EQ(
            vfs->xOpen(vfs, name.GetData(), opened, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        EXPECT_TRUE(page->LoadAll());
        EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
        EXPECT_TRUE(Load(TemporaryPath()) == original);
        reader.reset();
        fclose(handle);
        handle = nullptr;
    }
}

}  // namespace
