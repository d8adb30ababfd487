// The tree control without a window: display indices kept along the ancestor chain agree with a
// walk, bad input changes nothing, missing texts and odd colours draw soundly, and discarding items
// leaves no reference to them.
#include "win32/tree_ctrl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testing/runtime_scope.h"
#include "win32/tree_ctrl_testing.h"

namespace tree_ctrl_test {

using tree_ctrl_testing::FixedPainter;
using tree_ctrl_testing::TableTree;

// Records the texts drawn and their inks.
class RecordingPainter : public FixedPainter {
public:
    // Keeps only what the colour test compares; the characters and the position are dropped.
    struct Text {
        int32_t length;
        Ink ink;
        uint32_t rgb;
    };
    // Measuring still comes from FixedPainter, so a recorded length belongs to a row laid out at 6
    // pixels a character.
    void DrawText(const char16_t*, int32_t length, bool, int32_t, int32_t, Ink ink, uint32_t rgb) override {
        texts.push_back({length, ink, rgb});
    }
    std::vector<Text> texts;
};

// A tree whose owner asks for the scroll bars' reset.
class ResettingTree : public TableTree {
public:
    // Only asks for the reset; the test paints before it looks at the result.
    void ResetBars() { SetPendingLayout(nullptr, eLayoutResetBars); }
};

// A fixed sequence of pseudo-random numbers.
class Sequence {
public:
    // A linear congruential step modulo 2^64. The low bits of such a generator repeat quickly, so
    // the result is taken from the top 31. It lies in 0 to below - 1, and below must not be 0.
    uint32_t Next(uint32_t below) {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t((m_state >> 33) % below);
    }

private:
    // The seed is fixed, so a failing step number from the trace comes back on the next run.
    uint64_t m_state = 12345;
};

class KxOmWin32TreeCtrlModel : public ::testing::Test {
protected:
    // A member of the fixture, so it is there before a test's tree is made and goes after that
    // tree is destroyed.
    KxTestRuntimeScope runtime;
};

TEST_F(KxOmWin32TreeCtrlModel, DisplayIndicesAgreeWithAWalkThroughInsertsExpansionsAndDiscards) {
    struct Tree : KxOmWin32TreeCtrl {};
    Tree tree;
    tree.SetClientSize(200, 160);
    Sequence random;
    std::vector<KxOmWin32TreeItem*> shown;
    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE(step);
        shown.clear();
        // The walk by NextVisible is the reference that the counted indices are held against.
        for (KxOmWin32TreeItem* x = tree.GetFirstItem(); x; x = tree.NextVisible(x)) shown.push_back(x);
        ASSERT_EQ(tree.GetShownCount(), int64_t(shown.size()));
        // The stride grows with the list, so a step checks at most 50 items: 120 shown items give
        // a stride of 3 and 40 checks. Index 0 is checked whenever the list is not empty.
        for (size_t i = 0; i < shown.size(); i += 1 + shown.size() / 50) {
            ASSERT_EQ(tree.GetDisplayIndex(shown[i]), int64_t(i));
            ASSERT_EQ(tree.GetShownItemAt(int64_t(i)), shown[i]);
            ASSERT_EQ(tree.PreviousVisible(shown[i]), i ? shown[i - 1] : nullptr);
        }
        // One past the end must give null; on an empty tree this asks for index 0.
        ASSERT_EQ(tree.GetShownItemAt(int64_t(shown.size())), nullptr);
        // With nothing shown the pick is null, so the operations below also get a null item. No
        // number is drawn in that case.
        KxOmWin32TreeItem* pick = shown.empty() ? nullptr : shown[random.Next(uint32_t(shown.size()))];
        switch (random.Next(9)) {
            case 0:
            case 1:
            case 2:
                tree.InsertItem(pick, nullptr);
                break;
            case 3:
                // The pick comes from any depth, so the second argument need not be a child of the
                // root.
                tree.InsertItem(nullptr, pick);
                break;
            case 4:
            case 5:
                tree.SetExpanded(pick, KxOmWin32TreeCtrl::eExpand, 1);
                break;
            case 6:
                tree.SetExpanded(pick, KxOmWin32TreeCtrl::eCollapse, 1);
                break;
            case 7:
                // One draw in ten discards instead of toggling, about one step in 90.
                tree.SetExpanded(
                    pick, random.Next(10) ? KxOmWin32TreeCtrl::eToggle : KxOmWin32TreeCtrl::eDiscard, 1);
                break;
            default:
                // About one step in 360 empties the whole tree, so the run also covers growing
                // again from nothing.
                if (random.Next(40) == 0) tree.DeleteChildren(tree.GetRoot(), tree.GetRoot());
                break;
        }
    }
}

