// How each redline shape draws itself through the graphics interface, in redline coordinates.
#include <cmath>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "kernel/kernel_viewer.h"
#include "runtime/format.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "tools/redline.h"
#include "tools/redline_view_space.h"

namespace {

constexpr int32_t kRedlineCurveSegments = 32;
constexpr float kTagLeaderWidth = 3.0f;
constexpr double kTagBackgroundAlpha = 0.8;

// A window without area shows nothing, and the conversions through it would divide by 0.
bool HasArea(KxOpKernelViewer& viewer) {
    int32_t width = 0, height = 0;
    viewer.GetWindowSize(&width, &height);
    return width > 0 && height > 0;
}

KxLVec3f ColourOf(const KxOpRedline& shape) {
    return {shape.colour[0], shape.colour[1], shape.colour[2]};
}

// Stipple, width and colour at alpha 1: every stroke's state.
void SetStroke(KxOglGraphics& graphics, const KxOpRedline& shape) {
    graphics.SetLineStipple(1, shape.pattern);
    graphics.SetLineWidth(float(shape.thickness));
    graphics.SetColour(ColourOf(shape), 1.0);
}

// The font's line spacing in pixels; 0 when the graphics cannot measure it.
double RedlineFontHeight(KxOglGraphics& graphics, const KxOglTextFont& font) {
    int32_t descent = 0, ascent = 0;
    if (!graphics.GetFontMetrics(&font, &descent, &ascent)) return 0.0;
    return double(ascent) + double(descent);
}

}  // namespace

void KxOpRedlineLine::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    if (!HasArea(viewer)) return;
    SetStroke(graphics, *this);
    graphics.DrawLine2D(start, end);
}

void KxOpRedlineBox::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    if (!HasArea(viewer)) return;
    SetStroke(graphics, *this);
    graphics.DrawRectangle2D(start, end, false);
}

void KxOpRedlineEllipse::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    if (!HasArea(viewer)) return;
    SetStroke(graphics, *this);
    // Signed half sizes: the curve passes through both corners' sides whichever way round they are.
    const double hx = (end.x - start.x) / 2.0;
    const double hy = (end.y - start.y) / 2.0;
    graphics.DrawEllipse2D({start.x + hx, start.y + hy}, hx, hy, false, kRedlineCurveSegments);
}

void KxOpRedlinePath::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    if (points.size() < 2 || !HasArea(viewer)) return;
    SetStroke(graphics, *this);
    KxUPtrVector<KxLVec2f> strip;
    strip.Reserve(int32_t(points.size()));
    // The graphics only reads the points through the vector.
    for (const KxLVec2f& p : points) strip.PushBack(const_cast<KxLVec2f*>(&p));
    graphics.DrawPolyline2D(strip);
}

void KxOpRedlineCloud::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    const size_t count = points.size();
    if (count < 2 || !HasArea(viewer)) return;
    SetStroke(graphics, *this);
    // Vertex, bulge, next vertex: with an even count the last arc ends at point 0 and closes it.
    for (size_t i = 0; i + 1 < count; i += 2)
        graphics.DrawQuadraticCurve2D(points[i], points[i + 1], points[(i + 2) % count],
                                      kRedlineCurveSegments);
}

void KxOpRedlineArrow::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    if (!HasArea(viewer)) return;
    graphics.SetLineStipple(1, pattern);
    graphics.SetLineWidth(float(thickness));
    const std::array<KxLVec2f, 4> head = KxOpRedlineArrowHead(start, end, thickness, viewer);
    graphics.SetColour(ColourOf(*this), 1.0);
    // The head covers the shaft's end whatever the depth buffer holds there.
    graphics.EnableDepthTest(false);
    graphics.DrawLine2D(start, head[0]);
    graphics.DrawTriangle2D(end, head[1], head[2], true);
    graphics.DrawTriangle2D(end, head[2], head[3], true);
    graphics.EnableDepthTest(true);
}

void KxOpRedlineTag::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    if (!HasArea(viewer)) return;
    const double k = (labelBox.max.y - labelBox.min.y) / 2.0;
    const KxLBox2f padded{{labelBox.min.x - k, labelBox.min.y - k}, {labelBox.max.x + k, labelBox.max.y + k}};
    const KxLVec3f background = KxOpRedlineContrastColour(colour);
    graphics.SetLineStipple(1, pattern);
    graphics.SetLineWidth(kTagLeaderWidth);
    const KxLVec2f corner = KxOpRedlineNearestCorner(padded, anchor);
    graphics.SetColour(ColourOf(*this), 1.0);
    graphics.DrawLine2D(anchor, corner);
    graphics.SetLineWidth(1.0f);
    graphics.SetColour(background, kTagBackgroundAlpha);
    graphics.DrawRectangle2D(padded.min, padded.max, true);
    graphics.SetColour(ColourOf(*this), 1.0);
    graphics.DrawRectangle2D(padded.min, padded.max, false);
    char16_t label[24];
    KxUSysSnwprintf(label, 24, u"%I64u", id);
    graphics.DrawBitmapText3D(&viewer.GetRedlineTextFont(), label,
                              {labelPosition.x, labelPosition.y, KxOpRedlineDrawDepth}, 0, 0);
}

void KxOpRedlineText::Draw(KxOglGraphics& graphics, KxOpKernelViewer& viewer) const {
    std::vector<KxOpRedlineTextLine> lines;
    KxOpRedlineSplitLines(text.GetData(), &lines);
    // A damaged scale gives no projection to draw in.
    if (lines.empty() || !std::isfinite(scale) || scale == 0.0 || !HasArea(viewer)) return;
    graphics.SetColour(ColourOf(*this), 1.0);
    // One unit is one pixel at the zoom the text was placed at, the origin at the text's position.
    const KxLVec3f origin = KxOpRedlineGetOrigin(viewer, world3d);
    KxOpRedlineSetProjection(viewer, {origin.x - position.x, origin.y - position.y, origin.z}, 1.0 / scale);
    const KxOglTextFont& font = viewer.GetRedlineTextFont();
    const double height = RedlineFontHeight(graphics, font);
    KxUString line;
    for (size_t k = 0; k < lines.size(); ++k) {
        line.AssignN(text.GetData() + lines[k].start, lines[k].length);
        graphics.DrawBitmapText3D(&font, line.GetData() ? line.GetData() : u"",
                                  {0.0, 0.0 - double(k) * height, KxOpRedlineDrawDepth}, 0, 0);
    }
    KxOpRedlineBeginDraw(viewer, world3d);
}
