// The rubber band's overlay.
#include "tools/rect_tracker_render_handler.h"

#include "graphics/opengl/graphics.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_tool_viewer.h"
#include "tools/rect_tracker.h"

namespace {

// Draws the active band of the viewer being painted in two passes over the same corners: the
// see-through fill, then the solid outline on top of it. The handler enters the kernel's list when
// built and leaves it when destroyed, so the kernel must outlive it.
constexpr KxLVec3f kBandColour = {0.0, 0.5, 1.0};
// Over black, the fill's green is 0.5 * 0.2 * 255, about 26, and its blue 0.2 * 255 = 51.
constexpr double kFillAlpha = 0.2;

}  // namespace

KxOpRectTrackerRenderHandler* KxOpRectTrackerRenderHandler::Create(KxOpKernelTool* kernel) {
    return new KxOpRectTrackerRenderHandler(kernel);
}

KxOpRectTrackerRenderHandler::KxOpRectTrackerRenderHandler(KxOpKernelTool* kernel) : m_kernel(kernel) {
    m_kernel->GetRenderHandlers()->Add(this);
}

KxOpRectTrackerRenderHandler::~KxOpRectTrackerRenderHandler() {
    m_kernel->GetRenderHandlers()->Remove(this);
}

void KxOpRectTrackerRenderHandler::RenderOverlay(KxOpKernelToolViewer* viewer) {
    const KxOpRectTracker* tracker = viewer->GetRectTracker();
    KxOglGraphics* graphics = viewer->graphics;
    if (!tracker || !tracker->IsActive() || !graphics) return;
    // The overlay pass ends by restoring the blending state.
    graphics->EnableBlending(true);
    graphics->SetColour(kBandColour, kFillAlpha);
    graphics->DrawRectangle2D(tracker->GetStart(), tracker->GetCurrent(), true);
    graphics->SetLineWidth(1.0f);
    graphics->SetColour(kBandColour, 1.0);
    graphics->DrawRectangle2D(tracker->GetStart(), tracker->GetCurrent(), false);
}
