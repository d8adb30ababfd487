// Formatted raising and printing on top of the handler chain of KxUSysError. The two scratch
// strings are shared under the error-output lock; a raised text is copied out before dispatch,
// because handlers may raise or print again and would otherwise overwrite it.
#include "runtime/error.h"

#include <new>

#include "runtime/error_internal.h"
#include "runtime/format.h"
#include "runtime/memory.h"
#include "runtime/sys_lock.h"

namespace {

KxUComponent g_error_component;
// Guards both scratch strings. The hooks below are plain globals outside its protection.
KxUSysSlimLock g_outputLock;
// Held by pointer because they can only be built once KxUString is initialised. Both are null
// outside Init and Term.
KxUString* g_wideScratch;
KxUString8* g_narrowScratch;
KxUMessageHook g_messageHook;
KxUMessageHook g_errorPromptHook;
KxUInputHook g_inputHook;
void* g_inputHookData;
int32_t g_fatalExit;

// For output that ends within one scope. The raising functions lock by hand instead, because
// RaiseScratch has to unlock halfway through.
class OutputLock {
public:
    OutputLock() { g_outputLock.Lock(); }
    ~OutputLock() { g_outputLock.Unlock(); }
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
};

// The caller holds the output lock. The text may lie in g_wideScratch but not in g_narrowScratch,
// which is overwritten here.
void LogWide(const char16_t* text, bool problem = false) {
    KxUString8::FromWideUtf8(text, g_narrowScratch, true);
    const char* narrow = g_narrowScratch->GetData() ? g_narrowScratch->GetData() : "";
    if (problem)
        KxUSysError::LogProblem(narrow);
    else
        KxUSysError::Log(narrow);
}

// Runs as the pre-hook of each raise, after the output lock has been released, so it converts into
// a string of its own and not into the shared scratch.
int32_t LogRaisedMessage(int32_t severity, KxUComponent*, int32_t, void*, const char16_t* message) {
    const auto log = KxUError::IsProblem(severity) ? KxUSysError::LogProblem : KxUSysError::Log;
    if (message) {
        KxUString8 text;
        KxUString8::FromWideUtf8(message, &text, true);
        if (text.GetData()) log(text.GetData());
    }
    // Goes out for a null message too, so the log line is ended in either case.
    log("\"\n");
    return 0;
}

const char* SeverityName(int32_t severity) {
    switch (severity) {
        case eERROR:
            return "eERROR";
        case eWARNING:
            return "eWARNING";
        case ePRECONDITION:
            return "ePRECONDITION";
        case eASSERT:
            return "eASSERT";
        case eDEBUG:
            return "eDEBUG";
        default:
            return "UNKNOWN";
    }
}

// Defined by exclusion: a severity unknown to SeverityName counts as serious and ends the program
// in the exiting handlers.
bool IsSerious(int32_t severity) {
    return severity != eWARNING && severity != eDEBUG;
}

// Entered with the output lock held and g_wideScratch filled; it releases the lock itself. Callers
// must neither unlock again nor touch the scratch strings afterwards.
int32_t RaiseScratch(int32_t severity, KxUComponent* component, int32_t id, void* data) {
    KxUString message;
    message.AssignN(g_wideScratch->GetData(), g_wideScratch->GetLength());
    // Must come after the copy and before the dispatch, since a handler that prints takes this
    // same lock.
    g_outputLock.Unlock();
    return KxUSysError::Raise(severity, component, id, data, message.GetData());
}

// Formats as narrow text first and then converts from UTF-8, so a %s argument is expected to be
// UTF-8 as well. The length is passed along with the data.
int32_t RaiseNarrow(int32_t severity, KxUComponent* component, int32_t id, void* data, const char* format,
                    va_list args) {
    g_outputLock.Lock();
    g_narrowScratch->VFormat(format, args);
    KxUString::FromUtf8(g_narrowScratch->GetData(), g_narrowScratch->GetLength(), g_wideScratch);
    return RaiseScratch(severity, component, id, data);
}

int32_t RaiseWide(int32_t severity, KxUComponent* component, int32_t id, void* data, const char16_t* format,
                  va_list args) {
    g_outputLock.Lock();
    g_wideScratch->VFormat(format, args);
    return RaiseScratch(severity, component, id, data);
}

// The line the ready-made handlers print, or the fallback when strings are not available yet.
void PrintLine(int32_t severity, KxUComponent* component, int32_t id, void* data, const char16_t* message,
               bool shortForm) {
    KxUString line;
    if (shortForm) {
        KxUError::FormatMessageShort(severity, component, id, data, message, &line);
    } else {
        KxUError::FormatMessage(severity, component, id, data, message, &line);
    }
    // The line goes in as an argument, so percent signs in a message are not taken as format
    // directives.
    KxUSysWPrintf(u"%ls\n", line.GetData() ? line.GetData() : u"");
}

// Returns true when it has printed the message itself, which tells a handler to skip the
// formatting that needs KxUString.
bool PrintWithoutStrings(const char16_t* message) {
    if (KxUString::IsInitialised()) return false;
    KxUSysWPrintf(u"Error while KxUString not available: %ls", message);
    return true;
}

// Gives the same answer as the printing handlers, but without output. KxUErrorHandlerScope
// installs it in place of a null handler.
int32_t SwallowError(int32_t, KxUComponent*, int32_t, void*, const char16_t*) {
    return 1;
}

}  // namespace

