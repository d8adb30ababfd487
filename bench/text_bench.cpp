// Text through the engine against the libraries used bare, over 10,000 distinct 12-point labels
// (Latin in DejaVu Sans, Chinese in Noto Sans CJK SC), target within 1.5 times the baseline:
// (a) screen text through DrawBitmapText2D on a 1024 x 1024 OSMesa buffer, a fresh renderer's
//     first frame and a later frame, against hb_shape of each label on one hb_font_t plus
//     glCallList of FreeType mono bitmaps compiled once per glyph;
// (b) a fresh model-text renderer's EmitText of each label into a counting sink, against hb_shape
//     per label with each distinct glyph's outline flattened the same way and tessellated once,
//     its triangles emitted per occurrence.
// The shaping cache's bytes per string are reported at 100,000 labels.
#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/bench_timing.h"
#include "geometry/geometry_impl.h"
#include "geometry/vertex_array_generator.h"
#include "graphics/geometry/geometry.h"
#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/text_2d_renderer.h"
#include "graphics/text/text_3d_renderer.h"
#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_font_set.h"
#include "graphics/text/text_geometry_builder.h"
#include "graphics/text/text_glyphs.h"
#include "graphics/text/text_style.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "testing/gl_context.h"

namespace {

using quenlith::windows::TextDeviceContext;

// Side of the square OSMesa buffer, also used for the projection and the viewport fields, so that
// one unit is one pixel on both sides of the comparison.
constexpr int kSize = 1024;
constexpr int kLabels = 10000;

// Builds the labels from the index alone, so each run and both sides get the same text.
std::vector<std::u16string> Labels(bool chinese, int count) {
    static const char16_t kHan[] = u"无标题文件模型视图层次结构属性颜色材料灯光相机";
    std::vector<std::u16string> labels;
    labels.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::u16string label = chinese ? u"" : u"Label ";
        // The index is written as four base-24 digits, the lowest first. Latin label 25 has the
        // digits 1, 1, 0, 0 and reads "Label bbaa". Four digits tell 331,776 indices apart, above
        // the 100,000 used at most.
        for (int n = i, k = 0; k < 4; ++k, n /= 24) {
            if (chinese)
                label += kHan[n % 24];
            else
                label += char16_t(u'a' + n % 24);
        }
        labels.push_back(label);
    }
    return labels;
}

// Engine and baseline both take the face name from here, so they compare the same font.
const char* Face(bool chinese) {
    return chinese ? "Noto Sans CJK SC" : "DejaVu Sans";
}

// The face at 16 pixels (12 points at 96 per inch) with its HarfBuzz font, from a context of
// its own, used bare.
struct BareFont {
    explicit BareFont(bool chinese) : dc(TextDeviceContext::Create(96)) {
        KxUString name;
        name.AssignAscii(Face(chinese));
        quenlith::windows::TextLogFont logFont;
        quenlith::windows::MakeTextLogFont(KxOglTextFont(name.GetData(), 12), 96, &logFont);
        dc->SelectObject(dc->CreateFontIndirect(logFont));
        face = dc->GetSelectedFace()->face;
        font = dc->GetSelectedFace()->shaping;
        buffer = hb_buffer_create();
    }
    // Only the buffer and the context are given up here. face and font were taken from the
    // context's selected face, so the context is kept for as long as they are in use.
    ~BareFont() {
        hb_buffer_destroy(buffer);
        dc->Release();
    }

    // Leaves the shaped glyphs in buffer, where Draw and Emit read them before the next call
    // clears it. After shaping, the codepoint field of each info holds a glyph index, no longer a
    // character.
    unsigned Shape(const std::u16string& label) {
        // Clearing also drops the last label's script and direction, which is why they are guessed
        // again for each label before hb_shape.
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(label.data()), int(label.size()), 0,
                            int(label.size()));
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(font, buffer, nullptr, 0);
        unsigned count = 0;
        hb_buffer_get_glyph_infos(buffer, &count);
        return count;
    }

    TextDeviceContext* dc;
    FT_Face face = nullptr;
    hb_font_t* font = nullptr;
    hb_buffer_t* buffer = nullptr;
};

