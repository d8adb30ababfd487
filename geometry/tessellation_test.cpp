/*
 * Checks how the geometry builder turns circles, ellipses, sectors, cylinders and cones into
 * triangles or into parametric primitives. A test sets quality, tolerance or the parametric
 * setting first, opens a block with BeginPrimitives, adds shapes and calls Flush; the tests of
 * segment counts and tables read those straight from the builder without flushing. Triangles are
 * read back corner by corner from a recording builder, while pieces with their geometry, box and
 * flags come from the plain builder. Expected triangle counts rest on 20 segments a turn, the
 * count at quality 1 without a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_impl_testing.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/parametric.h"
#include "graphics/geometry/tri_strip_set.h"
#include "math/matrix.h"
#include "runtime/option_global.h"
#include "runtime/option_set.h"

namespace tessellation_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Initialise and Terminate bracket each test. Builders are locals of the test bodies, so they are
// gone before TearDown runs.
class KxOaTessellationTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaGeometryImpl::Initialise(); }
    void TearDown() override { KxOaGeometryImpl::Terminate(); }
};

}  // namespace

// With tolerance 0 the count follows quality alone, so radius 1 and radius 1000 both get 20. A
// tolerance ties it to the radius: a chord that strays 0.01 from a circle of radius 1 spans 2 *
// acos(0.99) = 0.283 radians, a turn needs 22.2 of them, and the count is the next multiple of
// four, 24. Radius 1000 needs 702.5 and gets 704.
TEST_F(KxOaTessellationTest, SegmentCountsFollowQualityAndTolerance) {
    const double inf = std::numeric_limits<double>::infinity();
    // Odd input must still give a bounded count. Radius 0 gives 0 segments; a negative or NaN
    // radius falls to the minimum of 4. An infinite radius gives 4 without a tolerance but the cap
    // of 4096 with one, and a tiny tolerance such as 1e-300 meets the same cap.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // quality, tolerance, radius, count
    for (const auto& [q, t, r, n] :
         {std::tuple{1.0, 0.0, 1.0, 20}, std::tuple{1.0, 0.0, 1000.0, 20}, std::tuple{2.0, 0.0, 1.0, 24},
          std::tuple{10.0, 0.0, 1.0, 56}, std::tuple{0.5, 0.0, 1.0, 12}, std::tuple{1.0, 0.001, 1.0, 72},
          std::tuple{1.0, 0.01, 1.0, 24}, std::tuple{1.0, 0.01, 1000.0, 704}, std::tuple{1.0, 0.0, 0.0, 0},
          std::tuple{0.0, 0.0, 1.0, 4}, std::tuple{1.0, 0.0, inf, 4}, std::tuple{1.0, 0.01, inf, 4096},
          std::tuple{1.0, 0.01, nan, 4}, std::tuple{1.0, 0.0, -1.0, 4}, std::tuple{1.0, 1e-300, 1.0, 4096}}) {
        // A new builder for each row keeps a segment table made for one radius from serving the
        // next.
        KxOaGeometryImpl builder;
        builder.SetSegmentQuality(q);
        builder.SetChordTolerance(t);
        EXPECT_EQ(builder.SegmentCountForRadius(r), n) << q << " " << t << " " << r;
    }
}

// The first circle of a block fixes the segment table for the rest of it. Radius 1 at tolerance
// 0.01 gives 24, and the circle of radius 1000 that follows must make do with 24 although it would
// get 704 by itself. Opening another block lets the count be chosen afresh.
TEST_F(KxOaTessellationTest, OneTableServesTheBlock) {
    KxOaGeometryImpl builder;
    builder.SetParametricPrimitives(0);
    builder.SetChordTolerance(0.01);
    builder.BeginPrimitives(0, 0);
    EXPECT_TRUE(builder.RefreshSegmentTable());
    builder.AddCircle({0, 0, 0}, {0, 0, 1}, 1);
    EXPECT_EQ(builder.GetSegmentCount(), 24);
    EXPECT_FALSE(builder.RefreshSegmentTable());
    builder.AddCircle({5, 0, 0}, {0, 0, 1}, 1000);
    EXPECT_EQ(builder.GetSegmentCount(), 24);
    builder.BeginPrimitives(0, 0);
    builder.AddCircle({5, 0, 0}, {0, 0, 1}, 1000);
    EXPECT_EQ(builder.GetSegmentCount(), 704);
}

// Quality 0 gives a square, the coarsest polygon, where the difference shows best. For its edges
// to touch the unit circle, its corners must lie at 1 / cos(45 degrees) = sqrt(2) from the centre;
// an inscribed square has them at 1.
TEST_F(KxOaTessellationTest, CircumscribedTableEnclosesTheCircle) {
    KxOaGeometryImpl builder;
    builder.SetParametricPrimitives(0);
    builder.SetSegmentQuality(0);
    builder.SetCircumscribedPolygons(1);
    ASSERT_EQ(builder.EnsureSegmentsForRadius(1), 4);
    // Entries are x and y per segment step, a quarter turn apart here: step 0 points along +x,
    // step 1 along +y and step 2 along -x.
    const double(*d)[2] = builder.GetSegmentDirections();
    EXPECT_NEAR(d[0][0], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d[1][1], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d[2][0], -std::sqrt(2.0), 1e-12);
    builder.SetCircumscribedPolygons(0);
    // A false answer does not mean that the old directions remain: those read next have gone from
    // sqrt(2) back to 1.
    EXPECT_FALSE(builder.RefreshSegmentTable());
    EXPECT_NEAR(builder.GetSegmentDirections()[0][0], 1, 1e-15);
}

// A quarter turn at 20 segments a turn is 5 steps of 18 degrees, hence 5 triangles that meet at
// the centre.
TEST_F(KxOaTessellationTest, SectorIsAFanOverTheRimWithExactEnds) {
    KxTestRecordingBuilder builder;
    builder.SetParametricPrimitives(0);
    builder.BeginPrimitives(0, 0);
    builder.AddEllipse({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, kPi / 2);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    const auto& tris = builder.finished[0].entities;
    ASSERT_EQ(tris.size(), 5u);
    ASSERT_EQ(builder.GetSegmentCount(), 20);
    // Corners at the centre are left out below, since they have no angle to check.
    std::vector<double> angles;
    for (const auto& t : tris)
        for (const KxTestCorner& c : t)
            if (c.position.x != 0 || c.position.y != 0)
                angles.push_back(std::atan2(c.position.y, c.position.x));
    // k is the angle counted in steps. Being whole and between 0 and 5 puts each rim corner on a
    // step of the full circle's table, with none outside the sector's two ends.
    for (double a : angles) {
        const double k = a / (2 * kPi / 20);
        EXPECT_NEAR(k, std::round(k), 1e-9);
        EXPECT_GE(k, -1e-9);
        EXPECT_LE(k, 5 + 1e-9);
    }
}

// Near 1e300 neighbouring doubles lie far more than a turn apart, so adding one segment's angle
// would leave the value unchanged and a loop stepping that way would never end. The limit of 21
// allows a full turn of 20 and one more for a partial step.
TEST_F(KxOaTessellationTest, HugeAnglesFinishWithinOneTurn) {
    KxTestRecordingBuilder builder;
    builder.SetParametricPrimitives(0);
    builder.BeginPrimitives(0, 0);
    builder.AddEllipse({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1e300, 0);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    EXPECT_LE(builder.finished[0].entities.size(), 21u);
}

// The disc reaches x = 1 and the cylinder starts at x = 9, so x = 5 tells their triangles apart.
TEST_F(KxOaTessellationTest, DiscAndCylinderCoverTheirShapes) {
    KxTestRecordingBuilder builder;
    builder.SetParametricPrimitives(0);
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
    builder.AddCircle({0, 0, 0}, {0, 0, 1}, 1);
    builder.AddCylinder({10, 0, 0}, {10, 0, 2}, 1);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    size_t discs = 0, sides = 0;
    for (const auto& t : builder.finished[0].entities) {
        if (t[0].position.x < 5) {
            ++discs;
            for (const KxTestCorner& c : t) EXPECT_NEAR(c.normal.z, 1, 1e-12);
        } else {
            ++sides;
            for (const KxTestCorner& c : t) {
                EXPECT_NEAR(c.normal.z, 0, 1e-12);
                // With radius 1 and the axis at x = 10, the outward unit normal's x is just the
                // offset from the axis.
                EXPECT_NEAR(c.normal.x, c.position.x - 10, 1e-9);
            }
        }
    }
    // One triangle a segment for the disc and two for the cylinder's side, at 20 segments.
    EXPECT_EQ(discs, 20u);
    EXPECT_EQ(sides, 40u);
}

// The first end has zero axes and so no direction of its own for a normal. The expected normals
// are the base's radial ones: level and of unit length, not tilted with the cone's slope.
TEST_F(KxOaTessellationTest, ConeApexTakesTheOtherEndsNormals) {
    KxTestRecordingBuilder builder;
    builder.SetParametricPrimitives(0);
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
    builder.AddEllipticCylinder({0, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 0);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    for (const auto& t : builder.finished[0].entities)
        for (const KxTestCorner& c : t) {
            EXPECT_NEAR(c.normal.z, 0, 1e-12);
            EXPECT_NEAR(std::hypot(c.normal.x, c.normal.y), 1, 1e-9);
        }
}

// Three points on a line have no circumscribed circle, so no triangle may come out; whether an
// empty record is finished is left open. The second builder shows the normal case, a unit circle
// about the origin whose corners lie at radius 0 or 1.
TEST_F(KxOaTessellationTest, CollinearPointsAddNoCircle) {
    KxTestRecordingBuilder builder;
    builder.SetParametricPrimitives(0);
    builder.BeginPrimitives(0, 0);
    builder.AddCircleThrough3Points({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    builder.Flush();
    EXPECT_TRUE(builder.finished.empty() || builder.finished[0].entities.empty());

    KxTestRecordingBuilder circle;
    circle.SetParametricPrimitives(0);
    circle.BeginPrimitives(0, 0);
    circle.AddCircleThrough3Points({1, 0, 0}, {0, 1, 0}, {-1, 0, 0});
    circle.Flush();
    ASSERT_EQ(circle.finished.size(), 1u);
    for (const auto& t : circle.finished[0].entities)
        for (const KxTestCorner& c : t) {
            const double r = std::hypot(c.position.x, c.position.y);
            EXPECT_TRUE(r < 1e-12 || std::fabs(r - 1) < 1e-9) << r;
        }
}

// Parametric pieces must carry the transform in their own numbers. The disc's centre at x = 1 is
// doubled and then shifted by 10 to 12, its radius becomes 2 and its box 4 wide. The size factor
// of 3 does not reach them: the weight stays 1.
TEST_F(KxOaTessellationTest, ParametricShapesBecomePiecesThroughTheTransform) {
    KxOaGeometryImpl builder;
    builder.SetParametricPrimitives(1);
    ASSERT_EQ(builder.GetCreateParametricPrims(), 1);
    builder.SetSizeFactor(3);
    builder.SetMergeThreshold(0);
    KxLMatrix3f scale;
    const KxLVec3f two = {2, 2, 2};
    KxLMatrix3fSetScale(&scale, &two);
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &scale, eKxLTraitsGeneralLinear);
    const KxLVec3f shift = {10, 0, 0};
    KxLTransform3f::Translate(&t, &shift);
    builder.SetTransform(t);
    builder.BeginPrimitives(KxOaGeometryImpl::eATTR_NORMAL, 0);
    builder.AddCircle({1, 0, 0}, {0, 0, 1}, 1);
    builder.AddCylinder({0, 0, 0}, {0, 0, 4}, 0.5);
    // The ends' plane x x y faces against the axis: the cylinder runs from c2 to c1.
    builder.AddEllipticCylinder({0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 0, 3}, {1, 0, 0}, {0, -1, 0}, 0, 0);
    // Not circular, a sector, a frustum and a cone tessellate.
    builder.AddEllipse({0, 0, 0}, {1, 0, 0}, {0, 2, 0}, 0, 0);
    builder.AddEllipse({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1);
    builder.AddEllipticCylinder({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {2, 0, 0}, {0, 2, 0}, 0, 0);
    builder.AddEllipticCylinder({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {0, 0, 0}, {0, 0, 0}, 0, 0);
    builder.Flush();
    ASSERT_EQ(builder.Pieces().GetLength(), 4);
    const int32_t rounded = KxOglParametricPrimitive::RoundSegments(20);

    const KxOaGeometryPiece* disc = builder.Pieces().GetAt(0);
    EXPECT_EQ(disc->flags, 0x10000);
    EXPECT_EQ(disc->primitiveCount, rounded);
    EXPECT_EQ(disc->geometryRef->weight, 1.0f);
    EXPECT_EQ(disc->geometryRef->translation[0], 12);
    ASSERT_EQ(disc->geometryRef->PeekGeometry()->GetType(), KxOglParametricCircle::GetClassType());
    EXPECT_FLOAT_EQ(static_cast<KxOglParametricCircle*>(disc->geometryRef->PeekGeometry())->radius, 2);
    EXPECT_NEAR(disc->box.max.x - disc->box.min.x, 4, 1e-5);

    struct Tube {
        double start[3];
        float axis[3];
    };
    // The second tube starts at its c2, z = 3 doubled to 6, and its axis runs back by 6 to z = 0.
    const Tube tubes[] = {{{10, 0, 0}, {0, 0, 8}}, {{10, 0, 6}, {0, 0, -6}}};
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const KxOaGeometryPiece* piece = builder.Pieces().GetAt(1 + i);
        EXPECT_EQ(piece->flags, 0x10000);
        EXPECT_EQ(piece->primitiveCount, 2 * rounded);
        ASSERT_EQ(piece->geometryRef->PeekGeometry()->GetType(), KxOglParametricCylinder::GetClassType());
        const auto* tube = static_cast<KxOglParametricCylinder*>(piece->geometryRef->PeekGeometry());
        for (int32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(piece->geometryRef->translation[k], tubes[i].start[k]);
            EXPECT_FLOAT_EQ(tube->b[k] - tube->a[k], tubes[i].axis[k]);
        }
        EXPECT_FLOAT_EQ(tube->radius, i == 0 ? 1 : 2);
    }
    const KxOaGeometryPiece* tessellated = builder.Pieces().GetAt(3);
    EXPECT_EQ(tessellated->flags & 0x10000, 0);
    EXPECT_EQ(tessellated->geometryRef->PeekGeometry()->GetType(), KxOglTriStripSet::GetClassType());
    // The cone's strip repeats its apex: half of its 40 triangles have no area.
    EXPECT_EQ(tessellated->primitiveCount, 20 + 4 + 40 + 20);
}

// NaN fails every ordered comparison, so a test such as radius <= 0 would let it through; centre,
// radius and axis are therefore each tried with one. The last call goes to AddParametricCylinder
// directly, which must refuse bad input by itself.
TEST_F(KxOaTessellationTest, ParametricShapesOfNoSizeOrNoPlaceAddNothing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KxOaGeometryImpl builder;
    builder.SetParametricPrimitives(1);
    builder.BeginPrimitives(0, 0);
    builder.AddCircle({0, 0, 0}, {0, 0, 1}, 0);
    builder.AddCircle({nan, 0, 0}, {0, 0, 1}, 1);
    builder.AddCircle({0, 0, 0}, {0, 0, 1}, nan);
    builder.AddCylinder({0, 0, 0}, {0, 0, 1}, std::numeric_limits<double>::infinity());
    builder.AddParametricCylinder({0, 0, 0}, {nan, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1);
    builder.Flush();
    EXPECT_EQ(builder.Pieces().GetLength(), 0);
}

// The global option has the last word: while it is false, asking for parametric shapes leaves the
// setting at 0.
TEST_F(KxOaTessellationTest, ParametricSettingNeedsTheOption) {
    constexpr const char* kOption = "model.performance.load.create_parametric_prims";
    {
        KxUOptionGlobalLock lock;
        KxUOptionSet::DefineGlobalBool(kOption, false, 8, 1, nullptr, nullptr);
    }
    KxOaGeometryImpl builder;
    EXPECT_EQ(builder.GetCreateParametricPrims(), 0);
    builder.SetParametricPrimitives(1);
    EXPECT_EQ(builder.GetCreateParametricPrims(), 0);
    KxUOptionSet::SetGlobalBool(kOption, true);
    builder.SetParametricPrimitives(1);
    EXPECT_EQ(builder.GetCreateParametricPrims(), 1);
    builder.SetParametricPrimitives(0);
    EXPECT_EQ(builder.GetCreateParametricPrims(), 0);
    // Reset drops the 0 set just before and goes back to 1 while the option is on.
    builder.Reset();
    EXPECT_EQ(builder.GetCreateParametricPrims(), 1);
    // Global options outlive the test, so the one defined here is removed again.
    KxUOptionGlobalLock lock;
    KxUOptionSet::RemoveGlobalOption(kOption);
}

}  // namespace tessellation_test
