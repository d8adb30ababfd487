/*
 * Pins down the matrix conventions the rest of the library builds on: row-major storage, points as
 * row vectors multiplied from the left, and translation in the last row. Small matrices with
 * hand-worked results fix the layout and direction of the operations. Random matrices then compare
 * two routes to the same result, such as one product against two successive transforms, or an
 * in-place update against a full product. The helpers at the top supply random matrices, an
 * embedding of 3x3 into 4x4 and a string conversion; the tests share no mutable state.
 */
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "math/rotation.h"
#include "runtime/string.h"
#include "testing/runtime_scope.h"

namespace matrix_test {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A string without data becomes an empty std::u16string, since constructing one from a null
// pointer is not allowed.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData(), s.GetLength()) : std::u16string();
}

// The generator is taken by reference and advances with the call, so successive calls give
// different matrices and reordering them changes the test data. The last column is random too,
// which makes the result projective in general.
KxLMatrix4f RandomMatrix4(std::mt19937& random) {
    std::uniform_real_distribution<double> value(-3, 3);
    KxLMatrix4f m;
    for (double& e : m.m) e = value(random);
    return m;
}

KxLMatrix3f RandomMatrix3(std::mt19937& random) {
    std::uniform_real_distribution<double> value(-3, 3);
    KxLMatrix3f m;
    for (double& e : m.m) e = value(random);
    return m;
}

// Widens a linear map to 4x4 with zero translation, so that 3x3 operands can take part in full 4x4
// reference products.
KxLMatrix4f Embedded(const KxLMatrix3f& l) {
    const KxLVec3f zero = {0, 0, 0};
    KxLMatrix4f m;
    return *KxLMatrix4fFromLinearAndTranslation(&m, &l, &zero);
}

TEST(KxLMatrix, RowVectorConvention) {
    const double h = std::sqrt(0.5);
    // The components are x, y, z, w with sin 45 and cos 45 degrees in z and w, a turn of 90
    // degrees. As a row vector, (1, 0, 0) picks out row 0 of the matrix, which must be (0, 1, 0).
    const KxLRotation quarterAboutZ = {0, 0, h, h};
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, &quarterAboutZ);
    const KxLVec3f x = {1, 0, 0};
    KxLVec3f out;
    KxLMatrix3fTransformVector(&out, &x, &m);
    EXPECT_NEAR(out.x, 0, 1e-15);
    EXPECT_NEAR(out.y, 1, 1e-15);
    EXPECT_NEAR(out.z, 0, 1e-15);
    KxLMatrix3fMultiplyVector(&out, &x, &m);
    EXPECT_NEAR(out.y, 1, 1e-15);
    KxLMatrix3fTransformColumn(&out, &m, &x);
    EXPECT_NEAR(out.y, -1, 1e-15) << "a column vector turns the other way";

    KxLMatrix4f m4;
    KxLMatrix4fSetRotation(&m4, &quarterAboutZ);
    KxLMatrix4fTransformPoint(&out, &x, &m4);
    EXPECT_NEAR(out.y, 1, 1e-15);
    EXPECT_EQ(m4.m[15], 1);
    EXPECT_EQ(m4.m[3], 0);
    EXPECT_EQ(m4.m[12], 0);
}

