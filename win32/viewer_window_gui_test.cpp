#include "win32/viewer_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <string>
#include <vector>

#include "testing/gui_pump.h"
#include "testing/log_capture.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "win32/cursor_table.h"
#include "win32/nav_wnd.h"
#include "win32/tick_count.h"
#include "win32/win32_kernel.h"
#include "win32/win32_kernel_testing.h"
#include "win32/window_x11.h"

namespace viewer_window_gui_test {

using win32_kernel_testing::KernelComponents;
using win32_kernel_testing::TickSource;

// One navigation input call: its name, modifiers, button or key, position and wheel delta.
struct Call {
    std::string name;
    uint32_t flags;
    uint32_t code;
    int32_t x;
    int32_t y;
    double delta;
};

// A viewer window whose navigation input is recorded instead of navigated.
class RecordingViewer : public KxOmViewer {
public:
    using KxOmViewer::KxOmViewer;
    void ShowStatusText(const char16_t*) override {}
    int32_t OnMouseMove(uint32_t flags, int32_t x, int32_t y, double) override { return Add("move", flags, 0, x, y); }
    int32_t OnButtonDown(uint32_t flags, uint32_t button, int32_t x, int32_t y, double) override {
        return Add("down", flags, button, x, y);
    }
    int32_t OnMouseDrag(uint32_t flags, uint32_t button, int32_t x, int32_t y, double) override {
        return Add("drag", flags, button, x, y);
    }
    int32_t OnButtonUp(uint32_t flags, uint32_t button, int32_t x, int32_t y, double) override {
        return Add("up", flags, button, x, y);
    }
    int32_t OnKeyDown(uint32_t flags, uint32_t key, double) override { return Add("key down", flags, key, 0, 0); }
    int32_t OnKeyModifiers(uint32_t flags, double) override { return Add("key refresh", flags, 0, 0, 0); }
    int32_t OnKeyUp(uint32_t flags, uint32_t key, double) override { return Add("key up", flags, key, 0, 0); }
    int32_t OnModifierDown(uint32_t modifier, double) override { return Add("modifier down", modifier, 0, 0, 0); }
    int32_t OnModifierUp(uint32_t modifier, double) override { return Add("modifier up", modifier, 0, 0, 0); }
    int32_t OnMouseWheel(uint32_t flags, int32_t x, int32_t y, int32_t, double delta, double) override {
        calls.push_back({"wheel", flags, 0, x, y, delta});
        return 1;
    }
    int32_t ShouldInterrupt() override {
        if (beforeInterrupt) beforeInterrupt();
        return KxOmViewer::ShouldInterrupt();
    }

    std::vector<Call> Take() {
        std::vector<Call> taken;
        taken.swap(calls);
        return taken;
    }
    std::vector<Call> calls;
    std::function<void()> beforeInterrupt;

private:
    int32_t Add(const char* name, uint32_t flags, uint32_t code, int32_t x, int32_t y) {
        calls.push_back({name, flags, code, x, y, 0.0});
        return 1;
    }
};

// A 300 x 600 render window in a shown frame, the window of a viewer on a Win32 document.
class KxOmViewerWindow : public testing::Test {
protected:
    void SetUp() override {
        KxOmViewer::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(30, 30), wxSize(340, 640));
        window = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(300, 600), wxWANTS_CHARS);
        other = new wxWindow(frame, wxID_ANY, wxPoint(315, 10), wxSize(20, 20));
        frame->Show();
        ASSERT_TRUE(KxTestPumpUntil([this] { return window->IsShownOnScreen() && window->GetScreenRect().x > 0; }));
        KxTestPumpUntil([] { return false; }, 100);
        document = std::make_unique<KxOmWin32Kernel>(nullptr, false);
        viewer = std::make_unique<RecordingViewer>(document.get());
        viewer->SetWindow(window);
        viewer->OnCreate();
        viewer->BindInputEvents();
        Settle();
    }
    void TearDown() override {
        viewer->StopTimers();
        viewer.reset();
        document.reset();
        frame->Destroy();
        KxTestPumpUntil([this] { return !wxTopLevelWindows.Find(frame); });
        KxOmViewer::Term();
    }
    wxPoint Screen(int x, int y) const { return window->ClientToScreen(wxPoint(x, y)); }
    void Settle() { KxTestPumpUntil([] { return false; }, 60); }

    KernelComponents components;
    wxFrame* frame = nullptr;
    wxWindow* window = nullptr;
    wxWindow* other = nullptr;
    std::unique_ptr<KxOmWin32Kernel> document;
    std::unique_ptr<RecordingViewer> viewer;
};

