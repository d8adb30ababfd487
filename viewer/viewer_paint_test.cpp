// Paints of the viewer on the OSMesa host: frame kinds and continuations, bad cameras and
// windows, statistics, appearance slots and stereo eyes.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "graphics/appearance/appearance.h"
#include "graphics/opengl/opengl_graphics.h"
#include "runtime/option_set.h"
#include "testing/osmesa_viewer.h"
#include "testing/recording_graphics.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"
#include "viewer/viewer.h"
#include "viewer/walk_testing.h"

namespace viewer_paint_test {

namespace {

constexpr int kSize = 64;
const uint8_t kGrey[3] = {204, 204, 204};  // the default material, unlit
// A frame budget no loaded machine spends: a paint draws the whole frame, never stopped by the
// clock, so that what is drawn does not depend on the machine's speed.
constexpr double kWholeFrameBudget = 1000;

// The test viewer over boxes in front of a camera at (0, 0, 10) looking down -z, unlit.
class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxes.Add({{-1, -1, -1}, {1, 1, 1}});
        ASSERT_TRUE(boxes.Build());
        viewer.AttachGraphics(0, viewer.GetGraphics());
        viewer.SetScene(boxes.partition);
        viewer.renderTraversal.frameBudget = kWholeFrameBudget;
        Look(viewer);
    }

public:
    // Static and public so that tests outside the fixture can aim their own viewers. It also
    // repairs a camera that a test has spoilt, since a fresh viewpoint is set.
    static void Look(KxTestOSMesaViewer& v) {
        KxNvViewPoint start;
        start.mask =
            KxNvViewPoint::eCamera | KxNvViewPoint::eTool | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
        start.camera.position = {0, 0, 10};
        start.camera.height = 0.5;
        start.tool = eKxNvToolNavigatorExamine;
        start.lighting = KxNvViewPoint::eNoLights;
        start.render = KxNvViewPoint::eShaded;
        v.navigator->SetViewPoint(start);
    }
    // From z = 10 the front face at z = 1 is 9 away, where half the view height is 9 * tan(0.25),
    // about 2.3. The box of height 2 then fills about 28 of 64 rows, so the tests' bound of 100
    // pixels leaves ample room.
    int Drawn() const { return viewer.CountPixelsNear(kGrey, 3); }

    KxTestBoxScene boxes;
    KxTestOSMesaViewer viewer{kSize, kSize};
};

// A host whose window has a side of 0.
class EmptyWindowViewer : public KxTestOSMesaViewer {
public:
    EmptyWindowViewer() : KxTestOSMesaViewer(4, 4) {}
    void GetWindowSize(int32_t* width, int32_t* height) override {
        *width = 0;
        *height = 200;
    }
};

}  // namespace

