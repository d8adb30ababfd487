// The render window of a viewer on a real document, in a shown frame: input routing, session
// changes and recreation.
#include "win32/render_window.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/uiaction.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/kernel_tool.h"
#include "kernel/view_settings_testing.h"
#include "runtime/registry.h"
#include "runtime/string.h"
#include "testing/gui_pump.h"
#include "testing/log_capture.h"
#include "viewer/navigator.h"
#include "win32/application.h"
#include "win32/application_testing.h"
#include "win32/document.h"
#include "win32/hardware_renderer.h"
#include "win32/mfc_callback.h"
#include "win32/nav_wnd.h"
#include "win32/renderer_manager.h"
#include "win32/win32_handler.h"
#include "win32/window_x11.h"

// Last: its macros (LockMask, Status) would break the headers above.
#include <X11/Xlib.h>

namespace render_window_gui_test {

namespace {

// The user interface's side: records the context-menu and right-press calls.
class RecordingCallback : public KxOwMfcCB {
public:
    // No progress object is made, so ReleaseProgress has nothing to free.
    KxOpProgress* CreateProgress(const char16_t*, const char16_t*) override { return nullptr; }
    void ReleaseProgress(KxOpProgress*) override {}
    uintptr_t Request(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    void Notify(uintptr_t, uintptr_t, uintptr_t) override {}
    void BeginLongUpdate(KxOpKernelViewer*) override {}
    void EndLongUpdate(KxOpKernelViewer*) override {}
    void OnViewerHook(KxOpKernelViewer*, int32_t, int32_t) override {}
    int32_t ShouldInterrupt(KxOpKernelViewer*) override { return interrupt; }
    // Keeps the text when viewer and source are the same object and text is not null. Otherwise it
    // stores "?", so a mismatch shows up as a wrong status in the comparison.
    void SetStatusText(KxOpKernelViewer* viewer, const char16_t* text, KxOpKernelViewer* source) override {
        status = viewer == source && text ? std::u16string(text) : u"?";
    }
    void OnRightButtonDown(uint32_t, int32_t, int32_t) override { ++rightDowns; }
    // The points are kept as they arrive; the context-menu test compares them with screen
    // coordinates.
    void ShowContextMenu(int32_t x, int32_t y) override { menus.push_back(wxPoint(x, y)); }
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}

    std::vector<wxPoint> menus;
    int rightDowns = 0;
    int32_t interrupt = 0;
    std::u16string status;
};

// A Win32 handler that consumes every left press and counts them.
class ConsumingHandler : public KxOmWin32Handler {
public:
    int32_t OnWindowMessage(KxOmWin32KernelViewer*, const KxOmWin32Message& message) override {
        // A 0 lets other kinds, such as the release that ends a press, go on to the viewer. The 1
        // below ends the message's way at this handler.
        if (message.kind != KxOmWin32Message::eLeftButtonDown) return 0;
        ++consumed;
        return 1;
    }
    int consumed = 0;
};

// The hardware renderer under another face: its flags ask for recreation on session changes.
class SessionRenderer : public KxOwRenderer {
public:
    // Fetched on each call instead of being stored, so that this object holds no pointer across
    // the Init and Term of kSessionComponent.
    static KxOwRenderer* Real() { return KxOwHardwareOpenGLRenderer::Get(); }
    bool IsEnabled() override { return Real()->IsEnabled(); }
    // The bit 0x100 is added to the real flags, which stay as they are. It is the one difference
    // by which a lock tears the viewers down here, while under the program's own renderer it is
    // merely logged.
    uint32_t GetFlags() override { return Real()->GetFlags() | 0x100; }
    bool CheckBadDriver(KxUString* message, int32_t* detail) override {
        return Real()->CheckBadDriver(message, detail);
    }
    void ClearBadDriver() override { Real()->ClearBadDriver(); }
    void Disable() override { Real()->Disable(); }
    bool Activate() override {
        // Counted before the call is passed on, so a failed activation counts too.
        ++activations;
        return Real()->Activate();
    }
    bool IsActive() override { return Real()->IsActive(); }
    bool Deactivate() override {
        ++deactivations;
        return Real()->Deactivate();
    }
    const char* GetClassName() override { return "SessionRenderer"; }
    const char* GetName() override { return "Session OpenGL"; }
    void GetDescription(KxUString* out) override { Real()->GetDescription(out); }
    // Targets are made by the real renderer, so the matching destroy calls must hand them back to
    // that same renderer.
    KxOwRenderWindow* CreateWindowTarget(wxWindow* window, KxOmGLWnd* glWindow, bool stereo) override {
        return Real()->CreateWindowTarget(window, glWindow, stereo);
    }
    void DestroyWindowTarget(KxOwRenderWindow* target) override { Real()->DestroyWindowTarget(target); }
    KxOwRenderBuffer* CreateBufferTarget(int32_t width, int32_t height, bool image, bool accumulation,
                                         bool noTexture) override {
        return Real()->CreateBufferTarget(width, height, image, accumulation, noTexture);
    }
    void DestroyBufferTarget(KxOwRenderBuffer* buffer) override { Real()->DestroyBufferTarget(buffer); }
    KxOwRenderWindowless* CreateWindowlessTarget(wxWindow* window, KxOmGLWnd* glWindow,
                                                 bool stereo) override {
        return Real()->CreateWindowlessTarget(window, glWindow, stereo);
    }
    void DestroyWindowlessTarget(KxOwRenderWindowless* target) override {
        Real()->DestroyWindowlessTarget(target);
    }

