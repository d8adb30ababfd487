// Inversion and decompositions. The LU and Jacobi kernels follow the Numerical Recipes routines
// (ludcmp/lubksb, jacobi) in double precision, except that an exactly zero pivot is singular
// instead of being replaced by a tiny value.
#include "math/matrix_inverse.h"

#include <cmath>
#include <limits>

namespace {

// Inverts, solves and decomposes small matrices with stack storage alone. Inversion of 3x3 and
// affine 4x4 matrices tries cofactors first, falls back to LU, and ends at the identity when both
// refuse. LuDecompose has to succeed before LuSolve can use its array and index. Factoring sends A
// A^T through Jacobi and rebuilds the stretch and the rotation from the eigenvectors, while the
// projective factor relies on the inverses. This constant bounds the Jacobi iteration.
constexpr int kMaxSweeps = 50;

template <int N>
void SetIdentityDiagonal(double* m) {
    // Diagonal elements are N + 1 apart: for N = 3 they are 0, 4 and 8.
    for (int i = 0; i < N * N; ++i) m[i] = i % (N + 1) == 0 ? 1.0 : 0.0;
}

double Determinant3(const double* e) {
    return e[0] * e[4] * e[8] + e[1] * e[5] * e[6] + e[2] * e[3] * e[7] - e[0] * e[5] * e[7] -
           e[1] * e[3] * e[8] - e[2] * e[4] * e[6];
}

// The 3x3 determinant of rows a, b, c and columns 0-2 of a 4x4.
double Minor4(const double* m, int a, int b, int c) {
    const double e[9] = {m[4 * a],     m[4 * a + 1], m[4 * a + 2], m[4 * b],    m[4 * b + 1],
                         m[4 * b + 2], m[4 * c],     m[4 * c + 1], m[4 * c + 2]};
    return Determinant3(e);
}

// Cofactor inverse of a 3x3 held in rows of the given stride (3, or 4 for a 4x4's block).
template <int Stride>
bool Adjugate(const double* m, double* out) {
    auto e = [m](int r, int c) { return m[Stride * r + c]; };
    const double terms[6] = {e(0, 0) * e(1, 1) * e(2, 2),  e(0, 1) * e(1, 2) * e(2, 0),
                             e(0, 2) * e(1, 0) * e(2, 1),  -e(0, 2) * e(1, 1) * e(2, 0),
                             -e(0, 1) * e(1, 0) * e(2, 2), -e(0, 0) * e(1, 2) * e(2, 1)};
    // Positive and negative terms are summed apart so that pos - neg is the sum of their
    // magnitudes. Rows (1,2,0), (2,4,0), (0,0,1) give 4 and -4, so the determinant cancels to 0
    // and is refused. A uniform scale of 1e-10 has a determinant near 1e-30 but a ratio of 1, so
    // it is accepted.
    double pos = 0.0, neg = 0.0;
    for (double t : terms) {
        if (t < 0.0)
            neg += t;
        else
            pos += t;
    }
    const double det = pos + neg;
    // Relative test: the determinant against the total magnitude of its terms.
    if (pos - neg == 0.0 || std::fabs(det / (pos - neg)) < 1e-15) return false;
    const double f = 1.0 / det;
    // All nine values are finished before out is written, so out may be m.
    const double inverse[9] = {
        (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) * f, -(e(0, 1) * e(2, 2) - e(0, 2) * e(2, 1)) * f,
        (e(0, 1) * e(1, 2) - e(0, 2) * e(1, 1)) * f, -(e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) * f,
        (e(0, 0) * e(2, 2) - e(0, 2) * e(2, 0)) * f, -(e(0, 0) * e(1, 2) - e(0, 2) * e(1, 0)) * f,
        (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0)) * f, -(e(0, 0) * e(2, 1) - e(0, 1) * e(2, 0)) * f,
        (e(0, 0) * e(1, 1) - e(0, 1) * e(1, 0)) * f,
    };
    // With a stride of 4 just the 3x3 block is written; the caller fills in the rest.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[Stride * r + c] = inverse[3 * r + c];
    return true;
}

