#pragma once
#include "math/matrix.h"

// A rotation as a unit quaternion: vector part x, y, z, scalar part w; identity (0, 0, 0, 1).
// q and -q are the same rotation.
struct KxLRotation {
    double x;
    double y;
    double z;
    double w;
};

// A planar rotation as cos and sin of its angle; identity (1, 0).
struct KxLRotation2f {
    double c;
    double s;
};

static_assert(sizeof(KxLRotation) == 4 * sizeof(double), "a plain real array");
static_assert(sizeof(KxLRotation2f) == 2 * sizeof(double), "a plain real array");

KX_API KxLRotation* KxLRotationSetIdentity(KxLRotation* q);
// (axis sin(angle / 2), cos(angle / 2)); the axis is used as given.
KX_API KxLRotation* KxLRotationSetAxisAngle(KxLRotation* q, const KxLVec3f* axis, double angle);
// Angle in [0, 2 pi] and unit axis; below the length tolerance, axis (0, 0, 1) and angle 0.
KX_API double KxLRotationGetAxisAngle(const KxLRotation* q, KxLVec3f* axis);
// Turns about z first, then y, then x.
KX_API KxLRotation* KxLRotationSetEuler(KxLRotation* q, double ax, double ay, double az);
KX_API KxLRotation* KxLRotationFromEuler(KxLRotation* q, double ax, double ay, double az);
KX_API void KxLRotationGetEuler(const KxLRotation* q, double* ax, double* ay, double* az);
// Unit inputs; opposite directions give a half turn.
KX_API KxLRotation* KxLRotationFromTo(KxLRotation* q, const KxLVec3f* from, const KxLVec3f* to);
KX_API KxLRotation* KxLRotationFromToAboutAxis(KxLRotation* q, const KxLVec3f* axis, const KxLVec3f* from,
                                               const KxLVec3f* to);
KX_API KxLRotation* KxLRotationNormalise(KxLRotation* q);  // no zero test
// Whether q has length 1 to rounding, as every normalised rotation has: its squared length lies
// within eight units in the last place of 1. Normalising such a rotation again only moves its last
// bits, so a reader keeps it as stored. False for values that are not finite.
KX_API bool KxLRotationIsUnit(const KxLRotation* q);

// out := a then b, normalised.
KX_API KxLRotation* KxLRotationMultiply(const KxLRotation* a, KxLRotation* out, const KxLRotation* b);
KX_API KxLRotation* KxLRotationConjugate(const KxLRotation* q, KxLRotation* out);
KX_API KxLRotation* KxLRotationSlerp(const KxLRotation* a, KxLRotation* out, const KxLRotation* b, double t);
KX_API KxLVec3f* KxLRotationRotateVector(KxLVec3f* out, const KxLVec3f* v, const KxLRotation* q);
KX_API KxLVec3f* KxLRotationInverseRotateVector(KxLVec3f* out, const KxLRotation* q, const KxLVec3f* v);
// The four doubles as a plain 4-vector, not normalised.
KX_API KxLRotation* KxLRotationComponentProduct(KxLRotation* out, const KxLRotation* a, const KxLRotation* b);
KX_API KxLRotation* KxLRotationScaled(KxLRotation* out, double s, const KxLRotation* q);
KX_API KxLRotation* KxLRotationComponentDifference(KxLRotation* out, const KxLRotation* a,
                                                   const KxLRotation* b);

KX_API bool KxLRotationNear(const KxLRotation* a, const KxLRotation* b, double tol);
KX_API bool KxLRotationSameWithin(const KxLRotation* a, const KxLRotation* b, double tol);  // q ~ -q
// Angle in [0, pi] of the rotation taking a to b; its axis to axisOut unless that is null.
KX_API double KxLRotationAngleBetween(const KxLRotation* a, const KxLRotation* b, KxLVec3f* axisOut);
KX_API uint32_t KxLRotationChecksum(const KxLRotation* q);
// "(ax, ay, az)" of the Euler angles in degrees, four decimals, written into text, which is returned.
KX_API KxUString* KxLRotationToString(const KxLRotation* q, KxUString* text);

KX_API KxLRotation2f* KxLRotation2fSetAngle(KxLRotation2f* r, double angle);
KX_API double KxLRotation2fAngle(const KxLRotation2f* r);
KX_API KxLRotation2f* KxLRotation2fFromTo(KxLRotation2f* r, const KxLVec2f* a, const KxLVec2f* b);
KX_API KxLRotation2f* KxLRotation2fMultiply(KxLRotation2f* out, const KxLRotation2f* a,
                                            const KxLRotation2f* b);
KX_API KxLRotation2f* KxLRotation2fMultiplyNormalised(const KxLRotation2f* a, KxLRotation2f* out,
                                                      const KxLRotation2f* b);
// The rotation taking a to b.
KX_API KxLRotation2f* KxLRotation2fRelative(KxLRotation2f* out, const KxLRotation2f* a,
                                            const KxLRotation2f* b);
