/*
 * Runs the SQLite wrapper against real database files in a temporary directory, so the result
 * codes checked are SQLite's own, with -1 standing for a call that lacks a handle. The fixture
 * brings the components up and opens one connection before each of its tests; QueryInt and Execute
 * then run one SQL text each through a local statement. The plain tests set up their own runtime
 * scope because they check opening, or the component counts themselves. Two small function classes
 * show how SQL reaches C++ objects, and what is left once such an object is destroyed.
 */
#include "storage/sqlite_connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace sqlite_connection_test {

namespace {

constexpr int32_t kCreate = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

// Widens byte by byte, which is right for ASCII only: a UTF-8 sequence would come out as one unit
// per byte. Tests add other characters as u"" literals instead.
std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Null data and an empty string both come out empty here, so tests that care about the difference
// look at GetData() directly.
std::u16string Text(const KxUString& text) {
    return text.GetData() ? std::u16string(text.GetData(), size_t(text.GetLength())) : std::u16string();
}

class SQLiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxUSQLiteFunction::Init();
        KxUSQLiteStatement::Init();
        ASSERT_EQ(connection.Open(dir.File("test.db").c_str(), kCreate, nullptr), 0);
    }
    // Runs after the test body's locals are gone, so statements and functions have already left
    // the connection. The handle is closed while the components are still up, and they go down in
    // the reverse order of SetUp.
    void TearDown() override {
        connection.Close();
        KxUSQLiteStatement::Term();
        KxUSQLiteFunction::Term();
    }

    // Gives the first column of the first row. The local statement is finalized on return, so it
    // does not stay in the connection's statement count.
    int64_t QueryInt(const char* sql) {
        KxUSQLiteStatement statement;
        EXPECT_EQ(statement.Prepare(&connection, sql, nullptr), SQLITE_OK) << sql;
        EXPECT_EQ(statement.Step(), SQLITE_ROW) << sql;
        return statement.ColumnInt64(0);
    }

    // A failed ASSERT leaves only this helper, and the calling test carries on. The text must
    // finish in one step: a query that yields a row fails here.
    void Execute(const char* sql) {
        KxUSQLiteStatement statement;
        ASSERT_EQ(statement.Prepare(&connection, sql, nullptr), SQLITE_OK) << sql;
        ASSERT_EQ(statement.Step(), SQLITE_DONE) << sql;
    }

    // Members are destroyed in reverse order: the connection goes before the directory holding its
    // file, and the runtime goes last.
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxUSQLiteConnection connection;
};

TEST_F(SQLiteTest, OpenTurnsSynchronousWritesOff) {
    EXPECT_NE(connection.GetHandle(), nullptr);
    EXPECT_EQ(QueryInt("PRAGMA synchronous"), 0);
    EXPECT_EQ(connection.GetStatementCount(), 0);
}

TEST_F(SQLiteTest, StatementsAreListedOnTheirConnection) {
    KxUSQLiteStatement statement;
    ASSERT_EQ(statement.Prepare(&connection, "SELECT 1", nullptr), SQLITE_OK);
    // Preparing again finalizes "SELECT 1" first, so the count stays at 1 and the step below
    // answers 2.
    ASSERT_EQ(statement.Prepare(&connection, "SELECT 2", nullptr), SQLITE_OK);
    EXPECT_EQ(connection.GetStatementCount(), 1);
    ASSERT_EQ(statement.Step(), SQLITE_ROW);
    EXPECT_EQ(statement.ColumnInt(0), 2);
    {
        KxUSQLiteStatement second;
        ASSERT_EQ(second.Prepare(&connection, "SELECT 3", nullptr), SQLITE_OK);
        EXPECT_EQ(connection.GetStatementCount(), 2);
    }
    EXPECT_EQ(connection.GetStatementCount(), 1);
    EXPECT_EQ(statement.Finalize(), SQLITE_OK);
    EXPECT_EQ(connection.GetStatementCount(), 0);
    EXPECT_EQ(statement.Finalize(), 0);
}

