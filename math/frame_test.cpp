/*
 * Checks arcs, 2D and 3D frames and oriented points against small cases whose results can be
 * worked out by hand. Comparisons are exact where the arithmetic is exact, and carry a tolerance
 * where sines, cosines or square roots round. Most tests reuse one object through a series of
 * setters, so a later expectation often depends on the state an earlier call left behind, and
 * reordering calls changes what is tested. The last test writes four vectors to a stream in
 * several modes, reads them back as a frame, and repeats the read on truncated copies.
 */
#include "math/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "math/stream_test.h"

namespace frame_test {

namespace {

TEST(KxLArc3f, FromPointsAndAngles) {
    KxLArc3f arc;
    KxLArc3fSetDefault(&arc);
    EXPECT_EQ(arc.radius, 1);
    EXPECT_EQ(arc.normal.z, 1);
    const KxLVec3f centre = {0, 0, 0}, start = {2, 0, 0}, quarter = {0, 2, 0}, threeQuarters = {0, -2, 0},
                   normal = {0, 0, 1};
    EXPECT_DOUBLE_EQ(KxLArc3fSetFromPoints(&arc, &centre, &start, &quarter, &normal), M_PI / 2);
    EXPECT_EQ(arc.radius, 2);
    EXPECT_EQ(arc.yAxis.y, 1);
    // The call takes no normal. The angle from +x to -y is 3 pi / 2 about +z, the normal left by
    // the previous call; about -z it would be pi / 2.
    EXPECT_DOUBLE_EQ(KxLArc3fSetInPlane(&arc, &centre, &start, &threeQuarters), 3 * M_PI / 2);
    EXPECT_EQ(KxLArc3fAngleOfPoint(&arc, &start), 0);
    // The raw angle is about -5e-10 and has to wrap to just under 2 pi, not stay negative or
    // become 0.
    const KxLVec3f justBelow = {2, -1e-9, 0};
    EXPECT_NEAR(KxLArc3fAngleOfPoint(&arc, &justBelow), 2 * M_PI, 1e-8);
    KxLVec3f out = {9, 9, 9};
    EXPECT_TRUE(KxLArc3fContainsAngleOfPoint(&arc, &quarter, &out));
    EXPECT_TRUE(KxLVec3fEquals(&out, &quarter));
    // Lies at 7 pi / 4, past the sweep of 3 pi / 2, so the call fails and out must keep its 9s.
    const KxLVec3f beyond = {1, -1, 0};
    out = {9, 9, 9};
    EXPECT_FALSE(KxLArc3fContainsAngleOfPoint(&arc, &beyond, &out));
    EXPECT_EQ(out.x, 9);
    arc.sweep = 0;  // a full circle stored with sweep 0 accepts only the start direction
    // The radius is 2, so a point at distance 7 also shows that the angle alone decides.
    const KxLVec3f farStart = {7, 0, 0};
    EXPECT_TRUE(KxLArc3fContainsAngleOfPoint(&arc, &farStart, &out));
    EXPECT_FALSE(KxLArc3fContainsAngleOfPoint(&arc, &quarter, &out));

    KxLArc3fPointAt(&arc, &out, M_PI / 2);
    EXPECT_NEAR(out.y, 2, 1e-15);
    // The derivative of the point at angle 0 is radius times yAxis, here (0, 2, 0).
    KxLArc3fTangentAt(&arc, &out, 0);
    EXPECT_NEAR(out.y, 2, 1e-15) << "the derivative, not normalised";
    const KxLLine3f line = {{1, 2, 3}, {0, 0, 1}};
    KxLLine3fPointAt(&line, &out, -2);
    EXPECT_EQ(out.z, 1);
}

TEST(KxLArc3f, IntersectPlane) {
    KxLArc3f arc;
    // Start and end are opposite, so their cross product is zero and cannot give a plane. The
    // explicit normal makes the arc the upper half circle.
    const KxLVec3f centre = {0, 0, 0}, start = {1, 0, 0}, end = {-1, 0, 0}, normal = {0, 0, 1};
    KxLArc3fSetFromPoints(&arc, &centre, &start, &end, &normal);
    EXPECT_DOUBLE_EQ(arc.sweep, M_PI);
    // The plane x = 0 meets the full circle at (0, 1, 0) and (0, -1, 0). The second is at 3 pi /
    // 2, outside the sweep of pi, so one point is reported and out2 stays untouched.
    const KxLPlane3f x0 = {{1, 0, 0}, 0};
    int32_t count = -1;
    KxLVec3f out1 = {9, 9, 9}, out2 = {9, 9, 9};
    EXPECT_TRUE(KxLArc3fIntersectPlane(&arc, &x0, &count, &out1, &out2));
    EXPECT_EQ(count, 1);
    const KxLVec3f top = {0, 1, 0};
    EXPECT_TRUE(KxLVec3fNear(&out1, &top, 1e-15));
    EXPECT_EQ(out2.x, 9);

    const KxLPlane3f y05 = {{0, 1, 0}, 0.5};  // crosses the upper half twice
    EXPECT_TRUE(KxLArc3fIntersectPlane(&arc, &y05, &count, &out1, &out2));
    EXPECT_EQ(count, 2);
    EXPECT_NEAR(out1.y, 0.5, 1e-15);
    EXPECT_NEAR(out2.y, 0.5, 1e-15);
    EXPECT_NEAR(out1.x, -out2.x, 1e-15);

    // The exact crossings would be near x = +-1.4e-4, since 1 - d * d is about 2e-8. The 1e-7
    // bound below therefore passes for the merged tangent point but not for either crossing.
    const KxLPlane3f tangent = {{0, 1, 0}, 1 - 1e-8};  // disc within 1e-6: one point
    EXPECT_TRUE(KxLArc3fIntersectPlane(&arc, &tangent, &count, &out1, &out2));
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(out1.x, 0, 1e-7);
    const KxLPlane3f missing = {{0, 1, 0}, 2};
    EXPECT_FALSE(KxLArc3fIntersectPlane(&arc, &missing, &count, &out1, &out2));
    EXPECT_EQ(count, 0);
    // Both signs of the normal are tried, because a plane facing against the arc's normal is just
    // as parallel.
    const KxLPlane3f parallel = {{0, 0, 1}, 1}, facingAway = {{0, 0, -1}, 1};
    EXPECT_FALSE(KxLArc3fIntersectPlane(&arc, &parallel, &count, &out1, &out2));
    EXPECT_FALSE(KxLArc3fIntersectPlane(&arc, &facingAway, &count, &out1, &out2));
    EXPECT_EQ(count, 0);
}

TEST(KxLFrame2f, AxesAndSides) {
    KxLFrame2f frame;
    KxLFrame2fInit(&frame);
    EXPECT_EQ(KxLFrame2fAxis(&frame, 1)->y, 1);
    EXPECT_EQ(KxLFrame2fAxis(&frame, 0)->x, 1);
    KxLFrame2f normalised;
    KxLFrame2fInitNormalised(&normalised);
    // The comparison is bitwise, so even a -0.0 in place of 0.0 would fail. It is valid because
    // the struct is six doubles with no padding.
    EXPECT_EQ(std::memcmp(&frame, &normalised, sizeof frame), 0);
    const KxLVec2f origin = {1, 2}, x = {1, 0}, down = {0, -1}, up = {0, 1};
    // The perpendicular of x can be (0, 1) or (0, -1); ref decides which one becomes the y-axis.
    KxLFrame2fSet(&frame, &origin, &x, &down);
    EXPECT_EQ(frame.yAxis.x, 0);
    EXPECT_EQ(frame.yAxis.y, -1);
    KxLFrame2fSet(&frame, &origin, &x, &up);
    EXPECT_EQ(frame.yAxis.y, 1);
    KxLFrame2fSetWithSide(&frame, &origin, &x, 0);
    EXPECT_EQ(frame.yAxis.y, -1);
    // The given axis keeps its length of 3 while the derived one is a unit vector: the clockwise
    // perpendicular of (0, 1) is (1, 0).
    const KxLVec2f longY = {0, 3};
    KxLFrame2fSetXAxis(&frame, &longY);  // the clockwise side is kept
    EXPECT_EQ(frame.xAxis.y, 3);
    EXPECT_EQ(frame.yAxis.x, 1);
    EXPECT_EQ(frame.yAxis.y, 0);
    KxLFrame2fInit(&frame);
    // Here (y.y, -y.x) is (0, 2), which normalises to (0, 1).
    const KxLVec2f minusX = {-2, 0};
    KxLFrame2fSetYAxis(&frame, &minusX);  // counter-clockwise kept: x = (y.y, -y.x) normalised
    EXPECT_EQ(frame.xAxis.x, 0);
    EXPECT_EQ(frame.xAxis.y, 1);
}

TEST(KxLFrame3f, FromNormalAndHandedness) {
    KxLFrame3f frame;
    const KxLVec3f origin = {1, 2, 3}, z = {0, 0, 1}, minusZ = {0, 0, -1};
    KxLFrame3fSetFromNormal(&frame, &origin, &z);
    const KxLVec3f x = {1, 0, 0}, y = {0, 1, 0}, minusX = {-1, 0, 0};
    EXPECT_TRUE(KxLVec3fEquals(&frame.xAxis, &x));
    EXPECT_TRUE(KxLVec3fEquals(&frame.yAxis, &y));
    EXPECT_TRUE(KxLFrame3fIsRightHanded(&frame));
    // With z reversed, y stays and x flips: (-1, 0, 0) x (0, 1, 0) = (0, 0, -1), so the frame is
    // still right-handed.
    KxLFrame3fSetFromNormal(&frame, &origin, &minusZ);
    EXPECT_TRUE(KxLVec3fEquals(&frame.xAxis, &minusX));
    EXPECT_TRUE(KxLVec3fEquals(&frame.yAxis, &y));

    // The fixed seed repeats the same directions on each run. Three independent normal deviates,
    // once normalised, spread evenly over the sphere.
    std::mt19937 random(12);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 50; ++trial) {
        KxLVec3f n;
        KxLVec3fSetNormalised(&n, normal(random), normal(random), normal(random));
        KxLFrame3fSetFromNormal(&frame, &origin, &n);
        EXPECT_NEAR(KxLVec3fDot(&frame.xAxis, &n), 0, 1e-15);
        EXPECT_NEAR(KxLVec3fLength(&frame.xAxis), 1, 1e-15);
        EXPECT_TRUE(KxLFrame3fIsRightHanded(&frame));
    }
    // Negating an axis twice gives back every bit, signed zeros included, so an exact comparison
    // is fair.
    const KxLFrame3f before = frame;
    EXPECT_TRUE(KxLFrame3fTurnOver(&frame));
    EXPECT_TRUE(KxLFrame3fIsRightHanded(&frame));
    KxLFrame3fTurnOver(&frame);
    EXPECT_EQ(std::memcmp(&frame, &before, sizeof frame), 0) << "twice restores the frame";
    // An index outside 0 to 2 selects z, and comparing addresses shows that the result points into
    // the frame.
    EXPECT_EQ(KxLFrame3fAxis(&frame, 5), &frame.zAxis);

