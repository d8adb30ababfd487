#pragma once
#include "math/box.h"

// Points origin + t direction; the direction is unit by contract. Built by SetPointDirection, the
// origin is the point of the line nearest the world origin.
struct KxLLine3f {
    KxLVec3f origin;
    KxLVec3f direction;
};

// Two end points, in the memory shape of a line.
struct KxLSegment3f {
    KxLVec3f start;
    KxLVec3f end;
};

// Points p with normal . p = distance; normal . p - distance > 0 lies in front. Unit normal by contract.
struct KxLPlane3f {
    KxLVec3f normal;
    double distance;
};

// The 2D counterpart: points p with normal . p = distance.
struct KxLLine2f {
    KxLVec2f normal;
    double distance;
};

static_assert(sizeof(KxLLine3f) == 6 * sizeof(double), "origin then direction");
static_assert(sizeof(KxLSegment3f) == 6 * sizeof(double), "the shape of a line");
static_assert(sizeof(KxLPlane3f) == 4 * sizeof(double), "normal then distance");
static_assert(sizeof(KxLLine2f) == 3 * sizeof(double), "normal then distance");

// Lines. Functions returning 0 or 1 leave their outputs untouched on 0 unless said otherwise.
KX_API KxLLine3f* KxLLine3fSetPointDirection(KxLLine3f* line, const KxLVec3f* point,
                                             const KxLVec3f* direction);
KX_API KxLLine3f* KxLLine3fSetThroughPoints(KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b);
KX_API double KxLLine3fParameterOf(const KxLLine3f* line, const KxLVec3f* p);
KX_API KxLVec3f* KxLLine3fClosestPoint(const KxLLine3f* line, const KxLVec3f* p, KxLVec3f* out);
KX_API double KxLLine3fDistanceSquared(const KxLLine3f* line, const KxLVec3f* p);
// 0 when parallel (nothing written); unit directions are not assumed.
KX_API int32_t KxLLine3fClosestParameters(const KxLLine3f* l1, const KxLLine3f* l2, double* t1, double* t2);
KX_API int32_t KxLLine3fClosestPoints(const KxLLine3f* l1, const KxLLine3f* l2, KxLVec3f* p1, KxLVec3f* p2);
// The segment point is clamped to the segment; the line point keeps its unclamped parameter.
KX_API void KxLLine3fClosestPointsToSegment(const KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b,
                                            KxLVec3f* onLine, KxLVec3f* onSegment);
KX_API int32_t KxLLine3fIntersectPlane(const KxLLine3f* line, const KxLPlane3f* plane, KxLVec3f* out);
KX_API bool KxLLine3fIntersectPlaneForward(const KxLLine3f* line, const KxLPlane3f* plane, KxLVec3f* out);
KX_API int32_t KxLLine3fPlaneParameter(const KxLLine3f* line, const KxLPlane3f* plane, double* t);
// Writes t also when negative; false without writing when parallel.
KX_API bool KxLLine3fPlaneParameterForward(const KxLLine3f* line, const KxLPlane3f* plane, double* t);
KX_API bool KxLSegment3fIntersectPlane(const KxLSegment3f* segment, const KxLPlane3f* plane, KxLVec3f* out);
KX_API KxLVec3f* KxLSegment3fDirection(const KxLSegment3f* segment, KxLVec3f* out);
KX_API double KxLSegment3fProjectedLength(const KxLSegment3f* segment, const KxLVec3f* p);
// The hit point is written before the inside test.
KX_API int32_t KxLLine3fIntersectTriangle(const KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b,
                                          const KxLVec3f* c, KxLVec3f* hit, KxLVec3f* weights);
KX_API int32_t KxLLine3fPointInTriangleAt(const KxLLine3f* line, const KxLVec3f* a, const KxLVec3f* b,
                                          const KxLVec3f* c, const KxLVec3f* normal, double t, KxLVec3f* hit,
                                          KxLVec3f* weights);
KX_API KxLLine3f* KxLLine3fTranslate(const KxLLine3f* line, const KxLVec3f* v, KxLLine3f* out);
KX_API KxLLine3f* KxLLine3fTransformAffine(const KxLLine3f* line, const KxLAffine3f* a, KxLLine3f* out);
KX_API KxLLine3f* KxLLine3fTransformLinear(const KxLLine3f* line, const KxLMatrix3f* m, KxLLine3f* out);
KX_API KxLLine3f* KxLLine3fTransformMatrix4f(const KxLLine3f* line, const KxLMatrix4f* m, KxLLine3f* out);
// Exact only for rotations: the mapped direction is not renormalised.
KX_API KxLLine3f* KxLLine3fRotate(const KxLLine3f* line, const KxLMatrix3f* m, KxLLine3f* out);

