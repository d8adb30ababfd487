// Rotations as quaternions and as planar unit complex numbers. Angles from acos clamp their
// argument first: quaternions from matrices or files may carry w = 1 + 1 ulp.
#include "math/rotation.h"

#include <cmath>
#include <limits>

#include "runtime/string.h"

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

double AcosClamped(double c) {
    return std::acos(c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c));
}

double Dot4(const KxLRotation* a, const KxLRotation* b) {
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

// Angle of a rotation about one coordinate axis whose quaternion component is k: 2 acos(w), w
// clamped, but below 1 taken as the same angle of the unit quaternion through atan2, since acos
// near 1 loses half the digits (w one unit in the last place below 1 gives 3e-8, not about 1e-16).
double HalfTurnAngle(double k, double w) {
    double angle = w < 1.0 ? 2.0 * std::atan2(std::fabs(k), w) : 0.0;
    if (k < 0.0) return -angle;
    // A positive component with w below 0 is more than half a turn and is read as the shorter turn
    // the other way: 270 degrees has k = 0.7071, w = -0.7071, so the angle is 3 pi / 2 and the
    // result -pi / 2.
    if (angle > M_PI) angle -= 2.0 * M_PI;
    return angle;
}

KxLRotation AboutUnitAxis(KxLVec3f* (*unit)(KxLVec3f*), double angle) {
    KxLVec3f axis;
    unit(&axis);
    KxLRotation q;
    KxLRotationSetAxisAngle(&q, &axis, angle);
    return q;
}

// h and w are the sine and cosine of half the turn. Nothing is normalised here, so the quaternion
// has length 1 only if the axis does and h * h + w * w is 1.
KxLRotation* SetAxisPart(KxLRotation* q, const KxLVec3f* axis, double h, double w) {
    *q = {axis->x * h, axis->y * h, axis->z * h, w};
    return q;
}

}  // namespace

KxLRotation* KxLRotationSetIdentity(KxLRotation* q) {
    *q = {0.0, 0.0, 0.0, 1.0};
    return q;
}

KxLRotation* KxLRotationSetAxisAngle(KxLRotation* q, const KxLVec3f* axis, double angle) {
    return SetAxisPart(q, axis, std::sin(angle / 2.0), std::cos(angle / 2.0));
}

double KxLRotationGetAxisAngle(const KxLRotation* q, KxLVec3f* axis) {
    const KxLVec3f v = {q->x, q->y, q->z};
    const double length = KxLVec3fLength(&v);
    // The angle comes from w alone; the vector part gives only the axis. A vector part too short
    // to divide by reads as no rotation, which also covers w = -1, a full turn.
    if (length > KxLMathsLengthEpsilon()) {
        KxLVec3fDivide(axis, &v, length);
        return 2.0 * AcosClamped(q->w);
    }
    KxLVec3fUnitZ(axis);
    return 0.0;
}

KxLRotation* KxLRotationSetEuler(KxLRotation* q, double ax, double ay, double az) {
    const KxLRotation qx = AboutUnitAxis(KxLVec3fUnitX, ax);
    const KxLRotation qy = AboutUnitAxis(KxLVec3fUnitY, ay);
    const KxLRotation qz = AboutUnitAxis(KxLVec3fUnitZ, az);
    KxLRotation zy;
    KxLRotationMultiply(&qz, &zy, &qy);
    return KxLRotationMultiply(&zy, q, &qx);
}

KxLRotation* KxLRotationFromEuler(KxLRotation* q, double ax, double ay, double az) {
    return KxLRotationSetEuler(q, ax, ay, az);
}

