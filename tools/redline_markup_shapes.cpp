// How each redline shape writes itself as SVG elements with its description beside them, every
// point and width times the caller's scale x.
#include <cmath>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "kernel/kernel_viewer.h"
#include "runtime/string.h"
#include "tools/redline.h"
#include "tools/redline_markup.h"
#include "tools/redline_view_space.h"

namespace {

constexpr const char* kInherit = "inherit";

KxLVec2f Scaled(const KxLVec2f& p, double x) {
    return {p.x * x, p.y * x};
}

double StrokeWidth(KxOpRedlineMarkupWriter& writer, const KxOpRedline& shape, double x) {
    // The result is in the writer's units: a thickness of 3 at scale 2 and stroke scale 0.25 gives
    // 1.5.
    return writer.GetStrokeScale() * shape.thickness * x;
}

// "stroke", "stroke-width", "stroke-dasharray" with k = x and "fill" none.
void SetStrokeAttributes(KxOpRedlineMarkupWriter& writer, const KxOpRedline& shape, double x) {
    writer.SetColourAttribute("stroke", shape.colour);
    writer.SetRealAttribute("stroke-width", StrokeWidth(writer, shape, x));
    // The writer multiplies by the stroke scale itself, so x alone is passed; passing the product
    // would apply that scale twice.
    writer.SetDashArray("stroke-dasharray", shape.pattern, x);
    writer.SetStringAttribute("fill", "none");
}

// The description's opening: its metadata, the element of the type, and the stroke's width,
// colour and opacity.
void BeginDescription(KxOpRedlineMarkupWriter& writer, const char* type, const KxOpRedline& shape, double x) {
    // Two elements are opened and the inner one is left open for the caller's own attributes, to
    // be closed by EndDescription. Attributes go to the innermost open element, so the shape's own
    // must be set before this call.
    writer.BeginMetadata();
    writer.BeginMarkupElement(type);
    writer.SetRealAttribute("stroke-width", StrokeWidth(writer, shape, x));
    writer.SetColourAttribute("stroke-color", shape.colour);
    writer.SetIntegerAttribute("stroke-opacity", 1);
}

void EndDescription(KxOpRedlineMarkupWriter& writer) {
    // Inner element first, the reverse of the opening order.
    writer.EndElement("markup_element");
    writer.EndElement("metadata");
}

// Shapes other than lines end their description with their rotation, always 0.
void EndRotatedDescription(KxOpRedlineMarkupWriter& writer) {
    writer.SetIntegerAttribute("rotation", 0);
    EndDescription(writer);
}

// A cloud's or a path's: "d" from the first point through the command over the others (only
// when there are others, so the path data stays valid), the first point again when closing; and
// the description of the points' bounds (of every stride-th point) and every point.
void WritePointShape(KxOpRedlineMarkupWriter& writer, const KxOpRedline& shape,
                     const std::vector<KxLVec2f>& source, double x, bool cloud) {
    // The scaled copy serves the path data, the bounds and the list of locations, so the three
    // agree.
    std::vector<KxLVec2f> p(source.size());
    for (size_t i = 0; i < source.size(); ++i) p[i] = Scaled(source[i], x);
    const int32_t n = int32_t(p.size());
    if (n >= 1) {
        writer.AppendPathMoveTo(false);
        writer.AppendPathPoints(p.data(), 1);
    }
    if (n >= 2) {
        // A quadratic command reads its points in pairs, control point then end point. A cloud
        // thus has its vertices at even indices and its control points at odd ones, while a
        // freehand path is a plain polyline.
        if (cloud)
            writer.AppendPathQuadTo(false);
        else
            writer.AppendPathLineTo(false);
        writer.AppendPathPoints(p.data() + 1, n - 1);
        // With an even count the last point is a control point that still lacks its end, and the
        // first point supplies it. Six points give five after the move, plus the first again:
        // three full pairs. An odd count already ends on a vertex and is left as it is.
        if (cloud && n % 2 == 0) writer.AppendPathPoints(p.data(), 1);
    }
    BeginDescription(writer, cloud ? "cloud" : "freehand", shape, x);
    writer.SetStringAttribute("fill", "none");
    // The stride of 2 skips a cloud's control points, which can lie outside its vertices. Position
    // is then the centre of the bounds, not a corner.
    const KxLBox2f bounds = KxOpRedlinePointBounds(p.data(), n, cloud ? 2 : 1);
    writer.SetPointAttribute("position",
                             {(bounds.min.x + bounds.max.x) * 0.5, (bounds.min.y + bounds.max.y) * 0.5});
    writer.SetPointAttribute("size", {bounds.max.x - bounds.min.x, bounds.max.y - bounds.min.y});
    writer.SetIntegerAttribute("rotation", 0);
    // Control points are listed too, in stored order and without the repeated closing point.
    for (const KxLVec2f& point : p) writer.AppendPointToList("locations", point);
    EndDescription(writer);
    // Closes the element that the calling WriteMarkup opened, so the callers must not close it
    // again.
    writer.EndElement("path");
}

}  // namespace

