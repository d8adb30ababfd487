/*
 * Checks determinants, inverses, solves, eigen-decompositions and factorisations against values
 * worked by hand, and against identities that hold for random input, such as a matrix times its
 * inverse. The tests share only kNaN, and the generators are local with constant seeds, so the
 * tests do not depend on their order. On failure paths the outputs are usually filled beforehand
 * with recognisable values, which shows whether a rejected call left them alone or replaced them
 * with the identity.
 */
#include "math/matrix_inverse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "math/random_values_test.h"
#include "math/rotation.h"

namespace matrix_inverse_test {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(KxLMatrixInverse, Determinants) {
    const KxLMatrix3f m = {{2, 0, 1, 1, 3, 2, 1, 1, 2}};
    EXPECT_EQ(KxLMatrix3fDeterminant(&m), 6);  // 2(6 - 2) - 0 + 1(1 - 3)
    const KxLMatrix4f m4 = {{1, 0, 0, 2, 0, 2, 0, 0, 0, 0, 3, 0, 1, 0, 0, 1}};
    EXPECT_EQ(KxLMatrix4fDeterminant(&m4), -6);  // 2 * 3 * det((1, 2), (1, 1))
    // det(AB) = det(A) det(B) needs no reference values and brings in all sixteen elements, which
    // the sparse matrix above does not.
    std::mt19937 random(9);
    std::uniform_real_distribution<double> value(-2, 2);
    for (int trial = 0; trial < 20; ++trial) {
        KxLMatrix4f a, b, ab;
        for (double& e : a.m) e = value(random);
        for (double& e : b.m) e = value(random);
        KxLMatrix4fMultiply(&ab, &a, &b);
        EXPECT_NEAR(KxLMatrix4fDeterminant(&ab), KxLMatrix4fDeterminant(&a) * KxLMatrix4fDeterminant(&b),
                    1e-9);
    }
}

TEST(KxLMatrixInverse, ThreeByThree) {
    const KxLMatrix3f diag = {{2, 0, 0, 0, 4, 0, 0, 0, 8}};
    const KxLMatrix3f expected = {{0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125}};
    KxLMatrix3f out;
    KxLMatrix3fInverse(&diag, &out);
    EXPECT_TRUE(KxLMatrixExactEquals(&out, &expected));

    struct Case {
        const char* name;
        KxLMatrix3f m;
    };
    // Three ways to be singular: a row with nothing to scale by, no non-zero element at all, and a
    // zero pivot that turns up in the second column although no row is zero.
    const Case singular[] = {
        {"zero row", {{1, 2, 3, 0, 0, 0, 4, 5, 6}}},
        {"zero matrix", {{0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        {"equal rows, zero pivot", {{1, 0, 0, 1, 0, 0, 0, 0, 1}}},
    };
    for (const Case& c : singular) {
        SCOPED_TRACE(c.name);
        // Setting all bits makes the elements NaN, so one that the inverse failed to write would
        // fail the identity check.
        std::memset(&out, 0xFF, sizeof out);
        KxLMatrix3fInverse(&c.m, &out);
        EXPECT_TRUE(KxLMatrix3fIsIdentity(&out));
        KxLMatrix3f untouched = {{9, 9, 9, 9, 9, 9, 9, 9, 9}};
        EXPECT_FALSE(KxLMatrix3fInverseAdjugate(&c.m, &untouched));
        EXPECT_EQ(untouched.m[4], 9) << "the fast path writes nothing when it rejects";
    }

    // Rejected by the relative test but accepted by the LU decomposition: the LU result.
    const double e = std::ldexp(1.0, -52);
    // The determinant is (1 + e) - 1 = 2^-52, about 2.2e-16, against terms near 1, so the relative
    // limit of 1e-15 rejects it. Elimination still leaves the pivot e, which is not exactly 0, so
    // the LU path gives an answer.
    const KxLMatrix3f nearly = {{1, 1, 0, 1, 1 + e, 0, 0, 0, 1}};
    KxLMatrix3f scratch;
    EXPECT_FALSE(KxLMatrix3fInverseAdjugate(&nearly, &scratch));
    KxLMatrix3fInverse(&nearly, &out);
    // The upper block inverts to (1 + e, -1; -1, 1) / e, with elements near 2^52 or 4.5e15.
    // Doubles are up to 1 apart there, so 4 is a tight tolerance.
    EXPECT_NEAR(out.m[0], (1 + e) / e, 4);
    EXPECT_NEAR(out.m[1], -1 / e, 4);
    EXPECT_EQ(out.m[8], 1);

    std::mt19937 random(1);
    std::uniform_real_distribution<double> value(-5, 5);
    for (int trial = 0; trial < 50; ++trial) {
        KxLMatrix3f m, product, identity;
        for (double& e : m.m) e = value(random);
        KxLMatrix3fInverse(&m, &out);
        KxLMatrix3fMultiply(&product, &m, &out);
        EXPECT_TRUE(KxLMatrix3fNear(&product, KxLMatrix3fSetIdentity(&identity), 1e-9));
    }
}

TEST(KxLMatrixInverse, FourByFour) {
    const KxLVec3f t = {1, 2, 3}, minusT = {-1, -2, -3};
    KxLMatrix4f translation, out, expected;
    KxLMatrix4fSetTranslation(&translation, &t);
    KxLMatrix4fInverse(&translation, &out);
    // The expected matrix is filled inside this argument list and used again for the affine
    // result, so this check has to come first.
    EXPECT_TRUE(KxLMatrix4fExactEquals(&out, KxLMatrix4fSetTranslation(&expected, &minusT)));
    KxLMatrix4f affineOut;
    EXPECT_TRUE(KxLMatrix4fInverseAffine(&translation, &affineOut));
    EXPECT_TRUE(KxLMatrix4fExactEquals(&affineOut, &expected));

    // A perspective projection (row-vector form) goes through the LU path.
    const double n = 0.5, f = 100, r = 0.4, top = 0.3;
    const KxLMatrix4f perspective = {
        {n / r, 0, 0, 0, 0, n / top, 0, 0, 0.1, -0.2, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n), 0}};
    KxLMatrix4fInverse(&perspective, &out);
    KxLMatrix4f product, identity;
    KxLMatrix4fSetIdentity(&identity);
    KxLMatrix4fMultiply(&product, &perspective, &out);
    EXPECT_TRUE(KxLMatrix4fNear(&product, &identity, 1e-12));
    KxLMatrix4fMultiply(&product, &out, &perspective);
    EXPECT_TRUE(KxLMatrix4fNear(&product, &identity, 1e-12));

    const KxLMatrix4f zero = {};
    KxLMatrix4fInverse(&zero, &out);
    EXPECT_TRUE(KxLMatrix4fIsIdentity(&out));
    // Column 3 is (0, 0, 0, 1), so the form is affine, but the linear part is zero. The general
    // inverse then returns the whole identity: the translation 5 is dropped, not negated.
    KxLMatrix4f singularAffine = {};
    singularAffine.m[15] = 1;
    singularAffine.m[12] = 5;
    EXPECT_FALSE(KxLMatrix4fInverseAffine(&singularAffine, &affineOut));
    KxLMatrix4fInverse(&singularAffine, &out);
    EXPECT_TRUE(KxLMatrix4fIsIdentity(&out));
}

TEST(KxLMatrixInverse, TwoByTwoAndSolve) {
    // The true inverse has 1e7 on its diagonal, but the 2x2 limit looks at the determinant alone.
    // A uniform scale below 1e-6 therefore comes back as the identity.
    const KxLMatrix2f tiny = {{1e-7, 0, 0, 1e-7}};
    KxLMatrix2f out;
    KxLMatrix2fInverse(&tiny, &out);
    EXPECT_TRUE(KxLMatrix2fIsIdentity(&out)) << "determinant 1e-14 is below the absolute 1e-12";
    const KxLMatrix2f m = {{2, 1, 1, 1}};
    KxLMatrix2fInverse(&m, &out);
    const KxLMatrix2f expected = {{1, -1, -1, 2}};
    EXPECT_TRUE(KxLMatrix2fNear(&out, &expected, 0));

    const KxLVec2f b = {3, 2};
    KxLVec2f x = {7, 7};
    EXPECT_TRUE(KxLMatrix2fSolve(&m, &b, &x));
    EXPECT_EQ(x.x, 1);  // 2 x0 + x1 = 3, x0 + x1 = 2
    EXPECT_EQ(x.y, 1);
    const KxLMatrix2f singular = {{1, 2, 2, 4}};
    x = {7, 8};
    EXPECT_FALSE(KxLMatrix2fSolve(&singular, &b, &x));
    EXPECT_EQ(x.x, 7);
    EXPECT_EQ(x.y, 8);
    // An unsymmetric matrix tells the column form from the row form: x1 = 2 gives x0 = 3 - 4 = -1,
    // while x M = b would give (3, -4).
    const KxLMatrix2f column = {{1, 2, 0, 1}};  // x0 + 2 x1 = 3, x1 = 2
    EXPECT_TRUE(KxLMatrix2fSolve(&column, &b, &x));
    EXPECT_EQ(x.x, -1);
    EXPECT_EQ(x.y, 2);
}

TEST(KxLMatrixInverse, LuKernels) {
    // Element 0 is 0, so rows must be exchanged before the first division. The system reads x1 =
    // 1, x0 = 2, 2 x2 = 6, 4 x3 = 8. The decomposition replaces a with its factors and records the
    // exchanges in index; the solve needs both together.
    double a[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 4};
    int32_t index[4];
    ASSERT_TRUE(KxLLuDecompose4(a, index));
    double b[4] = {1, 2, 6, 8};
    KxLLuSolve4(a, index, b);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 1);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(b[3], 2);
    // Row 1 is twice row 0, so eliminating column 0 leaves 0 in column 1. Row 2 has 0 there too,
    // and no second pivot remains.
    double singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    int32_t index3[3];
    EXPECT_FALSE(KxLLuDecompose3(singular, index3));
    // Equal scaled pivots: the later row wins, so rows 0 and 1 swap.
    double tie[9] = {1, 1, 0, 1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(KxLLuDecompose3(tie, index3));
    EXPECT_EQ(index3[0], 1);
    double rhs[3] = {2, 3, 5};
    KxLLuSolve3(tie, index3, rhs);
    EXPECT_EQ(rhs[0], 3);
    EXPECT_EQ(rhs[1], -1);
    EXPECT_EQ(rhs[2], 5);
}

TEST(KxLMatrixInverse, EigenSymmetric) {
    const KxLMatrix3f diag = {{3, 0, 0, 0, 1, 0, 0, 0, 2}};
    double values[3];
    KxLMatrix3f vectors;
    // With nothing off the diagonal to rotate away, the values keep the diagonal's order; other
    // input promises no order.
    ASSERT_TRUE(KxLMatrix3fEigenSymmetric(&diag, values, &vectors));
    EXPECT_EQ(values[0], 3);
    EXPECT_EQ(values[1], 1);
    EXPECT_EQ(values[2], 2);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&vectors));

    const KxLMatrix3f s = {{4, 1, 2, 1, 3, 0.5, 2, 0.5, 5}};
    ASSERT_TRUE(KxLMatrix3fEigenSymmetric(&s, values, &vectors));
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Components of column k lie three apart. S v must equal lambda v, and the length check is
        // needed because a zero vector would also satisfy that.
        const KxLVec3f v = {vectors.m[k], vectors.m[3 + k], vectors.m[6 + k]};
        KxLVec3f sv;
        KxLMatrix3fTransformColumn(&sv, &s, &v);
        const KxLVec3f lv = {values[k] * v.x, values[k] * v.y, values[k] * v.z};
        EXPECT_TRUE(KxLVec3fNear(&sv, &lv, 1e-12));
        EXPECT_NEAR(KxLVec3fLength(&v), 1, 1e-14);
    }