    // One instance serves the whole process. Its address can therefore be compared with the
    // document's current renderer, and its counts are not reset between tests.
    static SessionRenderer& Get() {
        static SessionRenderer renderer;
        return renderer;
    }
    int activations = 0;
    int deactivations = 0;
};

// A viewer that records the modifiers of its cursor queries and counts the frames it draws.
class CursorViewer : public KxOwViewer {
public:
    using KxOwViewer::KxOwViewer;
    // Records the flags first and then lets the viewer answer, so the cursor shown is still the
    // viewer's own choice.
    int32_t GetCursor(uint32_t flags) override {
        cursorFlags.push_back(flags);
        return KxOwViewer::GetCursor(flags);
    }
    void Paint(int32_t continueFlag) override {
        // Raised before the base class paints, so the count tells that a paint began, not that it
        // finished.
        ++paints;
        KxOwViewer::Paint(continueFlag);
    }
    std::vector<uint32_t> cursorFlags;
    int32_t paints = 0;
};

// Init and Term are those of the hardware renderer, because SessionRenderer forwards its work to
// it; the third function alone yields the substitute.
constexpr KxOwRendererComponent kSessionComponent = {
    [] { KxOwHardwareOpenGLRenderer::Init(); }, [] { KxOwHardwareOpenGLRenderer::Term(); },
    [] { return static_cast<KxOwRenderer*>(&SessionRenderer::Get()); }};

// A 300 x 200 host in a shown frame holding the render window of a viewer on a document.
class RenderWindowTest : public ::testing::Test {
protected:
    // Called by each test instead of from SetUp, so that a test can first write registry values or
    // fill viewSettings. The renderer entry is replaced before the host starts, and the document
    // and viewer are made after the host window is on the screen.
    void Start(bool sessionRenderer) {
        if (sessionRenderer) {
            m_previous = KxOwRendererManager::SetRendererComponent(KxOwRendererManager::eHardwareEntry,
                                                                   &kSessionComponent);
            // A flag of its own marks the replacement, so that TearDown restores the earlier entry
            // even if that entry was null.
            m_replaced = true;
        }
        KxUString language;
        m_host.Start(&language);
        KxOwMfcCB::SetCurrent(&callback);
        frame = new wxFrame(nullptr, wxID_ANY, "render", wxPoint(40, 40), wxSize(340, 260));
        host = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(300, 200));
        other = new wxWindow(frame, wxID_ANY, wxPoint(315, 10), wxSize(20, 20));
        frame->Show();
        // Simulated input goes to screen positions, so the window must have its place first. The
        // frame is asked for at x 40 with the host 10 further in, so an x of 0 means that the
        // position has not arrived yet.
        ASSERT_TRUE(KxTestWaitFor("the host window on the screen",
                                  [this] { return host->IsShownOnScreen() && host->GetScreenRect().x > 0; }));
        document = std::make_unique<KxOwDocument>(nullptr, false);
        viewer = std::make_unique<CursorViewer>(document.get(), host);
        viewer->Create();
        viewer->InstallNavigationState();
        viewer->Activate(nullptr);
        viewer->LayoutInParent();
        // Lets the events raised by showing and laying out the window run before the test body
        // looks at the viewer.
        KxTestSettle();
    }
    void TearDown() override {
        // Taken out first, so that the current callback is already null while the viewer and the
        // document are destroyed.
        KxOwMfcCB::SetCurrent(nullptr);
        // The pointer may be null here: a test may have reset it, or Start may have stopped at its
        // wait. The timers end before the viewer they belong to.
        if (viewer) viewer->StopTimers();
        viewer.reset();
        document.reset();
        if (frame) {
            // wx deletes a top-level window later, from its event loop, so the wait must come
            // before the host stops. The wait uses the pointer just to look it up in the list and
            // does not dereference it.
            frame->Destroy();
            KxTestWaitFor("the frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
        }
        application_testing::Host::Stop();
        // Put back after the host has stopped, mirroring Start, which replaced the entry before
        // the host ran.
        if (m_replaced)
            KxOwRendererManager::SetRendererComponent(KxOwRendererManager::eHardwareEntry, m_previous);
    }
    // The simulator takes screen positions. The render window is asked for anew each time because
    // a recreation replaces it.
    wxPoint Screen(int x, int y) const { return viewer->GetRenderWindow()->ClientToScreen(wxPoint(x, y)); }
    int32_t Tool() { return viewer->GetToolKernel()->GetCurrentTool(); }
    void SetTool(int32_t tool) { viewer->GetToolKernel()->SetCurrentTool(tool, nullptr, nullptr); }
    std::string LogSince(size_t start) { return KxTestLogText().substr(start); }
    // The left button pressed over the window while the space bar is held; the release lets both go.
    void PressLeftWithSpace() {
        // The pointer must be over the window before the press, and the space bar must be down
        // before the button. Each step settles, because simulated input comes back through the X
        // server and not within the call.
        input.MouseMove(Screen(100, 80));
        KxTestSettle();
        input.KeyDown(WXK_SPACE);
        KxTestSettle();
        input.MouseDown();
        KxTestSettle();
    }
    void ReleaseLeftAndSpace() {
        // The button goes up first, so the selection ends while the space bar is still held.
        input.MouseUp();
        KxTestSettle();
        input.KeyUp(WXK_SPACE);
        KxTestSettle();
    }
    // Draws a frame now and answers whether one was drawn.
    bool Draws() {
        const int32_t before = viewer->paints;
        viewer->Redraw(1);
        // Any difference will do, since one redraw may lead to more than one paint.
        return KxTestWaitFor("a frame drawn after the redraw", [&] { return viewer->paints != before; });
    }

    std::optional<view_settings_testing::Classes> viewSettings;  // started before the document when set
    application_testing::Host m_host;
    wxUIActionSimulator input;
    RecordingCallback callback;
    wxFrame* frame = nullptr;
    wxWindow* host = nullptr;
    wxWindow* other = nullptr;
    std::unique_ptr<KxOwDocument> document;
    // Declared after the document, so that member destruction would also end the viewer first.
    std::unique_ptr<CursorViewer> viewer;

private:
    const KxOwRendererComponent* m_previous = nullptr;
    bool m_replaced = false;
};

}  // namespace

TEST_F(RenderWindowTest, TheRenderWindowCoversItsHostAndIsTheDocumentsCurrentViewer) {
    Start(false);
    QuarloRenderWindow* window = viewer->GetRenderWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetParent(), host);
    EXPECT_EQ(window->GetViewer(), viewer.get());
    EXPECT_EQ(window->GetClientSize(), host->GetClientSize());
    EXPECT_EQ(KxOwGetClassHint(window), "QuarloRenderWindow");
    EXPECT_EQ(document->GetPrimaryViewer(), viewer.get());
    EXPECT_EQ(document->GetViewerCount(), 1);
    EXPECT_NE(viewer->GetTarget(), nullptr);
    EXPECT_TRUE(Draws());
    // The navigator's callback is the viewer's and goes back when the window goes.
    EXPECT_EQ(viewer->navigator->driverChangedData, viewer.get());
    // A child window is deleted at once by wx, so the checks below need no settling, and window
    // must not be used after this line. The viewer object lives on without it.
    window->Destroy();
    EXPECT_EQ(viewer->GetRenderWindow(), nullptr);
    EXPECT_EQ(viewer->GetWindow(), nullptr) << "nothing names the gone window";
    EXPECT_EQ(viewer->GetTarget(), nullptr);
    EXPECT_EQ(document->GetViewerCount(), 0);
    EXPECT_EQ(document->GetPrimaryViewer(), nullptr);
    // The data that InstallNavigationState replaced is back: the callback belongs to the
    // navigation window again.
    EXPECT_EQ(viewer->navigator->driverChangedData, viewer->GetNavWnd());
}

