// The tree control as a real window: structure, selection gestures, scrolling and the scroll bars,
// the pixels it draws, and real pointer input (expand box, double click, drag start, in-place tips).
#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/resource.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "testing/x_window_pixels.h"
#include "win32/data_object.h"
#include "win32/drag_drop_data.h"
#include "win32/drag_source.h"
#include "win32/nav_wnd.h"
#include "win32/tooltip_window.h"
#include "win32/tree_ctrl.h"
#include "win32/tree_ctrl_testing.h"

// Xlib's macros (None, Bool) after every other header.
#include <X11/extensions/XTest.h>

namespace tree_ctrl_x11_gui_test {

using tree_ctrl_testing::TableTree;
using Strings = std::vector<std::string>;

// Packs a system colour as 0xRRGGBB, the layout that Red, Green and Blue take apart and that the
// window's pixels are compared in. Components 0x11, 0x22, 0x33 give 0x112233; the alpha is
// dropped.
uint32_t Rgb(wxSystemColour colour) {
    const wxColour c = wxSystemSettings::GetColour(colour);
    return (uint32_t(c.Red()) << 16) | (uint32_t(c.Green()) << 8) | c.Blue();
}

// The three channel readers return a signed int so that callers can subtract two channels and take
// std::abs. With uint32_t a negative difference would wrap to a huge value and pass every
// threshold.
int Red(uint32_t p) {
    return int((p >> 16) & 0xFF);
}
int Green(uint32_t p) {
    return int((p >> 8) & 0xFF);
}
int Blue(uint32_t p) {
    return int(p & 0xFF);
}

// A tree whose paints are counted, so that tests wait for a paint instead of a time.
class CountedTree : public TableTree {
public:
    // The count rises on entry, before the base class draws, so it counts calls of Paint and not
    // what they drew.
    int32_t Paint() override {
        ++paints;
        return TableTree::Paint();
    }
    // Lets a test switch the control's input off and on through the field below, whatever the base
    // class would answer.
    bool IsActive() override { return active; }
    int paints = 0;
    bool active = true;
};

// Puts the tree under test on a real child window of a shown frame. Tests either call the tree's
// handlers directly, through Press, or send X input at points from ScreenOf. Positions come from
// the tree's rows, so paint after any change of layout before asking for them.
class KxOmWin32TreeCtrlWindow : public ::testing::Test {
protected:
    void SetUp() override {
        KxUResource::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "tree", wxPoint(40, 40), wxSize(420, 420));
        // The two scroll styles give the window native bars, which the tests read back with
        // GetScrollPos, GetScrollThumb and GetScrollRange. wxWANTS_CHARS lets the arrow keys reach
        // the window instead of being taken for navigation.
        window = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(300, 200),
                              wxWANTS_CHARS | wxVSCROLL | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE);
        // wxWidgets then leaves the background to the paint handler, so the tree must fill what
        // its rows do not cover. The test of the empty tree counts exactly those pixels.
        window->SetBackgroundStyle(wxBG_STYLE_PAINT);
        frame->Show();
        // Show only asks for the window; it appears while events are pumped. If this fails, SetUp
        // returns before Attach and the test body is skipped, but TearDown still runs, so Detach
        // then meets a tree that was not attached.
        ASSERT_TRUE(
            KxTestWaitFor("the tree's window on the screen", [this] { return window->IsShownOnScreen(); }));
        tree.Attach(window);
    }
    void TearDown() override {
        // The tree is a member of the fixture and outlives the window, so it lets go of the window
        // while the pointer still points to one.
        tree.Detach();
        frame->Destroy();
        // Destroy only queues a top-level window for deletion; the events pumped here delete it.
        // Until then the frame stays in wxTopLevelWindows and could reach into the next test. The
        // pointer is just compared, so a deleted frame does no harm.
        KxTestWaitFor("the frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
        KxUResource::Term();
    }
    // Asks for a repaint of the whole window and pumps events until the count has passed its
    // earlier value, then lets the follow-up events run out. A false result means that one of the
    // two waits failed, so callers wrap it in ASSERT_TRUE.
    bool PaintNow() {
        const int before = tree.paints;
        window->Refresh(false);
        return KxTestWaitFor("a paint of the tree", [&] { return tree.paints > before; }) && KxTestSettle();
    }
    // Sizes the window so that exactly rows whole rows fit, with the row height of its font.
    bool FitRows(int rows, int width = 300) {
        // The row height is read after a paint, since the client height is computed from it: 5
        // rows of 18 pixels ask for 90.
        if (!PaintNow()) return false;
        const int height = rows * tree.GetRowHeight();
        window->SetClientSize(width, height);
        return KxTestWaitFor("the client size of the rows",
                             [&] {
                                 // Asked again on each try while the height differs, because
                                 // native bars that appear or vanish change the client area. The
                                 // wait ends when the window and the tree agree on the height; the
                                 // width is not checked.
                                 if (window->GetClientSize().y != height)
                                     window->SetClientSize(width, height);
                                 return window->GetClientSize().y == height &&
                                        tree.GetClientHeight() == height;
                             }) &&
               PaintNow();
    }
    // Adds count top-level nodes named with two digits, so 7 becomes "Item 07", and then makes
    // items of them. Up to 100 nodes the names stay digits; at i = 100 the tens place would be
    // ':', the character after '9'.
    void Items(int count, const std::u16string& prefix = u"Item ") {
        for (int i = 0; i < count; ++i)
            tree.Add(-1, prefix + std::u16string(1, u'0' + char16_t(i / 10)) +
                             std::u16string(1, u'0' + char16_t(i % 10)));
        tree.InsertTopLevel();
    }
    // Searches the rows the tree holds now, so an item that is scrolled out or under a collapsed
    // parent has no rectangle. That marks the test as failed but does not stop it, and the caller
    // goes on with a default rectangle.
    KxOmWin32Rect RectOf(const KxOmWin32TreeItem* item) {
        for (const KxOmWin32TreeRow& row : tree.GetRows())
            if (row.item == item) return row.textRect;
        ADD_FAILURE() << "no row shows the item";
        return {};
    }
    // The input simulator moves the pointer in screen coordinates, while the rows are in client
    // coordinates.
    wxPoint ScreenOf(int x, int y) { return window->ClientToScreen(wxPoint(x, y)); }
    // Drives the button handlers directly, without X events. The point lies one pixel inside the
    // text rectangle, which keeps it off the expand box to the left. The modifier states are
    // cleared afterwards so that they do not leak into the next gesture.
    void Press(KxOmWin32TreeItem* item, bool shift = false, bool ctrl = false) {
        const KxOmWin32Rect r = RectOf(item);
        tree.SetKeyStates(shift, ctrl, false);
        tree.OnLButtonDown(eMouseKeyLeft, r.left + 1, r.top + 1);
        tree.OnLButtonUp(0, r.left + 1, r.top + 1);
        tree.SetKeyStates(false, false, false);
    }
    int64_t TopIndex() { return tree.GetDisplayIndex(tree.GetTopItem()); }
    // Pixels of a rectangle of the window that satisfy the test.
    template <typename Test>
    int CountPixels(const KxOmWin32Rect& r, Test test) {
        int n = 0;
        // Right and bottom are exclusive, so the number of pixels visited is width times height,
        // the same area the selection test computes. Each pixel is read from the X window on its
        // own, which makes large rectangles slow.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) n += test(KxTestXWindowPixel(window, x, y)) ? 1 : 0;
        return n;
    }

    // Declared first, so it is constructed before the tree and destroyed after it.
    KxTestRuntimeScope runtime;
    wxFrame* frame = nullptr;
    wxWindow* window = nullptr;
    CountedTree tree;
};

