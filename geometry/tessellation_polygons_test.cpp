/*
 * Feeds contours through a recording builder and checks the triangles that come back after Flush.
 * Most tests compare the total area with a value known from geometry, since the way GLU divides a
 * polygon is its own affair and the area is not. The rest look at what the builder keeps between
 * calls: the restored transform, the shared points and the blocks of vertex records. Triangles
 * must be called after the last EndPolygon, because it flushes the builder before reading the
 * result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_impl_testing.h"

namespace tessellation_polygons_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Initialise and Terminate bracket each test, so the builders, being locals of the test bodies,
// are gone before Terminate runs.
class KxOaPolygonTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaGeometryImpl::Initialise(); }
    void TearDown() override { KxOaGeometryImpl::Terminate(); }
};

// Goes between BeginPolygon and EndPolygon. The first point is not repeated at the end, as GLU
// closes the contour.
void Contour(KxOaGeometryImpl* builder, const std::vector<KxLVec3f>& points) {
    builder->BeginContour();
    for (const KxLVec3f& p : points) builder->AddTessVertex(p);
    builder->EndContour();
}

// Half the length of the cross product, so it has no sign: overlapping triangles add up and do not
// cancel.
double TriangleArea(const std::vector<KxTestCorner>& t) {
    const KxLVec3f u = {t[1].position.x - t[0].position.x, t[1].position.y - t[0].position.y,
                        t[1].position.z - t[0].position.z};
    const KxLVec3f v = {t[2].position.x - t[0].position.x, t[2].position.y - t[0].position.y,
                        t[2].position.z - t[0].position.z};
    const KxLVec3f n = KxLVec3fCrossOf(u, v);
    return 0.5 * KxLVec3fLength(&n);
}

// The triangles of the builder's triangle mesh, finished by Flush.
const std::vector<std::vector<KxTestCorner>>& Triangles(KxTestRecordingBuilder* builder) {
    builder->Flush();
    // Gives the function something to return by reference when no triangle mesh was made. The
    // other result points into the builder and lasts only as long as its finished list is
    // unchanged.
    static const std::vector<std::vector<KxTestCorner>> none;
    for (const KxTestFinishedMesh& mesh : builder->finished)
        if (mesh.kind == KxOaGeometryImpl::eTRIANGLES) return mesh.entities;
    return none;
}

double TotalArea(const std::vector<std::vector<KxTestCorner>>& triangles) {
    double area = 0;
    for (const auto& t : triangles) area += TriangleArea(t);
    return area;
}

}  // namespace

TEST_F(KxOaPolygonTest, HolesAreCutOutAndTheTransformApplies) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    builder.SetTranslation({100, 0, 0});
    builder.BeginPolygon();
    Contour(&builder, {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
    // Lies within the first contour, so GLU's default odd winding rule makes it a hole: 10 * 10 -
    // 4 * 4 leaves an area of 84.
    Contour(&builder, {{3, 3, 0}, {3, 7, 0}, {7, 7, 0}, {7, 3, 0}});
    builder.EndPolygon();
    // The emission ran under the identity; the builder's transform is back.
    EXPECT_EQ(builder.GetTransform().traits, uint32_t(eKxLTraitsTranslation));
    EXPECT_EQ(builder.GetTransform().affine.translation.x, 100);
    const auto& triangles = Triangles(&builder);
    EXPECT_NEAR(TotalArea(triangles), 84, 1e-9);
    for (const auto& t : triangles)
        for (const KxTestCorner& c : t) {
            EXPECT_GE(c.position.x, 100);
            // The hole spans 3 to 7, moved by 100 in x. Corners on its edge are allowed, and only
            // those strictly inside fail.
            EXPECT_FALSE(c.position.x > 103 && c.position.x < 107 && c.position.y > 3 && c.position.y < 7);
        }
}

TEST_F(KxOaPolygonTest, CrossingsAreWeightedFromTheirNeighbours) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_COLOUR | KxOaGeometryImpl::eATTR_NORMAL, 0);
    builder.BeginPolygon();
    builder.BeginContour();
    // Visited in this order the corners form a bow tie: the edge from (0,0) to (2,2) crosses the
    // one from (2,0) to (0,2) at (1,1), where TessCombine makes a vertex with a weight of a
    // quarter from each corner.
    const struct {
        KxLVec3f p;
        uint32_t colour;
        KxLVec3f normal;
    } corners[] = {{{0, 0, 0}, 0xFF0000FFu, {0, 0, 1}},
                   {{2, 2, 0}, 0xFF0000FFu, {0, 0, 1}},
                   {{2, 0, 0}, 0x0000FFFFu, {1, 0, 0}},
                   {{0, 2, 0}, 0x0000FFFFu, {1, 0, 0}}};
    for (const auto& c : corners) {
        builder.SetColour(c.colour);
        builder.SetNormal(c.normal);
        builder.AddTessVertex(c.p);
    }
    builder.EndContour();
    builder.EndPolygon();
    const auto& triangles = Triangles(&builder);
    ASSERT_EQ(triangles.size(), 2u);
    int32_t crossings = 0;
    for (const auto& t : triangles)
        for (const KxTestCorner& c : t) {
            if (c.position.x != 1 || c.position.y != 1) continue;
            ++crossings;
            // Two corners have 255 in the first channel and two have 0, so the sum is 127.5, cut
            // to 0x7F. The third channel works out alike, the second is 0 throughout and the last
            // stays at 255.
            EXPECT_EQ(c.colour, 0x7F007FFFu);
            // The weighted normal is (0.5, 0, 0.5), and normalising it gives sqrt(0.5) in x and z.
            EXPECT_NEAR(c.normal.x, std::sqrt(0.5), 1e-6);
            EXPECT_NEAR(c.normal.z, std::sqrt(0.5), 1e-6);
        }
    // Each of the two triangles has the crossing as one corner.
    EXPECT_EQ(crossings, 2);
}

TEST_F(KxOaPolygonTest, IndexedVerticesUseTheBuildersPoints) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    // The first block takes points 0-2: the second block's indices count from 3, and -4 names none.
    builder.AddTriangleVertex({50, 50, 50});
    builder.AddTriangleVertex({51, 50, 50});
    builder.AddTriangleVertex({50, 51, 50});
    builder.BeginPrimitives(0, 0);
    const int32_t a = builder.AddTrianglePoint({0, 0, 0});
    const int32_t b = builder.AddTrianglePoint({4, 0, 0});
    const int32_t c = builder.AddTrianglePoint({0, 4, 0});
    ASSERT_EQ(a, 0);
    builder.BeginPolygon();
    builder.BeginContour();
    // Only a, b and c name points of this block. Index 7 becomes 10, past the points added, and
    // the two negative ones fall below zero, so the contour is a plain triangle.
    for (int32_t index : {a, 7, b, -4, c, -100000000}) builder.AddIndexedTessVertex(index);
    builder.EndContour();
    builder.EndPolygon();
    const auto& triangles = Triangles(&builder);
    ASSERT_EQ(triangles.size(), 2u);  // the first block's and the polygon's
    // The meshes may come in either order; the first block lies at z = 50 and the polygon at z =
    // 0.
    const auto& polygon = triangles[0][0].position.z == 0 ? triangles[0] : triangles[1];
    // A right triangle with legs of 4 has an area of 8.
    EXPECT_NEAR(TriangleArea(polygon), 8, 1e-12);
    for (const KxTestCorner& corner : polygon) EXPECT_EQ(corner.position.z, 0);
}

TEST_F(KxOaPolygonTest, VertexBlocksAreKeptForLaterPolygonsAndFreedByFlush) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    std::vector<KxLVec3f> ring;
    for (int32_t i = 0; i < 100; ++i)
        ring.push_back({std::cos(2 * kPi * i / 100), std::sin(2 * kPi * i / 100), 0});
    // Nothing is allocated until a polygon begins.
    EXPECT_EQ(builder.GetTessBlockCount(), 0);
    // The second pass must reuse the blocks of the first: 200 records without rewinding would need
    // 7.
    for (int32_t pass = 0; pass < 2; ++pass) {
        builder.BeginPolygon();
        Contour(&builder, ring);
        builder.EndPolygon();
        EXPECT_EQ(builder.GetTessBlockCount(), 4);  // 100 records in blocks of 32
    }
    const double area = TotalArea(Triangles(&builder));
    EXPECT_NEAR(area, 2 * 0.5 * 100 * std::sin(2 * kPi / 100), 1e-9);  // both polygons
    EXPECT_EQ(builder.GetTessBlockCount(), 0);
}

TEST_F(KxOaPolygonTest, VerticesAtNoFinitePlaceAreLeftOut) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    builder.BeginPolygon();
    // Without the NaN vertex the contour is the unit square, with an area of 1.
    Contour(&builder, {{0, 0, 0}, {1, 0, 0}, {nan, 5, 0}, {1, 1, 0}, {0, 1, 0}});
    builder.EndPolygon();
    EXPECT_NEAR(TotalArea(Triangles(&builder)), 1, 1e-12);
}

TEST_F(KxOaPolygonTest, LongContoursFinish) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    std::vector<KxLVec3f> ring;
    // Takes 3125 blocks of 32 records. At this many sides the polygon's area falls short of pi by
    // only about 2e-9, well inside the tolerance.
    for (int32_t i = 0; i < 100000; ++i) {
        const double a = 2 * kPi * double(i) / 100000;
        ring.push_back({std::cos(a), std::sin(a), 0});
    }
    builder.BeginPolygon();
    Contour(&builder, ring);
    builder.EndPolygon();
    EXPECT_NEAR(TotalArea(Triangles(&builder)), kPi, 1e-6);
}

TEST_F(KxOaPolygonTest, CrossingAndRepeatedContoursFinish) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    std::vector<KxLVec3f> star;
    // Each point is 0.37 of a turn after the last, so the edges cross one another many times.
    // Adding the contour twice also makes every vertex and edge coincide with another.
    for (int32_t i = 0; i < 64; ++i) {
        const double a = 2 * kPi * double(i) * 0.37;
        star.push_back({std::cos(a), std::sin(a), 0});
    }
    // No tessellator exists yet, so this returns at once.
    builder.EndContour();
    builder.BeginPolygon();
    Contour(&builder, star);
    Contour(&builder, star);
    builder.EndPolygon();
    // The polygon is closed already, so this call reaches GLU with none open and has to be
    // harmless.
    builder.EndPolygon();
    builder.BeginPolygon();
    builder.AddTessVertex({0, 0, 0});
    builder.Flush();  // a polygon left open is abandoned
    EXPECT_EQ(builder.GetTessBlockCount(), 0);
}

TEST_F(KxOaPolygonTest, EllipseContourGivesTheTablesPointsOnce) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    builder.BeginPolygon();
    builder.BeginContour();
    // Equal angles ask for the whole ellipse, from the table and without the closing point.
    builder.AddEllipseContour({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, 0, 0);
    builder.EndContour();
    builder.EndPolygon();
    const auto& triangles = Triangles(&builder);
    // A simple polygon of n corners divides into n - 2 triangles.
    EXPECT_EQ(triangles.size(), 18u);  // a 20-gon
    // A 20-gon in the unit circle has an area of 10 sin(18 degrees), and the ellipse's axes of 2
    // and 1 double it.
    EXPECT_NEAR(TotalArea(triangles), 2 * 0.5 * 20 * std::sin(2 * kPi / 20), 1e-9);
}

}  // namespace tessellation_polygons_test
