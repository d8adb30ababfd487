/*
 * Renders text through the screen and model renderers off screen and checks the resulting pixels,
 * emitted primitives and device calls against the sizes the renderers report. The fixture builds a
 * graphics object over one text device context, starts the model-text component and keeps a
 * reference to each node its helpers make until teardown. Tests typically clear, set a projection,
 * draw, read the image back and reduce it to a box or a mask. The two tests without the fixture
 * check start and stop counting and bring up their own runtime scope.
 */
#include <GL/gl.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/plot_embedded_font.h"
#include "geometry/plot_font_testing.h"
#include "geometry/private_fonts.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/opengl/opengl_graphics_testing.h"
#include "graphics/text/text_2d_renderer.h"
#include "graphics/text/text_3d_renderer.h"
#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_font_set.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_renderer.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"
#include "graphics/text/text_testing.h"
#include "math/transform.h"
#include "runtime/error.h"
#include "runtime/resource.h"
#include "runtime/sys_locale.h"
#include "testing/runtime_scope.h"

namespace text_renderers_test {

namespace {

using quenlith::windows::Text2DRenderer;
using quenlith::windows::Text2DRendererFactory;
using quenlith::windows::Text3DRendererFactory;
using quenlith::windows::TextDeviceContext;

constexpr int kSize = 128;

// Bounds of lit pixels plus their number. Check count first, because an image without ink leaves
// the bounds inverted.
struct PixelBox {
    // The minimum starts past the last pixel and the maximum before the first, so the first lit
    // pixel replaces all four bounds.
    int minX = kSize, minY = kSize, maxX = -1, maxY = -1;  // inclusive
    int count = 0;
};

// The bounds of the lit pixels of an RGBA image of kSize × kSize.
PixelBox Ink(const std::vector<uint8_t>& pixels) {
    PixelBox box;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Rows are tightly packed with four bytes per pixel: x = 3, y = 2 starts at byte (2 *
            // 128 + 3) * 4 = 1036.
            const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
            // Alpha is left out of the test, so a black background counts as unlit whatever its
            // alpha is.
            if (!p[0] && !p[1] && !p[2]) continue;
            ++box.count;
            box.minX = std::min(box.minX, x), box.maxX = std::max(box.maxX, x);
            box.minY = std::min(box.minY, y), box.maxY = std::max(box.maxY, y);
        }
    return box;
}

// The box of the triangles and lines a text emits.
class BoxSink : public KxOglSimplePrimitives {
public:
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override {
        ++triangles;
        for (const KxOglVertex* v : {&a, &b, &c}) Add(*v);
    }
    void Line(const KxOglVertex& a, const KxOglVertex& b) override {
        ++lines;
        Add(a);
        Add(b);
    }
    // Widens the box by x and y only; depth does not matter to the pixel comparisons.
    void Add(const KxOglVertex& v) {
        for (int k = 0; k < 2; ++k) {
            min[k] = std::min(min[k], double(v.position[k]));
            max[k] = std::max(max[k], double(v.position[k]));
        }
    }
    int triangles = 0, lines = 0;
    // Inverted until the first vertex arrives, so the tests assert that something was emitted
    // before they use the box.
    double min[2] = {1e30, 1e30}, max[2] = {-1e30, -1e30};
};

// Pixels from model units: the projection maps [x0, x0 + kSize / scale] to the viewport.
void Project(double x0, double y0, double pixelsPerUnit) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With x0 = -10 and one pixel per unit the visible range is -10 to 118, so model x = 0 lands
    // on pixel 10. Callers add the same offset when they compare model boxes with ink.
    glOrtho(x0, x0 + kSize / pixelsPerUnit, y0, y0 + kSize / pixelsPerUnit, -1000, 1000);
    // The modelview matrix is left current and reset, so a transform from an earlier draw cannot
    // shift the next one.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Carries the context from ScreenFactory to the fixture, whose members do not exist yet while the
// base class arguments are evaluated.
TextDeviceContext* g_screen_context = nullptr;

Text2DRendererFactory* ScreenFactory() {
    g_screen_context = TextDeviceContext::Create(96);
    return new Text2DRendererFactory(g_screen_context);
}

// The graphics object on OSMesa with the screen-text factory of an off-screen context, and the
// model-text component started, in en-US with the translated fallback key of the product.
class TextRenderersTest : public opengl_graphics_testing::GraphicsTest {
protected:
    // The base is constructed before m_screen, so ScreenFactory has already set the global when
    // the member copies it.
    TextRenderersTest() : GraphicsTest(kSize, ScreenFactory()), m_screen(g_screen_context) {}

