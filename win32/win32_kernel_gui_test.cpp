// The Win32 kernel with real wx windows: the recreation bracket, picking a viewer window with
// simulated input, and the dispatch to the Win32 handlers.
#include <gtest/gtest.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <functional>
#include <string>
#include <vector>

#include "graphics/opengl/context_watcher.h"
#include "kernel/auto_lock.h"
#include "kernel/input_handler.h"
#include "kernel/state_hooks.h"
#include "kernel/state_watcher.h"
#include "runtime/option_set.h"
#include "testing/gui_pump.h"
#include "testing/log_capture.h"
#include "testing/osmesa_viewer.h"
#include "win32/cursor_table.h"
#include "win32/tooltip_window.h"
#include "win32/win32_handler.h"
#include "win32/win32_kernel.h"
#include "win32/win32_kernel_testing.h"
#include "win32/win32_kernel_viewer.h"

namespace win32_kernel_gui_test {

using namespace win32_kernel_testing;
using Log = std::vector<std::string>;

// A viewer of the window layer that records the recreation phases it is told of.
class PhaseViewer : public KxOmWin32KernelViewerEx {
public:
    // The log is borrowed from the fixture, which declares it before the viewers, so it outlives
    // them.
    PhaseViewer(KxOpKernel* kernel, std::string name, Log* log)
        : KxOmWin32KernelViewerEx(kernel), m_name(std::move(name)), m_log(log) {}
    // Empty, so status text sent to this viewer goes nowhere and leaves no trace in the log.
    void ShowStatusText(const char16_t*) override {}
    // Logs before handing on to the base, so the log shows the order in which viewers are told.
    // The base call must stay: it is what drops the tooltip window in phase 1, which several tests
    // check.
    void OnRecreateWindow(int32_t phase) override {
        m_log->push_back(m_name + " phase " + std::to_string(phase));
        KxOmWin32KernelViewerEx::OnRecreateWindow(phase);
    }

private:
    std::string m_name;
    Log* m_log;
};
using Viewer = KxTestOSMesaHost<PhaseViewer>;

// A document whose viewers are the ones a test lists, as the application's document lists its
// render windows.
class ViewersDocument : public KxOmWin32Kernel {
public:
    using KxOmWin32Kernel::KxOmWin32Kernel;
    // Empties the list first, so entries left from an earlier call do not double up. The order
    // given here is the order NotifyViewersRecreate follows, which is why A comes before B in the
    // expected log.
    void GetViewers(KxUPtrVector<KxOpKernelViewer>* out) override {
        out->Resize(0);
        for (KxOpKernelViewer* viewer : viewers) out->PushBack(viewer);
    }
    std::vector<KxOpKernelViewer*> viewers;
};

// Writes each call of the notify hook to the shared log. Query answers false, and the recreation
// still goes on to Begin, as the expected log shows.
class RecordingNotifyHook : public KxOpNotifyHook {
public:
    explicit RecordingNotifyHook(Log* log) : m_log(log) {}
    void Begin(void*, void*, void*) override { m_log->push_back("hook begin"); }
    void End(void*, void*, void*) override { m_log->push_back("hook end"); }
    bool Query(void*, void*, void*) override {
        m_log->push_back("hook query");
        return false;
    }

private:
    Log* m_log;
};

// Stands in the context watcher list only to mark when the contexts are reported lost, so that
// moment can be placed against the window phases.
class RecordingContextCache : public KxOglContextCache {
public:
    explicit RecordingContextCache(Log* log) : m_log(log) {}
    void OnContextLost() override { m_log->push_back("contexts lost"); }

private:
    Log* m_log;
};

// Logs the flag as it stands when the notification arrives. The kernel must therefore set the flag
// before it raises the event, or the log would show the value of the previous phase.
class RecreateWatcher : public KxOpStateWatcher {
public:
    RecreateWatcher(KxOmWin32Kernel* kernel, Log* log)
        : KxOpStateWatcher(kernel, 0), m_kernel(kernel), m_log(log) {
        // Watches the event object itself, so only the kernel's recreate event is asked for, not
        // every change in the kernel.
        AddObjectWatch(kernel->GetRecreateEvent());
    }
    void Notify(uint32_t, int32_t) override {
        m_log->push_back("event flag " + std::to_string(m_kernel->GetRecreateEvent()->flag));
    }

private:
    KxOmWin32Kernel* m_kernel;
    Log* m_log;
};

// Runs a step from the event loop a little later, as a user's input would come.
class Later : public wxEvtHandler {
public:
    // The timer is owned by this handler and stops when the object is destroyed, so a step that is
    // not yet due is dropped at the end of its scope. Steps capture locals by reference, so a
    // Later has to be declared after what its step uses.
    Later(int32_t ms, std::function<void()> step) : m_step(std::move(step)), m_timer(this) {
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_step(); });
        m_timer.StartOnce(ms);
    }