    KxLFrame3fInit(&frame);
    KxLFrame3f normalised;
    KxLFrame3fInitNormalised(&normalised);
    EXPECT_EQ(std::memcmp(&frame, &normalised, sizeof frame), 0);
}

TEST(KxLFrame3f, PlaneOrientationAndDirections) {
    KxLFrame3f frame;
    // x x v = (0, 0, 2), so z comes out as +1. Against down the product is -2, which makes the
    // oriented frame below left-handed.
    const KxLVec3f origin = {0, 0, 0}, x = {2, 0, 0}, v = {1, 1, 0}, down = {0, 0, -1};
    KxLFrame3fSetFromPlane(&frame, &origin, &x, &v);
    EXPECT_EQ(frame.xAxis.x, 2) << "the x direction is kept as given";
    EXPECT_EQ(frame.zAxis.z, 1);
    EXPECT_EQ(frame.yAxis.y, 1);
    KxLFrame3fSetOriented(&frame, &origin, &x, &v, &down);
    EXPECT_EQ(frame.zAxis.z, -1);
    EXPECT_FALSE(KxLFrame3fIsRightHanded(&frame));

    // Left-handed frames stay left-handed under the direction setters.
    const KxLVec3f d = {1, 1, 5};
    // d is not in the frame's plane: its z part of 5 is dropped, and (1, 1, 0) normalises to
    // (0.7071, 0.7071, 0).
    KxLFrame3fSetXDirection(&frame, &d);
    EXPECT_FALSE(KxLFrame3fIsRightHanded(&frame));
    EXPECT_NEAR(frame.xAxis.x, std::sqrt(0.5), 1e-15);
    KxLFrame3fSetYDirection(&frame, &d);
    EXPECT_FALSE(KxLFrame3fIsRightHanded(&frame));
    const KxLVec3f n = {0, 1, 0};
    KxLFrame3fSetNormal(&frame, &n);
    EXPECT_FALSE(KxLFrame3fIsRightHanded(&frame));
    EXPECT_TRUE(KxLVec3fEquals(&frame.zAxis, &n));

    KxLFrame3fInit(&frame);
    KxLFrame3fSetXDirection(&frame, &d);
    EXPECT_TRUE(KxLFrame3fIsRightHanded(&frame));
    KxLFrame3fSetYDirection(&frame, &d);
    EXPECT_TRUE(KxLFrame3fIsRightHanded(&frame));
    EXPECT_NEAR(frame.yAxis.x, std::sqrt(0.5), 1e-15);
    // x crossed with a zero vector has no direction, and dividing by its length would give NaN.
    const KxLVec3f zero = {0, 0, 0};
    KxLFrame3fSetFromPlane(&frame, &origin, &x, &zero);
    EXPECT_EQ(KxLVec3fLength(&frame.zAxis), 0) << "zero results stay zero";
}

TEST(KxLOrientedPoint3f, Transforms) {
    const KxLOrientedPoint3f start = {{1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 42.5};
    KxLOrientedPoint3f op;
    KxLOrientedPoint3fCopy(&op, &start);
    EXPECT_EQ(std::memcmp(&op, &start, sizeof op), 0);
    // Scales by 2 and then adds 1 to z, so (1, 2, 3) goes to (2, 4, 7).
    const KxLAffine3f doubling = {{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {0, 0, 1}};
    KxLOrientedPoint3fTransformAffine(&op, &doubling);
    EXPECT_EQ(op.point.x, 2);
    EXPECT_EQ(op.point.z, 7);
    EXPECT_EQ(op.first.x, 1) << "directions stay unit";
    EXPECT_EQ(op.extra, 42.5);
    // The transforms work in place, so each case starts again from a fresh copy.
    op = start;
    KxLOrientedPoint3fTransformLinear(&op, &doubling.linear);
    EXPECT_EQ(op.point.z, 6);
    EXPECT_EQ(op.second.y, 1);
    op = start;
    KxLMatrix4f m;
    KxLMatrix4fFromMatrix3f(&m, &doubling);
    // With w = 2 the mapped point (2, 4, 7) becomes (1, 2, 3.5).
    m.m[15] = 2;  // projective: the point divides, directions do not
    KxLOrientedPoint3fTransformMatrix4f(&op, &m);
    EXPECT_EQ(op.point.x, 1);
    EXPECT_EQ(op.point.z, 3.5);
    EXPECT_EQ(op.first.x, 1);
    op = start;
    KxLTransform3f t;
    t.traits = 16;
    // Moves the point to (2, 3, 4); a direction has no position, so it is unaffected.
    t.affine.translation = {1, 1, 1};
    KxLOrientedPoint3fTransformBy(&op, &t);
    EXPECT_EQ(op.point.y, 3);
    EXPECT_EQ(op.first.x, 1);
    EXPECT_EQ(op.extra, 42.5);
}

TEST(KxLFrame3f, ReadsFourVectorsAndOrientsTheFrame) {
    const KxLTestStreamScope streams;
    const KxLVec3f vectors[4] = {
        {0.5, -2.25, 7.75}, {2.125, 0.375, 0}, {1.0625, 1.75, 0.015625}, {0, 0.25, -3}};
    for (const KxLTestStreamMode& mode : kKxLTestStreamModes) {
        SCOPED_TRACE("typed " + std::to_string(mode.typed) + " doubles " + std::to_string(mode.doubles));
        const std::vector<uint8_t> bytes = KxLTestWrite(mode, [&](KxUWriteStream& w) {
            for (const KxLVec3f& v : vectors) w.WriteRealArray(&v.x, 3);
        });
        // Values that floats hold exactly, so every mode reads the same frame.
        KxLFrame3f expected;
        KxLFrame3fSetOriented(&expected, &vectors[0], &vectors[1], &vectors[2], &vectors[3]);
        EXPECT_FALSE(KxLFrame3fIsRightHanded(&expected)) << "the fourth vector lies on the negative side";
        KxLFrame3f frame;
        // Fills the frame with a pattern so that a field the read leaves unset cannot match by
        // chance.
        std::memset(&frame, 0x5A, sizeof frame);
        EXPECT_EQ(KxLTestRead(bytes, bytes.size(), mode,
                              [&](KxUReadStream& r) { EXPECT_EQ(KxLFrame3fRead(&r, &frame), &frame); }),
                  0);
        EXPECT_EQ(std::memcmp(&frame, &expected, sizeof frame), 0);

        const KxLFrame3f zero = {};
        // A cut that leaves every value in place removes only the zeros that end the stream.
        for (size_t length = 0; length < bytes.size(); ++length) {
            std::memset(&frame, 0x5A, sizeof frame);
            const int32_t error =
                KxLTestRead(bytes, length, mode, [&](KxUReadStream& r) { KxLFrame3fRead(&r, &frame); });
            // Cutting off more than 8 bytes has to be reported. For shorter cuts either outcome is
            // accepted, because the last value, -3, has six zero bytes as a double.
            if (length + 8 < bytes.size()) {
                EXPECT_NE(error, 0) << "length " << length;
            }
            // The error code selects the expected frame, so a partly read frame fails in either
            // case.
            EXPECT_EQ(std::memcmp(&frame, error ? &zero : &expected, sizeof frame), 0) << "length " << length;
        }
    }
}

}  // namespace

}  // namespace frame_test
