// The program as a published copy of itself, started as a user starts it, on the test's display:
// the opening dialog, the password asked until it matches, the plant drawn, and the copy of the
// document gone at the close.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/publish_testing.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/wait.h"

// Xlib's macros after every header of ours.
#include "app/program_testing.h"

namespace published_program_gui_test {

namespace {

using app_testing::Environment;
using namespace program_testing;
using program_testing::Screen;
using program_testing::Window;

const char* const kCaption = "正在打开发布的3D文件";

// The built program with the published plant and its trailer, beside the program (whose folder
// holds its resources) under a name of its own; removed with the object.
class PublishedCopy {
public:
    PublishedCopy(const std::string& name, const std::string& document, const std::u16string& title,
                  const std::string& password) {
        const std::string program = KX_QUARLO_PROGRAM;
        m_path = program.substr(0, program.rfind('/') + 1) + name;
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << publish_testing::PublishedProgram(
            publish_testing::ReadBytes(program), document, title, password);
        chmod(m_path.c_str(), 0700);
    }
    ~PublishedCopy() { std::remove(m_path.c_str()); }
    PublishedCopy(const PublishedCopy&) = delete;
    PublishedCopy& operator=(const PublishedCopy&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A published start of the sample plant: the engine's default file folder (the private temporary
// folder below TMPDIR) and the program's profile in folders of the test's.
class PublishedProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::remove(m_environment.Work().File("logfile.log").c_str());
        ASSERT_NE(*m_display, nullptr);
    }
    std::string Publish(const std::u16string& title, const std::string& password) {
        const std::string document = m_environment.Work().File("published.zor");
        {
            KxTestRuntimeScope runtime;
            EXPECT_TRUE(publish_testing::PublishDocument(KX_SAMPLE_DOCUMENT, document, title,
                                                         publish_testing::Wide(password)));
        }
        return document;
    }
    // Folders of extractions left below the private temporary folder.
    std::vector<std::string> Extracted() const {
        std::vector<std::string> folders;
        for (const std::string& name :
             KxTestListFolder(m_temporary.File("quenlith-" + std::to_string(geteuid()))))
            if (name.rfind("published", 0) == 0) folders.push_back(name);
        return folders;
    }
    ::Window WaitForDialog(const Program& program) {
        ::Window dialog = 0;
        EXPECT_TRUE(KxTestPollFor(
            "the opening dialog", [&] { return (dialog = FindTopLevel(*m_display, kCaption)) != 0; }, Pause,
            30000))
            << program.Log();
        return dialog;
    }
    // The dialog given the keyboard, as a window manager gives it to a new window, then the keys.
    void Type(::Window window, const std::string& text, KeySym end) {
        XSetInputFocus(*m_display, window, RevertToParent, CurrentTime);
        TypeText(*m_display, text);
        PressKey(*m_display, end);
    }
    // The plant drawn in the render window, the frame's title, then the close by the window
    // manager's delete message with exit code 0.
    void ExpectPlantDrawnAndClose(Program& program, const std::string& title) {
        const std::optional<Shown> shown = WaitForRenderWindow(*m_display, 30000);
        ASSERT_TRUE(shown.has_value()) << program.Log();
        std::optional<Window> placed;
        ShotShowing(*m_display, "the plant drawn in three colours besides the background",
                    [&](const Screen& shot) {
                        placed = Place(*m_display, shown->renderWindow);
                        return placed && HuesBesidesBackground(shot, *placed) >= 3;
                    });
        ASSERT_TRUE(placed.has_value());
        const std::optional<Window> frame = Place(*m_display, shown->frame);
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(frame->title, title);
        ASSERT_EQ(Extracted().size(), 1u) << "the copy of the document, in a folder of its own";
        SendDeleteWindow(*m_display, shown->frame);
        const std::optional<int> status = program.WaitForExit(30000);
        ASSERT_TRUE(status.has_value()) << program.Log();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
        EXPECT_TRUE(Extracted().empty()) << "file and folder gone at the close";
        const std::string profile = m_environment.Config().File("zazirader/Quarlo.conf");
        EXPECT_TRUE(wxFileExists(profile));
        EXPECT_EQ(app_testing::ReadFile(profile).find("Recent File List"), std::string::npos);
        EXPECT_FALSE(wxFileExists(m_environment.Config().File("vizodazaza/Quarlo.conf")));
    }

