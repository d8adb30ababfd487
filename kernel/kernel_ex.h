#pragma once
#include <cstdint>

#include "kernel/kernel_tool.h"
#include "kernel/state_event.h"
#include "kernel/state_watcher.h"

class KxLTransform3f;
class KxOaAvatarRig;
class KxOaFragment;
class KxOglJsonLustreAsset;
class KxOglAppearance;
class KxOglMaterial;
struct KxLBox3f;
class KxOaInstanceLink;
class KxOaLinkIterator;
class KxOaPath;
class KxOaURLEntryVector;
class KxOpSelection;
class KxOpView;
class KxOaAvatarSet;
class KxOpGizmoTool;
class KxOpGridRenderHandler;
class KxOpGridSystem;
class KxOpHudRenderHandler;
class KxOpInputHandler;
class KxOpIsolateHighlight;
class KxOpKernelAnimationEngine;
class KxOpKernelEx;
class KxOpKernelGeomPageOut;
class KxOpKernelViewerEx;
class KxOpRectTrackerRenderHandler;
class KxOpRenderHandler;
class KxOpSavedItem;
class KxOpSavedViewAnimationController;
class KxOpSelectionTreeInterfaceWatcher;
class KxOpView;
class KxOpViewWatcher;
class KxOpZoneTool;
class KxUPageOut;

// Follows the document for its animations: a change with any bit of 0x30130000, or a lock taken
// on 0x20000 (the document about to be reset), stops every animation of the document's engine.
class KX_API KxOpKernelExWatcher : public KxOpStateWatcher {
public:
    enum : uint32_t { eStopMask = 0x30130000, eLockMask = 0x20000 };

    explicit KxOpKernelExWatcher(KxOpKernelEx* kernel);
    ~KxOpKernelExWatcher() override;

    void Notify(uint32_t flags, int32_t channel) override;

private:
    KxOpKernelEx* m_kernel;
};

// One avatar choice of third-person navigation: its internal name, the name the user sees, and
// the set of its parts (owned by the document's avatar rig; null for the choice "none").
struct KX_API KxOpAvatar {
    KxUString8 name;
    KxUString userName;
    KxOaAvatarSet* parts = nullptr;
};

// The complete document kernel that hosts instantiate: the tool document with its page-outs, its
// animation engine, its overlays and tools (the host supplies most tools through the factories),
// its standard watchers and the avatars of third-person navigation. Everything it makes it
// deletes; a construction step that throws unwinds the steps done before it.
class KX_API KxOpKernelEx : public KxOpKernelTool {
public:
    // The component "KxOpKernelEx": the view watcher, the tool document, the select tool, the hyperlink
    // tool and the hyperlink overrides, the node overrides, the gizmo tool, the grid render handler (with the
    // grid options) and the zone tool; Term in the opposite order.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    // With loadAvatars the avatar list is read from the "Avatars" resource folders.
    KxOpKernelEx(KxOpKernelViewer* primaryViewer, bool loadAvatars);
    ~KxOpKernelEx() override;

    // For property displays, told of the document's events: true when the display should refresh.
    // A user-property change inside an edit is held in pending until the edit's end event.
    bool FilterPropertyEvent(int32_t* pending, const void* event);

