// Screen text on a font set: glyph bitmaps per font slot as display lists, laid out with font
// fallback.
#include "graphics/text/text_2d_renderer.h"

#include <GL/gl.h>

#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font_set.h"
#include "runtime/component.h"

namespace quenlith::windows {

namespace {

// Turns a string into glyph indices plus the cache that holds their display lists. Layout asks the
// engine for the indices and a font slot, then hands back that slot's cache, from which GetGlyph
// fetches one record at a time. The caches point to the engine the renderer owns, so they must not
// be used once the renderer is gone. The factory builds a renderer from a font, then gives it the
// shared device context.
KxUComponent g_text_2d_renderer_component;

}  // namespace

Text2DGlyphCache::~Text2DGlyphCache() {
    for (int32_t i = 0; i < m_glyphs.GetLength(); ++i) delete m_glyphs[i];
}

void Text2DGlyphCache::ReleaseGlyphs(bool contextGone) {
    for (int32_t i = 0; i < m_glyphs.GetLength(); ++i) {
        if (!m_glyphs[i]) continue;
        // glDeleteLists acts on the current context; once the context is gone its lists went with
        // it, and only the records are left to free.
        if (!contextGone) glDeleteLists(m_glyphs[i]->displayList, 1);
        delete m_glyphs[i];
    }
    KxUPtrVector<KxOglTextGlyph2D> none;
    // The swap leaves the vector at length zero, so the next GetGlyph makes its record anew
    // instead of returning a freed pointer.
    m_glyphs.Swap(none);
}

const KxOglTextGlyph2D* Text2DGlyphCache::GetGlyph(int32_t glyphIndex) {
    if (glyphIndex < 0) return nullptr;
    if (glyphIndex < m_glyphs.GetLength() && m_glyphs[glyphIndex]) return m_glyphs[glyphIndex];
    if (glyphIndex >= m_engine->GetGlyphCount(m_slot)) return nullptr;
    // Grown only after the engine's glyph count has let the index through. Index 40 on an empty
    // vector makes 41 entries, all null but the one about to be filled.
    if (glyphIndex >= m_glyphs.GetLength()) m_glyphs.Resize(glyphIndex + 1);
    auto* glyph = new KxOglTextGlyph2D{};
    if (!m_engine->GetGlyphBitmap(m_slot, glyphIndex, glyph)) {
        delete glyph;
        return nullptr;
    }
    m_glyphs[glyphIndex] = glyph;
    return glyph;
}

Text2DRenderer::Text2DRenderer(const KxOglTextFont& font) : m_engine(new TextFontSet) {
    m_engine->SetOptions(kTextFontFallback);
    m_engine->SetFont(font);
}

Text2DRenderer::~Text2DRenderer() {
    for (int32_t i = 0; i < m_caches.GetLength(); ++i) delete m_caches[i];
    delete m_engine;
}

const KxOglTextFont& Text2DRenderer::GetFont() const {
    return m_engine->GetFont();
}

void Text2DRenderer::ReleaseGlyphs(bool contextGone) {
    for (int32_t i = 0; i < m_caches.GetLength(); ++i)
        if (m_caches[i]) m_caches[i]->ReleaseGlyphs(contextGone);
}

bool Text2DRenderer::Layout(const char16_t* text, KxOglTextGlyph2DCache** cache, KxUIntVector* glyphs) {
    int64_t slot = 0;
    const bool laidOut = m_engine->Layout(text, glyphs, &slot);
    if (!laidOut) slot = 0;
    // The cache is handed back even when layout fails, as slot 0 then gets one. Slot 2 on an empty
    // vector makes three entries with 0 and 1 null, which is why ReleaseGlyphs tests for null.
    if (slot >= m_caches.GetLength()) m_caches.Resize(int32_t(slot) + 1);
    if (!m_caches[int32_t(slot)]) m_caches[int32_t(slot)] = new Text2DGlyphCache(m_engine, slot);
    *cache = m_caches[int32_t(slot)];
    return laidOut;
}

bool Text2DRenderer::GetFontMetrics(int32_t* descent, int32_t* ascent) {
    return m_engine->GetScaledMetrics(descent, ascent);
}

bool Text2DRenderer::CanDrawText(const char16_t* text) {
    KxUIntVector glyphs;
    int64_t slot = 0;
    return m_engine->Layout(text, &glyphs, &slot);
}

void Text2DRenderer::SetDeviceContext(TextDeviceContext* context) {
    m_engine->SetDeviceContext(context);
    DropTextBitmaps();
}

void Text2DRenderer::Init() {
    if (!KxUComponent::Init(&g_text_2d_renderer_component, "Text2DRenderer")) return;
    KxOglText::Init();
}

void Text2DRenderer::Term() {
    if (!KxUComponent::Term(&g_text_2d_renderer_component)) return;
    KxOglText::Term();
}

int32_t Text2DRenderer::IsInitialised() {
    return g_text_2d_renderer_component.initCount;
}

Text2DRendererFactory::Text2DRendererFactory(TextDeviceContext* context) : m_context(context) {
    if (m_context) m_context->AddRef();
}

Text2DRendererFactory::~Text2DRendererFactory() {
    if (m_context) m_context->Release();
}

KxOglText* Text2DRendererFactory::Create(const KxOglTextFont& font) {
    auto* renderer = new Text2DRenderer(font);
    renderer->SetDeviceContext(m_context);
    return renderer;
}

}  // namespace quenlith::windows
