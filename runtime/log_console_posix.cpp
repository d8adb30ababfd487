// The console sink: standard output. Each text goes out in one write (continued after partial
// writes), so lines of different threads never interleave. Switching it on the first time sets the
// terminal title to the run name and replays the in-memory log, or, when it shows problems only,
// the problems kept until then.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/format.h"
#include "runtime/sys_error.h"
#include "runtime/sys_error_internal.h"

using namespace kx_sys_error;

namespace {

constexpr size_t kPendingProblems = 0x10000;

int32_t g_console;
int32_t g_problemsOnly;
bool g_consoleOpened;
char g_pending[kPendingProblems];  // the problems logged before the first switch-on
size_t g_pendingLength;

void WriteAll(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += n;
        length -= size_t(n);
    }
}

void WritePartToConsole(const char* part, void*) {
    size_t length = 0;
    while (part[length]) ++length;
    WriteAll(part, length);
}

void SetTerminalTitle() {
    if (!isatty(STDOUT_FILENO)) return;
    char16_t name[1024];
    KxUSysError::MakeRunName(name);
    char title[1100];
    if (char* end = KxUSysSnprintf(title, sizeof title, "\033]0;%ls\007", name))
        WriteAll(title, size_t(end - title));
}

}  // namespace

namespace kx_sys_error {

void WriteConsole(const char* text, size_t length, bool problem) {
    if (problem && !g_consoleOpened && length <= kPendingProblems - g_pendingLength) {
        std::memcpy(g_pending + g_pendingLength, text, length);
        g_pendingLength += length;
    }
    if (g_console && (problem || !g_problemsOnly)) WriteAll(text, length);
}

}  // namespace kx_sys_error

void KxUSysError::EnableConsole(int32_t on) {
    Guard guard;
    if (!g_consoleOpened && on) {
        SetTerminalTitle();
        if (g_problemsOnly)
            WriteAll(g_pending, g_pendingLength);
        else
            ForEachLogPartLocked(WritePartToConsole, nullptr);
        g_consoleOpened = true;
    }
    g_console = on;
    g_traceComponents = on;
}

int32_t KxUSysError::IsConsoleEnabled() {
    return g_console;
}

void KxUSysError::SetConsoleProblemsOnly(int32_t on) {
    Guard guard;
    g_problemsOnly = on;
}
