// Matrices and affine transforms under the row-vector convention. Products compute into a local
// first, so the destination may be one of the operands.
#include "math/matrix.h"

#include <cmath>

#include "math/matrix_inverse.h"
#include "math/matrix_kernels.h"
#include "math/rotation.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/string.h"

namespace {

// Builds, multiplies, applies, compares and prints small matrices, and pairs of a linear part with
// a translation. The templates in this namespace hold the loops that do not depend on size, and
// the exported functions hand them the raw arrays of the structs; plain products go on to
// kx_matrix. Affine operations are composed from the matrix and vector functions below, so they
// follow whatever convention those use. Results go to storage owned by the caller. The one piece
// of shared state is this registration record, which the arithmetic does not read.
KxUComponent g_matrix_component;

template <int N>
void SetIdentityN(double* m) {
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) m[N * r + c] = r == c ? 1.0 : 0.0;
}

template <int N>
void Transpose(const double* m, double* out) {
    // The full result is gathered here first because out may be m; writing directly would
    // overwrite elements still to be read.
    double t[N * N];
    for (int r = 0; r < N; ++r)
        for (int c = 0; c < N; ++c) t[N * c + r] = m[N * r + c];
    for (int i = 0; i < N * N; ++i) out[i] = t[i];
}

template <int N>
bool Near(const double* a, const double* b, double tol) {
    // The negated <= makes a NaN difference fail, where a plain > test would let it pass. Two
    // equal infinities fail as well, since their difference is NaN.
    for (int i = 0; i < N * N; ++i)
        if (!(std::fabs(a[i] - b[i]) <= tol)) return false;
    return true;
}

template <int N>
bool ExactEquals(const double* a, const double* b) {
    // Compares values rather than bits: 0.0 equals -0.0, and a NaN differs even from itself.
    for (int i = 0; i < N * N; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Shoemake's method on the 3x3 block of an N x N matrix; one is 1 for a 3x3, m15 for a 4x4.
template <int N>
KxLRotation* ToRotation(const double* m, double one, KxLRotation* q) {
    auto at = [m](int r, int c) { return m[N * r + c]; };
    // Picks the largest diagonal element, which is the candidate for the largest of x, y and z.
    int i = at(0, 0) > at(1, 1) ? 0 : 1;
    if (!(at(i, i) > at(2, 2))) i = 2;  // ties go to the later index
    const double trace = at(0, 0) + at(1, 1) + at(2, 2);
    // For a unit rotation 4w^2 = trace + 1 and 4x^2 = 1 + 2 m00 - trace, so w is the largest
    // component when the largest diagonal is below the trace. Dividing by the largest component
    // keeps s at 1 or more. The identity has trace 3, giving s = 2 and w = 1.
    if (at(i, i) < trace) {
        const double s = std::sqrt(trace + one);
        const double f = 1.0 / (2.0 * s);
        *q = {(at(1, 2) - at(2, 1)) * f, (at(2, 0) - at(0, 2)) * f, (at(0, 1) - at(1, 0)) * f, s / 2.0};
        return q;
    }
    // j and k follow i cyclically, which keeps the sign of w right. A quarter turn about z has
    // rows (0,1,0), (-1,0,0), (0,0,1): the trace 1 does not exceed m22, so i = 2, j = 0, k = 1, s
    // = sqrt(2), and the result is z = w = 0.7071 with x = y = 0.
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    const double s = std::sqrt(at(i, i) - at(j, j) - at(k, k) + one);
    const double f = 1.0 / (2.0 * s);
    double v[3];
    v[i] = s / 2.0;
    v[j] = (at(i, j) + at(j, i)) * f;
    v[k] = (at(i, k) + at(k, i)) * f;
    *q = {v[0], v[1], v[2], (at(j, k) - at(k, j)) * f};
    return q;
}

// Rows 0-2 of the rotation of q into an N-column matrix.
template <int N>
void SetRotationRows(double* m, const KxLRotation* q) {
    // Row r is the image of axis r. With z = w = 0.7071, row 0 becomes (0, 1, 0), so x turns
    // towards y. The formulas assume a unit q; other lengths do not give a pure rotation.
    const double x = q->x, y = q->y, z = q->z, w = q->w;
    const double rows[3][3] = {
        {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + z * w), 2.0 * (x * z - y * w)},
        {2.0 * (x * y - z * w), 1.0 - 2.0 * (z * z + x * x), 2.0 * (y * z + x * w)},
        {2.0 * (x * z + y * w), 2.0 * (y * z - x * w), 1.0 - 2.0 * (x * x + y * y)},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[N * r + c] = rows[r][c];
}

}  // namespace

int32_t KxLMatrix::Initialise() {
    // The error component is started only when Init returns true; Terminate mirrors this by ending
    // it only when Term returns true. Keep the two conditions matched.
    if (!KxUComponent::Init(&g_matrix_component, "KxLMatrix")) return false;
    KxUError::Init();
    return true;
}

int32_t KxLMatrix::IsInitialised() {
    // Returns the registration count itself, so a caller should test it for non-zero and not
    // compare it with 1.
    return g_matrix_component.initCount;
}

void KxLMatrix::Terminate() {
    if (!KxUComponent::Term(&g_matrix_component)) return;
    KxUError::Term();
}

KxLMatrix2f* KxLMatrix2fSetIdentity(KxLMatrix2f* m) {
    SetIdentityN<2>(m->m);
    return m;
}

KxLMatrix3f* KxLMatrix3fSetIdentity(KxLMatrix3f* m) {
    SetIdentityN<3>(m->m);
    return m;
}

KxLMatrix4f* KxLMatrix4fSetIdentity(KxLMatrix4f* m) {
    SetIdentityN<4>(m->m);
    return m;
}

KxLMatrix3f* KxLMatrix3fSetScale(KxLMatrix3f* m, const KxLVec3f* s) {
    *m = {{s->x, 0, 0, 0, s->y, 0, 0, 0, s->z}};
    return m;
}

KxLMatrix3f* KxLMatrix3fSetUniformScale(KxLMatrix3f* m, double v) {
    *m = {{v, 0, 0, 0, v, 0, 0, 0, v}};
    return m;
}

KxLMatrix4f* KxLMatrix4fSetScale(KxLMatrix4f* m, const KxLVec3f* s) {
    *m = {{s->x, 0, 0, 0, 0, s->y, 0, 0, 0, 0, s->z, 0, 0, 0, 0, 1}};
    return m;
}

KxLMatrix4f* KxLMatrix4fSetTranslation(KxLMatrix4f* m, const KxLVec3f* t) {
    *m = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t->x, t->y, t->z, 1}};
    return m;
}

