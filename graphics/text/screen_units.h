#pragma once
#include <cstdint>

#include "runtime/api.h"

class KxOglGraphics;

// number × numerator / denominator from the 64-bit product, halves rounded away from zero; -1
// for a zero denominator or a result outside 32 bits.
KX_API int32_t KxOglMulDiv(int32_t number, int32_t numerator, int32_t denominator);

// The screen's vertical pixels per logical inch, process-wide; 96 until the window layer sets
// the display's.
KX_API int32_t KxOglGetLogPixelsY();
KX_API void KxOglSetLogPixelsY(int32_t pixelsPerInch);

// A point size in screen pixels at the screen's vertical resolution.
KX_API int32_t KxOglPointsToPixels(int32_t pointSize);
// The model-text size of a screen font: its pixel height as a length at the near plane.
KX_API double KxOglTextSizeAtNearPlane(const KxOglGraphics& graphics, int32_t pointSize);
