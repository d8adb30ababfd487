// The model tree's controls. Every item keeps its index among its siblings in the interface's
// numbering as its item data; children exist only below expanded items and go when an item
// collapses, so an item's index path always names the interface's current item. The guard makes
// the control deaf to the notifications its own changes of the document cause.
#include "win32/selection_tree_ctrl.h"

#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>

#include "kernel/auto_lock.h"
#include "kernel/kernel.h"
#include "kernel/progress.h"
#include "kernel/state.h"
#include "selection/find_locator.h"
#include "selection/find_spec_element.h"
#include "selection/selection_element.h"
#include "win32/data_object.h"
#include "win32/event_peek.h"
#include "win32/nav_wnd.h"
#include "win32/win32_handler.h"

namespace {

using Item = KxOmWin32TreeItem;
using Info = KxOmWin32TreeItemInfo;

// The bits 0x04, 0x10 and 0x20: a change with one of them repaints the window, without touching
// items or marks.
constexpr uint32_t kRepaintFlags = 0x34;
constexpr uint32_t kStructureFlag = 1;
constexpr uint32_t kSelectionFlag = 2;
constexpr uint32_t kStateInterfaceMask = KxOpSelectionElement::eNotifyBit;

// A progress level of the document for the length of a scope; nothing without a document.
class ProgressScope {
public:
    // BeginProgress may give null. Allows then answers true, as nothing can be cancelled, while
    // the destructor still ends the level, because it looks at the state and not at the progress.
    explicit ProgressScope(KxOpState* state) : m_state(state) {
        if (m_state) m_progress = m_state->BeginProgress(false, nullptr, nullptr);
    }
    ~ProgressScope() {
        if (m_state) m_state->EndProgress();
    }
    // A copy would end the same level twice.
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;
    bool Allows() const { return !m_progress || !m_progress->IsCancelled(); }
    KxOpProgress* Get() const { return m_progress; }

private:
    KxOpState* m_state;
    KxOpProgress* m_progress = nullptr;
};

bool Allows(KxOpProgress* progress) {
    return !progress || !progress->IsCancelled();
}

// Gives null both for a null state and for a state that is not a kernel, so callers test the
// result.
KxOpKernel* KernelOf(KxOpState* state) {
    return dynamic_cast<KxOpKernel*>(state);
}

}  // namespace

KxOwSelectionTreeCtrl::KxOwSelectionTreeCtrl() = default;

KxOwSelectionTreeCtrl::~KxOwSelectionTreeCtrl() {
    delete m_interface;
    m_interface = nullptr;
}

// Takes ownership of the tree. The early return matters: setting the current interface again would
// otherwise delete the object being kept. Items already in the control are not rebuilt here.
void KxOwSelectionTreeCtrl::SetInterface(KxOpSelectionTreeInterface* tree) {
    if (tree == m_interface) return;
    delete m_interface;
    m_interface = tree;
}

// Both pointers are borrowed and not deleted here, so they have to be set again when the document
// replaces the element that holds them.
void KxOwSelectionTreeCtrl::SetDocumentSelection(KxOpSelection* selection, KxOpFindLocator* locator) {
    m_selection = selection;
    m_locator = locator;
}

KxOpState* KxOwSelectionTreeCtrl::GetDocument() const {
    return m_interface ? m_interface->GetState() : nullptr;
}

// The walk goes upwards and meets the deepest index first, hence the reversal: for the third child
// of the second root it pushes 2, then 1, and returns {1, 2}. The root itself and a null item give
// an empty path.
void KxOwSelectionTreeCtrl::GetIndexPath(const KxOmWin32TreeItem* item, KxOpTreeIndexPath* out) const {
    out->Resize(0);
    for (const Item* x = item; x && x != GetRoot(); x = x->parent) out->PushBack(x->itemData);
    std::reverse(out->Begin(), out->End());
}

// ---- answers to the tree control

