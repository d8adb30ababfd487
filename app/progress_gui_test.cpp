/*
 * Checks the progress classes with real wx windows and a clock that the tests move by hand. The
 * usual path is Begin, then reports at chosen values of g_tick, then Finish, with the box, the
 * shown dialogs and the focus inspected in between. The QuarloProgressTest cases call the progress
 * directly, mostly without a kernel, while the KernelOpen cases let a kernel open files from a
 * temporary folder and drive the progress itself. Modal boxes are answered by watchers that have
 * to be set up before the call that shows the box.
 */
#include "app/progress.h"

#include <gdk/gdkx.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/cancel_box.h"
#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "kernel/kernel.h"
#include "kernel/kernel_module.h"
#include "runtime/error.h"
#include "runtime/resource.h"
#include "testing/gui_dialog.h"
#include "testing/gui_pump.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"
#include "win32/tick_count.h"
#include "win32/wx_text.h"

namespace progress_gui_test {

namespace {

using zor_plugin_testing::Wide;

// Expected captions and titles below spell these texts out again, so a change here has to be made
// there too.
constexpr const char16_t* kCaption = u"处理中...";
constexpr const char16_t* kText = u"正在处理，请稍后...";

// The tick count the progress reads, set by the test.
uint32_t g_tick = 0;
uint32_t TestTick() {
    return g_tick;
}

// The start tick is stored before the source is installed, so the first read already sees it. The
// tests declare the clock ahead of the progress, which keeps the source in place until the
// progress is destroyed.
class TestClock {
public:
    explicit TestClock(uint32_t start) {
        g_tick = start;
        KxOwSetTickSource(TestTick);
    }
    ~TestClock() { KxOwSetTickSource(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
};

// Both overloads end in UTF-8, so the box's UTF-16 captions and wx titles can be compared with the
// same plain literals.
std::string Utf8(const std::u16string& text) {
    return KxOwToWx(text.c_str()).utf8_string();
}

std::string Utf8(const wxString& text) {
    return text.utf8_string();
}

// The shown top-level dialogs of the process.
std::vector<wxDialog*> ShownDialogs() {
    std::vector<wxDialog*> out;
    for (wxWindow* window : wxTopLevelWindows) {
        // Frames fail the cast, so the test's own main frame is not counted among the dialogs.
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (dialog && dialog->IsShown()) out.push_back(dialog);
    }
    return out;
}

// Reports every 20 ms of the test clock for the given time, moving the whole and the step unless
// asked to stand still; answers whether every report went on.
bool RunOperation(QuarloProgress* progress, int32_t milliseconds, bool standStill,
                  const std::function<void()>& meanwhile = nullptr) {
    bool goOn = true;
    // The clock moves after each report, so 500 ms makes 25 reports at 0 to 480 ms and the last
    // one carries 0.96, not 1.
    for (int32_t elapsed = 0; elapsed < milliseconds; elapsed += 20, g_tick += 20) {
        const double done = standStill ? 0.0 : double(elapsed) / milliseconds;
        // The report stands left of the && so that it is still made after an earlier one was
        // refused.
        goOn = progress->OnProgress(done, done) && goOn;
        if (meanwhile) meanwhile();
    }
    return goOn;
}

// The runtime's strings and memory, as the program has them before any operation.
class QuarloProgressTest : public ::testing::Test {
protected:
    // As a fixture member it is set up before the test body and torn down after the progress
    // objects local to that body.
    KxTestRuntimeScope m_runtime;
};

}  // namespace

// The box is cancelled before the reports are made, so the answer shows which way a report went: 1
// means the throttle held it back, 0 means it passed and saw the cancel.
TEST_F(QuarloProgressTest, ReportsWithinTheThrottleGoOnEvenAfterCancelUnlessTheCaptionChanged) {
    struct Report {
        uint32_t tick;
        double overall;
        int32_t answer;
    };
    struct Case {
        const char* name;
        uint32_t begin;
        std::vector<Report> reports;
    };
    // The first case needs Begin to have put a zero report through at tick 1000: only then is 0.0
    // unchanged at 1050 and held back, while 1100 is no longer below 1000 + 100. In the wrap case,
    // 4294967250 + 100 becomes 54, which no longer lies above 4294967290. In the last case, 10 is
    // not above the previous tick.
    const Case cases[] = {
        {"unchanged percentage, 50 ms then 100 ms later", 1000, {{1050, 0.0, 1}, {1100, 0.0, 0}}},
        {"a changed percentage passes at once", 1000, {{1010, 0.5, 0}}},
        {"the same tick is no report within the throttle", 1000, {{1000, 0.0, 0}}},
        // The sum wraps, so the test as written lets the report through.
        {"a tick count about to wrap", 4294967250u, {{4294967290u, 0.0, 0}}},
        {"a tick count that wrapped", 4294967290u, {{10, 0.0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestClock clock(c.begin);
        QuarloProgress progress(nullptr);
        QuarloProgressImpl* impl = progress.Begin(kCaption, kText);
        ASSERT_NE(impl, nullptr);
        ASSERT_NE(impl->GetBox(), nullptr);
        impl->GetBox()->SetCancelled();
        for (const Report& r : c.reports) {
            g_tick = r.tick;
            EXPECT_EQ(impl->Report(r.overall, 0.0), r.answer) << "at " << r.tick;
        }
        progress.Finish();
    }
}

TEST_F(QuarloProgressTest, TheCaptionCarriesTheWholeInTenthsOfAPercentAndTheBarTheStep) {
    struct Case {
        double overall;
        const char* caption;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // 0.425 and 0.4259 share a caption because the tenths are cut, not rounded. Values outside 0
    // to 1, infinities included, end at the nearer limit, and not-a-number counts as 0.
    const Case cases[] = {
        {0.425, "处理中... (42.5%)"}, {0.4259, "处理中... (42.5%)"}, {1.7, "处理中... (100.0%)"},
        {-0.3, "处理中... (0.0%)"},   {nan, "处理中... (0.0%)"},     {inf, "处理中... (100.0%)"},
        {-inf, "处理中... (0.0%)"},   {1e300, "处理中... (100.0%)"}, {0.0, "处理中... (0.0%)"},
    };
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because later setlocale calls may overwrite the string that the pointer
    // refers to.
    const std::string restore = previous ? previous : "C";
    // German writes a decimal comma, so the second round proves that the caption keeps its point
    // whatever the C locale is. That locale has to be installed, or the assertion below stops the
    // test.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        ASSERT_NE(std::setlocale(LC_NUMERIC, locale), nullptr);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.overall);
            TestClock clock(1000);
            QuarloProgress progress(nullptr);
            QuarloProgressImpl* impl = progress.Begin(kCaption, kText);
            // 500 ms after the start, so the throttle can't hold the report back even where the
            // percentage stays at 0.0.
            g_tick = 1500;
            EXPECT_EQ(impl->Report(c.overall, 0.0), 1);
            EXPECT_EQ(Utf8(impl->GetBox()->GetCaption()), c.caption);
            progress.Finish();
        }
    }
    std::setlocale(LC_NUMERIC, restore.c_str());

    struct Bar {
        double step;
        int32_t position;
    };
    // Neighbouring positions differ, so a report that failed to move the bar would leave the
    // previous value and be noticed. 1.7 would be 17000 and is limited to 10000.
    const Bar bars[] = {{-0.5, 0},    {1.7, 10000}, {nan, 0},      {0.25, 2500},
                        {inf, 10000}, {-inf, 0},    {1e300, 10000}};
    TestClock clock(1000);
    QuarloProgress progress(nullptr);
    QuarloProgressImpl* impl = progress.Begin(kCaption, kText);
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.step);
        // The whole stays at 0 and the caption with it, so each report has to get past the 100 ms
        // by time alone.
        g_tick += 101;
        EXPECT_EQ(impl->Report(0.0, b.step), 1);
        EXPECT_EQ(impl->GetBox()->GetPosition(), b.position);
    }
    progress.Finish();
}

// Begin is not called, so there is no implementation and each callback takes its fallback: true
// for a report, 2 for a password.
TEST_F(QuarloProgressTest, WithoutAnImplementationItGoesOnAndGivesNoPassword) {
    QuarloProgress progress(nullptr);
    EXPECT_TRUE(progress.OnProgress(0.5, 0.5));
    progress.OnText(u"nothing shown");
    EXPECT_EQ(progress.AskPassword(false), 2);
    KxUString password;
    EXPECT_EQ(progress.AskPassword(true, &password), 2);
    EXPECT_EQ(password.GetLength(), 0);
}

TEST_F(QuarloProgressTest, MessagesBreakLongLinesAtTheirLastSpaceInLinearTime) {
    std::u16string words;
    // Ten units a word with the space last, so spaces stand at 9, 19 and so on up to 149.
    for (int i = 0; i < 15; ++i) words += u"abcdefghi ";
    ASSERT_EQ(words.size(), 150u);
    const std::u16string broken = QuarloProgressImpl::BuildMessage(words.c_str(), nullptr, false);
    // A break replaces a space and adds nothing, which also lets the loop below compare both
    // strings index by index.
    ASSERT_EQ(broken.size(), words.size());
    size_t lineStart = 0;
    std::vector<size_t> breaks;
    for (size_t i = 0; i < broken.size(); ++i) {
        if (broken[i] != u'\n') {
            EXPECT_EQ(broken[i], words[i]) << i;
            continue;
        }
        EXPECT_EQ(words[i], u' ') << "a break stands where a space was, at " << i;
        EXPECT_LE(i - lineStart, 60u);
        breaks.push_back(i);
        lineStart = i + 1;
    }
    // The first line ends at the last space before it grew past 60 units.
    ASSERT_FALSE(breaks.empty());
    EXPECT_EQ(breaks[0], 59u);
    // The second line starts at 60 and breaks at 119 in the same way. The 30 units left from 120
    // on fit on a third line.
    EXPECT_EQ(breaks.size(), 2u);

    struct Case {
        const char* name;
        std::u16string text;
        const char16_t* detail;
        bool withDetail;
        std::u16string expected;
    };
    // At this length, code that searched back through the whole line at each unit would take time
    // growing with the square of the input.
    const std::u16string noSpace(100000, u'x');
    const std::u16string feeds(100000, u'\n');
    const Case cases[] = {
        {"no space: one line", noSpace, nullptr, false, noSpace},
        {"only line feeds", feeds, nullptr, false, feeds},
        {"a carriage return before a line feed", u"a\r\nb\nc", nullptr, false, u"a\nb\nc"},
        {"the detail follows after an empty line", u"Cannot open", u"/m/a.zor", true,
         u"Cannot open\n\n/m/a.zor"},
        {"a detail already in the message", u"Cannot open /m/a.zor", u"/m/a.zor", true,
         u"Cannot open /m/a.zor"},
        {"the detail without the flag", u"Cannot open", u"/m/a.zor", false, u"Cannot open"},
        {"an empty detail", u"Cannot open", u"", true, u"Cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Comparing inside EXPECT_TRUE keeps a failure from printing strings of 100000 units; the
        // trace names the case instead.
        EXPECT_TRUE(QuarloProgressImpl::BuildMessage(c.text.c_str(), c.detail, c.withDetail) == c.expected);
    }
}

// The percentage grows by 4 with each step of the clock, so the throttle doesn't hold these
// reports back. The missing dialog is therefore the box's own delay at work.
TEST_F(QuarloProgressTest, AShortOperationShowsNoDialog) {
    TestClock clock(1000);
    QuarloProgress progress(nullptr);
    progress.Begin(kCaption, kText);
    EXPECT_TRUE(RunOperation(&progress, 500, false));
    EXPECT_EQ(progress.GetImpl()->GetBox()->GetDialog(), nullptr);
    EXPECT_TRUE(ShownDialogs().empty());
    progress.Finish();
}

// The main frame with a button whose clicks are counted and an edit that has the focus.
class MainFrame {
public:
    MainFrame() : frame(new wxFrame(nullptr, wxID_ANY, "main", wxPoint(0, 0), wxSize(400, 300))) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        button = new wxButton(frame, wxID_ANY, "count");
        edit = new wxTextCtrl(frame, wxID_ANY);
        other = new wxTextCtrl(frame, wxID_ANY);
        sizer->Add(button, 1, wxEXPAND);
        sizer->Add(edit, 0, wxEXPAND);
        sizer->Add(other, 0, wxEXPAND);
        frame->SetSizer(sizer);
        frame->Layout();
        button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ++clicks; });
        frame->Show();
        frame->Raise();
        // The frame has to be on the screen before the edit asks for the focus, and the tests
        // start from a focus that has really arrived.
        KxTestWaitFor("the main frame on the screen", [this] { return frame->IsShownOnScreen(); });
        edit->SetFocus();
        KxTestWaitFor("the focus on the main frame's edit", [this] { return wxWindow::FindFocus() == edit; });
    }
    ~MainFrame() {
        // Destroy on a top-level window defers the deletion, so events are pumped to let the frame
        // go before the next test looks at the windows.
        frame->Destroy();
        KxTestPump();
    }
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    void ClickButton() const {
        wxUIActionSimulator simulator;
        // The click lands 20 pixels in from the button's top left corner, in screen coordinates.
        // It goes through simulated pointer input, not a direct call of the handler, so a blocked
        // frame can refuse it.
        simulator.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(20, 20));
        simulator.MouseClick();
    }

