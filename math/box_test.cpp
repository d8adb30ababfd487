/*
 * Checks the box functions on small hand-worked cases and, for the transforms, against a
 * separately computed reference. CornerBound maps a box's eight corners and grows an empty box
 * around the images, so it leans on KxLBox3fGetCorners and KxLBox3fExtendByPoint, which have tests
 * of their own here. Results that must match to the last bit are compared with memcmp, while
 * SameBox allows a tolerance where two routes may round differently. The tests share no mutable
 * state and can run in any order.
 */
#include "math/box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "math/rotation.h"

namespace box_test {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

bool SameBox(const KxLBox3f& a, const KxLBox3f& b, double tol) {
    return KxLVec3fNear(&a.min, &b.min, tol) && KxLVec3fNear(&a.max, &b.max, tol);
}

// The reference bound: extend an empty box by the eight mapped corners.
template <typename Map>
KxLBox3f CornerBound(const KxLBox3f& box, Map map) {
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&box, corners);
    // Empty because min.x 1 exceeds max.x 0, so the first mapped corner replaces both ends.
    // Starting from a point box at the origin would keep the origin inside the bound.
    KxLBox3f bound = {{1, 1, 1}, {0, 0, 0}};
    for (const KxLVec3f& c : corners) {
        KxLVec3f image = map(c);
        KxLBox3fExtendByPoint(&bound, &image);
    }
    return bound;
}

TEST(KxLBox3f, EmptyBoxes) {
    // Only x is inverted (0 > -1); y and z are in order, so a function that judged emptiness by
    // another axis would fail here.
    const KxLBox3f empty = {{0, 0, 0}, {-1, 5, 5}};
    const KxLBox3f unit = {{0, 0, 0}, {1, 1, 1}};
    const KxLVec3f inside = {0, 1, 1};
    EXPECT_TRUE(KxLBox3fIsEmpty(&empty));
    EXPECT_FALSE(KxLBox3fContainsPoint(&empty, &inside));
    // Both argument orders, since either operand may be the empty one.
    EXPECT_FALSE(KxLBox3fOverlaps(&empty, &unit));
    EXPECT_FALSE(KxLBox3fOverlaps(&unit, &empty));
    // An empty box counts neither as lying inside another box nor as containing one.
    EXPECT_FALSE(KxLBox3fContainsBox(&unit, &empty));
    EXPECT_FALSE(KxLBox3fContainsBox(&empty, &unit));
    EXPECT_EQ(KxLBox3fVolume(&empty), 0);
    EXPECT_EQ(KxLBox3fSurfaceArea(&empty), 0);
    EXPECT_TRUE(KxLBox3fIsValid(&empty));

    // y runs from 5 down to 4 while x is in order, so the box is not empty and has to be reported
    // as invalid.
    const KxLBox3f inverted = {{0, 5, 0}, {1, 4, 1}};
    EXPECT_FALSE(KxLBox3fIsEmpty(&inverted)) << "only x is tested";
    EXPECT_FALSE(KxLBox3fIsValid(&inverted));
    const KxLBox3f invertedZ = {{0, 0, 2}, {1, 1, 1}};
    EXPECT_FALSE(KxLBox3fIsValid(&invertedZ));
    EXPECT_TRUE(KxLBox3fIsValid(&unit));
    const KxLBox3f withNaN = {{0, kNaN, 0}, {1, 1, 1}}, withInf = {{0, 0, 0}, {1, kInf, 1}};
    EXPECT_FALSE(KxLBox3fIsValid(&withNaN));
    EXPECT_FALSE(KxLBox3fIsValid(&withInf));
    // p lies within the five ordinary bounds, which leaves the NaN in min.y to decide the result.
    const KxLVec3f p = {0.5, 0.5, 0.5};
    EXPECT_FALSE(KxLBox3fContainsPoint(&withNaN, &p)) << "a NaN makes the test false";
    EXPECT_FALSE(KxLBox3fOverlaps(&withNaN, &unit));
}

