#pragma once
#include <cstdint>
#include <vector>

// A client rectangle, y from the top; right and bottom are outside it.
struct KxOmWin32IconRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool Contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Intersects(const KxOmWin32IconRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};

// The icons drawn in a frame, given in depth order (nearest first): the visible ones, at most
// maxIcons; avoiding collisions, one touching a rectangle taken before it is left out. out holds
// indices, nearest first; its storage is reused from frame to frame.
void KxOmWin32ChooseDrawList(const KxOmWin32IconRect* rects, const uint8_t* visible, int32_t count,
                             int32_t maxIcons, bool avoidCollisions, std::vector<int32_t>* out);

// The entry of a hit list whose rectangle holds the point, searched from the end when nearestLast;
// -1 when none does.
int32_t KxOmWin32HitIcon(const KxOmWin32IconRect* rects, int32_t count, int32_t x, int32_t y,
                         bool nearestLast);