TEST_F(KxOmWin32TreeCtrlWindow, AnEmptyTreePaintsOnlyTheWindowColourAndBothBarsReadRangeZero) {
    ASSERT_TRUE(PaintNow());
    const uint32_t background = Rgb(wxSYS_COLOUR_WINDOW);
    const wxSize size = window->GetClientSize();
    EXPECT_EQ(CountPixels({0, 0, size.x, size.y}, [&](uint32_t p) { return p != background; }), 0);
    for (const KxOmWin32ScrollBar* bar : {&tree.GetVerticalBar(), &tree.GetHorizontalBar()}) {
        // With no items the tree's own bars hold max 0 and page 1, the same max as for a single
        // item, since max is the last index and not the count.
        EXPECT_EQ(bar->max, 0);
        EXPECT_EQ(bar->page, 1);
        EXPECT_EQ(bar->pos, 0);
    }
    // Both 0 and 1 are accepted from the native bars, as either leaves nothing to scroll.
    EXPECT_LE(window->GetScrollRange(wxVERTICAL), 1);
    EXPECT_LE(window->GetScrollRange(wxHORIZONTAL), 1);
    EXPECT_EQ(window->GetScrollPos(wxVERTICAL), 0);
}

TEST_F(KxOmWin32TreeCtrlWindow, InsertionOrderExpansionKindsAndDiscardingKeepTheReferencesSound) {
    // The second argument is the sibling to insert after, and null appends. So a and c come out in
    // call order, and b, inserted after a, lands between them: a, b, c. The children a1 and a2
    // follow the same rule.
    KxOmWin32TreeItem* a = tree.InsertItem(nullptr, nullptr);
    EXPECT_EQ(tree.GetFirstItem(), a);
    KxOmWin32TreeItem* c = tree.InsertItem(nullptr, nullptr);
    KxOmWin32TreeItem* b = tree.InsertItem(nullptr, a);
    EXPECT_EQ(a->nextSibling, b);
    EXPECT_EQ(b->nextSibling, c);
    EXPECT_EQ(c->prevSibling, b);
    // A top-level item has the hidden root as its parent, not null, although null was passed to
    // InsertItem.
    EXPECT_EQ(b->parent, tree.GetRoot());
    KxOmWin32TreeItem* a1 = tree.InsertItem(a, nullptr);
    KxOmWin32TreeItem* a2 = tree.InsertItem(a, nullptr);
    EXPECT_EQ(a->firstChild, a1);
    EXPECT_EQ(a1->nextSibling, a2);
    EXPECT_EQ(a1->state, KxOmWin32TreeItem::eNewState);
    EXPECT_EQ(tree.GetPendingKind(), KxOmWin32TreeCtrl::eLayoutEnsureVisible);

    struct Case {
        const char* name;
        int32_t kind;
        bool refuse;
        int32_t result;
        bool expanded;
        bool hasChildren;
    };
    // The cases run in order on the same item and each starts from the state the one before left.
    // The toggle expands because the collapse came first, and both refused cases find the item
    // expanded with its children, which the last one then discards.
    const Case cases[] = {
        {"expand", KxOmWin32TreeCtrl::eExpand, false, 1, true, true},
        {"collapse keeps the children", KxOmWin32TreeCtrl::eCollapse, false, 1, false, true},
        {"toggle expands", KxOmWin32TreeCtrl::eToggle, false, 1, true, true},
        {"refused toggle", KxOmWin32TreeCtrl::eToggle, true, 0, true, true},
        {"refused discard", KxOmWin32TreeCtrl::eDiscard, true, 0, true, true},
        {"discard", KxOmWin32TreeCtrl::eDiscard, false, 1, false, false},
    };
    // The item data of the raw items is 0, a node of the table.
    tree.Add(-1, u"a");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        tree.refuse = k.refuse;
        // A refusal must leave the whole state byte as it was, not just the expanded bit.
        const uint8_t before = a->state;
        EXPECT_EQ(tree.SetExpanded(a, k.kind, 1), k.result);
        if (k.refuse) {
            EXPECT_EQ(a->state, before);
        }
        EXPECT_EQ((a->state & KxOmWin32TreeItem::eExpanded) != 0, k.expanded);
        EXPECT_EQ(a->firstChild != nullptr, k.hasChildren);
    }
    tree.refuse = false;
    // The items a, b and c are left; a1 and a2 went with the discard.
    EXPECT_EQ(tree.GetShownCount(), 3);
    // Discarding clears the expanded-once mark too, so the item no longer counts as one that was
    // opened before.
    EXPECT_EQ(a->state & (KxOmWin32TreeItem::eExpanded | KxOmWin32TreeItem::eExpandedOnce), 0);
}

