#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/plot_model.h"
#include "geometry/plot_node.h"
#include "geometry/plot_styles.h"
#include "runtime/string.h"

class KxPlBrush;
class KxPlEmbeddedFont;

// One line of sheet text: its origin, an optional quad of four corners (x0, y0 .. x3, y3) and
// the text. Streams before 237 carry a width and height instead, which always make a quad.
class KX_API KxPlTextLine : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlTextLine); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    bool Equals(const KxOglNode* other) const { return KxOglNode::IsEqual(this, other); }

    // The extent of the quad's corners; (0, 0) without a quad.
    KxLVec2f GetQuadSize() const;
    void SetQuad(const double corners[8]);

    KxLVec2f origin = {0.0, 0.0};
    bool hasQuad = false;
    double quad[8] = {};
    KxUString text;

    static int32_t s_type;
};

// How sheet text is drawn: size, angle (radians), brushes, flags, an optional matrix and clip
// figures. The angle, the third flag and the last real take no part in its value.
class KX_API KxPlTextStyle : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    KxPlTextStyle() = default;
    ~KxPlTextStyle() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlTextStyle); }
    // Streams before 225 have no angle, before 238 no third flag; before 210 the codes are words
    // and two wide strings precede the clip count.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    bool Equals(const KxOglNode* other) const { return KxOglNode::IsEqual(this, other); }

    void SetBrush(KxPlBrush* brush);  // counted
    KxPlBrush* GetBrush() const { return m_brush; }
    void SetSecondBrush(KxPlBrush* brush);  // counted
    KxPlBrush* GetSecondBrush() const { return m_second; }

    double size = 1.0;
    double secondReal = 1.0;
    double angle = 0.0;
    uint8_t codes[2] = {0, 0};
    bool flags[3] = {false, false, false};
    KxPlMatrix matrix;
    double lastReal = 1.0;
    KxPlNodeList clipFigures;

    static int32_t s_type;

private:
    KxPlBrush* m_brush = nullptr;
    KxPlBrush* m_second = nullptr;
};

// The font of sheet text: a face name, two integers, four words and an optional shared embedded
// font, which supplies the face it is drawn in once loaded.
class KX_API KxPlFontStyle : public KxOglNode {
public:
    static int32_t GetClassType() { return s_type; }

    KxPlFontStyle();  // "Arial", 50, 0, 400, 0, 0, 0, no embedded font
    ~KxPlFontStyle() override;
    int32_t GetType() const override { return s_type; }
    // This face against the other's effective face, then the numbers.
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlFontStyle); }
    // The embedded font is written to and read from streams of 216 on; a shared node of another
    // kind reads as none.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    // The embedded font's loaded face (loading it first) when it has one, else the face name.
    const char16_t* GetEffectiveFaceName() const;

    void SetEmbeddedFont(KxPlEmbeddedFont* font);  // counted
    KxPlEmbeddedFont* GetEmbeddedFont() const { return m_font; }

    KxUString faceName;
    int32_t integers[2] = {50, 0};
    uint32_t words[4] = {400, 0, 0, 0};

    static int32_t s_type;

private:
    KxPlEmbeddedFont* m_font = nullptr;
};

// The appearance of text: the appearance's styles, a text style and a font style.
class KX_API KxPlTextAppearance : public KxPlAppearance {
public:
    static int32_t GetClassType() { return s_type; }

    KxPlTextAppearance() = default;
    ~KxPlTextAppearance() override;
    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlTextAppearance); }
    void Write(KxUWriteStream* stream) override;  // the appearance, the text style, the font style
    void Read(KxUReadStream* stream) override;
    int32_t IsText() const override { return 1; }

    void SetTextStyle(KxPlTextStyle* style);  // counted
    KxPlTextStyle* GetTextStyle() const { return m_textStyle; }
    void SetFontStyle(KxPlFontStyle* style);  // counted
    KxPlFontStyle* GetFontStyle() const { return m_fontStyle; }

    static int32_t s_type;

private:
    KxPlTextStyle* m_textStyle = nullptr;
    KxPlFontStyle* m_fontStyle = nullptr;
};

// The text representation of a core shape: text lines under a text appearance. A count of 0
// means no list; lines of another type read as null (status 24).
class KX_API KxPlCoreShapeText : public KxPlCoreShapeRepresentation {
public:
    static void RegisterType();  // counted
    static void UnregisterType();
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    // Both without lines, or the lines pairwise by value; the appearance takes no part.
    bool IsEqualTo(const KxOglNode* other) const override;
    size_t GetSize() const override { return sizeof(KxPlCoreShapeText); }
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    // The lines' boxes under the text style's size, matrix and angle, cut by the viewport's and
    // the style's clip figures; the empty box without a text appearance.
    void GetBounds2D(KxLBox2f* box) override;
    int32_t IsText() const override { return 1; }

    void AddLine(KxPlTextLine* line);  // counted; null allowed
    int32_t GetLineCount() const { return m_lines.GetLength(); }
    bool HasLines() const { return m_lines.IsPresent(); }
    KxPlTextLine* GetLine(int32_t index) const;

    static int32_t s_type;

private:
    KxPlNodeList m_lines;
};
