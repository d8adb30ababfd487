/*
 * Checks the conversions between window pixels, normalised 0 to 1 coordinates and redline
 * coordinates, then the lines and texts that a list creator builds through them. The fixture aims
 * an orthographic camera at the tool viewer's 64 x 64 window, and expected values come from that
 * camera's own window or from the pixel conversion, which the first test ties to the window. Later
 * tests lean on that conversion, so a failure there explains failures further down. Texts are
 * measured through a substitute graphics with simple fixed metrics, and panned, perspective, sheet
 * and zero-width views cover the special cases.
 */
#include "tools/redline_creator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene/partition.h"
#include "tools/redline.h"
#include "tools/redline_view_space.h"
#include "tools/tool_viewer_testing.h"
#include "viewer/navigator.h"

namespace redline_creator_test {

namespace {

constexpr double kWhite[3] = {1.0, 1.0, 1.0};

class KxOpRedlineCreatorTest : public tool_viewer_testing::ToolViewerTest {
protected:
    // Orthographic, looking down -z, 4 units high, its eye moved across by pan.
    void LookOrtho(double panX) {
        KxNvViewPoint view;
        view.mask = KxNvViewPoint::eCamera;
        view.camera.projection = eKxNvOrthographic;
        // Height 4 over 64 pixels makes one pixel 0.0625 units, the scale the text test expects.
        view.camera.position = {panX, 0, 10};
        view.camera.height = 4.0;
        view.camera.near = 1.0;
        view.camera.far = 100.0;
        viewer->navigator->SetViewPoint(view);
    }
    // Returns a copy, so Window can change near and far without touching the viewer's camera.
    KxNvCamera Camera() {
        KxNvCamera camera;
        viewer->GetCamera(&camera);
        return camera;
    }
    // The lower-left and upper-right corners of the camera's window one unit in front of it.
    void Window(double* l, double* r, double* b, double* t) {
        KxNvCamera camera = Camera();
        camera.near = 1.0;
        camera.far = 2.0;
        // A fatal assertion needs a function returning void, so the corners come back through
        // pointers.
        ASSERT_TRUE(camera.GetWindow(l, r, b, t, camera.aspect));
    }
    // Texts 6 pixels a character wide, from 3 below their origin to 9 above it, lines 12 apart.
    class Measuring : public KxTestRecordingGraphics {
    public:
        // "ab" measures 0 to 12 across. Empty text gets an inverted box, min 1 above max 0, which
        // stands for no extent.
        KxOglTextBox* GetTextBox(KxOglTextBox* box, const KxOglTextFont* font,
                                 const char16_t* text) override {
            // Adds 1 only when the caller passes a font with a positive point size.
            fonts += font && font->pointSize > 0;
            const double width = 6.0 * double(std::char_traits<char16_t>::length(text));
            *box = width > 0 ? KxOglTextBox{0, -3, width, 9, 0, 0} : KxOglTextBox{1, 1, 0, 0, 0, 0};
            return box;
        }
        // Descent is positive here although the text box reaches down to -3; the two add up to the
        // line spacing of 12.
        bool GetFontMetrics(const KxOglTextFont*, int32_t* descent, int32_t* ascent) override {
            *descent = 3;
            *ascent = 9;
            return true;
        }
        int32_t fonts = 0;
    };
    // The cast is unchecked, so the caller must know that the entry is a line; texts share the
    // same list.
    KxOpRedlineLine& LineAt(int32_t index) { return static_cast<KxOpRedlineLine&>(*list.GetAt(index)); }

