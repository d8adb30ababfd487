// The render handlers of a tool document as its tool viewer's frames drive them: the list's
// order, the walks and their passes, the handlers a walk leaves out, and real drawing on OSMesa.
#include "tools/render_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "math/box.h"
#include "testing/recording_graphics.h"
#include "tools/render_handler_list.h"
#include "tools/tool_viewer_testing.h"

namespace render_handler_test {

namespace {

using Calls = std::vector<std::string>;

// A handler that logs each call by name into the recording graphics' calls, so that its order
// against the passes shows; it answers what the test sets.
class Recorder : public KxOpRenderHandler {
public:
    // The log is borrowed and must outlive the recorder.
    Recorder(const char* name, uint32_t order, KxTestRecordingGraphics* log)
        : m_name(name), m_order(order), m_log(log) {}
    // Widens the base's choice without narrowing it: modes 0, 1, 3 and 7 are accepted even while
    // acceptsAll is false.
    bool IsActiveInMode(uint32_t mode) override {
        return acceptsAll || KxOpRenderHandler::IsActiveInMode(mode);
    }
    void BeginFrame(KxOpKernelToolViewer*) override { Log("begin"); }
    KxLBox3f GetBounds(KxOpKernelToolViewer*) override {
        Log("bounds");
        return box;
    }
    void Render(KxOpKernelToolViewer*) override { Log("render"); }
    void RenderFirst(KxOpKernelToolViewer*) override { Log("first"); }
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer*) override {
        Log("needs");
        return needs;
    }
    void RenderOverlay(KxOpKernelToolViewer*) override { Log("overlay"); }
    void RenderSecond(KxOpKernelToolViewer*) override { Log("second"); }
    void BeforeOverlay(KxOpKernelToolViewer*) override { Log("before"); }
    void AfterOverlayRedraw(KxOpKernelToolViewer*) override { Log("after"); }
    bool AnswerViewerQuery(KxOpKernelToolViewer*, uint32_t query, uint32_t* value) override {
        Log("query");
        // A negative answer means that the handler declines. Otherwise the query number is added,
        // so the result shows which query arrived: an answer of 6 to query 1 gives 7.
        if (answer < 0) return false;
        *value = uint32_t(answer) + query;
        return true;
    }
    uint32_t GetOrder() override { return m_order; }

    bool acceptsAll = false;
    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
    uint32_t needs = 0;
    int32_t answer = -1;

private:
    // Entries read like "A.render", and the tests rely on the part before the dot to tell the
    // handlers apart.
    void Log(const char* what) { m_log->calls.push_back(m_name + "." + what); }
    std::string m_name;
    uint32_t m_order;
    KxTestRecordingGraphics* m_log;
};

// Draws a filled square of its colour over the middle of the view, from (lo, lo) to (hi, hi).
class Square : public KxOpRenderHandler {
public:
    Square(uint32_t order, const KxLVec3f& colour, double lo, double hi)
        : m_order(order), m_colour(colour), m_lo(lo), m_hi(hi) {}
    // The overlay pass has one unit per pixel, so lo and hi are pixel positions in the window.
    void RenderOverlay(KxOpKernelToolViewer* viewer) override {
        viewer->graphics->SetColour(m_colour, 1.0);
        viewer->graphics->DrawRectangle2D({m_lo, m_lo}, {m_hi, m_hi}, true);
    }
    uint32_t GetOrder() override { return m_order; }

private:
    uint32_t m_order;
    KxLVec3f m_colour;
    double m_lo, m_hi;
};

class RenderHandlers : public tool_viewer_testing::ToolViewerTest {
protected:
    // Copies the list front to back, which is the order of the forward walks and the reverse of
    // the drawing order.
    std::vector<const KxOpRenderHandler*> Order() {
        std::vector<const KxOpRenderHandler*> out;
        for (int32_t i = 0; i < Handlers()->GetLength(); ++i) out.push_back(Handlers()->GetAt(i));
        return out;
    }
};

}  // namespace

TEST_F(RenderHandlers, GreaterOrdersComeFirstAndEqualOrdersKeepTheirTurn) {
    KxTestRecordingGraphics& log = Record();
    Recorder a("A", 1, &log), b("B", 1, &log), ten("10", 10, &log), twenty("20", 20, &log);
    // The lowest orders join first, so the result cannot come from joining order alone. The second
    // &a and the null must leave the list as it is.
    for (KxOpRenderHandler* h : std::vector<KxOpRenderHandler*>{&a, &b, &ten, &twenty, &a, nullptr})
        Handlers()->Add(h);
    EXPECT_EQ(Order(), (std::vector<const KxOpRenderHandler*>{&twenty, &ten, &a, &b}))
        << "a handler joins once";
    Handlers()->Remove(&ten);
    // The repeated removal and the null one must do nothing; the check below would show a
    // neighbour erased by mistake.
    Handlers()->Remove(&ten);
    Handlers()->Remove(nullptr);
    EXPECT_EQ(Order(), (std::vector<const KxOpRenderHandler*>{&twenty, &a, &b}));
    // The list does not own its handlers and outlives these locals, so they have to leave before
    // the test returns.
    Handlers()->Remove(&twenty);
    Handlers()->Remove(&a);
    Handlers()->Remove(&b);
    EXPECT_EQ(Handlers()->GetLength(), 0);
}

