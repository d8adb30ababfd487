#pragma once
#include "runtime/api.h"

class KxUData;
class KxUString;
class KxUVoidPtrVector;
struct KxLMatrix3f;

// A 2D point, direction or screen position: x then y, plain doubles.
struct KxLVec2f {
    double x;
    double y;
};

// A point, direction, normal, scale or colour (red, green, blue in [0, 1]): x, y, z.
struct KxLVec3f {
    double x;
    double y;
    double z;
};

static_assert(sizeof(KxLVec2f) == 2 * sizeof(double), "streamed as a real array");
static_assert(sizeof(KxLVec3f) == 3 * sizeof(double), "streamed as a real array");

// Process-wide tolerances, read at every call; the setters return the new value.
KX_API double KxLMathsEpsilon();         // 1e-6: lengths and scalar results
KX_API double KxLMathsEpsilonSquared();  // 1e-12: second-order quantities, unit directions
KX_API double KxLMathsLengthEpsilon();   // 1e-10: shorter vectors have no direction
KX_API double KxLSetMathsEpsilon(double value);
KX_API double KxLSetMathsEpsilonSquared(double value);
KX_API double KxLSetMathsLengthEpsilon(double value);

// The maths component: counted registration; the operations work without it.
class KX_API KxLMaths {
public:
    static int32_t Initialise();  // true on the first registration
    static int32_t IsInitialised();
    static void Terminate();
};

inline double KxLVec3fDot(const KxLVec3f* a, const KxLVec3f* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z;
}
inline double KxLVec2fDot(const KxLVec2f* a, const KxLVec2f* b) {
    return a->x * b->x + a->y * b->y;
}

// Value forms for expressions: the unit vector (zero stays zero) and the cross product.
KX_API double KxLVec3fSetNormalised(KxLVec3f* out, double x, double y, double z);
KxLVec3f* KxLVec3fCross(const KxLVec3f* a, KxLVec3f* out, const KxLVec3f* b);
inline KxLVec3f KxLVec3fUnitOf(const KxLVec3f& v) {
    KxLVec3f u;
    KxLVec3fSetNormalised(&u, v.x, v.y, v.z);
    return u;
}
inline KxLVec3f KxLVec3fCrossOf(const KxLVec3f& a, const KxLVec3f& b) {
    KxLVec3f c;
    KxLVec3fCross(&a, &c, &b);
    return c;
}

// 3D vectors. Results go to the caller's destination, which is returned.
KxLVec3f* KxLVec3fAdd(KxLVec3f* out, const KxLVec3f* a, const KxLVec3f* b);
KxLVec3f* KxLVec3fDifference(KxLVec3f* out, const KxLVec3f* a, const KxLVec3f* b);
KxLVec3f* KxLVec3fSubtract(KxLVec3f* out, const KxLVec3f* a, const KxLVec3f* b);
KxLVec3f* KxLVec3fScale(KxLVec3f* out, const KxLVec3f* a, double s);
KxLVec3f* KxLVec3fScaleLeft(KxLVec3f* out, double s, const KxLVec3f* a);
KxLVec3f* KxLVec3fScaleInPlace(KxLVec3f* a, double s);
KxLVec3f* KxLVec3fDivide(KxLVec3f* out, const KxLVec3f* a, double s);
KxLVec3f* KxLVec3fNegate(const KxLVec3f* a, KxLVec3f* out);
KxLVec3f* KxLVec3fCross(const KxLVec3f* a, KxLVec3f* out, const KxLVec3f* b);
// The same arithmetic with the destination second, and the forwarding entries.
KxLVec3f* KxLVec3fAddInto(const KxLVec3f* a, KxLVec3f* out, const KxLVec3f* b);
KxLVec3f* KxLVec3fDifferenceInto(const KxLVec3f* a, KxLVec3f* out, const KxLVec3f* b);
KxLVec3f* KxLVec3fScaleInto(const KxLVec3f* a, KxLVec3f* out, double s);
KxLVec3f* KxLVec3fNegated(KxLVec3f* out, const KxLVec3f* a);
KxLVec3f* KxLVec3fTimesMatrix(KxLVec3f* out, const KxLVec3f* v, const KxLMatrix3f* m);
KX_API double KxLVec3fLength(const KxLVec3f* a);
// Divides a by its length in place; an exactly zero vector stays as it is. Returns the old length.
KX_API double KxLVec3fNormalise(KxLVec3f* a);
// out := (x, y, z) / length, or (0, 0, 0) for an exactly zero length. Returns the length.
KX_API double KxLVec3fSetNormalised(KxLVec3f* out, double x, double y, double z);
KxLVec3f* KxLVec3fUnitX(KxLVec3f* out);
KxLVec3f* KxLVec3fUnitY(KxLVec3f* out);
KxLVec3f* KxLVec3fUnitZ(KxLVec3f* out);
bool KxLVec3fEquals(const KxLVec3f* a, const KxLVec3f* b);
KX_API bool KxLVec3fNear(const KxLVec3f* a, const KxLVec3f* b, double tol);
KX_API bool KxLVec3fWithinDistance(const KxLVec3f* a, const KxLVec3f* b, double tol);
KX_API bool KxLVec3fWithinAngle(const KxLVec3f* a, const KxLVec3f* b, double tol);  // unit operands
KX_API bool KxLVec3fWithinAngleNormalised(const KxLVec3f* a, const KxLVec3f* b, double tol);
KX_API double KxLVec3fAngle(const KxLVec3f* a, const KxLVec3f* b);  // unit operands
KX_API double KxLVec3fAngleNormalised(const KxLVec3f* a, const KxLVec3f* b);
// Angle from a to b in [-pi, pi], negative when (a x b) . axis < 0; unit operands.
KX_API double KxLVec3fSignedAngle(const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* axis);
KX_API double KxLVec3fSignedAngleNormalised(const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* axis);
KX_API bool KxLVec3fIsFinite(const KxLVec3f* a);
KxLVec3f* KxLVec3fReciprocal(const KxLVec3f* a, KxLVec3f* out);
KX_API double* KxLVec3fHomogenise(double* out, const KxLVec3f* a, double w);  // out[4]
KX_API KxLVec3f* KxLVec3fDehomogenise(const double* h, KxLVec3f* out);        // h[4]; w = 0 divides nothing
KX_API uint32_t KxLVec3fChecksum(const KxLVec3f* a);
// Adler-32 over the little-endian bytes of count doubles, each one 8-byte block.
uint32_t KxLDoublesChecksum(const double* values, int32_t count);
KX_API void KxLVec3fToData(const KxLVec3f* a, KxUData* data);
KX_API KxLVec3f* KxLVec3fFromData(KxLVec3f* out, const KxUData* data);  // kind 12 only
// "(x, y, z)" with sixteen decimals each, written into text, which is returned.
KX_API KxUString* KxLVec3fToString(const KxLVec3f* a, KxUString* text);

