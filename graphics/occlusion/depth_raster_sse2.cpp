#include "graphics/occlusion/depth_raster_sse2.h"

#if KX_DEPTH_RASTER_VECTOR
#include <algorithm>
#include <cstring>

#include "graphics/occlusion/depth_raster_common.h"
#include "runtime/memory.h"

namespace {

// Stores larger than this would end the process inside the allocator.
constexpr int64_t kSse2StoreLimit = 0x7FF00000;

// The three edge functions of a quad row's first quad, per lane, and their steps.
struct Sse2QuadEdges {
    __m128i row[3], stepX[3], stepY[3];
    __m128 dz1, dz2, z0, stepZ;
};

Sse2QuadEdges StartQuadEdges(const KxOglDepthQuadTriangle& t) {
    Sse2QuadEdges q;
    for (int e = 0; e < 3; ++e) {
        const int32_t base = t.a[e] * t.minX + t.b[e] * t.minY + t.c[e];
        q.row[e] = _mm_setr_epi32(base, base + t.a[e], base + t.b[e], base + t.a[e] + t.b[e]);
        q.stepX[e] = _mm_set1_epi32(2 * t.a[e]);
        q.stepY[e] = _mm_set1_epi32(2 * t.b[e]);
    }
    q.dz1 = _mm_set1_ps(t.dz1);
    q.dz2 = _mm_set1_ps(t.dz2);
    q.z0 = _mm_set1_ps(t.z0);
    const float stepZ = float(t.a[1]) * t.dz1 + float(t.a[2]) * t.dz2;
    q.stepZ = _mm_set1_ps(stepZ + stepZ);
    return q;
}

// Walks the quads of t's box. kTest answers true after the first quad row holding a lane that is
// inside with a depth at or above the stored one; otherwise inside lanes that are strictly nearer
// are blended into the samples and the return tells whether any was.
template <bool kTest>
bool WalkQuads(float* samples, int32_t width, const KxOglDepthQuadTriangle& t) {
    Sse2QuadEdges q = StartQuadEdges(t);
    __m128 any = _mm_setzero_ps();
    for (int32_t y = t.minY; y < t.maxY; y += 2) {
        __m128i e0 = q.row[0], e1 = q.row[1], e2 = q.row[2];
        __m128 z = _mm_add_ps(_mm_add_ps(q.z0, _mm_mul_ps(_mm_cvtepi32_ps(e1), q.dz1)),
                              _mm_mul_ps(_mm_cvtepi32_ps(e2), q.dz2));
        float* quad = samples + size_t(y) * size_t(width) + 2 * size_t(t.minX);
        for (int32_t x = t.minX; x < t.maxX; x += 2, quad += 4) {
            // All three edge values >= 0: the sign bit of their or is clear.
            const __m128 inside =
                _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_or_si128(_mm_or_si128(e0, e1), e2), _mm_set1_epi32(-1)));
            const __m128 stored = _mm_load_ps(quad);
            if (kTest) {
                any = _mm_or_ps(any, _mm_and_ps(inside, _mm_cmpge_ps(z, stored)));
            } else {
                const __m128 nearer = _mm_and_ps(inside, _mm_cmpgt_ps(z, stored));
                _mm_store_ps(quad, _mm_or_ps(_mm_and_ps(nearer, z), _mm_andnot_ps(nearer, stored)));
                any = _mm_or_ps(any, nearer);
            }
            e0 = _mm_add_epi32(e0, q.stepX[0]);
            e1 = _mm_add_epi32(e1, q.stepX[1]);
            e2 = _mm_add_epi32(e2, q.stepX[2]);
            z = _mm_add_ps(z, q.stepZ);
        }
        if (kTest && _mm_movemask_ps(any)) return true;
        for (int e = 0; e < 3; ++e) q.row[e] = _mm_add_epi32(q.row[e], q.stepY[e]);
    }
    return !kTest && _mm_movemask_ps(any);
}

// (x, y, z, 1) times the combined rows, divided by w; all zeros for a rejected point.
__m128 ProjectSse2(const __m128* m, __m128 x, __m128 y, __m128 z) {
    const __m128 c = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, m[0]), _mm_mul_ps(y, m[1])), _mm_mul_ps(z, m[2])), m[3]);
    const __m128 d = _mm_div_ps(c, _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 low = _mm_setr_ps(kx_depth_raster::kGuardLow, kx_depth_raster::kGuardLow, -3.4e38f, 0.0f);
    const __m128 high = _mm_setr_ps(kx_depth_raster::kGuardHigh, kx_depth_raster::kGuardHigh, 3.4e38f, 0.0f);
    // Every comparison with NaN fails, so non-finite points are rejected too.
    const int inBand = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(d, low), _mm_cmple_ps(d, high)));
    const int inFront = _mm_movemask_ps(
        _mm_cmple_ss(_mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(c, c, 0xFF)));
    return (inBand & 7) == 7 && (inFront & 1) ? d : _mm_setzero_ps();
}

