// The start of a published program inside the test: the opening dialog, the extraction into a
// folder of the process's own, the protected document opened with the accepted password, and the
// file and folder gone again at the close.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/fileconf.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/main_frame.h"
#include "app/opening_published_exe_dialog.h"
#include "app/publish_testing.h"
#include "app/quarlo_doc.h"
#include "app/usage_server_testing.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace published_start_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;

const char* const kCaption = "正在打开发布的3D文件";

wxTextCtrl* TextBox(wxDialog* dialog, int id) {
    return dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
}

// The dialog holds the keyboard as the user's window would; then whether the password box has it.
bool PasswordBoxHasFocus(const KxTestDialog& dialog) {
    dialog.GetWxDialog()->Raise();
    std::string text;
    return KxTestWaitFor("the dialog to take keys", [&] { return dialog.TakesKeys(); }) &&
           dialog.FocusedEntryText(&text);
}

// What the opening dialog showed when it came up.
struct Opening {
    std::string caption, title, label;
    bool titleReadOnly = false, titleMultiLine = false, labelShown = false, passwordShown = false;
    bool passwordFocused = false;
};

Opening Look(const KxTestDialog& dialog) {
    Opening seen;
    wxDialog* window = dialog.GetWxDialog();
    if (!window) return seen;
    seen.caption = dialog.Title();
    if (wxTextCtrl* title = TextBox(window, OpeningPublishedExeDialog::eIdTitle)) {
        seen.title = title->GetValue().utf8_string();
        seen.titleReadOnly = !title->IsEditable();
        seen.titleMultiLine = title->IsMultiLine();
    }
    if (auto* label =
            dynamic_cast<wxStaticText*>(window->FindWindow(OpeningPublishedExeDialog::eIdPasswordLabel))) {
        seen.label = label->GetLabel().utf8_string();
        seen.labelShown = label->IsShown();
    }
    if (wxTextCtrl* password = TextBox(window, OpeningPublishedExeDialog::eIdPassword))
        seen.passwordShown = password->IsShown();
    seen.passwordFocused = seen.passwordShown && PasswordBoxHasFocus(dialog);
    return seen;
}

// A wrong password typed and OK clicked, the focus on OK as a click leaves it: what the message
// box said, and whether the dialog stayed with the focus back in its password box.
struct Refusal {
    std::string text, caption;
    int32_t type = -1;
    bool stayed = false, focusBack = false;
};

Refusal TypeWrong(const KxTestDialog& dialog, const char* typed) {
    Refusal seen;
    wxDialog* window = dialog.GetWxDialog();
    TextBox(window, OpeningPublishedExeDialog::eIdPassword)->ChangeValue(wxString::FromUTF8(typed));
    window->FindWindow(wxID_OK)->SetFocus();
    KxTestOnNextModal box([&](const KxTestDialog& message) {
        seen.text = message.Text();
        seen.caption = message.Title();
        seen.type = message.MessageType();
        message.Click("ok");
    });
    dialog.Click("确定");
    EXPECT_TRUE(box.Acted()) << typed;
    seen.stayed = dialog.IsShown();
    seen.focusBack = PasswordBoxHasFocus(dialog);
    return seen;
}

}  // namespace

TEST(OpeningPublishedExeDialog, AsksUntilThePasswordMatchesTrimmedAndWithoutCase) {
    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    ScopedApp app;
    app->StartUsageReport();
    Opening opening;
    std::vector<Refusal> refusals;
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
        opening = Look(dialog);
        for (const char* wrong : {"nope", "", "secre t", "secrets"})
            refusals.push_back(TypeWrong(dialog, wrong));
        TextBox(dialog.GetWxDialog(), OpeningPublishedExeDialog::eIdPassword)->ChangeValue(" SECRET\t");
        dialog.Click("确定");
    });
    OpeningPublishedExeDialog dialog(u"Plant handover", u"secret", true);
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_TRUE(watch.Acted());
    EXPECT_EQ(opening.caption, kCaption);
    EXPECT_EQ(opening.title, "Plant handover");
    EXPECT_TRUE(opening.titleReadOnly && opening.titleMultiLine);
    EXPECT_EQ(opening.label, "本文件已被加密，请输入打开密码：");
    EXPECT_TRUE(opening.labelShown && opening.passwordShown);
    EXPECT_TRUE(opening.passwordFocused);
    ASSERT_EQ(refusals.size(), 4u);
    for (const Refusal& r : refusals) {
        EXPECT_EQ(r.text, "密码错误，请重新输入!");
        EXPECT_EQ(r.caption, "");
        EXPECT_EQ(r.type, 0) << "the information icon";
        EXPECT_TRUE(r.stayed);
        EXPECT_TRUE(r.focusBack);
    }
    app->RunExitSteps();
    EXPECT_EQ(usage.PlainEvents(), std::vector<std::string>(4, "密码错误"));
}

TEST(OpeningPublishedExeDialog, ShowsATitleAloneAndEndsWithItsButtons) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char* name;
        const char* button;
        int result;
    };
    const Case cases[] = {{"OK", "确定", wxID_OK}, {"Cancel", "取消", wxID_CANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opening opening;
        std::vector<std::string> buttons;
        KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
            opening = Look(dialog);
            buttons = dialog.ButtonLabels();
            dialog.Click(c.button);
        });
        OpeningPublishedExeDialog dialog(u"Plant handover", u"", false);
        EXPECT_EQ(dialog.ShowModal(), c.result);
        EXPECT_TRUE(watch.Acted());
        EXPECT_EQ(opening.title, "Plant handover");
        EXPECT_FALSE(opening.labelShown);
        EXPECT_FALSE(opening.passwordShown);
        EXPECT_EQ(buttons, (std::vector<std::string>{"确定", "取消"}));
    }
}

