/*
 * Drives a viewer window with X server input, hand-made wx events and direct calls, and checks the
 * navigation input, interrupt answers, timers, log lines and pixels that result. One fixture hosts
 * a RecordingViewer, which logs navigation input instead of acting on it; the other activates a
 * renderer and hosts a PaintingViewer, which notes each frame it begins. Both viewers derive from
 * HookedViewer, whose hook lets a test slip input in just before the viewer decides whether to
 * stop a frame. Simulated input travels through the X server, so tests settle the event loop
 * between actions, except where input must stay queued. Recorded calls accumulate until taken, so
 * a test drains them before the step it checks.
 */
#include "win32/viewer_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "graphics/geometry/compiled_geometry.h"
#include "math/box.h"
#include "runtime/registry.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "selection/selection.h"
#include "testing/gui_pump.h"
#include "testing/log_capture.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"
#include "win32/application_testing.h"
#include "win32/cursor_table.h"
#include "win32/hardware_renderer.h"
#include "win32/nav_wnd.h"
#include "win32/renderer.h"
#include "win32/software_renderer.h"
#include "win32/tick_count.h"
#include "win32/win32_kernel.h"
#include "win32/win32_kernel_testing.h"
#include "win32/window_x11.h"
#include "win32/x_error_trap.h"

namespace viewer_window_gui_test {

using win32_kernel_testing::KernelComponents;
using win32_kernel_testing::TickSource;

// One navigation input call: its name, modifiers, button or key, position and wheel delta.
struct Call {
    std::string name;
    // Modifier calls store the modifier itself here; the other calls store the flags they were
    // given.
    uint32_t flags;
    // Zero for moves, wheel turns, modifier calls and key refreshes, which have no button or key.
    uint32_t code;
    int32_t x;
    // Counted from the bottom of the window: in a window 600 high, a pointer at the top row
    // arrives as 599. Key and modifier calls leave both coordinates 0.
    int32_t y;
    double delta;
};

// A viewer window whose interrupt test runs a step of the test first.
class HookedViewer : public KxOmViewer {
public:
    using KxOmViewer::KxOmViewer;
    // Swallows the text, so status messages do not reach the base class.
    void ShowStatusText(const char16_t*) override {}
    // The hook runs before the base class decides, so input it queues is already waiting when the
    // base looks. The base's answer is stored and passed on unchanged, which leaves a frame's
    // behaviour as it would be without the hook.
    int32_t ShouldInterrupt() override {
        if (beforeInterrupt) beforeInterrupt();
        const int32_t answer = KxOmViewer::ShouldInterrupt();
        answers.push_back(answer);
        return answer;
    }
    // Runs at every question while set, so a hook that must act once needs its own guard. The
    // hooks here capture locals by reference and are cleared before those locals go out of scope.
    std::function<void()> beforeInterrupt;
    // In the order asked. This is how a test learns what a frame was told during PaintFrame, where
    // the answer goes to the frame and not to the test.
    std::vector<int32_t> answers;
};

// A viewer window whose navigation input is recorded instead of navigated.
class RecordingViewer : public HookedViewer {
public:
    using HookedViewer::HookedViewer;
    // The input overrides record and return 1 without calling the base class, so the navigator
    // does not move. They also hide the base's shorter overloads of the same names, which is why
    // the tests reach those by qualified calls such as KxOmViewer::OnKeyDown.
    int32_t OnMouseMove(uint32_t flags, int32_t x, int32_t y, double) override {
        return Add("move", flags, 0, x, y);
    }
    int32_t OnButtonDown(uint32_t flags, uint32_t button, int32_t x, int32_t y, double) override {
        return Add("down", flags, button, x, y);
    }
    int32_t OnMouseDrag(uint32_t flags, uint32_t button, int32_t x, int32_t y, double) override {
        return Add("drag", flags, button, x, y);
    }
    int32_t OnButtonUp(uint32_t flags, uint32_t button, int32_t x, int32_t y, double) override {
        return Add("up", flags, button, x, y);
    }
    int32_t OnKeyDown(uint32_t flags, uint32_t key, double) override {
        return Add("key down", flags, key, 0, 0);
    }
    int32_t OnKeyModifiers(uint32_t flags, double) override { return Add("key refresh", flags, 0, 0, 0); }
    int32_t OnKeyUp(uint32_t flags, uint32_t key, double) override { return Add("key up", flags, key, 0, 0); }
    int32_t OnModifierDown(uint32_t modifier, double) override {
        return Add("modifier down", modifier, 0, 0, 0);
    }
    int32_t OnModifierUp(uint32_t modifier, double) override { return Add("modifier up", modifier, 0, 0, 0); }
    // Pushes its own entry because Add has no delta to pass on. The unnamed integer after the
    // position is not recorded.
    int32_t OnMouseWheel(uint32_t flags, int32_t x, int32_t y, int32_t, double delta, double) override {
        calls.push_back({"wheel", flags, 0, x, y, delta});
        return 1;
    }
    // A timer asked for while the timers are being stopped.
    void CancelTimer(int32_t id, void* requester) override {
        // Asked for before the base cancels anything, so during StopTimers the request falls
        // inside the stopping. A stored id of 0 means the request was refused.
        startedWhileCancelling.push_back(StartTimer(0.01, requester, 0));
        KxOmViewer::CancelTimer(id, requester);
    }
    std::vector<int32_t> startedWhileCancelling;