// 2D vectors, mirroring the 3D ones.
KxLVec2f* KxLVec2fSetZero(KxLVec2f* out);
KxLVec2f* KxLVec2fUnitX(KxLVec2f* out);
KxLVec2f* KxLVec2fUnitY(KxLVec2f* out);
KxLVec2f* KxLVec2fAdd(KxLVec2f* out, const KxLVec2f* a, const KxLVec2f* b);
KxLVec2f* KxLVec2fSubtract(KxLVec2f* out, const KxLVec2f* a, const KxLVec2f* b);
KxLVec2f* KxLVec2fScale(KxLVec2f* out, const KxLVec2f* a, double s);
KxLVec2f* KxLVec2fScaleLeft(KxLVec2f* out, double s, const KxLVec2f* a);
KxLVec2f* KxLVec2fDivide(KxLVec2f* out, const KxLVec2f* a, double s);
KxLVec2f* KxLVec2fNegate(const KxLVec2f* a, KxLVec2f* out);
KX_API double KxLVec2fLength(const KxLVec2f* a);
KX_API double KxLVec2fNormalise(KxLVec2f* a);
KX_API double KxLVec2fSetNormalised(KxLVec2f* out, double x, double y);
// out := a / length with no test: a must not be the zero vector.
KX_API KxLVec2f* KxLVec2fNormalised(const KxLVec2f* a, KxLVec2f* out);
KX_API bool KxLVec2fNear(const KxLVec2f* a, const KxLVec2f* b, double tol);
KX_API bool KxLVec2fWithinDistance(const KxLVec2f* a, const KxLVec2f* b, double tol);
KX_API bool KxLVec2fWithinAngle(const KxLVec2f* a, const KxLVec2f* b, double tol);
KX_API bool KxLVec2fWithinAngleNormalised(const KxLVec2f* a, const KxLVec2f* b, double tol);
KX_API double KxLVec2fAngle(const KxLVec2f* a, const KxLVec2f* b);
KX_API double KxLVec2fAngleNormalised(const KxLVec2f* a, const KxLVec2f* b);
// acos of the clamped a . b, negative when b . ref < 0.
KX_API double KxLVec2fSignedAngle(const KxLVec2f* a, const KxLVec2f* b, const KxLVec2f* ref);
KX_API double KxLVec2fSignedAngleNormalised(const KxLVec2f* a, const KxLVec2f* b, const KxLVec2f* ref);
KX_API bool KxLVec2fIsFinite(const KxLVec2f* a);
KxLVec2f* KxLVec2fReciprocal(const KxLVec2f* a, KxLVec2f* out);
KX_API double* KxLVec2fHomogenise(double* out, const KxLVec2f* a, double w);  // out[3]
KX_API KxLVec2f* KxLVec3fDehomogenise2(const double* h, KxLVec2f* out);       // h[3]
KX_API uint32_t KxLVec2fChecksum(const KxLVec2f* a);
KX_API void KxLVec2fToData(const KxLVec2f* a, KxUData* data);
KX_API KxLVec2f* KxLVec2fFromData(KxLVec2f* out, const KxUData* data);  // kind 13 only
KX_API KxUString* KxLVec2fToString(const KxLVec2f* a, KxUString* text);

// Lists of 2D points: pointer vectors whose elements are KxLVec2f owned by the list, on the
// ordinary heap (new and delete), not the engine allocator.
// Appends a new copy of each point that the element pointers in [first, last) point to.
void KxLVec2fListAppendCopies(KxUVoidPtrVector* list, void* const* first, void* const* last);
// Deletes the non-null points at the indices [first, last), then removes them from the list.
void KxLOwnedArrayErase(KxUVoidPtrVector* list, int32_t first, int32_t last);

// Scalars.
KX_API double KxLRound(double x);  // halves away from zero
// n! as a double; a negative n gives 0.
KX_API double KxLFactorial(int32_t n);
// n over k; 0 when n or k is negative.
KX_API double KxLBinomial(int32_t n, int32_t k);
KX_API int32_t KxLLowestBitIndex(uint32_t v);  // 0 for 0, else 1 + trailing zero bits
// Colour component i as a byte: <= 0 gives 0, >= 1 gives 255, NaN gives 0, else truncated x 255.
KX_API uint8_t KxLColourComponentToByte(const double* components, int32_t i);
