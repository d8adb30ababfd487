/*
 * Tests the transform that stores only the parts named by its traits, largely by comparing its
 * shortcuts with the same work done on a full 4x4. Make builds a random transform of given traits
 * and leaves garbage in the storage it does not hold, so a method that reads an unheld part gives
 * a wrong answer. Widened and Reference supply the 4x4 results to compare with. The validation
 * fixture collects warnings through an error handler, and the stream tests write, decode, cut and
 * reread bytes in several modes. Random tests seed their own generators, so they do not depend on
 * each other.
 */
#include "math/transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "math/matrix_inverse.h"
#include "math/random_values_test.h"
#include "math/rotation.h"
#include "math/stream_test.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "testing/runtime_scope.h"

namespace transform_test {

namespace {

// Samples of each storage layout: nothing held, linear only, translation only, affine and the full
// 4x4. The pair tests run over all 81 combinations.
const uint32_t kClasses[] = {0, 1, 2, 3, 4, 16, 17, 23, 39};

// A well-conditioned transform of the given traits; its unheld storage is filled with garbage.
KxLTransform3f Make(uint32_t traits, std::mt19937& random) {
    std::uniform_real_distribution<double> value(-3, 3), scale(0.5, 2);
    KxLTransform3f t;
    // Set before the held parts are written, so whatever the traits do not name keeps this
    // pattern.
    std::memset(&t.matrix, 0xA5, sizeof t.matrix);
    t.traits = traits;
    // Traits 17 give 1, and 23 and 39 give 7, so the last two take the general branch below; 16
    // gives 0 and leaves l unset, which is fine because it is not copied.
    const uint32_t linear = traits & 7;
    KxLMatrix3f l;
    if (linear == 1) {
        l = KxLTestRandomRotation(random);
    } else if (linear == 2) {
        KxLMatrix3fSetUniformScale(&l, scale(random));
    } else if (linear == 3) {
        l = KxLTestRandomRotation(random);
        const double s = scale(random);
        const KxLVec3f uniform = {s, s, s};
        KxLMatrix3fPostScale(&l, &uniform);
    } else if (linear) {
        // Two positive scales and one negative make the determinant negative, so mirrored matrices
        // are covered too. The rotations on both sides keep the scaled axes from lining up with
        // the coordinate axes.
        const KxLVec3f s = {scale(random), scale(random), -scale(random)};
        KxLMatrix3f d, r2 = KxLTestRandomRotation(random);
        l = KxLTestRandomRotation(random);
        KxLMatrix3fMultiply(&l, &l, KxLMatrix3fSetScale(&d, &s));
        KxLMatrix3fMultiply(&l, &l, &r2);
    }
    const KxLVec3f translation = {value(random), value(random), value(random)};
    if (traits == 39) {
        KxLMatrix4fFromLinearAndTranslation(&t.matrix, &l, &translation);
        // The fourth column makes w = 0.02x - 0.03y + 0.01z + 1.1. For coordinates between -2 and
        // 2 it is at least 1.1 - 0.04 - 0.06 - 0.02 = 0.98, so the homogeneous divide stays far
        // from zero.
        t.matrix.m[3] = 0.02;
        t.matrix.m[7] = -0.03;
        t.matrix.m[11] = 0.01;
        t.matrix.m[15] = 1.1;
        return t;
    }
    // The storage is shared with the 4x4: nine doubles of linear part, then three of translation.
    // The last four keep the pattern.
    if (linear) t.affine.linear = l;
    if (traits & 16) t.affine.translation = translation;
    return t;
}

KxLMatrix4f Widened(const KxLTransform3f& t) {
    // GetMatrix4f fills unheld parts in place, so it works on a copy and the caller's garbage
    // stays for the next check.
    KxLTransform3f copy;
    KxLTransform3f::Copy(&copy, &t);
    KxLMatrix4f m;
    return *KxLTransform3f::GetMatrix4f(&copy, &m);
}

// The point through the transform widened to a 4x4, with its homogeneous divide.
KxLVec3f Reference(const KxLTransform3f& t, const KxLVec3f& p) {
    const KxLMatrix4f m = Widened(t);
    KxLVec3f out;
    return *KxLMatrix4fTransformPoint(&out, &p, &m);
}

void ExpectClose(const KxLVec3f& a, const KxLVec3f& b, double relative) {
    // The tolerance grows with the largest coordinate of b but does not fall below relative
    // itself: for b = (1000, 0, 0) and 1e-9 each coordinate may differ by 1e-6.
    const double scale = std::fmax(1.0, std::fmax(std::fabs(b.x), std::fmax(std::fabs(b.y), std::fabs(b.z))));
    EXPECT_NEAR(a.x, b.x, relative * scale);
    EXPECT_NEAR(a.y, b.y, relative * scale);
    EXPECT_NEAR(a.z, b.z, relative * scale);
}

std::vector<KxLVec3f> Points(std::mt19937& random) {
    std::uniform_real_distribution<double> value(-2, 2);
    std::vector<KxLVec3f> points(6);
    for (KxLVec3f& p : points) p = {value(random), value(random), value(random)};
    return points;
}

// Composes each pair in both orders. Product and Multiply must agree exactly, while the points are
// compared with the two transforms applied one after the other through their 4x4 forms.
TEST(KxLTransform3f, CompositionTables) {
    std::mt19937 random(1234);
    for (uint32_t ta : kClasses) {
        for (uint32_t tb : kClasses) {
            SCOPED_TRACE(testing::Message() << ta << " then " << tb);
            const KxLTransform3f a = Make(ta, random), b = Make(tb, random);
            // Traits combine by or: 1 then 16 gives 17, and 3 then 16 gives 19. A 4x4 on either
            // side makes the result 39.
            const uint32_t expected = (ta == 39 || tb == 39) ? 39 : (ta | tb);
            KxLTransform3f ab;
            KxLTransform3f::Product(&ab, &a, &b);
            KxLTransform3f multiplied = a;
            KxLTransform3f::Multiply(&multiplied, &b);
            KxLTransform3f ba = a;
            KxLTransform3f::PreMultiply(&ba, &b);
            EXPECT_EQ(ab.traits, expected);
            EXPECT_EQ(ba.traits, expected);
            EXPECT_TRUE(KxLTransform3f::ExactEquals(&ab, &multiplied));
            for (const KxLVec3f& p : Points(random)) {
                KxLVec3f got;
                KxLTransform3f::TransformPoint(&got, &p, &ab);
                ExpectClose(got, Reference(b, Reference(a, p)), 1e-9);
                KxLTransform3f::TransformPoint(&got, &p, &ba);
                ExpectClose(got, Reference(a, Reference(b, p)), 1e-9);
            }
        }
    }
}

// The traits paths only skip terms that are exact zeros and ones, so on seeded values they give
// the general 4x4 product bit for bit.
TEST(KxLTransform3f, ProductsMatchTheGeneralPathBitForBit) {
    std::mt19937 random(4321);
    for (uint32_t ta : kClasses) {
        for (uint32_t tb : kClasses) {
            for (int seed = 0; seed < 8; ++seed) {
                SCOPED_TRACE(testing::Message() << ta << " then " << tb << ", pair " << seed);
                const KxLTransform3f a = Make(ta, random), b = Make(tb, random);
                KxLTransform3f fast;
                KxLTransform3f::Product(&fast, &a, &b);
                KxLTransform3f ga, gb, general;
                // Forcing traits 39 on the widened copies sends the same values down the full 4x4
                // multiplication.
                ga.traits = gb.traits = 39;
                ga.matrix = Widened(a);
                gb.matrix = Widened(b);
                KxLTransform3f::Product(&general, &ga, &gb);
                ASSERT_EQ(general.traits, 39u);
                const KxLMatrix4f got = Widened(fast);
                // Comparing bit patterns also tells 0.0 from -0.0, which == would treat as equal.
                for (int i = 0; i < 16; ++i)
                    EXPECT_EQ(std::bit_cast<uint64_t>(got.m[i]), std::bit_cast<uint64_t>(general.matrix.m[i]))
                        << "element " << i;
            }
        }
    }
}

// Each part form must give exactly what the whole transform with the same traits and contents
// gives, for each sampled kind of transform it is applied to.
TEST(KxLTransform3f, PartFormsAreTheRowsOfTheirKind) {
    std::mt19937 random(77);
    for (uint32_t ta : kClasses) {
        SCOPED_TRACE(ta);
        const KxLTransform3f a = Make(ta, random);
        const KxLTransform3f linear = Make(4, random), affine = Make(23, random), general = Make(39, random),
                             move = Make(16, random);
        struct Case {
            const char* name;
            KxLTransform3f viaPart, viaTransform;
        };
        // Both copies start from a; part changes one through the part form, and the flag picks
        // whether the whole transform b is applied before or after a.
        auto run = [&](auto part, const KxLTransform3f& b, bool pre) {
            KxLTransform3f viaPart = a, viaTransform = a;
            part(&viaPart);
            if (pre)
                KxLTransform3f::PreMultiply(&viaTransform, &b);
            else
                KxLTransform3f::Multiply(&viaTransform, &b);
            return Case{"", viaPart, viaTransform};
        };
        const Case cases[] = {
            run([&](KxLTransform3f* t) { KxLTransform3f::MultiplyLinear(t, &linear.affine.linear, 4); },
                linear, false),
            run([&](KxLTransform3f* t) { KxLTransform3f::PreMultiplyLinear(t, &linear.affine.linear, 4); },
                linear, true),
            run([&](KxLTransform3f* t) { KxLTransform3f::MultiplyAffine(t, &affine.affine, 23); }, affine,
                false),
            run([&](KxLTransform3f* t) { KxLTransform3f::PreMultiplyAffine(t, &affine.affine, 23); }, affine,
                true),
            run([&](KxLTransform3f* t) { KxLTransform3f::MultiplyMatrix4f(t, &general.matrix); }, general,
                false),
            run([&](KxLTransform3f* t) { KxLTransform3f::PreMultiplyMatrix4f(t, &general.matrix); }, general,
                true),
            run([&](KxLTransform3f* t) { KxLTransform3f::Translate(t, &move.affine.translation); }, move,
                false),
            run([&](KxLTransform3f* t) { KxLTransform3f::PreTranslate(t, &move.affine.translation); }, move,
                true),
        };
        for (const Case& c : cases) EXPECT_TRUE(KxLTransform3f::ExactEquals(&c.viaPart, &c.viaTransform));
    }
}

// Order decides whether the translation is changed. Rotation then translation keeps both parts as
// they were; translation then rotation turns the translation as well. The traits are 17 either
// way, so only the contents tell the orders apart.
TEST(KxLTransform3f, RotationAndTranslation) {
    std::mt19937 random(5);
    const KxLTransform3f rotation = Make(1, random), translation = Make(16, random);
    KxLTransform3f t = rotation;
    KxLTransform3f::Multiply(&t, &translation);
    EXPECT_EQ(t.traits, 17u);
    EXPECT_TRUE(KxLMatrixExactEquals(&t.affine.linear, &rotation.affine.linear));
    EXPECT_TRUE(KxLVec3fEquals(&t.affine.translation, &translation.affine.translation));
    t = rotation;
    KxLTransform3f::PreMultiply(&t, &translation);
    EXPECT_EQ(t.traits, 17u);
    EXPECT_TRUE(KxLMatrixExactEquals(&t.affine.linear, &rotation.affine.linear));
    KxLVec3f turned;
    KxLMatrix3fTransformVector(&turned, &translation.affine.translation, &rotation.affine.linear);
    EXPECT_TRUE(KxLVec3fEquals(&t.affine.translation, &turned)) << "the translation turned by the rotation";
    // A translation followed by a linear part maps the translation through it.
    const KxLTransform3f scale = Make(2, random);
    t = translation;
    KxLTransform3f::Multiply(&t, &scale);
    EXPECT_EQ(t.traits, 18u);
    EXPECT_DOUBLE_EQ(t.affine.translation.x, translation.affine.translation.x * scale.affine.linear.m[0]);
}

// Every kind: points map as the transform followed by the scale about the image of the origin.
TEST(KxLTransform3f, ApplyScaleScalesTheLinearPartAndKeepsTheTranslation) {
    std::mt19937 random(11);
    struct Case {
        uint32_t traits;
        uint32_t scaled;
    };
    // The scale adds bit 2 to the traits, as in 0 to 2 and 17 to 19, but a part already marked
    // general (4, 20, 39) keeps its traits.
    const Case cases[] = {{0, 2}, {1, 3}, {2, 2}, {4, 4}, {16, 18}, {17, 19}, {20, 20}, {39, 39}};
    for (const Case& c : cases) {
        const KxLTransform3f t = Make(c.traits, random);
        KxLTransform3f scaled = t;
        KxLTransform3f::ApplyScale(&scaled, 0.3048);
        EXPECT_EQ(scaled.traits, c.scaled) << c.traits;
        const KxLVec3f p{1.5, -2, 0.25};
        const KxLVec3f zero{0, 0, 0};
        KxLTransform3f copy = t;
        KxLVec3f origin, image, expected;
        KxLTransform3f::TransformPoint(&origin, &zero, &copy);
        KxLTransform3f::TransformPoint(&image, &p, &copy);
        // The image of the origin is the translation, so subtracting it leaves the linear part of
        // the image, which alone is scaled. Scaling the image directly would move the translation
        // too.
        expected = {origin.x + 0.3048 * (image.x - origin.x), origin.y + 0.3048 * (image.y - origin.y),
                    origin.z + 0.3048 * (image.z - origin.z)};
        KxLVec3f got;
        KxLTransform3f::TransformPoint(&got, &p, &scaled);
        if (c.traits == 39) continue;  // projective: only the upper 3x3 block is scaled
        EXPECT_NEAR(got.x, expected.x, 1e-12) << c.traits;
        EXPECT_NEAR(got.y, expected.y, 1e-12) << c.traits;
        EXPECT_NEAR(got.z, expected.z, 1e-12) << c.traits;
    }
    // A factor of 1 leaves the traits at 17, where the factor above turned 17 into 19.
    KxLTransform3f same = Make(17, random);
    const KxLTransform3f before = same;
    KxLTransform3f::ApplyScale(&same, 1.0);
    EXPECT_TRUE(KxLTransform3f::ExactEquals(&same, &before));
}

TEST(KxLTransform3f, InverseMapsImagesBack) {
    std::mt19937 random(99);
    for (uint32_t traits : kClasses) {
        SCOPED_TRACE(traits);
        const KxLTransform3f t = Make(traits, random);
        KxLTransform3f inverse, inPlace = t;
        KxLTransform3f::Inverse(&t, &inverse);
        KxLTransform3f::Invert(&inPlace);
        // Inverting keeps the kind of transform, and the in-place form must match the other one
        // exactly.
        EXPECT_EQ(inverse.traits, traits);
        EXPECT_TRUE(KxLTransform3f::ExactEquals(&inverse, &inPlace));
        for (const KxLVec3f& p : Points(random)) {
            KxLVec3f image, back;
            KxLTransform3f::TransformPoint(&image, &p, &t);
            KxLTransform3f::TransformPoint(&back, &image, &inverse);
            ExpectClose(back, p, 1e-9);
        }
    }
    // Traits exactly 1 (here with a translation: 17) invert by the transpose.
    KxLTransform3f rigid = Make(17, random), inverse;
    KxLTransform3f::Inverse(&rigid, &inverse);
    // The exact comparison is what shows that the transpose was taken; a general inverse could
    // differ by rounding.
    KxLMatrix3f transposed;
    KxLMatrix3fTranspose(&rigid.affine.linear, &transposed);
    EXPECT_TRUE(KxLMatrixExactEquals(&inverse.affine.linear, &transposed));
    KxLTransform3f singular;
    // A zero 3x3 has determinant 0 and no inverse; the result is the identity and not infinities
    // from dividing by it.
    singular.traits = 4;
    std::memset(&singular.affine.linear, 0, sizeof singular.affine.linear);
    KxLTransform3f::Inverse(&singular, &inverse);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&inverse.affine.linear));
}

