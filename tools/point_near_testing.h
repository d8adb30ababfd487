#pragma once
// Test helper: two world points equal within a tolerance, naming both when they differ.
#include <gtest/gtest.h>

#include <cmath>

#include "math/vector.h"

inline ::testing::AssertionResult KxTestPointNear(const KxLVec3f& a, const KxLVec3f& b,
                                                  double tolerance = 1e-9) {
    if (std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
        std::fabs(a.z - b.z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") is not (" << b.x
                                         << ", " << b.y << ", " << b.z << ")";
}
