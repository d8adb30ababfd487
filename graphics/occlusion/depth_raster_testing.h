#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "graphics/occlusion/depth_raster_scalar.h"
#include "graphics/occlusion/depth_raster_sse2.h"
#include "graphics/occlusion/depth_raster_sse4.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "math/rotation.h"
#include "runtime/sys_info.h"
#include "testing/runtime_scope.h"

// Helpers of the depth raster tests: each raster forced into an owner over a small view.
namespace depth_raster_testing {

struct RasterKind {
    const char* name;
    KxOglSoftwareDepthBufferImpl* (*create)(KxOglSoftwareDepthBuffer* owner);
    bool (*runs)();  // whether this processor can run it
    // Snaps vertices to the nearest pixel (ties to even) instead of adding 0.5 and truncating.
    bool roundsToNearest = false;
};

inline bool AlwaysRuns() {
    return true;
}

inline const std::vector<RasterKind>& RasterKinds() {
    static const std::vector<RasterKind> kinds = {
        {"Scalar",
         [](KxOglSoftwareDepthBuffer* o) -> KxOglSoftwareDepthBufferImpl* {
             return new KxOglSoftwareDepthBufferScalar(o);
         },
         AlwaysRuns},
#if KX_DEPTH_RASTER_VECTOR
        {"SSE2",
         [](KxOglSoftwareDepthBuffer* o) -> KxOglSoftwareDepthBufferImpl* {
             return new KxOglSoftwareDepthBufferSSE2(o);
         },
         KxUSysInfo::HasSSE2},
        {"SSE4",
         [](KxOglSoftwareDepthBuffer* o) -> KxOglSoftwareDepthBufferImpl* {
             return new KxOglSoftwareDepthBufferSSE4(o);
         },
         KxUSysInfo::HasSSE41, true},
#endif
    };
    return kinds;
}

inline std::string RasterKindName(const ::testing::TestParamInfo<RasterKind>& info) {
    return info.param.name;
}

// A 64 x 64 view, camera at the origin looking down -z, orthographic extents 0..64 so that a point
// (x, y) lands on pixel (x, 64 - y); near 1, far 100.
class RasterFixture : public ::testing::TestWithParam<RasterKind> {
protected:
    void SetUp() override {
        if (!GetParam().runs()) GTEST_SKIP() << "the processor lacks " << GetParam().name;
        buffer.SetImplementation(GetParam().create(&buffer));
        buffer.viewWidth = 64;
        buffer.viewHeight = 64;
        buffer.SetOrthographic(0, 64, 0, 64, 1, 100);
        Place({0, 0, 0});
        StartFrame();
    }

    void Place(const KxLVec3f& position) {
        const KxLRotation level = {0, 0, 0, 1};
        buffer.SetCamera(&level, &position);
    }
    void StartFrame() {
        buffer.Resize();
        buffer.Clear();
        buffer.BeginFrame();
    }

    // One shape, as the triangle-strip geometry draws it: points (x, y, z) and triangles.
    void Draw(const std::vector<float>& points, const std::vector<int32_t>& triangles) {
        impl()->TransformVertices(points.data(), int32_t(points.size() / 3));
        buffer.BeginShape();
        for (size_t i = 0; i + 2 < triangles.size(); i += 3)
            impl()->DrawTriangle(triangles[i], triangles[i + 1], triangles[i + 2]);
        impl()->Flush();
        if (impl()->written) buffer.empty = false;
    }
    // A quad over the whole view at depth z, two front-facing triangles.
    void DrawOccluder(float z) { Draw({0, 0, z, 64, 0, z, 64, 64, z, 0, 64, z}, {0, 2, 1, 0, 3, 2}); }
    bool Test(float x0, float y0, float z0, float x1, float y1, float z1) {
        const float box[6] = {x0, y0, z0, x1, y1, z1};
        return impl()->TestBox(box);
    }
    std::vector<float> Depths() {
        std::vector<float> samples(size_t(buffer.bufferWidth) * size_t(buffer.bufferHeight), -1.0f);
        impl()->CopyDepth(samples.data());
        return samples;
    }
    float At(int32_t x, int32_t y) { return Depths()[size_t(y) * size_t(buffer.bufferWidth) + size_t(x)]; }
    KxOglSoftwareDepthBufferImpl* impl() { return buffer.impl; }

    KxTestRuntimeScope runtime;  // first in, last out: the buffer's blocks go back before it ends
    KxOglSoftwareDepthBuffer buffer;
};

// Orthographic depth of a point at view z (near 1 at z = -1, far 0 at z = -100).
inline float OrthoDepth(float z) {
    return 1.0f + (z + 1.0f) / 99.0f;
}

}  // namespace depth_raster_testing