    // The host's tools: the select, tooltip and overlay tools from their factories.
    void CreateStandardTools();
    // Deletes the tools and the view watcher, before the host's part of the document goes; the
    // destructor deletes what is still held the same way.
    void ReleaseTools();
    // The smart-tag definitions and both hyperlink category sets take this document for their
    // choices; a set that is missing, or of another kind, is left alone.
    void BindDocumentOptionSets();
    // Commands. Each is one edit, so one undo step; an empty list changes
    // nothing. Node flags are the node overrides' bits (0x1 hidden).
    void SetNodeFlag(const KxUPtrVector<KxOaInstanceLink>& paths, uint32_t flag, bool on);
    void SetHidden(const KxUPtrVector<KxOaInstanceLink>& paths, bool on) { SetNodeFlag(paths, 0x1, on); }
    void SetFlag2(const KxUPtrVector<KxOaInstanceLink>& paths, bool on) { SetNodeFlag(paths, 0x2, on); }
    void SetFlag10(const KxUPtrVector<KxOaInstanceLink>& paths, bool on) { SetNodeFlag(paths, 0x10, on); }
    // One path's flag as an undoable change, inside the edit the caller holds.
    void SetPathFlag1(KxOaInstanceLink* path, bool on) { SetPathFlag(path, 0x1, on); }
    void SetPathFlag2(KxOaInstanceLink* path, bool on) { SetPathFlag(path, 0x2, on); }
    void SetPathFlag4(KxOaInstanceLink* path, bool on) { SetPathFlag(path, 0x4, on); }
    void SetPathFlag10(KxOaInstanceLink* path, bool on) { SetPathFlag(path, 0x10, on); }
    void SetPathFlag(KxOaInstanceLink* path, uint32_t flag, bool on);
    // The selection's paths (none given: the scene root) lose their hidden override.
    void ShowPaths(const KxOpSelection* selection);
    void ShowAll();  // no hidden override remains
    // Each one edit: no override of the flag remains.
    void ClearFlag2() { ClearNodeFlag(0x2); }
    void ClearFlag10() { ClearNodeFlag(0x10); }
    void ClearNodeFlag(uint32_t flag);
    // The occurrence's own display byte with its overrides applied.
    uint32_t GetNodeFlags(const KxOaInstanceLink* path);
    bool IsHidden(const KxOaInstanceLink* path) { return (GetNodeFlags(path) & 0x1) != 0; }
    bool HasFlag2(const KxOaInstanceLink* path) { return (GetNodeFlags(path) & 0x2) != 0; }
    bool HasFlag4(const KxOaInstanceLink* path) { return (GetNodeFlags(path) & 0x4) != 0; }
    bool HasFlag10(const KxOaInstanceLink* path) { return (GetNodeFlags(path) & 0x10) != 0; }
    bool AllHaveFlag(const KxUPtrVector<KxOaInstanceLink>& paths, uint32_t flag);  // false when empty
    bool AllHidden(const KxUPtrVector<KxOaInstanceLink>& paths) { return AllHaveFlag(paths, 0x1); }
    bool AllHaveFlag2(const KxUPtrVector<KxOaInstanceLink>& paths) { return AllHaveFlag(paths, 0x2); }
    bool AllHaveFlag10(const KxUPtrVector<KxOaInstanceLink>& paths) { return AllHaveFlag(paths, 0x10); }
    // The list becomes the fewest occurrences that, with it, cover the models: nothing listed,
    // above or below a listed one. Nothing without a scene.
    void Complement(KxUPtrVector<KxOaInstanceLink>* paths);
    // The selection element's selection becomes its complement (with a scene) or empty (when it
    // has paths); hides KxOpKernel::ClearSelection, which the save keeps using.
    void InvertSelection();
    void ClearSelection();
    // The selection element's selection becomes every model's root, in model order: one edit.
    void SelectAll();
    void SelectAllModels(KxOpSelection* out) { SelectAllRoots(out); }
    // Whether every model, and nothing below a model, is named: each branch from the scene root
    // reaches a listed occurrence at its model level. False without a scene or for an empty list.
    bool CoversAllModels(const KxUPtrVector<KxOaInstanceLink>& paths);
    // Whether something lies outside the selection and all of it is hidden: what isolating the
    // selection leaves. False without a scene or paths.
    bool IsIsolated(const KxOpSelection* selection);
    // Whether the occurrence is the root of a loaded model.
    bool IsModelRoot(KxOaInstanceLink* path);
    // Appearance commands, each one edit. Colours and transparencies act on the selection's paths
    // (nothing without a selection) unless noted; the resets take the scene root without one.
    void OverrideColour(const KxOpSelection* selection, const double colour[3]);
    // The permanent colour, then the temporary one reset; without a selection only the reset, on
    // the whole scene.
    void SetColour(const KxOpSelection* selection, const double colour[3]);
    void OverrideTransparency(const KxOpSelection* selection, double transparency);
    void SetTransparency(const KxOpSelection* selection, double transparency);
    void OverrideMaterial(const KxOpSelection* selection, KxOglJsonLustreAsset* material);
    void ResetAppearance(const KxOpSelection* selection);
    void ResetAppearance(const KxUPtrVector<KxOaInstanceLink>& paths);
    void ResetColour(const KxOpSelection* selection);
    void ResetTransparency(const KxOpSelection* selection);
    void ResetMaterial(const KxOpSelection* selection);
    void ResetAllAppearance(const KxOpSelection* selection);  // permanent and temporary
    void OverrideTempColour(const KxOpSelection* selection, const double colour[3]);
    void ResetTempColour(const KxOpSelection* selection);
    void OverrideTempTransparency(const KxOpSelection* selection, double transparency);
    void ResetTempTransparency(const KxOpSelection* selection);
    void OverrideTempPolygonMode(const KxOpSelection* selection, int32_t mode);
    void ResetTempPolygonMode(const KxOpSelection* selection);
    void ResetTempAppearance(const KxOpSelection* selection);
    // Of the first leaf with fragments at or below the first path: its temporary value, else its
    // permanent appearance's material; false (and 0) without either.
    bool GetSelectionColour(const KxOpSelection* selection, double colour[3]);
    double GetSelectionTransparency(const KxOpSelection* selection);
    // The material the fragment shows; null without one.
    static KxOglMaterial* GetFragmentMaterial(const KxOaFragment* fragment);

