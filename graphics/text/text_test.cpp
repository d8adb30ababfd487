/*
 * Checks font descriptions and screen text, the latter with real OpenGL drawing. Text comes from a
 * recording factory whose shared log both steers the glyphs, through advance, missing unit or
 * failed layout, and records what was asked for. The drawing tests set a raster position, draw,
 * and compare the lit pixels with glyph boxes worked out by hand. Others compare text boxes, count
 * bitmaps through feedback mode, or follow a text's glyphs and display lists until they are
 * released.
 */
#include "graphics/text/text.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "graphics/text/recording_text_factory.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_testing.h"
#include "testing/gl_context.h"
#include "testing/runtime_scope.h"

namespace text_test {

namespace {

// Face names live in the engine's memory.
class KxOglTextFontTest : public ::testing::Test {
protected:
    // Brought up before a test makes its fonts and taken down after they are gone, since the fonts
    // are locals of the test body.
    KxTestRuntimeScope m_runtime;
};

TEST_F(KxOglTextFontTest, EqualWhenFaceSizeWeightAndStyleAreEqual) {
    const KxOglTextFont base(u"Tahoma", 10);
    EXPECT_STREQ(reinterpret_cast<const char*>(base.GetFaceName()), reinterpret_cast<const char*>(u"Tahoma"));
    struct Case {
        const char* name;
        KxOglTextFont font;
        bool equal;
    };
    // Apart from the first, each case differs from base in a single value, so a field left out of
    // the comparison would fail under its own name.
    const Case cases[] = {
        {"same", KxOglTextFont(u"Tahoma", 10, 0, false, false), true},
        {"face case", KxOglTextFont(u"tahoma", 10), false},
        {"face", KxOglTextFont(u"Arial", 10), false},
        {"point size", KxOglTextFont(u"Tahoma", 11), false},
        {"weight", KxOglTextFont(u"Tahoma", 10, 700), false},
        {"italic", KxOglTextFont(u"Tahoma", 10, 0, true), false},
        {"strike-out", KxOglTextFont(u"Tahoma", 10, 0, false, true), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.font == base, c.equal);
        // Checks both operators, so that they cannot drift apart.
        EXPECT_EQ(c.font != base, !c.equal);
    }
    // No face and an empty face are the same face.
    KxOglTextFont none, empty(u"", 0);
    // A font without a face gives an empty string and not null, so its first unit can be read.
    EXPECT_EQ(none.GetFaceName()[0], u'\0');
    EXPECT_TRUE(none == empty);
}

TEST_F(KxOglTextFontTest, CopiesOwnTheirFace) {
    KxOglTextFont a(u"Tahoma", 10, 400, true, true);
    KxOglTextFont b(a);
    KxOglTextFont c;
    c = a;
    // Changes the source after both kinds of copy were made; a copy sharing its storage would turn
    // into Arial too.
    a.SetFaceName(u"Arial");
    const KxOglTextFont& itself = a;
    a = itself;  // keeps its face
    EXPECT_EQ(KxOglTextFont(u"Arial", 10, 400, true, true), a);
    for (const KxOglTextFont* copy : {&b, &c}) {
        EXPECT_EQ(*copy, KxOglTextFont(u"Tahoma", 10, 400, true, true));
        EXPECT_NE(copy->GetFaceName(), a.GetFaceName());
    }
    // A null face can be set as well as constructed, and the size, weight and style flags stay as
    // they were.
    c.SetFaceName(nullptr);
    EXPECT_EQ(c, KxOglTextFont(nullptr, 10, 400, true, true));
}

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// Screen text of the recording factory in a real context, one unit per pixel from the lower left.
class KxOglTextTest : public ::testing::Test {
protected:
    // The members are built in the order runtime, context, log, so the context exists before the
    // body issues its first GL calls.
    KxOglTextTest() : m_gl(kWidth, kHeight), m_log(std::make_shared<KxOglRecordingTextLog>()) {
        text_testing::SetUpPixelView(kWidth, kHeight);
        glColor4f(1, 1, 1, 1);
    }

    std::unique_ptr<KxOglText> Make() {
        // The factory dies when this returns, so the text has to work without it. The log is
        // shared and lives on.
        KxOglRecordingTextFactory factory(m_log);
        return std::unique_ptr<KxOglText>(factory.Create(KxOglTextFont(u"Tahoma", 10)));
    }

    // Gives the lit pixels as x + y * kWidth, the same numbering that Boxes uses.
    static std::vector<int> Lit() { return text_testing::DrawnPixels(kWidth, kHeight); }

    // The pixels of glyph boxes at the given left edges, bottom y 1, 5 wide and 7 high.
    static std::vector<int> Boxes(std::initializer_list<int> lefts) {
        // Filled row by row from the bottom, and the lefts must ascend, because the vectors are
        // compared in order. For lefts 3 and 10 the first row is 35 to 39 and 42 to 46.
        std::vector<int> expected;
        for (int y = 1; y < 8; ++y) {
            for (int left : lefts) {
                for (int x = left; x < left + 5; ++x) expected.push_back(x + y * kWidth);
            }
        }
        return expected;
    }