void KxUError::Init() {
    // Only the call that gets true here builds anything, so Init can be called repeatedly and each
    // call needs its own Term.
    if (!KxUComponent::Init(&g_error_component, "KxUError")) return;
    KxUSysError::Init();
    KxUString::Init();
    // Strings must be up before this point. Construction is separate from allocation, so Term has
    // to destroy each object and then free it with the same size and alignment.
    g_wideScratch = new (KxUMemory::Alloc(sizeof(KxUString), 8, 0)) KxUString;
    g_narrowScratch = new (KxUMemory::Alloc(sizeof(KxUString8), 8, 0)) KxUString8;
    // Installed last, because the hook converts text and needs working strings.
    KxUSysError::SetPreHook(LogRaisedMessage);
}

void KxUError::Term() {
    if (!KxUComponent::Term(&g_error_component)) return;
    // The reverse of Init: the hook goes first, so that no raise reaches it while the strings are
    // being taken down.
    KxUSysError::SetPreHook(nullptr);
    g_wideScratch->~KxUString();
    KxUMemory::Free(g_wideScratch, sizeof(KxUString), 8);
    g_wideScratch = nullptr;
    g_narrowScratch->~KxUString8();
    KxUMemory::Free(g_narrowScratch, sizeof(KxUString8), 8);
    g_narrowScratch = nullptr;
    KxUString::Term();
    KxUSysError::Term();
}

// Returns the count of open Init calls, not just 0 or 1.
int32_t KxUError::IsInitialised() {
    return g_error_component.initCount;
}

// Returns the answer of the handler chain. The format and its arguments are read before dispatch,
// so a handler may safely raise again.
int32_t KxUError::RaiseV(int32_t severity, KxUComponent* component, int32_t id, void* data,
                         const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t answer = RaiseNarrow(severity, component, id, data, format, args);
    va_end(args);
    return answer;
}

int32_t KxUError::RaiseVW(int32_t severity, KxUComponent* component, int32_t id, void* data,
                          const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t answer = RaiseWide(severity, component, id, data, format, args);
    va_end(args);
    return answer;
}

// For errors without a number or attached data: the id is -1 and the data null.
int32_t KxUError::RaiseF(int32_t severity, KxUComponent* component, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t answer = RaiseNarrow(severity, component, -1, nullptr, format, args);
    va_end(args);
    return answer;
}

