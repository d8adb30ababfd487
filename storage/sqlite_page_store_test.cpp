/*
 * Stores files as page chunks in containers, reads them back through the SQLite VFS and checks
 * which segments were decoded and which bytes reached the temporary file. A typical test writes a
 * container, opens it with a reader, reads the chunk's header, creates a temporary file of the
 * database's size and opens that file under the name that ends in the chunk's id. Reads, writes
 * and truncations then go through SQLite queries or directly through the file's method table. The
 * steps depend on each other: the header supplies the size and the path, page loading must be on
 * before the first read, and files opened through the VFS are closed before the reader, and the
 * reader before the container's FILE.
 */
#include "storage/sqlite_page_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/file_protocol_testing.h"
#include "storage/file_url.h"
#include "storage/file_url_cache_testing.h"
#include "storage/sqlite_connection.h"
#include "storage/z_filter.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace sqlite_page_store_test {

namespace {

using Bytes = std::vector<uint8_t>;
// Writer and reader share this constant, so the reader builds a page read chunk for exactly the
// chunk that WriteContainerFrom stored.
constexpr const char* kChunkName = "KxOpFileDatabaseElementZOR";

Bytes Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void Save(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The seed is constant, so every call with the same size gives the same bytes. In each run of 251
// bytes the first 128 repeat small values and the other 123 come from the generator, so the data
// shrinks under compression but not to almost nothing. A period of 251 does not divide the segment
// sizes used here, so segments written to the wrong place show up in a comparison.
Bytes Pattern(size_t size) {
    Bytes bytes(size);
    std::mt19937 random(7);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i % 251 < 128 ? i % 7 : random());
    return bytes;
}

// An empty conversion may leave a null pointer, which std::string must not be built from, so null
// becomes "".
std::string Utf8(const KxUString& text) {
    KxUString8 bytes;
    KxUString8::FromWideUtf8(text.GetData(), &bytes, true);
    return bytes.GetData() ? bytes.GetData() : "";
}

// Knows "kxz" and makes the database chunk a page read chunk.
class TestReader : public KxUReadChunkStream {
public:
    // The filter has to be known to the stream before a compressed container is opened. Taking the
    // member's address in the constructor body works because members are constructed before the
    // body runs.
    explicit TestReader(KxUChunkFile* file) : KxUReadChunkStream(file) {
        stream.availableFilters.PushBack(&m_zip);
    }
    // Page() casts without a check and relies on this: a chunk with the database name is made here
    // as a KxUSQLitePageReadChunk and as nothing else.
    KxUReadChunk* CreateChunk(const char* name) override {
        return std::strcmp(name, kChunkName) == 0 ? new KxUSQLitePageReadChunk(this, name) : nullptr;
    }
    // Null when the container has no chunk of that name; OpenContainer asserts on this, so tests
    // that went through it use the result directly.
    KxUSQLitePageReadChunk* Page() {
        const int32_t index = FindChunk(kChunkName);
        return index < 0 ? nullptr : static_cast<KxUSQLitePageReadChunk*>(GetChunk(index));
    }

private:
    KxUZFilter m_zip{65536};
};

// The tests fill this by position, so the order of the fields matters: {65536, false, false, 7}
// means 64 KiB segments, no filter, no own header line, version 7. An empty {} gives compressed 64
// KiB segments, the form StoredDatabase can inflate.
struct WriteOptions {
    uint32_t segmentSize = 65536;
    bool compressed = true;
    bool ownLine = false;  // the chunk's own settings, so that it has a header line
    int32_t version = 7;
};

// A version-7 container holding the file at database as one page chunk; false when writing failed.
bool WriteContainerFrom(const std::string& container, const std::u16string& database,
                        const WriteOptions& options) {
    // Mode "w+b" empties an existing file, so tests can write the same container name again
    // without old bytes staying behind the new ones.
    FILE* file = fopen(container.c_str(), "w+b");
    if (!file) return false;
    bool ok = false;
    {
        // This scope ends the stream, the filter and the handle before fclose closes the FILE they
        // work on. The filter is declared before the stream and so outlives it, because the
        // chunk's filter list holds only its address.
        KxUChunkFileHandle handle(file);
        KxUZFilter zip(65536);
        KxUWriteChunkStream out(&handle);
        out.SetVersion(options.version);
        ok = out.Open();
        auto* chunk = new KxUSQLitePageWriteChunk(database.c_str(), options.segmentSize, &out, kChunkName);
        if (options.ownLine) chunk->stream.typed = 1;
        if (options.compressed) chunk->stream.filters.PushBack(&zip);
        // The earlier result comes last in the condition so that the chunks are written even when
        // Open reported failure; a failure at any of the three steps still makes the whole call
        // false. Close runs only after WriteChunks succeeded.
        ok = out.WriteChunks(nullptr) && out.Close() && ok;
    }
    fclose(file);
    return ok;
}

bool WriteContainer(const std::string& container, const std::string& database, const WriteOptions& options) {
    return WriteContainerFrom(container, KxTestWide(database), options);
}

// The owner's steps, from the opened container to a connection through the VFS.
class PageStoreTest : public ::testing::Test {
protected:
    // Each Init here has its counterpart in TearDown, called in reverse order, so no registration
    // leaks into the next test. RegistersOnceAndUnregistersLast depends on that, since it expects
    // the VFS name to be unknown at its start.
    void SetUp() override {
        KxUChunkStream::Init();
        KxUFileURL::Init();
        KxUSQLitePageVFS::Init();
        KxUSQLiteStatement::Init();
    }
    void TearDown() override {
        // The order matters: the connection has the temporary file open through the VFS, which
        // works on the reader's chunk, and the reader takes its bytes from the container's FILE.
        // Closing any of them earlier would leave the one before it working on something already
        // gone.
        connection.reset();
        reader.reset();
        // Tests that close the container themselves set handle to null, so it is not closed a
        // second time here.
        if (handle) fclose(handle);
        // Page loading is one switch for the whole process, not one per chunk, so it has to be put
        // back to off for the tests that follow.
        KxUSQLitePageVFS::SetPageLoading(0);
        KxUSQLiteStatement::Term();
        KxUSQLitePageVFS::Term();
        KxUFileURL::Terminate();
        KxUChunkStream::Term();
    }