TEST(KxLTransform3f, ApplicationQueriesAndFills) {
    std::mt19937 random(3);
    KxLTransform3f identity;
    // With traits 0 nothing here is held, so the point must come through unaffected by the
    // storage.
    std::memset(&identity.matrix, 0xA5, sizeof identity.matrix);
    const KxLVec3f p = {1, 2, 3};
    KxLVec3f out;
    KxLTransform3f::TransformPoint(&out, &p, &identity);
    EXPECT_TRUE(KxLVec3fEquals(&out, &p));
    KxLTransform3f::TransformVector(&out, &p, &identity);
    EXPECT_TRUE(KxLVec3fEquals(&out, &p));
    KxLMatrix4f m;
    KxLTransform3f::GetMatrix4f(&identity, &m);
    EXPECT_TRUE(KxLMatrix4fIsIdentity(&m));
    EXPECT_EQ(identity.traits, 0u) << "fills do not change the traits";
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&identity.affine.linear)) << "the fill is written into the transform";

    KxLTransform3f move = Make(16, random);
    KxLTransform3f::TransformVector(&out, &p, &move);
    EXPECT_TRUE(KxLVec3fEquals(&out, &p)) << "directions ignore a translation";
    KxLVec3f t;
    KxLTransform3f::GetTranslation(&move, &t);
    EXPECT_TRUE(KxLVec3fEquals(&t, &move.affine.translation));
    // A translation does not change volume, so the result is exactly 1 although Make did not set
    // the 3x3.
    EXPECT_EQ(KxLTransform3f::Determinant(&move), 1);

    KxLTransform3f general = Make(39, random);
    KxLTransform3f::GetTranslation(&general, &t);
    // In the 4x4 the translation is in the fourth row, elements 12 to 14; in the affine layout it
    // is at 9 to 11.
    EXPECT_EQ(t.x, general.matrix.m[12]);
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&general, &affine);
    // Rows of the 4x4 are four doubles long, so its second row starts at 4, while that of the 3x3
    // starts at 3.
    EXPECT_EQ(affine.linear.m[3], general.matrix.m[4]);
    KxLTransform3f::TransformVector(&out, &p, &general);
    KxLVec3f direction;
    KxLMatrix4fTransformDirection(&general.matrix, &direction, &p);
    EXPECT_TRUE(KxLVec3fEquals(&out, &direction));
    KxLMatrix4f factor;
    // A fourth column that differs from (0, 0, 0, 1) gives a projective factor other than the
    // identity; a plain translation has the identity.
    KxLTransform3f::GetProjectiveFactor(&general, &factor);
    EXPECT_FALSE(KxLMatrix4fIsIdentity(&factor));
    KxLTransform3f::GetProjectiveFactor(&move, &factor);
    EXPECT_TRUE(KxLMatrix4fIsIdentity(&factor));

    KxLTransform3f affineT = Make(23, random);
    KxLMatrix4f widened;
    KxLTransform3f::GetMatrix4f(&affineT, &widened);
    EXPECT_NEAR(KxLTransform3f::Determinant(&affineT), KxLMatrix3fDeterminant(&affineT.affine.linear), 1e-12);
    EXPECT_EQ(KxLTransform3f::Determinant(&general), KxLMatrix4fDeterminant(&general.matrix));

    KxLTransform3f rotation = Make(1, random);
    KxLRotation q;
    KxLTransform3f::GetRotation(&rotation, &q);
    KxLMatrix3f back;
    KxLMatrix3fSetRotation(&back, &q);
    EXPECT_TRUE(KxLMatrix3fNear(&back, &rotation.affine.linear, 1e-12));

    KxLTransform3f set;
    KxLTransform3f::SetAffine(&set, &affineT.affine);
    EXPECT_EQ(set.traits, 23u);
    KxLTransform3f linearOnly = Make(4, random);
    // Traits 4 hold no translation, so the reference must point at zeros filled in by the call and
    // not at the garbage from Make.
    EXPECT_EQ(KxLTransform3f::GetTranslationRef(&linearOnly)->x, 0);
    // The diagonal element comes from the identity 3x3 filled in beside the held translation.
    EXPECT_EQ(KxLTransform3f::MakeGeneral(&move)->linear.m[4], 1);
}