TEST(KxLMatrix, ConstructionsWriteEveryElement) {
    const KxLVec3f s = {2, 3, 4};
    const KxLVec2f s2 = {5, 6}, t2 = {7, 8}, d = {0.6, 0.8};
    KxLMatrix3f m;
    KxLMatrix4f m4;
    // All bits set reads as NaN, so the first construction fails its comparison if it leaves an
    // element unwritten.
    std::memset(&m, 0xFF, sizeof m);
    std::memset(&m4, 0xFF, sizeof m4);
    struct Case3 {
        const char* name;
        KxLMatrix3f result;
        KxLMatrix3f expected;
    };
    // The calls run in list order on the same m, and the results are copied out as they go. Later
    // constructions thus start from their predecessor's elements: the 2D rotation has to clear the
    // 7 and 8 that the 2D translation left in the last row.
    const Case3 cases3[] = {
        {"identity", *KxLMatrix3fSetIdentity(&m), {{1, 0, 0, 0, 1, 0, 0, 0, 1}}},
        {"scale", *KxLMatrix3fSetScale(&m, &s), {{2, 0, 0, 0, 3, 0, 0, 0, 4}}},
        {"uniform scale", *KxLMatrix3fSetUniformScale(&m, -2), {{-2, 0, 0, 0, -2, 0, 0, 0, -2}}},
        {"2D scale", *KxLMatrix3fSetScale2D(&m, &s2), {{5, 0, 0, 0, 6, 0, 0, 0, 1}}},
        {"2D translation", *KxLMatrix3fSetTranslation2D(&m, &t2), {{1, 0, 0, 0, 1, 0, 7, 8, 1}}},
        {"2D rotation", *KxLMatrix3fSetRotation2D(&m, &d), {{0.6, 0.8, 0, -0.8, 0.6, 0, 0, 0, 1}}},
    };
    for (const Case3& c : cases3) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(KxLMatrixExactEquals(&c.result, &c.expected));
    }
    const KxLMatrix4f identity4 = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    EXPECT_TRUE(KxLMatrix4fExactEquals(KxLMatrix4fSetIdentity(&m4), &identity4));
    const KxLMatrix4f scale4 = {{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}};
    EXPECT_TRUE(KxLMatrix4fExactEquals(KxLMatrix4fSetScale(&m4, &s), &scale4));
    const KxLMatrix4f translation4 = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1}};
    EXPECT_TRUE(KxLMatrix4fExactEquals(KxLMatrix4fSetTranslation(&m4, &s), &translation4));

    // 2D homogeneous rotation of (1, 0, 1) by the direction (0.6, 0.8).
    const KxLVec3f p = {1, 0, 1};
    KxLVec3f out;
    KxLMatrix3fSetRotation2D(&m, &d);
    KxLMatrix3fTransformVector(&out, &p, &m);
    EXPECT_DOUBLE_EQ(out.x, 0.6);
    EXPECT_DOUBLE_EQ(out.y, 0.8);
}

