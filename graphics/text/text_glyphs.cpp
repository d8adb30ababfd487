// Glyph bitmaps and outlines of a font set's fonts: FreeType's hinted glyphs with the match's
// synthetic bold and slant, mono bitmaps compiled into display lists, outlines flattened into
// contours for the text geometry builders.
#include "graphics/text/text_glyphs.h"

#include <GL/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "geometry/vertex_array_generator.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/node.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text.h"
#include "graphics/text/text_font_set.h"
#include "graphics/text/text_geometry_builder.h"
#include "graphics/text/text_renderer.h"

namespace quenlith::windows {

namespace {

// Every curve gets this many points whatever its size. The header comment and the outline tests
// count on ten, so all of them change together.
constexpr int32_t kTextCurveSteps = 10;

// The state the four FreeType callbacks share through their user pointer. FreeType passes only
// control and end points, so last supplies the start of the next segment, and start is kept to
// close the contour.
struct TextOutlineWalk {
    TextGeometryBuilder* builder;
    double scale;
    bool open = false;
    double start[2] = {0, 0};
    double last[2] = {0, 0};

    // Coordinates are 26.6 fixed point, 64 units to a pixel: 96 is 1.5 pixels and comes out as
    // 0.75 at scale 0.5.
    void Point(const FT_Vector* v, double out[2]) const {
        out[0] = double(v->x) / 64.0 * scale;
        out[1] = double(v->y) / 64.0 * scale;
    }
    // Each point goes to the builder through here, which keeps last equal to the point the builder
    // received last.
    void Add(const double p[2]) {
        builder->AddPoint(p[0], p[1], 0.0);
        last[0] = p[0];
        last[1] = p[1];
    }
    // Does nothing while no contour is open, as at the first move or in an outline without
    // contours. The exact comparison works because equal FreeType coordinates convert to equal
    // doubles, so a contour already back on its start doesn't get that point twice.
    void Close() {
        if (!open) return;
        if (last[0] != start[0] || last[1] != start[1]) Add(start);
        builder->EndContour();
        open = false;
    }
};

TextOutlineWalk* TextWalkOf(void* user) {
    return static_cast<TextOutlineWalk*>(user);
}

// FreeType doesn't announce a contour's end, so each move first closes the contour before it; the
// last one is closed by TextSendOutline.
int TextMoveTo(const FT_Vector* to, void* user) {
    TextOutlineWalk* w = TextWalkOf(user);
    w->Close();
    w->Point(to, w->start);
    w->builder->BeginContour();
    w->open = true;
    w->Add(w->start);
    // Zero tells FT_Outline_Decompose to go on; another value would stop it in the middle of the
    // glyph.
    return 0;
}

int TextLineTo(const FT_Vector* to, void* user) {
    TextOutlineWalk* w = TextWalkOf(user);
    double p[2];
    w->Point(to, p);
    // The closing segment FreeType adds to a contour already at its start adds nothing.
    if (p[0] == w->last[0] && p[1] == w->last[1]) return 0;
    w->Add(p);
    return 0;
}

int TextConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    TextOutlineWalk* w = TextWalkOf(user);
    double c[2], e[2];
    w->Point(control, c);
    w->Point(to, e);
    // A copy, because Add moves last at each step while the curve formula needs the original start
    // point throughout.
    const double p0[2] = {w->last[0], w->last[1]};
    for (int32_t i = 1; i <= kTextCurveSteps; ++i) {
        // At t = 1 the weight s is 0 and the sum is exactly the end point, which the comparisons
        // in Close and TextLineTo depend on.
        const double t = i == kTextCurveSteps ? 1.0 : i / double(kTextCurveSteps);
        const double s = 1.0 - t;
        const double p[2] = {s * s * p0[0] + 2 * t * s * c[0] + t * t * e[0],
                             s * s * p0[1] + 2 * t * s * c[1] + t * t * e[1]};
        w->Add(p);
    }
    return 0;
}

// Works as TextConicTo does, with the cubic weights: at t = 0.5 the start, the two controls and
// the end count 1/8, 3/8, 3/8 and 1/8.
int TextCubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    TextOutlineWalk* w = TextWalkOf(user);
    double c1[2], c2[2], e[2];
    w->Point(control1, c1);
    w->Point(control2, c2);
    w->Point(to, e);
    const double p0[2] = {w->last[0], w->last[1]};
    for (int32_t i = 1; i <= kTextCurveSteps; ++i) {
        const double t = i == kTextCurveSteps ? 1.0 : i / double(kTextCurveSteps);
        const double s = 1.0 - t;
        const double p[2] = {
            s * s * s * p0[0] + 3 * s * s * t * c1[0] + 3 * s * t * t * c2[0] + t * t * t * e[0],
            s * s * s * p0[1] + 3 * s * s * t * c1[1] + 3 * s * t * t * c2[1] + t * t * t * e[1]};
        w->Add(p);
    }
    return 0;
}

