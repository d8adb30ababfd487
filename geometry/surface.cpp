// Surfaces placed by a frame, and the plane. Frame changes go through the math frame operations,
// which keep a mirrored frame mirrored.
#include "geometry/surface.h"

#include <cfloat>
#include <initializer_list>

#include "geometry/curve2d.h"
#include "runtime/component.h"

namespace {

KxUComponent g_surface_component;

}  // namespace

// Curves are started only when KxUComponent::Init answers true, and stopped in Term only when
// KxUComponent::Term does, so calls to the two belong in pairs.
void KxOgSurface::Init() {
    if (!KxUComponent::Init(&g_surface_component, "KxOgSurface")) return;
    KxOgCurve::Init();
}

void KxOgSurface::Term() {
    if (!KxUComponent::Term(&g_surface_component)) return;
    KxOgCurve::Term();
}

int32_t KxOgSurface::IsInitialised() {
    return g_surface_component.initCount;
}

// A fresh entity has count 0, so one Release deletes it even if no holder was counted. The entity
// has to come from new, and a caller may not touch it after giving up its hold.
void KxOgBase::Release() {
    if (count < 2) {
        delete this;
    } else {
        --count;
    }
}

KxLVec3f KxOgSurface::GetNormal(double, double) const {
    return KxLVec3f{0, 0, 0};
}

void KxOgSurface::EvaluateWithNormal(double u, double v, KxLVec3f* point, KxLVec3f* normal) const {
    *point = Evaluate(u, v);
    *normal = GetNormal(u, v);
}

void KxOgElementarySurface::SetDirection(const KxLVec3f& direction) {
    const KxLVec3f n = KxLVec3fUnitOf(direction);
    KxLFrame3fSetNormal(&m_frame, &n);
}

void KxOgElementarySurface::SetFirstAxis(const KxLVec3f& direction) {
    KxLFrame3fSetXDirection(&m_frame, &direction);
}

void KxOgElementarySurface::Transform(const KxLAffine3f& affine) {
    KxLVec3f p;
    KxLAffine3fTransformPoint(&p, &m_frame.origin, &affine);
    m_frame.origin = p;
    // Directions take the linear part alone, without the translation. Each axis is mapped and
    // normalised separately, so right angles survive if the matrix keeps them.
    for (KxLVec3f* axis : {&m_frame.xAxis, &m_frame.yAxis, &m_frame.zAxis}) {
        KxLVec3f mapped;
        KxLMatrix3fTransformVector(&mapped, axis, &affine.linear);
        *axis = KxLVec3fUnitOf(mapped);
    }
}

void KxOgElementarySurface::Translate(const KxLVec3f& v) {
    KxLVec3fAdd(&m_frame.origin, &m_frame.origin, &v);
}

void KxOgElementarySurface::ReverseU() {
    KxLVec3fNegate(&m_frame.yAxis, &m_frame.yAxis);
}

void KxOgElementarySurface::ReverseV() {
    KxLVec3fNegate(&m_frame.zAxis, &m_frame.zAxis);
}

KxOgPlane::KxOgPlane(const KxLVec3f& point, const KxLVec3f& normal) {
    const KxLVec3f n = KxLVec3fUnitOf(normal);
    KxLFrame3fSetFromNormal(&m_frame, &point, &n);
}

KxLVec3f KxOgPlane::Evaluate(double u, double v) const {
    const KxLFrame3f& f = m_frame;
    return KxLVec3f{f.origin.x + u * f.xAxis.x + v * f.yAxis.x, f.origin.y + u * f.xAxis.y + v * f.yAxis.y,
                    f.origin.z + u * f.xAxis.z + v * f.yAxis.z};
}

// Taken from X and Y instead of Z, so it follows a reversal: after ReverseU on the standard axes
// it is (0, 0, -1) while m_frame.zAxis stays (0, 0, 1).
KxLVec3f KxOgPlane::GetNormal(double, double) const {
    return KxLVec3fUnitOf(KxLVec3fCrossOf(m_frame.xAxis, m_frame.yAxis));
}

// Undoes Evaluate as long as X and Y are perpendicular unit vectors. The offset along Z is
// dropped, so a point off the plane gets the parameters of its foot.
KxLVec2f KxOgPlane::GetParameters(const KxLVec3f& point) const {
    KxLVec3f d;
    KxLVec3fSubtract(&d, &point, &m_frame.origin);
    return KxLVec2f{KxLVec3fDot(&d, &m_frame.xAxis), KxLVec3fDot(&d, &m_frame.yAxis)};
}

// The point formerly at (u, v) is now at (-u, v), which is what MapReversedU answers. Z stays, so
// the frame changes handedness.
void KxOgPlane::ReverseU() {
    KxLVec3fNegate(&m_frame.xAxis, &m_frame.xAxis);
}

void KxOgPlane::ReverseV() {
    KxLVec3fNegate(&m_frame.yAxis, &m_frame.yAxis);
}

bool KxOgPlane::GetRange(double* uMin, double* uMax, double* vMin, double* vMax) const {
    *uMin = *vMin = -DBL_MAX;
    *uMax = *vMax = DBL_MAX;
    return false;
}

KxLPlane3f KxOgPlane::GetEquation() const {
    return KxLPlane3f{m_frame.zAxis, KxLVec3fDot(&m_frame.zAxis, &m_frame.origin)};
}
