// Saved-item trees as document elements: the tree, its GUID index and the edits made through them.
#include "views/saved_items_element.h"

#include <vector>

#include "kernel/auto_lock.h"
#include "kernel/comment.h"
#include "kernel/element_context.h"
#include "kernel/element_item_path.h"
#include "kernel/model_action.h"
#include "kernel/state.h"
#include "kernel/state_watcher.h"
#include "runtime/component.h"
#include "runtime/error.h"
#include "storage/object_stream.h"
#include "tools/redline.h"
#include "views/cut_view.h"
#include "views/group_item.h"
#include "views/saved_items_delta.h"
#include "views/view.h"

namespace {

// Counts the users of this class. Init and Term go on past their first line only when KxUComponent
// tells them to, so repeated calls do not make a second empty folder or delete it early.
KxUComponent g_saved_items_component;
// Stands for the root of a document that has no element of the class yet: InsertItem accepts it as
// a parent in that case. It is null before Init and after Term.
KxOpFolderItem* g_emptyFolder;

}  // namespace

void KxOpSavedItemsElement::Init() {
    if (!KxUComponent::Init(&g_saved_items_component, "KxOpSavedItemsElement")) return;
    KxOpElement::Init();
    KxOpSavedItem::Init();
    KxOpAutoLock::Init();
    g_emptyFolder = new KxOpFolderItem;
}

void KxOpSavedItemsElement::Term() {
    if (!KxUComponent::Term(&g_saved_items_component)) return;
    // The folder is itself a saved item, so it goes while KxOpSavedItem is still initialised; the
    // shutdowns then follow in the reverse order of Init.
    delete g_emptyFolder;
    g_emptyFolder = nullptr;
    KxOpAutoLock::Term();
    KxOpSavedItem::Term();
    KxOpElement::Term();
}

int32_t KxOpSavedItemsElement::IsInitialised() {
    return g_saved_items_component.initCount;
}

KxOpFolderItem* KxOpSavedItemsElement::GetEmptyFolder() {
    return g_emptyFolder;
}

KxOpSavedItemsElement::KxOpSavedItemsElement(bool assignGuids)
    : m_root(new KxOpFolderItem), m_assignGuids(assignGuids) {}

// Takes over the given root, and the destructor deletes it with its whole tree. A null root
// becomes an empty folder, so the other methods use m_root without checking it.
KxOpSavedItemsElement::KxOpSavedItemsElement(KxOpFolderItem* root, bool assignGuids)
    : m_root(root ? root : new KxOpFolderItem), m_assignGuids(assignGuids) {}

KxOpSavedItemsElement::~KxOpSavedItemsElement() {
    delete m_root;
}

// For adding the whole tree through its root. The root is kept out of the index, while
// NewItemFlags alone is for a single item that must be entered together with what is below it.
uint32_t KxOpSavedItemsElement::IndexFlags() const {
    return KxOpSavedItemIndex::eRecursive | KxOpSavedItemIndex::eDescendantsOnly | NewItemFlags();
}

uint32_t KxOpSavedItemsElement::NewItemFlags() const {
    return KxOpSavedItemIndex::eRecursive |
           (m_assignGuids ? uint32_t(KxOpSavedItemIndex::eAssignMissing) : 0u);
}

// Returns false when two items share a GUID. For a class that assigns GUIDs this is more than a
// lookup table being refreshed: items without one receive it on the way, so the tree may change
// too.
bool KxOpSavedItemsElement::RebuildIndex() {
    m_index.Clear();
    return m_index.Add(m_root, IndexFlags());
}

// The argument must be of this kind, as the cast is not checked. Copying onto itself returns
// early.
void KxOpSavedItemsElement::CopyFrom(const KxOpElement& other) {
    const auto& source = static_cast<const KxOpSavedItemsElement&>(other);
    if (&source == this) return;
    m_root->Assign(*source.m_root);
    // The source's tree satisfied the index, so its copy must too.
    if (!RebuildIndex()) KxUError::ReportFatal(u"KxOpSavedItemsElement: the copied tree repeats a GUID");
    // The held deltas name places in the tree that was just replaced, so applying one now would
    // change the wrong item.
    ClearDeltas();
}

// Just the root's children are written; ReadState reads them back into the root that the
// constructor made.
void KxOpSavedItemsElement::WriteState(KxOpElementWriteContext& context, int32_t) {
    m_root->WriteChildrenBinary(*context.GetStream());
}

