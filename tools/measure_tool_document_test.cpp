// The measure tool over the coloured-boxes document opened by the kernel and drawn by an OSMesa
// viewer: the red unit cube fills the view's centre, 100 pixels a unit at its front face z = 0.5.
#include "tools/measure_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/global_props.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/unit.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/document_pick_testing.h"
#include "tools/measure_transform_objects_element.h"
#include "tools/point_near_testing.h"
#include "viewer/navigator.h"
#include "views/animation.h"
#include "views/key_frame.h"
#include "views/shadow_transform_ops.h"

namespace measure_tool_document_test {

namespace {

using zor_plugin_testing::Wide;
using Viewer = KxTestOSMesaHost<KxOpKernelViewerEx>;

constexpr int kSize = 200;

// A document that records its timers, as a host would run them.
class TimedKernel : public KxOpKernelEx {
public:
    TimedKernel() : KxOpKernelEx(nullptr, false) {}
    int32_t StartTimer(double seconds, KxOpKernelTimerInterface*) override {
        started.push_back(seconds);
        return ++lastId;
    }
    void StopTimer(int32_t id, KxOpKernelTimerInterface*) override { stopped.push_back(id); }
    void SetCursorHint(int32_t cursor) override { hints.push_back(cursor); }

    std::vector<double> started;
    std::vector<int32_t> stopped;
    std::vector<int32_t> hints;
    int32_t lastId = 0;
};

// The host's side: a system cursor the tool may move, and the status text.
class TestMeasureTool : public KxOpMeasureTool {
public:
    using KxOpMeasureTool::KxOpMeasureTool;
    bool SetCursorPos(KxOpKernelToolViewer*, int32_t x, int32_t y) override {
        cursorX = x;
        cursorY = y;
        ++moves;
        return true;
    }
    bool GetCursorPos(KxOpKernelToolViewer*, int32_t* x, int32_t* y) override {
        *x = cursorX;
        *y = cursorY;
        return true;
    }
    void ShowStatusText(KxOpKernelToolViewer*, const char16_t* text) override { status = text ? text : u""; }

    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t moves = 0;
    std::u16string status;
};

class MeasureDocument : public ::testing::Test {
protected:
    MeasureDocument() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxUResource::SetText("KxOpKernelEx_select_surface", u"Select a surface");
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        KxOpMeasureTool::Init();
        kernel = std::make_unique<TimedKernel>();
    }
    ~MeasureDocument() override {
        tool.reset();
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpGlobalProps::SetSnappingTolerance(5);
        KxOpMeasureTool::Term();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // The red and blue cubes, or a sheet of one square.
    void Open(uint32_t plotMode) {
        zor_testing::Model boxes;
        boxes.colouredBoxes = plotMode == 0;
        boxes.nodes = 1;
        boxes.geometries = 1;
        boxes.stripTriangles = 2;
        boxes.plotMode = plotMode;
        const KxNvViewPoint view = zor_testing::ColouredBoxesViewpoint();
        boxes.viewpoint = &view;
        const std::string path = m_dir.File("boxes.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, boxes, {}));
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
        viewer->renderTraversal.frameBudget = 1000;
        Paint();
        kernel->SetCurrentTool(eKxOpMeasurePointToPoint, nullptr, nullptr);
        tool = std::make_unique<TestMeasureTool>(kernel.get());
    }
    void SetUp() override { Open(0); }
    void Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    KxLVec3f Window(const KxLVec3f& world) { return KxTestWindowOf(viewer.get(), world); }
    KxOaInstanceLink* LinkAt(const KxLVec3f& world) { return KxTestLinkAt(viewer.get(), world); }
    void Select(KxOaInstanceLink* link) { KxTestSelectOnly(kernel.get(), link); }
    // The system cursor is where the host puts it, the events come from there.
    void Hover(int32_t x, int32_t y) {
        tool->cursorX = x;
        tool->cursorY = y;
        viewer->OnMouseMove(0, x, y, 0);
    }
    // A click with the user's mouse a few pixels inside the face from a world point; the host
    // reports the shown cursor, which is off the mouse by the warp offset.
    void ClickNear(const KxLVec3f& world, int32_t dx, int32_t dy) {
        const KxLVec3f w = Window(world);
        const int32_t x = int32_t(std::lround(w.x)) + dx;
        const int32_t y = int32_t(std::lround(w.y)) + dy;
        Hover(x - tool->GetWarpX(), y - tool->GetWarpY());
        viewer->OnButtonDown(0, 1, tool->cursorX, tool->cursorY, 0);
        viewer->OnButtonUp(0, 1, tool->cursorX, tool->cursorY, 0);
    }
    void Key(uint32_t key) {
        viewer->OnKeyDown(0, key, 0);
        viewer->OnKeyUp(0, key, 0);
    }
    KxLVec3f Origin(KxOaInstanceLink* link) {
        KxLTransform3f t = KxOpFragmentStageTransform(KxOpFirstFragmentOf(link), 0, 5);
        const KxLVec3f zero = {0, 0, 0};
        KxLVec3f out;
        KxLTransform3f::TransformPoint(&out, &zero, &t);
        return out;
    }
    int32_t Count() { return KxOpMeasureTransformObjectsElement::GetCount(kernel.get()); }
    bool HasUndo() {
        KxUString name;
        return kernel->GetUndoName(&name);
    }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<TimedKernel> kernel;
    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<TestMeasureTool> tool;
};

const KxLVec3f kLeft = {-0.5, 0.5, 0.5};
const KxLVec3f kRight = {0.5, 0.5, 0.5};

}  // namespace

TEST_F(MeasureDocument, TwoClicksNearTheFrontCornersMeasureTheEdgeExactly) {
    ClickNear(kLeft, 2, -2);
    EXPECT_EQ(tool->GetSnapKind(), KxOpMeasureTool::eSnapSurfaceVertex);
    ASSERT_EQ(tool->GetPointCount(), 1);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(0), kLeft));
    EXPECT_GT(tool->moves, 0) << "the cursor is moved onto the vertex";
    ClickNear(kRight, -3, -1);
    ASSERT_EQ(tool->GetPointCount(), 2);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(1), kRight));
    const KxOpMeasureResult& r = tool->GetResult();
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.mask, 15u);
    EXPECT_NEAR(r.value, 1.0, 1e-9);
    EXPECT_EQ(tool->GetOverlayNeeds(viewer.get()), 2u);

    ClickNear({0.5, -0.5, 0.5}, -2, 2);
    ASSERT_EQ(tool->GetPointCount(), 1) << "a third click starts again from the clicked point";
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(0), {0.5, -0.5, 0.5}));
    Key(27);
    EXPECT_EQ(tool->GetPointCount(), 0) << "Escape after one click clears it";
    EXPECT_EQ(tool->GetOverlayNeeds(viewer.get()), 0u);
}