// Factors a in place by Crout's method with row exchanges: U lies on and above the diagonal, L
// below it with its unit diagonal implied. index[j] records the row exchanged with row j at step
// j. On failure a may already be partly overwritten.
template <int N>
bool LuDecompose(double* a, int32_t* index) {
    // The reciprocal of the largest magnitude in each row lets pivots be compared as if the rows
    // had equal size. A row of zeros has no such value and means the matrix is singular.
    double scale[N];
    for (int i = 0; i < N; ++i) {
        double big = 0.0;
        for (int j = 0; j < N; ++j) {
            const double t = std::fabs(a[N * i + j]);
            if (t > big) big = t;
        }
        if (big == 0.0) return false;
        scale[i] = 1.0 / big;
    }
    for (int j = 0; j < N; ++j) {
        // Elements above the diagonal need no division. Going down the column matters, since each
        // uses the ones finished above it.
        for (int i = 0; i < j; ++i) {
            double sum = a[N * i + j];
            for (int k = 0; k < i; ++k) sum -= a[N * i + k] * a[N * k + j];
            a[N * i + j] = sum;
        }
        double big = 0.0;
        int pivot = j;
        for (int i = j; i < N; ++i) {
            double sum = a[N * i + j];
            for (int k = 0; k < j; ++k) sum -= a[N * i + k] * a[N * k + j];
            a[N * i + j] = sum;
            // Two candidates of 1 in rows whose largest entries are 1000 and 1 score 0.001 and 1,
            // so the second becomes the pivot.
            const double merit = scale[i] * std::fabs(sum);
            if (merit >= big) {  // a later row wins a tie
                big = merit;
                pivot = i;
            }
        }
        if (pivot != j) {
            // The whole row is exchanged, including the multipliers already stored to its left, so
            // that L stays consistent with the new order.
            for (int k = 0; k < N; ++k) {
                const double t = a[N * pivot + k];
                a[N * pivot + k] = a[N * j + k];
                a[N * j + k] = t;
            }
            // The old row j now sits at pivot and takes its scale along. The scale of row j needs
            // no update because that row is not a candidate again.
            scale[pivot] = scale[j];
        }
        index[j] = pivot;
        const double diagonal = a[N * j + j];
        if (diagonal == 0.0) return false;
        // Dividing by the pivot turns the rest of the column into multipliers of L; the last
        // column has none below it.
        if (j != N - 1)
            for (int i = j + 1; i < N; ++i) a[N * i + j] /= diagonal;
    }
    return true;
}

