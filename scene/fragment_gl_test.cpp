/*
 * Checks against real OpenGL state that applying a shape's culling and clipping follows its closed
 * flag and its ignore-clip flag independently. One context with an enabled clip plane serves a
 * table of the four flag combinations, with a new shape for each row, and the enabled bits are
 * read back from GL.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include "graphics/opengl/context.h"
#include "scene/core_shape.h"
#include "testing/gl_context.h"

namespace fragment_gl_test {

namespace {

TEST(KxOaFragmentGl, CullingFollowsTheClosedFlagAndClippingTheUnclippedBit) {
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxOglContext::Init();
    KxOcTraversable::Init();
    {
        // The inner block ends the context's life before the components are terminated below.
        KxOglContext context;
        context.Reset(1);
        const double plane[4] = {1, 0, 0, 0};
        context.SetClipPlane(0, plane);
        context.clipPlaneCount = 1;
        // The plane is switched on beforehand, so the unclipped rows prove that it gets turned
        // off.
        context.ApplyClipPlanes();
        ASSERT_TRUE(glIsEnabled(GL_CLIP_PLANE0));
        // In this mode only closed shapes are culled.
        context.cullMode = 1;

        struct Case {
            bool closed;
            bool unclipped;
            bool culls;
            bool clips;
        };
        const Case cases[] = {
            {true, false, true, true},
            {false, false, false, true},
            {true, true, true, false},
            {false, true, false, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.closed << c.unclipped);
            auto* shape = new KxOaCoreShape;
            shape->SetShapeFlag(KxOaCoreShape::kClosed, c.closed);
            shape->SetFlag(KxOcBaseTraversable::eIgnoreClip, c.unclipped);
            shape->ApplyCullAndClip(&context);
            EXPECT_EQ(glIsEnabled(GL_CULL_FACE) == GL_TRUE, c.culls);
            EXPECT_EQ(glIsEnabled(GL_CLIP_PLANE0) == GL_TRUE, c.clips);
            delete shape;
        }
        // Cull mode 2 culls open shapes too.
        context.cullMode = 2;
        // A new shape is expected to be open, so culling here can come only from the mode.
        auto* open = new KxOaCoreShape;
        open->ApplyCullAndClip(&context);
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
        delete open;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        context.Release();
    }
    KxOcTraversable::Term();
    KxOglContext::Term();
}

}  // namespace

}  // namespace fragment_gl_test
