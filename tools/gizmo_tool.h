#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "kernel/state_watcher.h"
#include "tools/render_handler.h"

class KxOaViewer;
class KxOpGizmo;
class KxOpGizmoTarget;
class KxOpKernelTool;

// The tool of the document's gizmo (its type is the document's gizmo mode): an input handler of
// the document's first vector, a render handler of its list and a watcher of the document, from
// construction to destruction. It keeps one gizmo per type 0-10, made on first use. Only the
// primary viewer's events count; without a current gizmo (or a section gizmo while the viewer's
// clip planes are off) every event passes on.
class KX_API KxOpGizmoTool : public KxOpInputHandler, public KxOpRenderHandler, public KxOpStateWatcher {
public:
    static constexpr int32_t kGizmoTypeCount = 11;

    // The component "KxOpGizmoTool": the input and render handlers.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpGizmoTool(KxOpKernelTool* kernel);
    ~KxOpGizmoTool() override;

    KxOpKernelTool* GetKernel() const { return m_kernel; }
    // Null outside 0-10; else the type's gizmo, made when missing.
    KxOpGizmo* GetGizmo(int32_t type);
    // A new gizmo of the type, with the selection target on the object kinds of a document that
    // has one; null outside 0-10.
    virtual KxOpGizmo* CreateGizmo(int32_t type);
    // The gizmo of the document's gizmo mode as it counts in the viewer, or null.
    KxOpGizmo* GetCurrentGizmo(KxOaViewer* viewer);
    KxOpGizmoTarget* GetSelectionTarget() const { return m_selectionTarget; }
    bool IsDragging() const { return m_dragging != 0; }

    // Modes 0, 1, 3 and 6, for input and drawing alike.
    bool IsActiveInMode(uint32_t inputMode) override;
    bool AcceptsMode(int32_t viewMode) override;
    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t GetCursor(KxOpKernelToolViewer* viewer, uint32_t flags) override;  // 7 over a hot part

    KxLBox3f GetBounds(KxOpKernelToolViewer* viewer) override;
    void Render(KxOpKernelToolViewer* viewer) override;         // the passive parts
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;  // the active parts
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer) override;

    // A change of mask 0x4000008 outside a drag puts the gizmo back on its target.
    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void SyncGizmoIfValid();
    void SyncGizmo();

private:
    // The viewer when it is the document's primary one, else null.
    KxOaViewer* Primary(KxOpKernelToolViewer* viewer);

    KxOpKernelTool* m_kernel;
    KxOpGizmo* m_gizmos[kGizmoTypeCount] = {};
    KxOpGizmoTarget* m_selectionTarget = nullptr;
    uint8_t m_dragging = 0;
    bool m_inBounds = false;
};
