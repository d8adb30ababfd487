// The watcher writes into the document only under locks of its own, so its own changes reach it
// as notifications like anyone's; the current view survives them because the viewpoint it
// applied still matches the view.
#include "views/view_watcher.h"

#include "kernel/auto_lock.h"
#include "kernel/comment_element.h"
#include "kernel/element.h"
#include "kernel/global_props.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_viewer.h"
#include "kernel/scene_record.h"
#include "kernel/state.h"
#include "kernel/state_hooks.h"
#include "kernel/view_settings.h"
#include "runtime/component.h"
#include "runtime/resource.h"
#include "scene/clip_plane.h"
#include "scene/partition.h"
#include "tools/redline_element.h"
#include "viewer/nav_base.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/group_item.h"
#include "views/saved_items_delta.h"
#include "views/saved_views_element.h"
#include "views/view.h"

namespace {

// Decides with its count when the base watcher starts and stops: Init and Term go on to it only
// when the component call returns true.
KxUComponent g_view_watcher_component;
// Shared by every watcher and off at start. OnRedlinesDrawn reads it to decide whether unowned
// redlines get a view of their own.
int32_t g_auto_redline_viewpoint = 0;

// Null gives false, so callers can pass the parent of an item without testing it first.
bool IsAnimation(const KxOpSavedItem* item) {
    return item && item->GetTypeId() == KxOpSavedItem::eTypeAnimation;
}

bool IsView(const KxOpSavedItem* item) {
    return item && item->GetTypeId() == KxOpSavedItem::eTypeView;
}

// The first view depth first inside the group; null without one.
KxOpView* FirstView(const KxOpGroupItem& group) {
    return static_cast<KxOpView*>(group.FindByType(KxOpSavedItem::eTypeView));
}

// The element of the class, created when missing, under the lock.
template <typename Element>
Element* ForEdit(KxOpState* document, KxOpAutoLock& lock) {
    // The result is null when the class has no record or the element is of another type, and
    // callers then skip their write.
    KxOpElementClass* record = Element::GetClass();
    return record ? dynamic_cast<Element*>(document->GetElementForEdit(record->index, lock.GetRegistration()))
                  : nullptr;
}

// The watcher's mirror goes from the document; another owner's element stays.
template <typename Element>
void RemoveMirror(KxOpState* document, KxOpNotify* source) {
    // An element without owner text counts as another's and stays. Ownership is tested before the
    // lock is taken, so no lock is opened when there is no mirror to remove.
    KxOpElementClass* record = Element::GetClass();
    auto* element = record ? dynamic_cast<Element*>(document->GetElement(record->index)) : nullptr;
    const char* owner = element ? element->owner.GetData() : nullptr;
    if (!owner || KxUStrCompare(owner, KxOpViewWatcher::kOwnerName) != 0) return;
    KxOpSceneRecord* scene = document->GetSceneSet();
    if (!scene) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, source);
    KxOpElementTable::Delete(&scene->elements, record->index);
}

// Whether ancestor is the item or holds it.
bool IsOrHolds(const KxOpSavedItem* ancestor, const KxOpSavedItem* item) {
    if (!ancestor) return false;
    // The walk climbs from the item through its parents. With a folder "nested" inside an
    // animation "tour", tour holds nested, but nested does not hold tour.
    for (; item; item = item->GetParent())
        if (item == ancestor) return true;
    return false;
}

bool OwnedBy(const KxUString8& owner, const char* name) {
    return owner.GetData() && KxUStrCompare(owner.GetData(), name) == 0;
}

// Gives -1 when the class has no record. SavedViewsOf and CreateRedlineViewpoint test for that
// before they use the index.
int32_t SavedViewsIndex() {
    KxOpElementClass* record = KxOpSavedViewsElement::GetClass();
    return record ? record->index : -1;
}

KxOpSavedViewsElement* SavedViewsOf(KxOpState* document) {
    const int32_t index = SavedViewsIndex();
    return document && index >= 0 ? dynamic_cast<KxOpSavedViewsElement*>(document->GetElement(index))
                                  : nullptr;
}

}  // namespace

void KxOpViewWatcher::SetAutoRedlineViewpoint(int32_t on) {
    g_auto_redline_viewpoint = on;
}

int32_t KxOpViewWatcher::GetAutoRedlineViewpoint() {
    return g_auto_redline_viewpoint;
}

void KxOpViewWatcher::Init() {
    if (!KxUComponent::Init(&g_view_watcher_component, "KxOpViewWatcher")) return;
    KxOpStateWatcher::Init();
}

void KxOpViewWatcher::Term() {
    if (!KxUComponent::Term(&g_view_watcher_component)) return;
    KxOpStateWatcher::Term();
}

