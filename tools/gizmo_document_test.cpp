// The gizmo tool over an opened document drawn by the primary viewer: the fixture's red and blue
// cubes opened by the kernel, a green cube appended as a second model, seen orthographically down
// -z; the red cube is selected and the gizmo moves, turns and scales it with undo.
#include "tools/gizmo_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/document_pick_testing.h"
#include "tools/drag_handler.h"
#include "tools/gizmo.h"
#include "tools/gizmo_parts.h"
#include "tools/point_near_testing.h"
#include "viewer/navigator.h"
#include "views/shadow_transform_element.h"
#include "views/shadow_transform_ops.h"

namespace gizmo_document_test {

namespace {

using zor_plugin_testing::Wide;
using Viewer = KxTestOSMesaHost<KxOpKernelViewerEx>;

// The view is 4 units high, so a pixel is 4 / 200 = 0.02 units and a gizmo part unit of 100 pixels
// is 2 units.
constexpr int kSize = 200;
// As a press flag it makes the ball's drag move the gizmo and leave the cube.
constexpr uint32_t kControl = 4;

KxLVec3f Apply(const KxLTransform3f& t, const KxLVec3f& p) {
    KxLVec3f out;
    KxLTransform3f::TransformPoint(&out, &p, &t);
    return out;
}

class GizmoDocument : public ::testing::Test {
protected:
    // m_plugins is given the directory's path, so m_dir has to be declared, and thus built, before
    // it. The kernel object is made after the Init calls, which the destructor undoes in reverse.
    GizmoDocument() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
    }
    // Undoes the set-up backwards. The kernel lets go of the viewer before it is deleted, the
    // viewer goes before the kernel it was built on, and the Term calls wait until both are gone.
    ~GizmoDocument() override {
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // Writes both documents to disk, opens the first and appends the second, then paints once,
    // creates the tool and finds the two cubes by picking. The tool pointer is fetched back from
    // the kernel.
    void SetUp() override {
        zor_testing::Model boxes;
        boxes.colouredBoxes = true;
        const std::string first = m_dir.File("boxes.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(first, boxes, {}));
        zor_testing::Model empty;
        // The second file has no nodes or geometry of its own, so the green box is its whole
        // content.
        empty.nodes = 0;
        empty.geometries = 0;
        // Puts a box centred on (0, 0.9, 0), its top face at z = 0.2, under the partition's first
        // child, which must be a group for the cast to hold.
        const auto addGreen = [](KxOpSceneZav& scene) {
            KxOaPartition* partition = scene.GetPartition();
            auto* group = static_cast<KxOaGroup*>(partition->Children()[0]);
            group->AddChild(
                zor_testing::ColouredBox(u"Green", {-0.2, 0.7, -0.2}, {0.2, 1.1, 0.2}, {0, 1, 0}));
            partition->BuildHierarchy(0, nullptr, nullptr);
        };
        const std::string second = m_dir.File("green.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(second, empty, {}, nullptr, 0, addGreen));
        ASSERT_LT(kernel->Open(Wide(first).c_str(), nullptr), 64u);
        ASSERT_LT(kernel->AppendFile(Wide(second).c_str(), nullptr), 64);
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
        LookDown();
        viewer->renderTraversal.frameBudget = 1000;
        Paint();
        kernel->SetGizmoTool(kernel->CreateGizmoTool());
        tool = kernel->GetGizmoTool();
        // Both points lie on faces turned to the eye: the red cube's top at z = 0.5 and the green
        // box's at z = 0.2.
        red = LinkAt({0, 0, 0.5});
        green = LinkAt({0, 0.9, 0.2});
        ASSERT_NE(red, nullptr);
        ASSERT_NE(green, nullptr);
        ASSERT_NE(red, green);
    }

    // Orthographic, the eye at (0, 0, 10.5) looking down -z, a view 4 units high: 50 pixels a unit.
    void LookDown() {
        KxNvNavigator* navigator = viewer->navigator;
        navigator->SetNearClip(2, 1.0);
        navigator->SetFarClip(2, 100.0);
        KxNvViewPoint view;
        view.mask =
            KxNvViewPoint::eCamera | KxNvViewPoint::eTool | KxNvViewPoint::eLighting | KxNvViewPoint::eRender;
        view.camera.projection = eKxNvOrthographic;
        view.camera.position = {0, 0, 10.5};
        view.camera.height = 4.0;
        // Seen from z = 10.5, clip distances of 1 and 100 keep z from 9.5 down to -89.5, with both
        // boxes well inside.
        view.camera.near = 1.0;
        view.camera.far = 100.0;
        view.tool = eKxNvToolNavigatorExamine;
        view.lighting = KxNvViewPoint::eNoLights;
        view.render = KxNvViewPoint::eShaded;
        navigator->SetViewPoint(view);
    }
    void Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    KxLVec3f Window(const KxLVec3f& world) { return KxTestWindowOf(viewer.get(), world); }
    KxOaInstanceLink* LinkAt(const KxLVec3f& world) { return KxTestLinkAt(viewer.get(), world); }
    void Select(KxOaInstanceLink* link) { KxTestSelectOnly(kernel.get(), link); }
    // The gizmo of the type over the selected red cube, its origin's pixel; no undo recorded yet.
    KxOpGizmo* Start(int32_t type) {
        Select(red);
        kernel->SetGizmoMode(type, nullptr);
        // Whatever the selection and the mode change recorded is dropped here, so a later HasUndo
        // speaks for the drag alone.
        kernel->DiscardUndo();
        KxOpGizmo* gizmo = tool->GetCurrentGizmo(viewer.get());
        EXPECT_NE(gizmo, nullptr);
        // Taken once: the pixel offsets go on counting from where the gizmo stood at the start,
        // also after a drag has moved it.
        if (gizmo) origin = Window(Origin(gizmo));
        return gizmo;
    }
    static KxLVec3f Origin(KxOpGizmo* gizmo) { return Apply(gizmo->GetPlacement(), {0, 0, 0}); }
    bool HasUndo() {
        KxUString name;
        return kernel->GetUndoName(&name);
    }
    KxLTransform3f Shown(KxOaInstanceLink* link) {
        return KxOpFragmentStageTransform(KxOpFirstFragmentOf(link), 0, 5);
    }
    // The link's temporary move, the identity without one.
    KxLTransform3f Temp(KxOaInstanceLink* link) {
        KxLTransform3f t;
        KxOpShadFragTransformElement::GetTempTransform(kernel.get(), link, &t);
        return t;
    }
    // Where the link stands for good: what is shown, its temporary move taken back out.
    KxLTransform3f Permanent(KxOaInstanceLink* link) {
        KxLTransform3f t = Shown(link), back;
        KxLTransform3f temp = Temp(link);
        // In the middle of the arrow test both the shown and the temporary move are 0.8 along x,
        // and taking one out of the other leaves 0.
        KxLTransform3f::Inverse(&temp, &back);
        KxLTransform3f::Multiply(&t, &back);
        return t;
    }
    // Hover, press, drag and release with the left button, relative to the gizmo origin's pixel.
    void Hover(double dx, double dy) { viewer->OnMouseMove(0, Px(dx), Py(dy), 0); }
    // The hover has to come first, since it makes the part under the pixel hot and a press without
    // a hot part starts no drag. The result is 1 when the press was taken.
    int32_t Press(double dx, double dy, uint32_t flags = 0) {
        Hover(dx, dy);
        return viewer->OnButtonDown(flags, 1, Px(dx), Py(dy), 0);
    }
    void DragTo(double dx, double dy) { viewer->OnMouseDrag(0, 1, Px(dx), Py(dy), 0); }
    void Release(double dx, double dy) { viewer->OnButtonUp(0, 1, Px(dx), Py(dy), 0); }
    // Rounding to whole pixels shifts a point by up to half a pixel, 0.01 units here.
    int32_t Px(double dx) const { return int32_t(std::lround(origin.x + dx)); }
    int32_t Py(double dy) const { return int32_t(std::lround(origin.y + dy)); }
    double PixelSize() { return viewer->PixelSizeAt({0, 0, 0}, 1.0); }

    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<Viewer> viewer;
    KxOpGizmoTool* tool = nullptr;
    KxOaInstanceLink* red = nullptr;
    KxOaInstanceLink* green = nullptr;
    KxLVec3f origin = {};
};

}  // namespace

// Grabs the X arrow 70 pixels out and drags it 40 pixels, 0.8 units, following the cube through
// its temporary move, the release, undo and redo.
TEST_F(GizmoDocument, TheArrowMovesTheCubeTemporarilyThenAsOneUndoStep) {
    KxOpGizmo* gizmo = Start(0);
    ASSERT_NE(gizmo, nullptr);
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {0, 0, 0})) << "the gizmo sits at the cube's centre";
    Hover(70, 0);
    ASSERT_NE(gizmo->GetHotPart(), nullptr);
    EXPECT_STREQ(gizmo->GetHotPart()->GetName(), "XAxis");
    EXPECT_EQ(viewer->GetCursor(0), 7);
    const double step = 40 * PixelSize();
    ASSERT_EQ(Press(70, 0), 1);
    EXPECT_EQ(kernel->GetInteractionFlag(), 1);
    EXPECT_EQ(viewer->GetNavigationFlag(), 0) << "the drag has started";
    DragTo(90, 0);
    // Two moves in one drag: if they added up instead of counting from the press, the cube would
    // stand at 20 + 40 = 60 pixels, 1.2 units, not 0.8.
    DragTo(110, 0);
    EXPECT_TRUE(KxTestPointNear(Apply(Shown(red), {0, 0, 0}), {step, 0, 0}, 1e-6 * step))
        << "shown moved during the drag";
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0, 0, 0}), {0, 0, 0})) << "not yet moved for good";
    EXPECT_FALSE(HasUndo()) << "a temporary move records no undo";
    Release(110, 0);
    EXPECT_EQ(kernel->GetInteractionFlag(), 0);
    EXPECT_FALSE(tool->IsDragging());
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0, 0, 0}), {step, 0, 0}, 1e-6 * step));
    // A temporary move kept after the commit would be shown on top of the permanent one, 1.6 units
    // instead of 0.8.
    EXPECT_TRUE(KxTestPointNear(Apply(Temp(red), {0, 0, 0}), {0, 0, 0}, 1e-9))
        << "no temporary move left over";
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {step, 0, 0}, 1e-6 * step)) << "the gizmo went with it";
    ASSERT_TRUE(HasUndo());
    ASSERT_TRUE(kernel->Undo());
    // Start emptied the undo list, so one Undo must empty it again; a step for each mouse move
    // would leave some behind.
    EXPECT_FALSE(HasUndo()) << "the drag was one undo step";
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0, 0, 0}), {0, 0, 0}, 1e-9));
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {0, 0, 0}, 1e-9)) << "the gizmo follows the undo";
    ASSERT_TRUE(kernel->Redo());
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0, 0, 0}), {step, 0, 0}, 1e-6 * step));
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {step, 0, 0}, 1e-6 * step));
}

