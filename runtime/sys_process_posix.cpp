#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/sys_process.h"

// Plain system calls only: the crash path asks this from inside a signal handler.
bool KxUSysProcess::IsDebuggerAttached() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    size_t have = 0;
    for (;;) {
        ssize_t n = read(fd, text + have, sizeof text - 1 - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        have += size_t(n);
    }
    close(fd);
    text[have] = 0;
    const char* line = std::strstr(text, "TracerPid:");
    if (!line) return false;
    line += 10;
    while (*line == ' ' || *line == '\t') ++line;
    return *line >= '1' && *line <= '9';
}

void KxUSysProcess::DebuggerBreak() {
    raise(SIGTRAP);
}

void KxUSysProcess::AbortProcess() {
    std::abort();
}

void KxUSysProcess::ExitProcess(int32_t code) {
    // Lines the ready-made handlers printed just before must not be lost in a stdio buffer.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
}
