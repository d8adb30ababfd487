/*
 * Tests the depth buffer in two ways. With a recording raster installed, it checks the exact
 * floats and doubles that camera and placement calls hand down; with each real raster the
 * processor can run, it draws into a 64 x 64 orthographic view and compares samples, flags and box
 * answers. The expected coverage comes from a separate integer edge-function model. Depths are
 * reversed throughout, so a larger sample is nearer and 0 is a cleared one.
 */
#include "graphics/occlusion/software_depth_buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "graphics/occlusion/depth_raster_testing.h"
#include "graphics/occlusion/recording_depth_raster.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/memory.h"
#include "testing/runtime_scope.h"

namespace software_depth_buffer_test {

namespace {

class KxOglSoftwareDepthBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The buffer owns this raster from the next line on and deletes it, so the fixture's
        // pointer only observes.
        raster = new KxOglRecordingDepthRaster(&buffer);
        buffer.SetImplementation(raster);
        const KxLRotation level = {0, 0, 0, 1};
        // Far from the origin on purpose: at 1e9 neighbouring floats are 64 apart, so a sum made
        // in float would lose the small offsets the tests expect.
        const KxLVec3f position = {-1e9, 0, 0.5};
        buffer.SetCamera(&level, &position);
    }

    // Needs an earlier placement call in the test. SetUp makes none, and back() on an empty list
    // is undefined.
    const KxOglRecordingDepthRaster::Call& Last() const { return raster->calls.back(); }
    void ExpectTranslation(double x, double y, double z) const {
        // Exact comparison works because the inputs are quarters, halves and whole numbers that a
        // double holds without rounding, even beside 1e9.
        EXPECT_EQ(Last().translation[0], x);
        EXPECT_EQ(Last().translation[1], y);
        EXPECT_EQ(Last().translation[2], z);
    }
    void ExpectLinear(const KxLMatrix3f& m) const {
        for (int r = 0; r < 3; ++r) {
            // The expected element is narrowed the same way as in the code under test, so the
            // floats can be compared exactly.
            for (int c = 0; c < 3; ++c) EXPECT_EQ(Last().linear[4 * r + c], float(m.m[3 * r + c])) << r << c;
            EXPECT_EQ(Last().linear[4 * r + 3], 0.0f);
        }
    }

    KxTestRuntimeScope runtime;  // the buffer's own raster takes engine memory
    KxOglSoftwareDepthBuffer buffer;
    KxOglRecordingDepthRaster* raster = nullptr;
};

TEST_F(KxOglSoftwareDepthBufferTest, CameraSetsTheOriginAndViewRotation) {
    EXPECT_EQ(buffer.origin[0], 1e9);
    // The negated position is -0.0 here, which compares equal to 0.0.
    EXPECT_EQ(buffer.origin[1], 0.0);
    EXPECT_EQ(buffer.origin[2], -0.5);
    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&q, &axis, 0.5);
    const KxLVec3f position = {1, 2, 3};
    buffer.SetCamera(&q, &position);
    KxLRotation inverse;
    KxLRotationConjugate(&q, &inverse);
    KxLMatrix4f expected;
    KxLMatrix4fSetRotation(&expected, &inverse);
    // Exact equality is fair, as both matrices come from the same conjugate and the same
    // conversion.
    EXPECT_TRUE(KxLMatrix4fExactEquals(&buffer.viewRotation, &expected));
    EXPECT_EQ(buffer.origin[2], -3.0);
}

