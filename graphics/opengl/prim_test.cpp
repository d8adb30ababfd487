/*
 * Checks the static drawing routines, lookup tables and renderer forwarding of KxOglPrim against a
 * real OpenGL context. Results are observed in three ways: pixels and depths read back from the
 * framebuffer, the recorded list of GL calls, and window-space triangles from GL feedback. The
 * fixture starts the component once its context exists and stops it before the context goes, so a
 * fixture test begins with built tables, identity matrices, a black target and a white drawing
 * colour. State that outlives a test, such as the global force_clear option and the installed
 * primitive renderer, is put back by the test that changes it. The last two tests do without the
 * fixture because they examine the component before it starts and when the engine starts it.
 */
#include "graphics/opengl/prim.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "graphics/graphics_db.h"
#include "graphics/graphics_testing.h"
#include "graphics/opengl/opengl_options.h"
#include "math/rotation.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "testing/gl_call_log.h"
#include "testing/gl_context.h"
#include "viewer/camera.h"

namespace prim_test {

namespace {

// Clip space -1 to 1 spans 64 pixels, so one clip unit is 32 pixels: clip x 0.5 lies at window x
// 48, and a radius of 0.75 is 24 pixels. Several expected numbers below are worked out from this
// size.
constexpr int kSize = 64;
constexpr double kDegree = std::numbers::pi / 180.0;

double Distance(const KxLVec3f& a, const KxLVec3f& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The points a generator hands out.
class RecordingPoints : public KxOglPointsRenderer {
public:
    void AddPoint(const KxLVec3f& p) override { points.push_back(p); }
    std::vector<KxLVec3f> points;
};

// The arguments of the alternate renderer's operations, as one line per call.
class RecordingPrimitiveRenderer : public KxOglPrimitiveRenderer {
public:
    // The vector is borrowed and has to outlive the renderer, since the destructor still writes to
    // it.
    explicit RecordingPrimitiveRenderer(std::vector<std::string>* calls) : calls(calls) {}
    // Leaves a trace of the deletion, which is how the ownership rules of SetPrimitiveRenderer and
    // DeletePrimitiveRenderer become visible to a test.
    ~RecordingPrimitiveRenderer() override { calls->push_back("deleted"); }

    // One component stands for a whole vector here and in the other operations, so callers have to
    // put the value they want to see in the recorded component.
    void DrawDisc(const KxLVec3f& c, double radius, int32_t mode) override {
        Note("DrawDisc", {c.x, radius, double(mode)});
    }
    void DrawCylinder(const KxLVec3f& a, const KxLVec3f& b, double radius, int32_t capType) override {
        Note("DrawCylinder", {a.x, b.x, radius, double(capType)});
    }
    void DrawSphereOctants(const KxLVec3f& c, double radius, int32_t mask) override {
        Note("DrawSphereOctants", {c.x, radius, double(mask)});
    }
    void DrawCone(const KxLVec3f& a, const KxLVec3f& b, double ra, double rb, int32_t capType) override {
        Note("DrawCone", {a.x, b.x, ra, rb, double(capType)});
    }
    void ClearToColour(const KxLVec3f& colour) override { Note("ClearToColour", {colour.x}); }
    void DrawGradientBackground(const KxLVec3f& top, const KxLVec3f& bottom,
                                const KxOglViewportRect& r) override {
        Note("DrawGradientBackground", {top.x, bottom.x, double(r.width)});
    }
    void DrawHorizonBackground(const KxLVec3f& zenith, const KxLVec3f&, const KxLVec3f&,
                               const KxLVec3f& nadir, const KxOglViewportRect& r, const KxLVec3f& up,
                               const KxNvCamera& camera) override {
        Note("DrawHorizonBackground", {zenith.x, nadir.x, double(r.height), up.z, camera.near});
    }
    void DrawBackground(const KxOglBackground& background, const KxOglViewportRect& r,
                        const KxNvCamera& camera) override {
        Note("DrawBackground", {double(background.kind), background.nadir.x, double(r.x), camera.far});
    }

    std::vector<std::string>* calls;

private:
    // std::to_string writes six decimals, so a mask of 0x33 appears as "51.000000"; the expected
    // strings depend on that format.
    void Note(const char* name, std::initializer_list<double> args) {
        std::string line = name;
        for (double a : args) line += " " + std::to_string(a);
        calls->push_back(line);
    }
};

// Keeps the order of the calls. The name has to match in full, so glVertex3d and glVertex3dv are
// collected separately.
std::vector<std::vector<double>> ArgsOf(const KxTestGLCallLog& log, const char* name) {
    std::vector<std::vector<double>> args;
    for (const KxTestGLCall& call : log.GetCalls())
        if (call.name == name) args.push_back(call.args);
    return args;
}

// A real OpenGL context of kSize square, identity transforms (points in clip space), with the
// component running.
class KxOglPrimRoutines : public ::testing::Test {
protected:
    // m_gl is a member and therefore exists before this body runs, which gives Init a current
    // context to work in.
    KxOglPrimRoutines() : m_gl(kSize, kSize) {
        KxOglPrim::Init();
        glViewport(0, 0, kSize, kSize);
        // With the depth test off, drawing neither depends on old depths nor writes new ones;
        // tests that need depth switch it on themselves.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // White, because coverage is judged by the red channel being non-zero over the black
        // clear.
        glColor4d(1, 1, 1, 1);
    }
    // The body runs before m_gl is destroyed, so Term still has the context. A test that calls
    // Term itself has to call Init again to keep this balanced.
    ~KxOglPrimRoutines() override { KxOglPrim::Term(); }

    static std::vector<unsigned char> Pixels() {
        // Four bytes a pixel, with row 0 at the bottom of the window as glReadPixels delivers it.
        // The channel c of pixel (x, y) is at (y * kSize + x) * 4 + c.
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        glFinish();
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static std::vector<float> Depths() {
        std::vector<float> depths(kSize * kSize);
        glFinish();
        glReadPixels(0, 0, kSize, kSize, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        return depths;
    }
    // Looks at red alone, so it counts correctly only for a drawing colour with some red in it.
    static int Covered(const std::vector<unsigned char>& pixels) {
        int count = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) count += pixels[i] != 0;
        return count;
    }
    // Whether the pixel under the clip-space point is drawn.
    static bool IsCovered(const std::vector<unsigned char>& pixels, double x, double y) {
        // Scales and truncates to the pixel that holds the point: x = 0.45 gives 1.45 * 32 = 46.4,
        // pixel 46. Both coordinates must be at least -1 and below 1, as 1 would already give
        // column 64, outside the row.
        const int px = int((x + 1) * kSize / 2), py = int((y + 1) * kSize / 2);
        return pixels[(py * kSize + px) * 4] != 0;
    }
    // Every pixel of row y within tolerance (in 255ths) of the colour.
    static void ExpectRow(const std::vector<unsigned char>& pixels, int y, const KxLVec3f& colour,
                          int tolerance) {
        SCOPED_TRACE("row " + std::to_string(y));
        const double expected[3] = {colour.x * 255, colour.y * 255, colour.z * 255};
        // Counts the channels that are off rather than asserting on each one, so a wrong row gives
        // one message instead of up to 192.
        int bad = 0;
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < 3; ++c)
                bad += std::abs(pixels[(y * kSize + x) * 4 + c] - expected[c]) > tolerance;
        EXPECT_EQ(bad, 0) << "first pixel " << int(pixels[y * kSize * 4]) << " "
                          << int(pixels[y * kSize * 4 + 1]) << " " << int(pixels[y * kSize * 4 + 2])
                          << ", expected " << expected[0] << " " << expected[1] << " " << expected[2];
    }
    // OpenGL returns the matrix column by column, so a translation sits in elements 12 to 14. The
    // expected matrices below are written in that order.
    static std::vector<double> Matrix(GLenum which) {
        std::vector<double> m(16);
        glGetDoublev(which, m.data());
        return m;
    }

    KxTestGLContext m_gl;
};

TEST_F(KxOglPrimRoutines, CirclePointsGoRoundTheFullCircleFromTheQuarterTable) {
    struct Case {
        int32_t index;
        KxLVec2f point;
    };
    // Index i stands for the angle i / 256 of a turn, so 32 is 45 degrees and 96 is 135 degrees, a
    // mirrored quarter. 256 closes the circle at (1, 0) again, while 257 and -1 are out of range
    // and give (0, 0).
    const Case cases[] = {{0, {1, 0}},
                          {64, {0, 1}},
                          {128, {-1, 0}},
                          {192, {0, -1}},
                          {256, {1, 0}},
                          {257, {0, 0}},
                          {-1, {0, 0}},
                          {32, {std::sqrt(0.5), std::sqrt(0.5)}},
                          {96, {-std::sqrt(0.5), std::sqrt(0.5)}},
                          {224, {std::sqrt(0.5), -std::sqrt(0.5)}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Starts from values no circle point has, so a call that leaves the output untouched is
        // noticed.
        KxLVec2f p = {9, 9};
        KxOglPrim::GetCirclePoint(&p, c.index);
        EXPECT_NEAR(p.x, c.point.x, 1e-15);
        EXPECT_NEAR(p.y, c.point.y, 1e-15);
    }
    // The tolerance above would accept the 6e-17 that cos(pi / 2) gives in floating point. The
    // quarter point has to be exact, so it is compared again without one.
    KxLVec2f quarter;
    KxOglPrim::GetCirclePoint(&quarter, 64);
    EXPECT_EQ(quarter.x, 0.0);  // exactly
    EXPECT_EQ(quarter.y, 1.0);
}

TEST_F(KxOglPrimRoutines, CircleTableIsRebuiltOnlyForAnotherSize) {
    // The return value is the number of segments in a quarter: 256 / 4 = 64, and 8 / 4 = 2. With
    // two segments a quarter, index 2 is already the top of the circle.
    EXPECT_EQ(KxOglPrim::BuildCircleTable(256), 64);
    EXPECT_EQ(KxOglPrim::BuildCircleTable(8), 2);
    KxLVec2f p;
    KxOglPrim::GetCirclePoint(&p, 2);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 1.0);
    KxOglPrim::GetCirclePoint(&p, 9);
    EXPECT_EQ(p.x, 0.0);  // beyond 4 (n - 1) = 8
    // 3 is not a multiple of four, 0 is empty and -8 is negative. Each is refused with 0, and the
    // previous table has to survive the refusal: index 8 still closes the circle at x = 1.
    for (int32_t bad : {3, 0, -8}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(KxOglPrim::BuildCircleTable(bad), 0);
        KxOglPrim::GetCirclePoint(&p, 8);
        EXPECT_EQ(p.x, 1.0);  // the table of two segments a quarter still holds
    }
    EXPECT_EQ(KxOglPrim::BuildCircleTable(256), 64);
    // Index 128 is half a turn only in the table of 256; in the table of 8 it would be out of
    // range and give 0.
    KxOglPrim::GetCirclePoint(&p, 128);
    EXPECT_EQ(p.x, -1.0);
}

TEST_F(KxOglPrimRoutines, DiscTableLiesAtTheUnevenAnglesOfTheOctahedron) {
    const KxLVec2f* disc = KxOglPrim::GetDiscTable();
    ASSERT_NE(disc, nullptr);
    // These are the directions of nine evenly spaced points on the straight edge from (1, 0) to
    // (0, 1). The second is (7/8, 1/8), whose angle atan(1/7) is 8.13 degrees; the third gives
    // atan(2/6) = 18.43. Discs and sphere octants can share edges because both use this spacing.
    const double degrees[9] = {0, 8.13, 18.43, 30.96, 45, 59.04, 71.57, 81.87, 90};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(std::atan2(disc[i].y, disc[i].x) / kDegree, degrees[i], 0.005);
        EXPECT_NEAR(std::hypot(disc[i].x, disc[i].y), 1.0, 1e-15);
    }
}

TEST_F(KxOglPrimRoutines, OctantTableHoldsEightStripsOfUnitVectors) {
    const KxLVec3f* octant = KxOglPrim::GetOctantTable();
    ASSERT_NE(octant, nullptr);
    // Rows of 9, 8, down to 1 points, joined in neighbouring pairs, give strips of 17, 15, down to
    // 3 points, together 80. The table covers the octant where no coordinate is negative; the
    // other octants are mirror images of it.
    for (int i = 0; i < 80; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(
            std::sqrt(octant[i].x * octant[i].x + octant[i].y * octant[i].y + octant[i].z * octant[i].z), 1.0,
            1e-15);
        EXPECT_GE(std::fmin(octant[i].x, std::fmin(octant[i].y, octant[i].z)), 0.0);
    }
    // Strip 0 starts with row 0's first point, then row 1's; the last strip is the top triangle.
    EXPECT_EQ(octant[0].x, 1.0);
    // The ratio 1/7 is the same first step as in the disc table, seen here along the edge from +x
    // to +y. At the other end of the table the last triangle is one such step wide on both sides
    // of the +y tip.
    EXPECT_NEAR(octant[1].y / octant[1].x, 1.0 / 7.0, 1e-15);
    EXPECT_EQ(octant[79].y, 1.0);
    EXPECT_NEAR(octant[77].z / octant[77].y, 1.0 / 7.0, 1e-15);
    EXPECT_NEAR(octant[78].x / octant[78].y, 1.0 / 7.0, 1e-15);
}

TEST_F(KxOglPrimRoutines, DiscModesDrawTheFanOrTheLoopOfThirtyTwoSegments) {
    struct Case {
        int32_t mode;
        GLenum primitive;
        size_t vertices;  // the centre of a fan included
    };
    const KxLVec3f c = {1, 2, 3};
    // The rim has 32 distinct points, so the counts of 34 and 35 include points sent more than
    // once. The counts pin the exact sequence, repeats included.
    for (const Case& k :
         {Case{0, GL_TRIANGLE_FAN, 35}, Case{1, GL_LINE_LOOP, 35}, Case{2, GL_LINE_LOOP, 34}}) {
        SCOPED_TRACE(k.mode);
        KxTestGLCallLog log;
        KxOglPrim::DrawDisc(c, 0.5, k.mode);
        EXPECT_EQ(log.Count("glBegin", {double(k.primitive)}), 1);
        EXPECT_EQ(log.Count("glEnd"), 1);
        EXPECT_EQ(log.Count("glNormal3d", {0, 1, 0}), k.mode == 0 ? 1 : 0);
        const std::vector<std::vector<double>> v = ArgsOf(log, "glVertex3d");
        ASSERT_EQ(v.size(), k.vertices);
        // A fan starts with its centre, which is not on the rim and has to be left out of the
        // radius check.
        const size_t first = k.mode == 0 ? 1 : 0;
        if (k.mode == 0) {
            EXPECT_EQ(v[0], (std::vector<double>{1, 2, 3}));
        }
        for (size_t i = first; i < v.size(); ++i) {
            // The disc is horizontal: y stays at the centre's height, and the radius is measured
            // in x and z.
            EXPECT_EQ(v[i][1], 2.0);
            EXPECT_NEAR(std::hypot(v[i][0] - 1, v[i][2] - 3), 0.5, 1e-15);
        }
        // From +x towards -z first, at the disc table's second angle.
        EXPECT_EQ(v[first], (std::vector<double>{1.5, 2, 3}));
        // The angle is taken towards -z. Going from +x to -z is counterclockwise seen from +y,
        // which agrees with the normal (0, 1, 0) that the fan sends.
        EXPECT_NEAR(std::atan2(3 - v[first + 1][2], v[first + 1][0] - 1) / kDegree, 8.13, 0.005);
        if (k.mode == 1) {
            EXPECT_EQ(v.back(), (std::vector<double>{1.5, 2, 3}));
        }
    }
}

TEST_F(KxOglPrimRoutines, SphereOctantsKeepTheirWindingOutwards) {
    // With back faces culled the whole outline still shows: mirrored octants run their strips
    // backwards.
    glEnable(GL_CULL_FACE);
    KxOglPrim::DrawSphereOctants({0, 0, 0}, 0.75, 255);
    const int covered = Covered(Pixels());
    // The radius 0.75 is 24 pixels, so the outline covers about 1810 pixels. Two percent, some 36
    // pixels, allows for the flat facets and for rounding at the edge.
    const double disc = std::numbers::pi * 24 * 24;
    EXPECT_NEAR(covered, disc, disc * 0.02);
    glCullFace(GL_FRONT);
    // Removes the first half of the sphere, so the second count shows the far half alone. The
    // coverage is the same for a sphere turned inside out, which is why the winding itself is
    // checked by depth in SolidsWindCounterClockwiseSeenFromOutside.
    glClear(GL_COLOR_BUFFER_BIT);
    KxOglPrim::DrawSphereOctants({0, 0, 0}, 0.75, 255);
    EXPECT_NEAR(Covered(Pixels()), disc, disc * 0.02);
    glDisable(GL_CULL_FACE);

    KxTestGLCallLog log;
    // The bits 0x01 and 0x80 select the octant with all axes positive and the one with all axes
    // negative. Each brings 8 strips and 80 vertices, hence 16 and 160.
    KxOglPrim::DrawSphereOctants({1, 2, 3}, 2, 0x01 | 0x80);
    EXPECT_EQ(log.Count("glBegin", {GL_TRIANGLE_STRIP}), 16);
    const std::vector<std::vector<double>> normals = ArgsOf(log, "glNormal3d"),
                                           vertices = ArgsOf(log, "glVertex3d");
    ASSERT_EQ(normals.size(), 160u);
    ASSERT_EQ(vertices.size(), 160u);
    for (size_t i = 0; i < 160; ++i) {
        const double sign = i < 80 ? 1.0 : -1.0;  // octant 0, then octant 7
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(sign * normals[i][a], 0.0);
            // The table's unit vector serves as the normal and, scaled by the radius 2 and moved
            // to the centre (1, 2, 3), as the vertex. A normal x of 1 belongs to a vertex x of 3.
            EXPECT_DOUBLE_EQ(vertices[i][a], (a + 1) + 2 * normals[i][a]);
        }
    }
}

// Depth of the surface at the middle of the viewport that survives back-face culling.
float FrontDepthAtCentre(void (*draw)()) {
    // The depth test has to be on for depths to be written at all. With the identity transform z
    // maps to (z + 1) / 2, so of a solid from z = -0.5 to 0.5 the nearer surface has depth 0.25
    // and would win. Culling must remove it and leave 0.75; reversed winding would leave 0.25
    // instead.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glClear(GL_DEPTH_BUFFER_BIT);
    draw();
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    float depth = 0;
    glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    return depth;
}

TEST_F(KxOglPrimRoutines, SolidsWindCounterClockwiseSeenFromOutside) {
    // Under identity transforms the faces whose outside looks towards +z are the front faces.
    EXPECT_NEAR(FrontDepthAtCentre([] { KxOglPrim::DrawSphereOctants({0, 0, 0}, 0.5, 255); }), 0.75, 0.01);
    EXPECT_NEAR(FrontDepthAtCentre([] {
                    KxOglPrim::DrawCylinder({-0.5, 0, 0}, {0.5, 0, 0}, 0.5, 0);
                }),
                0.75, 0.01);
    EXPECT_NEAR(FrontDepthAtCentre([] {
                    KxOglPrim::DrawCone({0, -0.5, 0}, {0, 0.5, 0}, 0.5, 0.5, 0);
                }),
                0.75, 0.01);
    // A disc seen from above, its normal +y turned towards +z.
    EXPECT_NEAR(FrontDepthAtCentre([] {
                    // A quarter turn about +x carries +y to +z, so the disc at y = 0.5 ends up at
                    // z = 0.5, which is depth 0.75 again.
                    glRotated(90, 1, 0, 0);
                    KxOglPrim::DrawDisc({0, 0.5, 0}, 0.5, 0);
                    // The helper does not restore matrices, so the rotation is undone here.
                    glLoadIdentity();
                }),
                0.75, 0.01);
}

TEST_F(KxOglPrimRoutines, CylinderRunsFromAToBWithItsRadius) {
    KxOglPrim::DrawCylinder({-0.5, 0, 0}, {0.5, 0, 0}, 0.3, 1);
    const std::vector<unsigned char> pixels = Pixels();
    // The end of the cylinder is at window x 48. The probes at 0.45 and 0.55 hit columns 46 and
    // 49, close on either side of it; 0.27 and 0.33 do the same for the radius of 0.3.
    EXPECT_TRUE(IsCovered(pixels, 0.45, 0.0));
    EXPECT_TRUE(IsCovered(pixels, -0.45, 0.0));
    EXPECT_FALSE(IsCovered(pixels, 0.55, 0.0));
    EXPECT_FALSE(IsCovered(pixels, -0.55, 0.0));
    EXPECT_TRUE(IsCovered(pixels, 0.0, 0.27));
    EXPECT_FALSE(IsCovered(pixels, 0.0, 0.33));
    // The matrix is given back.
    EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX),
              (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(KxOglPrimRoutines, ConeNarrowsFromOneRadiusToTheOther) {
    KxOglPrim::DrawCone({-0.5, 0, 0}, {0.5, 0, 0.0}, 0.0, 0.4, 0);
    const std::vector<unsigned char> pixels = Pixels();
    // The radius grows in proportion to the distance from a: at x = 0.45 it is 0.95 * 0.4 = 0.38,
    // beyond the probe at 0.3, and at x = -0.4 it is only 0.04.
    EXPECT_TRUE(IsCovered(pixels, 0.45, 0.3));
    EXPECT_FALSE(IsCovered(pixels, -0.4, 0.3));
    EXPECT_TRUE(IsCovered(pixels, -0.4, 0.0));
}

TEST_F(KxOglPrimRoutines, CapsFollowTheCapTypeAndTheRadii) {
    struct Case {
        const char* name;
        bool cone;
        double radiusA, radiusB;
        int32_t capType;
        int fans, strips;
    };
    // The body is one strip and a disc cap is one fan. A hemisphere is four octants of eight
    // strips, 32 in all, so two make 65 strips with the body and one makes 33. A cone leaves out
    // the cap at an end of radius 0, whereas a cylinder of radius 0 keeps both; an unknown cap
    // type draws none.
    const Case cases[] = {
        {"cylinder, discs", false, 0.3, 0.3, 1, 2, 1},
        {"cylinder of radius 0 still capped", false, 0.0, 0.0, 1, 2, 1},
        {"cylinder, hemispheres", false, 0.3, 0.3, 2, 0, 65},
        {"cylinder, no caps", false, 0.3, 0.3, 0, 0, 1},
        {"cylinder, unknown cap type", false, 0.3, 0.3, 7, 0, 1},
        {"cone to a point at b", true, 0.3, 0.0, 1, 1, 1},
        {"cone to a point at a", true, 0.0, 0.3, 1, 1, 1},
        {"cone to a point, hemisphere", true, 0.3, 0.0, 2, 0, 33},
        {"cone of two radii", true, 0.3, 0.1, 1, 2, 1},
        {"cone of no radius", true, 0.0, 0.0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestGLCallLog log;
        if (c.cone)
            KxOglPrim::DrawCone({0, 0, 0}, {0, 0, 1}, c.radiusA, c.radiusB, c.capType);
        else
            KxOglPrim::DrawCylinder({0, 0, 0}, {0, 0, 1}, c.radiusA, c.capType);
        EXPECT_EQ(log.Count("glBegin", {GL_TRIANGLE_FAN}), c.fans);
        EXPECT_EQ(log.Count("glBegin", {GL_TRIANGLE_STRIP}), c.strips);
        EXPECT_EQ(log.Count("glBegin"), log.Count("glEnd"));
    }
}

// Window-space vertices of the triangles drawn, through GL feedback.
std::vector<std::vector<KxLVec3f>> FeedbackTriangles(void (*draw)()) {
    // In feedback mode nothing reaches the framebuffer; GL writes the transformed primitives into
    // this buffer instead. It has to be registered before the mode is entered.
    std::vector<GLfloat> buffer(1 << 16);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Leaving feedback mode returns the number of floats written, or a negative value if the
    // buffer was too small. The loop then does not run and the result is empty.
    const GLint used = glRenderMode(GL_RENDER);
    std::vector<std::vector<KxLVec3f>> polygons;
    for (GLint i = 0; i < used;) {
        const GLenum token = GLenum(buffer[i++]);
        // A polygon record is the token, the vertex count n and then n times x, y, z. Other
        // records have other lengths, so reading stops at the first one.
        if (token != GL_POLYGON_TOKEN) break;
        const int n = int(buffer[i++]);
        std::vector<KxLVec3f> polygon;
        for (int k = 0; k < n; ++k, i += 3) polygon.push_back({buffer[i], buffer[i + 1], buffer[i + 2]});
        polygons.push_back(polygon);
    }
    return polygons;
}

// Triangles wholly in the window column x (the plane x = const of clip space seen edge-on).
int TrianglesAtWindowX(const std::vector<std::vector<KxLVec3f>>& triangles, double x) {
    int count = 0;
    for (const std::vector<KxLVec3f>& t : triangles) {
        bool all = true;
        // A triangle of the body reaches from one end to the other, so its vertices differ in x
        // and it is not counted; a cap's triangles share one x.
        for (const KxLVec3f& v : t) all = all && std::abs(v.x - x) < 1e-3;
        count += all;
    }
    return count;
}

TEST_F(KxOglPrimRoutines, DiscCapsSitAtTheirEnds) {
    // a at clip x -0.5 (window 16), b at 0.5 (window 48).
    const auto atB = FeedbackTriangles([] { KxOglPrim::DrawCone({-0.5, 0, 0}, {0.5, 0, 0}, 0.0, 0.4, 1); });
    // A lower bound below the 32 segments of the disc: how many empty triangles come from repeated
    // rim points is left open. At the pointed end not a single flat triangle may appear.
    EXPECT_GE(TrianglesAtWindowX(atB, 48), 30);
    EXPECT_EQ(TrianglesAtWindowX(atB, 16), 0);
    const auto atA = FeedbackTriangles([] { KxOglPrim::DrawCone({-0.5, 0, 0}, {0.5, 0, 0}, 0.4, 0.0, 1); });
    EXPECT_GE(TrianglesAtWindowX(atA, 16), 30);
    EXPECT_EQ(TrianglesAtWindowX(atA, 48), 0);
}

TEST_F(KxOglPrimRoutines, BoxFacesComeInTheirOrderWithTheirNormalsAndCorners) {
    // The six bounds all differ, so a corner that takes the wrong bound cannot pass by chance.
    const KxLBox3f box = {{1, 2, 3}, {4, 6, 8}};
    struct Case {
        int32_t mode;
        GLenum primitive;
    };
    // Mode 5 stands for a value other than 0 and 1 and gives points. The mode changes the
    // primitive, not the order of faces, normals or corners.
    for (const Case& c : {Case{0, GL_QUADS}, Case{1, GL_LINE_LOOP}, Case{5, GL_POINTS}}) {
        SCOPED_TRACE(c.mode);
        KxTestGLCallLog log;
        KxOglPrim::DrawBoxFaces(box, c.mode);
        EXPECT_EQ(log.Count("glBegin", {double(c.primitive)}), 6);
        EXPECT_EQ(log.Count("glBegin"), 6);
        const std::vector<std::vector<double>> normals = ArgsOf(log, "glNormal3dv"),
                                               corners = ArgsOf(log, "glVertex3dv");
        EXPECT_EQ(normals, (std::vector<std::vector<double>>{
                               {0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}}));
        ASSERT_EQ(corners.size(), 24u);
        // Every corner lies on its face's side of the box.
        for (size_t f = 0; f < 6; ++f)
            for (size_t k = 0; k < 4; ++k)
                for (int a = 0; a < 3; ++a) {
                    const double n = normals[f][a];
                    // The sign of the normal picks the bound: a positive component means the
                    // maximum (4, 6, 8), a negative one the minimum (1, 2, 3). Axes where the
                    // normal is 0 take both bounds across the face and are skipped.
                    const double side = a == 0 ? (n > 0 ? 4 : 1) : a == 1 ? (n > 0 ? 6 : 2) : (n > 0 ? 8 : 3);
                    if (n != 0) {
                        EXPECT_EQ(corners[f * 4 + k][a], side);
                    }
                }
        // The first face: corners 7, 4, 0, 3.
        EXPECT_EQ(corners[0], (std::vector<double>{4, 6, 3}));
        // From (4, 6) to (4, 2) to (1, 2) the path turns clockwise in x and y, so it is
        // counterclockwise seen from -z, the outside of this face.
        EXPECT_EQ(corners[1], (std::vector<double>{4, 2, 3}));
        EXPECT_EQ(corners[2], (std::vector<double>{1, 2, 3}));
        EXPECT_EQ(corners[3], (std::vector<double>{1, 6, 3}));
    }
    KxTestGLCallLog log;
    // The minimum x of 1 exceeds the maximum of 0, which makes the box empty. Not even a glBegin
    // may be issued then.
    KxOglPrim::DrawBoxFaces({{1, 0, 0}, {0, 1, 1}}, 0);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
}

TEST_F(KxOglPrimRoutines, ArcPointsSweepFromStartTowardsEndAboutTheNormal) {
    struct Case {
        const char* name;
        KxLVec3f end, normal;
        double sweepDegrees;
    };
    // The start lies at (2, 0, 0) from the centre and sets the radius; the end gives just a
    // direction, so (0, 5, 0) still ends at distance 2. The sweep turns counterclockwise about the
    // normal, whose length does not matter. Past half a turn it must not fold back to the shorter
    // way, and an end in the start's direction means 360 degrees, not 0.
    const Case cases[] = {
        {"quarter", {0, 5, 0}, {0, 0, 1}, 90},
        {"three quarters the other way round", {0, 1, 0}, {0, 0, -2}, 270},
        {"half", {-1, 0, 0}, {0, 0, 1}, 180},
        {"just past half", {-1, -0.01, 0}, {0, 0, 1}, 180 + std::atan(0.01) / kDegree},
        {"full circle", {2, 0, 0}, {0, 0, 1}, 360},
    };
    const KxLVec3f centre = {10, 20, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingPoints points;
        const KxLVec3f end = {centre.x + c.end.x, centre.y + c.end.y, centre.z + c.end.z};
        KxOglPrim::GenerateArcPoints(centre, {12, 20, 30}, end, c.normal, &points);
        ASSERT_EQ(points.points.size(), 21u);
        const double sign = c.normal.z > 0 ? 1.0 : -1.0;
        for (size_t k = 0; k < 21; ++k) {
            const KxLVec3f& p = points.points[k];
            // Twenty equal steps give 21 points, both ends included: for the quarter, k = 10 is at
            // 45 degrees. A normal along -z runs the angle backwards as seen from +z.
            const double angle = sign * c.sweepDegrees * double(k) / 20.0 * kDegree;
            EXPECT_NEAR(p.x, centre.x + 2 * std::cos(angle), 1e-12);
            EXPECT_NEAR(p.y, centre.y + 2 * std::sin(angle), 1e-12);
            EXPECT_EQ(p.z, 30.0);
        }
    }
    RecordingPoints full;
    // The normal is at right angles to the start: 0.5 + 0.25 - 0.75 = 0. The radius is about
    // 1.146, so halfway round the distance must be near the diameter of 2.29. This tells a full
    // circle from a sweep that rounding has collapsed to nothing.
    KxOglPrim::GenerateArcPoints({0, 0, 0}, {0.5, 0.25, 1}, {0.5, 0.25, 1}, {1, 1, -0.75}, &full);
    ASSERT_EQ(full.points.size(), 21u);
    EXPECT_LT(Distance(full.points.back(), full.points.front()), 1e-12);
    EXPECT_GT(Distance(full.points[10], full.points.front()), 2.2);  // the far side of the circle
    // Without a receiver the call must simply return; there is no result to compare.
    KxOglPrim::GenerateArcPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, nullptr);
}

TEST_F(KxOglPrimRoutines, ArcDrawingBeginsItsPrimitiveAndRenderersSendTheirPoints) {
    {
        KxTestGLCallLog log;
        KxOglPrim::DrawArcPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true);
        EXPECT_EQ(log.Count("glBegin", {GL_LINE_STRIP}), 1);
        EXPECT_EQ(log.Count("glVertex3d"), 21);
        EXPECT_EQ(log.GetNames().back(), "glEnd");
    }
    {
        KxTestGLCallLog log;
        KxOglPrim::DrawArcPoints({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false);
        const std::vector<std::string> names = log.GetNames();
        ASSERT_GE(names.size(), 3u);
        EXPECT_EQ(log.GetCalls()[0].args, (std::vector<double>{GL_TRIANGLE_FAN}));
        EXPECT_EQ(log.GetCalls()[1].name, "glNormal3d");
        // The normal sent is +y although this arc turns about +z, so it is not taken from the
        // argument. The centre follows as the fan's first vertex, which makes 22 vertices.
        EXPECT_EQ(log.GetCalls()[1].args, (std::vector<double>{0, 1, 0}));
        EXPECT_EQ(log.GetCalls()[2].args, (std::vector<double>{0, 0, 0}));
        EXPECT_EQ(log.Count("glVertex3d"), 22);
        EXPECT_EQ(names.back(), "glEnd");
    }
    KxTestGLCallLog log;
    {
        // The arc renderer does not begin a primitive itself: the caller has to, and the
        // renderer's destructor sends the matching glEnd. The inner scope exists to make that
        // moment observable.
        glBegin(GL_LINE_STRIP);
        KxOglOpenGLArcRenderer arc({1, 2, 3});
        arc.AddPoint({0.5, 0.25, 4});
        EXPECT_EQ(log.Count("glEnd"), 0);
    }
    EXPECT_EQ(ArgsOf(log, "glTexCoord2d"), (std::vector<std::vector<double>>{{0.5, 0.25}}));
    // The point is relative to the centre, so (0.5, 0.25, 4) becomes (1.5, 2.25, 7), while the
    // texture coordinates use the x and y of the point before it is moved.
    EXPECT_EQ(ArgsOf(log, "glVertex3d"), (std::vector<std::vector<double>>{{1.5, 2.25, 7}}));
    EXPECT_EQ(log.GetNames().back(), "glEnd");
}

TEST_F(KxOglPrimRoutines, ClearToColourClearsColourWithAlphaZero) {
    KxOglPrim::ClearToColour({0.2, 0.4, 0.6});
    const std::vector<unsigned char> pixels = Pixels();
    // The components times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153.
    EXPECT_EQ(pixels[0], 51);
    EXPECT_EQ(pixels[1], 102);
    EXPECT_EQ(pixels[2], 153);
    EXPECT_EQ(pixels[3], 0);
    EXPECT_FALSE(KxOglPrim::GetForceClear());
}

TEST_F(KxOglPrimRoutines, ForcedClearDrawsItsPointWithoutTouchingDepthOrColour) {
    KxOglOpenGLOptions::Init();  // keeps the option set while the component restarts
    KxOglPrim::Term();
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.opengl.features.force_clear", true));
    // The option takes effect through Init, so it has to be set between Term and Init. This Init
    // also pairs with the Term in the fixture's destructor.
    KxOglPrim::Init();
    EXPECT_TRUE(KxOglPrim::GetForceClear());

    glEnable(GL_DEPTH_TEST);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    // Both matrices are moved away from identity first, so the values checked at the end must have
    // been set by the clear itself.
    glTranslated(0.5, 0, 0);
    glMatrixMode(GL_MODELVIEW);
    glScaled(2, 2, 2);
    {
        KxTestGLCallLog log;
        KxOglPrim::ClearToColour({0.2, 0.4, 0.6});
        EXPECT_EQ(log.Count("glBegin", {GL_POINTS}), 1);
        EXPECT_EQ(log.Count("glVertex3d", {0, 0, 0}), 1);
    }
    // The point lies at z = 0, which would leave a depth of 0.5 at its pixel if it wrote depth.
    for (float d : Depths()) ASSERT_EQ(d, 1.0f);
    const std::vector<unsigned char> pixels = Pixels();
    // The current colour is still white, so a point that wrote colour would show 255 in green
    // instead of 102.
    for (size_t i = 0; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i + 1], 102) << "pixel " << i / 4;
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    // The depth test and colour mask are given back, but the matrices are not: projection is left
    // as an orthographic cube from -1 to 1 with z negated, and modelview as identity. Code that
    // draws after a forced clear has to load its own.
    const std::vector<double> ortho = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX), ortho);
    EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX), identity);

    // The option is global and would otherwise reach the tests that run later in this process.
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("interface.display.opengl.features.force_clear", false));
    KxOglOpenGLOptions::Term();
}