void KxOpRedlineLine::WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer&, double x) const {
    writer.BeginLine(kInherit, Scaled(start, x), Scaled(end, x));
    // Comes before the description, because from there on attributes would land on the inner
    // element.
    SetStrokeAttributes(writer, *this, x);
    BeginDescription(writer, "line", *this, x);
    writer.SetStringAttribute("fill", "none");
    writer.SetPointAttribute("start", Scaled(start, x));
    writer.SetPointAttribute("end", Scaled(end, x));
    EndDescription(writer);
    writer.EndElement("line");
}

void KxOpRedlineArrow::WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer,
                                   double x) const {
    const KxLVec2f tail = Scaled(start, x), tip = Scaled(end, x);
    writer.BeginGroup(kInherit);
    // In a group the description comes before the drawn parts and is closed before them, so it
    // describes the arrow as a whole and not the shaft.
    BeginDescription(writer, "arrow", *this, x);
    writer.SetPointAttribute("head", tip);
    writer.SetPointAttribute("tail", tail);
    EndRotatedDescription(writer);
    // The head is built from points already scaled, and its thickness is scaled and cut to a whole
    // number to match: 1.5 at scale 1.5 is 2.25 and gives 2.
    const std::array<KxLVec2f, 4> head = KxOpRedlineArrowHead(tail, tip, std::trunc(thickness * x), viewer);
    // The shaft stops at the first point of the head's result instead of the tip; the polygon
    // covers the rest.
    writer.BeginLine(kInherit, tail, head[0]);
    SetStrokeAttributes(writer, *this, x);
    writer.EndElement("line");
    const KxLVec2f polygon[4] = {tip, head[1], head[2], head[3]};
    writer.BeginPolygon(kInherit, polygon, 4);
    writer.SetColourAttribute("fill", colour);
    writer.SetIntegerAttribute("fill-opacity", 1);
    // The head is filled and has no outline, so the stipple and stroke width affect the shaft
    // alone.
    writer.SetStringAttribute("stroke", "none");
    writer.EndElement("polygon");
    writer.EndElement("g");
}

void KxOpRedlineBox::WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer&, double x) const {
    // Not reordered: a second corner left of or below the first gives a negative size.
    const KxLVec2f position = Scaled(start, x);
    // The difference is scaled, which keeps its sign: from x = 3 to x = 1 at scale 2 the width is
    // -4.
    const KxLVec2f size{(end.x - start.x) * x, (end.y - start.y) * x};
    writer.BeginRect(kInherit, position, size);
    SetStrokeAttributes(writer, *this, x);
    BeginDescription(writer, "rectangle", *this, x);
    // The dash pattern is repeated within a box's description, in addition to the one on the
    // rectangle itself.
    writer.SetDashArray("stroke-dasharray", pattern, x);
    writer.SetStringAttribute("fill-color", "#000000");
    // The opacity of 0 makes the black fill invisible, so the description agrees with the "none"
    // on the rectangle.
    writer.SetIntegerAttribute("fill-opacity", 0);
    writer.SetPointAttribute("position", position);
    writer.SetPointAttribute("size", size);
    EndRotatedDescription(writer);
    writer.EndElement("rect");
}

