/*
 * Checks the graphics object against OpenGL itself: state is read back, calls are counted in a
 * log, points are followed through feedback mode, and pixels are read from a 16 by 16 picture.
 * Passes, matrix pushes and light sets are opened and closed in pairs, and much of the checking is
 * about what an opening sets and what its closing restores. The context also keeps a shadow of the
 * OpenGL state; tests that call Reset(1) change state by both routes to show that the shadow keeps
 * up. Vertices leave as floats relative to the camera, so many expected values subtract its
 * position.
 */
#include "graphics/opengl/opengl_graphics.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/appearance/image.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/light_stack.h"
#include "graphics/opengl/opengl_graphics_testing.h"
#include "graphics/opengl/opengl_options.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "runtime/component.h"
#include "runtime/option_set.h"
#include "testing/gl_call_log.h"

namespace opengl_graphics_test {

namespace {

using opengl_graphics_testing::GraphicsTest;

// The window coordinates OpenGL's feedback mode gives the points drawn by draw.
template <typename F>
std::vector<float> Feedback(F draw) {
    // In the GL_3D format a point takes four values, a token and then x, y and z, so 64 floats
    // hold 16 points. OpenGL must be given the buffer before feedback mode starts, and the buffer
    // must live until the mode ends.
    std::vector<GLfloat> buffer(64);
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    // Going back to GL_RENDER returns the number of values written, or a negative number if the
    // buffer overflowed. In that case the loop does not run and the result is empty, which the
    // caller's size check catches.
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<float> out;
    for (GLint i = 0; i + 3 < n; i += 4) {
        EXPECT_EQ(buffer[size_t(i)], GLfloat(GL_POINT_TOKEN));
        out.insert(out.end(), {buffer[size_t(i) + 1], buffer[size_t(i) + 2], buffer[size_t(i) + 3]});
    }
    return out;
}

GLint TextureEnvMode() {
    GLint mode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
    return mode;
}

// Gives the arguments of the first glVertex3f in the log. If there is none, it records a failure
// and returns an empty list, and the calling test runs on.
std::vector<double> VertexOf(const KxTestGLCallLog& log) {
    for (const KxTestGLCall& call : log.GetCalls())
        if (call.name == "glVertex3f") return call.args;
    ADD_FAILURE() << "no vertex in\n" << log.ToString();
    return {};
}

TEST(KxOglOpenGLGraphicsComponent, StartsTheOptionsAndTheImageStore) {
    KxOglOpenGLGraphics::Init();
    EXPECT_NE(KxUComponent::Find("KxOglOpenGLGraphics"), nullptr);
    EXPECT_GE(KxOglOpenGLGraphics::IsInitialised(), 1);
    EXPECT_GE(KxOglImageStore::IsInitialised(), 1);
    EXPECT_GE(KxOglOpenGLOptions::IsInitialised(), 1);
    // The zero counts below hold only if nothing else still has these components started, so tests
    // must pair their Init and Term calls.
    KxOglOpenGLGraphics::Term();
    EXPECT_EQ(KxUComponent::Find("KxOglOpenGLGraphics"), nullptr);
    EXPECT_EQ(KxOglImageStore::IsInitialised(), 0);
    EXPECT_EQ(KxOglOpenGLOptions::IsInitialised(), 0);
}

class KxOglOpenGLGraphicsTest : public GraphicsTest {};

TEST_F(KxOglOpenGLGraphicsTest, ConstructionBindsTheContextAndPushesTheBaseEntries) {
    ASSERT_TRUE(m_gl.IsCurrent());
    EXPECT_EQ(Context().graphics, &G());
    EXPECT_EQ(G().GetOglContext(), &Context());
    // Depth 1 and not 0: the state and light stacks hold a base entry from construction on, which
    // surplus pops leave in place.
    EXPECT_EQ(G().GetStateDepth(), 1);
    EXPECT_EQ(G().GetCurrentState().depth2D, 0.0);
    EXPECT_EQ(G().GetLightStack().GetDepth(), 1);
    EXPECT_EQ(G().GetMaxLights(), Integer(GL_MAX_LIGHTS));
    EXPECT_EQ(G().GetLightStack().GetMaxLights(), G().GetMaxLights());
    EXPECT_EQ(G().GetNearClipOffset(), 1e-7);
    EXPECT_FALSE(G().IsTextured());
}

TEST_F(KxOglOpenGLGraphicsTest, FixedAnswersOfTheSingleBackEnd) {
    EXPECT_TRUE(G().HasOglContext());
    EXPECT_FALSE(G().HasAlternateContext());
    EXPECT_EQ(G().GetAlternateContext(), nullptr);
    EXPECT_EQ(G().ReservedQueryA(), 0);
    EXPECT_EQ(G().ReservedQueryB(), 0);
    EXPECT_EQ(G().GetBackendLight(&G(), nullptr), nullptr);
    EXPECT_FALSE(G().SupportsBackendBackground(nullptr, 16, 16));
    KxTestGLCallLog log;
    G().ReservedHookA();
    G().ReservedHookB();
    G().SetAlternateMode(true);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
}

TEST(KxOglOpenGLGraphicsNearClip, AutomaticByDepthBitsElseTheOption) {
    KxOglOpenGLGraphics::Init();
    EXPECT_EQ(KxOglOpenGLGraphics::DefaultNearClipOffset(24), 1e-7);
    EXPECT_EQ(KxOglOpenGLGraphics::DefaultNearClipOffset(16), 1e-5);
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("interface.display.opengl.features.near_clip_offset", 2));
    // Option 2 multiplies 0.1 in twice. The expected value is built the same way because the
    // comparison is exact, and 0.1 * 0.1 in double is not quite 0.01.
    EXPECT_EQ(KxOglOpenGLGraphics::DefaultNearClipOffset(24), 1.0 * 0.1 * 0.1);
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("interface.display.opengl.features.near_clip_offset", 0));
    EXPECT_EQ(KxOglOpenGLGraphics::DefaultNearClipOffset(16), 0.0);
    // The option is global, so it must not stay at 0 when the test ends: the construction test
    // expects an offset of 1e-7.
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("interface.display.opengl.features.near_clip_offset", -1));
    KxOglOpenGLGraphics::Term();
}