namespace {

// A published program of the sample plant in a folder of the test's, and the default file folder of
// the engine (the private temporary folder below TMPDIR) a folder of the test's too.
class PublishedStart : public ::testing::Test {
protected:
    void MakeProgram(const std::u16string& title, const std::string& password) {
        const std::string document = m_environment.Work().File("published.zor");
        ASSERT_TRUE(publish_testing::PublishDocument(KX_SAMPLE_DOCUMENT, document, title,
                                                     publish_testing::Wide(password)));
        m_program = m_programs.File("Plant.bin");
        std::ofstream(m_program, std::ios::binary)
            << publish_testing::PublishedProgram(std::string(4096, '\x7f'), document, title, password);
        m_app->SetArguments({"Quarlo"});
        m_app->SetProgramPath(publish_testing::Wide(m_program));
    }
    std::string Private() const { return m_temporary.File("quenlith-" + std::to_string(geteuid())); }
    // The folders of extractions below the private temporary folder, which the engine's scratch
    // files share.
    std::vector<std::string> Extracted() const {
        std::vector<std::string> folders;
        for (const std::string& name : KxTestListFolder(Private()))
            if (name.rfind("published", 0) == 0) folders.push_back(name);
        return folders;
    }
    std::string ExtractedFolder() const {
        const std::vector<std::string> folders = Extracted();
        return folders.size() == 1 ? Private() + "/" + folders[0] : std::string();
    }

    KxTestRuntimeScope m_runtime;
    Environment m_environment;
    KxTestTempDir m_temporary;
    KxTestScopedEnv m_tmpdir{"TMPDIR", m_temporary.Path().c_str()};
    KxTestTempDir m_programs;
    std::string m_program;
    ScopedApp m_app;
};

}  // namespace

// The protected plant: the accepted password opens it, although the program's progress answers no
// password itself; the extracted file is this user's alone and goes with its folder at the close.
TEST_F(PublishedStart, OpensTheProtectedDocumentWithTheAcceptedPasswordAndRemovesItsCopy) {
    MakeProgram(u"Plant handover", "secret");
    Opening opening;
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
        opening = Look(dialog);
        TextBox(dialog.GetWxDialog(), OpeningPublishedExeDialog::eIdPassword)->ChangeValue(" SECRET ");
        dialog.Click("确定");
    });
    ASSERT_TRUE(m_app->OnInit());
    EXPECT_TRUE(watch.Acted());
    EXPECT_EQ(opening.title, "Plant handover");
    EXPECT_TRUE(opening.passwordFocused);
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Plant.vqd - Quarlo");
    auto* document = dynamic_cast<QuarloDoc*>(m_app->GetDocManager()->GetCurrentDocument());
    ASSERT_NE(document, nullptr);
    EXPECT_NE(document->GetScene(), nullptr) << "the protected document opened";
    EXPECT_TRUE(m_app->IsPublishedMode());
    EXPECT_EQ(m_app->GetFileHistory(), nullptr);
    const std::string folder = ExtractedFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(m_app->GetPublishedDocumentPath().utf8_string(), folder + "/Plant.vqd");
    struct stat s {};
    ASSERT_EQ(lstat(folder.c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0700u);
    ASSERT_EQ(lstat((folder + "/Plant.vqd").c_str(), &s), 0);
    EXPECT_EQ(s.st_mode & 07777, 0600u);
    frame->Close();
    ASSERT_TRUE(KxTestWaitFor("the main frame closed", [] { return QuarloMainFrame::Get() == nullptr; }));
    EXPECT_TRUE(Extracted().empty()) << "file and folder gone with the document";
    m_app->OnExit();
    EXPECT_TRUE(wxFileExists(m_environment.Config().File("zazirader/Quarlo.conf")));
    EXPECT_FALSE(wxFileExists(m_environment.Config().File("vizodazaza/Quarlo.conf")));
}

TEST_F(PublishedStart, ACancelledDialogEndsTheStartWithNothingExtracted) {
    MakeProgram(u"Plant handover", "secret");
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) { dialog.Click("取消"); });
    EXPECT_FALSE(m_app->OnInit());
    EXPECT_TRUE(watch.Acted());
    EXPECT_EQ(QuarloMainFrame::Get(), nullptr);
    EXPECT_EQ(wxConfigBase::Get(false), nullptr) << "no profile loaded";
    EXPECT_TRUE(Extracted().empty());
    EXPECT_TRUE(m_app->GetPublishedDocumentPath().empty());
}

// A title without a password: the dialog without the password box, then the plant.
TEST_F(PublishedStart, ATitleAloneShowsTheDialogWithoutThePasswordBox) {
    MakeProgram(u"Plant handover", "");
    Opening opening;
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
        opening = Look(dialog);
        dialog.Click("确定");
    });
    ASSERT_TRUE(m_app->OnInit());
    EXPECT_TRUE(watch.Acted());
    EXPECT_FALSE(opening.passwordShown || opening.labelShown);
    auto* document = dynamic_cast<QuarloDoc*>(m_app->GetDocManager()->GetCurrentDocument());
    ASSERT_NE(document, nullptr);
    EXPECT_NE(document->GetScene(), nullptr);
    ASSERT_TRUE(m_app.CloseFrameAndExit());
    EXPECT_TRUE(Extracted().empty());
}

}  // namespace published_start_gui_test
