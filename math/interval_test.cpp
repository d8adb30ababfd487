/*
 * Checks the interval functions and the polygon area accumulators in 2D and 3D. One interval is
 * carried through the first test, so each step starts from the ends and kinds the previous one
 * left. The accumulators are fed points singly or as arrays and are reset between shapes.
 * Coordinates are small integers, so areas can be compared exactly.
 */
#include "math/interval.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/polygon_area.h"

namespace interval_test {

namespace {

TEST(KxLInterval, EndsAndKinds) {
    KxLInterval iv;
    KxLIntervalInit(&iv);
    EXPECT_TRUE(KxLIntervalIsPoint(&iv));
    EXPECT_TRUE(KxLIntervalContains(&iv, 0));
    KxLIntervalSet(&iv, 5, 1, 1);
    EXPECT_EQ(iv.lower, 5);
    EXPECT_EQ(iv.upper, 5) << "upper raised to the lower end";

    KxLIntervalSet(&iv, 0, 1, 1);
    EXPECT_TRUE(KxLIntervalContains(&iv, 0));
    EXPECT_TRUE(KxLIntervalContains(&iv, 1));
    EXPECT_TRUE(KxLIntervalIsClosed(&iv));
    // A closed argument of 0 opens both ends, so the end values themselves drop out while 0.5
    // stays inside.
    KxLIntervalSet(&iv, 0, 1, 0);
    EXPECT_FALSE(KxLIntervalContains(&iv, 0));
    EXPECT_FALSE(KxLIntervalContains(&iv, 1));
    EXPECT_TRUE(KxLIntervalContains(&iv, 0.5));
    EXPECT_EQ(KxLIntervalClamp(&iv, 2), 1);
    EXPECT_EQ(KxLIntervalClamp(&iv, -2), 0);
    EXPECT_EQ(KxLIntervalClamp(&iv, 0.25), 0.25);

    // The lower end is unbounded, so its stored 0 must have no effect on containment.
    KxLIntervalSetWithKinds(&iv, 0, 2, 1, 0);
    EXPECT_TRUE(KxLIntervalContains(&iv, -1e300));
    EXPECT_EQ(KxLIntervalLower(&iv), -INFINITY);
    EXPECT_EQ(KxLIntervalUpper(&iv), 1);
    EXPECT_EQ(KxLIntervalClamp(&iv, 5), 1);
    EXPECT_EQ(KxLIntervalUpperKind(&iv), 0);
    KxLIntervalSetKinds(&iv, 0, 2);
    EXPECT_EQ(KxLIntervalUpper(&iv), INFINITY);
    EXPECT_TRUE(KxLIntervalContains(&iv, 1e300));
    // 2 lies below 3 and is raised to it, while the upper end stays unbounded.
    KxLIntervalSetEnds(&iv, 3, 2);
    EXPECT_EQ(iv.upper, 3);
    EXPECT_EQ(iv.upperKind, 2) << "kinds unchanged";

    // Expected answers for pairs of kinds. The ends stay at (3, 3) throughout, which shows that
    // the three predicates depend on the kinds alone.
    struct Case {
        uint8_t lower, upper;
        bool closed, open, halfOpen;
    };
    const Case cases[] = {
        {0, 0, true, false, false}, {0, 1, false, false, true}, {2, 1, false, false, true},
        {1, 1, false, true, false}, {2, 2, true, false, false}, {1, 2, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.lower) << ", " << int(c.upper));
        KxLIntervalSetKinds(&iv, c.lower, c.upper);
        EXPECT_EQ(KxLIntervalIsClosed(&iv), c.closed);
        EXPECT_EQ(KxLIntervalIsOpen(&iv), c.open);
        EXPECT_EQ(KxLIntervalIsHalfOpen(&iv), c.halfOpen);
    }
}

TEST(KxLPolygonArea, FanSums) {
    const KxLVec2f square[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    KxLPolygonArea2f acc;
    KxLPolygonArea2fInit(&acc);
    // The return value is the number of points held so far, so adding none gives 0.
    EXPECT_EQ(KxLPolygonArea2fAddPoints(&acc, square, 0), 0);
    EXPECT_EQ(KxLPolygonArea2fAddPoints(&acc, square, 4), 4);
    EXPECT_EQ(KxLPolygonArea2fArea(&acc), 1);
    EXPECT_EQ(KxLPolygonArea2fSignedDoubleArea(&acc), 2);
    KxLPolygonArea2fReset(&acc);
    // Walking the square backwards makes it clockwise: the signed sum flips to -2 while the area
    // stays 1.
    for (int i = 3; i >= 0; --i) KxLPolygonArea2fAddXY(&acc, square[i].x, square[i].y);
    EXPECT_EQ(KxLPolygonArea2fSignedDoubleArea(&acc), -2);
    EXPECT_EQ(KxLPolygonArea2fArea(&acc), 1);
    KxLPolygonArea2fReset(&acc);
    KxLPolygonArea2fAddPoint(&acc, &square[0]);
    EXPECT_EQ(KxLPolygonArea2fAddPoint(&acc, &square[2]), 2);
    EXPECT_EQ(KxLPolygonArea2fArea(&acc), 0);
    KxLPolygonArea2fAddXY(&acc, 2, 2);  // collinear
    EXPECT_EQ(KxLPolygonArea2fArea(&acc), 0);

    KxLPolygonArea3f acc3;
    KxLPolygonArea3fInit(&acc3);
    KxLPlane3f plane;
    // Two points span no triangle, so the plane falls back to z = 0 even though both points lie at
    // z = 5.
    KxLPolygonArea3fAddXYZ(&acc3, 5, 5, 5);
    KxLPolygonArea3fAddXYZ(&acc3, 6, 5, 5);
    KxLPolygonArea3fPlane(&acc3, &plane);
    EXPECT_EQ(plane.normal.z, 1);
    EXPECT_EQ(plane.distance, 0) << "two points give the default plane";
    EXPECT_EQ(KxLPolygonArea3fArea(&acc3), 0);
    // Counter-clockwise seen from +z at height 3, hence normal +z and distance 3.
    const KxLVec3f lifted[4] = {{0, 0, 3}, {1, 0, 3}, {1, 1, 3}, {0, 1, 3}};
    KxLPolygonArea3fReset(&acc3);
    EXPECT_EQ(KxLPolygonArea3fAddPoints(&acc3, lifted, 4), 4);
    EXPECT_EQ(KxLPolygonArea3fArea(&acc3), 1);
    KxLPolygonArea3fPlane(&acc3, &plane);
    EXPECT_EQ(plane.normal.x, 0);
    EXPECT_EQ(plane.normal.z, 1);
    EXPECT_EQ(plane.distance, 3);
    // The extra fan triangle has two corners at the first point, so its area is zero.
    KxLPolygonArea3fAddPoint(&acc3, &lifted[0]);  // closing explicitly adds nothing
    EXPECT_EQ(KxLPolygonArea3fArea(&acc3), 1);
}

}  // namespace

}  // namespace interval_test
