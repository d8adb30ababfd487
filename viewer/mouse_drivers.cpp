// The mouse drivers: absolute drags recomputed from the press, rate drags, the spinning orbits and
// the zoom box.
#include "viewer/mouse_drivers.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/rotation.h"
#include "runtime/component.h"
#include "viewer/dolly_step.h"
#include "viewer/navigator.h"

namespace {

// Shared by Init and Term below, which bring the navigator's component up or down only when the
// counter's call returns true, so the calls have to be paired.
KxUComponent g_mouse_driver_component;

// In unit window lengths. The trackball points and the chord angle must use the same radius, or
// the angle would not fit the distance dragged.
constexpr double kBallRadius = 0.4;
constexpr double kGrabHalfSize = 0.05;

// The direction is not normalised here, so amount is a distance only for a unit direction.
KxLVec3f PointAlong(const KxLVec3f& from, const KxLVec3f& direction, double amount) {
    return {from.x + direction.x * amount, from.y + direction.y * amount, from.z + direction.z * amount};
}

// The camera-space x and y of the point seen at a unit window position at depth; the position
// itself when the camera is invalid.
KxLVec2f CameraPointAt(const KxNvCamera& camera, const KxLVec2f& position, double depth) {
    // Unit window positions are mapped to the range -1 to 1 about the centre: 0.5 becomes 0 and 1
    // becomes 1.
    KxLVec3f world;
    if (!camera.GetWindowPointAt(2.0 * position.x - 1.0, 2.0 * position.y - 1.0, depth, 0.0, &world))
        return position;
    const KxLVec3f offset = {world.x - camera.position.x, world.y - camera.position.y,
                             world.z - camera.position.z};
    KxLVec3f local;
    // The inverse rotation turns the world offset into camera axes, where x runs to the right and
    // y up.
    KxLRotationInverseRotateVector(&local, &camera.rotation, &offset);
    return {local.x, local.y};
}

// The depth of what is seen about the pointer, and the grabbed point at that depth.
void GrabUnderPointer(KxNvNavDriver* nav, const KxNvCamera& camera, const KxLVec2f& position, KxLVec2f* grab,
                      double* depth) {
    // A square of side 0.1 about the pointer, cut off at the window edge: at x = 0.02 it runs from
    // 0 to 0.07.
    const KxLBox2f rect = {
        {std::clamp(position.x - kGrabHalfSize, 0.0, 1.0), std::clamp(position.y - kGrabHalfSize, 0.0, 1.0)},
        {std::clamp(position.x + kGrabHalfSize, 0.0, 1.0), std::clamp(position.y + kGrabHalfSize, 0.0, 1.0)}};
    *depth = nav->ComputeFocalDistance(rect, 1, 0);
    *grab = CameraPointAt(camera, position, *depth);
}

// The point of a position on the circle of radius 0.5 about the window centre, height ignored.
KxLVec3f CirclePoint(const KxLVec2f& position) {
    // At position.x = 0.8, dx is 0.3 and the depth sqrt(0.25 - 0.09) = 0.4. Beyond the circle the
    // depth stays 0, as the root would be of a negative number.
    const double dx = position.x - 0.5;
    return {dx, 0.0, dx > -0.5 && dx < 0.5 ? std::sqrt(0.25 - dx * dx) : 0.0};
}

// 2 asin(x), a half turn from x = 1 on.
double ChordAngle(double x) {
    // Rounding or points outside the ball can push x past 1, where asin gives NaN. For x = 0.5 the
    // result is pi / 3.
    return x >= 1.0 ? std::numbers::pi : 2.0 * std::asin(x);
}

// The signed angle from unit a to unit b.
double SignedUnitAngle(const KxLVec2f& a, const KxLVec2f& b) {
    // The cosine, as both are unit vectors. Close to 1 and -1 the sign of the cross product is
    // mere rounding noise, so these cases return 0 and pi outright. From (1, 0) to (0, 1) the
    // angle is pi / 2, the other way round -pi / 2.
    const double c = a.x * b.x + a.y * b.y;
    if (std::fabs(c - 1.0) <= 1e-10) return 0.0;
    if (std::fabs(c + 1.0) <= 1e-10) return std::numbers::pi;
    const double angle = std::acos(std::clamp(c, -1.0, 1.0));
    return a.x * b.y - b.x * a.y < 0 ? -angle : angle;
}

}  // namespace

