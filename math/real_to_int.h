#pragma once
#include <cmath>
#include <cstdint>

// Reals from model files into integers without undefined behaviour: the integer part, clamped to
// the target's range; NaN gives 0.
inline int32_t KxLRealToInt32Saturated(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return int32_t(value);
}

inline uint32_t KxLRealToUInt32Saturated(double value) {
    if (std::isnan(value) || value <= 0.0) return 0;
    if (value >= 4294967295.0) return UINT32_MAX;
    return uint32_t(value);
}
