// Swept spheres and ellipsoids against triangles: plane, vertex and edge contacts in the local
// space of a unit motion. A zero motion looks along a fixed axis, so that the volume is the cube
// about the start and contacts where the body already overlaps geometry are still found.
#include "math/pick_sweep.h"

#include <cmath>

#include "math/rotation.h"
#include "runtime/component.h"
#include "runtime/error.h"

namespace {

// Counts Initialise calls against Terminate calls, so that the error and maths components start
// with the first and stop with the last.
KxUComponent g_pick_sweep_component;

KxLVec3f Scaled(const KxLVec3f& v, double s) {
    return {v.x * s, v.y * s, v.z * s};
}

KxLVec3f Sum(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KxLVec3f Difference(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The axis the swept volume looks along: the motion, or a fixed one for a zero motion.
KxLVec3f ViewAxis(const KxLPickSweep* s) {
    // The comparison with zero is exact, matching SetRadiusAndVector. A zero motion has a zero
    // direction, which could not give the view frame a third axis.
    return s->length != 0.0 ? s->direction : KxLVec3f{0.0, 0.0, -1.0};
}

KxLVec3f ToWorld(const KxLPickSweep* s, const KxLVec3f& p) {
    KxLVec3f out;
    return *KxLTransform3f::TransformPoint(&out, &p, &s->toWorld);
}

// The roots of a quadratic as an interval; false when there are none.
bool Roots(double a, double b, double c, double* lo, double* hi) {
    double r1, r2;
    // A single root closes the interval to one point. The order of the two roots is not relied on,
    // because TestEdge passes a negative leading coefficient.
    const int32_t n = KxLSolveQuadratic(a, b, c, &r1, &r2);
    if (n == 0) return false;
    if (n == 1) r2 = r1;
    *lo = std::fmin(r1, r2);
    *hi = std::fmax(r1, r2);
    return true;
}

}  // namespace

// False also means that the component was already running; such a call still counts and needs its
// own Terminate.
int32_t KxLPickSweep::Initialise() {
    if (!KxUComponent::Init(&g_pick_sweep_component, "KxLPickSweep")) return false;
    KxUError::Init();
    KxLMaths::Initialise();
    return true;
}

int32_t KxLPickSweep::IsInitialised() {
    return g_pick_sweep_component.initCount;
}

void KxLPickSweep::Terminate() {
    if (!KxUComponent::Term(&g_pick_sweep_component)) return;
    // The components stop in the reverse of their starting order, and only once the last user has
    // gone.
    KxLMaths::Terminate();
    KxUError::Term();
}

void KxLPickSweep::SetSphere(KxLPickSweep* s, const KxLVec3f* start, double r, const KxLVec3f* vector) {
    // A sphere needs no scale or rotation, so local space is the world shifted to put the start at
    // the origin. The motion vector is therefore the same in both.
    s->toWorld.traits = eKxLTraitsTranslation;
    s->toWorld.affine.translation = *start;
    s->toLocal.traits = eKxLTraitsTranslation;
    KxLVec3fNegate(start, &s->toLocal.affine.translation);
    s->start = *start;
    s->worldVector = *vector;
    SetRadiusAndVector(s, r, vector);
}

void KxLPickSweep::SetOrientedEllipsoid(KxLPickSweep* s, const KxLVec3f* start, const KxLVec3f* radii,
                                        const KxLRotation* orientation, const KxLVec3f* vector) {
    KxLMatrix3f scale, rotation;
    KxLMatrix3fSetScale(&scale, radii);
    KxLMatrix3fSetRotation(&rotation, orientation);
    s->toWorld = KxLTransform3f();
    // Scale, then rotation, then translation: the unit sphere is stretched along its own axes
    // before it is turned and placed. Another order would shear the body or move its centre. No
    // radius may be zero, since the inverse is needed below.
    KxLTransform3f::MultiplyLinear(&s->toWorld, &scale, eKxLTraitsLinear);
    KxLTransform3f::MultiplyLinear(&s->toWorld, &rotation, eKxLTraitsRotation);
    KxLTransform3f::Translate(&s->toWorld, start);
    KxLTransform3f::Inverse(&s->toWorld, &s->toLocal);
    s->start = *start;
    s->worldVector = *vector;
    // The local start is the origin, so the local image of the end point is itself the local
    // motion. With radii (1,1,2), start z = 5 and motion z = -10, the end z = -5 becomes (-5 - 5)
    // / 2 = -5.
    const KxLVec3f end = Sum(*start, *vector);
    KxLVec3f v;
    KxLTransform3f::TransformPoint(&v, &end, &s->toLocal);
    SetRadiusAndVector(s, 1.0, &v);
}

void KxLPickSweep::SetEllipsoid(KxLPickSweep* s, const KxLVec3f* start, const KxLVec3f* radii,
                                const KxLVec3f* vector) {
    KxLRotation identity;
    KxLRotationSetIdentity(&identity);
    SetOrientedEllipsoid(s, start, radii, &identity, vector);
}

// The two transforms must be set before this call, as Reset uses them to place the culling volumes
// in the world.
double KxLPickSweep::SetRadiusAndVector(KxLPickSweep* s, double r, const KxLVec3f* v) {
    s->radius = r;
    s->vector = *v;
    s->length = KxLVec3fSetNormalised(&s->direction, v->x, v->y, v->z);
    s->lengthSquared = KxLVec3fDot(v, v);
    s->radiusSquared = r * r;
    // A zero motion gets 0 here instead of a division by zero, and so a tolerance of 0. For r = 1
    // and a length of 10 the tolerance is 0.0001, which is a distance of 0.001 r along the motion.
    s->radiusOverLength = s->length == 0.0 ? 0.0 : r / s->length;
    s->tolerance = 0.001 * s->radiusOverLength;
    Reset(s);
    return s->length;
}

// Forgets the contact and rebuilds the box and both frustums at full length, undoing the far-plane
// moves of RecordHit. Instance space equals the world until BeginInstance.
void KxLPickSweep::Reset(KxLPickSweep* s) {
    s->hit = 0;
    s->contactParameter = 1.0;
    KxLViewVolume vol;
    KxLPickSweepViewVolume(&vol, s->radius, s);
    KxLVec3f corners[8];
    KxLViewVolumeGetCorners(&vol, corners);
    // Starts as an inverted, empty box that the eight corners then fill. They are taken to the
    // world first because the volume is usually oblique there.
    s->bounds = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    for (const KxLVec3f& corner : corners) {
        const KxLVec3f p = ToWorld(s, corner);
        KxLBox3fExtendByPoint(&s->bounds, &p);
    }
    KxLPickFrustumInit(&s->worldFrustum, &vol);
    KxLPickFrustumTransformBy(&s->worldFrustum, &s->toWorld, &s->toLocal);
    s->instanceFrustum = s->worldFrustum;
    s->instanceToLocal = s->toLocal;
    s->localToInstance = s->toWorld;
}

KxLViewVolume* KxLPickSweepViewVolume(KxLViewVolume* out, double r, const KxLPickSweep* s) {
    // The depth runs from r behind the start to r past the end: -1 to 11 for r = 1 and a length of
    // 10, and -1 to 1 for a zero motion.
    KxLViewVolumeOrtho(out, -r, r, -r, r, -r, s->length + r);
    const KxLVec3f back = Scaled(ViewAxis(s), -1.0);
    // The helper axis must not be nearly parallel to back, or the cross product below would shrink
    // towards zero. Once x is a unit vector at right angles to back, y needs no normalising.
    const KxLVec3f a = std::fabs(back.x) > 0.75 ? KxLVec3f{0.0, 1.0, 0.0} : KxLVec3f{1.0, 0.0, 0.0};
    const KxLVec3f x = KxLVec3fUnitOf(KxLVec3fCrossOf(a, back)), y = KxLVec3fCrossOf(back, x);
    const KxLMatrix3f frame = {{x.x, x.y, x.z, y.x, y.y, y.z, back.x, back.y, back.z}};
    return KxLViewVolumeTransformLinear(out, out, &frame);
}

// The best contact is kept from earlier instances, so that instances compete for the nearest one;
// only hitInInstance starts afresh.
void KxLPickSweep::BeginInstance(KxLPickSweep* s, uint32_t reverseWinding, uint32_t cull, uint32_t mask) {
    s->reverseWinding = reverseWinding;
    s->cullBackFaces = cull;
    s->planeMask = mask;
    KxLTransform3f::Inverse(&s->instanceTransform, &s->inverseInstanceTransform);
    // Copied from the world frustum as it stands now, whose far plane may already have been pulled
    // in by a hit in another instance.
    s->instanceFrustum = s->worldFrustum;
    KxLPickFrustumTransformBy(&s->instanceFrustum, &s->inverseInstanceTransform, &s->instanceTransform);
    KxLTransform3f::Product(&s->instanceToLocal, &s->instanceTransform, &s->toLocal);
    KxLTransform3f::Product(&s->localToInstance, &s->toWorld, &s->inverseInstanceTransform);
    s->hitInInstance = 0;
}

// Tries the face first, since no part of the triangle can be touched before its plane is. Corners
// and edges are tried only when the plane contact falls outside the triangle.
int32_t KxLPickSweep::TestTriangle(KxLPickSweep* s, const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* c) {
    if (!KxLPickFrustumTestTriangleSimple(&s->instanceFrustum, a, b, c, 0, s->planeMask)) return 0;
    const KxLVec3f* corners[3] = {a, b, c};
    // Swapping the outer corners turns the normal round and leaves the three edges the same.
    if (s->reverseWinding) {
        corners[0] = c;
        corners[2] = a;
    }
    KxLVec3f p[3];
    for (int i = 0; i < 3; ++i) KxLTransform3f::TransformPoint(&p[i], corners[i], &s->instanceToLocal);
    KxLPlane3f plane;
    // A triangle without a plane is skipped entirely, its edges and corners included.
    if (!KxLPlane3fFromPoints(&plane, &p[0], &p[1], &p[2])) return 0;
    const KxLVec3f& n = plane.normal;
    const double d = plane.distance, r = s->radius, best = s->contactParameter;
    // Only faces that oppose the motion survive culling. A motion parallel to the face gives about
    // 0 and is culled as well.
    if (s->cullBackFaces && KxLVec3fDot(&n, &s->direction) > -KxLMathsEpsilonSquared()) return 0;
    const double k = KxLVec3fDot(&n, &s->vector);
    double t0;
    KxLVec3f contact;
    if (k != 0.0) {
        // These are the parameters at which the centre is r from the plane, one on each side. For
        // a floor 5 below, r = 1 and motion z = -10: d = -5, k = -10, h = 0.6, g = 0.4. First
        // touch is 0.4, and the contact is -4 - 1 = -5, on the floor.
        const double h = (d - r) / k, g = (d + r) / k;
        if (s->tolerance > std::fmax(h, g)) return 0;  // the sphere has already passed the plane
        t0 = std::fmin(h, g);
        // An equal contact is refused too, so testing the same triangle again returns 0.
        if (best <= t0) return 0;
        if (t0 >= 0.0) {
            contact = Sum(Scaled(s->vector, t0), Scaled(n, h > g ? -r : r));
        } else {
            contact = Scaled(n, d);  // the sphere cuts the plane at the start
            t0 = 0.0;
        }
    } else {
        // The distance to the plane never changes here, so the sphere either cuts it from the
        // start or misses it. Exact touching counts as a miss.
        if (r <= std::fabs(d)) return 0;
        contact = Scaled(n, d);
        t0 = 0.0;
    }
    if (KxLTriangleBarycentric(&contact, &n, &p[0], &p[1], &p[2], nullptr)) {
        RecordHit(s, t0, contact);
        return 1;
    }
    // Starts at the best so far and is narrowed by each corner and edge in turn, so contact ends
    // up belonging to the smallest parameter.
    double b2 = best;
    for (int i = 0; i < 3; ++i) TestVertex(s, p[i], &b2, &contact);
    for (int i = 0; i < 3; ++i) TestEdge(s, p[i], p[(i + 1) % 3], &b2, &contact);
    if (!(b2 < best)) return 0;
    RecordHit(s, b2, contact);
    return 1;
}

// Solves |t v - p| = r for t. With p = (5, -0.5, 0), v = (10, 0, 0) and r = 1 this is 100 t² - 100
// t + 24.25 = 0, whose smaller root is about 0.4134.
void KxLPickSweep::TestVertex(const KxLPickSweep* s, const KxLVec3f& p, double* best, KxLVec3f* contact) {
    const double pp = KxLVec3fDot(&p, &p);
    if (s->length == 0.0) {  // no motion: a corner inside the sphere touches it at once
        if (pp <= s->radiusSquared && 0.0 < s->contactParameter && 0.0 < *best) {
            *best = 0.0;
            *contact = p;
        }
        return;
    }
    double lo, hi;
    if (!Roots(s->lengthSquared, -2.0 * KxLVec3fDot(&s->vector, &p), pp - s->radiusSquared, &lo, &hi)) return;
    // When the later root is below the tolerance the sphere is already leaving the corner. A
    // negative first root with a later second one means overlap at the start, which is clamped to
    // 0.
    if (hi < s->tolerance || lo >= s->contactParameter || lo >= *best) return;
    *best = std::fmax(lo, 0.0);
    *contact = p;
}

// Finds when the centre is r from the infinite line through the edge, then checks that the
// touching point lies between the ends. The equation is multiplied through by ee to avoid a
// division.
void KxLPickSweep::TestEdge(const KxLPickSweep* s, const KxLVec3f& p, const KxLVec3f& q, double* best,
                            KxLVec3f* contact) {
    const KxLVec3f e = Difference(q, p);
    const double ev = KxLVec3fDot(&e, &s->vector), ee = KxLVec3fDot(&e, &e), ep = KxLVec3fDot(&e, &p);
    const double a = ev * ev - ee * s->lengthSquared;
    // a is minus the squared length of e cross v, so it vanishes for parallel directions. Scaling
    // the limit by both squared lengths makes it depend on the angle alone.
    const bool parallel = s->length == 0.0 || a > -KxLMathsEpsilonSquared() * ee * s->lengthSquared;
    double t0 = 0.0;
    if (!parallel) {
        const double pp = KxLVec3fDot(&p, &p);
        double lo, hi;
        if (!Roots(a, 2.0 * (KxLVec3fDot(&p, &s->vector) * ee - ev * ep),
                   ep * ep + (s->radiusSquared - pp) * ee, &lo, &hi))
            return;
        if (hi < s->tolerance || lo >= s->contactParameter || lo >= *best) return;
        t0 = std::fmax(lo, 0.0);
    }
    // The position of the contact along the edge, 0 at p and 1 at q. The check is written so that
    // a NaN fails it; beyond the ends TestVertex decides.
    const double f = (t0 * ev - ep) / ee;
    if (!(f >= 0.0 && f <= 1.0)) return;
    const KxLVec3f point = Sum(p, Scaled(e, f));
    if (parallel) {
        // The distance to the line stays constant, so only an overlap at the start can count.
        if (KxLVec3fDot(&point, &point) > s->radiusSquared) return;
        if (!(t0 < s->contactParameter && t0 < *best)) return;
    }
    *best = t0;
    *contact = point;
}

void KxLPickSweep::RecordHit(KxLPickSweep* s, double t, const KxLVec3f& contact) {
    s->contactParameter = t;
    s->hit = 1;
    s->hitInInstance = 1;
    s->contactPoint = contact;
    // Puts the far plane r + t |v| ahead of the start: 1 + 0.4 * 10 = 5. A zero length would
    // cancel the radius in the product, hence the separate case.
    const double distance = s->length != 0.0 ? -(s->radiusOverLength + t) * s->length : -s->radius;
    const KxLPlane3f farPlane = {Scaled(ViewAxis(s), -1.0), distance};
    // The world plane must be updated first, because the instance plane is derived from it.
    KxLPlane3fPreimageBy(&farPlane, &s->worldFrustum.planes[5], &s->toLocal);
    KxLPlane3fPreimageBy(&s->worldFrustum.planes[5], &s->instanceFrustum.planes[5], &s->instanceTransform);
}

int32_t KxLPickSweep::TestBox(const KxLPickSweep* s, const KxLBox3f* box, uint32_t* mask) {
    // The box covers the whole sweep and does not shrink with a hit; the frustum test after it
    // takes the latest contact into account.
    if (!KxLBox3fOverlaps(box, &s->bounds)) return 1;
    if (KxLPickFrustumTestBox(&s->worldFrustum, box, mask)) return 1;
    *mask |= 0x20;  // the far plane keeps moving
    return 0;
}

bool KxLPickSweep::IsBoxBeyondContact(const KxLPickSweep* s, const KxLBox3f* box) {
    return KxLPlane3fBoxMaxDistance(&s->worldFrustum.planes[5], box) < 0.0;
}

bool KxLPickSweep::IsBlockedAtStart(const KxLPickSweep* s) {
    // Exact comparison works because overlaps at the start are stored as 0 or clamped to it.
    return s->contactParameter == 0.0;
}

KxLVec3f* KxLPickSweep::GetReachedPosition(const KxLPickSweep* s, KxLVec3f* out) {
    // Stops short of the contact by the tolerance, but never behind the start. Without a hit the
    // parameter is 1, so the result is also just short of the end.
    const double t = s->contactParameter - s->tolerance;
    const KxLVec3f centre = t < 0.0 ? KxLVec3f{0.0, 0.0, 0.0} : Scaled(s->vector, t);
    *out = ToWorld(s, centre);
    return out;
}

// The normal points from the contact to the centre rather than along the triangle normal, so edges
// and corners give a plane too. Needs a recorded hit, since Reset leaves contactPoint as it was.
void KxLPickSweep::GetContactPlane(const KxLPickSweep* s, KxLPlane3f* plane, KxLVec3f* contact) {
    const double t = s->contactParameter - s->tolerance;
    KxLVec3f centre;
    if (t < 0.0) {
        centre = {0.0, 0.0, 0.0};
        *contact = s->contactPoint;
    } else {
        centre = Scaled(s->vector, t);
        *contact = Difference(s->contactPoint, Scaled(s->vector, s->tolerance));
    }
    plane->normal = KxLVec3fUnitOf(Difference(centre, *contact));
    plane->distance = KxLVec3fDot(&plane->normal, contact);
}

KxLVec3f* KxLPickSweep::GetSlideVector(KxLPickSweep* s, KxLVec3f* out, KxLPlane3f* plane) {
    KxLPlane3f contactPlane;
    KxLVec3f contact;
    GetContactPlane(s, &contactPlane, &contact);
    const KxLVec3f& n = contactPlane.normal;
    // Drops the end of the motion onto the contact plane. For v = (0, 5, -10), r = 1 and a floor 3
    // below, the contact is about (0, 1, -3) and the target (0, 5, -3), leaving a slide of about
    // (0, 4, 0).
    const KxLVec3f target =
        Difference(s->vector, Scaled(n, KxLVec3fDot(&n, &s->vector) - contactPlane.distance));
    if (plane) *plane = contactPlane;
    *out = Difference(ToWorld(s, target), ToWorld(s, contact));
    return out;
}

KxLVec3f* KxLPickSweep::GetSlideVectorWithPlane(KxLPickSweep* s, KxLVec3f* out, KxLPlane3f* plane) {
    // The body moved a noticeable distance before this contact, so the previous plane no longer
    // confines it. Otherwise plane must hold that previous plane on entry.
    if (s->contactParameter > 2.0 * s->tolerance) return GetSlideVector(s, out, plane);
    KxLPlane3f newPlane;
    KxLVec3f contact;
    GetContactPlane(s, &newPlane, &contact);
    const KxLVec3f crease = KxLVec3fCrossOf(plane->normal, newPlane.normal);
    KxLVec3f k;
    // Nearly parallel planes have no usable crease, so this falls back to sliding on the new plane
    // alone.
    if (KxLVec3fSetNormalised(&k, crease.x, crease.y, crease.z) < KxLMathsEpsilonSquared())
        return GetSlideVector(s, out, plane);
    *plane = newPlane;
    // The sign of k does not matter, as it enters twice. Normals z and y with v = (1, -1, -1) give
    // k = (-1, 0, 0), and the movement is (1, 0, 0).
    const KxLVec3f along = Sum(contact, Scaled(k, KxLVec3fDot(&k, &s->vector)));
    *out = Difference(ToWorld(s, along), ToWorld(s, contact));
    return out;
}
