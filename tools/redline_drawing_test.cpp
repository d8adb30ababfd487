// Redline shapes drawn for real in the overlay of a 64 x 64 OSMesa tool viewer, and the calls they
// make through a recording graphics. The orthographic camera sees 4 x 4 units one unit in front of
// it, so one redline unit is 16 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/recording_text_factory.h"
#include "scene/partition.h"
#include "tools/redline.h"
#include "tools/redline_testing.h"
#include "tools/redline_view_space.h"
#include "tools/render_handler_list.h"
#include "tools/tool_viewer_testing.h"

namespace redline_drawing_test {

namespace {

using redline_testing::kPixelsPerUnit;
using redline_testing::Px;

// Draws the overlay's shapes through a whole viewer frame. A test adds shapes, calls Frame, and
// then either reads pixels back or, after Record, compares the text of the graphics calls.
class RedlineDrawing : public tool_viewer_testing::ToolViewerTest {
protected:
    RedlineDrawing() {
        // On white, red and blue ink stand out, and a white pixel means that nothing visible was
        // drawn there.
        for (int k = 0; k < 3; ++k) viewer->background[k] = 255;
        Handlers()->Add(&overlay);
        Look(eKxNvOrthographic, 0.0);
    }
    // The overlay is a member and is destroyed before the base fixture, so it has to leave the
    // handler list first.
    ~RedlineDrawing() override { Handlers()->Remove(&overlay); }

    void Look(int32_t projection, double panX) { redline_testing::Look(*viewer, projection, panX); }

    // Makes a shape, sets the fields that all shapes share and puts it in the overlay's list; the
    // caller fills in the geometry through the reference. The pattern keeps its default, a solid
    // line. Tests that clear the list add a new shape afterwards instead of keeping the old
    // reference.
    template <class Shape>
    Shape& Add(const double (&rgb)[3], bool world3d = false, int32_t thickness = 1) {
        auto* shape = new Shape;
        for (int k = 0; k < 3; ++k) shape->colour[k] = rgb[k];
        shape->world3d = world3d;
        shape->thickness = thickness;
        overlay.shapes.Append(shape);
        return *shape;
    }
    KxOpRedlineLine& AddLine(const double (&rgb)[3], const KxLVec2f& a, const KxLVec2f& b,
                             bool world3d = false) {
        auto& line = Add<KxOpRedlineLine>(rgb, world3d);
        line.start = a;
        line.end = b;
        return line;
    }

    // The columns of row y whose pixels have the colour.
    std::vector<int> ColumnsOf(int y, const uint8_t (&rgb)[3]) const {
        std::vector<int> out;
        for (int x = 0; x < 64; ++x)
            if (PixelIs(x, y, rgb, 2)) out.push_back(x);
        return out;
    }
    // The bounds of the pixels with the colour: min x, min y, max x, max y; max below min when none.
    std::vector<int> InkBounds(const uint8_t (&rgb)[3]) const {
        // The start values lie outside the pixel range 0 to 63, so the first match replaces all
        // four.
        std::vector<int> b = {64, 64, -1, -1};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                if (!PixelIs(x, y, rgb, 2)) continue;
                b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x), std::max(b[3], y)};
            }
        return b;
    }

    redline_testing::RedlineOverlay overlay;
};

constexpr double kRed[3] = {1, 0, 0}, kBlue[3] = {0, 0, 1};
// The same colours as they are read back from the frame, 1.0 becoming 255.
constexpr uint8_t kRedBytes[3] = {255, 0, 0}, kBlueBytes[3] = {0, 0, 255};

}  // namespace

