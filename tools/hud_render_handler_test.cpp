// The statistics overlay over a tool viewer: its texts and boxes through a recording graphics whose
// texts are 7 pixels a unit wide and 12 high, and its graphs, options and input modes.
#include "tools/hud_render_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/global_props.h"
#include "runtime/resource.h"
#include "scene/unit.h"
#include "tools/grid_data.h"
#include "tools/grid_element.h"
#include "tools/grid_render_handler.h"
#include "tools/grid_sample_testing.h"
#include "tools/render_handler_list.h"
#include "tools/tool_viewer_testing.h"

namespace hud_render_handler_test {

namespace {

// The view height behind every graph position worked out below; LowHudOverlay passes its own
// height instead.
constexpr int kHeight = 600;
// The recorded box runs from -3 to 9, so 9 + 3 = 12. It has to change together with the literals
// in GetTextBox, because the box corners and the graphs' start are computed from it.
constexpr int kTextHeight = 12;

// Texts 7 pixels a unit wide, from 3 below the baseline to 9 above it.
class TextRecording : public KxTestRecordingGraphics {
public:
    // The base is called first and its box is then overwritten, which makes the measurements
    // independent of the font. A text of 4 units gets {0, -3, 28, 9, 0, 0}; a null text has width
    // 0.
    KxOglTextBox* GetTextBox(KxOglTextBox* box, const KxOglTextFont* font, const char16_t* text) override {
        KxTestRecordingGraphics::GetTextBox(box, font, text);
        const double units = text ? double(std::u16string(text).size()) : 0.0;
        *box = {0, -3, 7 * units, 9, 0, 0};
        return box;
    }
};

// Cuts each UTF-16 unit down to a char, so it is right just for ASCII texts, which is what these
// tests compare.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Draws the handler over a 64-pixel-wide tool viewer whose graphics is the recording. The
// constructor switches off six of the parts, so a test turns on the ones it wants to see and then
// calls Draw, which passes the options on to the handler.
class HudOverlay : public tool_viewer_testing::ToolViewerTest {
protected:
    explicit HudOverlay(int height = kHeight) : ToolViewerTest(64, height) {
        KxOpGridRenderHandler::Init();
        // The setters share one signature, so one loop can go through them as pointers. The
        // switches not listed here keep the value they have.
        for (auto set : {&KxOpGlobalProps::SetHudXyzTriad, &KxOpGlobalProps::SetHudShowPosition,
                         &KxOpGlobalProps::SetHudShowGridLocation, &KxOpGlobalProps::SetHudShowRendererName,
                         &KxOpGlobalProps::SetHudShowStats, &KxOpGlobalProps::SetHudTimeGraph})
            set(false);
        // The viewer gets a plain pointer to a member of this fixture, which the destructor has to
        // take back.
        viewer->graphics = &text;
    }
    ~HudOverlay() override {
        // The recording is destroyed before the base fixture that holds the viewer, so the pointer
        // must be gone by then.
        viewer->graphics = nullptr;
        KxOpGridRenderHandler::Term();
    }

    // The handler keeps its own copy of the switches, so options set after its construction show
    // up only after RefreshOptions. Clearing the recording first leaves the calls of the latest
    // frame alone in it.
    void Draw(KxOpHudRenderHandler& hud) {
        hud.RefreshOptions();
        text.Clear();
        hud.RenderOverlay(viewer.get());
    }
    // The texts drawn, in order.
    std::vector<std::string> Texts() const {
        // The text is what stands between the first two quotation marks of a recorded call; a text
        // that contained a quotation mark itself would be cut short.
        std::vector<std::string> out;
        for (const std::string& call : text.CallsOf("DrawBitmapText3D")) {
            const size_t open = call.find('"');
            const size_t close = call.find('"', open + 1);
            out.push_back(call.substr(open + 1, close - open - 1));
        }
        return out;
    }
    // The box of a text of width tw at height h, as its two calls.
    static std::vector<std::string> Box(int tw, int h) {
        // Box(70, 0) gives the corners (30, 30) and (30 + 70 + 10, 0 + 30 + 12 + 10) = (110, 52):
        // five pixels of margin on each side of the text.
        const std::string a = "(" + std::to_string(30) + ", " + std::to_string(h + 30) + ")";
        const std::string b =
            "(" + std::to_string(30 + tw + 10) + ", " + std::to_string(h + 30 + kTextHeight + 10) + ")";
        // The order matters, as the result is compared with the recorded calls as a whole: the
        // same corners twice, first with true and then with false.
        return {"DrawRectangle2D(" + a + ", " + b + ", true)",
                "DrawRectangle2D(" + a + ", " + b + ", false)"};
    }
    // The element is fetched for editing under the registration of the class lock, so the lock has
    // to stay in scope until the system is appended. A failed assertion leaves this helper but not
    // the calling test.
    void FillGrid() {
        KxOpElementClass* grids = KxOpGridElement::GetClass();
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(grids, Kernel(), 0, nullptr);
        auto* element =
            static_cast<KxOpGridElement*>(Kernel()->GetElementForEdit(grids->index, lock.GetRegistration()));
        ASSERT_NE(element, nullptr);
        element->AppendSystem(grid_sample_testing::Crossing());
    }
    // Places the camera at the eye, looking down the negative z axis with y up, so a test states
    // the position alone. The projection is perspective, which the grid location needs.
    void Look(const KxLVec3f& eye) {
        KxNvCamera& camera = viewer->navigator->viewPoint.camera;
        camera.projection = eKxNvPerspective;
        camera.position = eye;
        camera.SetOrientation({0, 0, -1}, {0, 1, 0});
    }

