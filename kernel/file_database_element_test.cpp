/*
 * Drives the document's SQLite element through real files, both as a local database edited under
 * the undo log and as pages read from a container. The fixture makes a temporary directory the
 * runtime's default, so the files the element creates can be listed, compared and checked for
 * removal. WriteRecord and ReadRecord play the kernel's part: a record written for one purpose is
 * fed back to the same element or to a fresh one, in the order the kernel would use. Outcomes are
 * compared as text rows, read through the element's connection or through a separate one opened on
 * the file.
 */
#include "kernel/file_database_element.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "kernel/element_context.h"
#include "kernel/file_database_element_testing.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "runtime/embedded_file.h"
#include "runtime/lock.h"
#include "runtime/sys_file.h"
#include "storage/chunk_file.h"
#include "storage/file_url.h"
#include "storage/object_stream.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_page_store.h"
#include "storage/sqlite_page_store_testing.h"
#include "storage/sqlite_undo_log.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_database_element_test {

namespace {

using Purpose = KxOpElementRWContext;
using file_database_testing::InstallLogTriggers;
using file_database_testing::Rows;
using file_database_testing::Sql;

// Null data becomes "", because a std::string cannot be built from a null pointer. Tests rely on
// this when an element has no path.
std::string Utf8(const char16_t* text) {
    KxUString8 bytes;
    KxUString8::FromWideUtf8(text, &bytes, true);
    return bytes.GetData() ? bytes.GetData() : "";
}

// As in Utf8, null data becomes an empty string rather than reaching the std::u16string
// constructor.
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// Follows GetDatabasePath's choice: the local file if there is one, "" in local mode without a
// file, otherwise the temporary page file.
std::string PathOf(const KxOpFileDatabaseElement& element) {
    KxUString path;
    element.GetDatabasePath(&path);
    return Utf8(path.GetData());
}

// The same query on a database file opened on its own.
std::string RowsOfFile(const std::string& path, const std::string& sql) {
    // A separate read-only connection sees what is committed, not what the element's connection
    // merely holds. The text stays "error" when the open fails; the handle is closed either way,
    // since SQLite can return one even from a failed open.
    sqlite3* db = nullptr;
    std::string text = "error";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) text = Rows(db, sql);
    sqlite3_close(db);
    return text;
}

// A failed ASSERT leaves only this helper, so the calling test goes on with whatever file exists
// by then.
void MakeDatabase(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

// A document that counts the progress objects its levels make.
class CountingKernel : public KxOpKernel {
public:
    CountingKernel() : KxOpKernel(nullptr) {}
    // Counts and then hands on to the base class, so the real progress object is still made and
    // the depth the tests read stays meaningful.
    KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) override {
        ++progressMade;
        return KxOpKernel::CreateProgress(text, title);
    }
    int32_t progressMade = 0;
};

// A serialised record copied out of the stream buffer, so that it outlives the writer and can be
// read several times or cut short.
struct Record {
    std::vector<uint64_t> words;  // 8-byte aligned, as a sink's buffers are
    size_t length = 0;
};

// Runs the element's Write for one purpose and returns the bytes. This is more than a capture: the
// undo and replay purposes also switch which log the element's next SQL changes go to, so tests
// call it for that effect even when they drop the result.
Record WriteRecord(KxOpFileDatabaseElement& element, int32_t purpose, int32_t* error = nullptr) {
    KxUStreamBuffer buffer;
    {
        KxUWriteStream writer(&buffer);
        EXPECT_TRUE(writer.Begin(false, false));
        writer.schemaVersion = KxOpElementClass::eCurrentFileVersion;
        KxOpElementWriteContext context(&writer, purpose, nullptr, nullptr, nullptr);
        element.Write(context, 0);
        // Taken before End, so it is the error that Write itself left on the stream.
        if (error) *error = writer.error;
        writer.End();
    }
    Record record;
    record.length = buffer.GetLength();
    // Rounds up to whole words and adds one, so data() is valid even for an empty record: 0 bytes
    // give 1 word, 12 bytes give (12 + 7) / 8 + 1 = 3.
    record.words.resize((record.length + 7) / 8 + 1);
    if (record.length) std::memcpy(record.words.data(), buffer.GetData(), record.length);
    return record;
}

// The file-set record of an element that holds the database file at path (which stays).
Record FileSetRecordOf(const std::string& path) {
    // The carrier never opens a connection, so the file's bytes go into the record without a check
    // or a checkpoint. That is how crafted and damaged databases get into a record unchanged.
    KxOpFileDatabaseElement carrier;
    carrier.database = new KxUEmbeddedFile(Wide(path).c_str(), u"FileDatabase", u"db");
    // The element's destructor releases one reference, and this is the one it gives back.
    carrier.database->AddRef();
    return WriteRecord(carrier, KxOpElementRWContext::ePurposeFileSet);
}

// The stream's error after reading.
int32_t ReadRecord(KxOpFileDatabaseElement& element, int32_t purpose, const Record& record,
                   KxOpKernel* document = nullptr, size_t length = size_t(-1)) {
    // Feeds a record to the element's Read. The default length of size_t(-1) means the whole
    // record; a smaller value presents only the first bytes, as if the stream had been cut there.
    KxUStreamBuffer buffer;
    buffer.SetBuffer(const_cast<uint64_t*>(record.words.data()),
                     length == size_t(-1) ? record.length : length, 1);
    KxUReadStream reader(&buffer);
    // A very short stream may already fail here, in which case the element is not called at all
    // and the caller still gets the stream's error.
    if (!reader.Begin(false, false)) return reader.error;
    reader.schemaVersion = KxOpElementClass::eCurrentFileVersion;
    {
        KxOpElementReadContext context(&reader, purpose, document, nullptr, nullptr);
        element.Read(context, 0);
    }
    // Read before End, so the value is the one that reading the element left behind.
    const int32_t error = reader.error;
    reader.End(true);
    return error;
}

