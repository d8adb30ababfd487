/*
 * Checks the viewer on a small off-screen OpenGL surface: how construction wires it, how navigator
 * settings become render flags and OpenGL state, and what it does around presents, passes and
 * scene changes. The plain test viewer lets pixels, presents and redraw requests be read back; a
 * derived one also logs its drawing hooks, so that their order can be compared with a list. Tests
 * that read OpenGL state call BeginFrame or Reset first. Where one viewer serves a whole table,
 * the state a row leaves behind is part of the next row's input.
 */
#include "viewer/viewer.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "scene/partition.h"
#include "testing/osmesa_viewer.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"

namespace {

constexpr const char* kMode = "interface.display.transparency.mode";
constexpr const char* kInteractive = "interface.display.transparency.interactive";
constexpr const char* kSoftware = "interface.display.graphics.sw_occlusion_culling";
constexpr const char* kHardware = "interface.display.graphics.occlusion_culling";

// The test viewer with the hooks the viewer calls around a present or a pass written down in order.
class HookedViewer : public KxTestOSMesaViewer {
public:
    // Width and height differ, so swapped coordinates show up; the tests count 8 * 6 = 48 pixels
    // and use (7, 5) as the far corner.
    HookedViewer() : KxTestOSMesaViewer(8, 6) {}

    void DrawToolsInScene() override { calls.push_back("in scene"); }
    void DrawToolsSceneEnd() override { calls.push_back("scene end"); }
    void DrawToolsPassEnd() override { calls.push_back("pass end"); }
    // Paints the lowest row blue, so that an overlay can be told from the scene.
    void DrawToolOverlays() override {
        calls.push_back("overlays");
        // The scissor box confines glClear to row 0 and leaves the scene above it intact. It is
        // switched off again because it would also cut down later clears.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 8, 1);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
    }
    int32_t DrawToolsFinal() override {
        calls.push_back("final");
        return 5;
    }
    void RenderScene(int32_t eye) override {
        calls.push_back("render eye " + std::to_string(eye));
        // passResult is null again once FinishPass has returned, so the pointer has to be noted
        // here, while the eye is being drawn.
        resultWhileRendering = passResult;
    }

    std::vector<std::string> calls;
    KxOaPassResult* resultWhileRendering = nullptr;
};

bool IsColour(KxTestOSMesaViewer& viewer, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t rgba[4];
    viewer.ColourAt(x, y, rgba);
    return rgba[0] == r && rgba[1] == g && rgba[2] == b;
}

}  // namespace