TEST_F(KxOglPrimRoutines, BackgroundBracketDrawsUnlitOnTheUnitSquareAndGivesTheStateBack) {
    glMatrixMode(GL_PROJECTION);
    // Neither matrix is identity before the bracket, so restoring them can be told from merely
    // resetting them.
    glTranslated(0.25, 0, 0);
    glMatrixMode(GL_MODELVIEW);
    glRotated(30, 0, 0, 1);
    glEnable(GL_LIGHTING);
    const std::vector<double> projection = Matrix(GL_PROJECTION_MATRIX),
                              modelView = Matrix(GL_MODELVIEW_MATRIX);
    KxOglPrim::BeginBackground({8, 4, 32, 16});
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX),
              (std::vector<double>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1}));
    EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX),
              (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{8, 4, 32, 16}));
    KxOglPrim::EndBackground();
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_EQ(Matrix(GL_PROJECTION_MATRIX), projection);
    EXPECT_EQ(Matrix(GL_MODELVIEW_MATRIX), modelView);
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    // EndBackground leaves projection as the current matrix, so a caller that goes on to change
    // modelview must select it first.
    EXPECT_EQ(mode, GL_PROJECTION);
}

TEST_F(KxOglPrimRoutines, GradientRunsFromTopToBottomAndClearsDepth) {
    // The buffer holds 0.25 while the clear value is 0.75. Finding 0.75 everywhere afterwards
    // shows that the routine cleared the depth and that its own polygon wrote none.
    glClearDepth(0.25);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(0.75);
    const KxLVec3f top = {1, 0.5, 0}, bottom = {0, 0.25, 1};
    KxOglPrim::DrawGradientBackground(top, bottom, {0, 0, kSize, kSize});
    const std::vector<unsigned char> pixels = Pixels();
    for (int y = 0; y < kSize; y += 7) {
        // Colours are sampled at pixel centres, so row 0 is at t = 0.5 / 64, already slightly
        // above the pure bottom colour.
        const double t = (y + 0.5) / kSize;
        ExpectRow(pixels, y,
                  {bottom.x + (top.x - bottom.x) * t, bottom.y + (top.y - bottom.y) * t,
                   bottom.z + (top.z - bottom.z) * t},
                  2);
    }
    for (float d : Depths()) ASSERT_EQ(d, 0.75f);
}