// ---- model offset ----

TEST_F(KxOglOpenGLGraphicsTest, FarPointsReachOpenGLRelativeToTheCamera) {
    // A float near 1e7 steps by 1, so 1e7 + 0.25 sent as it is would lose its fraction.
    // Subtracting the camera in double first leaves 0.25, which a float holds exactly.
    G().camera.position = {1e7, 1e7, 10};
    G().BeginPass3D();
    KxTestGLCallLog log;
    G().DrawPoint3D({1e7 + 0.25, 1e7, 0});
    EXPECT_EQ(VertexOf(log), (std::vector<double>{0.25, 0, -10}));

    // A push and pop around a translation gives back the offset bit for bit.
    G().Translate({0.125, 3e-9, 7});
    log.Clear();
    G().DrawPoint3D({1e7 + 0.3, 1e7 + 1e-3, 1.1});
    const std::vector<double> before = VertexOf(log);
    const KxLVec3f offset = G().GetCurrentState().offset;
    // Undoing the translation by adding its negative could leave rounding errors, as a double near
    // 1e7 steps by about 2e-9. Exact equality after the pop calls for an offset that was saved and
    // put back.
    G().PushMatrix();
    G().Translate({123.456, -1e-5, 0.1});
    G().PopMatrix();
    log.Clear();
    G().DrawPoint3D({1e7 + 0.3, 1e7 + 1e-3, 1.1});
    EXPECT_EQ(VertexOf(log), before);
    EXPECT_EQ(G().GetCurrentState().offset.x, offset.x);
    EXPECT_EQ(G().GetCurrentState().offset.y, offset.y);
    EXPECT_EQ(G().GetCurrentState().offset.z, offset.z);
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, PureTranslationMovesOnlyTheOffset) {
    G().camera.position = {5, 6, 7};
    G().BeginPass3D();
    const std::vector<double> modelView = Doubles(GL_MODELVIEW_MATRIX, 16);
    KxLMatrix4f shift;
    const KxLVec3f t = {0.5, -2, 3};
    KxLMatrix4fSetTranslation(&shift, &t);
    // This matrix is nothing but a translation, so MultMatrix can add it to the offset and leave
    // OpenGL's matrix alone. The sum stays in double until the vertex is sent: (1, 1, 1) plus t
    // less the camera is (-3.5, -7, -3).
    G().MultMatrix(shift.m);
    EXPECT_EQ(Doubles(GL_MODELVIEW_MATRIX, 16), modelView);
    KxTestGLCallLog log;
    G().DrawPoint3D({1, 1, 1});
    EXPECT_EQ(VertexOf(log), (std::vector<double>{1 + 0.5 - 5, 1 - 2 - 6, 1 + 3 - 7}));
    G().EndPass3D();
}

// The same point through the graphics object and through plain OpenGL matrices (view rotation,
// camera translation, then the model matrix) lands on the same window position.
class KxOglOpenGLGraphicsMatrixTest : public GraphicsTest, public ::testing::WithParamInterface<int> {
protected:
    KxOglOpenGLGraphicsMatrixTest() : GraphicsTest(64) {}
};

