// The conversions between pixels, normalised window positions and redline coordinates.
#include "tools/redline_view_space.h"

#include "graphics/opengl/graphics.h"
#include "graphics/text/text_font.h"
#include "kernel/kernel_viewer.h"
#include "math/matrix.h"
#include "math/rotation.h"
#include "runtime/string.h"
#include "scene/partition.h"
#include "viewer/camera.h"

namespace {

constexpr int32_t kSheetPlotMode = 1;

// The camera as redlines see it: its window one unit in front of the eye, two units deep.
KxNvCamera RedlineCamera(const KxNvCamera& camera) {
    // Works on a copy, so the viewer's own clipping distances stay as they are. With near at 1 the
    // redline plane is z = -1 in front of the eye, the depth used when points are converted.
    KxNvCamera copy = camera;
    copy.near = 1.0;
    copy.far = 2.0;
    return copy;
}

KxNvCamera CameraOf(KxOpKernelViewer& viewer) {
    KxNvCamera camera;
    viewer.GetCamera(&camera);
    return camera;
}

void SizeOf(KxOpKernelViewer& viewer, int32_t* width, int32_t* height) {
    *width = 0;
    *height = 0;
    // Both sizes are zeroed first, so a viewer that sets nothing counts as having no size.
    viewer.GetWindowSize(width, height);
}

double Ratio(double value, int32_t size) {
    // Without a size the result is 0 and not a division by zero.
    return size > 0 ? value / size : 0.0;
}

}  // namespace

bool KxOpRedlineIsSheet(KxOpKernelViewer& viewer) {
    return viewer.scene && viewer.scene->GetPlotMode() == kSheetPlotMode;
}

// A sheet takes precedence over world3d and uses the camera position directly. World redlines in
// an orthographic view use that position turned into the camera's own axes: an unrotated camera at
// (5, 0, 10) gives (5, 0, 0). In the remaining cases, perspective among them, the origin is zero.
KxLVec3f KxOpRedlineOriginOf(const KxNvCamera& camera, bool sheet, bool world3d) {
    if (sheet) return {camera.position.x, camera.position.y, 0.0};
    if (world3d && !camera.IsPerspective()) {
        KxLVec3f own;
        KxLRotationInverseRotateVector(&own, &camera.rotation, &camera.position);
        return {own.x, own.y, 0.0};
    }
    return {0.0, 0.0, 0.0};
}

KxLVec3f KxOpRedlineGetOrigin(KxOpKernelViewer& viewer, bool world3d) {
    return KxOpRedlineOriginOf(CameraOf(viewer), KxOpRedlineIsSheet(viewer), world3d);
}

// Moving the projection point shifts the whole volume by the origin: a centred window 4 units wide
// covers 3 to 7 instead of -2 to 2 when the origin's x is 5. On false the volume must not be used.
bool KxOpRedlineMakeViewVolume(const KxNvCamera& camera, bool sheet, bool world3d, KxLViewVolume* out) {
    if (!RedlineCamera(camera).GetViewVolume(out, camera.aspect)) return false;
    const KxLVec3f origin = KxOpRedlineOriginOf(camera, sheet, world3d);
    out->projectionPoint.x += origin.x;
    out->projectionPoint.y += origin.y;
    return true;
}

bool KxOpRedlineGetViewVolume(KxOpKernelViewer& viewer, bool world3d, KxLViewVolume* out) {
    return KxOpRedlineMakeViewVolume(CameraOf(viewer), KxOpRedlineIsSheet(viewer), world3d, out);
}

// The matrix takes the window to -1..1, which is then halved and shifted to 0..1, so the centre
// gives 0.5. Without a view volume the result is (0, 0).
KxLVec2f KxOpRedlineToNormalised(KxOpKernelViewer& viewer, const KxLVec2f& point, bool world3d) {
    KxLViewVolume volume;
    if (!KxOpRedlineGetViewVolume(viewer, world3d, &volume)) return {0.0, 0.0};
    KxLMatrix4f matrix, inverse;
    KxLViewVolumeGetMatrix(&volume, &matrix, &inverse);
    const KxLVec3f p{point.x, point.y, -1.0};
    KxLVec3f q;
    KxLMatrix4fTransformPoint(&q, &p, &matrix);
    return {(q.x + 1.0) * 0.5, (q.y + 1.0) * 0.5};
}

KxLVec2f KxOpRedlineFromNormalised(KxOpKernelViewer& viewer, const KxLVec2f& uv, bool world3d) {
    KxLViewVolume volume;
    if (!KxOpRedlineGetViewVolume(viewer, world3d, &volume)) return {0.0, 0.0};
    KxLMatrix4f matrix, inverse;
    KxLViewVolumeGetMatrix(&volume, &matrix, &inverse);
    // Undoes the last step of KxOpRedlineToNormalised: 0.75 becomes 0.5. The -1 is the depth of
    // the near plane after projection here, whereas there it is a z before projection; both mean
    // the same plane because near is 1.
    const KxLVec3f p{2.0 * uv.x - 1.0, 2.0 * uv.y - 1.0, -1.0};
    KxLVec3f q;
    KxLMatrix4fTransformPoint(&q, &p, &inverse);
    return {q.x, q.y};
}

