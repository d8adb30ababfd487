// The markup each redline shape writes, through a writer that records elements and attributes.
#include "tools/redline_markup.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/string.h"
#include "tools/redline.h"
#include "tools/redline_testing.h"
#include "tools/tool_viewer_testing.h"

namespace redline_markup_test {

namespace {

// Every element in the order opened, with its attributes in the order asked for and its texts.
class RecordingWriter : public KxOpRedlineMarkupWriter {
public:
    // An attribute's name with the buffer that Attribute hands out for appending.
    struct Attr {
        std::string name;
        KxUString8 value;
    };
    struct Element {
        std::string name;
        std::string ns;  // "-" for none
        // A deque, because Attribute returns pointers into it: adding at the end of a deque leaves
        // references to earlier entries valid, where a vector could move them.
        std::deque<Attr> attributes;
        std::vector<std::u16string> texts;
        // How many elements were open when this one began; 0 for the outermost.
        int depth = 0;
    };

    double GetStrokeScale() override { return strokeScale; }
    // Text goes to the innermost open element, so one must be open.
    void WriteText(const char16_t* text) override { elements[open.back()].texts.emplace_back(text); }
    void BeginElement(const char* name, const char* ns) override {
        Element& e = elements.emplace_back();
        e.name = name;
        e.ns = ns ? ns : "-";
        // Taken before the push, so the element does not count itself.
        e.depth = int(open.size());
        open.push_back(elements.size() - 1);
    }
    void EndElement(const char* name) override {
        // The assertion returns from the function on failure, which keeps the lines below from
        // reading an empty stack. A wrong name is reported, but the element is still closed so
        // that recording can go on.
        ASSERT_FALSE(open.empty());
        EXPECT_EQ(elements[open.back()].name, name);
        open.pop_back();
    }
    KxUString8* Attribute(const char* name, char separator) override {
        Element& e = elements[open.back()];
        // The search is confined to the innermost open element, so the same name on a parent and a
        // child stays separate. A buffer found again passes through the base class's separator
        // rule.
        for (Attr& a : e.attributes)
            if (a.name == name) return Separate(&a.value, separator);
        Attr& a = e.attributes.emplace_back();
        a.name = name;
        a.value.Assign("");
        return &a.value;
    }

    // The elements of that name.
    std::vector<const Element*> All(const std::string& name) const {
        // The pointers lead into the writer's own storage and are good for as long as the writer
        // lives.
        std::vector<const Element*> out;
        for (const Element& e : elements)
            if (e.name == name) out.push_back(&e);
        return out;
    }
    static std::string Get(const Element& e, const std::string& name) {
        for (const Attr& a : e.attributes)
            if (a.name == name) return a.value.GetData() ? a.value.GetData() : "";
        // A marker instead of an empty string, so a test can tell an attribute that was not
        // written from one written empty.
        return "<none>";
    }
    static std::vector<std::string> Names(const Element& e) {
        std::vector<std::string> out;
        for (const Attr& a : e.attributes) out.push_back(a.name);
        return out;
    }

    // Different from 1, so a forgotten factor shows in the numbers, and a power of two, so the
    // products stay exact.
    double strokeScale = 0.25;
    std::deque<Element> elements;
    // A stack of indices into the elements, innermost last; children still find their parent there
    // after others have closed.
    std::vector<size_t> open;
};

class RedlineMarkup : public tool_viewer_testing::ToolViewerTest {
protected:
    RedlineMarkup() {
        redline_testing::Look(*viewer, eKxNvOrthographic, 0.0);
        // Text metrics then come from the measuring graphics, which gives the text tests fixed
        // font numbers.
        viewer->graphics = &measuring;
    }
    ~RedlineMarkup() override { DrawInto(nullptr); }
    // The shape written at scale 2 with stroke scale 0.25; the record lives as long as the test.
    const RecordingWriter& Write(const KxOpRedline& shape) {
        // The writer sits on the heap, so references returned earlier stay good when a test writes
        // more shapes and the vector grows.
        RecordingWriter& writer = *m_writers.emplace_back(std::make_unique<RecordingWriter>());
        shape.WriteMarkup(writer, *viewer, 2.0);
        // An empty stack means that the shape closed what it opened; checking it here covers the
        // shapes of all the tests that use this helper.
        EXPECT_TRUE(writer.open.empty());
        return writer;
    }

