/*
 * Rasterises depth on the processor with plain scalar arithmetic, either drawing triangles into
 * the owner's buffer or testing whether a box would show in it; a greater depth is nearer.
 * LoadViewProjection comes first, then SetTranslation or SetTransform builds the combined matrix
 * from it, and TransformVertices projects points into a store that DrawTriangle indexes. TestBox
 * projects its corners into the start of that same store, so vertices needed after a box test must
 * be transformed again. The buffer and its size belong to the owner.
 */
#include "graphics/occlusion/depth_raster_scalar.h"

#include <algorithm>
#include <cstring>

#include "graphics/occlusion/depth_raster_common.h"
#include "runtime/memory.h"

namespace {

// Room for 1024 vertices of three floats, 12 bytes each.
constexpr int32_t kScalarInitialStoreBytes = 12288;
// Must stay above 1.0, the greatest depth DrawTriangle accepts. A valid point with positive w has
// cz <= cw and so a depth of at most 1.
constexpr float kScalarRejectedDepth = 2.0f;

struct ScalarTriangle {
    int32_t x0, y0, x1, y1, x2, y2;
    float z0, z1, z2;
};

// Three stored vertices (x, y, depth) on integer pixels.
ScalarTriangle Snapped(const float* v0, const float* v1, const float* v2) {
    using kx_depth_raster::SnapToPixel;
    // Truncation goes towards zero, so 10.5 becomes 11 and -1.2 becomes 0. Depths are kept as they
    // are.
    return {SnapToPixel(v0[0]),
            SnapToPixel(v0[1]),
            SnapToPixel(v1[0]),
            SnapToPixel(v1[1]),
            SnapToPixel(v2[0]),
            SnapToPixel(v2[1]),
            v0[2],
            v1[2],
            v2[2]};
}

// (x, y, z, 1) times the combined matrix, divided by w into v; false for a rejected point.
bool ProjectScalar(const float* m, float x, float y, float z, float* v) {
    const float cx = x * m[0] + y * m[4] + z * m[8] + m[12];
    const float cy = x * m[1] + y * m[5] + z * m[9] + m[13];
    const float cz = x * m[2] + y * m[6] + z * m[10] + m[14];
    const float cw = x * m[3] + y * m[7] + z * m[11] + m[15];
    // Divided before the check on purpose: a zero w gives infinity or NaN, which IsVertexValid
    // refuses. v is written even when the answer is false.
    v[0] = cx / cw;
    v[1] = cy / cw;
    v[2] = cz / cw;
    return kx_depth_raster::IsVertexValid(cz, cw, v[0], v[1], v[2]);
}

// Walks the triangle's clamped bounding box row by row, four pixels per step. kTest compares
// without writing and answers true after the first row that holds a visible pixel; otherwise
// nearer samples are replaced and *written is set.
template <bool kTest>
bool ScalarRasterise(float* samples, int32_t width, int32_t height, ScalarTriangle t, bool twoSided,
                     bool* written) {
    // Twice the signed area: (0,0), (4,0), (0,4) give 16. Inside the guard band a difference is at
    // most 32767, so the two products together still fit in int32.
    int32_t area = (t.x1 - t.x0) * (t.y2 - t.y0) - (t.x2 - t.x0) * (t.y1 - t.y0);
    // Exchanging two corners turns the sign around; their depths must move with them.
    if (twoSided && area < 0) {
        std::swap(t.x0, t.x1);
        std::swap(t.y0, t.y1);
        std::swap(t.z0, t.z1);
        area = -area;
    }
    // Drops faces turned away and flat triangles, and keeps the divisions by area below from
    // dividing by zero.
    if (area <= 0) return false;
    const int32_t minX = std::max(std::min({t.x0, t.x1, t.x2}), 0);
    const int32_t maxX = std::min(std::max({t.x0, t.x1, t.x2}) + 1, width);
    const int32_t minY = std::max(std::min({t.y0, t.y1, t.y2}), 0);
    const int32_t maxY = std::min(std::max({t.y0, t.y1, t.y2}) + 1, height);
    if (minX >= maxX || minY >= maxY) return false;

    // Each edge function is zero on the side opposite its corner, and the three add up to area. In
    // the triangle above, pixel (1,1) gives 8, 4 and 4, so corner 0 weighs 8/16 and the others
    // 4/16 each.
    const int32_t a0 = t.y1 - t.y2, b0 = t.x2 - t.x1, c0 = t.x1 * t.y2 - t.x2 * t.y1;
    const int32_t a1 = t.y2 - t.y0, b1 = t.x0 - t.x2, c1 = t.x2 * t.y0 - t.x0 * t.y2;
    const int32_t a2 = t.y0 - t.y1, b2 = t.x1 - t.x0, c2 = t.x0 * t.y1 - t.x1 * t.y0;
    const float dz1 = (t.z1 - t.z0) / float(area);
    const float dz2 = (t.z2 - t.z0) / float(area);
    // One pixel to the right changes e1 by a1 and e2 by a2, hence this change in depth.
    const float stepZ = float(a1) * dz1 + float(a2) * dz2;

    bool any = false;
    for (int32_t y = minY; y < maxY; ++y) {
        // Computed afresh for each row, so rounding gathered in z along one row does not reach the
        // next.
        int32_t e0 = a0 * minX + b0 * y + c0;
        int32_t e1 = a1 * minX + b1 * y + c1;
        int32_t e2 = a2 * minX + b2 * y + c2;
        float z = t.z0 + float(e1) * dz1 + float(e2) * dz2;
        float* row = samples + size_t(y) * size_t(width);
        auto pixel = [&](int32_t x) {
            // The sign bit of the combined value is set if any of the three is negative. Pixels
            // exactly on an edge count as inside.
            if ((e0 | e1 | e2) >= 0) {
                if (kTest) {
                    // An equal depth passes the test, while drawing needs a strictly greater one:
                    // a box level with the stored surface counts as visible.
                    any |= z >= row[x];
                } else if (z > row[x]) {
                    row[x] = z;
                    any = true;
                }
            }
            e0 += a0;
            e1 += a1;
            e2 += a2;
            z += stepZ;
        };
        int32_t x = minX;
        for (; x + 4 <= maxX; x += 4) {
            pixel(x);
            pixel(x + 1);
            pixel(x + 2);
            pixel(x + 3);
        }
        for (; x < maxX; ++x) pixel(x);
        if (kTest && any) return true;
    }
    // Only ever set here, so the flag gathers over many triangles until its holder clears it.
    if (!kTest && any) *written = true;
    return false;
}

}  // namespace