TEST_F(MeasureDocument, TheNextFrameShowsTheSegmentAndBothAnchors) {
    ClickNear(kLeft, 2, -2);
    ClickNear(kRight, -2, -2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    const KxLVec3f left = Window(kLeft);
    const KxLVec3f right = Window(kRight);
    // The segment runs along the cube's top edge: probe just inside the anchors, and its middle.
    const int mx = int(std::lround((left.x + right.x) / 2));
    const int my = int(std::floor(left.y));
    Paint();
    const auto orange = [&](int x, int y) {
        uint8_t rgba[4];
        viewer->ColourAt(x, y, rgba);
        return std::abs(rgba[0] - 255) <= 2 && std::abs(rgba[1] - 153) <= 2 && rgba[2] <= 2;
    };
    EXPECT_TRUE(orange(mx, my) || orange(mx, my - 1))
        << "the segment in the measure line colour at its middle";
    EXPECT_TRUE(orange(int(std::lround(left.x)) - 4, my)) << "the left anchor reaches outside the cube";
    EXPECT_TRUE(orange(int(std::lround(right.x)) + 4, my)) << "the right anchor reaches outside the cube";
    tool->Clear(true);
    Paint();
    EXPECT_FALSE(orange(mx, my) || orange(mx, my - 1)) << "a cleared measurement draws nothing";
}

TEST_F(MeasureDocument, HoverWarpsTheCursorOntoTheVertexAndLeavingRestoresIt) {
    const KxLVec3f w = Window(kLeft);
    const int32_t u = int32_t(std::lround(w.x));
    const int32_t v = int32_t(std::lround(w.y));
    Hover(u + 2, v - 2);
    ASSERT_TRUE(tool->HasHoverTarget());
    EXPECT_TRUE(KxTestPointNear(tool->GetHoverTarget(), kLeft));
    EXPECT_EQ(tool->cursorX, u);
    EXPECT_EQ(tool->cursorY, v);
    ASSERT_FALSE(kernel->hints.empty());
    EXPECT_EQ(kernel->hints.back(), KxOpMeasureTool::eCursorVertex);
    EXPECT_EQ(tool->GetWarpX(), 2);
    EXPECT_EQ(tool->GetWarpY(), -2);
    // The host now reports the shown cursor; the mouse moved one pixel up.
    Hover(u, v + 1);
    EXPECT_TRUE(KxTestPointNear(tool->GetHoverTarget(), kLeft))
        << "the warp offset keeps picks following the mouse";
    EXPECT_EQ(tool->cursorY, v);
    EXPECT_EQ(tool->GetWarpY(), -1);
    Hover(-1000000, v);
    EXPECT_EQ(tool->cursorX, -1000000 + 2) << "leaving the viewport moves the cursor back by the offset";
    EXPECT_EQ(tool->GetWarpX(), 0);
    Hover(2147483000, 2147483000);
    EXPECT_FALSE(tool->HasHoverTarget()) << "far outside the window nothing is picked";
}

TEST_F(MeasureDocument, RepeatedMovesOverOnePixelReuseThePickUntilANewFrame) {
    const KxLVec3f w = Window({0, 0, 0.5});
    const int32_t x = int32_t(std::lround(w.x));
    const int32_t y = int32_t(std::lround(w.y));
    Hover(x, y);
    ASSERT_TRUE(tool->HasHoverTarget());
    EXPECT_EQ(tool->GetSnapKind(), KxOpMeasureTool::eSnapSurface);
    const KxLVec3f first = tool->GetHoverTarget();
    // Turning the view without a frame: the cached pick still answers.
    KxNvViewPoint view = zor_testing::ColouredBoxesViewpoint();
    view.camera.position = {0.2, 0, 10.5};
    viewer->navigator->SetViewPoint(view);
    Hover(x, y);
    EXPECT_TRUE(KxTestPointNear(tool->GetHoverTarget(), first));
    Paint();
    Hover(x, y);
    EXPECT_FALSE(KxTestPointNear(tool->GetHoverTarget(), first, 1e-3)) << "a new frame picks again";
}

TEST_F(MeasureDocument, ToleranceOneNeitherWarpsNorHoversButAClickStillPicks) {
    ASSERT_TRUE(KxOpGlobalProps::SetSnappingTolerance(1));
    const KxLVec3f w = Window(kLeft);
    Hover(int32_t(std::lround(w.x)) + 2, int32_t(std::lround(w.y)) - 2);
    EXPECT_EQ(tool->moves, 0);
    EXPECT_FALSE(tool->HasHoverTarget());
    viewer->OnButtonDown(0, 1, tool->cursorX, tool->cursorY, 0);
    ASSERT_EQ(tool->GetPointCount(), 1);
    EXPECT_NEAR(tool->GetPoint(0).z, 0.5, 1e-6);
    EXPECT_GT(std::fabs(tool->GetPoint(0).x - kLeft.x), 0.01) << "the point under the cursor, unsnapped";
}

TEST_F(MeasureDocument, ConstraintsAndTheSurfaceTheyWaitFor) {
    ClickNear(kLeft, 2, -2);
    Key('x');
    ClickNear({0.5, -0.5, 0.5}, -2, 2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(1), kRight)) << "along X through the anchor";
    EXPECT_EQ(tool->GetPointConstraint(1), 1);

    tool->Clear(true);
    Key('P');
    EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintWaiting);
    EXPECT_EQ(tool->GetCursor(viewer.get(), 0), 19);
    EXPECT_EQ(tool->status, u"Select a surface");
    ClickNear(kLeft, 2, -2);
    EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintWaiting)
        << "a vertex defines no surface";
    ClickNear({0, 0, 0.5}, 0, 0);
    EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintReady);
    EXPECT_EQ(tool->status, u"");
    EXPECT_EQ(tool->GetCursor(viewer.get(), 0), 13);
    EXPECT_EQ(tool->GetPointCount(), 0) << "the surface click adds no point";
}