void KxOpSavedItemsElement::ReadState(KxOpElementReadContext& context, int32_t) {
    KxUReadStream* stream = context.GetStream();
    m_root->ReadChildrenBinary(*stream, &context);
    // Items of documents and file sets read without a GUID get theirs when the whole read ends,
    // derived from the document's identity.
    const bool derived = context.purpose == KxOpElementRWContext::ePurposeDocument ||
                         context.purpose == KxOpElementRWContext::ePurposeFileSet;
    // Assigning here would hand out GUIDs that differ at each open, so for documents and file sets
    // the flag is masked out and EndRead fills the gaps. Other reads, such as those of a delta or
    // a copy outside a document, assign at once. A GUID stored twice is turned into a stream
    // error.
    m_index.Clear();
    const uint32_t flags =
        derived ? IndexFlags() & ~uint32_t(KxOpSavedItemIndex::eAssignMissing) : IndexFlags();
    if (!m_index.Add(m_root, flags)) stream->SetError(16);
}

// The tree hears of all model actions, the held deltas of transforms alone, since the items they
// keep for undo must still fit the model when they come back.
void KxOpSavedItemsElement::ApplyModelActionToState(KxOpModelAction& action) {
    m_root->OnModelAction(action);
    if (action.kind != KxOpModelAction::eTransform) return;
    // One delta can sit in several of these fields, and a second pass would transform its item
    // twice. If notifyDelta is the same object as undoDelta, i = 3 finds it at j = 1 and skips it;
    // a null field counts as seen from the start.
    KxOpDelta* held[] = {editDelta, undoDelta, redoDelta, notifyDelta};
    for (int32_t i = 0; i < 4; ++i) {
        bool seen = !held[i];
        for (int32_t j = 0; j < i && !seen; ++j) seen = held[j] == held[i];
        if (!seen) held[i]->ApplyModelAction(action);
    }
}

KxOpDelta* KxOpSavedItemsElement::CreateDelta() {
    KxOpElementClass* elementClass = GetElementClass();
    return new KxOpSavedItemsDelta(elementClass ? elementClass->index : -1);
}

// Splits off the last entry of the path: {2, 0, 3} means position 3 in the group at {2, 0}. Null
// comes back for an empty path and for one that leads to nothing or to an item that is no group.
KxOpGroupItem* KxOpSavedItemsElement::GetParentGroupOf(const KxOpSavedItemsDelta& delta,
                                                       const KxOpSavedItemsElement& element) {
    if (delta.path.IsEmpty()) return nullptr;
    KxUIntVector groupPath(delta.path.Begin(), delta.path.End() - 1);
    KxOpSavedItem* group = element.m_root->GetItemAtPath(groupPath);
    return group && group->IsGroup() ? static_cast<KxOpGroupItem*>(group) : nullptr;
}

// Moves an owned item out of the refused change into the error delta, so that deleting the refused
// one does not delete the item and AppliedResult can give it back to the caller. The item of a
// move is left alone, because it still sits in the tree.
KxOpDelta* KxOpSavedItemsElement::ErrorDelta(KxOpSavedItemsDelta* refused, int32_t code) {
    auto* error = static_cast<KxOpSavedItemsDelta*>(CreateDelta());
    error->errorCode = code;
    error->SetItem(KxOpSavedItemsDelta::eError, refused->OwnsItem() ? refused->TakeItem() : nullptr);
    return error;
}

