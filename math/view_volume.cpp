// View volumes: constructors, the view and projection matrices, planes, corners and the mapping
// between device positions and the world.
#include "math/view_volume.h"

#include <cmath>

#include "math/matrix_inverse.h"

namespace {

// Values of the volume's kind. The branches below test for kOrthographic, so any other value is
// treated as perspective. A perspective volume has its eye at projectionPoint and depth reaches
// from there to the far plane; a box has projectionPoint on the near plane and depth spans near to
// far. In both, projectionPoint + depth lies on the far plane.
constexpr int32_t kPerspective = 0;
constexpr int32_t kOrthographic = 1;

KxLVec3f Sum(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KxLVec3f Scaled(const KxLVec3f& v, double s) {
    return {v.x * s, v.y * s, v.z * s};
}

// The plane of normal unit(n) through p.
KxLPlane3f* PlaneThrough(KxLPlane3f* plane, const KxLVec3f& n, const KxLVec3f& p) {
    // A zero n stays zero, which gives the plane with zero normal and zero distance.
    plane->normal = KxLVec3fUnitOf(n);
    // Points x of the plane satisfy normal . x = distance. For a near plane at z = -2 with normal
    // (0, 0, -1), the distance is 2.
    plane->distance = KxLVec3fDot(&plane->normal, &p);
    return plane;
}

// A side plane: through the eye and two near corners for a frustum, along the depth for a box.
KxLPlane3f* SidePlane(const KxLViewVolume* vol, KxLPlane3f* plane, const KxLVec3f& first,
                      const KxLVec3f& second, const KxLVec3f& orthoNormal, const KxLVec3f& orthoPoint) {
    if (vol->kind == kOrthographic) return PlaneThrough(plane, orthoNormal, orthoPoint);
    *plane = {{0.0, 0.0, 0.0}, 0.0};  // a degenerate volume leaves this
    // The order of first and second decides which side the normal faces, so callers must keep it
    // to have normals that point into the volume.
    KxLPlane3fFromPoints(plane, &vol->projectionPoint, &first, &second);
    return plane;
}

// The near corner offsets start at projectionPoint for both kinds; width and height then step
// across the window to the right and upper edges.
KxLVec3f NearCorner(const KxLViewVolume* vol, bool right, bool upper) {
    KxLVec3f p = Sum(vol->projectionPoint, vol->cornerOffset);
    if (right) p = Sum(p, vol->width);
    if (upper) p = Sum(p, vol->height);
    return p;
}

// Builds the offset of the matching near corner and carries it to the far plane, which spreads the
// corners of a frustum and keeps those of a box parallel.
KxLVec3f* FarCorner(const KxLViewVolume* vol, KxLVec3f* out, bool right, bool upper) {
    KxLVec3f o = vol->cornerOffset;
    if (right) o = Sum(o, vol->width);
    if (upper) o = Sum(o, vol->height);
    return KxLViewVolumeFarPoint(vol, out, &o);
}

// Maps window positions in [0, 1] to device positions in [-1, 1], so 0.25 becomes -0.5. Neither
// axis is flipped: y = 0 is the bottom edge.
KxLVec2f FromNormalised(const KxLVec2f* pos) {
    return {2.0 * pos->x - 1.0, 2.0 * pos->y - 1.0};
}

}  // namespace

// Looks down -z from the origin. The four window edges are measured on the near plane, so changing
// nearDistance alone also changes the opening angle.
KxLViewVolume* KxLViewVolumeFrustum(KxLViewVolume* vol, double left, double right, double bottom, double top,
                                    double nearDistance, double farDistance) {
    *vol = {kPerspective,         {0, 0, 0},           {left, bottom, -nearDistance}, {right - left, 0, 0},
            {0, top - bottom, 0}, {0, 0, -farDistance}};
    return vol;
}

// The near distance goes into projectionPoint, not into cornerOffset. With near 1 and far 10,
// projectionPoint is at z = -1 and depth is -9, which together reach z = -10.
KxLViewVolume* KxLViewVolumeOrtho(KxLViewVolume* vol, double left, double right, double bottom, double top,
                                  double nearDistance, double farDistance) {
    *vol = {kOrthographic,        {0, 0, -nearDistance}, {left, bottom, 0},
            {right - left, 0, 0}, {0, top - bottom, 0},  {0, 0, nearDistance - farDistance}};
    return vol;
}

// A symmetric frustum from the full vertical angle in radians and the ratio of width to height.
// The angle must stay below pi, where the tangent of its half has no finite value.
KxLViewVolume* KxLViewVolumePerspective(KxLViewVolume* vol, double fovy, double aspect, double nearDistance,
                                        double farDistance) {
    // Half the window height on the near plane. With fovy = pi / 2, near 2 and aspect 1.5 it is 2,
    // so the window is 4 high and 6 wide.
    const double h = nearDistance * std::tan(fovy / 2.0);
    *vol = {kPerspective,    {0, 0, 0},           {-h * aspect, -h, -nearDistance}, {2.0 * h * aspect, 0, 0},
            {0, 2.0 * h, 0}, {0, 0, -farDistance}};
    return vol;
}

// Cuts the window down to a part given in fractions of its current size, so repeated calls nest.
// The eye and depth stay, which makes a perspective volume off-axis when the part is not centred.
KxLViewVolume* KxLViewVolumeNarrow(KxLViewVolume* vol, double left, double right, double bottom, double top) {
    // The corner must move before width and height are scaled, as the fractions refer to the old
    // window. With width 4, left 0.25 and right 0.75, the corner moves by 1 and the width becomes
    // 2.
    vol->cornerOffset = Sum(vol->cornerOffset, Sum(Scaled(vol->width, left), Scaled(vol->height, bottom)));
    vol->width = Scaled(vol->width, right - left);
    vol->height = Scaled(vol->height, top - bottom);
    return vol;
}

KxLViewVolume* KxLViewVolumeCopy(KxLViewVolume* dst, const KxLViewVolume* src) {
    *dst = *src;
    return dst;
}

KxLViewVolume* KxLViewVolumeTransformAffine(const KxLViewVolume* vol, KxLViewVolume* out,
                                            const KxLAffine3f* a) {
    // The result is built in a local, so out may be the same object as vol.
    KxLViewVolume r;
    r.kind = vol->kind;
    // The projection point is a position and takes the translation; the other four are differences
    // between positions and take just the linear part.
    KxLAffine3fTransformPoint(&r.projectionPoint, &vol->projectionPoint, a);
    KxLMatrix3fTransformVector(&r.cornerOffset, &vol->cornerOffset, &a->linear);
    KxLMatrix3fTransformVector(&r.width, &vol->width, &a->linear);
    KxLMatrix3fTransformVector(&r.height, &vol->height, &a->linear);
    KxLMatrix3fTransformVector(&r.depth, &vol->depth, &a->linear);
    *out = r;
    return out;
}

KxLViewVolume* KxLViewVolumeTransformLinear(const KxLViewVolume* vol, KxLViewVolume* out,
                                            const KxLMatrix3f* m) {
    KxLViewVolume r;
    r.kind = vol->kind;
    // A linear map has no translation, so the position goes through the same call as the
    // directions and the world origin stays fixed.
    KxLMatrix3fTransformVector(&r.projectionPoint, &vol->projectionPoint, m);
    KxLMatrix3fTransformVector(&r.cornerOffset, &vol->cornerOffset, m);
    KxLMatrix3fTransformVector(&r.width, &vol->width, m);
    KxLMatrix3fTransformVector(&r.height, &vol->height, m);
    KxLMatrix3fTransformVector(&r.depth, &vol->depth, m);
    *out = r;
    return out;
}

KxLViewVolume* KxLViewVolumeTransformBy(const KxLViewVolume* vol, KxLViewVolume* out,
                                        const KxLTransform3f* t) {
    KxLViewVolume r;
    r.kind = vol->kind;
    // The point and vector forms of the transform must not be swapped: treating an offset as a
    // point would add the translation to it.
    KxLTransform3f::TransformPoint(&r.projectionPoint, &vol->projectionPoint, t);
    KxLTransform3f::TransformVector(&r.cornerOffset, &vol->cornerOffset, t);
    KxLTransform3f::TransformVector(&r.width, &vol->width, t);
    KxLTransform3f::TransformVector(&r.height, &vol->height, t);
    KxLTransform3f::TransformVector(&r.depth, &vol->depth, t);
    *out = r;
    return out;
}

// Splits the mapping to device space in two: view puts projectionPoint at the origin with the
// volume along -z, and projection takes that space to the [-1, 1] cube. Width, height and the
// difference between far and near are divisors, so none of them may be zero.
double KxLViewVolumeGetMatrices(const KxLViewVolume* vol, KxLAffine3f* view, KxLMatrix4f* projection) {
    const KxLVec3f w = KxLVec3fUnitOf(vol->width), h = KxLVec3fUnitOf(vol->height),
                   d = KxLVec3fUnitOf(vol->depth);
    // The rows are the view axes in world coordinates, so this matrix takes view to world and its
    // inverse takes world to view. Depth is negated because the view looks down -z. A full
    // inverse, unlike a transpose, still holds when a transform has skewed the axes.
    const KxLMatrix3f r = {{w.x, w.y, w.z, h.x, h.y, h.z, -d.x, -d.y, -d.z}};
    KxLAffine3f v;
    KxLMatrix3fInverse(&r, &v.linear);
    KxLVec3f moved;
    // The translation is minus the rotated projection point, which brings that point exactly to
    // the view origin.
    KxLMatrix3fTransformVector(&moved, &vol->projectionPoint, &v.linear);
    KxLVec3fNegate(&moved, &v.translation);
    KxLVec3f cv, wv, hv, dv;
    KxLMatrix3fTransformVector(&cv, &vol->cornerOffset, &v.linear);
    KxLMatrix3fTransformVector(&wv, &vol->width, &v.linear);
    KxLMatrix3fTransformVector(&hv, &vol->height, &v.linear);
    KxLMatrix3fTransformVector(&dv, &vol->depth, &v.linear);
    // Distances are counted from projectionPoint. A frustum with near 1 and far 10 gives 1 and 10,
    // but a box with the same planes gives 0 and 9, because its projectionPoint is already on the
    // near plane.
    const double left = cv.x, bottom = cv.y, width = wv.x, height = hv.y, nearDistance = -cv.z,
                 farDistance = -dv.z;
    // These equal (right + left) / (right - left) and its vertical twin, the offset of an
    // off-centre window. With left -1 and width 4, rx is 0.5; a centred window gives 0.
    const double rx = (2.0 * left + width) / width, ry = (2.0 * bottom + height) / height;
    KxLMatrix4f pr = {};
    double* e = pr.m;
    if (vol->kind == kOrthographic) {
        e[0] = 2.0 / width;
        e[5] = 2.0 / height;
        // For a box with distances 0 and 9 this is -2/9 and e[14] is -1, so view z = 0 maps to -1
        // and z = -9 to 1.
        e[10] = -2.0 / (farDistance - nearDistance);
        e[12] = -rx;
        e[13] = -ry;
        e[14] = -(farDistance + nearDistance) / (farDistance - nearDistance);
        e[15] = 1.0;
    } else {
        e[0] = 2.0 * nearDistance / width;
        e[5] = 2.0 * nearDistance / height;
        e[8] = rx;
        e[9] = ry;
        e[10] = -(farDistance + nearDistance) / (farDistance - nearDistance);
        // Puts -z into w, so the later division shrinks distant points. With near 1 and far 3,
        // e[10] is -2 and e[14] is -3: z = -1 gives -1 / 1 and z = -3 gives 3 / 3, the two ends of
        // the device range.
        e[11] = -1.0;
        e[14] = -2.0 * farDistance * nearDistance / (farDistance - nearDistance);
    }
    *view = v;
    *projection = pr;
    // This element is 1 for a box and 0 for a frustum, so the result also tells the kinds apart.
    return pr.m[15];
}

void KxLViewVolumeGetMatrix(const KxLViewVolume* vol, KxLMatrix4f* m, KxLMatrix4f* inverse) {
    KxLAffine3f view, viewInverse;
    KxLMatrix4f pr, v4, prInverse, vi4;
    KxLViewVolumeGetMatrices(vol, &view, &pr);
    KxLMatrix4fFromMatrix3f(&v4, &view);
    KxLAffine3fInverse(&view, &viewInverse);
    KxLMatrix4fFromMatrix3f(&vi4, &viewInverse);
    KxLMatrix4fInverse(&pr, &prInverse);
    // View is applied first and projection second, so the inverse below multiplies the inverted
    // factors in the opposite order.
    KxLMatrix4fMultiply(m, &v4, &pr);
    KxLMatrix4fMultiply(inverse, &prInverse, &vi4);
}

// Runs the full computation and drops the forward matrix; u receives the mapping from device space
// back to the world.
KxLMatrix4f* KxLViewVolumeGetUnprojectMatrix(const KxLViewVolume* vol, KxLMatrix4f* u) {
    KxLMatrix4f m;
    KxLViewVolumeGetMatrix(vol, &m, u);
    return u;
}

// Fills six planes in the order left, right, top, bottom, near, far, so the caller's array must
// hold that many. For volumes as the constructors build them, the normals point inwards.
KxLPlane3f* KxLViewVolumeGetPlanes(const KxLViewVolume* vol, KxLPlane3f* planes) {
    KxLViewVolumeLeftPlane(vol, &planes[0]);
    KxLViewVolumeRightPlane(vol, &planes[1]);
    KxLViewVolumeTopPlane(vol, &planes[2]);
    KxLViewVolumeBottomPlane(vol, &planes[3]);
    KxLViewVolumeNearPlane(vol, &planes[4]);
    KxLViewVolumeFarPlane(vol, &planes[5]);
    return planes;
}

// For a box, depth x height is (0, 0, -1) x (0, 1, 0) = (1, 0, 0), which points into the volume.
// The right plane swaps the factors to face the other way.
KxLPlane3f* KxLViewVolumeLeftPlane(const KxLViewVolume* vol, KxLPlane3f* plane) {
    return SidePlane(vol, plane, NearCorner(vol, false, false), NearCorner(vol, false, true),
                     KxLVec3fCrossOf(vol->depth, vol->height), NearCorner(vol, false, false));
}

KxLPlane3f* KxLViewVolumeRightPlane(const KxLViewVolume* vol, KxLPlane3f* plane) {
    return SidePlane(vol, plane, NearCorner(vol, true, true), NearCorner(vol, true, false),
                     KxLVec3fCrossOf(vol->height, vol->depth), NearCorner(vol, true, false));
}

KxLPlane3f* KxLViewVolumeTopPlane(const KxLViewVolume* vol, KxLPlane3f* plane) {
    return SidePlane(vol, plane, NearCorner(vol, false, true), NearCorner(vol, true, true),
                     KxLVec3fCrossOf(vol->depth, vol->width), NearCorner(vol, false, true));
}

KxLPlane3f* KxLViewVolumeBottomPlane(const KxLViewVolume* vol, KxLPlane3f* plane) {
    return SidePlane(vol, plane, NearCorner(vol, true, false), NearCorner(vol, false, false),
                     KxLVec3fCrossOf(vol->width, vol->depth), NearCorner(vol, false, false));
}

KxLPlane3f* KxLViewVolumeNearPlane(const KxLViewVolume* vol, KxLPlane3f* plane) {
    return PlaneThrough(plane, KxLVec3fCrossOf(vol->height, vol->width), NearCorner(vol, false, false));
}

KxLPlane3f* KxLViewVolumeFarPlane(const KxLViewVolume* vol, KxLPlane3f* plane) {
    return PlaneThrough(plane, KxLVec3fCrossOf(vol->width, vol->height),
                        Sum(vol->projectionPoint, vol->depth));
}

bool KxLViewVolumeContainsPoint(const KxLViewVolume* vol, const KxLVec3f* p) {
    KxLPlane3f planes[6];
    KxLViewVolumeGetPlanes(vol, planes);
    // A point on a boundary counts as inside. The negated comparison also rejects NaN, which a
    // plain test for less than zero would let through. A plane left with zero normal and distance
    // excludes no finite point.
    for (const KxLPlane3f& plane : planes)
        if (!(KxLVec3fDot(&plane.normal, p) - plane.distance >= 0.0)) return false;
    return true;
}

// The index works as three bits: 1 selects right, 2 upper and 4 far. Index 5 is therefore the far
// lower right corner; out needs room for eight.
KxLVec3f* KxLViewVolumeGetCorners(const KxLViewVolume* vol, KxLVec3f* out) {
    KxLViewVolumeNearLowerLeft(vol, &out[0]);
    KxLViewVolumeNearLowerRight(vol, &out[1]);
    KxLViewVolumeNearUpperLeft(vol, &out[2]);
    KxLViewVolumeNearUpperRight(vol, &out[3]);
    KxLViewVolumeFarLowerLeft(vol, &out[4]);
    KxLViewVolumeFarLowerRight(vol, &out[5]);
    KxLViewVolumeFarUpperLeft(vol, &out[6]);
    KxLViewVolumeFarUpperRight(vol, &out[7]);
    return out;
}

KxLVec3f* KxLViewVolumeNearLowerLeft(const KxLViewVolume* vol, KxLVec3f* out) {
    *out = NearCorner(vol, false, false);
    return out;
}

KxLVec3f* KxLViewVolumeNearLowerRight(const KxLViewVolume* vol, KxLVec3f* out) {
    *out = NearCorner(vol, true, false);
    return out;
}

KxLVec3f* KxLViewVolumeNearUpperLeft(const KxLViewVolume* vol, KxLVec3f* out) {
    *out = NearCorner(vol, false, true);
    return out;
}

KxLVec3f* KxLViewVolumeNearUpperRight(const KxLViewVolume* vol, KxLVec3f* out) {
    *out = NearCorner(vol, true, true);
    return out;
}

KxLVec3f* KxLViewVolumeFarLowerLeft(const KxLViewVolume* vol, KxLVec3f* out) {
    return FarCorner(vol, out, false, false);
}

KxLVec3f* KxLViewVolumeFarLowerRight(const KxLViewVolume* vol, KxLVec3f* out) {
    return FarCorner(vol, out, true, false);
}

KxLVec3f* KxLViewVolumeFarUpperLeft(const KxLViewVolume* vol, KxLVec3f* out) {
    return FarCorner(vol, out, false, true);
}

KxLVec3f* KxLViewVolumeFarUpperRight(const KxLViewVolume* vol, KxLVec3f* out) {
    return FarCorner(vol, out, true, true);
}

// Carries an offset from projectionPoint to the far plane: along depth for a box, along the ray
// from the eye for a frustum. In a frustum the offset must not be parallel to the far plane, or
// the divisor is zero.
KxLVec3f* KxLViewVolumeFarPoint(const KxLViewVolume* vol, KxLVec3f* out, const KxLVec3f* o) {
    KxLPlane3f far;
    KxLViewVolumeFarPlane(vol, &far);
    const KxLVec3f& p = vol->projectionPoint;
    if (vol->kind == kOrthographic) {
        const KxLVec3f q = Sum(p, *o);
        const double s =
            (far.distance - KxLVec3fDot(&far.normal, &q)) / KxLVec3fDot(&far.normal, &vol->depth);
        *out = Sum(q, Scaled(vol->depth, s));
    } else {
        // With near 1 and far 10 the far plane has normal (0, 0, 1) and distance -10. The offset
        // (-1, -1, -1) gives s = -10 / -1 = 10 and so the corner (-10, -10, -10).
        const double s = (far.distance - KxLVec3fDot(&far.normal, &p)) / KxLVec3fDot(&far.normal, o);
        *out = Sum(p, Scaled(*o, s));
    }
    return out;
}

// The distance runs along depth from projectionPoint, so 0 means the eye in a frustum but the near
// plane in a box. The normal faces the same way as that of the near plane; depth must not be zero.
KxLPlane3f* KxLViewVolumePlaneAtDistance(const KxLViewVolume* vol, KxLPlane3f* plane, double dist) {
    const double length = KxLVec3fLength(&vol->depth);
    return PlaneThrough(plane, KxLVec3fCrossOf(vol->height, vol->width),
                        Sum(vol->projectionPoint, Scaled(vol->depth, dist / length)));
}

// Not a unit vector: its length is the area of the near window, so callers that need a pure
// direction must normalise it.
KxLVec3f* KxLViewVolumeViewDirection(const KxLViewVolume* vol, KxLVec3f* out) {
    *out = KxLVec3fCrossOf(vol->height, vol->width);
    return out;
}

KxLVec3f* KxLViewVolumeDepthVector(const KxLViewVolume* vol, KxLVec3f* out) {
    *out = vol->depth;
    return out;
}

KxLLine3f* KxLViewVolumeProjectionLine(const KxLViewVolume* vol, KxLLine3f* line, const KxLVec2f* ndc) {
    KxLMatrix4f u;
    KxLViewVolumeGetUnprojectMatrix(vol, &u);
    // Device depth 0 lies between the near and far planes, so the unprojected point is inside the
    // volume's depth range and, in a frustum, never at the eye.
    const KxLVec3f device = {ndc->x, ndc->y, 0.0};
    KxLVec3f q;
    KxLMatrix4fTransformPoint(&q, &device, &u);
    if (vol->kind == kOrthographic) {
        // The rays of a box are parallel, so the line starts at the unprojected point, halfway
        // along the depth, and not on the near plane.
        const KxLVec3f direction = KxLVec3fUnitOf(vol->depth);
        return KxLLine3fSetPointDirection(line, &q, &direction);
    }
    KxLVec3f towards;
    KxLVec3fDifference(&towards, &q, &vol->projectionPoint);
    const KxLVec3f direction = KxLVec3fUnitOf(towards);
    return KxLLine3fSetPointDirection(line, &vol->projectionPoint, &direction);
}

KxLLine3f* KxLViewVolumeProjectionLineNormalised(const KxLViewVolume* vol, KxLLine3f* line,
                                                 const KxLVec2f* pos) {
    const KxLVec2f ndc = FromNormalised(pos);
    return KxLViewVolumeProjectionLine(vol, line, &ndc);
}

KxLVec3f* KxLViewVolumePlanePoint(const KxLViewVolume* vol, KxLVec3f* out, const KxLVec2f* ndc, double dist) {
    KxLLine3f line;
    KxLViewVolumeProjectionLine(vol, &line, ndc);
    KxLPlane3f plane;
    KxLViewVolumePlaneAtDistance(vol, &plane, dist);
    // When no intersection is reported, the result falls back to the line's origin: the eye for a
    // frustum, the halfway point for a box. Callers get no sign that this happened.
    if (!KxLLine3fIntersectPlane(&line, &plane, out)) *out = line.origin;
    return out;
}

KxLVec3f* KxLViewVolumePlanePointNormalised(const KxLViewVolume* vol, KxLVec3f* out, const KxLVec2f* pos,
                                            double dist) {
    const KxLVec2f ndc = FromNormalised(pos);
    return KxLViewVolumePlanePoint(vol, out, &ndc, dist);
}
