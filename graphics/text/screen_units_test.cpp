#include "graphics/text/screen_units.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "testing/recording_graphics.h"

namespace screen_units_test {

namespace {

TEST(KxOglMulDiv, RoundsHalvesAwayFromZeroThroughA64BitProduct) {
    struct Case {
        int32_t number, numerator, denominator, result;
    };
    const Case cases[] = {
        {10, 96, 72, 13},  // 13.33
        {9, 96, 72, 12},   // exactly 12
        {3, 1, 2, 2},      // 1.5 up
        {5, 1, 4, 1},      // 1.25 down
        {7, 1, 4, 2},      // 1.75 up
        {-3, 1, 2, -2},    // -1.5 away from zero
        {3, -1, 2, -2},    // the sign from the numerator
        {3, 1, -2, -2},    // the sign from the denominator
        {-3, -1, -2, -2},  // three signs
        {-3, -1, 2, 2},    // two signs cancel
        {-5, 1, 4, -1},    // -1.25 towards zero
        {1, 1, 3, 0},      // 0.33
        {2, 1, 3, 1},      // 0.67
        {0, 5, 7, 0},
        {65536, 65536, 65536, 65536},  // the product needs more than 32 bits
        {2147483647, 2147483647, 2147483647, 2147483647},
        {-2147483647 - 1, 1, 1, -2147483647 - 1},
        {-2147483647 - 1, -2147483647 - 1, -2147483647 - 1, -2147483647 - 1},
        {1, 1, 0, -1},  // zero divisor
        {0, 0, 0, -1},
        {-2147483647 - 1, -1, 1, -1},         // 2^31 does not fit
        {65536, 65536, 1, -1},                // 2^32 does not fit
        {65536, -65536, 2, -2147483647 - 1},  // -2^31 fits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.number << " * " << c.numerator << " / " << c.denominator);
        EXPECT_EQ(KxOglMulDiv(c.number, c.numerator, c.denominator), c.result);
    }
}

// The resolution is process-wide; each test that changes it puts it back.
class KxOglLogPixelsY : public ::testing::Test {
protected:
    ~KxOglLogPixelsY() override { KxOglSetLogPixelsY(96); }
};

TEST_F(KxOglLogPixelsY, Is96UntilTheWindowLayerSetsTheDisplays) {
    EXPECT_EQ(KxOglGetLogPixelsY(), 96);
    EXPECT_EQ(KxOglPointsToPixels(10), 13);
    EXPECT_EQ(KxOglPointsToPixels(12), 16);
    KxOglSetLogPixelsY(144);
    EXPECT_EQ(KxOglGetLogPixelsY(), 144);
    EXPECT_EQ(KxOglPointsToPixels(10), 20);
    EXPECT_EQ(KxOglPointsToPixels(9), 18);  // 18 exactly
    EXPECT_EQ(KxOglPointsToPixels(7), 14);
    KxOglSetLogPixelsY(120);
    EXPECT_EQ(KxOglPointsToPixels(3), 5);  // 5.0
    EXPECT_EQ(KxOglPointsToPixels(1), 2);  // 1.67
}

TEST_F(KxOglLogPixelsY, TextSizeIsThePixelHeightAtTheNearPlane) {
    KxTestRecordingGraphics g;
    g.viewportWidth = 200;
    g.viewportHeight = 100;
    // Ten points are 13 pixels at 96 per inch, 20 at 144.
    EXPECT_DOUBLE_EQ(KxOglTextSizeAtNearPlane(g, 10), g.PixelsToNearPlane(13));
    EXPECT_GT(KxOglTextSizeAtNearPlane(g, 10), 0.0);
    KxOglSetLogPixelsY(144);
    EXPECT_DOUBLE_EQ(KxOglTextSizeAtNearPlane(g, 10), g.PixelsToNearPlane(20));
    // Before the first frame there is no viewport and so no size.
    g.viewportWidth = 0;
    EXPECT_EQ(KxOglTextSizeAtNearPlane(g, 10), 0.0);
}

}  // namespace

}  // namespace screen_units_test
