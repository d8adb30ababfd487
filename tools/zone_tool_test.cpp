/*
 * Drives the zone tool end to end through an off-screen viewer: mouse and key events go in, and
 * the tests read back zones, selections, undo names, cameras, clip planes and painted pixels. The
 * base fixture opens a two-box document and offers helpers to click, paint and project world
 * points to pixels; one derived fixture adds zones shown under tool 1, another swaps the document
 * for a second viewer that serves as the height viewer. Order matters throughout: heights are
 * given or derived before a zone is drawn, and projections are taken with the camera the events
 * will meet. Kernel, viewers and tool are shared only within one test, since each test builds its
 * fixture anew.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/auto_lock.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_viewer_ex.h"
#include "kernel/state_watcher.h"
#include "runtime/resource.h"
#include "selection/selection_element.h"
#include "testing/osmesa_viewer.h"
#include "testing/recording_graphics.h"
#include "tools/zone.h"
#include "tools/zone_creator.h"
#include "tools/zone_editor.h"
#include "tools/zone_element.h"
#include "tools/zone_item.h"
#include "tools/zone_selection_element.h"
#include "tools/zone_snap_cursor.h"
#include "tools/zone_tool.h"
#include "tools/zone_tool_parts.h"
#include "viewer/navigator.h"
#include "views/shadow_material_document_testing.h"

namespace zone_tool_test {
namespace {

using zor_plugin_testing::Wide;
using Viewer = KxTestOSMesaHost<KxOpKernelViewerEx>;

constexpr int kSize = 128;
constexpr uint32_t kLeft = 1;
constexpr uint32_t kEscape = 27;

// Null string data becomes an empty string, because a std::u16string cannot be built from a null
// pointer. The returned string is a copy made before the local KxUString is destroyed.
std::u16string Text(const char* name) {
    KxUString text;
    KxUResource::LookUpString(name, &text);
    return text.GetData() ? text.GetData() : u"";
}

// An extended kernel over a document of our writer: a green box lying between heights 1 and 2
// and a red one wholly above 3, side by side, seen by one OSMesa tool viewer.
class ZoneTool : public ::testing::Test, protected shadow_material_testing::DocumentKernel {
protected:
    void SetUp() override {
        zor_testing::Model model;
        model.up = {0, 0, 1};
        model.boxes = {{u"Low", {-3, -1, 1}, {-1, 1, 2}, {0, 1, 0}},
                       {u"High", {1, -1, 4}, {3, 1, 5}, {1, 0, 0}}};
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(dir.File("boxes.zor"), model, {}));
        ASSERT_LT(kernel->Open(Wide(dir.File("boxes.zor")).c_str(), nullptr), 64u);
        MakeViewer();
    }
    // Kept apart from SetUp so that a fixture without a document can still get its main viewer.
    // The kernel is handed a plain pointer; the fixture keeps the ownership.
    void MakeViewer() {
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        kernel->SetPrimaryViewer(viewer.get());
        // From high above, seeing both boxes.
        KxNvCamera& camera = viewer->navigator->viewPoint.camera;
        // The boxes reach from height 1 to 5, so from 30 they lie at distances 25 to 29, well
        // inside the near and far limits of 1 and 60.
        camera.position = {0, 0, 30};
        camera.rotation = {0, 0, 0, 1};
        camera.near = 1;
        camera.far = 60;
    }
    void TearDown() override {
        if (height) height.reset();
        // The kernel must let go of its pointer before the viewer is destroyed in the next line;
        // the other order would leave it pointing at a dead viewer.
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
    }
    KxOpZoneTool* Tool() { return kernel->GetZoneTool(); }
    void SetTool(int32_t tool) { kernel->SetCurrentTool(tool, nullptr, nullptr); }
    // The host's heights, given before zones are drawn.
    void Heights(double bottom, double top) {
        Tool()->GetCreator()->SetBottom(bottom);
        Tool()->GetCreator()->SetTop(top);
    }
    // Sends a move, a press and a release at one pixel, with no drag between them. The move comes
    // first so that tools that follow the cursor already know the position when the press arrives.
    // The same flags go with all three events.
    void Click(int x, int y, uint32_t flags = 0) {
        viewer->OnMouseMove(flags, x, y, 0);
        viewer->OnButtonDown(flags, kLeft, x, y, 0);
        viewer->OnButtonUp(flags, kLeft, x, y, 0);
    }
    // Asks for a redraw and paints at once, so pixels read afterwards show the current state. Null
    // stands for the main viewer.
    void Frame(Viewer* v = nullptr) {
        Viewer* target = v ? v : viewer.get();
        target->RequestRedraw(2);
        target->Paint(0);
    }
    // Projects a world point to the main viewer's window. The result is used both as a mouse
    // position and as a pixel to sample, usually cut to whole pixels. A failed projection is
    // reported as a test failure, but the caller still gets a point back.
    KxLVec3f Window(const KxLVec3f& p) {
        KxLVec3f s{0, 0, 0};
        EXPECT_TRUE(viewer->WorldToWindow(p, &s, false, false));
        return s;
    }
    void Rgb(Viewer* v, int x, int y, int out[3]) {
        uint8_t rgba[4] = {};
        v->ColourAt(x, y, rgba);
        for (int k = 0; k < 3; ++k) out[k] = rgba[k];
    }
    // Null while the kernel has no zone element. ZoneCount turns that into 0, whereas Zone needs
    // an existing root and an index below ZoneCount.
    KxOpGroupItem* Root() {
        KxOpZoneElement* element = KxOpZoneElement::Find(kernel.get());
        return element ? element->GetRoot() : nullptr;
    }
    int32_t ZoneCount() { return Root() ? Root()->GetChildCount() : 0; }
    KxOpZoneItem* Zone(int32_t i) { return static_cast<KxOpZoneItem*>(Root()->GetChild(i)); }
    static KxLBox3f BoxOf(const KxOpZoneItem* item) {
        KxLBox3f box = {};
        item->GetZone()->GetBounds(&box);
        return box;
    }
    std::u16string UndoName() {
        KxUString name;
        kernel->GetUndoName(&name);
        return name.GetData() ? name.GetData() : u"";
    }
    int32_t ZoneSelectionCount() {
        return KxOpZoneSelectionElement::Find(kernel.get())->selection.GetCount();
    }
    // A box zone item inserted at the end of the root, as a host or a file would give it.
    KxOpZoneItem* Insert(const KxLBox3f& box) {
        KxOpZoneItem* item = KxOpZoneItem::CreateForZone(new KxOpZoneCuboid(box));
        item->SetName(u"Zone");
        EXPECT_TRUE(KxOpZoneElement::InsertZoneItem(kernel.get(), nullptr, ZoneCount(), item));
        return item;
    }
    // Draws one zone in tool 650 between the two pixels.
    KxOpZoneItem* DrawZone(int ax, int ay, int bx, int by) {
        // The result is simply the last zone in the root. If the clicks draw nothing, an older
        // zone may come back, so callers that care also check ZoneCount.
        Click(ax, ay);
        Click(bx, by);
        return ZoneCount() ? Zone(ZoneCount() - 1) : nullptr;
    }

    std::unique_ptr<Viewer> viewer;
    // Stays null except in the fixture that attaches a height viewer.
    std::unique_ptr<Viewer> height;
};

// Enters the two-click mode with heights 0 to 3, checks the plan view and the clipping slab,
// passes through the three-point mode, then leaves for tool 1 and expects the camera and the clip
// planes from before the first activation.
TEST_F(ZoneTool, ActivationTakesThePlanViewAndTheSlabAndGivesThemBack) {
    ASSERT_NE(Tool(), nullptr);
    // The camera and the planes are copied by value, because activation changes the viewer's own
    // ones in place and a reference would compare them with themselves.
    const KxNvCamera before = viewer->navigator->viewPoint.camera;
    const KxOaClipPlaneSet planesBefore = viewer->clipPlanes;
    Heights(0, 3);
    SetTool(650);
    ASSERT_TRUE(Tool()->IsActive());
    EXPECT_EQ(kernel->GetCurrentViewer(), viewer.get());
    KxNvCamera camera;
    viewer->GetCamera(&camera);
    EXPECT_EQ(camera.projection, eKxNvOrthographic);
    const KxLVec3f view = camera.GetViewDir(), up = camera.GetUpDir();
    EXPECT_NEAR(view.z, -1, 1e-9) << "down the scene's up vector";
    const KxLVec3f front = KxOaPartition::DefaultFrontFor({0, 0, 1});
    EXPECT_NEAR(up.x, front.x, 1e-9);
    EXPECT_NEAR(up.y, front.y, 1e-9);
    EXPECT_NEAR(up.z, front.z, 1e-9);
    // The scene is 6 wide in x but only 2 deep in y. In a square window the width decides the fit,
    // so x runs exactly from 0 to 1 while y merely has to stay inside that range.
    const KxLBox2f seen = camera.GetScreenRect({{-3, -1, 1}, {3, 1, 5}}, 0);
    EXPECT_NEAR(seen.min.x, 0, 0.01) << "the scene fills the view";
    EXPECT_NEAR(seen.max.x, 1, 0.01);
    EXPECT_GE(seen.min.y, 0);
    EXPECT_LE(seen.max.y, 1);
    const KxOaClipPlane* bottom = viewer->clipPlanes.GetPlane(0);
    const KxOaClipPlane* top = viewer->clipPlanes.GetPlane(1);
    EXPECT_TRUE(viewer->clipPlanes.IsEnabled());
    EXPECT_TRUE(bottom->IsEnabled());
    EXPECT_TRUE(top->IsEnabled());
    // The normals face each other, so what lies between the planes is kept. Both origins sit 1e-6
    // below their height: with 0 and 3 the slab runs from -0.000001 to 2.999999, so a face exactly
    // at 0 stays in and one exactly at 3 is cut off.
    EXPECT_NEAR(bottom->GetNormal().z, 1, 1e-12);
    EXPECT_NEAR(bottom->GetOrigin().z, 0 - 1e-6, 1e-12);
    EXPECT_NEAR(top->GetNormal().z, -1, 1e-12);
    EXPECT_NEAR(top->GetOrigin().z, 3 - 1e-6, 1e-12);

    Frame();
    int low[3], high[3];
    // These are the centres of the two top faces, at heights 2 and 5, so each sample falls well
    // away from the box edges.
    const KxLVec3f lowPixel = Window({-2, 0, 2}), highPixel = Window({2, 0, 5});
    Rgb(viewer.get(), int(lowPixel.x), int(lowPixel.y), low);
    Rgb(viewer.get(), int(highPixel.x), int(highPixel.y), high);
    EXPECT_GT(low[1], 100) << "the box in the slab is drawn";
    EXPECT_LT(low[0], 60);
    EXPECT_LT(high[0], 100) << "the box above the slab is clipped";

    Click(10, 10);
    EXPECT_EQ(Tool()->GetCreator()->points.size(), 1u);
    // Switching between zone modes drops the points collected so far; the one click made in tool
    // 650 must not count as the first of three in tool 651.
    SetTool(651);
    EXPECT_TRUE(Tool()->GetCreator()->points.empty());
    EXPECT_EQ(Tool()->GetCreator()->mode, KxOpZoneCuboidCreator::eThreePoints);
    // Another change of zone mode before leaving shows that the saved view is the one from before
    // the first activation and not a plan view saved on the way.
    SetTool(650);
    SetTool(1);
    EXPECT_FALSE(Tool()->IsActive());
    const KxNvCamera& after = viewer->navigator->viewPoint.camera;
    EXPECT_EQ(after.projection, before.projection);
    EXPECT_EQ(after.position.x, before.position.x);
    EXPECT_EQ(after.position.z, before.position.z);
    EXPECT_EQ(after.rotation.w, before.rotation.w);
    EXPECT_TRUE(viewer->clipPlanes.Equals(planesBefore));
}

TEST_F(ZoneTool, TwoClicksDrawOneZoneAsOneUndoStepAndIdenticalClicksDrawNone) {
    Heights(0, 3);
    SetTool(650);
    EXPECT_EQ(viewer->GetCursor(0), 13) << "before the zone exists";
    // A zone that is already there makes the append visible: the drawn one must take index 1. It
    // also has to survive the undo below, which takes back only the drawing.
    Insert({{-9, -9, 0}, {-8, -8, 1}});
    ASSERT_EQ(ZoneCount(), 1);
    KxOpZoneItem* drawn = DrawZone(30, 30, 90, 80);
    ASSERT_EQ(ZoneCount(), 2) << "at the end of the root";
    EXPECT_EQ(Zone(1), drawn);
    EXPECT_EQ(std::u16string(drawn->GetName()), Text("KxOpZoneTool_Default_Zone_Name"));
    EXPECT_EQ(UndoName(), Text("KxOpZoneTool_Create_Zone"));
    EXPECT_EQ(Tool()->GetEditedItem(), drawn);
    EXPECT_EQ(viewer->GetCursor(0), 23) << "while editing";
    const KxLBox3f box = BoxOf(drawn);
    EXPECT_NEAR(box.max.z, 3, 1e-9);
    EXPECT_NEAR(box.min.z, 0, 1e-9);
    EXPECT_TRUE(kernel->Undo());
    EXPECT_EQ(ZoneCount(), 1);
    EXPECT_EQ(Tool()->GetEditedItem(), nullptr) << "its removal ends the edit";

    // Two clicks on one pixel span no area, so no zone appears, and the two points stay. A third
    // click elsewhere cannot complete them either. Only Esc, answered with 1, clears them, after
    // which the pair (40, 40) and (100, 100) draws a zone.
    Click(40, 40);
    Click(40, 40);
    EXPECT_EQ(ZoneCount(), 1);
    Click(100, 100);
    EXPECT_EQ(ZoneCount(), 1) << "the points stay collected";
    EXPECT_EQ(viewer->OnKeyDown(0, kEscape, 0), 1);
    DrawZone(40, 40, 100, 100);
    EXPECT_EQ(ZoneCount(), 2);
}

TEST_F(ZoneTool, AHandleDragReplacesTheZoneOnceAndEscDropsIt) {
    Heights(0, 3);
    SetTool(650);
    KxOpZoneItem* item = DrawZone(30, 30, 90, 90);
    ASSERT_NE(item, nullptr);
    const KxLBox3f drawn = BoxOf(item);
    KxOpZoneCuboidEditor* editor = Tool()->GetEditor();
    ASSERT_EQ(editor->footprint.corners.size(), 4u);
    // Painted before projecting, so that the corner's pixel belongs to the view in which the
    // handle is then pressed.
    Frame();
    const KxLVec3f corner = Window(editor->footprint.corners[0]);
    const int cx = int(corner.x), cy = int(corner.y);

    // Esc during the drag: the zone stays and nothing is recorded.
    viewer->OnMouseMove(0, cx, cy, 0);
    // A result of 1 shows that the press was taken; the drag then moves the handle 12 pixels
    // across and 9 up or down.
    EXPECT_EQ(viewer->OnButtonDown(0, kLeft, cx, cy, 0), 1);
    viewer->OnMouseDrag(0, kLeft, cx + 12, cy + 9, 0);
    viewer->OnKeyDown(0, kEscape, 0);
    // The release after Esc must not commit the abandoned drag: the bounds stay the same and the
    // newest undo step is still the creation.
    viewer->OnButtonUp(0, kLeft, cx + 12, cy + 9, 0);
    EXPECT_EQ(BoxOf(item).max.x, drawn.max.x);
    EXPECT_EQ(BoxOf(item).min.x, drawn.min.x);
    EXPECT_EQ(UndoName(), Text("KxOpZoneTool_Create_Zone"));

    // The same drag without Esc commits on release. The zone is read again through Zone(0) from
    // here on, because the edit replaces the zone instead of changing the one behind the old
    // pointer.
    viewer->OnMouseMove(0, cx, cy, 0);
    EXPECT_EQ(viewer->OnButtonDown(0, kLeft, cx, cy, 0), 1);
    viewer->OnMouseDrag(0, kLeft, cx + 12, cy + 9, 0);
    viewer->OnButtonUp(0, kLeft, cx + 12, cy + 9, 0);
    ASSERT_EQ(ZoneCount(), 1);
    const KxLBox3f changed = BoxOf(Zone(0));
    EXPECT_NE(changed.max.x - changed.min.x, drawn.max.x - drawn.min.x);
    EXPECT_EQ(UndoName(), Text("KxOpZoneTool_Edit_Zone"));
    EXPECT_TRUE(kernel->Undo());
    EXPECT_NEAR(BoxOf(Zone(0)).max.x, drawn.max.x, 1e-9);
    EXPECT_NEAR(BoxOf(Zone(0)).min.y, drawn.min.y, 1e-9);
    // With the edit undone, the creation is the next step again, so the press, drag and release
    // together left a single step.
    EXPECT_EQ(UndoName(), Text("KxOpZoneTool_Create_Zone")) << "one step";

    // A press beside the handles ends the edit and the zone selection.
    Tool()->SelectOnly(Zone(0));
    ASSERT_EQ(ZoneSelectionCount(), 1);
    EXPECT_EQ(Tool()->GetEditedItem(), nullptr) << "a new selection ends the edit";
    ASSERT_TRUE(Tool()->BeginEditItem(Zone(0)));
    // Pixel (5, 123) is far from the zone, which was drawn between 30 and 90. The tool takes the
    // press and clears both the edit and the zone selection.
    EXPECT_EQ(viewer->OnButtonDown(0, kLeft, 5, kSize - 5, 0), 1);
    viewer->OnButtonUp(0, kLeft, 5, kSize - 5, 0);
    EXPECT_EQ(Tool()->GetEditedItem(), nullptr);
    EXPECT_EQ(ZoneSelectionCount(), 0);
}

TEST_F(ZoneTool, AZoneWhoseAxisIsNotTheViewIsNotEditable) {
    Heights(0, 3);
    SetTool(650);
    auto* tilted = new KxOpZoneCuboid({{-1, -1, -1}, {1, 1, 1}});
    // A quarter turn about x: the local z axis lies along world -y.
    const double turn[9] = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    // Only the linear part of the transform is replaced, which tips the cuboid's height axis out
    // of the plan view's direction.
    for (int i = 0; i < 9; ++i) tilted->transform.linear.m[i] = turn[i];
    KxOpZoneItem* item = KxOpZoneItem::CreateForZone(tilted);
    ASSERT_TRUE(KxOpZoneElement::InsertZoneItem(kernel.get(), nullptr, 0, item));
    // Starting the edit succeeds even for such a zone; it is IsItemEditable that turns it down
    // afterwards.
    ASSERT_TRUE(Tool()->BeginEditItem(item));
    EXPECT_FALSE(Tool()->IsItemEditable());
    // The tool is called directly and not through the viewer, so the 0 is its own answer and not
    // that of a later handler. Unlike a press beside the handles of an editable zone, this one
    // leaves the edited item in place.
    EXPECT_EQ(Tool()->OnButtonDown(viewer.get(), 0, kLeft, 64, 64, 0), 0) << "the press goes on";
    EXPECT_EQ(Tool()->GetEditedItem(), item);
}

TEST_F(ZoneTool, SavingInAZoneModeEndsItAndDeletingTheContentsForgetsEverything) {
    const KxNvCamera before = viewer->navigator->viewPoint.camera;
    Heights(0, 3);
    SetTool(651);
    KxOpZoneItem* item = Insert({{-1, -1, 0}, {1, 1, 1}});
    Tool()->SelectOnly(item);
    ASSERT_EQ(ZoneSelectionCount(), 1);
    EXPECT_EQ(Tool()->GetCachedSelectionCount(), 1);
    // Saving returns the kernel to tool 1, and that ends the zone mode: the selection empties and
    // the camera goes back to its earlier state.
    ASSERT_TRUE(kernel->Save(Wide(dir.File("saved.zor")).c_str(), nullptr));
    EXPECT_EQ(kernel->GetCurrentTool(), 1);
    EXPECT_FALSE(Tool()->IsActive());
    EXPECT_EQ(ZoneSelectionCount(), 0);
    const KxNvCamera& after = viewer->navigator->viewPoint.camera;
    EXPECT_EQ(after.projection, before.projection);
    EXPECT_EQ(after.position.y, before.position.y);

    SetTool(650);
    Tool()->SelectOnly(item);
    ASSERT_TRUE(Tool()->IsActive());
    // Here the contents go away while a zone mode is active and a zone is selected, so the tool
    // has to end the mode and drop its cached counts by itself.
    kernel->ResetContents(false);
    EXPECT_FALSE(Tool()->IsActive());
    EXPECT_EQ(Tool()->GetCachedSelectionCount(), 0);
    EXPECT_EQ(Tool()->GetCachedVisibilityCount(), 0);
}

// A host pointer that only remembers where it was put.
class HostPointer : public KxOpZoneSnapCursor {
public:
    // Stores the position in place of moving a real pointer, and counts the calls so a test can
    // tell a snap from a release.
    void MovePointer(KxOaViewer*, int32_t x, int32_t y) override {
        at[0] = x;
        at[1] = y;
        ++moves;
    }
    void GetPointer(int32_t* x, int32_t* y) override {
        *x = at[0];
        *y = at[1];
    }
    int32_t at[2] = {0, 0};
    int moves = 0;
};

TEST_F(ZoneTool, TheSnapCursorPullsThePointerOntoACornerAndTheZonePointFollows) {
    Heights(0, 3);
    SetTool(650);
    HostPointer pointer;
    pointer.tolerance = 6;
    Tool()->SetSnapCursor(&pointer);
    Frame();
    const KxLVec3f corner = Window({-3, 1, 2});
    // Two pixels off the corner on each axis, within the tolerance of 6, so the snap must happen
    // and must also move the pointer visibly.
    const int x = int(corner.x) + 2, y = int(corner.y) - 2;
    // Mouse events do not move this pointer, so its position is set by hand to match the event.
    pointer.at[0] = x;
    pointer.at[1] = y;
    viewer->OnMouseMove(0, x, y, 0);
    ASSERT_TRUE(pointer.snapped);
    EXPECT_EQ(pointer.kind, KxOpZoneSnapCursor::eVertex);
    EXPECT_EQ(pointer.moves, 1);
    EXPECT_NEAR(pointer.at[0], corner.x, 1);
    EXPECT_NEAR(pointer.at[1], corner.y, 1);
    KxLVec3f point;
    // The original, unsnapped pixel is passed in, yet the corner comes back. The view spans 6
    // units over 128 pixels, about 0.047 a pixel, so a limit of 0.001 can only be met by the
    // snapped point and not by the pixel.
    ASSERT_TRUE(Tool()->GetCursorPoint(viewer.get(), x, y, &point));
    EXPECT_NEAR(point.x, -3, 1e-3);
    EXPECT_NEAR(point.y, 1, 1e-3);

    // The offset is how far the snap shifted the pointer in x. While snapped, the pointer reports
    // shifted positions, so the event is sent at the open place plus dx. Leaving the snap takes
    // the shift away again: the pointer ends at open.x and the offset at 0.
    const int dx = pointer.offset[0];
    const KxLVec3f open = Window({0, -3.5, 0});
    pointer.at[0] = int(open.x) + dx;
    viewer->OnMouseMove(0, pointer.at[0], int(open.y), 0);
    EXPECT_FALSE(pointer.snapped);
    EXPECT_EQ(pointer.moves, 2) << "the pointer is put back";
    EXPECT_EQ(pointer.at[0], int(open.x));
    EXPECT_EQ(pointer.offset[0], 0);
    // The cursor is a local of this test and dies before TearDown runs, so the tool has to forget
    // it here.
    Tool()->SetSnapCursor(nullptr);
}

TEST(ZoneSnapMarker, EachKindDrawsItsMark) {
    struct Case {
        int32_t kind;
        int circles;
        int lines;
    } const cases[] = {{KxOpZoneSnapCursor::eNone, 0, 0},
                       {KxOpZoneSnapCursor::eLinePoint, 1, 0},
                       {KxOpZoneSnapCursor::eVertex, 0, 4},
                       {KxOpZoneSnapCursor::eFace, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A fresh recorder for each kind keeps the counts from adding up over the loop.
        KxTestRecordingGraphics graphics;
        HostPointer pointer;
        pointer.kind = c.kind;
        KxOpZoneSnapMarker::DrawAt(&graphics, nullptr, pointer, {10, 10, 0});
        EXPECT_EQ(graphics.Count("DrawCircle2D"), c.circles);
        EXPECT_EQ(graphics.Count("DrawLine2D"), c.lines);
    }
}

// Tool 1 over a known top view, with the zones shown.
class ShownZones : public ZoneTool {
protected:
    // Replaces the camera after the base set-up with an orthographic one straight above the
    // origin, so tool 1 sees the zones from a known place. At height 20 with limits 1 and 40,
    // everything from height 19 down to -20 is in range.
    void SetUp() override {
        ZoneTool::SetUp();
        KxNvCamera& camera = viewer->navigator->viewPoint.camera;
        camera.projection = eKxNvOrthographic;
        camera.position = {0, 0, 20};
        camera.rotation = {0, 0, 0, 1};
        camera.height = 8;
        camera.near = 1;
        camera.far = 40;
        Tool()->SetShowZones(true);
        SetTool(1);
        // Beside the boxes, and under the low one.
        open = Insert({{-1, 2, 0}, {1, 3, 0.5}});
        // Inserted second, so it has index 1 in the root.
        hidden = Insert({{-2.5, -0.5, 0}, {-1.5, 0.5, 0.5}});
    }
    KxLVec3f Pixel(const KxLVec3f& p) {
        Frame();
        return Window(p);
    }
    bool Selected(KxOpZoneItem* item) { return Tool()->IsZoneSelected(item); }

    KxOpZoneItem* open = nullptr;
    KxOpZoneItem* hidden = nullptr;
};

TEST_F(ShownZones, ClicksSelectToggleAndClearZonesAndTheSelectedOneIsBlue) {
    const KxLVec3f at = Pixel({0, 2.5, 0.5});
    const int x = int(at.x), y = int(at.y);
    int plain[3], background[3];
    Rgb(viewer.get(), x, y, plain);
    // The background is sampled in the same column at y -3.5, where there is neither a box nor a
    // zone.
    Rgb(viewer.get(), x, int(Window({0, -3.5, 0}).y), background);
    EXPECT_GT(plain[1], background[1] + 20) << "drawn in its cyan";

    Click(x, y);
    EXPECT_TRUE(Selected(open));
    EXPECT_TRUE(open->GetZone()->flags & KxOpZone::eSelected);
    Frame();
    int selected[3];
    Rgb(viewer.get(), x, y, selected);
    EXPECT_GT(selected[2], selected[1] + 40) << "the override's blue";
    EXPECT_GT(selected[2], background[2] + 40);

    // Flag 4 stands for Ctrl: a click on a selected zone takes it out, and the next one puts it
    // back.
    Click(x, y, 4);
    EXPECT_FALSE(Selected(open)) << "Ctrl toggles";
    Click(x, y, 4);
    EXPECT_TRUE(Selected(open));

    {
        // An ordinary object is selected next to the zone, so that the click on empty space can be
        // seen to clear both selections. The block destroys the editor before the selection is
        // read.
        KxOpSelectionEditor objects(kernel.get(), 0);
        ASSERT_NE(objects.GetElement(), nullptr);
        objects.GetElement()->EditSelection().AddPath(SceneLeaves().front());
    }
    ASSERT_FALSE(KxOpSelectionElement::Find(kernel.get())->IsEmpty());
    const KxLVec3f beside = Window({3.5, 3.5, 0});
    Click(int(beside.x), int(beside.y));
    EXPECT_EQ(ZoneSelectionCount(), 0);
    EXPECT_TRUE(KxOpSelectionElement::Find(kernel.get())->IsEmpty());

    // The zone's top is at 0.5 and the low box above it reaches height 2, so the click from above
    // meets the box first.
    const KxLVec3f under = Window({-2, 0, 0.5});
    Click(int(under.x), int(under.y));
    EXPECT_FALSE(Selected(hidden)) << "the nearer box stands over it";

    // The same pixel selected this zone earlier; with zones no longer shown it must not.
    Tool()->SetShowZones(false);
    Click(x, y);
    EXPECT_FALSE(Selected(open));
}

TEST_F(ShownZones, AnItemOfState1DrawsEveryZoneOnlyWhenSelected) {
    const KxLVec3f at = Pixel({0, 2.5, 0.5});
    const int x = int(at.x), y = int(at.y);
    int shown[3];
    Rgb(viewer.get(), x, y, shown);
    // The carrier has the same box as the zone it replaces at index 1, so only its state differs.
    // That single item is enough to set the hidden flag on the other zone, whose own state was not
    // touched.
    auto* carrier = new KxOpZoneItem(new KxOpZoneCuboid({{-2.5, -0.5, 0}, {-1.5, 0.5, 0.5}}));
    carrier->state = 1;
    ASSERT_TRUE(KxOpZoneElement::ChangeZoneItem(kernel.get(), nullptr, 1, carrier, KxOpZoneItem::ePartState));
    EXPECT_EQ(Tool()->GetCachedVisibilityCount(), 1);
    EXPECT_TRUE(open->GetZone()->flags & KxOpZone::eHiddenUnlessSelected);
    Frame();
    int hiddenNow[3];
    Rgb(viewer.get(), x, y, hiddenNow);
    EXPECT_LT(hiddenNow[1], shown[1] - 20);
    Tool()->SelectOnly(open);
    Frame();
    int selected[3];
    Rgb(viewer.get(), x, y, selected);
    EXPECT_GT(selected[2], hiddenNow[2] + 40);
}

// An empty document with a second viewer that a host attached as the height viewer.
class Heights : public ZoneTool {
protected:
    // Does not call the base SetUp, so no document is opened, and the heights must come from the
    // tool's own set-up instead of from a host.
    void SetUp() override {
        MakeViewer();
        height = std::make_unique<Viewer>(64, 64, kernel.get());
        Tool()->SetHeightViewer(height.get());
    }
};

class EventCount : public KxOpStateWatcher {
public:
    EventCount(KxOpState* state, KxOpZoneToolEvent* event) : KxOpStateWatcher(state, 0), m_event(event) {
        AddObjectWatch(event);
    }
    void Notify(uint32_t, int32_t) override {}
    // Copies the two flags at the moment of the notification, so the test sees what the event
    // carried then. The starting value -1 tells an event that never came from one that reported no
    // change.
    void NotifyObject(void* object, int32_t) override {
        if (object != m_event) return;
        ++fired;
        top = m_event->topChanged;
        bottom = m_event->bottomChanged;
    }
    int fired = 0;
    int top = -1;
    int bottom = -1;

private:
    KxOpZoneToolEvent* m_event;
};

TEST_F(Heights, TheTopMarkerSetsTheTopTheSlabAndTheEditedZone) {
    SetTool(650);
    KxOpZoneDefineHeightTool* tool = Tool()->GetHeightTool();
    const int h = 64;
    // In the 64 pixel viewer the markers start at 16 and 32 from the top edge.
    EXPECT_EQ(tool->markers[0].y, h / 4);
    EXPECT_EQ(tool->markers[1].y, h / 2);
    KxOpZoneCuboidCreator* creator = Tool()->GetCreator();
    ASSERT_GT(creator->GetTop(), creator->GetBottom());
    const double bottom = creator->GetBottom();

    KxOpZoneItem* item = DrawZone(30, 30, 90, 90);
    ASSERT_NE(item, nullptr);
    EXPECT_NEAR(BoxOf(item).max.z, creator->GetTop(), 1e-9);
    const double oldTop = creator->GetTop();

    // Created only after the zone is drawn, so it counts just the events of the marker drag.
    EventCount events(kernel.get(), Tool()->GetEvent());
    // Markers are measured from the top edge but mouse rows from the bottom one, so the marker at
    // 16 is met at row 64 - 16 = 48. Dragging to row 54 moves it towards the top edge, which
    // raises the top height.
    const int row = h - int(tool->markers[0].y);
    EXPECT_EQ(height->OnMouseMove(0, 32, row, 0), 1);
    EXPECT_EQ(height->GetCursor(0), 29);
    height->OnButtonDown(0, kLeft, 32, row, 0);
    height->OnMouseDrag(0, kLeft, 32, row + 6, 0);
    height->OnButtonUp(0, kLeft, 32, row + 6, 0);
    EXPECT_GT(creator->GetTop(), oldTop);
    EXPECT_EQ(creator->GetBottom(), bottom);
    EXPECT_EQ(events.fired, 1);
    EXPECT_EQ(events.top, 1);
    EXPECT_EQ(events.bottom, 0);
    EXPECT_NEAR(viewer->clipPlanes.GetPlane(1)->GetOrigin().z, creator->GetTop() - 1e-6, 1e-9);
    // Still one zone: the edited one is rebuilt at the new top as an undoable edit, and one undo
    // brings back its old height.
    ASSERT_EQ(ZoneCount(), 1);
    EXPECT_NEAR(BoxOf(Zone(0)).max.z, creator->GetTop(), 1e-9) << "rebuilt at the new top";
    EXPECT_EQ(UndoName(), Text("KxOpZoneTool_Edit_Zone"));
    EXPECT_TRUE(kernel->Undo());
    EXPECT_NEAR(BoxOf(Zone(0)).max.z, oldTop, 1e-9);

    Frame(height.get());
    int band[3], outside[3];
    // The band lies between the two markers, and the row is flipped as above: markers at 16 and 32
    // would give 64 - 24 = 40. Row 3 is near the bottom edge, below the bottom marker, and shows
    // the bare background.
    const int middle = h - int((tool->markers[0].y + tool->markers[1].y) / 2);
    Rgb(height.get(), 5, middle, band);
    Rgb(height.get(), 5, 3, outside);
    const KxLVec3f cyan = KxOpZoneGetDefaultColour();
    const double alpha = KxOpZoneDefineHeightTool::kBandAlpha;
    // Ordinary blending of the zone colour over the background at alpha 0.22. For example, a
    // background of 100 under a full channel gives 78 + 56.1, about 134. The margin of 3 allows
    // for rounding to 8 bits.
    EXPECT_NEAR(band[1], outside[1] * (1 - alpha) + 255 * cyan.y * alpha, 3);
    EXPECT_NEAR(band[0], outside[0] * (1 - alpha) + 255 * cyan.x * alpha, 3);
}

TEST_F(Heights, TurningThePlanViewKeepsTheHeightViewAtRightAnglesAndTheFrameFollows) {
    SetTool(650);
    KxNvCamera plan;
    viewer->GetCamera(&plan);
    {
        KxNvNavigator* navigator = viewer->navigator;
        navigator->BeginEdit();
        // Keeps the view direction and makes the old right direction the new up, which is a
        // quarter turn of the plan view about its own axis.
        navigator->viewPoint.camera.SetOrientation(plan.GetViewDir(), plan.GetRightDir());
        navigator->EndEdit(0);
    }
    KxNvCamera turned, side;
    viewer->GetCamera(&turned);
    height->GetCamera(&side);
    // Makes sure the turn took effect; otherwise the checks below could pass on a view that never
    // moved.
    ASSERT_GT(std::fabs(turned.GetUpDir().x - plan.GetUpDir().x), 0.5) << "the plan view turned";
    const KxLVec3f view = side.GetViewDir(), up = side.GetUpDir();
    // The height view looks along the plan view's up direction, and its own up is the reverse of
    // the plan's view direction. With the plan looking along (0, 0, -1), that up is (0, 0, 1),
    // which is why wantUp is negated in the checks.
    const KxLVec3f wantView = turned.GetUpDir(), wantUp = turned.GetViewDir();
    EXPECT_NEAR(view.x, wantView.x, 1e-9);
    EXPECT_NEAR(view.y, wantView.y, 1e-9);
    EXPECT_NEAR(view.z, wantView.z, 1e-9);
    EXPECT_NEAR(up.x, -wantUp.x, 1e-9);
    EXPECT_NEAR(up.y, -wantUp.y, 1e-9);
    EXPECT_NEAR(up.z, -wantUp.z, 1e-9);
    // New zones are laid out in the creator's frame, so its y axis has to follow the turned plan
    // view as well.
    const KxOpZoneFrame& frame = Tool()->GetCreator()->frame;
    EXPECT_NEAR(frame.y.x, turned.GetUpDir().x, 1e-9);
    EXPECT_NEAR(frame.y.y, turned.GetUpDir().y, 1e-9);
}

}  // namespace
}  // namespace zone_tool_test
