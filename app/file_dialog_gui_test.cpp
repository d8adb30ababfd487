/*
 * Tests the dialog's filter and extension rules by plain calls, then the dialog itself and the
 * program's Open and Save As on the screen. Where a dialog is shown, a KxTestOnNextModal is set up
 * before the call that blocks, and its callback answers the dialog from inside. The last test
 * starts the application, sends menu commands to its main frame, and reads the file chooser's
 * filters and listed files straight from its GTK widgets. Its steps build on each other: the file
 * opened after the cancelled Open is the one that Save As then renames.
 */
#include "app/file_dialog.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/filefn.h>
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/temp_dir.h"

namespace file_dialog_gui_test {

TEST(KxOmFileDialogRules, FilterEntriesAreReducedToTheirExtension) {
    KxOmFileDialog dialog;
    // Splits into six parts, the last of them empty: index 3 finds the pair "Empty" with no
    // pattern, and index 4 would need parts 6 and 7.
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
        // The outputs are not checked after a false: for index 3 they have already been written
        // when the empty pattern is noticed.
        if (!c.found) continue;
        EXPECT_EQ(description, c.description);
        EXPECT_EQ(pattern, c.pattern);
    }
}

TEST(KxOmFileDialogRules, TheTypedNameFollowsASingleExtensionFilterOnly) {
    KxOmFileDialog dialog;
    // Filter 3 stands for every file and filter 4 for a list, so neither names one extension that
    // the typed name could take.
    dialog.filter = "IFC|*.ifc|3DS|*.3ds|All|*|Both|*.ifc;*.3ds";
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 2), "model.3ds");
    EXPECT_EQ(dialog.RenameForFilter("model", 2), "model.3ds");
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 3), "");
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 4), "");
    dialog.flags |= KxOmFileDialog::eAllowMultiSelect;
    EXPECT_EQ(dialog.RenameForFilter("model.ifc", 2), "") << "multiple selection renames nothing";
}

// Turns down each differing extension and records what it was asked, so that a test can tell a
// rejection from a question never put.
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
    // The typed "3ds" differs from the filter's "ifc", so ConfirmExtension is asked, and its 0
    // makes the name rejected.
    EXPECT_TRUE(dialog.OnFileNameOK("/a/model.3ds"));
    EXPECT_EQ(dialog.asked, "3ds IFC");
    EXPECT_FALSE(dialog.OnFileNameOK("/a/model.IFC")) << "the same extension in other case";
    EXPECT_FALSE(dialog.OnFileNameOK("/a/model"));
    // The pattern "*.*" is reduced to "*", which accepts any extension without a question.
    dialog.filterIndex = 2;
    EXPECT_FALSE(dialog.OnFileNameOK("/a/model.3ds")) << "every file";
    // The base class's ConfirmExtension returns 1, so the same differing name passes; its filter
    // index is 1 by default.
    KxOmFileDialog accepting;
    accepting.filter = dialog.filter;
    EXPECT_FALSE(accepting.OnFileNameOK("/a/model.3ds"));
}

// Gives each test an owner frame with a focused text field, the window that DoModal has to hand
// the focus back to.
class KxOmFileDialogShown : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "owner", wxPoint(20, 20), wxSize(300, 200));
        focused = new wxTextCtrl(frame, wxID_ANY);
        frame->Show();
        // The focus is set only once the frame is on the screen, and the tests start only once the
        // field really has it; otherwise DoModal would remember another window or none.
        ASSERT_TRUE(
            KxTestWaitFor("the owner frame on the screen", [this] { return frame->IsShownOnScreen(); }));
        focused->SetFocus();
        ASSERT_TRUE(KxTestWaitFor("the owner's text field to have the focus",
                                  [this] { return wxWindow::FindFocus() == focused; }));
    }
    void TearDown() override {
        // Destroy only schedules the deletion of a top-level window, so the wait keeps this frame
        // from still being around in the next test.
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
    // The focus change comes with later events, so it is waited for instead of being read right
    // after DoModal.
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
    // The first call returns path 0 and moves the position to 1; the second finds nothing there
    // and returns an empty text.
    size_t position = 0;
    EXPECT_EQ(dialog.GetNextPathName(&position), wxString::FromUTF8(path));
    EXPECT_EQ(dialog.GetNextPathName(&position), "");
}