int32_t KxOpViewWatcher::IsInitialised() {
    return g_view_watcher_component.initCount;
}

// Two routes lead in: the watch mask brings changes to Notify, and the three element classes added
// here arrive through NotifyElement and NotifyElementClass. A class without a record is left
// unwatched.
KxOpViewWatcher::KxOpViewWatcher(KxOpState* document)
    : KxOpStateEvent("KxOpViewWatcher"), KxOpStateWatcher(document, eWatchMask), m_redlineTarget(document) {
    for (KxOpElementClass* watched :
         {KxOpCommentElement::GetClass(), KxOpSavedViewsElement::GetClass(), KxOpRedlineElement::GetClass()})
        if (watched) AddElementClassWatch(watched);
}

KxOpViewWatcher::~KxOpViewWatcher() {
    Detach();
}

// A selection passes through three layers: SetCurrentThroughWatcher opens the outer watcher's
// watch, SetCurrentWithViewer holds the viewer's fit mode, and SetCurrent does the steps the flags
// ask for. The position picks the comment to show, not a place in the tree.
void KxOpViewWatcher::SelectView(KxOpSavedItem* view, uint32_t flags, int32_t position,
                                 KxOpStateWatcher* outer) {
    // The host hears one call, however many changes the selection makes.
    KxOpBusyHookBegin();
    SetCurrentThroughWatcher(view, position, flags, outer);
    KxOpBusyHookEnd();
}

// Only the pointer is compared, so asking for the item that is already current does not apply its
// viewpoint again. Position -1 shows the last comment.
void KxOpViewWatcher::SelectViewIfNew(KxOpSavedItem* view, KxOpStateWatcher* outer) {
    if (m_currentItem != view) SelectView(view, eAll, -1, outer);
}

void KxOpViewWatcher::SetCurrentThroughWatcher(KxOpSavedItem* view, int32_t position, uint32_t flags,
                                               KxOpStateWatcher* outer) {
    const bool watching =
        outer && outer->BeginWatch(eKindObject, eCurrentChangeKey, static_cast<KxOpStateEvent*>(this));
    // While the count is above zero, StoreCurrent opens no watch of its own. If the outer watcher
    // is null or its BeginWatch returns false, the count stays and the change is told as this
    // watcher's.
    if (watching) ++m_outerWatches;
    SetCurrentWithViewer(view, position, flags);
    if (!watching) return;
    --m_outerWatches;
    outer->EndWatch(1, 0);
}

// Serves both the current item and the current animation, which report under the same key. Storing
// the same pointer again raises no event. The slot is written between BeginWatch and EndWatch, so
// it holds the old value when the watch opens and the new one when it closes.
void KxOpViewWatcher::StoreCurrent(KxOpSavedItem** slot, KxOpSavedItem* item) {
    if (*slot == item) return;
    // Inside an outer watcher's watch the change is told as that watcher's.
    const bool watching = m_outerWatches == 0 && GetNestingCount() == 0 &&
                          BeginWatch(eKindObject, eCurrentChangeKey, static_cast<KxOpStateEvent*>(this));
    *slot = item;
    if (watching) EndWatch(1, 1);
}

void KxOpViewWatcher::SetCurrentItem(KxOpSavedItem* item) {
    StoreCurrent(&m_currentItem, item);
}

void KxOpViewWatcher::SetCurrentWithViewer(KxOpSavedItem* view, int32_t position, uint32_t flags) {
    KxOpState* document = GetState();
    KxOpKernelViewer* viewer = document ? document->GetPrimaryViewer() : nullptr;
    if (!viewer) {
        SetCurrent(view, position, flags);
        return;
    }
    // The viewer's own fit mode is put back after the change, so 1 applies only while SetCurrent
    // runs.
    const int32_t fitMode = viewer->fitMode;
    viewer->fitMode = 1;
    SetCurrent(view, position, flags);
    viewer->fitMode = fitMode;
}

void KxOpViewWatcher::SetCurrent(KxOpSavedItem* view, int32_t position, uint32_t flags) {
    KxOpState* document = GetState();
    if (!document) return;
    // One undo step for whatever the selection writes.
    document->BeginUserInterfaceUpdate(view, position);
    document->BeginEditGroup(nullptr);
    // Selecting comes first because the next three steps work on m_currentItem, not on the view
    // passed in. Without eSelect they act on the item that was current before, which is how
    // OnElementDelta renews single parts of it. Only the animation step uses the argument itself.
    if (flags & eSelect) SetCurrentItem(view);
    if (flags & (eApplyValue | eApplyRecords)) ApplyView(m_currentItem, flags);
    if (flags & eMirrorComments) MirrorComments(m_currentItem, position);
    if (flags & eMirrorRedlines) MirrorRedlines(m_currentItem);
    if (flags & (eSelectAnimation | eCopyAnimation)) SelectAnimationOf(view, flags);
    document->EndEditGroup();
    document->EndUserInterfaceUpdate();
}

