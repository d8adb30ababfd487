// Transforms with traits. Every operation classifies a transform the same way (Kind) and touches
// only the parts its traits hold, so identities, rotations and translations cost what they hold.
#include "math/transform.h"

#include <cmath>

#include "math/matrix_inverse.h"
#include "math/matrix_kernels.h"
#include "math/rotation.h"
#include "runtime/error.h"
#include "runtime/string.h"
#include "storage/checksum.h"
#include "storage/object_stream.h"

namespace {

// Which parts of a transform hold values. Each operation below switches on this rather than on raw
// bits, so a new kind has to be handled in each of those switches.
enum class Kind { eIdentity, eGeneral, eLinear, eTranslation, eAffine };

// The order of the tests matters. The general-matrix bit is looked at before the range test, so a
// transform carrying it is never taken for a set of separate parts, whatever other bits it has.
Kind Classify(uint32_t traits) {
    if (traits == 0) return Kind::eIdentity;
    if (traits & eKxLTraitsGeneralMatrix) return Kind::eGeneral;
    // This relies on the linear bits being the lowest ones: zero is already gone, so any mix of
    // rotation, uniform scale and general linear compares at or below the mask, while a
    // translation bit lifts the value above it.
    if (traits <= eKxLTraitsLinear) return Kind::eLinear;
    if (traits == eKxLTraitsTranslation) return Kind::eTranslation;
    return Kind::eAffine;
}

// The traits and only the parts they hold.
inline KxLTransform3f* CopyParts(KxLTransform3f* dst, const KxLTransform3f* src) {
    // Copying onto itself returns before any part is touched. Otherwise parts that src does not
    // hold keep whatever dst had before, so a reader must go by the traits and not by the stored
    // numbers.
    if (dst == src) return dst;
    dst->traits = src->traits;
    switch (Classify(src->traits)) {
        case Kind::eIdentity:
            break;
        case Kind::eGeneral:
            dst->matrix = src->matrix;
            break;
        case Kind::eLinear:
            dst->affine.linear = src->affine.linear;
            break;
        case Kind::eTranslation:
            dst->affine.translation = src->affine.translation;
            break;
        case Kind::eAffine:
            dst->affine = src->affine;
            break;
    }
    return dst;
}

KxLVec3f Add(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

// Row vector times matrix, the convention of the whole file: in a product A B, A is applied first.
KxLVec3f Times(const KxLVec3f& v, const KxLMatrix3f& m) {
    return kx_matrix::TransformVector(v, m);
}

void MultiplyInto(KxLMatrix3f* out, const KxLMatrix3f& a, const KxLMatrix3f& b) {
    kx_matrix::Multiply<3>(out->m, a.m, b.m);
}

// The full 4x4 of a const transform. GetMatrix4f may write default parts into the transform it is
// given, so it works on a copy here.
KxLMatrix4f Widened(const KxLTransform3f& t) {
    KxLTransform3f copy;
    KxLTransform3f::Copy(&copy, &t);
    KxLMatrix4f m;
    return *KxLTransform3f::GetMatrix4f(&copy, &m);
}

// Matrix and traits are set together so that a transform never claims a general matrix it does not
// hold.
void SetGeneral(KxLTransform3f* t, const KxLMatrix4f& m) {
    t->matrix = m;
    t->traits = eKxLTraitsGeneral;
}

// Tests count consecutive doubles. Validate passes the address of a vector's x with a count of 3,
// which relies on x, y and z lying next to each other.
bool IsFinite(const double* values, int count) {
    for (int i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) return false;
    return true;
}

// out := a then b (row vectors: A B); out may be a, never b. It reads only the operands and writes
// each part of out once: copying a into out and composing in place made the product reload what it
// had just stored, stalling on the partial stores. Inlined into Product, whose simple cases are a
// few adds.
[[gnu::always_inline]] inline void Compose(KxLTransform3f* out, const KxLTransform3f& a,
                                           const KxLTransform3f& b) {
    // An identity on either side reduces the product to a copy of the other operand. With b the
    // identity and out being a, CopyParts returns at once and nothing is written.
    const Kind kb = Classify(b.traits);
    if (kb == Kind::eIdentity) {
        CopyParts(out, &a);
        return;
    }
    const Kind ka = Classify(a.traits);
    if (ka == Kind::eIdentity) {
        CopyParts(out, &b);
        return;
    }
    const KxLAffine3f& pa = a.affine;
    const KxLAffine3f& pb = b.affine;
    // A general operand makes the result general. Two general matrices multiply directly;
    // otherwise b's matrix is combined with only the part a holds.
    if (kb == Kind::eGeneral) {
        if (ka == Kind::eGeneral) {
            kx_matrix::Multiply<4>(out->matrix.m, a.matrix.m, b.matrix.m);
            out->traits = eKxLTraitsGeneral;
            return;
        }
        // The result is built in a local because out may be a, whose parts are still being read
        // while the product forms.
        KxLMatrix4f m;
        switch (ka) {
            case Kind::eLinear:
                m = b.matrix;
                KxLMatrix4fPreMultiplyLinear(&m, &pa.linear);
                break;
            case Kind::eTranslation:
                m = b.matrix;
                KxLMatrix4fPreTranslate(&m, &pa.translation);
                break;
            // Only the affine case is left here. It has no cheaper form, so a is widened to 4x4
            // first.
            default: {
                KxLMatrix4f ma;
                KxLMatrix4fFromMatrix3f(&ma, &pa);
                KxLMatrix4fMultiply(&m, &ma, &b.matrix);
            }
        }
        SetGeneral(out, m);
        return;
    }
    if (ka == Kind::eGeneral) {
        // out starts as a, traits included, and b is then applied in place. This is why out must
        // not be b: the copy would overwrite b before it is read.
        CopyParts(out, &a);
        switch (kb) {
            case Kind::eLinear:
                KxLMatrix4fPostMultiplyLinear(&out->matrix, &pb.linear);
                break;
            case Kind::eTranslation:
                KxLMatrix4fPostTranslate(&out->matrix, &pb.translation);
                break;
            default: {
                KxLMatrix4f mb;
                KxLMatrix4fFromMatrix3f(&mb, &pb);
                KxLMatrix4fMultiply(&out->matrix, &out->matrix, &mb);
            }
        }
        return;
    }
    const bool aLinear = ka == Kind::eLinear || ka == Kind::eAffine;
    const bool aMoves = ka == Kind::eTranslation || ka == Kind::eAffine;
    // The product carries the traits of both operands, an upper bound and not a minimal
    // description. A rotation times its inverse is still marked as a rotation; Validate is what
    // can reduce it.
    const uint32_t traits = a.traits | b.traits;
    // A translation applied last leaves a's linear part alone and just adds up. The linear part is
    // copied only when out is another transform, since in place it is already there.
    if (kb == Kind::eTranslation) {
        const KxLVec3f t = aMoves ? Add(pa.translation, pb.translation) : pb.translation;
        if (aLinear && out != &a) out->affine.linear = pa.linear;
        out->affine.translation = t;
        out->traits = traits;
        return;
    }
    // b has a linear part (and a translation when affine).
    const bool bMoves = kb == Kind::eAffine;
    // a's translation passes through b's linear part before b's own translation is added. If a
    // moves by (1,0,0) and b scales by 2 and moves by (0,3,0), t is (2,0,0) and then (2,3,0).
    KxLVec3f t = aMoves ? Times(pa.translation, pb.linear) : KxLVec3f{0, 0, 0};
    if (bMoves) t = aMoves ? Add(t, pb.translation) : pb.translation;
    if (aLinear)
        MultiplyInto(&out->affine.linear, pa.linear, pb.linear);
    else
        out->affine.linear = pb.linear;
    // When neither operand moves, the translation is left unwritten. The traits lack the
    // translation bit then, so the stale numbers are not part of the result.
    if (aMoves || bMoves) out->affine.translation = t;
    out->traits = traits;
}

// a := a then b, through Product so that every form of it runs the same code.
void Then(KxLTransform3f* a, const KxLTransform3f& b) {
    // Product handles out being its first operand, so a can be given as both.
    KxLTransform3f::Product(a, a, &b);
}

// a := b then a.
[[gnu::always_inline]] inline void Before(KxLTransform3f* a, const KxLTransform3f& b) {
    // Works in place on a while still reading b, so b must be a different object. PreMultiply
    // makes a copy when it is not; the other callers pass a fresh temporary.
    const Kind kb = Classify(b.traits);
    if (kb == Kind::eIdentity) return;
    const Kind ka = Classify(a->traits);
    if (ka == Kind::eIdentity) {
        CopyParts(a, &b);
        return;
    }
    KxLAffine3f& pa = a->affine;
    const KxLAffine3f& pb = b.affine;
    if (kb == Kind::eGeneral) {
        if (ka == Kind::eGeneral) {
            kx_matrix::Multiply<4>(a->matrix.m, b.matrix.m, a->matrix.m);
            return;
        }
        // Starts from b's matrix and applies a's part after it, the mirror image of Compose. It
        // stays in a local until a's part has been read.
        KxLMatrix4f m = b.matrix;
        switch (ka) {
            case Kind::eLinear:
                KxLMatrix4fPostMultiplyLinear(&m, &pa.linear);
                break;
            case Kind::eTranslation:
                KxLMatrix4fPostTranslate(&m, &pa.translation);
                break;
            default: {
                KxLMatrix4f ma;
                KxLMatrix4fFromMatrix3f(&ma, &pa);
                KxLMatrix4fMultiply(&m, &b.matrix, &ma);
            }
        }
        SetGeneral(a, m);
        return;
    }
    // a already holds a full matrix, so b is applied on its left in place and the traits need no
    // change.
    if (ka == Kind::eGeneral) {
        switch (kb) {
            case Kind::eLinear:
                KxLMatrix4fPreMultiplyLinear(&a->matrix, &pb.linear);
                break;
            case Kind::eTranslation:
                KxLMatrix4fPreTranslate(&a->matrix, &pb.translation);
                break;
            default: {
                KxLMatrix4f mb;
                KxLMatrix4fFromMatrix3f(&mb, &pb);
                KxLMatrix4fMultiply(&a->matrix, &mb, &a->matrix);
            }
        }
        return;
    }
    const bool aLinear = ka == Kind::eLinear || ka == Kind::eAffine;
    const bool aMoves = ka == Kind::eTranslation || ka == Kind::eAffine;
    const bool bLinear = kb != Kind::eTranslation;
    const bool bMoves = kb == Kind::eTranslation || kb == Kind::eAffine;
    // The translation is worked out before the linear part, because it needs a's old linear matrix
    // and the step below overwrites that.
    if (bMoves) {
        // p (LB) + tB, then LA and tA: the translation tB LA + tA.
        const KxLVec3f tb = aLinear ? Times(pb.translation, pa.linear) : pb.translation;
        // If a scales by 2 and moves by (1,0,0) and b moves by (0,3,0), tb is (0,6,0) and the new
        // translation is (1,6,0).
        pa.translation = aMoves ? Add(pa.translation, tb) : tb;
    }
    if (bLinear) {
        if (aLinear)
            MultiplyInto(&pa.linear, pb.linear, pa.linear);
        else
            pa.linear = pb.linear;
    }
    a->traits |= b.traits;
}

// Wraps loose parts as a transform so that the one-part operations share the code of the full
// ones. A null pointer leaves that part unset, so traits must name only parts that are passed.
KxLTransform3f Part(uint32_t traits, const KxLMatrix3f* linear, const KxLVec3f* translation) {
    KxLTransform3f t;
    t.traits = traits;
    if (linear) t.affine.linear = *linear;
    if (translation) t.affine.translation = *translation;
    return t;
}

KxLTransform3f Part(const KxLMatrix4f* m) {
    KxLTransform3f t;
    SetGeneral(&t, *m);
    return t;
}

// The values operations produce: identity, linear, translation, affine and the general 4x4.
bool IsKnownTraits(uint32_t traits) {
    return traits == eKxLTraitsGeneral || (traits & ~uint32_t(eKxLTraitsLinear | eKxLTraitsTranslation)) == 0;
}

}  // namespace

KxLTransform3f* KxLTransform3f::Copy(KxLTransform3f* dst, const KxLTransform3f* src) {
    return CopyParts(dst, src);
}

// Marks both parts as held without looking at the numbers, so an affine identity also gets both
// traits. Validate can drop them afterwards.
KxLTransform3f* KxLTransform3f::SetAffine(KxLTransform3f* t, const KxLAffine3f* affine) {
    t->affine = *affine;
    t->traits = eKxLTraitsLinear | eKxLTraitsTranslation;
    return t;
}

// Scales the linear part only; the translation keeps its length. Scaling by 2 a transform that
// moves by (5,0,0) still moves the origin to (5,0,0).
KxLTransform3f* KxLTransform3f::ApplyScale(KxLTransform3f* t, double factor) {
    if (factor == 1.0) return t;
    if (t->traits == eKxLTraitsGeneral) {
        // Only the upper left 3x3 is scaled: elements 0 to 2, 4 to 6 and 8 to 10. The fourth
        // column and the translation row stay as they are.
        for (int32_t row = 0; row < 3; ++row)
            for (int32_t column = 0; column < 3; ++column) t->matrix.m[4 * row + column] *= factor;
        return t;
    }
    // GetLinear supplies an identity when there was no linear part, so the loop below has defined
    // numbers to scale.
    KxLMatrix3f* linear = GetLinear(t);
    for (double& value : linear->m) value *= factor;
    // A general linear part already allows for any scale, so the uniform-scale bit is added only
    // when that bit is absent.
    t->traits |= (t->traits & eKxLTraitsGeneralLinear) ? 0u : uint32_t(eKxLTraitsUniformScale);
    return t;
}

// Gives a pointer to a linear part that is filled in, with identity if the traits say there is
// none. The traits are not changed, so a caller that writes through the pointer must set them
// itself, as ApplyScale does.
KxLMatrix3f* KxLTransform3f::GetLinear(KxLTransform3f* t) {
    if ((t->traits & eKxLTraitsLinear) == 0) KxLMatrix3fSetIdentity(&t->affine.linear);
    return &t->affine.linear;
}

KxLVec3f* KxLTransform3f::GetTranslationRef(KxLTransform3f* t) {
    if ((t->traits & eKxLTraitsTranslation) == 0) t->affine.translation = {0.0, 0.0, 0.0};
    return &t->affine.translation;
}

// Fills in the parts the traits leave out, so that the whole affine can be read as numbers. The
// traits stay as they were and the transform means the same; a general matrix is not touched.
KxLAffine3f* KxLTransform3f::MakeGeneral(KxLTransform3f* t) {
    if (Classify(t->traits) != Kind::eGeneral) {
        GetLinear(t);
        GetTranslationRef(t);
    }
    return &t->affine;
}

KxLVec3f* KxLTransform3f::TransformPoint(KxLVec3f* out, const KxLVec3f* p, const KxLTransform3f* t) {
    switch (Classify(t->traits)) {
        case Kind::eIdentity:
            *out = *p;
            return out;
        case Kind::eGeneral:
            return KxLMatrix4fTransformPoint(out, p, &t->matrix);
        case Kind::eLinear:
            return KxLMatrix3fTransformVector(out, p, &t->affine.linear);
        case Kind::eTranslation:
            return KxLVec3fAdd(out, p, &t->affine.translation);
        case Kind::eAffine:
            break;
    }
    *out = kx_matrix::TransformPoint(*p, t->affine);
    return out;
}

// Directions ignore translation, so a transform that only translates falls through to the plain
// copy at the end.
KxLVec3f* KxLTransform3f::TransformVector(KxLVec3f* out, const KxLVec3f* v, const KxLTransform3f* t) {
    if (t->traits & eKxLTraitsGeneralMatrix) return KxLMatrix4fTransformDirection(&t->matrix, out, v);
    if (t->traits & eKxLTraitsLinear) return KxLMatrix3fTransformVector(out, v, &t->affine.linear);
    *out = *v;
    return out;
}

KxLTransform3f* KxLTransform3f::Multiply(KxLTransform3f* a, const KxLTransform3f* b) {
    return Product(a, a, b);
}

KxLTransform3f* KxLTransform3f::PreMultiply(KxLTransform3f* a, const KxLTransform3f* b) {
    // Before changes a while reading b, so squaring a transform needs a copy of the operand.
    if (a == b) {
        const KxLTransform3f copy = *b;
        Before(a, copy);
    } else {
        Before(a, *b);
    }
    return a;
}

KxLTransform3f* KxLTransform3f::Product(KxLTransform3f* out, const KxLTransform3f* a,
                                        const KxLTransform3f* b) {
    // Compose cannot write over its second operand, so the product goes to a local and is copied
    // back. This also covers a transform multiplied by itself in place, where all three pointers
    // are equal.
    if (out == b) {
        KxLTransform3f r;
        return CopyParts(out, Product(&r, a, b));
    }
    Compose(out, *a, *b);
    return out;
}

KxLTransform3f* KxLTransform3f::Translate(KxLTransform3f* t, const KxLVec3f* v) {
    Then(t, Part(eKxLTraitsTranslation, nullptr, v));
    return t;
}

KxLTransform3f* KxLTransform3f::PreTranslate(KxLTransform3f* t, const KxLVec3f* v) {
    Before(t, Part(eKxLTraitsTranslation, nullptr, v));
    return t;
}

// The traits are masked to the linear bits. If none remain, the operand counts as the identity and
// m has no effect, so the caller must describe the matrix truthfully.
KxLTransform3f* KxLTransform3f::MultiplyLinear(KxLTransform3f* t, const KxLMatrix3f* m, uint32_t traits) {
    Then(t, Part(traits & eKxLTraitsLinear, m, nullptr));
    return t;
}

KxLTransform3f* KxLTransform3f::PreMultiplyLinear(KxLTransform3f* t, const KxLMatrix3f* m, uint32_t traits) {
    Before(t, Part(traits & eKxLTraitsLinear, m, nullptr));
    return t;
}

// The traits decide which parts of the affine count. With the translation bit alone, for example,
// the linear matrix is ignored even if it is not the identity.
KxLTransform3f* KxLTransform3f::MultiplyAffine(KxLTransform3f* t, const KxLAffine3f* affine,
                                               uint32_t traits) {
    Then(t, Part(traits, &affine->linear, &affine->translation));
    return t;
}

KxLTransform3f* KxLTransform3f::PreMultiplyAffine(KxLTransform3f* t, const KxLAffine3f* affine,
                                                  uint32_t traits) {
    Before(t, Part(traits, &affine->linear, &affine->translation));
    return t;
}

KxLTransform3f* KxLTransform3f::MultiplyMatrix4f(KxLTransform3f* t, const KxLMatrix4f* m) {
    Then(t, Part(m));
    return t;
}

KxLTransform3f* KxLTransform3f::PreMultiplyMatrix4f(KxLTransform3f* t, const KxLMatrix4f* m) {
    Before(t, Part(m));
    return t;
}

// The result is built in r and copied at the end, so out may be t, which is how Invert calls it.
// The inverse keeps the traits of the original.
KxLTransform3f* KxLTransform3f::Inverse(const KxLTransform3f* t, KxLTransform3f* out) {
    KxLTransform3f r;
    r.traits = t->traits;
    switch (Classify(t->traits)) {
        case Kind::eIdentity:
            break;
        case Kind::eGeneral:
            KxLMatrix4fInverse(&t->matrix, &r.matrix);
            break;
        default: {
            const uint32_t linear = t->traits & eKxLTraitsLinear;
            // Transposing inverts a pure rotation only. With any scale bit set as well, the
            // comparison fails and the full inverse is taken.
            if (linear == eKxLTraitsRotation)
                KxLMatrix3fTranspose(&t->affine.linear, &r.affine.linear);
            else if (linear)
                KxLMatrix3fInverse(&t->affine.linear, &r.affine.linear);
            if (t->traits & eKxLTraitsTranslation) {
                KxLVec3f minus;
                KxLVec3fNegate(&t->affine.translation, &minus);
                // Since p L + T inverts to p L' - T L', where L' is the inverse of L, the linear
                // inverse must be ready first. Scaling by 2 and moving by (4,0,0) gives L' = 0.5
                // and a translation of (-2,0,0); the point 1 goes to 6 and back to 3 - 2 = 1.
                r.affine.translation = linear ? Times(minus, r.affine.linear) : minus;
            }
        }
    }
    return Copy(out, &r);
}

KxLTransform3f* KxLTransform3f::Invert(KxLTransform3f* t) {
    return Inverse(t, t);
}

// Not const on t: a transform without a general matrix first gets its missing parts filled in by
// MakeGeneral. Callers holding a const transform need a copy, as Widened makes.
KxLMatrix4f* KxLTransform3f::GetMatrix4f(KxLTransform3f* t, KxLMatrix4f* out) {
    if (Classify(t->traits) == Kind::eGeneral) {
        *out = t->matrix;
        return out;
    }
    return KxLMatrix4fFromMatrix3f(out, MakeGeneral(t));
}

KxLAffine3f* KxLTransform3f::GetAffineMatrix(KxLTransform3f* t, KxLAffine3f* out) {
    // An affine has no room for a fourth column, so whatever a general matrix holds there is not
    // carried over.
    if (Classify(t->traits) == Kind::eGeneral) return KxLAffine3fFromMatrix4f(out, &t->matrix);
    *out = *MakeGeneral(t);
    return out;
}

KxLVec3f* KxLTransform3f::GetTranslation(KxLTransform3f* t, KxLVec3f* out) {
    if (Classify(t->traits) == Kind::eGeneral)
        *out = {t->matrix.m[12], t->matrix.m[13], t->matrix.m[14]};
    else
        *out = *GetTranslationRef(t);
    return out;
}

KxLRotation* KxLTransform3f::GetRotation(const KxLTransform3f* t, KxLRotation* out) {
    return KxLMatrix3fToRotation(&t->affine.linear, out);
}

KxLMatrix4f* KxLTransform3f::GetProjectiveFactor(const KxLTransform3f* t, KxLMatrix4f* out) {
    if (Classify(t->traits) == Kind::eGeneral) return KxLMatrix4fProjectiveFactor(&t->matrix, out);
    return KxLMatrix4fSetIdentity(out);
}

// A translation does not change volume, so it counts as 1 like the identity. A uniform scale by 2
// gives 8.
double KxLTransform3f::Determinant(KxLTransform3f* t) {
    switch (Classify(t->traits)) {
        case Kind::eIdentity:
        case Kind::eTranslation:
            return 1.0;
        case Kind::eLinear:
            return KxLMatrix3fDeterminant(&t->affine.linear);
        case Kind::eGeneral:
            return KxLMatrix4fDeterminant(&t->matrix);
        case Kind::eAffine:
            break;
    }
    KxLMatrix4f m;
    return KxLMatrix4fDeterminant(GetMatrix4f(t, &m));
}

void KxLTransform3f::Decompose(const KxLTransform3f* t, KxLVec3f* scale, KxLMatrix3f* scaleOrientation,
                               KxLMatrix3f* rotation, KxLVec3f* translation) {
    if (Classify(t->traits) == Kind::eGeneral) {
        KxLMatrix4fFactor(&t->matrix, scale, scaleOrientation, rotation, translation);
        return;
    }
    const double* m = t->affine.linear.m;
    // The shortcuts below avoid factoring when the traits already give the answer. Rotation and
    // uniform scale are compared with the whole value, so a transform that also translates goes
    // through the factoring.
    if ((t->traits & eKxLTraitsLinear) == 0) {
        *scale = {1.0, 1.0, 1.0};
        KxLMatrix3fSetIdentity(scaleOrientation);
        KxLMatrix3fSetIdentity(rotation);
    } else if (t->traits == eKxLTraitsRotation) {
        *scale = {1.0, 1.0, 1.0};
        KxLMatrix3fSetIdentity(scaleOrientation);
        *rotation = t->affine.linear;
    } else if (t->traits == eKxLTraitsUniformScale) {
        *scale = {m[0], m[0], m[0]};
        KxLMatrix3fSetIdentity(scaleOrientation);
        KxLMatrix3fSetIdentity(rotation);
    } else {
        KxLMatrix3fFactor(&t->affine.linear, scale, scaleOrientation, rotation);
    }
    if (t->traits & eKxLTraitsTranslation)
        *translation = t->affine.translation;
    else
        *translation = {0.0, 0.0, 0.0};
}

void KxLTransform3f::DecomposeToRotations(const KxLTransform3f* t, KxLVec3f* scale,
                                          KxLRotation* scaleOrientation, KxLRotation* rotation,
                                          KxLVec3f* translation) {
    KxLMatrix3f so, r;
    Decompose(t, scale, &so, &r, translation);
    KxLMatrix3fToRotation(&so, scaleOrientation);
    KxLMatrix3fToRotation(&r, rotation);
}

// Compares the representation, not just the mapping: an identity and a translation by zero differ
// here because their traits do. Near compares the full matrices instead and finds those two equal.
bool KxLTransform3f::ExactEquals(const KxLTransform3f* a, const KxLTransform3f* b) {
    if (a->traits != b->traits) return false;
    switch (Classify(a->traits)) {
        case Kind::eIdentity:
            return true;
        case Kind::eGeneral:
            return KxLMatrix4fExactEquals(&a->matrix, &b->matrix);
        case Kind::eLinear:
            return KxLMatrixExactEquals(&a->affine.linear, &b->affine.linear);
        case Kind::eTranslation:
            return KxLVec3fEquals(&a->affine.translation, &b->affine.translation);
        case Kind::eAffine:
            break;
    }
    return KxLMatrixExactEquals(&a->affine.linear, &b->affine.linear) &&
           KxLVec3fEquals(&a->affine.translation, &b->affine.translation);
}

bool KxLTransform3f::Near(KxLTransform3f* a, KxLTransform3f* b, double tol) {
    KxLMatrix4f ma, mb;
    return KxLMatrix4fNear(GetMatrix4f(a, &ma), GetMatrix4f(b, &mb), tol);
}

// Covers the full matrix and then the traits, so the sum does not depend on stale numbers in parts
// the transform does not hold. Like GetMatrix4f, it may fill in those parts of t.
uint32_t KxLTransform3f::Checksum(KxLTransform3f* t) {
    KxLMatrix4f m;
    GetMatrix4f(t, &m);
    KxUChecksum sum;
    sum.UpdateInt64s(m.m, 16);
    sum.UpdateInt32s(&t->traits, 1);
    return sum.GetValue();
}

// Reduces a transform to the fewest traits that describe it within tol, and replaces non-finite
// parts with a warning. It goes from general matrix to affine, then drops the translation, then
// simplifies the linear part. The stored numbers are snapped as well, so the mapping can shift
// slightly.
void KxLTransform3f::Validate(KxLTransform3f* t, double tol) {
    if (t->traits & eKxLTraitsGeneralMatrix) {
        const double* e = t->matrix.m;
        // Non-finite values are tested before the tolerance. A NaN fails each comparison with tol,
        // so the second test alone would take the matrix for a projective one and leave it.
        if (!IsFinite(e + 3, 1) || !IsFinite(e + 7, 1) || !IsFinite(e + 11, 1) || !IsFinite(e + 15, 1)) {
            KxUError::RaiseF(
                eWARNING, nullptr,
                "Fourth column in KxLTransform3f contained non-finite numbers %f %f %f %f. Matrix "
                "set to affine.",
                e[3], e[7], e[11], e[15]);
        } else if (!(std::fabs(e[3]) <= tol && std::fabs(e[7]) <= tol && std::fabs(e[11]) <= tol &&
                     std::fabs(e[15] - 1.0) <= tol)) {
            return;  // a projective matrix stays as it is
        }
        KxLAffine3f affine;
        KxLAffine3fFromMatrix4f(&affine, &t->matrix);
        // Both parts are now marked as held, so the checks below run on each of them.
        SetAffine(t, &affine);
    }
    KxLAffine3f& parts = t->affine;
    if (t->traits & eKxLTraitsTranslation) {
        const KxLVec3f zero = {0.0, 0.0, 0.0};
        if (!IsFinite(&parts.translation.x, 3)) {
            KxUError::RaiseF(
                eWARNING, nullptr,
                "Translation in KxLTransform3f contained non-finite numbers %f %f %f. Translation "
                "component removed.",
                parts.translation.x, parts.translation.y, parts.translation.z);
            parts.translation = zero;
            t->traits &= ~eKxLTraitsTranslation;
        } else if (KxLVec3fNear(&parts.translation, &zero, tol)) {
            parts.translation = zero;
            t->traits &= ~eKxLTraitsTranslation;
        }
    }
    if ((t->traits & eKxLTraitsLinear) == 0) return;
    KxLMatrix3f identity;
    KxLMatrix3fSetIdentity(&identity);
    if (!IsFinite(parts.linear.m, 9)) {
        KxUError::RaiseF(
            eWARNING, nullptr,
            "Linear matrix in KxLTransform3f contained non-finite numbers. Matrix reset to identity");
        parts.linear = identity;
        t->traits &= ~eKxLTraitsLinear;
        return;
    }
    // Tested before factoring, so the common near-identity case ends here without that work.
    if (KxLMatrix3fNear(&parts.linear, &identity, tol)) {
        parts.linear = identity;
        t->traits &= ~eKxLTraitsLinear;
        return;
    }
    KxLVec3f s;
    KxLMatrix3f orientation, rotationMatrix;
    KxLMatrix3fFactor(&parts.linear, &s, &orientation, &rotationMatrix);
    // A singular part (a scale by 0) factors into a non-finite rotation: nothing to simplify.
    if (!IsFinite(rotationMatrix.m, 9)) return;
    // Unequal scales cannot be written as a rotation and one factor, so the part stays as it is,
    // with its traits.
    if (std::fabs(s.x - s.y) > tol || std::fabs(s.y - s.z) > tol) return;
    KxLRotation rotation;
    KxLMatrix3fToRotation(&rotationMatrix, &rotation);
    // Equal scales mean the part is a rotation times one factor, so the general bit goes and the
    // bits for rotation and uniform scale are decided afresh. A matrix with 2 on its diagonal,
    // marked general, ends up with the uniform-scale bit alone.
    t->traits &= ~eKxLTraitsGeneralLinear;
    KxLRotation none;
    KxLRotationSetIdentity(&none);
    if (KxLRotationNear(&rotation, &none, tol)) {
        t->traits &= ~eKxLTraitsRotation;
        rotation = none;
    } else {
        t->traits |= eKxLTraitsRotation;
    }
    // The matrix is rebuilt from the rotation so that the numbers agree with the new traits.
    // Inverse depends on this when it transposes a pure rotation.
    KxLMatrix3fSetRotation(&parts.linear, &rotation);
    if (std::fabs(s.x - 1.0) <= tol) {
        t->traits &= ~eKxLTraitsUniformScale;
    } else {
        t->traits |= eKxLTraitsUniformScale;
        // One factor is used for all three axes, since Decompose reads only the first element of a
        // uniform scale.
        const KxLVec3f uniform = {s.x, s.x, s.x};
        KxLMatrix3fPostScale(&parts.linear, &uniform);
    }
}

KxUString* KxLTransform3f::ToString(KxLTransform3f* t, KxUString* text) {
    KxLMatrix4f m;
    KxUString rows;
    KxLMatrix4fToString(GetMatrix4f(t, &m), &rows);
    // An empty row text may have null data, and the %ls format needs a real string, so an empty
    // one takes its place.
    text->Format(u"Traits: %x\n%ls", t->traits, rows.GetData() ? rows.GetData() : u"");
    return text;
}

KxLTransform3f* KxLTransform3f::Transposed(const KxLTransform3f* t, KxLTransform3f* out) {
    switch (Classify(t->traits)) {
        case Kind::eIdentity:
            return Copy(out, t);
        case Kind::eLinear: {
            KxLTransform3f r;
            // The transpose of a rotation, a uniform scale or a general linear matrix is of the
            // same sort, so the traits carry over.
            r.traits = t->traits;
            KxLMatrix3fTranspose(&t->affine.linear, &r.affine.linear);
            // The whole struct is assigned to out below, so the remaining numbers are zeroed
            // rather than copied unset.
            r.affine.translation = {0.0, 0.0, 0.0};
            for (int i = 12; i < 16; ++i) r.matrix.m[i] = 0.0;
            *out = r;
            return out;
        }
        // Transposing moves the translation row into the fourth column, which separate parts
        // cannot hold, so the result is general. A translation by (1,2,3) ends up in elements 3, 7
        // and 11.
        default: {
            const KxLMatrix4f m = Classify(t->traits) == Kind::eGeneral ? t->matrix : Widened(*t);
            KxLMatrix4f transposed;
            KxLMatrix4fTranspose(&m, &transposed);
            SetGeneral(out, transposed);
            return out;
        }
    }
}

KxLBox3f* KxLBox3fTransformBy(const KxLBox3f* box, KxLBox3f* out, const KxLTransform3f* t) {
    // An empty box stays empty under any transform, so it is returned before its bounds are used
    // in arithmetic.
    if (KxLBox3fIsEmpty(box) || t->traits == 0) {
        *out = *box;
        return out;
    }
    if (t->traits & eKxLTraitsGeneralMatrix) return KxLBox3fTransformMatrix4f(box, out, &t->matrix);
    if (t->traits == eKxLTraitsTranslation) return KxLBox3fTranslate(box, out, &t->affine.translation);
    // General matrices and pure translations are already handled, so bits beyond the linear ones
    // mean an affine transform here. MakeGeneral wants a transform it may write to and t is const,
    // hence the copy.
    if (t->traits & ~eKxLTraitsLinear) {
        KxLTransform3f filled;
        KxLTransform3f::Copy(&filled, t);
        return KxLBox3fTransformed(box, out, KxLTransform3f::MakeGeneral(&filled));
    }
    return KxLBox3fTransformInto(box, out, &t->affine.linear);
}

KxLLine3f* KxLLine3fTransformBy(const KxLLine3f* line, KxLLine3f* out, const KxLTransform3f* t) {
    // Two points are transformed instead of the origin and direction, because under a projective
    // matrix the direction of the image depends on where the line lies.
    const KxLVec3f tip = {line->origin.x + line->direction.x, line->origin.y + line->direction.y,
                          line->origin.z + line->direction.z};
    KxLVec3f a, b;
    KxLTransform3f::TransformPoint(&a, &line->origin, t);
    KxLTransform3f::TransformPoint(&b, &tip, t);
    return KxLLine3fSetThroughPoints(out, &a, &b);
}

// Finds the plane whose image under t is the given one. No matrix is inverted here; each kind
// hands its stored part to the matching preimage function.
KxLPlane3f* KxLPlane3fPreimageBy(const KxLPlane3f* plane, KxLPlane3f* out, const KxLTransform3f* t) {
    switch (Classify(t->traits)) {
        case Kind::eIdentity:
            *out = *plane;
            return out;
        case Kind::eGeneral:
            return KxLPlane3fPreimageMatrix4f(plane, &t->matrix, out);
        case Kind::eLinear:
            return KxLPlane3fPreimageLinear(plane, &t->affine.linear, out);
        case Kind::eTranslation: {
            // The points p with p + T on the plane form that plane moved by -T, hence the
            // negation. For the plane x = 5 and a move of (2,0,0) the preimage is x = 3.
            KxLVec3f minus;
            KxLVec3fNegate(&t->affine.translation, &minus);
            return KxLPlane3fPreimageTranslation(plane, &minus, out);
        }
        case Kind::eAffine:
            break;
    }
    return KxLPlane3fPreimageAffine(plane, &t->affine, out);
}

void KxLTransform3f::Write(const KxLTransform3f* t, KxUWriteStream* stream) {
    // The traits go first because they tell Read how many reals follow: none for the identity, 16
    // for a general matrix, 9 for linear, 3 for a translation and 12 for an affine. Any change
    // here must be matched in Read.
    stream->WriteKind12Word(t->traits);
    switch (Classify(t->traits)) {
        case Kind::eIdentity:
            return;
        case Kind::eGeneral:
            stream->WriteRealArray(t->matrix.m, 16);
            return;
        case Kind::eLinear:
            stream->WriteRealArray(t->affine.linear.m, 9);
            return;
        case Kind::eTranslation:
            stream->WriteRealArray(&t->affine.translation.x, 3);
            return;
        case Kind::eAffine:
            break;
    }
    WriteAffine(&t->affine, stream);
}

KxLTransform3f* KxLTransform3f::Read(KxUReadStream* stream, KxLTransform3f* t) {
    // Everything is read into a local, so t is not given half-read values when the stream fails
    // partway.
    KxLTransform3f read;
    read.matrix = {};
    read.traits = stream->ReadKind12Word();
    if (!IsKnownTraits(read.traits)) {
        // Without known traits the length of what follows is unknown, so no parts are read and the
        // error leads to the identity below.
        stream->SetError(16);
    } else {
        switch (Classify(read.traits)) {
            case Kind::eIdentity:
                break;
            case Kind::eGeneral:
                stream->ReadRealArray(read.matrix.m, 16);
                break;
            case Kind::eLinear:
                stream->ReadRealArray(read.affine.linear.m, 9);
                break;
            case Kind::eTranslation:
                stream->ReadRealArray(&read.affine.translation.x, 3);
                break;
            case Kind::eAffine:
                ReadAffine(stream, &read.affine);
                break;
        }
    }
    // Catches both unknown traits and a stream that failed during the reals. The result is then an
    // identity, and with the traits at 0 MakeGeneral also writes identity and zero into its parts.
    if (stream->error) {
        t->traits = 0;
        MakeGeneral(t);
        return t;
    }
    return CopyParts(t, &read);
}

// The linear part comes before the translation and no traits are written, so the reader must
// already know that an affine follows.
void KxLTransform3f::WriteAffine(const KxLAffine3f* affine, KxUWriteStream* stream) {
    stream->WriteRealArray(affine->linear.m, 9);
    stream->WriteRealArray(&affine->translation.x, 3);
}

KxLAffine3f* KxLTransform3f::ReadAffine(KxUReadStream* stream, KxLAffine3f* affine) {
    KxLAffine3f read = {};
    stream->ReadRealArray(read.linear.m, 9);
    stream->ReadRealArray(&read.translation.x, 3);
    *affine = stream->error ? KxLAffine3f{} : read;
    return affine;
}