    void SetUp() override {
        KxUResource::Init();
        KxUSysLocale::SetLanguage(u"en-US");
        KxUResource::SetText("kxodmfc_font_fallback_list",
                             u"Lucida Sans Unicode,MS UI Gothic,PMingLIU,SimSun,Gulim");
        Text3DRendererFactory::Init();
        // Without lighting the current colour reaches the pixels directly, and white makes the ink
        // nonzero in the channels that Ink tests.
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
    }
    void TearDown() override {
        // Gives back the references that Style, Node and some tests put into m_nodes.
        for (KxOglNode* node : m_nodes) KxOglNode::Release(node);
        m_graphics.reset();
        // The component is then stopped in a loop because a test may have started it a second time
        // or already stopped it completely; one fixed Term would fit neither case.
        KxOglTextStyleCache::Destroy();
        while (Text3DRendererFactory::IsInitialised()) Text3DRendererFactory::Term();
        // The context goes after the graphics object, which was built with a factory that was
        // handed this context.
        m_screen->Release();
        KxUSysLocale::SetLanguage(nullptr);
        KxUResource::Term();
    }

    // Makes a fresh style outside the style cache. The fixture holds the reference, so callers
    // must not release the result.
    KxOglTextStyle* Style(const char16_t* face, double size, int32_t mode) {
        auto* style = new KxOglTextStyle;
        style->SetFontName(face);
        style->SetSize(size);
        style->SetMode(mode);
        style->AddRef();
        m_nodes.push_back(style);
        return style;
    }
    // The node is kept in m_nodes like a style, so it stays valid until TearDown.
    KxOglTextNode* Node(const char16_t* text, KxOglTextStyle* style) {
        auto* node = new KxOglTextNode(text, style);
        node->AddRef();
        m_nodes.push_back(node);
        return node;
    }

    TextDeviceContext* m_screen;
    std::vector<KxOglNode*> m_nodes;
};

// Compares the box the renderer reports with the pixels it draws. At one pixel per unit and origin
// (20, 40) the two differ only by that offset.
TEST_F(TextRenderersTest, ScreenTextInkLiesInItsTextBox) {
    const KxOglTextFont font(u"Tahoma", 12);
    for (const char16_t* text : {u"无标题", u"Hg"}) {
        // The trace takes two bytes, the first UTF-16 unit, which is enough to tell the two texts
        // apart.
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(text), 2));
        Clear();
        Project(0, 0, 1);
        glColor3f(1, 1, 1);
        G().DrawBitmapText2D(&font, text, {20, 40}, 0, 0);
        const PixelBox ink = Ink(Pixels());
        ASSERT_GT(ink.count, 0);
        KxOglTextBox box{};
        G().GetTextRenderer(&font)->GetTextBox(&box, text);
        ASSERT_LE(box.minX, box.maxX);
        // The ink must lie inside the box and, by the later checks, at most one pixel from each
        // edge: box.minX = 1 allows ink to start at 21 or 22.
        EXPECT_GE(ink.minX, 20 + box.minX);
        // Ink bounds name the last lit pixel while the box gives an edge, hence the + 1.
        EXPECT_LE(ink.maxX + 1, 20 + box.maxX);
        EXPECT_GE(ink.minY, 40 + box.minY);
        EXPECT_LE(ink.maxY + 1, 40 + box.maxY);
        EXPECT_LE(ink.minX - (20 + box.minX), 1);
        EXPECT_LE(20 + box.maxX - (ink.maxX + 1), 1);
        EXPECT_LE(ink.minY - (40 + box.minY), 1);
        EXPECT_LE(40 + box.maxY - (ink.maxY + 1), 1);
    }
    EXPECT_TRUE(G().CanDrawText(&font, u"无标题"));
}

