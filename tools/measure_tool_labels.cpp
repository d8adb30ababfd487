// The measure tool's labels: made from real text extents, and placed beside segments, into
// angles, over areas and beyond centre-line points without covering what they label.
#include <algorithm>
#include <cmath>

#include "graphics/opengl/graphics.h"
#include "kernel/global_props.h"
#include "kernel/kernel_tool_viewer.h"
#include "scene/unit.h"
#include "tools/measure_tool.h"

namespace {

constexpr int32_t kMeasureLabelMargin = 5;
constexpr double kMeasureLabelGap = 5;
// Added to the gap for angle labels only. It equals the arc's largest pixel radius in the drawing
// code, so a label placed inside the angle starts 30 from the guide through the vertex, past the
// arc. Change the two together.
constexpr double kMeasureAngleExtra = 25;
constexpr KxLVec3f kMeasureWhite = {1, 1, 1};

// Coincident points give a zero vector instead of a division by zero. A guide built from it
// measures a distance of 0 everywhere, so PlaceLabel leaves the label centred on its anchor.
KxLVec2f PlaceUnit(double x, double y) {
    const double length = std::sqrt(x * x + y * y);
    return length > 0 ? KxLVec2f{x / length, y / length} : KxLVec2f{0, 0};
}

double PlaceDot(const KxLVec2f& a, const KxLVec2f& b) {
    return a.x * b.x + a.y * b.y;
}

KxLVec2f PlaceMiddle(const KxLVec2f& a, const KxLVec2f& b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

// The left normal of the way from a to b, through the way's middle.
KxOpMeasureTool::GuideLine PlaceLeftOf(const KxLVec2f& a, const KxLVec2f& b) {
    // A guide line keeps a unit normal n and an offset c, and a point lies on it when its dot
    // product with n equals c. From (0, 0) to (10, 0) this gives n = (0, 1) and c = 0.
    const KxLVec2f n = PlaceUnit(-(b.y - a.y), b.x - a.x);
    return {n, PlaceDot(n, PlaceMiddle(a, b))};
}

// How far the rectangle lies on the normal's side of the line: its nearest corner's distance.
double PlaceDistance(const KxOpMeasureTool::GuideLine& line, const KxOpMeasureRect& r) {
    const KxLVec2f corners[4] = {{r.minX, r.minY}, {r.maxX, r.minY}, {r.maxX, r.maxY}, {r.minX, r.maxY}};
    // The result is negative as soon as one corner is across the line. With n = (0, 1) and c = 0,
    // a rectangle from y = -10 to 10 gives -10.
    double nearest = PlaceDot(line.n, corners[0]) - line.c;
    for (const KxLVec2f& corner : corners) nearest = std::min(nearest, PlaceDot(line.n, corner) - line.c);
    return nearest;
}

// Drops the depth and leaves out untouched on failure, so callers must test the result before they
// use the point.
bool PlaceWindow(KxOpKernelToolViewer* viewer, const KxLVec3f& world, KxLVec2f* out) {
    KxLVec3f w;
    if (!viewer->WorldToWindow(world, &w, false, false)) return false;
    *out = {w.x, w.y};
    return true;
}

// A text extent bound as a whole pixel; the box of no glyph has no extent.
int32_t LabelExtent(double low, double high) {
    // Written as a negation so that a NaN bound also counts as no extent.
    if (!(high >= low)) return 0;
    // Clamping keeps the conversions and the difference, at most 2e9, within int32_t. Each bound
    // is cut towards zero on its own: -1.5 to 10.7 gives 10 - (-1) = 11.
    return int32_t(std::clamp(high, -1e9, 1e9)) - int32_t(std::clamp(low, -1e9, 1e9));
}

}  // namespace

// Returns null only for a null text. The format, when given, has to take the text as its single
// wide string argument.
KxOpMeasureLabelRef KxOpMeasureTool::MakeTextLabel(KxOpKernelToolViewer* viewer, const KxOglTextFont* font,
                                                   const char16_t* text, const char16_t* format, bool centred,
                                                   int32_t margin, const KxLVec3f& textColour,
                                                   const KxLVec3f& background, bool fixed) {
    if (!text) return nullptr;
    KxUString formatted;
    formatted.Format(format ? format : u"%ls", text);
    const char16_t* shown = formatted.GetData() ? formatted.GetData() : u"";
    KxOglTextBox box = {1, 1, 0, 0, 0, 0};
    if (viewer && viewer->graphics) viewer->graphics->GetTextBox(&box, font, shown);
    // The rectangle starts at the origin, and the caller moves it into place. A text extent of 40
    // by 12 with margin 5 makes a label of 50 by 22.
    const KxOpMeasureRect rect = {0, 0, double(LabelExtent(box.minX, box.maxX) + 2 * margin),
                                  double(LabelExtent(box.minY, box.maxY) + 2 * margin)};
    return std::make_shared<KxOpMeasureSingleLabel>(font, shown, centred, rect, margin, textColour,
                                                    background, fixed);
}

KxOpMeasureLabelRef KxOpMeasureTool::MakeValueLabel(KxOpKernelToolViewer* viewer, const KxOglTextFont* font,
                                                    double value, int32_t margin, const KxLVec3f& textColour,
                                                    const KxLVec3f& background, bool fixed) const {
    KxUString text;
    KxOaUnit::FormatLengthInDisplayUnits(value, GetSceneLinearUnit(), &text, true, 1);
    // The formatted length is passed through the user's label format as a string. A missing buffer
    // is replaced by a literal, so the label is never null and callers may use it without a test.
    return MakeTextLabel(viewer, font, text.GetData() ? text.GetData() : u"", GetSettings().labelFormat,
                         false, margin, textColour, background, fixed);
}

KxOpMeasureLabelRef KxOpMeasureTool::MakeComponentLabel(KxOpKernelToolViewer* viewer, double value,
                                                        const char16_t* name, const KxLVec3f& axisColour,
                                                        const KxLVec3f& a, const KxLVec3f& b) const {
    if (value == 0) return nullptr;
    const KxOglTextFont* font = &viewer->GetSmallRedlineTextFont();
    KxOpMeasureLabelRef nameLabel = MakeTextLabel(viewer, font, name, nullptr, true, kMeasureLabelMargin,
                                                  kMeasureWhite, axisColour, true);
    // Makes the name cell square, using the height that the text extent and margins gave it.
    nameLabel->SetWidth(nameLabel->GetRect().Height());
    KxOpMeasureLabelRef valueLabel =
        MakeValueLabel(viewer, font, std::fabs(value), kMeasureLabelMargin, axisColour, kMeasureWhite, false);
    // The row is assembled before it is placed, because PlaceOnSegment needs the rectangle of both
    // cells together. If an end does not project, the row is still returned and keeps the position
    // it was built with.
    auto row = std::make_shared<KxOpMeasureRowLabel>(std::move(nameLabel), std::move(valueLabel));
    KxLVec2f p;
    KxLVec2f q;
    if (PlaceWindow(viewer, a, &p) && PlaceWindow(viewer, b, &q)) PlaceOnSegment(viewer, row.get(), p, q);
    return row;
}

// Null means that there is nothing to show: scene labels are switched off, no value can be
// formatted yet, or the points give no place in the window. DrawMeasurement then leaves it out of
// the list.
KxOpMeasureLabelRef KxOpMeasureTool::MakeResultLabel(KxOpKernelToolViewer* viewer) const {
    if (!KxOpGlobalProps::GetShowMeasuresInScene()) return nullptr;
    KxUString text;
    if (!FormatValue(&text)) return nullptr;
    const int32_t n = GetPointCount();
    KxOpMeasureLabelRef label =
        MakeTextLabel(viewer, &viewer->GetRedlineTextFont(), text.GetData() ? text.GetData() : u"",
                      GetSettings().labelFormat, false, kMeasureLabelMargin,
                      KxOpGlobalProps::GetMeasureTextColour(), GetPointColour(n - 1), true);
    if (!PlaceResultLabel(viewer, label.get(), m_points.data(), n, m_mode)) return nullptr;
    return label;
}

// Centres the label on the anchor, then moves it along the guide's normal until its nearest corner
// is clear of the line by the gap plus extra. The anchor is expected to lie on the guide. With
// flip, the side facing away from the window's centre is chosen.
void KxOpMeasureTool::PlaceLabel(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label, GuideLine guide,
                                 const KxLVec2f& anchor, bool flip, double extra, const GuideLine* legs) {
    if (flip) {
        int32_t width = 0;
        int32_t height = 0;
        viewer->GetWindowSize(&width, &height);
        // Negating both n and c keeps the same line but swaps its sides. In a window of 800 by
        // 600, n = (0, 1) with c = 100 has the centre at +200, so the label goes to the other
        // side, towards the edge.
        if (PlaceDot(guide.n, {width / 2.0, height / 2.0}) - guide.c >= 0) {
            guide.n = {-guide.n.x, -guide.n.y};
            guide.c = -guide.c;
        }
    }
    label->CentreAt(anchor);
    // Measured once, before the move, and used again for the push below. A label 20 high on a
    // horizontal guide gives x = -10, so it moves 15 and ends 5 clear, or 40 with an extra of 25.
    const double x = PlaceDistance(guide, label->GetRect());
    if (x < 0)
        label->MoveBy(
            {guide.n.x * (kMeasureLabelGap - x + extra), guide.n.y * (kMeasureLabelGap - x + extra)});
    if (!legs) return;
    if (PlaceDistance(legs[0], label->GetRect()) < 0 || PlaceDistance(legs[1], label->GetRect()) < 0) {
        // Cancels the first move and puts the label on the far side of the guide with the plain
        // gap. With x = -10 and extra 25 the push is -55, which after the move of 40 leaves -15 in
        // total.
        const double push = (x - kMeasureLabelGap) * 2 - extra;
        label->MoveBy({guide.n.x * push, guide.n.y * push});
    }
}

void KxOpMeasureTool::PlaceOnSegment(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label, const KxLVec2f& p,
                                     const KxLVec2f& q) {
    const KxLVec2f n = PlaceUnit(-(q.y - p.y), q.x - p.x);
    const KxLVec2f m = PlaceMiddle(p, q);
    // Which normal is passed does not matter here, as flip lets PlaceLabel choose the side.
    PlaceLabel(viewer, label, {n, PlaceDot(n, m)}, m, true, 0, nullptr);
}

void KxOpMeasureTool::PlaceAtCentreLine(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label,
                                        const KxLVec2f& point, const KxLVec2f& other) {
    // The normal points from the other end through this point, so the label lands beyond the
    // segment. Flip stays off, as it could send the label back over the measured line. For point
    // (100, 50), other (20, 50) and a width of 30, the left edge ends at 105.
    const KxLVec2f n = PlaceUnit(point.x - other.x, point.y - other.y);
    PlaceLabel(viewer, label, {n, PlaceDot(n, point)}, point, false, 0, nullptr);
}

// Places a single label or a whole stack alike, as only its rectangle matters. On false the label
// has not been moved: too few points, a point that does not project, or a mode without a place.
bool KxOpMeasureTool::PlaceResultLabel(KxOpKernelToolViewer* viewer, KxOpMeasureLabel* label,
                                       const KxLVec3f* points, int32_t count, int32_t mode) {
    if (!label) return false;
    // The range test relies on the order of the mode values, so a mode inserted between these two
    // is placed beside its last segment as well.
    if (mode >= eKxOpMeasurePointToPoint && mode <= eKxOpMeasureSum) {
        KxLVec2f p;
        KxLVec2f q;
        if (count < 2 || !PlaceWindow(viewer, points[count - 2], &p) ||
            !PlaceWindow(viewer, points[count - 1], &q))
            return false;
        PlaceOnSegment(viewer, label, p, q);
        return true;
    }
    if (mode == eKxOpMeasureAngle) {
        KxLVec2f p1;
        KxLVec2f v;
        KxLVec2f p3;
        KxLVec2f a;
        if (count < 3) return false;
        // The midpoint of the outer points is taken in the world and then projected, so the normal
        // from the vertex leads into the angle.
        const KxLVec3f middle = {(points[0].x + points[2].x) / 2, (points[0].y + points[2].y) / 2,
                                 (points[0].z + points[2].z) / 2};
        if (!PlaceWindow(viewer, points[0], &p1) || !PlaceWindow(viewer, points[1], &v) ||
            !PlaceWindow(viewer, points[2], &p3) || !PlaceWindow(viewer, middle, &a))
            return false;
        const KxLVec2f n = PlaceUnit(a.x - v.x, a.y - v.y);
        const GuideLine legs[2] = {PlaceLeftOf(p1, v), PlaceLeftOf(v, p3)};
        PlaceLabel(viewer, label, {n, PlaceDot(n, v)}, v, false, kMeasureAngleExtra, legs);
        return true;
    }
    if (mode == eKxOpMeasureArea) {
        if (count < 3) return false;
        KxOpMeasureRect box;
        for (int32_t i = 0; i < count; ++i) {
            KxLVec2f w;
            if (!PlaceWindow(viewer, points[i], &w)) return false;
            // Each point extends the box as a rectangle of no size. The label goes to the centre
            // of this box, not to the centroid: (0, 0), (100, 0) and (0, 40) give (50, 20).
            box.Extend({w.x, w.y, w.x, w.y});
        }
        label->CentreAt({(box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2});
        return true;
    }
    return false;
}

bool KxOpMeasureTool::LabelsOverlap(const KxOpMeasureLabel& a, const KxOpMeasureLabel& b) {
    const KxOpMeasureRect r = a.GetRect();
    const KxOpMeasureRect s = b.GetRect();
    if (r.IsEmpty() || s.IsEmpty()) return false;
    // The comparisons are strict, so labels that only touch do not count as overlapping and are
    // not stacked.
    return r.minX < s.maxX && s.minX < r.maxX && r.minY < s.maxY && s.minY < r.maxY;
}

KxOpMeasureLabelRef KxOpMeasureTool::MakeHoverLabel(KxOpKernelToolViewer* viewer, const KxLVec3f& anchor,
                                                    const KxLVec3f& end) const {
    KxLVec2f target;
    if (!PlaceWindow(viewer, m_hoverPoint, &target)) return nullptr;
    const double distance = HoverDistance(anchor, end);
    KxOpMeasureLabelRef label =
        MakeValueLabel(viewer, &viewer->GetRedlineTextFont(), distance, kMeasureLabelMargin,
                       KxOpGlobalProps::GetMeasureTextColour(), GetConstraintColour(m_constraint.kind), true);
    int32_t width = 0;
    int32_t height = 0;
    viewer->GetWindowSize(&width, &height);
    const double* offset = GetSettings().hoverLabelOffset;
    const double labelWidth = label->GetRect().Width();
    // In the right half of the window the label goes to the left of the target. With an offset of
    // 15, a label 60 wide and a window 800 wide, a target at x = 700 gives dx = -75.
    const double dx = target.x > width / 2.0 ? -(offset[0] + labelWidth) : offset[0];
    label->MoveTo({target.x + dx, target.y + offset[1]});
    const KxOpMeasureRect r = label->GetRect();
    if (r.maxX > width) label->MoveBy({width - r.maxX, 0});
    // The left edge is corrected last, so it wins when the label is wider than the window and the
    // start of the text stays visible.
    if (label->GetRect().minX < 0) label->MoveBy({-label->GetRect().minX, 0});
    return label;
}
