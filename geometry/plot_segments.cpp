// Segments of path figures: their records, bounds and the point counts they flatten to.
#include "geometry/plot_segments.h"

#include <cmath>
#include <initializer_list>

#include "storage/object_stream.h"

// Describes the pieces an outline is made of: runs of points, Bezier runs, circles, ellipses and
// arcs. Read and Write move their fields in one fixed order, GetBounds computes a tight box from
// them, and GetPointCount tells how many points a curve flattens to. Each GetBounds here ignores a
// null box and otherwise overwrites it, so a caller uniting several segments needs a separate box
// for each. Curves are bounded by their ends plus the places where an axis turns, not by their
// control points. The registration functions at the end are called from the figure component and
// must have run before segments are streamed.
int32_t KxPlSegment::s_type = 0;
int32_t KxPlSegmentOfPoints::s_type = 0;
int32_t KxPlPolyBezierSegment::s_type = 0;
int32_t KxPlPolyQuadraticBezierSegment::s_type = 0;
int32_t KxPlCircleSegment::s_type = 0;
int32_t KxPlEllipseSegment::s_type = 0;
int32_t KxPlArcSegment::s_type = 0;

namespace {

constexpr double kSegmentTwoPi = 6.283185307179586;

void SegmentExtend(KxLBox2f* box, double x, double y) {
    const KxLVec2f point = {x, y};
    KxLBox2fExtendByPoint(box, &point);
}

// An angle in [0, 2pi). The remainder is exact, so no magnitude takes longer than another.
double SegmentNormaliseAngle(double angle) {
    // fmod keeps the sign of its input, so -pi/2 stays negative and becomes 3pi/2 on the next
    // line. An infinite or NaN angle gives NaN, so callers check for finite angles first.
    double reduced = std::fmod(angle, kSegmentTwoPi);
    if (reduced < 0.0) reduced += kSegmentTwoPi;
    // Adding a full turn to a tiny negative remainder can round to exactly 2pi, which lies outside
    // the range.
    if (reduced >= kSegmentTwoPi) reduced -= kSegmentTwoPi;
    return reduced;
}

// The rotated axes scaled by the radii; the rotation's sine and cosine are single precision.
struct SegmentAxes {
    SegmentAxes(KxLVec2f radius, double rotation) {
        const float turn = float(rotation);
        const double c = double(std::cos(turn));
        const double s = double(std::sin(turn));
        // u and v are the bare directions, kept to turn a point back into an ellipse angle. U and
        // V include the radii, so a point of the ellipse is centre + cos(angle) * U + sin(angle) *
        // V.
        u = {c, s};
        v = {-s, c};
        U = {radius.x * c, radius.x * s};
        V = {-radius.y * s, radius.y * c};
    }
    KxLVec2f At(KxLVec2f centre, double angle) const {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        return {centre.x + c * U.x + s * V.x, centre.y + c * U.y + s * V.y};
    }
    // The offset E from the centre to the extreme along axis 0 (x) or 1 (y); false when the
    // ellipse has no extent along it.
    bool Extreme(int32_t axis, KxLVec2f* e) const {
        // Along one axis the offset is cos * um + sin * vm, which peaks at d when cos = um / d and
        // sin = vm / d. With radii 3 and 2 and no rotation, the x axis has um = 3, vm = 0 and d =
        // 3, so the offset is (3, 0). The opposite extreme is its negative.
        const double um = axis == 0 ? U.x : U.y;
        const double vm = axis == 0 ? V.x : V.y;
        const double d = std::sqrt(um * um + vm * vm);
        // Also keeps the division below away from zero, as when both radii are 0.
        if (d < 1e-12) return false;
        *e = {(U.x * um + V.x * vm) / d, (U.y * um + V.y * vm) / d};
        return true;
    }
    KxLVec2f u, v, U, V;
};

void SegmentReadReals(KxUReadStream* stream, std::initializer_list<double*> values) {
    // The order of the list is the order in the record, so it must match the list given to
    // SegmentWriteReals by the same segment.
    for (double* value : values) *value = stream->ReadReal();
}

void SegmentWriteReals(KxUWriteStream* stream, std::initializer_list<double> values) {
    for (double value : values) stream->WriteReal(value);
}

// Pieces of a point run of a start point and step points per piece, or 0 below one whole piece.
int32_t SegmentPieceCount(int32_t points, int32_t step) {
    // Neighbouring pieces share a point. Seven points with step 3 make (7 - 1) / 3 = 2 cubic
    // pieces, and an eighth point adds none.
    const int32_t pieces = (points - 1) / step;
    return pieces < 1 ? 0 : pieces;
}

double SegmentCubic(double p0, double p1, double p2, double p3, double t) {
    const double s = 1.0 - t;
    return s * s * s * p0 + 3.0 * s * s * t * p1 + 3.0 * s * t * t * p2 + t * t * t * p3;
}

// Parameters strictly inside (0, 1) where one axis of a cubic piece turns.
int32_t SegmentCubicTurns(double p0, double p1, double p2, double p3, double out[2]) {
    // Coefficients of the cubic's derivative divided by 3, as a * t * t + b * t + c. For 0, 1, 1,
    // 0 they are a = 0, b = -2 and c = 1, so the only turn is at t = 0.5, where the curve reaches
    // 0.75 although its control points reach 1.
    const double a = -p0 + 3.0 * p1 - 3.0 * p2 + p3;
    const double b = 2.0 * (p0 - 2.0 * p1 + p2);
    const double c = p1 - p0;
    double roots[2];
    int32_t found = 0;
    // With a at zero the derivative is a straight line, and the quadratic formula would divide by
    // zero. If b is zero as well, the axis has no single turning point and none is reported.
    if (a == 0.0) {
        if (b != 0.0) roots[found++] = -c / b;
    } else {
        const double disc = b * b - 4.0 * a * c;
        if (disc >= 0.0) {
            const double root = std::sqrt(disc);
            roots[found++] = (-b + root) / (2.0 * a);
            roots[found++] = (-b - root) / (2.0 * a);
        }
    }
    int32_t inside = 0;
    // The end values 0 and 1 are left out because the caller adds the end points itself. A NaN
    // root fails both comparisons and is dropped too.
    for (int32_t i = 0; i < found; ++i)
        if (roots[i] > 0.0 && roots[i] < 1.0) out[inside++] = roots[i];
    return inside;
}

}  // namespace