    redline_testing::MeasuringGraphics measuring;

private:
    std::vector<std::unique_ptr<RecordingWriter>> m_writers;
};

const RecordingWriter::Element& Only(const RecordingWriter& w, const std::string& name) {
    // With no match the caller gets an empty element instead of a null reference, so the test
    // reports failures and goes on. With several, the count fails and the first is returned.
    static const RecordingWriter::Element none;
    const std::vector<const RecordingWriter::Element*> all = w.All(name);
    EXPECT_EQ(all.size(), 1u) << name;
    return all.empty() ? none : *all[0];
}

// The attributes' values, by name.
void ExpectAttributes(const RecordingWriter::Element& e,
                      const std::vector<std::pair<std::string, std::string>>& expected) {
    for (const auto& [name, value] : expected) EXPECT_EQ(RecordingWriter::Get(e, name), value) << name;
}

}  // namespace

TEST_F(RedlineMarkup, ALineIsAnSvgLineWithItsDescriptionInside) {
    KxOpRedlineLine line;
    line.start = {1, 2};
    line.end = {3, -4};
    line.thickness = 3;
    line.colour[0] = 1, line.colour[1] = 0.5, line.colour[2] = 0;
    const RecordingWriter& w = Write(line);
    // The shape, the metadata and the description, and nothing besides.
    ASSERT_EQ(w.elements.size(), 3u);
    const RecordingWriter::Element& svg = w.elements[0];
    EXPECT_EQ(svg.name, "line");
    // The list is exact, order included. It has no dash array, because a new line's pattern is
    // solid.
    EXPECT_EQ(RecordingWriter::Names(svg), (std::vector<std::string>{"pointer-events", "x1", "y1", "x2", "y2",
                                                                     "stroke", "stroke-width", "fill"}));
    EXPECT_EQ(RecordingWriter::Get(svg, "pointer-events"), "inherit");
    EXPECT_EQ(RecordingWriter::Get(svg, "x1"), "2");
    EXPECT_EQ(RecordingWriter::Get(svg, "y2"), "-8");
    // Half intensity rounds up: 0.5 x 255 + 0.5 is 128, or 80 in hexadecimal.
    EXPECT_EQ(RecordingWriter::Get(svg, "stroke"), "#ff8000");
    // Thickness 3 times scale 2 times stroke scale 0.25.
    EXPECT_EQ(RecordingWriter::Get(svg, "stroke-width"), "1.5");
    EXPECT_EQ(RecordingWriter::Get(svg, "fill"), "none");
    EXPECT_EQ(w.elements[1].name, "metadata");
    const RecordingWriter::Element& description = w.elements[2];
    EXPECT_EQ(description.name, "markup_element");
    EXPECT_EQ(description.ns, kKxOpRedlineXhtmlNamespace);
    // The SVG line is at depth 0 and its metadata at 1, so depth 2 shows that the description sits
    // inside both.
    EXPECT_EQ(description.depth, 2);
    EXPECT_EQ(RecordingWriter::Names(description),
              (std::vector<std::string>{"type", "stroke-width", "stroke-color", "stroke-opacity", "fill",
                                        "start", "end"}));
    EXPECT_EQ(RecordingWriter::Get(description, "type"), "line");
    EXPECT_EQ(RecordingWriter::Get(description, "start"), "2,4");
    EXPECT_EQ(RecordingWriter::Get(description, "end"), "6,-8");
    EXPECT_EQ(RecordingWriter::Get(description, "stroke-opacity"), "1");
}

TEST_F(RedlineMarkup, DashArraysAreTheStipplesRunsScaled) {
    struct Case {
        uint16_t pattern;
        std::string dashes;
    };
    // Runs times x (2) times S (0.25).
    const Case cases[] = {
        {0xFFFF, "<none>"},      {0, "<none>"},   {0x0F0F, "2,2,2,2"},
        {0xF0F0, "0,2,2,2,2,0"}, {0x00FF, "4,4"}, {0x8001, "0.5,7,0.5,0"},
    };
    // One unit is 2 x 0.25 = 0.5. In 0xF0F0 the low bits are clear, so the list opens with an
    // empty dash; 0x8001 has runs of 1, 14 and 1 and, ending on a set bit, closes with an empty
    // gap.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        KxOpRedlineLine line;
        line.pattern = c.pattern;
        EXPECT_EQ(RecordingWriter::Get(Only(Write(line), "line"), "stroke-dasharray"), c.dashes);
        KxOpRedlineBox box;
        box.pattern = c.pattern;
        const RecordingWriter& w = Write(box);
        // Read from the description, where a box repeats its dashes; the line above was read from
        // the SVG element.
        EXPECT_EQ(RecordingWriter::Get(Only(w, "markup_element"), "stroke-dasharray"), c.dashes);
        // A freehand path's dashes are not multiplied by x.
        KxOpRedlinePath path;
        path.pattern = c.pattern;
        const std::string pathDashes = RecordingWriter::Get(Only(Write(path), "path"), "stroke-dasharray");
        // One pattern is enough to show the missing factor: 8 x 0.25 is 2, where the line and the
        // box get 4.
        if (c.pattern == 0x00FF) {
            EXPECT_EQ(pathDashes, "2,2");
        }
    }
}