// The camera at the origin looking along -z with +y up, its near rectangle +-1 at distance 1.
KxNvCamera HorizonCamera(double pitchRadians) {
    KxNvCamera camera;
    camera.position = {0, 0, 0};
    const KxLVec3f axis = {1, 0, 0};
    // A positive angle about +x turns the view direction from -z towards +y, so positive pitch
    // looks up.
    KxLRotationSetAxisAngle(&camera.rotation, &axis, pitchRadians);
    // For this perspective camera the height is an angle: half of pi / 2 has the tangent 1, which
    // gives the near rectangle its half height of 1 at distance 1.
    camera.height = std::numbers::pi / 2;
    camera.aspect = 1;
    camera.near = 1;
    camera.far = 10;
    return camera;
}

constexpr KxLVec3f kZenith = {0.3, 0.5, 0.9}, kSkyHorizon = {0.55, 0.7, 1.0},
                   kGroundHorizon = {0.6, 0.5, 0.3}, kNadir = {0.3, 0.25, 0.1};

KxLVec3f Mix(const KxLVec3f& a, const KxLVec3f& b, double t) {
    return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t};
}

TEST_F(KxOglPrimRoutines, HorizonShadesSkyAndGroundFromTheViewVolumeCorners) {
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    // The up vector has length 3 on purpose for the comparison: the shading may depend on its
    // direction but not its length.
    KxOglPrim::DrawHorizonBackground(kZenith, kSkyHorizon, kGroundHorizon, kNadir, {0, 0, kSize, kSize},
                                     {0, 3, 0}, HorizonCamera(0));
    const std::vector<unsigned char> pixels = Pixels();
    // The corner ray (1, 1, -1) has length sqrt(3), so the sine of its elevation is 0.577. That is
    // the share of zenith colour at the top: red is 0.55 * 0.423 + 0.3 * 0.577 = 0.406, about 103
    // in 255ths.
    const double corner = 1 / std::sqrt(3.0);
    ExpectRow(pixels, kSize - 1, Mix(kSkyHorizon, kZenith, corner), 3);
    ExpectRow(pixels, 0, Mix(kGroundHorizon, kNadir, corner), 3);
    // Rows 31 and 32 meet at the horizon of a level camera. Sky and ground have separate horizon
    // colours, so the change between these rows is sharp.
    ExpectRow(pixels, 31, kGroundHorizon, 3);
    ExpectRow(pixels, 32, kSkyHorizon, 3);
    for (float d : Depths()) ASSERT_EQ(d, 1.0f);
}