TEST(KxLBox3f, InclusiveTestsAndIntersection) {
    // a and b share just the corner (1, 1, 1); c starts at x = 3, two units beyond a.
    const KxLBox3f a = {{0, 0, 0}, {1, 1, 1}}, b = {{1, 1, 1}, {2, 2, 2}}, c = {{3, 0, 0}, {4, 1, 1}};
    // outside passes max.z by 1e-7, which shows that the test has no tolerance of that size.
    const KxLVec3f corner = {1, 1, 1}, outside = {1, 1, 1.0000001};
    EXPECT_TRUE(KxLBox3fContainsPoint(&a, &corner));
    EXPECT_FALSE(KxLBox3fContainsPoint(&a, &outside));
    EXPECT_TRUE(KxLBox3fOverlaps(&a, &b));
    KxLBox3f out;
    KxLBox3fIntersection(&a, &out, &b);
    // A shared corner is a box of zero size, not an empty one, because min.x equals max.x.
    const KxLBox3f point = {{1, 1, 1}, {1, 1, 1}};
    EXPECT_EQ(std::memcmp(&out, &point, sizeof out), 0);
    // In x the larger min is 3 and the smaller max is 1, so nothing is shared. The result must be
    // the fixed empty box, not the inverted numbers (3, 0, 0)-(1, 1, 1).
    KxLBox3fIntersection(&a, &out, &c);
    const KxLBox3f empty = {{1, 1, 1}, {0, 0, 0}};
    EXPECT_EQ(std::memcmp(&out, &empty, sizeof out), 0);
    const KxLBox3f inner = {{0.25, 0, 0.5}, {1, 0.5, 1}};
    EXPECT_TRUE(KxLBox3fContainsBox(&a, &inner));
    EXPECT_TRUE(KxLBox3fContainsBox(&a, &a));
    EXPECT_FALSE(KxLBox3fContainsBox(&inner, &a));
    // The result takes the larger min and the smaller max per axis: x runs from max(0, -1) = 0 to
    // min(1, 0.5) = 0.5, and y keeps a's 0 to 1 because big reaches past it on both sides.
    const KxLBox3f big = {{-1, -1, -1}, {0.5, 3, 0.75}};
    KxLBox3fIntersection(&a, &out, &big);
    const KxLBox3f common = {{0, 0, 0}, {0.5, 1, 0.75}};
    EXPECT_EQ(std::memcmp(&out, &common, sizeof out), 0);
    KxLBox3fIntersection(&a, &out, &a);  // the destination may be an operand
    EXPECT_EQ(std::memcmp(&out, &a, sizeof out), 0);
}

TEST(KxLBox3f, Extend) {
    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
    const KxLVec3f p = {2, 3, 4}, q = {1, 5, 4};
    KxLBox3fExtendByPoint(&box, &p);
    EXPECT_TRUE(KxLVec3fEquals(&box.min, &p));
    EXPECT_TRUE(KxLVec3fEquals(&box.max, &p));
    KxLBox3fExtendByPoint(&box, &q);
    // x takes its min from q and its max from p; both points have z = 4, so the box stays flat
    // there.
    const KxLBox3f expected = {{1, 3, 4}, {2, 5, 4}};
    EXPECT_EQ(std::memcmp(&box, &expected, sizeof box), 0);

    // If this empty box's numbers were merged, max.y would grow from 5 to 7 and max.z from 4 to 7.
    const KxLBox3f empty = {{5, 5, 5}, {-5, 7, 7}}, other = {{-1, 0, 9}, {3, 4, 10}};
    KxLBox3f target = expected;
    KxLBox3fExtendByBox(&target, &empty);
    EXPECT_EQ(std::memcmp(&target, &expected, sizeof target), 0) << "an empty other changes nothing";
    // An empty target takes the other box's numbers whole; merging would keep its max.y of 7
    // instead of 4.
    KxLBox3f fromEmpty = empty;
    KxLBox3fExtendByBox(&fromEmpty, &other);
    EXPECT_EQ(std::memcmp(&fromEmpty, &other, sizeof other), 0);
    KxLBox3fExtendByBox(&target, &other);
    // min.z 4 and max.y 5 survive from the target, the other four numbers come from the box added.
    const KxLBox3f union_ = {{-1, 0, 4}, {3, 5, 10}};
    EXPECT_EQ(std::memcmp(&target, &union_, sizeof target), 0);
}

