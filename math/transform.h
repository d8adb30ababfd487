#pragma once
#include <cstddef>

#include "math/line_plane.h"

struct KxLRotation;
class KxLTransformComponents;
class KxUReadStream;
class KxUWriteStream;

// Traits bits of a KxLTransform3f.
enum : uint32_t {
    eKxLTraitsRotation = 1,        // the linear part holds a rotation
    eKxLTraitsUniformScale = 2,    // the linear part holds a uniform scale
    eKxLTraitsGeneralLinear = 4,   // any other linear part
    eKxLTraitsLinear = 7,          // the three linear bits
    eKxLTraitsTranslation = 16,    // a translation is present
    eKxLTraitsGeneralMatrix = 32,  // a projective 4x4; always stored as 39
    eKxLTraitsGeneral = 39,
};

// A placement that holds only the parts its traits name: identity (0), linear only (1-7),
// translation only (16), affine (17-23, the KxLAffine3f layout) or a general 4x4 (39). Parts the
// traits do not hold have undefined contents; the queries that need them fill them in place
// (identity 3x3, zero translation) without changing the traits.
class KX_API KxLTransform3f {
public:
    KxLTransform3f() : traits(0) {}

    static KxLTransform3f* Copy(KxLTransform3f* dst, const KxLTransform3f* src);     // only the held parts
    static KxLTransform3f* SetAffine(KxLTransform3f* t, const KxLAffine3f* affine);  // traits 23
    static KxLAffine3f* MakeGeneral(KxLTransform3f* t);  // fills the unset parts; the storage
    static KxLMatrix3f* GetLinear(KxLTransform3f* t);
    static KxLVec3f* GetTranslationRef(KxLTransform3f* t);

    static KxLVec3f* TransformPoint(KxLVec3f* out, const KxLVec3f* p, const KxLTransform3f* t);
    static KxLVec3f* TransformVector(KxLVec3f* out, const KxLVec3f* v, const KxLTransform3f* t);

    // a := a then b; PreMultiply: a := b then a; Product: out := a then b.
    static KxLTransform3f* Multiply(KxLTransform3f* a, const KxLTransform3f* b);
    static KxLTransform3f* PreMultiply(KxLTransform3f* a, const KxLTransform3f* b);
    static KxLTransform3f* Product(KxLTransform3f* out, const KxLTransform3f* a, const KxLTransform3f* b);
    static KxLTransform3f* Translate(KxLTransform3f* t, const KxLVec3f* v);  // t then v
    // The linear part scaled uniformly by factor; the translation is kept.
    static KxLTransform3f* ApplyScale(KxLTransform3f* t, double factor);
    static KxLTransform3f* PreTranslate(KxLTransform3f* t, const KxLVec3f* v);  // v then t
    // Part forms: traits describe the added part (1-7 for a 3x3; those of the affine, 16 included).
    static KxLTransform3f* MultiplyLinear(KxLTransform3f* t, const KxLMatrix3f* m, uint32_t traits);
    static KxLTransform3f* PreMultiplyLinear(KxLTransform3f* t, const KxLMatrix3f* m, uint32_t traits);
    static KxLTransform3f* MultiplyAffine(KxLTransform3f* t, const KxLAffine3f* affine, uint32_t traits);
    static KxLTransform3f* PreMultiplyAffine(KxLTransform3f* t, const KxLAffine3f* affine, uint32_t traits);
    static KxLTransform3f* MultiplyMatrix4f(KxLTransform3f* t, const KxLMatrix4f* m);
    static KxLTransform3f* PreMultiplyMatrix4f(KxLTransform3f* t, const KxLMatrix4f* m);

    // Singular parts invert to the identity; a pure rotation inverts by its transpose.
    static KxLTransform3f* Inverse(const KxLTransform3f* t, KxLTransform3f* out);
    static KxLTransform3f* Invert(KxLTransform3f* t);

    static KxLMatrix4f* GetMatrix4f(KxLTransform3f* t, KxLMatrix4f* out);
    static KxLAffine3f* GetAffineMatrix(KxLTransform3f* t, KxLAffine3f* out);
    static KxLVec3f* GetTranslation(KxLTransform3f* t, KxLVec3f* out);
    static KxLRotation* GetRotation(const KxLTransform3f* t, KxLRotation* out);  // of the first nine doubles
    static KxLMatrix4f* GetProjectiveFactor(const KxLTransform3f* t, KxLMatrix4f* out);
    static double Determinant(KxLTransform3f* t);
    static void Decompose(const KxLTransform3f* t, KxLVec3f* scale, KxLMatrix3f* scaleOrientation,
                          KxLMatrix3f* rotation, KxLVec3f* translation);
    static void DecomposeToRotations(const KxLTransform3f* t, KxLVec3f* scale, KxLRotation* scaleOrientation,
                                     KxLRotation* rotation, KxLVec3f* translation);

    static bool ExactEquals(const KxLTransform3f* a, const KxLTransform3f* b);
    static bool Near(KxLTransform3f* a, KxLTransform3f* b, double tol);
    static uint32_t Checksum(KxLTransform3f* t);

    // Simplifies to the fewest traits within tol and repairs non-finite parts, with a warning each.
    static void Validate(KxLTransform3f* t, double tol);
    // "Traits: %x\n" and the four rows of the 4x4, written into text, which is returned.
    static KxUString* ToString(KxLTransform3f* t, KxUString* text);
    // The traits as a kind-12 word, then the held parts as real arrays (the 4x4, the 3x3, the
    // translation). A traits word no operation makes is bad data (error 16); on any read error the
    // transform is the identity.
    static void Write(const KxLTransform3f* t, KxUWriteStream* stream);
    static KxLTransform3f* Read(KxUReadStream* stream, KxLTransform3f* t);
    // The 3x3, then the translation; a failed read gives zeros.
    static void WriteAffine(const KxLAffine3f* affine, KxUWriteStream* stream);
    static KxLAffine3f* ReadAffine(KxUReadStream* stream, KxLAffine3f* affine);
    static KxLTransform3f* Transposed(const KxLTransform3f* t, KxLTransform3f* out);
    // The components' map, always with bit 4 (traits 21 at least); Validate simplifies it.
    static KxLTransform3f* SetFromComponents(const KxLTransformComponents* c, KxLTransform3f* t);

    uint32_t traits;
    union {
        KxLMatrix4f matrix;  // traits 39
        KxLAffine3f affine;  // every other traits: linear part, then translation
    };
};

static_assert(sizeof(KxLTransform3f) == 8 + 16 * sizeof(double), "the traits word, then 16 doubles");
static_assert(offsetof(KxLTransform3f, matrix) == 8, "the storage follows the traits word");

// Bounds, lines and planes through the traits of a transform.
KX_API KxLBox3f* KxLBox3fTransformBy(const KxLBox3f* box, KxLBox3f* out, const KxLTransform3f* t);
KX_API KxLLine3f* KxLLine3fTransformBy(const KxLLine3f* line, KxLLine3f* out, const KxLTransform3f* t);
// The plane pulled back through t; pass the inverse of t to move a plane forward.
KX_API KxLPlane3f* KxLPlane3fPreimageBy(const KxLPlane3f* plane, KxLPlane3f* out, const KxLTransform3f* t);
