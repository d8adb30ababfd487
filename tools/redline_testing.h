#pragma once
// Redline tests on the 64 x 64 OSMesa tool viewer: a camera looking down -z whose window one unit
// ahead is 4 x 4 units (16 pixels a unit), and an overlay that draws a redline list as a host does.
#include <cmath>

#include "testing/recording_graphics.h"
#include "tools/redline.h"
#include "tools/redline_view_space.h"
#include "tools/render_handler.h"
#include "tools/tool_viewer_testing.h"
#include "viewer/navigator.h"
#include "viewer/viewer.h"

namespace redline_testing {

constexpr double kPixelsPerUnit = 16.0;

// The redline point shown at the centre of pixel (px, py) while the view is not panned.
inline KxLVec2f Px(double px, double py) {
    return {(px + 0.5) / kPixelsPerUnit - 2.0, (py + 0.5) / kPixelsPerUnit - 2.0};
}

// From (panX, 0, 10), orthographic or perspective with the same window.
inline void Look(KxOaViewer& viewer, int32_t projection, double panX) {
    KxNvViewPoint view;
    view.mask = KxNvViewPoint::eCamera;
    view.camera.projection = projection;
    view.camera.position = {panX, 0, 10};
    view.camera.height = projection == eKxNvOrthographic ? 4.0 : 2.0 * std::atan(2.0);
    view.camera.near = 1.0;
    view.camera.far = 100.0;
    viewer.navigator->SetViewPoint(view);
}

// A recording graphics whose fonts measure as the recording text factory's: descent 2, ascent 8,
// so lines are 10 pixels apart.
class MeasuringGraphics : public KxTestRecordingGraphics {
public:
    bool GetFontMetrics(const KxOglTextFont* font, int32_t* descent, int32_t* ascent) override {
        KxTestRecordingGraphics::GetFontMetrics(font, descent, ascent);
        *descent = 2;
        *ascent = 8;
        return true;
    }
};

// Draws its shapes over the view with blending on: the projection of each world3d value, then
// the shapes of that value.
class RedlineOverlay : public KxOpRenderHandler {
public:
    void RenderOverlay(KxOpKernelToolViewer* viewer) override {
        viewer->graphics->EnableBlending(true);
        for (bool world3d : {false, true}) {
            KxOpRedlineBeginDraw(*viewer, world3d);
            for (int32_t i = 0; i < shapes.GetCount(); ++i) {
                const KxOpRedline& shape = *shapes.GetAt(i);
                if (shape.world3d == world3d) shape.Draw(*viewer->graphics, *viewer);
            }
        }
    }
    KxOpRedlineList shapes;
};

// A tool viewer whose window reports no width.
class NoWidthViewer : public tool_viewer_testing::ToolViewer {
public:
    explicit NoWidthViewer(KxOpKernel* kernel) : KxTestOSMesaHost<KxOpKernelToolViewer>(64, 64, kernel) {}
    void GetWindowSize(int32_t* width, int32_t* height) override {
        *width = 0;
        *height = 64;
    }
};

}  // namespace redline_testing
