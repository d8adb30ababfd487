#pragma once
#include <cstdint>

#include "kernel/input_handler.h"
#include "kernel/state_event.h"
#include "kernel/state_watcher.h"
#include "runtime/vector.h"
#include "scene/clip_plane.h"
#include "tools/render_handler.h"
#include "viewer/camera.h"

class KxOaViewer;
class KxOpKernelEx;
class KxOpKernelTool;
class KxOpKernelToolViewer;
class KxOpKernelViewer;
class KxOpSavedItem;
class KxOpZone;
class KxOpZoneCuboidCreator;
class KxOpZoneCuboidEditor;
class KxOpZoneDefineHeightTool;
class KxOpZoneDefineShapeTool;
class KxOpZoneEditTool;
class KxOpZoneItem;
class KxOpZoneSelectTool;
class KxOpZoneSnapCursor;
struct KxLPickFrustum;

// Fired when a zone's top or bottom height changes.
class KX_API KxOpZoneToolEvent : public KxOpStateEvent {
public:
    KxOpZoneToolEvent() : KxOpStateEvent("KxOpZoneToolEvent") {}
    uint8_t topChanged = 0;
    uint8_t bottomChanged = 0;
};

// The tool that draws and edits box zones in a plan view while the document's tool is 650 (two
// corners) or 651 (an edge and a third point): an input handler of the document's second vector,
// a render handler of its list and a watcher of the document, from construction to destruction.
// In those tools it takes the plan viewer into an orthographic top view clipped to the height
// slab and routes its input to one of four inner tools. Outside them it may show every zone and
// let tool 1 select them; the height viewer, the snap cursor and the show-zones switch are a
// host's to set.
class KX_API KxOpZoneTool : public KxOpRenderHandler, public KxOpInputHandler, public KxOpStateWatcher {
public:
    enum : int32_t { eCornersTool = 650, eEdgeTool = 651 };
    enum : int32_t { eCursorPlan = 13 };
    enum : uint32_t { eWatchMask = 0x24100, eCameraChange = 0x100 };

    // The component "KxOpZoneTool": input and render handlers, resources, the zone manager and
    // the options.
    static void Init();
    static void Term();
    static int32_t IsInitialised();
    static bool IsZoneTool(int32_t tool) { return tool == eCornersTool || tool == eEdgeTool; }

    explicit KxOpZoneTool(KxOpKernelTool* kernel);
    ~KxOpZoneTool() override;

    KxOpKernelTool* GetKernel() const { return m_kernel; }
    KxOpZoneToolEvent* GetEvent() { return &m_event; }
    bool IsActive() const { return m_active != 0; }
    bool InZoneMode() const;

    // Host hooks.
    void SetHeightViewer(KxOpKernelToolViewer* viewer);
    void SetSnapCursor(KxOpZoneSnapCursor* cursor) { m_snapCursor = cursor; }  // not owned
    void SetShowZones(bool on);
    KxOpKernelToolViewer* GetHeightViewer() const { return m_heightViewer; }
    KxOpKernelViewer* GetPlanViewer() const { return m_planViewer; }
    KxOpZoneSnapCursor* GetSnapCursor() const { return m_snapCursor; }
    bool GetShowZones() const { return m_showZones != 0; }
    KxOpZoneCuboidCreator* GetCreator() const { return m_creator; }
    KxOpZoneCuboidEditor* GetEditor() const { return m_editor; }
    KxOpZoneDefineHeightTool* GetHeightTool() const { return m_heightTool; }
    KxOpZoneItem* GetEditedItem() const { return m_editedItem; }
    const KxNvCamera& GetPlanCamera() const { return m_planCamera; }
    const KxNvCamera& GetHeightCamera() const { return m_heightCamera; }
    const KxLBox3f& GetSceneBox() const { return m_sceneBox; }
    const KxOaClipPlaneSet& GetSavedClipPlanes() const { return m_savedClipPlanes; }
    const KxNvCamera& GetSavedCamera() const { return m_savedCamera; }
    double GetMarkerTolerance() const { return m_markerTolerance; }
    int32_t GetItemType() const { return m_itemType; }
    void SetItemType(int32_t type) { m_itemType = type; }
    int32_t GetCachedSelectionCount() const { return m_selectedItems.GetLength(); }
    int32_t GetCachedVisibilityCount() const { return m_visibilityItems.GetLength(); }

