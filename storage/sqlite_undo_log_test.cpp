/*
 * Runs the undo controller against a real database file in a temporary directory. Most tests
 * install temporary triggers that write the reverse of each row change into the logs, change some
 * rows, apply a log and compare text dumps of the tables from before and after. Failures are
 * provoked with entries written straight into the undo log, and there the tables, both logs and
 * the transaction state must come out unchanged. The recording switches decide which log the
 * triggers fill, so they have to be set before the changes or the application they are meant to
 * cover. The last test needs no database and checks the fragment parser alone.
 */
#include "storage/sqlite_undo_log.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "storage/progress.h"
#include "storage/sqlite_change_fragment.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace sqlite_undo_log_test {

namespace {

constexpr int32_t kCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Text without data becomes an empty string, which would make it look like empty text; the queries
// that care about the difference use quote(), which writes NULL and '' differently.
std::string Utf8(const KxUString& text) {
    KxUString8 bytes;
    KxUString8::FromWideUtf8(text.GetData(), &bytes, true);
    return bytes.GetData() ? bytes.GetData() : "";
}

// Keeps the reported fractions in order, so that a test can compare the whole sequence.
class RecordingProgress : public KxUProgress {
public:
    bool Update(double fraction) override {
        fractions.push_back(fraction);
        return true;
    }
    std::vector<double> fractions;
};

class UndoLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxUSQLiteUndoRedoController::Init();
        ASSERT_EQ(connection.Open(dir.File("undo.db").c_str(), kCreate, nullptr), 0);
        controller = std::make_unique<KxUSQLiteUndoRedoController>(&connection);
    }
    // The controller holds a pointer to the connection, so it is destroyed before the connection
    // closes; the class-level Term comes last, as Init came first.
    void TearDown() override {
        controller.reset();
        connection.Close();
        KxUSQLiteUndoRedoController::Term();
    }

    // A failed ASSERT leaves only this helper, and the calling test runs on after it.
    void Execute(const std::string& sql) {
        char* message = nullptr;
        ASSERT_EQ(sqlite3_exec(connection.GetHandle(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
            << sql << ": " << (message ? message : "");
    }

    // Every row of a query, each column through quote(), so that types and values compare exactly.
    std::string Dump(const std::string& query) {
        KxUSQLiteStatement statement;
        // EXPECT is used because ASSERT can only return from a void function.
        EXPECT_EQ(statement.Prepare(&connection, query.c_str(), nullptr), SQLITE_OK) << query;
        std::string text;
        KxUString column;
        while (statement.Step() == SQLITE_ROW) {
            const int32_t count = sqlite3_column_count(statement.GetHandle());
            for (int32_t i = 0; i < count; ++i) {
                statement.ColumnText(i, &column);
                // Columns are parted by a bar and rows end in a newline, so two rows of a rowid
                // and a value read "1|1\n2|2\n", and an empty table gives an empty string.
                text += (i ? "|" : "") + Utf8(column);
            }
            text += "\n";
        }
        return text;
    }

    // The rowid comes first, so a row restored with the right values under another rowid still
    // shows as a difference.
    std::string Table(const std::string& name, const std::string& columns) {
        return Dump("SELECT rowid, " + columns + " FROM " + name + " ORDER BY rowid");
    }

    // The separator line keeps the logs apart: an entry that turned up in the wrong one would
    // change the text.
    std::string Logs() {
        return Dump(
                   "SELECT ID, quote(data_snip), quote(data_table_name), data_change_type, data_rowid FROM "
                   "vq_undolog") +
               "--\n" +
               Dump(
                   "SELECT ID, quote(data_snip), quote(data_table_name), data_change_type, data_rowid FROM "
                   "vq_redolog");
    }

    // Temporary triggers that record how to reverse each change of table (a quoted identifier
    // whose text value is name) into log while function answers 1.
    void RecordInto(const std::string& log, const std::string& function, const std::string& table,
                    const std::string& name, const std::vector<std::string>& columns) {
        // Builds an SQL expression, not the fragment itself; the trigger evaluates it for each
        // deleted row. With columns a and b, deleting row 3 that holds 7 and NULL logs "(rowid, a,
        // b) VALUES (3, 7, NULL)".
        std::string insertSnip = "'(rowid";
        std::string values = " || ') VALUES (' || quote(OLD.rowid)";
        std::string updateSnip;
        for (size_t i = 0; i < columns.size(); ++i) {
            insertSnip += ", " + columns[i];
            values += " || ', ' || quote(OLD." + columns[i] + ")";
            // The first column opens the string literal and later ones join on with a comma, so an
            // update of a row that held 7 and NULL logs "a = 7, b = NULL", the old values.
            updateSnip +=
                std::string(i ? " || ', " : "'") + columns[i] + " = ' || quote(OLD." + columns[i] + ")";
        }
        insertSnip += "'" + values + " || ')'";
        // The running number keeps trigger names unique over several calls. The triggers must be
        // temporary, because one stored in main could not write to a table of the temp schema.
        auto prefix = [&] {
            return "CREATE TEMP TRIGGER \"" + log + "_" + std::to_string(m_triggers++) + "\" AFTER ";
        };
        // The condition is evaluated for each changed row and asks for exactly 1, so any other
        // value of the switch records nothing.
        const std::string when = " FOR EACH ROW WHEN " + function + "() = 1 BEGIN INSERT INTO " + log +
                                 "(data_snip, data_table_name, data_change_type, data_rowid) VALUES (";
        // The name goes into a plain literal without escaping, so it must not contain a single
        // quote; double quotes are fine.
        const std::string quotedName = "'" + name + "'";
        // An insert is reversed by deleting the new row, which needs its rowid and no fragment.
        Execute(prefix() + "INSERT ON main." + table + when + "NULL, " + quotedName + ", 1, NEW.rowid); END");
        Execute(prefix() + "DELETE ON main." + table + when + insertSnip + ", " + quotedName +
                ", 2, OLD.rowid); END");
        // The old rowid still finds the row when the entry is applied, as long as the update did
        // not change the rowid itself.
        Execute(prefix() + "UPDATE ON main." + table + when + updateSnip + ", " + quotedName +
                ", 4, OLD.rowid); END");
    }

    // Both logs get triggers on the table, and the switches choose which set writes. Applying the
    // undo log with redo recording on therefore logs how to reverse each reversal.
    void Record(const std::string& table, const std::string& name, const std::vector<std::string>& columns) {
        RecordInto("vq_undolog", "VQ_UNDO_ENABLED", table, name, columns);
        RecordInto("vq_redolog", "VQ_REDO_ENABLED", table, name, columns);
    }

    // Applies at most count entries, with undo recording off so that the log being applied does
    // not grow, and redo recording on. The switches go back to 0 after a failure too, so cases can
    // follow one another. These triggers do not look at the unredoing value.
    bool UndoAll(int64_t count) {
        controller->SetUndoEnabled(0);
        controller->SetRedoEnabled(1);
        controller->SetUnredoing(1);
        const bool result = controller->Undo(count, nullptr);
        controller->SetUnredoing(0);
        controller->SetRedoEnabled(0);
        return result;
    }

    // Writes an entry without a trigger, so that tests can use forms the triggers would not
    // produce. A null snip or table is stored as SQL NULL.
    void AddEntry(int64_t id, const char* snip, const char* table, int32_t type, int64_t rowid) {
        KxUSQLiteStatement insert;
        ASSERT_EQ(insert.Prepare(&connection,
                                 "INSERT INTO vq_undolog(ID, data_snip, data_table_name, data_change_type, "
                                 "data_rowid) VALUES (?1, ?2, ?3, ?4, ?5)",
                                 nullptr),
                  SQLITE_OK);
        sqlite3_stmt* s = insert.GetHandle();
        sqlite3_bind_int64(s, 1, id);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
        snip ? sqlite3_bind_text(s, 2, snip, -1, SQLITE_TRANSIENT) : sqlite3_bind_null(s, 2);
        table ? sqlite3_bind_text(s, 3, table, -1, SQLITE_TRANSIENT) : sqlite3_bind_null(s, 3);
        sqlite3_bind_int(s, 4, type);
        sqlite3_bind_int64(s, 5, rowid);
        ASSERT_EQ(insert.Step(), SQLITE_DONE);
    }

    // Members are destroyed in reverse order, so the runtime scope, declared first, outlives the
    // directory and the connection.
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxUSQLiteConnection connection;
    std::unique_ptr<KxUSQLiteUndoRedoController> controller;

private:
    int32_t m_triggers = 0;
};

TEST_F(UndoLogTest, NothingAppliesBeforeTheTablesExist) {
    EXPECT_FALSE(controller->AreTablesReady());
    EXPECT_FALSE(controller->Undo(1, nullptr));
    // Even a count of 0 is refused until the tables are ready, because that check comes before the
    // count is looked at.
    EXPECT_FALSE(controller->Redo(0, nullptr));
    EXPECT_EQ(controller->GetUndoLogEnd(), 0);
    ASSERT_TRUE(controller->EnsureLogTables());
    EXPECT_TRUE(controller->EnsureLogTables());
    // SQLite stores the statement without the word TEMP, which is why the expected text differs
    // from the one that was run.
    EXPECT_EQ(Dump("SELECT sql FROM temp.sqlite_master WHERE name = 'vq_redolog'"),
              "CREATE TABLE vq_redolog ( ID INTEGER PRIMARY KEY,data_snip TEXT, data_table_name TEXT, "
              "data_change_type INTEGER, data_rowid INTEGER)\n");
    EXPECT_EQ(controller->GetUndoLogEnd(), 0);
    EXPECT_EQ(controller->GetRedoLogEnd(), 0);
}

TEST_F(UndoLogTest, CreationIsRetriedAfterAFailure) {
    // A temporary view of the log's name blocks its creation.
    Execute("CREATE TEMP VIEW vq_redolog AS SELECT 1");
    // The undo log is made in this attempt; only the redo log fails, as a view does not pass the
    // check for an existing table. The second attempt finds the first log and makes the other.
    EXPECT_FALSE(controller->EnsureLogTables());
    EXPECT_FALSE(controller->Undo(0, nullptr));
    Execute("DROP VIEW temp.vq_redolog");
    EXPECT_TRUE(controller->EnsureLogTables());
    EXPECT_TRUE(controller->Undo(0, nullptr));
}

TEST_F(UndoLogTest, FunctionsAnswerTheirSetters) {
    const std::string query = "SELECT VQ_UNDO_ENABLED(), VQ_REDO_ENABLED(), VQ_IS_UNREDOING()";
    EXPECT_EQ(Dump(query), "0|0|0\n");
    controller->SetUndoEnabled(1);
    EXPECT_EQ(Dump(query), "1|0|0\n");
    // The setters take any integer, not just 0 and 1, and the functions hand it on unchanged,
    // negative values included.
    controller->SetRedoEnabled(7);
    controller->SetUnredoing(-2);
    EXPECT_EQ(Dump(query), "1|7|-2\n");
    controller->SetUndoEnabled(0);
    EXPECT_EQ(Dump(query), "0|7|-2\n");
}

TEST_F(UndoLogTest, UndoRestoresAndRedoReplays) {
    ASSERT_TRUE(controller->EnsureLogTables());
    Execute("CREATE TABLE t(a, b, c)");
    // The values here and below are ones a round trip through text could damage: quotes, a blob
    // with a zero byte, the smallest 64-bit integer, a very large real, a line break, and empty
    // text or an empty blob beside NULL.
    Execute("INSERT INTO t VALUES (1, 'one', NULL), (2, 'it''s', 2.5), (3, X'00FF10', -7)");
    Record("t", "t", {"a", "b", "c"});
    const std::string columns = "quote(a), quote(b), quote(c)";
    const std::string before = Table("t", columns);

    controller->SetUndoEnabled(1);
    Execute("INSERT INTO t VALUES (4, 'say \"hi\" and ''bye''', 0.1)");
    Execute("UPDATE t SET b = NULL, c = X'' WHERE a = 1");
    Execute("UPDATE t SET a = -9223372036854775808, c = 1e300 WHERE a = 2");
    Execute("DELETE FROM t WHERE a = 3");
    Execute("INSERT INTO t VALUES (5, '', 'line\nbreak')");
    controller->SetUndoEnabled(0);
    const std::string after = Table("t", columns);
    ASSERT_NE(after, before);
    const int64_t end = controller->GetUndoLogEnd();
    // Five statements change one row each, so there are five entries.
    ASSERT_EQ(end, 5);

    RecordingProgress progress;
    controller->SetRedoEnabled(1);
    ASSERT_TRUE(controller->Undo(end, &progress));
    controller->SetRedoEnabled(0);
    EXPECT_EQ(Table("t", columns), before);
    EXPECT_EQ(controller->GetUndoLogEnd(), 0);
    // Exact comparison of doubles holds here: each fraction is a single division, which rounds to
    // the same value as its literal.
    EXPECT_EQ(progress.fractions, (std::vector<double>{0.2, 0.4, 0.6, 0.8, 1.0}));
    ASSERT_EQ(Dump("SELECT count(*) FROM vq_redolog"), "5\n");

    // Undo recording is on while the redo log is applied, so the undo log fills again with five
    // entries and the change could be undone once more.
    controller->SetUndoEnabled(1);
    ASSERT_TRUE(controller->Redo(controller->GetRedoLogEnd(), nullptr));
    controller->SetUndoEnabled(0);
    EXPECT_EQ(Table("t", columns), after);
    EXPECT_EQ(controller->GetRedoLogEnd(), 0);
    EXPECT_EQ(Dump("SELECT count(*) FROM vq_undolog"), "5\n");
}

// Entries of one form share one statement within an application: each must still apply its own
// values, of any type, and a failure after many of them still takes every one of them back.
TEST_F(UndoLogTest, RepeatedChangesOfOneFormEachApplyTheirOwnValues) {
    ASSERT_TRUE(controller->EnsureLogTables());
    Execute("CREATE TABLE t(a, b)");
    Execute("CREATE TABLE u(a)");
    Execute("INSERT INTO t VALUES (0, 'zero'), (1, 'one'), (2, 'two')");
    Execute("INSERT INTO u VALUES (10)");
    Record("t", "t", {"a", "b"});
    // The entries name the table "U" although it was created as "u"; the table check ignores case,
    // so they must still apply.
    Record("u", "U", {"a"});
    const std::string columns = "quote(a), quote(b)";
    const auto both = [&] { return Table("t", columns) + "--\n" + Table("u", "quote(a)"); };
    const std::string before = both();

    controller->SetUndoEnabled(1);
    Execute("UPDATE t SET b = NULL WHERE a = 0");
    Execute("UPDATE u SET a = 11");
    Execute("UPDATE t SET b = X'01', a = 2.5 WHERE a = 0");
    Execute("UPDATE t SET b = 'last' WHERE a = 2.5");
    Execute("DELETE FROM t WHERE a = 1");
    Execute("DELETE FROM t WHERE a = 2");
    Execute("INSERT INTO t VALUES (3, NULL), (4, 'four')");
    Execute("INSERT INTO u VALUES (12), ('text'), (NULL)");
    Execute("DELETE FROM u WHERE a = 12");
    controller->SetUndoEnabled(0);
    const std::string after = both();
    const int64_t end = controller->GetUndoLogEnd();
    // Six single-row updates and deletes, two rows inserted into t, three into u and one last
    // delete make twelve.
    ASSERT_EQ(end, 12);

    ASSERT_TRUE(UndoAll(end));
    EXPECT_EQ(both(), before);
    controller->SetUndoEnabled(1);
    ASSERT_TRUE(controller->Redo(controller->GetRedoLogEnd(), nullptr));
    controller->SetUndoEnabled(0);
    EXPECT_EQ(both(), after);

    // The oldest entry, applied last, fails: the eleven before it are taken back too.
    Execute("UPDATE vq_undolog SET data_table_name = 'gone' WHERE ID = (SELECT min(ID) FROM vq_undolog)");
    const std::string logs = Logs();
    EXPECT_FALSE(UndoAll(controller->GetUndoLogEnd()));
    EXPECT_EQ(both(), after);
    // The redo triggers had logged the eleven changes that succeeded, and the rollback must remove
    // those entries as well.
    EXPECT_EQ(Logs(), logs);
}

TEST_F(UndoLogTest, CountsBeyondTheLogAndZero) {
    ASSERT_TRUE(controller->EnsureLogTables());
    Execute("CREATE TABLE t(a)");
    Record("t", "t", {"a"});
    controller->SetUndoEnabled(1);
    Execute("INSERT INTO t VALUES (1)");
    Execute("INSERT INTO t VALUES (2)");
    Execute("INSERT INTO t VALUES (3)");
    controller->SetUndoEnabled(0);
    const std::string logs = Logs();

    // With the last ID at 3, a count of 0 selects only IDs above 3, so there is nothing to apply
    // and the call still succeeds.
    EXPECT_TRUE(controller->Undo(0, nullptr));
    EXPECT_EQ(Logs(), logs);
    EXPECT_EQ(Table("t", "a"), "1|1\n2|2\n3|3\n");
    // Autocommit is on again only when no transaction has been left open.
    EXPECT_EQ(sqlite3_get_autocommit(connection.GetHandle()), 1);

    EXPECT_TRUE(UndoAll(1));
    EXPECT_EQ(Table("t", "a"), "1|1\n2|2\n");
    EXPECT_EQ(controller->GetUndoLogEnd(), 2);

    // Two entries are left, so the range starts at 2 - 100 = -98 and takes both. With the one
    // undone before, the redo log then holds three.
    EXPECT_TRUE(UndoAll(100));
    EXPECT_EQ(Table("t", "a"), "");
    EXPECT_EQ(controller->GetUndoLogEnd(), 0);
    EXPECT_EQ(controller->GetRedoLogEnd(), 3);

    controller->ClearRedoLog();
    EXPECT_EQ(controller->GetRedoLogEnd(), 0);
    // This is SQLite's own message for a connection whose last call succeeded.
    EXPECT_EQ(Utf8(controller->GetLastError()), "not an error");
}

TEST_F(UndoLogTest, AFailedChangeRollsEverythingBack) {
    ASSERT_TRUE(controller->EnsureLogTables());
    Execute("CREATE TABLE t(a)");
    Execute("CREATE TABLE u(a)");
    Execute("INSERT INTO t VALUES (1), (2)");
    Execute("INSERT INTO u VALUES (10)");
    // These two entries are valid and stay in the log through all the cases; they are applied only
    // at the end, which shows that the failures did them no harm.
    AddEntry(1, nullptr, "t", 1, 1);
    AddEntry(2, "a = 5", "t", 4, 2);
    struct Case {
        const char* name;
        const char* snip;
        const char* table;
        int32_t type;
        int64_t rowid;
    };
    // The cases stop at different stages. The first five names fail the table check, the log
    // because it lives in temp and not in main. The next four are refused by the fragment parser.
    // A null table and type 3 are turned away in ApplyChange itself. The last two parse well: the
    // missing column fails when the statement is prepared, and the duplicate rowid only when it is
    // stepped.
    const Case cases[] = {
        {"missing table", nullptr, "gone", 1, 1},
        {"table text closing the quote", nullptr, "t\"; DROP TABLE u; --", 1, 1},
        {"an engine table", nullptr, "sqlite_schema", 1, 1},
        {"an engine table in other case", nullptr, "SQLITE_MASTER", 1, 1},
        {"the log itself", nullptr, "vq_undolog", 1, 1},
        {"assignments with a WHERE", "a = 1 WHERE 1 = 1 --", "u", 4, 1},
        {"a second statement", "(a) VALUES (1); DELETE FROM t", "u", 2, 0},
        {"a function", "(a) VALUES (abs(1))", "u", 2, 0},
        {"a null fragment", nullptr, "u", 2, 0},
        {"a null table", "a = 1", nullptr, 4, 1},
        {"an unknown change type", "a = 1", "u", 3, 1},
        {"a missing column", "nope = 1", "u", 4, 1},
        {"a duplicate rowid", "(rowid, a) VALUES (1, 0)", "u", 2, 0},
    };
    const std::string tables = Table("t", "a") + Table("u", "a");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddEntry(3, c.snip, c.table, c.type, c.rowid);
        const std::string logs = Logs();
        // Entry 3 has the highest ID, so it is the first one tried.
        EXPECT_FALSE(UndoAll(10));
        EXPECT_EQ(Table("t", "a") + Table("u", "a"), tables);
        EXPECT_EQ(Logs(), logs);
        EXPECT_EQ(sqlite3_get_autocommit(connection.GetHandle()), 1);
        Execute("DELETE FROM vq_undolog WHERE ID = 3");
    }
    // Entry 2 sets row 2 to 5, then entry 1 deletes row 1, which leaves the single row "2|5".
    EXPECT_TRUE(UndoAll(10));
    EXPECT_EQ(Table("t", "a"), "2|5\n");
}

TEST_F(UndoLogTest, OddNamesAreQuoted) {
    ASSERT_TRUE(controller->EnsureLogTables());
    Execute("CREATE TABLE \"we\"\"ird\"(\"x y\", \"q\"\"c\")");
    Execute("INSERT INTO \"we\"\"ird\" VALUES ('keep', 1)");
    // The table is given twice: as a quoted identifier for the trigger's SQL, and as the bare text
    // that the log stores. The column names reach the fragment in quoted form, so the parser has
    // to read doubled quotes.
    Record("\"we\"\"ird\"", "we\"ird", {"\"x y\"", "\"q\"\"c\""});
    const std::string columns = "quote(\"x y\"), quote(\"q\"\"c\")";
    const std::string before = Table("\"we\"\"ird\"", columns);
    controller->SetUndoEnabled(1);
    Execute("UPDATE \"we\"\"ird\" SET \"x y\" = 'changed', \"q\"\"c\" = 2.75");
    Execute("INSERT INTO \"we\"\"ird\" VALUES ('new', NULL)");
    Execute("DELETE FROM \"we\"\"ird\" WHERE \"x y\" = 'changed'");
    controller->SetUndoEnabled(0);
    // Newest first, this inserts row 1 again with its changed values, deletes the new row 2, and
    // then sets row 1 back to 'keep' and 1.
    ASSERT_TRUE(UndoAll(controller->GetUndoLogEnd()));
    EXPECT_EQ(Table("\"we\"\"ird\"", columns), before);
}

TEST_F(UndoLogTest, EntryIdsBeyond32BitsRemoveOnlyWhatWasApplied) {
    ASSERT_TRUE(controller->EnsureLogTables());
    Execute("CREATE TABLE t(a)");
    Execute("INSERT INTO t VALUES (1), (2), (3)");
    AddEntry(INT64_C(3000000000), nullptr, "t", 1, 1);
    AddEntry(INT64_C(3000000001), nullptr, "t", 1, 2);
    AddEntry(INT64_C(3000000002), nullptr, "t", 1, 3);
    // The IDs are above 2147483647, the largest signed 32-bit value. Start is 3000000002 - 2 =
    // 3000000000, so the two higher entries are applied and removed and the lowest one stays.
    ASSERT_TRUE(UndoAll(2));
    EXPECT_EQ(Table("t", "a"), "1|1\n");
    EXPECT_EQ(Dump("SELECT ID FROM vq_undolog"), "3000000000\n");
    EXPECT_EQ(controller->GetUndoLogEnd(), INT64_C(3000000000));
}

TEST(KxUSQLiteChangeFragment, ReadsOnlyWhatQuoteWrites) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* text;
        bool insert;
        bool parses;
        const char16_t* sql;  // what the statement is made of
    };
    // Accepted forms come back with every column name quoted and every value replaced by a
    // numbered placeholder. The refused ones include number forms quote() does not write, such as
    // "1.", "+1" and "0x10", a blob with an odd count of hex digits, lists of unequal length, and
    // anything left over after the last value.
    const Case cases[] = {
        {u"(a, b) VALUES(1, 2)", true, true, u"(\"a\",\"b\") VALUES (?1,?2)"},
        {u" ( \"x y\" ,rowid ) values ( 'it''s' , X'0aFF' ) ", true, true,
         u"(\"x y\",\"rowid\") VALUES (?1,?2)"},
        {u"(a,b,c,d) VALUES (NULL,-5,1.5e-07,null)", true, true,
         u"(\"a\",\"b\",\"c\",\"d\") VALUES (?1,?2,?3,?4)"},
        {u"a = 1, \"b\"\"c\" = 'x'", false, true, u"\"a\"=?1,\"b\"\"c\"=?2"},
        {u"a=9223372036854775807", false, true, u"\"a\"=?1"},
        {u"(a) VALUES (1); DELETE FROM t", true, false, nullptr},
        {u"(a) VALUES (abs(1))", true, false, nullptr},
        {u"(a, b) VALUES (1)", true, false, nullptr},
        {u"(a) VALUES (1, 2)", true, false, nullptr},
        {u"(a) VALUESX (1)", true, false, nullptr},
        {u"(a) VALUES (1) --", true, false, nullptr},
        {u"(a) VALUES ('open)", true, false, nullptr},
        {u"(a) VALUES (X'ABC')", true, false, nullptr},
        {u"(a) VALUES (1.)", true, false, nullptr},
        {u"(a) VALUES (1e)", true, false, nullptr},
        {u"(a) VALUES (0x10)", true, false, nullptr},
        {u"(a) VALUES (+1)", true, false, nullptr},
        {u"(a) VALUES (NULLX)", true, false, nullptr},
        {u"(\"\") VALUES (1)", true, false, nullptr},
        {u"(\"a) VALUES (1)", true, false, nullptr},
        {u"()", true, false, nullptr},
        {u"", true, false, nullptr},
        {u"a = 1 WHERE 1 = 1 --", false, false, nullptr},
        {u"a = 1,", false, false, nullptr},
        {u"a = b", false, false, nullptr},
        {u"a = 1 /* c */", false, false, nullptr},
        {u"1 = 1", false, false, nullptr},
        {u"", false, false, nullptr},
    };
    for (const Case& c : cases) {
        KxUString trace;
        trace.Assign(c.text);
        SCOPED_TRACE(Utf8(trace));
        KxUSQLiteChangeFragment fragment;
        int32_t length = 0;
        while (c.text[length]) ++length;
        const bool parsed =
            c.insert ? fragment.ParseInsert(c.text, length) : fragment.ParseUpdate(c.text, length);
        ASSERT_EQ(parsed, c.parses);
        // A refused case has a null sql, so it must be skipped before the strings are compared.
        if (!parsed) continue;
        KxUString sql;
        c.insert ? fragment.AppendInsert(&sql) : fragment.AppendUpdate(&sql);
        EXPECT_EQ(std::u16string(sql.GetData()), std::u16string(c.sql));
    }
    KxUSQLiteChangeFragment fragment;
    // Null text with length 0 is refused by both parsers, so an insert or update entry without a
    // fragment cannot apply.
    EXPECT_FALSE(fragment.ParseInsert(nullptr, 0));
    EXPECT_FALSE(fragment.ParseUpdate(nullptr, 0));
}

}  // namespace

}  // namespace sqlite_undo_log_test
