/*
 * Draws polygons, circles, arcs and solids and checks them in two ways: by the OpenGL calls a log
 * records, and by the colours and depths read back from a 64 by 64 picture. Call checks pin down
 * vertex positions, texture coordinates and counts; picture checks show where the shapes land. A
 * log is made or cleared just before the calls under test, since setup calls would otherwise enter
 * its counts. Drawing that is read back happens between the begin and end of a pass, and the
 * picture is read after the end.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "graphics/appearance/image.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/opengl/opengl_graphics_testing.h"
#include "graphics/opengl/polygon.h"
#include "testing/gl_call_log.h"

namespace opengl_graphics_shapes_test {

namespace {

using opengl_graphics_testing::GraphicsTest;

// The GLU tessellator's own numbers for its odd and non-zero winding rules; SetWindingRule takes
// the rule in this form.
constexpr int32_t kWindingOdd = 100130;
constexpr int32_t kWindingNonZero = 100131;

class KxOglOpenGLGraphicsShapes : public GraphicsTest {
protected:
    KxOglOpenGLGraphicsShapes() : GraphicsTest(64) {}

    void UploadAnyTexture() {
        const KxOglImageHeader header(2, 2, kRGBA);
        // Two by two texels of four bytes make 16. All are white and opaque, so a textured shape
        // drawn in white comes out as white as a plain one, and both can share the same pixel
        // checks.
        const uint8_t pixels[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 255, 255, 255};
        ASSERT_TRUE(G().UploadTexture(&header, pixels));
    }
    // An overlay pass mapping one unit to one pixel, smoothly shaded.
    void BeginPixelPass() {
        Clear();
        G().BeginOverlayPass();
        // The overlay pass begins with identity matrices, so the projection has to be set after
        // it; set earlier, it would be replaced.
        G().SetOrtho(0, 64, 0, 64, -1, 1);
    }
    std::vector<std::vector<double>> ArgsOf(const KxTestGLCallLog& log, const char* name) const {
        std::vector<std::vector<double>> out;
        for (const KxTestGLCall& call : log.GetCalls())
            if (call.name == name) out.push_back(call.args);
        return out;
    }
};

// ---- polygons ----

// The bow tie (0, 0), (2, 2), (2, 0), (0, 2) scaled by 16: the pixel beside the crossing, on the
// line of symmetry, is the crossing's mix of red and blue.
TEST_F(KxOglOpenGLGraphicsShapes, SelfCrossingPolygonMixesTheColoursAtTheCrossing) {
    BeginPixelPass();
    G().BeginComplexPolygon(KxOglPolygon::eColours);
    G().BeginContour();
    const double corners[4][2] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
    for (int i = 0; i < 4; ++i) {
        G().PolygonColour(i < 2 ? KxLVec3f{1, 0, 0} : KxLVec3f{0, 0, 1}, 1.0);
        // Corners 0 and 1 are red, 2 and 3 blue. Corner 1 lands at (48.25, 48.5) and the diagonals
        // cross at (32.25, 32.5), so the pixel centres of row 32, at y 32.5, lie on the line of
        // symmetry.
        G().PolygonVertex({16.25 + 16 * corners[i][0], 16.5 + 16 * corners[i][1], 0});
    }
    G().EndContour();
    G().EndComplexPolygon();
    G().EndOverlayPass();
    const std::vector<uint8_t> pixels = Pixels();
    // The centre of this pixel is (31.5, 32.5), 0.75 left of the crossing and so inside the left
    // lobe. Half red and half blue gives 127.5, hence 128 with a tolerance of 4.
    const uint8_t* p = Pixel(pixels, 31, 32);
    EXPECT_LE(std::abs(int(p[0]) - 128), 4) << int(p[0]);
    EXPECT_EQ(p[1], 0);
    EXPECT_LE(std::abs(int(p[2]) - 128), 4) << int(p[2]);
    EXPECT_EQ(p[3], 255);
    // Both lobes are filled, with the colours of their corners.
    EXPECT_GT(Pixel(pixels, 18, 19)[0], 200);
    EXPECT_GT(Pixel(pixels, 18, 45)[2], 200);
    EXPECT_EQ(Pixel(pixels, 32, 20)[0], 0);  // below the crossing, between the lobes
}

TEST_F(KxOglOpenGLGraphicsShapes, TexturedPolygonsTakeTheirUnoffsetPositions) {
    // With this camera the point (101, 201, 0) reaches OpenGL as (1, 1, -300), while its texture
    // coordinates stay (101, 201). Taken after the offset, they would make the texture slide as
    // the camera moves.
    G().camera.position = {100, 200, 300};
    G().BeginPass3D();
    UploadAnyTexture();
    const KxLVec3f points[3] = {{101, 201, 0}, {103, 201, 0}, {103, 204, 0}};
    KxTestGLCallLog log;
    G().BeginConvexPolygon(0);
    for (const KxLVec3f& p : points) G().PolygonVertex(p);
    G().EndPolygon();
    EXPECT_EQ(log.Count("glTexCoord2f", {101, 201}), 1);
    EXPECT_EQ(log.Count("glTexCoord2f", {103, 204}), 1);
    EXPECT_EQ(log.Count("glVertex3f", {1, 1, -300}), 1);
    log.Clear();
    G().BeginComplexPolygon(0);
    G().BeginContour();
    for (const KxLVec3f& p : points) G().PolygonVertex(p);
    G().EndContour();
    G().EndComplexPolygon();
    EXPECT_EQ(log.Count("glTexCoord2dv", {101, 201}), 1) << log.ToString();
    EXPECT_EQ(log.Count("glTexCoord2dv", {103, 204}), 1);
    EXPECT_EQ(log.Count("glVertex3dv", {1, 1, -300}), 1);
    // Explicit texture coordinates win.
    log.Clear();
    G().BeginConvexPolygon(KxOglPolygon::eTexCoords);
    G().PolygonTexCoord({0.5, 0.25});
    G().PolygonVertex(points[0]);
    G().EndPolygon();
    // Counting by name alone shows that no second coordinate, made from the position, is sent
    // beside the explicit one.
    EXPECT_EQ(log.Count("glTexCoord2f"), 1);
    EXPECT_EQ(log.Count("glTexCoord2f", {0.5, 0.25}), 1);
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsShapes, ConvexPolygonOfTwoContoursIsOnePolygon) {
    KxTestGLCallLog log;
    G().BeginConvexPolygon(0);
    for (int contour = 0; contour < 2; ++contour) {
        G().BeginContour();
        for (int i = 0; i < 3; ++i) G().PolygonVertex({double(i), double(contour), 0});
        G().EndContour();
    }
    G().EndPolygon();
    EXPECT_EQ(log.Count("glBegin"), 1);
    EXPECT_EQ(log.Count("glBegin", {GL_POLYGON}), 1);
    EXPECT_EQ(log.Count("glVertex3f"), 6);
    EXPECT_EQ(log.Count("glEnd"), 1);
}

TEST_F(KxOglOpenGLGraphicsShapes, PolygonCallsWithoutAnOpenPolygonDoNothing) {
    // No polygon is open, so nothing may reach OpenGL, not even from the ends: a glEnd without its
    // glBegin is an error there.
    KxTestGLCallLog log;
    G().PolygonVertex({1, 2, 3});
    G().PolygonNormal({0, 0, 1});
    G().PolygonColour({1, 0, 0}, 1);
    G().PolygonTexCoord({1, 1});
    G().BeginContour();
    G().EndContour();
    G().EndPolygon();
    G().EndComplexPolygon();
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    // After an end, likewise.
    G().BeginConvexPolygon(0);
    G().EndPolygon();
    log.Clear();
    G().PolygonVertex({1, 2, 3});
    G().EndPolygon();
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
}

TEST_F(KxOglOpenGLGraphicsShapes, WindingRuleSetBeforeTheFirstComplexPolygonHolds) {
    EXPECT_EQ(G().GetWindingRule(), kWindingOdd);
    G().SetWindingRule(kWindingNonZero);
    EXPECT_EQ(G().GetWindingRule(), kWindingNonZero);
    // Two overlapping squares of the same turn: their overlap is inside by the non-zero rule.
    BeginPixelPass();
    G().SetColour({1, 1, 1}, 1);
    G().BeginComplexPolygon(0);
    const double square[4][2] = {{0, 0}, {20, 0}, {20, 20}, {0, 20}};
    // The squares cover x from 10 to 30 and from 20 to 40, so x 25 lies in both and has winding
    // number 2. The odd rule would leave that strip empty.
    for (double x0 : {10.0, 20.0}) {
        G().BeginContour();
        for (const double* c : square) G().PolygonVertex({x0 + c[0], 10 + c[1], 0});
        G().EndContour();
    }
    G().EndComplexPolygon();
    G().EndOverlayPass();
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_EQ(Pixel(pixels, 25, 20)[0], 255);
    EXPECT_EQ(Pixel(pixels, 12, 20)[0], 255);
    EXPECT_EQ(Pixel(pixels, 45, 20)[0], 0);
}

TEST_F(KxOglOpenGLGraphicsShapes, VertexColoursColourTheMaterialWhileLit) {
    Context().Reset(1);
    Context().SetLighting(true);
    G().BeginConvexPolygon(KxOglPolygon::eColours);
    // The polygon can stay empty because the switch is made without any vertex. It is ended before
    // the check, as OpenGL does not allow state queries between glBegin and glEnd.
    G().EndPolygon();
    EXPECT_TRUE(Enabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(Integer(GL_COLOR_MATERIAL_PARAMETER), GL_AMBIENT_AND_DIFFUSE);
    Context().SetLighting(false);
    G().BeginComplexPolygon(KxOglPolygon::eColours);
    G().EndComplexPolygon();
    EXPECT_FALSE(Enabled(GL_COLOR_MATERIAL));
    // Without a frame the graphics object asks OpenGL itself.
    Context().Release();
    glEnable(GL_LIGHTING);
    G().BeginConvexPolygon(KxOglPolygon::eColours);
    G().EndPolygon();
    EXPECT_TRUE(Enabled(GL_COLOR_MATERIAL));
    glDisable(GL_LIGHTING);
    G().BeginConvexPolygon(KxOglPolygon::eColours | KxOglPolygon::eNormals);
    G().EndPolygon();
    EXPECT_FALSE(Enabled(GL_COLOR_MATERIAL));
}

// ---- circles and arcs ----

class KxOglOpenGLGraphicsCircle : public KxOglOpenGLGraphicsShapes,
                                  public ::testing::WithParamInterface<bool> {};

// Both forms, the disc table's and the textured even one, lie at the 2D depth.
TEST_P(KxOglOpenGLGraphicsCircle, FilledCircleLiesAtTheDepth2D) {
    const bool textured = GetParam();
    Clear();
    G().BeginScreenPass();
    if (textured) UploadAnyTexture();
    // Depth 0.5 ends up as 0.25 in the depth buffer: the projection turns it into -0.5, which the
    // viewport maps to (1 - 0.5) / 2.
    G().SetDepth2D(0.5);
    G().SetColour({1, 1, 1}, 1);
    KxTestGLCallLog log;
    G().DrawCircle2D({32, 32}, 10, true);
    G().EndScreenPass();
    if (textured) {
        // The 34 vertices of the fan are its centre and 33 rim points, which make 32 segments
        // because the last rim point closes on the first.
        EXPECT_EQ(log.Count("glBegin", {GL_TRIANGLE_FAN}), 1);
        EXPECT_EQ(log.Count("glVertex3f"), 34);
        EXPECT_EQ(log.Count("glTexCoord2f"), 34);
        EXPECT_EQ(log.Count("glVertex3f", {42, 32, 0.5}), 2);  // the first and last rim points
    }
    EXPECT_NEAR(Depth(32, 32), 0.25, 1e-6);
    EXPECT_NEAR(Depth(32, 40), 0.25, 1e-6);
    EXPECT_EQ(Depth(32, 44), 1.0f);
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_EQ(Pixel(pixels, 32, 32)[0], 255);
    EXPECT_EQ(Pixel(pixels, 25, 32)[0], 255);
    EXPECT_EQ(Pixel(pixels, 32, 45)[0], 0);
}

INSTANTIATE_TEST_SUITE_P(BothForms, KxOglOpenGLGraphicsCircle, ::testing::Bool());

TEST_F(KxOglOpenGLGraphicsShapes, ArcFromAPointToItselfIsAFullCircle) {
    G().BeginScreenPass();
    G().SetDepth2D(0.125);
    KxTestGLCallLog log;
    // Start and end coincide, 8 units from the centre. The angle between them is 0, which has to
    // count as a full turn and not as an empty arc.
    G().DrawArc2D({32, 32}, {40, 32}, {40, 32}, false);
    G().EndScreenPass();
    EXPECT_EQ(log.Count("glBegin", {GL_LINE_STRIP}), 1);
    const std::vector<std::vector<double>> vertices = ArgsOf(log, "glVertex3d");
    ASSERT_EQ(vertices.size(), 21u) << log.ToString();
    EXPECT_NEAR(vertices.front()[0], vertices.back()[0], 1e-9);
    EXPECT_NEAR(vertices.front()[1], vertices.back()[1], 1e-9);
    for (const std::vector<double>& v : vertices) {
        EXPECT_NEAR(std::hypot(v[0] - 32, v[1] - 32), 8, 1e-9);
        EXPECT_EQ(v[2], 0.125);
    }
}

TEST_F(KxOglOpenGLGraphicsShapes, CircleAndTexturedPieFarFromTheOrigin) {
    // A float near 1e7 steps by 1, too coarse for a circle of radius 2. The points have to be
    // taken relative to the camera in double before they go out, which puts the circle's centre at
    // (0, 0, -10).
    G().camera.position = {1e7, 0, 10};
    G().BeginPass3D();
    KxTestGLCallLog log;
    // The normal has length 2, and the distances checked below show that this length does not
    // scale the circle.
    G().DrawCircle3D({1e7, 0, 0}, {0, 0, 2}, 2, false);
    std::vector<std::vector<double>> vertices = ArgsOf(log, "glVertex3d");
    ASSERT_EQ(vertices.size(), 21u) << log.ToString();
    for (const std::vector<double>& v : vertices) {
        EXPECT_NEAR(std::hypot(v[0], v[1]), 2, 1e-9);
        EXPECT_EQ(v[2], -10);
    }
    UploadAnyTexture();
    log.Clear();
    // The pie runs from +x to +y about +z, with radius 1. Its centre goes out through float calls
    // and its rim through double ones, so the checks need both sets of names.
    G().DrawArc3D({1e7, 0, 0}, {1e7 + 1, 0, 0}, {1e7, 1, 0}, {0, 0, 1}, true);
    EXPECT_EQ(log.Count("glBegin", {GL_TRIANGLE_FAN}), 1);
    EXPECT_EQ(log.Count("glTexCoord2f", {1e7, 0}), 1);  // the centre
    EXPECT_EQ(log.Count("glVertex3f", {0, 0, -10}), 1);
    EXPECT_EQ(log.Count("glTexCoord2d", {1e7 + 1, 0}), 1) << log.ToString();
    vertices = ArgsOf(log, "glVertex3d");
    ASSERT_EQ(vertices.size(), 21u);
    EXPECT_NEAR(vertices.back()[0], 0, 1e-6);  // a quarter turn to the end's direction
    EXPECT_NEAR(vertices.back()[1], 1, 1e-6);
    EXPECT_EQ(log.Count("glEnd"), 1);
    G().EndPass3D();
}

// ---- solids ----

TEST_F(KxOglOpenGLGraphicsShapes, SolidsAreDrawnAtTheirPointsPlusTheOffset) {
    struct Case {
        const char* name;
        void (*draw)(KxOglOpenGLGraphics&);
    };
    const Case cases[] = {
        {"sphere",
         [](KxOglOpenGLGraphics& g) {
             g.DrawSphere({1e7, 5e6, -20}, 3);
         }},
        {"cylinder",
         [](KxOglOpenGLGraphics& g) {
             g.DrawCylinder({1e7, 5e6 - 3, -20}, {1e7, 5e6 + 3, -20}, 2);
         }},
        {"cone",
         [](KxOglOpenGLGraphics& g) {
             g.DrawCone({1e7, 5e6 - 3, -20}, {1e7, 5e6 + 3, -20}, 3, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clear();
        // Floats step by 1 near 1e7 and by 0.5 near 5e6, so without the camera offset radii of 2
        // or 3 would be badly rounded.
        G().camera.position = {1e7, 5e6, 10};
        G().BeginPass3D();
        G().SetColour({1, 1, 1}, 1);
        c.draw(G());
        G().EndPass3D();
        const std::vector<uint8_t> pixels = Pixels();
        // The 3D pass begins with lighting off, so white stays exactly 255 whatever the normals
        // are. The dark corner and the lit count rule out a shape that fills the picture or
        // shrinks to a speck.
        EXPECT_EQ(Pixel(pixels, 32, 32)[0], 255);
        EXPECT_EQ(Pixel(pixels, 2, 2)[0], 0);
        EXPECT_GT(CountLit(pixels), 50);
    }
}

}  // namespace

}  // namespace opengl_graphics_shapes_test
