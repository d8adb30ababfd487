// The OpenGL graphics object's text: the cache of screen-text renderers by font record, bitmap
// text at raster positions, and styled model-space text through the shared text styles.
#include <GL/gl.h>

#include "graphics/opengl/context.h"
#include "graphics/opengl/opengl_graphics.h"
#include "graphics/text/screen_units.h"
#include "graphics/text/text.h"
#include "graphics/text/text_renderer.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"

// The lookup goes by the record's address, not its contents, so each hit is compared with the
// record as it stands now. A caller that edits its record from 12 to 14 points gets a new
// renderer, and the pointer it got earlier is then dead. The cache owns the result; callers must
// not delete it.
KxOglText* KxOglOpenGLGraphics::GetTextRenderer(const KxOglTextFont* font) {
    const KxOglTextFont* key = font ? font : &m_defaultFont;
    const auto hit = m_textRenderers.find(key);
    if (hit != m_textRenderers.end()) {
        if (hit->second->GetFont() == *key) return hit->second;
        // The record was changed (or reused) since: its renderer is for another font.
        hit->second->ReleaseGlyphs(false);
        delete hit->second;
        // Emplace leaves an existing key untouched, so the old entry must go before a new renderer
        // can be stored under the same address.
        m_textRenderers.erase(hit);
    }
    // A null result is not stored, so the next call for this font asks the factory again.
    KxOglText* made = m_textFactory ? m_textFactory->Create(*key) : nullptr;
    if (made) m_textRenderers.emplace(key, made);
    return made;
}

void KxOglOpenGLGraphics::DeleteTextRenderers() {
    // Between a delete and the clear the map holds dead pointers, so nothing in this loop may look
    // up a renderer.
    for (const auto& entry : m_textRenderers) {
        entry.second->ReleaseGlyphs(false);
        delete entry.second;
    }
    m_textRenderers.clear();
}

bool KxOglOpenGLGraphics::CanDrawText(const KxOglTextFont* font, const char16_t* text) {
    KxOglText* renderer = GetTextRenderer(font);
    return renderer && renderer->CanDrawText(text);
}

bool KxOglOpenGLGraphics::GetFontMetrics(const KxOglTextFont* font, int32_t* descent, int32_t* ascent) {
    KxOglText* renderer = GetTextRenderer(font);
    // With no renderer both outputs are left as the caller set them.
    return renderer && renderer->GetFontMetrics(descent, ascent);
}

KxOglTextBox* KxOglOpenGLGraphics::GetTextBox(KxOglTextBox* box, const KxOglTextFont* font,
                                              const char16_t* text) {
    if (!box) return nullptr;
    KxOglText* renderer = GetTextRenderer(font);
    // Without a renderer the box is made empty: the minimum of 1 lies above the maximum of 0 on
    // both axes.
    if (renderer) return renderer->GetTextBox(box, text);
    *box = {1, 1, 0, 0, 0, 0};
    return box;
}

void KxOglOpenGLGraphics::DrawBitmapText2D(const KxOglTextFont* font, const char16_t* text,
                                           const KxLVec2f& point, int32_t dx, int32_t dy) {
    KxOglText* renderer = GetTextRenderer(font);
    if (!renderer) return;
    RasterPos2D(point);
    // An empty bitmap draws nothing but moves the raster position by dx, dy in window pixels.
    // Unlike a new raster position it is not clipped, so text may start outside the view.
    if (dx || dy) glBitmap(0, 0, 0, 0, GLfloat(dx), GLfloat(dy), nullptr);
    renderer->DrawGlyphs(text);
}

void KxOglOpenGLGraphics::DrawBitmapText3D(const KxOglTextFont* font, const char16_t* text,
                                           const KxLVec3f& point, int32_t dx, int32_t dy) {
    KxOglText* renderer = GetTextRenderer(font);
    if (!renderer) return;
    // The offset is added in double precision before OpenGL gets floats. With an offset of -1e7, x
    // = 10000000.5 arrives as 0.5; sent as a float without it, the half would be lost.
    RasterPos3D(Offset(point));
    if (dx || dy) glBitmap(0, 0, 0, 0, GLfloat(dx), GLfloat(dy), nullptr);
    renderer->DrawGlyphs(text);
}

// A temporary style is interned and then freed unless the cache kept it: an equal style cached
// before is the one returned.
KxOglTextStyle* KxOglOpenGLGraphics::GetTextStyle(const KxOglTextFont* font) {
    const KxOglTextFont& f = FontOr(font);
    auto* style = new KxOglTextStyle();
    style->SetFontName(f.GetFaceName());
    style->SetWeight(f.weight);
    style->SetPointSize(f.pointSize);
    // The size depends on this graphics object as well as on the font, so one font can give
    // different styles.
    style->SetSize(KxOglTextSizeAtNearPlane(*this, f.pointSize));
    style->SetFlags((f.strikeOut ? KxOglTextStyle::kStrikeOut : 0) |
                    (f.italic ? KxOglTextStyle::kItalic : 0));
    KxOglTextStyle* shared = KxOglTextStyleCache::Get()->Intern(style);
    // This must follow Intern: a new style has no reference until the cache takes one. The caller
    // gets no reference of its own.
    KxOglNode::ReleaseIfUnreferenced(style);
    return shared;
}

// Under a pushed matrix moved to the point: no rotation, unit scale.
void KxOglOpenGLGraphics::DrawStyledText(const KxOglTextFont* font, const char16_t* text,
                                         const KxLVec3f& at) {
    if (!m_context) return;
    KxOglTextRenderer* renderer = GetTextStyle(font)->GetRenderer();
    // Leaving before the push keeps the matrix stack balanced.
    if (!renderer) return;
    static constexpr float kAxis[3] = {0, 0, 1}, kScale[2] = {1, 1};
    glPushMatrix();
    glTranslatef(GLfloat(at.x), GLfloat(at.y), GLfloat(at.z));
    renderer->RenderText(text, 0.0f, kAxis, kScale, m_context.get());
    glPopMatrix();
}

void KxOglOpenGLGraphics::DrawStyledText2D(const KxOglTextFont* font, const char16_t* text,
                                           const KxLVec2f& p) {
    // Only the 3D variant adds the model offset; here z is the current state's 2D depth.
    DrawStyledText(font, text, {p.x, p.y, m_currentState->depth2D});
}

void KxOglOpenGLGraphics::DrawStyledText3D(const KxOglTextFont* font, const char16_t* text,
                                           const KxLVec3f& p) {
    DrawStyledText(font, text, Offset(p));
}