TEST_P(KxOglOpenGLGraphicsMatrixTest, FeedbackMatchesPlainOpenGL) {
    KxNvCamera& camera = G().camera;
    camera.position = {3, -4, 40};
    const KxLVec3f tilt = KxLVec3fUnitOf({0.2, 1, 0.1});
    KxLRotationSetAxisAngle(&camera.rotation, &tilt, 0.05);
    camera.far = 200;
    KxLMatrix4f model;
    if (GetParam() == 0) {
        // Rotation with scale 3 and translation (5, 6, 7).
        KxLRotation q;
        const KxLVec3f axis = KxLVec3fUnitOf({1, 2, 3});
        KxLRotationSetAxisAngle(&q, &axis, 0.7);
        KxLMatrix4fSetRotation(&model, &q);
        // Columns are stored one after another, so indices 3, 7 and 11 form the bottom row and are
        // skipped. The other nine are the rotation, scaled here by 3; indices 12 to 14 take the
        // translation.
        for (int i = 0; i < 12; ++i)
            if (i % 4 != 3) model.m[i] *= 3;
        model.m[12] = 5, model.m[13] = 6, model.m[14] = 7;
    } else {
        const KxLVec3f flat = {1, 1, 0};
        KxLMatrix4fSetScale(&model, &flat);
    }
    const KxLVec3f points[] = {{0, 0, 0}, {0.5, 0.2, 0.1}, {-0.3, 0.4, 0.2}};

    G().BeginPass3D();
    G().Translate({0.5, 0.25, -1});
    if (GetParam() == 0)
        G().MultMatrix(model.m);
    else
        G().Scale({1, 1, 0});
    const std::vector<float> ours = Feedback([&] {
        for (const KxLVec3f& p : points) G().DrawPoint3D(p);
    });
    // Read while the pass is still open, because its end brings back the earlier projection. With
    // the same projection loaded below, the two ways can differ only in the model-view and the
    // offset.
    const std::vector<double> projection = Doubles(GL_PROJECTION_MATRIX, 16);
    G().EndPass3D();

    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(projection.data());
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    KxLVec3f axis;
    const double angle = KxLRotationGetAxisAngle(&camera.rotation, &axis);
    // glRotated takes degrees, hence the factor 180 / pi. The angle is negative because the view
    // undoes the camera's turn.
    glRotated(-angle * 57.29577951308232, axis.x, axis.y, axis.z);
    glTranslated(-camera.position.x, -camera.position.y, -camera.position.z);
    glTranslated(0.5, 0.25, -1);
    glMultMatrixd(model.m);
    const std::vector<float> plain = Feedback([&] {
        glBegin(GL_POINTS);
        for (const KxLVec3f& p : points) glVertex3d(p.x, p.y, p.z);
        glEnd();
    });
    ASSERT_EQ(ours.size(), 9u);
    ASSERT_EQ(plain.size(), 9u);
    // Each step is one point, and x and y are compared in pixels. The finiteness check matters for
    // the flattening case, whose matrix has no inverse: working through one would divide by zero.
    for (size_t i = 0; i < 9; i += 3) {
        EXPECT_TRUE(std::isfinite(ours[i]));
        EXPECT_NEAR(ours[i], plain[i], 0.001) << i;
        EXPECT_NEAR(ours[i + 1], plain[i + 1], 0.001) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(RotationAndFlattening, KxOglOpenGLGraphicsMatrixTest, ::testing::Values(0, 1));

TEST_F(KxOglOpenGLGraphicsTest, FlatteningScaleHandsOpenGLTheWholeMatrix) {
    G().camera.position = {2, 3, 4};
    G().BeginPass3D();
    G().Scale({1, 1, 0});
    // A scale with a zero in it cannot be undone, so the offset cannot be carried over to its
    // model side. It goes into OpenGL's matrix instead and starts again at zero; minus the camera
    // position then stands in elements 12 to 14, itself not flattened.
    EXPECT_EQ(G().GetCurrentState().offset.x, 0.0);
    EXPECT_EQ(G().GetCurrentState().offset.y, 0.0);
    EXPECT_EQ(G().GetCurrentState().offset.z, 0.0);
    const std::vector<double> m = Doubles(GL_MODELVIEW_MATRIX, 16);
    EXPECT_EQ(m[10], 0.0);
    EXPECT_EQ(m[12], -2.0);
    EXPECT_EQ(m[13], -3.0);
    EXPECT_EQ(m[14], -4.0);
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, RotateAboutAZeroAxisChangesNothing) {
    G().BeginPass3D();
    const std::vector<double> before = Doubles(GL_MODELVIEW_MATRIX, 16);
    KxTestGLCallLog log;
    G().Rotate(30, 0, 0, 0);
    EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    G().Rotate(90, 0, 0, 2);
    const std::vector<double> after = Doubles(GL_MODELVIEW_MATRIX, 16);
    EXPECT_NE(after, before);
    EXPECT_NEAR(after[1], 1.0, 1e-6);  // x goes to y
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, DepthFunctionZeroRestoresThatOfThePush) {
    G().BeginPass3D();
    // Set before the push, so GL_LEQUAL is the function the push saves. A later code of 0 brings
    // back this one and not OpenGL's default, GL_LESS.
    glDepthFunc(GL_LEQUAL);
    G().PushMatrix();
    G().SetDepthFunc(1);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_ALWAYS);
    G().SetDepthFunc(0);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    G().SetDepthFunc(7);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    glDepthFunc(GL_GREATER);
    G().PopMatrix();
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LEQUAL);
    G().EndPass3D();
}

// ---- passes ----

