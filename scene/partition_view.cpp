// The partition's standard views from its up, front and reference directions.
#include "math/matrix.h"
#include "math/rotation.h"
#include "math/vector.h"
#include "scene/partition.h"
#include "viewer/camera.h"

namespace {

KxLVec3f PartitionViewNegated(const KxLVec3f& v) {
    return {-v.x, -v.y, -v.z};
}

double PartitionViewLengthSquared(const KxLVec3f& v) {
    return KxLVec3fDot(&v, &v);
}

}  // namespace

// An unknown code leaves out untouched, which ZoomCameraToModel relies on for its defaults. With
// up (0,1,0) and front (0,0,-1), code 4 gives (1,0,0) and code 5 its opposite.
void KxOaPartition::GetViewDirection(int32_t code, KxLVec3f* out) const {
    const KxLVec3f& up = upDirection;
    const KxLVec3f& front = frontDirection;
    switch (code) {
        case 0:
            *out = front;
            break;
        case 1:
            *out = PartitionViewNegated(front);
            break;
        case 2:
            *out = PartitionViewNegated(up);
            break;
        case 3:
            *out = up;
            break;
        case 4:
            *out = KxLVec3fUnitOf(KxLVec3fCrossOf(front, up));
            break;
        case 5:
            *out = KxLVec3fUnitOf(KxLVec3fCrossOf(up, front));
            break;
        case 6: {
            // With up (0,1,0) and front (0,0,-1), side is (-1,0,0) and the sum points along
            // (-1,-1,-1) before it is normalised.
            const KxLVec3f side = KxLVec3fUnitOf(KxLVec3fCrossOf(up, front));
            *out =
                KxLVec3fUnitOf({front.x + side.x - up.x, front.y + side.y - up.y, front.z + side.z - up.z});
            break;
        }
        case 7:
            *out = PartitionViewNegated(referenceDirection);
            break;
        default:
            break;
    }
}

// Codes 2 and 3 look along the up axis itself, so upDirection cannot orient the picture there and
// the front direction or its negative takes its place.
void KxOaPartition::GetViewUp(int32_t code, KxLVec3f* out) const {
    if (code == 2)
        *out = frontDirection;
    else if (code == 3)
        *out = PartitionViewNegated(frontDirection);
    else if (code >= 0 && code <= 7)
        *out = upDirection;
}

void KxOaPartition::ZoomCameraToModel(int32_t code, KxNvCamera* camera) {
    KxLVec3f direction = {0.0, 0.0, -1.0};
    KxLVec3f up = {0.0, 1.0, 0.0};
    GetViewDirection(code, &direction);
    GetViewUp(code, &up);
    camera->SetOrientation(direction, up);
    KxLBox3f box;
    ComputeBoundingBox(true, &box);
    camera->ZoomToBox(box, 0.0);
}

void KxOaPartition::EnsureFrontDirection() {
    // Only an exactly zero front counts as unset; any other value is kept as it is.
    if (frontDirection.x != 0.0 || frontDirection.y != 0.0 || frontDirection.z != 0.0) return;
    frontDirection = DefaultFrontFor(upDirection);
}

// Turns -z by the rotation that carries +y onto up, which keeps the result at a right angle to up.
// With up +z, a quarter turn about x takes -z to +y.
KxLVec3f KxOaPartition::DefaultFrontFor(const KxLVec3f& up) {
    const KxLVec3f yAxis = {0.0, 1.0, 0.0};
    const KxLVec3f ahead = {0.0, 0.0, -1.0};
    KxLRotation turn;
    KxLRotationFromTo(&turn, &yAxis, &up);
    KxLMatrix3f matrix;
    KxLMatrix3fSetRotation(&matrix, &turn);
    KxLVec3f front;
    KxLMatrix3fTransformVector(&front, &ahead, &matrix);
    return KxLVec3fUnitOf(front);
}

// Removes the part of target that lies along up: target (0,1,1) with up (0,0,1) gives side (1,0,0)
// and then (0,1,0).
void KxOaPartition::Orthogonalise(KxLVec3f* target, const KxLVec3f& up) {
    const double epsilon = KxLMathsLengthEpsilon();
    const KxLVec3f side = KxLVec3fCrossOf(*target, up);
    if (PartitionViewLengthSquared(side) > epsilon * epsilon) {
        *target = KxLVec3fUnitOf(KxLVec3fCrossOf(up, side));
        return;
    }
    // Target is near zero or parallel to up here and gives no direction, so up is crossed with x
    // instead, or with y when up itself lies along x.
    const KxLVec3f acrossX = KxLVec3fCrossOf(up, {1.0, 0.0, 0.0});
    *target = PartitionViewLengthSquared(acrossX) < epsilon * epsilon
                  ? KxLVec3fUnitOf(KxLVec3fCrossOf(up, {0.0, 1.0, 0.0}))
                  : KxLVec3fUnitOf(acrossX);
}
