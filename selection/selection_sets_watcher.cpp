// The selection-sets watcher: which notices drop which cached results, and how the zone sets follow
// a deleted zone.
#include "selection/selection_sets_watcher.h"

#include <vector>

#include "formats/plugins/plugin.h"
#include "kernel/element.h"
#include "kernel/element_item_path.h"
#include "kernel/kernel.h"
#include "kernel/kernel_events.h"
#include "kernel/state_event.h"
#include "runtime/name.h"
#include "selection/selection_set.h"
#include "selection/selection_sets_element.h"
#include "selection/selection_tree.h"
#include "selection/selection_tree_plugin.h"
#include "selection/selection_tree_watcher.h"
#include "tools/zone_element.h"
#include "views/group_item.h"
#include "views/saved_items_delta.h"

namespace {

// The constructor turns this name into a class index to watch, and IsPlacementsClass compares it
// as text, so both follow a change made here.
constexpr const char* kPlacementsClass = "KxOpShadNodeAttribsElement";
// A search set whose locator holds this key loses its result on a notice about any tree, whichever
// interface reported it.
constexpr const char* kSetTreeKey = "kxop_selection_set_tree";
// Either bit, 0x1000 or 0x2000, in a notice's flags keeps OnZonesChanged from editing the sets;
// the cached results are dropped all the same.
constexpr uint32_t kUndoModifiers = 0x3000;

// What happened to a zone item, by the delta as its application left it (rewritten into its
// reverse): a removal reads back as an insert holding the removed item.
enum ZoneEdit : int32_t {
    eZoneRemoved = 1,
    eZoneInserted = 2,
    eZoneReplaced = 3,
    eZoneModified = 5,
    eZoneOther = 0
};

// An action outside these four gives eZoneOther, and OnZonesChanged then treats the zone as
// unknown and drops the results of all zone sets.
ZoneEdit EditOf(const KxOpSavedItemsDelta& delta) {
    switch (delta.action) {
        case KxOpSavedItemsDelta::eInsert:
            return eZoneRemoved;
        case KxOpSavedItemsDelta::eRemove:
            return eZoneInserted;
        case KxOpSavedItemsDelta::eReplace:
            return eZoneReplaced;
        case KxOpSavedItemsDelta::eModify:
            return eZoneModified;
        default:
            return eZoneOther;
    }
}

// The item path of the zone item the delta names, as it is (or, removed, as it was).
bool ZonePathOf(const KxOpSavedItemsDelta& delta, const KxOpZoneElement& element, KxOpElementItemPath* out) {
    // The path is built from the parent group's text and the item's own name; out is written only
    // after both are found, so a false return leaves it untouched.
    const KxOpGroupItem* parent = KxOpSavedItemsElement::GetParentGroupOf(delta, element);
    if (!parent) return false;
    // A removed zone is no longer in the tree, so its name comes from the item the delta holds.
    // For the other edits the delta's path leads to the item now in place.
    const KxOpSavedItem* item = delta.action == KxOpSavedItemsDelta::eInsert
                                    ? delta.item
                                    : element.GetRoot()->GetItemAtPath(delta.path);
    if (!item) return false;
    KxUString parentText;
    KxOpSavedItem::GetPathText(parent, &parentText);
    KxUString text;
    KxOpElementItemPath::Join(parentText.GetData(), item->GetName(), &text);
    // A reference is a class name plus a path; both must be filled in before it is compared with
    // those in a set's zone list.
    out->kind.Assign(KxOpZoneElement::kClassName);
    out->path.Swap(text);
    return true;
}

// Gives the position of the first equal reference, or -1, so callers test for >= 0 before using it
// with RemoveAt.
int32_t IndexOfReference(const KxOpZoneSpec& zones, const KxOpElementItemPath& path) {
    for (int32_t i = 0; i < zones.GetCount(); ++i)
        if (zones.GetAt(i)->Equals(path)) return i;
    return -1;
}

}  // namespace

