#pragma once
#include <cstdint>

#include "graphics/occlusion/software_depth_buffer.h"

// The portable raster: row-major samples, three floats per stored vertex (pixel x, pixel y,
// depth; depth 2.0 marks a rejected vertex). Runs on any processor.
class KX_API KxOglSoftwareDepthBufferScalar : public KxOglSoftwareDepthBufferImpl {
public:
    explicit KxOglSoftwareDepthBufferScalar(KxOglSoftwareDepthBuffer* owner);
    ~KxOglSoftwareDepthBufferScalar() override;

    void LoadViewProjection() override;
    void CopyDepth(float* destination) override;
    void SetTranslation(const double translation[3]) override;
    void SetTransform(const float linear[12], const double translation[3]) override;
    void TransformVertices(const float* positions, int32_t count) override;
    // Mirroring placements test each box triangle with its second and third corners exchanged, so
    // the faces towards the camera are still the ones rasterised.
    bool TestBox(const float box[6]) override;
    void DrawTriangle(int32_t a, int32_t b, int32_t c) override;
    void Flush() override {}

    float viewProjection[16] = {};
    float combined[16] = {};
    int32_t storeBytes = 0;
    float* store = nullptr;
    // Entries projected by the last TransformVertices; triangles reaching beyond are refused.
    int32_t vertexCount = 0;
    bool mirroring = false;  // the combined matrix's linear part has a negative determinant
};