KxLMatrix3f* KxLMatrix3fSetRotation(KxLMatrix3f* m, const KxLRotation* q) {
    SetRotationRows<3>(m->m, q);
    return m;
}

KxLMatrix4f* KxLMatrix4fSetRotation(KxLMatrix4f* m, const KxLRotation* q) {
    // SetRotationRows writes just the upper 3x3 block, so row 3 and column 3 have to come from the
    // identity.
    SetIdentityN<4>(m->m);
    SetRotationRows<4>(m->m, q);
    return m;
}

KxLMatrix3f* KxLMatrix3fSetScale2D(KxLMatrix3f* m, const KxLVec2f* s) {
    *m = {{s->x, 0, 0, 0, s->y, 0, 0, 0, 1}};
    return m;
}

KxLMatrix3f* KxLMatrix3fSetTranslation2D(KxLMatrix3f* m, const KxLVec2f* t) {
    *m = {{1, 0, 0, 0, 1, 0, t->x, t->y, 1}};
    return m;
}

// Row 0 is d and row 1 is d turned a quarter turn, so d = (0, 1) sends (1, 0) to (0, 1). d is used
// as given: a direction of length 2 also scales by 2.
KxLMatrix3f* KxLMatrix3fSetRotation2D(KxLMatrix3f* m, const KxLVec2f* d) {
    *m = {{d->x, d->y, 0, -d->y, d->x, 0, 0, 0, 1}};
    return m;
}

KxLMatrix4f* KxLMatrix4fFromMatrix3f(KxLMatrix4f* m, const KxLAffine3f* a) {
    return KxLMatrix4fFromLinearAndTranslation(m, &a->linear, &a->translation);
}

KxLMatrix4f* KxLMatrix4fFromLinearAndTranslation(KxLMatrix4f* m, const KxLMatrix3f* l, const KxLVec3f* t) {
    const double* e = l->m;
    *m = {{e[0], e[1], e[2], 0, e[3], e[4], e[5], 0, e[6], e[7], e[8], 0, t->x, t->y, t->z, 1}};
    return m;
}