namespace {

// The file chooser that is up; null while there is none.
GtkWidget* ShownFileChooser() {
    GtkWidget* found = nullptr;
    // The list belongs to the caller, its windows do not: g_list_free releases the list alone. The
    // mapped check passes over choosers that exist but are not on the screen.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
            found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// Every widget below widget, internal ones too, depth first.
void ForEachWidget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
    visit(widget);
    if (!GTK_IS_CONTAINER(widget)) return;
    // The children are gathered first and visited after gtk_container_forall has finished. Its C
    // callback cannot capture, so the vector travels through the user data pointer.
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer list) {
            static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
        },
        &children);
    for (GtkWidget* child : children) ForEachWidget(child, visit);
}

// The texts of the rows a model holds, every string column of each.
std::vector<std::string> RowTexts(GtkTreeModel* model) {
    std::vector<std::string> texts;
    GtkTreeIter row;
    // A null model ends the loop before it starts and gives no texts.
    for (bool more = model && gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
        for (int column = 0; column < gtk_tree_model_get_n_columns(model); ++column) {
            // The call below writes a string pointer, so a column of another type must not reach
            // it.
            if (gtk_tree_model_get_column_type(model, column) != G_TYPE_STRING) continue;
            gchar* text = nullptr;
            // The text is a copy that has to be freed, and the -1 ends the argument list. An empty
            // cell gives null, which g_free accepts.
            gtk_tree_model_get(model, &row, column, &text, -1);
            if (text) texts.emplace_back(text);
            g_free(text);
        }
    }
    return texts;
}

// The names the chooser's file list shows now: the rows that its filter lets through.
std::set<std::string> Listed(GtkWidget* chooser) {
    // Takes in every string column of each tree view in the chooser, so the set can hold more than
    // file names; the test therefore asks for single names and does not compare the whole set.
    std::set<std::string> names;
    ForEachWidget(chooser, [&](GtkWidget* widget) {
        if (!GTK_IS_TREE_VIEW(widget)) return;
        for (const std::string& text : RowTexts(gtk_tree_view_get_model(GTK_TREE_VIEW(widget))))
            names.insert(text);
    });
    return names;
}

// The chooser's filter choice, the box whose entries are the filters' names.
GtkComboBox* FilterBox(GtkWidget* chooser) {
    // Null when the chooser has no such box; of several, the last one visited is returned.
    GtkComboBox* box = nullptr;
    ForEachWidget(chooser, [&](GtkWidget* widget) {
        if (GTK_IS_COMBO_BOX(widget) && !GTK_IS_TREE_VIEW(widget)) box = GTK_COMBO_BOX(widget);
    });
    return box;
}

bool Holds(const std::set<std::string>& names, const char* name) {
    return names.count(name) != 0;
}

}  // namespace