TEST_F(GizmoDocument, TheBallWithControlSnapsOnlyTheGizmoAndNeverOntoWhatItMoves) {
    KxOpGizmo* gizmo = Start(0);
    ASSERT_NE(gizmo, nullptr);
    Hover(0, 0);
    ASSERT_NE(gizmo->GetHotPart(), nullptr);
    EXPECT_STREQ(gizmo->GetHotPart()->GetName(), "OrgPoint") << "the ball wins over the arrows' roots";

    const KxLVec3f greenPixel = Window({0, 0.9, 0.2});
    const double gx = greenPixel.x - origin.x, gy = greenPixel.y - origin.y;
    ASSERT_EQ(Press(0, 0), 1);
    // 20 pixels are 0.4 units, less than the cube's half width of 0.5.
    DragTo(20, 20);  // over the red cube itself
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {0, 0, 0})) << "the refused cube leaves the ball where it is";
    EXPECT_TRUE(KxTestPointNear(Apply(Shown(red), {0, 0, 0}), {0, 0, 0}));
    DragTo(gx, gy);
    const KxLVec3f onGreen = Origin(gizmo);
    // The box spans y from 0.7 to 1.1, so the tolerance takes a snap anywhere on it, a corner
    // included.
    EXPECT_NEAR(onGreen.y, 0.9, 0.25) << "snapped onto the green box";
    EXPECT_TRUE(KxTestPointNear(Apply(Shown(red), {0, 0, 0}), onGreen, 1e-9)) << "and the cube shown with it";
    DragTo(60, -60);
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), onGreen)) << "over empty space the last result stays";
    Release(60, -60);
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0, 0, 0}), onGreen, 1e-9));
    ASSERT_TRUE(kernel->Undo());
    // The gizmo has to be back at its first pixel, or the next press at (0, 0) would miss the
    // ball.
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {0, 0, 0}, 1e-9));

    ASSERT_EQ(Press(0, 0, kControl), 1);
    DragTo(gx, gy);
    Release(gx, gy);
    const KxLVec3f at = Origin(gizmo);
    EXPECT_NEAR(at.x, 0.0, 0.25);
    EXPECT_NEAR(at.y, 0.9, 0.25) << "the ball snapped onto the green box";
    // Tight in z, unlike x and y: wherever the snap lands on the visible face, z is 0.2.
    EXPECT_NEAR(at.z, 0.2, 1e-6) << "on its top face";
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0, 0, 0}), {0, 0, 0}))
        << "with Control the cube stays";
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(green), {0, 0, 0}), {0, 0, 0}));
}

