// The platform-neutral half of screen text: drawing laid-out glyphs through their display lists
// and measuring their bitmaps' box.
#include "graphics/text/text.h"

#include <GL/gl.h>

#include <algorithm>

#include "graphics/text/text_font.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/vector.h"

namespace {

KxUComponent g_ogl_text_component;

}  // namespace

KxOglTextGlyph2DCache::~KxOglTextGlyph2DCache() = default;

KxOglText::~KxOglText() = default;

KxOglTextFactory::~KxOglTextFactory() = default;

void KxOglText::DrawGlyphs(const char16_t* text) {
    KxOglTextGlyph2DCache* cache = nullptr;
    KxUIntVector glyphs;
    if (!Layout(text, &cache, &glyphs) || !cache) return;
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        // Each bitmap call moves the raster position on by the glyph's advance.
        if (const KxOglTextGlyph2D* glyph = cache->GetGlyph(glyphs[i])) glCallList(glyph->displayList);
    }
}

KxOglTextBox* KxOglText::GetTextBox(KxOglTextBox* box, const char16_t* text) {
    *box = {1, 1, 0, 0, 0, 0};
    KxOglTextGlyph2DCache* cache = nullptr;
    KxUIntVector glyphs;
    if (!Layout(text, &cache, &glyphs) || !cache) return box;
    // The pen is the raster position as the glyph bitmaps advance it, in 64 bits so that no sum
    // of advances overflows.
    int64_t penX = 0, penY = 0;
    bool found = false;
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        const KxOglTextGlyph2D* glyph = cache->GetGlyph(glyphs[i]);
        if (!glyph) continue;
        const double left = double(penX + glyph->originX), bottom = double(penY + glyph->originYMinusHeight);
        const double right = left + glyph->width, top = bottom + glyph->height;
        if (!found) {
            *box = {left, bottom, right, top, double(glyph->originX), double(glyph->originYMinusHeight)};
            found = true;
        } else {
            box->minX = std::min(box->minX, left);
            box->minY = std::min(box->minY, bottom);
            box->maxX = std::max(box->maxX, right);
            box->maxY = std::max(box->maxY, top);
        }
        penX += glyph->advanceX;
        penY += glyph->advanceY;
    }
    return box;
}

void KxOglText::Init() {
    if (KxUComponent::Init(&g_ogl_text_component, "KxOglText")) KxUError::Init();
}

void KxOglText::Term() {
    if (KxUComponent::Term(&g_ogl_text_component)) KxUError::Term();
}

int32_t KxOglText::IsInitialised() {
    return g_ogl_text_component.initCount;
}
