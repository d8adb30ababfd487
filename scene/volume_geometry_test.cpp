/*
 * Checks the volume node and both graphics geometries without OpenGL. A shape set on the node is
 * read by the geometry when it draws, goes through the KxOglPrim routines and ends in a recording
 * renderer, whose calls the tests compare with values worked out by hand. A recording device keeps
 * the state written to it, so the tests can also tell what was set, flushed and restored around
 * the draw. The geometry keeps a bare pointer to its node, so the fixture's node has to outlive
 * the geometries built on it.
 */
#include "scene/volume_geometry.h"

#include <gtest/gtest.h>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/device_testing.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/sinks.h"
#include "scene/volume_geometry_testing.h"

namespace volume_geometry_test {

namespace {

using scene_test::ForwardedGeometry;
using scene_test::RecordingPrimitiveRenderer;

void ExpectNear(const KxLVec3f& actual, const KxLVec3f& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

class KxOaVolumeGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        KxOaExGeometry::Initialise();
        m_volume = new KxOaVolumeGeometry;
        m_volume->AddRef();
        m_renderer = new RecordingPrimitiveRenderer;
        KxOglPrim::SetPrimitiveRenderer(m_renderer);
    }
    void TearDown() override {
        // The renderer is installed for all drawing through KxOglPrim, so it is taken out after
        // each test. This call also frees it, so m_renderer must not be deleted here as well.
        KxOglPrim::DeletePrimitiveRenderer();
        KxOaBase::Release(m_volume);
        KxOaExGeometry::Terminate();
    }
    KxOaVolumeGeometry* m_volume = nullptr;
    RecordingPrimitiveRenderer* m_renderer = nullptr;  // owned by the primitive routines
};

TEST_F(KxOaVolumeGeometryTest, GeneratesOneVolumePiece) {
    EXPECT_EQ(m_volume->GetType(), KxOaExGeometry::GetClassType());
    m_volume->SetVolume(0, 0.3, 1.8, {1, 2, 3}, {0, 1, 0});
    KxOaGeometryImpl generator;
    m_volume->Generate(&generator, 0, nullptr);
    ASSERT_EQ(generator.Pieces().GetLength(), 1);
    const KxOaGeometryPiece* piece = generator.Pieces()[0];
    EXPECT_EQ(piece->flags, 1);
    EXPECT_EQ(piece->primitiveCount, 0);
    EXPECT_EQ(piece->primitiveKinds, 255);
    ASSERT_NE(piece->geometryRef, nullptr);
    auto* geometry = dynamic_cast<KxOaGLVolumeGeometry*>(piece->geometryRef->PeekGeometry());
    ASSERT_NE(geometry, nullptr);
    // The centre (1, 2, 3) minus and plus the full height 1.8, not half of it: 1 - 1.8 = -0.8 up
    // to 3 + 1.8 = 4.8. The radius 0.3 plays no part.
    const float expected[6] = {-0.8f, 0.2f, 1.2f, 2.8f, 3.8f, 4.8f};
    float box[6];
    geometry->GetBoundingBox(box);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(box[i], expected[i]) << i;
        EXPECT_FLOAT_EQ(piece->geometryRef->box[i], expected[i]) << i;
    }
    // The piece's box holds doubles that went through a float, so the expected value is a widened
    // float too. The double -0.8 differs from it by more than this comparison allows.
    EXPECT_DOUBLE_EQ(piece->box.min.x, -0.8f);
    EXPECT_EQ(geometry->GetAttributeFlags(), 1u);
    EXPECT_EQ(geometry->GetPrimitiveBits(), 255u);
    EXPECT_EQ(geometry->GetPrimitiveCount(), 0u);
    // Same node and same shape, yet unequal, because equality here is identity.
    KxOaGLVolumeGeometry twin(m_volume);
    EXPECT_TRUE(geometry->IsEqualTo(geometry));
    EXPECT_FALSE(geometry->IsEqualTo(&twin));
}

TEST_F(KxOaVolumeGeometryTest, CapsulesDrawAsSpheresOrCylindersOnTheDevice) {
    // The height decides: up to twice the radius the capsule is a sphere. The middle case sits on
    // the limit, 2 * 0.3 = 0.6, and still counts as a sphere.
    const struct {
        const char* name;
        double radius, height;
        bool sphere;
    } cases[] = {
        {"shorter than its width", 0.3, 0.5, true},
        {"exactly as high as wide", 0.3, 0.6, true},
        {"taller", 0.3, 1.8, false},
    };
    const KxLVec3f centre = {1, 2, 3};
    const KxLVec3f axis = {0, 0, 1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One renderer serves all the cases, so the calls of the case before have to go or the
        // count below would grow.
        m_renderer->calls.clear();
        m_volume->SetVolume(0, c.radius, c.height, centre, axis);
        KxOaGLVolumeGeometry geometry(m_volume);
        graphics_test::RecordingDevice device;
        geometry.RenderOnDevice(&device);
        ASSERT_EQ(m_renderer->calls.size(), 1u);
        const RecordingPrimitiveRenderer::Call& call = m_renderer->calls[0];
        EXPECT_EQ(call.sphere, c.sphere);
        EXPECT_EQ(call.device, &device);
        EXPECT_DOUBLE_EQ(call.radius, c.radius);
        if (c.sphere) {
            ExpectNear(call.a, centre);
            // All eight bits of the octant mask are set, so the whole sphere is drawn.
            EXPECT_EQ(call.mode, 255);
        } else {
            // Half the distance between the ends: (1.8 - 0.6) / 2 = 0.6. Along z from the centre
            // at 3 this puts them at 2.4 and 3.6.
            const double b = (c.height - 2 * c.radius) / 2;
            ExpectNear(call.a, {1, 2, 3 - b});
            ExpectNear(call.b, {1, 2, 3 + b});
            EXPECT_EQ(call.mode, 2);
        }
        EXPECT_EQ(device.nodeState1, 3);
        EXPECT_EQ(device.nodeState2, 0);
        EXPECT_EQ(device.flushedState, 1);
        EXPECT_EQ(device.Count("Flush"), 1);
        // The recorded call saw the device as current; once the draw returns, no device may be
        // left current.
        EXPECT_EQ(KxOglPrim::GetCurrentDevice(), nullptr);
    }
}

