// The camera value: directions from its rotation, the window and view volumes it spans, and the
// projection of a box onto its window.
#include "viewer/camera.h"

#include <cmath>

#include "math/view_volume.h"
#include "runtime/component.h"

namespace {

KxUComponent g_camera_component;

double EffectiveAspect(const KxNvCamera& camera, double aspect) {
    return aspect == 0.0 ? camera.aspect : aspect;
}

KxLVec3f Rotated(const KxLRotation& rotation, double x, double y, double z) {
    const KxLVec3f v = {x, y, z};
    KxLVec3f out;
    KxLRotationRotateVector(&out, &v, &rotation);
    return out;
}

}  // namespace

int32_t KxNvCamera::Initialise() {
    const int32_t first = KxUComponent::Init(&g_camera_component, "KxNvCamera");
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

bool KxNvCamera::operator==(const KxNvCamera& o) const {
    return projection == o.projection && position.x == o.position.x && position.y == o.position.y &&
           position.z == o.position.z && rotation.x == o.rotation.x && rotation.y == o.rotation.y &&
           rotation.z == o.rotation.z && rotation.w == o.rotation.w && aspect == o.aspect && height == o.height &&
           near == o.near && far == o.far && verticalShift == o.verticalShift &&
           horizontalShift == o.horizontalShift;
}

bool KxNvCamera::IsValid(double aspect) const {
    const double a = EffectiveAspect(*this, aspect);
    // Written so that NaNs make the camera invalid.
    if (!(far > near) || !(a > 0.0) || !(height > 0.0)) return false;
    return !IsPerspective() || near > 0.0;
}

bool KxNvCamera::GetWindow(double* left, double* right, double* bottom, double* top, double aspect) const {
    if (!IsValid(aspect)) return false;
    const double h = IsPerspective() ? std::tan(height / 2.0) * near : height / 2.0;
    const double w = EffectiveAspect(*this, aspect) * h;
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
    KxLVec3f* const vectors[] = {&volume->projectionPoint, &volume->cornerOffset, &volume->width,
                                 &volume->height, &volume->depth};
    for (KxLVec3f* v : vectors) {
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
    KxLViewVolumeGetMatrix(&volume, matrix, &inverse);
    return true;
}

KxLBox2f KxNvCamera::GetScreenRect(const KxLBox3f& box, double aspect) const {
    const KxLBox2f empty = {{1.0, 1.0}, {0.5, 0.5}};
    KxLViewVolume volume;
    if (KxLBox3fIsEmpty(&box) || !GetWorldViewVolume(&volume, aspect)) return empty;
    KxLMatrix4f toClip, fromClip;
    KxLViewVolumeGetMatrix(&volume, &toClip, &fromClip);
    KxLVec3f corners[8];
    KxLBox3fGetCorners(&box, corners);
    KxLBox2f rect = {{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const KxLVec3f& corner : corners) {
        KxLVec3f clip;
        const double w = KxLMatrix4fTransformHomogeneous(&toClip, &corner, &clip);
        const double x = clip.x / w, y = clip.y / w;
        rect.min = {std::fmin(rect.min.x, x), std::fmin(rect.min.y, y)};
        rect.max = {std::fmax(rect.max.x, x), std::fmax(rect.max.y, y)};
    }
    return {{(rect.min.x + 1.0) / 2.0, (rect.min.y + 1.0) / 2.0},
            {(rect.max.x + 1.0) / 2.0, (rect.max.y + 1.0) / 2.0}};
}
