#pragma once
#include <cstdint>

// What the three rasters share: the vertex rule, the box corners and the box triangles.
namespace kx_depth_raster {

// Blocks of this size or more end the process inside the allocator.
constexpr int64_t kBlockLimit = 0x7FF00000;

// Pixel coordinates beyond this band could overflow the int32 edge functions.
constexpr float kGuardLow = -16384.0f;
constexpr float kGuardHigh = 16383.0f;

// A projected point the raster can use: not nearer than the near plane nor behind the eye, within
// the guard band, with a comparable depth. Written so that every comparison with NaN fails.
inline bool IsVertexValid(float cz, float cw, float x, float y, float depth) {
    return cz <= cw && x >= kGuardLow && x <= kGuardHigh && y >= kGuardLow && y <= kGuardHigh &&
           depth >= -3.4e38f && depth <= 3.4e38f;
}

// Corner i of a box (min x, min y, min z, max x, max y, max z) takes these box elements.
constexpr int kBoxCorner[8][3] = {{3, 4, 2}, {0, 4, 2}, {0, 4, 5}, {3, 4, 5},
                                  {3, 1, 5}, {3, 1, 2}, {0, 1, 2}, {0, 1, 5}};
// Wound so that faces towards the camera have positive area in the pixel frame (y down).
constexpr int kBoxTriangle[12][3] = {{1, 3, 2}, {0, 3, 1}, {5, 7, 4}, {6, 7, 5}, {1, 7, 6}, {2, 7, 1},
                                     {3, 5, 4}, {0, 5, 3}, {2, 4, 7}, {3, 4, 2}, {0, 6, 5}, {1, 6, 0}};

// Whether a linear part (rows padded to four floats) turns faces over.
inline bool IsMirroring(const float linear[12]) {
    const double a = linear[0], b = linear[1], c = linear[2];
    const double d = linear[4], e = linear[5], f = linear[6];
    const double g = linear[8], h = linear[9], i = linear[10];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g) < 0.0;
}

// Whether a triangle's store indices lie below the count projected last (negative ones do not).
inline bool AreIndicesBelow(int32_t a, int32_t b, int32_t c, int32_t count) {
    return uint32_t(a) < uint32_t(count) && uint32_t(b) < uint32_t(count) && uint32_t(c) < uint32_t(count);
}

// Snapped vertex positions in pixels (truncation after +0.5 in double).
inline int32_t SnapToPixel(float v) {
    return int32_t(double(v) + 0.5);
}

}  // namespace kx_depth_raster