TEST(KxLMatrix, AffineConversions) {
    const KxLAffine3f a = {{{1, 2, 3, 4, 5, 6, 7, 8, 9}}, {10, 11, 12}};
    KxLMatrix4f m4;
    KxLMatrix4fFromMatrix3f(&m4, &a);
    const KxLMatrix4f expected = {{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1}};
    EXPECT_TRUE(KxLMatrix4fExactEquals(&m4, &expected));
    KxLMatrix4f m4b;
    KxLMatrix4fFromLinearAndTranslation(&m4b, &a.linear, &a.translation);
    EXPECT_TRUE(KxLMatrix4fExactEquals(&m4b, &expected));
    m4.m[3] = 99;  // column 3 is dropped
    KxLAffine3f back;
    KxLAffine3fFromMatrix4f(&back, &m4);
    EXPECT_EQ(std::memcmp(&back, &a, sizeof a), 0);
    KxLMatrix3f upper;
    // The source comes first here, unlike in most calls of this test, where the destination leads.
    KxLMatrix3fFromMatrix4f(&m4, &upper);
    EXPECT_TRUE(KxLMatrixExactEquals(&upper, &a.linear));

    // These records put the translation in front: elements 0 to 2 are the translation and 3 to 11
    // the linear part, the reverse of the affine struct's initialiser.
    const double record3[12] = {10, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    KxLAffine3f fromRecord;
    KxLAffine3fFromTranslationFirst(&fromRecord, record3);
    EXPECT_EQ(std::memcmp(&fromRecord, &a, sizeof a), 0);
    const double record2[6] = {5, 6, 1, 2, 3, 4};
    KxLAffine2f a2;
    KxLAffine2fFromTranslationFirst(&a2, record2);
    EXPECT_EQ(a2.translation.x, 5);
    EXPECT_EQ(a2.translation.y, 6);
    EXPECT_EQ(a2.linear.m[0], 1);
    EXPECT_EQ(a2.linear.m[3], 4);
    KxLMatrix3f copy3;
    KxLMatrix3fCopy(&copy3, &a.linear);
    EXPECT_TRUE(KxLMatrixExactEquals(&copy3, &a.linear));
    KxLMatrix4f copy4;
    KxLMatrix4fCopy(&copy4, &expected);
    EXPECT_TRUE(KxLMatrix4fExactEquals(&copy4, &expected));
}

TEST(KxLMatrix, IdentityProductsCopyBitForBit) {
    // NaN and -0.0 expose a product that was really computed: 0 * NaN would spread the NaN to
    // other elements, and adding -0.0 to a sum that starts at 0.0 gives +0.0. The comparison is by
    // bytes because NaN does not equal itself and -0.0 == 0.0.
    KxLMatrix3f b = {{1, kNaN, 3, -0.0, 5, 6, 7, 8, 9}};
    KxLMatrix3f identity, out;
    KxLMatrix3fSetIdentity(&identity);
    KxLMatrix3fMultiply(&out, &identity, &b);
    EXPECT_EQ(std::memcmp(&out, &b, sizeof b), 0);
    KxLMatrix3fMultiply(&out, &b, &identity);
    EXPECT_EQ(std::memcmp(&out, &b, sizeof b), 0);
    KxLMatrix4f b4 = {{kNaN, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -0.0}};
    KxLMatrix4f identity4, out4;
    KxLMatrix4fSetIdentity(&identity4);
    KxLMatrix4fMultiply(&out4, &identity4, &b4);
    EXPECT_EQ(std::memcmp(&out4, &b4, sizeof b4), 0);
    KxLMatrix2f b2 = {{kNaN, 2, 3, 4}}, identity2, out2;
    KxLMatrix2fSetIdentity(&identity2);
    KxLMatrix2fMultiply(&out2, &b2, &identity2);
    EXPECT_EQ(std::memcmp(&out2, &b2, sizeof b2), 0);
}

TEST(KxLMatrix, ProductsApplyTheLeftOperandFirst) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 20; ++trial) {
        const KxLMatrix3f a = RandomMatrix3(random), b = RandomMatrix3(random);
        const KxLVec3f p = {0.3, -1.7, 2.2};
        KxLMatrix3f ab;
        KxLMatrix3fMultiply(&ab, &a, &b);
        KxLVec3f viaProduct, step;
        KxLMatrix3fTransformVector(&viaProduct, &p, &ab);
        KxLMatrix3fTransformVector(&step, &p, &a);
        // The vector is both source and destination, so the transform must read all components
        // before it writes any.
        KxLMatrix3fTransformVector(&step, &step, &b);
        EXPECT_TRUE(KxLVec3fNear(&viaProduct, &step, 1e-12));
        KxLMatrix3fMultiply(&ab, &ab, &ab);  // the destination may be an operand

        const KxLMatrix4f a4 = RandomMatrix4(random), b4 = RandomMatrix4(random);
        KxLMatrix4f ab4;
        KxLMatrix4fMultiply(&ab4, &a4, &b4);
        KxLVec3f h1, h2;
        // The homogeneous form takes the point with w = 1, writes x, y, z undivided and returns w.
        // Because a4 has a random last column, wA is generally not 1, and the second step has to
        // carry it through row 3 of b4. Going through the point form again would lose it.
        const double w1 = KxLMatrix4fTransformHomogeneous(&ab4, &p, &h1);
        KxLVec3f hA;
        const double wA = KxLMatrix4fTransformHomogeneous(&a4, &p, &hA);
        // (hA, wA) B by hand.
        double v[4] = {hA.x, hA.y, hA.z, wA}, r[4];
        for (int c = 0; c < 4; ++c)
            r[c] = v[0] * b4.m[c] + v[1] * b4.m[4 + c] + v[2] * b4.m[8 + c] + v[3] * b4.m[12 + c];
        h2 = {r[0], r[1], r[2]};
        EXPECT_TRUE(KxLVec3fNear(&h1, &h2, 1e-11));
        EXPECT_NEAR(w1, r[3], 1e-11);
    }
}

