// The measure tool's labels and redlines over the coloured-boxes document opened by the kernel and
// drawn by an OSMesa viewer of 200 x 200 pixels: the red unit cube fills the view's centre, 100
// pixels a unit at its front face z = 0.5. Texts are measured with the recording text factory
// (fixed glyph boxes) or drawn with DejaVu Sans.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "formats/native/zor_testing.h"
#include "formats/scenes/zor_plugin_testing.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/recording_text_factory.h"
#include "graphics/text/text_2d_renderer.h"
#include "graphics/text/text_device_context.h"
#include "kernel/global_props.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_module.h"
#include "kernel/kernel_viewer_ex.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/resource.h"
#include "scene/unit.h"
#include "testing/osmesa_viewer.h"
#include "testing/temp_dir.h"
#include "tools/document_pick_testing.h"
#include "tools/measure_renderer.h"
#include "tools/measure_tool.h"
#include "tools/measure_tool_testing.h"
#include "tools/point_near_testing.h"
#include "tools/redline_creator.h"
#include "tools/redline_element.h"
#include "views/group_item.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_watcher.h"

namespace measure_labels_document_test {

namespace {

using zor_plugin_testing::Wide;
// A viewer whose window can shrink to nothing.
class Viewer : public KxTestOSMesaHost<KxOpKernelViewerEx> {
public:
    using KxTestOSMesaHost<KxOpKernelViewerEx>::KxTestOSMesaHost;
    // Only the reported window size drops to zero; the drawing surface behind GetWidth and
    // GetHeight keeps its pixels.
    void GetWindowSize(int32_t* width, int32_t* height) override {
        *width = empty ? 0 : GetWidth();
        *height = empty ? 0 : GetHeight();
    }
    bool empty = false;
};
using quenlith::windows::Text2DRendererFactory;
using quenlith::windows::TextDeviceContext;

constexpr int kSize = 200;
// The line colour the tests expect of measurements. As bytes it is (255, 153, 0), since 0.6 * 255
// = 153, which is what the pixel counts look for.
const KxLVec3f kOrange = {1, 0.6, 0};

// What a measurement draws, as calls.
class RecordingRenderer : public KxOpMeasureRenderer {
public:
    struct Line {
        KxLVec3f p, q, colour;
        bool dashed;
        uint16_t pattern;
    };
    void DrawLine(const KxLVec3f& p, const KxLVec3f& q, const KxLVec3f& colour, bool dashed,
                  uint16_t pattern) override {
        lines.push_back({p, q, colour, dashed, pattern});
    }
    void DrawArc(const KxLVec3f&, const KxLVec3f&, const KxLVec3f&, const KxLVec3f&,
                 const KxLVec3f&) override {}
    void DrawAnchor(const KxLVec3f&, double, const KxLVec3f&, int32_t) override { ++anchors; }
    // Holds a shared reference, so the labels can be examined after the drawing call has returned.
    void DrawLabel(const KxOpMeasureLabelRef& label) override { labels.push_back(label); }
    // Counts the dashed lines, which in these tests stand for the legs of the component path.
    int32_t Dashed() const {
        int32_t n = 0;
        for (const Line& line : lines) n += line.dashed ? 1 : 0;
        return n;
    }

