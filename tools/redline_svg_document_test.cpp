// Redlines exported to an SVG file, parsed back and rendered by rsvg-convert, compared with the
// frame the OSMesa tool viewer draws of the same redlines.
#include "tools/redline_svg_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/recording_text_factory.h"
#include "runtime/string.h"
#include "testing/child_process.h"
#include "testing/png_image.h"
#include "testing/temp_dir.h"
#include "tools/redline.h"
#include "tools/redline_testing.h"
#include "tools/redline_view_space.h"
#include "tools/render_handler_list.h"
#include "tools/tool_viewer_testing.h"

namespace redline_svg_document_test {

namespace {

using redline_testing::kPixelsPerUnit;
using redline_testing::Px;

// Checks exported redlines in two ways: the written SVG is rendered by a child process and its
// pixels are probed beside those of a drawn frame, and the same file is parsed so that its
// elements and attributes can be asserted. The fixture owns the overlay whose shape list feeds
// both sides, so a shape added once appears in the export and in the frame. Probes count y from
// the bottom, and both images are stored top-down so that one accessor serves them. The remaining
// tests use awkward text, broken encodings and non-finite numbers and look mainly at the resulting
// markup.
std::u16string U16(const std::string& utf8) {
    KxUString wide;
    KxUString::FromUtf8(utf8.c_str(), -1, &wide);
    return wide.GetData() ? std::u16string(wide.GetData()) : std::u16string();
}

// A 64 x 64 image, rows from the bottom as the OSMesa buffer counts them.
struct Image {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    // y = 0 is the bottom row while rgba starts with the top one: in a 64 high image y = 60 reads
    // stored row 3. There is no range check, so callers test x and y first.
    const uint8_t* At(int x, int y) const {
        return &rgba[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
    }
};

// Alpha is ignored, and a difference equal to the tolerance still matches.
bool Near(const uint8_t* pixel, const uint8_t* rgb, int tolerance) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(int(pixel[k]) - int(rgb[k])) > tolerance) return false;
    return true;
}

// The colour at the pixel or one of its eight neighbours.
bool InkNear(const Image& image, int x, int y, const uint8_t* rgb) {
    // The neighbours allow for the two renderers placing an edge a pixel apart, and the tolerance
    // of 80 for antialiasing: red blended with white to (255, 76, 76) still counts. White itself
    // cannot pass for a shape, as every ink colour used with this has a channel at 0.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
            if (Near(image.At(px, py), rgb, 80)) return true;
        }
    return false;
}

bool InkInside(const Image& image, const KxLBox2f& box, const uint8_t* rgb) {
    for (int y = int(std::floor(box.min.y)); y <= int(std::floor(box.max.y)); ++y)
        for (int x = int(std::floor(box.min.x)); x <= int(std::floor(box.max.x)); ++x)
            if (x >= 0 && y >= 0 && x < image.width && y < image.height && Near(image.At(x, y), rgb, 80))
                return true;
    return false;
}

