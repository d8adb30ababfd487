/*
 * Checks the pick frustum against geometry that can be worked out by hand: boxes, points,
 * segments, triangles, snapping and transforms, plus the module's registration count. The
 * geometric tests start from UnitFrustum, whose side planes are |x| <= -z and |y| <= -z. Query
 * supplies a fresh request, the call under test writes its answer into the same struct, and the
 * expectations read it back. MinSignedDistance decides inside or outside directly from the planes,
 * without the query functions.
 */
#include "math/pick_frustum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace pick_frustum_test {

namespace {

// The frustum of (-1, 1, -1, 1, 1, 10) looking down -z; depth = -z - 1.
KxLPickFrustum UnitFrustum() {
    KxLViewVolume vol;
    KxLViewVolumeFrustum(&vol, -1, 1, -1, 1, 1, 10);
    KxLPickFrustum f;
    return *KxLPickFrustumInit(&f, &vol);
}

// Zeroes the struct first, so culling is off and the depth limit is 0 until a test sets them. 63
// sets bits 0 to 5, one for each plane of a full frustum.
KxLPickQuery Query(uint32_t request = 0) {
    KxLPickQuery q = {};
    q.planeMask = 63;
    q.request = request;
    return q;
}

// Zero or more means inside or on the boundary, negative means outside at least one plane. Plane
// slots past count are not read, and a frustum without planes gives infinity.
double MinSignedDistance(const KxLPickFrustum& f, const KxLVec3f& p) {
    double least = INFINITY;
    for (int i = 0; i < f.count; ++i)
        least = std::fmin(least, KxLVec3fDot(&f.planes[i].normal, &p) - f.planes[i].distance);
    return least;
}

TEST(KxLPickFrustum, InitAndBoxes) {
    const KxLPickFrustum f = UnitFrustum();
    EXPECT_EQ(f.count, 6);
    EXPECT_EQ(f.perspective, 1u);
    EXPECT_EQ(f.pickLine.direction.z, -1);
    const KxLBox3f inside = {{-0.5, -0.5, -5.5}, {0.5, 0.5, -4.5}};
    // Against the left plane, x - z >= 0, the corner x = -7, z = -5.5 gives -1.5 and the corner x
    // = 0, z = -4.5 gives 4.5, so that plane cuts the box.
    const KxLBox3f straddling = {{-7, -0.5, -5.5}, {0, 0.5, -4.5}};
    const KxLBox3f outside = {{-20, -0.5, -5.5}, {-10, 0.5, -4.5}};
    // The box test both reads and writes the mask, so it must be set again before the next call; a
    // leftover 0 would leave no plane to test.
    uint32_t mask = 63;
    EXPECT_EQ(KxLPickFrustumTestBox(&f, &inside, &mask), 0);
    EXPECT_EQ(mask, 0u);
    mask = 63;
    EXPECT_EQ(KxLPickFrustumTestBox(&f, &straddling, &mask), 0);
    EXPECT_EQ(mask, 1u) << "only the left plane still cuts the box";
    mask = 63;
    EXPECT_EQ(KxLPickFrustumTestBox(&f, &outside, &mask), 1);
    EXPECT_EQ(mask, 63u);
    mask = 62;  // the left plane is not tested
    EXPECT_EQ(KxLPickFrustumTestBox(&f, &outside, &mask), 0);
    // Depth is -z - 1, so the faces at z = -4.5 and z = -5.5 give 3.5 and 4.5.
    EXPECT_DOUBLE_EQ(KxLPickFrustumBoxMinDepth(&f, &inside), 3.5);
    EXPECT_DOUBLE_EQ(KxLPickFrustumBoxMaxDepth(&f, &inside), 4.5);
    const KxLVec3f p = {-7, 0, -5};
    EXPECT_EQ(KxLPickFrustumOutsideMask(&f, &p, 0), 1u);
    // The point fails the left plane by x - z = -7 + 5 = -2. The last argument is a bit mask, not
    // an index: 1 skips plane 0.
    EXPECT_EQ(KxLPickFrustumOutsideMask(&f, &p, 1), 0u);
}

TEST(KxLPickFrustum, PointsAndTheDepthLimit) {
    const KxLPickFrustum f = UnitFrustum();
    KxLPickQuery q = Query(eKxLPickWantPoint | eKxLPickWantDistance);
    const KxLVec3f onNear = {0, 0, -1}, deep = {0, 0, -5}, outside = {3, 0, -2};
    EXPECT_EQ(KxLPickFrustumTestPoint(&f, &q, &onNear), 1) << "a point on a plane is inside";
    EXPECT_EQ(q.result, eKxLPickInside);
    EXPECT_EQ(q.distance, 0);
    EXPECT_EQ(KxLPickFrustumTestPoint(&f, &q, &outside), 0);
    q.request |= eKxLPickDepthLimit;
    // For a point the limit is a lower bound: z = -2 has depth 1 and fails, z = -5 has depth 4 and
    // passes.
    q.depthLimit = 3;
    const KxLVec3f nearer = {0, 0, -2};
    EXPECT_EQ(KxLPickFrustumTestPoint(&f, &q, &nearer), 0) << "nearer than the limit";
    EXPECT_EQ(KxLPickFrustumTestPoint(&f, &q, &deep), 1);
    EXPECT_EQ(q.distance, 4);

    // A triangle with clipped vertices nearer than the limit is kept; without any, rejected.
    const KxLVec3f a = {-8, 0, -2}, b = {0.5, 0, -6}, c = {0, 0.5, -6};
    KxLPickQuery t = Query(eKxLPickDepthLimit);
    // The left plane cuts off A. AB crosses it at t = 0.48, z = -3.92, depth 2.92, and CA crosses
    // at depth 3; B and C have depth 5. Limit 4 finds two vertices nearer, limit 2.5 finds none,
    // because A's own depth of 1 no longer counts once it is clipped away.
    t.depthLimit = 4;
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &t, &a, &b, &c), 1);
    t.depthLimit = 2.5;
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &t, &a, &b, &c), 0);
    const KxLVec3f ia = {0, 0, -6}, ib = {0.5, 0, -6}, ic = {0, 0.5, -6};
    t.depthLimit = 100;
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &t, &ia, &ib, &ic), 1) << "wholly inside, at any depth";
    EXPECT_EQ(t.result, eKxLPickInside);
}

