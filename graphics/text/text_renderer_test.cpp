/*
 * Tests the text renderer in three steps: the process-wide factory slot, the glyph records with
 * their reference counts, and the pixels of text drawn through a real OpenGL context. RendererLog
 * steers the test renderer and also records what it was asked to build. Tests call Renderer(mode)
 * first, which sets the style's mode and then makes the renderer that the other helpers use. The
 * drawing fixture gives the shared geometry real shapes in a view of one unit to a pixel, so the
 * pixels found can be compared with lists worked out by hand.
 */
#include "graphics/text/text_renderer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/geometry/geometry_testing.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/context.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_testing.h"
#include "testing/gl_context.h"

namespace text_renderer_test {

namespace {

TEST(KxOglTextRendererFactory, OneIsInstalledAtATime) {
    text_testing::RendererLog log;
    text_testing::RendererFactory first(&log), second(&log);
    // The slot belongs to the whole process, so the test expects it empty and empties it again at
    // the end.
    ASSERT_EQ(KxOglGetTextRendererFactory(), nullptr);
    EXPECT_TRUE(KxOglSetTextRendererFactory(&first));
    EXPECT_EQ(KxOglGetTextRendererFactory(), &first);
    EXPECT_FALSE(KxOglSetTextRendererFactory(&second));
    // Even the factory already installed is refused.
    EXPECT_FALSE(KxOglSetTextRendererFactory(&first));
    EXPECT_EQ(KxOglGetTextRendererFactory(), &first);
    EXPECT_TRUE(KxOglSetTextRendererFactory(nullptr));
    EXPECT_EQ(KxOglGetTextRendererFactory(), nullptr);
    EXPECT_TRUE(KxOglSetTextRendererFactory(nullptr));
    EXPECT_TRUE(KxOglSetTextRendererFactory(&second));
    EXPECT_EQ(KxOglGetTextRendererFactory(), &second);
    EXPECT_TRUE(KxOglSetTextRendererFactory(nullptr));
}

// A renderer of the test over a style, with geometry the test holds as well.
class KxOglTextRendererTest : public ::testing::Test {
protected:
    // Both callbacks ignore the glyph index, so all records share the same two geometries and the
    // reference counts tell how many records hold them.
    KxOglTextRendererTest() {
        m_log.filled = [this](int32_t) { return m_filled; };
        m_log.outlined = [this](int32_t) { return m_outlined; };
        // The fixture's own reference, which makes the count 1 plus the number of records.
        m_filled->AddRef();
        m_outlined->AddRef();
    }
    ~KxOglTextRendererTest() override {
        // The renderer goes first, so that its records let go of the geometry before the fixture
        // gives up its own references.
        m_renderer.reset();
        KxOglNode::Release(m_filled);
        KxOglNode::Release(m_outlined);
    }

    // Replaces any renderer made earlier in the test, so references and glyphs obtained from that
    // one must not be used afterwards.
    KxOglTextRenderer& Renderer(int32_t mode) {
        m_style.SetMode(mode);
        // Made directly and not through a factory, so these tests need none installed.
        m_renderer = std::make_unique<text_testing::Renderer>(&m_style, &m_log);
        return *m_renderer;
    }