    // Swapping leaves the log empty, so the next Take returns just the calls made since this one.
    // Tests also call it and drop the result, to discard input that only set the scene.
    std::vector<Call> Take() {
        std::vector<Call> taken;
        taken.swap(calls);
        return taken;
    }
    std::vector<Call> calls;

private:
    // Shared by the recorders that have no wheel delta, which is stored as 0.
    int32_t Add(const char* name, uint32_t flags, uint32_t code, int32_t x, int32_t y) {
        calls.push_back({name, flags, code, x, y, 0.0});
        return 1;
    }
};

// A 300 x 600 render window in a shown frame, the window of a viewer on a Win32 document.
class KxOmViewerWindow : public testing::Test {
protected:
    // The order matters: the window must be on the screen before positions in it can be converted,
    // the document must exist before the viewer built on it, and the viewer needs its window
    // before OnCreate and the input binding.
    void SetUp() override {
        KxOmViewer::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(30, 30), wxSize(340, 640));
        window = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(300, 600), wxWANTS_CHARS);
        // Starts at x 315, five pixels right of the viewer's window, which ends at 310, so a
        // pointer over it is outside the viewer but inside the same frame.
        other = new wxWindow(frame, wxID_ANY, wxPoint(315, 10), wxSize(20, 20));
        frame->Show();
        ASSERT_TRUE(KxTestWaitFor("the viewer's window on the screen", [this] {
            return window->IsShownOnScreen() && window->GetScreenRect().x > 0;
        }));
        KxTestSettle();
        document = std::make_unique<KxOmWin32Kernel>(nullptr, false);
        viewer = std::make_unique<RecordingViewer>(document.get());
        viewer->SetWindow(window);
        viewer->OnCreate();
        viewer->BindInputEvents();
        KxTestSettle();
    }
    // Takes things down in reverse: timers first, then the viewer, then the document it was built
    // on, then the frame that holds its window. Destroying a wx frame is deferred to the event
    // loop, so the test waits until the frame has left the top-level list before calling Term.
    void TearDown() override {
        viewer->StopTimers();
        viewer.reset();
        document.reset();
        frame->Destroy();
        KxTestWaitFor("the frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
        KxOmViewer::Term();
    }
    // Converts a place in the viewer's window, counted from the top left, to the screen
    // coordinates that the simulator and XTest take.
    wxPoint Screen(int x, int y) const { return window->ClientToScreen(wxPoint(x, y)); }

    // Declared before the document and the viewer, so it is destroyed after them.
    KernelComponents components;
    // The frame owns its two child windows, so the three raw pointers need no delete; destroying
    // the frame ends them all.
    wxFrame* frame = nullptr;
    wxWindow* window = nullptr;
    wxWindow* other = nullptr;
    std::unique_ptr<KxOmWin32Kernel> document;
    std::unique_ptr<RecordingViewer> viewer;
};

// The height of 600 makes the flip easy to follow: a pointer y of 0 is reported as 599 and one of
// 200 as 399. In the recorded calls button 1 is the left and 3 the right.
TEST_F(KxOmViewerWindow, MouseInputArrivesBottomUpWithButtonsModifiersAndCapture) {
    // The presses come in the GL surface over the window, which takes the mouse.
    wxWindow* captured = viewer->GetNavWnd()->GetCaptureWindow();
    ASSERT_NE(captured, nullptr);
    EXPECT_EQ(captured->GetParent(), window);
    wxUIActionSimulator simulator;
    simulator.MouseMove(Screen(0, 0));
    KxTestSettle();
    // Drops the move onto the window, so that the press and the release are the only two calls
    // counted below.
    viewer->Take();
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    std::vector<Call> calls = viewer->Take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "down");
    EXPECT_EQ(calls[0].code, 1u);
    EXPECT_EQ(calls[0].x, 0);
    EXPECT_EQ(calls[0].y, 599);
    EXPECT_EQ(calls[1].name, "up");
    EXPECT_EQ(calls[1].code, 1u);
    EXPECT_FALSE(captured->HasCapture());

    // Right held, then left: the left press reports 1; the right release 3, the capture kept.
    simulator.MouseMove(Screen(100, 200));
    KxTestSettle();
    simulator.MouseDown(wxMOUSE_BTN_RIGHT);
    KxTestSettle();
    EXPECT_TRUE(captured->HasCapture());
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    simulator.MouseUp(wxMOUSE_BTN_RIGHT);
    KxTestSettle();
    EXPECT_TRUE(captured->HasCapture());
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    EXPECT_FALSE(captured->HasCapture());
    calls = viewer->Take();
    // The pointer's travel to the new place is recorded too; leaving moves out lets the order of
    // presses and releases be compared as a whole.
    std::vector<std::pair<std::string, uint32_t>> buttons;
    for (const Call& call : calls)
        if (call.name != "move") buttons.emplace_back(call.name, call.code);
    const std::vector<std::pair<std::string, uint32_t>> expected = {
        {"down", 3}, {"down", 1}, {"up", 3}, {"up", 1}};
    EXPECT_EQ(buttons, expected);
    // The last call is the left release at window y 200, which is 599 - 200 = 399 from the bottom.
    EXPECT_EQ(calls.back().y, 399);

    // A double click whose second press reaches the server while the first press's grab still
    // holds (the release not handled yet): the grab is the surface's, the window the presses come
    // in, so GDK sees both presses in one window and makes them a double click.
    simulator.MouseMove(Screen(200, 100));
    KxTestSettle();
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    ASSERT_TRUE(captured->HasCapture());
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    calls = viewer->Take();
    ASSERT_FALSE(calls.empty());
    bool doubleClick = false;
    // The first press is a plain "down", so the loop looks for one among them whose flags are
    // exactly 8, the value a double click carries here.
    for (const Call& call : calls) doubleClick |= call.name == "down" && call.flags == 8;
    EXPECT_TRUE(doubleClick);
    EXPECT_FALSE(captured->HasCapture());

    // One notch up: 1/18, at the pointer.
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetPosition(wxPoint(100, 200));
    // A rotation equal to the wheel delta is one notch: 120 / 120 = 1, which must arrive as 1/18.
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    window->GetEventHandler()->ProcessEvent(wheel);
    wheel.SetShiftDown(true);
    window->GetEventHandler()->ProcessEvent(wheel);
    // The same event object is used three times, so Shift has to be cleared before Control is set;
    // otherwise the last turn would carry both modifiers.
    wheel.SetShiftDown(false);
    // Outside macOS, wx treats raw Control and Control as the same key.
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

    // Shift on a press and drag, Control likewise, away from the double click's place.
    simulator.MouseMove(Screen(150, 300));
    KxTestSettle();
    // Each pair is a key and the flag its press and drag must carry: 1 for Shift, 4 for Control.
    for (const auto& [key, flag] : {std::pair<int, uint32_t>{WXK_SHIFT, 1}, {WXK_CONTROL, 4}}) {
        SCOPED_TRACE(flag);
        simulator.KeyDown(key);
        KxTestSettle();
        simulator.MouseDown(wxMOUSE_BTN_LEFT);
        KxTestSettle();
        simulator.MouseMove(Screen(120, 220));
        KxTestSettle();
        simulator.MouseUp(wxMOUSE_BTN_LEFT);
        KxTestSettle();
        simulator.KeyUp(key);
        KxTestSettle();
        calls = viewer->Take();
        // Starts at 0, which matches neither expected flag, so a press or drag that did not arrive
        // fails the checks below.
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

// With Left and Up both held, releasing Up must report that release (38) and then press Left (37)
// again, so that movement goes on with the arrow still down.
TEST_F(KxOmViewerWindow, HeldArrowsArePressedAgainAndControlContinuesTheDragWithFour) {
    window->SetFocus();
    // Simulated keys go to whichever window has the focus, so without this wait they could miss
    // the viewer.
    ASSERT_TRUE(KxTestWaitFor("the focus on the viewer's window", [this] { return window->HasFocus(); }));
    wxUIActionSimulator simulator;
    simulator.KeyDown(WXK_LEFT);
    simulator.KeyDown(WXK_UP);
    KxTestSettle();
    viewer->Take();
    simulator.KeyUp(WXK_UP);
    KxTestSettle();
    // Only the first two calls are compared, in order; further calls after them are allowed.
    std::vector<Call> calls = viewer->Take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "key up");
    EXPECT_EQ(calls[0].code, 38u);
    EXPECT_EQ(calls[1].name, "key down");
    EXPECT_EQ(calls[1].code, 37u);
    simulator.KeyUp(WXK_LEFT);
    KxTestSettle();
    viewer->Take();
    // Both arrows are released by now, so a count other than 0 would mean that the extra press of
    // Left had been counted as another key.
    EXPECT_EQ(viewer->GetNavWnd()->GetKeysDown(), 0);

    simulator.MouseMove(Screen(50, 50));
    KxTestSettle();
    simulator.MouseDown(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    viewer->Take();
    // This overload runs at once and calls the virtual input methods, so the recorder sees its
    // calls without the event loop turning.
    viewer->KxOmViewer::OnKeyDown(eVkControl);
    calls = viewer->Take();
    // Released after the calls are taken, so the release is not among them, and before the first
    // ASSERT, which would leave the test with the button still down on the X server.
    simulator.MouseUp(wxMOUSE_BTN_LEFT);
    KxTestSettle();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "modifier down");
    EXPECT_EQ(calls[0].flags, 4u);
    EXPECT_EQ(calls[1].name, "drag");
    EXPECT_EQ(calls[1].code, 1u);
    // The drag is reported at the pointer's present place: window y 50 becomes 599 - 50 = 549.
    EXPECT_EQ(calls[1].y, 549);
}