TEST_F(MeasureDocument, ZoomFactorKeysRestartOneBracketTimer) {
    const double expected[] = {0.05, 0.025, 0.0125, 0.01};
    for (double factor : expected) {
        Key(107);
        EXPECT_DOUBLE_EQ(tool->GetZoomFactor(), factor);
    }
    ASSERT_EQ(kernel->started.size(), 4u);
    EXPECT_EQ(kernel->started[0], 1.0);
    EXPECT_EQ(kernel->stopped, (std::vector<int32_t>{1, 2, 3})) << "each press stops the previous timer";
    EXPECT_TRUE(tool->BracketsShown());
    tool->OnTimer(kernel.get(), 3);
    EXPECT_TRUE(tool->BracketsShown()) << "a stopped timer's id is not the bracket timer";
    tool->OnTimer(kernel.get(), 4);
    EXPECT_FALSE(tool->BracketsShown());
    for (int i = 0; i < 5; ++i) Key(189);
    EXPECT_DOUBLE_EQ(tool->GetZoomFactor(), 0.1);
    Key(109);
    EXPECT_DOUBLE_EQ(tool->GetZoomFactor(), 0.1) << "minus from 0.1 stays 0.1";
}

TEST_F(MeasureDocument, ThePolylineMovesTheSelectionSegmentBySegmentWithUndo) {
    KxOaInstanceLink* red = LinkAt({0, 0, 0.5});
    ASSERT_NE(red, nullptr);
    kernel->SetCurrentTool(eKxOpMeasurePolyline, nullptr, nullptr);
    ClickNear(kLeft, 2, -2);
    ClickNear(kRight, -2, -2);
    ClickNear({0.5, -0.5, 0.5}, -2, 2);
    ASSERT_EQ(tool->GetPointCount(), 3);
    EXPECT_NEAR(tool->GetResult().value, 2.0, 1e-9);
    Select(red);
    kernel->DiscardUndo();

    tool->TransformObjects(kernel.get());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {1, 0, 0}));
    EXPECT_EQ(Count(), 1);
    tool->TransformObjects(kernel.get());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {1, -1, 0}));
    EXPECT_EQ(Count(), 2);
    tool->TransformObjects(kernel.get());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {1, -1, 0})) << "every segment used";

    ASSERT_TRUE(kernel->Undo());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {1, 0, 0}));
    EXPECT_EQ(Count(), 1) << "move and count are one undo step";
    ASSERT_TRUE(kernel->Redo());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {1, -1, 0}));
    EXPECT_EQ(Count(), 2);
    tool->Clear(true);
    EXPECT_EQ(kernel->GetElement(KxOpMeasureTransformObjectsElement::GetClass()->index), nullptr);
}

