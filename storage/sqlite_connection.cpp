// The object layer over SQLite: connections track the statements prepared on them so that closing
// can finalize them; functions reach their engine object through a small binding that SQLite owns.
#include "storage/sqlite_connection.h"

#include <sqlite3.h>

#include "runtime/component.h"
#include "runtime/error.h"

namespace {

KxUComponent g_connectionComponent;
KxUComponent g_statementComponent;
KxUComponent g_functionComponent;
KxUComponent g_contextComponent;

}  // namespace

// The link between SQLite's user data and the engine object; either side that goes first
// clears the other's pointer.
struct KxUSQLiteFunction::Binding {
    // Null once the engine object is destroyed; the binding itself lives on until SQLite calls
    // DropBinding.
    KxUSQLiteFunction* function;
};

// What the connection depends on is initialised only when the component call answers true. Term
// uses the same test and goes through the list in reverse, so the calls stay paired.
void KxUSQLiteConnection::Init() {
    if (!KxUComponent::Init(&g_connectionComponent, "KxUSQLiteConnection")) return;
    KxUError::Init();
    KxUString::Init();
    KxUWeakReferenceTarget::Init();
}

void KxUSQLiteConnection::Term() {
    if (!KxUComponent::Term(&g_connectionComponent)) return;
    KxUWeakReferenceTarget::Term();
    KxUString::Term();
    KxUError::Term();
}

// Answers the count itself, not a flag: anything but 0 means initialised.
int32_t KxUSQLiteConnection::IsInitialised() {
    return g_connectionComponent.initCount;
}

KxUSQLiteConnection::~KxUSQLiteConnection() {
    if (Close() != SQLITE_OK && m_handle) {
        // Statements of other owners keep SQLite from closing now; it closes once they finalize.
        sqlite3_close_v2(m_handle);
        m_handle = nullptr;
    }
}

// SQLite usually hands out a handle even when opening fails. It stays in m_handle, so that the
// error message can be read and Close or the destructor can release it.
int32_t KxUSQLiteConnection::Open(const char* fileName, int32_t flags, const char* vfsName) {
    if (m_handle) Close();
    const int32_t result = sqlite3_open_v2(fileName, &m_handle, flags, vfsName);
    if (result != SQLITE_OK) return result;
    KxUSQLiteStatement pragma;
    if (pragma.Prepare(this, "PRAGMA synchronous=OFF", nullptr) == SQLITE_OK) pragma.Step();
    pragma.Finalize();
    return 0;
}

// sqlite3_open_v2 takes its file name in UTF-8.
int32_t KxUSQLiteConnection::OpenWide(const char16_t* fileName, int32_t flags, const char* vfsName) {
    KxUString8 name;
    KxUString8::FromWideUtf8(fileName, &name, true);
    return Open(name.GetData() ? name.GetData() : "", flags, vfsName);
}

// Each Finalize takes its statement off m_statements through RemoveStatement, which is what ends
// the loop; a change that stops the removal would make it endless. Going from the end spares
// moving the remaining entries.
int32_t KxUSQLiteConnection::Close() {
    while (m_statements.GetLength() > 0)
        static_cast<KxUSQLiteStatement*>(m_statements[m_statements.GetLength() - 1])->Finalize();
    if (!m_handle) return SQLITE_OK;
    // Answers SQLITE_BUSY and leaves the connection open while statements not tracked here exist.
    // The handle is then kept, so Close can be tried again.
    const int32_t result = sqlite3_close(m_handle);
    if (result == SQLITE_OK) m_handle = nullptr;
    return result;
}

void KxUSQLiteConnection::GetErrorMessage(KxUString* text) const {
    // Machine order UTF-16, which is what char16_t holds.
    const char16_t* message = static_cast<const char16_t*>(sqlite3_errmsg16(m_handle));
    text->Assign(message);
}

