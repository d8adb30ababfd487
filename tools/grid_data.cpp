// Grid systems, lines, segments, levels and their intersections. Caches (level planes and
// intersections, system bounds) are filled on first use on the user-interface thread.
#include "tools/grid_data.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/curve2d.h"
#include "geometry/curve_intersector.h"
#include "math/matrix.h"
#include "math/pick_frustum.h"
#include "math/transform.h"
#include "math/vector.h"
#include "runtime/natural_compare.h"

namespace {

constexpr double kGridPi = 3.14159265358979323846;
// The window of angles, from +y towards +x, of the offsets on a straight segment's positive side.
constexpr double kGridSideLow = -0.744557458900781;
// The window is half a turn wide, about -0.745 to 2.397 radians, so opposite offsets fall on
// opposite sides.
constexpr double kGridSideHigh = kGridPi - 0.744557458900781;

KxLVec2f GridSub(const KxLVec2f& a, const KxLVec2f& b) {
    return {a.x - b.x, a.y - b.y};
}

double GridLength(const KxLVec2f& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

KxLVec2f GridUnit(KxLVec2f v) {
    KxLVec2fNormalise(&v);
    return v;
}

bool IsGridQuote(char16_t c) {
    return c == u'"' || c == u'\'' || c == u'`';
}

// The dotted parts of a grid name; a dot inside a pair of equal quotes is part of its token.
std::vector<std::u16string> GridTokens(const KxUString& name) {
    // Empty parts are dropped and quotes stay in their token: A..1 gives A and 1, while "A.1".B
    // gives "A.1" with its quotes and B. A null name gives no tokens.
    std::vector<std::u16string> out;
    const char16_t* text = name.GetData();
    if (!text) return out;
    std::u16string token;
    char16_t quote = 0;
    for (const char16_t* c = text; *c; ++c) {
        if (quote) {
            if (*c == quote) quote = 0;
        } else if (IsGridQuote(*c)) {
            // Only a quote that closes later opens a run.
            for (const char16_t* d = c + 1; *d; ++d)
                if (*d == *c) {
                    // A quote without a later partner is kept as an ordinary character, so dots
                    // after it still split the name.
                    quote = *c;
                    break;
                }
        } else if (*c == u'.') {
            if (!token.empty()) out.push_back(std::move(token));
            token.clear();
            continue;
        }
        token.push_back(*c);
    }
    if (!token.empty()) out.push_back(std::move(token));
    return out;
}

// True for an empty token as well, but GridTokens produces none.
bool IsAllDigits(const std::u16string& token) {
    return std::all_of(token.begin(), token.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

// The integer part of value, 0 for values beyond 32 bits.
int32_t GridWhole(double value) {
    // The range test comes before the cast because converting an out-of-range double to an integer
    // is undefined. NaN fails the comparison and gives 0. The cast cuts towards zero, so -3.7
    // becomes -3.
    return std::fabs(value) < 2147483647.0 ? int32_t(value) : 0;
}

// "(n)" of the integer part of value, or nothing when that is 0.
void GridOffsetText(double value, KxUString* text) {
    // An offset below one whole unit, such as 0.9, leaves the text untouched, so callers pass in
    // an empty string.
    if (const int32_t whole = GridWhole(value)) text->Format(u"(%d)", whole);
}

}  // namespace

// Takes ownership of the curve, which may be null. Kind 5 must come with a KxOgLine2d and kind 2
// with a KxOgCircle2d, because other methods cast on the kind alone.
KxOpGridSegment::KxOpGridSegment(uint32_t kind, KxOgCurve2d* curve, const KxLInterval& interval)
    : m_kind(kind), m_curve(curve), m_interval(interval) {}

KxOpGridSegment::~KxOpGridSegment() {
    delete m_curve;
}

KxOpGridSegment* KxOpGridSegment::MakeLine(const KxLVec2f& start, const KxLVec2f& end) {
    auto* line = new KxOgLine2d(start, end);
    KxLInterval interval;
    // The ends are stored as the line's own parameters, so Evaluate on them gives back the start
    // and end points.
    KxLIntervalSetWithKinds(&interval, line->GetParameter(start), 0, line->GetParameter(end), 0);
    return new KxOpGridSegment(5, line, interval);
}

KxOpGridSegment* KxOpGridSegment::MakeArc(const KxLVec2f& centre, const KxLVec2f& start,
                                          const KxLVec2f& end) {
    auto* circle = new KxOgCircle2d(centre, start);
    const double t0 = circle->GetParameter(start);
    double t1 = circle->GetParameter(end);
    // The arc runs from start towards rising parameters, so an end that is not ahead of the start
    // is moved on by one period. With a period of 6.283, t0 = 5.5 and t1 = 1.0 become 5.5 to
    // 7.283. Equal start and end points give the full circle.
    if (t1 <= t0) t1 += circle->GetPeriod();
    KxLInterval interval;
    KxLIntervalSetWithKinds(&interval, t0, 0, t1, 0);
    return new KxOpGridSegment(2, circle, interval);
}

// Keeps the kind of a segment that has no curve. Its point queries return the origin, and
// distance, intersection and bounds code skips it by testing GetCurve.
KxOpGridSegment* KxOpGridSegment::MakeOther(uint32_t kind) {
    KxLInterval interval;
    KxLIntervalInit(&interval);
    return new KxOpGridSegment(kind, nullptr, interval);
}

KxOpGridSegment* KxOpGridSegment::Clone() const {
    // The curve is cloned because each segment deletes its own in the destructor; sharing the
    // pointer would free it twice.
    return new KxOpGridSegment(m_kind, m_curve ? m_curve->Clone() : nullptr, m_interval);
}

KxLVec2f KxOpGridSegment::GetStart() const {
    return m_curve ? m_curve->Evaluate(m_interval.lower) : KxLVec2f{0, 0};
}

KxLVec2f KxOpGridSegment::GetMiddle() const {
    if (!m_curve) return {0, 0};
    return m_curve->Evaluate(m_interval.lower + (m_interval.upper - m_interval.lower) / 2);
}

KxLVec2f KxOpGridSegment::GetEnd() const {
    return m_curve ? m_curve->Evaluate(m_interval.upper) : KxLVec2f{0, 0};
}

KxLVec2f KxOpGridSegment::GetStartDirection() const {
    if (!m_curve) return {0, 0};
    KxLVec2f p, d;
    m_curve->EvaluateD1(m_interval.lower, &p, &d);
    // The derivative points into the segment, so it is negated to point outwards, as
    // GetEndDirection does at the other end. For a line from (0,0) to (10,0) the two directions
    // are (-1,0) and (1,0).
    return GridUnit({-d.x, -d.y});
}

KxLVec2f KxOpGridSegment::GetEndDirection() const {
    if (!m_curve) return {0, 0};
    KxLVec2f p, d;
    m_curve->EvaluateD1(m_interval.upper, &p, &d);
    return GridUnit(d);
}

KxLVec2f KxOpGridSegment::GetCentre() const {
    // The kind is tested before the cast, since only kind 2 holds a circle.
    if (m_kind != 2 || !m_curve) return {0, 0};
    return static_cast<const KxOgCircle2d*>(m_curve)->GetCentre();
}

KxLVec2f KxOpGridSegment::ClosestPoint(const KxLVec2f& q) const {
    if (!m_curve) return q;
    // m_interval is not consulted here, so the result is a point of the underlying curve. Without
    // a curve the point itself comes back, which makes its distance 0.
    return m_curve->Evaluate(m_curve->GetParameter(q));
}

// On an arc, inside the radius is -1, and on or outside it is 1. On other segments the sign
// follows the direction of the offset from closest, whatever way the segment was drawn.
int32_t KxOpGridSegment::Side(const KxLVec2f& q, const KxLVec2f& closest) const {
    if (m_kind == 2 && m_curve) {
        const auto* circle = static_cast<const KxOgCircle2d*>(m_curve);
        return GridLength(GridSub(q, circle->GetCentre())) < circle->GetRadius() ? -1 : 1;
    }
    const KxLVec2f v = GridSub(q, closest);
    // The arguments are x then y, so the angle is 0 along +y and grows towards +x. An offset of
    // (1,0) gives 1.571, inside the window, so 1; (-1,0) gives -1.571, so -1.
    const double angle = std::atan2(v.x, v.y);
    return angle >= kGridSideLow && angle <= kGridSideHigh ? 1 : -1;
}

void KxOpGridSegment::Scale(double s) {
    if (!m_curve) return;
    if (m_kind == 5) {
        auto* line = static_cast<KxOgLine2d*>(m_curve);
        line->SetOrigin({line->GetOrigin().x * s, line->GetOrigin().y * s});
        // Line parameters grow with length, so the interval must be scaled along with the origin.
        // The circle branch leaves its interval alone, because a change of radius does not move
        // its parameters.
        KxLIntervalSetEnds(&m_interval, m_interval.lower * s, m_interval.upper * s);
    } else if (m_kind == 2) {
        auto* circle = static_cast<KxOgCircle2d*>(m_curve);
        circle->SetOrigin({circle->GetCentre().x * s, circle->GetCentre().y * s});
        circle->SetRadius(circle->GetRadius() * s);
    }
}

// Makes a deep copy with its own segments; the caller owns the result.
KxOpGridLine* KxOpGridLine::Clone() const {
    auto* copy = new KxOpGridLine;
    copy->name.Assign(name.GetData());
    copy->elevation = elevation;
    copy->segments.reserve(segments.size());
    for (const auto& segment : segments) copy->segments.emplace_back(segment->Clone());
    return copy;
}

bool KxOpGridLine::IsOnLevel(const KxOpGridLevel& level) const {
    // Both values are measured along the system's z axis from its origin, so they compare
    // directly.
    return KxLIntervalContains(&elevation, level.elevation);
}

double KxOpGridLine::SignedDistance(const KxLVec2f& q) const {
    const KxOpGridSegment* best = nullptr;
    KxLVec2f bestPoint{0, 0};
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const auto& segment : segments) {
        if (!segment->GetCurve()) continue;
        const KxLVec2f closest = segment->ClosestPoint(q);
        double d = GridLength(GridSub(q, closest));
        // Distances up to 1e-6 count as on the line, so rounding noise does not give the point a
        // side.
        if (d <= 1e-6) d = 0;
        if (d < bestDistance) {
            bestDistance = d;
            best = segment.get();
            bestPoint = closest;
        }
    }
    // Zero also stands for a line that has no segment with a curve, so callers cannot tell that
    // case from a point on the line.
    if (!best || bestDistance == 0) return 0;
    // For a segment along the y axis, the point (5,2) has (0,2) as its closest point and the
    // offset (5,0), which gives 5. The point (-5,2) gives -5.
    return bestDistance * best->Side(q, bestPoint);
}

// Compares names token by token: a name that runs out first comes first, and a token with other
// characters precedes one made of digits. So A comes before A.1, and B before 1. Equal names
// return false both ways, as std::stable_sort needs from its ordering.
bool KxOpGridLine::SortsBefore(const KxOpGridLine& other) const {
    const std::vector<std::u16string> a = GridTokens(name), b = GridTokens(other.name);
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i >= a.size()) return true;
        if (i >= b.size()) return false;
        const bool aDigits = IsAllDigits(a[i]), bDigits = IsAllDigits(b[i]);
        if (!aDigits && bDigits) return true;
        if (aDigits && !bDigits) return false;
        const int32_t order = KxUWcsCompareNatural(a[i].c_str(), b[i].c_str());
        if (order != 0) return order < 0;
    }
    return false;
}