KxLMatrix3f* KxLMatrix3fFromMatrix4f(const KxLMatrix4f* m4, KxLMatrix3f* out) {
    const double* e = m4->m;
    *out = {{e[0], e[1], e[2], e[4], e[5], e[6], e[8], e[9], e[10]}};
    return out;
}

// Element m15 is not divided out. Twice the 4x4 identity therefore becomes a scale by 2, although
// as a homogeneous matrix it leaves points where they are.
KxLAffine3f* KxLAffine3fFromMatrix4f(KxLAffine3f* out, const KxLMatrix4f* m4) {
    KxLMatrix3fFromMatrix4f(m4, &out->linear);
    out->translation = {m4->m[12], m4->m[13], m4->m[14]};
    return out;
}

// The struct stores its nine linear values first, the reverse of the record, so a block copy would
// misplace them. The record must not overlap out, because the translation is written before the
// matrix values are read.
KxLAffine3f* KxLAffine3fFromTranslationFirst(KxLAffine3f* out, const double* record) {
    out->translation = {record[0], record[1], record[2]};
    for (int i = 0; i < 9; ++i) out->linear.m[i] = record[3 + i];
    return out;
}

KxLAffine2f* KxLAffine2fFromTranslationFirst(KxLAffine2f* out, const double* record) {
    out->translation = {record[0], record[1]};
    for (int i = 0; i < 4; ++i) out->linear.m[i] = record[2 + i];
    return out;
}

KxLMatrix3f* KxLMatrix3fCopy(KxLMatrix3f* out, const KxLMatrix3f* m) {
    *out = *m;
    return out;
}

KxLMatrix4f* KxLMatrix4fCopy(KxLMatrix4f* out, const KxLMatrix4f* m) {
    *out = *m;
    return out;
}

KxLMatrix2f* KxLMatrix2fMultiply(KxLMatrix2f* out, const KxLMatrix2f* a, const KxLMatrix2f* b) {
    kx_matrix::Multiply<2>(out->m, a->m, b->m);
    return out;
}

KxLMatrix3f* KxLMatrix3fMultiply(KxLMatrix3f* out, const KxLMatrix3f* a, const KxLMatrix3f* b) {
    kx_matrix::Multiply<3>(out->m, a->m, b->m);
    return out;
}

// Operand order matters: with a scaling by 2 and b translating by (1, 0, 0), the point (1, 0, 0)
// goes to (3, 0, 0); with the operands swapped it goes to (4, 0, 0).
KxLMatrix4f* KxLMatrix4fMultiply(KxLMatrix4f* out, const KxLMatrix4f* a, const KxLMatrix4f* b) {
    kx_matrix::Multiply<4>(out->m, a->m, b->m);
    return out;
}

KxLAffine3f* KxLAffine3fMultiply(KxLAffine3f* out, const KxLAffine3f* a, const KxLAffine3f* b) {
    // Expanding (p La + ta) Lb + tb gives the linear part La Lb and the translation ta Lb + tb.
    // The local is needed because out may be a or b, whose linear part is still read for the
    // translation. If a translates by (1, 0, 0) and b scales by 2 and then adds (0, 5, 0), the
    // translation is (2, 5, 0).
    KxLAffine3f r;
    KxLMatrix3fMultiply(&r.linear, &a->linear, &b->linear);
    KxLMatrix3fTransformVector(&r.translation, &a->translation, &b->linear);
    KxLVec3fAdd(&r.translation, &r.translation, &b->translation);
    *out = r;
    return out;
}

KxLAffine2f* KxLAffine2fMultiply(KxLAffine2f* out, const KxLAffine2f* a, const KxLAffine2f* b) {
    KxLAffine2f r;
    KxLMatrix2fMultiply(&r.linear, &a->linear, &b->linear);
    KxLMatrix2fTransformVector(&r.translation, &a->translation, &b->linear);
    KxLVec2fAdd(&r.translation, &r.translation, &b->translation);
    *out = r;
    return out;
}

