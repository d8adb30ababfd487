#include "viewer/walk_collider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "viewer/collision_volume.h"
#include "viewer/navigator.h"
#include "viewer/walk_testing.h"

namespace walk_collider_test {

namespace {

constexpr double kRadius = 0.3;
constexpr double kHeight = 1.8;
constexpr double kEyeHeight = 0.15;
// A sweep stops a thousandth of the body's extent along its motion short of a contact; a step
// may make a few such sweeps.
constexpr double kTolerance = 0.002 * kRadius;
constexpr double kSweepTolerance = 0.002;

// A collider over a partition of boxes with a real navigator and a recording notify; the
// viewpoint walked carries the avatar of the tests (collision on, gravity as a test sets it).
class WalkColliderTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxNvNavigator::Init();
        navigator = std::make_unique<KxNvNavigator>();
        collider = std::make_unique<KxOaWalkCollider>(&context, navigator.get(), &notify);
        collider->scene = boxes.partition;
        viewpoint.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer;
        viewpoint.camera.SetOrientation({0, 0, -1}, {0, 1, 0});
        KxNvViewerSettings& v = viewpoint.viewer;
        v.radius = kRadius;
        v.height = kHeight;
        v.actualHeight = kHeight;
        v.eyeHeight = kEyeHeight;
        v.collisionDetection = 1;
    }
    void TearDown() override {
        collider.reset();
        navigator.reset();
        KxNvNavigator::Term();
    }
    void Build() { ASSERT_TRUE(boxes.Build()); }
    // One step of the viewpoint to eye, which the collider edits; the result becomes the viewpoint.
    void WalkTo(const KxLVec3f& eye, bool gravity = false, int32_t reason = 0) {
        KxNvViewPoint next = viewpoint;
        next.camera.position = eye;
        collider->Step(viewpoint, &next, true, gravity, reason);
        viewpoint = next;
    }
    void WalkBy(const KxLVec3f& move, bool gravity = false) {
        const KxLVec3f& p = viewpoint.camera.position;
        WalkTo({p.x + move.x, p.y + move.y, p.z + move.z}, gravity);
    }
    const KxLVec3f& Eye() const { return viewpoint.camera.position; }

    KxTestBoxScene boxes;
    KxOcContext context;
    std::unique_ptr<KxNvNavigator> navigator;
    KxTestRecordingNotify notify;
    std::unique_ptr<KxOaWalkCollider> collider;
    KxNvViewPoint viewpoint;
};

TEST_F(WalkColliderTest, TheMembersStartAsTheCollisionNeedsThem) {
    EXPECT_EQ(collider->timeStep, 0.1);
    EXPECT_EQ(collider->navigator, navigator.get());
    EXPECT_EQ(collider->notify, &notify);
    EXPECT_EQ(collider->fallDistance, 0.0);
    EXPECT_EQ(collider->fallTime, 0.0);
    EXPECT_EQ(collider->stuck, 0);
    ASSERT_NE(collider->sweepTraversal.sweepVisitor, nullptr);
    EXPECT_EQ(collider->sweepTraversal.context, &context);
}

// A floor with its top at y = 0 and a wall whose face is the plane x = 5.
class FloorAndWallTest : public WalkColliderTest {
protected:
    void SetUp() override {
        WalkColliderTest::SetUp();
        boxes.Add({{-20, -1, -20}, {20, 0, 20}});
        boxes.Add({{5, -1, -20}, {6, 10, 20}});
        Build();
    }
};

TEST_F(FloorAndWallTest, AHeadOnMoveStopsTheRadiusBeforeTheWallAndAnObliqueOneSlidesAlongIt) {
    // Without gravity, the body floats 0.05 above the floor.
    const double eyeY = kHeight - kEyeHeight + 0.05;
    viewpoint.camera.position = {3, eyeY, 0};
    WalkTo({8, eyeY, 0});
    EXPECT_NEAR(Eye().x, 5 - kRadius, kTolerance);
    EXPECT_NEAR(Eye().y, eyeY, 1e-12);
    EXPECT_NEAR(Eye().z, 0.0, 1e-9) << "no slide";
    EXPECT_GE(notify.Count(1), 1);
    EXPECT_EQ(notify.Count(0), 0);
    EXPECT_EQ(collider->stuck, 0);

    viewpoint.camera.position = {3, eyeY, 0};
    WalkTo({8, eyeY, 2});
    EXPECT_NEAR(Eye().x, 5 - kRadius, kTolerance);
    EXPECT_NEAR(Eye().y, eyeY, 1e-9);
    EXPECT_NEAR(Eye().z, 2.0, kTolerance) << "the motion along the wall is kept";
}

