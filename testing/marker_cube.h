#pragma once
// The fixture documents' red marker cube (the unit cube at the origin) on an OSMesa test surface:
// where the pixels of a colour lie, and where a viewer's camera projects the cube.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "math/vector.h"
#include "testing/osmesa_viewer.h"
#include "viewer/viewer.h"

// Inclusive pixel bounds; empty while x1 < x0.
struct KxTestPixelRect {
    int x0, y0, x1, y1;
};

// The bounds of the pixels within tolerance of the colour.
inline KxTestPixelRect KxTestColourRegion(const KxTestOSMesaSurface& surface, const uint8_t rgb[3],
                                          int tolerance) {
    const int w = surface.GetWidth(), h = surface.GetHeight();
    KxTestPixelRect r = {w, h, -1, -1};
    const std::vector<uint8_t> image = surface.ReadImage();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &image[size_t(4 * (y * w + x))];
            bool near = true;
            for (int i = 0; i < 3; ++i) near = near && std::abs(int(p[i]) - int(rgb[i])) <= tolerance;
            if (!near) continue;
            r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y);
            r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
        }
    return r;
}

// The marker cube's eight corners through the viewer's WorldToWindow: their bounds in window
// coordinates; false when a corner does not project.
inline bool KxTestProjectedMarkerCube(KxOaViewer* viewer, double* x0, double* y0, double* x1, double* y1) {
    *x0 = *y0 = 1e9;
    *x1 = *y1 = -1e9;
    for (int i = 0; i < 8; ++i) {
        const KxLVec3f corner = {i & 1 ? 0.5 : -0.5, i & 2 ? 0.5 : -0.5, i & 4 ? 0.5 : -0.5};
        KxLVec3f w;
        if (!viewer->WorldToWindow(corner, &w, false, false)) return false;
        *x0 = std::min(*x0, w.x), *y0 = std::min(*y0, w.y);
        *x1 = std::max(*x1, w.x), *y1 = std::max(*y1, w.y);
    }
    return true;
}
