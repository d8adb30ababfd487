// The measure tool over the coloured-boxes document opened by the kernel and drawn by an OSMesa
// viewer: the red unit cube fills the view's centre, 100 pixels a unit at its front face z = 0.5.
#include "tools/measure_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/appearance/material_asset.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/global_props.h"
#include "kernel/kernel_animation_engine.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_testing.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/state.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "scene/partition.h"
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
using ViewerHost = KxTestOSMesaHost<KxOpKernelViewerEx>;

// The OSMesa viewer with a display scale and, when asked, a window of no size.
class Viewer : public ViewerHost {
public:
    using ViewerHost::ViewerHost;
    // A test raises this to 1e12 to see what the tool does with an extreme display scale; at 1.0
    // it leaves the picks as they are.
    double GetPixelScale() override { return pixelScale; }
    // The base class answers first, so the real drawing buffer keeps its 200 by 200 pixels while
    // code that asks for the size is told 0 by 0.
    void GetWindowSize(int32_t* width, int32_t* height) override {
        ViewerHost::GetWindowSize(width, height);
        if (noSize) *width = *height = 0;
    }
    double pixelScale = 1.0;
    bool noSize = false;
};

// At 100 pixels a unit the window spans two units at z = 0.5, so the red cube's front face covers
// about pixels 50 to 150 both ways. Window y grows upwards here: a negative dy moves down, into
// the face from its top edge.
constexpr int kSize = 200;

// A document that records its timers, as a host would run them.
class TimedKernel : public KxOpKernelEx {
public:
    TimedKernel() : KxOpKernelEx(nullptr, false) {}
    // Ids count up from 1 in each kernel, so a test can name a timer by the order of its start:
    // the fourth one has id 4. Nothing here fires a timer; a test calls the tool's OnTimer itself.
    int32_t StartTimer(double seconds, KxOpKernelTimerInterface*) override {
        started.push_back(seconds);
        return ++lastId;
    }
    // Stopping just notes the id, so the order of stops can be compared with the order of starts.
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
    // Plays the host that grants the move. Counting here, and not in Hover, which writes cursorX
    // and cursorY directly, lets moves tell the tool's own warps from the user's mouse.
    bool SetCursorPos(KxOpKernelToolViewer*, int32_t x, int32_t y) override {
        cursorX = x;
        cursorY = y;
        ++moves;
        return true;
    }
    // Returns whatever was put there last, by the test's Hover or by the tool's own warp.
    bool GetCursorPos(KxOpKernelToolViewer*, int32_t* x, int32_t* y) override {
        *x = cursorX;
        *y = cursorY;
        return true;
    }
    // A null text is kept as an empty string, since building a u16string from a null pointer is
    // undefined.
    void ShowStatusText(KxOpKernelToolViewer*, const char16_t* text) override { status = text ? text : u""; }

    int32_t cursorX = 0;
    int32_t cursorY = 0;
    int32_t moves = 0;
    std::u16string status;
};

// A material asset that maps its sheet geometry by a matrix, noting the indexes it is asked for.
class SheetAsset : public KxOglLustreAsset {
public:
    // Answers from the public matrix at the time of the call, so a test can change the space of
    // the same asset between two clicks.
    bool GetSheetTransform(uint32_t index, KxLMatrix3f* out) const override {
        asked.push_back(index);
        *out = matrix;
        return true;
    }
    // Scales x and y by 2: points at x = -0.5 and 0.5 map to -1 and 1, and their distance of 1
    // becomes 2.
    KxLMatrix3f matrix = {{2, 0, 0, 0, 2, 0, 0, 0, 1}};
    // Mutable because the const override above has to note each index it is asked for.
    mutable std::vector<uint32_t> asked;
};

