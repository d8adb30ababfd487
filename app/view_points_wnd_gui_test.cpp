// The viewpoints pane in process, on the sample plant opened as the program opens it from its
// command line: the list of saved views and its commands, undo followed, saved views shown; and
// the program used with the pointer: picks in the view and in the model tree fill the properties
// pane, a colour set there shows in the view, a click on a saved view moves the view.
#include "app/view_points_wnd.h"

#include <wx/propgrid/propgrid.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/model_tree_wnd.h"
#include "app/properties_testing.h"
#include "app/properties_wnd.h"
#include "app/property_edits.h"
#include "app/sample_app_testing.h"
#include "kernel/kernel_ex.h"
#include "kernel/state_watcher.h"
#include "kernel/view_settings.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/data_display.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/property.h"
#include "selection/property_node.h"
#include "selection/property_profile.h"
#include "testing/gui_pump.h"
#include "viewer/camera.h"
#include "viewer/viewpoint.h"
#include "views/group_item.h"
#include "views/saved_items_element.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_watcher.h"
#include "win32/selection_tree_ctrl.h"
#include "win32/wx_text.h"
// Xlib's macros last.
#include "app/view_pixels_testing.h"
#include "testing/x_window_pixels.h"

namespace view_points_wnd_gui_test {

namespace {

using Names = std::vector<std::string>;

using properties_testing::Find;
using properties_testing::Utf8;

using sample_app_testing::CentreOf;

// Counts the changes of the document's current view and of the view watcher's current item.
class ViewChanges : public KxOpStateWatcher {
public:
    // Two sources feed one watcher: the flag handed to the base class brings document changes to
    // Notify, and the object watch brings the view watcher's changes to NotifyObject, so the two
    // counts stay apart.
    ViewChanges(KxOpState* state, KxOpViewWatcher* watcher)
        : KxOpStateWatcher(state, KxOpCurrentViewElement::kNotifyBit) {
        AddObjectWatch(static_cast<KxOpStateEvent*>(watcher));
    }
    // The flags are tested as a mask, so a notification that carries other bits besides the
    // current-view bit still counts.
    void Notify(uint32_t flags, int32_t) override {
        if (flags & KxOpCurrentViewElement::kNotifyBit) ++viewpoints;
    }
    void NotifyObject(void*, int32_t) override { ++currentItems; }
    int viewpoints = 0;
    int currentItems = 0;
};

// Fixture that adds the viewpoints pane to the running sample program. Labels reads the names the
// pane shows and Saved reads those the document holds, and the tests compare the two to prove that
// the list follows the data.
class ViewPointsWndTest : public sample_app_testing::SampleAppTest {
protected:
    void SetUp() override {
        SampleAppTest::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so it has to be
        // looked for here before the frame and document are used.
        if (HasFatalFailure()) return;
        pane = PaneOnScreen<ViewPointsWnd>(ViewPointsWnd::eWindowId);
        ASSERT_NE(pane, nullptr);
        tree = pane->GetTree();
        // The sample's two views must be listed before a test starts, because the tests address
        // them by index: 0 is "Overview" and 1 is "Pumps".
        ASSERT_TRUE(KxTestWaitFor("the saved views listed", [&] { return Labels().size() == 2; }));
    }

    // Walks only the first level below the root, so a folder counts as one name and its contents
    // are left out. A tree without a root gives an empty list.
    Names Labels() const {
        Names names;
        wxTreeItemIdValue cookie;
        const wxTreeItemId top = tree->GetRootItem();
        if (!top.IsOk()) return names;
        for (wxTreeItemId at = tree->GetFirstChild(top, cookie); at.IsOk();
             at = tree->GetNextChild(top, cookie))
            names.push_back(tree->GetItemText(at).utf8_string());
        return names;
    }
    // The names of the saved views' top-level items.
    Names Saved() const {
        // A document without a saved views root gives an empty list, just as Labels does for an
        // empty tree, so the two can still be compared.
        Names names;
        if (const KxOpFolderItem* root = document->GetSavedViewsRoot())
            for (int32_t i = 0; i < root->GetChildCount(); ++i)
                names.push_back(Utf8(root->GetChild(i)->GetName()));
        return names;
    }
    // The result is -1 when nothing is selected, which the first test relies on after its delete.
    int32_t Selected() const { return pane->IndexOf(tree->GetSelection()); }
    // The tests expect true even where a command changes nothing, so the result must not be read
    // as a sign that the list changed.
    bool Command(int id) { return sample_app_testing::ToolCommand(pane->GetToolBar(), id); }
    // Undo steps until the list changes (a shown view may have made steps of its own).
    Names UndoUntilTheListChanges() {
        // Stops at the first undo that alters the labels, after six steps, or when Undo returns
        // false. If nothing changed, the old labels come back and the caller's comparison fails.
        const Names before = Labels();
        for (int i = 0; i < 6 && Labels() == before; ++i)
            if (!document->Undo()) break;
        EXPECT_EQ(Labels(), Saved()) << "the list follows the element";
        return Labels();
    }
    KxOpViewWatcher* Watcher() { return document->GetViewWatcher(); }

