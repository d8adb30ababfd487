// Undo and redo entries are applied newest first inside one transaction; every statement is made
// from wide text and stepped once, and succeeds only when preparing gave 0 and stepping 101.
#include "storage/sqlite_undo_log.h"

#include <sqlite3.h>

#include <memory>
#include <string>
#include <unordered_map>

#include "runtime/component.h"
#include "storage/progress.h"
#include "storage/sqlite_change_fragment.h"

namespace {

// The counters are per class: each Init and Term below goes on to the classes it depends on only
// when its own counter's call returns true, which keeps the two chains paired.
KxUComponent g_controllerComponent;
KxUComponent g_undoRedoFunctionComponent;
KxUComponent g_statusFunctionComponent;

constexpr const char16_t* kUndoLog = u"vq_undolog";
constexpr const char16_t* kRedoLog = u"vq_redolog";

// The numbers are part of the log format: triggers write them as literals into data_change_type,
// so a changed value here would misread their entries. A number outside the three, such as 3,
// makes the application fail.
enum : int32_t { eDeleteRow = 1, eInsertRow = 2, eUpdateRow = 4 };

// Entries may only change tables of the main database, and none of SQLite's own.
bool IsEditableTable(KxUSQLiteConnection* connection, const KxUString& table) {
    KxUSQLiteStatement lookup;
    // The escape makes the underscore literal; without it LIKE would also turn away an ordinary
    // table named "sqlitexdata". Views are refused by the type test, and temporary tables, the
    // logs among them, because only the schema of main is searched.
    if (lookup.PrepareWide(
            connection,
            u"SELECT count(*) FROM main.sqlite_master WHERE type='table' AND name=?1 COLLATE NOCASE "
            u"AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
            nullptr) != SQLITE_OK)
        return false;
    if (lookup.BindText(1, table.GetData(), table.GetLength()) != SQLITE_OK) return false;
    // Table names are unique without regard to case, so the count is 0 or 1.
    return lookup.Step() == SQLITE_ROW && lookup.ColumnInt(0) == 1;
}

}  // namespace

// What one application of a log prepares once: the verdict on each table named and the statement
// of each SQL text. Entries only change rows, so neither can change within the transaction.
struct KxUSQLiteUndoRedoController::ApplyCache {
    std::unordered_map<std::u16string, bool> tables;
    std::unordered_map<std::u16string, std::unique_ptr<KxUSQLiteStatement>> statements;
    std::u16string key;  // reused, so that a look-up allocates nothing

    const std::u16string& KeyOf(const KxUString& text) {
        // The text must have data; ApplyChange turns away a null table name before it asks for a
        // verdict.
        key.assign(text.GetData(), size_t(text.GetLength()));
        return key;
    }

    bool IsEditable(KxUSQLiteConnection* connection, const KxUString& table) {
        auto found = tables.find(KeyOf(table));
        // The look-up has just left this table's name in key, and IsEditableTable does not touch
        // it, so it can be stored as it stands.
        if (found == tables.end()) found = tables.emplace(key, IsEditableTable(connection, table)).first;
        return found->second;
    }

    // Null when the text does not prepare; a failed text is tried again at its next use.
    KxUSQLiteStatement* Statement(KxUSQLiteConnection* connection, const KxUString& sql) {
        auto found = statements.find(KeyOf(sql));
        // The pointer stays valid while later texts are added, since a rehash moves the unique_ptr
        // and not the statement it owns.
        if (found != statements.end()) return found->second.get();
        auto prepared = std::make_unique<KxUSQLiteStatement>();
        if (prepared->PrepareWide(connection, sql.GetData(), nullptr) != SQLITE_OK) return nullptr;
        return statements.emplace(key, std::move(prepared)).first->second.get();
    }
};

void KxUSQLiteUndoRedoFunction::Init() {
    if (!KxUComponent::Init(&g_undoRedoFunctionComponent, "KxUSQLiteUndoRedoFunction")) return;
    KxUSQLiteFunction::Init();
}