// Googletest builds a new fixture for each test: the constructor starts the libraries and makes
// the kernel, SetUp opens the cubes, and the destructor takes it all down. Tests then drive the
// tool through viewer events, and read back its points, result, cursor and pixels.
class MeasureDocument : public ::testing::Test {
protected:
    MeasureDocument() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        // Set after the default texts are registered, so that the status test can compare with a
        // text it knows word for word.
        KxUResource::SetText("KxOpKernelEx_select_surface", u"Select a surface");
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        KxOpMeasureTool::Init();
        kernel = std::make_unique<TimedKernel>();
    }
    // The objects go here by hand, because members are destroyed after this body has run and so
    // after the Term calls. The tool and viewer were built on the kernel and go before it, and the
    // kernel drops its primary viewer before that viewer is deleted. The Term calls run in the
    // reverse order of the Init calls.
    ~MeasureDocument() override {
        tool.reset();
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        // These two properties belong to no kernel, so a value set by one test would reach the
        // next one in the same process. They go back to 5 and false here, even when the test
        // stopped at a failed assertion.
        KxOpGlobalProps::SetSnappingTolerance(5);
        KxOpGlobalProps::SetSnapToEdge(false);
        KxOpMeasureTool::Term();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // The red and blue cubes.
    static zor_testing::Model Boxes() {
        zor_testing::Model boxes;
        boxes.colouredBoxes = true;
        return boxes;
    }
    // One square of side 0.8 from the origin in z = 0, a strip of four triangles: its corners and
    // the middles of its lower and upper edges are vertices.
    static zor_testing::Model Square(uint32_t plotMode = 0) {
        // A strip of n triangles has n + 2 vertices, so four triangles give six: the four corners
        // and the points at x = 0.4 on the lower and upper edges. A plot mode of 1 makes the scene
        // a sheet.
        zor_testing::Model square;
        square.nodes = 1;
        square.geometries = 1;
        square.stripTriangles = 4;
        square.plotMode = plotMode;
        return square;
    }
    // Writes the model to a file, opens it and sets up viewer and tool. The model is taken by
    // value because it gets a pointer to the local viewpoint, which must not outlive this call.
    void Open(zor_testing::Model model) {
        const KxNvViewPoint view = zor_testing::ColouredBoxesViewpoint();
        model.viewpoint = &view;
        const std::string path = m_dir.File("boxes.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
        viewer->renderTraversal.frameBudget = 1000;
        Paint();
        // The mode is set before the tool exists, so each test starts in point-to-point measuring
        // unless it picks another mode.
        kernel->SetCurrentTool(eKxOpMeasurePointToPoint, nullptr, nullptr);
        tool = std::make_unique<TestMeasureTool>(kernel.get());
    }
    // Runs before each test body, also for tests that then call Reopen; a fatal failure in here
    // makes googletest skip the body.
    void SetUp() override { Open(Boxes()); }
    // Another document in a new kernel.
    void Reopen(const zor_testing::Model& model) {
        // Same order as in the destructor: the tool before the kernel it was built on, and the
        // viewer detached before it is deleted. The new kernel starts with empty timer and hint
        // lists, while the global properties keep their values.
        tool.reset();
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel = std::make_unique<TimedKernel>();
        Open(model);
    }
    // The pixel a world point is drawn in.
    std::pair<int32_t, int32_t> Pixel(const KxLVec3f& world) {
        // Floor and not a plain cast, which rounds towards zero: a window x of -0.3 lies in pixel
        // -1, but a cast would give 0.
        const KxLVec3f w = Window(world);
        return {int32_t(std::floor(w.x)), int32_t(std::floor(w.y))};
    }
    // Any pixel within r of the window position of the world point in the measure line colour.
    bool OrangeNear(const KxLVec3f& world, int32_t r = 3) {
        // Reads the frame painted last, so a test has to call Paint after the change it looks for.
        // With r = 3 it searches a square of 7 by 7 pixels.
        const auto [cx, cy] = Pixel(world);
        for (int32_t y = cy - r; y <= cy + r; ++y)
            for (int32_t x = cx - r; x <= cx + r; ++x) {
                uint8_t rgba[4];
                viewer->ColourAt(x, y, rgba);
                // The line colour is 255, 153, 0; two steps either way in a channel allow for
                // rounding.
                if (std::abs(rgba[0] - 255) <= 2 && std::abs(rgba[1] - 153) <= 2 && rgba[2] <= 2) return true;
            }
        return false;
    }
    // A click two pixels inside the square from one of its vertices.
    void ClickInSquare(const KxLVec3f& world) {
        // The offset points inwards from each side: (0.8, 0.8) gets (-2, -2) and (0, 0) gets (2,
        // 2). The two middle vertices at x = 0.4 get no sideways step, just one up or down into
        // the square.
        ClickNear(world, world.x < 0.4 ? 2 : world.x > 0.4 ? -2 : 0, world.y < 0.4 ? 2 : -2);
    }
    // The mouse on a vertex's pixel, the shown cursor off it by the warp of the last click.
    void HoverAt(const KxLVec3f& world) {
        // The tool adds its warp offset to the position the host reports. To put the mouse on
        // pixel 100 while the offset is 2, the host must therefore report 98.
        const auto [x, y] = Pixel(world);
        Hover(x - tool->GetWarpX(), y - tool->GetWarpY());
    }
    // The document's reset as its watchers hear it, or another change.
    void FireChange(uint32_t flags) {
        // Sends the flags the way a document change does: lock, fire, release. A null registration
        // ends the helper before anything is fired.
        KxOpStateRegistration* registration = kernel->LockDocument(flags, true);
        ASSERT_NE(registration, nullptr);
        kernel->FireChange(registration, flags);
        kernel->Release(registration);
    }
    void Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    KxLVec3f Window(const KxLVec3f& world) { return KxTestWindowOf(viewer.get(), world); }
    KxOaInstanceLink* LinkAt(const KxLVec3f& world) { return KxTestLinkAt(viewer.get(), world); }
    void Select(KxOaInstanceLink* link) { KxTestSelectOnly(kernel.get(), link); }
    // The system cursor is where the host puts it, the events come from there.
    void Hover(int32_t x, int32_t y) {
        // The cursor is placed before the event, because the tool may ask for it and move it while
        // handling the move. Afterwards cursorX and cursorY may differ from x and y.
        tool->cursorX = x;
        tool->cursorY = y;
        viewer->OnMouseMove(0, x, y, 0);
    }
    // A click with the user's mouse a few pixels inside the face from a world point; the host
    // reports the shown cursor, which is off the mouse by the warp offset.
    void ClickNear(const KxLVec3f& world, int32_t dx, int32_t dy) {
        // Hovers first, then clicks where the tool has left the cursor. For a first click at
        // offset (2, -2) from a vertex, the hover warps the cursor onto the vertex, the button
        // events come from there, and the offset (2, -2) stays with the tool. The next call
        // subtracts it again, so that the mouse lands on the pixel asked for.
        const auto [px, py] = Pixel(world);
        const int32_t x = px + dx;
        const int32_t y = py + dy;
        Hover(x - tool->GetWarpX(), y - tool->GetWarpY());
        viewer->OnButtonDown(0, 1, tool->cursorX, tool->cursorY, 0);
        viewer->OnButtonUp(0, 1, tool->cursorX, tool->cursorY, 0);
    }
    // Presses and releases at once. The zoom test sends the two events itself, because there the
    // release has an effect of its own.
    void Key(uint32_t key) {
        viewer->OnKeyDown(0, key, 0);
        viewer->OnKeyUp(0, key, 0);
    }
    // Maps the point (0, 0, 0) through the transform of the link's first fragment. The links used
    // here start at zero, so the result is the sum of the moves made since.
    KxLVec3f Origin(KxOaInstanceLink* link) {
        KxLTransform3f t = KxOpFragmentStageTransform(KxOpFirstFragmentOf(link), 0, 5);
        const KxLVec3f zero = {0, 0, 0};
        KxLVec3f out;
        KxLTransform3f::TransformPoint(&out, &zero, &t);
        return out;
    }
    // The number of segments already used to move objects, kept in the document's element and not
    // in the tool; that is why undo can take it back.
    int32_t Count() { return KxOpMeasureTransformObjectsElement::GetCount(kernel.get()); }
    // The name itself is not needed; the return value tells whether there is a step to undo.
    bool HasUndo() {
        KxUString name;
        return kernel->GetUndoName(&name);
    }

    // Declared before m_plugins, whose initialiser takes its path: members are built in the order
    // of declaration and destroyed in reverse, so the directory outlasts the plugins.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<TimedKernel> kernel;
    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<TestMeasureTool> tool;
};

// The ends of the front face's top edge, exactly one unit apart.
const KxLVec3f kLeft = {-0.5, 0.5, 0.5};
const KxLVec3f kRight = {0.5, 0.5, 0.5};

}  // namespace