void KxLRotationGetEuler(const KxLRotation* q, double* ax, double* ay, double* az) {
    const double x = q->x, y = q->y, z = q->z, w = q->w;
    *ax = *ay = *az = 0.0;
    if (x == 0.0 && y == 0.0 && z == 0.0) return;
    // Turns about a single axis are read directly, because asin in the general case confines ay to
    // 90 degrees either way: 135 degrees about y would come back as 180, 45, 180.
    if (x == 0.0 && y == 0.0) {
        *az = HalfTurnAngle(z, w);
        return;
    }
    if (x == 0.0 && z == 0.0) {
        *ay = HalfTurnAngle(y, w);
        return;
    }
    if (y == 0.0 && z == 0.0) {
        *ax = HalfTurnAngle(x, w);
        return;
    }
    const double e = KxLMathsEpsilon();
    // g is half the sine of ay, so 0.5 stands for 90 degrees. The 0.5 terms in the last branch
    // take the squared length of q as 1, so the angles are right only for a unit quaternion.
    const double g = y * w + x * z;
    // At this pitch the x and z turns share one line and only their combination can be recovered,
    // so ax keeps the 0 set above and az takes it all. Angles 0.4, pi / 2, 0.1 read back as 0, pi
    // / 2, 0.5; with -pi / 2, az is 0.1 - 0.4 = -0.3.
    if (g >= 0.5 - e) {  // gimbal lock at +90 degrees about y
        *ay = M_PI / 2.0;
        *az = std::atan2(x * w + y * z, y * w - x * z);
    } else if (g <= e - 0.5) {
        *ay = -M_PI / 2.0;
        *az = std::atan2(-(y * z) - x * w, x * z - y * w);
    } else {
        *ax = std::atan2(x * w - y * z, w * w - 0.5 + z * z);
        *ay = std::asin(2.0 * g);
        *az = std::atan2(z * w - x * y, x * x + w * w - 0.5);
    }
}

KxLRotation* KxLRotationFromTo(KxLRotation* q, const KxLVec3f* from, const KxLVec3f* to) {
    const double tol = KxLMathsLengthEpsilon();
    const double d = from->x * to->x + from->y * to->y + from->z * to->z;
    if (1.0 - d < tol) return KxLRotationSetIdentity(q);
    KxLVec3f axis;
    if (d + 1.0 < tol) {  // opposite: a half turn about any perpendicular axis
        KxLVec3f unit;
        KxLVec3fCross(from, &axis, KxLVec3fUnitX(&unit));
        // A from along x has a zero cross product with x, so y is tried instead; no direction is
        // parallel to both.
        if (KxLVec3fLength(&axis) < tol) KxLVec3fCross(from, &axis, KxLVec3fUnitY(&unit));
        KxLVec3fNormalise(&axis);
        return SetAxisPart(q, &axis, 1.0, 0.0);
    }
    KxLVec3f cross;
    KxLVec3fCross(from, &cross, to);
    KxLVec3fSetNormalised(&axis, cross.x, cross.y, cross.z);
    // Half-angle formulas take the cosine d straight to the quaternion without acos: d = 0 gives
    // sqrt(0.5) twice, a quarter turn.
    return SetAxisPart(q, &axis, std::sqrt((1.0 - d) / 2.0), std::sqrt((1.0 + d) / 2.0));
}

// Only the parts of from and to perpendicular to the axis are matched, so to itself is reached
// only when both have the same component along the axis. A vector along the axis has no such part
// to normalise and gives the identity. The axis must have length 1.
KxLRotation* KxLRotationFromToAboutAxis(KxLRotation* q, const KxLVec3f* axis, const KxLVec3f* from,
                                        const KxLVec3f* to) {
    const double tol = KxLMathsLengthEpsilon();
    auto alongAxis = [tol](double c) { return 1.0 - c < tol || c + 1.0 < tol; };
    const double a = axis->x * from->x + axis->y * from->y + axis->z * from->z;
    if (alongAxis(a)) return KxLRotationSetIdentity(q);
    const double b = axis->x * to->x + axis->y * to->y + axis->z * to->z;
    if (alongAxis(b)) return KxLRotationSetIdentity(q);
    KxLVec3f p, r;
    KxLVec3fSetNormalised(&p, from->x - a * axis->x, from->y - a * axis->y, from->z - a * axis->z);
    KxLVec3fSetNormalised(&r, to->x - b * axis->x, to->y - b * axis->y, to->z - b * axis->z);
    const double u = p.x * r.x + p.y * r.y + p.z * r.z;
    if (1.0 - u < tol) return KxLRotationSetIdentity(q);
    if (u + 1.0 < tol) return SetAxisPart(q, axis, 1.0, 0.0);
    KxLVec3f pr;
    KxLVec3fCross(&p, &pr, &r);
    double h = std::sqrt((1.0 - u) / 2.0);
    // The square root loses the sense of the turn. When p x r points against the axis the turn is
    // negative, so the vector part changes sign and w stays.
    if (axis->x * pr.x + axis->y * pr.y + axis->z * pr.z < 0.0) h = -h;
    return SetAxisPart(q, axis, h, std::sqrt((u + 1.0) / 2.0));
}