void KxOpGridLine::Scale(double s) {
    // An end of kind 2 keeps its stored value; other ends scale with the level elevations, so that
    // IsOnLevel gives the same answer afterwards.
    if (elevation.lowerKind != 2) elevation.lower *= s;
    if (elevation.upperKind != 2) elevation.upper *= s;
    for (auto& segment : segments) segment->Scale(s);
}

KxLVec3f KxOpGridIntersection::GetPosition() const {
    // Needs a level, since the stored position is in that level's plane coordinates.
    return level->PlanePoint(position2);
}

void KxOpGridIntersection::GetLabel(KxUString* out) const {
    out->Format(u"%ls-%ls", KxOpGridNameText(first->name), KxOpGridNameText(second->name));
    // The level part is left out when there is none, so names A and 1 give "A-1", or "A-1 : L1" on
    // level L1.
    if (level) out->AppendFormat(u" : %ls", KxOpGridNameText(level->name));
}

// Signed distances of q from both lines are multiplied by scale and cut to whole numbers.
// Distances 1.5 and -0.25 with a scale of 1000 give "A(1500)-1(-250)"; an offset that cuts to 0
// shows no brackets.
void KxOpGridIntersection::GetOffsetLabel(const KxLVec2f& q, double scale, KxUString* out) const {
    KxUString a, b;
    GridOffsetText(first->SignedDistance(q) * scale, &a);
    GridOffsetText(second->SignedDistance(q) * scale, &b);
    out->Format(u"%ls%ls-%ls%ls", KxOpGridNameText(first->name), KxOpGridNameText(a),
                KxOpGridNameText(second->name), KxOpGridNameText(b));
}