    wxFrame* frame;
    wxButton* button;
    wxTextCtrl* edit;
    wxTextCtrl* other;
    int32_t clicks = 0;
};

TEST_F(QuarloProgressTest, ALongOperationShowsTheDialogWhileTheFrameRefusesClicks) {
    // Standing still, reports get through by the throttle's time alone; moving, they pass because
    // the caption changes. The dialog has to appear either way.
    for (bool standStill : {false, true}) {
        SCOPED_TRACE(standStill ? "no report moves the bar or caption" : "reports move the bar");
        MainFrame main;
        ASSERT_EQ(wxWindow::FindFocus(), main.edit);
        TestClock clock(1000);
        QuarloProgress progress(nullptr);
        progress.Begin(kCaption, kText);
        bool clicked = false;
        EXPECT_TRUE(RunOperation(&progress, 1500, standStill, [&] {
            // The callback runs after each report but clicks once, as soon as a dialog is up. The
            // reports that follow give the click its chance to be delivered while the operation
            // still runs.
            if (clicked || ShownDialogs().empty()) return;
            main.ClickButton();
            // The click's events are on the connection before the next report takes its events.
            XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
            clicked = true;
        }));
        ASSERT_TRUE(clicked) << "no dialog within 1.5 s";
        const std::vector<wxDialog*> dialogs = ShownDialogs();
        ASSERT_EQ(dialogs.size(), 1u);
        wxDialog* dialog = dialogs[0];
        EXPECT_EQ(dialog, progress.GetImpl()->GetBox()->GetDialog());
        const std::string title = Utf8(dialog->GetTitle());
        // A search for the prefix that may match at position 0 only, so this tests how the title
        // starts. The number in between depends on the last report.
        EXPECT_EQ(title.rfind("处理中... (", 0), 0u) << title;
        EXPECT_EQ(title.substr(title.size() - 2), "%)") << title;
        auto* text = wxDynamicCast(dialog->FindWindow(313), wxStaticText);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(Utf8(text->GetLabel()), "正在处理，请稍后...");
        EXPECT_EQ(KxTestDialog(dialog->GetHandle()).ButtonLabels(), (std::vector<std::string>{"取消"}));
        auto* gauge = wxDynamicCast(dialog->FindWindow(312), wxGauge);
        ASSERT_NE(gauge, nullptr);
        EXPECT_EQ(gauge->GetRange(), 10000);
        EXPECT_EQ(gauge->GetValue(), progress.GetImpl()->GetBox()->GetPosition());
        // The last report is made at 1480 of 1500 ms, which puts the bar near 9866. Standing
        // still, it stays at 0, so the check is left out.
        if (!standStill) {
            EXPECT_GT(gauge->GetValue(), 5000);
        }
        EXPECT_EQ(main.clicks, 0) << "the frame took a click while the operation ran";
        progress.Finish();
        EXPECT_TRUE(ShownDialogs().empty());
        EXPECT_EQ(wxWindow::FindFocus(), main.edit);
        // The same click once the operation is over reaches the frame, so the refusal was real.
        KxTestPump();
        // Read after the pump, so a click left over from the operation can't be taken for the new
        // one.
        const int32_t before = main.clicks;
        main.ClickButton();
        KxTestWaitFor("a click on the frame's button once the operation is over",
                      [&] { return main.clicks > before; });
    }
}