// The origin is added in double, so a point a billion units out still lands on small numbers.
TEST_F(KxOglSoftwareDepthBufferTest, ShapeInputsSumTheOriginInDouble) {
    // x is 1e9 + (-1e9 + 0.25) = 0.25, and z is -0.5 + 3 = 2.5.
    const KxLVec3f t = {-1e9 + 0.25, 2, 3};
    KxLRotation q;
    const KxLVec3f axis = {1, 0, 0};
    KxLRotationSetAxisAngle(&q, &axis, 0.3);
    KxLMatrix3f r;
    KxLMatrix3fSetRotation(&r, &q);

    buffer.SetTranslation(&t);
    EXPECT_EQ(Last().name, "SetTranslation");
    ExpectTranslation(0.25, 2, 2.5);

    buffer.SetRotationTransform(&q, &t);
    EXPECT_EQ(Last().name, "SetTransform");
    ExpectLinear(r);
    ExpectTranslation(0.25, 2, 2.5);

    buffer.SetScaledRotationTransform(3.0, &q, &t);
    KxLMatrix3f scaled = r;
    // Scaled in double first, as the buffer does; scaling floats could round differently.
    for (double& e : scaled.m) e *= 3.0;
    ExpectLinear(scaled);
    ExpectTranslation(0.25, 2, 2.5);
}

TEST_F(KxOglSoftwareDepthBufferTest, TransformsGoByTheirTraits) {
    KxLTransform3f identity;
    buffer.SetTransform(&identity);
    EXPECT_EQ(Last().name, "SetTranslation");
    // An identity still has to send a placement, and it is the bare origin.
    ExpectTranslation(1e9, 0, -0.5);

    KxLTransform3f moved;
    const KxLVec3f v = {-1e9, 1, 1};
    KxLTransform3f::Translate(&moved, &v);
    buffer.SetTransform(&moved);
    EXPECT_EQ(Last().name, "SetTranslation");
    ExpectTranslation(0, 1, 0.5);

    KxLMatrix3f linear = {{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    KxLTransform3f general;
    KxLTransform3f::MultiplyLinear(&general, &linear, eKxLTraitsGeneralLinear);
    buffer.SetTransform(&general);
    EXPECT_EQ(Last().name, "SetTransform");
    ExpectLinear(linear);
    // No translation has been added to this transform yet, so the origin alone is expected.
    ExpectTranslation(1e9, 0, -0.5);
    KxLTransform3f::Translate(&general, &v);
    buffer.SetTransform(&general);
    // 1e9 - 1e9, 0 + 1 and -0.5 + 1: the translation now has to arrive beside the linear part.
    ExpectTranslation(0, 1, 0.5);

    KxLMatrix4f m;
    KxLMatrix4fSetIdentity(&m);
    m.m[3] = 0.5;  // projective: stays out of the raster's input
    m.m[5] = 2;
    m.m[12] = -1e9;
    m.m[14] = 4;
    KxLTransform3f projective;
    KxLTransform3f::MultiplyMatrix4f(&projective, &m);
    ASSERT_EQ(projective.traits, uint32_t(eKxLTraitsGeneral));
    buffer.SetTransform(&projective);
    EXPECT_EQ(Last().name, "SetTransform");
    EXPECT_EQ(Last().linear[0], 1.0f);
    // Index 3 is the padding of the first row, where the projective 0.5 would show up if a matrix
    // row were copied whole.
    EXPECT_EQ(Last().linear[3], 0.0f);
    EXPECT_EQ(Last().linear[5], 2.0f);
    // The fourth row gives -1e9, 0 and 4, added to the origin 1e9, 0 and -0.5.
    ExpectTranslation(0, 0, 3.5);
}

TEST(KxOglSoftwareDepthBuffer, OwnsTheRasterItIsGiven) {
    KxTestRuntimeScope runtime;
    auto* buffer = new KxOglSoftwareDepthBuffer;
    // Replaces the raster the constructor chose; the next line replaces a caller's raster, and the
    // destructor frees the last one. That covers each of the three places a raster can be deleted.
    buffer->SetImplementation(new KxOglRecordingDepthRaster(buffer));
    buffer->SetImplementation(new KxOglRecordingDepthRaster(buffer));
    EXPECT_NE(buffer->impl, nullptr);
    EXPECT_EQ(buffer->impl->owner, buffer);
    delete buffer;  // the sanitizer build sees a leak or a double free here
}

TEST(KxOglSoftwareDepthBuffer, ChoosesTheWidestRasterTheProcessorRuns) {
    KxTestRuntimeScope runtime;
    KxOglSoftwareDepthBuffer buffer;
    ASSERT_NE(buffer.impl, nullptr);
    EXPECT_EQ(buffer.impl->owner, &buffer);
#if KX_DEPTH_RASTER_VECTOR
    // Asks the processor in the same order as the constructor, so the expected class follows the
    // machine the test runs on.
    if (KxUSysInfo::HasSSE41())
        EXPECT_NE(dynamic_cast<KxOglSoftwareDepthBufferSSE4*>(buffer.impl), nullptr);
    else if (KxUSysInfo::HasSSE2())
        EXPECT_NE(dynamic_cast<KxOglSoftwareDepthBufferSSE2*>(buffer.impl), nullptr);
    else
#endif
        EXPECT_NE(dynamic_cast<KxOglSoftwareDepthBufferScalar*>(buffer.impl), nullptr);
}

TEST(KxOglSoftwareDepthBuffer, FaceModeFollowsTheCullingSetting) {
    struct Case {
        int32_t setting;
        bool oneSided;
        int32_t before, after;
    };
    // For settings 0 to 2 the mode before is the opposite of the mode after, so a call that does
    // nothing fails. Setting 3 is outside the known values and must keep either mode.
    const Case cases[] = {
        {0, true, 1, 0},  {0, false, 1, 0}, {1, true, 0, 1}, {1, false, 1, 0},
        {2, false, 0, 1}, {2, true, 0, 1},  {3, true, 1, 1}, {3, false, 0, 0},
    };
    KxTestRuntimeScope runtime;
    KxOglSoftwareDepthBuffer buffer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "setting " << c.setting << " one-sided " << c.oneSided);
        buffer.cullingSetting = c.setting;
        buffer.faceMode = c.before;
        buffer.SetFaceMode(c.oneSided);
        EXPECT_EQ(buffer.faceMode, c.after);
    }
}

