#pragma once
#include "kernel/state_watcher.h"
#include "math/transform.h"
#include "tools/gizmo_target.h"

class KxOpGizmoTool;
class KxOpKernelEx;

// The document's selected objects as a gizmo's target: the gizmo sits at the centre of their
// box; a drag shows as temporary moves (no undo record) and is committed as one permanent move,
// one undo step. The gizmo follows when the selection changes outside a drag.
class KX_API KxOpSelectionGizmoTarget : public KxOpGizmoTarget, public KxOpStateWatcher {
public:
    KxOpSelectionGizmoTarget(KxOpKernelEx* kernel, KxOpGizmoTool* tool);
    ~KxOpSelectionGizmoTarget() override;

    bool IsActive(KxOaViewer* viewer) override;  // the selection is not empty
    void GetTransform(KxLTransform3f* out) override;
    // Refuses what lies in or under the selection, so that the ball does not snap onto what it moves.
    bool AcceptsSnap(KxOaCoreShape* picked) override;
    void BeginDrag() override;
    void Drag(const KxLTransform3f& delta) override;
    void EndDrag() override;  // only its own temporary moves come off
    void Commit(const KxLTransform3f& delta) override;
    bool IsValid() override { return true; }

    void Notify(uint32_t flags, int32_t channel) override;

private:
    // Each selected link's temporary move by the transform.
    void MoveSelection(const KxLTransform3f& step);

    KxOpKernelEx* m_kernel;
    KxOpGizmoTool* m_tool;
    KxLTransform3f m_shown;  // the sum of this drag's temporary moves
};
