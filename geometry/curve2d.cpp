// 2D lines and circles. Periodic parameters wrap by fmod, so huge or non-finite values cost no
// more than ordinary ones.
#include "geometry/curve2d.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/component.h"

namespace {

// Each component carries the start count that Init and Term act on and IsInitialised returns, so
// the answer is a number of starts, not just 0 or 1.
KxUComponent g_curve_component;
KxUComponent g_curve2d_component;

constexpr double kTwoPi = 2 * std::numbers::pi;

// Equal points give a zero difference and so a zero vector, which is how degenerate curves end up
// with zero directions instead of NaNs.
KxLVec2f Unit(double x, double y) {
    KxLVec2f u;
    KxLVec2fSetNormalised(&u, x, y);
    return u;
}

KxLVec2f Combine(const KxLVec2f& base, double a, const KxLVec2f& u, double b, const KxLVec2f& v) {
    return KxLVec2f{base.x + a * u.x + b * v.x, base.y + a * u.y + b * v.y};
}

// The minimum lies above the maximum, which marks the box as empty. The bounds methods rely on the
// first extension replacing these corners, or the box of a curve far from the origin would reach
// back to them.
KxLBox2f EmptyBox() {
    return KxLBox2f{{1, 1}, {0, 0}};
}

}  // namespace

void KxOgCurve::Init() {
    KxUComponent::Init(&g_curve_component, "KxOgCurve");
}

void KxOgCurve::Term() {
    KxUComponent::Term(&g_curve_component);
}

int32_t KxOgCurve::IsInitialised() {
    return g_curve_component.initCount;
}

void KxOgCurve2d::Init() {
    KxUComponent::Init(&g_curve2d_component, "KxOgCurve2d");
}

void KxOgCurve2d::Term() {
    KxUComponent::Term(&g_curve2d_component);
}

int32_t KxOgCurve2d::IsInitialised() {
    return g_curve2d_component.initCount;
}

// Turns the first derivative a quarter turn clockwise. Normalising cancels a circle's radius; a
// zero derivative gives a zero normal.
KxLVec2f KxOgCurve2d::GetNormal(double t) const {
    KxLVec2f point, d;
    EvaluateD1(t, &point, &d);
    return Unit(d.y, -d.x);
}

double KxOgCurve2d::WrapParameter(double t) const {
    if (!std::isfinite(t) || !IsPeriodic()) return t;
    const double period = GetPeriod();
    double t0, t1;
    // Written as a negated comparison so that a NaN period is caught too. GetRange answers true
    // for an unbounded curve, which has no range to wrap into.
    if (!(period > 0) || GetRange(&t0, &t1)) return t;
    // A parameter already in range is returned bit for bit, without the rounding of the
    // subtraction and addition below.
    if (t >= t0 && t < t1) return t;
    // fmod keeps the sign of its first argument, hence the correction after it. On a circle, t =
    // -6 pi - 1 leaves -1, and one added period makes it 2 pi - 1.
    double r = std::fmod(t - t0, period);
    if (r < 0) r += period;
    if (r >= period) r = 0;  // a remainder a hair below 0 rounds up to the period
    return t0 + r;
}

KxOgLine2d::KxOgLine2d(const KxLVec2f& p, const KxLVec2f& q)
    : m_origin(p), m_direction(Unit(q.x - p.x, q.y - p.y)) {}

KxLVec2f KxOgLine2d::Evaluate(double t) const {
    return KxLVec2f{m_origin.x + t * m_direction.x, m_origin.y + t * m_direction.y};
}

void KxOgLine2d::EvaluateD1(double t, KxLVec2f* point, KxLVec2f* first) const {
    *point = Evaluate(t);
    *first = m_direction;
}

void KxOgLine2d::EvaluateD2(double t, KxLVec2f* point, KxLVec2f* first, KxLVec2f* second) const {
    EvaluateD1(t, point, first);
    *second = KxLVec2f{0, 0};
}

// Projects the offset from the origin on the direction. As that is a unit vector, the result is a
// signed distance: on the line from (1, 1) towards (4, 5), the point (4, 5) gives 3 * 0.6 + 4 *
// 0.8 = 5.
double KxOgLine2d::GetParameter(const KxLVec2f& point) const {
    return (point.x - m_origin.x) * m_direction.x + (point.y - m_origin.y) * m_direction.y;
}

