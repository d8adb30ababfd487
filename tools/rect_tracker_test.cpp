// The rubber band of a tool viewer: its own record, and the viewer's input driving it.
#include "tools/rect_tracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kernel/input_testing.h"
#include "tools/rect_tracker_render_handler.h"
#include "tools/tool_viewer_testing.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"

namespace rect_tracker_test {

namespace {

constexpr uint32_t kLeft = KxOpInputEnum::eLeft;
constexpr uint32_t kRight = KxOpInputEnum::eRight;

class RectTracker : public tool_viewer_testing::ToolViewerTest {
protected:
    // The navigator binds its drivers as a host's view does (the arrow keys' codes do not matter).
    RectTracker() : first("first", &log) {
        Kernel()->GetFirstHandlers()->PushBack(&first);
        viewer->navigator->SetDefaultBindings(38, 40, 37, 39);
    }
    ~RectTracker() override { Kernel()->GetFirstHandlers()->Remove(&first); }

    KxOpRectTracker* Tracker() { return viewer->GetRectTracker(); }
    // The document's tool, and the same tool in the viewer's navigator.
    void UseTool(int32_t tool) {
        Kernel()->SetCurrentTool(tool, nullptr, nullptr);
        ASSERT_EQ(Kernel()->GetCurrentTool(), tool);
        KxNvViewPoint viewpoint = viewer->navigator->viewPoint;
        viewpoint.tool = tool;
        viewpoint.mask |= KxNvViewPoint::eTool;
        viewer->navigator->SetViewPoint(viewpoint);
    }
    std::vector<uint32_t> TakeRequests() {
        std::vector<uint32_t> out = viewer->redrawRequests;
        viewer->redrawRequests.clear();
        return out;
    }

