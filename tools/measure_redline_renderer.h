#pragma once
#include <cstdint>

#include "runtime/api.h"
#include "tools/measure_renderer.h"

class KxOpKernelViewer;
class KxOpRedlineCreator;

// Turns a measurement into redlines in window pixels: lines of thickness 1, anchors as crosses,
// single labels as texts. Colours become interface.redline.color unless
// interface.measure.convert_to_redline_colour keeps the measure colours.
class KX_API KxOpMeasureRedlineRenderer : public KxOpMeasureRenderer {
public:
    KxOpMeasureRedlineRenderer(KxOpRedlineCreator* creator, KxOpKernelViewer* viewer)
        : m_creator(creator), m_viewer(viewer) {}
    void DrawLine(const KxLVec3f& p, const KxLVec3f& q, const KxLVec3f& colour, bool dashed,
                  uint16_t pattern) override;
    void DrawArc(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end, const KxLVec3f& axis,
                 const KxLVec3f& colour) override;
    void DrawAnchor(const KxLVec3f& point, double size, const KxLVec3f& colour, int32_t style) override;
    // Rows and stacks carry no text: nothing is added for them.
    void DrawLabel(const KxOpMeasureLabelRef& label) override;

    static KxLVec3f MapColour(const KxLVec3f& colour);

    class RedlineArcRenderer : public KxOpMeasure2DArcRenderer {
    public:
        RedlineArcRenderer(KxOpKernelViewer* viewer, KxOpRedlineCreator* creator, const KxLVec3f& colour);
        void DrawSegment(const KxLVec2f& a, const KxLVec2f& b) override;

    private:
        KxOpKernelViewer* m_viewer;
        KxOpRedlineCreator* m_creator;
        KxLVec3f m_colour;
    };

private:
    void AddLine(const KxLVec2f& a, const KxLVec2f& b, const KxLVec3f& colour, uint16_t pattern);

    KxOpRedlineCreator* m_creator;
    KxOpKernelViewer* m_viewer;
};