TEST_F(MeasureDocument, TwoClicksNearTheFrontCornersMeasureTheEdgeExactly) {
    // Two pixels right and two down from the corner is within the snapping tolerance, so the point
    // is the vertex itself and not the spot under the mouse.
    ClickNear(kLeft, 2, -2);
    EXPECT_EQ(tool->GetSnapKind(), KxOpMeasureTool::eSnapSurfaceVertex);
    ASSERT_EQ(tool->GetPointCount(), 1);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(0), kLeft));
    EXPECT_GT(tool->moves, 0) << "the cursor is moved onto the vertex";
    // Another offset than the first click's, so the second vertex is found only if the warp left
    // by the first is accounted for.
    ClickNear(kRight, -3, -1);
    ASSERT_EQ(tool->GetPointCount(), 2);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(1), kRight));
    const KxOpMeasureResult& r = tool->GetResult();
    EXPECT_EQ(r.kind, 1);
    EXPECT_EQ(r.mask, 15u);
    // The bound is far below the 0.01 units of a pixel, so it holds only for points taken from the
    // vertices.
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
    // The edge can fall on the border between two pixel rows, so the checks of the middle accept
    // this row or the one below it.
    const int my = int(std::floor(left.y));
    Paint();
    const auto orange = [&](int x, int y) {
        uint8_t rgba[4];
        viewer->ColourAt(x, y, rgba);
        return std::abs(rgba[0] - 255) <= 2 && std::abs(rgba[1] - 153) <= 2 && rgba[2] <= 2;
    };
    EXPECT_TRUE(orange(mx, my) || orange(mx, my - 1))
        << "the segment in the measure line colour at its middle";
    // Four pixels left of the corner there is neither cube nor segment, so colour found here can
    // come just from the anchor mark.
    EXPECT_TRUE(orange(int(std::lround(left.x)) - 4, my)) << "the left anchor reaches outside the cube";
    EXPECT_TRUE(orange(int(std::lround(right.x)) + 4, my)) << "the right anchor reaches outside the cube";
    tool->Clear(true);
    Paint();
    EXPECT_FALSE(orange(mx, my) || orange(mx, my - 1)) << "a cleared measurement draws nothing";
}

TEST_F(MeasureDocument, HoverWarpsTheCursorOntoTheVertexAndLeavingRestoresIt) {
    const auto [u, v] = Pixel(kLeft);
    // With the mouse at (u + 2, v - 2) and the cursor moved to (u, v), the offset kept is mouse
    // minus cursor, (2, -2).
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
    // The reported (u, v + 1) plus the offset (2, -2) puts the mouse at (u + 2, v - 1), still near
    // the vertex. The cursor goes back to (u, v), which leaves a y offset of -1.
    EXPECT_TRUE(KxTestPointNear(tool->GetHoverTarget(), kLeft))
        << "the warp offset keeps picks following the mouse";
    EXPECT_EQ(tool->cursorY, v);
    EXPECT_EQ(tool->GetWarpY(), -1);
    Hover(-1000000, v);
    EXPECT_EQ(tool->cursorX, -1000000 + 2) << "leaving the viewport moves the cursor back by the offset";
    EXPECT_EQ(tool->GetWarpX(), 0);
    // Just 647 below the largest int32, so adding much of an aperture to it in 32 bits would wrap
    // round.
    Hover(2147483000, 2147483000);
    EXPECT_FALSE(tool->HasHoverTarget()) << "far outside the window nothing is picked";
}

