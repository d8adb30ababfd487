/*
 * Sets triangles up in fours, one per vector lane, then walks each with the quad loops inherited
 * from the SSE2 raster. DrawTriangle queues indices, not vertices, and DrawQueued reads the store
 * when the fourth arrives or Flush is called. Flush therefore has to come before written or
 * rejected is read, before vertices are projected again and before TestBox, which overwrites the
 * first store entries. TestBox bypasses the queue, as a box's twelve triangles make three full
 * batches.
 */
#include "graphics/occlusion/depth_raster_sse4.h"

#if KX_DEPTH_RASTER_VECTOR
#include <smmintrin.h>

#include <bit>

#include "graphics/occlusion/depth_raster_common.h"

namespace {

// What the set-up of four triangles found, lane by lane.
struct Sse4Batch {
    KxOglDepthQuadTriangle triangles[4];
    int rejected;  // bit per lane: a vertex's w lane is not above 0
    int drawable;  // bit per lane: positive area and a box inside the raster
};

// v[t][k]: vertex k of triangle t. Every SSE4.1 instruction of this raster runs in here.
__attribute__((target("sse4.1"))) void SetUpFourSse4(const __m128 v[4][3], bool sided, int32_t width,
                                                     int32_t height, Sse4Batch* out) {
    __m128i x[3], y[3];
    __m128 z[3];
    __m128 valid = _mm_castsi128_ps(_mm_set1_epi32(-1));
    for (int k = 0; k < 3; ++k) {
        // The transpose gathers one component of four vertices into each vector, so from here on
        // lane t belongs to triangle t.
        __m128 r0 = v[0][k], r1 = v[1][k], r2 = v[2][k], r3 = v[3][k];
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        // Ties go to the even neighbour, so 10.5 becomes 10 where the SSE2 raster gets 11.
        x[k] = _mm_cvtps_epi32(r0);  // nearest, under the default rounding mode
        y[k] = _mm_cvtps_epi32(r1);
        z[k] = r2;
        valid = _mm_and_ps(valid, _mm_cmpgt_ps(r3, _mm_setzero_ps()));
    }
    __m128i area = _mm_sub_epi32(_mm_mullo_epi32(_mm_sub_epi32(x[1], x[0]), _mm_sub_epi32(y[2], y[0])),
                                 _mm_mullo_epi32(_mm_sub_epi32(x[2], x[0]), _mm_sub_epi32(y[1], y[0])));
    if (sided) {
        const __m128i back = _mm_cmplt_epi32(area, _mm_setzero_si128());
        // Copies are needed because the first blend of each pair overwrites element 0. Lanes with
        // a negative area exchange vertices 0 and 1, which only flips the area's sign, so the
        // absolute value replaces a second computation.
        const __m128i x0 = x[0], y0 = y[0];
        const __m128 z0 = z[0];
        x[0] = _mm_blendv_epi8(x0, x[1], back);
        x[1] = _mm_blendv_epi8(x[1], x0, back);
        y[0] = _mm_blendv_epi8(y0, y[1], back);
        y[1] = _mm_blendv_epi8(y[1], y0, back);
        z[0] = _mm_blendv_ps(z0, z[1], _mm_castsi128_ps(back));
        z[1] = _mm_blendv_ps(z[1], z0, _mm_castsi128_ps(back));
        area = _mm_abs_epi32(area);
    }
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1), even = _mm_set1_epi32(~1);
    const __m128i minX =
        _mm_and_si128(_mm_max_epi32(_mm_min_epi32(_mm_min_epi32(x[0], x[1]), x[2]), zero), even);
    const __m128i minY =
        _mm_and_si128(_mm_max_epi32(_mm_min_epi32(_mm_min_epi32(y[0], y[1]), y[2]), zero), even);
    const __m128i maxX = _mm_min_epi32(_mm_add_epi32(_mm_max_epi32(_mm_max_epi32(x[0], x[1]), x[2]), one),
                                       _mm_set1_epi32(width));
    const __m128i maxY = _mm_min_epi32(_mm_add_epi32(_mm_max_epi32(_mm_max_epi32(y[0], y[1]), y[2]), one),
                                       _mm_set1_epi32(height));
    const __m128i drawable = _mm_and_si128(
        _mm_cmpgt_epi32(area, zero), _mm_and_si128(_mm_cmplt_epi32(minX, maxX), _mm_cmplt_epi32(minY, maxY)));
    // Rows 0 to 3 hold the box, 4 to 6 a, 7 to 9 b and 10 to 12 c, with one column per triangle.
    alignas(16) int32_t lanes[13][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[0]), minX);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[1]), maxX);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[2]), minY);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes[3]), maxY);
    for (int e = 0; e < 3; ++e) {
        // Edge e joins the two vertices other than e. For e = 1, i = 2 and j = 0 give a = y2 - y0,
        // as in SetUpQuads.
        const int i = (e + 1) % 3, j = (e + 2) % 3;
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[4 + e]), _mm_sub_epi32(y[i], y[j]));
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[7 + e]), _mm_sub_epi32(x[j], x[i]));
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes[10 + e]),
                        _mm_sub_epi32(_mm_mullo_epi32(x[i], y[j]), _mm_mullo_epi32(x[j], y[i])));
    }
    // Lanes that are not drawn may divide by a zero area; their gradients are never read.
    const __m128 areaF = _mm_cvtepi32_ps(area);
    alignas(16) float depths[3][4];
    _mm_store_ps(depths[0], z[0]);
    _mm_store_ps(depths[1], _mm_div_ps(_mm_sub_ps(z[1], z[0]), areaF));
    _mm_store_ps(depths[2], _mm_div_ps(_mm_sub_ps(z[2], z[0]), areaF));
    for (int t = 0; t < 4; ++t) {
        KxOglDepthQuadTriangle& q = out->triangles[t];
        q.minX = lanes[0][t];
        q.maxX = lanes[1][t];
        q.minY = lanes[2][t];
        q.maxY = lanes[3][t];
        for (int e = 0; e < 3; ++e) {
            q.a[e] = lanes[4 + e][t];
            q.b[e] = lanes[7 + e][t];
            q.c[e] = lanes[10 + e][t];
        }
        q.z0 = depths[0][t];
        q.dz1 = depths[1][t];
        q.dz2 = depths[2][t];
    }
    // Kept apart from drawable, because DrawQueued reports rejected lanes but skips undrawable
    // ones silently.
    out->rejected = ~_mm_movemask_ps(valid) & 15;
    out->drawable = _mm_movemask_ps(_mm_castsi128_ps(drawable));
}

}  // namespace

