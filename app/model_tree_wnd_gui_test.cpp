// The model tree pane in process: the sample plant opened as the program opens it, a second copy
// appended, and the tree, the document's selection, the pane's menu and the highlighted drawing
// followed both ways.
#include "app/model_tree_wnd.h"

#include <wx/menu.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/usage_server_testing.h"
#include "app/viewer_paint_testing.h"
#include "kernel/global_props.h"
#include "kernel/state_watcher.h"
#include "scene/instance_link.h"
#include "selection/select_tool.h"
#include "selection/selection_element.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "testing/x_window_pixels.h"
#include "win32/nav_wnd.h"
#include "win32/render_window.h"
#include "win32/selection_tree_ctrl.h"

namespace model_tree_wnd_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;
using Item = KxOmWin32TreeItem;
using Links = std::vector<const KxOaInstanceLink*>;

// Counts the document's selection changes.
class SelectionWatcher : public KxOpStateWatcher {
public:
    // The base is given the same bit that Notify tests, so a change of anything else in the
    // document leaves the count alone.
    explicit SelectionWatcher(KxOpState* state) : KxOpStateWatcher(state, KxOpSelectionElement::eNotifyBit) {}
    void Notify(uint32_t flags, int32_t) override {
        // One notification may carry several bits at once; it still counts as a single change.
        if (flags & KxOpSelectionElement::eNotifyBit) ++changes;
    }
    int changes = 0;
};