// The test clock puts the reports past the delay at once.
TEST_F(QuarloProgressTest, CancelInTheDialogStopsTheNextReportPastTheThrottle) {
    for (bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Esc" : "取消");
        TestClock clock(1000);
        QuarloProgress progress(nullptr);
        progress.Begin(kCaption, kText);
        // A second after the start, so a single report is enough to bring up the dialog. It also
        // becomes the tick from which the throttle counts below.
        g_tick = 2000;
        EXPECT_TRUE(progress.OnProgress(0.0, 0.0));
        wxDialog* dialog = progress.GetImpl()->GetBox()->GetDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->IsShown());
        if (escape) {
            // The key event is built by hand and given straight to the dialog's handler, so this
            // case doesn't depend on which window has the keyboard focus.
            wxKeyEvent key(wxEVT_CHAR_HOOK);
            key.m_keyCode = WXK_ESCAPE;
            key.SetEventObject(dialog);
            dialog->GetEventHandler()->ProcessEvent(key);
        } else {
            EXPECT_TRUE(KxTestDialog(dialog->GetHandle()).Click("取消"));
        }
        // The dialog hides on the cancel itself, before any report has answered it.
        EXPECT_FALSE(dialog->IsShown());
        g_tick = 2050;
        EXPECT_TRUE(progress.OnProgress(0.0, 0.0)) << "within the throttle";
        // 2100 is no longer below 2000 + 100, so this report passes and finds the cancel. The one
        // at 2050 was held back and left the last tick at 2000.
        g_tick = 2100;
        EXPECT_FALSE(progress.OnProgress(0.0, 0.0));
        progress.Finish();
        EXPECT_TRUE(ShownDialogs().empty());
    }
}