TEST(KxLTransform3f, DecomposeAndCompare) {
    std::mt19937 random(21);
    KxLVec3f scale, translation;
    KxLMatrix3f orientation, rotation;
    KxLTransform3f uniform;
    uniform.traits = 2;
    KxLMatrix3fSetUniformScale(&uniform.affine.linear, 3);
    uniform.affine.linear.m[4] = 7;  // traits 2 reads only the first element
    KxLTransform3f::Decompose(&uniform, &scale, &orientation, &rotation, &translation);
    EXPECT_EQ(scale.x, 3);
    EXPECT_EQ(scale.y, 3);
    EXPECT_EQ(scale.z, 3);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&orientation));
    EXPECT_EQ(translation.x, 0);
    for (uint32_t traits : kClasses) {
        SCOPED_TRACE(traits);
        KxLTransform3f t = Make(traits, random);
        KxLTransform3f::Decompose(&t, &scale, &orientation, &rotation, &translation);
        // Rebuild: r^T diag(s) r u, then the translation.
        KxLMatrix3f rt, d, l;
        // Points are row vectors, so the leftmost factor acts first: the inverse of the scale
        // orientation, the scale along the axes, the scale orientation, then the rotation.
        KxLMatrix3fTranspose(&orientation, &rt);
        KxLMatrix3fSetScale(&d, &scale);
        KxLMatrix3fMultiply(&l, &rt, &d);
        KxLMatrix3fMultiply(&l, &l, &orientation);
        KxLMatrix3fMultiply(&l, &l, &rotation);
        KxLAffine3f expected;
        KxLTransform3f::GetAffineMatrix(&t, &expected);
        EXPECT_TRUE(KxLMatrix3fNear(&l, &expected.linear, 1e-9));
        EXPECT_TRUE(KxLVec3fNear(&translation, &expected.translation, 1e-12));
        KxLRotation qs, qr;
        KxLTransform3f::DecomposeToRotations(&t, &scale, &qs, &qr, &translation);
        // This has to hold for the mirrored matrices too, which works because the negative sign is
        // carried by the scales; a quaternion can only hold a proper rotation.
        KxLMatrix3f fromQ;
        KxLMatrix3fSetRotation(&fromQ, &qr);
        EXPECT_TRUE(KxLMatrix3fNear(&fromQ, &rotation, 1e-9));
    }

    KxLTransform3f a, b;
    std::memset(&a.matrix, 0x11, sizeof a.matrix);
    std::memset(&b.matrix, 0x22, sizeof b.matrix);
    EXPECT_TRUE(KxLTransform3f::ExactEquals(&a, &b)) << "two identities, whatever their storage";
    KxLTransform3f c = Make(17, random), d2 = c;
    // Traits 17 hold the first twelve doubles, so elements 12 to 15 belong to no part of c or d2.
    std::memset(d2.matrix.m + 12, 0x33, 4 * sizeof(double));
    EXPECT_TRUE(KxLTransform3f::ExactEquals(&c, &d2)) << "only the held parts compare";
    d2.affine.translation.y += 1e-12;
    EXPECT_FALSE(KxLTransform3f::ExactEquals(&c, &d2));
    EXPECT_TRUE(KxLTransform3f::Near(&c, &d2, 1e-9));
    KxLTransform3f e = c;
    // The same contents under other traits are unequal: the traits word is compared as well.
    e.traits = 23;
    EXPECT_FALSE(KxLTransform3f::ExactEquals(&c, &e));
}