void KxPlSegmentOfPoints::Write(KxUWriteStream* stream) {
    stream->WriteBool(&stroked);
    points.Write(stream, KxOglElement::kFloat2);
    // The colour count stands on its own in the record and need not equal the number of points.
    stream->WriteUInt32(uint32_t(m_colours.GetLength()));
    for (int32_t i = 0; i < m_colours.GetLength(); ++i) KxPlColor(uint32_t(m_colours[i])).Write(stream);
}

void KxPlSegmentOfPoints::Read(KxUReadStream* stream) {
    // A node may be read into more than once, so old colours and points go first.
    ClearColours();
    points.FreeData();
    stroked = KxPlReadBool(stream);
    points.Read(stream, KxOglElement::kFloat2);
    const uint32_t count = stream->ReadUInt32();
    // After a failed read the count means nothing, so it is not used. The loop also stops at the
    // first error, so a count larger than the data does not run on to its end.
    if (stream->error) return;
    if (count) m_hasColours = true;
    for (uint32_t i = 0; i < count && stream->error == 0; ++i) {
        KxPlColor colour;
        colour.Read(stream);
        m_colours.PushBack(int32_t(colour.argb));
    }
}

KxLVec2f KxPlSegmentOfPoints::GetPoint(int32_t index) const {
    // The index is not checked and must lie in 0 to GetPoints() - 1. Coordinates are stored as
    // pairs of floats and widened here.
    const float* xy = points.Floats() + 2 * index;
    return {double(xy[0]), double(xy[1])};
}

