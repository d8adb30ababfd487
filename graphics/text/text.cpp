// The platform-neutral half of screen text: drawing laid-out glyphs as one composed bitmap per
// text and measuring their bitmaps' box.
#include "graphics/text/text.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "graphics/text/text_font.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "runtime/vector.h"

namespace {

KxUComponent g_ogl_text_component;

// Composed texts kept per renderer, and the largest one composed: a frame's texts fit many times
// over, while texts that change every frame (counters) cannot grow the cache without bound.
constexpr size_t kTextBitmapCount = 512;
constexpr int64_t kTextBitmapBytes = int64_t(4) << 20;
constexpr int64_t kTextBitmapLargest = int64_t(1) << 20;

}  // namespace

KxOglTextGlyph2DCache::~KxOglTextGlyph2DCache() = default;

KxOglText::~KxOglText() = default;

KxOglTextFactory::~KxOglTextFactory() = default;

void KxOglText::DrawGlyphs(const char16_t* text) {
    KxOglTextGlyph2DCache* cache = nullptr;
    KxUIntVector glyphs;
    if (!Layout(text, &cache, &glyphs) || !cache) return;
    if (const TextBitmap* bitmap = ComposeTextBitmap(cache, glyphs)) {
        // One bitmap draw costs about what one glyph's did; the pixel-store state is the caller's.
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        // Composed rows are padded to whole bytes only. With an alignment of 4, a 12-pixel row of
        // 2 bytes would be read as 4.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        // glBitmap subtracts its origin from the raster position, hence the negated offsets: a
        // left of 1 starts the bitmap one pixel to the right. The same call then moves the raster
        // position by the whole text's advance.
        glBitmap(bitmap->width, bitmap->height, GLfloat(-bitmap->left), GLfloat(-bitmap->bottom),
                 GLfloat(bitmap->advanceX), GLfloat(bitmap->advanceY), bitmap->bits.data());
        glPopClientAttrib();
        return;
    }
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        // Each bitmap call moves the raster position on by the glyph's advance.
        if (const KxOglTextGlyph2D* glyph = cache->GetGlyph(glyphs[i])) glCallList(glyph->displayList);
    }
}