TEST_F(MeasureDocument, RepeatedMovesOverOnePixelReuseThePickUntilANewFrame) {
    const auto [x, y] = Pixel({0, 0, 0.5});
    Hover(x, y);
    ASSERT_TRUE(tool->HasHoverTarget());
    EXPECT_EQ(tool->GetSnapKind(), KxOpMeasureTool::eSnapSurface);
    EXPECT_EQ(tool->moves, 0) << "a plain surface's hit lies in the cursor's pixel";
    EXPECT_EQ(tool->GetWarpX(), 0);
    EXPECT_EQ(tool->GetWarpY(), 0);
    // Kept by value, to compare with what the tool answers once the cube has moved.
    const KxLVec3f first = tool->GetHoverTarget();
    // The cube moved towards the eye without a frame: the cached pick still answers.
    Select(LinkAt({0, 0, 0.5}));
    KxLTransform3f nearer;
    const KxLVec3f step = {0, 0, 0.25};
    KxLTransform3f::Translate(&nearer, &step);
    // The edit is closed but nothing is painted, so the tool's cached pick belongs to the old
    // frame. The front face moves from z = 0.5 to 0.5 + 0.25 = 0.75, which is what the pick after
    // Paint must find.
    kernel->BeginEdit(nullptr);
    kernel->ApplyTransform(kernel->GetSelection(), nearer, false);
    kernel->EndEdit();
    Hover(x, y);
    EXPECT_TRUE(KxTestPointNear(tool->GetHoverTarget(), first));
    Paint();
    Hover(x, y);
    EXPECT_NEAR(tool->GetHoverTarget().z, 0.75, 1e-6) << "a new frame picks again";
}

TEST_F(MeasureDocument, ToleranceOneNeitherWarpsNorHoversButAClickStillPicks) {
    ASSERT_TRUE(KxOpGlobalProps::SetSnappingTolerance(1));
    const auto [u, v] = Pixel(kLeft);
    // The same spot that warps the cursor in the hover test, so the tolerance is the one thing
    // that differs.
    Hover(u + 2, v - 2);
    EXPECT_EQ(tool->moves, 0);
    EXPECT_FALSE(tool->HasHoverTarget());
    // The press alone adds the point; no release is needed.
    viewer->OnButtonDown(0, 1, tool->cursorX, tool->cursorY, 0);
    ASSERT_EQ(tool->GetPointCount(), 1);
    EXPECT_NEAR(tool->GetPoint(0).z, 0.5, 1e-6);
    // Two pixels are about 0.02 units at the front face, so an unsnapped point misses the corner
    // by more than 0.01.
    EXPECT_GT(std::fabs(tool->GetPoint(0).x - kLeft.x), 0.01) << "the point under the cursor, unsnapped";
}

TEST_F(MeasureDocument, AHugeApertureOrAViewOfNoSizeOverflowsNothing) {
    ASSERT_TRUE(KxOpGlobalProps::SetSnappingTolerance(25));
    // 25 pixels at this scale come to 2.5e13, far beyond the int32 limit of about 2.1e9.
    viewer->pixelScale = 1e12;
    const auto [x, y] = Pixel({0.2, 0.2, 0.5});
    Hover(x, y);
    // An offset below 2^30 can still be added to a window coordinate of like size without leaving
    // int32.
    EXPECT_LT(std::llabs(tool->GetWarpX()), 1ll << 30);
    EXPECT_LT(std::llabs(tool->GetWarpY()), 1ll << 30);
    viewer->OnButtonDown(0, 1, tool->cursorX, tool->cursorY, 0);
    // Whether this click finds a point is left open; a point that is there must have finite x and
    // y.
    for (int32_t i = 0; i < tool->GetPointCount(); ++i)
        EXPECT_TRUE(std::isfinite(tool->GetPoint(i).x) && std::isfinite(tool->GetPoint(i).y));

    // The scale goes back to 1, so that the zero size is the only odd thing in the second half.
    viewer->pixelScale = 1;
    tool->Clear(true);
    viewer->noSize = true;
    // Taken before the hover, to show that neither it nor the click warps the cursor.
    const int32_t moves = tool->moves;
    Hover(x, y);
    EXPECT_FALSE(tool->HasHoverTarget());
    viewer->OnButtonDown(0, 1, x, y, 0);
    EXPECT_EQ(tool->GetPointCount(), 0) << "a view of no size picks nothing";
    EXPECT_EQ(tool->moves, moves);
}

