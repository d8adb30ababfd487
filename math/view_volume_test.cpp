/*
 * Checks view volumes against values worked out by hand, with no graphics context. Most checks
 * start from one small frustum or its orthographic counterpart with the same bounds, whose
 * corners, planes and matrix entries are simple numbers. Volumes moved by a rotation and
 * translation are instead checked for consistency: a matrix times its inverse, and one way of
 * transforming against another.
 */
#include "math/view_volume.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/rotation.h"

namespace view_volume_test {

namespace {

// The eye is at the origin looking down -z, with C = (-1, -1, -1), W = (2, 0, 0), H = (0, 2, 0)
// and D = (0, 0, -10).
KxLViewVolume UnitFrustum() {
    KxLViewVolume vol;
    return *KxLViewVolumeFrustum(&vol, -1, 1, -1, 1, 1, 10);
}

// A tol of 0 leaves no room for rounding and is used where both sides should hold the very same
// values.
bool Same(const KxLVec3f& a, double x, double y, double z, double tol = 1e-12) {
    const KxLVec3f b = {x, y, z};
    return KxLVec3fNear(&a, &b, tol);
}

TEST(KxLViewVolume, Constructors) {
    KxLViewVolume vol = UnitFrustum();
    EXPECT_EQ(vol.kind, 0);
    // The corner moves by a quarter of each edge, -1 + 0.25 * 2 = -0.5, and the edges shrink to
    // (0.75 - 0.25) * 2 = 1.
    KxLViewVolumeNarrow(&vol, 0.25, 0.75, 0.25, 0.75);
    EXPECT_TRUE(Same(vol.cornerOffset, -0.5, -0.5, -1));
    EXPECT_TRUE(Same(vol.width, 1, 0, 0));
    EXPECT_TRUE(Same(vol.height, 0, 1, 0));
    EXPECT_TRUE(Same(vol.depth, 0, 0, -10)) << "P and D unchanged";
    // Half the height is tan(45 degrees) * 1 = 1, and the aspect of 2 makes half the width 2.
    KxLViewVolumePerspective(&vol, M_PI / 2, 2, 1, 100);
    EXPECT_TRUE(Same(vol.cornerOffset, -2, -1, -1, 1e-15));
    EXPECT_TRUE(Same(vol.width, 4, 0, 0, 1e-15));
    EXPECT_TRUE(Same(vol.height, 0, 2, 0, 1e-15));
    EXPECT_TRUE(Same(vol.depth, 0, 0, -100));
    // The same variable changes kind here, so every field has to be replaced. Depth now runs from
    // the near rectangle: 10 - 1 = 9.
    KxLViewVolumeOrtho(&vol, -1, 1, -2, 2, 1, 10);
    EXPECT_EQ(vol.kind, 1);
    EXPECT_TRUE(Same(vol.projectionPoint, 0, 0, -1));
    EXPECT_TRUE(Same(vol.depth, 0, 0, -9));
    KxLViewVolume copy;
    KxLViewVolumeCopy(&copy, &vol);
    EXPECT_TRUE(Same(copy.height, 0, 4, 0));
}

TEST(KxLViewVolume, Matrices) {
    const KxLViewVolume frustum = UnitFrustum();
    KxLAffine3f v;
    KxLMatrix4f pr;
    EXPECT_EQ(KxLViewVolumeGetMatrices(&frustum, &v, &pr), 0);
    EXPECT_TRUE(KxLMatrix3fIsIdentity(&v.linear));
    EXPECT_TRUE(Same(v.translation, 0, 0, 0, 0));
    EXPECT_EQ(pr.m[0], 1);
    EXPECT_EQ(pr.m[5], 1);
    EXPECT_EQ(pr.m[8], 0);
    EXPECT_EQ(pr.m[9], 0);
    // With near 1 and far 10 these two entries are -(10 + 1) / (10 - 1) and -2 * 10 * 1 / (10 -
    // 1).
    EXPECT_DOUBLE_EQ(pr.m[10], -11.0 / 9);
    EXPECT_EQ(pr.m[11], -1);
    EXPECT_DOUBLE_EQ(pr.m[14], -20.0 / 9);

    KxLViewVolume ortho;
    KxLViewVolumeOrtho(&ortho, -1, 1, -1, 1, 1, 10);
    EXPECT_EQ(KxLViewVolumeGetMatrices(&ortho, &v, &pr), 1);
    // The view moves the near plane to z = 0, which is why entry 14 below is -1 and not the -11/9
    // of glOrtho. A far point at -10 becomes -9, then -9 * -2/9 - 1 = 1.
    EXPECT_TRUE(Same(v.translation, 0, 0, 1, 0));
    EXPECT_DOUBLE_EQ(pr.m[10], -2.0 / 9);
    EXPECT_DOUBLE_EQ(pr.m[14], -1);
    KxLMatrix4f m, inverse;
    KxLViewVolumeGetMatrix(&ortho, &m, &inverse);
    const KxLVec3f nearPoint = {0, 0, -1}, farPoint = {0, 0, -10};
    KxLVec3f device;
    KxLMatrix4fTransformPoint(&device, &nearPoint, &m);
    EXPECT_NEAR(device.z, -1, 1e-15);
    KxLMatrix4fTransformPoint(&device, &farPoint, &m);
    EXPECT_NEAR(device.z, 1, 1e-15);

    // Moved into the world, the unproject matrix still undoes the full matrix.
    KxLTransform3f t;
    t.traits = 17;
    KxLRotation q;
    const KxLVec3f axis = {0.6, 0, 0.8};
    KxLRotationSetAxisAngle(&q, &axis, 0.7);
    KxLMatrix3fSetRotation(&t.affine.linear, &q);
    t.affine.translation = {3, -2, 5};
    // The cast gives both list elements one type; the mixed const and non-const pointers would not
    // deduce.
    for (const KxLViewVolume* base : {&frustum, static_cast<const KxLViewVolume*>(&ortho)}) {
        KxLViewVolume moved;
        KxLViewVolumeTransformBy(base, &moved, &t);
        KxLMatrix4f u, product;
        KxLViewVolumeGetMatrix(&moved, &m, &inverse);
        KxLViewVolumeGetUnprojectMatrix(&moved, &u);
        // Exact equality lets the product check below vouch for the inverse as well.
        EXPECT_TRUE(KxLMatrix4fExactEquals(&u, &inverse));
        KxLMatrix4fMultiply(&product, &u, &m);
        KxLMatrix4f identity;
        EXPECT_TRUE(KxLMatrix4fNear(&product, KxLMatrix4fSetIdentity(&identity), 1e-12));
        KxLViewVolume viaAffine;
        KxLViewVolumeTransformAffine(base, &viaAffine, &t.affine);
        EXPECT_TRUE(Same(viaAffine.projectionPoint, moved.projectionPoint.x, moved.projectionPoint.y,
                         moved.projectionPoint.z, 0));
        // A linear map has no translation, so its projection point differs from that of moved.
        // Edge vectors ignore translation, so depth can be compared.
        KxLViewVolume viaLinear;
        KxLViewVolumeTransformLinear(base, &viaLinear, &t.affine.linear);
        EXPECT_TRUE(Same(viaLinear.depth, moved.depth.x, moved.depth.y, moved.depth.z, 0));
    }
}

TEST(KxLViewVolume, PlanesCornersAndPoints) {
    const KxLViewVolume vol = UnitFrustum();
    const KxLVec3f inside = {0, 0, -5}, tooNear = {0, 0, -0.5}, tooFar = {0, 0, -11};
    EXPECT_TRUE(KxLViewVolumeContainsPoint(&vol, &inside));
    EXPECT_FALSE(KxLViewVolumeContainsPoint(&vol, &tooNear));
    EXPECT_FALSE(KxLViewVolumeContainsPoint(&vol, &tooFar));
    KxLVec3f corners[8];
    KxLViewVolumeGetCorners(&vol, corners);
    // The far corners are the near ones scaled from the eye by far / near = 10.
    const double expected[8][3] = {{-1, -1, -1},    {1, -1, -1},    {-1, 1, -1},    {1, 1, -1},
                                   {-10, -10, -10}, {10, -10, -10}, {-10, 10, -10}, {10, 10, -10}};
    KxLPlane3f planes[6];
    KxLViewVolumeGetPlanes(&vol, planes);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Same(corners[i], expected[i][0], expected[i][1], expected[i][2]));
        // Each corner lies on three of the planes, where the signed distance is 0, so rounding may
        // take it just below.
        for (const KxLPlane3f& plane : planes)
            EXPECT_GE(KxLVec3fDot(&plane.normal, &corners[i]) - plane.distance, -1e-12);
    }
    for (const KxLPlane3f& plane : planes) EXPECT_GT(KxLVec3fDot(&plane.normal, &inside) - plane.distance, 0);

