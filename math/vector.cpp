// Vectors, scalars and the process-wide tolerances. Zero tests are exact comparisons with 0, so a
// NaN length divides and spreads instead of taking the zero branch.
#include "math/vector.h"

#include <atomic>
#include <bit>
#include <cmath>

#include "math/matrix.h"
#include "runtime/component.h"
#include "runtime/data.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "storage/checksum.h"

// Does double-precision arithmetic on three- and two-component vectors, mostly through free
// functions that write to a caller's out object and return that pointer, with a few scalar,
// checksum and conversion helpers alongside. The plain angle tests read the dot product as a
// cosine, so they expect unit vectors; their Normalised counterparts scale copies first and leave
// the inputs alone. The tolerances are only stored and handed out here: comparisons take an
// explicit tol instead of reading them. KxLMaths keeps an init count, so each successful
// Initialise needs a matching Terminate.
static_assert(std::endian::native == std::endian::little, "checksums sum the doubles' little-endian bytes");

namespace {

KxUComponent g_vector_component;

// Relaxed atomics: plain loads and stores on x86-64, and no data race for the sanitizers when a
// setter runs while other threads compute.
std::atomic<double> g_epsilon{1e-6};
// Starts as the square of g_epsilon, but nothing links the two: a caller that changes one must set
// the other to keep that relation.
std::atomic<double> g_epsilonSquared{1e-12};
std::atomic<double> g_lengthEpsilon{1e-10};

// Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN. A NaN
// argument fails both comparisons and passes through unchanged.
double Clamped(double c) {
    return c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c);
}

// Works on a copy, so const inputs can be normalised. A zero vector comes back as zero, not NaN.
KxLVec3f Normalised(const KxLVec3f* a) {
    KxLVec3f n;
    KxLVec3fSetNormalised(&n, a->x, a->y, a->z);
    return n;
}

KxLVec2f Normalised(const KxLVec2f* a) {
    KxLVec2f n;
    KxLVec2fSetNormalised(&n, a->x, a->y);
    return n;
}

}  // namespace

double KxLMathsEpsilon() {
    return g_epsilon.load(std::memory_order_relaxed);
}
double KxLMathsEpsilonSquared() {
    return g_epsilonSquared.load(std::memory_order_relaxed);
}
double KxLMathsLengthEpsilon() {
    return g_lengthEpsilon.load(std::memory_order_relaxed);
}
// Returns the value just stored, not the previous one.
double KxLSetMathsEpsilon(double value) {
    g_epsilon.store(value, std::memory_order_relaxed);
    return value;
}
double KxLSetMathsEpsilonSquared(double value) {
    g_epsilonSquared.store(value, std::memory_order_relaxed);
    return value;
}
double KxLSetMathsLengthEpsilon(double value) {
    g_lengthEpsilon.store(value, std::memory_order_relaxed);
    return value;
}

int32_t KxLMaths::Initialise() {
    // KxUError is initialised only once the component's own Init has succeeded, so a false result
    // means KxUError::Init was not called.
    if (!KxUComponent::Init(&g_vector_component, "KxLMaths")) return false;
    KxUError::Init();
    return true;
}

// Hands back the count itself, so test it for non-zero rather than comparing it with 1.
int32_t KxLMaths::IsInitialised() {
    return g_vector_component.initCount;
}

void KxLMaths::Terminate() {
    if (!KxUComponent::Term(&g_vector_component)) return;
    KxUError::Term();
}

// The braced value is complete before it is assigned, so out may be a or b. KxLVec3fScaleInPlace
// and the normalising functions depend on the same property in Scale and Divide.
KxLVec3f* KxLVec3fAdd(KxLVec3f* out, const KxLVec3f* a, const KxLVec3f* b) {
    *out = {a->x + b->x, a->y + b->y, a->z + b->z};
    return out;
}

KxLVec3f* KxLVec3fDifference(KxLVec3f* out, const KxLVec3f* a, const KxLVec3f* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z};
    return out;
}

