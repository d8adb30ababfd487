#pragma once
#include <cstdint>

#include "graphics/occlusion/depth_raster_sse2.h"

#if KX_DEPTH_RASTER_VECTOR
// The SSE4.1 raster: the SSE2 one with triangles queued and set up four at a time, vertex
// positions rounded to nearest. Only functions of its own file run SSE4.1 instructions, and only
// once the processor test chose it.
class KX_API KxOglSoftwareDepthBufferSSE4 : public KxOglSoftwareDepthBufferSSE2 {
public:
    explicit KxOglSoftwareDepthBufferSSE4(KxOglSoftwareDepthBuffer* owner)
        : KxOglSoftwareDepthBufferSSE2(owner) {}
    ~KxOglSoftwareDepthBufferSSE4() override = default;

    bool TestBox(const float box[6]) override;                    // the twelve box triangles in three batches
    void DrawTriangle(int32_t a, int32_t b, int32_t c) override;  // queues; the fourth draws the queue
    void Flush() override;  // draws what is queued; unused entries are neither tested nor drawn

    void DrawQueued();

    int32_t queuedCount = 0;  // 0 to 4; below 4 between calls
    int32_t queue[4][3] = {};
};
#endif
