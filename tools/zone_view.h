#pragma once
// Pixels and world points of a viewer through its current camera: the zone tool works between
// frames, where the matrices of the last frame may belong to a camera it has since replaced.
#include "viewer/camera.h"
#include "viewer/viewer.h"

namespace kx_zone {

// The point that the pixel (lower left origin, centre of the pixel) shows on the near plane.
inline bool UnprojectPixel(KxOaViewer* viewer, double x, double y, KxLVec3f* out) {
    int32_t width = 0, height = 0;
    viewer->GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return false;
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    return camera.GetWindowPointAt((x + 0.5) * 2.0 / width - 1.0, (y + 0.5) * 2.0 / height - 1.0, camera.near,
                                   0, out);
}

// The window position (pixels from the lower left) at which the point is seen.
inline bool ProjectPoint(KxOaViewer* viewer, const KxLVec3f& point, KxLVec2f* out) {
    int32_t width = 0, height = 0;
    viewer->GetWindowSize(&width, &height);
    if (width <= 0 || height <= 0) return false;
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    const KxLBox2f unit = camera.GetScreenRect({point, point}, 0);
    if (unit.min.x > unit.max.x) return false;
    *out = {unit.min.x * width, unit.min.y * height};
    return true;
}

}  // namespace kx_zone