    std::vector<Line> lines;
    int32_t anchors = 0;
    std::vector<KxOpMeasureLabelRef> labels;
};

// The redlines handed to a target.
class RecordingCreator : public KxOpRedlineCreator {
public:
    // Only the colour is kept. Lines and texts both add one entry to colours, so its size is the
    // number of all redlines handed over.
    bool AddLine(KxOpKernelViewer&, const KxLVec2f&, const KxLVec2f&, const double colour[3], int32_t,
                 uint16_t) override {
        colours.push_back({colour[0], colour[1], colour[2]});
        return true;
    }
    bool AddText(KxOpKernelViewer&, const KxLVec2f& position, const char16_t* text, const double colour[3],
                 bool clamp) override {
        texts.push_back(text);
        positions.push_back(position);
        // Stays set once any text has asked for clamping.
        clamped = clamped || clamp;
        colours.push_back({colour[0], colour[1], colour[2]});
        return true;
    }
    std::vector<KxLVec3f> colours;
    std::vector<std::u16string> texts;
    std::vector<KxLVec2f> positions;
    bool clamped = false;
};

// A null text becomes a readable marker, so a comparison fails with a message instead of building
// a string from a null pointer.
std::u16string Str(const char16_t* text) {
    return text ? text : u"(none)";
}

std::u16string Text(const KxUString& s) {
    return Str(s.GetData());
}

// Expected texts come from the engine's own formatter, so the tests hold no unit names or decimal
// places of their own.
std::u16string Length(double value) {
    KxUString text;
    KxOaUnit::FormatLengthInDisplayUnits(value, 0, &text, true, 1);
    return Text(text);
}

// Sets an option to a numbered enum name. The reference taken here lasts over the call and is
// given back afterwards.
void SetEnum(const char* path, const char* base, int32_t number) {
    KxUName* name = KxUName::CreateNumbered(base, number);
    name->AddRef();
    EXPECT_TRUE(KxUOptionSet::SetGlobalName(path, name));
    KxUName::Release(name);
}

// Allows 3 steps per channel for rounding in the drawing.
bool Near(const uint8_t rgba[4], int r, int g, int b) {
    return std::abs(rgba[0] - r) <= 3 && std::abs(rgba[1] - g) <= 3 && std::abs(rgba[2] - b) <= 3;
}

// Brings up the modules, a kernel and, through Open, a document with its viewer and measure tool.
// Tests change process-wide options freely, and the destructor sets the scene, unit and conversion
// options back for the next test.
class MeasureLabels : public ::testing::Test {
protected:
    MeasureLabels() : m_plugins(m_dir.Path()) {
        // The destructor terminates these modules in the reverse order, so a module added here
        // needs its counterpart there.
        KxUResource::Init();
        KxOpKernelModule::RegisterDefaultTexts();
        KxOpKernel::Init();
        KxOpKernelEx::Init();
        KxOpMeasureTool::Init();
        kernel = std::make_unique<KxOpKernelEx>(nullptr, false);
        // Each glyph box is 40 x 12 and the next one starts 41 further on, so a text of n glyphs
        // is n * 41 - 1 wide. Tests that need narrow labels change these values before Open.
        m_log->glyphWidth = 40;
        m_log->glyphHeight = 12;
        m_log->advanceX = 41;
    }
    ~MeasureLabels() override {
        // The tool and the viewer were made with the kernel, so they go first. The kernel is told
        // to forget its primary viewer before that viewer is destroyed.
        tool.reset();
        kernel->SetPrimaryViewer(nullptr);
        viewer.reset();
        kernel.reset();
        // These settings are not held by the kernel and would otherwise carry over into later
        // tests.
        KxOpGlobalProps::SetShowMeasuresInScene(true);
        KxOpGlobalProps::SetShowXyzInScene(true);
        KxOaUnit::SetDisplayLinearUnits(0, 0);
        SetEnum("interface.measure.convert_to_redline_colour", "KxOpMeasureToRedlineColour", 0);
        KxOpMeasureTool::Term();
        KxOpKernelEx::Term();
        KxOpKernel::Term();
        KxUResource::Term();
    }

    // The document, its viewer drawing text with DejaVu Sans or the recording factory, the tool.
    void Open(bool dejavu) {
        zor_testing::Model boxes;
        boxes.colouredBoxes = true;
        boxes.nodes = 1;
        boxes.geometries = 1;
        boxes.stripTriangles = 2;
        const KxNvViewPoint view = zor_testing::ColouredBoxesViewpoint();
        boxes.viewpoint = &view;
        const std::string path = m_dir.File("boxes.zor");
        // A failed assertion in this helper leaves only Open, and the calling test goes on.
        ASSERT_TRUE(zor_plugin_testing::WriteDocumentFile(path, boxes, {}));
        ASSERT_LT(kernel->Open(Wide(path).c_str(), nullptr), 64u);
        KxOpGlobalProps::SetRedlineFontName(u"DejaVu Sans");
        viewer = std::make_unique<Viewer>(kSize, kSize, kernel.get());
        if (dejavu) {
            TextDeviceContext* dc = TextDeviceContext::Create(96);
            viewer->UseTextFactory(viewer.get(), new Text2DRendererFactory(dc));
            // Gives back the reference from Create once the factory has been built with the
            // context.
            dc->Release();
        } else {
            viewer->UseTextFactory(viewer.get(), new KxOglRecordingTextFactory(m_log));
        }
        viewer->AttachGraphics(0, viewer->GetGraphics());
        kernel->SetPrimaryViewer(viewer.get());
        viewer->renderTraversal.frameBudget = 1000;
        Paint();
        // The default mode; the angle and area tests switch the tool afterwards.
        kernel->SetCurrentTool(eKxOpMeasurePointToPoint, nullptr, nullptr);
        tool = std::make_unique<KxTestMeasureTool>(kernel.get());
    }
    void Paint() {
        viewer->RequestRedraw(2);
        viewer->Paint(0);
    }
    KxLVec3f Window(const KxLVec3f& world) { return KxTestWindowOf(viewer.get(), world); }
    // A click a few pixels inside the face from a world corner, snapped onto it.
    void ClickNear(const KxLVec3f& world, int32_t dx, int32_t dy) {
        const KxLVec3f w = Window(world);
        // The tool works at the mouse position plus its warp offset, so the offset is taken off
        // here to make the two meet at the wanted pixel. dx and dy point into the face, with y
        // upward: the upper left corner uses (2, -2).
        tool->cursorX = int32_t(std::lround(w.x)) + dx - tool->GetWarpX();
        tool->cursorY = int32_t(std::lround(w.y)) + dy - tool->GetWarpY();
        // The move comes before the press so that the tool has seen the position when the button
        // goes down.
        viewer->OnMouseMove(0, tool->cursorX, tool->cursorY, 0);
        viewer->OnButtonDown(0, 1, tool->cursorX, tool->cursorY, 0);
        viewer->OnButtonUp(0, 1, tool->cursorX, tool->cursorY, 0);
    }
    // Pixels of the colour inside the rectangle, one pixel in from its edges.
    int CountIn(const KxOpMeasureRect& r, int red, int green, int blue) {
        int n = 0;
        // For whole-pixel edges this visits (width - 2) * (height - 2) pixels, the same area the
        // tests compare the counts with.
        for (int y = int(r.minY) + 1; y < int(r.maxY) - 1; ++y)
            for (int x = int(r.minX) + 1; x < int(r.maxX) - 1; ++x) {
                uint8_t rgba[4];
                viewer->ColourAt(x, y, rgba);
                n += Near(rgba, red, green, blue) ? 1 : 0;
            }
        return n;
    }
    // Each call starts with a new recorder, so nothing is left from an earlier drawing.
    RecordingRenderer Draw(bool withComponents) {
        RecordingRenderer r;
        tool->DrawMeasurement(viewer.get(), &r, withComponents);
        return r;
    }

