#pragma once
#include <cstdint>

#include "kernel/state_event.h"
#include "kernel/state_watcher.h"

#include "runtime/string.h"
#include "runtime/vector.h"
#include "views/view_redline_target.h"

class KxNvViewPoint;
class KxOpGroupItem;
class KxOpSavedItem;
class KxOpSavedItemsDelta;
class KxOpView;

// Which saved item of a document is current, and which animation: the document's user interface
// selects through it and the animation controller compares with it. Selecting applies the view
// to the document and mirrors its comments and redlines into the document's comment and redline
// elements; moving the camera away makes it stop being current. The items are not owned; a reset
// of the document forgets both, since the saved items they point into are gone.
class KX_API KxOpViewWatcher : public KxOpStateEvent, public KxOpStateWatcher {
public:
    enum : uint32_t { eWatchMask = 0x20900 };
    // The key of the object watches around a change of the current item or animation.
    enum : uint32_t { eCurrentChangeKey = 0x80000000u };
    // What SetCurrent does: the item becomes current, its value and element records are applied,
    // its redlines and comments mirrored, its animation made current and copied into the
    // current-animation element.
    enum : uint32_t {
        eSelect = 0x01,
        eApplyValue = 0x02,
        eApplyRecords = 0x04,
        eMirrorRedlines = 0x08,
        eMirrorComments = 0x10,
        eSelectAnimation = 0x20,
        eCopyAnimation = 0x40,
        eAll = 0x7F,
    };
    static constexpr const char* kOwnerName = "KxOpViewWatcher";

    // The component "KxOpViewWatcher"; it brings up the state watchers.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOpViewWatcher(KxOpState* document);
    ~KxOpViewWatcher() override;

    // Whether redlines drawn with no saved view current make one for them; off by default.
    static void SetAutoRedlineViewpoint(int32_t on);
    static int32_t GetAutoRedlineViewpoint();

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;

    // With an outer watcher, that watcher holds an object watch on this one meanwhile, so that
    // the change of the current item reaches others as its change.
    void SelectView(KxOpSavedItem* view, uint32_t flags, int32_t position, KxOpStateWatcher* outer = nullptr);
    // All seven steps, unless the view is current already.
    void SelectViewIfNew(KxOpSavedItem* view, KxOpStateWatcher* outer = nullptr);
    void SetCurrentThroughWatcher(KxOpSavedItem* view, int32_t position, uint32_t flags,
                                  KxOpStateWatcher* outer);
    // The viewer's camera-fit mode is 1 meanwhile.
    void SetCurrentWithViewer(KxOpSavedItem* view, int32_t position, uint32_t flags);
    void SetCurrent(KxOpSavedItem* view, int32_t position, uint32_t flags);
    void SetCurrentAnimation(KxOpSavedItem* animation, uint32_t flags);
    void ApplyView(KxOpSavedItem* item, uint32_t flags);
    // A negative position, or one beyond the comments, selects the last comment.
    void MirrorComments(KxOpSavedItem* item, int32_t position);
    void MirrorRedlines(KxOpSavedItem* item);
    void SelectAnimationOf(KxOpSavedItem* item, uint32_t flags);
    void SyncCurrentAnimation(uint32_t flags);
    // Whether the current viewpoint still shows the saved one: the parts the saved one holds are
    // equal, those it lacks neutral, and the cameras match.
    // A new view of what the document shows, inserted undoably in front of the current item (at the
    // end of a current group, or of the root); null when the insertion was refused.
    KxOpView* CreateRedlineViewpoint();
    // A new unnamed view of what the document shows, owned by the caller: a new GUID, the current
    // viewpoint (with the primary viewer's speeds where it lacks them), the clip planes and the
    // overrides the viewpoint options ask for; the appearance is reset when materials are captured.
    static KxOpView* NewViewOfCurrent(KxOpState* document);
    // The item at an index path of the document's saved views; null on a miss.
    KxOpSavedItem* GetItemAtPath(const KxUIntVector& path);
    bool MatchesSavedViewPoint(bool ignorePosition, const KxNvViewPoint& saved, const KxNvViewPoint& current,
                               bool redlineFlag) const;
    const char* GetName() const { return kOwnerName; }
    // The name the next redline viewpoint takes instead of "kxodp_view"'s; empty or null clears it.
    void SetRedlineViewName(const char16_t* name) { m_redlineViewName.Assign(name); }
    const char16_t* GetRedlineViewName() const { return m_redlineViewName.GetData(); }
    // Where other tools add redlines to the current view.
    KxOpRedlineCreator* GetRedlineTarget() { return &m_redlineTarget; }

    KxOpSavedItem* GetCurrentItem() const { return m_currentItem; }
    KxOpSavedItem* GetCurrentAnimation() const { return m_currentAnimation; }
    // Watchers of this object are told of the change.
    void SetCurrentItem(KxOpSavedItem* item);
    bool IsSuppressed() const { return m_suppress > 0; }

private:
    void OnCurrentViewpointChanged();
    void OnElementDelta(const KxOpSavedItemsDelta& delta);
    void OnCommentsEdited();
    void OnRedlinesDrawn();
    void Deselect();
    // Stores the pointer inside an object watch on this watcher, unless an outer one is open.
    void StoreCurrent(KxOpSavedItem** slot, KxOpSavedItem* item);
    // The current animation copied into its element again when it is or holds the item.
    void RefreshAnimationHolding(const KxOpSavedItem* item);
    // The item at the position of its parent made current again after the watcher wrote into it.
    void ReselectAfterWrite(KxOpGroupItem* parent, int32_t position);
    bool InSheetMode();

    int32_t m_suppress = 0;
    KxOpSavedItem* m_currentItem = nullptr;
    KxOpSavedItem* m_currentAnimation = nullptr;
    int32_t m_outerWatches = 0;  // open object watches of outer watchers on this one
    KxUString m_redlineViewName;
    KxOpViewRedlineTarget m_redlineTarget;
};
