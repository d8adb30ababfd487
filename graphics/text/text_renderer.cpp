// Model-text renderers: the lazily built glyph records, drawing a laid-out text glyph by glyph,
// and the process-wide factory.
#include "graphics/text/text_renderer.h"

#include <GL/gl.h>

#include <cstdint>
#include <new>

#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_style.h"
#include "runtime/memory.h"

namespace {

KxOglTextRendererFactory* g_text_renderer_factory = nullptr;

constexpr double kTextDegreesPerRadian = 57.29577951308232;

KxOglTextGlyph* NewTextGlyph() {
    void* block = KxUMemory::Alloc(sizeof(KxOglTextGlyph), alignof(KxOglTextGlyph), 0);
    if (!block) return nullptr;
    return new (block) KxOglTextGlyph{};
}

void FreeTextGlyph(KxOglTextGlyph* glyph) {
    if (!glyph) return;
    glyph->ReleaseGeometry();
    KxUMemory::Free(glyph, sizeof(KxOglTextGlyph), alignof(KxOglTextGlyph));
}

}  // namespace

void KxOglTextGlyph::ReleaseGeometry() {
    if (filled) KxOglNode::Release(filled);
    if (outlined) KxOglNode::Release(outlined);
    filled = nullptr;
    outlined = nullptr;
}

KxOglTextRenderer::~KxOglTextRenderer() {
    FreeGlyphs();
}

const KxOglTextGlyph* KxOglTextRenderer::GetGlyph(int32_t glyphIndex) {
    // The vector's length is 32-bit: the last index could never be stored.
    if (glyphIndex < 0 || glyphIndex == INT32_MAX) return nullptr;
    if (glyphIndex < m_glyphs.GetLength() && m_glyphs[glyphIndex]) return m_glyphs[glyphIndex];
    if (glyphIndex >= m_glyphs.GetLength()) m_glyphs.Resize(glyphIndex + 1);
    KxOglTextGlyph* glyph = NewTextGlyph();
    if (!glyph) return nullptr;
    const int32_t flags =
        m_style->GetMode() == KxOglTextStyle::kFilled ? kBuildFilled | kBuildOutlined : kBuildOutlined;
    if (!BuildGlyph(glyphIndex, glyph, flags)) {
        FreeTextGlyph(glyph);
        return nullptr;
    }
    m_glyphs[glyphIndex] = glyph;
    return glyph;
}

void KxOglTextRenderer::RenderText(const char16_t* text, float angle, const float axis[3],
                                   const float scale[2], KxOglContext* context) {
    KxUIntVector glyphs;
    if (!Layout(text, &glyphs)) return;
    const bool filled = m_style->GetMode() == KxOglTextStyle::kFilled;
    glPushMatrix();
    glRotated(double(angle) * kTextDegreesPerRadian, axis[0], axis[1], axis[2]);
    glScaled(scale[0], scale[1], 1.0);
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        const KxOglTextGlyph* glyph = GetGlyph(glyphs[i]);
        if (!glyph) continue;
        KxOglGeometry* geometry = filled ? static_cast<KxOglGeometry*>(glyph->filled) : glyph->outlined;
        if (geometry) geometry->Render(context);
        glTranslated(double(float(glyph->advanceX)), double(float(glyph->advanceY)), 0.0);
    }
    glPopMatrix();
}

bool KxOglTextRenderer::FreeGlyphs() {
    bool freed = false;
    for (int32_t i = 0; i < m_glyphs.GetLength(); ++i) {
        freed = freed || m_glyphs[i] != nullptr;
        FreeTextGlyph(m_glyphs[i]);
    }
    KxUPtrVector<KxOglTextGlyph> none;
    m_glyphs.Swap(none);
    return freed;
}

int32_t KxOglTextRenderer::GetGlyphCount() const {
    int32_t count = 0;
    for (int32_t i = 0; i < m_glyphs.GetLength(); ++i) count += m_glyphs[i] ? 1 : 0;
    return count;
}

KxOglTextRendererFactory::~KxOglTextRendererFactory() = default;

bool KxOglSetTextRendererFactory(KxOglTextRendererFactory* factory) {
    if (g_text_renderer_factory && factory) return false;
    g_text_renderer_factory = factory;
    return true;
}

KxOglTextRendererFactory* KxOglGetTextRendererFactory() {
    return g_text_renderer_factory;
}