TEST_F(TextRenderersTest, AnInvalidatedContextDrawsNothing) {
    Text2DRenderer renderer(KxOglTextFont(u"DejaVu Sans", 12));
    renderer.SetDeviceContext(m_screen);
    // Success is shown first, so the failures after Invalidate can only come from the
    // invalidation.
    EXPECT_TRUE(renderer.CanDrawText(u"Hg"));
    int32_t descent = 0, ascent = 0;
    EXPECT_TRUE(renderer.GetFontMetrics(&descent, &ascent));
    // This is the fixture's own context, made anew for each test, so no other test sees it
    // invalidated.
    m_screen->Invalidate();
    EXPECT_FALSE(renderer.CanDrawText(u"Hg"));
    EXPECT_FALSE(renderer.GetFontMetrics(&descent, &ascent));
    Clear();
    Project(0, 0, 1);
    // The raster position lies inside the view; OpenGL would drop bitmaps at a clipped position
    // and the empty image would prove nothing.
    glRasterPos2i(10, 10);
    renderer.DrawGlyphs(u"Hg");
    EXPECT_EQ(Ink(Pixels()).count, 0);
}

// Runs the same glyph in both modes and checks the stored strip sets, the emitted primitives and
// the pixels in turn.
TEST_F(TextRenderersTest, FilledStylesBuildBothStripSetsOutlinedOnlyLines) {
    struct Case {
        int32_t mode;
        bool filled;
    };
    for (const Case c : {Case{KxOglTextStyle::kFilled, true}, Case{KxOglTextStyle::kOutlined, false}}) {
        SCOPED_TRACE(c.mode);
        KxOglTextStyle* style = Style(u"DejaVu Sans", 60, c.mode);
        KxOglTextRenderer* renderer = style->GetRenderer();
        ASSERT_NE(renderer, nullptr);
        KxUIntVector glyphs;
        ASSERT_TRUE(renderer->Layout(u"O", &glyphs));
        const KxOglTextGlyph* glyph = renderer->GetGlyph(glyphs[0]);
        ASSERT_NE(glyph, nullptr);
        // Only the filled mode has a triangle set, while the line set exists in both and carries
        // no normals.
        EXPECT_EQ(glyph->filled != nullptr, c.filled);
        ASSERT_NE(glyph->outlined, nullptr);
        EXPECT_EQ(glyph->outlined->GetNormalSet(), nullptr);
        BoxSink sink;
        renderer->EmitText(u"O", nullptr, 0, &sink);
        // A text emits one kind of primitive: triangles when filled, lines when outlined, even
        // though a filled glyph stores both sets.
        EXPECT_EQ(sink.triangles > 0, c.filled);
        EXPECT_EQ(sink.lines > 0, !c.filled);
        Clear();
        // Model origin goes to pixel (10, 20), which is why the centre below adds 10 and 20. A box
        // from x = 4 to 44 gives cx = 34.
        Project(-10, -20, 1);
        static constexpr float kAxis[3] = {0, 0, 1}, kScale[2] = {1, 1};
        renderer->RenderText(u"O", 0, kAxis, kScale, &Context());
        const PixelBox ink = Ink(Pixels());
        ASSERT_GT(ink.count, 0);
        // The hole of the "O" stays dark when filled; an outline leaves its inside dark too.
        const int cx = int((sink.min[0] + sink.max[0]) / 2 + 10),
                  cy = int((sink.min[1] + sink.max[1]) / 2 + 20);
        EXPECT_EQ(Pixel(Pixels(), cx, cy)[0], 0);
        if (c.filled) {
            // For spans of 40 and 50 pixels the limit is 360, twice the 180 pixels of a one-pixel
            // frame around the same box, so thin strokes would not reach it.
            EXPECT_GT(ink.count, 4 * (ink.maxX - ink.minX + ink.maxY - ink.minY));  // areas, not lines
        }
    }
}

