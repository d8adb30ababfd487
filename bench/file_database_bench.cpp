// The file database element against SQLite alone, each pair in the same run (thread CPU time):
// - 10,000 rows inserted in one edit with the undo log on (the edit's undo record written first,
//   TEMP triggers logging every row) against the same inserts in one transaction of a plain
//   database without triggers;
// - the element's own part of undoing that edit (its redo record written, its undo record read,
//   the log replayed with the redo log recording) against SQLite deleting the same rows one by one
//   in one transaction; the kernel's replay around it is not part of it;
// - the document's Undo of that edit (the kernel's whole replay: the step decompressed, the lock
//   taken, the element's records written and read, the step recorded for redo) against the same
//   deletes, and against them with a trigger logging each deleted row as the replay's redo log does
//   (the row per change that the log writes);
// - a full scan of a database of about 64 MiB stored in a page chunk ("kxz" segments of 64 KiB),
//   opened in page mode and touched for the first time, against the same scan of the plain file
//   plus raw zlib inflate of the chunk's stored segments.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/file_database_element.h"
#include "kernel/file_database_element_testing.h"
#include "kernel/kernel.h"
#include "runtime/lock.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "runtime/sys_file.h"
#include "scene/archive.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "storage/chunk_file.h"
#include "storage/chunk_stream.h"
#include "storage/file_url.h"
#include "storage/object_stream.h"
#include "storage/segment_chunk_file.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_page_store.h"
#include "storage/sqlite_page_store_testing.h"
#include "storage/sqlite_undo_log.h"
#include "storage/stream_buffer.h"

namespace {

constexpr int32_t kInsertRows = 10000;
constexpr int32_t kScanRows = 120000;  // rows of about 560 bytes: 64 MiB and more
constexpr uint32_t kSegment = 65536;

std::string Folder() {
    static const std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string path =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/kx_file_database_bench_" + std::to_string(getpid());
        KxUSysFile::CreateDirectories8(path.c_str());
        return path;
    }();
    return folder;
}

std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return std::u16string(wide.GetData(), size_t(wide.GetLength()));
}