    ViewPointsWnd* pane = nullptr;
    CViewTree* tree = nullptr;
};

// The same, used through the pointer as a user does.
class ProgramTest : public ViewPointsWndTest {
protected:
    KxOwViewer* Viewer() { return sample_app_testing::ViewerOf(document); }
    wxWindow* Surface() { return view_pixels_testing::Surface(Viewer()); }
    // The point's pixel in the view window's client area, rows counted from the top.
    wxPoint ClientPoint(const KxLVec3f& point) {
        const wxPoint window = view_pixels_testing::WindowPoint(Viewer(), point);
        // Turns a row counted from the bottom into one counted from the top: in a client area 600
        // high, row 0 becomes 599 and row 599 becomes 0.
        return {window.x, Surface()->GetClientSize().y - 1 - window.y};
    }
    // Reads what the X window shows at the moment, so a test calls PaintNow after a change and
    // before it samples.
    uint32_t Pixel(const wxPoint& client) { return KxTestXWindowPixel(Surface(), client.x, client.y); }
    void PaintNow() { view_pixels_testing::PaintNow(Viewer()); }
    // Drives the real pointer, which needs screen coordinates. The events of the move are settled
    // before the button goes down, so that the window has seen the pointer arrive when the click
    // comes.
    void ClickAt(wxWindow* window, const wxPoint& client) {
        wxUIActionSimulator input;
        input.MouseMove(window->ClientToScreen(client));
        KxTestSettle();
        input.MouseClick();
        KxTestSettle();
    }
    // Sends the command straight to the frame as a menu choice; the result tells whether a handler
    // processed it.
    bool FrameCommand(int id) {
        wxCommandEvent command(wxEVT_MENU, id);
        return frame->ProcessWindowEvent(command);
    }
};

using view_pixels_testing::Blue;
using view_pixels_testing::Green;
using view_pixels_testing::Red;

}  // namespace

TEST_F(ViewPointsWndTest, SavesDeletesRenamesAndMovesViewsAndTheListFollowsUndo) {
    EXPECT_EQ(Labels(), (Names{"Overview", "Pumps"}));
    // Later undo steps can then reach only the edits made below, and the last one expected leads
    // back to the two views of the sample.
    document->ClearUndoHistory();

    // Three saves: three new names from "New View", each new view selected with its label edited.
    const std::string base = Utf8(KxUResource::LookUp("New View", u"New View"));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(Command(CViewPointToolBar::eNewView));
        ASSERT_EQ(Labels().size(), size_t(3 + i));
        EXPECT_EQ(Selected(), 2 + i);
        ASSERT_NE(tree->GetEditControl(), nullptr) << "the new view's label in editing";
        // True discards the edit, so the view keeps its generated name. Closing the editor also
        // makes the next round's check see a newly opened one.
        tree->EndEditLabel(tree->GetSelection(), true);
        KxTestPump();
    }
    Names names = Labels();
    EXPECT_EQ(names, Saved());
    // rfind with position 0 can match only at the start, so a result of 0 means that the label
    // begins with the base name.
    for (int i = 2; i < 5; ++i) EXPECT_EQ(names[i].rfind(base, 0), 0u) << names[i];
    // unique finds only neighbouring duplicates, hence the sort. It reorders this copy alone, so
    // later checks read the labels afresh.
    std::sort(names.begin() + 2, names.end());
    EXPECT_EQ(std::unique(names.begin() + 2, names.end()), names.end()) << "three different names";

