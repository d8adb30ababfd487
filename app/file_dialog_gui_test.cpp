#include "app/file_dialog.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <string>

#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/temp_dir.h"

namespace file_dialog_gui_test {

TEST(KxOmFileDialogRules, FilterEntriesAreReducedToTheirExtension) {
    KxOmFileDialog dialog;
    dialog.filter = "IFC files (*.ifc)|*.ifc|All files|*.*|Empty|";
    const struct {
        int32_t index;
        bool found;
        const char* description;
        const char* pattern;
    } cases[] = {
        {1, true, "IFC files (*.ifc)", "ifc"},
        {2, true, "All files", "*"},
        {0, false, "", ""},
        {3, false, "", ""},
        {4, false, "", ""},
    };
    for (const auto& c : cases) {
        wxString description, pattern;
        EXPECT_EQ(dialog.GetFilterEntry(c.index, &description, &pattern), c.found) << c.index;
        if (!c.found) continue;
        EXPECT_EQ(description, c.description);
        EXPECT_EQ(pattern, c.pattern);
    }
}

TEST(KxOmFileDialogRules, TheTypedNameFollowsASingleExtensionFilterOnly) {
    KxOmFileDialog dialog;
    dialog.filter = "IFC|*.ifc|3DS|*.3ds|All|*|Both|*.ifc;*.3ds";
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 2), "model.3ds");
    EXPECT_EQ(dialog.RenameForFilter("model", 2), "model.3ds");
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 3), "");
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 4), "");
    dialog.flags |= KxOmFileDialog::eAllowMultiSelect;
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 2), "") << "multiple selection renames nothing";
}

class Refusing : public KxOmFileDialog {
public:
    int32_t ConfirmExtension(const wxString& typed, const wxString& description) override {
        asked = typed + " " + description;
        return 0;
    }
    wxString asked;
};

TEST(KxOmFileDialogRules, ADifferingTypedExtensionIsRejectedOnlyWhenNotConfirmed) {
    Refusing dialog;
    dialog.filter = "IFC|*.ifc|All|*.*";
    dialog.filterIndex = 1;
    EXPECT_TRUE(dialog.OnFileNameOK("/a/model.3ds"));
    EXPECT_EQ(dialog.asked, "3ds IFC");
    EXPECT_FALSE(dialog.OnFileNameOK("/a/model.IFC")) << "the same extension in other case";
    EXPECT_FALSE(dialog.OnFileNameOK("/a/model"));
    dialog.filterIndex = 2;
    EXPECT_FALSE(dialog.OnFileNameOK("/a/model.3ds")) << "every file";
    KxOmFileDialog accepting;
    accepting.filter = dialog.filter;
    EXPECT_FALSE(accepting.OnFileNameOK("/a/model.3ds"));
}

class KxOmFileDialogShown : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(20, 20), wxSize(300, 200));
        focused = new wxTextCtrl(frame, wxID_ANY);
        frame->Show();
        ASSERT_TRUE(
            KxTestWaitFor("the owner frame on the screen", [this] { return frame->IsShownOnScreen(); }));
        focused->SetFocus();
        ASSERT_TRUE(KxTestWaitFor("the owner's text field to have the focus",
                                  [this] { return wxWindow::FindFocus() == focused; }));
    }
    void TearDown() override {
        frame->Destroy();
        KxTestWaitFor("the owner frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
    }
    wxFrame* frame = nullptr;
    wxTextCtrl* focused = nullptr;
};

TEST_F(KxOmFileDialogShown, EscapeCancelsAndTheFocusComesBack) {
    KxOmFileDialog dialog;
    dialog.filter = "IFC|*.ifc";
    dialog.title = "Import";
    KxTestOnNextModal escape([](const KxTestDialog& chooser) { chooser.PressKeyToClose(WXK_ESCAPE); });
    EXPECT_EQ(dialog.DoModal(frame), KxOmFileDialog::eIdCancel);
    EXPECT_TRUE(escape.Acted());
    EXPECT_TRUE(KxTestWaitFor("the focus back on the owner's text field",
                              [this] { return wxWindow::FindFocus() == focused; }));
}

TEST_F(KxOmFileDialogShown, ATypedAbsolutePathWithReturnIsTheSelection) {
    KxTestTempDir folder;
    const std::string path = folder.File("typed.ifc");
    KxOmFileDialog dialog;
    dialog.open = false;
    dialog.filter = "IFC|*.ifc";
    KxTestOnNextModal type([&](const KxTestDialog& chooser) { chooser.TypeAndReturn(path); });
    ASSERT_EQ(dialog.DoModal(frame), KxOmFileDialog::eIdOk);
    EXPECT_TRUE(type.Acted());
    size_t position = 0;
    EXPECT_EQ(dialog.GetNextPathName(&position), wxString::FromUTF8(path));
    EXPECT_EQ(dialog.GetNextPathName(&position), "");
}

}  // namespace file_dialog_gui_test