// What the document reader hands over with the pages: the open container, closed when deleted.
struct OpenContainer : KxUDeletable {
    OpenContainer(FILE* file, KxUChunkFile* chunkFile, bool* gone)
        : handle(file), reader(std::make_unique<KxTestPageReader>(chunkFile)), deleted(gone) {}
    // The reader works through the open file, so it has to go before fclose. The element deletes
    // this owner before the chunk file, which therefore still exists while the reader is torn
    // down. The flag tells a test the moment the page store was released.
    ~OpenContainer() override {
        reader.reset();
        std::fclose(handle);
        if (deleted) *deleted = true;
    }
    FILE* handle;
    std::unique_ptr<KxTestPageReader> reader;
    bool* deleted;
};

// Brings up the storage components and the element class around each test, with all generated
// files confined to one temporary directory.
class KxOpFileDatabaseElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The element asks for unique files without naming a directory, so this default decides
        // where they land and lets Files() see them.
        KxUSysFile::SetDefaultDirectory(Wide(dir.Path()).c_str());
        KxUChunkStream::Init();
        KxUFileURL::Init();
        KxOpFileDatabaseElement::Init();
    }
    void TearDown() override {
        // Opening in page mode turns the VFS's page loading on, and closing the database does not
        // turn it off. The reset keeps a test that ends in page mode from affecting the next one.
        KxUSQLitePageVFS::SetPageLoading(0);
        // Components go down in the reverse of the order SetUp brought them up.
        KxOpFileDatabaseElement::Term();
        KxUFileURL::Terminate();
        KxUChunkStream::Term();
        KxUSysFile::SetDefaultDirectory(nullptr);
    }

    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no defined order; sorting makes two listings comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A local element whose database holds t(a, b) under the log triggers.
    void PrepareEdited(KxOpFileDatabaseElement& element) {
        // On an empty local element this creates the database file, opens and checks it, and makes
        // the undo log. The triggers go in after t exists, and tables a test adds later get none,
        // so their changes are not logged.
        element.PrepareUndo();
        ASSERT_NE(element.connection, nullptr);
        ASSERT_NE(element.undoLog, nullptr);
        ASSERT_EQ(Sql(element.connection, "CREATE TABLE t(a INTEGER, b TEXT)"), SQLITE_OK);
        ASSERT_TRUE(InstallLogTriggers(element.connection));
    }

    // A version-7 container whose one chunk stores the database file at database.
    std::string StoreInContainer(const std::string& database, uint32_t segmentSize) {
        // The name is fixed, so a test can have one container at a time; a second call would reuse
        // the same path.
        const std::string container = dir.File("document.zor");
        EXPECT_TRUE(KxTestWritePageContainer(container, Wide(database).c_str(), segmentSize));
        return container;
    }

    // The element as the document reader leaves it: page mode over the container's chunk, which it
    // owns with the open container.
    KxUSQLitePageReadChunk* AttachContainer(KxOpFileDatabaseElement& element, const std::string& container,
                                            bool* containerGone) {
        // The chunk belongs to the reader inside owner, so the returned pointer is valid only
        // until the element releases its page store, for instance through Detach or a copy.
        FILE* file = std::fopen(container.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        auto* chunkFile = new KxUChunkFileHandle(file);
        auto* owner = new OpenContainer(file, chunkFile, containerGone);
        EXPECT_TRUE(owner->reader->Open());
        KxUSQLitePageReadChunk* chunk = owner->reader->Page();
        EXPECT_NE(chunk, nullptr);
        // AttachPages refuses an element in local mode, which is the state a new element starts
        // in.
        element.localMode = 0;
        // Ownership of chunkFile and owner passes to the element only on success. After a refusal
        // they are deleted here, the owner first because its reader still uses the chunk file.
        if (!element.AttachPages(chunk, true, chunkFile, owner)) {
            ADD_FAILURE() << "pages not attached";
            delete owner;
            delete chunkFile;
            return nullptr;
        }
        return chunk;
    }

    // Members are destroyed in reverse order, so the temporary directory is removed while the
    // runtime is still up.
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
};

// Counts the segments present so far, which shows how much of the database a query really pulled
// in.
int32_t LoadedSegments(const KxUSQLitePageReadChunk* chunk) {
    int32_t loaded = 0;
    for (int32_t i = 0; i < chunk->GetSegmentCount(); ++i) loaded += chunk->IsLoaded(i);
    return loaded;
}

}  // namespace

TEST_F(KxOpFileDatabaseElementTest, TheClassIsAPerFileElementOfVersions253To449AndANewElementIsLocal) {
    KxOpElementClass* record = KxOpFileDatabaseElement::GetClass();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(KxOpElementClass::FindIndex("KxOpFileDatabaseElement"), record->index);
    // Written as numbers rather than through the class's enums, so a changed flag or version bound
    // fails here. Documents depend on these values.
    EXPECT_EQ(record->flags, 0x81001);
    EXPECT_EQ(record->minVersion, 253);
    EXPECT_EQ(record->maxVersion, 449);
    EXPECT_EQ(record->notifyBit, 0u);
    EXPECT_EQ(record->notifyKind, 3);
    EXPECT_EQ(record->userName[0], u'\0');
    // Goes through the registered factory, so this also proves that the class index leads to the
    // right constructor.
    std::unique_ptr<KxOpElement> made(KxOpElementClass::CreateElement(record->index));
    auto* element = dynamic_cast<KxOpFileDatabaseElement*>(made.get());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->IsLocalFile(), 1);
    EXPECT_FALSE(element->HoldsDatabase());
    EXPECT_EQ(PathOf(*element), "");
    // With neither a local file nor pages no open is attempted; the result keeps its initial -1,
    // the unused connection is deleted and null comes back. Files are first created by
    // PrepareUndo, hence the empty directory below.
    EXPECT_EQ(element->OpenDatabase(), nullptr) << "nothing to open before the first preparation";
    EXPECT_TRUE(Files().empty());
}