    // A blank name is refused; a new one is taken trimmed.
    tree->SelectItem(pane->TreeItemAt(2));
    // Kept for the undo checks far below, where the rename to "Tanks" has to give back exactly
    // this generated name.
    const std::string third = Labels()[2];
    ASSERT_TRUE(Command(CViewPointToolBar::eRenameView));
    ASSERT_NE(tree->GetEditControl(), nullptr);
    tree->GetEditControl()->SetValue("   ");
    // False accepts the typed text, so it is the pane that has to turn down the three spaces, not
    // a cancelled edit.
    tree->EndEditLabel(tree->GetSelection(), false);
    KxTestPump();
    EXPECT_EQ(Labels()[2], third);
    EXPECT_EQ(Saved()[2], third);
    ASSERT_TRUE(Command(CViewPointToolBar::eRenameView));
    ASSERT_NE(tree->GetEditControl(), nullptr);
    tree->GetEditControl()->SetValue("  Tanks ");
    tree->EndEditLabel(tree->GetSelection(), false);
    // Waits on the name in the document, then checks the label and the selection. The typed "
    // Tanks " must arrive without its outer spaces.
    ASSERT_TRUE(KxTestWaitFor("the view renamed", [&] { return Saved()[2] == "Tanks"; }));
    EXPECT_EQ(Labels()[2], "Tanks");
    EXPECT_EQ(Selected(), 2);

    // Moves at the ends change nothing; up from the second puts it first, still selected.
    const Names five = Labels();
    // Index 0 has nothing above it and index 4, the last of five, has nothing below it. Both moves
    // are still handled as commands but must leave the order alone.
    tree->SelectItem(pane->TreeItemAt(0));
    ASSERT_TRUE(Command(CViewPointToolBar::eMoveUp));
    EXPECT_EQ(Labels(), five);
    tree->SelectItem(pane->TreeItemAt(4));
    ASSERT_TRUE(Command(CViewPointToolBar::eMoveDown));
    EXPECT_EQ(Labels(), five);
    tree->SelectItem(pane->TreeItemAt(1));
    ASSERT_TRUE(Command(CViewPointToolBar::eMoveUp));
    EXPECT_EQ(Labels(), (Names{"Pumps", "Overview", five[2], five[3], five[4]}));
    EXPECT_EQ(Saved(), Labels());
    EXPECT_EQ(Selected(), 0);
    // Works on the selection left by the move up, now at index 0, so it also proves that the
    // selection travelled with the view.
    ASSERT_TRUE(Command(CViewPointToolBar::eMoveDown));
    EXPECT_EQ(Labels(), five) << "and down again";
    EXPECT_EQ(Selected(), 1);

    // Delete takes the selected one; with nothing selected the commands do nothing.
    ASSERT_TRUE(Command(CViewPointToolBar::eDeleteView));
    EXPECT_EQ(Labels(), (Names{"Overview", five[2], five[3], five[4]}));
    EXPECT_EQ(Saved(), Labels());
    // The selection must not pass to a neighbour, or the commands in the loop below would act on
    // that view.
    EXPECT_EQ(Selected(), -1);
    for (int id : {CViewPointToolBar::eDeleteView, CViewPointToolBar::eRenameView, CViewPointToolBar::eMoveUp,
                   CViewPointToolBar::eMoveDown})
        ASSERT_TRUE(Command(id));
    EXPECT_EQ(Labels(), (Names{"Overview", five[2], five[3], five[4]}));
    EXPECT_EQ(tree->GetEditControl(), nullptr);

    // Each undo brings the list back one edit.
    EXPECT_EQ(UndoUntilTheListChanges(), five);
    EXPECT_EQ(UndoUntilTheListChanges(), (Names{"Pumps", "Overview", five[2], five[3], five[4]}));
    EXPECT_EQ(UndoUntilTheListChanges(), five);
    EXPECT_EQ(UndoUntilTheListChanges(), (Names{"Overview", "Pumps", third, five[3], five[4]}));
    EXPECT_EQ(UndoUntilTheListChanges(), (Names{"Overview", "Pumps", third, five[3]}));
    EXPECT_EQ(UndoUntilTheListChanges(), (Names{"Overview", "Pumps", third}));
    EXPECT_EQ(UndoUntilTheListChanges(), (Names{"Overview", "Pumps"}));