// The result points into the map and holds only until DropTextBitmaps, which a later call to this
// method may run, so DrawGlyphs uses it at once.
const KxOglText::TextBitmap* KxOglText::ComposeTextBitmap(KxOglTextGlyph2DCache* cache,
                                                          const KxUIntVector& glyphs) {
    std::string& key = m_textBitmapKey;
    // The key is raw bytes, the cache's address and then each index, so equal indices from
    // different fonts stay apart. Zero bytes inside do no harm because the string carries its
    // length.
    key.assign(reinterpret_cast<const char*>(&cache), sizeof(cache));
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        const int32_t g = glyphs[i];
        key.append(reinterpret_cast<const char*>(&g), sizeof(g));
    }
    const auto hit = m_textBitmaps.find(std::string_view(key));
    // An entry with empty bits records that the text cannot be composed, which saves measuring it
    // again on each draw. Glyphs whose boxes are all empty end here too, and their display lists
    // still move the raster position.
    if (hit != m_textBitmaps.end()) return hit->second.bits.empty() ? nullptr : &hit->second;

    // The box of the glyphs placed as their own bitmap draws would place them, in 64 bits.
    int64_t penX = 0, penY = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The first glyph found sets the box outright. Starting from zeros would wrongly take in the
    // raster position: an originX of 1 must give a minX of 1.
    bool found = false;
    for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
        const KxOglTextGlyph2D* glyph = cache->GetGlyph(glyphs[i]);
        if (!glyph) continue;
        const int64_t left = penX + glyph->originX, bottom = penY + glyph->originYMinusHeight;
        minX = found ? std::min(minX, left) : left;
        minY = found ? std::min(minY, bottom) : bottom;
        maxX = found ? std::max(maxX, left + glyph->width) : left + glyph->width;
        maxY = found ? std::max(maxY, bottom + glyph->height) : bottom + glyph->height;
        found = true;
        penX += glyph->advanceX;
        penY += glyph->advanceY;
    }
    TextBitmap made{};
    // Two glyphs 5 wide with originX 1 and advance 7 cover 1 to 6 and 8 to 13, so the width is 12
    // and a row takes 2 bytes.
    const int64_t width = maxX - minX, height = maxY - minY, rowBytes = (width + 7) / 8;
    // The range checks come before the narrowing to 32-bit fields below, and the size check before
    // the allocation.
    const bool fits = found && rowBytes * height <= kTextBitmapLargest && penX >= INT32_MIN &&
                      penX <= INT32_MAX && penY >= INT32_MIN && penY <= INT32_MAX && minX >= INT32_MIN &&
                      minY >= INT32_MIN && maxX <= INT32_MAX && maxY <= INT32_MAX;
    if (fits) {
        made = {
            int32_t(width), int32_t(height), int32_t(minX), int32_t(minY), int32_t(penX), int32_t(penY), {}};
        made.bits.assign(size_t(rowBytes * height), 0);
        penX = penY = 0;
        for (int32_t i = 0; i < glyphs.GetLength(); ++i) {
            const KxOglTextGlyph2D* glyph = cache->GetGlyph(glyphs[i]);
            if (!glyph) continue;
            // Subtracting the box's minimum makes the positions non-negative. In the example above
            // the second glyph starts at 7 + 1 - 1 = 7, the last bit of byte 0, and continues in
            // byte 1.
            const int64_t x0 = penX + glyph->originX - minX, y0 = penY + glyph->originYMinusHeight - minY;
            // Glyph rows are padded to 32-bit words, unlike the composed rows: a width of 33 takes
            // 8 bytes.
            const int64_t glyphRow = int64_t(glyph->width + 31) / 32 * 4;
            penX += glyph->advanceX;
            penY += glyph->advanceY;
            // A glyph with fewer bits than its size calls for is left out rather than read past
            // its end. The pen has already moved, so the glyphs after it keep their places.
            if (int64_t(glyph->bits.size()) < glyphRow * glyph->height) continue;
            // Overlapping glyphs are one pixel drawn once.
            for (int64_t r = 0; r < glyph->height; ++r) {
                const uint8_t* from = glyph->bits.data() + r * glyphRow;
                uint8_t* to = made.bits.data() + (y0 + r) * rowBytes;
                for (int64_t x = 0; x < glyph->width; ++x) {
                    if (from[x >> 3] & (0x80 >> (x & 7)))
                        to[(x0 + x) >> 3] |= uint8_t(0x80 >> ((x0 + x) & 7));
                }
            }
        }
    }
    // The key and the record count as well, so texts that could not be composed also use up the
    // budget.
    const int64_t bytes = int64_t(made.bits.size() + key.size() + sizeof(TextBitmap));
    // The whole cache goes at once instead of single entries. The key survives because it lives in
    // m_textBitmapKey, outside the map.
    if (m_textBitmaps.size() >= kTextBitmapCount || m_textBitmapBytes + bytes > kTextBitmapBytes)
        DropTextBitmaps();
    m_textBitmapBytes += bytes;
    const TextBitmap& kept = m_textBitmaps.emplace(key, std::move(made)).first->second;
    return kept.bits.empty() ? nullptr : &kept;
}

void KxOglText::DropTextBitmaps() {
    m_textBitmaps.clear();
    m_textBitmapBytes = 0;
}

// The box starts with its minimum above its maximum, which marks it as empty, and stays so unless
// a glyph is found. Missing glyphs add neither extent nor advance, as in drawing.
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
    // The error component is started only when KxUComponent::Init answers true. Term applies the
    // same condition, which keeps the two in step.
    if (KxUComponent::Init(&g_ogl_text_component, "KxOglText")) KxUError::Init();
}

void KxOglText::Term() {
    if (KxUComponent::Term(&g_ogl_text_component)) KxUError::Term();
}

int32_t KxOglText::IsInitialised() {
    return g_ogl_text_component.initCount;
}