TEST_F(KxOmWin32TreeCtrlModel, KeysWheelAndScrollCodesWithoutItemsOrFocusChangeNothing) {
    TableTree tree;
    tree.SetClientSize(200, 160);
    FixedPainter painter;
    tree.PaintWith(&painter);
    for (uint32_t key : {8u, 33u, 34u, 37u, 38u, 39u, 40u, 67u, 107u, 109u, 0xBBu, 0xBDu, 0u}) {
        SCOPED_TRACE(key);
        // The states are shift, control and alt, in the order HandleEvent passes them; key 67
        // alone is sent with control down.
        tree.SetKeyStates(false, key == 67u, false);
        tree.OnKeyDown(key);
    }
    // ScrollCode makes 0 to 7 and gives -1 for other events, so -1, 8 and 9 are codes without a
    // meaning there.
    for (int32_t code = -1; code <= 9; ++code) {
        tree.OnVScroll(code, 5);
        tree.OnHScroll(code, 5);
    }
    tree.OnMouseWheel(360, 120);
    // The delta is 0, so dividing the rotation by it unchecked would fail here.
    tree.OnMouseWheel(-120, 0);
    EXPECT_EQ(tree.GetTopItem(), nullptr);
    EXPECT_EQ(tree.GetHorizontalOffset(), 0);
    // An empty log shows that neither a selection virtual nor CanExpand was called.
    EXPECT_TRUE(tree.TakeLog().empty());

    // Items without a focus item: keys do nothing but the empty moves.
    for (int i = 0; i < 20; ++i) tree.Add(-1, u"Item");
    tree.InsertTopLevel();
    tree.PaintWith(&painter);
    tree.OnVScroll(6, 0);
    tree.PaintWith(&painter);
    for (uint32_t key : {8u, 33u, 34u, 37u, 38u, 39u, 40u, 107u, 109u}) tree.OnKeyDown(key);
    EXPECT_EQ(tree.GetFocusItem(), nullptr);
    EXPECT_EQ(tree.GetFirstSelected(), nullptr);
    // Code 8 is outside ScrollCode's range and must leave the first item on top.
    tree.OnVScroll(8, 0);
    EXPECT_EQ(tree.GetDisplayIndex(tree.GetTopItem()), 0);
    // A thumb position of 1000 lies far past the 20 items and leaves no top item. The page down
    // and the wheel turn that follow therefore start from a null top.
    tree.OnVScroll(5, 1000);
    EXPECT_EQ(tree.GetTopItem(), nullptr);
    tree.OnVScroll(3, 0);
    tree.OnMouseWheel(-120, 120);
    tree.PaintWith(&painter);
    EXPECT_EQ(tree.GetTopItem(), tree.GetFirstItem());
}

