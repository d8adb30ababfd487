// The overlay text tool in real frames of an OSMesa tool viewer, with the recording text factory's
// glyphs: 5 x 7 blocks one pixel right of and two pixels below the raster position, 7 apart.
#include "tools/overlay_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/recording_text_factory.h"
#include "runtime/component.h"
#include "testing/runtime_scope.h"
#include "tools/render_handler_list.h"
#include "tools/tool_viewer_testing.h"

namespace overlay_tool_test {

namespace {

using Rgb = std::vector<int>;

std::u16string Text(const KxUString& text) {
    return text.GetData() ? std::u16string(text.GetData()) : std::u16string();
}

// The first glyph's middle is at x 4; the n-th glyph's (from 0) at 4 + 7 n.
constexpr int GlyphX(int n) {
    return 4 + 7 * n;
}

class OverlayTool : public tool_viewer_testing::ToolViewerTest {
protected:
    OverlayTool()
        : ToolViewerTest(128, 64),
          m_log(std::make_shared<KxOglRecordingTextLog>()),
          m_graphics(std::make_unique<KxOglOpenGLGraphics>(new KxOglContext(),
                                                           new KxOglRecordingTextFactory(m_log), 24)) {
        KxOpOverlayTool::Init();
        for (int k = 0; k < 3; ++k) viewer->background[k] = 128;
        DrawInto(m_graphics.get());
        tool = std::make_unique<KxOpOverlayTool>(Kernel());
        tool->defaultColour = {0, 1, 0};
        tool->SetVisible(true);
    }
    ~OverlayTool() override {
        tool.reset();
        viewer->Bind(viewer.get());
        m_graphics.reset();
        KxOpOverlayTool::Term();
    }