void KxUSQLiteUndoRedoFunction::Term() {
    if (!KxUComponent::Term(&g_undoRedoFunctionComponent)) return;
    KxUSQLiteFunction::Term();
}

int32_t KxUSQLiteUndoRedoFunction::IsInitialised() {
    return g_undoRedoFunctionComponent.initCount;
}

void KxUSQLiteUndoRedoFunction::Call(KxUSQLiteFunctionContext& context) {
    // The value is read at the moment of the call, so a setter takes effect from the next
    // evaluation of the SQL function.
    context.SetResultInt(value);
}

void KxUSQLiteUnredoStatusFunction::Init() {
    if (!KxUComponent::Init(&g_statusFunctionComponent, "KxUSQLiteUnredoStatusFunction")) return;
    KxUSQLiteFunction::Init();
}

void KxUSQLiteUnredoStatusFunction::Term() {
    if (!KxUComponent::Term(&g_statusFunctionComponent)) return;
    KxUSQLiteFunction::Term();
}

int32_t KxUSQLiteUnredoStatusFunction::IsInitialised() {
    return g_statusFunctionComponent.initCount;
}

void KxUSQLiteUnredoStatusFunction::Call(KxUSQLiteFunctionContext& context) {
    context.SetResultInt(value);
}

void KxUSQLiteUndoRedoController::Init() {
    if (!KxUComponent::Init(&g_controllerComponent, "KxUSQLiteUndoRedoController")) return;
    KxUSQLiteConnection::Init();
    KxUSQLiteUndoRedoFunction::Init();
    KxUSQLiteUnredoStatusFunction::Init();
    KxUSQLiteStatement::Init();
}

// Runs in the reverse order of Init, so the connection class goes last.
void KxUSQLiteUndoRedoController::Term() {
    if (!KxUComponent::Term(&g_controllerComponent)) return;
    KxUSQLiteStatement::Term();
    KxUSQLiteUnredoStatusFunction::Term();
    KxUSQLiteUndoRedoFunction::Term();
    KxUSQLiteConnection::Term();
}

int32_t KxUSQLiteUndoRedoController::IsInitialised() {
    return g_controllerComponent.initCount;
}

// The connection is borrowed and used by every later operation, so it must outlive the controller.
// The three SQL functions start at 0, and a trigger that tests for 1 records nothing until a
// setter is called.
KxUSQLiteUndoRedoController::KxUSQLiteUndoRedoController(KxUSQLiteConnection* connection)
    : m_connection(connection),
      m_undoEnabled(connection, u"VQ_UNDO_ENABLED"),
      m_redoEnabled(connection, u"VQ_REDO_ENABLED"),
      m_unredoing(connection) {}

// A statement that yields a row counts as failed here, because its first step gives SQLITE_ROW;
// use this only for SQL without results.
bool KxUSQLiteUndoRedoController::Run(const char16_t* sql) {
    KxUSQLiteStatement statement;
    if (statement.PrepareWide(m_connection, sql, nullptr) != SQLITE_OK) return false;
    return statement.Step() == SQLITE_DONE;
}

bool KxUSQLiteUndoRedoController::EnsureLogTables() {
    if (m_tablesReady) return true;
    // An INTEGER PRIMARY KEY is an alias of the rowid, so the queries below that use rowid work on
    // ID.
    static const char16_t kCreate[] =
        u"CREATE TEMP TABLE %ls ( ID INTEGER PRIMARY KEY,data_snip TEXT, data_table_name TEXT, "
        u"data_change_type INTEGER, data_rowid INTEGER)";
    KxUString sql;
    bool ready = true;
    // A failure does not end the loop: the other log is still tried, and the next call has only
    // the failed one left to make.
    for (const char16_t* log : {kUndoLog, kRedoLog}) {
        // A table made by an earlier, half-failed attempt counts as made.
        KxUSQLiteStatement exists;
        KxUString probe;
        probe.Format(u"SELECT 1 FROM temp.sqlite_master WHERE type='table' AND name='%ls'", log);
        if (exists.PrepareWide(m_connection, probe.GetData(), nullptr) == SQLITE_OK &&
            exists.Step() == SQLITE_ROW)
            continue;
        sql.Format(kCreate, log);
        if (!Run(sql.GetData())) ready = false;
    }
    m_tablesReady = ready;
    return ready;
}

