// Lines, segments, planes, 2D lines and triangles. Tolerances are read at every call, so a change
// through their setters takes effect at once.
#include "math/line_plane.h"

#include <cmath>
#include <type_traits>

namespace {

// p + t d
KxLVec3f PointAt(const KxLVec3f* p, double t, const KxLVec3f* d) {
    return {p->x + t * d->x, p->y + t * d->y, p->z + t * d->z};
}

KxLVec3f Minus(const KxLVec3f* a, const KxLVec3f* b) {
    return {a->x - b->x, a->y - b->y, a->z - b->z};
}

// Index 0 is x and 1 is y; any other index reads z.
double Component(const KxLVec3f& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

void SetComponent(KxLVec3f* v, int i, double value) {
    (i == 0 ? v->x : (i == 1 ? v->y : v->z)) = value;
}

// Maps origin and origin + direction with a point transform and rebuilds the (renormalised) line.
template <typename Map>
KxLLine3f* TransformThroughPoints(const KxLLine3f* line, KxLLine3f* out, Map map) {
    // Mapping two points instead of the direction lets translation and perspective act correctly.
    // Both images are held in locals before out is written, so out may be the same object as line.
    const KxLVec3f tip = PointAt(&line->origin, 1.0, &line->direction);
    KxLVec3f a, b;
    map(&a, &line->origin);
    map(&b, &tip);
    return KxLLine3fSetThroughPoints(out, &a, &b);
}

// Pull-back by a normal n' and a distance d': the plane (n' / |n'|, d' / |n'|).
KxLPlane3f* Normalised(const KxLVec3f& n, double d, KxLPlane3f* out) {
    // n must not be zero. Dividing both parts by the same length keeps the same set of points:
    // normal (0, 0, 2) with distance 6 becomes the plane z = 3.
    const double length = KxLVec3fLength(&n);
    *out = {{n.x / length, n.y / length, n.z / length}, d / length};
    return out;
}

KxLLine2f* Normalised(const KxLVec2f& n, double d, KxLLine2f* out) {
    const double length = KxLVec2fLength(&n);
    *out = {{n.x / length, n.y / length}, d / length};
    return out;
}

// normal . p - distance at the box corner chosen per axis: the max coordinate where the normal
// component is > 0 when towardsNormal, else the min coordinate (and the reverse for !towardsNormal).
template <typename Plane, typename Box>
double BoxDistance(const Plane* plane, const Box* box, bool towardsNormal) {
    // For normal (1, -1, 0) and a box from 0 to 1 on each axis, the far corner takes x = 1 and y =
    // 0, giving 1 before the distance is subtracted; the near corner takes x = 0 and y = 1, giving
    // -1. A zero component contributes nothing, whichever side is picked.
    auto pick = [towardsNormal](double n, double lo, double hi) {
        return (n > 0.0) == towardsNormal ? hi : lo;
    };
    // Decided at compile time, so the 2D instantiation does not compile the z terms, which
    // KxLVec2f lacks.
    if constexpr (std::is_same_v<Plane, KxLPlane3f>) {
        const KxLVec3f& n = plane->normal;
        return n.x * pick(n.x, box->min.x, box->max.x) + n.y * pick(n.y, box->min.y, box->max.y) +
               n.z * pick(n.z, box->min.z, box->max.z) - plane->distance;
    } else {
        const KxLVec2f& n = plane->normal;
        return n.x * pick(n.x, box->min.x, box->max.x) + n.y * pick(n.y, box->min.y, box->max.y) -
               plane->distance;
    }
}

}  // namespace

// Slides the point along the line to the foot of the perpendicular from the coordinate origin:
// point (3, 4, 0) with direction (1, 0, 0) is stored with origin (0, 4, 0). The direction must
// already be a unit vector, as it is not normalised here. With origin . direction = 0, the
// parameter of a point on the line is simply its dot product with the direction, which the segment
// code below relies on.
KxLLine3f* KxLLine3fSetPointDirection(KxLLine3f* line, const KxLVec3f* point, const KxLVec3f* direction) {
    // Copied first, so that direction may point into the line being written.
    const KxLVec3f d = *direction;
    line->origin = PointAt(point, -KxLVec3fDot(point, &d), &d);
    line->direction = d;
    return line;
}

KxLLine3f* KxLLine3fSetThroughPoints(KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b) {
    const KxLVec3f start = *a;
    const KxLVec3f direction = KxLVec3fUnitOf(Minus(b, a));
    return KxLLine3fSetPointDirection(line, &start, &direction);
}

// A signed distance from the stored origin, provided that the direction is a unit vector; there is
// no division by its squared length.
double KxLLine3fParameterOf(const KxLLine3f* line, const KxLVec3f* p) {
    const KxLVec3f w = Minus(p, &line->origin);
    return KxLVec3fDot(&w, &line->direction);
}

KxLVec3f* KxLLine3fClosestPoint(const KxLLine3f* line, const KxLVec3f* p, KxLVec3f* out) {
    *out = PointAt(&line->origin, KxLLine3fParameterOf(line, p), &line->direction);
    return out;
}

double KxLLine3fDistanceSquared(const KxLLine3f* line, const KxLVec3f* p) {
    KxLVec3f q;
    KxLLine3fClosestPoint(line, p, &q);
    const KxLVec3f d = Minus(p, &q);
    return KxLVec3fDot(&d, &d);
}

// Minimises the distance between the lines by making the connecting vector perpendicular to both,
// which gives two linear equations in t1 and t2. For the x-axis and a line through (3, 0, 1) along
// y: a = c = 1, b = 0, e = -3 and f = 0, so t1 = 3 and t2 = 0. The squared lengths a and c are
// kept, so the directions need not be unit vectors.
int32_t KxLLine3fClosestParameters(const KxLLine3f* l1, const KxLLine3f* l2, double* t1, double* t2) {
    const KxLVec3f& d1 = l1->direction;
    const KxLVec3f& d2 = l2->direction;
    const double a = KxLVec3fDot(&d1, &d1), b = KxLVec3fDot(&d1, &d2), c = KxLVec3fDot(&d2, &d2);
    const KxLVec3f w = Minus(&l1->origin, &l2->origin);
    const double e = KxLVec3fDot(&w, &d1), f = KxLVec3fDot(&w, &d2);
    // Equals the squared length of d1 x d2, so it is zero for parallel lines. The test is for
    // exactly zero, and the outputs are then left unwritten.
    const double det = a * c - b * b;
    if (det == 0.0) return 0;
    *t1 = (b * f - c * e) / det;
    *t2 = (a * f - b * e) / det;
    return 1;
}

int32_t KxLLine3fClosestPoints(const KxLLine3f* l1, const KxLLine3f* l2, KxLVec3f* p1, KxLVec3f* p2) {
    double t1, t2;
    if (!KxLLine3fClosestParameters(l1, l2, &t1, &t2)) return 0;
    *p1 = PointAt(&l1->origin, t1, &l1->direction);
    *p2 = PointAt(&l2->origin, t2, &l2->direction);
    return 1;
}

void KxLLine3fClosestPointsToSegment(const KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b,
                                     KxLVec3f* onLine, KxLVec3f* onSegment) {
    KxLLine3f s;
    KxLLine3fSetThroughPoints(&s, a, b);
    // The parameters of the two segment ends on s. Plain dot products suffice because the origin
    // of s is perpendicular to its direction, and pa <= pb because s runs from a to b.
    const double pa = KxLVec3fDot(&s.direction, a), pb = KxLVec3fDot(&s.direction, b);
    double tL, tS;
    if (KxLLine3fClosestParameters(line, &s, &tL, &tS)) {
        tS = std::fmin(std::fmax(tS, pa), pb);
    } else {
        // On parallel lines every point of the segment is equally far away, so a is taken and
        // projected onto the line.
        tS = pa;
        tL = KxLLine3fParameterOf(line, a);
    }
    const KxLVec3f l = PointAt(&line->origin, tL, &line->direction);
    *onSegment = PointAt(&s.origin, tS, &s.direction);
    *onLine = l;
}

// Solves normal . (origin + t direction) = distance. With normal +z, distance 5, origin z = 1 and
// direction z = 2, t = (5 - 1) / 2 = 2. A line parallel to the plane returns 0 and leaves t
// unwritten, even when it lies in the plane.
int32_t KxLLine3fPlaneParameter(const KxLLine3f* line, const KxLPlane3f* plane, double* t) {
    const double k = KxLVec3fDot(&plane->normal, &line->direction);
    if (k == 0.0) return 0;
    *t = (plane->distance - KxLVec3fDot(&plane->normal, &line->origin)) / k;
    return 1;
}

// Forward is measured from line->origin. For a line built by KxLLine3fSetPointDirection that is
// the foot nearest the coordinate origin, not the point passed in. A negative t has already been
// stored when this returns false.
bool KxLLine3fPlaneParameterForward(const KxLLine3f* line, const KxLPlane3f* plane, double* t) {
    if (!KxLLine3fPlaneParameter(line, plane, t)) return false;
    return *t >= 0.0;
}

int32_t KxLLine3fIntersectPlane(const KxLLine3f* line, const KxLPlane3f* plane, KxLVec3f* out) {
    double t;
    if (!KxLLine3fPlaneParameter(line, plane, &t)) return 0;
    *out = PointAt(&line->origin, t, &line->direction);
    return 1;
}

bool KxLLine3fIntersectPlaneForward(const KxLLine3f* line, const KxLPlane3f* plane, KxLVec3f* out) {
    double t;
    if (!KxLLine3fPlaneParameterForward(line, plane, &t)) return false;
    *out = PointAt(&line->origin, t, &line->direction);
    return true;
}

bool KxLSegment3fIntersectPlane(const KxLSegment3f* segment, const KxLPlane3f* plane, KxLVec3f* out) {
    // Not normalised, so t is a fraction of the segment: from z = 0 to z = 4, the plane z = 1
    // gives t = 0.25.
    const KxLVec3f d = Minus(&segment->end, &segment->start);
    const double k = KxLVec3fDot(&plane->normal, &d);
    if (k == 0.0) return false;
    const double t = (plane->distance - KxLVec3fDot(&plane->normal, &segment->start)) / k;
    // Both ends count as hits. Written as a negated test so that a NaN parameter is rejected too.
    if (!(t >= 0.0 && t <= 1.0)) return false;
    *out = PointAt(&segment->start, t, &d);
    return true;
}

KxLVec3f* KxLSegment3fDirection(const KxLSegment3f* segment, KxLVec3f* out) {
    *out = KxLVec3fUnitOf(Minus(&segment->end, &segment->start));
    return out;
}

// The signed length along the segment's direction from its start. It is not clamped, so it is
// negative behind the start and may exceed the segment's length.
double KxLSegment3fProjectedLength(const KxLSegment3f* segment, const KxLVec3f* p) {
    const KxLVec3f u = KxLVec3fUnitOf(Minus(&segment->end, &segment->start));
    const KxLVec3f w = Minus(p, &segment->start);
    return KxLVec3fDot(&w, &u);
}

int32_t KxLLine3fIntersectTriangle(const KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b,
                                   const KxLVec3f* c, KxLVec3f* hit, KxLVec3f* weights) {
    KxLVec3f n = KxLVec3fCrossOf(Minus(b, a), Minus(c, a));
    // Twice the area of the triangle; one too thin or small to give a reliable normal is turned
    // away.
    const double length = KxLVec3fLength(&n);
    if (length < KxLMathsLengthEpsilon()) return 0;
    KxLVec3fDivide(&n, &n, length);
    const double k = KxLVec3fDot(&n, &line->direction);
    const double tol = KxLMathsEpsilonSquared();
    // k is the cosine between two unit vectors, so a line almost parallel to the triangle's plane
    // is rejected before the division.
    if (-tol < k && k < tol) return 0;
    const KxLVec3f w = Minus(a, &line->origin);
    *hit = PointAt(&line->origin, KxLVec3fDot(&n, &w) / k, &line->direction);
    // hit is already written at this point, so it changes even when the plane is met outside the
    // triangle and the result is 0.
    const KxLVec3f p = *hit;
    return KxLTriangleBarycentric(&p, &n, a, b, c, weights);
}

// For callers that already know the plane parameter and the normal. The normal serves to choose a
// projection axis, so its length does not matter. As above, hit is written even on a miss.
int32_t KxLLine3fPointInTriangleAt(const KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b,
                                   const KxLVec3f* c, const KxLVec3f* normal, double t, KxLVec3f* hit,
                                   KxLVec3f* weights) {
    *hit = PointAt(&line->origin, t, &line->direction);
    const KxLVec3f p = *hit;
    return KxLTriangleBarycentric(&p, normal, a, b, c, weights);
}

// The origin is moved back to the foot of the perpendicular, so a shift along the line's own
// direction leaves the stored line the same apart from rounding.
KxLLine3f* KxLLine3fTranslate(const KxLLine3f* line, const KxLVec3f* v, KxLLine3f* out) {
    const KxLVec3f point = PointAt(&line->origin, 1.0, v);
    const KxLVec3f direction = line->direction;
    return KxLLine3fSetPointDirection(out, &point, &direction);
}

KxLLine3f* KxLLine3fTransformAffine(const KxLLine3f* line, const KxLAffine3f* a, KxLLine3f* out) {
    return TransformThroughPoints(
        line, out, [a](KxLVec3f* o, const KxLVec3f* p) { KxLAffine3fTransformPoint(o, p, a); });
}

KxLLine3f* KxLLine3fTransformLinear(const KxLLine3f* line, const KxLMatrix3f* m, KxLLine3f* out) {
    return TransformThroughPoints(
        line, out, [m](KxLVec3f* o, const KxLVec3f* p) { KxLMatrix3fTransformVector(o, p, m); });
}

KxLLine3f* KxLLine3fTransformMatrix4f(const KxLLine3f* line, const KxLMatrix4f* m, KxLLine3f* out) {
    return TransformThroughPoints(
        line, out, [m](KxLVec3f* o, const KxLVec3f* p) { KxLMatrix4fTransformPoint(o, p, m); });
}

// The mapped direction is not renormalised, so m must preserve lengths. For other matrices use
// KxLLine3fTransformLinear, which rebuilds the direction.
KxLLine3f* KxLLine3fRotate(const KxLLine3f* line, const KxLMatrix3f* m, KxLLine3f* out) {
    KxLVec3f origin, direction;
    KxLMatrix3fTransformVector(&origin, &line->origin, m);
    KxLMatrix3fTransformVector(&direction, &line->direction, m);
    return KxLLine3fSetPointDirection(out, &origin, &direction);
}

// The normal follows the right-hand rule: a, b, c run counter-clockwise when seen from its tip.
// The points (0, 0, 3), (1, 0, 3) and (0, 1, 3) give normal +z and distance 3. Collinear points
// return 0 and leave the plane unchanged.
int32_t KxLPlane3fFromPoints(KxLPlane3f* plane, const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* c) {
    KxLVec3f n = KxLVec3fCrossOf(Minus(b, a), Minus(c, a));
    const double length = KxLVec3fLength(&n);
    if (length == 0.0) return 0;
    KxLVec3fDivide(&n, &n, length);
    *plane = {n, KxLVec3fDot(&n, a)};
    return 1;
}

// Steps back along the normal by the signed distance, which needs a unit normal.
KxLVec3f* KxLPlane3fClosestPoint(const KxLPlane3f* plane, const KxLVec3f* p, KxLVec3f* out) {
    *out = PointAt(p, -(KxLVec3fDot(&plane->normal, p) - plane->distance), &plane->normal);
    return out;
}

// Both parts must change sign together: the plane keeps its points while its front and back swap.
KxLPlane3f* KxLPlane3fNegate(KxLPlane3f* plane) {
    KxLVec3fNegate(&plane->normal, &plane->normal);
    plane->distance = -plane->distance;
    return plane;
}

// A negative result means that the whole box lies behind the plane; a positive result from
// KxLPlane3fBoxMinDistance means that it lies wholly in front.
double KxLPlane3fBoxMaxDistance(const KxLPlane3f* plane, const KxLBox3f* box) {
    return BoxDistance(plane, box, true);
}

double KxLPlane3fBoxMinDistance(const KxLPlane3f* plane, const KxLBox3f* box) {
    return BoxDistance(plane, box, false);
}

// The distance comparison is strict, so a distTol of 0 rejects even identical planes.
bool KxLPlane3fNear(const KxLPlane3f* a, const KxLPlane3f* b, double angleTol, double distTol) {
    return KxLVec3fWithinAngle(&a->normal, &b->normal, angleTol) &&
           std::fabs(a->distance - b->distance) < distTol;
}

bool KxLPlane3fIntersectPlane(const KxLPlane3f* a, const KxLPlane3f* b, KxLLine3f* line) {
    const KxLVec3f& na = a->normal;
    const KxLVec3f& nb = b->normal;
    const KxLVec3f unitB = KxLVec3fUnitOf(nb);
    const double tol = KxLMathsEpsilonSquared();
    // Opposite normals are parallel too: the formula below would divide by zero for them.
    if (KxLVec3fWithinAngle(&na, &unitB, tol) || 1.0 + KxLVec3fDot(&na, &unitB) <= tol) return false;
    // Looks for the point as fa na + fb nb, for unit normals. For the planes x = 2 and y = 3: l =
    // 0, s = 1 and g = -1, so fa = 2, fb = 3 and the point is (2, 3, 0). Being a combination of
    // the normals, it is already perpendicular to the line's direction.
    const double l = KxLVec3fDot(&na, &nb), s = KxLVec3fDot(&nb, &nb);
    const double g = l * l - s * KxLVec3fDot(&na, &na);
    const double fb = (l * a->distance - s * b->distance) / g;
    const double fa = (l * b->distance - s * a->distance) / g;
    const KxLVec3f point = {fb * nb.x + fa * na.x, fb * nb.y + fa * na.y, fb * nb.z + fa * na.z};
    const KxLVec3f direction = KxLVec3fUnitOf(KxLVec3fCrossOf(na, nb));
    KxLLine3fSetPointDirection(line, &point, &direction);
    return true;
}

int32_t KxLPlane3fIntersectionLine(const KxLPlane3f* a, const KxLPlane3f* b, KxLLine3f* out) {
    const KxLVec3f& na = a->normal;
    const KxLVec3f& nb = b->normal;
    const KxLVec3f c = KxLVec3fCrossOf(na, nb);
    const double length = KxLVec3fLength(&c);
    // For unit normals this length is the sine of the angle between them, so equal and opposite
    // normals are both caught here.
    if (length <= KxLMathsEpsilonSquared()) return 0;
    const double ax = std::fabs(c.x), ay = std::fabs(c.y), az = std::fabs(c.z);
    // l is the axis along which the line runs most strongly, so fixing that coordinate at 0 is
    // possible and the divisor below is as large as it can be. g and h follow in cyclic order,
    // which keeps the signs of the cross product right.
    int l, g, h;
    if (ax >= ay && ax >= az) {
        l = 0, g = 1, h = 2;
    } else if (ax <= ay && ay >= az) {
        l = 1, g = 2, h = 0;
    } else {
        l = 2, g = 0, h = 1;
    }
    // Solves the two plane equations for the remaining coordinates. For x = 2 and y = 3 the cross
    // product is (0, 0, 1), so l = 2 and p = (2, 3, 0). The origin is where coordinate l is zero,
    // which in general is not the foot of the perpendicular that KxLLine3fSetPointDirection
    // stores.
    KxLVec3f p;
    SetComponent(&p, l, 0.0);
    SetComponent(&p, g, (a->distance * Component(nb, h) - b->distance * Component(na, h)) / Component(c, l));
    SetComponent(&p, h, (b->distance * Component(na, g) - a->distance * Component(nb, g)) / Component(c, l));
    *out = {p, {c.x / length, c.y / length, c.z / length}};
    return 1;
}

// Maps the normal as an ordinary vector, and q, a point on the plane, to find the new distance.
// The normal stays perpendicular to the mapped plane for rotations, reflections and uniform
// scales, but not for shears or uneven scales. Doubling z = 3 maps q to (0, 0, 6), giving z = 6.
KxLPlane3f* KxLPlane3fTransformLinear(const KxLPlane3f* plane, const KxLMatrix3f* m, KxLPlane3f* out) {
    KxLVec3f q, n, mq;
    KxLVec3fScale(&q, &plane->normal, plane->distance);
    KxLMatrix3fTransformVector(&n, &plane->normal, m);
    n = KxLVec3fUnitOf(n);
    KxLMatrix3fTransformVector(&mq, &q, m);
    *out = {n, KxLVec3fDot(&n, &mq)};
    return out;
}

// Finds the plane of points that m sends onto the given one. Moving the matrix across the dot
// product applies it to the normal from the other side, so no inverse is needed. For a scale by 2,
// the plane z = 6 gives normal (0, 0, 2) and distance 6, hence z = 3.
KxLPlane3f* KxLPlane3fPreimageLinear(const KxLPlane3f* plane, const KxLMatrix3f* m, KxLPlane3f* out) {
    KxLVec3f n;
    KxLMatrix3fTransformColumn(&n, m, &plane->normal);
    return Normalised(n, plane->distance, out);
}

KxLPlane3f* KxLPlane3fPreimageAffine(const KxLPlane3f* plane, const KxLAffine3f* a, KxLPlane3f* out) {
    KxLVec3f n;
    KxLMatrix3fTransformColumn(&n, &a->linear, &plane->normal);
    // The translation's share of normal . p is constant, so it moves into the distance: doubling
    // and then adding 1 to z, the plane z = 7 gives (0, 0, 2) with 7 - 1 = 6, hence z = 3.
    return Normalised(n, plane->distance - KxLVec3fDot(&plane->normal, &a->translation), out);
}

KxLPlane3f* KxLPlane3fPreimageMatrix4f(const KxLPlane3f* plane, const KxLMatrix4f* m, KxLPlane3f* out) {
    const KxLVec3f& n = plane->normal;
    // The coefficients of x, y, z and 1 after substituting the mapped point. The equation is
    // multiplied through by w, which is why the distance is paired with the fourth element of each
    // group. The constant term changes sides, so it is passed on as -c[3].
    double c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = n.x * m->m[4 * k] + n.y * m->m[4 * k + 1] + n.z * m->m[4 * k + 2] -
               plane->distance * m->m[4 * k + 3];
    return Normalised(KxLVec3f{c[0], c[1], c[2]}, -c[3], out);
}

KxLPlane3f* KxLPlane3fPreimageTranslation(const KxLPlane3f* plane, const KxLVec3f* v, KxLPlane3f* out) {
    *out = {plane->normal, plane->distance + KxLVec3fDot(&plane->normal, v)};
    return out;
}

bool KxLLine2fNear(const KxLLine2f* a, const KxLLine2f* b, double angleTol, double distTol) {
    return KxLVec2fWithinAngle(&a->normal, &b->normal, angleTol) &&
           std::fabs(a->distance - b->distance) < distTol;
}

double KxLLine2fBoxMaxDistance(const KxLLine2f* line, const KxLBox2f* box) {
    return BoxDistance(line, box, true);
}

double KxLLine2fBoxMinDistance(const KxLLine2f* line, const KxLBox2f* box) {
    return BoxDistance(line, box, false);
}

// The 2D form of KxLPlane3fTransformLinear, with the same limit to rotations, reflections and
// uniform scales.
KxLLine2f* KxLLine2fTransformLinear(const KxLLine2f* line, const KxLMatrix2f* m, KxLLine2f* out) {
    KxLVec2f q, n, mq;
    KxLVec2fScale(&q, &line->normal, line->distance);
    KxLMatrix2fTransformVector(&n, &line->normal, m);
    KxLVec2fSetNormalised(&n, n.x, n.y);
    KxLMatrix2fTransformVector(&mq, &q, m);
    *out = {n, KxLVec2fDot(&n, &mq)};
    return out;
}

// As for planes, the normal is carried back through the linear part and the translation is taken
// out of the distance.
KxLLine2f* KxLLine2fPreimageAffine(const KxLLine2f* line, const KxLAffine2f* a, KxLLine2f* out) {
    KxLVec2f n;
    KxLMatrix2fTransformColumn(&n, &a->linear, &line->normal);
    return Normalised(n, line->distance - KxLVec2fDot(&line->normal, &a->translation), out);
}

KxLLine2f* KxLLine2fPreimageLinear(const KxLLine2f* line, const KxLMatrix2f* m, KxLLine2f* out) {
    KxLVec2f n;
    KxLMatrix2fTransformColumn(&n, m, &line->normal);
    return Normalised(n, line->distance, out);
}

// Tests the triangle's size first, because KxLTriangleBarycentric needs a usable normal and does
// no such check itself.
int32_t KxLTriangleContainsPoint(const KxLVec3f* p, const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* c,
                                 KxLVec3f* weights) {
    const KxLVec3f cross = KxLVec3fCrossOf(Minus(b, a), Minus(c, a));
    if (KxLVec3fLength(&cross) < KxLMathsLengthEpsilon()) return 0;
    const KxLVec3f n = KxLVec3fUnitOf(cross);
    return KxLTriangleBarycentric(p, &n, a, b, c, weights);
}

// Writes p - a as o (b - a) + m (c - a) in two coordinates. For a = (0, 0, 0), b = (4, 0, 0), c =
// (0, 4, 0) and p = (1, 2, 0): den = 16, m = 8 / 16 = 0.5 and o = 1 / 4 = 0.25, so the weights of
// a, b and c are 0.25, 0.25 and 0.5. An offset of p along the dropped axis goes unnoticed, so p
// should lie in the triangle's plane.
int32_t KxLTriangleBarycentric(const KxLVec3f* p, const KxLVec3f* n, const KxLVec3f* a, const KxLVec3f* b,
                               const KxLVec3f* c, KxLVec3f* weights) {
    // Drops the axis where the normal is largest, so the projected triangle keeps as much area as
    // possible and does not collapse edge-on.
    const double nx = std::fabs(n->x), ny = std::fabs(n->y), nz = std::fabs(n->z);
    int u, v;
    if (nx > ny && nx > nz) {
        u = 1, v = 2;
    } else if (ny > nz) {
        u = 2, v = 0;
    } else {
        u = 0, v = 1;
    }
    const KxLVec3f e1 = Minus(b, a), e2 = Minus(c, a), q = Minus(p, a);
    const double e1u = Component(e1, u), e1v = Component(e1, v);
    const double e2u = Component(e2, u), e2v = Component(e2, v);
    const double qu = Component(q, u), qv = Component(q, v);
    const double den = e2v * e1u - e1v * e2u;
    if (den == 0.0) return 0;
    const double m = (e1u * qv - e1v * qu) / den;
    if (!(m >= 0.0 && m <= 1.0)) return 0;
    double o;
    // Either coordinate gives o once m is known; v is used unless b - a hardly extends along it,
    // which would make the division unstable.
    if (std::fabs(e1v) > KxLMathsLengthEpsilon())
        o = (qv - e2v * m) / e1v;
    else if (e1u != 0.0)
        o = (qu - e2u * m) / e1u;
    else
        return 0;
    // Edges and corners count as inside. weights may be null and is written on success alone.
    if (!(o >= 0.0) || !(o + m <= 1.0)) return 0;
    if (weights) *weights = {1.0 - (o + m), o, m};
    return 1;
}

// Returns how many roots were stored; r2 is set when the result is 2. For 1, -3, 2 the
// discriminant is 1, so r1 = (1 + 3) / 2 = 2 and r2 = 2 / (2 * 1) = 1.
int32_t KxLSolveQuadratic(double a, double b, double c, double* r1, double* r2) {
    if (a != 0.0 && c != 0.0) {
        const double d = b * b - 4.0 * a * c;
        if (d < 0.0) return 0;
        if (d == 0.0) {
            *r1 = b / (-2.0 * a);
            return 1;
        }
        // The root of larger magnitude first (no cancellation), refined by one Newton step.
        double r = ((b > 0.0 ? -std::sqrt(d) : std::sqrt(d)) - b) / (2.0 * a);
        // f is the derivative at r; where it is zero the Newton step is skipped. The second root
        // then comes from the product of the roots, c / a, and r cannot be zero there because c is
        // not.
        const double f = 2.0 * a * r + b;
        if (f != 0.0) r = r - (a * r * r + b * r + c) / f;
        *r1 = r;
        *r2 = c / (r * a);
        return 2;
    }
    // c is 0 here, so x factors out: one root is 0 and the other, when b is not 0, is -b / a.
    if (a != 0.0) {
        *r1 = 0.0;
        if (b != 0.0) {
            *r2 = -(b / a);
            return 2;
        }
        return 1;
    }
    if (b != 0.0) {
        *r1 = -(c / b);
        return 1;
    }
    // With a and b both 0 no root is reported, even when c is 0 and every x would satisfy the
    // equation.
    return 0;
}

// The smallest power of two not below n: 5 gives 8, and 8 gives 8. Above 2^30 the next power does
// not fit in int32_t, so the result is 0, as it is for n = 0. A negative n skips the loop and
// gives 1.
int32_t KxLNextPowerOfTwo(int32_t n) {
    if (n == 0 || n > (1 << 30)) return 0;
    int32_t p = 1;
    while (p < n) p <<= 1;
    return p;
}
