#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/sys_process.h"

bool KxUSysProcess::IsDebuggerAttached() {
    FILE* f = std::fopen("/proc/self/status", "re");
    if (!f) return false;
    char line[256];
    bool attached = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            attached = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return attached;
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