// rsvg-convert's PNG of the file at 64 x 64 over white; false when it did not render one.
bool Render(const std::string& svg, const std::string& png, Image* image, std::string* output) {
    const KxTestChildResult r = KxTestRunInChild([&] {
        // execlp returns only when the program could not be started; _exit then ends the child
        // without running the exit handlers copied from the test process, and 127 fails the exit
        // code test below. The cast gives the variadic call a null of pointer type to end its
        // arguments.
        execlp("rsvg-convert", "rsvg-convert", "-w", "64", "-h", "64", "-b", "white", "-o", png.c_str(),
               svg.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    });
    *output = r.output;
    if (!r.exited || r.exitCode != 0) return false;
    return KxTestReadPng(png, &image->width, &image->height, &image->rgba) && image->width == 64 &&
           image->height == 64;
}

class RedlineSvgExport : public tool_viewer_testing::ToolViewerTest {
protected:
    RedlineSvgExport()
        : m_log(std::make_shared<KxOglRecordingTextLog>()),
          m_glyphs(std::make_unique<KxOglOpenGLGraphics>(new KxOglContext(),
                                                         new KxOglRecordingTextFactory(m_log), 24)) {
        for (int k = 0; k < 3; ++k) viewer->background[k] = 255;
        DrawInto(m_glyphs.get());
        Handlers()->Add(&overlay);
        redline_testing::Look(*viewer, eKxNvOrthographic, kPan);
    }
    // Undoes the constructor before the members go: the handler list holds the address of overlay,
    // and the viewer was told to draw into m_glyphs, so both are detached before the graphics are
    // freed.
    ~RedlineSvgExport() override {
        Handlers()->Remove(&overlay);
        viewer->Bind(viewer.get());
        m_glyphs.reset();
    }

    // The redline point of a shape shown at pixel (px, py) in the view panned by kPan.
    static KxLVec2f Shown(double px, double py, bool world3d) {
        // In the panned view a world3d point appears kPan further left than a plain one, so it is
        // moved right by the same amount. At 16 pixels per unit that is 0.5 * 16 = 8 pixels, and
        // both kinds land on the requested pixel.
        const KxLVec2f p = Px(px, py);
        return world3d ? KxLVec2f{p.x + kPan, p.y} : p;
    }
    template <class Shape>
    Shape& Add(const uint8_t (&rgb)[3], bool world3d, int32_t thickness = 1) {
        // The list takes the raw pointer and nothing here deletes it. The returned reference lets
        // a test set the geometry after the shape has been added.
        auto* shape = new Shape;
        for (int k = 0; k < 3; ++k) shape->colour[k] = rgb[k] / 255.0;
        shape->world3d = world3d;
        shape->thickness = thickness;
        overlay.shapes.Append(shape);
        return *shape;
    }
    // The list exported to name.svg, which must parse.
    std::string Export(const std::string& name, pugi::xml_document* xml) {
        const std::string path = dir.File(name + ".svg");
        KxOpRedlineSvgDocument document(64, 64);
        document.AddRedlines(overlay.shapes, *viewer);
        // WriteToFile finishes the document, so all shapes have to be added before it. A failed
        // expectation does not stop the test, and the path is returned in any case.
        EXPECT_TRUE(document.WriteToFile(U16(path).c_str()));
        const pugi::xml_parse_result parsed = xml->load_file(path.c_str());
        EXPECT_TRUE(parsed) << parsed.description();
        return path;
    }
    Image FrameImage() {
        Frame();
        Image image{viewer->ReadImage(), 64, 64};
        // The buffer counts rows from the bottom already; store it top-down as a PNG does.
        std::vector<uint8_t> flipped(image.rgba.size());
        // A row is 64 pixels of 4 bytes, 256 in all; buffer row 0, the bottom one, goes to row 63.
        for (int y = 0; y < 64; ++y)
            std::copy_n(&image.rgba[size_t(y) * 256], 256, &flipped[size_t(63 - y) * 256]);
        image.rgba.swap(flipped);
        return image;
    }

    static constexpr double kPan = 0.5;  // 8 pixels
    KxTestTempDir dir;
    redline_testing::RedlineOverlay overlay;

private:
    // Declared before m_glyphs because members are built in this order and the text factory inside
    // m_glyphs is given this log.
    std::shared_ptr<KxOglRecordingTextLog> m_log;
    std::unique_ptr<KxOglOpenGLGraphics> m_glyphs;
};

// The probe loop recognises background by the address of this array, not by its colour, so
// background probes have to point here.
constexpr uint8_t kWhite[3] = {255, 255, 255};

}  // namespace

