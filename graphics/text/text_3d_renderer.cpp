// Model text on a font set: outlines built into triangle and line strips, measured and scaled to
// the style's line height; the process-wide factory and its component.
#include "graphics/text/text_3d_renderer.h"

#include "geometry/geometry_impl.h"
#include "graphics/text/text_device_context.h"
#include "graphics/text/text_font.h"
#include "graphics/text/text_font_set.h"
#include "graphics/text/text_style.h"
#include "runtime/component.h"

namespace quenlith::windows {

namespace {

KxUComponent g_text_3d_factory_component;
Text3DRendererFactory* g_text_3d_factory = nullptr;  // the one the component made

}  // namespace

Text3DRenderer::Text3DRenderer(KxOglTextStyle* style, TextDeviceContext* context)
    : KxOglTextRenderer(style), m_engine(new TextFontSet) {
    m_engine->SetDeviceContext(context);
    m_engine->SetOptions(0);
    const char16_t* name = style->GetFontName();
    KxOglTextFont font(name[0] ? name : u"Arial", style->GetPointSize(), style->GetWeight(),
                       style->IsItalic(), style->IsStrikeOut());
    m_engine->SetFont(font);
    m_engine->SetLineHeight(style->GetTextSize());
}

Text3DRenderer::~Text3DRenderer() {
    // The base frees the glyph records afterwards; they hold no part of the engine.
    delete m_engine;
}

void Text3DRenderer::Measure(float* width, float* height, const char16_t* text) {
    float size[2];
    m_engine->Measure(size, text);
    *width = size[0];
    *height = size[1];
}

bool Text3DRenderer::Layout(const char16_t* text, KxUIntVector* glyphs) {
    int64_t slot = 0;
    return m_engine->Layout(text, glyphs, &slot);
}

bool Text3DRenderer::BuildGlyph(int32_t glyphIndex, KxOglTextGlyph* glyph, int32_t flags) {
    return m_engine->BuildGlyphGeometry(0, glyphIndex, glyph, flags);
}

Text3DRendererFactory::Text3DRendererFactory() : m_context(TextDeviceContext::Create()) {}

Text3DRendererFactory::~Text3DRendererFactory() {
    if (m_context) {
        m_context->Invalidate();
        m_context->Release();
    }
    if (m_defaultStyle) KxOglNode::Release(m_defaultStyle);
}

KxOglTextRenderer* Text3DRendererFactory::Create(KxOglTextStyle* style) {
    return new Text3DRenderer(style, m_context);
}

KxOglTextStyle* Text3DRendererFactory::GetDefaultStyle() {
    if (!m_defaultStyle) {
        m_defaultStyle = new KxOglTextStyle;
        m_defaultStyle->SetFontName(u"Arial");
        m_defaultStyle->AddRef();
    }
    return m_defaultStyle;
}

void Text3DRendererFactory::Init() {
    if (!KxUComponent::Init(&g_text_3d_factory_component, "Text3DRendererFactory")) return;
    // Glyph geometry is built by the geometry builder.
    KxOaGeometryImpl::Initialise();
    g_text_3d_factory = new Text3DRendererFactory;
    if (!KxOglSetTextRendererFactory(g_text_3d_factory)) {
        delete g_text_3d_factory;
        g_text_3d_factory = nullptr;
    }
}

void Text3DRendererFactory::Term() {
    if (!KxUComponent::Term(&g_text_3d_factory_component)) return;
    if (g_text_3d_factory) {
        // Only the factory this component installed is taken down.
        if (KxOglGetTextRendererFactory() == g_text_3d_factory) KxOglSetTextRendererFactory(nullptr);
        delete g_text_3d_factory;
        g_text_3d_factory = nullptr;
    }
    KxOaGeometryImpl::Terminate();
}

int32_t Text3DRendererFactory::IsInitialised() {
    return g_text_3d_factory_component.initCount;
}

}  // namespace quenlith::windows