// Starts the program on the sample document and keeps raw pointers into the running app, which the
// fixture never deletes and which are of use only between SetUp and TearDown. By default a second
// copy of the same file is appended, so the tree has two roots with equal names and tests tell
// them apart by position.
class ModelTreeWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        app->SetArguments({"Quarlo", KX_SAMPLE_DOCUMENT});
        ASSERT_TRUE(app->OnInit());
        ASSERT_NE(QuarloMainFrame::Get(), nullptr);
        document = dynamic_cast<QuarloDoc*>(app->GetDocManager()->GetCurrentDocument());
        ASSERT_NE(document, nullptr);
        pane = dynamic_cast<ModelTreeWnd*>(
            wxWindow::FindWindowById(ModelTreeWnd::eWindowId, QuarloMainFrame::Get()));
        ASSERT_NE(pane, nullptr);
        tree = pane->GetTree();
        ASSERT_NE(tree, nullptr);
        // Waiting for one root before the import makes the wait for two below proof that the
        // import added the second.
        ASSERT_TRUE(KxTestWaitFor("the plant in the tree", [&] { return RootCount() == 1; }));
        if (twoModels) {
            ASSERT_TRUE(document->ImportFiles(wxString::FromUTF8(KX_SAMPLE_DOCUMENT)));
            ASSERT_TRUE(KxTestWaitFor("two models in the tree", [&] { return RootCount() == 2; }));
        }
        // Clicks are aimed at painted rows and colours are read from the window, so a window not
        // yet shown or still without height would give the helpers nothing to work on.
        ASSERT_TRUE(KxTestWaitFor("the tree's window on the screen and laid out", [&] {
            return Window()->IsShownOnScreen() && Window()->GetClientSize().y > 200;
        }));
    }
    void TearDown() override { EXPECT_TRUE(app.CloseFrameAndExit()); }

    wxWindow* Window() const { return tree->GetWindow(); }
    // The root item stands above the models, so its direct children are the models and their
    // number is the number of models the tree shows.
    int RootCount() const {
        int n = 0;
        for (Item* x = tree->GetRoot()->firstChild; x; x = x->nextSibling) ++n;
        return n;
    }
    // The mask tells GetItemInfo which field to fill. An item without text gives an empty string
    // instead of a null pointer.
    std::u16string Text(Item* item) {
        KxOmWin32TreeItemInfo info;
        info.mask = KxOmWin32TreeItemInfo::eText;
        tree->GetItemInfo(item, &info);
        return info.text ? std::u16string(info.text) : std::u16string();
    }
    std::vector<std::u16string> Children(Item* item) {
        std::vector<std::u16string> names;
        for (Item* x = item->firstChild; x; x = x->nextSibling) names.push_back(Text(x));
        return names;
    }
    // Looks at direct children only and returns the first match, or null. A collapsed item holds
    // no children, which is why callers often wrap the parent in Expanded.
    Item* Child(Item* parent, const char16_t* name) {
        for (Item* x = parent->firstChild; x; x = x->nextSibling)
            if (Text(x) == name) return x;
        return nullptr;
    }
    // Null passes straight through, and an item already open is left alone, so pointers to its
    // children stay good over repeated calls.
    Item* Expanded(Item* item) {
        if (item && !(item->state & KxOmWin32TreeItem::eExpanded))
            tree->SetExpanded(item, KxOmWin32TreeCtrl::eExpand, 1);
        return item;
    }
    Item* Plant() { return tree->GetRoot()->firstChild; }
    // Looked up by name on every call, because a collapse further up discards the items and a
    // pointer kept from before would no longer be valid.
    Item* Area() { return Expanded(Child(Plant(), u"Area 1")); }
    // The tree knows an item by its index path; the interface turns that path into the scene's
    // link. Links outlast a collapse while tree items do not, so tests that collapse branches keep
    // links and compare those.
    const KxOaInstanceLink* LinkOf(Item* item) {
        KxOpTreeIndexPath path;
        tree->GetIndexPath(item, &path);
        return static_cast<const KxOaInstanceLink*>(tree->GetInterface()->GetItem(path));
    }
    // Keeps the order of the document's selection, which lets tests check that a Ctrl click adds
    // at the end. No selection object gives an empty list.
    Links Selected() {
        Links links;
        if (const KxOpSelection* selection = document->GetSelection())
            for (int32_t i = 0; i < selection->GetCount(); ++i) links.push_back(selection->GetPath(i));
        return links;
    }
    // Replaces the selection from outside the tree, as a pick in the drawing would. A failed
    // assertion here returns only from this helper, and the calling test runs on.
    void Select(const Links& links) {
        KxOpSelectionEditor editor(document, 0);
        ASSERT_NE(editor.GetSelection(), nullptr);
        editor.GetSelection()->Clear();
        for (const KxOaInstanceLink* link : links)
            editor.GetSelection()->AddPath(const_cast<KxOaInstanceLink*>(link));
    }
    // The row's text centre after a paint of the tree.
    wxPoint RowPoint(Item* item) {
        // Refresh only marks the window as stale; Update paints at once, so the rows read below
        // match the tree as it is now.
        Window()->Refresh(false);
        Window()->Update();
        for (const KxOmWin32TreeRow& row : tree->GetRows())
            if (row.item == item)
                return {(row.textRect.left + row.textRect.right) / 2,
                        (row.textRect.top + row.textRect.bottom) / 2};
        // An item scrolled out of view or under a closed branch ends here. The failure is
        // recorded, but the caller carries on with the corner point.
        ADD_FAILURE() << "no row shows the item";
        return {0, 0};
    }
    // The darkest grey level of the row's text pixels.
    int DarkestText(Item* item) {
        Window()->Refresh(false);
        Window()->Update();
        KxTestSettle();
        int darkest = 255;
        for (const KxOmWin32TreeRow& row : tree->GetRows()) {
            if (row.item != item) continue;
            for (int y = row.textRect.top; y < row.textRect.bottom; ++y)
                for (int x = row.textRect.left; x < row.textRect.right; ++x) {
                    const uint32_t rgb = KxTestXWindowPixel(Window(), x, y);
                    // The brightest channel stands for the pixel, so a pixel is dark only when all
                    // three channels are low: 0x000080 gives 128, not 0. Background pixels are
                    // lighter than the text and drop out through the minimum. An item without a
                    // row leaves 255.
                    darkest =
                        std::min(darkest, int(std::max({(rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff})));
                }
        }
        return darkest;
    }
    void Mouse(wxEventType type, const wxPoint& at, bool shift = false, bool ctrl = false) {
        // The event goes directly to the window's handler, without a real pointer, so position,
        // modifiers and button state must all be filled in by hand.
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetEventObject(Window());
        event.m_shiftDown = shift;
        // wxWidgets keeps Control and raw Control apart on some platforms; with both set, Ctrl
        // reads as held whichever one the tree asks for.
        event.SetControlDown(ctrl);
        event.SetRawControlDown(ctrl);
        // A release reports its button as already up, so the flag is set for the press alone.
        event.m_leftDown = type == wxEVT_LEFT_DOWN;
        event.m_rightDown = type == wxEVT_RIGHT_DOWN;
        Window()->GetEventHandler()->ProcessEvent(event);
    }
    void Click(Item* item, bool shift = false, bool ctrl = false) {
        // Taken once, so press and release hit the same pixel even if the press changes what the
        // tree shows.
        const wxPoint at = RowPoint(item);
        Mouse(wxEVT_LEFT_DOWN, at, shift, ctrl);
        Mouse(wxEVT_LEFT_UP, at, shift, ctrl);
    }
    void RightClick(Item* item) {
        const wxPoint at = RowPoint(item);
        // No release follows: the tests look at what the press alone does to the selection.
        Mouse(wxEVT_RIGHT_DOWN, at);
    }
    bool Command(int id) {
        // wxWidgets hands a command nobody took on to the parent windows, so true means that some
        // handler took it, not necessarily the pane's own.
        wxCommandEvent command(wxEVT_MENU, id);
        command.SetEventObject(pane);
        return pane->GetEventHandler()->ProcessEvent(command);
    }
    // With the top row at index 10 and 20 visible rows, indices 10 to 29 count as shown. A
    // negative index means the item has no place among the displayed rows.
    bool Shown(Item* item) {
        const int64_t index = tree->GetDisplayIndex(item);
        const int64_t top = tree->GetDisplayIndex(tree->GetTopItem());
        return index >= 0 && index >= top && index < top + tree->GetVisibleRowCount();
    }
    // Every item's link below the models, depth first, up to count of them.
    Links Descendants(size_t count) {
        Links links;
        // Walks the interface behind the tree and not the tree's items, so nothing has to be
        // expanded and the tree stays as it is.
        KxOpSelectionTreeInterface* watcher = tree->GetInterface();
        std::vector<KxOpTreeIndexPath> stack;
        // Pushed last to first, so that the first model is on top of the stack and comes off
        // first; the children below are pushed the same way.
        for (int32_t root = watcher->GetRootCount() - 1; root >= 0; --root) {
            stack.emplace_back();
            stack.back().PushBack(root);
        }
        while (!stack.empty() && links.size() < count) {
            // Copied before the pop, which destroys the element; the pushes below may also move
            // the vector's storage.
            KxOpTreeIndexPath path = stack.back();
            stack.pop_back();
            void* item = watcher->GetItem(path);
            // A path of length 1 is a model itself and is left out, though its children are still
            // visited.
            if (path.GetLength() > 1) links.push_back(static_cast<const KxOaInstanceLink*>(item));
            for (int32_t i = watcher->GetChildCount(path, item) - 1; i >= 0; --i) {
                stack.push_back(path);
                stack.back().PushBack(i);
            }
        }
        return links;
    }

    // Members are built in this order and destroyed in reverse: the app goes before the
    // environment and the usage server, and the runtime goes last.
    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    ScopedApp app;
    bool twoModels = true;
    QuarloDoc* document = nullptr;
    ModelTreeWnd* pane = nullptr;
    KxOwStateSelectionTreeCtrl* tree = nullptr;
};

