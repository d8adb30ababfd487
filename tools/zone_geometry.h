#pragma once
// The small vector steps that zones, their creation and their editing share, and their tolerance:
// points coincide within 1e-6, heights change only beyond it.
#include <cmath>

#include "math/line_plane.h"
#include "math/matrix.h"
#include "math/vector.h"

namespace kx_zone {

constexpr double kTolerance = 1e-6;

inline KxLVec3f Add(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline KxLVec3f Sub(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline KxLVec3f Scale(const KxLVec3f& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline double Dot(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline double Distance(const KxLVec3f& a, const KxLVec3f& b) {
    const KxLVec3f d = Sub(a, b);
    return std::sqrt(Dot(d, d));
}
// v scaled to length 1; a zero vector stays zero.
inline KxLVec3f Unit(const KxLVec3f& v) {
    const double length = std::sqrt(Dot(v, v));
    return length > 0 ? Scale(v, 1 / length) : v;
}
// Exactly the identity: the nine linear values and the translation compared without tolerance.
inline bool IsExactIdentity(const KxLAffine3f& a) {
    for (int i = 0; i < 9; ++i)
        if (a.linear.m[i] != (i % 4 == 0 ? 1.0 : 0.0)) return false;
    return a.translation.x == 0 && a.translation.y == 0 && a.translation.z == 0;
}
inline bool Coincide(const KxLVec3f& a, const KxLVec3f& b) {
    return Distance(a, b) <= kTolerance;
}
// The foot of p on the plane (normal assumed unit; points x with normal . x = distance).
inline KxLVec3f OntoPlane(const KxLVec3f& p, const KxLPlane3f& plane) {
    return Sub(p, Scale(plane.normal, Dot(plane.normal, p) - plane.distance));
}
// The foot of p on the line through origin along the unit direction.
inline KxLVec3f OntoLine(const KxLVec3f& p, const KxLVec3f& origin, const KxLVec3f& direction) {
    return Add(origin, Scale(direction, Dot(Sub(p, origin), direction)));
}

}  // namespace kx_zone
