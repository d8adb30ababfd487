/*
 * Computes the numbers of a measurement from its picked points and moves points to satisfy a
 * constraint. KxOpComputeMeasureResult takes the kind from the mode, settles the cases of no point
 * and one point, then switches on the mode to fill in end points, value and mask. The constraint
 * code is independent of this: it keeps a point on a line through an anchor or on a plane. Nothing
 * here holds state between calls.
 */
#include "tools/measure_result.h"

#include <cmath>
#include <numbers>

namespace {

KxLVec3f MeasureMinus(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double MeasureLength(const KxLVec3f& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

KxLVec3f Mapped(const KxLMatrix3f* sheet, const KxLVec3f& p) {
    return sheet ? KxOpMapSheetPoint(*sheet, p) : p;
}

void SetSegment(KxOpMeasureResult& r, const KxLMatrix3f* sheet, const KxLVec3f& p, const KxLVec3f& q) {
    // The difference is taken after mapping, so lengths built from delta are in sheet units when a
    // sheet is given.
    r.a = Mapped(sheet, p);
    r.b = Mapped(sheet, q);
    r.delta = MeasureMinus(r.b, r.a);
}

}  // namespace

bool KxOpIsMeasureMode(int32_t mode) {
    // Relies on the measure modes being consecutive, 300 to 305; a mode added outside that range
    // would be rejected here.
    return mode >= eKxOpMeasurePointToPoint && mode <= eKxOpMeasureArea;
}

int32_t KxOpMeasureKindOfMode(int32_t mode) {
    if (!KxOpIsMeasureMode(mode)) return 0;
    if (mode == eKxOpMeasureAngle) return 2;
    return mode == eKxOpMeasureArea ? 3 : 1;
}

KxLVec3f KxOpMapSheetPoint(const KxLMatrix3f& sheet, const KxLVec3f& p) {
    // The matrix is read row by row and z passes through unchanged. With rows (2, 0, 1), (0, 2,
    // 3), (0, 0, 2), the point (4, 5, 7) gives x 9, y 13 and w 2, hence (4.5, 6.5, 7).
    const double* m = sheet.m;
    double x = m[0] * p.x + m[1] * p.y + m[2];
    double y = m[3] * p.x + m[4] * p.y + m[5];
    const double w = m[6] * p.x + m[7] * p.y + m[8];
    if (w != 0) {
        x /= w;
        y /= w;
    }
    return {x, y, p.z};
}

KxOpMeasureResult KxOpComputeMeasureResult(int32_t mode, const KxLVec3f* points, int32_t n,
                                           const KxLMatrix3f* sheet) {
    KxOpMeasureResult r;
    r.kind = KxOpMeasureKindOfMode(mode) ? KxOpMeasureKindOfMode(mode) : 1;
    if (n <= 0) return r;
    // Tested before the mode, so a single point is reported even in a mode that isn't a measure
    // mode. Past this block n is at least 2, so points[1] exists for the cases below.
    if (n == 1) {
        r.a = Mapped(sheet, points[0]);
        r.mask = KxOpMeasureResult::ePointA;
        return r;
    }
    if (!KxOpIsMeasureMode(mode)) return r;
    // Starts with all four bits set; the cases that yield less overwrite it.
    r.mask = 15;
    switch (mode) {
        case eKxOpMeasurePolyline:
        case eKxOpMeasureSum: {
            // A polyline joins every point to the next, while a sum takes separate pairs 0-1, 2-3
            // and leaves out the gap between them. The polyline (0, 0, 0), (3, 4, 0), (3, 4, 2)
            // gives 5 + 2 = 7.
            const int32_t step = mode == eKxOpMeasureSum ? 2 : 1;
            for (int32_t i = 1; i < n; i += step) {
                SetSegment(r, sheet, points[i - 1], points[i]);
                r.value += MeasureLength(r.delta);
            }
            if (mode == eKxOpMeasureSum && n % 2) r.mask = KxOpMeasureResult::ePointA;
            break;
        }
        case eKxOpMeasureAngle: {
            r.a = points[0];
            r.b = points[n - 1];
            if (n == 3) {
                const KxLVec3f u = KxLVec3fUnitOf(MeasureMinus(points[0], points[1]));
                const KxLVec3f v = KxLVec3fUnitOf(MeasureMinus(points[2], points[1]));
                const double c = KxLVec3fDot(&u, &v);
                // Rounding can push the cosine of two unit vectors just past 1 or -1, where acos
                // would return NaN. The angle is in radians at points[1]: perpendicular arms give
                // c = 0 and pi / 2.
                r.value = c <= -1 ? std::numbers::pi : c >= 1 ? 0.0 : std::acos(c);
                r.mask = 7;
            } else {
                r.mask = 3;
            }
            break;
        }
        case eKxOpMeasureArea: {
            r.a = Mapped(sheet, points[0]);
            r.b = Mapped(sheet, points[n - 1]);
            if (n < 3) {
                r.mask = 3;
                break;
            }
            KxLVec3f sum = {0, 0, 0};
            KxLVec3f previous = MeasureMinus(Mapped(sheet, points[1]), r.a);
            // Sums the cross products of a triangle fan around the first point; half the length of
            // the sum is the area. Parts turning the other way cancel, so concave outlines work,
            // and the drawing direction doesn't matter. The rectangle (0, 0), (4, 0), (4, 3), (0,
            // 3) gives 12 + 12, halved to 12.
            for (int32_t i = 2; i < n; ++i) {
                const KxLVec3f next = MeasureMinus(Mapped(sheet, points[i]), r.a);
                const KxLVec3f c = KxLVec3fCrossOf(previous, next);
                sum = {sum.x + c.x, sum.y + c.y, sum.z + c.z};
                previous = next;
            }
            r.value = MeasureLength(sum) / 2;
            r.mask = 7;
            break;
        }
        default:
            SetSegment(r, sheet, points[0], points[1]);
            r.value = MeasureLength(r.delta);
            break;
    }
    return r;
}

KxLVec3f KxOpMeasureConstraint::ProjectOntoPlane(const KxLVec3f& p) const {
    // This is the signed distance from the plane only if normal has length 1. With normal (0, 0,
    // 1) and distance 5, the point (1, 2, 8) has offset 3 and lands on (1, 2, 5).
    const double offset = KxLVec3fDot(&normal, &p) - distance;
    return {p.x - normal.x * offset, p.y - normal.y * offset, p.z - normal.z * offset};
}

KxLVec3f KxOpMeasureConstraint::Apply(const KxLVec3f& anchor, const KxLVec3f& p) const {
    if (kind == ePlane) return ProjectOntoPlane(p);
    KxLVec3f d;
    switch (kind) {
        case eX:
            d = {1, 0, 0};
            break;
        case eY:
            d = {0, 1, 0};
            break;
        case eZ:
            d = {0, 0, 1};
            break;
        case eNormal:
            d = KxLVec3fUnitOf(normal);
            break;
        default:
            return p;
    }
    const KxLVec3f offset = MeasureMinus(p, anchor);
    // Since d has length 1, t is how far p lies from the anchor along d. For eY, anchor (1, 1, 1)
    // and p (4, 6, 9) give t = 5 and the result (1, 6, 1).
    const double t = KxLVec3fDot(&d, &offset);
    return {anchor.x + d.x * t, anchor.y + d.y * t, anchor.z + d.z * t};
}