// The viewer's frame hooks reach the list's walks: drawing walks backward with each handler
// inside its own pass, the overlay walk after one depth clear and before the hook that follows
// the overlays; the others walk forward without a pass.
TEST_F(RenderHandlers, FrameHooksWalkTheListEachDrawingInsideItsOwnPass) {
    KxTestRecordingGraphics& log = Record();
    Recorder a("A", 1, &log), b("B", 1, &log), ten("10", 10, &log), twenty("20", 20, &log);
    for (KxOpRenderHandler* h : std::vector<KxOpRenderHandler*>{&a, &b, &ten, &twenty}) Handlers()->Add(h);
    using Hook = void (*)(KxOpKernelToolViewer*);
    struct Case {
        const char* name;
        Hook hook;
        Calls calls;
    };
    // Builds what a drawing walk should log. The list is 20, 10, A, B, so walking backward gives
    // B, A, 10, 20, and with three entries per handler that makes twelve calls.
    const auto in3D = [](const char* what) {
        Calls calls;
        for (const char* h : {"B", "A", "10", "20"})
            for (const std::string& c :
                 {std::string("BeginPass3D()"), std::string(h) + "." + what, std::string("EndPass3D()")})
                calls.push_back(c);
        return calls;
    };
    // Fourteen calls: one clear, three for each of the four handlers, and the hook at the end.
    Calls overlay = {"ClearDepth()"};
    for (const char* h : {"B", "A", "10", "20"})
        for (const std::string& c :
             {std::string("BeginScreenPass()"), std::string(h) + ".overlay", std::string("EndScreenPass()")})
            overlay.push_back(c);
    overlay.push_back("ReservedHookA()");
    // A name qualified with KxOpKernelToolViewer calls that class's own version, whatever a
    // derived test viewer overrides. The lambdas capture nothing, which lets them convert to the
    // plain function pointer Hook.
    const Case cases[] = {
        {"in scene", [](KxOpKernelToolViewer* v) { v->KxOpKernelToolViewer::DrawToolsInScene(); },
         in3D("render")},
        {"scene end", [](KxOpKernelToolViewer* v) { v->DrawToolsSceneEnd(); }, in3D("first")},
        {"pass end", [](KxOpKernelToolViewer* v) { v->DrawToolsPassEnd(); }, in3D("second")},
        {"overlays", [](KxOpKernelToolViewer* v) { v->KxOpKernelToolViewer::DrawToolOverlays(); }, overlay},
        {"late",
         [](KxOpKernelToolViewer* v) { v->KxOpKernelToolViewer::DrawToolsLate(); },
         {"20.before", "10.before", "A.before", "B.before"}},
        {"final",
         [](KxOpKernelToolViewer* v) { v->DrawToolsFinal(); },
         {"20.after", "10.after", "A.after", "B.after"}},
        {"frame start",
         [](KxOpKernelToolViewer* v) { v->GetToolKernel()->GetRenderHandlers()->BeginFrame(v); },
         {"20.begin", "10.begin", "A.begin", "B.begin"}},
        {"bounds",
         [](KxOpKernelToolViewer* v) {
             // The resulting box is dropped, as this case checks the calls alone.
             KxLBox3f box;
             v->GetToolBounds(&box);
         },
         {"20.bounds", "10.bounds", "A.bounds", "B.bounds"}},
        {"overlay needs",
         [](KxOpKernelToolViewer* v) { v->GetToolBufferNeeds(); },
         {"20.needs", "10.needs", "A.needs", "B.needs"}},
        {"navigation flags",
         [](KxOpKernelToolViewer* v) { v->GetNavigationFlags(); },
         {"20.query", "10.query", "A.query", "B.query"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one log, so it is emptied before the hook runs and then holds that
        // hook's calls and no others.
        log.Clear();
        c.hook(viewer.get());
        EXPECT_EQ(log.calls, c.calls);
    }
    for (KxOpRenderHandler* h : std::vector<KxOpRenderHandler*>{&a, &b, &ten, &twenty}) Handlers()->Remove(h);
}

// A disabled handler, and one that refuses the viewer's input mode (the base refuses 2), take
// part in no walk; the others' answers are combined: needs or-ed, bounds united, the first
// query answer ends the walk.
TEST_F(RenderHandlers, DisabledAndRefusingHandlersAreNeitherDrawnNorAsked) {
    KxTestRecordingGraphics& log = Record();
    Recorder off("Off", 30, &log), refusing("R", 20, &log), first("F", 10, &log), last("L", 1, &log);
    for (KxOpRenderHandler* h : std::vector<KxOpRenderHandler*>{&off, &refusing, &first, &last})
        Handlers()->Add(h);
    // Each excluded handler fails exactly one condition: Off would accept mode 2 but is disabled,
    // while R is enabled but keeps the base's refusal of mode 2.
    off.enabled = false;
    off.acceptsAll = true;
    first.acceptsAll = true;
    last.acceptsAll = true;
    viewer->SetViewMode(2);
    // Every handler has a bit of its own, so the or-ed result tells who was asked: 0x2 | 0x4 =
    // 0x6, and a stray 0x40 or 0x10 would stand out.
    off.needs = 0x40;
    refusing.needs = 0x10;
    first.needs = 0x2;
    last.needs = 0x4;
    // Larger than the other two boxes on all sides, so including it would move each of the bounds
    // checked below.
    off.box = refusing.box = {{-9, -9, -9}, {9, 9, 9}};
    first.box = {{0, 0, 0}, {1, 1, 1}};
    last.box = {{-2, 0.5, 0}, {0, 3, 0.5}};
    off.answer = refusing.answer = 50;

    EXPECT_EQ(viewer->GetToolBufferNeeds(), 0x6u);
    KxLBox3f bounds;
    viewer->GetToolBounds(&bounds);
    // The union of (0, 0, 0)-(1, 1, 1) and (-2, 0.5, 0)-(0, 3, 0.5) is (-2, 0, 0)-(1, 3, 1), with
    // both boxes contributing sides.
    EXPECT_EQ(bounds.min.x, -2);
    EXPECT_EQ(bounds.min.y, 0);
    EXPECT_EQ(bounds.max.y, 3);
    EXPECT_EQ(bounds.max.z, 1);
    // The qualified call skips the handlers and gives the viewer's own flags, the result expected
    // when no handler answers.
    const uint32_t own = viewer->KxOpKernelViewer::GetNavigationFlags();
    EXPECT_EQ(viewer->GetNavigationFlags(), own) << "no handler answers";
    last.answer = 6;
    // F is asked first and declines, so the walk goes on to L, whose 6 plus the query number 1
    // makes 7.
    EXPECT_EQ(viewer->GetNavigationFlags(), 7u) << "asked with query 1";
    first.answer = 2;
    log.Clear();
    // F now answers 2 + 1 = 3 ahead of L, although L would still answer.
    EXPECT_EQ(viewer->GetNavigationFlags(), 3u);
    EXPECT_EQ(log.calls, (Calls{"F.query"})) << "the first answer ends the walk";
    viewer->KxOpKernelToolViewer::DrawToolOverlays();
    viewer->KxOpKernelToolViewer::DrawToolsInScene();
    viewer->KxOpKernelToolViewer::DrawToolsLate();
    viewer->DrawToolsFinal();
    // The log was last cleared before the navigation query, so this covers that query and the four
    // walks after it.
    for (const std::string& call : log.calls) {
        EXPECT_EQ(call.rfind("Off.", 0), std::string::npos) << call;
        EXPECT_EQ(call.rfind("R.", 0), std::string::npos) << call;
    }
    // F and L account for the two; the skipped handlers open no screen pass. The 3D walk logs its
    // passes under another name and does not add to the count.
    EXPECT_EQ(log.Count("BeginScreenPass"), 2) << "one pass per handler asked";

    // In a mode it accepts the refusing handler takes part.
    viewer->SetViewMode(3);
    // R's 0x10 joins 0x2 and 0x4 to make 0x16. Off stays out in this mode too, so 0x40 is still
    // absent.
    EXPECT_EQ(viewer->GetToolBufferNeeds(), 0x16u);
    for (KxOpRenderHandler* h : std::vector<KxOpRenderHandler*>{&off, &refusing, &first, &last})
        Handlers()->Remove(h);
}

TEST_F(RenderHandlers, AnEmptyListAnswersNothing) {
    Record();
    EXPECT_EQ(Handlers()->GetOverlayNeeds(viewer.get()), 0u);
    const KxLBox3f box = Handlers()->GetBounds(viewer.get());
    EXPECT_TRUE(KxLBox3fIsEmpty(&box));
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.max.z, 0);
    // A value no handler has set, so that a write by the failed query would show.
    uint32_t value = 99;
    EXPECT_FALSE(Handlers()->AnswerViewerQuery(viewer.get(), 1, &value));
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(viewer->GetNavigationFlags(), viewer->KxOpKernelViewer::GetNavigationFlags());
    viewer->KxOpKernelToolViewer::DrawToolOverlays();
    // The clear and the hook frame the walk and do not depend on there being handlers.
    EXPECT_EQ(recording.calls, (Calls{"ClearDepth()", "ReservedHookA()"}));
    // Without graphics nothing is drawn and nothing breaks.
    viewer->graphics = nullptr;
    viewer->KxOpKernelToolViewer::DrawToolOverlays();
    viewer->KxOpKernelToolViewer::DrawToolsInScene();
    // Still the two calls from the walk before the graphics were taken away.
    EXPECT_EQ(recording.calls.size(), 2u);
}

TEST(KxOpRenderHandler, TheBaseAnswersItsDefaults) {
    KxOpRenderHandler::Init();
    KxOpRenderHandler::Init();
    // The exact counts hold only if nothing else has the component initialised when the test
    // starts. The Term calls match the Init calls, so the test leaves the count where it found it.
    EXPECT_EQ(KxOpRenderHandler::IsInitialised(), 2);
    KxOpRenderHandler::Term();
    KxOpRenderHandler::Term();
    EXPECT_EQ(KxOpRenderHandler::IsInitialised(), 0);

    KxOpRenderHandler base;
    EXPECT_TRUE(base.enabled);
    std::vector<uint32_t> accepted;
    // Covers the accepted modes, the gaps between them, the value just past the last and the
    // largest one, so a range check in place of the four single values would fail.
    for (uint32_t mode : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 0xFFFFFFFFu})
        if (base.IsActiveInMode(mode)) accepted.push_back(mode);
    EXPECT_EQ(accepted, (std::vector<uint32_t>{0, 1, 3, 7}));
    // A null viewer is fine here because the base's defaults ignore the argument.
    const KxLBox3f box = base.GetBounds(nullptr);
    EXPECT_EQ(box.min.x, 1);
    EXPECT_EQ(box.min.y, 1);
    EXPECT_EQ(box.min.z, 1);
    EXPECT_EQ(box.max.x, 0);
    EXPECT_EQ(box.max.y, 0);
    EXPECT_EQ(box.max.z, 0);
    EXPECT_EQ(base.GetOverlayNeeds(nullptr), 0u);
    uint32_t value = 5;
    EXPECT_FALSE(base.AnswerViewerQuery(nullptr, 1, &value));
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(base.GetOrder(), 1u);
}

