/*
 * Checks glyph outlines and bitmaps from the FreeType data up to the pixels drawn. The outline
 * tests build small FreeType outlines by hand, send them through TextSendOutline and compare the
 * points a recording builder collected, so they need neither a font nor a GL context. The bitmap
 * tests share a fixture with a device context, a font set and a 64 × 64 GL context; they turn a
 * character into a glyph index by laying it out, then make its bitmap, draw its display list and
 * read the pixels back. The last ones cover synthetic styles, the size limit and the glyph cache.
 */
#include "graphics/text/text_glyphs.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/geometry_impl.h"
#include "graphics/graphics_testing.h"
#include "graphics/text/text.h"
#include "graphics/text/text_2d_renderer.h"
#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_font_set.h"
#include "graphics/text/text_geometry_builder.h"
#include "graphics/text/text_renderer.h"
#include "runtime/resource.h"
#include "runtime/sys_locale.h"
#include "testing/gl_context.h"
#include "testing/runtime_scope.h"

namespace text_glyphs_test {

namespace {

using quenlith::windows::kTextFontFallback;
using quenlith::windows::Text2DGlyphCache;
using quenlith::windows::TextDeviceContext;
using quenlith::windows::TextFontSet;
using quenlith::windows::TextGeometryBuilder;

// Compared exactly, without a tolerance, because end points and closing points must be hit to the
// last bit.
struct Point {
    double x, y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

// What a builder is sent: contours of points, between one BeginGlyph and one EndGlyph.
class RecordingBuilder : public TextGeometryBuilder {
public:
    // Calls are counted rather than flagged, so that a repeated begin or end shows up as well.
    void BeginGlyph() override { ++glyphs; }
    void BeginContour() override { contours.emplace_back(); }
    void AddPoint(double x, double y, double z) override {
        EXPECT_EQ(z, 0.0);
        // Relies on a BeginContour having come first; back() of an empty vector is undefined.
        contours.back().push_back({x, y});
    }
    void EndContour() override { ++ended; }
    void EndGlyph() override { ++glyphsEnded; }

