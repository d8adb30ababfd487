// Intersections of 2D lines and circles in closed form, tolerance the length epsilon.
#include "geometry/curve_intersector.h"

#include <cmath>

namespace {

// Candidate points come from solving the line and circle equations directly, and are then
// filtered. Create runs Compute at once, which picks a solver by the two type numbers. The solvers
// store nothing themselves: they pass candidates to Consider, which tests them against both
// intervals and fills m_points and m_count. The curves are read only while Create runs.
constexpr int32_t kLineType = 5;
constexpr int32_t kCircleType = 2;

KxLVec2f Along(const KxLVec2f& base, double s, const KxLVec2f& d) {
    return KxLVec2f{base.x + s * d.x, base.y + s * d.y};
}

}  // namespace

// The destructor is private, so the caller gives the result back through Destroy.
KxOgCurve2dIntersector* KxOgCurve2dIntersector::Create(const KxOgCurve2d* curveA, const KxOgCurve2d* curveB,
                                                       const KxLInterval& intervalA,
                                                       const KxLInterval& intervalB) {
    auto* intersector = new KxOgCurve2dIntersector(curveA, curveB, intervalA, intervalB);
    intersector->Compute();
    return intersector;
}

void KxOgCurve2dIntersector::Destroy() {
    delete this;
}

KxOgCurve2dIntersector::KxOgCurve2dIntersector(const KxOgCurve2d* curveA, const KxOgCurve2d* curveB,
                                               const KxLInterval& intervalA, const KxLInterval& intervalB)
    : m_curveA(curveA), m_curveB(curveB), m_intervalA(intervalA), m_intervalB(intervalB) {}

// The casts rest on the type number alone: a curve reporting 5 must be a KxOgLine2d, one reporting
// 2 a KxOgCircle2d.
void KxOgCurve2dIntersector::Compute() {
    if (!m_curveA || !m_curveB) return;
    const int32_t a = m_curveA->GetType(), b = m_curveB->GetType();
    if (a == kLineType && b == kLineType) {
        LineLine(*static_cast<const KxOgLine2d*>(m_curveA), *static_cast<const KxOgLine2d*>(m_curveB));
    } else if (a == kLineType && b == kCircleType) {
        LineCircle(*static_cast<const KxOgLine2d*>(m_curveA), *static_cast<const KxOgCircle2d*>(m_curveB));
    } else if (a == kCircleType && b == kLineType) {
        // Swapping the arguments does not mix up the intervals, as Consider works from m_curveA
        // and m_curveB.
        LineCircle(*static_cast<const KxOgLine2d*>(m_curveB), *static_cast<const KxOgCircle2d*>(m_curveA));
    } else if (a == kCircleType && b == kCircleType) {
        CircleCircle(*static_cast<const KxOgCircle2d*>(m_curveA),
                     *static_cast<const KxOgCircle2d*>(m_curveB));
    }
}

void KxOgCurve2dIntersector::LineLine(const KxOgLine2d& a, const KxOgLine2d& b) {
    const KxLVec2f& da = a.GetDirection();
    const KxLVec2f& db = b.GetDirection();
    const KxLVec2f w = {b.GetOrigin().x - a.GetOrigin().x, b.GetOrigin().y - a.GetOrigin().y};
    const double k = da.x * db.y - da.y * db.x;
    // Parallel lines, coincident ones included, have k near 0 and give no point. With da = (1, 0),
    // db = (0, 1) and w = (3, -2), k is 1 and the parameter on a is 3.
    if (k * k > KxLMathsLengthEpsilon()) Consider(a.Evaluate((w.x * db.y - w.y * db.x) / k));
}

void KxOgCurve2dIntersector::LineCircle(const KxOgLine2d& line, const KxOgCircle2d& circle) {
    const KxLVec2f& d = line.GetDirection();
    const KxLVec2f w = {line.GetOrigin().x - circle.GetCentre().x, line.GetOrigin().y - circle.GetCentre().y};
    const double g = KxLVec2fDot(&w, &d);
    const double s = KxLVec2fDot(&d, &d);
    const double r = circle.GetRadius();
    // A quarter of the discriminant of s*t*t + 2*g*t + (w.w - r*r) = 0. With w = (-5, 0), d = (1,
    // 0) and r = 3 it is 25 - 16 = 9, so t is 2 and 8.
    const double disc = g * g - (KxLVec2fDot(&w, &w) - r * r) * s;
    if (disc < 0) return;
    if (disc < KxLMathsLengthEpsilon()) {
        Consider(line.Evaluate(-g / s));
        return;
    }
    const double root = std::sqrt(disc);
    Consider(line.Evaluate((-g - root) / s));
    Consider(line.Evaluate((root - g) / s));
}

void KxOgCurve2dIntersector::CircleCircle(const KxOgCircle2d& a, const KxOgCircle2d& b) {
    const double eps = KxLMathsLengthEpsilon();
    const KxLVec2f& ca = a.GetCentre();
    const KxLVec2f d = {b.GetCentre().x - ca.x, b.GetCentre().y - ca.y};
    const double dist = KxLVec2fLength(&d);
    const double ra = a.GetRadius(), rb = b.GetRadius();
    const double sum = ra + rb;
    if (std::fabs(dist - std::fabs(sum)) <= eps) {
        Consider(Along(ca, ra / sum, d));  // touching from outside
        return;
    }
    const double delta = ra - rb;
    if (std::fabs(dist - std::fabs(delta)) > eps) {
        if (!(std::fabs(delta) < dist && dist < std::fabs(sum))) return;
        const double g = dist * dist;
        // Both l and m are fractions of dist, because d and p have that length. Radii 5 and 5 at
        // distance 6 give m = 1/2 and l = 2/3: 3 along the centre line, then 4 to either side.
        const double l = std::sqrt((g - delta * delta) * (g - sum * sum) / (-4 * g * g));
        const double m = ((ra * ra - rb * rb) / g + 1) * 0.5;
        const KxLVec2f p = {d.y, -d.x};
        const KxLVec2f mid = Along(ca, m, d);
        Consider(Along(mid, l, p));
        Consider(Along(mid, -l, p));
        return;
    }
    if (dist <= eps && std::fabs(delta) <= eps) return;  // the same circle
    // The sign of delta picks the side: radii 5 and 2 give 5/3 of d, beyond b's centre; radii 2
    // and 5 give -2/3, away from it.
    Consider(Along(ca, ra / delta, d));                  // touching from inside
}

void KxOgCurve2dIntersector::Consider(const KxLVec2f& candidate) {
    // Divisions by zero in the solvers end here as non-finite coordinates. The count test keeps
    // writes inside m_points.
    if (!std::isfinite(candidate.x) || !std::isfinite(candidate.y) || m_count == 2) return;
    if (!KxLIntervalContains(&m_intervalA, m_curveA->GetParameter(candidate))) return;
    if (!KxLIntervalContains(&m_intervalB, m_curveB->GetParameter(candidate))) return;
    m_points[m_count++] = candidate;
}