TEST(KxOglSoftwareDepthBuffer, BeginShapeSetsWindingAndSides) {
    struct Case {
        int32_t faceMode, mirrored;
        bool swapWinding, twoSided;
    };
    // The winding is swapped in one case out of four, when back faces are culled and the transform
    // does not mirror.
    const Case cases[] = {
        {0, 0, false, true}, {0, 1, false, true}, {1, 0, true, false}, {1, 1, false, false}};
    KxTestRuntimeScope runtime;
    KxOglSoftwareDepthBuffer buffer;
    auto* raster = new KxOglSoftwareDepthBufferScalar(&buffer);
    buffer.SetImplementation(raster);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "face mode " << c.faceMode << " mirrored " << c.mirrored);
        // Set beforehand so that the clearing in BeginShape can be seen.
        raster->written = raster->rejected = true;
        buffer.faceMode = c.faceMode;
        buffer.mirrored = c.mirrored;
        buffer.BeginShape();
        EXPECT_EQ(buffer.swapWinding, c.swapWinding);
        EXPECT_EQ(raster->twoSided, c.twoSided);
        EXPECT_FALSE(raster->written);
        EXPECT_FALSE(raster->rejected);
    }
}

TEST(KxOglSoftwareDepthBuffer, ProjectionsFillTheirElements) {
    KxTestRuntimeScope runtime;
    KxOglSoftwareDepthBuffer buffer;
    buffer.SetOrthographic(-2, 6, -1, 3, 1, 11);
    // Width 8 and height 4 give 2/8 and 2/4; the off-centre extents give -4/8 and -2/4; the depth
    // terms are both 1/(1 - 11).
    const double ortho[16] = {0.25, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, -0.1, 0, -0.5, -0.5, -0.1, 1};
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(buffer.projection.m[i], ortho[i]) << i;
    buffer.SetPerspective(-2, 6, -1, 3, 1, 11);
    // The final 0 also proves that the projection is cleared first, since the orthographic one
    // before it stored 1 there. The depth terms are 11/(1 - 11) and 1 x 11/(1 - 11).
    const double persp[16] = {0.25, 0, 0, 0, 0, 0.5, 0, 0, 0.5, 0.5, -1.1, -1, 0, 0, -1.1, 0};
    for (int i = 0; i < 16; ++i) EXPECT_DOUBLE_EQ(buffer.projection.m[i], persp[i]) << i;
}

