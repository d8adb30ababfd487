// The select tool over an opened document drawn by the primary viewer: the fixture's red and blue
// cubes opened by the kernel, a green cube appended as a second model, seen from (1, 0, 10.5), so
// that the three cubes lie apart on screen.
#include "selection/select_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_testing.h"
#include "kernel/kernel_tool_testing.h"
#include "kernel/kernel_viewer.h"
#include "runtime/resource.h"
#include "scene/core_shape.h"
#include "scene/group.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path_set.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"

namespace select_tool_document_test {

namespace {

using kernel_testing::NoticeLog;
using kernel_testing::RecordingWatcher;
using zor_plugin_testing::Wide;

// Width and height of the square view in pixels. Unit divides by it, so pixel 50 becomes 0.25 in
// the rectangles given to SelectInRect.
constexpr int kSize = 200;
constexpr uint32_t kShift = 1, kControl = 4;
using Viewer = KxTestOSMesaHost<KxOpKernelViewer>;
using Links = std::vector<KxOaInstanceLink*>;

struct Box {
    KxLVec3f low, high;
};
const Box kRedBox = {{-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}};
// Seen from x 1 and z 10.5, the red cube's right edge lies 0.5 to the left at a depth of 11, a
// slope of -0.045, and this cube's left edge 0.5 to the left at a depth of 19, a slope of -0.026.
// That gap keeps the two apart on screen.
const Box kBlueBox = {{0.5, -1, -10.5}, {2.5, 1, -8.5}};
// Lies above the red cube on screen: its lower edge rises 0.7 over a depth of 10.7, a slope of
// 0.065, against 0.5 over 10 = 0.05 for the red cube's top.
const Box kGreenBox = {{-0.2, 0.7, -0.2}, {0.2, 1.1, 0.2}};

// Window bounds of a projected box, in pixels.
struct Bounds {
    // Starts inside out, so that the first projected corner sets all four sides through min and
    // max.
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    double CentreX() const { return 0.5 * (x0 + x1); }
    double CentreY() const { return 0.5 * (y0 + y1); }
};

std::u16string Text(const KxUString& text) {
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

// Copies the links in selection order, so the comparisons below check the order too. A null
// selection reads as an empty list.
Links Paths(const KxOpSelection* selection) {
    return selection ? Links(selection->Begin(), selection->End()) : Links();
}

// Opens two models in one kernel, draws them off screen and records where the cubes lie and which
// link a pick at each centre gives. The tests press and release on those bounds, or call the
// tool's static operations, and compare the selected paths.
class SelectToolDocument : public ::testing::Test {
protected:
    SelectToolDocument() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernelTool::Init();
        KxOpSelectTool::Init();
        kernel = std::make_unique<KxOpTestToolKernel>(nullptr);
    }
    // Tears down from the user to the used: the tool leaves the kernel's handler vector in its
    // destructor and so goes before the kernel, the kernel lets go of the primary viewer before
    // the viewer is freed, and the components end last.
    ~SelectToolDocument() override {
        tool.reset();
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        KxOpSelectTool::Term();
        KxOpKernelTool::Term();
        KxUResource::Term();
    }

    // Writes the two documents, opens the first, appends the second, then sets up the view. Model
    // 0 is therefore the one with the red and blue cubes and model 1 the one with the green cube,
    // which Roots and the tests rely on.
    void SetUp() override {
        zor_testing::Model boxes;
        boxes.colouredBoxes = true;
        const std::string first = m_dir.File("boxes.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(first, boxes, {}));
        zor_testing::Model empty;
        empty.nodes = 0;
        empty.geometries = 0;
        const auto green = [](KxOpSceneZav& scene) {
            KxOaPartition* partition = scene.GetPartition();
            auto* group = static_cast<KxOaGroup*>(partition->Children()[0]);
            group->AddChild(zor_testing::ColouredBox(u"Green", kGreenBox.low, kGreenBox.high, {0, 1, 0}));
            partition->BuildHierarchy(0, nullptr, nullptr);
        };
        const std::string second = m_dir.File("green.zor");
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(second, empty, {}, nullptr, 0, green));
        ASSERT_LT(kernel->Open(Wide(first).c_str(), nullptr), 64u);
        ASSERT_LT(kernel->AppendFile(Wide(second).c_str(), nullptr), 64);
        ASSERT_EQ(kernel->GetModelCount(), 2);
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        viewer->AttachGraphics(0, viewer->GetGraphics());
        // SelectAtPixel and SelectInRect take no viewer and work on the primary one, so the tests
        // need this as well as the viewer passed to PickAt.
        kernel->SetPrimaryViewer(viewer.get());
        viewer->LookUnlit({1, 0, 10.5}, 0.2);
        viewer->renderTraversal.frameBudget = 1000;
        Paint();
        tool = std::make_unique<KxOpSelectTool>(kernel.get());
        // The bounds come first, because LinkAt picks at their centres.
        red = Bound(kRedBox), blue = Bound(kBlueBox), greenBounds = Bound(kGreenBox);
        redLink = LinkAt(red), blueLink = LinkAt(blue), greenLink = LinkAt(greenBounds);
        ASSERT_NE(redLink, nullptr);
        ASSERT_NE(blueLink, nullptr);
        ASSERT_NE(greenLink, nullptr);
        ASSERT_NE(redLink, blueLink);
        // The rectangle tests need this gap to take in the red cube without touching the blue one.
        ASSERT_LT(red.x1, blue.x0) << "the red and the blue cube lie apart on screen";
    }

    void Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    // Projects the eight corners and takes their extremes. With the whole box in front of the eye
    // these bound its image, since a box is convex.
    Bounds Bound(const Box& box) {
        Bounds b;
        // The three bits of i choose low or high for x, y and z: i = 5 gives high x, low y, high
        // z.
        for (int i = 0; i < 8; ++i) {
            const KxLVec3f corner = {i & 1 ? box.high.x : box.low.x, i & 2 ? box.high.y : box.low.y,
                                     i & 4 ? box.high.z : box.low.z};
            KxLVec3f w;
            EXPECT_TRUE(viewer->WorldToWindow(corner, &w, false, false));
            b.x0 = std::min(b.x0, w.x), b.y0 = std::min(b.y0, w.y);
            b.x1 = std::max(b.x1, w.x), b.y1 = std::max(b.y1, w.y);
        }
        return b;
    }
    // Null both for empty space and for a picked object that is no KxOaCoreShape.
    KxOaCoreShape* ShapeAt(double x, double y) {
        return dynamic_cast<KxOaCoreShape*>(viewer->PickAtPixel(x, y, 1.0, false, nullptr, 0, 16));
    }
    KxOaInstanceLink* LinkAt(const Bounds& b) {
        KxOaCoreShape* shape = ShapeAt(b.CentreX(), b.CentreY());
        return shape ? shape->link : nullptr;
    }
    // The rectangle of the pixel bounds grown by margin, in unit view coordinates.
    static KxLBox2f Unit(double x0, double y0, double x1, double y1, double margin = 2) {
        // Growing the bounds keeps an edge that falls between pixels inside. With the margin of 2,
        // pixels 60 to 100 become 58 / 200 = 0.29 to 102 / 200 = 0.51.
        return {{(x0 - margin) / kSize, (y0 - margin) / kSize},
                {(x1 + margin) / kSize, (y1 + margin) / kSize}};
    }
    KxOpSelection* Selection() { return kernel->GetSelection(); }
    // Sets the selection without the tool, but still through the editor. An empty list just clears
    // it.
    void Select(const Links& links) {
        KxOpSelectionEditor editor(kernel.get(), 0);
        ASSERT_NE(editor.GetSelection(), nullptr);
        editor.GetSelection()->Clear();
        for (KxOaInstanceLink* link : links) editor.GetSelection()->AddPath(link);
    }
    // A press and a release with the flags at the centre of the bounds.
    bool Click(const Bounds& b, uint32_t flags) {
        // The answer is dropped, since it tells whether the item was selected already, not whether
        // something was hit. The cast cuts the centre down to a whole pixel, 87.6 to 87.
        tool->PickAt(viewer.get(), int32_t(b.CentreX()), int32_t(b.CentreY()));
        return tool->SelectWithFlags(flags);
    }
    KxOaInstanceLink* Resolved(KxOaInstanceLink* link) {
        return KxOpSelectTool::ResolveLink(kernel.get(), link, tool->GetResolution(link, nullptr, nullptr));
    }
    Links Roots() { return {kernel->GetModelRootLink(0), kernel->GetModelRootLink(1)}; }
    // What the path set's rebuild makes of the links: each once, or the parent they fill.
    static Links Rebuilt(const Links& links) {
        KxOaPathSet set;
        for (KxOaInstanceLink* link : links) set.AddPath(link);
        set.Rebuild();
        return Links(set.GetLinks().Begin(), set.GetLinks().End());
    }

    // Declared before m_plugins, whose constructor takes its path; members are built in this order
    // and destroyed in reverse.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpTestToolKernel> kernel;
    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<KxOpSelectTool> tool;
    Bounds red, blue, greenBounds;
    KxOaInstanceLink *redLink = nullptr, *blueLink = nullptr, *greenLink = nullptr;
};

}  // namespace

TEST_F(SelectToolDocument, TheToolJoinsTheSecondHandlersForItsLifetime) {
    EXPECT_GE(kernel->GetSecondHandlers()->IndexOf(tool.get()), 0);
    EXPECT_LT(kernel->GetFirstHandlers()->IndexOf(tool.get()), 0);
    // Kept for its address alone: after the reset it is searched for, not dereferenced.
    KxOpSelectTool* raw = tool.get();
    tool.reset();
    EXPECT_LT(kernel->GetSecondHandlers()->IndexOf(raw), 0);
}

TEST_F(SelectToolDocument, ClicksReplaceToggleAndEmptyTheSelection) {
    // False although the cube is hit: the answer is whether the item lies in the selection, which
    // is still empty.
    EXPECT_FALSE(tool->PickAt(viewer.get(), int32_t(red.CentreX()), int32_t(red.CentreY())));
    EXPECT_EQ(tool->GetPick()->link, redLink);
    EXPECT_EQ(tool->GetPickedItem(), Resolved(redLink));
    EXPECT_TRUE(tool->SelectWithFlags(0));
    EXPECT_EQ(Paths(Selection()), (Links{Resolved(redLink)})) << "the resolved item replaces the selection";
    EXPECT_TRUE(tool->PickAt(viewer.get(), int32_t(red.CentreX()), int32_t(red.CentreY())))
        << "the item lies inside the selection";

    // Control appends an item that is not selected and takes out one that is, so {red} becomes
    // {red, green} and then {green}.
    EXPECT_TRUE(Click(greenBounds, kControl));
    EXPECT_EQ(Paths(Selection()), (Links{Resolved(redLink), Resolved(greenLink)}));
    EXPECT_TRUE(Click(red, kControl));
    EXPECT_EQ(Paths(Selection()), (Links{Resolved(greenLink)})) << "Control toggles and keeps the rest";
    EXPECT_TRUE(Click(blue, 0));
    EXPECT_EQ(Paths(Selection()), (Links{Resolved(blueLink)}));

    // Empty space: with Shift or Control nothing changes; a plain click empties the selection.
    const int32_t resolution = tool->GetResolution(nullptr, nullptr, nullptr);
    ASSERT_EQ(ShapeAt(5, 195), nullptr);
    for (uint32_t flags : {kShift, kControl}) {
        EXPECT_FALSE(KxOpSelectTool::SelectAtPixel(kernel.get(), 5, 195, 1, false, flags, resolution));
        EXPECT_EQ(Paths(Selection()), (Links{Resolved(blueLink)}));
    }
    EXPECT_FALSE(KxOpSelectTool::SelectPicked(kernel.get(), nullptr, true, 0, resolution));
    EXPECT_EQ(Selection()->GetCount(), 1) << "keep-if-inside keeps it too";
    // True this time because there was a selection to empty; the same call again answers false.
    EXPECT_TRUE(KxOpSelectTool::SelectAtPixel(kernel.get(), 5, 195, 1, false, 0, resolution));
    EXPECT_TRUE(Selection()->IsEmpty());
    EXPECT_FALSE(KxOpSelectTool::SelectAtPixel(kernel.get(), 5, 195, 1, false, 0, resolution))
        << "nothing to empty";
}

TEST_F(SelectToolDocument, APressInsideTheSelectionWithKeepIfInsideTakesNoLock) {
    Select({Resolved(redLink)});
    NoticeLog log;
    // The log shows whether an edit took place at all, which the unchanged paths alone could not
    // reveal.
    RecordingWatcher watcher("selection", &log, kernel.get(), KxOpSelectionElement::eNotifyBit);
    KxOaCoreShape* pick = ShapeAt(red.CentreX(), red.CentreY());
    const int32_t resolution = tool->GetResolution(nullptr, nullptr, nullptr);
    EXPECT_TRUE(KxOpSelectTool::SelectPicked(kernel.get(), pick, true, 0, resolution));
    EXPECT_TRUE(log.empty()) << kernel_testing::Describe(log);
    EXPECT_EQ(Paths(Selection()), (Links{Resolved(redLink)}));
    // Outside the selection the same press selects, under one lock.
    EXPECT_TRUE(KxOpSelectTool::SelectPicked(kernel.get(), ShapeAt(blue.CentreX(), blue.CentreY()), true, 0,
                                             resolution));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].flags & KxOpSelectionElement::eNotifyBit, 0u);
    EXPECT_EQ(Paths(Selection()), (Links{Resolved(blueLink)}));
}