    // A real database of rows (id, text, blob) spread over about size bytes.
    void MakeDatabase(const std::string& path, int32_t rows) {
        // The outer LIMIT sets the number of rows; the one inside the recursion is only an upper
        // bound. Each row carries a 400-byte random blob that hardly compresses, so the stored
        // segments keep a real size too.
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

    // Replaces handle, file and reader. A test that opens a second container must first reset
    // reader and close handle, because the old reader still points at the old file object when
    // that is replaced here.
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
        // The header comes first because the database size is taken from it and GetFilePath() is
        // null until it has been read.
        KxUSQLitePageReadChunk* page = reader->Page();
        ASSERT_TRUE(page->EnsureHeader()) << reader->GetError();
        const std::u16string folder = KxTestWide(dir.Path());
        // The path goes straight into the chunk's page file, from which GetOpenName later builds
        // the name. The file gets its full size at once, filled with zeros, so segments can be
        // written at their final offsets in any order.
        ASSERT_TRUE(KxUSysFile::CreateUniqueFile(folder.c_str(), u"duzedadev", u"zoroda",
                                                 page->GetDatabaseSize(), page->GetFilePath()));
        KxUSQLitePageVFS::SetPageLoading(1);
    }

    void OpenDatabase() {
        PrepareTemporary();
        // The name must come from GetOpenName and not from the bare path: the id at its end is how
        // the VFS finds the chunk to decode from.
        KxUString8 name;
        ASSERT_TRUE(reader->Page()->GetOpenName(&name));
        connection = std::make_unique<KxUSQLiteConnection>();
        ASSERT_EQ(connection->Open(name.GetData(), SQLITE_OPEN_READWRITE, KxUSQLitePageVFS::GetName()), 0);
    }

    // Appends the first column of each row to result with a newline, so rows "a" and "b" give
    // "a\nb\n". The string is not cleared, so a test that reuses it sees the earlier rows too, and
    // rows read before an error stay in it.
    int32_t Query(const char* sql, std::string* result) {
        KxUSQLiteStatement statement;
        int32_t code = statement.Prepare(connection.get(), sql, nullptr);
        if (code != SQLITE_OK) return code;
        KxUString text;
        while ((code = statement.Step()) == SQLITE_ROW) {
            statement.ColumnText(0, &text);
            *result += Utf8(text) + "\n";
        }
        // The extended code is taken from the connection so that tests can tell SQLITE_IOERR_READ
        // from other I/O errors that share the same primary code.
        return code == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(connection->GetHandle());
    }

    std::string TemporaryPath() { return Utf8(*reader->Page()->GetFilePath()); }

    // The main database file as SQLite opens it through the VFS, in storage the caller keeps;
    // null when it does not open.
    sqlite3_file* OpenMainFile(std::vector<uint8_t>* storage) {
        KxUString8 name;
        sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
        if (!vfs || !reader->Page()->GetOpenName(&name)) return nullptr;
        // A VFS expects the caller to provide szOsFile bytes for its file object. The returned
        // pointer points into this vector, so the caller must neither resize nor destroy it before
        // xClose.
        storage->assign(size_t(vfs->szOsFile) + 16, 0);
        auto* opened = reinterpret_cast<sqlite3_file*>(storage->data());
        // The main-database flag is needed because the VFS decodes segments only for files opened
        // as a main database.
        const int flags = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE;
        return vfs->xOpen(vfs, name.GetData(), opened, flags, nullptr) == SQLITE_OK ? opened : nullptr;
    }

    // Members are destroyed in reverse order, so the runtime scope, declared first, outlives the
    // directory, the reader and the connection.
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    FILE* handle = nullptr;
    std::unique_ptr<KxUChunkFileHandle> file;
    std::unique_ptr<TestReader> reader;
    std::unique_ptr<KxUSQLiteConnection> connection;
};

// Without data there is no segment, so everything counts as loaded from the start and loading
// succeeds although no temporary file was ever created.
TEST_F(PageStoreTest, EmptyDatabaseStoresNoSegments) {
    Save(dir.File("empty.db"), {});
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("empty.db"), {65536, false, false, 7}));
    OpenContainer(dir.File("c.zor"));
    KxUSQLitePageReadChunk* page = reader->Page();
    ASSERT_TRUE(page->EnsureHeader());
    EXPECT_EQ(page->GetDatabaseSize(), 0u);
    EXPECT_EQ(page->GetSegmentSize(), 65536u);
    EXPECT_EQ(page->GetSegmentCount(), 0);
    // Two 32-bit fields make 4 + 4 = 8 bytes; ownLine is false, so no header line is added to
    // them.
    EXPECT_EQ(page->headerSize, 8u);
    EXPECT_GT(page->footerSize, 0u);
    // Header and footer are the whole chunk: no data between them.
    EXPECT_EQ(page->size, uint64_t(page->headerSize) + page->footerSize);
    EXPECT_TRUE(page->AllLoaded());
    EXPECT_TRUE(page->LoadAll());
    // A range that lies wholly past the end touches no segment and therefore succeeds instead of
    // failing.
    EXPECT_TRUE(page->LoadRange(0, 100));
}

