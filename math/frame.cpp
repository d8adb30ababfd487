// Arcs, frames and oriented points. Every normalisation keeps a zero result zero.
#include "math/frame.h"

#include <cmath>

#include "storage/object_stream.h"

namespace {

KxLVec2f Unit2(double x, double y) {
    KxLVec2f u;
    KxLVec2fSetNormalised(&u, x, y);
    return u;
}

KxLVec3f Negated(const KxLVec3f& v) {
    return {-v.x, -v.y, -v.z};
}

// A perpendicular of n: the smallest component zeroed, the other two swapped and the smaller of
// them negated; ties fall to the earlier case.
KxLVec3f Perpendicular(const KxLVec3f& n) {
    // Swapping two components and negating one makes the dot product with n cancel, as in c * a -
    // a * c. The pair kept includes the largest component, so a non-zero n never gives a zero
    // result. For n = (0, 0, 1) the first case yields (1, 0, 0).
    const double a = n.x, b = n.y, c = n.z;
    const double fa = std::fabs(a), fb = std::fabs(b), fc = std::fabs(c);
    if (fa >= fb && fb <= fc) return fa > fc ? KxLVec3f{-c, 0, a} : KxLVec3f{c, 0, -a};
    if (fa <= fb && fa <= fc) return fb > fc ? KxLVec3f{0, -c, b} : KxLVec3f{0, c, -b};
    return fa > fb ? KxLVec3f{-b, a, 0} : KxLVec3f{b, -a, 0};
}

// The sign of the cross product of the axes. Zero counts as counterclockwise, so a frame with
// parallel or zero axes does too.
bool CounterClockwise(const KxLFrame2f* frame) {
    return frame->xAxis.x * frame->yAxis.y - frame->xAxis.y * frame->yAxis.x >= 0.0;
}

// A quarter turn of d, to the left if ccw and to the right if not: (1, 0) gives (0, 1) or (0, -1).
KxLVec2f SidePerpendicular(const KxLVec2f* d, bool ccw) {
    return ccw ? Unit2(-d->y, d->x) : Unit2(d->y, -d->x);
}

// Maps the point and the two directions by separate functions, into locals first so that op is
// written once all three are done. Directions are normalised afterwards, which drops any scaling,
// but they are not made perpendicular again: a shear changes the angle between them.
template <typename MapPoint, typename MapDirection>
KxLOrientedPoint3f* Transform(KxLOrientedPoint3f* op, MapPoint mapPoint, MapDirection mapDirection) {
    KxLVec3f p, first, second;
    mapPoint(&p, &op->point);
    mapDirection(&first, &op->first);
    mapDirection(&second, &op->second);
    op->point = p;
    op->first = KxLVec3fUnitOf(first);
    op->second = KxLVec3fUnitOf(second);
    return op;
}

}  // namespace

// A unit circle in the xy plane with a sweep of 0, so the arc covers just its start point (1, 0,
// 0).
KxLArc3f* KxLArc3fSetDefault(KxLArc3f* arc) {
    *arc = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 1.0, 0.0};
    return arc;
}

// The start point gives both the x axis and the radius; of the end point just the direction from
// the centre matters, so it need not lie on the circle. The normal is stored as given, not
// normalised. A start equal to the centre leaves a zero radius and zero axes.
double KxLArc3fSetFromPoints(KxLArc3f* arc, const KxLVec3f* centre, const KxLVec3f* start,
                             const KxLVec3f* end, const KxLVec3f* normal) {
    arc->centre = *centre;
    arc->normal = *normal;
    KxLVec3f d;
    KxLVec3fDifference(&d, start, centre);
    arc->xAxis = KxLVec3fUnitOf(d);
    arc->yAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(arc->normal, arc->xAxis));
    arc->radius = KxLVec3fLength(&d);
    // Must come last, because the angle is measured with the centre, normal and x axis set above.
    arc->sweep = KxLArc3fAngleOfPoint(arc, end);
    return arc->sweep;
}

// Keeps the normal the arc already has, so that must be set beforehand, for instance by
// KxLArc3fSetDefault.
double KxLArc3fSetInPlane(KxLArc3f* arc, const KxLVec3f* centre, const KxLVec3f* start, const KxLVec3f* end) {
    const KxLVec3f normal = arc->normal;
    return KxLArc3fSetFromPoints(arc, centre, start, end, &normal);
}

double KxLArc3fAngleOfPoint(const KxLArc3f* arc, const KxLVec3f* p) {
    KxLVec3f d;
    KxLVec3fDifference(&d, p, &arc->centre);
    const KxLVec3f v = KxLVec3fUnitOf(d);
    const double a = KxLVec3fSignedAngle(&arc->xAxis, &v, &arc->normal);
    // Negative angles move up by a full turn, so -pi/2 becomes 3pi/2. Rounding noise down to
    // -1e-16 counts as 0, which keeps a point at the start from landing at the far end of the
    // range.
    if (a < -1e-16) return a + 2.0 * M_PI;
    return a > 0.0 ? a : 0.0;
}