// On an empty log max() still gives one row, holding NULL, which reads as 0. A log that does not
// exist fails to prepare and also gives 0.
int64_t KxUSQLiteUndoRedoController::GetLogEnd(const char16_t* log) {
    KxUString sql;
    sql.Format(u"SELECT max(rowid) FROM %ls", log);
    KxUSQLiteStatement statement;
    if (statement.PrepareWide(m_connection, sql.GetData(), nullptr) != SQLITE_OK) return 0;
    if (statement.Step() != SQLITE_ROW) return 0;
    return statement.ColumnInt64(0);
}

int64_t KxUSQLiteUndoRedoController::GetUndoLogEnd() {
    return GetLogEnd(kUndoLog);
}

int64_t KxUSQLiteUndoRedoController::GetRedoLogEnd() {
    return GetLogEnd(kRedoLog);
}

void KxUSQLiteUndoRedoController::ClearLog(const char16_t* log) {
    KxUString sql;
    sql.Format(u"DELETE FROM %ls", log);
    KxUSQLiteStatement statement;
    statement.PrepareWide(m_connection, sql.GetData(), nullptr);
    if (m_connection) m_connection->GetErrorMessage(&m_lastError);
    statement.Step();
}

void KxUSQLiteUndoRedoController::ClearUndoLog() {
    ClearLog(kUndoLog);
}

void KxUSQLiteUndoRedoController::ClearRedoLog() {
    ClearLog(kRedoLog);
}

// Neither Undo nor Redo touches the recording switches. The caller must turn on recording into the
// opposite log beforehand, or there will be nothing to replay afterwards.
bool KxUSQLiteUndoRedoController::Undo(int64_t count, KxUProgress* progress) {
    return Apply(kUndoLog, count, progress);
}

bool KxUSQLiteUndoRedoController::Redo(int64_t count, KxUProgress* progress) {
    return Apply(kRedoLog, count, progress);
}

// Turns one entry into a statement with placeholders, then binds the fragment's values and the
// rowid. The table name cannot be a parameter, so it is checked first and then written as a quoted
// identifier.
bool KxUSQLiteUndoRedoController::ApplyChange(ApplyCache& cache, const KxUString& fragment,
                                              const KxUString& table, int32_t type, int64_t rowid) {
    if (!table.GetData() || !cache.IsEditable(m_connection, table)) return false;
    KxUSQLiteChangeFragment values;
    KxUString sql;
    switch (type) {
        case eDeleteRow:
            sql.Assign(u"DELETE FROM main.");
            break;
        case eInsertRow:
            if (!values.ParseInsert(fragment.GetData(), fragment.GetLength())) return false;
            sql.Assign(u"INSERT INTO main.");
            break;
        case eUpdateRow:
            if (!values.ParseUpdate(fragment.GetData(), fragment.GetLength())) return false;
            sql.Assign(u"UPDATE main.");
            break;
        default:
            return false;
    }
    KxUSQLiteChangeFragment::AppendIdentifier(&sql, table.GetData(), table.GetLength());
    if (type == eDeleteRow) {
        sql.Append(u" WHERE rowid = ?1");
    } else if (type == eInsertRow) {
        // An insert does not use the entry's rowid argument; a row gets its old rowid back only if
        // the fragment lists rowid among its columns.
        values.AppendInsert(&sql);
    } else {
        sql.Append(u" SET ");
        values.AppendUpdate(&sql);
        // The rowid takes the number after the values: with two assignments these are ?1 and ?2,
        // and the rowid is ?3. A delete has no values, so its rowid is ?1.
        sql.AppendFormat(u" WHERE rowid = ?%d", values.GetCount() + 1);
    }
    // Values never appear in the text, so entries with the same table, type and columns share one
    // statement.
    KxUSQLiteStatement* statement = cache.Statement(m_connection, sql);
    if (!statement) return false;
    // Every parameter of the text is bound again at each use.
    if (!values.Bind(statement)) return false;
    if (type != eInsertRow && statement->BindInt64(values.GetCount() + 1, rowid) != SQLITE_OK) return false;
    const bool done = statement->Step() == SQLITE_DONE;
    // SQLite refuses new bindings on a statement that was stepped and not reset, and a write still
    // in progress would block the commit.
    statement->Reset();
    return done;
}