// The glyph loaded into the face's slot with the synthetic bold and slant of the font applied.
bool TextLoadGlyph(const TextFontFace& font, int32_t glyphIndex, FT_Int32 flags) {
    FT_Face face = font.face;
    // Tested while still signed, since -1 would turn into a huge index in the cast to FT_UInt.
    if (glyphIndex < 0 || glyphIndex >= face->num_glyphs) return false;
    // Embedded bitmaps are refused so that the slot holds an outline, which the slant and the
    // emboldening below work on.
    if (FT_Load_Glyph(face, FT_UInt(glyphIndex), flags | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return false;
    if (font.transformed) {
        // FreeType takes the matrix in 16.16 fixed point, in the order xx, xy, yx, yy: 1.0 becomes
        // 65536 and a shear of 0.25 becomes 16384.
        FT_Matrix matrix{FT_Fixed(font.matrix[0] * 65536.0), FT_Fixed(font.matrix[1] * 65536.0),
                         FT_Fixed(font.matrix[2] * 65536.0), FT_Fixed(font.matrix[3] * 65536.0)};
        FT_Outline_Transform(&slot->outline, &matrix);
    }
    // Emboldening also widens the slot's advance, whereas the transform above changes only the
    // outline's points.
    if (font.embolden) FT_GlyphSlot_Embolden(slot);
    return true;
}

// Held in 64 bits so that the byte count of a huge glyph is worked out wider than an int32_t.
struct TextPixelBox {
    int64_t left, bottom, width, height;
};

// Grows the control box outwards to whole pixels, the minimum rounded down and the maximum up: x
// from -10 to 70 units gives left -1, right 2 and width 3. Control points off the curve count too,
// so the box can be larger than the ink.
TextPixelBox TextGridBox(const FT_Outline& outline) {
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const int64_t left = int64_t(box.xMin) >> 6, bottom = int64_t(box.yMin) >> 6;
    const int64_t right = (int64_t(box.xMax) + 63) >> 6, top = (int64_t(box.yMax) + 63) >> 6;
    return {left, bottom, right - left, top - bottom};
}

// Rounds 26.6 units to the nearest pixel, halves upwards: 95 gives 1, 96 gives 2 and -96 gives -1.
int32_t TextAdvance(FT_Pos advance) {
    return int32_t((int64_t(advance) + 32) >> 6);
}

}  // namespace

void TextSendOutline(const FT_Outline_& outline, double scale, TextGeometryBuilder* builder) {
    FT_Outline_Funcs funcs{};
    funcs.move_to = TextMoveTo;
    funcs.line_to = TextLineTo;
    funcs.conic_to = TextConicTo;
    funcs.cubic_to = TextCubicTo;
    TextOutlineWalk walk{builder, scale};
    builder->BeginGlyph();
    FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &walk);
    // No move follows the last contour, so it is closed here, before the builder is told that the
    // glyph ends.
    walk.Close();
    builder->EndGlyph();
}

// Swaps row i with row rows - 1 - i in place. The middle row of an odd count stays, and with fewer
// than two rows nothing moves.
void TextReverseRows(uint8_t* bits, int32_t rowBytes, int32_t rows) {
    for (int32_t i = 0; i < rows / 2; ++i)
        std::swap_ranges(bits + int64_t(i) * rowBytes, bits + int64_t(i + 1) * rowBytes,
                         bits + int64_t(rows - 1 - i) * rowBytes);
}

// Needs a current GL context. The record counts only when true is returned, and its display list
// is then the caller's to delete.
bool TextFontSet::GetGlyphBitmap(int64_t slot, int32_t glyphIndex, KxOglTextGlyph2D* glyph) {
    if (slot < 0 || slot >= kTextFontSlots || !SelectSlot(int32_t(slot))) return false;
    const TextFontFace& font = *m_context->GetSelectedFace();
    if (!TextLoadGlyph(font, glyphIndex, FT_LOAD_TARGET_MONO)) return false;
    FT_GlyphSlot ft = font.face->glyph;
    std::vector<uint8_t> bits;
    int32_t rowBytes = 4;
    if (ft->outline.n_points == 0) {
        bits.assign(4, 0);  // a blank glyph: one zero word, a 1 × 1 box
        glyph->width = 1;
        glyph->height = 1;
        glyph->originX = 0;
        glyph->originYMinusHeight = -1;
    } else {
        // Rows are padded to 32-bit words, so 33 pixels take 8 bytes.
        const TextPixelBox box = TextGridBox(ft->outline);
        // Known before rendering, so that no huge bitmap is ever made.
        if ((box.width + 31) / 32 * 4 * box.height > kTextLargestGlyphBitmap) return false;
        if (FT_Render_Glyph(ft, FT_RENDER_MODE_MONO) != 0) return false;
        const FT_Bitmap& bitmap = ft->bitmap;
        const int32_t width = std::max<int32_t>(1, int32_t(bitmap.width));
        const int32_t rows = std::max<int32_t>(1, int32_t(bitmap.rows));
        rowBytes = (width + 31) / 32 * 4;
        // The box above was only an estimate from the control points, so the rendered size is held
        // to the same limit.
        if (int64_t(rowBytes) * rows > kTextLargestGlyphBitmap) return false;
        bits.assign(size_t(rowBytes) * size_t(rows), 0);
        // FreeType's row padding can differ from the word padding here; only the shared bytes are
        // copied and the rest stay zero.
        const int32_t copy = std::min<int32_t>(rowBytes, std::abs(bitmap.pitch));
        for (int32_t r = 0; r < int32_t(bitmap.rows); ++r)
            std::memcpy(bits.data() + size_t(r) * size_t(rowBytes), bitmap.buffer + int64_t(r) * bitmap.pitch,
                        size_t(copy));
        // FreeType's rows start at the top, while glBitmap takes the bottom row first.
        TextReverseRows(bits.data(), rowBytes, rows);
        glyph->width = width;
        glyph->height = rows;
        glyph->originX = ft->bitmap_left;
        // The bottom edge relative to the baseline: a top of 9 with 12 rows gives -3, three pixels
        // below it.
        glyph->originYMinusHeight = ft->bitmap_top - rows;
    }
    glyph->advanceX = TextAdvance(ft->advance.x);
    glyph->advanceY = TextAdvance(ft->advance.y);
    const GLuint list = glGenLists(1);
    if (list == 0) return false;
    // Has to precede glBitmap, which unpacks the rows while the list is being compiled.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glNewList(list, GL_COMPILE);
    // glBitmap subtracts its origin from the raster position, hence the negated offsets; the
    // advance then moves that position on to the next glyph.
    glBitmap(glyph->width, glyph->height, GLfloat(-glyph->originX), GLfloat(-glyph->originYMinusHeight),
             GLfloat(glyph->advanceX), GLfloat(glyph->advanceY), bits.data());
    glEndList();
    glyph->displayList = list;
    glyph->bits = std::move(bits);
    return true;
}