    // Saved views. The view's node-override and material records are kept when asked for, else
    // dropped; one asked for and missing is added: mode 0 shares the document's cached record,
    // modes 1 and 2 a new copy (materials through the primary viewer's run-time proxy, mode 2 also
    // taking overridden fragments, with appearance for everything else; none without a viewer).
    void CaptureViewOverrides(KxOpView* view, bool withNodeOverrides, bool withMaterials, int32_t mode,
                              KxOglAppearance* appearance);
    // A new view holding copies of the node overrides and, with a material element, the materials.
    KxOpView* NewViewFromOverrides();
    // The occurrences that the view's material record gives an appearance; empty without one.
    static void GetViewMaterialPaths(const KxOpView* view, KxUPtrVector<KxOaInstanceLink>* out);
    static void GetViewOverrideKinds(const KxOpView* view, bool* hasNodeOverrides, bool* hasMaterials);
    // The occurrences the view's node-override record hides; out emptied first, and left empty
    // without such a record.
    static void SelectHiddenInView(const KxOpView* view, KxOpSelection* out);
    // The view's own camera frames the selection's box as the primary viewer's navigator would;
    // the current camera is left alone. Nothing without a scene, a navigator or a path.
    void ZoomViewToSelection(const KxOpSelection* selection, KxOpView* view);

    // Transform commands, each one edit. With moveModels a path that is a loaded model's root
    // partition takes its own placement followed by the move; every other path gets the
    // permanent move of its fragments. Nothing without a selection.
    void ApplyTransform(const KxOpSelection* selection, const KxLTransform3f& transform, bool moveModels);
    void ResetTransforms(const KxOpSelection* selection);
    void ResetAllTransforms();  // the whole current scene

    // Hyperlink commands; the changing ones are one edit each, and an empty list changes nothing
    // unless noted. The node's override entries, else its own, are copied into out (emptied
    // first); false when it has neither.
    bool GetHyperlinks(KxOaInstanceLink* node, KxOaURLEntryVector* out);
    // Every path's override becomes a copy of the list.
    void SetHyperlinks(const KxUPtrVector<KxOaInstanceLink>& paths, const KxOaURLEntryVector& list);
    // Paths with links of their own get an empty override; the others lose theirs.
    void ClearHyperlinks(const KxUPtrVector<KxOaInstanceLink>& paths);
    // Without paths the override element is made again from the models' files. Otherwise, while
    // the element is marked changed, each path takes back what its model's file stored.
    void ResetHyperlinks(const KxUPtrVector<KxOaInstanceLink>& paths);