TEST(KxLPickFrustum, Segments) {
    const KxLPickFrustum f = UnitFrustum();
    KxLPickQuery q = Query(eKxLPickWantPoint | eKxLPickWantDistance);
    const KxLVec3f la = {-20, 0, -5}, lb = {-30, 1, -6};
    EXPECT_EQ(KxLPickFrustumTestSegment(&f, &q, &la, &lb), 0) << "both ends outside one plane";
    const KxLVec3f a = {0, 0, 0.5}, b = {0, 0, -20};
    KxLVec3f aOut, bOut;
    uint32_t ma, mb;
    EXPECT_EQ(KxLPickFrustumClipSegment(&f, &q, &a, &b, &aOut, &bOut, &ma, &mb), 1);
    EXPECT_NEAR(aOut.z, -1, 1e-12);
    EXPECT_NEAR(bOut.z, -10, 1e-12);
    EXPECT_EQ(ma, 31u) << "behind the eye: outside the near and the four side planes";
    // The masks describe the ends as passed in, not as clipped: z = -20 fails the far plane alone,
    // which is bit 5.
    EXPECT_EQ(mb, 32u);
    EXPECT_EQ(KxLPickFrustumTestSegment(&f, &q, &a, &b), 1);
    EXPECT_EQ(q.result, 1u);
    EXPECT_NEAR(q.distance, 0, 1e-12) << "the nearer clipped end";
    const KxLVec3f ia = {0, 0, -2}, ib = {0.5, 0, -4};
    EXPECT_EQ(KxLPickFrustumClipSegment(&f, &q, &ia, &ib, &aOut, &bOut, nullptr, nullptr), 0);
    EXPECT_EQ(q.result, eKxLPickInside);

    // End snapping takes an unclipped end; the midpoint only when it lies in the clipped part.
    q = Query(eKxLPickWantPoint | eKxLPickSnapEnds);
    const KxLVec3f sa = {0, 0, -3}, sb = {0, 0, -30};
    EXPECT_EQ(KxLPickFrustumTestSegment(&f, &q, &sa, &sb), 1);
    // The snap bits have the same values in request and result, so the request constant also
    // serves as the expected value.
    EXPECT_EQ(q.result, 1u | eKxLPickSnapFirstEnd);
    EXPECT_EQ(q.hitPoint.z, -3);
    q = Query(eKxLPickWantPoint | eKxLPickSnapMidpoint);
    EXPECT_EQ(KxLPickFrustumTestSegment(&f, &q, &sa, &sb), 1);
    EXPECT_EQ(q.result & eKxLPickSnapMidpoint, 0u) << "the midpoint -16.5 lies beyond the far plane";
    // The midpoint z = -7.5 lies in the clipped part, which runs from -3 to the far plane at -10,
    // although the second end does not.
    const KxLVec3f ma2 = {0, 0, -3}, mb2 = {0, 0, -12};
    q = Query(eKxLPickWantPoint | eKxLPickSnapMidpoint);
    EXPECT_EQ(KxLPickFrustumTestSegment(&f, &q, &ma2, &mb2), 1);
    EXPECT_EQ(q.result, 1u | eKxLPickSnapMidpoint);
    EXPECT_EQ(q.hitPoint.z, -7.5);
    q = Query(eKxLPickWantPoint | eKxLPickSnapSecondEnd | eKxLPickByLine);
    // Both ends have depth 3, so depth cannot choose between them. The pick line is the z-axis:
    // centre lies on it, off is about 0.707 away.
    const KxLVec3f off = {0.5, 0.5, -4}, centre = {0, 0, -4};
    EXPECT_EQ(KxLPickFrustumTestSegment(&f, &q, &off, &centre), 1);
    EXPECT_EQ(q.result, eKxLPickInside | 1u | eKxLPickSnapSecondEnd) << "the end nearer the pick line";
}

