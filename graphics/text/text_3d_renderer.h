#pragma once
#include <cstdint>

#include "graphics/text/text_renderer.h"
#include "runtime/api.h"

class KxOglTextStyle;

namespace quenlith::windows {

class TextDeviceContext;
class TextFontSet;

// Model text of one style from glyph outlines, without font fallback, scaled so that a line is
// as high as the style's size. An empty font name is "Arial".
class KX_API Text3DRenderer : public KxOglTextRenderer {
public:
    Text3DRenderer(KxOglTextStyle* style, TextDeviceContext* context);
    ~Text3DRenderer() override;

    void Measure(float* width, float* height, const char16_t* text) override;
    bool Layout(const char16_t* text, KxUIntVector* glyphs) override;
    bool BuildGlyph(int32_t glyphIndex, KxOglTextGlyph* glyph, int32_t flags) override;

    TextFontSet* GetEngine() const { return m_engine; }

private:
    TextFontSet* m_engine;  // owned
};

// Makes model-text renderers on a device context of its own; without one (FreeType could not
// start) its renderers draw nothing. Its destructor invalidates the context, so renderers that
// outlive the factory draw nothing either.
class KX_API Text3DRendererFactory : public KxOglTextRendererFactory {
public:
    Text3DRendererFactory();
    ~Text3DRendererFactory() override;  // invalidates the context, releases the default style

    KxOglTextRenderer* Create(KxOglTextStyle* style) override;
    // "Arial" with the other style defaults, made on the first call and kept.
    KxOglTextStyle* GetDefaultStyle() override;
    TextDeviceContext* GetDeviceContext() const { return m_context; }

    // Component "Text3DRendererFactory". The first Init makes a factory and installs it as the
    // process-wide text renderer factory (when one is installed already, the new one is deleted
    // and that one stays). The last Term uninstalls and deletes the factory it made. Counted:
    // every Init wants its Term.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

private:
    TextDeviceContext* m_context;              // counted, null when it could not be made
    KxOglTextStyle* m_defaultStyle = nullptr;  // counted
};

}  // namespace quenlith::windows
