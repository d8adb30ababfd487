#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOglTextFont;
struct FT_FaceRec_;
struct hb_font_t;

namespace quenlith::windows {

// A font of one device context; 0 is no font. Handles are never reused, so a handle kept past
// DeleteObject or Invalidate names nothing.
enum class TextFontHandle : uint32_t {};
inline constexpr TextFontHandle kNoTextFont{};

inline constexpr uint8_t kTextDefaultCharSet = 1;
inline constexpr int32_t kTextFaceNameSize = 32;  // a face of at most 31 units and its terminator

// The logical font a text font is made from: the fields a font request sets.
struct TextLogFont {
    int32_t height = 0;  // < 0 the em in pixels, > 0 the cell height, 0 the default size
    int32_t weight = 0;  // 0 regular, else 1..1000
    bool italic = false;
    bool strikeOut = false;  // changes no glyph, extent or metric
    uint8_t charSet = 0;     // kTextDefaultCharSet: the fonts of the user's language
    char16_t faceName[kTextFaceNameSize] = {};
};

// The logical font of a description at a resolution: the height its point size has in pixels
// (negative: the em), the default character set. False, leaving logFont as it was, when the face
// is longer than 31 units.
KX_API bool MakeTextLogFont(const KxOglTextFont& font, int32_t pixelsPerInch, TextLogFont* logFont);

// What a font handle is: one face at one pixel size with its shaping font, and the synthetic bold
// and oblique its match asks for, which glyph bitmaps and outlines apply. The face is shared by
// every font of the context made from the same file and face index, so its size is that of the
// font selected last: a font is selected before its face or shaping font is used.
struct TextFontFace {
    FT_FaceRec_* face;
    hb_font_t* shaping;
    int32_t pixelSize;  // the em
    bool embolden;
    bool transformed;  // matrix applies
    double matrix[4];  // xx, xy, yx, yy
    bool strikeOut;
    char16_t family[kTextFaceNameSize];  // the matched family, cut to 31 units
};

// The text device of a renderer: one FreeType library, a vertical resolution and the font
// selected into it. Counted; made with one reference. Invalidate releases the fonts and the
// library while holders keep the object: every later call then answers as without a device.
class KX_API TextDeviceContext {
public:
    // pixelsPerInch 0 takes KxOglGetLogPixelsY(). Null when FreeType cannot start.
    static TextDeviceContext* Create(int32_t pixelsPerInch = 0);

    TextDeviceContext(const TextDeviceContext&) = delete;
    TextDeviceContext& operator=(const TextDeviceContext&) = delete;

    void AddRef();
    void Release();

    void Invalidate();
    bool IsValid() const;
    int32_t GetLogPixelsY() const;  // 0 once invalid

    // Fontconfig's best scalable outline match of the logical font, substitution allowed; no
    // font when none matches, the face is not a valid face, or the em would exceed 65,535 pixels.
    TextFontHandle CreateFontIndirect(const TextLogFont& logFont);
    // Selects font and returns the font selected before; no font (and nothing changes) when font
    // is not a font of this context.
    TextFontHandle SelectObject(TextFontHandle font);
    // Frees the font; false when it is not a font of this context. A selected font is deselected.
    bool DeleteObject(TextFontHandle font);
    TextFontHandle GetSelectedFont() const;
    // The selected font, or null; valid until that font is deleted or the context invalidated.
    const TextFontFace* GetSelectedFace() const;
    // The selected font's family with its terminator, cut to size units; its length, 0 without a
    // selected font or buffer.
    int32_t GetTextFace(int32_t size, char16_t* buffer) const;

    // A scalable outline font of the trimmed face is installed (or its substitute supports the
    // substitute's language).
    bool FontExists(const char16_t* face);

    int32_t GetOpenFaceCount() const;  // files and face indices opened

private:
    struct State;
    explicit TextDeviceContext(State* state);
    ~TextDeviceContext();

    State* m_state;  // null once invalid
    int32_t m_references = 1;
};

}  // namespace quenlith::windows