void KxNvMouseDriver::Init() {
    if (KxUComponent::Init(&g_mouse_driver_component, "KxNvMouseDriver")) KxNvNavDriver::Init();
}

void KxNvMouseDriver::Term() {
    if (KxUComponent::Term(&g_mouse_driver_component)) KxNvNavDriver::Term();
}

int32_t KxNvMouseDriver::IsInitialised() {
    return g_mouse_driver_component.initCount;
}

// Absolute drivers.

void KxNvAbsMouseDriver::ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    // The press and the camera have to be stored before BeginDrag, because the overrides already
    // measure against the snapshot.
    m_press = position;
    m_snapshot = nav->viewPoint.camera;
    BeginDrag(nav, position, t);
}

void KxNvAbsMouseDriver::Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    Drag(nav, position, t);
}

void KxNvAbsMouseDriver::ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    // The release may lie elsewhere than the last move, so it counts as a final drag.
    Drag(nav, position, t);
}

// The prototype is made on the first call and lives until the process ends. Callers must not
// delete it.
KxNvPanLocalMouseDriver* KxNvPanLocalMouseDriver::Instance() {
    static KxNvPanLocalMouseDriver prototype;
    return &prototype;
}

void KxNvPanLocalMouseDriver::BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position, double) {
    // The depth is taken once and kept for the whole drag, so passing over nearer or farther
    // objects does not change the speed.
    GrabUnderPointer(nav, m_snapshot, position, &m_grab, &m_depth);
}

void KxNvPanLocalMouseDriver::Drag(KxNvNavDriver* nav, const KxLVec2f& position, double) {
    // Measured with the snapshot camera, like the grabbed point, so that both lie in the same
    // frame even though the live camera has moved since.
    const KxLVec2f g = CameraPointAt(m_snapshot, position, m_depth);
    nav->BeginEdit();
    // The pans below add to the position. Without this reset each move would add the full offset
    // again.
    nav->viewPoint.camera.position = m_snapshot.position;
    // The camera moves against the pointer, which keeps the grabbed point under it: a grab at x =
    // 1.0 dragged to 1.5 pans by -0.5.
    nav->PanRightBy(-(g.x - m_grab.x));
    nav->PanUpBy(-(g.y - m_grab.y));
    nav->EndEdit(0);
}

KxNvPanWorldAbsMouseDriver* KxNvPanWorldAbsMouseDriver::Instance() {
    static KxNvPanWorldAbsMouseDriver prototype;
    return &prototype;
}

void KxNvPanWorldAbsMouseDriver::BeginDrag(KxNvNavDriver* nav, const KxLVec2f& position, double) {
    GrabUnderPointer(nav, m_snapshot, position, &m_grab, &m_depth);
}

// The amounts are camera-space distances as in the local pan, but they are applied through the
// world pans.
void KxNvPanWorldAbsMouseDriver::Drag(KxNvNavDriver* nav, const KxLVec2f& position, double) {
    const KxLVec2f g = CameraPointAt(m_snapshot, position, m_depth);
    nav->BeginEdit();
    nav->viewPoint.camera.position = m_snapshot.position;
    nav->PanRightWorldBy(-(g.x - m_grab.x));
    nav->PanUpWorldBy(-(g.y - m_grab.y));
    nav->EndEdit(0);
}

KxNvDollyLocalMouseDriver* KxNvDollyLocalMouseDriver::Instance() {
    static KxNvDollyLocalMouseDriver prototype;
    return &prototype;
}

void KxNvDollyLocalMouseDriver::BeginDrag(KxNvNavDriver* nav, const KxLVec2f&, double) {
    nav->BeginEdit();
    m_focalDistance = nav->GetFocalDistance();
    const KxNvCamera& camera = nav->viewPoint.camera;
    m_viewDir = KxLVec3fUnitOf(camera.GetViewDir());
    m_focalPoint = PointAlong(camera.position, m_viewDir, m_focalDistance);
    // Done after the focal point is computed, so the point stays exact. A distance of 0 would
    // otherwise stay 0 under any scale.
    if (m_focalDistance == 0) m_focalDistance = 1e-10;
    nav->EndEdit(0);
}

