/*
 * Checks what the console sink writes, and the run name used for the terminal title. The first
 * switch-on happens once per process and cannot be undone, so each console test runs in a child
 * and starts with a fresh sink. The parent judges the child's exit code or the bytes it wrote,
 * read through a pipe or a pseudo-terminal.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "runtime/error.h"
#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "testing/child_process.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"

namespace log_console_posix_test {

namespace {

TEST(KxUSysErrorConsole, FirstSwitchOnReplaysTheLogThenEveryTextFollows) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUSysError::Init();
        // Drops whatever start-up logged, so that the replay holds only the test's own texts.
        KxUSysError::ClearLog();
        KxUSysError::Log("early\n");
        KxUSysError::EnableConsole(1);
        // EnableConsole sets the component trace to the same value, so both switches are expected
        // to move together.
        bool on = KxUSysError::IsConsoleEnabled() && KxUSysError::GetTraceComponents();
        KxUSysError::Log("later\n");
        KxUSysError::EnableConsole(0);
        bool off = !KxUSysError::IsConsoleEnabled() && !KxUSysError::GetTraceComponents();
        KxUSysError::Log("hidden\n");
        // A second switch-on replays nothing, so "hidden" stays in the in-memory log and does not
        // reach the output.
        KxUSysError::EnableConsole(1);
        KxUSysError::Log("again\n");
        _exit(on && off ? 0 : 8);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "early\nlater\nagain\n") << "replayed once, no title on a pipe";
}

// A console of problems replays only the problems logged before it, then shows only problems,
// raised warnings and errors among them; the in-memory log keeps everything.
TEST(KxUSysErrorConsole, ProblemsOnlyShowsWarningsAndErrors) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUError::Init();
        KxUSysError::ClearLog();
        KxUSysError::Log("early\n");
        KxUSysError::LogProblem("bad\n");
        // This has to come before the switch-on, which chooses then between replaying the kept
        // problems and the whole log. In the other order "early" would be shown too.
        KxUSysError::SetConsoleProblemsOnly(1);
        KxUSysError::EnableConsole(1);
        KxUDebugPrintfW(u"later\n");
        KxUErrorPrintfW(u"worse %d\n", 2);
        KxUError::RaiseF(eWARNING, nullptr, "warned");
        KxUError::RaiseF(eDEBUG, nullptr, "debugged");
        const std::string log = KxTestLogText();
        // The log must hold the four plain texts in sequence, including the two that the console
        // leaves out.
        _exit(log.find("early\nbad\nlater\nworse 2\n") != std::string::npos &&
                      log.find("debugged") != std::string::npos
                  ? 0
                  : 8);
    });
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // A raised message's line ends in the closing quote the log gives it.
    EXPECT_EQ(r.output, "bad\nworse 2\nwarned\"\n");
}

// A terminal gets the run name as its title before the replay.
TEST(KxUSysErrorConsole, SetsTheTitleOnlyOnATerminal) {
    const KxTestRuntimeScope runtime;
    int master = -1;
    // The child's standard output is a terminal here, so isatty holds and the title is written.
    // The child inherits the runtime already started above.
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        KxUSysError::ClearLog();
        KxUSysError::Log("line\n");
        KxUSysError::EnableConsole(1);
        _exit(0);
    }
    // Output is drained before waitpid, as a child blocked on a full terminal buffer would never
    // end. Once the child is gone, read gives 0 or an error, and either ends the loop.
    std::string output;
    char buffer[512];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) output.append(buffer, size_t(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    // The run name is made in the child, so it carries the child's pid and not that of this
    // process.
    std::string prefix = "\033]0;kx_runtime_tests" + std::to_string(pid) + "_";
    EXPECT_EQ(output.compare(0, prefix.size(), prefix), 0) << output;
    // The title ends in the bell character and the replay follows at once. The line break is left
    // out of the search because a terminal may turn it into a carriage return and line feed.
    EXPECT_NE(output.find("\007line"), std::string::npos) << output;
}

TEST(KxUSysErrorConsole, RunNameIsExecutablePidAndTicks) {
    const KxTestRuntimeScope runtime;
    char16_t name[1024];
    KxUSysError::MakeRunName(name);
    std::string text;
    // Narrowing by cast keeps ASCII only, which is enough for the name expected here.
    for (const char16_t* p = name; *p; ++p) text += char(*p);
    std::string prefix = "kx_runtime_tests" + std::to_string(getpid()) + "_";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    std::string ticks = text.substr(prefix.size());
    // An empty rest would pass the digit search below and then make stoull throw.
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.find_first_not_of("0123456789"), std::string::npos) << text;
    EXPECT_GT(std::stoull(ticks), 0u);
}

}  // namespace

}  // namespace log_console_posix_test
