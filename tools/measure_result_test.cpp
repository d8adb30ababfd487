/*
 * Checks the measurement functions by feeding them fixed points and comparing value, mask and kind
 * with results worked out by hand. The first three tests go through KxOpComputeMeasureResult, with
 * and without a sheet matrix, and the last one calls KxOpMeasureConstraint::Apply directly. The
 * tests share no state, so their order does not matter.
 */
#include "tools/measure_result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace measure_result_test {

// Mode 302 sums each consecutive gap, 1 + 2 = 3. Mode 303 takes the points in pairs and leaves out
// the gap between the pairs, so its four points give 1 + 3 = 4.
TEST(KxOpMeasureResult, EveryModeByTable) {
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<KxLVec3f> points;
        double value;
        uint32_t mask;
        int32_t kind;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {"no points", 300, {}, 0, 0, 1},
        {"one point", 302, {{1, 2, 3}}, 0, 1, 1},
        {"two points outside the modes", 1, {{0, 0, 0}, {1, 0, 0}}, 0, 0, 1},
        {"point to point", 300, {{0, 0, 0}, {3, 4, 0}}, 5, 15, 1},
        {"point to points uses the first two", 301, {{0, 0, 0}, {0, 2, 0}}, 2, 15, 1},
        {"polyline sums", 302, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}}, 3, 15, 1},
        {"sum of pairs", 303, {{0, 0, 0}, {1, 0, 0}, {5, 5, 5}, {5, 5, 8}}, 4, 15, 1},
        {"sum waits for a partner", 303, {{0, 0, 0}, {1, 0, 0}, {5, 5, 5}}, 1, 1, 1},
        {"angle in line", 304, {{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, pi, 7, 2},
        {"angle folded", 304, {{1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, 0, 7, 2},
        {"right angle", 304, {{1, 0, 0}, {0, 0, 0}, {0, 3, 0}}, pi / 2, 7, 2},
        {"angle of two points", 304, {{1, 0, 0}, {0, 0, 0}}, 0, 3, 2},
        {"area of two points", 305, {{0, 0, 0}, {1, 0, 0}}, 0, 3, 3},
        {"unit square", 305, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, 1, 7, 3},
        {"square of 0.8", 305, {{0, 0, 1}, {0.8, 0, 1}, {0.8, 0.8, 1}, {0, 0.8, 1}}, 0.64, 7, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxOpMeasureResult r =
            KxOpComputeMeasureResult(c.mode, c.points.data(), int32_t(c.points.size()), nullptr);
        EXPECT_EQ(r.mask, c.mask);
        EXPECT_EQ(r.kind, c.kind);
        // The value column counts only in rows whose expected mask has eValue; elsewhere it is a
        // filler.
        if (c.mask & KxOpMeasureResult::eValue) {
            // The tolerance absorbs rounding, since 0.8 and pi have no exact double.
            EXPECT_NEAR(r.value, c.value, 1e-12);
        }
    }
}

// Of the three points the last two, (1, 0, 0) and (1, 2, 0), become a and b.
TEST(KxOpMeasureResult, EndsAreTheLastSegmentAndTheSheetMapsThemWithItsDivide) {
    const std::vector<KxLVec3f> points = {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}};
    KxOpMeasureResult r = KxOpComputeMeasureResult(302, points.data(), 3, nullptr);
    EXPECT_EQ(r.a.x, 1);
    EXPECT_EQ(r.b.y, 2);
    EXPECT_EQ(r.delta.y, 2);
    // Scale 2 with a third row of w = 0.5: the divide doubles again.
    const KxLMatrix3f sheet = {{2, 0, 0, 0, 2, 0, 0, 0, 0.5}};
    r = KxOpComputeMeasureResult(300, points.data(), 2, &sheet);
    EXPECT_DOUBLE_EQ(r.value, 4);
    EXPECT_DOUBLE_EQ(r.b.x, 4);
    // With w = 0 the point stays undivided: x = 1 * 1 + 0 * 1 + 5 = 6. The input z of 7 passes
    // through and takes no part in x.
    const KxLMatrix3f flat = {{1, 0, 5, 0, 1, 0, 0, 0, 0}};
    EXPECT_DOUBLE_EQ(KxOpMapSheetPoint(flat, {1, 1, 7}).x, 6) << "a third row of 0 divides nothing";
    EXPECT_DOUBLE_EQ(KxOpMapSheetPoint(flat, {1, 1, 7}).z, 7);
}

TEST(KxOpMeasureResult, ALongPolylineIsSummedInOnePass) {
    std::vector<KxLVec3f> points(100000);
    // Integer coordinates keep the sum exact: 99999 gaps of 1.
    for (size_t i = 0; i < points.size(); ++i) points[i] = {double(i), 0, 0};
    const KxOpMeasureResult r = KxOpComputeMeasureResult(302, points.data(), int32_t(points.size()), nullptr);
    EXPECT_DOUBLE_EQ(r.value, 99999);
    const KxOpMeasureResult area =
        KxOpComputeMeasureResult(305, points.data(), int32_t(points.size()), nullptr);
    EXPECT_EQ(area.value, 0) << "collinear points enclose nothing";
}

// The anchor is the origin, so the axis rows keep one coordinate of (3, 4, 5). The normal (0, 2,
// 0) is not of unit length, and its length must not scale the result. The plane row lands on z = 1
// although the anchor lies off that plane.
TEST(KxOpMeasureConstraint, ProjectsOnAxesNormalsAndPlanes) {
    struct Case {
        const char* name;
        KxOpMeasureConstraint constraint;
        KxLVec3f expected;
    };
    const Case cases[] = {
        {"none", {KxOpMeasureConstraint::eNone, {0, 0, 1}, 0}, {3, 4, 5}},
        {"X", {KxOpMeasureConstraint::eX, {0, 0, 1}, 0}, {3, 0, 0}},
        {"Y", {KxOpMeasureConstraint::eY, {0, 0, 1}, 0}, {0, 4, 0}},
        {"Z", {KxOpMeasureConstraint::eZ, {0, 0, 1}, 0}, {0, 0, 5}},
        {"normal", {KxOpMeasureConstraint::eNormal, {0, 2, 0}, 0}, {0, 4, 0}},
        {"plane z = 1", {KxOpMeasureConstraint::ePlane, {0, 0, 1}, 1}, {3, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KxLVec3f p = c.constraint.Apply({0, 0, 0}, {3, 4, 5});
        EXPECT_NEAR(p.x, c.expected.x, 1e-12);
        EXPECT_NEAR(p.y, c.expected.y, 1e-12);
        EXPECT_NEAR(p.z, c.expected.z, 1e-12);
    }
}

}  // namespace measure_result_test
