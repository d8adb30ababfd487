// The wheel drivers: one camera step per wheel event.
#include "viewer/wheel_drivers.h"

#include <cmath>
#include <numbers>

#include "runtime/component.h"
#include "viewer/dolly_step.h"
#include "viewer/navigator.h"

namespace {

// Its count is shared by Init, Term and IsInitialised; the base driver component is started and
// ended only when the calls on it return true.
KxUComponent g_wheel_driver_component;

// Moves the eye so that its distance to the focal point is multiplied by 2^(-2 delta).
void DollyWheelStep(KxNvNavDriver* nav, double delta, bool substituteZero) {
    // A delta of 1 at factor 1 gives s = 1/4, a delta of -1 gives s = 4.
    const double s = std::exp2(-2.0 * KxNvDriver::FastFactor(nav) * delta);
    nav->BeginEdit();
    double f = nav->GetFocalDistance();
    // Scaling leaves a distance of 0 at 0, so without the substitute no later step could get away
    // from it.
    if (f == 0 && substituteZero) f = 1e-10;
    KxNvCamera& camera = nav->viewPoint.camera;
    const KxLVec3f view = KxLVec3fUnitOf(camera.GetViewDir());
    // With f = 8 and s = 1/4 the eye advances 6 and 2 remain, so the focal point stays where it
    // was; s above 1 makes the move negative, which is backwards.
    const double move = f - f * s;
    camera.position = {camera.position.x + view.x * move, camera.position.y + view.y * move,
                       camera.position.z + view.z * move};
    // Moving along the view direction does not change the size of a parallel projection, so its
    // height is scaled instead.
    if (!camera.IsPerspective()) camera.height *= s;
    KxNvFinishDollyStep(nav, f * s);
}

}  // namespace

void KxNvWheelDriver::Init() {
    if (KxUComponent::Init(&g_wheel_driver_component, "KxNvWheelDriver")) KxNvNavDriver::Init();
}

void KxNvWheelDriver::Term() {
    if (KxUComponent::Term(&g_wheel_driver_component)) KxNvNavDriver::Term();
}

int32_t KxNvWheelDriver::IsInitialised() {
    return g_wheel_driver_component.initCount;
}

KxNvDollyLocalWheelDriver* KxNvDollyLocalWheelDriver::Instance() {
    static KxNvDollyLocalWheelDriver prototype;
    return &prototype;
}

void KxNvDollyLocalWheelDriver::Wheel(KxNvNavDriver* nav, const KxLVec2f&, double delta, double) {
    DollyWheelStep(nav, delta, true);
}

KxNvRevDollyLocalWheelDriver* KxNvRevDollyLocalWheelDriver::Instance() {
    static KxNvRevDollyLocalWheelDriver prototype;
    return &prototype;
}

void KxNvRevDollyLocalWheelDriver::Wheel(KxNvNavDriver* nav, const KxLVec2f&, double delta, double) {
    // A focal distance of 0 gives a move of 0 here, so the eye stays in place.
    DollyWheelStep(nav, delta, false);
}

KxNvTiltWorldWheelDriver* KxNvTiltWorldWheelDriver::Instance() {
    static KxNvTiltWorldWheelDriver prototype;
    return &prototype;
}

void KxNvTiltWorldWheelDriver::Wheel(KxNvNavDriver* nav, const KxLVec2f&, double delta, double) {
    // The minus sign turns a positive delta into a downward tilt: 1 at factor 1 asks for -pi / 2.
    nav->TiltBy(KxNvDriver::FastFactor(nav) * delta * (-std::numbers::pi / 2));
}
