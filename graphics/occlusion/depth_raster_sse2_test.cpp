/*
 * Draws the same shapes with each raster the processor can run and compares the vector images and
 * box answers with those of the first, portable one. CrossRasters owns one 64 x 64 buffer per
 * raster; Draw repeats a whole shape in each, and Images unpacks their layouts into rows that can
 * be compared pixel by pixel. The remaining tests look at the quad layout and at how the vertex
 * store of the vector rasters grows. Kinds that do not run get no buffer, so a test has to make
 * sure a vector raster is there before it uses index 1.
 */
#include "graphics/occlusion/depth_raster_sse2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "graphics/occlusion/depth_raster_testing.h"
#include "runtime/memory.h"

// The vector rasters exist on x86-64 only.
#if KX_DEPTH_RASTER_VECTOR
namespace depth_raster_sse2_test {

namespace {

using depth_raster_testing::RasterKind;
using depth_raster_testing::RasterKinds;

// Shapes of several triangles: odd columns and rows, overlaps, slopes, corners between pixels and
// beyond the view. Each is one shape; flat ones have constant depth.
struct Shape {
    const char* name;
    std::vector<float> points;
    std::vector<int32_t> triangles;
    bool flat;
    // No corner on a negative pixel or halfway between two: every snapping rule gives the same pixels.
    bool snapsAlike = true;
};

const std::vector<Shape>& CrossShapes() {
    static const std::vector<Shape> shapes = {
        {"flat, odd column", {11, 50, -5, 25, 47, -5, 13, 30, -5}, {0, 1, 2}, true},
        {"flat, odd rows", {3, 61, -7, 9, 57, -7, 5, 53, -7}, {0, 1, 2, 0, 2, 1}, true},
        {"sloped", {1, 2, -3, 60, 9, -30, 30, 62, -60}, {0, 1, 2}, false},
        {"overlapping fan",
         {32.3f, 31.7f, -4, 5.2f, 4.9f, -20, 58.6f, 7.1f, -40, 61.4f, 57.8f, -10, 6.6f, 60.2f, -70},
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1},
         false},
        {"beyond the edges", {-20.5f, -6, -10, 90.5f, -6, -40, 40, 94, -10}, {0, 1, 2}, false, false},
        {"slivers", {0, 0, -2, 63, 1, -9, 0, 2, -4, 1, 0, -3, 2, 63, -8}, {0, 1, 2, 0, 3, 4}, false},
    };
    return shapes;
}

// Each runnable raster draws the same shape into its own buffer; the images are returned in the
// order of RasterKinds.
class CrossRasters {
public:
    CrossRasters() {
        for (const RasterKind& kind : RasterKinds()) {
            if (!kind.runs()) continue;
            // The three lists are filled in step, so index k means the same raster in each of them
            // even after a kind was skipped.
            buffers.emplace_back(new KxOglSoftwareDepthBuffer);
            roundsToNearest.push_back(kind.roundsToNearest);
            KxOglSoftwareDepthBuffer& b = *buffers.back();
            b.SetImplementation(kind.create(&b));
            b.viewWidth = b.viewHeight = 64;
            // One world unit covers one pixel and z from -1 to -100 is in view, so the shapes' x
            // and y can be read as pixels, with y counted upwards.
            b.SetOrthographic(0, 64, 0, 64, 1, 100);
            const KxLRotation level = {0, 0, 0, 1};
            const KxLVec3f origin = {0, 0, 0};
            b.SetCamera(&level, &origin);
            b.Resize();
            b.Clear();
            b.BeginFrame();
            names.push_back(kind.name);
        }
    }

    void Draw(const Shape& s) {
        for (auto& b : buffers) {
            b->impl->TransformVertices(s.points.data(), int32_t(s.points.size() / 3));
            b->BeginShape();
            for (size_t i = 0; i + 2 < s.triangles.size(); i += 3)
                b->impl->DrawTriangle(s.triangles[i], s.triangles[i + 1], s.triangles[i + 2]);
            // Flush has to come before written is read, since a raster may still hold queued
            // triangles. The empty flag is cleared by hand, because TestBox answers visible for as
            // long as it is set.
            b->impl->Flush();
            if (b->impl->written) b->empty = false;
        }
    }

    std::vector<std::vector<float>> Images() {
        std::vector<std::vector<float>> images;
        for (auto& b : buffers) {
            // Filled with -1, so that a pixel CopyDepth misses cannot pass for a cleared sample's
            // 0.
            images.emplace_back(64 * 64, -1.0f);
            b->impl->CopyDepth(images.back().data());
        }
        return images;
    }