TEST(KxLMatrix, AffineProductsAndInverse) {
    KxLAffine3f translate = {{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, {1, 0, 0}};
    KxLAffine3f scale = {{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {0, 0, 0}};
    KxLAffine3f both;
    // The origin moves to (1, 0, 0) and is then doubled to (2, 0, 0). Scaling first would give (1,
    // 0, 0), so the result shows that the left operand acts first.
    KxLAffine3fMultiply(&both, &translate, &scale);
    const KxLVec3f origin = {0, 0, 0};
    KxLVec3f out;
    KxLAffine3fTransformPoint(&out, &origin, &both);
    EXPECT_EQ(out.x, 2);
    EXPECT_EQ(out.y, 0);
    EXPECT_EQ(out.z, 0);

    // The inverse translation is -t times the inverse linear part. That part sends x to -y, y to x
    // / 2 and z to z / 4, so (3, -2, 5) becomes (-1, -3, 1.25) and the translation is (1, 3,
    // -1.25).
    const KxLAffine3f a = {{{0, 2, 0, -1, 0, 0, 0, 0, 4}}, {3, -2, 5}};
    KxLAffine3f inverse, product;
    KxLAffine3fInverse(&a, &inverse);
    KxLAffine3fMultiply(&product, &a, &inverse);
    KxLMatrix3f identity;
    KxLMatrix3fSetIdentity(&identity);
    EXPECT_TRUE(KxLMatrix3fNear(&product.linear, &identity, 1e-15));
    EXPECT_TRUE(KxLVec3fNear(&product.translation, &origin, 1e-15));
    // The translation is still negated and passed through the substituted identity, so the result
    // is a move by (-1, -2, -3) and not the identity transform.
    const KxLAffine3f singular = {{{0, 0, 0, 0, 0, 0, 0, 0, 0}}, {1, 2, 3}};
    KxLAffine3fInverse(&singular, &inverse);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&inverse.linear)) << "a singular linear part inverts to the identity";
    EXPECT_EQ(inverse.translation.x, -1);
    EXPECT_EQ(inverse.translation.z, -3);

    const KxLAffine2f t2 = {{{1, 0, 0, 1}}, {1, 0}}, s2 = {{{0, 3, -3, 0}}, {0, 1}};
    KxLAffine2f ts;
    KxLAffine2fMultiply(&ts, &t2, &s2);
    const KxLVec2f o2 = {0, 0};
    KxLVec2f out2;
    KxLAffine2fTransformPoint(&out2, &o2, &ts);
    EXPECT_EQ(out2.x, 0);
    EXPECT_EQ(out2.y, 4);  // (1, 0) turned and scaled to (0, 3), then moved by (0, 1)
}

