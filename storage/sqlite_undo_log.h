#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "storage/sqlite_connection.h"

class KxUProgress;

// "VQ_UNDO_ENABLED" and "VQ_REDO_ENABLED": answer the value last set (0 at first).
class KX_API KxUSQLiteUndoRedoFunction : public KxUSQLiteFunction {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUSQLiteUndoRedoFunction(KxUSQLiteConnection* connection, const char16_t* name)
        : KxUSQLiteFunction(connection, name, 0, false) {}
    void Call(KxUSQLiteFunctionContext& context) override;

    int32_t value = 0;
};

// "VQ_IS_UNREDOING": answers whether an undo or redo is being applied (0 at first).
class KX_API KxUSQLiteUnredoStatusFunction : public KxUSQLiteFunction {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxUSQLiteUnredoStatusFunction(KxUSQLiteConnection* connection)
        : KxUSQLiteFunction(connection, u"VQ_IS_UNREDOING", 0, false) {}
    void Call(KxUSQLiteFunctionContext& context) override;

    int32_t value = 0;
};

// The undo and redo logs of one connection: temporary tables "vq_undolog" and "vq_redolog" whose
// entries each reverse one row change (1 delete the row, 2 insert the fragment's columns and
// values, 4 update with the fragment's assignments). Undo and Redo apply the newest n entries of a
// log in one transaction and remove them; any failure rolls everything back and leaves the log.
// Fragments are never run as SQL: they must be the forms that quote() writes, and the table an
// existing table of the main database, or the application fails.
class KX_API KxUSQLiteUndoRedoController {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxUSQLiteUndoRedoController(KxUSQLiteConnection* connection);

    bool EnsureLogTables();  // retried at the next call after a failure
    void SetUndoEnabled(int32_t value) { m_undoEnabled.value = value; }
    void SetRedoEnabled(int32_t value) { m_redoEnabled.value = value; }
    void SetUnredoing(int32_t value) { m_unredoing.value = value; }
    int64_t GetUndoLogEnd();  // the largest entry ID, 0 for an empty log
    int64_t GetRedoLogEnd();
    void ClearUndoLog();
    void ClearRedoLog();
    bool Undo(int64_t count, KxUProgress* progress);
    bool Redo(int64_t count, KxUProgress* progress);

    const KxUString& GetLastError() const { return m_lastError; }  // the message after the last clear
    bool AreTablesReady() const { return m_tablesReady; }

private:
    bool Run(const char16_t* sql);
    int64_t GetLogEnd(const char16_t* log);
    void ClearLog(const char16_t* log);
    bool Apply(const char16_t* log, int64_t count, KxUProgress* progress);
    struct ApplyCache;
    bool ApplyChange(ApplyCache& cache, const KxUString& fragment, const KxUString& table, int32_t type,
                     int64_t rowid);

    KxUSQLiteConnection* m_connection;  // not owned
    bool m_tablesReady = false;
    KxUSQLiteUndoRedoFunction m_undoEnabled;
    KxUSQLiteUndoRedoFunction m_redoEnabled;
    KxUSQLiteUnredoStatusFunction m_unredoing;
    KxUString m_lastError;
};