using depth_raster_testing::OrthoDepth;

class KxOglDepthRasterTest : public depth_raster_testing::RasterFixture {};

TEST_P(KxOglDepthRasterTest, SizesFollowTheViewAndStorageTheUnits) {
    struct Case {
        const char* name;
        int32_t width, height;
        double scale;
        int32_t bufferWidth, bufferHeight;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Two sides of 2000000000 would make width x height x 4 overflow 64 bits, so that case needs
    // the division check in Resize. The negative width gives 0 while the height stays 64, which
    // still means no storage.
    const Case cases[] = {
        {"odd sizes round up", 101, 75, 1.0, 102, 76},
        {"half scale", 1001, 600, 0.5, 500, 300},
        {"empty view", 0, 0, 1.0, 0, 0},
        {"below one pixel", 1, 1, 0.4, 0, 0},
        {"huge scale", 1920, 1080, 1e6, 0, 0},
        {"too large for one block", 30000, 20000, 1.0, 0, 0},
        {"both sides near the block limit", 2000000000, 2000000000, 1.0, 0, 0},
        {"one side beyond the block limit", 64, 64, 4e7, 0, 0},
        {"not a number", 64, 64, nan, 0, 0},
        {"negative", -64, 64, 1.0, 0, 64},
    };
    const size_t unit = KxUMemory::GetAllocationUnit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        buffer.viewWidth = c.width;
        buffer.viewHeight = c.height;
        buffer.resolutionScale = c.scale;
        StartFrame();
        EXPECT_EQ(buffer.bufferWidth, c.bufferWidth);
        EXPECT_EQ(buffer.bufferHeight, c.bufferHeight);
        const size_t bytes = size_t(c.bufferWidth) * size_t(c.bufferHeight) * 4;
        // Whole units, rounded up; no samples need no unit.
        EXPECT_EQ(size_t(buffer.pageCount), (bytes + unit - 1) / unit);
        EXPECT_EQ(buffer.depth == nullptr, bytes == 0);
        // Nothing has been drawn since Clear, so even a box close to the far plane counts as
        // visible.
        EXPECT_TRUE(Test(-1e3f, -1e3f, -99, 1e3f, 1e3f, -98));
        DrawOccluder(-5);
        // The occluder at -5 hides a box at -9 to -8, but a raster without storage has nothing to
        // hide it with.
        EXPECT_EQ(Test(1, 1, -9, 2, 2, -8), bytes == 0);
        // The orthographic extents stay 0 to 64 whatever the raster size, so the occluder fills
        // every sample. With no samples the loop does not run.
        for (float d : Depths()) ASSERT_NEAR(d, OrthoDepth(-5), 1e-6f);
    }

    buffer.resolutionScale = 1.0;
    buffer.viewWidth = 1920;
    buffer.viewHeight = 1080;
    StartFrame();
    if (unit == 65536) {
        // 1920 x 1080 x 4 = 8294400 bytes, or 126.6 units.
        EXPECT_EQ(buffer.pageCount, 127);
    }
    const float* storage = buffer.depth;
    DrawOccluder(-5);
    // 1918 x 1080 needs 8285760 bytes, still 127 units of 65536, so the block is kept although the
    // row length changes. The samples drawn just before must be gone after Clear.
    buffer.viewWidth = 1918;
    StartFrame();
    EXPECT_EQ(buffer.depth, storage);
    EXPECT_EQ(buffer.bufferWidth, 1918);
    EXPECT_TRUE(buffer.empty);
    for (float d : Depths()) ASSERT_EQ(d, 0.0f);
}