TEST(KxLMatrix, PreAndPostFormsEqualTheProducts) {
    std::mt19937 random(5);
    const KxLVec3f s = {2, -3, 0.5}, t = {1, -2, 3};
    for (int trial = 0; trial < 10; ++trial) {
        // The random last column matters for the translations. Post-translating adds m(r, 3) * t
        // to the first three elements of row r, so a shortcut that only touched row 3 would be
        // right for affine matrices and fail here.
        const KxLMatrix4f m = RandomMatrix4(random);
        const KxLMatrix3f l = RandomMatrix3(random);
        const KxLMatrix4f l4 = Embedded(l);
        KxLMatrix4f expected, got;
        struct Case {
            const char* name;
            // The argument travels as an untyped pointer so that linear maps and vectors fit one
            // table. The cast inside a lambda must match the type of the argument given in the
            // same entry; the compiler cannot check it.
            KxLMatrix4f* (*apply)(KxLMatrix4f*, const void*);
            const void* argument;
            KxLMatrix4f left, right;  // expected = left right
        };
        KxLMatrix4f s4, t4;
        KxLMatrix4fSetScale(&s4, &s);
        KxLMatrix4fSetTranslation(&t4, &t);
        const Case cases[] = {
            {"pre-multiply linear",
             [](KxLMatrix4f* m, const void* a) {
                 return KxLMatrix4fPreMultiplyLinear(m, static_cast<const KxLMatrix3f*>(a));
             },
             &l, l4, m},
            {"post-multiply linear",
             [](KxLMatrix4f* m, const void* a) {
                 return KxLMatrix4fPostMultiplyLinear(m, static_cast<const KxLMatrix3f*>(a));
             },
             &l, m, l4},
            {"pre-scale",
             [](KxLMatrix4f* m, const void* a) {
                 return KxLMatrix4fPreScale(m, static_cast<const KxLVec3f*>(a));
             },
             &s, s4, m},
            {"post-scale",
             [](KxLMatrix4f* m, const void* a) {
                 return KxLMatrix4fPostScale(m, static_cast<const KxLVec3f*>(a));
             },
             &s, m, s4},
            {"pre-translate",
             [](KxLMatrix4f* m, const void* a) {
                 return KxLMatrix4fPreTranslate(m, static_cast<const KxLVec3f*>(a));
             },
             &t, t4, m},
            {"post-translate",
             [](KxLMatrix4f* m, const void* a) {
                 return KxLMatrix4fPostTranslate(m, static_cast<const KxLVec3f*>(a));
             },
             &t, m, t4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // The operation works in place, so it gets a fresh copy and m stays valid for the
            // remaining cases.
            got = m;
            c.apply(&got, c.argument);
            KxLMatrix4fMultiply(&expected, &c.left, &c.right);
            EXPECT_TRUE(KxLMatrix4fNear(&got, &expected, 1e-12));
        }
        const KxLMatrix3f m3 = RandomMatrix3(random);
        KxLMatrix3f s3, e3, g3;
        KxLMatrix3fSetScale(&s3, &s);
        g3 = m3;
        // Scaling on the left multiplies the rows by 2, -3 and 0.5; scaling on the right
        // multiplies the columns. Unequal factors keep the two apart.
        KxLMatrix3fPreScale(&g3, &s);
        KxLMatrix3fMultiply(&e3, &s3, &m3);
        EXPECT_TRUE(KxLMatrix3fNear(&g3, &e3, 1e-12));
        g3 = m3;
        KxLMatrix3fPostScale(&g3, &s);
        KxLMatrix3fMultiply(&e3, &m3, &s3);
        EXPECT_TRUE(KxLMatrix3fNear(&g3, &e3, 1e-12));
    }
}

TEST(KxLMatrix, PointsAndDirections) {
    const KxLVec3f t = {1, 2, 3}, origin = {0, 0, 0}, v = {4, 5, 6};
    KxLMatrix4f m;
    KxLMatrix4fSetTranslation(&m, &t);
    KxLVec3f out;
    KxLMatrix4fTransformPoint(&out, &origin, &m);
    EXPECT_TRUE(KxLVec3fEquals(&out, &t));
    KxLMatrix4fTransformDirection(&m, &out, &v);
    EXPECT_TRUE(KxLVec3fEquals(&out, &v)) << "directions ignore the translation";
    KxLMatrix4f transposed;
    // The source is the first argument. Both parameters have the same matrix type, so swapped
    // arguments would only be caught if the source were const.
    KxLMatrix4fTranspose(&m, &transposed);
    KxLMatrix4fTransformColumnPoint(&out, &transposed, &origin);
    EXPECT_TRUE(KxLVec3fEquals(&out, &t)) << "M^T p as a column is p M";
    KxLVec3f h;
    // The bottom row of the transposed translation is (0, 0, 0, 1), so w is 1 whatever the vector.
    EXPECT_EQ(KxLMatrix4fTransformColumnHomogeneous(&transposed, &v, &h), 1);

    // Pre-translating moves the point first.
    std::mt19937 random(3);
    // For a projective matrix both routes also divide by w, so the agreement covers the last
    // column as well. Here p + t = (1.5, 1.75, 5).
    KxLMatrix4f general = RandomMatrix4(random), moved = general;
    KxLMatrix4fPreTranslate(&moved, &t);
    KxLVec3f p = {0.5, -0.25, 2}, pt, a, b;
    KxLVec3fAdd(&pt, &p, &t);
    KxLMatrix4fTransformPoint(&a, &p, &moved);
    KxLMatrix4fTransformPoint(&b, &pt, &general);
    EXPECT_TRUE(KxLVec3fNear(&a, &b, 1e-12));

    // A projective w of 0 divides without a test.
    const KxLMatrix4f flat = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}};
    KxLMatrix4fTransformPoint(&out, &v, &flat);
    EXPECT_TRUE(std::isinf(out.x));

    const KxLMatrix2f m2 = {{1, 2, 3, 4}};
    const KxLVec2f v2 = {1, 1};
    KxLVec2f out2;
    // As a row, (1, 1) gives the column sums 1 + 3 and 2 + 4; as a column it gives the row sums 1
    // + 2 and 3 + 4.
    KxLMatrix2fTransformVector(&out2, &v2, &m2);
    EXPECT_EQ(out2.x, 4);
    EXPECT_EQ(out2.y, 6);
    KxLMatrix2fMultiplyVector(&out2, &v2, &m2);
    EXPECT_EQ(out2.x, 4);
    KxLMatrix2fTransformColumn(&out2, &m2, &v2);
    EXPECT_EQ(out2.x, 3);
    EXPECT_EQ(out2.y, 7);
}