void KxOpViewWatcher::SetCurrentAnimation(KxOpSavedItem* animation, uint32_t flags) {
    // With eSelectAnimation set, an unchanged animation ends the call here even if a copy was
    // asked for too. A refresh of the copy therefore passes eCopyAnimation alone, as
    // RefreshAnimationHolding does.
    if ((flags & eSelectAnimation) && animation == m_currentAnimation) return;
    if (flags & eSelectAnimation) StoreCurrent(&m_currentAnimation, animation);
    if (!(flags & eCopyAnimation)) return;
    KxOpState* document = GetState();
    KxOpElementClass* record = KxOpCurrentAnimationElement::GetClass();
    if (!document || !record) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, this);
    auto* element = ForEdit<KxOpCurrentAnimationElement>(document, lock);
    if (!element) return;
    KxOpAnimView& copy = element->GetAnimation();
    // With no current animation the element stays in the document but receives this empty one, so
    // nothing of the earlier animation is left in it.
    const KxOpAnimView blank;
    const auto* source =
        IsAnimation(m_currentAnimation) ? static_cast<const KxOpAnimView*>(m_currentAnimation) : &blank;
    copy.Assign(*source);
    // The loop and smooth fields are set by hand, without relying on Assign for them. An animation
    // with loop 1 and smooth 0 gives a copy with the same two values.
    copy.loop = source->loop;
    copy.smooth = source->smooth;
}

// Works on the view itself or, for an animation, on the first view inside it. Any other item, or
// an animation without a view, applies nothing, though it may still be the current item.
void KxOpViewWatcher::ApplyView(KxOpSavedItem* item, uint32_t flags) {
    KxOpState* document = GetState();
    if (!document || !item) return;
    KxOpView* view = nullptr;
    if (IsView(item)) {
        view = static_cast<KxOpView*>(item);
    } else if (IsAnimation(item)) {
        view = FirstView(*static_cast<KxOpGroupItem*>(item));
    }
    if (!view) return;
    if (flags & eApplyValue) {
        KxNvViewPoint* current = document->GetCurrentViewpoint();
        KxOpKernelViewer* viewer = document->GetPrimaryViewer();
        // Playing an animation keeps the user's navigation speeds.
        const bool keepSpeeds = IsAnimation(item) || IsAnimation(item->GetParent());
        bool hasLinear = false, hasAngular = false;
        double linear = 0, angular = 0;
        // Both speeds are read before the Assign below writes over the current-view element. A
        // speed stated in the current viewpoint wins over the navigator's. With neither source,
        // the flag stays false and the saved view's speed is taken as it is.
        if (current && current->Has(KxNvViewPoint::eLinear)) {
            hasLinear = true;
            linear = current->linear;
        } else if (viewer && viewer->navigator) {
            hasLinear = true;
            linear = viewer->navigator->GetLinearSpeed();
        }
        if (current && current->Has(KxNvViewPoint::eAngular)) {
            hasAngular = true;
            angular = current->angular;
        } else if (viewer && viewer->navigator) {
            hasAngular = true;
            angular = viewer->navigator->GetAngularSpeed();
        }
        KxOpElementClass* record = KxOpCurrentViewElement::GetClass();
        auto* element =
            record ? dynamic_cast<KxOpCurrentViewElement*>(document->GetElement(record->index)) : nullptr;
        // The current-view element is not created here: without one the viewpoint step is skipped,
        // and the records below are still applied.
        if (element) {
            // Changes under this bit come back through Notify to OnCurrentViewpointChanged, which
            // drops the current view unless the viewpoint matches it. The speeds set below cannot
            // break that match, because MatchesSavedViewPoint does not compare them.
            KxOpAutoLock lock = KxOpAutoLock::LockMask(document, KxOpCurrentViewElement::kNotifyBit, nullptr);
            element->GetView().Assign(view->GetValue());
            KxNvViewPoint& applied = element->GetView().GetViewPoint();
            if (keepSpeeds && hasLinear) {
                applied.linear = linear;
                // The mask bit goes with the value: without it, Has would report the speed as
                // absent.
                applied.mask |= KxNvViewPoint::eLinear;
            }
            if (keepSpeeds && hasAngular) {
                applied.angular = angular;
                applied.mask |= KxNvViewPoint::eAngular;
            }
        }
    }
    if (flags & eApplyRecords) {
        auto* kernel = dynamic_cast<KxOpKernelTool*>(document);
        if (!kernel) return;
        // Handles that are null or carry no record are left out. A view without overrides still
        // makes the call below, with an empty list.
        KxUPtrVector<KxOpElementRecord> records;
        const KxUPtrVector<KxOpOverrideHandle>& handles = view->GetOverrides();
        for (int32_t i = 0; i < handles.GetLength(); ++i)
            if (handles[i] && handles[i]->record) records.PushBack(handles[i]->record);
        kernel->ApplyElementRecords(records, GetMainRegistration(), 3);
    }
}