// One notice boiled down to what Invalidate needs. The pointers are borrowed, some from the
// caller's stack, so a Change must not outlive the call it is passed to. Left as constructed, it
// means "drop everything computed".
struct KxOpSelectionSetsStateWatcher::Change {
    Scope scope = Scope::eAll;
    // Must be set for eSearchesAffected, where Invalidate dereferences it without a check.
    const KxOpUserPropertyChange* property = nullptr;
    const KxOpSelectionTreeInterface* tree = nullptr;  // the interface that changed; null: unknown
    // Must be set for eZonesReferencing; the other scopes don't read it.
    const KxOpElementItemPath* zone = nullptr;
};

KxOpSelectionSetsStateWatcher::KxOpSelectionSetsStateWatcher(KxOpKernel* kernel, KxOpStateEvent* invalidated)
    : KxOpStateWatcher(kernel, eInvalidateMask),
      m_kernel(kernel),
      m_invalidated(invalidated),
      m_itemCategory(new KxUName(nullptr, "KxOaNode")) {
    // This count is given back by the Release in the destructor.
    m_itemCategory->AddRef();
    AddObjectWatch(kernel->GetUserPropertyEvent());
    AddObjectWatch(kernel->GetSaveCommonEvent());
    if (KxOpSelectionTreeInterfaceWatcher* trees = kernel->GetSelectionTreeWatcher()) {
        // The cast to the event base comes before the address is stored as void*, because
        // NotifyObject compares raw addresses and a base part need not start where the whole
        // object does.
        m_treeEvent = static_cast<KxOpStateEvent*>(trees);
        AddObjectWatch(m_treeEvent);
    }
    // A negative index means no class is registered under the name; there is then nothing to watch
    // for placements.
    const int32_t placements = KxOpElementClass::FindIndex(kPlacementsClass);
    if (placements >= 0) AddElementClassWatch(KxOpElementClass::Get(placements));
    if (KxOpElementClass* zones = KxOpZoneElement::GetClass()) AddElementClassWatch(zones);
}

KxOpSelectionSetsStateWatcher::~KxOpSelectionSetsStateWatcher() {
    KxUName::Release(m_itemCategory);
}

bool KxOpSelectionSetsStateWatcher::IsPlacementsClass(const KxOpElementClass* elementClass) const {
    return elementClass && KxUStrEqual(elementClass->name, kPlacementsClass);
}

bool KxOpSelectionSetsStateWatcher::IsZoneClass(const KxOpElementClass* elementClass) const {
    // The null test comes first so that a null class does not match when the zone class itself is
    // null.
    return elementClass && elementClass == KxOpZoneElement::GetClass();
}

void KxOpSelectionSetsStateWatcher::Notify(uint32_t flags, int32_t channel) {
    // A default Change has scope eAll, so a notice with any bit of the mask drops every evaluated
    // computed set.
    if (channel == eChannelChange && (flags & eInvalidateMask)) Invalidate(Change{});
}

void KxOpSelectionSetsStateWatcher::NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags,
                                                       int32_t channel) {
    if (channel != eChannelChange) return;
    if (IsPlacementsClass(elementClass)) OnPlacementsChanged();
    // A class-wide notice carries no delta, so the zone can't be named: all zone sets lose their
    // results and no set is edited.
    if (IsZoneClass(elementClass)) OnZonesChanged(nullptr, flags);
}

void KxOpSelectionSetsStateWatcher::NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta,
                                                  uint32_t flags, int32_t channel) {
    if (channel != eChannelChange) return;
    if (IsPlacementsClass(elementClass)) OnPlacementsChanged();
    // A delta of another type, or none, casts to null and takes the same path as a class-wide
    // notice.
    if (IsZoneClass(elementClass)) OnZonesChanged(dynamic_cast<KxOpSavedItemsDelta*>(delta), flags);
}