TEST_F(RedlineMarkup, ColourChannelsRoundAndStayInRange) {
    struct Case {
        double rgb[3];
        std::string text;
    };
    // The rows cover values above 1 and below 0, and both sides of the first rounding step: 0.002
    // gives 1.01 and so 01, while 0.0019 gives 0.98 and so 00. The huge value would not fit an
    // integer if it were cast before being limited.
    const Case cases[] = {
        {{1, 0.5, 0}, "#ff8000"},
        {{1.2, -0.3, 0.002}, "#ff0001"},
        {{0.003, 0.0019, 1e300}, "#0100ff"},
    };
    for (const Case& c : cases) {
        KxOpRedlineLine line;
        for (int k = 0; k < 3; ++k) line.colour[k] = c.rgb[k];
        EXPECT_EQ(RecordingWriter::Get(Only(Write(line), "line"), "stroke"), c.text);
    }
    KxUString8 nan;
    // NaN goes straight to the append function, without a shape in between.
    const double bad[3] = {std::nan(""), 0, 0};
    KxOpMarkupAppendColour(&nan, bad);
    EXPECT_STREQ(nan.GetData(), "#000000");
}

TEST_F(RedlineMarkup, ACloudsPathClosesOnItsFirstPoint) {
    KxOpRedlineCloud cloud;
    // Points alternate between vertex and control point. The count is even, so the last curve
    // still needs its end.
    cloud.points = {{0, 0}, {0.5, -1}, {1, 0}, {2, 0.5}, {1, 1}, {-1, 0.5}};
    const RecordingWriter& w = Write(cloud);
    const RecordingWriter::Element& path = Only(w, "path");
    // All points are doubled by the scale, and the closing "0 0" is the first point again, as the
    // end of the third curve.
    EXPECT_EQ(RecordingWriter::Get(path, "d"), "M 0 0 Q 1 -2 2 0 4 1 2 2 -2 1 0 0");
    // The vertices' bounds: (0, 0) to (2, 2).
    ExpectAttributes(Only(w, "markup_element"), {{"type", "cloud"},
                                                 {"position", "1,1"},
                                                 {"size", "2,2"},
                                                 {"locations", "0 0 1 -2 2 0 4 1 2 2 -2 1"},
                                                 {"rotation", "0"}});

    KxOpRedlinePath freehand;
    freehand.points = {{0, 0}, {1, 3}, {2, 1}};
    const RecordingWriter& f = Write(freehand);
    // A freehand path is not closed, whatever its number of points.
    EXPECT_EQ(RecordingWriter::Get(Only(f, "path"), "d"), "M 0 0 L 2 6 4 2");
    EXPECT_EQ(RecordingWriter::Get(Only(f, "markup_element"), "type"), "freehand");
    // Here the bounds take in all points: the scaled ones reach from (0,0) to (4,6).
    EXPECT_EQ(RecordingWriter::Get(Only(f, "markup_element"), "size"), "4,6");

    // A single point moves there and no further, so the path data stays valid.
    freehand.points.resize(1);
    EXPECT_EQ(RecordingWriter::Get(Only(Write(freehand), "path"), "d"), "M 0 0");
    cloud.points.clear();
    // With no points there is not even a move command, so the attribute is missing and not empty.
    EXPECT_EQ(RecordingWriter::Get(Only(Write(cloud), "path"), "d"), "<none>");
}

