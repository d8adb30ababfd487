#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "runtime/weak_ref.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;
class KxUSQLiteStatement;

// One SQLite database handle and the statements prepared on it. Results are SQLite's codes
// passed through, -1 for a call that needs a handle and has none. A failed open keeps the handle
// SQLite returns, so that the error message can still be read; Close and the destructor release it.
// Used by one thread at a time.
class KX_API KxUSQLiteConnection : public KxUWeakReferenceTarget {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUSQLiteConnection() = default;
    ~KxUSQLiteConnection();
    KxUSQLiteConnection(const KxUSQLiteConnection&) = delete;
    KxUSQLiteConnection& operator=(const KxUSQLiteConnection&) = delete;

    // A connection that holds a handle closes it first. On success synchronous writes are off.
    int32_t Open(const char* fileName, int32_t flags, const char* vfsName);
    int32_t OpenWide(const char16_t* fileName, int32_t flags, const char* vfsName);
    // Finalizes the statements still listed, newest first; the handle stays when SQLite refuses
    // to close (statements of other owners still open).
    int32_t Close();
    void GetErrorMessage(KxUString* text) const;
    void RemoveStatement(KxUSQLiteStatement* statement);
    void AddStatement(KxUSQLiteStatement* statement);

    sqlite3* GetHandle() const { return m_handle; }
    int32_t GetStatementCount() const { return m_statements.GetLength(); }

private:
    sqlite3* m_handle = nullptr;
    KxUVoidPtrVector m_statements;  // KxUSQLiteStatement*, not owned
};

// One prepared statement, used as a local object: the destructor finalizes. It reaches its
// connection weakly, so a statement outliving the connection (which finalized it) stays safe.
class KX_API KxUSQLiteStatement : public KxUWeakReferenceTarget {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUSQLiteStatement() = default;
    ~KxUSQLiteStatement();
    KxUSQLiteStatement(const KxUSQLiteStatement&) = delete;
    KxUSQLiteStatement& operator=(const KxUSQLiteStatement&) = delete;

    // Finalizes what the statement held first. tail receives the first byte SQLite did not parse.
    int32_t Prepare(KxUSQLiteConnection* connection, const char* sql, const char** tail);
    // The tail, when asked for and not empty, is given back as wide text.
    int32_t PrepareWide(KxUSQLiteConnection* connection, const char16_t* sql, KxUString* tail);
    int32_t Step();  // 100 a row, 101 done; -1 without a handle
    int32_t Reset();
    int32_t Finalize();

    int32_t ColumnInt(int32_t column);
    int64_t ColumnInt64(int32_t column);
    void ColumnText(int32_t column, KxUString* text);  // nothing for a null output
    int32_t ColumnType(int32_t column);                // SQLITE_INTEGER .. SQLITE_NULL

    // Parameters count from 1; the values are copied.
    int32_t BindNull(int32_t index);
    int32_t BindInt64(int32_t index, int64_t value);
    int32_t BindDouble(int32_t index, double value);
    int32_t BindText(int32_t index, const char16_t* text, int32_t length);
    int32_t BindBlob(int32_t index, const void* bytes, int32_t length);

    sqlite3_stmt* GetHandle() const { return m_handle; }

private:
    sqlite3_stmt* m_handle = nullptr;
    KxUWeakRef m_connection;
};

// The values of one call of an SQL function; count 0 and no values for the final call of an
// aggregate.
class KX_API KxUSQLiteFunctionContext {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUSQLiteFunctionContext(sqlite3_context* context, int32_t count, sqlite3_value** values)
        : argumentCount(count), arguments(values), sqliteContext(context) {}

    void SetResultInt(int32_t value);

    int32_t argumentCount;
    sqlite3_value** arguments;
    sqlite3_context* sqliteContext;
};

// Base of SQL functions implemented in the engine, registered on a connection under a UTF-8
// name when constructed: scalar calls reach Call, aggregates Step and Final. They are direct-only:
// SQL the engine runs and the TEMP schema may call them, views and triggers stored in a database not.
// Destroying the object unregisters it; should SQLite still hold the name, calls then fail with an error
// instead of reaching a dead object.
class KX_API KxUSQLiteFunction {
public:
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxUSQLiteFunction(KxUSQLiteConnection* connection, const char16_t* name, int32_t argumentCount,
                      bool aggregate);
    virtual ~KxUSQLiteFunction();
    KxUSQLiteFunction(const KxUSQLiteFunction&) = delete;
    KxUSQLiteFunction& operator=(const KxUSQLiteFunction&) = delete;

    virtual void Call(KxUSQLiteFunctionContext& context);
    virtual void Step(KxUSQLiteFunctionContext& context);
    virtual void Final(KxUSQLiteFunctionContext& context);

    int32_t GetRegistrationResult() const { return m_registration; }  // SQLite's code

    struct Binding;

private:
    static void DropBinding(void* data);

    KxUWeakRef m_connection;
    KxUString8 m_name;
    int32_t m_argumentCount;
    int32_t m_registration = -1;
    Binding* m_binding = nullptr;  // owned by SQLite, which frees it when it drops the function
};