TEST_F(KxOmWin32TreeCtrlModel, MissingTextsDrawEmptyAndColoursAreClampedBeforeScaling) {
    TableTree tree;
    tree.SetClientSize(300, 160);
    struct Case {
        const char* name;
        double colour[3];
        bool noText;
        KxOmWin32TreePainter::Ink ink;
        uint32_t rgb;
    };
    using Ink = KxOmWin32TreePainter::Ink;
    // Channels are clamped to 0..1, multiplied by 255 and truncated: 2 gives 0xFF, -1 gives 0 and
    // 0.5 gives 127, or 0x7F. The ink is chosen from the unscaled channels: 0.001 scales to 0.255
    // and so to 0, yet the item keeps its own colour ink.
    const Case cases[] = {
        {"black is the system text colour", {0, 0, 0}, false, Ink::eText, 0},
        {"red", {1, 0, 0}, false, Ink::eItem, 0xFF0000},
        {"out of range channels", {2, -1, 0.5}, false, Ink::eItem, 0xFF007F},
        {"not a number is 0", {std::nan(""), 0, 1}, false, Ink::eItem, 0x0000FF},
        {"a channel too small for a step still colours", {0.001, 0, 0}, false, Ink::eItem, 0},
        {"no text", {0, 0, 0}, true, Ink::eText, 0},
    };
    for (const Case& c : cases) {
        const int node = tree.Add(-1, u"Text");
        // Nodes are reached by index, because a later Add may move the vector's elements.
        for (int i = 0; i < 3; ++i) tree.nodes[size_t(node)].colour[i] = c.colour[i];
        tree.nodes[size_t(node)].answersNoText = c.noText;
    }
    tree.InsertTopLevel();
    tree.OnVScroll(6, 0);
    RecordingPainter painter;
    tree.PaintWith(&painter);
    const size_t count = sizeof(cases) / sizeof(cases[0]);
    // Both counts are asserted because the loop below indexes texts and rows by case number.
    ASSERT_EQ(painter.texts.size(), count);
    ASSERT_EQ(tree.GetRows().size(), count);
    for (size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(painter.texts[i].ink, cases[i].ink);
        // The rgb value counts only with the item ink; DcPainter ignores it for the others.
        if (cases[i].ink == Ink::eItem) {
            EXPECT_EQ(painter.texts[i].rgb, cases[i].rgb);
        }
        EXPECT_EQ(painter.texts[i].length, cases[i].noText ? 0 : 4);
        const KxOmWin32Rect& r = tree.GetRows()[i].textRect;
        // "Text" is 4 characters of 6 pixels, so 24 wide and 13 high. A missing text measures 0 by
        // 0, and its rectangle then takes the full row height.
        EXPECT_EQ(r.right - r.left, cases[i].noText ? 0 : 24);
        EXPECT_EQ(r.bottom - r.top, cases[i].noText ? tree.GetRowHeight() : 13);
    }
}

TEST_F(KxOmWin32TreeCtrlModel, RowsHitTestTextIconAndBoxInThatOrder) {
    TableTree tree;
    tree.SetClientSize(300, 160);
    const int group = tree.Add(-1, u"Group");
    tree.Add(group, u"Child");
    tree.InsertTopLevel();
    tree.SetExpanded(tree.GetFirstItem(), KxOmWin32TreeCtrl::eExpand, 1);
    FixedPainter painter;
    tree.PaintWith(&painter);
    ASSERT_EQ(tree.GetRows().size(), 2u);
    // Each level indents by 12 pixels: the group's text starts at 26 and the child's at 38.
    EXPECT_EQ(tree.GetRows()[0].textRect.left, 12 * 2 + 2);
    EXPECT_EQ(tree.GetRows()[1].textRect.left, 12 * 3 + 2);
    EXPECT_EQ(tree.GetRows()[1].textRect.top, 16);
    struct Case {
        int32_t x, y;
        int32_t part;
        bool hit;
    };
    // The cases sit on the edges of each part. In the group's row the box covers 14 to 21, the
    // icon 22 and 23, and the text begins at 24, two pixels before its rectangle. Its right edge,
    // 26 + 5 * 6 = 56, is already outside.
    const Case cases[] = {
        {26, 5, KxOmWin32TreeCtrl::eHitText, true},
        {24, 5, KxOmWin32TreeCtrl::eHitText, true},
        {23, 5, KxOmWin32TreeCtrl::eHitIcon, true},
        {22, 5, KxOmWin32TreeCtrl::eHitIcon, true},
        {21, 5, KxOmWin32TreeCtrl::eHitBox, true},
        {14, 5, KxOmWin32TreeCtrl::eHitBox, true},
        {13, 5, 0, false},
        {26 + 30, 5, 0, false},
        {38 - 12, 20, 0, false},  // the child has no box
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        int32_t part = 0;
        EXPECT_EQ(tree.HitTest(c.x, c.y, &part) != nullptr, c.hit);
        EXPECT_EQ(part, c.part);
    }
}

// A tree that discards the children of the top item's parent while a paint asks for a colour.
class DiscardingTree : public TableTree {
public:
    void GetItemInfo(KxOmWin32TreeItem* item, KxOmWin32TreeItemInfo* info) override {
        // The table's answer comes first because it reads the item, which the discard below takes
        // away.
        TableTree::GetItemInfo(item, info);
        if (discardDuring && (info->mask & KxOmWin32TreeItemInfo::eColour) && item->parent != GetRoot()) {
            // Cleared before the discard, so that a question asked during or after it cannot start
            // another.
            discardDuring = false;
            DeleteChildren(item->parent, item->parent);
        }
    }
    bool discardDuring = false;
};