// Replaces b with the solution of A x = b, where a and index come from a successful LuDecompose.
template <int N>
void LuSolve(const double* a, const int32_t* index, double* b) {
    int first = -1;  // first non-zero entry: forward substitution starts there
    for (int i = 0; i < N; ++i) {
        // Replays the recorded exchanges while substituting forward: the entry for row i is
        // fetched from p and the displaced one is parked there.
        const int p = index[i];
        double sum = b[p];
        b[p] = b[i];
        // Leading zeros contribute nothing, so the inner sum is skipped until a non-zero entry
        // appears. This saves work on the unit columns used by LuInverse.
        if (first >= 0) {
            for (int j = first; j < i; ++j) sum -= a[N * i + j] * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    // Back substitution runs upwards because each unknown needs those below it. The diagonal
    // divisor is not zero, as LuDecompose refuses such a pivot.
    for (int i = N - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < N; ++j) sum -= a[N * i + j] * b[j];
        b[i] = sum / a[N * i + i];
    }
}

// Solves for the unit columns; solution k becomes column k. False (out untouched) when singular.
template <int N>
bool LuInverse(const double* m, double* out) {
    // Decomposition destroys its input, so it works on a copy; this also lets out be m.
    double a[N * N];
    for (int i = 0; i < N * N; ++i) a[i] = m[i];
    int32_t index[N];
    if (!LuDecompose<N>(a, index)) return false;
    for (int k = 0; k < N; ++k) {
        double column[N];
        for (int r = 0; r < N; ++r) column[r] = r == k ? 1.0 : 0.0;
        LuSolve<N>(a, index, column);
        for (int r = 0; r < N; ++r) out[N * r + k] = column[r];
    }
    return true;
}

// Finds the eigenvalues of a symmetric matrix by rotating off-diagonal elements to zero. Just the
// diagonal and upper triangle of a are read, and the upper triangle is destroyed. Column k of
// vectors belongs to values[k], and the values are not sorted. Returns false if the sweeps run
// out.
template <int N>
bool Jacobi(double* a, double* values, double* vectors) {
    SetIdentityDiagonal<N>(vectors);
    // b holds the diagonal as of the start of a sweep and z the sum of its changes during it.
    // Rebuilding values from them after each sweep limits the build-up of rounding error.
    double b[N], z[N];
    for (int p = 0; p < N; ++p) {
        b[p] = values[p] = a[N * p + p];
        z[p] = 0.0;
    }
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        double sm = 0.0;
        for (int p = 0; p < N - 1; ++p)
            for (int q = p + 1; q < N; ++q) sm += std::fabs(a[N * p + q]);
        if (sm == 0.0) return true;
        // Early sweeps rotate only the larger elements: for N = 3 and sm = 9 the threshold is 0.2.
        // Later sweeps take any non-zero element.
        const double threshold = sweep < 3 ? 0.2 * sm / (N * N) : 0.0;
        for (int p = 0; p < N - 1; ++p) {
            for (int q = p + 1; q < N; ++q) {
                double& apq = a[N * p + q];
                const double g = 100.0 * std::fabs(apq);
                // Once an element is negligible against both diagonal values it is dropped.
                if (sweep >= 4 && std::fabs(values[p]) + g == std::fabs(values[p]) &&
                    std::fabs(values[q]) + g == std::fabs(values[q])) {
                    apq = 0.0;
                    continue;
                }
                if (!(std::fabs(apq) > threshold)) continue;
                double h = values[q] - values[p];
                double t;
                // If h dwarfs the element, theta squared could overflow, and t = apq / h is
                // already accurate to working precision.
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = apq / h;
                } else {
                    // Takes the smaller root for the tangent, which keeps the turn within 45
                    // degrees. With both values 2 and apq = 1, theta is 0 and t is 1, so the
                    // values become 1 and 3.
                    const double theta = 0.5 * h / apq;
                    t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                    if (theta < 0.0) t = -t;
                }
                const double c = 1.0 / std::sqrt(t * t + 1.0);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                h = t * apq;
                z[p] -= h;
                z[q] += h;
                values[p] -= h;
                values[q] += h;
                apq = 0.0;
                // Equivalent to x' = c x - s y and y' = s x + c y, because s tau = 1 - c. Writing
                // it as a correction to the old value loses less precision when the angle is
                // small.
                auto rotate = [s, tau](double& x, double& y) {
                    const double gx = x, hy = y;
                    x = gx - s * (hy + gx * tau);
                    y = hy + s * (gx - hy * tau);
                };
                // The three loops split j at p and q so that each access stays in the upper
                // triangle.
                for (int j = 0; j < p; ++j) rotate(a[N * j + p], a[N * j + q]);
                for (int j = p + 1; j < q; ++j) rotate(a[N * p + j], a[N * j + q]);
                for (int j = q + 1; j < N; ++j) rotate(a[N * p + j], a[N * q + j]);
                // Applying the same rotation to the columns here accumulates the eigenvectors.
                for (int j = 0; j < N; ++j) rotate(vectors[N * j + p], vectors[N * j + q]);
            }
        }
        for (int p = 0; p < N; ++p) {
            b[p] += z[p];
            values[p] = b[p];
            z[p] = 0.0;
        }
    }
    return false;
}

// A = r^T diag(s) r u from the eigen-decomposition of A A^T; det is that of A.
template <int N>
void Factor(const double* a, double det, double* s, double* r, double* u) {
    // b = A A^T is symmetric, and its eigenvalues are the squares of the scales.
    double b[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            double sum = 0.0;
            for (int k = 0; k < N; ++k) sum += a[N * i + k] * a[N * j + k];
            b[N * i + j] = sum;
        }
    double values[N], v[N * N];
    // Without convergence the scales become NaN to signal failure, while r and u are still valid
    // matrices.
    if (!Jacobi<N>(b, values, v)) {
        for (int k = 0; k < N; ++k) s[k] = std::numeric_limits<double>::quiet_NaN();
        SetIdentityDiagonal<N>(r);
        SetIdentityDiagonal<N>(u);
        return;
    }
    // A negative determinant makes all the scales negative. In 3x3 this leaves u a proper
    // rotation: diag(2, 3, -4) gives scales -2, -3, -4 and u = diag(-1, -1, 1).
    const double sign = det < 0.0 ? -1.0 : 1.0;
    for (int k = 0; k < N; ++k) s[k] = sign * std::sqrt(values[k]);
    double w[N * N];  // V diag(1/s) V^T
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            double sum = 0.0;
            for (int k = 0; k < N; ++k) sum += v[N * i + k] * (1.0 / s[k]) * v[N * j + k];
            w[N * i + j] = sum;
        }
    double rotation[N * N];  // u may be the caller's a
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            double sum = 0.0;
            // The inverse of the symmetric stretch times A removes the stretch and leaves the
            // rotation.
            for (int k = 0; k < N; ++k) sum += w[N * i + k] * a[N * k + j];
            rotation[N * i + j] = sum;
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            // r is V transposed, so its rows are the eigenvectors.
            r[N * i + j] = v[N * j + i];
            u[N * i + j] = rotation[N * i + j];
        }
}

