/*
 * Checks that SQL changes to a document's file database follow the document's own undo and redo.
 * The fixture makes a temporary folder, a document scope, a kernel and the element with a table t,
 * whose triggers log the changed rows. Edit runs SQL inside one kernel step under a class lock;
 * Undo and Redo then replay the logged entries and move them between the undo log and the redo
 * log. The tests compare the table's rows, the sizes of both logs, the replay count and the nested
 * progress levels.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "kernel/auto_lock.h"
#include "kernel/file_database_element.h"
#include "kernel/file_database_element_testing.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "runtime/sys_file.h"
#include "storage/sqlite_connection.h"
#include "storage/sqlite_undo_log.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace file_database_undo_test {

namespace {

using file_database_testing::InstallLogTriggers;
using file_database_testing::Rows;
using file_database_testing::Sql;

// Both sizes come back as one row, undo log first: "1|3" means one entry to undo and three to
// redo.
std::string LogSizes(KxUSQLiteConnection* connection) {
    return Rows(connection, "SELECT (SELECT count(*) FROM vq_undolog), (SELECT count(*) FROM vq_redolog)");
}

// Counts the levels opened inside the document's outermost one (each nests as a step).
class CountingProgress : public KxOpDummyProgress {
public:
    explicit CountingProgress(int32_t* nested) : m_nested(nested) {}
    using KxOpDummyProgress::BeginStep;
    // Only the counter moves, whatever the arguments; the using line keeps the base's other
    // BeginStep overloads visible beside this override.
    void BeginStep(double, const char16_t*) override { ++*m_nested; }

private:
    // Points at the kernel's counter and is not owned, so the kernel has to outlive the progress
    // objects it hands out.
    int32_t* m_nested;
};

class CountingKernel : public KxOpKernel {
public:
    CountingKernel() : KxOpKernel(nullptr) {}
    KxOpProgress* CreateProgress(const char16_t*, const char16_t*) override {
        // Progress objects of one kernel share its counter, so levels add up over successive undos
        // and redos until the kernel is gone.
        return new CountingProgress(&nestedLevels);
    }
    int32_t nestedLevels = 0;
};

class FileDatabaseUndo : public ::testing::Test {
protected:
    void SetUp() override {
        // The default directory is switched to the temporary folder before the document scope and
        // the kernel exist, so neither of them starts under another folder.
        KxUString folder;
        KxUString::FromUtf8(dir.Path().c_str(), -1, &folder);
        KxUSysFile::SetDefaultDirectory(folder.GetData());
        document = std::make_unique<file_database_testing::DocumentScope>();
        kernel = std::make_unique<CountingKernel>();
        MakeElement();
    }
    void TearDown() override {
        // The kernel goes before the document scope it was made under. The default directory is
        // reset while the temporary folder still exists, since dir is destroyed only after
        // TearDown.
        kernel.reset();
        document.reset();
        KxUSysFile::SetDefaultDirectory(nullptr);
    }

    static KxOpElementClass* Class() { return KxOpFileDatabaseElement::GetClass(); }

    KxOpFileDatabaseElement* Element() {
        return static_cast<KxOpFileDatabaseElement*>(kernel->GetElement(Class()->index));
    }
    KxUSQLiteConnection* Connection() { return Element() ? Element()->connection : nullptr; }

    // The document's element with t(a, b) under the log triggers, made without an undo record.
    void MakeElement() {
        ASSERT_NE(file_database_testing::MakeDocumentElement(kernel.get()), nullptr);
        ASSERT_EQ(Sql(Connection(), "CREATE TABLE t(a INTEGER, b TEXT)"), SQLITE_OK);
        ASSERT_TRUE(InstallLogTriggers(Connection()));
    }

    // One step of the document: the class locked, then the SQL run on the element's connection.
    void Edit(const char16_t* name, const std::string& sql) {
        kernel->BeginEdit(name);
        {
            // The lock lives in an inner block so that it is released while the step is still
            // open, before EndEdit closes it.
            KxOpAutoLock lock = KxOpAutoLock::LockElementClass(Class(), kernel.get(), 0, nullptr);
            ASSERT_NE(lock.GetRegistration(), nullptr);
            ASSERT_EQ(Sql(Connection(), sql), SQLITE_OK);
        }
        kernel->EndEdit();
    }

    // Sorting by a makes the text independent of insertion order; an empty table gives an empty
    // string.
    std::string Table() { return Rows(Connection(), "SELECT a, b FROM t ORDER BY a"); }

    bool HasUndo() {
        KxUString name;
        return kernel->GetUndoName(&name);
    }
    bool HasRedo() {
        KxUString name;
        return kernel->GetRedoName(&name);
    }

    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    std::unique_ptr<file_database_testing::DocumentScope> document;
    std::unique_ptr<CountingKernel> kernel;
};

}  // namespace

TEST_F(FileDatabaseUndo, RowsOfAnEditGoWithUndoAndComeBackWithRedo) {
    Edit(u"First", "INSERT INTO t VALUES (0, 'zero')");
    // Two inserted rows and one updated row make three log entries, on top of the single entry of
    // the first edit.
    Edit(u"Second", "INSERT INTO t VALUES (1, 'one'), (2, 'two'); UPDATE t SET b = 'changed' WHERE a = 0");
    const std::string edited = "0|changed\n1|one\n2|two\n";
    ASSERT_EQ(Table(), edited);
    KxUString name;
    ASSERT_TRUE(kernel->GetUndoName(&name));
    EXPECT_EQ(std::u16string(name.GetData()), u"Second");

    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Table(), "0|zero\n");
    EXPECT_EQ(Element()->replayCount, 3);
    EXPECT_EQ(LogSizes(Connection()), "1|3\n") << "the step's entries moved to the redo log";
    EXPECT_EQ(kernel->GetProgressDepth(), 0);
    ASSERT_TRUE(kernel->GetRedoName(&name));
    EXPECT_EQ(std::u16string(name.GetData()), u"Second");

    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Table(), edited);
    // The three entries are back beside the first edit's one, hence four to undo and none to redo.
    EXPECT_EQ(LogSizes(Connection()), "4|0\n");
    EXPECT_FALSE(HasRedo());

    // Both steps again, back to the empty table, and forward once more.
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Table(), "");
    EXPECT_FALSE(HasUndo());
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Table(), "0|zero\n");
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Table(), edited);
}

// Each lock of a step records the log's size at that moment; the replays take the parts back in
// reverse and forward again in order.
TEST_F(FileDatabaseUndo, AStepOfSeveralLocksUndoesAndRedoesAsAWhole) {
    Edit(u"Start", "INSERT INTO t VALUES (0, 'zero')");
    kernel->BeginEdit(u"Two locks");
    // Each pass takes and releases its own lock inside the one open step, so the step holds two
    // parts that a single Undo must cover. The second part changes the row the first one inserted,
    // which makes the replay order matter.
    for (const char* sql : {"INSERT INTO t VALUES (1, 'one')", "UPDATE t SET b = 'again' WHERE a = 1"}) {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(Class(), kernel.get(), 0, nullptr);
        ASSERT_EQ(Sql(Connection(), sql), SQLITE_OK);
    }
    kernel->EndEdit();
    const std::string edited = "0|zero\n1|again\n";
    ASSERT_EQ(Table(), edited);
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Table(), "0|zero\n");
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Table(), "");
    ASSERT_TRUE(kernel->Redo());
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Table(), edited);
    // One entry of the first edit plus the insert and the update of the second.
    EXPECT_EQ(LogSizes(Connection()), "3|0\n");
}

// The replay opens the document's one level; the element opens one of its own only for SQL work.
TEST_F(FileDatabaseUndo, AnUndoWithoutSqlChangesOpensNoProgressLevel) {
    // A SELECT changes no row, so the triggers log nothing, yet the class lock alone is enough to
    // record an undo step.
    Edit(u"Nothing", "SELECT 1");
    ASSERT_TRUE(HasUndo());
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Element()->replayCount, 0);
    EXPECT_EQ(kernel->nestedLevels, 0);
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(kernel->nestedLevels, 0);

    Edit(u"Rows", "INSERT INTO t VALUES (1, 'one')");
    ASSERT_TRUE(kernel->Undo());
    // The counter was still 0 after the empty undo and redo above, so this 1 comes from the undo
    // of the inserted row alone.
    EXPECT_EQ(kernel->nestedLevels, 1);
    EXPECT_EQ(Table(), "");
    EXPECT_EQ(kernel->GetProgressDepth(), 0);
}

TEST_F(FileDatabaseUndo, ClearingTheHistoriesEmptiesTheSqlLogs) {
    Edit(u"One", "INSERT INTO t VALUES (1, 'one')");
    Edit(u"Two", "INSERT INTO t VALUES (2, 'two')");
    ASSERT_TRUE(kernel->Undo());
    // The entry of "One" waits in the undo log while that of "Two" has moved to the redo log, so
    // each clearing below has something to empty.
    ASSERT_EQ(LogSizes(Connection()), "1|1\n");

    kernel->ClearRedoHistory();
    EXPECT_FALSE(HasRedo());
    EXPECT_EQ(LogSizes(Connection()), "1|0\n");
    kernel->ClearUndoHistory();
    EXPECT_FALSE(HasUndo());
    EXPECT_EQ(LogSizes(Connection()), "0|0\n");
    EXPECT_EQ(Table(), "1|one\n") << "the rows stay as they are";

    // A new edit after an undo drops the redo history, and with it the redo log.
    Edit(u"Three", "INSERT INTO t VALUES (3, 'three')");
    ASSERT_TRUE(kernel->Undo());
    // The undo history was cleared before "Three", so its single entry is all that either log
    // holds.
    ASSERT_EQ(LogSizes(Connection()), "0|1\n");
    Edit(u"Four", "INSERT INTO t VALUES (4, 'four')");
    EXPECT_FALSE(HasRedo());
    EXPECT_EQ(LogSizes(Connection()), "1|0\n");
    kernel->DiscardUndo();
    EXPECT_EQ(LogSizes(Connection()), "0|0\n");
}

// The log rolls its transaction back; the document must not keep a step it only half replayed.
TEST_F(FileDatabaseUndo, AFailingSqlReplayFailsTheStepAndDropsBothHistories) {
    Edit(u"Kept", "INSERT INTO t VALUES (1, 'one')");
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(HasRedo());
    // The second statement writes a log entry by hand for a table that this test never creates, so
    // replaying this step must fail. The edit also drops the redo history left by "Kept".
    Edit(u"Broken",
         "INSERT INTO t VALUES (2, 'two');"
         "INSERT INTO vq_undolog(data_snip, data_table_name, data_change_type, data_rowid) "
         "VALUES (NULL, 'gone', 1, 1)");
    // A sound step on top of the broken one: once it is undone, a redo history exists at the
    // moment the broken step fails.
    Edit(u"Before", "INSERT INTO t VALUES (0, 'zero')");
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->Redo());
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(HasRedo());

    EXPECT_FALSE(kernel->Undo());
    // The broken step has two entries, the logged insert and the handwritten one.
    EXPECT_EQ(Element()->replayCount, 2);
    EXPECT_FALSE(HasUndo());
    EXPECT_FALSE(HasRedo());
    EXPECT_EQ(LogSizes(Connection()), "0|0\n");
    // Row 0 went with the undo of "Before" and row 1 with that of "Kept"; row 2 stays because its
    // removal was rolled back.
    EXPECT_EQ(Table(), "2|two\n") << "the rolled-back replay changed nothing";
    EXPECT_EQ(kernel->GetProgressDepth(), 0);
    EXPECT_FALSE(kernel->Undo());

    // The document edits and undoes again from there.
    Edit(u"After", "INSERT INTO t VALUES (5, 'five')");
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Table(), "2|two\n");
}

}  // namespace file_database_undo_test