private:
    std::function<void()> m_step;
    wxTimer m_timer;
};

// Two 200 x 100 windows A and B side by side in a shown frame, each the window of a viewer of
// one document.
class KxOmWin32KernelWindows : public testing::Test {
protected:
    // Builds the windows first, then the viewers, then ties each viewer to its window and lists
    // both in the document. Tests may rely on A being first in that list.
    void SetUp() override {
        KxOglContextWatcher::Init();
        frame = new wxFrame(nullptr, wxID_ANY, "viewers", wxPoint(40, 40), wxSize(480, 200));
        a = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(200, 100));
        b = new wxWindow(frame, wxID_ANY, wxPoint(240, 10), wxSize(200, 100));
        frame->Show();
        // Simulated input works in screen coordinates, so the tests cannot start until the window
        // system has shown and placed the frame.
        ASSERT_TRUE(KxTestWaitFor("windows A and B on the screen",
                                  [this] { return a->IsShownOnScreen() && b->GetScreenRect().x > 0; }));
        KxTestSettle();
        viewerA = std::make_unique<Viewer>(200, 100, &document, "A", &log);
        viewerB = std::make_unique<Viewer>(200, 100, &document, "B", &log);
        viewerA->SetWindow(a);
        viewerB->SetWindow(b);
        document.viewers = {viewerA.get(), viewerB.get()};
    }
    // Viewers go before the frame because they hold pointers to its child windows, and the context
    // watcher ends last.
    void TearDown() override {
        viewerA.reset();
        viewerB.reset();
        frame->Destroy();
        // Destroy only schedules the deletion of a top-level window. Pumping events until the
        // frame has left the list keeps it from lingering into the next test.
        KxTestWaitFor("the frame destroyed", [this] { return !wxTopLevelWindows.Find(frame); });
        KxOglContextWatcher::Term();
    }

    // Member order matters: components is constructed before the document and destroyed after it,
    // and the log is there before any viewer that writes to it.
    KernelComponents components;
    ViewersDocument document{nullptr, false};
    Log log;
    wxFrame* frame = nullptr;
    wxWindow* a = nullptr;
    wxWindow* b = nullptr;
    std::unique_ptr<Viewer> viewerA;
    std::unique_ptr<Viewer> viewerB;
};