    // Declared first, so the engine is up before the style and the geometry are created and ends
    // after they are gone.
    graphics_test::EngineScope m_engine;
    text_testing::RendererLog m_log;
    KxOglTextStyle m_style;
    KxOglTriStripSet* m_filled = new KxOglTriStripSet;
    KxOglLineStripSet* m_outlined = new KxOglLineStripSet;
    std::unique_ptr<KxOglTextRenderer> m_renderer;
};

using Builds = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(KxOglTextRendererTest, BuildsEachGlyphOnceWithTheFormsOfTheStylesMode) {
    KxOglTextRenderer& filled = Renderer(KxOglTextStyle::kFilled);
    const KxOglTextGlyph* glyph = filled.GetGlyph(7);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(filled.GetGlyph(7), glyph);
    EXPECT_EQ(glyph->advanceX, 3.0);
    EXPECT_EQ(glyph->filled, m_filled);
    EXPECT_EQ(glyph->outlined, m_outlined);
    // A single entry for two requests shows that the second was answered from the record. The
    // flags 3 are filled (1) and outlined (2) together.
    EXPECT_EQ(m_log.builds, (Builds{{7, 3}}));
    EXPECT_EQ(filled.GetGlyphCount(), 1);

    m_log.builds.clear();
    KxOglTextRenderer& outlined = Renderer(KxOglTextStyle::kOutlined);
    glyph = outlined.GetGlyph(7);
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->filled, nullptr);
    EXPECT_EQ(glyph->outlined, m_outlined);
    // An outlined style asks for flag 2 alone, so the record has no filled form.
    EXPECT_EQ(m_log.builds, (Builds{{7, 2}}));
}

TEST_F(KxOglTextRendererTest, GrowsToTheIndexAndBuildsGlyphsBelowItLater) {
    KxOglTextRenderer& renderer = Renderer(KxOglTextStyle::kFilled);
    // The highest index comes first: the vector grows to 301 entries, and 0 and 299 then fall
    // inside it but still have to be built.
    ASSERT_NE(renderer.GetGlyph(300), nullptr);
    ASSERT_NE(renderer.GetGlyph(0), nullptr);
    ASSERT_NE(renderer.GetGlyph(299), nullptr);
    EXPECT_EQ(renderer.GetGlyph(-1), nullptr);
    EXPECT_EQ(renderer.GetGlyph(INT32_MAX), nullptr);  // beyond any 32-bit length
    EXPECT_EQ(m_log.builds, (Builds{{300, 3}, {0, 3}, {299, 3}}));
    EXPECT_EQ(renderer.GetGlyphCount(), 3);
    // Each glyph holds both geometries once.
    EXPECT_EQ(m_filled->GetRefCount(), 4);
    // One reference of the fixture and one from each of the three records make 4.
    EXPECT_EQ(m_outlined->GetRefCount(), 4);
}

TEST_F(KxOglTextRendererTest, AGlyphThatCannotBeBuiltLetsGoOfItsGeometryAndIsTriedAgain) {
    m_log.failingUnit = 5;
    KxOglTextRenderer& renderer = Renderer(KxOglTextStyle::kFilled);
    EXPECT_EQ(renderer.GetGlyph(5), nullptr);
    // Back to the fixture's reference alone: whatever the failed build attached was released with
    // its record.
    EXPECT_EQ(m_filled->GetRefCount(), 1);
    EXPECT_EQ(m_outlined->GetRefCount(), 1);
    EXPECT_EQ(renderer.GetGlyph(5), nullptr);
    // Two entries for one index: a failure is not remembered.
    EXPECT_EQ(m_log.builds, (Builds{{5, 3}, {5, 3}}));
    m_log.failingUnit = 0;
    EXPECT_NE(renderer.GetGlyph(5), nullptr);
    EXPECT_EQ(renderer.GetGlyphCount(), 1);
}

TEST_F(KxOglTextRendererTest, FreeingGlyphsAndDestructionReleaseTheirGeometry) {
    KxOglTextRenderer& renderer = Renderer(KxOglTextStyle::kFilled);
    renderer.GetGlyph(1);
    renderer.GetGlyph(4);
    // The fixture's reference and two records.
    EXPECT_EQ(m_filled->GetRefCount(), 3);
    EXPECT_TRUE(renderer.FreeGlyphs());
    EXPECT_EQ(renderer.GetGlyphCount(), 0);
    EXPECT_EQ(m_filled->GetRefCount(), 1);
    EXPECT_EQ(m_outlined->GetRefCount(), 1);
    // Nothing is left to free, so the second call reports false.
    EXPECT_FALSE(renderer.FreeGlyphs());
    // Rebuilt on demand, and released when the renderer goes.
    EXPECT_NE(renderer.GetGlyph(4), nullptr);
    EXPECT_EQ(m_filled->GetRefCount(), 2);
    m_renderer.reset();
    // Destroying the renderer must release the rebuilt record as well, without a call to
    // FreeGlyphs.
    EXPECT_EQ(m_log.deletes, 1);
    EXPECT_EQ(m_filled->GetRefCount(), 1);
    EXPECT_EQ(m_outlined->GetRefCount(), 1);
}

constexpr int kWidth = 32;
constexpr int kHeight = 16;

// Glyph geometry drawn for real: the filled form of every glyph a 2 × 2 square, the outlined one
// a line over one pixel, so the pixels tell the forms apart. One unit is one pixel.
class KxOglTextRendererDrawing : public KxOglTextRendererTest {
protected:
    // The GL context has to exist before the body below creates the KxOglContext and sets up the
    // view.
    KxOglTextRendererDrawing() : m_gl(kWidth, kHeight) {
        m_filled->SetCoordSet(graphics_test::MakeCoords({0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0}));
        m_filled->stripLengths.Resize(KxOglElement::kUInt16, 1);
        // A strip of four vertices gives two triangles, which together cover the square from (0,
        // 0) to (2, 2).
        m_filled->stripLengths.UShorts()[0] = 4;
        // A line through the centre of the first pixel row, one pixel long.
        m_outlined->SetCoordSet(graphics_test::MakeCoords({0, 0.5f, 0, 1, 0.5f, 0}));
        m_outlined->stripLengths.Resize(KxOglElement::kUInt16, 1);
        m_outlined->stripLengths.UShorts()[0] = 2;
        m_context = std::make_unique<KxOglContext>();
        m_context->featureBits = 0;
        m_context->Reset(1);
        text_testing::SetUpPixelView(kWidth, kHeight);
    }
    // Runs while m_gl still exists, before the members and the base fixture are destroyed.
    ~KxOglTextRendererDrawing() override { m_context->Release(); }

