/*
 * Checks the editable form of a placement against its transform by pushing random points through
 * both and comparing the images. The expected image comes from MapByHand, which applies the steps
 * one at a time, while Map goes through SetFromComponents. Maps are compared more than fields,
 * because factoring a matrix need not return the factors it was built from. Fixed seeds make the
 * runs repeatable. The last test covers exact comparison, checksum, text and the weak-reference
 * base.
 */
#include "math/transform_components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "math/random_values_test.h"
#include "runtime/string.h"
#include "runtime/weak_ref.h"
#include "storage/checksum.h"
#include "testing/runtime_scope.h"

namespace transform_components_test {

namespace {

KxLRotation RandomQuaternion(std::mt19937& random) {
    std::normal_distribution<double> normal;
    // Four independent normal values, normalised, give rotations spread evenly over all
    // orientations; uniform values would favour some of them.
    KxLRotation q = {normal(random), normal(random), normal(random), normal(random)};
    return *KxLRotationNormalise(&q);
}

// Scales stay within 0.5 to 2, so the map can be inverted, as SetCentre needs. In the uniform case
// the scale orientation is the identity, since with equal scales any orientation cancels against
// its conjugate.
KxLTransformComponents RandomComponents(std::mt19937& random, bool uniform) {
    std::uniform_real_distribution<double> value(-3, 3), scale(0.5, 2);
    KxLTransformComponents c;
    const double s = scale(random);
    c.scale = uniform ? KxLVec3f{s, s, s} : KxLVec3f{s, scale(random), scale(random)};
    c.scaleOrientation = uniform ? KxLRotation{0, 0, 0, 1} : RandomQuaternion(random);
    c.rotation = RandomQuaternion(random);
    c.centre = {value(random), value(random), value(random)};
    c.translation = {value(random), value(random), value(random)};
    return c;
}

// The components' map, step by step as documented.
KxLVec3f MapByHand(const KxLTransformComponents& c, const KxLVec3f& p) {
    KxLRotation conjugate;
    KxLRotationConjugate(&c.scaleOrientation, &conjugate);
    KxLVec3f v;
    KxLVec3fDifference(&v, &p, &c.centre);
    KxLRotationRotateVector(&v, &v, &conjugate);
    v = {v.x * c.scale.x, v.y * c.scale.y, v.z * c.scale.z};
    KxLRotationRotateVector(&v, &v, &c.scaleOrientation);
    KxLRotationRotateVector(&v, &v, &c.rotation);
    KxLVec3fAdd(&v, &v, &c.centre);
    return *KxLVec3fAdd(&v, &v, &c.translation);
}

KxLVec3f Map(const KxLTransformComponents& c, const KxLVec3f& p) {
    KxLTransform3f t;
    KxLTransform3f::SetFromComponents(&c, &t);
    KxLVec3f out;
    return *KxLTransform3f::TransformPoint(&out, &p, &t);
}

TEST(KxLTransformComponents, IdentityAndTheTransform) {
    KxLTransformComponents identity;
    KxLTransform3f t;
    KxLTransform3f::SetFromComponents(&identity, &t);
    // 16 from the translations, 1 from the rotations and 4 from the scale are recorded even though
    // each part is an identity; Validate then drops them within its tolerance.
    EXPECT_EQ(t.traits, 21u);
    KxLMatrix4f m;
    KxLTransform3f::GetMatrix4f(&t, &m);
    EXPECT_TRUE(KxLMatrix4fIsIdentity(&m));
    KxLTransform3f::Validate(&t, 1e-9);
    EXPECT_EQ(t.traits, 0u);

    std::mt19937 random(10);
    std::uniform_real_distribution<double> value(-2, 2);
    for (int trial = 0; trial < 20; ++trial) {
        const KxLTransformComponents c = RandomComponents(random, false);
        const KxLVec3f p = {value(random), value(random), value(random)};
        const KxLVec3f expected = MapByHand(c, p), got = Map(c, p);
        EXPECT_TRUE(KxLVec3fNear(&got, &expected, 1e-12));
    }
}

TEST(KxLTransformComponents, SetCentreKeepsTheMap) {
    std::mt19937 random(2);
    std::uniform_real_distribution<double> value(-2, 2);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        const bool uniform = trial % 2 == 0;
        KxLTransformComponents c = RandomComponents(random, uniform);
        const KxLTransformComponents before = c;
        const KxLVec3f pivot = {value(random), value(random), value(random)};
        KxLTransformComponents::SetCentre(&c, &pivot);
        for (int i = 0; i < 5; ++i) {
            const KxLVec3f p = {value(random), value(random), value(random)};
            const KxLVec3f a = Map(before, p), b = Map(c, p);
            EXPECT_TRUE(KxLVec3fNear(&a, &b, 1e-9));
        }
        // Three different scales can come back from factoring in another order with another scale
        // orientation, so only the uniform trials compare fields directly.
        if (uniform) {
            EXPECT_TRUE(KxLVec3fNear(&c.scale, &before.scale, 1e-9));
            EXPECT_TRUE(KxLRotationSameWithin(&c.rotation, &before.rotation, 1e-9));
        }
        KxLVec3f pivotOut;
        KxLTransformComponents::GetPivot(&c, &pivotOut);
        KxLVec3f expected;
        KxLVec3fAdd(&expected, &c.centre, &c.translation);
        EXPECT_TRUE(KxLVec3fEquals(&pivotOut, &expected));
    }
    // A point whose pre-image is the origin leaves the centre zero.
    KxLTransformComponents c = RandomComponents(random, false);
    // With a zero centre the origin maps to the translation. SetCentre must return before it
    // factors the matrix again, or rounding could break the exact comparison. The point passed
    // lies inside c, which works here because nothing is folded and c is not written before the
    // point is read.
    c.centre = {0, 0, 0};
    const KxLTransformComponents before = c;
    KxLTransformComponents::SetCentre(&c, &c.translation);
    EXPECT_TRUE(KxLTransformComponents::ExactEquals(&c, &before));
}

TEST(KxLTransformComponents, FromTransforms) {
    std::mt19937 random(4);
    const KxLTransformComponents c = RandomComponents(random, false);
    KxLTransform3f t;
    KxLTransform3f::SetFromComponents(&c, &t);
    const KxLTransformComponents back(&t);
    EXPECT_EQ(back.centre.x, 0);
    const KxLVec3f centre = {1, 2, 3};
    const KxLTransformComponents withCentre(&t, &centre);
    KxLTransformComponents set;
    KxLTransformComponents::SetFromTransformWithCentre(&set, &t, &centre);
    EXPECT_TRUE(KxLTransformComponents::ExactEquals(&set, &withCentre));
    const KxLVec3f p = {0.5, -0.5, 1};
    // The two forms differ in centre and translation but have to give the same map.
    for (const KxLTransformComponents* k : {&back, &withCentre}) {
        const KxLVec3f a = Map(c, p), b = Map(*k, p);
        EXPECT_TRUE(KxLVec3fNear(&a, &b, 1e-9));
    }

    KxLVec3f scale;
    KxLRotation orientation, rotation;
    const KxLMatrix3f r = KxLTestRandomRotation(random);
    // Three times a rotation factors with positive scales only as (3, 3, 3) and r itself; the
    // scale orientation is not checked because any would do.
    KxLMatrix3f m = r;
    const KxLVec3f three = {3, 3, 3};
    KxLMatrix3fPostScale(&m, &three);
    KxLMatrix3fFactorToRotations(&m, &scale, &orientation, &rotation);
    EXPECT_TRUE(KxLVec3fNear(&scale, &three, 1e-12));
    KxLMatrix3f fromQ;
    KxLMatrix3fSetRotation(&fromQ, &rotation);
    EXPECT_TRUE(KxLMatrix3fNear(&fromQ, &r, 1e-9));
}

TEST(KxLTransformComponents, EqualityChecksumAndText) {
    const KxTestRuntimeScope runtime;
    KxLTransformComponents a, b;
    KxUWeakRef weak(&a);  // gives a its proxy; b has none
    EXPECT_TRUE(KxLTransformComponents::ExactEquals(&a, &b)) << "the base is ignored";
    EXPECT_EQ(KxLTransformComponents::Checksum(&a), KxLTransformComponents::Checksum(&b));
    // Too small to show in the text form, but exact comparison and the checksum both see it.
    b.centre.y = 1e-300;
    EXPECT_FALSE(KxLTransformComponents::ExactEquals(&a, &b));
    EXPECT_NE(KxLTransformComponents::Checksum(&a), KxLTransformComponents::Checksum(&b));

    const uint32_t words[5] = {KxLVec3fChecksum(&a.scale), KxLRotationChecksum(&a.scaleOrientation),
                               KxLRotationChecksum(&a.rotation), KxLVec3fChecksum(&a.centre),
                               KxLVec3fChecksum(&a.translation)};
    KxUChecksum sum;
    sum.UpdateInt32s(words, 5);
    EXPECT_EQ(KxLTransformComponents::Checksum(&a), sum.GetValue());

    KxUString text;
    KxLTransformComponents::ToString(&a, &text);
    // Vectors print sixteen decimals, while rotations print as three numbers with four decimals.
    EXPECT_EQ(std::u16string(text.GetData(), text.GetLength()),
              u"Scale: (1.0000000000000000, 1.0000000000000000, 1.0000000000000000)\n"
              u"Scale orientation: (0.0000, 0.0000, 0.0000)\n"
              u"Rotation: (0.0000, 0.0000, 0.0000)\n"
              u"Center: (0.0000000000000000, 0.0000000000000000, 0.0000000000000000)\n"
              u"Translation: (0.0000000000000000, 0.0000000000000000, 0.0000000000000000)");
    KxUWeakRef toDying;
    {
        // The inner block ends the target's life while the weak reference is still alive.
        KxLTransformComponents dying;
        toDying.Bind(&dying);
        EXPECT_EQ(toDying.GetTarget(), &dying);
    }
    EXPECT_EQ(toDying.GetTarget(), nullptr) << "the destructor invalidates weak references";
}

}  // namespace

}  // namespace transform_components_test
