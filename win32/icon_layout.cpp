/*
 * Chooses icons greedily in the given order and finds the one under a point, both by linear scan.
 */
#include "win32/icon_layout.h"

void KxOmWin32ChooseDrawList(const KxOmWin32IconRect* rects, const uint8_t* visible, int32_t count,
                             int32_t maxIcons, bool avoidCollisions, std::vector<int32_t>* out) {
    out->clear();
    // Hidden or colliding icons do not use up maxIcons.
    for (int32_t i = 0; i < count && int32_t(out->size()) < maxIcons; ++i) {
        if (!visible[i]) continue;
        // Rectangles that only share an edge do not intersect: one with right 10 and one with left
        // 10 are both kept.
        bool touches = false;
        // The taken rectangles stand for the region they cover; there are at most maxIcons of them.
        for (size_t k = 0; avoidCollisions && k < out->size() && !touches; ++k)
            touches = rects[(*out)[k]].Intersects(rects[i]);
        if (!touches) out->push_back(i);
    }
}

int32_t KxOmWin32HitIcon(const KxOmWin32IconRect* rects, int32_t count, int32_t x, int32_t y,
                         bool nearestLast) {
    for (int32_t n = 0; n < count; ++n) {
        const int32_t i = nearestLast ? count - 1 - n : n;
        if (rects[i].Contains(x, y)) return i;
    }
    return -1;
}
