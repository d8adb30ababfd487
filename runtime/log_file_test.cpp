/*
 * Drives the log-file sink through its public switches and reads the resulting files back from a
 * temporary directory. The fixture clears the in-memory log before each test, since opening a file
 * replays that log and the tests compare whole contents. Files are read while the sink still has
 * them open, which works because its stream is unbuffered.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/string.h"
#include "runtime/sys_error.h"
#include "testing/log_capture.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace log_file_test {

namespace {

// Gives an empty string when the conversion leaves no data, so callers can always take c_str().
std::u16string Wide(const std::string& text) {
    KxUString wide;
    KxUString::FromUtf8(text.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// A null pointer becomes "(none)", which keeps an unset path apart from an empty one.
std::string Narrow(const char16_t* text) {
    if (!text) return "(none)";
    KxUString8 s;
    KxUString8::FromWideUtf8(text, &s, true);
    return s.GetData() ? s.GetData() : "";
}

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A directory that cannot be opened gives an empty list. The order is whatever readdir returns, so
// tests with several files compare only their number.
std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override { KxUSysError::ClearLog(); }
    void TearDown() override {
        // The file goes off first: while it is on, each change of name or directory below would
        // close it and open it again at the new place.
        KxUSysError::EnableLogFile(0);
        KxUSysError::SetLogFileName(nullptr);
        KxUSysError::SetLogDirectory(nullptr);
        KxUSysError::ClearLog();
    }
    // Declared before the directory, so the runtime scope is destroyed after it.
    const KxTestRuntimeScope m_runtime;
    KxTestTempDir m_dir;
};

TEST_F(LogFile, ADirectoryAloneGivesAFileNamedByTheRun) {
    KxUSysError::Log("before\n");
    std::u16string dir = Wide(m_dir.Path());
    KxUSysError::SetLogDirectory(dir.c_str());
    EXPECT_EQ(Narrow(KxUSysError::GetLogDirectory()), m_dir.Path());
    EXPECT_EQ(Narrow(KxUSysError::GetLogFileName()), "(none)");
    EXPECT_FALSE(KxUSysError::IsLogFileEnabled()) << "setting the place does not switch the file on";
    KxUSysError::EnableLogFile(1);
    EXPECT_TRUE(KxUSysError::IsLogFileEnabled());
    KxUSysError::Log("after\n");

    std::vector<std::string> files = FilesIn(m_dir.Path());
    // Must stop the test on failure, as the lines below index the first file.
    ASSERT_EQ(files.size(), 1u);
    const std::string prefix = "kx_runtime_tests" + std::to_string(getpid()) + "_";
    EXPECT_EQ(files[0].compare(0, prefix.size(), prefix), 0) << files[0];
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".txt");
    // What is left between the prefix and the four characters of ".txt" has to be digits only.
    std::string ticks = files[0].substr(prefix.size(), files[0].size() - prefix.size() - 4);
    EXPECT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.find_first_not_of("0123456789"), std::string::npos) << files[0];
    EXPECT_EQ(ReadFile(m_dir.File(files[0])), "before\nafter\n") << "the in-memory log comes first";

    KxUSysError::EnableLogFile(0);
    KxUSysError::Log("gone\n");
    EXPECT_EQ(ReadFile(m_dir.File(files[0])), "before\nafter\n");
}

TEST_F(LogFile, TheFileNameWinsAndMovingItReopens) {
    std::u16string dir = Wide(m_dir.Path());
    std::u16string first = Wide(m_dir.File("first.log"));
    std::u16string second = Wide(m_dir.File("second.log"));
    {
        // Old content shows that opening empties the file instead of appending to it.
        std::ofstream old(m_dir.File("first.log"));
        old << "stale text that must go";
    }
    KxUSysError::Log("one\n");
    KxUSysError::SetLogDirectory(dir.c_str());
    KxUSysError::SetLogFileName(first.c_str());
    KxUSysError::EnableLogFile(1);
    KxUSysError::Log("two\n");
    // Moving the name while the file is on closes first.log and opens second.log, which starts
    // with a replay. So "one" and "two" are in both files and "three" only in the second.
    KxUSysError::SetLogFileName(second.c_str());
    EXPECT_TRUE(KxUSysError::IsLogFileEnabled());
    KxUSysError::Log("three\n");
    EXPECT_EQ(ReadFile(m_dir.File("first.log")), "one\ntwo\n") << "emptied, then replayed";
    EXPECT_EQ(ReadFile(m_dir.File("second.log")), "one\ntwo\nthree\n");
    // The directory is set as well, but a file name takes precedence, so no third file named by
    // the run appears.
    EXPECT_EQ(FilesIn(m_dir.Path()).size(), 2u);
}

TEST_F(LogFile, APlaceThatCannotOpenLeavesTheSwitchOff) {
    { std::ofstream plain(m_dir.File("plain")); }
    // One folder does not exist and the other is a plain file, so no path below either can be
    // opened.
    const std::string places[] = {m_dir.File("missing"), m_dir.File("plain")};
    for (const std::string& place : places) {
        SCOPED_TRACE(place);
        std::u16string dir = Wide(place);
        KxUSysError::SetLogDirectory(dir.c_str());
        KxUSysError::EnableLogFile(1);
        // The failed open resets the switch, so the next round is a real attempt and not an
        // ignored repeat.
        EXPECT_FALSE(KxUSysError::IsLogFileEnabled());
    }
    KxUSysError::SetLogDirectory(nullptr);
    KxUSysError::EnableLogFile(1);
    EXPECT_FALSE(KxUSysError::IsLogFileEnabled()) << "neither a path nor a directory";
    KxUSysError::Log("still logged\n");
    // The in-memory log works without any file sink.
    EXPECT_EQ(KxTestLogText(), "still logged\n");
}

TEST_F(LogFile, ATooLongTextReachesTheFileWhole) {
    std::u16string path = Wide(m_dir.File("long.log"));
    KxUSysError::SetLogFileName(path.c_str());
    KxUSysError::EnableLogFile(1);
    // 0x80000 + 5 is 524293 characters; comparing the whole file shows any cut or doubled piece.
    std::string text(0x80000 + 5, 'q');
    KxUSysError::Log(text.c_str());
    EXPECT_EQ(ReadFile(m_dir.File("long.log")), text);
}

}  // namespace

}  // namespace log_file_test
