/*
 * Drives the input box through the engine's input hook with real windows, from the resource file
 * on disk to the string handed back. The fixture writes the XRC document into a language folder
 * under the plug-in folder and starts the host. As the hook blocks while its dialog is up, each
 * test first arms a watcher that acts on the next modal dialog, and checks the results once the
 * hook has returned.
 */
#include "win32/input_box.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/error.h"
#include "runtime/resource.h"
#include "testing/gui_dialog.h"
#include "testing/log_capture.h"
#include "win32/application_testing.h"

namespace input_box_x11_gui_test {

namespace {

using application_testing::Host;

std::string ReadXrc() {
    std::ifstream in(KX_WIN32_XRC, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Changes the first occurrence alone, and gives the text back unchanged when there is none.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// A string without data reads as empty, so that it can be compared.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? s.GetData() : u"";
}

// The window layer started over a resource folder whose plug-in folder holds the dialog resource.
class InputBox : public ::testing::Test {
protected:
    // The folders and the resource file exist before the host starts; the texts are put into the
    // resource table after it.
    void SetUp() override {
        const std::string plugins = m_host.Resources().File("plugins");
        ::mkdir(plugins.c_str(), 0700);
        ::mkdir((plugins + "/en-US").c_str(), 0700);
        m_resource = plugins + "/en-US/kxodwinres.dll";
        WriteResource(ReadXrc());
        KxUString language;
        m_host.Start(&language);
        KxUResource::SetText("IDS_WIN32_QUARLO_TITLE", u"Quarlo 查看器");
        KxUResource::SetText("IDC_WIN32_IDCANCEL", u"Abbrechen");
    }
    void TearDown() override { Host::Stop(); }

    void WriteResource(const std::string& bytes) { std::ofstream(m_resource, std::ios::binary) << bytes; }

    Host m_host;
    std::string m_resource;
};

}  // namespace

TEST_F(InputBox, ShowsTheDialogAndGivesAtMost999UnitsOnOk) {
    std::string title;
    std::string prompt;
    std::string initial;
    bool editHasFocus = false;
    // The dialog's contents are copied out while it is up and compared after the call, when its
    // controls are gone.
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
        title = dialog.Title();
        wxDialog* wx = dialog.GetWxDialog();
        ASSERT_NE(wx, nullptr);
        auto* label = wxDynamicCast(wx->FindWindow(XRCID("21028")), wxStaticText);
        auto* edit = wxDynamicCast(wx->FindWindow(XRCID("21029")), wxTextCtrl);
        ASSERT_TRUE(label && edit);
        prompt = label->GetLabel().utf8_string();
        initial = edit->GetValue().utf8_string();
        editHasFocus = gtk_widget_is_focus(edit->GetHandle());
        // The caption set as "Abbrechen" reads back in lower case, and buttons are clicked by that
        // same form.
        EXPECT_EQ(dialog.ButtonLabels(), (std::vector<std::string>{"ok", "abbrechen"}));
        // 1200 units are more than the dialog keeps, so 999 of them must come back.
        edit->SetValue(wxString(1200, 'q'));
        dialog.Click("ok");
    });
    KxUString out;
    out.Assign(u"before");
    EXPECT_TRUE(KxUError::CallInputHook(u"Name of the view:", u"View 1", &out));
    EXPECT_TRUE(watch.Acted());
    EXPECT_EQ(title, "Quarlo 查看器");
    EXPECT_EQ(prompt, "Name of the view:");
    EXPECT_EQ(initial, "View 1");
    EXPECT_TRUE(editHasFocus);
    EXPECT_EQ(Text(out), std::u16string(999, u'q'));
}

TEST_F(InputBox, CancelAndTheCloseBoxLeaveTheOutStringAsItWas) {
    struct Case {
        const char* name;
        bool close;
    };
    // The two ways out share one outcome: the dialog empties its own text, but the hook answers
    // false before it assigns to the out string. The null initial text is covered here as well.
    for (const Case& c : {Case{"cancel", false}, Case{"close box", true}}) {
        SCOPED_TRACE(c.name);
        KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
            if (c.close)
                dialog.Close();
            else
                dialog.Click("abbrechen");
        });
        KxUString out;
        out.Assign(u"kept");
        EXPECT_FALSE(KxUError::CallInputHook(u"Prompt", nullptr, &out));
        EXPECT_TRUE(watch.Acted());
        EXPECT_EQ(Text(out), u"kept");
    }
}

TEST_F(InputBox, AMissingOrBadResourceAnswersFalseWithoutAWindow) {
    const std::string xrc = ReadXrc();
    struct Case {
        const char* name;
        std::string bytes;  // empty: no file
    };
    // Each changed document breaks one condition. The long comment leaves the XML well formed but
    // adds 1 << 20 characters to a document that already has some, so its size alone passes the
    // limit. The renamed controls leave a document that still parses, and the failure comes when
    // the control is looked up.
    const Case cases[] = {
        {"no resource in the plug-in folder", ""},
        {"malformed", xrc.substr(0, xrc.size() / 2)},
        {"above 1 MiB", Replaced(xrc, "<title>", "<!--" + std::string(1 << 20, 'x') + "--><title>")},
        {"no dialog 20303", Replaced(xrc, "name=\"20303\"", "name=\"20304\"")},
        {"no edit 21029", Replaced(xrc, "name=\"21029\"", "name=\"21030\"")},
        {"no prompt 21028", Replaced(xrc, "name=\"21028\"", "name=\"21027\"")},
        {"no cancel button", Replaced(xrc, "name=\"wxID_CANCEL\"", "name=\"other\"")},
        {"not XRC at all",
         "\x7f"
         "ELF\x02\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file of the fixture or of the case before must go first, or the case without a file
        // would find it.
        std::remove(m_resource.c_str());
        if (!c.bytes.empty()) WriteResource(c.bytes);
        // Should a dialog appear after all, it is closed so that the test does not hang in it, and
        // Acted then reports it.
        KxTestOnNextModal watch([](const KxTestDialog& dialog) { dialog.Close(); });
        KxUString out;
        out.Assign(u"kept");
        EXPECT_FALSE(KxUError::CallInputHook(u"Prompt", u"x", &out));
        EXPECT_FALSE(watch.Acted());
        EXPECT_FALSE(KxTestAnyWindowShown());
        EXPECT_EQ(Text(out), u"kept");
    }
}

}  // namespace input_box_x11_gui_test