    static std::vector<int> Drawn() { return text_testing::DrawnPixels(kWidth, kHeight); }

    // The pixels of squares of a side whose lower left corners are given.
    static std::vector<int> Squares(int side, std::initializer_list<std::pair<int, int>> corners) {
        std::vector<int> pixels;
        for (const auto& [x0, y0] : corners) {
            for (int y = y0; y < y0 + side; ++y) {
                for (int x = x0; x < x0 + side; ++x) pixels.push_back(x + y * kWidth);
            }
        }
        std::sort(pixels.begin(), pixels.end());
        return pixels;
    }

    // Needs a renderer made by Renderer beforehand and two values in scale. It clears the image
    // first, so that Drawn sees this text alone, and compares the modelview matrix before and
    // after to show that the text leaves it unchanged.
    void Render(const char16_t* text, float angle, std::initializer_list<float> scale) {
        const float axis[3] = {0, 0, 1};
        const std::vector<float> s(scale);
        glClear(GL_COLOR_BUFFER_BIT);
        double before[16], after[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, before);
        m_renderer->RenderText(text, angle, axis, s.data(), m_context.get());
        glGetDoublev(GL_MODELVIEW_MATRIX, after);
        EXPECT_TRUE(std::equal(before, before + 16, after));
    }

    KxTestGLContext m_gl;
    std::unique_ptr<KxOglContext> m_context;
};

TEST_F(KxOglTextRendererDrawing, EachGlyphDrawsItsFormAnAdvanceFurtherOn) {
    ASSERT_TRUE(m_gl.IsCurrent());
    Renderer(KxOglTextStyle::kFilled);
    glTranslated(2, 3, 0);
    Render(u"abc", 0, {1, 1});
    // The glyphs start at 2, 2 + 3 and 2 + 6.
    EXPECT_EQ(Drawn(), Squares(2, {{2, 3}, {5, 3}, {8, 3}}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    Renderer(KxOglTextStyle::kOutlined);
    // The translation set above still applies, as drawing restored the matrix, so the outlines
    // start at the same places.
    Render(u"abc", 0, {1, 1});
    EXPECT_EQ(Drawn(), Squares(1, {{2, 3}, {5, 3}, {8, 3}}));
}

TEST_F(KxOglTextRendererDrawing, AGlyphThatCannotBeBuiltNeitherDrawsNorAdvances) {
    m_log.failingUnit = u'b';
    Renderer(KxOglTextStyle::kFilled);
    glTranslated(2, 3, 0);
    Render(u"abc", 0, {1, 1});
    // 'c' is drawn at x = 5, where 'b' would have been.
    EXPECT_EQ(Drawn(), Squares(2, {{2, 3}, {5, 3}}));
}

TEST_F(KxOglTextRendererDrawing, RotatesAndScalesTheWholeText) {
    Renderer(KxOglTextStyle::kFilled);
    glTranslated(2, 3, 0);
    // Twice as wide: glyphs and advances.
    Render(u"ab", 0, {2, 1});
    // Each glyph becomes 4 wide and 2 high, listed as two squares side by side. The advance
    // doubles too, so the second glyph starts at 2 + 3 * 2 = 8.
    EXPECT_EQ(Drawn(), Squares(2, {{2, 3}, {4, 3}, {8, 3}, {10, 3}}));
    // A quarter turn: the text runs up, each glyph to the left of the pen line.
    glLoadIdentity();
    glTranslated(6, 2, 0);
    Render(u"ab", float(M_PI / 2), {1, 1});
    // The turn sends x to y and y to -x, so the first square covers x from 4 to 6 and y from 2 to
    // 4. The advance of 3 then runs upwards, which puts the second at y = 5.
    EXPECT_EQ(Drawn(), Squares(2, {{4, 2}, {4, 5}}));
}

TEST_F(KxOglTextRendererDrawing, TextThatDoesNotLayOutDrawsNothing) {
    m_log.layoutFails = true;
    Renderer(KxOglTextStyle::kFilled);
    Render(u"abc", 0, {1, 1});
    EXPECT_TRUE(Drawn().empty());
    // The layout fails before a glyph is requested, so nothing is built either.
    EXPECT_TRUE(m_log.builds.empty());
}

}  // namespace

}  // namespace text_renderer_test
