/*
 * Draws a small partition through a real GL context and checks the result by reading pixels back.
 * The fixture brings up the geometry and traversal classes around each test and builds a scene of
 * two placed triangles. The test renders that scene once with drawing blocked and once without,
 * comparing both the shape counts and a few sampled pixels with what each case should show.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "graphics/geometry/geometry.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/frame_testing.h"
#include "scene/core_shape_testing.h"
#include "scene/graph_testing.h"
#include "scene/partition.h"
#include "testing/gl_context.h"
#include "testing/recording_graphics.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"

namespace partition_render_gl_test {

namespace {

constexpr int kSize = 32;

class PartitionRenderGL : public scene_test::GraphPassTest {
protected:
    PartitionRenderGL() : m_gl(kSize, kSize) {}
    void SetUp() override {
        KxOglGeometry::Init();
        GraphPassTest::SetUp();
        KxOcPrioritizedTraversal::Init();
    }
    void TearDown() override {
        // Torn down in the reverse order of SetUp; m_gl is a member, so the GL context outlives
        // both steps.
        KxOcPrioritizedTraversal::Term();
        GraphPassTest::TearDown();
        KxOglGeometry::Term();
    }
    // Two occurrences of one triangle geometry, at x = -0.5 and x = 0.5 in the plane z = -0.5.
    KxOaPartition* TwoTriangles() {
        // The box must enclose the geometry once placed: the translations put it at x -1 to 0 and
        // 0 to 1, with z from -0.6 to -0.4, inside the view volume used by the test.
        KxOglGeomRef* reference = Reference({-0.5, -0.5, -0.1}, {0.5, 0.5, 0.1});
        reference->SetGeometry(scene_test::MakeTriangleStrip(0, 0, 0));
        auto* geometry = new KxOaExGeometry;
        SetPieces(geometry, {reference});
        KxOaPartition* partition = Hold(new KxOaPartition(2));
        partition->AddChild(Group(Translation(-0.5, 0, -0.5), geometry));
        partition->AddChild(Group(Translation(0.5, 0, -0.5), geometry));
        return partition;
    }
    // Whether the pixel at normalised device coordinates (x, y) differs from the clear colour.
    static bool Drawn(double x, double y) {
        unsigned char pixel[4] = {};
        glFinish();
        // Maps -1..1 onto pixels 0..32, so x = -0.5 reads column 8 and y = -0.1 reads row 14 (14.4
        // cut down). A coordinate of exactly 1 would give 32, one past the last pixel.
        glReadPixels(int((x + 1) / 2 * kSize), int((y + 1) / 2 * kSize), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixel);
        unsigned char clear[4] = {};
        // The bottom left pixel stands for the clear colour, which holds only while nothing is
        // drawn there; the triangles' boxes start at y = -0.5, row 8.
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, clear);
        return pixel[0] != clear[0] || pixel[1] != clear[1] || pixel[2] != clear[2];
    }

    KxTestGLContext m_gl;
};

TEST_F(PartitionRenderGL, ABuiltPartitionDrawsItsShapesThroughTheGLContext) {
    KxOaPartition* partition = TwoTriangles();
    ASSERT_EQ(partition->BuildHierarchy(0, nullptr, nullptr), 1);
    for (bool blocked : {true, false}) {
        SCOPED_TRACE(blocked);
        KxOglContext gl;
        gl.Reset(1);
        graphics_test::StartLitFrame(kSize);
        KxOaGLContext view;
        view.openGLContext = &gl;
        KxOcPrioritizedTraversal traversal(&view);
        // The context and the traversal point at each other; the traversal takes the context when
        // constructed, so this link can only be set afterwards.
        view.traversal = &traversal;
        // The traversal sees what the identity projection of the frame shows.
        KxLViewVolumeOrtho(&traversal.viewVolume, -1, 1, -1, 1, -1, 1);
        // Render uses this object only to read the error; the triangles reach GL through
        // view.openGLContext.
        KxTestRecordingGraphics graphics;
        partition->SetDrawingBlocked(blocked ? 1 : 0);
        partition->Render(&traversal, &graphics);
        EXPECT_EQ(view.shapeCount, blocked ? 0u : 2u);
        EXPECT_EQ(traversal.shapesDrawn, blocked ? 0u : 2u);
        // Each triangle's centre shows; the gap between them and the corners stay clear.
        EXPECT_EQ(Drawn(-0.5, -0.1), !blocked);
        EXPECT_EQ(Drawn(0.5, -0.1), !blocked);
        EXPECT_FALSE(Drawn(0, -0.1));
        EXPECT_FALSE(Drawn(0.95, 0.95));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        gl.Release();
    }
}

}  // namespace

}  // namespace partition_render_gl_test
