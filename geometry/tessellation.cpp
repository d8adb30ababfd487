// Curved shapes of the geometry builder: segment counts, the unit circle's segment table and the
// discs, sectors and cylinder sides built from it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "graphics/geometry/parametric.h"
#include "math/box.h"
#include "math/frame.h"
#include "math/vector.h"

namespace {

// Rounded to double, so positions worked out from it can miss a table index slightly;
// ForEachRimPoint allows for that with its margins.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// BuildSegmentTable mirrors one quarter of the circle into the others, so a count has to be a
// multiple of four and at least one segment per quarter.
constexpr int32_t kMinSegments = 4;
// Itself a multiple of four, so rounding a clamped count up to the next multiple cannot pass it.
constexpr int32_t kMaxSegments = 4096;
// An end axis shorter than this is an apex: its normals come from the other end.
constexpr double kApexLength = 1e-6;
constexpr int32_t kParametricPieceFlags = 0x10000;
// How close an elliptic end must be to a circle, and its plane to the axis, for a parametric cylinder.
constexpr double kCircularTolerance = 1e-12;
constexpr double kAxisDirectionTolerance = 1e-10;

// Clamped as a double, so that no value reaches an undefined conversion.
int32_t RoundSegmentCount(double n) {
    // The negated comparison is also true for NaN, which therefore becomes the minimum.
    if (!(n >= kMinSegments)) n = kMinSegments;
    if (n > kMaxSegments) n = kMaxSegments;
    const int32_t count = int32_t(n);
    // Rounds up to a multiple of four: 17 gives 20 / 4 * 4 = 20, while 16 gives 19 / 4 * 4 = 16.
    return (count + 3) / 4 * 4;
}

// Brings t into [0, n). std::fmod keeps the sign of t, so a negative remainder is raised by n; a
// tiny negative one can round to n itself in that sum, and the last line turns it into 0.
double Wrap(double t, int32_t n) {
    t = std::fmod(t, double(n));
    if (t < 0) t += n;
    return t >= n ? 0 : t;
}

// An angle's position in a table of n entries, in [0, n). A huge angle is taken modulo a turn
// first, so that its position stays finite.
double TablePosition(double angle, int32_t n) {
    double t = angle / kTwoPi * n;
    if (!std::isfinite(t)) t = std::fmod(angle, kTwoPi) / kTwoPi * n;
    return Wrap(t, n);
}

KxLVec3f Add(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

KxLVec3f Sub(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

KxLVec3f Scale(const KxLVec3f& a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}

// centre + u c + v s
KxLVec3f OnEllipse(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v, double c, double s) {
    return Add(centre, Add(Scale(u, c), Scale(v, s)));
}

double Length(const KxLVec3f& v) {
    return KxLVec3fLength(&v);
}

bool IsFinite(const KxLVec3f& v) {
    return KxLVec3fIsFinite(&v);
}

// The in-plane axes of a circle or cylinder about a unit normal or direction.
void AxesAbout(const KxLVec3f& n, KxLVec3f* u, KxLVec3f* v) {
    // A unit vector with |x| above 0.5 cannot be parallel to the y axis, and one with a smaller
    // |x| cannot be parallel to the x axis, so the cross product never comes near zero. The order
    // of the products makes u x v equal n: for n = (0, 0, 1), u is (0, 1, 0) and v is (-1, 0, 0).
    // AddEllipse relies on this when it takes its normal from u x v.
    const KxLVec3f ref = n.x > 0.5 || n.x < -0.5 ? KxLVec3f{0, 1, 0} : KxLVec3f{1, 0, 0};
    *u = KxLVec3fUnitOf(KxLVec3fCrossOf(n, ref));
    *v = KxLVec3fUnitOf(KxLVec3fCrossOf(n, *u));
}

// The in-plane axes of the frame whose z axis is the normal.
void FrameAxesAbout(const KxLVec3f& origin, const KxLVec3f& normal, KxLVec3f* x, KxLVec3f* y) {
    KxLFrame3f frame;
    KxLFrame3fSetFromNormal(&frame, &origin, &normal);
    *x = frame.xAxis;
    *y = frame.yAxis;
}

// A parametric primitive's directions and radius vector through the linear part of a transform:
// the unit directions and the placed radius vector's length.
struct PlacedAxes {
    // The radius is measured along u alone: the vector of length r is transformed and its length
    // taken before anything is normalised. Under a uniform scale of 2 a radius of 3 becomes 6. A
    // scale that differs along v changes only v's direction here, not the radius.
    PlacedAxes(const KxLTransform3f& t, const KxLVec3f& uDirection, const KxLVec3f& vDirection, double r) {
        const KxLVec3f radiusVector = Scale(uDirection, r);
        KxLVec3f placed;
        KxLTransform3f::TransformVector(&u, &uDirection, &t);
        KxLTransform3f::TransformVector(&v, &vDirection, &t);
        KxLTransform3f::TransformVector(&placed, &radiusVector, &t);
        u = KxLVec3fUnitOf(u);
        v = KxLVec3fUnitOf(v);
        radius = Length(placed);
    }
    KxLVec3f u, v;
    double radius;
};

}  // namespace

// Finds the count from d, the furthest a chord may lie from its arc. A chord with half angle a
// lies r(1 - cos a) inside the circle, so a = acos(1 - d / r) and pi / a segments are needed. With
// quality 1 and no tolerance, d is 0.018 r, a about 0.190 and pi / a about 16.5, which becomes 17
// and then 20; the radius cancels out. Zero is returned for radius 0 only, and callers take it to
// mean nothing to draw.
int32_t KxOaGeometryImpl::SegmentCountForRadius(double r) const {
    if (r == 0) return 0;
    const double q = segmentQuality;
    const double t = chordTolerance;
    double d = t;
    if (q != 0) {
        d = 2 * r;
        // At a quality of 0.009 this equals 2r, so the deviation has no jump there; lower
        // qualities stay at 2r.
        if (q >= 0.009) d = 2 * r * 0.009 / q;
        // With both settings in force the stricter one wins.
        if (t != 0) d = std::min(t, d);
    }
    // 0.7071 is the cosine of 45 degrees: a wider half angle would need fewer than four segments.
    // The negated test also sends NaN to the minimum.
    if (!(r > d) || 1 - d / r < 0.7071067811865475) return kMinSegments;
    // With neither setting in force d is 0, which would otherwise give angle 0 and the maximum
    // count.
    if (q == 0 && t == 0) return kMinSegments;
    const double angle = std::acos(1 - d / r);
    // Adding 0.999 before truncating rounds up, except for a fraction below about 0.001. When d is
    // so small beside r that 1 - d / r rounds to 1, the angle is 0 and the maximum stands in for
    // the division.
    return RoundSegmentCount(angle > 0 ? std::trunc(kPi / angle + 0.999) : double(kMaxSegments));
}

// Replaces the current table unless it already fits. A radius of 0 leaves the table as it was and
// returns 0.
int32_t KxOaGeometryImpl::EnsureSegmentsForRadius(double radius) {
    const int32_t n = SegmentCountForRadius(radius);
    if (n != 0) BuildSegmentTable(n);
    return n;
}

// Returns true when there is no valid table and the caller must size one from its own radius. A
// valid table keeps its count whatever the next shape's size, and is rebuilt only when the
// circumscribed setting has changed since.
bool KxOaGeometryImpl::RefreshSegmentTable() {
    if (!m_segmentTable.valid) return true;
    if (m_segmentTable.circumscribed != circumscribedPolygons) BuildSegmentTable(m_segmentTable.count);
    return false;
}

void KxOaGeometryImpl::BuildSegmentTable(int32_t count) {
    const int32_t n = RoundSegmentCount(count);
    SegmentTable& table = m_segmentTable;
    // A table matches only if both its count and its circumscribed setting do, since the setting
    // scales each entry.
    if (table.valid && table.count == n && table.circumscribed == circumscribedPolygons) return;
    const double step = kTwoPi / n;
    // Circumscribed polygons have their corners moved out until the middle of each edge touches
    // the circle: with 4 segments the factor is 1 / cos(45 degrees), about 1.414.
    const double s = circumscribedPolygons ? 1 / std::cos(step / 2) : 1;
    auto set = [&](int32_t i, double c, double si) {
        table.directions[i][0] = c;
        table.directions[i][1] = si;
    };
    set(0, s, 0);
    set(n / 4, 0, s);
    set(n / 2, -s, 0);
    set(3 * n / 4, 0, -s);
    // Only the first quarter is computed and the rest is mirrored, so opposite entries match
    // exactly. With n = 20, i = 1 fills entries 1, 9, 11 and 19. The four axis entries are set
    // apart because cos and sin of a rounded pi / 2 need not give an exact 0.
    for (int32_t i = 1; i < n / 4; ++i) {
        const double c = s * std::cos(i * step);
        const double si = s * std::sin(i * step);
        set(i, c, si);
        set(n / 2 - i, -c, si);
        set(n / 2 + i, -c, -si);
        set(n - i, c, -si);
    }
    // Stores the rounded count, which is what the test at the top compares and what
    // ForEachRimPoint steps through.
    table.count = n;
    table.circumscribed = circumscribedPolygons;
    table.valid = 1;
}

// Calls point(cosine, sine, fraction of a turn) along the rim. Equal angles mean the whole circle,
// taken from the table. Otherwise the arc has its exact end points, computed directly and so
// without the circumscribed scale, with the table's entries between them. The table must have been
// built before, as its count is used as a divisor.
template <typename Point>
void KxOaGeometryImpl::ForEachRimPoint(double start, double end, bool closed, Point point) const {
    const int32_t n = m_segmentTable.count;
    const double(*dir)[2] = m_segmentTable.directions;
    if (start == end) {
        for (int32_t i = 0; i < n; ++i) point(dir[i][0], dir[i][1], double(i) / n);
        // The first point is repeated with fraction 1 instead of 0, so that a fan or strip closes
        // and a texture coordinate runs on to the seam.
        if (closed) point(dir[0][0], dir[0][1], 1.0);
        return;
    }
    const double ta = TablePosition(start, n);
    const double tb = TablePosition(end, n);
    // The first entry after the start, and below it the entry at which to stop. Entries within
    // about 0.001 of either end are dropped, as they would nearly repeat the end point: a start at
    // 2.5 begins with entry 3, one at 2.9995 with entry 4; an end at 5.5 stops before 6, one at
    // 5.0005 before 5.
    int32_t first = int32_t(ta + 1.001);
    int32_t last = int32_t(tb + 0.999);
    if (first >= n) first = 0;
    if (last >= n) last = 0;
    const double span = Wrap(tb - ta, n);
    point(std::cos(start), std::sin(start), start / kTwoPi);
    // On an arc this short the two margins can cross: from 2.9995 to 3.0005, first is 4 and last
    // is 3, and the loop would run round nearly the whole table.
    if (!(span > 0 && span < 0.002)) {
        // Equal indices mean either no entry between the ends or nearly a full turn, and the span
        // tells which. With n = 20, an arc from 2.6 to 2.4 has first = last = 3 and a span of
        // 19.8, so lap lets the loop past its first test and it visits all 20 entries. From 2.2 to
        // 2.6 the span is 0.4 and none is visited.
        bool lap = first == last && span > 2;
        for (int32_t i = first; i != last || lap; i = (i + 1) % n) {
            lap = false;
            point(dir[i][0], dir[i][1], double(i) / n);
        }
    }
    point(std::cos(end), std::sin(end), end / kTwoPi);
}

// Weights each point by the dot products of the edges at the corners. For (0,0), (2,0), (0,2)
// these are 0, 4 and 4, so sum is 16, the weights are 0, 16 and 16 over 32, the centre is (1,1)
// and the radius 0.5 * sqrt(8 * 4 * 4 / 16), about 1.414.
void KxOaGeometryImpl::AddCircleThrough3Points(const KxLVec3f& p1, const KxLVec3f& p2, const KxLVec3f& p3) {
    const KxLVec3f a = Sub(p2, p1), b = Sub(p3, p1), c = Sub(p1, p2), e = Sub(p3, p2), f = Sub(p1, p3),
                   g = Sub(p2, p3);
    const double d1 = KxLVec3fDot(&a, &b);
    const double d2 = KxLVec3fDot(&c, &e);
    const double d3 = KxLVec3fDot(&f, &g);
    const double sum = d1 * d2 + d2 * d3 + d3 * d1;
    // The sum is the squared length of a x b, so it is zero for points in a line or coinciding,
    // which have no circle. It is also the divisor below.
    if (sum == 0) return;
    const KxLVec3f centre =
        Scale(Add(Add(Scale(p1, d1 * (d2 + d3)), Scale(p2, d2 * (d3 + d1))), Scale(p3, d3 * (d1 + d2))),
              1 / (2 * sum));
    const KxLVec3f normal = KxLVec3fUnitOf(KxLVec3fCrossOf(a, b));
    AddCircle(centre, normal, 0.5 * std::sqrt((d2 + d3) * (d1 + d3) * (d1 + d2) / sum));
}

void KxOaGeometryImpl::AddCircle(const KxLVec3f& centre, const KxLVec3f& normal, double radius) {
    if (createParametricPrims) {
        KxLVec3f x, y;
        FrameAxesAbout(centre, normal, &x, &y);
        AddParametricCircle(centre, x, y, radius);
        return;
    }
    // Sizes the table from the radius as given, before the transform. AddEllipse then finds a
    // valid table and keeps it.
    if (RefreshSegmentTable() && EnsureSegmentsForRadius(radius) == 0) return;
    KxLVec3f u, v;
    AxesAbout(normal, &u, &v);
    AddEllipse(centre, Scale(u, radius), Scale(v, radius), 0, 0);
}

void KxOaGeometryImpl::AddEllipse(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v, double start,
                                  double end) {
    if (!IsFinite(centre) || !IsFinite(u) || !IsFinite(v) || !std::isfinite(start) || !std::isfinite(end))
        return;
    const double uu = KxLVec3fDot(&u, &u), vv = KxLVec3fDot(&v, &v);
    // Only a whole disc whose axes have the same squared length, within the tolerance, becomes a
    // parametric circle; arcs and true ellipses are tessellated even when parametric primitives
    // are wanted.
    if (createParametricPrims && std::fabs(uu - vv) <= kCircularTolerance && start == end) {
        AddParametricCircle(centre, KxLVec3fUnitOf(u), KxLVec3fUnitOf(v), std::sqrt(uu));
        return;
    }
    // The longer axis decides the count, as the flatter side of the outline needs no more.
    if (RefreshSegmentTable() && EnsureSegmentsForRadius(std::max(Length(u), Length(v))) == 0) return;
    if (attributeBits & eATTR_NORMAL) SetNormal(KxLVec3fUnitOf(KxLVec3fCrossOf(u, v)));
    SetTexCoord(0.5, 0.5);
    AddFanVertex(centre);
    // A fan needs its first rim point again to close: 20 segments take the centre and 21 rim
    // points.
    ForEachRimPoint(start, end, true, [&](double c, double s, double) {
        // The second coordinate runs against v: the rim point at +v gets (0.5, 0) and the one at
        // +u gets (1, 0.5).
        SetTexCoord(0.5 + 0.5 * c, 0.5 - 0.5 * s);
        AddFanVertex(OnEllipse(centre, u, v, c, s));
    });
    EndStrip();
}

void KxOaGeometryImpl::AddEllipseContour(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v,
                                         double start, double end) {
    if (!IsFinite(centre) || !IsFinite(u) || !IsFinite(v) || !std::isfinite(start) || !std::isfinite(end))
        return;
    if (RefreshSegmentTable() && EnsureSegmentsForRadius(std::max(Length(u), Length(v))) == 0) return;
    // Not closed, because the tessellator joins a contour's last vertex to its first by itself. To
    // be called between BeginContour and EndContour.
    ForEachRimPoint(start, end, false,
                    [&](double c, double s, double) { AddTessVertex(OnEllipse(centre, u, v, c, s)); });
    EndStrip();
}

void KxOaGeometryImpl::AddCylinder(const KxLVec3f& p1, const KxLVec3f& p2, double radius) {
    if (createParametricPrims) {
        KxLVec3f x, y;
        FrameAxesAbout(p1, KxLVec3fUnitOf(Sub(p2, p1)), &x, &y);
        AddParametricCylinder(p1, p2, x, y, radius);
        return;
    }
    if (RefreshSegmentTable() && EnsureSegmentsForRadius(radius) == 0) return;
    KxLVec3f u, v;
    AxesAbout(KxLVec3fUnitOf(Sub(p2, p1)), &u, &v);
    const KxLVec3f x = Scale(u, radius), y = Scale(v, radius);
    AddEllipticCylinder(p1, x, y, p2, x, y, 0, 0);
}

// Joins two ellipses by one strip. Either end may shrink to a point, which makes a cone, and equal
// angles mean the whole way round.
void KxOaGeometryImpl::AddEllipticCylinder(const KxLVec3f& c1, const KxLVec3f& x1, const KxLVec3f& y1,
                                           const KxLVec3f& c2, const KxLVec3f& x2, const KxLVec3f& y2,
                                           double start, double end) {
    for (const KxLVec3f* p : {&c1, &x1, &y1, &c2, &x2, &y2})
        if (!IsFinite(*p)) return;
    if (!std::isfinite(start) || !std::isfinite(end)) return;
    if (createParametricPrims && start == end) {
        const KxLVec3f m = KxLVec3fUnitOf(KxLVec3fCrossOf(x1, y1));
        const KxLVec3f w = KxLVec3fUnitOf(Sub(c2, c1));
        const KxLVec3f against = Scale(m, -1);
        // A parametric cylinder needs its axis square to the plane of its ends, either way round.
        // If u x v points against the axis the ends are swapped below, so that the axis handed on
        // agrees with u x v.
        const bool along = KxLVec3fWithinAngle(&w, &m, kAxisDirectionTolerance);
        const bool reversed = !along && KxLVec3fWithinAngle(&w, &against, kAxisDirectionTolerance);
        const double l1 = Length(x1);
        if ((along || reversed) && std::fabs(l1 - Length(y1)) <= kCircularTolerance &&
            std::fabs(Length(x2) - Length(y2)) <= kCircularTolerance &&
            std::fabs(l1 - Length(x2)) <= kCircularTolerance) {
            const KxLVec3f u = KxLVec3fUnitOf(x1), v = KxLVec3fUnitOf(y1);
            if (along)
                AddParametricCylinder(c1, c2, u, v, l1);
            else
                AddParametricCylinder(c2, c1, u, v, l1);
            return;
        }
    }
    // Both ends are walked with the same table, so the largest of the four axes sets the count.
    const double largest = std::max({Length(x1), Length(y1), Length(x2), Length(y2)});
    if (RefreshSegmentTable() && EnsureSegmentsForRadius(largest) == 0) return;
    KxLVec3f r1 = KxLVec3fUnitOf(x1), q1 = KxLVec3fUnitOf(y1);
    KxLVec3f r2 = KxLVec3fUnitOf(x2), q2 = KxLVec3fUnitOf(y2);
    const bool apex1 = Length(x1) < kApexLength || Length(y1) < kApexLength;
    const bool apex2 = Length(x2) < kApexLength || Length(y2) < kApexLength;
    // The unit vector of a vanishing axis says nothing useful, so an apex borrows the directions
    // of the other end.
    if (apex1) {
        r1 = r2;
        q1 = q2;
    } else if (apex2) {
        r2 = r1;
        q2 = q1;
    }
    const KxLVec3f plane = apex1 ? KxLVec3fCrossOf(x2, y2) : KxLVec3fCrossOf(x1, y1);
    const KxLVec3f axis = Sub(c2, c1);
    // When x x y points against the axis, the strip's triangles wind so that they face inwards.
    // Negating the unit axes turns the normals the same way; the positions use the original axes
    // and do not move.
    if (KxLVec3fDot(&plane, &axis) < 0) {
        r1 = Scale(r1, -1);
        q1 = Scale(q1, -1);
        r2 = Scale(r2, -1);
        q2 = Scale(q2, -1);
    }
    const bool normals = (attributeBits & eATTR_NORMAL) != 0;
    // Each step adds a point at c2 and then its partner at c1, and this order fixes the winding.
    // The normal is built from the unit axes, so it lies in the plane of its end and does not lean
    // with a cone's slope.
    ForEachRimPoint(start, end, true, [&](double c, double s, double along) {
        if (normals) SetNormal(KxLVec3fUnitOf(OnEllipse({0, 0, 0}, r2, q2, c, s)));
        SetTexCoord(along, 0);
        AddStripVertex(OnEllipse(c2, x2, y2, c, s));
        if (normals) SetNormal(KxLVec3fUnitOf(OnEllipse({0, 0, 0}, r1, q1, c, s)));
        SetTexCoord(along, 1);
        AddStripVertex(OnEllipse(c1, x1, y1, c, s));
    });
    EndStrip();
}

// Takes over the primitive: it goes into a new piece, or, when its bounds are empty or not finite
// or the offset is not finite, it is released here. The box holds the minimum corner and then the
// maximum.
void KxOaGeometryImpl::AddParametricPiece(KxOglGeometry* primitive, const KxLVec3f& offset,
                                          const float box[6], int32_t count) {
    const KxLBox3f bounds{{box[0], box[1], box[2]}, {box[3], box[4], box[5]}};
    if (KxLBox3fIsEmpty(&bounds) || !KxLVec3fIsFinite(&bounds.min) || !KxLVec3fIsFinite(&bounds.max) ||
        !IsFinite(offset)) {
        KxOglNode::ReleaseIfUnreferenced(primitive);
        return;
    }
    AddPiece(new KxOaGeometryPiece(primitive, offset, 1.0, 0, count, kParametricPieceFlags));
}

void KxOaGeometryImpl::AddParametricCircle(const KxLVec3f& centre, const KxLVec3f& uDirection,
                                           const KxLVec3f& vDirection, double radius) {
    PlacedAxes axes(m_transform, uDirection, vDirection, radius);
    // Counted from the radius after the transform, unlike the tessellated shapes, which use the
    // radius before it.
    const int32_t segments = SegmentCountForRadius(axes.radius);
    if (segments == 0) return;
    KxLVec3f c, offset;
    KxLTransform3f::TransformPoint(&c, &centre, &m_transform);
    float box[6];
    int32_t count = 0;
    KxOglParametricCircle* circle =
        KxOglParametricCircle::Create(c, axes.u, axes.v, axes.radius, segments, &offset, box, &count);
    AddParametricPiece(circle, offset, box, count);
}

void KxOaGeometryImpl::AddParametricCylinder(const KxLVec3f& p1, const KxLVec3f& p2,
                                             const KxLVec3f& uDirection, const KxLVec3f& vDirection,
                                             double radius) {
    PlacedAxes axes(m_transform, uDirection, vDirection, radius);
    const int32_t segments = SegmentCountForRadius(axes.radius);
    // Leaves before Create, so there is no primitive to release.
    if (segments == 0) return;
    KxLVec3f a, b, offset;
    KxLTransform3f::TransformPoint(&a, &p1, &m_transform);
    KxLTransform3f::TransformPoint(&b, &p2, &m_transform);
    float box[6];
    int32_t count = 0;
    KxOglParametricCylinder* cylinder =
        KxOglParametricCylinder::Create(a, b, axes.u, axes.v, axes.radius, segments, &offset, box, &count);
    AddParametricPiece(cylinder, offset, box, count);
}
