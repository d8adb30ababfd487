// The camera value: directions from its rotation, the window and view volumes it spans, and the
// projection of a box onto its window.
#include "viewer/camera.h"

#include <cmath>

#include "math/transform.h"
#include "math/view_volume.h"
#include "math/xml_forms.h"
#include "runtime/component.h"
#include "runtime/enum_table.h"
#include "storage/object_stream.h"
#include "storage/xml_stream.h"

namespace {

// One registration shared by Initialise, Terminate and IsInitialised; its count decides when the
// matrix module is started and released.
KxUComponent g_camera_component;

// An exact 0 selects the camera's own aspect. A negative or NaN override passes through unchanged
// and is turned down by IsValid's a > 0 test.
double EffectiveAspect(const KxNvCamera& camera, double aspect) {
    return aspect == 0.0 ? camera.aspect : aspect;
}

KxLVec3f Rotated(const KxLRotation& rotation, double x, double y, double z) {
    const KxLVec3f v = {x, y, z};
    KxLVec3f out;
    KxLRotationRotateVector(&out, &v, &rotation);
    return out;
}

KxLVec3f CameraDifference(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// rotation := rotation, then turn.
void CameraFollowBy(KxLRotation* rotation, const KxLRotation& turn) {
    // Copied because the product is written into *rotation while the old value is still one of its
    // operands.
    const KxLRotation first = *rotation;
    KxLRotationMultiply(&first, rotation, &turn);
}

// The shortest arc from one direction onto another, neither needing to be unit.
KxLRotation CameraArc(const KxLVec3f& from, const KxLVec3f& to) {
    const KxLVec3f a = KxLVec3fUnitOf(from), b = KxLVec3fUnitOf(to);
    KxLRotation arc;
    KxLRotationFromTo(&arc, &a, &b);
    return arc;
}

// The plane is stored as a unit normal n and the constant n · p, so points q on it satisfy n · q =
// constant. For the default camera, eye (0, 0, 1) looking along -Z, the far distance 10 gives p =
// (0, 0, -9) and the constant 9.
KxLPlane3f CameraPlaneAt(const KxNvCamera& camera, double distance) {
    const KxLVec3f n = KxLVec3fUnitOf(camera.GetViewDir());
    const KxLVec3f p = {camera.position.x + n.x * distance, camera.position.y + n.y * distance,
                        camera.position.z + n.z * distance};
    return {n, KxLVec3fDot(&n, &p)};
}

}  // namespace

int32_t KxNvCamera::Initialise() {
    const int32_t first = KxUComponent::Init(&g_camera_component, "KxNvCamera");
    // The matrix module is started once per first registration, which pairs with the single
    // release in Terminate.
    if (first) KxLMatrix::Initialise();
    return first;
}

void KxNvCamera::Terminate() {
    if (KxUComponent::Term(&g_camera_component)) KxLMatrix::Terminate();
}

int32_t KxNvCamera::IsInitialised() {
    return g_camera_component.initCount;
}

KxLVec3f KxNvCamera::GetViewDir() const {
    return Rotated(rotation, 0.0, 0.0, -1.0);
}

KxLVec3f KxNvCamera::GetUpDir() const {
    return Rotated(rotation, 0.0, 1.0, 0.0);
}

KxLVec3f KxNvCamera::GetRightDir() const {
    return Rotated(rotation, 1.0, 0.0, 0.0);
}

void KxNvCamera::GetFrame(KxNvCameraFrame* out) const {
    *out = {position, KxLVec3fUnitOf(GetViewDir()), KxLVec3fUnitOf(GetUpDir())};
}

// In perspective, height is an angle, so the size grows linearly with distance: the default
// 0.785398 radians at distance 10 gives 2 * 10 * tan(0.3927), about 8.28. The camera is not
// checked for validity here.
double KxNvCamera::GetViewHeightAt(double distance) const {
    return IsPerspective() ? 2.0 * distance * std::tan(height / 2.0) : height;
}

double KxNvCamera::GetViewWidthAt(double distance) const {
    return GetViewHeightAt(distance) * aspect;
}

double KxNvCamera::GetVerticalShiftAt(double distance) const {
    return GetViewHeightAt(distance) * verticalShift;
}

double KxNvCamera::GetHorizontalShiftAt(double distance) const {
    return GetViewHeightAt(distance) * aspect * horizontalShift;
}

KxLPlane3f KxNvCamera::GetNearPlane() const {
    return CameraPlaneAt(*this, near);
}

KxLPlane3f KxNvCamera::GetFarPlane() const {
    return CameraPlaneAt(*this, far);
}

// Compares stored numbers, not what is seen: the rotations q and -q turn vectors alike but compare
// unequal, while 0.0 and -0.0 compare equal.
bool KxNvCamera::operator==(const KxNvCamera& o) const {
    return projection == o.projection && position.x == o.position.x && position.y == o.position.y &&
           position.z == o.position.z && rotation.x == o.rotation.x && rotation.y == o.rotation.y &&
           rotation.z == o.rotation.z && rotation.w == o.rotation.w && aspect == o.aspect &&
           height == o.height && near == o.near && far == o.far && verticalShift == o.verticalShift &&
           horizontalShift == o.horizontalShift;
}

bool KxNvCamera::IsValid(double aspect) const {
    const double a = EffectiveAspect(*this, aspect);
    // Written so that NaNs make the camera invalid; an infinite value would make the window NaN.
    if (!(far > near) || !(a > 0.0) || !(height > 0.0)) return false;
    // The comparisons above let an infinite far, aspect or height through, so finiteness needs its
    // own test.
    if (!std::isfinite(near) || !std::isfinite(far) || !std::isfinite(a) || !std::isfinite(height))
        return false;
    // An orthographic near may be zero or negative, because its window size does not depend on
    // near; the perspective code divides by near.
    return !IsPerspective() || near > 0.0;
}

bool KxNvCamera::GetWindow(double* left, double* right, double* bottom, double* top, double aspect) const {
    if (!IsValid(aspect)) return false;
    // h is half the window height and w half its width. Height 0.785398 with near 1 gives h of
    // about 0.414, and aspect 2 then gives w of about 0.828.
    const double h = IsPerspective() ? std::tan(height / 2.0) * near : height / 2.0;
    const double w = EffectiveAspect(*this, aspect) * h;
    // The shifts are fractions of the full window, hence the factor 2 on the half sizes. A
    // verticalShift of 0.5 makes up equal to h, so the window runs from 0 to 2h instead of -h to
    // h.
    const double up = 2.0 * h * verticalShift, sideways = 2.0 * w * horizontalShift;
    *left = -w + sideways;
    *right = w + sideways;
    *bottom = -h + up;
    *top = h + up;
    return true;
}

bool KxNvCamera::GetViewVolume(KxLViewVolume* volume, double aspect) const {
    double left, right, bottom, top;
    if (!GetWindow(&left, &right, &bottom, &top, aspect)) return false;
    if (IsPerspective())
        KxLViewVolumeFrustum(volume, left, right, bottom, top, near, far);
    else
        KxLViewVolumeOrtho(volume, left, right, bottom, top, near, far);
    return true;
}

bool KxNvCamera::GetWorldViewVolume(KxLViewVolume* volume, double aspect) const {
    KxLViewVolume local;
    if (!GetViewVolume(&local, aspect)) return false;
    *volume = local;
    // Each vector takes the rotation, but the eye position is added below to the projection point
    // alone; the others are extents relative to it and must not be translated.
    KxLVec3f* const vectors[] = {&volume->projectionPoint, &volume->cornerOffset, &volume->width,
                                 &volume->height, &volume->depth};
    for (KxLVec3f* v : vectors) {
        // The rotated result overwrites *v, so the source is copied first.
        const KxLVec3f original = *v;
        KxLRotationRotateVector(v, &original, &rotation);
    }
    KxLVec3f moved;
    KxLVec3fAdd(&moved, &volume->projectionPoint, &position);
    volume->projectionPoint = moved;
    return true;
}

bool KxNvCamera::GetProjectionMatrix(KxLMatrix4f* matrix, double aspect) const {
    KxLViewVolume volume;
    if (!GetViewVolume(&volume, aspect)) return false;
    // The whole camera-to-clip map: an orthographic volume keeps its near offset in the view part.
    KxLMatrix4f inverse;
    // The call delivers both directions of the map; the inverse is not needed here and is dropped.
    KxLViewVolumeGetMatrix(&volume, matrix, &inverse);
    return true;
}

KxLBox2f KxNvCamera::GetScreenRect(const KxLBox3f& box, double aspect) const {
    // Minimum above maximum marks the rectangle as empty, which is how ProjectPoint recognises a
    // failure.
    const KxLBox2f empty = {{1.0, 1.0}, {0.5, 0.5}};
    KxLViewVolume volume;
    if (KxLBox3fIsEmpty(&box) || !GetWorldViewVolume(&volume, aspect)) return empty;
    KxLMatrix4f toClip, fromClip;
    KxLViewVolumeGetMatrix(&volume, &toClip, &fromClip);
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&box, corners);
    // Starts inside out so that the first corner with usable coordinates sets both ends.
    KxLBox2f rect = {{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const KxLVec3f& corner : corners) {
        KxLVec3f clip;
        const double w = KxLMatrix4fTransformHomogeneous(&toClip, &corner, &clip);
        // The homogeneous divide takes clip coordinates to the -1 to 1 window range; for an
        // orthographic volume it leaves the proportions alone.
        const double x = clip.x / w, y = clip.y / w;
        rect.min = {std::fmin(rect.min.x, x), std::fmin(rect.min.y, y)};
        rect.max = {std::fmax(rect.max.x, x), std::fmax(rect.max.y, y)};
    }
    // Maps -1 to 1 onto 0 to 1, so -0.5 becomes 0.25. The result is not clamped: a box reaching
    // past the window gives values below 0 or above 1, and FitRectangle relies on these to know
    // how far to back off.
    return {{(rect.min.x + 1.0) / 2.0, (rect.min.y + 1.0) / 2.0},
            {(rect.max.x + 1.0) / 2.0, (rect.max.y + 1.0) / 2.0}};
}

double KxNvCamera::GetDepth(const KxLVec3f& point) const {
    // Normalised so that a rotation slightly off unit length does not scale the depth. Sideways
    // offsets do not count: from the default eye (0, 0, 1), the point (3, 4, -4) has depth 5.
    const KxLVec3f view = KxLVec3fUnitOf(GetViewDir());
    return view.x * (point.x - position.x) + view.y * (point.y - position.y) +
           view.z * (point.z - position.z);
}

bool KxNvCamera::GetWindowPointAt(double x, double y, double depth, double aspect, KxLVec3f* out) const {
    double left, right, bottom, top;
    if (!GetWindow(&left, &right, &bottom, &top, aspect)) return false;
    // Interpolates across the window, so -1 gives left, 1 gives right and 0 gives the shifted
    // centre, which need not lie on the view axis.
    double cx = left + (x + 1.0) / 2.0 * (right - left);
    double cy = bottom + (y + 1.0) / 2.0 * (top - bottom);
    // The perspective window lies on the near plane; its rays spread with depth.
    if (IsPerspective()) {
        // GetWindow has already succeeded, so near is positive here and the division is defined.
        // At depth 5 with near 1, the window coordinates grow fivefold.
        cx *= depth / near;
        cy *= depth / near;
    }
    // The camera looks along -Z, so a positive depth becomes a negative z before rotation.
    const KxLVec3f turned = Rotated(rotation, cx, cy, -depth);
    *out = {position.x + turned.x, position.y + turned.y, position.z + turned.z};
    return true;
}

bool KxNvCamera::ScreenToWorldRay(const KxNvCamera& camera, KxLLine3f* out, const KxLVec2f& position) {
    KxLVec3f nearPoint;
    KxLVec3f farPoint;
    // Taking one point on each depth plane serves both projections: orthographic rays come out
    // parallel to the view, while perspective rays spread away from the eye.
    if (!camera.GetWindowPointAt(position.x, position.y, camera.near, 0.0, &nearPoint) ||
        !camera.GetWindowPointAt(position.x, position.y, camera.far, 0.0, &farPoint))
        return false;
    KxLVec3f direction = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    // Written as a negated comparison so that a NaN length fails as well as a zero one; out has
    // not been touched yet.
    if (!(KxLVec3fNormalise(&direction) > 0.0)) return false;
    out->origin = nearPoint;
    out->direction = direction;
    return true;
}

void KxNvCamera::SetOrientation(const KxLVec3f& direction, const KxLVec3f& up) {
    if (!KxLVec3fIsFinite(&direction)) return;
    KxLVec3f back;
    // The camera's z axis points away from the scene, so it is the negated direction. A zero
    // length means there is nothing to look along.
    if (KxLVec3fSetNormalised(&back, -direction.x, -direction.y, -direction.z) == 0.0) return;
    KxLVec3f right = {0.0, 0.0, 0.0};
    const bool upUsable = KxLVec3fIsFinite(&up);
    // The order of the product matters: up (0, 1, 0) crossed with back (0, 0, 1) gives right (1,
    // 0, 0), whereas the reverse order would point left. An up parallel to the direction gives a
    // near-zero vector, caught by the test below.
    if (upUsable) right = KxLVec3fCrossOf(KxLVec3fUnitOf(up), back);
    // A rotation needs three axes: without a side direction the view only turns.
    if (!upUsable || KxLVec3fNormalise(&right) < KxLMathsLengthEpsilon()) {
        TurnToDirection(direction);
        return;
    }
    // The given up may lean towards the view; crossing back with right gives the part of it at
    // right angles to both, completing a right-handed frame.
    const KxLVec3f trueUp = KxLVec3fUnitOf(KxLVec3fCrossOf(back, right));
    // Points are rows: the camera's x, y and z axes map onto the rows right, up and back.
    const KxLMatrix3f frame = {
        {right.x, right.y, right.z, trueUp.x, trueUp.y, trueUp.z, back.x, back.y, back.z}};
    KxLTransform3f turn;
    KxLTransform3f::MultiplyLinear(&turn, &frame, eKxLTraitsRotation);
    KxLTransform3f::GetRotation(&turn, &rotation);
    // Keeps the stored rotation unit length after the rounding in the axes and the extraction.
    KxLRotationNormalise(&rotation);
}

void KxNvCamera::TurnToDirection(const KxLVec3f& direction) {
    if (!KxLVec3fIsFinite(&direction) || (direction.x == 0.0 && direction.y == 0.0 && direction.z == 0.0))
        return;
    // The arc is measured between world directions, so it has to be applied after the present
    // camera-to-world rotation, not before it.
    CameraFollowBy(&rotation, CameraArc(GetViewDir(), direction));
}

void KxNvCamera::RollToUp(const KxLVec3f& up) {
    const KxLVec3f view = KxLVec3fUnitOf(GetViewDir());
    KxLVec3f side = KxLVec3fCrossOf(view, up);
    // An up parallel to the view leaves no side direction to roll towards, so the camera stays as
    // it is.
    if (!KxLVec3fIsFinite(&side) || KxLVec3fNormalise(&side) == 0.0) return;
    const KxLVec3f right = KxLVec3fUnitOf(GetRightDir());
    KxLRotation roll;
    // The axis is given explicitly so that the view direction stays put. When right and side are
    // opposite, a half turn, a plain shortest arc would have no unique axis and could swing the
    // view away.
    KxLRotationFromToAboutAxis(&roll, &view, &right, &side);
    CameraFollowBy(&rotation, roll);
}

void KxNvCamera::LookAt(const KxLVec3f& point) {
    if (point.x == position.x && point.y == position.y && point.z == position.z) return;
    TurnToDirection(CameraDifference(point, position));
}

void KxNvCamera::LookAtCentred(const KxLVec3f& point) {
    if (point.x == position.x && point.y == position.y && point.z == position.z) return;
    // Without shifts the window centre lies on the view axis, so the simpler turn is enough.
    if (verticalShift == 0.0 && horizontalShift == 0.0) {
        LookAt(point);
        return;
    }
    double depth = GetDepth(point);
    // At depth 0 the perspective window shrinks to the eye itself and gives no direction to turn
    // from.
    if (depth == 0.0 || !std::isfinite(depth)) return;
    // Worked on a copy: an invalid camera must come out unchanged.
    KxNvCamera turned = *this;
    if (depth < 0.0) {
        // Behind the eye the window centre is taken from the inverse rotation.
        turned.rotation = {-rotation.x, -rotation.y, -rotation.z, rotation.w};
        depth = -depth;
    }
    KxLVec3f centre;
    if (!turned.GetWindowPointAt(0.0, 0.0, depth, 0.0, &centre)) return;
    // Both directions start at the eye, so their arc is a turn about the eye. In perspective the
    // window centre has the same direction at any depth, so this carries it exactly onto the
    // point.
    CameraFollowBy(&turned.rotation,
                   CameraArc(CameraDifference(centre, position), CameraDifference(point, position)));
    rotation = turned.rotation;
}

void KxNvCamera::SetViewSize(double distance, double width, double viewHeight) {
    // Inverts GetViewHeightAt: a view height of 20 at distance 10 gives 2 * atan(1), about 1.571
    // radians, and a width of 40 gives aspect 2.
    height = IsPerspective() ? 2.0 * std::atan(viewHeight / (2.0 * distance)) : viewHeight;
    aspect = width / viewHeight;
}

double KxNvCamera::SetHorizontalShift(double distance, double offset) {
    const double width = GetViewWidthAt(distance);
    // Stored as a fraction of the present width: an offset of 1 in a view 4 wide becomes 0.25. Set
    // the view size first, since a later change of height or aspect makes the same fraction stand
    // for another length.
    horizontalShift = offset / width;
    return width;
}

double KxNvCamera::SetVerticalShift(double distance, double offset) {
    const double h = GetViewHeightAt(distance);
    verticalShift = offset / h;
    return h;
}

void KxNvCamera::GetFrameTransform(KxLTransform3f* out) const {
    KxLMatrix3f turn;
    KxLMatrix3fSetRotation(&turn, &rotation);
    *out = KxLTransform3f();
    // The rotation goes in before the translation; the other way round, the eye position itself
    // would be rotated.
    KxLTransform3f::MultiplyLinear(out, &turn, eKxLTraitsRotation);
    KxLTransform3f::Translate(out, &position);
}

KxLVec3f KxNvCamera::SetFrameTransform(const KxLTransform3f& frame) {
    KxLVec3f scale;
    KxLRotation orientation;
    // Writes straight into the camera's rotation and position. The second rotation of the
    // decomposition is discarded, and the scale, which a camera cannot hold, goes back to the
    // caller.
    KxLTransform3f::DecomposeToRotations(&frame, &scale, &orientation, &rotation, &position);
    return scale;
}

void KxNvCamera::Transform(const KxLTransform3f& transform) {
    KxLTransform3f frame;
    GetFrameTransform(&frame);
    KxLTransform3f::Multiply(&frame, &transform);
    const KxLVec3f scale = SetFrameTransform(frame);
    // A perspective height is an angle and does not scale; near and far are left as they were too.
    if (IsPerspective()) return;
    // A uniform scale of 2 gives s = 2, turning an orthographic height of 5 into 10. The absolute
    // value keeps the sizes positive under a uniform mirroring scale such as (-2, -2, -2).
    const double s = std::fabs(scale.x + scale.y + scale.z) / 3.0;
    height *= s;
    near *= s;
    far *= s;
}

void KxNvCamera::CentreOn(const KxLVec3f& point, double aspect) {
    const double depth = GetDepth(point);
    KxLVec3f centre;
    // The negated comparison also rejects a NaN depth.
    if (!(depth > 0.0) || !GetWindowPointAt(0.0, 0.0, depth, aspect, &centre)) return;
    // Point and centre lie at the same depth, so the step is at right angles to the view and the
    // depth of the point does not change.
    position = {position.x + point.x - centre.x, position.y + point.y - centre.y,
                position.z + point.z - centre.z};
}

void KxNvCamera::FitRectangle(const KxLBox2f& rect, double nearDepth, double farDepth, double aspect) {
    const double a = EffectiveAspect(*this, aspect);
    // Unit coordinates become window coordinates from -1 to 1, so a rectangle covering the window
    // has w and h of 2.
    const KxLVec2f lo = {2.0 * rect.min.x - 1.0, 2.0 * rect.min.y - 1.0};
    const KxLVec2f hi = {2.0 * rect.max.x - 1.0, 2.0 * rect.max.y - 1.0};
    const double w = hi.x - lo.x, h = hi.y - lo.y;
    KxLVec3f target;
    // The target is fixed as a world point before the eye or height changes, so that the closing
    // CentreOn can find it again. This call also turns away invalid cameras, so GetWindow below
    // succeeds with the same aspect.
    if (!GetWindowPointAt((lo.x + hi.x) / 2.0, (lo.y + hi.y) / 2.0, nearDepth, a, &target)) return;
    if (IsPerspective()) {
        double left, right, bottom, top;
        GetWindow(&left, &right, &bottom, &top, a);
        const bool horizontal = w > h;
        const double t = std::tan(height / 2.0) * (horizontal ? a : 1.0);
        // The rectangle's share of the window, as a size on the near plane.
        const double span = horizontal ? w / 2.0 * (right - left) : h / 2.0 * (top - bottom);
        // Distance to retreat for content at this depth: its size there, the distance at which
        // that size fills the window, a one percent margin, less the present depth. With a half
        // angle tangent of 1, near 1 and span 1, depth 10 gives 10 * 0.5 * 1.01 - 10 = -4.95, a
        // move forwards.
        const auto backwards = [&](double depth) { return span * depth / near * 0.5 / t * 1.01 - depth; };
        // The retreat is proportional to depth, so its largest value over the range lies at one of
        // the two ends and testing those is enough.
        const double move = std::fmax(backwards(nearDepth), backwards(farDepth));
        // Camera +Z points backwards, so a positive move retreats and a negative one approaches.
        const KxLVec3f step = Rotated(rotation, 0.0, 0.0, move);
        position = {position.x + step.x, position.y + step.y, position.z + step.z};
    } else {
        // The larger extent governs. The tests for a positive extent keep the height from being
        // multiplied by zero or a negative number.
        if (w <= h && h > 0.0)
            height *= h;
        else if (w > h && w > 0.0)
            height *= w;
        // Half, because a full window has extent 2, plus one percent: a rectangle filling the
        // window changes the height by 2 * 0.505 = 1.01.
        height *= 0.505;
    }
    CentreOn(target, a);
}

void KxNvCamera::GetCornerDepths(const KxLBox3f& box, double* nearest, double* farthest) const {
    const KxLVec3f d = KxLVec3fUnitOf(GetViewDir());
    // Picks the extreme corner axis by axis from the sign of the direction instead of testing
    // eight corners. Looking along -Z from z = 5 at a box with z from 0 to 2, low takes z = 2 and
    // high z = 0, giving depths 3 and 5. Depths behind the eye are negative.
    const KxLVec3f low = {d.x > 0.0 ? box.min.x : box.max.x, d.y > 0.0 ? box.min.y : box.max.y,
                          d.z > 0.0 ? box.min.z : box.max.z};
    const KxLVec3f high = {d.x > 0.0 ? box.max.x : box.min.x, d.y > 0.0 ? box.max.y : box.min.y,
                           d.z > 0.0 ? box.max.z : box.min.z};
    const double eye = KxLVec3fDot(&d, &position);
    *nearest = KxLVec3fDot(&d, &low) - eye;
    *farthest = KxLVec3fDot(&d, &high) - eye;
}

void KxNvCamera::ZoomToBox(const KxLBox3f& box, double aspect) {
    if (KxLBox3fIsEmpty(&box) || !KxLBox3fIsValid(&box) || !IsValid(aspect)) return;
    const double a = EffectiveAspect(*this, aspect);
    const KxLVec3f c = {(box.min.x + box.max.x) / 2.0, (box.min.y + box.max.y) / 2.0,
                        (box.min.z + box.max.z) / 2.0};
    const KxLVec3f toCorner = {box.max.x - c.x, box.max.y - c.y, box.max.z - c.z};
    // Radius of the sphere around the box. The camera is first placed to hold this sphere, then
    // fitted to the outline of the box itself.
    const double r = KxLVec3fLength(&toCorner);
    const KxLVec3f d = GetViewDir();
    if (r > 0.0) {
        double s = r;
        if (IsPerspective()) {
            // A sphere touches the view cone at distance r / sin(half angle): with a full angle of
            // 60 degrees and r = 1, the eye stands 2 away.
            double k = std::sin(height / 2.0);
            if (a < 1.0) k *= a;
            // If the quotient is unusable or would put the eye inside the sphere, s keeps the
            // value r.
            if (k > 0.0 && r / k >= r) s = r / k;
        } else {
            height = 2.0 * r;
            // In a narrow window the width is the tight side: r = 1 and aspect 0.5 give height 4
            // and so width 2, the sphere's diameter.
            if (a < 1.0) height /= a;
        }
        position = {c.x - d.x * s, c.y - d.y * s, c.z - d.z * s};
    } else {
        // Keeps the depth: the point of the view line nearest to c moves onto c.
        const KxLVec3f unit = KxLVec3fUnitOf(d);
        // Signed distance along the view from the eye to the point of the view line nearest to c.
        const double along =
            unit.x * (c.x - position.x) + unit.y * (c.y - position.y) + unit.z * (c.z - position.z);
        position = {c.x - unit.x * along, c.y - unit.y * along, c.z - unit.z * along};
    }
    if (verticalShift != 0.0 || horizontalShift != 0.0) CentreOn(c, 0.0);
    // A one-point box has no extent to fit, so its size and distance are left alone.
    if (!(r > 0.0)) return;
    double nearest, farthest;
    // Depths and screen rectangle must be taken from the camera as now placed, since FitRectangle
    // corrects relative to it.
    GetCornerDepths(box, &nearest, &farthest);
    FitRectangle(GetScreenRect(box, a), nearest, farthest, a);
}

void KxNvCamera::WriteBinary(KxUWriteStream& stream) const {
    // The order and kinds of the writes from here on are the record format; ReadBinary must
    // consume them in the same sequence.
    stream.WriteKind11Word(uint32_t(projection));
    const double eye[3] = {position.x, position.y, position.z};
    stream.WriteRealArray(eye, 3);
    const double turn[4] = {rotation.x, rotation.y, rotation.z, rotation.w};
    stream.WriteRealArray(turn, 4);
    stream.WriteReal(aspect);
    stream.WriteReal(height);
    stream.WriteReal(near);
    stream.WriteReal(far);
    // Older schemas end the record here, so the shifts of the camera are not saved in them.
    if (stream.schemaVersion < kShiftsVersion) return;
    stream.WriteReal(verticalShift);
    stream.WriteReal(horizontalShift);
}

void KxNvCamera::ReadBinary(KxUReadStream& stream) {
    const uint32_t kind = stream.ReadKind11Word();
    projection = int32_t(kind);
    // Reading goes on after the error, so the remaining fields are still taken from the stream.
    if (kind > 1) stream.SetError(16);
    double eye[3] = {};
    stream.ReadRealArray(eye, 3);
    position = {eye[0], eye[1], eye[2]};
    double turn[4] = {};
    stream.ReadRealArray(turn, 4);
    rotation = {turn[0], turn[1], turn[2], turn[3]};
    aspect = stream.ReadReal();
    height = stream.ReadReal();
    near = stream.ReadReal();
    far = stream.ReadReal();
    // The shifts keep whatever this object held before; reading an old record into a reused camera
    // does not reset them.
    if (stream.dataVersion < kShiftsVersion) return;
    verticalShift = stream.ReadReal();
    horizontalShift = stream.ReadReal();
}

bool KxNvCamera::Serialise(KxUXMLStream* archive) {
    // The same calls serve reading and writing, with the archive deciding the direction, so a
    // change here alters both.
    if (!archive->BeginElement(u"camera", true)) return false;
    KxUEnumSerialiser projections;
    // These names are what the archive stores, so renaming one makes existing archives read as
    // perspective.
    projections.Add(eKxNvPerspective, u"persp");
    projections.Add(eKxNvOrthographic, u"ortho");
    // A projection the table lacks is not reported: it reads as perspective, writes nothing.
    projections.Serialise(u"projection", &projection, archive, eKxNvPerspective);
    archive->DoubleAttribute(u"near", &near);
    archive->DoubleAttribute(u"far", &far);
    archive->DoubleAttribute(u"aspect", &aspect);
    archive->DoubleAttribute(u"height", &height);
    if (archive->BeginElement(u"position", false)) {
        KxLVec3fSerialisePos(&position, archive);
        archive->EndElement(u"position");
    }
    KxLRotationSerialise(&rotation, archive);
    archive->EndElement(u"camera");
    return true;
}