TEST_F(MeasureDocument, TurningByCollinearPointsChangesNothing) {
    KxOaInstanceLink* red = LinkAt({0, 0, 0.5});
    ASSERT_NE(red, nullptr);
    kernel->SetCurrentTool(eKxOpMeasureAngle, nullptr, nullptr);
    // Along X through the first point, all three lie on one line.
    ClickNear(kLeft, 2, -2);
    Key('X');
    ClickNear({0, 0.2, 0.5}, 0, 0);
    ClickNear({0.3, -0.2, 0.5}, 0, 0);
    ASSERT_EQ(tool->GetPointCount(), 3);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(2), {0.3, 0.5, 0.5}, 0.02));
    ASSERT_EQ(tool->GetResult().mask, 7u);
    EXPECT_NEAR(tool->GetResult().value, 3.14159265358979, 1e-6);
    KxUString angle;
    ASSERT_TRUE(tool->FormatValue(&angle));
    KxUString expected;
    KxOaUnit::FormatAngleInDisplayUnits(tool->GetResult().value, KxOaUnit::eRadians, &expected, true);
    EXPECT_EQ(std::u16string(angle.GetData()), std::u16string(expected.GetData()))
        << "angles in the angular format";
    Select(red);
    kernel->DiscardUndo();
    tool->TransformObjects(kernel.get());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {0, 0, 0}));
    EXPECT_FALSE(HasUndo()) << "no edit, no undo step";
}

TEST_F(MeasureDocument, OnASheetOnlyXAndYConstrain) {
    tool.reset();
    kernel->SetPrimaryViewer(nullptr);
    viewer.reset();
    kernel = std::make_unique<TimedKernel>();
    Open(1);
    Key('Z');
    Key('p');
    Key('L');
    EXPECT_EQ(tool->GetConstraintKind(), 0);
    Key('y');
    EXPECT_EQ(tool->GetConstraintKind(), 2);
}

}  // namespace measure_tool_document_test