TEST(KxLTransform3f, ChecksumAndText) {
    const KxTestRuntimeScope runtime;
    KxLTransform3f identity;
    // The checksum must not depend on leftovers in the storage: both transforms have traits 0 and
    // stand for the same map.
    std::memset(&identity.matrix, 0x5A, sizeof identity.matrix);
    KxLTransform3f clean;
    EXPECT_EQ(KxLTransform3f::Checksum(&identity), KxLTransform3f::Checksum(&clean));
    KxLTransform3f general;
    general.traits = 39;
    KxLMatrix4fSetIdentity(&general.matrix);
    EXPECT_NE(KxLTransform3f::Checksum(&general), KxLTransform3f::Checksum(&clean)) << "the traits count too";

    KxUString text;
    KxLTransform3f t;
    t.traits = 16;
    t.affine.translation = {1, 2, 3};
    EXPECT_EQ(KxLTransform3f::ToString(&t, &text), &text);
    const std::u16string s(text.GetData(), text.GetLength());
    // The traits print in hexadecimal, so 16 appears as 10, and the translation is the last row
    // since points are row vectors.
    EXPECT_EQ(s,
              u"Traits: 10\n(1.0000, 0.0000, 0.0000, 0.0000)\n(0.0000, 1.0000, 0.0000, 0.0000)\n"
              u"(0.0000, 0.0000, 1.0000, 0.0000)\n(1.0000, 2.0000, 3.0000, 1.0000)\n");
}