KxLBox2f KxOgLine2d::GetBounds(double t0, double t1) const {
    KxLBox2f box = EmptyBox();
    const KxLVec2f a = Evaluate(t0), b = Evaluate(t1);
    KxLBox2fExtendByPoint(&box, &a);
    KxLBox2fExtendByPoint(&box, &b);
    return box;
}

void KxOgLine2d::Transform(const KxLAffine2f& affine) {
    KxLVec2f origin, direction;
    KxLAffine2fTransformPoint(&origin, &m_origin, &affine);
    KxLMatrix2fTransformVector(&direction, &m_direction, &affine.linear);
    m_origin = origin;
    // Normalising again keeps the parameter a distance, so a scale changes which t belongs to a
    // mapped point: under a scale of 2, the point at t = 1 is found at t = 2 afterwards.
    m_direction = Unit(direction.x, direction.y);
}

void KxOgLine2d::Translate(const KxLVec2f& v) {
    m_origin.x += v.x;
    m_origin.y += v.y;
}

// The origin stays, so the point once at t is now at -t, which is what ReverseParameter returns.
void KxOgLine2d::Reverse() {
    m_direction = KxLVec2f{-m_direction.x, -m_direction.y};
}

bool KxOgLine2d::GetRange(double* t0, double* t1) const {
    *t0 = *t1 = 0;
    return true;
}

int32_t KxOgLine2d::GetSide(const KxLVec2f& point) const {
    const KxLVec2f v = Unit(point.x - m_origin.x, point.y - m_origin.y);
    // The cross product is positive when the point lies to the left. For direction (0.6, 0.8) and
    // v = (1, 0) it is -0.8, so the answer is 1, right. The zero test has no tolerance; a point
    // equal to the origin has v = (0, 0) and also gives 0.
    const double s = m_direction.x * v.y - m_direction.y * v.x;
    if (s == 0) return 0;
    return s < 0 ? 1 : -1;
}

void KxOgConic2d::Transform(const KxLAffine2f& affine) {
    KxLVec2f origin, a, b;
    KxLAffine2fTransformPoint(&origin, &m_frame.origin, &affine);
    KxLMatrix2fTransformVector(&a, &m_frame.xAxis, &affine.linear);
    KxLMatrix2fTransformVector(&b, &m_frame.yAxis, &affine.linear);
    a = Unit(a.x, a.y);
    b = Unit(b.x, b.y);
    m_frame.origin = origin;
    m_frame.xAxis = a;
    // The sign of the cross product tells whether the mapped axes kept their handedness. With a =
    // (-1, 0) and b = (0, 1) it is -1, so the second branch gives (0, 1). Rebuilding from a keeps
    // the axes perpendicular even under a shear.
    m_frame.yAxis = a.x * b.y - a.y * b.x >= 0 ? KxLVec2f{-a.y, a.x} : KxLVec2f{a.y, -a.x};
}

void KxOgConic2d::Translate(const KxLVec2f& v) {
    m_frame.origin.x += v.x;
    m_frame.origin.y += v.y;
}

// Flipping this axis changes the sign of the sine term, so a circle keeps its points but is run
// through the other way, and t becomes 2 pi - t.
void KxOgConic2d::Reverse() {
    m_frame.yAxis = KxLVec2f{-m_frame.yAxis.x, -m_frame.yAxis.y};
}

// Leaves the three outputs untouched, so callers must test the answer before reading them.
bool KxOgConic2d::GetImplicit(KxLMatrix2f*, KxLVec2f*, double*) const {
    return false;
}

KxOgCircle2d::KxOgCircle2d(const KxLVec2f& centre, const KxLVec2f& pointOnCircle) {
    const double dx = pointOnCircle.x - centre.x, dy = pointOnCircle.y - centre.y;
    m_frame.origin = centre;
    // The normalising call also returns the length it divided by, which is the radius.
    m_radius = KxLVec2fSetNormalised(&m_frame.xAxis, dx, dy);
    m_frame.yAxis = KxLVec2f{-m_frame.xAxis.y, m_frame.xAxis.x};
}

KxLVec2f KxOgCircle2d::Evaluate(double t) const {
    return Combine(m_frame.origin, m_radius * std::cos(t), m_frame.xAxis, m_radius * std::sin(t),
                   m_frame.yAxis);
}