// Carries out the change and rewrites the same object into its reverse, so applying the result
// again undoes it. A refusal returns a new error delta, and an unknown action returns null. The
// checks on group, position and item come before the switch, so the cases may rely on them.
KxOpDelta* KxOpSavedItemsElement::ApplyDelta(KxOpDelta* delta) {
    auto* change = static_cast<KxOpSavedItemsDelta*>(delta);
    if (change->action == KxOpSavedItemsDelta::eError) return change;
    if (change->action < KxOpSavedItemsDelta::eInsert || change->action > KxOpSavedItemsDelta::eError)
        return nullptr;
    KxOpGroupItem* group = GetParentGroupOf(*change, *this);
    const int32_t count = group ? group->GetChildCount() : 0;
    int32_t position = change->path.IsEmpty() ? -1 : change->path.GetAt(change->path.GetLength() - 1);
    // Records read back may name places that no longer exist: refused, never followed.
    const bool inserting =
        change->action == KxOpSavedItemsDelta::eInsert || change->action == KxOpSavedItemsDelta::eMove;
    // With three children an insert or a move may name 0 to 3, where 3 means behind the last one;
    // remove, replace and modify need an existing child, 0 to 2. An empty path gives -1 and is
    // refused here as well.
    if (!group || position < 0 || position > count || (!inserting && position == count))
        return ErrorDelta(change, eBadPosition);
    if (change->action != KxOpSavedItemsDelta::eRemove && !change->item)
        return ErrorDelta(change, eBadParent);

    switch (change->action) {
        case KxOpSavedItemsDelta::eInsert:
            // The index goes first because it is the step that can refuse, and the tree is
            // untouched until it has agreed. After a refusal RemoveTree takes out what may already
            // have been entered for the item.
            if (!m_index.Add(change->item, NewItemFlags())) {
                m_index.RemoveTree(change->item);
                return ErrorDelta(change, eGuidClash);
            }
            // TakeItem must come before SetItem, which deletes an item the delta still owns; that
            // item is in the tree by now. The path stays as it is: removing at the same position
            // is the reverse.
            group->InsertChild(position, change->TakeItem());
            change->SetItem(KxOpSavedItemsDelta::eRemove, nullptr);
            return change;
        case KxOpSavedItemsDelta::eRemove: {
            // The removed item is not deleted but passes to the delta, now an insert at the same
            // path, so undo brings back the same object and pointers to it stay good.
            KxOpSavedItem* removed = group->RemoveChildAt(position);
            m_index.RemoveTree(removed);
            change->SetItem(KxOpSavedItemsDelta::eInsert, removed);
            return change;
        }
        case KxOpSavedItemsDelta::eReplace: {
            KxOpSavedItem* old = group->RemoveChildAt(position);
            // The old item leaves the index before the new one enters, so a replacement may carry
            // the GUID of what it replaces. That lets an updated view keep its identity.
            m_index.RemoveTree(old);
            if (!m_index.Add(change->item, NewItemFlags())) {
                m_index.RemoveTree(change->item);
                // Puts tree and index back as they were. The old item needs no flag for missing
                // GUIDs, since it comes back just as it was.
                group->InsertChild(position, old);
                m_index.Add(old, KxOpSavedItemIndex::eRecursive);
                return ErrorDelta(change, eGuidClash);
            }
            group->InsertChild(position, change->TakeItem());
            change->SetItem(KxOpSavedItemsDelta::eReplace, old);
            return change;
        }
        case KxOpSavedItemsDelta::eMove: {
            KxOpSavedItem* item = change->item;
            KxOpGroupItem* oldParent = item->GetParent();
            // The path names the target, while the present place is found through the item's
            // parent. That parent must be in this tree, as the item pointer alone does not prove
            // it.
            if (!oldParent || !m_root->Contains(oldParent)) return ErrorDelta(change, eBadParent);
            // A group put into itself or into a group below it would be cut off from the root and
            // form a loop.
            if (item->IsGroup() && static_cast<KxOpGroupItem*>(item)->Contains(group))
                return ErrorDelta(change, eIntoItself);
            int32_t at = oldParent->IndexOfChild(item);
            // Positions count the item in its old place, so both its own and the one right behind
            // it leave it where it is.
            if (group == oldParent && (position == at || position == at + 1)) return change;
            oldParent->RemoveChildAt(at);
            // Taking the item out shifts its later siblings down by one. In A B C D, moving A to
            // position 3 becomes position 2 after the removal and gives B C A D.
            if (group == oldParent && at < position) --position;
            group->InsertChild(position, item);
            // The reverse must use the same way of counting. Moving D from 3 to 1 gives A D B C;
            // going back needs position 4, which the step above turns into 3 when it is applied.
            // With 3 recorded, D would end up before C.
            if (group == oldParent && position < at) ++at;
            // Read after the insertion, because the move can shift the old parent itself. When an
            // item goes from the folder at {1} to root position 0, that folder is at {2}
            // afterwards.
            KxOpSavedItem::GetIndexPath(oldParent, &change->path);
            change->path.PushBack(at);
            return change;
        }
        case KxOpSavedItemsDelta::eModify:
            // An exchange is its own reverse: the carrier now holds the old parts, so the
            // unchanged delta undoes the change when it is applied again.
            group->GetChild(position)->ExchangeParts(*change->item, change->parts);
            return change;
        default:
            return nullptr;
    }
}

// Enters the item with the GUIDs it has and assigns none, unlike AppendToRoot below, which follows
// the class's setting. Neither makes a delta, so there is nothing to undo, and after a result
// other than eDone the item still belongs to the caller.
int32_t KxOpSavedItemsElement::AddItem(KxOpSavedItemsElement* element, KxOpSavedItem* item) {
    if (!element || !item) return eBadParent;
    if (!element->m_index.Add(item, KxOpSavedItemIndex::eRecursive)) {
        element->m_index.RemoveTree(item);
        return eGuidClash;
    }
    element->m_root->AppendChild(item);
    return eDone;
}

int32_t KxOpSavedItemsElement::AppendToRoot(KxOpSavedItemsElement* element, KxOpSavedItem* item) {
    if (!element || !item) return eBadParent;
    if (!element->m_index.Add(item, element->NewItemFlags())) {
        element->m_index.RemoveTree(item);
        return eGuidClash;
    }
    element->m_root->AppendChild(item);
    return eDone;
}

