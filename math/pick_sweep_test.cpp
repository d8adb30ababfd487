/*
 * Checks the sweep against single triangles whose contact parameters can be worked out by hand.
 * The geometric cases set up a sphere or ellipsoid, pass a triangle through Sweep, and read the
 * contact, culling or slide results. A contact stays in the sweep object until the next set-up, so
 * some cases use that to test a second triangle and others set up again to start afresh. The last
 * two cases cover non-finite input and the counting of component starts.
 */
#include "math/pick_sweep.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "math/rotation.h"

namespace pick_sweep_test {

namespace {

const KxLVec3f kFloor[3] = {{-50, -50, 0}, {50, -50, 0}, {0, 50, 0}};  // z = 0, facing +z

int32_t Sweep(KxLPickSweep* s, const KxLVec3f* t, uint32_t reverse = 0, uint32_t cull = 0) {
    // Starting an instance does not clear the best contact, so repeated calls on one sweep compete
    // with each other.
    KxLPickSweep::BeginInstance(s, reverse, cull, 63);
    return KxLPickSweep::TestTriangle(s, &t[0], &t[1], &t[2]);
}

TEST(KxLPickSweep, StraightAtATriangle) {
    KxLPickSweep s;
    const KxLVec3f start = {0, 0, 5}, v = {0, 0, -10};
    KxLPickSweep::SetSphere(&s, &start, 1, &v);
    EXPECT_EQ(s.length, 10);
    EXPECT_DOUBLE_EQ(s.tolerance, 1e-4);
    uint32_t mask = 63;
    const KxLBox3f floorBox = {{-50, -50, 0}, {50, 50, 0}};
    EXPECT_EQ(KxLPickSweep::TestBox(&s, &floorBox, &mask), 0);
    EXPECT_TRUE(mask & 0x20);
    // The sphere sweeps a column only 1 wide on each side of the z axis, so a box 20 away is
    // culled.
    const KxLBox3f aside = {{20, 20, 0}, {21, 21, 1}};
    mask = 63;
    EXPECT_EQ(KxLPickSweep::TestBox(&s, &aside, &mask), 1);
    ASSERT_EQ(Sweep(&s, kFloor), 1);
    // The centre has to fall from z = 5 to z = 1, which is 4 of the 10 units.
    EXPECT_DOUBLE_EQ(s.contactParameter, 0.4);
    EXPECT_FALSE(KxLPickSweep::IsBlockedAtStart(&s));
    KxLVec3f reached;
    KxLPickSweep::GetReachedPosition(&s, &reached);
    EXPECT_NEAR(reached.z, 1.001, 1e-12) << "0.001 r short of the contact";
    EXPECT_EQ(Sweep(&s, kFloor), 0) << "no closer contact the second time";
    // The hit pulled the far plane to z = 0. This box lies wholly behind it, while the flat floor
    // box lies on it and is not yet beyond.
    const KxLBox3f below = {{-1, -1, -3}, {1, 1, -2}};
    EXPECT_TRUE(KxLPickSweep::IsBoxBeyondContact(&s, &below));
    EXPECT_FALSE(KxLPickSweep::IsBoxBeyondContact(&s, &floorBox));
}

TEST(KxLPickSweep, StartsAndParallelMotion) {
    KxLPickSweep s;
    // The centre is 0.5 above the floor with radius 1, so the sphere cuts the plane before it
    // moves.
    const KxLVec3f start = {0, 0, 0.5}, down = {0, 0, -1};
    KxLPickSweep::SetSphere(&s, &start, 1, &down);
    ASSERT_EQ(Sweep(&s, kFloor), 1);
    EXPECT_EQ(s.contactParameter, 0);
    EXPECT_TRUE(KxLPickSweep::IsBlockedAtStart(&s));

    const KxLVec3f wall[3] = {{0, -50, -50}, {0, 50, -50}, {0, 0, 50}};  // x = 0
    // The motion runs parallel to the wall, so only the starting distance matters: 0.5 is within
    // the radius and 1.5 is not.
    const KxLVec3f along = {0, 10, 0}, nearStart = {0.5, 0, 0}, farStart = {1.5, 0, 0};
    KxLPickSweep::SetSphere(&s, &nearStart, 1, &along);
    ASSERT_EQ(Sweep(&s, wall), 1);
    EXPECT_EQ(s.contactParameter, 0);
    KxLPickSweep::SetSphere(&s, &farStart, 1, &along);
    EXPECT_EQ(Sweep(&s, wall), 0);
    EXPECT_EQ(s.hit, 0u);
}

TEST(KxLPickSweep, CornerContact) {
    KxLPickSweep s;
    const KxLVec3f corner[3] = {{0, 0, 0}, {0, -5, -1}, {0, -5, 1}};  // in x = 0, below y = 0
    // The centre passes 0.5 above the corner, so the plane contact falls outside the triangle and
    // the corner decides. At touch the centre is still sqrt(1 - 0.25) short of it in x.
    const KxLVec3f start = {-5, 0.5, 0}, v = {10, 0, 0};
    KxLPickSweep::SetSphere(&s, &start, 1, &v);
    ASSERT_EQ(Sweep(&s, corner), 1);
    const KxLVec3f local = {5, -0.5, 0};  // the corner, relative to the start
    EXPECT_TRUE(KxLVec3fNear(&s.contactPoint, &local, 1e-12));
    EXPECT_NEAR(s.contactParameter, (5 - std::sqrt(0.75)) / 10, 1e-12);
}

TEST(KxLPickSweep, CullingAndWinding) {
    KxLPickSweep s;
    const KxLVec3f start = {0, 0, 5}, v = {0, 0, -10};
    const KxLVec3f reversed[3] = {kFloor[2], kFloor[1], kFloor[0]};  // facing -z, along the motion
    KxLPickSweep::SetSphere(&s, &start, 1, &v);
    EXPECT_EQ(Sweep(&s, reversed, 0, 1), 0);
    // The culled attempt recorded nothing, so the same sweep can be used again without a new
    // set-up.
    EXPECT_EQ(Sweep(&s, reversed, 1, 1), 1) << "reverse winding flips which faces count";
    // Set up again because the contact at 0.4 would turn away an equal one from the floor.
    KxLPickSweep::SetSphere(&s, &start, 1, &v);
    EXPECT_EQ(Sweep(&s, kFloor, 0, 1), 1);
}

TEST(KxLPickSweep, Sliding) {
    KxLPickSweep s;
    const KxLVec3f start = {0, 0, 3}, v = {0, 5, -10};
    KxLPickSweep::SetSphere(&s, &start, 1, &v);
    ASSERT_EQ(Sweep(&s, kFloor), 1);
    KxLVec3f slide;
    KxLPlane3f plane;
    KxLPickSweep::GetSlideVector(&s, &slide, &plane);
    EXPECT_NEAR(plane.normal.z, 1, 1e-12);
    EXPECT_NEAR(slide.z, 0, 1e-9) << "no further down";
    EXPECT_GT(slide.y, 0) << "the forward part is kept";
    EXPECT_NEAR(slide.x, 0, 1e-12);

    // Blocked at once by a wall while the floor was the previous contact: along their crease.
    const KxLVec3f wall[3] = {{-50, 0, -50}, {0, 0, 50}, {50, 0, -50}};  // y = 0, facing +y
    // The centre is exactly one radius above the floor and 0.5 from the wall, so the wall blocks
    // at once. The motion pushes into both, leaving only x free.
    const KxLVec3f corner = {0, 0.5, 1}, into = {1, -1, -1};
    KxLPickSweep::SetSphere(&s, &corner, 1, &into);
    ASSERT_EQ(Sweep(&s, wall), 1);
    EXPECT_EQ(s.contactParameter, 0);
    // The floor as the earlier contact plane, in local space; only its normal is used for the
    // crease.
    KxLPlane3f previous = {{0, 0, 1}, 0};
    KxLPickSweep::GetSlideVectorWithPlane(&s, &slide, &previous);
    EXPECT_NEAR(std::fabs(slide.x), 1, 1e-12);
    EXPECT_NEAR(slide.y, 0, 1e-12);
    EXPECT_NEAR(slide.z, 0, 1e-12);
    EXPECT_NEAR(previous.normal.y, 1, 1e-12) << "the new plane is handed back";
}

TEST(KxLPickSweep, Ellipsoid) {
    KxLPickSweep s;
    const KxLVec3f start = {0, 0, 5}, radii = {1, 1, 2}, v = {0, 0, -10};
    KxLPickSweep::SetEllipsoid(&s, &start, &radii, &v);
    EXPECT_EQ(s.radius, 1);
    ASSERT_EQ(Sweep(&s, kFloor), 1);
    // The lowest point is 2 below the centre, so the gap is 3 of the 10 units.
    EXPECT_NEAR(s.contactParameter, 0.3, 1e-12);
    KxLVec3f reached;
    KxLPickSweep::GetReachedPosition(&s, &reached);
    // The stopping margin is scaled with the body: 0.001 of the vertical radius 2 puts the centre
    // near 2.002.
    EXPECT_NEAR(reached.z, 2, 0.01);
    KxLRotation turned;
    const KxLVec3f x = {1, 0, 0};
    KxLRotationSetAxisAngle(&turned, &x, M_PI / 2);  // the long axis now along y
    KxLPickSweep::SetOrientedEllipsoid(&s, &start, &radii, &turned, &v);
    ASSERT_EQ(Sweep(&s, kFloor), 1);
    // The vertical radius is now 1, which gives the same parameter as the unit sphere.
    EXPECT_NEAR(s.contactParameter, 0.4, 1e-12);
}

TEST(KxLPickSweep, ZeroMotionFindsOverlaps) {
    KxLPickSweep s;
    const KxLVec3f above = {0, 0, 0.5}, zero = {0, 0, 0};
    KxLPickSweep::SetSphere(&s, &above, 1, &zero);
    // A zero length would make these divisions by zero, so both are defined as 0.
    EXPECT_EQ(s.tolerance, 0);
    EXPECT_EQ(s.radiusOverLength, 0);
    EXPECT_LE(s.bounds.min.z, -0.5) << "the cube of side 2r about the start";
    EXPECT_GE(s.bounds.max.z, 1.5);
    ASSERT_EQ(Sweep(&s, kFloor), 1);
    EXPECT_EQ(s.contactParameter, 0);
    // The far plane faces back against the fixed axis (0, 0, -1) that a zero motion looks along.
    EXPECT_NEAR(s.worldFrustum.planes[5].normal.z, 1, 1e-12);

    const KxLVec3f corner[3] = {{0, 0, 0}, {5, 0, -1}, {5, 0, 1}};  // in y = 0, corner at the origin
    // The centre lies in the triangle's plane but outside the triangle, so the hit has to come
    // from the corner 0.5 away.
    const KxLVec3f nearCorner = {-0.5, 0, 0};
    KxLPickSweep::SetSphere(&s, &nearCorner, 1, &zero);
    ASSERT_EQ(Sweep(&s, corner), 1);
    EXPECT_EQ(s.contactParameter, 0);
    // Now the corner is 1.5 away, out of reach of radius 1.
    const KxLVec3f farFromCorner = {-1.5, 0, 0};
    KxLPickSweep::SetSphere(&s, &farFromCorner, 1, &zero);
    EXPECT_EQ(Sweep(&s, corner), 0);
}

TEST(KxLPickSweep, NonFiniteTrianglesEndInAResult) {
    KxLPickSweep s;
    const KxLVec3f start = {0, 0, 2}, v = {1, 2, -6};
    KxLPickSweep::SetSphere(&s, &start, 1, &v);
    KxLPickSweep::BeginInstance(&s, 0, 0, 63);
    // A fixed seed makes the sequence the same in each run.
    std::mt19937 random(9);
    std::uniform_real_distribution<double> value(-5, 5);
    const double specials[] = {std::numeric_limits<double>::quiet_NaN(), INFINITY, -INFINITY};
    for (int trial = 0; trial < 2000; ++trial) {
        KxLVec3f p[3];
        for (KxLVec3f& q : p) {
            q = {value(random), value(random), value(random)};
            // About a quarter of the corners get a NaN or an infinity in y.
            if (random() % 4 == 0) q.y = specials[random() % 3];
        }
        const int32_t r = KxLPickSweep::TestTriangle(&s, &p[0], &p[1], &p[2]);
        EXPECT_TRUE(r == 0 || r == 1);
        // The corners are not sorted, so the box may be inverted as well as non-finite; the call
        // only has to return.
        const KxLBox3f box = {p[0], p[1]};
        uint32_t mask = 63;
        KxLPickSweep::TestBox(&s, &box, &mask);
    }
    // A NaN fails both comparisons, so these also show that no bad value was stored as the best
    // contact.
    EXPECT_GE(s.contactParameter, 0);
    EXPECT_LE(s.contactParameter, 1);
}

TEST(KxLPickSweep, ComponentStartsTheMathsComponent) {
    // Counted relative to the current value, since the maths component may already be in use.
    const int32_t maths = KxLMaths::IsInitialised();
    EXPECT_TRUE(KxLPickSweep::Initialise());
    // Returns false but still counts, so the first Terminate below leaves the maths component
    // running and the second releases it.
    EXPECT_FALSE(KxLPickSweep::Initialise());
    EXPECT_EQ(KxLMaths::IsInitialised(), maths + 1);
    KxLPickSweep::Terminate();
    EXPECT_EQ(KxLMaths::IsInitialised(), maths + 1);
    KxLPickSweep::Terminate();
    EXPECT_EQ(KxLMaths::IsInitialised(), maths);
    EXPECT_EQ(KxLPickSweep::IsInitialised(), 0);
}

}  // namespace

}  // namespace pick_sweep_test