TEST_F(RedlineDrawing, World3dLinesPanWithTheModelAndPlainOnesStayOnTheScreen) {
    AddLine(kRed, Px(16, 4), Px(16, 60));
    AddLine(kBlue, Px(48, 4), Px(48, 60), true);
    Frame();
    EXPECT_EQ(ColumnsOf(32, kRedBytes), std::vector<int>{16});
    EXPECT_EQ(ColumnsOf(32, kBlueBytes), std::vector<int>{48});
    // Half a unit is 8 pixels.
    Look(eKxNvOrthographic, 0.5);
    Frame();
    EXPECT_EQ(ColumnsOf(32, kRedBytes), std::vector<int>{16});
    // The world line moves against the camera: 48 - 8 = 40.
    EXPECT_EQ(ColumnsOf(32, kBlueBytes), std::vector<int>{40});

    // On a sheet every shape keeps its place on the sheet.
    KxOaPartition::ApplyPlotMode(viewer->scene, 1);
    ASSERT_TRUE(KxOpRedlineIsSheet(*viewer));
    Frame();
    // The plain line now shifts with the pan too, 16 - 8 = 8, while the world line stays where it
    // was.
    EXPECT_EQ(ColumnsOf(32, kRedBytes), std::vector<int>{8});
    EXPECT_EQ(ColumnsOf(32, kBlueBytes), std::vector<int>{40});
    // Back to a model view, since on a sheet the plain line would not be held to the screen.
    KxOaPartition::ApplyPlotMode(viewer->scene, 0);

    // A perspective camera with the same window puts the plain line on the same pixels.
    Look(eKxNvPerspective, 0.0);
    Frame();
    const std::vector<int> columns = ColumnsOf(32, kRedBytes);
    // front and back below need at least one column.
    ASSERT_FALSE(columns.empty());
    EXPECT_LE(std::abs(columns.front() - 16), 1);
    EXPECT_LE(std::abs(columns.back() - 16), 1);
    // Rows 6 and 58 lie just inside the line's ends at 4 and 60, so its length is checked as well.
    // Either neighbouring column will do, because rounding can fall both ways.
    for (int y : {6, 58}) EXPECT_TRUE(PixelIs(16, y, kRedBytes, 2) || PixelIs(15, y, kRedBytes, 2)) << y;
}

TEST_F(RedlineDrawing, AnArrowsHeadIsFiveTimesItsThicknessDeepAndItsShaftStopsHalfWay) {
    auto& arrow = Add<KxOpRedlineArrow>(kBlue, false, 2);
    arrow.start = Px(8, 32);
    arrow.end = Px(50, 32);
    Frame();
    // Off the shaft the head's ink spans the 10 pixels from the barbs to the tip.
    std::vector<int> head;
    // These rows lie at least 3 pixels from the centre row 32, which leaves out the shaft, 2
    // pixels thick.
    for (int y : {27, 28, 29, 35, 36, 37})
        for (int x : ColumnsOf(y, kBlueBytes)) head.push_back(x);
    // min_element on an empty range returns its end, which must not be dereferenced.
    ASSERT_FALSE(head.empty());
    // The thickness of 2 gives a head 10 pixels deep, so the barbs are at 50 - 10 = 40.
    EXPECT_LE(std::abs(*std::min_element(head.begin(), head.end()) - 40), 1);
    EXPECT_LE(*std::max_element(head.begin(), head.end()), 50);
    EXPECT_TRUE(PixelIs(50, 32, kBlueBytes, 2) || PixelIs(49, 32, kBlueBytes, 2));
    EXPECT_TRUE(PixelIs(10, 32, kBlueBytes, 2)) << "the shaft";
    // Left of the head and 4 pixels off the shaft, so the background must show.
    EXPECT_TRUE(PixelIs(30, 28, {255, 255, 255}, 2));

    // The shaft ends at the first head point, 5 pixels before the tip.
    const std::array<KxLVec2f, 4> points = KxOpRedlineArrowHead(arrow.start, arrow.end, 2, *viewer);
    EXPECT_NEAR(points[0].x, arrow.end.x - 5.0 / kPixelsPerUnit, 1e-12);
    EXPECT_NEAR(points[0].y, arrow.end.y, 1e-12);
    // The barbs sit 10 pixels behind the tip and 5 to either side. The point between them is only
    // 7 behind, which notches the back of the head.
    EXPECT_NEAR(points[1].x, arrow.end.x - 10.0 / kPixelsPerUnit, 1e-12);
    EXPECT_NEAR(points[1].y, arrow.end.y + 5.0 / kPixelsPerUnit, 1e-12);
    EXPECT_NEAR(points[2].x, arrow.end.x - 7.0 / kPixelsPerUnit, 1e-12);
    EXPECT_NEAR(points[3].y, arrow.end.y - 5.0 / kPixelsPerUnit, 1e-12);
    // From here the frame's calls go to the recorder instead of making pixels.
    KxTestRecordingGraphics& g = Record();
    Frame();
    // A second recorder writes the expected calls, so the coordinates get the same number format
    // on both sides.
    KxTestRecordingGraphics expected;
    expected.DrawLine2D(arrow.start, points[0]);
    expected.DrawTriangle2D(arrow.end, points[1], points[2], true);
    expected.DrawTriangle2D(arrow.end, points[2], points[3], true);
    // Comparing the whole list also proves that the frame draws no other line.
    EXPECT_EQ(g.CallsOf("DrawLine2D"), std::vector<std::string>{expected.calls[0]});
    EXPECT_EQ(g.CallsOf("DrawTriangle2D"), (std::vector<std::string>{expected.calls[1], expected.calls[2]}));
    // The depth test has to be on again after the head, or whatever is drawn next would ignore
    // depth.
    EXPECT_EQ(g.CallsOf("EnableDepthTest"),
              (std::vector<std::string>{"EnableDepthTest(false)", "EnableDepthTest(true)"}));
}