TEST(KxLMatrix, ComparisonsAndAccess) {
    KxLMatrix3f a = {{1, 2, 3, 4, 5, 6, 7, 8, 9}}, b = a;
    EXPECT_TRUE(KxLMatrixExactEquals(&a, &b));
    EXPECT_EQ(KxLMatrix3fElement(&a, 1, 2), 6);
    b.m[4] = 5.5;
    EXPECT_FALSE(KxLMatrixExactEquals(&a, &b));
    // The tolerance is inclusive: the elements differ by exactly 0.5, which binary represents
    // without rounding.
    EXPECT_TRUE(KxLMatrix3fNear(&a, &b, 0.5));
    EXPECT_FALSE(KxLMatrix3fNear(&a, &b, 0.4));
    KxLMatrix4f c, d;
    KxLMatrix4fSetIdentity(&c);
    EXPECT_TRUE(KxLMatrix4fIsIdentity(&c));
    d = c;
    c.m[6] = kNaN;
    d.m[6] = kNaN;
    EXPECT_FALSE(KxLMatrix4fExactEquals(&c, &d)) << "a NaN element never compares equal";
    EXPECT_FALSE(KxLMatrix4fNear(&c, &d, 1));
    EXPECT_FALSE(KxLMatrix4fIsIdentity(&c));
    // -0.0 counts as zero because the test is by value, but there is no tolerance: 1e-300 below is
    // already non-zero.
    KxLMatrix3f zero = {{0, 0, 0, 0, -0.0, 0, 0, 0, 0}};
    EXPECT_TRUE(KxLMatrix3fIsZero(&zero));
    zero.m[8] = 1e-300;
    EXPECT_FALSE(KxLMatrix3fIsZero(&zero));
    KxLMatrix4f zero4 = {};
    EXPECT_TRUE(KxLMatrix4fIsZero(&zero4));
    const KxLMatrix2f e = {{1, 0, 0, 1}}, f = {{1, 0.1, 0, 1}};
    EXPECT_TRUE(KxLMatrix2fNear(&e, &f, 0.1));
    EXPECT_FALSE(KxLMatrix2fNear(&e, &f, 0.05));
    KxLMatrix3f transposed;
    KxLMatrix3fTranspose(&a, &transposed);
    // Element 1 is row 0, column 1, and comes from element 3 of the source; element 5 comes from
    // element 7.
    EXPECT_EQ(transposed.m[1], 4);
    EXPECT_EQ(transposed.m[5], 8);
}