// The key methods are called directly, so each step's effect on the viewer settings can be read
// straight after it. Crouch and collision start from set values because later steps depend on what
// earlier ones left.
TEST_F(KxOmViewerWindow, WalkingKeysUnderTheWalkToolChangeTheViewpointOnRelease) {
    document->SetCurrentTool(eKxNvToolNavigatorWalk, nullptr, nullptr);
    ASSERT_EQ(document->GetCurrentTool(), eKxNvToolNavigatorWalk);
    KxNvNavigator* nav = viewer->navigator;
    // The tool is set on the navigator as well as on the document.
    nav->SetTool(eKxNvToolNavigatorWalk);
    nav->viewPoint.viewer.collisionDetection = 1;
    nav->viewPoint.viewer.autoCrouch = 0;
    viewer->Take();

    viewer->KxOmViewer::OnKeyDown('C');
    EXPECT_EQ(nav->viewPoint.viewer.autoCrouch, 0) << "a press changes nothing";
    // C acts on release and flips crouching: 0 to 1 here, and 1 back to 0 at its second release
    // below.
    viewer->KxOmViewer::OnKeyUp('C');
    EXPECT_EQ(nav->viewPoint.viewer.autoCrouch, 1);
    EXPECT_EQ(nav->viewPoint.viewer.collisionDetection, 1);
    // Turns collision off, 1 to 0, so that the next C has something to switch on. Without this
    // step its effect on collision could not be told from leaving it alone.
    viewer->KxOmViewer::OnKeyUp('D');
    EXPECT_EQ(nav->viewPoint.viewer.collisionDetection, 0);
    viewer->KxOmViewer::OnKeyUp('C');
    EXPECT_EQ(nav->viewPoint.viewer.autoCrouch, 0);
    EXPECT_EQ(nav->viewPoint.viewer.collisionDetection, 1) << "C switches collision on";
    // Space differs from C: it acts on the press and lasts as long as the key is held, so
    // crouching goes 0 to 1 and back to 0 on release.
    viewer->KxOmViewer::OnKeyDown(eVkSpace);
    EXPECT_EQ(nav->viewPoint.viewer.autoCrouch, 1);
    viewer->KxOmViewer::OnKeyUp(eVkSpace);
    EXPECT_EQ(nav->viewPoint.viewer.autoCrouch, 0);
    // G and T are judged by their result alone; the starting values of gravity and camera mode are
    // not set here.
    viewer->KxOmViewer::OnKeyUp('G');
    EXPECT_EQ(nav->viewPoint.viewer.gravity, 1);
    viewer->KxOmViewer::OnKeyUp('T');
    EXPECT_EQ(nav->viewPoint.viewer.cameraMode, KxNvViewerSettings::eThirdPerson);
    EXPECT_TRUE(viewer->Take().empty()) << "the walking keys reach no navigation input";

    // Outside a navigation tool the same keys are plain keys.
    document->SetCurrentTool(0, nullptr, nullptr);
    viewer->KxOmViewer::OnKeyUp('C');
    const std::vector<Call> calls = viewer->Take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "key up");
    EXPECT_EQ(calls[0].code, uint32_t('C'));
}

// The red box is centred on the origin. Together the boxes span x from -0.5 to 2.5 and z from
// -10.5 to 0.5, so the centre of the whole scene is at x 1 and z -5, and the two kinds of zoom
// have clearly different targets.
TEST_F(KxOmViewerWindow, HomeZoomsToTheSelectionAndControlHomeFitsTheWholeScene) {
    zor_testing::Components components;
    auto* model = new KxOaPartition(2);
    model->AddChild(zor_testing::ColouredBox(u"Red", {-0.5, -0.5, -0.5}, {0.5, 0.5, 0.5}, {1, 0, 0}));
    model->AddChild(zor_testing::ColouredBox(u"Blue", {0.5, -1, -10.5}, {2.5, 1, -8.5}, {0, 0, 1}));
    win32_kernel_testing::ShowModel(document.get(), model);
    document->SetPrimaryViewer(viewer.get());
    viewer->SetScene(document->GetRootPartition());
    KxNvNavigator* nav = viewer->navigator;
    // The point at the focal distance from the camera along its view direction. The view is read
    // afresh at each call, so the same lambda serves before and after a zoom.
    const auto focalPoint = [nav] {
        const KxNvViewPoint& view = nav->viewPoint;
        const KxLVec3f d = view.camera.GetViewDir();
        return KxLVec3f{view.camera.position.x + d.x * view.focal, view.camera.position.y + d.y * view.focal,
                        view.camera.position.z + d.z * view.focal};
    };

    KxOaInstanceLink* red = nullptr;
    for (KxOaLinkIterator it(document->GetScene()->GetFirstLink()); it.current; it.Next()) {
        KxLBox3f box;
        KxOaLinkComputeBoundingBox(it.current, &box, 0);
        // The red box starts at z -0.5 and the blue at -10.5, so the limit of -5 picks red. A link
        // whose box covers both also starts at -10.5 and is passed over, and links with an empty
        // box are skipped.
        if (!KxLBox3fIsEmpty(&box) && box.min.z > -5) red = it.current;
    }
    ASSERT_NE(red, nullptr);
    ASSERT_NE(document->GetSelection(), nullptr);
    document->GetSelection()->AddPath(red);

    wxUIActionSimulator simulator;
    // Control is held at the X server because the direct call for Home passes only the key; the
    // viewer has to find out about the modifier itself.
    simulator.KeyDown(WXK_CONTROL);
    KxTestSettle();
    viewer->KxOmViewer::OnKeyDown(eVkHome);
    simulator.KeyUp(WXK_CONTROL);
    KxTestSettle();
    KxLVec3f focal = focalPoint();
    EXPECT_NEAR(focal.x, 1.0, 1e-6) << "the centre of both boxes";
    EXPECT_NEAR(focal.z, -5.0, 1e-6);
    // The scene box must reach the far side of the blue box on z and its right side on x, which
    // shows that the fit took in more than the selected red box.
    EXPECT_NEAR(nav->sceneBox.min.z, -10.5, 1e-6);
    EXPECT_NEAR(nav->sceneBox.max.x, 2.5, 1e-6);
    const double wholeFocal = nav->viewPoint.focal;

    // Control is up and the red box is still selected, so this time the target is the selection.
    viewer->KxOmViewer::OnKeyDown(eVkHome);
    focal = focalPoint();
    EXPECT_NEAR(focal.x, 0.0, 1e-6) << "the red cube's centre";
    EXPECT_NEAR(focal.y, 0.0, 1e-6);
    EXPECT_NEAR(focal.z, 0.0, 1e-6);
    // The selection is smaller than the scene, so the zoom to it must end at a shorter focal
    // distance than the whole fit did.
    EXPECT_LT(nav->viewPoint.focal, wholeFocal);
    const std::vector<Call> calls = viewer->Take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "key down") << "Home goes on to the navigation input";
    EXPECT_EQ(calls.back().code, uint32_t(eVkHome));
    // Taken back before TearDown deletes the viewer, so the document is not left naming a viewer
    // that is gone.
    document->SetPrimaryViewer(nullptr);
}

