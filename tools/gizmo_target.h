#pragma once
#include "runtime/api.h"

class KxLTransform3f;
class KxOaCoreShape;
class KxOaViewer;

// What a gizmo moves. The gizmo is drawn and picked only while its target is active in the
// viewer; drag deltas are transforms from the start of the drag.
class KX_API KxOpGizmoTarget {
public:
    KxOpGizmoTarget() = default;
    KxOpGizmoTarget(const KxOpGizmoTarget&) = delete;
    KxOpGizmoTarget& operator=(const KxOpGizmoTarget&) = delete;
    virtual ~KxOpGizmoTarget() = default;

    virtual bool IsActive(KxOaViewer* viewer) = 0;
    virtual void GetTransform(KxLTransform3f* out) = 0;  // where the gizmo belongs
    virtual bool AcceptsSnap(KxOaCoreShape* picked) = 0;
    virtual void BeginDrag() = 0;
    virtual void Drag(const KxLTransform3f& delta) = 0;
    virtual void EndDrag() = 0;
    virtual void Commit(const KxLTransform3f& delta) = 0;
    virtual bool IsValid() = 0;
};
