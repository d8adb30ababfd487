#pragma once
// The inner tools of the zone tool: each takes the events the zone tool routes to it and draws
// its own aids in the overlay of the viewer it serves.
#include <cstdint>

#include "kernel/input_handler.h"
#include "math/vector.h"
#include "tools/render_handler.h"

class KxOpZoneTool;

// The enabled flag is the render handler's.
class KX_API KxOpZoneInternalTool : public KxOpInputHandler, public KxOpRenderHandler {
public:
    explicit KxOpZoneInternalTool(KxOpZoneTool* owner) : owner(owner) {}

    KxOpZoneTool* owner;
};

// Collects the creator's points from clicks on the drawing plane.
class KX_API KxOpZoneDefineShapeTool : public KxOpZoneInternalTool {
public:
    using KxOpZoneInternalTool::KxOpZoneInternalTool;

    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;
    // The point onto the plane of the reversed view direction at the creator's top height.
    KxLVec3f ProjectToDrawingPlane(KxOpKernelToolViewer* viewer, const KxLVec3f& point) const;

    KxLVec3f cursorPoint = {0, 0, 0};

private:
    bool Track(KxOpKernelToolViewer* viewer, int32_t x, int32_t y);
};

// Reshapes the edited zone through its handles.
class KX_API KxOpZoneEditTool : public KxOpZoneInternalTool {
public:
    enum : int32_t { eCursorEdit = 23 };
    using KxOpZoneInternalTool::KxOpZoneInternalTool;

    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;
    int32_t GetCursor(KxOpKernelToolViewer*, uint32_t) override { return eCursorEdit; }
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;
    bool HitHandle(KxOpKernelToolViewer* viewer, int32_t x, int32_t y);

    uint8_t onHandle = 0;
    uint8_t moved = 0;
};

// Selects shown zones by clicking, with tool 1.
class KX_API KxOpZoneSelectTool : public KxOpZoneInternalTool {
public:
    using KxOpZoneInternalTool::KxOpZoneInternalTool;

    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;
    int32_t OnKeyUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;

    uint8_t bracketOpen = 0;

private:
    void OpenBracket();
};

// Sets the top and bottom heights by two markers in the height viewer.
class KX_API KxOpZoneDefineHeightTool : public KxOpZoneInternalTool {
public:
    using KxOpZoneInternalTool::KxOpZoneInternalTool;
    static constexpr double kBandAlpha = 0.22;

    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;
    int32_t OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t GetCursor(KxOpKernelToolViewer* viewer, uint32_t flags) override;
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;

    void Reset();
    void Setup(KxOpKernelToolViewer* viewer);
    void ClampMarkers(KxOpKernelToolViewer* viewer);
    void HeightsFromMarkers(KxOpKernelToolViewer* viewer);
    void MarkersFromHeights(KxOpKernelToolViewer* viewer);
    void SetTopHeight(double height);
    void SetBottomHeight(double height);

    uint8_t setUp = 0;
    uint8_t needsSetup = 1;
    uint8_t topHot = 0;
    uint8_t bottomHot = 0;
    uint8_t changed = 0;
    uint8_t refresh = 0;
    KxLVec2f markers[2] = {{0, 0}, {0, 0}};  // rows from the top edge: first the top marker
    double bottom = 0;
    double top = 0;
    KxLVec3f axis = {0, 0, 1};
    double planeOffset = 0;

private:
    bool HeightAt(KxOpKernelToolViewer* viewer, double row, double* out) const;
    bool RowOf(KxOpKernelToolViewer* viewer, const KxLVec3f& point, double* row) const;
};
