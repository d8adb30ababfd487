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