TEST(KxLTransform3f, Transposed) {
    std::mt19937 random(6);
    KxLTransform3f identity, out;
    KxLTransform3f::Transposed(&identity, &out);
    EXPECT_EQ(out.traits, 0u);
    KxLTransform3f linear = Make(4, random);
    KxLTransform3f::Transposed(&linear, &out);
    EXPECT_EQ(out.traits, 4u);
    EXPECT_EQ(out.affine.linear.m[1], linear.affine.linear.m[3]);
    for (int i = 9; i < 16; ++i) EXPECT_EQ(out.matrix.m[i], 0) << "the rest of the storage is zeroed";
    // Transposing moves the translation from the fourth row to the fourth column, which only the
    // 4x4 layout can hold, so even 16 and 17 become 39.
    for (uint32_t traits : {17u, 16u, 39u}) {
        SCOPED_TRACE(traits);
        KxLTransform3f t = Make(traits, random);
        KxLTransform3f::Transposed(&t, &out);
        EXPECT_EQ(out.traits, 39u);
        KxLMatrix4f m, expected;
        KxLTransform3f::GetMatrix4f(&t, &m);
        KxLMatrix4fTranspose(&m, &expected);
        EXPECT_TRUE(KxLMatrix4fExactEquals(&out.matrix, &expected));
    }
}

// Catches eWARNING reports for the validation tests.
std::vector<std::u16string> g_warnings;
// A null message is stored as an empty string, so the report still counts in the size checks.
int32_t CatchWarning(int32_t, KxUComponent*, int32_t, void*, const char16_t* message) {
    g_warnings.emplace_back(message ? message : u"");
    return 1;
}

// Runs each test between KxUError::Init and Term with the warning handler installed in between.
// The list is global, so it is cleared before each test, and the handler is removed with the same
// type, data and last argument it was set with, before Term.
class KxLTransform3fValidate : public testing::Test {
protected:
    void SetUp() override {
        KxUError::Init();
        g_warnings.clear();
        KxUSysError::SetHandler(CatchWarning, eWARNING, nullptr, -1);
    }
    void TearDown() override {
        KxUSysError::RemoveHandler(eWARNING, nullptr, -1);
        KxUError::Term();
    }
};

TEST_F(KxLTransform3fValidate, SimplifiesWithinTheTolerance) {
    std::mt19937 random(17);
    KxLTransform3f rigid = Make(17, random);
    KxLTransform3f t;
    // The rigid transform is written out as a 4x4 with a stray 1e-9 in the fourth column. That is
    // under the 1e-5 tolerance, so Validate can drop the column and recognise the rotation, going
    // from 39 back to 17.
    KxLTransform3f::GetMatrix4f(&rigid, &t.matrix);
    t.traits = 39;
    t.matrix.m[3] = 1e-9;
    KxLTransform3f::Validate(&t, 1e-5);
    EXPECT_EQ(t.traits, 17u);
    KxLVec3f p = {0.3, 0.2, -1}, a, b;
    KxLTransform3f::TransformPoint(&a, &p, &t);
    KxLTransform3f::TransformPoint(&b, &p, &rigid);
    ExpectClose(a, b, 1e-9);

    // Its fourth column (0.02, -0.03, 0.01, 1.1) is far beyond the tolerance, so nothing may be
    // simplified or rewritten.
    KxLTransform3f projective = Make(39, random), kept = projective;
    KxLTransform3f::Validate(&projective, 1e-5);
    EXPECT_TRUE(KxLTransform3f::ExactEquals(&projective, &kept));

    KxLTransform3f scale;
    // Marked general, but the equal diagonal elements show a uniform scale. The scales 1, 2, 3
    // further down have to stay general.
    scale.traits = 4;
    KxLMatrix3fSetUniformScale(&scale.affine.linear, 2);
    KxLTransform3f::Validate(&scale, 1e-9);
    EXPECT_EQ(scale.traits, 2u);
    KxLMatrix3f diag2;
    EXPECT_TRUE(KxLMatrix3fNear(&scale.affine.linear, KxLMatrix3fSetUniformScale(&diag2, 2), 1e-15));
    KxLTransform3f stretched;
    stretched.traits = 4;
    const KxLVec3f s = {1, 2, 3};
    KxLMatrix3fSetScale(&stretched.affine.linear, &s);
    KxLTransform3f::Validate(&stretched, 1e-9);
    EXPECT_EQ(stretched.traits, 4u);
    KxLTransform3f nearIdentity;
    // The traits claim linear parts and a translation, but each differs from the identity by 1e-12
    // at most, so all the bits are cleared.
    nearIdentity.traits = 21;
    KxLMatrix3fSetIdentity(&nearIdentity.affine.linear);
    nearIdentity.affine.linear.m[1] = 1e-12;
    nearIdentity.affine.translation = {1e-12, 0, 0};
    KxLTransform3f::Validate(&nearIdentity, 1e-9);
    EXPECT_EQ(nearIdentity.traits, 0u);
    KxLTransform3f rotationAndScale = Make(3, random);
    // Only the label is changed; Validate has to find the rotation and uniform scale again from
    // the numbers.
    rotationAndScale.traits = 4;
    KxLTransform3f::Validate(&rotationAndScale, 1e-9);
    EXPECT_EQ(rotationAndScale.traits, 3u);
    EXPECT_TRUE(g_warnings.empty());
}

TEST_F(KxLTransform3fValidate, RepairsNonFiniteParts) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    KxLTransform3f t;
    t.traits = 16;
    // The bad translation is replaced by zero, and a zero translation then loses its bit, so 16
    // becomes 0.
    t.affine.translation = {nan, 0, 0};
    KxLTransform3f::Validate(&t, 1e-9);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].rfind(u"Translation in KxLTransform3f contained non-finite numbers", 0), 0u);
    EXPECT_EQ(t.traits, 0u);
    EXPECT_EQ(t.affine.translation.x, 0);

    g_warnings.clear();
    KxLTransform3f linear;
    linear.traits = 4;
    KxLMatrix3fSetIdentity(&linear.affine.linear);
    // A single infinite element costs the whole 3x3: it becomes the identity, which needs no
    // linear bit, so 4 becomes 0.
    linear.affine.linear.m[5] = INFINITY;
    KxLTransform3f::Validate(&linear, 1e-9);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0],
              u"Linear matrix in KxLTransform3f contained non-finite numbers. Matrix reset to identity");
    EXPECT_EQ(linear.traits, 0u);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&linear.affine.linear));

    g_warnings.clear();
    KxLTransform3f general;
    general.traits = 39;
    KxLMatrix4fSetIdentity(&general.matrix);
    // Element 7 is in the fourth column and 13 is the y translation. Repairing the column leaves
    // an affine map with an identity 3x3, so the traits become 16 and the good translation
    // survives.
    general.matrix.m[7] = nan;
    general.matrix.m[13] = 4;
    KxLTransform3f::Validate(&general, 1e-9);
    ASSERT_EQ(g_warnings.size(), 1u);
    EXPECT_EQ(g_warnings[0].rfind(u"Fourth column in KxLTransform3f contained non-finite numbers", 0), 0u);
    EXPECT_EQ(general.traits, 16u);
    EXPECT_EQ(general.affine.translation.y, 4);
}

