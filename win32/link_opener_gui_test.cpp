/*
 * Runs links through small shell scripts standing in for the desktop opener and compares what they
 * were given. The scripts append their arguments to a record file, and a message hook collects the
 * failures in a global list. Both the opener and the hook are process-wide, so the test sets them
 * at the start and puts them back at the end.
 */
#include "win32/link_opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/resource.h"
#include "runtime/sys_file_testing.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"
#include "win32/application_testing.h"

namespace link_opener_gui_test {

namespace {

std::vector<std::u16string> g_messages;

int32_t RecordMessage(const char16_t* text, int32_t buttons, int32_t icon, int32_t extra) {
    // Only messages with the arguments the link opener uses are kept, so the counts below hold its
    // failures alone.
    if (buttons == 2 && icon == 3 && extra == -1) g_messages.emplace_back(text ? text : u"");
    return 0;
}

// The script writes each argument on a line of its own, so a target split at a space would show up
// as extra lines.
void WriteOpener(const std::string& path, const std::string& record, int32_t status) {
    KxTestWriteFile(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" + record + "\"\nexit " +
                              std::to_string(status) + "\n");
    ::chmod(path.c_str(), 0700);
}

}  // namespace

TEST(KxOmWin32OpenLink, GivesTheOpenerTheResolvedTargetAloneAndShowsItsFailures) {
    KxTestRuntimeScope runtime;
    KxTestTempDir dir;
    g_messages.clear();
    KxUError::SetMessageHook(RecordMessage);
    KxUResource::Init();
    KxUResource::SetText("IDS_WIN32_FAILED_SHELL_EX", u"解析链接失败:");
    const std::string record = dir.File("opened");
    WriteOpener(dir.File("opener"), record, 0);
    KxOmWin32SetLinkOpener(application_testing::Wide(dir.File("opener")).c_str());
    const std::u16string model = application_testing::Wide(dir.File("m.zor"));

    const char16_t* const links[] = {u"https://example.org/a b", u"www.x",         u"doc.pdf", u"HTTPS://x",
                                     u"\"/opt/p\" -x y",         u"; touch marker"};
    // The openers run apart: each is awaited before the next, so their lines keep the links' order.
    size_t lines = 0;
    for (const char16_t* link : links) {
        EXPECT_TRUE(KxOmWin32OpenLink(link, model.c_str()));
        ++lines;
        KxTestWaitFor("the opener ran", [&] {
            const std::string opened = KxTestReadFile(record);
            return size_t(std::count(opened.begin(), opened.end(), '\n')) >= lines;
        });
    }
    const std::string expected = "https://example.org/a b\nwww.x\n" + dir.File("doc.pdf") + "\n" +
                                 dir.File("HTTPS:/x") + "\n/opt/p\n" + dir.File("; touch marker") + "\n";
    EXPECT_EQ(KxTestReadFile(record), expected);
    // No file "marker" in either folder shows that the text after the semicolon was not run as a
    // command.
    EXPECT_FALSE(KxTestPathExists(dir.File("marker")));
    EXPECT_FALSE(KxTestPathExists("marker"));

    // An opener that exits with 1 is told after the call; one that cannot start, and a target taken
    // for an option, at once.
    WriteOpener(dir.File("failing"), record, 1);
    KxOmWin32SetLinkOpener(application_testing::Wide(dir.File("failing")).c_str());
    // The opener does start, so the call answers true and the exit status of 1 arrives later. The
    // leading space is still there in the message.
    EXPECT_TRUE(KxOmWin32OpenLink(u" a.pdf", model.c_str()));
    KxTestWaitFor("the late failure", [] { return !g_messages.empty(); });
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], u"解析链接失败:\r\n a.pdf");
    KxOmWin32SetLinkOpener(application_testing::Wide(dir.File("missing")).c_str());
    EXPECT_FALSE(KxOmWin32OpenLink(u"a.pdf", model.c_str()));
    KxOmWin32SetLinkOpener(application_testing::Wide(dir.File("opener")).c_str());
    EXPECT_FALSE(KxOmWin32OpenLink(u"-rf", nullptr));
    // One late failure and two immediate ones make three.
    ASSERT_EQ(g_messages.size(), 3u);
    EXPECT_EQ(g_messages[2], u"解析链接失败:\r\n-rf");
    KxOmWin32SetLinkOpener(nullptr);
    KxUError::ClearMessageHook();
    KxUResource::Term();
}

}  // namespace link_opener_gui_test