TEST_F(PageStoreTest, ReadsDecodeOnlyTheSegmentsTheyTouch) {
    // One byte more than a segment: segment 0 is full and segment 1 holds the single byte at
    // offset 65536.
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
        // Version 1 of the method table has neither shared-memory nor memory-mapping methods.
        // SQLite therefore has to fetch pages of the file with xRead, the call that decodes
        // segments first; mapped pages would bypass it and show zeros.
        EXPECT_EQ(opened->pMethods->iVersion, 1);
        uint8_t bytes[10] = {};
        // Seven bytes from 65530 cover 65530 to 65536, six in segment 0 and one in segment 1, so
        // both must be decoded. One byte at 65536 touches segment 1 alone.
        const int64_t at = across ? 65530 : 65536;
        const int amount = across ? 7 : 1;
        ASSERT_EQ(opened->pMethods->xRead(opened, bytes, amount, at), SQLITE_OK);
        EXPECT_EQ(std::memcmp(bytes, original.data() + at, size_t(amount)), 0);
        EXPECT_EQ(page->IsLoaded(0), across);
        EXPECT_TRUE(page->IsLoaded(1));
        EXPECT_EQ(page->AllLoaded(), across);
        // Marks segment 0 as requested by hand to see what cancelling does: the mark is dropped
        // when the segment is not loaded, as in the first round, and stays when it is. Segment 1
        // is loaded in both rounds and keeps its mark.
        page->GetPageFile()->requested.Set(0);
        page->CancelPrefetch();
        EXPECT_EQ(page->GetPageFile()->requested.Test(0) != 0, across);
        EXPECT_TRUE(page->GetPageFile()->requested.Test(1));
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
    // More than 5 MiB means more than 80 segments of 65536 bytes, enough for the check below that
    // fewer than half of them were decoded to mean something.
    ASSERT_GT(original.size(), 5u << 20);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("big.db"), {}));
    OpenContainer(dir.File("c.zor"));
    OpenDatabase();
    KxUSQLitePageReadChunk* page = reader->Page();
    EXPECT_EQ(page->GetDatabaseSize(), original.size());

    std::string rows;
    // Lookups by primary key descend from the root of the table to one leaf each, so three of them
    // touch only a few places in the file.
    ASSERT_EQ(Query("SELECT name FROM t WHERE id IN (1, 5000, 12000) ORDER BY id", &rows), SQLITE_OK);
    EXPECT_EQ(rows, "row 1\nrow 5000\nrow 12000\n");
    int32_t loaded = 0;
    for (int32_t i = 0; i < page->GetSegmentCount(); ++i) loaded += page->IsLoaded(i) ? 1 : 0;
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, page->GetSegmentCount() / 2);
    EXPECT_FALSE(page->AllLoaded());

    std::string count;
    ASSERT_EQ(Query("SELECT count(*) || ' ' || sum(length(data)) FROM t", &count), SQLITE_OK);
    // 12000 rows with 400-byte blobs give 12000 * 400 = 4800000.
    EXPECT_EQ(count, "12000 4800000\n");

    // Fills in whatever the queries left out. Only after this may page loading be turned off,
    // since an undecoded segment would then be read as zeros.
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
    // PrepareTemporary turned loading on; it goes off again before the file is opened, so that not
    // even SQLite's first read of the header decodes anything.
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
    // The cases cover a chunk without filters, one with its own header line, many small segments,
    // one segment larger than the data, and a size that divides the data evenly. The one-segment
    // case also writes container version 6.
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
        // Division rounded up: 200000 bytes in segments of 65536 give 4, in segments of 1000 give
        // 200, and in segments of 50000 exactly 4, with no empty segment at the end.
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
        // As in the other tests where LoadAll has segments to write, the temporary file is already
        // open through the VFS at this point. The comparison with the source waits until xClose.
        EXPECT_TRUE(page->LoadAll());
        EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
        EXPECT_TRUE(Load(TemporaryPath()) == original);
        reader.reset();
        fclose(handle);
        handle = nullptr;
    }
}

}  // namespace

namespace {

// Overwrites bytes of a file in place.
void Patch(const std::string& path, uint64_t at, const Bytes& bytes) {
    // Mode "r+b" neither truncates nor creates, so the other bytes of the container stay as they
    // are and a missing file fails the assertion.
    FILE* file = fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(fseeko(file, off_t(at), SEEK_SET), 0);
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    fclose(file);
}

// Least significant byte first, the order of the 32-bit fields in the container: 65540 is
// 0x00010004 and becomes 04 00 01 00.
Bytes Word(uint32_t value) {
    return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
}

// Offset of the first occurrence, or npos when there is none.
size_t Find(const Bytes& bytes, const std::string& text) {
    const auto at = std::search(bytes.begin(), bytes.end(), text.begin(), text.end());
    return at == bytes.end() ? std::string::npos : size_t(at - bytes.begin());
}

// Where the name of one of MakeDatabase's rows lies in its file, searched from from on. The text
// alone can be a shorter name followed by its random blob ("row 300", then a blob that begins
// with '0'), so the record header's last two serial types come with it: a text of this length,
// then the 400-byte blob.
size_t FindRowName(const Bytes& bytes, const std::string& name, size_t from = 0) {
    // SQLite codes a text of n bytes as serial type 13 + 2n and a blob of n bytes as 12 + 2n. "row
    // 3000" has 8 bytes and gives 29; the 400-byte blob gives 812, which as a varint is 6 * 128 +
    // 44, the bytes 0x86 0x2C. The text type takes a single byte only up to 127, so names may have
    // at most 57 bytes.
    Bytes record = {uint8_t(13 + 2 * name.size()), 0x86, 0x2C};
    record.insert(record.end(), name.begin(), name.end());
    if (from >= bytes.size()) return std::string::npos;
    const auto at =
        std::search(bytes.begin() + std::ptrdiff_t(from), bytes.end(), record.begin(), record.end());
    // The three serial-type bytes are skipped, so the result is the offset of the name itself. The
    // text directly follows them because the id, being the rowid, takes no bytes in the record
    // body.
    return at == bytes.end() ? std::string::npos : size_t(at - bytes.begin()) + 3;
}

}  // namespace