// Each Shift click moves the selection one level down the path of the picked cube. From the last
// level it returns to the model's root: a path of four levels gives 0, 1, 2, 3, 0.
TEST_F(SelectToolDocument, ShiftClicksStepDownThePickedPathAndStartAgainAtTheModel) {
    // The red cube's path from its model's root down.
    Links path;
    // Walks up from the picked link and inserts at the front, so path[0] is the model's root.
    // Parents can go on above that root, so the loop has to stop there.
    for (KxOaInstanceLink* link = redLink; link; link = link->parent) {
        path.insert(path.begin(), link);
        if (link == kernel->GetModelRootLink(0)) break;
    }
    ASSERT_EQ(path.front(), kernel->GetModelRootLink(0));
    ASSERT_GE(path.size(), 3u);
    // Starts off the red cube's path, so the first Shift click begins at the model's root.
    Select({greenLink});
    for (size_t step = 0; step <= path.size(); ++step) {
        SCOPED_TRACE(step);
        EXPECT_TRUE(Click(red, kShift));
        EXPECT_EQ(Paths(Selection()), (Links{path[step % path.size()]}));
    }
    Select({});
    EXPECT_TRUE(Click(red, kShift));
    EXPECT_EQ(Paths(Selection()), Roots()) << "an empty selection takes every model's root";
}