// Tests the angle alone, both ends included; the distance of p from the circle is not looked at.
// out is written only on success, which KxLArc3fIntersectPlane relies on.
bool KxLArc3fContainsAngleOfPoint(const KxLArc3f* arc, const KxLVec3f* p, KxLVec3f* out) {
    const double a = KxLArc3fAngleOfPoint(arc, p);
    if (!(a >= 0.0 && a <= arc->sweep)) return false;
    *out = *p;
    return true;
}

// a is in radians from the x axis towards the y axis and is not held to the sweep.
KxLVec3f* KxLArc3fPointAt(const KxLArc3f* arc, KxLVec3f* out, double a) {
    const double c = arc->radius * std::cos(a), s = arc->radius * std::sin(a);
    *out = {arc->centre.x + c * arc->xAxis.x + s * arc->yAxis.x,
            arc->centre.y + c * arc->xAxis.y + s * arc->yAxis.y,
            arc->centre.z + c * arc->xAxis.z + s * arc->yAxis.z};
    return out;
}

// The derivative of KxLArc3fPointAt by a, so its length is the radius, not 1, when the axes are
// perpendicular unit vectors.
KxLVec3f* KxLArc3fTangentAt(const KxLArc3f* arc, KxLVec3f* out, double a) {
    const double c = arc->radius * std::cos(a), s = arc->radius * std::sin(a);
    *out = {c * arc->yAxis.x - s * arc->xAxis.x, c * arc->yAxis.y - s * arc->xAxis.y,
            c * arc->yAxis.z - s * arc->xAxis.z};
    return out;
}

// Cuts the arc's own plane with the given one, then meets the resulting line with the circle and
// keeps the points within the sweep. The count ends at 0, 1 or 2, and a lone hit is always in
// out1.
bool KxLArc3fIntersectPlane(const KxLArc3f* arc, const KxLPlane3f* plane, int32_t* count, KxLVec3f* out1,
                            KxLVec3f* out2) {
    *count = 0;
    const KxLPlane3f own = {arc->normal, KxLVec3fDot(&arc->normal, &arc->centre)};
    KxLLine3f line;
    if (!KxLPlane3fIntersectPlane(plane, &own, &line)) return false;
    KxLVec3f w;
    KxLVec3fDifference(&w, &line.origin, &arc->centre);
    const double h = KxLVec3fDot(&line.direction, &w);
    // For a unit direction, the points at distance radius from the centre solve t * t + 2 * h * t
    // + w.w - r * r = 0, so t = -h +/- sqrt(disc). With radius 5 and a line origin 3 from the
    // centre at its nearest point, h = 0, disc = 16 and t = 4 or -4.
    const double disc = h * h - (KxLVec3fDot(&w, &w) - arc->radius * arc->radius);
    if (disc < 0.0) return false;
    KxLVec3f* target = out1;
    double t2 = -h;
    if (std::fabs(disc) > KxLMathsEpsilon()) {  // two crossings; within the tolerance a tangent
        KxLVec3f p;
        KxLLine3fPointAt(&line, &p, -h + std::sqrt(disc));
        if (KxLArc3fContainsAngleOfPoint(arc, &p, out1)) ++*count;
        // The second crossing goes to out2 only if the first was kept; otherwise it takes out1 and
        // leaves no gap.
        if (*count >= 1) target = out2;
        t2 = -h - std::sqrt(disc);
    }
    KxLVec3f p;
    // Reached with the second crossing, or with the single touching point at t = -h.
    KxLLine3fPointAt(&line, &p, t2);
    if (KxLArc3fContainsAngleOfPoint(arc, &p, target)) ++*count;
    return *count > 0;
}

// t counts in lengths of the direction, so it is a distance only when that is a unit vector.
KxLVec3f* KxLLine3fPointAt(const KxLLine3f* line, KxLVec3f* out, double t) {
    *out = {line->origin.x + t * line->direction.x, line->origin.y + t * line->direction.y,
            line->origin.z + t * line->direction.z};
    return out;
}

KxLFrame2f* KxLFrame2fInit(KxLFrame2f* frame) {
    *frame = {{0, 0}, {1, 0}, {0, 1}};
    return frame;
}

KxLFrame2f* KxLFrame2fInitNormalised(KxLFrame2f* frame) {
    *frame = {{0, 0}, Unit2(1, 0), Unit2(0, 1)};
    return frame;
}

const KxLVec2f* KxLFrame2fAxis(const KxLFrame2f* frame, int32_t which) {
    return which ? &frame->yAxis : &frame->xAxis;
}

