#include "graphics/occlusion/software_depth_buffer.h"

#include "math/rotation.h"
#include "math/transform.h"

KxOglSoftwareDepthBuffer::~KxOglSoftwareDepthBuffer() {
    delete impl;
}

void KxOglSoftwareDepthBuffer::SetImplementation(KxOglSoftwareDepthBufferImpl* raster) {
    if (raster == impl) return;
    delete impl;
    impl = raster;
}

void KxOglSoftwareDepthBuffer::SetCamera(const KxLRotation* orientation, const KxLVec3f* position) {
    KxLRotation inverse;
    KxLRotationConjugate(orientation, &inverse);
    KxLMatrix4fSetRotation(&viewRotation, &inverse);
    origin[0] = -position->x;
    origin[1] = -position->y;
    origin[2] = -position->z;
}

void KxOglSoftwareDepthBuffer::SetTranslation(const KxLVec3f* translation) {
    const double t[3] = {origin[0] + translation->x, origin[1] + translation->y, origin[2] + translation->z};
    impl->SetTranslation(t);
}

void KxOglSoftwareDepthBuffer::SetLinearTransform(const KxLMatrix3f* linear, const KxLVec3f* translation) {
    float rows[12];
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) rows[4 * r + c] = float(linear->m[3 * r + c]);
        rows[4 * r + 3] = 0.0f;
    }
    const double t[3] = {origin[0] + translation->x, origin[1] + translation->y, origin[2] + translation->z};
    impl->SetTransform(rows, t);
}

void KxOglSoftwareDepthBuffer::SetRotationTransform(const KxLRotation* rotation,
                                                    const KxLVec3f* translation) {
    KxLMatrix3f linear;
    KxLMatrix3fSetRotation(&linear, rotation);
    SetLinearTransform(&linear, translation);
}

void KxOglSoftwareDepthBuffer::SetScaledRotationTransform(double scale, const KxLRotation* rotation,
                                                          const KxLVec3f* translation) {
    KxLMatrix3f linear;
    KxLMatrix3fSetRotation(&linear, rotation);
    for (double& element : linear.m) element *= scale;
    SetLinearTransform(&linear, translation);
}

void KxOglSoftwareDepthBuffer::SetTransform(const KxLTransform3f* transform) {
    const uint32_t traits = transform->traits;
    if (traits == 0) {
        impl->SetTranslation(origin);
        return;
    }
    if (traits == eKxLTraitsTranslation) {
        SetTranslation(&transform->affine.translation);
        return;
    }
    if (traits == eKxLTraitsGeneral) {
        KxLMatrix3f linear;
        KxLMatrix3fFromMatrix4f(&transform->matrix, &linear);
        const KxLVec3f t = {transform->matrix.m[12], transform->matrix.m[13], transform->matrix.m[14]};
        SetLinearTransform(&linear, &t);
        return;
    }
    const KxLVec3f zero = {0, 0, 0};
    SetLinearTransform(&transform->affine.linear,
                       (traits & eKxLTraitsTranslation) ? &transform->affine.translation : &zero);
}