TEST_F(SelectToolDocument, ResolutionsDecideTheItemAndSevenSelectsNothing) {
    KxOaCoreShape* pick = ShapeAt(greenBounds.CentreX(), greenBounds.CentreY());
    EXPECT_TRUE(KxOpSelectTool::SelectPicked(kernel.get(), pick, false, 0, KxOpSelectTool::eModelRoot));
    EXPECT_EQ(Paths(Selection()), (Links{kernel->GetModelRootLink(1)}));
    EXPECT_FALSE(KxOpSelectTool::SelectPicked(kernel.get(), ShapeAt(red.CentreX(), red.CentreY()), false, 0,
                                              KxOpSelectTool::eNone));
    EXPECT_FALSE(KxOpSelectTool::SelectAtPixel(kernel.get(), red.CentreX(), red.CentreY(), 1, false, 0,
                                               KxOpSelectTool::eNone));
    // The rectangle covers the whole view and Shift takes whatever it touches, so there are
    // objects to select; the resolution alone makes the answer false.
    EXPECT_FALSE(
        KxOpSelectTool::SelectInRect(kernel.get(), Unit(0, 0, kSize, kSize), kShift, KxOpSelectTool::eNone));
    EXPECT_EQ(Paths(Selection()), (Links{kernel->GetModelRootLink(1)}));
}