TEST_F(PageStoreTest, DamagedSegmentFailsOnlyTheQueriesThatNeedIt) {
    MakeDatabase(dir.File("db"), 3000);
    const Bytes original = Load(dir.File("db"));
    // The row's offset in the plain file tells which segment to damage. The assertion after it
    // makes sure that no second match exists, which could lie in a different segment.
    const size_t last = FindRowName(original, "row 3000");
    ASSERT_NE(last, std::string::npos);
    ASSERT_EQ(FindRowName(original, "row 3000", last + 1), std::string::npos);
    const int32_t damaged = int32_t(last / 65536);
    // Row 1 and the first pages of the file, which every query needs, must stay out of the damaged
    // segment, or the query for row 1 below would fail too.
    ASSERT_GT(damaged, 1);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("db"), {}));
    uint64_t from = 0;
    uint64_t to = 0;
    OpenContainer(dir.File("c.zor"));
    ASSERT_TRUE(reader->Page()->EnsureHeader());
    // The stored positions of a segment and its successor enclose its compressed bytes. They must
    // be read before the container is damaged and reopened.
    from = reader->Page()->GetPageFile()->segments.GetStoredPosition(damaged);
    to = reader->Page()->GetPageFile()->segments.GetStoredPosition(damaged + 1);
    reader.reset();
    fclose(handle);
    handle = nullptr;
    Bytes noise(size_t((to - from) / 2), 0x5A);
    // Overwrites the middle half of the stored bytes. With 4000 stored bytes, numbers 1000 to 2999
    // are replaced, while the neighbouring segments and the footer stay intact.
    Patch(dir.File("c.zor"), from + (to - from) / 4, noise);

    OpenContainer(dir.File("c.zor"));
    OpenDatabase();
    KxUSQLitePageReadChunk* page = reader->Page();
    std::string rows;
    EXPECT_EQ(Query("SELECT name FROM t WHERE id = 3000", &rows), SQLITE_IOERR_READ);
    EXPECT_EQ(rows, "");
    EXPECT_FALSE(page->IsLoaded(damaged));
    ASSERT_EQ(Query("SELECT name FROM t WHERE id = 1", &rows), SQLITE_OK);
    EXPECT_EQ(rows, "row 1\n");
    EXPECT_EQ(Query("SELECT count(*) FROM t", &rows), SQLITE_IOERR_READ);
    EXPECT_FALSE(page->LoadAll());
    EXPECT_FALSE(page->AllLoaded());
    // Nothing of the damaged segment reached the temporary file.
    const Bytes temporary = Load(TemporaryPath());
    ASSERT_EQ(temporary.size(), original.size());
    EXPECT_TRUE(std::all_of(temporary.begin() + damaged * 65536, temporary.begin() + (damaged + 1) * 65536,
                            [](uint8_t b) { return b == 0; }));

    sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
    std::vector<uint8_t> storage(size_t(vfs->szOsFile) + 16);
    auto* opened = reinterpret_cast<sqlite3_file*>(storage.data());
    KxUString8 name;
    ASSERT_TRUE(page->GetOpenName(&name));
    ASSERT_EQ(vfs->xOpen(vfs, name.GetData(), opened, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    const uint8_t byte = 1;
    // Even a one-byte write needs the segment decoded first, since a later load would otherwise
    // overwrite the new byte. When decoding fails the write must fail as well and leave the
    // temporary file untouched, as the last comparison checks.
    EXPECT_EQ(opened->pMethods->xWrite(opened, &byte, 1, sqlite3_int64(damaged) * 65536 + 10),
              SQLITE_IOERR_WRITE);
    EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
    EXPECT_EQ(Load(TemporaryPath()), temporary);
}

TEST_F(PageStoreTest, ShortLastSegmentIsAFailedDecode) {
    Save(dir.File("odd.bin"), Pattern(65537));
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("odd.bin"), {65536, false, false, 7}));
    OpenContainer(dir.File("c.zor"));
    // The chunk's offset is where its fields begin: segment size at +0 and database size at +4,
    // the field patched below.
    const uint64_t at = reader->Page()->offset;
    reader.reset();
    fclose(handle);
    handle = nullptr;
    // Still two segments, but the second now has to give four bytes where one is stored.
    Patch(dir.File("c.zor"), at + 4, Word(65540));
    OpenContainer(dir.File("c.zor"));
    PrepareTemporary();
    KxUSQLitePageReadChunk* page = reader->Page();
    ASSERT_EQ(page->GetSegmentCount(), 2);
    sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
    std::vector<uint8_t> storage(size_t(vfs->szOsFile) + 16);
    auto* opened = reinterpret_cast<sqlite3_file*>(storage.data());
    KxUString8 name;
    ASSERT_TRUE(page->GetOpenName(&name));
    ASSERT_EQ(vfs->xOpen(vfs, name.GetData(), opened, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    uint8_t bytes[4];
    // The requested byte is stored, yet the read fails: a segment counts as loaded only when it
    // yields its full length, here 65540 - 65536 = 4 bytes. Segment 0 is unaffected, as the next
    // read shows.
    EXPECT_EQ(opened->pMethods->xRead(opened, bytes, 1, 65536), SQLITE_IOERR_READ);
    EXPECT_FALSE(page->IsLoaded(1));
    EXPECT_EQ(opened->pMethods->xRead(opened, bytes, 4, 0), SQLITE_OK);
    EXPECT_TRUE(page->IsLoaded(0));
    EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
}

TEST_F(PageStoreTest, DamagedTablesFailTheHeader) {
    // 131074 bytes are two full segments and two bytes, so the footer lists three segments.
    // Without a filter the stored sizes equal the plain ones.
    Save(dir.File("data.bin"), Pattern(65537 * 2));
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("data.bin"), {65536, false, false, 7}));
    const Bytes good = Load(dir.File("c.zor"));
    OpenContainer(dir.File("c.zor"));
    const uint64_t start = reader->Page()->offset;
    // The footer ends the chunk, so its start is the chunk's end less its size. Its first word is
    // the segment count and the stored sizes follow, the first one at +4.
    const uint64_t footer = start + reader->Page()->size - reader->Page()->footerSize;
    reader.reset();
    fclose(handle);
    handle = nullptr;
    struct Case {
        const char* name;
        uint64_t at;
        Bytes bytes;
    };
    // The database size has to need exactly the number of segments listed. With three segments of
    // 65536 bytes, 65536 * 3 + 1 would need four and 65536 * 2 only two, and both are refused.
    const Case cases[] = {
        {"segment size 0", start, Word(0)},
        {"database larger than the segments", start + 4, Word(65536 * 3 + 1)},
        {"database smaller than the segments", start + 4, Word(65536 * 2)},
        {"negative segment count", footer, Word(0xFFFFFFFF)},
        {"huge segment count", footer, Word(0x7FFFFFFF)},
        {"stored size past the footer", footer + 4, Word(0xFFFFFF00)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an undamaged copy, so the damages do not add up.
        Save(dir.File("bad.zor"), good);
        Patch(dir.File("bad.zor"), c.at, c.bytes);
        OpenContainer(dir.File("bad.zor"));
        KxUSQLitePageReadChunk* page = reader->Page();
        EXPECT_FALSE(page->EnsureHeader());
        EXPECT_EQ(reader->GetError(), 11);
        EXPECT_EQ(page->GetFilePath(), nullptr);
        // The header is read only once, so a failure has to be remembered: a second call must not
        // report success for a table that was refused.
        EXPECT_FALSE(page->EnsureHeader());
        EXPECT_FALSE(page->LoadAll());
        EXPECT_FALSE(page->AllLoaded());
        KxUString8 name;
        EXPECT_FALSE(page->GetOpenName(&name));
        reader.reset();
        fclose(handle);
        handle = nullptr;
    }
}