// The drag is 100 pixels, one part unit, and adds 1 to the factor: a corner at x = 0.5 goes to 1.
// Scaling by the ratio of the pixels, 170 / 70, would give about 2.43 instead.
TEST_F(GizmoDocument, TheScaleArrowScalesTheCubeAboutItsCentre) {
    KxOpGizmo* gizmo = Start(2);
    ASSERT_NE(gizmo, nullptr);
    Hover(70, 0);
    ASSERT_NE(gizmo->GetHotPart(), nullptr);
    EXPECT_STREQ(gizmo->GetHotPart()->GetName(), "XAxis");
    ASSERT_EQ(Press(70, 0), 1);
    DragTo(170, 0);
    Release(170, 0);
    const KxLTransform3f moved = Permanent(red);
    EXPECT_TRUE(KxTestPointNear(Apply(moved, {0.5, 0.5, 0.5}), {1, 0.5, 0.5}, 1e-9)) << "x2 along x";
    EXPECT_TRUE(KxTestPointNear(Apply(moved, {0, 0, 0}), {0, 0, 0}, 1e-9)) << "about the centre";
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {0, 0, 0}, 1e-9)) << "the gizmo is unchanged";
    ASSERT_TRUE(kernel->Undo());
    EXPECT_FALSE(HasUndo()) << "one undo step";
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0.5, 0.5, 0.5}), {0.5, 0.5, 0.5}, 1e-9));
}