    KxLVec3f out;
    const KxLVec2f centre = {0, 0}, middle = {0.5, 0.5};
    EXPECT_TRUE(Same(*KxLViewVolumePlanePoint(&vol, &out, &centre, 5), 0, 0, -5));
    EXPECT_TRUE(Same(*KxLViewVolumePlanePointNormalised(&vol, &out, &middle, 5), 0, 0, -5));
    KxLPlane3f plane;
    KxLViewVolumePlaneAtDistance(&vol, &plane, 5);
    // The normal points along the view, so (0, 0, -5) gives a dot product of 5, the plane's
    // distance.
    EXPECT_TRUE(Same(plane.normal, 0, 0, -1));
    EXPECT_EQ(plane.distance, 5);
    // H x W is not normalised: its length is the area of the near rectangle, 2 * 2.
    EXPECT_TRUE(Same(*KxLViewVolumeViewDirection(&vol, &out), 0, 0, -4));
    EXPECT_TRUE(Same(*KxLViewVolumeDepthVector(&vol, &out), 0, 0, -10));

    KxLLine3f line;
    const KxLVec2f upperRight = {1, 1};
    KxLViewVolumeProjectionLine(&vol, &line, &upperRight);
    const double third = 1 / std::sqrt(3.0);
    EXPECT_TRUE(Same(line.direction, third, third, -third));
    // The value 1 means the right or top edge in both ranges, so the line must be the same as
    // before.
    KxLVec2f upperRightNormalised = {1, 1};
    KxLViewVolumeProjectionLineNormalised(&vol, &line, &upperRightNormalised);
    EXPECT_TRUE(Same(line.direction, third, third, -third));

