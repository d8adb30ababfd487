// The tool viewer over a tool document: its input goes to the document's two handler vectors and
// to navigation by the current tool and view mode; its frames' tool passes go to the render
// handlers. Navigation is seen through recording drivers bound in the viewer's navigator.
#include "kernel/kernel_tool_viewer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/input_testing.h"
#include "kernel/kernel_testing.h"
#include "kernel/kernel_tool_testing.h"
#include "testing/osmesa_viewer.h"
#include "tools/render_handler.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"

namespace kernel_tool_viewer_test {

namespace {

using TestViewer = KxTestOSMesaHost<KxOpKernelToolViewer>;

constexpr int32_t kSize = 64;
constexpr int32_t kExamineIndex = 2;  // the navigator index of tool 602
constexpr uint32_t kLeft = KxOpInputEnum::eLeft;
constexpr uint32_t kRight = KxOpInputEnum::eRight;

// A render handler that logs its passes and answers navigation flags when told to.
class LoggingRenderer : public KxOpRenderHandler {
public:
    LoggingRenderer(std::string name, KxOpTestInputLog* log) : m_name(std::move(name)), m_log(log) {}
    void Render(KxOpKernelToolViewer*) override { m_log->Add(m_name, "scene"); }
    void BeforeOverlay(KxOpKernelToolViewer*) override { m_log->Add(m_name, "late"); }
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer*) override { return needs; }
    bool AnswerViewerQuery(KxOpKernelToolViewer*, uint32_t query, uint32_t* flags) override {
        if (navigationFlags < 0 || query != 1) return false;
        *flags = uint32_t(navigationFlags);
        return true;
    }
    uint32_t needs = 0;
    int32_t navigationFlags = -1;

private:
    std::string m_name;
    KxOpTestInputLog* m_log;
};

class ToolViewer : public ::testing::Test {
protected:
    ToolViewer() : first("first", &log), second("second", &log) {
        g_kxTestDriverCalls.clear();
        viewer = std::make_unique<TestViewer>(kSize, kSize, scope.kernel.get());
        Navigate();
        Kernel()->GetFirstHandlers()->PushBack(&first);
        Kernel()->GetSecondHandlers()->PushBack(&second);
    }
    ~ToolViewer() override {
        Kernel()->GetFirstHandlers()->Remove(&first);
        Kernel()->GetSecondHandlers()->Remove(&second);
        KxNvNavigator* nav = viewer->navigator;
        nav->Bind(kExamineIndex, KxNvNavDriver::eButton, 0, 1, nullptr);
        nav->Bind(kExamineIndex, KxNvNavDriver::eButton, 0, 3, nullptr);
        nav->Bind(kExamineIndex, KxNvNavDriver::eWheel, 0, 0, nullptr);
        viewer.reset();
    }
    KxOpTestToolKernel* Kernel() { return scope.kernel.get(); }
    // The navigator in tool 602 with the recording drivers, which a change of the document's view
    // settings replaces by the defaults.
    void Navigate() {
        KxNvNavigator* nav = viewer->navigator;
        KxNvViewPoint start = nav->viewPoint;
        start.tool = 602;
        start.mask |= KxNvViewPoint::eTool;
        nav->SetViewPoint(start);
        nav->Bind(kExamineIndex, KxNvNavDriver::eButton, 0, 1, &mouse);
        nav->Bind(kExamineIndex, KxNvNavDriver::eButton, 0, 3, &mouse);
        nav->Bind(kExamineIndex, KxNvNavDriver::eWheel, 0, 0, &wheel);
    }
    void UseTool(int32_t tool) {
        Kernel()->SetCurrentTool(tool, nullptr, nullptr);
        ASSERT_EQ(Kernel()->GetCurrentTool(), tool);
        if (!viewer->IsPrimaryViewer()) Navigate();
    }
    // The handlers' calls, then the drivers' as "nav.<what>".
    std::vector<std::string> Calls() const {
        std::vector<std::string> out = log.calls;
        for (const KxOpTestDriverCall& c : g_kxTestDriverCalls) out.push_back("nav." + c.what);
        return out;
    }
    void Clear() {
        log.Clear();
        g_kxTestDriverCalls.clear();
    }

    KxOpToolKernelScope scope;
    KxOpTestInputLog log;
    KxOpRecordingHandler first;
    KxOpRecordingHandler second;
    KxOpRecordingMouseDriver mouse;
    KxOpRecordingWheelDriver wheel;
    std::unique_ptr<TestViewer> viewer;
};

using Names = std::vector<std::string>;

}  // namespace