// Planes.
// normal . p - distance: positive in front, in units of the normal's length.
inline double KxLPlane3fSignedDistance(const KxLPlane3f* plane, const KxLVec3f* p) {
    return KxLVec3fDot(&plane->normal, p) - plane->distance;
}
KX_API int32_t KxLPlane3fFromPoints(KxLPlane3f* plane, const KxLVec3f* a, const KxLVec3f* b,
                                    const KxLVec3f* c);
KX_API KxLVec3f* KxLPlane3fClosestPoint(const KxLPlane3f* plane, const KxLVec3f* p, KxLVec3f* out);
KX_API KxLPlane3f* KxLPlane3fNegate(KxLPlane3f* plane);
KX_API double KxLPlane3fBoxMaxDistance(const KxLPlane3f* plane, const KxLBox3f* box);
KX_API double KxLPlane3fBoxMinDistance(const KxLPlane3f* plane, const KxLBox3f* box);
KX_API bool KxLPlane3fNear(const KxLPlane3f* a, const KxLPlane3f* b, double angleTol, double distTol);
// False for parallel planes, facing the same way or opposite.
KX_API bool KxLPlane3fIntersectPlane(const KxLPlane3f* a, const KxLPlane3f* b, KxLLine3f* line);
KX_API int32_t KxLPlane3fIntersectionLine(const KxLPlane3f* a, const KxLPlane3f* b, KxLLine3f* out);
// Forward map; exact for rotations and uniform scales only.
KX_API KxLPlane3f* KxLPlane3fTransformLinear(const KxLPlane3f* plane, const KxLMatrix3f* m, KxLPlane3f* out);
// Pull-backs: the plane whose points the map sends into the given plane.
KX_API KxLPlane3f* KxLPlane3fPreimageLinear(const KxLPlane3f* plane, const KxLMatrix3f* m, KxLPlane3f* out);
KX_API KxLPlane3f* KxLPlane3fPreimageAffine(const KxLPlane3f* plane, const KxLAffine3f* a, KxLPlane3f* out);
KX_API KxLPlane3f* KxLPlane3fPreimageMatrix4f(const KxLPlane3f* plane, const KxLMatrix4f* m, KxLPlane3f* out);
KX_API KxLPlane3f* KxLPlane3fPreimageTranslation(const KxLPlane3f* plane, const KxLVec3f* v, KxLPlane3f* out);

// 2D lines.
KX_API bool KxLLine2fNear(const KxLLine2f* a, const KxLLine2f* b, double angleTol, double distTol);
KX_API double KxLLine2fBoxMaxDistance(const KxLLine2f* line, const KxLBox2f* box);
KX_API double KxLLine2fBoxMinDistance(const KxLLine2f* line, const KxLBox2f* box);
KX_API KxLLine2f* KxLLine2fTransformLinear(const KxLLine2f* line, const KxLMatrix2f* m, KxLLine2f* out);
KX_API KxLLine2f* KxLLine2fPreimageAffine(const KxLLine2f* line, const KxLAffine2f* a, KxLLine2f* out);
KX_API KxLLine2f* KxLLine2fPreimageLinear(const KxLLine2f* line, const KxLMatrix2f* m, KxLLine2f* out);

// Triangles and small solvers. Weights are (wA, wB, wC), summing to 1; they may be null.
KX_API int32_t KxLTriangleContainsPoint(const KxLVec3f* p, const KxLVec3f* a, const KxLVec3f* b,
                                        const KxLVec3f* c, KxLVec3f* weights);
KX_API int32_t KxLTriangleBarycentric(const KxLVec3f* p, const KxLVec3f* n, const KxLVec3f* a,
                                      const KxLVec3f* b, const KxLVec3f* c, KxLVec3f* weights);
// The number of roots written; r1 is the root of larger magnitude.
KX_API int32_t KxLSolveQuadratic(double a, double b, double c, double* r1, double* r2);
// The smallest power of two >= n: 0 for 0, 1 for any other n <= 1, and 0 above 2^30 (no int32 power fits).
KX_API int32_t KxLNextPowerOfTwo(int32_t n);
