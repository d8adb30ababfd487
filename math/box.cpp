// Axis-aligned boxes in 2D and 3D, written once over the axes of each vector type. Bounds of a
// linearly mapped box come per output axis from the matrix elements, without visiting corners.
#include "math/box.h"

#include <cmath>

namespace {

// Left undefined, so using the helpers with any other vector type fails to compile.
template <typename Vec>
struct Axes;

template <>
struct Axes<KxLVec2f> {
    static constexpr int kCount = 2;
    // Pointers to members let the loops below address an axis by number without treating the
    // struct as an array.
    static constexpr double KxLVec2f::*kAxis[2] = {&KxLVec2f::x, &KxLVec2f::y};
};

template <>
struct Axes<KxLVec3f> {
    static constexpr int kCount = 3;
    static constexpr double KxLVec3f::*kAxis[3] = {&KxLVec3f::x, &KxLVec3f::y, &KxLVec3f::z};
};

template <typename Vec>
double& At(Vec& v, int i) {
    return v.*Axes<Vec>::kAxis[i];
}

template <typename Vec>
double At(const Vec& v, int i) {
    return v.*Axes<Vec>::kAxis[i];
}

// Only x is looked at, so an empty box must be inverted on x; one inverted only on y or z passes
// as non-empty here. A box with min equal to max is a point, not empty.
template <typename Box>
bool IsEmpty(const Box* box) {
    return box->min.x > box->max.x;
}

// Bounds are inclusive. The test is written as a negated "inside", so a NaN coordinate, for which
// every comparison is false, counts as outside.
template <typename Box, typename Vec>
bool ContainsPoint(const Box* box, const Vec* p) {
    if (IsEmpty(box)) return false;
    for (int i = 0; i < Axes<Vec>::kCount; ++i)
        if (!(At(box->min, i) <= At(*p, i) && At(*p, i) <= At(box->max, i))) return false;
    return true;
}

// Tells whether a contains b. Equal boxes contain each other, but an empty box is contained in
// nothing.
template <typename Box>
bool ContainsBox(const Box* a, const Box* b) {
    if (IsEmpty(a) || IsEmpty(b)) return false;
    for (int i = 0; i < Axes<decltype(a->min)>::kCount; ++i)
        if (!(At(a->min, i) <= At(b->min, i) && At(b->max, i) <= At(a->max, i))) return false;
    return true;
}

// Touching counts as overlap: 0..1 and 1..2 meet at 1, and Intersection then returns the flat but
// non-empty 1..1.
template <typename Box>
bool Overlaps(const Box* a, const Box* b) {
    if (IsEmpty(a) || IsEmpty(b)) return false;
    for (int i = 0; i < Axes<decltype(a->min)>::kCount; ++i)
        if (!(At(a->min, i) <= At(b->max, i) && At(a->max, i) >= At(b->min, i))) return false;
    return true;
}

template <typename Box>
Box* Intersection(const Box* a, Box* out, const Box* b) {
    using Vec = decltype(a->min);
    // Built in a local, so out may be the same box as a or b. It starts as 1..0 on each axis,
    // which IsEmpty recognises.
    Box r;
    for (int i = 0; i < Axes<Vec>::kCount; ++i) {
        At(r.min, i) = 1.0;
        At(r.max, i) = 0.0;
    }
    // Needed because IsEmpty reads only x. Two boxes with x 0..1 but y 0..1 and 2..3 would
    // otherwise give y 2..1 with x 0..1, which would pass as non-empty.
    if (Overlaps(a, b)) {
        for (int i = 0; i < Axes<Vec>::kCount; ++i) {
            At(r.min, i) = std::fmax(At(a->min, i), At(b->min, i));
            At(r.max, i) = std::fmin(At(a->max, i), At(b->max, i));
        }
    }
    *out = r;
    return out;
}

template <typename Box, typename Vec>
Box* ExtendByPoint(Box* box, const Vec* p) {
    // An empty box has no real bounds to grow from. Without this, extending 1..0 by 5 would give
    // 1..5 instead of 5..5.
    if (IsEmpty(box)) {
        box->min = *p;
        box->max = *p;
        return box;
    }
    for (int i = 0; i < Axes<Vec>::kCount; ++i) {
        if (At(*p, i) < At(box->min, i))
            At(box->min, i) = At(*p, i);
        else if (At(*p, i) > At(box->max, i))
            At(box->max, i) = At(*p, i);
    }
    return box;
}

template <typename Box>
Box* ExtendByBox(Box* box, const Box* other) {
    // The bounds of an empty box must not be merged as if they were real: 1..0 would pull the
    // minimum of 3..4 down to 1.
    if (IsEmpty(other)) return box;
    if (IsEmpty(box)) {
        *box = *other;
        return box;
    }
    for (int i = 0; i < Axes<decltype(box->min)>::kCount; ++i) {
        if (At(other->min, i) < At(box->min, i)) At(box->min, i) = At(other->min, i);
        if (At(other->max, i) > At(box->max, i)) At(box->max, i) = At(other->max, i);
    }
    return box;
}

// Every bound must be finite, even in an empty box. An empty box is then valid whatever its other
// axes hold, and a non-empty one must be ordered on each axis.
template <typename Box>
bool IsValid(const Box* box) {
    using Vec = decltype(box->min);
    for (int i = 0; i < Axes<Vec>::kCount; ++i)
        if (!std::isfinite(At(box->min, i)) || !std::isfinite(At(box->max, i))) return false;
    if (IsEmpty(box)) return true;
    // Starts at 1 because the IsEmpty test has already settled x.
    for (int i = 1; i < Axes<Vec>::kCount; ++i)
        if (!(At(box->min, i) <= At(box->max, i))) return false;
    return true;
}

// Element m[n j + i] carries input axis j into output axis i; t is the translation or null.
template <typename Box, typename Vec>
Box* LinearBound(const Box* box, Box* out, const double* m, const Vec* t) {
    constexpr int n = Axes<Vec>::kCount;
    // Taking the smaller and larger product would turn an empty 1..0 into 0..1 under the identity,
    // a real box, so empty input is passed on unchanged.
    if (IsEmpty(box)) {
        *out = *box;
        return out;
    }
    Box r;
    for (int i = 0; i < n; ++i) {
        double lo = t ? At(*t, i) : 0.0;
        double hi = lo;
        for (int j = 0; j < n; ++j) {
            // Each input axis adds its smaller product to lo and its larger to hi, so a negative
            // element swaps the ends. With e = -2, the range 1..3 and a translation of 10, the
            // products are -2 and -6, giving 4..8.
            const double e = m[n * j + i];
            const double a = e * At(box->min, j);
            const double b = e * At(box->max, j);
            lo += a < b ? a : b;
            hi += a < b ? b : a;
        }
        At(r.min, i) = lo;
        At(r.max, i) = hi;
    }
    *out = r;
    return out;
}

}  // namespace