// Any kind of item can have its comments mirrored, while MirrorRedlines takes views only. Null
// removes the mirror, if it is the watcher's.
void KxOpViewWatcher::MirrorComments(KxOpSavedItem* item, int32_t position) {
    KxOpState* document = GetState();
    if (!document) return;
    if (!item) {
        RemoveMirror<KxOpCommentElement>(document, this);
        return;
    }
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(KxOpCommentElement::GetClass(), document, 0, this);
    auto* element = ForEdit<KxOpCommentElement>(document, lock);
    if (!element) return;
    // The owner name is what lets OnCommentsEdited write later edits back to the current item, and
    // what lets RemoveMirror delete the element.
    element->owner.Assign(kOwnerName);
    KxOpCommentElement::SetComments(element, item->GetComments());
    const int32_t count = item->GetComments().GetCount();
    // A position outside the list means the last comment. With three comments, -1 and 3 both give
    // index 2, and 1 stays 1. With none, the index is -1.
    element->currentIndex = position < 0 || position >= count ? count - 1 : position;
    element->viewKind = item->GetKind();
}

void KxOpViewWatcher::MirrorRedlines(KxOpSavedItem* item) {
    KxOpState* document = GetState();
    if (!document) return;
    // Anything but a view, null included, takes the watcher's redlines out of the document.
    if (!IsView(item)) {
        RemoveMirror<KxOpRedlineElement>(document, this);
        return;
    }
    auto* view = static_cast<KxOpView*>(item);
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(KxOpRedlineElement::GetClass(), document, 0, this);
    auto* element = ForEdit<KxOpRedlineElement>(document, lock);
    if (!element) return;
    // The view's list is copied and the copy swapped in, so the view keeps its own shapes and the
    // element's former ones go when the copy leaves scope. The world3d flag is carried over by
    // hand.
    KxOpRedlineList copy(view->GetRedlines());
    copy.world3d = view->GetRedlines().world3d;
    element->redlines.Swap(copy);
    element->owner.Assign(kOwnerName);
    // This camera comes from the view's value, so a change of the value alone also calls for a new
    // redline mirror. OnElementDelta sets eMirrorRedlines for that reason.
    element->camera = view->GetValue().GetViewPoint().GetEffectiveCamera();
}

// Null clears the current animation and an animation becomes current itself. An item whose parent
// is not an animation leaves the current one alone.
void KxOpViewWatcher::SelectAnimationOf(KxOpSavedItem* item, uint32_t flags) {
    if (!item || IsAnimation(item)) {
        SetCurrentAnimation(item, flags);
        return;
    }
    KxOpGroupItem* parent = item->GetParent();
    if (!IsAnimation(parent)) return;
    // An enclosing animation that is already current stays so. If animation A holds animation B
    // and B holds a view, selecting the view keeps A when A is current; with neither of them
    // current, B is chosen. The climb stops at the first parent that is not an animation.
    for (KxOpSavedItem* up = parent; IsAnimation(up); up = up->GetParent())
        if (up == m_currentAnimation) return;
    SetCurrentAnimation(parent, flags);
}

void KxOpViewWatcher::SyncCurrentAnimation(uint32_t flags) {
    KxOpState* document = GetState();
    KxOpElementClass* record = KxOpCurrentAnimationElement::GetClass();
    auto* element = document && record
                        ? dynamic_cast<KxOpCurrentAnimationElement*>(document->GetElement(record->index))
                        : nullptr;
    if (!element) {
        StoreCurrent(&m_currentAnimation, nullptr);
        return;
    }
    KxOpFolderItem* root = document->GetSavedViewsRoot();
    // The element holds a copy, which cannot point into the tree, so the animation is looked up by
    // name. A copy without a name finds nothing, and the current animation is then cleared.
    const char16_t* name = element->GetAnimation().GetName();
    KxOpSavedItem* found =
        root && name ? root->FindByTypeAndName(KxOpSavedItem::eTypeAnimation, name) : nullptr;
    // When the name leads back to the current animation nothing is done, which ends the round trip
    // after the watcher's own copy is reported.
    if (found != m_currentAnimation) SetCurrent(found, -1, flags);
}

