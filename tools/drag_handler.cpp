/*
 * Turns a press and the pointer positions after it into transforms that move, turn or scale from
 * the state at the press. BeginDrag stores what the drag is measured against, and Drag works out
 * the whole change anew from it, so repeated steps do not add up; BeginDrag must therefore run
 * first. The move and turn handlers keep their last result and hand it out again when the pointer
 * gives no usable point. The scale handlers keep only the pressed pixel and get their form from
 * MakeScale. The multi handler picks one of two others at the press and forwards to it.
 */
#include "tools/drag_handler.h"

#include <algorithm>
#include <cmath>

#include "kernel/global_props.h"
#include "math/rotation.h"
#include "scene/core_shape.h"
#include "tools/gizmo_target.h"
#include "viewer/viewer.h"

namespace {

// A default transform is the identity, so the result moves points by v and does nothing else.
KxLTransform3f TranslationBy(const KxLVec3f& v) {
    KxLTransform3f t;
    KxLTransform3f::Translate(&t, &v);
    return t;
}

KxLVec3f Minus(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The point of the line nearest the pick ray; false when they are parallel.
bool NearestOnLine(const KxLLine3f& line, const KxLPickFrustum& frustum, KxLVec3f* out) {
    // The ray's own nearest point is dropped. The finite check refuses a result that overflowed
    // for a nearly parallel ray, before it can reach a stored transform.
    KxLVec3f onRay;
    return KxLLine3fClosestPoints(&line, &frustum.pickLine, out, &onRay) != 0 && KxLVec3fIsFinite(out);
}

bool RayMeetsPlane(const KxLPlane3f& plane, const KxLPickFrustum& frustum, KxLVec3f* out) {
    return KxLLine3fIntersectPlane(&frustum.pickLine, &plane, out) != 0 && KxLVec3fIsFinite(out);
}

// The unit offset of the hit from the origin; false when the offset has no direction.
bool OffsetDirection(const KxLVec3f& hit, const KxLVec3f& origin, KxLVec3f* out) {
    const KxLVec3f v = Minus(hit, origin);
    // Written as a negated >= so that a NaN length is refused too; a plain < would let it through.
    if (!(KxLVec3fLength(&v) >= KxLMathsLengthEpsilon())) return false;
    *out = KxLVec3fUnitOf(v);
    return true;
}

}  // namespace

// The line is copied at the press, so a frame that changes during the drag does not shift the
// reference. The mode is returned even when the ray gives no start point.
int32_t KxOpLineTranslateDragHandler::BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f&, uint32_t) {
    m_line = context.frame.GetAxisLine(m_axis);
    m_hasStart = NearestOnLine(m_line, context.pickFrustum, &m_start);
    m_result = KxLTransform3f();
    return m_mode;
}

void KxOpLineTranslateDragHandler::Drag(KxOpGizmoDragContext& context, const KxLVec2f&, const KxLTransform3f&,
                                        KxLTransform3f* out) {
    // The offset replaces the last result instead of adding to it: pressed at x = 1 with the
    // pointer now at x = 3, the result is a move by 2, however many steps came between.
    KxLVec3f p;
    if (m_hasStart && NearestOnLine(m_line, context.pickFrustum, &p))
        m_result = TranslationBy(Minus(p, m_start));
    *out = m_result;
}

int32_t KxOpPlaneTranslateDragHandler::BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f&, uint32_t) {
    m_plane = context.frame.GetAxisPlane(m_a, m_b);
    m_hasStart = RayMeetsPlane(m_plane, context.pickFrustum, &m_start);
    m_result = KxLTransform3f();
    return m_mode;
}

void KxOpPlaneTranslateDragHandler::Drag(KxOpGizmoDragContext& context, const KxLVec2f&,
                                         const KxLTransform3f&, KxLTransform3f* out) {
    KxLVec3f p;
    if (m_hasStart && RayMeetsPlane(m_plane, context.pickFrustum, &p))
        m_result = TranslationBy(Minus(p, m_start));
    *out = m_result;
}

int32_t KxOpPlaneRotateDragHandler::BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f&, uint32_t) {
    m_plane = context.frame.GetAxisPlane(m_a, m_b);
    KxLVec3f hit;
    // The start needs both a hit and a direction; without either, Drag hands out the identity
    // until the next press.
    m_hasStart = RayMeetsPlane(m_plane, context.pickFrustum, &hit) &&
                 OffsetDirection(hit, context.frame.GetWorldOrigin(), &m_startVector);
    // A step above 0 doubles as the sign that snapping is on. Reading the options again here makes
    // a changed step or tolerance apply from the next drag.
    if (m_snapStep > 0.0) SetSnapping(true);
    m_result = KxLTransform3f();
    return m_mode;
}

