// Each tool's bindings driven through the navigator, step by step, against the navigation base's
// own operations called directly on a second base over the same view.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "viewer/key_drivers.h"
#include "viewer/mouse_drivers.h"
#include "viewer/nav_testing.h"
#include "viewer/wheel_drivers.h"

namespace {

// The drag used throughout, in view coordinates from 0 to 1: it spans 0.2 in x and 0.1 in y, and
// the press point sits at mid-height, 0.1 right of the centre.
constexpr KxLVec2f kNvPress = {0.6, 0.5}, kNvTo = {0.8, 0.6};
constexpr double kNvStep = 0.25;

// Signed square law: the sign of v survives, while doubling v gives four times the motion. For the
// drag's x offset, 16 * 0.2 * 0.2 * 0.25 = 0.16; its y offset of 0.1 gives 0.04.
double NvRate(double v, double dt) {
    return 16.0 * v * std::fabs(v) * dt;
}

KxLVec3f NvUnit(const KxLVec3f& v) {
    return KxLVec3fUnitOf(v);
}

// The trackball turn from a to b: about the camera-space axis a x b by the angle between them.
void NvBallTurn(KxNvNavBase& b, double sign) {
    // With radius 0.4 both points lie on the ball: the press maps to (0.1, 0, 0.387) and the end
    // to (0.3, 0.1, 0.245) before scaling to unit length. The turn between them is then about 0.68
    // radians.
    const KxLVec3f p = NvUnit(KxNvNavDriver::GetTrackballPoint(kNvPress, 0.4));
    const KxLVec3f q = NvUnit(KxNvNavDriver::GetTrackballPoint(kNvTo, 0.4));
    const KxLVec3f axis = KxNvTestRotated(b.viewPoint.camera.rotation, NvUnit(KxLVec3fCrossOf(p, q)));
    b.RotateAboutAxisBy(axis, sign * std::acos(KxLVec3fDot(&p, &q)));
}

// The camera-space offset between the points seen at kNvPress and kNvTo at the grab depth.
KxLVec2f NvGrabOffset(KxNvNavBase& b) {
    const KxLBox2f rect = {{kNvPress.x - 0.05, kNvPress.y - 0.05}, {kNvPress.x + 0.05, kNvPress.y + 0.05}};
    const double d = b.ComputeFocalDistance(rect, true, 0);
    const KxNvCamera& c = b.viewPoint.camera;
    // The depth times the tangent of half the vertical angle is half the view's height there. The
    // drag's 0.1 in y thus spans 0.2 * halfHeight, and x is scaled by the aspect as well.
    const double halfHeight = d * std::tan(c.height / 2);
    return {(kNvTo.x - kNvPress.x) * 2 * halfHeight * c.aspect, (kNvTo.y - kNvPress.y) * 2 * halfHeight};
}

// Dollies by the part of the focal distance that the factor s removes: s = 0.25 gives 0.75 f, s =
// 1 gives nothing, and s above 1 gives a negative step. A zero distance is replaced by 1e-10.
void NvDollyFocal(KxNvNavBase& b, double s) {
    double f = b.GetFocalDistance();
    if (f == 0) f = 1e-10;
    b.DollyBy(f - s * f);
}

enum class NvEvent { kNvPress, kMove, kRelease };

// What the bound driver does at one event of the drag kNvPress -> kNvTo, through the base's operations.
void NvExpected(KxNvDriver* driver, NvEvent event, bool shift, KxNvNavBase& b) {
    // Shift scales the elapsed time by 2.5, to 0.625 per step. The two fly drivers apply it to the
    // dolly alone; their turning and rolling keep the plain 0.25.
    const double fast = shift ? 2.5 : 1.0;
    const double dt = kNvStep * fast;
    const double ox = kNvTo.x - kNvPress.x, oy = kNvTo.y - kNvPress.y;
    if (event == NvEvent::kNvPress) return;
    b.BeginEdit();
    // The drivers up to the roll-fly one are rate driven: they act on the move and again on the
    // release, since the clock advances before both. The later ones follow the pointer and act on
    // the move alone, except the zoom box, which acts on the release.
    if (driver == KxNvSwivelMouseDriver::Instance()) {
        b.Turn(-NvRate(ox, dt));
        b.Pitch(NvRate(oy, dt));
    } else if (driver == KxNvSwivelWorldMouseDriver::Instance()) {
        b.TurnWorld(-NvRate(ox, dt));
        b.Tilt(NvRate(oy, dt));
    } else if (driver == KxNvWalkMouseDriver::Instance()) {
        b.TurnWorld(-NvRate(ox, dt));
        b.DollyWorld(NvRate(oy, dt));
    } else if (driver == KxNvFlyMouseDriver::Instance()) {
        b.Turn(-NvRate(ox, kNvStep));
        b.Pitch(NvRate(oy, kNvStep));
        b.Dolly(kNvStep * fast);
    } else if (driver == KxNvRollFlyMouseDriver::Instance()) {
        b.Roll(-NvRate(ox, kNvStep));
        b.Dolly(kNvStep * fast);
    } else if (event == NvEvent::kMove) {
        if (driver == KxNvExamineMouseDriver::Instance()) {
            NvBallTurn(b, 1.0);
        } else if (driver == KxNvOrbitWorldMouseDriver::Instance()) {
            NvBallTurn(b, -1.0);
            b.AlignUpEdit();
        } else if (driver == KxNvTurntableMouseDriver::Instance()) {
            // The x positions are read on a scale of -1 to 1 across the view, so 0.6 becomes 0.2
            // and 0.8 becomes 0.6; the turn is the difference of their arcsines, about 0.44
            // radians.
            b.RotateAboutAxisBy(b.GetWorldUp(), std::asin(0.6) - std::asin(0.2));
        } else if (driver == KxNvDollyLocalMouseDriver::Instance()) {
            NvDollyFocal(b, std::exp2(4 * oy));
        } else if (driver == KxNvRevDollyLocalMouseDriver::Instance()) {
            NvDollyFocal(b, std::exp2(-4 * oy));
        } else if (driver == KxNvPanLocalMouseDriver::Instance()) {
            const KxLVec2f g = NvGrabOffset(b);
            b.PanRightBy(-g.x);
            b.PanUpBy(-g.y);
        } else if (driver == KxNvPanWorldAbsMouseDriver::Instance()) {
            const KxLVec2f g = NvGrabOffset(b);
            b.PanRightWorldBy(-g.x);
            b.PanUpWorldBy(-g.y);
        } else if (driver == KxNvRollLocalMouseDriver::Instance()) {
            // The angle of the end point about the view's centre: atan2(0.1, 0.3), about 0.32
            // radians. The press point is level with the centre, so its own angle is zero and
            // needs no subtraction.
            b.RollBy(std::atan2(oy, ox + kNvPress.x - 0.5));
        }
    } else if (driver == KxNvZoomBoxMouseDriver::Instance()) {
        const KxLBox2f rect = {kNvPress, kNvTo};
        const double d = b.ComputeFocalDistance(rect, true, 0);
        b.viewPoint.camera.FitRectangle(rect, d, d, b.zoomAspect);
        b.viewPoint.mask &= ~uint32_t(KxNvViewPoint::eFocal);
    }
    b.EndEdit(0);
}

bool NvMoved(const KxNvCamera& a, const KxNvCamera& b) {
    return KxNvTestDistance(a.position, b.position) > 1e-6 ||
           KxNvTestDistance(KxNvTestRotated(a.rotation, {0, 0, 1}), KxNvTestRotated(b.rotation, {0, 0, 1})) >
               1e-6 ||
           KxNvTestDistance(KxNvTestRotated(a.rotation, {0, 1, 0}), KxNvTestRotated(b.rotation, {0, 1, 0})) >
               1e-6 ||
           std::fabs(a.height - b.height) > 1e-6;
}

struct NvHarness {
    // No animation requests: a release then ends the drag at once rather than leaving it running.
    // The scene box and speeds are copied so that both bases scale motion alike.
    explicit NvHarness(int32_t tool) : t(tool, false) {
        base.sceneBox = t.nav->sceneBox;
        base.defaultLinearSpeed = t.nav->defaultLinearSpeed;
        base.defaultAngularSpeed = t.nav->defaultAngularSpeed;
    }
    // Called before each gesture, so that differences do not build up from one to the next and
    // CheckMoved has its starting camera.
    void Sync() {
        base.SetViewPoint(t.nav->viewPoint);
        start = t.Camera();
    }
    // A bound input moved the camera over its gesture, an unbound one did not.
    void CheckMoved(const KxNvDriver* driver) { EXPECT_EQ(NvMoved(start, t.Camera()), driver != nullptr); }
    void Check(const char* what) {
        SCOPED_TRACE(what);
        KxNvExpectSameCamera(t.Camera(), base.viewPoint.camera, 1e-9);
    }
    KxNvTestNavigator t;
    KxNvNavBase base;
    KxNvCamera start;
};

TEST(KxNvNavScripts, EveryToolMovesAsItsBoundDriversOperationsDo) {
    struct Button {
        const char* name;
        uint32_t modifiers, button;
    };
    const Button buttons[] = {
        {"left", 0, 1}, {"Shift+left", 1, 1}, {"Ctrl+left", 2, 1}, {"middle", 0, 2}, {"right", 0, 3}};
    for (int32_t tool = 600; tool <= 612; ++tool) {
        SCOPED_TRACE(tool);
        NvHarness h(tool);
        const int32_t index = KxNvToolIndex(tool);
        for (const Button& button : buttons) {
            SCOPED_TRACE(button.name);
            // The table holds the shared prototype, which the Instance comparisons in NvExpected
            // need; the drag itself runs a clone.
            KxNvDriver* driver = h.t.nav->Lookup(index, 1, button.modifiers, button.button);
            const bool shift = button.modifiers & KxNvNavDriver::eShift;
            h.Sync();
            h.t.nav->ButtonDown(button.modifiers, button.button, kNvPress, 0);
            NvExpected(driver, NvEvent::kNvPress, shift, h.base);
            h.Check("press");
            // The events pass 0 as their time; the elapsed time comes from this clock.
            h.t.clock.Advance(kNvStep);
            h.t.nav->Move(button.modifiers, button.button, kNvTo, 0);
            NvExpected(driver, NvEvent::kMove, shift, h.base);
            h.Check("move");
            h.t.clock.Advance(kNvStep);
            h.t.nav->ButtonUp(button.modifiers, button.button, kNvTo, 0);
            NvExpected(driver, NvEvent::kRelease, shift, h.base);
            h.Check("release");
            h.CheckMoved(driver);
            EXPECT_EQ(h.t.nav->state, KxNvNavDriver::eIdle);
        }
        {
            SCOPED_TRACE("wheel");
            KxNvDriver* wheel = h.t.nav->Lookup(index, 3, 0, 0);
            h.Sync();
            h.t.nav->Wheel(0, kNvPress, 0, 1.0, 0);
            if (wheel == KxNvDollyLocalWheelDriver::Instance() ||
                wheel == KxNvRevDollyLocalWheelDriver::Instance())
                NvDollyFocal(h.base, 0.25);
            else if (wheel == KxNvTiltWorldWheelDriver::Instance())
                h.base.TiltBy(-std::numbers::pi / 2);
            else
                EXPECT_EQ(wheel, nullptr);
            h.Check("step");
            h.CheckMoved(wheel);
        }
        for (uint32_t modifiers : {0u, 2u}) {
            for (uint32_t key : {kKeyUp, kKeyDown, kKeyLeft, kKeyRight}) {
                SCOPED_TRACE(testing::Message() << "key " << key << " modifiers " << modifiers);
                auto* prototype = dynamic_cast<KxNvModKeyDriver*>(h.t.nav->Lookup(index, 2, modifiers, key));
                h.Sync();
                h.t.nav->KeyDown(modifiers, key, 0);
                h.Check("down");
                h.t.clock.Advance(0.5);
                h.t.nav->KeyUp(modifiers, key, 0);
                // The motion is applied once, on release, for the whole half second held.
                if (prototype) prototype->operation(&h.base, 0.5 * prototype->factor);
                h.Check("up");
                h.CheckMoved(prototype);
            }
        }
    }
}

}  // namespace
