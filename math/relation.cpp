// Relation tests of lines and planes within tolerances.
#include "math/relation.h"

namespace {

// The lines' closest points when they are not parallel and come closer than tol.
bool CloseApproach(const KxLLine3f* l1, const KxLLine3f* l2, double tol, KxLVec3f* midpoint) {
    KxLVec3f p1, p2, d;
    if (!KxLLine3fClosestPoints(l1, l2, &p1, &p2)) return false;
    KxLVec3fDifference(&d, &p2, &p1);
    // Written as a negated less-than so that a NaN distance counts as apart. The comparison is
    // strict: lines exactly tol apart do not meet, and with tol 0 none do.
    if (!(KxLVec3fDot(&d, &d) < tol * tol)) return false;
    *midpoint = {p1.x + d.x / 2.0, p1.y + d.y / 2.0, p1.z + d.z / 2.0};
    return true;
}

}  // namespace

// The same-line test comes first because CloseApproach gives up on parallel lines and would report
// one line given twice as apart. out is written only when the result is eKxLMeet.
int32_t KxLLine3fIntersection(const KxLLine3f* l1, const KxLLine3f* l2, KxLVec3f* out, double tolA,
                              double tolB) {
    if (KxLVec3fWithinAngle(&l1->direction, &l2->direction, tolA) &&
        KxLVec3fWithinDistance(&l1->origin, &l2->origin, tolB))
        return eKxLSameLine;
    KxLVec3f midpoint;
    if (!CloseApproach(l1, l2, tolA, &midpoint)) return eKxLApart;
    *out = midpoint;
    return eKxLMeet;
}

int32_t KxLLine3fRelation(const KxLLine3f* l1, const KxLLine3f* l2, double tolA, double tolB) {
    KxLVec3f unused;
    return KxLLine3fIntersection(l1, l2, &unused, tolA, tolB);
}

bool KxLLine3fMeetPoint(const KxLLine3f* l1, const KxLLine3f* l2, KxLVec3f* out, double tol) {
    KxLVec3f midpoint;
    if (!CloseApproach(l1, l2, tol, &midpoint)) return false;
    *out = midpoint;
    return true;
}

bool KxLLine3fMeet(const KxLLine3f* l1, const KxLLine3f* l2, double tol) {
    KxLVec3f unused;
    return CloseApproach(l1, l2, tol, &unused);
}

// s is the signed distance along the normal, provided the normal has length 1. Both comparisons
// are strict, so s equal to tol or -tol still counts as on the plane.
int32_t KxLPlane3fSideOfPoint(const KxLVec3f* p, const KxLPlane3f* plane, double tol) {
    const double s = KxLVec3fDot(&plane->normal, p) - plane->distance;
    if (s < -tol) return eKxLApart;
    if (s > tol) return eKxLInFront;
    return eKxLOnPlane;
}
