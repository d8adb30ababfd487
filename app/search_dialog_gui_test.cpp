// The search dialog and the output pane in process over the sample plant as the program opens it:
// searches by name, their titles and lines, the lines' selections in the document (also after a
// model went), the pane's menu, and the user's way through the view's search command, clicks on
// the pane's lines and what the view then shows.
#include "app/search_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/output_wnd.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/usage_server_testing.h"
#include "app/view_pixels_testing.h"
#include "math/box.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "viewer/navigator.h"
#include "win32/render_window.h"
#include "win32/wx_text.h"

namespace search_dialog_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;
using Links = std::vector<const KxOaInstanceLink*>;

// A node without a name gives an empty string, since a std::u16string must not be built from a
// null pointer.
std::u16string NameOf(const KxOaInstanceLink* link) {
    KxUString name;
    link->node->GetUserName(&name);
    return name.GetData() ? std::u16string(name.GetData()) : std::u16string();
}

// Orders by address, which means nothing in itself but lets two lists be compared whatever their
// order. Duplicates are kept, so an object listed twice still makes the comparison fail.
Links Sorted(Links links) {
    std::sort(links.begin(), links.end());
    return links;
}

// Starts the program in process on the sample document and gives the tests short ways to drive the
// search dialog and read the output tree. Expected hits come from walking the scene's links
// directly, so they don't depend on the search being tested.
class SearchTest : public ::testing::Test {
protected:
    // Each step needs the one before it. A failed ASSERT here makes gtest skip the test's body,
    // but TearDown still runs.
    void SetUp() override {
        app->SetArguments({"Quarlo", KX_SAMPLE_DOCUMENT});
        ASSERT_TRUE(app->OnInit());
        frame = QuarloMainFrame::Get();
        ASSERT_NE(frame, nullptr);
        document = dynamic_cast<QuarloDoc*>(app->GetDocManager()->GetCurrentDocument());
        ASSERT_NE(document, nullptr);
        // The tests count from this one model: an import brings it to 2, a deletion back to 1.
        ASSERT_EQ(document->GetModelCount(), 1);
        view = dynamic_cast<QuarloView*>(document->GetFirstView());
        ASSERT_NE(view, nullptr);
        ASSERT_NE(frame->GetOutputPane(), nullptr);
        tree = frame->GetOutputPane()->GetTree();
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override { Exit(); }
    // May be called twice: a test can end the program early to look at what it left behind, and
    // TearDown's call then does nothing. The flag is set before closing, so a failed exit is not
    // tried again.
    void Exit() {
        if (m_exited) return;
        m_exited = true;
        EXPECT_TRUE(app.CloseFrameAndExit());
    }
    // The frame handles the event before this returns; the result tells whether any handler took
    // it.
    bool Command(int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        return frame->ProcessWindowEvent(command);
    }
    // The first call opens the dialog through the view's command, as the program does, and later
    // calls get the same one. It can still be null when the command fails.
    SearchDialog* Dialog() {
        if (!view->GetSearchDialog()) {
            EXPECT_TRUE(Command(QuarloView::eSearch));
        }
        return view->GetSearchDialog();
    }
    wxButton* Button(int id) { return dynamic_cast<wxButton*>(Dialog()->FindWindow(id)); }
    // The choices and the value set, then 搜索 pressed as its click would.
    void Search(int category, int test, const wxString& value) {
        SearchDialog* dialog = Dialog();
        dialog->GetCategoryList()->SetSelection(category);
        dialog->GetTestList()->SetSelection(test);
        dialog->GetValueEdit()->SetValue(value);
        wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
        // The event starts at the button and, being a command event, travels up to the dialog,
        // where OnSearch is bound to wxID_OK. All of this happens within the call, so the results
        // are in the tree when Search returns.
        click.SetEventObject(Button(wxID_OK));
        Button(wxID_OK)->ProcessWindowEvent(click);
    }
    // The titles are the root's direct children, in the tree's order. A new search goes on top, so
    // index 0 is the latest one and the older ones move down by one.
    std::vector<wxTreeItemId> Titles() const {
        std::vector<wxTreeItemId> titles;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId x = tree->GetFirstChild(tree->GetRootItem(), cookie); x.IsOk();
             x = tree->GetNextChild(tree->GetRootItem(), cookie))
            titles.push_back(x);
        return titles;
    }
    // The same walk one level down, giving the result lines of one title.
    std::vector<wxTreeItemId> Lines(const wxTreeItemId& title) const {
        std::vector<wxTreeItemId> lines;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId x = tree->GetFirstChild(title, cookie); x.IsOk();
             x = tree->GetNextChild(title, cookie))
            lines.push_back(x);
        return lines;
    }
    // Compares as UTF-16, the form Utf8 also produces, so characters outside the basic plane match
    // as surrogate pairs on both sides.
    std::u16string Text(const wxTreeItemId& item) const {
        KxUString text;
        KxOwFromWx(tree->GetItemText(item), &text);
        return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
    }
    static std::u16string Utf8(const char* text) {
        KxUString wide;
        KxUString::FromUtf8(text, -1, &wide);
        return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
    }
    // Copies the link pointers out before the local selection ends. The links still belong to the
    // document and are valid only until its scene is rebuilt.
    Links PathsOf(const wxTreeItemId& item) const {
        KxOpSelection paths;
        tree->CollectPaths(item, &paths);
        return Links(paths.GetPaths().Begin(), paths.GetPaths().End());
    }
    // Keeps the order of the selection, so tests can compare order as well as content. No
    // selection object counts as nothing selected.
    Links Selected() {
        Links links;
        if (const KxOpSelection* selection = document->GetSelection())
            for (int32_t i = 0; i < selection->GetCount(); ++i) links.push_back(selection->GetPath(i));
        return links;
    }
    // Every occurrence whose name holds the text (or is it, exactly).
    Links Named(const std::u16string& text, bool exact) {
        Links links;
        for (KxOaLinkIterator it(document->GetScene()->GetFirstLink()); it.current; it.Next()) {
            const std::u16string name = NameOf(it.current);
            // Case matters, and "T-10" is found in "Tank T-102" only when exact is false.
            if (exact ? name == text : name.find(text) != std::u16string::npos) links.push_back(it.current);
        }
        return links;
    }
    // Every occurrence whose node's type is the text.
    Links Typed(const std::u16string& text) {
        Links links;
        for (KxOaLinkIterator it(document->GetScene()->GetFirstLink()); it.current; it.Next()) {
            KxUString type;
            if (it.current->node) it.current->node->GetClassUserName(&type);
            // Compares the node's own class name, which is not the translated text that the dialog
            // searches for and the pane shows.
            if (type.GetData() && std::u16string(type.GetData()) == text) links.push_back(it.current);
        }
        return links;
    }
    // Looks at direct children only and returns the first match. A null parent gives null, so
    // calls can be nested without a check between them.
    const KxOaInstanceLink* Child(const KxOaInstanceLink* parent, const char16_t* name) {
        for (const KxOaInstanceLink* x = parent ? parent->firstChild : nullptr; x; x = x->nextSibling)
            if (NameOf(x) == name) return x;
        return nullptr;
    }
    // Goes from the model's root through "Area 1" to the tank on every call, because the links are
    // replaced when the scene is put together again.
    const KxOaInstanceLink* Tank(int32_t model, const char16_t* name) {
        return Child(Child(document->GetModelRootLink(model), u"Area 1"), name);
    }

    // A real click (or double click) at the window's point, through the X server.
    static void ClickAt(wxWindow* window, const wxPoint& point, bool twice = false) {
        // A failure here leaves only this helper; the test that called it goes on.
        ASSERT_TRUE(KxTestWaitFor("the window on the screen", [&] { return window->IsShownOnScreen(); }));
        wxUIActionSimulator input;
        // The simulator works in screen coordinates. Settling after the move lets the window take
        // the pointer's new position before the button goes down.
        input.MouseMove(window->ClientToScreen(point));
        KxTestSettle();
        if (twice)
            input.MouseDblClick();
        else
            input.MouseClick();
        KxTestSettle();
    }
    static wxPoint Middle(const wxRect& rect) { return rect.GetPosition() + rect.GetSize() / 2; }
    void ClickLine(const wxTreeItemId& item, bool twice = false) {
        // Must come first: an item scrolled out of view or inside a collapsed parent has no
        // rectangle to ask for. The last argument of GetBoundingRect limits the rectangle to the
        // item's text.
        tree->EnsureVisible(item);
        wxRect rect;
        ASSERT_TRUE(tree->GetBoundingRect(item, rect, true));
        // The text's start: a long title reaches beyond the pane.
        ClickAt(tree, {rect.x + std::min(rect.width / 2, 10), rect.y + rect.height / 2}, twice);
    }
    KxOwViewer* Viewer() const { return view->GetViewer(); }
    // The window rectangle the box's corners project to.
    wxRect Projected(const KxOaInstanceLink* link) {
        KxLBox3f box;
        KxOaLinkComputeBoundingBox(const_cast<KxOaInstanceLink*>(link), &box, 0);
        // The limits start inverted, so the first corner replaces all four.
        int left = INT32_MAX, right = INT32_MIN, bottom = INT32_MAX, top = INT32_MIN;
        // The three bits of the number choose minimum or maximum per axis: corner 5, binary 101,
        // takes max x, min y and max z.
        for (int corner = 0; corner < 8; ++corner) {
            KxLVec3f window;
            EXPECT_TRUE(Viewer()->WorldToWindow(
                {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                 corner & 4 ? box.max.z : box.min.z},
                &window, false, false));
            left = std::min(left, int(window.x));
            right = std::max(right, int(window.x));
            bottom = std::min(bottom, int(window.y));
            top = std::max(top, int(window.y));
        }
        // Starts at the smallest x and y, as a wxRect needs for the containment check to work.
        return {left, bottom, right - left, top - bottom};
    }
    // The middle of the link's bounding box; the cast is there because the box function takes a
    // non-const link.
    static KxLVec3f Centre(const KxOaInstanceLink* link) {
        KxLBox3f box;
        KxOaLinkComputeBoundingBox(const_cast<KxOaInstanceLink*>(link), &box, 0);
        return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
    }

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse, so the program goes before its environment, the usage server and the runtime it was
    // started in. The pointers below own nothing and must not be used after Exit.
    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    ScopedApp app;
    QuarloMainFrame* frame = nullptr;
    QuarloDoc* document = nullptr;
    QuarloView* view = nullptr;
    COutputTree* tree = nullptr;