void KxOgCircle2d::EvaluateD1(double t, KxLVec2f* point, KxLVec2f* first) const {
    const double c = m_radius * std::cos(t), s = m_radius * std::sin(t);
    *point = Combine(m_frame.origin, c, m_frame.xAxis, s, m_frame.yAxis);
    *first = Combine(KxLVec2f{0, 0}, -s, m_frame.xAxis, c, m_frame.yAxis);
}

// The second derivative is the vector from the point back to the centre, hence both coefficients
// negated.
void KxOgCircle2d::EvaluateD2(double t, KxLVec2f* point, KxLVec2f* first, KxLVec2f* second) const {
    EvaluateD1(t, point, first);
    const double c = m_radius * std::cos(t), s = m_radius * std::sin(t);
    *second = Combine(KxLVec2f{0, 0}, -c, m_frame.xAxis, -s, m_frame.yAxis);
}

double KxOgCircle2d::GetParameter(const KxLVec2f& point) const {
    const KxLVec2f v = Unit(point.x - m_frame.origin.x, point.y - m_frame.origin.y);
    // Rounding can push the dot product of two unit vectors just past 1, where acos would give
    // NaN, so it is clamped. acos covers only [0, pi]; the sign along the second axis then selects
    // the other half. The centre itself has v = (0, 0) and gets pi / 2.
    double a = std::acos(std::clamp(KxLVec2fDot(&v, &m_frame.xAxis), -1.0, 1.0));
    if (KxLVec2fDot(&v, &m_frame.yAxis) < 0) a = -a;
    if (a < -1e-16)
        a += kTwoPi;
    else if (a < 0)
        a = 0;
    // Should adding 2 pi round to exactly 2 pi, this maps it to 0 and keeps the range half open.
    return WrapParameter(a);
}

KxLBox2f KxOgCircle2d::GetBounds(double t0, double t1) const {
    KxLBox2f box = EmptyBox();
    const KxLVec2f a = Evaluate(t0), b = Evaluate(t1);
    KxLBox2fExtendByPoint(&box, &a);
    KxLBox2fExtendByPoint(&box, &b);
    // The parameter of the extreme along a world axis u solves cos t = u . X, sin t = u . Y, for
    // either handedness of the frame; the extreme itself is centre + r u, exactly.
    const KxLVec2f axes[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const KxLVec2f& u : axes) {
        const double e = std::atan2(KxLVec2fDot(&u, &m_frame.yAxis), KxLVec2fDot(&u, &m_frame.xAxis));
        // The distance forward from t0 to the next pass through the extreme, in [0, 2 pi], so arcs
        // that run across 2 pi work as well.
        double r = std::fmod(e - t0, kTwoPi);
        if (r < 0) r += kTwoPi;
        // For the arc from pi / 2 to pi, the top has r = 0 and is added, the left extreme falls on
        // t1 and is already there as an end point, and the right one, at r = 3 pi / 2, is skipped.
        if (!(t0 + r < t1)) continue;
        const KxLVec2f extreme = Combine(m_frame.origin, m_radius, u, 0, u);
        KxLBox2fExtendByPoint(&box, &extreme);
    }
    return box;
}

double KxOgCircle2d::ReverseParameter(double t) const {
    // The start, t = 0, gives 2 pi and wraps back to 0.
    return WrapParameter(kTwoPi - t);
}

bool KxOgCircle2d::GetRange(double* t0, double* t1) const {
    *t0 = 0;
    *t1 = kTwoPi;
    return false;
}

double KxOgCircle2d::GetPeriod() const {
    return kTwoPi;
}

bool KxOgCircle2d::GetImplicit(KxLMatrix2f* a, KxLVec2f* b, double* c) const {
    // In the frame's coordinates, a radius of 3 gives k = 1/9, and the point (3, 0) satisfies 9/9
    // - 1 = 0.
    const double k = 1 / (m_radius * m_radius);
    *a = KxLMatrix2f{{k, 0, 0, k}};
    *b = KxLVec2f{0, 0};
    *c = -1;
    return true;
}

void KxOgCircle2d::SetRadius(double r) {
    // A comparison with NaN is false, so the old radius stays; 0 is accepted.
    if (r >= 0) m_radius = r;
}