    // Creators append here through a pointer. Each test gets a new fixture, so indices start at 0.
    KxOpRedlineList list;
};

TEST_F(KxOpRedlineCreatorTest, PixelsMapOntoTheCameraWindow) {
    LookOrtho(0.0);
    double l, r, b, t;
    Window(&l, &r, &b, &t);
    const KxLVec2f low = KxOpRedlineFromPixels(*viewer, 0, 0, false);
    // Pixel 64 is one past the last column and row, so it lands on the window's upper-right
    // corner.
    const KxLVec2f high = KxOpRedlineFromPixels(*viewer, 64, 64, false);
    EXPECT_NEAR(low.x, l, 1e-12);
    EXPECT_NEAR(low.y, b, 1e-12);
    EXPECT_NEAR(high.x, r, 1e-12);
    EXPECT_NEAR(high.y, t, 1e-12);
    EXPECT_NEAR(r - l, 4.0, 1e-9);
    for (const KxLVec2f uv : {KxLVec2f{0.25, 0.75}, KxLVec2f{0.0, 1.0}, KxLVec2f{0.6, 0.1}}) {
        for (bool world : {false, true}) {
            // The same world flag is used both ways, so whatever offset it adds has to cancel out.
            const KxLVec2f back =
                KxOpRedlineToNormalised(*viewer, KxOpRedlineFromNormalised(*viewer, uv, world), world);
            EXPECT_NEAR(back.x, uv.x, 1e-12);
            EXPECT_NEAR(back.y, uv.y, 1e-12);
        }
    }
    const KxLVec2f pixel = KxOpRedlineNormalisedToPixels(*viewer, {0.5, 0.25});
    EXPECT_EQ(pixel.x, 32.0);
    EXPECT_EQ(pixel.y, 16.0);
}

TEST_F(KxOpRedlineCreatorTest, LinesAndTextsComeFromWholePixels) {
    LookOrtho(0.0);
    KxOpRedlineListCreator creator(&list, false);
    // 63.9 must become pixel 63 and 0.5 pixel 0: fractions are cut off, not rounded.
    EXPECT_TRUE(creator.AddLine(*viewer, {10.7, 20.2}, {63.9, 0.5}, kWhite, 3, 0x0F0F));
    ASSERT_EQ(list.GetCount(), 1);
    const KxLVec2f p10 = KxOpRedlineFromPixels(*viewer, 10, 20, false);
    const KxLVec2f p63 = KxOpRedlineFromPixels(*viewer, 63, 0, false);
    EXPECT_EQ(LineAt(0).start.x, p10.x);
    EXPECT_EQ(LineAt(0).start.y, p10.y);
    EXPECT_EQ(LineAt(0).end.x, p63.x);
    EXPECT_EQ(LineAt(0).end.y, p63.y);
    EXPECT_EQ(LineAt(0).thickness, 3);
    EXPECT_EQ(LineAt(0).pattern, 0x0F0F);
    EXPECT_FALSE(LineAt(0).world3d);

    const double colour[3] = {0.25, 0.5, 0.75};
    EXPECT_TRUE(creator.AddText(*viewer, {5.5, 6.5}, u"note", colour, false));
    ASSERT_EQ(list.GetCount(), 2);
    const auto& note = static_cast<const KxOpRedlineText&>(*list.GetAt(1));
    const KxLVec2f p5 = KxOpRedlineFromPixels(*viewer, 5, 6, false);
    EXPECT_EQ(note.position.x, p5.x);
    EXPECT_EQ(note.position.y, p5.y);
    // The scale is the size of one pixel in redline units when the text is placed: 4 / 64 =
    // 0.0625.
    EXPECT_NEAR(note.scale, 4.0 / 64.0, 1e-12);
    EXPECT_EQ(note.colour[1], 0.5);
    EXPECT_EQ(note.thickness, 1);
    EXPECT_TRUE(KxUWcsEqual(note.text.GetData(), u"note"));

    // Neither NaN nor 1e30 has an int32_t value, and a plain cast of them would be undefined. Both
    // are expected to become pixel 0.
    EXPECT_TRUE(creator.AddLine(*viewer, {std::nan(""), 1e30}, {0, 0}, kWhite, 1, 0xFFFF));
    const KxLVec2f origin = KxOpRedlineFromPixels(*viewer, 0, 0, false);
    EXPECT_EQ(LineAt(2).start.x, origin.x);
    EXPECT_EQ(LineAt(2).start.y, origin.y);
}

TEST_F(KxOpRedlineCreatorTest, ClampedTextsEndAtTheRightEdge) {
    LookOrtho(0.0);
    Measuring measuring;
    // Kept so that it can be put back below: measuring ends with the test body, while the viewer
    // belongs to the fixture.
    KxOglGraphics* drawing = viewer->graphics;
    viewer->graphics = &measuring;
    const char16_t* text = u"a wide\nab";
    const KxLBox2f extent = KxOpRedlineTextExtent(*viewer, text);
    EXPECT_EQ(extent.min.x, 0.0);
    EXPECT_EQ(extent.max.x, 36.0);  // the six characters of the wider first line
    EXPECT_EQ(extent.max.y, 9.0);
    EXPECT_EQ(extent.min.y, -3.0 - 12.0);  // the second line one font height below
    EXPECT_EQ(measuring.fonts, 2);
    // The empty middle line has no box of its own but still pushes the third line down by 12.
    const KxLBox2f blank = KxOpRedlineTextExtent(*viewer, u"ab\n\nab\n");
    EXPECT_EQ(blank.min.y, -3.0 - 24.0);  // three lines, the second empty

    // The text would end at 60 + 36 = 96, so it moves left by 32 to 28. Vertically it spans 15 to
    // 39 and stays.
    const KxLVec2f moved = KxOpRedlineClampTextPosition(*viewer, {60.0, 30.0}, text);
    EXPECT_EQ(moved.x + extent.max.x, 64.0);
    EXPECT_EQ(moved.y, 30.0);
    const KxLVec2f kept = KxOpRedlineClampTextPosition(*viewer, {2.0 - extent.min.x, 30.0}, text);
    EXPECT_EQ(kept.x, 2.0 - extent.min.x);
    const KxLBox2f none = KxOpRedlineTextExtent(*viewer, u"");
    EXPECT_TRUE(KxLBox2fIsEmpty(&none));
    // The top would be at 60 + 9 = 69, so the position drops to 55.
    const KxLVec2f top = KxOpRedlineClampTextPosition(*viewer, {0.0, 60.0}, text);
    EXPECT_EQ(top.y, 64.0 - 9.0);
    // The second line would reach 2 - 15 = -13, so the position rises until that line rests on 0.
    const KxLVec2f bottom = KxOpRedlineClampTextPosition(*viewer, {0.0, 2.0}, text);
    EXPECT_EQ(bottom.y, 15.0);

    KxOpRedlineListCreator creator(&list, false);
    // The last argument asks for clamping, so the stored position comes from pixel 28 instead of
    // 60.
    ASSERT_TRUE(creator.AddText(*viewer, {60.0, 30.0}, text, kWhite, true));
    const auto& note = static_cast<const KxOpRedlineText&>(*list.GetAt(0));
    const KxLVec2f expected = KxOpRedlineFromPixels(*viewer, int32_t(moved.x), 30, false);
    EXPECT_EQ(note.position.x, expected.x);
    viewer->graphics = drawing;
}

TEST_F(KxOpRedlineCreatorTest, WorldAndSheetPointsFollowThePan) {
    LookOrtho(0.5);
    KxOpRedlineListCreator plain(&list, false);
    KxOpRedlineListCreator world(&list, true);
    // Both creators fill the same list: the plain line is entry 0 and the world line entry 1.
    ASSERT_TRUE(plain.AddLine(*viewer, {10, 20}, {30, 40}, kWhite, 1, 0xFFFF));
    ASSERT_TRUE(world.AddLine(*viewer, {10, 20}, {30, 40}, kWhite, 1, 0xFFFF));
    EXPECT_NEAR(LineAt(1).start.x - LineAt(0).start.x, 0.5, 1e-12);
    EXPECT_NEAR(LineAt(1).start.y - LineAt(0).start.y, 0.0, 1e-12);
    EXPECT_NEAR(LineAt(1).end.x - LineAt(0).end.x, 0.5, 1e-12);
    // The creator's flag shifts the coordinates by the pan but is not passed on to the line's
    // world3d.
    EXPECT_FALSE(LineAt(1).world3d);

    KxNvViewPoint view;
    view.mask = KxNvViewPoint::eCamera;
    // The projection keeps its default, which has to be perspective here; an orthographic camera
    // would set the two points apart, as above.
    view.camera.position = {1.5, -2.0, 10};
    viewer->navigator->SetViewPoint(view);
    const KxLVec2f perspective = KxOpRedlineFromPixels(*viewer, 10, 20, true);
    const KxLVec2f flat = KxOpRedlineFromPixels(*viewer, 10, 20, false);
    EXPECT_EQ(perspective.x, flat.x);  // world3d moves nothing in perspective
    EXPECT_EQ(perspective.y, flat.y);

    viewer->SetScene(Kernel()->GetRootPartition());
    ASSERT_NE(viewer->scene, nullptr);
    KxOaPartition::ApplyPlotMode(viewer->scene, 1);
    ASSERT_TRUE(KxOpRedlineIsSheet(*viewer));
    // On a sheet the camera position is added whatever the flag, so both passes expect the same
    // offset from the point taken before.
    for (bool w : {false, true}) {
        const KxLVec2f sheet = KxOpRedlineFromPixels(*viewer, 10, 20, w);
        EXPECT_NEAR(sheet.x - flat.x, 1.5, 1e-12);
        EXPECT_NEAR(sheet.y - flat.y, -2.0, 1e-12);
    }
    const KxLVec3f origin = KxOpRedlineGetOrigin(*viewer, false);
    EXPECT_EQ(origin.x, 1.5);
    EXPECT_EQ(origin.y, -2.0);
    // The root partition belongs to the kernel, not to this test, so its plot mode is put back.
    KxOaPartition::ApplyPlotMode(viewer->scene, 0);
}

TEST_F(KxOpRedlineCreatorTest, DegenerateWindowsAndCamerasGiveZeros) {
    KxNvCamera flat;
    flat.projection = eKxNvOrthographic;
    flat.height = 0.0;  // no window can be made
    KxLViewVolume volume;
    EXPECT_FALSE(KxOpRedlineMakeViewVolume(flat, false, false, &volume));

    // A window with no width: that axis gives 0, the other is unaffected.
    struct NoWidth : tool_viewer_testing::ToolViewer {
        using tool_viewer_testing::ToolViewer::ToolViewer;
        // The height stays at the real 64, so only the horizontal axis is degenerate.
        void GetWindowSize(int32_t* width, int32_t* height) override {
            tool_viewer_testing::ToolViewer::GetWindowSize(width, height);
            *width = 0;
        }
    };
    NoWidth narrow(64, 64, Kernel());
    // 10 / 0 has to give 0 rather than infinity, while 32 / 64 still gives 0.5.
    const KxLVec2f uv = KxOpRedlinePixelsToNormalised(narrow, {10, 32});
    EXPECT_EQ(uv.x, 0.0);
    EXPECT_EQ(uv.y, 0.5);
    const KxLVec2f p = KxOpRedlineFromPixels(narrow, 10, 32, false);
    EXPECT_FALSE(std::isnan(p.x));
    EXPECT_FALSE(std::isnan(p.y));
    const KxLVec2f pixels = KxOpRedlineNormalisedToPixels(narrow, {0.5, 0.5});
    EXPECT_EQ(pixels.x, 0.0);
    EXPECT_EQ(pixels.y, 32.0);
}

}  // namespace

}  // namespace redline_creator_test