void KxUSQLiteConnection::RemoveStatement(KxUSQLiteStatement* statement) {
    // A statement that is not in the list is ignored.
    const int32_t index = m_statements.IndexOf(statement);
    if (index >= 0) m_statements.EraseAt(index);
}

void KxUSQLiteConnection::AddStatement(KxUSQLiteStatement* statement) {
    m_statements.PushBack(statement);
}

void KxUSQLiteStatement::Init() {
    if (!KxUComponent::Init(&g_statementComponent, "KxUSQLiteStatement")) return;
    KxUError::Init();
    KxUString::Init();
    KxUWeakReferenceTarget::Init();
}

void KxUSQLiteStatement::Term() {
    if (!KxUComponent::Term(&g_statementComponent)) return;
    KxUWeakReferenceTarget::Term();
    KxUString::Term();
    KxUError::Term();
}

int32_t KxUSQLiteStatement::IsInitialised() {
    return g_statementComponent.initCount;
}

KxUSQLiteStatement::~KxUSQLiteStatement() {
    if (m_handle) Finalize();
}

// A missing or closed connection is refused with -1 before anything changes, so the old statement
// survives that case. In all others it is finalized first, even if the new SQL then fails to
// compile.
int32_t KxUSQLiteStatement::Prepare(KxUSQLiteConnection* connection, const char* sql, const char** tail) {
    if (!connection || !connection->GetHandle()) return -1;
    // Must come before the connection is assigned: Finalize uses m_connection to leave the list of
    // the old connection, and would otherwise look in the new one's.
    Finalize();
    m_connection.AssignTarget(connection);
    int32_t length = 0;
    while (sql[length]) ++length;
    const int32_t result = sqlite3_prepare_v2(connection->GetHandle(), sql, length, &m_handle, tail);
    // SQL that is empty or only a comment compiles to no handle with SQLITE_OK. Such a statement
    // is not tracked, and stepping it answers -1.
    if (m_handle) connection->AddStatement(this);
    return result;
}

int32_t KxUSQLiteStatement::PrepareWide(KxUSQLiteConnection* connection, const char16_t* sql,
                                        KxUString* tail) {
    KxUString8 text;
    KxUString8::FromWideUtf8(sql, &text, true);
    const char* bytes = text.GetData() ? text.GetData() : "";
    const char* rest = nullptr;
    const int32_t result = Prepare(connection, bytes, &rest);
    // rest points into the UTF-8 copy, so it has to be converted before text goes out of scope.
    // When nothing follows the first statement, the caller's tail is left as it was.
    if (tail && rest && *rest) KxUString::FromUtf8(rest, -1, tail);
    return result;
}

int32_t KxUSQLiteStatement::Step() {
    // SQLite's own result codes are not negative, so -1 tells a missing statement from an SQLite
    // error.
    return m_handle ? sqlite3_step(m_handle) : -1;
}

int32_t KxUSQLiteStatement::Reset() {
    return m_handle ? sqlite3_reset(m_handle) : -1;
}

// Without a handle this does nothing and answers 0, so it may be called repeatedly.
int32_t KxUSQLiteStatement::Finalize() {
    if (!m_handle) return 0;
    if (auto* connection = static_cast<KxUSQLiteConnection*>(m_connection.GetTarget()))
        connection->RemoveStatement(this);
    // The code repeats the error of the last step, if there was one. The statement is gone either
    // way, so the handle is cleared whatever the result.
    const int32_t result = sqlite3_finalize(m_handle);
    m_handle = nullptr;
    return result;
}

int32_t KxUSQLiteStatement::ColumnInt(int32_t column) {
    // A missing statement gives 0, the same as an SQL NULL in the column; ColumnType tells NULL
    // from a stored 0.
    return m_handle ? sqlite3_column_int(m_handle, column) : 0;
}

int64_t KxUSQLiteStatement::ColumnInt64(int32_t column) {
    return m_handle ? sqlite3_column_int64(m_handle, column) : 0;
}