void KxOpGridIntersection::GetLocationLabel(const KxLVec3f& p, double scale, KxUString* out) const {
    KxUString offsets;
    // The point is first dropped onto the level's plane, because line distances are
    // two-dimensional. The height lost by that is put after the level name, as in "A(1500)-1 : L1
    // (250)".
    GetOffsetLabel(level->ProjectPoint(p), scale, &offsets);
    KxUString levelText;
    levelText.Assign(KxOpGridNameText(level->name));
    if (const int32_t height = GridWhole(level->HeightOf(p) * scale))
        levelText.AppendFormat(u" (%d)", height);
    out->Format(u"%ls : %ls", KxOpGridNameText(offsets), KxOpGridNameText(levelText));
}

KxOpGridLevel::KxOpGridLevel(KxOpGridSystem* system, const char16_t* levelName, double levelElevation)
    : elevation(levelElevation), m_system(system) {
    name.Assign(levelName);
}

KxOpGridLevel::~KxOpGridLevel() {
    DropCaches();
}

// Const because the caches are filled from const methods. References from GetPlane and
// GetIntersections, and intersection pointers taken from them, are dead after this call.
void KxOpGridLevel::DropCaches() const {
    delete m_plane;
    m_plane = nullptr;
    delete m_intersections;
    m_intersections = nullptr;
}

