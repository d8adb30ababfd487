#pragma once
// The program in process on the sample plant, for the tests of its panes: the fixture that starts
// it with the sample on its command line, and the view's window and its whole frames. Xlib's macros
// stay out: a test that reads pixels includes testing/x_window_pixels.h after every other header.
#include <gtest/gtest.h>

#include <cstdint>

#include "app/app_testing.h"
#include "app/doc_manager.h"
#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "app/quarlo_view.h"
#include "app/usage_server_testing.h"
#include "math/box.h"
#include "math/vector.h"
#include "scene/instance_link.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "win32/nav_wnd.h"
#include "win32/render_window.h"

namespace sample_app_testing {

// The centre of the box of the link's shapes.
inline KxLVec3f CentreOf(KxOaInstanceLink* link) {
    KxLBox3f box;
    KxOaLinkComputeBoundingBox(link, &box, 0);
    return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
}

inline KxOwViewer* ViewerOf(QuarloDoc* document) {
    auto* view = document ? dynamic_cast<QuarloView*>(document->GetFirstView()) : nullptr;
    return view ? view->GetViewer() : nullptr;
}

// The window the view draws into.
inline wxWindow* SurfaceOf(QuarloDoc* document) {
    KxOwViewer* viewer = ViewerOf(document);
    return viewer && viewer->GetNavWnd() ? viewer->GetNavWnd()->GetSurfaceWindow() : nullptr;
}

// Once a whole frame was drawn after now: with a budget no loaded machine spends, and a frame
// stopped all the same continued.
inline void PaintWholeFrame(KxOwViewer* viewer) {
    constexpr uint32_t kFrameStateMask = 0x17;
    constexpr uint32_t kUnfinishedFrame = 4;
    ASSERT_NE(viewer, nullptr);
    viewer->renderTraversal.frameBudget = 1000;
    const uint32_t before = viewer->GetLastPaintTick();
    viewer->Redraw(1);
    KxTestWaitFor("a whole frame drawn after the redraw", [&] {
        return viewer->GetLastPaintTick() != before && viewer->IsFirstFrameDone() &&
               (viewer->pendingRedraw & kFrameStateMask) != kUnfinishedFrame;
    });
    KxTestSettle();
}

// A click on the toolbar's tool as its owner hears it; false when nobody handled it.
inline bool ToolCommand(wxWindow* toolBar, int id) {
    wxCommandEvent command(wxEVT_MENU, id);
    command.SetEventObject(toolBar);
    return toolBar->GetEventHandler()->ProcessEvent(command);
}

// The channels of a 0xRRGGBB pixel.
inline int Red(uint32_t rgb) {
    return int((rgb >> 16) & 0xff);
}
inline int Green(uint32_t rgb) {
    return int((rgb >> 8) & 0xff);
}
inline int Blue(uint32_t rgb) {
    return int(rgb & 0xff);
}

// The program started on the sample; the test fails at once when the plant does not load.
class SampleAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app->SetArguments({"Quarlo", KX_SAMPLE_DOCUMENT});
        ASSERT_TRUE(app->OnInit());
        frame = QuarloMainFrame::Get();
        ASSERT_NE(frame, nullptr);
        document = dynamic_cast<QuarloDoc*>(app->GetDocManager()->GetCurrentDocument());
        ASSERT_NE(document, nullptr);
        ASSERT_TRUE(
            KxTestWaitFor("the plant loaded", [&] { return document->GetModelRootLink(0) != nullptr; }));
    }
    void TearDown() override { EXPECT_TRUE(app.CloseFrameAndExit()); }

    // The frame's pane of the window id once it is on the screen and laid out; null, the test
    // failing, otherwise.
    template <typename Pane>
    Pane* PaneOnScreen(int32_t id) {
        auto* pane = dynamic_cast<Pane*>(wxWindow::FindWindowById(id, frame));
        EXPECT_NE(pane, nullptr);
        const auto shown = [&] { return pane && pane->IsShownOnScreen() && pane->GetClientSize().y > 50; };
        return pane && KxTestWaitFor("the pane on the screen", shown) ? pane : nullptr;
    }
    wxWindow* Surface() { return SurfaceOf(document); }
    // The point's pixel in the view window's client area, rows counted from the top.
    wxPoint ClientPoint(const KxLVec3f& point) {
        KxLVec3f window;
        EXPECT_TRUE(ViewerOf(document)->WorldToWindow(point, &window, true, false));
        return {int(window.x), Surface()->GetClientSize().y - 1 - int(window.y)};
    }

    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    app_testing::Environment environment;
    app_testing::ScopedApp app;
    QuarloMainFrame* frame = nullptr;
    QuarloDoc* document = nullptr;
};

}  // namespace sample_app_testing