// Turns a null parent into the root and writes it back, so the caller goes on with a real group.
// The position is checked against the parent before the parent is looked for in the tree, so
// parent must point to a live group even when it may be the wrong one. A document without the
// element answers eBadPosition.
int32_t KxOpSavedItemsElement::Locate(KxOpState* document, int32_t classIndex, KxOpGroupItem** parent,
                                      int32_t position, bool insertAllowed, KxOpSavedItemsElement** element) {
    *element = document ? dynamic_cast<KxOpSavedItemsElement*>(document->GetElement(classIndex)) : nullptr;
    if (!*element) return eBadPosition;
    if (!*parent) *parent = (*element)->m_root;
    const int32_t limit = (*parent)->GetChildCount() + (insertAllowed ? 1 : 0);
    if (position < 0 || position >= limit) return eBadPosition;
    if (!(*element)->m_root->Contains(*parent)) return eBadParent;
    return eDone;
}

// The common way of the undoable edits: describe the change as the element's pending delta, open a
// watch or a lock so that it is applied, and read the outcome. A change that is refused or not
// taken up leaves the item with the caller.
int32_t KxOpSavedItemsElement::Commit(KxOpState* document, KxOpStateWatcher* watcher,
                                      KxOpSavedItemsElement* element, int32_t classIndex, int32_t action,
                                      KxOpGroupItem* group, int32_t position, KxOpSavedItem* item,
                                      int32_t parts) {
    KxOpElementClass* elementClass = KxOpElementClass::Get(classIndex);
    // Checked before a delta exists, so returning here leaves nothing to clean up.
    if (!elementClass || (watcher && watcher->GetNestingCount() > 0)) return eNotCommitted;
    auto* delta = static_cast<KxOpSavedItemsDelta*>(element->NewEditDelta());
    KxOpSavedItem::GetIndexPath(group, &delta->path);
    delta->path.PushBack(position);
    delta->SetItem(action, item);
    delta->parts = parts;

    // The applied reverse is read while the lock is open: its release drops the notify delta.
    int32_t result = eNotCommitted;
    if (watcher) {
        if (watcher->BeginWatch(eKindElementClass, 0, elementClass)) {
            result = AppliedResult(element, delta, item);
            watcher->EndWatch(1, 1);
        }
    } else {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(elementClass, document, 0, nullptr);
        if (lock.GetRegistration()) {
            // Called for its effect, not its result. Whether the pending change was taken up is
            // seen in AppliedResult from editDelta.
            document->GetElementForEdit(classIndex, lock.GetRegistration());
            result = AppliedResult(element, delta, item);
        }
    }
    if (element->editDelta == delta) {
        // Nothing took the change: the caller keeps its item and the tree is as it was.
        delta->TakeItem();
        // TakeItem had to come first, as the delta's destructor deletes an item it still owns, and
        // the caller would be left with a dead pointer.
        delete element->editDelta;
        element->editDelta = nullptr;
    }
    return result;
}

// Tells the outcome from the deltas the element holds. If the pending one is still in editDelta,
// nothing was applied; otherwise the applied one is in notifyDelta or, failing that, among the
// lock's deltas. Its action is eError after a refusal and the reverse of the request after a
// success. The old pointer is merely compared and not followed.
int32_t KxOpSavedItemsElement::AppliedResult(KxOpSavedItemsElement* element, KxOpDelta* pending,
                                             KxOpSavedItem* item) {
    if (element->editDelta == pending) return eNoDelta;
    auto* applied = static_cast<KxOpSavedItemsDelta*>(element->notifyDelta ? element->notifyDelta
                                                                           : element->GetLockDelta(1));
    if (!applied) return eNoDelta;
    if (applied->action != KxOpSavedItemsDelta::eError) return eDone;
    // A refused item goes back to the caller.
    if (item && applied->item == item) applied->TakeItem();
    return applied->errorCode;
}

// Has two paths. If the document has the element, the insert goes through Commit and can be
// undone. If not, the element is created under a lock and the item appended to its new root,
// without an item delta. After a failure the caller still owns the item.
int32_t KxOpSavedItemsElement::InsertItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                                          KxOpGroupItem* parent, int32_t position, KxOpSavedItem* item) {
    if (!item || item->GetParent()) return eHasParent;
    KxOpElementClass* elementClass = KxOpElementClass::Get(classIndex);
    if (!document || !elementClass) return eNotCommitted;
    auto* element = dynamic_cast<KxOpSavedItemsElement*>(document->GetElement(classIndex));
    if (!element) {
        // A tree that does not exist yet has just its root to insert into, named by null or by the
        // shared empty folder, and position 0 is the one place there.
        if (parent && parent != g_emptyFolder) return eBadParent;
        if (position != 0) return eBadPosition;
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(elementClass, document, 0, nullptr);
        if (!lock.GetRegistration()) return eNotCommitted;
        element = dynamic_cast<KxOpSavedItemsElement*>(
            document->GetElementForEdit(classIndex, lock.GetRegistration()));
        return element ? AppendToRoot(element, item) : eNotCommitted;
    }
    const int32_t located = Locate(document, classIndex, &parent, position, true, &element);
    if (located != eDone) return located;
    return Commit(document, watcher, element, classIndex, KxOpSavedItemsDelta::eInsert, parent, position,
                  item, 0);
}

