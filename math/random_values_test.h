#pragma once
#include <random>

#include "math/rotation.h"

// Seeded values shared by the math tests.
inline KxLMatrix3f KxLTestRandomRotation(std::mt19937& random) {
    std::normal_distribution<double> normal;
    KxLRotation q = {normal(random), normal(random), normal(random), normal(random)};
    KxLRotationNormalise(&q);
    KxLMatrix3f m;
    return *KxLMatrix3fSetRotation(&m, &q);
}
