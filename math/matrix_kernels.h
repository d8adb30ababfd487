#pragma once
#include "math/matrix.h"

// Inline kernels behind the matrix products, for the modules whose inner loops compose and apply
// matrices (transforms with traits); the exported functions are thin wrappers over them.
namespace kx_matrix {

// The loops are fully unrolled: left as loops, the identity tests branched per element and a
// product's sums went through a stack array whose wide reloads stalled on the narrow stores.
template <int N>
inline bool IsIdentity(const double* m) {
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c)
            if (m[N * r + c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

// out := a b; an exact identity operand copies the other one bit for bit. out may be an operand.
template <int N>
inline void Multiply(double* out, const double* a, const double* b) {
    if (IsIdentity<N>(a)) {
        for (int i = 0; i < N * N; ++i) out[i] = b[i];
        return;
    }
    if (IsIdentity<N>(b)) {
        for (int i = 0; i < N * N; ++i) out[i] = a[i];
        return;
    }
    double p[N * N];
#pragma GCC unroll 4
    for (int r = 0; r < N; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < N; ++c) {
            double sum = 0.0;
#pragma GCC unroll 4
            for (int k = 0; k < N; ++k) sum += a[N * r + k] * b[N * k + c];
            p[N * r + c] = sum;
        }
#pragma GCC unroll 16
    for (int i = 0; i < N * N; ++i) out[i] = p[i];
}

// v M under the row-vector convention.
inline KxLVec3f TransformVector(const KxLVec3f& v, const KxLMatrix3f& m) {
    const double* e = m.m;
    return {e[0] * v.x + e[3] * v.y + e[6] * v.z, e[1] * v.x + e[4] * v.y + e[7] * v.z,
            e[2] * v.x + e[5] * v.y + e[8] * v.z};
}

// p L + t.
inline KxLVec3f TransformPoint(const KxLVec3f& p, const KxLAffine3f& a) {
    const KxLVec3f v = TransformVector(p, a.linear);
    return {v.x + a.translation.x, v.y + a.translation.y, v.z + a.translation.z};
}

}  // namespace kx_matrix
