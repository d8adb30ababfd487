// Fan-sum polygon area accumulators: each new corner adds the cross product of (last - first)
// and (p - first); the closing edge back to the first corner adds nothing.
#include "math/polygon_area.h"

#include <cmath>

KxLPolygonArea2f* KxLPolygonArea2fInit(KxLPolygonArea2f* acc) {
    return KxLPolygonArea2fReset(acc);
}

KxLPolygonArea2f* KxLPolygonArea2fReset(KxLPolygonArea2f* acc) {
    acc->count = 0;
    acc->sum = 0.0;
    return acc;
}

int32_t KxLPolygonArea2fAddPoint(KxLPolygonArea2f* acc, const KxLVec2f* p) {
    // The first corner only sets the anchor. The second adds zero because last still equals first.
    // For the square (0,0), (1,0), (1,1), (0,1) the third and fourth corners add 1 each, so the
    // sum is 2 and the area 1.
    if (acc->count++ == 0) acc->first = *p;
    if (acc->count > 1) {
        const KxLVec2f a = {acc->last.x - acc->first.x, acc->last.y - acc->first.y};
        const KxLVec2f b = {p->x - acc->first.x, p->y - acc->first.y};
        acc->sum += a.x * b.y - a.y * b.x;
    }
    // Must follow the sum, which needs the previous corner.
    acc->last = *p;
    return acc->count;
}

int32_t KxLPolygonArea2fAddXY(KxLPolygonArea2f* acc, double x, double y) {
    const KxLVec2f p = {x, y};
    return KxLPolygonArea2fAddPoint(acc, &p);
}

int32_t KxLPolygonArea2fAddPoints(KxLPolygonArea2f* acc, const KxLVec2f* points, int32_t n) {
    // An empty batch returns 0 rather than the running count, and leaves the accumulator
    // unchanged.
    if (n <= 0) return 0;
    for (int32_t i = 0; i < n; ++i) KxLPolygonArea2fAddPoint(acc, &points[i]);
    return acc->count;
}

double KxLPolygonArea2fArea(const KxLPolygonArea2f* acc) {
    // The sign of the sum depends on the winding, so it is dropped here.
    return acc->count < 3 ? 0.0 : std::fabs(acc->sum) / 2.0;
}

double KxLPolygonArea2fSignedDoubleArea(const KxLPolygonArea2f* acc) {
    // Positive for counter-clockwise corners with y up, and twice the area because the halving is
    // left out.
    return acc->count < 3 ? 0.0 : acc->sum;
}

KxLPolygonArea3f* KxLPolygonArea3fInit(KxLPolygonArea3f* acc) {
    return KxLPolygonArea3fReset(acc);
}

KxLPolygonArea3f* KxLPolygonArea3fReset(KxLPolygonArea3f* acc) {
    acc->count = 0;
    acc->sum = {0.0, 0.0, 0.0};
    return acc;
}

int32_t KxLPolygonArea3fAddPoint(KxLPolygonArea3f* acc, const KxLVec3f* p) {
    if (acc->count++ == 0) acc->first = *p;
    if (acc->count > 1) {
        KxLVec3f a, b, c;
        KxLVec3fDifference(&a, &acc->last, &acc->first);
        KxLVec3fDifference(&b, p, &acc->first);
        // The result goes into the middle argument: c = a cross b.
        KxLVec3fCross(&a, &c, &b);
        KxLVec3fAdd(&acc->sum, &acc->sum, &c);
    }
    acc->last = *p;
    return acc->count;
}

int32_t KxLPolygonArea3fAddXYZ(KxLPolygonArea3f* acc, double x, double y, double z) {
    const KxLVec3f p = {x, y, z};
    return KxLPolygonArea3fAddPoint(acc, &p);
}

int32_t KxLPolygonArea3fAddPoints(KxLPolygonArea3f* acc, const KxLVec3f* points, int32_t n) {
    if (n <= 0) return 0;
    for (int32_t i = 0; i < n; ++i) KxLPolygonArea3fAddPoint(acc, &points[i]);
    return acc->count;
}

double KxLPolygonArea3fArea(const KxLPolygonArea3f* acc) {
    // In a flat polygon the cross products all lie along one normal, so the length of their sum is
    // twice the area.
    return acc->count < 3 ? 0.0 : KxLVec3fLength(&acc->sum) / 2.0;
}

KxLPlane3f* KxLPolygonArea3fPlane(const KxLPolygonArea3f* acc, KxLPlane3f* plane) {
    // Too few corners to define a plane, so z = 0 facing +z stands in.
    if (acc->count < 3) {
        *plane = {{0.0, 0.0, 1.0}, 0.0};
        return plane;
    }
    KxLVec3fSetNormalised(&plane->normal, acc->sum.x, acc->sum.y, acc->sum.z);
    // The plane is placed through the first corner, and its normal follows the winding of the
    // corners.
    plane->distance = KxLVec3fDot(&plane->normal, &acc->first);
    return plane;
}
