/*
 * Projects vertices and rasterises triangles into 2 x 2 quads of depth samples, four at a time,
 * where a larger depth is nearer. LoadViewProjection feeds SetTransform, which builds the rows
 * that fill the vertex store, so a changed camera takes effect only once the later stages have run
 * again. DrawTriangle and TestBox both pass stored vertices through SetUpQuads to WalkQuads, which
 * either writes nearer samples or only compares. TestBox overwrites the first eight store entries,
 * so a shape has to be projected again before it is drawn after a box test.
 */
#include "graphics/occlusion/depth_raster_sse2.h"

#if KX_DEPTH_RASTER_VECTOR
#include <algorithm>
#include <cstring>

#include "graphics/occlusion/depth_raster_common.h"
#include "runtime/memory.h"

namespace {

// The three edge functions of a quad row's first quad, per lane, and their steps.
struct Sse2QuadEdges {
    __m128i row[3], stepX[3], stepY[3];
    __m128 dz1, dz2, z0, stepZ;
};

// Inlined, so that the set-up stays in registers; lanes offset by one column (1, 3) and one row
// (2, 3) through masks rather than element inserts.
[[gnu::always_inline]] inline Sse2QuadEdges StartQuadEdges(const KxOglDepthQuadTriangle& t) {
    Sse2QuadEdges q;
    const __m128i right = _mm_setr_epi32(0, -1, 0, -1), down = _mm_setr_epi32(0, 0, -1, -1);
    for (int e = 0; e < 3; ++e) {
        const __m128i a = _mm_set1_epi32(t.a[e]), b = _mm_set1_epi32(t.b[e]);
        // The edge's value at the box's first pixel. With a = 3, b = 5 and a base of 7 the four
        // lanes start at 7, 10, 12 and 15.
        const __m128i base = _mm_set1_epi32(t.a[e] * t.minX + t.b[e] * t.minY + t.c[e]);
        q.row[e] = _mm_add_epi32(base, _mm_add_epi32(_mm_and_si128(a, right), _mm_and_si128(b, down)));
        q.stepX[e] = _mm_add_epi32(a, a);
        q.stepY[e] = _mm_add_epi32(b, b);
    }
    q.dz1 = _mm_set1_ps(t.dz1);
    q.dz2 = _mm_set1_ps(t.dz2);
    q.z0 = _mm_set1_ps(t.z0);
    // The depth change over one column, doubled below because a quad spans two. No row step is
    // kept, since WalkQuads derives depth afresh on each quad row.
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
    const int32_t minX = t.minX, maxX = t.maxX, maxY = t.maxY;  // the stores below cannot change them
    __m128 any = _mm_setzero_ps();
    for (int32_t y = t.minY; y < maxY; y += 2) {
        __m128i e0 = q.row[0], e1 = q.row[1], e2 = q.row[2];
        // Starting again from the exact integer edges keeps the rounding of the repeated stepZ
        // additions within one quad row.
        __m128 z = _mm_add_ps(_mm_add_ps(q.z0, _mm_mul_ps(_mm_cvtepi32_ps(e1), q.dz1)),
                              _mm_mul_ps(_mm_cvtepi32_ps(e2), q.dz2));
        // Two pixel rows lie together, so column x begins 2x samples in: with width 64, y = 4 and
        // minX = 10 the walk starts at 256 + 20 = 276. Even y, minX and width keep this a multiple
        // of four, as the aligned loads and stores need.
        float* quad = samples + size_t(y) * size_t(width) + 2 * size_t(minX);
        for (int32_t x = minX; x < maxX; x += 2, quad += 4) {
            // All three edge values >= 0: the sign bit of their or is clear.
            const __m128 inside =
                _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_or_si128(_mm_or_si128(e0, e1), e2), _mm_set1_epi32(-1)));
            const __m128 stored = _mm_load_ps(quad);
            if (kTest) {
                // Equal depth counts as visible here, while drawing wants a strictly nearer
                // sample, so a box face lying exactly on a drawn surface is not hidden by it.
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
    // Dividing w by itself leaves 1 in the last lane, the mark that IsStoredVertexValid looks for.
    // A w of zero gives infinities or NaN in the other lanes, which the band test rejects.
    const __m128 d = _mm_div_ps(c, _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 3, 3)));
    const __m128 low = _mm_setr_ps(kx_depth_raster::kGuardLow, kx_depth_raster::kGuardLow, -3.4e38f, 0.0f);
    const __m128 high = _mm_setr_ps(kx_depth_raster::kGuardHigh, kx_depth_raster::kGuardHigh, 3.4e38f, 0.0f);
    // Every comparison with NaN fails, so non-finite points are rejected too.
    const int inBand = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(d, low), _mm_cmple_ps(d, high)));
    const int inFront = _mm_movemask_ps(
        _mm_cmple_ss(_mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 2, 2, 2)), _mm_shuffle_ps(c, c, 0xFF)));
    return (inBand & 7) == 7 && (inFront & 1) ? d : _mm_setzero_ps();
}