void KxOpPlaneRotateDragHandler::Drag(KxOpGizmoDragContext& context, const KxLVec2f&, const KxLTransform3f&,
                                      KxLTransform3f* out) {
    const KxLVec3f origin = context.frame.GetWorldOrigin();
    KxLVec3f hit, v;
    if (m_hasStart && RayMeetsPlane(m_plane, context.pickFrustum, &hit) && OffsetDirection(hit, origin, &v)) {
        // The angle is measured about the same normal the turn uses, so which side the normal
        // points to does not change an unsnapped turn.
        const KxLVec3f n = KxLVec3fUnitOf(m_plane.normal);
        const double angle =
            SnapAngle(KxLVec3fSignedAngle(&m_startVector, &v, &n), m_snapStep, m_snapTolerance);
        KxLRotation q;
        KxLRotationSetAxisAngle(&q, &n, angle);
        KxLMatrix3f turn;
        KxLMatrix3fSetRotation(&turn, &q);
        // The turn works about the world's zero point, so the origin is moved there first and back
        // afterwards. With origin (2, 3, 0) and a quarter turn about +z, (3, 3, 0) goes to (1, 0,
        // 0), (0, 1, 0) and then (2, 4, 0).
        const KxLVec3f back = {-origin.x, -origin.y, -origin.z};
        KxLTransform3f t = TranslationBy(back);
        KxLTransform3f::MultiplyLinear(&t, &turn, eKxLTraitsRotation);
        KxLTransform3f::Translate(&t, &origin);
        m_result = t;
    }
    *out = m_result;
}

// The values reach SnapAngle unconverted, so they must be in radians like the measured angle.
void KxOpPlaneRotateDragHandler::SetSnapping(bool on) {
    m_snapStep = on ? KxOpGlobalProps::GetRotationAngleMultiple() : 0.0;
    m_snapTolerance = on ? KxOpGlobalProps::GetRotationAngleSensitivity() : 0.0;
}

double KxOpPlaneRotateDragHandler::SnapAngle(double angle, double step, double tolerance) {
    if (!(step > 0.0)) return angle;
    // In degrees, 42 with step 45 lies between 0 and 45; with tolerance 5 only 45 is near enough.
    // Floor keeps this right below zero: -42 lies between -45 and 0.
    const double lower = std::floor(angle / step) * step;
    const double upper = std::ceil(angle / step) * step;
    if (std::fabs(lower - angle) <= tolerance) return lower;
    if (std::fabs(upper - angle) <= tolerance) return upper;
    return angle;
}

// The groups of bits do not overlap, so each option can be told from the mask: vertex and edge
// alone give 0x6077.
uint32_t KxOpSnapTranslateDragHandler::SnapMaskFromOptions() {
    uint32_t mask = 0x6000;
    if (KxOpGlobalProps::GetSnapToVertex()) mask |= 0x70;
    if (KxOpGlobalProps::GetSnapToEdge()) mask |= 0x7;
    if (KxOpGlobalProps::GetSnapToLineVertex()) mask |= 0x30000;
    if (KxOpGlobalProps::GetSnapToLineMiddle()) mask |= 0x40000;
    if (KxOpGlobalProps::GetSnapToArcCentre()) mask |= 0x100000;
    return mask;
}

// The mask is read once, so an option changed during a drag waits for the next press.
int32_t KxOpSnapTranslateDragHandler::BeginDrag(KxOpGizmoDragContext&, const KxLVec2f&, uint32_t) {
    m_result = KxLTransform3f();
    m_snapMask = SnapMaskFromOptions();
    return m_mode;
}

// The last result is written out first, so each early return leaves it in place.
void KxOpSnapTranslateDragHandler::Drag(KxOpGizmoDragContext& context, const KxLVec2f& point,
                                        const KxLTransform3f&, KxLTransform3f* out) {
    *out = m_result;
    // Far outside the window the pixel has no integer; nothing is picked there.
    if (!context.viewer || !(std::fabs(point.x) < 1e9 && std::fabs(point.y) < 1e9)) return;
    KxLVec3f hit;
    KxOaCoreShape* item = dynamic_cast<KxOaCoreShape*>(
        context.viewer->PickAtPixel(std::trunc(point.x), std::trunc(point.y),
                                    KxOpGlobalProps::GetSnappingTolerance(), true, &hit, m_snapMask, 3));
    if (!item || !KxLVec3fIsFinite(&hit)) return;
    // The target has a say only when the mode moves it; a gizmo moved alone may snap to any picked
    // shape.
    if (context.MovesTarget() && context.target && !context.target->AcceptsSnap(item)) return;
    // Measured from the frame's origin, not from a pressed point, so the origin itself lands on
    // the hit.
    m_result = TranslationBy(Minus(hit, context.frame.GetWorldOrigin()));
    *out = m_result;
}

