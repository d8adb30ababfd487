// Pick frustums: moving them into local spaces and the clip-and-hit tests of boxes, points,
// segments and triangles. Nothing allocates: a clipped triangle lives in nine vertex records.
#include "math/pick_frustum.h"

#include <cmath>

#include "math/matrix_inverse.h"
#include "runtime/component.h"
#include "runtime/error.h"

namespace {

KxUComponent g_pick_frustum_component;

// Positions of the near and far planes in the frustum's plane array; depths are measured from
// planes[4].
constexpr int kNear = 4;
constexpr int kFar = 5;
// Feature bits of the three corners. The low three bits name edges and each is shared by the two
// corners of that edge: A & B is 0x01, B & C is 0x02, C & A is 0x04. The bits 0x10, 0x20 and 0x40
// belong to one corner each. Intersecting the features of two neighbours therefore yields the edge
// they lie on.
constexpr uint32_t kCornerA = 0x15, kCornerB = 0x23, kCornerC = 0x46;

// Normals point into the frustum, so a negative result means outside and 0 counts as inside. With
// normal (0, 0, 1) and distance 2, a point at z = 5 gives 3.
double SignedDistance(const KxLPlane3f& plane, const KxLVec3f& p) {
    return KxLVec3fDot(&plane.normal, &p) - plane.distance;
}

// Grows from the near plane into the frustum. Needs planes[4] to be set, so a frustum given fewer
// than five planes has no meaningful depth.
double Depth(const KxLPickFrustum* f, const KxLVec3f& p) {
    return SignedDistance(f->planes[kNear], p);
}

// The box corner furthest along n (towards) or against it.
KxLVec3f Corner(const KxLVec3f& n, const KxLBox3f* box, bool towards) {
    // For n = (1, -1, 0) and a box from 0 to 2 on each axis, towards picks (2, 0, 0) with dot
    // product 2, and against picks (0, 2, 2) with -2. An axis where n is 0 may take either end,
    // since it adds nothing to the distance.
    auto pick = [towards](double c, double lo, double hi) { return (c > 0.0) == towards ? hi : lo; };
    return {pick(n.x, box->min.x, box->max.x), pick(n.y, box->min.y, box->max.y),
            pick(n.z, box->min.z, box->max.z)};
}

// Moves planes, eye and pick line, then turns an inverted frustum back when asked.
template <typename Plane, typename Eye, typename Line>
KxLPickFrustum* Move(KxLPickFrustum* f, Plane plane, Eye eye, Line line, bool check) {
    for (int i = 0; i < f->count; ++i) {
        // The callbacks read from one record and write to another, so the old value is copied out
        // before its slot is overwritten.
        const KxLPlane3f old = f->planes[i];
        plane(&old, &f->planes[i]);
    }
    // The eye has a meaning only in a perspective frustum; otherwise it is left as it is.
    if (f->perspective) {
        const KxLVec3f old = f->eye;
        eye(&old, &f->eye);
    }
    const KxLLine3f old = f->pickLine;
    line(&old, &f->pickLine);
    if (check) KxLPickFrustumCheckOrientation(f);
    return f;
}

double LineDistanceSquared(const KxLPickFrustum* f, const KxLVec3f& p) {
    return KxLLine3fDistanceSquared(&f->pickLine, &p);
}

// Fields that were not requested keep their former values. The distance is the depth from the near
// plane, even when the hit was chosen by its distance to the pick line.
void WriteHit(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f& hit) {
    if (query->request & eKxLPickWantPoint) query->hitPoint = hit;
    if (query->request & eKxLPickWantDistance) query->distance = Depth(f, hit);
}

// A mask of 0 accepts every vertex, which the callers use as the last resort after snapping.
bool Meets(const KxLPickVertex* v, uint32_t mask) {
    return mask == 0 || (v->features & mask) != 0;
}

// The midpoint of a clipped segment, only when it lies in the clipped part.
bool Midpoint(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& aOut, const KxLVec3f& bOut, bool clipped,
              KxLVec3f* mid) {
    if (!clipped) {
        *mid = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0, (a.z + b.z) / 2.0};
        return true;
    }
    // The parameter along the segment is worked out on the axis with the largest extent, which
    // avoids dividing by a tiny or zero difference. If even that is 0 the segment is a point and
    // has no midpoint to offer.
    const double d[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
    int k = 0;
    if (std::fabs(d[1]) > std::fabs(d[0])) {
        k = 1;
        if (std::fabs(d[2]) > std::fabs(d[1])) k = 2;
    } else if (std::fabs(d[2]) > std::fabs(d[0])) {
        k = 2;
    }
    if (d[k] == 0.0) return false;
    const double start[3] = {a.x, a.y, a.z}, from[3] = {aOut.x, aOut.y, aOut.z},
                 to[3] = {bOut.x, bOut.y, bOut.z};
    // The clipped part has to span the parameter 0.5. For a segment from 0 to 10 clipped to 6..10
    // the start is at 0.6, so the midpoint 5 was cut away and is refused.
    if ((from[k] - start[k]) / d[k] > 0.5 || (to[k] - start[k]) / d[k] < 0.5) return false;
    *mid = {a.x + 0.5 * d[0], a.y + 0.5 * d[1], a.z + 0.5 * d[2]};
    return true;
}

}  // namespace