TEST_F(KxOmWin32KernelWindows, RecreationTellsHookEventContextsAndViewersInOrderAndDropsTheTooltip) {
    RecordingNotifyHook hook(&log);
    ASSERT_TRUE(KxOpSetNotifyHook(&hook));
    RecordingContextCache cache(&log);
    KxOglContextWatcher::AddWatcher(KxOglContextWatcher::GetWatchers(), &cache);
    RecreateWatcher watcher(&document, &log);
    viewerA->EnsureTooltipWindow();
    // A weak reference turns null when the window is really deleted. It shows that the recreation
    // destroys the tooltip, not merely that the viewer has forgotten it.
    wxWeakRef<KxOmWin32TooltipWindow> tooltip(viewerA->GetTooltipWindow());
    ASSERT_TRUE(tooltip);

    document.BeginRecreateViewerWindows();
    EXPECT_FALSE(tooltip);
    EXPECT_EQ(viewerA->GetTooltipWindow(), nullptr);
    document.EndRecreateViewerWindows();
    // The hook encloses the event, and the event encloses the viewers. Contexts are reported lost
    // before any viewer hears phase 1, and phase 0 runs in list order again, A then B, not
    // reversed.
    const Log expected = {"hook query", "hook begin", "event flag 1", "contexts lost", "A phase 1",
                          "B phase 1",  "A phase 0",  "B phase 0",    "event flag 0",  "hook end"};
    EXPECT_EQ(log, expected);
    // The cache and the hook are locals registered in places that outlive this test, so both
    // registrations are undone before they go out of scope.
    KxOglContextWatcher::RemoveWatcher(KxOglContextWatcher::GetWatchers(), &cache);
    KxOpSetNotifyHook(nullptr);
}

// Records every key and pointer event that reaches a window.
class InputRecorder {
public:
    // Counts the events and skips each one, so the window's normal handling goes on as if nobody
    // listened. Tests set seen back to 0 after their own preparation.
    explicit InputRecorder(wxWindow* window) {
        auto mouse = [this](wxMouseEvent& event) {
            ++seen;
            event.Skip();
        };
        auto key = [this](wxKeyEvent& event) {
            ++seen;
            event.Skip();
        };
        window->Bind(wxEVT_LEFT_DOWN, mouse);
        window->Bind(wxEVT_LEFT_UP, mouse);
        window->Bind(wxEVT_MOTION, mouse);
        window->Bind(wxEVT_RIGHT_DOWN, mouse);
        window->Bind(wxEVT_RIGHT_UP, mouse);
        window->Bind(wxEVT_KEY_DOWN, key);
        window->Bind(wxEVT_KEY_UP, key);
        window->Bind(wxEVT_CHAR, key);
    }
    int32_t seen = 0;
};

