#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font.h"
#include "runtime/api.h"
#include "runtime/string.h"

class KxUIntVector;
struct KxOglTextGlyph;
struct KxOglTextGlyph2D;
struct hb_buffer_t;

namespace quenlith::windows {

class TextGeometryBuilder;

inline constexpr int32_t kTextFontSlots = 12;      // the primary font and eleven fallback fonts
inline constexpr int32_t kTextFallbackFaces = 11;  // face k - 1 serves slot k
inline constexpr int32_t kTextFontFallback = 1;    // option bit

// How one item of a text is shaped: its script (a HarfBuzz script tag) and its direction.
struct TextScriptAnalysis {
    uint32_t script;
    bool rightToLeft;
};

struct TextScriptItem {
    int32_t start;  // in UTF-16 units of the text
    TextScriptAnalysis analysis;
};

struct TextGlyphOffset {
    int32_t du;  // pixels along the line
    int32_t dv;  // pixels up
};

// Visual attribute bits of a glyph.
inline constexpr uint8_t kTextClusterStart = 1;
inline constexpr uint8_t kTextZeroWidth = 2;

// The widths of an item: the first glyph's left bearing, the rest, the last glyph's right bearing.
struct TextAbc {
    int32_t a;
    int32_t b;
    int32_t c;
};

// One shaped item of a string, in the pixels of its font.
struct TextRun {
    int64_t slot;
    TextScriptItem item;
    std::vector<uint16_t> clusters;  // per UTF-16 unit of the item: its cluster's first glyph
    std::vector<uint16_t> glyphs;
    std::vector<int32_t> advances;
    std::vector<TextGlyphOffset> offsets;
    std::vector<uint8_t> visualAttributes;
    TextAbc abc;
};

// Texts hashed and compared as views, so that a look-up makes no key.
struct TextKeyHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view text) const { return std::hash<std::u16string_view>()(text); }
};

// The fonts of one text description on one device context: a primary font, up to eleven fallback
// faces, a unit scale and the cache of shaped strings. Without a device context (none set, or one
// invalidated, or dropped after a font reported a zero ascent, which is for good) every operation
// answers false, null or zero sizes.
class KX_API TextFontSet {
public:
    TextFontSet();   // the fallback faces from the translated key "kxodmfc_font_fallback_list"
    ~TextFontSet();  // deletes the fonts made; lets go of the device context
    TextFontSet(const TextFontSet&) = delete;
    TextFontSet& operator=(const TextFontSet&) = delete;

    // Drops the primary font and copies the description.
    void SetFont(const KxOglTextFont& font);
    const KxOglTextFont& GetFont() const { return m_font; }
    // Counted: the set keeps its own reference. Null takes none.
    void SetDeviceContext(TextDeviceContext* context);
    TextDeviceContext* GetDeviceContext() const;  // null when there is none or it is invalid
    void SetOptions(int32_t options) { m_options = options; }
    int32_t GetOptions() const { return m_options; }
    // scale = height / (descent + ascent) when the metrics are had; else the scale stays.
    void SetLineHeight(double height);
    double GetScale() const { return m_scale; }
    const KxUString& GetFallbackFace(int32_t index) const { return m_faces[index]; }

    // The font of slot k, made on first use; no font when it cannot be made (tried again next time).
    TextFontHandle GetFontHandle(int32_t slot);
    // The glyph indices of the text in one font and that font's slot; false when no font lays the
    // whole text out.
    bool Layout(const char16_t* text, KxUIntVector* glyphs, int64_t* slot);
    // Width and height in the primary font times the scale; (0, 0) for an empty text or a failure.
    void Measure(float size[2], const char16_t* text);
    bool GetMetrics(int32_t* descent, int32_t* ascent);  // unscaled pixels
    bool GetScaledMetrics(int32_t* descent, int32_t* ascent);

    // Glyphs of slot k (text_glyphs.cpp). The bitmap draw is compiled into a display list of the
    // current OpenGL context; a glyph whose bitmap would exceed 4 MiB is not made.
    bool GetGlyphBitmap(int64_t slot, int32_t glyphIndex, KxOglTextGlyph2D* glyph);
    // The selected font's outline of the glyph into builder, scaled; black box and advances too.
    bool GetGlyphOutline(int32_t glyphIndex, KxOglTextGlyph* glyph, TextGeometryBuilder* builder);
    // Triangle strips (flags bit 0) and line strips (bit 1) of the glyph's outline. A glyph whose
    // outline cannot be read keeps a zero record without geometry, and still succeeds.
    bool BuildGlyphGeometry(int64_t slot, int32_t glyphIndex, KxOglTextGlyph* glyph, int32_t flags);
    int32_t GetGlyphCount(int64_t slot);  // of the slot's face; 0 without its font

    // The runs of a text shaped as the fallback option says, from the cache; null on failure.
    const std::vector<TextRun>* Shape(const char16_t* text, int32_t length);
    int64_t GetShapingCacheBytes() const;  // the caches' keys, runs, glyphs and their arrays
    // HarfBuzz shaping calls made by every font set of the process.
    static int64_t GetShapeCallCount();

private:
    // Where a glyph's ink starts and ends along the line, in pixels from its origin.
    struct GlyphSpan {
        int32_t left;
        int32_t right;
    };

    TextFontHandle CreateFont(const KxOglTextFont& font);
    // Of the slot's font, selected; kept per slot and glyph, as reading it loads the glyph.
    GlyphSpan Span(int32_t slot, uint32_t glyph);
    // Selects the slot's font; false without it.
    bool SelectSlot(int32_t slot);
    bool TryFont(int32_t slot, const char16_t* text, int32_t length, KxUIntVector* glyphs);
    void DropPlaced();
    bool ShapeItem(int32_t slot, const char16_t* text, int32_t length, const TextScriptItem& item,
                   int32_t itemLength, TextRun* run, int32_t* missing);

    KxOglTextFont m_font;
    TextFontHandle m_fonts[kTextFontSlots] = {};
    KxUString m_faces[kTextFallbackFaces];
    TextDeviceContext* m_context = nullptr;  // counted
    double m_scale = 1.0;
    int32_t m_options = 0;
    hb_buffer_t* m_buffer = nullptr;                  // reused by every shaping call
    std::unordered_map<uint64_t, GlyphSpan> m_spans;  // by slot << 32 | glyph
    std::unordered_map<std::u16string, std::vector<TextRun>, TextKeyHash, std::equal_to<>> m_shapes;
    // Texts one font of the fallback order lays out whole: that font's slot and its glyphs, so that
    // a text drawn again is not shaped again. Dropped with the fonts.
    struct Placed {
        int32_t slot;
        std::vector<int32_t> glyphs;
    };
    std::unordered_map<std::u16string, Placed, TextKeyHash, std::equal_to<>> m_placed;
    int64_t m_shapeBytes = 0;
    int64_t m_placedBytes = 0;
};

}  // namespace quenlith::windows