bool KxOpViewWatcher::MatchesSavedViewPoint(bool ignorePosition, const KxNvViewPoint& saved,
                                            const KxNvViewPoint& current, bool redlineFlag) const {
    const uint32_t compared = KxNvViewPoint::eViewer | KxNvViewPoint::eLighting | KxNvViewPoint::eRender |
                              KxNvViewPoint::ePrimitives;
    // Each compared part that the saved view records must equal the current one. The camera is
    // left to the end, because it has a looser comparison of its own.
    if (!saved.IsEqual(current, saved.mask & compared)) return false;
    const KxOpAnonView* neutral = KxOpCurrentViewElement::GetDefaultView();
    // Parts the current viewpoint has and the saved one lacks must stand at their defaults. If the
    // saved view records only a camera and the current viewpoint has a camera and render settings,
    // lacking is eRender, and those settings must equal the default view's.
    const uint32_t lacking = ~saved.mask & current.mask & compared;
    if ((lacking & KxNvViewPoint::ePrimitives) && current.primitives != 255) return false;
    // Primitives are masked out because they were held against 255 above. Without a default view
    // the other lacking parts are not compared.
    if (neutral && !current.IsEqual(neutral->GetViewPoint(), lacking & ~uint32_t(KxNvViewPoint::ePrimitives)))
        return false;
    const bool savedCamera = saved.Has(KxNvViewPoint::eCamera);
    // A viewpoint without a camera matches only a saved view that has none either.
    if (!current.Has(KxNvViewPoint::eCamera)) return !savedCamera;
    return savedCamera && KxOpCameraMatches(saved.camera, current.camera, ignorePosition, redlineFlag);
}

// Leaves the current animation as it is. The item is cleared before its mirrors, so a notification
// from their removal finds no current item to write to.
void KxOpViewWatcher::Deselect() {
    KxOpState* document = GetState();
    if (!document) return;
    document->BeginUserInterfaceUpdate(nullptr, -1);
    document->BeginEditGroup(nullptr);
    SetCurrentItem(nullptr);
    MirrorComments(nullptr, -1);
    MirrorRedlines(nullptr);
    document->EndEditGroup();
    document->EndUserInterfaceUpdate();
}

void KxOpViewWatcher::OnCurrentViewpointChanged() {
    // Navigating drops a current view only. A folder or an animation stays current.
    if (!IsView(m_currentItem)) return;
    KxOpState* document = GetState();
    const KxNvViewPoint* current = document ? document->GetCurrentViewpoint() : nullptr;
    // Without a primary viewer or a current viewpoint there is nothing to compare, and the view is
    // deselected.
    if (document && document->GetPrimaryViewer() && current) {
        const KxOpRedlineElement* redlines = KxOpRedlineElement::Of(document);
        const bool flag = redlines && redlines->redlines.world3d;
        const KxNvViewPoint& saved = static_cast<KxOpView*>(m_currentItem)->GetValue().GetViewPoint();
        if (MatchesSavedViewPoint(InSheetMode(), saved, *current, flag)) return;
    }
    Deselect();
}

void KxOpViewWatcher::Notify(uint32_t flags, int32_t) {
    // A reset (bit 0x20000) drops the saved items the pointers lead into.
    if (flags & KxOpChangeFlags::eContent3) {
        // Written directly, so this change raises no event of StoreCurrent's. The old animation
        // pointer is only compared on the way through SyncCurrentAnimation, not followed, and the
        // animation of the same name in the tree takes its place. The return leaves the other bits
        // of this notification unhandled.
        m_currentItem = nullptr;
        SyncCurrentAnimation(eSelectAnimation);
        MirrorRedlines(nullptr);
        return;
    }
    if (flags & KxOpCurrentViewElement::kNotifyBit) OnCurrentViewpointChanged();
    if (flags & KxOpCurrentAnimationElement::kNotifyBit) SyncCurrentAnimation(0x3F);
}

// Tells OnCurrentViewpointChanged to ignore the camera position when it compares. Without a
// document or a scene the answer is false.
bool KxOpViewWatcher::InSheetMode() {
    KxOpState* document = GetState();
    KxOaPartition* scene = document ? document->GetScene() : nullptr;
    return scene && scene->GetPlotMode() == 1;
}

KxOpSavedItem* KxOpViewWatcher::GetItemAtPath(const KxUIntVector& path) {
    const KxOpSavedViewsElement* element = SavedViewsOf(GetState());
    return element ? KxOpSavedItemsElement::GetItemAtPath(element, path) : nullptr;
}