void KxOwSelectionTreeCtrl::GetItemInfo(KxOmWin32TreeItem* item, KxOmWin32TreeItemInfo* info) {
    if (!m_interface) return;
    const bool selection = m_interface->SupportsSelection();
    // Without selection support, a request for nothing but the two selection answers ends here and
    // leaves the info as it came.
    if (!selection && !(info->mask & ~uint32_t(Info::eSelected | Info::eContainsSelection))) return;
    // No other method here writes m_path0, so a question answered in the middle of another
    // method's walk leaves that walk's path intact.
    GetIndexPath(item, &m_path0);
    // A handle that is not null has to go back through ReleaseItem with the same path; the methods
    // below keep the same pairing.
    void* handle = m_interface->GetItem(m_path0);
    if (!handle) return;
    if (info->mask & Info::eHasChildren)
        info->hasChildren = m_interface->HasChildren(m_path0, handle) ? 1 : 0;
    if (info->mask & Info::eText) {
        m_text.SetEmpty();
        m_interface->GetItemName(m_path0, handle, &m_text);
        // The pointer leads into m_text, so the text holds just until the next text request
        // empties that buffer.
        info->text = m_text.GetData() ? m_text.GetData() : u"";
    }
    if (info->mask & Info::eImage) info->image = int16_t(m_interface->GetIconIndex(m_path0, handle));
    if (info->mask & Info::eSelectedImage)
        info->selectedImage = int16_t(m_interface->GetSelectedIconIndex(m_path0, handle));
    const bool marks = selection && m_selection;
    if (info->mask & Info::eSelected)
        info->selected = marks && m_interface->IsItemSelected(m_path0, handle, *m_selection) ? 1 : 0;
    if (info->mask & Info::eContainsSelection)
        info->containsSelection =
            marks && m_interface->HasSelectedDescendant(m_path0, handle, *m_selection) ? 1 : 0;
    if (info->mask & Info::eColour)
        m_interface->GetItemColour(m_path0, handle, &info->colour[0], &info->colour[1], &info->colour[2]);
    m_interface->ReleaseItem(m_path0, handle);
}

int32_t KxOwSelectionTreeCtrl::CanExpand(KxOmWin32TreeItem* item, int32_t k) {
    if (!m_interface) return 0;
    // Children are made here, at the moment of expansion, and only when there are none yet, so a
    // second request does not double them. Other actions pass straight through. An item whose
    // handle is null may still expand, but stays without children.
    if (k != eExpand || item->firstChild) return 1;
    KxOpTreeIndexPath path;
    GetIndexPath(item, &path);
    void* handle = m_interface->GetItem(path);
    if (!handle) return 1;
    AddChildren(item, &path, handle);
    m_interface->ReleaseItem(path, handle);
    return 1;
}

// The loop index becomes each child's item data, so it must equal the interface's index. A failed
// insert ends the loop instead of skipping a child, which keeps the siblings an unbroken run from
// 0.
void KxOwSelectionTreeCtrl::AddChildren(KxOmWin32TreeItem* parent, KxOpTreeIndexPath* path, void* handle) {
    const int32_t count = m_interface->GetChildCount(*path, handle);
    Item* previous = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        Item* inserted = InsertItem(parent, previous, i);
        if (!inserted) return;
        previous = inserted;
    }
}

KxOmWin32TreeItem* KxOwSelectionTreeCtrl::InsertItem(KxOmWin32TreeItem* parent, KxOmWin32TreeItem* after,
                                                     int32_t index) {
    Item* item = KxOmWin32TreeCtrl::InsertItem(parent, after);
    if (!item) return nullptr;
    item->itemData = index;
    // The document may already select the new item, so its states are forgotten and have to be
    // asked for.
    if (m_interface && m_interface->SupportsSelection()) ForgetItemStates(item);
    return item;
}

void KxOwSelectionTreeCtrl::DiscardChildren(KxOmWin32TreeItem* item) {
    if (!CanExpand(item, eDiscard)) return;
    DeleteChildren(item, item);
    // This does not recurse: a collapse enters OnItemExpanded with eCollapse, which calls this
    // method, and the call back with eDiscard returns at its first test.
    OnItemExpanded(item, eDiscard);
    SetPendingLayout(item, eLayoutCollapsed);
}

void KxOwSelectionTreeCtrl::OnItemExpanded(KxOmWin32TreeItem* item, int32_t k) {
    if (k != eCollapse) return;
    DiscardChildren(item);
    if (IsRedrawEnabled()) Repaint();
    if (!m_interface) return;
    // The path is still right after the children are gone, since it is built from the item and its
    // ancestors alone. The interface hears of the collapse even when the handle is null; just the
    // release is skipped then.
    GetIndexPath(item, &m_path1);
    void* handle = m_interface->GetItem(m_path1);
    m_interface->OnItemExpanded(m_path1, handle);
    if (handle) m_interface->ReleaseItem(m_path1, handle);
}

bool KxOwSelectionTreeCtrl::IsActive() {
    KxOpState* document = GetDocument();
    return document && document->GetScene() && GetWindow();
}

void KxOwSelectionTreeCtrl::OnPaintBegin() {
    // Each shown row asks about the selection once or twice; a large selection is indexed once.
    // Without items or a loaded scene no row asks, and the selection is not read.
    KxOpState* document = GetDocument();
    m_paintQueries =
        GetFirstItem() && document && document->GetScene() && m_selection && m_interface->SupportsSelection()
            ? 1
            : 0;
    if (m_paintQueries) m_interface->BeginSelectionQueries(*m_selection);
}

