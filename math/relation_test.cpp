/*
 * Checks the relation codes of lines and planes on hand-placed lines along or above the axes, with
 * tolerances that move one pair of lines from one answer to another. Lines are built through
 * KxLLine3fSetPointDirection, the form the relations expect. Codes are compared as plain numbers,
 * so renumbering the enum breaks these tests.
 */
#include "math/relation.h"

#include <gtest/gtest.h>

namespace relation_test {

namespace {

KxLLine3f Line(double ox, double oy, double oz, double dx, double dy, double dz) {
    const KxLVec3f o = {ox, oy, oz}, d = {dx, dy, dz};
    KxLLine3f line;
    return *KxLLine3fSetPointDirection(&line, &o, &d);
}

TEST(KxLRelation, LinesAndPlanes) {
    const KxLLine3f x = Line(0, 0, 0, 1, 0, 0), x2 = Line(5, 0, 0, 1, 0, 0),
                    reversed = Line(3, 0, 0, -1, 0, 0);
    const KxLLine3f y = Line(0, 0, 0, 0, 1, 0), raisedY = Line(0, 0, 1, 0, 1, 0);
    // The points given lie 5 apart while tolB is 1e-6, so 53 depends on KxLLine3fSetPointDirection
    // storing the same origin for both.
    EXPECT_EQ(KxLLine3fRelation(&x, &x2, 1e-6, 1e-6), 53);
    EXPECT_EQ(KxLLine3fRelation(&x, &reversed, 1e-6, 1e-6), 10) << "directions must agree in sense";
    EXPECT_EQ(KxLLine3fRelation(&x, &y, 1e-6, 1e-6), 15);
    KxLVec3f out = {9, 9, 9};
    EXPECT_EQ(KxLLine3fIntersection(&x, &y, &out, 1e-6, 1e-6), 15);
    const KxLVec3f origin = {0, 0, 0};
    EXPECT_TRUE(KxLVec3fNear(&out, &origin, 1e-15));
    EXPECT_EQ(KxLLine3fRelation(&x, &raisedY, 0.5, 0.1), 10);
    EXPECT_EQ(KxLLine3fRelation(&x, &raisedY, 2, 0.1), 15) << "tolA also bounds the closest approach";
    out = {9, 9, 9};
    EXPECT_EQ(KxLLine3fIntersection(&x, &raisedY, &out, 0.5, 0.1), 10);
    EXPECT_EQ(out.x, 9);
    EXPECT_EQ(KxLLine3fIntersection(&x, &raisedY, &out, 2, 0.1), 15);
    const KxLVec3f middle = {0, 0, 0.5};
    EXPECT_TRUE(KxLVec3fNear(&out, &middle, 1e-15));

    EXPECT_TRUE(KxLLine3fMeet(&x, &raisedY, 1.5));
    EXPECT_FALSE(KxLLine3fMeet(&x, &raisedY, 1.0)) << "strictly below the tolerance";
    EXPECT_FALSE(KxLLine3fMeet(&x, &x2, 1.0)) << "parallel lines never meet";
    out = {9, 9, 9};
    EXPECT_TRUE(KxLLine3fMeetPoint(&x, &raisedY, &out, 1.5));
    EXPECT_TRUE(KxLVec3fNear(&out, &middle, 1e-15));

    const KxLPlane3f z0 = {{0, 0, 1}, 0};
    const KxLVec3f onIt = {0, 0, 1e-7}, above = {0, 0, 1}, below = {0, 0, -1};
    EXPECT_EQ(KxLPlane3fSideOfPoint(&onIt, &z0, 1e-6), 28);
    EXPECT_EQ(KxLPlane3fSideOfPoint(&above, &z0, 1e-6), 13);
    EXPECT_EQ(KxLPlane3fSideOfPoint(&below, &z0, 1e-6), 10);
}

}  // namespace

}  // namespace relation_test