TEST_F(RedlineDrawing, ACloudOfSixPointsIsThreeArcsTheLastBackToItsFirstPoint) {
    auto& cloud = Add<KxOpRedlineCloud>(kRed);
    // Even indices are vertices and odd ones bulges. The last arc starts at point 4, bends at 5
    // and ends at (4 + 2) % 6 = 0.
    cloud.points = {{0, 0}, {0.5, -0.25}, {1, 0}, {1.25, 0.5}, {1, 1}, {-0.25, 0.5}};
    KxTestRecordingGraphics& g = Record();
    Frame();
    EXPECT_EQ(g.CallsOf("DrawQuadraticCurve2D"),
              (std::vector<std::string>{"DrawQuadraticCurve2D((0, 0), (0.5, -0.25), (1, 0), 32)",
                                        "DrawQuadraticCurve2D((1, 0), (1.25, 0.5), (1, 1), 32)",
                                        "DrawQuadraticCurve2D((1, 1), (-0.25, 0.5), (0, 0), 32)"}));
    // The stroke is set once for all three arcs; 65535 is 0xFFFF, a pattern without gaps.
    EXPECT_EQ(g.CallsOf("SetLineStipple"), std::vector<std::string>{"SetLineStipple(1, 65535)"});
}

TEST_F(RedlineDrawing, AnEllipsesInkTouchesTheFourSidesOfItsBox) {
    // Corners in either order give the same curve.
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        // Removes the previous pass's ellipse, whose ink would otherwise hide a missing one.
        overlay.shapes.Clear();
        auto& ellipse = Add<KxOpRedlineEllipse>(kRed);
        ellipse.start = reversed ? Px(50, 42) : Px(10, 22);
        // Reversed corners give negative half sizes, -20 and -10, but the centre is still (30,
        // 32).
        ellipse.end = reversed ? Px(10, 22) : Px(50, 42);
        Frame();
        const std::vector<int> b = InkBounds(kRedBytes);
        const int expected[4] = {10, 22, 50, 42};
        for (int k = 0; k < 4; ++k) EXPECT_LE(std::abs(b[k] - expected[k]), 1) << k;
        // The centre is still white, so the curve is not filled.
        EXPECT_TRUE(PixelIs(30, 32, {255, 255, 255}, 2)) << "outlined";
    }
}