TEST_F(QuarloProgressTest, TheCloseBoxCancelsAndMarksTheBoxClosed) {
    TestClock clock(1000);
    QuarloProgress progress(nullptr);
    progress.Begin(kCaption, kText);
    g_tick = 2000;
    EXPECT_TRUE(progress.OnProgress(0.0, 0.0));
    CThreadedCancelMessageBox* box = progress.GetImpl()->GetBox();
    ASSERT_NE(box->GetDialog(), nullptr);
    KxTestDialog(box->GetDialog()->GetHandle()).Close();
    // The close request reaches the dialog while a report lets it take its events.
    KxTestWaitFor("a report to see the close request", [&] {
        // Each try moves the clock by exactly the throttle, so none is held back and each one
        // pumps the dialog.
        g_tick += 100;
        return !progress.OnProgress(0.0, 0.0);
    });
    EXPECT_TRUE(box->IsClosed());
    EXPECT_TRUE(box->IsCancelled());
    EXPECT_FALSE(box->GetDialog()->IsShown());
    progress.Finish();
}

TEST_F(QuarloProgressTest, TheFocusGoesBackUnderTheBusyCountAndADestroyedWindowIsSkipped) {
    KxUResource::Init();
    KxOpKernel::Init();
    {
        // The kernel lives in an inner block so that it is destroyed before Term is called. It is
        // declared first there because both progress objects keep using it.
        auto kernel = std::make_unique<KxOpKernel>(nullptr);
        MainFrame main;
        ASSERT_EQ(wxWindow::FindFocus(), main.edit);
        // Minus one stands for no focus event yet, which the wait below relies on.
        int32_t depthAtFocus = -1;
        main.edit->Bind(wxEVT_SET_FOCUS, [&](wxFocusEvent& event) {
            // The depth is taken inside the focus handler. Finish raises and lowers it around
            // SetFocus, so 1 shows that the event arrived between the two, and 0 would mean that
            // it came too late.
            depthAtFocus = kernel->GetBusyDepth();
            event.Skip();
        });
        QuarloProgress progress(kernel.get());
        progress.Begin(kCaption, kText);
        // The focus has to leave the first edit, or giving it back would change nothing and raise
        // no event.
        main.other->SetFocus();
        KxTestWaitFor("the focus on the other edit", [&] { return wxWindow::FindFocus() == main.other; });
        progress.Finish();
        KxTestWaitFor("the focus back on the first edit", [&] { return depthAtFocus >= 0; });
        EXPECT_EQ(wxWindow::FindFocus(), main.edit);
        EXPECT_EQ(depthAtFocus, 1);
        EXPECT_EQ(kernel->GetBusyDepth(), 0);

        // A remembered window destroyed meanwhile is not touched.
        QuarloProgress second(kernel.get());
        second.Begin(kCaption, kText);
        ASSERT_EQ(second.GetImpl()->GetFocusWindow(), main.edit);
        main.edit->Destroy();
        // The pointer would dangle after Destroy. Finish then finds no window to focus, and the
        // depth must still come back to 0.
        main.edit = nullptr;
        EXPECT_EQ(second.GetImpl()->GetFocusWindow(), nullptr);
        second.Finish();
        EXPECT_EQ(kernel->GetBusyDepth(), 0);
    }
    KxOpKernel::Term();
    KxUResource::Term();
}

