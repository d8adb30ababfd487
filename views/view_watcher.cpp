// The watcher writes into the document only under locks of its own, so its own changes reach it
// as notifications like anyone's; the current view survives them because the viewpoint it
// applied still matches the view.
#include "views/view_watcher.h"

#include "kernel/auto_lock.h"
#include "kernel/comment_element.h"
#include "kernel/element.h"
#include "kernel/kernel_tool.h"
#include "kernel/kernel_viewer.h"
#include "kernel/scene_record.h"
#include "kernel/state.h"
#include "kernel/view_settings.h"
#include "runtime/component.h"
#include "tools/redline_element.h"
#include "viewer/nav_base.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"
#include "views/anim_view.h"
#include "views/group_item.h"
#include "views/view.h"

namespace {

KxUComponent g_view_watcher_component;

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
    KxOpElementClass* record = Element::GetClass();
    return record ? dynamic_cast<Element*>(document->GetElementForEdit(record->index, lock.GetRegistration()))
                  : nullptr;
}

// The watcher's mirror goes from the document; another owner's element stays.
template <typename Element>
void RemoveMirror(KxOpState* document, KxOpNotify* source) {
    KxOpElementClass* record = Element::GetClass();
    auto* element = record ? dynamic_cast<Element*>(document->GetElement(record->index)) : nullptr;
    const char* owner = element ? element->owner.GetData() : nullptr;
    if (!owner || KxUStrCompare(owner, KxOpViewWatcher::kOwnerName) != 0) return;
    KxOpSceneRecord* scene = document->GetSceneSet();
    if (!scene) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, source);
    KxOpElementTable::Delete(&scene->elements, record->index);
}

}  // namespace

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

KxOpViewWatcher::KxOpViewWatcher(KxOpState* document)
    : KxOpStateEvent("KxOpViewWatcher"), KxOpStateWatcher(document, eWatchMask) {}

KxOpViewWatcher::~KxOpViewWatcher() {
    Detach();
}

void KxOpViewWatcher::SelectView(KxOpSavedItem* view, uint32_t flags, int32_t position) {
    SetCurrentWithViewer(view, position, flags);
}

void KxOpViewWatcher::SelectViewIfNew(KxOpSavedItem* view) {
    if (m_currentItem != view) SelectView(view, eAll, -1);
}

void KxOpViewWatcher::SetCurrentWithViewer(KxOpSavedItem* view, int32_t position, uint32_t flags) {
    KxOpState* document = GetState();
    KxOpKernelViewer* viewer = document ? document->GetPrimaryViewer() : nullptr;
    if (!viewer) {
        SetCurrent(view, position, flags);
        return;
    }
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
    if (flags & eSelect) m_currentItem = view;
    if (flags & (eApplyValue | eApplyRecords)) ApplyView(m_currentItem, flags);
    if (flags & eMirrorComments) MirrorComments(m_currentItem, position);
    if (flags & eMirrorRedlines) MirrorRedlines(m_currentItem);
    if (flags & (eSelectAnimation | eCopyAnimation)) SelectAnimationOf(view, flags);
    document->EndEditGroup();
    document->EndUserInterfaceUpdate();
}

void KxOpViewWatcher::SetCurrentAnimation(KxOpSavedItem* animation, uint32_t flags) {
    if ((flags & eSelectAnimation) && animation == m_currentAnimation) return;
    if (flags & eSelectAnimation) m_currentAnimation = animation;
    if (!(flags & eCopyAnimation)) return;
    KxOpState* document = GetState();
    KxOpElementClass* record = KxOpCurrentAnimationElement::GetClass();
    if (!document || !record) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, this);
    auto* element = ForEdit<KxOpCurrentAnimationElement>(document, lock);
    if (!element) return;
    KxOpAnimView& copy = element->GetAnimation();
    const KxOpAnimView blank;
    const auto* source =
        IsAnimation(m_currentAnimation) ? static_cast<const KxOpAnimView*>(m_currentAnimation) : &blank;
    copy.Assign(*source);
    copy.loop = source->loop;
    copy.smooth = source->smooth;
}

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
        if (element) {
            KxOpAutoLock lock = KxOpAutoLock::LockMask(document, KxOpCurrentViewElement::kNotifyBit, nullptr);
            element->GetView().Assign(view->GetValue());
            KxNvViewPoint& applied = element->GetView().GetViewPoint();
            if (keepSpeeds && hasLinear) {
                applied.linear = linear;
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
        KxUPtrVector<KxOpElementRecord> records;
        const KxUPtrVector<KxOpOverrideHandle>& handles = view->GetOverrides();
        for (int32_t i = 0; i < handles.GetLength(); ++i)
            if (handles[i] && handles[i]->record) records.PushBack(handles[i]->record);
        kernel->ApplyElementRecords(records, GetMainRegistration(), 3);
    }
}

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
    element->owner.Assign(kOwnerName);
    KxOpCommentElement::SetComments(element, item->GetComments());
    const int32_t count = item->GetComments().GetCount();
    element->currentIndex = position < 0 || position >= count ? count - 1 : position;
    element->viewKind = item->GetKind();
}