TEST(KxOaViewer, ConstructionReadsTheDisplayOptionsAndWiresItsParts) {
    struct Case {
        const char* name;
        bool define;
        int32_t mode;
        bool interactive, software, hardware;
        int32_t expectMode, expectInteractive, expectSoftware, expectHardware;
    };
    // Without options the mode is 2, a value no other row uses, so a default cannot pass for a
    // value that was read. The last row turns on hardware but not software occlusion, which would
    // show the two being mixed up.
    const Case cases[] = {
        {"no options: the defaults", false, 0, false, false, false, 2, 0, 0, 0},
        {"every option on, mode 3", true, 3, true, true, true, 3, 1, 1, 1},
        {"off, mode 0", true, 0, false, false, false, 0, 0, 0, 0},
        {"occlusion only in hardware, mode 1", true, 1, false, false, true, 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUOption::Init();
        if (c.define) {
            // The option holds a name, and the mode travels as that name's number: a name numbered
            // 3 must arrive in the viewer as mode 3.
            KxUName* mode = KxUName::CreateNumbered("KxOaTransparencyMode", c.mode);
            mode->AddRef();
            KxUOptionSet::DefineGlobalName(kMode, mode, 1, 8, nullptr, nullptr);
            KxUName::Release(mode);
            KxUOptionSet::DefineGlobalBool(kInteractive, c.interactive, 0, 0, nullptr, nullptr);
            KxUOptionSet::DefineGlobalBool(kSoftware, c.software, 0, 0, nullptr, nullptr);
            KxUOptionSet::DefineGlobalBool(kHardware, c.hardware, 0, 0, nullptr, nullptr);
        }
        {
            // The options must exist before this line because the constructor reads them, and the
            // inner block destroys the viewer before they are removed.
            KxTestOSMesaViewer viewer(4, 4);
            EXPECT_EQ(viewer.transparencyMode, c.expectMode);
            EXPECT_EQ(viewer.transparentInteractive, c.expectInteractive);
            EXPECT_EQ(viewer.softwareOcclusion, c.expectSoftware);
            EXPECT_EQ(viewer.hardwareOcclusion, c.expectHardware);

            ASSERT_NE(viewer.navigator, nullptr);
            EXPECT_EQ(viewer.renderContext->viewer, &viewer);
            EXPECT_EQ(viewer.renderContext->traversal, &viewer.renderTraversal);
            EXPECT_EQ(viewer.renderTraversal.context, viewer.renderContext);
            EXPECT_EQ(viewer.pickTraversal.context, viewer.renderContext);
            ASSERT_NE(viewer.walkCollider, nullptr);
            EXPECT_EQ(viewer.walkCollider->navigator, viewer.navigator);
            EXPECT_EQ(viewer.walkCollider->notify, &viewer.collisionNotify);
            EXPECT_EQ(viewer.collisionNotify.owner, &viewer);
            EXPECT_EQ(viewer.navigator->changeCallback, &KxOaWalkCollider::ApplyCollision);
            EXPECT_EQ(viewer.navigator->focalProbe, &KxOaViewer::PickDistance);
            EXPECT_EQ(viewer.navigator->clipCallback, &KxOaViewer::FitNearFar);
            EXPECT_EQ(viewer.navigator->clipData, &viewer);
            EXPECT_EQ(viewer.renderTraversal.viewInfo, &viewer.renderContext->viewInfo);
            EXPECT_EQ(viewer.redrawOnChange, 1);
            ASSERT_NE(viewer.changeSensor, nullptr);
            EXPECT_EQ(viewer.renderTraversal.frameBudget, 0.1);
            EXPECT_EQ(viewer.renderTraversal.progressiveMode, 3u);
            EXPECT_EQ(viewer.renderTraversal.priorityOptions, 13u);
            EXPECT_EQ(viewer.renderTraversal.distanceBandCount, 3u);
            EXPECT_EQ(viewer.renderTraversal.distanceThresholds[2], 1000.0);
            EXPECT_EQ(viewer.renderTraversal.ageFactors[1], 1000.0);
        }
        for (const char* path : {kMode, kInteractive, kSoftware, kHardware})
            KxUOptionSet::RemoveGlobalOption(path);
        KxUOption::Term();
    }
}

TEST(KxOaViewer, NavigationFlagsFollowTheCurrentTool) {
    KxTestOSMesaViewer viewer(4, 4);
    const struct {
        int32_t tool;
        uint32_t flags;
    } cases[] = {{603, 3}, {604, 1}, {508, 3}, {602, 0}, {600, 0}, {507, 0}, {401, 0}, {0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        viewer.navigator->SetTool(c.tool);
        EXPECT_EQ(viewer.GetNavigationFlags(), c.flags);
    }
    // The field is written directly with a tool that gave 3 in the table, so a result of 0 shows
    // that the part bit decides, not the leftover value.
    viewer.navigator->viewPoint.mask &= ~uint32_t(KxNvViewPoint::eTool);
    viewer.navigator->viewPoint.tool = 603;
    EXPECT_EQ(viewer.GetNavigationFlags(), 0u);  // a viewpoint without a tool part has none
}

// Rows run in order on one viewer, so a style follows the one above it.
TEST(KxOaViewer, RenderStyleSetsLightingPolygonModeAndPasses) {
    KxTestOSMesaViewer viewer(4, 4);
    KxOglContext* gl = viewer.GetOglContext();
    gl->Reset(0);
    KxOglAppearance* look = viewer.renderContext->defaultAppearance;
    KxOglAppearance outline;
    // The object lives on the stack, so the test holds a reference of its own and a release by the
    // viewer would not drop the last one.
    outline.AddRef();
    struct Case {
        const char* name;
        int32_t style, lighting, pass;
        uint32_t result;
        int32_t lit;
        uint32_t polygonMode;
        bool hiddenLine, outlineKept;
        int32_t lightingAllowed;
    };
    const uint32_t fill = KxOglAppearance::kFill, line = KxOglAppearance::kLine;
    // The results add up from shared parts. SetHeadlight gives 0x20 with the headlight and 0x21
    // without lights; shaded adds 0x10, making 0x30 and 0x31, and preview adds 0x100. The decimal
    // values continue this: 53 is 0x35, or 0x31 + 0x4; wireframe's 181 is 0xB5, or 0x35 + 0x80;
    // the first hidden-line pass's 4151 is 0x1037, or 0x35 + 0x2 + 0x1000.
    const Case cases[] = {
        {"textured, headlight", 0, 2, 0, 0x20, 1, fill, false, true, 1},
        {"preview, headlight", 1, 2, 0, 0x120, 1, fill, false, true, 1},
        {"shaded, no lights", 2, 0, 0, 0x31, 0, fill, false, true, 1},
        {"preview, the scene's lights", 1, 1, 0, 0x100, 1, fill, false, true, 1},
        {"shaded, full lights without a second back end", 2, 3, 0, 0x30, 1, fill, false, true, 1},
        {"wireframe", 3, 2, 0, 181, 0, line, true, false, 1},
        {"shaded after wireframe fills again", 2, 2, 0, 0x30, 1, fill, false, true, 1},
        {"hidden line, first pass", 4, 2, 0, 4151, 0, fill, false, false, 0},
        {"hidden line, second pass", 4, 2, 1, 53, 0, line, true, false, 1},
        {"no such style: lighting left alone", 7, 2, 0, 0, 0, fill, false, true, 1},
    };
    // The last row relies on the order: an unknown style leaves lighting alone, and the 0 expected
    // there is what the second hidden-line pass left. The polygon mode still goes back from line
    // to fill.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.navigator->SetRenderStyle(c.style);
        viewer.navigator->SetLighting(c.lighting);
        // Put back before each call, because the wireframe and hidden-line rows expect the call to
        // take it away.
        viewer.renderContext->highlightOutlineAppearance = &outline;
        // Cleared so that the 1 expected below must come from this call, even in the row whose
        // style does not exist.
        gl->appearanceDirty = 0;
        EXPECT_EQ(viewer.GetRenderStyle(c.pass), c.result);
        EXPECT_EQ(look->lighting, c.lit);
        EXPECT_EQ(look->shadeModel, 0x1D01u);
        EXPECT_EQ(look->polygonMode, c.polygonMode);
        EXPECT_EQ((look->flags & KxOglAppearance::kHiddenLine) != 0, c.hiddenLine);
        EXPECT_EQ(viewer.renderContext->highlightOutlineAppearance == &outline, c.outlineKept);
        EXPECT_EQ(gl->lightingAllowed, c.lightingAllowed);
        EXPECT_EQ(gl->defaultAppearance, look);
        EXPECT_EQ(gl->appearanceDirty, 1);
    }
    EXPECT_EQ(look->GetRefCount(), 2);  // the render context's and the OpenGL context's
    gl->Release();
}

TEST(KxOaViewer, HeadlightShinesAlongTheView) {
    KxTestOSMesaViewer viewer(4, 4);
    viewer.GetOglContext()->Reset(0);
    viewer.ambient = 0.25;
    viewer.headlightIntensity = 0.75;
    EXPECT_EQ(viewer.SetHeadlight(2), 0x20u);
    int lights = 0;
    for (GLenum light = GL_LIGHT0; light < GL_LIGHT0 + 8; ++light) {
        if (!glIsEnabled(light)) continue;
        ++lights;
        GLfloat diffuse[4], position[4];
        glGetLightfv(light, GL_DIFFUSE, diffuse);
        // OpenGL returns the position in eye coordinates. A fourth component of 0 marks a
        // directional light, and z = 1 puts its source on the viewer's side, since the eye looks
        // along -z.
        glGetLightfv(light, GL_POSITION, position);
        if (diffuse[0] == 0.0f) continue;  // the ambient light
        EXPECT_FLOAT_EQ(diffuse[0], 0.75f);
        EXPECT_FLOAT_EQ(position[2], 1.0f);  // towards the eye: the light travels along the view
        EXPECT_FLOAT_EQ(position[3], 0.0f);
    }
    EXPECT_GE(lights, 1);
    EXPECT_EQ(viewer.SetHeadlight(0), 0x21u);
    EXPECT_EQ(viewer.renderContext->defaultAppearance->lighting, 0);
    viewer.GetOglContext()->Release();
}

TEST(KxOaViewer, CompleteFrameRequestsCountUp) {
    KxTestOSMesaViewer viewer(4, 4);
    // Requests add up instead of replacing each other: two calls leave a count of 2, and both hand
    // back the render context.
    EXPECT_EQ(viewer.RequestCompleteFrame(), viewer.renderContext);
    EXPECT_EQ(viewer.RequestCompleteFrame(), viewer.renderContext);
    EXPECT_EQ(viewer.renderContext->completeFrames, 2u);
}

TEST(KxOaViewer, PresentsTheFrameDrawnSoFarOnce) {
    HookedViewer viewer;
    viewer.keepImages = true;
    // The red channel is 5 away from pure red, so a tolerance of 5 matches all 48 pixels and a
    // tolerance of 4 matches none.
    viewer.background[0] = 250;
    ASSERT_TRUE(viewer.BeginFrame(1));
    viewer.DrawBackground();
    const uint8_t red[3] = {255, 0, 0};
    EXPECT_EQ(viewer.CountPixelsNear(red, 5), 8 * 6);
    EXPECT_EQ(viewer.CountPixelsNear(red, 4), 0);
    EXPECT_FLOAT_EQ(viewer.DepthAt(7, 5), 1.0f);

    viewer.PresentIntermediate(1);
    viewer.PresentIntermediate(2);
    // The list covers both presents, yet each hook appears once: the frame is ended a single time,
    // while presents below records both calls.
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"scene end", "pass end", "in scene"}));
    EXPECT_EQ(viewer.frameEnded, 1);
    EXPECT_EQ(viewer.presents, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(viewer.images.size(), 2u);
    EXPECT_EQ(viewer.images[0], viewer.ReadImage());
    EXPECT_TRUE(viewer.renderTargets.empty());
}