bool KxUSQLiteUndoRedoController::Apply(const char16_t* log, int64_t count, KxUProgress* progress) {
    if (!m_tablesReady) return false;
    if (count < 0) count = 0;
    // SQLite does not nest BEGIN, so this fails inside a transaction the caller has open, and
    // returning here leaves that transaction alone.
    if (!Run(u"BEGIN TRANSACTION")) return false;
    // With a last ID of 3 and a count of 2, start is 1 and entries 3 and 2 are read. A count of
    // 100 gives -97, which takes in the whole log.
    const int64_t start = GetLogEnd(log) - count;
    KxUString sql;
    sql.Format(u"SELECT %ls FROM %ls WHERE rowid>%lld ORDER BY rowid DESC LIMIT %lld",
               u"data_snip, data_table_name, data_change_type, data_rowid, rowid", log, (long long)start,
               (long long)count);
    KxUSQLiteStatement rows;
    bool applied = rows.PrepareWide(m_connection, sql.GetData(), nullptr) == SQLITE_OK;
    // Entry IDs are 64-bit: the lowest seen starts at the top of that range, so that nothing
    // outside the applied entries is ever deleted below.
    int64_t lowest = INT64_MAX;
    // If no entry is read, lowest stays above highest and the DELETE matches nothing, so a count
    // of 0 succeeds and leaves the log as it was.
    int64_t highest = -1;
    int64_t done = 0;
    KxUString fragment;
    KxUString table;
    int32_t step = SQLITE_DONE;
    ApplyCache cache;
    while (applied && (step = rows.Step()) == SQLITE_ROW) {
        rows.ColumnText(0, &fragment);
        rows.ColumnText(1, &table);
        const int32_t type = rows.ColumnInt(2);
        const int64_t rowid = rows.ColumnInt64(3);
        const int64_t entry = rows.ColumnInt64(4);
        if (!ApplyChange(cache, fragment, table, type, rowid)) {
            applied = false;
            break;
        }
        ++done;
        // The fraction is of the count asked for. It cannot divide by zero, since a count of 0
        // selects no rows.
        if (progress) progress->Update(double(done) / double(count));
        if (entry < lowest) lowest = entry;
        if (entry > highest) highest = entry;
    }
    // The loop ends on anything but a row; only SQLITE_DONE means the log was read to its end and
    // not cut short by an error.
    if (applied && step != SQLITE_DONE) applied = false;
    // The query must be closed before its log is deleted from and the transaction ends; after a
    // break it is still in mid-read.
    rows.Finalize();
    if (applied) {
        sql.Format(u"DELETE FROM %ls WHERE rowid >=%lld AND rowid <=%lld", log, (long long)lowest,
                   (long long)highest);
        applied = Run(sql.GetData());
    }
    // A commit that fails can leave the transaction open, so it goes on to the rollback too. This
    // also takes back whatever triggers wrote to the other log meanwhile.
    if (applied && Run(u"COMMIT TRANSACTION")) return true;
    Run(u"ROLLBACK TRANSACTION");
    return false;
}