TEST_F(KxOglPrimRoutines, HorizonFollowsThePitchOfTheCamera) {
    // Looking up by atan(1/2) puts the horizon at a quarter of the height.
    KxOglPrim::DrawHorizonBackground(kZenith, kSkyHorizon, kGroundHorizon, kNadir, {0, 0, kSize, kSize},
                                     {0, 1, 0}, HorizonCamera(std::atan(0.5)));
    std::vector<unsigned char> pixels = Pixels();
    ExpectRow(pixels, 15, kGroundHorizon, 4);
    ExpectRow(pixels, 16, kSkyHorizon, 4);
    // Looking straight down every corner lies below: one ground polygon of one colour.
    {
        KxTestGLCallLog log;
        KxOglPrim::DrawHorizonBackground(kZenith, kSkyHorizon, kGroundHorizon, kNadir, {0, 0, kSize, kSize},
                                         {0, 1, 0}, HorizonCamera(-std::numbers::pi / 2));
        EXPECT_EQ(log.Count("glBegin", {GL_POLYGON}), 1);
    }
    pixels = Pixels();
    // Seen straight down, the four corner rays have the same elevation and therefore the same
    // colour, so interpolation leaves the polygon uniform.
    for (int y = 0; y < kSize; y += 9)
        ExpectRow(pixels, y, Mix(kGroundHorizon, kNadir, 1 / std::sqrt(3.0)), 1);
}