// Queues X events with XTest and waits until the server has sent them, without dispatching.
class QueuedInput {
public:
    QueuedInput() : m_display(gdk_x11_display_get_xdisplay(gdk_display_get_default())) {}
    // Screen -1 means the one the pointer is on, and the final 0 asks for no delay.
    void MotionTo(wxPoint screen) { XTestFakeMotionEvent(m_display, -1, screen.x, screen.y, 0); }
    // XTest takes key codes, so the symbol is first looked up in the server's keyboard map.
    void Key(KeySym key, bool down) {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), down, 0);
    }
    void Button(unsigned int button, bool down) { XTestFakeButtonEvent(m_display, button, down, 0); }
    // XSync sends the pending requests and waits for the server to process them, so the resulting
    // events have reached the client's queue. False keeps them there; True would throw away the
    // very input just made.
    void Sync() { XSync(m_display, False); }

private:
    // Borrowed from GDK and shared with it, so it must not be closed here. Sharing the connection
    // also puts the events in the queue GDK reads.
    Display* m_display;
};

// Input queued while a frame asks whether to stop, its undoing, and whether it stops the frame.
struct QueuedCase {
    const char* name;
    // Runs just before the viewer looks for waiting input, and the test syncs afterwards.
    std::function<void()> queue;
    // Runs once the answer is in, to let go of any key or button the case left held; empty where
    // nothing is held.
    std::function<void()> undo;
    bool interrupts;
};

TEST_F(KxOmViewerWindow, QueuedInputInterruptsAFrameUnlessItIsAPlainMotionOverTheViewer) {
    QueuedInput input;
    // Puts the pointer inside the viewer and lets the event loop handle it, so the first case
    // starts with a motion that stays within the window.
    input.MotionTo(Screen(10, 10));
    input.Sync();
    KxTestSettle();
    const QueuedCase cases[] = {
        {"plain motion over the viewer", [&] { input.MotionTo(Screen(40, 40)); }, [] {}, false},
        {"motion with a button held",
         [&] {
             // The press is handled first, so that the motion is what is left waiting. Otherwise
             // the press itself could stop the frame and the case would say nothing about motion
             // with a button held.
             input.Button(1, true);
             input.Sync();
             KxTestSettle();
             input.MotionTo(Screen(60, 60));
         },
         [&] { input.Button(1, false); }, true},
        {"motion with Shift held",
         [&] {
             // Handled ahead of the motion for the same reason as the button, so the case tests
             // the modifier on the motion and not a waiting key press.
             input.Key(XK_Shift_L, true);
             input.Sync();
             KxTestSettle();
             input.MotionTo(Screen(70, 70));
         },
         [&] { input.Key(XK_Shift_L, false); }, true},
        {"motion over another window", [&] { input.MotionTo(other->ClientToScreen(wxPoint(5, 5))); },
         [&] { input.MotionTo(Screen(10, 10)); }, true},
        {"key press", [&] { input.Key(XK_a, true); }, [&] { input.Key(XK_a, false); }, true},
        {"pending expose",
         [&] {
             // Any painting already due is finished first. XClearArea with True as its last
             // argument then makes the server send an Expose event for a 5 x 5 patch, which stays
             // queued.
             other->Refresh();
             other->Update();
             XClearArea(gdk_x11_display_get_xdisplay(gdk_display_get_default()), KxOwRealiseWindow(other), 0,
                        0, 5, 5, True);
         },
         [] {}, true},
    };
    for (const QueuedCase& c : cases) {
        SCOPED_TRACE(c.name);
        KxTestSettle();
        // The baseline: with nothing waiting the answer is 0, so a non-zero answer below comes
        // from what the case queued.
        EXPECT_EQ(viewer->ShouldInterrupt(), 0);
        int32_t answer = -1;
        viewer->beforeInterrupt = [&] {
            c.queue();
            input.Sync();
        };
        answer = viewer->ShouldInterrupt();
        // Cleared before the undoing, so a question asked while the event loop settles does not
        // queue the case's input again.
        viewer->beforeInterrupt = nullptr;
        EXPECT_EQ(answer != 0, c.interrupts);
        c.undo();
        input.Sync();
        KxTestSettle();
    }
}