TEST_F(KxLTransform3fValidate, AZeroLinearPartStaysZero) {
    KxLTransform3f t;
    t.traits = 4;
    // Dividing a scale of 0 out of this matrix would be 0 / 0, so it has to stay marked general.
    std::memset(&t.affine.linear, 0, sizeof t.affine.linear);
    KxLTransform3f::Validate(&t, 1e-9);
    EXPECT_EQ(t.traits, 4u);
    EXPECT_TRUE(KxLMatrix3fIsZero(&t.affine.linear)) << "no NaN written into the matrix";
    EXPECT_TRUE(g_warnings.empty());
    // Each corner of the box maps to the origin, so the bound shrinks to that point.
    const KxLBox3f box = {{0, 0, 0}, {1, 1, 1}};
    KxLBox3f bound;
    KxLBox3fTransformBy(&box, &bound, &t);
    EXPECT_EQ(bound.max.x, 0);
}

TEST(KxLTransform3f, BoxesLinesAndPlanesThroughTheTraits) {
    std::mt19937 random(404);
    const KxLBox3f box = {{-1, 0.5, -2}, {1.5, 2, 0}};
    const KxLPlane3f plane = {{0, 0.6, 0.8}, 0.7};
    for (uint32_t traits : kClasses) {
        SCOPED_TRACE(traits);
        const KxLTransform3f t = Make(traits, random);
        KxLBox3f bound;
        KxLBox3fTransformBy(&box, &bound, &t);
        // The reference bound is grown from the images of the eight corners. That is enough for
        // the 4x4 as well: over this box w is at least 1.1 - 0.02 - 0.06 - 0.02 = 1, so the image
        // stays convex.
        KxLVec3f corners[8];
        KxLBox3fGetCorners(&box, corners);
        // A minimum above the maximum marks an empty box, so the first corner sets both ends.
        KxLBox3f expected = {{1, 1, 1}, {0, 0, 0}};
        for (const KxLVec3f& c : corners) {
            const KxLVec3f image = Reference(t, c);
            KxLBox3fExtendByPoint(&expected, &image);
        }
        EXPECT_TRUE(KxLVec3fNear(&bound.min, &expected.min, 1e-9));
        EXPECT_TRUE(KxLVec3fNear(&bound.max, &expected.max, 1e-9));

        KxLPlane3f pre;
        KxLPlane3fPreimageBy(&plane, &pre, &t);
        // Points on the pulled-back plane must land on the original one. They are found by
        // projecting random points onto pre.
        for (const KxLVec3f& offset : Points(random)) {
            KxLVec3f p, image;
            KxLPlane3fClosestPoint(&pre, &offset, &p);
            KxLTransform3f::TransformPoint(&image, &p, &t);
            EXPECT_NEAR(KxLVec3fDot(&plane.normal, &image) - plane.distance, 0, 1e-9);
        }

        const KxLVec3f o = {0.5, -1, 2}, d = {0, 0.6, 0.8};
        KxLLine3f line = {o, d}, mapped;
        KxLLine3fTransformBy(&line, &mapped, &t);
        // A line maps to a line even under a projective map, so the images of two of its points
        // fix it.
        const KxLVec3f tip = {o.x + d.x, o.y + d.y, o.z + d.z};
        const KxLVec3f ia = Reference(t, o), ib = Reference(t, tip);
        EXPECT_NEAR(KxLLine3fDistanceSquared(&mapped, &ia), 0, 1e-18 + 1e-12);
        EXPECT_NEAR(KxLLine3fDistanceSquared(&mapped, &ib), 0, 1e-12);
        EXPECT_NEAR(KxLVec3fLength(&mapped.direction), 1, 1e-15);
    }
    KxLTransform3f identity;
    KxLBox3f out;
    KxLBox3fTransformBy(&box, &out, &identity);
    EXPECT_EQ(std::memcmp(&out, &box, sizeof box), 0);
    KxLTransform3f move;
    move.traits = 16;
    move.affine.translation = {1, 2, 3};
    KxLBox3fTransformBy(&box, &out, &move);
    EXPECT_EQ(out.min.x, 0);
    EXPECT_EQ(out.max.z, 3);
    // An empty box has no corners to move; shifting its limits would alter the bytes.
    const KxLBox3f empty = {{1, 1, 1}, {0, 0, 0}};
    KxLBox3fTransformBy(&empty, &out, &move);
    EXPECT_EQ(std::memcmp(&out, &empty, sizeof out), 0);
}

// The traits values operations produce, and the held parts of each, flattened in storage order.
const uint32_t kKnownTraits[] = {0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23, 39};

// Reads the parts through the 4x4 view of the shared storage, where the affine layout has the 3x3
// at 0 to 8 and the translation at 9 to 11. Traits 16 therefore start at 9, and 17 to 23 give
// twelve values.
std::vector<double> HeldParts(const KxLTransform3f& t) {
    const double* m = t.matrix.m;
    if (t.traits == 0) return {};
    if (t.traits == 39) return std::vector<double>(m, m + 16);
    if (t.traits <= 7) return std::vector<double>(m, m + 9);
    if (t.traits == 16) return std::vector<double>(m + 9, m + 12);
    return std::vector<double>(m, m + 12);
}

// The lengths of the arrays written for the traits; added up they equal the size of HeldParts, 9 +
// 3 = 12 for traits 17. The affine case is two arrays, not one of twelve.
std::vector<int32_t> ArrayCounts(uint32_t traits) {
    if (traits == 0) return {};
    if (traits == 39) return {16};
    if (traits <= 7) return {9};
    if (traits == 16) return {3};
    return {9, 3};
}

