/*
 * Checks how a pixel format is chosen from a device's list and what the generic list holds. Short
 * table rows are turned into a device, whose formats are numbered from 1 in the order they were
 * added, and ScorePixelFormat answers with such a number, or 0 when no format qualifies. Most
 * expectations therefore depend on the order of the rows. The last test takes the generic list
 * instead, checks each entry, and then runs the same chooser on it with a bitmap request.
 */
#include "win32/pixel_format.h"

#include <gtest/gtest.h>

#include <vector>

#include "win32/gl_window.h"

namespace pixel_format_test {

namespace {

// The three kinds of format differ in two flags: kIcd has neither the generic nor the accelerated
// one, kGeneric has the first, kMcd has both. Each builds on the one before, so all three support
// OpenGL and can draw to a window.
constexpr uint32_t kIcd = kKxOwPfdSupportOpenGL | kKxOwPfdDrawToWindow;
constexpr uint32_t kGeneric = kIcd | kKxOwPfdGenericFormat;
constexpr uint32_t kMcd = kGeneric | kKxOwPfdGenericAccelerated;
constexpr uint32_t kDouble = kKxOwPfdDoubleBuffer;

// One row of a case. It has no pixel type, so the rows keep the descriptor's default one; colour
// index formats need a test of their own.
struct Format {
    uint32_t flags;
    int colour;
    int depth;
    int accum;
};

// The position of a row decides its format number: the first row becomes 1, the second 2.
// Reordering the rows of a case changes its expected number.
KxOwPixelDevice Device(const std::vector<Format>& formats) {
    KxOwPixelDevice device;
    for (const Format& f : formats) {
        KxOwPixelFormatDescriptor pfd;
        pfd.flags = f.flags;
        // The bit counts are narrowed to 8 bits, so a row has to stay within 0 to 255.
        pfd.colorBits = uint8_t(f.colour);
        pfd.depthBits = uint8_t(f.depth);
        pfd.accumBits = uint8_t(f.accum);
        device.Add(pfd, 0);
    }
    return device;
}

// The request fields hold values of the chooser's enumerations, and expected is the 1-based number
// of the winning row, with 0 for no candidate.
struct Case {
    const char* what;
    std::vector<Format> formats;
    int32_t accel, colour, depth, buffer, accum;
    bool stereo;
    int32_t expected;
};

}  // namespace

TEST(KxOmGLWndScorePixelFormat, ChoosesByTheSevenTestsInOrder) {
    // Several rows are there to lose for one reason. In the first case the 32-bit depth is the
    // deepest but is single-buffered, so row 2 with 24 bits wins. Under fastest colour the row
    // with 0 colour bits is passed over and 16 bits wins. Under fastest depth, 8 bits is below the
    // floor of 16, so row 3 wins over 24 and 32. In the last case one row lacks OpenGL and the
    // other lacks window drawing.
    const Case cases[] = {
        {"generic only, fastest: the best generic",
         {{kGeneric | kDouble, 24, 16, 0}, {kGeneric | kDouble, 24, 24, 0}, {kGeneric, 24, 32, 0}},
         eAccelFastest,
         eColorBestQuality,
         eDepthBestQuality,
         eBufferDouble,
         eAccumAny,
         false,
         2},
        {"generic only, MCD asked: none",
         {{kGeneric | kDouble, 24, 16, 0}, {kGeneric | kDouble, 24, 24, 0}},
         eAccelMcd,
         eColorBestQuality,
         eDepthBestQuality,
         eBufferDouble,
         eAccumAny,
         false,
         0},
        {"fastest takes the driver's format over a generic best",
         {{kGeneric | kDouble, 24, 32, 0}, {kIcd | kDouble, 24, 16, 0}},
         eAccelFastest,
         eColorBestQuality,
         eDepthBestQuality,
         eBufferDouble,
         eAccumAny,
         false,
         2},
        {"fastest refuses MCD formats",
         {{kMcd | kDouble, 24, 24, 0}},
         eAccelFastest,
         eColorAny,
         eDepthAny,
         eBufferAny,
         eAccumAny,
         false,
         0},
        {"two equal formats: the lower number",
         {{kIcd | kDouble, 24, 24, 0}, {kIcd | kDouble, 24, 24, 0}},
         eAccelIcd,
         eColorBestQuality,
         eDepthBestQuality,
         eBufferDouble,
         eAccumAny,
         false,
         1},
        {"an equal format needing a palette loses to one that needs none",
         {{kIcd | kDouble | kKxOwPfdNeedPalette, 24, 24, 0}, {kIcd | kDouble, 24, 24, 0}},
         eAccelIcd,
         eColorBestQuality,
         eDepthBestQuality,
         eBufferDouble,
         eAccumAny,
         false,
         2},
        {"the system palette counts as a palette",
         {{kIcd | kKxOwPfdNeedSystemPalette, 24, 24, 0}, {kIcd, 24, 24, 0}},
         eAccelAny,
         eColorAny,
         eDepthAny,
         eBufferAny,
         eAccumAny,
         false,
         2},
        {"the best format placed last is found",
         {{kIcd | kDouble, 16, 16, 0}, {kIcd | kDouble, 24, 16, 0}, {kIcd | kDouble, 24, 32, 0}},
         eAccelIcd,
         eColorBestQuality,
         eDepthBestQuality,
         eBufferDouble,
         eAccumAny,
         false,
         3},
        {"best quality colour and depth: the most bits",
         {{kIcd, 16, 32, 0}, {kIcd, 24, 16, 0}, {kIcd, 24, 24, 0}},
         eAccelAny,
         eColorBestQuality,
         eDepthBestQuality,
         eBufferAny,
         eAccumAny,
         false,
         3},
        {"fastest colour: the fewest colour bits",
         {{kIcd, 24, 24, 0}, {kIcd, 16, 24, 0}, {kIcd, 0, 24, 0}},
         eAccelAny,
         eColorFastest,
         eDepthAny,
         eBufferAny,
         eAccumAny,
         false,
         2},
        {"fastest depth: the fewest depth bits of at least 16",
         {{kIcd, 24, 32, 0}, {kIcd, 24, 8, 0}, {kIcd, 24, 16, 0}, {kIcd, 24, 24, 0}},
         eAccelAny,
         eColorAny,
         eDepthFastest,
         eBufferAny,
         eAccumAny,
         false,
         3},
        {"exact colour and depth",
         {{kIcd, 16, 24, 0}, {kIcd, 24, 16, 0}, {kIcd, 24, 24, 0}},
         eAccelAny,
         eColor24,
         eDepth24,
         eBufferAny,
         eAccumAny,
         false,
         3},
        {"no depth: the fewest depth bits",
         {{kIcd, 24, 24, 0}, {kIcd, 24, 0, 0}},
         eAccelAny,
         eColorAny,
         eDepthNone,
         eBufferAny,
         eAccumAny,
         false,
         2},
        {"single-buffered refuses double-buffered formats",
         {{kIcd | kDouble, 24, 24, 0}, {kIcd | kDouble, 24, 32, 0}},
         eAccelAny,
         eColorAny,
         eDepthAny,
         eBufferSingle,
         eAccumAny,
         false,
         0},
        {"stereo on a device without stereo: none",
         {{kIcd | kDouble, 24, 24, 0}},
         eAccelAny,
         eColorAny,
         eDepthAny,
         eBufferDouble,
         eAccumAny,
         true,
         0},
        {"stereo found",
         {{kIcd | kDouble, 24, 32, 0}, {kIcd | kDouble | kKxOwPfdStereo, 24, 24, 0}},
         eAccelAny,
         eColorAny,
         eDepthAny,
         eBufferDouble,
         eAccumAny,
         true,
         2},
        {"software rendering takes generic formats alone",
         {{kIcd, 24, 32, 0}, {kMcd, 24, 32, 0}, {kGeneric, 24, 16, 0}},
         eAccelSoftware,
         eColorAny,
         eDepthAny,
         eBufferAny,
         eAccumAny,
         false,
         3},
        {"hardware rendering refuses generic formats",
         {{kGeneric, 24, 32, 0}, {kMcd, 24, 16, 0}},
         eAccelHardware,
         eColorAny,
         eDepthAny,
         eBufferAny,
         eAccumAny,
         false,
         2},
        {"accumulation: 64 bits exactly, and the most for best quality",
         {{kGeneric, 24, 24, 0}, {kGeneric, 24, 24, 64}},
         eAccelSoftware,
         eColor24,
         eDepthBestQuality,
         eBufferAny,
         eAccum64,
         false,
         2},
        {"no accumulation: the fewest bits",
         {{kGeneric, 24, 24, 64}, {kGeneric, 24, 24, 0}},
         eAccelSoftware,
         eColor24,
         eDepthBestQuality,
         eBufferAny,
         eAccumNone,
         false,
         2},
        {"not OpenGL, colour index and no window: never candidates",
         {{kKxOwPfdDrawToWindow, 24, 24, 0}, {kKxOwPfdSupportOpenGL, 24, 24, 0}},
         eAccelAny,
         eColorAny,
         eDepthAny,
         eBufferAny,
         eAccumAny,
         false,
         0},
    };
    // A new device for each case makes the numbers start at 1 again. A failed expectation does not
    // end the loop, so the case's text is printed to tell which one failed.
    for (const Case& c : cases) {
        const KxOwPixelDevice device = Device(c.formats);
        EXPECT_EQ(KxOmGLWnd::ScorePixelFormat(device, kKxOwPfdDrawToWindow, c.accel, c.colour, c.depth,
                                              c.buffer, c.accum, c.stereo),
                  c.expected)
            << c.what;
    }
}

// No drawing flag is required and each preference has its Any value, which leaves the pixel type
// as the property under test.
TEST(KxOmGLWndScorePixelFormat, ColourIndexFormatsAreNoCandidates) {
    KxOwPixelDevice device;
    KxOwPixelFormatDescriptor pfd;
    pfd.flags = kIcd;
    pfd.pixelType = kKxOwPfdTypeColorIndex;
    pfd.colorBits = 8;
    device.Add(pfd, 0);
    EXPECT_EQ(
        KxOmGLWnd::ScorePixelFormat(device, 0, eAccelAny, eColorAny, eDepthAny, eBufferAny, eAccumAny, false),
        0);
}

TEST(KxOwPixelDevice, GenericFormatsAreTheEightOfOsMesa) {
    const KxOwPixelDevice device = KxOwPixelDevice::Generic();
    // Two depths, two accumulation sizes and two buffer modes give 2 x 2 x 2 = 8.
    ASSERT_EQ(device.GetCount(), 8);
    int windowDouble = 0, bitmapSingle = 0;
    for (int32_t n = 1; n <= device.GetCount(); ++n) {
        KxOwPixelFormatDescriptor pfd;
        ASSERT_TRUE(device.Describe(n, &pfd));
        // Generic formats are added with the id 0, as no screen configuration stands behind them.
        EXPECT_EQ(device.GetEntry(n)->fbConfigId, 0);
        EXPECT_TRUE(pfd.flags & kKxOwPfdGenericFormat);
        EXPECT_TRUE(pfd.flags & kKxOwPfdDrawToWindow);
        EXPECT_EQ(pfd.colorBits, 24);
        EXPECT_EQ(pfd.alphaBits, 8);
        EXPECT_TRUE(pfd.depthBits == 16 || pfd.depthBits == 24);
        EXPECT_TRUE(pfd.accumBits == 0 || pfd.accumBits == 64);
        // Double buffering and bitmap drawing exclude each other here, while window drawing is set
        // on both halves.
        if (pfd.flags & kKxOwPfdDoubleBuffer) {
            EXPECT_FALSE(pfd.flags & kKxOwPfdDrawToBitmap);
            ++windowDouble;
        } else {
            EXPECT_TRUE(pfd.flags & kKxOwPfdDrawToBitmap);
            ++bitmapSingle;
        }
    }
    // Each buffer mode meets two depths and two accumulation sizes, hence four of each.
    EXPECT_EQ(windowDouble, 4);
    EXPECT_EQ(bitmapSingle, 4);
    KxOwPixelFormatDescriptor pfd;
    // Valid numbers run from 1 to the count, so 0 and 9 are the nearest ones outside on either
    // side.
    EXPECT_FALSE(device.Describe(0, &pfd));
    EXPECT_FALSE(device.Describe(9, &pfd));
    // The software buffer's request: a bitmap, 24-bit colour, the most depth and accumulation.
    const int32_t chosen =
        KxOmGLWnd::ScorePixelFormat(device, kKxOwPfdDrawToBitmap, eAccelSoftware, eColor24, eDepthBestQuality,
                                    eBufferSingle, eAccumBestQuality, false);
    // Had nothing been chosen, the number would be 0 and Describe would fail, which ends the test
    // before the descriptor is read.
    ASSERT_TRUE(device.Describe(chosen, &pfd));
    EXPECT_EQ(pfd.depthBits, 24);
    EXPECT_EQ(pfd.accumBits, 64);
    // Without a window there is no screen: the generic formats alone.
    bool screenFound = true;
    // The flag starts as true, so finding it false afterwards proves that the call wrote it.
    EXPECT_EQ(KxOwPixelDevice::OfWindow(nullptr, &screenFound).GetCount(), 8);
    EXPECT_FALSE(screenFound);
}

}  // namespace pixel_format_test
