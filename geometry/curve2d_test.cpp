/*
 * Checks 2D lines and circles against values worked out by hand, then the points where pairs of
 * them meet, then the start counts of the geometry modules. The curve tests call the curves
 * directly. The intersection tests go through Meet, which creates an intersector, copies its
 * points into a plain struct and destroys it, so no test handles its lifetime except the one
 * passing a null curve. The module test compares exact start counts and therefore needs the
 * modules to be stopped when it begins.
 */
#include "geometry/curve2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/curve_intersector.h"
#include "geometry/geometry_module.h"
#include "geometry/surface.h"
#include "runtime/component.h"

namespace curve2d_test {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kInf = std::numeric_limits<double>::infinity();

void ExpectPoint(const KxLVec2f& p, double x, double y, double tol = 1e-12) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
}

// The arguments alternate value and kind. Kind 2 at both ends sets no limit, so the two zeros do
// not confine anything: meetings at parameters 1 and 3 are still found.
KxLInterval Everything() {
    KxLInterval iv;
    KxLIntervalSetWithKinds(&iv, 0, 2, 0, 2);
    return iv;
}

// Two slots are enough because distinct lines and circles meet in at most two points.
struct Meeting {
    int32_t count;
    KxLVec2f points[2];
};

// The first interval limits the parameter of a, the second that of b; swapping the curves means
// swapping the intervals too.
Meeting Meet(const KxOgCurve2d& a, const KxOgCurve2d& b, const KxLInterval& ia = Everything(),
             const KxLInterval& ib = Everything()) {
    KxOgCurve2dIntersector* intersector = KxOgCurve2dIntersector::Create(&a, &b, ia, ib);
    Meeting m{intersector->GetCount(), {}};
    // The points are copied out before Destroy, after which the intersector may not be asked
    // again.
    for (int32_t i = 0; i < m.count; ++i) m.points[i] = intersector->GetPoint(i);
    intersector->Destroy();
    return m;
}

// The second point lies at +x from the centre, so the first axis is (1, 0) and parameters are
// ordinary angles from the x axis.
KxOgCircle2d Circle(double cx, double cy, double r) {
    return KxOgCircle2d(KxLVec2f{cx, cy}, KxLVec2f{cx + r, cy});
}

}  // namespace

TEST(KxOgCurve2d, LineAndCircleAnswerTheirSlots) {
    const KxOgLine2d line(KxLVec2f{1, 1}, KxLVec2f{4, 5});
    // The offset (3, 4) has length 5, hence (0.6, 0.8), and t = 5 reaches the second point.
    ExpectPoint(line.GetDirection(), 0.6, 0.8);
    ExpectPoint(line.Evaluate(5), 4, 5);
    ExpectPoint(line.GetNormal(0), 0.8, -0.6);
    EXPECT_NEAR(line.GetParameter(KxLVec2f{4, 5}), 5, 1e-12);
    EXPECT_NEAR(line.GetFootParameter(KxLVec2f{4, 5}), 5, 1e-12);
    EXPECT_EQ(line.GetSide(KxLVec2f{5, 1}), 1);  // right of the direction
    EXPECT_EQ(line.GetSide(KxLVec2f{1, 5}), -1);
    // The offset (6, 8) normalises to the direction itself, so the two products in the cross
    // product cancel exactly.
    EXPECT_EQ(line.GetSide(KxLVec2f{7, 9}), 0);
    // Started at 1 so that the zeros below prove that GetRange wrote them.
    double t0 = 1, t1 = 1;
    EXPECT_TRUE(line.GetRange(&t0, &t1));
    EXPECT_EQ(t0, 0);
    EXPECT_EQ(t1, 0);
    EXPECT_EQ(line.GetType(), 5);
    EXPECT_FALSE(line.IsClosed() || line.IsPeriodic());
    EXPECT_TRUE(line.IsLinear() && line.IsSmooth() && line.IsPlanar());
    EXPECT_EQ(line.ReverseParameter(2.5), -2.5);
    const KxOgLine2d point(KxLVec2f{2, 2}, KxLVec2f{2, 2});
    ExpectPoint(point.GetDirection(), 0, 0);

    KxOgCircle2d circle(KxLVec2f{1, 2}, KxLVec2f{1, 5});  // first axis up, second to the left
    EXPECT_EQ(circle.GetRadius(), 3);
    ExpectPoint(circle.GetFrame().xAxis, 0, 1);
    ExpectPoint(circle.GetFrame().yAxis, -1, 0);
    // A quarter turn on, the point lies along the second axis: (1, 2) + 3 * (-1, 0) = (-2, 2).
    ExpectPoint(circle.Evaluate(kPi / 2), -2, 2);
    KxLVec2f p, d1, d2;
    circle.EvaluateD2(0, &p, &d1, &d2);
    ExpectPoint(p, 1, 5);
    // At t = 0 the first derivative is the radius times the second axis, and the second derivative
    // is minus the radius times the first axis.
    ExpectPoint(d1, -3, 0);
    ExpectPoint(d2, 0, -3);
    ExpectPoint(circle.GetNormal(0), 0, 1);  // outward for a counter-clockwise circle
    EXPECT_EQ(circle.GetType(), 2);
    EXPECT_FALSE(circle.GetRange(&t0, &t1));
    EXPECT_EQ(t1, 2 * kPi);
    EXPECT_TRUE(circle.IsClosed() && circle.IsPeriodic() && circle.IsSmooth());
    EXPECT_FALSE(circle.IsLinear());
    // A conic answers 0 for any point here, unlike a line, whose foot parameter is its ordinary
    // parameter.
    EXPECT_EQ(circle.GetFootParameter(KxLVec2f{9, 9}), 0);
    KxLMatrix2f a;
    KxLVec2f b;
    double c;
    ASSERT_TRUE(circle.GetImplicit(&a, &b, &c));
    EXPECT_DOUBLE_EQ(a.m[0], 1.0 / 9);
    EXPECT_EQ(a.m[1], 0);
    EXPECT_DOUBLE_EQ(a.m[3], 1.0 / 9);
    EXPECT_EQ(c, -1);
    // A refused radius leaves the previous one in place, so 3 must survive both the negative value
    // and the NaN.
    circle.SetRadius(-1);
    EXPECT_EQ(circle.GetRadius(), 3);
    circle.SetRadius(std::nan(""));
    EXPECT_EQ(circle.GetRadius(), 3);
    circle.SetRadius(0.5);
    EXPECT_EQ(circle.GetRadius(), 0.5);
    KxOgCurve2d* copy = circle.Clone();
    EXPECT_EQ(static_cast<KxOgCircle2d*>(copy)->GetRadius(), 0.5);
    // The clone is a separate new object that the test owns, and it is let go through Release
    // rather than delete.
    copy->Release();
}

