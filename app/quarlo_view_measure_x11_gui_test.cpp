// The measure tool in the program's render window, in process: the coloured-box document written by
// our writer, the tool made by the kernel's factory and chosen as a host chooses it, clicks on the
// red cube simulated on the display, the overlay's pixels, the status bar, the right button and the
// system pointer read back from the X server.
#include <gtest/gtest.h>
#include <wx/statusbr.h>
#include <wx/uiaction.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/app_testing.h"
#include "app/main_frame.h"
#include "app/usage_server_testing.h"
#include "app/view_pixels_testing.h"
#include "kernel/kernel_tool.h"
#include "math/vector.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "win32/measure_tool.h"
#include "win32/mfc_callback.h"
#include "win32/render_window.h"
#include "win32/wx_text.h"

// Last: Xlib's macros.
#include "testing/x_window_pixels.h"

namespace quarlo_view_measure_gui_test {

namespace {

using app_testing::Environment;
using app_testing::ScopedApp;
using view_pixels_testing::Pixel;
using view_pixels_testing::WindowPoint;

constexpr int32_t kPointToPoint = 300;
constexpr int32_t kNavigation = 611;
constexpr int32_t kSelect = 1;
constexpr int32_t kConstraintNormal = 4;

bool Near(uint32_t rgb, uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int((rgb >> shift) & 0xff) - int((expected >> shift) & 0xff)) > tolerance) return false;
    }
    return true;
}

// The frame as the window layer's callback, with the context menus counted in place of the frame's
// popup, which would hold the test in its loop.
class RecordingFrame : public KxOwMfcCB {
public:
    explicit RecordingFrame(QuarloMainFrame* frame) : m_frame(frame) {}
    KxOpProgress* CreateProgress(const char16_t* text, const char16_t* title) override {
        return m_frame->CreateProgress(text, title);
    }
    void ReleaseProgress(KxOpProgress* progress) override { m_frame->ReleaseProgress(progress); }
    uintptr_t Request(uintptr_t a, uintptr_t b, uintptr_t c) override { return m_frame->Request(a, b, c); }
    void Notify(uintptr_t a, uintptr_t b, uintptr_t c) override { m_frame->Notify(a, b, c); }
    void BeginLongUpdate(KxOpKernelViewer* viewer) override { m_frame->BeginLongUpdate(viewer); }
    void EndLongUpdate(KxOpKernelViewer* viewer) override { m_frame->EndLongUpdate(viewer); }
    void OnViewerHook(KxOpKernelViewer* viewer, int32_t a, int32_t b) override {
        m_frame->OnViewerHook(viewer, a, b);
    }
    int32_t ShouldInterrupt(KxOpKernelViewer* viewer) override { return m_frame->ShouldInterrupt(viewer); }
    void SetStatusText(KxOpKernelViewer* viewer, const char16_t* text, KxOpKernelViewer* source) override {
        m_frame->SetStatusText(viewer, text, source);
    }
    void OnRightButtonDown(uint32_t keyState, int32_t x, int32_t y) override {
        m_frame->OnRightButtonDown(keyState, x, y);
    }
    void ShowContextMenu(int32_t, int32_t) override { ++menus; }
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}

    int menus = 0;

private:
    QuarloMainFrame* m_frame;
};

class MeasureInViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        app->SetArguments({"Quarlo"});
        ASSERT_TRUE(app->OnInit());
        frame = QuarloMainFrame::Get();
        ASSERT_NE(frame, nullptr);
        document = app_testing::OpenColouredBoxes(*app, environment.Work().File("boxes.zor"), &stored);
        ASSERT_NE(document, nullptr);
        viewer = app_testing::FirstViewer(document);
        ASSERT_NE(viewer, nullptr);
        window = viewer->GetRenderWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(KxTestWaitFor("the render window laid out and drawn", [&] {
            return window->IsShownOnScreen() && window->GetClientSize().x > 300 && viewer->IsFirstFrameDone();
        }));
        // As a host does: the factory's tool held by the document, then a measure mode.
        tool = dynamic_cast<KxOmWin32MeasureTool*>(document->CreateMeasureTool());
        ASSERT_NE(tool, nullptr);
        document->SetMeasureTool(tool);
        recorder = std::make_unique<RecordingFrame>(frame);
        KxOwMfcCB::SetCurrent(recorder.get());
        view_pixels_testing::PaintNow(viewer);
        background = Pixel(viewer, {2, 2});
    }
    void TearDown() override {
        if (recorder && KxOwMfcCB::GetCurrent() == recorder.get()) KxOwMfcCB::SetCurrent(frame);
        EXPECT_TRUE(app.CloseFrameAndExit());
    }

    void SetTool(int32_t id) { viewer->GetToolKernel()->SetCurrentTool(id, nullptr, nullptr); }
    // The screen point of a world point, as the viewer drew it (the viewer counts rows up).
    wxPoint Screen(const KxLVec3f& point) {
        const wxPoint at = WindowPoint(viewer, point);
        return window->ClientToScreen(wxPoint(at.x, window->GetClientSize().y - 1 - at.y));
    }
    void MoveTo(const wxPoint& screen) {
        input.MouseMove(screen);
        KxTestSettle();
    }
    void Click(const wxPoint& screen, int button = wxMOUSE_BTN_LEFT) {
        MoveTo(screen);
        input.MouseClick(button);
        KxTestSettle();
    }
    // A right click there; true when navigation took the press (it holds the pointer until the
    // release).
    bool RightClickReachesNavigation(const wxPoint& screen) {
        MoveTo(screen);
        input.MouseDown(wxMOUSE_BTN_RIGHT);
        KxTestSettle();
        const bool captured = wxWindow::GetCapture() != nullptr;
        input.MouseUp(wxMOUSE_BTN_RIGHT);
        KxTestSettle();
        return captured;
    }
    std::string StatusField() { return std::string(frame->GetStatusBar()->GetStatusText(0).utf8_str()); }
    // A pixel within radius of the window point (rows up) whose colour is none of the scene's.
    bool OverlayNear(const wxPoint& at, int radius) {
        view_pixels_testing::PaintNow(viewer);
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const uint32_t rgb = Pixel(viewer, {at.x + dx, at.y + dy});
                if (!Near(rgb, 0xff0000, 24) && !Near(rgb, 0x0000ff, 24) && !Near(rgb, background, 24))
                    return true;
            }
        }
        return false;
    }

    KxTestRuntimeScope runtime;
    app_testing::UsageServer usage;
    Environment environment;
    const KxNvViewPoint stored = zor_testing::ColouredBoxesViewpoint();
    ScopedApp app;
    QuarloMainFrame* frame = nullptr;
    QuarloDoc* document = nullptr;
    KxOwViewer* viewer = nullptr;
    QuarloRenderWindow* window = nullptr;
    KxOmWin32MeasureTool* tool = nullptr;
    std::unique_ptr<RecordingFrame> recorder;
    uint32_t background = 0;
    wxUIActionSimulator input;
};

}  // namespace