void KxNvDollyLocalMouseDriver::Drag(KxNvNavDriver* nav, const KxLVec2f& position, double) {
    const double dy = position.y - m_press.y;
    if (dy == 0) return;
    // A quarter of the window height doubles the distance, a quarter the other way halves it. The
    // scale is positive for any drag, so the camera approaches the focal point but does not pass
    // it.
    const double s = std::exp2(4.0 * dy);
    nav->BeginEdit();
    KxNvCamera& camera = nav->viewPoint.camera;
    // Measured back from the fixed focal point, so the result depends on the total drag and not on
    // the moves in between.
    camera.position = PointAlong(m_focalPoint, m_viewDir, -s * m_focalDistance);
    // In a parallel projection the distance does not change the apparent size, so the view height
    // is scaled instead.
    if (!camera.IsPerspective()) camera.height = s * m_snapshot.height;
    // Takes the new focal distance; the edit opened above is still open at this call.
    KxNvFinishDollyStep(nav, s * m_focalDistance);
}

KxNvRevDollyLocalMouseDriver* KxNvRevDollyLocalMouseDriver::Instance() {
    static KxNvRevDollyLocalMouseDriver prototype;
    return &prototype;
}

void KxNvRevDollyLocalMouseDriver::Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    // Mirrors y about the press, which reverses the dolly: with a press at 0.5, a pointer at 0.6
    // counts as 0.4.
    Drag(nav, {position.x, 2.0 * m_press.y - position.y}, t);
}

void KxNvRevDollyLocalMouseDriver::ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    // The release needs the same mirroring, or the camera would jump to the opposite zoom at the
    // end.
    Drag(nav, {position.x, 2.0 * m_press.y - position.y}, t);
}

KxNvRollLocalMouseDriver* KxNvRollLocalMouseDriver::Instance() {
    static KxNvRollLocalMouseDriver prototype;
    return &prototype;
}

void KxNvRollLocalMouseDriver::Drag(KxNvNavDriver* nav, const KxLVec2f& position, double) {
    KxLVec2f a, b;
    // Both directions are taken from the window centre, so the roll follows the pointer's angle
    // round it and not its distance.
    KxLVec2fSetNormalised(&a, m_press.x - 0.5, m_press.y - 0.5);
    KxLVec2fSetNormalised(&b, position.x - 0.5, position.y - 0.5);
    // A press or pointer exactly at the centre has no direction, and the camera is left as it is.
    if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0)) return;
    nav->BeginEdit();
    // RollBy adds to the rotation, so it has to start from the one at the press.
    nav->viewPoint.camera.rotation = m_snapshot.rotation;
    nav->RollBy(SignedUnitAngle(a, b));
    nav->EndEdit(0);
}

// Rate drivers.

void KxNvRelMouseDriver::ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    // The press only starts the clock. The animation request brings ticks, so the motion goes on
    // while the pointer rests.
    m_lastStamp = Stamp(t);
    nav->RequestAnimation(this);
    m_press = position;
}

void KxNvRelMouseDriver::Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    const int64_t stamp = Stamp(t);
    const double dt = SecondsBetween(stamp, m_lastStamp);
    // Events with equal stamps apply nothing. Each interval is applied once, since the stamp moves
    // on below in either case.
    if (dt > 0) Drag(nav, position, dt);
    m_lastStamp = stamp;
    nav->RequestAnimation(this);
}

void KxNvRelMouseDriver::ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    // The pending request is withdrawn so that no tick follows the release. The time since the
    // last step is then still applied.
    nav->TakeAnimationRequest();
    const double dt = SecondsBetween(Stamp(t), m_lastStamp);
    if (dt > 0) Drag(nav, position, dt);
}

void KxNvRelMouseDriver::Tick(KxNvNavDriver* nav, double t) {
    // A tick is a move to where the pointer already is, and that move also asks for the next tick.
    Move(nav, nav->lastPosition, t);
}

void KxNvRelMouseDriver::Drag(KxNvNavDriver* nav, const KxLVec2f& position, double dt) {
    // The offset runs from the press, not from the last move, so the distance held sets the speed.
    Apply(nav, {position.x - m_press.x, position.y - m_press.y}, dt);
}

KxNvSwivelMouseDriver* KxNvSwivelMouseDriver::Instance() {
    static KxNvSwivelMouseDriver prototype;
    return &prototype;
}

void KxNvSwivelMouseDriver::Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) {
    // Scaling the time speeds up both rotations alike while the fast factor applies.
    dt *= FastFactor(nav);
    nav->BeginEdit();
    nav->Turn(-Rate(offset.x, dt));
    nav->Pitch(Rate(offset.y, dt));
    nav->EndEdit(0);
}