void KxOwSelectionTreeCtrl::OnPaintEnd() {
    // The mark left by OnPaintBegin decides, not the present state of the selection, so queries
    // that were begun are ended even if the selection went away during the paint.
    if (m_paintQueries && m_interface) m_interface->EndSelectionQueries();
    m_paintQueries = 0;
}

// ---- the update bracket

void KxOwSelectionTreeCtrl::BeginUpdate() {
    // Only the outermost bracket resets the two marks and stops redrawing; inner ones add to what
    // it collects.
    if (m_updateNesting == 0) {
        m_changed = 0;
        m_marksCleared = 0;
        SetRedrawEnabled(false);
    }
    ++m_updateNesting;
}

// A change reported by an inner bracket sticks: an inner EndUpdate(true) inside an outer
// EndUpdate(false) still brings one synchronisation, when the outer one closes. Marks cleared
// within the bracket choose kind 1, which just adds the marked items; otherwise kind 2 compares
// the items one by one.
void KxOwSelectionTreeCtrl::EndUpdate(bool changed) {
    if (changed) m_changed = 1;
    if (m_updateNesting > 0) --m_updateNesting;
    if (m_updateNesting > 0) return;
    if (!IsRedrawEnabled()) {
        SetRedrawEnabled(true);
        Repaint();
    }
    if (m_changed) SyncSelectionToDocument(m_marksCleared ? 1 : 2);
}

// ---- the selection gesture

void KxOwSelectionTreeCtrl::OnSelectionBegin(int32_t) {
    m_itemDeselected = 0;
    // Read before the gesture changes anything; OnSelectionEnd uses it to tell a selection
    // extended from an older one from a fresh one.
    m_hadSelection = m_selection && !m_selection->IsEmpty() ? 1 : 0;
    // OnSelectionEnd makes the same test, so a gesture must begin and end at the same nesting, or
    // the progress level and the edit opened here are not closed.
    if (m_updateNesting > 0) return;
    if (KxOpState* document = GetDocument()) document->BeginProgress(false, nullptr, nullptr);
    BeginSelectionEdit();
}

// Under the guard just the control's marks go, which is what FollowSelection needs when the
// document is the source. Without it the user's clearing is carried into the document too:
// selection, search record and locator are emptied in one edit, with the guard raised so that the
// resulting notification is ignored.
void KxOwSelectionTreeCtrl::ClearSelectionMarks() {
    m_marksCleared = 1;
    if (m_guard) {
        KxOmWin32TreeCtrl::ClearSelectionMarks();
        return;
    }
    m_guard = 1;
    KxOmWin32TreeCtrl::ClearSelectionMarks();
    if (BeginSelectionEdit()) {
        if (m_selection) m_selection->Clear();
        if (m_searchRecord) m_searchRecord->Clear();
        if (m_locator) m_locator->ClearPaths();
        EndSelectionEdit();
    }
    m_guard = 0;
}

void KxOwSelectionTreeCtrl::OnSelectionCleared() {
    if (m_updateNesting > 0) return;
    if (m_selection) m_selection->Clear();
    // What follows in this gesture is a fresh selection, so OnSelectionEnd may try BuildLocator
    // instead of just emptying the locator.
    m_hadSelection = 0;
}

void KxOwSelectionTreeCtrl::OnItemSelected(KxOmWin32TreeItem* item) {
    if (m_updateNesting > 0 || !m_interface || !m_selection) return;
    GetIndexPath(item, &m_path1);
    void* handle = m_interface->GetItem(m_path1);
    if (!handle) return;
    // The item's paths are gathered apart from the document selection, so that they can be added
    // or removed as a set.
    KxOpSelection one;
    m_interface->SelectOnly(m_path1, handle, &one);
    m_interface->ReleaseItem(m_path1, handle);
    // The control has already changed the mark, so this reads the new state: marked means add,
    // unmarked means remove.
    if (IsSelected(item)) {
        m_selection->AddPaths(one);
    } else {
        m_selection->RemovePaths(one.GetPaths());
        m_itemDeselected = 1;
    }
}