    // Declared before m_plugins, which is initialised with its path; members are initialised in
    // the order of declaration.
    KxTestTempDir m_dir;
    zor_testing::Components m_components;
    zor_plugin_testing::Plugins m_plugins;
    // Shared with the text factory, so a test can still change glyph sizes or make layouts fail
    // after Open.
    std::shared_ptr<KxOglRecordingTextLog> m_log = std::make_shared<KxOglRecordingTextLog>();
    std::unique_ptr<KxOpKernelEx> kernel;
    std::unique_ptr<Viewer> viewer;
    std::unique_ptr<KxTestMeasureTool> tool;
};

}  // namespace

TEST_F(MeasureLabels, ATextLabelIsItsTextExtentPlusTwiceTheMargin) {
    Open(false);
    const KxOglTextFont font(u"Any", 10);
    KxOpMeasureLabelRef label = KxOpMeasureTool::MakeTextLabel(viewer.get(), &font, u"w", nullptr, false, 5,
                                                               {1, 1, 1}, kOrange, true);
    ASSERT_TRUE(label);
    const KxOpMeasureRect r = label->GetRect();
    EXPECT_EQ(r.minX, 0);
    EXPECT_EQ(r.minY, 0);
    // One glyph of 40 plus a margin of 5 on both sides; the height is 12 + 10 in the same way.
    EXPECT_EQ(r.maxX, 50);
    EXPECT_EQ(r.maxY, 22);
    EXPECT_EQ(Str(label->GetText()), u"w");
    // A null text gives no label at all, unlike an empty one, which the next test expects to give
    // a box.
    EXPECT_EQ(KxOpMeasureTool::MakeTextLabel(viewer.get(), &font, nullptr, nullptr, false, 5, {}, {}, true),
              nullptr);
    // The text replaces the placeholder in the format, so three glyphs are measured instead of
    // one.
    label = KxOpMeasureTool::MakeTextLabel(viewer.get(), &font, u"3", u"<%ls>", false, 5, {}, {}, true);
    EXPECT_EQ(Str(label->GetText()), u"<3>");
    // Three glyphs reach 3 * 41 - 1 = 122 pixels, and the two margins make it 132.
    EXPECT_EQ(label->GetRect().maxX, 3 * 41 - 1 + 10);
}

TEST_F(MeasureLabels, HostileTextsAndAnEmptyViewportGiveBoundedLabels) {
    Open(true);
    const std::u16string longText(10000, u'8');
    // Unpaired surrogates in several positions: a high one before a letter, two low ones in a row
    // and a high one at the end.
    const std::u16string surrogates = {0xD800, u'a', 0xDC00, 0xDFFF, 0xD83D};
    const char16_t* texts[] = {longText.c_str(), u"", surrogates.c_str()};
    for (const char16_t* text : texts) {
        KxOpMeasureLabelRef label = KxOpMeasureTool::MakeTextLabel(
            viewer.get(), &viewer->GetRedlineTextFont(), text, nullptr, true, 5, {1, 1, 1}, kOrange, true);
        ASSERT_TRUE(label);
        const KxOpMeasureRect r = label->GetRect();
        // Even the empty text keeps the two margins of 5.
        EXPECT_GE(r.Width(), 10);
        // Allows at most 64 pixels for each of the 10000 characters.
        EXPECT_LE(r.Width(), 10000 * 64);
        EXPECT_GE(r.Height(), 10);
        EXPECT_LE(r.Height(), 200);
        label->CentreAt({100, 100});
        // Nothing is compared here; the drawing only has to get through these texts.
        label->Draw(viewer->GetGraphics());
    }
    tool->SetTwoPoints({-0.5, -0.5, 0.5}, {0.5, 0.5, 0.5}, 1, 1);
    // From here on the viewer reports a window of 0 x 0, so points cannot be projected into it.
    viewer->empty = true;
    RecordingRenderer r = Draw(true);
    EXPECT_TRUE(r.labels.empty()) << "nothing projects, so no label is placed";
    EXPECT_EQ(tool->MakeResultLabel(viewer.get()), nullptr);
    // A component row is sized by its texts and not placed by projection, so it is still made
    // without a usable window.
    KxOpMeasureLabelRef row =
        tool->MakeComponentLabel(viewer.get(), 2, u"X", {1, 0, 0}, {0, 0, 0}, {1, 0, 0});
    ASSERT_TRUE(row);
    EXPECT_LE(row->GetRect().Width(), 1000);
    // A whole frame with the measurement present has to complete in the empty window too.
    Paint();
}

TEST_F(MeasureLabels, AngleAndAreaLabelsLieInsideWhatTheyMeasure) {
    // Narrow glyphs keep the label small enough to fit between the legs and inside the triangle.
    m_log->glyphWidth = 6;
    m_log->advanceX = 7;
    Open(false);
    // A right angle at the upper right corner of the front face, opening down and to the left, its
    // legs taken so that the interior lies left of the way from point 1 through the vertex.
    kernel->SetCurrentTool(eKxOpMeasureAngle, nullptr, nullptr);
    // The order matters: lower right first, then the vertex at the upper right, then the upper
    // left.
    ClickNear({0.5, -0.5, 0.5}, -2, 2);
    ClickNear({0.5, 0.5, 0.5}, -2, -2);
    ClickNear({-0.5, 0.5, 0.5}, 2, -2);
    ASSERT_EQ(tool->GetPointCount(), 3);
    // A quarter turn, pi / 2, in radians.
    ASSERT_NEAR(tool->GetResult().value, std::acos(-1.0) / 2, 1e-9);
    KxOpMeasureLabelRef angle = tool->MakeResultLabel(viewer.get());
    ASSERT_TRUE(angle);
    const KxLVec3f v = Window({0.5, 0.5, 0.5});
    EXPECT_LT(angle->GetRect().maxX, v.x) << "left of the vertical leg";
    EXPECT_LT(angle->GetRect().maxY, v.y) << "below the horizontal leg";
    RecordingCreator redlines;
    // The colour list is used as a count, since every line and text adds one entry to it.
    tool->DrawAsRedlines(viewer.get(), &redlines);
    // Two legs, an arc of 20 segments, three crosses of two lines, the text.
    EXPECT_EQ(redlines.colours.size(), 2u + 20u + 6u + 1u);

    kernel->SetCurrentTool(eKxOpMeasureArea, nullptr, nullptr);
    // Three corners of the front face form a right triangle with legs of 1, so its area is 0.5.
    // The box around them is the whole face, whose centre is the pixel (100, 100).
    ClickNear({-0.5, 0.5, 0.5}, 2, -2);
    ClickNear({0.5, 0.5, 0.5}, -2, -2);
    ClickNear({0.5, -0.5, 0.5}, -2, 2);
    ASSERT_EQ(tool->GetPointCount(), 3);
    KxOpMeasureLabelRef area = tool->MakeResultLabel(viewer.get());
    ASSERT_TRUE(area);
    const KxOpMeasureRect r = area->GetRect();
    EXPECT_NEAR((r.minX + r.maxX) / 2, 100, 1) << "over the centre of the points' box";
    EXPECT_NEAR((r.minY + r.maxY) / 2, 100, 1);
    KxUString square;
    KxOaUnit::FormatLengthInDisplayUnits(0.5, 0, &square, true, 2);
    EXPECT_EQ(Str(area->GetText()), Text(square));
}

TEST_F(MeasureLabels, ASegmentLabelLiesBesideTheMiddleAwayFromTheViewCentre) {
    Open(false);
    // Leaves the segment's own label as the only one recorded.
    KxOpGlobalProps::SetShowXyzInScene(false);
    struct Case {
        const char* name;
        double y;
        bool below;
    };
    const Case cases[] = {{"lower half", -0.5, true}, {"upper half", 0.5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tool->SetTwoPoints({-0.5, c.y, 0.5}, {0.5, c.y, 0.5}, 0, 0);
        RecordingRenderer r = Draw(true);
        ASSERT_EQ(r.labels.size(), 1u);
        const KxOpMeasureRect rect = r.labels[0]->GetRect();
        // The segments lie at y = 50 and y = 150 in the window, half a unit of 100 pixels from the
        // centre.
        const double line = Window({0, c.y, 0.5}).y;
        // Measured from the line to the nearer edge of the label: its top when the label lies
        // below, its bottom when above. A label on the wrong side gives a negative gap.
        const double gap = c.below ? line - rect.maxY : rect.minY - line;
        EXPECT_NEAR(gap, 5, 1);
        EXPECT_NEAR((rect.minX + rect.maxX) / 2, 100, 1) << "over the segment's middle";
        EXPECT_EQ(Str(r.labels[0]->GetText()), Length(1));
    }
}

TEST_F(MeasureLabels, ACentreLineLabelLiesBeyondItsPointAwayFromTheOther) {
    Open(false);
    // With result and component labels off, only the label of the centre line is left.
    KxOpGlobalProps::SetShowMeasuresInScene(false);
    KxOpGlobalProps::SetShowXyzInScene(false);
    // The 1 marks the first point as lying on a centre line, so the label is expected there and
    // not at the second point.
    tool->SetTwoPoints({-0.5, 0, 0.5}, {0.5, 0, 0.5}, 1, 0);
    RecordingRenderer r = Draw(true);
    ASSERT_EQ(r.labels.size(), 1u);
    const KxOpMeasureRect rect = r.labels[0]->GetRect();
    const KxLVec3f p = Window({-0.5, 0, 0.5});
    // The point is at x = 50 with the other one to its right, so the label ends about 5 pixels
    // further left, near 45.
    EXPECT_NEAR(p.x - rect.maxX, 5, 1);
    EXPECT_NEAR((rect.minY + rect.maxY) / 2, p.y, 1);
    EXPECT_EQ(Str(r.labels[0]->GetText()), u"\u2104") << "the recording font draws every text";
    // Margin and text colour can only be read from a single label, so the concrete type is needed.
    auto* single = dynamic_cast<KxOpMeasureSingleLabel*>(r.labels[0].get());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetMargin(), 3);
    EXPECT_TRUE(KxTestPointNear(single->GetBackground(), KxOpGlobalProps::GetMeasureLineColour()));
    EXPECT_TRUE(KxTestPointNear(single->GetTextColour(), {1, 1, 1}));
    // Both points get an anchor, though only one carries the centre line label.
    EXPECT_EQ(r.anchors, 2);
}

TEST_F(MeasureLabels, OverlappingLabelsStackWithTheResultOnTopThenXYZDownward) {
    Open(false);
    // The points are about 2 and 3 pixels apart in the window, so the four labels would cover each
    // other and are joined into one stack.
    tool->SetTwoPoints({0, 0, 0.5}, {0.02, 0.03, 0.54}, 0, 0);
    RecordingRenderer r = Draw(true);
    ASSERT_EQ(r.labels.size(), 1u);
    auto* stack = dynamic_cast<KxOpMeasureStackLabel*>(r.labels[0].get());
    ASSERT_NE(stack, nullptr);
    // The three components and the result.
    ASSERT_EQ(stack->GetChildCount(), 4);
    // A stack grows upward from child 0, so Z comes first here in order to end up lowest.
    const char16_t* names[] = {u"Z", u"Y", u"X"};
    for (int32_t i = 0; i < 3; ++i) {
        auto* row = dynamic_cast<KxOpMeasureRowLabel*>(stack->GetChild(i).get());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Str(row->GetChild(0)->GetText()), names[i]);
        EXPECT_LT(stack->GetChild(i)->GetRect().maxY, stack->GetChild(i + 1)->GetRect().maxY);
    }
    // The last child is the topmost one.
    EXPECT_EQ(Str(stack->GetChild(3)->GetText()), Length(tool->GetResult().value));
    EXPECT_EQ(stack->GetChild(3)->GetRect().Width(), stack->GetChild(0)->GetRect().Width()) << "equalised";
}