void KxPlSegmentOfPoints::SetPoints(const float* xy, int32_t count) {
    // If the array cannot be resized, nothing is copied. Colours are left as they were in either
    // case.
    if (!points.Resize(KxOglElement::kFloat2, count)) return;
    for (int32_t i = 0; i < count; ++i) points.SetFloat2(i, xy[2 * i], xy[2 * i + 1]);
}

void KxPlSegmentOfPoints::AddColour(KxPlColor colour) {
    m_colours.PushBack(int32_t(colour.argb));
    m_hasColours = true;
}

void KxPlSegmentOfPoints::ClearColours() {
    m_colours.Resize(0);
    m_hasColours = false;
}

void KxPlSegmentOfPoints::GetBounds(KxLBox2f* box) const {
    if (!box) return;
    *box = kKxPlEmptyBox;
    for (int32_t i = 0; i < GetPoints(); ++i) {
        const KxLVec2f point = GetPoint(i);
        KxLBox2fExtendByPoint(box, &point);
    }
}

bool KxPlSegmentOfPoints::IsEqualPoints(const KxOglNode* other) const {
    // Checks for null and type itself, unlike the IsEqualTo methods below, which cast at once and
    // need a node of their own type.
    if (!other || other->GetType() != GetType()) return false;
    const auto* theirs = static_cast<const KxPlSegmentOfPoints*>(other);
    // Equal byte sizes mean equal numbers of points, so the loop below stays inside both arrays.
    if (stroked != theirs->stroked || points.GetByteSize() != theirs->points.GetByteSize()) return false;
    // Floats compare as values: a NaN point equals nothing.
    const float* mine = points.Floats();
    const float* their = theirs->points.Floats();
    for (int32_t i = 0; i < 2 * GetPoints(); ++i)
        if (mine[i] != their[i]) return false;
    if (m_hasColours != theirs->m_hasColours) return false;
    return !m_hasColours || m_colours.Equals(theirs->m_colours);
}

void KxPlPolyBezierSegment::GetBounds(KxLBox2f* box) const {
    if (!box) return;
    *box = kKxPlEmptyBox;
    const int32_t count = GetPoints();
    // Needed because integer division rounds towards zero: with 3 points, (3 - 4) / 3 is 0, so the
    // loop would run once and read a fourth point.
    if (count < 4) return;
    // Piece k uses points 3k to 3k + 3. Seven points give k = 0 and 1, over points 0 to 3 and 3 to
    // 6, and points left over are ignored.
    for (int32_t k = 0; k <= (count - 4) / 3; ++k) {
        const KxLVec2f p[4] = {GetPoint(3 * k), GetPoint(3 * k + 1), GetPoint(3 * k + 2),
                               GetPoint(3 * k + 3)};
        KxLBox2fExtendByPoint(box, &p[0]);
        KxLBox2fExtendByPoint(box, &p[3]);
        // Each axis turns at most twice, so four slots are enough. The second call writes behind
        // the results of the first.
        double turns[4];
        int32_t found = SegmentCubicTurns(p[0].x, p[1].x, p[2].x, p[3].x, turns);
        found += SegmentCubicTurns(p[0].y, p[1].y, p[2].y, p[3].y, turns + found);
        for (int32_t i = 0; i < found; ++i) {
            const double t = turns[i];
            // Adding the whole point is right even if only one axis turns there, since it lies on
            // the curve and cannot make the box too large.
            SegmentExtend(box, SegmentCubic(p[0].x, p[1].x, p[2].x, p[3].x, t),
                          SegmentCubic(p[0].y, p[1].y, p[2].y, p[3].y, t));
        }
    }
}

int32_t KxPlPolyBezierSegment::GetPointCount() const {
    // Each whole piece counts 32 points, so 7 points give 64 and fewer than 4 give 0.
    return 32 * SegmentPieceCount(GetPoints(), 3);
}