// The w lane is above 0: not a rejected vertex (NaN fails too).
bool IsStoredVertexValid(__m128 v) {
    return (_mm_movemask_ps(_mm_cmpgt_ps(v, _mm_setzero_ps())) & 8) != 0;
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
            // The left quad holds columns x and x + 1 of both rows, the right one the next two
            // columns, so the low halves join into the top row and the high halves into the bottom
            // one.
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
    // Points are row vectors, so each linear row, read with a stride of four, is multiplied by the
    // view projection. These rows are directions with a w of 0 and leave out vp[3]; the
    // translation row has a w of 1 and adds it.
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
    // Cleared first, so that after each early return DrawTriangle finds no index in range.
    vertexCount = 0;
    if (count <= 0) return;
    if (count > vertexCapacity) {
        const int64_t unit = int64_t(KxUMemory::GetAllocationUnit());
        // Rounds up to whole units, in 64 bits because count * 16 can pass the 32-bit range. With
        // a unit of 4096 bytes, 300 points would need 4800 bytes, so two units with room for 512
        // vertices.
        const int64_t units = (int64_t(count) * 16 + unit - 1) / unit;
        // No old vertex needs keeping, so the block is freed before a new one is taken. Null and 0
        // stand until the allocation succeeds, which lets the next call start over after a
        // failure.
        KxUMemory::FreeAligned(store, size_t(vertexCapacity) * sizeof(__m128), 16);
        store = nullptr;
        vertexCapacity = 0;
        if (units * unit >= kx_depth_raster::kBlockLimit)
            return;  // every triangle is refused as out of range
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
        if (!IsStoredVertexValid(store[i])) return false;
    }
    return true;
}