TEST_F(MeasureLabels, AnXOnlyMeasurementDrawsNoComponentPathAndOnlyTheXLabel) {
    Open(false);
    tool->SetTwoPoints({-0.5, -0.5, 0.5}, {0.5, -0.5, 0.5}, 0, 0);
    RecordingRenderer r = Draw(true);
    // The Y and Z components are zero, so the path would only repeat the segment itself.
    EXPECT_EQ(r.Dashed(), 0);
    std::vector<std::u16string> names;
    // Labels may come alone or joined in a stack, depending on overlap. Both cases are flattened,
    // and only component rows have a name box as their first child.
    for (const KxOpMeasureLabelRef& label : r.labels) {
        std::vector<KxOpMeasureLabelRef> shown = {label};
        if (auto* stack = dynamic_cast<KxOpMeasureStackLabel*>(label.get()))
            for (int32_t i = 0; i < stack->GetChildCount(); ++i) shown.push_back(stack->GetChild(i));
        for (const KxOpMeasureLabelRef& item : shown)
            if (auto* row = dynamic_cast<KxOpMeasureRowLabel*>(item.get()))
                names.push_back(row->GetChild(0)->GetText());
    }
    EXPECT_EQ(names, std::vector<std::u16string>{u"X"});
    EXPECT_EQ(Draw(false).labels.size(), 1u) << "without components only the result";
}

