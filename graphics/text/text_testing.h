#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_renderer.h"
#include "graphics/text/text_style.h"
#include "runtime/vector.h"
#include "testing/gl_pixel_view.h"

// Model-text doubles for the text tests: a renderer whose glyph index is the UTF-16 unit and
// whose glyphs are whatever geometry the test makes, and a factory of such renderers. Both
// report into a log the test owns.
namespace text_testing {

// The units of a wide text as 8-bit characters, for ASCII messages and comparisons.
inline std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += char(*text);
    return out;
}

struct RendererLog {
    int32_t creates = 0;
    int32_t deletes = 0;
    std::vector<std::pair<int32_t, int32_t>> builds;  // glyph index and flags of each BuildGlyph
    bool answerNull = false;                          // the factory makes no renderer
    bool layoutFails = false;
    char16_t failingUnit = 0;  // BuildGlyph of it fails, after taking geometry (0: none)
    double advanceX = 3.0;
    double advanceY = 0.0;
    // The geometry of a glyph's filled and outlined forms; none when empty. The result gets the
    // glyph's reference.
    std::function<KxOglTriStripSet*(int32_t glyphIndex)> filled;
    std::function<KxOglLineStripSet*(int32_t glyphIndex)> outlined;
};

class Renderer : public KxOglTextRenderer {
public:
    Renderer(KxOglTextStyle* style, RendererLog* log) : KxOglTextRenderer(style), m_log(log) {
        ++log->creates;
    }
    ~Renderer() override { ++m_log->deletes; }

    // Two units wide per unit of text, one line high.
    void Measure(float* width, float* height, const char16_t* text) override {
        int32_t n = 0;
        while (text && text[n]) ++n;
        *width = 2.0f * float(n);
        *height = 1.0f;
    }
    bool Layout(const char16_t* text, KxUIntVector* glyphs) override {
        if (m_log->layoutFails) return false;
        for (const char16_t* c = text; c && *c; ++c) glyphs->PushBack(int32_t(*c));
        return true;
    }
    bool BuildGlyph(int32_t glyphIndex, KxOglTextGlyph* glyph, int32_t flags) override {
        m_log->builds.emplace_back(glyphIndex, flags);
        if (m_log->filled && (flags & kBuildFilled)) glyph->filled = Take(m_log->filled(glyphIndex));
        if (m_log->outlined && (flags & kBuildOutlined)) glyph->outlined = Take(m_log->outlined(glyphIndex));
        if (m_log->failingUnit && glyphIndex == m_log->failingUnit) return false;
        glyph->width = 1.0;
        glyph->height = 2.0;
        glyph->advanceX = m_log->advanceX;
        glyph->advanceY = m_log->advanceY;
        return true;
    }

private:
    template <typename Set>
    static Set* Take(Set* geometry) {
        if (geometry) geometry->AddRef();
        return geometry;
    }

    RendererLog* m_log;
};

class RendererFactory : public KxOglTextRendererFactory {
public:
    explicit RendererFactory(RendererLog* log) : m_log(log) {}
    ~RendererFactory() override {
        if (m_default) KxOglNode::Release(m_default);
    }

    KxOglTextRenderer* Create(KxOglTextStyle* style) override {
        return m_log->answerNull ? nullptr : new Renderer(style, m_log);
    }
    KxOglTextStyle* GetDefaultStyle() override {
        if (!m_default) {
            m_default = new KxOglTextStyle;
            m_default->AddRef();
        }
        return m_default;
    }

private:
    RendererLog* m_log;
    KxOglTextStyle* m_default = nullptr;
};

// Installs a factory over the log while it lives.
class InstalledFactory {
public:
    explicit InstalledFactory(RendererLog* log) : factory(log) {
        installed = KxOglSetTextRendererFactory(&factory);
    }
    ~InstalledFactory() {
        if (installed) KxOglSetTextRendererFactory(nullptr);
    }
    InstalledFactory(const InstalledFactory&) = delete;
    InstalledFactory& operator=(const InstalledFactory&) = delete;

    RendererFactory factory;
    bool installed = false;
};

// One unit per pixel from the lower left of a width × height context, identity model-view, the
// colour buffer cleared to black and the depth test off.
inline void SetUpPixelView(int width, int height) {
    KxTestPixelProjection(width, height);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
}

// The pixels with any colour, as x + y * width in ascending order.
inline std::vector<int> DrawnPixels(int width, int height) {
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<int> drawn;
    for (int i = 0; i < width * height; ++i) {
        const unsigned char* p = &pixels[size_t(i) * 4];
        if (p[0] || p[1] || p[2]) drawn.push_back(i);
    }
    return drawn;
}

}  // namespace text_testing
