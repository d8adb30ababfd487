#pragma once
#include <cstdint>

#include "graphics/text/text_font.h"
#include "kernel/state_watcher.h"
#include "runtime/string.h"
#include "viewer/viewer.h"

class KxOpAnonView;
class KxOpKernel;
class KxUString8;
class KxOpRectTracker;
class KxOaPartition;
class KxOglMaterial;

// The host's side of a kernel viewer: told of camera moves and of the outermost interaction's
// begin and end, and told to let go when the viewer goes.
class KX_API KxOpViewerHostHook {
public:
    virtual ~KxOpViewerHostHook() = default;
    virtual void OnViewpointChanged(const KxNvViewPoint& current, const KxNvViewPoint& changed) = 0;
    virtual void OnInteractionBegin() = 0;
    virtual void OnInteractionEnd() = 0;
    virtual void Release() = 0;
};

// A redline font: its face and its size in points.
struct KxOpViewerFont {
    KxUString name;
    int32_t size = 0;
};

// The scene viewer bound to one document: it draws the document's root partition, follows the
// document's changes through its watcher part (repainting and re-reading the view-setting
// elements), and, as the document's primary viewer, stores each camera move in the current view
// element under its own edit lock, so that only the other watchers hear of it. Viewpoint changes
// made while it applies settings or paints are not reported back as the user's.
class KX_API KxOpKernelViewer : public KxOaViewer, public KxOpStateWatcher {
public:
    // What ApplyViewSettings re-reads.
    enum ApplyFlags : uint32_t {
        eApplyCamera = 0x1,
        eApplySceneBox = 0x2,
        eApplyNavigation = 0x4,
        eApplyViewSettings = 0x8,
        eApplyRedraw = 0x10,
        eApplyAll = 0x1f,
    };
    enum : uint32_t { eAttachMask = 0x1407413c, eCameraCompareMask = 0x0b03 };
    // In the fixed view mode the recorded tool always takes its default.
    enum : int32_t { eFixedViewMode = 5 };

    // Attaches to the kernel when one is given.
    explicit KxOpKernelViewer(KxOpKernel* kernel);
    KxOpKernelViewer(const KxOpKernelViewer&) = delete;
    KxOpKernelViewer& operator=(const KxOpKernelViewer&) = delete;
    ~KxOpKernelViewer() override;

    // The outermost interaction of the primary viewer holds the document's view batch, so that
    // what it changes is undone as one step; the host hook hears the outermost begin and end.
    void BeginProgressive() override;
    void EndProgressive() override;
    // Deferred by a redraw request while the document dispatches, holds a document-wide lock, or
    // its hierarchy is frozen or not the one shown; a stale hierarchy is rebuilt first.
    void Paint(int32_t continueFlag) override;
    // Collisions go on to the document's extension viewers.
    void OnCollision(const KxLPickSweep* contact, int32_t kind) override;
    // The document's lights when the view asks for the scene's own lights.
    void ApplySceneLights() override;
    // A switched-on light item, else the background's answer.
    bool HasSceneLights(int32_t renderMode, KxOglGraphics* target) override;

    virtual void AttachKernel(KxOpKernel* kernel);  // null does nothing
    virtual void DetachKernel();
    virtual void OnViewpointChanged(const KxNvViewPoint& viewpoint);
    virtual bool IsPrimaryViewer();
    virtual void ApplyViewSettings(uint32_t flags);
    // Display options, highlight appearances (unless locked) and the redline fonts.
    virtual void ApplyOptions();
    // Nothing when the lock on the current view is refused.
    virtual void StoreCurrentView();

    // The watcher part.
    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyObject(void* object, int32_t channel) override;

    KxOpKernel* GetKernel();  // null while detached
    const KxOpViewerFont& GetRedlineFont() const { return m_redlineFont; }
    const KxOpViewerFont& GetSmallRedlineFont() const { return m_smallRedlineFont; }
    // The two records as the fonts redlines are measured and drawn in.
    const KxOglTextFont& GetRedlineTextFont() const { return m_redlineTextFont; }
    const KxOglTextFont& GetSmallRedlineTextFont() const { return m_smallRedlineTextFont; }
    KxOpViewerHostHook* GetHostHook() const { return m_hostHook; }
    void SetHostHook(KxOpViewerHostHook* hook) { m_hostHook = hook; }  // not owned
    KxOpRectTracker* GetRectTracker() const { return m_rectTracker; }
    // Whether the viewer shows the rubber band of a rectangle being dragged out (on when made).
    bool IsRectTrackingEnabled() const;
    void SetRectTrackingEnabled(bool on);
    int32_t GetViewMode() const { return m_viewMode; }
    void SetViewMode(int32_t mode) { m_viewMode = mode; }
    void SetHighlightLocked(bool on) { m_highlightLocked = on ? 1 : 0; }
    bool IsHighlightLocked() const { return m_highlightLocked != 0; }
    bool IsEmpty() const { return m_empty != 0; }
    bool IsApplying() const { return m_applying != 0; }
    bool HoldsViewBatch() const { return m_viewBatch != 0; }
    // The second child of the scene root (the first is the overlay partition); null without one.
    KxOaPartition* GetModelPartition();
    // Its up vector, or (0, 0, 1) without it.
    void GetModelUpVector(KxLVec3f* out);
    // The viewer's camera, its clip planes and the redlines the document keeps for its current
    // camera (none when they were drawn under another) as JSON objects; false, out emptied, when
    // the writer fails or the viewer has no navigator or kernel. Defined with the exported JSON
    // functions they write through (libquenlith.so).
    bool WriteCameraJson(KxUString8* out);
    bool WriteClipPlanesJson(KxUString8* out);
    bool WriteRedlinesJson(KxUString8* out);
    // The value's viewpoint and clip planes into the viewer, in one navigation edit that ends as a
    // replacement of the view unless keepNavigation is set.
    static void ApplyAnonView(KxOaViewer* viewer, const KxOpAnonView& value, bool keepNavigation);
    static void CaptureAnonView(KxOaViewer* viewer, KxOpAnonView* out);
    // A new material of the colour as ambient and diffuse colour and a quarter of it as specular,
    // for appearances that tint or ghost shapes.
    static KxOglMaterial* NewShadedMaterial(const KxLVec3f& colour);

private:
    static void OnNavigatorChanged(KxNvNavBase* navigator, const KxNvViewPoint& saved, void* viewer);
    // Steps 1 to 5 of ApplyViewSettings; answers the flags with 0x10 added for each change seen.
    uint32_t ApplyViewSettingElements(uint32_t flags);
    uint32_t ApplyView(uint32_t flags);
    void ApplyNavigationOptions();
    void ApplyHighlightOptions();
    // The part of Notify that follows a current-view change in a viewer that is not primary.
    void FollowRecordedTool();
    void ClearScene();
    void MakeRedlineTextFonts();

    int32_t m_highlightLocked = 0;
    int32_t m_viewMode = 0;
    int32_t m_applying = 0;
    int32_t m_viewBatch = 0;
    int32_t m_empty = 0;
    KxOpViewerFont m_redlineFont;
    KxOpViewerFont m_smallRedlineFont;
    KxOglTextFont m_redlineTextFont;
    KxOglTextFont m_smallRedlineTextFont;
    KxOpViewerHostHook* m_hostHook = nullptr;
    KxOpRectTracker* m_rectTracker = nullptr;  // owned
    bool m_hostReady = false;                  // the constructor has ended
};
