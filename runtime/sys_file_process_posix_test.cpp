/*
 * Exercises temporary names, known folders, environment variables and program starts against the
 * real file system, environment and child processes. Tests that need files work in a temporary
 * folder of their own and steer the code through TMPDIR, HOME, the XDG variables or PATH, so
 * expected paths can be written out exactly. Started programs are small shell scripts that record
 * their arguments in a file, which the test reads after waiting for the child. Environment and
 * current folder belong to the whole process, so these tests cannot share it with others running
 * at the same time.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "runtime/sys_file.h"
#include "runtime/sys_file_testing.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace sys_file_process_posix_test {

namespace {

// Has to match the name built by GetPrivateTempFolder, including the effective user id: base "/t"
// and user 1000 give "/t/quenlith-1000".
std::string PrivateFolder(const std::string& base) {
    return base + "/quenlith-" + std::to_string(geteuid());
}

// The first line lets the system start the script directly, and the execute bits make ShellOpen
// run it instead of passing it to the opener.
void WriteScript(const std::string& path, const std::string& body) {
    KxTestWriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
}

}  // namespace

TEST(KxUSysFileUnique, CreatesUniqueFilesInThePrivateFolder) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    KxTestScopedEnv tmp("TMPDIR", dir.Path().c_str());
    // With no folder configured, the null folder given to CreateUniqueFile below resolves to the
    // private one under TMPDIR.
    KxUSysFile::SetDefaultDirectory(nullptr);
    KxUString path;
    ASSERT_TRUE(KxUSysFile::CreateUniqueFile(nullptr, u"p", u"tmp", 10, &path));
    const std::string folder = PrivateFolder(dir.Path());
    const std::string name = KxTestNarrow(path.GetData());
    const std::string start = folder + "/p_" + std::to_string(getpid()) + "_";
    ASSERT_EQ(name.rfind(start, 0), 0u) << name;
    // After the prefix and process id come eight characters and the four of ".tmp".
    ASSERT_EQ(name.size(), start.size() + 8 + 4) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    // Blanks pass as well as lower-case hex digits, so a small value padded to the full width does
    // not make the test fail by chance.
    for (char c : name.substr(start.size(), 8))
        EXPECT_TRUE(c == ' ' || (std::isxdigit(c) && !std::isupper(c))) << name;
    // The requested size of 10 is the real length of the new file, not just a hint.
    EXPECT_EQ(KxTestReadFile(name).size(), 10u);
    struct stat s {};
    ASSERT_EQ(lstat(folder.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat(name.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u) << "scratch files hold document contents";
    KxUString other;
    ASSERT_TRUE(KxUSysFile::CreateUniqueTempFile(0, &other));
    ASSERT_EQ(lstat(KxTestNarrow(other.GetData()).c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 0777, 0600u);
    EXPECT_NE(KxTestNarrow(other.GetData()), name);
    EXPECT_EQ(KxTestNarrow(other.GetData()).rfind(folder + "/file_", 0), 0u);
    // Forty characters go in and thirty are expected in the name, which pins the limit on
    // prefixes.
    const std::string longPrefix(40, 'x');
    KxUString prefixed;
    ASSERT_TRUE(KxUSysFile::MakeUniqueName(KxTestWidePath(dir.Path()), KxTestWidePath(longPrefix), nullptr,
                                           &prefixed));
    // Copied out before the last call reuses prefixed for another name.
    const std::string made = KxTestNarrow(prefixed.GetData());
    EXPECT_EQ(made.rfind(dir.Path() + "/" + std::string(30, 'x') + "_", 0), 0u) << made;
    EXPECT_FALSE(KxTestPathExists(made));  // a name only
    EXPECT_TRUE(KxUSysFile::MakeUniqueTempName(&prefixed));
}

// Each case occupies the private folder's name before the first call, so mkdir finds it taken and
// the outcome rests on the lstat checks alone.
TEST(KxUSysFileUnique, RefusesAPrivateFolderItCannotTrust) {
    const KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        void (*plant)(const std::string& folder, const std::string& elsewhere);
    };
    // The first case sets its mode with chmod because mkdir is subject to the umask. The link
    // leads to a folder of mode 0700 owned by the same user, so following it would satisfy every
    // check; only looking at the link itself refuses it.
    const Case cases[] = {
        {"open to others",
         [](const std::string& f, const std::string&) { mkdir(f.c_str(), 0777), chmod(f.c_str(), 0755); }},
        {"a link", [](const std::string& f,
                      const std::string& e) { mkdir(e.c_str(), 0700), symlink(e.c_str(), f.c_str()); }},
        {"a file", [](const std::string& f, const std::string&) { KxTestWriteFile(f, "x"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestTempDir dir;
        KxTestScopedEnv tmp("TMPDIR", dir.Path().c_str());
        c.plant(PrivateFolder(dir.Path()), dir.File("elsewhere"));
        KxUString out;
        EXPECT_FALSE(KxUSysFile::GetDefaultDirectory(&out));
        EXPECT_FALSE(KxUSysFile::GetPrivateTempFolder(&out));
        EXPECT_FALSE(KxUSysFile::CreateUniqueTempFile(0, &out));
        // None of the three failed calls may leave a path behind that a caller could go on to use.
        EXPECT_EQ(out.GetLength(), 0);
    }
}

TEST(KxUSysFileUnique, DefaultFolderIsTheConfiguredOneWhenItExists) {
    const KxTestRuntimeScope runtime;
    // Two separate folders, so the assertions can tell the configured folder from the private one
    // below TMPDIR.
    KxTestTempDir dir, tmp;
    KxTestScopedEnv variable("TMPDIR", tmp.Path().c_str());
    KxUString out;
    KxUSysFile::SetDefaultDirectory(KxTestWidePath(dir.Path()));
    EXPECT_EQ(KxTestNarrow(KxUSysFile::GetConfiguredDirectory()), dir.Path());
    EXPECT_TRUE(KxUSysFile::GetDefaultDirectory(&out));
    EXPECT_EQ(KxTestNarrow(out.GetData()), dir.Path());
    // The private folder stays what it is whatever folder is configured.
    EXPECT_TRUE(KxUSysFile::GetPrivateTempFolder(&out));
    EXPECT_EQ(KxTestNarrow(out.GetData()), PrivateFolder(tmp.Path()));
    EXPECT_TRUE(KxUSysFile::ResolveDefaultDirectory(u"/", &out));
    EXPECT_EQ(KxTestNarrow(out.GetData()), "/");
    // A folder given explicitly that does not exist is an error, whereas a configured one that is
    // missing falls back to the private folder, as the next lines show.
    EXPECT_FALSE(KxUSysFile::ResolveDefaultDirectory(KxTestWidePath(dir.File("none")), &out));
    KxUSysFile::SetDefaultDirectory(KxTestWidePath(dir.File("gone")));
    EXPECT_TRUE(KxUSysFile::GetDefaultDirectory(&out));
    EXPECT_EQ(KxTestNarrow(out.GetData()), PrivateFolder(tmp.Path()));
    // The configured path keeps at most 255 units, so 300 are cut to the first 255 without an
    // error.
    const std::u16string longPath(300, u'a');
    KxUSysFile::SetDefaultDirectory(longPath.c_str());
    EXPECT_EQ(std::u16string(KxUSysFile::GetConfiguredDirectory()), longPath.substr(0, 255));
    // The setting outlives the calls above, so it is cleared at the end, which also shows that
    // null gives empty text rather than a null pointer.
    KxUSysFile::SetDefaultDirectory(nullptr);
    EXPECT_EQ(KxUSysFile::GetConfiguredDirectory()[0], 0);
}

TEST(KxUSysFileFolders, KnownFoldersFollowTheXdgRules) {
    const KxTestRuntimeScope runtime;
    // A fixed home makes the expected folders literal. It need not exist, since GetKnownFolder
    // only composes text.
    KxTestScopedEnv home("HOME", "/home/someone");
    struct Case {
        int32_t kind;
        const char* variable;
        const char* value;
        const char* folder;
    };
    // The relative values show both ways of ignoring one: "relative/cfg" falls back to the home
    // folder, while "rel" in the list gives way to the next absolute entry.
    const Case cases[] = {
        {0, "HOME", "/home/someone", "/home/someone"},
        {1, "XDG_CONFIG_HOME", nullptr, "/home/someone/.config"},
        {1, "XDG_CONFIG_HOME", "/cfg", "/cfg"},
        {1, "XDG_CONFIG_HOME", "relative/cfg", "/home/someone/.config"},
        {2, "XDG_DATA_HOME", nullptr, "/home/someone/.local/share"},
        {2, "XDG_DATA_HOME", "/data", "/data"},
        {3, "XDG_DATA_DIRS", nullptr, "/usr/local/share"},
        {3, "XDG_DATA_DIRS", "rel:/opt/share:/usr/share", "/opt/share"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        KxTestScopedEnv variable(c.variable, c.value);
        KxUString out;
        EXPECT_TRUE(KxUSysFile::GetKnownFolder(c.kind, &out));
        EXPECT_EQ(KxTestNarrow(out.GetData()), c.folder);
    }
    KxUString out;
    // The nearest values on either side of the valid kinds 0 to 3.
    EXPECT_FALSE(KxUSysFile::GetKnownFolder(4, &out));
    EXPECT_FALSE(KxUSysFile::GetKnownFolder(-1, &out));
}

TEST(KxUSysFileFolders, ExecutableAndCurrentFolders) {
    const KxTestRuntimeScope runtime;
    char self[4096] = {};
    // Reading one byte less than the zeroed buffer holds keeps the text terminated.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    KxUString out;
    ASSERT_TRUE(KxUSysFile::GetExecutablePath(&out));
    EXPECT_EQ(KxTestNarrow(out.GetData()), self);
    ASSERT_TRUE(KxUSysFile::GetExecutableDirectory(&out));
    EXPECT_EQ(KxTestNarrow(out.GetData()), std::string(self).substr(0, std::string(self).rfind('/')));
    ASSERT_TRUE(KxUSysFile::GetModulePath(nullptr, &out));
    EXPECT_EQ(KxTestNarrow(out.GetData()), self);

    KxTestTempDir dir;
    KxUString before, now;
    ASSERT_TRUE(KxUSysFile::GetCurrentDirectory(&before));
    ASSERT_TRUE(KxUSysFile::SetCurrentDirectory(KxTestWidePath(dir.Path())));
    KxUSysFile::GetCurrentDirectory(&now);
    char real[4096];
    // getcwd reports a path free of links, while the temporary folder may be reached through one,
    // so the expected path is resolved first.
    ASSERT_NE(realpath(dir.Path().c_str(), real), nullptr);
    EXPECT_EQ(KxTestNarrow(now.GetData()), real);
    // Goes back before the temporary folder is destroyed, so later code is not left with a current
    // folder that is gone.
    EXPECT_TRUE(KxUSysFile::SetCurrentDirectory(before.GetData()));
    EXPECT_FALSE(KxUSysFile::SetCurrentDirectory(nullptr));
    EXPECT_FALSE(KxUSysFile::SetCurrentDirectory(KxTestWidePath(dir.File("none"))));
}

TEST(KxUSysFileFolders, EnvironmentVariables) {
    const KxTestRuntimeScope runtime;
    KxTestScopedEnv clear("KX_TEST_VARIABLE", nullptr);
    KxUString out;
    // Old text in out shows that reading an unset variable empties it instead of leaving it alone.
    out.Assign(u"stale");
    EXPECT_TRUE(KxUSysGetEnvironmentVariable(u"KX_TEST_VARIABLE", &out));
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_TRUE(KxUSysSetEnvironmentVariable(u"KX_TEST_VARIABLE", u"v\u00e9"));
    // Read through getenv to check the stored bytes: U+00E9 becomes the two UTF-8 bytes C3 A9.
    EXPECT_STREQ(std::getenv("KX_TEST_VARIABLE"), "v\xC3\xA9");
    KxUSysGetEnvironmentVariable(u"KX_TEST_VARIABLE", &out);
    EXPECT_EQ(std::u16string(out.GetData()), u"v\u00e9");
    // Null removes the variable, so getenv gives null afterwards and not an empty string.
    EXPECT_TRUE(KxUSysSetEnvironmentVariable(u"KX_TEST_VARIABLE", nullptr));
    EXPECT_EQ(std::getenv("KX_TEST_VARIABLE"), nullptr);
    EXPECT_FALSE(KxUSysSetEnvironmentVariable(u"A=B", u"x"));
}

TEST(KxUSysFileFolders, EnvironmentDefaultsKeepWhatIsSet) {
    struct Case {
        const char* name;
        const char* before;  // null: unset
        const char* value;
        bool result;
        const char* after;
    };
    // The second and third cases expect true although the old value stays, since keeping it counts
    // as success. The last is refused before setenv is reached.
    const Case cases[] = {
        {"unset takes the value", nullptr, "x11", true, "x11"},
        {"a set value stays", "wayland", "x11", true, "wayland"},
        {"an empty value stays", "", "x11", true, ""},
        {"no value sets nothing", nullptr, nullptr, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestScopedEnv variable("KX_TEST_VARIABLE", c.before);
        EXPECT_EQ(KxUSysSetEnvironmentDefault("KX_TEST_VARIABLE", c.value), c.result);
        const char* after = std::getenv("KX_TEST_VARIABLE");
        // Null and empty are told apart here: after null the variable must be missing, after "" it
        // must exist without text.
        if (c.after) {
            ASSERT_NE(after, nullptr);
            EXPECT_STREQ(after, c.after);
        } else {
            EXPECT_EQ(after, nullptr);
        }
    }
    for (const char* name : {"", "A=B"}) EXPECT_FALSE(KxUSysSetEnvironmentDefault(name, "x")) << name;
    EXPECT_FALSE(KxUSysSetEnvironmentDefault(nullptr, "x"));
}

TEST(KxUSysFileFolders, ShellOpenStartsProgramsWithoutAShell) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    // An executable file runs itself, its parameters split at blanks and never interpreted.
    const std::string script = dir.File("tool.sh");
    // Writes each argument in brackets on its own line, so the places where the text was split
    // become visible.
    WriteScript(script, "for a in \"$@\"; do echo \"[$a]\"; done > \"" + dir.File("args") + "\"\n");
    // Split at blanks alone, the text gives "one", "two;$(touch" and "pwned)". Waiting is needed
    // because the script's output is read right after.
    ASSERT_TRUE(KxUSysFile::ShellOpen(KxTestWidePath(script), u"one  two;$(touch pwned)", true));
    EXPECT_EQ(KxTestReadFile(dir.File("args")), "[one]\n[two;$(touch]\n[pwned)]\n");
    EXPECT_FALSE(KxTestPathExists(dir.File("pwned")));
    // A document goes to the desktop's opener as one argument.
    const std::string bin = dir.File("bin");
    mkdir(bin.c_str(), 0700);
    WriteScript(bin + "/xdg-open", "printf '%s|' \"$@\" > \"" + dir.File("opened") + "\"\n");
    const std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
    KxTestScopedEnv searchPath("PATH", (bin + ":" + path).c_str());
    KxTestWriteFile(dir.File("a b.pdf"), "%PDF");
    // Without execute permission the document goes to the opener. The single "|" in the output
    // proves that the blank did not split the name and that "ignored" was not passed.
    ASSERT_TRUE(KxUSysFile::ShellOpen(KxTestWidePath(dir.File("a b.pdf")), u"ignored", true));
    EXPECT_EQ(KxTestReadFile(dir.File("opened")), dir.File("a b.pdf") + "|");
    KxUString before;
    KxUSysFile::GetCurrentDirectory(&before);
    // Only a relative name can begin with "-", so the test has to move into the folder that holds
    // the file.
    ASSERT_TRUE(KxUSysFile::SetCurrentDirectory(KxTestWidePath(dir.Path())));
    KxTestWriteFile(dir.File("-rf"), "x");
    EXPECT_TRUE(KxUSysFile::ShellOpen(u"-rf", nullptr, true));
    KxUSysFile::SetCurrentDirectory(before.GetData());
    EXPECT_EQ(KxTestReadFile(dir.File("opened")), "./-rf|");
    // PATH now names a folder that was never created, so no opener is found and the failed start
    // comes back as false.
    KxTestScopedEnv noOpener("PATH", dir.File("empty").c_str());
    EXPECT_FALSE(KxUSysFile::ShellOpen(KxTestWidePath(dir.File("a b.pdf")), nullptr, true));
    EXPECT_FALSE(KxUSysFile::ShellOpen(nullptr, nullptr, false));
}

TEST(KxUSysFileFolders, OpenWithGivesTheTargetAsOneArgumentAndTheOpenersStatus) {
    const KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    const std::string opener = dir.File("opener.sh");
    // Exiting with the number of arguments makes the status itself the proof that there was
    // exactly one. Appending gathers the three runs in one file.
    WriteScript(opener, "printf '%s|' \"$@\" >> \"" + dir.File("opened") + "\"\nexit $#\n");
    for (const char16_t* target : {u"https://example.org/a b", u"; touch marker", u"$(touch marker)"}) {
        int64_t process = 0;
        ASSERT_TRUE(KxUSysFile::OpenWith(KxTestWidePath(opener), target, &process));
        // Waiting inside the loop also keeps the recorded targets in order, since each script has
        // ended before the next starts.
        EXPECT_EQ(KxUSysFile::WaitOpened(process), 1);
    }
    EXPECT_EQ(KxTestReadFile(dir.File("opened")), "https://example.org/a b|; touch marker|$(touch marker)|");
    EXPECT_FALSE(KxTestPathExists(dir.File("marker")));
    // An opener found on PATH; one that cannot start, and a process that is no child.
    const std::string bin = dir.File("bin");
    mkdir(bin.c_str(), 0700);
    WriteScript(bin + "/my-opener", "exit 0\n");
    const std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
    KxTestScopedEnv searchPath("PATH", (bin + ":" + path).c_str());
    int64_t process = 0;
    ASSERT_TRUE(KxUSysFile::OpenWith(u"my-opener", u"x", &process));
    EXPECT_EQ(KxUSysFile::WaitOpened(process), 0);
    // A missing program is reported by the start itself, not later through an exit status, so
    // there is no child to wait for.
    EXPECT_FALSE(KxUSysFile::OpenWith(u"no-such-opener-here", u"x", &process));
    EXPECT_FALSE(KxUSysFile::OpenWith(u"", u"x", &process));
    EXPECT_EQ(KxUSysFile::WaitOpened(0), -1);
}

}  // namespace sys_file_process_posix_test