// KxUError is started only after the component's Init succeeds; Terminate likewise ends it only
// when the component's Term answers true, so the two have to be called in pairs.
int32_t KxLPick::Initialise() {
    if (!KxUComponent::Init(&g_pick_frustum_component, "KxLPick")) return false;
    KxUError::Init();
    return true;
}

int32_t KxLPick::IsInitialised() {
    // Answers the count itself, so test it for non-zero rather than for 1.
    return g_pick_frustum_component.initCount;
}

void KxLPick::Terminate() {
    if (!KxUComponent::Term(&g_pick_frustum_component)) return;
    KxUError::Term();
}

KxLPickFrustum* KxLPickFrustumInit(KxLPickFrustum* f, const KxLViewVolume* vol) {
    f->count = 6;
    KxLViewVolumeGetPlanes(vol, f->planes);
    f->perspective = vol->kind == 0 ? 1 : 0;
    // Without perspective the eye is just a filler; back-face culling then takes the near plane's
    // normal as the viewing direction.
    f->eye = f->perspective ? vol->projectionPoint : KxLVec3f{0.0, 0.0, 0.0};
    const KxLVec2f centre = {0.0, 0.0};
    KxLViewVolumeProjectionLine(vol, &f->pickLine, &centre);
    // Has to be set before the check, which returns at once without it.
    f->autoOrient = 1;
    KxLPickFrustumCheckOrientation(f);
    return f;
}

// Clamps n to 0..6, the size of the plane array. The pick line is not touched, so requests that
// choose by the line depend on what it held before. Perspective goes off because no eye is given,
// and orientation checks go off because these planes need not include a near and far pair.
KxLPickFrustum* KxLPickFrustumSetPlanes(KxLPickFrustum* f, const KxLPlane3f* planes, int32_t n) {
    if (n < 0) n = 0;
    if (n > 6) n = 6;
    for (int32_t i = 0; i < n; ++i) f->planes[i] = planes[i];
    f->count = n;
    f->perspective = 0;
    f->autoOrient = 0;
    return f;
}

KxLPickFrustum* KxLPickFrustumCopy(KxLPickFrustum* dst, const KxLPickFrustum* src) {
    *dst = *src;
    return dst;
}

// Scaling by a negative factor keeps the normals but turns the inside out. With near normal (0, 0,
// 1), distance 1, and far normal (0, 0, -1), distance -10, a factor of -1 gives distances -1 and
// 10. The near plane's point q is then (0, 0, -1), at -9 from the far plane, so the planes are
// negated. This relies on unit normals and on all six planes being filled.
void KxLPickFrustumCheckOrientation(KxLPickFrustum* f) {
    if (!f->autoOrient) return;
    const KxLPlane3f& nearPlane = f->planes[kNear];
    KxLVec3f q;
    KxLVec3fScale(&q, &nearPlane.normal, nearPlane.distance);
    if (SignedDistance(f->planes[kFar], q) < 0.0)
        for (KxLPlane3f& plane : f->planes) KxLPlane3fNegate(&plane);
}

// Needs no orientation check: a rotation keeps the near plane on the inner side of the far plane.
KxLPickFrustum* KxLPickFrustumRotate(KxLPickFrustum* f, const KxLMatrix3f* m) {
    return Move(
        f, [m](const KxLPlane3f* p, KxLPlane3f* o) { KxLPlane3fTransformLinear(p, m, o); },
        [m](const KxLVec3f* e, KxLVec3f* o) { KxLMatrix3fTransformVector(o, e, m); },
        [m](const KxLLine3f* l, KxLLine3f* o) { KxLLine3fRotate(l, m, o); }, false);
}