TEST_F(PaintTest, ANewFrameDrawsTheSceneAndTheToolHooks) {
    // The whole-frame budget: no intermediate present comes before the last.
    viewer.RequestRedraw(2);
    viewer.Paint(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_GT(Drawn(), 100);
    // Request 2 on a host without the saved-image capability gives kind 1: the scene bit is added
    // and bit 2 is absent.
    EXPECT_EQ(viewer.frameKinds, (std::vector<uint32_t>{1}));
    EXPECT_EQ(viewer.pendingRedraw, 0u);
    EXPECT_EQ(viewer.inSceneHooks, 1);
    EXPECT_EQ(viewer.lateHooks, 1);
    EXPECT_EQ(viewer.overlayHooks, 1);
    // Paint must leave nothing open: the painting flag is down and the camera scope is back at
    // depth 0, or the next paint would reuse this camera.
    EXPECT_EQ(viewer.painting, 0);
    EXPECT_EQ(viewer.cameraCacheDepth, 0);
    EXPECT_EQ(viewer.presents, (std::vector<int32_t>{2}));
    // The origin shift is minus the eye: geometry is drawn eye-relative.
    EXPECT_EQ(viewer.GetOriginShift().z, -10.0);
}

// Capability 3 turns request 2 into kind 3, which draws the scene and saves its image. Request 1
// then becomes 0x20 inside Paint and gives kind 2, overlays alone over that image.
TEST_F(PaintTest, TheSavedImageTakesOverlayOnlyFrames) {
    viewer.bufferCapabilities = 3;
    viewer.RequestRedraw(2);
    viewer.Paint(0);
    ASSERT_EQ(viewer.frameKinds, (std::vector<uint32_t>{3}));
    ASSERT_TRUE(viewer.savedImageValid);
    // Taken before the second paint: an unchanged frame number and shape count show that the scene
    // was not walked again, while the overlay count must go up by one.
    const uint32_t frame = viewer.renderTraversal.frameNumber;
    const uint32_t shapes = viewer.GetShapesDrawn();
    const int overlays = viewer.overlayHooks;
    viewer.renderTargets.clear();
    viewer.RequestRedraw(1);
    viewer.Paint(0);
    EXPECT_EQ(viewer.frameKinds.back(), 2u);
    EXPECT_EQ(viewer.overlayHooks, overlays + 1);
    EXPECT_EQ(viewer.renderTraversal.frameNumber, frame);
    EXPECT_EQ(viewer.GetShapesDrawn(), shapes);
    ASSERT_FALSE(viewer.renderTargets.empty());
    EXPECT_EQ(viewer.renderTargets.front(), (std::pair<int32_t, int32_t>{2, 0})) << "the image is restored";
    EXPECT_GT(Drawn(), 100);
}

// While progressive frames are left, Paint returns on a plain continuation before BeginFrame and
// the request stays pending. Adding 0x20 lifts that hold, since overlays have to be refreshed even
// then.
TEST_F(PaintTest, ProgressiveFramesHoldContinuationsButNotOverlays) {
    viewer.BeginProgressive();
    viewer.pendingRedraw = 4;
    viewer.Paint(0);
    EXPECT_TRUE(viewer.frameKinds.empty());
    EXPECT_EQ(viewer.pendingRedraw, 4u);
    viewer.pendingRedraw = 4 | 0x20;
    viewer.Paint(0);
    EXPECT_EQ(viewer.frameKinds.size(), 1u);
    viewer.EndProgressive();
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 0);
    EXPECT_EQ(viewer.redrawRequests.back(), 2u);
    // An end without a beginning stays at 0 and still asks for the scene.
    viewer.redrawRequests.clear();
    viewer.EndProgressive();
    EXPECT_EQ(viewer.renderTraversal.progressiveFramesLeft, 0);
    EXPECT_EQ(viewer.redrawRequests, (std::vector<uint32_t>{2}));
}

// A refused BeginFrame must hand the full set of bits back to RequestRedraw, 2 | 1 = 3, and still
// close the camera scope. An empty window returns earlier, so its request is left in place instead
// of being asked again.
TEST_F(PaintTest, AFailedBeginFrameAsksAgainAndAnEmptyWindowKeepsItsRequests) {
    viewer.failBeginFrame = true;
    viewer.redrawRequests.clear();
    viewer.pendingRedraw = 2 | 1;
    viewer.Paint(0);
    EXPECT_EQ(viewer.redrawRequests, (std::vector<uint32_t>{3}));
    EXPECT_EQ(viewer.pendingRedraw, 3u);
    EXPECT_EQ(viewer.cameraCacheDepth, 0);

    EmptyWindowViewer empty;
    empty.renderTraversal.frameBudget = kWholeFrameBudget;
    empty.pendingRedraw = 2;
    empty.Paint(0);
    EXPECT_TRUE(empty.frameKinds.empty());
    EXPECT_EQ(empty.pendingRedraw, 2u);
    // Queries that need a view must give up as well: with a width of 0 there is no picked shape
    // and no window position.
    EXPECT_EQ(empty.PickNearest({{0.5, 0.5}, {0.5, 0.5}}, false, nullptr, 0, 0), nullptr);
    KxLVec3f out;
    EXPECT_FALSE(empty.WorldToWindow({0, 0, 0}, &out, false, false));
}