TEST_F(TextRenderersTest, ModelTextInkLiesInItsTriangles) {
    struct Case {
        const char16_t* text;
        const char16_t* face;
    };
    for (const Case c : {Case{u"Hi", u"DejaVu Sans"}, Case{u"无标题", u"Noto Sans CJK SC"}}) {
        SCOPED_TRACE(std::string(reinterpret_cast<const char*>(c.face), 2));
        KxOglTextNode* node = Node(c.text, Style(c.face, 40, KxOglTextStyle::kFilled));
        BoxSink sink;
        node->EmitPrimitives(&sink);
        ASSERT_GT(sink.triangles, 0);
        float extent[2] = {0, 0};
        node->GetExtent(extent, extent + 1);
        // The extent may exceed the triangles, since it need not hug the ink, but it must not be
        // narrower.
        EXPECT_GE(extent[0], float(sink.max[0] - sink.min[0]));
        Clear();
        Project(-4, -16, 1);
        node->Render(&Context());
        const PixelBox ink = Ink(Pixels());
        ASSERT_GT(ink.count, 0);
        // The offset 4 undoes the projection's left edge at -4; the extra pixel absorbs truncation
        // and rasterisation at the border.
        EXPECT_GE(ink.minX, int(sink.min[0] + 4) - 1);
        EXPECT_LE(ink.maxX, int(sink.max[0] + 4) + 1);
        EXPECT_GE(ink.minY, int(sink.min[1] + 16) - 1);
        EXPECT_LE(ink.maxY, int(sink.max[1] + 16) + 1);
    }

    // Styled text through the graphics object: the style it makes at the font's screen size.
    const KxOglTextFont font(u"Noto Sans CJK SC", 12);
    KxOglTextStyle* style = G().GetTextStyle(&font);
    ASSERT_NE(style->GetRenderer(), nullptr);
    BoxSink sink;
    style->GetRenderer()->EmitText(u"无标题", nullptr, 0, &sink);
    ASSERT_GT(sink.triangles, 0);
    // Scales the text to 100 pixels wide whatever its model size: a width of 50 units gives 2
    // pixels per unit.
    const double scale = 100.0 / (sink.max[0] - sink.min[0]);
    Clear();
    // Dividing by the scale turns a 10 pixel margin into model units, so the text covers x pixels
    // 10 to 110 and the checks allow one more on each side.
    Project(sink.min[0] - 10 / scale, sink.min[1] - 10 / scale, scale);
    G().DrawStyledText3D(&font, u"无标题", {0, 0, 0});
    const PixelBox ink = Ink(Pixels());
    ASSERT_GT(ink.count, 0);
    EXPECT_GE(ink.minX, 9);
    EXPECT_LE(ink.maxX, 111);
    EXPECT_GE(ink.minY, 9);
    EXPECT_LE(ink.maxY, int((sink.max[1] - sink.min[1]) * scale) + 11);
}

// Each draw on the device with the model transform's translation at the time.
class PlacingDevice : public graphics_test::RecordingDevice {
public:
    // Takes its copies before the base call, at the moment of the draw, because RenderOnDevice
    // puts the transform and sort flag back afterwards.
    void Draw(int32_t type, int32_t vertexCount, int32_t indexCount, int32_t stripCount) override {
        KxLVec3f t{};
        KxLTransform3f::GetTranslation(&modelTransform, &t);
        translations.push_back(t.x);
        sortKeysAtDraw.push_back(sortKeys);
        uniformScales.push_back(uniformScale);
        RecordingDevice::Draw(type, vertexCount, indexCount, stripCount);
    }
    std::vector<float> translations;
    std::vector<uint8_t> sortKeysAtDraw;
    std::vector<float> uniformScales;
};