KxOglSoftwareDepthBufferScalar::KxOglSoftwareDepthBufferScalar(KxOglSoftwareDepthBuffer* owner)
    : KxOglSoftwareDepthBufferImpl(owner) {
    store = static_cast<float*>(KxUMemory::Alloc(kScalarInitialStoreBytes, 4, 0));
    // The size is recorded only when there is a block, because later calls judge the store by
    // storeBytes.
    if (store) storeBytes = kScalarInitialStoreBytes;
}

KxOglSoftwareDepthBufferScalar::~KxOglSoftwareDepthBufferScalar() {
    KxUMemory::Free(store, size_t(storeBytes), 4);
}

void KxOglSoftwareDepthBufferScalar::LoadViewProjection() {
    // The combined matrix is not touched, so a transform has to be set again after this.
    for (int i = 0; i < 16; ++i) viewProjection[i] = float(owner->viewProjection.m[i]);
}

void KxOglSoftwareDepthBufferScalar::CopyDepth(float* destination) {
    if (owner->depth)
        std::memcpy(destination, owner->depth,
                    size_t(owner->bufferWidth) * size_t(owner->bufferHeight) * sizeof(float));
}

void KxOglSoftwareDepthBufferScalar::SetTranslation(const double translation[3]) {
    const float t[3] = {float(translation[0]), float(translation[1]), float(translation[2])};
    // A translation leaves the first three rows alone; only the last row is worked out anew.
    std::memcpy(combined, viewProjection, 12 * sizeof(float));
    for (int c = 0; c < 4; ++c)
        combined[12 + c] = t[0] * viewProjection[c] + t[1] * viewProjection[4 + c] +
                           t[2] * viewProjection[8 + c] + viewProjection[12 + c];
    mirroring = false;
}