void KxOpViewWatcher::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t channel) {
    KxOpState* document = GetState();
    if (!document || !elementClass || channel != eChannelChange) return;
    if (elementClass == KxOpSavedViewsElement::GetClass()) {
        // The tree was exchanged as a whole: nothing it held may stay current.
        document->BeginUserInterfaceUpdate(nullptr, -1);
        document->BeginEditGroup(nullptr);
        // These are the steps of Deselect with the animation added, kept in one edit group so that
        // they form one undo step.
        SetCurrentItem(nullptr);
        MirrorComments(nullptr, -1);
        MirrorRedlines(nullptr);
        SetCurrentAnimation(nullptr, eAll);
        document->EndEditGroup();
        document->EndUserInterfaceUpdate();
    } else if (elementClass == KxOpCommentElement::GetClass()) {
        OnCommentsEdited();
    } else if (elementClass == KxOpRedlineElement::GetClass()) {
        OnRedlinesDrawn();
    }
}

void KxOpViewWatcher::NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                                    int32_t channel) {
    const auto* change = dynamic_cast<const KxOpSavedItemsDelta*>(delta);
    // Only a saved-items delta of the saved-views element says which item changed. A change of
    // that element without such a delta goes on as a whole-class change, which clears the
    // selection.
    if (change && channel == eChannelChange && elementClass == KxOpSavedViewsElement::GetClass()) {
        OnElementDelta(*change);
        return;
    }
    NotifyElementClass(elementClass, flags, channel);
}

void KxOpViewWatcher::RefreshAnimationHolding(const KxOpSavedItem* item) {
    // Null, or an item outside the current animation, does nothing. The animation stays the same
    // object, so only its copy in the document is renewed.
    if (IsOrHolds(m_currentAnimation, item)) SetCurrentAnimation(m_currentAnimation, eCopyAnimation);
}

void KxOpViewWatcher::OnElementDelta(const KxOpSavedItemsDelta& delta) {
    KxOpState* document = GetState();
    KxOpSavedViewsElement* element = SavedViewsOf(document);
    if (!element) return;
    KxOpGroupItem* root = element->GetRoot();
    KxOpGroupItem* group = KxOpSavedItemsElement::GetParentGroupOf(delta, *element);
    // The delta was rewritten into its reverse: an insert tells of a removal, and so on.
    switch (delta.action) {
        case KxOpSavedItemsDelta::eInsert: {
            const KxOpSavedItem* removed = delta.item;
            // A removed group takes what lies below it out of the tree too.
            if (IsOrHolds(removed, m_currentItem)) Deselect();
            if (IsOrHolds(removed, m_currentAnimation)) {
                document->BeginUserInterfaceUpdate(nullptr, -1);
                document->BeginEditGroup(nullptr);
                SetCurrentAnimation(nullptr, eSelectAnimation | eCopyAnimation);
                document->EndEditGroup();
                document->EndUserInterfaceUpdate();
            } else if (group && group != root) {
                RefreshAnimationHolding(group);
            }
            break;
        }
        case KxOpSavedItemsDelta::eRemove:
            // This reports an insertion: the path leads to the new item, and the copy is renewed
            // if it landed inside the current animation.
            RefreshAnimationHolding(root->GetItemAtPath(delta.path));
            break;
        case KxOpSavedItemsDelta::eReplace: {
            // The path leads to the new version, while the delta holds the old one that the stored
            // pointers may still name.
            KxOpSavedItem* item = root->GetItemAtPath(delta.path);
            const KxOpSavedItem* old = delta.item;
            // The pointer moves to the new version before RefreshAnimationHolding runs below, so
            // the copy is made from that version. If the new item is not an animation, none is
            // current.
            if (old && old == m_currentAnimation)
                StoreCurrent(&m_currentAnimation, IsAnimation(item) ? item : nullptr);
            if (old && old == m_currentItem) {
                if (m_suppress > 0) {
                    // The watcher's own write: the new version stays current without being applied.
                    SetCurrentItem(item);
                } else {
                    // Someone else's change is treated like a fresh selection: the new version is
                    // applied and mirrored in full, as one undo step.
                    document->BeginUserInterfaceUpdate(item, -1);
                    document->BeginEditGroup(nullptr);
                    SetCurrentItem(item);
                    ApplyView(item, eAll);
                    MirrorComments(item, -1);
                    MirrorRedlines(item);
                    SelectAnimationOf(item, eAll);
                    document->EndEditGroup();
                    document->EndUserInterfaceUpdate();
                }
            }
            if (item) RefreshAnimationHolding(item);
            break;
        }
        case KxOpSavedItemsDelta::eMove:
            // A move changes the copy if the item now lies in the current animation, or if the
            // group the delta names does.
            if (IsOrHolds(m_currentAnimation, delta.item) ||
                (group && group != root && IsOrHolds(m_currentAnimation, group)))
                SetCurrentAnimation(m_currentAnimation, eCopyAnimation);
            break;
        case KxOpSavedItemsDelta::eModify: {
            KxOpSavedItem* item = root->GetItemAtPath(delta.path);
            // A modified item keeps its address, so the pointers stay good and only the current
            // item needs work. The watcher's own writes are skipped.
            if (m_suppress > 0 || !item || item != m_currentItem) break;
            uint32_t flags = 0;
            if (delta.parts & KxOpView::ePartValue) flags |= eApplyValue | eMirrorRedlines;
            if (delta.parts & KxOpView::ePartRedlines) flags |= eMirrorRedlines;
            if (delta.parts & KxOpSavedItem::ePartComments) flags |= eMirrorComments;
            // The flags leave out eSelect, so SetCurrent renews just the changed parts of the item
            // already current. A change of comments alone, for example, leaves the viewpoint where
            // the user has it.
            if (flags) SetCurrent(item, -1, flags);
            break;
        }
        default:
            break;
    }
}