void KxPlPolyQuadraticBezierSegment::GetBounds(KxLBox2f* box) const {
    if (!box) return;
    *box = kKxPlEmptyBox;
    const int32_t count = GetPoints();
    // Two points would otherwise give (2 - 3) / 2 = 0 and one pass of the loop, reading a third
    // point.
    if (count < 3) return;
    for (int32_t k = 0; k <= (count - 3) / 2; ++k) {
        const KxLVec2f p[3] = {GetPoint(2 * k), GetPoint(2 * k + 1), GetPoint(2 * k + 2)};
        for (int32_t axis = 0; axis < 2; ++axis) {
            const double p0 = axis ? p[0].y : p[0].x;
            const double p1 = axis ? p[1].y : p[1].x;
            const double p2 = axis ? p[2].y : p[2].x;
            // The derivative is zero at t = (p0 - p1) / bend. For 0, 2, 0 that is -2 / -4 = 0.5,
            // where the curve reaches 1. A bend of zero means the axis moves evenly, so its
            // extremes are the end points.
            const double bend = p0 - 2.0 * p1 + p2;
            if (bend == 0.0) continue;
            const double t = (p0 - p1) / bend;
            if (!(t > 0.0 && t < 1.0)) continue;
            const double s = 1.0 - t;
            SegmentExtend(box, s * s * p[0].x + 2.0 * s * t * p[1].x + t * t * p[2].x,
                          s * s * p[0].y + 2.0 * s * t * p[1].y + t * t * p[2].y);
        }
        KxLBox2fExtendByPoint(box, &p[0]);
        KxLBox2fExtendByPoint(box, &p[2]);
    }
}

int32_t KxPlPolyQuadraticBezierSegment::GetPointCount() const {
    return 32 * SegmentPieceCount(GetPoints(), 2);
}

bool KxPlCircleSegment::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlCircleSegment*>(other);
    return centre.x == theirs->centre.x && centre.y == theirs->centre.y && radius == theirs->radius &&
           stroked == theirs->stroked;
}

void KxPlCircleSegment::Write(KxUWriteStream* stream) {
    SegmentWriteReals(stream, {centre.x, centre.y, radius});
    // A circle and an ellipse store stroked as a kind 11 word, while an arc uses a bool. Reading
    // takes any word but 0 as true, and writing gives back 1.
    stream->WriteKind11Word(stroked ? 1u : 0u);
}

void KxPlCircleSegment::Read(KxUReadStream* stream) {
    SegmentReadReals(stream, {&centre.x, &centre.y, &radius});
    stroked = stream->ReadKind11Word() != 0;
}

void KxPlCircleSegment::GetBounds(KxLBox2f* box) const {
    if (!box) return;
    *box = {{centre.x - radius, centre.y - radius}, {centre.x + radius, centre.y + radius}};
}

bool KxPlEllipseSegment::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlEllipseSegment*>(other);
    return centre.x == theirs->centre.x && centre.y == theirs->centre.y && radius.x == theirs->radius.x &&
           radius.y == theirs->radius.y && rotation == theirs->rotation && stroked == theirs->stroked;
}

void KxPlEllipseSegment::Write(KxUWriteStream* stream) {
    SegmentWriteReals(stream, {centre.x, centre.y, radius.x, radius.y, rotation});
    stream->WriteKind11Word(stroked ? 1u : 0u);
}

void KxPlEllipseSegment::Read(KxUReadStream* stream) {
    SegmentReadReals(stream, {&centre.x, &centre.y, &radius.x, &radius.y, &rotation});
    stroked = stream->ReadKind11Word() != 0;
}

void KxPlEllipseSegment::GetBounds(KxLBox2f* box) const {
    if (!box) return;
    *box = kKxPlEmptyBox;
    const SegmentAxes axes(radius, rotation);
    for (int32_t axis = 0; axis < 2; ++axis) {
        KxLVec2f e;
        // An axis without extent is skipped altogether, so a circle-like ellipse with both radii 0
        // leaves the box empty.
        if (!axes.Extreme(axis, &e)) continue;
        SegmentExtend(box, centre.x + e.x, centre.y + e.y);
        SegmentExtend(box, centre.x - e.x, centre.y - e.y);
    }
}

