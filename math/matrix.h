#pragma once
#include "math/vector.h"

struct KxLRotation;

// Linear maps as plain arrays. Points are row vectors on the left: p' = p M, so the product A B
// applies A first. Element (r, c) is m[n r + c]; a 4x4's memory order is the column-major array
// OpenGL expects, with the translation in row 3.
struct KxLMatrix2f {
    double m[4];
};

struct KxLMatrix3f {
    double m[9];
};

struct KxLMatrix4f {
    double m[16];
};

// p' = p L + t; a direction maps as v L.
struct KxLAffine3f {
    KxLMatrix3f linear;
    KxLVec3f translation;
};

struct KxLAffine2f {
    KxLMatrix2f linear;
    KxLVec2f translation;
};

static_assert(sizeof(KxLMatrix2f) == 4 * sizeof(double), "a plain real array");
static_assert(sizeof(KxLMatrix3f) == 9 * sizeof(double), "a plain real array");
static_assert(sizeof(KxLMatrix4f) == 16 * sizeof(double), "handed to GL as its array");
static_assert(sizeof(KxLAffine3f) == 12 * sizeof(double), "nine reals, then three");
static_assert(sizeof(KxLAffine2f) == 6 * sizeof(double), "four reals, then two");

// The matrix component: counted registration; the operations work without it.
class KX_API KxLMatrix {
public:
    static int32_t Initialise();  // true on the first registration
    static int32_t IsInitialised();
    static void Terminate();
};

// Construction: each writes every element and returns the destination.
KxLMatrix2f* KxLMatrix2fSetIdentity(KxLMatrix2f* m);
KX_API KxLMatrix3f* KxLMatrix3fSetIdentity(KxLMatrix3f* m);
KX_API KxLMatrix4f* KxLMatrix4fSetIdentity(KxLMatrix4f* m);
KX_API KxLMatrix3f* KxLMatrix3fSetScale(KxLMatrix3f* m, const KxLVec3f* s);
KX_API KxLMatrix3f* KxLMatrix3fSetUniformScale(KxLMatrix3f* m, double v);
KX_API KxLMatrix4f* KxLMatrix4fSetScale(KxLMatrix4f* m, const KxLVec3f* s);
KX_API KxLMatrix4f* KxLMatrix4fSetTranslation(KxLMatrix4f* m, const KxLVec3f* t);
// The rotation of q as given (not normalised).
KX_API KxLMatrix3f* KxLMatrix3fSetRotation(KxLMatrix3f* m, const KxLRotation* q);
KX_API KxLMatrix4f* KxLMatrix4fSetRotation(KxLMatrix4f* m, const KxLRotation* q);
// 2D homogeneous forms on a 3x3.
KX_API KxLMatrix3f* KxLMatrix3fSetScale2D(KxLMatrix3f* m, const KxLVec2f* s);
KX_API KxLMatrix3f* KxLMatrix3fSetTranslation2D(KxLMatrix3f* m, const KxLVec2f* t);
KX_API KxLMatrix3f* KxLMatrix3fSetRotation2D(KxLMatrix3f* m, const KxLVec2f* direction);  // (cos, sin)
KX_API KxLMatrix4f* KxLMatrix4fFromMatrix3f(KxLMatrix4f* m, const KxLAffine3f* a);
KX_API KxLMatrix4f* KxLMatrix4fFromLinearAndTranslation(KxLMatrix4f* m, const KxLMatrix3f* l,
                                                        const KxLVec3f* t);
KX_API KxLMatrix3f* KxLMatrix3fFromMatrix4f(const KxLMatrix4f* m4, KxLMatrix3f* out);
KX_API KxLAffine3f* KxLAffine3fFromMatrix4f(KxLAffine3f* out, const KxLMatrix4f* m4);  // column 3 dropped
// From records that store the translation ahead of the matrix: 3 then 9 doubles; 2 then 4.
KX_API KxLAffine3f* KxLAffine3fFromTranslationFirst(KxLAffine3f* out, const double* record);
KX_API KxLAffine2f* KxLAffine2fFromTranslationFirst(KxLAffine2f* out, const double* record);
KX_API KxLMatrix3f* KxLMatrix3fCopy(KxLMatrix3f* out, const KxLMatrix3f* m);
KX_API KxLMatrix4f* KxLMatrix4fCopy(KxLMatrix4f* out, const KxLMatrix4f* m);

