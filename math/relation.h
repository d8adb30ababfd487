#pragma once
#include "math/line_plane.h"

// Relation codes of two lines, or of a point and a plane.
enum KxLRelation : int32_t {
    eKxLApart = 10,     // the lines do not meet; the point lies behind the plane
    eKxLInFront = 13,   // the point lies in front of the plane
    eKxLMeet = 15,      // the lines meet
    eKxLOnPlane = 28,   // the point lies on the plane
    eKxLSameLine = 53,  // one line, described twice in the same sense
};

// tolA bounds both the angle between the directions (1 - d1 . d2) and the closest approach;
// tolB only the distance of the two origins. Lines are expected as SetPointDirection builds them.
KX_API int32_t KxLLine3fRelation(const KxLLine3f* l1, const KxLLine3f* l2, double tolA, double tolB);
// The same; for 15, out := the midpoint of the two closest points.
KX_API int32_t KxLLine3fIntersection(const KxLLine3f* l1, const KxLLine3f* l2, KxLVec3f* out, double tolA,
                                     double tolB);
KX_API bool KxLLine3fMeetPoint(const KxLLine3f* l1, const KxLLine3f* l2, KxLVec3f* out, double tol);
KX_API bool KxLLine3fMeet(const KxLLine3f* l1, const KxLLine3f* l2, double tol);
KX_API int32_t KxLPlane3fSideOfPoint(const KxLVec3f* p, const KxLPlane3f* plane, double tol);