TEST_F(KxOmViewerWindow, MouseInputArrivesBottomUpWithButtonsModifiersAndCapture) {
    wxUIActionSimulator simulator;
    simulator.MouseMove(Screen(0, 0));
    Settle();
    viewer->Take();
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    Settle();
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    Settle();
    std::vector<Call> calls = viewer->Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "down");
    EXPECT_EQ(calls[0].code, 1u);
    EXPECT_EQ(calls[0].x, 0);
    EXPECT_EQ(calls[0].y, 599);
    EXPECT_EQ(calls[1].name, "up");
    EXPECT_EQ(calls[1].code, 1u);
    EXPECT_FALSE(window->HasCapture());

    // Right held, then left: the left press reports 1; the right release 3, the capture kept.
    simulator.MouseMove(Screen(100, 200));
    Settle();
    simulator.MouseDown(wxMOUSE_BTN_RIGHT);
    Settle();
    EXPECT_TRUE(window->HasCapture());
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    Settle();
    simulator.MouseUp(wxMOUSE_BTN_RIGHT);
    Settle();
    EXPECT_TRUE(window->HasCapture());
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    Settle();
    EXPECT_FALSE(window->HasCapture());
    calls = viewer->Take();
    std::vector<std::pair<std::string, uint32_t>> buttons;
    for (const Call& call : calls)
        if (call.name != "move") buttons.emplace_back(call.name, call.code);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"down", 3}, {"down", 1}, {"up", 3}, {"up", 1}};
    EXPECT_EQ(buttons, expected);
    EXPECT_EQ(calls.back().y, 399);

    simulator.MouseDblClick(wxMOUSE_BTN_LEFT);
    Settle();
    calls = viewer->Take();
    ASSERT_FALSE(calls.empty());
    bool doubleClick = false;
    for (const Call& call : calls) doubleClick |= call.name == "down" && call.flags == 8;
    EXPECT_TRUE(doubleClick);

    // One notch up: 1/18, at the pointer.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetPosition(wxPoint(100, 200));
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    window->GetEventHandler()->ProcessEvent(wheel);
    wheel.SetShiftDown(true);
    window->GetEventHandler()->ProcessEvent(wheel);
    wheel.SetShiftDown(false);
    wheel.SetRawControlDown(true);
    window->GetEventHandler()->ProcessEvent(wheel);
    calls = viewer->Take();
    ASSERT_EQ(calls.size(), 3u);
    for (const Call& call : calls) {
        EXPECT_EQ(call.name, "wheel");
        EXPECT_DOUBLE_EQ(call.delta, 1.0 / 18.0);
        EXPECT_EQ(call.x, 100);
        EXPECT_EQ(call.y, 399);
    }
    EXPECT_EQ(calls[0].flags, 0u);
    EXPECT_EQ(calls[1].flags, 1u);
    EXPECT_EQ(calls[2].flags, 4u);

    // Shift on a press and drag, Control likewise.
    for (const auto& [key, flag] : {std::pair<int, uint32_t>{WXK_SHIFT, 1}, {WXK_CONTROL, 4}}) {
        SCOPED_TRACE(flag);
        simulator.KeyDown(key);
        Settle();
        simulator.MouseDown(wxMOUSE_BTN_LEFT);
        Settle();
        simulator.MouseMove(Screen(120, 220));
        Settle();
        simulator.MouseUp(wxMOUSE_BTN_LEFT);
        Settle();
        simulator.KeyUp(key);
        Settle();
        calls = viewer->Take();
        uint32_t downFlags = 0;
        uint32_t dragFlags = 0;
        for (const Call& call : calls) {
            if (call.name == "down") downFlags = call.flags;
            if (call.name == "drag") dragFlags = call.flags;
        }
        EXPECT_EQ(downFlags, flag);
        EXPECT_EQ(dragFlags, flag);
    }
}