    // A folder of views is one item.
    auto* folder = new KxOpFolderItem;
    folder->SetName(u"Areas");
    auto* view = new KxOpView;
    view->SetName(u"Area 1");
    // The folder is filled before it goes into the document, so the list gets one insertion at
    // index 2, behind the two views left by the undo steps.
    folder->InsertChild(0, view);
    ASSERT_EQ(KxOpSavedItemsElement::InsertItem(document, nullptr, KxOpSavedViewsElement::GetClass()->index,
                                                document->GetSavedViewsRoot(), 2, folder),
              KxOpSavedItemsElement::eDone);
    EXPECT_EQ(Labels(), (Names{"Overview", "Pumps", "Areas"}));
    EXPECT_FALSE(tree->ItemHasChildren(pane->TreeItemAt(2)));

    // A new document has no saved views; the first one saved makes them.
    ASSERT_TRUE(document->OnNewDocument());
    ASSERT_TRUE(KxTestWaitFor("the list emptied", [&] { return Labels().empty(); }));
    ASSERT_TRUE(Command(CViewPointToolBar::eNewView));
    // With no other names to avoid, the first view gets the base name itself with nothing added.
    EXPECT_EQ(Labels(), (Names{base}));
    EXPECT_EQ(Saved(), Labels());
}

// Selecting an item has to set the watcher's current item and give the document that view's
// camera; selecting the current item again has to be silent. The counters in ViewChanges tell the
// two cases apart.
TEST_F(ViewPointsWndTest, ASelectedItemBecomesTheCurrentViewOnceAndTheDocumentShowsItsCamera) {
    ASSERT_NE(Watcher(), nullptr);
    auto* pumps = dynamic_cast<KxOpView*>(pane->ItemFromTree(pane->TreeItemAt(1)));
    ASSERT_NE(pumps, nullptr);
    ViewChanges changes(document, Watcher());
    tree->SelectItem(pane->TreeItemAt(1));
    EXPECT_EQ(Watcher()->GetCurrentItem(), pumps);
    // The first selection may notify more than once; only the repeated selection further down is
    // held to an exact count, zero.
    EXPECT_GT(changes.currentItems, 0);
    const KxNvViewPoint* current = document->GetCurrentViewpoint();
    ASSERT_NE(current, nullptr);
    // The fields are compared exactly, without a tolerance, so the document has to hold the very
    // numbers saved in the view.
    const KxNvCamera& saved = pumps->GetValue().GetViewPoint().camera;
    EXPECT_EQ(current->camera.projection, saved.projection);
    EXPECT_EQ(current->camera.position.x, saved.position.x);
    EXPECT_EQ(current->camera.position.y, saved.position.y);
    EXPECT_EQ(current->camera.position.z, saved.position.z);
    EXPECT_EQ(current->camera.rotation.x, saved.rotation.x);
    EXPECT_EQ(current->camera.rotation.y, saved.rotation.y);
    EXPECT_EQ(current->camera.rotation.z, saved.rotation.z);
    EXPECT_EQ(current->camera.rotation.w, saved.rotation.w);
    EXPECT_EQ(pane->GetShowViewNesting(), 0);

    // Selected again while current: no change of the view or of the current item.
    tree->Unselect();
    changes.viewpoints = 0;
    changes.currentItems = 0;
    tree->SelectItem(pane->TreeItemAt(1));
    // Delivers notifications still waiting, so that the zeros below do not merely mean that they
    // have not arrived yet.
    KxTestPump();
    EXPECT_EQ(changes.viewpoints, 0);
    EXPECT_EQ(changes.currentItems, 0);
    EXPECT_EQ(Watcher()->GetCurrentItem(), pumps);

    // A right click on an item selects it and shows no menu.
    wxRect label;
    ASSERT_TRUE(tree->GetBoundingRect(pane->TreeItemAt(0), label, true));
    // A context menu event carries screen coordinates; this one lies two pixels inside the label's
    // corner. wx runs a popup menu within the call that shows it, so a handler that opened one
    // would not return from ProcessEvent by itself.
    wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, tree->GetId(),
                            tree->ClientToScreen(label.GetPosition() + wxSize(2, 2)));
    menu.SetEventObject(tree);
    tree->GetEventHandler()->ProcessEvent(menu);
    EXPECT_EQ(Selected(), 0);
    EXPECT_EQ(Watcher()->GetCurrentItem(), pane->ItemFromTree(pane->TreeItemAt(0)));
}