bool KxLBox3fIsEmpty(const KxLBox3f* box) {
    return IsEmpty(box);
}

bool KxLBox2fIsEmpty(const KxLBox2f* box) {
    return IsEmpty(box);
}

bool KxLBox3fContainsPoint(const KxLBox3f* box, const KxLVec3f* p) {
    return ContainsPoint(box, p);
}

bool KxLBox2fContainsPoint(const KxLBox2f* box, const KxLVec2f* p) {
    return ContainsPoint(box, p);
}

bool KxLBox3fContainsBox(const KxLBox3f* a, const KxLBox3f* b) {
    return ContainsBox(a, b);
}

bool KxLBox2fContainsBox(const KxLBox2f* a, const KxLBox2f* b) {
    return ContainsBox(a, b);
}

bool KxLBox3fOverlaps(const KxLBox3f* a, const KxLBox3f* b) {
    return Overlaps(a, b);
}

bool KxLBox2fOverlaps(const KxLBox2f* a, const KxLBox2f* b) {
    return Overlaps(a, b);
}

KxLBox3f* KxLBox3fIntersection(const KxLBox3f* a, KxLBox3f* out, const KxLBox3f* b) {
    return Intersection(a, out, b);
}

KxLBox2f* KxLBox2fIntersection(const KxLBox2f* a, KxLBox2f* out, const KxLBox2f* b) {
    return Intersection(a, out, b);
}

KxLBox3f* KxLBox3fExtendByPoint(KxLBox3f* box, const KxLVec3f* p) {
    return ExtendByPoint(box, p);
}

KxLBox2f* KxLBox2fExtendByPoint(KxLBox2f* box, const KxLVec2f* p) {
    return ExtendByPoint(box, p);
}

KxLBox3f* KxLBox3fExtendByBox(KxLBox3f* box, const KxLBox3f* other) {
    return ExtendByBox(box, other);
}

KxLBox2f* KxLBox2fExtendByBox(KxLBox2f* box, const KxLBox2f* other) {
    return ExtendByBox(box, other);
}

// Without the empty test a box of 1..0 on each axis would have a volume of -1.
double KxLBox3fVolume(const KxLBox3f* box) {
    if (IsEmpty(box)) return 0.0;
    return (box->max.x - box->min.x) * (box->max.y - box->min.y) * (box->max.z - box->min.z);
}

// Does not test for emptiness: 1..0 gives 0.5, so callers that may hold an empty box have to check
// first.
KxLVec3f* KxLBox3fCentre(const KxLBox3f* box, KxLVec3f* out) {
    *out = {(box->min.x + box->max.x) * 0.5, (box->min.y + box->max.y) * 0.5,
            (box->min.z + box->max.z) * 0.5};
    return out;
}

// An empty box gives a negative x size, which can also tell the caller that it was empty.
KxLVec3f* KxLBox3fSize(const KxLBox3f* box, KxLVec3f* out) {
    *out = {box->max.x - box->min.x, box->max.y - box->min.y, box->max.z - box->min.z};
    return out;
}