// Shift stepping walks the pick's link: a release after a press that found nothing keeps the
// selection instead of reading through a missing pick.
TEST_F(SelectToolDocument, AShiftReleaseAfterAMissedPickKeepsTheSelection) {
    Select({redLink});
    EXPECT_FALSE(tool->PickAt(viewer.get(), 5, 195));
    EXPECT_EQ(tool->GetPick(), nullptr);
    // True even though nothing changes, so it is the paths that have to show the selection was
    // kept.
    EXPECT_TRUE(tool->SelectWithFlags(kShift));
    EXPECT_EQ(Paths(Selection()), (Links{redLink}));
    // A given item without a pick becomes the only selected path.
    EXPECT_TRUE(KxOpSelectTool::ApplySelection(kernel.get(), blueLink, nullptr, false, kShift));
    EXPECT_EQ(Paths(Selection()), (Links{blueLink}));
}

TEST_F(SelectToolDocument, AClickInsideAnEditIsOneUndoStep) {
    // The kernel's own locks, which the selection's editing takes, record undo here.
    kernel->SetOwnLocksRecordUndo(true);
    // Done before BeginEdit, so this change is not part of the step that Undo takes back.
    Select({greenLink, blueLink});
    kernel->BeginEdit(u"Select");
    // The editing inside the click joins the open edit, so one Undo reverses both the removal of
    // the old paths and the adding of the new one.
    EXPECT_TRUE(Click(red, 0));
    kernel->EndEdit();
    ASSERT_EQ(Paths(Selection()), (Links{Resolved(redLink)}));
    KxUString name;
    ASSERT_TRUE(kernel->GetUndoName(&name));
    EXPECT_EQ(Text(name), u"Select");
    ASSERT_TRUE(kernel->Undo());
    EXPECT_EQ(Paths(Selection()), (Links{greenLink, blueLink})) << "the earlier selection is back";
    // The highlighted selection is read through a second accessor, so undo has to bring back both.
    EXPECT_EQ(Paths(&kernel->GetCurrentSelection()), (Links{greenLink, blueLink})) << "and highlighted";
    ASSERT_TRUE(kernel->Redo());
    EXPECT_EQ(Paths(Selection()), (Links{Resolved(redLink)}));
}