// Covers reasons to stop a frame other than queued input: a modal dialog, a requested continuous
// update and the time since the last paint.
TEST_F(KxOmViewerWindow, DialogsContinuousMovesAndLongFramesInterrupt) {
    KxTestSettle();
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
    // Tells "asked and got 0" from "not asked at all", which the answer alone could not.
    bool answered = false;
    int32_t answer = 0;
    wxDialog* dialog = new wxDialog(frame, wxID_ANY, "modal");
    wxTimer timer;
    // ShowModal does not return until the dialog ends, so the question has to come from a timer
    // that fires inside the dialog's own event loop. The same handler then closes the dialog.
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
    KxTestSettle();
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);

    viewer->GetNavWnd()->RequestContinuousUpdate();
    EXPECT_NE(viewer->GetNavWnd()->GetNavigationTimer(), 0);
    // Asked twice because asking must not use up the request; it stands until the event loop has
    // run.
    EXPECT_NE(viewer->ShouldInterrupt(), 0);
    EXPECT_NE(viewer->ShouldInterrupt(), 0);
    KxTestPump();
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);

    // Replaces the clock with one the test sets, so the limit can be checked to the tick: 5999 -
    // 5000 = 999 lets the frame go on, and 6000 - 5000 = 1000 stops it.
    TickSource tick(5000);
    viewer->PaintFrame(0);
    EXPECT_EQ(viewer->GetLastPaintTick(), 5000u);
    viewer->renderContext->inFrame = 1;
    TickSource::Now() = 5999;
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
    TickSource::Now() = 6000;
    EXPECT_NE(viewer->ShouldInterrupt(), 0);
    // The answer that stops a frame also moves the last paint tick to 6000, so the next question
    // at the same tick finds no time passed and answers 0.
    EXPECT_EQ(viewer->GetLastPaintTick(), 6000u);
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
    viewer->renderContext->inFrame = 0;
    // 3000 ticks have passed since 6000, well over the limit, yet the answer is 0 because no frame
    // is being drawn.
    TickSource::Now() = 9000;
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
}

TEST_F(KxOmViewerWindow, StoppingRefusesTimersAndAGoneWindowTakesNoInput) {
    // Leaves one redraw timer running, so StopTimers has exactly one to cancel, and the recorder's
    // override makes exactly one new request while it does.
    viewer->RequestRedraw(2);
    ASSERT_NE(viewer->GetNavWnd()->GetRedrawTimer(), 0);
    viewer->StopTimers();
    ASSERT_EQ(viewer->startedWhileCancelling.size(), 1u);
    EXPECT_EQ(viewer->startedWhileCancelling[0], 0);
    EXPECT_EQ(viewer->GetNavWnd()->GetRedrawTimer(), 0);
    EXPECT_EQ(document->GetActiveTimerCount(), 0);
    const int32_t id = viewer->StartTimer(0.01, nullptr, 0);
    EXPECT_NE(id, 0) << "refused only while stopping";
    viewer->CancelTimer(id, nullptr);

    // A disabled window counts as a reason to stop; enabling it again takes the reason away.
    window->Disable();
    EXPECT_NE(viewer->ShouldInterrupt(), 0);
    window->Enable();
    EXPECT_EQ(viewer->ShouldInterrupt(), 0);

    viewer->Take();
    // The wx window still exists after the viewer lets go of it, so a press sent to its handler
    // must find no way to the viewer.
    viewer->SetWindow(nullptr);
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetLeftDown(true);
    window->GetEventHandler()->ProcessEvent(press);
    EXPECT_TRUE(viewer->Take().empty());
    // Given back so that TearDown works on the viewer as SetUp left it.
    viewer->SetWindow(window);
}

TEST_F(KxOmViewerWindow, RedrawRequestsCoalesceOnOneTimer) {
    KxOmNavWnd* nav = viewer->GetNavWnd();
    // The first request starts the timer and the other four find it running, so the document
    // counts one timer, not five.
    for (int i = 0; i < 5; ++i) viewer->RequestRedraw(2);
    const int32_t id = nav->GetRedrawTimer();
    EXPECT_NE(id, 0);
    EXPECT_EQ(document->GetActiveTimerCount(), 1);
    EXPECT_TRUE(nav->GetFlags() & KxOmGLWnd::eInvalid);
    ASSERT_TRUE(KxTestWaitFor("the redraw timer to fire", [nav] { return nav->GetRedrawTimer() == 0; }));
    EXPECT_EQ(document->GetActiveTimerCount(), 0);
    // A request with 8 starts no timer, unlike the requests with 2 above.
    viewer->RequestRedraw(8);
    EXPECT_EQ(nav->GetRedrawTimer(), 0);

    int32_t width = 0;
    int32_t height = 0;
    viewer->GetWindowSize(&width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 600);
    // Cleared so that the flags seen next come from Invalidate alone: a single pixel leaves it at
    // 0, the full 300 x 600 sets 1.
    viewer->pendingRedraw = 0;
    viewer->Invalidate(wxRect(150, 300, 1, 1));
    EXPECT_EQ(viewer->pendingRedraw, 0u);
    viewer->Invalidate(wxRect(0, 0, 300, 600));
    EXPECT_EQ(viewer->pendingRedraw, 1u);
    // A height of 0 would make width over height a division by zero; the aspect must be 1 instead.
    // With the real size it is 300 / 600 = 0.5.
    viewer->OnSize(0, 300, 0);
    EXPECT_TRUE(viewer->pendingRedraw & 0x10);
    EXPECT_DOUBLE_EQ(viewer->navigator->zoomAspect, 1.0);
    viewer->OnSize(0, 300, 600);
    EXPECT_DOUBLE_EQ(viewer->navigator->zoomAspect, 0.5);
}

// A viewer window that counts its frames and reads the driver-test mark while a frame begins.
class PaintingViewer : public HookedViewer {
public:
    using HookedViewer::HookedViewer;
    // Reads the mark before the base begins the frame, and adds one entry per call, so the length
    // of the list is also the number of frames begun.
    bool BeginFrame(uint32_t frameKind) override {
        marks.push_back(
            KxURegistry::ReadDWord8("Graphics", "Driver Test Hardware OpenGL", -1, kRegistryFlags));
        return KxOmViewer::BeginFrame(frameKind);
    }
    static constexpr uint32_t kRegistryFlags = KxURegistry::eUser | KxURegistry::eWriteDefault;
    // Not cleared by SetUp, so the first entry belongs to the window's first frame. An empty list
    // after a paint means the viewer turned back before beginning a frame.
    std::vector<uint32_t> marks;
};