TEST_F(KxOglPrimRoutines, OrthographicCameraClearsToZenithOrNadir) {
    struct Case {
        const char* name;
        double pitch;
        KxLVec3f colour;
    };
    // Parallel rays share one direction, so the picture is a single colour and a clear is enough.
    // The zenith is used when the camera looks up; a level view falls to the nadir colour.
    for (const Case& c : {Case{"looking up", std::numbers::pi / 2, kZenith},
                          Case{"looking down", -std::numbers::pi / 2, kNadir}, Case{"level", 0, kNadir}}) {
        SCOPED_TRACE(c.name);
        KxNvCamera camera = HorizonCamera(c.pitch);
        camera.projection = 1;
        // With the orthographic projection the height is set as a length, 2, instead of the angle
        // that HorizonCamera fills in.
        camera.height = 2;
        KxTestGLCallLog log;
        KxOglPrim::DrawHorizonBackground(kZenith, kSkyHorizon, kGroundHorizon, kNadir, {0, 0, kSize, kSize},
                                         {0, 1, 0}, camera);
        EXPECT_EQ(log.Count("glBegin"), 0);
        const std::vector<unsigned char> pixels = Pixels();
        for (int y = 0; y < kSize; y += 9) ExpectRow(pixels, y, c.colour, 1);
        EXPECT_EQ(pixels[3], 0);
    }
}