TEST_F(SQLiteTest, CloseFinalizesEveryListedStatement) {
    KxUSQLiteStatement first;
    KxUSQLiteStatement second;
    ASSERT_EQ(first.Prepare(&connection, "SELECT 1", nullptr), SQLITE_OK);
    ASSERT_EQ(second.Prepare(&connection, "SELECT 2", nullptr), SQLITE_OK);
    // Leaves the first statement in the middle of its result, so Close has to finalize a running
    // statement as well as one never stepped.
    ASSERT_EQ(first.Step(), SQLITE_ROW);
    EXPECT_EQ(connection.Close(), SQLITE_OK);
    EXPECT_EQ(connection.GetHandle(), nullptr);
    EXPECT_EQ(connection.GetStatementCount(), 0);
    EXPECT_EQ(first.GetHandle(), nullptr);
    EXPECT_EQ(second.GetHandle(), nullptr);
    EXPECT_EQ(first.Step(), -1);
    EXPECT_EQ(first.Prepare(&connection, "SELECT 1", nullptr), -1);
}

TEST_F(SQLiteTest, StatementOutlivingItsConnectionIsSafe) {
    auto other = std::make_unique<KxUSQLiteConnection>();
    ASSERT_EQ(other->Open(dir.File("other.db").c_str(), kCreate, nullptr), 0);
    KxUSQLiteStatement statement;
    ASSERT_EQ(statement.Prepare(other.get(), "SELECT 1", nullptr), SQLITE_OK);
    // The connection's destructor finalizes the statement and clears its handle; the later
    // Finalize finds nothing to do and returns 0.
    other.reset();
    EXPECT_EQ(statement.GetHandle(), nullptr);
    EXPECT_EQ(statement.Step(), -1);
    EXPECT_EQ(statement.Finalize(), 0);
}

TEST_F(SQLiteTest, FailedPreparationLeavesNothingToStep) {
    KxUSQLiteStatement statement;
    EXPECT_EQ(statement.Prepare(&connection, "SELEC 1", nullptr), SQLITE_ERROR);
    EXPECT_EQ(statement.GetHandle(), nullptr);
    EXPECT_EQ(statement.Step(), -1);
    EXPECT_EQ(connection.GetStatementCount(), 0);
    KxUString message;
    connection.GetErrorMessage(&message);
    EXPECT_NE(Text(message).find(u"syntax error"), std::u16string::npos);

    KxUSQLiteConnection closed;
    EXPECT_EQ(statement.Prepare(&closed, "SELECT 1", nullptr), -1);
    EXPECT_EQ(statement.Prepare(nullptr, "SELECT 1", nullptr), -1);
}

TEST_F(SQLiteTest, PrepareWideGivesTheTailBack) {
    KxUSQLiteStatement statement;
    KxUString tail;
    ASSERT_EQ(statement.PrepareWide(&connection, u"SELECT 1; SELECT 2", &tail), SQLITE_OK);
    // The tail starts right after the semicolon, so the space before the second SELECT is kept.
    EXPECT_EQ(Text(tail), u" SELECT 2");
    ASSERT_EQ(statement.Step(), SQLITE_ROW);
    EXPECT_EQ(statement.ColumnInt(0), 1);

    KxUString none;
    // The two characters take 2 and 4 bytes in UTF-8 but 1 and 2 units in UTF-16, so a mix-up of
    // byte and unit counts would show in the text read back.
    ASSERT_EQ(statement.PrepareWide(&connection, u"SELECT 'é😀'", &none), SQLITE_OK);
    EXPECT_EQ(none.GetData(), nullptr);
    ASSERT_EQ(statement.Step(), SQLITE_ROW);
    KxUString value;
    statement.ColumnText(0, &value);
    EXPECT_EQ(Text(value), u"é😀");
    statement.ColumnText(0, nullptr);
}