    // Declared before the buffers, so it is constructed ahead of them and destroyed only after
    // they are gone.
    KxTestRuntimeScope runtime;
    std::vector<std::unique_ptr<KxOglSoftwareDepthBuffer>> buffers;
    std::vector<const char*> names;
    std::vector<bool> roundsToNearest;
};

TEST(KxOglSoftwareDepthBufferSSE2, MarksTheSamplesTheScalarRasterMarks) {
    for (int faceMode : {0, 1}) {
        for (const Shape& s : CrossShapes()) {
            SCOPED_TRACE(testing::Message() << s.name << " face mode " << faceMode);
            CrossRasters rasters;
            ASSERT_GE(rasters.buffers.size(), 2u) << "no vector raster runs here";
            for (auto& b : rasters.buffers) b->faceMode = faceMode;
            rasters.Draw(s);
            const auto images = rasters.Images();
            bool any = false;
            for (size_t k = 1; k < images.size(); ++k) {
                // A corner halfway between pixels lands differently under the two rules: 90.5
                // becomes 91 by adding a half and truncating, but 90 by rounding ties to even.
                if (rasters.roundsToNearest[k] && !s.snapsAlike) continue;
                SCOPED_TRACE(rasters.names[k]);
                EXPECT_EQ(rasters.buffers[k]->impl->written, rasters.buffers[0]->impl->written);
                for (size_t i = 0; i < images[0].size(); ++i) {
                    any |= images[0][i] != 0.0f;
                    ASSERT_EQ(images[k][i] != 0.0f, images[0][i] != 0.0f)
                        << "pixel " << i % 64 << ", " << i / 64;
                    // Equal corner depths give zero slopes, so flat shapes must match exactly;
                    // sloped ones pick up rounding while depth is stepped across the triangle.
                    if (s.flat)
                        ASSERT_EQ(images[k][i], images[0][i]);
                    else
                        ASSERT_NEAR(images[k][i], images[0][i], 1e-5f);
                }
            }
            // Face mode 1 may leave a shape with nothing marked. In mode 0 some pixel must be, or
            // the rasters would merely agree on an empty image.
            EXPECT_TRUE(any || faceMode == 1);
        }
    }
}

TEST(KxOglSoftwareDepthBufferSSE2, AnswersBoxesAsTheScalarRasterDoes) {
    CrossRasters rasters;
    ASSERT_GE(rasters.buffers.size(), 2u) << "no vector raster runs here";
    for (const Shape& s : CrossShapes()) rasters.Draw(s);
    int visible = 0, hidden = 0;
    // Corners on positive pixels, never halfway between two, so that every snapping rule agrees.
    for (float x = 0.3f; x < 64; x += 7.5f) {
        for (float y = 0.1f; y < 64; y += 6.5f) {
            for (float z = -80; z < 0; z += 11) {
                // The loops make 9 x 10 x 8 = 720 boxes, placed from z = -80 to z = -3 among the
                // surfaces drawn above.
                const float box[6] = {x, y, z, x + 5.5f, y + 3.25f, z + 2};
                const bool expected = rasters.buffers[0]->impl->TestBox(box);
                (expected ? visible : hidden)++;
                for (size_t k = 1; k < rasters.buffers.size(); ++k)
                    ASSERT_EQ(rasters.buffers[k]->impl->TestBox(box), expected)
                        << rasters.names[k] << " " << x << ", " << y << ", " << z;
            }
        }
    }
    // Both answers must be common, since rasters that always said visible would agree as well.
    EXPECT_GT(visible, 50);
    EXPECT_GT(hidden, 50);
}

TEST(KxOglSoftwareDepthBufferSSE2, KeepsSamplesInQuads) {
    if (!KxUSysInfo::HasSSE2()) GTEST_SKIP() << "the processor lacks SSE2";
    CrossRasters rasters;
    KxOglSoftwareDepthBuffer& b = *rasters.buffers[1];
    rasters.Draw(CrossShapes()[3]);
    const std::vector<float> rows = rasters.Images()[1];
    for (size_t y = 0; y < 64; ++y)
        for (size_t x = 0; x < 64; ++x) {
            // Pixel (5, 3) lies in quad (4, 2), which starts at 128 + 8 = 136, and takes its lane
            // 1 + 2 = 3, so it is sample 139.
            const size_t quad = (y & ~size_t(1)) * 64 + 2 * (x & ~size_t(1));
            ASSERT_EQ(b.depth[quad + (x & 1) + 2 * (y & 1)], rows[y * 64 + x]) << x << ", " << y;
        }
}

// Both vector rasters share the SSE2 vertex store.
class KxOglSoftwareDepthBufferSSE2StoreTest : public depth_raster_testing::RasterFixture {
protected:
    KxOglSoftwareDepthBufferSSE2* vector() { return static_cast<KxOglSoftwareDepthBufferSSE2*>(impl()); }
};

TEST_P(KxOglSoftwareDepthBufferSSE2StoreTest, StoreIsRetakenInWholeUnits) {
    const int32_t perUnit = int32_t(KxUMemory::GetAllocationUnit() / 16);
    EXPECT_EQ(vector()->vertexCapacity, perUnit);
    const std::vector<float> triangle = {10, 10, -5, 40, 12, -20, 25, 50, -9};
    Draw(triangle, {0, 1, 2});
    const std::vector<float> expected = Depths();
    struct Case {
        int32_t count, units;
    };
    // Two and a half units round up to three, and the smaller counts afterwards keep that larger
    // block.
    const Case cases[] = {{perUnit, 1}, {perUnit + 1, 2}, {5 * perUnit / 2, 3}, {3, 3}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // Count 0 still passes three points but projects none, so indices 0 to 2 are refused and
        // the image stays clear.
        std::vector<float> points(size_t(std::max(c.count, 3)) * 3, 0.0f);
        std::copy(triangle.begin(), triangle.end(), points.end() - 9);
        StartFrame();
        const int32_t last = std::max(c.count, 3) - 1;
        impl()->TransformVertices(points.data(), c.count);
        buffer.BeginShape();
        impl()->DrawTriangle(last - 2, last - 1, last);
        impl()->Flush();
        EXPECT_EQ(vector()->vertexCapacity, c.units * perUnit);
        EXPECT_EQ(impl()->written, c.count > 0);
        EXPECT_EQ(Depths(), c.count > 0 ? expected : std::vector<float>(64 * 64, 0.0f));
    }
}

std::vector<RasterKind> VectorKinds() {
    // The first kind is the portable raster, whose store vector() could not be used on.
    std::vector<RasterKind> kinds(RasterKinds().begin() + 1, RasterKinds().end());
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Vector, KxOglSoftwareDepthBufferSSE2StoreTest, testing::ValuesIn(VectorKinds()),
                         depth_raster_testing::RasterKindName);

}  // namespace

}  // namespace depth_raster_sse2_test
#endif
