/*
 * Checks the graphics object's text calls from two sides: what they ask of the text factory, and
 * what reaches OpenGL. A recording factory notes each text object it creates, along with its font,
 * glyph releases and deletion, while a GL call log or the pixels read back show the drawing. The
 * recording log is shared between factory and fixture, so a test can still read it after the
 * graphics object is gone. Styles live in a global cache instead, which the fixture destroys after
 * each test so that counts start afresh.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/opengl_graphics_testing.h"
#include "graphics/text/recording_text_factory.h"
#include "graphics/text/text_renderer.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"
#include "testing/gl_call_log.h"

namespace opengl_graphics_text_test {

namespace {

using opengl_graphics_testing::GraphicsTest;

class KxOglOpenGLGraphicsText : public GraphicsTest {
protected:
    // The log is a defaulted parameter because two owners need the same one. The base class is
    // initialised first and its factory gets a copy of the pointer; only then is the pointer moved
    // into m_log.
    explicit KxOglOpenGLGraphicsText(
        std::shared_ptr<KxOglRecordingTextLog> log = std::make_shared<KxOglRecordingTextLog>())
        : GraphicsTest(16, new KxOglRecordingTextFactory(log)), m_log(std::move(log)) {}
    // This runs before the base destructor, so the cached styles go while the GL context still
    // exists.
    ~KxOglOpenGLGraphicsText() override { KxOglTextStyleCache::Destroy(); }

    KxOglRecordingTextLog& Log() { return *m_log; }

    std::shared_ptr<KxOglRecordingTextLog> m_log;
};

TEST_F(KxOglOpenGLGraphicsText, NullFontMeansTheDefaultFontsOneRenderer) {
    EXPECT_TRUE(G().CanDrawText(nullptr, u"ab"));
    int32_t descent = 0, ascent = 0;
    EXPECT_TRUE(G().GetFontMetrics(nullptr, &descent, &ascent));
    EXPECT_EQ(descent, 2);
    EXPECT_EQ(ascent, 8);
    // Two calls with a null font led to one creation. It is an assertion because the lines below
    // index the first font.
    ASSERT_EQ(Log().createCalls, 1);
    EXPECT_EQ(Log().fonts[0], KxOglTextFont(u"Tahoma", 10));
    EXPECT_EQ(Log().fonts[0].weight, 0);
    EXPECT_FALSE(Log().fonts[0].italic);
    EXPECT_FALSE(Log().fonts[0].strikeOut);
}

TEST_F(KxOglOpenGLGraphicsText, RenderersAreCachedByRecordWhileItsFontHolds) {
    KxOglTextFont font(u"Arial", 12, 700);
    KxOglText* first = G().GetTextRenderer(&font);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(G().GetTextRenderer(&font), first);
    EXPECT_EQ(Log().createCalls, 1);
    // An equal font in another record is another entry.
    const KxOglTextFont copy = font;
    EXPECT_NE(G().GetTextRenderer(&copy), first);
    EXPECT_EQ(Log().createCalls, 2);
    // The edit keeps the record's address, so the lookup finds the old entry and has to notice
    // that its font differs.
    font.pointSize = 14;
    KxOglText* second = G().GetTextRenderer(&font);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Log().createCalls, 3);
    EXPECT_EQ(second->GetFont().pointSize, 14);
    ASSERT_EQ(Log().texts.size(), 3u);
    // The first renderer was released once, with false, and deleted; the copy's renderer at index
    // 1 is not affected by the edit of another record.
    EXPECT_EQ(Log().texts[0].releaseGlyphs, std::vector<bool>{false});
    EXPECT_TRUE(Log().texts[0].deleted);
    EXPECT_FALSE(Log().texts[1].deleted);
    EXPECT_EQ(G().GetTextRenderer(&font), second);
}

TEST_F(KxOglOpenGLGraphicsText, DestructionReleasesTheRenderersThenTheFactory) {
    KxOglTextFont font(u"Arial", 12);
    G().GetTextRenderer(&font);
    G().GetTextRenderer(nullptr);
    // Destroyed here rather than by the fixture, so that the log can be read afterwards; the
    // fixture's own reset then finds a null pointer.
    m_graphics.reset();
    ASSERT_EQ(Log().texts.size(), 2u);
    for (const KxOglRecordingTextLog::Text& text : Log().texts) {
        EXPECT_EQ(text.releaseGlyphs, std::vector<bool>{false});
        EXPECT_TRUE(text.deleted);
    }
    EXPECT_TRUE(Log().factoryDeleted);
}

TEST_F(KxOglOpenGLGraphicsText, WithoutARendererTextDoesNothing) {
    Log().answerNull = true;
    // Filled with fives so that a written empty box can be told from one left alone.
    KxOglTextBox box = {5, 5, 5, 5, 5, 5};
    KxTestGLCallLog log;
    EXPECT_EQ(G().GetTextBox(&box, nullptr, u"abc"), &box);
    EXPECT_EQ(box.minX, 1);
    EXPECT_EQ(box.minY, 1);
    EXPECT_EQ(box.maxX, 0);
    EXPECT_EQ(box.maxY, 0);
    EXPECT_EQ(box.originX, 0);
    EXPECT_EQ(box.originY, 0);
    EXPECT_FALSE(G().CanDrawText(nullptr, u"abc"));
    int32_t descent = 0, ascent = 0;
    EXPECT_FALSE(G().GetFontMetrics(nullptr, &descent, &ascent));
    G().DrawBitmapText2D(nullptr, u"abc", {1, 1}, 2, 2);
    G().DrawBitmapText3D(nullptr, u"abc", {1, 1, 1}, 2, 2);
    // Both draws return before setting a raster position, so not even that call is logged. The
    // five creations expected below are one each for the box, the check, the metrics and the two
    // draws.
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    // Each call asks again.
    EXPECT_EQ(Log().createCalls, 5);
    // The earlier failures were not cached, so the same null font gets a renderer as soon as the
    // factory gives one.
    Log().answerNull = false;
    EXPECT_TRUE(G().CanDrawText(nullptr, u"abc"));
}

TEST_F(KxOglOpenGLGraphicsText, BitmapTextDrawsItsGlyphsFromTheRasterPosition) {
    Clear();
    G().BeginScreenPass();
    G().SetColour({1, 1, 1}, 1);
    KxOglTextBox made;
    G().GetTextBox(&made, nullptr, u"AB");  // makes the glyphs, so that the log holds draws only
    KxTestGLCallLog log;
    G().DrawBitmapText2D(nullptr, u"A", {3, 4}, 0, 0);
    // With dx and dy both zero the empty moving bitmap is skipped.
    EXPECT_EQ(log.Count("glBitmap", {0, 0, 0, 0}), 0);
    G().DrawBitmapText2D(nullptr, u"B", {0, 0}, 9, 3);
    EXPECT_EQ(log.Count("glBitmap", {0, 0, 0, 0, 9, 3}), 1);
    // Each text one bitmap of its glyphs: 5 x 7 from (1, -2), moving the raster position by 7.
    EXPECT_EQ(log.Count("glBitmap", {5, 7, -1, 2, 7, 0}), 2) << log.ToString();
    EXPECT_EQ(log.Count("glCallList"), 0);
    G().EndScreenPass();
    // A 5 x 7 block one pixel right of and two below the raster position.
    const std::vector<uint8_t> pixels = Pixels();
    // From (3, 4) the block starts at (3 + 1, 4 - 2) = (4, 2) and covers x 4 to 8 and y 2 to 8.
    // These two pixels are its opposite corners, and x = 3 and x = 9 lie just outside it.
    EXPECT_EQ(Pixel(pixels, 4, 2)[0], 255);
    EXPECT_EQ(Pixel(pixels, 8, 8)[0], 255);
    EXPECT_EQ(Pixel(pixels, 3, 5)[0], 0);
    EXPECT_EQ(Pixel(pixels, 9, 5)[0], 0);
    EXPECT_EQ(Pixel(pixels, 10, 1)[0], 255);  // the moved one: (9 + 1, 3 - 2)

    KxOglTextBox box;
    G().GetTextBox(&box, nullptr, u"AB");
    EXPECT_LT(box.minX, box.maxX);
}

TEST_F(KxOglOpenGLGraphicsText, BitmapText3DStartsAtThePointPlusTheOffset) {
    G().camera.position = {1e7, 0, 10};
    G().BeginPass3D();
    KxTestGLCallLog log;
    G().DrawBitmapText3D(nullptr, u"A", {1e7 + 0.5, 2, 0}, 0, 0);
    // The offset is minus the camera position: 1e7 + 0.5 - 1e7 = 0.5, 2 - 0 = 2 and 0 - 10 = -10.
    EXPECT_EQ(log.Count("glRasterPos3f", {0.5, 2, -10}), 1) << log.ToString();
    G().EndPass3D();
}

// The temporary style of the font is dropped when the cache has an equal one, and kept as the
// cached one otherwise.
TEST_F(KxOglOpenGLGraphicsText, TextStyleOfAFontIsSharedAndLives) {
    KxOglTextStyle* first = G().GetTextStyle(nullptr);
    ASSERT_NE(first, nullptr);
    KxOglTextStyle* second = G().GetTextStyle(nullptr);
    EXPECT_EQ(second, first);
    // Two requests still leave one reference, so the returned pointer must not be released by the
    // caller.
    EXPECT_EQ(first->GetRefCount(), 1);  // the cache's
    EXPECT_EQ(KxOglTextStyleCache::Get()->GetCount(), 1);
    EXPECT_TRUE(std::u16string(first->GetFontName()) == u"Tahoma");
    EXPECT_EQ(first->GetPointSize(), 10);
    EXPECT_EQ(first->GetFlags(), 0);
    // The 10 points count as 13 pixels here, and the 20 points below as 27, before the conversion
    // to the near plane.
    EXPECT_EQ(first->GetTextSize(), G().PixelsToNearPlane(13));
    EXPECT_GT(first->GetTextSize(), 0.0);

    const KxOglTextFont slanted(u"Arial", 20, 700, true, true);
    KxOglTextStyle* other = G().GetTextStyle(&slanted);
    EXPECT_NE(other, first);
    EXPECT_EQ(other->GetFlags(), KxOglTextStyle::kItalic | KxOglTextStyle::kStrikeOut);
    EXPECT_EQ(other->GetWeight(), 700);
    EXPECT_EQ(other->GetTextSize(), G().PixelsToNearPlane(27));
    EXPECT_EQ(G().GetTextStyle(&slanted), other);
    EXPECT_EQ(KxOglTextStyleCache::Get()->GetCount(), 2);
}

TEST_F(KxOglOpenGLGraphicsText, StyledTextWithoutARendererFactoryDrawsNothing) {
    // The test rests on this: without the factory a style has no renderer to give.
    ASSERT_EQ(KxOglGetTextRendererFactory(), nullptr);
    G().BeginScreenPass();
    KxTestGLCallLog log;
    G().DrawStyledText2D(nullptr, u"abc", {1, 2});
    G().DrawStyledText3D(nullptr, u"abc", {1, 2, 3});
    // The log starts after the screen pass has begun, so it would show even a matrix push made
    // before the renderer was checked.
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    G().EndScreenPass();
}

}  // namespace

}  // namespace opengl_graphics_text_test