namespace measure_tool_document_test {

TEST_F(MeasureDocument, TwoGivenPointsMeasureUntilTheToolModeChanges) {
    tool->SetTwoPoints({0, 0, 0}, {3, 4, 0}, 1, 0);
    EXPECT_EQ(tool->GetMeasurementMode(), eKxOpMeasurePointToPoint);
    EXPECT_EQ(tool->GetPointFlags(0), 1u);
    EXPECT_NEAR(tool->GetResult().value, 5.0, 1e-12);
    EXPECT_EQ(tool->GetResult().mask, 15u);
    KxUString text;
    ASSERT_TRUE(tool->FormatValue(&text));
    KxUString expected;
    KxOaUnit::FormatLengthInDisplayUnits(5.0, 0, &expected, true, 1);
    EXPECT_EQ(std::u16string(text.GetData()), std::u16string(expected.GetData()));
    EXPECT_TRUE(tool->ShowsValueLabel());
    kernel->SetCurrentTool(eKxOpMeasurePointToPoint, nullptr, nullptr);
    EXPECT_EQ(tool->GetPointCount(), 2) << "the same mode keeps the measurement";
    kernel->SetCurrentTool(eKxOpMeasureArea, nullptr, nullptr);
    EXPECT_EQ(tool->GetPointCount(), 0) << "another measure mode clears it";
    EXPECT_EQ(tool->GetResultKind(), 3) << "empty, the kind is the tool mode's";
    EXPECT_FALSE(tool->FormatValue(&text));
    EXPECT_FALSE(tool->ShowsValueLabel());
}

}  // namespace measure_tool_document_test

namespace measure_tool_document_test {

TEST_F(MeasureDocument, EnterZoomsOntoTheTargetAndItsReleaseZoomsBack) {
    const KxLVec3f w = Window({0.1, 0.1, 0.5});
    Hover(int32_t(std::lround(w.x)), int32_t(std::lround(w.y)));
    ASSERT_TRUE(tool->HasHoverTarget());
    const KxNvCamera before = viewer->navigator->viewPoint.camera;
    viewer->OnKeyDown(0, 13, 0);
    ASSERT_TRUE(tool->IsZoomed());
    ASSERT_TRUE(tool->IsAnimating());
    const KxOpCameraAnimation* animation = tool->GetZoomAnimation();
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->GetKeyFrameCount(), 2);
    EXPECT_EQ(animation->GetKeyFrame(1)->time, 0.1);
    EXPECT_EQ(animation->repeatMode, KxOpAnimation::eOnce);
    EXPECT_EQ(tool->GetSavedCamera().position.z, before.position.z);
    const KxNvCamera zoomed = static_cast<const KxOpCameraKeyFrame*>(animation->GetKeyFrame(1))->camera;
    EXPECT_NEAR(static_cast<const KxOpCameraKeyFrame*>(animation->GetKeyFrame(0))->camera.position.z, 10.5,
                1e-12);
    // A window of a fifth of the view around the target fills the view: the eye comes five times
    // nearer the target's depth, over the target.
    EXPECT_NEAR(zoomed.position.z, 0.5 + 10 * 0.2, 0.05);
    EXPECT_NEAR(zoomed.position.x, 0.1, 0.01);
    EXPECT_NEAR(zoomed.position.y, 0.1, 0.01);
    EXPECT_EQ(viewer->OnMouseMove(0, 10, 10, 0), 0) << "no hover while the zoom plays";

    KxOpKernelAnimationEngine* engine = kernel->GetAnimationEngine();
    engine->SetTime(engine->GetTime() + 0.2);
    EXPECT_FALSE(tool->IsAnimating());
    EXPECT_EQ(tool->GetZoomAnimation(), nullptr);
    EXPECT_NEAR(viewer->navigator->viewPoint.camera.position.z, zoomed.position.z, 1e-9);

    viewer->OnKeyUp(0, 13, 0);
    EXPECT_FALSE(tool->IsZoomed());
    ASSERT_TRUE(tool->IsAnimating()) << "back in one animation";
    engine->SetTime(engine->GetTime() + 0.2);
    EXPECT_FALSE(tool->IsAnimating());
    EXPECT_NEAR(viewer->navigator->viewPoint.camera.position.z, before.position.z, 1e-9);
}

}  // namespace measure_tool_document_test
