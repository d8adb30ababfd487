// The measure tool's overlay: the measurement's lines, arc, anchors, component path and labels, and
// the hover feedback.
#include <cmath>
#include <utility>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "kernel/global_props.h"
#include "kernel/kernel_tool_viewer.h"
#include "math/matrix_inverse.h"
#include "tools/measure_renderer.h"
#include "tools/measure_tool.h"

namespace {

// A line pattern of 16 bits: kSolid sets them all, while kDashed alternates four set bits with
// four clear ones.
constexpr uint16_t kSolid = 0xFFFF;
constexpr uint16_t kDashed = 0xF0F0;
constexpr double kAnchorSize = 6.0;
// Used twice: as the largest arc radius in ComputeArc and as half the side of the surface square
// in DrawSnapMarker. Both turn it into a world length through PixelSizeAt, so a change here
// resizes both.
constexpr double kArcPixels = 25.0;
constexpr double kPointMarkerRadius = 6.0;
constexpr double kBracketLength = 6.0;
constexpr KxLVec3f kBracketGrey = {0.75, 0.75, 0.75};
constexpr int32_t kMeasureCentreLineMargin = 3;
// The centre-line sign is missing from some fonts, so DrawAnchors asks CanDrawText first and falls
// back to the letters CL.
constexpr const char16_t* kMeasureCentreLine = u"\u2104";
constexpr const char16_t* kMeasureAxisNames[3] = {u"X", u"Y", u"Z"};
constexpr KxLVec3f kMeasureAxisColours[3] = {{1, 0, 0}, {0, 0.8, 0}, {0, 0, 1}};

KxLVec3f MeasureSub(const KxLVec3f& a, const KxLVec3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The direction is not normalised here, so length counts in multiples of the direction's own
// length. ComputeArc passes unit vectors to get a true distance.
KxLVec3f MeasureAlong(const KxLVec3f& origin, const KxLVec3f& direction, double length) {
    return {origin.x + direction.x * length, origin.y + direction.y * length,
            origin.z + direction.z * length};
}

}  // namespace

// The measurement and the hover each call this for themselves, because the hover is also drawn
// while no point exists and the measurement is skipped. Without the depth test, model geometry in
// front cannot hide the overlay.
void KxOpMeasureTool::PrepareOverlay(KxOglGraphics* graphics) {
    graphics->EnableLighting(false);
    graphics->EnableDepthTest(false);
}

void KxOpMeasureTool::RenderOverlay(KxOpKernelToolViewer* viewer) {
    KxOglGraphics* graphics = viewer->graphics;
    if (!graphics) return;
    if (!m_points.empty()) {
        PrepareOverlay(graphics);
        KxOpMeasureWindowRenderer renderer(graphics, viewer);
        DrawMeasurement(viewer, &renderer, true);
    }
    if (m_hoverValid) RenderHover(viewer);
}

// Labels are made and placed before anything is drawn, since their overlap decides whether they
// stay separate or become one stack. They are handed to the renderer last, after lines and
// anchors, so that the text is not crossed by them.
void KxOpMeasureTool::DrawMeasurement(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer,
                                      bool withComponents) {
    std::vector<KxOpMeasureLabelRef> labels;
    if (KxOpMeasureLabelRef result = MakeResultLabel(viewer)) labels.push_back(std::move(result));
    if (withComponents) DrawComponents(viewer, renderer, &labels);
    // One overlapping pair is enough to stack all the labels, even those that were clear of the
    // others. Both loops stop at the first hit.
    bool overlap = false;
    for (size_t i = 0; i < labels.size() && !overlap; ++i)
        for (size_t j = i + 1; j < labels.size() && !overlap; ++j)
            overlap = LabelsOverlap(*labels[i], *labels[j]);
    if (overlap) {
        // The last label added lies lowest, so the result ends on top.
        const KxOpMeasureSettings& settings = GetSettings();
        auto stack =
            std::make_shared<KxOpMeasureStackLabel>(settings.stackSpacing, settings.stackEqualise != 0);
        for (auto it = labels.rbegin(); it != labels.rend(); ++it) stack->Add(*it);
        labels.clear();
        // The stack takes the place the result label would have had, computed from its combined
        // size. If it cannot be placed, the list stays empty and the lines and anchors appear
        // without text.
        if (PlaceResultLabel(viewer, stack.get(), m_points.data(), GetPointCount(), m_mode))
            labels.push_back(std::move(stack));
    }
    DrawLines(viewer, renderer);
    DrawAnchors(viewer, renderer);
    for (const KxOpMeasureLabelRef& label : labels) renderer->DrawLabel(label);
}

// Splits the segment between the first two points into three axis-parallel legs: path[0] to
// path[1] runs along Z, then Y, then X to path[3]. The caller must make sure that two points
// exist. The axes are those of the sheet when m_sheet is not the identity, and components receives
// the absolute leg lengths.
void KxOpMeasureTool::ComputeComponentPath(KxOpKernelToolViewer* viewer, KxLVec3f path[4],
                                           KxLVec3f* components) const {
    KxLVec3f a = m_points[0];
    KxLVec3f b = m_points[1];
    KxLVec3f up;
    viewer->GetModelUpVector(&up);
    const KxLVec3f down = MeasureSub(a, b);
    // The path starts at the end that lies higher along the model's up vector, whichever was
    // picked first, so swapping the two points gives the same path unless both are equally high.
    if (KxLVec3fDot(&up, &down) < 0) std::swap(a, b);
    path[0] = a;
    path[3] = b;
    // The outer ends were stored before this mapping and stay in scene coordinates. Only the
    // working copies move into sheet coordinates, where the legs are parallel to the axes.
    if (!m_sheetIdentity) {
        a = KxOpMapSheetPoint(m_sheet, a);
        b = KxOpMapSheetPoint(m_sheet, b);
    }
    const KxLVec3f k = MeasureSub(b, a);
    // With a = (1, 2, 5) and b = (4, 6, 0), k is (3, 4, -5). The corners become (1, 2, 0) and (1,
    // 6, 0), and the sizes are 3, 4 and 5.
    path[1] = {a.x, a.y, a.z + k.z};
    path[2] = {b.x - k.x, b.y, b.z};
    *components = {std::fabs(k.x), std::fabs(k.y), std::fabs(k.z)};
    if (m_sheetIdentity) return;
    KxLMatrix3f back;
    // The two inner corners were computed in sheet coordinates, so they need the inverse mapping
    // to join the unmapped ends. The sizes are left as measured on the sheet.
    KxLMatrix3fInverse(&m_sheet, &back);
    path[1] = KxOpMapSheetPoint(back, path[1]);
    path[2] = KxOpMapSheetPoint(back, path[2]);
}

// Adds the component labels to the caller's list instead of drawing them, so that DrawMeasurement
// can test them against the result label. The dashed legs are drawn at once.
void KxOpMeasureTool::DrawComponents(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer,
                                     std::vector<KxOpMeasureLabelRef>* labels) {
    if (!KxOpGlobalProps::GetShowXyzInScene() || GetPointCount() != 2 ||
        (m_mode != eKxOpMeasurePointToPoint && m_mode != eKxOpMeasurePointToPoints))
        return;
    KxLVec3f path[4];
    KxLVec3f size;
    ComputeComponentPath(viewer, path, &size);
    const double values[3] = {size.x, size.y, size.z};
    // X runs corner 2 to b, Y corner 1 to corner 2, Z a to corner 1.
    const int32_t from[3] = {2, 1, 0};
    // MakeComponentLabel returns null for a size of 0, so a flat measurement contributes fewer
    // than three labels.
    for (int32_t axis = 0; axis < 3; ++axis) {
        KxOpMeasureLabelRef label =
            MakeComponentLabel(viewer, values[axis], kMeasureAxisNames[axis], kMeasureAxisColours[axis],
                               path[from[axis]], path[from[axis] + 1]);
        if (label) labels->push_back(std::move(label));
    }
    if (KxOglGraphics* graphics = viewer->graphics) graphics->SetLineWidth(float(viewer->GetPixelScale()));
    for (int32_t axis = 0; axis < 3; ++axis) {
        // A component that is the only one lies on the measured line; one of 0 has no length.
        const bool alone = values[(axis + 1) % 3] == 0 && values[(axis + 2) % 3] == 0;
        // Sizes 3, 0, 0 draw no leg, because X alone would repeat the measured line, although its
        // label was made above. Sizes 3, 4, 0 draw X and Y.
        if (alone || values[axis] == 0) continue;
        renderer->DrawLine(path[from[axis]], path[from[axis] + 1], kMeasureAxisColours[axis], true, kDashed);
    }
}

void KxOpMeasureTool::DrawLines(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer) {
    // Set again here because DrawComponents may have left the width at its own thinner or thicker
    // value.
    if (KxOglGraphics* graphics = viewer->graphics)
        graphics->SetLineWidth(float(KxOpGlobalProps::GetMeasureLineThickness()));
    const int32_t n = GetPointCount();
    // The size test comes before the element access, as m_constraints may hold fewer than two
    // entries. When this is true, the plain segments are skipped and DrawConstrainedSegment draws
    // the pair instead.
    const bool constrained300 =
        m_mode == eKxOpMeasurePointToPoint && m_constraints.size() > 1 && m_constraints[1];
    for (int32_t i = 1; i < n; ++i) {
        if (constrained300) break;
        // Pairs 1-2, 3-4, ...: a segment ending at an odd-numbered point joins no pair.
        if (m_mode == eKxOpMeasureSum && (i + 1) % 2) continue;
        renderer->DrawLine(m_points[size_t(i - 1)], m_points[size_t(i)], GetPointColour(i), false, kSolid);
    }
    // The loop above has already drawn both legs, so only the arc around the middle point is left.
    if (m_mode == eKxOpMeasureAngle && n == 3) {
        KxLVec3f start;
        KxLVec3f end;
        KxLVec3f axis;
        ComputeArc(viewer, &start, &end, &axis);
        renderer->DrawArc(m_points[1], start, end, axis, GetPointColour(0));
    }
    // Closes the outline back to the first point. With two points the closing line would just
    // retrace the only segment.
    if (m_mode == eKxOpMeasureArea && n >= 3)
        renderer->DrawLine(m_points[size_t(n - 1)], m_points[0], GetPointColour(0), true, kSolid);
    if (constrained300 && n == 2) DrawConstrainedSegment(renderer);
}

// The second point is the vertex. The radius is the world size of kArcPixels at the vertex, but
// never more than the shorter leg, so the arc's ends stay on the legs when zoomed out. The axis is
// the unit cross product of the legs, perpendicular to both, about which the first leg turns
// towards the second.
void KxOpMeasureTool::ComputeArc(KxOpKernelToolViewer* viewer, KxLVec3f* start, KxLVec3f* end,
                                 KxLVec3f* axis) {
    const KxLVec3f& vertex = m_points[1];
    const KxLVec3f u = MeasureSub(m_points[0], vertex);
    const KxLVec3f v = MeasureSub(m_points[2], vertex);
    *axis = KxLVec3fUnitOf(KxLVec3fCrossOf(u, v));
    const double radius =
        std::fmin(std::fmin(KxLVec3fLength(&u), KxLVec3fLength(&v)), viewer->PixelSizeAt(vertex, kArcPixels));
    *start = MeasureAlong(vertex, KxLVec3fUnitOf(u), radius);
    *end = MeasureAlong(vertex, KxLVec3fUnitOf(v), radius);
}

// Gives the same solid and dashed pair that RenderHover draws under a constraint, with m_lastRaw
// in place of the hover point.
void KxOpMeasureTool::DrawConstrainedSegment(KxOpMeasureRenderer* renderer) {
    const KxLVec3f colour = GetPointColour(1);
    renderer->DrawLine(m_points[0], m_points[1], colour, false, kSolid);
    renderer->DrawLine(m_points[1], m_lastRaw, colour, true, kDashed);
}

void KxOpMeasureTool::DrawAnchors(KxOpKernelToolViewer* viewer, KxOpMeasureRenderer* renderer) {
    const double size = kAnchorSize * viewer->GetPixelScale();
    const int32_t style = GetAnchorStyle();
    for (int32_t i = 0; i < GetPointCount(); ++i)
        renderer->DrawAnchor(m_points[size_t(i)], size, GetPointColour(i), style);
    // The centre-line label is pushed away from the opposite point, so it needs exactly two
    // points, and 1 - i below is the index of the other one.
    if (GetPointCount() != 2) return;
    for (int32_t i = 0; i < 2; ++i) {
        // Bit 0 of a point's flags asks for the centre-line label.
        if (!(m_flags[size_t(i)] & 1)) continue;
        const KxOglTextFont* font = &viewer->GetRedlineTextFont();
        const bool symbol = viewer->graphics && viewer->graphics->CanDrawText(font, kMeasureCentreLine);
        KxOpMeasureLabelRef label =
            MakeTextLabel(viewer, font, symbol ? kMeasureCentreLine : u"CL", nullptr, false,
                          kMeasureCentreLineMargin, {1, 1, 1}, KxOpGlobalProps::GetMeasureLineColour(), true);
        KxLVec3f p;
        KxLVec3f o;
        // Both ends must project to the window, as the direction between them decides where the
        // label goes. Otherwise this point gets no label, and the loop goes on to the other.
        if (!viewer->WorldToWindow(m_points[size_t(i)], &p, false, false) ||
            !viewer->WorldToWindow(m_points[size_t(1 - i)], &o, false, false))
            continue;
        PlaceAtCentreLine(viewer, label.get(), {p.x, p.y}, {o.x, o.y});
        renderer->DrawLabel(label);
    }
}

void KxOpMeasureTool::RenderHover(KxOpKernelToolViewer* viewer) {
    KxOglGraphics* graphics = viewer->graphics;
    if (!graphics) return;
    PrepareOverlay(graphics);
    // The marker is drawn twice, first 3 wide in white and then 1 wide in black, which leaves a
    // light rim that keeps it visible on dark and light models. The order matters: reversed, the
    // white would cover the black.
    if (GetSettings().showSnapMarker) {
        DrawSnapMarker(viewer, m_hoverPoint, m_hoverNormal, m_snapKind, {1, 1, 1}, 3.0f);
        DrawSnapMarker(viewer, m_hoverPoint, m_hoverNormal, m_snapKind, {0, 0, 0}, 1.0f);
    }
    KxLVec3f target;
    if (!viewer->WorldToWindow(m_hoverPoint, &target, false, false)) return;
    if (m_brackets && !m_zoomed) {
        int32_t width = 0;
        int32_t height = 0;
        viewer->GetWindowSize(&width, &height);
        const double hx = width * m_zoomFactor;
        const double hy = height * m_zoomFactor;
        const double length = kBracketLength * viewer->GetPixelScale();
        graphics->SetLineWidth(1.0f);
        graphics->SetColour(kBracketGrey, 1.0);
        // Bit 0 of corner picks the side in x and bit 1 the side in y. The arms run back towards
        // the target: with hx = 80 and length 6, corner 0 sits 80 left of it and its horizontal
        // arm ends 74 left.
        for (int32_t corner = 0; corner < 4; ++corner) {
            const double sx = corner & 1 ? 1 : -1;
            const double sy = corner & 2 ? 1 : -1;
            const KxLVec2f c = {target.x + sx * hx, target.y + sy * hy};
            graphics->DrawLine2D(c, {c.x - sx * length, c.y});
            graphics->DrawLine2D(c, {c.x, c.y - sy * length});
        }
    }
    // No preview follows when the angle has its three points or the distance its two, on a
    // restart, or while a constraint is waiting. With no points yet, only a plane constraint has
    // something to show.
    const int32_t n = GetPointCount();
    if ((m_mode == eKxOpMeasureAngle && n > 2) || (m_mode == eKxOpMeasurePointToPoint && n == 2) ||
        m_restart || (n == 0 && m_constraint.kind != KxOpMeasureConstraint::ePlane) ||
        m_constraintState == eConstraintWaiting)
        return;
    KxOpMeasureWindowRenderer renderer(graphics, viewer);
    const KxLVec3f colour = GetConstraintColour(m_constraint.kind);
    // The case n == 0 has to be tested first, since back() on an empty vector is undefined. The
    // hover point then acts as its own anchor.
    const KxLVec3f anchor = n == 0                                ? m_hoverPoint
                            : m_mode == eKxOpMeasurePointToPoints ? m_points[0]
                                                                  : m_points.back();
    const KxLVec3f end = m_constraint.Apply(anchor, m_hoverPoint);
    // In a sum, an even count means that no pair is open, so the next point starts a new one and
    // no line may join it to the last. Only the offset from the constrained position to the hover
    // point is shown.
    if (n == 0 || (m_mode == eKxOpMeasureSum && n % 2 == 0)) {
        renderer.DrawLine(end, m_hoverPoint, colour, true, kDashed);
        return;
    }
    // Under a constraint the solid line ends where the point would land, and the dashed one leads
    // on to the hover point. The area's closing line also starts from the constrained end.
    if (m_constraint.kind != KxOpMeasureConstraint::eNone) {
        renderer.DrawLine(anchor, end, colour, false, kSolid);
        renderer.DrawLine(end, m_hoverPoint, colour, true, kDashed);
        if (m_mode == eKxOpMeasureArea) renderer.DrawLine(end, m_points[0], colour, true, kDashed);
    } else {
        renderer.DrawLine(anchor, m_hoverPoint, colour, false, kSolid);
        if (m_mode == eKxOpMeasureArea) renderer.DrawLine(m_points[0], m_hoverPoint, colour, true, kDashed);
    }
    if (m_mode == eKxOpMeasurePointToPoint) renderer.DrawLabel(MakeHoverLabel(viewer, anchor, end));
}

void KxOpMeasureTool::DrawSnapMarker(KxOpKernelToolViewer* viewer, const KxLVec3f& target,
                                     const KxLVec3f& direction, int32_t snapKind, const KxLVec3f& colour,
                                     float lineWidth) {
    KxOglGraphics* graphics = viewer->graphics;
    KxLVec3f s;
    if (!graphics || !viewer->WorldToWindow(target, &s, false, false)) return;
    graphics->SetLineWidth(lineWidth);
    graphics->SetColour(colour, 1.0);
    const double m = GetSettings().markerSize;
    switch (snapKind) {
        case eSnapOnLine:
        case eSnapSurfaceEdge: {
            KxLVec3f tip;
            // The direction is projected by way of a second world point, and only its heading in
            // the window is kept. The tick therefore reaches m to each side of the target,
            // whatever the zoom.
            if (!viewer->WorldToWindow(MeasureAlong(target, direction, m), &tip, false, false)) return;
            const KxLVec3f d = KxLVec3fUnitOf({tip.x - s.x, tip.y - s.y, 0});
            graphics->DrawLine2D({s.x - d.x * m, s.y - d.y * m}, {s.x + d.x * m, s.y + d.y * m});
            break;
        }
        case eSnapSurfaceVertex:
            graphics->DrawLine2D({s.x - m, s.y - m}, {s.x + m, s.y + m});
            graphics->DrawLine2D({s.x + m, s.y - m}, {s.x - m, s.y + m});
            break;
        case eSnapSurface: {
            const KxLVec3f normal = KxLVec3fUnitOf(direction);
            // The helper axis must not be nearly parallel to the normal, or the cross product
            // would shrink towards zero. For the normal (0, 0, 1) it is X, which gives u = (0, 1,
            // 0) and v = (-1, 0, 0).
            const KxLVec3f other = std::fabs(normal.x) < 0.9 ? KxLVec3f{1, 0, 0} : KxLVec3f{0, 1, 0};
            const KxLVec3f u = KxLVec3fUnitOf(KxLVec3fCrossOf(normal, other));
            const KxLVec3f v = KxLVec3fCrossOf(normal, u);
            const double w = viewer->PixelSizeAt(target, kArcPixels);
            // The corners go round the square in order, so that joining each to the next, and the
            // last to the first, draws its edges and not its diagonals.
            const double signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            KxLVec2f corners[4];
            for (int32_t i = 0; i < 4; ++i) {
                KxLVec3f world = MeasureAlong(MeasureAlong(target, u, signs[i][0] * w), v, signs[i][1] * w);
                KxLVec3f window;
                // All corners are projected before the first line is drawn, so a failure leaves no
                // partial square.
                if (!viewer->WorldToWindow(world, &window, false, false)) return;
                corners[i] = {window.x, window.y};
            }
            for (int32_t i = 0; i < 4; ++i) graphics->DrawLine2D(corners[i], corners[(i + 1) % 4]);
            break;
        }
        case eSnapPoint:
        case eSnapLineVertex:
        case eSnapLineMiddle:
        case eSnapArcCentre:
            // The circle has a fixed radius and does not follow the markerSize setting that the
            // tick and the cross use.
            graphics->DrawCircle2D({s.x, s.y}, kPointMarkerRadius, false);
            break;
        default:
            break;
    }
}