    Environment m_environment;
    KxTestTempDir m_temporary;
    KxTestScopedEnv m_tmpdir{"TMPDIR", m_temporary.Path().c_str()};
    XDisplay m_display;
};

}  // namespace

// A wrong password shows the message box and keeps the dialog; the password with other case and
// spaces around it opens the plant, protected as it is.
TEST_F(PublishedProgram, AsksForThePasswordAndOpensThePlant) {
    const std::string document = Publish(u"Plant handover", "secret");
    const std::string name = "Plant-" + std::to_string(getpid());
    PublishedCopy copy(name, document, u"Plant handover", "secret");
    Program program(m_environment, {}, std::string(), copy.Path());
    const ::Window dialog = WaitForDialog(program);
    ASSERT_NE(dialog, 0u);
    Type(dialog, "nope", XK_Return);
    const ::Window box = FindNativeBox(*m_display, 30000);
    ASSERT_NE(box, 0u) << program.Log();
    XSetInputFocus(*m_display, box, RevertToParent, CurrentTime);
    PressKey(*m_display, XK_Return);
    ASSERT_TRUE(KxTestPollFor(
        "the message box gone",
        [&] { return WindowsOfType(*m_display, "_NET_WM_WINDOW_TYPE_DIALOG", true).empty(); }, Pause));
    EXPECT_EQ(FindTopLevel(*m_display, kCaption), dialog) << "the dialog stays";
    EXPECT_TRUE(Extracted().empty()) << "nothing copied while the password is asked";
    // The refused text stays in the box: it goes before the right one is typed.
    XSetInputFocus(*m_display, dialog, RevertToParent, CurrentTime);
    for (int i = 0; i < 8; ++i) PressKey(*m_display, XK_BackSpace);
    Type(dialog, " SECRET ", XK_Return);
    ExpectPlantDrawnAndClose(program, name + ".vqd - Quarlo");
}

// Cancel: no main window, nothing extracted, the program ends.
TEST_F(PublishedProgram, ACancelEndsTheProgramBeforeAnyWindow) {
    const std::string document = Publish(u"Plant handover", "secret");
    PublishedCopy copy("Plant-cancel-" + std::to_string(getpid()), document, u"Plant handover", "secret");
    Program program(m_environment, {}, std::string(), copy.Path());
    const ::Window dialog = WaitForDialog(program);
    ASSERT_NE(dialog, 0u);
    Type(dialog, "", XK_Escape);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value()) << program.Log();
    EXPECT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(FindByClass(*m_display, DefaultRootWindow(*m_display), "QuarloRenderWindow"), 0u);
    EXPECT_TRUE(Extracted().empty());
    EXPECT_FALSE(wxFileExists(m_environment.Config().File("zazirader/Quarlo.conf")));
    const std::string log = program.Log();
    EXPECT_EQ(log.find("KxOmViewer::~KxOmViewer"), std::string::npos) << "no view was made";
    app_testing::ExpectInOrder(
        log, {"ApplicationImpl::InitialiseApi - Exit\n", "ApplicationImpl::TerminateApi - Exit\n",
              "ApplicationImpl::TerminateErrorHandling\n"});
}

// SIGTERM while the dialog asks ends it as cancelled, and the program as any signal ends it: with 0.
TEST_F(PublishedProgram, SigtermWhileTheDialogAsksEndsWithZero) {
    const std::string document = Publish(u"Plant handover", "secret");
    PublishedCopy copy("Plant-term-" + std::to_string(getpid()), document, u"Plant handover", "secret");
    Program program(m_environment, {}, std::string(), copy.Path());
    ASSERT_NE(WaitForDialog(program), 0u);
    program.Signal(SIGTERM);
    const std::optional<int> status = program.WaitForExit(30000);
    ASSERT_TRUE(status.has_value()) << program.Log();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(Extracted().empty());
    app_testing::ExpectInOrder(program.Log(), {"ApplicationImpl::TerminateApi - Exit\n"});
}

// A title without a password: OK opens the plant at once.
TEST_F(PublishedProgram, ATitleAloneOpensThePlantOnOK) {
    const std::string document = Publish(u"Plant handover", "");
    const std::string name = "Plant-open-" + std::to_string(getpid());
    PublishedCopy copy(name, document, u"Plant handover", "");
    Program program(m_environment, {}, std::string(), copy.Path());
    const ::Window dialog = WaitForDialog(program);
    ASSERT_NE(dialog, 0u);
    Type(dialog, "", XK_Return);
    ExpectPlantDrawnAndClose(program, name + ".vqd - Quarlo");
}

}  // namespace published_program_gui_test
