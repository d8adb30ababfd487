#pragma once
#include "geometry/curve2d.h"
#include "math/interval.h"

// The points where two 2D curves meet, computed when made: line with line, line with circle in
// either order, circle with circle; other pairs meet nowhere. A point is kept only when its
// parameter on each curve lies in that curve's interval; a point with a non-finite coordinate
// (a degenerate line or circle) is never kept. The curves are not owned.
class KX_API KxOgCurve2dIntersector {
public:
    static KxOgCurve2dIntersector* Create(const KxOgCurve2d* curveA, const KxOgCurve2d* curveB,
                                          const KxLInterval& intervalA, const KxLInterval& intervalB);
    void Destroy();

    int32_t GetCount() const { return m_count; }
    const KxLVec2f& GetPoint(int32_t i) const { return m_points[i]; }  // 0 <= i < GetCount()

private:
    KxOgCurve2dIntersector(const KxOgCurve2d* curveA, const KxOgCurve2d* curveB, const KxLInterval& intervalA,
                           const KxLInterval& intervalB);
    ~KxOgCurve2dIntersector() = default;

    void Compute();
    void LineLine(const KxOgLine2d& a, const KxOgLine2d& b);
    void LineCircle(const KxOgLine2d& line, const KxOgCircle2d& circle);
    void CircleCircle(const KxOgCircle2d& a, const KxOgCircle2d& b);
    void Consider(const KxLVec2f& candidate);

    const KxOgCurve2d* m_curveA;
    const KxOgCurve2d* m_curveB;
    KxLInterval m_intervalA;
    KxLInterval m_intervalB;
    int32_t m_count = 0;
    KxLVec2f m_points[2] = {};  // no pair of these curves meets more than twice
};
