/*
 * Keeps the camera, projection, size and storage of a software depth buffer and turns them into
 * the float and double inputs of one raster object, which does the drawing. A frame goes SetCamera
 * and a projection, Resize, Clear, then BeginFrame, which builds the pixel matrix from all of
 * them. For each shape the caller then places it, chooses the face mode and calls BeginShape
 * before it draws through the raster.
 */
#include "graphics/occlusion/software_depth_buffer.h"

#include <cmath>
#include <cstring>

#include "graphics/occlusion/depth_raster_common.h"
#include "graphics/occlusion/depth_raster_scalar.h"
#include "graphics/occlusion/depth_raster_sse2.h"
#include "graphics/occlusion/depth_raster_sse4.h"
#include "math/rotation.h"
#include "math/transform.h"
#include "runtime/memory.h"
#include "runtime/sys_info.h"

namespace {

// Raster pixels along one axis, even; 0 for a product that is not finite or below 1, -1 for one
// too large for any storage.
int64_t DepthRasterSide(int32_t viewSize, double scale) {
    // For example 101 at scale 1 gives 102, 1001 at 0.5 gives 500.5 and then 500, and a product of
    // exactly 1 gives 2.
    const double product = double(viewSize) * scale;
    if (!(product >= 1.0)) return 0;  // also NaN
    // Checked before the cast, since converting a double beyond the range of int64_t is undefined.
    if (!(product < double(kx_depth_raster::kBlockLimit))) return -1;
    return (int64_t(product) + 1) / 2 * 2;
}

}  // namespace

void KxOglSoftwareDepthBufferImpl::BeginShape(bool sided) {
    twoSided = sided;
    written = false;
    rejected = false;
}

KxOglSoftwareDepthBuffer::KxOglSoftwareDepthBuffer() {
#if KX_DEPTH_RASTER_VECTOR
    // The widest set is asked for first: a processor with SSE4.1 has SSE2 too, so the opposite
    // order would never reach the SSE4 raster.
    if (KxUSysInfo::HasSSE41())
        impl = new KxOglSoftwareDepthBufferSSE4(this);
    else if (KxUSysInfo::HasSSE2())
        impl = new KxOglSoftwareDepthBufferSSE2(this);
    else
#endif
        impl = new KxOglSoftwareDepthBufferScalar(this);
}

KxOglSoftwareDepthBuffer::~KxOglSoftwareDepthBuffer() {
    delete impl;
    FreeStorage();
}

void KxOglSoftwareDepthBuffer::FreeStorage() {
    // The size has to match what Resize allocated, which is why it is rebuilt from pageCount.
    // Without storage this passes null and size 0. The buffer sizes are left as they are, and
    // Resize sets them afterwards.
    KxUMemory::FreeAligned(depth, size_t(pageCount) * KxUMemory::GetAllocationUnit(), 16);
    depth = nullptr;
    pageCount = 0;
}

void KxOglSoftwareDepthBuffer::SetOrthographic(double l, double r, double b, double t, double n, double f) {
    // Clears elements left by an earlier perspective projection, such as m[11]. Each pair of
    // extents must differ, because the differences are divisors.
    projection = {};
    projection.m[0] = 2 / (r - l);
    projection.m[5] = 2 / (t - b);
    projection.m[10] = 1 / (n - f);
    projection.m[12] = (l + r) / (l - r);
    projection.m[13] = (b + t) / (b - t);
    // With near 1 and far 11, m[10] and m[14] are both -0.1: z = -1 gives 0 and z = -11 gives 1.
    projection.m[14] = n / (n - f);
    projection.m[15] = 1;
}

void KxOglSoftwareDepthBuffer::SetPerspective(double l, double r, double b, double t, double n, double f) {
    projection = {};
    projection.m[0] = 2 * n / (r - l);
    projection.m[5] = 2 * n / (t - b);
    projection.m[8] = (l + r) / (r - l);
    projection.m[9] = (b + t) / (t - b);
    projection.m[10] = f / (n - f);
    // Makes w equal to -z. With near 1 and far 100, z = -2 gives 100/99 before the division by w =
    // 2 and 50/99 after it.
    projection.m[11] = -1;
    projection.m[14] = n * f / (n - f);
}

void KxOglSoftwareDepthBuffer::Resize() {
    int64_t width = DepthRasterSide(viewWidth, resolutionScale);
    int64_t height = DepthRasterSide(viewHeight, resolutionScale);
    const int64_t unit = int64_t(KxUMemory::GetAllocationUnit());
    // Tested by division first: two sides just below the limit would overflow 64 bits.
    if (width < 0 || height < 0 || (width > 0 && height > kx_depth_raster::kBlockLimit / 4 / width) ||
        width * height * 4 >= kx_depth_raster::kBlockLimit)
        width = height = 0;
    // Rounds up to whole units: 1920 x 1080 samples take 8294400 bytes, which is 127 units of
    // 65536.
    const int64_t pages = (width * height * 4 + unit - 1) / unit;
    // An equal page count keeps the block and its old samples, so Clear has to follow before
    // drawing. A refused block leaves pageCount at 0, and the next Resize with a nonzero size
    // tries again.
    if (pages != pageCount) {
        FreeStorage();
        if (pages > 0) {
            depth = static_cast<float*>(KxUMemory::AllocAligned(size_t(pages * unit), 16, 0));
            if (depth)
                pageCount = int32_t(pages);
            else
                width = height = 0;
        }
    }
    bufferWidth = int32_t(width);
    bufferHeight = int32_t(height);
}

