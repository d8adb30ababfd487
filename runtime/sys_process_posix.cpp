#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/string.h"
#include "runtime/sys_os_path.h"
#include "runtime/sys_process.h"

extern char** environ;

// The first four use plain system calls only: the crash path asks them from inside a signal
// handler. Starting programs is for ordinary code.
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

namespace {

bool IsExecutableOsPath(const char* path) {
    struct stat s {};
    return stat(path, &s) == 0 && S_ISREG(s.st_mode) && access(path, X_OK) == 0;
}

}  // namespace

bool KxUSysProcess::IsExecutable(const char16_t* path) {
    KxUString8 os;
    return KxUSysToOsPath(path, &os) && IsExecutableOsPath(os.GetData());
}

// posix_spawn, not posix_spawnp: the program is the path given, never one found on PATH, and
// glibc reports a failed exec as the spawn's own error.
bool KxUSysProcess::Run(const char16_t* program, const char16_t* const* arguments, int32_t count, bool wait,
                        int32_t* exitCode) {
    KxUString8 os;
    if (!KxUSysToOsPath(program, &os) || !IsExecutableOsPath(os.GetData())) return false;
    std::vector<std::string> texts;
    texts.reserve(size_t(count > 0 ? count : 0) + 1);
    texts.emplace_back(os.GetData());
    for (int32_t i = 0; arguments && i < count; ++i) {
        KxUString8 text;
        KxUString8::FromWideUtf8(arguments[i] ? arguments[i] : u"", &text, true);
        texts.emplace_back(text.GetData() ? text.GetData() : "");
    }
    std::vector<char*> argv;
    argv.reserve(texts.size() + 1);
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    if (!wait) return true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return true;
    }
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}
