// The viewpoint's cameras and geometry: the third-person camera behind the avatar, near and far
// with the avatar in view, the avatar's box, and what moves with a transform.
#include <algorithm>
#include <cmath>

#include "viewer/viewpoint.h"

namespace {

constexpr double kPi = 3.141592653589793;

// Both the held part and the mode are needed: a viewpoint without the viewer bit counts as first
// person, whatever its mode field says.
bool ViewPointInThirdPerson(const KxNvViewPoint& vp) {
    return vp.Has(KxNvViewPoint::eViewer) && vp.viewer.cameraMode == KxNvViewerSettings::eThirdPerson;
}

// The parameter scales the distance, so 0 puts the camera at the eye and 1 at the full distance.
double ViewPointThirdPersonDistance(const KxNvViewerSettings& viewer) {
    return viewer.thirdPersonParam * viewer.thirdPersonDistance;
}

// How far in front of the eye near may lie and still show the avatar; false where the camera's
// own fit applies (no viewer part, or first person without collision detection).
bool ViewPointAvatarLimit(const KxNvViewPoint& vp, double* limit) {
    if (!vp.Has(KxNvViewPoint::eViewer)) return false;
    const KxNvViewerSettings& viewer = vp.viewer;
    // Takes the near side of the avatar, one radius before its axis. At distance 3 and radius 0.3
    // the limit is 2.7; at distance 0.2 the difference is -0.1, so half the radius, 0.15, holds
    // and the limit stays positive.
    if (viewer.cameraMode == KxNvViewerSettings::eThirdPerson) {
        *limit = std::max(viewer.radius * 0.5, ViewPointThirdPersonDistance(viewer) - viewer.radius);
        return true;
    }
    if (!viewer.collisionDetection) return false;
    *limit = viewer.radius * 0.5;
    return true;
}

// Near becomes bounded by the limit, unless a fixed or smaller bound is asked for already.
void ViewPointBoundNear(double limit, int32_t* nearMode, double* nearValue, int32_t* farMode,
                        double farValue) {
    if (!(*nearMode == eKxNvNearFarAuto || (*nearMode == eKxNvNearFarBounded && *nearValue > limit))) return;
    *nearValue = limit;
    // A far value at or before the limit cannot go with near at the limit, so one of them gives
    // way. With limit 2.7 and far 2, a far that is not fixed becomes automatic and near is
    // bounded; a fixed far stands and near becomes automatic.
    if (farValue <= limit && *farMode != eKxNvNearFarFixed) {
        *nearMode = eKxNvNearFarBounded;
        *farMode = eKxNvNearFarAuto;
    } else if (farValue <= limit) {
        *nearMode = eKxNvNearFarAuto;
    } else {
        *nearMode = eKxNvNearFarBounded;
    }
}

}  // namespace

// The eye is the origin and y points up. Defaults of radius 0.3, eye height 0.15 and actual height
// 1.8 give a top of 0.15 and a bottom of 0.15 - 1.8 - 0.3 = -1.95.
KxLBox3f KxNvViewerSettings::GetLocalBox() const {
    const double r = radius;
    return {{-r, eyeHeight - actualHeight - r, -r}, {r, eyeHeight, r}};
}

KxLTransform3f KxNvViewerSettings::GetThirdPersonOffset() const {
    const KxLVec3f xAxis = {1.0, 0.0, 0.0};
    KxLRotation pitch;
    KxLRotationSetAxisAngle(&pitch, &xAxis, -thirdPersonAngle);
    KxLMatrix3f turn;
    KxLMatrix3fSetRotation(&turn, &pitch);
    KxLTransform3f offset;
    KxLTransform3f::MultiplyLinear(&offset, &turn, eKxLTraitsRotation);
    const KxLVec3f back = {0.0, 0.0, ViewPointThirdPersonDistance(*this)};
    KxLVec3f moved;
    // The way back is turned by the same pitch as the camera, so the camera keeps looking at the
    // eye. Angle 0.3 and distance 3 give about (0, 0.887, 2.866): above and behind.
    KxLRotationRotateVector(&moved, &back, &pitch);
    KxLTransform3f::Translate(&offset, &moved);
    return offset;
}

