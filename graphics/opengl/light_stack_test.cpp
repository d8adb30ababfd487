/*
 * Runs the light stack in an OpenGL context and reads the resulting state back from GL. One test
 * follows a set from BeginLights to EndLights, the other goes on using the stack after its base
 * set is popped. The runtime scope and the context are declared before the stack and so outlive
 * it.
 */
#include "graphics/opengl/light_stack.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "testing/gl_context.h"
#include "testing/runtime_scope.h"

namespace light_stack_test {

namespace {

TEST(KxOglLightStack, AmbientAndHeadLights) {
    KxTestRuntimeScope runtime;
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(0, 0, -10);
    KxOglLightStack stack;
    EXPECT_EQ(stack.GetDepth(), 1);
    EXPECT_EQ(stack.GetCurrent(), nullptr);
    stack.BeginLights({0, 0, 0});
    stack.AddAmbientLight({0.25, 0.5, 0.75});
    // Replaces the ambient colour that AddAmbientLight left in the filling record, so the head
    // light adds no ambient of its own.
    stack.SetLightColours({0, 0, 0}, {0.5, 0.5, 0.5}, {1, 1, 1});
    stack.AddHeadLight();
    stack.EndLights();
    EXPECT_EQ(stack.GetCurrent(), nullptr);
    ASSERT_EQ(stack.GetTop()->GetCount(), 2);

    float ambient[4] = {};
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    EXPECT_EQ(ambient[0], 0.25f);
    EXPECT_EQ(ambient[2], 0.75f);
    EXPECT_EQ(ambient[3], 1.0f);
    // The ambient record enables no light; the head light shines along the view from the eye.
    EXPECT_EQ(glIsEnabled(GL_LIGHT0), GL_FALSE);
    EXPECT_EQ(glIsEnabled(GL_LIGHT1), GL_TRUE);
    float position[4] = {};
    glGetLightfv(GL_LIGHT1, GL_POSITION, position);
    EXPECT_EQ(position[2], 1.0f);
    EXPECT_EQ(position[3], 0.0f);
    float diffuse[4] = {};
    glGetLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    EXPECT_EQ(diffuse[1], 0.5f);
    EXPECT_EQ(diffuse[3], 1.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(KxOglLightStack, PoppingTheBaseSetLeavesAnEmptyStack) {
    KxTestRuntimeScope runtime;
    KxTestGLContext gl;
    ASSERT_TRUE(gl.IsCurrent());
    KxOglLightStack stack;
    stack.PopLights();
    EXPECT_EQ(stack.GetDepth(), 0);
    EXPECT_EQ(stack.GetTop(), nullptr);
    // There is no set to open, so the current pointer stays null and the calls that follow return
    // without effect.
    stack.BeginLights({0, 0, 0});
    stack.AddPointLight({1, 2, 3}, {1, 0, 0}, false);
    stack.EndLights();
    stack.PopLights();
    EXPECT_EQ(stack.GetDepth(), 0);
}

}  // namespace

}  // namespace light_stack_test
