// Tracing: a switch and a level decide which level-filtered writes reach the log. The log flags
// are only kept for the host; lines are written exactly as their callers pass them.
#include "runtime/log_trace.h"

#include <cstdarg>

#include "runtime/error_internal.h"
#include "runtime/sys_error.h"

namespace {

// Zero at the start, so no level is enabled until EnableTrace is called, whatever the level says.
int32_t g_trace;
// Once tracing is on, this default lets level 1 and lower through and holds back 2 and above.
int32_t g_traceLevel = 1;
int32_t g_logFlags;

// Nothing is formatted when the level is off.
bool LogIfEnabled(int32_t level, const char* format, va_list args) {
    if (!KxUSysError::IsLogLevelEnabled(level)) return false;
    // This uses up args; the caller that started the list also ends it.
    kx_error::LogFormatted(format, args);
    return true;
}

bool LogIfEnabled(int32_t level, const char16_t* format, va_list args) {
    if (!KxUSysError::IsLogLevelEnabled(level)) return false;
    kx_error::LogFormattedW(format, args);
    return true;
}

}  // namespace

void KxUSysError::EnableTrace(int32_t on) {
    g_trace = on;
}

void KxUSysError::SetTraceLevel(int32_t level) {
    g_traceLevel = level;
}

// A larger level means more detail: with the trace level at 3, writes of level 1 to 3 pass and 4
// does not.
bool KxUSysError::IsLogLevelEnabled(int32_t level) {
    return g_trace && g_traceLevel >= level;
}

void KxUSysError::SetLogFlags(int32_t flags) {
    g_logFlags = flags;
}

int32_t KxUSysError::GetLogFlags() {
    return g_logFlags;
}

bool KxULogPrintf(int32_t level, const void*, const void*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The helper returns here whether or not it logged, so va_end is reached in both cases.
    bool written = LogIfEnabled(level, format, args);
    va_end(args);
    return written;
}

bool KxULogPrintfW(int32_t level, const void*, const void*, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    bool written = LogIfEnabled(level, format, args);
    va_end(args);
    return written;
}

bool KxULogLevelPrintf(int32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool written = LogIfEnabled(level, format, args);
    va_end(args);
    return written;
}

bool KxULogLevelPrintfW(int32_t level, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    bool written = LogIfEnabled(level, format, args);
    va_end(args);
    return written;
}

bool KxULogWriteW(int32_t level, const char16_t* text) {
    // The text goes in as an argument and not as the format, so a percent sign in it is written as
    // it stands.
    return KxULogLevelPrintfW(level, u"%ls", text);
}

// The answer is stored, so switching the trace or its level later does not change a line already
// begun.
KxULogLine::KxULogLine(int32_t level) : m_enabled(KxUSysError::IsLogLevelEnabled(level)) {}
