#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "math/box.h"
#include "math/vector.h"
#include "math/view_volume.h"
#include "runtime/api.h"

class KxNvCamera;
class KxOpKernelViewer;

// Redline coordinates: the plane one unit in front of the viewer's camera, shifted by an origin so
// that shapes stay on a sheet, or (world3d, orthographic) on the model, while the view pans.
// Normalised window positions run from (0, 0) at the bottom-left to (1, 1) at the top-right; pixels
// count y upwards. A window of width or height 0 gives 0 in that axis, and a camera without a
// window maps every point to (0, 0).

// The camera position's x and y on a sheet; in an orthographic view, for world3d shapes, its x
// and y in the camera's own frame; else 0.
KX_API KxLVec3f KxOpRedlineGetOrigin(KxOpKernelViewer& viewer, bool world3d);
KX_API KxLVec3f KxOpRedlineOriginOf(const KxNvCamera& camera, bool sheet, bool world3d);
// The camera's volume with near 1 and far 2 at its own aspect, moved by the origin; false when the
// camera has none.
KX_API bool KxOpRedlineMakeViewVolume(const KxNvCamera& camera, bool sheet, bool world3d, KxLViewVolume* out);
KX_API bool KxOpRedlineGetViewVolume(KxOpKernelViewer& viewer, bool world3d, KxLViewVolume* out);
// The camera's window one unit in front of it, at its own aspect; false when it has none.
KX_API bool KxOpRedlineGetWindow(KxOpKernelViewer& viewer, double* left, double* right, double* bottom,
                                 double* top);
// Whether the viewer shows a 2D sheet (its scene's plot mode is 1).
KX_API bool KxOpRedlineIsSheet(KxOpKernelViewer& viewer);

KX_API KxLVec2f KxOpRedlineToNormalised(KxOpKernelViewer& viewer, const KxLVec2f& point, bool world3d);
KX_API KxLVec2f KxOpRedlineFromNormalised(KxOpKernelViewer& viewer, const KxLVec2f& uv, bool world3d);
KX_API KxLVec2f KxOpRedlinePixelsToNormalised(KxOpKernelViewer& viewer, const KxLVec2f& pixel);
KX_API KxLVec2f KxOpRedlineNormalisedToPixels(KxOpKernelViewer& viewer, const KxLVec2f& uv);
KX_API KxLVec2f KxOpRedlineFromPixels(KxOpKernelViewer& viewer, int32_t px, int32_t py, bool world3d);

// One line of a redline text: where it starts and how many characters it has.
struct KxOpRedlineTextLine {
    int32_t start;
    int32_t length;
};
// A line feed ends a line, which may be empty; what follows the last one is a line when not empty.
KX_API void KxOpRedlineSplitLines(const char16_t* text, std::vector<KxOpRedlineTextLine>* lines);
// The pixel box of the text's lines in the redline font, each a font height below the one before,
// relative to the first line's origin; empty without characters or graphics.
KX_API KxLBox2f KxOpRedlineTextExtent(KxOpKernelViewer& viewer, const char16_t* text);
// The pixel position moved so that the text lies inside the window; the left and top edges win
// over the right and bottom ones.
KX_API KxLVec2f KxOpRedlineClampTextPosition(KxOpKernelViewer& viewer, const KxLVec2f& position,
                                             const char16_t* text);

// The depth of redlines' 2D primitives: just behind the front face of the redline volume.
inline constexpr double KxOpRedlineDrawDepth = -1.001;

// Projection and model-view of the viewer's graphics for redlines around an origin: the camera's
// window one unit in front of it, scaled by scale about its centre, looked at from origin. Nothing
// without graphics or a camera window.
KX_API void KxOpRedlineSetProjection(KxOpKernelViewer& viewer, const KxLVec3f& origin, double scale);
// The projection shapes of that world3d value are drawn in.
KX_API void KxOpRedlineBeginDraw(KxOpKernelViewer& viewer, bool world3d);
// The arrow head at tip of a shaft from tail, 5 x thickness pixels long on screen: where the shaft
// ends, the first barb, the notch and the second barb. All four are the tip for a shaft of length 0.
KX_API std::array<KxLVec2f, 4> KxOpRedlineArrowHead(const KxLVec2f& tail, const KxLVec2f& tip,
                                                    double thickness, KxOpKernelViewer& viewer);
// Of the corners (min, min), (max, max), (min.x, max.y), (max.x, min.y) the first nearest the point.
KX_API KxLVec2f KxOpRedlineNearestCorner(const KxLBox2f& box, const KxLVec2f& point);
// Black behind light colours (a channel above 0.6), else white.
KX_API KxLVec3f KxOpRedlineContrastColour(const double colour[3]);
// The box of points 0, stride, 2 x stride, ... below count; empty (1, 1)-(0, 0) without any.
KX_API KxLBox2f KxOpRedlinePointBounds(const KxLVec2f* points, int32_t count, int32_t stride);