void KxUSQLiteStatement::ColumnText(int32_t column, KxUString* text) {
    if (!text) return;
    if (!m_handle) {
        text->Assign(nullptr);
        return;
    }
    const char* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_handle, column));
    // SQLite gives a null pointer for an SQL NULL, which is kept apart from an empty text here.
    if (!bytes) {
        text->Assign(nullptr);
        return;
    }
    // The byte count is asked for after sqlite3_column_text, which may convert the value: only
    // then is it the length in UTF-8.
    KxUString::FromUtf8(bytes, sqlite3_column_bytes(m_handle, column), text);
}

int32_t KxUSQLiteStatement::ColumnType(int32_t column) {
    return m_handle ? sqlite3_column_type(m_handle, column) : SQLITE_NULL;
}

// As in the other binds, the index counts from 1.
int32_t KxUSQLiteStatement::BindNull(int32_t index) {
    return m_handle ? sqlite3_bind_null(m_handle, index) : -1;
}

int32_t KxUSQLiteStatement::BindInt64(int32_t index, int64_t value) {
    return m_handle ? sqlite3_bind_int64(m_handle, index, value) : -1;
}

int32_t KxUSQLiteStatement::BindDouble(int32_t index, double value) {
    return m_handle ? sqlite3_bind_double(m_handle, index, value) : -1;
}

int32_t KxUSQLiteStatement::BindText(int32_t index, const char16_t* text, int32_t length) {
    if (!m_handle) return -1;
    // A null pointer given to SQLite would bind NULL; this binds an empty text instead, and
    // BindNull is the way to get NULL.
    if (!text) return sqlite3_bind_text16(m_handle, index, u"", 0, SQLITE_TRANSIENT);
    // The length is in char16_t units and SQLite wants bytes, so 3 characters are passed as 6.
    return sqlite3_bind_text16(m_handle, index, text, length * 2, SQLITE_TRANSIENT);
}

int32_t KxUSQLiteStatement::BindBlob(int32_t index, const void* bytes, int32_t length) {
    if (!m_handle) return -1;
    // An empty vector may hand over a null pointer, which SQLite would bind as NULL. The literal's
    // address keeps a blob of length 0 a blob.
    return sqlite3_bind_blob(m_handle, index, length ? bytes : "", length, SQLITE_TRANSIENT);
}

void KxUSQLiteFunctionContext::Init() {
    KxUComponent::Init(&g_contextComponent, "KxUSQLiteFunctionContext");
}

void KxUSQLiteFunctionContext::Term() {
    KxUComponent::Term(&g_contextComponent);
}

int32_t KxUSQLiteFunctionContext::IsInitialised() {
    return g_contextComponent.initCount;
}

void KxUSQLiteFunctionContext::SetResultInt(int32_t value) {
    sqlite3_result_int(sqliteContext, value);
}

namespace {

// A null answer means the error is already set on the context, so the callbacks just return. The
// statement running then fails with that message.
KxUSQLiteFunction* BoundFunction(sqlite3_context* context) {
    auto* binding = static_cast<KxUSQLiteFunction::Binding*>(sqlite3_user_data(context));
    KxUSQLiteFunction* function = binding ? binding->function : nullptr;
    if (!function) sqlite3_result_error(context, "function no longer available", -1);
    return function;
}

void CallScalar(sqlite3_context* context, int count, sqlite3_value** values) {
    if (KxUSQLiteFunction* function = BoundFunction(context)) {
        // Lives on the stack for this call only, as SQLite's context and values are valid no
        // longer than the callback.
        KxUSQLiteFunctionContext call(context, count, values);
        function->Call(call);
    }
}

void CallStep(sqlite3_context* context, int count, sqlite3_value** values) {
    if (KxUSQLiteFunction* function = BoundFunction(context)) {
        KxUSQLiteFunctionContext call(context, count, values);
        function->Step(call);
    }
}

// SQLite passes no arguments to the final call. For a group without rows it comes with no Step
// before it.
void CallFinal(sqlite3_context* context) {
    if (KxUSQLiteFunction* function = BoundFunction(context)) {
        KxUSQLiteFunctionContext call(context, 0, nullptr);
        function->Final(call);
    }
}

}  // namespace