TEST_F(KxOmWin32TreeCtrlWindow, DiscardingTheChildrenOfTheTopItemsParentMakesItTheTopItem) {
    const int group = tree.Add(-1, u"Group");
    // Letters name the children, so i = 19 is "Child T", the one scrolled to below.
    for (int i = 0; i < 30; ++i) tree.Add(group, u"Child " + std::u16string(1, u'A' + char16_t(i)));
    tree.Add(-1, u"After");
    tree.InsertTopLevel();
    ASSERT_TRUE(FitRows(5));
    KxOmWin32TreeItem* top = tree.Find(u"Group");
    tree.SetExpanded(top, KxOmWin32TreeCtrl::eExpand, 1);
    ASSERT_TRUE(PaintNow());
    EXPECT_EQ(tree.GetTopItem(), top);
    // Group is row 0 and Child A row 1, which puts Child T at 20. As the last of five whole rows
    // it needs row 16, Child P, at the top. The top item is then a child that the discard deletes.
    tree.EnsureVisible(tree.Find(u"Child T"));
    ASSERT_TRUE(PaintNow());
    ASSERT_NE(tree.GetTopItem(), top);
    ASSERT_EQ(tree.GetTopItem()->parent, top);
    // Gives the focus and the anchor an item that is about to be deleted, so that the checks after
    // the discard mean something.
    Press(tree.Find(u"Child T"));
    ASSERT_NE(tree.GetFocusItem(), nullptr);
    tree.SetExpanded(top, KxOmWin32TreeCtrl::eDiscard, 1);
    // Checked before the next paint: the top item, focus and anchor must not point to deleted
    // children even for a moment, since a handler could run before any layout.
    EXPECT_EQ(tree.GetTopItem(), top);
    EXPECT_EQ(tree.GetFocusItem(), nullptr);
    EXPECT_EQ(tree.GetAnchorItem(), nullptr);
    ASSERT_TRUE(PaintNow());
    EXPECT_EQ(tree.GetRows().front().item, top);
    // Group and After remain, and max is the index of the last shown item: 2 - 1 = 1.
    EXPECT_EQ(tree.GetVerticalBar().max, 1);
}

TEST_F(KxOmWin32TreeCtrlWindow, ForgettingTheStatesMakesTheNextPaintAskAgain) {
    Items(5);
    ASSERT_TRUE(PaintNow());
    // The first paint has already asked for the states, so the log is emptied to see just what the
    // second one asks. It must ask nothing, as the answers are kept with the items.
    tree.asked.clear();
    ASSERT_TRUE(PaintNow());
    EXPECT_EQ(tree.CountAsked(KxOmWin32TreeItemInfo::eSelected), 0u);
    EXPECT_EQ(tree.CountAsked(KxOmWin32TreeItemInfo::eContainsSelection), 0u);
    // Null stands for the whole tree here: the next paint asks once per item for each of the two
    // states, 5 and 5.
    tree.ForgetItemStates(nullptr);
    ASSERT_TRUE(PaintNow());
    EXPECT_EQ(tree.CountAsked(KxOmWin32TreeItemInfo::eSelected), 5u);
    EXPECT_EQ(tree.CountAsked(KxOmWin32TreeItemInfo::eContainsSelection), 5u);
}

TEST_F(KxOmWin32TreeCtrlWindow, SelectionGesturesReportTheVirtualsInOrder) {
    Items(6);
    ASSERT_TRUE(FitRows(6));
    KxOmWin32TreeItem* items[6];
    // The pointers stay valid through the test because nothing here discards or reorders items.
    // TakeLog hands over the calls since the last TakeLog, so each check sees one gesture.
    for (int i = 0; i < 6; ++i) items[i] = tree.GetShownItemAt(i);

    // Shift with no anchor selects only the clicked item.
    Press(items[2], true);
    // The number in Begin and End is 0 for Shift and Ctrl gestures and 1 when a plain press
    // replaces the selection.
    EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(0)", "Cleared", "Selected(Item 02)", "End(0)"}));
    Press(items[1]);
    EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(1)", "Cleared", "Selected(Item 01)", "End(1)"}));
    Press(items[4], true);
    EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(0)", "Cleared", "Selected(Item 01)", "Selected(Item 02)",
                                       "Selected(Item 03)", "Selected(Item 04)", "End(0)"}));
    // A Shift press leaves the anchor where the last plain press put it, at Item 01. So the range
    // now runs upwards from 01 to 00, replaces 01 to 04, and is still reported from the top down.
    Press(items[0], true);
    EXPECT_EQ(tree.TakeLog(),
              (Strings{"Begin(0)", "Cleared", "Selected(Item 00)", "Selected(Item 01)", "End(0)"}));

    // A plain press on a selected item changes nothing until the release.
    const KxOmWin32Rect r = RectOf(items[1]);
    // Items 00 and 01 are both selected here. Waiting for the release lets the press become a drag
    // of the whole selection; with no drag the release reduces it to the pressed item.
    tree.OnLButtonDown(eMouseKeyLeft, r.left + 1, r.top + 1);
    EXPECT_TRUE(tree.TakeLog().empty());
    EXPECT_TRUE(tree.IsSelected(items[0]));
    tree.OnLButtonUp(0, r.left + 1, r.top + 1);
    EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(1)", "Cleared", "Selected(Item 01)", "End(1)"}));
    EXPECT_FALSE(tree.IsSelected(items[0]));

    // Ctrl toggles one item.
    Press(items[3], false, true);
    // No "Cleared" is logged, so Item 01 stays selected. The log reads the same when the second
    // press takes the selection away, so the state of the item has to be checked as well.
    EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(0)", "Selected(Item 03)", "End(0)"}));
    EXPECT_TRUE(tree.IsSelected(items[1]));
    EXPECT_TRUE(tree.IsSelected(items[3]));
    Press(items[3], false, true);
    EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(0)", "Selected(Item 03)", "End(0)"}));
    EXPECT_FALSE(tree.IsSelected(items[3]));
    // The table's own record must agree with the item. Items adds its nodes in order, so node 3 is
    // Item 03.
    EXPECT_FALSE(tree.nodes[3].selected);
}