TEST_F(ProgramTest, PicksFillThePropertiesAColourShowsInTheViewAndASavedViewMovesIt) {
    auto* properties =
        dynamic_cast<CPropertiesWnd*>(wxWindow::FindWindowById(CPropertiesWnd::eWindowId, frame));
    auto* modelTree = dynamic_cast<ModelTreeWnd*>(wxWindow::FindWindowById(ModelTreeWnd::eWindowId, frame));
    ASSERT_NE(properties, nullptr);
    ASSERT_NE(modelTree, nullptr);
    KxOaInstanceLink* tank = Find(document->GetModelRootLink(0), u"Tank T-101");
    ASSERT_NE(tank, nullptr);

    // A click with the select tool at the tank's centre selects what is picked there.
    ASSERT_TRUE(FrameCommand(12774));
    PaintNow();
    ClickAt(Surface(), ClientPoint(CentreOf(tank)));
    ASSERT_TRUE(
        KxTestWaitFor("one object picked", [&] { return document->GetCurrentSelection().GetCount() == 1; }));
    KxOaInstanceLink* picked = document->GetCurrentSelection().GetPath(0);
    // The pick may return a part below the tank instead of the tank itself, so either is accepted.
    EXPECT_TRUE(KxOaLinkIsAncestorOrSelf(tank, picked)) << "the pick lies in the tank";
    EXPECT_TRUE(properties->GetGrid()->IsShown());
    EXPECT_FALSE(properties->GetCountText()->IsShown());
    {
        // A second property node, built from the picked object alone, gives the expected number of
        // categories without asking the pane. Hidden categories are left out, as the grid must
        // leave them out too.
        KxOpPropertyNode node(document, nullptr, 0);
        node.SetItem(picked, KxOpProfileProps::GetProfileMask());
        int32_t visible = 0;
        for (int32_t i = 0; i < node.GetCategoryCount(); ++i) visible += node.IsCategoryHidden(i) ? 0 : 1;
        int32_t groups = 0;
        for (wxPropertyGridIterator it = properties->GetGrid()->GetIterator(wxPG_ITERATE_CATEGORIES);
             !it.AtEnd(); ++it)
            ++groups;
        EXPECT_EQ(groups, visible) << "the picked object's categories";
    }

    // A click on the tank's row of the model tree: its group "Item" with its tag and size.
    KxOwStateSelectionTreeCtrl* model = modelTree->GetTree();
    ASSERT_NE(model, nullptr);
    KxOpSelectionTreeInterface* items = model->GetInterface();
    KxOmWin32TreeItem* area = nullptr;
    // Looks among the grandchildren of the tree's root for the item that stands for the tank's
    // parent. If the tank lay at another depth, area would stay null and the assert would stop the
    // test.
    for (KxOmWin32TreeItem* x = model->GetRoot()->firstChild->firstChild; x; x = x->nextSibling) {
        KxOpTreeIndexPath path;
        model->GetIndexPath(x, &path);
        if (items->GetItem(path) == tank->parent) area = x;
    }
    ASSERT_NE(area, nullptr);
    // The tank can have a row only while its parent is expanded. An item already open is left as
    // it is.
    if (!(area->state & KxOmWin32TreeItem::eExpanded))
        model->SetExpanded(area, KxOmWin32TreeCtrl::eExpand, 1);
    model->GetWindow()->Refresh(false);
    // Refresh only marks the window as needing paint; Update paints it at once, before the rows
    // and their rectangles are read.
    model->GetWindow()->Update();
    wxPoint row;
    bool found = false;
    for (const KxOmWin32TreeRow& shown : model->GetRows()) {
        KxOpTreeIndexPath path;
        model->GetIndexPath(shown.item, &path);
        if (items->GetItem(path) == tank) {
            // The middle of the text is clicked: with edges at 20 and 80 that is x = 50.
            row = {(shown.textRect.left + shown.textRect.right) / 2,
                   (shown.textRect.top + shown.textRect.bottom) / 2};
            found = true;
        }
    }
    ASSERT_TRUE(found) << "the tank's row shown";
    ClickAt(model->GetWindow(), row);
    // Unlike the pick in the view, a click on the row must select the tank itself and not
    // something inside it.
    ASSERT_TRUE(KxTestWaitFor("the tank selected", [&] {
        return document->GetCurrentSelection().GetCount() == 1 &&
               document->GetCurrentSelection().GetPath(0) == tank;
    }));
    wxPropertyGrid* grid = properties->GetGrid();
    std::vector<std::pair<std::string, std::string>> item;
    bool inside = false;
    for (wxPropertyGridIterator it = grid->GetIterator(wxPG_ITERATE_ALL); !it.AtEnd(); ++it) {
        wxPGProperty* property = *it;
        // The iterator gives a category and then its rows, so the flag set at "Item" holds until
        // the next category clears it. Only the rows between the two are collected.
        if (property->IsCategory())
            inside = property->GetLabel() == "Item";
        else if (inside)
            item.emplace_back(property->GetLabel().utf8_string(), property->GetValueAsString().utf8_string());
    }
    wxPGProperty* diffuse = properties_testing::RowOf(grid, document, tank, "KxOaMaterialDiffuse");
    // The expected text is made by formatting a length of 3.0 in the scene's own units, so the
    // check does not depend on which units or number format are in force.
    KxUData size;
    size.SetDouble(3.0, KxUData::eLinear);
    KxUString sizeText;
    int32_t linear = 0;
    int32_t angular = 1;
    KxOwPropertyEdits::GetSceneUnits(document, &linear, &angular);
    KxOaFormatDataWithUnits(size, linear, angular, &sizeText, true);
    EXPECT_NE(std::find(item.begin(), item.end(), std::pair<std::string, std::string>{"Tag", "T-101"}),
              item.end());
    EXPECT_NE(std::find(item.begin(), item.end(),
                        std::pair<std::string, std::string>{"Size", Utf8(sizeText.GetData())}),
              item.end());

    // Green diffuse, the selection cleared: the tank shows green.
    ASSERT_NE(diffuse, nullptr);
    // Changes the value as an edit by the user would, sending the grid's change events; merely
    // setting the value would not send them.
    ASSERT_TRUE(grid->ChangePropertyValue(diffuse, WXVARIANT(wxColour(0, 255, 0))));
    // The pixel should show the tank's own colour and not a selection's, so the selection goes
    // before the repaint.
    document->ClearSelection();
    PaintNow();
    const uint32_t tankPixel = Pixel(ClientPoint(CentreOf(tank)));
    // Shading alters the brightness, so proportions are tested: (0, 200, 0) passes, while grey
    // (100, 100, 100) fails because twice its red is not below its green.
    EXPECT_TRUE(Green(tankPixel) > 60 && Red(tankPixel) * 2 < Green(tankPixel) &&
                Blue(tankPixel) * 2 < Green(tankPixel))
        << std::hex << tankPixel;

    // A click on "Pumps" of the viewpoints pane: another picture, a pump at its projected centre.
    EXPECT_EQ(Labels(), (Names{"Overview", "Pumps"}));
    // Samples 49 points at the inner eighths of the surface; at a width of 800 the columns are 100
    // to 700. They must be read before the click moves the camera.
    std::vector<uint32_t> before;
    const wxSize size2 = Surface()->GetClientSize();
    for (int i = 1; i < 8; ++i)
        for (int j = 1; j < 8; ++j) before.push_back(Pixel({size2.x * i / 8, size2.y * j / 8}));
    wxRect label;
    ASSERT_TRUE(tree->GetBoundingRect(pane->TreeItemAt(1), label, true));
    ClickAt(tree, {label.x + label.width / 2, label.y + label.height / 2});
    ASSERT_TRUE(KxTestWaitFor("Pumps current", [&] {
        return Watcher() && Watcher()->GetCurrentItem() == pane->ItemFromTree(pane->TreeItemAt(1));
    }));
    // Paints with the new camera before sampling the same 49 points. One differing pixel is enough
    // for the comparison below.
    PaintNow();
    std::vector<uint32_t> after;
    for (int i = 1; i < 8; ++i)
        for (int j = 1; j < 8; ++j) after.push_back(Pixel({size2.x * i / 8, size2.y * j / 8}));
    EXPECT_NE(before, after) << "the picture changed";
    KxOaInstanceLink* pump = Find(document->GetModelRootLink(0), u"Pump P-102");
    ASSERT_NE(pump, nullptr);
    // The centre is projected again here, through the camera of "Pumps"; a position worked out
    // before the click would belong to the old view.
    const uint32_t pumpPixel = Pixel(ClientPoint(CentreOf(pump)));
    // The pump's (0.10, 0.55, 0.30) shaded: green above twice the red and above the blue.
    EXPECT_TRUE(Green(pumpPixel) > 40 && Red(pumpPixel) * 2 < Green(pumpPixel) &&
                Blue(pumpPixel) < Green(pumpPixel))
        << std::hex << pumpPixel;
}

}  // namespace view_points_wnd_gui_test