// The sample alone, as the program opens it from its command line.
class ModelTreeSampleTest : public ModelTreeWndTest {
protected:
    void SetUp() override {
        // Must come before the base SetUp, which reads it to decide whether to import the second
        // copy.
        twoModels = false;
        ModelTreeWndTest::SetUp();
    }
    KxOwViewer* Viewer() {
        // The cast gives null both for a missing view and for a view of another type, so callers
        // need only one check.
        auto* view = dynamic_cast<QuarloView*>(document->GetFirstView());
        return view ? view->GetViewer() : nullptr;
    }
    // The centre of the item's shapes' box.
    KxLVec3f Centre(Item* item) {
        KxLBox3f box;
        // Computed from the scene's link, so the result does not depend on the row being in view
        // or the shape being drawn.
        KxOaLinkComputeBoundingBox(const_cast<KxOaInstanceLink*>(LinkOf(item)), &box, 0);
        return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
    }
    wxWindow* Surface() {
        KxOwViewer* viewer = Viewer();
        return viewer && viewer->GetNavWnd() ? viewer->GetNavWnd()->GetSurfaceWindow() : nullptr;
    }
    // Once a whole frame was drawn after now.
    void PaintNow() {
        KxOwViewer* viewer = Viewer();
        ASSERT_NE(Surface(), nullptr);
        viewer_paint_testing::PaintWholeFrame(viewer);
    }
    // The point in the viewer's window pixels, rows counted from the bottom.
    wxPoint WindowPoint(const KxLVec3f& point) {
        KxLVec3f window;
        // A failed projection is recorded but does not stop the test. The cast drops the fraction,
        // so 120.8 becomes pixel 120.
        EXPECT_TRUE(Viewer()->WorldToWindow(point, &window, true, false));
        return {int(window.x), int(window.y)};
    }
    uint32_t Pixel(const wxPoint& window) {
        // X counts rows from the top, the viewer from the bottom: in a surface 600 high, row 0 is
        // read at y 599 and row 599 at y 0.
        return KxTestXWindowPixel(Surface(), window.x, Surface()->GetClientSize().y - 1 - window.y);
    }
    // Points spread over the middle plane of the item's box, as window pixels.
    std::vector<wxPoint> SpreadOver(Item* item) {
        KxLBox3f box;
        KxOaLinkComputeBoundingBox(const_cast<KxOaInstanceLink*>(LinkOf(item)), &box, 0);
        std::vector<wxPoint> points;
        // Takes the centres of a 7 by 7 grid, so no point lies on the edge of the box. Along an x
        // range of 0 to 14 the points fall at 1, 3, 5 and so on up to 13, which makes 49 points in
        // all.
        for (int i = 0; i < 7; ++i)
            for (int j = 0; j < 7; ++j)
                points.push_back(WindowPoint({box.min.x + (box.max.x - box.min.x) * (i + 0.5f) / 7,
                                              (box.min.y + box.max.y) / 2,
                                              box.min.z + (box.max.z - box.min.z) * (j + 0.5f) / 7}));
        return points;
    }
    int Count(const std::vector<wxPoint>& points, bool (*test)(uint32_t)) {
        // Paints first, so the pixels show the selection as it stands at the call and not an
        // earlier frame.
        PaintNow();
        int n = 0;
        for (const wxPoint& point : points) n += test(Pixel(point)) ? 1 : 0;
        return n;
    }
};