KxLVec2f KxOpRedlinePixelsToNormalised(KxOpKernelViewer& viewer, const KxLVec2f& pixel) {
    int32_t width, height;
    SizeOf(viewer, &width, &height);
    return {Ratio(pixel.x, width), Ratio(pixel.y, height)};
}

// In a window 64 pixels wide 0.25 gives 16. A size of 0 gives pixel 0, whatever the position.
KxLVec2f KxOpRedlineNormalisedToPixels(KxOpKernelViewer& viewer, const KxLVec2f& uv) {
    int32_t width, height;
    SizeOf(viewer, &width, &height);
    return {uv.x * width, uv.y * height};
}

KxLVec2f KxOpRedlineFromPixels(KxOpKernelViewer& viewer, int32_t px, int32_t py, bool world3d) {
    // No half pixel is added, so a pixel stands for its edge and not its centre: pixel 32 of 64
    // gives 0.5, the middle of the window.
    return KxOpRedlineFromNormalised(viewer, KxOpRedlinePixelsToNormalised(viewer, {double(px), double(py)}),
                                     world3d);
}

// The spans are indices into the text, so they are good just as long as it is. Empty lines in
// between are kept, but a final newline adds none: "a\n\nb" gives {0, 1}, {2, 0}, {3, 1}, and
// "a\n" gives {0, 1} alone. Null or empty text gives no lines.
void KxOpRedlineSplitLines(const char16_t* text, std::vector<KxOpRedlineTextLine>* lines) {
    lines->clear();
    if (!text) return;
    int32_t start = 0;
    int32_t i = 0;
    for (; text[i]; ++i) {
        if (text[i] != u'\n') continue;
        lines->push_back({start, i - start});
        start = i + 1;
    }
    if (i > start) lines->push_back({start, i - start});
}