// The transform with its held parts rounded as the mode carries reals.
// Kept out of line: g++ 12 at -O3 vectorises this loop, inlined into the stream test, so that two of
// the sixteen values skip the rounding (no undefined behaviour found; -fno-tree-slp-vectorize or clang
// give the right values).
[[gnu::noinline]] KxLTransform3f Streamed(const KxLTransform3f& t, KxLTestStreamMode mode) {
    KxLTransform3f out;
    KxLTransform3f::Copy(&out, &t);
    for (double& value : out.matrix.m) value = KxLTestStreamed(value, mode);
    return out;
}

// One value of a typed stream: its type code, the word of a kind-12 word or the array's count
// and reals.
struct TypedValue {
    int32_t code;
    uint32_t word;
    std::vector<double> reals;
};

// Walks a typed stream independently of the reader: each value after its code, each value at
// its own alignment. Returns false unless the bytes are such values up to the end marker.
bool DecodeTyped(const std::vector<uint8_t>& bytes, int32_t doubles, std::vector<TypedValue>* values) {
    size_t at = 0;
    // Rounds the position up to a multiple of the value's size before it copies: an 8-byte real
    // after position 12 starts at (12 + 7) / 8 * 8 = 16. It refuses to read past the end.
    auto take = [&](void* out, size_t size) {
        at = (at + size - 1) / size * size;
        if (at + size > bytes.size()) return false;
        std::memcpy(out, bytes.data() + at, size);
        at += size;
        return true;
    };
    // For traits 17 with doubles, the code and word take bytes 0 to 7, the first array's code and
    // count 8 to 15, its nine reals 16 to 87, the second array 88 to 119 and the end marker 120 to
    // 123; zeros then fill up to 128.
    while (at < bytes.size()) {
        TypedValue value = {};
        if (!take(&value.code, 4)) return false;
        if (value.code == 1) {
            // The end marker, then zeros up to an 8-byte boundary.
            return bytes.size() - at < 8 && bytes.size() % 8 == 0 &&
                   std::all_of(bytes.begin() + std::ptrdiff_t(at), bytes.end(),
                               [](uint8_t b) { return b == 0; });
        }
        if (value.code == 12) {
            if (!take(&value.word, 4)) return false;
        } else if (value.code == 21) {
            int32_t count = 0;
            if (!take(&count, 4) || count < 0) return false;
            for (int32_t i = 0; i < count; ++i) {
                double d = 0;
                float f = 0;
                if (doubles ? !take(&d, 8) : !take(&f, 4)) return false;
                value.reals.push_back(doubles ? d : double(f));
            }
        } else {
            return false;
        }
        values->push_back(value);
    }
    // Running out of bytes without an end marker is a failure, also for an empty stream.
    return false;
}

// Traits 17 and a filled storage, so a failed read has to replace the traits, the 3x3 and the
// translation to pass.
KxLTransform3f Garbage() {
    KxLTransform3f t;
    std::memset(&t.matrix, 0x5A, sizeof t.matrix);
    t.traits = 17;
    return t;
}

// Traits 0 with the storage filled: identity 3x3 and zero translation.
void ExpectFilledIdentity(KxLTransform3f& t) {
    EXPECT_EQ(t.traits, 0u);
    KxLMatrix3f identity;
    KxLMatrix3fSetIdentity(&identity);
    EXPECT_EQ(std::memcmp(&t.affine.linear, &identity, sizeof identity), 0);
    EXPECT_EQ(t.affine.translation.x, 0);
    EXPECT_EQ(t.affine.translation.y, 0);
    EXPECT_EQ(t.affine.translation.z, 0);
}

TEST(KxLTransform3fStream, TypedFormOfEveryClass) {
    const KxLTestStreamScope streams;
    std::mt19937 random(31);
    for (const int32_t doubles : {1, 0}) {
        for (const uint32_t traits : kKnownTraits) {
            SCOPED_TRACE("traits " + std::to_string(traits) + " doubles " + std::to_string(doubles));
            const KxLTransform3f t = Make(traits, random);
            // Typed mode puts a code before each value, which DecodeTyped needs to check the
            // layout without using Read.
            const KxLTestStreamMode mode = {1, doubles};
            const std::vector<uint8_t> bytes =
                KxLTestWrite(mode, [&](KxUWriteStream& w) { KxLTransform3f::Write(&t, &w); });
            std::vector<TypedValue> values;
            ASSERT_TRUE(DecodeTyped(bytes, doubles, &values));
            const std::vector<int32_t> counts = ArrayCounts(traits);
            // One word for the traits, then one array per held part; traits 0 write the word
            // alone.
            ASSERT_EQ(values.size(), 1 + counts.size());
            EXPECT_EQ(values[0].code, 12);
            EXPECT_EQ(values[0].word, traits);
            std::vector<double> reals;
            for (size_t i = 0; i < counts.size(); ++i) {
                EXPECT_EQ(values[1 + i].code, 21);
                EXPECT_EQ(values[1 + i].reals.size(), size_t(counts[i]));
                reals.insert(reals.end(), values[1 + i].reals.begin(), values[1 + i].reals.end());
            }
            std::vector<double> expected = HeldParts(t);
            // With doubles off the reals are carried as floats, so the expected values are put
            // through the same rounding.
            for (double& value : expected) value = KxLTestStreamed(value, mode);
            EXPECT_EQ(reals, expected);
        }
    }
}

TEST(KxLTransform3fStream, ReadsBackInEveryMode) {
    const KxLTestStreamScope streams;
    std::mt19937 random(32);
    for (const KxLTestStreamMode& mode : kKxLTestStreamModes) {
        for (const uint32_t traits : kKnownTraits) {
            SCOPED_TRACE("traits " + std::to_string(traits) + " typed " + std::to_string(mode.typed) +
                         " doubles " + std::to_string(mode.doubles));
            const KxLTransform3f t = Make(traits, random);
            const std::vector<uint8_t> bytes = KxLTestWrite(mode, [&](KxUWriteStream& w) {
                KxLTransform3f::Write(&t, &w);
                // A marker after the transform: if Read took too little or too much, the next word
                // would come out wrong.
                w.WriteUInt32(0xC0FFEEu);
            });
            KxLTransform3f read = Garbage();
            uint32_t after = 0;
            EXPECT_EQ(KxLTestRead(bytes, bytes.size(), mode,
                                  [&](KxUReadStream& r) {
                                      EXPECT_EQ(KxLTransform3f::Read(&r, &read), &read);
                                      after = r.ReadUInt32();
                                  }),
                      0);
            EXPECT_EQ(after, 0xC0FFEEu) << "the read takes exactly the written form";
            const KxLTransform3f expected = Streamed(t, mode);
            EXPECT_TRUE(KxLTransform3f::ExactEquals(&read, &expected));
            // Doubles are carried without rounding, so the original itself must come back.
            if (mode.doubles) {
                EXPECT_TRUE(KxLTransform3f::ExactEquals(&read, &t));
            }
        }
    }
}