KxLVec3f* KxLVec3fSubtract(KxLVec3f* out, const KxLVec3f* a, const KxLVec3f* b) {
    return KxLVec3fDifference(out, a, b);
}

KxLVec3f* KxLVec3fScale(KxLVec3f* out, const KxLVec3f* a, double s) {
    *out = {a->x * s, a->y * s, a->z * s};
    return out;
}

KxLVec3f* KxLVec3fScaleLeft(KxLVec3f* out, double s, const KxLVec3f* a) {
    return KxLVec3fScale(out, a, s);
}

KxLVec3f* KxLVec3fScaleInPlace(KxLVec3f* a, double s) {
    return KxLVec3fScale(a, a, s);
}

// There is no zero test: dividing by 0 gives infinities or NaN, so callers such as
// KxLVec3fNormalise check the length first.
KxLVec3f* KxLVec3fDivide(KxLVec3f* out, const KxLVec3f* a, double s) {
    *out = {a->x / s, a->y / s, a->z / s};
    return out;
}

KxLVec3f* KxLVec3fNegate(const KxLVec3f* a, KxLVec3f* out) {
    *out = {-a->x, -a->y, -a->z};
    return out;
}

// Note that out sits between the operands. The order of a and b sets the sign: (1,0,0) with
// (0,1,0) gives (0,0,1), and swapping them gives (0,0,-1).
KxLVec3f* KxLVec3fCross(const KxLVec3f* a, KxLVec3f* out, const KxLVec3f* b) {
    *out = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    return out;
}

KxLVec3f* KxLVec3fAddInto(const KxLVec3f* a, KxLVec3f* out, const KxLVec3f* b) {
    return KxLVec3fAdd(out, a, b);
}

KxLVec3f* KxLVec3fDifferenceInto(const KxLVec3f* a, KxLVec3f* out, const KxLVec3f* b) {
    return KxLVec3fDifference(out, a, b);
}

KxLVec3f* KxLVec3fScaleInto(const KxLVec3f* a, KxLVec3f* out, double s) {
    return KxLVec3fScale(out, a, s);
}

KxLVec3f* KxLVec3fNegated(KxLVec3f* out, const KxLVec3f* a) {
    return KxLVec3fNegate(a, out);
}

KxLVec3f* KxLVec3fTimesMatrix(KxLVec3f* out, const KxLVec3f* v, const KxLMatrix3f* m) {
    return KxLMatrix3fTransformVector(out, v, m);
}

double KxLVec3fLength(const KxLVec3f* a) {
    return std::sqrt(KxLVec3fDot(a, a));
}

// Returns the length from before scaling, so 0 tells the caller there was no direction and the
// vector was left as it was. (3,0,4) becomes (0.6,0,0.8) and returns 5.
double KxLVec3fNormalise(KxLVec3f* a) {
    const double length = KxLVec3fLength(a);
    if (length != 0.0) KxLVec3fDivide(a, a, length);
    return length;
}

double KxLVec3fSetNormalised(KxLVec3f* out, double x, double y, double z) {
    *out = {x, y, z};
    const double length = KxLVec3fLength(out);
    // Tiny inputs can land here too: 1e-200 squares to 0 in a double, so the result becomes exact
    // zeros, whereas KxLVec3fNormalise would keep the tiny components.
    if (length == 0.0)
        *out = {0.0, 0.0, 0.0};
    else
        KxLVec3fDivide(out, out, length);
    return length;
}

KxLVec3f* KxLVec3fUnitX(KxLVec3f* out) {
    *out = {1.0, 0.0, 0.0};
    return out;
}

KxLVec3f* KxLVec3fUnitY(KxLVec3f* out) {
    *out = {0.0, 1.0, 0.0};
    return out;
}

KxLVec3f* KxLVec3fUnitZ(KxLVec3f* out) {
    *out = {0.0, 0.0, 1.0};
    return out;
}

