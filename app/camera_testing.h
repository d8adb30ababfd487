#pragma once
#include <cmath>

#include "math/box.h"
#include "math/vector.h"
#include "viewer/camera.h"

// Where a camera shows points, worked out from its frame alone (not from the engine's own
// projection), for tests of what a camera frames and which way is up on the screen.
namespace camera_testing {

// A point's place on the screen: x and y from -1 to 1 across the window (y up), depth along the
// view; in front when depth is positive.
struct ScreenPoint {
    double x, y, depth;
};

inline ScreenPoint Project(const KxNvCamera& camera, const KxLVec3f& point, double aspect) {
    const KxLVec3f view = KxLVec3fUnitOf(camera.GetViewDir());
    const KxLVec3f up = KxLVec3fUnitOf(camera.GetUpDir());
    const KxLVec3f right = KxLVec3fCrossOf(view, up);
    const KxLVec3f offset = {point.x - camera.position.x, point.y - camera.position.y,
                             point.z - camera.position.z};
    const double depth = KxLVec3fDot(&offset, &view);
    // Half the window's height at the point's depth.
    const double half = camera.IsPerspective() ? depth * std::tan(camera.height / 2) : camera.height / 2;
    return {KxLVec3fDot(&offset, &right) / (half * aspect), KxLVec3fDot(&offset, &up) / half, depth};
}

// Every corner of the box in front of the camera and inside its window at that aspect.
inline bool BoxInView(const KxNvCamera& camera, const KxLBox3f& box, double aspect) {
    for (int corner = 0; corner < 8; ++corner) {
        const KxLVec3f point = {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                corner & 4 ? box.max.z : box.min.z};
        const ScreenPoint at = Project(camera, point, aspect);
        if (camera.IsPerspective() && at.depth <= 0) return false;
        if (std::fabs(at.x) > 1.0001 || std::fabs(at.y) > 1.0001) return false;
    }
    return true;
}

}  // namespace camera_testing