TEST_F(SQLiteTest, ColumnsAndBoundValuesRoundTrip) {
    Execute("CREATE TABLE t(i, r, s, b, n)");
    KxUSQLiteStatement insert;
    ASSERT_EQ(insert.Prepare(&connection, "INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5)", nullptr), SQLITE_OK);
    // The leading zero byte shows that the blob is bound by its length, not up to a terminator;
    // hex() gives 0001FF for it.
    const uint8_t blob[] = {0, 1, 0xFF};
    // Beyond the 32-bit range, so a cut to int32_t anywhere on the way would change the value.
    EXPECT_EQ(insert.BindInt64(1, INT64_C(-5000000000)), SQLITE_OK);
    EXPECT_EQ(insert.BindDouble(2, 2.5), SQLITE_OK);
    EXPECT_EQ(insert.BindText(3, u"it's", 4), SQLITE_OK);
    EXPECT_EQ(insert.BindBlob(4, blob, 3), SQLITE_OK);
    EXPECT_EQ(insert.BindNull(5), SQLITE_OK);
    ASSERT_EQ(insert.Step(), SQLITE_DONE);

    KxUSQLiteStatement select;
    ASSERT_EQ(select.Prepare(&connection, "SELECT i, r, s, hex(b), n FROM t", nullptr), SQLITE_OK);
    ASSERT_EQ(select.Step(), SQLITE_ROW);
    EXPECT_EQ(select.ColumnInt64(0), INT64_C(-5000000000));
    EXPECT_EQ(select.ColumnType(1), SQLITE_FLOAT);
    KxUString text;
    select.ColumnText(2, &text);
    EXPECT_EQ(Text(text), u"it's");
    select.ColumnText(3, &text);
    EXPECT_EQ(Text(text), u"0001FF");
    EXPECT_EQ(select.ColumnType(4), SQLITE_NULL);
    // text still holds "0001FF" from the column before; an SQL NULL must replace it with null
    // data.
    select.ColumnText(4, &text);
    EXPECT_EQ(text.GetData(), nullptr);
    EXPECT_EQ(select.Step(), SQLITE_DONE);
}

TEST(KxUSQLiteConnection, OpenWideUsesTheUtf8Name) {
    KxTestRuntimeScope runtime;
    KxUSQLiteConnection::Init();
    KxTestTempDir dir;
    const std::u16string name = Wide(dir.Path()) + u"/caf\u00e9 \U0001F600.db";
    KxUSQLiteConnection connection;
    ASSERT_EQ(connection.OpenWide(name.c_str(), kCreate, nullptr), 0);
    KxUSQLiteStatement create;
    ASSERT_EQ(create.Prepare(&connection, "CREATE TABLE t(x)", nullptr), SQLITE_OK);
    ASSERT_EQ(create.Step(), SQLITE_DONE);
    create.Finalize();
    EXPECT_EQ(connection.Close(), SQLITE_OK);
    // The name on disk has to be the UTF-8 form: U+00E9 becomes C3 A9 and U+1F600 becomes F0 9F 98
    // 80.
    EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/caf\xC3\xA9 \xF0\x9F\x98\x80.db"));
    KxUSQLiteConnection::Term();
}