const KxOgPlane& KxOpGridLevel::GetPlane() const {
    if (!m_plane) {
        KxLFrame3f frame = m_system->GetFrame();
        // The frame is a copy, so moving its origin along the z axis leaves the system's own frame
        // unchanged.
        frame.origin.x += elevation * frame.zAxis.x;
        frame.origin.y += elevation * frame.zAxis.y;
        frame.origin.z += elevation * frame.zAxis.z;
        m_plane = new KxOgPlane(frame);
    }
    return *m_plane;
}

const std::vector<KxOpGridIntersection>& KxOpGridLevel::GetIntersections() const {
    if (m_intersections) return *m_intersections;
    // Stored before the usable test, so an unusable system caches an empty list; SetFrame drops it
    // when the frame changes.
    m_intersections = new std::vector<KxOpGridIntersection>;
    if (!m_system->IsUsable()) return *m_intersections;
    std::vector<const KxOpGridLine*> lines;
    for (int32_t i = 0; i < m_system->GetLineCount(); ++i) {
        const KxOpGridLine* line = m_system->GetLine(i);
        if (line->IsOnLevel(*this) && !line->segments.empty()) lines.push_back(line);
    }
    // The label order as ranks, equal names sharing one, so that each crossing compares two
    // integers instead of two tokenised names.
    std::vector<size_t> order(lines.size());
    // Holds indices into lines, so sorting leaves the lines where they are and the ranks can be
    // looked up by the same index.
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return lines[x]->SortsBefore(*lines[y]); });
    std::vector<int32_t> rank(lines.size(), 0);
    // The rank rises only where the order is strict. For lines named B, A, A the sorted order is
    // 1, 2, 0 and the ranks by line are 1, 0, 0.
    for (size_t k = 1; k < order.size(); ++k)
        rank[order[k]] = rank[order[k - 1]] + (lines[order[k - 1]]->SortsBefore(*lines[order[k]]) ? 1 : 0);
    // Crossings first into a plain array, so that the intersections are made once at their final
    // place.
    struct Crossing {
        uint32_t first, second;
        KxLVec2f q;
    };
    std::vector<Crossing> found;
    found.reserve(lines.size() * 4);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Starting at i + 1 visits each pair of lines once and does not cross a line with itself.
        for (size_t j = i + 1; j < lines.size(); ++j) {
            // With equal ranks this is false, so the later line of the pair becomes the first one
            // in the label.
            const bool iFirst = rank[i] < rank[j];
            for (const auto& sa : lines[i]->segments) {
                if (!sa->GetCurve()) continue;
                for (const auto& sb : lines[j]->segments) {
                    if (!sb->GetCurve()) continue;
                    KxOgCurve2dIntersector* crossing = KxOgCurve2dIntersector::Create(
                        sa->GetCurve(), sb->GetCurve(), sa->GetInterval(), sb->GetInterval());
                    for (int32_t k = 0; k < crossing->GetCount(); ++k)
                        found.push_back(
                            {uint32_t(iFirst ? i : j), uint32_t(iFirst ? j : i), crossing->GetPoint(k)});
                    // The points were copied into found, so the intersector can go before the next
                    // pair of segments.
                    crossing->Destroy();
                }
            }
        }
    }
    m_intersections->reserve(found.size());
    // Each intersection keeps plain pointers to two lines and this level, so it must not outlive
    // them.
    for (const Crossing& c : found) m_intersections->emplace_back(lines[c.first], lines[c.second], this, c.q);
    return *m_intersections;
}