KxLPickFrustum* KxLPickFrustumScale(KxLPickFrustum* f, double s) {
    return Move(
        f,
        [s](const KxLPlane3f* p, KxLPlane3f* o) {
            *o = {p->normal, p->distance * s};
        },
        [s](const KxLVec3f* e, KxLVec3f* o) { KxLVec3fScale(o, e, s); },
        [s](const KxLLine3f* l, KxLLine3f* o) {
            KxLVec3fScale(&o->origin, &l->origin, s);
            // Scaling about the origin moves a line parallel to itself, so the direction stays and
            // only its origin is scaled.
            o->direction = l->direction;
        },
        true);
}

// A plane's distance grows by the part of v along its normal: normal (0, 0, 1) with distance 2,
// moved by (0, 0, 3), ends at 5.
KxLPickFrustum* KxLPickFrustumTranslate(KxLPickFrustum* f, const KxLVec3f* v) {
    return Move(
        f,
        [v](const KxLPlane3f* p, KxLPlane3f* o) {
            *o = {p->normal, p->distance + KxLVec3fDot(&p->normal, v)};
        },
        [v](const KxLVec3f* e, KxLVec3f* o) { KxLVec3fAdd(o, e, v); },
        [v](const KxLLine3f* l, KxLLine3f* o) { KxLLine3fTranslate(l, v, o); }, false);
}

// Points and lines go forward through the map, but a plane is moved by taking its preimage under
// the inverse; this keeps it right under shear and uneven scale, where the normal does not turn
// the way a vector does. The map therefore has to be invertible.
KxLPickFrustum* KxLPickFrustumTransformAffine(KxLPickFrustum* f, const KxLAffine3f* a) {
    KxLAffine3f inverse;
    KxLAffine3fInverse(a, &inverse);
    return Move(
        f, [&inverse](const KxLPlane3f* p, KxLPlane3f* o) { KxLPlane3fPreimageAffine(p, &inverse, o); },
        [a](const KxLVec3f* e, KxLVec3f* o) { KxLAffine3fTransformPoint(o, e, a); },
        [a](const KxLLine3f* l, KxLLine3f* o) { KxLLine3fTransformAffine(l, a, o); }, true);
}

KxLPickFrustum* KxLPickFrustumTransformLinear(KxLPickFrustum* f, const KxLMatrix3f* m) {
    KxLMatrix3f inverse;
    KxLMatrix3fInverse(m, &inverse);
    return Move(
        f, [&inverse](const KxLPlane3f* p, KxLPlane3f* o) { KxLPlane3fPreimageLinear(p, &inverse, o); },
        [m](const KxLVec3f* e, KxLVec3f* o) { KxLMatrix3fTransformVector(o, e, m); },
        [m](const KxLLine3f* l, KxLLine3f* o) { KxLLine3fTransformLinear(l, m, o); }, true);
}

KxLPickFrustum* KxLPickFrustumTransformMatrix4f(KxLPickFrustum* f, const KxLMatrix4f* m) {
    KxLMatrix4f inverse;
    KxLMatrix4fInverse(m, &inverse);
    return Move(
        f, [&inverse](const KxLPlane3f* p, KxLPlane3f* o) { KxLPlane3fPreimageMatrix4f(p, &inverse, o); },
        [m](const KxLVec3f* e, KxLVec3f* o) { KxLMatrix4fTransformPoint(o, e, m); },
        [m](const KxLLine3f* l, KxLLine3f* o) { KxLLine3fTransformMatrix4f(l, m, o); }, true);
}

// inverse has to be the inverse of t: the planes use one and the eye and pick line the other, so a
// mismatch would tear the frustum apart. Callers that move many frustums by one transform can work
// the inverse out once and pass it here.
KxLPickFrustum* KxLPickFrustumTransformBy(KxLPickFrustum* f, const KxLTransform3f* t,
                                          const KxLTransform3f* inverse) {
    return Move(
        f, [inverse](const KxLPlane3f* p, KxLPlane3f* o) { KxLPlane3fPreimageBy(p, o, inverse); },
        [t](const KxLVec3f* e, KxLVec3f* o) { KxLTransform3f::TransformPoint(o, e, t); },
        [t](const KxLLine3f* l, KxLLine3f* o) { KxLLine3fTransformBy(l, o, t); }, true);
}

KxLPickFrustum* KxLPickFrustumTransformByInverting(KxLPickFrustum* f, const KxLTransform3f* t) {
    KxLTransform3f inverse;
    KxLTransform3f::Inverse(t, &inverse);
    return KxLPickFrustumTransformBy(f, t, &inverse);
}

