#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/api.h"

class KxOglTextFont;
class KxUIntVector;
struct KxOglTextBox;

// One glyph of screen text: its bitmap's size and offsets from the raster position, the advance,
// the display list holding the bitmap draw (which moves the raster position by the advance) and
// the bitmap itself, from which whole texts are composed.
struct KxOglTextGlyph2D {
    int32_t width;  // black box, pixels
    int32_t height;
    int32_t originX;             // the bitmap's left edge from the raster position
    int32_t originYMinusHeight;  // its bottom edge from the raster position
    int32_t advanceX;
    int32_t advanceY;
    uint32_t displayList;
    std::vector<uint8_t> bits;  // rows of whole 32-bit words, bottom row first, leftmost pixel high
};

// The glyphs of one font of a screen-text renderer, made on first request.
class KX_API KxOglTextGlyph2DCache {
public:
    KxOglTextGlyph2DCache() = default;
    KxOglTextGlyph2DCache(const KxOglTextGlyph2DCache&) = delete;
    KxOglTextGlyph2DCache& operator=(const KxOglTextGlyph2DCache&) = delete;

    virtual ~KxOglTextGlyph2DCache();
    // Drops every record; display lists are deleted only while their context still exists.
    virtual void ReleaseGlyphs(bool contextGone) = 0;
    virtual const KxOglTextGlyph2D* GetGlyph(int32_t glyphIndex) = 0;  // null when it cannot be made
};

// Screen text drawn as glyph bitmaps, made by a KxOglTextFactory for one font. The platform
// shapes and rasterises; the drawing and measuring here are the same for every platform.
class KX_API KxOglText {
public:
    KxOglText() = default;
    KxOglText(const KxOglText&) = delete;
    KxOglText& operator=(const KxOglText&) = delete;

    virtual ~KxOglText();
    virtual const KxOglTextFont& GetFont() const = 0;
    // Every glyph cache drops its records; display lists are deleted only while the context exists.
    virtual void ReleaseGlyphs(bool contextGone) = 0;
    // The glyph indices of the text in one font and that font's cache; false when it does not lay out.
    virtual bool Layout(const char16_t* text, KxOglTextGlyph2DCache** cache, KxUIntVector* glyphs) = 0;
    virtual bool GetFontMetrics(int32_t* descent, int32_t* ascent) = 0;  // pixels
    virtual bool CanDrawText(const char16_t* text) = 0;                  // the text lays out in one font

    // Draws the glyphs found from the raster position the caller set, each placed as its own
    // bitmap would be and the raster position moved by their advances, as one bitmap composed
    // once per laid-out text; a text too large to compose calls each glyph's display list. A text
    // that does not lay out draws nothing.
    void DrawGlyphs(const char16_t* text);
    // The pixel box of the glyph bitmaps placed one after the other from (0, 0), with the first
    // glyph's offsets as origin; the empty box when the text does not lay out or no glyph is
    // found. Fills box and returns it.
    KxOglTextBox* GetTextBox(KxOglTextBox* box, const char16_t* text);

    // Component "KxOglText": the error component.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

protected:
    // The composed texts are of the glyphs as they are now: a renderer whose glyph bitmaps change
    // (another device context) drops them.
    void DropTextBitmaps();

private:
    struct TextBitmap {
        int32_t width, height, left, bottom, advanceX, advanceY;
        std::vector<uint8_t> bits;  // rows of whole bytes, bottom row first
    };
    struct TextBitmapHash {
        using is_transparent = void;
        size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
    };

    // Null when no glyph is found or the composed bitmap would be too large.
    const TextBitmap* ComposeTextBitmap(KxOglTextGlyph2DCache* cache, const KxUIntVector& glyphs);

    // By the glyph cache's address and the glyph indices; bounded in count and bytes.
    std::unordered_map<std::string, TextBitmap, TextBitmapHash, std::equal_to<>> m_textBitmaps;
    int64_t m_textBitmapBytes = 0;
    std::string m_textBitmapKey;  // reused, so that a look-up allocates nothing
};

// Makes the screen-text renderer of a font for one render window.
class KX_API KxOglTextFactory {
public:
    KxOglTextFactory() = default;
    KxOglTextFactory(const KxOglTextFactory&) = delete;
    KxOglTextFactory& operator=(const KxOglTextFactory&) = delete;

    virtual ~KxOglTextFactory();
    // A new renderer the caller owns; null when none can be made.
    virtual KxOglText* Create(const KxOglTextFont& font) = 0;
};