int32_t KxOpSavedItemsElement::AppendItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                                          KxOpSavedItem* item, KxOpGroupItem* parent) {
    KxOpSavedItemsElement* element =
        document ? dynamic_cast<KxOpSavedItemsElement*>(document->GetElement(classIndex)) : nullptr;
    KxOpGroupItem* group = parent ? parent : element ? element->m_root : nullptr;
    // Hands on parent and not group, so that a missing parent is still resolved in InsertItem.
    // Without an element the position is 0, which is what InsertItem asks for in that case.
    return InsertItem(document, watcher, classIndex, parent, group ? group->GetChildCount() : 0, item);
}

// Shared by remove, replace and modify, which all need a child that exists; the position behind
// the last one is refused here.
int32_t KxOpSavedItemsElement::EditAt(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                                      KxOpGroupItem* parent, int32_t position, int32_t action,
                                      KxOpSavedItem* item, int32_t parts) {
    KxOpSavedItemsElement* element;
    const int32_t located = Locate(document, classIndex, &parent, position, false, &element);
    if (located != eDone) return located;
    return Commit(document, watcher, element, classIndex, action, parent, position, item, parts);
}

int32_t KxOpSavedItemsElement::RemoveItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                                          KxOpGroupItem* parent, int32_t position) {
    return EditAt(document, watcher, classIndex, parent, position, KxOpSavedItemsDelta::eRemove, nullptr, 0);
}

int32_t KxOpSavedItemsElement::ReplaceItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                                           KxOpGroupItem* parent, int32_t position, KxOpSavedItem* item) {
    if (!item || item->GetParent()) return eHasParent;
    return EditAt(document, watcher, classIndex, parent, position, KxOpSavedItemsDelta::eReplace, item, 0);
}

// The position counts the group's children with the item still in place, as ApplyDelta expects.
// The checks made there are made here too, so a bad request is answered without opening a lock. An
// item without a parent is refused, and with it the root.
int32_t KxOpSavedItemsElement::MoveItem(KxOpState* document, KxOpStateWatcher* watcher, int32_t classIndex,
                                        KxOpGroupItem* parent, int32_t position, KxOpSavedItem* item) {
    KxOpSavedItemsElement* element;
    const int32_t located = Locate(document, classIndex, &parent, position, true, &element);
    if (located != eDone) return located;
    if (!item || !item->GetParent() || !element->m_root->Contains(item)) return eBadParent;
    if (item->IsGroup() && static_cast<KxOpGroupItem*>(item)->Contains(parent)) return eIntoItself;
    return Commit(document, watcher, element, classIndex, KxOpSavedItemsDelta::eMove, parent, position, item,
                  0);
}

int32_t KxOpSavedItemsElement::ModifyItem(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                                          int32_t position, KxOpSavedItem* carrier, int32_t parts) {
    return EditAt(document, nullptr, classIndex, parent, position, KxOpSavedItemsDelta::eModify, carrier,
                  parts);
}

// Owns the carrier in both outcomes: after a success it went into the delta and holds the old
// parts for undo, and after a failure Commit has handed it back and it is deleted here. The
// setters below may therefore pass a fresh item and forget it.
bool KxOpSavedItemsElement::ModifyWith(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                                       int32_t position, KxOpSavedItem* carrier, int32_t parts) {
    if (ModifyItem(document, classIndex, parent, position, carrier, parts) == eDone) return true;
    delete carrier;
    return false;
}

bool KxOpSavedItemsElement::SetComments(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                                        int32_t position, const KxOpCommentList& comments) {
    // The cut view is a mere container for the new comments; the part mask limits the exchange to
    // them.
    auto* carrier = new KxOpCutView;
    carrier->GetComments().AppendCopies(comments);
    return ModifyWith(document, classIndex, parent, position, carrier, KxOpSavedItem::ePartComments);
}

bool KxOpSavedItemsElement::SetViewValue(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                                         int32_t position, const KxOpAnonView& value) {
    return ModifyWith(document, classIndex, parent, position, new KxOpView(value), KxOpView::ePartValue);
}

bool KxOpSavedItemsElement::SetRedlines(KxOpState* document, int32_t classIndex, KxOpGroupItem* parent,
                                        int32_t position, const KxOpRedlineList& redlines) {
    auto* carrier = new KxOpView;
    // Copies the list once and swaps the copy into the carrier, so the caller's redlines are left
    // alone.
    KxOpRedlineList copies(redlines);
    carrier->GetRedlines().Swap(copies);
    return ModifyWith(document, classIndex, parent, position, carrier, KxOpView::ePartRedlines);
}

