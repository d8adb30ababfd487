#pragma once
#include <GL/gl.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/text/text.h"
#include "graphics/text/text_font.h"
#include "runtime/vector.h"

// A screen-text factory for tests whose texts draw real glyph bitmaps: every UTF-16 unit is one
// glyph (glyph index = the unit) whose bitmap is a solid block of glyphWidth × glyphHeight pixels
// placed at (originX, originYMinusHeight) from the raster position and advancing advanceX. The
// log, shared with the test, outlives factory and texts, so it still tells after the factory's
// owner has deleted both what was made, released and deleted.
struct KxOglRecordingTextLog {
    struct Text {
        KxOglTextFont font;
        std::vector<bool> releaseGlyphs;  // the argument of each ReleaseGlyphs call
        bool deleted = false;
    };

    int32_t createCalls = 0;
    std::vector<KxOglTextFont> fonts;  // the font of each Create call, null answers included
    std::vector<Text> texts;           // one per text made, in order
    bool factoryDeleted = false;

    // Settings of the texts made from now on.
    bool answerNull = false;   // Create answers null
    bool layoutFails = false;  // Layout and CanDrawText answer false
    char16_t missingUnit = 0;  // a unit whose glyph cannot be made (0: none)
    int32_t glyphWidth = 5;
    int32_t glyphHeight = 7;
    int32_t originX = 1;
    int32_t originYMinusHeight = -2;
    int32_t advanceX = 7;
    int32_t descent = 2;
    int32_t ascent = 8;
};

// The one glyph cache of a recording text; glyph records and their display lists are made on
// first request. The display lists need a current OpenGL context.
class KxOglRecordingTextGlyphCache : public KxOglTextGlyph2DCache {
public:
    explicit KxOglRecordingTextGlyphCache(const KxOglRecordingTextLog& log)
        : m_shape{log.missingUnit, log.glyphWidth,         log.glyphHeight,
                  log.originX,     log.originYMinusHeight, log.advanceX} {}

    void ReleaseGlyphs(bool contextGone) override {
        for (const Entry& e : m_glyphs) {
            if (e.made && !contextGone) glDeleteLists(e.glyph.displayList, 1);
        }
        m_glyphs.clear();
    }

    const KxOglTextGlyph2D* GetGlyph(int32_t glyphIndex) override {
        if (glyphIndex < 0 || (m_shape.missingUnit && glyphIndex == m_shape.missingUnit)) return nullptr;
        if (size_t(glyphIndex) >= m_glyphs.size()) m_glyphs.resize(size_t(glyphIndex) + 1);
        Entry& e = m_glyphs[size_t(glyphIndex)];
        if (!e.made) {
            Make(&e.glyph);
            e.made = true;
        }
        return &e.glyph;
    }

private:
    struct Entry {
        bool made = false;
        KxOglTextGlyph2D glyph = {};
    };

    void Make(KxOglTextGlyph2D* glyph) const {
        const Shape& s = m_shape;
        // Rows of whole 32-bit words, every pixel of the black box set.
        const size_t rowBytes = size_t((s.width + 31) / 32) * 4;
        *glyph = {s.width,    s.height, s.originX, s.originYMinusHeight,
                  s.advanceX, 0,        0,         std::vector<uint8_t>(rowBytes * size_t(s.height), 0xFF)};
        glyph->displayList = glGenLists(1);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glNewList(glyph->displayList, GL_COMPILE);
        glBitmap(s.width, s.height, GLfloat(-s.originX), GLfloat(-s.originYMinusHeight), GLfloat(s.advanceX),
                 0.0f, glyph->bits.data());
        glEndList();
    }

    // The glyph settings of the log as they were when the text was made.
    struct Shape {
        char16_t missingUnit;
        int32_t width, height, originX, originYMinusHeight, advanceX;
    };

    Shape m_shape;
    std::vector<Entry> m_glyphs;
};

class KxOglRecordingText : public KxOglText {
public:
    KxOglRecordingText(std::shared_ptr<KxOglRecordingTextLog> log, size_t index)
        : m_log(std::move(log)), m_index(index), m_font(m_log->texts[index].font), m_cache(*m_log) {}
    ~KxOglRecordingText() override { m_log->texts[m_index].deleted = true; }

    const KxOglTextFont& GetFont() const override { return m_font; }
    void ReleaseGlyphs(bool contextGone) override {
        m_log->texts[m_index].releaseGlyphs.push_back(contextGone);
        m_cache.ReleaseGlyphs(contextGone);
    }
    bool Layout(const char16_t* text, KxOglTextGlyph2DCache** cache, KxUIntVector* glyphs) override {
        *cache = &m_cache;
        if (m_layoutFails) return false;
        for (const char16_t* c = text; c && *c; ++c) glyphs->PushBack(int32_t(*c));
        return true;
    }
    bool GetFontMetrics(int32_t* descent, int32_t* ascent) override {
        *descent = m_log->descent;
        *ascent = m_log->ascent;
        return true;
    }
    bool CanDrawText(const char16_t*) override { return !m_layoutFails; }

    KxOglRecordingTextGlyphCache& Cache() { return m_cache; }

private:
    std::shared_ptr<KxOglRecordingTextLog> m_log;
    size_t m_index;
    KxOglTextFont m_font;
    KxOglRecordingTextGlyphCache m_cache;
    bool m_layoutFails = m_log->layoutFails;
};

class KxOglRecordingTextFactory : public KxOglTextFactory {
public:
    explicit KxOglRecordingTextFactory(std::shared_ptr<KxOglRecordingTextLog> log) : m_log(std::move(log)) {}
    ~KxOglRecordingTextFactory() override { m_log->factoryDeleted = true; }

    KxOglText* Create(const KxOglTextFont& font) override {
        ++m_log->createCalls;
        m_log->fonts.push_back(font);
        if (m_log->answerNull) return nullptr;
        m_log->texts.push_back({font, {}, false});
        return new KxOglRecordingText(m_log, m_log->texts.size() - 1);
    }

private:
    std::shared_ptr<KxOglRecordingTextLog> m_log;
};