KxLRotation* KxLRotationNormalise(KxLRotation* q) {
    return KxLRotationScaled(q, 1.0 / std::sqrt(Dot4(q, q)), q);
}

bool KxLRotationIsUnit(const KxLRotation* q) {
    return std::fabs(Dot4(q, q) - 1.0) <= 8.0 * std::numeric_limits<double>::epsilon();
}

// In the usual notation this is the quaternion product b * a. It is built in r before out is
// written, so out may be a or b, as in KxLRotationAngleBetween.
KxLRotation* KxLRotationMultiply(const KxLRotation* a, KxLRotation* out, const KxLRotation* b) {
    KxLRotation r = {
        b->x * a->w + a->x * b->w + a->z * b->y - b->z * a->y,
        b->y * a->w + a->y * b->w + b->z * a->x - a->z * b->x,
        b->z * a->w + a->z * b->w + a->y * b->x - b->y * a->x,
        a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z,
    };
    *out = r;
    return KxLRotationNormalise(out);
}

KxLRotation* KxLRotationConjugate(const KxLRotation* q, KxLRotation* out) {
    *out = {-q->x, -q->y, -q->z, q->w};
    return out;
}

KxLRotation* KxLRotationSlerp(const KxLRotation* a, KxLRotation* out, const KxLRotation* b, double t) {
    double d = Dot4(a, b);
    KxLRotation near = *b;
    // b and -b are the same rotation, but a negative dot product means the path to b is the longer
    // one, so -b is used.
    if (d < 0.0) {
        KxLRotationScaled(&near, -1.0, b);
        d = -d;
    }
    double wa = 1.0 - t, wb = t;
    // The spherical weights divide by sin(theta), which vanishes as a and b meet. The test also
    // keeps a d rounded above 1 away from acos, since 1 - d is then negative. Linear weights
    // shorten the result, which the normalisation below corrects.
    if (1.0 - d > 1e-5) {  // far enough apart for the spherical weights to be accurate
        const double theta = std::acos(d);
        const double sine = std::sin(theta);
        wa = std::sin((1.0 - t) * theta) / sine;
        wb = std::sin(t * theta) / sine;
    }
    *out = {wa * a->x + wb * near.x, wa * a->y + wb * near.y, wa * a->z + wb * near.z,
            wa * a->w + wb * near.w};
    return KxLRotationNormalise(out);
}

KxLVec3f* KxLRotationRotateVector(KxLVec3f* out, const KxLVec3f* v, const KxLRotation* q) {
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, q);
    return KxLMatrix3fTransformVector(out, v, &m);
}

KxLVec3f* KxLRotationInverseRotateVector(KxLVec3f* out, const KxLRotation* q, const KxLVec3f* v) {
    KxLMatrix3f m;
    KxLMatrix3fSetRotation(&m, q);
    // Applies the same matrix from the other side, which amounts to its transpose and so, for a
    // rotation, its inverse.
    return KxLMatrix3fTransformColumn(out, &m, v);
}

KxLRotation* KxLRotationComponentProduct(KxLRotation* out, const KxLRotation* a, const KxLRotation* b) {
    *out = {a->x * b->x, a->y * b->y, a->z * b->z, a->w * b->w};
    return out;
}

KxLRotation* KxLRotationScaled(KxLRotation* out, double s, const KxLRotation* q) {
    *out = {s * q->x, s * q->y, s * q->z, s * q->w};
    return out;
}