// Rebuilds when both arguments are false and no delta is held. A repeated GUID is fatal here, as
// it means that an earlier edit broke the rule that the index takes each GUID once.
void KxOpSavedItemsElement::CheckIndex(bool a, bool b) {
    if (a || b || editDelta || undoDelta || redoDelta || notifyDelta) return;
    if (!RebuildIndex()) KxUError::ReportFatal(u"KxOpSavedItemsElement: the tree repeats a GUID");
}

namespace {

// The parent is looked for in the tree before its children are counted, so a null or foreign group
// is told apart from a bad position. With two children, position 2 fails for extra 0 and passes
// for extra 1.
int32_t ValidatePosition(const KxOpSavedItemsElement* element, const KxOpGroupItem* parent, int32_t position,
                         int32_t extra) {
    if (!element || !parent || !element->GetRoot()->Contains(parent))
        return KxOpSavedItemsElement::eBadParent;
    if (position < 0 || position >= parent->GetChildCount() + extra)
        return KxOpSavedItemsElement::eBadPosition;
    return KxOpSavedItemsElement::eDone;
}

}  // namespace

int32_t KxOpSavedItemsElement::ValidateExistingPosition(const KxOpSavedItemsElement* element,
                                                        const KxOpGroupItem* parent, int32_t position) {
    return ValidatePosition(element, parent, position, 0);
}

int32_t KxOpSavedItemsElement::ValidateInsertPosition(const KxOpSavedItemsElement* element,
                                                      const KxOpGroupItem* parent, int32_t position) {
    return ValidatePosition(element, parent, position, 1);
}

bool KxOpSavedItemsElement::ContainsItem(const KxOpSavedItemsElement* element, const KxOpSavedItem* item) {
    return element && item && element->m_root->Contains(item);
}

// A leaf is judged by the group it sits in; one without a parent passes null on and gets false.
bool KxOpSavedItemsElement::ContainsGroupOf(const KxOpSavedItemsElement* element, const KxOpSavedItem* item) {
    return item && ContainsItem(element, item->IsGroup() ? item : item->GetParent());
}

// Changes the tree at once, with no delta and no lock of its own, so there is no undo and the
// caller must already be allowed to edit the element. Positions kept in deltas are not adjusted.
int32_t KxOpSavedItemsElement::InsertItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group,
                                                int32_t position, KxOpSavedItem* item, bool resolveClashes) {
    if (!item || item->GetParent()) return eHasParent;
    const int32_t valid = ValidateInsertPosition(element, group, position);
    if (valid != eDone) return valid;
    const uint32_t flags =
        element->NewItemFlags() | (resolveClashes ? uint32_t(KxOpSavedItemIndex::eResolveClashes) : 0u);
    // Callers pass only what the index takes: a refusal means the tree is no longer what it was.
    if (!element->m_index.Add(item, flags))
        KxUError::ReportFatal(u"KxOpSavedItemsElement: the index refused an item");
    group->InsertChild(position, item);
    return eDone;
}

int32_t KxOpSavedItemsElement::DeleteItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group,
                                                int32_t position) {
    const int32_t valid = ValidateExistingPosition(element, group, position);
    if (valid != eDone) return valid;
    // The index is cleared first, because RemoveTree has to walk the items that the next line
    // destroys.
    element->m_index.RemoveTree(group->GetChild(position));
    group->DeleteChildAt(position);
    return eDone;
}

void KxOpSavedItemsElement::Clear(KxOpSavedItemsElement* element) {
    if (!element) return;
    // The index points into the tree, so it is emptied before the items go.
    element->m_index.Clear();
    element->m_root->DeleteChildren();
}

// Nothing checks that the new index describes the tree; the caller must pass one built from these
// very items.
void KxOpSavedItemsElement::SwapIndex(KxOpSavedItemsElement* element, KxOpSavedItemIndex& index) {
    if (element) element->m_index.Swap(index);
}

int32_t KxOpSavedItemsElement::AppendItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group,
                                                KxOpSavedItem* item, bool resolveClashes) {
    return InsertItemNoUndo(element, group, group ? group->GetChildCount() : 0, item, resolveClashes);
}

int32_t KxOpSavedItemsElement::ReplaceItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group,
                                                 int32_t position, KxOpSavedItem* item, bool resolveClashes) {
    if (!item || item->GetParent()) return eHasParent;
    const int32_t valid = ValidateExistingPosition(element, group, position);
    if (valid != eDone) return valid;
    // Taking the old item out first frees its GUID for the new one. It also keeps the position
    // valid: replacing the last of three leaves two children, and position 2 is then the place
    // behind them. The old item is deleted at the end, as nothing keeps it for undo.
    KxOpSavedItem* old = group->RemoveChildAt(position);
    element->m_index.RemoveTree(old);
    const int32_t inserted = InsertItemNoUndo(element, group, position, item, resolveClashes);
    delete old;
    return inserted;
}