// Answers 1 when the box lies wholly outside a plane named in the mask, else 0. A 0 is no proof of
// contact, as a box near a frustum corner can be outside without one plane showing it. On 0 the
// mask loses the planes the box lies wholly inside of, so the box's contents need not be tested
// against them: 0x3F with planes 0 and 4 settled becomes 0x2E. On 1 the mask is left alone.
int32_t KxLPickFrustumTestBox(const KxLPickFrustum* f, const KxLBox3f* box, uint32_t* mask) {
    uint32_t m = *mask;
    for (int i = 0; i < f->count; ++i) {
        const uint32_t bit = 1u << i;
        if (!(m & bit)) continue;
        const KxLPlane3f& plane = f->planes[i];
        if (SignedDistance(plane, Corner(plane.normal, box, true)) < 0.0) return 1;
        if (SignedDistance(plane, Corner(plane.normal, box, false)) > 0.0) m &= ~bit;
    }
    *mask = m;
    return 0;
}

// The corner furthest along the near normal bounds the depth of the whole box; the result is
// negative when the box lies entirely in front of the near plane.
double KxLPickFrustumBoxMaxDepth(const KxLPickFrustum* f, const KxLBox3f* box) {
    const KxLPlane3f& plane = f->planes[kNear];
    return SignedDistance(plane, Corner(plane.normal, box, true));
}

double KxLPickFrustumBoxMinDepth(const KxLPickFrustum* f, const KxLBox3f* box) {
    const KxLPlane3f& plane = f->planes[kNear];
    return SignedDistance(plane, Corner(plane.normal, box, false));
}

// Bits set in skip are left out of both the test and the result, the opposite sense to a query's
// planeMask, which callers therefore invert.
uint32_t KxLPickFrustumOutsideMask(const KxLPickFrustum* f, const KxLVec3f* p, uint32_t skip) {
    uint32_t mask = 0;
    for (int i = 0; i < f->count; ++i) {
        const uint32_t bit = 1u << i;
        if (!(skip & bit) && SignedDistance(f->planes[i], *p) < 0.0) mask |= bit;
    }
    return mask;
}

int32_t KxLPickFrustumTestPoint(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* p) {
    if (KxLPickFrustumOutsideMask(f, p, ~query->planeMask)) return 0;
    const double depth = Depth(f, *p);
    if ((query->request & eKxLPickDepthLimit) && query->depthLimit > depth) return 0;
    query->result = eKxLPickInside;
    WriteHit(f, query, *p);
    return 1;
}

// Answers 0 when the segment is wholly inside, 1 when it was clipped and 2 when it is outside.
// maskA and maskB describe the original ends, not the clipped ones, so a non-zero mask tells the
// caller that this end was cut off. Both may be null.
int32_t KxLPickFrustumClipSegment(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                  const KxLVec3f* b, KxLVec3f* aOut, KxLVec3f* bOut, uint32_t* maskA,
                                  uint32_t* maskB) {
    // Copied first, so that the outputs may share storage with the inputs.
    const KxLVec3f start = *a, end = *b;
    *aOut = start;
    *bOut = end;
    uint32_t ma = 0, mb = 0;
    for (int i = 0; i < f->count; ++i) {
        const uint32_t bit = 1u << i;
        if (!(query->planeMask & bit)) continue;
        if (SignedDistance(f->planes[i], start) < 0.0) ma |= bit;
        if (SignedDistance(f->planes[i], end) < 0.0) mb |= bit;
        // Both ends outside the same plane put the whole segment outside. The masks written here
        // cover just the planes tested so far.
        if (ma & mb & bit) {
            if (maskA) *maskA = ma;
            if (maskB) *maskB = mb;
            return 2;
        }
    }
    if (maskA) *maskA = ma;
    if (maskB) *maskB = mb;
    KxLLine3f line;
    KxLLine3fSetThroughPoints(&line, &start, &end);
    // The planes that separate the two ends. If there is one, the ends differ, so the line through
    // them is well defined; a segment of zero length has either been refused above or is wholly
    // inside.
    uint32_t e = query->planeMask & (ma | mb);
    if (e == 0) {
        query->result = eKxLPickInside;
        return 0;
    }
    query->result = 0;
    for (int j = 0; j < f->count; ++j) {
        const uint32_t g = 1u << j;
        if (!(e & g)) continue;
        KxLVec3f p;
        if (!KxLLine3fIntersectPlane(&line, &f->planes[j], &p)) continue;  // parallel: skipped
        // Retest the new point only against later planes that still matter. The current plane is
        // skipped because rounding could put the point just outside it. With e = 0x0D at plane 2,
        // planes 0, 1 and 2 are behind us and only plane 3 is tested.
        const uint32_t skip = (g - 1) | ~e | g;
        if (ma & g) {
            *aOut = p;
            ma = KxLPickFrustumOutsideMask(f, aOut, skip);
        } else {
            *bOut = p;
            mb = KxLPickFrustumOutsideMask(f, bOut, skip);
        }
        // Both ends are now outside a common remaining plane: the segment passes by a corner of
        // the frustum without entering it.
        if (ma & mb) return 2;
        // Drops the planes that moving an end has already settled, so that in the next rounds an
        // end not marked in ma has to be marked in mb.
        e &= ma | mb;
    }
    return 1;
}