// Exact comparison: 0.0 equals -0.0, and a vector holding NaN is not equal even to itself.
bool KxLVec3fEquals(const KxLVec3f* a, const KxLVec3f* b) {
    return a->x == b->x && a->y == b->y && a->z == b->z;
}

// Tests each axis separately, so the accepted region is a box, not a ball. (1,1,1) is near the
// origin with tol 1, yet KxLVec3fWithinDistance rejects it because 3 > 1.
bool KxLVec3fNear(const KxLVec3f* a, const KxLVec3f* b, double tol) {
    return std::fabs(a->x - b->x) <= tol && std::fabs(a->y - b->y) <= tol && std::fabs(a->z - b->z) <= tol;
}

bool KxLVec3fWithinDistance(const KxLVec3f* a, const KxLVec3f* b, double tol) {
    KxLVec3f d;
    KxLVec3fDifference(&d, a, b);
    // Comparing squares avoids the square root; the boundary counts as within.
    return tol * tol >= KxLVec3fDot(&d, &d);
}

// tol bounds 1 - cosine, not an angle in radians. Unit vectors 60 degrees apart give 1 - 0.5 =
// 0.5, so to allow an angle t pass 1 - cos(t).
bool KxLVec3fWithinAngle(const KxLVec3f* a, const KxLVec3f* b, double tol) {
    return tol >= 1.0 - KxLVec3fDot(a, b);
}

bool KxLVec3fWithinAngleNormalised(const KxLVec3f* a, const KxLVec3f* b, double tol) {
    const KxLVec3f na = Normalised(a);
    const KxLVec3f nb = Normalised(b);
    return KxLVec3fWithinAngle(&na, &nb, tol);
}

// Gives radians from 0 to pi, without a sign.
double KxLVec3fAngle(const KxLVec3f* a, const KxLVec3f* b) {
    return std::acos(Clamped(KxLVec3fDot(a, b)));
}

// If either input is zero its copy stays zero, the dot product is 0 and the result is pi/2.
double KxLVec3fAngleNormalised(const KxLVec3f* a, const KxLVec3f* b) {
    const KxLVec3f na = Normalised(a);
    const KxLVec3f nb = Normalised(b);
    return KxLVec3fAngle(&na, &nb);
}

// Expects a and b to be unit length; axis only supplies the sign. From (1,0,0) to (0,1,0) about
// (0,0,1) the cross product is (0,0,1) and the result is pi/2; swapping a and b gives -pi/2.
double KxLVec3fSignedAngle(const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* axis) {
    // Near +-1 the cosine loses the angle's precision, so the sine of the cross product takes over;
    // the bound is this 14-decimal constant, both ends strict.
    constexpr double kSwitch = 0.70710678118655;
    const double c = KxLVec3fDot(a, b);
    KxLVec3f s;
    KxLVec3fCross(a, &s, b);
    double angle;
    if (-kSwitch < c && c < kSwitch) {
        angle = std::acos(c);
    } else {
        angle = std::asin(KxLVec3fLength(&s));
        // asin only reaches pi/2, so obtuse angles are mirrored: at 170 degrees the sine yields
        // 10, and 180 - 10 restores 170.
        if (c < 0.0) angle = M_PI - angle;
    }
    // Parallel and opposite vectors have a zero cross product, which counts as positive, so
    // opposite vectors give pi rather than -pi.
    return KxLVec3fDot(&s, axis) >= 0.0 ? angle : -angle;
}

double KxLVec3fSignedAngleNormalised(const KxLVec3f* a, const KxLVec3f* b, const KxLVec3f* axis) {
    const KxLVec3f na = Normalised(a);
    const KxLVec3f nb = Normalised(b);
    const KxLVec3f naxis = Normalised(axis);
    return KxLVec3fSignedAngle(&na, &nb, &naxis);
}

bool KxLVec3fIsFinite(const KxLVec3f* a) {
    return std::isfinite(a->x) && std::isfinite(a->y) && std::isfinite(a->z);
}