// ref chooses the side of the y axis. For xdir (1, 0) and ref (3, -2) the cross product is -2, so
// the y axis is (0, -1); a ref parallel to xdir counts as counterclockwise.
KxLFrame2f* KxLFrame2fSet(KxLFrame2f* frame, const KxLVec2f* origin, const KxLVec2f* xdir,
                          const KxLVec2f* ref) {
    return KxLFrame2fSetWithSide(frame, origin, xdir, xdir->x * ref->y - xdir->y * ref->x >= 0.0);
}

KxLFrame2f* KxLFrame2fSetWithSide(KxLFrame2f* frame, const KxLVec2f* origin, const KxLVec2f* xdir,
                                  int32_t ccw) {
    // Copied before the origin is written, since xdir may point into this frame. It is stored
    // without normalising; only the y axis is made unit length.
    const KxLVec2f x = *xdir;
    frame->origin = *origin;
    frame->xAxis = x;
    frame->yAxis = SidePerpendicular(&x, ccw != 0);
    return frame;
}

KxLFrame2f* KxLFrame2fSetXAxis(KxLFrame2f* frame, const KxLVec2f* xdir) {
    // The side has to be read before the x axis is replaced, or it would be judged from a mix of
    // old and new axes.
    const bool ccw = CounterClockwise(frame);
    const KxLVec2f x = *xdir;
    frame->xAxis = x;
    frame->yAxis = SidePerpendicular(&x, ccw);
    return frame;
}

KxLFrame2f* KxLFrame2fSetYAxis(KxLFrame2f* frame, const KxLVec2f* ydir) {
    const bool ccw = CounterClockwise(frame);
    const KxLVec2f y = *ydir;
    frame->yAxis = y;
    // Going from y back to x turns the other way, hence the negation: in a counterclockwise frame
    // y = (0, 1) gives x = (1, 0).
    frame->xAxis = SidePerpendicular(&y, !ccw);
    return frame;
}

KxLFrame3f* KxLFrame3fInit(KxLFrame3f* frame) {
    *frame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    return frame;
}

KxLFrame3f* KxLFrame3fInitNormalised(KxLFrame3f* frame) {
    *frame = {{0, 0, 0},
              KxLVec3fUnitOf(KxLVec3f{1, 0, 0}),
              KxLVec3fUnitOf(KxLVec3f{0, 1, 0}),
              KxLVec3fUnitOf(KxLVec3f{0, 0, 1})};
    return frame;
}

const KxLVec3f* KxLFrame3fAxis(const KxLFrame3f* frame, int32_t i) {
    return i == 0 ? &frame->xAxis : (i == 1 ? &frame->yAxis : &frame->zAxis);
}

// A strict test: a frame whose axes lie in one plane or are zero counts as not right-handed.
bool KxLFrame3fIsRightHanded(const KxLFrame3f* frame) {
    const KxLVec3f xy = KxLVec3fCrossOf(frame->xAxis, frame->yAxis);
    return KxLVec3fDot(&frame->zAxis, &xy) > 0.0;
}

// Negating two axes is a half turn about x, so the handedness returned holds before and after.
bool KxLFrame3fTurnOver(KxLFrame3f* frame) {
    const bool rightHanded = KxLFrame3fIsRightHanded(frame);
    frame->yAxis = Negated(frame->yAxis);
    frame->zAxis = Negated(frame->zAxis);
    return rightHanded;
}

// Builds a right-handed frame whose x axis is an arbitrary but repeatable choice. n is stored as
// given, so a unit z axis needs a unit n; a zero n leaves all three axes zero.
KxLFrame3f* KxLFrame3fSetFromNormal(KxLFrame3f* frame, const KxLVec3f* origin, const KxLVec3f* n) {
    const KxLVec3f z = *n;
    frame->origin = *origin;
    frame->zAxis = z;
    frame->xAxis = KxLVec3fUnitOf(Perpendicular(z));
    frame->yAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(z, frame->xAxis));
    return frame;
}

// z is perpendicular to xdir and v, and y lies in their plane on v's side: xdir (1, 0, 0) and v
// (1, 1, 0) give z (0, 0, 1) and y (0, 1, 0). If the two are parallel, y and z become zero.
KxLFrame3f* KxLFrame3fSetFromPlane(KxLFrame3f* frame, const KxLVec3f* origin, const KxLVec3f* xdir,
                                   const KxLVec3f* v) {
    const KxLVec3f x = *xdir, z = KxLVec3fUnitOf(KxLVec3fCrossOf(*xdir, *v));
    frame->origin = *origin;
    frame->xAxis = x;
    frame->zAxis = z;
    frame->yAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(z, x));
    return frame;
}