    // Input.
    int32_t OnMouseMove(KxOpKernelToolViewer* viewer, uint32_t flags, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                         double time) override;
    int32_t OnMouseDrag(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                        double time) override;
    int32_t OnButtonUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t button, int32_t x, int32_t y,
                       double time) override;
    int32_t OnKeyDown(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;
    int32_t OnKeyUp(KxOpKernelToolViewer* viewer, uint32_t flags, uint32_t key, double time) override;
    int32_t GetCursor(KxOpKernelToolViewer* viewer, uint32_t flags) override;

    // Drawing: the zones are drawn before the overlays, the tools' aids in the overlay.
    KxLBox3f GetBounds(KxOpKernelToolViewer* viewer) override;
    uint32_t GetOverlayNeeds(KxOpKernelToolViewer* viewer) override;
    void RenderOverlay(KxOpKernelToolViewer* viewer) override;
    void BeforeOverlay(KxOpKernelToolViewer* viewer) override { DrawZones(viewer); }
    void DrawZones(KxOpKernelToolViewer* viewer);

    // Watching.
    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyObject(void* object, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;

    void Activate();
    void Deactivate();
    void ResetInput();
    void SyncZoneSelection();
    void SyncZoneVisibility();
    void ApplyHeightClipPlanes();
    void UpdateDrawingFrame();
    static bool IsSameView(const KxNvCamera& a, const KxNvCamera& b);
    // Union of the bounds of everything a pick over the whole viewer finds.
    static KxLBox3f GetVisibleBounds(KxOaViewer* viewer);

    // For the inner tools.
    bool GetCursorPoint(KxOaViewer* viewer, int32_t x, int32_t y, KxLVec3f* out);
    bool BuildPickFrustum(KxOaViewer* viewer, int32_t x, int32_t y, KxLPickFrustum* out);
    KxOpZoneItem* CreateZoneItem(KxOpZone* zone);  // takes the zone
    bool BeginEditItem(KxOpZoneItem* item);
    bool IsItemEditable() const;
    void StopEditing();
    bool CommitEdit(int32_t kind);
    void ApplyHeightsToEditedZone(bool bottom, bool top);
    void ClearZoneSelection();
    void ToggleZoneSelection(KxOpZoneItem* item);
    void SelectOnly(KxOpZoneItem* item);  // the zone and object selections cleared first
    bool IsZoneSelected(const KxOpZoneItem* item);
    bool HasZoneSelection();
    void FireHeightEvent(bool top, bool bottom);
    // Every viewer but the height viewer.
    void RedrawViewers(int32_t flags);

private:
    KxOpInputHandler* RouteOf(KxOpKernelToolViewer* viewer);
    void SetViewerCamera(KxOpKernelViewer* viewer, const KxNvCamera* saved);
    void OnCameraChanged();
    void StorePlanView();
    void ForgetViewer(KxOpKernelViewer* viewer);
    void SetZoneFlagsOfTree(uint32_t bit, bool on);

    KxOpKernelTool* m_kernel;
    int32_t m_cachedTool = 0;
    KxOpZoneSnapCursor* m_snapCursor = nullptr;
    KxLVec3f m_overrideColour = {0, 0, 1};
    double m_overrideAlpha = 0.5;
    uint8_t m_showZones = 0;
    double m_markerTolerance = 3;
    int32_t m_itemType = 1;
    uint8_t m_active = 0;
    KxOaClipPlaneSet m_savedClipPlanes;
    KxNvCamera m_savedCamera;
    KxOpZoneToolEvent m_event;
    KxOpKernelToolViewer* m_heightViewer = nullptr;
    // Taken when it attaches, before it is a tool viewer: kept as the document's viewer.
    KxOpKernelViewer* m_planViewer = nullptr;
    KxOpZoneCuboidCreator* m_creator;
    KxOpZoneCuboidEditor* m_editor;
    KxOpZoneDefineHeightTool* m_heightTool;
    KxOpZoneDefineShapeTool* m_shapeTool;
    KxOpZoneSelectTool* m_selectTool;
    KxOpZoneEditTool* m_editTool;
    KxNvCamera m_planCamera;
    KxNvCamera m_heightCamera;
    KxLBox3f m_sceneBox = {{1, 1, 1}, {0, 0, 0}};
    KxUPtrVector<KxOpSavedItem> m_selectedItems;
    KxUPtrVector<KxOpZoneItem> m_visibilityItems;
    KxOpZoneItem* m_editedItem = nullptr;
};