TEST_F(KxOmWin32TreeCtrlModel, DiscardingLeavesNoReferenceToAFreedItem) {
    DiscardingTree tree;
    tree.SetClientSize(300, 160);
    const int group = tree.Add(-1, u"Group");
    for (int i = 0; i < 20; ++i) tree.Add(group, u"Child");
    tree.InsertTopLevel();
    KxOmWin32TreeItem* groupItem = tree.GetFirstItem();
    tree.SetExpanded(groupItem, KxOmWin32TreeCtrl::eExpand, 1);
    FixedPainter painter;
    tree.PaintWith(&painter);
    // The group has index 0, so index 5 is its fifth child.
    KxOmWin32TreeItem* child = tree.GetShownItemAt(5);
    tree.SelectItem(child, nullptr);
    tree.SetKeyStates(true, false, false);
    // A page down puts a child on top, so the discard hits the top item as well as the focus and
    // the anchor. The assertions below confirm this start, without which the later nulls would
    // prove nothing.
    tree.OnVScroll(3, 0);
    tree.PaintWith(&painter);
    ASSERT_EQ(tree.GetTopItem()->parent, groupItem);
    ASSERT_EQ(tree.GetFocusItem(), child);
    ASSERT_EQ(tree.GetAnchorItem(), child);

    tree.discardDuring = true;
    tree.PaintWith(&painter);
    // The top falls back to the discarded items' parent, while focus and anchor become null.
    EXPECT_EQ(tree.GetTopItem(), groupItem);
    EXPECT_EQ(tree.GetFocusItem(), nullptr);
    EXPECT_EQ(tree.GetAnchorItem(), nullptr);
    EXPECT_EQ(groupItem->firstChild, nullptr);
    // Rows laid out before the discard may remain until the next paint, but with a null item; the
    // hit test must find nothing in them.
    for (const KxOmWin32TreeRow& row : tree.GetRows())
        EXPECT_TRUE(row.item == nullptr || row.item == groupItem);
    EXPECT_EQ(tree.HitTest(40, 20, nullptr), nullptr);
    tree.PaintWith(&painter);
    EXPECT_EQ(tree.GetRows().size(), 1u);

    tree.DeleteChildren(tree.GetRoot(), tree.GetRoot());
    EXPECT_EQ(tree.GetFirstItem(), nullptr);
    EXPECT_EQ(tree.GetTopItem(), nullptr);
    EXPECT_EQ(tree.GetShownCount(), 0);
    tree.PaintWith(&painter);
    EXPECT_TRUE(tree.GetRows().empty());
    // A maximum of 0 with a page of 1 is the same empty bar that Attach sets.
    EXPECT_EQ(tree.GetVerticalBar().max, 0);
    EXPECT_EQ(tree.GetVerticalBar().page, 1);
}

TEST_F(KxOmWin32TreeCtrlModel, AResetOfTheBarsForgetsTheOffsetAndTheContentWidth) {
    ResettingTree tree;
    tree.SetClientSize(60, 160);
    tree.Add(-1, u"A text wider than the window");
    tree.InsertTopLevel();
    FixedPainter painter;
    tree.PaintWith(&painter);
    ASSERT_GT(tree.GetContentWidth(), 60u);
    // Code 1 is one line step, which moves the offset by 10 pixels; the content is 204 wide in a
    // window of 60, so there is room for it.
    tree.OnHScroll(1, 0);
    tree.PaintWith(&painter);
    ASSERT_EQ(tree.GetHorizontalOffset(), 10);
    tree.ResetBars();
    tree.PaintWith(&painter);
    EXPECT_EQ(tree.GetHorizontalOffset(), 0);
    EXPECT_EQ(tree.GetRows().front().textRect.left, 26);
    // The paint measured the row again after the reset.
    EXPECT_EQ(tree.GetContentWidth(), uint32_t(6 * 28 + 12 * 2 + 12));
    EXPECT_EQ(tree.GetVerticalBar().max, 0);
}

}  // namespace tree_ctrl_test
