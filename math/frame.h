#pragma once
#include "math/transform.h"

// A circular arc: a point at angle a is centre + radius (cos a xAxis + sin a yAxis), for angles
// 0 to sweep (radians about the normal, in [0, 2 pi)). yAxis = normal x xAxis.
struct KxLArc3f {
    KxLVec3f centre;
    KxLVec3f normal;
    KxLVec3f xAxis;
    KxLVec3f yAxis;
    double radius;
    double sweep;
};

struct KxLFrame2f {
    KxLVec2f origin;
    KxLVec2f xAxis;
    KxLVec2f yAxis;
};

// An origin with axes; z is the normal of the frame's plane. Right-handed when z . (x x y) > 0.
struct KxLFrame3f {
    KxLVec3f origin;
    KxLVec3f xAxis;
    KxLVec3f yAxis;
    KxLVec3f zAxis;
};

// A point with two unit directions (an eye frame); extra is copied unchanged by every operation.
struct KxLOrientedPoint3f {
    KxLVec3f point;
    KxLVec3f first;
    KxLVec3f second;
    double extra;
};

static_assert(sizeof(KxLArc3f) == 14 * sizeof(double), "four vectors, radius, sweep");
static_assert(sizeof(KxLFrame2f) == 6 * sizeof(double), "origin and two axes");
static_assert(sizeof(KxLFrame3f) == 12 * sizeof(double), "origin and three axes");
static_assert(sizeof(KxLOrientedPoint3f) == 10 * sizeof(double), "point, two directions, one double");

KX_API KxLArc3f* KxLArc3fSetDefault(KxLArc3f* arc);
// Returns the sweep.
KX_API double KxLArc3fSetFromPoints(KxLArc3f* arc, const KxLVec3f* centre, const KxLVec3f* start,
                                    const KxLVec3f* end, const KxLVec3f* normal);
KX_API double KxLArc3fSetInPlane(KxLArc3f* arc, const KxLVec3f* centre, const KxLVec3f* start,
                                 const KxLVec3f* end);
KX_API double KxLArc3fAngleOfPoint(const KxLArc3f* arc, const KxLVec3f* p);  // in [0, 2 pi)
// True, with out := p, when the angle of p lies in [0, sweep]; the distance is not tested.
KX_API bool KxLArc3fContainsAngleOfPoint(const KxLArc3f* arc, const KxLVec3f* p, KxLVec3f* out);
KX_API KxLVec3f* KxLArc3fPointAt(const KxLArc3f* arc, KxLVec3f* out, double a);
KX_API KxLVec3f* KxLArc3fTangentAt(const KxLArc3f* arc, KxLVec3f* out, double a);  // not normalised
// Up to two points where the arc meets the plane; true when at least one was found.
KX_API bool KxLArc3fIntersectPlane(const KxLArc3f* arc, const KxLPlane3f* plane, int32_t* count,
                                   KxLVec3f* out1, KxLVec3f* out2);
KX_API KxLVec3f* KxLLine3fPointAt(const KxLLine3f* line, KxLVec3f* out, double t);

KX_API KxLFrame2f* KxLFrame2fInit(KxLFrame2f* frame);
KX_API KxLFrame2f* KxLFrame2fInitNormalised(KxLFrame2f* frame);
KX_API const KxLVec2f* KxLFrame2fAxis(const KxLFrame2f* frame, int32_t which);
// The y-axis on the side of ref.
KX_API KxLFrame2f* KxLFrame2fSet(KxLFrame2f* frame, const KxLVec2f* origin, const KxLVec2f* xdir,
                                 const KxLVec2f* ref);
KX_API KxLFrame2f* KxLFrame2fSetWithSide(KxLFrame2f* frame, const KxLVec2f* origin, const KxLVec2f* xdir,
                                         int32_t ccw);
KX_API KxLFrame2f* KxLFrame2fSetXAxis(KxLFrame2f* frame, const KxLVec2f* xdir);
KX_API KxLFrame2f* KxLFrame2fSetYAxis(KxLFrame2f* frame, const KxLVec2f* ydir);

KX_API KxLFrame3f* KxLFrame3fInit(KxLFrame3f* frame);
KX_API KxLFrame3f* KxLFrame3fInitNormalised(KxLFrame3f* frame);
KX_API const KxLVec3f* KxLFrame3fAxis(const KxLFrame3f* frame, int32_t i);
KX_API bool KxLFrame3fIsRightHanded(const KxLFrame3f* frame);
// A half turn about x; returns the handedness, which it keeps.
KX_API bool KxLFrame3fTurnOver(KxLFrame3f* frame);
KX_API KxLFrame3f* KxLFrame3fSetFromNormal(KxLFrame3f* frame, const KxLVec3f* origin, const KxLVec3f* n);
KX_API KxLFrame3f* KxLFrame3fSetFromPlane(KxLFrame3f* frame, const KxLVec3f* origin, const KxLVec3f* xdir,
                                          const KxLVec3f* v);
// Left-handed when (xdir x v) . ref < 0.
KX_API KxLFrame3f* KxLFrame3fSetOriented(KxLFrame3f* frame, const KxLVec3f* origin, const KxLVec3f* xdir,
                                         const KxLVec3f* v, const KxLVec3f* ref);
// Origin, x direction, in-plane vector and reference side as four real arrays of 3, then
// KxLFrame3fSetOriented; a failed read sets it from zero vectors.
KX_API KxLFrame3f* KxLFrame3fRead(KxUReadStream* stream, KxLFrame3f* frame);
KX_API KxLFrame3f* KxLFrame3fSetXDirection(KxLFrame3f* frame, const KxLVec3f* d);
KX_API KxLFrame3f* KxLFrame3fSetYDirection(KxLFrame3f* frame, const KxLVec3f* d);
KX_API KxLFrame3f* KxLFrame3fSetNormal(KxLFrame3f* frame, const KxLVec3f* n);

KX_API KxLOrientedPoint3f* KxLOrientedPoint3fCopy(KxLOrientedPoint3f* dst, const KxLOrientedPoint3f* src);
KX_API KxLOrientedPoint3f* KxLOrientedPoint3fTransformAffine(KxLOrientedPoint3f* op, const KxLAffine3f* a);
KX_API KxLOrientedPoint3f* KxLOrientedPoint3fTransformLinear(KxLOrientedPoint3f* op, const KxLMatrix3f* m);
KX_API KxLOrientedPoint3f* KxLOrientedPoint3fTransformMatrix4f(KxLOrientedPoint3f* op, const KxLMatrix4f* m);
KX_API KxLOrientedPoint3f* KxLOrientedPoint3fTransformBy(KxLOrientedPoint3f* op, const KxLTransform3f* t);