TEST(KxLMatrix, ToRotation) {
    KxLMatrix3f identity;
    KxLMatrix3fSetIdentity(&identity);
    KxLRotation q;
    KxLMatrix3fToRotation(&identity, &q);
    EXPECT_EQ(q.x, 0);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 0);
    EXPECT_EQ(q.w, 1);
    // The trace is 1 - 1 - 1 = -1, so w = sqrt(1 + trace) / 2 = 0. The axis cannot be found by
    // dividing by w here and has to come from the diagonal.
    const KxLMatrix3f halfAboutX = {{1, 0, 0, 0, -1, 0, 0, 0, -1}};
    KxLMatrix3fToRotation(&halfAboutX, &q);
    EXPECT_EQ(q.x, 1);
    EXPECT_EQ(q.y, 0);
    EXPECT_EQ(q.z, 0);
    EXPECT_EQ(q.w, 0);

    // The 4x4 form puts m15 where the 3x3 form has 1: a scaled homogeneous identity.
    KxLMatrix4f m4;
    KxLMatrix4fSetIdentity(&m4);
    m4.m[15] = 1;
    KxLMatrix4fToRotation(&m4, &q);
    EXPECT_EQ(q.w, 1);
    m4.m[15] = 7;  // sqrt(3 + 7) / 2 instead of 1
    KxLMatrix4fToRotation(&m4, &q);
    EXPECT_DOUBLE_EQ(q.w, std::sqrt(10.0) / 2);

    std::mt19937 random(2024);
    std::normal_distribution<double> normal;
    for (int trial = 0; trial < 400; ++trial) {
        // Every fourth trial sets w to 0 for a half turn about a random axis, and trials 1 and 2
        // of each fifty use half turns about y and -z, where w gives no help. Normalising must
        // come before the matrix is built, as the comparison expects a unit rotation.
        KxLRotation r = {normal(random), normal(random), normal(random),
                         trial % 4 == 0 ? 0.0 : normal(random)};
        if (trial % 50 == 1) r = {0, 1, 0, 0};
        if (trial % 50 == 2) r = {0, 0, -1, 0};
        KxLRotationNormalise(&r);
        KxLMatrix3f m;
        KxLMatrix3fSetRotation(&m, &r);
        KxLRotation back;
        KxLMatrix3fToRotation(&m, &back);
        KxLMatrix4f m4r;
        KxLMatrix4fSetRotation(&m4r, &r);
        KxLRotation back4;
        KxLMatrix4fToRotation(&m4r, &back4);
        KxLRotation minus;
        KxLRotationScaled(&minus, -1, &back);
        SCOPED_TRACE(trial);
        // q and -q describe the same rotation, and the matrix does not record which one it came
        // from, so either sign is accepted.
        EXPECT_TRUE(KxLRotationNear(&back, &r, 1e-12) || KxLRotationNear(&minus, &r, 1e-12));
        // With m15 = 1 the two forms see the same numbers, so they must agree with tolerance 0,
        // sign included.
        EXPECT_TRUE(KxLRotationNear(&back4, &back, 0));
    }
}

TEST(KxLMatrix, TextDumps) {
    // Declared before the string so that it is destroyed after it.
    const KxTestRuntimeScope runtime;
    KxLMatrix3f identity;
    KxLMatrix3fSetIdentity(&identity);
    KxUString text;
    EXPECT_EQ(KxLMatrix3fToString(&identity, &text), &text);
    EXPECT_EQ(Text(text), u"(1.0000, 0.0000, 0.0000)\n(0.0000, 1.0000, 0.0000)\n(0.0000, 0.0000, 1.0000)\n");
    const KxLMatrix4f m = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -0.5}};
    // The same string is used again, and the expected text holds only this matrix, so the dump
    // must replace the old content and not append to it.
    KxLMatrix4fToString(&m, &text);
    EXPECT_EQ(Text(text),
              u"(1.0000, 2.0000, 3.0000, 4.0000)\n(5.0000, 6.0000, 7.0000, 8.0000)\n"
              u"(9.0000, 10.0000, 11.0000, 12.0000)\n(13.0000, 14.0000, 15.0000, -0.5000)\n");
}

}  // namespace

}  // namespace matrix_test