TEST_F(SelectToolDocument, RectanglesSelectWholeObjectsOrWithShiftEveryObjectTouched) {
    const KxLBox2f redAlone = Unit(red.x0, red.y0, red.x1, red.y1);
    // Ends at the blue cube's centre: it cuts through the blue cube and holds the red one whole.
    const KxLBox2f intoBlue = Unit(red.x0, red.y0, blue.CentreX(), red.y1);
    // The red cube alone fills its group, which stands for it.
    ASSERT_EQ(Rebuilt({redLink}), (Links{redLink->parent}));
    for (const KxLBox2f& rect : {redAlone, intoBlue}) {
        EXPECT_TRUE(KxOpSelectTool::SelectInRect(kernel.get(), rect, 0, KxOpSelectTool::ePicked));
        EXPECT_EQ(Paths(Selection()), Rebuilt({redLink})) << "only the red cube lies wholly inside";
    }
    // With Shift both count: each once, or the parent they fill.
    for (int32_t resolution :
         {KxOpSelectTool::ePicked, KxOpSelectTool::eModelRoot, KxOpSelectTool::eSingleChildChain}) {
        // The order of the resolutions matters: the check after the loop reads the selection that
        // the last one, eSingleChildChain, leaves.
        SCOPED_TRACE(resolution);
        EXPECT_TRUE(KxOpSelectTool::SelectInRect(kernel.get(), intoBlue, kShift, resolution));
        EXPECT_EQ(Paths(Selection()),
                  Rebuilt({KxOpSelectTool::ResolveLink(kernel.get(), redLink, resolution),
                           KxOpSelectTool::ResolveLink(kernel.get(), blueLink, resolution)}));
    }
    // The cubes' groups fill the model's group, the model's only child: the model stands for them.
    EXPECT_EQ(Paths(Selection()), (Links{kernel->GetModelRootLink(0)}));

    // Control merges into the selection.
    Select({greenLink});
    // The expected merge is built by hand from the green link and the red cube's parent, because a
    // rectangle around the red cube alone yields the group it fills.
    KxOpSelection merged;
    merged.AddPath(greenLink);
    KxOpSelection redOnly;
    redOnly.AddPath(redLink->parent);
    merged.UnionReduced(redOnly);
    EXPECT_TRUE(KxOpSelectTool::SelectInRect(kernel.get(), redAlone, kControl, KxOpSelectTool::ePicked));
    EXPECT_EQ(Paths(Selection()), Paths(&merged));
}

