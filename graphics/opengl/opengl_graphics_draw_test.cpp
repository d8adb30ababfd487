/*
 * Checks what drawing through the graphics object does to OpenGL, in two ways. Some tests keep a
 * KxTestGLCallLog alive around the draw calls and compare the recorded calls by name, count and
 * arguments; others clear the buffers, draw, and read colour or depth back. Shapes are drawn
 * inside a 3D, screen or overlay pass where the result depends on its matrices, offset or 2D
 * depth, and pixels are read after that pass has ended. Both fixtures share the base fixture's
 * graphics object and differ in the size they give it and in their helpers.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/appearance/image.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/opengl_graphics_testing.h"
#include "runtime/vector.h"
#include "testing/gl_call_log.h"

namespace opengl_graphics_draw_test {

namespace {

using opengl_graphics_testing::GraphicsTest;

class KxOglOpenGLGraphicsDraw : public GraphicsTest {
protected:
    // The tests of this fixture keep the pixels they read below 16 in x and y.
    KxOglOpenGLGraphicsDraw() : GraphicsTest(16) {}

    // An image in the store; block holds its rows padded to 4 bytes.
    int32_t AddImage(uint32_t rows, uint32_t rowLength, KxOglImageFormat format,
                     const std::vector<uint8_t>& block) {
        // Rows come before row length, so a 2 by 3 image is two rows of three pixels.
        const KxOglImageHeader header(rows, rowLength, format);
        const uint32_t index = KxOglImageStore::Instance()->Add(header, block.data());
        EXPECT_NE(index, KxOglImageStore::kNoIndex);
        return int32_t(index);
    }
    // Puts the graphics object in its textured state for tests that need some texture but not its
    // content. The assertion returns from this helper only; the calling test goes on after a
    // failure.
    void UploadAnyTexture() {
        const KxOglImageHeader header(2, 2, kRGBA);
        const uint8_t pixels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        ASSERT_TRUE(G().UploadTexture(&header, pixels));
    }
};

TEST_F(KxOglOpenGLGraphicsDraw, OnePointPolylinesIssueNothing) {
    KxUPtrVector<KxLVec2f> flat;
    KxUPtrVector<KxLVec3f> solid;
    KxLVec2f a = {1, 2}, b = {3, 4};
    KxLVec3f c = {1, 2, 3}, d = {4, 5, 6};
    // One point cannot make a segment, so both lists must be dropped before glBegin.
    flat.PushBack(&a);
    solid.PushBack(&c);
    KxTestGLCallLog log;
    G().DrawPolyline2D(flat);
    G().DrawPolyline3D(solid);
    EXPECT_EQ(log.Count("glBegin"), 0);
    flat.PushBack(&b);
    solid.PushBack(&d);
    G().DrawPolyline2D(flat);
    G().DrawPolyline3D(solid);
    // Each list now has two points: two strips with two vertices each, four vertices in total.
    EXPECT_EQ(log.Count("glBegin", {GL_LINE_STRIP}), 2);
    EXPECT_EQ(log.Count("glVertex3f"), 4);
}

TEST_F(KxOglOpenGLGraphicsDraw, TwoDimensionalShapesDrawAtTheDepth2D) {
    G().BeginScreenPass();
    // The depth has to follow BeginScreenPass, which sets depth2D of the new state record to 0.
    G().SetDepth2D(0.5);
    KxTestGLCallLog log;
    G().DrawLine2D({1, 2}, {3, 4});
    G().DrawPoint2D({5, 6});
    // The last argument asks for the outline, which is why a GL_LINE_LOOP is expected below.
    G().DrawTriangle2D({0, 0}, {1, 0}, {0, 1}, false);
    EXPECT_EQ(log.Count("glBegin", {GL_LINES}), 1);
    EXPECT_EQ(log.Count("glBegin", {GL_POINTS}), 1);
    EXPECT_EQ(log.Count("glBegin", {GL_LINE_LOOP}), 1);
    // Two vertices for the line, one for the point and three for the triangle.
    EXPECT_EQ(log.Count("glVertex3f"), 6);
    for (const KxTestGLCall& call : log.GetCalls())
        if (call.name == "glVertex3f") {
            // 0.5 has an exact float value, so the depth can be compared without a tolerance.
            EXPECT_EQ(call.args[2], 0.5);
        }
    EXPECT_EQ(log.Count("glTexCoord2f"), 0);
    G().EndScreenPass();
}

TEST_F(KxOglOpenGLGraphicsDraw, FilledShapesCarryUnoffsetTextureCoordinatesOnceTextured) {
    // Must be set before BeginPass3D, which takes the vertex offset (-100, -200, -300) from it.
    G().camera.position = {100, 200, 300};
    G().BeginPass3D();
    {
        KxTestGLCallLog log;
        // Filled but with no texture uploaded yet: being filled is not enough to get texture
        // coordinates.
        G().DrawTriangle3D({101, 201, 0}, {102, 201, 0}, {101, 202, 0}, true);
        EXPECT_EQ(log.Count("glTexCoord2f"), 0);
        EXPECT_EQ(log.Count("glBegin", {GL_POLYGON}), 1);
    }
    UploadAnyTexture();
    KxTestGLCallLog log;
    G().DrawRectangle3D({101, 201, 5}, {2, 0, 0}, {0, 3, 0}, true);
    // Texture coordinates are the world x and y of the corner. The corner opposite is (101 + 2,
    // 201 + 3), hence 103 and 204 below.
    EXPECT_EQ(log.Count("glTexCoord2f", {101, 201}), 1);
    EXPECT_EQ(log.Count("glTexCoord2f", {103, 204}), 1);
    // The vertex of that same corner does carry the offset: 101 - 100, 201 - 200 and 5 - 300.
    EXPECT_EQ(log.Count("glVertex3f", {1, 1, -295}), 1);
    log.Clear();
    // An outline gets no texture coordinates even while a texture is in place.
    G().DrawRectangle3D({101, 201, 5}, {2, 0, 0}, {0, 3, 0}, false);
    EXPECT_EQ(log.Count("glTexCoord2f"), 0);
    log.Clear();
    G().DrawBox({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false);
    // One closed outline for each of the six faces.
    EXPECT_EQ(log.Count("glBegin", {GL_LINE_LOOP}), 6);
    // The corner and its opposite each lie on three faces.
    EXPECT_EQ(log.Count("glVertex3f", {-100, -200, -300}), 3);
    // The opposite corner is (1, 1, 1) before the offset.
    EXPECT_EQ(log.Count("glVertex3f", {-99, -199, -299}), 3);
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsDraw, EvaluatorCurvesAndTheirBadCounts) {
    G().BeginScreenPass();
    G().SetDepth2D(0.25);
    KxTestGLCallLog log;
    // Zero segments here and a negative count below must return before the first OpenGL call,
    // evaluator set-up included.
    G().DrawEllipse2D({8, 8}, 4, 2, false, 0);
    G().DrawQuadraticCurve2D({0, 0}, {4, 8}, {8, 0}, -3);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    G().DrawEllipse2D({8, 8}, 4, 2, false, 10);
    // The ellipse is drawn as two halves, each a strip of its own.
    EXPECT_EQ(log.Count("glBegin", {GL_LINE_STRIP}), 2);
    // Ten segments need eleven points in each half, so 22 evaluations, and each half ends at
    // parameter 1.
    EXPECT_EQ(log.Count("glEvalCoord1d"), 22);
    EXPECT_EQ(log.Count("glEvalCoord1d", {1.0}), 2);
    // Control points at ry * 7 / 5 below and above.
    EXPECT_EQ(log.Count("glMap1d", {GL_MAP1_VERTEX_3, 0, 1, 3, 4, 4, 8, 0.25, 4, 8 - 2.8, 0.25}), 1);
    EXPECT_EQ(log.Count("glMap1d", {GL_MAP1_VERTEX_3, 0, 1, 3, 4, 4, 8, 0.25, 4, 8 + 2.8, 0.25}), 1);
    log.Clear();
    G().DrawQuadraticCurve2D({0, 0}, {4, 8}, {8, 0}, 4);
    // Three control points give order 3. The list here stops before the coordinates, so only the
    // leading arguments are compared.
    EXPECT_EQ(log.Count("glMap1d", {GL_MAP1_VERTEX_3, 0, 1, 3, 3}), 1);
    // Four segments have five points, and the third lies at 2 / 4 = 0.5.
    EXPECT_EQ(log.Count("glEvalCoord1d"), 5);
    EXPECT_EQ(log.Count("glEvalCoord1d", {0.5}), 1);
    G().EndScreenPass();
}

TEST_F(KxOglOpenGLGraphicsDraw, FilledEllipseCoversItsCentreAndNotItsCorners) {
    Clear();
    G().BeginScreenPass();
    G().SetColour({1, 1, 1}, 1);
    // Reaches from x = 2 to 14 and about 3 to either side of y = 8. So (3, 8) and (8, 10) fall
    // inside, while (1, 1) and (8, 13) fall outside.
    G().DrawEllipse2D({8, 8}, 6, 3, true, 32);
    G().EndScreenPass();
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_EQ(Pixel(pixels, 8, 8)[0], 255);
    EXPECT_EQ(Pixel(pixels, 3, 8)[0], 255);
    EXPECT_EQ(Pixel(pixels, 8, 10)[0], 255);
    EXPECT_EQ(Pixel(pixels, 1, 1)[0], 0);
    EXPECT_EQ(Pixel(pixels, 8, 13)[0], 0);
}

TEST_F(KxOglOpenGLGraphicsDraw, UnsupportedFormatsChangeNothing) {
    const KxOglImageHeader grey(2, 2, kColor);
    const uint8_t pixels[16] = {};
    // Switched on by hand so that a refused upload that turned texturing off would be noticed.
    glEnable(GL_TEXTURE_2D);
    {
        KxTestGLCallLog log;
        EXPECT_FALSE(G().UploadTexture(&grey, pixels));
        EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    }
    EXPECT_TRUE(Enabled(GL_TEXTURE_2D));
    EXPECT_FALSE(G().IsTextured());
    UploadAnyTexture();
    // The header refused above returns true once another texture has been uploaded. The result
    // therefore depends on the textured state too, and does not prove that this image went in.
    EXPECT_TRUE(G().UploadTexture(&grey, pixels));
    EXPECT_TRUE(G().IsImageFormatSupported(kRGB));
    EXPECT_TRUE(G().IsImageFormatSupported(kRGBA));
    EXPECT_FALSE(G().IsImageFormatSupported(kColorAlpha));
    // Null turns texturing off and keeps the flag.
    G().RotateTexture(30);
    EXPECT_TRUE(G().UploadTexture(nullptr, nullptr));
    EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
    EXPECT_FALSE(Enabled(GL_TEXTURE_1D));
    // The rotation by 30 must be gone: the null upload puts the texture matrix back to the
    // identity, whose first two entries are 1 and 0.
    const std::vector<double> m = Doubles(GL_TEXTURE_MATRIX, 16);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(m[1], 0.0);
}

TEST_F(KxOglOpenGLGraphicsDraw, OneRowImagesUploadAsOneDimensionalTextures) {
    const KxOglImageHeader row(1, 3, kRGB);
    // Three RGB pixels take 9 bytes, padded to 12.
    const uint8_t pixels[12] = {};
    // The pass sets the unpack alignment to 1, which differs from OpenGL's default of 4. Without
    // it the test could not tell restoring the old value from leaving 4 in force.
    G().BeginPass3D();
    KxTestGLCallLog log;
    EXPECT_TRUE(G().UploadTexture(&row, pixels));
    // Width 3 and border 0; the single row shows only in the choice of the 1D target.
    EXPECT_EQ(log.Count("glTexImage1D", {GL_TEXTURE_1D, 0, GL_RGB, 3, 0, GL_RGB, GL_UNSIGNED_BYTE}), 1);
    EXPECT_TRUE(Enabled(GL_TEXTURE_1D));
    EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
    // The alignment in force (the pass's 1) comes back.
    EXPECT_EQ(log.Count("glPixelStorei", {GL_UNPACK_ALIGNMENT, 4}), 1);
    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 1);
    G().EndPass3D();
}

// RGB rows of 9 bytes padded to 12 in the store: read with alignment 4 they are not sheared.
TEST_F(KxOglOpenGLGraphicsDraw, PaddedRgbImageDrawsUnsheared) {
    const std::vector<uint8_t> block = {10,  20,  30,  40,  50,  60,  70,  80,  90,  0, 0, 0,
                                        110, 120, 130, 140, 150, 160, 170, 180, 190, 0, 0, 0};
    const int32_t index = AddImage(2, 3, kRGB, block);
    Clear();
    G().BeginScreenPass();
    // The first row of the block lands at y = 5 and the second above it at y = 6, with x from 4 to
    // 6.
    G().DrawImage2DAtImageSize(index, {4, 5}, 1.0);
    // Drawing an image must not leave texturing on for the shapes that follow.
    EXPECT_FALSE(Enabled(GL_TEXTURE_2D));
    G().EndScreenPass();
    const std::vector<uint8_t> pixels = Pixels();
    // Row 1, x 2, red is byte 12 + 6 = 18 of the block, which holds 170. Read without the padding,
    // row 1 would start at byte 9 and be shifted by a pixel.
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(Pixel(pixels, 4 + x, 5 + row)[c], block[size_t(row * 12 + x * 3 + c)])
                    << row << ", " << x << ", " << c;
    // The first pixel to the right of the image and the first above it stay black.
    EXPECT_EQ(Pixel(pixels, 7, 5)[0], 0);
    EXPECT_EQ(Pixel(pixels, 4, 7)[0], 0);
    // A missing image draws nothing.
    KxTestGLCallLog log;
    // Neither an index past the image just added nor a negative one may reach OpenGL.
    G().DrawImage2D(index + 100, {0, 0}, 4, 4, 1.0);
    G().DrawImage2DAtImageSize(-1, {0, 0}, 1.0);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
}

TEST_F(KxOglOpenGLGraphicsDraw, PixelsWithDepthAndColour) {
    Clear();
    glEnable(GL_DEPTH_TEST);  // depth pixels are written through the depth test
    const uint8_t rgba[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    const float depth[2] = {0.25f, 0.75f};
    KxTestGLCallLog log;
    // An empty width and missing arrays are both refused before any call is issued.
    G().DrawPixels(3, 4, 0, 1, rgba, depth);
    G().DrawPixels(3, 4, 2, 1, nullptr, nullptr);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    G().DrawPixels(3, 4, 2, 1, rgba, depth);
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_EQ(Pixel(pixels, 3, 4)[0], 255);
    EXPECT_EQ(Pixel(pixels, 4, 4)[1], 255);
    EXPECT_EQ(Pixel(pixels, 5, 4)[1], 0);
    // The depth buffer may store a rounded value, hence the tolerance; the cleared 1.0 is compared
    // exactly.
    EXPECT_NEAR(Depth(3, 4), 0.25f, 1e-6);
    EXPECT_NEAR(Depth(4, 4), 0.75f, 1e-6);
    EXPECT_EQ(Depth(5, 4), 1.0f);
    EXPECT_TRUE(Enabled(GL_DEPTH_TEST));
}

TEST_F(KxOglOpenGLGraphicsDraw, PointArrayAtTheContextsPointSize) {
    Context().Reset(1);
    // The size comes from the context: the pass itself resets OpenGL's point size to 1, so
    // DrawPointArray has to apply the 3.
    Context().pointSize = 3;
    Clear();
    G().BeginOverlayPass();
    // The overlay pass starts with identity matrices. This projection makes one unit one pixel, so
    // 4.5 is the centre of pixel 4.
    G().SetOrtho(0, 16, 0, 16, -1, 1);
    const float positions[6] = {4.5f, 4.5f, 0, 10.5f, 10.5f, 0};
    const uint8_t colours[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    {
        KxTestGLCallLog log;
        G().DrawPointArray(0, positions, colours);
        G().DrawPointArray(2, nullptr, colours);
        EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    }
    G().DrawPointArray(2, positions, colours);
    // Read before the pass ends, because its glPopAttrib brings the earlier point size back.
    EXPECT_EQ(Integer(GL_POINT_SIZE), 3);
    G().EndOverlayPass();
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_EQ(Pixel(pixels, 4, 4)[0], 255);
    EXPECT_EQ(Pixel(pixels, 5, 5)[0], 255);  // three pixels wide
    EXPECT_EQ(Pixel(pixels, 10, 10)[2], 255);
    // The points cover pixels 3 to 5 and 9 to 11, so 7 lies in the gap.
    EXPECT_EQ(Pixel(pixels, 7, 7)[0], 0);
}

class KxOglOpenGLGraphicsOcclusion : public GraphicsTest {
protected:
    KxOglOpenGLGraphicsOcclusion() : GraphicsTest(32) {}

    // Draws the box under a query of its own and returns how many samples passed. Fetching the
    // result first means it has to be available by the next line, so no polling is needed.
    uint32_t Samples(const KxLBox3f& box) {
        const uint32_t query = G().GenQuery();
        G().DrawOcclusionBox(query, box);
        const uint32_t samples = G().GetQueryResult(query);
        EXPECT_TRUE(G().IsQueryResultAvailable(query));
        G().DeleteQuery(query);
        return samples;
    }
};

// A quad over the left half of the view at z = -10; the boxes lie behind, in front and across.
TEST_F(KxOglOpenGLGraphicsOcclusion, CountsTheSamplesThatPassTheDepthTest) {
    Context().Reset(1);
    ASSERT_TRUE(G().SupportsOcclusionQueries());
    Clear();
    G().BeginPass3D();
    const KxLBox3f across = {{-1, -1, -20}, {1, 1, -15}};
    // The count against a cleared depth buffer is the reference for the half hidden case.
    const uint32_t alone = Samples(across);
    EXPECT_GT(alone, 0u);
    G().SetColour({1, 1, 1}, 1);
    // Spans x from -100 to 0, so its right edge is the middle of the view.
    G().DrawRectangle3D({-100, -100, -10}, {100, 0, 0}, {0, 200, 0}, true);
    EXPECT_EQ(Samples({{-3, -1, -20}, {-2, 1, -15}}), 0u);
    EXPECT_GT(Samples({{-3, -1, -5}, {-2, 1, -4}}), 0u);
    // This box runs from x = -1 to 1 behind the quad: its left part is hidden and its right part
    // still counts.
    const uint32_t half = Samples(across);
    EXPECT_GT(half, 0u);
    EXPECT_LT(half, alone);
    // Occlusion boxes must not show, yet the colour and depth masks have to be open again
    // afterwards.
    GLboolean colour[4] = {};
    glGetBooleanv(GL_COLOR_WRITEMASK, colour);
    EXPECT_EQ(colour[0], GL_TRUE);
    EXPECT_EQ(colour[3], GL_TRUE);
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    G().EndPass3D();
    // Nothing of the boxes reached the colour buffer.
    const std::vector<uint8_t> pixels = Pixels();
    // The first pixel lies in the right half, which only boxes could have touched; the second lies
    // on the white quad.
    EXPECT_EQ(Pixel(pixels, 24, 16)[0], 0);
    EXPECT_EQ(Pixel(pixels, 8, 16)[0], 255);
}

}  // namespace

}  // namespace opengl_graphics_draw_test
