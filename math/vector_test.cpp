/*
 * Checks the 3D and 2D vector operations, the scalar helpers and the maths tolerances against
 * small inputs whose results can be worked out by hand. Results are compared exactly where the
 * arithmetic is predictable, and with EXPECT_DOUBLE_EQ or EXPECT_NEAR where roots or trigonometry
 * may round. Tests that use typed values, strings or pointer vectors create a KxTestRuntimeScope
 * first, so it is destroyed after those objects. The tolerance test changes process-wide values
 * and puts them back, so the other tests do not depend on running before it.
 */
#include "math/vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "math/matrix.h"
#include "runtime/data.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "testing/runtime_scope.h"

namespace vector_test {

namespace {

// NaN compares unequal even to itself, so a NaN result has to be tested with std::isnan and not
// with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Copies the text into a standard string that gtest can compare. A null data pointer becomes an
// empty string, because std::u16string must not be built from null.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData(), s.GetLength()) : std::u16string();
}

// The operations share one destination. That works because a braced list is evaluated from left to
// right and each result is copied into its Case before the next call overwrites out.
TEST(KxLVec3f, Arithmetic) {
    const KxLVec3f a = {1, 2, 3}, b = {4, -5, 6};
    KxLVec3f out;
    struct Case {
        const char* name;
        KxLVec3f result;
        KxLVec3f expected;
    };
    KxLVec3f m;
    const KxLMatrix3f twice = {{2, 0, 0, 0, 2, 0, 0, 0, 2}};
    // The cross product, for example, is (2*6 - 3*-5, 3*4 - 1*6, 1*-5 - 2*4) = (27, 6, -13).
    const Case cases[] = {
        {"add", *KxLVec3fAdd(&out, &a, &b), {5, -3, 9}},
        {"add into", *KxLVec3fAddInto(&a, &out, &b), {5, -3, 9}},
        {"difference", *KxLVec3fDifference(&out, &a, &b), {-3, 7, -3}},
        {"difference into", *KxLVec3fDifferenceInto(&a, &out, &b), {-3, 7, -3}},
        {"subtract", *KxLVec3fSubtract(&out, &a, &b), {-3, 7, -3}},
        {"scale", *KxLVec3fScale(&out, &a, 2), {2, 4, 6}},
        {"scale left", *KxLVec3fScaleLeft(&out, 2, &a), {2, 4, 6}},
        {"scale into", *KxLVec3fScaleInto(&a, &out, -1), {-1, -2, -3}},
        {"divide", *KxLVec3fDivide(&out, &b, 2), {2, -2.5, 3}},
        {"negate", *KxLVec3fNegate(&a, &out), {-1, -2, -3}},
        {"negated", *KxLVec3fNegated(&out, &b), {-4, 5, -6}},
        {"cross", *KxLVec3fCross(&a, &out, &b), {27, 6, -13}},
        {"reciprocal", *KxLVec3fReciprocal(&b, &out), {0.25, -0.2, 1.0 / 6}},
        {"times matrix", *KxLVec3fTimesMatrix(&m, &a, &twice), {2, 4, 6}},
        {"unit x", *KxLVec3fUnitX(&out), {1, 0, 0}},
        {"unit y", *KxLVec3fUnitY(&out), {0, 1, 0}},
        {"unit z", *KxLVec3fUnitZ(&out), {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(KxLVec3fEquals(&c.result, &c.expected));
    }
    KxLVec3f s = a;
    // The returned pointer must be the operand itself, since the scaling is done in place.
    EXPECT_EQ(KxLVec3fScaleInPlace(&s, 3), &s);
    EXPECT_EQ(s.z, 9);
    const KxLVec3f zero = {0, 0, 0};
    // Negation has to flip the sign bit. Computing 0 - x would give +0 here, which EXPECT_EQ
    // cannot tell from -0.
    KxLVec3fNegate(&zero, &out);
    EXPECT_TRUE(std::signbit(out.x) && std::signbit(out.y) && std::signbit(out.z)) << "0 becomes -0";
    KxLVec3fDivide(&out, &a, 0);
    EXPECT_TRUE(std::isinf(out.x)) << "no test of the divisor";
}

TEST(KxLVec3f, Normalisation) {
    // The sevens make a component that was not written show up as a failure.
    KxLVec3f out = {7, 7, 7};
    EXPECT_EQ(KxLVec3fSetNormalised(&out, 0, 0, -5), 5);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, -1);
    EXPECT_EQ(KxLVec3fSetNormalised(&out, 0, 0, 0), 0);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0);
    KxLVec3f v = {3, 0, 4};
    EXPECT_EQ(KxLVec3fNormalise(&v), 5);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    EXPECT_DOUBLE_EQ(v.z, 0.8);
    // Dividing by the zero length would turn these components into NaN. The negative zero also
    // shows that the vector is not overwritten with plain zeros.
    KxLVec3f zero = {0, -0.0, 0};
    EXPECT_EQ(KxLVec3fNormalise(&zero), 0);
    EXPECT_TRUE(std::signbit(zero.y)) << "the zero vector is left as it was";
    // A NaN length is not equal to zero, so the division goes ahead and spreads NaN to y and z as
    // well, 0 / NaN being NaN.
    KxLVec3f nan = {kNaN, 0, 0};
    EXPECT_TRUE(std::isnan(KxLVec3fNormalise(&nan)));
    EXPECT_TRUE(std::isnan(nan.x) && std::isnan(nan.y) && std::isnan(nan.z));
    EXPECT_EQ(KxLVec3fLength(&v), 1);
}

TEST(KxLVec3f, Comparisons) {
    const KxLVec3f a = {1, 2, 3}, b = {1.5, 2, 3}, nan = {kNaN, 2, 3};
    EXPECT_TRUE(KxLVec3fEquals(&a, &a));
    EXPECT_FALSE(KxLVec3fEquals(&nan, &nan));
    // The x components differ by exactly 0.5, a value doubles hold without rounding, so this shows
    // that the tolerance itself is still accepted.
    EXPECT_TRUE(KxLVec3fNear(&a, &b, 0.5));
    EXPECT_FALSE(KxLVec3fNear(&a, &b, 0.49));
    EXPECT_FALSE(KxLVec3fNear(&nan, &nan, 1));
    EXPECT_TRUE(KxLVec3fWithinDistance(&a, &b, 0.5));
    EXPECT_FALSE(KxLVec3fWithinDistance(&a, &b, 0.49));
    // The tolerance is not compared with the angle itself: 1e-7 is far above 1e-12 and still
    // passes. A second-order quantity fits both results, as 1 - cos is about 5e-15 for 1e-7
    // radians and 5e-11 for 1e-5.
    const KxLVec3f x = {1, 0, 0}, close = {std::cos(1e-7), std::sin(1e-7), 0},
                   far = {std::cos(1e-5), std::sin(1e-5), 0};
    EXPECT_TRUE(KxLVec3fWithinAngle(&x, &close, 1e-12));
    EXPECT_FALSE(KxLVec3fWithinAngle(&x, &far, 1e-12));
    // Lengths 10 and 5 with the same 1e-7 radians between them: normalising first must remove the
    // effect of length.
    const KxLVec3f longX = {10, 0, 0}, longClose = {5 * close.x, 5 * close.y, 0};
    EXPECT_TRUE(KxLVec3fWithinAngleNormalised(&longX, &longClose, 1e-12));
    EXPECT_TRUE(KxLVec3fIsFinite(&a));
    EXPECT_FALSE(KxLVec3fIsFinite(&nan));
    const KxLVec3f inf = {1, kInf, 0};
    EXPECT_FALSE(KxLVec3fIsFinite(&inf));
}

TEST(KxLVec3f, Angles) {
    const KxLVec3f x = {1, 0, 0}, y = {0, 1, 0}, z = {0, 0, 1}, minusZ = {0, 0, -1};
    // The dot product with x is 1.0000001, which is outside the domain of acos and would give NaN
    // if it were passed on.
    const KxLVec3f overlong = {1.0000001, 0, 0};
    EXPECT_EQ(KxLVec3fAngle(&x, &overlong), 0) << "the dot product is clamped";
    EXPECT_DOUBLE_EQ(KxLVec3fAngle(&x, &y), M_PI / 2);
    // The zero vector stays zero when normalised, so its dot product is 0 and the angle comes out
    // as acos(0), a quarter turn.
    const KxLVec3f zero = {0, 0, 0}, longY = {0, 3, 0};
    EXPECT_DOUBLE_EQ(KxLVec3fAngleNormalised(&x, &zero), M_PI / 2);
    EXPECT_DOUBLE_EQ(KxLVec3fAngleNormalised(&x, &longY), M_PI / 2);

    // x cross y is +z, so the triple product is 1 with z as the axis and -1 with minusZ, which
    // turns the same quarter turn negative.
    EXPECT_DOUBLE_EQ(KxLVec3fSignedAngle(&x, &y, &z), M_PI / 2);
    EXPECT_DOUBLE_EQ(KxLVec3fSignedAngle(&x, &y, &minusZ), -M_PI / 2);
    const double same = KxLVec3fSignedAngle(&x, &x, &z);
    EXPECT_EQ(same, 0);
    EXPECT_FALSE(std::signbit(same)) << "a = b gives +0";
    // Beyond the 0.70710678118655 bounds the sine of the cross product gives the angle.
    for (double angle : {0.1, 0.5, M_PI / 4, 1.0, 2.0, 3 * M_PI / 4, 3.0, -0.3, -2.5}) {
        SCOPED_TRACE(angle);
        // b is x turned about z by the given angle, so the signed angle must return that number,
        // sign included.
        const KxLVec3f b = {std::cos(angle), std::sin(angle), 0};
        EXPECT_NEAR(KxLVec3fSignedAngle(&x, &b, &z), angle, 1e-12);
        // The lengths 2, 4 and 9 differ so that leaving any one operand without normalisation
        // would disturb the result.
        const KxLVec3f longB = {4 * b.x, 4 * b.y, 0}, longX = {2, 0, 0}, longZ = {0, 0, 9};
        EXPECT_NEAR(KxLVec3fSignedAngleNormalised(&longX, &longB, &longZ), angle, 1e-12);
    }
    // Opposite vectors have a zero cross product. The triple product is then not below zero, so
    // the half turn is reported as +pi.
    const KxLVec3f minusX = {-1, 0, 0};
    EXPECT_DOUBLE_EQ(KxLVec3fSignedAngle(&x, &minusX, &z), M_PI);
}

TEST(KxLVec3f, HomogeneousForms) {
    const KxLVec3f a = {1, 2, 3};
    double h[4];
    KxLVec3fHomogenise(h, &a, 2);
    EXPECT_EQ(h[0], 2);
    EXPECT_EQ(h[1], 4);
    EXPECT_EQ(h[2], 6);
    EXPECT_EQ(h[3], 2);
    KxLVec3f out;
    KxLVec3fDehomogenise(h, &out);
    EXPECT_TRUE(KxLVec3fEquals(&out, &a));
    // With w = 0 there is no finite point to divide out, so x, y and z are expected back as they
    // stand.
    const double atInfinity[4] = {2, 4, 6, 0};
    KxLVec3fDehomogenise(atInfinity, &out);
    const KxLVec3f unchanged = {2, 4, 6};
    EXPECT_TRUE(KxLVec3fEquals(&out, &unchanged));
}

TEST(KxLVec3f, TypedValues) {
    const KxTestRuntimeScope runtime;
    const KxLVec3f a = {1.5, -2, 3};
    KxUData data;
    // The value starts as a 2D point, so the conversion has to replace the kind as well as the
    // numbers.
    data.SetPoint2(9, 9);
    KxLVec3fToData(&a, &data);
    ASSERT_EQ(data.GetType(), KxUData::ePoint3);
    KxLVec3f out = {0, 0, 0};
    KxLVec3fFromData(&out, &data);
    EXPECT_TRUE(KxLVec3fEquals(&out, &a));
    KxUData other;
    other.SetPoint2(5, 6);
    // A value of another kind must leave the destination alone, and these numbers make a write
    // visible.
    KxLVec3f untouched = {7, 8, 9};
    KxLVec3fFromData(&untouched, &other);
    EXPECT_EQ(untouched.x, 7);
    EXPECT_EQ(untouched.z, 9);
}

TEST(KxLVec3f, Text) {
    const KxTestRuntimeScope runtime;
    const KxLVec3f a = {1, 2, 3};
    KxUString text;
    EXPECT_EQ(KxLVec3fToString(&a, &text), &text);
    EXPECT_EQ(Text(text), u"(1.0000000000000000, 2.0000000000000000, 3.0000000000000000)");
    // The values -0.5 and 12345.125 are exact in binary, so their decimals end in zeros, while
    // 1e-17 is too small for sixteen decimals. Reusing text also shows that old content is
    // replaced, not appended to.
    const KxLVec3f b = {-0.5, 1e-17, 12345.125};
    KxLVec3fToString(&b, &text);
    EXPECT_EQ(Text(text), u"(-0.5000000000000000, 0.0000000000000000, 12345.1250000000000000)");
}

TEST(KxLVec2f, MirrorsTheThreeDimensionalOperations) {
    const KxLVec2f a = {1, 2}, b = {4, -6};
    KxLVec2f out;
    struct Case {
        const char* name;
        KxLVec2f result;
        KxLVec2f expected;
    };
    const Case cases[] = {
        {"zero", *KxLVec2fSetZero(&out), {0, 0}},
        {"unit x", *KxLVec2fUnitX(&out), {1, 0}},
        {"unit y", *KxLVec2fUnitY(&out), {0, 1}},
        {"add", *KxLVec2fAdd(&out, &a, &b), {5, -4}},
        {"subtract", *KxLVec2fSubtract(&out, &a, &b), {-3, 8}},
        {"scale", *KxLVec2fScale(&out, &a, 3), {3, 6}},
        {"scale left", *KxLVec2fScaleLeft(&out, 3, &a), {3, 6}},
        {"divide", *KxLVec2fDivide(&out, &b, 2), {2, -3}},
        {"negate", *KxLVec2fNegate(&a, &out), {-1, -2}},
        {"reciprocal", *KxLVec2fReciprocal(&b, &out), {0.25, -1.0 / 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.x, c.expected.x);
        EXPECT_EQ(c.result.y, c.expected.y);
    }
    KxLVec2f v = {3, 4};
    EXPECT_EQ(KxLVec2fLength(&v), 5);
    EXPECT_EQ(KxLVec2fNormalise(&v), 5);
    EXPECT_DOUBLE_EQ(v.x, 0.6);
    KxLVec2f zero = {0, 0};
    EXPECT_EQ(KxLVec2fNormalise(&zero), 0);
    EXPECT_EQ(KxLVec2fSetNormalised(&out, 0, 0), 0);
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(KxLVec2fSetNormalised(&out, 0, -2), 2);
    EXPECT_EQ(out.y, -1);
    const KxLVec2f three = {0, 3};
    KxLVec2fNormalised(&three, &out);
    EXPECT_EQ(out.y, 1);
    // Here 0 / 0 gives NaN, unlike KxLVec2fNormalise above, which tests for a zero length.
    KxLVec2fNormalised(&zero, &out);
    EXPECT_TRUE(std::isnan(out.x)) << "no zero test";
    EXPECT_TRUE(KxLVec2fNear(&a, &a, 0));
    // The difference is (-3, 8), whose length is the root of 73, about 8.54. A test by component
    // would already accept 8, so this pair tells distance from per-axis nearness.
    EXPECT_FALSE(KxLVec2fWithinDistance(&a, &b, 8));
    EXPECT_TRUE(KxLVec2fWithinDistance(&a, &b, 9));
    const KxLVec2f x = {1, 0}, y = {0, 1}, longX = {3, 0}, overlong = {1.0000001, 0};
    EXPECT_TRUE(KxLVec2fWithinAngle(&x, &x, 0));
    EXPECT_TRUE(KxLVec2fWithinAngleNormalised(&x, &longX, 0));
    EXPECT_EQ(KxLVec2fAngle(&x, &overlong), 0);
    EXPECT_DOUBLE_EQ(KxLVec2fAngleNormalised(&longX, &three), M_PI / 2);
    const KxLVec2f nan = {kNaN, 0};
    EXPECT_FALSE(KxLVec2fIsFinite(&nan));
    EXPECT_TRUE(KxLVec2fIsFinite(&y));
}

TEST(KxLVec2f, SignedAngleTakesItsSignFromTheReference) {
    const KxLVec2f x = {1, 0}, y = {0, 1}, down = {0, -1}, up = {0, 1};
    // The sign comes from b . ref alone: y . down is -1 and y . up is +1, while the angle between
    // x and y stays the same.
    EXPECT_DOUBLE_EQ(KxLVec2fSignedAngle(&x, &y, &down), -M_PI / 2);
    EXPECT_DOUBLE_EQ(KxLVec2fSignedAngle(&x, &y, &up), M_PI / 2);
    const KxLVec2f longX = {5, 0}, longY = {0, 2};
    EXPECT_DOUBLE_EQ(KxLVec2fSignedAngleNormalised(&longX, &longY, &down), -M_PI / 2);
}

TEST(KxLVec2f, HomogeneousDataAndText) {
    const KxTestRuntimeScope runtime;
    const KxLVec2f a = {1, 2};
    double h[3];
    KxLVec2fHomogenise(h, &a, 4);
    EXPECT_EQ(h[0], 4);
    EXPECT_EQ(h[1], 8);
    EXPECT_EQ(h[2], 4);
    KxLVec2f out;
    KxLVec3fDehomogenise2(h, &out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    const double atInfinity[3] = {3, 5, 0};
    KxLVec3fDehomogenise2(atInfinity, &out);
    EXPECT_EQ(out.x, 3);
    EXPECT_EQ(out.y, 5);

    KxUData data;
    KxLVec2fToData(&a, &data);
    EXPECT_EQ(data.GetType(), KxUData::ePoint2);
    KxLVec2f back = {0, 0};
    KxLVec2fFromData(&back, &data);
    EXPECT_EQ(back.x, 1);
    EXPECT_EQ(back.y, 2);
    KxUData point3;
    point3.SetPoint3(7, 8, 9);
    KxLVec2f untouched = {-1, -2};
    KxLVec2fFromData(&untouched, &point3);
    EXPECT_EQ(untouched.x, -1);
    EXPECT_EQ(untouched.y, -2);

    KxUString text;
    KxLVec2fToString(&a, &text);
    EXPECT_EQ(Text(text), u"(1.0000000000000000, 2.0000000000000000)");
}

TEST(KxLVec2f, ListsOwnCopiesOfTheirPoints) {
    const KxTestRuntimeScope runtime;
    KxLVec2f points[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
    void* source[4] = {&points[0], &points[1], &points[2], &points[3]};
    KxUVoidPtrVector list;
    // The ranges are half-open, so the first call appends three points and the second appends the
    // fourth behind them.
    KxLVec2fListAppendCopies(&list, source, source + 3);
    KxLVec2fListAppendCopies(&list, source + 3, source + 4);
    // A fatal assertion, because the loop below would read past the end of a shorter list.
    ASSERT_EQ(list.GetLength(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(list[i], source[i]) << "a copy, not the caller's point";
        EXPECT_EQ(static_cast<KxLVec2f*>(list[i])->x, points[i].x);
        EXPECT_EQ(static_cast<KxLVec2f*>(list[i])->y, points[i].y);
    }
    // Changing the caller's point afterwards must not reach the copy in the list.
    points[0].x = 99;
    EXPECT_EQ(static_cast<KxLVec2f*>(list[0])->x, 1);
    KxLVec2fListAppendCopies(&list, source, source);
    EXPECT_EQ(list.GetLength(), 4);

    // Removes indices 1 and 2, so {1, 2} and {7, 8} remain and the last point moves down to index
    // 1.
    KxLOwnedArrayErase(&list, 1, 3);
    ASSERT_EQ(list.GetLength(), 2);
    EXPECT_EQ(static_cast<KxLVec2f*>(list[0])->y, 2);
    EXPECT_EQ(static_cast<KxLVec2f*>(list[1])->y, 8);
    // The point is deleted by hand, so its slot must be cleared before the erase below or it would
    // be deleted twice.
    delete static_cast<KxLVec2f*>(list[0]);
    list[0] = nullptr;  // null elements are skipped
    KxLOwnedArrayErase(&list, 0, 2);
    EXPECT_EQ(list.GetLength(), 0);
}

TEST(KxLScalars, Round) {
    // Rounding halves to even, or taking floor(x + 0.5), would give -2 here.
    EXPECT_EQ(KxLRound(-2.5), -3);
    EXPECT_EQ(KxLRound(2.5), 3);
    EXPECT_EQ(KxLRound(2.4), 2);
    EXPECT_EQ(KxLRound(-0.4), 0);
    // EXPECT_EQ treats -0 and 0 as equal, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(KxLRound(-0.4))) << "-0.4 rounds to -0";
    EXPECT_TRUE(std::isnan(KxLRound(kNaN)));
}

TEST(KxLScalars, FactorialAndBinomial) {
    EXPECT_EQ(KxLFactorial(0), 1);
    EXPECT_EQ(KxLFactorial(9), 362880);
    EXPECT_EQ(KxLFactorial(10), 3628800);
    EXPECT_EQ(KxLFactorial(12), 479001600);
    EXPECT_EQ(KxLFactorial(-1), 0) << "a negative argument never indexes the table";
    EXPECT_EQ(KxLFactorial(-1000000), 0);
    struct Case {
        int32_t n, k;
        double expected;
    };
    // The pair (-2, -2) shows that the test for negative arguments comes before the n = k case,
    // which otherwise gives 1.
    const Case cases[] = {{5, 2, 10},   {3, 5, 0},  {0, 0, 1},  {0, 3, 0},   {7, 7, 1}, {7, 0, 1},
                          {12, 6, 924}, {-1, 0, 0}, {3, -1, 0}, {-2, -2, 0}, {-3, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " over " << c.k);
        EXPECT_EQ(KxLBinomial(c.n, c.k), c.expected);
    }
}

TEST(KxLScalars, LowestBitIndex) {
    EXPECT_EQ(KxLLowestBitIndex(0), 0);
    EXPECT_EQ(KxLLowestBitIndex(1), 1);
    // 12 is binary 1100, with two trailing zeros, so the one-based position is 3.
    EXPECT_EQ(KxLLowestBitIndex(12), 3);
    EXPECT_EQ(KxLLowestBitIndex(0x80000000u), 32);
}

TEST(KxLScalars, ColourBytes) {
    const double components[] = {1.5, -0.2, 0.5, 0.999, kNaN, 1.0, 0.0, -kInf, kInf};
    // The product is truncated, not rounded: 0.5 * 255 = 127.5 gives 127 and 0.999 * 255 = 254.745
    // gives 254.
    const uint8_t expected[] = {255, 0, 127, 254, 0, 255, 0, 0, 255};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(KxLColourComponentToByte(components, i), expected[i]);
    }
}

TEST(KxLMaths, Tolerances) {
    // The defaults are checked before any setter runs, so this relies on no earlier code in the
    // process having changed them.
    EXPECT_EQ(KxLMathsEpsilon(), 1e-6);
    EXPECT_EQ(KxLMathsEpsilonSquared(), 1e-12);
    EXPECT_EQ(KxLMathsLengthEpsilon(), 1e-10);
    EXPECT_EQ(KxLSetMathsEpsilon(2e-6), 2e-6);
    EXPECT_EQ(KxLMathsEpsilon(), 2e-6);
    EXPECT_EQ(KxLSetMathsEpsilonSquared(3e-12), 3e-12);
    EXPECT_EQ(KxLMathsEpsilonSquared(), 3e-12);
    EXPECT_EQ(KxLSetMathsLengthEpsilon(4e-10), 4e-10);
    EXPECT_EQ(KxLMathsLengthEpsilon(), 4e-10);
    // Other code in the process reads these values. The checks above are non-fatal, so the
    // restoring calls run even when one fails.
    KxLSetMathsEpsilon(1e-6);
    KxLSetMathsEpsilonSquared(1e-12);
    KxLSetMathsLengthEpsilon(1e-10);
}

}  // namespace

}  // namespace vector_test