// Solving p' = p L + t for p gives the linear part L^-1 and the translation -t L^-1. A scale of 2
// with translation (4, 0, 0) inverts to a scale of 0.5 with (-2, 0, 0). The linear inverse must
// come first, as the translation is mapped through it.
KxLAffine3f* KxLAffine3fInverse(const KxLAffine3f* a, KxLAffine3f* out) {
    KxLAffine3f r;
    KxLMatrix3fInverse(&a->linear, &r.linear);
    KxLVec3f negated;
    KxLVec3fNegate(&a->translation, &negated);
    KxLMatrix3fTransformVector(&r.translation, &negated, &r.linear);
    *out = r;
    return out;
}

KxLMatrix4f* KxLMatrix4fPreMultiplyLinear(KxLMatrix4f* m, const KxLMatrix3f* l) {
    // Each new row mixes all three old rows, so they are buffered until the last has been
    // computed. Row 3 is left alone: l acts before m and does not move its translation.
    double rows[12];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += l->m[3 * r + k] * m->m[4 * k + c];
            rows[4 * r + c] = sum;
        }
    for (int i = 0; i < 12; ++i) m->m[i] = rows[i];
    return m;
}

// Each result row depends on its own old row alone, so saving three values is enough to work in
// place. Row 3 is included, so the translation is mapped by l too; column 3 stays as it was.
KxLMatrix4f* KxLMatrix4fPostMultiplyLinear(KxLMatrix4f* m, const KxLMatrix3f* l) {
    for (int r = 0; r < 4; ++r) {
        double* row = m->m + 4 * r;
        const double x = row[0], y = row[1], z = row[2];
        for (int c = 0; c < 3; ++c) row[c] = x * l->m[c] + y * l->m[3 + c] + z * l->m[6 + c];
    }
    return m;
}