// A 200 x 150 render window drawn by the hardware renderer (the software one for a fixture that
// says so), painted as the render window paints: the update region first, then a frame when the
// GL window can render.
class KxOmViewerPaints : public testing::Test {
protected:
    explicit KxOmViewerPaints(bool software = false) : m_software(software) {}
    // The renderer must be active and set on the document before OnCreate, which leaves the viewer
    // with its drawing target. The paint handler is bound after that, and the wait for the first
    // frame depends on it.
    void SetUp() override {
        KxUString language;
        m_host.Start(&language);
        if (m_software) {
            KxOwSoftwareOpenGLRenderer::Init();
            renderer = KxOwSoftwareOpenGLRenderer::Get();
        } else {
            KxOwHardwareOpenGLRenderer::Init();
            renderer = KxOwHardwareOpenGLRenderer::Get();
        }
        ASSERT_TRUE(renderer->Activate());
        frame = new wxFrame(nullptr, wxID_ANY, "paints", wxPoint(30, 30), wxSize(240, 190));
        window = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(200, 150));
        frame->Show();
        ASSERT_TRUE(KxTestWaitFor("the viewer's window on the screen", [this] {
            return window->IsShownOnScreen() && window->GetScreenRect().x > 0;
        }));
        document = std::make_unique<KxOmWin32Kernel>(nullptr, false);
        document->SetCurrentRenderer(renderer);
        viewer = std::make_unique<PaintingViewer>(document.get());
        viewer->SetWindow(window);
        viewer->OnCreate();
        ASSERT_NE(viewer->GetTarget(), nullptr);
        // The target's set-up ran in a driver test of its own.
        logStart = KxTestLogText().size();
        window->Bind(wxEVT_PAINT, [this](wxPaintEvent& event) {
            // The window outlives the viewer in TearDown, so a late paint event can arrive when
            // there is no viewer left.
            if (!viewer) return;
            // Cleared first, so that what flagOne records was set by this paint event and not left
            // over from an earlier one.
            viewer->pendingRedraw &= ~1u;
            viewer->HandlePaintEvent(event);
            flagOne.push_back((viewer->pendingRedraw & 1) != 0);
            if (!viewer->GetNavWnd()->CanRender()) return;
            ++paints;
            viewer->PaintFrame(1);
        });
        // The window's first expose draws the first frame; what else the showing brought is handled.
        ASSERT_TRUE(KxTestWaitFor("the first frame drawn", [this] { return viewer->IsFirstFrameDone(); }));
        KxTestSettle();
        // Forgets the paints made while the window was being shown, so each test counts its own.
        paints = 0;
        flagOne.clear();
    }
    void TearDown() override {
        // The null checks here matter when an ASSERT in SetUp has returned early and left some of
        // these unset.
        if (viewer) viewer->StopTimers();
        viewer.reset();
        document.reset();
        if (frame) {
            frame->Destroy();
            KxTestWaitFor("the frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
        }
        // The renderer is shut down after the viewer, document and frame that used it, and the
        // host after the renderer.
        if (m_software) {
            KxOwSoftwareOpenGLRenderer::Term();
        } else {
            KxOwHardwareOpenGLRenderer::Term();
        }
        application_testing::Host::Stop();
    }

public:
    // The red channel of the window's surface as X shows it, top row first; empty when X refuses.
    std::vector<uint8_t> Reds() const {
        // Reads the child window the GL drawing goes to, not the render window around it. Without
        // a surface or its GDK window there is nothing to read and the result is empty.
        wxWindow* surface = viewer->GetNavWnd()->GetSurfaceWindow();
        GdkWindow* gdkWindow = surface ? gtk_widget_get_window(surface->GetHandle()) : nullptr;
        if (!gdkWindow) return {};
        auto* display = static_cast<Display*>(KxOwGetXDisplay());
        XSync(display, False);
        // XGetImage fails with an X error when the window is not viewable, and Xlib's default
        // handler ends the program on such an error. The trap turns that into an empty result the
        // caller can retry.
        KxOwXErrorTrap trap;
        XImage* image =
            XGetImage(display, gdk_x11_window_get_xid(gdkWindow), 0, 0, 200, 150, AllPlanes, ZPixmap);
        if (trap.Pop() != 0 || !image) return {};
        // Holds 200 x 150 = 30000 values, with pixel (x, y) at y * 200 + x. The shift takes red
        // from bits 16 to 23 of a pixel.
        std::vector<uint8_t> reds;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x) reds.push_back(uint8_t((XGetPixel(image, x, y) >> 16) & 0xFF));
        XDestroyImage(image);
        return reds;
    }

protected:
    application_testing::Host m_host;
    bool m_software;
    KxOwRenderer* renderer = nullptr;
    wxFrame* frame = nullptr;
    wxWindow* window = nullptr;
    std::unique_ptr<KxOmWin32Kernel> document;
    std::unique_ptr<PaintingViewer> viewer;
    // Counts frames drawn from the paint handler; direct calls to PaintFrame do not add to it.
    int32_t paints = 0;
    // One entry per paint event, also for events where the window could not render yet and no
    // frame was counted.
    std::vector<bool> flagOne;
    // The log's length once set-up is done, so a test can look just at what was written
    // afterwards.
    size_t logStart = 0;
};

TEST_F(KxOmViewerPaints, TheFirstFrameRunsInsideTheDriverTestAndRequestsCoalesce) {
    // The window's first expose drew the first frame.
    viewer->PaintFrame(1);
    // One mark from the first expose and one from the direct paint above.
    ASSERT_GE(viewer->marks.size(), 2u);
    EXPECT_EQ(viewer->marks[0], 1u) << "set while the first frame draws";
    EXPECT_EQ(KxURegistry::ReadDWord8("Graphics", "Driver Test Hardware OpenGL", -1,
                                      PaintingViewer::kRegistryFlags),
              0u);
    EXPECT_TRUE(viewer->IsFirstFrameDone());
    EXPECT_EQ(viewer->marks.back(), 0u) << "later frames leave it";
    const std::string log = KxTestLogText().substr(logStart);
    // Exactly one opening tag may follow set-up: the first frame has its driver test, and the
    // later paint must not start another.
    const size_t begin = log.find("<DriverTest>");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_NE(log.find("</DriverTest>", begin), std::string::npos);
    EXPECT_EQ(log.find("<DriverTest>", begin + 1), std::string::npos) << log;
    EXPECT_NE(log.find("KxOmPBuffer::Create", begin), std::string::npos)
        << "the first frame makes the cached scene";

    // Five requests within 20 ms: one timer, one paint of the whole window.
    for (int i = 0; i < 5; ++i) viewer->RequestRedraw(2);
    EXPECT_EQ(document->GetActiveTimerCount(), 1);
    // Nothing has run the event loop since the requests, so no paint can have happened yet.
    EXPECT_EQ(paints, 0);
    KxTestWaitFor("the coalesced redraw's timer to fire and paint",
                  [this] { return paints > 0 && viewer->GetNavWnd()->GetRedrawTimer() == 0; });
    KxTestSettle();
    EXPECT_EQ(paints, 1);
    ASSERT_EQ(flagOne.size(), 1u);
    EXPECT_FALSE(flagOne[0]) << "the one-pixel request leaves flag 1 clear";

    // Without 8 a redraw paints at once; with 8 it only marks the window invalid.
    paints = 0;
    viewer->Redraw(2);
    EXPECT_EQ(document->GetActiveTimerCount(), 0);
    KxTestWaitFor("the redraw's paint", [this] { return paints > 0; });
    EXPECT_EQ(paints, 1);
    paints = 0;
    viewer->Redraw(8);
    EXPECT_TRUE(viewer->GetNavWnd()->GetFlags() & KxOmGLWnd::eInvalid);
    // A paint asked for now would come within a frame of GDK's frame clock, before the timer.
    KxTestWaitForTimer(200);
    EXPECT_EQ(paints, 0);

    // An expose of the whole window sets flag 1.
    flagOne.clear();
    viewer->GetNavWnd()->GetSurfaceWindow()->Refresh();
    ASSERT_TRUE(KxTestWaitFor("the expose's paint", [this] { return !flagOne.empty(); }));
    EXPECT_TRUE(flagOne[0]);
}