TEST_F(RedlineMarkup, BoxesKeepTheirCornersOrderAndEllipsesTheirStoredCorner) {
    KxOpRedlineBox box;
    // The first corner lies to the right of the second, so the width must come out negative.
    box.start = {3, 1};
    box.end = {1, 2};
    const RecordingWriter& w = Write(box);
    ExpectAttributes(Only(w, "rect"), {{"x", "6"}, {"width", "-4"}, {"height", "2"}});
    ExpectAttributes(
        Only(w, "markup_element"),
        {{"type", "rectangle"}, {"fill-color", "#000000"}, {"fill-opacity", "0"}, {"size", "-4,2"}});

    KxOpRedlineEllipse ellipse;
    ellipse.start = {3, 1};
    ellipse.end = {1, 2};
    const RecordingWriter& e = Write(ellipse);
    // The same corners as the box, but the radii are positive: half of 4 and half of 2.
    ExpectAttributes(Only(e, "ellipse"), {{"cx", "4"}, {"cy", "3"}, {"rx", "2"}, {"ry", "1"}});
    // Position is the stored corner without the scale, next to a size that has it.
    ExpectAttributes(Only(e, "markup_element"), {{"position", "3,1"}, {"size", "4,2"}});
}

TEST_F(RedlineMarkup, AnArrowIsAGroupOfItsShaftAndItsHead) {
    KxOpRedlineArrow arrow;
    arrow.start = {-1, 0};
    arrow.end = {1, 0};
    arrow.thickness = 2;
    const RecordingWriter& w = Write(arrow);
    std::vector<std::string> names;
    for (const RecordingWriter::Element& e : w.elements) names.push_back(e.name);
    // Opening order: the description comes before the shaft and the head.
    EXPECT_EQ(names, (std::vector<std::string>{"g", "metadata", "markup_element", "line", "polygon"}));
    // The head from the tip (2, 0) in the scaled points, int(2 x 2) = 4 pixels thick: 20 pixels,
    // which are 1.25 units of the 16-pixel view.
    const std::array<KxLVec2f, 4> head = KxOpRedlineArrowHead({-2, 0}, {2, 0}, 4, *viewer);
    // The tip at 2 minus the head's length of 1.25.
    EXPECT_NEAR(head[1].x, 0.75, 1e-12);
    KxUString8 x2;
    // The expected text is made with the same formatting as the markup, so the comparison does not
    // depend on how the last digits print.
    KxOpMarkupAppendReal(&x2, head[0].x);
    EXPECT_EQ(RecordingWriter::Get(Only(w, "line"), "x2"), x2.GetData());
    const RecordingWriter::Element& polygon = Only(w, "polygon");
    // The first corner is checked as the tip; the others depend on the head's geometry.
    EXPECT_EQ(RecordingWriter::Get(polygon, "points").substr(0, 4), "2,0 ");
    EXPECT_EQ(RecordingWriter::Names(polygon),
              (std::vector<std::string>{"pointer-events", "points", "fill", "fill-opacity", "stroke"}));
    // The description keeps the full tip, although the drawn shaft ends short of it.
    ExpectAttributes(Only(w, "markup_element"), {{"head", "2,0"}, {"tail", "-2,0"}});
}