double KxOpWindowScaleDragHandler::FactorOf(double pixels) {
    // The clamp holds the exponent within 1000 either way, inside the range of a double. NaN is
    // replaced first because std::clamp would hand it through.
    const double d = std::isnan(pixels) ? 0.0 : std::clamp(pixels, -100000.0, 100000.0);
    return std::exp2(d / 100.0);
}

int32_t KxOpWindowScaleDragHandler::BeginDrag(KxOpGizmoDragContext&, const KxLVec2f& point, uint32_t) {
    m_start = point;
    return m_mode;
}

void KxOpWindowScaleDragHandler::Drag(KxOpGizmoDragContext&, const KxLVec2f& point,
                                      const KxLTransform3f& placement, KxLTransform3f* out) {
    KxLTransform3f scale;
    MakeScale(FactorOf((point.x - m_start.x) + (point.y - m_start.y)), &scale);
    KxLTransform3f t;
    // Points go into the gizmo's axes, are scaled there and come back. For a gizmo at (5, 1, 2)
    // turned a quarter about z, factor 2 on axis 0 takes (5, 2, 2) to (1, 0, 0), (2, 0, 0) and
    // then (5, 3, 2).
    KxLTransform3f::Inverse(&placement, &t);
    KxLTransform3f::Multiply(&t, &scale);
    KxLTransform3f::Multiply(&t, &placement);
    *out = t;
}

namespace {

KxLTransform3f Diagonal(double x, double y, double z) {
    const KxLMatrix3f m = {{x, 0, 0, 0, y, 0, 0, 0, z}};
    KxLTransform3f t;
    // The traits must fit the matrix: none for the identity, which skips the multiplication,
    // uniform for three equal factors, general otherwise.
    const uint32_t traits = x == y && y == z ? (x == 1.0 ? 0u : uint32_t{eKxLTraitsUniformScale})
                                             : uint32_t{eKxLTraitsGeneralLinear};
    if (traits) KxLTransform3f::MultiplyLinear(&t, &m, traits);
    return t;
}

}  // namespace

// The axis indexes s, so it must be 0, 1 or 2.
void KxOpWindowAxisScaleDragHandler::MakeScale(double factor, KxLTransform3f* out) {
    double s[3] = {1.0, 1.0, 1.0};
    s[m_axis] = factor;
    *out = Diagonal(s[0], s[1], s[2]);
}

void KxOpWindowPlaneScaleDragHandler::MakeScale(double factor, KxLTransform3f* out) {
    double s[3] = {1.0, 1.0, 1.0};
    s[m_a] = factor;
    s[m_b] = factor;
    *out = Diagonal(s[0], s[1], s[2]);
}

// The one form whose three factors stay equal away from 1, so Diagonal marks it as a uniform
// scale.
void KxOpWindowUniformScaleDragHandler::MakeScale(double factor, KxLTransform3f* out) {
    *out = Diagonal(factor, factor, factor);
}

// Both handlers must come from new and be different objects; either may be null. The active
// pointer only borrows one of them.
KxOpMultiDragHandler::~KxOpMultiDragHandler() {
    delete m_second;
    delete m_first;
}

int32_t KxOpMultiDragHandler::BeginDrag(KxOpGizmoDragContext& context, const KxLVec2f& point,
                                        uint32_t flags) {
    // A null choice does not fall back to the other handler: the mode is then 0 and Drag gives the
    // identity.
    m_active = (flags & 4u) ? m_second : m_first;
    return m_active ? m_active->BeginDrag(context, point, flags) : 0;
}

void KxOpMultiDragHandler::Drag(KxOpGizmoDragContext& context, const KxLVec2f& point,
                                const KxLTransform3f& placement, KxLTransform3f* out) {
    if (m_active)
        m_active->Drag(context, point, placement, out);
    else
        *out = KxLTransform3f();
}

// Forgetting the handler makes a Drag after the end give the identity and a second EndDrag do
// nothing.
void KxOpMultiDragHandler::EndDrag() {
    if (m_active) m_active->EndDrag();
    m_active = nullptr;
}

// Both are told, because which one runs is not known until the press.
void KxOpMultiDragHandler::SetSnapping(bool on) {
    if (m_first) m_first->SetSnapping(on);
    if (m_second) m_second->SetSnapping(on);
}