// A ledge with its top at y = 0 and its edge at x = 0, and a floor 20 below.
class LedgeTest : public WalkColliderTest {
protected:
    void SetUp() override {
        WalkColliderTest::SetUp();
        boxes.Add({{-10, -1, -10}, {0, 0, 10}});
        boxes.Add({{-10, -21, -10}, {30, -20, 10}});
        Build();
        viewpoint.viewer.gravity = 1;
    }
};

TEST_F(LedgeTest, StepsOffALedgeFallByHalfGTSquaredAndLandingEndsTheFall) {
    const double startY = kHeight - kEyeHeight + 0.001;
    viewpoint.camera.position = {-0.5, startY, 0};
    // Off the edge by more than the radius, then small steps.
    WalkTo({0.5, startY, 0}, true);
    for (int32_t k = 1; k <= 5; ++k) {
        SCOPED_TRACE(k);
        if (k > 1) WalkBy({0.01, 0, 0}, true);
        const double t = 0.1 * k;
        EXPECT_NEAR(startY - Eye().y, 0.5 * 9.8 * t * t, 1e-9);
        EXPECT_NEAR(collider->fallTime, t, 1e-12);
        EXPECT_NEAR(collider->fallDistance, 0.5 * 9.8 * t * t, 1e-9);
    }
    EXPECT_EQ(notify.Count(0), 0);
    // The fall goes on until the floor stops it.
    for (int32_t k = 6; k < 40 && notify.Count(0) == 0; ++k) WalkBy({0.01, 0, 0}, true);
    EXPECT_EQ(notify.Count(0), 1);
    EXPECT_NEAR(Eye().y, -20 + kHeight - kEyeHeight, kSweepTolerance);
    EXPECT_EQ(collider->fallTime, 0.0);
    EXPECT_EQ(collider->fallDistance, 0.0);
    // Standing, a step drops again by one step of a fresh fall and lands at once.
    WalkBy({0.01, 0, 0}, true);
    EXPECT_EQ(notify.Count(0), 2);
    EXPECT_NEAR(Eye().y, -20 + kHeight - kEyeHeight, kSweepTolerance);
    EXPECT_EQ(collider->fallTime, 0.0);
}

TEST_F(LedgeTest, GravityThatIsNoNumberOrNoUsableTimeStepDropsNothing) {
    const double startY = kHeight - kEyeHeight + 0.001;
    struct Case {
        double gravityValue;
        double timeStep;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c :
         {Case{nan, 0.1}, Case{inf, 0.1}, Case{9.8, nan}, Case{9.8, 0.0}, Case{9.8, -0.1}, Case{9.8, inf}}) {
        SCOPED_TRACE(testing::Message() << c.gravityValue << " " << c.timeStep);
        viewpoint.viewer.gravityValue = c.gravityValue;
        collider->timeStep = c.timeStep;
        viewpoint.camera.position = {-0.5, startY, 0};
        WalkTo({0.5, startY, 0}, true);
        EXPECT_NEAR(Eye().y, startY, 1e-12);
        EXPECT_EQ(collider->fallTime, 0.0);
        EXPECT_EQ(collider->fallDistance, 0.0);
        // The wall-free move went the whole way.
        EXPECT_EQ(Eye().x, 0.5);
    }
}

TEST_F(FloorAndWallTest, SwitchingCollisionOffStandsTheBodyUpAndEndsTheFall) {
    viewpoint.viewer.actualHeight = 1.2;
    viewpoint.viewer.thirdPersonParam = 0.4;
    viewpoint.camera.position = {0, 1.05, 0};
    collider->fallTime = 0.5;
    collider->fallDistance = 1.2;
    KxNvViewPoint next = viewpoint;
    next.viewer.collisionDetection = 0;
    next.camera.position = {1, 1.05, 0};
    collider->Step(viewpoint, &next, true, true, 0);
    EXPECT_EQ(next.viewer.actualHeight, kHeight);
    EXPECT_NEAR(next.camera.position.y, 1.05 + kHeight - 1.2, 1e-12);
    EXPECT_EQ(next.camera.position.x, 1.0);
    EXPECT_EQ(next.viewer.thirdPersonParam, 1.0);
    EXPECT_EQ(collider->fallTime, 0.0);
    EXPECT_EQ(collider->fallDistance, 0.0);
}