TEST_F(KxOaVolumeGeometryTest, EllipsoidsStretchASphereAlongTheAxis) {
    const KxLVec3f centre = {1, 2, 3};
    m_volume->SetVolume(1, 0.5, 3.0, centre, {1, 0, 0});
    KxOaGLVolumeGeometry geometry(m_volume);
    graphics_test::RecordingDevice device;
    geometry.RenderOnDevice(&device);
    ASSERT_EQ(m_renderer->calls.size(), 1u);
    const RecordingPrimitiveRenderer::Call& call = m_renderer->calls[0];
    EXPECT_TRUE(call.sphere);
    // The sphere itself is drawn at the origin, since the transform already carries the centre.
    // Passing the centre here as well would move the volume twice.
    ExpectNear(call.a, {0, 0, 0});
    EXPECT_DOUBLE_EQ(call.radius, 0.5);
    // The sphere's top reaches half the height along the axis, its sides keep the radius.
    KxLVec3f top, side, centreOut;
    // The transform stretches y by 3.0 / (2 * 0.5) = 3 and turns it onto x, so the top at 0.5
    // lands 1.5 along x from the centre, at 2.5. That turn is about z, so the side point stays on
    // z, at 3 + 0.5 = 3.5.
    const KxLVec3f unitTop = {0, 0.5, 0}, unitSide = {0, 0, 0.5}, origin = {0, 0, 0};
    KxLTransform3f::TransformPoint(&top, &unitTop, &call.transform);
    KxLTransform3f::TransformPoint(&side, &unitSide, &call.transform);
    KxLTransform3f::TransformPoint(&centreOut, &origin, &call.transform);
    ExpectNear(top, {2.5, 2, 3});
    ExpectNear(side, {1, 2, 3.5});
    ExpectNear(centreOut, centre);
    // The push made for the ellipsoid has its pop, so what is drawn next on the device is not
    // stretched.
    EXPECT_EQ(device.transformDepth, 0);
    EXPECT_EQ(device.modelTransform.traits, 0u);
}

TEST_F(KxOaVolumeGeometryTest, WrappersForwardContentAndSetTheDeviceMode) {
    auto* inner = new ForwardedGeometry;
    inner->AddRef();
    inner->id = 4;
    {
        KxOaGLWrapperGeometry wrapper(inner);
        // One reference from AddRef above and one held by the wrapper; a new node starts at zero.
        EXPECT_EQ(inner->GetRefCount(), 2);
        EXPECT_TRUE(KxOaGLWrapperGeometry::IsWrapper(&wrapper));
        EXPECT_FALSE(KxOaGLWrapperGeometry::IsWrapper(inner));
        EXPECT_FALSE(KxOaGLWrapperGeometry::IsWrapper(nullptr));
        EXPECT_EQ(wrapper.GetWrapped(), inner);
        float box[6];
        wrapper.GetBoundingBox(box);
        EXPECT_EQ(box[0], -1.0f);
        EXPECT_EQ(box[5], 6.0f);
        EXPECT_EQ(wrapper.GetPrimitiveCount(), 7u);
        EXPECT_EQ(wrapper.GetAttributeFlags(), 5u);
        EXPECT_EQ(wrapper.GetPrimitiveBits(), 255u);
        KxOglTrisSimplePrimitives sink;
        wrapper.EmitPrimitives(&sink);
        EXPECT_EQ(inner->emitted, 1);
        graphics_test::RecordingDevice device;
        // Neither byte may already hold its expected value, or a wrapper that writes nothing could
        // pass.
        device.nodeState1 = 9;
        device.nodeState2 = 9;
        wrapper.RenderOnDevice(&device);
        EXPECT_EQ(inner->renderedOnDevice, 1);
        // The inner geometry took these bytes during the forwarded call, so they prove that the
        // wrapper writes them before it forwards.
        EXPECT_EQ(inner->deviceStates, (std::vector<uint8_t>{3, 0}));

        auto* same = new ForwardedGeometry;
        same->id = 4;
        auto* other = new ForwardedGeometry;
        other->id = 5;
        same->AddRef();
        other->AddRef();
        {
            KxOaGLWrapperGeometry equal(same), different(other);
            EXPECT_TRUE(KxOglNode::IsEqual(&wrapper, &equal));
            EXPECT_FALSE(KxOglNode::IsEqual(&wrapper, &different));
            // The other side is no wrapper here, so it goes straight to the wrapped geometry,
            // where the ids 4 and 4 match.
            EXPECT_TRUE(wrapper.IsEqualTo(same));
        }
        KxOglNode::Release(other);
        KxOglNode::Release(same);
    }
    // The end of the block destroyed the wrapper, which gave back its reference and left the
    // test's own.
    EXPECT_EQ(inner->GetRefCount(), 1);
    KxOglNode::Release(inner);
}

}  // namespace

}  // namespace volume_geometry_test