TEST_F(KxOmViewerPaints, InputQueuedWhileAFrameDrawsStopsItUnlessItIsAPlainMotionOverTheViewer) {
    zor_testing::Components components;
    // A heavy model with a tiny frame budget gives the frame cause to ask whether it should stop.
    // The check that answers is not empty confirms that it did.
    win32_kernel_testing::ShowModel(document.get(), win32_kernel_testing::BoxGridModel(10000, 100));
    viewer->SetScene(document->GetRootPartition());
    viewer->ViewAll();
    viewer->renderTraversal.frameBudget = 1e-7;
    // Only the queued input may stop the frame: never the redraw interval, however slow the machine.
    viewer->SetRedrawInterval(std::numeric_limits<int32_t>::max());
    QueuedInput input;
    const wxPoint inside = window->ClientToScreen(wxPoint(20, 20));
    input.MotionTo(inside);
    input.Sync();
    KxTestSettle();
    const QueuedCase cases[] = {
        {"plain motion over the viewer", [&] { input.MotionTo(inside + wxPoint(5, 5)); }, [] {}, false},
        {"key press", [&] { input.Key(XK_a, true); }, [&] { input.Key(XK_a, false); }, true},
    };
    for (const QueuedCase& c : cases) {
        SCOPED_TRACE(c.name);
        bool queued = false;
        viewer->beforeInterrupt = [&] {
            // A frame may ask many times; the input is queued at the first question only, so the
            // first answer is the one that belongs to it.
            if (queued) return;
            queued = true;
            c.queue();
            input.Sync();
        };
        viewer->answers.clear();
        viewer->RequestRedraw(2);
        viewer->PaintFrame(0);
        viewer->beforeInterrupt = nullptr;
        ASSERT_FALSE(viewer->answers.empty()) << "the frame asked";
        EXPECT_EQ(viewer->answers[0] != 0, c.interrupts);
        // The mask 0x17 keeps flags 1, 2, 4 and 0x10 and ignores 8. A result of exactly 4 means
        // that only the mark for an unfinished frame is left.
        EXPECT_EQ((viewer->pendingRedraw & 0x17) == 4, c.interrupts) << "an interrupted frame is unfinished";
        c.undo();
        input.Sync();
        KxTestSettle();
    }
}

// Both viewers are left with unfinished frames. The one that is not primary must then give way 32
// times in a row and draw at the 33rd paint.
TEST_F(KxOmViewerPaints, ANonCurrentViewerYieldsThirtyTwoPaintsToTheUnfinishedFrameOfAnother) {
    zor_testing::Components components;
    win32_kernel_testing::ShowModel(document.get(), win32_kernel_testing::BoxGridModel(10000, 100));

    wxWindow* second = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 80));
    auto other = std::make_unique<PaintingViewer>(document.get());
    other->SetWindow(second);
    other->OnCreate();
    ASSERT_NE(other->GetTarget(), nullptr);
    document->SetPrimaryViewer(viewer.get());
    // The order matters: the fixture's viewer paints last, so it is the one remembered as
    // unfinished when the other starts to yield.
    for (PaintingViewer* v : {other.get(), viewer.get()}) {
        v->SetScene(document->GetRootPartition());
        v->ViewAll();
        v->renderTraversal.frameBudget = 1e-7;
        // Every question during the frame stops it.
        v->SetRedrawInterval(0);
        v->RequestRedraw(2);
        v->PaintFrame(0);
        ASSERT_EQ(v->pendingRedraw & 0x17, 4u) << "unfinished";
    }
    ASSERT_EQ(KxOmViewer::GetUnfinishedViewer(), viewer.get());
    // Drops the marks of the frames drawn so far, so any new mark shows that a paint went ahead
    // instead of yielding.
    other->marks.clear();
    for (int i = 0; i < 32; ++i) other->PaintFrame(1);
    EXPECT_TRUE(other->marks.empty()) << "32 paints in a row yield";
    EXPECT_EQ(KxOmViewer::GetYieldCount(), 32);
    other->PaintFrame(1);
    EXPECT_FALSE(other->marks.empty()) << "the 33rd draws";
    // Drawing resets the count.
    EXPECT_EQ(KxOmViewer::GetYieldCount(), 0);
    other->StopTimers();
    other.reset();
    document->SetPrimaryViewer(nullptr);
}

// The hardware renderer with flag bits added, as on a display that offers them; every operation is
// the real renderer's.
class FlaggedRenderer : public KxOwRenderer {
public:
    // The real renderer is borrowed, so it must outlive this object.
    FlaggedRenderer(KxOwRenderer* real, uint32_t added) : m_real(real), m_added(added) {}
    bool IsEnabled() override { return m_real->IsEnabled(); }
    // Bits can be added but not taken away, so a flag the real renderer already has stays set
    // whatever the case adds.
    uint32_t GetFlags() override { return m_real->GetFlags() | m_added; }
    bool CheckBadDriver(KxUString* message, int32_t* detail) override {
        return m_real->CheckBadDriver(message, detail);
    }
    void ClearBadDriver() override { m_real->ClearBadDriver(); }
    void Disable() override { m_real->Disable(); }
    bool Activate() override { return m_real->Activate(); }
    bool IsActive() override { return m_real->IsActive(); }
    bool Deactivate() override { return m_real->Deactivate(); }
    const char* GetClassName() override { return m_real->GetClassName(); }
    const char* GetName() override { return m_real->GetName(); }
    void GetDescription(KxUString* out) override { m_real->GetDescription(out); }
    // Targets are made and destroyed by the same real renderer, so the wrapper keeps no record of
    // them.
    KxOwRenderWindow* CreateWindowTarget(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) override {
        return m_real->CreateWindowTarget(window, glWindow, stereo);
    }
    void DestroyWindowTarget(KxOwRenderWindow* target) override { m_real->DestroyWindowTarget(target); }
    KxOwRenderBuffer* CreateBufferTarget(int32_t width, int32_t height, bool image, bool accumulation,
                                         bool noTexture) override {
        return m_real->CreateBufferTarget(width, height, image, accumulation, noTexture);
    }
    void DestroyBufferTarget(KxOwRenderBuffer* buffer) override { m_real->DestroyBufferTarget(buffer); }
    KxOwRenderWindowless* CreateWindowlessTarget(wxWindow* window, KxOmGLWnd* glWindow,
                                                 bool stereo) override {
        return m_real->CreateWindowlessTarget(window, glWindow, stereo);
    }
    void DestroyWindowlessTarget(KxOwRenderWindowless* target) override {
        m_real->DestroyWindowlessTarget(target);
    }

private:
    KxOwRenderer* m_real;
    uint32_t m_added;
};