// A kernel over a temporary folder with the document plug-in.
class KernelOpen : public ::testing::Test {
protected:
    KernelOpen() : m_plugins(m_dir.Path()) {
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        kernel = std::make_unique<KxOpKernel>(nullptr);
    }
    ~KernelOpen() override {
        // Members are destroyed after this body, so the kernel is released by hand ahead of the
        // Term calls.
        kernel.reset();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    KxTestRuntimeScope m_runtime;
    // Members are built in the order of declaration, and m_plugins takes this folder's path in its
    // constructor, so the folder has to stay above it.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    std::unique_ptr<KxOpKernel> kernel;
};

TEST_F(KernelOpen, ACancelAfterTheFirstReportLeavesAnEmptyDocument) {
    zor_testing::Model model;
    model.nodes = 200;
    model.propertyEvery = 1;
    const std::string path = m_dir.File("plant.zor");
    ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, model, {}));
    {
        // This first load proves that the file is good, so the failure further down can be put
        // down to the cancel.
        QuarloProgress progress(kernel.get());
        progress.Begin(kCaption, kText);
        EXPECT_EQ(kernel->Open(Wide(path).c_str(), &progress), 0u) << "the written document opens";
        progress.Finish();
    }
    ASSERT_EQ(kernel->GetModelCount(), 1);
    kernel->Close();

    // The user learns that the load was cancelled.
    std::string message;
    // The watcher is set before Open, because Open doesn't return until the message box has been
    // answered.
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
        message = dialog.Text();
        dialog.Click("ok");
    });
    TestClock clock(1000);
    QuarloProgress progress(kernel.get());
    progress.Begin(kCaption, kText);
    // Cancelled before Open starts, with the clock then moved 500 ms on, so the first report made
    // by the load passes the throttle and is refused.
    progress.GetImpl()->GetBox()->SetCancelled();
    g_tick = 1500;
    EXPECT_GE(kernel->Open(Wide(path).c_str(), &progress), 64u);
    progress.Finish();
    EXPECT_TRUE(watch.Acted());
    EXPECT_EQ(message, "已取消载入" + path);
    // Nothing of the partly loaded document may be left behind: neither a model nor a scene.
    EXPECT_EQ(kernel->GetModelCount(), 0);
    EXPECT_EQ(kernel->GetScene(), nullptr);
}