bool Exec(sqlite3* db, const std::string& sql) {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// ---- Inserts ----

const char* kCreateTable = "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, value REAL)";

// The editing side's logging: each insert leaves the entry that deletes its row again, and each
// delete of a replay the entry that inserts it back.
bool InstallUndoTrigger(sqlite3* db) {
    return Exec(
        db,
        "CREATE TEMP TRIGGER log_insert AFTER INSERT ON main.t FOR EACH ROW WHEN VQ_UNDO_ENABLED() = 1 "
        "BEGIN INSERT INTO vq_undolog(data_snip, data_table_name, data_change_type, data_rowid) "
        "VALUES (NULL, 't', 1, NEW.rowid); END;"
        "CREATE TEMP TRIGGER log_delete AFTER DELETE ON main.t FOR EACH ROW WHEN VQ_REDO_ENABLED() = 1 "
        "BEGIN INSERT INTO vq_redolog(data_snip, data_table_name, data_change_type, data_rowid) "
        "VALUES ('(rowid, id, name, value) VALUES (' || quote(OLD.rowid) || ', ' || quote(OLD.id) || "
        "', ' || quote(OLD.name) || ', ' || quote(OLD.value) || ')', 't', 2, OLD.rowid); END");
}

bool InsertRows(sqlite3* db) {
    sqlite3_stmt* insert = nullptr;
    if (!Exec(db, "BEGIN") || sqlite3_prepare_v2(db, "INSERT INTO t(name, value) VALUES (?1, ?2)", -1,
                                                 &insert, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    char name[32];
    for (int32_t i = 0; ok && i < kInsertRows; ++i) {
        const int length = std::snprintf(name, sizeof name, "row %d", i);
        sqlite3_bind_text(insert, 1, name, length, SQLITE_STATIC);
        sqlite3_bind_double(insert, 2, i * 0.5);
        ok = sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
    }
    sqlite3_finalize(insert);
    return Exec(db, "COMMIT") && ok;
}

// The element's record of a purpose, in 8-byte words as a sink's own buffers are.
struct Record {
    std::vector<uint64_t> words;
    size_t length = 0;
};

Record WriteRecord(KxOpFileDatabaseElement& element, int32_t purpose) {
    KxUStreamBuffer sink;
    {
        KxUWriteStream writer(&sink);
        writer.Begin(false, false);
        KxOpElementWriteContext context(&writer, purpose, nullptr, nullptr, nullptr);
        element.Write(context, 0);
        context.AttachStream(nullptr);
        writer.End();
    }
    Record record;
    record.length = sink.GetLength();
    record.words.resize(record.length / 8 + 1);
    std::memcpy(record.words.data(), sink.GetData(), record.length);
    return record;
}

bool ReadRecord(KxOpFileDatabaseElement& element, int32_t purpose, Record& record) {
    KxUStreamBuffer sink;
    sink.SetBuffer(record.words.data(), record.length, 1);
    KxUReadStream reader(&sink);
    if (!reader.Begin(false, false)) return false;
    {
        KxOpElementReadContext context(&reader, purpose, nullptr, nullptr, nullptr);
        element.Read(context, 0);
    }
    const bool read = reader.error == 0;
    reader.End(true);
    return read;
}

// A local element with the table and the editing side's TEMP triggers; false when it failed.
bool PrepareEditing(KxOpFileDatabaseElement& element) {
    element.PrepareUndo();
    sqlite3* db = element.connection ? element.connection->GetHandle() : nullptr;
    return element.undoLog && Exec(db, kCreateTable) && InstallUndoTrigger(db);
}

void BM_InsertsPlainTransaction(benchmark::State& state) {
    const std::string path = Folder() + "/plain_inserts.db";
    unlink(path.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || !Exec(db, "PRAGMA synchronous=OFF") ||
        !Exec(db, kCreateTable)) {
        state.SkipWithError("set-up failed");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        if (!InsertRows(db)) state.SkipWithError("inserts failed");
        state.PauseTiming();
        Exec(db, "DELETE FROM t");
        state.ResumeTiming();
    }
    sqlite3_close(db);
    unlink(path.c_str());
}

void BM_InsertsInAnEditWithTheUndoLog(benchmark::State& state) {
    KxOpFileDatabaseElement element;
    if (!PrepareEditing(element)) {
        state.SkipWithError("set-up failed");
        return;
    }
    sqlite3* db = element.connection->GetHandle();
    for (auto _ : state) {
        WriteRecord(element, KxOpElementRWContext::ePurposeUndo);
        if (!InsertRows(db)) state.SkipWithError("inserts failed");
        state.PauseTiming();
        if (element.undoLog->GetUndoLogEnd() < kInsertRows) state.SkipWithError("rows not logged");
        element.undoLog->SetUndoEnabled(0);
        Exec(db, "DELETE FROM t");
        element.OnUndoCleared();
        state.ResumeTiming();
    }
}

// The redo log of a plain connection and a trigger that fills it as the editing side's does, without
// the engine's functions: what logging each deleted row costs SQLite alone.
bool InstallPlainRedoLog(sqlite3* db) {
    return Exec(db,
                "CREATE TEMP TABLE vq_redolog (ID INTEGER PRIMARY KEY, data_snip TEXT, data_table_name TEXT, "
                "data_change_type INTEGER, data_rowid INTEGER);"
                "CREATE TEMP TRIGGER log_delete AFTER DELETE ON main.t FOR EACH ROW "
                "BEGIN INSERT INTO vq_redolog(data_snip, data_table_name, data_change_type, data_rowid) "
                "VALUES ('(rowid, id, name, value) VALUES (' || quote(OLD.rowid) || ', ' || quote(OLD.id) || "
                "', ' || quote(OLD.name) || ', ' || quote(OLD.value) || ')', 't', 2, OLD.rowid); END");
}

// The same rows deleted one by one, newest first, in one transaction; with argument 1 each delete
// is logged by a trigger as an undo's are (the log emptied outside the timing).
void BM_DeletesPlainTransaction(benchmark::State& state) {
    const bool logged = state.range(0) != 0;
    const std::string path = Folder() + "/plain_deletes.db";
    unlink(path.c_str());
    sqlite3* db = nullptr;
    sqlite3_stmt* remove = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK || !Exec(db, "PRAGMA synchronous=OFF") ||
        !Exec(db, kCreateTable) || (logged && !InstallPlainRedoLog(db)) ||
        sqlite3_prepare_v2(db, "DELETE FROM t WHERE rowid = ?1", -1, &remove, nullptr) != SQLITE_OK) {
        state.SkipWithError("set-up failed");
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool inserted = InsertRows(db) && (!logged || Exec(db, "DELETE FROM vq_redolog"));
        const sqlite3_int64 last = sqlite3_last_insert_rowid(db);
        state.ResumeTiming();
        bool ok = inserted && Exec(db, "BEGIN");
        for (sqlite3_int64 row = last; ok && row > last - kInsertRows; --row) {
            sqlite3_bind_int64(remove, 1, row);
            ok = sqlite3_step(remove) == SQLITE_DONE && sqlite3_reset(remove) == SQLITE_OK;
        }
        if (!Exec(db, "COMMIT") || !ok) state.SkipWithError("deletes failed");
    }
    sqlite3_finalize(remove);
    sqlite3_close(db);
    unlink(path.c_str());
}

// The element's own part of undoing the edit: the redo record written, then the undo record read,
// which replays the log (the kernel's replay around it is not measured here).
void BM_UndoOfTheEditInTheElement(benchmark::State& state) {
    KxOpFileDatabaseElement element;
    if (!PrepareEditing(element)) {
        state.SkipWithError("set-up failed");
        return;
    }
    sqlite3* db = element.connection->GetHandle();
    for (auto _ : state) {
        state.PauseTiming();
        Record edit = WriteRecord(element, KxOpElementRWContext::ePurposeUndo);
        const bool inserted = InsertRows(db);
        state.ResumeTiming();
        WriteRecord(element, KxOpElementRWContext::ePurposeUndoReplay);
        const bool undone = ReadRecord(element, KxOpElementRWContext::ePurposeUndoReplay, edit);
        state.PauseTiming();
        if (!inserted || !undone || element.replayCount != kInsertRows) state.SkipWithError("undo failed");
        element.OnRedoCleared();
        state.ResumeTiming();
    }
}

// The document's element with the table and the editing side's TEMP triggers; null when it failed.
KxOpFileDatabaseElement* DocumentElement(KxOpKernel* document) {
    KxOpFileDatabaseElement* element = file_database_testing::MakeDocumentElement(document);
    return element && PrepareEditing(*element) ? element : nullptr;
}

// One step of the document: the element's class locked, then the rows inserted.
bool InsertInAnEdit(KxOpKernel* document, KxOpFileDatabaseElement* element) {
    document->BeginEdit(u"Insert rows");
    bool inserted = false;
    {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpFileDatabaseElement::GetClass(), document, 0, nullptr);
        inserted = lock.GetRegistration() && InsertRows(element->connection->GetHandle());
    }
    document->EndEdit();
    return inserted;
}

void BM_UndoOfTheEditInTheDocument(benchmark::State& state) {
    auto document = std::make_unique<KxOpKernel>(nullptr);
    KxOpFileDatabaseElement* element = DocumentElement(document.get());
    if (!element) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool inserted = InsertInAnEdit(document.get(), element);
        state.ResumeTiming();
        const bool undone = document->Undo();
        state.PauseTiming();
        if (!inserted || !undone || element->replayCount != kInsertRows) state.SkipWithError("undo failed");
        document->ClearRedoHistory();
        state.ResumeTiming();
    }
}