KxLBox3f KxOpGridLevel::GetBounds() const {
    // A minimum of 1 above a maximum of 0 marks the box as empty. It comes back like this when the
    // system is unusable or no curve lies on the level.
    KxLBox3f box{{1, 1, 1}, {0, 0, 0}};
    if (!m_system->IsUsable()) return box;
    const KxOgPlane& plane = GetPlane();
    for (int32_t i = 0; i < m_system->GetLineCount(); ++i) {
        const KxOpGridLine* line = m_system->GetLine(i);
        if (!line->IsOnLevel(*this)) continue;
        for (const auto& segment : line->segments) {
            if (!segment->GetCurve()) continue;
            // The middle point brings in the bow of an arc that its ends would miss: a half circle
            // of radius 1 from (1,0) to (-1,0) gets (0,1) as well.
            for (const KxLVec2f& q : {segment->GetStart(), segment->GetMiddle(), segment->GetEnd()}) {
                const KxLVec3f p = plane.Evaluate(q.x, q.y);
                KxLBox3fExtendByPoint(&box, &p);
            }
        }
    }
    return box;
}

double KxOpGridLevel::HeightOf(const KxLVec3f& p) const {
    const KxLFrame3f& frame = m_system->GetFrame();
    KxLVec3f d;
    KxLVec3fSubtract(&d, &p, &frame.origin);
    // Works from the system frame and so does not fill the plane cache. A point 5 along the z axis
    // is 2 above a level at 3; points below the level give negative values.
    return KxLVec3fDot(&d, &frame.zAxis) - elevation;
}

// Distance is measured within the level's plane, so the height of p has no effect. The first of
// equally near intersections wins, and the result is null when there are none. The pointer leads
// into the cache and ends with it.
const KxOpGridIntersection* KxOpGridLevel::NearestIntersection(const KxLVec3f& p) const {
    const std::vector<KxOpGridIntersection>& all = GetIntersections();
    const KxLVec2f q = ProjectPoint(p);
    const KxOpGridIntersection* best = nullptr;
    double bestSquared = std::numeric_limits<double>::infinity();
    for (const KxOpGridIntersection& x : all) {
        const double dx = x.position2.x - q.x, dy = x.position2.y - q.y;
        const double squared = dx * dx + dy * dy;
        if (squared < bestSquared) {
            bestSquared = squared;
            best = &x;
        }
    }
    return best;
}

const KxOpGridIntersection* KxOpGridLevel::FindIntersectionInFrustum(const KxLPickFrustum& frustum) const {
    KxLPickQuery query{};
    query.planeMask = 0x3F;
    // The plane's mapping written out: a virtual call per point would cost as much as the test.
    const KxLFrame3f& f = GetPlane().GetFrame();
    for (const KxOpGridIntersection& x : GetIntersections()) {
        const double u = x.position2.x, v = x.position2.y;
        const KxLVec3f p{f.origin.x + u * f.xAxis.x + v * f.yAxis.x,
                         f.origin.y + u * f.xAxis.y + v * f.yAxis.y,
                         f.origin.z + u * f.xAxis.z + v * f.yAxis.z};
        // Returns the first hit in list order, which need not be the one closest to the viewer.
        if (KxLPickFrustumTestPoint(&frustum, &query, &p)) return &x;
    }
    return nullptr;
}

