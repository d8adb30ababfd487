#pragma once
#include "math/line_plane.h"

// Area of a polygon whose corners arrive one at a time, as the fan of triangles from the first
// corner; corners are not stored. First and last are meaningful only when count > 0.
struct KxLPolygonArea2f {
    int32_t count;
    KxLVec2f first;
    KxLVec2f last;
    double sum;  // twice the signed area
};

struct KxLPolygonArea3f {
    int32_t count;
    KxLVec3f first;
    KxLVec3f last;
    KxLVec3f sum;  // the vector area: twice the area times the unit normal
};

KX_API KxLPolygonArea2f* KxLPolygonArea2fInit(KxLPolygonArea2f* acc);
KX_API KxLPolygonArea2f* KxLPolygonArea2fReset(KxLPolygonArea2f* acc);
KX_API int32_t KxLPolygonArea2fAddPoint(KxLPolygonArea2f* acc, const KxLVec2f* p);
KX_API int32_t KxLPolygonArea2fAddXY(KxLPolygonArea2f* acc, double x, double y);
KX_API int32_t KxLPolygonArea2fAddPoints(KxLPolygonArea2f* acc, const KxLVec2f* points, int32_t n);
KX_API double KxLPolygonArea2fArea(const KxLPolygonArea2f* acc);
KX_API double KxLPolygonArea2fSignedDoubleArea(const KxLPolygonArea2f* acc);  // > 0 counter-clockwise

KX_API KxLPolygonArea3f* KxLPolygonArea3fInit(KxLPolygonArea3f* acc);
KX_API KxLPolygonArea3f* KxLPolygonArea3fReset(KxLPolygonArea3f* acc);
KX_API int32_t KxLPolygonArea3fAddPoint(KxLPolygonArea3f* acc, const KxLVec3f* p);
KX_API int32_t KxLPolygonArea3fAddXYZ(KxLPolygonArea3f* acc, double x, double y, double z);
KX_API int32_t KxLPolygonArea3fAddPoints(KxLPolygonArea3f* acc, const KxLVec3f* points, int32_t n);
KX_API double KxLPolygonArea3fArea(const KxLPolygonArea3f* acc);
// Below three corners: normal (0, 0, 1), distance 0.
KX_API KxLPlane3f* KxLPolygonArea3fPlane(const KxLPolygonArea3f* acc, KxLPlane3f* plane);