int32_t KxOpSavedItemsElement::ReplaceItemNoUndo(KxOpSavedItemsElement* element, KxOpGroupItem* group,
                                                 KxOpSavedItem* old, KxOpSavedItem* item,
                                                 bool resolveClashes) {
    if (!group || !old || old->GetParent() != group) return eBadParent;
    return ReplaceItemNoUndo(element, group, group->IndexOfChild(old), item, resolveClashes);
}

// Moves the children and leaves the group itself, now empty, with the caller. The element's own
// root is refused, since it cannot take children from itself. The present items are already in the
// index, so in a clash it is the incoming item that gets a new GUID.
void KxOpSavedItemsElement::AppendChildrenOf(KxOpSavedItemsElement* element, KxOpGroupItem* group) {
    if (!element || !group || group == element->m_root) return;
    const uint32_t flags = element->IndexFlags() | KxOpSavedItemIndex::eResolveClashes;
    if (!element->m_index.Add(group, flags))
        KxUError::ReportFatal(u"KxOpSavedItemsElement: the index refused an item with its clash resolved");
    element->m_root->TakeChildrenFrom(*group);
}

// Clones the content and indexes the clones apart from the element, so a repeated GUID returns
// with the element untouched and the local folder frees the clones. Because the cloning comes
// before the deletion, group may even lie in the element's own tree. A null group empties it.
int32_t KxOpSavedItemsElement::SetContentFrom(KxOpSavedItemsElement* element, const KxOpGroupItem* group) {
    if (!element) return eBadParent;
    KxOpFolderItem clones;
    if (group)
        for (int32_t i = 0; i < group->GetChildCount(); ++i) clones.AppendChild(group->GetChild(i)->Clone());
    KxOpSavedItemIndex index;
    if (!index.Add(&clones, element->IndexFlags())) return eGuidClash;
    // The new index points at the clones themselves, and they are moved into the root and not
    // copied again, so its entries stay right.
    element->m_index.Swap(index);
    element->m_root->DeleteChildren();
    element->m_root->TakeChildrenFrom(clones);
    return eDone;
}

KxOpSavedItem* KxOpSavedItemsElement::GetItemAtPath(const KxOpSavedItemsElement* element,
                                                    const KxUIntVector& indexPath) {
    return element ? element->m_root->GetItemAtPath(indexPath) : nullptr;
}

KxOpSavedItem* KxOpSavedItemsElement::FindByPathText(const KxOpSavedItemsElement* element,
                                                     const char16_t* text) {
    return element && text ? element->m_root->FindByPathText(text) : nullptr;
}

KxOpSavedItem* KxOpSavedItemsElement::FindByGuid(KxOpState* document, int32_t classIndex,
                                                 const KxUGuid& guid) {
    auto* element =
        document ? dynamic_cast<KxOpSavedItemsElement*>(document->GetElement(classIndex)) : nullptr;
    // A null GUID is turned away, because it stands for having none and would not name one item.
    return element && !guid.IsNull() ? element->m_index.Find(guid) : nullptr;
}

// The reverse of GetItemPath: the kind is a class name and the path is the item's path text. An
// unknown class gives null here, and an element that is missing or of another kind gives null in
// FindByPathText.
KxOpSavedItem* KxOpSavedItemsElement::ResolveItemPath(KxOpState* document,
                                                      const KxOpElementItemPath& itemPath) {
    if (!document || !itemPath.GetKind()) return nullptr;
    const int32_t classIndex = KxOpElementClass::FindIndex(itemPath.GetKind());
    if (classIndex < 0) return nullptr;
    auto* element = dynamic_cast<KxOpSavedItemsElement*>(document->GetElement(classIndex));
    return FindByPathText(element, itemPath.GetPath());
}

void KxOpSavedItemsElement::GetItemPath(KxOpSavedItemsElement* element, const KxOpSavedItem* item,
                                        KxOpElementItemPath* out) {
    KxOpElementClass* elementClass = element ? element->GetElementClass() : nullptr;
    GetItemPath(elementClass ? elementClass->index : -1, item, out);
}

void KxOpSavedItemsElement::GetItemPath(int32_t classIndex, const KxOpSavedItem* item,
                                        KxOpElementItemPath* out) {
    const KxOpElementClass* elementClass = KxOpElementClass::Get(classIndex);
    out->kind.Assign(elementClass ? elementClass->name : nullptr);
    KxOpSavedItem::GetPathText(item, &out->path);
}

// Finishes what ReadState left open, once the document's identity is known. The seed combines that
// identity with the class name, so each open of a document derives the same GUIDs and two classes
// in it derive different ones.
bool KxOpSavedItemsElement::EndRead(KxOpElementReadContext& context) {
    if (!m_assignGuids || m_root->AllHaveGuids(true)) return true;
    const KxOpElementClass* elementClass = GetElementClass();
    KxUGuid seed;
    seed.FromName(context.documentGuid, elementClass ? elementClass->name : nullptr);
    m_root->AssignDerivedGuids(seed, true);
    // The index made in ReadState lacks the derived GUIDs. A derived one that equals a stored one
    // makes this false, and the open fails.
    return RebuildIndex();
}

