/*
 * Starts real child processes through KxUSysProcess::Run and checks what reached them. Each test
 * writes small shell scripts into its own temporary directory; a script that runs records its
 * arguments in the file argv there. The tests read that file back, or check that it is absent, to
 * learn whether and how the script ran.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

#include "runtime/sys_file_testing.h"
#include "runtime/sys_process.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace sys_process_posix_test {

// A program that writes each argument it got between brackets, one a line, and ends with code 3.
std::string WriteRecorder(const KxTestTempDir& dir, const std::string& name, mode_t mode) {
    const std::string path = dir.File(name);
    KxTestWriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"" +
                              dir.File("argv") + "\"\nexit 3\n");
    // chmod sets the mode exactly, whatever the umask: 0755 gives a script Run accepts, 0644 one
    // it must refuse.
    chmod(path.c_str(), mode);
    return path;
}

TEST(KxUSysProcessRun, EachArgumentArrivesWholeAndUnread) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    // The blank and the quote in the file name put the program path to the same test as the
    // arguments.
    const std::string recorder = WriteRecorder(dir, "rec ord\"er", 0755);
    const char16_t* arguments[] = {u"-p", u"tools.say \"hi\" there", u"", u"$(touch pwned); rm -rf x",
                                   u"caf\u00e9 \\ 'q'"};
    int32_t exitCode = 0;
    ASSERT_TRUE(KxUSysProcess::Run(KxTestWidePath(recorder), arguments, 5, true, &exitCode));
    EXPECT_EQ(exitCode, 3);
    // The backslash survives because Run converts slashes in the program path only; the accented
    // letter arrives as its UTF-8 bytes C3 A9.
    EXPECT_EQ(KxTestReadFile(dir.File("argv")),
              "[-p]\n[tools.say \"hi\" there]\n[]\n[$(touch pwned); rm -rf x]\n[caf\xc3\xa9 \\ 'q']\n");
    EXPECT_FALSE(KxTestPathExists(dir.File("pwned")));
    EXPECT_TRUE(KxUSysProcess::IsExecutable(KxTestWidePath(recorder)));
}

TEST(KxUSysProcessRun, RefusesWhatCannotRun) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string plain = WriteRecorder(dir, "plain", 0644);
    mkdir(dir.File("folder").c_str(), 0755);
    struct Case {
        const char* name;
        std::string path;
    };
    // The folder has its execute bits set, so it is the regular-file check that turns it away.
    const Case cases[] = {
        {"missing", dir.File("missing")},
        {"not executable", plain},
        {"a folder", dir.File("folder")},
        {"a bare name is not searched on PATH", "sh"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KxUSysProcess::IsExecutable(KxTestWidePath(c.path)));
        EXPECT_FALSE(KxUSysProcess::Run(KxTestWidePath(c.path), nullptr, 0, true, nullptr));
    }
    EXPECT_FALSE(KxUSysProcess::Run(nullptr, nullptr, 0, true, nullptr));
    EXPECT_FALSE(KxTestPathExists(dir.File("argv")));
}

TEST(KxUSysProcessRun, WithoutWaitingTheProgramRunsOnItsOwn) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string recorder = WriteRecorder(dir, "rec", 0755);
    const char16_t* arguments[] = {u"late"};
    ASSERT_TRUE(KxUSysProcess::Run(KxTestWidePath(recorder), arguments, 1, false, nullptr));
    // The child is this test's to reap: its end shows that it ran.
    int status = 0;
    // Reaping comes before reading argv, because Run returned at once and the script may not have
    // written it yet.
    ASSERT_GT(wait(&status), 0);
    EXPECT_EQ(KxTestReadFile(dir.File("argv")), "[late]\n");
}

}  // namespace sys_process_posix_test