KxLFrame3f* KxLFrame3fSetOriented(KxLFrame3f* frame, const KxLVec3f* origin, const KxLVec3f* xdir,
                                  const KxLVec3f* v, const KxLVec3f* ref) {
    // Taken before the frame is written, because the arguments may point into it.
    const KxLVec3f side = KxLVec3fCrossOf(*xdir, *v), r = *ref;
    KxLFrame3fSetFromPlane(frame, origin, xdir, v);
    // Turning z alone keeps y on v's side, so the frame becomes left-handed when ref lies on the
    // other side.
    if (KxLVec3fDot(&side, &r) < 0.0) frame->zAxis = Negated(frame->zAxis);
    return frame;
}

KxLFrame3f* KxLFrame3fRead(KxUReadStream* stream, KxLFrame3f* frame) {
    KxLVec3f v[4] = {};
    for (KxLVec3f& vector : v) stream->ReadRealArray(&vector.x, 3);
    // One failed read clears all four vectors, so the frame comes out all zero instead of half
    // read.
    if (stream->error) {
        for (KxLVec3f& vector : v) vector = {};
    }
    return KxLFrame3fSetOriented(frame, &v[0], &v[1], &v[2], &v[3]);
}

KxLFrame3f* KxLFrame3fSetXDirection(KxLFrame3f* frame, const KxLVec3f* d) {
    const bool rightHanded = KxLFrame3fIsRightHanded(frame);
    const KxLVec3f& z = frame->zAxis;
    // Keeps z and takes the part of d perpendicular to it: d (1, 0, 5) with z (0, 0, 1) gives (1,
    // 0, 0). A d along z leaves x and y zero.
    frame->xAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(z, KxLVec3fCrossOf(*d, z)));
    frame->yAxis = rightHanded ? KxLVec3fUnitOf(KxLVec3fCrossOf(z, frame->xAxis))
                               : KxLVec3fUnitOf(KxLVec3fCrossOf(frame->xAxis, z));
    return frame;
}

KxLFrame3f* KxLFrame3fSetYDirection(KxLFrame3f* frame, const KxLVec3f* d) {
    const bool rightHanded = KxLFrame3fIsRightHanded(frame);
    const KxLVec3f& z = frame->zAxis;
    frame->xAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(*d, z));
    frame->yAxis = KxLVec3fUnitOf(KxLVec3fCrossOf(z, frame->xAxis));
    // Flipped after y is worked out from it; earlier, y would point away from d in a left-handed
    // frame.
    if (!rightHanded) frame->xAxis = Negated(frame->xAxis);
    return frame;
}

// Keeps the origin and handedness but chooses x and y afresh, so any earlier turn about the normal
// is lost, even if n equals the old z axis.
KxLFrame3f* KxLFrame3fSetNormal(KxLFrame3f* frame, const KxLVec3f* n) {
    const bool rightHanded = KxLFrame3fIsRightHanded(frame);
    const KxLVec3f origin = frame->origin;
    KxLFrame3fSetFromNormal(frame, &origin, n);
    if (!rightHanded) frame->yAxis = Negated(frame->yAxis);
    return frame;
}

KxLOrientedPoint3f* KxLOrientedPoint3fCopy(KxLOrientedPoint3f* dst, const KxLOrientedPoint3f* src) {
    *dst = *src;
    return dst;
}

// The translation applies to the point alone; directions take just the linear part.
KxLOrientedPoint3f* KxLOrientedPoint3fTransformAffine(KxLOrientedPoint3f* op, const KxLAffine3f* a) {
    return Transform(
        op, [a](KxLVec3f* o, const KxLVec3f* p) { KxLAffine3fTransformPoint(o, p, a); },
        [a](KxLVec3f* o, const KxLVec3f* d) { KxLMatrix3fTransformVector(o, d, &a->linear); });
}

KxLOrientedPoint3f* KxLOrientedPoint3fTransformLinear(KxLOrientedPoint3f* op, const KxLMatrix3f* m) {
    auto map = [m](KxLVec3f* o, const KxLVec3f* v) { KxLMatrix3fTransformVector(o, v, m); };
    return Transform(op, map, map);
}

KxLOrientedPoint3f* KxLOrientedPoint3fTransformMatrix4f(KxLOrientedPoint3f* op, const KxLMatrix4f* m) {
    KxLTransform3f general;
    general.traits = eKxLTraitsGeneral;
    general.matrix = *m;
    return KxLOrientedPoint3fTransformBy(op, &general);
}

KxLOrientedPoint3f* KxLOrientedPoint3fTransformBy(KxLOrientedPoint3f* op, const KxLTransform3f* t) {
    return Transform(
        op, [t](KxLVec3f* o, const KxLVec3f* p) { KxLTransform3f::TransformPoint(o, p, t); },
        [t](KxLVec3f* o, const KxLVec3f* d) { KxLTransform3f::TransformVector(o, d, t); });
}
