#pragma once
#include <cstdint>

#include "runtime/api.h"

struct FT_Outline_;

namespace quenlith::windows {

class TextGeometryBuilder;

// The largest glyph bitmap made, in bytes; a larger glyph is left out of the text.
inline constexpr int64_t kTextLargestGlyphBitmap = int64_t(4) << 20;

// Sends a FreeType outline (26.6 coordinates) to builder between BeginGlyph and EndGlyph, each
// coordinate / 64 × scale with z 0: per contour its start point, each line's end point, ten
// points per quadratic or cubic curve (t = 0.1 ... 0.9 and exactly 1 from the last point added),
// and the start point again unless the contour already ended on it.
KX_API void TextSendOutline(const FT_Outline_& outline, double scale, TextGeometryBuilder* builder);

// The rows of a 1-bit bitmap of height rows, each rowBytes long, bottom row first.
KX_API void TextReverseRows(uint8_t* bits, int32_t rowBytes, int32_t rows);

}  // namespace quenlith::windows