void KxOwSelectionTreeCtrl::OnSelectionEnd(int32_t) {
    if (m_updateNesting > 0) return;
    KxOpState* document = GetDocument();
    if (m_selection && m_interface) {
        // A path removed with one item may also belong to another that is still marked. Rebuilding
        // the selection from the remaining marks brings such a path back.
        if (m_itemDeselected && !m_interface->ManagesSelection()) {
            KxOpSelection marked;
            CollectSelectedPaths(&marked, nullptr);
            m_selection->Clear();
            m_selection->AddPaths(marked);
        }
        bool emptied = false;
        if (m_hadSelection) {
            if (m_locator) m_locator->ClearPaths();
            emptied = true;
        }
        // If the gesture extended an older selection, BuildLocator is not asked at all. In both
        // cases the locator ends up empty or, when the selection covers the scene, set to the
        // whole model.
        if ((emptied || !BuildLocator()) && m_locator) {
            KxOpKernel* kernel = KernelOf(document);
            if (kernel && kernel->SelectionCoversScene(*m_selection)) m_locator->SetWholeModel();
        }
        if (m_searchRecord) {
            // Each item's search must agree for the record to stand; the standard tree gives none.
            m_searchRecord->Clear();
            bool first = true;
            bool agreed = true;
            // With items whose searches are A, A and B, the first is stored, the second matches,
            // and the third ends the loop and clears the record. An item without a handle, a
            // record or a search counts as disagreement; with no marked item the record stays
            // empty.
            for (Item* x = GetFirstSelected(); x && agreed; x = GetNextSelected(x)) {
                GetIndexPath(x, &m_path2);
                void* handle = m_interface->GetItem(m_path2);
                KxOpFindSpec spec;
                const bool named = handle && m_interface->GetItemRecord(m_path2, handle, &spec);
                if (handle) m_interface->ReleaseItem(m_path2, handle);
                if (!named || spec.IsEmpty()) {
                    agreed = false;
                } else if (first) {
                    m_searchRecord->Assign(spec);
                    first = false;
                } else if (!(spec == *m_searchRecord)) {
                    agreed = false;
                }
            }
            if (!agreed) m_searchRecord->Clear();
        }
    }
    // Closes in the reverse order of OnSelectionBegin: first the edit, then the progress level.
    EndSelectionEdit();
    if (document) document->EndProgress();
}

// The result says whether the locator now names the selection; false sends the callers on to the
// whole-model test.
bool KxOwSelectionTreeCtrl::BuildLocator() {
    // Only a plug-in's tree names its items as locator entries; the standard one names none.
    if (m_locator) m_locator->ClearPaths();
    return false;
}

void KxOwSelectionTreeCtrl::CollectSelectedPaths(KxOpSelection* target, KxOpProgress* progress) {
    target->Clear();
    if (!m_interface) return;
    // A level is opened only if the caller brought no progress of its own; a scope on null does
    // nothing. After a cancel the target holds what was collected up to then.
    ProgressScope own(progress ? nullptr : GetDocument());
    KxOpProgress* used = progress ? progress : own.Get();
    for (Item* x = GetFirstSelected(); x && Allows(used); x = GetNextSelected(x)) {
        GetIndexPath(x, &m_path2);
        void* handle = m_interface->GetItem(m_path2);
        if (!handle) continue;
        m_interface->SetItemSelected(m_path2, handle, false, target);
        m_interface->ReleaseItem(m_path2, handle);
    }
}

void KxOwSelectionTreeCtrl::SyncSelectionToDocument(int32_t kind) {
    // BeginSelectionEdit is tested last because its success must be matched by EndSelectionEdit,
    // and no return lies between the two.
    if (!m_interface || m_guard || !BeginSelectionEdit()) return;
    KxOpState* document = GetDocument();
    {
        ProgressScope progress(document);
        // Stays on until EndSelectionEdit has reported the change, so the control does not reload
        // itself from its own edit.
        m_guard = 1;
        if (m_searchRecord) m_searchRecord->Clear();
        KxOpSelection scratch;
        // Kind 1 looks at marked items alone and removes nothing. The other branch walks the
        // visible items and sorts their links into two lists, one to remove and one to add.
        if (m_selection && kind == 1) {
            CollectSelectedPaths(&scratch, progress.Get());
            m_selection->AddPaths(scratch);
        } else if (m_selection) {
            // The unmarked items' links leave in one removal: one per item costs a pass over the
            // selection each, which a fully expanded tree of a million items cannot afford.
            KxUPtrVector<KxOaInstanceLink> removed;
            KxOpSelection links;
            // The marks not yet known are asked of the unchanged document selection, once per item.
            m_interface->BeginSelectionQueries(*m_selection);
            for (Item* x = GetFirstItem(); x && progress.Allows(); x = NextVisible(x)) {
                GetIndexPath(x, &m_path2);
                void* handle = m_interface->GetItem(m_path2);
                if (!handle) continue;
                if (IsSelected(x)) {
                    m_interface->SetItemSelected(m_path2, handle, false, &scratch);
                } else {
                    m_interface->GetItemSelection(m_path2, handle, &links);
                    for (int32_t i = 0; i < links.GetCount(); ++i) removed.PushBack(links.GetPath(i));
                }
                m_interface->ReleaseItem(m_path2, handle);
            }
            // The queries describe the selection as it was at their start, so they end before it
            // changes.
            m_interface->EndSelectionQueries();
            // Removal has to come first. If an unmarked and a marked item both give the same link,
            // it is in both lists, and adding it last keeps it; the other order would lose it.
            // Links that no visited item gives are left as they are.
            m_selection->RemovePaths(removed);
            m_selection->AddPaths(scratch);
        }
        KxOpKernel* kernel = KernelOf(document);
        if (!BuildLocator() && m_locator && m_selection && kernel &&
            kernel->SelectionCoversScene(*m_selection))
            m_locator->SetWholeModel();
        EndSelectionEdit();
        m_guard = 0;
    }
}