KxLRotation* KxLRotationComponentDifference(KxLRotation* out, const KxLRotation* a, const KxLRotation* b) {
    *out = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
    return out;
}

bool KxLRotationNear(const KxLRotation* a, const KxLRotation* b, double tol) {
    return std::fabs(a->x - b->x) <= tol && std::fabs(a->y - b->y) <= tol && std::fabs(a->z - b->z) <= tol &&
           std::fabs(a->w - b->w) <= tol;
}

// For unit quaternions the dot product is the cosine of half the angle between them, so tol bounds
// a cosine, not an angle: 1e-12 admits about 2.8e-6 radians.
bool KxLRotationSameWithin(const KxLRotation* a, const KxLRotation* b, double tol) {
    return std::fabs(std::fabs(Dot4(a, b)) - 1.0) <= tol;
}

double KxLRotationAngleBetween(const KxLRotation* a, const KxLRotation* b, KxLVec3f* axisOut) {
    KxLRotation r;
    KxLRotationConjugate(a, &r);
    KxLRotationMultiply(&r, &r, b);
    KxLVec3f scratch;
    KxLVec3f* axis = axisOut ? axisOut : &scratch;
    const double angle = KxLRotationGetAxisAngle(&r, axis);
    if (angle > M_PI && angle <= 2.0 * M_PI) {
        KxLVec3fNegate(axis, axis);
        return 2.0 * M_PI - angle;
    }
    return angle;
}

uint32_t KxLRotationChecksum(const KxLRotation* q) {
    return KxLDoublesChecksum(&q->x, 4);
}

KxUString* KxLRotationToString(const KxLRotation* q, KxUString* text) {
    double ax, ay, az;
    KxLRotationGetEuler(q, &ax, &ay, &az);
    text->Format(u"(%.4f, %.4f, %.4f)", ax * kDegreesPerRadian, ay * kDegreesPerRadian,
                 az * kDegreesPerRadian);
    return text;
}

KxLRotation2f* KxLRotation2fSetAngle(KxLRotation2f* r, double angle) {
    *r = {std::cos(angle), std::sin(angle)};
    return r;
}

double KxLRotation2fAngle(const KxLRotation2f* r) {
    const double angle = AcosClamped(r->c);
    // acos covers only 0 to pi, so s supplies the sign. An s below 0 by no more than the tolerance
    // is ignored, so a half turn with rounding in s reads as pi, not -pi.
    return r->s < -KxLMathsLengthEpsilon() ? -angle : angle;
}

KxLRotation2f* KxLRotation2fFromTo(KxLRotation2f* r, const KxLVec2f* a, const KxLVec2f* b) {
    const double tol = KxLMathsLengthEpsilon();
    const double k = a->x * b->x + a->y * b->y;
    if (1.0 - k < tol) {
        *r = {1.0, 0.0};
    } else if (k + 1.0 < tol) {
        *r = {-1.0, 0.0};
    } else {
        const double s = std::sqrt(1.0 - k * k);
        *r = {k, a->x * b->y - b->x * a->y < 0.0 ? -s : s};
    }
    return r;
}

KxLRotation2f* KxLRotation2fMultiply(KxLRotation2f* out, const KxLRotation2f* a, const KxLRotation2f* b) {
    *out = {a->c * b->c - a->s * b->s, a->s * b->c + a->c * b->s};
    return out;
}

KxLRotation2f* KxLRotation2fMultiplyNormalised(const KxLRotation2f* a, KxLRotation2f* out,
                                               const KxLRotation2f* b) {
    KxLRotation2fMultiply(out, a, b);
    const double length = std::sqrt(out->c * out->c + out->s * out->s);
    *out = {out->c / length, out->s / length};
    return out;
}

// The sine of a enters negated, so the angles subtract: 0.3 and 0.5 give 0.2.
KxLRotation2f* KxLRotation2fRelative(KxLRotation2f* out, const KxLRotation2f* a, const KxLRotation2f* b) {
    *out = {a->c * b->c + a->s * b->s, a->c * b->s - a->s * b->c};
    return out;
}
