// The rubber band of a viewer.
#include "tools/rect_tracker.h"

#include "kernel/kernel_viewer.h"

// Keeps a drag's two corners and requests a redraw on each change; Begin clears the old band
// first, so a refused start leaves none and Update and End do nothing.
void KxOpRectTracker::Begin(const KxLVec2f& pixel) {
    active = 0;
    if (!viewer || !viewer->IsRectTrackingEnabled()) return;
    active = 1;
    start = pixel;
    current = pixel;
    viewer->RequestRedraw(eRedrawKind);
}

void KxOpRectTracker::Update(const KxLVec2f& pixel) {
    if (!active) return;
    current = pixel;
    viewer->RequestRedraw(eRedrawKind);
}

void KxOpRectTracker::End() {
    if (!active) return;
    active = 0;
    viewer->RequestRedraw(eRedrawKind);
}