bool KxOglSoftwareDepthBufferSSE2::SetUpQuads(const __m128 v[3], bool sided,
                                              KxOglDepthQuadTriangle* t) const {
    // +0.5 in double and truncation, as the portable raster snaps, kept in registers: values
    // stored lane by lane and read back wider would stall the loads.
    const auto snap = [](__m128 p) {
        return _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(p), _mm_set1_pd(0.5)));
    };
    // Only x and y are converted. 10.5 becomes 11, but truncation runs towards zero, so -0.7 and
    // -1.2 both become 0.
    const __m128i s0 = snap(v[0]), s1 = snap(v[1]), s2 = snap(v[2]);
    int32_t x0 = _mm_cvtsi128_si32(s0), y0 = _mm_cvtsi128_si32(_mm_shuffle_epi32(s0, 1));
    int32_t x1 = _mm_cvtsi128_si32(s1), y1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(s1, 1));
    const int32_t x2 = _mm_cvtsi128_si32(s2), y2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(s2, 1));
    float z0 = _mm_cvtss_f32(_mm_shuffle_ps(v[0], v[0], 2)),
          z1 = _mm_cvtss_f32(_mm_shuffle_ps(v[1], v[1], 2));
    const float z2 = _mm_cvtss_f32(_mm_shuffle_ps(v[2], v[2], 2));
    int32_t area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    // Exchanging two corners along with their depths flips the area's sign and keeps the same
    // surface, so the edge functions below are again non-negative inside.
    if (sided && area < 0) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        std::swap(z0, z1);
        area = -area;
    }
    if (area <= 0) return false;
    // Rounding down to even, 11 to 10 for instance, starts the walk on a whole quad; the added
    // column fails the edge tests. The upper bounds are exclusive, hence the + 1.
    t->minX = std::max(std::min({x0, x1, x2}), 0) & ~1;
    t->maxX = std::min(std::max({x0, x1, x2}) + 1, owner->bufferWidth);
    t->minY = std::max(std::min({y0, y1, y2}), 0) & ~1;
    t->maxY = std::min(std::max({y0, y1, y2}) + 1, owner->bufferHeight);
    if (t->minX >= t->maxX || t->minY >= t->maxY) return false;
    // Edge 0 is zero along the side from vertex 1 to vertex 2 and equals area at vertex 0. For
    // corners (0, 0), (4, 0), (0, 4) the area is 16 and edge 0 is 16 - 4x - 4y.
    t->a[0] = y1 - y2;
    t->b[0] = x2 - x1;
    t->c[0] = x1 * y2 - x2 * y1;
    t->a[1] = y2 - y0;
    t->b[1] = x0 - x2;
    t->c[1] = x2 * y0 - x0 * y2;
    t->a[2] = y0 - y1;
    t->b[2] = x1 - x0;
    t->c[2] = x0 * y1 - x1 * y0;
    t->z0 = z0;
    // Edge 1 grows from 0 at vertex 0 to area at vertex 1, so this slope takes the depth from z0
    // to z1. The area is above 0 by now.
    t->dz1 = (z1 - z0) / float(area);
    t->dz2 = (z2 - z0) / float(area);
    return true;
}

void KxOglSoftwareDepthBufferSSE2::DrawQuads(const KxOglDepthQuadTriangle& t) {
    if (WalkQuads<false>(owner->depth, owner->bufferWidth, t)) written = true;
}

bool KxOglSoftwareDepthBufferSSE2::TestQuads(const KxOglDepthQuadTriangle& t) const {
    return WalkQuads<true>(owner->depth, owner->bufferWidth, t);
}

bool KxOglSoftwareDepthBufferSSE2::TestBox(const float box[6]) {
    // With nothing to compare against, or a corner that could not be projected, the box counts as
    // visible. A box that projects wholly outside the raster has its triangles dropped instead and
    // counts as hidden.
    if (owner->empty || !owner->depth || !ProjectBoxCorners(box)) return true;
    for (const auto& corners : kx_depth_raster::kBoxTriangle) {
        const __m128 v[3] = {store[corners[0]], store[mirroring ? corners[2] : corners[1]],
                             store[mirroring ? corners[1] : corners[2]]};
        KxOglDepthQuadTriangle t;
        if (SetUpQuads(v, false, &t) && TestQuads(t)) return true;
    }
    return false;
}

void KxOglSoftwareDepthBufferSSE2::DrawTriangle(int32_t a, int32_t b, int32_t c) {
    // Checked before the store is read, since it may be null or shorter. Refused triangles set
    // rejected, while back faces and degenerate ones are dropped by SetUpQuads without setting it.
    if (!kx_depth_raster::AreIndicesBelow(a, b, c, vertexCount)) {
        rejected = true;
        return;
    }
    const __m128 v[3] = {store[a], store[b], store[c]};
    if (!IsStoredVertexValid(v[0]) || !IsStoredVertexValid(v[1]) || !IsStoredVertexValid(v[2])) {
        rejected = true;
        return;
    }
    if (!owner->depth) return;
    KxOglDepthQuadTriangle t;
    if (SetUpQuads(v, twoSided, &t)) DrawQuads(t);
}
#endif