TEST_F(KxOglPrimRoutines, ForwardersReachTheInstalledRendererAndNothingWithoutOne) {
    const KxNvCamera camera = HorizonCamera(0);
    const KxOglBackground background = {KxOglBackground::eHorizon, {}, {}, {}, {}, {}, {}, {0.5, 0, 0}};
    // Called with no renderer, with one installed and after its deletion. The values differ
    // between neighbouring arguments so that the recorded lines show which argument arrived where.
    const auto forwardAll = [&] {
        KxOglPrim::ForwardDrawDisc({1, 0, 0}, 2, 1);
        KxOglPrim::ForwardDrawCylinder({1, 0, 0}, {2, 0, 0}, 3, 2);
        KxOglPrim::ForwardDrawSphereOctants({1, 0, 0}, 2, 0x33);
        KxOglPrim::ForwardDrawCone({1, 0, 0}, {2, 0, 0}, 3, 4, 1);
        KxOglPrim::ForwardClearToColour({0.5, 0, 0});
        KxOglPrim::ForwardDrawGradientBackground({0.25, 0, 0}, {0.75, 0, 0}, {0, 0, 640, 480});
        KxOglPrim::ForwardDrawHorizonBackground(kZenith, kSkyHorizon, kGroundHorizon, kNadir,
                                                {0, 0, 640, 480}, {0, 0, 1}, camera);
        KxOglPrim::ForwardDrawBackground(background, {5, 0, 640, 480}, camera);
    };
    // Stays alive to the end: the forwarders must not fall back to direct GL drawing, with or
    // without a renderer, and the recording renderer makes no GL calls of its own.
    KxTestGLCallLog log;
    EXPECT_EQ(KxOglPrim::GetPrimitiveRenderer(), nullptr);
    forwardAll();
    std::vector<std::string> calls;
    // Ownership passes to KxOglPrim with SetPrimitiveRenderer, so the test never deletes it.
    auto* renderer = new RecordingPrimitiveRenderer(&calls);
    KxOglPrim::SetPrimitiveRenderer(renderer);
    EXPECT_EQ(KxOglPrim::GetPrimitiveRenderer(), renderer);
    forwardAll();
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "DrawDisc 1.000000 2.000000 1.000000",
                         "DrawCylinder 1.000000 2.000000 3.000000 2.000000",
                         "DrawSphereOctants 1.000000 2.000000 51.000000",
                         "DrawCone 1.000000 2.000000 3.000000 4.000000 1.000000",
                         "ClearToColour 0.500000",
                         "DrawGradientBackground 0.250000 0.750000 640.000000",
                         "DrawHorizonBackground 0.300000 0.300000 480.000000 1.000000 1.000000",
                         "DrawBackground 2.000000 0.500000 5.000000 10.000000",
                     }));
    // Emptied so that the deletion caused by the replacement is the sole entry.
    calls.clear();
    std::vector<std::string> replacedCalls;
    KxOglPrim::SetPrimitiveRenderer(new RecordingPrimitiveRenderer(&replacedCalls));
    EXPECT_EQ(calls, (std::vector<std::string>{"deleted"}));
    // Deletes the renderer and resets the pointer. It has to happen before the test returns, as
    // the renderer writes into a vector on this stack.
    KxOglPrim::DeletePrimitiveRenderer();
    EXPECT_EQ(replacedCalls, (std::vector<std::string>{"deleted"}));
    EXPECT_EQ(KxOglPrim::GetPrimitiveRenderer(), nullptr);
    forwardAll();
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
}

