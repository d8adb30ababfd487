/*
 * Checks what a QuarloProfile takes from its file and what it writes back. Each case puts a file
 * into a fresh environment, constructs the profile on it, compares the recent files with the
 * expected list and saves. The environment must exist before the path is asked for, since it
 * supplies the config home. Published mode is tested for its installed config and its folder
 * instead.
 */
#include "app/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/fileconf.h>
#include <wx/filehistory.h>

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_testing.h"

namespace profile_gui_test {

namespace {

// Index 0 is the file's first usable entry. The profile must be a normal-mode one: in published
// mode the history pointer is null.
std::vector<std::string> History(const QuarloProfile& profile) {
    std::vector<std::string> out;
    for (size_t i = 0; i < profile.GetHistory()->GetCount(); ++i)
        out.push_back(profile.GetHistory()->GetHistoryFile(i).utf8_string());
    return out;
}

// Keys count from 1 whatever from is; extra follows the last entry and so still belongs to the
// group.
std::string Entries(int from, int to, const std::string& extra = "") {
    std::string text = "[Recent File List]\n";
    for (int i = from; i <= to; ++i)
        text += "file" + std::to_string(i - from + 1) + "=/m/" + std::to_string(i) + ".zor\n";
    return text + extra;
}

}  // namespace

// What the profile file holds decides nothing it cannot: defaults where it is no profile, and
// only usable recent files, at most ten.
TEST(QuarloProfile, ReadsOnlyWhatAProfileCanHold) {
    const std::string tooLong(PATH_MAX, 'p');
    std::string binary = Entries(1, 2);
    binary[5] = '\0';
    // Every line is well formed, so only the size, ten times the accepted 1 MiB, gets this one
    // refused.
    std::string huge = Entries(1, 1) + "[pad]\n";
    while (huge.size() < 10u << 20) huge += "key=" + std::string(1000, 'v') + "\n";
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> history;
    };
    // One bad line costs the whole history, good entries before it included. The cut at 38 keeps
    // the 19-byte header, the 15 bytes of the file1 line and then "file", which has no equals
    // sign.
    const Case cases[] = {
        {"ten of twelve",
         Entries(1, 12),
         {"/m/1.zor", "/m/2.zor", "/m/3.zor", "/m/4.zor", "/m/5.zor", "/m/6.zor", "/m/7.zor", "/m/8.zor",
          "/m/9.zor", "/m/10.zor"}},
        {"empty and over-long entries skipped",
         "[Recent File List]\nfile1=/m/a.zor\nfile2=\nfile3=/" + tooLong + "\nfile4=/m/b.zor\n",
         {"/m/a.zor", "/m/b.zor"}},
        {"a header without its end", "[Recent File List\nfile1=/m/x.zor\n", {}},
        {"an entry without a key", Entries(1, 2) + "=/m/3.zor\n", {}},
        {"a line that is no entry", Entries(1, 2) + "]]]\n", {}},
        {"cut inside a line", Entries(1, 3).substr(0, 38), {}},
        {"binary", binary, {}},
        {"not UTF-8", Entries(1, 1) + "file2=/m/\xff\xfe.zor\n", {}},
        {"10 MB", huge, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app_testing::Environment environment;
        const std::string path = QuarloProfile::GetPath(false).utf8_string();
        EXPECT_EQ(path, environment.Config().File("vizodazaza/Quarlo.conf"));
        // The stream below creates the file but not its folder.
        mkdir(environment.Config().File("vizodazaza").c_str(), 0700);
        std::ofstream(path, std::ios::binary) << c.content;
        QuarloProfile profile(false);
        EXPECT_EQ(History(profile), c.history);
        EXPECT_TRUE(profile.Save());
        // What is written again is a profile of its own.
        EXPECT_LE(app_testing::ReadFile(path).size(), 4096u);
    }
}

TEST(QuarloProfile, PublishedModeKeepsNoHistoryAndItsOwnFolder) {
    app_testing::Environment environment;
    {
        QuarloProfile profile(true);
        EXPECT_EQ(profile.GetHistory(), nullptr);
        EXPECT_EQ(wxConfigBase::Get(false), profile.GetConfig());
        profile.GetConfig()->Write("/ApplicationLook", 211);
        EXPECT_TRUE(profile.Save());
    }
    // Passing false keeps Get from creating a config on demand, so null shows that the destructor
    // uninstalled its own.
    EXPECT_EQ(wxConfigBase::Get(false), nullptr);
    EXPECT_NE(
        app_testing::ReadFile(environment.Config().File("zazirader/Quarlo.conf")).find("ApplicationLook=211"),
        std::string::npos);
    EXPECT_FALSE(wxFileExists(environment.Config().File("vizodazaza/Quarlo.conf")));
}

}  // namespace profile_gui_test