TEST_F(KxOmViewerWindow, HeldArrowsArePressedAgainAndControlContinuesTheDragWithFour) {
    window->SetFocus();
    KxTestPumpUntil([this] { return window->HasFocus(); }, 1000);
    wxUIActionSimulator simulator;
    simulator.KeyDown(WXK_LEFT);
    simulator.KeyDown(WXK_UP);
    Settle();
    viewer->Take();
    simulator.KeyUp(WXK_UP);
    Settle();
    std::vector<Call> calls = viewer->Take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "key up");
    EXPECT_EQ(calls[0].code, 38u);
    EXPECT_EQ(calls[1].name, "key down");
    EXPECT_EQ(calls[1].code, 37u);
    simulator.KeyUp(WXK_LEFT);
    Settle();
    viewer->Take();
    EXPECT_EQ(viewer->GetNavWnd()->GetKeysDown(), 0);

    simulator.MouseMove(Screen(50, 50));
    Settle();
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    Settle();
    viewer->Take();
    viewer->KxOmViewer::OnKeyDown(eVkControl);
    calls = viewer->Take();
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    Settle();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "modifier down");
    EXPECT_EQ(calls[0].flags, 4u);
    EXPECT_EQ(calls[1].name, "drag");
    EXPECT_EQ(calls[1].code, 1u);
    EXPECT_EQ(calls[1].y, 549);
}

// Queues X events with XTest and waits until the server has sent them, without dispatching.
class QueuedInput {
public:
    QueuedInput() : m_display(gdk_x11_display_get_xdisplay(gdk_display_get_default())) {}
    void MotionTo(wxPoint screen) { XTestFakeMotionEvent(m_display, -1, screen.x, screen.y, 0); }
    void Key(KeySym key, bool down) { XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), down, 0); }
    void Button(unsigned int button, bool down) { XTestFakeButtonEvent(m_display, button, down, 0); }
    void Sync() { XSync(m_display, False); }

private:
    Display* m_display;
};

TEST_F(KxOmViewerWindow, QueuedInputInterruptsAFrameUnlessItIsAPlainMotionOverTheViewer) {
    QueuedInput input;
    input.MotionTo(Screen(10, 10));
    input.Sync();
    Settle();
    struct Case {
        const char* name;
        std::function<void()> queue;
        std::function<void()> undo;
        bool interrupts;
    };
    const Case cases[] = {
        {"plain motion over the viewer", [&] { input.MotionTo(Screen(40, 40)); }, [] {}, false},
        {"motion with a button held",
         [&] {
             input.Button(1, true);
             input.Sync();
             Settle();
             input.MotionTo(Screen(60, 60));
         },
         [&] { input.Button(1, false); }, true},
        {"motion with Shift held",
         [&] {
             input.Key(XK_Shift_L, true);
             input.Sync();
             Settle();
             input.MotionTo(Screen(70, 70));
         },
         [&] { input.Key(XK_Shift_L, false); }, true},
        {"motion over another window", [&] { input.MotionTo(other->ClientToScreen(wxPoint(5, 5))); },
         [&] { input.MotionTo(Screen(10, 10)); }, true},
        {"key press", [&] { input.Key(XK_a, true); }, [&] { input.Key(XK_a, false); }, true},
        {"pending expose", [&] { other->Refresh(); other->Update(); XClearArea(gdk_x11_display_get_xdisplay(gdk_display_get_default()), KxOwRealiseWindow(other), 0, 0, 5, 5, True); },
         [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        EXPECT_EQ(viewer->ShouldInterrupt(), 0);
        int32_t answer = -1;
        viewer->beforeInterrupt = [&] {
            c.queue();
            input.Sync();
        };
        answer = viewer->ShouldInterrupt();
        viewer->beforeInterrupt = nullptr;
        EXPECT_EQ(answer != 0, c.interrupts);
        c.undo();
        input.Sync();
        Settle();
    }
}

TEST_F(KxOmViewerWindow, DialogsContinuousMovesAndLongFramesInterrupt) {
    Settle();
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
    bool answered = false;
    int32_t answer = 0;
    wxDialog* dialog = new wxDialog(frame, wxID_ANY, "modal");
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        answer = viewer->ShouldInterrupt();
        answered = true;
        dialog->EndModal(wxID_OK);
    });
    timer.StartOnce(200);
    dialog->ShowModal();
    dialog->Destroy();
    EXPECT_TRUE(answered);
    EXPECT_NE(answer, 0);
    Settle();
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);

    viewer->GetNavWnd()->RequestContinuousUpdate();
    EXPECT_NE(viewer->GetNavWnd()->GetNavigationTimer(), 0);
    EXPECT_NE(viewer->ShouldInterrupt(), 0);
    EXPECT_NE(viewer->ShouldInterrupt(), 0);
    KxTestPump();
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);

    TickSource tick(5000);
    viewer->PaintFrame(0);
    EXPECT_EQ(viewer->GetLastPaintTick(), 5000u);
    viewer->renderContext->inFrame = 1;
    TickSource::Now() = 5999;
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
    TickSource::Now() = 6000;
    EXPECT_NE(viewer->ShouldInterrupt(), 0);
    EXPECT_EQ(viewer->GetLastPaintTick(), 6000u);
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
    viewer->renderContext->inFrame = 0;
    TickSource::Now() = 9000;
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
}

