#pragma once
#include "math/matrix.h"

// Axis-aligned boxes, min then max. A box is empty exactly when min.x > max.x (y and z are not
// looked at); a non-empty box includes its boundary. Intersections give the empty box
// (1, 1[, 1])-(0, 0[, 0]); the other operations leave an empty operand's numbers as they were.
struct KxLBox2f {
    KxLVec2f min;
    KxLVec2f max;
};

struct KxLBox3f {
    KxLVec3f min;
    KxLVec3f max;
};

static_assert(sizeof(KxLBox2f) == 4 * sizeof(double), "min.x, min.y, max.x, max.y");
static_assert(sizeof(KxLBox3f) == 6 * sizeof(double), "min then max, streamed as two real arrays");

KX_API bool KxLBox3fIsEmpty(const KxLBox3f* box);
KX_API bool KxLBox2fIsEmpty(const KxLBox2f* box);
KX_API bool KxLBox3fContainsPoint(const KxLBox3f* box, const KxLVec3f* p);
KX_API bool KxLBox2fContainsPoint(const KxLBox2f* box, const KxLVec2f* p);
KX_API bool KxLBox3fContainsBox(const KxLBox3f* a, const KxLBox3f* b);  // b inside a
KX_API bool KxLBox2fContainsBox(const KxLBox2f* a, const KxLBox2f* b);
KX_API bool KxLBox3fOverlaps(const KxLBox3f* a, const KxLBox3f* b);  // touching boxes overlap
KX_API bool KxLBox2fOverlaps(const KxLBox2f* a, const KxLBox2f* b);
KX_API KxLBox3f* KxLBox3fIntersection(const KxLBox3f* a, KxLBox3f* out, const KxLBox3f* b);
KX_API KxLBox2f* KxLBox2fIntersection(const KxLBox2f* a, KxLBox2f* out, const KxLBox2f* b);
KX_API KxLBox3f* KxLBox3fExtendByPoint(KxLBox3f* box, const KxLVec3f* p);
KX_API KxLBox2f* KxLBox2fExtendByPoint(KxLBox2f* box, const KxLVec2f* p);
KX_API KxLBox3f* KxLBox3fExtendByBox(KxLBox3f* box, const KxLBox3f* other);
KX_API KxLBox2f* KxLBox2fExtendByBox(KxLBox2f* box, const KxLBox2f* other);
KX_API double KxLBox3fVolume(const KxLBox3f* box);
// (min + max) * 0.5 and max - min, also of an empty box.
KX_API KxLVec3f* KxLBox3fCentre(const KxLBox3f* box, KxLVec3f* out);
KX_API KxLVec3f* KxLBox3fSize(const KxLBox3f* box, KxLVec3f* out);
KX_API double KxLBox3fSurfaceArea(const KxLBox3f* box);
KX_API double KxLBox2fArea(const KxLBox2f* box);
KX_API KxLVec3f* KxLBox3fClosestPoint(const KxLBox3f* box, KxLVec3f* out, const KxLVec3f* p);
// Corners 0-3 go round the min.z face from (min.x, min.y), 4-7 round the max.z face in the same order.
KX_API KxLVec3f* KxLBox3fGetCorners(const KxLBox3f* box, KxLVec3f* out);
// All numbers finite and, unless empty, the y and z ranges not inverted.
KX_API bool KxLBox3fIsValid(const KxLBox3f* box);
KX_API bool KxLBox2fIsValid(const KxLBox2f* box);
// Exact bounds of the mapped box; an empty box comes back unchanged.
KX_API KxLBox3f* KxLBox3fTransformed(const KxLBox3f* box, KxLBox3f* out, const KxLAffine3f* affine);
KX_API KxLBox3f* KxLBox3fTransformInto(const KxLBox3f* box, KxLBox3f* out, const KxLMatrix3f* m);
// An affine 4x4 (last column exactly (0, 0, 0, 1)) takes the affine path, any other the bound of
// the eight divided corners.
KX_API KxLBox3f* KxLBox3fTransformMatrix4f(const KxLBox3f* box, KxLBox3f* out, const KxLMatrix4f* m);
KxLBox3f* KxLBox3fTranslate(const KxLBox3f* box, KxLBox3f* out, const KxLVec3f* t);
KX_API KxLBox2f* KxLBox2fTransformAffine(const KxLBox2f* box, KxLBox2f* out, const KxLAffine2f* affine);
KX_API KxLBox2f* KxLBox2fTransformLinear(const KxLBox2f* box, KxLBox2f* out, const KxLAffine2f* affine);