// P with M = A P, A being M with its last column replaced by that of the identity.
template <int N, typename Matrix, typename Invert>
void ProjectiveFactor(const double* m, double* p, Invert invert) {
    Matrix a;
    for (int i = 0; i < N * N; ++i) a.m[i] = m[i];
    // A shares its other columns with M, so A^-1 M matches the identity there and just the last
    // column has to be computed. For an M that is already affine that column is the identity's
    // too, and P is the identity.
    for (int r = 0; r < N; ++r) a.m[N * r + N - 1] = r == N - 1 ? 1.0 : 0.0;
    Matrix ai;
    // The inverses passed in return the identity for a singular A, in which case P receives the
    // last column of M unchanged.
    invert(&a, &ai);
    double column[N];
    for (int r = 0; r < N; ++r) {
        double sum = 0.0;
        for (int k = 0; k < N; ++k) sum += ai.m[N * r + k] * m[N * k + N - 1];
        column[r] = sum;
    }
    // m is no longer needed here, so p may be m.
    SetIdentityDiagonal<N>(p);
    for (int r = 0; r < N; ++r) p[N * r + N - 1] = column[r];
}

}  // namespace

double KxLMatrix3fDeterminant(const KxLMatrix3f* m) {
    return Determinant3(m->m);
}

double KxLMatrix4fDeterminant(const KxLMatrix4f* m) {
    // Expands along column 3, with signs alternating by row. In an affine matrix just the last
    // term counts, which leaves the 3x3 determinant.
    const double* e = m->m;
    return e[7] * Minor4(e, 0, 2, 3) - e[3] * Minor4(e, 1, 2, 3) - e[11] * Minor4(e, 0, 1, 3) +
           e[15] * Minor4(e, 0, 1, 2);
}

KxLMatrix2f* KxLMatrix2fInverse(const KxLMatrix2f* m, KxLMatrix2f* out) {
    const double* e = m->m;
    const double det = e[0] * e[3] - e[1] * e[2];
    // This limit is absolute, unlike the relative one in Adjugate: a uniform scale of 1e-7 has
    // determinant 1e-14 and yields the identity.
    if (std::fabs(det) < 1e-12) return KxLMatrix2fSetIdentity(out);
    *out = {{e[3] / det, -e[1] / det, -e[2] / det, e[0] / det}};
    return out;
}

bool KxLMatrix3fInverseAdjugate(const KxLMatrix3f* m, KxLMatrix3f* out) {
    return Adjugate<3>(m->m, out->m);
}

// Column 3 of m must be (0, 0, 0, 1); it is assumed, and KxLMatrix4fInverse tests it before
// calling.
bool KxLMatrix4fInverseAffine(const KxLMatrix4f* m, KxLMatrix4f* out) {
    const double* e = m->m;
    // Working in a local leaves out untouched on failure, so the LU fallback still sees the
    // original m when out is m.
    double r[16];
    if (!Adjugate<4>(e, r)) return false;
    r[3] = r[7] = r[11] = 0.0;
    r[15] = 1.0;
    // Undoing p' = p L + t gives the translation -t L^-1.
    for (int c = 0; c < 3; ++c) r[12 + c] = -(e[12] * r[c] + e[13] * r[4 + c] + e[14] * r[8 + c]);
    for (int i = 0; i < 16; ++i) out->m[i] = r[i];
    return true;
}

// LU refuses only an exactly zero pivot or row, so it can still invert a matrix that the cofactor
// test found too close to singular. The identity result does not tell the caller whether m was
// singular.
KxLMatrix3f* KxLMatrix3fInverse(const KxLMatrix3f* m, KxLMatrix3f* out) {
    if (KxLMatrix3fIsIdentity(m)) return KxLMatrix3fSetIdentity(out);
    if (KxLMatrix3fInverseAdjugate(m, out)) return out;
    if (LuInverse<3>(m->m, out->m)) return out;
    return KxLMatrix3fSetIdentity(out);
}

KxLMatrix4f* KxLMatrix4fInverse(const KxLMatrix4f* m, KxLMatrix4f* out) {
    const double* e = m->m;
    if (KxLMatrix4fIsIdentity(m)) return KxLMatrix4fSetIdentity(out);
    // The comparison is exact; the slightest projective part sends the matrix to LU.
    const bool affine = e[3] == 0.0 && e[7] == 0.0 && e[11] == 0.0 && e[15] == 1.0;
    if (affine && KxLMatrix4fInverseAffine(m, out)) return out;
    if (LuInverse<4>(e, out->m)) return out;
    return KxLMatrix4fSetIdentity(out);
}