TEST_F(KxOmWin32KernelWindows, APickTakesTheViewerUnderTheReleaseWithEdgesIncluded) {
    KxOmWin32Cursor::Init();
    // The folder does not exist, yet entry 10 must still give a cursor, so the test needs no
    // cursor files.
    KxOmWin32CursorTable::Get()->Load(u"/nonexistent");
    const wxCursor* pickCursor = KxOmWin32CursorTable::Get()->GetCursor(10);
    ASSERT_NE(pickCursor, nullptr);
    InputRecorder recorder(a);
    wxUIActionSimulator simulator;
    struct Case {
        const char* name;
        wxWindow* target;
        wxPoint client;
        Viewer* viewer;
        int32_t x;
        int32_t y;
    };
    // The expected y counts from the bottom row: client row 20 in a height of 100 gives 100 - 1 -
    // 20 = 79. Client (200, 100) lies one step past the last column and row, still counts as
    // inside, and gives y = -1. Frame x 225 falls in the gap between A, which ends at 210, and B,
    // which starts at 240.
    const Case cases[] = {
        {"client (10, 20) of A", a, wxPoint(10, 20), viewerA.get(), 10, 79},
        {"bottom-right edge of B", b, wxPoint(200, 100), viewerB.get(), 200, -1},
        {"the frame between them", frame, wxPoint(225, 30), nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the pointer near its goal before the pick and lets that motion drain, so the count
        // set to 0 below covers only input sent during the pick.
        simulator.MouseMove(c.target->ClientToScreen(c.client) + wxPoint(0, 0));
        KxTestSettle();
        recorder.seen = 0;
        bool cursorShown = false;
        // PickViewerWindow blocks in its own event loop, so the click must come from a timer that
        // fires inside that loop. The cursor is compared there too, since it is set only while the
        // pick runs.
        Later release(30, [&] {
            cursorShown = a->GetCursor().IsSameAs(*pickCursor);
            simulator.MouseMove(c.target->ClientToScreen(c.client));
            simulator.MouseDown();
            simulator.MouseUp();
        });
        // A capture taken elsewhere ends a pick whose release never came.
        Later stuck(kKxTestWaitMs, [&] {
            ADD_FAILURE() << "the pick did not end on the release";
            b->CaptureMouse();
        });
        // No case expects -7, so an output that the pick failed to write shows up as a mismatch.
        int32_t x = -7;
        int32_t y = -7;
        EXPECT_EQ(document.PickViewerWindow(a, &x, &y), c.viewer);
        if (c.viewer) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
        EXPECT_TRUE(cursorShown);
        EXPECT_FALSE(a->HasCapture());
        // The pick must also put the earlier cursor back, whether or not a viewer was found.
        EXPECT_FALSE(a->GetCursor().IsSameAs(*pickCursor));
        // Only the fallback above leaves B with the capture; letting go of it here keeps a failed
        // case from spoiling the next one.
        if (b->HasCapture()) b->ReleaseMouse();
        // Lets input that is still queued arrive before the count is read; a zero read too early
        // would prove nothing.
        KxTestSettle();
        EXPECT_EQ(recorder.seen, 0);
    }
    KxOmWin32Cursor::Term();
}

TEST_F(KxOmWin32KernelWindows, EscapeOrACaptureTakenByAnotherWindowCancelsThePick) {
    InputRecorder recorder(a);
    wxUIActionSimulator simulator;
    simulator.MouseMove(a->ClientToScreen(wxPoint(50, 50)));
    KxTestSettle();
    // Simulated keys go to the window with the focus, so without this the recorder would miss keys
    // for the wrong reason.
    a->SetFocus();
    KxTestWaitFor("the focus on A", [this] { return a->HasFocus(); });
    KxTestSettle();
    recorder.seen = 0;
    int32_t x = 0;
    int32_t y = 0;
    // Should a cancel not come, a release over A ends the pick with A.
    auto releaseOverA = [&] {
        simulator.MouseMove(a->ClientToScreen(wxPoint(10, 10)));
        simulator.MouseClick();
    };
    {
        // Declared inside the block, so its timer stops when this half ends and cannot click
        // during the second pick.
        Later fallback(kKxTestWaitMs, releaseOverA);
        // Escape's own release comes after the pick has ended and reaches the window as usual.
        int32_t seenBeforeEscape = -1;
        Later escape(30, [&] {
            simulator.Char('x');
            simulator.MouseMove(a->ClientToScreen(wxPoint(60, 40)));
            // Pumps inside the pick, so the typed key and the motion are dispatched while the pick
            // still filters them. The count is then taken before Escape is sent.
            KxTestSettle();
            seenBeforeEscape = recorder.seen;
            simulator.Char(WXK_ESCAPE);
        });
        EXPECT_EQ(document.PickViewerWindow(a, &x, &y), nullptr);
        EXPECT_FALSE(a->HasCapture());
        // The variable starts at -1, so this also fails when the timer step did not run at all.
        EXPECT_EQ(seenBeforeEscape, 0);
    }
    {
        Later fallback(kKxTestWaitMs, releaseOverA);
        // Taking the capture for B makes A lose it, which has to end the pick without any key or
        // click.
        Later capture(30, [&] { b->CaptureMouse(); });
        EXPECT_EQ(document.PickViewerWindow(a, &x, &y), nullptr);
        // The cancelled pick must leave the new holder's capture alone; it may give up only its
        // own.
        ASSERT_TRUE(b->HasCapture());
        b->ReleaseMouse();
        // wx hands the capture back to the window that held it before.
        if (a->HasCapture()) a->ReleaseMouse();
    }
}

// Writes each call with its arguments to the shared log and gives one fixed answer: 0 lets the
// next handler see the call, and 1 consumes it. OnSize returns nothing, so it has no way to stop
// the round.
class RecordingHandler : public KxOmWin32Handler {
public:
    RecordingHandler(std::string name, Log* log, int32_t answer)
        : m_name(std::move(name)), m_log(log), m_answer(answer) {}
    int32_t OnRightButtonDown(KxOmWin32KernelViewer*, uint32_t keyState, int32_t x, int32_t y,
                              int32_t doubleClick) override {
        Record("right down", {int32_t(keyState), x, y, doubleClick});
        return m_answer;
    }
    int32_t OnContextMenu(KxOmWin32KernelViewer*, uintptr_t wParam, int32_t x, int32_t y) override {
        Record("context menu", {int32_t(wParam), x, y});
        return m_answer;
    }
    void OnSize(KxOmWin32KernelViewer*, uint32_t sizeType, int32_t width, int32_t height) override {
        Record("size", {int32_t(sizeType), width, height});
    }
    int32_t OnWindowMessage(KxOmWin32KernelViewer*, const KxOmWin32Message& message) override {
        // GetX and GetY unpack the position from lParam, so the log also proves that packing and
        // unpacking agree.
        Record("message", {int32_t(message.kind), message.GetX(), message.GetY()});
        return m_answer;
    }
    int32_t OnRightButtonUp(KxOmWin32KernelViewer*, uint32_t keyState, int32_t x, int32_t y) override {
        Record("right up", {int32_t(keyState), x, y});
        return m_answer;
    }

private:
    // Joins the name, the call and the values with single spaces, for example "first right down 2
    // 5 6 1". The expected log relies on this exact form.
    void Record(const char* what, std::initializer_list<int32_t> values) {
        std::string line = m_name + " " + what;
        for (int32_t v : values) line += " " + std::to_string(v);
        m_log->push_back(line);
    }
    std::string m_name;
    Log* m_log;
    int32_t m_answer;
};

TEST_F(KxOmWin32KernelWindows, TheFirstHandlerThatAnswersConsumesAndSizesReachEveryHandler) {
    RecordingHandler first("first", &log, 0);
    RecordingHandler second("second", &log, 1);
    RecordingHandler third("third", &log, 1);
    // The order of insertion is the order of dispatch. The first answers 0, the second answers 1
    // and ends the round, so the third shows up only for the size.
    document.GetHandlers().PushBack(&first);
    document.GetHandlers().PushBack(&second);
    document.GetHandlers().PushBack(&third);
    EXPECT_EQ(viewerA->OnRightButtonDown(2, 5, 6, 1), 1);
    EXPECT_EQ(viewerA->OnContextMenu(9, 7, 8), 1);
    EXPECT_EQ(viewerA->OnRightButtonUp(2, 5, 6), 1);
    KxOmWin32Message move;
    move.window = a;
    move.kind = KxOmWin32Message::eMouseMove;
    // A negative x must survive the packing: -3 comes back as -3, not as a large positive number.
    move.lParam = KxOmWin32Message::MakePoint(-3, 40);
    EXPECT_EQ(viewerA->OnWindowMessage(move), 1);
    viewerA->OnSize(0, 200, 100);
    const Log expected = {
        "first right down 2 5 6 1",  "second right down 2 5 6 1", "first context menu 9 7 8",
        "second context menu 9 7 8", "first right up 2 5 6",      "second right up 2 5 6",
        "first message 512 -3 40",   "second message 512 -3 40",  "first size 0 200 100",
        "second size 0 200 100",     "third size 0 200 100"};
    EXPECT_EQ(log, expected);
    // Takes the local handlers out of the document before they go out of scope, and sets up the
    // last check: with no handler listed, the viewer answers 0.
    document.GetHandlers().Resize(0);
    log.clear();
    EXPECT_EQ(viewerA->OnRightButtonDown(0, 1, 1, 0), 0);
    EXPECT_EQ(viewerA->OnWindowMessage(move), 0);
}

TEST_F(KxOmWin32KernelWindows, IdleInAnEditLockWarnsOnlyWhileNoWindowHasTheCapture) {
    const std::string warning =
        "Warning: Still editing during idle time (edit count > 0) without capturing mouse\n";
    // Counts every occurrence in the whole captured log by searching on from one character past
    // the last hit.
    auto count = [&] {
        const std::string text = KxTestLogText();
        int32_t n = 0;
        for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1)) ++n;
        return n;
    };
    // The log may already hold this warning from earlier, so the checks compare against a starting
    // count and not against 0.
    const int32_t before = count();
    document.Idle();
    EXPECT_EQ(count(), before);
    {
        // The lock lasts to the end of this block. The check below makes sure it was really
        // registered, since without a lock no warning could be expected.
        KxOpAutoLock lock = KxOpAutoLock::LockMask(&document, 0x1, nullptr);
        ASSERT_NE(lock.GetRegistration(), nullptr);
        document.Idle();
        EXPECT_EQ(count(), before + 1);
        // The lock is still held here, so the unchanged count shows that the capture alone
        // silences the warning.
        a->CaptureMouse();
        document.Idle();
        EXPECT_EQ(count(), before + 1);
        a->ReleaseMouse();
    }
    // Neither lock nor capture is left, so the idle step must be silent again.
    document.Idle();
    EXPECT_EQ(count(), before + 1);
}