TEST_F(RenderWindowTest, TheStereoSettingsComeFromTheRegistryAndTheCallbackAnswersForTheWindow) {
    constexpr uint32_t kUser = KxURegistry::eUser;
    // Written before Start because a viewer reads these in its construction: the second viewer
    // below already holds 2.5 without a call to Create.
    KxURegistry::WriteDouble8("OpenGL", "Stereo Magnitude", 2.5, kUser);
    KxURegistry::WriteDouble8("OpenGL", "Stereo Balance", 0.25, kUser);
    KxURegistry::WriteDWord8("OpenGL", "Stereo Mode", 3, kUser);
    KxURegistry::WriteBool8("OpenGL", "Stereo Swap Eyes", true, kUser);
    Start(false);
    EXPECT_EQ(viewer->stereoMagnitude, 2.5);
    EXPECT_EQ(viewer->stereoBalance, 0.25);
    EXPECT_EQ(viewer->stereoMode, 3);
    EXPECT_EQ(viewer->stereoSwapEyes, 1);
    {
        // Without Create it has no render window, yet construction alone raises the document's
        // count from 1 to 2, and the end of this block lowers it again.
        KxOwViewer second(document.get(), host);
        EXPECT_EQ(second.stereoMagnitude, 2.5) << "read again by every viewer";
        EXPECT_EQ(document->GetViewerCount(), 2);
    }
    EXPECT_EQ(document->GetViewerCount(), 1) << "one without a window leaves the list too";

    EXPECT_EQ(viewer->ShouldInterrupt(), 0);
    // Changed between two calls to show that the viewer asks the callback each time and keeps no
    // earlier answer.
    callback.interrupt = 1;
    EXPECT_EQ(viewer->ShouldInterrupt(), 1);
    viewer->ShowStatusText(u"Node 3");
    EXPECT_EQ(callback.status, u"Node 3");
}