TEST_F(PageStoreTest, NamesOfNoLiveChunkOpenNothing) {
    MakeDatabase(dir.File("db"), 10);
    MakeDatabase(dir.File("other.db"), 10);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("db"), {}));
    OpenContainer(dir.File("c.zor"));
    OpenDatabase();
    const std::string path = TemporaryPath();
    // The chunk's address is kept as a number so that it can be tried as an id after the chunk is
    // gone; an address must not be accepted in place of a registered id.
    const uintptr_t address = reinterpret_cast<uintptr_t>(reader->Page());
    std::string rows;
    // An ATTACH goes through the connection's VFS, which finds no id in a plain name.
    EXPECT_EQ(Query(("ATTACH '" + dir.File("other.db") + "' AS o").c_str(), &rows), SQLITE_CANTOPEN);
    ASSERT_EQ(Query("SELECT count(*) FROM t", &rows), SQLITE_OK);
    EXPECT_EQ(rows, "10\n");
    connection.reset();
    // From here on no chunk is registered, so the id in a name no longer matters: each open has to
    // fail.
    reader.reset();

    char text[32];
    const char* names[] = {"00000000deadbeef", "%016llx", "%016llX", "x", ""};
    for (const char* suffix : names) {
        SCOPED_TRACE(suffix);
        // The entries serve as format strings. Two of them print the address as 16 hex digits, in
        // lower and upper case, and the others ignore the extra argument; the longest result with
        // its terminator takes 17 of the 32 bytes.
        std::snprintf(text, sizeof text, suffix, (unsigned long long)address);
        KxUSQLiteConnection attempt;
        EXPECT_EQ(attempt.Open((path + text).c_str(), SQLITE_OPEN_READWRITE, KxUSQLitePageVFS::GetName()),
                  SQLITE_CANTOPEN);
    }
    sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
    std::vector<uint8_t> storage(size_t(vfs->szOsFile) + 16);
    auto* opened = reinterpret_cast<sqlite3_file*>(storage.data());
    // A non-null value is planted on purpose, so the check below shows that xOpen itself clears
    // the field. SQLite calls xClose after a failed open when pMethods is not null, which would
    // then run on a file that was never opened. The planted pointer is only compared, not
    // followed.
    opened->pMethods = reinterpret_cast<const sqlite3_io_methods*>(&storage);
    EXPECT_EQ(vfs->xOpen(vfs, (path + "0000000000000001").c_str(), opened,
                         SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_CANTOPEN);
    EXPECT_EQ(opened->pMethods, nullptr);
}