// (35, 35) lies at 45 degrees and (-35, 35) at 135, so the drag is a quarter turn. The press is
// about 49 pixels out, within the disc's 70.
TEST_F(GizmoDocument, TheQuarterDiscTurnsTheCubeAboutZThroughItsCentre) {
    KxOpGizmo* gizmo = Start(1);
    ASSERT_NE(gizmo, nullptr);
    Hover(35, 35);
    ASSERT_NE(gizmo->GetHotPart(), nullptr);
    EXPECT_STREQ(gizmo->GetHotPart()->GetName(), "XYQuad");
    ASSERT_EQ(Press(35, 35), 1);
    DragTo(0, 50);
    DragTo(-35, 35);
    Release(-35, 35);
    const KxLTransform3f turned = Permanent(red);
    // The pixels lie on a grid that the gizmo centre need not share: a quarter turn to within a degree.
    EXPECT_TRUE(KxTestPointNear(Apply(turned, {0.5, 0, 0}), {0, 0.5, 0}, 0.5 * M_PI / 180))
        << "a quarter turn about +z";
    // Points on the z axis must not move at all, so the rounding of the pixels does not loosen
    // these two checks.
    EXPECT_TRUE(KxTestPointNear(Apply(turned, {0, 0, 0.5}), {0, 0, 0.5}, 1e-9)) << "about z";
    EXPECT_TRUE(KxTestPointNear(Apply(turned, {0, 0, 0}), {0, 0, 0}, 1e-9)) << "through the centre";
    ASSERT_TRUE(kernel->Undo());
    EXPECT_FALSE(HasUndo());
    EXPECT_TRUE(KxTestPointNear(Apply(Permanent(red), {0.5, 0, 0}), {0.5, 0, 0}, 1e-9));
}

TEST_F(GizmoDocument, TheGizmoFollowsTheSelectionAndIsDrawnOnlyWithOne) {
    // The frame without a gizmo, where the X arrow will be.
    origin = Window({0, 0, 0});
    Paint();
    uint8_t before[4], arrow[4], after[4];
    viewer->ColourAt(Px(70), Py(0), before);
    KxOpGizmo* gizmo = Start(0);
    ASSERT_NE(gizmo, nullptr);
    Paint();
    viewer->ColourAt(Px(70), Py(0), arrow);
    // 70 pixels are 1.4 units, well past the red cube's side at 0.5, so the red comes from the
    // arrow.
    EXPECT_GT(int(arrow[0]), int(arrow[1]) + 60) << "the X arrow is red-dominant";
    EXPECT_GT(int(arrow[0]), int(arrow[2]) + 60);

    Select(green);
    EXPECT_TRUE(KxTestPointNear(Origin(gizmo), {0, 0.9, 0}, 1e-6)) << "at the centre of the new selection";
    Select(nullptr);
    Paint();
    viewer->ColourAt(Px(70), Py(0), after);
    EXPECT_EQ(std::vector<uint8_t>(after, after + 3), std::vector<uint8_t>(before, before + 3))
        << "no gizmo pixels with an empty selection";
    // With nothing selected the gizmo is not shown, so the pick ends before a part is tested and
    // no hot part is left for the press.
    EXPECT_EQ(gizmo->PickHotPart(viewer.get(), {double(Px(70)), double(Py(0))}), nullptr);
    EXPECT_EQ(tool->OnButtonDown(viewer.get(), 0, 1, Px(70), Py(0), 0), 0) << "the press passes on";
    const KxLVec3f at = Origin(gizmo);
    EXPECT_TRUE(KxLVec3fIsFinite(&at));
}

}  // namespace gizmo_document_test