TEST(KxOglPrim, BeforeInitTheTablesAreEmptyAndNothingIsDrawn) {
    KxTestGLContext gl;
    // Stops the test if an earlier one left the component running, because the checks below would
    // then mean nothing.
    ASSERT_EQ(KxOglPrim::IsInitialised(), 0);
    EXPECT_EQ(KxOglPrim::GetDiscTable(), nullptr);
    EXPECT_EQ(KxOglPrim::GetOctantTable(), nullptr);
    KxLVec2f p = {9, 9};
    // Index 0 would be (1, 0) with a table, so (0, 0) shows that the missing table is handled and
    // the output is still written.
    KxOglPrim::GetCirclePoint(&p, 0);
    EXPECT_EQ(p.x, 0.0);
    EXPECT_EQ(p.y, 0.0);
    KxTestGLCallLog log;
    KxOglPrim::DrawDisc({0, 0, 0}, 1, 0);
    KxOglPrim::DrawSphereOctants({0, 0, 0}, 1, 255);
    KxOglPrim::DrawCylinder({0, 0, 0}, {0, 1, 0}, 1, 1);
    KxOglPrim::DrawCone({0, 0, 0}, {0, 1, 0}, 1, 1, 2);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
}

TEST(KxOglPrim, GraphicsDatabaseStartsTheComponentAfterTheContextAndStopsIt) {
    {
        graphics_test::EngineScope engine;
        EXPECT_GE(KxOglPrim::IsInitialised(), 1);
        EXPECT_NE(KxOglPrim::GetDiscTable(), nullptr);
        std::vector<std::string> order;
        for (KxUComponent* c = KxUComponent::GetFirst(); c; c = c->next) order.push_back(c->name);
        const auto at = [&](const char* name) {
            // A name that is not in the list yields order.size(). The three comparisons below form
            // a rising chain that ends under that size, so together they also prove that all three
            // components are present.
            return std::find(order.begin(), order.end(), name) - order.begin();
        };
        EXPECT_LT(at("KxOglContext"), at("KxOglPrim"));
        EXPECT_LT(at("KxOglPrim"), at("KxOglExternalGeometry"));
        EXPECT_LT(at("KxOglExternalGeometry"), std::ptrdiff_t(order.size()));
    }
    // Leaving the scope shuts the engine down; the component must then be out of the list, with
    // its count at 0 and its tables gone.
    EXPECT_EQ(KxOglPrim::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOglPrim"), nullptr);
    EXPECT_EQ(KxOglPrim::GetOctantTable(), nullptr);
}

}  // namespace

}  // namespace prim_test