TEST_F(KxOmViewerPaints, StereoIsAvailableWhereTheRendererOffersStereoPixelFormats) {
    // A machine may offer stereo by itself. The case that adds an unrelated flag therefore expects
    // the real renderer's answer, not a fixed false.
    const bool realStereo = (renderer->GetFlags() & kKxOwRendererStereo) != 0;
    struct Case {
        const char* name;
        uint32_t added;
        bool available;
    };
    const Case cases[] = {
        {"stereo pixel formats", kKxOwRendererStereo, true},
        {"windows recreated after a session change", kKxOwRendererRecreateOnSession, realStereo},
    };
    wxWindow* second = new wxWindow(frame, wxID_ANY, wxPoint(0, 0), wxSize(100, 80));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one pass of the loop, so the viewer is deleted and the document given its real
        // renderer back before the pass ends.
        FlaggedRenderer flagged(renderer, c.added);
        document->SetCurrentRenderer(&flagged);
        auto other = std::make_unique<HookedViewer>(document.get());
        other->SetWindow(second);
        other->OnCreate();
        EXPECT_EQ(other->IsStereoAvailable(), c.available);
        other->StopTimers();
        other.reset();
        document->SetCurrentRenderer(renderer);
    }
}

class KxOmViewerSoftwarePaints : public KxOmViewerPaints {
protected:
    KxOmViewerSoftwarePaints() : KxOmViewerPaints(true) {}
};

// Viewer windows made again draw their boxes as before, from forms compiled in the new contexts:
// nothing compiled in the old ones is called.
void DrawsAsBeforeOnceMadeAgain(KxOmViewerPaints* test, KxOmWin32Kernel* document, PaintingViewer* viewer) {
    // Called by both the hardware and the software test. It is not a member of the fixture, which
    // is why Reds is public.
    win32_kernel_testing::ShowModel(document, win32_kernel_testing::BoxGridModel(9, 3));
    viewer->SetScene(document->GetRootPartition());
    viewer->ViewAll();
    // Images are compared pixel by pixel below, so a partly drawn frame would count as a
    // difference.
    viewer->renderTraversal.progressiveMode = 0;
    // Paints until the window shows what is wanted and returns the last image read. Given an empty
    // image it accepts more than 200 pixels with red above 100; otherwise it wants an exact match.
    // If the wait runs out, the mismatching image comes back and the caller's comparison fails.
    const auto paintUntilShown = [&](const std::vector<uint8_t>& image) {
        std::vector<uint8_t> seen;
        int lit = 0;
        KxTestWaitFor("the boxes in the window", [&] {
            // Tries again later when the window cannot render, rather than reading a surface that
            // was not drawn.
            if (!viewer->GetNavWnd()->CanRender()) return false;
            viewer->RequestRedraw(2);
            viewer->PaintFrame(1);
            seen = test->Reds();
            lit = 0;
            for (uint8_t red : seen) lit += red > 100;
            return image.empty() ? lit > 200 : seen == image;
        });
        return seen;
    };
    const std::vector<uint8_t> before = paintUntilShown({});
    ASSERT_FALSE(before.empty());
    // Frames enough for the boxes to be drawn from their buffer.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(paintUntilShown(before), before);
    EXPECT_GE(KxOglCompiledGeometry::GetBufferCount(), 1);
    EXPECT_GT(KxOglCompiledGeometry::GetBufferBytes(), 0u);

    // The recreation is split in two so that the state between can be checked: the buffers must be
    // given up here, before the second call.
    document->BeginRecreateViewerWindows();
    EXPECT_EQ(KxOglCompiledGeometry::GetBufferBytes(), 0u) << "the old forms are given up";
    document->EndRecreateViewerWindows();
    ASSERT_NE(viewer->GetTarget(), nullptr);
    // Several paints, since the boxes must look the same both before and after they are drawn from
    // newly compiled buffers.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(paintUntilShown(before), before);
    }
    EXPECT_GT(KxOglCompiledGeometry::GetBufferBytes(), 0u) << "compiled again in the new context";
}

TEST_F(KxOmViewerPaints, WindowsMadeAgainDrawAsBeforeFromFormsCompiledInTheirNewContexts) {
    DrawsAsBeforeOnceMadeAgain(this, document.get(), viewer.get());
}

TEST_F(KxOmViewerSoftwarePaints, WindowsMadeAgainDrawAsBeforeFromFormsCompiledInTheirNewContexts) {
    DrawsAsBeforeOnceMadeAgain(this, document.get(), viewer.get());
}

TEST(KxOmViewerLife, LogLinesTimersWithoutKernelAndCursorNames) {
    KernelComponents components;
    KxOmViewer::Init();
    const size_t logStart = KxTestLogText().size();
    {
        // Made without a document, so there is no kernel to run timers and StartTimer must answer
        // 0. The inner scope destroys the viewer before the log is read, which puts the
        // destructor's line in it.
        RecordingViewer viewer(nullptr);
        viewer.OnCreate();
        EXPECT_EQ(viewer.StartTimer(0.01, nullptr, 0), 0);
    }
    const std::string log = KxTestLogText().substr(logStart);
    for (const char* line :
         {"KxOmViewer::KxOmViewer\n", "KxOmViewer::OnCreate\n", "KxOmViewer::~KxOmViewer\n"}) {
        SCOPED_TRACE(line);
        // Each line must appear once and only once; the second search starts just past the first
        // find.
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
    // Mixes named cursors with ids that must fall back to "default" and resource 0: 0, 1 and 11,
    // which lie among the ids tested, and -1 and 30, just outside the run from 0 to 29.
    const Case cases[] = {
        {0, "default", 0},
        {1, "default", 0},
        {2, "Core_eCURSOR_WALK", 20181},
        {11, "default", 0},
        {14, "Core_eCURSOR_HYPERHAND", 33137},
        {21, "Core_eCURSOR_ERASE", 33073},
        {29, "Core_eCURSOR_ZONE_DRAG_LINE", 20307},
        {30, "default", 0},
        {-1, "default", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Compares the text of the names, not the pointers.
        EXPECT_STREQ(KxOmWin32CursorTable::GetName(c.id), c.name);
        EXPECT_EQ(KxOmWin32CursorTable::GetResourceId(c.id), c.resource);
    }
}

}  // namespace viewer_window_gui_test