TEST_F(KxOmWin32TreeCtrlWindow, KeysStepClearExpandAndCopy) {
    const int group = tree.Add(-1, u"Group");
    tree.Add(group, u"Child");
    for (int i = 0; i < 20; ++i) tree.Add(-1, u"Row " + std::u16string(1, u'A' + char16_t(i)));
    tree.InsertTopLevel();
    ASSERT_TRUE(FitRows(8));
    KxOmWin32TreeItem* groupItem = tree.Find(u"Group");
    Press(groupItem);
    tree.TakeLog();
    // Right takes two steps: on a collapsed item it expands and keeps the focus, on an expanded
    // one it moves to the first child. Left on the child, which has nothing to collapse, goes back
    // to the parent.
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkRight), 1);
    EXPECT_TRUE(groupItem->state & KxOmWin32TreeItem::eExpanded);
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkRight), 1);
    EXPECT_EQ(tree.GetFocusItem(), tree.Find(u"Child"));
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkLeft), 1);
    EXPECT_EQ(tree.GetFocusItem(), groupItem);
    EXPECT_TRUE(tree.IsSelected(groupItem));
    tree.TakeLog();

    for (uint32_t key : {KxOmWin32TreeCtrl::eVkDown, KxOmWin32TreeCtrl::eVkUp}) {
        // Ctrl with an arrow empties the selection but keeps the focus, so each round has to
        // select the group again first.
        Press(groupItem);
        tree.TakeLog();
        tree.SetKeyStates(false, true, false);
        EXPECT_EQ(tree.OnKeyDown(key), 1);
        EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(1)", "Cleared", "End(1)"}));
        EXPECT_EQ(tree.GetFirstSelected(), nullptr);
        EXPECT_EQ(tree.GetFocusItem(), groupItem);
        tree.SetKeyStates(false, false, false);
    }
    Press(groupItem);
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkDown), 1);
    EXPECT_EQ(tree.GetFocusItem(), tree.Find(u"Child"));
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkNext), 1);
    // The focus was on Child at index 1, and a page moves it by the number of visible rows.
    EXPECT_EQ(tree.GetDisplayIndex(tree.GetFocusItem()), 1 + tree.GetVisibleRowCount());
    // More pages than the 22 shown items need, so the focus must stop at the last one, Row T,
    // instead of running off the end. Down stops there too.
    for (int i = 0; i < 5; ++i) tree.OnKeyDown(KxOmWin32TreeCtrl::eVkNext);
    EXPECT_EQ(tree.GetFocusItem(), tree.Find(u"Row T"));
    tree.OnKeyDown(KxOmWin32TreeCtrl::eVkDown);
    EXPECT_EQ(tree.GetFocusItem(), tree.Find(u"Row T"));
    EXPECT_TRUE(tree.IsSelected(tree.Find(u"Row T")));

    // Ctrl+C copies the first selected item's text; with nothing selected the clipboard stays.
    tree.SetKeyStates(false, true, false);
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkC), 1);
    auto clipboardText = [] {
        // The two marker texts tell a clipboard that did not open from one that holds no text, and
        // neither can pass for a row. An opened clipboard must be closed again, or others cannot
        // use it.
        wxTextDataObject data;
        if (!wxTheClipboard->Open()) return wxString("<closed>");
        const bool got = wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        return got ? data.GetText() : wxString("<none>");
    };
    EXPECT_EQ(clipboardText(), "Row T");
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkDown), 1);  // Ctrl+Down clears
    EXPECT_EQ(tree.GetFirstSelected(), nullptr);
    // The key still counts as handled with nothing selected, and the earlier text stays on the
    // clipboard.
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkC), 1);
    EXPECT_EQ(clipboardText(), "Row T");
    tree.SetKeyStates(false, false, false);
    // Without Ctrl the same key is not the tree's, and 0 says so.
    EXPECT_EQ(tree.OnKeyDown(KxOmWin32TreeCtrl::eVkC), 0);
}