// Finds the item again by parent and position, because a write may have put a new version in its
// place. It makes the item current without applying or mirroring it, and SelectAnimationOf gets no
// copy flag. A position out of range does nothing.
void KxOpViewWatcher::ReselectAfterWrite(KxOpGroupItem* parent, int32_t position) {
    KxOpState* document = GetState();
    KxOpSavedItem* item =
        parent && position >= 0 && position < parent->GetChildCount() ? parent->GetChild(position) : nullptr;
    if (!document || !item) return;
    document->BeginUserInterfaceUpdate(item, -1);
    SetCurrentItem(item);
    SelectAnimationOf(item, eSelect | eSelectAnimation);
    document->EndUserInterfaceUpdate();
}

void KxOpViewWatcher::OnCommentsEdited() {
    KxOpState* document = GetState();
    KxOpElementClass* record = KxOpCommentElement::GetClass();
    auto* element =
        document && record ? dynamic_cast<KxOpCommentElement*>(document->GetElement(record->index)) : nullptr;
    KxOpGroupItem* parent = m_currentItem ? m_currentItem->GetParent() : nullptr;
    // Edits go back only when the element carries the watcher's owner name and the current item
    // has a parent, since the write addresses the item by parent and position.
    if (!element || !parent || !OwnedBy(element->owner, kOwnerName)) return;
    const int32_t position = parent->IndexOfChild(m_currentItem);
    // While the count is above zero, OnElementDelta does not apply or mirror the current item
    // again for this write.
    ++m_suppress;
    KxOpSavedItemsElement::SetComments(document, SavedViewsIndex(), parent, position, element->comments);
    --m_suppress;
    ReselectAfterWrite(parent, position);
}

// Writes drawn redlines into the current view or, if the automatic setting is on and they belong
// to nobody, into a view made for them. Redlines of another owner are left alone.
void KxOpViewWatcher::OnRedlinesDrawn() {
    KxOpState* document = GetState();
    KxOpRedlineElement* element = KxOpRedlineElement::Of(document);
    if (!element) return;
    KxOpView* target = IsView(m_currentItem) ? static_cast<KxOpView*>(m_currentItem) : nullptr;
    bool created = false;
    if (g_auto_redline_viewpoint && !target && OwnedBy(element->owner, KxOpRedlineElement::kUnownedName)) {
        // Opened only on the creating path, and closed on failure below or at the end of the
        // method, so that making the view and storing its redlines undo together.
        document->BeginEditGroup(
            KxUResource::LookUp("kxodp_auto_redline_viewpoint_edit", u"Create Redline Viewpoint"));
        target = CreateRedlineViewpoint();
        created = target != nullptr;
        if (!created) {
            document->EndEditGroup();
            return;
        }
    }
    // A call that opened the edit group never leaves here, because a created view means that
    // target is set and created is true.
    if (!target || (!created && !OwnedBy(element->owner, kOwnerName))) return;
    KxOpRedlineList drawn(element->redlines);
    drawn.world3d = element->redlines.world3d;
    KxOpGroupItem* parent = target->GetParent();
    const int32_t position = parent ? parent->IndexOfChild(target) : -1;
    ++m_suppress;
    const KxNvViewPoint* current = document->GetCurrentViewpoint();
    const KxNvViewPoint& saved = target->GetValue().GetViewPoint();
    // Both viewpoints need a camera. If the heights are 10 and 8 and the aspects are equal, the
    // two fields are still written together, and the rest of the saved camera keeps its values.
    if (current && current->Has(KxNvViewPoint::eCamera) && saved.Has(KxNvViewPoint::eCamera) &&
        !(current->camera.aspect == saved.camera.aspect && current->camera.height == saved.camera.height)) {
        // The redlines were drawn over the window as it is now.
        KxOpAnonView value(target->GetValue());
        value.GetViewPoint().camera.aspect = current->camera.aspect;
        value.GetViewPoint().camera.height = current->camera.height;
        KxOpSavedItemsElement::SetViewValue(document, SavedViewsIndex(), parent, position, value);
    }
    KxOpSavedItemsElement::SetRedlines(document, SavedViewsIndex(), parent, position, drawn);
    --m_suppress;
    ReselectAfterWrite(parent, position);
    if (!created) return;
    // A new view goes through the full selection once its redlines are stored. An existing one was
    // current already and needed only ReselectAfterWrite.
    SetCurrentWithViewer(target, -1, eAll);
    // The drawing lock is still open while it reports, so the mirror could not take the element:
    // it holds the new view's redlines already and only changes hands.
    if (!OwnedBy(element->owner, kOwnerName) && KxOpRedlineElement::Of(document) == element) {
        element->owner.Assign(kOwnerName);
        element->camera = target->GetValue().GetViewPoint().GetEffectiveCamera();
    }
    document->EndEditGroup();
}