TEST_F(KxOglOpenGLGraphicsTest, Pass3DResetsTheStateAndEndBringsBackTheServerSide) {
    // A dirtied state.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glDisable(GL_BLEND);
    glDepthFunc(GL_GREATER);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glEnable(GL_LIGHTING);
    glEnableClientState(GL_VERTEX_ARRAY);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-3, 3, -2, 2, -5, 5);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslated(1, 2, 3);
    // Read back instead of computed, so that the comparison after the pass can be exact. The
    // settings made above differ from those the pass is to make, so a leftover would show.
    const std::vector<double> projection = Doubles(GL_PROJECTION_MATRIX, 16);
    const std::vector<double> modelView = Doubles(GL_MODELVIEW_MATRIX, 16);

    KxNvCamera& camera = G().camera;
    camera.aspect = 2;
    camera.near = 2;
    camera.far = 50;
    G().BeginPass3D();
    EXPECT_EQ(TextureEnvMode(), GL_DECAL);
    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_TRUE(Enabled(GL_BLEND));
    EXPECT_TRUE(Enabled(GL_DEPTH_TEST));
    EXPECT_FALSE(Enabled(GL_LIGHTING));
    EXPECT_FALSE(Enabled(GL_CULL_FACE));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_LESS);
    EXPECT_EQ(Integer(GL_LIGHT_MODEL_TWO_SIDE), 1);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
    EXPECT_EQ(Integer(GL_BLEND_SRC), GL_SRC_ALPHA);
    EXPECT_EQ(Integer(GL_BLEND_DST), GL_ONE_MINUS_SRC_ALPHA);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    EXPECT_FALSE(Enabled(GL_VERTEX_ARRAY));
    // The projection of the camera's window, a perspective one here.
    double l, r, b, t;
    ASSERT_TRUE(camera.GetWindow(&l, &r, &b, &t, 0));
    const double n = 2, f = 50;
    // The matrix glFrustum would make for this window, column by column. Elements 8 and 9 are 0
    // for a window centred on the view axis; with near 2 and far 50, element 10 is -52 / 48 and
    // element 14 is -200 / 48.
    const double frustum[16] = {2 * n / (r - l),
                                0,
                                0,
                                0,
                                0,
                                2 * n / (t - b),
                                0,
                                0,
                                (r + l) / (r - l),
                                (t + b) / (t - b),
                                -(f + n) / (f - n),
                                -1,
                                0,
                                0,
                                -2 * f * n / (f - n),
                                0};
    const std::vector<double> p = Doubles(GL_PROJECTION_MATRIX, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(p[size_t(i)], frustum[i], 1e-6 * (1 + std::fabs(frustum[i]))) << i;
    G().EndPass3D();

    EXPECT_TRUE(Enabled(GL_LIGHTING));
    EXPECT_FALSE(Enabled(GL_BLEND));
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_GREATER);
    EXPECT_EQ(TextureEnvMode(), GL_REPLACE);
    EXPECT_EQ(Integer(GL_LIGHT_MODEL_TWO_SIDE), 0);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    EXPECT_EQ(Doubles(GL_PROJECTION_MATRIX, 16), projection);
    EXPECT_EQ(Doubles(GL_MODELVIEW_MATRIX, 16), modelView);
    // Client state is not on the attribute stack.
    EXPECT_EQ(Integer(GL_UNPACK_ALIGNMENT), 1);
    EXPECT_FALSE(Enabled(GL_VERTEX_ARRAY));
    EXPECT_EQ(G().GetStateDepth(), 1);
}

TEST_F(KxOglOpenGLGraphicsTest, OrthographicCameraAndCameraWithoutWindow) {
    KxNvCamera& camera = G().camera;
    camera.projection = 1;
    camera.height = 4;
    G().BeginPass3D();
    std::vector<double> p = Doubles(GL_PROJECTION_MATRIX, 16);
    // A height of 4 fills the clip range from -1 to 1, so y is scaled by 2 / 4. Element 11 is 0
    // because an orthographic projection does not divide by depth; a perspective one has -1 there.
    EXPECT_NEAR(p[5], 2.0 / 4.0, 1e-7);
    EXPECT_EQ(p[11], 0.0);
    G().EndPass3D();
    // With near beyond far there is no window to project. The pass still begins, with the identity
    // as its projection.
    camera.near = 5;
    camera.far = 1;  // no window
    G().BeginPass3D();
    p = Doubles(GL_PROJECTION_MATRIX, 16);
    EXPECT_EQ(p, (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    G().EndPass3D();
}

// The pass's model-view is the camera's inverse rotation, the one ApplyCameraRotation issues.
TEST_F(KxOglOpenGLGraphicsTest, Pass3DTurnsTheViewByTheInverseCameraRotation) {
    const KxLVec3f axis = KxLVec3fUnitOf({1, -2, 0.5});
    KxLRotationSetAxisAngle(&G().camera.rotation, &axis, 0.8);
    G().BeginPass3D();
    const std::vector<double> pass = Doubles(GL_MODELVIEW_MATRIX, 16);
    // For the two matrices to agree, the camera rotation must start from an identity model-view
    // and not pile up on the one the pass has already applied.
    G().SetOrtho(-1, 1, -1, 1, -1, 1);
    G().ApplyCameraRotation();
    const std::vector<double> applied = Doubles(GL_MODELVIEW_MATRIX, 16);
    G().EndPass3D();
    // The camera's view direction becomes -z.
    const KxLVec3f view = G().camera.GetViewDir();
    for (int row = 0; row < 3; ++row) {
        const double z =
            view.x * pass[size_t(row)] + view.y * pass[size_t(4 + row)] + view.z * pass[size_t(8 + row)];
        EXPECT_NEAR(z, row == 2 ? -1.0 : 0.0, 1e-6) << row;
    }
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(applied[i], pass[i], 1e-6) << i;
}

TEST_F(KxOglOpenGLGraphicsTest, LightingGoesDirectlyToOpenGLWithoutAFrame) {
    G().EnableLighting(true);
    EXPECT_TRUE(Enabled(GL_LIGHTING));
    // From here on the context has a frame and its shadow filters calls. Reset has turned lighting
    // off, so the first enable goes out and the second, which changes nothing, is held back.
    Context().Reset(1);
    EXPECT_FALSE(Enabled(GL_LIGHTING));
    KxTestGLCallLog log;
    G().EnableLighting(true);
    G().EnableLighting(true);  // the shadow knows it now
    EXPECT_EQ(log.Count("glEnable", {GL_LIGHTING}), 1);
    EXPECT_EQ(Context().cachedLighting, 1);
    G().EnableBlending(false);
    G().EnableDepthTest(false);
    EXPECT_FALSE(Enabled(GL_BLEND));
    EXPECT_FALSE(Enabled(GL_DEPTH_TEST));
}

TEST_F(KxOglOpenGLGraphicsTest, ScreenPassMapsUnitsToPixels) {
    Clear();
    G().BeginScreenPass();
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_FLAT);
    EXPECT_EQ(Integer(GL_DEPTH_FUNC), GL_ALWAYS);
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    G().SetColour({1, 1, 1}, 1);
    G().DrawRectangle2D({2, 3}, {5, 7}, true);
    G().EndScreenPass();
    const std::vector<uint8_t> pixels = Pixels();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The rectangle runs from corner (2, 3) to corner (5, 7), and a pixel is lit if its
            // centre is inside. So x goes from 2 to 4, with centres 2.5 to 4.5, and y from 3 to 6.
            const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 6;
            EXPECT_EQ(Pixel(pixels, x, y)[0], inside ? 255 : 0) << x << ", " << y;
        }
}

