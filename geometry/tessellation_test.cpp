#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <tuple>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_impl_testing.h"

namespace tessellation_test {

namespace {

constexpr double kPi = 3.14159265358979323846;

class KxOaTessellationTest : public ::testing::Test {
protected:
    void SetUp() override { KxOaGeometryImpl::Initialise(); }
    void TearDown() override { KxOaGeometryImpl::Terminate(); }
};

}  // namespace

TEST_F(KxOaTessellationTest, SegmentCountsFollowQualityAndTolerance) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // quality, tolerance, radius, count
    for (const auto& [q, t, r, n] :
         {std::tuple{1.0, 0.0, 1.0, 20}, std::tuple{1.0, 0.0, 1000.0, 20}, std::tuple{2.0, 0.0, 1.0, 24},
          std::tuple{10.0, 0.0, 1.0, 56}, std::tuple{0.5, 0.0, 1.0, 12}, std::tuple{1.0, 0.001, 1.0, 72},
          std::tuple{1.0, 0.01, 1.0, 24}, std::tuple{1.0, 0.01, 1000.0, 704}, std::tuple{1.0, 0.0, 0.0, 0},
          std::tuple{0.0, 0.0, 1.0, 4}, std::tuple{1.0, 0.0, inf, 4}, std::tuple{1.0, 0.01, inf, 4096},
          std::tuple{1.0, 0.01, nan, 4}, std::tuple{1.0, 0.0, -1.0, 4}, std::tuple{1.0, 1e-300, 1.0, 4096}}) {
        KxOaGeometryImpl builder;
        builder.SetSegmentQuality(q);
        builder.SetChordTolerance(t);
        EXPECT_EQ(builder.SegmentCountForRadius(r), n) << q << " " << t << " " << r;
    }
}

TEST_F(KxOaTessellationTest, OneTableServesTheBlock) {
    KxOaGeometryImpl builder;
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

TEST_F(KxOaTessellationTest, CircumscribedTableEnclosesTheCircle) {
    KxOaGeometryImpl builder;
    builder.SetSegmentQuality(0);
    builder.SetCircumscribedPolygons(1);
    ASSERT_EQ(builder.EnsureSegmentsForRadius(1), 4);
    const double(*d)[2] = builder.GetSegmentDirections();
    EXPECT_NEAR(d[0][0], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d[1][1], std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d[2][0], -std::sqrt(2.0), 1e-12);
    builder.SetCircumscribedPolygons(0);
    EXPECT_FALSE(builder.RefreshSegmentTable());
    EXPECT_NEAR(builder.GetSegmentDirections()[0][0], 1, 1e-15);
}

TEST_F(KxOaTessellationTest, SectorIsAFanOverTheRimWithExactEnds) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    builder.AddEllipse({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, kPi / 2);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    const auto& tris = builder.finished[0].entities;
    ASSERT_EQ(tris.size(), 5u);
    ASSERT_EQ(builder.GetSegmentCount(), 20);
    std::vector<double> angles;
    for (const auto& t : tris)
        for (const KxTestCorner& c : t)
            if (c.position.x != 0 || c.position.y != 0)
                angles.push_back(std::atan2(c.position.y, c.position.x));
    for (double a : angles) {
        const double k = a / (2 * kPi / 20);
        EXPECT_NEAR(k, std::round(k), 1e-9);
        EXPECT_GE(k, -1e-9);
        EXPECT_LE(k, 5 + 1e-9);
    }
}

TEST_F(KxOaTessellationTest, HugeAnglesFinishWithinOneTurn) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    builder.AddEllipse({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1e300, 0);
    builder.Flush();
    ASSERT_EQ(builder.finished.size(), 1u);
    EXPECT_LE(builder.finished[0].entities.size(), 21u);
}

TEST_F(KxOaTessellationTest, DiscAndCylinderCoverTheirShapes) {
    KxTestRecordingBuilder builder;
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
                EXPECT_NEAR(c.normal.x, c.position.x - 10, 1e-9);
            }
        }
    }
    EXPECT_EQ(discs, 20u);
    EXPECT_EQ(sides, 40u);
}

TEST_F(KxOaTessellationTest, ConeApexTakesTheOtherEndsNormals) {
    KxTestRecordingBuilder builder;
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

TEST_F(KxOaTessellationTest, CollinearPointsAddNoCircle) {
    KxTestRecordingBuilder builder;
    builder.BeginPrimitives(0, 0);
    builder.AddCircleThrough3Points({0, 0, 0}, {1, 0, 0}, {2, 0, 0});
    builder.Flush();
    EXPECT_TRUE(builder.finished.empty() || builder.finished[0].entities.empty());

    KxTestRecordingBuilder circle;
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

}  // namespace tessellation_test