TEST_F(MeasureDocument, ConstraintsAndTheSurfaceTheyWaitFor) {
    ClickNear(kLeft, 2, -2);
    Key('x');
    // The corner clicked is (0.5, -0.5, 0.5), but the X constraint holds y and z at the first
    // point's 0.5, which gives (0.5, 0.5, 0.5), the right end of the edge.
    ClickNear({0.5, -0.5, 0.5}, -2, 2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(1), kRight)) << "along X through the anchor";
    EXPECT_EQ(tool->GetPointConstraint(1), 1);

    tool->Clear(true);
    // Without edge snapping the click on the top edge below would count as a plain surface hit and
    // end the wait too early.
    ASSERT_TRUE(KxOpGlobalProps::SetSnapToEdge(true));
    // One capital and one small letter, as the keys work in either case. The second round starts
    // from the ready constraint of the first and must go back to waiting.
    for (uint32_t key : {uint32_t('P'), uint32_t('l')}) {
        SCOPED_TRACE(char(key));
        Key(key);
        EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintWaiting);
        EXPECT_EQ(tool->GetCursor(viewer.get(), 0), 19);
        EXPECT_EQ(tool->status, u"Select a surface");
        ClickNear(kLeft, 2, -2);
        EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintWaiting)
            << "a vertex defines no surface";
        ClickNear({0, 0.5, 0.5}, 0, -2);
        EXPECT_EQ(tool->GetSnapKind(), KxOpMeasureTool::eSnapSurfaceEdge);
        EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintWaiting) << "nor does an edge";
        // Off the face's diagonal, which is an edge too.
        ClickNear({0.25, 0, 0.5}, 0, 0);
        // The click at (0.25, 0) is about 0.18 units, or 18 pixels, from the diagonal through the
        // centre, well outside the tolerance of 5. It therefore hits the plain surface, which is
        // what the constraint waits for.
        EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintReady);
        EXPECT_EQ(tool->status, u"");
        EXPECT_EQ(tool->GetCursor(viewer.get(), 0), 13);
        EXPECT_EQ(tool->GetPointCount(), 0) << "the surface click adds no point";
    }
}

TEST_F(MeasureDocument, TheToolsWatchersHearOnceForEveryChange) {
    kernel_testing::NoticeLog log;
    kernel_testing::RecordingWatcher watcher("w", &log, kernel.get(), 0);
    // The watch is set on the tool as a KxOpStateEvent, the base through which it tells of its
    // changes.
    watcher.AddObjectWatch(static_cast<KxOpStateEvent*>(tool.get()));
    // ClickNear sends a move, a press and a release, yet the watcher must hear of one change.
    ClickNear(kLeft, 2, -2);
    EXPECT_EQ(log.size(), 1u) << "a click";
    ClickNear(kRight, -2, -2);
    EXPECT_EQ(log.size(), 2u);
    tool->SetTwoPoints({0, 0, 0}, {1, 0, 0}, 0, 0);
    EXPECT_EQ(log.size(), 3u);
    // Clearing with false still notifies, with the object flag.
    tool->Clear(false);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log.back().flags, KxOpChangeFlags::eObject);
}

TEST_F(MeasureDocument, ADocumentResetClearsTheMeasurementAndTheConstraint) {
    ClickNear(kLeft, 2, -2);
    Key('x');
    FireChange(KxOpChangeFlags::eContent2);
    EXPECT_EQ(tool->GetPointCount(), 1) << "other changes are not watched";
    EXPECT_EQ(tool->GetConstraintKind(), 1);
    FireChange(KxOpChangeFlags::eContent3);
    EXPECT_EQ(tool->GetPointCount(), 0);
    EXPECT_EQ(tool->GetConstraintKind(), 0);
    EXPECT_EQ(tool->GetMeasurementMode(), 0);
    EXPECT_EQ(tool->GetOverlayNeeds(viewer.get()), 0u);
}

TEST_F(MeasureDocument, ZoomFactorKeysRestartOneBracketTimer) {
    // Each press halves the factor: from 0.1 to 0.05, 0.025 and 0.0125. The next half would be
    // 0.00625, so the lower limit of 0.01 takes over.
    const double expected[] = {0.05, 0.025, 0.0125, 0.01};
    for (double factor : expected) {
        Key(107);
        EXPECT_DOUBLE_EQ(tool->GetZoomFactor(), factor);
    }
    ASSERT_EQ(kernel->started.size(), 4u);
    EXPECT_EQ(kernel->started[0], 1.0);
    // Four starts but three stops: the first press finds no timer running, and the fourth timer,
    // id 4, is still on.
    EXPECT_EQ(kernel->stopped, (std::vector<int32_t>{1, 2, 3})) << "each press stops the previous timer";
    EXPECT_TRUE(tool->BracketsShown());
    tool->OnTimer(kernel.get(), 3);
    EXPECT_TRUE(tool->BracketsShown()) << "a stopped timer's id is not the bracket timer";
    tool->OnTimer(kernel.get(), 4);
    EXPECT_FALSE(tool->BracketsShown());
    // More presses than needed: if each doubles the factor, 0.01 goes to 0.02, 0.04 and 0.08, then
    // is held at 0.1, and the fifth press checks that limit.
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
    // Two edges of length 1 each.
    EXPECT_NEAR(tool->GetResult().value, 2.0, 1e-9);
    Select(red);
    // Empties the undo list, so the step undone below is the tool's own move.
    kernel->DiscardUndo();

    // Each call moves the selection by the next unused segment. The first runs from (-0.5, 0.5) to
    // (0.5, 0.5), a move of (1, 0, 0); the second runs down to (0.5, -0.5), a move of (0, -1, 0).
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
    // Escape, then a click: a new measurement, whose first move starts at its first segment.
    Paint();
    Key(27);
    // The cube now has its centre at (1, -1, 0), so (0.5, -0.5, 0.5), once its lower right corner,
    // is its upper left one. That is why the offset into the face is now right and down.
    ClickNear({0.5, -0.5, 0.5}, 2, -2);
    ASSERT_EQ(tool->GetPointCount(), 1);
    // The first point of the new measurement takes the old element out of the document, so the
    // count starts from 0 again.
    EXPECT_EQ(kernel->GetElement(KxOpMeasureTransformObjectsElement::GetClass()->index), nullptr);
    EXPECT_EQ(Count(), 0);
    ClickNear({0.8, -0.8, 0.5}, 0, 0);
    ASSERT_EQ(tool->GetPointCount(), 2);
    // The second point lies on the plain face and is only as exact as its pixel, so the expected
    // move is taken from the tool's points and not from the numbers clicked.
    const KxLVec3f a = tool->GetPoint(0);
    const KxLVec3f b = tool->GetPoint(1);
    tool->TransformObjects(kernel.get());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {1 + b.x - a.x, -1 + b.y - a.y, b.z - a.z}));
    EXPECT_EQ(Count(), 1);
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
    // The constraint lifts both clicks to y = 0.5, giving (0, 0.5, 0.5) and about (0.3, 0.5, 0.5).
    // Seen from the middle point, the other two lie in opposite directions, so the angle is pi.
    ClickNear({0, 0.2, 0.5}, 0, 0);
    ClickNear({0.3, -0.2, 0.5}, 0, 0);
    ASSERT_EQ(tool->GetPointCount(), 3);
    // Nothing to snap to here, so the tolerance is two pixels, 0.02 units.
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
    // Three points on one line span no plane, so there is no normal to turn about, and the tool
    // must not open an edit at all.
    tool->TransformObjects(kernel.get());
    EXPECT_TRUE(KxTestPointNear(Origin(red), {0, 0, 0}));
    EXPECT_FALSE(HasUndo()) << "no edit, no undo step";
}

