#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"

class KxOpKernelViewer;
class KxOpRedlineList;

// The redline point of a pixel truncated towards zero (a value no pixel can have counts as 0).
KX_API KxLVec2f KxOpRedlineFromPixelPoint(KxOpKernelViewer& viewer, const KxLVec2f& p, bool world3d);
// The size of one pixel at the redline point q, in redline units: the geometric mean of the steps
// one pixel right and up make there.
KX_API double KxOpRedlinePixelScale(KxOpKernelViewer& viewer, const KxLVec2f& q, bool world3d);

// Turns lines and texts given in pixels (y upwards, truncated to whole pixels) into redlines.
class KX_API KxOpRedlineCreator {
public:
    virtual ~KxOpRedlineCreator();
    virtual bool AddLine(KxOpKernelViewer& viewer, const KxLVec2f& p0, const KxLVec2f& p1,
                         const double colour[3], int32_t thickness, uint16_t pattern) = 0;
    // With clamp the text is moved to lie inside the window first.
    virtual bool AddText(KxOpKernelViewer& viewer, const KxLVec2f& position, const char16_t* text,
                         const double colour[3], bool clamp) = 0;
};

// Appends what it makes to a list it does not own, converting with its world3d flag; the shapes'
// own flags stay clear. A text keeps the size of one pixel at the moment it was placed.
class KX_API KxOpRedlineListCreator : public KxOpRedlineCreator {
public:
    KxOpRedlineListCreator(KxOpRedlineList* list, bool world3d) : m_list(list), m_world3d(world3d) {}

    bool AddLine(KxOpKernelViewer& viewer, const KxLVec2f& p0, const KxLVec2f& p1, const double colour[3],
                 int32_t thickness, uint16_t pattern) override;
    bool AddText(KxOpKernelViewer& viewer, const KxLVec2f& position, const char16_t* text,
                 const double colour[3], bool clamp) override;

private:
    KxOpRedlineList* m_list;
    bool m_world3d;
};