TEST_F(MeasureLabels, ComponentsRunFromTheHigherPointAlongZYX) {
    Open(false);
    tool->SetTwoPoints({0, 0, 0}, {3, 4, 5}, 0, 0);
    KxLVec3f path[4];
    KxLVec3f size;
    // The path starts at the point with the greater z, here the second one, and goes down along Z
    // by 5, then along Y by 4 and along X by 3 to reach the other point.
    tool->ComputeComponentPath(viewer.get(), path, &size);
    EXPECT_TRUE(KxTestPointNear(path[0], {3, 4, 5}));
    EXPECT_TRUE(KxTestPointNear(path[1], {3, 4, 0}));
    EXPECT_TRUE(KxTestPointNear(path[2], {3, 0, 0}));
    EXPECT_TRUE(KxTestPointNear(path[3], {0, 0, 0}));
    EXPECT_TRUE(KxTestPointNear(size, {3, 4, 5}));

    RecordingRenderer r = Draw(true);
    // One dashed line for each leg that is not zero.
    EXPECT_EQ(r.Dashed(), 3);
    struct Row {
        const char16_t* name;
        KxLVec3f colour;
        double value;
    };
    const Row rows[] = {{u"X", {1, 0, 0}, 3}, {u"Y", {0, 0.8, 0}, 4}, {u"Z", {0, 0, 1}, 5}};
    std::vector<KxOpMeasureLabelRef> shown;
    for (const KxOpMeasureLabelRef& label : r.labels) {
        // A stack is read from its top child down, giving the result first and then X, Y and Z.
        // Labels that were not joined are taken in the order drawn.
        if (auto* stack = dynamic_cast<KxOpMeasureStackLabel*>(label.get()))
            for (int32_t i = stack->GetChildCount(); i-- > 0;) shown.push_back(stack->GetChild(i));
        else
            shown.push_back(label);
    }
    // The result and the three components.
    ASSERT_EQ(shown.size(), 4u);
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Index 0 is the result label, so the rows start at 1.
        auto* row = dynamic_cast<KxOpMeasureRowLabel*>(shown[size_t(i) + 1].get());
        ASSERT_NE(row, nullptr);
        const KxOpMeasureLabel& name = *row->GetChild(0);
        const KxOpMeasureLabel& value = *row->GetChild(1);
        EXPECT_EQ(Str(name.GetText()), rows[i].name);
        EXPECT_EQ(name.GetRect().Width(), name.GetRect().Height()) << "a square name box";
        EXPECT_TRUE(KxTestPointNear(name.GetBackground(), rows[i].colour));
        EXPECT_TRUE(KxTestPointNear(value.GetBackground(), {1, 1, 1}));
        EXPECT_EQ(Str(value.GetText()), Length(rows[i].value));
    }
}