// A zero component becomes an infinity carrying the zero's sign.
KxLVec3f* KxLVec3fReciprocal(const KxLVec3f* a, KxLVec3f* out) {
    *out = {1.0 / a->x, 1.0 / a->y, 1.0 / a->z};
    return out;
}

// Needs room for four doubles. The components are multiplied by w so that KxLVec3fDehomogenise can
// divide it out again: (1,2,3) with w 2 is stored as (2,4,6,2).
double* KxLVec3fHomogenise(double* out, const KxLVec3f* a, double w) {
    out[0] = a->x * w;
    out[1] = a->y * w;
    out[2] = a->z * w;
    out[3] = w;
    return out;
}

KxLVec3f* KxLVec3fDehomogenise(const double* h, KxLVec3f* out) {
    const double w = h[3];
    // With w 0 there is nothing to divide by, so the components are copied as they are.
    if (w != 0.0)
        *out = {h[0] / w, h[1] / w, h[2] / w};
    else
        *out = {h[0], h[1], h[2]};
    return out;
}

// Works on the bit patterns, so 0.0 and -0.0 are different input although KxLVec3fEquals treats
// them as equal. count is in doubles and must not be negative, since it is cast to size_t.
uint32_t KxLDoublesChecksum(const double* values, int32_t count) {
    KxUChecksum sum;
    sum.UpdateInt64s(values, static_cast<size_t>(count));
    return sum.GetValue();
}

uint32_t KxLVec3fChecksum(const KxLVec3f* a) {
    // Reads three doubles starting at x, which relies on x, y and z lying next to each other in
    // that order.
    return KxLDoublesChecksum(&a->x, 3);
}

void KxLVec3fToData(const KxLVec3f* a, KxUData* data) {
    data->Clear();
    data->SetPoint3(a->x, a->y, a->z);
}

// Any other data type leaves out untouched, and the return value does not show it, so give out a
// usable value beforehand.
KxLVec3f* KxLVec3fFromData(KxLVec3f* out, const KxUData* data) {
    if (data->GetType() == KxUData::ePoint3) {
        const double* p = data->GetPoint();
        *out = {p[0], p[1], p[2]};
    }
    return out;
}

KxUString* KxLVec3fToString(const KxLVec3f* a, KxUString* text) {
    // Sixteen fixed decimals, not significant digits: 1e-20 prints as zero, so the text cannot
    // restore every value.
    text->Format(u"(%.16f, %.16f, %.16f)", a->x, a->y, a->z);
    return text;
}

KxLVec2f* KxLVec2fSetZero(KxLVec2f* out) {
    *out = {0.0, 0.0};
    return out;
}

KxLVec2f* KxLVec2fUnitX(KxLVec2f* out) {
    *out = {1.0, 0.0};
    return out;
}

KxLVec2f* KxLVec2fUnitY(KxLVec2f* out) {
    *out = {0.0, 1.0};
    return out;
}

KxLVec2f* KxLVec2fAdd(KxLVec2f* out, const KxLVec2f* a, const KxLVec2f* b) {
    *out = {a->x + b->x, a->y + b->y};
    return out;
}

KxLVec2f* KxLVec2fSubtract(KxLVec2f* out, const KxLVec2f* a, const KxLVec2f* b) {
    *out = {a->x - b->x, a->y - b->y};
    return out;
}

KxLVec2f* KxLVec2fScale(KxLVec2f* out, const KxLVec2f* a, double s) {
    *out = {a->x * s, a->y * s};
    return out;
}

KxLVec2f* KxLVec2fScaleLeft(KxLVec2f* out, double s, const KxLVec2f* a) {
    return KxLVec2fScale(out, a, s);
}

KxLVec2f* KxLVec2fDivide(KxLVec2f* out, const KxLVec2f* a, double s) {
    *out = {a->x / s, a->y / s};
    return out;
}

KxLVec2f* KxLVec2fNegate(const KxLVec2f* a, KxLVec2f* out) {
    *out = {-a->x, -a->y};
    return out;
}