TEST_F(RenderHandlers, ANotifyHandlerIsInItsOwnersListWhileItLives) {
    // Order 5 puts this handler ahead of the notify handler, which sorts with order 1.
    Recorder before("B", 5, &recording);
    Handlers()->Add(&before);
    {
        // The inner block ends its life before the test does, so the list can be checked again
        // after the destructor has run.
        KxOpRenderHandlerNotify notify(Kernel());
        EXPECT_EQ(notify.GetOwner(), Kernel());
        EXPECT_EQ(Order(), (std::vector<const KxOpRenderHandler*>{&before, &notify}));
    }
    EXPECT_EQ(Order(), (std::vector<const KxOpRenderHandler*>{&before}));
    Handlers()->Remove(&before);
}

// Two overlapping squares in a real frame: the greater order draws last, whichever joined first.
TEST_F(RenderHandlers, TheGreaterOrderDrawsOnTop) {
    const uint8_t red[3] = {255, 0, 0}, green[3] = {0, 255, 0}, black[3] = {0, 0, 0};
    for (bool greaterFirst : {false, true}) {
        SCOPED_TRACE(greaterFirst);
        // Red covers 10 to 40 and green 30 to 50 on both axes, so they overlap from 30 to 40. Of
        // the points checked, 20 lies in red alone, 35 in both, 45 in green alone and 5 in
        // neither.
        Square ten(10, {1, 0, 0}, 10, 40), twenty(20, {0, 1, 0}, 30, 50);
        Handlers()->Add(greaterFirst ? static_cast<KxOpRenderHandler*>(&twenty) : &ten);
        Handlers()->Add(greaterFirst ? static_cast<KxOpRenderHandler*>(&ten) : &twenty);
        // Either way of joining leaves the list as twenty, ten. The overlay walk runs backward, so
        // red is drawn first and green covers it in the overlap.
        Frame();
        EXPECT_TRUE(PixelIs(20, 20, red));
        EXPECT_TRUE(PixelIs(35, 35, green)) << "the overlap";
        EXPECT_TRUE(PixelIs(45, 45, green));
        EXPECT_TRUE(PixelIs(5, 5, black));
        // The squares are new in each round, so both must leave the list before the round ends and
        // destroys them.
        Handlers()->Remove(&ten);
        Handlers()->Remove(&twenty);
    }
}

}  // namespace render_handler_test
