/*
 * Checks the layout arithmetic of single, row and stack labels without a document or a viewer.
 * Labels are built from plain boxes at the origin, combined, resized or moved, and then only their
 * rectangles and item widths are read. No label is drawn, which is why the boxes can do without a
 * font. The overlap test of the measure tool is covered too, since it works on the same
 * rectangles. The fixture keeps the string system running around each test, because labels hold
 * engine strings.
 */
#include "tools/measure_label.h"

#include <gtest/gtest.h>

#include <memory>

#include "runtime/string.h"
#include "tools/measure_tool.h"

namespace measure_label_test {

namespace {

KxOpMeasureLabelRef Box(double width, double height, bool fixed = false) {
    return std::make_shared<KxOpMeasureSingleLabel>(nullptr, u"t", false,
                                                    KxOpMeasureRect{0, 0, width, height}, 5,
                                                    KxLVec3f{1, 1, 1}, KxLVec3f{1, 0.6, 0}, fixed);
}

KxOpMeasureLabelRef Row(double left, double right, double height = 22) {
    return std::make_shared<KxOpMeasureRowLabel>(Box(left, height), Box(right, height));
}

void ExpectRect(const KxOpMeasureRect& r, double minX, double minY, double maxX, double maxY) {
    EXPECT_EQ(r.minX, minX);
    EXPECT_EQ(r.minY, minY);
    EXPECT_EQ(r.maxX, maxX);
    EXPECT_EQ(r.maxY, maxY);
}

// Label texts are engine strings.
class KxOpMeasureLabelTest : public ::testing::Test {
protected:
    void SetUp() override { KxUString::Init(); }
    // Labels local to a test body are destroyed before this runs, so their strings are released in
    // time.
    void TearDown() override { KxUString::Term(); }
};

}  // namespace

TEST_F(KxOpMeasureLabelTest, ARowGivesBothChildrenTheTallerHeightSideBySide) {
    KxOpMeasureRowLabel row(Box(20, 22), Box(30, 30));
    ExpectRect(row.GetChild(0)->GetRect(), 0, 0, 20, 30);
    ExpectRect(row.GetChild(1)->GetRect(), 20, 0, 50, 30);
    ExpectRect(row.GetRect(), 0, 0, 50, 30);
    row.MoveTo({10.7, -3.2});
    // The corner is truncated towards zero, from (10.7, -3.2) to (10, -3).
    ExpectRect(row.GetRect(), 10, -3, 60, 27);
    ExpectRect(row.GetChild(1)->GetRect(), 30, -3, 60, 27);
    EXPECT_EQ(row.GetText(), nullptr);
    EXPECT_EQ(row.GetItemCount(), 2);
    EXPECT_EQ(row.GetItemWidth(1), 30);
}

TEST_F(KxOpMeasureLabelTest, ARowStretchesOnlyItsLooseChildrenByWholePixels) {
    KxOpMeasureRowLabel row(Box(10, 20, true), Box(20, 20));
    EXPECT_TRUE(row.IsFixedWidth());
    row.SetWidth(47);
    EXPECT_EQ(row.GetChild(0)->GetRect().Width(), 10);
    // The row was 30 wide, so 17 pixels are to be spread and the one loose child takes them all:
    // 20 + 17.
    EXPECT_EQ(row.GetChild(1)->GetRect().Width(), 37);
    KxOpMeasureRowLabel loose(Box(10, 20), Box(20, 20));
    loose.SetWidth(35);
    EXPECT_EQ(loose.GetChild(0)->GetRect().Width(), 12) << "5 over 2 children is 2 each";
    EXPECT_EQ(loose.GetChild(1)->GetRect().Width(), 22);
    KxOpMeasureRowLabel fixed(Box(10, 20, true), Box(20, 20, true));
    fixed.SetWidth(80);
    // Without a loose child the request for 80 is ignored, leaving 10 + 20.
    EXPECT_EQ(fixed.GetRect().Width(), 30);
}

TEST_F(KxOpMeasureLabelTest, AStackEqualisesColumnsThenWidthsAndStacksUpward) {
    KxOpMeasureStackLabel stack(4, true);
    stack.Add(Row(20, 50));
    stack.Add(nullptr);
    stack.Add(Row(30, 40));
    ASSERT_EQ(stack.GetChildCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const KxOpMeasureLabel& row = *stack.GetChild(i);
        // The widest of each column: 30 from the second row, 50 from the first.
        EXPECT_EQ(row.GetItemWidth(0), 30);
        EXPECT_EQ(row.GetItemWidth(1), 50);
        EXPECT_EQ(row.GetRect().Width(), 80);
    }
    ExpectRect(stack.GetChild(0)->GetRect(), 0, 0, 80, 22);
    // Starts at 22 + 4, the height of the first row plus the spacing.
    ExpectRect(stack.GetChild(1)->GetRect(), 0, 26, 80, 48);
    ExpectRect(stack.GetRect(), 0, 0, 80, 48);

    KxOpMeasureStackLabel plain(0, false);
    plain.Add(Row(20, 50));
    plain.Add(Row(30, 40));
    EXPECT_EQ(plain.GetChild(0)->GetRect().Width(), 70);
    EXPECT_EQ(plain.GetChild(1)->GetRect().Width(), 70);
    EXPECT_EQ(plain.GetChild(0)->GetItemWidth(0), 20) << "without equalise the widths stay";
    ExpectRect(plain.GetChild(1)->GetRect(), 0, 22, 70, 44);
}

TEST_F(KxOpMeasureLabelTest, RectanglesUniteAndOnlyRealOnesOverlap) {
    KxOpMeasureRect r;
    EXPECT_TRUE(r.IsEmpty());
    r.Extend({});
    EXPECT_TRUE(r.IsEmpty());
    r.Extend({2, 3, 4, 5});
    ExpectRect(r, 2, 3, 4, 5);
    r.Extend({-1, 4, 3, 9});
    ExpectRect(r, -1, 3, 4, 9);

    const KxOpMeasureLabelRef a = Box(10, 10);
    const KxOpMeasureLabelRef b = Box(10, 10);
    EXPECT_TRUE(KxOpMeasureTool::LabelsOverlap(*a, *b));
    b->MoveTo({10, 0});
    EXPECT_FALSE(KxOpMeasureTool::LabelsOverlap(*a, *b)) << "touching edges do not overlap";
    // A stack without children keeps the empty rectangle, which must not count as overlapping in
    // either order.
    const KxOpMeasureStackLabel empty(0, true);
    EXPECT_FALSE(KxOpMeasureTool::LabelsOverlap(empty, *a));
    EXPECT_FALSE(KxOpMeasureTool::LabelsOverlap(*a, empty));
}

TEST_F(KxOpMeasureLabelTest, AThousandLabelsStackInOrderAndFarMovesStayBounded) {
    KxOpMeasureStackLabel stack(1, true);
    // Odd entries are rows 22 high, even ones boxes 10 high.
    for (int32_t i = 0; i < 1000; ++i) stack.Add(i % 2 ? Row(i % 7, 3) : Box(i % 13, 10));
    ASSERT_EQ(stack.GetChildCount(), 1000);
    // Below the last entry, itself a row, lie 500 boxes and 499 rows, each followed by a spacing
    // of 1.
    EXPECT_EQ(stack.GetChild(999)->GetRect().minY, 500 * (10 + 1) + 499 * (22 + 1));
    // The rows' columns reach 6 and 3, so 9 together; the widest box has 12.
    EXPECT_EQ(stack.GetRect().Width(), 12) << "the widest of all";
    stack.MoveTo({1e300, -1e300});
    // Each coordinate is clamped to 1e9 in size before the move, so the bounds leave room for the
    // stack's own extent.
    EXPECT_LE(stack.GetRect().maxX, 2e9);
    EXPECT_GE(stack.GetRect().minY, -2e9);
}

}  // namespace measure_label_test
