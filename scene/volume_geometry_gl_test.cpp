/*
 * Checks in a live OpenGL context that the wrapper and volume geometries set up culling and
 * lighting themselves, whatever was set before. Each test first brings the context into the
 * opposite state, partly through DrawBothSides, then draws and reads the state back from GL with
 * ReadCullState. The wrapper test also samples the state from inside the wrapped geometry's
 * drawing, through g_seen, which shows that the state is set before the call is forwarded. The
 * volume test adds the matrix and one depth sample, to show that something was drawn.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <array>

#include "graphics/opengl/context.h"
#include "graphics/opengl/prim.h"
#include "scene/volume_geometry.h"
#include "scene/volume_geometry_testing.h"
#include "testing/gl_context.h"

namespace volume_geometry_gl_test {

namespace {

using scene_test::ForwardedGeometry;

struct CullState {
    bool culling;
    GLint face;
    GLint twoSided;
};

// A global because onRender is a plain function pointer: the lambda that fills this can capture
// nothing.
CullState g_seen = {false, 0, 0};

CullState ReadCullState() {
    CullState state = {glIsEnabled(GL_CULL_FACE) == GL_TRUE, 0, 0};
    glGetIntegerv(GL_CULL_FACE_MODE, &state.face);
    glGetIntegerv(GL_LIGHT_MODEL_TWO_SIDE, &state.twoSided);
    return state;
}

// Both faces drawn, front faces culled and two-sided lighting: what an open shape left behind.
void DrawBothSides(KxOglContext* context) {
    context->SetCullFace(0);
    context->SetTwoSidedLighting(true);
    glCullFace(GL_FRONT);
}

std::array<double, 16> ModelView() {
    std::array<double, 16> m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
    return m;
}

class KxOaVolumeGeometryGl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_gl.IsCurrent());
        KxOglContext::Init();
        KxOglPrim::Init();
        KxOaExGeometry::Initialise();
        m_context = new KxOglContext;
        m_context->Reset(1);
    }
    void TearDown() override {
        // Asked first, so that an error raised by the test's drawing is reported before the
        // clean-up makes calls of its own.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        m_context->Release();
        delete m_context;
        KxOaExGeometry::Terminate();
        KxOglPrim::Term();
        KxOglContext::Term();
    }

    // A member, so the GL context exists before SetUp runs and outlives TearDown, both of which
    // need it.
    KxTestGLContext m_gl;
    KxOglContext* m_context = nullptr;
};

TEST_F(KxOaVolumeGeometryGl, WrappersCullBackFacesWithOneSidedLightingBeforeDrawing) {
    auto* inner = new ForwardedGeometry;
    inner->AddRef();
    inner->onRender = [](KxOglContext*) { g_seen = ReadCullState(); };
    KxOaGLWrapperGeometry wrapper(inner);
    for (bool arrays : {false, true}) {
        SCOPED_TRACE(arrays);
        DrawBothSides(m_context);
        // Seeded with values the checks below reject, so a wrapper that does not reach the inner
        // geometry fails.
        g_seen = {false, 0, 1};
        if (arrays) {
            KxOglVertexData data;
            wrapper.RenderArray(m_context, &data);
        } else {
            wrapper.Render(m_context);
        }
        EXPECT_TRUE(g_seen.culling);
        EXPECT_EQ(g_seen.face, GL_BACK);
        EXPECT_EQ(g_seen.twoSided, GL_FALSE);
        const CullState after = ReadCullState();
        EXPECT_TRUE(after.culling);
        EXPECT_EQ(after.face, GL_BACK);
        EXPECT_EQ(after.twoSided, GL_FALSE);
    }
    EXPECT_EQ(inner->rendered, 1);
    EXPECT_EQ(inner->renderedArrays, 1);
    KxOglNode::Release(inner);
}

TEST_F(KxOaVolumeGeometryGl, VolumesDrawClosedAndLitAndKeepTheMatrix) {
    auto* volume = new KxOaVolumeGeometry;
    volume->AddRef();
    // Along y and against y are the special directions for the ellipsoid: its sphere is stretched
    // along y, and turning y onto the opposite direction has no unique rotation axis.
    const struct {
        const char* name;
        int32_t mode;
        double height;
        KxLVec3f axis;
    } cases[] = {
        {"sphere", 0, 0.5, {0, 1, 0}},
        {"capsule", 0, 1.6, {0, 1, 0}},
        {"ellipsoid along x", 1, 1.6, {1, 0, 0}},
        {"ellipsoid along y", 1, 1.6, {0, 1, 0}},
        {"ellipsoid upside down", 1, 1.6, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With the radius 0.4, the height 0.5 is below the width 0.8 and gives a sphere, while 1.6
        // leaves a cylinder part of 0.8.
        volume->SetVolume(c.mode, 0.4, c.height, {0, 0, 0}, c.axis);
        KxOaGLVolumeGeometry geometry(volume);
        DrawBothSides(m_context);
        // These three are also the reverse of what Render has to set.
        m_context->SetNormalize(true);
        m_context->SetFrontFace(GL_CW);
        m_context->SetLighting(false);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_DEPTH_TEST);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        const std::array<double, 16> before = ModelView();
        geometry.Render(m_context);
        EXPECT_EQ(ModelView(), before);
        EXPECT_FALSE(glIsEnabled(GL_NORMALIZE));
        GLint front = 0;
        glGetIntegerv(GL_FRONT_FACE, &front);
        EXPECT_EQ(front, GL_CCW);
        const CullState state = ReadCullState();
        EXPECT_TRUE(state.culling);
        EXPECT_EQ(state.face, GL_BACK);
        EXPECT_EQ(state.twoSided, GL_FALSE);
        EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
        // The volume covers the middle of the view, nearer than the far plane.
        GLfloat depth = 1.0f;
        // With identity matrices a point at z has the depth (z + 1) / 2, so the volume's range of
        // -0.4 to 0.4 gives 0.3 to 0.7.
        glReadPixels(8, 8, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        EXPECT_LT(depth, 1.0f);
        glDisable(GL_DEPTH_TEST);
    }
    KxOaBase::Release(volume);
}

}  // namespace

}  // namespace volume_geometry_gl_test
