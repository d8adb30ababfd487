#pragma once
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/weak_ref.h"

// The editable form of a placement. A point p maps as: minus the centre, the conjugate scale
// orientation, the scale, the scale orientation, the rotation, plus the centre, plus the
// translation. The seventeen doubles after the base are compared and checksummed in field order.
class KX_API KxLTransformComponents : public KxUWeakReferenceTarget {
public:
    KxLTransformComponents() { SetIdentity(this); }
    explicit KxLTransformComponents(const KxLTransform3f* t);
    KxLTransformComponents(const KxLTransform3f* t, const KxLVec3f* centre);

    static KxLTransformComponents* SetIdentity(KxLTransformComponents* c);  // the base is not touched
    static KxLTransformComponents* SetFromTransform(KxLTransformComponents* c, const KxLTransform3f* t);
    static KxLTransformComponents* SetFromTransformWithCentre(KxLTransformComponents* c,
                                                              const KxLTransform3f* t, const KxLVec3f* point);
    // Moves the pivot to point; the overall transform stays the same.
    static KxLTransformComponents* SetCentre(KxLTransformComponents* c, const KxLVec3f* point);
    static KxLVec3f* GetPivot(const KxLTransformComponents* c, KxLVec3f* out);  // centre + translation
    static bool ExactEquals(const KxLTransformComponents* a, const KxLTransformComponents* b);
    static uint32_t Checksum(const KxLTransformComponents* c);
    static KxUString* ToString(const KxLTransformComponents* c, KxUString* text);

    KxLVec3f scale;
    KxLRotation scaleOrientation;
    KxLRotation rotation;
    KxLVec3f centre;
    KxLVec3f translation;
};

static_assert(sizeof(KxLTransformComponents) == sizeof(void*) + 17 * sizeof(double),
              "the weak-reference base, then seventeen doubles");

// KxLMatrix3fFactor of m with both factor matrices as quaternions.
KX_API void KxLMatrix3fFactorToRotations(const KxLMatrix3f* m, KxLVec3f* scale, KxLRotation* scaleOrientation,
                                         KxLRotation* rotation);