TEST_F(MeasureLabels, TheCentreLineSymbolOnlyWithAFontThatDrawsIt) {
    Open(true);
    // Only DrawAnchors is called below, so the single label expected belongs to the second point,
    // marked by the last argument.
    KxOpGlobalProps::SetShowMeasuresInScene(false);
    tool->SetTwoPoints({0, 0, 0}, {3, 4, 5}, 0, 1);
    RecordingRenderer r;
    tool->DrawAnchors(viewer.get(), &r);
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_EQ(Str(r.labels[0]->GetText()), u"\u2104") << "DejaVu Sans has U+2104";

    // Makes the recording factory refuse every layout, standing in for a font that cannot draw the
    // symbol. The viewer is given a new factory, and the tool has to fall back to plain letters.
    m_log->layoutFails = true;
    viewer->UseTextFactory(viewer.get(), new KxOglRecordingTextFactory(m_log));
    RecordingRenderer cannot;
    tool->DrawAnchors(viewer.get(), &cannot);
    ASSERT_EQ(cannot.labels.size(), 1u);
    EXPECT_EQ(Str(cannot.labels[0]->GetText()), u"CL");
}

TEST_F(MeasureLabels, TheOverlayShowsTheResultInTheLineColourWithWhiteText) {
    Open(true);
    KxOpGlobalProps::SetShowXyzInScene(false);
    // The two upper corners of the front face, one unit apart.
    ClickNear({-0.5, 0.5, 0.5}, 2, -2);
    ClickNear({0.5, 0.5, 0.5}, -2, -2);
    ASSERT_EQ(tool->GetPointCount(), 2);
    ASSERT_NEAR(tool->GetResult().value, 1.0, 1e-9);
    KxOpMeasureLabelRef label = tool->MakeResultLabel(viewer.get());
    ASSERT_TRUE(label);
    const std::u16string metres = Str(label->GetText());
    EXPECT_EQ(metres, Length(1));
    const KxOpMeasureRect r = label->GetRect();
    EXPECT_GT(r.minY, Window({0, 0.5, 0.5}).y) << "above the upper edge, away from the centre";
    EXPECT_NEAR((r.minX + r.maxX) / 2, 100, 1);

    // Counts in the rectangle of this first label throughout, also after the label has changed or
    // gone, so the numbers from the three paintings can be compared.
    const auto count = [&](int red, int green, int blue) { return CountIn(r, red, green, blue); };
    Paint();
    // Matches the pixels CountIn visits, which leaves out one at each edge.
    const int area = int(r.Width() - 2) * int(r.Height() - 2);
    const int orange = count(255, 153, 0);
    const int white = count(255, 255, 255);
    EXPECT_GT(orange, area / 2) << "the rectangle is filled in the line colour";
    EXPECT_GT(white, 20) << "the text in white";

    // Another display unit changes the text but not the measured value.
    KxOaUnit::SetDisplayLinearUnits(2, 0);
    KxOpMeasureLabelRef millimetres = tool->MakeResultLabel(viewer.get());
    EXPECT_NE(Str(millimetres->GetText()), metres);
    Paint();
    EXPECT_NE(count(255, 255, 255), white) << "another text is drawn";

    // The same pixels are painted again without the label, so its fill colour has to be nearly
    // gone from them.
    KxOpGlobalProps::SetShowMeasuresInScene(false);
    Paint();
    EXPECT_LT(count(255, 153, 0), area / 10) << "no result label";
}

