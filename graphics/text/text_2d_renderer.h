#pragma once
#include <cstdint>

#include "graphics/text/text.h"
#include "runtime/api.h"
#include "runtime/vector.h"

namespace quenlith::windows {

class TextDeviceContext;
class TextFontSet;

// The glyph bitmaps of one font slot of a font set, each compiled into a display list on first
// request.
class KX_API Text2DGlyphCache : public KxOglTextGlyph2DCache {
public:
    Text2DGlyphCache(TextFontSet* engine, int64_t slot) : m_slot(slot), m_engine(engine) {}
    ~Text2DGlyphCache() override;  // frees the records; display lists are left alone

    void ReleaseGlyphs(bool contextGone) override;
    // Null for an index outside the slot's face (the vector does not grow) or a glyph whose
    // bitmap cannot be made (tried again next time).
    const KxOglTextGlyph2D* GetGlyph(int32_t glyphIndex) override;

private:
    KxUPtrVector<KxOglTextGlyph2D> m_glyphs;  // by glyph index, null where not made
    int64_t m_slot;
    TextFontSet* m_engine;  // not owned
};

// Screen text with font fallback, one glyph cache per font slot. Draws nothing until a device
// context is set, or after it was invalidated.
class KX_API Text2DRenderer : public KxOglText {
public:
    explicit Text2DRenderer(const KxOglTextFont& font);
    ~Text2DRenderer() override;

    const KxOglTextFont& GetFont() const override;
    void ReleaseGlyphs(bool contextGone) override;
    // The cache of the slot laid out in (slot 0 when the text does not lay out).
    bool Layout(const char16_t* text, KxOglTextGlyph2DCache** cache, KxUIntVector* glyphs) override;
    bool GetFontMetrics(int32_t* descent, int32_t* ascent) override;
    bool CanDrawText(const char16_t* text) override;

    void SetDeviceContext(TextDeviceContext* context);  // counted by the engine
    TextFontSet* GetEngine() const { return m_engine; }

    static void Init();  // component "Text2DRenderer": initialises "KxOglText"
    static void Term();
    static int32_t IsInitialised();

private:
    TextFontSet* m_engine;                    // owned
    KxUPtrVector<Text2DGlyphCache> m_caches;  // owned, by font slot
};

// Makes screen-text renderers on the device context of one render window or off-screen target.
class KX_API Text2DRendererFactory : public KxOglTextFactory {
public:
    explicit Text2DRendererFactory(TextDeviceContext* context);  // counted; null draws nothing
    ~Text2DRendererFactory() override;

    KxOglText* Create(const KxOglTextFont& font) override;

private:
    TextDeviceContext* m_context;
};

}  // namespace quenlith::windows
