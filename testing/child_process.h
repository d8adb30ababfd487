#pragma once
#include <functional>
#include <string>

// What a function run in a child process left behind: how it ended and everything it printed.
struct KxTestChildResult {
    bool exited = false;  // ended through exit/_exit (exitCode valid)
    int exitCode = -1;
    int signal = 0;      // the signal that ended it, when it did not exit
    std::string output;  // standard output and standard error, interleaved as written
};

// Runs fn in a forked child whose stdout and stderr go to a pipe; the child ends with exit code 0
// when fn returns. Lets tests observe process-ending paths (abort, _exit, crashes) safely.
KxTestChildResult KxTestRunInChild(const std::function<void()>& fn);
// For a test whose body leaves process-wide state behind that later tests must not inherit (switches
// set by call stay set past every later Init): runs body in a child and fails the calling test
// unless the child exits with 0 and prints nothing, which its own failed expectations would print.
void KxTestExpectInChild(const std::function<void()>& body);
