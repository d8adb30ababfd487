/*
 * Turns the sizes and axes of gizmo parts into world points, vectors, lines and planes. Lengths
 * are scaled by size first, then the placement carries them to the world, so GetLocalPoint or
 * GetAxisVector goes before ToWorldPoint or ToWorldVector.
 */
#include "tools/gizmo_frame.h"

#include "viewer/viewer.h"

// Axis 1, length 0.5 and size 2 give (0, 1, 0).
KxLVec3f KxOpGizmoFrame::GetAxisVector(int32_t axis, double length) const {
    KxLVec3f v = {0.0, 0.0, 0.0};
    (&v.x)[axis] = length * size;
    return v;
}

KxLVec3f KxOpGizmoFrame::GetLocalPoint(const KxLVec3f& position) const {
    return {origin.x + position.x * size, origin.y + position.y * size, origin.z + position.z * size};
}

KxLVec3f KxOpGizmoFrame::ToWorldPoint(const KxLVec3f& point) const {
    KxLVec3f out;
    KxLTransform3f::TransformPoint(&out, &point, &placement);
    return out;
}

KxLVec3f KxOpGizmoFrame::ToWorldVector(const KxLVec3f& vector) const {
    KxLVec3f out;
    KxLTransform3f::TransformVector(&out, &vector, &placement);
    return out;
}

KxLVec3f KxOpGizmoFrame::GetWorldOrigin() const {
    return ToWorldPoint(origin);
}

KxLLine3f KxOpGizmoFrame::GetAxisLine(int32_t axis) const {
    const KxLVec3f o = GetWorldOrigin();
    const KxLVec3f d = KxLVec3fUnitOf(ToWorldVector(GetAxisVector(axis, 1.0)));
    KxLLine3f line;
    KxLLine3fSetPointDirection(&line, &o, &d);
    return line;
}

KxLPlane3f KxOpGizmoFrame::GetAxisPlane(int32_t a, int32_t b) const {
    const KxLVec3f o = GetWorldOrigin();
    // The order of the axes sets the side of the normal: 0, 1 gives the placement's +z, but 0, 2
    // gives -y, since x cross z is -y.
    const KxLVec3f n = KxLVec3fUnitOf(
        KxLVec3fCrossOf(ToWorldVector(GetAxisVector(a, 1.0)), ToWorldVector(GetAxisVector(b, 1.0))));
    return {n, KxLVec3fDot(&n, &o)};
}

double KxOpGizmoFrame::WorldLengthOfPixels(KxOaViewer* viewer, const KxLVec3f& point, double pixels) {
    return viewer ? viewer->PixelSizeAt(point, pixels) : -1.0;
}
