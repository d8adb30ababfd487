/*
 * Drives the grid render handler through whole frames and checks what it asks the graphics to
 * draw, as recorded call texts. A test writes grids into the document under an edit lock, points
 * the camera, calls Record to get the graphics that notes the calls, and then Frame to draw.
 * Colours and coordinates are compared as strings, so number formatting is part of the
 * expectation. The handler picks its levels while drawing, so checks on them and on a found hover
 * come after a Frame. Grid options are set globally and then loaded into the handler with
 * ReloadOptions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/state.h"
#include "scene/clip_plane.h"
#include "tools/grid_element.h"
#include "tools/grid_render_handler.h"
#include "tools/grid_testing.h"
#include "tools/tool_viewer_testing.h"
#include "viewer/navigator.h"

namespace grid_render_handler_test {
namespace {

using grid_testing::Horizontal;
using grid_testing::Vertical;

// Exact call texts for the level under the eye (green) and the one over it (red), both at full
// alpha; a changed colour or number format breaks the comparisons.
constexpr const char* kBelow = "SetColour((0, 1, 0), 1)";
constexpr const char* kAbove = "SetColour((1, 0, 0), 1)";

// A tool document with the grid handler and a 64 by 64 OSMesa viewer whose camera the tests set.
class GridDrawing : public tool_viewer_testing::ToolViewerTest {
protected:
    GridDrawing() : handler(MakeHandler(Kernel())) {}
    // Runs before the base class is torn down, so the handler goes while its kernel still exists,
    // and Term comes after the last use of the class.
    ~GridDrawing() override {
        delete handler;
        KxOpGridRenderHandler::Term();
    }

    // Static because it runs in the constructor's initialiser list, where Init has to come before
    // the handler is built.
    static KxOpGridRenderHandler* MakeHandler(KxOpTestToolKernel* kernel) {
        KxOpGridRenderHandler::Init();
        return new KxOpGridRenderHandler(kernel);
    }

    // Fills the document's grid element inside an edit lock on its class.
    void Fill(const std::function<void(KxOpGridElement&)>& fill) {
        KxOpElementClass* grids = KxOpGridElement::GetClass();
        // The lock lives until Fill returns, so the callback edits inside it and the change is
        // complete for the caller's next statement.
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(grids, Kernel(), 0, nullptr);
        auto* element =
            static_cast<KxOpGridElement*>(Kernel()->GetElementForEdit(grids->index, lock.GetRegistration()));
        // A failed assertion leaves only Fill: the callback is skipped and the calling test goes
        // on.
        ASSERT_NE(element, nullptr);
        fill(*element);
    }

    // An unnamed line x = -900 and the named lines 1 (x = 900) and A (y = 0) on levels every 3000.
    void FillLevels(int32_t levels, int32_t mode) {
        // Appends a system rather than replacing one, so a second call on the same document would
        // leave two.
        Fill([&](KxOpGridElement& element) {
            auto* system = new KxOpGridSystem;
            system->AppendLine(Vertical(u"", -900));
            system->AppendLine(Vertical(u"1", 900));
            system->AppendLine(Horizontal(u"A", 0));
            for (int32_t i = 0; i < levels; ++i)
                system->AppendLevel(grid_testing::LevelName(i).c_str(), 3000.0 * i);
            // A zero-based index: the locked mode shows L2, at elevation 3000.
            system->displayLevel = 1;
            element.AppendSystem(system);
            element.SetRenderMode(mode);
        });
    }

    void Look(int32_t projection, const KxLVec3f& eye, const KxLVec3f& direction, const KxLVec3f& up) {
        KxNvCamera& camera = viewer->navigator->viewPoint.camera;
        camera.projection = projection;
        camera.position = eye;
        camera.SetOrientation(direction, up);
        // The height is a length in world units for an orthographic camera but an opening angle in
        // radians for a perspective one, hence the very different values.
        camera.height = projection == eKxNvOrthographic ? 4000 : 1.2;
        camera.near = 1;
        camera.far = 40000;
    }

    void SetXray(bool on) {
        // The option lives outside the handler, so it is set first and then loaded.
        KxOpSetGridXray(on);
        handler->ReloadOptions();
    }

    // The colour of each line drawn, in order.
    std::vector<std::string> LineColours(const KxTestRecordingGraphics& g) const {
        std::vector<std::string> out;
        std::string colour;
        for (const std::string& call : g.calls) {
            // Replays the calls: a line takes the colour set last before it, or an empty string if
            // none was set. Searching with rfind from position 0 can match only at the start, so
            // it tests for a prefix.
            if (call.rfind("SetColour(", 0) == 0) colour = call;
            if (call.rfind("DrawLine3D(", 0) == 0) out.push_back(colour);
        }
        return out;
    }

    // Owned by the fixture and deleted in its destructor.
    KxOpGridRenderHandler* handler;
};

TEST_F(GridDrawing, APerspectiveEyeBetweenLevelsFadesTheOthersInModeAll) {
    FillLevels(5, KxOpGridElementData::eAll);
    SetXray(false);
    // The eye at 7000 lies between L3 (index 2, at 6000) and L4 (index 3, at 9000).
    Look(eKxNvPerspective, {0, 0, 7000}, {0, 0, -1}, {0, 1, 0});
    KxTestRecordingGraphics& g = Record();
    Frame();
    std::vector<std::string> expected;
    // Three lines a level, the two nearest levels first, then the others from the lowest up. The
    // alpha is 1 / (1 + steps from the nearer of the two): L1 is two steps under L3 and gets 1/3,
    // while L2 and L5 are one step away and get 1/2.
    for (const char* colour : {kBelow, kAbove, "SetColour((0.8, 0.8, 0.8), 0.3333333333333333)",
                               "SetColour((0.8, 0.8, 0.8), 0.5)", "SetColour((0.8, 0.8, 0.8), 0.5)"})
        expected.insert(expected.end(), 3, colour);
    EXPECT_EQ(LineColours(g), expected);
    EXPECT_EQ(handler->GetLevelBelow(), handler->GetActiveSystem()->GetLevel(2));
    EXPECT_EQ(handler->GetLevelAbove(), handler->GetActiveSystem()->GetLevel(3));
    // Labels only on the two levels at distance 0, in their colours, and only for the named lines.
    std::string colour;
    int32_t labels = 0;
    for (const std::string& call : g.calls) {
        if (call.rfind("SetColour(", 0) == 0) colour = call;
        if (call.rfind("DrawBitmapText3D(", 0) != 0) continue;
        ++labels;
        EXPECT_TRUE(colour == kBelow || colour == kAbove) << colour;
        EXPECT_TRUE(call.find("\"1\"") != std::string::npos || call.find("\"A\"") != std::string::npos)
            << call;
    }
    // Without this the loop would also pass on a frame that drew no label.
    EXPECT_GT(labels, 0);
}

TEST_F(GridDrawing, TheRenderModesChooseTheLevelsAroundTheEye) {
    struct Case {
        int32_t mode;
        std::vector<std::string> colours;
    };
    const Case cases[] = {
        {KxOpGridElementData::eAboveAndBelow, {kBelow, kAbove}},
        {KxOpGridElementData::eAbove, {kAbove}},
        {KxOpGridElementData::eBelow, {kBelow}},
        {KxOpGridElementData::eLocked, {kBelow}},
    };
    Look(eKxNvPerspective, {0, 0, 7000}, {0, 0, -1}, {0, 1, 0});
    SetXray(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Fill([&](KxOpGridElement& element) { element.SetRenderMode(c.mode); });
        // The first round finds no system and creates the levels; later rounds keep them and
        // change only the mode. In the locked round the display level L2 at 3000 is under the eye
        // at 7000, hence green.
        if (!handler->GetActiveSystem()) FillLevels(5, c.mode);
        KxTestRecordingGraphics& g = Record();
        Frame();
        std::vector<std::string> expected;
        for (const std::string& colour : c.colours) expected.insert(expected.end(), 3, colour);
        EXPECT_EQ(LineColours(g), expected);
    }
}

TEST_F(GridDrawing, ALockedLevelAboveTheEyeIsDrawnAsAboveMeasuredFromTheOrigin) {
    Fill([&](KxOpGridElement& element) {
        // The level's own elevation is 0, but the frame's origin lifts it to 1000 in the world.
        // Against the eye at 500 it is therefore above and red; comparing the bare 0 with 500
        // would give green. The crossing has two lines, so two colours are expected.
        KxOpGridSystem* system = grid_testing::Crossing({0, 0, 1000});
        system->displayLevel = 0;
        element.AppendSystem(system);
        element.SetRenderMode(KxOpGridElementData::eLocked);
    });
    SetXray(false);
    Look(eKxNvPerspective, {0, 0, 500}, {0, 1, 0}, {0, 0, 1});
    KxTestRecordingGraphics& g = Record();
    Frame();
    EXPECT_EQ(LineColours(g), (std::vector<std::string>{kAbove, kAbove}));
}

TEST_F(GridDrawing, AnOrthographicPlanViewDrawsTheHighestLevelTheSectionKeeps) {
    FillLevels(5, KxOpGridElementData::eAll);
    SetXray(false);
    Look(eKxNvOrthographic, {0, 0, 20000}, {0, 0, -1}, {0, 1, 0});
    KxOaClipPlane* cut = viewer->clipPlanes.GetPlane(0);
    // The normal points down, so the kept side is -z >= -7000, that is z <= 7000. Of the levels at
    // 0 to 12000 the highest one left is L3 at 6000.
    cut->SetEquation({{0, 0, -1}, -7000});
    // The plane and the set of planes each have a switch, and both are turned on for the cut.
    cut->SetEnabled(true);
    viewer->clipPlanes.SetEnabled(true);
    KxTestRecordingGraphics& g = Record();
    Frame();
    EXPECT_EQ(LineColours(g), (std::vector<std::string>(3, kBelow)));
    for (const std::string& call : g.CallsOf("DrawLine3D"))
        EXPECT_NE(call.find(", 6000)"), std::string::npos) << call;
    EXPECT_EQ(handler->GetLevelBelow(), handler->GetActiveSystem()->GetLevel(2));
}

TEST_F(GridDrawing, AnElevationViewDrawsLevelOutlines) {
    FillLevels(2, KxOpGridElementData::eAboveAndBelow);
    // The view direction is horizontal, so the grid plane is seen edge on and the levels appear as
    // outlines instead of grid lines.
    Look(eKxNvOrthographic, {0, -20000, 1500}, {0, 1, 0}, {0, 0, 1});
    KxTestRecordingGraphics& g = Record();
    Frame();
    EXPECT_EQ(g.Count("DrawLine3D"), 8) << "four edges a level";
    EXPECT_EQ(g.Count("SetLineStipple(1, 61680)"), 0);
    // The mode asks for the levels above and below, yet this view picks no level below.
    EXPECT_EQ(handler->GetLevelBelow(), nullptr);
}

TEST_F(GridDrawing, XrayDrawsEachLineFirstStippledThroughEverythingAtHalfAlpha) {
    FillLevels(5, KxOpGridElementData::eBelow);
    SetXray(true);
    Look(eKxNvPerspective, {0, 0, 7000}, {0, 0, -1}, {0, 1, 0});
    KxTestRecordingGraphics& g = Record();
    Frame();
    std::vector<std::string> drawn;
    // Keeps only the calls that matter to the two passes and shortens a line to a fixed word, so
    // the order can be compared without coordinates.
    for (const std::string& call : g.calls)
        if (call.rfind("SetLineStipple", 0) == 0 || call.rfind("EnableDepthTest", 0) == 0 ||
            call.rfind("SetColour", 0) == 0 || call.rfind("DrawLine3D", 0) == 0)
            drawn.push_back(call.rfind("DrawLine3D", 0) == 0 ? "line" : call);
    // Eight calls cover both passes of the first line: stippled without the depth test at alpha
    // 0.5, then solid with the depth test at full alpha. The stipple and depth state must be put
    // back in between, or the second pass would also show through other geometry.
    const std::vector<std::string> first(drawn.begin(), drawn.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::string>{
                         "SetLineStipple(1, 61680)", "EnableDepthTest(false)", "SetColour((0, 1, 0), 0.5)",
                         "line", "SetLineStipple(0, 65535)", "EnableDepthTest(true)", kBelow, "line"}));
}

TEST_F(GridDrawing, ArcsTurnAboutTheirPlanesAxesWhicheverWayElevationsRun) {
    Fill([&](KxOpGridElement& element) {
        auto* system = new KxOpGridSystem;
        // A left-handed frame: x cross y is +z while elevations grow along -z. The level at -2000
        // therefore lies at world z = -2000 * -1 = 2000.
        system->SetFrame({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
        auto* ring = new KxOpGridLine;
        ring->AppendSegment(KxOpGridSegment::MakeArc({0, 0}, {500, 0}, {0, 500}));
        system->AppendLine(ring);
        system->AppendLevel(u"L1", -2000);
        element.AppendSystem(system);
        element.SetRenderMode(KxOpGridElementData::eBelow);
    });
    SetXray(false);
    // The eye has elevation 0, so the level at -2000 counts as below in the system's terms
    // although its world z is higher; the mode for levels below draws it.
    Look(eKxNvPerspective, {0, 0, 0}, {0, 0, 1}, {0, 1, 0});
    KxTestRecordingGraphics& g = Record();
    Frame();
    const std::vector<std::string> arcs = g.CallsOf("DrawArc3D");
    // Stops here on any other count, since the checks below index the first arc.
    ASSERT_EQ(arcs.size(), 1u);
    // This prefix and the search below cover the whole call except the x of the arc's end point.
    EXPECT_EQ(arcs[0].rfind("DrawArc3D((0, 0, 2000), (500, 0, 2000), (", 0), 0u)
        << arcs[0] << ": the level lies 2000 along the reversed normal";
    EXPECT_NE(arcs[0].find(", 500, 2000), (0, 0, 1), false)"), std::string::npos)
        << arcs[0] << ": the quarter from +x to +y turns about x cross y";
}

TEST_F(GridDrawing, DisabledGridsNeedNoOverlayAndDrawAndHoverNothing) {
    FillLevels(3, KxOpGridElementData::eAll);
    KxOpSetGridsEnabled(false);
    // The document keeps its three levels, so the checks that follow depend on the switch alone.
    handler->ReloadOptions();
    Look(eKxNvPerspective, {0, 0, 4000}, {0, 0, -1}, {0, 1, 0});
    EXPECT_EQ(handler->GetOverlayNeeds(viewer.get()), 0u);
    const KxLBox3f box = handler->GetBounds(viewer.get());
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    KxTestRecordingGraphics& g = Record();
    Frame();
    EXPECT_EQ(g.Count("DrawLine3D"), 0);
    EXPECT_EQ(handler->OnMouseMove(viewer.get(), 0, 32, 32, 0), 0);
    KxLVec3f at;
    EXPECT_FALSE(handler->GetHoveredIntersection(&at));
    // Turns the global option on again and shows that the same handler recovers without a new
    // document or frame.
    KxOpSetGridsEnabled(true);
    handler->ReloadOptions();
    EXPECT_EQ(handler->GetOverlayNeeds(viewer.get()), 2u);
    const KxLBox3f enabled = handler->GetBounds(viewer.get());
    EXPECT_FALSE(KxLBox3fIsEmpty(&enabled));
}

TEST_F(GridDrawing, TheHoverFollowsTheCursorOntoAnIntersectionAndResetsOnAChange) {
    FillLevels(2, KxOpGridElementData::eBelow);
    Look(eKxNvOrthographic, {0, 0, 20000}, {0, 0, -1}, {0, 1, 0});
    // A frame has to come first: it picks the level whose intersections the mouse can hit, here L2
    // at 3000.
    Frame();
    ASSERT_NE(handler->GetLevelBelow(), nullptr);
    KxLVec3f window;
    ASSERT_TRUE(viewer->WorldToWindow({900, 0, 3000}, &window, true, false));
    // Cleared so that a redraw bit found below stems from the mouse move.
    viewer->pendingRedraw = 0;
    EXPECT_EQ(handler->OnMouseMove(viewer.get(), 0, int32_t(window.x), int32_t(window.y), 0), 0)
        << "never consumed";
    KxLVec3f at;
    ASSERT_TRUE(handler->GetHoveredIntersection(&at));
    // A pixel covers 4000 / 64 = 62.5 units and the cursor is cut to whole pixels, so an exact 900
    // shows that the hover takes the intersection's own coordinates, not the cursor's.
    EXPECT_EQ(at.x, 900);
    EXPECT_EQ(at.z, 3000);
    EXPECT_EQ(handler->GetHoverLevel(), KxOpGridRenderHandler::eHoverBelow);
    EXPECT_NE(viewer->pendingRedraw & 32, 0u) << "a new hover redraws the overlay";
    KxTestRecordingGraphics& g = Record();
    // Called directly instead of through Frame, so the counts cover the overlay alone.
    handler->RenderOverlay(viewer.get());
    EXPECT_EQ(g.Count("DrawCircle2D"), 1);
    EXPECT_EQ(g.Count("DrawRectangle2D"), 2);
    ASSERT_EQ(g.CallsOf("DrawBitmapText3D").size(), 1u);
    EXPECT_NE(g.CallsOf("DrawBitmapText3D")[0].find("\"A-1 : L2\""), std::string::npos);
    viewer->pendingRedraw = 0;
    handler->OnMouseMove(viewer.get(), 0, int32_t(window.x), int32_t(window.y), 0);
    EXPECT_EQ(viewer->pendingRedraw & 32, 0u) << "the same hover asks for nothing";
    // Releasing the edit lock is enough to drop the hover and the picked level; no frame is drawn
    // in between.
    Fill([](KxOpGridElement& element) { element.SetRenderMode(KxOpGridElementData::eAll); });
    EXPECT_FALSE(handler->GetHoveredIntersection(&at)) << "a grid change resets the hover";
    EXPECT_EQ(handler->GetLevelBelow(), nullptr);
    Fill([](KxOpGridElement& element) { element.SetRenderMode(KxOpGridElementData::eBelow); });
    // The level was dropped with the change, so another frame must pick it before the mouse can
    // find the intersection again.
    Frame();
    handler->OnMouseMove(viewer.get(), 0, int32_t(window.x), int32_t(window.y), 0);
    ASSERT_TRUE(handler->GetHoveredIntersection(&at));
    // The second way to a reset: a change fired on the document itself, without editing the grid
    // element.
    KxOpStateRegistration* reset = Kernel()->LockDocument(KxOpChangeFlags::eContent3, true);
    ASSERT_NE(reset, nullptr);
    Kernel()->FireChange(reset, KxOpChangeFlags::eContent3);
    Kernel()->Release(reset);
    EXPECT_FALSE(handler->GetHoveredIntersection(&at)) << "a document change resets the hover";
}

}  // namespace
}  // namespace grid_render_handler_test