TEST(KxLBox3f, Measures) {
    const KxLBox3f box = {{0, 0, 0}, {2, 3, 4}};
    EXPECT_EQ(KxLBox3fVolume(&box), 24);
    // 2 * (2 * 3 + 3 * 4 + 2 * 4) = 52.
    EXPECT_EQ(KxLBox3fSurfaceArea(&box), 52);
    KxLVec3f out;
    const KxLVec3f far = {5, -1, 2}, inside = {1, 1, 1};
    KxLBox3fClosestPoint(&box, &out, &far);
    // Each coordinate is clamped by itself: 5 falls to 2, -1 rises to 0 and 2 is already in range.
    const KxLVec3f clamped = {2, 0, 2};
    EXPECT_TRUE(KxLVec3fEquals(&out, &clamped));
    KxLBox3fClosestPoint(&box, &out, &inside);
    EXPECT_TRUE(KxLVec3fEquals(&out, &inside));
    // An empty box has no point to offer, so the query point itself comes back.
    const KxLBox3f empty = {{1, 1, 1}, {0, 0, 0}};
    KxLBox3fClosestPoint(&empty, &out, &far);
    EXPECT_TRUE(KxLVec3fEquals(&out, &far));
}

TEST(KxLBox3f, CentreAndSize) {
    // The rows are an ordinary box, a single point and an empty box. The last goes through the
    // same arithmetic and gets a size of -1 per axis, so a caller has to test emptiness before
    // using the size as an extent.
    struct Case {
        KxLBox3f box;
        KxLVec3f centre;
        KxLVec3f size;
    } cases[] = {
        {{{0, 0, 0}, {2, 3, 4}}, {1, 1.5, 2}, {2, 3, 4}},
        {{{-5, 1, 1}, {-5, 1, 1}}, {-5, 1, 1}, {0, 0, 0}},
        {{{1, 1, 1}, {0, 0, 0}}, {0.5, 0.5, 0.5}, {-1, -1, -1}},
    };
    for (const Case& c : cases) {
        KxLVec3f out;
        EXPECT_EQ(KxLBox3fCentre(&c.box, &out), &out);
        EXPECT_TRUE(KxLVec3fEquals(&out, &c.centre));
        EXPECT_EQ(KxLBox3fSize(&c.box, &out), &out);
        EXPECT_TRUE(KxLVec3fEquals(&out, &c.size));
    }
}

TEST(KxLBox3f, CornerOrder) {
    const KxLBox3f box = {{0, 1, 2}, {3, 4, 5}};
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&box, corners);
    // Six different numbers in the box make a swapped axis visible. The walk steps in y first:
    // corner 1 is (0, 4, 2), corner 3 is (3, 1, 2).
    const KxLVec3f expected[8] = {{0, 1, 2}, {0, 4, 2}, {3, 4, 2}, {3, 1, 2},
                                  {0, 1, 5}, {0, 4, 5}, {3, 4, 5}, {3, 1, 5}};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(KxLVec3fEquals(&corners[i], &expected[i]));
    }
}

