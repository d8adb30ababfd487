#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "math/vector.h"
#include "testing/gui_pump.h"
#include "testing/x_window_pixels.h"
#include "win32/nav_wnd.h"
#include "win32/render_window.h"

// What the program's view shows of the sample plant: whole frames drawn on demand, world points as
// window pixels and the colours read back there.
namespace view_pixels_testing {

// The viewer's frame state bits, and their value while a frame stopped before its end waits to go on.
constexpr uint32_t kFrameStateMask = 0x17;
constexpr uint32_t kUnfinishedFrame = 4;

inline wxWindow* Surface(KxOwViewer* viewer) {
    return viewer && viewer->GetNavWnd() ? viewer->GetNavWnd()->GetSurfaceWindow() : nullptr;
}

// Once a whole frame was drawn after now.
inline void PaintNow(KxOwViewer* viewer) {
    ASSERT_NE(Surface(viewer), nullptr);
    // A budget no loaded machine spends; a frame stopped all the same is continued before the read.
    viewer->renderTraversal.frameBudget = 1000;
    const uint32_t before = viewer->GetLastPaintTick();
    viewer->Redraw(1);
    KxTestWaitFor("a whole frame drawn after the redraw", [&] {
        return viewer->GetLastPaintTick() != before && viewer->IsFirstFrameDone() &&
               (viewer->pendingRedraw & kFrameStateMask) != kUnfinishedFrame;
    });
    KxTestSettle();
}

// The point in the viewer's window pixels, rows counted from the bottom.
inline wxPoint WindowPoint(KxOwViewer* viewer, const KxLVec3f& point) {
    KxLVec3f window;
    EXPECT_TRUE(viewer->WorldToWindow(point, &window, true, false));
    return {int(window.x), int(window.y)};
}

inline uint32_t Pixel(KxOwViewer* viewer, const wxPoint& window) {
    wxWindow* surface = Surface(viewer);
    return KxTestXWindowPixel(surface, window.x, surface->GetClientSize().y - 1 - window.y);
}

// Each channel of 0xRRGGBB within tolerance.
inline bool Near(uint32_t rgb, uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int a = int((rgb >> shift) & 0xff);
        const int b = int((expected >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

inline int Red(uint32_t rgb) {
    return int((rgb >> 16) & 0xff);
}
inline int Green(uint32_t rgb) {
    return int((rgb >> 8) & 0xff);
}
inline int Blue(uint32_t rgb) {
    return int(rgb & 0xff);
}
// The highlight (0, 0.2, 1.0) shaded: red below half of blue.
inline bool IsHighlight(uint32_t rgb) {
    return Blue(rgb) > 60 && Red(rgb) * 2 < Blue(rgb) && Green(rgb) < Blue(rgb);
}
// The tank's grey (0.72, 0.76, 0.82) shaded: blue a little above red, red well above half of it.
inline bool IsTankGrey(uint32_t rgb) {
    return Red(rgb) > 40 && Red(rgb) <= Blue(rgb) && Red(rgb) * 2 > Blue(rgb) && Blue(rgb) < 250;
}

}  // namespace view_pixels_testing