void KxOpSelectionSetsStateWatcher::NotifyObject(void* object, int32_t channel) {
    // Rejecting null here also keeps a null object from matching m_treeEvent, which stays null
    // when the kernel has no tree watcher.
    if (channel != eChannelChange || !object) return;
    Change change;
    if (object == m_kernel->GetUserPropertyEvent()) {
        change.scope = Scope::eSearchesAffected;
        change.property = &m_kernel->GetUserPropertyEvent()->change;
    } else if (object == m_kernel->GetSaveCommonEvent()) {
        if (m_kernel->GetSaveCommonEvent()->phase != 1) return;
        if (KxOpSelectionSetsElement* element = KxOpSelectionSetsElement::Find(m_kernel))
            element->EvaluateZoneSets(m_kernel);
        // Going on to Invalidate with the default scope would drop the results just computed for
        // the save.
        return;
    } else if (object == m_treeEvent) {
        change.scope = Scope::eTreeScoped;
        change.tree = m_kernel->GetSelectionTreeWatcher()->GetReportedInterface();
    } else {
        // An object that is none of the three must not reach Invalidate, since the untouched
        // Change would drop everything.
        return;
    }
    Invalidate(change);
}

// A placement change is passed off as a document-wide property change in the same category name as
// m_itemCategory, so IsAffectedBy decides for both kinds of notice.
void KxOpSelectionSetsStateWatcher::OnPlacementsChanged() {
    KxOpUserPropertyChange placement;
    placement.categoryName = u"KxOaNode";
    placement.kind = KxOpUserPropertyChange::eKindDocumentWide;
    Change change;
    change.scope = Scope::eSearchesAffected;
    change.property = &placement;
    Invalidate(change);
}

bool KxOpSelectionSetsStateWatcher::Invalidate(const Change& change) {
    KxOpSelectionSetsElement* element = KxOpSelectionSetsElement::Find(m_kernel);
    if (!element) return false;
    const char* treeKey = nullptr;
    // An interface without a plugin leaves the key null; then only locators holding kSetTreeKey
    // are dropped.
    if (change.tree) treeKey = change.tree->GetPlugin() ? change.tree->GetPlugin()->GetName() : nullptr;
    bool any = false;
    KxOpSavedItemWalker walk(element->GetRoot());
    while (KxOpSavedItem* item = walk.Next()) {
        auto* set = dynamic_cast<KxOpSelectionSet*>(item);
        if (!set) continue;
        KxOpSelectionSetSource& source = set->GetSource();
        // Sets already without a result are passed over, so a second notice before any new
        // evaluation fires no second event.
        if (!source.evaluated || !source.IsComputed()) continue;
        bool drop = false;
        switch (change.scope) {
            case Scope::eAll:
                drop = true;
                break;
            case Scope::eSearchesAffected:
                drop =
                    source.IsSearch() && source.specification.IsAffectedBy(*change.property, m_itemCategory);
                break;
            case Scope::eTreeScoped: {
                const KxOpFindLocator& locator = source.specification.GetLocator();
                // This break leaves the switch with drop still false: a search with no paths, or
                // over the whole model, is not narrowed by a tree.
                if (!source.IsSearch() || !locator.HasPaths() || locator.IsWholeModel()) break;
                if (locator.HasKey(kSetTreeKey))
                    drop = true;
                else if (change.tree)
                    drop = treeKey && locator.HasKey(treeKey);
                else
                    drop = true;
                break;
            }
            case Scope::eZonesReferencing:
                drop = source.IsZone() && IndexOfReference(source.zones, *change.zone) >= 0;
                break;
            case Scope::eAllZones:
                drop = source.IsZone();
                break;
        }
        if (!drop) continue;
        // Only the mark is cleared; nothing is recomputed here.
        source.evaluated = 0;
        any = true;
    }
    // Fired after the walk, so listeners find all affected sets already marked.
    if (any && m_invalidated) m_invalidated->Fire(m_kernel);
    return any;
}