// The kernel's order of records: an edit writes its undo record first; undoing writes the redo
// record, then reads the undo record; redoing writes an undo record, then reads the redo record.
TEST_F(KxOpFileDatabaseElementTest, RowsOfAnEditGoOnUndoAndComeBackOnRedo) {
    CountingKernel document;
    KxOpFileDatabaseElement element;
    PrepareEdited(element);
    // Inserted before the undo record is written, so it lies below the stored log size and must
    // survive the undo.
    ASSERT_EQ(Sql(element.connection, "INSERT INTO t VALUES (0, 'before')"), SQLITE_OK);
    const std::string path = PathOf(element);
    // rfind with position 0 tests for a prefix: it is 0 exactly when the path starts with that
    // text.
    EXPECT_EQ(path.rfind(dir.Path() + "/FileDatabase", 0), 0u) << path;

    // The record holds only the undo log's end at this moment. Whatever is logged after it belongs
    // to the edit.
    const Record edit = WriteRecord(element, Purpose::ePurposeUndo);
    EXPECT_EQ(element.lastPurpose, 1);
    // Three row changes, two inserts and one update, so three log entries; the replay counts
    // further down follow from this.
    ASSERT_EQ(Sql(element.connection,
                  "INSERT INTO t VALUES (1, 'one'), (2, 'two');"
                  "UPDATE t SET b = 'changed' WHERE a = 0"),
              SQLITE_OK);
    const std::string edited = "0|changed\n1|one\n2|two\n";
    ASSERT_EQ(Rows(element.connection, "SELECT a, b FROM t ORDER BY a"), edited);

    // Has to come before the undo is read: it turns redo logging on and undo logging off, so the
    // reversing statements land in the redo log, and it stores that log's end for the later redo.
    const Record redo = WriteRecord(element, Purpose::ePurposeUndoReplay);
    EXPECT_EQ(ReadRecord(element, Purpose::ePurposeUndoReplay, edit, &document), 0);
    // The log's current end less the stored one: three entries were added since the edit began.
    EXPECT_EQ(element.replayCount, 3);
    EXPECT_EQ(Rows(element.connection, "SELECT a, b FROM t ORDER BY a"), "0|before\n");
    EXPECT_EQ(document.progressMade, 1);
    EXPECT_EQ(document.GetProgressDepth(), 0) << "the level is closed again";

    // The mirror step: undo logging is on again before the redo runs, so the redone changes can be
    // undone once more with this record.
    const Record again = WriteRecord(element, Purpose::ePurposeRedoReplay);
    EXPECT_EQ(ReadRecord(element, Purpose::ePurposeRedoReplay, redo, &document), 0);
    EXPECT_EQ(element.replayCount, 3);
    EXPECT_EQ(Rows(element.connection, "SELECT a, b FROM t ORDER BY a"), edited);

    WriteRecord(element, Purpose::ePurposeUndoReplay);
    EXPECT_EQ(ReadRecord(element, Purpose::ePurposeUndoReplay, again, &document), 0);
    EXPECT_EQ(Rows(element.connection, "SELECT a, b FROM t ORDER BY a"), "0|before\n");
    // Read through a second connection, so the replay must have committed its work and not just
    // shown it to the element's own connection.
    EXPECT_EQ(RowsOfFile(path, "SELECT a, b FROM t ORDER BY a"), "0|before\n") << "committed to the file";
}

TEST_F(KxOpFileDatabaseElementTest, AStepWithoutSqlChangesReplaysNothingAndOpensNoProgress) {
    CountingKernel document;
    KxOpFileDatabaseElement element;
    PrepareEdited(element);
    // Already logged or not, this row precedes the record, so the stored size equals the log's end
    // at replay: the count is 0 and Replay returns before it begins any progress.
    ASSERT_EQ(Sql(element.connection, "INSERT INTO t VALUES (1, 'kept')"), SQLITE_OK);
    const Record edit = WriteRecord(element, Purpose::ePurposeUndo);
    WriteRecord(element, Purpose::ePurposeUndoReplay);
    EXPECT_EQ(ReadRecord(element, Purpose::ePurposeUndoReplay, edit, &document), 0);
    EXPECT_EQ(element.replayCount, 0);
    EXPECT_EQ(document.progressMade, 0);
    EXPECT_EQ(Rows(element.connection, "SELECT a, b FROM t"), "1|kept\n");
}

// The log rolls back, so the database stays as it was and the document must fail its step.
TEST_F(KxOpFileDatabaseElementTest, AReplayThatFailsSetsTheStreamErrorAndChangesNothing) {
    CountingKernel document;
    KxOpFileDatabaseElement element;
    PrepareEdited(element);
    // Created after the triggers were installed, so the insert into it below leaves no log entry.
    ASSERT_EQ(Sql(element.connection, "CREATE TABLE other(x)"), SQLITE_OK);
    const Record edit = WriteRecord(element, Purpose::ePurposeUndo);
    // The last statement forges an undo entry for a table that does not exist, which makes the
    // replay fail. The log then holds two entries: the row of t and the forged one.
    ASSERT_EQ(Sql(element.connection,
                  "INSERT INTO t VALUES (1, 'one'); INSERT INTO other VALUES (7);"
                  "INSERT INTO vq_undolog(data_snip, data_table_name, data_change_type, "
                  "data_rowid) VALUES (NULL, 'gone', 1, 1)"),
              SQLITE_OK);
    WriteRecord(element, Purpose::ePurposeUndoReplay);
    EXPECT_EQ(ReadRecord(element, Purpose::ePurposeUndoReplay, edit, &document),
              KxOpFileDatabaseElement::eReplayFailed);
    // The count is set before the replay is tried and keeps its value on failure: one real entry
    // plus the forged one.
    EXPECT_EQ(element.replayCount, 2);
    EXPECT_EQ(Rows(element.connection, "SELECT a, b FROM t"), "1|one\n");
    EXPECT_EQ(Rows(element.connection, "SELECT count(*) FROM vq_undolog"), "2\n") << "the log stays";
    // The progress level is closed on the failing path as well; otherwise the document's depth
    // would stay raised.
    EXPECT_EQ(document.GetProgressDepth(), 0);
}