// ---- following the document

void KxOwSelectionTreeCtrl::OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface*, uint32_t) {
    if (m_guard || !flags) return;
    if ((flags & kRepaintFlags) && GetWindow()) GetWindow()->Refresh(true);
    // A rebuild drops the old items with their marks, so it brings the selection step along: flag
    // 1 runs both steps, flag 2 only the second.
    if (flags & kStructureFlag) {
        RebuildItems();
        flags |= kSelectionFlag;
    }
    if (flags & kSelectionFlag) FollowSelection();
}

void KxOwSelectionTreeCtrl::RebuildItems() {
    // The remembered paths belong to the old items and could name different ones after the
    // rebuild.
    m_autoExpanded.clear();
    m_guard = 1;
    BeginUpdate();
    DeleteChildren(GetRoot(), GetRoot());
    SetPendingLayout(nullptr, eLayoutResetBars);
    if (IsRedrawEnabled()) Repaint();
    // Without an interface there are no roots and the tree ends up empty.
    const int32_t roots = m_interface ? m_interface->GetRootCount() : 0;
    Item* previous = nullptr;
    for (int32_t i = 0; i < roots; ++i) {
        Item* inserted = InsertItem(nullptr, previous, i);
        if (!inserted) break;
        previous = inserted;
    }
    if (Item* first = GetRoot()->firstChild) SetExpanded(first, eExpand, 0);
    SetFocusItem(nullptr);
    EndUpdate(false);
    m_guard = 0;
}

void KxOwSelectionTreeCtrl::FollowSelection() {
    // A locator that names part of the model gets the first try; if the restore succeeds, the
    // marks are not rebuilt from the selection.
    if (m_locator && m_locator->HasPaths() && !m_locator->IsWholeModel() && RestoreFromLocator()) return;
    m_guard = 1;
    BeginUpdate();
    // The guard is on, so this clears the control's marks and leaves the document selection alone.
    // The branches opened for the previous selection close next, before the new one opens its own.
    ClearSelectionMarks();
    CollapseAutoExpanded();
    if (m_interface && m_interface->SupportsSelection()) {
        ForgetItemStates(nullptr);
        if (m_revealSelection && m_selection) {
            m_revealCount = 0;
            // The hint is a bare item pointer and holds for this walk alone: a later collapse or
            // rebuild may delete the item, so it is cleared before and after.
            m_revealHint = nullptr;
            m_interface->ForEachSelectedItem(*m_selection, &RevealCallback, this);
            m_revealHint = nullptr;
        }
    }
    // The guard must still be on here. CollapseAutoExpanded may have marked the bracket as
    // changed, and without the guard the half-followed marks would be written back to the
    // document.
    EndUpdate(false);
    m_guard = 0;
}

int32_t KxOwSelectionTreeCtrl::RevealCallback(int32_t, const KxOpTreeIndexPath& path, void*, void* data) {
    auto* self = static_cast<KxOwSelectionTreeCtrl*>(data);
    if (Item* item = self->RevealPath(path)) {
        self->m_revealHint = item;
        self->SetFocusItem(item);
        self->EnsureVisible(item);
        ++self->m_revealCount;
    }
    // 1 asks for the next item and 0 stops the walk. Paths that could not be revealed do not count
    // towards eMaxReveals; the last one revealed keeps the focus.
    return self->m_revealCount < eMaxReveals ? 1 : 0;
}