// SQLite drops a function when the connection closes or the name is registered anew.
void KxUSQLiteFunction::DropBinding(void* data) {
    auto* binding = static_cast<Binding*>(data);
    // If the engine object is still alive, its pointer is cleared so that its destructor does not
    // touch freed memory. If the object went first, function is null and only the memory is left
    // to free.
    if (binding->function) binding->function->m_binding = nullptr;
    sqlite3_free(binding);
}

// Also initialises the connection and context classes, which functions work through; Term releases
// them in the opposite order.
void KxUSQLiteFunction::Init() {
    if (!KxUComponent::Init(&g_functionComponent, "KxUSQLiteFunction")) return;
    KxUError::Init();
    KxUString::Init();
    KxUSQLiteConnection::Init();
    KxUSQLiteFunctionContext::Init();
}

void KxUSQLiteFunction::Term() {
    if (!KxUComponent::Term(&g_functionComponent)) return;
    KxUSQLiteFunctionContext::Term();
    KxUSQLiteConnection::Term();
    KxUString::Term();
    KxUError::Term();
}

int32_t KxUSQLiteFunction::IsInitialised() {
    return g_functionComponent.initCount;
}

// Registers a scalar with CallScalar alone or an aggregate with CallStep and CallFinal, as SQLite
// accepts no mixture. SQLITE_DIRECTONLY keeps the function out of triggers and views. Without an
// open connection or a name nothing is registered and m_binding is not set.
KxUSQLiteFunction::KxUSQLiteFunction(KxUSQLiteConnection* connection, const char16_t* name,
                                     int32_t argumentCount, bool aggregate)
    : m_connection(connection), m_argumentCount(argumentCount) {
    KxUString8::FromWideUtf8(name, &m_name, true);
    if (!connection || !connection->GetHandle() || !m_name.GetData()) return;
    // Allocated by SQLite's allocator because DropBinding releases it with sqlite3_free.
    m_binding = static_cast<Binding*>(sqlite3_malloc(sizeof(Binding)));
    if (!m_binding) {
        m_registration = SQLITE_NOMEM;
        return;
    }
    // Set before registering, since a failed registration runs DropBinding at once, and that reads
    // this field.
    m_binding->function = this;
    // On failure SQLite calls the destroy callback itself, which clears m_binding.
    m_registration = sqlite3_create_function_v2(
        connection->GetHandle(), m_name.GetData(), argumentCount, SQLITE_UTF8 | SQLITE_DIRECTONLY, m_binding,
        aggregate ? nullptr : CallScalar, aggregate ? CallStep : nullptr, aggregate ? CallFinal : nullptr,
        DropBinding);
}

KxUSQLiteFunction::~KxUSQLiteFunction() {
    // No binding means the registration never took place, failed or was already dropped by SQLite,
    // so there is nothing to undo.
    if (!m_binding) return;
    // Cleared before unregistering, so that DropBinding leaves this object alone and a statement
    // still using the name gets an error, not a destroyed object. The call below removes the
    // function by passing no callbacks; its name, argument count and encoding must match the
    // registration.
    m_binding->function = nullptr;
    auto* connection = static_cast<KxUSQLiteConnection*>(m_connection.GetTarget());
    // Unregistering fails while a statement using the name runs; the cleared binding then answers.
    if (connection && connection->GetHandle())
        sqlite3_create_function_v2(connection->GetHandle(), m_name.GetData(), m_argumentCount,
                                   SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
}

// With no result set, SQLite answers NULL.
void KxUSQLiteFunction::Call(KxUSQLiteFunctionContext&) {}

void KxUSQLiteFunction::Step(KxUSQLiteFunctionContext&) {}

// As no result is set here either, the aggregate gives NULL.
void KxUSQLiteFunction::Final(KxUSQLiteFunctionContext&) {}