    int32_t glyphs = 0, glyphsEnded = 0, ended = 0;
    std::vector<std::vector<Point>> contours;
};

// One contour of an outline in 26.6 units; tags 1 on, 0 quadratic control, 2 cubic control.
struct Contour {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
};

// Joins the contours into the single point array FreeType expects. The vectors own the memory the
// outline points to, so they must outlive the TextSendOutline call.
void Send(const std::vector<Contour>& contours, double scale, RecordingBuilder* builder) {
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (const Contour& c : contours) {
        points.insert(points.end(), c.points.begin(), c.points.end());
        tags.insert(tags.end(), c.tags.begin(), c.tags.end());
        // FreeType wants the index of each contour's last point, not a count: contours of 3 and 4
        // points give 2 and 6.
        ends.push_back(short(points.size() - 1));
    }
    FT_Outline outline{};
    outline.n_contours = short(ends.size());
    outline.n_points = short(points.size());
    outline.points = points.data();
    outline.tags = tags.data();
    outline.contours = ends.data();
    quenlith::windows::TextSendOutline(outline, scale, builder);
}

// Indices into a recorded contour follow the order of sending: 0 is the start point and 1 to 10
// are the first curve's steps, so index 5 is t = 0.5 when the contour begins with a curve.
TEST(TextGlyphOutline, CurvesBecomeTenPointsAndContoursCloseOnceOnTheirStart) {
    // A quadratic with one control point: ten points, the last exactly its end point.
    RecordingBuilder one;
    // At 64 units to the pixel the control point is (1, 2) and the end point (2, 0).
    Send({{{{0, 0}, {64, 128}, {128, 0}}, {1, 0, 1}}}, 1.0, &one);
    ASSERT_EQ(one.contours.size(), 1u);
    const std::vector<Point>& a = one.contours[0];
    ASSERT_EQ(a.size(), 12u);  // start, ten, start again
    EXPECT_EQ(a[0], (Point{0, 0}));
    EXPECT_EQ(a[1].x, 0.2);  // t = 0.1: 2t(1-t)·1 + t²·2
    EXPECT_EQ(a[10], (Point{2, 0}));
    EXPECT_EQ(a[11], (Point{0, 0}));
    EXPECT_EQ(one.glyphs, 1);
    EXPECT_EQ(one.glyphsEnded, 1);
    EXPECT_EQ(one.ended, 1);

    // Two control points: the first curve ends at their midpoint, the second at the end point.
    RecordingBuilder two;
    Send({{{{0, 0}, {64, 128}, {192, 128}, {256, 0}}, {1, 0, 0, 1}}}, 0.5, &two);
    const std::vector<Point>& b = two.contours[0];
    // The start, ten points for each of the two curves, and the start again.
    ASSERT_EQ(b.size(), 22u);
    EXPECT_EQ(b[10], (Point{1, 1}));  // (2, 2) scaled by 0.5
    EXPECT_EQ(b[20], (Point{2, 0}));
    EXPECT_EQ(b[21], (Point{0, 0}));

    // A cubic: ten points along its Bézier.
    RecordingBuilder cubic;
    Send({{{{0, 0}, {0, 128}, {128, 128}, {128, 0}}, {1, 2, 2, 1}}}, 1.0, &cubic);
    const std::vector<Point>& c = cubic.contours[0];
    ASSERT_EQ(c.size(), 12u);
    // With x values 0, 0, 2, 2 the weights 1/8, 3/8, 3/8, 1/8 give 0.75 + 0.25 = 1; with y values
    // 0, 2, 2, 0 they give 0.75 + 0.75 = 1.5.
    EXPECT_DOUBLE_EQ(c[5].x, 1.0);  // t = 0.5
    EXPECT_DOUBLE_EQ(c[5].y, 1.5);
    EXPECT_EQ(c[10], (Point{2, 0}));

    // Lines, and contours that repeat their start or end on a curve into it: the start once more.
    const std::vector<Contour> closed = {
        {{{0, 0}, {64, 0}, {64, 64}}, {1, 1, 1}},
        {{{0, 0}, {64, 0}, {64, 64}, {0, 0}}, {1, 1, 1, 1}},
        {{{0, 0}, {64, 0}, {64, 64}}, {1, 1, 0}},
    };
    RecordingBuilder lines;
    Send(closed, 1.0, &lines);
    ASSERT_EQ(lines.contours.size(), 3u);
    EXPECT_EQ(lines.ended, 3);
    EXPECT_EQ(lines.contours[0], (std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
    EXPECT_EQ(lines.contours[1], (std::vector<Point>{{0, 0}, {1, 0}, {1, 1}, {0, 0}}));
    // The start, one line point and ten curve points. The contour ends on a control point, so its
    // curve runs back to the start and no closing point is added.
    ASSERT_EQ(lines.contours[2].size(), 12u);
    EXPECT_EQ(lines.contours[2].back(), (Point{0, 0}));
}

// The cases cover a single row, an even count and an odd count with its middle row staying put.
// The second also shows that the bytes within a row keep their order.
TEST(TextGlyphBitmap, RowsAreReversedWholeWords) {
    struct Case {
        int32_t rows;
        std::vector<uint8_t> in, out;
    };
    const Case cases[] = {
        {1, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {2, {1, 0, 0, 0, 2, 0, 0, 0}, {2, 0, 0, 0, 1, 0, 0, 0}},
        {3, {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3}, {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bits = c.in;
        quenlith::windows::TextReverseRows(bits.data(), 4, c.rows);
        EXPECT_EQ(bits, c.out) << c.rows;
    }
}

// Glyph bitmaps of DejaVu Sans at 16 pixels on an OSMesa context with a pixel projection.
class TextGlyphBitmapTest : public ::testing::Test {
protected:
    // The runtime services come up before the device context and the font set that are built on
    // them; TearDown undoes them in reverse.
    void SetUp() override {
        KxUResource::Init();
        KxOaGeometryImpl::Initialise();
        KxUSysLocale::SetLanguage(u"en-US");
        // At 96 pixels per inch the 12-point font set below is 12 × 96 / 72 = 16 pixels high.
        m_dc = TextDeviceContext::Create(96);
        ASSERT_NE(m_dc, nullptr);
        m_set.SetDeviceContext(m_dc);
        m_set.SetOptions(kTextFontFallback);
        m_set.SetFont(KxOglTextFont(u"DejaVu Sans", 12));
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // One unit per pixel over the whole 64 × 64 context, so raster positions in the tests are
        // pixel coordinates.
        glOrtho(0, 64, 0, 64, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    void TearDown() override {
        m_dc->Release();
        KxUSysLocale::SetLanguage(nullptr);
        KxOaGeometryImpl::Terminate();
        KxUResource::Term();
    }

    // Gives -1 unless the layout yields exactly one glyph; GetGlyphBitmap refuses that index, so
    // the calling test fails too.
    int32_t GlyphOf(char16_t c) {
        KxUIntVector glyphs;
        int64_t slot = 0;
        const char16_t text[2] = {c, 0};
        EXPECT_TRUE(m_set.Layout(text, &glyphs, &slot));
        return glyphs.GetLength() == 1 ? glyphs[0] : -1;
    }

    // Members are destroyed in reverse order, so the font set goes while the GL context, the
    // engine and the runtime still exist.
    KxTestRuntimeScope m_runtime;
    graphics_test::EngineScope m_engine;
    KxTestGLContext m_gl{64, 64};
    TextDeviceContext* m_dc = nullptr;
    TextFontSet m_set;
};

// A space must leave no mark yet move the raster position, or the words after it would run
// together.
TEST_F(TextGlyphBitmapTest, ABlankGlyphIsOneZeroPixelThatStillAdvances) {
    KxOglTextGlyph2D glyph{};
    ASSERT_TRUE(m_set.GetGlyphBitmap(0, GlyphOf(u' '), &glyph));
    EXPECT_EQ(glyph.width, 1);
    EXPECT_EQ(glyph.height, 1);
    EXPECT_GT(glyph.advanceX, 0);
    EXPECT_EQ(glyph.advanceY, 0);
    ASSERT_TRUE(glIsList(glyph.displayList));
    glClear(GL_COLOR_BUFFER_BIT);
    glRasterPos2i(10, 20);
    glCallList(glyph.displayList);
    GLfloat raster[4] = {};
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    EXPECT_FLOAT_EQ(raster[0], float(10 + glyph.advanceX));
    EXPECT_FLOAT_EQ(raster[1], 20.0f);
    uint8_t rgba[4];
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // Red alone is enough: the clear colour is black and the current colour is still GL's
            // default white.
            m_gl.ReadColour(x, y, rgba);
            ASSERT_EQ(rgba[0], 0) << x << "," << y;
        }
    glDeleteLists(glyph.displayList, 1);
}

TEST_F(TextGlyphBitmapTest, AGlyphsBitmapDrawsItsInkInsideItsBox) {
    KxOglTextGlyph2D glyph{};
    ASSERT_TRUE(m_set.GetGlyphBitmap(0, GlyphOf(u'g'), &glyph));
    // The letter is chosen for its descender, which puts the bottom row below the baseline.
    EXPECT_LT(glyph.originYMinusHeight, 0);  // the descender
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // Set before glRasterPos2i, because GL records the current colour along with the raster
    // position and glBitmap draws in that one.
    glColor3f(1, 1, 1);
    glRasterPos2i(20, 20);
    glCallList(glyph.displayList);
    // Starting values outside the context: if nothing is drawn, the maxima stay at -1 and the
    // comparisons fail.
    int minX = 64, minY = 64, maxX = -1, maxY = -1;
    uint8_t rgba[4];
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            m_gl.ReadColour(x, y, rgba);
            if (!rgba[0]) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    // Bottom row first: the ink is the glyph's, upright, where its offsets put it.
    EXPECT_EQ(minX, 20 + glyph.originX);
    EXPECT_EQ(minY, 20 + glyph.originYMinusHeight);
    // The box covers width columns starting at the origin, so its last column is one less than
    // their sum.
    EXPECT_EQ(maxX, 20 + glyph.originX + glyph.width - 1);
    EXPECT_EQ(maxY, 20 + glyph.originYMinusHeight + glyph.height - 1);
    glDeleteLists(glyph.displayList, 1);
}

// The letter is a narrow stem, so both a bolder stroke and a slant must widen its box. Bitmaps and
// outlines are compared separately because they load the glyph with different flags.
TEST_F(TextGlyphBitmapTest, SyntheticBoldAndSlantReachBitmapsAndOutlines) {
    struct Case {
        const char16_t* face;
        int32_t weight;
        bool italic;
    };
    // No bold face of the light family and no italic CJK face is installed: the matches ask for
    // emboldening and a shear.
    const Case plain[] = {{u"DejaVu Sans Light", 0, false}, {u"Noto Sans CJK SC", 0, false}};
    const Case synthetic[] = {{u"DejaVu Sans Light", 700, false}, {u"Noto Sans CJK SC", 0, true}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        KxOglTextGlyph2D bitmaps[2] = {};
        KxOglTextGlyph outlines[2] = {};
        for (int32_t k = 0; k < 2; ++k) {
            const Case& c = k == 0 ? plain[i] : synthetic[i];
            TextFontSet set;
            set.SetDeviceContext(m_dc);
            set.SetFont(KxOglTextFont(c.face, 30, c.weight, c.italic));
            KxUIntVector glyphs;
            int64_t slot = 0;
            ASSERT_TRUE(set.Layout(u"l", &glyphs, &slot));
            ASSERT_TRUE(set.GetGlyphBitmap(0, glyphs[0], &bitmaps[k]));
            // Only the recorded widths are compared later, so the list and the geometry are
            // released at once.
            glDeleteLists(bitmaps[k].displayList, 1);
            ASSERT_TRUE(set.BuildGlyphGeometry(0, glyphs[0], &outlines[k], 2));
            outlines[k].ReleaseGeometry();
        }
        EXPECT_GT(bitmaps[1].width, bitmaps[0].width);
        EXPECT_GT(outlines[1].width, outlines[0].width);
    }
}

// The refusal comes from the outline's box, before anything is rendered: the limit is 4 MiB. The
// cache must pass the refusal on as null.
TEST_F(TextGlyphBitmapTest, AGlyphTooLargeIsNotMade) {
    TextFontSet set;
    set.SetDeviceContext(m_dc);
    set.SetFont(KxOglTextFont(u"DejaVu Sans", 48000));  // 64,000 pixels: "W" would take 500 MB
    KxUIntVector glyphs;
    int64_t slot = 0;
    ASSERT_TRUE(set.Layout(u"W.", &glyphs, &slot));
    KxOglTextGlyph2D glyph{};
    EXPECT_FALSE(set.GetGlyphBitmap(0, glyphs[0], &glyph));
    Text2DGlyphCache cache(&set, 0);
    EXPECT_EQ(cache.GetGlyph(glyphs[0]), nullptr);
}

// An equal pointer on the second request shows that the glyph was kept and not made again. Refused
// indices are tried on both sides of the valid range, the glyph count being one past the last
// index.
TEST_F(TextGlyphBitmapTest, TheCacheMakesGlyphsOnceAndReleasesTheirLists) {
    Text2DGlyphCache cache(&m_set, 0);
    const KxOglTextGlyph2D* glyph = cache.GetGlyph(GlyphOf(u'A'));
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(cache.GetGlyph(GlyphOf(u'A')), glyph);
    const GLuint list = glyph->displayList;
    EXPECT_TRUE(glIsList(list));
    EXPECT_EQ(cache.GetGlyph(-1), nullptr);
    EXPECT_EQ(cache.GetGlyph(m_set.GetGlyphCount(0)), nullptr);  // outside the face
    EXPECT_EQ(cache.GetGlyph(0x7FFFFFFF), nullptr);
    cache.ReleaseGlyphs(false);
    // The list must be gone from GL itself, not merely forgotten by the cache.
    EXPECT_FALSE(glIsList(list));
    EXPECT_NE(cache.GetGlyph(GlyphOf(u'A')), nullptr);  // made again
}

}  // namespace

}  // namespace text_glyphs_test