int32_t KxUError::RaiseFW(int32_t severity, KxUComponent* component, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t answer = RaiseWide(severity, component, -1, nullptr, format, args);
    va_end(args);
    return answer;
}

// The result tells whether the severity is serious, not whether formatting succeeded; out is
// filled either way.
bool KxUError::FormatMessage(int32_t severity, KxUComponent* component, int32_t id, void* data,
                             const char16_t* message, KxUString* out) {
    // Both a null component and a component without a name print as empty brackets.
    const char* name = component && component->name ? component->name : "";
    out->Format(u"Handle Severity(%hs) component(%hs) id(%d), data(%p), msg(%ls)", SeverityName(severity),
                name, id, data, message);
    return IsSerious(severity);
}

// For preconditions and assertions, cuts the message at the first " at " and drops the rest. "x >
// 0 at a.cpp" matches at index 5 and leaves "x > 0". Other severities, and messages without that
// separator, pass through whole.
bool KxUError::FormatMessageShort(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                  const char16_t* message, KxUString* out) {
    if ((severity == ePRECONDITION || severity == eASSERT) && message && message[0]) {
        static const char16_t kAt[] = u" at ";
        // Starts at 1, so a message that begins with the separator is not cut down to nothing.
        for (int32_t i = 1; message[i]; ++i) {
            // The comparison cannot run past the end of the message, because the terminator
            // differs from every character still to be matched.
            int32_t k = 0;
            while (kAt[k] && message[i + k] == kAt[k]) ++k;
            if (kAt[k] == 0) {
                KxUString cut;
                cut.AssignN(message, i);
                return FormatMessage(severity, component, id, data, cut.GetData(), out);
            }
        }
    }
    return FormatMessage(severity, component, id, data, message, out);
}

int32_t KxUError::HandlerPrintExit(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                   const char16_t* message) {
    // Without strings the program ends whatever the severity. With them, warnings and debug
    // messages return 1 and execution goes on.
    if (PrintWithoutStrings(message)) KxUSysError::Exit(1);
    PrintLine(severity, component, id, data, message, false);
    if (IsSerious(severity)) KxUSysError::Exit(1);
    return 1;
}

int32_t KxUError::HandlerPrintExitQuiet(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                        const char16_t* message) {
    if (PrintWithoutStrings(message)) KxUSysError::Exit(1);
    // Only warnings are dropped; debug messages are still printed. The check for strings comes
    // earlier, so a warning raised before they exist still prints and exits.
    if (severity == eWARNING) return 1;
    PrintLine(severity, component, id, data, message, false);
    if (IsSerious(severity)) KxUSysError::Exit(1);
    return 1;
}

// Prints and carries on for every severity, with assertion messages shortened by
// FormatMessageShort.
int32_t KxUError::HandlerPrintShort(int32_t severity, KxUComponent* component, int32_t id, void* data,
                                    const char16_t* message) {
    if (!PrintWithoutStrings(message)) PrintLine(severity, component, id, data, message, true);
    return 1;
}

int32_t KxUError::HandlerPrint(int32_t severity, KxUComponent* component, int32_t id, void* data,
                               const char16_t* message) {
    if (!PrintWithoutStrings(message)) PrintLine(severity, component, id, data, message, false);
    return 1;
}

void KxUError::SetMessageHook(KxUMessageHook hook) {
    g_messageHook = hook;
}

// Installs the hook only when none is set, and returns the one now in force, which may not be the
// argument.
KxUMessageHook KxUError::SetDefaultMessageHook(KxUMessageHook hook) {
    if (!g_messageHook) g_messageHook = hook;
    return g_messageHook;
}

void KxUError::ClearMessageHook() {
    g_messageHook = nullptr;
}

int32_t KxUError::CallMessageHook(const char16_t* text, int32_t buttons, int32_t icon, int32_t extra) {
    // The pointer is read once, so the hook that was tested is the hook that is called. Without a
    // hook the answer is 0.
    KxUMessageHook hook = g_messageHook;
    return hook ? hook(text, buttons, icon, extra) : 0;
}

