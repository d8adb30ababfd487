#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"

class KxOpKernelViewer;

// The rubber band of one viewer: the rectangle from where a drag started to where the pointer is,
// in window pixels from the lower left, while the drag runs. The viewer owns it; every change of
// what is shown asks the viewer for an overlay redraw (kind 32).
class KX_API KxOpRectTracker {
public:
    enum : uint32_t { eRedrawKind = 32 };

    explicit KxOpRectTracker(KxOpKernelViewer* owner) : viewer(owner) {}

    // Starts the band at the pixel when the viewer allows rectangle tracking; otherwise it stays
    // inactive.
    void Begin(const KxLVec2f& pixel);
    void Update(const KxLVec2f& pixel);  // while active
    void End();                          // while active
    bool IsActive() const { return active != 0; }
    const KxLVec2f& GetStart() const { return start; }
    const KxLVec2f& GetCurrent() const { return current; }

    uint8_t flag = 1;  // rectangle tracking allowed in the viewer
    uint8_t active = 0;
    KxOpKernelViewer* viewer;
    KxLVec2f start = {0.0, 0.0};
    KxLVec2f current = {0.0, 0.0};
};