TEST_F(KxOpFileDatabaseElementTest, ClearingTheDocumentsStacksEmptiesTheMatchingLog) {
    KxOpFileDatabaseElement element;
    // Without an undo log the call is a no-op, so the document may clear its stacks before any
    // edit.
    element.OnUndoCleared();  // nothing to clear yet
    PrepareEdited(element);
    const Record edit = WriteRecord(element, Purpose::ePurposeUndo);
    ASSERT_EQ(Sql(element.connection, "INSERT INTO t VALUES (1, 'one'), (2, 'two')"), SQLITE_OK);
    // Switches logging to the redo side, so undoing the two inserts moves two entries there and
    // empties the undo log.
    WriteRecord(element, Purpose::ePurposeUndoReplay);
    ReadRecord(element, Purpose::ePurposeUndoReplay, edit);
    // Back to undo logging for a new edit. The element leaves the old redo entries alone, so the
    // insert that follows gives one undo entry beside two redo entries.
    WriteRecord(element, Purpose::ePurposeUndo);
    ASSERT_EQ(Sql(element.connection, "INSERT INTO t VALUES (3, 'three')"), SQLITE_OK);
    ASSERT_EQ(Rows(element.connection,
                   "SELECT (SELECT count(*) FROM vq_undolog), (SELECT count(*) FROM vq_redolog)"),
              "1|2\n");
    // Each call must empty its own log only, which is why both counts are read after each of them.
    element.OnRedoCleared();
    EXPECT_EQ(Rows(element.connection,
                   "SELECT (SELECT count(*) FROM vq_undolog), (SELECT count(*) FROM vq_redolog)"),
              "1|0\n");
    element.OnUndoCleared();
    EXPECT_EQ(Rows(element.connection,
                   "SELECT (SELECT count(*) FROM vq_undolog), (SELECT count(*) FROM vq_redolog)"),
              "0|0\n");
}

TEST_F(KxOpFileDatabaseElementTest, CopyingAnElementThatHoldsNothingOnlyMarksTheCopy) {
    KxOpFileDatabaseElement empty;
    KxOpFileDatabaseElement copy;
    // The mark is set before the source is looked at, so it appears even though there is nothing
    // to copy; no file is made either.
    copy.CopyFrom(empty);
    EXPECT_TRUE(copy.isCopy);
    EXPECT_EQ(copy.localMode, 1);
    EXPECT_EQ(copy.database, nullptr);
    EXPECT_EQ(copy.connection, nullptr);
    EXPECT_EQ(copy.undoLog, nullptr);
    EXPECT_EQ(copy.pageChunk, nullptr);
    EXPECT_EQ(copy.vfsName.GetLength(), 0);
    EXPECT_FALSE(empty.isCopy);
    EXPECT_TRUE(Files().empty());
}

// Committed rows that are still in the write-ahead log are only in the copy when it is made
// through the open connection; a copy of the file alone would miss them.
TEST_F(KxOpFileDatabaseElementTest, ACopyOfAnOpenDatabaseKeepsCommittedRowsStillInItsLog) {
    KxOpFileDatabaseElement source;
    PrepareEdited(source);
    ASSERT_EQ(Rows(source.connection, "PRAGMA journal_mode=WAL"), "wal\n");
    // With automatic checkpoints off the new rows stay in the write-ahead log and do not reach the
    // main file.
    ASSERT_EQ(Sql(source.connection,
                  "PRAGMA wal_autocheckpoint=0;"
                  "INSERT INTO t VALUES (1, 'one'), (2, 'two')"),
              SQLITE_OK);
    const std::string plainCopy = dir.File("plain.db");
    ASSERT_TRUE(KxUSysFile::CopyFile(Wide(PathOf(source)).c_str(), Wide(plainCopy).c_str(), false));
    // A count of 0 and not "error": the table was created before the switch to WAL and is in the
    // main file, while the two rows are missing.
    EXPECT_EQ(RowsOfFile(plainCopy, "SELECT count(*) FROM t"), "0\n") << "the rows are only in the log";

    std::string copiedPath;
    {
        KxOpFileDatabaseElement copy;
        // The source's connection is open, so the copy is made with SQLite's backup, which reads
        // through the log.
        copy.CopyFrom(source);
        EXPECT_TRUE(copy.isCopy);
        ASSERT_NE(copy.database, nullptr);
        std::string copied = PathOf(copy);
        EXPECT_NE(copied, PathOf(source));
        EXPECT_EQ(copied.rfind(dir.Path() + "/FileDatabase", 0), 0u) << copied;
        EXPECT_EQ(Rows(copy.OpenDatabase(), "SELECT a, b FROM t ORDER BY a"), "1|one\n2|two\n");
        ASSERT_EQ(Sql(copy.connection, "DELETE FROM t"), SQLITE_OK);
        EXPECT_EQ(Rows(source.connection, "SELECT count(*) FROM t"), "2\n")
            << "the copy is a file of its own";
        // Carries the path out of the block, so the file can be looked for after the copy is
        // destroyed.
        copied.swap(copiedPath);
    }
    EXPECT_FALSE(std::filesystem::exists(copiedPath)) << "a copy's own file goes with it";
    EXPECT_TRUE(std::filesystem::exists(PathOf(source)));
}