TEST(KxLPickFrustum, TriangleCullingAndClipping) {
    const KxLPickFrustum f = UnitFrustum();
    KxLPickQuery q = Query();
    // (b - a) x (c - a) = (0, 0, 1) points towards the eye; swapping B and C reverses it.
    const KxLVec3f a = {0, 0, -5}, b = {1, 0, -5}, c = {0, 1, -5};
    q.cullBackFaces = 1;
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &q, &a, &b, &c), 1) << "facing the eye";
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &q, &a, &c, &b), 0) << "facing away, culled";
    q.cullBackFaces = 0;
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &q, &a, &c, &b), 1);
    q.cullBackFaces = 1;
    // D lies on AB, so the cross product is zero and the triangle has no facing side to cull by.
    const KxLVec3f d = {0.5, 0, -5};
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &q, &a, &b, &d), 1) << "a degenerate triangle is never culled";
    EXPECT_TRUE(KxLPickFrustumTestTriangleSimple(&f, &a, &b, &c, 1, 63));
    EXPECT_FALSE(KxLPickFrustumTestTriangleSimple(&f, &a, &c, &b, 1, 63));
    KxLVec3f hit;
    double distance;
    EXPECT_EQ(KxLPickFrustumTestTriangleOut(&f, &a, &b, &c, 0, 63, &hit, &distance), 1);
    EXPECT_EQ(distance, 4);

    // A triangle across the whole frustum, tilted through the near and far planes.
    const KxLVec3f big[3] = {{-100, -100, -75}, {100, -100, 65}, {0, 100, -5}};  // z = 0.7 x - 5
    KxLPickPolygon polygon;
    q = Query();
    // Inside the frustum the plane z = 0.7 x - 5 runs from the far plane at x = -7.14 to the right
    // plane at x = 2.94, far from all three corners.
    EXPECT_EQ(KxLPickFrustumClipTriangle(&f, &q, &big[0], &big[1], &big[2], &polygon), 1);
    EXPECT_LE(polygon.used, 9);
    int n = 0;
    // The list is circular, so the walk ends on returning to head; the bound of 20 ends it even if
    // the links never lead back.
    const KxLPickVertex* v = polygon.head;
    do {
        // Clipped points are computed in floating point and may fall a little short of their
        // plane, hence the tolerance.
        EXPECT_GE(MinSignedDistance(f, v->point), -1e-9);
        EXPECT_EQ(v->features & 0x70, 0u) << "no corner of the triangle is left";
        v = v->next;
        ++n;
    } while (v != polygon.head && n < 20);
    EXPECT_GE(n, 3);
    EXPECT_LE(n, 9);
    const KxLVec3f ia = {0, 0, -6}, ib = {0.5, 0, -6}, ic = {0, 0.5, -6};
    // The two return codes differ in sense: clipping reports 0 for wholly inside, while the test
    // below reports 1 for a hit.
    EXPECT_EQ(KxLPickFrustumClipTriangle(&f, &q, &ia, &ib, &ic, nullptr), 0);
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &q, &ia, &ib, &ic), 1);
    EXPECT_EQ(q.result, eKxLPickInside);
}

