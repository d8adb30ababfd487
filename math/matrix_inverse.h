#pragma once
#include "math/matrix.h"

// Determinants, inverses that never fail (a singular matrix inverts to the identity), 2x2 solves,
// Jacobi eigen-decomposition of symmetric matrices and factorisations.
KX_API double KxLMatrix3fDeterminant(const KxLMatrix3f* m);
KX_API double KxLMatrix4fDeterminant(const KxLMatrix4f* m);
// Identity when abs(det) < 1e-12 (absolute, unlike the 3x3 and 4x4 paths).
KX_API KxLMatrix2f* KxLMatrix2fInverse(const KxLMatrix2f* m, KxLMatrix2f* out);
KX_API KxLMatrix3f* KxLMatrix3fInverse(const KxLMatrix3f* m, KxLMatrix3f* out);
KX_API KxLMatrix4f* KxLMatrix4fInverse(const KxLMatrix4f* m, KxLMatrix4f* out);
// Fast paths: false, writing nothing, when judged singular (determinant against the magnitude of
// its terms below 1e-15).
bool KxLMatrix3fInverseAdjugate(const KxLMatrix3f* m, KxLMatrix3f* out);
bool KxLMatrix4fInverseAffine(const KxLMatrix4f* m, KxLMatrix4f* out);
// M x = b in column form (m0 x0 + m1 x1 = b0); false, x untouched, when the determinant is exactly 0.
KX_API bool KxLMatrix2fSolve(const KxLMatrix2f* m, const KxLVec2f* b, KxLVec2f* x);

// Crout LU with implicit partial pivoting on a row-major n x n array; false when singular (a zero
// row or an exactly zero pivot). The solve overwrites b with x.
bool KxLLuDecompose3(double* a, int32_t* index);
bool KxLLuDecompose4(double* a, int32_t* index);
void KxLLuSolve3(const double* a, const int32_t* index, double* b);
void KxLLuSolve4(const double* a, const int32_t* index, double* b);
// Cyclic Jacobi on a symmetric n x n array (destroyed); eigenvector k is column k of vectors.
// False after 50 sweeps without convergence.
bool KxLJacobi2(double* a, double* values, double* vectors);
bool KxLJacobi3(double* a, double* values, double* vectors);
// Eigenvalues (in no particular order) and eigenvector columns; false, writing nothing, on failure.
KX_API bool KxLMatrix2fEigenSymmetric(const KxLMatrix2f* m, double* values, KxLMatrix2f* vectors);
KX_API bool KxLMatrix3fEigenSymmetric(const KxLMatrix3f* m, double* values, KxLMatrix3f* vectors);

// A = r^T diag(s) r u with u a proper rotation (a mirroring A puts the sign into s). Without
// convergence (non-finite input) s is all NaN and r = u = identity.
KX_API void KxLMatrix3fFactor(const KxLMatrix3f* a, KxLVec3f* s, KxLMatrix3f* r, KxLMatrix3f* u);
KX_API void KxLMatrix2fFactor(const KxLMatrix2f* a, KxLVec2f* s, KxLMatrix2f* r, KxLMatrix2f* u);
KX_API void KxLMatrix4fFactor(const KxLMatrix4f* m, KxLVec3f* s, KxLMatrix3f* r, KxLMatrix3f* u, KxLVec3f* t);
// The 2D linear part (m0, m1, m3, m4) of a 2D homogeneous 3x3, and its translation (m6, m7).
KX_API void KxLMatrix3fFactor2D(const KxLMatrix3f* m, KxLVec2f* s, KxLMatrix2f* r, KxLMatrix2f* u,
                                KxLVec2f* t);
// P with M = A P, A affine: P is the identity but for its last column.
KX_API KxLMatrix4f* KxLMatrix4fProjectiveFactor(const KxLMatrix4f* m, KxLMatrix4f* p);
KX_API KxLMatrix3f* KxLMatrix3fProjectiveFactor(const KxLMatrix3f* m, KxLMatrix3f* p);