TEST_F(RedlineMarkup, TextsWriteOneTspanPerLineWithCharactersAFontHeightApart) {
    // The first line has a trailing blank and the second is all blanks, which covers both the
    // trimming and the skipped line.
    KxOpRedlineText text(u"ab \n   \nc", {1, 1}, 0.5, false);
    const RecordingWriter& w = Write(text);
    const RecordingWriter::Element& svg = Only(w, "text");
    // f = 2 x 0.5; the baseline 0.25 x 2 pixels of descent higher.
    ExpectAttributes(svg, {{"transform", "translate(2,3) scale(1,-1)"},
                           {"font-family", "Arial"},
                           {"font-size", "10"},
                           {"font-style", "normal"},
                           {"x", "0"}});
    const std::vector<const RecordingWriter::Element*> spans = w.All("tspan");
    // Three lines but two spans, since the blank one writes none.
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0]->texts, std::vector<std::u16string>{u"ab"});
    EXPECT_EQ(RecordingWriter::Get(*spans[0], "y"), "0");
    EXPECT_EQ(spans[1]->texts, std::vector<std::u16string>{u"c"});
    // Two line steps of 10 down, so the blank line still takes its room.
    EXPECT_EQ(RecordingWriter::Get(*spans[1], "y"), "20");
    EXPECT_EQ(RecordingWriter::Get(Only(w, "markup_element"), "position"), "2,3");

    KxOpRedlineText blank(u"a\n   ", {0, 0}, 0.5, false);
    // The remaining span is that of "a"; a blank last line is dropped as well.
    EXPECT_EQ(Write(blank).All("tspan").size(), 1u);
}

TEST_F(RedlineMarkup, TagsAndSvgShapesWriteNothing) {
    KxOpRedlineTag tag;
    tag.id = 3;
    // Not even a group or a description is opened, so a caller gets no trace of these two kinds.
    EXPECT_TRUE(Write(tag).elements.empty());
    KxOpRedlineSvg svg;
    svg.document.Assign("<svg/>");
    EXPECT_TRUE(Write(svg).elements.empty());
}

TEST_F(RedlineMarkup, RealsHaveAPointAndFifteenDigitsInAnyLocaleAndDamageIsZero) {
    // Copied into a string because a later setlocale call may overwrite the text that the returned
    // pointer leads to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // This locale writes decimals with a comma, which would break markup where the comma separates
    // x from y.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "scripts/install-deps makes this locale";
    KxOpRedlineLine line;
    line.start = {1.0 / 3.0, -2.5e-7};
    // A NaN and an infinity, as the two kinds of non-finite value; both must read "0" below.
    line.end = {std::nan(""), HUGE_VAL};
    line.thickness = 7;
    const RecordingWriter& w = Write(line);
    // Restored as soon as the shape is written and before the checks, so that a failing check
    // cannot leave the other locale to later tests.
    std::setlocale(LC_ALL, previous.c_str());
    const RecordingWriter::Element& svg = Only(w, "line");
    // One third doubled, cut to fifteen significant digits with the last one rounded up.
    EXPECT_EQ(RecordingWriter::Get(svg, "x1"), "0.666666666666667");
    EXPECT_EQ(RecordingWriter::Get(svg, "y1"), "-5e-07");
    EXPECT_EQ(RecordingWriter::Get(svg, "x2"), "0");
    EXPECT_EQ(RecordingWriter::Get(svg, "y2"), "0");
    EXPECT_EQ(RecordingWriter::Get(svg, "stroke-width"), "3.5");
    // The description's points take the same path through the formatting, so here the comma is the
    // separator and the decimals keep their point.
    EXPECT_EQ(RecordingWriter::Get(Only(w, "markup_element"), "start"), "0.666666666666667,-5e-07");
}

}  // namespace redline_markup_test