TEST_F(KxOglOpenGLGraphicsTest, EndsWithoutBeginsIssueNothingAndDrawingGoesOn) {
    G().BeginPass3D();
    G().EndPass3D();
    {
        // A whole pass has run before this, so the surplus ends meet stacks that have been used
        // and are back at their base entries, which must survive.
        KxTestGLCallLog log;
        G().EndPass3D();
        G().EndScreenPass();
        G().EndOverlayPass();
        G().PopMatrix();
        G().PopLights();
        EXPECT_TRUE(log.GetCalls().empty()) << log.ToString();
    }
    EXPECT_EQ(G().GetStateDepth(), 1);
    EXPECT_EQ(G().GetLightStack().GetDepth(), 1);
    Clear();
    G().BeginScreenPass();
    G().SetColour({0, 1, 0}, 1);
    G().DrawRectangle2D({0, 0}, {4, 4}, true);
    G().EndScreenPass();
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_EQ(Pixel(pixels, 1, 1)[1], 255);
    EXPECT_EQ(Pixel(pixels, 5, 5)[1], 0);
}

TEST_F(KxOglOpenGLGraphicsTest, OverlayPassLeavesIdentityMatricesAndClipPlanesOff) {
    glEnable(GL_CLIP_PLANE0);
    glEnable(GL_CLIP_PLANE5);
    glMatrixMode(GL_PROJECTION);
    glOrtho(-2, 2, -2, 2, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    G().BeginOverlayPass();
    EXPECT_FALSE(Enabled(GL_CLIP_PLANE0));
    EXPECT_FALSE(Enabled(GL_CLIP_PLANE5));
    const std::vector<double> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(Doubles(GL_PROJECTION_MATRIX, 16), identity);
    EXPECT_EQ(Doubles(GL_MODELVIEW_MATRIX, 16), identity);
    G().EndOverlayPass();
    EXPECT_TRUE(Enabled(GL_CLIP_PLANE0));
    EXPECT_NE(Doubles(GL_PROJECTION_MATRIX, 16), identity);
}

// The context's shadow learns what the passes changed behind it.
TEST_F(KxOglOpenGLGraphicsTest, LightingOfOnePassDoesNotFoolTheNext) {
    Context().Reset(1);
    G().BeginPass3D();
    Context().SetLighting(true);
    EXPECT_TRUE(Enabled(GL_LIGHTING));
    // The end of the pass puts lighting back to off, while the shadow last saw it switched on. If
    // the shadow kept that belief, the EnableLighting(true) of the next pass would look redundant
    // and be dropped, leaving the scene unlit.
    G().EndPass3D();
    EXPECT_FALSE(Enabled(GL_LIGHTING));
    G().BeginPass3D();
    G().EnableLighting(true);
    EXPECT_TRUE(Enabled(GL_LIGHTING));
    EXPECT_EQ(Context().materialDirty, 1);
    EXPECT_EQ(Context().appearanceDirty, 1);
    EXPECT_EQ(Context().colourMaterialDirty, 1);
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, PointSizeSetDirectlyIsForgottenByTheShadow) {
    Context().Reset(1);
    G().BeginOverlayPass();
    G().SetPointSize(5);
    EXPECT_EQ(Integer(GL_POINT_SIZE), 5);
    // The size 5 was set from outside the context. A shadow that still held an earlier 1 would
    // take this call as redundant, and OpenGL would stay at 5.
    Context().SetPointSize(1);
    EXPECT_EQ(Integer(GL_POINT_SIZE), 1);
    // Once known again, an equal value issues nothing.
    KxTestGLCallLog log;
    Context().SetPointSize(1);
    EXPECT_EQ(log.Count("glPointSize"), 0);
    G().EndOverlayPass();
}

TEST_F(KxOglOpenGLGraphicsTest, ScreenPassFlatShadingAndClipPlaneDisablesReachTheShadow) {
    Context().Reset(1);
    G().BeginScreenPass();
    Context().SetShadeModel(GL_SMOOTH);
    EXPECT_EQ(Integer(GL_SHADE_MODEL), GL_SMOOTH);
    // The count tells the context how many planes to switch. It is set by hand here, with no plane
    // added, as only the switches are checked.
    Context().clipPlaneCount = 1;
    Context().EnableClipPlanes(true);
    // The shadow has to learn of this disable too; otherwise the next enable would look redundant
    // and the plane would stay off.
    G().EnableClipPlanes(false);
    EXPECT_FALSE(Enabled(GL_CLIP_PLANE0));
    Context().EnableClipPlanes(true);
    EXPECT_TRUE(Enabled(GL_CLIP_PLANE0));
    G().EndScreenPass();
}

// ---- depth, buffers, colours, hidden lines ----

TEST_F(KxOglOpenGLGraphicsTest, PolygonOffsetZeroOrMinusZeroTurnsItOff) {
    G().SetPolygonOffset(2.5);
    EXPECT_TRUE(Enabled(GL_POLYGON_OFFSET_FILL));
    GLfloat units = 0, factor = 0;
    glGetFloatv(GL_POLYGON_OFFSET_UNITS, &units);
    glGetFloatv(GL_POLYGON_OFFSET_FACTOR, &factor);
    EXPECT_EQ(units, 2.5f);
    EXPECT_EQ(factor, 1.0f);
    // Minus zero compares equal to zero, so it turns the offset off as well; a check of the sign
    // bit would treat it differently.
    G().SetPolygonOffset(-0.0);
    EXPECT_FALSE(Enabled(GL_POLYGON_OFFSET_FILL));
    G().SetPolygonOffset(1);
    G().SetPolygonOffset(0);
    EXPECT_FALSE(Enabled(GL_POLYGON_OFFSET_FILL));
}

TEST_F(KxOglOpenGLGraphicsTest, DepthRangeMaskAndStipple) {
    const double range[2] = {0.25, 0.75};
    G().SetDepthRange(range);
    double back[2] = {};
    G().GetDepthRange(back);
    EXPECT_EQ(back[0], 0.25);
    EXPECT_EQ(back[1], 0.75);
    G().SetDepthMask(false);
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_FALSE);
    // A clear obeys the depth mask, so with writing off it would have no effect. ClearDepth turns
    // the mask on and leaves it on.
    G().ClearDepth();
    EXPECT_EQ(Integer(GL_DEPTH_WRITEMASK), GL_TRUE);
    G().SetLineStipple(2, 0x0F0F);
    EXPECT_TRUE(Enabled(GL_LINE_STIPPLE));
    EXPECT_EQ(Integer(GL_LINE_STIPPLE_PATTERN), 0x0F0F);
    EXPECT_EQ(Integer(GL_LINE_STIPPLE_REPEAT), 2);
    // A pattern of all ones is a solid line, so stippling goes off. A repeat of 0 does the same,
    // and the call with repeat 3 turns stippling on in between so that the second change can be
    // seen.
    G().SetLineStipple(2, 0xFFFF);
    EXPECT_FALSE(Enabled(GL_LINE_STIPPLE));
    G().SetLineStipple(3, 0x00FF);
    G().SetLineStipple(0, 0x00FF);
    EXPECT_FALSE(Enabled(GL_LINE_STIPPLE));
    G().SetLineWidth(3);
    EXPECT_EQ(Integer(GL_LINE_WIDTH), 3);
    EXPECT_EQ(G().GetError(), 0);
}