double KxLBox3fSurfaceArea(const KxLBox3f* box) {
    if (IsEmpty(box)) return 0.0;
    const double dx = box->max.x - box->min.x, dy = box->max.y - box->min.y, dz = box->max.z - box->min.z;
    return 2.0 * (dx * dy + dy * dz + dx * dz);
}

// The empty test matters here because two negative sides multiply to a positive area: 1..0 on both
// axes would give 1.
double KxLBox2fArea(const KxLBox2f* box) {
    if (IsEmpty(box)) return 0.0;
    return (box->max.x - box->min.x) * (box->max.y - box->min.y);
}

// Clamps each axis by itself: for the box 0..1 on all axes, (5, 0.5, -2) becomes (1, 0.5, 0). A
// point inside, or any point when the box is empty, comes back unchanged.
KxLVec3f* KxLBox3fClosestPoint(const KxLBox3f* box, KxLVec3f* out, const KxLVec3f* p) {
    *out = *p;
    if (IsEmpty(box) || ContainsPoint(box, p)) return out;
    for (int i = 0; i < 3; ++i) {
        if (At(*out, i) < At(box->min, i)) At(*out, i) = At(box->min, i);
        if (At(*out, i) > At(box->max, i)) At(*out, i) = At(box->max, i);
    }
    return out;
}

// The caller provides room for eight points, which must not overlap the box, since lo and hi refer
// into it while out is written. Corners 0 to 3 go round the low z face, and corner i + 4 lies
// above corner i.
KxLVec3f* KxLBox3fGetCorners(const KxLBox3f* box, KxLVec3f* out) {
    const KxLVec3f& lo = box->min;
    const KxLVec3f& hi = box->max;
    out[0] = {lo.x, lo.y, lo.z};
    out[1] = {lo.x, hi.y, lo.z};
    out[2] = {hi.x, hi.y, lo.z};
    out[3] = {hi.x, lo.y, lo.z};
    out[4] = {lo.x, lo.y, hi.z};
    out[5] = {lo.x, hi.y, hi.z};
    out[6] = {hi.x, hi.y, hi.z};
    out[7] = {hi.x, lo.y, hi.z};
    return out;
}

bool KxLBox3fIsValid(const KxLBox3f* box) {
    return IsValid(box);
}

bool KxLBox2fIsValid(const KxLBox2f* box) {
    return IsValid(box);
}

KxLBox3f* KxLBox3fTransformed(const KxLBox3f* box, KxLBox3f* out, const KxLAffine3f* affine) {
    return LinearBound(box, out, affine->linear.m, &affine->translation);
}

KxLBox3f* KxLBox3fTransformInto(const KxLBox3f* box, KxLBox3f* out, const KxLMatrix3f* m) {
    // The cast gives the template a vector type to deduce, which a bare nullptr would not.
    return LinearBound(box, out, m->m, static_cast<const KxLVec3f*>(nullptr));
}

KxLBox3f* KxLBox3fTransformMatrix4f(const KxLBox3f* box, KxLBox3f* out, const KxLMatrix4f* m) {
    if (IsEmpty(box)) {
        *out = *box;
        return out;
    }
    const double* e = m->m;
    // With these four elements the matrix is affine, so the bound can be taken per axis. The
    // comparison is exact: any deviation takes the corner route below.
    if (e[3] == 0.0 && e[7] == 0.0 && e[11] == 0.0 && e[15] == 1.0) {
        KxLAffine3f affine;
        KxLAffine3fFromMatrix4f(&affine, m);
        return KxLBox3fTransformed(box, out, &affine);
    }
    KxLVec3f corners[8];
    KxLBox3fGetCorners(box, corners);
    // Starts empty, so the first mapped corner replaces these bounds instead of being merged with
    // them.
    KxLBox3f r = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
    for (const KxLVec3f& corner : corners) {
        KxLVec3f image;
        KxLMatrix4fTransformPoint(&image, &corner, m);
        ExtendByPoint(&r, &image);
    }
    *out = r;
    return out;
}

// Needs no empty test, as both ends move alike: 1..0 moved by 5 is 6..5, still empty.
KxLBox3f* KxLBox3fTranslate(const KxLBox3f* box, KxLBox3f* out, const KxLVec3f* t) {
    KxLVec3fAdd(&out->min, &box->min, t);
    KxLVec3fAdd(&out->max, &box->max, t);
    return out;
}

KxLBox2f* KxLBox2fTransformAffine(const KxLBox2f* box, KxLBox2f* out, const KxLAffine2f* affine) {
    return LinearBound(box, out, affine->linear.m, &affine->translation);
}

// Uses only the linear part of the affine map and ignores its translation, unlike
// KxLBox2fTransformAffine.
KxLBox2f* KxLBox2fTransformLinear(const KxLBox2f* box, KxLBox2f* out, const KxLAffine2f* affine) {
    return LinearBound(box, out, affine->linear.m, static_cast<const KxLVec2f*>(nullptr));
}