void KxUError::SetErrorPromptHook(KxUMessageHook hook) {
    g_errorPromptHook = hook;
}

int32_t KxUError::CallErrorPromptHook(const char16_t* text, int32_t buttons, int32_t icon) {
    // Works like CallMessageHook but has no extra argument of its own, so the hook receives -1.
    KxUMessageHook hook = g_errorPromptHook;
    return hook ? hook(text, buttons, icon, -1) : 0;
}

// The user data is kept as a bare pointer and handed back as the hook's first argument, so it must
// stay valid while the hook is set.
void KxUError::SetInputHook(KxUInputHook hook, void* userData) {
    g_inputHook = hook;
    g_inputHookData = userData;
}

int32_t KxUError::CallInputHook(const char16_t* prompt, const char16_t* initialText, KxUString* result) {
    KxUInputHook hook = g_inputHook;
    return hook ? hook(g_inputHookData, prompt, initialText, result) : 0;
}

void KxUError::SetFatalExit(int32_t on) {
    g_fatalExit = on;
}

// With the exit flag off this only logs. With it on, the message hook is called first, then the
// text is logged, then the program ends with code 3.
void KxUError::ReportFatal(const char16_t* text) {
    // Called before the lock is taken, so the hook can print or raise without blocking on it.
    if (g_fatalExit && g_messageHook) g_messageHook(text, 2, 0, -1);
    {
        // The inner block frees the lock before Exit, so anything that prints during shutdown can
        // still take it.
        OutputLock lock;
        LogWide(text);
    }
    if (g_fatalExit) KxUSysError::Exit(3);
}

namespace kx_error {

// Needs KxUError::Init to have run, because the scratch string is null before that. The printing
// functions below share this condition.
void LogFormatted(const char* format, va_list args) {
    OutputLock lock;
    g_narrowScratch->VFormat(format, args);
    KxUSysError::Log(g_narrowScratch->GetData() ? g_narrowScratch->GetData() : "");
}

void LogFormattedW(const char16_t* format, va_list args, bool problem) {
    OutputLock lock;
    g_wideScratch->VFormat(format, args);
    // Uses both scratch strings under one lock: the wide one holds the formatted text, the narrow
    // one its UTF-8 form.
    LogWide(g_wideScratch->GetData(), problem);
}

}  // namespace kx_error

void KxUDebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    kx_error::LogFormatted(format, args);
    va_end(args);
}

void KxUDebugPrintfW(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    kx_error::LogFormattedW(format, args);
    va_end(args);
}

void KxUErrorPrintfW(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    kx_error::LogFormattedW(format, args, true);
    va_end(args);
}

void KxUDebugPrintDouble(double value) {
    // %g keeps six significant digits, so 1234567 prints as 1.23457e+06.
    KxUDebugPrintf("%g", value);
}
void KxUDebugPrintInt(int32_t value) {
    KxUDebugPrintf("%d", value);
}
void KxUDebugPrintUInt(uint32_t value) {
    KxUDebugPrintf("%u", value);
}
void KxUDebugPrintInt64(int64_t value) {
    // int64_t may be long or long long depending on the platform; the cast makes it match %lld.
    KxUDebugPrintf("%lld", static_cast<long long>(value));
}
void KxUDebugPrintUInt64(uint64_t value) {
    KxUDebugPrintf("%llu", static_cast<unsigned long long>(value));
}
void KxUDebugPrintPointer(const void* value) {
    KxUDebugPrintf("%p", value);
}
void KxUDebugPrintW(const char16_t* text) {
    // The text is an argument and not the format, so a percent sign in it prints as it is.
    KxUDebugPrintfW(u"%ls", text);
}

KxUErrorStream::KxUErrorStream(int32_t severity, KxUComponent* component, int32_t id, void* data)
    : m_severity(severity), m_component(component), m_id(id), m_data(data) {}

