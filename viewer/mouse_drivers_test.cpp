/*
 * Feeds presses, moves and releases to a test navigator and checks where its camera ends up. The
 * tool id given to the navigator, together with the modifiers, picks the driver under test; where
 * the wanted driver is not reached that way, the test binds its prototype first. The expected
 * camera comes either from a second navigation base that makes the equivalent motion directly, or
 * from geometry worked out in the test. Cases that must leave the camera alone compare it with a
 * copy taken before the press.
 */
#include "viewer/mouse_drivers.h"

#include <gtest/gtest.h>

#include <numbers>
#include <typeinfo>

#include "viewer/dolly_step.h"
#include "viewer/nav_testing.h"
#include "viewer/wheel_drivers.h"

namespace {

// The reference: a second navigation base over the same viewpoint and scene.
struct NvReference {
    // Build it before the gesture, because it copies the viewpoint as it stands. The viewpoint
    // goes in last: closing that edit may fit the clipping planes, which needs the scene box
    // already in place.
    explicit NvReference(const KxNvNavDriver& nav) {
        base.sceneBox = nav.sceneBox;
        base.defaultLinearSpeed = nav.defaultLinearSpeed;
        base.defaultAngularSpeed = nav.defaultAngularSpeed;
        base.SetViewPoint(nav.viewPoint);
    }
    KxNvNavBase base;
};

// The drag covers 0.2 of the window on a ball of radius 0.4, so the angle is asin(0.2 / 0.4) =
// pi/6.
TEST(KxNvMouseDrivers, AnExamineDragTurnsAboutTheCameraUpByTheBallAngle) {
    KxNvTestNavigator t(602);
    NvReference expected(*t.nav);
    expected.base.RotateAboutAxisBy(t.Camera().GetUpDir(), std::numbers::pi / 6);
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    t.nav->Move(0, kNvLeft, {0.7, 0.5}, 0);
    KxNvExpectSameCamera(t.Camera(), expected.base.viewPoint.camera, 1e-9);
}

// Beyond the ball's radius the angle comes from the straight distance d between the two pointer
// positions, as 2 asin(d * 0.5 / 0.4). The radial drag has d = 0.04, which gives 2 asin(0.05).
TEST(KxNvMouseDrivers, OutsideTheBallARadialDragTurnsAcrossItAndCirclingRolls) {
    {
        SCOPED_TRACE("radial");
        KxNvTestNavigator t(602);
        NvReference expected(*t.nav);
        expected.base.RotateAboutAxisBy(t.Camera().GetUpDir(), 2 * std::asin(0.05));
        t.nav->ButtonDown(0, kNvLeft, {0.95, 0.5}, 0);
        t.nav->Move(0, kNvLeft, {0.99, 0.5}, 0);
        KxNvExpectSameCamera(t.Camera(), expected.base.viewPoint.camera, 1e-9);
    }
    SCOPED_TRACE("circling");
    KxNvTestNavigator t(602);
    const KxNvCamera before = t.Camera();
    // Both points lie 0.45 from the centre, so the pointer only circles. The distance is sqrt(2 *
    // 0.45²), about 0.636, which makes a turn of about 1.84 radians.
    t.nav->ButtonDown(0, kNvLeft, {0.95, 0.5}, 0);
    t.nav->Move(0, kNvLeft, {0.5, 0.95}, 0);
    const KxLVec3f view0 = before.GetViewDir(), view1 = t.Camera().GetViewDir();
    const KxLVec3f up0 = before.GetUpDir(), up1 = t.Camera().GetUpDir();
    // A pure roll turns about the view axis, and the pivot lies on that axis, so neither the view
    // nor the eye may move; only the up direction shows the angle.
    EXPECT_NEAR(KxNvTestDistance(view0, view1), 0, 1e-12);
    EXPECT_NEAR(KxNvTestDistance(before.position, t.Camera().position), 0, 1e-9);
    EXPECT_NEAR(KxLVec3fAngle(&up0, &up1), 2 * std::asin(std::sqrt(2 * 0.45 * 0.45) * 0.5 / 0.4), 1e-9);
}

// Each case runs a whole press, move and release, since a driver could still change the camera at
// the release. The navigator must also be idle again afterwards.
TEST(KxNvMouseDrivers, GesturesWithoutEffectLeaveTheCamera) {
    struct Case {
        const char* name;
        int32_t tool;
        uint32_t modifiers;
        KxLVec2f press, move;
    };
    const Case cases[] = {
        {"turntable, vertical drag", 605, 0, {0.6, 0.3}, {0.6, 0.9}},
        {"roll local pressed at the centre", 601, kNvCtrl, {0.5, 0.5}, {0.8, 0.7}},
        {"zoom box released at its press point", 612, 0, {0.3, 0.4}, {0.3, 0.4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvTestNavigator t(c.tool);
        const KxNvCamera before = t.Camera();
        t.nav->ButtonDown(c.modifiers, kNvLeft, c.press, 0);
        t.nav->Move(c.modifiers, kNvLeft, c.move, 0);
        t.nav->ButtonUp(c.modifiers, kNvLeft, c.move, 0);
        KxNvExpectSameCamera(t.Camera(), before, 1e-12);
        EXPECT_EQ(t.nav->state, KxNvNavDriver::eIdle);
    }
}

// The pointer rises by 0.25 of the window height, the amount that doubles the distance. The
// reversed driver mirrors the move about the press, from 0.65 to 0.15, and so halves it.
TEST(KxNvMouseDrivers, DollyDragsDoubleOrHalveTheDistanceToTheFocalPoint) {
    struct Case {
        const char* name;
        int32_t tool;
        uint32_t modifiers;
        double ratio;
    };
    const Case cases[] = {{"dolly local", 607, 0, 2.0}, {"reversed dolly local", 602, kNvShift, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvTestNavigator t(c.tool);
        t.nav->ButtonDown(c.modifiers, kNvLeft, {0.5, 0.4}, 0);
        // The field is read directly, so this relies on the press having filled the focal
        // distance. The pivot is fixed here, before any move, and both drivers must keep it in
        // place.
        const double f = t.nav->viewPoint.focal;
        const KxLVec3f view = KxLVec3fUnitOf(t.Camera().GetViewDir());
        const KxLVec3f eye = t.Camera().position;
        const KxLVec3f pivot = {eye.x + view.x * f, eye.y + view.y * f, eye.z + view.z * f};
        t.nav->Move(c.modifiers, kNvLeft, {0.5, 0.65}, 0);
        EXPECT_NEAR(KxNvTestDistance(t.Camera().position, pivot), c.ratio * f, 1e-9);
        EXPECT_NEAR(t.nav->viewPoint.focal, c.ratio * f, 1e-9);
        EXPECT_TRUE(t.nav->viewPoint.Has(KxNvViewPoint::eFocal));
    }
}

// The grabbed point is worked out independently of the driver, from the depth probed in a
// tenth-wide square about the press.
TEST(KxNvMouseDrivers, APanLocalDragKeepsTheGrabbedPointUnderThePointer) {
    KxNvTestNavigator t(608);
    const KxLVec2f press = {0.4, 0.6}, release = {0.75, 0.3};
    t.nav->ButtonDown(0, kNvLeft, press, 0);
    const KxLBox2f rect = {{0.35, 0.55}, {0.45, 0.65}};
    const double depth = t.nav->ComputeFocalDistance(rect, true, 0);
    KxLVec3f grabbed;
    // Window positions run from 0 to 1 but this call takes -1 to 1, so the press {0.4, 0.6}
    // becomes {-0.2, 0.2}.
    ASSERT_TRUE(t.Camera().GetWindowPointAt(2 * press.x - 1, 2 * press.y - 1, depth, 0, &grabbed));
    // The detour through a third position must leave no trace, as the driver is an absolute one.
    t.nav->Move(0, kNvLeft, {0.6, 0.5}, 0);
    t.nav->ButtonUp(0, kNvLeft, release, 0);
    // A box whose corners coincide projects to a single point, so its minimum alone tells where
    // the grabbed point is seen.
    const KxLBox2f seen = t.Camera().GetScreenRect({grabbed, grabbed}, 0);
    EXPECT_NEAR(seen.min.x, release.x, 1e-9);
    EXPECT_NEAR(seen.min.y, release.y, 1e-9);
    EXPECT_NEAR(t.Camera().GetDepth(grabbed), depth, 1e-9);
}

// With its minimum above its maximum the box is empty, so no step can show a scene large enough to
// be kept. The tolerance is 0 because an undone step must restore the camera exactly, not move it
// there and back.
TEST(KxNvMouseDrivers, WithAnEmptySceneBoxEveryDollyStepIsRefused) {
    KxNvTestNavigator t(607);
    t.nav->SetSceneBox({{1, 1, 1}, {0, 0, 0}});
    const KxNvCamera before = t.Camera();
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    for (double y : {0.6, 0.3, 0.9}) t.nav->Move(0, kNvLeft, {0.5, y}, 0);
    t.nav->ButtonUp(0, kNvLeft, {0.5, 0.7}, 0);
    KxNvExpectSameCamera(t.Camera(), before, 0);
    // The wheel drivers must refuse as well, in both directions of the wheel.
    for (KxNvBaseWheelDriver* wheel : std::initializer_list<KxNvBaseWheelDriver*>{
             KxNvDollyLocalWheelDriver::Instance(), KxNvRevDollyLocalWheelDriver::Instance()}) {
        t.nav->Bind(7, KxNvNavDriver::eWheel, 0, 0, wheel);
        t.nav->Wheel(0, {0.5, 0.5}, 0, 1.0, 0);
        t.nav->Wheel(0, {0.5, 0.5}, 0, -1.0, 0);
        KxNvExpectSameCamera(t.Camera(), before, 0);
    }
}

// A NaN eye position makes the projected scene size NaN, which must count as too small and not
// slip through a comparison. The edit is opened before the NaN is written, so the saved viewpoint
// is still good; the depth of 0 shows that the helper closes that edit itself.
TEST(KxNvMouseDrivers, ADollyStepWithoutAMeasurableScreenAreaIsUndone) {
    KxNvTestNavigator t(607);
    const KxNvCamera before = t.Camera();
    t.nav->BeginEdit();
    t.nav->viewPoint.camera.position.x = std::nan("");
    KxNvFinishDollyStep(t.nav, 2.0);
    KxNvExpectSameCamera(t.Camera(), before, 0);
    EXPECT_EQ(t.nav->editDepth, 0);
}

TEST(KxNvMouseDrivers, OrbitWorldRefusesAHeldStepThatTurnsTheViewUpsideDown) {
    KxNvTestNavigator t(606);
    const KxLVec3f worldUp = t.nav->GetWorldUp();
    // A vertical drag across the window, in steps of a tenth: the steps that would turn the view over
    // the top are refused and leave the camera where the step found it.
    int32_t refused = 0, taken = 0;
    t.nav->ButtonDown(0, kNvLeft, {0.5, 0.5}, 0);
    for (double y = 0.55; y < 1.0; y += 0.05) {
        const KxNvCamera step = t.Camera();
        t.nav->Move(0, kNvLeft, {0.5, y}, 0);
        const KxLVec3f up = t.Camera().GetUpDir();
        // An up direction at or above the horizontal is what upright means here; the small margin
        // absorbs rounding.
        EXPECT_GE(KxLVec3fDot(&up, &worldUp), -1e-12) << y;
        (KxNvTestDistance(t.Camera().position, step.position) == 0 ? refused : taken) += 1;
    }
    t.nav->ButtonUp(0, kNvLeft, {0.5, 0.95}, 0);
    // Both counts must be positive, otherwise the loop could pass without having met a refusal, or
    // without the camera having moved at all.
    EXPECT_GT(refused, 0);
    EXPECT_GT(taken, 0);
}

// Motion kinds are spelled as numbers, so renumbering the constants fails here. Several drivers
// share a kind, for example both absolute pans have 7, which is why the clone's dynamic type is
// compared too.
TEST(KxNvMouseDrivers, EveryPrototypeHasItsMotionKindAndClonesFresh) {
    struct Case {
        KxNvDriver* prototype;
        int32_t kind;
    };
    const Case cases[] = {
        {KxNvPanLocalMouseDriver::Instance(), 7},      {KxNvPanWorldAbsMouseDriver::Instance(), 7},
        {KxNvDollyLocalMouseDriver::Instance(), 5},    {KxNvRevDollyLocalMouseDriver::Instance(), 5},
        {KxNvRollLocalMouseDriver::Instance(), 2},     {KxNvSwivelMouseDriver::Instance(), 11},
        {KxNvSwivelWorldMouseDriver::Instance(), 12},  {KxNvWalkMouseDriver::Instance(), 13},
        {KxNvFlyMouseDriver::Instance(), 14},          {KxNvRollFlyMouseDriver::Instance(), 2},
        {KxNvPanWorldMouseDriver::Instance(), 8},      {KxNvExamineMouseDriver::Instance(), 15},
        {KxNvOrbitWorldMouseDriver::Instance(), 10},   {KxNvTurntableMouseDriver::Instance(), 16},
        {KxNvZoomBoxMouseDriver::Instance(), 17},      {KxNvDollyLocalWheelDriver::Instance(), 5},
        {KxNvRevDollyLocalWheelDriver::Instance(), 5}, {KxNvTiltWorldWheelDriver::Instance(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(typeid(*c.prototype).name());
        EXPECT_EQ(c.prototype->motionKind, c.kind);
        // The clone belongs to the caller, who deletes it.
        KxNvDriver* clone = c.prototype->Clone();
        EXPECT_NE(clone, c.prototype);
        EXPECT_EQ(typeid(*clone), typeid(*c.prototype));
        EXPECT_EQ(clone->motionKind, c.kind);
        delete clone;
    }
}

TEST(KxNvMouseDrivers, ThePanWorldRateDriverPansAlongTheWorldAxes) {
    KxNvTestNavigator t(608);
    t.nav->Bind(8, KxNvNavDriver::eButton, kNvShift, kNvLeft, KxNvPanWorldMouseDriver::Instance());
    NvReference expected(*t.nav);
    t.nav->ButtonDown(kNvShift, kNvLeft, {0.5, 0.5}, 0);
    // No time passes between the press and this move, so it only sets the offset to {-0.25, 0.25}.
    // The distance comes from the 0.4 seconds that the clock advances before the release.
    t.nav->Move(kNvShift, kNvLeft, {0.25, 0.75}, 0);
    t.clock.Advance(0.4);
    t.nav->ButtonUp(kNvShift, kNvLeft, {0.25, 0.75}, 0);
    // 16 * 0.25² * (0.4 * 2.5) = 1 speed each way.
    expected.base.PanRightWorld(-1);
    expected.base.PanUpWorld(1);
    KxNvExpectSameCamera(t.Camera(), expected.base.viewPoint.camera, 1e-9);
}

}  // namespace
