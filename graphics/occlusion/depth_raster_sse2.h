#pragma once
#include <cstdint>

#include "graphics/occlusion/software_depth_buffer.h"

// The vector rasters build on x86-64 only; elsewhere the buffer runs the portable one.
#if defined(__x86_64__) || defined(_M_X64)
#define KX_DEPTH_RASTER_VECTOR 1
#else
#define KX_DEPTH_RASTER_VECTOR 0
#endif

#if KX_DEPTH_RASTER_VECTOR
#include <emmintrin.h>

// One triangle ready for the quad loops: edge function i is a[i] x + b[i] y + c[i] at integer pixels,
// depth is z0 + E1 dz1 + E2 dz2; the box is [minX, maxX) x [minY, maxY) with minX and minY even.
struct KxOglDepthQuadTriangle {
    int32_t minX, maxX, minY, maxY;
    int32_t a[3], b[3], c[3];
    float z0, dz1, dz2;
};

// The SSE2 raster: samples in 2 x 2 quads (quad (x, y) at y * width + 2x, lanes (x, y), (x+1, y),
// (x, y+1), (x+1, y+1)), one vector per stored vertex (x, y, depth, 1; a rejected one all zeros).
class KX_API KxOglSoftwareDepthBufferSSE2 : public KxOglSoftwareDepthBufferImpl {
public:
    explicit KxOglSoftwareDepthBufferSSE2(KxOglSoftwareDepthBuffer* owner);
    ~KxOglSoftwareDepthBufferSSE2() override;

    void LoadViewProjection() override;
    void CopyDepth(float* destination) override;
    void SetTranslation(const double translation[3]) override;
    void SetTransform(const float linear[12], const double translation[3]) override;
    void TransformVertices(const float* positions, int32_t count) override;
    // Mirroring placements test each box triangle with its second and third corners exchanged.
    bool TestBox(const float box[6]) override;
    void DrawTriangle(int32_t a, int32_t b, int32_t c) override;
    void Flush() override {}

    alignas(16) float viewProjection[16] = {};
    __m128 combined[4] = {};  // rows 1 to 4
    int32_t vertexCapacity = 0;
    __m128* store = nullptr;
    // Entries projected by the last TransformVertices; triangles reaching beyond are refused.
    int32_t vertexCount = 0;
    bool mirroring = false;  // the combined matrix's linear part has a negative determinant

protected:
    // Projects the eight corners into the first store entries; false at the first rejected one.
    bool ProjectBoxCorners(const float box[6]);
    // Snaps three stored vertices and fills t; false when the triangle is dropped (back face,
    // degenerate, or outside the raster).
    bool SetUpQuads(const __m128 v[3], bool sided, KxOglDepthQuadTriangle* t) const;
    void DrawQuads(const KxOglDepthQuadTriangle& t);        // sets written when a lane was replaced
    bool TestQuads(const KxOglDepthQuadTriangle& t) const;  // true after the first visible quad row
};
// Its vector members align the object, and new takes the alignment from the type.
static_assert(alignof(KxOglSoftwareDepthBufferSSE2) == 16);
#endif