TEST_F(KxOmWin32KernelWindows, PointerPositionsCountYFromTheBottomOfTheWindow) {
    // Height 100 and y = 20 from the bottom give client row 100 - 1 - 20 = 79. Reading the
    // position back must return 20, so the two conversions are inverse.
    EXPECT_TRUE(viewerA->SetPointerPosition(30, 20));
    // The pointer moves through the window system, so its new place is waited for before it is
    // read.
    KxTestWaitFor("the pointer at (30, 79) of A",
                  [this] { return a->ScreenToClient(wxGetMousePosition()) == wxPoint(30, 79); });
    int32_t x = 0;
    int32_t y = 0;
    EXPECT_TRUE(viewerA->GetPointerPosition(&x, &y));
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 20);
    // With no window there is nothing to measure from, and both calls answer false.
    viewerB->SetWindow(nullptr);
    EXPECT_FALSE(viewerB->SetPointerPosition(1, 1));
    EXPECT_FALSE(viewerB->GetPointerPosition(&x, &y));
}

TEST_F(KxOmWin32KernelWindows, TheTooltipHidesAfterTheAutopopOptionOrTheLongestDelayForZero) {
    struct Case {
        int32_t option;
        int32_t delay;
    };
    // 0 selects the longest delay, 65535 ms, while other values pass through unchanged, down to 1
    // ms.
    for (const Case& c : {Case{0, 65535}, Case{1500, 1500}, Case{1, 1}}) {
        SCOPED_TRACE(c.option);
        ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("general.overrides.tooltips.autopop", c.option));
        viewerA->EnsureTooltipWindow();
        ASSERT_NE(viewerA->GetTooltipWindow(), nullptr);
        EXPECT_EQ(viewerA->GetTooltipWindow()->GetAutopopDelay(), c.delay);
        EXPECT_EQ(viewerA->GetTooltipWindow()->GetToolRect(), wxRect(0, 0, 200, 100));
        // Phase 1 drops the tooltip window, so the next case starts without one and gets a window
        // made under its own option value.
        viewerA->OnRecreateWindow(1);
        EXPECT_EQ(viewerA->GetTooltipWindow(), nullptr);
    }
}

