#pragma once
// Whole frames of a program viewer and the colours they leave on its surface, for GUI tests.
#include <cstdint>
#include <cstdlib>

#include "testing/gui_pump.h"
#include "win32/render_window.h"

namespace viewer_paint_testing {

// The viewer's frame state bits, and their value while a frame stopped before its end waits to go on.
inline constexpr uint32_t kFrameStateMask = 0x17;
inline constexpr uint32_t kUnfinishedFrame = 4;

// Each channel of 0xRRGGBB within tolerance.
inline bool Near(uint32_t rgb, uint32_t expected, int tolerance) {
    for (int shift : {0, 8, 16}) {
        const int a = int((rgb >> shift) & 0xff);
        const int b = int((expected >> shift) & 0xff);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

// Returns once a whole frame was drawn after now; a budget no loaded machine spends.
inline void PaintWholeFrame(KxOwViewer* viewer) {
    viewer->renderTraversal.frameBudget = 1000;
    const uint32_t before = viewer->GetLastPaintTick();
    viewer->Redraw(1);
    KxTestWaitFor("a whole frame drawn after the redraw", [&] {
        return viewer->GetLastPaintTick() != before && viewer->IsFirstFrameDone() &&
               (viewer->pendingRedraw & kFrameStateMask) != kUnfinishedFrame;
    });
    KxTestSettle();
}

}  // namespace viewer_paint_testing
