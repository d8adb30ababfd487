/*
 * Sends wheel events through a test navigator and compares the camera, focal distance, tilt angle
 * and driver state before and after. The bindings in force decide what an event does, so the same
 * Shift step changes nothing in one test and dollies in another that binds the driver first.
 */
#include "viewer/wheel_drivers.h"

#include <gtest/gtest.h>

#include <numbers>

#include "viewer/nav_testing.h"

namespace {

TEST(KxNvWheelDrivers, ADollyStepMovesThreeQuartersOfTheWayToTheFocalPoint) {
    KxNvTestNavigator t(611);
    const double f = t.nav->GetFocalDistance();
    const KxLVec3f view = KxLVec3fUnitOf(t.Camera().GetViewDir());
    const KxLVec3f eye = t.Camera().position;
    // Taken before the step, as a fixed point to measure the moved eye against.
    const KxLVec3f pivot = {eye.x + view.x * f, eye.y + view.y * f, eye.z + view.z * f};
    t.nav->Wheel(0, {0.2, 0.2}, 0, 1.0, 0);
    EXPECT_NEAR(KxNvTestDistance(t.Camera().position, pivot), f / 4, 1e-9);
    EXPECT_NEAR(KxNvTestDistance(t.Camera().position, eye), 3 * f / 4, 1e-9);
    EXPECT_NEAR(t.nav->viewPoint.focal, f / 4, 1e-9);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
}

TEST(KxNvWheelDrivers, TheWalkWheelTiltsToTheLowerLimit) {
    KxNvTestNavigator t(603);
    t.nav->SetTiltAngle(0);
    ASSERT_NEAR(t.nav->GetTiltAngle(), 0, 1e-12);
    t.nav->Wheel(0, {0.5, 0.5}, 0, 1.0, 0);
    // A delta of 1 asks for the full quarter turn, which the limit cuts short by 0.001.
    EXPECT_NEAR(t.nav->GetTiltAngle(), -(std::numbers::pi / 2 - 0.001), 1e-9);
}

TEST(KxNvWheelDrivers, AShiftStepEndsARunningDragAndMovesNothing) {
    KxNvTestNavigator t(611);
    t.nav->ButtonDown(0, 1, {0.5, 0.5}, 0);
    ASSERT_EQ(t.nav->state, KxNvNavDriver::eHeld);
    const KxNvCamera before = t.Camera();
    t.nav->Wheel(KxNvNavDriver::eShift, {0.5, 0.5}, 0, 1.0, 0);
    EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    EXPECT_EQ(t.nav->binding, nullptr);
    EXPECT_EQ(t.changes.back(), nullptr);
    KxNvExpectSameCamera(t.Camera(), before, 0);
}

TEST(KxNvWheelDrivers, ShiftAndANonFiniteDeltaScaleOrSkipTheStep) {
    KxNvTestNavigator t(611);
    // The driver has to be bound to the Shift wheel first; the test above shows such a step moving
    // nothing without this.
    t.nav->Bind(11, KxNvNavDriver::eWheel, KxNvNavDriver::eShift, 0, KxNvDollyLocalWheelDriver::Instance());
    const double f = t.nav->GetFocalDistance();
    const KxNvCamera before = t.Camera();
    // The unchanged camera also keeps f valid as the reference for the next step.
    t.nav->Wheel(0, {0.5, 0.5}, 0, std::nan(""), 0);
    KxNvExpectSameCamera(t.Camera(), before, 0);
    t.nav->Wheel(KxNvNavDriver::eShift, {0.5, 0.5}, 0, 0.4, 0);  // 2^(-2 * 2.5 * 0.4) = 1/4
    EXPECT_NEAR(t.nav->viewPoint.focal, f / 4, 1e-9);
}

}  // namespace