TEST_F(KxOglOpenGLGraphicsTest, MaterialShininessIsScaledAndEmissionBlack) {
    // The last argument, 0.25, is scaled by 128, the largest exponent OpenGL accepts, and gives
    // 32. The 0.5 before it comes back as the alpha of the diffuse colour.
    G().SetMaterial({0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}, {0.7, 0.8, 0.9}, 0.5, 0.25);
    GLfloat v[4] = {};
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, v);
    EXPECT_EQ(v[1], 0.5f);
    EXPECT_EQ(v[3], 0.5f);
    glGetMaterialfv(GL_BACK, GL_SPECULAR, v);
    EXPECT_EQ(v[2], 0.9f);
    glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
    EXPECT_EQ(v[0], 32.0f);
    glGetMaterialfv(GL_FRONT, GL_EMISSION, v);
    EXPECT_EQ(v[0], 0.0f);
    EXPECT_EQ(v[3], 1.0f);
}

TEST_F(KxOglOpenGLGraphicsTest, HiddenLinePassHoldsLightingOffAndDrawsTrianglesOnly) {
    Context().Reset(1);
    Context().SetLighting(true);
    // The colour mask is off during this pass, so drawing can change depth but not the picture.
    // The polygon offset sets the filled faces apart from lines that lie at the same depth.
    G().BeginHiddenLinePass();
    EXPECT_FALSE(Enabled(GL_LIGHTING));
    EXPECT_EQ(Context().lightingAllowed, 0);
    EXPECT_EQ(Context().primitiveMask, 1);
    EXPECT_TRUE(Enabled(GL_POLYGON_OFFSET_FILL));
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[0], GL_FALSE);
    G().EndHiddenLinePass();
    // These settings live in the context and would outlast the pass; left at 0 and 1, they would
    // keep later drawing unlit and limited to triangles.
    EXPECT_EQ(Context().lightingAllowed, 1);
    EXPECT_EQ(Context().primitiveMask, 255);
    EXPECT_FALSE(Enabled(GL_POLYGON_OFFSET_FILL));
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_EQ(mask[3], GL_TRUE);
}