// Scaling on the left multiplies whole rows, which scales the input axes; KxLMatrix3fPostScale
// multiplies columns and so scales the output axes.
KxLMatrix3f* KxLMatrix3fPreScale(KxLMatrix3f* m, const KxLVec3f* s) {
    const double f[3] = {s->x, s->y, s->z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m->m[3 * r + c] *= f[r];
    return m;
}

KxLMatrix3f* KxLMatrix3fPostScale(KxLMatrix3f* m, const KxLVec3f* s) {
    const double f[3] = {s->x, s->y, s->z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m->m[3 * r + c] *= f[c];
    return m;
}

// Covers column 3 but not row 3, so a translation of (1, 2, 3) survives unchanged.
KxLMatrix4f* KxLMatrix4fPreScale(KxLMatrix4f* m, const KxLVec3f* s) {
    const double f[3] = {s->x, s->y, s->z};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) m->m[4 * r + c] *= f[r];
    return m;
}

// Row 3 is scaled as well: a translation of (1, 2, 3) with s = (2, 2, 2) becomes (2, 4, 6).
KxLMatrix4f* KxLMatrix4fPostScale(KxLMatrix4f* m, const KxLVec3f* s) {
    const double f[3] = {s->x, s->y, s->z};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m->m[4 * r + c] *= f[c];
    return m;
}

// The offset is applied before m, so it passes through rows 0-2 before joining row 3. Those rows
// are read but not written, which allows the update in place.
KxLMatrix4f* KxLMatrix4fPreTranslate(KxLMatrix4f* m, const KxLVec3f* t) {
    for (int c = 0; c < 4; ++c) m->m[12 + c] += t->x * m->m[c] + t->y * m->m[4 + c] + t->z * m->m[8 + c];
    return m;
}

// Each row gains its column 3 element times t. In an affine matrix that element is 0 for rows 0-2
// and 1 for row 3, so just the translation moves; a projective matrix changes in other rows too.
KxLMatrix4f* KxLMatrix4fPostTranslate(KxLMatrix4f* m, const KxLVec3f* t) {
    const double v[3] = {t->x, t->y, t->z};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m->m[4 * r + c] += m->m[4 * r + 3] * v[c];
    return m;
}

KxLMatrix3f* KxLMatrix3fTranspose(const KxLMatrix3f* m, KxLMatrix3f* out) {
    Transpose<3>(m->m, out->m);
    return out;
}

KxLMatrix4f* KxLMatrix4fTranspose(const KxLMatrix4f* m, KxLMatrix4f* out) {
    Transpose<4>(m->m, out->m);
    return out;
}

// The result is complete before it is stored, so out may be v.
KxLVec3f* KxLMatrix3fTransformVector(KxLVec3f* out, const KxLVec3f* v, const KxLMatrix3f* m) {
    *out = kx_matrix::TransformVector(*v, *m);
    return out;
}

KxLVec3f* KxLMatrix3fMultiplyVector(KxLVec3f* out, const KxLVec3f* v, const KxLMatrix3f* m) {
    return KxLMatrix3fTransformVector(out, v, m);
}

KxLVec3f* KxLMatrix3fTransformColumn(KxLVec3f* out, const KxLMatrix3f* m, const KxLVec3f* v) {
    const double* e = m->m;
    *out = {e[0] * v->x + e[1] * v->y + e[2] * v->z, e[3] * v->x + e[4] * v->y + e[5] * v->z,
            e[6] * v->x + e[7] * v->y + e[8] * v->z};
    return out;
}

KxLVec2f* KxLMatrix2fTransformVector(KxLVec2f* out, const KxLVec2f* v, const KxLMatrix2f* m) {
    const double* e = m->m;
    *out = {e[0] * v->x + e[2] * v->y, e[1] * v->x + e[3] * v->y};
    return out;
}

KxLVec2f* KxLMatrix2fMultiplyVector(KxLVec2f* out, const KxLVec2f* v, const KxLMatrix2f* m) {
    return KxLMatrix2fTransformVector(out, v, m);
}

// Reads across rows where KxLMatrix2fTransformVector reads down columns. For elements 1, 2, 3, 4
// and v = (1, 0) this gives (1, 3), the other (1, 2).
KxLVec2f* KxLMatrix2fTransformColumn(KxLVec2f* out, const KxLMatrix2f* m, const KxLVec2f* v) {
    const double* e = m->m;
    *out = {e[0] * v->x + e[1] * v->y, e[2] * v->x + e[3] * v->y};
    return out;
}

// out may be p, but it must not be the translation inside a, which is read after out has been
// written.
KxLVec3f* KxLAffine3fTransformPoint(KxLVec3f* out, const KxLVec3f* p, const KxLAffine3f* a) {
    KxLMatrix3fTransformVector(out, p, &a->linear);
    return KxLVec3fAdd(out, out, &a->translation);
}

KxLVec2f* KxLAffine2fTransformPoint(KxLVec2f* out, const KxLVec2f* p, const KxLAffine2f* a) {
    KxLMatrix2fTransformVector(out, p, &a->linear);
    return KxLVec2fAdd(out, out, &a->translation);
}

double KxLMatrix4fTransformHomogeneous(const KxLMatrix4f* m, const KxLVec3f* p, KxLVec3f* out) {
    const double* e = m->m;
    // The copies matter when out is p: w' is computed after out has been stored and still needs
    // the old coordinates.
    const double x = p->x, y = p->y, z = p->z;
    *out = {e[0] * x + e[4] * y + e[8] * z + e[12], e[1] * x + e[5] * y + e[9] * z + e[13],
            e[2] * x + e[6] * y + e[10] * z + e[14]};
    return e[3] * x + e[7] * y + e[11] * z + e[15];
}

// The transposed reading of the matrix: column 3 supplies the translation and row 3 supplies w'.
double KxLMatrix4fTransformColumnHomogeneous(const KxLMatrix4f* m, const KxLVec3f* p, KxLVec3f* out) {
    const double* e = m->m;
    const double x = p->x, y = p->y, z = p->z;
    *out = {e[0] * x + e[1] * y + e[2] * z + e[3], e[4] * x + e[5] * y + e[6] * z + e[7],
            e[8] * x + e[9] * y + e[10] * z + e[11]};
    return e[12] * x + e[13] * y + e[14] * z + e[15];
}

// If m is the identity except for m11 = 1 and m15 = 0, then w' equals z, and (2, 4, 4) becomes
// (0.5, 1, 1).
KxLVec3f* KxLMatrix4fTransformPoint(KxLVec3f* out, const KxLVec3f* p, const KxLMatrix4f* m) {
    const double w = KxLMatrix4fTransformHomogeneous(m, p, out);
    return KxLVec3fDivide(out, out, w);
}

KxLVec3f* KxLMatrix4fTransformColumnPoint(KxLVec3f* out, const KxLMatrix4f* m, const KxLVec3f* p) {
    const double w = KxLMatrix4fTransformColumnHomogeneous(m, p, out);
    return KxLVec3fDivide(out, out, w);
}

// Leaves out row 3, so translation has no effect, and does not divide by w.
KxLVec3f* KxLMatrix4fTransformDirection(const KxLMatrix4f* m, KxLVec3f* out, const KxLVec3f* v) {
    const double* e = m->m;
    const double x = v->x, y = v->y, z = v->z;
    *out = {e[0] * x + e[4] * y + e[8] * z, e[1] * x + e[5] * y + e[9] * z, e[2] * x + e[6] * y + e[10] * z};
    return out;
}

bool KxLMatrixExactEquals(const KxLMatrix3f* a, const KxLMatrix3f* b) {
    return ExactEquals<3>(a->m, b->m);
}

bool KxLMatrix4fExactEquals(const KxLMatrix4f* a, const KxLMatrix4f* b) {
    return ExactEquals<4>(a->m, b->m);
}

bool KxLMatrix2fIsIdentity(const KxLMatrix2f* m) {
    return kx_matrix::IsIdentity<2>(m->m);
}

bool KxLMatrix3fIsIdentity(const KxLMatrix3f* m) {
    return kx_matrix::IsIdentity<3>(m->m);
}

bool KxLMatrix4fIsIdentity(const KxLMatrix4f* m) {
    return kx_matrix::IsIdentity<4>(m->m);
}

// Negative zero counts as zero, while a NaN element makes the result false.
bool KxLMatrix3fIsZero(const KxLMatrix3f* m) {
    for (double e : m->m)
        if (e != 0.0) return false;
    return true;
}

bool KxLMatrix4fIsZero(const KxLMatrix4f* m) {
    for (double e : m->m)
        if (e != 0.0) return false;
    return true;
}

bool KxLMatrix2fNear(const KxLMatrix2f* a, const KxLMatrix2f* b, double tol) {
    return Near<2>(a->m, b->m, tol);
}

bool KxLMatrix3fNear(const KxLMatrix3f* a, const KxLMatrix3f* b, double tol) {
    return Near<3>(a->m, b->m, tol);
}

bool KxLMatrix4fNear(const KxLMatrix4f* a, const KxLMatrix4f* b, double tol) {
    return Near<4>(a->m, b->m, tol);
}

// r and c must each be 0 to 2; element (1, 2) is m[5].
double KxLMatrix3fElement(const KxLMatrix3f* m, int32_t r, int32_t c) {
    return m->m[3 * r + c];
}

KxLRotation* KxLMatrix3fToRotation(const KxLMatrix3f* m, KxLRotation* q) {
    return ToRotation<3>(m->m, 1.0, q);
}

// Passing m15 keeps the formula consistent under a common factor on the whole matrix. Four times
// the identity gives s = sqrt(12 + 4) = 4 and w = 2, so the quaternion grows by the square root of
// the factor.
KxLRotation* KxLMatrix4fToRotation(const KxLMatrix4f* m, KxLRotation* q) {
    return ToRotation<4>(m->m, m->m[15], q);
}

uint32_t KxLMatrix3fChecksum(const KxLMatrix3f* m) {
    return KxLDoublesChecksum(m->m, 9);
}

KxUString* KxLMatrix3fToString(const KxLMatrix3f* m, KxUString* text) {
    const double* e = m->m;
    text->Format(u"(%.4f, %.4f, %.4f)\n(%.4f, %.4f, %.4f)\n(%.4f, %.4f, %.4f)\n", e[0], e[1], e[2], e[3],
                 e[4], e[5], e[6], e[7], e[8]);
    return text;
}

// Lines follow the storage rows, so the translation appears on the last line. Four decimals are
// for reading, not for restoring the exact values.
KxUString* KxLMatrix4fToString(const KxLMatrix4f* m, KxUString* text) {
    const double* e = m->m;
    text->Format(
        u"(%.4f, %.4f, %.4f, %.4f)\n(%.4f, %.4f, %.4f, %.4f)\n(%.4f, %.4f, %.4f, %.4f)\n(%.4f, %.4f, %.4f, "
        u"%.4f)\n",
        e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8], e[9], e[10], e[11], e[12], e[13], e[14], e[15]);
    return text;
}