KxLBox2f KxOpRedlineTextExtent(KxOpKernelViewer& viewer, const char16_t* text) {
    // Min above max marks the box as empty. It is returned like this when there is no graphics, no
    // line or nothing measurable.
    KxLBox2f extent{{1.0, 1.0}, {0.0, 0.0}};
    KxOglGraphics* graphics = viewer.graphics;
    std::vector<KxOpRedlineTextLine> lines;
    KxOpRedlineSplitLines(text, &lines);
    if (!graphics || lines.empty()) return extent;
    const KxOglTextFont& font = viewer.GetRedlineTextFont();
    int32_t descent = 0, ascent = 0;
    graphics->GetFontMetrics(&font, &descent, &ascent);
    const double lineHeight = double(ascent) + double(descent);
    double offset = 0.0;
    KxUString line;
    for (const KxOpRedlineTextLine& span : lines) {
        // A span does not end in a null, so it is copied before it is measured.
        line.AssignN(text + span.start, span.length);
        KxOglTextBox box{1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
        graphics->GetTextBox(&box, &font, line.GetData() ? line.GetData() : u"");
        const KxLBox2f moved{{box.minX, box.minY + offset}, {box.maxX, box.maxY + offset}};
        if (!KxLBox2fIsEmpty(&moved)) KxLBox2fExtendByBox(&extent, &moved);
        // Lines go downwards from the first at 0: with ascent 8 and descent 2 the second is at -10
        // and the third at -20. An empty line adds nothing to the box but still takes its height.
        offset -= lineHeight;
    }
    return extent;
}

KxLVec2f KxOpRedlineClampTextPosition(KxOpKernelViewer& viewer, const KxLVec2f& position,
                                      const char16_t* text) {
    const KxLBox2f e = KxOpRedlineTextExtent(viewer, text);
    if (KxLBox2fIsEmpty(&e)) return position;
    int32_t width, height;
    SizeOf(viewer, &width, &height);
    KxLVec2f p = position;
    // The order decides what stays visible if the text does not fit. The left edge is settled
    // after the right and the top after the bottom, so the start of the first line wins. For x
    // from 0 to 80 in a width of 64, p.x first becomes -16 and then 0.
    if (e.max.x + p.x > width) p.x = width - e.max.x;
    if (e.min.x + p.x < 0) p.x = -e.min.x;
    if (e.min.y + p.y < 0) p.y = -e.min.y;
    if (e.max.y + p.y > height) p.y = height - e.max.y;
    return p;
}

bool KxOpRedlineGetWindow(KxOpKernelViewer& viewer, double* left, double* right, double* bottom,
                          double* top) {
    const KxNvCamera camera = RedlineCamera(CameraOf(viewer));
    return camera.GetWindow(left, right, bottom, top, camera.aspect);
}

void KxOpRedlineSetProjection(KxOpKernelViewer& viewer, const KxLVec3f& origin, double scale) {
    KxOglGraphics* graphics = viewer.graphics;
    double l, r, b, t;
    if (!graphics || !KxOpRedlineGetWindow(viewer, &l, &r, &b, &t)) return;
    // Scales the window about its centre: -2..2 at scale 2 becomes -4..4. The origin's x and y are
    // scaled alike below, so coordinates multiplied by the scale land where the unscaled ones
    // would.
    const double width = (r - l) * scale;
    const double height = (t - b) * scale;
    const double left = (l + r - width) / 2.0;
    const double bottom = (b + t - height) / 2.0;
    if (CameraOf(viewer).IsPerspective())
        graphics->SetPerspective(left, left + width, bottom, bottom + height, 1.0, 2.0);
    else
        graphics->SetOrtho(left, left + width, bottom, bottom + height, 1.0, 2.0);
    graphics->SetDepth2D(KxOpRedlineDrawDepth);
    graphics->TranslateView({-origin.x * scale, -origin.y * scale, -origin.z});
}

void KxOpRedlineBeginDraw(KxOpKernelViewer& viewer, bool world3d) {
    KxOpRedlineSetProjection(viewer, KxOpRedlineGetOrigin(viewer, world3d), 1.0);
}

// The head is sized in pixels, 5 for each unit of thickness, so it looks the same at any zoom.
// With the tip at (0, 0) and h = (-1, 0), w is (0, 0.5) and the points are (-0.5, 0), (-1, 0.5),
// (-0.7, 0) and (-1, -0.5).
std::array<KxLVec2f, 4> KxOpRedlineArrowHead(const KxLVec2f& tail, const KxLVec2f& tip, double thickness,
                                             KxOpKernelViewer& viewer) {
    KxLVec2f d;
    KxLVec2fSetNormalised(&d, tail.x - tip.x, tail.y - tip.y);
    KxLVec2f pixel = KxOpRedlineNormalisedToPixels(viewer, KxOpRedlineToNormalised(viewer, tip, false));
    pixel.x += d.x * 5.0 * thickness;
    pixel.y += d.y * 5.0 * thickness;
    const KxLVec2f back =
        KxOpRedlineFromNormalised(viewer, KxOpRedlinePixelsToNormalised(viewer, pixel), false);
    // Just the difference from the tip is used, so an origin added in both conversions would
    // cancel out; that is why world3d can be false in each.
    const KxLVec2f h{back.x - tip.x, back.y - tip.y};
    const KxLVec2f w{h.y / 2.0, -h.x / 2.0};
    return {KxLVec2f{tip.x + 0.5 * h.x, tip.y + 0.5 * h.y}, KxLVec2f{tip.x + h.x + w.x, tip.y + h.y + w.y},
            KxLVec2f{tip.x + 0.7 * h.x, tip.y + 0.7 * h.y}, KxLVec2f{tip.x + h.x - w.x, tip.y + h.y - w.y}};
}

KxLVec2f KxOpRedlineNearestCorner(const KxLBox2f& box, const KxLVec2f& point) {
    const KxLVec2f corners[4] = {box.min, box.max, {box.min.x, box.max.y}, {box.max.x, box.min.y}};
    KxLVec2f nearest = corners[0];
    double best = 0.0;
    for (int32_t i = 0; i < 4; ++i) {
        const double dx = corners[i].x - point.x, dy = corners[i].y - point.y;
        const double distance = dx * dx + dy * dy;
        // The first corner is taken unconditionally to give best a value. On a tie the earlier
        // corner stays, so a point in the middle gives box.min.
        if (i > 0 && !(distance < best)) continue;
        best = distance;
        nearest = corners[i];
    }
    return nearest;
}

KxLVec3f KxOpRedlineContrastColour(const double colour[3]) {
    // One channel above 0.6 is enough for black, so pure blue gets black too, while exactly 0.6
    // still gets white.
    const bool light = colour[0] > 0.6 || colour[1] > 0.6 || colour[2] > 0.6;
    return light ? KxLVec3f{0.0, 0.0, 0.0} : KxLVec3f{1.0, 1.0, 1.0};
}

KxLBox2f KxOpRedlinePointBounds(const KxLVec2f* points, int32_t count, int32_t stride) {
    KxLBox2f box{{1.0, 1.0}, {0.0, 0.0}};
    // A stride below 1 would not move the loop forward, so the box is returned empty.
    if (stride < 1) return box;
    // The 64-bit index cannot overflow when a stride is added near the largest count. With 6
    // points and a stride of 2, points 0, 2 and 4 are taken.
    for (int64_t i = 0; i < count; i += stride) KxLBox2fExtendByPoint(&box, &points[i]);
    return box;
}