KxNvSwivelWorldMouseDriver* KxNvSwivelWorldMouseDriver::Instance() {
    static KxNvSwivelWorldMouseDriver prototype;
    return &prototype;
}

void KxNvSwivelWorldMouseDriver::Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) {
    dt *= FastFactor(nav);
    nav->BeginEdit();
    nav->TurnWorld(-Rate(offset.x, dt));
    nav->Tilt(Rate(offset.y, dt));
    nav->EndEdit(0);
}

KxNvWalkMouseDriver* KxNvWalkMouseDriver::Instance() {
    static KxNvWalkMouseDriver prototype;
    return &prototype;
}

// The vertical offset drives the walk instead of the view's pitch, so the pointer's height sets
// forward or backward speed.
void KxNvWalkMouseDriver::Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) {
    dt *= FastFactor(nav);
    nav->BeginEdit();
    nav->TurnWorld(-Rate(offset.x, dt));
    nav->DollyWorld(Rate(offset.y, dt));
    nav->EndEdit(0);
}

KxNvPanWorldMouseDriver* KxNvPanWorldMouseDriver::Instance() {
    static KxNvPanWorldMouseDriver prototype;
    return &prototype;
}

void KxNvPanWorldMouseDriver::Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) {
    dt *= FastFactor(nav);
    nav->BeginEdit();
    // The pans take the rate as it is, whereas the turns in the other drivers negate the
    // horizontal one.
    nav->PanRightWorld(Rate(offset.x, dt));
    nav->PanUpWorld(Rate(offset.y, dt));
    nav->EndEdit(0);
}

KxNvFlyMouseDriver* KxNvFlyMouseDriver::Instance() {
    static KxNvFlyMouseDriver prototype;
    return &prototype;
}

void KxNvFlyMouseDriver::Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) {
    nav->BeginEdit();
    nav->Turn(-Rate(offset.x, dt));
    nav->Pitch(Rate(offset.y, dt));
    // Runs even with no offset, so holding the button still flies straight on. The fast factor
    // enters only here and leaves the turn rates alone.
    nav->Dolly(FastFactor(nav) * dt);
    nav->EndEdit(0);
}

KxNvRollFlyMouseDriver* KxNvRollFlyMouseDriver::Instance() {
    static KxNvRollFlyMouseDriver prototype;
    return &prototype;
}

void KxNvRollFlyMouseDriver::Apply(KxNvNavDriver* nav, const KxLVec2f& offset, double dt) {
    nav->BeginEdit();
    // The horizontal offset rolls; the vertical one has no effect.
    nav->Roll(-Rate(offset.x, dt));
    nav->Dolly(FastFactor(nav) * dt);
    nav->EndEdit(0);
}

// Orbit drivers.

void KxNvAnimatedOrbitMouseDriver::ButtonDown(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    // Samples of an earlier drag must not enter the velocity of this one.
    m_sampleCount = 0;
    m_ringIndex = 0;
    m_lastStamp = Stamp(t);
    BeginDrag(nav, position);
}

double KxNvAnimatedOrbitMouseDriver::Step(KxNvNavDriver* nav, const KxLVec2f& position) {
    nav->BeginEdit();
    KxLVec3f axis = {0, 0, 0};
    const double a = ComputeRotation(nav, position, &axis);
    // A zero step leaves the last axis alone, so a spin can still use the axis of the latest real
    // turn.
    if (a != 0) {
        nav->RotateAboutAxisBy(KxLVec3fUnitOf(axis), -a);
        AfterRotate(nav);
        m_lastAxis = axis;
    }
    nav->EndEdit(0);
    return a;
}

void KxNvAnimatedOrbitMouseDriver::Move(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    const double a = Step(nav, position);
    const int64_t stamp = Stamp(t);
    // Stores the angle with the sign that was applied, together with its duration. The two slots
    // are overwritten in turn, so only the latest two moves count at the release.
    m_samples[m_ringIndex] = {-a, SecondsBetween(stamp, m_lastStamp)};
    m_ringIndex = (m_ringIndex + 1) % 2;
    m_sampleCount = std::min(m_sampleCount + 1, 2);
    m_lastStamp = stamp;
}