private:
    bool m_exited = false;
};

}  // namespace

// One long session in which each search adds a title, from one to five. The items in titles and
// lines are kept from the second search and used again later, when the tree has more titles above
// them and the objects they named are gone.
TEST_F(SearchTest, NameAndTypeSearchesListTheirObjectsAndSelectWhatIsStillThere) {
    SearchDialog* dialog = Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->GetScopeList()->IsShown());
    EXPECT_FALSE(dialog->FindWindow(SearchDialog::eScopeLabel)->IsShown());
    EXPECT_EQ(dialog->GetCategoryList()->GetStringSelection(), wxString::FromUTF8("类型"));
    EXPECT_EQ(dialog->GetTestList()->GetStringSelection(), wxString::FromUTF8("包含"));
    ASSERT_NE(Button(wxID_OK), nullptr);
    EXPECT_EQ(dialog->GetDefaultItem(), Button(wxID_OK));
    EXPECT_EQ(Button(wxID_CANCEL)->GetLabel(), wxString::FromUTF8("关闭"));

    // Blanks alone do not search.
    Search(SearchDialog::eCategoryName, SearchDialog::eTestContains, " \t ");
    // The value is trimmed to nothing, so the search returns before it reaches the pane.
    EXPECT_TRUE(Titles().empty());

    // The same file a second time gives every name twice, which tells apart a search of the whole
    // document from one that stops at the first model.
    ASSERT_TRUE(document->ImportFiles(wxString::FromUTF8(KX_SAMPLE_DOCUMENT)));
    ASSERT_EQ(document->GetModelCount(), 2);
    Search(SearchDialog::eCategoryName, SearchDialog::eTestContains, "  T-10 ");
    ASSERT_EQ(Titles().size(), 1u);
    const Links containing = Named(u"T-10", false);
    // Each model has four tanks and a ladder for each, all with "T-10" in the name: 8 hits, times
    // 2 models.
    ASSERT_EQ(containing.size(), 16u) << "the tanks and their ladders in both models";
    EXPECT_EQ(Text(Titles()[0]), Utf8("在 \"当前文件\" 中查找 \"名称包含T-10\" 的对象（找到 ") +
                                     Utf8(std::to_string(containing.size()).c_str()) + Utf8("个 对象）"));
    // Compared without order here; the next search, with one hit in each model, checks that the
    // first model's tank comes first.
    EXPECT_EQ(Sorted(PathsOf(Titles()[0])), Sorted(containing));
    EXPECT_EQ(Lines(Titles()[0]).size(), containing.size());
    EXPECT_TRUE(tree->IsExpanded(Titles()[0]));

    Search(SearchDialog::eCategoryName, SearchDialog::eTestEquals, "Tank T-102");
    const std::vector<wxTreeItemId> titles = Titles();
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(Text(titles[0]), Utf8("在 \"当前文件\" 中查找 \"名称等于Tank T-102\" 的对象（找到 2个 对象）"))
        << "the newer search on top";
    EXPECT_EQ(PathsOf(titles[0]), (Links{Tank(0, u"Tank T-102"), Tank(1, u"Tank T-102")}));
    // The path names the model, the area and the tank, outermost first.
    const std::vector<wxTreeItemId> lines = Lines(titles[0]);
    ASSERT_EQ(lines.size(), 2u);
    const std::u16string line = Text(lines[0]);
    const std::u16string path = NameOf(document->GetModelRootLink(0)) + u"\\Area 1\\Tank T-102";
    // The 2 added to the length stands for the two blanks that indent each line.
    EXPECT_EQ(line.substr(0, path.size() + 2), u"  " + path) << std::string(line.begin(), line.end());
    // The equals sign, two quotes and the ten characters of the name make 13.
    EXPECT_EQ(line.substr(line.size() - 13), u"=\"Tank T-102\"");
    EXPECT_NE(line.find(Utf8("的属性\"")), std::u16string::npos);

    // A search without results still lists its title, with all of a long value.
    const std::string value = std::string(10000, 'x') + "\"\\\U0001F600";
    // The value ends in a quote, a backslash and a character that takes two UTF-16 units. All must
    // appear in the title unchanged, and the 10000 letters before them must not be cut off.
    Search(SearchDialog::eCategoryName, SearchDialog::eTestContains, wxString::FromUTF8(value));
    ASSERT_EQ(Titles().size(), 3u);
    EXPECT_EQ(Text(Titles()[0]),
              Utf8(("在 \"当前文件\" 中查找 \"名称包含" + value + "\" 的对象（找到 0个 对象）").c_str()));
    EXPECT_TRUE(Lines(Titles()[0]).empty());

    // A title selects its objects, a line its own.
    tree->SelectItem(titles[0]);
    EXPECT_EQ(Selected(), (Links{Tank(0, u"Tank T-102"), Tank(1, u"Tank T-102")}));
    // The second line is the second model's tank, so selecting it has to narrow the selection from
    // two objects to one.
    tree->SelectItem(lines[1]);
    EXPECT_EQ(Selected(), (Links{Tank(1, u"Tank T-102")}));

    // "清除(&C)" tells and clears nothing.
    std::unique_ptr<wxMenu> menu(COutputTree::CreateContextMenu());
    std::vector<std::string> entries;
    // Puts id and label into one string per entry, so a single comparison covers ids, labels,
    // order and the separator's place.
    for (const wxMenuItem* item : menu->GetMenuItems())
        entries.push_back(item->IsSeparator()
                              ? "-"
                              : std::to_string(item->GetId()) + " " + item->GetItemLabel().utf8_string());
    EXPECT_EQ(entries, (std::vector<std::string>{"24866 复制(&C)", "24864 清除(&C)", "-", "149 隐藏(&H)"}));
    std::string told;
    {
        // Has to be in place before the command is sent: the message box runs its own loop inside
        // ProcessWindowEvent, and without someone to press its button the call would not return.
        KxTestOnNextModal box([&](const KxTestDialog& message) {
            told = message.Text();
            message.Click("ok");
        });
        wxCommandEvent clear(wxEVT_MENU, COutputTree::eCommandClear);
        tree->ProcessWindowEvent(clear);
        EXPECT_TRUE(box.Acted());
    }
    EXPECT_EQ(told, "清除输出");
    // From the top, the titles are now the long value without lines, the exact name with 2 and
    // "T-10" with 16.
    EXPECT_EQ(Titles().size(), 3u);
    EXPECT_EQ(Lines(Titles()[1]).size(), 2u);
    EXPECT_EQ(Lines(Titles()[2]).size(), containing.size());

    // The second model goes. The scene is put together again, so every object the lines named is
    // gone: a title or line selects nothing rather than a freed object, and a new search finds the
    // kept model's tank.
    {
        // The block ends the editor before the deletion below works on the selection made here.
        KxOpSelectionEditor editor(document, 0);
        ASSERT_NE(editor.GetSelection(), nullptr);
        editor.GetSelection()->Clear();
        editor.GetSelection()->AddPath(const_cast<KxOaInstanceLink*>(document->GetModelRootLink(1)));
    }
    // Kept only to compare the address afterwards; it must not be followed once the model is
    // deleted.
    const KxOaInstanceLink* before = Tank(0, u"Tank T-102");
    ASSERT_TRUE(document->DeleteSelectedModels());
    ASSERT_EQ(document->GetModelCount(), 1);
    ASSERT_NE(Tank(0, u"Tank T-102"), before) << "the kept model's objects are new ones";
    for (const wxTreeItemId& item : {titles[0], lines[1], lines[0]}) {
        tree->SelectItem(item);
        EXPECT_TRUE(Selected().empty());
    }
    Search(SearchDialog::eCategoryName, SearchDialog::eTestEquals, "Tank T-102");
    ASSERT_EQ(Titles().size(), 4u);
    EXPECT_EQ(Text(Titles()[0]),
              Utf8("在 \"当前文件\" 中查找 \"名称等于Tank T-102\" 的对象（找到 1个 对象）"));
    // The new search has selected its own title, which in turn selects the found tank in the
    // document. The loop above left nothing selected, so this cannot be an older selection.
    EXPECT_EQ(Selected(), (Links{Tank(0, u"Tank T-102")}));

    // "类型" finds by the objects' type as the program shows it: the tank's group type as "组".
    KxUString type;
    Tank(0, u"Tank T-102")->node->GetClassUserName(&type);
    ASSERT_NE(type.GetData(), nullptr);
    EXPECT_EQ(std::u16string(type.GetData()), u"KxOaExGroup");
    // The node calls its type "KxOaExGroup", while the search goes by the shown word "组". The
    // expected objects are therefore collected by the first and searched for by the second.
    Search(SearchDialog::eCategoryType, SearchDialog::eTestEquals, wxString::FromUTF8("组"));
    ASSERT_EQ(Titles().size(), 5u);
    const Links groups = Typed(type.GetData());
    EXPECT_GT(groups.size(), 4u);
    EXPECT_EQ(Sorted(PathsOf(Titles()[0])), Sorted(groups));
    EXPECT_EQ(Text(Titles()[0]), Utf8(("在 \"当前文件\" 中查找 \"类型等于组\" 的对象（找到 " +
                                       std::to_string(groups.size()) + "个 对象）")
                                          .c_str()));
    const std::u16string typeLine = Text(Lines(Titles()[0])[0]);
    const std::u16string shown = Utf8("的属性\"类型\"=\"组\"");
    // Guards the subtraction below, which would wrap around to a huge position if the line were
    // shorter than the expected ending.
    ASSERT_GT(typeLine.size(), shown.size());
    EXPECT_EQ(typeLine.substr(typeLine.size() - shown.size()), shown);

    // The pane's hide command hides the pane.
    wxCommandEvent hide(wxEVT_MENU, COutputTree::eCommandHide);
    tree->ProcessWindowEvent(hide);
    EXPECT_FALSE(frame->GetAuiManager().GetPane(frame->GetOutputPane()).IsShown());
}