// Opens nothing: a path through a collapsed ancestor gives null, as does an empty path. Level 0
// skips the expansion test, because the parent there is the hidden root.
KxOmWin32TreeItem* KxOwSelectionTreeCtrl::FindShown(const KxOpTreeIndexPath& path) const {
    const Item* parent = GetRoot();
    Item* item = nullptr;
    for (int32_t level = 0; level < path.GetLength(); ++level) {
        if (level > 0 && !(parent->state & Item::eExpanded)) return nullptr;
        item = parent->firstChild;
        while (item && item->itemData != path[level]) item = item->nextSibling;
        if (!item) return nullptr;
        parent = item;
    }
    return item;
}

KxOmWin32TreeItem* KxOwSelectionTreeCtrl::FindChild(KxOmWin32TreeItem* parent, int32_t index) const {
    // Reports come mostly in tree order: the search starts at the last revealed item's ancestor
    // among these children when it lies before the index, and goes round to the first child.
    Item* start = parent->firstChild;
    for (const Item* h = m_revealHint; h; h = h->parent)
        if (h->parent == parent) {
            if (h->itemData <= index) start = const_cast<Item*>(h);
            break;
        }
    for (Item* c = start; c; c = c->nextSibling)
        if (c->itemData == index) return c;
    // The second loop stops where the first began, so no child is looked at twice. With the hint
    // under child 4, index 6 is found after looking at 4, 5 and 6, while for index 2 the search
    // starts at the first child and this loop has nothing to do.
    for (Item* c = parent->firstChild; c != start; c = c->nextSibling)
        if (c->itemData == index) return c;
    return nullptr;
}

// Opens the ancestors on the way but not the last item: for {0, 3, 5} it opens 0 and 3 if they are
// closed and returns 5 as it is. If a child is missing the result is null, and branches opened up
// to there stay open.
KxOmWin32TreeItem* KxOwSelectionTreeCtrl::RevealPath(const KxOpTreeIndexPath& path) {
    if (path.IsEmpty() || path[0] < 0) return nullptr;
    Item* item = FindChild(GetRoot(), path[0]);
    for (int32_t level = 1; item && level < path.GetLength(); ++level) {
        if (!(item->state & Item::eExpanded)) {
            if (!SetExpanded(item, eExpand, 1)) return nullptr;
            // Only branches opened by this method are recorded, so those the user opened are not
            // collapsed later. Paths are kept instead of item pointers, since items may be deleted
            // in between.
            if (m_autoCollapse) {
                m_autoExpanded.emplace_back();
                GetIndexPath(item, &m_autoExpanded.back());
            }
        }
        item = FindChild(item, path[level]);
    }
    return item;
}

void KxOwSelectionTreeCtrl::CollapseAutoExpanded() {
    // While a button press is pending nothing is collapsed, so items do not move under the
    // pointer. The list is dropped all the same, and those branches then stay open.
    if (!m_autoExpanded.empty() && !KxOwIsButtonPressPending()) {
        BeginUpdate();
        // Parents were recorded before their children, so the walk goes backwards: collapsing a
        // parent first would delete the inner items before FindShown could reach them.
        for (auto it = m_autoExpanded.rbegin(); it != m_autoExpanded.rend(); ++it)
            if (Item* item = FindShown(*it)) SetExpanded(item, eCollapse, 0);
        EndUpdate(true);
    }
    m_autoExpanded.clear();
}

// ---- input

int32_t KxOwSelectionTreeCtrl::OnLButtonDown(uint64_t keyState, int32_t x, int32_t y) {
    KxOpState* document = GetDocument();
    m_guard = 1;
    if (document) document->BeginEdit(nullptr);
    // After a click the branches opened automatically count as the user's own and are no longer
    // collapsed.
    m_autoExpanded.clear();
    KxOmWin32TreeCtrl::OnLButtonDown(keyState, x, y);
    if (m_interface) {
        int32_t part = 0;
        // Tested after the base class has handled the click, so item and selection state are those
        // the click produced. A click beside an item's text is reported too, with an empty path
        // and a null handle.
        Item* item = HitTest(x, y, &part);
        const bool onText = item && item != GetRoot() && part == eHitText;
        m_path3.Resize(0);
        void* handle = nullptr;
        if (onText) {
            GetIndexPath(item, &m_path3);
            handle = m_interface->GetItem(m_path3);
        }
        m_interface->OnItemClicked(m_path3, handle, onText && IsSelected(item) ? 1 : 0,
                                   (keyState & eMouseKeyShift) != 0, (keyState & eMouseKeyControl) != 0);
        if (handle) m_interface->ReleaseItem(m_path3, handle);
    }
    // The edit ends before the guard drops, so a notification sent at its end is still ignored.
    if (document) document->EndEdit();
    m_guard = 0;
    return 0;
}