TEST(KxLBox3f, LinearBounds) {
    const KxLBox3f unit = {{0, 0, 0}, {1, 1, 1}};
    const KxLVec3f z = {0, 0, 1};
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &z, M_PI / 4);
    KxLMatrix3f rotation;
    KxLMatrix3fSetRotation(&rotation, &q);
    KxLBox3f out;
    KxLBox3fTransformInto(&unit, &out, &rotation);
    // Turned by 45 degrees about z, (1, 0) goes to (h, h), (0, 1) to (-h, h) and (1, 1) to (0,
    // 2h), where 2h is the square root of 2. These give the x and y ranges; z is untouched.
    const double h = std::sqrt(0.5);
    const KxLBox3f expected = {{-h, 0, 0}, {h, std::sqrt(2.0), 1}};
    EXPECT_TRUE(SameBox(out, expected, 1e-15));
    const KxLBox3f corners = CornerBound(unit, [&](const KxLVec3f& c) {
        KxLVec3f r;
        return *KxLMatrix3fTransformVector(&r, &c, &rotation);
    });
    EXPECT_TRUE(SameBox(out, corners, 1e-15));

    // The fixed seed repeats the same trials on each run, so a trial number in a failure can be
    // reproduced.
    std::mt19937 random(42);
    std::uniform_real_distribution<double> value(-4, 4);
    for (int trial = 0; trial < 100; ++trial) {
        SCOPED_TRACE(trial);
        KxLAffine3f affine;
        for (double& e : affine.linear.m) e = value(random);
        affine.translation = {value(random), value(random), value(random)};
        KxLBox3f box = {{value(random), value(random), value(random)}, {0, 0, 0}};
        // Fixed positive sizes keep the box from being empty, which would skip the mapping
        // altogether.
        box.max = {box.min.x + 3, box.min.y + 1, box.min.z + 2};
        KxLBox3fTransformed(&box, &out, &affine);
        const KxLBox3f reference = CornerBound(box, [&](const KxLVec3f& c) {
            KxLVec3f r;
            return *KxLAffine3fTransformPoint(&r, &c, &affine);
        });
        EXPECT_TRUE(SameBox(out, reference, 1e-12));
        KxLMatrix4f m4;
        KxLMatrix4fFromMatrix3f(&m4, &affine);
        KxLBox3f viaMatrix;
        KxLBox3fTransformMatrix4f(&box, &viaMatrix, &m4);
        // Bit equality, not a tolerance: the two calls are meant to run the same arithmetic,
        // whereas the corner reference above may round differently.
        EXPECT_EQ(std::memcmp(&viaMatrix, &out, sizeof out), 0) << "an affine 4x4 takes the affine path";
    }
}

TEST(KxLBox3f, PerspectiveBoundIsThatOfTheDividedCorners) {
    // With this last column w is -z, so z from -9 to -3 gives w from 9 to 3 and no corner is
    // divided by zero.
    const KxLMatrix4f perspective = {{1.2, 0, 0, 0, 0, 1.5, 0, 0, 0.1, 0.2, -1.01, -1, 0, 0, -0.2, 0}};
    const KxLBox3f box = {{-1, -2, -9}, {2, 1, -3}};
    KxLBox3f out;
    KxLBox3fTransformMatrix4f(&box, &out, &perspective);
    const KxLBox3f reference = CornerBound(box, [&](const KxLVec3f& c) {
        KxLVec3f r;
        return *KxLMatrix4fTransformPoint(&r, &c, &perspective);
    });
    EXPECT_EQ(std::memcmp(&out, &reference, sizeof out), 0);
    // Almost affine still takes the corner path: the last column must be exactly (0, 0, 0, 1).
    KxLMatrix4f nearlyAffine;
    KxLMatrix4fSetIdentity(&nearlyAffine);
    // Now w is 2 for all points, so min.x -1 becomes -0.5 and max.z -3 becomes -1.5. A path that
    // ignored the last column would leave them at -1 and -3.
    nearlyAffine.m[15] = 2;
    KxLBox3fTransformMatrix4f(&box, &out, &nearlyAffine);
    EXPECT_EQ(out.min.x, -0.5);
    EXPECT_EQ(out.max.z, -1.5);
}

TEST(KxLBox3f, EmptyBoxesPassEveryTransformUnchanged) {
    // Empty by x alone (3 > 2), with numbers unlike the usual empty box, so replacing them by (1,
    // 1, 1)-(0, 0, 0) would be noticed.
    const KxLBox3f empty = {{3, 9, -4}, {2, -1, 7}};
    KxLAffine3f affine = {{{2, 1, 0, 0, 3, 0, 1, 0, 1}}, {5, 6, 7}};
    KxLMatrix4f perspective = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0}};
    const KxLVec3f t = {1, 2, 3};
    KxLBox3f out;
    KxLBox3fTransformed(&empty, &out, &affine);
    EXPECT_EQ(std::memcmp(&out, &empty, sizeof out), 0);
    KxLBox3fTransformInto(&empty, &out, &affine.linear);
    EXPECT_EQ(std::memcmp(&out, &empty, sizeof out), 0);
    KxLBox3fTransformMatrix4f(&empty, &out, &perspective);
    EXPECT_EQ(std::memcmp(&out, &empty, sizeof out), 0);
    KxLBox3fTranslate(&empty, &out, &t);  // plain arithmetic, for the callers that test emptiness
    EXPECT_EQ(out.min.x, 4);
    EXPECT_EQ(out.max.z, 10);
}