// Checks both sides of the limit: 10000 lines open with their title, 10001 leave it closed. The
// results are handed straight to the pane, as the sample has far too few objects for such a
// search.
TEST_F(SearchTest, ATitleOfMoreThanTenThousandLinesStaysCollapsed) {
    KxOpSelection paths;
    const KxOaInstanceLink* tank = Tank(0, u"Tank T-101");
    ASSERT_NE(tank, nullptr);
    for (size_t count : {size_t(10000), size_t(10001)}) {
        std::vector<std::u16string> lines(count, u"  line");
        paths.Clear();
        // Adds the same tank again and again, so that there are as many paths as lines.
        for (size_t i = 0; i < count; ++i) paths.AddPath(const_cast<KxOaInstanceLink*>(tank), true);
        frame->GetOutputPane()->AddSearchResults(wxString::Format("title %zu", count), lines, paths);
        const wxTreeItemId title = Titles()[0];
        EXPECT_EQ(tree->GetItemText(title), wxString::Format("title %zu", count));
        // The false counts direct children only, which are the title's lines.
        EXPECT_EQ(tree->GetChildrenCount(title, false), count);
        EXPECT_EQ(tree->IsExpanded(title), count <= 10000) << count;
        EXPECT_EQ(tree->GetSelection(), title);
    }
    // The count runs over all titles in the tree: 10000 and 10001 together.
    EXPECT_EQ(tree->GetFoundCount(), 20001);
}