TEST_F(RenderWindowTest, ADifferingHeadlightChangeMakesTheNextPaintStartAfresh) {
    viewSettings.emplace();
    Start(false);
    KxOwApplication* application = KxOwApplication::Get();
    ASSERT_NE(application, nullptr);
    // The lock is local to the lambda, so the edit has ended by the time the change count is read.
    const auto setAmbient = [this](double ambient) {
        KxOpAutoLock lock =
            KxOpAutoLock::LockElementClass(KxOpHeadlightElement::GetClass(), document.get(), 0, nullptr);
        auto* element = static_cast<KxOpHeadlightElement*>(
            document->GetElementForEdit(KxOpHeadlightElement::GetClass()->index, lock.GetRegistration()));
        // A failed assertion leaves just the lambda, not the test around it.
        ASSERT_NE(element, nullptr);
        element->ambient = ambient;
    };
    // Brings the element to the value the viewer draws with before the count is read, so that a
    // change made here is not counted.
    setAmbient(viewer->ambient);
    uint32_t before = application->GetChangeCount();
    setAmbient(viewer->ambient);
    EXPECT_EQ(application->GetChangeCount(), before) << "the same value";
    // The notification compares the element with the viewer's own value; being 0.25 off raises the
    // count by exactly one.
    setAmbient(viewer->ambient + 0.25);
    EXPECT_EQ(application->GetChangeCount(), before + 1);
}