int32_t KxOwSelectionTreeCtrl::OnKeyDown(uint32_t virtualKey) {
    if (virtualKey == eVkReturn) {
        RecommitSelection();
        return 1;
    }
    return KxOmWin32TreeCtrl::OnKeyDown(virtualKey);
}

// Writes the unchanged selection into its element again under a lock, so that Return commits it as
// if newly made. The lock object releases its registration when it leaves the scope.
void KxOwSelectionTreeCtrl::RecommitSelection() {
    KxOpState* document = GetDocument();
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (!document || !record || !m_selection) return;
    KxOpAutoLock lock = KxOpAutoLock::LockElementClass(record, document, 0, nullptr);
    if (!lock.GetRegistration()) return;
    auto* element = dynamic_cast<KxOpSelectionElement*>(
        document->GetElementForEdit(record->index, lock.GetRegistration()));
    if (!element) return;
    // The tree's selection is the element's own; a copy keeps it while the element takes it anew.
    KxOpSelection current(*m_selection);
    KxOpFindLocator& scope = element->EditScope();
    // If the locator is the element's own scope it already holds the right paths and is left
    // alone; without a locator, old paths are cleared so that they cannot outlive the selection
    // they belonged to.
    if (m_locator && m_locator != &scope) {
        scope.CopyPathsFrom(*m_locator);
    } else if (!m_locator) {
        scope.ClearPaths();
    }
    scope.GetSelection().Assign(current);
}

// ---- the state variant

KxOwStateSelectionTreeCtrl::KxOwStateSelectionTreeCtrl() {
    SetDragAllowed(true);
    // Turns on the search-record steps of the base class, which are skipped while this pointer is
    // null.
    m_searchRecord = &m_ownSearchRecord;
}

KxOwStateSelectionTreeCtrl::~KxOwStateSelectionTreeCtrl() {
    // Deletes the interface while this class's members still exist; the base destructor then finds
    // null.
    SetInterface(nullptr);
}

KxOpSelectionTreeInterface* KxOwSelectionTreeCtrl::CreateInterface(KxOpState* state) {
    return new KxOpStdSelectionTreeInterface(state, 0);
}

KxOpSelectionTreeInterface* KxOwStateSelectionTreeCtrl::CreateInterface(KxOpState* state) {
    return new KxOpStdSelectionTreeInterface(state, kStateInterfaceMask);
}

// Reads the element without asking for it to be edited or made. If it is missing, both pointers
// become null instead of keeping an old address.
void KxOwStateSelectionTreeCtrl::TakeDocumentSelection() {
    KxOpState* document = GetDocument();
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    auto* element = document && record
                        ? dynamic_cast<KxOpSelectionElement*>(document->GetElement(record->index))
                        : nullptr;
    if (element)
        SetDocumentSelection(&element->GetSelection(), &element->EditScope());
    else
        SetDocumentSelection(nullptr, nullptr);
}

int32_t KxOwStateSelectionTreeCtrl::BeginSelectionEdit() {
    // Refuses a new edit while EndSelectionEdit is at work, since the change it reports may lead
    // back here.
    if (m_inEditEnd || !m_interface) return 0;
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    KxOpState* document = GetDocument();
    if (!record || !document) return 0;
    if (!m_interface->BeginWatch(eKindElementClass, 0, record)) return 0;
    // Written under the watch, so that the edit is recorded; the element is made when missing.
    auto* element = dynamic_cast<KxOpSelectionElement*>(
        document->GetElementForEdit(record->index, m_interface->GetLockRegistration()));
    // The element for editing may be another object than the one read before, so the borrowed
    // pointers are taken again before anyone writes through them.
    if (element) SetDocumentSelection(&element->GetSelection(), &element->EditScope());
    return 1;
}

void KxOwStateSelectionTreeCtrl::EndSelectionEdit() {
    if (!m_interface) return;
    m_inEditEnd = 1;
    KxOpState* document = GetDocument();
    // The watch's key holds no class bit (the kernel adds it to the lock), so the change is told
    // with the selection's bit before the watch ends.
    if (KxOpStateRegistration* lock = m_interface->GetLockRegistration(); lock && document)
        document->FireChange(lock, KxOpSelectionElement::eNotifyBit);
    // The selection's watch is closed before one for the search element begins; both go through
    // the same interface and its single lock registration.
    m_interface->EndWatch(0, 0);
    KxOpElementClass* record = KxOpFindSpecElement::GetClass();
    // An empty record is not written. BeginWatch stands last in the condition, so a watch starts
    // only when the other conditions hold, and its EndWatch runs even if the element cannot be
    // had.
    if (!m_ownSearchRecord.IsEmpty() && record && document &&
        m_interface->BeginWatch(eKindElementClass, 0, record)) {
        if (auto* element = dynamic_cast<KxOpFindSpecElement*>(
                document->GetElementForEdit(record->index, m_interface->GetLockRegistration()))) {
            element->GetSpec().Assign(m_ownSearchRecord);
            element->GetSpec().SetMode(m_ownSearchRecord.GetMode());
            element->GetSpec().SetDisjoint(m_ownSearchRecord.GetDisjoint());
        }
        m_interface->EndWatch(1, 0);
    }
    m_inEditEnd = 0;
}