TEST_P(KxOglDepthRasterTest, PerspectiveReversesDepthAndRejectsNearPoints) {
    struct Case {
        const char* name;
        float z;  // of a small triangle of constant depth around the view axis
        bool drawn;
        float depth;
    };
    // At z = -2 the projected depth is 100/99 over w = 2, or 50/99, which reverses to 49/99. At z
    // = -50 it is 98/99 and reverses to 1/99.
    const Case cases[] = {
        {"near", -2.0f, true, 49.0f / 99.0f},
        {"far", -50.0f, true, 1.0f / 99.0f},
        {"nearer than the near plane", -0.5f, false, 0.0f},
        {"behind the eye", 1.0f, false, 0.0f},
    };
    buffer.SetPerspective(-1, 1, -1, 1, 1, 100);
    // The triangles are built around x = 1000, so they reach the middle of the view only if the
    // camera position is subtracted.
    Place({1000, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartFrame();
        // Sized with the distance, so that it covers a quarter of the view; a dropped one keeps its
        // other corners well inside the view.
        const float z = c.drawn ? c.z : -2.0f, half = -0.25f * z;
        // Only the third corner takes the depth of the case. In the dropped cases the other two
        // stay at -2, so one rejected vertex has to drop the whole triangle.
        Draw({1000 - half, -half, z, 1000 + half, -half, z, 1000.0f, half, c.z}, {0, 1, 2});
        if (c.drawn) {
            EXPECT_NEAR(At(32, 32), c.depth, 1e-6f);
            EXPECT_TRUE(impl()->written);
        } else {
            EXPECT_FALSE(impl()->written);
            EXPECT_TRUE(impl()->rejected);
            for (float d : Depths()) ASSERT_EQ(d, 0.0f);
        }
    }
}

// Integer points (x, y) on the orthographic grid are pixel (x, 64 - y); snapping keeps them.
struct GridTriangle {
    const char* name;
    // Rows count downwards, so a point is drawn at y = 64 - py.
    int32_t px[3], py[3];  // pixels
    float z[3];
};

// The samples the edge rule includes, from the integer edge functions over the whole view.
std::vector<bool> Covered(const GridTriangle& t, bool twoSided, bool roundsToNearest) {
    // Adding 0.5 and truncating toward zero moves negative integers one pixel up.
    auto snap = [roundsToNearest](int32_t v) { return v < 0 && !roundsToNearest ? v + 1 : v; };
    // For example -20 + 0.5 is -19.5, which truncates to -19; rounding to nearest keeps -20.
    int32_t x[3] = {snap(t.px[0]), snap(t.px[1]), snap(t.px[2])};
    int32_t y[3] = {snap(t.py[0]), snap(t.py[1]), snap(t.py[2])};
    // Twice the signed area. With rows growing downwards, a positive value is a triangle the
    // raster draws when it culls.
    int32_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (twoSided && area < 0) {
        // Exchanging two corners flips the sign of the area, and the edge functions below then
        // come out positive inside.
        std::swap(x[0], x[1]);
        std::swap(y[0], y[1]);
        area = -area;
    }
    std::vector<bool> inside(64 * 64, false);
    // Back faces of a one-sided shape and triangles of zero area cover nothing.
    if (area <= 0) return inside;
    for (int32_t py = 0; py < 64; ++py)
        for (int32_t px = 0; px < 64; ++px) {
            bool in = true;
            // One function per edge, the one opposite corner e. Zero counts as inside, so samples
            // on an edge or a corner belong to the triangle: the one-pixel case covers its three
            // corners (33, 33), (33, 34) and (34, 33).
            for (int e = 0; e < 3; ++e) {
                const int a = (e + 1) % 3, b = (e + 2) % 3;
                in &= (y[a] - y[b]) * px + (x[b] - x[a]) * py + x[a] * y[b] - x[b] * y[a] >= 0;
            }
            inside[size_t(py * 64 + px)] = in;
        }
    return inside;
}

// The list mixes both windings. The test draws each triangle as listed and again with two corners
// exchanged, so each shape is seen from the front and from the back.
const GridTriangle kGridTriangles[] = {
    {"constant depth", {10, 30, 10}, {40, 40, 20}, {-5, -5, -5}},
    {"odd first column", {11, 25, 13}, {50, 47, 30}, {-5, -5, -5}},
    {"odd rows and columns", {3, 9, 5}, {3, 7, 11}, {-5, -5, -5}},
    {"sloped", {1, 60, 30}, {62, 55, 2}, {-3, -30, -60}},
    {"thin sliver", {5, 58, 5}, {21, 22, 22}, {-2, -4, -8}},
    {"reaches past the edges", {-20, 90, 40}, {70, 70, -30}, {-10, -40, -10}},
    {"one pixel", {33, 33, 34}, {33, 34, 33}, {-7, -7, -7}},
};

TEST_P(KxOglDepthRasterTest, TrianglesMarkTheSamplesOfTheEdgeRule) {
    for (bool twoSided : {false, true}) {
        for (const GridTriangle& t : kGridTriangles) {
            for (bool reversed : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << t.name << (reversed ? " reversed" : "") << " two-sided " << twoSided);
                GridTriangle u = t;
                if (reversed) {
                    std::swap(u.px[1], u.px[2]);
                    std::swap(u.py[1], u.py[2]);
                    std::swap(u.z[1], u.z[2]);
                }
                StartFrame();
                // The occluder's two triangles face front, so they are drawn whatever faceMode the
                // previous round left. Its depth is 1/99, farther than every triangle in the
                // table.
                DrawOccluder(-99);  // a far background that the triangle must not touch outside it
                const std::vector<float> background = Depths();
                // Read by BeginShape inside Draw, so it must be set before that call.
                buffer.faceMode = twoSided ? 0 : 1;
                std::vector<float> points;
                for (int i = 0; i < 3; ++i)
                    points.insert(points.end(), {float(u.px[i]), 64.0f - u.py[i], u.z[i]});
                Draw(points, {0, 1, 2});
                const std::vector<bool> inside = Covered(u, twoSided, GetParam().roundsToNearest);
                const bool flat = u.z[0] == u.z[1] && u.z[1] == u.z[2];
                const std::vector<float> depths = Depths();
                bool any = false;
                for (size_t i = 0; i < depths.size(); ++i) {
                    any |= inside[i];
                    if (!inside[i]) {
                        ASSERT_EQ(depths[i], background[i]) << "pixel " << i % 64 << ", " << i / 64;
                    } else if (flat) {
                        // Corner 0 is itself a covered sample, as edges are inclusive and the flat
                        // triangles lie inside the view. Equal corner depths must give exactly
                        // equal samples, with no drift across the triangle.
                        ASSERT_EQ(depths[i], depths[size_t(u.py[0] * 64 + u.px[0])]);
                    } else {
                        // For sloped triangles only the order is checked: a covered sample must be
                        // nearer than the background.
                        ASSERT_GT(depths[i], background[i]) << "pixel " << i % 64 << ", " << i / 64;
                    }
                }
                // A triangle that covers no sample must leave the flag clear, for instance a
                // culled back face.
                EXPECT_EQ(impl()->written, any);
            }
        }
    }
}