TEST_F(RedlineDrawing, ATagsBoxContrastsWithItsColourAndItsLeaderEndsAtTheNearestCorner) {
    // A tag colour, the background call it should lead to, and the pixel that this background
    // leaves on white.
    struct Case {
        double colour[3];
        std::string background;
        uint8_t fill[3];
    };
    // Yellow is light and gets black: at alpha 0.8 over white that leaves 255 * 0.2 = 51. The dark
    // blue gets white, which cannot be told from the frame's background, so there the recorded
    // call is the proof.
    const Case cases[] = {
        {{1, 1, 0}, "SetColour((0, 0, 0), 0.8)", {51, 51, 51}},
        {{0.2, 0.2, 0.6}, "SetColour((1, 1, 1), 0.8)", {255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.background);
        overlay.shapes.Clear();
        auto& tag = Add<KxOpRedlineTag>(c.colour);
        tag.id = 7;
        tag.anchor = Px(4, 4);
        tag.labelPosition = Px(40, 40);
        // Label 8 pixels high: padded by 4 pixels all round, to 20..52 x 28..44.
        tag.labelBox = {Px(24, 32), Px(48, 40)};
        // The pixel checks need a frame that is really drawn, not recorded.
        DrawInto(nullptr);
        Frame();
        EXPECT_TRUE(PixelIs(28, 36, c.fill, 2));
        // Inside the padding but outside the label box of 24..48 x 32..40, so this shows that the
        // padding is filled too.
        EXPECT_TRUE(PixelIs(50, 30, c.fill, 2));
        EXPECT_TRUE(PixelIs(30, 55, {255, 255, 255}, 2)) << "outside the box";
        EXPECT_TRUE(PixelIs(10, 36, {255, 255, 255}, 2)) << "outside the box";

        KxTestRecordingGraphics& g = Record();
        Frame();
        KxTestRecordingGraphics expected;
        // The padding is half the label's height, 4 pixels or 0.25 units. The anchor is below and
        // left of the box, so the leader ends at the lower-left corner.
        expected.DrawLine2D(tag.anchor, {tag.labelBox.min.x - 0.25, tag.labelBox.min.y - 0.25});
        const std::vector<std::string> lines = g.CallsOf("DrawLine2D");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], expected.calls[0]);
        // The tag's own widths end the frame's.
        std::vector<std::string> widths = g.CallsOf("SetLineWidth");
        // Stepping back two from the end is only valid with at least two entries.
        ASSERT_GE(widths.size(), 2u);
        // The frame sets widths before the tag does, so only the last two are kept: the leader's
        // 3, then the outline's 1.
        widths.erase(widths.begin(), widths.end() - 2);
        EXPECT_EQ(widths, (std::vector<std::string>{"SetLineWidth(3)", "SetLineWidth(1)"}));
        const std::vector<std::string> colours = g.CallsOf("SetColour");
        ASSERT_GE(colours.size(), 3u);
        // The last colour is the outline's, which the label shares; the one before it fills the
        // background.
        EXPECT_EQ(colours[colours.size() - 2], c.background);
        const std::vector<std::string> texts = g.CallsOf("DrawBitmapText3D");
        ASSERT_EQ(texts.size(), 1u);
        // The id is looked for in its quotes, so the digit 7 in a coordinate cannot match.
        EXPECT_NE(texts[0].find("\"7\""), std::string::npos) << texts[0];
        DrawInto(nullptr);
    }
}