void KxOpRedlineEllipse::WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer&, double x) const {
    const KxLVec2f centre{x * (start.x + end.x) / 2.0, x * (start.y + end.y) / 2.0};
    // Corners may be stored in either order, and SVG does not allow negative radii, hence the
    // absolute values. Corners (3,1) and (1,2) at scale 2 give the centre (4,3), the size (4,2)
    // and the radii 2 and 1.
    const KxLVec2f d{std::fabs(x * (start.x - end.x)), std::fabs(x * (start.y - end.y))};
    writer.BeginEllipse(kInherit, centre, d.x / 2.0, d.y / 2.0);
    SetStrokeAttributes(writer, *this, x);
    BeginDescription(writer, "ellipse", *this, x);
    writer.SetStringAttribute("fill", "none");
    // The stored corner, unscaled, beside the scaled size.
    writer.SetPointAttribute("position", start);
    writer.SetPointAttribute("size", d);
    EndRotatedDescription(writer);
    writer.EndElement("ellipse");
}

void KxOpRedlineCloud::WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer&, double x) const {
    writer.BeginPath(kInherit);
    SetStrokeAttributes(writer, *this, x);
    WritePointShape(writer, *this, points, x, true);
}

void KxOpRedlinePath::WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer&, double x) const {
    writer.BeginPath(kInherit);
    writer.SetColourAttribute("stroke", colour);
    writer.SetRealAttribute("stroke-width", StrokeWidth(writer, *this, x));
    // The stroke attributes are written out here because the dash factor is 1 and not x;
    // SetStrokeAttributes would stretch the dashes with the scale.
    writer.SetDashArray("stroke-dasharray", pattern, 1.0);
    writer.SetStringAttribute("fill", "none");
    WritePointShape(writer, *this, points, x, false);
}

void KxOpRedlineText::WriteMarkup(KxOpRedlineMarkupWriter& writer, KxOpKernelViewer& viewer, double x) const {
    // The text's own scale and the caller's combine into one factor for font size and line
    // distance; positions take x alone.
    const double f = x * scale;
    const double s = writer.GetStrokeScale();
    const KxOglTextFont& textFont = viewer.GetRedlineTextFont();
    KxOpRedlineMarkupFont font;
    font.weight = textFont.weight;
    font.italic = textFont.italic;
    KxLVec2f q = position;
    int32_t descent = 0, ascent = 0;
    // Without graphics or metrics the height stays 0: the font size and the line offsets are then
    // 0 and the position is not shifted.
    if (viewer.graphics && viewer.graphics->GetFontMetrics(&textFont, &descent, &ascent)) {
        font.height = double(ascent) + double(descent);
        // Raises the baseline by the descent. The shift is added before the scaling by x: y = 1
        // with a descent of 2 and a stroke scale of 0.25 becomes 1.5, and 3 at scale 2.
        q.y += s * descent;
    }
    writer.BeginText(kInherit, font, Scaled(q, x), f);
    writer.SetColourAttribute("fill", colour);
    // Opened by hand instead of through BeginDescription, which would also write a stroke width,
    // and a text has none here.
    writer.BeginMetadata();
    writer.BeginMarkupElement("text");
    writer.SetColourAttribute("stroke-color", colour);
    writer.SetIntegerAttribute("stroke-opacity", 1);
    writer.SetFontAttributes(font, f);
    writer.SetPointAttribute("position", Scaled(q, x));
    EndRotatedDescription(writer);
    std::vector<KxOpRedlineTextLine> lines;
    KxOpRedlineSplitLines(text.GetData(), &lines);
    KxUString line;
    double offset = 0.0;
    for (const KxOpRedlineTextLine& span : lines) {
        // Lines are given as start and length within the text, so the text must stay unchanged
        // during the loop. Trimming works on the copy.
        line.AssignN(text.GetData() + span.start, span.length);
        line.TrimRight();
        if (line.GetLength() > 0) {
            writer.BeginTspan(kInherit);
            // Resetting x brings the line back to the left edge, since a tspan would otherwise go
            // on where the previous one ended.
            writer.SetIntegerAttribute("x", 0);
            writer.SetRealAttribute("y", offset);
            writer.WriteText(line.GetData());
            writer.EndElement("tspan");
        }
        // Advances for blank lines too, so they leave their gap although no tspan is written: with
        // a line step of 10, the third line stands at 20 even if the second is blank.
        offset += font.height * f;
    }
    writer.EndElement("text");
}
