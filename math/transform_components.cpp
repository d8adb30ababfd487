// Transform components: scale about a scale orientation, rotation about a centre, translation.
#include "math/transform_components.h"

#include "math/matrix_inverse.h"
#include "runtime/string.h"
#include "storage/checksum.h"

namespace {

KxLMatrix3f RotationMatrix(const KxLRotation& q) {
    KxLMatrix3f m;
    return *KxLMatrix3fSetRotation(&m, &q);
}

// Fills four of the five fields and leaves the centre as it was, so the caller has to zero the
// centre for the result to describe t.
void Decompose(KxLTransformComponents* c, const KxLTransform3f* t) {
    KxLTransform3f::DecomposeToRotations(t, &c->scale, &c->scaleOrientation, &c->rotation, &c->translation);
}

}  // namespace

// The setter writes the centre and, through Decompose, the other four fields, so no identity fill
// is needed first.
KxLTransformComponents::KxLTransformComponents(const KxLTransform3f* t) {
    SetFromTransform(this, t);
}

KxLTransformComponents::KxLTransformComponents(const KxLTransform3f* t, const KxLVec3f* centre) {
    SetFromTransformWithCentre(this, t, centre);
}

KxLTransformComponents* KxLTransformComponents::SetIdentity(KxLTransformComponents* c) {
    c->scale = {1.0, 1.0, 1.0};
    KxLRotationSetIdentity(&c->scaleOrientation);
    KxLRotationSetIdentity(&c->rotation);
    c->centre = {0.0, 0.0, 0.0};
    c->translation = {0.0, 0.0, 0.0};
    return c;
}

KxLTransformComponents* KxLTransformComponents::SetFromTransform(KxLTransformComponents* c,
                                                                 const KxLTransform3f* t) {
    c->centre = {0.0, 0.0, 0.0};
    Decompose(c, t);
    return c;
}

KxLTransformComponents* KxLTransformComponents::SetFromTransformWithCentre(KxLTransformComponents* c,
                                                                           const KxLTransform3f* t,
                                                                           const KxLVec3f* point) {
    SetFromTransform(c, t);
    return SetCentre(c, point);
}

// With linear part L and a zero centre the map is p L + t. Taking q as the pre-image of point, the
// code stores q as the centre and q L + t - q as the translation, which leaves the map unchanged
// and makes centre plus translation equal point. Example: uniform scale 2, t = (1, 0, 0) and point
// (5, 0, 0) give q = (2, 0, 0), a moved translation of 5 and a stored one of 3; the origin still
// maps to 2 * (0 - 2) + 2 + 3 = 1.
KxLTransformComponents* KxLTransformComponents::SetCentre(KxLTransformComponents* c, const KxLVec3f* point) {
    const KxLVec3f zero = {0.0, 0.0, 0.0};
    KxLTransform3f t;
    if (!KxLVec3fEquals(&c->centre, &zero)) {  // fold the old centre into the translation
        // The map has to be taken while the old centre is still in place; zeroing it first would
        // lose its share of the translation.
        KxLTransform3f::SetFromComponents(c, &t);
        c->centre = zero;
        Decompose(c, &t);
    }
    KxLTransform3f::SetFromComponents(c, &t);
    KxLTransform3f inverse;
    KxLTransform3f::Inverse(&t, &inverse);
    KxLVec3f q;
    KxLTransform3f::TransformPoint(&q, point, &inverse);
    // The origin already maps to point, so the zero centre is the right one and the factors are
    // kept without another factoring.
    if (KxLVec3fEquals(&q, &zero)) return c;
    KxLTransform3f::PreTranslate(&t, &q);
    KxLMatrix3f linear;
    if (t.traits & eKxLTraitsGeneralMatrix)
        KxLMatrix3fFromMatrix4f(&t.matrix, &linear);
    else
        linear = *KxLTransform3f::GetLinear(&t);
    KxLMatrix3fFactorToRotations(&linear, &c->scale, &c->scaleOrientation, &c->rotation);
    KxLVec3f moved;
    KxLTransform3f::GetTranslation(&t, &moved);
    KxLVec3fDifference(&c->translation, &moved, &q);
    c->centre = q;
    return c;
}