int32_t KxLPickFrustumTestSegment(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                  const KxLVec3f* b) {
    KxLVec3f aOut, bOut;
    uint32_t ma = 0, mb = 0;
    if (KxLPickFrustumClipSegment(f, query, a, b, &aOut, &bOut, &ma, &mb) == 2) return 0;
    query->result |= 1;
    const uint32_t request = query->request;
    // Without a request for a point or distance no hit is chosen, and so no snap flag is reported
    // either.
    if (!(request & (eKxLPickWantPoint | eKxLPickWantDistance))) return 1;
    KxLVec3f mid;
    const bool hasMid = (request & eKxLPickSnapMidpoint) && Midpoint(*a, *b, aOut, bOut, ma || mb, &mid);
    // An end that was cut off is no longer in view, so it cannot be snapped to.
    const bool aClipped = ma != 0, bClipped = mb != 0;
    const bool endSnap = (request & eKxLPickSnapEnds) != 0;
    KxLVec3f hit;
    uint32_t flag = 0;
    bool taken = false;
    auto take = [&](const KxLVec3f& p, uint32_t f2) {
        hit = p;
        flag = f2;
        taken = true;
    };
    if (request & eKxLPickByLine) {
        const double dm = hasMid ? LineDistanceSquared(f, mid) : 0.0;
        // The end wins a tie: the midpoint is preferred only when it is strictly nearer the pick
        // line.
        auto endBeatsMid = [&](const KxLVec3f& p) { return !(hasMid && LineDistanceSquared(f, p) > dm); };
        if (endSnap) {
            if (aClipped && !bClipped) {
                if (endBeatsMid(*b)) take(*b, eKxLPickSnapSecondEnd);
            } else if (!aClipped && !bClipped) {
                // Of two visible ends the nearer one competes with the midpoint; at equal distance
                // it is the second.
                if (LineDistanceSquared(f, *a) < LineDistanceSquared(f, *b)) {
                    if (endBeatsMid(*a)) take(*a, eKxLPickSnapFirstEnd);
                } else if (endBeatsMid(*b)) {
                    take(*b, eKxLPickSnapSecondEnd);
                }
            } else if (!aClipped && bClipped) {
                if (endBeatsMid(*a)) take(*a, eKxLPickSnapFirstEnd);
            }
        }
        if (!taken && hasMid) take(mid, eKxLPickSnapMidpoint);
        if (!taken) {
            KxLVec3f onLine, onSegment;
            // With nothing to snap to, the hit is the point of the clipped segment nearest the
            // pick line, with no snap flag.
            KxLLine3fClosestPointsToSegment(&f->pickLine, &aOut, &bOut, &onLine, &onSegment);
            take(onSegment, 0);
        }
    } else {
        // Depth changes linearly along the segment, so the nearest visible point is one of the
        // clipped ends.
        const double e = Depth(f, aOut), fDepth = Depth(f, bOut);
        const bool bothUnclipped = !aClipped && !bClipped;
        // With end snapping and both ends visible, the midpoint is passed over and the nearer end
        // is taken below. With one end cut off, the visible end beats the midpoint only if it is
        // nearer than the cut.
        if (!(endSnap && bothUnclipped)) {
            if (endSnap && !aClipped && bClipped && (!hasMid || e < fDepth)) take(aOut, eKxLPickSnapFirstEnd);
            if (endSnap && aClipped && !bClipped && (!hasMid || e > fDepth))
                take(bOut, eKxLPickSnapSecondEnd);
            if (!taken && hasMid) take(mid, eKxLPickSnapMidpoint);
        }
        if (!taken) {
            // An equal depth goes to the first end. An end that was not cut gets its flag here
            // even when end snapping was not requested.
            if (e <= fDepth)
                take(aOut, aClipped ? 0u : uint32_t{eKxLPickSnapFirstEnd});
            else
                take(bOut, bClipped ? 0u : uint32_t{eKxLPickSnapSecondEnd});
        }
    }
    query->result |= flag;
    WriteHit(f, query, hit);
    return 1;
}