TEST_F(KxOglOpenGLGraphicsTest, TextureMatrixOperationsKeepTheModelViewSelected) {
    const KxLBox3f window = {{2, 4, 0}, {6, 4, 1}};  // no height: y scales by 1
    // The width of 4 gives a scale of 1 / 4 and a shift of -2 / 4 = -0.5. The height is 0, where a
    // scale of 1 avoids dividing by zero and leaves the shift at -4.
    G().SetTextureWindow(window);
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    std::vector<double> m = Doubles(GL_TEXTURE_MATRIX, 16);
    EXPECT_EQ(m[0], 0.25);
    EXPECT_EQ(m[5], 1.0);
    EXPECT_EQ(m[12], -0.5);
    EXPECT_EQ(m[13], -4.0);
    G().ScaleTexture(2, 3);
    G().TranslateTexture(1, 1);
    G().RotateTexture(90);
    const double identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 0, 1};
    // The load replaces the whole matrix, so nothing of the scale, shift and turn before it may
    // remain.
    G().LoadTextureMatrix(identity);
    m = Doubles(GL_TEXTURE_MATRIX, 16);
    EXPECT_EQ(m[12], 7.0);
    EXPECT_EQ(m[0], 1.0);
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_MODELVIEW);
    double projection[16], modelView[16];
    G().SetPerspective(-1, 1, -1, 1, 1, 10);
    G().TranslateView({0, 0, -3});
    G().GetMatrices(projection, modelView);
    EXPECT_EQ(projection[11], -1.0);
    EXPECT_EQ(modelView[14], -3.0);
    G().SetViewport(1, 2, 3, 4);
    std::vector<double> viewport = Doubles(GL_VIEWPORT, 4);
    EXPECT_EQ(viewport, (std::vector<double>{1, 2, 3, 4}));
}

// ---- lights ----

TEST_F(KxOglOpenGLGraphicsTest, PointLightsBeyondTheMaximumAreDropped) {
    // The numbers below are written for eight lights, so the test stops here if OpenGL offers
    // another count.
    ASSERT_EQ(Integer(GL_MAX_LIGHTS), 8);
    G().camera.position = {10, 20, 30};
    G().BeginPass3D();
    G().BeginLights();
    EXPECT_NE(G().GetCurrentLights(), nullptr);
    for (int i = 0; i < 10; ++i) G().AddPointLight({double(i), 1, 2}, {1, 0, 0}, false);
    G().EndLights();
    EXPECT_EQ(G().GetCurrentLights(), nullptr);
    EXPECT_TRUE(Enabled(GL_LIGHTING));
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(Enabled(GLenum(GL_LIGHT0 + i))) << i;
        GLfloat p[4] = {};
        glGetLightfv(GLenum(GL_LIGHT0 + i), GL_POSITION, p);
        // Positions go out relative to the camera: light i at (i, 1, 2) less (10, 20, 30) gives (i
        // - 10, -19, -28). The fourth value, 1, marks a light at a point, where 0 would mean a
        // direction.
        EXPECT_EQ(p[0], float(i - 10));
        EXPECT_EQ(p[1], -19.0f);
        EXPECT_EQ(p[2], -28.0f);
        EXPECT_EQ(p[3], 1.0f);
    }
    // A shorter set has to switch off the lights that the longer one left on, here 3 to 7.
    G().BeginLights();
    for (int i = 0; i < 3; ++i) G().AddPointLight({0, 0, 0}, {1, 0, 0}, false);
    G().EndLights();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Enabled(GLenum(GL_LIGHT0 + i)), i < 3) << i;
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, AmbientRecordLeavesItsLightAlone) {
    G().BeginPass3D();
    // An ambient record goes into the light model's ambient colour and needs no OpenGL light.
    // GL_LIGHT0 must keep whatever switch it had, so the test runs once with it on and once with
    // it off.
    for (bool enabled : {true, false}) {
        KxOglOpenGLGraphics::EnableCap(GL_LIGHT0, enabled);
        G().BeginLights();
        G().AddAmbientLight({0.25, 0.5, 0.75});
        G().EndLights();
        EXPECT_EQ(Enabled(GL_LIGHT0), enabled);
        GLfloat ambient[4] = {};
        glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
        EXPECT_EQ(ambient[1], 0.5f);
        EXPECT_EQ(ambient[3], 1.0f);
        EXPECT_FALSE(Enabled(GL_LIGHT1));
    }
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, HeadLightAndSpotLight) {
    G().camera.position = {1, 2, 3};
    const KxLVec3f axis = KxLVec3fUnitOf({1, 1, 0});
    KxLRotationSetAxisAngle(&G().camera.rotation, &axis, 1.1);
    G().BeginPass3D();
    G().Rotate(40, 0, 1, 0);
    G().BeginLights();
    G().SetLightColours({0.1, 0.1, 0.1}, {0.5, 0.6, 0.7}, {1, 1, 1});
    G().AddHeadLight();
    // OpenGL takes the cutoff in degrees, so pi / 4 becomes 45. The 0.5 after it is scaled by 128
    // to an exponent of 64, and the middle number of (1, 0.5, 0.25) comes back as the linear
    // attenuation.
    G().AddSpotLight({0, 0, 0}, {1, 0.5, 0.25}, {0, 0, -1}, 3.14159265358979323846 / 4, 0.5, true);
    G().EndLights();
    GLfloat v[4] = {};
    glGetLightfv(GL_LIGHT0, GL_POSITION, v);
    // A head light belongs to the viewer, so its direction is fixed in eye coordinates. It reads
    // back as exactly (0, 0, 1, 0) although camera and model are turned; sent under the current
    // model-view, it would have been turned with them.
    EXPECT_EQ(std::vector<float>(v, v + 4), (std::vector<float>{0, 0, 1, 0}));
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, v);
    EXPECT_EQ(v[2], 0.7f);
    glGetLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, v);
    EXPECT_NEAR(v[0], 45.0f, 1e-4);
    glGetLightfv(GL_LIGHT1, GL_SPOT_EXPONENT, v);
    EXPECT_EQ(v[0], 64.0f);
    glGetLightfv(GL_LIGHT1, GL_LINEAR_ATTENUATION, v);
    EXPECT_EQ(v[0], 0.5f);
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, PopLightsAppliesTheSetBelow) {
    G().BeginPass3D();
    G().BeginLights();
    for (int i = 0; i < 4; ++i) G().AddDirectionalLight({0, 0, -1}, false);
    G().EndLights();
    // The push sets the four lights aside before a set of one replaces them. Light 3 goes off with
    // the new set, and it can come back only because the pop sends the old set to OpenGL again.
    G().PushLights();
    G().BeginLights();
    G().AddHeadLight();
    G().EndLights();
    EXPECT_FALSE(Enabled(GL_LIGHT3));
    G().PopLights();
    EXPECT_TRUE(Enabled(GL_LIGHT3));
    GLfloat p[4] = {};
    glGetLightfv(GL_LIGHT3, GL_POSITION, p);
    EXPECT_EQ(p[2], 1.0f);  // minus the direction
    EXPECT_EQ(p[3], 0.0f);
    G().PopLights();  // the base set stays
    EXPECT_EQ(G().GetLightStack().GetDepth(), 1);
    G().EndPass3D();
}