    KxLViewVolume ortho;
    KxLViewVolumeOrtho(&ortho, -1, 1, -1, 1, 1, 10);
    KxLViewVolumeGetCorners(&ortho, corners);
    EXPECT_TRUE(Same(corners[0], -1, -1, -1));
    // Orthographic edges keep their size with depth, so the far corner stays at x = y = 1.
    EXPECT_TRUE(Same(corners[7], 1, 1, -10));
    KxLViewVolumeGetPlanes(&ortho, planes);
    for (int i = 0; i < 8; ++i)
        for (const KxLPlane3f& p : planes)
            EXPECT_GE(KxLVec3fDot(&p.normal, &corners[i]) - p.distance, -1e-12);
    KxLViewVolumeProjectionLine(&ortho, &line, &upperRight);
    EXPECT_TRUE(Same(line.direction, 0, 0, -1));
    // The origin is on the line but at z = 0, in front of the near plane at z = -1.
    EXPECT_TRUE(Same(line.origin, 1, 1, 0));
    // The outside point fails on x alone. The frustum with these bounds is 3 wide to each side at
    // z = -3 and would contain it.
    const KxLVec3f orthoInside = {0.5, 0.5, -3}, orthoOutside = {1.5, 0, -3};
    EXPECT_TRUE(KxLViewVolumeContainsPoint(&ortho, &orthoInside));
    EXPECT_FALSE(KxLViewVolumeContainsPoint(&ortho, &orthoOutside));
}

}  // namespace

}  // namespace view_volume_test