    // Frames the selection's box in the primary viewer (factor 1); nothing without a scene or a path.
    void ZoomToSelection(const KxOpSelection* selection);
    // The primary viewer's navigator fits its view to the box's centre with each extent times
    // 1 / factor, then takes the whole scene's box back; an eye left inside that box steps back
    // out of it. Nothing for an empty box, a factor <= 0 or a primary viewer without navigator.
    void ZoomToBox(const KxLBox3f& box, double factor);
    // The model index of a walk's current link from the scene root: asked at the walk's two top
    // levels, which fix it, and inherited below them from the last answer (model).
    int32_t ModelIndexInWalk(const KxOaLinkIterator& walk, int32_t model, KxOaPath* scratch);
    // The grid overlay's active grid system; null without a grid overlay or a system.
    KxOpGridSystem* GetGridObject() const;
    // Through the registered export plug-in of that name: the text becomes its export path and its
    // export runs in mode 2 on the document. 4 for a missing name or a plug-in of another kind.
    static int32_t ExportWithPlugin(KxOpKernel* document, const char* pluginName, const char16_t* text);
    // The value reaches the named export plug-in's first or second kernel hook; nothing without one.
    static void CallExportPluginHook24(const char* pluginName, void* value);
    static void CallExportPluginHook25(const char* pluginName, void* value);
    // Registers the object with the memory manager and owns it from now on.
    void AddPageOut(KxUPageOut* pageOut);

    // The base idle work, then the file layer's pending background work, then the idle page-out.
    int32_t Idle() override;
    // The HUD and grid re-read their options before the viewers and watchers hear of them.
    void ApplyOptions() override;
    KxOpRenderHandler* GetHudRenderHandler() override;
    // Every element gets the action; then each selection animation of the engine drops the
    // occurrences it rejects.
    void ApplyModelAction(KxOpModelAction& action) override;

    // Factories. The host supplies the tools it has; here only the isolate highlight and the
    // gizmo tool are made.
    void SetCursor(int32_t cursor) override;
    virtual KxOpInputHandler* CreateSelectTool();
    virtual KxOpIsolateHighlight* CreateIsolateHighlight();
    virtual KxOpInputHandler* CreateMeasureTool();
    virtual KxOpInputHandler* CreateHyperlinkTool();
    virtual KxOpInputHandler* CreateRedlineTool();
    virtual KxOpInputHandler* CreateTooltipTool();
    virtual KxOpRenderHandler* CreateOverlayTool();
    virtual KxOpGizmoTool* CreateGizmoTool();

    // The avatar list: "none" first, then one entry per "Avatars" sub-folder with parts; the
    // avatar option is then checked against it.
    void LoadAvatars();
    // The folder's ".zor" files as one avatar after the list; false when none of them loads.
    bool LoadAvatarFolder(const char16_t* path, const char16_t* folderName);
    int32_t GetAvatarCount() const { return m_avatars.GetLength(); }
    const KxOpAvatar* GetAvatar(int32_t index) const { return m_avatars[index]; }
    KxOaAvatarRig* GetAvatarRig() const { return m_avatarRig; }

    // The viewer whose paint is running, recorded in the geometry page-out; paints do not nest
    // across the viewers of a document.
    KxOpKernelViewerEx* GetPaintingViewer() const;
    void SetPaintingViewer(KxOpKernelViewerEx* viewer);
    KxOpKernelGeomPageOut* GetGeomPageOut() const { return m_geomPageOut; }