TEST(KxOaViewer, PresentInSavedImageModeDrawsOverlaysOverACopyOfTheScene) {
    HookedViewer viewer;
    viewer.bufferCapabilities = 3;
    viewer.keepImages = true;
    viewer.background[1] = 255;
    ASSERT_TRUE(viewer.BeginFrame(3));
    viewer.DrawBackground();
    // Set only after the background is drawn. With the frame marked as ended, the scene hooks stay
    // out and calls holds nothing but the overlay hooks.
    viewer.savedImageMode = 1;
    viewer.frameEnded = 1;
    viewer.backfaceMode = 2;
    viewer.pointSize = 3.0f;
    viewer.snapSize = 5.0f;
    viewer.lineSize = 2.0f;

    viewer.PresentIntermediate(1);
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"overlays", "final"}));
    // The overlays are drawn with the viewer's primitive sizes.
    EXPECT_EQ(viewer.GetOglContext()->cullMode, 2);
    EXPECT_EQ(viewer.GetOglContext()->pointSize, 3.0f);
    EXPECT_EQ(viewer.GetOglContext()->snapPointSize, 5.0f);
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_EQ(width, 2.0f);
    // The overlays go to target 2, and target 1 is selected again afterwards, so the scene itself
    // keeps no trace of them.
    EXPECT_EQ(viewer.renderTargets, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 0}}));
    ASSERT_EQ(viewer.images.size(), 1u);
    // These bytes belong to the image's first pixel, which lies in the lowest row: blue is 255 and
    // green 0, where the bare scene would have 0 and 255.
    EXPECT_EQ(viewer.images[0][2], 255);  // the presented image has the blue overlay row
    EXPECT_EQ(viewer.images[0][1], 0);
    EXPECT_TRUE(IsColour(viewer, 0, 0, 0, 255, 0));  // and drawing goes on into the scene alone
    EXPECT_TRUE(viewer.HasSavedImage());

    viewer.calls.clear();
    viewer.renderTargets.clear();
    viewer.PresentIntermediate(2);  // the final present leaves the overlays on
    EXPECT_EQ(viewer.renderTargets, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
    EXPECT_TRUE(IsColour(viewer, 0, 0, 0, 0, 255));
    // Row 1 lies above the scissored overlay, so its green shows that the scene was copied before
    // the overlays were drawn.
    EXPECT_TRUE(IsColour(viewer, 0, 1, 0, 255, 0));
}