void KxOpViewWatcher::MirrorRedlines(KxOpSavedItem* item) {
    KxOpState* document = GetState();
    if (!document) return;
    if (!IsView(item)) {
        RemoveMirror<KxOpRedlineElement>(document, this);
        return;
    }
    auto* view = static_cast<KxOpView*>(item);
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(KxOpRedlineElement::GetClass(), document, 0, this);
    auto* element = ForEdit<KxOpRedlineElement>(document, lock);
    if (!element) return;
    KxOpRedlineList copy(view->GetRedlines());
    copy.world3d = view->GetRedlines().world3d;
    element->redlines.Swap(copy);
    element->owner.Assign(kOwnerName);
    element->camera = view->GetValue().GetViewPoint().GetEffectiveCamera();
}

void KxOpViewWatcher::SelectAnimationOf(KxOpSavedItem* item, uint32_t flags) {
    if (!item || IsAnimation(item)) {
        SetCurrentAnimation(item, flags);
        return;
    }
    KxOpGroupItem* parent = item->GetParent();
    if (!IsAnimation(parent)) return;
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
        m_currentAnimation = nullptr;
        return;
    }
    KxOpFolderItem* root = document->GetSavedViewsRoot();
    const char16_t* name = element->GetAnimation().GetName();
    KxOpSavedItem* found =
        root && name ? root->FindByTypeAndName(KxOpSavedItem::eTypeAnimation, name) : nullptr;
    if (found != m_currentAnimation) SetCurrent(found, -1, flags);
}

bool KxOpViewWatcher::MatchesSavedViewPoint(bool ignorePosition, const KxNvViewPoint& saved,
                                            const KxNvViewPoint& current, bool redlineFlag) const {
    const uint32_t compared = KxNvViewPoint::eViewer | KxNvViewPoint::eLighting | KxNvViewPoint::eRender |
                              KxNvViewPoint::ePrimitives;
    if (!saved.IsEqual(current, saved.mask & compared)) return false;
    const KxOpAnonView* neutral = KxOpCurrentViewElement::GetDefaultView();
    const uint32_t lacking = ~saved.mask & current.mask & compared;
    if ((lacking & KxNvViewPoint::ePrimitives) && current.primitives != 255) return false;
    if (neutral && !current.IsEqual(neutral->GetViewPoint(), lacking & ~uint32_t(KxNvViewPoint::ePrimitives)))
        return false;
    const bool savedCamera = saved.Has(KxNvViewPoint::eCamera);
    if (!current.Has(KxNvViewPoint::eCamera)) return !savedCamera;
    return savedCamera && KxOpCameraMatches(saved.camera, current.camera, ignorePosition, redlineFlag);
}

void KxOpViewWatcher::Deselect() {
    KxOpState* document = GetState();
    if (!document) return;
    document->BeginUserInterfaceUpdate(nullptr, -1);
    document->BeginEditGroup(nullptr);
    m_currentItem = nullptr;
    MirrorComments(nullptr, -1);
    MirrorRedlines(nullptr);
    document->EndEditGroup();
    document->EndUserInterfaceUpdate();
}

void KxOpViewWatcher::OnCurrentViewpointChanged() {
    if (!IsView(m_currentItem)) return;
    KxOpState* document = GetState();
    const KxNvViewPoint* current = document ? document->GetCurrentViewpoint() : nullptr;
    if (document && document->GetPrimaryViewer() && current) {
        const KxOpRedlineElement* redlines = KxOpRedlineElement::Of(document);
        const bool flag = redlines && redlines->redlines.world3d;
        const KxNvViewPoint& saved = static_cast<KxOpView*>(m_currentItem)->GetValue().GetViewPoint();
        if (MatchesSavedViewPoint(false, saved, *current, flag)) return;
    }
    Deselect();
}

void KxOpViewWatcher::Notify(uint32_t flags, int32_t) {
    // A reset (bit 0x20000) drops the saved items the pointers lead into.
    if (flags & KxOpChangeFlags::eContent3) {
        m_currentItem = nullptr;
        SyncCurrentAnimation(eSelectAnimation);
        MirrorRedlines(nullptr);
        return;
    }
    if (flags & KxOpCurrentViewElement::kNotifyBit) OnCurrentViewpointChanged();
    if (flags & KxOpCurrentAnimationElement::kNotifyBit) SyncCurrentAnimation(0x3F);
}