// Mono bitmaps in display lists, once per glyph.
struct BareScreenText {
    explicit BareScreenText(BareFont* font) : font(font) {}
    // Deleting lists needs the GL context they were made in to be current, so this object must go
    // before the screen does.
    ~BareScreenText() {
        for (auto& [glyph, list] : lists) glDeleteLists(list, 1);
    }
    // Only glyph indices are taken from the shaping. Each list moves the raster position by its
    // glyph's own advance, so the caller sets the position once per label.
    void Draw(const std::u16string& label) {
        font->Shape(label);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(font->buffer, &count);
        for (unsigned i = 0; i < count; ++i) glCallList(List(infos[i].codepoint));
    }
    // Returns the glyph's display list, compiling it at the first request. The glyph is rendered
    // into the face's single slot, which the next FT_Load_Glyph overwrites, so the bitmap is used
    // up before returning.
    GLuint List(uint32_t glyph) {
        auto it = lists.find(glyph);
        if (it != lists.end()) return it->second;
        FT_Load_Glyph(font->face, glyph, FT_LOAD_TARGET_MONO);
        FT_Render_Glyph(font->face->glyph, FT_RENDER_MODE_MONO);
        const FT_Bitmap& b = font->face->glyph->bitmap;
        // Rows are padded to whole 4-byte units to match the unpack alignment set below: a width
        // of 9 takes 4 bytes, a width of 33 takes 8.
        const int rowBytes = (int(b.width) + 31) / 32 * 4;
        std::vector<uint8_t> bits(size_t(rowBytes) * (b.rows ? b.rows : 1));
        // glBitmap reads the bottom row first and FreeType's bitmap is copied from the top, so row
        // r goes to row rows - 1 - r.
        for (unsigned r = 0; r < b.rows; ++r)
            std::copy(b.buffer + r * b.pitch, b.buffer + r * b.pitch + std::min(rowBytes, b.pitch),
                      bits.data() + size_t(b.rows - 1 - r) * size_t(rowBytes));
        const GLuint list = glGenLists(1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // GL_COMPILE records without drawing, so the caller's glCallList draws the first
        // occurrence too. The pixels are copied into the list as it is compiled, so bits may be
        // freed afterwards.
        glNewList(list, GL_COMPILE);
        // The origin puts the baseline inside the bitmap: 12 rows with a top of 9 give 3, leaving
        // three rows below it. The advance is in 1/64 pixel, so 640 moves the position by 10. A
        // glyph without pixels, such as a space, only moves it.
        glBitmap(b.width, b.rows, GLfloat(-font->face->glyph->bitmap_left),
                 GLfloat(int(b.rows) - font->face->glyph->bitmap_top),
                 GLfloat(font->face->glyph->advance.x >> 6), 0, bits.data());
        glEndList();
        lists.emplace(glyph, list);
        return list;
    }
    BareFont* font;
    std::unordered_map<uint32_t, GLuint> lists;
};

struct Screen {
    // The member gl is constructed before this body, which the GL calls below depend on.
    Screen() : gl(kSize, kSize) {
        KxUString::Init();
        KxOglOpenGLGraphics::Init();
        glMatrixMode(GL_PROJECTION);
        glOrtho(0, kSize, 0, kSize, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
    }
    KxTestGLContext gl;
};

// Built at the first call and kept until the program exits. glOrtho multiplies the current matrix,
// so it must run once and not once per benchmark.
Screen& TheScreen() {
    static Screen screen;
    return screen;
}

std::unique_ptr<KxOglOpenGLGraphics> MakeGraphics(TextDeviceContext* dc) {
    auto graphics = std::make_unique<KxOglOpenGLGraphics>(
        new KxOglContext(), new quenlith::windows::Text2DRendererFactory(dc), 24);
    graphics->viewportWidth = kSize;
    graphics->viewportHeight = kSize;
    return graphics;
}

// Places labels in 8 columns and 60 rows, starting again at the bottom after 480: label 481 lands
// at (120, 0). The furthest start is (840, 944), inside the buffer.
void DrawLabels(KxOglOpenGLGraphics& graphics, const KxOglTextFont& font,
                const std::vector<std::u16string>& labels) {
    for (size_t i = 0; i < labels.size(); ++i)
        graphics.DrawBitmapText2D(&font, labels[i].c_str(), {float(i % 8 * 120), float(i / 8 % 60 * 16)}, 0,
                                  0);
    // Waits for the drawing to complete, so that it falls within the measured call; BareLabels
    // does the same.
    glFinish();
}

// Uses the same grid as DrawLabels. A raster position outside the view would be invalid and GL
// would ignore the bitmaps after it, so each label has to start inside.
void BareLabels(BareScreenText& bare, const std::vector<std::u16string>& labels) {
    for (size_t i = 0; i < labels.size(); ++i) {
        glRasterPos2f(float(i % 8 * 120), float(i / 8 % 60 * 16));
        bare.Draw(labels[i]);
    }
    glFinish();
}

void ScreenText(benchmark::State& state, bool chinese, bool later) {
    // Comes first because it initialises the strings and provides the context that everything
    // below uses.
    TheScreen();
    const std::vector<std::u16string> labels = Labels(chinese, kLabels);
    KxUString face;
    face.AssignAscii(Face(chinese));
    const KxOglTextFont font(face.GetData(), 12);
    TextDeviceContext* dc = TextDeviceContext::Create(96);
    BareFont bareFont(chinese);
    std::unique_ptr<KxOglOpenGLGraphics> warm = MakeGraphics(dc);
    BareScreenText warmBare(&bareFont);
    // Draws one frame on each side before the timing, so that the later-frame runs find their
    // glyphs and lists already made.
    if (later) {
        DrawLabels(*warm, font, labels);
        BareLabels(warmBare, labels);
    }
    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline,
        [&] {
            if (later) {
                DrawLabels(*warm, font, labels);
                return;
            }
            // The renderer is created and destroyed inside the callable, as the bare lists are
            // below, so both sides carry their set-up and clean-up.
            std::unique_ptr<KxOglOpenGLGraphics> fresh = MakeGraphics(dc);
            DrawLabels(*fresh, font, labels);
        },
        [&] {
            if (later) {
                BareLabels(warmBare, labels);
                return;
            }
            BareScreenText fresh(&bareFont);
            BareLabels(fresh, labels);
        });
    // The graphics' renderer factory was given dc, so the graphics go before the context is
    // released. bareFont has a context of its own.
    warm.reset();
    dc->Release();
    state.counters["engine_ms"] = measured.seconds * 1e3;
    state.counters["baseline_ms"] = baseline.seconds * 1e3;
    state.counters["ratio"] = measured.seconds / baseline.seconds;
    Target(state, "within_1.5x", measured.seconds <= 1.5 * baseline.seconds);
}

// Counts what a text emits.
class CountingSink : public KxOglSimplePrimitives {
public:
    void Triangle(const KxOglVertex&, const KxOglVertex&, const KxOglVertex&) override { ++triangles; }
    int64_t triangles = 0;
};

// Outlines flattened and tessellated once per glyph, emitted per occurrence.
struct BareModelText {
    explicit BareModelText(BareFont* font) : font(font) {}
    ~BareModelText() {
        for (auto& [glyph, array] : arrays)
            if (array) KxOglNode::Release(array);
    }
    void Emit(const std::u16string& label, CountingSink* sink) {
        font->Shape(label);
        unsigned count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(font->buffer, &count);
        for (unsigned i = 0; i < count; ++i)
            if (KxOglVertexArray* array = Array(infos[i].codepoint)) array->EmitPrimitives(sink);
    }
    // Returns the glyph's triangles, built at the first request. A null result is stored as well,
    // so a glyph without geometry is not built again; Emit and the destructor skip it.
    KxOglVertexArray* Array(uint32_t glyph) {
        auto it = arrays.find(glyph);
        if (it != arrays.end()) return it->second;
        // Asks for the outline even where the font has an embedded bitmap for this size.
        FT_Load_Glyph(font->face, glyph, FT_LOAD_NO_BITMAP);
        KxOaVertexArrayGenerator generator;
        generator.Reset();
        generator.GetBuilder().BeginPrimitives(0, 0);
        quenlith::windows::TextPolygonBuilder polygons(&generator);
        if (font->face->glyph->outline.n_points > 0)
            quenlith::windows::TextSendOutline(font->face->glyph->outline, 1.0 / 16, &polygons);
        generator.Flush();
        KxOglVertexArray* array = generator.GetVertexArray();
        // This reference keeps the array alive once the local generator is gone; the destructor
        // gives it back.
        if (array) array->AddRef();
        arrays.emplace(glyph, array);
        return array;
    }
    BareFont* font;
    std::unordered_map<uint32_t, KxOglVertexArray*> arrays;
};

void ModelText(benchmark::State& state, bool chinese) {
    // This benchmark does not go through TheScreen, so it initialises the strings itself before
    // making a KxUString.
    KxUString::Init();
    KxOaGeometryImpl::Initialise();
    const std::vector<std::u16string> labels = Labels(chinese, kLabels);
    KxUString face;
    face.AssignAscii(Face(chinese));
    BareFont bareFont(chinese);
    quenlith::windows::Text3DRendererFactory factory;
    int64_t engineTriangles = 0, bareTriangles = 0;
    Fastest measured, baseline;
    TimeTakingTurns(
        state, &measured, &baseline,
        [&] {
            // Style and renderer are new in each turn, so the first-use cost of every glyph is
            // included, as it is for the fresh BareModelText.
            auto* style = new KxOglTextStyle;
            style->AddRef();
            style->SetFontName(face.GetData());
            style->SetPointSize(12);
            KxOglTextRenderer* renderer = factory.Create(style);
            CountingSink sink;
            for (const std::u16string& label : labels) renderer->EmitText(label.c_str(), nullptr, 0, &sink);
            // Overwritten in each turn, so the counter shows the triangles of one pass over the
            // labels. Set beside baseline_triangles, it tells whether both sides emitted a similar
            // amount.
            engineTriangles = sink.triangles;
            // The renderer was created from the style, so it is deleted before the style's
            // reference is given back.
            delete renderer;
            KxOglNode::Release(style);
        },
        [&] {
            BareModelText bare(&bareFont);
            CountingSink sink;
            for (const std::u16string& label : labels) bare.Emit(label, &sink);
            bareTriangles = sink.triangles;
        });
    state.counters["engine_ms"] = measured.seconds * 1e3;
    state.counters["baseline_ms"] = baseline.seconds * 1e3;
    state.counters["ratio"] = measured.seconds / baseline.seconds;
    state.counters["triangles"] = double(engineTriangles);
    state.counters["baseline_triangles"] = double(bareTriangles);
    Target(state, "within_1.5x", measured.seconds <= 1.5 * baseline.seconds);
}

// Measures memory, not speed, so one iteration is enough. The set starts empty, lays out each
// label once and is destroyed before dc is released. A cache of 20,000,000 bytes would report 200
// per string.
void ShapingCacheBytes(benchmark::State& state) {
    KxUString::Init();
    const std::vector<std::u16string> labels = Labels(true, 100000);
    TextDeviceContext* dc = TextDeviceContext::Create(96);
    double perString = 0;
    for (auto _ : state) {
        quenlith::windows::TextFontSet set;
        set.SetDeviceContext(dc);
        set.SetFont(KxOglTextFont(u"Noto Sans CJK SC", 12));
        KxUIntVector glyphs;
        int64_t slot = 0;
        // glyphs and slot only receive Layout's output; nothing reads them.
        for (const std::u16string& label : labels) set.Layout(label.c_str(), &glyphs, &slot);
        perString = double(set.GetShapingCacheBytes()) / double(labels.size());
    }
    dc->Release();
    state.counters["bytes_per_string"] = perString;
}

}  // namespace

// The two flags are chinese and later. The loop runs both engine and baseline, so the result is in
// the counters and not in the benchmark's own time column.
BENCHMARK_CAPTURE(ScreenText, latin_first_frame, false, false)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(ScreenText, latin_later_frame, false, true)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK_CAPTURE(ScreenText, chinese_first_frame, true, false)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(ScreenText, chinese_later_frame, true, true)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK_CAPTURE(ModelText, latin, false)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK_CAPTURE(ModelText, chinese, true)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(ShapingCacheBytes)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