TEST_F(MeasureDocument, OnASheetOnlyXAndYConstrain) {
    Reopen(Square(1));
    ASSERT_EQ(viewer->scene->GetPlotMode(), 1u);
    // Z and the two surface constraints are refused on a sheet and leave the state untouched,
    // while X and Y are taken.
    Key('Z');
    Key('p');
    Key('L');
    EXPECT_EQ(tool->GetConstraintKind(), 0);
    EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintNone);
    Key('y');
    EXPECT_EQ(tool->GetConstraintKind(), 2);
    Key('X');
    EXPECT_EQ(tool->GetConstraintKind(), 1);
}

// The sheets our writer makes hold plot shapes, which the engine neither draws nor picks: the
// cubes' document, marked a sheet once opened, stands for one.
TEST_F(MeasureDocument, OnASheetPointsLieInItsPlaneAndMeasureInTheirAssetsSpace) {
    KxOaPartition::ApplyPlotMode(viewer->scene, 1);
    ClickNear(kLeft, 2, -2);
    Key('z');
    EXPECT_EQ(tool->GetConstraintKind(), 0);
    ClickNear(kRight, -2, -2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    // The corners picked have z = 0.5; on a sheet the tool puts its points at z = 0.
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(0), {-0.5, 0.5, 0}));
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(1), {0.5, 0.5, 0}));
    EXPECT_NEAR(tool->GetResult().value, 1.0, 1e-9);
    EXPECT_FALSE(tool->HasSheetTransform()) << "geometry without an asset measures as it lies";

    // X works on a sheet: the lower right corner comes up to the first point's height.
    tool->Clear(true);
    ClickNear(kLeft, 2, -2);
    Key('X');
    ClickNear({0.5, -0.5, 0.5}, -2, 2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    EXPECT_TRUE(KxTestPointNear(tool->GetPoint(1), {0.5, 0.5, 0}));
    // The X constraint would otherwise still hold for the clicks that follow.
    tool->SetConstraint(0);

    // The red cube's geometry given an asset that scales its sheet by 2.
    const KxLVec3f centre = Window({0, 0, 0.5});
    // Picks the shape in the middle of the red face, to reach the geometry that the later clicks
    // will hit.
    auto* red =
        dynamic_cast<KxOaCoreShape*>(viewer->PickAtPixel(centre.x, centre.y, 1.0, false, nullptr, 0, 16));
    ASSERT_NE(red, nullptr);
    auto* asset = new SheetAsset;
    // The test's own reference keeps the asset alive while the geometry is given no asset further
    // down; the Release at the end gives it back.
    asset->AddRef();
    red->GetGeometryRef()->SetLustreAsset(asset);
    tool->Clear(true);
    ClickNear(kLeft, 2, -2);
    ClickNear(kRight, -2, -2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    EXPECT_TRUE(tool->HasSheetTransform());
    // The edge is 1 unit long and the asset scales by 2, so it measures 2, and the result's second
    // end is at x = 0.5 * 2 = 1.
    EXPECT_NEAR(tool->GetResult().value, 2.0, 1e-9);
    EXPECT_NEAR(tool->GetResult().b.x, 1.0, 1e-9);
    ASSERT_FALSE(asset->asked.empty());
    EXPECT_EQ(asset->asked.back(), viewer->pickTraversal.pointIndex) << "the index the pick reported";

    // The live distance over geometry of the same space is measured in it, over another space as
    // the points lie, and over geometry without an asset it is 0.
    const KxLVec3f first = tool->GetPoint(0);
    const KxLVec3f end = {0.5, 0.5, 0};
    // HoverDistance depends on the geometry under the mouse, so each check hovers first. The
    // corners alternate, because a repeated pixel could be answered from the cached pick.
    HoverAt(kRight);
    EXPECT_NEAR(tool->HoverDistance(first, end), 2.0, 1e-9);
    // The two points were measured with scale 2. Geometry that now answers with 3 is another
    // space, so the distance falls back to the plain 1.
    asset->matrix = {{3, 0, 0, 0, 3, 0, 0, 0, 1}};
    HoverAt({0.5, -0.5, 0.5});
    EXPECT_NEAR(tool->HoverDistance(first, end), 1.0, 1e-9);
    red->GetGeometryRef()->SetLustreAsset(nullptr);
    HoverAt(kRight);
    EXPECT_EQ(tool->HoverDistance(first, end), 0.0);
    red->GetGeometryRef()->SetLustreAsset(asset);
    asset->matrix = {{2, 0, 0, 0, 2, 0, 0, 0, 1}};

    // A second point in another space: the two measure in none.
    tool->Clear(true);
    ClickNear(kLeft, 2, -2);
    // Changed between the clicks, so the first point has scale 2 and the second scale 3; the
    // result is then the plain distance of 1.
    asset->matrix = {{3, 0, 0, 0, 3, 0, 0, 0, 1}};
    ClickNear(kRight, -2, -2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    EXPECT_FALSE(tool->HasSheetTransform());
    EXPECT_NEAR(tool->GetResult().value, 1.0, 1e-9);
    KxOglNode::Release(asset);
}

}  // namespace measure_tool_document_test

namespace measure_tool_document_test {

TEST_F(MeasureDocument, TwoGivenPointsMeasureUntilTheToolModeChanges) {
    // Sets both points without a pick, so no geometry is needed; 3 and 4 along the axes make a
    // distance of 5.
    tool->SetTwoPoints({0, 0, 0}, {3, 4, 0}, 1, 0);
    EXPECT_EQ(tool->GetMeasurementMode(), eKxOpMeasurePointToPoint);
    EXPECT_EQ(tool->GetPointFlags(0), 1u);
    EXPECT_NEAR(tool->GetResult().value, 5.0, 1e-12);
    EXPECT_EQ(tool->GetResult().mask, 15u);
    KxUString text;
    ASSERT_TRUE(tool->FormatValue(&text));
    KxUString expected;
    // The expected text comes from the library's own formatter, so the test does not depend on the
    // display unit.
    KxOaUnit::FormatLengthInDisplayUnits(5.0, 0, &expected, true, 1);
    EXPECT_EQ(std::u16string(text.GetData()), std::u16string(expected.GetData()));
    EXPECT_TRUE(tool->ShowsValueLabel());
    kernel->SetCurrentTool(eKxOpMeasurePointToPoint, nullptr, nullptr);
    EXPECT_EQ(tool->GetPointCount(), 2) << "the same mode keeps the measurement";
    kernel->SetCurrentTool(eKxOpMeasureArea, nullptr, nullptr);
    EXPECT_EQ(tool->GetPointCount(), 0) << "another measure mode clears it";
    EXPECT_EQ(tool->GetResultKind(), 3) << "empty, the kind is the tool mode's";
    // With no points there is no value to write, so formatting fails and the label is hidden.
    EXPECT_FALSE(tool->FormatValue(&text));
    EXPECT_FALSE(tool->ShowsValueLabel());
}

}  // namespace measure_tool_document_test

namespace measure_tool_document_test {

TEST_F(MeasureDocument, EnterZoomsOntoTheTargetAndItsReleaseZoomsBack) {
    const auto [x, y] = Pixel({0.1, 0.1, 0.5});
    Hover(x, y);
    ASSERT_TRUE(tool->HasHoverTarget());
    // A copy, since the animation changes the viewer's camera; the end of the test compares with
    // it.
    const KxNvCamera before = viewer->navigator->viewPoint.camera;
    // Key would send the release as well and start the way back at once.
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
    // The last key frame is at 0.1, so a step of 0.2 in the engine's time plays the animation to
    // its end without waiting.
    engine->SetTime(engine->GetTime() + 0.2);
    EXPECT_FALSE(tool->IsAnimating());
    EXPECT_EQ(tool->GetZoomAnimation(), nullptr);
    EXPECT_NEAR(viewer->navigator->viewPoint.camera.position.z, zoomed.position.z, 1e-9);

    // The release zooms back, and the camera must end where it was before the press.
    viewer->OnKeyUp(0, 13, 0);
    EXPECT_FALSE(tool->IsZoomed());
    ASSERT_TRUE(tool->IsAnimating()) << "back in one animation";
    engine->SetTime(engine->GetTime() + 0.2);
    EXPECT_FALSE(tool->IsAnimating());
    EXPECT_NEAR(viewer->navigator->viewPoint.camera.position.z, before.position.z, 1e-9);
}

}  // namespace measure_tool_document_test

namespace measure_tool_document_test {

namespace {

// kA, kB, kC and kD go round the square; kM and kTop are the middles of its lower and upper edges.
const KxLVec3f kA = {0, 0, 0};
const KxLVec3f kM = {0.4, 0, 0};
const KxLVec3f kB = {0.8, 0, 0};
const KxLVec3f kC = {0.8, 0.8, 0};
const KxLVec3f kD = {0, 0.8, 0};
const KxLVec3f kTop = {0.4, 0.8, 0};

// Colour is looked for halfway between two points, well away from the anchors drawn at the points
// themselves.
KxLVec3f MeasureMiddle(const KxLVec3f& a, const KxLVec3f& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
}

}  // namespace

TEST_F(MeasureDocument, ClickedCornersOfASquareMeasureByMode) {
    Reopen(Square());
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<KxLVec3f> clicks;
        std::vector<KxLVec3f> points;
        double value;
        uint32_t mask;
        int32_t kind;
    };
    const double pi = std::numbers::pi;
    // In 304 the angle is at the second point: with kM between kA and kB it is pi, with kB second
    // both others lie the same way and it is 0. 301 measures the diagonal, 0.8 times the root of
    // 2; 302 adds 0.8 and 0.8; 303 counts just the complete pair; 305 gives 0.8 * 0.8 = 0.64.
    const Case cases[] = {
        {"301: a third click replaces point 2",
         301,
         {kA, kB, kC},
         {kA, kC},
         0.8 * std::numbers::sqrt2,
         15,
         1},
        {"302 sums the segments", 302, {kA, kB, kC}, {kA, kB, kC}, 1.6, 15, 1},
        {"303: the third point waits for its partner", 303, {kA, kB, kC}, {kA, kB, kC}, 0.8, 1, 1},
        {"304 in line", 304, {kA, kM, kB}, {kA, kM, kB}, pi, 7, 2},
        {"304 folded", 304, {kA, kB, kM}, {kA, kB, kM}, 0, 7, 2},
        {"304 of two points", 304, {kA, kB}, {kA, kB}, 0, 3, 2},
        {"305 of the square", 305, {kA, kB, kC, kD}, {kA, kB, kC, kD}, 0.64, 7, 3},
        {"305 of two points", 305, {kA, kB}, {kA, kB}, 0, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kernel->SetCurrentTool(c.mode, nullptr, nullptr);
        // Several cases in a row share a mode, and setting the same mode again keeps the
        // measurement, so it has to be cleared by hand.
        tool->Clear(true);
        for (const KxLVec3f& click : c.clicks) ClickInSquare(click);
        ASSERT_EQ(tool->GetPointCount(), int32_t(c.points.size()));
        for (size_t i = 0; i < c.points.size(); ++i)
            EXPECT_TRUE(KxTestPointNear(tool->GetPoint(int32_t(i)), c.points[i], 1e-6));
        const KxOpMeasureResult& r = tool->GetResult();
        EXPECT_EQ(r.mask, c.mask);
        EXPECT_EQ(r.kind, c.kind);
        // The two cases with mask 3 have too few points for their mode, so their value is not
        // compared.
        if (c.mask != 3) {
            EXPECT_NEAR(r.value, c.value, 1e-6);
        }
    }

    // Turning the square by the angle of three points in line: no axis, no edit.
    kernel->SetCurrentTool(eKxOpMeasureAngle, nullptr, nullptr);
    tool->Clear(true);
    for (const KxLVec3f& click : {kA, kM, kB}) ClickInSquare(click);
    KxOaInstanceLink* square = LinkAt({0.2, 0.2, 0});
    ASSERT_NE(square, nullptr);
    Select(square);
    kernel->DiscardUndo();
    tool->TransformObjects(kernel.get());
    EXPECT_TRUE(KxTestPointNear(Origin(square), {0, 0, 0}));
    EXPECT_FALSE(HasUndo());
}

TEST_F(MeasureDocument, TheRubberBandRunsFromTheAnchorOfTheMode) {
    Reopen(Square());
    // Measures the given clicks in a mode, hovers over the target and paints, so that the checks
    // after each call read a frame with the band in it.
    const auto band = [&](int32_t mode, std::initializer_list<KxLVec3f> clicks, const KxLVec3f& target) {
        SCOPED_TRACE(mode);
        kernel->SetCurrentTool(mode, nullptr, nullptr);
        tool->Clear(true);
        for (const KxLVec3f& click : clicks) ClickInSquare(click);
        HoverAt(target);
        ASSERT_TRUE(tool->HasHoverTarget());
        // Makes sure the mouse has snapped to the vertex, or the band would end elsewhere and the
        // midpoints probed below would be off it.
        ASSERT_TRUE(KxTestPointNear(tool->GetHoverTarget(), target, 1e-6));
        Paint();
    };
    // The middle of kA and kTop is (0.2, 0.4) and that of kB and kTop is (0.6, 0.4), about 38
    // pixels apart, so a search of 3 pixels cannot mistake one band for the other.
    band(eKxOpMeasurePointToPoints, {kA, kB}, kTop);
    EXPECT_TRUE(OrangeNear(MeasureMiddle(kA, kTop))) << "301 stretches from the first point";
    EXPECT_FALSE(OrangeNear(MeasureMiddle(kB, kTop)));

    band(eKxOpMeasureSum, {kA, kB}, kD);
    EXPECT_FALSE(OrangeNear(MeasureMiddle(kB, kD))) << "303 with a pair complete starts a new pair";
    band(eKxOpMeasureSum, {kA, kB, kC}, kD);
    EXPECT_TRUE(OrangeNear(MeasureMiddle(kC, kD))) << "303 joins the open point to the target";

    band(eKxOpMeasureArea, {kA, kB, kC}, kD);
    EXPECT_TRUE(OrangeNear(MeasureMiddle(kC, kD))) << "305 from the last point";
    EXPECT_TRUE(OrangeNear(MeasureMiddle(kA, kD))) << "305 closes dashed to the first";
    band(eKxOpMeasurePointToPoint, {kA, kB}, kTop);
    EXPECT_FALSE(OrangeNear(MeasureMiddle(kB, kTop))) << "300 with two points draws none";
}

}  // namespace measure_tool_document_test