// Solves M x = b with b as a column, by Cramer's rule. Elements (2, 0, 0, 4) with b = (2, 8) give
// x = (1, 2). On a zero determinant x is left as it was.
bool KxLMatrix2fSolve(const KxLMatrix2f* m, const KxLVec2f* b, KxLVec2f* x) {
    const double* e = m->m;
    const double det = e[0] * e[3] - e[1] * e[2];
    if (det == 0.0) return false;
    *x = {(b->x * e[3] - e[1] * b->y) / det, (e[0] * b->y - b->x * e[2]) / det};
    return true;
}

bool KxLLuDecompose3(double* a, int32_t* index) {
    return LuDecompose<3>(a, index);
}

bool KxLLuDecompose4(double* a, int32_t* index) {
    return LuDecompose<4>(a, index);
}

void KxLLuSolve3(const double* a, const int32_t* index, double* b) {
    LuSolve<3>(a, index, b);
}

void KxLLuSolve4(const double* a, const int32_t* index, double* b) {
    LuSolve<4>(a, index, b);
}

bool KxLJacobi2(double* a, double* values, double* vectors) {
    return Jacobi<2>(a, values, vectors);
}

bool KxLJacobi3(double* a, double* values, double* vectors) {
    return Jacobi<3>(a, values, vectors);
}

bool KxLMatrix2fEigenSymmetric(const KxLMatrix2f* m, double* values, KxLMatrix2f* vectors) {
    // Jacobi overwrites its input, so it gets a copy, and the outputs are written only after it
    // succeeds.
    KxLMatrix2f a = *m, v;
    double d[2];
    if (!KxLJacobi2(a.m, d, v.m)) return false;
    values[0] = d[0];
    values[1] = d[1];
    *vectors = v;
    return true;
}

bool KxLMatrix3fEigenSymmetric(const KxLMatrix3f* m, double* values, KxLMatrix3f* vectors) {
    KxLMatrix3f a = *m, v;
    double d[3];
    if (!KxLJacobi3(a.m, d, v.m)) return false;
    for (int k = 0; k < 3; ++k) values[k] = d[k];
    *vectors = v;
    return true;
}

void KxLMatrix3fFactor(const KxLMatrix3f* a, KxLVec3f* s, KxLMatrix3f* r, KxLMatrix3f* u) {
    double scale[3];
    Factor<3>(a->m, KxLMatrix3fDeterminant(a), scale, r->m, u->m);
    *s = {scale[0], scale[1], scale[2]};
}

void KxLMatrix2fFactor(const KxLMatrix2f* a, KxLVec2f* s, KxLMatrix2f* r, KxLMatrix2f* u) {
    const double* e = a->m;
    double scale[2];
    Factor<2>(e, e[0] * e[3] - e[1] * e[2], scale, r->m, u->m);
    *s = {scale[0], scale[1]};
}

// Gives m as the factored linear part followed by the translation t; column 3 is ignored.
void KxLMatrix4fFactor(const KxLMatrix4f* m, KxLVec3f* s, KxLMatrix3f* r, KxLMatrix3f* u, KxLVec3f* t) {
    KxLMatrix3f linear;
    KxLMatrix3fFromMatrix4f(m, &linear);
    *t = {m->m[12], m->m[13], m->m[14]};
    KxLMatrix3fFactor(&linear, s, r, u);
}

void KxLMatrix3fFactor2D(const KxLMatrix3f* m, KxLVec2f* s, KxLMatrix2f* r, KxLMatrix2f* u, KxLVec2f* t) {
    const double* e = m->m;
    // Drops the homogeneous column of the 3x3: the linear part is elements 0, 1, 3, 4 and the
    // translation is 6 and 7.
    const KxLMatrix2f linear = {{e[0], e[1], e[3], e[4]}};
    *t = {e[6], e[7]};
    KxLMatrix2fFactor(&linear, s, r, u);
}

KxLMatrix4f* KxLMatrix4fProjectiveFactor(const KxLMatrix4f* m, KxLMatrix4f* p) {
    ProjectiveFactor<4, KxLMatrix4f>(m->m, p->m, KxLMatrix4fInverse);
    return p;
}

KxLMatrix3f* KxLMatrix3fProjectiveFactor(const KxLMatrix3f* m, KxLMatrix3f* p) {
    ProjectiveFactor<3, KxLMatrix3f>(m->m, p->m, KxLMatrix3fInverse);
    return p;
}