TEST_F(RenderWindowTest, SpaceWithALeftPressSelectsByRectangleOnlyUnderTheSelectTool) {
    Start(false);
    // Key events go to the focused window, so without the focus the space bar would not reach the
    // viewer.
    viewer->GetRenderWindow()->SetFocus();
    // Under tool 1 the press switches to tool 100 until the release; under tool 609 the same input
    // leaves the tool alone.
    const struct {
        int32_t tool;
        int32_t during;
    } cases[] = {{1, 100}, {609, 609}};
    for (const auto& c : cases) {
        SetTool(c.tool);
        PressLeftWithSpace();
        // A loaded machine may hand the press over after the events settled.
        KxTestWaitFor("the tool during the press", [&] { return Tool() == c.during; });
        EXPECT_EQ(Tool(), c.during) << c.tool;
        ReleaseLeftAndSpace();
        KxTestWaitFor("the tool after the release", [&] { return Tool() == c.tool; });
        EXPECT_EQ(Tool(), c.tool);
    }
}

TEST_F(RenderWindowTest, ARightClickWithoutMovementAsksForTheContextMenuAtThePressPoint) {
    Start(false);
    input.MouseMove(Screen(120, 90));
    KxTestSettle();
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    KxTestSettle();
    ASSERT_EQ(callback.menus.size(), 1u);
    EXPECT_EQ(callback.menus[0], Screen(120, 90));
    input.MouseDown(wxMOUSE_BTN_RIGHT);
    KxTestSettle();
    // Press at x 120, release at x 121: the single pixel already makes it a drag, so the count of
    // menus stays at the one from the click above.
    input.MouseMove(Screen(121, 90));
    KxTestSettle();
    input.MouseUp(wxMOUSE_BTN_RIGHT);
    KxTestSettle();
    EXPECT_EQ(callback.menus.size(), 1u) << "a drag of one pixel opens none";
    EXPECT_EQ(callback.rightDowns, 0) << "the viewer consumes the press";
}

TEST_F(RenderWindowTest, AMessageAHandlerConsumesReachesNothingElse) {
    Start(false);
    ConsumingHandler handler;
    document->GetHandlers().PushBack(&handler);
    // Under tool 1 a press with the space bar held would switch to tool 100, so an unchanged tool
    // proves that the handler stopped it.
    SetTool(1);
    PressLeftWithSpace();
    EXPECT_EQ(handler.consumed, 1);
    EXPECT_EQ(Tool(), 1) << "the press never reached the viewer";
    ReleaseLeftAndSpace();
    // The list holds a pointer to a local object, so it is emptied before that object goes out of
    // scope.
    document->GetHandlers().Resize(0);
}

TEST_F(RenderWindowTest, WithTheProgramsRenderersALockOnlyLogs) {
    Start(false);
    const size_t start = KxTestLogText().size();
    viewer->OnSessionChange(7);
    const std::string name = document->GetCurrentRenderer()->GetName();
    // Compared as a whole, so any further line logged by the lock would fail the test.
    EXPECT_EQ(LogSince(start),
              "session change: session locked!\n"
              "session change: do not need to recreate viewer, as the driver is " +
                  name);
    EXPECT_FALSE(KxOwViewer::AreViewersDestroyed());
    EXPECT_NE(viewer->GetTarget(), nullptr);
}

