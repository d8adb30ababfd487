/*
 * Checks the four-entry triangle queue of the rasters by drawing small triangles over a 64 x 64
 * view and reading the samples back. One suite runs on the SSE4 raster alone and calls
 * DrawTriangle without the fixture's Draw, because Draw ends in Flush and would hide when the
 * queue empties. The other suite runs on every raster kind and looks at the rejected flag after
 * partly filled queues.
 */
#include "graphics/occlusion/depth_raster_sse4.h"

#include <gtest/gtest.h>

#include <vector>

#include "graphics/occlusion/depth_raster_testing.h"

// The vector rasters exist on x86-64 only.
#if KX_DEPTH_RASTER_VECTOR
namespace depth_raster_sse4_test {

namespace {

using depth_raster_testing::RasterFixture;

// Five separate front-facing triangles, each over its own column of the view.
std::vector<float> FiveTriangles() {
    // Triangle i spans x = 2 + 12 i to 10 + 12 i, so neighbours are 4 pixels apart and the fifth
    // ends at 58, inside the view.
    std::vector<float> points;
    for (int i = 0; i < 5; ++i) {
        const float x = 2.0f + 12.0f * float(i);
        points.insert(points.end(), {x, 10, -5, x + 8, 50, -5, x + 8, 10, -5});
    }
    return points;
}

// Which of the five triangles have marked their column.
std::vector<bool> Marked(const std::vector<float>& depths) {
    std::vector<bool> marked;
    // Row 44 is y = 20. There triangle i covers x + 2 to x + 8, and the probe column 12 i + 9 is x
    // + 7, well inside it. A cleared sample is 0, so anything else means drawn.
    for (int i = 0; i < 5; ++i) marked.push_back(depths[size_t(44 * 64 + 12 * i + 9)] != 0.0f);
    return marked;
}

class KxOglSoftwareDepthBufferSSE4Test : public RasterFixture {};

TEST_P(KxOglSoftwareDepthBufferSSE4Test, DrawsEachFourthTriangleAndTheRestAtFlush) {
    const std::vector<float> points = FiveTriangles();
    impl()->TransformVertices(points.data(), 15);
    buffer.BeginShape();
    const std::vector<bool> none(5, false), four = {true, true, true, true, false}, all(5, true);
    // Nothing appears until the fourth triangle fills the queue; the fifth then waits alone until
    // Flush.
    const std::vector<bool> expected[5] = {none, none, none, four, four};
    for (int32_t i = 0; i < 5; ++i) {
        impl()->DrawTriangle(3 * i, 3 * i + 1, 3 * i + 2);
        EXPECT_EQ(Marked(Depths()), expected[i]) << "after triangle " << i;
    }
    EXPECT_EQ(impl()->written, true);
    impl()->Flush();
    EXPECT_EQ(Marked(Depths()), all);
}

TEST_P(KxOglSoftwareDepthBufferSSE4Test, FlushWithNothingQueuedChangesNothing) {
    DrawOccluder(-5);
    const std::vector<float> before = Depths();
    // Both starting values are tried, so a Flush that either sets or clears written on an empty
    // queue fails.
    for (bool written : {false, true}) {
        impl()->written = written;
        impl()->rejected = false;
        impl()->Flush();
        EXPECT_EQ(impl()->written, written);
        EXPECT_FALSE(impl()->rejected);
        EXPECT_EQ(Depths(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(SSE4, KxOglSoftwareDepthBufferSSE4Test,
                         testing::Values(depth_raster_testing::RasterKinds().back()),
                         depth_raster_testing::RasterKindName);

// Every raster: unused queue entries never count as dropped triangles.
class KxOglDepthRasterQueueTest : public RasterFixture {};

TEST_P(KxOglDepthRasterQueueTest, RejectedFirstEntryLeavesOtherTrianglesDrawn) {
    struct Case {
        const char* name;
        int32_t triangles;  // drawn from entries 1 to 3, then repeated
        bool rejected;
    };
    // Vertex 0 lies at z = 0, nearer than the near plane at 1, so it is rejected. Counts 1, 3 and
    // 5 each leave the last batch of four partly filled, and an unused entry of zeros would name
    // that vertex.
    const Case cases[] = {{"one", 1, false}, {"three", 3, false}, {"five", 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartFrame();
        std::vector<int32_t> triangles;
        for (int32_t i = 0; i < c.triangles; ++i) triangles.insert(triangles.end(), {1, 3, 2});
        Draw({10, 10, 0, 10, 10, -5, 30, 10, -5, 30, 30, -5}, triangles);
        EXPECT_TRUE(impl()->written);
        EXPECT_EQ(impl()->rejected, c.rejected);
        Draw({10, 10, 0, 10, 10, -5, 30, 10, -5, 30, 30, -5}, {0, 1, 2, 1, 3, 2});
        EXPECT_TRUE(impl()->rejected);  // the triangle on entry 0 is dropped
    }
}

INSTANTIATE_TEST_SUITE_P(Rasters, KxOglDepthRasterQueueTest,
                         testing::ValuesIn(depth_raster_testing::RasterKinds()),
                         depth_raster_testing::RasterKindName);

}  // namespace

}  // namespace depth_raster_sse4_test
#endif
