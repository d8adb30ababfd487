/*
 * Runs a callback in a forked child, captures its stdout and stderr through one pipe and reports
 * how it ended. The parent reads to end of file before it waits, since a child blocked on a full
 * pipe could not exit. The expectation helper turns that result into test failures.
 */
#include "testing/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

KxTestChildResult KxTestRunInChild(const std::function<void()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // Text still buffered at the fork would be copied into the child and show up in its captured
    // output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[1]);
        fn();
        fflush(stdout);
        fflush(stderr);
        // _exit skips the exit handlers and static destructors inherited from the parent.
        _exit(0);
    }
    // While the parent held this write end, read would never report end of file.
    close(fds[1]);
    KxTestChildResult result;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n > 0) {
            result.output.append(buffer, size_t(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

void KxTestExpectInChild(const std::function<void()>& body) {
    const KxTestChildResult r = KxTestRunInChild(body);
    EXPECT_TRUE(r.exited && r.exitCode == 0) << "exit code " << r.exitCode << ", signal " << r.signal;
    EXPECT_EQ(r.output, "");
}