TEST_F(KernelOpen, AFileNoPluginReadsIsShownInAWarningBoxAndTheMessageGoesOn) {
    const std::string path = m_dir.File("model.unknown");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // kernel opens it.
    std::ofstream(path, std::ios::binary) << "no plug-in reads this";
    std::string text;
    // The starting values differ from the expected ones. An empty title in particular can then
    // come from the dialog alone.
    std::string title = "<none>";
    int32_t type = -2;
    KxTestOnNextModal watch([&](const KxTestDialog& dialog) {
        text = dialog.Text();
        title = dialog.Title();
        type = dialog.MessageType();
        dialog.Click("ok");
    });
    QuarloProgress progress(kernel.get());
    progress.Begin(kCaption, kText);
    EXPECT_EQ(kernel->Open(Wide(path).c_str(), &progress), 1024u);
    EXPECT_TRUE(watch.Acted());
    EXPECT_EQ(text, "不存在打开 " + path + "的插件");
    EXPECT_EQ(title, "");
    EXPECT_EQ(type, 1) << "a warning";
    // The load failed because no plug-in took the file, and showing the message must not count as
    // a cancel by the user.
    EXPECT_FALSE(progress.IsCancelled());

    // The first watcher has done its work with one dialog, so the second message needs its own.
    KxTestOnNextModal again([](const KxTestDialog& dialog) { dialog.Click("ok"); });
    EXPECT_TRUE(progress.OnError(3, u"Something failed", 0));
    EXPECT_TRUE(again.Acted());
    progress.Finish();
}

}  // namespace progress_gui_test
