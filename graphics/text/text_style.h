#pragma once
#include <cstddef>
#include <cstdint>

#include "graphics/geometry/node.h"
#include "runtime/api.h"

class KxOglTextRenderer;

// A graphics node naming a font and how large and in which form model text is drawn with it.
// Styles are shared through the style cache; the renderer is made on first use by the installed
// renderer factory and lives as long as the style.
//
// Defaults: no font name, size 1.0 (the height of a line in model units), point size 40, weight
// 0, flags 0 (bit 0 italic, bit 2 strike-out), mode 0 (filled glyphs; 1 outlined glyphs).
class KX_API KxOglTextStyle : public KxOglNode {
public:
    static constexpr int32_t kItalic = 1;
    static constexpr int32_t kStrikeOut = 4;
    static constexpr int32_t kFilled = 0;
    static constexpr int32_t kOutlined = 1;

    // Registers the type "KxOglTextStyle" under KxOglNode, after KxOglNode::Init; Term mirrors it.
    static void Init();
    static void Term();
    static int32_t GetClassType() { return s_type; }

    KxOglTextStyle() = default;
    ~KxOglTextStyle() override;  // deletes the renderer

    int32_t GetType() const override { return s_type; }
    bool IsEqualTo(const KxOglNode* other) const override;  // always false: styles are shared, not merged
    size_t GetSize() const override { return sizeof(KxOglTextStyle); }
    uint64_t GetContentsMemoryUsage(KxUDict* visited, int32_t filterType, uint32_t flags) const override;
    // Font name, size, point size, weight, flags, mode.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;

    void SetFontName(const char16_t* name);  // copied; null clears it
    void SetSize(double size);
    void SetPointSize(int32_t pointSize);
    void SetWeight(int32_t weight);
    void SetFlags(int32_t flags);
    void SetMode(int32_t mode);

    const char16_t* GetFontName() const;           // never null: "" when there is none
    double GetTextSize() const { return m_size; }  // the size SetSize sets
    int32_t GetPointSize() const { return m_pointSize; }
    int32_t GetWeight() const { return m_weight; }
    int32_t GetFlags() const { return m_flags; }
    int32_t GetMode() const { return m_mode; }
    bool IsItalic() const { return (m_flags & kItalic) != 0; }
    bool IsStrikeOut() const { return (m_flags & kStrikeOut) != 0; }

    // The style's renderer, made by the installed factory when there is none yet; null when no
    // factory is installed or it makes none.
    KxOglTextRenderer* GetRenderer();
    // The renderer made so far, without making one.
    KxOglTextRenderer* PeekRenderer() const { return m_renderer; }

    static int32_t s_type;

private:
    char16_t* m_fontName = nullptr;  // a heap string, null for none
    double m_size = 1.0;
    int32_t m_pointSize = 40;
    int32_t m_weight = 0;
    int32_t m_flags = 0;
    int32_t m_mode = kFilled;
    KxOglTextRenderer* m_renderer = nullptr;  // owned
};