// Two clicks on two corners of the red cube's front face measure its diagonal, drawn over the
// scene; the lock's prompt stands in the status bar until a face is clicked, and a move under another
// tool clears it; a right press takes the placed point away and no menu comes, while under a
// navigation tool the press goes on and the frame's menu comes once.
TEST_F(MeasureInViewTest, ClicksMeasureTheCubeTheStatusBarPromptsAndTheRightButtonClears) {
    const KxLVec3f low = {-0.5, -0.5, 0.5}, high = {0.5, 0.5, 0.5};
    const wxPoint middle = WindowPoint(viewer, {0, 0, 0.5});
    ASSERT_FALSE(OverlayNear(middle, 4)) << "the face's middle shows the scene alone";
    // A few pixels inside each corner: the pick snaps to the corner.
    const wxPoint lowScreen = Screen({-0.495, -0.495, 0.5}), highScreen = Screen({0.495, 0.495, 0.5});

    SetTool(kPointToPoint);
    Click(lowScreen);
    Click(highScreen);
    ASSERT_EQ(tool->GetPointCount(), 2);
    ASSERT_TRUE(tool->HasValue());
    const KxLVec3f d = {tool->GetPoint(1).x - tool->GetPoint(0).x, tool->GetPoint(1).y - tool->GetPoint(0).y,
                        tool->GetPoint(1).z - tool->GetPoint(0).z};
    EXPECT_NEAR(tool->GetResult().value, KxLVec3fLength(&d), 1e-9);
    EXPECT_NEAR(tool->GetResult().value, std::sqrt(2.0), 0.03) << "the front face's diagonal";
    for (int i = 0; i < 2; ++i) {
        const KxLVec3f& corner = i == 0 ? low : high;
        EXPECT_NEAR(tool->GetPoint(i).x, corner.x, 0.03);
        EXPECT_NEAR(tool->GetPoint(i).y, corner.y, 0.03);
        EXPECT_NEAR(tool->GetPoint(i).z, corner.z, 1e-6) << "on the front face";
    }
    EXPECT_TRUE(OverlayNear(middle, 4)) << "the line and its label over the segment's middle";

    // The lock's prompt, until a click on a face of the cube.
    const std::string prompt = "若要使用“锁定”，请单击模型中的曲面。";
    tool->SetConstraint(kConstraintNormal);
    KxTestSettle();
    EXPECT_EQ(StatusField(), prompt);
    Click(Screen({0.1, 0.2, 0.5}));
    EXPECT_EQ(tool->GetConstraintState(), KxOpMeasureTool::eConstraintReady);
    EXPECT_EQ(StatusField(), "");
    tool->SetConstraint(0);
    tool->SetConstraint(kConstraintNormal);
    KxTestSettle();
    EXPECT_EQ(StatusField(), prompt);
    SetTool(kSelect);
    MoveTo(Screen({0.2, 0.1, 0.5}));
    EXPECT_EQ(StatusField(), "") << "a move outside the measure modes";
    tool->SetConstraint(0);

    // One point placed, the pointer away over the background; the right press takes the point and
    // its marker away, and neither navigation nor the frame's menu hears of it.
    SetTool(kPointToPoint);
    Click(lowScreen);
    ASSERT_EQ(tool->GetPointCount(), 1);
    const wxPoint corner = WindowPoint(viewer, tool->GetPoint(0));
    const wxPoint away = window->ClientToScreen(wxPoint(window->GetClientSize().x - 10, 10));
    MoveTo(away);
    ASSERT_TRUE(OverlayNear(corner, 3)) << "the point's marker";
    EXPECT_FALSE(RightClickReachesNavigation(away));
    EXPECT_EQ(tool->GetPointCount(), 0);
    EXPECT_FALSE(OverlayNear(corner, 3)) << "redrawn without the marker";
    EXPECT_EQ(recorder->menus, 0);

    SetTool(kNavigation);
    EXPECT_TRUE(RightClickReachesNavigation(away));
    EXPECT_TRUE(KxTestWaitFor("the frame's context menu", [&] { return recorder->menus > 0; }));
    KxTestSettle();
    EXPECT_EQ(recorder->menus, 1);
}

// The tool's pointer is the X server's pointer in the render window's client pixels, rows counted
// from the bottom; a hidden window has none.
TEST_F(MeasureInViewTest, TheToolsPointerIsTheSystemPointerOverTheShownRenderWindow) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    const auto pointer = [display] {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, windowX = 0, windowY = 0;
        unsigned int mask = 0;
        XSync(display, False);
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask);
        return wxPoint(x, y);
    };
    const int height = window->GetClientSize().y;
    struct Case {
        int x, y;
    };
    for (const Case& c : {Case{40, 30}, Case{0, 0}, Case{123, height - 1}}) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        ASSERT_TRUE(tool->SetCursorPos(viewer, c.x, c.y));
        KxTestSettle();
        EXPECT_EQ(pointer(), window->ClientToScreen(wxPoint(c.x, height - c.y - 1)));
        int32_t x = -1, y = -1;
        ASSERT_TRUE(tool->GetCursorPos(viewer, &x, &y));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }

    window->Hide();
    ASSERT_TRUE(KxTestWaitFor("the render window hidden", [&] { return !window->IsShownOnScreen(); }));
    const wxPoint before = pointer();
    int32_t x = -1, y = -1;
    EXPECT_FALSE(tool->GetCursorPos(viewer, &x, &y));
    EXPECT_FALSE(tool->SetCursorPos(viewer, 70, 20));
    KxTestSettle();
    EXPECT_EQ(pointer(), before) << "the pointer stays";
    window->Show();
}

}  // namespace quarlo_view_measure_gui_test
