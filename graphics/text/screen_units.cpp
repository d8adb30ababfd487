// Screen units of text: the display's vertical resolution and the rounding product that turns
// point sizes into pixels.
#include "graphics/text/screen_units.h"

#include <cstdlib>

#include "graphics/opengl/graphics.h"

namespace {

int32_t g_log_pixels_y = 96;

constexpr int32_t kScreenUnitsPointsPerInch = 72;

}  // namespace

int32_t KxOglMulDiv(int32_t number, int32_t numerator, int32_t denominator) {
    if (denominator == 0) return -1;
    const int64_t product = int64_t(number) * numerator;
    const bool negative = (product < 0) != (denominator < 0);
    // Magnitudes in 64 unsigned bits: |product| <= 2^62, |denominator| <= 2^31.
    const uint64_t magnitude = uint64_t(std::llabs(product));
    // Widening before taking the magnitude matters for -2^31, whose magnitude does not fit in 32
    // bits.
    const uint64_t divisor = uint64_t(std::llabs(int64_t(denominator)));
    uint64_t quotient = magnitude / divisor;
    // Rounds up when the remainder is at least half the divisor: 10 * 96 / 72 is 13 remainder 24,
    // and 48 < 72 keeps 13, while 3 / 2 is 1 remainder 1 and becomes 2.
    if (2 * (magnitude % divisor) >= divisor) ++quotient;
    // The negative side reaches one further, so -2^31 is a valid result while 2^31 gives -1.
    const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
    if (quotient > limit) return -1;
    return negative ? int32_t(-int64_t(quotient)) : int32_t(quotient);
}

int32_t KxOglGetLogPixelsY() {
    return g_log_pixels_y;
}

void KxOglSetLogPixelsY(int32_t pixelsPerInch) {
    g_log_pixels_y = pixelsPerInch;
}

int32_t KxOglPointsToPixels(int32_t pointSize) {
    return KxOglMulDiv(pointSize, g_log_pixels_y, kScreenUnitsPointsPerInch);
}

double KxOglTextSizeAtNearPlane(const KxOglGraphics& graphics, int32_t pointSize) {
    return graphics.PixelsToNearPlane(KxOglPointsToPixels(pointSize));
}