TEST_F(PaintTest, AnInterruptedFrameIsContinuedIntoTheSameImage) {
    // Many boxes, so that an interrupt leaves some undrawn.
    KxTestBoxScene many;
    // Lays 50 columns by 40 rows at a step of 0.04. The boxes are 0.03 wide, which leaves gaps of
    // 0.01; box 51 sits at column 1, row 1, so x = y = -0.96.
    for (int i = 0; i < 2000; ++i) {
        const double x = -1.0 + 0.04 * (i % 50), y = -1.0 + 0.04 * (i / 50);
        many.Add({{x, y, -1}, {x + 0.03, y + 0.03, 1}});
    }
    ASSERT_TRUE(many.Build());
    viewer.SetScene(many.partition);
    viewer.RequestRedraw(2);
    viewer.Paint(0);
    // The reference is one uninterrupted paint of the same scene, compared with the continued
    // image at the end.
    const std::vector<uint8_t> whole = viewer.ReadImage();

    // A budget spent at once makes the walk ask the host, which says stop.
    viewer.interruptQuestions = 0;
    viewer.interruptAfter = 0;
    viewer.renderTraversal.frameBudget = 1e-7;
    viewer.RequestRedraw(2);
    viewer.Paint(0);
    // Restored before the continuation, which would otherwise run out of time as well.
    viewer.renderTraversal.frameBudget = kWholeFrameBudget;
    EXPECT_EQ(viewer.renderTraversal.progressive, 0u);
    EXPECT_GT(viewer.interruptQuestions, 0);
    const uint32_t frame = viewer.renderTraversal.frameNumber;
    ASSERT_NE(viewer.pendingRedraw & 4, 0u)
        << "the interrupted frame asks to be continued: " << viewer.interruptQuestions
        << " questions, shapes " << viewer.GetShapesDrawn() << ", requests "
        << ::testing::PrintToString(viewer.redrawRequests);
    viewer.interruptAfter = -1;
    viewer.Paint(0);
    // Load mode 2 and an unchanged frame number show that the second paint went on with the first
    // frame rather than starting over; a fresh frame could yield the same image.
    EXPECT_EQ(viewer.renderTraversal.loadMode, 2u);
    EXPECT_EQ(viewer.renderTraversal.frameNumber, frame);
    EXPECT_EQ(viewer.ReadImage(), whole);
    // The scene is local to this test and the viewer outlives it, so it is detached first.
    viewer.SetScene(nullptr);
}