float Lane(__m128 v, int lane) {
    float f[4];
    _mm_storeu_ps(f, v);
    return f[lane];
}

// Three stored vertices on integer pixels, with their depths.
void SnapSse2(const __m128 v[3], int32_t x[3], int32_t y[3], float z[3]) {
    for (int k = 0; k < 3; ++k) {
        float f[4];
        _mm_storeu_ps(f, v[k]);
        x[k] = kx_depth_raster::SnapToPixel(f[0]);
        y[k] = kx_depth_raster::SnapToPixel(f[1]);
        z[k] = f[2];
    }
}

}  // namespace

KxOglSoftwareDepthBufferSSE2::KxOglSoftwareDepthBufferSSE2(KxOglSoftwareDepthBuffer* owner)
    : KxOglSoftwareDepthBufferImpl(owner) {
    const size_t unit = KxUMemory::GetAllocationUnit();
    store = static_cast<__m128*>(KxUMemory::AllocAligned(unit, 16, 0));
    if (store) vertexCapacity = int32_t(unit / sizeof(__m128));
}

KxOglSoftwareDepthBufferSSE2::~KxOglSoftwareDepthBufferSSE2() {
    KxUMemory::FreeAligned(store, size_t(vertexCapacity) * sizeof(__m128), 16);
}

void KxOglSoftwareDepthBufferSSE2::LoadViewProjection() {
    for (int i = 0; i < 16; ++i) viewProjection[i] = float(owner->viewProjection.m[i]);
}

void KxOglSoftwareDepthBufferSSE2::CopyDepth(float* destination) {
    const float* samples = owner->depth;
    if (!samples) return;
    const size_t width = size_t(owner->bufferWidth);
    for (size_t y = 0; y < size_t(owner->bufferHeight); y += 2) {
        const float* quad = samples + y * width;
        float* top = destination + y * width;
        float* bottom = top + width;
        size_t x = 0;
        for (; x + 4 <= width; x += 4, quad += 8) {
            const __m128 left = _mm_load_ps(quad), right = _mm_load_ps(quad + 4);
            _mm_storeu_ps(top + x, _mm_movelh_ps(left, right));
            _mm_storeu_ps(bottom + x, _mm_movehl_ps(right, left));
        }
        for (; x < width; x += 2, quad += 4) {
            top[x] = quad[0];
            top[x + 1] = quad[1];
            bottom[x] = quad[2];
            bottom[x + 1] = quad[3];
        }
    }
}

void KxOglSoftwareDepthBufferSSE2::SetTranslation(const double translation[3]) {
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    SetTransform(identity, translation);
    mirroring = false;
}

void KxOglSoftwareDepthBufferSSE2::SetTransform(const float linear[12], const double translation[3]) {
    const __m128 vp[4] = {_mm_load_ps(viewProjection), _mm_load_ps(viewProjection + 4),
                          _mm_load_ps(viewProjection + 8), _mm_load_ps(viewProjection + 12)};
    for (int r = 0; r < 3; ++r)
        combined[r] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(linear[4 * r]), vp[0]),
                                            _mm_mul_ps(_mm_set1_ps(linear[4 * r + 1]), vp[1])),
                                 _mm_mul_ps(_mm_set1_ps(linear[4 * r + 2]), vp[2]));
    combined[3] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(float(translation[0])), vp[0]),
                                                   _mm_mul_ps(_mm_set1_ps(float(translation[1])), vp[1])),
                                        _mm_mul_ps(_mm_set1_ps(float(translation[2])), vp[2])),
                             vp[3]);
    mirroring = kx_depth_raster::IsMirroring(linear);
}

void KxOglSoftwareDepthBufferSSE2::TransformVertices(const float* positions, int32_t count) {
    vertexCount = 0;
    if (count <= 0) return;
    if (count > vertexCapacity) {
        const int64_t unit = int64_t(KxUMemory::GetAllocationUnit());
        const int64_t units = (int64_t(count) * 16 + unit - 1) / unit;
        KxUMemory::FreeAligned(store, size_t(vertexCapacity) * sizeof(__m128), 16);
        store = nullptr;
        vertexCapacity = 0;
        if (units * unit >= kSse2StoreLimit) return;  // every triangle is refused as out of range
        store = static_cast<__m128*>(KxUMemory::AllocAligned(size_t(units * unit), 16, 0));
        if (!store) return;
        vertexCapacity = int32_t(units * unit / 16);
    }
    for (int32_t i = 0; i < count; ++i) {
        const float* p = positions + 3 * size_t(i);
        store[i] = ProjectSse2(combined, _mm_set1_ps(p[0]), _mm_set1_ps(p[1]), _mm_set1_ps(p[2]));
    }
    vertexCount = count;
}