// The caller owns the view, which is not in the tree yet. Each source is optional: without a
// current viewpoint, navigator or clip planes, that part stays as a new view has it or takes its
// defaults.
KxOpView* KxOpViewWatcher::NewViewOfCurrent(KxOpState* document) {
    auto* view = new KxOpView;
    view->SetGuid(KxUGuid::NewGuid());
    KxNvViewPoint& viewpoint = view->GetValue().GetViewPoint();
    if (const KxNvViewPoint* current = document->GetCurrentViewpoint())
        viewpoint.CopyParts(*current, KxNvViewPoint::eAllParts);
    KxOpKernelViewer* viewer = document->GetPrimaryViewer();
    // Runs after the copy, so the navigator supplies only the speeds that the current viewpoint
    // did not state.
    if (viewer && viewer->navigator) viewer->navigator->AddMissingSpeeds(&viewpoint);
    KxOaClipPlaneSet& planes = view->GetValue().GetClipPlanes();
    if (const KxOaClipPlaneSet* current = document->GetClipPlanes()) planes = *current;
    planes.ApplyDefaults();
    if (auto* kernel = dynamic_cast<KxOpKernelEx*>(document)) {
        const bool materials = KxOpGlobalProps::GetOverrideMaterial();
        kernel->CaptureViewOverrides(view, KxOpGlobalProps::GetSaveHideRequired(), materials, 0, nullptr);
        // The reset must follow the capture, or the view would record the appearance after the
        // reset. The cast gives the null pointer the selection type the call needs.
        if (materials) kernel->ResetAppearance(static_cast<const KxOpSelection*>(nullptr));
    }
    return view;
}

// Gives null, with nothing added to the tree, when there is no document, no saved-views class, no
// group that takes a view, or when the insertion fails.
KxOpView* KxOpViewWatcher::CreateRedlineViewpoint() {
    KxOpState* document = GetState();
    if (!document || SavedViewsIndex() < 0) return nullptr;
    KxOpGroupItem* root = document->GetSavedViewsRoot();
    KxOpGroupItem* group = root;
    int32_t position = root ? root->GetChildCount() : 0;
    // A current group takes the view as its last child. Any other current item gets it in front:
    // an item at index 1 leaves position 1 to the new view. With nothing current it goes to the
    // end of the root.
    if (m_currentItem && m_currentItem->IsGroup()) {
        group = static_cast<KxOpGroupItem*>(m_currentItem);
        position = group->GetChildCount();
    } else if (m_currentItem && m_currentItem->GetParent()) {
        group = m_currentItem->GetParent();
        position = group->IndexOfChild(m_currentItem);
    }
    // Views made for redlines stay out of animations. If the current item is an animation with one
    // child, position starts at 1; climbing to a parent folder with three children makes it 3, the
    // end of that folder.
    while (group && (!group->AcceptsType(KxOpSavedItem::eTypeView) || IsAnimation(group))) {
        group = group->GetParent();
        position = group ? group->GetChildCount() : 0;
    }
    // Without a saved-views element the insertion at the root's start creates it.
    if (!group && root) return nullptr;

    KxOpView* view = NewViewOfCurrent(document);
    // An empty preset name counts as none and falls back to the resource text. Inside a group the
    // name is made unique among the children.
    const char16_t* given = m_redlineViewName.GetData();
    const char16_t* base = given && *given ? given : KxUResource::LookUp("kxodp_view", u"View");
    KxUString name;
    if (group) {
        group->UniqueChildName(&name, base, nullptr);
        view->SetName(name.GetData());
    } else {
        view->SetName(base);
    }
    // The preset name serves one view and is cleared even if the insertion below fails.
    m_redlineViewName.Assign(u"");
    // After eDone the tree keeps the view. With any other result it still belongs to this method
    // and is deleted.
    if (KxOpSavedItemsElement::InsertItem(document, nullptr, SavedViewsIndex(), group, position, view) !=
        KxOpSavedItemsElement::eDone) {
        delete view;
        return nullptr;
    }
    return view;
}
