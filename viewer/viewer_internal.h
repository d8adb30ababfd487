#pragma once
#include <cmath>

#include "math/box.h"
#include "viewer/camera.h"

// What the viewer's files share: the scale of the triangle-rate plots, and the finiteness tests that
// keep cameras and boxes with NaN out of fitting, drawing and picking.
namespace kx_viewer {

constexpr double kRateReference = 1000000.0;
constexpr double kRateTarget = 10000000.0;

inline bool IsFinite(const KxLVec3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline bool IsFiniteBox(const KxLBox3f& b) {
    return IsFinite(b.min) && IsFinite(b.max);
}

// A camera whose every number is finite and whose view volume exists: NaN fails every test here.
inline bool IsDrawable(const KxNvCamera& camera) {
    const KxLRotation& q = camera.rotation;
    return IsFinite(camera.position) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
           std::isfinite(q.w) && std::isfinite(camera.verticalShift) &&
           std::isfinite(camera.horizontalShift) && camera.IsValid(0.0);
}

inline bool ViewVolumeOf(const KxNvCamera& camera, KxLViewVolume* out) {
    return IsDrawable(camera) && camera.GetWorldViewVolume(out, 0.0);
}

}  // namespace kx_viewer