void KxOglSoftwareDepthBufferScalar::SetTransform(const float linear[12], const double translation[3]) {
    const float t[3] = {float(translation[0]), float(translation[1]), float(translation[2])};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            combined[4 * r + c] = linear[4 * r] * viewProjection[c] +
                                  linear[4 * r + 1] * viewProjection[4 + c] +
                                  linear[4 * r + 2] * viewProjection[8 + c];
    for (int c = 0; c < 4; ++c)
        combined[12 + c] = t[0] * viewProjection[c] + t[1] * viewProjection[4 + c] +
                           t[2] * viewProjection[8 + c] + viewProjection[12 + c];
    // TestBox reads this to restore the winding of the box faces.
    mirroring = kx_depth_raster::IsMirroring(linear);
}

void KxOglSoftwareDepthBufferScalar::TransformVertices(const float* positions, int32_t count) {
    // Zero until all points are projected, so after an early return DrawTriangle rejects every
    // index.
    vertexCount = 0;
    if (count <= 0) return;
    int64_t capacity = storeBytes / 12;
    if (capacity < count) {
        // Capacity doubles until it fits: 3000 vertices take 1024 to 4096, or 49152 bytes. An
        // absent store starts from the initial size.
        if (capacity < 1) capacity = kScalarInitialStoreBytes / 12;
        while (capacity < count) capacity *= 2;
        // Worked out in 64 bits; the block limit also keeps the result within the int32
        // storeBytes.
        const int64_t bytes = capacity * 12;
        void* grown = bytes < kx_depth_raster::kBlockLimit
                          ? KxUMemory::Realloc(store, size_t(storeBytes), size_t(bytes), 4)
                          : nullptr;
        if (!grown) return;  // the old store stays; its triangles are refused as out of range
        store = static_cast<float*>(grown);
        storeBytes = int32_t(bytes);
    }
    for (int32_t i = 0; i < count; ++i) {
        const float* p = positions + 3 * size_t(i);
        float* v = store + 3 * size_t(i);
        // Only the depth is marked; x and y keep whatever the division gave.
        if (!ProjectScalar(combined, p[0], p[1], p[2], v)) v[2] = kScalarRejectedDepth;
    }
    vertexCount = count;
}

bool KxOglSoftwareDepthBufferScalar::TestBox(const float box[6]) {
    // Without something to compare against, or room for eight corners, the box is reported
    // visible. False is kept for boxes found hidden.
    if (owner->empty || !owner->depth || storeBytes < 8 * 12) return true;
    for (int i = 0; i < 8; ++i) {
        const int* corner = kx_depth_raster::kBoxCorner[i];
        if (!ProjectScalar(combined, box[corner[0]], box[corner[1]], box[corner[2]], store + 3 * i))
            return true;
    }
    for (const auto& corners : kx_depth_raster::kBoxTriangle) {
        const float* v0 = store + 3 * corners[0];
        // A mirroring transform turns each face over, so two corners are exchanged; otherwise the
        // area check would drop the faces towards the camera.
        const float* v1 = store + 3 * (mirroring ? corners[2] : corners[1]);
        const float* v2 = store + 3 * (mirroring ? corners[1] : corners[2]);
        if (ScalarRasterise<true>(owner->depth, owner->bufferWidth, owner->bufferHeight, Snapped(v0, v1, v2),
                                  false, nullptr))
            return true;
    }
    return false;
}

void KxOglSoftwareDepthBufferScalar::DrawTriangle(int32_t a, int32_t b, int32_t c) {
    if (!kx_depth_raster::AreIndicesBelow(a, b, c, vertexCount)) {
        rejected = true;
        return;
    }
    const float* v0 = store + 3 * size_t(a);
    const float* v1 = store + 3 * size_t(b);
    const float* v2 = store + 3 * size_t(c);
    // Catches the mark left by TransformVertices on any corner; the whole triangle is refused, not
    // clipped.
    if (v0[2] > 1.0f || v1[2] > 1.0f || v2[2] > 1.0f) {
        rejected = true;
        return;
    }
    // Comes after the checks, so a refused triangle is noted even when there is no buffer.
    if (!owner->depth) return;
    ScalarRasterise<false>(owner->depth, owner->bufferWidth, owner->bufferHeight, Snapped(v0, v1, v2),
                           twoSided, &written);
}
