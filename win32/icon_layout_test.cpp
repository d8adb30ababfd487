/*
 * Checks the geometry and the choices behind icon drawing and picking on plain arrays of
 * rectangles, without a window. Rectangles are half-open, and both the draw list and the hit test
 * answer with indices into the caller's array. The draw-list cases take index order as nearest
 * first, so a lower index wins its place over a higher one.
 */
#include "win32/icon_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace icon_layout_test {

TEST(KxOmWin32IconRect, RightAndBottomLieOutside) {
    const KxOmWin32IconRect r{10, 20, 30, 40};
    EXPECT_TRUE(r.Contains(10, 20));
    EXPECT_TRUE(r.Contains(29, 39));
    EXPECT_FALSE(r.Contains(30, 25));
    EXPECT_FALSE(r.Contains(15, 40));
    EXPECT_FALSE(r.Contains(9, 25));
    EXPECT_TRUE(r.Intersects({29, 39, 50, 50}));
    EXPECT_FALSE(r.Intersects({30, 20, 50, 40}));  // side by side
    EXPECT_FALSE(r.Intersects({10, 40, 30, 60}));  // one above the other
}

TEST(KxOmWin32ChooseDrawList, KeepsTheNearestVisibleIconsWithinTheLimit) {
    std::vector<KxOmWin32IconRect> rects;
    std::vector<uint8_t> visible;
    // Icons 16 wide at a step of 20 leave gaps of 4, so none overlap, and index 1 is hidden. A
    // limit of 3 thus gives 0, 2 and 3, and 120 gives the 9 visible ones even with collisions
    // avoided.
    for (int32_t i = 0; i < 10; ++i) {
        rects.push_back({i * 20, 0, i * 20 + 16, 16});
        visible.push_back(i != 1);
    }
    std::vector<int32_t> drawn;
    KxOmWin32ChooseDrawList(rects.data(), visible.data(), 10, 3, false, &drawn);
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 2, 3}));
    // The list still holds three entries here, so an empty result shows that a call replaces the
    // old content.
    KxOmWin32ChooseDrawList(rects.data(), visible.data(), 10, 0, false, &drawn);
    EXPECT_TRUE(drawn.empty());
    KxOmWin32ChooseDrawList(rects.data(), visible.data(), 10, 120, true, &drawn);
    EXPECT_EQ(drawn.size(), 9u);
}

TEST(KxOmWin32ChooseDrawList, LeavesOutIconsTouchingNearerOnesOnlyWhenAvoidingCollisions) {
    // Nearest first: 1 overlaps 0, 2 is apart, 3 overlaps 2 and not 0.
    const KxOmWin32IconRect rects[] = {{0, 0, 16, 16}, {8, 8, 24, 24}, {40, 0, 56, 16}, {50, 10, 66, 26}};
    const uint8_t visible[] = {1, 1, 1, 1};
    std::vector<int32_t> drawn;
    KxOmWin32ChooseDrawList(rects, visible, 4, 120, true, &drawn);
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 2}));
    KxOmWin32ChooseDrawList(rects, visible, 4, 2, true, &drawn);
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 2}));  // skipped icons do not count against the limit
    KxOmWin32ChooseDrawList(rects, visible, 4, 120, false, &drawn);
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST(KxOmWin32HitIcon, TheSearchDirectionChoosesAmongOverlappingEntries) {
    const KxOmWin32IconRect rects[] = {{0, 0, 16, 16}, {8, 8, 24, 24}};
    // The point (10, 10) lies in both rectangles: false takes the lower index, true the higher.
    EXPECT_EQ(KxOmWin32HitIcon(rects, 2, 10, 10, false), 0);
    EXPECT_EQ(KxOmWin32HitIcon(rects, 2, 10, 10, true), 1);
    EXPECT_EQ(KxOmWin32HitIcon(rects, 2, 20, 20, false), 1);
    EXPECT_EQ(KxOmWin32HitIcon(rects, 2, 24, 24, true), -1);
    EXPECT_EQ(KxOmWin32HitIcon(rects, 0, 1, 1, true), -1);
}

}  // namespace icon_layout_test