bool KxPlArcSegment::IsEqualTo(const KxOglNode* other) const {
    const auto* theirs = static_cast<const KxPlArcSegment*>(other);
    // Angles and direction compare as stored. Arcs starting at 0 and at 2pi differ here although
    // they begin at the same place, and so do two unlike direction values other than 1.
    return centre.x == theirs->centre.x && centre.y == theirs->centre.y && radius.x == theirs->radius.x &&
           radius.y == theirs->radius.y && startAngle == theirs->startAngle && endAngle == theirs->endAngle &&
           rotation == theirs->rotation && direction == theirs->direction && stroked == theirs->stroked;
}

void KxPlArcSegment::Write(KxUWriteStream* stream) {
    SegmentWriteReals(stream, {centre.x, centre.y, radius.x, radius.y, startAngle, endAngle, rotation});
    stream->WriteKind11Word(uint32_t(direction));
    stream->WriteBool(&stroked);
}

void KxPlArcSegment::Read(KxUReadStream* stream) {
    SegmentReadReals(stream, {&centre.x, &centre.y, &radius.x, &radius.y, &startAngle, &endAngle, &rotation});
    direction = int32_t(stream->ReadKind11Word());
    stroked = KxPlReadBool(stream);
}

int32_t KxPlArcSegment::GetPointCount() const {
    // A non-finite angle would end as NaN in the conversion to int32_t, which has no defined
    // result.
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle)) return 0;
    const double a = SegmentNormaliseAngle(startAngle);
    const double b = SegmentNormaliseAngle(endAngle);
    const double c = std::fabs(a - b) / kSegmentTwoPi;
    // c is the part of a turn between the angles without crossing 0. From 0 to pi/2, c is 0.25:
    // direction 1 gives 32 * 0.25 + 1 = 9 points, and any other direction goes the long way round
    // with 32 * 0.75 + 1 = 25. Equal angles fall to the last line and give 33.
    if ((b > a && direction == 1) || (b < a && direction != 1)) return int32_t(32.0 * c + 1.0);
    return int32_t(32.0 * (1.0 - c) + 1.0);
}

void KxPlArcSegment::GetBounds(KxLBox2f* box) const {
    if (!box) return;
    *box = kKxPlEmptyBox;
    const SegmentAxes axes(radius, rotation);
    const bool startFinite = std::isfinite(startAngle);
    const bool endFinite = std::isfinite(endAngle);
    // Each end is added on its own, so one bad angle does not lose the other end point.
    if (startFinite) {
        const KxLVec2f start = axes.At(centre, startAngle);
        KxLBox2fExtendByPoint(box, &start);
    }
    if (endFinite) {
        const KxLVec2f end = axes.At(centre, endAngle);
        KxLBox2fExtendByPoint(box, &end);
    }
    // Past this point both angles are normalised and offsets are divided by each radius, so
    // neither a non-finite angle nor a zero radius may go on.
    if (!startFinite || !endFinite || radius.x == 0.0 || radius.y == 0.0) return;
    // The arc sweeps from the start angle towards the end angle in its direction, the same sweep
    // the point count flattens; equal angles sweep a full turn.
    const double a = SegmentNormaliseAngle(startAngle);
    const double b = SegmentNormaliseAngle(endAngle);
    const bool forward = direction == 1;
    double sweep = SegmentNormaliseAngle(forward ? b - a : a - b);
    // A start at 0 and an end at 2pi land here too, since both normalise to 0.
    if (sweep == 0.0) sweep = kSegmentTwoPi;
    const double uLength = std::hypot(axes.u.x, axes.u.y);
    const double vLength = std::hypot(axes.v.x, axes.v.y);
    for (int32_t axis = 0; axis < 2; ++axis) {
        KxLVec2f e;
        if (!axes.Extreme(axis, &e)) continue;
        for (const double sign : {1.0, -1.0}) {
            const KxLVec2f offset = {sign * e.x, sign * e.y};
            // Projecting on the bare axes and dividing by the radii undoes rotation and scaling.
            // atan2 then gives the angle in the sense of startAngle, not the geometric direction
            // from the centre.
            const double along = (offset.x * axes.u.x + offset.y * axes.u.y) / uLength / radius.x;
            const double across = (offset.x * axes.v.x + offset.y * axes.v.y) / vLength / radius.y;
            const double phi = SegmentNormaliseAngle(std::atan2(across, along));
            // Measures from the start to the extreme in the arc's direction. Forward from 3pi/2 to
            // pi/2 the sweep is pi: an extreme at 0 lies pi/2 along and is added, one at pi lies
            // 3pi/2 along and is not. An extreme lost to rounding at either end costs next to
            // nothing, as both end points are already in the box.
            if (SegmentNormaliseAngle(forward ? phi - a : a - phi) <= sweep)
                SegmentExtend(box, centre.x + offset.x, centre.y + offset.y);
        }
    }
}