// Cuts the triangle by one plane after another, as a ring of vertices that starts as a, b, c.
// Answers 0 when it is wholly inside, 1 when part of it remains and 2 when it is outside or
// culled. A polygon passed in is valid after 0 and 1. Without one, the answer comes early where no
// cutting is needed.
int32_t KxLPickFrustumClipTriangle(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                   const KxLVec3f* b, const KxLVec3f* c, KxLPickPolygon* polygon) {
    uint32_t ma = 0, mb = 0, mc = 0;
    for (int i = 0; i < f->count; ++i) {
        const uint32_t bit = 1u << i;
        if (!(query->planeMask & bit)) continue;
        const KxLPlane3f& plane = f->planes[i];
        if (SignedDistance(plane, *a) < 0.0) ma |= bit;
        if (SignedDistance(plane, *b) < 0.0) mb |= bit;
        if (SignedDistance(plane, *c) < 0.0) mc |= bit;
        if (ma & mb & mc & bit) return 2;
    }
    if (query->cullBackFaces) {
        KxLVec3f ab, ac;
        KxLVec3fDifference(&ab, b, a);
        KxLVec3fDifference(&ac, c, a);
        const KxLVec3f cross = KxLVec3fCrossOf(ab, ac);
        if (KxLVec3fLength(&cross) > KxLMathsLengthEpsilon()) {  // a degenerate triangle is never culled
            const KxLVec3f n = KxLVec3fUnitOf(cross);
            KxLVec3f towards;
            KxLVec3fDifference(&towards, a, &f->eye);
            // In perspective the viewing direction differs from triangle to triangle and runs from
            // the eye to a.
            const KxLVec3f view = f->perspective ? KxLVec3fUnitOf(towards) : f->planes[kNear].normal;
            // Culls a triangle whose normal points along the view or lies across it: a dot product
            // of 1 or 0 is culled, -1 is kept.
            if (KxLVec3fDot(&view, &n) > -KxLMathsEpsilonSquared()) return 2;
        }
    }
    uint32_t e = query->planeMask & (ma | mb | mc);
    if (!polygon) {
        if (e == 0) return 0;
        // One corner inside all tested planes already proves contact, so a caller that wants no
        // polygon is spared the cutting.
        if (ma == 0 || mb == 0 || mc == 0) return 1;
    }
    KxLPickPolygon local;
    KxLPickPolygon* pg = polygon ? polygon : &local;
    KxLPickVertex* v = pg->vertices;
    v[0] = {&v[1], *a, ma, kCornerA};
    v[1] = {&v[2], *b, mb, kCornerB};
    v[2] = {&v[0], *c, mc, kCornerC};
    pg->head = &v[0];
    pg->used = 3;
    // Comes after the ring is built, because callers read the polygon for an uncut triangle as
    // well.
    if (e == 0) return 0;
    for (int i = 0; i < f->count; ++i) {
        const uint32_t bit = 1u << i;
        if (!(e & bit)) continue;
        const KxLPlane3f& plane = f->planes[i];
        // The first vertex inside whose successor is outside; around the whole list, all on one side.
        KxLPickVertex* u = pg->head;
        while ((u->outside & bit) || !(u->next->outside & bit)) {
            u = u->next;
            if (u == pg->head) break;
        }
        // The loop also ends after a full round, so the condition is tested again. If no edge
        // crosses outwards, all vertices lie on one side and the head tells which: outside ends
        // the clip, inside leaves this plane nothing to cut.
        if ((u->outside & bit) || !(u->next->outside & bit)) {
            if (pg->head->outside & bit) return 2;
            continue;
        }
        KxLPickVertex* out = u->next;
        KxLLine3f line;
        KxLLine3fSetThroughPoints(&line, &u->point, &out->point);
        KxLVec3f p1;
        if (!KxLLine3fIntersectPlane(&line, &plane, &p1)) continue;
        // From the first outside vertex on, look for the last one, whose successor x is inside
        // again. The ring is convex, so the outside vertices form one run.
        KxLPickVertex* w = out;
        while (!(w->outside & bit) || (w->next->outside & bit)) {
            w = w->next;
            if (w == u) break;
        }
        if (w == u) continue;
        KxLPickVertex* x = w->next;
        KxLLine3fSetThroughPoints(&line, &w->point, &x->point);
        KxLVec3f p2;
        if (!KxLLine3fIntersectPlane(&line, &plane, &p2)) continue;
        if (pg->used >= 9) return 2;  // unreachable with six planes; keeps the buffer bound explicit
        // As for segments: planes already done, planes that no corner was outside of, and the
        // current one are not tested again.
        const uint32_t skip = (bit - 1) | ~e | bit;
        // The run from out to w is replaced by two cut points: out is reused for the first, and
        // this record takes the second. It is filled before out changes, because with a single
        // outside vertex w and out are the same record. If only b is outside, the ring a, b, c
        // becomes a, p1, p2, c, with features 0x01 for p1 on edge ab and 0x02 for p2 on edge bc.
        KxLPickVertex* added = &v[pg->used++];
        *added = {x, p2, KxLPickFrustumOutsideMask(f, &p2, skip), w->features & x->features & ~0x70u};
        out->features = out->features & u->features & ~0x70u;
        out->point = p1;
        out->next = added;
        out->outside = KxLPickFrustumOutsideMask(f, &p1, skip);
        // The former head may have been cut off; the new vertex is certain to be in the ring.
        pg->head = added;
        e &= ~bit;
    }
    if (query->request & eKxLPickDepthLimit) {
        KxLPickVertex* p = pg->head;
        bool nearer = false;
        do {
            if (Depth(f, p->point) < query->depthLimit) nearer = true;
            p = p->next;
        } while (p != pg->head);
        if (!nearer) return 2;
    }
    return 1;
}