    // Whether the pixel has the colour, in bytes.
    ::testing::AssertionResult At(int x, int y, const Rgb& rgb) {
        const uint8_t bytes[3] = {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
        return PixelIs(x, y, bytes, 1);
    }

    std::unique_ptr<KxOpOverlayTool> tool;

private:
    std::shared_ptr<KxOglRecordingTextLog> m_log;
    std::unique_ptr<KxOglOpenGLGraphics> m_graphics;
};

const Rgb kGrey = {128, 128, 128}, kBlack = {0, 0, 0}, kGreen = {0, 255, 0}, kRed = {255, 0, 0},
          kBlue = {0, 0, 255};

}  // namespace

// Lines from the top edge in a view 64 high: the first glyph rows 53-59, the next lines 10 lower;
// from the bottom edge the last line's rows are 3-9 and the one before it 13-19.
TEST_F(OverlayTool, LinesTakeTheirMacrosColourWhichRunsOnToLaterLines) {
    struct Probe {
        int x, y;
        Rgb rgb;
    };
    struct Case {
        const char* name;
        const char16_t* text;
        int32_t alignment;
        std::vector<Probe> probes;
    };
    const Case cases[] = {
        {"a named macro colours its line and the lines after it",
         u"a\n$COLOR_REDb\nc",
         0,
         {{4, 56, kGreen}, {4, 46, kRed}, {4, 36, kRed}, {GlyphX(1), 46, kGrey}, {GlyphX(1), 36, kGrey}}},
        {"an RGB macro", u"$RGB255,128,0$RGBx", 0, {{4, 56, {255, 128, 0}}, {GlyphX(1), 56, kGrey}}},
        {"an RGB macro of two numbers stays text in the running colour",
         u"$RGB255,128$RGBx",
         0,
         {{4, 56, kGreen}, {GlyphX(15), 56, kGreen}, {GlyphX(16), 56, kGrey}}},
        {"only the first macro of the table applies and goes",
         u"$COLOR_BLUE$COLOR_REDx",
         1,
         {{4, 6, kRed}, {GlyphX(11), 6, kRed}, {GlyphX(12), 6, kGrey}}},
        {"every occurrence of the macro goes",
         u"$COLOR_BLUEx$COLOR_BLUE",
         0,
         {{4, 56, kBlue}, {GlyphX(1), 56, kGrey}}},
        {"from the bottom edge the last line is lowest",
         u"$COLOR_REDa\n\nb\n",
         1,
         {{4, 6, kGreen},
          {4, 3, kGreen},
          {4, 9, kGreen},
          {4, 16, kRed},
          {4, 13, kRed},
          {4, 19, kRed},
          {4, 2, kBlack},
          {4, 11, kGrey},
          {4, 26, kGrey}}},
        {"empty lines are skipped", u"\n\na\n\n\nb", 0, {{4, 56, kGreen}, {4, 46, kGreen}, {4, 36, kGrey}}},
        {"the rim is one pixel black around the glyph",
         u"a",
         0,
         {{1, 56, kBlack},
          {7, 56, kBlack},
          {4, 52, kBlack},
          {4, 60, kBlack},
          {1, 52, kGrey},
          {7, 60, kGrey},
          {0, 56, kGrey},
          {8, 56, kGrey}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool->text.Assign(c.text);
        tool->alignment = c.alignment;
        Frame();
        for (const Probe& p : c.probes) EXPECT_TRUE(At(p.x, p.y, p.rgb));
        EXPECT_TRUE(tool->drawn);
    }
}

TEST_F(OverlayTool, NothingShowsWhileHiddenOrWithoutText) {
    tool->text.Assign(u"a");
    tool->SetVisible(false);
    Frame();
    EXPECT_TRUE(At(4, 56, kGrey));
    tool->SetVisible(true);
    tool->text.Assign(u"");
    Frame();
    EXPECT_TRUE(At(4, 56, kGrey));
    EXPECT_EQ(viewer->GetToolBufferNeeds(), 2u);
}

TEST_F(OverlayTool, OnlyAChangeOfVisibilityAsksTheViewersForARedraw) {
    tool->SetVisible(false);
    viewer->pendingRedraw = 0;
    viewer->redrawRequests.clear();
    tool->SetVisible(false);
    EXPECT_EQ(viewer->pendingRedraw, 0u);
    EXPECT_TRUE(viewer->redrawRequests.empty());
    tool->SetVisible(true);
    EXPECT_EQ(viewer->pendingRedraw, 2u);
    tool->SetVisible(true);
    EXPECT_EQ(viewer->redrawRequests, (std::vector<uint32_t>{2}));
}

TEST(KxOpOverlayToolMacros, MacrosThatDoNotParseLeaveTheLineAndTheColour) {
    KxTestRuntimeScope runtime;
    struct Case {
        const char16_t* line;
        std::u16string kept;
        KxLVec3f colour;
    };
    const KxLVec3f running = {0.25, 0.5, 0.75};
    const Case cases[] = {
        {u"$RGB255,128,0", u"$RGB255,128,0", running},
        {u"$RGB1,2$RGB", u"$RGB1,2$RGB", running},
        {u"$RGB4294967296,0,0$RGB", u"$RGB4294967296,0,0$RGB", running},
        {u"$RGB2147483648,0,0$RGB", u"$RGB2147483648,0,0$RGB", running},
        {u"$RGB99999999999999999999,0,0$RGB", u"$RGB99999999999999999999,0,0$RGB", running},
        {u"$RGB1 ,2,3$RGB", u"$RGB1 ,2,3$RGB", running},
        {u"$RGB,,$RGB", u"$RGB,,$RGB", running},
        {u"$RGB$RGB", u"$RGB$RGB", running},
        {u"$RGB", u"$RGB", running},
        {u"$COLOR_RE", u"$COLOR_RE", running},
        {u"plain", u"plain", running},
        {u"", u"", running},
        // What "%d,%d,%d" reads: blanks and signs before numbers, anything after the third.
        {u"$RGB 51, +102,-0$RGBz", u"z", {0.2, 0.4, 0.0}},
        {u"$RGB2147483647,-2147483648,0$RGB", u"", {2147483647 / 255.0, -2147483648 / 255.0, 0}},
        {u"a$RGB0,0,255 x$RGBb$RGB0,0,255 x$RGB", u"ab", {0, 0, 1}},
        // A middle that does not parse leaves the named macros to be tried.
        {u"$RGBx$RGB$COLOR_WHITE!", u"$RGBx$RGB!", {1, 1, 1}},
        {u"$COLOR_BLACK$COLOR_GREEN", u"$COLOR_BLACK", {0, 1, 0}},
    };
    for (const Case& c : cases) {
        KxUString line;
        line.Assign(c.line);
        const std::u16string given = Text(line);
        SCOPED_TRACE(std::string(given.begin(), given.end()));
        const KxLVec3f colour = KxOpOverlayTool::ParseColourMacro(&line, running);
        EXPECT_EQ(Text(line), c.kept);
        EXPECT_DOUBLE_EQ(colour.x, c.colour.x);
        EXPECT_DOUBLE_EQ(colour.y, c.colour.y);
        EXPECT_DOUBLE_EQ(colour.z, c.colour.z);
    }
}

// Where each line is drawn, read from the recording graphics, whose text boxes are empty (y from
// 1 to 0): lines keep moving past the edges, also in a view without height, and a line that lands
// on 0 from the top does not start over at the top.
TEST_F(OverlayTool, LinesPastAnEdgeAreDrawnOffScreen) {
    class Sized : public tool_viewer_testing::ToolViewer {
    public:
        Sized(int height, KxOpKernel* kernel) : KxTestOSMesaHost(8, 8, kernel), m_height(height) {}
        void GetWindowSize(int32_t* width, int32_t* height) override {
            *width = 8;
            *height = m_height;
        }

    private:
        int m_height;
    };
    struct Case {
        int height;
        int32_t alignment;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {0, 0, {"(1, -4, 0)", "(1, -6, 0)", "(1, -8, 0)"}},
        {0, 1, {"(1, 2, 0)", "(1, 4, 0)", "(1, 6, 0)"}},
        {3, 0, {"(1, -1, 0)", "(1, -3, 0)", "(1, -5, 0)"}},
        {20, 0, {"(1, 16, 0)", "(1, 14, 0)", "(1, 12, 0)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        Sized sized(c.height, Kernel());
        KxTestRecordingGraphics log;
        sized.graphics = &log;
        tool->text.Assign(u"a\nb\nc");
        tool->alignment = c.alignment;
        tool->RenderOverlay(&sized);
        std::vector<std::string> rows;
        for (const std::string& call : log.CallsOf("DrawBitmapText3D"))
            if (call.find(", 0, 0)") == call.size() - 7) rows.push_back(call.substr(call.find("(1,")));
        ASSERT_EQ(rows.size(), 3u);
        for (size_t k = 0; k < 3; ++k) EXPECT_EQ(rows[k].rfind(c.rows[k], 0), 0u) << rows[k];
        EXPECT_EQ(log.Count("DrawBitmapText3D"), 15) << "four rim passes and the line";
        sized.graphics = nullptr;
    }
    // The test's own viewer takes its buffer back.
    Frame();
}

// A million units in a hundred thousand lines, and lines of a million units full of macros, take
// linear time.
TEST_F(OverlayTool, LongTextsDrawInLinearTime) {
    std::u16string many;
    for (int i = 0; i < 100000; ++i) many += u"line $RG\n";
    std::u16string named;
    for (int i = 0; i < 100000; ++i) named += u"x$COLOR_RED";
    std::u16string unclosed;
    for (int i = 0; i < 100000; ++i) unclosed += u"$RGB1,2$RGB";
    // Only the text draws are counted, so that the time is the tool's own.
    class Counting : public KxTestRecordingGraphics {
    public:
        void SetColour(const KxLVec3f&, double) override {}
        void DrawBitmapText3D(const KxOglTextFont*, const char16_t*, const KxLVec3f&, int32_t,
                              int32_t) override {
            ++draws;
        }
        KxOglTextBox* GetTextBox(KxOglTextBox* box, const KxOglTextFont*, const char16_t*) override {
            *box = {0, -2, 5, 5, 0, 0};
            return box;
        }
        int64_t draws = 0;
    } counting;
    viewer->graphics = &counting;
    const auto start = std::chrono::steady_clock::now();
    for (const std::u16string* text : {&many, &named, &unclosed}) {
        tool->text.Assign(text->c_str());
        tool->RenderOverlay(viewer.get());
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(counting.draws, 5 * (100000 + 2));
    viewer->graphics = nullptr;
    KxUString line;
    line.Assign(named.c_str());
    KxOpOverlayTool::ParseColourMacro(&line, {0, 0, 0});
    EXPECT_EQ(Text(line), std::u16string(100000, u'x'));
}

TEST(KxOpOverlayToolComponent, StartsTheHandlerComponents) {
    KxTestRuntimeScope runtime;
    KxOpOverlayTool::Init();
    KxOpOverlayTool::Init();
    EXPECT_EQ(KxOpOverlayTool::IsInitialised(), 2);
    EXPECT_TRUE(KxUComponent::Find("KxOpInputHandler"));
    EXPECT_EQ(KxOpRenderHandler::IsInitialised(), 1);
    KxOpOverlayTool::Term();
    KxOpOverlayTool::Term();
    EXPECT_EQ(KxOpOverlayTool::IsInitialised(), 0);
    EXPECT_EQ(KxOpRenderHandler::IsInitialised(), 0);
}

}  // namespace overlay_tool_test