// A camera that fails IsDrawable skips the scene but not the background or the overlay hooks. Each
// case spoils one field, paints, tries the queries and then restores the view.
TEST_F(PaintTest, ACameraOfNaNsPaintsTheBackgroundAndHooksOnly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        void (*spoil)(KxNvCamera&, double);
    };
    const Case cases[] = {
        {"position", [](KxNvCamera& c, double v) { c.position.x = v; }},
        {"rotation", [](KxNvCamera& c, double v) { c.rotation.w = v; }},
        {"field of view", [](KxNvCamera& c, double v) { c.height = v; }},
        {"near", [](KxNvCamera& c, double v) { c.near = v; }},
        {"far",
         [](KxNvCamera& c, double v) { c.far = std::fabs(v) * 0 + std::numeric_limits<double>::infinity(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestRecordingGraphics spy;
        c.spoil(viewer.navigator->viewPoint.camera, nan);
        const int hooks = viewer.overlayHooks;
        viewer.RequestRedraw(2);
        viewer.Paint(0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(Drawn(), 0);
        EXPECT_EQ(viewer.overlayHooks, hooks + 1);
        EXPECT_EQ(viewer.PickNearest({{0.5, 0.5}, {0.5, 0.5}}, false, nullptr, 0, 0), nullptr);
        KxLVec3f out;
        EXPECT_FALSE(viewer.WorldToWindow({0, 0, 0}, &out, false, false));
        // For a camera that cannot be drawn the answer is -1, which cannot be mistaken for a real
        // pixel size.
        EXPECT_EQ(viewer.PixelSizeAt({0, 0, 0}, 1.0), -1.0);
        KxUVoidPtrVector hits;
        EXPECT_FALSE(viewer.PickRect(&hits, nullptr, {{0, 0}, {1, 1}}, 0, false));
        KxNvViewPoint fitted = viewer.navigator->viewPoint;
        const double nearBefore = fitted.camera.near;
        // Run on a copy. FitNearFar returns before searching when the camera cannot be drawn, so
        // near must be unchanged; in the near case it was NaN already, and as NaN is not equal to
        // itself that needs its own test.
        KxOaViewer::FitNearFar(viewer.navigator, &fitted, &viewer);
        EXPECT_TRUE(fitted.camera.near == nearBefore ||
                    (std::isnan(nearBefore) && std::isnan(fitted.camera.near)));
        Look(viewer);
    }
}

// One viewer takes the scenes in turn, so a bad one must also leave it fit for the next.
TEST(KxOaViewerModels, DegenerateScenesStillPaint) {
    KxTestOSMesaViewer viewer(kSize, kSize);
    viewer.AttachGraphics(0, viewer.GetGraphics());
    viewer.renderTraversal.frameBudget = kWholeFrameBudget;
    struct Case {
        const char* name;
        std::vector<KxLBox3f> boxes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<KxLBox3f> crowd(100000, KxLBox3f{{0, 0, 0}, {0.1, 0.1, 0.1}});
    const Case cases[] = {
        {"no shape", {}},
        {"every box a point", {{{0, 0, 0}, {0, 0, 0}}, {{1, 1, 1}, {1, 1, 1}}}},
        {"a box with NaN corners", {{{nan, 0, 0}, {1, nan, 1}}, {{-1, -1, -1}, {1, 1, 1}}}},
        {"10^5 shapes at one place", crowd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestBoxScene scene;
        for (const KxLBox3f& box : c.boxes) scene.Add(box);
        scene.partition->BuildHierarchy(0, nullptr, nullptr);
        viewer.SetScene(scene.partition);
        PaintTest::Look(viewer);
        const KxNvCamera before = viewer.navigator->viewPoint.camera;
        viewer.RequestRedraw(2);
        viewer.Paint(0);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(viewer.pendingRedraw & 2, 0u);
        // An empty scene has no box to fit, so the planes must remain those set by Look.
        if (c.boxes.empty()) {
            EXPECT_EQ(viewer.navigator->viewPoint.camera.near, before.near);
            EXPECT_EQ(viewer.navigator->viewPoint.camera.far, before.far);
        }
        // The scene ends with this iteration while the viewer goes on.
        viewer.SetScene(nullptr);
    }
}

// Drawn from bottom 7 over a height of 1000, two plots get 350 each with 100 left below, between
// and above: 7 + 100 = 107, 107 + 350 + 100 = 557, and 557 + 350 + 100 = 1007.
TEST(KxOaViewerStatistics, TwoPlotsShareTheHeightAboveTheBottom) {
    KxTestOSMesaViewer viewer(4, 4);
    KxTestRecordingGraphics recording;
    viewer.AttachGraphics(0, &recording);
    viewer.statistics[KxOaViewer::eFrameTime].enabled = 1;
    viewer.statistics[KxOaViewer::eProcessMemory].enabled = 1;
    viewer.DrawStatistics(nullptr, 20, 7, 300, 1000);
    const std::vector<std::string> translates = recording.CallsOf("Translate");
    const std::vector<std::string> scales = recording.CallsOf("Scale");
    ASSERT_EQ(translates.size(), 2u);
    EXPECT_EQ(translates[0], "Translate((20, 107, 0))");
    EXPECT_EQ(translates[1], "Translate((20, 557, 0))");
    EXPECT_EQ(scales[0], "Scale((300, 350, 1))");
    EXPECT_EQ(scales[1], "Scale((300, 350, 1))");
    // The frame time's lines: the budget as the marker, the soft and hard fractions apart from it.
    const KxOglTimePlot& frame = viewer.statistics[KxOaViewer::eFrameTime];
    EXPECT_EQ(frame.marker, 0.1);
    EXPECT_DOUBLE_EQ(frame.referenceA, 0.065);
    EXPECT_NE(frame.flags & KxOglTimePlot::kReferenceA, 0);
    // With the plots switched off, the call must not touch the graphics, not even for a transform.
    recording.Clear();
    for (KxOglTimePlot& plot : viewer.statistics) plot.enabled = 0;
    viewer.DrawStatistics(nullptr, 20, 7, 300, 1000);
    EXPECT_TRUE(recording.calls.empty());
    // The recording graphics is destroyed before the viewer, as it was declared later, so it has
    // to be detached first.
    viewer.DetachGraphics();
}

// The flags differ in two bits over a common 0x133: 0x13B adds 8, 0x137 adds 4 and 0x13F adds
// both.
TEST(KxOaViewerStatistics, ThePlotsCarryTheirNamesFlagsAndRates) {
    KxTestOSMesaViewer viewer(4, 4);
    const struct {
        int32_t plot;
        const char16_t* name;
        int32_t flags;
    } expected[] = {
        {KxOaViewer::eFrameTime, u"Frame Time", 0x133},
        {KxOaViewer::eTraversalTime, u"Traversal Time", 0x133},
        {KxOaViewer::eGpuTriangles, u"GPU Tris", 0x13B},
        {KxOaViewer::eTrianglesTraversed, u"Tris Traversed", 0x13B},
        {KxOaViewer::eCpuTriangleRate, u"CPU tris/s", 0x137},
        {KxOaViewer::eGpuTriangleRate, u"GPU tris/s", 0x137},
        {KxOaViewer::eAllocatedMemory, u"Alloc memory", 0x13F},
        {KxOaViewer::eProcessMemory, u"Process memory", 0x13B},
    };
    for (const auto& e : expected) {
        const KxOglTimePlot& plot = viewer.statistics[e.plot];
        EXPECT_EQ(std::u16string(plot.GetLabel()), e.name);
        EXPECT_EQ(plot.flags, e.flags);
        EXPECT_EQ(plot.capacity, 500);
    }
    EXPECT_EQ(viewer.statistics[KxOaViewer::eCpuTriangleRate].marker, 10000000.0);
    viewer.SampleMemory();
    EXPECT_EQ(viewer.statistics[KxOaViewer::eAllocatedMemory].count, 1);
    EXPECT_NE(viewer.summaryValid & 0x60, 0u);
}

// Slots count from 1 to 1023; 0 and 1024 are refused for both reading and writing. The length
// follows the highest slot in use: emptying slot 1023 with slot 5 still set takes it from 1023 to
// 5.
TEST(KxOaViewerSettings, AppearanceSlotsGrowAndShrink) {
    KxTestOSMesaViewer viewer(4, 4);
    auto* a = new KxOglAppearance();
    // This reference is the test's own and lasts until the Release at the end, so clearing slots
    // cannot destroy the node in between.
    a->AddRef();
    viewer.SetAppearanceSlot(1023, a);
    EXPECT_EQ(viewer.appearanceSlots.GetLength(), 1023);
    EXPECT_EQ(viewer.GetAppearanceSlot(1023), a);
    EXPECT_EQ(viewer.GetAppearanceSlot(0), nullptr);
    EXPECT_EQ(viewer.GetAppearanceSlot(1024), nullptr);
    viewer.SetAppearanceSlot(5, a);
    viewer.SetAppearanceSlot(1023, nullptr);
    EXPECT_EQ(viewer.appearanceSlots.GetLength(), 5);
    viewer.SetAppearanceSlot(1024, a);
    viewer.SetAppearanceSlot(0, a);
    EXPECT_EQ(viewer.appearanceSlots.GetLength(), 5);
    viewer.ClearAppearanceSlots();
    EXPECT_EQ(viewer.appearanceSlots.GetLength(), 0);
    KxOglNode::Release(a);
}

TEST(KxOaViewerStereo, EyeCamerasSitApartAlongTheRight) {
    KxTestOSMesaViewer viewer(kSize, kSize);
    KxNvCamera camera;
    camera.position = {1, 2, 3};
    camera.near = 2.0;
    camera.far = 50.0;
    camera.height = 0.6;
    viewer.stereoMagnitude = 2.0;
    const double w = camera.GetViewWidthAt(2.0);
    // The expected shift of one eye: the view width at the near plane, 2.0, times 0.07, the
    // magnitude 2.0 and a half. The left eye goes to x = 1 - f and the right to 1 + f, so they are
    // 2f apart.
    const double f = w * 0.07 * 2.0 * 0.5;
    struct Case {
        const char* name;
        int32_t mode;
        bool viewpoint;
        int32_t swap;
        // Divides the shift: near 2.0 over focal 8.0 is 0.25, which puts the eyes four times as
        // far out.
        double c;
    };
    KxNvViewPoint focal;
    focal.mask = KxNvViewPoint::eFocal | KxNvViewPoint::eTool;
    focal.tool = eKxNvToolSmartcamZoom;
    focal.focal = 8.0;
    const Case cases[] = {
        {"no viewpoint", 1, false, 0, 1.0},
        {"mode other than 1", 0, true, 0, 1.0},
        {"swapped eyes", 0, true, 1, 1.0},
        {"the focal distance scales", 1, true, 0, 2.0 / 8.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        viewer.stereoMode = c.mode;
        viewer.stereoSwapEyes = c.swap;
        KxNvCamera left, right;
        viewer.ComputeStereoCamera(camera, 1, c.viewpoint ? &focal : nullptr, &left);
        viewer.ComputeStereoCamera(camera, 2, c.viewpoint ? &focal : nullptr, &right);
        const double separation = f / c.c * (c.swap ? -1.0 : 1.0);
        EXPECT_NEAR(left.position.x, 1.0 - separation, 1e-12);
        EXPECT_NEAR(right.position.x, 1.0 + separation, 1e-12);
        EXPECT_EQ(left.position.y, 2.0);
        EXPECT_EQ(left.near, camera.near);
    }
    // A focal distance of 0 would divide by zero: the pair of a viewer without a viewpoint.
    focal.focal = 0.0;
    viewer.stereoMode = 1;
    viewer.stereoSwapEyes = 0;
    KxNvCamera left;
    viewer.ComputeStereoCamera(camera, 1, &focal, &left);
    EXPECT_TRUE(std::isfinite(left.position.x) && std::isfinite(left.horizontalShift));
    EXPECT_NEAR(left.position.x, 1.0 - f, 1e-12);
    // An infinite focal distance would make 2.0 / focal zero and the shift infinite, so it too
    // falls back to f.
    focal.focal = std::numeric_limits<double>::infinity();
    viewer.ComputeStereoCamera(camera, 1, &focal, &left);
    EXPECT_NEAR(left.position.x, 1.0 - f, 1e-12);
}

// Eyes 1 and 2 must both have been targets, with eye 0 current again afterwards. The order of the
// two is left open.
TEST_F(PaintTest, AStereoHostDrawsBothEyes) {
    viewer.SetStereoBuffers(true);
    viewer.renderTargets.clear();
    viewer.RequestRedraw(2);
    viewer.Paint(0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const auto& targets = viewer.renderTargets;
    EXPECT_NE(std::find(targets.begin(), targets.end(), std::pair<int32_t, int32_t>{1, 1}), targets.end());
    EXPECT_NE(std::find(targets.begin(), targets.end(), std::pair<int32_t, int32_t>{1, 2}), targets.end());
    EXPECT_EQ(viewer.currentEye, 0);
    EXPECT_GT(Drawn(), 100);
}

}  // namespace viewer_paint_test

namespace viewer_paint_test {

TEST_F(PaintTest, TheTraversalCameraBandsFollowTheAvatarAndThePixelFactorTheWindow) {
    struct Case {
        const char* name;
        uint32_t mask;
        int32_t cameraMode;
        uint32_t flags;
        double answer;
        double band;
    };
    const uint32_t viewerPart = KxNvViewPoint::eViewer | KxNvViewPoint::ePrimitives;
    // The answer 1000.0 goes with three bands and 0.000001 with a single one, whose threshold is
    // 1.8 for the avatar's height or 2 * 3 = 6 in third person.
    const Case cases[] = {
        {"no viewer part: the three bands", 0, 0, 1, 1000.0, 10.0},
        {"collision: the avatar's height", viewerPart, 0, 1, 0.000001, 1.8},
        {"no collision, first person: the three bands", viewerPart, 0, 0, 1000.0, 10.0},
        {"third person: twice its distance", viewerPart, 1, 0, 0.000001, 6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvViewPoint viewpoint;
        viewpoint.mask = c.mask;
        viewpoint.primitives = 0x3;
        viewpoint.viewer.cameraMode = c.cameraMode;
        KxNvCamera camera;
        camera.position = {0, 0, 10};
        KxOcPrioritizedTraversal traversal(nullptr);
        EXPECT_EQ(viewer.SetupTraversalCamera(&traversal, &viewpoint, c.flags, camera), c.answer);
        // The primitives value 0x3 counts only if the mask includes that part; otherwise the kinds
        // stay at 255.
        EXPECT_EQ(traversal.kindMask, c.mask ? 3u : 255u);
        EXPECT_EQ(traversal.distanceThresholds[0], c.band);
        EXPECT_EQ(traversal.distanceBandCount, c.answer == 1000.0 ? 3u : 1u);
    }
    KxOaViewInfo info;
    viewer.UpdateViewInfo(&info);
    // Half the window height over the tangent of half the view angle: 64 / 2 = 32 and 0.5 / 2 =
    // 0.25, about 125.3 pixels per unit at distance 1.
    EXPECT_NEAR(info.pixelFactor, 32.0 / std::tan(0.25), 1e-9);
    EXPECT_EQ(info.camera.position.z, 10.0);
}

// Four options are defined and the rest left unset. Defined ones replace the viewer's values,
// while snapSize, transparencyMode and stereoMagnitude keep theirs.
TEST_F(PaintTest, TheDisplayOptionsAreReadAgainAndUnsetOnesKeepTheirValues) {
    KxUOption::Init();
    KxUOptionSet::DefineGlobalInt32("interface.display.primitives.point_size", 3, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalInt32("interface.display.primitives.line_size", 2, 0, 0, nullptr, nullptr);
    KxUOptionSet::DefineGlobalBool("interface.display.transparency.overhead_adjust", false, 0, 0, nullptr,
                                   nullptr);
    KxUOptionSet::DefineGlobalDouble("interface.display.stress_scaling", 4.0, 0, 0, nullptr, nullptr);
    viewer.stereoMagnitude = 3.0;
    viewer.ReadOptions();
    EXPECT_EQ(viewer.pointSize, 3.0f);
    EXPECT_EQ(viewer.lineSize, 2.0f);
    EXPECT_EQ(viewer.snapSize, 1.0f);
    EXPECT_EQ(viewer.overheadAdjust, 0);
    EXPECT_EQ(viewer.renderTraversal.detailScaleMax, 4.0);
    EXPECT_EQ(viewer.transparencyMode, 2);
    EXPECT_EQ(viewer.stereoMagnitude, 3.0) << "the stereo settings are the host's";
    // The options are global to the process, so they are removed before other tests can read them.
    for (const char* path :
         {"interface.display.primitives.point_size", "interface.display.primitives.line_size",
          "interface.display.transparency.overhead_adjust", "interface.display.stress_scaling"})
        KxUOptionSet::RemoveGlobalOption(path);
    KxUOption::Term();
}

TEST_F(PaintTest, TheCameraIsComputedOncePerPaint) {
    KxNvCamera outside, again;
    viewer.GetCamera(&outside);
    viewer.navigator->viewPoint.camera.position.x = 3.0;
    viewer.GetCamera(&again);
    EXPECT_EQ(again.position.x, 3.0) << "outside a paint every call computes afresh";
    // A host that moves the camera while the frame draws still draws the frame's camera.
    class MovingHost : public KxTestOSMesaViewer {
    public:
        MovingHost() : KxTestOSMesaViewer(kSize, kSize) {}
        void DrawBackground() override {
            KxTestOSMesaViewer::DrawBackground();
            // Runs inside Paint, after the camera scope is opened: GetCamera must give the cached
            // camera at x = 0, though the navigator's now stands at x = 100. No scene is needed,
            // since the background is drawn without one.
            navigator->viewPoint.camera.position.x += 100.0;
            GetCamera(&seen);
        }
        KxNvCamera seen;
    } host;
    PaintTest::Look(host);
    host.renderTraversal.frameBudget = kWholeFrameBudget;
    host.RequestRedraw(2);
    host.Paint(0);
    EXPECT_EQ(host.seen.position.x, 0.0);
    EXPECT_EQ(host.cameraCacheDepth, 0);
}

}  // namespace viewer_paint_test
