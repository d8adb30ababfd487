#pragma once
#include <cstdint>

#include "math/vector.h"

class KxOaInstanceLink;

// The caller's appearance override: each value with its presence flag before it.
struct KxOpBridgeAppearance {
    uint8_t hasColour = 0;
    double colour[3] = {0, 0, 0};  // red, green, blue
    uint8_t hasTransparency = 0;
    double transparency = 0;
    uint8_t hasPolygonMode = 0;
    int32_t polygonMode = 0;  // a KxOglAppearance::PolygonMode
    uint8_t hasHidden = 0;
    uint8_t hidden = 0;
};

// The caller's record of one clash between two items; null items were not found.
struct KxOpBridgeClashResult {
    KxOaInstanceLink* item1 = nullptr;  // not owned
    KxOaInstanceLink* item2 = nullptr;  // not owned
    KxLVec3f centre{0, 0, 0};
    double distance = 0;
};