int32_t TextFontSet::GetGlyphCount(int64_t slot) {
    if (slot < 0 || slot >= kTextFontSlots || !SelectSlot(int32_t(slot))) return 0;
    return int32_t(m_context->GetSelectedFace()->face->num_glyphs);
}

// Works on whichever face is selected, so the caller selects the slot first, as BuildGlyphGeometry
// does. A glyph without points gets a 1 × 1 box before scaling, and the builder isn't called for
// it.
bool TextFontSet::GetGlyphOutline(int32_t glyphIndex, KxOglTextGlyph* glyph, TextGeometryBuilder* builder) {
    const TextFontFace* font = GetDeviceContext() ? m_context->GetSelectedFace() : nullptr;
    if (!font || !TextLoadGlyph(*font, glyphIndex, FT_LOAD_DEFAULT)) return false;
    FT_GlyphSlot ft = font->face->glyph;
    double width = 1, height = 1;
    if (ft->outline.n_points > 0) {
        const TextPixelBox box = TextGridBox(ft->outline);
        width = double(box.width);
        height = double(box.height);
        TextSendOutline(ft->outline, m_scale, builder);
    }
    glyph->width = width * m_scale;
    glyph->height = height * m_scale;
    // Rounded to whole pixels before scaling: 9.6 pixels at scale 0.5 advance by 5, not 4.8.
    glyph->advanceX = TextAdvance(ft->advance.x) * m_scale;
    glyph->advanceY = TextAdvance(ft->advance.y) * m_scale;
    return true;
}

// Runs the outline through the builders into one generator, then sorts the resulting arrays by
// type into the record. False means only that the slot could not be selected.
bool TextFontSet::BuildGlyphGeometry(int64_t slot, int32_t glyphIndex, KxOglTextGlyph* glyph, int32_t flags) {
    if (slot < 0 || slot >= kTextFontSlots || !SelectSlot(int32_t(slot))) return false;
    KxOaVertexArrayGenerator generator;
    generator.Reset();
    generator.GetBuilder().BeginPrimitives(0, 0);
    TextPolygonBuilder polygons(&generator);
    TextLineBuilder lines(&generator);
    TextCompositeBuilder composite(flags & KxOglTextRenderer::kBuildFilled ? &polygons : nullptr,
                                   flags & KxOglTextRenderer::kBuildOutlined ? &lines : nullptr);
    // A glyph whose outline cannot be read keeps its zero record.
    GetGlyphOutline(glyphIndex, glyph, &composite);
    generator.Flush();
    for (int32_t i = 0; i < generator.GetVertexArrayCount(); ++i) {
        KxOglVertexArray* array = generator.GetVertexArrayAt(i);
        if (KxOglNode::IsTypeDerivedFrom(array->GetType(), KxOglTriStripSet::GetClassType())) {
            // The glyph takes its own reference, as the generator is local to this call. Should
            // several arrays of one kind turn up, the last one stays.
            array->AddRef();
            if (glyph->filled) KxOglNode::Release(glyph->filled);
            glyph->filled = static_cast<KxOglTriStripSet*>(array);
        } else if (KxOglNode::IsTypeDerivedFrom(array->GetType(), KxOglLineStripSet::GetClassType())) {
            array->AddRef();
            array->SetNormalSet(nullptr);
            if (glyph->outlined) KxOglNode::Release(glyph->outlined);
            glyph->outlined = static_cast<KxOglLineStripSet*>(array);
        }
    }
    return true;
}

}  // namespace quenlith::windows