TEST_F(RedlineSvgExport, TheFileShowsEveryShapeWhereTheViewDrawsIt) {
    struct Probe {
        const char* what;
        int x, y;
        const uint8_t* rgb;
    };
    static constexpr uint8_t kRed[3] = {255, 0, 0}, kGreen[3] = {0, 160, 0}, kBlue[3] = {0, 0, 255},
                             kMagenta[3] = {200, 0, 200}, kCyan[3] = {0, 150, 150},
                             kOrange[3] = {240, 120, 0}, kBlack[3] = {0, 0, 0};
    // Each kind plain in one round and world3d in the other.
    for (bool odd : {false, true}) {
        SCOPED_TRACE(odd);
        overlay.shapes.Clear();
        bool world = odd;
        // Flips before it returns, so the even round starts with a world3d line and the odd round
        // with a plain one. Each shape must call it exactly once, or the alternation the group
        // count relies on is lost; the cloud and the text keep the result in a variable because
        // they use it several times.
        auto next = [&world] { return world = !world; };
        auto& line = Add<KxOpRedlineLine>(kRed, next());
        line.start = Shown(4, 60, line.world3d);
        line.end = Shown(28, 60, line.world3d);
        auto& box = Add<KxOpRedlineBox>(kGreen, next());
        box.start = Shown(4, 36, box.world3d);
        box.end = Shown(28, 52, box.world3d);
        auto& ellipse = Add<KxOpRedlineEllipse>(kBlue, next());
        ellipse.start = Shown(34, 47, ellipse.world3d);
        ellipse.end = Shown(62, 61, ellipse.world3d);
        auto& arrow = Add<KxOpRedlineArrow>(kMagenta, next(), 2);
        arrow.start = Shown(34, 38, arrow.world3d);
        arrow.end = Shown(60, 38, arrow.world3d);
        const bool cloudWorld = next();
        const KxLVec2f triangle[3] = {Shown(6, 6, cloudWorld), Shown(16, 24, cloudWorld),
                                      Shown(26, 6, cloudWorld)};
        auto* cloud = new KxOpRedlineCloud(triangle, 3, cloudWorld);
        cloud->colour[0] = kCyan[0] / 255.0, cloud->colour[1] = kCyan[1] / 255.0,
        cloud->colour[2] = kCyan[2] / 255.0;
        overlay.shapes.Append(cloud);
        auto& path = Add<KxOpRedlinePath>(kOrange, next());
        path.points = {Shown(36, 4, path.world3d), Shown(60, 4, path.world3d), Shown(60, 14, path.world3d)};
        const bool textWorld = next();
        // With this size one unit of the text's extent is one pixel, which the extent check below
        // relies on.
        auto* text = new KxOpRedlineText(u"ab", Shown(40, 20, textWorld), 1.0 / kPixelsPerUnit, textWorld);
        text->colour[0] = text->colour[1] = text->colour[2] = 0;
        overlay.shapes.Append(text);

        pugi::xml_document xml;
        const std::string svg = Export(odd ? "odd" : "even", &xml);
        Image png;
        std::string output;
        // Has to stop the test here, since the probes would otherwise index an image that was not
        // filled.
        ASSERT_TRUE(Render(svg, dir.File("out.png"), &png, &output)) << output;
        const Image frame = FrameImage();

        // The ellipse is probed at the middle of each side of its box: (34 + 62) / 2 = 48 across
        // and (47 + 61) / 2 = 54 up. The background points (16, 44) and (16, 15) lie inside the
        // box and the cloud, so a shape that came out filled would fail.
        const Probe probes[] = {
            {"line middle", 16, 60, kRed},     {"box corner", 4, 36, kGreen},
            {"box corner", 28, 52, kGreen},    {"box corner", 4, 52, kGreen},
            {"box corner", 28, 36, kGreen},    {"ellipse left", 34, 54, kBlue},
            {"ellipse right", 62, 54, kBlue},  {"ellipse bottom", 48, 47, kBlue},
            {"ellipse top", 48, 61, kBlue},    {"arrow tip", 59, 38, kMagenta},
            {"arrow barb", 52, 42, kMagenta},  {"arrow barb", 52, 34, kMagenta},
            {"arrow shaft", 40, 38, kMagenta}, {"cloud vertex", 6, 6, kCyan},
            {"cloud vertex", 16, 24, kCyan},   {"cloud vertex", 26, 6, kCyan},
            {"path corner", 36, 4, kOrange},   {"path corner", 60, 4, kOrange},
            {"path corner", 60, 14, kOrange},  {"background", 16, 44, kWhite},
            {"background", 58, 27, kWhite},    {"background", 31, 31, kWhite},
            {"background", 16, 15, kWhite},
        };
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::string(p.what) + " at " + std::to_string(p.x) + ", " + std::to_string(p.y));
            // Background is compared at the exact pixel with a narrow tolerance, because searching
            // the neighbours would hide stray ink.
            if (p.rgb == kWhite) {
                EXPECT_TRUE(Near(png.At(p.x, p.y), p.rgb, 8)) << "rsvg-convert";
                EXPECT_TRUE(Near(frame.At(p.x, p.y), p.rgb, 8)) << "OSMesa";
                continue;
            }
            EXPECT_TRUE(InkNear(png, p.x, p.y, p.rgb)) << "rsvg-convert";
            EXPECT_TRUE(InkNear(frame, p.x, p.y, p.rgb)) << "OSMesa";
        }
        // The text's ink lies inside its extent in both, its lines starting at its position.
        KxLBox2f extent = KxOpRedlineTextExtent(*viewer, u"ab");
        ASSERT_FALSE(KxLBox2fIsEmpty(&extent));
        // The extent is relative to the text's position, so it is moved to the centre of pixel
        // (40, 20) and widened by one pixel on each side.
        const KxLBox2f shown{{extent.min.x + 40.5 - 1, extent.min.y + 20.5 - 1},
                             {extent.max.x + 40.5 + 1, extent.max.y + 20.5 + 1}};
        EXPECT_TRUE(InkInside(png, shown, kBlack)) << "rsvg-convert";
        EXPECT_TRUE(InkInside(frame, shown, kBlack)) << "OSMesa";

        int descriptions = 0;
        // pugixml does not resolve namespaces, so the plain name finds these elements although
        // they carry an xmlns of their own.
        for (const pugi::xpath_node& node : xml.select_nodes("//markup_element")) {
            ++descriptions;
            EXPECT_STREQ(node.node().attribute("xmlns").value(), "http://www.w3.org/1999/xhtml");
            EXPECT_STREQ(node.node().parent().name(), "metadata");
        }
        EXPECT_EQ(descriptions, 7);
        const pugi::xml_node root = xml.document_element();
        EXPECT_STREQ(root.name(), "svg");
        EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
        EXPECT_STREQ(root.attribute("width").value(), "64");
        // Shapes alternate between the two origins: a group for each run of one origin.
        EXPECT_EQ(xml.select_nodes("/svg/g").size(), 7u);
        // The first group belongs to the line. At 16 pixels per unit a plain line has l + origin.x
        // = -2, giving -16 * -2 = 32; a world3d line has -1.5, giving 24.
        EXPECT_STREQ(root.first_child().attribute("transform").value(),
                     odd ? "translate(32,32) scale(1,-1)" : "translate(24,32) scale(1,-1)");
    }
}