void KxOpSelectionSetsStateWatcher::OnZonesChanged(const KxOpSavedItemsDelta* delta, uint32_t flags) {
    const KxOpZoneElement* zones = KxOpZoneElement::Find(m_kernel);
    const ZoneEdit edit = delta ? EditOf(*delta) : eZoneOther;
    KxOpElementItemPath zonePath;
    const bool named = delta && zones && edit != eZoneOther && ZonePathOf(*delta, *zones, &zonePath);
    Change change;
    change.scope = named ? Scope::eZonesReferencing : Scope::eAllZones;
    change.zone = &zonePath;
    // This has to come before the sets are rewritten, for afterwards none of them would name the
    // deleted zone and be found by it.
    Invalidate(change);
    // Only a named removal outside the undo modifiers goes on to edit sets; a zone inserted,
    // replaced or modified leaves the references as they are.
    if (!named || edit != eZoneRemoved || (flags & kUndoModifiers)) return;

    KxOpSelectionSetsElement* element = KxOpSelectionSetsElement::Find(m_kernel);
    const KxOpElementClass* record = KxOpSelectionSetsElement::GetClass();
    if (!element || !record) return;
    // Rewriting the tree while walking it would free the walk's items: the sets are noted by
    // their paths first, then replaced and removed.
    std::vector<std::u16string> replaced, removed;
    // Runs parallel to replaced: remaining[i] is the shortened zone list for the set at
    // replaced[i].
    std::vector<KxOpZoneSpec> remaining;
    KxOpSavedItemWalker walk(element->GetRoot());
    while (KxOpSavedItem* item = walk.Next()) {
        auto* set = dynamic_cast<KxOpSelectionSet*>(item);
        if (!set || !set->GetSource().IsZone()) continue;
        KxOpZoneSpec references = set->GetSource().zones;
        const int32_t at = IndexOfReference(references, zonePath);
        if (at < 0) continue;
        KxUString text;
        KxOpSavedItem::GetPathText(set, &text);
        references.RemoveAt(at);
        // A set over zones A and B that loses A is replaced by one over B; a set over A alone is
        // removed.
        if (references.GetCount() > 0) {
            replaced.emplace_back(text.GetData() ? text.GetData() : u"");
            remaining.push_back(references);
        } else {
            removed.emplace_back(text.GetData() ? text.GetData() : u"");
        }
    }
    for (size_t i = 0; i < replaced.size(); ++i) {
        // The set is looked up afresh by path because an earlier replacement may have changed the
        // tree; one no longer found is skipped.
        KxOpSavedItem* old = KxOpSavedItemsElement::FindByPathText(element, replaced[i].c_str());
        auto* set = dynamic_cast<KxOpSelectionSet*>(old);
        if (!set || !set->GetParent()) continue;
        KxOpGroupItem* parent = set->GetParent();
        // The new references go on a clone, so the change reaches the tree through ReplaceItem and
        // not by altering the live set.
        auto* clone = static_cast<KxOpSelectionSet*>(set->Clone());
        clone->SetZoneReferences(remaining[i]);
        // On any result but eDone the clone still belongs to this code and is deleted; after eDone
        // it must not be touched.
        if (KxOpSavedItemsElement::ReplaceItem(m_kernel, nullptr, record->index, parent,
                                               parent->IndexOfChild(set),
                                               clone) != KxOpSavedItemsElement::eDone)
            delete clone;
    }
    for (const std::u16string& text : removed) {
        KxOpSavedItem* set = KxOpSavedItemsElement::FindByPathText(element, text.c_str());
        if (!set || !set->GetParent()) continue;
        KxOpGroupItem* parent = set->GetParent();
        // The index is asked for at each removal, since removing an earlier sibling shifts those
        // after it.
        KxOpSavedItemsElement::RemoveItem(m_kernel, nullptr, record->index, parent,
                                          parent->IndexOfChild(set));
    }
}