    KxOpTestInputLog log;
    KxOpRecordingHandler first;
};

using Requests = std::vector<uint32_t>;

}  // namespace

TEST_F(RectTracker, BeginUpdateAndEndAskForAnOverlayRedrawOnlyWhileActive) {
    KxOpRectTracker* tracker = Tracker();
    EXPECT_EQ(tracker->flag, 1);
    EXPECT_TRUE(viewer->IsRectTrackingEnabled());
    EXPECT_FALSE(tracker->IsActive());
    TakeRequests();
    tracker->Update({5, 5});
    tracker->End();
    EXPECT_EQ(TakeRequests(), Requests{}) << "an inactive band asks nothing";

    tracker->Begin({20, 30});
    EXPECT_TRUE(tracker->IsActive());
    tracker->Update({40, 10});
    EXPECT_EQ(tracker->GetStart().x, 20);
    EXPECT_EQ(tracker->GetStart().y, 30);
    EXPECT_EQ(tracker->GetCurrent().x, 40);
    EXPECT_EQ(tracker->GetCurrent().y, 10);
    tracker->End();
    EXPECT_FALSE(tracker->IsActive());
    EXPECT_EQ(TakeRequests(), (Requests{32, 32, 32}));

    viewer->SetRectTrackingEnabled(false);
    EXPECT_EQ(tracker->flag, 0);
    tracker->Begin({1, 1});
    EXPECT_FALSE(tracker->IsActive());
    EXPECT_EQ(TakeRequests(), Requests{});
}

// Under the zoom-window tool, whose left drag drives the zoom box, the band follows the drag and
// ends with the release; with tracking off the press starts nothing.
TEST_F(RectTracker, TheZoomBoxDragOfANavigationToolDrivesTheBand) {
    UseTool(612);
    viewer->OnButtonDown(0, kLeft, 20, 20, 0.0);
    ASSERT_TRUE(Tracker()->IsActive());
    viewer->OnMouseDrag(0, kLeft, 60, 50, 0.1);
    EXPECT_EQ(Tracker()->GetStart().x, 20);
    EXPECT_EQ(Tracker()->GetCurrent().x, 60);
    EXPECT_EQ(Tracker()->GetCurrent().y, 50);
    viewer->OnButtonUp(0, kLeft, 60, 50, 0.2);
    EXPECT_FALSE(Tracker()->IsActive());

    // A press the first vector consumes starts no band.
    first.consume = true;
    viewer->OnButtonDown(0, kLeft, 20, 20, 1.0);
    EXPECT_FALSE(Tracker()->IsActive());
    first.consume = false;
    viewer->OnButtonUp(0, kLeft, 20, 20, 1.1);

    // The right button of tool 612 drives another driver.
    viewer->OnButtonDown(0, kRight, 20, 20, 2.0);
    EXPECT_FALSE(Tracker()->IsActive());
    viewer->OnButtonUp(0, kRight, 20, 20, 2.1);

    viewer->SetRectTrackingEnabled(false);
    viewer->OnButtonDown(0, kLeft, 20, 20, 3.0);
    EXPECT_FALSE(Tracker()->IsActive());
    viewer->OnButtonUp(0, kLeft, 20, 20, 3.1);
}

// A release that the first vector does not consume ends an active band in every tool, except a
// left release in tool 100 and any release in a view of mode 5.
TEST_F(RectTracker, AReleaseEndsTheBandUnlessItsToolOrViewKeepsIt) {
    struct Case {
        const char* name;
        int32_t tool;
        int32_t mode;
        uint32_t button;
        bool consumed;
        bool ends;
    };
    const Case cases[] = {
        {"select tool, left", 1, 0, kLeft, false, true},
        {"measure tool, right", 300, 0, kRight, false, true},
        {"rectangle select, left", 100, 0, kLeft, false, false},
        {"rectangle select, right", 100, 0, kRight, false, true},
        {"navigation, left", 602, 0, kLeft, false, true},
        {"fixed view, left", 1, 5, kLeft, false, false},
        {"fixed view, navigation", 602, 5, kRight, false, false},
        {"consumed by the first vector", 1, 0, kLeft, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseTool(c.tool);
        viewer->SetViewMode(c.mode);
        Tracker()->Begin({10, 10});
        ASSERT_TRUE(Tracker()->IsActive());
        first.consume = c.consumed;
        viewer->OnButtonUp(0, c.button, 30, 30, 0.0);
        EXPECT_EQ(Tracker()->IsActive(), !c.ends);
        first.consume = false;
        viewer->SetViewMode(0);
        Tracker()->End();
    }
}

// The band drawn by the document's rectangle-tracker handler in real frames over black: a fill of
// a fifth of (0, 128, 255) inside, the colour itself on the outline, and nothing once it ended or
// while tracking is off.
TEST_F(RectTracker, TheHandlerDrawsTheActiveBandOfThePaintedViewer) {
    const std::unique_ptr<KxOpRectTrackerRenderHandler> handler(
        KxOpRectTrackerRenderHandler::Create(Kernel()));
    const uint8_t fill[3] = {0, 26, 51}, outline[3] = {0, 128, 255}, black[3] = {0, 0, 0};
    // Lines on pixel edges fall on either side: one of the two pixels across the edge shows it.
    const auto onOutline = [&](int x0, int y0, int dx, int dy) {
        return PixelIs(x0, y0, outline, 2) || PixelIs(x0 - dx, y0 - dy, outline, 2);
    };
    UseTool(612);
    viewer->OnButtonDown(0, kLeft, 20, 20, 0.0);
    viewer->OnMouseDrag(0, kLeft, 60, 50, 0.1);
    Frame();
    EXPECT_TRUE(PixelIs(40, 35, fill, 2));
    EXPECT_TRUE(PixelIs(25, 45, fill, 2));
    EXPECT_TRUE(onOutline(40, 20, 0, 1)) << "bottom edge";
    EXPECT_TRUE(onOutline(40, 50, 0, 1)) << "top edge";
    EXPECT_TRUE(onOutline(20, 35, 1, 0)) << "left edge";
    EXPECT_TRUE(onOutline(60, 35, 1, 0)) << "right edge";
    EXPECT_TRUE(PixelIs(10, 35, black));
    EXPECT_TRUE(PixelIs(40, 55, black));

    viewer->OnButtonUp(0, kLeft, 60, 50, 0.2);
    Frame();
    EXPECT_TRUE(PixelIs(40, 35, black));
    EXPECT_FALSE(onOutline(40, 20, 0, 1));

    viewer->SetRectTrackingEnabled(false);
    viewer->OnButtonDown(0, kLeft, 20, 20, 1.0);
    viewer->OnMouseDrag(0, kLeft, 60, 50, 1.1);
    Frame();
    EXPECT_TRUE(PixelIs(40, 35, black));
    viewer->OnButtonUp(0, kLeft, 60, 50, 1.2);
}

}  // namespace rect_tracker_test