    const KxLMatrix2f s2 = {{2, 1, 1, 2}};
    double values2[2];
    KxLMatrix2f vectors2;
    ASSERT_TRUE(KxLMatrix2fEigenSymmetric(&s2, values2, &vectors2));
    // The eigenvalues are 2 - 1 and 2 + 1, in either order, hence the minimum and maximum.
    EXPECT_NEAR(std::fmin(values2[0], values2[1]), 1, 1e-15);
    EXPECT_NEAR(std::fmax(values2[0], values2[1]), 3, 1e-15);

    // Non-finite input does not converge, and the wrappers then write nothing.
    const KxLMatrix3f bad = {{1, kNaN, 0, kNaN, 1, 0, 0, 0, 1}};
    double untouched[3] = {7, 7, 7};
    KxLMatrix3f vectorsUntouched = diag;
    EXPECT_FALSE(KxLMatrix3fEigenSymmetric(&bad, untouched, &vectorsUntouched));
    EXPECT_EQ(untouched[0], 7);
    EXPECT_TRUE(KxLMatrixExactEquals(&vectorsUntouched, &diag));
    const KxLMatrix2f bad2 = {{1, kNaN, kNaN, 1}};
    EXPECT_FALSE(KxLMatrix2fEigenSymmetric(&bad2, values2, &vectors2));
}

