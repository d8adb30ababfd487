#pragma once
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