TEST(KxOaViewer, FinishPassEndsCollectingAndRestartsTheOpenGLFrame) {
    struct Case {
        const char* name;
        int32_t stereo, frameEnded;
        uint32_t interrupted;
        std::vector<std::string> calls;
        std::vector<std::pair<int32_t, int32_t>> targets;
    };
    // The hooks depend on frameEnded and the right eye's rendering on interrupted. The last row
    // sets both, so nothing is called, yet the target for eye 2 is still selected.
    const Case cases[] = {
        {"mono", 0, 0, 0, {"scene end", "pass end"}, {}},
        {"mono, frame already ended", 0, 1, 0, {}, {}},
        {"stereo: the right eye follows", 1, 0, 0, {"scene end", "pass end", "render eye 2"}, {{1, 2}}},
        {"stereo, interrupted: no right eye", 1, 1, 1, {}, {{1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HookedViewer viewer;
        KxOglContext* gl = viewer.GetOglContext();
        gl->Reset(0);
        // This number has to reappear below as the context id, which shows that the frame was
        // restarted with the viewer's pixel format.
        viewer.pixelFormat = 7;
        viewer.stereoAvailable = c.stereo;
        viewer.frameEnded = c.frameEnded;
        viewer.renderContext->collecting = 1;
        KxOaPassResult result;
        result.done = 3;
        result.total = 4;
        result.interrupted = c.interrupted;
        viewer.FinishPass(&result);
        EXPECT_EQ(viewer.calls, c.calls);
        EXPECT_EQ(viewer.renderTargets, c.targets);
        EXPECT_EQ(viewer.renderContext->collecting, 0u);
        // The result belongs to the caller, here a local of the loop, so the viewer must not keep
        // a pointer to it after the call.
        EXPECT_EQ(viewer.passResult, nullptr);
        // Only the right-eye row has three calls, the third being the rendering, so only there is
        // the caller's result seen; in the other rows the pointer stays null.
        EXPECT_EQ(viewer.resultWhileRendering, c.calls.size() == 3 ? &result : nullptr);
        EXPECT_EQ(gl->contextId, 7);
        EXPECT_EQ(gl->active, 1);
        gl->Release();
    }
}

TEST(KxOaViewer, SceneChangesRequestRedrawsOutsideAPaint) {
    KxTestOSMesaViewer viewer(4, 4);
    KxOaPartition* partition = new KxOaPartition(1);
    partition->AddRef();
    viewer.SetScene(partition);
    viewer.SetScene(partition);
    // The second call passes the scene already set, so it must neither ask for a redraw nor take
    // another reference: the count is one for the test and one for the viewer.
    EXPECT_EQ(viewer.redrawRequests, (std::vector<uint32_t>{2}));
    EXPECT_EQ(partition->GetRefCount(), 2u);

    viewer.redrawRequests.clear();
    partition->SetFlags(0x4);
    // Of the two flag changes only the first may ask for a redraw; the second falls inside a
    // paint.
    viewer.painting = 1;
    partition->SetFlags(0x4);
    viewer.painting = 0;
    EXPECT_EQ(viewer.redrawRequests, (std::vector<uint32_t>{2}));

    viewer.SetRedrawOnChange(false);
    EXPECT_EQ(viewer.changeSensor, nullptr);
    // Letting go of the scene brings the count down to the test's own reference, which the release
    // below gives back.
    viewer.SetScene(nullptr);
    EXPECT_EQ(partition->GetRefCount(), 1u);
    KxOaBase::Release(partition);
}