bool KxOglSoftwareDepthBufferSSE2::ProjectBoxCorners(const float box[6]) {
    if (vertexCapacity < 8) return false;
    for (int i = 0; i < 8; ++i) {
        const int* corner = kx_depth_raster::kBoxCorner[i];
        store[i] = ProjectSse2(combined, _mm_set1_ps(box[corner[0]]), _mm_set1_ps(box[corner[1]]),
                               _mm_set1_ps(box[corner[2]]));
        if (!(Lane(store[i], 3) > 0.0f)) return false;
    }
    return true;
}

bool KxOglSoftwareDepthBufferSSE2::SetUpQuads(const int32_t xs[3], const int32_t ys[3], const float zs[3],
                                              bool sided, KxOglDepthQuadTriangle* t) const {
    int32_t x[3] = {xs[0], xs[1], xs[2]}, y[3] = {ys[0], ys[1], ys[2]};
    float z[3] = {zs[0], zs[1], zs[2]};
    int32_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (sided && area < 0) {
        std::swap(x[0], x[1]);
        std::swap(y[0], y[1]);
        std::swap(z[0], z[1]);
        area = -area;
    }
    if (area <= 0) return false;
    t->minX = std::max(std::min({x[0], x[1], x[2]}), 0) & ~1;
    t->maxX = std::min(std::max({x[0], x[1], x[2]}) + 1, owner->bufferWidth);
    t->minY = std::max(std::min({y[0], y[1], y[2]}), 0) & ~1;
    t->maxY = std::min(std::max({y[0], y[1], y[2]}) + 1, owner->bufferHeight);
    if (t->minX >= t->maxX || t->minY >= t->maxY) return false;
    for (int e = 0; e < 3; ++e) {
        const int i = (e + 1) % 3, j = (e + 2) % 3;
        t->a[e] = y[i] - y[j];
        t->b[e] = x[j] - x[i];
        t->c[e] = x[i] * y[j] - x[j] * y[i];
    }
    t->z0 = z[0];
    t->dz1 = (z[1] - z[0]) / float(area);
    t->dz2 = (z[2] - z[0]) / float(area);
    return true;
}

void KxOglSoftwareDepthBufferSSE2::DrawQuads(const KxOglDepthQuadTriangle& t) {
    if (WalkQuads<false>(owner->depth, owner->bufferWidth, t)) written = true;
}

bool KxOglSoftwareDepthBufferSSE2::TestQuads(const KxOglDepthQuadTriangle& t) const {
    return WalkQuads<true>(owner->depth, owner->bufferWidth, t);
}

bool KxOglSoftwareDepthBufferSSE2::TestBox(const float box[6]) {
    if (owner->empty || !owner->depth || !ProjectBoxCorners(box)) return true;
    for (const auto& corners : kx_depth_raster::kBoxTriangle) {
        const __m128 v[3] = {store[corners[0]], store[mirroring ? corners[2] : corners[1]],
                             store[mirroring ? corners[1] : corners[2]]};
        int32_t x[3], y[3];
        float z[3];
        SnapSse2(v, x, y, z);
        KxOglDepthQuadTriangle t;
        if (SetUpQuads(x, y, z, false, &t) && TestQuads(t)) return true;
    }
    return false;
}

void KxOglSoftwareDepthBufferSSE2::DrawTriangle(int32_t a, int32_t b, int32_t c) {
    if (!kx_depth_raster::AreIndicesBelow(a, b, c, vertexCount)) {
        rejected = true;
        return;
    }
    const __m128 v[3] = {store[a], store[b], store[c]};
    if (!(Lane(v[0], 3) > 0.0f && Lane(v[1], 3) > 0.0f && Lane(v[2], 3) > 0.0f)) {
        rejected = true;
        return;
    }
    if (!owner->depth) return;
    int32_t x[3], y[3];
    float z[3];
    SnapSse2(v, x, y, z);
    KxOglDepthQuadTriangle t;
    if (SetUpQuads(x, y, z, twoSided, &t)) DrawQuads(t);
}
#endif