TEST_F(KxOmWin32TreeCtrlWindow, ScrollingMovesTheTopItemAndTheBarsFollowEachPaint) {
    Items(100);
    ASSERT_TRUE(FitRows(10));
    // The thumb is the whole rows, fewer when the top item is within them of the end.
    auto barsRead = [&](int64_t top) {
        EXPECT_EQ(TopIndex(), top);
        EXPECT_EQ(window->GetScrollPos(wxVERTICAL), top);
        // With 100 items and 10 rows, a top of 90 still gives a thumb of 10, while a top of 99
        // gives 1, as one item is left to show.
        EXPECT_EQ(window->GetScrollThumb(wxVERTICAL), std::min<int64_t>(10, 100 - top));
        EXPECT_EQ(window->GetScrollRange(wxVERTICAL), 100);
    };
    tree.OnVScroll(6, 0);
    ASSERT_TRUE(PaintNow());
    barsRead(0);
    // Item 19 as the last of ten rows puts item 19 - 9 = 10 at the top.
    tree.EnsureVisible(tree.GetShownItemAt(19));  // below: it becomes the last whole row
    ASSERT_TRUE(PaintNow());
    barsRead(10);
    // Counts the tree's requests to repaint. Item 15 lies within rows 10 to 19, so the call must
    // do nothing at all.
    const uint64_t repaints = tree.CountRepaints();
    tree.EnsureVisible(tree.GetShownItemAt(15));  // inside the rows: no repaint
    EXPECT_EQ(tree.CountRepaints(), repaints);
    EXPECT_EQ(TopIndex(), 10);
    tree.OnMouseWheel(120, 120);  // one notch forward: three rows up
    ASSERT_TRUE(PaintNow());
    barsRead(7);
    tree.EnsureVisible(tree.GetShownItemAt(2));  // above: it becomes the top item
    ASSERT_TRUE(PaintNow());
    barsRead(2);
    // Two notches back are six rows down: 2 + 6 = 8.
    tree.OnMouseWheel(-240, 120);
    ASSERT_TRUE(PaintNow());
    barsRead(8);

    struct Case {
        const char* name;
        int32_t code;
        int32_t position;
        int64_t top;
    };
    const Case cases[] = {
        {"page down", 3, 0, 18},    {"line down", 1, 0, 19},      {"page up", 2, 0, 9},
        {"line up", 0, 0, 8},       {"bottom", 7, 0, 99},         {"top", 6, 0, 0},
        {"thumb track", 5, 42, 42}, {"thumb release", 4, 61, 61}, {"code 8 does nothing", 8, 0, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tree.OnVScroll(c.code, c.position);
        ASSERT_TRUE(PaintNow());
        barsRead(c.top);
    }
    // PageDown stops when the last item is on the bottom row.
    tree.OnVScroll(6, 0);
    // Nine pages reach 90, where items 90 to 99 fill the ten rows; the other three must change
    // nothing.
    for (int i = 0; i < 12; ++i) tree.OnVScroll(3, 0);
    ASSERT_TRUE(PaintNow());
    barsRead(90);
    // A thumb past the shown items leaves no top item until the layout takes the first.
    tree.OnVScroll(5, 500);
    EXPECT_EQ(tree.GetTopItem(), nullptr);
    // A line step has no top item to start from, so the layout falls back to item 0 and not to 1.
    tree.OnVScroll(1, 0);
    ASSERT_TRUE(PaintNow());
    barsRead(0);
}

TEST_F(KxOmWin32TreeCtrlWindow, TheHorizontalBarSpansTheWidestRowInStepsOfTen) {
    tree.Add(-1, u"A row whose text is far wider than the narrow window of this test");
    tree.Add(-1, u"Short");
    tree.InsertTopLevel();
    ASSERT_TRUE(FitRows(4, 120));
    const uint32_t width = tree.GetContentWidth();
    ASSERT_GT(width, 120u);
    // The tree's max is the last pixel column and so one less than the width, while the native
    // range is the width itself.
    EXPECT_EQ(tree.GetHorizontalBar().max, int32_t(width) - 1);
    EXPECT_EQ(window->GetScrollRange(wxHORIZONTAL), int32_t(width));
    EXPECT_EQ(window->GetScrollThumb(wxHORIZONTAL), 120);
    // Taken at offset 0, as the base for the shifted rows: at offset 20 the text must start 20
    // pixels further left.
    const int32_t left = tree.GetRows().front().textRect.left;
    struct Case {
        int32_t code;
        int32_t offset;
    };
    // The cases build on each other from offset 0: 10, then 20, as a page is ten pixels like a
    // line, then back to 10 and 0. The repeated code 2 shows that the offset does not go below 0.
    const Case cases[] = {{1, 10}, {3, 20}, {0, 10}, {2, 0}, {2, 0}, {5, 33}, {6, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The position 33 is passed with every code, so a code that wrongly used it would show;
        // code 5 alone takes it.
        tree.OnHScroll(c.code, 33);
        ASSERT_TRUE(PaintNow());
        EXPECT_EQ(tree.GetHorizontalOffset(), c.offset);
        EXPECT_EQ(window->GetScrollPos(wxHORIZONTAL), c.offset);
        EXPECT_EQ(tree.GetRows().front().textRect.left, left - c.offset);
    }
    for (int i = 0; i < 100; ++i) tree.OnHScroll(1, 0);
    // The offset stops at the bar's max less the visible width, which need not be a multiple of
    // ten: a width of 400 ends at 279. The hundred steps cover 1000 pixels, enough for content up
    // to 1121 wide.
    EXPECT_EQ(tree.GetHorizontalOffset(), int32_t(width) - 120 - 1);
}

TEST_F(KxOmWin32TreeCtrlWindow, PixelsShowTheSelectionItemColoursTheExpandBoxAndTheDisabledLook) {
    const int group = tree.Add(-1, u"mmmm group");
    tree.Add(group, u"child");
    const int red = tree.Add(-1, u"mmmm red");
    tree.nodes[size_t(red)].colour[0] = 1;
    tree.Add(-1, u"mmmm selected");
    tree.InsertTopLevel();
    ASSERT_TRUE(PaintNow());
    // The row height of the window's font, normal and bold.
    wxClientDC measure(window);
    // One height serves normal and bold rows, so the taller font decides, plus two pixels and with
    // 16 as the least. A character height of 12 gives 14 and so stays at 16; one of 17 gives 19.
    int32_t rowHeight = 16;
    for (const wxFont& font : {window->GetFont(), window->GetFont().Bold()}) {
        measure.SetFont(font);
        rowHeight = std::max(rowHeight, int32_t(measure.GetCharHeight()) + 2);
    }
    EXPECT_EQ(tree.GetRowHeight(), rowHeight);
    Press(tree.Find(u"mmmm selected"));
    ASSERT_TRUE(PaintNow());
    // Three rows for four nodes, since the group is collapsed and hides its child.
    ASSERT_EQ(tree.GetRows().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(tree.GetRows()[i].textRect.left, 12 * 2 + 2);
        EXPECT_EQ(tree.GetRows()[i].textRect.top, int32_t(i) * rowHeight);
    }

    const KxOmWin32Rect selected = tree.GetRows()[2].textRect;
    const uint32_t highlight = Rgb(wxSYS_COLOUR_HIGHLIGHT);
    const int area = (selected.right - selected.left) * (selected.bottom - selected.top);
    // The letters cover part of the highlight, hence more than half and not the whole area.
    EXPECT_GT(CountPixels(selected, [&](uint32_t p) { return p == highlight; }), area / 2);

    const KxOmWin32Rect redRect = tree.GetRows()[1].textRect;
    // Ranges instead of one exact red, because smoothed letters blend with the background at their
    // edges.
    EXPECT_GT(CountPixels(redRect, [](uint32_t p) { return Red(p) > 160 && Green(p) < 90 && Blue(p) < 90; }),
              5);

    // The plus of the collapsed group: box at text left - 12, text top + height / 2 - 4.
    const KxOmWin32Rect g = tree.GetRows()[0].textRect;
    // With the text at left 26, top 0 and a row height of 18, the box starts at x = 14, y = 5.
    const int bx = g.left - 12, by = g.top + (g.bottom - g.top) / 2 - 4;
    const uint32_t background = Rgb(wxSYS_COLOUR_WINDOW);
    // Compares with the window colour by distance, so it also holds for light strokes on a dark
    // theme. Just the red channel is looked at.
    auto dark = [&](int x, int y) {
        const uint32_t p = KxTestXWindowPixel(window, x, y);
        return std::abs(Red(p) - Red(background)) > 60;
    };
    // Both strokes run from 2 to 6 and cross at 4, 4. The two points tested after the loop lie off
    // the strokes and must stay background, or a filled block would pass as a plus.
    for (int i = 2; i <= 6; ++i) {
        EXPECT_TRUE(dark(bx + i, by + 4)) << "minus at " << i;
        EXPECT_TRUE(dark(bx + 4, by + i)) << "plus at " << i;
    }
    EXPECT_FALSE(dark(bx + 2, by + 2));
    EXPECT_FALSE(dark(bx + 6, by + 6));

    // A disabled GTK widget keeps its last picture on the screen, so the disabled look is taken from
    // the window's paint into a bitmap of its client size.
    window->Disable();
    const wxSize size = window->GetClientSize();
    // 24 bits leave no alpha channel, so the colours read back are those that were drawn.
    wxBitmap bitmap(size.x, size.y, 24);
    {
        // The braces end the memory DC before the conversion, because a bitmap should not be read
        // while it is still selected into a DC.
        wxMemoryDC dc(bitmap);
        tree.PaintInto(&dc);
    }
    const wxImage image = bitmap.ConvertToImage();
    // Packs in the same layout as Rgb, so that the channel readers and the comparison with the
    // face colour work on it.
    auto pixel = [&](int x, int y) {
        return (uint32_t(image.GetRed(x, y)) << 16) | (uint32_t(image.GetGreen(x, y)) << 8) |
               image.GetBlue(x, y);
    };
    const uint32_t face = Rgb(wxSYS_COLOUR_BTNFACE);
    EXPECT_EQ(pixel(size.x - 2, size.y - 2), face);
    // The group and the red row, but not the selected one. The red row matters most: disabled, it
    // must lose its own colour.
    for (size_t i = 0; i < 2; ++i) {
        const KxOmWin32Rect r = tree.GetRows()[i].textRect;
        int drawn = 0, coloured = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t p = pixel(x, y);
                drawn += p != face;
                // In a grey pixel the channels are nearly equal; a gap over 12 counts as colour.
                // The background is counted too, so the check relies on a theme whose face colour
                // is itself close to grey.
                coloured += std::abs(Red(p) - Green(p)) > 12 || std::abs(Green(p) - Blue(p)) > 12;
            }
        EXPECT_GT(drawn, 5);
        EXPECT_EQ(coloured, 0);
    }
}

TEST_F(KxOmWin32TreeCtrlWindow, RealClicksExpandToggleAndStartOneDrag) {
    const int group = tree.Add(-1, u"Group");
    tree.Add(group, u"Child");
    const int other = tree.Add(-1, u"Other");
    tree.Add(other, u"Other child");
    tree.InsertTopLevel();
    tree.SetDragAllowed(true);
    ASSERT_TRUE(PaintNow());
    wxUIActionSimulator simulator;
    KxOmWin32TreeItem* groupItem = tree.Find(u"Group");
    KxOmWin32Rect r = RectOf(groupItem);
    // The box starts 12 pixels left of the text and its centre is 4 further in, hence 8 to the
    // left.
    simulator.MouseMove(ScreenOf(r.left - 8, (r.top + r.bottom) / 2));
    simulator.MouseClick();
    ASSERT_TRUE(KxTestWaitFor("the group expanded by its box",
                              [&] { return (groupItem->state & KxOmWin32TreeItem::eExpanded) != 0; }));
    ASSERT_TRUE(KxTestSettle());
    // The log holds no selection calls: a click on the box expands without selecting.
    EXPECT_TRUE(tree.TakeLog() == Strings{"CanExpand(Group,0)"});

    // The child now shown pushes Other down a row, so its rectangle has to be read again after a
    // paint.
    ASSERT_TRUE(PaintNow());
    KxOmWin32TreeItem* otherItem = tree.Find(u"Other");
    r = RectOf(otherItem);
    simulator.MouseMove(ScreenOf(r.left + 3, (r.top + r.bottom) / 2));
    simulator.MouseDblClick();
    ASSERT_TRUE(KxTestWaitFor("the other item expanded by the double click",
                              [&] { return (otherItem->state & KxOmWin32TreeItem::eExpanded) != 0; }));
    ASSERT_TRUE(KxTestSettle());
    // The first press selects and the second expands. The selection is reported once, although the
    // button went down twice.
    EXPECT_EQ(tree.TakeLog(),
              (Strings{"Begin(1)", "Cleared", "Selected(Other)", "End(1)", "CanExpand(Other,0)"}));

    // A press on the selected item, then moves past the drag threshold with the button held.
    ASSERT_TRUE(PaintNow());
    r = RectOf(otherItem);
    const wxPoint start = ScreenOf(r.left + 3, (r.top + r.bottom) / 2);
    simulator.MouseMove(start);
    simulator.MouseDown();
    ASSERT_TRUE(KxTestSettle());
    // The tree remembers the pressed item while the button is down; that is where the drag starts
    // from.
    EXPECT_TRUE(tree.GetClick().item == otherItem);
    // Two pixels past the threshold, so the first move already leaves the drag rectangle.
    const int step = KxOmWin32DragThresholdX() + 2;
    simulator.MouseMove(start + wxPoint(step, 0));
    ASSERT_TRUE(KxTestWaitFor("the drag's data asked", [&] { return tree.dragDataAsked > 0; }));
    // Further moves with the button held must not start a second drag, which the count of 1 below
    // confirms.
    simulator.MouseMove(start + wxPoint(2 * step, 0));
    simulator.MouseMove(start + wxPoint(3 * step, 0));
    simulator.MouseUp();
    ASSERT_TRUE(KxTestSettle());
    EXPECT_EQ(tree.dragDataAsked, 1);
    EXPECT_TRUE(tree.IsSelected(otherItem));
}

TEST_F(KxOmWin32TreeCtrlWindow, ARightClickSelectsTheItemAloneAndTheParentGetsItsContextMenu) {
    Items(4);
    ASSERT_TRUE(FitRows(4));
    Press(tree.GetShownItemAt(0));
    Press(tree.GetShownItemAt(1), true);
    tree.TakeLog();
    int menus = 0;
    // A context menu event travels up from the child window to its parents, so the frame sees one
    // the tree leaves alone.
    frame->Bind(wxEVT_CONTEXT_MENU, [&](wxContextMenuEvent&) { ++menus; });
    wxUIActionSimulator simulator;
    const KxOmWin32Rect r = tree.GetRows()[2].textRect;
    simulator.MouseMove(ScreenOf(r.left + 3, (r.top + r.bottom) / 2));
    simulator.MouseClick(wxMOUSE_BTN_RIGHT);
    ASSERT_TRUE(KxTestWaitFor("the parent's context menu", [&] { return menus > 0; }));
    // Item 02 lies outside the selected pair, so the right click replaces the selection as a plain
    // press does.
    EXPECT_EQ(tree.TakeLog(), (Strings{"Begin(1)", "Cleared", "Selected(Item 02)", "End(1)"}));
    EXPECT_EQ(tree.GetFocusItem(), tree.GetShownItemAt(2));
    EXPECT_FALSE(tree.IsSelected(tree.GetShownItemAt(0)));
    EXPECT_TRUE(tree.IsSelected(tree.GetShownItemAt(2)));
}

TEST_F(KxOmWin32TreeCtrlWindow, AWheelNotchForwardScrollsThreeRowsUp) {
    Items(100);
    ASSERT_TRUE(FitRows(10));
    tree.OnVScroll(6, 0);
    tree.EnsureVisible(tree.GetShownItemAt(19));
    ASSERT_TRUE(PaintNow());
    ASSERT_EQ(TopIndex(), 10);
    // X sends button events to the window under the pointer, so the pointer has to be over the
    // rows first.
    const wxPoint inside = ScreenOf(40, 20);
    wxUIActionSimulator().MouseMove(inside);
    ASSERT_TRUE(KxTestSettle());
    // X button 4 is one notch of the wheel forward.
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XTestFakeButtonEvent(display, 4, True, CurrentTime);
    XTestFakeButtonEvent(display, 4, False, CurrentTime);
    // Xlib keeps requests in a buffer; the flush sends the faked press and release now instead of
    // at some later call.
    XFlush(display);
    ASSERT_TRUE(KxTestWaitFor("three rows up", [&] { return TopIndex() == 7; }));
    // Checked again after the events have run out: a notch handled twice would go on from 7 to 4.
    ASSERT_TRUE(KxTestSettle());
    EXPECT_EQ(TopIndex(), 7);
}

TEST_F(KxOmWin32TreeCtrlWindow, AnInactiveControlLeavesItsInputToTheWindow) {
    Items(3);
    ASSERT_TRUE(PaintNow());
    // From here on both the click and the key must leave no trace in the log or the focus.
    tree.active = false;
    wxUIActionSimulator simulator;
    const KxOmWin32Rect r = tree.GetRows()[1].textRect;
    simulator.MouseMove(ScreenOf(r.left + 3, (r.top + r.bottom) / 2));
    simulator.MouseClick();
    simulator.Char(WXK_DOWN);
    ASSERT_TRUE(KxTestSettle());
    EXPECT_TRUE(tree.TakeLog().empty());
    EXPECT_EQ(tree.GetFocusItem(), nullptr);
    ASSERT_TRUE(PaintNow());  // paints go on
    tree.active = true;
    // Another row, so that the click is no double click of the first.
    const KxOmWin32Rect other = tree.GetRows()[0].textRect;
    simulator.MouseMove(ScreenOf(other.right - 2, (other.top + other.bottom) / 2));
    simulator.MouseClick();
    ASSERT_TRUE(
        KxTestWaitFor("the item selected once active", [&] { return tree.GetFocusItem() != nullptr; }));
}

TEST_F(KxOmWin32TreeCtrlWindow, RealKeysReachTheKeyboardRulesWithPlusAndMinusReadAsCharacters) {
    tree.Add(-1, u"First");
    const int group = tree.Add(-1, u"Group");
    tree.Add(group, u"Child");
    tree.InsertTopLevel();
    ASSERT_TRUE(PaintNow());
    wxUIActionSimulator simulator;
    const KxOmWin32Rect r = RectOf(tree.Find(u"First"));
    simulator.MouseMove(ScreenOf(r.left + 3, (r.top + r.bottom) / 2));
    simulator.MouseClick();
    ASSERT_TRUE(
        KxTestWaitFor("the first item focused", [&] { return tree.GetFocusItem() == tree.Find(u"First"); }));
    // Faked keys go to whichever window has the keyboard focus, so it must have arrived before the
    // first one is sent.
    ASSERT_TRUE(KxTestWaitFor("the window focused", [&] { return window->HasFocus(); }));
    simulator.Char(WXK_DOWN);
    KxOmWin32TreeItem* groupItem = tree.Find(u"Group");
    ASSERT_TRUE(KxTestWaitFor("the group focused by Down", [&] { return tree.GetFocusItem() == groupItem; }));
    // Text types a character, whichever key and Shift state the layout needs for it, while the
    // keypad's plus further down arrives as a key of its own. Both must expand.
    simulator.Text("+");
    ASSERT_TRUE(KxTestWaitFor("the group expanded by '+'",
                              [&] { return (groupItem->state & KxOmWin32TreeItem::eExpanded) != 0; }));
    simulator.Text("-");
    ASSERT_TRUE(KxTestWaitFor("the group collapsed by '-'",
                              [&] { return (groupItem->state & KxOmWin32TreeItem::eExpanded) == 0; }));
    simulator.Char(WXK_NUMPAD_ADD);
    ASSERT_TRUE(KxTestWaitFor("the group expanded by the keypad's plus",
                              [&] { return (groupItem->state & KxOmWin32TreeItem::eExpanded) != 0; }));
    // The group is expanded at this point, so Right moves on to the child instead of expanding.
    simulator.Char(WXK_RIGHT);
    ASSERT_TRUE(KxTestWaitFor("the child selected by Right",
                              [&] { return tree.GetFocusItem() == tree.Find(u"Child"); }));
}

TEST_F(KxOmWin32TreeCtrlWindow, AClippedRowShowsItsTipOverItsTextAndARowThatFitsShowsNone) {
    tree.Add(-1, u"A row far too long to fit in this narrow window");
    tree.Add(-1, u"Fits");
    tree.InsertTopLevel();
    ASSERT_TRUE(FitRows(4, 140));
    ASSERT_EQ(tree.GetRows().size(), 2u);
    // A row carries its text just when it is clipped; an empty text marks a row that fits and
    // needs no tip. That is why the tooltip window has one tool for the two rows.
    EXPECT_FALSE(tree.GetRows()[0].text.empty());
    EXPECT_TRUE(tree.GetRows()[1].text.empty());
    KxOmWin32TooltipWindow* tip = tree.GetTooltipWindow();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->CountTools(), 1u);

    wxUIActionSimulator simulator;
    const KxOmWin32Rect fits = tree.GetRows()[1].textRect;
    simulator.MouseMove(ScreenOf(fits.left + 3, fits.top + 3));
    ASSERT_TRUE(KxTestSettle());
    // Waits 100 ms past the delay after which a tip would appear. Checked any sooner, a missing
    // tip would prove nothing.
    ASSERT_TRUE(KxTestWaitForTimer(KxOmWin32TooltipWindow::eInitialDelayMs + 100));
    EXPECT_FALSE(tip->IsTipShown());

    const KxOmWin32Rect clipped = tree.GetRows()[0].textRect;
    simulator.MouseMove(ScreenOf(clipped.left + 5, clipped.top + 3));
    ASSERT_TRUE(KxTestWaitFor("the clipped row's tip", [&] { return tip->IsTipShown(); }));
    EXPECT_EQ(tip->GetTipText(), "A row far too long to fit in this narrow window");
    EXPECT_EQ(tip->GetShownTool(), 1);
    ASSERT_TRUE(KxTestSettle());
    const wxPoint text = tip->GetTextScreenPosition();
    const wxPoint wanted = ScreenOf(clipped.left, clipped.top);
    // The tip's text lies exactly over the row's own text, so the row seems to continue past the
    // window's edge. One pixel of rounding is allowed.
    EXPECT_LE(std::abs(text.x - wanted.x), 1);
    EXPECT_LE(std::abs(text.y - wanted.y), 1);
}