TEST(KxLMatrixInverse, Factorisation) {
    KxLVec3f s;
    KxLMatrix3f r, u;
    const KxLMatrix3f diag = {{2, 0, 0, 0, 3, 0, 0, 0, 4}};
    KxLMatrix3fFactor(&diag, &s, &r, &u);
    EXPECT_EQ(s.x, 2);
    EXPECT_EQ(s.y, 3);
    EXPECT_EQ(s.z, 4);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&r));
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&u));
    // The determinant is -1 and u must be a proper rotation, so -I diag(1, -1, -1) is the answer.
    // All three scales turn negative, not only the one on the mirrored axis.
    const KxLMatrix3f mirror = {{-1, 0, 0, 0, 1, 0, 0, 0, 1}};
    KxLMatrix3fFactor(&mirror, &s, &r, &u);
    EXPECT_EQ(s.x, -1);
    EXPECT_EQ(s.y, -1);
    EXPECT_EQ(s.z, -1);
    const KxLMatrix3f flip = {{1, 0, 0, 0, -1, 0, 0, 0, -1}};
    EXPECT_TRUE(KxLMatrixExactEquals(&u, &flip));

    std::mt19937 random(77);
    std::uniform_real_distribution<double> magnitude(0.1, 10);
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE(trial);
        const KxLMatrix3f a1 = KxLTestRandomRotation(random), a2 = KxLTestRandomRotation(random);
        KxLVec3f scale = {magnitude(random), magnitude(random), magnitude(random)};
        // The flips cover both signs of the determinant; on multiples of 15 they cancel in the
        // determinant but both stay in the scale.
        if (trial % 3 == 0) scale.y = -scale.y;
        if (trial % 5 == 0) scale.x = -scale.x;
        KxLMatrix3f d, a;
        KxLMatrix3fSetScale(&d, &scale);
        KxLMatrix3fMultiply(&a, &a1, &d);
        KxLMatrix3fMultiply(&a, &a, &a2);
        // The factors are not compared with scale, a1 and a2, because the order of the stretches
        // is not fixed. Rebuilding r^T diag(s) r u tests the contract instead.
        KxLMatrix3fFactor(&a, &s, &r, &u);
        KxLMatrix3f rt, ds, back;
        KxLMatrix3fTranspose(&r, &rt);
        KxLMatrix3fSetScale(&ds, &s);
        KxLMatrix3fMultiply(&back, &rt, &ds);
        KxLMatrix3fMultiply(&back, &back, &r);
        KxLMatrix3fMultiply(&back, &back, &u);
        EXPECT_TRUE(KxLMatrix3fNear(&back, &a, 1e-9));
        EXPECT_NEAR(KxLMatrix3fDeterminant(&u), 1, 1e-9);
    }

    const KxLMatrix3f bad = {{kNaN, 0, 0, 0, 1, 0, 0, 0, 1}};
    KxLMatrix3fFactor(&bad, &s, &r, &u);
    EXPECT_TRUE(std::isnan(s.x) && std::isnan(s.y) && std::isnan(s.z));
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&r));
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&u));

    KxLVec2f s2;
    KxLMatrix2f r2, u2;
    const KxLMatrix2f m2 = {{0, 3, -2, 0}};  // a quarter turn after scaling by (2, 3)... in some frame
    KxLMatrix2fFactor(&m2, &s2, &r2, &u2);
    KxLMatrix2f rt2 = {{r2.m[0], r2.m[2], r2.m[1], r2.m[3]}}, ds2 = {{s2.x, 0, 0, s2.y}}, back2;
    KxLMatrix2fMultiply(&back2, &rt2, &ds2);
    KxLMatrix2fMultiply(&back2, &back2, &r2);
    KxLMatrix2fMultiply(&back2, &back2, &u2);
    EXPECT_TRUE(KxLMatrix2fNear(&back2, &m2, 1e-12));
    const KxLMatrix2f bad2 = {{kNaN, 0, 0, 1}};
    KxLMatrix2fFactor(&bad2, &s2, &r2, &u2);
    EXPECT_TRUE(std::isnan(s2.x) && std::isnan(s2.y));
    EXPECT_TRUE(KxLMatrix2fIsIdentity(&u2));

    const KxLMatrix4f m4 = {{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}};
    KxLVec3f t;
    KxLMatrix4fFactor(&m4, &s, &r, &u, &t);
    EXPECT_EQ(s.y, 3);
    EXPECT_EQ(t.x, 5);
    EXPECT_EQ(t.z, 7);
    const KxLMatrix3f m2d = {{2, 0, 9, 0, 3, 9, 5, 6, 1}};
    KxLVec2f t2;
    KxLMatrix3fFactor2D(&m2d, &s2, &r2, &u2, &t2);
    EXPECT_EQ(s2.x, 2);
    EXPECT_EQ(s2.y, 3);
    EXPECT_EQ(t2.x, 5);
    EXPECT_EQ(t2.y, 6);
}