void KxNvAnimatedOrbitMouseDriver::ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double t) {
    const int64_t stamp = Stamp(t);
    const double dt = SecondsBetween(stamp, m_lastStamp);
    // The release's own step covers the time up to it, so a spin measures from the release.
    m_lastStamp = stamp;
    const double a = Step(nav, position);
    // Two moves of 0.1 radians in 0.02 seconds each and a still release 0.01 later give 0.2 over
    // 0.05, a velocity of 4 with 0.01 idle, and it spins. A release 0.1 later leaves 0.1 of 0.14
    // seconds idle, and it does not.
    double angle = -a, duration = dt, idle = a == 0 ? dt : 0.0;
    for (int32_t i = 0; i < m_sampleCount; ++i) {
        angle += m_samples[i].angle;
        duration += m_samples[i].duration;
        if (m_samples[i].angle == 0) idle += m_samples[i].duration;
    }
    // If all events carry one stamp the duration is 0, and the velocity is 0 instead of a division
    // by zero.
    m_velocity = duration > 0 ? angle / duration : 0.0;
    // Only a motion that was still going on at the release spins on.
    if (idle < duration / 2 && std::fabs(m_velocity) > 0.1) nav->RequestAnimation(this);
}

void KxNvAnimatedOrbitMouseDriver::Tick(KxNvNavDriver* nav, double t) {
    // In any other state the tick neither turns nor asks for another, which ends the spin.
    if (nav->state != KxNvNavDriver::eAnimating) return;
    const int64_t stamp = Stamp(t);
    const double dt = SecondsBetween(stamp, m_lastStamp);
    m_lastStamp = stamp;
    nav->BeginEdit();
    // The velocity already has the applied sign, so it is not negated as in Step. At 4 radians per
    // second a tick of 0.016 seconds turns by 0.064.
    nav->RotateAboutAxisBy(KxLVec3fUnitOf(m_lastAxis), dt * m_velocity);
    AfterRotate(nav);
    nav->EndEdit(0);
    // One request yields one tick, so the spin has to renew it.
    nav->RequestAnimation(this);
}

KxNvExamineMouseDriver* KxNvExamineMouseDriver::Instance() {
    static KxNvExamineMouseDriver prototype;
    return &prototype;
}

// The point and its unit direction describe the same position and are updated together, here and
// after each rotation.
void KxNvExamineMouseDriver::BeginDrag(KxNvNavDriver*, const KxLVec2f& position) {
    m_previousPoint = KxNvNavDriver::GetTrackballPoint(position, kBallRadius);
    m_previousDir = KxLVec3fUnitOf(m_previousPoint);
}

double KxNvExamineMouseDriver::ComputeRotation(KxNvNavDriver* nav, const KxLVec2f& position, KxLVec3f* axis) {
    const KxLVec3f q = KxNvNavDriver::GetTrackballPoint(position, kBallRadius);
    KxLVec3f d = {q.x - m_previousPoint.x, q.y - m_previousPoint.y, q.z - m_previousPoint.z};
    const double length = KxLVec3fNormalise(&d);
    // Half the chord over the radius is the sine of half the angle: a chord of 0.4 gives x = 0.5
    // and a turn of pi / 3.
    const double x = length * 0.5 / kBallRadius;
    // Returns before the previous point is replaced, so very small movements add up until they are
    // large enough to count.
    if (x < 1e-10) return 0.0;
    const double angle = ChordAngle(x);
    const KxLVec3f n = KxLVec3fUnitOf(q);
    // The axis stands at right angles to the previous and the current direction, still in camera
    // space.
    KxLVec3f local = KxLVec3fUnitOf(KxLVec3fCrossOf(m_previousDir, n));
    if (q.z == 0 && m_previousPoint.z == 0) {
        // Outside the ball a radial motion turns about the window-plane axis across it, any other
        // rolls about the view axis.
        const double sign = KxLVec3fLength(&m_previousPoint) <= KxLVec3fLength(&q) ? 1.0 : -1.0;
        // Points outwards for an outward motion and inwards for an inward one. The dot product
        // with the motion then exceeds 0.9 in both cases when the motion is within about 26
        // degrees of radial.
        const KxLVec3f r = {n.x * sign, n.y * sign, n.z * sign};
        if (KxLVec3fDot(&d, &r) > 0.9) local = KxLVec3fUnitOf(KxLVec3fCrossOf({0, 0, 1}, r));
    }
    // The rotation is applied about a world axis, so the camera-space axis is converted first.
    KxLRotationRotateVector(axis, &local, &nav->viewPoint.camera.rotation);
    m_previousPoint = q;
    m_previousDir = n;
    return -angle;
}