TEST_F(SelectToolDocument, ARectanglePicksWhatTheLastFrameFoundTooSmallAndRestoresTheSettings) {
    // Limits far beyond what a view of 200 by 200 pixels can show, so that the red cube is left
    // out of the next frame.
    viewer->renderTraversal.minScreenArea = 1e12;
    viewer->renderTraversal.minScreenSize = 1e6;
    Paint();
    uint8_t rgba[4];
    viewer->ColourAt(int(red.CentreX()), int(red.CentreY()), rgba);
    ASSERT_LT(int(rgba[0]), 128) << "the red cube was not drawn";
    // A non-zero value other than 1, so the check below can tell a restored truth value, 1, from a
    // plain copy, 5.
    viewer->pickTraversal.visibleOnly = 5;
    EXPECT_TRUE(KxOpSelectTool::SelectInRect(kernel.get(), Unit(red.x0, red.y0, red.x1, red.y1), 0,
                                             KxOpSelectTool::ePicked));
    EXPECT_EQ(Paths(Selection()), Rebuilt({redLink}));
    EXPECT_EQ(viewer->pickTraversal.visibleOnly, 1u) << "restored as a truth value";
    EXPECT_EQ(viewer->renderTraversal.minScreenArea, 1e12);
    EXPECT_EQ(viewer->renderTraversal.minScreenSize, 1e6);
}

TEST_F(SelectToolDocument, APickInTheOverlayEmptiesTheSelectionAndFiresTheDynamicSelect) {
    KxOaPartition* overlay = kernel->GetOverlayPartition();
    ASSERT_NE(overlay, nullptr);
    ASSERT_EQ(kernel->GetRootPartition()->GetChild(0), overlay);
    // A cube in front of the red one, in the overlay.
    overlay->AddChild(zor_testing::ColouredBox(u"Marker", {-0.1, -0.1, 2}, {0.1, 0.1, 2.2}, {1, 1, 0}));
    kernel->GetRootPartition()->UpdateHierarchy(1, nullptr);
    Paint();
    Select({redLink});
    NoticeLog log;
    RecordingWatcher watcher("dynamic select", &log, kernel.get(), 0);
    watcher.AddObjectWatch(kernel->GetDynamicSelectEvent());
    std::vector<void*> seen;
    // Reads the event's value while the notice runs, because it is null again once PickAt has
    // returned.
    watcher.onNotify = [&](uint32_t, int32_t) { seen.push_back(kernel->GetDynamicSelectEvent()->value); };
    const Bounds marker = Bound({{-0.1, -0.1, 2}, {0.1, 0.1, 2.2}});
    // True, though no item is kept and the selection ends up empty: for an overlay pick the answer
    // does not tell whether the item is selected.
    EXPECT_TRUE(tool->PickAt(viewer.get(), int32_t(marker.CentreX()), int32_t(marker.CentreY())));
    ASSERT_NE(tool->GetPick(), nullptr);
    EXPECT_TRUE(KxOaLinkFindAncestorOfNode(tool->GetPick()->link, overlay));
    EXPECT_EQ(tool->GetPickedItem(), nullptr) << "nothing is selected";
    EXPECT_TRUE(Selection()->IsEmpty());
    EXPECT_EQ(seen, (std::vector<void*>{tool->GetPick()}));
    EXPECT_EQ(kernel->GetDynamicSelectEvent()->value, nullptr);
}

}  // namespace select_tool_document_test