TEST_F(KxOmViewerWindow, RedrawRequestsCoalesceOnOneTimer) {
    KxOmNavWnd* nav = viewer->GetNavWnd();
    for (int i = 0; i < 5; ++i) viewer->RequestRedraw(2);
    const int32_t id = nav->GetRedrawTimer();
    EXPECT_NE(id, 0);
    EXPECT_EQ(document->GetActiveTimerCount(), 1);
    EXPECT_TRUE(nav->GetFlags() & KxOmGLWnd::eInvalid);
    ASSERT_TRUE(KxTestPumpUntil([nav] { return nav->GetRedrawTimer() == 0; }, 1000));
    EXPECT_EQ(document->GetActiveTimerCount(), 0);
    viewer->RequestRedraw(8);
    EXPECT_EQ(nav->GetRedrawTimer(), 0);

    int32_t width = 0;
    int32_t height = 0;
    viewer->GetWindowSize(&width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 600);
    viewer->pendingRedraw = 0;
    viewer->Invalidate(wxRect(150, 300, 1, 1));
    EXPECT_EQ(viewer->pendingRedraw, 0u);
    viewer->Invalidate(wxRect(0, 0, 300, 600));
    EXPECT_EQ(viewer->pendingRedraw, 1u);
    viewer->OnSize(0, 300, 0);
    EXPECT_TRUE(viewer->pendingRedraw & 0x10);
    EXPECT_DOUBLE_EQ(viewer->navigator->zoomAspect, 1.0);
    viewer->OnSize(0, 300, 600);
    EXPECT_DOUBLE_EQ(viewer->navigator->zoomAspect, 0.5);
}

TEST(KxOmViewerLife, LogLinesTimersWithoutKernelAndCursorNames) {
    KernelComponents components;
    KxOmViewer::Init();
    const size_t logStart = KxTestLogText().size();
    {
        RecordingViewer viewer(nullptr);
        viewer.OnCreate();
        EXPECT_EQ(viewer.StartTimer(0.01, nullptr, 0), 0);
    }
    const std::string log = KxTestLogText().substr(logStart);
    for (const char* line : {"KxOmViewer::KxOmViewer\n", "KxOmViewer::OnCreate\n", "KxOmViewer::~KxOmViewer\n"}) {
        SCOPED_TRACE(line);
        const size_t first = log.find(line);
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(log.find(line, first + 1), std::string::npos);
    }
    KxOmViewer::Term();

    struct Case {
        int32_t id;
        const char* name;
        int32_t resource;
    };
    const Case cases[] = {
        {0, "default", 0}, {1, "default", 0}, {2, "Core_eCURSOR_WALK", 20181}, {11, "default", 0},
        {14, "Core_eCURSOR_HYPERHAND", 33137}, {21, "Core_eCURSOR_ERASE", 33073},
        {29, "Core_eCURSOR_ZONE_DRAG_LINE", 20307}, {30, "default", 0}, {-1, "default", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_STREQ(KxOmWin32CursorTable::GetName(c.id), c.name);
        EXPECT_EQ(KxOmWin32CursorTable::GetResourceId(c.id), c.resource);
    }
}

}  // namespace viewer_window_gui_test