// ---- Scans ----

std::string PlainPath() {
    return Folder() + "/plain_scan.db";
}

std::string ContainerPath() {
    return Folder() + "/stored.zor";
}

// The open container the document reader hands over with the pages.
struct Container : KxUDeletable {
    explicit Container(FILE* opened) : file(opened), chunkFile(opened), reader(&chunkFile) {}
    ~Container() override { std::fclose(file); }
    FILE* file;
    KxUChunkFileHandle chunkFile;
    KxTestPageReader reader;
};

// The stored segments' positions in the container, segments + 1; empty when building failed.
const std::vector<uint64_t>& StoredSegments() {
    static const std::vector<uint64_t> positions = [] {
        std::vector<uint64_t> found;
        sqlite3* db = nullptr;
        const bool built = sqlite3_open(PlainPath().c_str(), &db) == SQLITE_OK &&
                           Exec(db,
                                "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                                "CREATE TABLE big(id INTEGER PRIMARY KEY, name TEXT, data BLOB);"
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
                                    std::to_string(kScanRows) +
                                    ") INSERT INTO big SELECT i, printf('stored row %08d', i), "
                                    "randomblob(160) || zeroblob(380) FROM n;");
        sqlite3_close(db);
        const bool written =
            built && KxTestWritePageContainer(ContainerPath(), Wide(PlainPath()).c_str(), kSegment);
        FILE* again = written ? std::fopen(ContainerPath().c_str(), "rb") : nullptr;
        if (!again) return found;
        {
            KxUChunkFileHandle handle(again);
            KxTestPageReader in(&handle);
            if (in.Open() && in.Page() && in.Page()->EnsureHeader()) {
                const KxUSegmentChain& segments = in.Page()->GetPageFile()->segments;
                for (int32_t i = 0; i <= segments.GetSegmentCount(); ++i)
                    found.push_back(segments.GetStoredPosition(i));
            }
        }
        std::fclose(again);
        return found;
    }();
    return positions;
}

