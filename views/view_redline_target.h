#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "tools/redline_creator.h"

class KxOpState;

// Where other tools hand redlines for the current view: each line or text joins the document's
// redline element under a watch on its class, so the view watcher files it as drawn redlines.
// Redlines of another camera are dropped first (world-space ones stay while the camera only
// moved), and an emptied element takes the viewer's camera.
class KX_API KxOpViewRedlineTarget : public KxOpRedlineCreator {
public:
    explicit KxOpViewRedlineTarget(KxOpState* document) : m_document(document) {}

    bool AddLine(KxOpKernelViewer& viewer, const KxLVec2f& p0, const KxLVec2f& p1, const double colour[3],
                 int32_t thickness, uint16_t pattern) override;
    bool AddText(KxOpKernelViewer& viewer, const KxLVec2f& position, const char16_t* text,
                 const double colour[3], bool clamp) override;

private:
    KxOpState* m_document;
};