KxNvCamera KxNvViewPoint::GetEffectiveCamera() const {
    if (!ViewPointInThirdPerson(*this)) return camera;
    // The offset is given in the eye's frame: it applies first, then the eye's placement.
    KxLTransform3f frame = viewer.GetThirdPersonOffset(), eye;
    camera.GetFrameTransform(&eye);
    KxLTransform3f::Multiply(&frame, &eye);
    // Copied from the eye's camera so that the range, height and other lens values carry over;
    // only the placement is replaced.
    KxNvCamera rendered = camera;
    rendered.SetFrameTransform(frame);
    return rendered;
}

// Inverts GetEffectiveCamera: the inverse offset is applied before the rendered camera's
// placement, which gives back the eye. The viewer settings must be the same in both calls. Outside
// third person the camera is taken as it is, and in both cases the camera part becomes held.
void KxNvViewPoint::SetEffectiveCamera(const KxNvCamera& rendered) {
    KxNvCamera eye = rendered;
    if (ViewPointInThirdPerson(*this)) {
        const KxLTransform3f offset = viewer.GetThirdPersonOffset();
        KxLTransform3f undo, frame;
        KxLTransform3f::Inverse(&offset, &undo);
        rendered.GetFrameTransform(&frame);
        KxLTransform3f::PreMultiply(&frame, &undo);
        eye.SetFrameTransform(frame);
    }
    camera = eye;
    mask |= eCamera;
}

void KxNvViewPoint::FitNearFarToBox(const KxLBox3f& box, int32_t nearMode, double nearValue, int32_t farMode,
                                    double farValue, double ratio) {
    double limit;
    // The modes and values are parameters by value, so bounding them changes this call and not the
    // caller's variables. The limit is set only when the function answers true.
    if (ViewPointAvatarLimit(*this, &limit))
        ViewPointBoundNear(limit, &nearMode, &nearValue, &farMode, farValue);
    camera.FitNearFarToBox(box, nearMode, nearValue, farMode, farValue, ratio);
}

void KxNvViewPoint::AdjustNearFar(int32_t nearMode, double nearValue, int32_t farMode, double farValue,
                                  double ratio) {
    double limit;
    if (ViewPointAvatarLimit(*this, &limit)) {
        if (viewer.cameraMode == KxNvViewerSettings::eThirdPerson) {
            // The range must reach from before the avatar to beyond it.
            const double reach = ViewPointThirdPersonDistance(viewer) + viewer.height;
            // With the default radius 0.3, height 1.8 and distance 3, the limit is 2.7 and the
            // reach 4.8: a range of 5 to 6 becomes 2.7 to 6, and 1 to 4 becomes 1 to 4.8. This
            // comes before the adjustment below, which starts from the camera's own range.
            if (camera.near > limit) camera.near = limit;
            if (camera.far < reach) camera.far = reach;
        }
        ViewPointBoundNear(limit, &nearMode, &nearValue, &farMode, farValue);
    }
    camera.AdjustNearFar(nearMode, nearValue, farMode, farValue, ratio);
}

