#pragma once
#include <cstdint>

#include "graphics/opengl/prim.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "tools/measure_label.h"

class KxOaViewer;
class KxOglGraphics;

// Where a measurement is drawn: world points in, the target decides how they show.
class KX_API KxOpMeasureRenderer {
public:
    virtual ~KxOpMeasureRenderer() = default;
    virtual void DrawLine(const KxLVec3f& p, const KxLVec3f& q, const KxLVec3f& colour, bool dashed,
                          uint16_t pattern) = 0;
    virtual void DrawArc(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end,
                         const KxLVec3f& axis, const KxLVec3f& colour) = 0;
    // Style 0 a filled circle of the size, 1 a cross of that half-length, any other nothing.
    virtual void DrawAnchor(const KxLVec3f& point, double size, const KxLVec3f& colour, int32_t style) = 0;
    virtual void DrawLabel(const KxOpMeasureLabelRef& label) = 0;
};

// An arc's points projected to the window, each consecutive pair drawn as one segment.
class KX_API KxOpMeasure2DArcRenderer : public KxOglPointsRenderer {
public:
    explicit KxOpMeasure2DArcRenderer(KxOaViewer* viewer) : m_viewer(viewer) {}
    void AddPoint(const KxLVec3f& p) override;
    virtual void DrawSegment(const KxLVec2f& a, const KxLVec2f& b) = 0;

private:
    KxOaViewer* m_viewer;
    int32_t m_count = 0;
    KxLVec2f m_previous = {0, 0};
};

// Draws into the viewer's overlay, in window pixels.
class KX_API KxOpMeasureWindowRenderer : public KxOpMeasureRenderer {
public:
    KxOpMeasureWindowRenderer(KxOglGraphics* graphics, KxOaViewer* viewer)
        : m_graphics(graphics), m_viewer(viewer) {}
    void DrawLine(const KxLVec3f& p, const KxLVec3f& q, const KxLVec3f& colour, bool dashed,
                  uint16_t pattern) override;
    void DrawArc(const KxLVec3f& centre, const KxLVec3f& start, const KxLVec3f& end, const KxLVec3f& axis,
                 const KxLVec3f& colour) override;
    void DrawAnchor(const KxLVec3f& point, double size, const KxLVec3f& colour, int32_t style) override;
    void DrawLabel(const KxOpMeasureLabelRef& label) override;

    class WindowArcRenderer : public KxOpMeasure2DArcRenderer {
    public:
        WindowArcRenderer(KxOaViewer* viewer, KxOglGraphics* graphics)
            : KxOpMeasure2DArcRenderer(viewer), m_graphics(graphics) {}
        void DrawSegment(const KxLVec2f& a, const KxLVec2f& b) override;

    private:
        KxOglGraphics* m_graphics;
    };

private:
    KxOglGraphics* m_graphics;
    KxOaViewer* m_viewer;
};