TEST_P(KxOglDepthRasterTest, DrawingSetsTheShapeFlags) {
    struct Case {
        const char* name;
        std::vector<float> points;
        std::vector<int32_t> triangles;
        bool written, rejected;
    };
    // Corners run counter-clockwise in view coordinates, so 0, 2, 1 is a front face and 0, 1, 2 a
    // back face.
    const std::vector<float> square = {10, 10, -5, 30, 10, -5, 30, 30, -5, 10, 30, -5};
    // Each dropped triangle here is also back-facing or without area, so rejected must be raised
    // for a bad vertex before facing and area are looked at. A later degenerate or drawn triangle
    // must not clear it. At the guard band 16383 is accepted, while 16383.5, which snaps to 16384
    // under either rounding rule, is not.
    const Case cases[] = {
        {"drawn", square, {0, 2, 1}, true, false},
        {"back face", square, {0, 1, 2}, false, false},
        {"degenerate after a dropped one",
         {10, 10, 0, 20, 20, -5, 30, 30, -5},
         {0, 1, 2, 1, 2, 1},
         false,
         true},
        {"corner nearer than the near plane",
         {10, 10, -5, 30, 10, -0.5f, 30, 30, -5},
         {0, 1, 2},
         false,
         true},
        {"drawn beside a dropped one",
         {10, 10, -5, 30, 10, -5, 30, 30, -5, 10, 10, 0},
         {0, 1, 3, 0, 2, 1},
         true,
         true},
        {"corner at the guard band", {10, 10, -5, 16383.0f, 10, -5, 30, 30, -5}, {0, 2, 1}, true, false},
        {"corner beyond the guard band", {10, 10, -5, 16383.5f, 10, -5, 30, 30, -5}, {0, 1, 2}, false, true},
        {"corner beyond the lower band", {-16385, 10, -5, 30, 10, -5, 30, 30, -5}, {0, 1, 2}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartFrame();
        buffer.faceMode = 1;
        Draw(c.points, c.triangles);
        EXPECT_EQ(impl()->written, c.written);
        EXPECT_EQ(impl()->rejected, c.rejected);
        // StartFrame set empty, and Draw clears it once a shape has written a sample.
        EXPECT_EQ(buffer.empty, !c.written);
        if (!c.written) {
            for (float d : Depths()) ASSERT_EQ(d, 0.0f);
        }
        Draw(c.points, c.triangles);  // the same again: no sample is strictly nearer
        // BeginShape cleared the flag, and equal depths do not replace a sample, so it stays
        // clear.
        EXPECT_FALSE(impl()->written);
    }
}

TEST_P(KxOglDepthRasterTest, TwoSidedDrawsBackFacesAsTheirMirror) {
    const std::vector<float> points = {10, 10, -5, 40, 12, -20, 25, 50, -9};
    buffer.faceMode = 0;
    // Counter-clockwise, hence a back face that only a two-sided shape draws.
    Draw(points, {0, 1, 2});
    EXPECT_TRUE(impl()->written);
    const std::vector<float> backwards = Depths();
    StartFrame();
    buffer.faceMode = 1;
    // The first two corners are exchanged, which makes the same triangle a front face. The samples
    // are compared exactly, so a two-sided raster has to end up with matching depth arithmetic and
    // not just matching coverage.
    Draw(points, {1, 0, 2});
    EXPECT_EQ(Depths(), backwards);
}

TEST_P(KxOglDepthRasterTest, BoxesPassWhereTheyReachTheStoredDepth) {
    struct Case {
        const char* name;
        float box[6];
        bool visible;
    };
    // A box is visible when its nearest depth reaches the stored one, so a face exactly at -5
    // passes, whereas drawing needs a strictly nearer depth. Boxes with a rejected corner count as
    // visible, because hiding them could drop something in view. At z = -200 the reversed depth is
    // about -1.01, below even a cleared sample.
    const Case cases[] = {
        {"behind the occluder", {10, 10, -8, 20, 20, -6}, false},
        {"front face on the occluder", {10, 10, -7, 20, 20, -5}, true},
        {"in front", {10, 10, -4, 20, 20, -3}, true},
        {"corner nearer than the near plane", {10, 10, -8, 20, 20, -0.5f}, true},
        {"corner beyond the guard band", {10, 10, -8, 20000, 20, -6}, true},
        {"beyond the far plane", {10, 10, -300, 20, 20, -200}, false},
        {"outside the view", {100, 100, -8, 120, 120, -6}, false},
        {"a face across the origin", {-1, -1, -6, 1, 1, -4}, true},
        {"thin, behind", {30, 30, -9, 31, 31, -6}, false},
    };
    DrawOccluder(-5);
    const std::vector<float> before = Depths();
    const KxLVec3f zero = {0, 0, 0}, across = {64, 0, 0}, centre = {32, 32, 0};
    // With the translation of 64, x becomes 64 - x, so 10 to 20 lands on 44 to 54. The mirror
    // reverses the winding of the box faces, which must not change the answer.
    const KxLMatrix3f mirror = {{-1, 0, 0, 0, 1, 0, 0, 0, 1}};
    // A quarter turn: x becomes 64 - y and y becomes x, so 100 to 120 lands at -56 to -36, still
    // outside.
    const KxLMatrix3f turn = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    struct Placement {
        const char* name;
        const KxLMatrix3f* linear;
        const KxLVec3f* translation;
    };
    // Each keeps the boxes inside the view that were inside, and outside those that were outside.
    const Placement placements[] = {{"camera frame", nullptr, &zero},
                                    {"mirrored across the view", &mirror, &across},
                                    {"turned", &turn, &across},
                                    {"translated to the centre", nullptr, &centre}};
    for (const Placement& p : placements) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << p.name << ": " << c.name);
            if (p.linear)
                buffer.SetLinearTransform(p.linear, p.translation);
            else
                buffer.SetTranslation(p.translation);
            EXPECT_EQ(impl()->TestBox(c.box), c.visible);
        }
    }
    // Mirrored in place, the front face of this box still lies before the occluder.
    buffer.SetLinearTransform(&mirror, &zero);
    EXPECT_TRUE(Test(-1, -1, -6, 1, 1, -4));
    EXPECT_FALSE(Test(-1, -1, -8, 1, 1, -6));
    // Box tests read the samples and must leave them unchanged.
    EXPECT_EQ(Depths(), before);
}