TEST_F(RenderWindowTest, ARendererThatAsksTearsTheViewersDownOnLockAndBuildsThemOnUnlock) {
    Start(true);
    // Makes sure the replacement took effect; with the ordinary renderer the lock below would tear
    // nothing down.
    ASSERT_EQ(document->GetCurrentRenderer(), &SessionRenderer::Get());
    ASSERT_TRUE(Draws());
    const auto has = [this](size_t start, const char* line) {
        return LogSince(start).find(line) != std::string::npos;
    };
    size_t start = KxTestLogText().size();
    viewer->OnSessionChange(7);
    EXPECT_TRUE(has(start, "session change: destroy viewers!\n"));
    EXPECT_TRUE(KxOwViewer::AreViewersDestroyed());
    EXPECT_EQ(document->GetRecreateEvent()->flag, 1);
    EXPECT_EQ(viewer->GetTarget(), nullptr);
    EXPECT_EQ(document->GetCurrentRenderer(), nullptr);
    // A lower bound, as the count belongs to the one shared renderer and may hold earlier
    // deactivations.
    EXPECT_GE(SessionRenderer::Get().deactivations, 1);
    start = KxTestLogText().size();
    // The process-wide mark is already set, so a second lock is logged and otherwise ignored. The
    // second unlock further down is ignored in the same way once the mark is cleared.
    viewer->OnSessionChange(7);
    EXPECT_TRUE(has(start, "session change: ignore this destroy!\n"));
    start = KxTestLogText().size();
    viewer->OnSessionChange(8);
    EXPECT_TRUE(has(start, "session change: recreate viewers!\n"));
    EXPECT_FALSE(KxOwViewer::AreViewersDestroyed());
    EXPECT_EQ(document->GetRecreateEvent()->flag, 0);
    EXPECT_NE(viewer->GetTarget(), nullptr);
    EXPECT_TRUE(Draws()) << "the viewer draws again";
    start = KxTestLogText().size();
    viewer->OnSessionChange(8);
    EXPECT_TRUE(has(start, "session change: ignore this create!\n"));
    start = KxTestLogText().size();
    viewer->OnSessionChange(5);
    EXPECT_EQ(LogSince(start), "un-handled session change: 5 \n");
}

TEST_F(RenderWindowTest, RecreationReplacesTheWindowAndAZeroSizeBecomesOnePixel) {
    Start(false);
    QuarloRenderWindow* old = viewer->GetRenderWindow();
    // The old window gets the focus so that the check below can show it passing to the
    // replacement.
    old->SetFocus();
    KxTestSettle();
    // Phase 1 takes the window down and phase 0 builds the new one, so the calls must come as a
    // pair in this order.
    document->NotifyViewersRecreate(1);
    document->NotifyViewersRecreate(0);
    QuarloRenderWindow* replaced = viewer->GetRenderWindow();
    ASSERT_NE(replaced, nullptr);
    EXPECT_NE(replaced, old);
    EXPECT_EQ(host->GetChildren().size(), 1u) << "the old window is gone";
    EXPECT_EQ(KxOwGetClassHint(replaced), "QuarloRenderWindow");
    KxTestSettle();
    EXPECT_EQ(wxWindow::FindFocus(), replaced);
    EXPECT_NE(viewer->GetTarget(), nullptr);
    EXPECT_TRUE(Draws());

    // The layout gives the render window the host's 0 x 0. Recreation finds that size, logs it and
    // builds the new window with 1 x 1.
    host->SetSize(0, 0);
    viewer->LayoutInParent();
    const size_t start = KxTestLogText().size();
    document->NotifyViewersRecreate(1);
    document->NotifyViewersRecreate(0);
    EXPECT_NE(
        LogSince(start).find("KxOwViewer::OnRecreateWindow, invalid dimension (0, 0)\n"
                             "KxOwViewer::OnRecreateWindow, invalid dimension, then resize width/height to "
                             "(1, 1)\n"),
        std::string::npos);
    ASSERT_NE(viewer->GetRenderWindow(), nullptr);
    EXPECT_EQ(viewer->GetRenderWindow()->GetSize(), wxSize(1, 1));
}