TEST_F(KxOmWin32KernelWindows, AnOptionsChangeCopiesTheDisplayOptionsIntoTheViewersRenderSettings) {
    struct Option {
        const char* path;
        double value;
        bool isBool;
        bool isDouble;
    };
    const Option options[] = {
        {"interface.display.stress_scaling", 3.5, false, true},
        {"interface.display.transparency.interactive", 1, true, false},
        {"interface.display.transparency.overhead_adjust", 0, true, false},
        {"interface.display.primitives.point_size", 4, false, false},
        {"interface.display.primitives.snap_size", 7, false, false},
        {"interface.display.primitives.line_size", 2, false, false},
        {"interface.display.graphics.sw_occlusion_culling", 1, true, false},
        {"interface.display.graphics.occlusion_culling", 1, true, false},
    };
    std::vector<const char*> defined;
    for (const Option& o : options) {
        SCOPED_TRACE(o.path);
        KxUData value;
        // An option is defined only when it is missing, and its path is noted so that exactly
        // those are removed again at the end.
        if (!KxUOptionSet::TryGetGlobalValue(o.path, &value)) {
            defined.push_back(o.path);
            if (o.isBool) KxUOptionSet::DefineGlobalBool(o.path, false, 0, 0, nullptr, nullptr);
            if (o.isDouble) KxUOptionSet::DefineGlobalDouble(o.path, 1.0, 0, 0, nullptr, nullptr);
            if (!o.isBool && !o.isDouble) KxUOptionSet::DefineGlobalInt32(o.path, 1, 0, 0, nullptr, nullptr);
        }
        // The setter has to match the type of the option; with both flags false the value is set
        // as an int32.
        bool set = o.isBool     ? KxUOptionSet::SetGlobalBool(o.path, o.value != 0)
                   : o.isDouble ? KxUOptionSet::SetGlobalDouble(o.path, o.value)
                                : KxUOptionSet::SetGlobalInt32(o.path, int32_t(o.value));
        ASSERT_TRUE(set);
    }
    // The option holds 0, so the field is first set to 1. Otherwise a copy that did not happen
    // would look the same as one that did.
    viewerA->overheadAdjust = 1;
    viewerA->Notify(0x4000, 0);
    EXPECT_DOUBLE_EQ(viewerA->renderTraversal.detailScaleMax, 3.5);
    EXPECT_EQ(viewerA->transparentInteractive, 1);
    EXPECT_EQ(viewerA->overheadAdjust, 0);
    // The three sizes are int32 options but land in the viewer as floats, so 4 becomes 4.0f.
    EXPECT_EQ(viewerA->pointSize, 4.0f);
    EXPECT_EQ(viewerA->snapSize, 7.0f);
    EXPECT_EQ(viewerA->lineSize, 2.0f);
    EXPECT_EQ(viewerA->softwareOcclusion, 1);
    EXPECT_EQ(viewerA->hardwareOcclusion, 1);
    for (const char* path : defined) KxUOptionSet::RemoveGlobalOption(path);
}