double KxLVec2fLength(const KxLVec2f* a) {
    return std::sqrt(KxLVec2fDot(a, a));
}

double KxLVec2fNormalise(KxLVec2f* a) {
    const double length = KxLVec2fLength(a);
    if (length != 0.0) KxLVec2fDivide(a, a, length);
    return length;
}

// Same zero handling as the three-component form: a length of 0 yields exact zeros and is
// returned.
double KxLVec2fSetNormalised(KxLVec2f* out, double x, double y) {
    *out = {x, y};
    const double length = KxLVec2fLength(out);
    if (length == 0.0)
        *out = {0.0, 0.0};
    else
        KxLVec2fDivide(out, out, length);
    return length;
}

// Requires a non-zero length; (0,0) would give NaN components, where KxLVec2fSetNormalised gives
// zeros.
KxLVec2f* KxLVec2fNormalised(const KxLVec2f* a, KxLVec2f* out) {
    return KxLVec2fDivide(out, a, KxLVec2fLength(a));
}

bool KxLVec2fNear(const KxLVec2f* a, const KxLVec2f* b, double tol) {
    return std::fabs(a->x - b->x) <= tol && std::fabs(a->y - b->y) <= tol;
}

bool KxLVec2fWithinDistance(const KxLVec2f* a, const KxLVec2f* b, double tol) {
    KxLVec2f d;
    KxLVec2fSubtract(&d, a, b);
    return tol * tol >= KxLVec2fDot(&d, &d);
}

bool KxLVec2fWithinAngle(const KxLVec2f* a, const KxLVec2f* b, double tol) {
    return tol >= 1.0 - KxLVec2fDot(a, b);
}

bool KxLVec2fWithinAngleNormalised(const KxLVec2f* a, const KxLVec2f* b, double tol) {
    const KxLVec2f na = Normalised(a);
    const KxLVec2f nb = Normalised(b);
    return KxLVec2fWithinAngle(&na, &nb, tol);
}

double KxLVec2fAngle(const KxLVec2f* a, const KxLVec2f* b) {
    return std::acos(Clamped(KxLVec2fDot(a, b)));
}

double KxLVec2fAngleNormalised(const KxLVec2f* a, const KxLVec2f* b) {
    const KxLVec2f na = Normalised(a);
    const KxLVec2f nb = Normalised(b);
    return KxLVec2fAngle(&na, &nb);
}

// The sign comes from the side of ref on which b lies. With a (1,0), b (0,-1) and ref (0,1), the
// angle is pi/2 and the dot product -1, so the result is -pi/2.
double KxLVec2fSignedAngle(const KxLVec2f* a, const KxLVec2f* b, const KxLVec2f* ref) {
    const double angle = KxLVec2fAngle(a, b);
    return KxLVec2fDot(b, ref) < 0.0 ? -angle : angle;
}

double KxLVec2fSignedAngleNormalised(const KxLVec2f* a, const KxLVec2f* b, const KxLVec2f* ref) {
    const double angle = KxLVec2fAngleNormalised(a, b);
    // The original b is enough here, because scaling by a positive length cannot change the sign.
    return KxLVec2fDot(b, ref) < 0.0 ? -angle : angle;
}

bool KxLVec2fIsFinite(const KxLVec2f* a) {
    return std::isfinite(a->x) && std::isfinite(a->y);
}

KxLVec2f* KxLVec2fReciprocal(const KxLVec2f* a, KxLVec2f* out) {
    *out = {1.0 / a->x, 1.0 / a->y};
    return out;
}

double* KxLVec2fHomogenise(double* out, const KxLVec2f* a, double w) {
    out[0] = a->x * w;
    out[1] = a->y * w;
    out[2] = w;
    return out;
}