TEST_F(MeasureLabels, TheHoverShowsTheLiveDistanceInsideTheView) {
    // Narrow glyphs let the label fit between the target and the left edge of the view.
    m_log->glyphWidth = 6;
    m_log->advanceX = 7;
    Open(false);
    ClickNear({-0.5, 0.5, 0.5}, 2, -2);
    ASSERT_EQ(tool->GetPointCount(), 1);
    // On the face right of the middle, far from its corners; the user's mouse is the shown cursor
    // plus the warp offset.
    const KxLVec3f w = Window({0.3, -0.3, 0.5});
    tool->cursorX = int32_t(std::lround(w.x)) - tool->GetWarpX();
    tool->cursorY = int32_t(std::lround(w.y)) - tool->GetWarpY();
    viewer->OnMouseMove(0, tool->cursorX, tool->cursorY, 0);
    ASSERT_TRUE(tool->HasHoverTarget());
    const KxLVec3f& p = tool->GetPoint(0);
    const KxLVec3f& t = tool->GetHoverTarget();
    KxOpMeasureLabelRef label = tool->MakeHoverLabel(viewer.get(), p, t);
    ASSERT_TRUE(label);
    // The distance runs from the clicked point to the point under the cursor, without a second
    // click.
    EXPECT_EQ(Str(label->GetText()), Length(std::hypot(t.x - p.x, t.y - p.y, t.z - p.z)));
    const KxOpMeasureRect r = label->GetRect();
    const KxLVec3f target = Window(t);
    // The target lies near (130, 70), so the label's right edge is expected near x = 114 and its
    // lower edge near y = 86.
    EXPECT_NEAR(r.maxX, target.x - 16, 1) << "left of a target right of the middle";
    EXPECT_NEAR(r.minY, target.y + 16, 1);
    EXPECT_LE(r.maxX, kSize);
    EXPECT_GE(r.minX, 0);
    Paint();
    // The label made above only supplies the rectangle; the counted pixels come from the tool's
    // own drawing in Paint.
    EXPECT_GT(CountIn(r, 255, 153, 0), int(r.Width() - 2) * int(r.Height() - 2) / 2) << "drawn over the view";
}