void KxOglSoftwareDepthBuffer::Clear() {
    // All-zero bytes are 0.0f, the far depth. The sizes are already 0 where Resize got no storage.
    if (depth) std::memset(depth, 0, size_t(bufferWidth) * size_t(bufferHeight) * sizeof(float));
    empty = true;
}

// Uses the buffer size, camera and projection as they are now, so a change to them reaches the
// raster's matrix only through another call.
void KxOglSoftwareDepthBuffer::BeginFrame() {
    KxLMatrix4f flip = kIdentity;
    // Replaces z by w - z, which after the division by w is 1 minus the depth; the near plane
    // becomes 1 and the far plane 0.
    flip.m[10] = -1;
    flip.m[14] = 1;
    const float halfWidth = float(bufferWidth) / 2.0f;
    const float halfHeight = float(bufferHeight) / 2.0f;
    KxLMatrix4f pixels = {};
    pixels.m[0] = halfWidth;
    // Negative because rows count from the top: at height 64, clip y = 1 lands on row 0 and y = -1
    // on row 64.
    pixels.m[5] = -halfHeight;
    pixels.m[10] = 1;
    pixels.m[12] = halfWidth;
    pixels.m[13] = halfHeight;
    pixels.m[15] = 1;
    KxLMatrix4f m;
    KxLMatrix4fMultiply(&m, &viewRotation, &projection);
    // The result overwrites the left operand, so the multiplication has to allow that.
    KxLMatrix4fMultiply(&m, &m, &flip);
    KxLMatrix4fMultiply(&viewProjection, &m, &pixels);
    impl->LoadViewProjection();
    // Places shapes in world coordinates until a placement call says otherwise.
    impl->SetTranslation(origin);
}

void KxOglSoftwareDepthBuffer::SetFaceMode(bool oneSided) {
    // A setting other than 0, 1 or 2 leaves faceMode unchanged.
    if (cullingSetting == 0)
        faceMode = 0;
    else if (cullingSetting == 1)
        faceMode = oneSided ? 1 : 0;
    else if (cullingSetting == 2)
        faceMode = 1;
}

void KxOglSoftwareDepthBuffer::BeginShape() {
    // Swapping two indices reverses a triangle's winding, which a mirroring transform has already
    // done. The placement methods do not set mirrored, so the caller must store it, and the face
    // mode, before this call.
    swapWinding = faceMode == 1 && mirrored == 0;
    impl->BeginShape(faceMode == 0);
}

void KxOglSoftwareDepthBuffer::SetImplementation(KxOglSoftwareDepthBufferImpl* raster) {
    // Without this, installing the current raster again would delete it and keep the dangling
    // pointer. A new raster has not received the frame's matrix, so BeginFrame must run before it
    // draws.
    if (raster == impl) return;
    delete impl;
    impl = raster;
}

void KxOglSoftwareDepthBuffer::SetCamera(const KxLRotation* orientation, const KxLVec3f* position) {
    KxLRotation inverse;
    KxLRotationConjugate(orientation, &inverse);
    // The rotation takes effect at the next BeginFrame, while the origin below is already used by
    // the next placement.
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
        // Nine packed doubles become rows of four floats, so element 3 of the source goes to index
        // 4.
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
    // Scales the linear part alone, in double before it is narrowed; the translation is not
    // scaled.
    for (double& element : linear.m) element *= scale;
    SetLinearTransform(&linear, translation);
}

void KxOglSoftwareDepthBuffer::SetTransform(const KxLTransform3f* transform) {
    const uint32_t traits = transform->traits;
    if (traits == 0) {
        // Still needed for an identity, to replace the placement of the shape before.
        impl->SetTranslation(origin);
        return;
    }
    if (traits == eKxLTraitsTranslation) {
        SetTranslation(&transform->affine.translation);
        return;
    }
    // This value means a full 4x4 is stored, so the parts are read from the matrix and its fourth
    // column is ignored.
    if (traits == eKxLTraitsGeneral) {
        KxLMatrix3f linear;
        KxLMatrix3fFromMatrix4f(&transform->matrix, &linear);
        const KxLVec3f t = {transform->matrix.m[12], transform->matrix.m[13], transform->matrix.m[14]};
        SetLinearTransform(&linear, &t);
        return;
    }
    const KxLVec3f zero = {0, 0, 0};
    // The stored translation is used only when its trait bit is set; otherwise the origin alone
    // places the shape.
    SetLinearTransform(&transform->affine.linear,
                       (traits & eKxLTraitsTranslation) ? &transform->affine.translation : &zero);
}
