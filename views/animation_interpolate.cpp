// Blends of animation states. Rotations blend by the relative turn's axis and angle so that a
// camera turning between two key frames keeps a fixed axis and a constant angular speed.
#include "views/animation_interpolate.h"

#include <cmath>

#include "math/box.h"
#include "scene/clip_plane.h"
#include "views/anon_view.h"

void LerpVector(const KxLVec3f& a, const KxLVec3f& b, double t, KxLVec3f* out) {
    if (a.x == b.x && a.y == b.y && a.z == b.z) return;
    out->x = a.x + (b.x - a.x) * t;
    out->y = a.y + (b.y - a.y) * t;
    out->z = a.z + (b.z - a.z) * t;
}

void SlerpRotation(const KxLRotation& a, const KxLRotation& b, double t, KxLRotation* out) {
    KxLRotation inverse, relative, turn;
    KxLRotationConjugate(&a, &inverse);
    KxLRotationMultiply(&inverse, &relative, &b);
    KxLVec3f axis;
    double angle = KxLRotationGetAxisAngle(&relative, &axis);
    // q and -q are the same rotation: a relative turn stored the long way round is taken the short
    // way, so the camera never spins nearly a full turn between two close rotations.
    if (angle > M_PI) angle -= 2.0 * M_PI;
    KxLRotationSetAxisAngle(&turn, &axis, angle * t);
    KxLRotationMultiply(&a, out, &turn);
}

void LerpClipPlanes(const KxOaClipPlaneSet& a, const KxOaClipPlaneSet& b, double t, KxOaClipPlaneSet* out) {
    if (!a.SameClipping(b)) return;
    if (a.GetMode() == eKxOaClipModeBox) {
        KxLBox3f box, other;
        KxLRotation rotation, unused;
        a.GetBoxAndRotation(&box, &rotation);
        b.GetBoxAndRotation(&other, &unused);
        KxLBox3f moved = box;
        LerpVector(box.min, other.min, t, &moved.min);
        LerpVector(box.max, other.max, t, &moved.max);
        out->SetBox(moved, rotation);
        return;
    }
    for (int32_t i = 0; i < 6; ++i) {
        const KxOaClipPlane* pa = a.GetPlane(i);
        const KxOaClipPlane* pb = b.GetPlane(i);
        if (!pa->IsEnabled()) continue;
        const KxLVec3f na = pa->GetNormal(), nb = pb->GetNormal();
        if (!KxLVec3fWithinAngle(&na, &nb, 1e-12)) continue;
        out->GetPlane(i)->OffsetAlongNormal(t * (pb->GetDistance() - pa->GetDistance()));
    }
}

void LerpView(const KxOpAnonView& a, const KxOpAnonView& b, double t, KxOpAnonView* out) {
    const KxNvCamera& ca = a.GetViewPoint().camera;
    const KxNvCamera& cb = b.GetViewPoint().camera;
    KxNvCamera& camera = out->GetViewPoint().camera;
    LerpVector(ca.position, cb.position, t, &camera.position);
    camera.height = ca.height + (cb.height - ca.height) * t;
    LerpClipPlanes(a.GetClipPlanes(), b.GetClipPlanes(), t, &out->GetClipPlanes());
}

void SlerpViewRotation(const KxOpAnonView& a, const KxOpAnonView& b, double t, KxOpAnonView* out) {
    SlerpRotation(a.GetViewPoint().camera.rotation, b.GetViewPoint().camera.rotation, t,
                  &out->GetViewPoint().camera.rotation);
}