KxLVec2f KxOpGridLevel::ProjectPoint(const KxLVec3f& p) const {
    return GetPlane().GetParameters(p);
}

KxLVec3f KxOpGridLevel::PlanePoint(const KxLVec2f& q) const {
    return GetPlane().Evaluate(q.x, q.y);
}

void KxOpGridLevel::Scale(double s) {
    elevation *= s;
    // The cached plane was built from the old elevation, and the intersections from lines that are
    // scaled alongside.
    DropCaches();
}

KxOpGridSystem::KxOpGridSystem() {
    KxLFrame3fInit(&m_frame);
    m_bounds = {{1, 1, 1}, {0, 0, 0}};
}

KxOpGridSystem::~KxOpGridSystem() = default;

KxOpGridSystem* KxOpGridSystem::Clone() const {
    auto* copy = new KxOpGridSystem;
    copy->name.Assign(name.GetData());
    copy->m_frame = m_frame;
    copy->m_usable = m_usable;
    copy->m_lines.reserve(m_lines.size());
    for (const auto& line : m_lines) copy->m_lines.emplace_back(line->Clone());
    copy->m_levels.reserve(m_levels.size());
    for (const auto& level : m_levels)
        copy->m_levels.emplace_back(new KxOpGridLevel(copy, level->name.GetData(), level->elevation));
    // The bounds can be copied with their valid flag because the copy has the same frame, lines
    // and levels.
    copy->m_bounds = m_bounds;
    copy->m_boundsValid = m_boundsValid;
    copy->displayLevel = displayLevel;
    return copy;
}

void KxOpGridSystem::SetFrame(const KxLVec3f& origin, const KxLVec3f& x, const KxLVec3f& y,
                              const KxLVec3f& wanted) {
    m_frame.origin = origin;
    m_frame.xAxis = x;
    m_frame.yAxis = y;
    KxLVec3f n = KxLVec3fCrossOf(x, y);
    const double length = KxLVec3fNormalise(&n);
    // The cross product fixes the axis line and wanted picks its direction. With x = (1,0,0), y =
    // (0,1,0) and wanted = (0,0,-1), the normal (0,0,1) is flipped to (0,0,-1).
    if (KxLVec3fDot(&n, &wanted) < 0) KxLVec3fNegate(&n, &n);
    m_frame.zAxis = n;
    // Rejects non-finite input, axes that are too short, and parallel axes, whose cross product
    // has no length. An unusable system still stores the frame, but gives no intersections, bounds
    // or level lookups.
    m_usable = KxLVec3fIsFinite(&origin) && KxLVec3fIsFinite(&x) && KxLVec3fIsFinite(&y) &&
               KxLVec3fLength(&x) > KxLMathsLengthEpsilon() && KxLVec3fLength(&y) > KxLMathsLengthEpsilon() &&
               length > KxLMathsLengthEpsilon() && std::isfinite(length);
    for (auto& level : m_levels) level->DropCaches();
    m_boundsValid = false;
}

void KxOpGridSystem::AppendLine(KxOpGridLine* line) {
    m_lines.emplace_back(line);
    // Any level may lie in the new line's elevation range, so all of them drop their
    // intersections.
    for (auto& level : m_levels) level->DropCaches();
    m_boundsValid = false;
}

KxOpGridLevel* KxOpGridSystem::AppendLevel(const char16_t* levelName, double elevation) {
    // Keeps m_levels sorted by elevation, which the binary search in LevelIndexBelow depends on. A
    // level of equal elevation goes after those present: adding 3 to 0, 3, 6 puts it at index 2.
    auto at =
        std::upper_bound(m_levels.begin(), m_levels.end(), elevation,
                         [](double e, const KxOpGridRef<KxOpGridLevel>& l) { return e < l->elevation; });
    auto* level = new KxOpGridLevel(this, levelName, elevation);
    m_levels.insert(at, KxOpGridRef<KxOpGridLevel>(level));
    m_boundsValid = false;
    return level;
}

KxOpGridLine* KxOpGridSystem::GetLine(int32_t i) const {
    return i >= 0 && i < GetLineCount() ? m_lines[size_t(i)].get() : nullptr;
}

KxOpGridLevel* KxOpGridSystem::GetLevel(int32_t i) const {
    return i >= 0 && i < GetLevelCount() ? m_levels[size_t(i)].get() : nullptr;
}