bool Scan(sqlite3* db) {
    sqlite3_stmt* scan = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*), sum(length(data)) FROM big", -1, &scan, nullptr) !=
        SQLITE_OK)
        return false;
    const bool ok = sqlite3_step(scan) == SQLITE_ROW && sqlite3_column_int64(scan, 0) == kScanRows;
    sqlite3_finalize(scan);
    return ok;
}

bool InflateStoredSegments(std::vector<uint8_t>* in, std::vector<uint8_t>* out) {
    const std::vector<uint64_t>& stored = StoredSegments();
    FILE* file = std::fopen(ContainerPath().c_str(), "rb");
    if (!file) return false;
    out->resize(kSegment);
    bool ok = true;
    for (size_t s = 0; ok && s + 1 < stored.size(); ++s) {
        const size_t length = size_t(stored[s + 1] - stored[s]);
        in->resize(length);
        ok = fseeko(file, off_t(stored[s]), SEEK_SET) == 0 &&
             std::fread(in->data(), 1, length, file) == length;
        uLongf produced = kSegment;
        ok = ok && uncompress(out->data(), &produced, in->data(), uLong(length)) == Z_OK;
        benchmark::DoNotOptimize(out->data());
    }
    std::fclose(file);
    return ok;
}

bool CheckStored(benchmark::State& state) {
    if (!StoredSegments().empty()) return true;
    state.SkipWithError("building the stored database failed");
    return false;
}

void BM_ScanPlainFilePlusInflate(benchmark::State& state) {
    if (!CheckStored(state)) return;
    std::vector<uint8_t> in, out;
    for (auto _ : state) {
        sqlite3* db = nullptr;
        const bool ok =
            sqlite3_open_v2(PlainPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            Scan(db) && InflateStoredSegments(&in, &out);
        sqlite3_close(db);
        if (!ok) state.SkipWithError("scan failed");
    }
}

// Opening the container, attaching the pages, the scan and the element's end (its temporary file
// removed) are all timed: the pages are touched for the first time by the scan.
void BM_ScanInPageMode(benchmark::State& state) {
    if (!CheckStored(state)) return;
    for (auto _ : state) {
        FILE* file = std::fopen(ContainerPath().c_str(), "rb");
        auto* container = file ? new Container(file) : nullptr;
        bool ok = container && container->reader.Open() && container->reader.Page();
        KxOpFileDatabaseElement element;
        element.localMode = 0;
        ok = ok && element.AttachPages(container->reader.Page(), true, nullptr, container);
        if (!ok) delete container;
        KxUSQLiteConnection* connection = ok ? element.OpenDatabase() : nullptr;
        if (!connection || !Scan(connection->GetHandle())) state.SkipWithError("scan failed");
    }
    KxUSQLitePageVFS::SetPageLoading(0);
}

BENCHMARK(BM_InsertsPlainTransaction)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertsInAnEditWithTheUndoLog)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeletesPlainTransaction)->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoOfTheEditInTheElement)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoOfTheEditInTheDocument)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanPlainFilePlusInflate)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanInPageMode)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    KxUString::Init();
    KxUChunkStream::Init();
    KxUFileURL::Init();
    KxUSysFile::SetDefaultDirectory(Wide(Folder()).c_str());
    benchmark::Initialize(&argc, argv);
    {
        file_database_testing::DocumentScope document;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    KxUSysFile::SetDefaultDirectory(nullptr);
    unlink(PlainPath().c_str());
    unlink(ContainerPath().c_str());
    rmdir(Folder().c_str());
    KxUFileURL::Terminate();
    KxUChunkStream::Term();
    KxUString::Term();
    return 0;
}
