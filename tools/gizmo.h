#pragma once
#include <cstdint>

#include "runtime/vector.h"
#include "tools/gizmo_frame.h"

class KxOpGizmoPart;

// A set of handles at a placement. Without a target, or while the target is not active in the
// viewer, it is neither drawn nor picked. Its size follows the screen (screen size pixels per
// part unit) unless fixed, and is frozen during a drag.
class KX_API KxOpGizmo {
public:
    KxOpGizmo() = default;
    KxOpGizmo(const KxOpGizmo&) = delete;
    KxOpGizmo& operator=(const KxOpGizmo&) = delete;
    virtual ~KxOpGizmo();

    // Owned from now on, drawn and picked in the order added.
    void AddPart(KxOpGizmoPart* part);
    // False with no size, or for a perspective view whose eye has the gizmo behind it.
    bool ComputeFrame(KxOaViewer* viewer, KxOpGizmoFrame* out);
    // The part under the pixel by priority, then nearness; it becomes the hot part.
    KxOpGizmoPart* PickHotPart(KxOaViewer* viewer, const KxLVec2f& point);
    bool BeginDrag(KxOaViewer* viewer, uint32_t flags, const KxLVec2f& point);
    void Drag(KxOaViewer* viewer, const KxLVec2f& point);
    void EndDrag(KxOaViewer* viewer, const KxLVec2f& point);
    void CommitDrag();
    // The empty box (1, 1, 1)-(0, 0, 0) without a frame.
    KxLBox3f GetBounds(KxOaViewer* viewer);
    void Render(KxOaViewer* viewer, bool passive);
    void RenderPassiveParts(KxOaViewer* viewer) { Render(viewer, true); }
    void RenderActiveParts(KxOaViewer* viewer) { Render(viewer, false); }
    // The placement from the target's transform.
    void SyncToTarget();
    // Its rotation followed by its translation; scale and shear are dropped.
    void SetPlacementFrom(const KxLTransform3f& transform);
    void SetOriented(int32_t on) { m_oriented = on; }
    void SetTarget(KxOpGizmoTarget* target) { m_target = target; }

    KxOpGizmoPart* GetHotPart() const { return m_hotPart; }
    KxOpGizmoTarget* GetTarget() const { return m_target; }
    const KxLVec3f& GetHighlightColour() const { return m_highlightColour; }
    const KxLTransform3f& GetPlacement() const { return m_placement; }
    const KxLTransform3f& GetDelta() const { return m_delta; }
    int32_t GetOriented() const { return m_oriented; }
    double GetSize() const { return m_size; }
    double GetScreenSize() const { return m_screenSize; }
    int32_t GetPartCount() const { return m_parts.GetLength(); }
    KxOpGizmoPart* GetPart(int32_t index) const { return m_parts[index]; }
    const KxOpGizmoDragContext& GetDragContext() const { return m_context; }

private:
    bool IsShown(KxOaViewer* viewer);

    double m_size = -1.0;
    KxLTransform3f m_placement;
    KxLTransform3f m_startPlacement;
    KxLTransform3f m_delta;
    KxUPtrVector<KxOpGizmoPart> m_parts;
    KxOpGizmoPart* m_hotPart = nullptr;
    KxOpGizmoTarget* m_target = nullptr;
    KxOpGizmoDragContext m_context;
    double m_screenSize = 100.0;
    int32_t m_oriented = 0;
    KxLVec3f m_highlightColour = {1.0, 1.0, 0.0};
};