TEST_F(RedlineSvgExport, TextsFromDocumentsStayText) {
    // The control character is dropped on export and the parser turns the entities back, so the
    // expected text below is the input without its last character.
    auto* text = new KxOpRedlineText(u"<script>x</script> & \u0001", Px(4, 40), 1.0 / kPixelsPerUnit, false);
    overlay.shapes.Append(text);
    pugi::xml_document xml;
    const std::string svg = Export("script", &xml);
    Image png;
    std::string output;
    EXPECT_TRUE(Render(svg, dir.File("script.png"), &png, &output)) << output;
    EXPECT_TRUE(xml.select_nodes("//script").empty());
    const pugi::xpath_node_set spans = xml.select_nodes("//tspan");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_STREQ(spans.first().node().child_value(), "<script>x</script> & ");
}

TEST_F(RedlineSvgExport, EscapingKeepsTheFileWellFormed) {
    KxOpRedlineSvgDocument document(64, 64);
    document.BeginElement("g", nullptr);
    // FF is a stray byte and ED A0 80 an encoded surrogate, which makes four replacements in a
    // row. The z also ends the \x80 escape, being no hexadecimal digit.
    document.SetStringAttribute("class", "a\"b'<c>&\t\x01\xff\xed\xa0\x80z\xc3\xa9");
    // D800 before y and DFFF after it are lone halves and become U+FFFD each; D83D DE00 is a pair
    // and becomes F0 9F 98 80. FFFE and 0x0B are dropped, the line feed stays as it is, and the 0
    // ends the text.
    const char16_t text[] = {u'x', 0xD800, u'y', 0xDFFF, 0xD83D, 0xDE00, 0xFFFE, 0x0B, u'\n', 0};
    document.WriteText(text);
    document.EndElement("g");
    // Names that do not close the open element are ignored, the root stays open until the end.
    document.EndElement("text");
    // Only the root is open by now, so this call and the one before it return at the depth test.
    document.EndElement("svg");
    const std::string out = document.Finish().GetData();
    // A stray byte and each byte of an encoded surrogate become U+FFFD; the control character goes.
    const std::string replacement = "\xef\xbf\xbd";
    EXPECT_NE(out.find("class=\"a&quot;b&apos;&lt;c&gt;&amp;&#9;" + replacement + replacement + replacement +
                       replacement + "z\xc3\xa9\""),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(">x\xef\xbf\xbdy\xef\xbf\xbd\xf0\x9f\x98\x80\n</g>"), std::string::npos) << out;
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(out.c_str()));
    EXPECT_STREQ(xml.child("svg").child("g").child_value(), "x\xef\xbf\xbdy\xef\xbf\xbd\xf0\x9f\x98\x80\n");
}