// Follows a user with real mouse and keyboard input, from the view's command to the zoomed view.
// Such input arrives through the event loop some time later, so each action is followed by a wait
// for its visible effect before the next one starts.
TEST_F(SearchTest, TheUserFindsTheTanksSeesThemHighlightedAndZoomsToOne) {
    ASSERT_TRUE(Command(QuarloView::eSearch));
    SearchDialog* dialog = view->GetSearchDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsShown());
    dialog->GetCategoryList()->SetSelection(SearchDialog::eCategoryName);
    dialog->GetTestList()->SetSelection(SearchDialog::eTestContains);
    wxTextCtrl* edit = dialog->GetValueEdit();
    ClickAt(edit, Middle(edit->GetClientRect()));
    // Keystrokes go to whichever window has the focus, so typing has to wait for it.
    ASSERT_TRUE(KxTestWaitFor("the focus in the value", [&] { return wxWindow::FindFocus() == edit; }));
    wxUIActionSimulator().Text("  Tank ");
    // Without this wait the click could start the search with only part of the text typed.
    ASSERT_TRUE(KxTestWaitFor("the typed value", [&] { return edit->GetValue() == "  Tank "; }));
    ClickAt(Button(wxID_OK), Middle(Button(wxID_OK)->GetClientRect()));
    ASSERT_TRUE(KxTestWaitFor("a search in the output pane", [&] { return Titles().size() == 1; }));
    EXPECT_TRUE(frame->GetAuiManager().GetPane(frame->GetOutputPane()).IsShown());
    const wxTreeItemId title = Titles()[0];
    EXPECT_EQ(Text(title), Utf8("在 \"当前文件\" 中查找 \"名称包含Tank\" 的对象（找到 4个 对象）"));
    const std::vector<wxTreeItemId> lines = Lines(title);
    ASSERT_EQ(lines.size(), 4u);
    Links tanks;
    for (int32_t i = 0; i < 4; ++i) {
        // Counts up the last digit: i = 0 gives "Tank T-101" and i = 3 gives "Tank T-104". The
        // lines are expected in this same order.
        const std::u16string name = u"Tank T-10" + std::u16string(1, char16_t(u'1' + i));
        const std::u16string line = Text(lines[size_t(i)]);
        // The 3 covers the equals sign and the two quotes around the name.
        EXPECT_EQ(line.substr(line.size() - name.size() - 3), u"=\"" + name + u"\"");
        tanks.push_back(Tank(0, name.c_str()));
        ASSERT_NE(tanks.back(), nullptr);
    }
    // 关闭 hides the dialog, out of the way of the pane and the view.
    wxCommandEvent close(wxEVT_BUTTON, wxID_CANCEL);
    close.SetEventObject(Button(wxID_CANCEL));
    Button(wxID_CANCEL)->ProcessWindowEvent(close);
    ASSERT_TRUE(KxTestWaitFor("the dialog closed", [&] { return !dialog->IsShown(); }));

    // One line first, then a click on the title: all four tanks, drawn in the highlight.
    tree->SelectItem(lines[0]);
    // The search has already selected all four tanks through its title. Narrowing the selection to
    // one first makes sure that the wait below is satisfied by the click and not by that earlier
    // selection.
    ASSERT_EQ(Selected(), (Links{tanks[0]}));
    ClickLine(title);
    ASSERT_TRUE(KxTestWaitFor("the four tanks selected", [&] { return Selected() == tanks; }));
    // Seen from behind and above, where no pump, pipe or column stands in front of a tank's centre.
    KxNvNavigator* navigator = Viewer()->navigator;
    navigator->BeginEdit();
    navigator->viewPoint.camera.position = {12, 70, 25};
    // From the position (12, 70, 25) this direction leads to the point (12, 0, 3.6), with z as the
    // up direction.
    navigator->SetViewDirection({0, -70, -21.4}, {0, 0, 1}, false);
    navigator->EndEdit(0);
    // Draws with the new camera and selection before any pixel is read; otherwise the pixels could
    // still be those of an earlier picture.
    view_pixels_testing::PaintNow(Viewer());
    for (const KxOaInstanceLink* tank : tanks) {
        // Projects the tank's centre into the window and reads the colour there, which is why
        // nothing may stand in front of it.
        const uint32_t rgb =
            view_pixels_testing::Pixel(Viewer(), view_pixels_testing::WindowPoint(Viewer(), Centre(tank)));
        EXPECT_TRUE(view_pixels_testing::IsHighlight(rgb)) << std::hex << rgb;
    }

    // A double click on Tank T-103's line frames it: larger, and inside the window.
    const wxRect before = Projected(tanks[2]);
    // A copy of the position before the double click, for the wait below to notice that the camera
    // has moved on any axis.
    const KxLVec3f eye = Viewer()->navigator->viewPoint.camera.position;
    ClickLine(lines[2], true);
    ASSERT_TRUE(KxTestWaitFor("the view zoomed", [&] {
        const KxLVec3f now = Viewer()->navigator->viewPoint.camera.position;
        return now.x != eye.x || now.y != eye.y || now.z != eye.z;
    }));
    // The double click also selects the line it hits, so the selection goes from four tanks to
    // this one.
    EXPECT_EQ(Selected(), (Links{tanks[2]}));
    const wxRect after = Projected(tanks[2]);
    const wxSize window = view_pixels_testing::Surface(Viewer())->GetClientSize();
    // The areas are multiplied in 64 bits, so that large projected rectangles cannot overflow an
    // int.
    EXPECT_GT(int64_t(after.width) * after.height, int64_t(before.width) * before.height);
    EXPECT_TRUE(wxRect(wxPoint(0, 0), window).Contains(after))
        << after.x << "," << after.y << " " << after.width << "x" << after.height;
    // Ends the program before the usage server's events are read. The server is a member of the
    // fixture and outlives this, and TearDown's own Exit then does nothing.
    Exit();
    const std::vector<std::string> events = usage.PlainEvents();
    EXPECT_NE(std::find(events.begin(), events.end(), "Double Click On SearchResults"), events.end());
}

}  // namespace search_dialog_gui_test