std::u16string Wide(const char* text) {
    KxUString wide;
    KxUString::FromUtf8(text, -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// Orders by pointer value, which means nothing in itself but lets two lists be compared as sets
// where the selection's order is not under test. The list is taken by value, so the caller's stays
// as it was.
Links Sorted(Links links) {
    std::sort(links.begin(), links.end());
    return links;
}

// The three readers expect red in the high byte of the low 24 bits: 0x3366ff gives 51, 102 and
// 255.
int Red(uint32_t rgb) {
    return int((rgb >> 16) & 0xff);
}
int Green(uint32_t rgb) {
    return int((rgb >> 8) & 0xff);
}
int Blue(uint32_t rgb) {
    return int(rgb & 0xff);
}
// The highlight (0, 0.2, 1.0) shaded: red below half of blue.
bool IsHighlight(uint32_t rgb) {
    // At full light the highlight is about (0, 51, 255) and passes. The tank's grey, about (184,
    // 194, 209), fails because 368 is not below 209. The lower limit on blue keeps near-black
    // pixels out.
    return Blue(rgb) > 60 && Red(rgb) * 2 < Blue(rgb) && Green(rgb) < Blue(rgb);
}
// The tank's grey (0.72, 0.76, 0.82) shaded: blue a little above red, red well above half of it.
bool IsTankGrey(uint32_t rgb) {
    // (184, 194, 209) passes, since 368 is above 209. White fails on the upper limit for blue. No
    // pixel can pass both tests, because they demand opposite things of twice red against blue.
    return Red(rgb) > 40 && Red(rgb) <= Blue(rgb) && Red(rgb) * 2 > Blue(rgb) && Blue(rgb) < 250;
}

}  // namespace

TEST_F(ModelTreeWndTest, TheTreeShowsTheModelsAndAsksForChildrenOnEachExpansion) {
    // The kernel names each model's root after the file it came from.
    const std::u16string file = Wide(KX_SAMPLE_DOCUMENT);
    EXPECT_EQ(Text(Plant()), file);
    EXPECT_EQ(Text(Plant()->nextSibling), file);
    EXPECT_TRUE(Plant()->state & KxOmWin32TreeItem::eExpanded) << "the first model is expanded";
    EXPECT_FALSE(Plant()->nextSibling->state & KxOmWin32TreeItem::eExpanded);
    EXPECT_EQ(Children(Plant()), (std::vector<std::u16string>{u"Area 1", u"Structure"}));
    Item* area = Area();
    const std::vector<std::u16string> names = Children(area);
    ASSERT_EQ(names.size(), 14u);
    EXPECT_EQ(names.front(), u"Tank T-101");
    EXPECT_EQ(names[1], u"Pump P-101");
    EXPECT_EQ(names[2], u"Line L-101");
    EXPECT_EQ(names[3], u"Tank T-102");
    EXPECT_EQ(names.back(), u"Column C-102");
    // Only the items under the area go; the area itself stays valid because its parent remains
    // open.
    tree->SetExpanded(area, KxOmWin32TreeCtrl::eCollapse, 1);
    EXPECT_EQ(area->firstChild, nullptr) << "a collapse discards the children";
    EXPECT_EQ(Children(Area()).size(), 14u) << "and the next expansion asks again";

    // The frame one pixel below the pane's top, filling the rest; the tree fills the frame.
    const wxSize client = pane->GetClientSize();
    EXPECT_EQ(pane->GetFrame()->GetPosition(), wxPoint(0, 1));
    // A pane 300 wide and 500 high gives a frame of 300 by 499.
    EXPECT_EQ(pane->GetFrame()->GetSize(), wxSize(client.x, client.y - 1));
    EXPECT_EQ(Window()->GetParent(), pane->GetFrame());
    EXPECT_EQ(Window()->GetName(), "KxOmWin32TreeCtrl.Container");
    EXPECT_EQ(Window()->GetSize(), pane->GetFrame()->GetClientSize());
}

TEST_F(ModelTreeWndTest, ItemsUnderAHiddenNodeDrawGreyAndTheMenusViewCommandsReachTheDocument) {
    Item* tank = Child(Area(), u"Tank T-101");
    // Hide acts on the selection, so the tank has to be selected first.
    Click(tank);
    EXPECT_TRUE(Command(KxOwDocument::eCommandHideSelection)) << "the pane's hide goes on to the document";
    // The shell was not selected itself; it must turn grey because the tank above it is hidden.
    Item* shell = Child(Expanded(tank), u"Shell");
    ASSERT_NE(shell, nullptr);
    KxOmWin32TreeItemInfo info;
    info.mask = KxOmWin32TreeItemInfo::eColour;
    tree->GetItemInfo(shell, &info);
    // Exact comparison works here because 0.5 has an exact binary form.
    EXPECT_EQ(std::vector<double>(info.colour, info.colour + 3), (std::vector<double>{0.5, 0.5, 0.5}));
    const int grey = DarkestText(shell);
    // Half grey is about 0x80, and the band leaves 0x20 on either side for the font's smoothing.
    // The limit for black text below, 0x50, lies outside the band, so one colour cannot satisfy
    // both checks.
    EXPECT_GE(grey, 0x60) << "the hidden item's text is grey";
    EXPECT_LE(grey, 0xa0);
    EXPECT_LT(DarkestText(Child(Area(), u"Tank T-102")), 0x50) << "the others' text stays black";
}

TEST_F(ModelTreeWndTest, ClicksInTheTreeSelectInTheDocumentOneUndoStepEach) {
    Item* area = Area();
    Item* tank = Child(area, u"Tank T-101");
    Item* pump = Child(area, u"Pump P-101");
    Item* line = Child(area, u"Line L-101");
    Item* column = Child(area, u"Column C-101");
    // Empties the history left by the import, so that the Undo below can only take back a click.
    document->ClearUndoHistory();
    Click(tank);
    EXPECT_EQ(Selected(), (Links{LinkOf(tank)}));
    Click(pump, false, true);
    EXPECT_EQ(Selected(), (Links{LinkOf(tank), LinkOf(pump)})) << "Ctrl adds";
    EXPECT_TRUE(document->Undo());
    EXPECT_EQ(Selected(), (Links{LinkOf(tank)})) << "undo gives the previous selection back";
    // The undo's selection change reset the tree's marks and so its anchor: the range starts anew.
    Click(tank);
    // The three are neighbours in Area 1 with the pump in the middle, so a range from tank to line
    // must take it in.
    Click(line, true, false);
    EXPECT_EQ(Sorted(Selected()), Sorted({LinkOf(tank), LinkOf(pump), LinkOf(line)}))
        << "Shift takes the range";
    Click(pump, false, true);
    EXPECT_EQ(Sorted(Selected()), Sorted({LinkOf(tank), LinkOf(line)}))
        << "Ctrl on a selected item removes it";

    // A right click on a selected item keeps the selection; on another, selects it alone unrecorded.
    RightClick(tank);
    EXPECT_EQ(Sorted(Selected()), Sorted({LinkOf(tank), LinkOf(line)}));
    // With the history empty, an Undo that returns false shows that the right click recorded
    // nothing.
    document->ClearUndoHistory();
    RightClick(column);
    EXPECT_EQ(Selected(), (Links{LinkOf(column)}));
    EXPECT_FALSE(document->Undo()) << "the right click made no undo step";
    EXPECT_EQ(Selected(), (Links{LinkOf(column)}));
}

TEST_F(ModelTreeWndTest, TheDocumentsSelectionIsRevealedAndCollapsedAgain) {
    Item* area = Area();
    Item* ladder = Child(Expanded(Child(area, u"Tank T-102")), u"Ladder T-102");
    ASSERT_NE(ladder, nullptr);
    // Links are taken while the branches are open, since the collapse below discards the items
    // they were read from.
    const KxOaInstanceLink* rung = LinkOf(Expanded(ladder)->firstChild);
    Item* motorItem = Child(Expanded(Child(area, u"Pump P-101")), u"Motor M-101");
    ASSERT_NE(motorItem, nullptr);
    const KxOaInstanceLink* motor = LinkOf(motorItem);
    ASSERT_NE(rung, nullptr);
    tree->SetExpanded(area, KxOmWin32TreeCtrl::eCollapse, 1);

    // Nothing pumps events between this call and the checks: the tree must have followed by the
    // time Select returns.
    Select({rung});
    Item* focus = tree->GetFocusItem();
    ASSERT_NE(focus, nullptr) << "the tree expanded down to the rung";
    EXPECT_EQ(LinkOf(focus), rung);
    EXPECT_TRUE(tree->IsSelected(focus));
    EXPECT_TRUE(Shown(focus)) << "scrolled into view";
    // Two steps up from the rung: first the ladder, then the tank.
    Item* tankItem = focus->parent->parent;
    EXPECT_EQ(Text(tankItem), u"Tank T-102");

    Select({motor});
    EXPECT_EQ(LinkOf(tree->GetFocusItem()), motor);
    // Found without Expanded, which would open the tank and spoil the check. Area 1 is open
    // anyway, as the revealed motor lies under it.
    Item* tankNow = Child(Child(Plant(), u"Area 1"), u"Tank T-102");
    ASSERT_NE(tankNow, nullptr);
    EXPECT_FALSE(tankNow->state & KxOmWin32TreeItem::eExpanded) << "auto-collapse closed the first branches";

    // The same two selections again with the switch off, so the only difference from the run above
    // is auto-collapse.
    tree->SetAutoCollapse(false);
    Select({rung});
    Select({motor});
    tankNow = Child(Child(Plant(), u"Area 1"), u"Tank T-102");
    ASSERT_NE(tankNow, nullptr);
    EXPECT_TRUE(tankNow->state & KxOmWin32TreeItem::eExpanded) << "without auto-collapse they stay open";

    // Many selected at once: 200 revealed.
    const Links many = Descendants(500);
    ASSERT_EQ(many.size(), 500u);
    // More links than the limit on reveals, so the count must stop at the limit instead of
    // reaching 500.
    Select(many);
    EXPECT_EQ(tree->GetRevealCount(), KxOwSelectionTreeCtrl::eMaxReveals);

    // Return announces the selection once again, unchanged.
    Select({motor});
    // Created after the selection is made, so that change is not counted and exactly one is left
    // for the Return key.
    SelectionWatcher watcher(document);
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_RETURN;
    key.SetEventObject(Window());
    Window()->GetEventHandler()->ProcessEvent(key);
    EXPECT_EQ(watcher.changes, 1);
    EXPECT_EQ(Selected(), (Links{motor}));
}

TEST_F(ModelTreeWndTest, ThePanesMenuExpandsCollapsesDeletesAndSwitchesAutoCollapse) {
    Item* first = Plant();
    Item* second = first->nextSibling;
    EXPECT_TRUE(Command(ModelTreeWnd::eCommandExpandAll));
    int64_t expandedBelow = 0;
    // Goes row by row from the first model up to the second model's root and counts items that
    // hold children without being expanded, so zero is the wanted result.
    for (Item* x = first; x && x != second; x = tree->NextVisible(x))
        if (x->firstChild && !(x->state & KxOmWin32TreeItem::eExpanded)) ++expandedBelow;
    EXPECT_EQ(expandedBelow, 0) << "every item of the first model is expanded";
    EXPECT_EQ(second->firstChild, nullptr) << "the second model stays as it was";
    EXPECT_TRUE(Command(ModelTreeWnd::eCommandCollapseAll));
    EXPECT_FALSE(first->state & KxOmWin32TreeItem::eExpanded);
    EXPECT_EQ(second->firstChild, nullptr);

    struct Case {
        const char* name;
        Links selection;
        bool deletable;
    };
    // The collapse above discarded the first model's children, and the first case reads one of
    // them.
    Expanded(first);
    // Delete is open only to whole models, and not when the selection covers every model in the
    // document.
    const Case cases[] = {
        {"an object below a model", {LinkOf(first->firstChild)}, false},
        {"every model", {LinkOf(first), LinkOf(second)}, false},
        {"one whole model", {LinkOf(second)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Select(c.selection);
        std::unique_ptr<wxMenu> menu = pane->BuildContextMenu();
        EXPECT_EQ(menu->IsEnabled(ModelTreeWnd::eCommandDelete), c.deletable);
        // The number includes separators, which wxMenu counts as items.
        EXPECT_EQ(menu->GetMenuItemCount(), 14u);
    }
    // Acts on the selection left by the last case, the second model, so the deletable case has to
    // stay at the end of the list.
    EXPECT_TRUE(Command(ModelTreeWnd::eCommandDelete));
    EXPECT_TRUE(KxTestWaitFor("one model left in the tree", [&] { return RootCount() == 1; }));
    EXPECT_EQ(document->GetModelCount(), 1);
    // The kernel drops the undo history with a removed model; the tree follows an append again.
    ASSERT_TRUE(document->ImportFiles(wxString::FromUTF8(KX_SAMPLE_DOCUMENT)));
    EXPECT_TRUE(KxTestWaitFor("both models in the tree again", [&] { return RootCount() == 2; }));

    // Starts from off with an open branch, so the command has something to switch on and something
    // to collapse.
    tree->SetAutoCollapse(false);
    Expanded(Plant());
    EXPECT_FALSE(pane->BuildContextMenu()->IsChecked(ModelTreeWnd::eCommandAutoCollapse));
    EXPECT_TRUE(Command(ModelTreeWnd::eCommandAutoCollapse));
    EXPECT_TRUE(tree->GetAutoCollapse());
    EXPECT_FALSE(Plant()->state & KxOmWin32TreeItem::eExpanded) << "turning it on collapsed the first model";
    EXPECT_TRUE(pane->BuildContextMenu()->IsChecked(ModelTreeWnd::eCommandAutoCollapse));
}

TEST_F(ModelTreeSampleTest, AClickedTankDrawsHighlightedAndAPickIsFoundInTheTree) {
    Item* tank = Child(Area(), u"Tank T-101");
    // The shell's pixels that show the tank's own grey; pipes and the ladder hide the others.
    PaintNow();
    std::vector<wxPoint> shell;
    for (const wxPoint& point : SpreadOver(Child(Expanded(tank), u"Shell")))
        if (IsTankGrey(Pixel(point))) shell.push_back(point);
    // Of the 49 points enough must show bare shell, or the colour checks below would prove little.
    ASSERT_GE(shell.size(), 5u);

    Click(tank);
    EXPECT_EQ(Selected(), (Links{LinkOf(tank)}));
    EXPECT_TRUE(tree->IsSelected(tank));
    // The same points are read after a fresh frame, and every one must have changed, not just
    // some.
    EXPECT_EQ(Count(shell, IsHighlight), int(shell.size())) << "the selected tank in the highlight colour";

    document->ClearSelection();
    EXPECT_EQ(Count(shell, IsTankGrey), int(shell.size())) << "and in its own again once cleared";

    // A pick in the view at the second pump's casing: the tree opens down to what it selected.
    const KxOaInstanceLink* pump = LinkOf(Child(Area(), u"Pump P-102"));
    PaintNow();
    const wxPoint at = WindowPoint(Centre(Child(Expanded(Child(Area(), u"Pump P-102")), u"Casing")));
    const int32_t resolution = KxOpGlobalProps::GetPickResolution();
    // The point keeps its rows counted from the bottom; the flip done in Pixel is for reading the
    // X window only.
    ASSERT_TRUE(KxOpSelectTool::SelectAtPixel(document, at.x, at.y, 1, false, 0, resolution));
    const Links picked = Selected();
    ASSERT_EQ(picked.size(), 1u);
    bool below = false;
    // The pick may land on any depth, so the walk goes up the parents until the model's root. A
    // pick of the pump itself counts too.
    for (const KxOaInstanceLink* x = picked[0]; x; x = x->parent) below = below || x == pump;
    EXPECT_TRUE(below) << "the pick lies below Pump P-102";
    Item* focus = tree->GetFocusItem();
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(LinkOf(focus), picked[0]);
    EXPECT_TRUE(tree->IsSelected(focus));
    EXPECT_TRUE(Shown(focus));
}

}  // namespace model_tree_wnd_gui_test