void KxOglSoftwareDepthBufferSSE4::DrawTriangle(int32_t a, int32_t b, int32_t c) {
    if (!kx_depth_raster::AreIndicesBelow(a, b, c, vertexCount)) {
        rejected = true;
        return;
    }
    queue[queuedCount][0] = a;
    queue[queuedCount][1] = b;
    queue[queuedCount][2] = c;
    if (++queuedCount == 4) DrawQueued();
}

void KxOglSoftwareDepthBufferSSE4::Flush() {
    if (queuedCount > 0) DrawQueued();
}

void KxOglSoftwareDepthBufferSSE4::DrawQueued() {
    const int32_t count = queuedCount;
    // Reset ahead of the early return below, so that refused triangles do not stay queued.
    queuedCount = 0;
    // A projection between queueing and drawing may have left fewer entries; such triangles are
    // refused like those queued out of range.
    int refused = 0;
    for (int t = 0; t < count; ++t)
        if (!kx_depth_raster::AreIndicesBelow(queue[t][0], queue[t][1], queue[t][2], vertexCount))
            refused |= 1 << t;
    // For three queued triangles the full mask is 7. Nothing is then left to fill the lanes from.
    if (refused == (1 << count) - 1) {
        rejected = true;
        return;
    }
    // The lowest entry not refused: with refused = 1 that is entry 1. It lies below count, since
    // the full mask has already returned.
    const int source = std::countr_zero(unsigned(~refused));
    __m128 v[4][3];
    // Unused and refused entries repeat a drawable one, so the gather reads stored vertices only.
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 3; ++k)
            v[t][k] = store[queue[t < count && !(refused & (1 << t)) ? t : source][k]];
    Sse4Batch batch;
    SetUpFourSse4(v, twoSided, owner->bufferWidth, owner->bufferHeight, &batch);
    // A refused lane was set up from a copy of another triangle. Without its bit that triangle
    // would be walked again and the refusal lost.
    batch.rejected |= refused;
    for (int t = 0; t < count; ++t) {
        if (batch.rejected & (1 << t))
            rejected = true;
        else if (owner->depth && (batch.drawable & (1 << t)))
            DrawQuads(batch.triangles[t]);
    }
}

bool KxOglSoftwareDepthBufferSSE4::TestBox(const float box[6]) {
    if (owner->empty || !owner->depth || !ProjectBoxCorners(box)) return true;
    // A visible face in an early batch saves the set-up of the later ones.
    for (int first = 0; first < 12; first += 4) {
        __m128 v[4][3];
        for (int t = 0; t < 4; ++t) {
            const int* corners = kx_depth_raster::kBoxTriangle[first + t];
            v[t][0] = store[corners[0]];
            v[t][1] = store[mirroring ? corners[2] : corners[1]];
            v[t][2] = store[mirroring ? corners[1] : corners[2]];
        }
        Sse4Batch batch;
        SetUpFourSse4(v, false, owner->bufferWidth, owner->bufferHeight, &batch);
        // The rejected bits need no look here, since ProjectBoxCorners has already turned away a
        // box with such a corner. Back faces drop out as not drawable, because sided is false.
        for (int t = 0; t < 4; ++t)
            if ((batch.drawable & (1 << t)) && TestQuads(batch.triangles[t])) return true;
    }
    return false;
}
#endif