int32_t KxLPickFrustumTestTriangle(const KxLPickFrustum* f, KxLPickQuery* query, const KxLVec3f* a,
                                   const KxLVec3f* b, const KxLVec3f* c) {
    KxLPickPolygon polygon;
    const int32_t clip = KxLPickFrustumClipTriangle(f, query, a, b, c, &polygon);
    if (clip == 2) return 0;
    // Starts the result afresh; after a miss the query is left unchanged.
    query->result = clip == 0 ? uint32_t{eKxLPickInside} : 0u;
    const uint32_t request = query->request;
    if (!(request & (eKxLPickWantPoint | eKxLPickWantDistance))) return 1;
    KxLVec3f hit;
    if (!(request & eKxLPickByLine)) {
        double depth;
        KxLPickVertex* best = nullptr;
        // Snapping goes from corners to edges to any vertex, each tried only when the one before
        // found nothing. The snap constants serve both as request bits and as masks over the
        // vertex features. Depth is linear over a flat polygon, so its least value lies at a
        // vertex and the interior need not be searched.
        if (request & eKxLPickSnapCorners) {
            best =
                KxLPickPolygonNearestVertexToPlane(&polygon, &f->planes[kNear], eKxLPickSnapCorners, &depth);
            if (best) query->result |= best->features & eKxLPickSnapCorners;
        }
        if (!best && (request & eKxLPickSnapEdges)) {
            best = KxLPickPolygonNearestVertexToPlane(&polygon, &f->planes[kNear], eKxLPickSnapEdges, &depth);
            if (best) query->result |= best->features & eKxLPickSnapEdges;
        }
        // With mask 0 a vertex is found in every case, so best is not null from here on.
        if (!best) best = KxLPickPolygonNearestVertexToPlane(&polygon, &f->planes[kNear], 0, &depth);
        hit = best->point;
    } else {
        KxLPickVertex* best = nullptr;
        if (request & eKxLPickSnapCorners) {
            best = KxLPickPolygonNearestVertexToLine(&polygon, &f->pickLine, eKxLPickSnapCorners);
            if (best) {
                query->result |= best->features & eKxLPickSnapCorners;
                hit = best->point;
            }
        }
        auto nearestEdge = [&]() {
            KxLPickVertex* edge =
                KxLPickPolygonNearestEdgeToLine(&polygon, &f->pickLine, eKxLPickSnapEdges, &hit);
            // Intersecting the features of both ends leaves the triangle edge they share. For a
            // side made by a cut this can be 0, and no edge is reported.
            if (edge) query->result |= edge->features & edge->next->features & eKxLPickSnapEdges;
            return edge;
        };
        if (!best && (request & eKxLPickSnapEdges)) best = nearestEdge();
        if (!best) {
            KxLVec3f onTriangle;
            // Tests the original triangle rather than the clipped polygon.
            if (KxLLine3fIntersectTriangle(&f->pickLine, a, b, c, &onTriangle, nullptr)) {
                hit = onTriangle;
            } else {
                if (request & eKxLPickLineMustHit) return 0;
                // Falls back to the nearest edge even when edge snapping was not requested; the
                // call sets hit itself when it finds one.
                if (!nearestEdge()) {
                    KxLPlane3f plane;
                    // Parallel to the pick line or degenerate: the polygon vertex nearest the line.
                    if (!KxLPlane3fFromPoints(&plane, a, b, c) ||
                        !KxLLine3fIntersectPlane(&f->pickLine, &plane, &hit))
                        hit = KxLPickPolygonNearestVertexToLine(&polygon, &f->pickLine, 0)->point;
                }
            }
        }
    }
    WriteHit(f, query, hit);
    return 1;
}