// Presses and releases by tool and view mode: a select-tool left press never reaches navigation,
// its right press does and still goes on to the second vector; a navigation tool's press ends in
// navigation; in the fixed mode neither handlers nor navigation hear anything.
TEST_F(ToolViewer, PointerEventsGoToTheFirstVectorThenNavigationOrTheSecond) {
    struct Case {
        int32_t tool;
        int32_t mode;
        uint32_t button;
        Names calls;
        int32_t answer;
    };
    const Case cases[] = {
        {100, 0, kLeft, {"first.down", "second.down", "first.up", "second.up"}, 0},
        {100, 0, kRight, {"first.down", "second.down", "first.up", "second.up", "nav.down", "nav.up"}, 0},
        {602, 0, kLeft, {"first.down", "first.up", "nav.down", "nav.up"}, 1},
        {602, KxOpKernelViewer::eFixedViewMode, kLeft, {}, 0},
        {1, 0, kLeft, {"first.down", "second.down", "first.up", "second.up", "nav.down", "nav.up"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tool) + " mode " + std::to_string(c.mode) + " button " +
                     std::to_string(c.button));
        UseTool(c.tool);
        viewer->SetViewMode(c.mode);
        Clear();
        EXPECT_EQ(viewer->OnButtonDown(0, c.button, 32, 16, 0.0), c.answer);
        EXPECT_EQ(viewer->OnButtonUp(0, c.button, 32, 16, 0.0), c.answer);
        EXPECT_EQ(Calls(), c.calls);
    }
    // A consumed press stops at the first vector.
    viewer->SetViewMode(0);
    first.consume = true;
    Clear();
    EXPECT_EQ(viewer->OnButtonDown(0, kLeft, 32, 16, 0.0), 1);
    EXPECT_EQ(Calls(), (Names{"first.down"}));
    first.consume = false;
    viewer->OnButtonUp(0, kLeft, 32, 16, 0.0);
}

// Keys, wheel and moves: with a navigation tool an unconsumed key reaches navigation and never the
// second vector; with another tool the second vector answers; the wheel reaches the navigator at
// the window's fraction.
TEST_F(ToolViewer, KeysWheelAndMovesFollowTheTool) {
    UseTool(602);
    Clear();
    EXPECT_EQ(viewer->OnKeyDown(0, 'A', 0.0), 1);
    EXPECT_EQ(viewer->OnModifierDown(1, 0.0), 1);
    EXPECT_EQ(viewer->OnMouseWheel(0, kSize / 2, kSize / 2, 0, 0.5, 0.0), 1);
    EXPECT_EQ(viewer->OnMouseMove(0, 5, 5, 0.0), 1);
    EXPECT_EQ(Calls(), (Names{"first.key", "first.moddown", "first.wheel", "first.move", "nav.wheel"}));
    ASSERT_EQ(g_kxTestDriverCalls.size(), 1u);
    EXPECT_EQ(g_kxTestDriverCalls[0].position.x, 0.5);
    EXPECT_EQ(g_kxTestDriverCalls[0].position.y, 0.5);

    UseTool(1);
    second.consume = true;
    Clear();
    EXPECT_EQ(viewer->OnKeyDown(0, 'A', 0.0), 1);
    EXPECT_EQ(viewer->OnMouseWheel(0, 1, 1, 0, 0.5, 0.0), 1);
    EXPECT_EQ(viewer->OnMouseMove(0, 5, 5, 0.0), 1);
    EXPECT_EQ(Calls(), (Names{"first.key", "second.key", "first.wheel", "second.wheel", "first.move",
                              "second.move", "nav.wheel"}));
    // The select tool's moves skip navigation.
    UseTool(100);
    Clear();
    viewer->OnMouseMove(0, 5, 5, 0.0);
    EXPECT_EQ(Calls(), (Names{"first.move", "second.move"}));
}

// The cursor: the first vector's answer, else the second's or the arrow for a tool that is not
// navigation, else navigation's; the arrow while the document is busy and the focus cursor while
// a pivot pick waits.
TEST_F(ToolViewer, TheCursorIsAskedInTheRoutingOrder) {
    UseTool(1);
    Clear();
    EXPECT_EQ(viewer->GetCursor(0), KxOpInputEnum::eCursorDefault);
    EXPECT_EQ(Calls(), (Names{"first.cursor", "second.cursor"}));
    second.cursor = KxOpInputEnum::eCursorMeasure;
    EXPECT_EQ(viewer->GetCursor(0), KxOpInputEnum::eCursorMeasure);
    first.cursor = KxOpInputEnum::eCursorRedline;
    EXPECT_EQ(viewer->GetCursor(0), KxOpInputEnum::eCursorRedline);
    first.cursor = 0;
    UseTool(602);
    EXPECT_EQ(viewer->GetCursor(0), viewer->GetDirectInput()->GetCursor(0));
    EXPECT_NE(viewer->GetCursor(0), KxOpInputEnum::eCursorMeasure) << "the second vector is not asked";

    viewer->SetPivotPick(true);
    EXPECT_EQ(viewer->GetCursor(0), KxOpInputEnum::eCursorFocus);
    viewer->SetPivotPick(false);

    // Input that arrives while the document dispatches a change.
    kernel_testing::NoticeLog notices;
    kernel_testing::RecordingWatcher watcher("busy", &notices, Kernel(), ~0u);
    std::vector<int32_t> answers;
    watcher.onNotify = [&](uint32_t, int32_t) {
        answers.push_back(viewer->GetCursor(0));
        answers.push_back(viewer->OnButtonDown(0, kLeft, 1, 1, 0.0));
        answers.push_back(viewer->OnKeyDown(0, 'A', 0.0));
        answers.push_back(viewer->OnMouseLeave(0.0));
    };
    Clear();
    Kernel()->SetCurrentTool(1, nullptr, nullptr);
    watcher.onNotify = nullptr;
    ASSERT_FALSE(answers.empty());
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], i % 4 == 0 ? KxOpInputEnum::eCursorDefault : 0) << i;
    EXPECT_TRUE(Calls().empty()) << "a busy document takes no input";
}

