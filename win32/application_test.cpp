#include "win32/application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "formats/plugins/plugin_registry.h"
#include "graphics/text/text_3d_renderer.h"
#include "graphics/text/text_renderer.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/sys_locale.h"
#include "selection/find.h"
#include "testing/log_capture.h"
#include "win32/application_testing.h"
#include "win32/basic_string_convert.h"
#include "win32/cursor_table.h"
#include "win32/drag_drop_data.h"
#include "win32/publish_dlg.h"
#include "win32/win32_kernel_ex.h"

namespace application_test {

namespace {

using application_testing::Host;
using application_testing::Wide;

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

std::string Narrow(const char16_t* text) {
    KxUString8 utf8;
    KxUString8::FromWideUtf8(text ? text : u"", &utf8, true);
    return utf8.GetData() ? utf8.GetData() : "";
}

int32_t AnswerFour(const char16_t*, int32_t, int32_t, int32_t) {
    return 4;
}

void WriteFile(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "x";
}

}  // namespace

TEST(KxOwApplication, TwoHostsStartOnceAndStopAtTheSecondTerminate) {
    KxUSysError::ClearLog();
    Host host;
    KxUString language;
    for (int hostIndex = 0; hostIndex < 2; ++hostIndex) {
        SCOPED_TRACE(hostIndex);
        host.Start(&language);
        ASSERT_NE(KxOwApplication::Get(), nullptr);
        EXPECT_EQ(KxOwApplication::Get()->GetChangeCount(), 1u);
        EXPECT_EQ(KxOmWin32DragDropData::IsInitialised(), 1);
        EXPECT_EQ(KxOmWin32KernelEx::IsInitialised(), 1);
        EXPECT_EQ(KxOpFindGetValueConverter(), &KxOmWin32BasicStringConvert);
        // The 3D text renderer is started by its registered name.
        ASSERT_NE(KxUComponentEntry::Find("Text3DRendererFactory"), nullptr);
        EXPECT_EQ(quenlith::windows::Text3DRendererFactory::IsInitialised(), 1);
        EXPECT_NE(KxOglGetTextRendererFactory(), nullptr);
    }
    const std::string started = KxTestLogText();
    EXPECT_EQ(Count(started, "Command Line: "), 1u);
    EXPECT_EQ(Count(started, "Executable: "), 1u);
    EXPECT_NE(started.find("kx_win32_tests\n"), std::string::npos) << started;
    EXPECT_EQ(Count(started, "Version: Unknown\n"), 1u);
    EXPECT_EQ(Count(started, "KxOwApplication::InitialiseResources\n"), 1u);
    EXPECT_EQ(Count(started, "KxOwApplication::Initialise LoadPlugins\n"), 1u);

    KxOwApplication* application = KxOwApplication::Get();
    auto* document = reinterpret_cast<KxOwDocument*>(&language);
    application->AddDocument(document);
    EXPECT_EQ(application->GetDocumentCount(), 1);
    EXPECT_EQ(application->GetDocument(0), document);
    application->RemoveDocument(document);
    EXPECT_EQ(application->GetDocumentCount(), 0);

    KxUComponent leftover{};
    Host::Stop();
    EXPECT_EQ(KxOwApplication::Get(), application);
    EXPECT_EQ(Count(KxTestLogText(), "ErrorTerminate"), 0u);
    KxUComponent::Init(&leftover, "KxOwLeftOver");
    Host::Stop();
    const std::string stopped = KxTestLogText();
    EXPECT_EQ(KxOwApplication::Get(), nullptr);
    EXPECT_EQ(Count(stopped, "KxOwApplication::Terminate ErrorTerminate\n"), 1u);
    EXPECT_EQ(Count(stopped, "*** Component KxOwLeftOver still initialised\n"), 1u);
    EXPECT_EQ(KxOpFindGetValueConverter(), nullptr);
    EXPECT_EQ(KxOmWin32DragDropData::IsInitialised(), 0);
    EXPECT_EQ(KxOmWin32PublishDlg::IsInitialised(), 0);
    EXPECT_EQ(KxOmWin32Cursor::IsInitialised(), 0);
    EXPECT_EQ(KxOmWin32KernelEx::IsInitialised(), 0);
    EXPECT_EQ(KxOmWin32Kernel::IsInitialised(), 0);
    KxUComponent::Term(&leftover);

    // A third terminate of each step runs the termination again, which the components shrug off;
    // an initialise from the negative count does no work and brings it back to 0.
    KxUSysError::ClearLog();
    Host::Stop();
    EXPECT_EQ(KxOwApplication::Get(), nullptr);
    host.Start(&language);
    EXPECT_EQ(KxOwApplication::Get(), nullptr);
    EXPECT_EQ(Count(KxTestLogText(), "KxOwApplication::InitialiseResources\n"), 0u);
    EXPECT_EQ(Count(KxTestLogText(), "Command Line: "), 0u);
}

TEST(KxOwApplication, KeepsAMessageHookInstalledBeforeAndAnswersCancelWithoutADisplay) {
    struct Case {
        const char* name;
        KxUMessageHook before;
        int32_t answer;
    };
    const Case cases[] = {{"the host's hook stays", AnswerFour, 4}, {"the window layer's box", nullptr, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        KxUError::ClearMessageHook();
        if (c.before) KxUError::SetMessageHook(c.before);
        KxUString language;
        host.Start(&language);
        EXPECT_EQ(KxUError::CallMessageHook(u"question", 5, 2, 0), c.answer);
        Host::Stop();
        KxUError::ClearMessageHook();
    }
}

TEST(KxOwApplication, ReadOnlyIsSetBeforeThePluginRegistryStarts) {
    Host host;
    KxOwErrorHandlingConfig config;
    config.readOnly = 1;
    KxOwApplication::InitialiseErrorHandling(config);
    EXPECT_EQ(KxOpPluginRegistry::GetHostFlag(), 1);
    KxOwApplication::InitialiseOptions(nullptr);
    EXPECT_EQ(KxOpPluginRegistry::GetHostFlag(), 1);
    KxOwApplication::TerminateOptions();
    KxOwApplication::TerminateErrorHandling();
    KxOpPluginRegistry::SetHostFlag(0);
}

TEST(KxOwApplication, TheLanguageComesFromTheFolderHoldingTheResourceLibrary) {
    struct Case {
        const char* name;
        const char* file;  // in resources/zh-CN, or none
        const char* language;
    };
    const Case cases[] = {
        {"the resource library names the language", "zedazuzuz.dll", "zh-CN"},
        {"a language pack leaves the name empty", "partial_lp.txt", ""},
        {"neither file: unchanged", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host host;
        const std::string folder = host.Resources().File("zh-CN");
        ::mkdir(folder.c_str(), 0700);
        if (c.file) WriteFile(folder + "/" + c.file);
        KxUString language;
        KxOwApplication::InitialiseErrorHandling(KxOwErrorHandlingConfig{});
        KxUResource::SetDefaultProgramDirectory(Wide(host.Resources().Path()).c_str());
        KxOwApplication::InitialiseOptions(nullptr);
        // The installed language puts zh-CN among the user's language folders.
        KxURegistry::WriteWString(u"", u"InstalledLanguages", u"zh-CN", 0);
        KxUSysLocale::SetLanguage(nullptr);
        const std::string before = Narrow(KxUSysLocale::GetLanguage(0));
        KxOwApplication::InitialiseResources(&language);
        EXPECT_EQ(Narrow(language.GetData()), c.language);
        EXPECT_EQ(Narrow(KxUSysLocale::GetLanguage(0)), *c.language ? c.language : before);
        KxOwApplication::TerminateResources();
        KxOwApplication::TerminateOptions();
        KxOwApplication::TerminateErrorHandling();
        KxUSysLocale::SetLanguage(nullptr);
    }
}

TEST(KxOwApplication, TheTextLocaleFollowsTheUserButNumbersStayC) {
    std::setlocale(LC_ALL, "C");
    KxTestScopedEnv all("LC_ALL", nullptr);
    KxTestScopedEnv lang("LANG", "de_DE.UTF-8");
    Host host;
    KxUString language;
    host.Start(&language);
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    Host::Stop();
    std::setlocale(LC_ALL, "C");
}

// The command line is the process's own, so the check runs in a copy of this program started with
// a URL among its arguments.
TEST(KxOwApplication, LogsTheCommandLineWithoutTheCredentialsOfUrls) {
    constexpr const char* kUrl = "http://u:secret@127.0.0.1/a.zor";
    if (std::getenv("KX_WIN32_COMMAND_LINE_CHILD")) {
        Host host;
        KxOwApplication::InitialiseErrorHandling(KxOwErrorHandlingConfig{});
        const std::string log = KxTestLogText();
        KxOwApplication::TerminateErrorHandling();
        EXPECT_NE(log.find(" http://***@127.0.0.1/a.zor\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("secret"), std::string::npos) << log;
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KX_WIN32_COMMAND_LINE_CHILD", "1", 1);
        const char* filter = "--gtest_filter=KxOwApplication.LogsTheCommandLineWithoutTheCredentialsOfUrls";
        execl("/proc/self/exe", "kx_win32_tests", filter, kUrl, static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace application_test