TEST_F(RenderWindowTest, ARecreationWhileTheFrameIsHiddenDrawsOnceItIsShown) {
    Start(false);
    frame->Hide();
    KxTestSettle();
    document->NotifyViewersRecreate(1);
    document->NotifyViewersRecreate(0);
    QuarloRenderWindow* window = viewer->GetRenderWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_NE(KxOwRealiseWindow(window), 0u);
    EXPECT_EQ(KxOwGetClassHint(window), "QuarloRenderWindow");
    EXPECT_NE(viewer->GetTarget(), nullptr);
    // Read after the recreation and just before the frame is shown, so that paints from earlier
    // steps do not satisfy the wait.
    const int32_t before = viewer->paints;
    frame->Show();
    KxTestWaitFor("a frame drawn once the frame is shown", [&] { return viewer->paints != before; });
}

TEST_F(RenderWindowTest, ABusyDocumentsPaintDrawsNothingAndAsksForARedraw) {
    Start(false);
    ASSERT_TRUE(Draws());
    const int32_t before = viewer->paints;
    document->RaiseBusyDepth();
    // Cleared so that the bit 2 awaited below can come from the refused paint and not from an
    // earlier request.
    viewer->pendingRedraw = 0;
    viewer->GetRenderWindow()->Refresh();
    KxTestWaitFor("the busy paint to ask for a redraw", [this] { return (viewer->pendingRedraw & 2) != 0; });
    EXPECT_EQ(viewer->paints, before);
    document->LowerBusyDepth();
    // The test asks for no redraw of its own here; the request left by the busy paint must bring
    // the frame.
    KxTestWaitFor("a frame drawn once the document is no longer busy",
                  [&] { return viewer->paints != before; });
}

TEST_F(RenderWindowTest, TheCursorQueryPassesShiftAsOneAndControlAsFour) {
    Start(false);
    const struct {
        int key;
        uint32_t flags;
    } cases[] = {{0, 0}, {WXK_SHIFT, 1}, {WXK_CONTROL, 4}};
    int step = 0;
    for (const auto& c : cases) {
        if (c.key) input.KeyDown(c.key);
        KxTestSettle();
        // Cleared after the key has settled, so that queries caused by the key press itself are
        // not taken for those of the move.
        viewer->cursorFlags.clear();
        // Each round goes to a new place, x 60, 70 and then 80, because a pointer that stays put
        // would send no movement.
        input.MouseMove(Screen(60 + 10 * step++, 60));
        KxTestSettle();
        ASSERT_FALSE(viewer->cursorFlags.empty()) << c.flags;
        EXPECT_EQ(viewer->cursorFlags.back(), c.flags);
        if (c.key) input.KeyUp(c.key);
        KxTestSettle();
    }
}

TEST_F(RenderWindowTest, MessagesAfterTheDocumentIsGoneGoOnToTheToolkit) {
    Start(false);
    QuarloRenderWindow* window = viewer->GetRenderWindow();
    viewer->StopTimers();
    // The reverse of the usual order: the viewer outlives its document and must answer input and
    // paints without it.
    document.reset();
    EXPECT_EQ(viewer->GetDocument(), nullptr);
    input.MouseMove(Screen(50, 50));
    input.MouseClick();
    input.MouseClick(wxMOUSE_BTN_RIGHT);
    window->Refresh();
    KxTestSettle();
    EXPECT_TRUE(callback.menus.empty());
    // The viewer takes its render window along, which leaves the host without children. TearDown
    // then finds both pointers null and skips the viewer.
    viewer.reset();
    EXPECT_EQ(host->GetChildren().size(), 0u);
}

}  // namespace render_window_gui_test