    TextRecording text;
};

// The formatting functions are static and need no viewer or kernel, just the string runtime.
class HudFormat : public ::testing::Test {
protected:
    void SetUp() override { KxUString::Init(); }
    void TearDown() override { KxUString::Term(); }
};

TEST_F(HudFormat, CountsAndRates) {
    // One value for each form: below a thousand without a suffix, then K and M with one decimal
    // and G with three. The leading space is part of the result, also for 0.
    const std::vector<std::pair<double, std::u16string>> counts = {
        {999, u" 999"}, {1500, u" 1.5K"}, {2.5e6, u" 2.5M"}, {3e9, u" 3.000G"}, {0, u" 0"}};
    for (const auto& [value, expected] : counts) {
        KxUString out;
        KxOpHudRenderHandler::FormatCount(value, &out);
        EXPECT_EQ(std::u16string(out.GetData()), expected) << value;
    }
    KxUString rates;
    KxOpHudRenderHandler::FormatRates(25, 1.5e6, 2.5e3, &rates);
    // The frame rate starts the line without the leading space that FormatCount puts before its
    // numbers.
    EXPECT_EQ(std::u16string(rates.GetData()), u"25 fps, CPU: 1.5M t/s, GPU: 2.5K t/s");
}

TEST_F(HudFormat, OnlyThreeTextConversionsMakeALocationFormat) {
    // The format is filled with three texts, so anything that would take another kind or number of
    // arguments has to be refused. Length marks, flags, literal widths and precisions and %% are
    // accepted; a star would take an extra argument, and a lone % at the end is no complete
    // conversion.
    const std::vector<std::pair<const char16_t*, bool>> cases = {
        {u"%s  %s  %s", true}, {u"X=%ls Y=%ws Z=%s", true}, {u"%-8.3s|%s|%05s 100%%", true},
        {u"%d%d%d", false},    {u"%s %s", false},           {u"%s%s%s%s", false},
        {u"%*s%s%s", false},   {u"%S%s%s", false},          {u"%s%s%n", false},
        {u"%s%s%.*s", false},  {u"%s%s%s%", false},         {u"", false},
    };
    for (const auto& [format, accepted] : cases)
        EXPECT_EQ(KxOpHudRenderHandler::IsLocationFormat(format), accepted) << Narrow(format);
    // Null stays out of the table because the table's failure message builds a string from the
    // format, which a null pointer does not allow.
    EXPECT_FALSE(KxOpHudRenderHandler::IsLocationFormat(nullptr));
}

TEST_F(HudOverlay, TheStatisticsLineTakesOneBoxAndTheGraphsTheHeightAbove) {
    KxOpHudRenderHandler hud(Kernel());
    KxOpGlobalProps::SetHudShowStats(true);
    KxOpGlobalProps::SetHudTimeGraph(true);
    // Zero makes this a still frame, so the line gives a time and a triangle count instead of
    // rates.
    viewer->renderTraversal.progressive = 0;
    Draw(hud);
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    // The time differs from run to run, so just the fixed parts of the line are looked for.
    EXPECT_NE(texts[0].find(" s, "), std::string::npos);
    EXPECT_NE(texts[0].find(" tris"), std::string::npos);
    // The width is taken from the text really drawn, since its length changes with the time in it.
    const int tw = 7 * int(texts[0].size());
    const std::vector<std::string> rectangles = text.CallsOf("DrawRectangle2D");
    EXPECT_EQ(rectangles, Box(tw, 0));
    const std::vector<std::string> at = text.CallsOf("DrawBitmapText3D");
    ASSERT_EQ(at.size(), 1u);
    // The text starts five pixels right of and above the box's corner at (30, 30).
    EXPECT_NE(at[0].find("(35, 35, 0), 0, 0)"), std::string::npos) << at[0];
    // The offset goes back to 0 at the end, so it does not carry over into later drawing.
    EXPECT_EQ(text.CallsOf("SetPolygonOffset"),
              (std::vector<std::string>{"SetPolygonOffset(1)", "SetPolygonOffset(0)"}));
    // The graph: its margin of a tenth above the bottom th + 20, in the height left.
    const int bottom = kTextHeight + 20;
    // With bottom 12 + 20 = 32 this is 600 - 62 = 538. The margin is 538 / 10 = 53 in whole
    // pixels, so the first graph is moved to y = 32 + 53 = 85.
    const int remaining = kHeight - (bottom + 30);
    // Graphs need more than a hundred pixels; without this check a smaller kHeight would fail
    // further down with a less clear message.
    ASSERT_GT(remaining, 100);
    // Switching a graph on also enables the viewer's statistic behind it, while one whose graph is
    // off stays disabled.
    EXPECT_EQ(viewer->statistics[KxOaViewer::eFrameTime].enabled, 1);
    EXPECT_EQ(viewer->statistics[KxOaViewer::eGpuTriangles].enabled, 0);
    const std::vector<std::string> moves = text.CallsOf("Translate");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves[0], "Translate((30, " + std::to_string(bottom + remaining / 10) + ", 0))");
    EXPECT_EQ(text.Count("SupportsProgressiveRender"), 0) << "no viewer here has a progressive renderer";
}

class LowHudOverlay : public HudOverlay {
protected:
    // The height is 12 + 20 + 30 + 100 = 162, which leaves exactly 100 above the statistics box:
    // the limit value itself.
    LowHudOverlay() : HudOverlay(kTextHeight + 20 + 30 + 100) {}
};

TEST_F(LowHudOverlay, AViewWithAHundredPixelsLeftHasNoGraphs) {
    KxOpHudRenderHandler hud(Kernel());
    KxOpGlobalProps::SetHudShowStats(true);
    KxOpGlobalProps::SetHudTimeGraph(true);
    Draw(hud);
    EXPECT_EQ(Texts().size(), 1u);
    // The statistics box is still drawn, and only the graph is dropped, so exactly 100 pixels
    // count as too few.
    EXPECT_EQ(text.Count("Translate"), 0);
}

TEST_F(HudOverlay, InteractiveRatesAreSummedAndAveragedOnTheNextStillFrame) {
    KxOpHudRenderHandler hud(Kernel());
    KxOpGlobalProps::SetHudShowStats(true);
    viewer->renderTraversal.progressive = 1;
    // The rates are shown and summed only while the viewer's summary marks them as valid.
    viewer->summaryValid = KxOaViewer::kRatesValid;
    viewer->framesPerSecond = 20;
    viewer->cpuTriangleRate = 1.5e6;
    viewer->gpuTriangleRate = 2.5e6;
    Draw(hud);
    viewer->framesPerSecond = 30;
    Draw(hud);
    ASSERT_EQ(Texts().size(), 1u);
    // An interactive frame shows its own rates, 30 here, not the average; the sum over both frames
    // is kept for the next still one.
    EXPECT_EQ(Texts()[0], "Interactive: 30 fps, CPU: 1.5M t/s, GPU: 2.5M t/s");
    EXPECT_EQ(hud.GetSummedFrames(), 2);
    viewer->renderTraversal.progressive = 0;
    Draw(hud);
    ASSERT_EQ(Texts().size(), 1u);
    const std::string still = Texts()[0];
    // The average frame rate is (20 + 30) / 2 = 25; the triangle rates were the same in both
    // frames and so stay as they are.
    const std::string average = " (Avg Interactive: 25 fps, CPU: 1.5M t/s, GPU: 2.5M t/s)";
    // Without this check the subtraction below could wrap around for a text that is too short.
    ASSERT_GT(still.size(), average.size());
    EXPECT_EQ(still.substr(still.size() - average.size()), average) << still;

    // Rates not yet summarised: dots, and the sums start again.
    viewer->renderTraversal.progressive = 1;
    // This value does not pass as valid rates, so the frame adds nothing and drops what was summed
    // before.
    viewer->summaryValid = 0x9;
    Draw(hud);
    EXPECT_EQ(Texts()[0], "Interactive: ...");
    viewer->renderTraversal.progressive = 0;
    Draw(hud);
    // With no summed frames there is nothing to divide by, so the average is left out.
    EXPECT_EQ(Texts()[0].find("Avg"), std::string::npos);
}

TEST_F(HudOverlay, TheGridLocationIsLeftOutInMode6AndModeTwoDrawsNothing) {
    KxOpHudRenderHandler hud(Kernel());
    FillGrid();
    Look({5, 5, 2000});
    KxOpGlobalProps::SetHudShowGridLocation(true);
    // This test draws through the document's handler list instead of Draw, so it has to refresh
    // the options itself.
    hud.RefreshOptions();
    struct Case {
        int32_t mode;
        size_t texts;
    };
    // Mode 0 draws the location. In mode 6 the handler is active but leaves the location out, and
    // in mode 2 the list skips the handler.
    for (const Case& c : {Case{0, 1u}, Case{6, 0u}, Case{2, 0u}}) {
        SCOPED_TRACE(c.mode);
        viewer->SetViewMode(c.mode);
        text.Clear();
        Handlers()->RenderOverlay(viewer.get());
        EXPECT_EQ(Texts().size(), c.texts);
        // No text alone would not tell mode 2 from mode 6; the missing blending call shows that
        // the drawing did not start.
        if (c.mode == 2) {
            EXPECT_EQ(text.Count("EnableBlending"), 0) << "the handler is not asked at all";
        }
    }
    // Orthographic views have no grid location.
    viewer->SetViewMode(0);
    // The mode goes back to 0 first, so the projection is the one difference from the case that
    // drew a text.
    viewer->navigator->viewPoint.camera.projection = eKxNvOrthographic;
    text.Clear();
    Handlers()->RenderOverlay(viewer.get());
    EXPECT_TRUE(Texts().empty());
}

TEST_F(HudOverlay, APackFormatOtherThanThreeTextsGivesTheDefaultPosition) {
    Look({1, 2, 3});
    KxOpGlobalProps::SetHudShowPosition(true);
    KxUString parts[3];
    // The expected parts come from the same formatter and the scene's own unit, so the test does
    // not depend on how lengths are written. The values i + 1 are the eye's coordinates 1, 2 and
    // 3.
    for (int32_t i = 0; i < 3; ++i)
        KxOaUnit::FormatLengthInDisplayUnits(double(i + 1), int32_t(Kernel()->GetScene()->GetLinearUnit()),
                                             &parts[i], true, 1);
    const std::string p0 = Narrow(parts[0].GetData()), p1 = Narrow(parts[1].GetData()),
                      p2 = Narrow(parts[2].GetData());
    struct Case {
        const char16_t* pack;
        std::string drawn;
    };
    // The first pack format is refused, so the parts are joined by the two spaces of the default;
    // the second is used as it stands.
    for (const Case& c : {Case{u"%d%d%d", p0 + "  " + p1 + "  " + p2},
                          Case{u"X %s Y %s Z %s", "X " + p0 + " Y " + p1 + " Z " + p2}}) {
        SCOPED_TRACE(Narrow(c.pack));
        // The text is set before the handler is built because the constructor reads the format
        // once; that is also why each case has a handler of its own.
        KxUResource::SetText("KxOaHudLocationFormat", c.pack);
        KxOpHudRenderHandler hud(Kernel());
        Draw(hud);
        ASSERT_EQ(Texts().size(), 1u);
        EXPECT_EQ(Texts()[0], c.drawn);
    }
}

TEST_F(HudOverlay, TheProgressiveFrameRingsTheViewAndBoxesTheStatus) {
    KxOpHudRenderHandler hud(Kernel());
    text.Clear();
    // Called directly with a size of its own, as the viewer here has no progressive renderer that
    // would lead RenderOverlay to it.
    hud.DrawProgressiveFrame(text, 200, 100, true);
    // Two contours of four vertices make the ring: the view's outline and, from vertex 4 on, the
    // same rectangle moved in by 5, so its far corner is (200 - 5, 100 - 5).
    EXPECT_EQ(text.Count("BeginContour"), 2);
    const std::vector<std::string> vertices = text.CallsOf("PolygonVertex");
    ASSERT_EQ(vertices.size(), 8u);
    EXPECT_EQ(vertices[4], "PolygonVertex((5, 5, 0))");
    EXPECT_EQ(vertices[6], "PolygonVertex((195, 95, 0))");
    // The default status " " is one unit: the box from x 5 to 7 + 15, y 100 - 22 - 5 to 95.
    const std::vector<std::string> rectangles = text.CallsOf("DrawRectangle2D");
    ASSERT_EQ(rectangles.size(), 2u);
    EXPECT_EQ(rectangles[0], "DrawRectangle2D((1, 0), (200, 99), false)");
    EXPECT_EQ(rectangles[1], "DrawRectangle2D((5, 73), (22, 95), true)");
    EXPECT_EQ(text.Count("DrawLine2D"), 7);
    const std::vector<std::string> at = text.CallsOf("DrawBitmapText3D");
    ASSERT_EQ(at.size(), 1u);
    // Measured from the box's corner (5, 73), the text starts 5 to the right and 7 up.
    EXPECT_NE(at[0].find("(10, 80, 0)"), std::string::npos) << at[0];
}

}  // namespace

}  // namespace hud_render_handler_test