TEST(KxLPickFrustum, TriangleSnapping) {
    const KxLPickFrustum f = UnitFrustum();
    // Wholly inside, corners at depths 4, 3 and 5 (B nearest).
    const KxLVec3f a = {0.2, 0.1, -5}, b = {-0.3, 0.2, -4}, c = {0.1, -0.4, -6};
    KxLPickQuery q = Query(eKxLPickWantPoint | eKxLPickWantDistance | eKxLPickSnapCorners);
    ASSERT_EQ(KxLPickFrustumTestTriangle(&f, &q, &a, &b, &c), 1);
    EXPECT_EQ(q.result, eKxLPickInside | 0x20u);
    EXPECT_EQ(q.distance, 3);
    // Line mode: the corner nearest the pick line (the z-axis) is A.
    q = Query(eKxLPickWantPoint | eKxLPickSnapCorners | eKxLPickByLine);
    ASSERT_EQ(KxLPickFrustumTestTriangle(&f, &q, &a, &b, &c), 1);
    // The distances to the axis are about 0.224 for A, 0.361 for B and 0.412 for C, whereas depth
    // would pick B, so this tells the two modes apart.
    EXPECT_EQ(q.result, eKxLPickInside | 0x10u);
    EXPECT_TRUE(KxLVec3fEquals(&q.hitPoint, &a));
    // Line mode without snapping: where the pick line meets the triangle.
    const KxLVec3f ta = {-1, -1, -5}, tb = {1, -1, -5}, tc = {0, 1, -5};
    q = Query(eKxLPickWantPoint | eKxLPickByLine);
    ASSERT_EQ(KxLPickFrustumTestTriangle(&f, &q, &ta, &tb, &tc), 1);
    const KxLVec3f under = {0, 0, -5};
    EXPECT_TRUE(KxLVec3fNear(&q.hitPoint, &under, 1e-12));
    // A triangle the pick line misses: rejected with 0x4000, else the nearest edge point.
    const KxLVec3f ma = {0.1, 0.1, -3}, mb = {0.5, 0.1, -3}, mc = {0.1, 0.5, -3};
    q = Query(eKxLPickWantPoint | eKxLPickByLine | eKxLPickLineMustHit);
    EXPECT_EQ(KxLPickFrustumTestTriangle(&f, &q, &ma, &mb, &mc), 0);
    q = Query(eKxLPickWantPoint | eKxLPickByLine);
    ASSERT_EQ(KxLPickFrustumTestTriangle(&f, &q, &ma, &mb, &mc), 1);
    // The triangle covers x >= 0.1, y >= 0.1, x + y <= 0.6, so the z-axis passes beside it, and
    // edges AB and CA both come closest to it at A.
    const KxLVec3f corner = {0.1, 0.1, -3};
    EXPECT_TRUE(KxLVec3fNear(&q.hitPoint, &corner, 1e-12)) << "the nearest point of the edges";
    // Depth mode with edge snapping on a clipped triangle: the nearest vertex on a triangle edge.
    const KxLVec3f ca = {-8, 0, -2}, cb = {0.5, 0, -6}, cc = {0, 0.5, -6};
    q = Query(eKxLPickWantPoint | eKxLPickWantDistance | eKxLPickSnapEdges);
    ASSERT_EQ(KxLPickFrustumTestTriangle(&f, &q, &ca, &cb, &cc), 1);
    // CA is cut at depth 3, just behind AB's 2.92. Corner A would be nearer still but is clipped
    // away.
    EXPECT_EQ(q.result, 1u) << "the clipped point of edge AB, nearest";
    EXPECT_NEAR(q.distance, 2.92, 1e-12);
}

