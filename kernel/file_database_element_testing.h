#pragma once
#include <sqlite3.h>

#include <string>

#include "kernel/auto_lock.h"
#include "kernel/file_database_element.h"
#include "kernel/kernel.h"
#include "kernel/state_watcher.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/archive.h"
#include "scene/group.h"
#include "scene/partition.h"
#include "storage/sqlite_connection.h"

// Helpers of the file database tests and benchmark: SQL on the element's connection, the editing
// side's log triggers, and a document that holds the element.
namespace file_database_testing {

inline int32_t Sql(KxUSQLiteConnection* connection, const std::string& sql) {
    return sqlite3_exec(connection->GetHandle(), sql.c_str(), nullptr, nullptr, nullptr);
}

// Every row of the query, columns joined by '|', rows by '\n'; "error" when it fails.
inline std::string Rows(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return "error";
    std::string text;
    int step;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const unsigned char* value = sqlite3_column_text(statement, i);
            text += (i ? "|" : "") + std::string(value ? reinterpret_cast<const char*>(value) : "null");
        }
        text += "\n";
    }
    sqlite3_finalize(statement);
    return step == SQLITE_DONE ? text : "error";
}

inline std::string Rows(KxUSQLiteConnection* connection, const std::string& sql) {
    return Rows(connection->GetHandle(), sql);
}

// The editing side's TEMP triggers: each change of t(a, b) is logged, as the inverse the undo-redo
// controller applies, into the log whose function answers 1. False when one was not made.
inline bool InstallLogTriggers(KxUSQLiteConnection* connection) {
    for (const std::string& log : {std::string("vq_undolog"), std::string("vq_redolog")}) {
        const std::string function = log == "vq_undolog" ? "VQ_UNDO_ENABLED" : "VQ_REDO_ENABLED";
        const std::string head = " ON main.t FOR EACH ROW WHEN " + function + "() = 1 BEGIN INSERT INTO " +
                                 log + "(data_snip, data_table_name, data_change_type, data_rowid) VALUES (";
        const std::string triggers[] = {
            "CREATE TEMP TRIGGER " + log + "_i AFTER INSERT" + head + "NULL, 't', 1, NEW.rowid); END",
            "CREATE TEMP TRIGGER " + log + "_d AFTER DELETE" + head +
                "'(rowid, a, b) VALUES (' || quote(OLD.rowid) || ', ' || quote(OLD.a) || ', ' || "
                "quote(OLD.b) || ')', 't', 2, OLD.rowid); END",
            "CREATE TEMP TRIGGER " + log + "_u AFTER UPDATE" + head +
                "'a = ' || quote(OLD.a) || ', b = ' || quote(OLD.b), 't', 4, OLD.rowid); END",
        };
        for (const std::string& trigger : triggers)
            if (Sql(connection, trigger) != SQLITE_OK) return false;
    }
    return true;
}

// What a document holding the element needs running: started in order, ended in reverse.
struct DocumentScope {
    DocumentScope() {
        KxUResource::Init();
        KxUOption::Init();
        KxOpKernel::Init();
        KxOpStateWatcher::Init();
        KxOpAutoLock::Init();
        KxOaArchive::Initialise();
        KxOaGroup::Initialise();
        KxOaPartition::Initialise();
    }
    ~DocumentScope() {
        KxOaPartition::Terminate();
        KxOaGroup::Terminate();
        KxOaArchive::Terminate();
        KxOpAutoLock::Term();
        KxOpStateWatcher::Term();
        KxOpKernel::Term();
        KxUOption::Term();
        KxUResource::Term();
    }
    DocumentScope(const DocumentScope&) = delete;
    DocumentScope& operator=(const DocumentScope&) = delete;
};

// The document's element, made without an undo record and prepared for undo; null when it could
// not be made or its database not opened.
inline KxOpFileDatabaseElement* MakeDocumentElement(KxOpKernel* document) {
    KxOpElementClass* record = KxOpFileDatabaseElement::GetClass();
    document->SetNoUndo(true);
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, nullptr);
        document->GetElementForEdit(record->index, lock.GetRegistration());
    }
    document->SetNoUndo(false);
    auto* element = static_cast<KxOpFileDatabaseElement*>(document->GetElement(record->index));
    if (!element) return nullptr;
    element->PrepareUndo();
    return element->undoLog ? element : nullptr;
}

}  // namespace file_database_testing