TEST_F(FloorAndWallTest, WhatPassesUnchangedAndWhatOnlyHasItsStepResets) {
    const double eyeY = kHeight - kEyeHeight + 0.05;
    viewpoint.camera.position = {3, eyeY, 0};
    viewpoint.viewer.thirdPersonParam = 0.5;
    viewpoint.viewer.actualHeight = 1.5;  // standing up needs room the step would look for
    struct Case {
        const char* what;
        int32_t reason;
        bool noScene;
        double radius;
        bool resets;  // the parameter and the actual height are reset
    };
    const Case cases[] = {
        {"the view replaced as a whole", 1, false, kRadius, false},
        {"no scene", 0, true, kRadius, true},
        {"radius 0", 0, false, 0.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxNvViewPoint start = viewpoint;
        start.viewer.radius = c.radius;
        KxNvViewPoint next = start;
        next.camera.position = {8, eyeY, 0};  // through the wall
        KxNvViewPoint expected = next;
        if (c.resets) {
            expected.viewer.thirdPersonParam = 1.0;
            expected.viewer.actualHeight = kHeight;
        }
        collider->scene = c.noScene ? nullptr : boxes.partition;
        collider->fallTime = 0.3;
        collider->Step(start, &next, true, false, c.reason);
        EXPECT_TRUE(next.IsEqual(expected, KxNvViewPoint::eAllParts));
        EXPECT_EQ(collider->fallTime, 0.0);
        EXPECT_TRUE(notify.entries.empty());
    }
}

TEST_F(FloorAndWallTest, EqualPositionsChangeNothingUnlessAutoCrouchWasJustSwitchedOn) {
    // Crouched in the open with its feet on the floor.
    viewpoint.viewer.actualHeight = 1.2;
    viewpoint.camera.position = {0, 1.2 - kEyeHeight + 0.001, 0};
    for (int32_t oldCrouch : {0, 1}) {
        SCOPED_TRACE(oldCrouch);
        KxNvViewPoint start = viewpoint;
        start.viewer.autoCrouch = oldCrouch;
        KxNvViewPoint next = viewpoint;
        next.viewer.autoCrouch = 1;
        const KxNvViewPoint before = next;
        collider->Step(start, &next, true, false, 0);
        if (oldCrouch) {
            EXPECT_TRUE(next.IsEqual(before, KxNvViewPoint::eAllParts));
        } else {
            // Room overhead: it stands up to the full height, its feet where they were.
            EXPECT_NEAR(next.viewer.actualHeight, kHeight, kSweepTolerance);
            EXPECT_NEAR(next.camera.position.y, kHeight - kEyeHeight, kSweepTolerance);
        }
    }
}

TEST_F(FloorAndWallTest, ABodyStartingInsideTheWallIsStuckAndNeitherFallsNorPullsTheCameraIn) {
    viewpoint.viewer.gravity = 1;
    viewpoint.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
    viewpoint.viewer.thirdPersonParam = 0.5;
    viewpoint.camera.SetOrientation({-1, 0, 0}, {0, 1, 0});  // the wall behind the camera
    // The body overlaps the wall's face.
    viewpoint.camera.position = {5.1, 3, 0};
    WalkTo({5.1, 3, 1}, true);
    EXPECT_EQ(collider->stuck, 1);
    EXPECT_EQ(Eye().x, 5.1);
    EXPECT_NEAR(Eye().y, 3.0, 1e-12);
    EXPECT_EQ(Eye().z, 1.0);
    EXPECT_EQ(viewpoint.viewer.thirdPersonParam, 1.0);
    EXPECT_EQ(collider->fallTime, 0.0);
    EXPECT_TRUE(notify.entries.empty());
    // Out in the open the next step is free again.
    viewpoint.camera.position = {0, 3, 0};
    WalkTo({0, 3, 1}, false);
    EXPECT_EQ(collider->stuck, 0);
}

TEST_F(FloorAndWallTest, ViewpointsThatAreNoNumbersPassWithTheirResetsOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double eyeY = kHeight - kEyeHeight + 0.05;
    struct Case {
        const char* what;
        KxLVec3f eye;
        double radius;
        double height;
        double eyeHeight;
    };
    const Case cases[] = {
        {"position", {8, nan, 0}, kRadius, kHeight, kEyeHeight},
        {"position", {inf, eyeY, 0}, kRadius, kHeight, kEyeHeight},
        {"radius", {8, eyeY, 0}, inf, kHeight, kEyeHeight},
        {"height", {8, eyeY, 0}, kRadius, nan, kEyeHeight},
        {"eye height", {8, eyeY, 0}, kRadius, kHeight, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxNvViewPoint start = viewpoint;
        start.camera.position = {3, eyeY, 0};
        KxNvViewPoint next = start;
        next.camera.position = c.eye;
        next.viewer.radius = c.radius;
        next.viewer.height = c.height;
        next.viewer.eyeHeight = c.eyeHeight;
        next.viewer.actualHeight = 1.0;
        collider->Step(start, &next, true, true, 0);
        EXPECT_EQ(std::memcmp(&next.camera.position, &c.eye, sizeof(c.eye)), 0);
        EXPECT_TRUE(notify.entries.empty());
    }
    // Switching collision off with an actual height that is no number stands the body up in place.
    {
        KxNvViewPoint start = viewpoint;
        start.camera.position = {3, eyeY, 0};
        KxNvViewPoint next = start;
        next.viewer.collisionDetection = 0;
        next.viewer.actualHeight = nan;
        collider->Step(start, &next, true, false, 0);
        EXPECT_EQ(next.viewer.actualHeight, kHeight);
        EXPECT_EQ(next.camera.position.y, eyeY);
    }
    // A third-person camera whose angle or distance is no number keeps the reset parameter.
    for (const double angle : {nan, 0.0}) {
        KxNvViewPoint start = viewpoint;
        start.camera.position = {3, eyeY, 0};
        start.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
        start.viewer.thirdPersonAngle = angle;
        start.viewer.thirdPersonDistance = angle == 0.0 ? inf : 3.0;
        start.viewer.thirdPersonParam = 0.5;
        KxNvViewPoint next = start;
        next.camera.position = {3, eyeY, 1};
        collider->Step(start, &next, true, false, 0);
        EXPECT_EQ(next.viewer.thirdPersonParam, 1.0);
        EXPECT_EQ(next.camera.position.z, 1.0);
    }
    // An up that is zero or no number counts as absent: the navigator's, then +y.
    for (const KxLVec3f& up : {KxLVec3f{0, 0, 0}, KxLVec3f{nan, 1, 0}, KxLVec3f{0, inf, 0}}) {
        KxNvViewPoint v = viewpoint;
        v.mask |= KxNvViewPoint::eUp;
        v.up = up;
        navigator->defaultUp = {0, 0, 2};
        EXPECT_EQ(collider->GetUp(v).z, 1.0);
        navigator->defaultUp = up;
        EXPECT_EQ(collider->GetUp(v).y, 1.0);
    }
    navigator->defaultUp = {0, 1, 0};
    // With such an up the walk still stops at the wall.
    viewpoint.mask |= KxNvViewPoint::eUp;
    viewpoint.up = {0, 0, 0};
    viewpoint.camera.position = {3, eyeY, 0};
    WalkTo({8, eyeY, 0});
    EXPECT_NEAR(Eye().x, 5 - kRadius, kTolerance);
}

// A ceiling slab from x = 2 to 10 whose underside lies 1.2 above the floor.
class CeilingTest : public WalkColliderTest {
protected:
    void SetUp() override {
        WalkColliderTest::SetUp();
        boxes.Add({{-20, -1, -20}, {20, 0, 20}});
        boxes.Add({{2, 1.2, -5}, {10, 2, 5}});
        Build();
        viewpoint.viewer.autoCrouch = 1;
    }
};

TEST_F(CeilingTest, AutoCrouchCrouchesUnderTheCeilingAndStandsUpBeyondIt) {
    viewpoint.camera.position = {0, kHeight - kEyeHeight + 0.0005, 0};
    for (int32_t i = 0; i < 16; ++i) WalkBy({0.25, 0, 0});
    EXPECT_NEAR(Eye().x, 4.0, 1e-9);
    EXPECT_NEAR(viewpoint.viewer.actualHeight, 1.2, kSweepTolerance);
    EXPECT_NEAR(Eye().y, 1.2 - kEyeHeight, kSweepTolerance);
    for (int32_t i = 0; i < 36; ++i) WalkBy({0.25, 0, 0});
    EXPECT_NEAR(Eye().x, 13.0, 1e-9);
    EXPECT_NEAR(viewpoint.viewer.actualHeight, kHeight, kSweepTolerance);
    EXPECT_NEAR(Eye().y, kHeight - kEyeHeight, kSweepTolerance);
}

TEST_F(CeilingTest, SwitchingAutoCrouchOnWithRoomOverheadKeepsTheHeightAndTheEye) {
    viewpoint.viewer.autoCrouch = 0;
    viewpoint.camera.position = {-5, kHeight - kEyeHeight + 0.001, 0};
    KxNvViewPoint next = viewpoint;
    next.viewer.autoCrouch = 1;
    collider->Step(viewpoint, &next, true, false, 0);
    EXPECT_NEAR(next.viewer.actualHeight, kHeight, kSweepTolerance);
    EXPECT_NEAR(next.camera.position.y, viewpoint.camera.position.y, kSweepTolerance);
}

TEST_F(CeilingTest, ABodyNoTallerThanTwoRadiiIsTwoRadiiTall) {
    for (double height : {0.6, 0.5}) {
        SCOPED_TRACE(height);
        viewpoint.viewer.height = height;
        viewpoint.viewer.actualHeight = height;
        viewpoint.camera.position = {-5, 1.0, 0};
        WalkBy({0.5, 0, 0});
        EXPECT_EQ(viewpoint.viewer.actualHeight, 2 * kRadius);
        // The ball hangs where it was: no extra drop and no room looked for.
        EXPECT_NEAR(Eye().y, 1.0, 1e-12);
    }
}

TEST_F(WalkColliderTest, AThirdPersonCameraBehindAWallFollowsItByATenthAtMostPerStep) {
    boxes.Add({{-2, -1, -5}, {-1, 5, 5}});  // its face x = -1 lies behind the avatar
    Build();
    viewpoint.viewer.cameraMode = KxNvViewerSettings::eThirdPerson;
    viewpoint.camera.SetOrientation({1, 0, 0}, {0, 1, 0});
    viewpoint.camera.position = {0, 1.65, -2};
    // A ball of half the radius from the eye meets the wall after 1 - 0.15 of the distance 3.
    const double fraction = (1.0 - kRadius / 2) / 3.0;
    double expected = 1.0;
    for (int32_t i = 0; i < 14; ++i) {
        WalkBy({0, 0, 0.1});
        expected = std::max(0.9 * expected, fraction);
        EXPECT_NEAR(viewpoint.viewer.thirdPersonParam, expected, 1e-6) << i;
    }
    EXPECT_NEAR(viewpoint.viewer.thirdPersonParam, fraction, 1e-6);
    // Away from the wall it recedes by 1/0.9 per step.
    WalkBy({5, 0, 0});
    for (int32_t i = 0; i < 14; ++i) {
        expected = std::min(expected / 0.9, 1.0);
        EXPECT_NEAR(viewpoint.viewer.thirdPersonParam, expected, 1e-6) << i;
        WalkBy({0, 0, 0.1});
    }
    EXPECT_EQ(viewpoint.viewer.thirdPersonParam, 1.0);
}

TEST_F(WalkColliderTest, TheBodyVolumeIsTheBoxStandingAndTheBallFormCrouched) {
    viewpoint.camera.position = {1, 2, 3};
    struct Case {
        int32_t autoCrouch;
        double actualHeight;
        int32_t kind;
        double height;
    };
    for (const Case& c : {Case{0, kHeight, 1, kHeight}, Case{1, kHeight, 0, kHeight}, Case{0, 1.2, 0, 1.2},
                          Case{1, 0.2, 0, 2 * kRadius}}) {
        SCOPED_TRACE(c.actualHeight);
        viewpoint.viewer.autoCrouch = c.autoCrouch;
        viewpoint.viewer.actualHeight = c.actualHeight;
        KxOaVolumeShape volume;
        collider->GetBodyVolume(viewpoint, &volume);
        EXPECT_EQ(volume.shapeMode, c.kind);
        EXPECT_EQ(volume.radius, kRadius);
        EXPECT_EQ(volume.height, c.height);
        EXPECT_EQ(volume.axis.y, 1.0);
        EXPECT_NEAR(volume.centre.y, 2 - (c.height / 2 - kEyeHeight), 1e-12);
        EXPECT_EQ(volume.centre.x, 1.0);
    }
    // Along the viewpoint's own up.
    viewpoint.mask |= KxNvViewPoint::eUp;
    viewpoint.up = {0, 0, -3};
    viewpoint.viewer.autoCrouch = 0;
    viewpoint.viewer.actualHeight = kHeight;
    KxOaVolumeShape volume;
    collider->GetBodyVolume(viewpoint, &volume);
    EXPECT_EQ(volume.axis.z, -1.0);
    EXPECT_NEAR(volume.centre.z, 3 + (kHeight / 2 - kEyeHeight), 1e-12);
}

}  // namespace

}  // namespace walk_collider_test