TEST(KxLPickFrustum, MovesAndOrientation) {
    KxLPickFrustum f = UnitFrustum();
    const KxLVec3f v = {1, 2, 3};
    KxLPickFrustumTranslate(&f, &v);
    const KxLVec3f moved = {1, 2, -2};
    // The move takes (0, 0, -5) to this point, and the eye from the origin to v itself.
    EXPECT_GE(MinSignedDistance(f, moved), 0);
    EXPECT_TRUE(KxLVec3fEquals(&f.eye, &v));
    f = UnitFrustum();
    KxLPickFrustumScale(&f, 2);
    // Doubling moves the near plane from z = -1 to z = -2, which lies between the two points
    // tested here.
    const KxLVec3f scaled = {0, 0, -2.5};
    EXPECT_GE(MinSignedDistance(f, scaled), 0);
    const KxLVec3f tooNear = {0, 0, -1.5};
    EXPECT_LT(MinSignedDistance(f, tooNear), 0);

    // A homogeneous mirror turns the planes inside out; auto-orient turns them back.
    f = UnitFrustum();
    KxLMatrix4f mirror;
    KxLMatrix4fSetIdentity(&mirror);
    // With w = -1 the homogeneous divide sends p to -p, so the frustum lands between z = 1 and z =
    // 10.
    mirror.m[15] = -1;
    KxLPickFrustumTransformMatrix4f(&f, &mirror);
    KxLVec3f q;
    // For a unit normal this is a point on the near plane, here (0, 0, 1). The far plane gives 10
    // - 1 = 9 for it; with the planes left inside out it would give -9.
    KxLVec3fScale(&q, &f.planes[4].normal, f.planes[4].distance);
    EXPECT_GE(KxLVec3fDot(&f.planes[5].normal, &q) - f.planes[5].distance, 0);
    const KxLVec3f image = {0, 0, 5};
    EXPECT_GE(MinSignedDistance(f, image), 0);

    f = UnitFrustum();
    KxLTransform3f t;
    t.traits = 17;
    const KxLMatrix3f quarter = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    t.affine.linear = quarter;
    t.affine.translation = {5, 0, 0};
    KxLPickFrustumTransformByInverting(&f, &t);
    // The turn is about the z-axis, so (0, 0, -5) stays in place and the translation alone moves
    // it here.
    const KxLVec3f inWorld = {5, 0, -5};
    EXPECT_GE(MinSignedDistance(f, inWorld), 0);
    KxLPickFrustum viaAffine = UnitFrustum();
    // Both routes must agree plane by plane in the same order; the tolerance allows for different
    // rounding.
    KxLPickFrustumTransformAffine(&viaAffine, &t.affine);
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(KxLPlane3fNear(&viaAffine.planes[i], &f.planes[i], 1e-12, 1e-12));
    KxLPickFrustum rotated = UnitFrustum(), linear = UnitFrustum();
    KxLPickFrustumRotate(&rotated, &quarter);
    // The inverse transpose of a rotation is the rotation itself, so the general linear route must
    // give the same planes.
    KxLPickFrustumTransformLinear(&linear, &quarter);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(KxLPlane3fNear(&rotated.planes[i], &linear.planes[i], 1e-12, 1e-12));

    KxLPickFrustum set;
    KxLPickFrustumSetPlanes(&set, f.planes, 4);
    EXPECT_EQ(set.count, 4);
    // Bare planes carry no eye, so the result is not perspective even though these planes came
    // from a perspective view.
    EXPECT_EQ(set.perspective, 0u);
    KxLPickFrustum copy;
    KxLPickFrustumCopy(&copy, &f);
    EXPECT_TRUE(KxLVec3fEquals(&copy.eye, &f.eye));
}