TEST_P(KxOglDepthRasterTest, FarBoxesHideOnceAnythingIsDrawn) {
    // While the buffer is empty even a box beyond the far plane counts as visible.
    EXPECT_TRUE(Test(10, 10, -300, 20, 20, -200));
    // Drawn away from the boxes below, so it is the cleared empty flag, and not an occluder in
    // front, that changes the answers.
    Draw({40, 40, -5, 50, 40, -5, 50, 50, -5}, {0, 1, 2});
    EXPECT_FALSE(buffer.empty);
    EXPECT_FALSE(Test(10, 10, -300, 20, 20, -200));
    // At z = -80 the reversed depth is about 0.2, in front of the cleared 0 behind that box.
    EXPECT_TRUE(Test(10, 10, -90, 20, 20, -80));
}

TEST_P(KxOglDepthRasterTest, NonFiniteCornersAreRejected) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    DrawOccluder(-5);
    const std::vector<float> occluded = Depths();
    for (float bad : {nan, inf, -inf}) {
        SCOPED_TRACE(bad);
        for (int axis = 0; axis < 3; ++axis) {
            // At -4 this triangle is in front of the occluder, so with finite corners it would be
            // drawn; a clear written flag therefore comes from the rejection.
            std::vector<float> points = {10, 10, -4, 30, 10, -4, 30, 30, -4};
            points[3 + size_t(axis)] = bad;
            Draw(points, {0, 1, 2});
            EXPECT_FALSE(impl()->written) << axis;
            EXPECT_TRUE(impl()->rejected) << axis;
            float box[6] = {10, 10, -8, 20, 20, -6};
            // The finite box is hidden, which shows that the answer below changes because of the
            // bad coordinate alone.
            EXPECT_FALSE(impl()->TestBox(box));
            box[axis] = bad;
            EXPECT_TRUE(impl()->TestBox(box)) << axis;
        }
        // Here the points and the box are finite and the transform spoils x, so the check has to
        // work on transformed positions.
        const KxLMatrix3f blown = {{bad, 0, 0, 0, 1, 0, 0, 0, 1}};
        const KxLVec3f zero = {0, 0, 0};
        buffer.SetLinearTransform(&blown, &zero);
        Draw({10, 10, -4, 30, 10, -4, 30, 30, -4}, {0, 1, 2});
        EXPECT_TRUE(impl()->rejected);
        EXPECT_TRUE(Test(10, 10, -8, 20, 20, -6));
        // Restores a finite placement, without which the next round would be rejected for the
        // wrong reason.
        buffer.SetTranslation(&zero);
    }
    EXPECT_EQ(Depths(), occluded);
}

INSTANTIATE_TEST_SUITE_P(Rasters, KxOglDepthRasterTest,
                         testing::ValuesIn(depth_raster_testing::RasterKinds()),
                         depth_raster_testing::RasterKindName);

}  // namespace

}  // namespace software_depth_buffer_test