TEST(KxOgCurve2d, CircleParametersWrapIntoOnePeriod) {
    const KxOgCircle2d unit = Circle(0, 0, 1);
    // Just below the first axis is close to 2 pi, not negative.
    EXPECT_NEAR(unit.GetParameter(KxLVec2f{std::cos(0.001), -std::sin(0.001)}), 2 * kPi - 0.001, 1e-12);
    // The offset is too small to show in the cosine, so the angle comes out as 0 and is not lifted
    // to 2 pi.
    EXPECT_EQ(unit.GetParameter(KxLVec2f{1, -1e-20}), 0);
    EXPECT_NEAR(unit.GetParameter(KxLVec2f{0, 1}), kPi / 2, 1e-15);
    struct Case {
        double t;
        double wrapped;
    };
    // The rows cover a value in range, one above it, one just below 0, the excluded upper end and
    // one several periods below.
    const Case cases[] = {{0.5, 0.5},
                          {2 * kPi + 0.5, 0.5},
                          {-0.001, 2 * kPi - 0.001},
                          {2 * kPi, 0},
                          {-6 * kPi - 1, 2 * kPi - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        const double w = unit.WrapParameter(c.t);
        EXPECT_NEAR(w, c.wrapped, 1e-12);
        // The tolerance above would let 2 pi pass less strictly than the half-open range allows,
        // so both ends are checked on their own.
        EXPECT_GE(w, 0);
        EXPECT_LT(w, 2 * kPi);
    }
    // Mends: huge values come back at once inside the period, non-finite ones unchanged.
    const double huge = unit.WrapParameter(1e300);
    // Only the range is checked, since neighbouring doubles near 1e300 lie far more than a period
    // apart and no particular angle is meaningful.
    EXPECT_GE(huge, 0);
    EXPECT_LT(huge, 2 * kPi);
    // 2 pi minus infinity is minus infinity, which WrapParameter hands back as it is.
    EXPECT_EQ(unit.ReverseParameter(kInf), -kInf);
    EXPECT_TRUE(std::isnan(unit.WrapParameter(std::nan(""))));
    EXPECT_NEAR(unit.ReverseParameter(0.25), 2 * kPi - 0.25, 1e-15);
    const KxOgLine2d line(KxLVec2f{0, 0}, KxLVec2f{1, 0});
    EXPECT_EQ(line.WrapParameter(1e300), 1e300);  // not periodic
}

TEST(KxOgCurve2d, CircleBoundsHoldTheArcsExtremes) {
    const double r = 2.5;
    const KxOgCircle2d full = Circle(0, 0, r);
    const KxLBox2f box = full.GetBounds(0, 2 * kPi);
    // The tolerance can be this tight because the extremes are computed as centre plus radius
    // times a world axis, without a sine or cosine.
    ExpectPoint(box.min, -r, -r, 1e-15);
    ExpectPoint(box.max, r, r, 1e-15);
    // A quarter arc from the top to the left.
    const KxLBox2f quarter = full.GetBounds(kPi / 2, kPi);
    ExpectPoint(quarter.min, -r, 0);
    ExpectPoint(quarter.max, 0, r);
    // A frame whose first axis points down and right, mirrored: the box still holds the arc.
    KxOgCircle2d turned(KxLVec2f{1, 1}, KxLVec2f{1 + r * std::sqrt(0.5), 1 - r * std::sqrt(0.5)});
    // Flips the second axis, so the arcs below run clockwise and test the other handedness of the
    // frame.
    turned.Reverse();
    // The arc starting at 4 ends at 6.5, beyond 2 pi, so it also covers an arc across the start of
    // the circle.
    for (double t0 : {0.0, 1.0, 4.0}) {
        const KxLBox2f arc = turned.GetBounds(t0, t0 + 2.5);
        // Samples 101 points of the arc. This proves that the box is large enough, not that it is
        // tight; the cases above check the exact size.
        for (int32_t i = 0; i <= 100; ++i) {
            const KxLVec2f p = turned.Evaluate(t0 + 2.5 * i / 100);
            EXPECT_TRUE(p.x >= arc.min.x - 1e-12 && p.x <= arc.max.x + 1e-12 && p.y >= arc.min.y - 1e-12 &&
                        p.y <= arc.max.y + 1e-12)
                << t0 << " " << i;
        }
    }
}

TEST(KxOgCurve2d, TransformsKeepFramesUnitAndMirrorsMirrored) {
    KxOgCircle2d circle(KxLVec2f{1, 0}, KxLVec2f{2, 0});
    KxLAffine2f mirror = {{{-2, 0, 0, 2}}, {3, 1}};  // x -> -2x + 3, y -> 2y + 1
    circle.Transform(mirror);
    // The centre (1, 0) maps to (-2 + 3, 0 + 1). The axes are mapped without the shift and
    // normalised, which takes the factor 2 out of them.
    ExpectPoint(circle.GetCentre(), 1, 1);
    ExpectPoint(circle.GetFrame().xAxis, -1, 0);
    ExpectPoint(circle.GetFrame().yAxis, 0, 1);  // (-1, 0) turned -90 degrees: mirrored still
    // The map scales by 2, yet only the frame follows it; the radius is left as it was.
    EXPECT_EQ(circle.GetRadius(), 1);
    circle.Translate(KxLVec2f{1, 1});
    ExpectPoint(circle.GetCentre(), 2, 2);
    circle.SetOrigin(KxLVec2f{0, 0});
    ExpectPoint(circle.GetOrigin(), 0, 0);

    KxOgLine2d line(KxLVec2f{0, 0}, KxLVec2f{1, 0});
    // Sends (1, 0) to (0, 3), so the first two matrix entries are the image of the x direction.
    // The length 3 is normalised away.
    line.Transform(KxLAffine2f{{{0, 3, -3, 0}}, {1, 1}});
    ExpectPoint(line.GetOrigin(), 1, 1);
    ExpectPoint(line.GetDirection(), 0, 1);
    line.Reverse();
    ExpectPoint(line.GetDirection(), 0, -1);
}

TEST(KxOgCurve2dIntersector, LinesAndCirclesMeetWhereTheyShould) {
    const KxOgCircle2d unit = Circle(0, 0, 1);
    const KxOgLine2d tangent(KxLVec2f{-1, 1}, KxLVec2f{1, 1});
    const KxOgLine2d secant(KxLVec2f{-2, 0}, KxLVec2f{2, 0});
    const KxOgLine2d diagonal(KxLVec2f{0, -1}, KxLVec2f{1, 0});
    const KxOgLine2d parallel(KxLVec2f{-2, 0.5}, KxLVec2f{2, 0.5});
    const KxOgCircle2d right = Circle(2, 0, 1);
    const KxOgCircle2d inner = Circle(0.5, 0, 0.5);
    const KxOgCircle2d crossing = Circle(1, 0, 1);

    // A tangent has to give one point, not the same point twice.
    Meeting m = Meet(tangent, unit);
    ASSERT_EQ(m.count, 1);
    ExpectPoint(m.points[0], 0, 1);
    m = Meet(unit, secant);  // either order: the line is taken first
    ASSERT_EQ(m.count, 2);
    // The points come in the order of the line's own parameter, which runs from x = -2 to the
    // right.
    ExpectPoint(m.points[0], -1, 0);
    ExpectPoint(m.points[1], 1, 0);
    m = Meet(secant, diagonal);
    ASSERT_EQ(m.count, 1);
    ExpectPoint(m.points[0], 1, 0);
    EXPECT_EQ(Meet(secant, parallel).count, 0);
    // The centres are 2 apart, the sum of the radii, so the circles touch from outside.
    m = Meet(unit, right);
    ASSERT_EQ(m.count, 1);
    ExpectPoint(m.points[0], 1, 0);
    m = Meet(unit, inner);  // touching from inside
    ASSERT_EQ(m.count, 1);
    ExpectPoint(m.points[0], 1, 0);
    // The centres are 1 apart and both radii are 1, so the meetings lie halfway at x = 0.5, with
    // y^2 = 1 - 0.25.
    m = Meet(unit, crossing);
    ASSERT_EQ(m.count, 2);
    ExpectPoint(m.points[0], 0.5, -std::sqrt(0.75));
    ExpectPoint(m.points[1], 0.5, std::sqrt(0.75));
    const KxOgCircle2d copy(unit);
    // Coincident circles share every point, and the intersector reports none of them.
    EXPECT_EQ(Meet(unit, copy).count, 0);
    EXPECT_EQ(Meet(unit, Circle(5, 0, 1)).count, 0);

    // The unit circle's parameter of (1, 0) is 0: an open bound there drops the point.
    KxLInterval open;
    // Lower bound 0 of kind 1, which is open, and upper bound 1 of kind 0, which is closed.
    KxLIntervalSetWithKinds(&open, 0, 1, 1, 0);
    EXPECT_EQ(Meet(unit, right, open).count, 0);
    KxLInterval closed;
    KxLIntervalSetWithKinds(&closed, 0, 0, 1, 0);
    EXPECT_EQ(Meet(unit, right, closed).count, 1);
    // The secant's parameter interval keeps only its second crossing.
    KxLInterval ahead;
    // The secant starts at x = -2 with a unit direction, so it crosses the circle at parameters 1
    // and 3, and only 3 lies beyond 2.5.
    KxLIntervalSetWithKinds(&ahead, 2.5, 0, 10, 2);
    m = Meet(secant, unit, ahead);
    ASSERT_EQ(m.count, 1);
    ExpectPoint(m.points[0], 1, 0);
}

TEST(KxOgCurve2dIntersector, DegenerateCurvesRecordNoPoint) {
    // Mends: a one-point line and two radius-0 circles at one centre would record 0/0 points.
    const KxOgLine2d point(KxLVec2f{1, 0}, KxLVec2f{1, 0});
    // The single point (1, 0) lies on the unit circle, and still no meeting is recorded, in either
    // order.
    EXPECT_EQ(Meet(point, Circle(0, 0, 1)).count, 0);
    EXPECT_EQ(Meet(Circle(0, 0, 1), point).count, 0);
    const KxOgCircle2d dotA(KxLVec2f{3, 3}, KxLVec2f{3, 3});
    const KxOgCircle2d dotB(KxLVec2f{3, 3}, KxLVec2f{3, 3});
    EXPECT_EQ(Meet(dotA, dotB).count, 0);
    // Other pairs of curve kinds meet nowhere; no curve at all neither.
    KxOgCurve2dIntersector* none =
        KxOgCurve2dIntersector::Create(nullptr, &point, Everything(), Everything());
    EXPECT_EQ(none->GetCount(), 0);
    none->Destroy();
}

TEST(KxOgGeometry, StartsAndStopsTheEntityModules) {
    KxOgGeometry::Init();
    KxOgSurface::Init();
    // Exact counts hold only if no other test leaves a module started.
    EXPECT_EQ(KxOgCurve::IsInitialised(), 2);  // once by the module, once by the surfaces
    EXPECT_EQ(KxOgSurface::IsInitialised(), 2);
    EXPECT_EQ(KxOgCurve2d::IsInitialised(), 1);
    EXPECT_NE(KxUComponent::Find("KxOgCurve2d"), nullptr);
    // Each Init is matched by one Term, in reverse order. The curve component reaches 0 only after
    // both, since the surfaces started it as well.
    KxOgSurface::Term();
    KxOgGeometry::Term();
    EXPECT_EQ(KxOgCurve::IsInitialised(), 0);
    EXPECT_EQ(KxOgSurface::IsInitialised(), 0);
    EXPECT_EQ(KxOgCurve2d::IsInitialised(), 0);
    EXPECT_EQ(KxOgGeometry::IsInitialised(), 0);
    EXPECT_EQ(KxUComponent::Find("KxOgGeometry"), nullptr);
}

}  // namespace curve2d_test