TEST(KxLTransform3fStream, UnknownTraitsAreBadData) {
    const KxLTestStreamScope streams;
    const double reals[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (const KxLTestStreamMode& mode : kKxLTestStreamModes) {
        // None of these is in kKnownTraits: some have bit 8 or bits above 32 set, others have 32
        // without the rest of 39. Sixteen reals follow the word, enough for the largest layout, so
        // the error comes from the word and not from missing data.
        for (const uint32_t word : {8u, 15u, 24u, 31u, 32u, 38u, 40u, 47u, 0x80000000u, 0xFFFFFFFFu}) {
            SCOPED_TRACE("word " + std::to_string(word) + " typed " + std::to_string(mode.typed));
            const std::vector<uint8_t> bytes = KxLTestWrite(mode, [&](KxUWriteStream& w) {
                w.WriteKind12Word(word);
                w.WriteRealArray(reals, 16);
            });
            KxLTransform3f read = Garbage();
            EXPECT_EQ(KxLTestRead(bytes, bytes.size(), mode,
                                  [&](KxUReadStream& r) { KxLTransform3f::Read(&r, &read); }),
                      16);
            ExpectFilledIdentity(read);
        }
    }
}

TEST(KxLTransform3fStream, CutStreamsLeaveTheIdentity) {
    const KxLTestStreamScope streams;
    std::mt19937 random(33);
    for (const KxLTestStreamMode& mode : kKxLTestStreamModes) {
        for (const uint32_t traits : {0u, 3u, 16u, 17u, 23u, 39u}) {
            const KxLTransform3f t = Make(traits, random);
            const std::vector<uint8_t> bytes =
                KxLTestWrite(mode, [&](KxUWriteStream& w) { KxLTransform3f::Write(&t, &w); });
            // Cuts the bytes at each shorter length. A cut can fall in the second array after the
            // 3x3 has been read in full, and even then the result must be the identity and not a
            // half-filled transform.
            for (size_t length = 0; length < bytes.size(); ++length) {
                SCOPED_TRACE("traits " + std::to_string(traits) + " typed " + std::to_string(mode.typed) +
                             " doubles " + std::to_string(mode.doubles) + " length " +
                             std::to_string(length));
                // The error the stream itself gives for the same values cut at the same place.
                const int32_t streamError = KxLTestRead(bytes, length, mode, [&](KxUReadStream& r) {
                    double values[16];
                    r.ReadKind12Word();
                    for (const int32_t count : ArrayCounts(traits)) r.ReadRealArray(values, count);
                });
                // Only the zeros that end the stream on an 8-byte boundary may be cut unnoticed.
                if (length + 8 < bytes.size()) {
                    ASSERT_NE(streamError, 0);
                }
                // No error means that the values are still whole, so there is no failure for Read
                // to report.
                if (streamError == 0) continue;
                KxLTransform3f read = Garbage();
                EXPECT_EQ(KxLTestRead(bytes, length, mode,
                                      [&](KxUReadStream& r) { KxLTransform3f::Read(&r, &read); }),
                          streamError);
                ExpectFilledIdentity(read);
            }
        }
    }
}

TEST(KxLTransform3fStream, AnEarlierErrorStaysAndGivesTheIdentity) {
    const KxLTestStreamScope streams;
    std::mt19937 random(34);
    const KxLTestStreamMode mode = {1, 1};
    const KxLTransform3f t = Make(17, random);
    const std::vector<uint8_t> bytes =
        KxLTestWrite(mode, [&](KxUWriteStream& w) { KxLTransform3f::Write(&t, &w); });
    KxLTransform3f read = Garbage();
    EXPECT_EQ(KxLTestRead(bytes, bytes.size(), mode,
                          [&](KxUReadStream& r) {
                              // The bytes are whole, so Read could succeed; the error set
                              // beforehand must still stand and be the one reported.
                              r.SetError(5);
                              KxLTransform3f::Read(&r, &read);
                          }),
              5);
    ExpectFilledIdentity(read);
}

TEST(KxLTransform3fStream, AffineRoundTripsAndCutsToZeros) {
    const KxLTestStreamScope streams;
    std::mt19937 random(35);
    for (const KxLTestStreamMode& mode : kKxLTestStreamModes) {
        SCOPED_TRACE("typed " + std::to_string(mode.typed) + " doubles " + std::to_string(mode.doubles));
        // This form has no traits word: it is the 3x3 and then the translation, and a failed read
        // gives twelve zeros in place of the identity.
        const KxLAffine3f affine = Make(23, random).affine;
        const std::vector<uint8_t> bytes =
            KxLTestWrite(mode, [&](KxUWriteStream& w) { KxLTransform3f::WriteAffine(&affine, &w); });
        KxLAffine3f read;
        std::memset(&read, 0x5A, sizeof read);
        EXPECT_EQ(
            KxLTestRead(bytes, bytes.size(), mode,
                        [&](KxUReadStream& r) { EXPECT_EQ(KxLTransform3f::ReadAffine(&r, &read), &read); }),
            0);
        const double* in = affine.linear.m;
        const double* out = read.linear.m;
        for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(out[i], KxLTestStreamed(in[i], mode)) << i;

        const KxLAffine3f zero = {};
        // A cut that leaves every value in place removes only the zeros that end the stream.
        for (size_t length = 0; length < bytes.size(); ++length) {
            KxLAffine3f cut;
            std::memset(&cut, 0x5A, sizeof cut);
            const int32_t error = KxLTestRead(
                bytes, length, mode, [&](KxUReadStream& r) { KxLTransform3f::ReadAffine(&r, &cut); });
            if (length + 8 < bytes.size()) {
                EXPECT_NE(error, 0) << "length " << length;
            }
            // Either outcome is complete: on an error no value read before the cut survives, and
            // without one the result matches the uncut read.
            EXPECT_EQ(std::memcmp(&cut, error ? &zero : &read, sizeof cut), 0) << "length " << length;
        }
    }
}

}  // namespace

}  // namespace transform_test