// Expects one draw per glyph, the first at the origin and the second moved by the first glyph's
// advance.
TEST_F(TextRenderersTest, OnADeviceEachGlyphIsPlacedAtItsPen) {
    KxOglTextStyle* style = Style(u"DejaVu Sans", 20, KxOglTextStyle::kFilled);
    KxOglTextNode* node = Node(u"Hi", style);
    KxUIntVector glyphs;
    ASSERT_TRUE(style->GetRenderer()->Layout(u"Hi", &glyphs));
    const float advance = float(style->GetRenderer()->GetGlyph(glyphs[0])->advanceX);
    PlacingDevice device;
    device.passMask = eKxOglTriangles;
    // Set to a nonzero value so the test can see it cleared during the draws and restored after
    // them.
    device.sortKeys = 1;
    node->RenderOnDevice(&device);
    ASSERT_EQ(device.translations.size(), 2u);
    EXPECT_EQ(device.translations[0], 0.0f);
    EXPECT_FLOAT_EQ(device.translations[1], advance);
    EXPECT_EQ(device.sortKeysAtDraw, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(device.uniformScales, (std::vector<float>{1, 1}));
    EXPECT_EQ(device.sortKeys, 1);
    KxLVec3f t{};
    KxLTransform3f::GetTranslation(&device.modelTransform, &t);
    EXPECT_EQ(t.x, 0.0f);  // popped

    // Scaled: the matrix applies first and the transform has no uniform scale.
    KxLRotation none{};
    KxLVec3f axis{0, 0, 1};
    KxLRotationSetAxisAngle(&none, &axis, 0);
    // Built directly because Node has no rotation or scale arguments. The angle is zero, so only
    // the doubled width acts.
    auto* wide = new KxOglTextNode(u"Hi", style, none, 2.0f, 1.0f);
    wide->AddRef();
    m_nodes.push_back(wide);
    PlacingDevice scaled;
    scaled.passMask = eKxOglTriangles;
    wide->RenderOnDevice(&scaled);
    ASSERT_EQ(scaled.translations.size(), 2u);
    // The pen offset is scaled with the glyphs: an advance of 15 puts the second glyph at 30.
    EXPECT_FLOAT_EQ(scaled.translations[1], 2 * advance);
    EXPECT_EQ(scaled.uniformScales, (std::vector<float>{0, 0}));
}

TEST_F(TextRenderersTest, MetricsMeasuresAndTheDefaultFace) {
    KxOglTextStyle* style = Style(u"DejaVu Sans", 2.0, KxOglTextStyle::kFilled);
    style->SetPointSize(30);
    auto* renderer = static_cast<quenlith::windows::Text3DRenderer*>(style->GetRenderer());
    ASSERT_NE(renderer, nullptr);
    // The expected value equals 2.0 / 40, and 30 points at 96 dots per inch come to 30 * 96 / 72 =
    // 40 pixels.
    EXPECT_DOUBLE_EQ(renderer->GetEngine()->GetScale(), 0.05);
    int32_t descent = 0, ascent = 0;
    ASSERT_TRUE(renderer->GetEngine()->GetScaledMetrics(&descent, &ascent));
    EXPECT_EQ(descent, 1);
    EXPECT_EQ(ascent, 2);
    float measured[2] = {0, 0}, extent[2] = {0, 0};
    renderer->Measure(measured, measured + 1, u"H");
    // Measure keeps the fraction, 46 * 0.05 = 2.3, whereas the scaled metrics above are whole
    // numbers.
    EXPECT_FLOAT_EQ(measured[1], 2.3f);
    Node(u"H", style)->GetExtent(extent, extent + 1);
    EXPECT_EQ(extent[0], measured[0]);
    EXPECT_EQ(extent[1], measured[1]);

    // An empty name is stored as no name, so the renderer has to supply the default face.
    KxOglTextStyle* unnamed = Style(u"", 1.0, KxOglTextStyle::kFilled);
    auto* arial = static_cast<quenlith::windows::Text3DRenderer*>(unnamed->GetRenderer());
    ASSERT_NE(arial, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(arial->GetEngine()->GetFont().GetFaceName()),
                 reinterpret_cast<const char*>(u"Arial"));
    KxUIntVector glyphs;
    EXPECT_TRUE(arial->Layout(u"A", &glyphs));
    // The family Fontconfig itself gives "Arial".
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Arial"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    ASSERT_NE(match, nullptr);
    // The string belongs to the match pattern, so that pattern is destroyed only after the
    // comparison.
    FcChar8* family = nullptr;
    ASSERT_EQ(FcPatternGetString(match, FC_FAMILY, 0, &family), FcResultMatch);
    TextDeviceContext* dc = arial->GetEngine()->GetDeviceContext();
    // Selecting the handle and reading the face back gives the family really opened, not the one
    // asked for.
    dc->SelectObject(arial->GetEngine()->GetFontHandle(0));
    char16_t face[32] = {};
    dc->GetTextFace(32, face);
    EXPECT_EQ(text_testing::Narrow(face), reinterpret_cast<const char*>(family));
    FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    EXPECT_STREQ(
        reinterpret_cast<const char*>(KxOglGetTextRendererFactory()->GetDefaultStyle()->GetFontName()),
        reinterpret_cast<const char*>(u"Arial"));
}

TEST_F(TextRenderersTest, AfterTheLastTermStylesDrawNothing) {
    Text3DRendererFactory::Init();  // a second start only counts
    KxOglTextStyle* before = Style(u"DejaVu Sans", 20, KxOglTextStyle::kFilled);
    KxOglTextNode* node = Node(u"Hi", before);
    BoxSink drawn;
    // Drawing before the stop gives the style a working renderer, so the later checks cover one
    // that already exists as well as a new style.
    node->EmitPrimitives(&drawn);
    EXPECT_GT(drawn.triangles, 0);
    // SetUp holds one start and this test another, so the factory survives the first Term and goes
    // with the second.
    Text3DRendererFactory::Term();
    EXPECT_NE(KxOglGetTextRendererFactory(), nullptr);
    Text3DRendererFactory::Term();
    EXPECT_EQ(KxOglGetTextRendererFactory(), nullptr);
    EXPECT_EQ(Style(u"DejaVu Sans", 20, KxOglTextStyle::kFilled)->GetRenderer(), nullptr);
    BoxSink after;
    node->EmitPrimitives(&after);
    EXPECT_EQ(after.triangles, 0);
    // Starts at -1 so that a zero afterwards shows the value was written.
    float extent[2] = {-1, -1};
    node->GetExtent(extent, extent + 1);
    EXPECT_EQ(extent[0], 0.0f);
    Clear();
    Project(0, 0, 1);
    node->Render(&Context());
    EXPECT_EQ(Ink(Pixels()).count, 0);
}

TEST(Text2DRendererComponent, StartsAndStopsTheTextComponent) {
    KxTestRuntimeScope runtime;
    // The error component may already be running, so its count is compared with this starting
    // value rather than with zero.
    const int32_t errors = KxUError::IsInitialised();
    Text2DRenderer::Init();
    // The second start raises only this component's own count; the text and error components
    // beneath it are started once and stopped by the last Term.
    Text2DRenderer::Init();
    EXPECT_EQ(Text2DRenderer::IsInitialised(), 2);
    EXPECT_EQ(KxOglText::IsInitialised(), 1);
    EXPECT_EQ(KxUError::IsInitialised(), errors + 1);
    Text2DRenderer::Term();
    EXPECT_EQ(KxOglText::IsInitialised(), 1);
    Text2DRenderer::Term();
    EXPECT_EQ(Text2DRenderer::IsInitialised(), 0);
    EXPECT_EQ(KxOglText::IsInitialised(), 0);
    EXPECT_EQ(KxUError::IsInitialised(), errors);
}

// The ink pixels of an image, as a mask.
std::vector<bool> InkMask(const std::vector<uint8_t>& pixels) {
    std::vector<bool> mask(size_t(kSize) * kSize);
    // Uses the same pixel order and the same three colour channels as Ink.
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = pixels[4 * i] || pixels[4 * i + 1] || pixels[4 * i + 2];
    return mask;
}

// The ink pixels of a that have no ink pixel of b within one pixel.
int32_t InkApart(const std::vector<bool>& a, const std::vector<bool>& b) {
    // One-sided: ink of b far from a is not counted, so callers that need equal shapes ask both
    // ways. A pixel at (5, 5) is matched by (6, 6) but not by (7, 5).
    int32_t apart = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (!a[size_t(y) * kSize + size_t(x)]) continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    // Neighbours of border pixels can fall outside the image; the range checks
                    // come first and keep them from being used as an index.
                    const int nx = x + dx, ny = y + dy;
                    near =
                        nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && b[size_t(ny) * kSize + size_t(nx)];
                }
            if (!near) ++apart;
        }
    return apart;
}