TEST(KxLPickFrustum, NonFiniteInputEndsInAResult) {
    const KxLPickFrustum f = UnitFrustum();
    std::mt19937 random(66);
    // The range reaches past the far plane at z = -10 and behind the eye at z > 0.
    std::uniform_real_distribution<double> value(-12, 2);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
    // One coordinate in five is non-finite, so about 13 percent of the triangles (0.8 to the ninth
    // power) are entirely finite.
    auto coordinate = [&]() { return random() % 5 == 0 ? specials[random() % 3] : value(random); };
    for (int trial = 0; trial < 3000; ++trial) {
        const KxLVec3f a = {coordinate(), coordinate(), coordinate()},
                       b = {coordinate(), coordinate(), coordinate()},
                       c = {coordinate(), coordinate(), coordinate()};
        // 0x77 joins the edge and corner snap bits, so the trials mix depth mode and line mode,
        // with and without snapping.
        KxLPickQuery q =
            Query(eKxLPickWantPoint | eKxLPickWantDistance | (random() % 2 ? uint32_t{eKxLPickByLine} : 0u) |
                  static_cast<uint32_t>(random() % 2 ? 0x77 : 0));
        q.cullBackFaces = random() % 2;
        KxLPickPolygon polygon;
        const int32_t clip = KxLPickFrustumClipTriangle(&f, &q, &a, &b, &c, &polygon);
        EXPECT_TRUE(clip >= 0 && clip <= 2);
        // The polygon starts uninitialised, so it is read only when the triangle was not rejected.
        if (clip != 2) {
            EXPECT_LE(polygon.used, 9);
        }
        // These results are ignored: the calls just have to return.
        KxLPickFrustumTestTriangle(&f, &q, &a, &b, &c);
        KxLPickFrustumTestSegment(&f, &q, &a, &b);
        KxLPickFrustumTestPoint(&f, &q, &a);
        // The two corners are unordered, so the box minimum may exceed its maximum or be NaN.
        const KxLBox3f box = {a, b};
        uint32_t mask = 63;
        KxLPickFrustumTestBox(&f, &box, &mask);
    }
}

TEST(KxLPick, ComponentCounts) {
    // The first call returns true and the second false, yet both count, so two Terminate calls are
    // needed to reach 0. The count is static, so the test needs the module to be unregistered when
    // it starts.
    EXPECT_TRUE(KxLPick::Initialise());
    EXPECT_FALSE(KxLPick::Initialise());
    EXPECT_EQ(KxLPick::IsInitialised(), 2);
    KxLPick::Terminate();
    KxLPick::Terminate();
    EXPECT_EQ(KxLPick::IsInitialised(), 0);
}

}  // namespace

}  // namespace pick_frustum_test
