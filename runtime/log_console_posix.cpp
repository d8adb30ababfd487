// The console sink: standard output. Each text goes out in one write (continued after partial
// writes), so lines of different threads never interleave. Switching it on the first time sets the
// terminal title to the run name and replays the in-memory log.
#include <unistd.h>

#include <cerrno>

#include "runtime/format.h"
#include "runtime/sys_error.h"
#include "runtime/sys_error_internal.h"

using namespace kx_sys_error;

namespace {

int32_t g_console;
bool g_consoleOpened;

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

void WriteConsole(const char* text, size_t length) {
    if (g_console) WriteAll(text, length);
}

}  // namespace kx_sys_error

void KxUSysError::EnableConsole(int32_t on) {
    Guard guard;
    if (!g_consoleOpened && on) {
        SetTerminalTitle();
        ForEachLogPartLocked(WritePartToConsole, nullptr);
        g_consoleOpened = true;
    }
    g_console = on;
    g_traceComponents = on;
}

int32_t KxUSysError::IsConsoleEnabled() {
    return g_console;
}