// Takes three doubles, x, y and w, as KxLVec2fHomogenise writes them.
KxLVec2f* KxLVec3fDehomogenise2(const double* h, KxLVec2f* out) {
    const double w = h[2];
    if (w != 0.0)
        *out = {h[0] / w, h[1] / w};
    else
        *out = {h[0], h[1]};
    return out;
}

uint32_t KxLVec2fChecksum(const KxLVec2f* a) {
    return KxLDoublesChecksum(&a->x, 2);
}

void KxLVec2fToData(const KxLVec2f* a, KxUData* data) {
    data->Clear();
    data->SetPoint2(a->x, a->y);
}

KxLVec2f* KxLVec2fFromData(KxLVec2f* out, const KxUData* data) {
    if (data->GetType() == KxUData::ePoint2) {
        const double* p = data->GetPoint();
        *out = {p[0], p[1]};
    }
    return out;
}

KxUString* KxLVec2fToString(const KxLVec2f* a, KxUString* text) {
    text->Format(u"(%.16f, %.16f)", a->x, a->y);
    return text;
}

// Each entry must point to a KxLVec2f. The list receives fresh heap copies that KxLOwnedArrayErase
// can delete, and the source objects stay with their owner. A failed append does not stop the
// loop, so the list may gain fewer entries than the range holds.
void KxLVec2fListAppendCopies(KxUVoidPtrVector* list, void* const* first, void* const* last) {
    for (void* const* p = first; p != last; ++p) {
        KxLVec2f* copy = new KxLVec2f(*static_cast<const KxLVec2f*>(*p));
        if (!list->PushBack(copy)) delete copy;  // the vector could not grow: nothing may own it
    }
}

void KxLOwnedArrayErase(KxUVoidPtrVector* list, int32_t first, int32_t last) {
    // Objects are deleted while their pointers are still in the list; erasing first would lose
    // them. The range excludes last, and the entries must be KxLVec2f objects made with new.
    for (int32_t i = first; i < last; ++i) delete static_cast<KxLVec2f*>((*list)[i]);
    list->EraseRange(first, last);
}

// Halves go away from zero: 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3.
double KxLRound(double x) {
    return x < 0.0 ? std::ceil(x - 0.5) : std::floor(x + 0.5);
}

// Negative n yields 0, which no real factorial equals. From 10 on the product continues from 9!,
// so 10! is 362880 * 10 = 3628800; beyond 170 the double overflows to infinity.
double KxLFactorial(int32_t n) {
    static const double kTable[10] = {1, 1, 2, 6, 24, 120, 720, 5040, 40320, 362880};
    if (n < 0) return 0.0;
    if (n < 10) return kTable[n];
    double f = kTable[9];
    for (int32_t i = 10; i <= n; ++i) f *= i;
    return f;
}

double KxLBinomial(int32_t n, int32_t k) {
    if (n < 0 || k < 0) return 0.0;
    // Tested before the n == 0 case so that choosing 0 from 0 gives 1.
    if (k == 0 || n == k) return 1.0;
    // Keeps n - k from going negative below, where its factorial of 0 would make the divisor 0.
    // For 5 and 2 the quotient is 120 / (6 * 2) = 10.
    if (n == 0 || n < k) return 0.0;
    return KxLFactorial(n) / (KxLFactorial(n - k) * KxLFactorial(k));
}

// Positions count from 1, leaving 0 to mean that no bit is set: 1 gives 1 and 8 gives 4. Without
// the zero test, countr_zero would return 32 and the result would be 33.
int32_t KxLLowestBitIndex(uint32_t v) {
    return v == 0 ? 0 : std::countr_zero(v) + 1;
}

uint8_t KxLColourComponentToByte(const double* components, int32_t i) {
    const double c = components[i];
    if (!(c > 0.0)) return 0;  // also NaN, which has no integer value
    if (c >= 1.0) return 255;
    // Both ends are already handled, so the product fits a byte. The cast truncates: 0.5 gives
    // 127.5 and then 127, and 255 is reserved for components of at least 1.
    return static_cast<uint8_t>(c * 255.0);
}