// A waiting pivot pick swallows moves and presses; the release picks, hits nothing in the empty
// scene and only ends the wait. A press marks input as seen until the viewer clears it.
TEST_F(ToolViewer, APivotPickTakesTheNextReleaseAndPressesMarkInputSeen) {
    UseTool(602);
    viewer->ClearInputSeen();
    EXPECT_EQ(viewer->WasInputSeen(), 0);
    viewer->SetPivotPick(true);
    Clear();
    EXPECT_EQ(viewer->OnMouseMove(0, 3, 3, 0.0), 1);
    EXPECT_EQ(viewer->OnButtonDown(0, kLeft, 3, 3, 0.0), 1);
    EXPECT_EQ(viewer->WasInputSeen(), 1);
    EXPECT_EQ(viewer->OnMouseDrag(0, kLeft, 4, 4, 0.0), 1);
    const KxNvViewPoint before = viewer->navigator->viewPoint;
    EXPECT_EQ(viewer->OnButtonUp(0, kLeft, 4, 4, 0.0), 1);
    EXPECT_FALSE(viewer->IsPivotPick());
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(viewer->navigator->viewPoint.IsEqual(before, ~0u));
}

// The handlers' own questions go to the first vector, and to the second only without an answer.
TEST_F(ToolViewer, QueriesLeaveAndBusyAskTheFirstVectorFirst) {
    Clear();
    EXPECT_EQ(viewer->QueryValue(4), 0);
    second.consume = true;
    EXPECT_EQ(viewer->QueryValue(4), 5);
    EXPECT_EQ(viewer->QueryValue3(1, 2, 3), 6);
    EXPECT_EQ(viewer->OnMouseLeave(0.0), 1);
    first.consume = true;
    EXPECT_EQ(viewer->QueryValue(7), 8);
    EXPECT_EQ(Calls(), (Names{"first.query", "second.query", "first.query", "second.query", "first.query3",
                              "second.query3", "first.leave", "second.leave", "first.query"}));
    EXPECT_FALSE(viewer->AnyBusy());
    second.busy = true;
    EXPECT_TRUE(viewer->AnyBusy());
    EXPECT_TRUE(viewer->IsInteractive());
    viewer->SetViewMode(KxOpKernelViewer::eFixedViewMode);
    EXPECT_FALSE(viewer->IsInteractive());
}

// A frame's tool passes reach the render handlers: the scene pass last handler first, the late
// pass in list order; overlay needs are or-ed, and the first handler with navigation flags
// answers for the viewer.
TEST_F(ToolViewer, FramesDrawTheRenderHandlers) {
    LoggingRenderer a("a", &log), b("b", &log);
    KxOpRenderHandlerList* handlers = Kernel()->GetRenderHandlers();
    handlers->Add(&a);
    handlers->Add(&b);
    a.needs = 1;
    b.needs = 4;
    EXPECT_EQ(viewer->GetToolBufferNeeds(), 5u);
    const uint32_t own = viewer->KxOpKernelViewer::GetNavigationFlags();
    EXPECT_EQ(viewer->GetNavigationFlags(), own);
    b.navigationFlags = 2;
    EXPECT_EQ(viewer->GetNavigationFlags(), 2u);
    Clear();
    // The test host counts its own tool passes: the tool viewer's are called past it.
    viewer->KxOpKernelToolViewer::DrawToolsInScene();
    viewer->KxOpKernelToolViewer::DrawToolsLate();
    EXPECT_EQ(Calls(), (Names{"b.scene", "a.scene", "a.late", "b.late"}));
    handlers->Remove(&a);
    handlers->Remove(&b);
}

// The primary viewer's navigator recording another navigation tool makes it the document's tool;
// a viewpoint that records none keeps a tool it cannot record.
TEST_F(ToolViewer, APrimaryViewersNavigationToolBecomesTheDocumentsTool) {
    Kernel()->SetPrimaryViewer(viewer.get());
    UseTool(602);
    KxNvViewPoint moved = viewer->navigator->viewPoint;
    moved.tool = 605;
    viewer->navigator->SetViewPoint(moved);
    EXPECT_EQ(Kernel()->GetCurrentTool(), 605);

    UseTool(100);
    moved.tool = 0;
    viewer->navigator->SetViewPoint(moved);
    EXPECT_EQ(Kernel()->GetCurrentTool(), 100) << "the select tool stays";
    Kernel()->SetPrimaryViewer(nullptr);
}

}  // namespace kernel_tool_viewer_test