TEST(KxLBox2f, MirrorsTheThreeDimensionalBox) {
    const KxLBox2f a = {{0, 0}, {1, 1}}, b = {{1, 1}, {2, 2}}, c = {{3, 0}, {4, 1}},
                   empty = {{0, 0}, {-1, 5}};
    const KxLVec2f corner = {1, 1};
    EXPECT_TRUE(KxLBox2fContainsPoint(&a, &corner));
    EXPECT_FALSE(KxLBox2fContainsPoint(&empty, &corner));
    EXPECT_TRUE(KxLBox2fOverlaps(&a, &b));
    EXPECT_FALSE(KxLBox2fOverlaps(&a, &empty));
    EXPECT_TRUE(KxLBox2fContainsBox(&a, &a));
    EXPECT_FALSE(KxLBox2fContainsBox(&a, &b));
    KxLBox2f out;
    KxLBox2fIntersection(&a, &out, &b);
    EXPECT_EQ(out.min.x, 1);
    EXPECT_EQ(out.max.y, 1);
    KxLBox2fIntersection(&a, &out, &c);
    const KxLBox2f emptyResult = {{1, 1}, {0, 0}};
    EXPECT_EQ(std::memcmp(&out, &emptyResult, sizeof out), 0);
    EXPECT_EQ(KxLBox2fArea(&empty), 0);
    const KxLBox2f wide = {{0, 0}, {4, 2}};
    EXPECT_EQ(KxLBox2fArea(&wide), 8);
    // The first point replaces the empty box's numbers; merging would have left min.y at 0 instead
    // of 3.
    KxLBox2f grown = empty;
    const KxLVec2f p = {2, 3};
    KxLBox2fExtendByPoint(&grown, &p);
    EXPECT_EQ(grown.min.y, 3);
    KxLBox2fExtendByBox(&grown, &wide);
    EXPECT_EQ(grown.min.x, 0);
    EXPECT_EQ(grown.max.y, 3);
    EXPECT_TRUE(KxLBox2fIsValid(&empty));
    const KxLBox2f inverted = {{0, 5}, {1, 4}};
    EXPECT_FALSE(KxLBox2fIsValid(&inverted));
    const KxLBox2f nan = {{0, 0}, {kNaN, 1}};
    EXPECT_FALSE(KxLBox2fIsValid(&nan));

    const KxLAffine2f affine = {{{0, 1, -2, 0}}, {10, 20}};  // x' = -2 y + 10, y' = x + 20
    // The factor -2 reverses the order in x: y from 0 to 2 maps to x from 10 down to 6, so the
    // ends must be sorted again. x from 0 to 4 maps to y from 20 to 24.
    KxLBox2fTransformAffine(&wide, &out, &affine);
    EXPECT_EQ(out.min.x, 6);
    EXPECT_EQ(out.max.x, 10);
    EXPECT_EQ(out.min.y, 20);
    EXPECT_EQ(out.max.y, 24);
    // The linear form leaves out the translation (10, 20), so the ranges become -4 to 0 and 0 to
    // 4.
    KxLBox2fTransformLinear(&wide, &out, &affine);
    EXPECT_EQ(out.min.x, -4);
    EXPECT_EQ(out.max.y, 4);
    KxLBox2fTransformAffine(&empty, &out, &affine);
    EXPECT_EQ(std::memcmp(&out, &empty, sizeof out), 0);
}

}  // namespace

}  // namespace box_test