TEST(KxUSQLiteConnection, FailedOpenKeepsTheMessage) {
    KxTestRuntimeScope runtime;
    KxUSQLiteConnection::Init();
    KxTestTempDir dir;
    KxUSQLiteConnection connection;
    EXPECT_EQ(connection.Open(dir.File("missing/folder.db").c_str(), SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_CANTOPEN);
    KxUString message;
    connection.GetErrorMessage(&message);
    EXPECT_EQ(Text(message), u"unable to open database file");
    EXPECT_EQ(connection.Close(), SQLITE_OK);
    EXPECT_EQ(connection.GetHandle(), nullptr);
    EXPECT_EQ(connection.Open(dir.File("x.db").c_str(), kCreate, "no such vfs"), SQLITE_ERROR);
    KxUSQLiteConnection::Term();
}

// times(a, b) as a scalar; sumsq(x) as an aggregate.
class TimesFunction : public KxUSQLiteFunction {
public:
    explicit TimesFunction(KxUSQLiteConnection* connection)
        : KxUSQLiteFunction(connection, u"times", 2, false) {}
    void Call(KxUSQLiteFunctionContext& context) override {
        ++calls;
        // Both arguments exist: the function is registered for exactly two, and SQLite rejects any
        // other number when it prepares the statement.
        context.SetResultInt(sqlite3_value_int(context.arguments[0]) *
                             sqlite3_value_int(context.arguments[1]));
    }
    int32_t calls = 0;
};

class SumOfSquaresFunction : public KxUSQLiteFunction {
public:
    explicit SumOfSquaresFunction(KxUSQLiteConnection* connection)
        : KxUSQLiteFunction(connection, u"sumsq", 1, true) {}
    void Step(KxUSQLiteFunctionContext& context) override {
        const int32_t x = sqlite3_value_int(context.arguments[0]);
        sum += x * x;
    }
    void Final(KxUSQLiteFunctionContext& context) override {
        finalCount = context.argumentCount;
        context.SetResultInt(sum);
        // The sum lives in the object rather than in SQLite's aggregate context, so it has to
        // return to 0 before the next query, and only one aggregation may run at a time.
        sum = 0;
    }
    int32_t sum = 0;
    // Starts at -1 so that a Final that never ran differs from one that ran with 0 arguments.
    int32_t finalCount = -1;
};

TEST_F(SQLiteTest, FunctionsAnswerInSql) {
    TimesFunction times(&connection);
    SumOfSquaresFunction sumsq(&connection);
    EXPECT_EQ(times.GetRegistrationResult(), SQLITE_OK);
    EXPECT_EQ(sumsq.GetRegistrationResult(), SQLITE_OK);
    EXPECT_EQ(QueryInt("SELECT times(6, 7)"), 42);
    EXPECT_EQ(times.calls, 1);
    Execute("CREATE TABLE v(x)");
    Execute("INSERT INTO v VALUES (1), (2), (3)");
    // 1 + 4 + 9 = 14: Step runs once a row, then Final hands over the sum.
    EXPECT_EQ(QueryInt("SELECT sumsq(x) FROM v"), 14);
    EXPECT_EQ(sumsq.finalCount, 0);
    KxUSQLiteStatement wrongCount;
    EXPECT_EQ(wrongCount.Prepare(&connection, "SELECT times(1)", nullptr), SQLITE_ERROR);
}

TEST_F(SQLiteTest, DestroyedFunctionNoLongerAnswers) {
    auto times = std::make_unique<TimesFunction>(&connection);
    KxUSQLiteStatement running;
    ASSERT_EQ(
        running.Prepare(&connection, "SELECT times(x, 2) FROM (SELECT 1 AS x UNION ALL SELECT 2)", nullptr),
        SQLITE_OK);
    // The first row gives 1 * 2 = 2, and the second row is still to come when the object is
    // destroyed.
    ASSERT_EQ(running.Step(), SQLITE_ROW);
    EXPECT_EQ(running.ColumnInt(0), 2);
    // The running statement keeps SQLite from dropping the name: the call must fail, not reach the object.
    times.reset();
    EXPECT_EQ(running.Step(), SQLITE_ERROR);
    running.Finalize();
    KxUSQLiteStatement later;
    // Either outcome is accepted: the name may be gone, so that preparing fails, or still be
    // known, and then the call itself must fail.
    if (later.Prepare(&connection, "SELECT times(1, 2)", nullptr) == SQLITE_OK) {
        EXPECT_EQ(later.Step(), SQLITE_ERROR);
    }
    later.Finalize();

    // The same name can be registered again on this connection, and calls reach the new object: 3
    // * 3 = 9.
    TimesFunction again(&connection);
    EXPECT_EQ(QueryInt("SELECT times(3, 3)"), 9);
}

TEST(KxUSQLiteFunction, ComponentsInitialiseTheirDependencies) {
    KxTestRuntimeScope runtime;
    // Only the function component is initialised here, so the counts above zero below come from
    // its own Init, and its one Term has to take the connection's count back to 0.
    KxUSQLiteFunction::Init();
    EXPECT_GT(KxUSQLiteConnection::IsInitialised(), 0);
    EXPECT_GT(KxUSQLiteFunctionContext::IsInitialised(), 0);
    KxUSQLiteFunction::Term();
    EXPECT_EQ(KxUSQLiteConnection::IsInitialised(), 0);
    EXPECT_EQ(KxUSQLiteFunction::IsInitialised(), 0);
}

}  // namespace

}  // namespace sqlite_connection_test
