// The creator that appends lines and texts made from pixels to a redline list.
#include "tools/redline_creator.h"

#include <cmath>
#include <limits>

#include "tools/redline.h"
#include "tools/redline_view_space.h"

namespace {

// The whole pixel towards zero; a value no pixel can have (NaN, beyond the 32-bit range) is 0.
int32_t WholePixel(double value) {
    constexpr double kLimit = double(std::numeric_limits<int32_t>::max());
    // Written as a negated test because NaN fails each comparison and so lands here too. It must
    // precede the cast, since converting an out-of-range double to int32_t is undefined;
    // -2147483648.0 also gives 0, the limit being symmetric.
    if (!(std::fabs(value) <= kLimit)) return 0;
    return int32_t(value);
}

void SetColour(KxOpRedline* shape, const double colour[3]) {
    for (int k = 0; k < 3; ++k) shape->colour[k] = colour[k];
}

}  // namespace

KxLVec2f KxOpRedlineFromPixelPoint(KxOpKernelViewer& viewer, const KxLVec2f& p, bool world3d) {
    return KxOpRedlineFromPixels(viewer, WholePixel(p.x), WholePixel(p.y), world3d);
}

double KxOpRedlinePixelScale(KxOpKernelViewer& viewer, const KxLVec2f& q, bool world3d) {
    const KxLVec2f pixel = KxOpRedlineNormalisedToPixels(viewer, KxOpRedlineToNormalised(viewer, q, world3d));
    const KxLVec2f next = {pixel.x + 1.0, pixel.y + 1.0};
    const KxLVec2f r =
        KxOpRedlineFromNormalised(viewer, KxOpRedlinePixelsToNormalised(viewer, next), world3d);
    // Steps of 0.02 across and 0.005 up give sqrt(0.0001) = 0.01. The absolute value keeps the
    // root real when the two steps differ in sign.
    return std::sqrt(std::fabs((r.x - q.x) * (r.y - q.y)));
}

KxOpRedlineCreator::~KxOpRedlineCreator() = default;

// Each end is truncated on its own, so ends within one pixel collapse: (10.2, 5.9) and (10.8, 5.1)
// both become pixel (10, 5).
bool KxOpRedlineListCreator::AddLine(KxOpKernelViewer& viewer, const KxLVec2f& p0, const KxLVec2f& p1,
                                     const double colour[3], int32_t thickness, uint16_t pattern) {
    auto* line = new KxOpRedlineLine;
    line->start = KxOpRedlineFromPixelPoint(viewer, p0, m_world3d);
    line->end = KxOpRedlineFromPixelPoint(viewer, p1, m_world3d);
    SetColour(line, colour);
    line->thickness = thickness;
    line->pattern = pattern;
    // The list deletes the line from here on, so it must not be freed or appended elsewhere.
    m_list->Append(line);
    return true;
}

bool KxOpRedlineListCreator::AddText(KxOpKernelViewer& viewer, const KxLVec2f& position, const char16_t* text,
                                     const double colour[3], bool clamp) {
    // Clamping works on pixels, so it has to come before the conversion to redline units.
    const KxLVec2f p = clamp ? KxOpRedlineClampTextPosition(viewer, position, text) : position;
    const KxLVec2f q = KxOpRedlineFromPixelPoint(viewer, p, m_world3d);
    auto* note = new KxOpRedlineText(text, q, KxOpRedlinePixelScale(viewer, q, false), false);
    SetColour(note, colour);
    m_list->Append(note);
    return true;
}