// ---- clip planes ----

TEST_F(KxOglOpenGLGraphicsTest, ClipPlaneInModelCoordinatesFarFromTheOrigin) {
    Clear();
    G().camera.position = {1e7, 0, 10};
    G().BeginPass3D();
    G().SetColour({1, 1, 1}, 1);
    G().DrawRectangle3D({1e7 - 100, -100, 0}, {200, 0, 0}, {0, 200, 0}, true);
    EXPECT_EQ(CountLit(Pixels()), 256);
    Clear();
    G().ResetClipPlanes();
    // The plane keeps points whose x, in model coordinates, is at least 1e7. The camera sits at
    // that x, so the right half of the picture stays: 8 of 16 columns, or 128 pixels.
    G().AddClipPlane({{1, 0, 0}, 1e7});
    G().ApplyClipPlanes();
    EXPECT_TRUE(Enabled(GL_CLIP_PLANE0));
    G().DrawRectangle3D({1e7 - 100, -100, 0}, {200, 0, 0}, {0, 200, 0}, true);
    const std::vector<uint8_t> pixels = Pixels();
    EXPECT_EQ(CountLit(pixels), 128);
    EXPECT_EQ(Pixel(pixels, 12, 8)[0], 255);
    EXPECT_EQ(Pixel(pixels, 3, 8)[0], 0);
    G().EnableClipPlanes(false);
    EXPECT_FALSE(Enabled(GL_CLIP_PLANE0));
    G().EnableClipPlanes(true);
    EXPECT_TRUE(Enabled(GL_CLIP_PLANE0));
    G().EndPass3D();
}

TEST_F(KxOglOpenGLGraphicsTest, AtMostSixClipPlanes) {
    ASSERT_GE(Integer(GL_MAX_CLIP_PLANES), 6);
    G().BeginPass3D();
    G().ResetClipPlanes();
    // Planes 6 and 7 find no room and are dropped. Plane i is given the distance -i, and the
    // equation's last term is minus the distance, so plane 5 reads back as 5.
    for (int i = 0; i < 8; ++i) G().AddClipPlane({{0, 0, 1}, -double(i)});
    EXPECT_EQ(G().GetClipPlaneCount(), 6);
    G().ApplyClipPlanes();
    EXPECT_EQ(Context().clipPlaneCount, 6);
    // Goes through each plane OpenGL offers, so that a seventh one switched on by mistake would
    // show.
    for (int i = 0; i < Integer(GL_MAX_CLIP_PLANES); ++i)
        EXPECT_EQ(Enabled(GLenum(GL_CLIP_PLANE0 + i)), i < 6) << i;
    double equation[4] = {};
    glGetClipPlane(GL_CLIP_PLANE5, equation);
    EXPECT_EQ(equation[3], 5.0);
    G().ResetClipPlanes();
    EXPECT_EQ(G().GetClipPlaneCount(), 0);
    G().EndPass3D();
}

}  // namespace

}  // namespace opengl_graphics_test