TEST_F(MeasureLabels, ConvertingMakesRedlinesForANewViewNameAndClearsTheMeasurement) {
    Open(false);
    KxOpGlobalProps::SetRedlineColour({0, 0, 1});
    KxOpViewWatcher* watcher = kernel->GetViewWatcher();
    ASSERT_NE(watcher, nullptr);
    tool->SetTwoPoints({-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0, 0);
    ASSERT_TRUE(tool->ConvertToRedline(viewer.get()));
    // Converting uses the measurement up, so each later conversion in this test has to set its
    // points again.
    EXPECT_EQ(tool->GetPointCount(), 0);
    EXPECT_EQ(Str(watcher->GetRedlineViewName()), u"View");
    KxOpRedlineElement* element = KxOpRedlineElement::Of(kernel.get());
    ASSERT_NE(element, nullptr);
    // The segment, a cross of two lines per anchor, the result text.
    const KxOpRedlineList& redlines = element->redlines;
    // One segment, two crosses of two lines each and one text: 1 + 4 + 1. The text comes last, at
    // index 5.
    ASSERT_EQ(redlines.GetCount(), 6);
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        auto* line = dynamic_cast<const KxOpRedlineLine*>(redlines.GetAt(i));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->colour[0], 0);
        EXPECT_EQ(line->colour[2], 1);
        EXPECT_EQ(line->thickness, 1);
    }
    auto* text = dynamic_cast<const KxOpRedlineText*>(redlines.GetAt(5));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(Text(text->text), Length(1));

    // Drawn with a redline viewpoint made for them, they form a view of that name, in one undo step.
    tool->SetTwoPoints({-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0, 0);
    KxOpViewWatcher::SetAutoRedlineViewpoint(1);
    // Removes the redlines of the first conversion and their owner, so the next one begins as if
    // nothing had been drawn.
    element->redlines.Clear();
    element->owner.Assign(KxOpRedlineElement::kUnownedName);
    // Empties the undo history so that the two Undo calls at the end take back the two conversions
    // that follow.
    kernel->DiscardUndo();
    ASSERT_TRUE(tool->ConvertToRedline(viewer.get()));
    KxOpViewWatcher::SetAutoRedlineViewpoint(0);
    KxOpFolderItem* root = kernel->GetSavedViewsRoot();
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->GetChildCount(), 1);
    auto* view = dynamic_cast<KxOpView*>(root->GetChild(0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Str(view->GetName()), u"View");
    // The view has its own redlines: the same six the conversion made.
    EXPECT_EQ(view->GetRedlines().GetCount(), 6);
    tool->SetTwoPoints({-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0, 0);
    // Runs with the automatic viewpoint off again. The name View is now used by a saved view, so a
    // number is added.
    ASSERT_TRUE(tool->ConvertToRedline(viewer.get()));
    EXPECT_EQ(Str(watcher->GetRedlineViewName()), u"View (1)") << "a name no saved view has";
    // The first call takes back the second conversion; the next one takes back the first
    // conversion together with the view it made.
    ASSERT_TRUE(kernel->Undo());
    ASSERT_TRUE(kernel->Undo());
    // Fetched again instead of reusing root from before the undo; a missing root is accepted as
    // having no views.
    const KxOpFolderItem* after = kernel->GetSavedViewsRoot();
    EXPECT_TRUE(!after || after->GetChildCount() == 0) << "the made view goes in one step";
}

TEST_F(MeasureLabels, DrawingAsRedlinesKeepsTheMeasureColoursWhenAskedAndNeedsAValue) {
    Open(false);
    KxOpGlobalProps::SetShowXyzInScene(false);
    KxOpGlobalProps::SetRedlineColour({0, 0, 1});
    tool->SetTwoPoints({-0.5, 0.5, 0.5}, {0.5, 0.5, 0.5}, 0, 0);
    RecordingCreator mapped;
    ASSERT_TRUE(tool->DrawAsRedlines(viewer.get(), &mapped));
    // The segment, four cross lines and the text, all in the redline colour while the option is at
    // 0.
    ASSERT_EQ(mapped.colours.size(), 6u);
    for (const KxLVec3f& c : mapped.colours) EXPECT_TRUE(KxTestPointNear(c, {0, 0, 1}));
    EXPECT_EQ(mapped.texts, std::vector<std::u16string>{Length(1)});
    KxOpMeasureLabelRef label = tool->MakeResultLabel(viewer.get());
    ASSERT_EQ(mapped.positions.size(), 1u);
    // The redline text starts where the label's text does, a margin inside the box, so it does not
    // jump when a measurement is converted.
    EXPECT_EQ(mapped.positions[0].x, label->GetTextOrigin().x);
    EXPECT_EQ(mapped.positions[0].y, label->GetTextOrigin().y);
    EXPECT_FALSE(mapped.clamped);
    EXPECT_EQ(tool->GetPointCount(), 2) << "nothing else changes";

    // With option value 1 the redlines keep the colour of the measurement, although a blue redline
    // colour is still set.
    SetEnum("interface.measure.convert_to_redline_colour", "KxOpMeasureToRedlineColour", 1);
    RecordingCreator kept;
    tool->DrawAsRedlines(viewer.get(), &kept);
    ASSERT_EQ(kept.colours.size(), 6u);
    for (const KxLVec3f& c : kept.colours) EXPECT_TRUE(KxTestPointNear(c, kOrange, 1e-6));

    tool->Clear(true);
    // A single point is still an unfinished measurement, so not even its anchor may be handed over
    // as a redline.
    ClickNear({-0.5, 0.5, 0.5}, 2, -2);
    RecordingCreator none;
    tool->DrawAsRedlines(viewer.get(), &none);
    EXPECT_TRUE(none.colours.empty()) << "one point has no value";
}

}  // namespace measure_labels_document_test