// The centre itself maps to this point: subtracting it leaves zero, which the linear steps keep,
// and then the centre and the translation are added.
KxLVec3f* KxLTransformComponents::GetPivot(const KxLTransformComponents* c, KxLVec3f* out) {
    return KxLVec3fAdd(out, &c->centre, &c->translation);
}

bool KxLTransformComponents::ExactEquals(const KxLTransformComponents* a, const KxLTransformComponents* b) {
    auto same = [](const KxLRotation& p, const KxLRotation& q) {
        // Quaternions compare as four numbers: q and -q turn alike yet count as different.
        return p.x == q.x && p.y == q.y && p.z == q.z && p.w == q.w;
    };
    return KxLVec3fEquals(&a->scale, &b->scale) && same(a->scaleOrientation, b->scaleOrientation) &&
           same(a->rotation, b->rotation) && KxLVec3fEquals(&a->centre, &b->centre) &&
           KxLVec3fEquals(&a->translation, &b->translation);
}

uint32_t KxLTransformComponents::Checksum(const KxLTransformComponents* c) {
    const uint32_t words[5] = {KxLVec3fChecksum(&c->scale), KxLRotationChecksum(&c->scaleOrientation),
                               KxLRotationChecksum(&c->rotation), KxLVec3fChecksum(&c->centre),
                               KxLVec3fChecksum(&c->translation)};
    KxUChecksum sum;
    sum.UpdateInt32s(words, 5);
    return sum.GetValue();
}

KxUString* KxLTransformComponents::ToString(const KxLTransformComponents* c, KxUString* text) {
    KxUString scale, orientation, rotation, centre, translation;
    KxLVec3fToString(&c->scale, &scale);
    KxLRotationToString(&c->scaleOrientation, &orientation);
    KxLRotationToString(&c->rotation, &rotation);
    KxLVec3fToString(&c->centre, &centre);
    KxLVec3fToString(&c->translation, &translation);
    text->Format(u"Scale: %ls\nScale orientation: %ls\nRotation: %ls\nCenter: %ls\nTranslation: %ls",
                 scale.GetData(), orientation.GetData(), rotation.GetData(), centre.GetData(),
                 translation.GetData());
    return text;
}

// Each step is appended after the ones before it, so the linear parts also act on the translation
// collected so far. With centre (1, 0, 0), scale 2, no turns and translation (3, 0, 0), the x
// offset runs -1, -2, -1, 2, and x = 2 maps to 2 * 2 + 2 = 6. The traits gather 16, 1 and 4 into
// 21, even for identity components.
KxLTransform3f* KxLTransform3f::SetFromComponents(const KxLTransformComponents* c, KxLTransform3f* t) {
    t->traits = 0;
    KxLVec3f minusCentre;
    KxLVec3fNegate(&c->centre, &minusCentre);
    KxLRotation conjugate;
    KxLRotationConjugate(&c->scaleOrientation, &conjugate);
    KxLMatrix3f scale;
    KxLMatrix3fSetScale(&scale, &c->scale);
    const KxLMatrix3f unorient = RotationMatrix(conjugate), orient = RotationMatrix(c->scaleOrientation),
                      rotation = RotationMatrix(c->rotation);
    Translate(t, &minusCentre);
    MultiplyLinear(t, &unorient, eKxLTraitsRotation);
    MultiplyLinear(t, &scale, eKxLTraitsGeneralLinear);
    MultiplyLinear(t, &orient, eKxLTraitsRotation);
    MultiplyLinear(t, &rotation, eKxLTraitsRotation);
    Translate(t, &c->centre);
    return Translate(t, &c->translation);
}

void KxLMatrix3fFactorToRotations(const KxLMatrix3f* m, KxLVec3f* scale, KxLRotation* scaleOrientation,
                                  KxLRotation* rotation) {
    KxLMatrix3f orientation, turn;
    // A quaternion cannot hold a reflection, so the sign of a mirroring m has to end up in scale.
    KxLMatrix3fFactor(m, scale, &orientation, &turn);
    KxLMatrix3fToRotation(&orientation, scaleOrientation);
    KxLMatrix3fToRotation(&turn, rotation);
}