void KxPlRegisterSegmentTypes() {
    const int32_t node = KxOglNode::GetClassType();
    // Parents come first, because their s_type is passed as the parent id of the types below. The
    // two base types have no functions, so only the concrete kinds get a create function.
    KxOglNode::RegisterType(&KxPlSegment::s_type, "KxPlSegment", node, nullptr, nullptr, nullptr);
    KxOglNode::RegisterType(&KxPlSegmentOfPoints::s_type, "KxPlSegmentOfPoints", KxPlSegment::s_type, nullptr,
                            nullptr, nullptr);
    const int32_t points = KxPlSegmentOfPoints::s_type;
    auto concrete = [](int32_t* type, const char* name, int32_t parent, KxUStreamCreateFunction create) {
        KxOglNode::RegisterType(type, name, parent, KxOglNode::WriteAdapter, create, KxOglNode::ReadAdapter);
    };
    concrete(&KxPlArcSegment::s_type, "KxPlArcSegment", KxPlSegment::s_type, KxOglCreateNode<KxPlArcSegment>);
    concrete(&KxPlCircleSegment::s_type, "KxPlCircleSegment", KxPlSegment::s_type,
             KxOglCreateNode<KxPlCircleSegment>);
    concrete(&KxPlEllipseSegment::s_type, "KxPlEllipseSegment", KxPlSegment::s_type,
             KxOglCreateNode<KxPlEllipseSegment>);
    // Triangles are points in memory but a kind of their own in the registry.
    concrete(&KxPlPolyTriangle::s_type, "KxPlPolyTriangle", KxPlSegment::s_type,
             KxOglCreateNode<KxPlPolyTriangle>);
    concrete(&KxPlPointListSegment::s_type, "KxPlPointListSegment", points,
             KxOglCreateNode<KxPlPointListSegment>);
    concrete(&KxPlPolyBezierSegment::s_type, "KxPlPolyBezierSegment", points,
             KxOglCreateNode<KxPlPolyBezierSegment>);
    concrete(&KxPlPolyLineSegment::s_type, "KxPlPolyLineSegment", points,
             KxOglCreateNode<KxPlPolyLineSegment>);
    concrete(&KxPlPolyQuadraticBezierSegment::s_type, "KxPlPolyQuadraticBezierSegment", points,
             KxOglCreateNode<KxPlPolyQuadraticBezierSegment>);
}

void KxPlUnregisterSegmentTypes() {
    // Listed in the exact reverse of registration, so each type goes before its parent. A new
    // segment type needs an entry in both functions.
    for (int32_t* type : {&KxPlPolyQuadraticBezierSegment::s_type, &KxPlPolyLineSegment::s_type,
                          &KxPlPolyBezierSegment::s_type, &KxPlPointListSegment::s_type,
                          &KxPlPolyTriangle::s_type, &KxPlEllipseSegment::s_type, &KxPlCircleSegment::s_type,
                          &KxPlArcSegment::s_type, &KxPlSegmentOfPoints::s_type, &KxPlSegment::s_type})
        KxOglNode::UnregisterType(type);
}
