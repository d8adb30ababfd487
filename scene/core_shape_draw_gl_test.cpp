/*
 * Draws, occlusion-tests and picks core shapes in a small real OpenGL context and checks the
 * pixels, GL calls and hits that come back. The fixture builds a shape from a geometry, a
 * reference and a transform, and owns it until the test ends. Drawing tests send a shape either
 * through the render state or straight to the GL stack and compare the two frames byte by byte, so
 * each frame starts from a fresh context wrapper. Picking tests share one narrow box volume on the
 * z axis, and the loading tests put a scripted page file on a test clock behind the reference.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/paging_testing.h"
#include "graphics/geometry/render_state.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/occlusion/software_depth_buffer.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/frame_testing.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "scene/core_shape.h"
#include "scene/core_shape_draw.h"
#include "scene/core_shape_testing.h"
#include "testing/gl_call_log.h"
#include "testing/gl_context.h"
#include "viewer/culling_testing.h"
#include "viewer/pick_traversal.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_context.h"

namespace core_shape_draw_gl_test {

namespace {

// Side of the square frame in pixels; a readback is 32 * 32 * 4 = 4096 bytes.
constexpr int kSize = 32;

// Brings the components up in one order and takes them down in the reverse order. The GL context
// is a member initialised before the constructor body and destroyed after the destructor body, so
// it outlives both.
class KxOaCoreShapeDrawing : public ::testing::Test {
protected:
    KxOaCoreShapeDrawing() : m_gl(kSize, kSize) {
        KxOglGeometry::Init();
        KxOglContext::Init();
        KxOcTraversable::Init();
        KxOaCoreShape::Initialise();
        KxOaGLContext::Init();
    }
    ~KxOaCoreShapeDrawing() override {
        // Shapes go first, while the components they depend on are still initialised.
        for (KxOaCoreShape* shape : m_shapes) delete shape;
        KxOaGLContext::Term();
        KxOaCoreShape::Terminate();
        KxOcTraversable::Term();
        KxOglContext::Term();
        KxOglGeometry::Term();
    }

    static KxOglTriStripSet* Triangle(float cx, float cy, float cz) {
        return scene_test::MakeTriangleStrip(cx, cy, cz);
    }

    // A shape over the geometry, placed by transform; the reference's origin is origin.
    KxOaCoreShape* Shape(KxOglGeometry* geometry, const KxLTransform3f& transform,
                         const double origin[3] = nullptr) {
        // The reference gets this fixed box whatever the geometry is, so a shape without geometry
        // still has bounds.
        const float box[6] = {-1, -1, -1, 1, 1, 1};
        KxOglGeomRef* reference = scene_test::MakeReference(box, origin);
        // A null geometry leaves the reference empty, which is how the loading tests make an
        // unloaded shape.
        if (geometry) reference->SetGeometry(geometry);
        auto* shape = new KxOaCoreShape;
        shape->SetGeometryRef(reference);
        // Drops the local hold on the reference; the shape goes on using it through
        // GetGeometryRef.
        KxOglNode::Release(reference);
        // The transform must follow the reference, because SetTransform compares a translation
        // with the reference's origin to choose origin placement. In the other order the origin
        // would still read as zero.
        shape->SetTransform(&transform);
        m_shapes.push_back(shape);
        return shape;
    }

    static std::vector<unsigned char> Pixels() {
        std::vector<unsigned char> pixels(kSize * kSize * 4);
        // Waits until the drawing has completed before the frame is read back.
        glFinish();
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // Counts pixels whose colour differs from the first one, the bottom left corner of the frame.
    // The corner must therefore stay background; alpha is ignored. Tests ask for more than 20 such
    // pixels, so a few stray ones do not pass for a triangle.
    static int32_t DrawnPixels(const std::vector<unsigned char>& pixels) {
        int32_t n = 0;
        for (size_t i = 0; i < pixels.size(); i += 4)
            if (pixels[i] != pixels[0] || pixels[i + 1] != pixels[1] || pixels[i + 2] != pixels[2]) ++n;
        return n;
    }

    // The shape drawn alone with origin shift, through the render state or the GL stack.
    std::vector<unsigned char> Draw(KxOaCoreShape* shape, const KxLVec3f& shift, bool throughState) {
        // Wrapper, render state and view are made anew for each call, so one draw cannot lean on
        // state cached by the one before.
        KxOglContext gl;
        gl.Reset(1);
        graphics_test::StartLitFrame(kSize);
        KxOglRenderState state(&gl);
        KxOaGLContext view;
        view.openGLContext = &gl;
        view.renderState = &state;
        view.originShift = shift;
        if (throughState) {
            shape->Render(&view);
        } else {
            shape->RenderGL(&view);
        }
        // Read back before the wrapper is released, and before the error check, so that an error
        // raised by the readback is caught too.
        std::vector<unsigned char> pixels = Pixels();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        gl.Release();
        return pixels;
    }

    KxTestGLContext m_gl;
    std::vector<KxOaCoreShape*> m_shapes;
};

// Applies the linear part first and the translation after it, so x, y and z are neither turned nor
// scaled: a scale of 20 with z = -10 ends up at -10, not -200. The traits must describe the matrix
// truthfully, since they are passed along with it unchecked here.
KxLTransform3f Linear(const KxLMatrix3f& m, uint32_t traits, double x, double y, double z) {
    KxLTransform3f t;
    KxLTransform3f::MultiplyLinear(&t, &m, traits);
    const KxLVec3f v = {x, y, z};
    KxLTransform3f::Translate(&t, &v);
    return t;
}

// Near 1e7 neighbouring floats are 1 apart, so 0.25 survives only if the shift is added in double
// precision before anything is narrowed: (1e7 + 0.25) - 1e7 = 0.25, the near shape's place.
TEST_F(KxOaCoreShapeDrawing, AFarShapeDrawnAgainstAFarOriginGivesThePixelsOfANearOne) {
    KxOaCoreShape* far = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(1e7 + 0.25, 0, 0));
    KxOaCoreShape* near = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0.25, 0, 0));
    const std::vector<unsigned char> expected = Draw(near, {0, 0, 0}, false);
    // Guards the comparisons below: two blank frames would also be equal.
    ASSERT_GT(DrawnPixels(expected), 20);
    EXPECT_EQ(Draw(far, {-1e7, 0, 0}, false), expected);
    EXPECT_EQ(Draw(far, {-1e7, 0, 0}, true), expected);
}

// Runs one triangle through a translation, a rotation, a scaled rotation, a general matrix and an
// origin placement, and expects both drawing routes to agree on each.
TEST_F(KxOaCoreShapeDrawing, RenderAndRenderGLDrawEqualPixelsForEveryPlacement) {
    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&q, &axis, 0.7);
    KxLMatrix3f rotation, scale, scaledRotation, general;
    KxLMatrix3fSetRotation(&rotation, &q);
    KxLMatrix3fSetUniformScale(&scale, 0.6);
    KxLMatrix3fMultiply(&scaledRotation, &scale, &rotation);
    const KxLVec3f uneven = {1.2, 0.5, 1};
    KxLMatrix3fSetScale(&general, &uneven);
    // Equal to the translation of the last case, which makes that shape drop its run transform and
    // use the reference's origin instead.
    const double origin[3] = {0.2, -0.1, 0};
    struct Case {
        const char* name;
        KxOaCoreShape* shape;
    };
    const Case cases[] = {
        {"translation", Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0.1, 0.2, 0))},
        {"rotation", Shape(Triangle(0, 0, 0), Linear(rotation, eKxLTraitsRotation, 0.1, 0, 0))},
        {"scaled rotation",
         Shape(Triangle(0, 0, 0),
               Linear(scaledRotation, eKxLTraitsRotation | eKxLTraitsUniformScale, 0, 0.1, 0))},
        {"matrix", Shape(Triangle(0, 0, 0), Linear(general, eKxLTraitsGeneralLinear, -0.1, 0, 0))},
        {"origin", Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0.2, -0.1, 0), origin)},
    };
    // Confirms that the last case really exercises origin placement; otherwise it would only
    // repeat the first one.
    EXPECT_TRUE(cases[4].shape->HasOriginPlacement());
    EXPECT_EQ(cases[4].shape->runTransform, nullptr);
    // The shift of 0.05 is not zero, so a route that left it out would give different pixels.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<unsigned char> viaState = Draw(c.shape, {0.05, 0, 0}, true);
        EXPECT_GT(DrawnPixels(viaState), 20);
        EXPECT_EQ(Draw(c.shape, {0.05, 0, 0}, false), viaState);
    }
}

TEST_F(KxOaCoreShapeDrawing, OneMirrorFlagTurnsTheFrontFaceClockwiseAndBothTurnItBack) {
    KxOaCoreShape* shape = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0, 0, 0));
    // Closed shapes have their back faces culled, so a wrong winding shows up as a missing
    // triangle. On an open shape both windings would be drawn.
    shape->SetShapeFlag(KxOaCoreShape::kClosed, true);
    struct Case {
        bool geometryMirrored;
        bool mirrored;
        bool shows;  // the counter-clockwise triangle faces the viewer
    };
    // The triangle shows exactly when the two flags are equal: one flag reverses the winding, and
    // the second reverses it again.
    const Case cases[] = {
        {false, false, true}, {true, false, false}, {false, true, false}, {true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.geometryMirrored << c.mirrored);
        // Both flags are set on every pass because the same shape serves all the cases.
        shape->SetShapeFlag(KxOaCoreShape::kGeometryMirrored, c.geometryMirrored);
        shape->SetShapeFlag(KxOaCoreShape::kMirrored, c.mirrored);
        for (bool throughState : {false, true}) {
            EXPECT_EQ(DrawnPixels(Draw(shape, {0, 0, 0}, throughState)) > 20, c.shows);
        }
    }
}

TEST_F(KxOaCoreShapeDrawing, RenormaliseAndTheUnclippedFlagReachOpenGL) {
    KxOaCoreShape* shape = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0, 0, 0));
    // Tries the eight combinations of route, renormalising and clipping, so neither flag can be
    // hidden by the other.
    for (bool throughState : {false, true}) {
        for (bool renormalise : {false, true}) {
            for (bool unclipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << throughState << renormalise << unclipped);
                shape->SetShapeFlag(KxOaCoreShape::kRenormalise, renormalise);
                shape->SetFlag(KxOcBaseTraversable::eIgnoreClip, unclipped);
                KxOglContext gl;
                gl.Reset(1);
                graphics_test::StartLitFrame(kSize);
                // OpenGL keeps points where the plane equation is not negative. The triangle's
                // leftmost corner, x = -0.4, gives 0.4 - 5 = -4.6, so the whole triangle is cut
                // away unless clipping is ignored.
                const double plane[4] = {-1, 0, 0, -5};  // keeps only x <= -5
                gl.SetClipPlane(0, plane);
                gl.clipPlaneCount = 1;
                gl.ApplyClipPlanes();
                KxOglRenderState state(&gl);
                KxOaGLContext view;
                view.openGLContext = &gl;
                view.renderState = &state;
                if (throughState) {
                    shape->Render(&view);
                } else {
                    shape->RenderGL(&view);
                }
                // Reads the GL state that the draw leaves behind, so this check needs normalising
                // to stay as set once the shape is drawn.
                EXPECT_EQ(glIsEnabled(GL_NORMALIZE) == GL_TRUE, renormalise);
                // With clipping in force nothing may appear; with the flag set the triangle must
                // appear although the plane is still configured.
                EXPECT_EQ(DrawnPixels(Pixels()) > 20, unclipped);
                gl.Release();
            }
        }
    }
}

TEST_F(KxOaCoreShapeDrawing, TheGLContextCountsAVisitedShapeAndDrawsIt) {
    KxOaCoreShape* shape = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0, 0, 0));
    // Set by hand so that the expected total is known: two visits of one primitive make 2.
    shape->primitiveCount = 1;
    const std::vector<unsigned char> expected = Draw(shape, {0, 0, 0}, false);
    KxOglContext gl;
    gl.Reset(1);
    graphics_test::StartLitFrame(kSize);
    KxOaGLContext view;
    // The view and its traversal refer to each other, so the traversal is built on the view first
    // and then stored in it.
    KxOcPrioritizedTraversal traversal(&view);
    view.traversal = &traversal;
    view.openGLContext = &gl;
    view.VisitShape(shape);
    // The second visit raises the counts but repeats the same triangle in the same place, so the
    // frame must still equal that of a single draw.
    view.VisitShape(shape);
    EXPECT_EQ(view.shapeCount, 2u);
    EXPECT_EQ(view.primitiveCount, 2u);
    EXPECT_EQ(Pixels(), expected);
    gl.Release();
}

// The expected order of calls is: one draw, enable the polygon offset, set it to -0.25, one more
// draw, disable. The call log is used because the overlay has the same outline as the shape and
// pixel counts could not tell the two draws apart.
TEST_F(KxOaCoreShapeDrawing, AStyledTextOverlayShapeDrawsAgainInsideTheOverlayEnableAndOffset) {
    KxOaCoreShape* shape = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0, 0, 0));
    shape->SetShapeFlag(KxOaCoreShape::kStyled, true);
    shape->SetKindBits(1);  // the first kind bit asks for the overlay
    // The overlay needs the styled flag as well as the kind bit; without this check a single draw
    // below would look like a drawing error.
    ASSERT_TRUE(shape->HasTextOverlay());
    auto* style = new KxOglAppearance;
    auto* overlay = new KxOglAppearance;
    // The test holds its own reference to each appearance while the view points at it, and gives
    // it back at the end.
    style->AddRef();
    overlay->AddRef();
    KxOglContext gl;
    gl.Reset(1);
    graphics_test::StartLitFrame(kSize);
    KxOaGLContext view;
    view.openGLContext = &gl;
    view.styleAppearance = style;
    view.overlayAppearance = overlay;
    view.overlayEnable = GL_POLYGON_OFFSET_FILL;
    // Created after the frame is set up, so that set-up calls do not enter the counts.
    KxTestGLCallLog log;
    shape->RenderGL(&view);
    const std::vector<KxTestGLCall>& calls = log.GetCalls();
    // Searching backwards from position 0 is a starts-with test, so glDrawArrays and
    // glDrawElements both count as draws.
    auto isDraw = [](const KxTestGLCall& c) {
        return c.name.rfind("glDraw", 0) == 0 || c.name == "glBegin" || c.name == "glCallList";
    };
    // Finds a call by name and first argument at or after an index, and returns the list's size
    // when there is none. A missing enable thus makes the later search for the disable fail as
    // well, and one assertion covers both.
    auto find = [&calls](const char* name, double first, size_t from) {
        for (size_t i = from; i < calls.size(); ++i)
            if (calls[i].name == name && !calls[i].args.empty() && calls[i].args[0] == first) return i;
        return calls.size();
    };
    const size_t enable = find("glEnable", GL_POLYGON_OFFSET_FILL, 0);
    const size_t disable = find("glDisable", GL_POLYGON_OFFSET_FILL, enable);
    ASSERT_LT(disable, calls.size()) << log.ToString();
    // The shape's own draw comes before the offset is enabled.
    EXPECT_EQ(std::count_if(calls.begin(), calls.begin() + std::ptrdiff_t(enable), isDraw), 1)
        << log.ToString();
    EXPECT_EQ(std::count_if(calls.begin() + std::ptrdiff_t(enable), calls.begin() + std::ptrdiff_t(disable),
                            isDraw),
              1)
        << log.ToString();
    // Searched from the enable onwards and then required to lie before the disable, so the offset
    // is known to be set inside the bracket.
    const size_t offset = find("glPolygonOffset", -0.25, enable);
    ASSERT_LT(offset, disable) << log.ToString();
    EXPECT_EQ(calls[offset].args, (std::vector<double>{-0.25, -0.25}));
    EXPECT_EQ(std::count_if(calls.begin() + std::ptrdiff_t(disable), calls.end(), isDraw), 0);
    // Without the styled flag the shape draws once.
    log.Clear();
    shape->SetShapeFlag(KxOaCoreShape::kStyled, false);
    shape->RenderGL(&view);
    // The list is fetched again after the log was cleared, so only the second rendering is
    // counted.
    EXPECT_EQ(std::count_if(log.GetCalls().begin(), log.GetCalls().end(), isDraw), 1);
    EXPECT_EQ(log.Count("glPolygonOffset"), 0);
    gl.Release();
    KxOglNode::Release(overlay);
    KxOglNode::Release(style);
}

TEST_F(KxOaCoreShapeDrawing, OcclusionIsVisibleBeforeAnOccluderAndHiddenBehindIt) {
    // A wall at z = -10 that hides the middle of the view from the eye at the origin.
    KxLMatrix3f twenty;
    const KxLVec3f scale = {20, 20, 20};
    KxLMatrix3fSetScale(&twenty, &scale);
    // The triangle's corners at 0.4 become 8 after scaling, so at z = -10 the wall covers the
    // middle of a view that is 10 wide to each side there.
    KxOaCoreShape* wall = Shape(Triangle(0, 0, 0), Linear(twenty, eKxLTraitsUniformScale, 0, 0, -10));
    struct Case {
        double z;
        bool closed;
        bool visible;
    };
    // A shape at -5 stands between the eye and the wall, one at -20 behind it; being closed must
    // not change either answer.
    for (const Case& c :
         {Case{-5, false, true}, Case{-5, true, true}, Case{-20, false, false}, Case{-20, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.z << " " << c.closed);
        KxOglSoftwareDepthBuffer buffer;  // its camera sits at the origin, looking down -z
        buffer.viewWidth = 64;
        buffer.viewHeight = 64;
        // Near plane at 1 with edges at 1 to each side gives a right-angled field of view,
        // reaching to a depth of 100.
        buffer.SetPerspective(-1, 1, -1, 1, 1, 100);
        buffer.Resize();
        buffer.Clear();
        buffer.BeginFrame();
        EXPECT_TRUE(wall->RenderOcclusion(&buffer));  // the empty buffer shows it
        KxOaCoreShape* shape = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0.05, 0, c.z));
        shape->SetShapeFlag(KxOaCoreShape::kClosed, c.closed);
        // Tested before it is rendered, because rendering puts the shape itself into the buffer,
        // as it did with the wall.
        EXPECT_EQ(shape->TestOcclusion(&buffer), c.visible);  // its box, placed as it is drawn
        EXPECT_EQ(shape->RenderOcclusion(&buffer), c.visible);
        // Rendering a closed shape leaves the buffer in face mode 1, an open one in mode 0.
        EXPECT_EQ(buffer.faceMode, c.closed ? 1 : 0);
    }
}

// A box-shaped pick volume around the z axis, |x|, |y| <= 0.1, looking down -z from z = 10.
KxLPickFrustum PickBox() {
    KxLPickFrustum f = {};
    // The normals point outwards, so a point is inside where normal times point plus the constant
    // is at most zero. For this plane x = 0 gives -0.1, inside, and x = 0.5 gives 0.4, outside.
    // That is the opposite sense to an OpenGL clip plane.
    f.planes[0] = {{1, 0, 0}, -0.1};
    f.planes[1] = {{-1, 0, 0}, -0.1};
    f.planes[2] = {{0, 1, 0}, -0.1};
    f.planes[3] = {{0, -1, 0}, -0.1};
    // This plane and the next bound z to the range -10 to 10, so the far end is -10 and the eye's
    // height is the near end.
    f.planes[4] = {{0, 0, -1}, -10};
    f.planes[5] = {{0, 0, 1}, -10};
    f.count = 6;
    f.eye = {0, 0, 10};
    f.pickLine = {{0, 0, 10}, {0, 0, -1}};
    return f;
}

TEST_F(KxOaCoreShapeDrawing, TheNearerOfTwoStackedTrianglesIsTheBestHitInModelSpace) {
    // The geometry lies at x = -5 and the transform moves it back to 0, so a pick that skipped the
    // transform, or reported local coordinates, would miss or give the wrong x.
    KxOaCoreShape* low = Shape(Triangle(-5, 0, 0), scene_test::TranslationOf(5, 0, 0));
    KxOaCoreShape* high = Shape(Triangle(-5, 0, 0), scene_test::TranslationOf(5, 0, 1));
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    pick.pickVolume = PickBox();
    pick.pickOptions = KxOcPickTraversal::eHitPoints | KxOcPickTraversal::eNormal;
    // The farther triangle is picked first, so the nearer one has to replace an existing hit.
    for (KxOaCoreShape* shape : {low, high}) shape->Pick(&pick);
    ASSERT_EQ(pick.bestHit, high);
    EXPECT_NEAR(pick.hitPoint.z, 1.0, 1e-9);
    EXPECT_LE(std::fabs(pick.hitPoint.x), 0.1 + 1e-9);
    EXPECT_LE(std::fabs(pick.hitPoint.y), 0.1 + 1e-9);
    // The distance is measured along the pick direction from the model's origin, not from the eye:
    // (0, 0, 1) along (0, 0, -1) is -1. The lower triangle would give 0, and the smaller value
    // wins.
    EXPECT_NEAR(pick.bestDistance, -1.0, 1e-9);
    EXPECT_EQ(pick.hitFlags, uint32_t(KxOcPickTraversal::eNormalValid));
    EXPECT_NEAR(pick.hitNormal.z, 1.0, 1e-9);
    // The first corner is -5.4 in the geometry and -0.4 once moved by 5. The tolerance is wider
    // here because a float near 5.4 carries an error of about 1e-7.
    EXPECT_NEAR(pick.hitTriangle[0].x, -0.4, 1e-6);
}

TEST_F(KxOaCoreShapeDrawing, UnderARotationTheNormalAndTheNearestEdgeTurnWithTheShape) {
    KxLRotation q;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&q, &axis, M_PI / 2);
    KxLMatrix3f rotation;
    KxLMatrix3fSetRotation(&rotation, &q);
    // Tilted about x so that the normal leaves the z axis.
    KxLRotation tilt;
    const KxLVec3f xAxis = {1, 0, 0};
    KxLRotationSetAxisAngle(&tilt, &xAxis, 0.3);
    KxLMatrix3f tiltMatrix, both;
    KxLMatrix3fSetRotation(&tiltMatrix, &tilt);
    // A quarter turn about z alone would leave the normal unchanged, so the tilt of 0.3 is
    // combined with it to give a normal that depends on the placement.
    KxLMatrix3fMultiply(&both, &tiltMatrix, &rotation);
    KxOaCoreShape* shape = Shape(Triangle(0, 0, 0), Linear(both, eKxLTraitsRotation, 0, 0, 0));
    KxLTransform3f placement;
    shape->GetTransform(&placement);
    const KxLVec3f up = {0, 0, 1};
    KxLVec3f expectedNormal;
    // Transforming the normal as a plain vector is right here because the placement is a pure
    // rotation; an uneven scale would need the inverse transpose.
    KxLTransform3f::TransformVector(&expectedNormal, &up, &placement);

    KxOcContext context;
    KxOcPickFrustumTraversal normals(&context);
    normals.pickVolume = PickBox();
    normals.pickOptions = KxOcPickTraversal::eHitPoints | KxOcPickTraversal::eNormal;
    shape->Pick(&normals);
    ASSERT_EQ(normals.bestHit, shape);
    EXPECT_EQ(normals.hitFlags, uint32_t(KxOcPickTraversal::eNormalValid));
    EXPECT_NEAR(normals.hitNormal.x, expectedNormal.x, 1e-9);
    EXPECT_NEAR(normals.hitNormal.y, expectedNormal.y, 1e-9);
    EXPECT_NEAR(normals.hitNormal.z, expectedNormal.z, 1e-9);

    // A separate traversal asks for the edge only, and the flags must then report an edge and no
    // normal.
    KxOcPickFrustumTraversal edges(&context);
    edges.pickVolume = PickBox();
    edges.pickOptions = KxOcPickTraversal::eHitPoints | KxOcPickTraversal::eEdge;
    shape->Pick(&edges);
    ASSERT_EQ(edges.bestHit, shape);
    EXPECT_EQ(edges.hitFlags, uint32_t(KxOcPickTraversal::eEdgeValid));
    // The corners placed by the shape's own transform; the edge nearest the hit, turned with it.
    const KxLVec3f local[3] = {{-0.4, -0.4, 0}, {0.4, -0.4, 0}, {-0.1, 0.45, 0}};
    KxLVec3f corners[3];
    for (int32_t i = 0; i < 3; ++i) KxLTransform3f::TransformPoint(&corners[i], &local[i], &placement);
    // Finds the expected edge independently of the pick: the segment with the smallest squared
    // distance to the hit point.
    int32_t nearest = 0;
    double best = 1e300;
    for (int32_t i = 0; i < 3; ++i) {
        const KxLVec3f& a = corners[i];
        const KxLVec3f& b = corners[(i + 1) % 3];
        const KxLVec3f ab = {b.x - a.x, b.y - a.y, b.z - a.z};
        const KxLVec3f ap = {edges.hitPoint.x - a.x, edges.hitPoint.y - a.y, edges.hitPoint.z - a.z};
        // The fraction along the edge is clamped, so the distance is to the segment and not to its
        // endless line. For a hit at the local origin the first edge gives 0.32 / 0.64 = 0.5 and a
        // squared distance of 0.16, while the second gives about 0.02 and wins.
        const double t = std::clamp(KxLVec3fDot(&ap, &ab) / KxLVec3fDot(&ab, &ab), 0.0, 1.0);
        const KxLVec3f d = {ap.x - t * ab.x, ap.y - t * ab.y, ap.z - t * ab.z};
        if (KxLVec3fDot(&d, &d) < best) {
            best = KxLVec3fDot(&d, &d);
            nearest = i;
        }
    }
    const KxLVec3f& a = corners[nearest];
    const KxLVec3f& b = corners[(nearest + 1) % 3];
    const KxLVec3f ab = {b.x - a.x, b.y - a.y, b.z - a.z};
    // The reported edge is a unit vector running from one corner to the next, so its sign is
    // checked along with its direction.
    const double length = KxLVec3fLength(&ab);
    EXPECT_NEAR(edges.hitEdge.x, ab.x / length, 1e-6);
    EXPECT_NEAR(edges.hitEdge.y, ab.y / length, 1e-6);
    EXPECT_NEAR(edges.hitEdge.z, ab.z / length, 1e-6);
}

// Mode 0 hits both sides, mode 2 drops back faces in either case, and mode 1 lets the closed flag
// decide.
TEST_F(KxOaCoreShapeDrawing, TheAutomaticFaceModeCullsTheBackFacesOfClosedShapesOnly) {
    // Turned half about x, the counter-clockwise triangle shows its back to the pick's eye.
    KxLRotation half;
    const KxLVec3f xAxis = {1, 0, 0};
    KxLRotationSetAxisAngle(&half, &xAxis, M_PI);
    KxLMatrix3f turned;
    KxLMatrix3fSetRotation(&turned, &half);
    KxOaCoreShape* front = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0, 0, 0));
    KxOaCoreShape* back = Shape(Triangle(0, 0, 0), Linear(turned, eKxLTraitsRotation, 0, 0, 0));
    struct Case {
        int32_t faceMode;
        bool closed;
        bool backHit;
    };
    const Case cases[] = {
        {1, true, false},  {1, false, true}, {2, true, false},
        {2, false, false}, {0, true, true},  {0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.faceMode << " " << c.closed);
        for (KxOaCoreShape* shape : {front, back}) {
            shape->SetShapeFlag(KxOaCoreShape::kClosed, c.closed);
            // A new traversal for each shape keeps a hit on one from standing as the best hit of
            // the other.
            KxOcContext context;
            KxOcPickFrustumTraversal pick(&context);
            pick.pickVolume = PickBox();
            pick.faceMode = c.faceMode;
            shape->Pick(&pick);
            // The front-facing shape is expected in every case, so only the turned one depends on
            // the table.
            EXPECT_EQ(pick.bestHit == shape, shape == front || c.backHit);
        }
    }
}

TEST_F(KxOaCoreShapeDrawing, WithAnExpiredTimerAnUnloadedShapeIsSkippedAndALoadedOnePicked) {
    KxOaCoreShape* loaded = Shape(Triangle(0, 0, 0), scene_test::TranslationOf(0, 0, 0));
    // Placed nearer to the eye than the loaded shape and picked first, so it would win if it were
    // not skipped.
    KxOaCoreShape* unloaded = Shape(nullptr, scene_test::TranslationOf(0, 0, 0.5));
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    KxOcPickLoadContext loader;
    pick.loadContext = &loader;
    pick.pickVolume = PickBox();
    pick.pickOptions = KxOcPickTraversal::eHitPoints | KxOcPickTraversal::eCollect;
    // The timer is never started, and an unstarted timer counts as expired, so no time is left for
    // loading.
    ASSERT_TRUE(pick.loadTimer.HasExpired());
    unloaded->Pick(&pick);
    loaded->Pick(&pick);
    EXPECT_EQ(pick.bestHit, loaded);
    ASSERT_EQ(pick.hits.GetLength(), 1);
    // The list holds untyped pointers, so the shape is first converted to the base class it was
    // stored as; the address of a base part can differ from that of the whole object.
    EXPECT_EQ(pick.hits[0], static_cast<void*>(static_cast<KxOcShape*>(loaded)));
}

// A page file whose reads stay pending for a number of polls, then give the geometry. Each read
// takes a poll's 50 ms of the test clock, so that the load timer runs out after a known number.
class SlowPageFile : public graphics_test::RecordingPageFile {
public:
    void* LoadItem(int32_t, int32_t noWait, int32_t* status) override {
        readFlags.push_back(noWait);
        // Time passes on every read, the successful one included. With no clock attached nothing
        // advances.
        if (clock) clock->Advance(0.05);
        // Counts down the scripted delay. With pendingReads = 2, the first two reads report the
        // pending status and the third hands over the geometry with status 0.
        if (pendingReads > 0) {
            --pendingReads;
            *status = pendingStatus;
            return nullptr;
        }
        *status = 0;
        return geometry;
    }
    int32_t pendingReads = 0;
    int32_t pendingStatus = 1;
    // A plain pointer that this class does not release; the test frees the geometry when no load
    // took it.
    KxOglGeometry* geometry = nullptr;
    KxOcTestClock* clock = nullptr;
};

TEST_F(KxOaCoreShapeDrawing, APendingLoadIsPolledUntilItCompletesAndAFailedOneIsSkippedAtOnce) {
    struct Case {
        const char* name;
        int32_t pendingReads;
        int32_t pendingStatus;  // 1 pending, 3 failed (the reference answers 2)
        bool picked;
        size_t reads;
        int64_t timerMicroseconds;
    };
    // On the test clock: a wait that ignored a failure would read until the 5 s timer ran out, one
    // that ignored the timer all 100 pending reads; the 200 ms timer runs out at the fourth read.
    const Case cases[] = {
        {"pending twice, then loaded", 2, 1, true, 3, 5000000},
        {"failed", 5, 3, false, 1, 5000000},
        {"pending past the timer", 100, 1, false, 4, 200000},
    };
    // Two pending reads and one that loads make three. A failure ends the wait after one. With 200
    // ms at 50 ms a read, the timer is used up after the fourth.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOcTestClock clock;
        auto* pageFile = new SlowPageFile;
        pageFile->AddReference();
        pageFile->pendingReads = c.pendingReads;
        pageFile->pendingStatus = c.pendingStatus;
        pageFile->geometry = Triangle(0, 0, 0);
        pageFile->clock = &clock;
        KxOaCoreShape* shape = Shape(nullptr, scene_test::TranslationOf(0, 0, 0));
        shape->GetGeometryRef()->SetPageSource(pageFile);
        shape->GetGeometryRef()->SetPageIndex(1);
        KxOcContext context;
        KxOcPickFrustumTraversal pick(&context);
        KxOcPickLoadContext loader;
        pick.loadContext = &loader;
        pick.pickVolume = PickBox();
        pick.loadTimer.Start(c.timerMicroseconds, 10000);
        shape->Pick(&pick);
        EXPECT_EQ(pick.bestHit == shape, c.picked);
        EXPECT_EQ(pageFile->readFlags.size(), c.reads);
        // A geometry that was never loaded has no holder, so it is freed here; after a successful
        // load the reference takes care of it.
        if (!c.picked) KxOglNode::ReleaseIfUnreferenced(pageFile->geometry);
        // The shape stays with the fixture until the test ends, so it has to let go of the
        // reference, which points at the page file, before that file is released.
        shape->SetGeometryRef(nullptr);
        pageFile->Release();
    }
}

TEST_F(KxOaCoreShapeDrawing, APickWithoutVolumeOrHitPointsOnlyCollectsTheShape) {
    // Has no geometry and lies far off the axis, so it can be collected only if neither loading
    // nor an intersection test is needed.
    KxOaCoreShape* shape = Shape(nullptr, scene_test::TranslationOf(40, 0, 0));
    KxOcContext context;
    KxOcPickFrustumTraversal pick(&context);
    pick.pickOptions = KxOcPickTraversal::eCollect;
    shape->Pick(&pick);
    ASSERT_EQ(pick.hits.GetLength(), 1);
    EXPECT_EQ(pick.hits[0], static_cast<void*>(static_cast<KxOcShape*>(shape)));
    EXPECT_EQ(pick.bestHit, nullptr);
}

TEST_F(KxOaCoreShapeDrawing, ASweepRecordsItsContactInModelSpace) {
    // The fixture does not set up the sweep code, so this test does so itself before building a
    // sweep.
    KxLPickSweep::Initialise();
    KxOaCoreShape* shape = Shape(Triangle(-5, 0, 0), scene_test::TranslationOf(5, 0, 1));
    KxOcContext context;
    KxOcPickSweepTraversal sweep(&context);
    const KxLVec3f start = {0, 0, 5};
    const KxLVec3f motion = {0, 0, -10};
    KxLPickSweep::SetSphere(&sweep.sweep, &start, 0.1, &motion);
    shape->SweepPick(&sweep);
    ASSERT_EQ(sweep.bestHit, shape);
    EXPECT_NEAR(sweep.hitPoint.x, 0.0, 1e-6);
    // The sphere of radius 0.1 falls from z = 5 and touches the triangle at z = 1 with its centre
    // at 1.1. The tolerance of 0.11 accepts either point as the contact.
    EXPECT_NEAR(sweep.hitPoint.z, 1.0, 0.11);
    KxLPickSweep::Terminate();
}

}  // namespace

}  // namespace core_shape_draw_gl_test