void KxOwStateSelectionTreeCtrl::OnTreeChanged(uint32_t flags, KxOpSelectionTreeInterface* tree,
                                               uint32_t extra) {
    // The pointers are renewed before the base class follows the selection through them. This
    // happens under the guard too, which is tested only in the base class.
    if (flags & (kStructureFlag | kSelectionFlag)) TakeDocumentSelection();
    // The rebuild deletes the item this pointer names.
    if (flags & kStructureFlag) m_menuItem = nullptr;
    KxOwSelectionTreeCtrl::OnTreeChanged(flags, tree, extra);
}

wxDataObject* KxOwStateSelectionTreeCtrl::CreateDragData(uintptr_t, intptr_t) {
    // The process id fills the low half and the high half is 0, the same value the select tool
    // builds on a little-endian machine.
    return new KxOmWin32BuiltInDataObject(uint64_t(uint32_t(wxGetProcessId())));
}

int32_t KxOwStateSelectionTreeCtrl::OnLButtonDown(uint64_t keyState, int32_t x, int32_t y) {
    m_menuItem = nullptr;
    KxOwSelectionTreeCtrl::OnLButtonDown(keyState, x, y);
    if (wxWindow* window = GetWindow()) window->SetFocus();
    return 0;
}

void KxOwStateSelectionTreeCtrl::EndPreview() {
    // The handle also serves as the sign that a preview is on, so a second call does nothing.
    if (!m_interface || !m_previewHandle) return;
    m_interface->OnNotification2();
    m_interface->ReleaseItem(m_previewPath, m_previewHandle);
    m_previewHandle = nullptr;
}

int32_t KxOwStateSelectionTreeCtrl::OnRButtonDown(uint64_t keyState, int32_t x, int32_t y) {
    m_autoExpanded.clear();
    int32_t part = 0;
    Item* item = HitTest(x, y, &part);
    if (!item || item == GetRoot() || (part != eHitText && part != eHitIcon)) return 0;
    // The old preview has to end first, because its release needs the path that is overwritten
    // below.
    EndPreview();
    if (m_interface) {
        GetIndexPath(item, &m_previewPath);
        m_previewHandle = m_interface->GetItem(m_previewPath);
        if (m_previewHandle) m_interface->OnNotification1();
    }
    m_menuItem = item;
    SetFocusItem(item);
    EnsureVisible(item);
    // A right click on a selected item keeps the whole selection; on an unselected one the base
    // class goes on to handle the click.
    if (IsSelected(item)) return 0;
    KxOpKernel* kernel = KernelOf(GetDocument());
    // Holds just for the base class's handling of the click; no return may come between this call
    // and the one that switches it back.
    if (kernel) kernel->SetNoUndo(true);
    KxOmWin32TreeCtrl::OnRButtonDown(keyState, x, y);
    if (kernel) kernel->SetNoUndo(false);
    return 0;
}

// ---- the holder

KxOwSelectionTreeControl::~KxOwSelectionTreeControl() {
    // The container is not deleted here: it is a child window, which wxWidgets destroys with its
    // parent.
    delete m_tree;
}

bool KxOwSelectionTreeControl::Create(wxWindow* parent) {
    // The tree has to be set before this call, since the new window is attached to it.
    if (!parent || !m_tree) return false;
    m_parent = parent;
    // The tree draws its own scroll bars' ranges and reads its own keys, so the window has both.
    m_container = new wxWindow(parent, wxID_ANY, wxPoint(0, 0), parent->GetClientSize(),
                               wxWANTS_CHARS | wxVSCROLL | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE,
                               wxString::FromUTF8(kContainerName));
    m_tree->Attach(m_container);
    return true;
}

void KxOwSelectionTreeControl::Resize() {
    // Does nothing until Create has run, so an early size event is harmless.
    if (!m_container || !m_parent) return;
    m_container->SetSize(0, 0, m_parent->GetClientSize().x, m_parent->GetClientSize().y);
    m_container->Refresh();
}