// The platform-3 family name (id 1) of a font, read by FreeType.
std::u16string WindowsFamily(const std::vector<uint8_t>& bytes) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    std::u16string family;
    // An empty result stands for failure as well as for a font without such a name.
    if (FT_Init_FreeType(&library) != 0) return family;
    // FreeType reads from the caller's bytes without copying them, so they must stay alive until
    // the face is closed below.
    if (FT_New_Memory_Face(library, bytes.data(), FT_Long(bytes.size()), 0, &face) == 0) {
        for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(face); ++i) {
            FT_SfntName name;
            if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.platform_id != 3 || name.name_id != 1) continue;
            // Names are big-endian UTF-16, so bytes 0x00 0x56 become the letter V. The bound u + 1
            // skips an odd byte at the end.
            for (FT_UInt u = 0; u + 1 < name.string_len; u += 2)
                family.push_back(char16_t(name.string[u] << 8 | name.string[u + 1]));
            break;
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return family;
}

TEST_F(TextRenderersTest, EmbeddedFontsDrawInTheirOwnFaceUntilTheLastTerm) {
    // The engine's start may hold the component already: those holds are given back and taken
    // again around the last Term.
    const int32_t held = KxPlEmbeddedFont::IsInitialised();
    // The count is now held + 1, so stopping completely takes that many Term calls: with one
    // earlier hold, two Terms and then one Init.
    KxPlEmbeddedFont::Init();
    const std::vector<uint8_t> serif = plot_font_test::Serif();
    ASSERT_FALSE(serif.empty());
    auto* embedded = new KxPlEmbeddedFont;
    embedded->AddRef();
    embedded->data.SetBytes(serif.data(), serif.size());
    embedded->data.format.Assign("OpenType");
    const std::u16string face = embedded->GetFaceName();
    // The face name is a generated one with a fixed prefix, not the font's own family name.
    ASSERT_EQ(face.compare(0, 6, u"VERAZ_"), 0);
    const KxPlPrivateFontBytes bytes = KxPlFindPrivateFont(face.c_str());
    ASSERT_NE(bytes, nullptr);
    // The registered bytes carry the generated name in their own name table.
    EXPECT_EQ(WindowsFamily(*bytes), face);
    EXPECT_TRUE(m_screen->FontExists(face.c_str()));
    EXPECT_TRUE(m_screen->FontExists((u"@" + face).c_str()));

    // Sets the whole drawing state each time, so masks from different fonts differ only by the
    // font.
    const auto draw = [this](const KxOglTextFont* font) {
        Clear();
        Project(0, 0, 1);
        glColor3f(1, 1, 1);
        G().DrawBitmapText2D(font, u"Hamburgefonstiv", {4, 50}, 0, 0);
        return InkMask(Pixels());
    };
    const KxOglTextFont embeddedFont(face.c_str(), 14);
    const KxOglTextFont serifFont(u"DejaVu Serif", 14);
    const std::vector<bool> drawn = draw(&embeddedFont);
    const std::vector<bool> expected = draw(&serifFont);
    // The drawing without a font serves as a contrast: the embedded face must differ from it
    // clearly.
    const std::vector<bool> fallback = draw(nullptr);
    const KxOglTextFont verticalFont((u"@" + face).c_str(), 14);
    EXPECT_EQ(InkApart(draw(&verticalFont), expected), 0);
    // An empty mask has no ink apart from anything, so real ink is required before the comparisons
    // count.
    ASSERT_GT(std::count(drawn.begin(), drawn.end(), true), 100);
    EXPECT_EQ(InkApart(drawn, expected), 0);
    EXPECT_EQ(InkApart(expected, drawn), 0);
    EXPECT_GT(InkApart(drawn, fallback) + InkApart(fallback, drawn), 50);

    // The obfuscated copy and Embedded OpenType records, plain and XOR-ed, draw the same.
    plot_font_test::Eot record;
    record.family = record.full = u"Quarlo Drawn Serif";
    plot_font_test::Eot xored = record;
    // A separate family name keeps the two records distinguishable.
    xored.family = xored.full = u"Quarlo Drawn Xor Serif";
    xored.flags = 0x10000000;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
    } others[] = {
        {"obfuscated", plot_font_test::Obfuscated(serif, plot_font_test::kGuidPart), "ObfuscatedOpenType"},
        {"eot", plot_font_test::MakeEot(serif, record), "T2Embed"},
        {"eot xor", plot_font_test::MakeEot(serif, xored), "T2Embed"}};
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        auto* node = new KxPlEmbeddedFont;
        node->AddRef();
        node->data.SetBytes(other.bytes.data(), other.bytes.size());
        node->data.format.Assign(other.format);
        // Each row gets the part name that the first row's bytes were made with.
        node->data.partName.Assign(plot_font_test::kGuidPart);
        const std::u16string name = node->GetFaceName();
        ASSERT_FALSE(name.empty());
        const KxOglTextFont otherFont(name.c_str(), 14);
        const std::vector<bool> ink = draw(&otherFont);
        EXPECT_EQ(InkApart(ink, expected), 0);
        EXPECT_EQ(InkApart(expected, ink), 0);
        KxOglNode::Release(node);
    }

    KxOglNode::Release(embedded);
    for (int32_t i = 0; i <= held; ++i) KxPlEmbeddedFont::Term();
    ASSERT_EQ(KxPlEmbeddedFont::IsInitialised(), 0);
    EXPECT_EQ(KxPlFindPrivateFont(face.c_str()), nullptr);
    EXPECT_FALSE(m_screen->FontExists(face.c_str()));
    // The face this context opened keeps its bytes.
    EXPECT_EQ(InkApart(draw(&embeddedFont), expected), 0);
    // Restores the holds taken away above, so the count is again what it was when the test began.
    for (int32_t i = 0; i < held; ++i) KxPlEmbeddedFont::Init();
}

TEST(Text3DRendererFactoryComponent, LeavesAFactoryItDidNotInstallAlone) {
    KxTestRuntimeScope runtime;
    graphics_test::EngineScope engine;
    text_testing::RendererLog log;
    text_testing::RendererFactory other(&log);
    // The factory is a local object, so it is uninstalled at the end before it goes out of scope.
    ASSERT_TRUE(KxOglSetTextRendererFactory(&other));
    Text3DRendererFactory::Init();  // refused: its own factory is deleted again
    // The start is counted even though the installation was refused, so it still needs its Term.
    EXPECT_EQ(Text3DRendererFactory::IsInitialised(), 1);
    EXPECT_EQ(KxOglGetTextRendererFactory(), &other);
    Text3DRendererFactory::Term();
    EXPECT_EQ(Text3DRendererFactory::IsInitialised(), 0);
    EXPECT_EQ(KxOglGetTextRendererFactory(), &other);
    KxOglSetTextRendererFactory(nullptr);
}

}  // namespace

}  // namespace text_renderers_test
