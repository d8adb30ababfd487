/*
 * Checks quaternion and planar rotations against known angles, by turning vectors and comparing
 * where they land, and by rebuilding rotations from their Euler angles. The tests share no state;
 * they build most rotations from an axis and an angle, then compose, interpolate or convert them.
 * Comparison is by component where the sign of the quaternion is fixed and up to sign where it may
 * flip. Several inputs sit a rounding step off unit length to reach the clamps and cut-offs.
 */
#include "math/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "runtime/string.h"
#include "testing/runtime_scope.h"

namespace rotation_test {

namespace {

// The data pointer may be null, which the std::u16string constructor must not be given, so null
// maps to an empty result.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData(), s.GetLength()) : std::u16string();
}

KxLRotation AxisAngle(double x, double y, double z, double angle) {
    const KxLVec3f axis = {x, y, z};
    KxLRotation q;
    return *KxLRotationSetAxisAngle(&q, &axis, angle);
}

bool SameRotation(const KxLRotation& a, const KxLRotation& b, double tol) {
    return KxLRotationSameWithin(&a, &b, tol);
}

TEST(KxLRotation, AxisAngle) {
    KxLRotation q;
    KxLRotationSetIdentity(&q);
    KxLVec3f axis = {9, 9, 9};
    EXPECT_EQ(KxLRotationGetAxisAngle(&q, &axis), 0);
    EXPECT_EQ(axis.z, 1);
    const KxLRotation tiny = {0, 0, 1e-12, 1};
    EXPECT_EQ(KxLRotationGetAxisAngle(&tiny, &axis), 0);
    EXPECT_EQ(axis.x, 0);
    EXPECT_EQ(axis.z, 1);
    q = AxisAngle(0, 2, 0, 1.0);  // the axis is used as given
    EXPECT_DOUBLE_EQ(q.y, 2 * std::sin(0.5));
    q = AxisAngle(0, 1, 0, 1.5);
    EXPECT_DOUBLE_EQ(KxLRotationGetAxisAngle(&q, &axis), 1.5);
    EXPECT_DOUBLE_EQ(axis.y, 1);
    q = AxisAngle(1, 0, 0, 1.5 * M_PI);
    EXPECT_DOUBLE_EQ(KxLRotationGetAxisAngle(&q, &axis), 1.5 * M_PI) << "angles run to 2 pi";

    // An unnormalised quaternion with w just above 1 (from a matrix or a file) still gives an angle.
    const KxLRotation overlong = {1e-9, 0, 0, 1 + std::ldexp(1.0, -52)};
    // The vector part, 1e-9, is above the length tolerance, where the 1e-12 of tiny was not. The
    // axis is therefore still divided out as x, while w, clamped to 1, gives angle 0.
    const double angle = KxLRotationGetAxisAngle(&overlong, &axis);
    EXPECT_TRUE(std::isfinite(angle));
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(axis.x, 1);
}

TEST(KxLRotation, EulerAngles) {
    KxLRotation q;
    KxLRotationSetEuler(&q, 0.1, 0.2, 0.3);
    double ax, ay, az;
    KxLRotationGetEuler(&q, &ax, &ay, &az);
    EXPECT_NEAR(ax, 0.1, 1e-14);
    EXPECT_NEAR(ay, 0.2, 1e-14);
    EXPECT_NEAR(az, 0.3, 1e-14);
    KxLRotation same;
    EXPECT_EQ(KxLRotationFromEuler(&same, 0.1, 0.2, 0.3), &same);
    // Tolerance 0 asks for equal components, which holds because KxLRotationFromEuler only
    // forwards to KxLRotationSetEuler.
    EXPECT_TRUE(KxLRotationNear(&same, &q, 0));

    // z first, then y, then x.
    KxLRotation steps, qz = AxisAngle(0, 0, 1, 0.3), qy = AxisAngle(0, 1, 0, 0.2),
                       qx = AxisAngle(1, 0, 0, 0.1);
    KxLRotationMultiply(&qz, &steps, &qy);
    KxLRotationMultiply(&steps, &steps, &qx);
    EXPECT_TRUE(KxLRotationNear(&steps, &q, 1e-15));

    struct Case {
        const char* name;
        KxLRotation q;
        double ax, ay, az;
    };
    // The entries built through q overwrite it in turn, yet each copies the returned value before
    // the next is evaluated, because a braced list is evaluated from left to right.
    const Case cases[] = {
        {"identity", {0, 0, 0, 1}, 0, 0, 0},
        {"-90 about z", AxisAngle(0, 0, 1, -M_PI / 2), 0, 0, -M_PI / 2},
        {"+90 about z", AxisAngle(0, 0, 1, M_PI / 2), 0, 0, M_PI / 2},
        {"270 about x reads -90", AxisAngle(1, 0, 0, 1.5 * M_PI), -M_PI / 2, 0, 0},
        {"90 about y", AxisAngle(0, 1, 0, M_PI / 2), 0, M_PI / 2, 0},
        {"gimbal lock at +90", *KxLRotationSetEuler(&q, 0.4, M_PI / 2, 0.1), 0, M_PI / 2, 0.5},
        {"gimbal lock at -90", *KxLRotationSetEuler(&q, 0.4, -M_PI / 2, 0.1), 0, -M_PI / 2, -0.3},
        {"general", *KxLRotationSetEuler(&q, -2.0, 1.0, 3.0), -2.0, 1.0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxLRotationGetEuler(&c.q, &ax, &ay, &az);
        EXPECT_NEAR(ax, c.ax, 1e-7);
        EXPECT_NEAR(ay, c.ay, 1e-7);
        EXPECT_NEAR(az, c.az, 1e-7);
        // Whatever the branch, the angles rebuild the same rotation.
        KxLRotation back;
        KxLRotationSetEuler(&back, ax, ay, az);
        EXPECT_TRUE(SameRotation(back, c.q, 1e-12));
    }
    const KxLRotation halfTurnOverlong = {0, 0, 1e-9, 1 + std::ldexp(1.0, -52)};
    KxLRotationGetEuler(&halfTurnOverlong, &ax, &ay, &az);
    EXPECT_EQ(az, 0) << "w above 1 is clamped";
    const KxLRotation nearlyNone = {0, -1e-17, 0, 1 - std::ldexp(1.0, -53)};
    KxLRotationGetEuler(&nearlyNone, &ax, &ay, &az);
    EXPECT_NEAR(ay, -2e-17, 1e-16) << "w one unit below 1 keeps its tiny angle";
}

TEST(KxLRotation, FromTo) {
    const KxLVec3f x = {1, 0, 0}, minusX = {-1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1};
    KxLRotation q;
    KxLRotationFromTo(&q, &x, &x);
    EXPECT_EQ(q.w, 1);
    // x is parallel to the first trial axis, so this case reaches the second one and turns about
    // z. The y to -y case below succeeds with the first.
    KxLRotationFromTo(&q, &x, &minusX);
    EXPECT_EQ(q.w, 0);
    EXPECT_EQ(q.x, 0) << "a half turn about an axis perpendicular to x";
    KxLVec3f out;
    KxLRotationRotateVector(&out, &x, &q);
    EXPECT_TRUE(KxLVec3fNear(&out, &minusX, 1e-15));
    KxLRotationFromTo(&q, &y, &z);
    KxLRotationRotateVector(&out, &y, &q);
    EXPECT_TRUE(KxLVec3fNear(&out, &z, 1e-15));
    const KxLVec3f minusY = {0, -1, 0};
    KxLRotationFromTo(&q, &y, &minusY);
    KxLRotationRotateVector(&out, &y, &q);
    EXPECT_TRUE(KxLVec3fNear(&out, &minusY, 1e-15));

    KxLRotationFromToAboutAxis(&q, &z, &x, &y);
    KxLRotationRotateVector(&out, &x, &q);
    EXPECT_TRUE(KxLVec3fNear(&out, &y, 1e-15));
    // Without their z parts these point along x and -y, so the turn about z is -90 degrees.
    // KxLRotationGetAxisAngle reports it as +90 about -z, because its angle is never negative.
    const KxLVec3f tiltedFrom = {1, 0, 5}, tiltedTo = {0, -1, -2};
    KxLVec3f from, to;
    KxLVec3fSetNormalised(&from, tiltedFrom.x, tiltedFrom.y, tiltedFrom.z);
    KxLVec3fSetNormalised(&to, tiltedTo.x, tiltedTo.y, tiltedTo.z);
    KxLRotationFromToAboutAxis(&q, &z, &from, &to);
    EXPECT_NEAR(KxLRotationGetAxisAngle(&q, &out), M_PI / 2, 1e-15);
    EXPECT_NEAR(out.z, -1, 1e-15) << "x turns to -y about -z";
    KxLRotationFromToAboutAxis(&q, &z, &z, &x);
    EXPECT_EQ(q.w, 1) << "from along the axis gives the identity";
    KxLRotationFromToAboutAxis(&q, &z, &x, &minusX);
    EXPECT_EQ(q.z, 1);
    EXPECT_EQ(q.w, 0);
}

TEST(KxLRotation, CompositionAndVectors) {
    const KxLRotation a = AxisAngle(0, 0, 1, M_PI / 2), b = AxisAngle(1, 0, 0, M_PI / 2);
    KxLRotation ab;
    // x is turned once by the product and once by a, then b, in two steps; equal results fix the
    // order of composition as left operand first.
    KxLRotationMultiply(&a, &ab, &b);
    const KxLVec3f x = {1, 0, 0};
    KxLVec3f viaProduct, step;
    KxLRotationRotateVector(&viaProduct, &x, &ab);
    KxLRotationRotateVector(&step, &x, &a);
    KxLRotationRotateVector(&step, &step, &b);
    EXPECT_TRUE(KxLVec3fNear(&viaProduct, &step, 1e-15));
    const KxLVec3f z = {0, 0, 1};
    EXPECT_TRUE(KxLVec3fNear(&viaProduct, &z, 1e-15)) << "x to y about z, then y to z about x";
    KxLVec3f back;
    KxLRotationInverseRotateVector(&back, &ab, &viaProduct);
    EXPECT_TRUE(KxLVec3fNear(&back, &x, 1e-15));
    KxLRotation conjugate;
    KxLRotationConjugate(&ab, &conjugate);
    EXPECT_EQ(conjugate.x, -ab.x);
    EXPECT_EQ(conjugate.w, ab.w);

    KxLRotation unnormalised = {0, 0, 2, 0}, out;
    KxLRotationNormalise(&unnormalised);
    EXPECT_EQ(unnormalised.z, 1);
    // Neither quaternion is unit. The component operations treat them as plain 4-vectors, so the
    // results are exact products and differences, such as -2 * 4 = -8.
    const KxLRotation p = {1, 2, 3, 4}, r = {2, 0.5, -1, 1};
    KxLRotationComponentProduct(&out, &p, &r);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.z, -3);
    KxLRotationScaled(&out, -2, &p);
    EXPECT_EQ(out.w, -8);
    KxLRotationComponentDifference(&out, &p, &r);
    EXPECT_EQ(out.y, 1.5);
    EXPECT_EQ(out.w, 3);
}

TEST(KxLRotation, Slerp) {
    const KxLRotation a = AxisAngle(0, 0, 1, 0.2), b = AxisAngle(0, 0, 1, 1.0);
    KxLRotation out;
    KxLRotationSlerp(&a, &out, &b, 0);
    EXPECT_TRUE(KxLRotationNear(&out, &a, 1e-15));
    KxLRotationSlerp(&a, &out, &b, 1);
    EXPECT_TRUE(KxLRotationNear(&out, &b, 1e-15));
    KxLRotationSlerp(&a, &out, &b, 0.25);
    const KxLRotation quarter = AxisAngle(0, 0, 1, 0.4);
    EXPECT_TRUE(KxLRotationNear(&out, &quarter, 1e-15));
    KxLRotation minusB;
    KxLRotationScaled(&minusB, -1, &b);
    // a and -b have a negative dot product, so the interpolation flips -b back and ends at b.
    // KxLRotationNear tells the two signs apart, which KxLRotationSameWithin would not.
    KxLRotationSlerp(&a, &out, &minusB, 1);
    EXPECT_TRUE(KxLRotationNear(&out, &b, 1e-15)) << "the shorter way: -(-b)";
    // Half angles 5e-7 apart make 1 - d about 1.25e-13, far below the 1e-5 cut-off, so sin(theta)
    // is not divided by. This close, the linear midpoint still matches the true one to 1e-12.
    const KxLRotation close = AxisAngle(0, 0, 1, 0.2 + 1e-6);
    KxLRotationSlerp(&a, &out, &close, 0.5);  // linear weights
    EXPECT_TRUE(std::isfinite(out.w));
    EXPECT_NEAR(out.z, std::sin((0.2 + 0.5e-6) / 2), 1e-12);
    // Past the end the turn continues at the same rate: 0.2 + 2 * 0.8 = 1.8.
    KxLRotationSlerp(&a, &out, &b, 2);  // t is not clamped
    const KxLRotation beyond = AxisAngle(0, 0, 1, 1.8);
    EXPECT_TRUE(KxLRotationNear(&out, &beyond, 1e-14));
}

TEST(KxLRotation, Comparisons) {
    const KxLRotation q = AxisAngle(0.6, 0, 0.8, 1.0);
    KxLRotation minus;
    KxLRotationScaled(&minus, -1, &q);
    EXPECT_TRUE(KxLRotationSameWithin(&q, &minus, 1e-15));
    EXPECT_FALSE(KxLRotationNear(&q, &minus, 1e-3));
    EXPECT_TRUE(KxLRotationNear(&q, &q, 0));
    // The rotation between them has a vector part near 0 and w near -1. The short vector part
    // makes it read as angle 0 rather than 2 pi.
    EXPECT_DOUBLE_EQ(KxLRotationAngleBetween(&q, &minus, nullptr), 0);

    const KxLRotation identity = {0, 0, 0, 1}, far = AxisAngle(0, 0, 1, 1.5 * M_PI);
    KxLVec3f axis;
    // 270 degrees is more than half a turn, so the answer is 360 - 270 = 90 about the opposite
    // axis.
    EXPECT_NEAR(KxLRotationAngleBetween(&identity, &far, &axis), M_PI / 2, 1e-15);
    EXPECT_NEAR(axis.z, -1, 1e-15) << "the axis is reversed";
    const KxLRotation a = AxisAngle(1, 0, 0, 0.3), b = AxisAngle(1, 0, 0, 1.0);
    EXPECT_NEAR(KxLRotationAngleBetween(&a, &b, &axis), 0.7, 1e-15);
    EXPECT_NEAR(axis.x, 1, 1e-15);
}

// Every normalised rotation is unit to rounding, though normalising it again may still move its
// last bits; a length off by more than rounding is not.
TEST(KxLRotation, UnitToRounding) {
    // Counts the rotations whose components change on a second normalisation. At least one must,
    // or the loop would not show that KxLRotationIsUnit accepts values which normalising would
    // still alter.
    int32_t moved = 0;
    for (int32_t degrees = 1; degrees < 360; ++degrees) {
        KxLRotation q =
            AxisAngle(1 / std::sqrt(14.0), 2 / std::sqrt(14.0), 3 / std::sqrt(14.0), degrees * M_PI / 180);
        KxLRotationNormalise(&q);
        EXPECT_TRUE(KxLRotationIsUnit(&q)) << degrees;
        KxLRotation again = q;
        KxLRotationNormalise(&again);
        moved += again.x != q.x || again.y != q.y || again.z != q.z || again.w != q.w ? 1 : 0;
    }
    EXPECT_GT(moved, 0) << "no rotation that a second normalisation moves";
    struct Case {
        const char* name;
        KxLRotation q;
        bool unit;
    };
    const double nan = std::nan("");
    // The limit applies to the squared length, which doubles a small error: 1 plus 4 epsilon
    // squares to 1 plus 8, just accepted, and 1 plus 5 epsilon to 1 plus 10, rejected. For NaN and
    // infinity the comparison itself is false.
    const Case cases[] = {
        {"identity", {0, 0, 0, 1}, true},
        {"eight units in the last place long", {0, 0, 0, 1 + 4 * 2.220446049250313e-16}, true},
        {"ten units in the last place long", {0, 0, 0, 1 + 5 * 2.220446049250313e-16}, false},
        {"a millionth short", {0, 0, 0, 1 - 1e-6}, false},
        {"scaled", {0, 3, 0, 4}, false},
        {"zero", {0, 0, 0, 0}, false},
        {"not a number", {nan, 0, 0, 1}, false},
        {"infinite", {0, 0, HUGE_VAL, 1}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(KxLRotationIsUnit(&c.q), c.unit) << c.name;
}

TEST(KxLRotation, Text) {
    // Declared before text, so it is destroyed after it and the string lives wholly within the
    // scope.
    const KxTestRuntimeScope runtime;
    const KxLRotation q = AxisAngle(1, 0, 0, M_PI / 2);
    KxUString text;
    EXPECT_EQ(KxLRotationToString(&q, &text), &text);
    EXPECT_EQ(Text(text), u"(90.0000, 0.0000, 0.0000)");
    KxLRotation e;
    KxLRotationSetEuler(&e, 0.1, -0.2, 0.3);
    KxLRotationToString(&e, &text);
    // The text lists x, y, z in that order although the turns run z first; 0.1 * 57.2958 gives
    // 5.7296 degrees.
    EXPECT_EQ(Text(text), u"(5.7296, -11.4592, 17.1887)");
}

TEST(KxLRotation2f, Operations) {
    KxLRotation2f r;
    KxLRotation2fSetAngle(&r, 0.5);
    EXPECT_DOUBLE_EQ(KxLRotation2fAngle(&r), 0.5);
    KxLRotation2fSetAngle(&r, -2.0);
    EXPECT_DOUBLE_EQ(KxLRotation2fAngle(&r), -2.0);
    const KxLRotation2f overlong = {1 + std::ldexp(1.0, -52), 0};
    EXPECT_EQ(KxLRotation2fAngle(&overlong), 0) << "c above 1 is clamped";
    // An s of -1e-12 is within the tolerance, so its sign is ignored. Otherwise the result would
    // be -0, which signbit detects.
    const KxLRotation2f tinyNegative = {1, -1e-12};
    EXPECT_FALSE(std::signbit(KxLRotation2fAngle(&tinyNegative)));

    const KxLVec2f x = {1, 0}, y = {0, 1}, minusX = {-1, 0}, minusY = {0, -1};
    KxLRotation2fFromTo(&r, &x, &x);
    EXPECT_EQ(r.c, 1);
    EXPECT_EQ(r.s, 0);
    KxLRotation2fFromTo(&r, &x, &minusX);
    EXPECT_EQ(r.c, -1);
    EXPECT_EQ(r.s, 0);
    KxLRotation2fFromTo(&r, &x, &y);
    EXPECT_EQ(r.c, 0);
    EXPECT_EQ(r.s, 1);
    // From x to -y the cross product is 1 * -1 = -1, which gives the square root its negative
    // sign.
    KxLRotation2fFromTo(&r, &x, &minusY);
    EXPECT_EQ(r.s, -1);

    KxLRotation2f a, b, out;
    KxLRotation2fSetAngle(&a, 0.3);
    KxLRotation2fSetAngle(&b, 0.5);
    KxLRotation2fMultiply(&out, &a, &b);
    EXPECT_NEAR(KxLRotation2fAngle(&out), 0.8, 1e-15);
    // Doubling a keeps its angle but makes the plain product 2 long. The normalising version
    // returns length 1 at the same angle, 0.3 + 0.5.
    const KxLRotation2f scaled = {2 * a.c, 2 * a.s};
    KxLRotation2fMultiply(&out, &scaled, &b);
    EXPECT_NEAR(std::hypot(out.c, out.s), 2, 1e-15) << "not normalised";
    KxLRotation2fMultiplyNormalised(&scaled, &out, &b);
    EXPECT_NEAR(std::hypot(out.c, out.s), 1, 1e-15);
    EXPECT_NEAR(KxLRotation2fAngle(&out), 0.8, 1e-15);
    KxLRotation2fRelative(&out, &a, &b);
    EXPECT_NEAR(KxLRotation2fAngle(&out), 0.2, 1e-15);
}

}  // namespace

}  // namespace rotation_test