    KxTestRuntimeScope m_runtime;
    KxTestGLContext m_gl;
    std::shared_ptr<KxOglRecordingTextLog> m_log;
};

// The bitmap draws of a text drawn from (2, 3), counted through the feedback render mode.
int BitmapDraws(KxOglText* text, const char16_t* units) {
    GLfloat feedback[64];
    // The buffer has to be given before feedback mode is entered. In that mode nothing reaches the
    // pixels.
    glFeedbackBuffer(64, GL_2D, feedback);
    glRenderMode(GL_FEEDBACK);
    glRasterPos2i(2, 3);
    text->DrawGlyphs(units);
    // Leaving feedback mode returns the number of values written. It is negative if the buffer
    // overflowed, and then the loop below counts 0 draws.
    const GLint values = glRenderMode(GL_RENDER);
    int draws = 0;
    // With GL_2D a bitmap is reported as its token and then x and y, hence the step of 3. The 64
    // values have room for 21 bitmaps, so eight separate glyphs would still be counted.
    for (GLint i = 0; i < values; i += 3) draws += feedback[i] == GLfloat(GL_BITMAP_TOKEN) ? 1 : 0;
    return draws;
}

TEST_F(KxOglTextTest, DrawGlyphsDrawsTheTextAsOneBitmapFromTheRasterPosition) {
    ASSERT_TRUE(m_gl.IsCurrent());
    std::unique_ptr<KxOglText> text = Make();
    // From raster x 2: each glyph starts one pixel right of the pen and two below it, and the pen
    // moves 7 pixels per glyph. Composed, then from the cache, then composed anew from the glyphs
    // made, the last two under a pixel-store state of the caller's that neither shapes the text
    // nor is changed by it.
    const char16_t* const texts[] = {u"ab", u"ab", u"ba"};
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 1) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 3);
            glPixelStorei(GL_UNPACK_LSB_FIRST, GL_TRUE);
        }
        // Cleared on each pass, so that the pixels read are those of this draw alone.
        glClear(GL_COLOR_BUFFER_BIT);
        glRasterPos2i(2, 3);
        text->DrawGlyphs(texts[pass]);
        EXPECT_EQ(Lit(), Boxes({3, 10}));
        GLint raster[4];
        glGetIntegerv(GL_CURRENT_RASTER_POSITION, raster);
        // Two glyphs of 7 pixels from raster x 2 give 2 + 14 = 16; y does not move.
        EXPECT_EQ(raster[0], 16);
        EXPECT_EQ(raster[1], 3);
    }
    // Read after the last draw: these must still be the caller's values from pass 1 and not what
    // the drawing needed for itself.
    GLint alignment = 0, rowLength = 0, lsbFirst = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_UNPACK_LSB_FIRST, &lsbFirst);
    EXPECT_EQ(alignment, 8);
    EXPECT_EQ(rowLength, 3);
    EXPECT_EQ(lsbFirst, GL_TRUE);
    EXPECT_EQ(BitmapDraws(text.get(), u"ab"), 1);
    // Eight glyphs are still one bitmap, so the number of draws does not grow with the text.
    EXPECT_EQ(BitmapDraws(text.get(), u"abcdefgh"), 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(KxOglTextTest, OverlappingGlyphsAreTheUnionOfTheirBitmaps) {
    m_log->advanceX = 3;  // each glyph's 5 columns overlap the next one's by 2
    std::unique_ptr<KxOglText> text = Make();
    glRasterPos2i(2, 3);
    text->DrawGlyphs(u"abc");
    // The boxes start at 3, 6 and 9 and are 5 wide, so together they cover x 3 to 13 without a
    // gap. Shared columns must stay lit, not be cleared or toggled by the next glyph.
    std::vector<int> expected;
    for (int y = 1; y < 8; ++y)
        for (int x = 3; x < 14; ++x) expected.push_back(x + y * kWidth);
    EXPECT_EQ(Lit(), expected);
    GLint raster[4];
    glGetIntegerv(GL_CURRENT_RASTER_POSITION, raster);
    // Three advances of 3 from raster x 2: 2 + 9 = 11.
    EXPECT_EQ(raster[0], 11);
}

TEST_F(KxOglTextTest, AGlyphThatCannotBeMadeIsLeftOutWithoutAdvancing) {
    m_log->missingUnit = u'b';
    std::unique_ptr<KxOglText> text = Make();
    glRasterPos2i(2, 3);
    text->DrawGlyphs(u"abc");
    // The c takes the place b would have had, with its left edge at 2 + 7 + 1 = 10.
    EXPECT_EQ(Lit(), Boxes({3, 10}));
    KxOglTextBox box;
    EXPECT_EQ(text->GetTextBox(&box, u"abc"), &box);
    EXPECT_EQ(box.minX, 1);
    // The box follows the same rule: the last pen is at 7 and its glyph ends at 7 + 6 = 13.
    EXPECT_EQ(box.maxX, 13);
}

TEST_F(KxOglTextTest, TextThatDoesNotLayOutDrawsNothing) {
    // The text shares this log with the test, so what is set here governs its layout.
    m_log->layoutFails = true;
    std::unique_ptr<KxOglText> text = Make();
    glRasterPos2i(2, 3);
    text->DrawGlyphs(u"ab");
    EXPECT_TRUE(Lit().empty());
    EXPECT_FALSE(text->CanDrawText(u"ab"));
}

TEST_F(KxOglTextTest, TextBoxIsTheBoxOfTheBitmapsPlacedOneAfterTheOther) {
    std::unique_ptr<KxOglText> text = Make();
    KxOglTextBox box;
    text->GetTextBox(&box, u"abc");
    // Three glyphs at pens 0, 7 and 14, each from x + 1 to x + 6 and from y -2 to 5.
    EXPECT_EQ(box.minX, 1);
    EXPECT_EQ(box.minY, -2);
    // The last pen is at 14, and 14 + 6 = 20. The box ends with the bitmap and not with the
    // advance, which would be 21.
    EXPECT_EQ(box.maxX, 20);
    EXPECT_EQ(box.maxY, 5);
    EXPECT_EQ(box.originX, 1);
    EXPECT_EQ(box.originY, -2);
}

TEST_F(KxOglTextTest, TextBoxOfNoGlyphsIsTheEmptyBox) {
    struct Case {
        const char* name;
        const char16_t* text;
        bool layoutFails;
        char16_t missing;
    };
    const Case cases[] = {
        {"null text", nullptr, false, 0},
        {"empty text", u"", false, 0},
        {"no glyph found", u"bb", false, u'b'},
        {"no layout", u"ab", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->layoutFails = c.layoutFails;
        m_log->missingUnit = c.missing;
        std::unique_ptr<KxOglText> text = Make();
        // Filled with 7s so that a field GetTextBox leaves untouched would show.
        KxOglTextBox box = {7, 7, 7, 7, 7, 7};
        text->GetTextBox(&box, c.text);
        // The empty box has its minimum above its maximum, 1 against 0, which tells it from a box
        // of no width at some position.
        EXPECT_EQ(box.minX, 1);
        EXPECT_EQ(box.minY, 1);
        EXPECT_EQ(box.maxX, 0);
        EXPECT_EQ(box.maxY, 0);
        EXPECT_EQ(box.originX, 0);
        EXPECT_EQ(box.originY, 0);
        // Drawing agrees with the box: each of these texts, the null one included, lights no
        // pixel.
        glRasterPos2i(2, 3);
        text->DrawGlyphs(c.text);
        EXPECT_TRUE(Lit().empty());
    }
}

TEST_F(KxOglTextTest, RecordingFactoryLogsItsTextsAndTheirGlyphReleases) {
    auto* factory = new KxOglRecordingTextFactory(m_log);
    KxOglText* text = factory->Create(KxOglTextFont(u"Tahoma", 10));
    m_log->answerNull = true;
    EXPECT_EQ(factory->Create(KxOglTextFont(u"Arial", 12)), nullptr);
    // A refused request is still logged with its font, but adds no entry to texts.
    EXPECT_EQ(m_log->createCalls, 2);
    ASSERT_EQ(m_log->fonts.size(), 2u);
    EXPECT_EQ(m_log->fonts[1], KxOglTextFont(u"Arial", 12));
    ASSERT_EQ(m_log->texts.size(), 1u);
    EXPECT_EQ(text->GetFont(), KxOglTextFont(u"Tahoma", 10));

    glRasterPos2i(2, 3);
    text->DrawGlyphs(u"a");
    // The cast holds because the recording factory makes this type. Drawing the a has already put
    // its glyph into the cache.
    const KxOglTextGlyph2D* glyph = static_cast<KxOglRecordingText*>(text)->Cache().GetGlyph(u'a');
    ASSERT_NE(glyph, nullptr);
    // Copied out now, because the glyph record may not be read after the release below.
    const GLuint list = glyph->displayList;
    EXPECT_TRUE(glIsList(list));
    // While the context exists its display lists go with the glyphs.
    text->ReleaseGlyphs(false);
    EXPECT_FALSE(glIsList(list));
    // The second release finds no glyphs left but is logged all the same, with its argument.
    text->ReleaseGlyphs(true);
    EXPECT_EQ(m_log->texts[0].releaseGlyphs, (std::vector<bool>{false, true}));
    int32_t descent = 0, ascent = 0;
    EXPECT_TRUE(text->GetFontMetrics(&descent, &ascent));
    EXPECT_EQ(descent, 2);
    EXPECT_EQ(ascent, 8);
    delete text;
    delete factory;
    // The fixture's own share of the log keeps it readable after the text and the factory are
    // gone.
    EXPECT_TRUE(m_log->texts[0].deleted);
    EXPECT_TRUE(m_log->factoryDeleted);
}

}  // namespace

}  // namespace text_test