// Runs on the brought-in element, with the document's own as target; FinishMerge then runs on the
// document's, with the brought-in one as source. The index is emptied because these items are
// about to change and to move into the other tree.
void KxOpSavedItemsElement::PrepareMerge(KxOpElement* target, KxOpElementTableContext* context) {
    auto* other = dynamic_cast<KxOpSavedItemsElement*>(target);
    if (!other || other == this) return;
    m_index.Clear();
    m_root->Reconcile(*other->m_root, other->m_index, context);
}

void KxOpSavedItemsElement::FinishMerge(KxOpElement* source, void*, int32_t) {
    auto* other = dynamic_cast<KxOpSavedItemsElement*>(source);
    if (!other || other == this) return;
    m_root->MergeFrom(*other->m_root);
    // The source's items have been merged away, so its index must not keep pointers to them.
    other->m_index.Clear();
    // The own items stay in the tree with their GUIDs (a merge deletes only brought-in ones), so
    // the index as it is holds them; a brought-in item meeting a taken GUID, which the merge of
    // matched groups alone cannot foresee, then gets a new one.
    if (!m_index.Add(m_root, IndexFlags() | KxOpSavedItemIndex::eResolveClashes))
        KxUError::ReportFatal(u"KxOpSavedItemsElement: the index refused an item with its clash resolved");
}

void KxOpSavedItemsElement::PrepareAppend(KxOpElement* target, KxOpElementTableContext* context) {
    auto* other = dynamic_cast<KxOpSavedItemsElement*>(target);
    if (!other || other == this) return;
    // The clashing items are gathered while the GUIDs are still unchanged, then the index is
    // dropped, and only then do they get new GUIDs, so no entry is left under an outdated key.
    std::vector<KxOpSavedItem*> taken;
    KxOpSavedItemWalker walker(m_root);
    while (KxOpSavedItem* item = walker.Next())
        if (item->HasGuid() && other->m_index.Find(item->GetGuid())) taken.push_back(item);
    m_index.Clear();
    for (KxOpSavedItem* item : taken) {
        // Kept as a copy, since SetGuid overwrites it and the message must name both the old and
        // the new one.
        const KxUGuid old = item->GetGuid();
        item->SetGuid(KxUGuid::NewGuid());
        if (context) KxOpElementTable::NotifyItemIdChanged(context, old, item->GetGuid());
    }
    RenameRootChildrenMeeting(*other->m_root, context);
}

// Looks at root children alone: an append puts the two trees side by side in one root, so deeper
// items keep separate parents and cannot meet. The dictionary is used as a set of names, with null
// values.
void KxOpSavedItemsElement::RenameRootChildrenMeeting(const KxOpGroupItem& other,
                                                      KxOpElementTableContext* context) {
    KxUDict names;
    KxUDict::NewWStringDict(&names);
    for (int32_t i = 0; i < other.GetChildCount(); ++i) {
        const char16_t* name = other.GetChild(i)->GetName();
        names.AddWString(name ? name : u"", nullptr);
    }
    // The context's data must be wide text here; for a merged file it is what appears in brackets,
    // as in "levels (path)".
    const char16_t* suffix = context ? static_cast<const char16_t*>(context->data) : nullptr;
    for (int32_t i = 0; i < m_root->GetChildCount(); ++i) {
        KxOpSavedItem* child = m_root->GetChild(i);
        const char16_t* name = child->GetName() ? child->GetName() : u"";
        void* value = nullptr;
        if (!names.FindWString(name, &value)) continue;
        KxUString renamed;
        KxUDict::MakeUniqueWString(names, &renamed, name, suffix);
        KxOpElementItemPath oldPath;
        if (context) oldPath.kind.Assign(context->className);
        // The path is read before SetName, because listeners know the item by its old path.
        KxOpSavedItem::GetPathText(child, &oldPath.path);
        child->SetName(renamed.GetData());
        // The new name counts as taken from now on. Of two brought-in children named levels the
        // second would otherwise be given the same new name as the first.
        names.AddWString(renamed.GetData(), nullptr);
        if (context) KxOpElementTable::NotifyItemRenamed(context, oldPath, renamed.GetData());
    }
    KxUDict::DestroyWStringDictFreeingKeys(&names);
}

void KxOpSavedItemsElement::FinishAppend(KxOpElement* source, void*, int32_t) {
    auto* other = dynamic_cast<KxOpSavedItemsElement*>(source);
    if (!other || other == this) return;
    // These items are about to leave for this tree. Their clashes were settled in PrepareAppend,
    // where a context is at hand to tell listeners the new GUIDs; AppendChildrenOf resolves
    // clashes too but sends no message.
    other->m_index.Clear();
    AppendChildrenOf(this, other->m_root);
}