// A drag source whose owner makes no data.
class Source : public KxOmWin32DragSource {
public:
    int32_t QueryInterface(KxOmWin32Interface, void** out) override {
        *out = this;
        return eKxOmOk;
    }
    // No references are counted, because the object lives on the test's stack and its scope ends
    // it.
    uint32_t AddRef() override { return 0; }
    uint32_t Release() override { return 0; }
    // Counts the request and offers nothing, so DoDrag has no data to drag and returns without any
    // effect.
    wxDataObject* CreateDragData(uintptr_t, intptr_t) override {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

TEST(KxOmWin32DragSource, OneDragStartsPerPressOnceThePointerLeavesTheDragRectangle) {
    Source source;
    const int32_t dx = KxOmWin32DragThresholdX(), dy = KxOmWin32DragThresholdY();
    EXPECT_GT(dx, 0);
    EXPECT_GT(dy, 0);
    EXPECT_FALSE(source.ShouldStartDrag(eMouseKeyLeft, 100, 100));  // neither enabled nor armed
    source.enabled = 1;
    // Enabling alone is not enough: the press has to be recorded with its button and position
    // before a move can start a drag.
    source.Arm(eMouseKeyLeft, 10, 10);
    struct Case {
        const char* name;
        uint64_t keys;
        int32_t x, y;
        bool starts;
    };
    // The cases share one press at 10, 10. With a threshold of 4, x = 13 is still inside and x =
    // 14 starts the drag. The case with the button released must not use up the press, since the
    // next one still starts; that start does, so the last case fails however far the pointer goes.
    const Case cases[] = {
        {"inside the rectangle", eMouseKeyLeft, 10 + dx - 1, 10 - dy + 1, false},
        {"button released", 0, 10 + dx, 10, false},
        {"right of it", eMouseKeyLeft, 10 + dx, 10, true},
        {"a second time before the next press", eMouseKeyLeft, 10 + 3 * dx, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(source.ShouldStartDrag(c.keys, c.x, c.y), c.starts);
    }
    // A new press arms the source again, and leaving the rectangle upwards is enough without any
    // sideways move.
    source.Arm(eMouseKeyLeft, 10, 10);
    EXPECT_TRUE(source.ShouldStartDrag(eMouseKeyLeft, 10, 10 - dy));
    EXPECT_EQ(source.DoDrag(0, 0), eKxOmEffectNone);
    EXPECT_EQ(source.asked, 1);

    // The first argument cancels even while the button is held. Without it, no button left down
    // means drop, and a button still held, the right one as well, means go on.
    EXPECT_EQ(source.QueryContinueDrag(1, eMouseKeyLeft), eKxOmDragCancel);
    EXPECT_EQ(source.QueryContinueDrag(0, 0), eKxOmDragDrop);
    EXPECT_EQ(source.QueryContinueDrag(0, eMouseKeyRight), eKxOmOk);
    EXPECT_EQ(source.GiveFeedback(eKxOmEffectMove), eKxOmUseDefaultCursors);
}

TEST(KxOmWin32BuiltInDataObject, HoldsItsEightBytesInTheBuiltInFormatOnly) {
    {
        // Made outside the format's component it answers for no format: it copies nothing out.
        KxOmWin32BuiltInDataObject outside(7);
        uint64_t copy = 0;
        // Before Init there is no format to answer for, so the size is 0 although the object was
        // given a payload.
        EXPECT_EQ(outside.GetDataSize(), 0u);
        EXPECT_FALSE(outside.GetDataHere(&copy));
    }
    KxOmWin32DragDropData::Init();
    {
        // The object lives in its own block so that it is gone before Term takes the format away.
        KxOmWin32BuiltInDataObject data(0x0123456789ABCDEFull);
        EXPECT_EQ(data.GetFormat(), *KxOmWin32DragDropData::GetFormat());
        const void* bytes = nullptr;
        size_t size = 0;
        ASSERT_TRUE(data.GetDataForFormat(*KxOmWin32DragDropData::GetFormat(), &bytes, &size));
        EXPECT_EQ(size, 8u);
        EXPECT_EQ(*static_cast<const uint64_t*>(bytes), 0x0123456789ABCDEFull);
        EXPECT_FALSE(data.GetDataForFormat(wxDataFormat(wxDF_UNICODETEXT), &bytes, &size));
        uint64_t copy = 0;
        EXPECT_EQ(data.GetDataSize(), 8u);
        EXPECT_TRUE(data.GetDataHere(&copy));
        EXPECT_EQ(copy, 0x0123456789ABCDEFull);
        // A size other than eight bytes is refused and the payload stays whole, so no half-written
        // value can come out.
        EXPECT_FALSE(data.SetData(4, &copy));
        EXPECT_EQ(data.payload, 0x0123456789ABCDEFull) << "kept";
        const uint64_t other = 42;
        EXPECT_TRUE(data.SetData(8, &other));
        EXPECT_EQ(data.payload, 42u);
    }
    KxOmWin32DragDropData::Term();
}

TEST_F(KxOmWin32TreeCtrlWindow, AnswersTheDropSourceInterfaceAndListsNoDropFormat) {
    void* out = nullptr;
    EXPECT_EQ(tree.QueryInterface(KxOmWin32Interface::eDropSource, &out), eKxOmOk);
    // The cast gives the address of the drag source part inside the tree, which need not be the
    // address of the tree itself.
    EXPECT_EQ(out, static_cast<KxOmWin32DragSource*>(&tree));
    EXPECT_EQ(tree.QueryInterface(KxOmWin32Interface::eDataObject, &out), eKxOmNoInterface);
    // A refused interface also clears the pointer, which still held the address from the query
    // before.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(tree.CollectFormats(), 0);
}

}  // namespace tree_ctrl_x11_gui_test