TEST(KxLMatrixInverse, ProjectiveFactors) {
    const KxLMatrix4f affine = {{2, 1, 0, 0, 0, 3, 1, 0, 1, 0, 4, 0, 5, 6, 7, 1}};
    KxLMatrix4f p;
    KxLMatrix4fProjectiveFactor(&affine, &p);
    EXPECT_TRUE(KxLMatrix4fIsIdentity(&p));

    // The last column q of P solves A q = (0.5, 0, -1, 2), with A as built below. Here q = (0.2,
    // 0.1, -0.3, 2.5): row 2 gives 0.2 - 1.2 = -1, and row 3 gives 1 + 0.6 - 2.1 + 2.5 = 2.
    const KxLMatrix4f projective = {{2, 1, 0, 0.5, 0, 3, 1, 0, 1, 0, 4, -1, 5, 6, 7, 2}};
    KxLMatrix4fProjectiveFactor(&projective, &p);
    KxLMatrix4f a = projective, product;
    a.m[3] = a.m[7] = a.m[11] = 0;
    a.m[15] = 1;
    KxLMatrix4fMultiply(&product, &a, &p);
    EXPECT_TRUE(KxLMatrix4fNear(&product, &projective, 1e-12));
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p.m[4 * r + c], r == c ? 1 : 0);

    const KxLMatrix3f projective2 = {{2, 1, 0.5, 0, 3, -1, 5, 6, 2}};
    KxLMatrix3f p2;
    KxLMatrix3fProjectiveFactor(&projective2, &p2);
    KxLMatrix3f a2 = projective2, product2;
    a2.m[2] = a2.m[5] = 0;
    a2.m[8] = 1;
    KxLMatrix3fMultiply(&product2, &a2, &p2);
    EXPECT_TRUE(KxLMatrix3fNear(&product2, &projective2, 1e-12));
}

}  // namespace

}  // namespace matrix_inverse_test
