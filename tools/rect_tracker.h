#pragma once
#include <cstdint>

class KxOpKernelViewer;

// What the rectangle-tracking tool keeps of the viewer it tracks in: a flag byte, 1 when made, and
// the viewer (not owned; the viewer owns the tracker).
class KxOpRectTracker {
public:
    explicit KxOpRectTracker(KxOpKernelViewer* owner) : viewer(owner) {}

    uint8_t flag = 1;
    KxOpKernelViewer* viewer;
};