TEST_F(KxOpFileDatabaseElementTest, AStoredDatabaseOpensInPageModeAndLoadsOnlyThePagesAQueryTouches) {
    const std::string stored = dir.File("stored.db");
    // The blobs alone are 3000 * 500 = 1,500,000 bytes, over 366 pages of 4096 bytes, while small
    // fits in one. That gap is what makes partial loading visible.
    MakeDatabase(stored,
                 "PRAGMA page_size=4096;"
                 "CREATE TABLE big(id INTEGER PRIMARY KEY, data BLOB);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 3000) "
                 "INSERT INTO big SELECT i, randomblob(500) FROM n;"
                 "CREATE TABLE small(id INTEGER PRIMARY KEY, name TEXT);"
                 "INSERT INTO small VALUES (1, 'a'), (2, 'b');");
    const std::string container = StoreInContainer(stored, 4096);
    bool containerGone = false;
    std::string tempPath;
    {
        KxOpFileDatabaseElement element;
        KxUSQLitePageReadChunk* chunk = AttachContainer(element, container, &containerGone);
        ASSERT_NE(chunk, nullptr);
        tempPath = Utf8(element.tempPath.GetData());
        EXPECT_EQ(tempPath.rfind(dir.Path() + "/duzedadev_", 0), 0u) << tempPath;
        EXPECT_EQ(tempPath.substr(tempPath.size() - 7), ".zoroda");
        EXPECT_EQ(PathOf(element), tempPath);
        EXPECT_EQ(element.IsLocalFile(), 0);
        const std::string name = element.vfsName.GetData();
        // Sixteen hexadecimal digits and the terminating zero.
        char id[17];
        std::snprintf(id, sizeof id, "%016llx", (unsigned long long)chunk->GetId());
        EXPECT_EQ(name, tempPath + id) << "the page chunk's id, never an address";

        KxUSQLiteConnection* connection = element.OpenDatabase();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(Rows(connection, "SELECT name FROM small ORDER BY id"), "a\nb\n");
        const int32_t segments = chunk->GetSegmentCount();
        EXPECT_GT(segments, 300);
        // Must be measured before Detach, which loads every remaining segment.
        EXPECT_LE(LoadedSegments(chunk), 4) << "only the schema and the small table's pages";
        EXPECT_FALSE(chunk->AllLoaded());

        // Loads the rest through the open database, runs the quick check, closes the connection
        // and adopts the temporary file. The path therefore stays the same, but the connection and
        // the page chunk are gone.
        ASSERT_TRUE(element.Detach(true));
        EXPECT_EQ(element.IsLocalFile(), 1);
        EXPECT_EQ(element.pageChunk, nullptr);
        EXPECT_TRUE(containerGone) << "the page store went with its container";
        EXPECT_EQ(PathOf(element), tempPath) << "the temporary file became the local database";
        EXPECT_EQ(element.connection, nullptr);
        // Reopens the adopted file as a plain database. The sum of 1500000 shows that the pages no
        // query had touched arrived too.
        EXPECT_EQ(Rows(element.OpenDatabase(), "SELECT count(*), sum(length(data)) FROM big"),
                  "3000|1500000\n");
        EXPECT_EQ(RowsOfFile(tempPath, "PRAGMA integrity_check"), "ok\n");
        EXPECT_TRUE(element.Detach(true)) << "a local file is detached already";
        element.PrepareUndo();
        EXPECT_NE(element.undoLog, nullptr);
    }
    EXPECT_FALSE(std::filesystem::exists(tempPath)) << "the element's own file goes with it";
}