TEST_F(RedlineSvgExport, DamagedShapesAndEmptyViewsStillGiveValidFiles) {
    auto& line = Add<KxOpRedlineLine>(kWhite, false);
    // The shapes are white on white since only valid output matters here, not ink. Non-finite
    // coordinates are expected as 0: the cloud's point (INFINITY, 1) becomes "M 0 16", its finite
    // y being 1 * 16 pixels.
    line.start = {std::nan(""), INFINITY};
    auto& text = *new KxOpRedlineText(u"n", Px(4, 4), std::nan(""), false);
    overlay.shapes.Append(&text);
    auto& cloud = Add<KxOpRedlineCloud>(kWhite, false);
    cloud.points = {{INFINITY, 1}};
    pugi::xml_document xml;
    const std::string svg = Export("damaged", &xml);
    Image png;
    std::string output;
    EXPECT_TRUE(Render(svg, dir.File("damaged.png"), &png, &output)) << output;
    EXPECT_STREQ(xml.select_node("//line").node().attribute("x1").value(), "0");
    EXPECT_STREQ(xml.select_node("//text").node().attribute("font-size").value(), "0");
    EXPECT_STREQ(xml.select_node("//path").node().attribute("d").value(), "M 0 16");

    // A viewer without width: the document has its root alone.
    redline_testing::NoWidthViewer flat(Kernel());
    KxOpRedlineSvgDocument empty(0, 64);
    // AddRedlines has to return before it opens a group, which leaves the root without children.
    empty.AddRedlines(overlay.shapes, flat);
    pugi::xml_document parsed;
    ASSERT_TRUE(parsed.load_string(empty.Finish().GetData()));
    EXPECT_TRUE(parsed.document_element().first_child().empty());
    EXPECT_STREQ(parsed.document_element().attribute("width").value(), "0");
}

}  // namespace redline_svg_document_test