int32_t KxOpGridSystem::IndexOfLevel(const KxOpGridLevel* level) const {
    for (int32_t i = 0; i < GetLevelCount(); ++i)
        if (m_levels[size_t(i)].get() == level) return i;
    return -1;
}

// A point exactly on a level counts as above it. With levels 0, 3 and 6, a height of 3 gives index
// 1 and a height of -1 gives -1, the same value as for an empty or unusable system.
int32_t KxOpGridSystem::LevelIndexBelow(const KxLVec3f& p) const {
    if (m_levels.empty() || !m_usable) return -1;
    KxLVec3f d;
    KxLVec3fSubtract(&d, &p, &m_frame.origin);
    const double h = KxLVec3fDot(&d, &m_frame.zAxis);
    auto above =
        std::upper_bound(m_levels.begin(), m_levels.end(), h,
                         [](double e, const KxOpGridRef<KxOpGridLevel>& l) { return e < l->elevation; });
    return int32_t(above - m_levels.begin()) - 1;
}

KxOpGridLevel* KxOpGridSystem::LevelBelow(const KxLVec3f& p) const {
    return m_usable ? GetLevel(LevelIndexBelow(p)) : nullptr;
}

KxOpGridLevel* KxOpGridSystem::LevelAbove(const KxLVec3f& p) const {
    // The usable test matters here: the -1 of an unusable system plus 1 would otherwise return the
    // lowest level. Above the top level the index runs past the end and GetLevel gives null.
    return m_usable ? GetLevel(LevelIndexBelow(p) + 1) : nullptr;
}

KxOpGridLevel* KxOpGridSystem::LevelAtOrBelow(const KxLVec3f& p) const {
    // A point under the lowest level falls back to that level, so null is left for a system that
    // is unusable or has no levels.
    if (KxOpGridLevel* below = LevelBelow(p)) return below;
    return LevelAbove(p);
}

KxOpGridLevel* KxOpGridSystem::FindLevel(const char16_t* levelName) const {
    const std::u16string_view wanted = levelName ? levelName : u"";
    for (const auto& level : m_levels)
        if (std::u16string_view(KxOpGridNameText(level->name)) == wanted) return level.get();
    return nullptr;
}

KxLBox3f KxOpGridSystem::GetBounds() const {
    if (!m_boundsValid) {
        m_bounds = {{1, 1, 1}, {0, 0, 0}};
        for (const auto& level : m_levels) {
            const KxLBox3f box = level->GetBounds();
            // Empty level boxes are skipped, because their marker corners 1 and 0 are not real
            // positions.
            if (!KxLBox3fIsEmpty(&box)) KxLBox3fExtendByBox(&m_bounds, &box);
        }
        m_boundsValid = true;
    }
    return m_bounds;
}

void KxOpGridSystem::ApplyTransform(const KxLTransform3f& transform) {
    KxLTransform3f t = transform;
    KxLAffine3f affine;
    KxLTransform3f::GetAffineMatrix(&t, &affine);
    KxOgPlane plane(m_frame);
    plane.Transform(affine);
    const KxLFrame3f& moved = plane.GetFrame();
    // The old z axis, moved along with the plane, serves as the wanted direction, so the rebuilt
    // normal stays on that side.
    SetFrame(moved.origin, moved.xAxis, moved.yAxis, moved.zAxis);
    KxLVec3f scale, translation;
    KxLMatrix3f orientation, rotation;
    KxLTransform3f::Decompose(&transform, &scale, &orientation, &rotation, &translation);
    // Lines and elevations are stored in frame coordinates and have a single size factor, so the
    // three scales are averaged: (2,2,2) gives 2, and so does (1,1,4). The absolute value keeps
    // the levels in ascending order.
    const double s = std::fabs((scale.x + scale.y + scale.z) / 3);
    for (auto& line : m_lines) line->Scale(s);
    for (auto& level : m_levels) level->Scale(s);
    // Set again after SetFrame because the lines and levels have changed size since.
    m_boundsValid = false;
}

const char* KxOpGridElementData::GetRenderModeName(int32_t mode) {
    static const char* const names[] = {"AboveAndBelow", "Above", "Below", "All", "Locked"};
    // The bound 4 is the last index of names and must follow the table if it grows. Other modes
    // give null.
    return mode >= 0 && mode <= 4 ? names[mode] : nullptr;
}
