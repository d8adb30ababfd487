#include "graphics/occlusion/software_depth_buffer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "graphics/occlusion/recording_depth_raster.h"
#include "math/rotation.h"
#include "math/transform.h"

namespace software_depth_buffer_test {

namespace {

class KxOglSoftwareDepthBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        raster = new KxOglRecordingDepthRaster(&buffer);
        buffer.SetImplementation(raster);
        const KxLRotation level = {0, 0, 0, 1};
        const KxLVec3f position = {-1e9, 0, 0.5};
        buffer.SetCamera(&level, &position);
    }

    const KxOglRecordingDepthRaster::Call& Last() const { return raster->calls.back(); }
    void ExpectTranslation(double x, double y, double z) const {
        EXPECT_EQ(Last().translation[0], x);
        EXPECT_EQ(Last().translation[1], y);
        EXPECT_EQ(Last().translation[2], z);
    }
    void ExpectLinear(const KxLMatrix3f& m) const {
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) EXPECT_EQ(Last().linear[4 * r + c], float(m.m[3 * r + c])) << r << c;
            EXPECT_EQ(Last().linear[4 * r + 3], 0.0f);
        }
    }

    KxOglSoftwareDepthBuffer buffer;
    KxOglRecordingDepthRaster* raster = nullptr;
};

TEST_F(KxOglSoftwareDepthBufferTest, CameraSetsTheOriginAndViewRotation) {
    EXPECT_EQ(buffer.origin[0], 1e9);
    EXPECT_EQ(buffer.origin[1], 0.0);
    EXPECT_EQ(buffer.origin[2], -0.5);
    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&q, &axis, 0.5);
    const KxLVec3f position = {1, 2, 3};
    buffer.SetCamera(&q, &position);
    KxLRotation inverse;
    KxLRotationConjugate(&q, &inverse);
    KxLMatrix4f expected;
    KxLMatrix4fSetRotation(&expected, &inverse);
    EXPECT_TRUE(KxLMatrix4fExactEquals(&buffer.viewRotation, &expected));
    EXPECT_EQ(buffer.origin[2], -3.0);
}

// The origin is added in double, so a point a billion units out still lands on small numbers.
TEST_F(KxOglSoftwareDepthBufferTest, ShapeInputsSumTheOriginInDouble) {
    const KxLVec3f t = {-1e9 + 0.25, 2, 3};
    KxLRotation q;
    const KxLVec3f axis = {1, 0, 0};
    KxLRotationSetAxisAngle(&q, &axis, 0.3);
    KxLMatrix3f r;
    KxLMatrix3fSetRotation(&r, &q);

    buffer.SetTranslation(&t);
    EXPECT_EQ(Last().name, "SetTranslation");
    ExpectTranslation(0.25, 2, 2.5);

    buffer.SetRotationTransform(&q, &t);
    EXPECT_EQ(Last().name, "SetTransform");
    ExpectLinear(r);
    ExpectTranslation(0.25, 2, 2.5);

    buffer.SetScaledRotationTransform(3.0, &q, &t);
    KxLMatrix3f scaled = r;
    for (double& e : scaled.m) e *= 3.0;
    ExpectLinear(scaled);
    ExpectTranslation(0.25, 2, 2.5);
}

TEST_F(KxOglSoftwareDepthBufferTest, TransformsGoByTheirTraits) {
    KxLTransform3f identity;
    buffer.SetTransform(&identity);
    EXPECT_EQ(Last().name, "SetTranslation");
    ExpectTranslation(1e9, 0, -0.5);

    KxLTransform3f moved;
    const KxLVec3f v = {-1e9, 1, 1};
    KxLTransform3f::Translate(&moved, &v);
    buffer.SetTransform(&moved);
    EXPECT_EQ(Last().name, "SetTranslation");
    ExpectTranslation(0, 1, 0.5);

    KxLMatrix3f linear = {{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    KxLTransform3f general;
    KxLTransform3f::MultiplyLinear(&general, &linear, eKxLTraitsGeneralLinear);
    buffer.SetTransform(&general);
    EXPECT_EQ(Last().name, "SetTransform");
    ExpectLinear(linear);
    ExpectTranslation(1e9, 0, -0.5);
    KxLTransform3f::Translate(&general, &v);
    buffer.SetTransform(&general);
    ExpectTranslation(0, 1, 0.5);

    KxLMatrix4f m;
    KxLMatrix4fSetIdentity(&m);
    m.m[3] = 0.5;  // projective: stays out of the raster's input
    m.m[5] = 2;
    m.m[12] = -1e9;
    m.m[14] = 4;
    KxLTransform3f projective;
    KxLTransform3f::MultiplyMatrix4f(&projective, &m);
    ASSERT_EQ(projective.traits, uint32_t(eKxLTraitsGeneral));
    buffer.SetTransform(&projective);
    EXPECT_EQ(Last().name, "SetTransform");
    EXPECT_EQ(Last().linear[0], 1.0f);
    EXPECT_EQ(Last().linear[3], 0.0f);
    EXPECT_EQ(Last().linear[5], 2.0f);
    ExpectTranslation(0, 0, 3.5);
}

TEST(KxOglSoftwareDepthBuffer, OwnsTheRasterItIsGiven) {
    auto* buffer = new KxOglSoftwareDepthBuffer;
    buffer->SetImplementation(new KxOglRecordingDepthRaster(buffer));
    buffer->SetImplementation(new KxOglRecordingDepthRaster(buffer));
    EXPECT_NE(buffer->impl, nullptr);
    EXPECT_EQ(buffer->impl->owner, buffer);
    delete buffer;  // the sanitizer build sees a leak or a double free here
}

}  // namespace

}  // namespace software_depth_buffer_test