// An input handler with one tooltip item over the left half of the view.
class LeftHalfTips : public KxOpInputHandler {
public:
    // The returned pointer identifies the item. It is the same for x from 0 to 99, so moves within
    // the left half stay on one item; from x = 100 on, null means there is none.
    void* GetTooltip(KxOpKernelToolViewer*, int32_t x, int32_t, KxUString* out) override {
        if (x >= 100) return nullptr;
        out->Assign(u"Pipe 7");
        return this;
    }
};

TEST_F(KxOmWin32KernelWindows, HoveringAnItemShowsItsTipAfterTheDelayAndMovingOffHidesIt) {
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("general.overrides.tooltips.autopop", 0));
    LeftHalfTips tips;
    document.GetFirstHandlers()->PushBack(&tips);
    wxPoint relayed(-1, -1);
    // The plain wxWindow of the fixture does not feed the viewer, so this passes its mouse events
    // on by hand. It also notes the last motion, which tells moveTo when its move has arrived.
    auto relay = [this, &relayed](wxMouseEvent& event) {
        if (event.GetEventType() == wxEVT_MOTION) relayed = event.GetPosition();
        viewerA->OnWindowMessage(KxOmWin32MakeMouseMessage(a, event));
        event.Skip();
    };
    a->Bind(wxEVT_MOTION, relay);
    a->Bind(wxEVT_LEFT_DOWN, relay);
    wxUIActionSimulator simulator;
    // Waits until the motion has been handled, so the checks after a call see the viewer's
    // reaction to it and not the state before.
    auto moveTo = [&](int x, int y) {
        simulator.MouseMove(a->ClientToScreen(wxPoint(x, y)));
        KxTestWaitFor("the motion relayed to the viewer", [&] { return relayed == wxPoint(x, y); });
    };
    // Both helpers return a condition for the wait and take the window as an argument, because the
    // test later goes on with a second tooltip window.
    auto tipShown = [](KxOmWin32TooltipWindow* tip) { return [tip] { return tip->IsTipShown(); }; };
    auto tipHidden = [](KxOmWin32TooltipWindow* tip) { return [tip] { return !tip->IsTipShown(); }; };
    moveTo(20, 30);
    ASSERT_TRUE(
        KxTestWaitFor("the tooltip window", [this] { return viewerA->GetTooltipWindow() != nullptr; }));
    KxOmWin32TooltipWindow* tooltip = viewerA->GetTooltipWindow();
    EXPECT_TRUE(tooltip->IsWaiting());
    EXPECT_FALSE(tooltip->IsTipShown());
    ASSERT_TRUE(KxTestWaitFor("the tip shown after the delay", tipShown(tooltip)));
    EXPECT_EQ(tooltip->GetTipText(), "Pipe 7");
    // The width limit is five inches at the window's horizontal resolution: 5 * 96 = 480 pixels on
    // a 96 PPI screen.
    EXPECT_EQ(viewerA->GetMaxTooltipWidth(), 5 * wxClientDC(a).GetPPI().x);
    moveTo(25, 32);
    EXPECT_TRUE(tooltip->IsTipShown()) << "the same item keeps its tip";
    // x = 150 is past the limit of 100, so the handler reports no item and the tip has to go.
    moveTo(150, 30);
    ASSERT_TRUE(KxTestWaitFor("the tip hidden over the background", tipHidden(tooltip)));
    // Moving to the background may start a delay as well. Waiting for it to run out makes the next
    // check mean that no tip came, not that it was still too early.
    KxTestWaitFor("the delay over the background to end", [tooltip] { return !tooltip->IsWaiting(); });
    EXPECT_FALSE(tooltip->IsTipShown()) << "the background has no tip";

    // A button hides the tip.
    moveTo(30, 30);
    ASSERT_TRUE(KxTestWaitFor("the tip shown again over the item", tipShown(tooltip)));
    // The press reaches the viewer through the relay bound to the left button; the pointer stays
    // on the item, so only the button can hide the tip.
    simulator.MouseDown();
    simulator.MouseUp();
    KxTestWaitFor("the tip hidden by the button", tipHidden(tooltip));

    // The autopop delay hides it, and moves over the same item do not bring it back.
    ASSERT_TRUE(KxUOptionSet::SetGlobalInt32("general.overrides.tooltips.autopop", 300));
    // Drops the tooltip window made while the option was 0, so that the next hover makes one under
    // the new delay of 300 ms.
    viewerA->OnRecreateWindow(1);
    // Leaves the item first, so that the move to (40, 40) enters it afresh and starts a new delay.
    moveTo(150, 60);
    moveTo(40, 40);
    ASSERT_TRUE(
        KxTestWaitFor("a new tooltip window", [this] { return viewerA->GetTooltipWindow() != nullptr; }));
    // The earlier window is gone since the recreation phase, so the pointer has to be fetched
    // again.
    tooltip = viewerA->GetTooltipWindow();
    ASSERT_TRUE(KxTestWaitFor("the tip shown after the delay", tipShown(tooltip)));
    KxTestWaitFor("the tip hidden by the autopop delay", tipHidden(tooltip));
    // (42, 41) is still the same item, so a tip that has timed out stays hidden until the pointer
    // leaves and comes back.
    moveTo(42, 41);
    EXPECT_FALSE(tooltip->IsWaiting()) << "no delay starts again";
    EXPECT_FALSE(tooltip->IsTipShown());
    // The document outlives this local handler, so it is taken off the list before the test ends.
    document.GetFirstHandlers()->Remove(&tips);
}

}  // namespace win32_kernel_gui_test