// A stream used as a temporary raises at the end of its statement, once all parts are appended. An
// explicit Raise beforehand turns this off.
KxUErrorStream::~KxUErrorStream() {
    if (!m_raised) Raise();
}

int32_t KxUErrorStream::Raise() {
    m_raised = true;
    int32_t answer = KxUSysError::Raise(m_severity, m_component, m_id, m_data, m_message.GetData());
    // Cleared only after the dispatch, because the handlers read the message straight from this
    // buffer.
    m_scratch.Assign(nullptr);
    m_message.Assign(nullptr);
    return answer;
}

// Formats into the object's own scratch string, so building a message takes no output lock, and
// the arguments of one message may themselves print.
KxUErrorStream& KxUErrorStream::AppendFormatted(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    m_scratch.VFormat(format, args);
    va_end(args);
    m_message.Append(m_scratch.GetData());
    return *this;
}

KxUErrorStream& KxUErrorStream::operator<<(const char* text) {
    KxUString::FromUtf8(text, -1, &m_scratch);
    m_message.Append(m_scratch.GetData());
    return *this;
}
KxUErrorStream& KxUErrorStream::operator<<(const KxUString8& text) {
    return *this << text.GetData();
}
KxUErrorStream& KxUErrorStream::operator<<(const char16_t* text) {
    m_message.Append(text);
    return *this;
}
KxUErrorStream& KxUErrorStream::operator<<(const KxUString& text) {
    return *this << text.GetData();
}
// Widened so that it prints as a number; 65 appears as "65", not as "A".
KxUErrorStream& KxUErrorStream::operator<<(int8_t value) {
    return AppendFormatted(u"%d", int32_t(value));
}
KxUErrorStream& KxUErrorStream::operator<<(int16_t value) {
    return AppendFormatted(u"%d", int32_t(value));
}
KxUErrorStream& KxUErrorStream::operator<<(int32_t value) {
    return AppendFormatted(u"%d", value);
}
KxUErrorStream& KxUErrorStream::operator<<(uint8_t value) {
    return AppendFormatted(u"%u", uint32_t(value));
}
KxUErrorStream& KxUErrorStream::operator<<(uint16_t value) {
    return AppendFormatted(u"%u", uint32_t(value));
}
KxUErrorStream& KxUErrorStream::operator<<(uint32_t value) {
    return AppendFormatted(u"%u", value);
}
KxUErrorStream& KxUErrorStream::operator<<(int64_t value) {
    return AppendFormatted(u"%lld", static_cast<long long>(value));
}
KxUErrorStream& KxUErrorStream::operator<<(uint64_t value) {
    return AppendFormatted(u"%llu", static_cast<unsigned long long>(value));
}
KxUErrorStream& KxUErrorStream::operator<<(double value) {
    return AppendFormatted(u"%g", value);
}
// Takes pointers other than the two character types, which have overloads that append their text.
KxUErrorStream& KxUErrorStream::operator<<(const void* value) {
    return AppendFormatted(u"%p", value);
}
KxUErrorStream& KxUErrorStream::operator<<(bool value) {
    m_message.Append(value ? u"TRUE" : u"FALSE");
    return *this;
}

// The old handler is fetched in the initialiser list, before the body replaces it. The swap
// applies to this combination of severity, component and id.
KxUErrorHandlerScope::KxUErrorHandlerScope(KxUErrorHandler handler, int32_t severity, KxUComponent* component,
                                           int32_t id)
    : m_severity(severity),
      m_component(component),
      m_id(id),
      m_saved(KxUSysError::GetHandler(severity, component, id)) {
    KxUSysError::SetHandler(handler ? handler : SwallowError, severity, component, id);
}

KxUErrorHandlerScope::~KxUErrorHandlerScope() {
    // Puts back what was found at construction, so scopes with the same key must end in reverse
    // order; block scoping ensures that.
    KxUSysError::SetHandler(m_saved, m_severity, m_component, m_id);
}