TEST_F(RedlineDrawing, TextLinesAreAFontHeightApartInTheTextsOwnPixels) {
    redline_testing::MeasuringGraphics g;
    // Draw gets the graphics directly, but the projection helpers are given only the viewer. Both
    // have to lead to g for the SetOrtho and TranslateView calls to be recorded.
    viewer->graphics = &g;
    struct Case {
        const char16_t* text;
        std::vector<std::string> lines;
    };
    // An empty line in the middle keeps its place and is drawn as an empty string, a newline at
    // the end starts no further line, and empty text has no lines at all.
    const Case cases[] = {
        {u"a\n\nb",
         {"DrawBitmapText3D(set, \"a\", (0, 0, -1.001), 0, 0)",
          "DrawBitmapText3D(set, \"\", (0, -10, -1.001), 0, 0)",
          "DrawBitmapText3D(set, \"b\", (0, -20, -1.001), 0, 0)"}},
        {u"a\n", {"DrawBitmapText3D(set, \"a\", (0, 0, -1.001), 0, 0)"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        g.Clear();
        KxOpRedlineText text(c.text, Px(20, 30), 1.0 / kPixelsPerUnit, false);
        text.Draw(g, *viewer);
        EXPECT_EQ(g.CallsOf("DrawBitmapText3D"), c.lines);
        // Its own projection around the text, then the shapes' again.
        if (c.lines.empty()) {
            // Without lines Draw returns before it sets even the colour, so the projection is left
            // alone too.
            EXPECT_TRUE(g.calls.empty());
            continue;
        }
        const std::vector<std::string> orthos = g.CallsOf("SetOrtho");
        ASSERT_EQ(orthos.size(), 2u);
        // The window of -2 to 2 units is divided by the scale of 1/16, giving -32 to 32, so one
        // unit is one pixel. The second call brings back the shapes' own window.
        EXPECT_EQ(orthos[0], "SetOrtho(-32, 32, -32, 32, 1, 2)");
        EXPECT_EQ(orthos[1], "SetOrtho(-2, 2, -2, 2, 1, 2)");
        const std::vector<std::string> moves = g.CallsOf("TranslateView");
        ASSERT_EQ(moves.size(), 2u);
        KxTestRecordingGraphics expected;
        // The plain text's origin is 0 with an unpanned camera, which leaves the text's position
        // in pixels. The calls are compared as text, where a negative zero can keep its sign,
        // hence -0.0.
        expected.TranslateView({Px(20, 30).x * kPixelsPerUnit, Px(20, 30).y * kPixelsPerUnit, -0.0});
        EXPECT_EQ(moves[0], expected.calls[0]);
    }

    // The glyphs of the recording text factory: the second line's 20 pixels below the first.
    auto log = std::make_shared<KxOglRecordingTextLog>();
    KxOglOpenGLGraphics glyphs(new KxOglContext(), new KxOglRecordingTextFactory(log), 24);
    DrawInto(&glyphs);
    auto* text = new KxOpRedlineText(u"a\n\nb", Px(20, 30), 1.0 / kPixelsPerUnit, false);
    // Red keeps its default of 1, so clearing green and blue makes the text pure red.
    text->colour[1] = text->colour[2] = 0;
    overlay.shapes.Append(text);
    Frame();
    // Row 31 is just above the first line's origin at row 30, and row 11 is the same height above
    // the third line's.
    const std::vector<int> first = ColumnsOf(31, kRedBytes), second = ColumnsOf(11, kRedBytes);
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    // The empty middle line leaves its row without ink.
    EXPECT_TRUE(ColumnsOf(21, kRedBytes).empty());
    overlay.shapes.Clear();
    // glyphs is a local, so the viewer has to stop drawing into it before the test ends.
    DrawInto(nullptr);
}

TEST_F(RedlineDrawing, NothingIsDrawnWithoutPointsOrInAWindowWithoutArea) {
    auto& path = Add<KxOpRedlinePath>(kRed);
    // One point makes neither a stroke nor an arc, so path and cloud both return before touching
    // any state.
    path.points = {Px(4, 4)};
    auto& cloud = Add<KxOpRedlineCloud>(kRed);
    cloud.points = {Px(4, 4)};
    KxTestRecordingGraphics& g = Record();
    // The shapes are drawn directly, because a whole frame would add calls of its own to the
    // record.
    for (int32_t i = 0; i < overlay.shapes.GetCount(); ++i) overlay.shapes.GetAt(i)->Draw(g, *viewer);
    EXPECT_TRUE(g.calls.empty()) << g.calls.front();

    // A viewer reporting no width draws no shape at all.
    redline_testing::NoWidthViewer flat(Kernel());
    // With a second point the path passes its own count check, so only the window's missing width
    // can stop it.
    path.points.push_back(Px(30, 30));
    AddLine(kRed, Px(1, 1), Px(9, 9));
    auto& arrow = Add<KxOpRedlineArrow>(kRed);
    arrow.end = Px(9, 9);
    // The text and its scale are valid, which again leaves the window as the only reason to draw
    // nothing.
    overlay.shapes.Append(new KxOpRedlineText(u"a", Px(2, 2), 1.0 / kPixelsPerUnit, false));
    g.Clear();
    for (int32_t i = 0; i < overlay.shapes.GetCount(); ++i) overlay.shapes.GetAt(i)->Draw(g, flat);
    EXPECT_TRUE(g.calls.empty()) << g.calls.front();
}

}  // namespace redline_drawing_test

namespace redline_drawing_test {

TEST(KxOpRedlineLayout, CornersContrastsAndBoundsOfPoints) {
    const KxLBox2f box{{0, 0}, {4, 2}};
    struct Corner {
        KxLVec2f point, corner;
    };
    // Order (min, min), (max, max), (min.x, max.y), (max.x, min.y); the first of equals wins.
    const Corner corners[] = {
        {{-1, -1}, {0, 0}}, {{5, 3}, {4, 2}}, {{-1, 3}, {0, 2}},
        {{5, -1}, {4, 0}},  {{2, 1}, {0, 0}}, {{4, 1}, {4, 2}},
    };
    // (2, 1) is equally far from all four corners and gets the first, (0, 0). (4, 1) is level
    // between (4, 2) and (4, 0), and (4, 2) comes first in the order.
    for (const Corner& c : corners) {
        const KxLVec2f got = KxOpRedlineNearestCorner(box, c.point);
        EXPECT_EQ(got.x, c.corner.x) << c.point.x << ", " << c.point.y;
        EXPECT_EQ(got.y, c.corner.y) << c.point.x << ", " << c.point.y;
    }

    // One component above 0.6 is enough for a black contrast, while exactly 0.6 in all three still
    // gives white.
    const double light[3] = {0.2, 0.61, 0.2}, edge[3] = {0.6, 0.6, 0.6};
    EXPECT_EQ(KxOpRedlineContrastColour(light).x, 0.0);
    EXPECT_EQ(KxOpRedlineContrastColour(edge).x, 1.0);

    const KxLVec2f points[5] = {{0, 0}, {9, 9}, {2, -1}, {-9, 9}, {1, 3}};
    const KxLBox2f every = KxOpRedlinePointBounds(points, 5, 1);
    // Step 2 takes points 0, 2 and 4 and skips the bulges between them, so the 9s and the -9 drop
    // out of the bounds.
    const KxLBox2f vertices = KxOpRedlinePointBounds(points, 5, 2);
    EXPECT_EQ(every.min.x, -9.0);
    EXPECT_EQ(every.max.y, 9.0);
    EXPECT_EQ(vertices.min.x, 0.0);
    EXPECT_EQ(vertices.min.y, -1.0);
    EXPECT_EQ(vertices.max.x, 2.0);
    EXPECT_EQ(vertices.max.y, 3.0);
    // No points give an empty box rather than one at the origin.
    const KxLBox2f none = KxOpRedlinePointBounds(points, 0, 2);
    EXPECT_TRUE(KxLBox2fIsEmpty(&none));
}

}  // namespace redline_drawing_test
