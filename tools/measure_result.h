#pragma once
#include <cstdint>

#include "math/matrix.h"
#include "math/vector.h"
#include "runtime/api.h"

// What a measurement gives: the end points of its last part, their difference, the value and
// its kind (1 length, 2 angle, 3 area). Mask bits: 1 point A, 2 point B, 4 value, 8 delta.
struct KxOpMeasureResult {
    enum : uint32_t { ePointA = 1, ePointB = 2, eValue = 4, eDelta = 8 };
    KxLVec3f a = {0, 0, 0};
    KxLVec3f b = {0, 0, 0};
    KxLVec3f delta = {0, 0, 0};
    double value = 0;
    int32_t kind = 1;
    uint32_t mask = 0;
};

// The measure modes of the document's tool mode.
enum : int32_t {
    eKxOpMeasurePointToPoint = 300,
    eKxOpMeasurePointToPoints = 301,
    eKxOpMeasurePolyline = 302,
    eKxOpMeasureSum = 303,
    eKxOpMeasureAngle = 304,
    eKxOpMeasureArea = 305,
};

KX_API bool KxOpIsMeasureMode(int32_t mode);
// 1, 2 or 3 for a measure mode; 0 for any other.
KX_API int32_t KxOpMeasureKindOfMode(int32_t mode);

// The result of the points in the mode. A non-null sheet maps x and y of the points (with the
// homogeneous divide by its third row unless that gives 0); angles use the points as they are.
KX_API KxOpMeasureResult KxOpComputeMeasureResult(int32_t mode, const KxLVec3f* points, int32_t count,
                                                  const KxLMatrix3f* sheet);
KX_API KxLVec3f KxOpMapSheetPoint(const KxLMatrix3f& sheet, const KxLVec3f& point);

// The constraint a measure point is put under: none, the three axes, the picked surface's normal
// (through the anchor) or its plane.
struct KxOpMeasureConstraint {
    enum : int32_t { eNone = 0, eX = 1, eY = 2, eZ = 3, eNormal = 4, ePlane = 5 };
    int32_t kind = eNone;
    KxLVec3f normal = {0, 0, 1};
    double distance = 0;  // of the plane: normal . point

    KxLVec3f Apply(const KxLVec3f& anchor, const KxLVec3f& point) const;
    KxLVec3f ProjectOntoPlane(const KxLVec3f& point) const;
};