// Products: out := A B. An exact identity operand copies the other one, bit for bit.
KX_API KxLMatrix2f* KxLMatrix2fMultiply(KxLMatrix2f* out, const KxLMatrix2f* a, const KxLMatrix2f* b);
KX_API KxLMatrix3f* KxLMatrix3fMultiply(KxLMatrix3f* out, const KxLMatrix3f* a, const KxLMatrix3f* b);
KX_API KxLMatrix4f* KxLMatrix4fMultiply(KxLMatrix4f* out, const KxLMatrix4f* a, const KxLMatrix4f* b);
KX_API KxLAffine3f* KxLAffine3fMultiply(KxLAffine3f* out, const KxLAffine3f* a, const KxLAffine3f* b);
KX_API KxLAffine2f* KxLAffine2fMultiply(KxLAffine2f* out, const KxLAffine2f* a, const KxLAffine2f* b);
// A singular linear part inverts to the identity.
KxLAffine3f* KxLAffine3fInverse(const KxLAffine3f* a, KxLAffine3f* out);
KX_API KxLMatrix4f* KxLMatrix4fPreMultiplyLinear(KxLMatrix4f* m, const KxLMatrix3f* l);   // M := L M
KX_API KxLMatrix4f* KxLMatrix4fPostMultiplyLinear(KxLMatrix4f* m, const KxLMatrix3f* l);  // M := M L
KX_API KxLMatrix3f* KxLMatrix3fPreScale(KxLMatrix3f* m, const KxLVec3f* s);               // diag(s) M
KX_API KxLMatrix3f* KxLMatrix3fPostScale(KxLMatrix3f* m, const KxLVec3f* s);              // M diag(s)
KX_API KxLMatrix4f* KxLMatrix4fPreScale(KxLMatrix4f* m, const KxLVec3f* s);
KX_API KxLMatrix4f* KxLMatrix4fPostScale(KxLMatrix4f* m, const KxLVec3f* s);
KX_API KxLMatrix4f* KxLMatrix4fPreTranslate(KxLMatrix4f* m, const KxLVec3f* t);   // T M
KX_API KxLMatrix4f* KxLMatrix4fPostTranslate(KxLMatrix4f* m, const KxLVec3f* t);  // M T
KX_API KxLMatrix3f* KxLMatrix3fTranspose(const KxLMatrix3f* m, KxLMatrix3f* out);
KX_API KxLMatrix4f* KxLMatrix4fTranspose(const KxLMatrix4f* m, KxLMatrix4f* out);

// Application.
KX_API KxLVec3f* KxLMatrix3fTransformVector(KxLVec3f* out, const KxLVec3f* v, const KxLMatrix3f* m);  // v M
KX_API KxLVec3f* KxLMatrix3fMultiplyVector(KxLVec3f* out, const KxLVec3f* v, const KxLMatrix3f* m);   // v M
KX_API KxLVec3f* KxLMatrix3fTransformColumn(KxLVec3f* out, const KxLMatrix3f* m, const KxLVec3f* v);  // M v
KX_API KxLVec2f* KxLMatrix2fTransformVector(KxLVec2f* out, const KxLVec2f* v, const KxLMatrix2f* m);
KX_API KxLVec2f* KxLMatrix2fMultiplyVector(KxLVec2f* out, const KxLVec2f* v, const KxLMatrix2f* m);
KX_API KxLVec2f* KxLMatrix2fTransformColumn(KxLVec2f* out, const KxLMatrix2f* m, const KxLVec2f* v);
KX_API KxLVec3f* KxLAffine3fTransformPoint(KxLVec3f* out, const KxLVec3f* p, const KxLAffine3f* a);
KX_API KxLVec2f* KxLAffine2fTransformPoint(KxLVec2f* out, const KxLVec2f* p, const KxLAffine2f* a);
// (x, y, z, 1) M divided by its w, without a test of w.
KX_API KxLVec3f* KxLMatrix4fTransformPoint(KxLVec3f* out, const KxLVec3f* p, const KxLMatrix4f* m);
KX_API KxLVec3f* KxLMatrix4fTransformColumnPoint(KxLVec3f* out, const KxLMatrix4f* m, const KxLVec3f* p);
// x', y', z' without division; returns w'.
KX_API double KxLMatrix4fTransformHomogeneous(const KxLMatrix4f* m, const KxLVec3f* p, KxLVec3f* out);
KX_API double KxLMatrix4fTransformColumnHomogeneous(const KxLMatrix4f* m, const KxLVec3f* p, KxLVec3f* out);
KX_API KxLVec3f* KxLMatrix4fTransformDirection(const KxLMatrix4f* m, KxLVec3f* out, const KxLVec3f* v);

// Comparisons (exact ones are false on any NaN) and access.
KX_API bool KxLMatrixExactEquals(const KxLMatrix3f* a, const KxLMatrix3f* b);
KX_API bool KxLMatrix4fExactEquals(const KxLMatrix4f* a, const KxLMatrix4f* b);
bool KxLMatrix2fIsIdentity(const KxLMatrix2f* m);
KX_API bool KxLMatrix3fIsIdentity(const KxLMatrix3f* m);
KX_API bool KxLMatrix4fIsIdentity(const KxLMatrix4f* m);
KX_API bool KxLMatrix3fIsZero(const KxLMatrix3f* m);
KX_API bool KxLMatrix4fIsZero(const KxLMatrix4f* m);
KX_API bool KxLMatrix2fNear(const KxLMatrix2f* a, const KxLMatrix2f* b, double tol);
KX_API bool KxLMatrix3fNear(const KxLMatrix3f* a, const KxLMatrix3f* b, double tol);
KX_API bool KxLMatrix4fNear(const KxLMatrix4f* a, const KxLMatrix4f* b, double tol);
KX_API double KxLMatrix3fElement(const KxLMatrix3f* m, int32_t r, int32_t c);
// Quaternion of a rotation matrix (Shoemake), not normalised; the 4x4 form uses m15 in place of 1.
KX_API KxLRotation* KxLMatrix3fToRotation(const KxLMatrix3f* m, KxLRotation* q);
KX_API KxLRotation* KxLMatrix4fToRotation(const KxLMatrix4f* m, KxLRotation* q);
KX_API uint32_t KxLMatrix3fChecksum(const KxLMatrix3f* m);
// One "(%.4f, ...)\n" line per row, written into text, which is returned.
KX_API KxUString* KxLMatrix3fToString(const KxLMatrix3f* m, KxUString* text);
KX_API KxUString* KxLMatrix4fToString(const KxLMatrix4f* m, KxUString* text);