KxNvOrbitWorldMouseDriver* KxNvOrbitWorldMouseDriver::Instance() {
    static KxNvOrbitWorldMouseDriver prototype;
    return &prototype;
}

void KxNvOrbitWorldMouseDriver::Begin(KxNvNavDriver*, double) {
    m_reverse = 1;
}

double KxNvOrbitWorldMouseDriver::ComputeRotation(KxNvNavDriver* nav, const KxLVec2f& position,
                                                  KxLVec3f* axis) {
    const double angle = KxNvExamineMouseDriver::ComputeRotation(nav, position, axis);
    // The inherited angle comes back already negated; with the flag set it is negated once more,
    // so the turn goes the other way.
    return m_reverse ? -angle : angle;
}

void KxNvOrbitWorldMouseDriver::AfterRotate(KxNvNavDriver* nav) {
    const KxLVec3f up = nav->viewPoint.camera.GetUpDir();
    const KxLVec3f worldUp = nav->GetWorldUp();
    // A drag that tips the camera over goes back to the saved view point. A released spin is not
    // in the held state, so it is only levelled against the world up.
    if (nav->state == KxNvNavDriver::eHeld && KxLVec3fDot(&up, &worldUp) < 0)
        nav->SetViewPoint(nav->savedViewPoint);
    else
        nav->AlignUpEdit();
}

KxNvTurntableMouseDriver* KxNvTurntableMouseDriver::Instance() {
    static KxNvTurntableMouseDriver prototype;
    return &prototype;
}

void KxNvTurntableMouseDriver::BeginDrag(KxNvNavDriver*, const KxLVec2f& position) {
    m_previousPoint = CirclePoint(position);
}

double KxNvTurntableMouseDriver::ComputeRotation(KxNvNavDriver* nav, const KxLVec2f& position,
                                                 KxLVec3f* axis) {
    const KxLVec3f q = CirclePoint(position);
    const KxLVec3f d = {q.x - m_previousPoint.x, q.y - m_previousPoint.y, q.z - m_previousPoint.z};
    // Half the chord over the circle's radius of 0.5. From the window centre to the right edge the
    // chord is about 0.707, x the same, and the turn pi / 2.
    const double x = KxLVec3fLength(&d) * 0.5 * 2.0;
    // As in the examine driver, the previous point is kept here so that tiny moves accumulate.
    if (x < 1e-10) return 0.0;
    const double angle = ChordAngle(x);
    *axis = nav->GetWorldUp();
    // Has to be read before the previous point is overwritten. The chord has no sign, so the
    // direction of the turn comes from here alone.
    const bool left = q.x < m_previousPoint.x;
    m_previousPoint = q;
    return left ? angle : -angle;
}

// Zoom box.

KxNvZoomBoxMouseDriver* KxNvZoomBoxMouseDriver::Instance() {
    static KxNvZoomBoxMouseDriver prototype;
    return &prototype;
}

void KxNvZoomBoxMouseDriver::ButtonDown(KxNvNavDriver*, const KxLVec2f& position, double) {
    // The camera stays as it is until the release; only the first corner is remembered.
    m_press = position;
}

void KxNvZoomBoxMouseDriver::ButtonUp(KxNvNavDriver* nav, const KxLVec2f& position, double) {
    // The corners are sorted, so the box may be dragged in any direction.
    const KxLBox2f rect = {{std::min(m_press.x, position.x), std::min(m_press.y, position.y)},
                           {std::max(m_press.x, position.x), std::max(m_press.y, position.y)}};
    nav->BeginEdit();
    // A click without movement spans no box and leaves the camera unchanged. A difference in one
    // coordinate is enough to go on.
    if (position.x != m_press.x || position.y != m_press.y) {
        // The depth comes from what the box covers, not from the whole window, so the fit suits
        // the chosen part of the scene.
        const double depth = nav->ComputeFocalDistance(rect, 1, 0);
        nav->viewPoint.camera.FitRectangle(rect, depth, depth, nav->zoomAspect);
        nav->viewPoint.mask &= ~uint32_t(KxNvViewPoint::eFocal);
    }
    nav->EndEdit(0);
}