    KxOpInputHandler* GetSelectTool() const { return m_selectTool; }
    KxOpInputHandler* GetMeasureTool() const { return m_measureTool; }
    KxOpInputHandler* GetHyperlinkTool() const { return m_hyperlinkTool; }
    KxOpInputHandler* GetRedlineTool() const { return m_redlineTool; }
    KxOpInputHandler* GetTooltipTool() const { return m_tooltipTool; }
    KxOpRenderHandler* GetOverlayTool() const { return m_overlayTool; }
    KxOpIsolateHighlight* GetIsolateHighlight() const { return m_isolateHighlight; }
    void SetIsolateHighlight(KxOpIsolateHighlight* highlight) { m_isolateHighlight = highlight; }  // owned
    KxOpGizmoTool* GetGizmoTool() const { return m_gizmoTool; }
    void SetGizmoTool(KxOpGizmoTool* tool) { m_gizmoTool = tool; }             // owned
    void SetMeasureTool(KxOpInputHandler* tool) { m_measureTool = tool; }      // owned
    void SetHyperlinkTool(KxOpInputHandler* tool) { m_hyperlinkTool = tool; }  // owned
    void SetRedlineTool(KxOpInputHandler* tool) { m_redlineTool = tool; }      // owned
    KxOpZoneTool* GetZoneTool() const { return m_zoneTool; }
    KxOpGridRenderHandler* GetGridRenderHandler() const { return m_gridHandler; }
    KxOpRectTrackerRenderHandler* GetRectTracker() const { return m_rectTracker; }
    KxOpStateEvent* GetCachesInvalidatedEvent() { return &m_cachesInvalidatedEvent; }
    // The view watcher applies the saved item with all seven steps; nothing without one.
    void ApplySavedView(KxOpSavedItem* item);
    KxOpSavedItem* GetCurrentViewItem() const;  // null without a view watcher
    KxOpKernelAnimationEngine* GetAnimationEngine() const { return m_animationEngine; }
    KxOpSavedViewAnimationController* GetSavedViewController() const { return m_savedViewController; }
    KxOpKernelExWatcher* GetExWatcher() const { return m_exWatcher; }
    KxOpViewWatcher* GetViewWatcher() const { return m_viewWatcher; }
    KxOpSelectionTreeInterfaceWatcher* GetSelectionTreeWatcher() override { return m_treeWatcher; }

private:
    // The destructor's work, also run when a construction step throws.
    void Destroy();
    void ClearAvatars();

    KxOpInputHandler* m_selectTool = nullptr;
    KxOpIsolateHighlight* m_isolateHighlight = nullptr;
    KxOpInputHandler* m_measureTool = nullptr;
    KxOpInputHandler* m_hyperlinkTool = nullptr;
    KxOpInputHandler* m_redlineTool = nullptr;
    KxOpInputHandler* m_tooltipTool = nullptr;
    KxOpRenderHandler* m_overlayTool = nullptr;
    KxOpGizmoTool* m_gizmoTool = nullptr;
    KxOpZoneTool* m_zoneTool = nullptr;
    KxOpGridRenderHandler* m_gridHandler = nullptr;
    KxOpHudRenderHandler* m_hudHandler = nullptr;
    KxOpRectTrackerRenderHandler* m_rectTracker = nullptr;
    KxOpStateEvent m_cachesInvalidatedEvent{"KxOpSelectionSetsCachesInvalidatedEvent"};
    KxOpKernelAnimationEngine* m_animationEngine = nullptr;
    KxOpSavedViewAnimationController* m_savedViewController = nullptr;
    KxOpKernelExWatcher* m_exWatcher = nullptr;
    KxOpViewWatcher* m_viewWatcher = nullptr;
    KxOpSelectionTreeInterfaceWatcher* m_treeWatcher = nullptr;
    KxOaAvatarRig* m_avatarRig = nullptr;
    KxUPtrVector<KxOpAvatar> m_avatars;  // owned entries
    // Owned through the page-out list.
    KxOpKernelGeomPageOut* m_geomPageOut = nullptr;
};
