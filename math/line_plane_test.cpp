/*
 * Checks the line, plane, triangle and small solver functions against results worked out by hand,
 * and checks the plane pair and pre-image functions on pseudo-random input. Most cases build an
 * object with a setter, feed it to the function under test and compare the output. Inputs are
 * mostly chosen so that the arithmetic comes out exact in doubles, which is why many comparisons
 * use plain equality; the rest use a small tolerance. Outputs are often preloaded with 9 or
 * another marker value, so a failing call can be shown to have written nothing.
 */
#include "math/line_plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace line_plane_test {

namespace {

// Three independent normal draws form a spherically symmetric cloud, so normalising them favours
// no direction. The order in which the three arguments are evaluated is unspecified, so the same
// seed may give swapped components under another compiler.
KxLVec3f RandomUnit(std::mt19937& random) {
    std::normal_distribution<double> normal;
    KxLVec3f v;
    KxLVec3fSetNormalised(&v, normal(random), normal(random), normal(random));
    return v;
}

// Measures the residual of normal . p = distance; with a unit normal this is a true distance, so
// the tolerances below are lengths.
double SignedDistance(const KxLPlane3f& plane, const KxLVec3f& p) {
    return KxLVec3fDot(&plane.normal, &p) - plane.distance;
}

TEST(KxLLine3f, ConstructionAndClosestPoints) {
    const KxLVec3f point = {3, 2, 5}, direction = {0, 0, 1};
    KxLLine3f line;
    // The setter slides the point along the direction: (3, 2, 5) minus 5 times (0, 0, 1) leaves
    // (3, 2, 0).
    KxLLine3fSetPointDirection(&line, &point, &direction);
    const KxLVec3f foot = {3, 2, 0};
    EXPECT_TRUE(KxLVec3fEquals(&line.origin, &foot)) << "the origin is the point nearest the world origin";
    const KxLVec3f a = {1, 1, 1}, b = {1, 1, 1};
    KxLLine3fSetThroughPoints(&line, &a, &b);
    EXPECT_EQ(KxLVec3fLength(&line.direction), 0) << "equal points give a zero direction";

    const KxLVec3f p0 = {0, 1, 0}, p1 = {4, 1, 0};
    KxLLine3fSetThroughPoints(&line, &p0, &p1);
    const KxLVec3f q = {2, 5, 0};
    // The line runs along x at y = 1, so q = (2, 5, 0) projects to t = 2 and lies 4 away, giving
    // 16 as the squared distance.
    EXPECT_EQ(KxLLine3fParameterOf(&line, &q), 2);
    KxLVec3f closest;
    KxLLine3fClosestPoint(&line, &q, &closest);
    const KxLVec3f expected = {2, 1, 0};
    EXPECT_TRUE(KxLVec3fEquals(&closest, &expected));
    EXPECT_EQ(KxLLine3fDistanceSquared(&line, &q), 16);

    KxLLine3f other;
    const KxLVec3f o2 = {5, 0, 3}, d2 = {0, 1, 0};
    KxLLine3fSetPointDirection(&other, &o2, &d2);
    KxLVec3f c1 = {9, 9, 9}, c2 = {9, 9, 9};
    // The lines cross at right angles: one has y = 1 and z = 0, the other x = 5 and z = 3. The
    // nearest points therefore share x = 5 and y = 1 and differ only in z. A failure stops the
    // test here, since the checks below read both outputs.
    ASSERT_TRUE(KxLLine3fClosestPoints(&line, &other, &c1, &c2));
    const KxLVec3f e1 = {5, 1, 0}, e2 = {5, 1, 3};
    EXPECT_TRUE(KxLVec3fNear(&c1, &e1, 1e-15));
    EXPECT_TRUE(KxLVec3fNear(&c2, &e2, 1e-15));
    KxLLine3f parallel = line;
    parallel.origin.z = 7;
    // The successful call above overwrote the marker, so it has to be set again before the
    // parallel case.
    c1 = {9, 9, 9};
    EXPECT_FALSE(KxLLine3fClosestPoints(&line, &parallel, &c1, &c2));
    EXPECT_EQ(c1.x, 9) << "untouched when parallel";
    double t1 = 4, t2 = 4;
    EXPECT_FALSE(KxLLine3fClosestParameters(&line, &parallel, &t1, &t2));
    EXPECT_EQ(t1, 4);
}

TEST(KxLLine3f, ClosestPointsToASegmentClampOnlyTheSegment) {
    const KxLVec3f o = {0, 0, 0}, d = {1, 0, 0};
    KxLLine3f line;
    KxLLine3fSetPointDirection(&line, &o, &d);
    const KxLVec3f a = {5, 1, 1}, b = {5, 3, 1};  // its closest point to the x-axis lies beyond a
    KxLVec3f onLine, onSegment;
    // The segment's carrier line comes nearest to the x-axis at y = 0, but the segment spans y = 1
    // to 3, so its point is clamped to a.
    KxLLine3fClosestPointsToSegment(&line, &a, &b, &onLine, &onSegment);
    EXPECT_TRUE(KxLVec3fNear(&onSegment, &a, 1e-15));
    const KxLVec3f unclamped = {5, 0, 0};
    EXPECT_TRUE(KxLVec3fNear(&onLine, &unclamped, 1e-15));
    const KxLVec3f pa = {2, 1, 0}, pb = {4, 1, 0};  // parallel
    // With parallel directions no single pair is nearest; the expected answer is the segment's
    // start and its foot on the line.
    KxLLine3fClosestPointsToSegment(&line, &pa, &pb, &onLine, &onSegment);
    EXPECT_TRUE(KxLVec3fNear(&onSegment, &pa, 1e-15));
    const KxLVec3f footA = {2, 0, 0};
    EXPECT_TRUE(KxLVec3fNear(&onLine, &footA, 1e-15));
}

TEST(KxLLine3f, PlaneIntersections) {
    const KxLPlane3f plane = {{0, 0, 1}, 2};
    const KxLVec3f o = {1, 1, 5}, down = {0, 0, -1}, up = {0, 0, 1}, along = {1, 0, 0};
    KxLLine3f line = {o, down};
    KxLVec3f out = {9, 9, 9};
    // The plane is z = 2 and the line starts at z = 5 going down, so t = (2 - 5) / -1 = 3.
    ASSERT_TRUE(KxLLine3fIntersectPlane(&line, &plane, &out));
    const KxLVec3f hit = {1, 1, 2};
    EXPECT_TRUE(KxLVec3fEquals(&out, &hit));
    double t = 0;
    EXPECT_TRUE(KxLLine3fPlaneParameterForward(&line, &plane, &t));
    EXPECT_EQ(t, 3);
    line = {o, up};
    out = {9, 9, 9};
    // Going up from z = 5, the plane lies at t = -3. The forward variant refuses this and leaves
    // the point alone, while the parameter variant below also returns false but does store t.
    EXPECT_FALSE(KxLLine3fIntersectPlaneForward(&line, &plane, &out));
    EXPECT_EQ(out.x, 9);
    EXPECT_FALSE(KxLLine3fPlaneParameterForward(&line, &plane, &t));
    EXPECT_EQ(t, -3) << "a negative parameter is still written";
    EXPECT_TRUE(KxLLine3fIntersectPlane(&line, &plane, &out)) << "any sign of t";
    line = {o, along};
    // A fresh marker is needed, because the previous parameter call left -3 in t.
    t = 7;
    EXPECT_FALSE(KxLLine3fPlaneParameter(&line, &plane, &t));
    EXPECT_FALSE(KxLLine3fPlaneParameterForward(&line, &plane, &t));
    EXPECT_EQ(t, 7);
    EXPECT_FALSE(KxLLine3fIntersectPlane(&line, &plane, &out));
    // The product with the normal is -1e-300, not zero, so this line still counts as crossing: t
    // is about 3e300, which a double can hold.
    const KxLVec3f nearlyAlong = {1, 0, -1e-300};
    line.direction = nearlyAlong;
    EXPECT_TRUE(KxLLine3fIntersectPlane(&line, &plane, &out));
    EXPECT_GT(out.x, 1e299) << "a tiny product gives a far point";

    // The plane z = 2 cuts the first segment halfway; the second ends at z = 1, so only its
    // extension would reach the plane.
    const KxLSegment3f crossing = {{0, 0, 0}, {0, 0, 4}}, shortOne = {{0, 0, 0}, {0, 0, 1}};
    EXPECT_TRUE(KxLSegment3fIntersectPlane(&crossing, &plane, &out));
    EXPECT_EQ(out.z, 2);
    EXPECT_FALSE(KxLSegment3fIntersectPlane(&shortOne, &plane, &out));
    KxLVec3f dir;
    KxLSegment3fDirection(&crossing, &dir);
    EXPECT_EQ(dir.z, 1);
    const KxLVec3f p = {7, 7, 3};
    // The length is measured from the start along the unit direction, so the offsets of 7 in x and
    // y drop out and z = 3 remains.
    EXPECT_EQ(KxLSegment3fProjectedLength(&crossing, &p), 3);
}

TEST(KxLLine3f, Transforms) {
    const KxLVec3f a = {1, 0, 0}, b = {1, 1, 0};
    KxLLine3f line, out;
    KxLLine3fSetThroughPoints(&line, &a, &b);
    const KxLVec3f v = {0, 0, 5};
    KxLLine3fTranslate(&line, &v, &out);
    EXPECT_EQ(out.origin.z, 5);
    EXPECT_EQ(out.origin.y, 0);
    const KxLAffine3f scaleMove = {{{2, 0, 0, 0, 2, 0, 0, 0, 2}}, {0, 0, 1}};
    // Scaling takes the origin (1, 0, 0) to (2, 0, 0) and the move lifts it to z = 1. The
    // direction becomes (0, 2, 0) before it is brought back to unit length.
    KxLLine3fTransformAffine(&line, &scaleMove, &out);
    const KxLVec3f origin = {2, 0, 1}, y = {0, 1, 0};
    EXPECT_TRUE(KxLVec3fNear(&out.origin, &origin, 1e-15));
    EXPECT_TRUE(KxLVec3fNear(&out.direction, &y, 1e-15)) << "renormalised";
    KxLLine3fTransformLinear(&line, &scaleMove.linear, &out);
    EXPECT_EQ(out.origin.x, 2);
    KxLMatrix4f m4;
    // Takes the whole affine map, translation included; the origin expected below needs its z of
    // 1.
    KxLMatrix4fFromMatrix3f(&m4, &scaleMove);
    KxLLine3fTransformMatrix4f(&line, &m4, &out);
    EXPECT_TRUE(KxLVec3fNear(&out.origin, &origin, 1e-15));
    KxLLine3fRotate(&line, &scaleMove.linear, &out);
    EXPECT_EQ(out.direction.y, 2) << "not renormalised";
}

TEST(KxLPlane3f, ConstructionAndDistances) {
    const KxLVec3f a = {0, 0, 3}, b = {1, 0, 3}, c = {0, 1, 3};
    KxLPlane3f plane = {{9, 9, 9}, 9};
    // The point order sets the front side: (b - a) x (c - a) is x cross y, which points to +z.
    ASSERT_TRUE(KxLPlane3fFromPoints(&plane, &a, &b, &c));
    EXPECT_EQ(plane.normal.z, 1);
    EXPECT_EQ(plane.distance, 3);
    KxLPlane3f untouched = {{9, 9, 9}, 9};
    // A repeated point spans no area and so gives no normal.
    EXPECT_FALSE(KxLPlane3fFromPoints(&untouched, &a, &b, &b));
    EXPECT_EQ(untouched.distance, 9);
    const KxLVec3f p = {4, 5, 10};
    KxLVec3f closest;
    KxLPlane3fClosestPoint(&plane, &p, &closest);
    const KxLVec3f foot = {4, 5, 3};
    EXPECT_TRUE(KxLVec3fEquals(&closest, &foot));
    EXPECT_EQ(KxLPlane3fSignedDistance(&plane, &p), 7);
    EXPECT_EQ(KxLPlane3fSignedDistance(&plane, &foot), 0);
    EXPECT_EQ(KxLPlane3fSignedDistance(&plane, &a), 0);
    const KxLVec3f below = {-2, 8, 1};
    EXPECT_EQ(KxLPlane3fSignedDistance(&plane, &below), -2);
    KxLPlane3f flipped = plane;
    // Both fields must change sign together: the same points stay on the plane and front and back
    // swap.
    KxLPlane3fNegate(&flipped);
    EXPECT_EQ(flipped.normal.z, -1);
    EXPECT_EQ(flipped.distance, -3);
    const KxLBox3f box = {{-1, -1, 0}, {1, 1, 5}};
    const KxLPlane3f tilted = {{0.6, 0, -0.8}, 1};
    // The farthest corner is picked per axis by the sign of the normal: x = 1 for 0.6 and z = 0
    // for -0.8, giving -0.4. The minimum takes the opposite corner, giving -5.6, so this box lies
    // wholly behind the plane.
    EXPECT_DOUBLE_EQ(KxLPlane3fBoxMaxDistance(&tilted, &box), 0.6 * 1 - 0.8 * 0 - 1);
    EXPECT_DOUBLE_EQ(KxLPlane3fBoxMinDistance(&tilted, &box), 0.6 * -1 - 0.8 * 5 - 1);
    EXPECT_TRUE(KxLPlane3fNear(&plane, &plane, 0, 1e-9));
    // The distances 3 and -3 differ by 6, within the tolerance of 10, so it is the opposite
    // normals that make this false.
    EXPECT_FALSE(KxLPlane3fNear(&plane, &flipped, 0.5, 10));
}

TEST(KxLPlane3f, PlanePairsMeetOnALineInBoth) {
    // The fixed seed makes runs repeatable on one library; the standard fixes the engine's
    // sequence but not how the distributions use it.
    std::mt19937 random(31);
    std::uniform_real_distribution<double> distance(-10, 10);
    for (int trial = 0; trial < 200; ++trial) {
        SCOPED_TRACE(trial);
        const KxLPlane3f a = {RandomUnit(random), distance(random)},
                         b = {RandomUnit(random), distance(random)};
        KxLLine3f line, line2;
        ASSERT_TRUE(KxLPlane3fIntersectPlane(&a, &b, &line));
        ASSERT_TRUE(KxLPlane3fIntersectionLine(&a, &b, &line2));
        for (const KxLLine3f* l : {&line, &line2}) {
            // Two distinct points in both planes already pin the line down; sampling on both sides
            // of the origin tests origin and direction together.
            for (double t : {-5.0, 0.0, 3.0}) {
                const KxLVec3f p = {l->origin.x + t * l->direction.x, l->origin.y + t * l->direction.y,
                                    l->origin.z + t * l->direction.z};
                EXPECT_NEAR(SignedDistance(a, p), 0, 1e-9);
                EXPECT_NEAR(SignedDistance(b, p), 0, 1e-9);
            }
            // The cross product of two unit normals has the sine of their angle as its length, so
            // the direction must be normalised.
            EXPECT_NEAR(KxLVec3fLength(&l->direction), 1, 1e-15);
        }
    }
    const KxLPlane3f z0 = {{0, 0, 1}, 0}, z1 = {{0, 0, 1}, 1}, opposite = {{0, 0, -1}, 2};
    KxLLine3f line = {{9, 9, 9}, {9, 9, 9}};
    EXPECT_FALSE(KxLPlane3fIntersectPlane(&z0, &z1, &line));
    EXPECT_FALSE(KxLPlane3fIntersectPlane(&z0, &opposite, &line)) << "opposite normals are parallel too";
    EXPECT_EQ(line.origin.x, 9);
    EXPECT_EQ(KxLPlane3fIntersectionLine(&z0, &z1, &line), 0);
    EXPECT_EQ(KxLPlane3fIntersectionLine(&z0, &opposite, &line), 0);
}

TEST(KxLPlane3f, PreimagesMapOntoTheOriginalPlane) {
    std::mt19937 random(8);
    std::uniform_real_distribution<double> value(-2, 2);
    const KxLPlane3f plane = {{0, 0.6, 0.8}, 1.5};
    KxLAffine3f a;
    for (double& e : a.linear.m) e = value(random);
    a.translation = {value(random), value(random), value(random)};
    KxLMatrix4f m4;
    KxLMatrix4fFromMatrix3f(&m4, &a);
    // These entries make the homogeneous divisor depend on the point, so the plane's distance
    // feeds into the pre-image's normal as well.
    m4.m[3] = 0.1;  // projective
    m4.m[11] = -0.2;
    KxLPlane3f linear, affine, projective, translated;
    KxLPlane3fPreimageLinear(&plane, &a.linear, &linear);
    KxLPlane3fPreimageAffine(&plane, &a, &affine);
    KxLPlane3fPreimageMatrix4f(&plane, &m4, &projective);
    const KxLVec3f minusT = {-a.translation.x, -a.translation.y, -a.translation.z};
    // Given minus t, the result holds the points that adding t brings onto the plane, as checked
    // below. Its distance is thus 1.5 - normal . t; passing plus t would shift the plane the wrong
    // way.
    KxLPlane3fPreimageTranslation(&plane, &minusT, &translated);
    for (int trial = 0; trial < 20; ++trial) {
        // Points on each pre-image (its foot point plus in-plane offsets) map onto the plane.
        const KxLVec3f offset = {value(random), value(random), value(random)};
        auto onPlane = [&](const KxLPlane3f& pre) {
            KxLVec3f p;
            // Dereferencing returns a copy, which is needed because p ends with the lambda.
            return *KxLPlane3fClosestPoint(&pre, &offset, &p);
        };
        KxLVec3f image;
        KxLVec3f p = onPlane(linear);
        KxLMatrix3fTransformVector(&image, &p, &a.linear);
        EXPECT_NEAR(SignedDistance(plane, image), 0, 1e-9);
        p = onPlane(affine);
        KxLAffine3fTransformPoint(&image, &p, &a);
        EXPECT_NEAR(SignedDistance(plane, image), 0, 1e-9);
        p = onPlane(projective);
        KxLMatrix4fTransformPoint(&image, &p, &m4);
        EXPECT_NEAR(SignedDistance(plane, image), 0, 1e-9);
        p = onPlane(translated);
        KxLVec3fAdd(&image, &p, &a.translation);
        EXPECT_NEAR(SignedDistance(plane, image), 0, 1e-9);
    }
    // The translated plane is left out, since a shift does not change the normal's length.
    for (const KxLPlane3f* pre : {&linear, &affine, &projective})
        EXPECT_NEAR(KxLVec3fLength(&pre->normal), 1, 1e-15);

    // The forward map through a rotation and uniform scale.
    const KxLMatrix3f quarter = {{0, 2, 0, -2, 0, 0, 0, 0, 2}};
    const KxLPlane3f x1 = {{1, 0, 0}, 1};
    KxLPlane3f forward;
    // The matrix sends x to (0, 2, 0), a quarter turn about z with scale 2, so the plane x = 1
    // becomes y = 2.
    KxLPlane3fTransformLinear(&x1, &quarter, &forward);
    EXPECT_NEAR(forward.normal.y, 1, 1e-15);
    EXPECT_NEAR(forward.distance, 2, 1e-15);
}

TEST(KxLLine2f, BoxesAndMaps) {
    const KxLLine2f line = {{0.6, -0.8}, 0.5}, same = {{0.6, -0.8}, 0.5};
    EXPECT_TRUE(KxLLine2fNear(&line, &same, 0, 1e-12));
    const KxLBox2f box = {{0, 0}, {2, 1}};
    // The two extremes, 0.7 and -1.3, have opposite signs, so the line cuts through this box.
    EXPECT_DOUBLE_EQ(KxLLine2fBoxMaxDistance(&line, &box), 1.2 - 0.5);
    EXPECT_DOUBLE_EQ(KxLLine2fBoxMinDistance(&line, &box), -0.8 - 0.5);
    const KxLMatrix2f swap = {{0, 1, 1, 0}};
    const KxLLine2f x1 = {{1, 0}, 1};
    KxLLine2f out;
    KxLLine2fTransformLinear(&x1, &swap, &out);
    EXPECT_EQ(out.normal.y, 1);
    EXPECT_EQ(out.distance, 1);
    const KxLAffine2f a = {{{2, 0, 0, 2}}, {1, 0}};
    KxLLine2fPreimageAffine(&x1, &a, &out);  // 2x + 1 = 1: x = 0
    EXPECT_EQ(out.normal.x, 1);
    EXPECT_EQ(out.distance, 0);
    // The raw result is normal (2, 0) with distance 1; dividing both by the length 2 gives x =
    // 0.5.
    KxLLine2fPreimageLinear(&x1, &a.linear, &out);  // 2x = 1
    EXPECT_EQ(out.distance, 0.5);
}

TEST(KxLTriangle, HitsAndWeights) {
    const KxLVec3f a = {0, 0, 0}, b = {2, 0, 0}, c = {0, 2, 0};
    KxLVec3f weights;
    struct Case {
        const char* name;
        KxLVec3f p;
        int32_t inside;
        KxLVec3f weights;
    };
    // Points on an edge or corner count as inside. The interior weights rebuild the point: 0.25 b
    // + 0.25 c = (0.5, 0.5, 0). Weights of outside cases are not compared.
    const Case cases[] = {
        {"interior", {0.5, 0.5, 0}, 1, {0.5, 0.25, 0.25}},
        {"edge", {1, 0, 0}, 1, {0.5, 0.5, 0}},
        {"corner", {0, 2, 0}, 1, {0, 0, 1}},
        {"outside", {2, 2, 0}, 0, {}},
        {"behind a", {-0.1, 0.5, 0}, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(KxLTriangleContainsPoint(&k.p, &a, &b, &c, &weights), k.inside);
        if (k.inside) {
            EXPECT_TRUE(KxLVec3fNear(&weights, &k.weights, 1e-15));
        }
        const KxLVec3f from = {k.p.x, k.p.y, 4}, down = {0, 0, -1};
        KxLLine3f line;
        // The setter moves the origin from z = 4 down to z = 0, already in the triangle's plane,
        // so the hit is found at t = 0.
        KxLLine3fSetPointDirection(&line, &from, &down);
        KxLVec3f hit = {9, 9, 9};
        EXPECT_EQ(KxLLine3fIntersectTriangle(&line, &a, &b, &c, &hit, nullptr), k.inside);
        EXPECT_TRUE(KxLVec3fNear(&hit, &k.p, 1e-15)) << "the hit is written before the inside test";
    }
    const KxLVec3f degenerate = {4, 0, 0};
    // All three corners lie on the x-axis, so there are no weights to solve for and even a corner
    // point is rejected.
    EXPECT_EQ(KxLTriangleContainsPoint(&a, &a, &b, &degenerate, &weights), 0);
    const KxLVec3f o = {0.5, 0.5, 1}, along = {1, 0, 0};
    KxLLine3f grazing;
    KxLLine3fSetPointDirection(&grazing, &o, &along);
    KxLVec3f hit = {9, 9, 9};
    EXPECT_EQ(KxLLine3fIntersectTriangle(&grazing, &a, &b, &c, &hit, &weights), 0);
    EXPECT_EQ(hit.x, 9);

    // A normal dominant on x and y equally takes the later branch: projection on (z, x).
    const KxLVec3f n = {std::sqrt(0.5), std::sqrt(0.5), 0};
    const KxLVec3f ta = {0, 0, 0}, tb = {1, -1, 0}, tc = {0, 0, 1}, p = {0.25, -0.25, 0.25};
    ASSERT_EQ(KxLTriangleBarycentric(&p, &n, &ta, &tb, &tc, &weights), 1);
    const KxLVec3f expected = {0.5, 0.25, 0.25};
    EXPECT_TRUE(KxLVec3fNear(&weights, &expected, 1e-15));
    KxLVec3f at;
    KxLLine3fSetPointDirection(&grazing, &ta, &along);
    // The caller supplies t = 2, giving (2, 0, 0). On the (z, x) projection that makes the weight
    // of tb 2 and that of ta -1, so it is outside, yet the point is still written.
    EXPECT_EQ(KxLLine3fPointInTriangleAt(&grazing, &ta, &tb, &tc, &n, 2, &at, nullptr), 0);
    EXPECT_EQ(at.x, 2);
}

TEST(KxLSolvers, QuadraticAndPowersOfTwo) {
    double r1 = 0, r2 = 0;
    EXPECT_EQ(KxLSolveQuadratic(1, -3, 2, &r1, &r2), 2);
    EXPECT_EQ(r1, 2);
    EXPECT_EQ(r2, 1);
    // A double root is reported once, with a count of 1.
    EXPECT_EQ(KxLSolveQuadratic(1, 2, 1, &r1, &r2), 1);
    EXPECT_EQ(r1, -1);
    EXPECT_EQ(KxLSolveQuadratic(0, 0, 5, &r1, &r2), 0);
    EXPECT_EQ(KxLSolveQuadratic(1, 0, 1, &r1, &r2), 0);
    // With c = 0 the order is different: r1 is the zero root and r2 is -b / a = 2.
    EXPECT_EQ(KxLSolveQuadratic(2, -4, 0, &r1, &r2), 2);
    EXPECT_EQ(r1, 0);
    EXPECT_EQ(r2, 2);
    EXPECT_EQ(KxLSolveQuadratic(2, 0, 0, &r1, &r2), 1);
    // With a = 0 the equation is linear, 2x - 3 = 0, and has one root.
    EXPECT_EQ(KxLSolveQuadratic(0, 2, -3, &r1, &r2), 1);
    EXPECT_EQ(r1, 1.5);
    // Doubles near 1e8 are about 1.5e-8 apart, so subtracting two such values would swamp the
    // small root. The product of the roots, c / a = 1, yields it accurately from the large one.
    EXPECT_EQ(KxLSolveQuadratic(1, -1e8, 1, &r1, &r2), 2);
    EXPECT_DOUBLE_EQ(r1, 1e8);
    EXPECT_DOUBLE_EQ(r2, 1e-8) << "the small root without cancellation";

    const int32_t inputs[] = {0, 1, 5, 64, 65, -3, 1 << 30, (1 << 30) + 1, 0x7FFFFFFF};
    const int32_t expected[] = {0, 1, 8, 64, 128, 1, 1 << 30, 0, 0};
    // The bound must match the length of both arrays, which are paired by index.
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(inputs[i]);
        EXPECT_EQ(KxLNextPowerOfTwo(inputs[i]), expected[i]);
    }
}

}  // namespace

}  // namespace line_plane_test
