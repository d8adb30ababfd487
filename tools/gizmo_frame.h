#pragma once
#include <cstdint>

#include "math/pick_frustum.h"
#include "math/transform.h"

class KxOaViewer;
class KxOpGizmoTarget;

// Where a gizmo stands for one draw, pick or drag: the world length of one part unit, the local
// origin (always zero) and the local-to-world placement. Axis arguments are 0, 1 or 2.
class KX_API KxOpGizmoFrame {
public:
    KxLVec3f GetAxisVector(int32_t axis, double length) const;  // in local units times size
    KxLVec3f GetLocalPoint(const KxLVec3f& position) const;
    KxLVec3f ToWorldPoint(const KxLVec3f& point) const;
    KxLVec3f ToWorldVector(const KxLVec3f& vector) const;  // the placement's linear part only
    KxLVec3f GetWorldOrigin() const;
    KxLLine3f GetAxisLine(int32_t axis) const;
    KxLPlane3f GetAxisPlane(int32_t a, int32_t b) const;
    // -1 when the point cannot be projected.
    static double WorldLengthOfPixels(KxOaViewer* viewer, const KxLVec3f& point, double pixels);

    double size = 1.0;
    KxLVec3f origin = {0.0, 0.0, 0.0};
    KxLTransform3f placement;  // identity
};

// What a gizmo hands its part's drag handler: the press, the viewer, the pick frustum of the
// current pointer pixel, the frame at the press, the handler's mode and the target. Modes: 1 the
// gizmo moves, 2 the target, 3 both; 0 nothing.
class KX_API KxOpGizmoDragContext {
public:
    enum Mode : int32_t { eNone = 0, eGizmo = 1, eTarget = 2, eBoth = 3 };

    bool MovesGizmo() const { return mode == eGizmo || mode == eBoth; }
    bool MovesTarget() const { return mode == eTarget || mode == eBoth; }

    KxLVec2f mousePoint = {0.0, 0.0};
    KxOaViewer* viewer = nullptr;
    KxLPickFrustum pickFrustum = {};
    KxOpGizmoFrame frame;
    int32_t mode = eNone;
    KxOpGizmoTarget* target = nullptr;
};