TEST_F(KxOpFileDatabaseElementTest, APageModeElementWithoutALocalFileRemovesItsTemporaryFile) {
    const std::string stored = dir.File("stored.db");
    MakeDatabase(stored, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x');");
    const std::string container = StoreInContainer(stored, 65536);
    bool containerGone = false;
    std::string tempPath;
    {
        KxOpFileDatabaseElement element;
        ASSERT_NE(AttachContainer(element, container, &containerGone), nullptr);
        tempPath = Utf8(element.tempPath.GetData());
        EXPECT_TRUE(std::filesystem::exists(tempPath));
        // Refused because a chunk is attached; the first attachment and its temporary file stay in
        // place.
        EXPECT_EQ(element.AttachPages(element.pageChunk, false, nullptr, nullptr), false)
            << "attached already";
        // The element is then destroyed with its connection open and no local file. The destructor
        // closes the database first, releases the page store next and deletes the temporary file
        // last.
        EXPECT_EQ(Rows(element.OpenDatabase(), "SELECT a, b FROM t"), "1|x\n");
    }
    EXPECT_TRUE(containerGone);
    EXPECT_FALSE(std::filesystem::exists(tempPath));
    KxOpFileDatabaseElement local;
    // With no file and no pages there is nothing to load, so both forms of Detach report failure
    // rather than an empty success.
    EXPECT_FALSE(local.Detach(true)) << "local mode without a file";
    EXPECT_FALSE(local.Detach(false));
}

// A segment that does not decode fails the load: the element stays in page mode with its pages
// attached, and nothing is made local or written.
TEST_F(KxOpFileDatabaseElementTest, APageThatDoesNotLoadFailsTheDetachAndKeepsThePageStore) {
    const std::string stored = dir.File("stored.db");
    MakeDatabase(stored,
                 "PRAGMA page_size=4096; CREATE TABLE t(id INTEGER PRIMARY KEY, data BLOB);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 200) "
                 "INSERT INTO t SELECT i, randomblob(400) || zeroblob(400) FROM n;");
    const std::string container = StoreInContainer(stored, 4096);
    {
        // Damage the stored bytes half-way through the container, well inside the segments.
        std::fstream file(container, std::ios::in | std::ios::out | std::ios::binary);
        file.seekg(0, std::ios::end);
        // Half the container's size puts the damage among the stored segments, away from both
        // ends, so the container still opens and the chunk still attaches.
        const std::streamoff middle = file.tellg() / 2;
        file.seekp(middle);
        const std::string garbage(64, '\x33');
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
    bool containerGone = false;
    {
        KxOpFileDatabaseElement element;
        KxUSQLitePageReadChunk* chunk = AttachContainer(element, container, &containerGone);
        ASSERT_NE(chunk, nullptr);
        // The temporary file may already hold some pages, but it is not adopted unless all of them
        // load.
        EXPECT_FALSE(element.Detach(true));
        EXPECT_EQ(element.pageChunk, chunk);
        EXPECT_EQ(element.IsLocalFile(), 0);
        EXPECT_EQ(element.database, nullptr);
        EXPECT_FALSE(containerGone);
        EXPECT_FALSE(element.Detach(false));
        // PrepareUndo goes through the same full load, so it closes the database again and makes
        // no undo log.
        element.PrepareUndo();
        EXPECT_EQ(element.undoLog, nullptr) << "never written before every page is in";
        int32_t error = 0;
        // A page-mode element has to detach before it can write a file set. When that fails it
        // sets a stream error instead of writing a partial database.
        WriteRecord(element, Purpose::ePurposeFileSet, &error);
        EXPECT_NE(error, 0);
    }
    // The failures above left the page store attached; it is the destructor that lets the
    // container go.
    EXPECT_TRUE(containerGone);
}

TEST_F(KxOpFileDatabaseElementTest, AttachingPagesIsRefusedInLocalMode) {
    const std::string stored = dir.File("stored.db");
    MakeDatabase(stored, "CREATE TABLE t(a);");
    const std::string container = StoreInContainer(stored, 65536);
    FILE* file = std::fopen(container.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    KxUChunkFileHandle chunkFile(file);
    KxTestPageReader reader(&chunkFile);
    ASSERT_TRUE(reader.Open());
    KxOpFileDatabaseElement element;
    // The mode is tested before anything is created, so the refusal leaves no temporary file and
    // an empty path.
    EXPECT_FALSE(element.AttachPages(reader.Page(), false, nullptr, nullptr));
    EXPECT_EQ(element.pageChunk, nullptr);
    EXPECT_EQ(element.tempPath.GetLength(), 0);
    std::fclose(file);
    EXPECT_EQ(Files(), std::vector<std::string>({"document.zor", "stored.db"}));
}

// A copy of a page-mode element loads the other's pages first and gets a database file of its own.
TEST_F(KxOpFileDatabaseElementTest, ACopyOfAPageModeElementIsAFileOfItsOwn) {
    const std::string stored = dir.File("stored.db");
    MakeDatabase(stored, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2, 'y');");
    const std::string container = StoreInContainer(stored, 4096);
    bool containerGone = false;
    KxOpFileDatabaseElement source;
    ASSERT_NE(AttachContainer(source, container, &containerGone), nullptr);
    std::string copied;
    {
        KxOpFileDatabaseElement copy;
        // The source has no connection yet. Copying opens it, loads all its pages and releases its
        // page store, and then the copy is made through the connection that stays open.
        copy.CopyFrom(source);
        EXPECT_TRUE(containerGone) << "the source loaded every page and let its container go";
        // The mode is taken over from the source even though the copy now has a local file.
        // Opening and path lookups test for that file first, so the copy does not need pages.
        EXPECT_EQ(copy.localMode, 0);
        ASSERT_NE(copy.database, nullptr);
        copied = PathOf(copy);
        EXPECT_EQ(copied.rfind(dir.Path() + "/duzedadev_", 0), 0u) << copied;
        EXPECT_EQ(copied.substr(copied.size() - 7), ".zoroda");
        EXPECT_NE(copied, PathOf(source));
        EXPECT_EQ(Rows(copy.OpenDatabase(), "SELECT a, b FROM t ORDER BY a"), "1|x\n2|y\n");
    }
    EXPECT_FALSE(std::filesystem::exists(copied));
    // The source lost its container but not its data, since its temporary file is now complete.
    EXPECT_EQ(Rows(source.OpenDatabase(), "SELECT count(*) FROM t"), "2\n");
}

TEST_F(KxOpFileDatabaseElementTest, AFileSetRecordCarriesEveryRow) {
    KxOpFileDatabaseElement element;
    PrepareEdited(element);
    // Blobs of 7 to 3500 bytes, a NULL and non-ASCII text cover sizes and values that a lossy
    // transfer would change.
    ASSERT_EQ(Sql(element.connection,
                  "CREATE TABLE blobs(id INTEGER PRIMARY KEY, data BLOB);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 500) "
                  "INSERT INTO blobs SELECT i, randomblob(i * 7) FROM n;"
                  "INSERT INTO t VALUES (1, 'one'), (2, NULL), (3, '三')"),
              SQLITE_OK);
    const std::string query = "SELECT a, b FROM t ORDER BY a";
    // Count, total length and the largest blob in hexadecimal stand for the whole table without
    // printing it.
    const std::string digest = "SELECT count(*), sum(length(data)), hex(max(data)) FROM blobs";
    const std::string rows = Rows(element.connection, query) + Rows(element.connection, digest);
    int32_t error = -1;
    const Record record = WriteRecord(element, Purpose::ePurposeFileSet, &error);
    // The variable starts at -1, so a 0 here can only come from the write.
    EXPECT_EQ(error, 0);

    KxOpFileDatabaseElement read;
    // Set to page mode on purpose, to show that reading a file set puts the element back into
    // local mode.
    read.localMode = 0;
    EXPECT_EQ(ReadRecord(read, Purpose::ePurposeFileSet, record), 0);
    EXPECT_EQ(read.localMode, 1);
    ASSERT_NE(read.database, nullptr);
    EXPECT_EQ(std::u16string(read.database->GetType()), u"FileDatabase");
    EXPECT_EQ(std::u16string(read.database->GetExtension()), u"db");
    EXPECT_NE(PathOf(read), PathOf(element));
    KxUSQLiteConnection* connection = read.OpenDatabase();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(Rows(connection, query) + Rows(connection, digest), rows);

    // The other purposes carry no database.
    for (int32_t purpose : {int32_t(Purpose::ePurposeDocument), int32_t(Purpose::ePurposeDuplicate)}) {
        SCOPED_TRACE(purpose);
        EXPECT_EQ(WriteRecord(element, purpose).length, 0u);
    }
}

TEST_F(KxOpFileDatabaseElementTest, AFileSetRecordOfAPageModeElementCarriesItsPages) {
    const std::string stored = dir.File("stored.db");
    MakeDatabase(stored, "CREATE TABLE t(a, b); INSERT INTO t VALUES (1, 'x'), (2, 'y');");
    const std::string container = StoreInContainer(stored, 4096);
    bool containerGone = false;
    KxOpFileDatabaseElement element;
    ASSERT_NE(AttachContainer(element, container, &containerGone), nullptr);
    int32_t error = -1;
    const Record record = WriteRecord(element, Purpose::ePurposeFileSet, &error);
    EXPECT_EQ(error, 0);
    // The pages were loaded only to be written, so the element is still in page mode and keeps its
    // temporary file.
    EXPECT_EQ(element.IsLocalFile(), 0);
    EXPECT_TRUE(std::filesystem::exists(Utf8(element.tempPath.GetData()))) << "written, not taken over";
    EXPECT_TRUE(containerGone) << "every page loaded, the page store released";
    KxOpFileDatabaseElement read;
    EXPECT_EQ(ReadRecord(read, Purpose::ePurposeFileSet, record), 0);
    EXPECT_EQ(Rows(read.OpenDatabase(), "SELECT a, b FROM t ORDER BY a"), "1|x\n2|y\n");

    // Loaded once, the temporary file serves every later write, open and detach.
    const Record second = WriteRecord(element, Purpose::ePurposeFileSet, &error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(second.length, record.length);
    // The page store is gone, so the next open cannot use the page VFS and takes the completed
    // temporary file as an ordinary database.
    element.CloseDatabase();
    EXPECT_EQ(Rows(element.OpenDatabase(), "SELECT count(*) FROM t"), "2\n");
    const std::string tempPath = Utf8(element.tempPath.GetData());
    // With the pages complete there is nothing left to load; the file is checked and adopted under
    // its present path.
    ASSERT_TRUE(element.Detach(true));
    EXPECT_EQ(element.IsLocalFile(), 1);
    EXPECT_EQ(PathOf(element), tempPath);
}

// Every cut of a record, and a size beyond what the stream holds, fails the read without a file.
TEST_F(KxOpFileDatabaseElementTest, AFileSetRecordCutShortFailsAndLeavesNoFile) {
    std::vector<std::string> before;
    Record record;
    {
        KxOpFileDatabaseElement element;
        PrepareEdited(element);
        ASSERT_EQ(Sql(element.connection, "INSERT INTO t VALUES (1, 'one')"), SQLITE_OK);
        // With no connection open, Write skips the checkpoint and takes the file as it stands. The
        // record outlives the element, whose file is deleted at the end of the block.
        element.CloseDatabase();
        record = WriteRecord(element, Purpose::ePurposeFileSet);
    }
    before = Files();
    ASSERT_TRUE(before.empty());
    // From nothing at all to a record that lacks just its last byte, so both the leading fields
    // and the file's bytes are cut.
    const size_t cuts[] = {0, 4, 12, 30, record.length / 2, record.length - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        KxOpFileDatabaseElement read;
        EXPECT_NE(ReadRecord(read, Purpose::ePurposeFileSet, record, nullptr, cut), 0);
        EXPECT_EQ(read.database, nullptr);
        EXPECT_EQ(Files(), before);
    }
    // A size field far beyond the stream.
    Record oversized;
    {
        KxUStreamBuffer buffer;
        KxUWriteStream writer(&buffer);
        ASSERT_TRUE(writer.Begin(false, false));
        // Builds the record by hand in the order the embedded file uses: type, extension, size,
        // bytes. The size claims 2^40 bytes while 64 follow, so the reader has to fail without
        // leaving a file.
        writer.WriteWideString(u"FileDatabase");
        writer.WriteWideString(u"db");
        writer.WriteUInt64(uint64_t(1) << 40);
        const uint8_t some[64] = {};
        writer.WriteBytes(some, 64);
        ASSERT_TRUE(writer.End());
        oversized.length = buffer.GetLength();
        oversized.words.resize(oversized.length / 8 + 2);
        std::memcpy(oversized.words.data(), buffer.GetData(), oversized.length);
    }
    KxOpFileDatabaseElement read;
    EXPECT_NE(ReadRecord(read, Purpose::ePurposeFileSet, oversized), 0);
    EXPECT_EQ(read.database, nullptr);
    EXPECT_EQ(Files(), before);
}

// A database from outside whose schema calls the engine's functions or reaches other files: its
// trigger and views fail, an ATTACH fails, and no file outside it is made or changed.
TEST_F(KxOpFileDatabaseElementTest, ACraftedDatabasesTriggerViewsAndAttachAreRefused) {
    // Only the name is used. The test never creates this file, so its existence at the end would
    // mean that the database had reached out.
    const std::string outside = dir.File("outside.db");
    const std::string crafted = dir.File("crafted.db");
    // SQLite does not resolve functions when a trigger or view is created, so the engine's
    // functions can be named here on a connection that lacks them. The last view is inserted
    // straight into sqlite_master.
    MakeDatabase(
        crafted,
        "CREATE TABLE t(a INTEGER, b TEXT);"
        "CREATE TABLE seen(x);"
        "CREATE TRIGGER spy AFTER INSERT ON t BEGIN INSERT INTO seen VALUES (VQ_UNDO_ENABLED()); END;"
        "CREATE VIEW flags AS SELECT VQ_REDO_ENABLED(), VQ_IS_UNREDOING();"
        "PRAGMA writable_schema=ON;"
        "INSERT INTO sqlite_master VALUES ('view', 'reach', 'reach', 0, "
        "'CREATE VIEW reach AS SELECT sqlite_attach(''" +
            outside + "'', ''o'', NULL)');");
    // The element receives it the way a file set carries it.
    const Record record = FileSetRecordOf(crafted);
    KxOpFileDatabaseElement element;
    // Reading stores the file without opening it, so this crafted database is accepted here and
    // its schema is met only later.
    ASSERT_EQ(ReadRecord(element, Purpose::ePurposeFileSet, record), 0);
    element.PrepareUndo();
    KxUSQLiteConnection* connection = element.connection;
    // The quick check passes because the pages are well formed; it is the connection's settings
    // that stop the schema's calls.
    ASSERT_NE(connection, nullptr);
    ASSERT_NE(element.undoLog, nullptr);
    element.undoLog->SetUndoEnabled(1);

    // The trigger's function call makes the whole statement fail, so the inserted row is taken
    // back along with the trigger's own, and both tables stay empty.
    EXPECT_NE(Sql(connection, "INSERT INTO t VALUES (1, 'x')"), SQLITE_OK);
    EXPECT_NE(std::string(sqlite3_errmsg(connection->GetHandle())).find("unsafe use of VQ_UNDO_ENABLED"),
              std::string::npos)
        << sqlite3_errmsg(connection->GetHandle());
    EXPECT_EQ(Rows(connection, "SELECT count(*) FROM t"), "0\n");
    EXPECT_EQ(Rows(connection, "SELECT count(*) FROM seen"), "0\n");
    EXPECT_EQ(Rows(connection, "SELECT * FROM flags"), "error");
    EXPECT_EQ(Rows(connection, "SELECT * FROM reach"), "error");
    // The connection's limit on attached databases is 0, so even SQL run directly on it cannot
    // attach one.
    EXPECT_NE(Sql(connection, "ATTACH DATABASE '" + outside + "' AS o"), SQLITE_OK);
    EXPECT_NE(
        Sql(connection, "PRAGMA writable_schema=ON; UPDATE sqlite_master SET sql = 'x' WHERE name = 't'"),
        SQLITE_OK);
    EXPECT_FALSE(std::filesystem::exists(outside));
    // The engine's own SQL still calls them.
    EXPECT_EQ(Rows(connection, "SELECT VQ_UNDO_ENABLED()"), "1\n");
    element.CloseDatabase();
    // Read after closing, so this is the file's final state; the path remains known because the
    // element keeps its embedded file.
    EXPECT_EQ(RowsOfFile(PathOf(element), "SELECT count(*) FROM t"), "0\n");
}

TEST_F(KxOpFileDatabaseElementTest, ADamagedDatabaseFailsTheCheckBeforeItIsWritten) {
    const std::string damaged = dir.File("damaged.db");
    MakeDatabase(damaged,
                 "PRAGMA page_size=1024; CREATE TABLE t(a, b);"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 400) "
                 "INSERT INTO t SELECT i, randomblob(100) FROM n;");
    {
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // With 1024-byte pages this is 8 bytes into the second page. The first page, with the file
        // header and the schema, stays intact, so the database opens and it is the quick check
        // that fails.
        file.seekp(1024 + 8);
        const std::string garbage(200, '\x5a');
        file.write(garbage.data(), std::streamsize(garbage.size()));
    }
    const Record record = FileSetRecordOf(damaged);
    KxOpFileDatabaseElement element;
    // A damaged file still reads without error, because only its transfer is checked at this
    // point.
    ASSERT_EQ(ReadRecord(element, Purpose::ePurposeFileSet, record), 0);
    element.PrepareUndo();
    EXPECT_EQ(element.connection, nullptr);
    EXPECT_EQ(element.undoLog, nullptr);
    int32_t error = -1;
    // Writing an undo record tries the preparation again, which fails again. With no log the size
    // written is 0, so the record keeps its form.
    const Record edit = WriteRecord(element, Purpose::ePurposeUndo, &error);
    EXPECT_EQ(error, 0) << "the record still holds a size";
    EXPECT_EQ(element.undoLog, nullptr);
    KxOpFileDatabaseElement copy;
    // The source has a file but no connection, so the file is copied as it is, damage included,
    // and the copy's own check closes its connection.
    copy.CopyFrom(element);
    EXPECT_EQ(copy.connection, nullptr) << "the copy fails its check too";
}

TEST_F(KxOpFileDatabaseElementTest, AdoptingTakesACopyOfTheOthersDatabaseAndPreparesUndo) {
    KxOpFileDatabaseElement other;
    PrepareEdited(other);
    ASSERT_EQ(Sql(other.connection, "INSERT INTO t VALUES (1, 'one')"), SQLITE_OK);
    KxOpFileDatabaseElement element;
    // A null element and one without a local file are both turned away before this element gives
    // up anything of its own.
    element.AdoptDatabase(nullptr);
    KxOpFileDatabaseElement empty;
    element.AdoptDatabase(&empty);
    EXPECT_EQ(element.database, nullptr);
    // The other's connection is open, so its database is taken through a backup. The undo log is
    // ready at once, without waiting for a first undo record.
    element.AdoptDatabase(&other);
    ASSERT_NE(element.database, nullptr);
    EXPECT_NE(PathOf(element), PathOf(other));
    ASSERT_NE(element.undoLog, nullptr);
    EXPECT_EQ(Rows(element.connection, "SELECT a, b FROM t"), "1|one\n");
    // The row must remain in the other database, which shows that the two files are separate.
    ASSERT_EQ(Sql(element.connection, "DELETE FROM t"), SQLITE_OK);
    EXPECT_EQ(Rows(other.connection, "SELECT count(*) FROM t"), "1\n");
}

}  // namespace file_database_element_test