// With a zeroed query no point, distance or snapping is requested, so the clip can stop as soon as
// contact is certain.
bool KxLPickFrustumTestTriangleSimple(const KxLPickFrustum* f, const KxLVec3f* a, const KxLVec3f* b,
                                      const KxLVec3f* c, uint32_t cull, uint32_t mask) {
    KxLPickQuery query = {};
    query.cullBackFaces = cull;
    query.planeMask = mask;
    return KxLPickFrustumClipTriangle(f, &query, a, b, c, nullptr) != 2;
}

int32_t KxLPickFrustumTestTriangleOut(const KxLPickFrustum* f, const KxLVec3f* a, const KxLVec3f* b,
                                      const KxLVec3f* c, uint32_t cull, uint32_t mask, KxLVec3f* hitOut,
                                      double* distanceOut) {
    KxLPickQuery query = {};
    query.cullBackFaces = cull;
    query.planeMask = mask;
    // Only what the caller has a place for is requested; with both pointers null no hit is worked
    // out. On a miss neither output is written.
    if (hitOut) query.request |= eKxLPickWantPoint;
    if (distanceOut) query.request |= eKxLPickWantDistance;
    if (!KxLPickFrustumTestTriangle(f, &query, a, b, c)) return 0;
    if (hitOut) *hitOut = query.hitPoint;
    if (distanceOut) *distanceOut = query.distance;
    return 1;
}

// Answers null when no vertex meets the mask. The strict comparison lets the first vertex from the
// head win a tie.
KxLPickVertex* KxLPickPolygonNearestVertexToLine(KxLPickPolygon* polygon, const KxLLine3f* line,
                                                 uint32_t mask) {
    KxLPickVertex* best = nullptr;
    double bestValue = 0.0;
    KxLPickVertex* v = polygon->head;
    do {
        if (Meets(v, mask)) {
            const double d = KxLLine3fDistanceSquared(line, &v->point);
            if (!best || d < bestValue) {
                best = v;
                bestValue = d;
            }
        }
        v = v->next;
    } while (v != polygon->head);
    return best;
}

// Looks for the least signed distance, not the least absolute one, so a vertex behind the plane
// wins over one on it. The -1.0 for "none" can also be a real distance; test the answer for null
// instead.
KxLPickVertex* KxLPickPolygonNearestVertexToPlane(KxLPickPolygon* polygon, const KxLPlane3f* plane,
                                                  uint32_t mask, double* value) {
    KxLPickVertex* best = nullptr;
    double bestValue = -1.0;
    KxLPickVertex* v = polygon->head;
    do {
        if (Meets(v, mask)) {
            const double d = SignedDistance(*plane, v->point);
            if (!best || d < bestValue) {
                best = v;
                bestValue = d;
            }
        }
        v = v->next;
    } while (v != polygon->head);
    *value = best ? bestValue : -1.0;
    return best;
}

// Answers the first vertex of the edge, which runs on to its next. Each end has to meet the mask
// by itself, so the two may do so through different bits. point is written only when an edge is
// found.
KxLPickVertex* KxLPickPolygonNearestEdgeToLine(KxLPickPolygon* polygon, const KxLLine3f* line, uint32_t mask,
                                               KxLVec3f* point) {
    KxLPickVertex* best = nullptr;
    double bestValue = 0.0;
    KxLPickVertex* v = polygon->head;
    do {
        if (Meets(v, mask) && Meets(v->next, mask)) {
            KxLVec3f onLine, onEdge, d;
            KxLLine3fClosestPointsToSegment(line, &v->point, &v->next->point, &onLine, &onEdge);
            KxLVec3fDifference(&d, &onEdge, &onLine);
            // Squared lengths order the edges just as lengths would, without a square root.
            const double value = KxLVec3fDot(&d, &d);
            if (!best || value < bestValue) {
                best = v;
                bestValue = value;
                *point = onEdge;
            }
        }
        v = v->next;
    } while (v != polygon->head);
    return best;
}