TEST_F(PageStoreTest, DatabaseAbove32BitsFailsBeforeAnyData) {
    const std::string big = dir.File("big.db");
    FILE* file = fopen(big.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // ftruncate sets the length without writing data, so the file need not take 4 GiB on disk. Cut
    // to 32 bits the length would read as 1, which is why the size has to be checked at its full
    // width.
    ASSERT_EQ(ftruncate(fileno(file), off_t((1ull << 32) + 1)), 0);
    fclose(file);
    EXPECT_FALSE(WriteContainer(dir.File("c.zor"), big, {}));
    const Bytes written = Load(dir.File("c.zor"));
    // Only the container's few leading bytes may be there; the chunk has to fail before it writes
    // any of the database.
    EXPECT_LT(written.size(), 64u);

    EXPECT_FALSE(WriteContainer(dir.File("missing.zor"), dir.File("no such.db"), {}));
}

// Does not use the fixture, whose SetUp would register the VFS already. Init and Term are counted:
// after two Init calls the first Term leaves the VFS registered and the second removes it.
TEST(KxUSQLitePageVFS, RegistersOnceAndUnregistersLast) {
    KxTestRuntimeScope runtime;
    EXPECT_EQ(sqlite3_vfs_find(KxUSQLitePageVFS::GetName()), nullptr);
    KxUSQLitePageVFS::Init();
    KxUSQLitePageVFS::Init();
    sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
    ASSERT_NE(vfs, nullptr);
    EXPECT_EQ(vfs->iVersion, 1);
    EXPECT_EQ(vfs->mxPathname, 512);
    // A null name asks for SQLite's default VFS. This one must not become the default, or plain
    // opens without an id in their name would fail.
    EXPECT_NE(sqlite3_vfs_find(nullptr), vfs);
    KxUSQLitePageVFS::Term();
    EXPECT_EQ(sqlite3_vfs_find(KxUSQLitePageVFS::GetName()), vfs);
    KxUSQLitePageVFS::Term();
    EXPECT_EQ(sqlite3_vfs_find(KxUSQLitePageVFS::GetName()), nullptr);
    EXPECT_EQ(KxUSQLitePageVFS::GetPageLoading(), 0);
}

TEST_F(PageStoreTest, DatabaseBehindAnyUrlIsReadThroughItsEntry) {
    // Three full segments and 100 bytes, so the last of the four segments is a short one.
    const std::string content = KxTestPattern(3 * 65536 + 100);
    auto* protocol = new KxTestScriptedProtocol(content);
    ASSERT_TRUE(KxUFileProtocolRegistry::Get()->Register(u"mem", protocol));
    EXPECT_TRUE(WriteContainerFrom(dir.File("c.zor"), u"mem://db/stored.db", {}));
    OpenContainer(dir.File("c.zor"));
    PrepareTemporary();
    KxUString8 name;
    ASSERT_TRUE(reader->Page()->GetOpenName(&name));
    sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
    std::vector<uint8_t> storage(size_t(vfs->szOsFile) + 16);
    auto* opened = reinterpret_cast<sqlite3_file*>(storage.data());
    ASSERT_EQ(vfs->xOpen(vfs, name.GetData(), opened, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    EXPECT_TRUE(reader->Page()->LoadAll());
    EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
    const Bytes loaded = Load(TemporaryPath());
    EXPECT_EQ(std::string(loaded.begin(), loaded.end()), content);
    reader.reset();
    fclose(handle);
    handle = nullptr;

    // A source that cannot give all it announced fails the chunk instead of storing less.
    protocol->reportedSize = content.size() + 70000;
    EXPECT_FALSE(WriteContainerFrom(dir.File("short.zor"), u"mem://db/short.db", {}));
    // Unregister hands the protocol back, and the test deletes it once nothing reads through it
    // any more.
    delete KxUFileProtocolRegistry::Get()->Unregister(u"mem");
}

TEST_F(PageStoreTest, RemoteContainerPrefetchesItsTablesAndSegments) {
    const Bytes original = Pattern(5 * 65536 + 300);
    Save(dir.File("data.bin"), original);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("data.bin"), {}));
    auto* protocol = new KxTestScriptedProtocol(KxTestLoadFile(dir.File("c.zor")));
    ASSERT_TRUE(KxUFileProtocolRegistry::Get()->Register(u"mem", protocol));
    KxUFileURLImpl* manager = KxUFileURLImpl::Get();
    KxUFileURL* entry = manager->Acquire(u"mem://host/c.zor", nullptr, 1, 3);
    ASSERT_NE(entry, nullptr);
    {
        // The reader is declared after the file object and so is destroyed first; the block ends
        // both before the cache entry they read through is released.
        KxUChunkFileURLHandle remote(entry);
        TestReader in(&remote);
        ASSERT_TRUE(in.Open());
        KxUSQLitePageReadChunk* page = in.Page();
        ASSERT_TRUE(page->EnsureHeader());
        EXPECT_TRUE(page->isHeaderFooterPrefetched);
        ASSERT_EQ(page->GetSegmentCount(), 6);
        // Repeats the steps of PrepareTemporary, which works on the fixture's reader and not on
        // the local one used here.
        const std::u16string folder = KxTestWide(dir.Path());
        ASSERT_TRUE(KxUSysFile::CreateUniqueFile(folder.c_str(), u"duzedadev", u"zoroda",
                                                 page->GetDatabaseSize(), page->GetFilePath()));
        KxUSQLitePageVFS::SetPageLoading(1);
        KxUString8 name;
        ASSERT_TRUE(page->GetOpenName(&name));
        sqlite3_vfs* vfs = sqlite3_vfs_find(KxUSQLitePageVFS::GetName());
        std::vector<uint8_t> storage(size_t(vfs->szOsFile) + 16);
        auto* opened = reinterpret_cast<sqlite3_file*>(storage.data());
        ASSERT_EQ(
            vfs->xOpen(vfs, name.GetData(), opened, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        uint8_t byte = 0;
        // The file has five full segments and one of 300 bytes. Reading the last byte decodes only
        // the sixth, which leaves five for LoadAll to fetch.
        ASSERT_EQ(opened->pMethods->xRead(opened, &byte, 1, sqlite3_int64(original.size() - 1)), SQLITE_OK);
        EXPECT_EQ(byte, original.back());
        // Forgets the requests made so far, so that those found below come from LoadAll alone.
        protocol->ClearRecords();
        EXPECT_TRUE(page->LoadAll());
        // The stored bytes of the five segments still missing were asked for together.
        EXPECT_FALSE(protocol->Requests().empty());
        for (int32_t i = 0; i < page->GetSegmentCount(); ++i)
            EXPECT_TRUE(page->GetPageFile()->requested.Test(i));
        EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
        EXPECT_TRUE(Load(Utf8(*page->GetFilePath())) == original);
        KxUSQLitePageVFS::SetPageLoading(0);
    }
    manager->Release(entry);
    delete KxUFileProtocolRegistry::Get()->Unregister(u"mem");
}

namespace {

// Runs statements on a database file opened the plain way; false with SQLite's message on failure.
bool ExecPlain(const std::string& path, const std::string& sql) {
    // sqlite3_open normally sets the handle even when it fails, so the message can be read from it
    // and it has to be closed in either case.
    sqlite3* db = nullptr;
    bool done = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!done) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_close(db);
    return done;
}

// Joins the first column in the same form as Query, so that the two results can be compared
// directly. An SQL null becomes an empty line, and a statement that fails to prepare gives an
// empty string without reporting it.
std::string QueryPlain(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            result += std::string(text ? reinterpret_cast<const char*>(text) : "") + "\n";
        }
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has
    // unfinished statements. Finalizing null does nothing, which covers a failed prepare.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// Rows whose names say whether the workloads below keep or delete them, in runs long enough to
// free whole pages; blobs above a page long lie in overflow pages, which SQLite may free unread.
std::string RowsSql(int32_t rows, int32_t blobBytes) {
    // Integer division groups the ids by 500 and keeps every fourth group: 1 to 499 are kept, 500
    // to 1999 deleted, 2000 to 2499 kept again. Of 14000 rows 3500 are kept. With 60 rows every id
    // falls into group 0, so all of them are named "kept".
    return "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
           std::to_string(rows) +
           ") INSERT INTO t SELECT i, CASE WHEN i / 500 % 4 = 0 THEN 'kept ' ELSE 'deleted ' END || i, "
           "randomblob(" +
           std::to_string(blobBytes) + ") FROM n";
}

// As SQLite does by default: freed pages keep their bytes and are not read to be cleared.
constexpr const char* kDeleteRows = "PRAGMA secure_delete = OFF; DELETE FROM t WHERE name LIKE 'deleted %'";
// Selects by id because the 60-row databases hold no row named "deleted"; it removes rows 31 to
// 60.
constexpr const char* kDeleteHalf = "PRAGMA secure_delete = OFF; DELETE FROM t WHERE id > 30";
// hex() turns the blob into text that can be compared as a string, and ORDER BY makes the row
// order the same on both sides.
constexpr const char* kContent = "SELECT id || ' ' || name || ' ' || hex(data) FROM t ORDER BY id";

// The database a container stores, inflated with zlib segment by segment straight from the
// container's bytes; empty when the container holds no page chunk.
Bytes StoredDatabase(const std::string& container) {
    // Only the positions come from the chunk classes; the data is inflated by zlib alone, so an
    // error made alike by writer and reader would still show. It works only for compressed
    // containers.
    const Bytes bytes = Load(container);
    std::vector<uint64_t> positions;
    {
        FILE* handle = fopen(container.c_str(), "rb");
        if (!handle) return {};
        KxUChunkFileHandle file(handle);
        TestReader in(&file);
        if (in.Open() && in.Page() && in.Page()->EnsureHeader()) {
            // One position more than there are segments: the last one is the end of the last
            // segment, so each neighbouring pair encloses one segment.
            const KxUSegmentChain& segments = in.Page()->GetPageFile()->segments;
            for (int32_t i = 0; i <= segments.GetSegmentCount(); ++i)
                positions.push_back(segments.GetStoredPosition(i));
        }
        fclose(handle);
    }
    Bytes database;
    for (size_t i = 0; i + 1 < positions.size(); ++i) {
        if (positions[i + 1] > bytes.size() || positions[i] > positions[i + 1]) return {};
        z_stream zlib{};
        if (inflateInit(&zlib) != Z_OK) return {};
        zlib.next_in = const_cast<Bytes::value_type*>(bytes.data() + positions[i]);
        zlib.avail_in = uInt(positions[i + 1] - positions[i]);
        int result = Z_OK;
        uint8_t out[65536];
        // Runs until inflate returns something other than Z_OK: Z_STREAM_END at the end, or an
        // error for damaged or cut-off input. Only the filled part of the buffer is appended.
        while (result == Z_OK) {
            zlib.next_out = out;
            zlib.avail_out = sizeof out;
            result = inflate(&zlib, Z_NO_FLUSH);
            database.insert(database.end(), out, out + (sizeof out - zlib.avail_out));
        }
        inflateEnd(&zlib);
        // Each segment must be a complete zlib stream that uses up all its stored bytes; leftover
        // input would mean that the positions do not match the data.
        if (result != Z_STREAM_END || zlib.avail_in != 0) return {};
    }
    return database;
}

}  // namespace

// The owner's save: every segment loaded into the temporary file, which is then stored anew.
class PageStoreSaveTest : public PageStoreTest {
protected:
    bool Exec(const char* sql) {
        const bool done = sqlite3_exec(connection->GetHandle(), sql, nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!done) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(connection->GetHandle());
        return done;
    }

    void SaveTemporary(const std::string& container) {
        // Has to come before the write: segments not yet decoded are zeros in the temporary file
        // and would be stored as such.
        ASSERT_TRUE(reader->Page()->LoadAll());
        ASSERT_TRUE(WriteContainer(container, TemporaryPath(), {}));
    }

    // Same order as in TearDown, with handle set to null so that the test can open the next
    // container and TearDown does not close this one again.
    void CloseContainer() {
        KxUSQLitePageVFS::SetPageLoading(0);
        connection.reset();
        reader.reset();
        if (handle) fclose(handle);
        handle = nullptr;
    }

    // Opened through the VFS, the stored database is sound and holds the rows of the plain file.
    void ExpectStoredLike(const std::string& container, const std::string& plain) {
        // Expects the previous container to be closed already. The integrity check walks the whole
        // database, so it also needs the segments to decode to sound pages.
        OpenContainer(container);
        OpenDatabase();
        std::string check;
        EXPECT_EQ(Query("PRAGMA integrity_check", &check), SQLITE_OK);
        EXPECT_EQ(check, "ok\n");
        std::string content;
        EXPECT_EQ(Query(kContent, &content), SQLITE_OK);
        EXPECT_TRUE(content == QueryPlain(plain, kContent));
        CloseContainer();
    }
};

TEST_F(PageStoreSaveTest, VacuumedDatabaseIsStoredVacuumed) {
    const std::string plain = dir.File("plain.db");
    ASSERT_TRUE(ExecPlain(plain, RowsSql(14000, 400)));
    ASSERT_TRUE(ExecPlain(plain, kDeleteRows));
    const Bytes deleted = Load(plain);
    ASSERT_GT(deleted.size(), 6u << 20);
    // The deleted rows' texts are still in the file, in pages SQLite only marked free.
    ASSERT_NE(Find(deleted, "deleted "), std::string::npos);
    ASSERT_TRUE(WriteContainer(dir.File("c0.zor"), plain, {}));
    ASSERT_TRUE(StoredDatabase(dir.File("c0.zor")) == deleted);

    Bytes previous;
    // Cycle 1 turns c0 into c1 and cycle 2 turns c1 into c2, so the second one vacuums a database
    // that came out of a save. The plain file is vacuumed in step and serves as the expected
    // result, byte for byte.
    for (int32_t cycle = 1; cycle <= 2; ++cycle) {
        SCOPED_TRACE(cycle);
        const std::string from = dir.File("c" + std::to_string(cycle - 1) + ".zor");
        const std::string to = dir.File("c" + std::to_string(cycle) + ".zor");
        ASSERT_TRUE(ExecPlain(plain, "VACUUM"));
        const Bytes vacuumed = Load(plain);
        // Only 3500 of the 14000 rows are left, about a quarter, so the vacuumed file must be less
        // than half as large.
        ASSERT_LT(vacuumed.size(), deleted.size() / 2);
        OpenContainer(from);
        OpenDatabase();
        ASSERT_TRUE(Exec("VACUUM"));
        // VACUUM ends by cutting the file, and the chunk has to follow. With the old size, a later
        // load would write stale segments behind the new end.
        EXPECT_EQ(reader->Page()->GetDatabaseSize(), vacuumed.size());
        SaveTemporary(to);
        CloseContainer();

        const Bytes stored = StoredDatabase(to);
        EXPECT_EQ(stored.size(), vacuumed.size());
        EXPECT_EQ(Find(stored, "deleted "), std::string::npos);
        EXPECT_TRUE(stored == vacuumed);
        ExpectStoredLike(to, plain);
        if (cycle == 2) {
            // Only the header's counters may move: file changes, schema cookie, version valid for.
            ASSERT_EQ(stored.size(), previous.size());
            Bytes counted = stored;
            for (const size_t at : {24, 40, 92}) std::copy_n(previous.begin() + at, 4, counted.begin() + at);
            EXPECT_TRUE(counted == previous);
        }
        previous = stored;
    }
}

TEST_F(PageStoreSaveTest, FreedPagesLeaveTheStoredDatabase) {
    struct Case {
        const char* name;
        const char* mode;
        std::string statements;
        bool loadingEnded;  // every segment loaded and page loading off before the statements
    };
    const Case cases[] = {
        {"auto-vacuum", "FULL", kDeleteHalf, false},
        {"incremental vacuum", "INCREMENTAL", std::string(kDeleteHalf) + "; PRAGMA incremental_vacuum",
         false},
        {"auto-vacuum after page loading ended", "FULL", kDeleteHalf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = dir.File(std::string(c.name) + ".db");
        // The mode comes before CREATE TABLE because SQLite can change from no auto-vacuum to one
        // of these modes only while the database has no tables, short of a VACUUM.
        ASSERT_TRUE(
            ExecPlain(plain, std::string("PRAGMA auto_vacuum = ") + c.mode + ";" + RowsSql(60, 100000)));
        const uint64_t before = Load(plain).size();
        ASSERT_TRUE(WriteContainer(dir.File("c.zor"), plain, {}));
        ASSERT_TRUE(ExecPlain(plain, c.statements));
        const Bytes after = Load(plain);
        // Half of the 60 rows are gone, so the file should be near half its size. This makes sure
        // that the workload really cuts it by a good part.
        ASSERT_LT(after.size(), before * 3 / 4);

        OpenContainer(dir.File("c.zor"));
        OpenDatabase();
        if (c.loadingEnded) {
            ASSERT_TRUE(reader->Page()->LoadAll());
            KxUSQLitePageVFS::SetPageLoading(0);
        }
        // The same statements that ran on the plain file now run through the VFS, so the two
        // results can be compared byte for byte.
        ASSERT_TRUE(Exec(c.statements.c_str()));
        // Once loading has ended the chunk is not told of the cut: nothing of it is loaded any more.
        EXPECT_EQ(reader->Page()->GetDatabaseSize(), c.loadingEnded ? before : after.size());
        // When loading ended earlier, LoadAll has nothing left to do, and the new container takes
        // its size from the temporary file itself, not from the larger size the chunk still
        // reports.
        SaveTemporary(dir.File("s.zor"));
        CloseContainer();
        EXPECT_TRUE(StoredDatabase(dir.File("s.zor")) == after);
        ExpectStoredLike(dir.File("s.zor"), plain);
    }
}

TEST_F(PageStoreTest, TruncateLoadsTheSegmentOfTheNewLastByte) {
    constexpr uint64_t kSegment = 65536;
    const Bytes original = Pattern(5 * kSegment + 300);
    const uint64_t whole = original.size();
    Save(dir.File("data.bin"), original);
    ASSERT_TRUE(WriteContainer(dir.File("c.zor"), dir.File("data.bin"), {}));
    // A copy whose third segment cannot decode.
    OpenContainer(dir.File("c.zor"));
    ASSERT_TRUE(reader->Page()->EnsureHeader());
    // The positions of segments 2 and 3 enclose the third segment's stored bytes, of which the
    // middle half is then overwritten in the copy.
    const uint64_t from = reader->Page()->GetPageFile()->segments.GetStoredPosition(2);
    const uint64_t to = reader->Page()->GetPageFile()->segments.GetStoredPosition(3);
    reader.reset();
    fclose(handle);
    handle = nullptr;
    Save(dir.File("bad.zor"), Load(dir.File("c.zor")));
    Patch(dir.File("bad.zor"), from + (to - from) / 4, Bytes(size_t((to - from) / 2), 0x5A));

    struct Case {
        const char* name;
        bool damaged;
        uint64_t size;
        int result;
        const char* loaded;  // per segment right after the truncation: decoded or past the cut
        uint64_t databaseSize;
    };
    // A cut to 2 * 65536 + 10 puts the last byte at 131081, in segment 2: that one is decoded, 3
    // to 5 are past the cut, and 0 and 1 wait, giving "001111". A cut to exactly 2 * 65536 ends at
    // 131071 in segment 1, so segment 2 is not needed and may even be damaged. A cut to 0 has no
    // last byte and decodes nothing.
    const Case cases[] = {
        {"to nothing", false, 0, SQLITE_OK, "111111", 0},
        {"inside a segment", false, 2 * kSegment + 10, SQLITE_OK, "001111", 2 * kSegment + 10},
        {"at a segment boundary", false, 2 * kSegment, SQLITE_OK, "011111", 2 * kSegment},
        {"inside the last segment", false, whole - 1, SQLITE_OK, "000001", whole - 1},
        {"to the stored size", false, whole, SQLITE_OK, "000000", whole},
        {"past the stored size", false, whole + 1000, SQLITE_OK, "000000", whole},
        {"into a damaged segment", true, 2 * kSegment + 10, SQLITE_IOERR_TRUNCATE, "000000", whole},
        {"before a damaged segment", true, 2 * kSegment, SQLITE_OK, "011111", 2 * kSegment},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenContainer(dir.File(c.damaged ? "bad.zor" : "c.zor"));
        KxUSQLitePageReadChunk* page = reader->Page();
        PrepareTemporary();
        std::vector<uint8_t> storage;
        sqlite3_file* opened = OpenMainFile(&storage);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->pMethods->xTruncate(opened, sqlite3_int64(c.size)), c.result);
        std::string loaded;
        for (int32_t i = 0; i < page->GetSegmentCount(); ++i) loaded += page->IsLoaded(i) ? '1' : '0';
        EXPECT_EQ(loaded, c.loaded);
        EXPECT_EQ(page->GetDatabaseSize(), c.databaseSize);
        EXPECT_EQ(page->GetPageFile()->GetLength(), int64_t(c.databaseSize));
        sqlite3_int64 length = 0;
        EXPECT_EQ(opened->pMethods->xFileSize(opened, &length), SQLITE_OK);
        // A refused truncation leaves the file at its full length. Past the stored size the file
        // does grow, while the chunk keeps its database size, since there is nothing more to
        // decode.
        EXPECT_EQ(uint64_t(length), c.result == SQLITE_OK ? c.size : whole);
        // Loading the rest writes nothing past the cut, and the bytes before it are the stored ones.
        EXPECT_EQ(page->LoadAll(), c.result == SQLITE_OK);
        EXPECT_EQ(opened->pMethods->xClose(opened), SQLITE_OK);
        if (c.result == SQLITE_OK) {
            // The stored bytes up to the smaller of the two sizes, then zeros up to the requested
            // one: 1000 of them in the case past the stored size, none in the others.
            Bytes expected(original.begin(), original.begin() + std::min(c.size, whole));
            expected.resize(c.size, 0);
            EXPECT_TRUE(Load(TemporaryPath()) == expected);
        }
        reader.reset();
        fclose(handle);
        handle = nullptr;
    }
}

}  // namespace sqlite_page_store_test
