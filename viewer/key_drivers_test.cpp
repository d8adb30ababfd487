/*
 * Feeds button, key and modifier events to a test navigator whose clock moves only when a test
 * advances it, then compares the camera with a position or turn worked out by hand. Because time
 * is controlled, the held time between two events is exact. The rate drags and held keys are
 * tested through the navigator, the key prototypes directly through Instance and Clone.
 */
#include "viewer/key_drivers.h"

#include <gtest/gtest.h>

#include "viewer/mouse_drivers.h"
#include "viewer/nav_testing.h"

namespace {

KxLVec3f NvMoved(const KxLVec3f& from, const KxLVec3f& to) {
    return {to.x - from.x, to.y - from.y, to.z - from.z};
}

// The pointer rests 0.5 to the right of the press for one second, so 16 * 0.25 gives 4 angular
// speeds, negative for a drag to the right.
TEST(KxNvRateDrivers, ASwivelDragTurnsBySixteenTimesTheSquaredOffsetPerSecond) {
    KxNvTestNavigator t(601);
    KxNvNavBase expected;
    // A second camera with the same scene box and view point receives the expected turn directly,
    // without any driver.
    expected.sceneBox = t.nav->sceneBox;
    expected.SetViewPoint(t.nav->viewPoint);
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.nav->Move(0, kNvLeft, {1.0, 0.5}, 0);  // no time has passed: no step yet
    KxNvExpectSameCamera(t.Camera(), expected.viewPoint.camera, 0);
    const int32_t asked = t.requests;
    t.clock.Advance(1.0);
    t.nav->Tick(0);
    expected.TurnBy(-4 * t.nav->GetAngularSpeed());
    KxNvExpectSameCamera(t.Camera(), expected.viewPoint.camera, 1e-9);
    EXPECT_EQ(t.requests, asked + 1);  // the tick asked for the next one
}

// The pointer never leaves the press point, so there is no turn or pitch and the step runs
// straight along the initial view direction.
TEST(KxNvRateDrivers, FlyAdvancesOneLinearSpeedPerSecondAtItsPressPoint) {
    KxNvTestNavigator t(604);
    const KxLVec3f eye = t.Camera().position;
    const KxLVec3f view = KxLVec3fUnitOf(t.Camera().GetViewDir());
    t.nav->ButtonDown(0, kNvLeft, {0.3, 0.6}, 0);
    t.clock.Advance(1.0);
    t.nav->Tick(0);
    const double speed = t.nav->GetLinearSpeed();
    const KxLVec3f step = NvMoved(eye, t.Camera().position);
    EXPECT_NEAR(step.x, view.x * speed, 1e-9);
    EXPECT_NEAR(step.y, view.y * speed, 1e-9);
    EXPECT_NEAR(step.z, view.z * speed, 1e-9);
}

// No tick runs here: the release alone applies the half second, 0.5 * 1.0 plain and 0.5 * 2.5 =
// 1.25 with Shift. The motion is horizontal, so y stays put.
TEST(KxNvKeyDrivers, AHeldKeyMovesByTheSpeedTimesTheHeldTime) {
    struct Case {
        const char* name;
        uint32_t modifiers;
        double speeds;
    };
    const Case cases[] = {{"plain", 0, 0.5}, {"with Shift", kNvShift, 1.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvTestNavigator t(603);
        const KxLVec3f eye = t.Camera().position;
        const KxLVec3f forward = t.nav->GetHorizontalForward(true);
        t.nav->KeyDown(c.modifiers, kKeyUp, 0);
        t.clock.Advance(0.5);
        t.nav->KeyUp(c.modifiers, kKeyUp, 0);
        const double d = c.speeds * t.nav->GetLinearSpeed();
        const KxLVec3f step = NvMoved(eye, t.Camera().position);
        EXPECT_NEAR(step.x, forward.x * d, 1e-9);
        EXPECT_NEAR(step.y, 0, 1e-9);
        EXPECT_NEAR(step.z, forward.z * d, 1e-9);
        EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    }
}

// The first 0.2 seconds pass without Shift but are applied only when the modifiers change, and by
// then Shift counts. All 0.6 seconds therefore move at 2.5 speeds.
TEST(KxNvKeyDrivers, ShiftPressedWhileHeldAppliesTheTimeSinceTheLastStepFast) {
    KxNvTestNavigator t(603);
    const KxLVec3f eye = t.Camera().position;
    const double speed = t.nav->GetLinearSpeed();
    t.nav->KeyDown(0, kKeyUp, 0);
    KxNvDriver* clone = t.nav->active;
    t.clock.Advance(0.2);
    t.nav->OnModifiersChanged(kNvShift, 0, 0);
    // A modifier change must keep the running driver, not start another one.
    EXPECT_EQ(t.nav->active, clone);
    EXPECT_NEAR(KxNvTestDistance(eye, t.Camera().position), 0.2 * 2.5 * speed, 1e-9);
    t.clock.Advance(0.4);
    t.nav->KeyUp(kNvShift, kKeyUp, 0);
    EXPECT_NEAR(KxNvTestDistance(eye, t.Camera().position), 0.6 * 2.5 * speed, 1e-9);
}

// The clock never advances, so each step covers zero seconds. The tolerance of 0 demands an
// exactly unchanged camera.
TEST(KxNvKeyDrivers, EventsWithOneStampMoveNothing) {
    KxNvTestNavigator t(603);
    const KxNvCamera before = t.Camera();
    t.nav->KeyDown(0, kKeyUp, 0);
    t.nav->KeyDown(0, kKeyUp, 0);  // an auto-repeat
    t.nav->Tick(0);
    t.nav->KeyUp(0, kKeyUp, 0);
    KxNvExpectSameCamera(t.Camera(), before, 0);
}

TEST(KxNvKeyDrivers, EveryPrototypeHasItsMotionKindFactorsAndClone) {
    // Indexed by KxNvKeyMotion, so a reordered table or enum fails here.
    const int32_t kinds[eKeyMotionCount] = {5, 6, 9, 9, 10, 10, 7, 7, 8, 8, 3, 3, 4, 0, 1};
    for (int32_t motion = 0; motion < eKeyMotionCount; ++motion) {
        for (int32_t sign : {1, -1}) {
            SCOPED_TRACE(motion * sign);
            KxNvModKeyDriver* prototype = KxNvModKeyDriver::Instance(motion, sign);
            ASSERT_NE(prototype, nullptr);
            // Repeated calls return the same object, which bindings rely on when they keep the
            // pointer.
            EXPECT_EQ(prototype, KxNvModKeyDriver::Instance(motion, sign));
            EXPECT_EQ(prototype->motionKind, kinds[motion]);
            EXPECT_EQ(prototype->factor, 1.0 * sign);
            EXPECT_EQ(prototype->fastFactor, 2.5 * sign);
            KxNvDriver* clone = prototype->Clone();
            KxNvModKeyDriver* key = dynamic_cast<KxNvModKeyDriver*>(clone);
            ASSERT_NE(key, nullptr);
            EXPECT_NE(key, prototype);
            EXPECT_EQ(key->motionKind, prototype->motionKind);
            EXPECT_EQ(key->operation, prototype->operation);
            EXPECT_EQ(key->factor, prototype->factor);
            EXPECT_EQ(key->fastFactor, prototype->fastFactor);
            // The clone is owned here and goes through the base pointer; the prototype must not be
            // deleted.
            delete clone;
        }
    }
    // One past the last motion, one below the first, and a sign that is neither direction.
    EXPECT_EQ(KxNvModKeyDriver::Instance(eKeyMotionCount, 1), nullptr);
    EXPECT_EQ(KxNvModKeyDriver::Instance(-1, 1), nullptr);
    EXPECT_EQ(KxNvModKeyDriver::Instance(0, 0), nullptr);
}

}  // namespace
