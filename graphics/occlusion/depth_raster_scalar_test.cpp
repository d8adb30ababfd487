/*
 * Checks the portable raster through the shared fixture: how its vertex store grows, how its
 * samples lie in memory and what it does without points. The tests draw through Draw or directly
 * through impl(), and read the image back with Depths(). The cast in scalar() relies on the suite
 * being instantiated with the first raster kind alone.
 */
#include "graphics/occlusion/depth_raster_scalar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/occlusion/depth_raster_testing.h"

namespace depth_raster_scalar_test {

namespace {

class KxOglSoftwareDepthBufferScalarTest : public depth_raster_testing::RasterFixture {
protected:
    KxOglSoftwareDepthBufferScalar* scalar() { return static_cast<KxOglSoftwareDepthBufferScalar*>(impl()); }
};

TEST_P(KxOglSoftwareDepthBufferScalarTest, StoreDoublesUntilItHoldsTheShape) {
    EXPECT_EQ(scalar()->storeBytes, 12288);
    const std::vector<float> triangle = {10, 10, -5, 40, 12, -20, 25, 50, -9};
    Draw(triangle, {0, 1, 2});
    const std::vector<float> expected = Depths();

    struct Case {
        int32_t count, storeBytes;
    };
    // A point takes 12 bytes, so 1024 fill 12288 exactly and 1025 need one doubling. 5000 points
    // need 60000 bytes, hence two more doublings, and the three points afterwards do not shrink
    // the store.
    const Case cases[] = {{1024, 12288}, {1025, 24576}, {5000, 98304}, {3, 98304}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::vector<float> points(size_t(c.count) * 3, 0.0f);
        std::copy(triangle.begin(), triangle.end(), points.end() - 9);
        StartFrame();
        Draw(points, {c.count - 3, c.count - 2, c.count - 1});
        EXPECT_EQ(scalar()->storeBytes, c.storeBytes);
        EXPECT_EQ(Depths(), expected);
    }
}

TEST_P(KxOglSoftwareDepthBufferScalarTest, KeepsSamplesRowMajor) {
    Draw({3, 60, -5, 40, 12, -20, 25, 50, -9}, {0, 1, 2});
    const std::vector<float> copied = Depths();
    ASSERT_EQ(copied.size(), 64u * 64u);
    EXPECT_EQ(std::memcmp(copied.data(), buffer.depth, copied.size() * sizeof(float)), 0);
    EXPECT_GT(copied[size_t(4 * 64 + 3)], 0.0f);  // the corner at pixel (3, 4)
}

TEST_P(KxOglSoftwareDepthBufferScalarTest, ProjectsNothingForNoPoints) {
    const std::vector<float> triangle = {10, 10, -5, 40, 12, -20, 25, 50, -9};
    // With no entries projected even index 0 is out of range, so the triangle is refused.
    for (int32_t count : {0, -3}) {
        impl()->TransformVertices(triangle.data(), count);
        buffer.BeginShape();
        impl()->DrawTriangle(0, 1, 2);
        EXPECT_FALSE(impl()->written) << count;
    }
    for (float d : Depths()) ASSERT_EQ(d, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Scalar, KxOglSoftwareDepthBufferScalarTest,
                         testing::Values(depth_raster_testing::RasterKinds()[0]),
                         depth_raster_testing::RasterKindName);

}  // namespace

}  // namespace depth_raster_scalar_test