// The program's Open on a folder of one document of the engine's type and one of its own: the first
// filter lists the program's, the all-files entry both; Save As offers the same two filters and
// saves under the chosen name, which then names the document.
TEST(QuarloFileDialogs, OpenListsTheProgramsDocumentsThenAllFiles) {
    // Declared before the application, so that it is destroyed after it.
    app_testing::Environment environment;  // its working folder is the current one
    app_testing::ScopedApp app;
    app->SetArguments({"Quarlo"});
    ASSERT_TRUE(app->OnInit());
    ASSERT_TRUE(app_testing::WriteDocument(environment.Work().File("a.zor")));
    // Only its name matters: the Open dialog is cancelled, so this text is never loaded as a
    // document.
    std::ofstream(environment.Work().File("b.vqd")) << "listed only";
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    ASSERT_NE(frame, nullptr);
    // The first template is the one that FindTemplateForPath returns for every path, so its filter
    // is the one both dialogs show.
    const wxDocTemplate* temp =
        static_cast<wxDocTemplate*>(app->GetDocManager()->GetTemplates().GetFirst()->GetData());
    EXPECT_EQ(QuarloDocManager::FilterOf(*temp),
              wxString::FromUTF8("Quarlo Files (*.vqd)|*.vqd|所有文件(*.*)|*.*"));

    std::string title;
    std::vector<std::string> filters;
    // Assigned inside the wait conditions below, so each set keeps the last listing seen, and a
    // timeout still leaves something to check.
    std::set<std::string> first, all;
    bool firstListed = false, allListed = false;
    KxTestOnNextModal open([&](const KxTestDialog& dialog) {
        title = dialog.Title();
        GtkWidget* chooser = ShownFileChooser();
        ASSERT_NE(chooser, nullptr);
        GtkComboBox* box = FilterBox(chooser);
        ASSERT_NE(box, nullptr);
        filters = RowTexts(gtk_combo_box_get_model(box));
        // The folder is read in the background: its files come in as the list fills.
        firstListed = KxTestPumpUntil([&] { return Holds(first = Listed(chooser), "b.vqd"); }, 20000);
        // GTK counts entries from 0, so 1 is the all-files filter. The list is refilled after the
        // change, hence the second wait.
        gtk_combo_box_set_active(box, 1);
        allListed = KxTestPumpUntil([&] { return Holds(all = Listed(chooser), "a.zor"); }, 20000);
        // Cancelling makes SelectDocumentPath return null, so CreateDocument ends without opening
        // anything.
        dialog.Click("cancel");
    });
    // The quick access tool 打开.
    wxCommandEvent command(wxEVT_MENU, 57601);
    // Handled within the call: it returns after the dialog has closed, and the collected values
    // can be checked at once.
    frame->ProcessWindowEvent(command);
    ASSERT_TRUE(open.Acted());
    EXPECT_EQ(title, "打开");
    EXPECT_EQ(filters, (std::vector<std::string>{"Quarlo Files (*.vqd)", "所有文件(*.*)"}));
    EXPECT_TRUE(firstListed) << "the first filter lists b.vqd";
    EXPECT_FALSE(Holds(first, "a.zor"));
    EXPECT_TRUE(allListed) << "all files list a.zor";
    EXPECT_TRUE(Holds(all, "b.vqd"));

    // Save As of an opened document: in its folder, and a name typed without an extension takes
    // the program's.
    ASSERT_NE(app->GetDocManager()->CreateDocument(environment.Work().File("a.zor"), wxDOC_SILENT), nullptr);
    std::vector<std::string> saveFilters;
    bool typed = false;
    KxTestOnNextModal saveAs([&](const KxTestDialog& dialog) {
        title = dialog.Title();
        GtkWidget* chooser = ShownFileChooser();
        ASSERT_NE(chooser, nullptr);
        ASSERT_NE(FilterBox(chooser), nullptr);
        saveFilters = RowTexts(gtk_combo_box_get_model(FilterBox(chooser)));
        // Typed as a user types it, into the name field, confirmed once the chooser takes it.
        typed = dialog.TypeAndReturn("saved");
    });
    // Sent only after the callback is in place, because this call blocks in the Save As dialog
    // until it is answered.
    wxCommandEvent saveCommand(wxEVT_MENU, 57604);
    frame->ProcessWindowEvent(saveCommand);
    ASSERT_TRUE(saveAs.Acted());
    EXPECT_EQ(title, "另存为");
    EXPECT_EQ(saveFilters, filters);
    EXPECT_TRUE(typed) << "the name field took the typed name";
    // "saved" was typed without an extension; the template's default extension turns it into
    // "saved.vqd", although the document was opened from "a.zor".
    const std::string saved = environment.Work().File("saved.vqd");
    EXPECT_TRUE(wxFileExists(saved));
    EXPECT_EQ(frame->GetTitle(), "saved.vqd - Quarlo");
    ASSERT_NE(app->GetFileHistory(), nullptr);
    ASSERT_GE(app->GetFileHistory()->GetCount(), 1u);
    // The newest file stands at index 0, so the saved name has to come before "a.zor".
    EXPECT_EQ(app->GetFileHistory()->GetHistoryFile(0), saved);
    EXPECT_TRUE(app.CloseFrameAndExit());
}

}  // namespace file_dialog_gui_test