KxLBox3f KxNvViewPoint::GetAvatarBox() const {
    // Minimum above maximum marks the box as empty, so callers must test for that before using its
    // corners.
    if (!Has(eViewer)) return {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    KxLBox3f box = viewer.GetLocalBox();
    if (!Has(eCamera)) return box;
    KxLMatrix3f turn;
    KxLMatrix3fSetRotation(&turn, &camera.rotation);
    KxLBox3f turned;
    // The local box has the eye at its origin, so it must be turned first and moved to the eye's
    // position afterwards.
    KxLBox3fTransformInto(&box, &turned, &turn);
    const KxLVec3f& p = camera.position;
    return {{turned.min.x + p.x, turned.min.y + p.y, turned.min.z + p.z},
            {turned.max.x + p.x, turned.max.y + p.y, turned.max.z + p.z}};
}

void KxNvViewPoint::NormaliseOrthographicCamera(const KxLBox3f& box) {
    if (!Has(eCamera) || camera.IsPerspective()) return;
    if (KxLBox3fIsEmpty(&box) || !KxLBox3fIsValid(&box)) return;
    KxLVec3f centre, size;
    KxLBox3fCentre(&box, &centre);
    KxLBox3fSize(&box, &size);
    const KxLVec3f away = {camera.position.x - centre.x, camera.position.y - centre.y,
                           camera.position.z - centre.z};
    // Goes on only if the eye is outside the sphere around the box: the squared distance must
    // exceed a quarter of the squared diagonal, 0.75 for a unit box. The negated form also returns
    // for NaN.
    if (!(KxLVec3fDot(&away, &away) > KxLVec3fDot(&size, &size) * 0.25)) return;
    // Leaves near at one hundredth of the depth. Near 1 and far 11 give h = 1 - 0.1 = 0.9, so the
    // planes become 0.1 and 10.1. The test below demands that h has the sign of near, so a step
    // that would turn the other way is dropped.
    const double h = camera.near - (camera.far - camera.near) * 0.01;
    const double tolerance = KxLMathsLengthEpsilon();
    if (!((h > 0.0 && camera.near > tolerance) || (h < 0.0 && camera.near < -tolerance))) return;
    const KxLVec3f view = KxLVec3fUnitOf(camera.GetViewDir());
    // The eye moves by h along the view while near and far drop by h, so both planes stay where
    // they were in the world.
    camera.position = {camera.position.x + view.x * h, camera.position.y + view.y * h,
                       camera.position.z + view.z * h};
    camera.near -= h;
    camera.far -= h;
    if (!Has(eFocal)) return;
    // The focal point also stays in place: 5 - 0.9 = 4.1. A focal distance of 0.5 would fall
    // behind the moved eye, so the part is dropped and the field keeps its old number.
    if (focal - h >= 0.0)
        focal -= h;
    else
        mask &= ~uint32_t(eFocal);
}

// Returns the vertical angle, 2 * atan(height / (2 * focal)): height 2 at focal 1 gives 90
// degrees. The focal field is used even when its bit is clear, and without a positive one the
// result is 0, though the camera has taken the size by then. An angle outside 10 to 180 degrees is
// returned but not stored.
double KxNvViewPoint::SetViewSize(double width, double height) {
    camera.SetViewSize(focal, width, height);
    if (!(focal > 0.0)) return 0.0;
    const double angle = 2.0 * std::atan(height / (2.0 * focal));
    const double degrees = angle * 180.0 / kPi;
    if (degrees >= 10.0 && degrees <= 180.0) {
        fov = angle;
        mask |= eFov;
    }
    return angle;
}

void KxNvViewPoint::Transform(const KxLTransform3f& transform) {
    if (Has(eCamera)) camera.Transform(transform);
    if (Has(eUp)) {
        KxLVec3f turned;
        KxLTransform3f::TransformVector(&turned, &up, &transform);
        // A scale changes the length of the vector too, so it is brought back to unit length.
        KxLVec3fNormalise(&turned);
        up = turned;
    }
    const bool scales = (transform.traits & (eKxLTraitsUniformScale | eKxLTraitsGeneralLinear)) != 0;
    if (!scales || !(mask & (eViewer | eFocal | eLinear))) return;
    KxLVec3f scale, translation;
    KxLMatrix3f orientation, rotation;
    KxLTransform3f::Decompose(&transform, &scale, &orientation, &rotation, &translation);
    // An uneven scale has no single factor for a length, so the mean counts: (1, 2, 3) gives 2.
    // The angular, tilt and fov fields are left as they are.
    const double s = (scale.x + scale.y + scale.z) / 3.0;
    if (Has(eLinear)) linear *= s;
    if (Has(eFocal)) focal *= s;
    if (Has(eViewer)) viewer.Scale(s);
}
