// The tree control's state, walks, layout, scrolling, hit tests, gestures and keys: everything that
// needs no window. Display indices come from each item's count of shown descendants, so finding an
// item's index or the item at an index climbs or descends the tree (a sibling list per level)
// instead of walking every shown item from the first.
#include "win32/tree_ctrl.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "runtime/string.h"
#include "win32/nav_wnd.h"

namespace {

using Item = KxOmWin32TreeItem;

// Rows an item takes up in its parent's list: its own, plus those below it while expanded. With
// shownBelow at 3 it counts 4 when expanded and 1 when collapsed.
int64_t Contribution(const Item* item) {
    return 1 + ((item->state & Item::eExpanded) ? int64_t(item->shownBelow) : 0);
}

// A child of item changed its count of shown items by delta: item's counts of its children are
// stale, and the change reaches the ancestors while they are expanded.
void AddShown(Item* item, int64_t delta) {
    // shownBelow is kept up to date for a collapsed item too, as the rows it would show if
    // expanded. The climb stops there because a collapsed item counts as one row to its parent
    // whatever lies below it.
    for (Item* x = item; x; x = x->parent) {
        x->state |= Item::eChildrenCountsStale;
        x->shownBelow = uint32_t(int64_t(x->shownBelow) + delta);
        if (!(x->state & Item::eExpanded)) return;
    }
}

// Sets each child's count of the shown items before it.
void RefreshCounts(Item* parent) {
    // A running sum over the siblings: children taking 1, 4 and 1 rows get before values of 0, 1
    // and 5.
    uint32_t sum = 0;
    for (Item* c = parent->firstChild; c; c = c->nextSibling) {
        c->before = sum;
        sum += uint32_t(Contribution(c));
    }
    parent->state &= uint8_t(~Item::eChildrenCountsStale);
}

// 0..1 to 0..255, truncated; outside values (NaN too) are clamped first.
uint32_t Channel(double value) {
    // The negated test also catches NaN, for which every ordered comparison is false. A value of
    // 0.5 gives 127, as 127.5 is truncated.
    if (!(value > 0)) return 0;
    if (value >= 1) return 255;
    return uint32_t(value * 255.0);
}

}  // namespace

KxOmWin32TreeCtrl::KxOmWin32TreeCtrl() : m_items(sizeof(KxOmWin32TreeItem), alignof(KxOmWin32TreeItem)) {
    // The root is a sentinel that is never shown as a row. It is expanded from the start, so the
    // items directly below it count as shown and the index walks can begin there.
    m_root = new (m_items.Alloc()) KxOmWin32TreeItem();
    m_root->state = Item::eExpanded;
    m_click = new KxOmWin32TreeClick();
}

int32_t KxOmWin32TreeCtrl::QueryInterface(KxOmWin32Interface iid, void** out) {
    if (iid == KxOmWin32Interface::eUnknown || iid == KxOmWin32Interface::eDropSource) {
        *out = static_cast<KxOmWin32DragSource*>(this);
        return eKxOmOk;
    }
    *out = nullptr;
    return eKxOmNoInterface;
}

uint64_t KxOmWin32TreeCtrl::CountItemBytes() const {
    return m_items.CountBlocks() * m_items.GetBlockBytes();
}

void KxOmWin32TreeCtrl::SetClientSize(int32_t width, int32_t height) {
    m_clientWidth = std::max(0, width);
    m_clientHeight = std::max(0, height);
}

void KxOmWin32TreeCtrl::SetKeyStates(bool shift, bool ctrl, bool alt) {
    m_shift = shift;
    m_ctrl = ctrl;
    m_alt = alt;
}

void KxOmWin32TreeCtrl::SetRedrawEnabled(bool enabled) {
    const bool was = m_redrawEnabled != 0;
    m_redrawEnabled = enabled ? 1 : 0;
    // Only the switch from off to on repaints, which catches up on the changes recorded meanwhile.
    // The flag does not nest: one enabling call ends any number of disabling ones.
    if (enabled && !was) Repaint();
}

// ---- items

KxOmWin32TreeItem* KxOmWin32TreeCtrl::InsertItem(KxOmWin32TreeItem* parent, KxOmWin32TreeItem* after) {
    // A given sibling decides the parent, whatever parent was passed. Without one, or with the
    // root in its place, the item is appended after the parent's last child.
    if (after == m_root) after = nullptr;
    if (after) parent = after->parent;
    if (!parent) parent = m_root;
    void* memory = m_items.Alloc();
    if (!memory) return nullptr;
    Item* item = new (memory) KxOmWin32TreeItem();
    item->parent = parent;
    Item* next = after ? after->nextSibling : nullptr;
    item->prevSibling = after ? after : parent->lastChild;
    item->nextSibling = next;
    if (item->prevSibling)
        item->prevSibling->nextSibling = item;
    else
        parent->firstChild = item;
    if (next)
        next->prevSibling = item;
    else
        parent->lastChild = item;
    AddShown(parent, 1);
    // Insertion never puts an item before an existing one, so the first item changes only when the
    // root had no children.
    if (parent == m_root && !item->prevSibling) m_firstItem = item;
    // Only one item can be pending, so after a run of insertions with redraw off the next layout
    // brings the last inserted one into view.
    m_pendingItem = item;
    m_pendingKind = eLayoutEnsureVisible;
    if (m_redrawEnabled) Repaint();
    return item;
}

void KxOmWin32TreeCtrl::Forget(KxOmWin32TreeItem* item, KxOmWin32TreeItem* replacement) {
    // Clears the members that may still point at an item about to be freed; a new member that
    // holds an item needs its line here. The top item moves to the replacement instead, and a null
    // top item makes the next layout start from the first item.
    if (m_focusItem == item) m_focusItem = nullptr;
    if (m_anchorItem == item) m_anchorItem = nullptr;
    if (m_firstItem == item) m_firstItem = nullptr;
    if (m_topItem == item) m_topItem = replacement == m_root ? nullptr : replacement;
    if (m_pendingItem == item) m_pendingItem = nullptr;
    if (m_click->item == item) m_click->item = nullptr;
}

void KxOmWin32TreeCtrl::FreeItem(KxOmWin32TreeItem* item) {
    item->~KxOmWin32TreeItem();
    m_items.Free(item);
}

// Frees everything below item but not item itself. The replacement becomes the top item if the top
// item is among those freed, so it must not lie below item.
void KxOmWin32TreeCtrl::DeleteChildren(KxOmWin32TreeItem* replacement, KxOmWin32TreeItem* item) {
    if (!item) return;
    if (!item->firstChild) {
        // Without children shownBelow is 0, so dropping the expanded mark changes no ancestor's
        // count.
        if (item != m_root) item->state &= uint8_t(~(Item::eExpanded | Item::eExpandedOnce));
        return;
    }
    // Rows of the last paint that show a descendant lose their item before it is freed.
    for (KxOmWin32TreeRow& row : m_rows)
        for (const Item* a = row.item ? row.item->parent : nullptr; a; a = a->parent)
            if (a == item) {
                row.item = nullptr;
                break;
            }
    // Owner callbacks during a paint can lead here; the flag makes PaintRows stop using its item
    // pointers and PaintWith ask for another paint.
    if (m_inPaint) m_deletedInPaint = true;
    const int64_t removed = item->shownBelow;
    // Depth first, without recursion: a parent whose last child goes loses its first-child link, so
    // the walk frees it on its way back up.
    Item* c = item->firstChild;
    // If item holds B, which holds C, and then D, the order of freeing is C, B, D. After D the
    // walk climbs to item itself and ends.
    while (c && c != item) {
        if (c->firstChild) {
            c = c->firstChild;
            continue;
        }
        // The next step is read from the links before the item is freed.
        Item* next = c->nextSibling;
        if (!next) {
            next = c->parent;
            next->firstChild = nullptr;
        }
        Forget(c, replacement);
        FreeItem(c);
        c = next;
    }
    item->firstChild = nullptr;
    item->lastChild = nullptr;
    item->shownBelow = 0;
    // Fewer shown items: the next paint sets the scroll bar anew.
    if (m_pendingKind == eLayoutNone) m_pendingKind = eLayoutCollapsed;
    // The ancestors counted these rows only while item was expanded, so the mark is tested here
    // and cleared afterwards. For the root the parent is null and AddShown does nothing.
    if (item->state & Item::eExpanded) AddShown(item->parent, -removed);
    if (item != m_root) item->state &= uint8_t(~(Item::eExpanded | Item::eExpandedOnce));
}

KxOmWin32TreeCtrl::~KxOmWin32TreeCtrl() {
    ReleaseWindow();
    DeleteChildren(m_root, m_root);
    FreeItem(m_root);
    // The click record goes last because Forget reads it for each item deleted above.
    delete m_click;
}

// Returns 0 for a missing item, a kind out of range, a collapse of the root or a refusal by
// CanExpand, and 1 otherwise, even when the item already was in the wanted state.
int32_t KxOmWin32TreeCtrl::SetExpanded(KxOmWin32TreeItem* item, int32_t kind, int32_t repaint) {
    if (!item || kind < eExpand || kind > eToggle) return 0;
    int32_t k = kind;
    if (kind == eToggle) k = (item->state & Item::eExpanded) ? eCollapse : eExpand;
    // The root stays expanded: collapsing it would hide every item.
    if (item == m_root && k == eCollapse) return 0;
    // With redraw off, items inserted or marked from within CanExpand and OnItemExpanded cause no
    // paints of their own. The previous setting is put back on both ways out.
    const int32_t redraw = m_redrawEnabled;
    m_redrawEnabled = 0;
    if (!CanExpand(item, k)) {
        m_redrawEnabled = redraw;
        return 0;
    }
    if (k == eExpand) {
        const bool was = item->state & Item::eExpanded;
        item->state |= Item::eExpanded | Item::eExpandedOnce;
        // The item's own count already covers what lies below it, so expanding only passes that
        // number up. Without the test of the earlier state, expanding an expanded item would add
        // it twice.
        if (!was && item->parent) AddShown(item->parent, item->shownBelow);
    } else if (k == eCollapse) {
        if (item->state & Item::eExpanded) {
            item->state &= uint8_t(~Item::eExpanded);
            AddShown(item->parent, -int64_t(item->shownBelow));
        }
    } else {
        // The remaining kind deletes the children instead of only hiding them; if the top item was
        // among them, the item itself takes its place.
        DeleteChildren(item, item);
    }
    OnItemExpanded(item, k);
    m_redrawEnabled = redraw;
    // Set after the callbacks, because an InsertItem inside them records its own pending item and
    // would replace this one.
    m_pendingItem = item;
    m_pendingKind = k == eExpand ? eLayoutExpanded : eLayoutCollapsed;
    if (repaint && redraw) Repaint();
    return 1;
}

void KxOmWin32TreeCtrl::SetExpandedRecursive(KxOmWin32TreeItem* item, int32_t kind) {
    if (!item) return;
    // The item comes before its children, so children inserted while it expands are walked too. A
    // refusal for one item does not stop the walk below it. Nothing is repainted here; the change
    // stays pending for the next paint.
    SetExpanded(item, kind, 0);
    Item* c = item->firstChild;
    while (c) {
        SetExpanded(c, kind, 0);
        if (c->firstChild) {
            c = c->firstChild;
            continue;
        }
        while (c != item && !c->nextSibling) c = c->parent;
        if (c == item) break;
        c = c->nextSibling;
    }
}

// ---- walks

KxOmWin32TreeItem* KxOmWin32TreeCtrl::NextVisible(KxOmWin32TreeItem* item) {
    // As a side effect m_level goes up on each descent and down on each climb. A caller that needs
    // levels sets it before the walk, as PaintRows does; Scroll and the arrow keys save it and put
    // it back.
    if (!item) return nullptr;
    if ((item->state & Item::eExpanded) && item->firstChild) {
        ++m_level;
        return item->firstChild;
    }
    for (Item* x = item; x && x != m_root; x = x->parent) {
        if (x->nextSibling) return x->nextSibling;
        --m_level;
    }
    return nullptr;
}

KxOmWin32TreeItem* KxOmWin32TreeCtrl::PreviousVisible(KxOmWin32TreeItem* item) const {
    // The row above is the parent if there is no previous sibling, else the last shown descendant
    // of that sibling. If B is expanded and holds C, the row above B's next sibling is C. Unlike
    // NextVisible this leaves m_level alone.
    if (!item || item == m_root) return nullptr;
    if (!item->prevSibling) return item->parent == m_root ? nullptr : item->parent;
    Item* x = item->prevSibling;
    while ((x->state & Item::eExpanded) && x->lastChild) x = x->lastChild;
    return x;
}

// Sums the rows before each item on the path to the root, plus one for each parent's own row. If A
// is first and expanded with three children, A's second child gets 1 + 1 + 0 = 2 and A's next
// sibling gets 4. The result is -1 for null, the root and items below a collapsed parent.
int64_t KxOmWin32TreeCtrl::GetDisplayIndex(const KxOmWin32TreeItem* item) const {
    if (!item || item == m_root) return -1;
    int64_t index = 0;
    for (const Item* x = item; x != m_root; x = x->parent) {
        Item* parent = x->parent;
        if (!parent || !(parent->state & Item::eExpanded)) return -1;
        // Counts are refreshed only when a lookup needs them, so a run of insertions costs one
        // pass over the siblings here, not one for each insertion.
        if (parent->state & Item::eChildrenCountsStale) RefreshCounts(parent);
        index += x->before;
        if (parent != m_root) ++index;
    }
    return index;
}

// The inverse of GetDisplayIndex: null outside 0 to GetShownCount() - 1, otherwise one level is
// searched per turn with the index made relative to that level.
KxOmWin32TreeItem* KxOmWin32TreeCtrl::GetShownItemAt(int64_t index) const {
    if (index < 0 || index >= GetShownCount()) return nullptr;
    Item* x = m_root;
    for (;;) {
        // The children's counts tell which child holds the index; the walk starts at the nearer end.
        if (x->state & Item::eChildrenCountsStale) RefreshCounts(x);
        Item* c = nullptr;
        if (index >= int64_t(x->shownBelow) / 2) {
            for (c = x->lastChild; c && int64_t(c->before) > index; c = c->prevSibling) {
            }
        } else {
            for (c = x->firstChild; c && c->nextSibling && int64_t(c->nextSibling->before) <= index;
                 c = c->nextSibling) {
            }
        }
        if (!c) return nullptr;
        // After the rows before c are taken off, 0 means c itself; otherwise c's own row is
        // skipped and the search goes on among its children. With A expanded over three children,
        // index 2 picks A, becomes 1 and finds A's second child. A collapsed c takes one row, so
        // it cannot be entered.
        index -= c->before;
        if (index == 0) return c;
        --index;
        x = c;
    }
}

int64_t KxOmWin32TreeCtrl::GetShownCount() const {
    return m_root->shownBelow;
}

int32_t KxOmWin32TreeCtrl::GetLevel(const KxOmWin32TreeItem* item) const {
    // Items directly below the root have level 2, which indents their text by 12 * 2 + 2 = 26
    // pixels before scrolling.
    int32_t level = 1;
    for (const Item* x = item; x && x != m_root; x = x->parent) ++level;
    return level;
}

KxOmWin32TreeItem* KxOmWin32TreeCtrl::LastShown() const {
    Item* x = m_root->lastChild;
    while (x && (x->state & Item::eExpanded) && x->lastChild) x = x->lastChild;
    return x;
}

int32_t KxOmWin32TreeCtrl::GetVisibleRowCount() const {
    // With 25 items shown, the top at index 20 and ten whole rows, only 5 remain. A missing or
    // hidden top item gives 0.
    const int64_t top = GetDisplayIndex(m_topItem);
    const int64_t fromTop = top < 0 ? 0 : GetShownCount() - top;
    return int32_t(std::min<int64_t>(WholeRows(), fromTop));
}

// ---- selection state

bool KxOmWin32TreeCtrl::IsSelected(KxOmWin32TreeItem* item) {
    if (!item || item == m_root) return false;
    // The owner is asked once and the answer kept in the state bits; later calls read the bits
    // until the known bit is cleared.
    if (!(item->state & Item::eSelectedKnown)) {
        KxOmWin32TreeItemInfo info;
        info.mask = KxOmWin32TreeItemInfo::eSelected;
        GetItemInfo(item, &info);
        item->state |= Item::eSelectedKnown;
        if (info.selected)
            item->state |= Item::eSelected;
        else
            item->state &= uint8_t(~Item::eSelected);
    }
    return item->state & Item::eSelected;
}

bool KxOmWin32TreeCtrl::ContainsSelection(KxOmWin32TreeItem* item) {
    if (!item || item == m_root) return false;
    if (!(item->state & Item::eContainsKnown)) {
        KxOmWin32TreeItemInfo info;
        info.mask = KxOmWin32TreeItemInfo::eContainsSelection;
        GetItemInfo(item, &info);
        item->state |= Item::eContainsKnown;
        if (info.containsSelection)
            item->state |= Item::eContainsSelection;
        else
            item->state &= uint8_t(~Item::eContainsSelection);
    }
    return item->state & Item::eContainsSelection;
}

bool KxOmWin32TreeCtrl::HasChildren(KxOmWin32TreeItem* item) {
    // Not cached, unlike the selection. When the owner supplies this information its answer
    // replaces the links, so an item can have a box before its children are inserted.
    if (!(m_informationMask & KxOmWin32TreeItemInfo::eHasChildren)) return item->firstChild != nullptr;
    KxOmWin32TreeItemInfo info;
    info.mask = KxOmWin32TreeItemInfo::eHasChildren;
    GetItemInfo(item, &info);
    return info.hasChildren != 0;
}

KxOmWin32TreeItem* KxOmWin32TreeCtrl::GetFirstSelected() {
    // Walks the shown items only: a selected item below a collapsed parent is not found.
    for (Item* x = m_firstItem; x; x = NextVisible(x))
        if (IsSelected(x)) return x;
    return nullptr;
}

KxOmWin32TreeItem* KxOmWin32TreeCtrl::GetNextSelected(KxOmWin32TreeItem* item) {
    for (Item* x = NextVisible(item); x; x = NextVisible(x))
        if (IsSelected(x)) return x;
    return nullptr;
}

void KxOmWin32TreeCtrl::ForgetItemStates(KxOmWin32TreeItem* item) {
    if (item) {
        item->state &= Item::eForgetMask;
        if (m_anchorItem == item) m_anchorItem = nullptr;
        return;
    }
    for (Item* x = m_firstItem; x; x = NextVisible(x)) x->state &= Item::eForgetMask;
    m_anchorItem = nullptr;
}

void KxOmWin32TreeCtrl::SetSelectedMark(KxOmWin32TreeItem* item, bool selected) {
    if (!item) return;
    // Only the cached mark changes here; callers report the selection through OnItemSelected. The
    // known bit is set for both values so that IsSelected does not ask the owner and overwrite the
    // mark.
    item->state |= Item::eSelectedKnown;
    if (selected)
        item->state |= Item::eSelected;
    else
        item->state &= uint8_t(~Item::eSelected);
    if (m_redrawEnabled) Repaint();
}

void KxOmWin32TreeCtrl::ClearSelectionMarks() {
    for (Item* x = m_firstItem; x; x = NextVisible(x))
        x->state = uint8_t((x->state & Item::eForgetMask) | Item::eNewState);
    m_anchorItem = nullptr;
    if (m_redrawEnabled) Repaint();
}

void KxOmWin32TreeCtrl::ClearGesture() {
    OnSelectionBegin(1);
    ClearSelectionMarks();
    OnSelectionCleared();
    OnSelectionEnd(1);
}

void KxOmWin32TreeCtrl::MarkRange(KxOmWin32TreeItem* from, KxOmWin32TreeItem* to) {
    // from must not come after to in display order, or the walk would miss to and mark everything
    // down to the last shown item.
    for (Item* x = from; x; x = NextVisible(x)) {
        SetSelectedMark(x, true);
        OnItemSelected(x);
        if (x == to) return;
    }
}

void KxOmWin32TreeCtrl::SelectItem(KxOmWin32TreeItem* item, const KxOmWin32TreeClick* click) {
    // Redraw stays off for the whole gesture, so that marks, callbacks and scrolling lead to one
    // repaint at the end. EnsureVisible therefore only records the item, and the next layout
    // scrolls to it. A null click, as from the keyboard, selects the item alone.
    const int32_t redraw = m_redrawEnabled;
    m_redrawEnabled = 0;
    if (item) {
        m_focusItem = item;
        EnsureVisible(item);
    }
    if (!item) {
        ClearGesture();
        m_anchorItem = nullptr;
    } else if (click && click->shift) {
        // The anchor is read before ClearSelectionMarks drops it and is put back at the end, so
        // repeated Shift clicks extend from the same item. A missing or hidden anchor gives way to
        // the clicked item, a range of one.
        Item* anchor = m_anchorItem && GetDisplayIndex(m_anchorItem) >= 0 ? m_anchorItem : item;
        OnSelectionBegin(0);
        ClearSelectionMarks();
        OnSelectionCleared();
        if (GetDisplayIndex(anchor) <= GetDisplayIndex(item))
            MarkRange(anchor, item);
        else
            MarkRange(item, anchor);
        OnSelectionEnd(0);
        m_anchorItem = anchor;
    } else if (click && click->ctrl) {
        OnSelectionBegin(0);
        // The old state is read before ForgetItemStates discards it. That call also drops the
        // anchor if it is this item, and the last line of the branch then sets it again.
        const bool before = IsSelected(item);
        ForgetItemStates(item);
        SetSelectedMark(item, !before);
        OnItemSelected(item);
        OnSelectionEnd(0);
        if (!m_anchorItem) m_anchorItem = item;
    } else {
        OnSelectionBegin(1);
        ClearSelectionMarks();
        OnSelectionCleared();
        SetSelectedMark(item, true);
        OnItemSelected(item);
        OnSelectionEnd(1);
        m_anchorItem = item;
    }
    if (redraw && !m_redrawEnabled) {
        m_redrawEnabled = redraw;
        Repaint();
    }
}

// ---- layout and scrolling

int32_t KxOmWin32TreeCtrl::EnsureVisible(KxOmWin32TreeItem* item) {
    // While redraw is off the request is only noted for ApplyLayout. ApplyLayout itself runs with
    // redraw off too and sets m_inLayout to get past this test.
    if (!m_inLayout && !m_redrawEnabled) {
        m_pendingItem = item;
        m_pendingKind = eLayoutEnsureVisible;
        return 1;
    }
    if (!m_firstItem) return 0;
    const int64_t index = GetDisplayIndex(item);
    if (index < 0) return 1;
    const int64_t top = m_topItem ? std::max<int64_t>(GetDisplayIndex(m_topItem), 0) : 0;
    const int64_t rows = std::max(WholeRows(), 1);
    // A top item moved outside a layout still brings the scroll bar along at the next paint.
    if (!m_inLayout && m_pendingKind == eLayoutNone && (index < top || index >= top + rows))
        m_pendingKind = eLayoutScrolled;
    // An item above the view becomes the top row, and one below it lands in the last whole row.
    // With 10 rows and the item at index 25, nine steps back make index 16 the top, so 16 to 25
    // show.
    if (index < top) {
        m_topItem = item;
    } else if (index < top + rows) {
        return 1;
    } else {
        Item* x = item;
        for (int64_t i = 1; i < rows; ++i) x = PreviousVisible(x);
        m_topItem = x;
    }
    if (m_redrawEnabled) Repaint();
    return 1;
}

void KxOmWin32TreeCtrl::ApplyLayout() {
    if (m_sizeChanged) m_horizontalOffset = 0;
    const int32_t kind = m_pendingKind;
    if ((kind == eLayoutEnsureVisible || kind == eLayoutExpanded) && m_pendingItem) {
        // These two flags make EnsureVisible move the top item at once without asking for another
        // paint.
        const int32_t redraw = m_redrawEnabled;
        m_inLayout = 1;
        m_redrawEnabled = 0;
        if (kind == eLayoutEnsureVisible) {
            EnsureVisible(m_pendingItem);
        } else {
            // The last of the first children first, the item itself last, so that the item stays in
            // view above as many of its children as fit.
            Item* collected[256];
            int32_t count = 0;
            const int32_t capacity = int32_t(sizeof(collected) / sizeof(collected[0]));
            collected[count++] = m_pendingItem;
            const int32_t rows = WholeRows();
            for (Item* c = m_pendingItem->firstChild; c && count <= rows && count < capacity;
                 c = c->nextSibling)
                collected[count++] = c;
            // Take 5 rows, the top at index 6 and the item at 10 with many children. The fifth
            // child, at 15, moves the top to 11; the nearer children already fit; the item then
            // moves the top to 10, showing itself and four children.
            for (int32_t i = count - 1; i >= 0; --i) EnsureVisible(collected[i]);
        }
        m_redrawEnabled = redraw;
        m_inLayout = 0;
    } else if (kind == eLayoutResetBars) {
        m_horizontalOffset = 0;
        m_contentWidth = 0;
        SetBar(true, 0, 1, 0);
        SetBar(false, 0, 1, 0);
    }
    // With nothing pending and no resize the scroll bar is already right. m_sizeChanged stays set
    // here because PaintRows still needs it for the horizontal bar and clears it there.
    if (kind == eLayoutNone && !m_sizeChanged) return;
    if (!m_firstItem)
        m_topItem = nullptr;
    else if (!m_topItem)
        m_topItem = m_firstItem;
    const int64_t shown = GetShownCount();
    if (!m_firstItem || shown == 0) {
        SetBar(true, 0, 1, 0);
    } else {
        const int32_t page = GetVisibleRowCount();
        const int64_t top = GetDisplayIndex(m_topItem);
        // With 25 items shown, 10 whole rows and the top at index 10, the bar gets a maximum of
        // 24, a page of 10 and a position of 10.
        SetBar(true, int32_t(shown - 1), page ? page : 1, int32_t(top < 0 ? 0 : top));
    }
    m_pendingItem = nullptr;
    m_pendingKind = eLayoutNone;
}

int32_t KxOmWin32TreeCtrl::Scroll(int32_t code, int32_t notches) {
    if (!m_topItem || code < 0 || code > 7) return 0;
    int64_t count = WholeRows();
    if (notches != 0) {
        // Each wheel notch moves three rows and overrides the code: -2 becomes six rows down.
        // Widening before abs keeps the smallest 32-bit value from overflowing.
        count = 3 * int64_t(std::abs(int64_t(notches)));
        code = notches > 0 ? 2 : 3;
    }
    switch (code) {
        case 0:
        case 2:
            if (code == 0) count = 1;
            for (int64_t i = 0; i < count; ++i) {
                Item* previous = PreviousVisible(m_topItem);
                if (!previous) break;
                m_topItem = previous;
            }
            break;
        case 1:
        case 3: {
            if (code == 1) count = 1;
            const int64_t top = GetDisplayIndex(m_topItem);
            // The rows left below the view limit a downward move. With 25 shown, 10 whole rows and
            // the top at index 10, a page down moves 5 rows, not 10, and the last item ends up in
            // the bottom row.
            const int64_t room = top < 0 ? 0 : GetShownCount() - top - WholeRows();
            count = std::min(count, std::max<int64_t>(room, 0));
            const int32_t level = m_level;
            for (int64_t i = 0; i < count; ++i) {
                Item* next = NextVisible(m_topItem);
                if (!next) break;
                m_topItem = next;
            }
            m_level = level;
            break;
        }
        case 6:
            m_topItem = m_firstItem;
            break;
        case 7:
            m_topItem = LastShown();
            break;
        default:
            // A position outside the shown items gives null, which the next layout replaces with
            // the first item.
            m_topItem = GetShownItemAt(m_trackPosition);
            break;
    }
    // Dropping the pending item keeps an earlier EnsureVisible request from pulling the view back
    // at the next paint.
    m_pendingItem = nullptr;
    m_pendingKind = eLayoutScrolled;
    if (m_redrawEnabled) Repaint();
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnVScroll(int32_t code, int32_t position) {
    m_trackPosition = position;
    return Scroll(code, 0);
}

int32_t KxOmWin32TreeCtrl::OnHScroll(int32_t code, int32_t position) {
    if (code < 0 || code > 7) return 0;
    const int32_t width = int32_t(std::min<uint32_t>(m_contentWidth, INT32_MAX));
    switch (code) {
        case 0:
        case 2:
        case 6:
            // Steps left are 10 pixels and stop at 0: an offset of 25 becomes 15, and one of 9
            // becomes 0.
            m_horizontalOffset = code != 6 && m_horizontalOffset > 9 ? m_horizontalOffset - 10 : 0;
            break;
        case 1:
        case 3:
            // Content that fits keeps the offset at 0: scrolling right would only push it out of view.
            if (width > 0)
                m_horizontalOffset =
                    std::min(m_horizontalOffset + 10, width > m_clientWidth ? width - m_clientWidth - 1 : 0);
            break;
        case 7:
            m_horizontalOffset = width > 0 ? width - 1 : 0;
            break;
        default:
            m_horizontalOffset = position & 0xFFFF;
            break;
    }
    // Tells the next paint to set the horizontal bar even if the content did not grow wider.
    m_horizontalOffsetChanged = 1;
    if (m_redrawEnabled) Repaint();
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnMouseWheel(int32_t rotation, int32_t wheelDelta) {
    // Integer division drops part of a notch: with a delta of 120, a rotation of 60 scrolls
    // nothing and 240 scrolls two notches, six rows up.
    const int32_t notches = rotation / (wheelDelta > 0 ? wheelDelta : 120);
    if (notches != 0) Scroll(0, notches);
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnSize(uint32_t, int32_t width, int32_t height) {
    // Only recorded here: the next layout sets the horizontal offset to 0 and the vertical bar
    // anew, and PaintRows then sets the horizontal one.
    m_sizeChanged = 1;
    SetClientSize(width, height);
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnSetFocus() {
    if (m_redrawEnabled) Repaint();
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnKillFocus() {
    if (m_redrawEnabled) Repaint();
    return 0;
}

// ---- hit test and mouse

KxOmWin32TreeItem* KxOmWin32TreeCtrl::HitTest(int32_t x, int32_t y, int32_t* part) const {
    // The test uses the rows recorded by the last paint, so it answers for what was painted, not
    // for changes since. A row whose item was deleted meanwhile has a null item and is skipped.
    for (const KxOmWin32TreeRow& row : m_rows) {
        if (!row.item) continue;
        const KxOmWin32Rect& r = row.textRect;
        // The parts lie side by side, measured from the text. With the text at 50 and images 16
        // wide, the text part starts at 48, the icon at 30 and the box at 22.
        const KxOmWin32Rect text{r.left - 2, r.top, r.right, r.bottom};
        const KxOmWin32Rect icon{r.left - m_imageWidth - 4, r.top + 1, r.left - 2, r.bottom - 1};
        const KxOmWin32Rect box{r.left - m_imageWidth - 12, r.top + 1, r.left - m_imageWidth - 4,
                                r.bottom - 1};
        int32_t hit = 0;
        if (text.Contains(x, y))
            hit = eHitText;
        else if (icon.Contains(x, y))
            hit = eHitIcon;
        else if (row.hasChildren && box.Contains(x, y))
            hit = eHitBox;
        if (hit) {
            if (part) *part = hit;
            return row.item;
        }
    }
    return nullptr;
}

void KxOmWin32TreeCtrl::FillClick(int32_t x, int32_t y) {
    // The record outlives the press. As long as its item is set, the choice of selection is still
    // open, and the release or the start of a drag settles it.
    KxOmWin32TreeClick& click = *m_click;
    click.shift = m_shift;
    click.ctrl = m_ctrl;
    click.alt = m_alt;
    click.x = x;
    click.y = y;
    click.part = 0;
    click.item = HitTest(x, y, &click.part);
    click.wasSelected = click.item && IsSelected(click.item);
}

int32_t KxOmWin32TreeCtrl::OnLButtonDown(uint64_t keyState, int32_t x, int32_t y) {
    FillClick(x, y);
    KxOmWin32TreeClick& click = *m_click;
    if (click.item) {
        if (click.item == m_root) {
            *m_click = KxOmWin32TreeClick();
            return 0;
        }
        if (click.part == eHitBox) {
            SetExpanded(click.item, eToggle, 1);
            // Clearing the item keeps the release from selecting what was only expanded or
            // collapsed.
            click.item = nullptr;
            return 0;
        }
        m_dragPending = 1;
        m_pressKeyState = keyState;
        m_pressX = x;
        m_pressY = y;
    }
    FocusWindow();
    // A press on a selected item, or a Ctrl toggle, is decided at the release, so that a drag keeps
    // the selection whole.
    if (click.wasSelected || (click.ctrl && !click.shift)) return 0;
    // A press on empty ground arrives with a null item and clears the selection; with Ctrl alone
    // it has already returned above and changes nothing.
    SelectItem(click.item, &click);
    click.item = nullptr;
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnLButtonUp(uint64_t, int32_t, int32_t) {
    // Still set only if the press left the decision open: a plain click on one of several selected
    // items now selects it alone, and a Ctrl click toggles.
    if (m_click->item) {
        SelectItem(m_click->item, m_click);
        m_click->item = nullptr;
    }
    m_dragPending = 0;
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnMouseMove(uint64_t keyState, int32_t x, int32_t y) {
    if (!m_dragAllowed || !m_dragPending || !(keyState & eMouseKeyLeft) || !(m_pressKeyState & eMouseKeyLeft))
        return 0;
    if (!KxOmWin32LeavesDragRect(x - m_pressX, y - m_pressY)) return 0;
    // Cleared before the drag begins, so that one press starts at most one drag.
    m_dragPending = 0;
    // A Ctrl press on an unselected item has not selected it yet, so that happens now and the item
    // joins the drag. An item already selected keeps the whole selection. Clearing the click item
    // then stops the release from changing either result.
    if (m_click->item && !m_click->wasSelected) SelectItem(m_click->item, m_click);
    m_click->item = nullptr;
    SetDragWindow(m_window);
    DoDrag(0, 0);
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnLButtonDblClk(uint64_t, int32_t x, int32_t y) {
    FillClick(x, y);
    if (!m_click->item) {
        FocusWindow();
        return 0;
    }
    SetExpanded(m_click->item, eToggle, 1);
    // The release that follows a double click finds no item and leaves the selection alone.
    m_click->item = nullptr;
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnRButtonDown(uint64_t, int32_t x, int32_t y) {
    FillClick(x, y);
    Item* item = m_click->item;
    if (!item || (m_click->part != eHitText && m_click->part != eHitIcon)) return 0;
    // Selects the item at the press, with no deferral and no drag. ClearSelectionMarks drops the
    // anchor and none is set here, so a following Shift click starts its range at its own item.
    OnSelectionBegin(1);
    ClearSelectionMarks();
    OnSelectionCleared();
    item->state |= Item::eSelectedKnown | Item::eSelected;
    Repaint();
    OnItemSelected(item);
    m_focusItem = item;
    EnsureVisible(item);
    OnSelectionEnd(1);
    return 0;
}

int32_t KxOmWin32TreeCtrl::OnRButtonUp(uint64_t, int32_t, int32_t) {
    PassOn();
    return 0;
}

// ---- keys

int32_t KxOmWin32TreeCtrl::OnKeyDown(uint32_t key) {
    // Without a focus item, for instance after it was deleted, the first key only clears a
    // selection that is still shown and counts as handled. Below, 1 is returned for handled keys
    // and 0 for the rest.
    if (!m_focusItem) {
        if (GetFirstSelected()) {
            ClearGesture();
            return 1;
        }
    }
    Item* focus = m_focusItem;
    switch (key) {
        case eVkAdd:
        case eVkScanPlus:
            if (focus && !(focus->state & Item::eExpanded)) SetExpanded(focus, eToggle, 1);
            return 1;
        case eVkSubtract:
        case eVkScanMinus:
            if (focus && (focus->state & Item::eExpanded)) SetExpanded(focus, eToggle, 1);
            return 1;
        case eVkLeft:
        case eVkBack:
            if (m_ctrl) return 0;
            if (!focus) return 1;
            if ((focus->state & Item::eExpanded) && focus->firstChild)
                SetExpanded(focus, eToggle, 1);
            else if (focus->parent != m_root)
                SelectItem(focus->parent, nullptr);
            return 1;
        case eVkRight:
            if (m_ctrl) return 0;
            if (!focus || !HasChildren(focus)) return 1;
            if (focus->state & Item::eExpanded) {
                if (focus->firstChild) SelectItem(focus->firstChild, nullptr);
            } else {
                SetExpanded(focus, eToggle, 1);
            }
            return 1;
        case eVkDown:
        case eVkNext:
        case eVkUp:
        case eVkPrior: {
            if (m_ctrl) {
                SelectItem(nullptr, nullptr);
                return 1;
            }
            if (!focus) return 1;
            // A page is the number of items shown from the top row down. The walk stops at either
            // end with the last item it reached, so Page Down near the end selects the last item.
            const int32_t steps = key == eVkDown || key == eVkUp ? 1 : GetVisibleRowCount();
            const bool down = key == eVkDown || key == eVkNext;
            const int32_t level = m_level;
            Item* reached = focus;
            for (int32_t i = 0; i < steps; ++i) {
                Item* next = down ? NextVisible(reached) : PreviousVisible(reached);
                if (!next) break;
                reached = next;
            }
            m_level = level;
            SelectItem(reached, nullptr);
            return 1;
        }
        case eVkC: {
            if (!m_ctrl) return 0;
            // Nothing selected leaves the clipboard as it was.
            Item* first = GetFirstSelected();
            if (!first) return 1;
            KxOmWin32TreeItemInfo info;
            info.mask = KxOmWin32TreeItemInfo::eText;
            GetItemInfo(first, &info);
            // Only the first shown selected item is copied, even when several are selected.
            CopyToClipboard(info.text ? info.text : u"");
            return 1;
        }
        default:
            return 0;
    }
}

// ---- paint

void KxOmWin32TreeCtrl::ApplyRowHeight(KxOmWin32TreePainter* painter) {
    // Rows are at least 16 pixels high and leave 2 beyond the taller font: heights of 13 and 14
    // keep 16, while a bold height of 15 gives 17.
    m_rowHeight = 16;
    for (bool bold : {false, true}) {
        const int32_t height = painter->GetFontHeight(bold);
        if (height > m_rowHeight - 2) m_rowHeight = height + 2;
    }
}

void KxOmWin32TreeCtrl::MarkContainsSelection(KxOmWin32TreeItem* item) {
    // Once the item or an ancestor is found selected, or known to contain a selection, each
    // ancestor further up is marked as containing one. The known bit goes with the mark, so the
    // second pass of PaintRows does not ask the owner again.
    bool found = IsSelected(item) || ContainsSelection(item);
    for (Item* a = item->parent; a && a != m_root && !m_deletedInPaint; a = a->parent) {
        if (!found) found = IsSelected(a) || ContainsSelection(a);
        if (found) a->state |= Item::eContainsKnown | Item::eContainsSelection;
    }
}

int32_t KxOmWin32TreeCtrl::ConnectorRows(int32_t level, int32_t rowNumber) const {
    // The current row is already the last record. Going back, a row of the same level gives the
    // distance to the previous sibling, and a lower level is the parent and gives 0. If neither
    // was painted, the row number makes the line reach the top of the view.
    const int32_t self = int32_t(m_rows.size()) - 1;
    for (int32_t j = self - 1; j >= 0; --j) {
        if (m_rows[j].level < level) return 0;
        if (m_rows[j].level == level) return self - j;
    }
    return rowNumber;
}

void KxOmWin32TreeCtrl::PaintWith(KxOmWin32TreePainter* painter) {
    // Only rows with cut-off text have a tool, under their position plus one. They are removed
    // before the rows are cleared, since the rows are the only record here of which tools exist.
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].text.empty()) RemoveTool(int32_t(i + 1));
    m_rows.clear();
    ApplyRowHeight(painter);
    ApplyLayout();
    m_inPaint = true;
    m_deletedInPaint = false;
    OnPaintBegin();
    PaintRows(painter);
    OnPaintEnd();
    m_inPaint = false;
    // A paint cut short by a deletion left rows undrawn, so another one is requested after
    // OnPaintEnd has closed this one.
    if (m_deletedInPaint) Repaint();
}

void KxOmWin32TreeCtrl::PaintRows(KxOmWin32TreePainter* painter) {
    using Pen = KxOmWin32TreePainter::Pen;
    using Ink = KxOmWin32TreePainter::Ink;
    // One row more than fit whole, for the row cut off at the bottom edge.
    const int32_t rowsToWalk = WholeRows() + 1;
    const int32_t startLevel = GetLevel(m_topItem);
    m_level = startLevel;
    Item* item = m_topItem;
    for (int32_t i = 0; item && i < rowsToWalk; ++i) {
        Item* next = NextVisible(item);
        // This pass runs before any drawing because a parent's row is painted ahead of the
        // children that tell whether it contains a selection. Climbing from childless items and
        // from the last row is enough to reach the parents above them.
        if (!item->firstChild || !next || i + 1 == rowsToWalk) MarkContainsSelection(item);
        if (m_deletedInPaint) return;
        item = next;
    }
    const uint32_t widthBefore = m_contentWidth;
    // The first pass moved m_level along, so it is wound back before the same rows are walked
    // again.
    m_level = startLevel;
    item = m_topItem;
    Item* last = nullptr;
    int32_t lastRow = 0;
    for (int32_t row = 0; item && row < rowsToWalk; ++row) {
        const int32_t level = m_level;
        const bool hasChildren = HasChildren(item);
        KxOmWin32TreeItemInfo info;
        double colour[3] = {1, 1, 1};
        if (m_informationMask & KxOmWin32TreeItemInfo::eColour) {
            info.mask = KxOmWin32TreeItemInfo::eColour;
            GetItemInfo(item, &info);
            std::copy(info.colour, info.colour + 3, colour);
        }
        bool bold = item->state & Item::eBold;
        if (m_informationMask & KxOmWin32TreeItemInfo::eBold) {
            info = KxOmWin32TreeItemInfo();
            info.mask = KxOmWin32TreeItemInfo::eBold;
            GetItemInfo(item, &info);
            bold = info.bold != 0;
        }
        const bool selected = IsSelected(item);
        const bool contains = !selected && ContainsSelection(item);
        // The text last: it stays valid until the owner's next answer.
        const char16_t* text = nullptr;
        if (m_informationMask & KxOmWin32TreeItemInfo::eText) {
            info = KxOmWin32TreeItemInfo();
            info.mask = KxOmWin32TreeItemInfo::eText;
            GetItemInfo(item, &info);
            text = info.text;
        }
        if (m_deletedInPaint) return;
        if (!text) text = u"";
        const int32_t length = KxUWcsLen(text);
        int32_t width = 0, height = 0;
        painter->MeasureText(text, length, bold, &width, &height);
        if (height == 0) height = m_rowHeight;
        const int32_t left = 12 * level - m_horizontalOffset + 2;
        const int32_t top = row * m_rowHeight;
        const KxOmWin32Rect rect{left, top, left + width, top + height};
        // The horizontal offset is left out, so scrolling does not alter the width. Text 100 wide
        // at level 2 needs 100 + 24 + 12 = 136. The width only grows from paint to paint until a
        // layout resets it.
        m_contentWidth = std::max<uint32_t>(m_contentWidth, uint32_t(width + 12 * level + 12));
        last = item;
        lastRow = row;
        // A row that lies wholly left of the view is neither drawn nor recorded, so it cannot be
        // hit.
        if (rect.right >= 0) {
            KxOmWin32TreeRow record;
            record.item = item;
            record.textRect = rect;
            record.level = level;
            record.rowNumber = row;
            record.hasChildren = hasChildren;
            // Text is kept only for rows cut off at a side, which get a tool showing it in full. A
            // copy is needed because the owner's text may not survive its next answer.
            if (rect.left < 0 || rect.right > m_clientWidth) record.text.assign(text, size_t(length));
            m_rows.push_back(std::move(record));
            if (!m_rows.back().text.empty()) AddTool(int32_t(m_rows.size()), rect, m_rows.back().text);
            const KxOmWin32Rect fill{rect.left, rect.top, rect.right + 1, rect.bottom + 1};
            painter->FillRect(fill, selected);
            if (item == m_focusItem) painter->FrameRect(fill, Pen::eFocus);
            // A collapsed item hides the selected items below it, so the frame stands in for them.
            if (contains && !(item->state & Item::eExpanded)) painter->FrameRect(fill, Pen::eHighlight);
            const uint32_t rgb = (Channel(colour[0]) << 16) | (Channel(colour[1]) << 8) | Channel(colour[2]);
            // Any channel above 0 after clamping colours the text, even one too small for a step.
            const bool coloured = colour[0] > 0 || colour[1] > 0 || colour[2] > 0;
            const Ink ink = selected ? Ink::eSelectedText : coloured ? Ink::eItem : Ink::eText;
            painter->DrawText(text, length, bold, rect.left, rect.top, ink, rgb);
            if (hasChildren) {
                const int32_t bx = rect.left - m_imageWidth - 12;
                const int32_t by = rect.top + height / 2 - 4;
                const KxOmWin32Rect box{bx, by, bx + 9, by + 9};
                const bool filled = selected || contains;
                painter->DrawBox(box, filled);
                painter->DrawLine(bx + 2, by + 4, box.right - 2, by + 4,
                                  filled ? Pen::eSelectedBox : Pen::eBox);
                // The horizontal stroke alone is a minus; a collapsed item gets the vertical one
                // too, making a plus.
                if (!(item->state & Item::eExpanded))
                    painter->DrawLine(bx + 4, by + 2, bx + 4, box.bottom - 2,
                                      filled ? Pen::eSelectedBox : Pen::eBox);
            }
            if (item->parent != m_root) {
                const int32_t middle = rect.top + height / 2;
                // This is the middle of the parent's box: the parent's text starts 12 pixels
                // further left and its box is centred image width plus 8 left of that, which adds
                // up to 20.
                const int32_t lineX = rect.left - m_imageWidth - 20;
                painter->DrawLine(rect.left - m_imageWidth - 5 - (hasChildren ? 8 : 0), middle, lineX, middle,
                                  Pen::eLines);
                // With rows 16 high, a first child has 0 rows to cross and its line rises 12
                // pixels towards the parent's box; a child three rows below its previous sibling
                // gets 60.
                const int32_t k = ConnectorRows(level, row);
                painter->DrawLine(lineX, middle, lineX, middle - ((k + 1) * m_rowHeight - 4), Pen::eLines);
            }
        }
        item = NextVisible(item);
    }
    if (last) PaintContinuationLines(painter, last, lastRow);
    // The flags are cleared only when a paint gets this far, so one cut short leaves them set for
    // the paint that follows.
    if (m_contentWidth > widthBefore || m_horizontalOffsetChanged || m_sizeChanged) {
        SetBar(false, m_contentWidth ? int32_t(std::min<uint32_t>(m_contentWidth - 1, INT32_MAX)) : 0,
               m_clientWidth ? m_clientWidth : 1, m_horizontalOffset);
        m_horizontalOffsetChanged = 0;
        m_sizeChanged = 0;
    }
}

void KxOmWin32TreeCtrl::PaintContinuationLines(KxOmWin32TreePainter* painter, KxOmWin32TreeItem* last,
                                               int32_t lastRow) {
    using Pen = KxOmWin32TreePainter::Pen;
    const int32_t bottom = m_clientHeight;
    // A middle worked out from the row height serves when the last row lay left of the view and
    // has no record.
    int32_t lastMiddle = lastRow * m_rowHeight + m_rowHeight / 2;
    for (const KxOmWin32TreeRow& row : m_rows)
        if (row.item == last) lastMiddle = (row.textRect.top + row.textRect.bottom) / 2;
    int32_t level = GetLevel(last);
    // The children of an expanded last row begin below the view, so a line runs from the bottom of
    // its box to the lower edge.
    if ((last->state & Item::eExpanded) && last->firstChild) {
        const int32_t x = 12 * level - m_horizontalOffset - m_imageWidth - 6;
        painter->DrawLine(x, lastMiddle + 4, x, bottom, Pen::eLines);
    }
    for (Item* x = last; x && x != m_root; x = x->parent, --level) {
        // A next sibling here lies below the last painted row, so its connecting line must leave
        // through the lower edge. It starts at the item's own row, or at the top of the view if
        // that row was not recorded. If the walk ended for lack of items, no next sibling is left
        // and nothing is drawn.
        if (!x->nextSibling) continue;
        int32_t from = 0;
        for (const KxOmWin32TreeRow& row : m_rows)
            if (row.item == x) from = (row.textRect.top + row.textRect.bottom) / 2;
        const int32_t lineX = 12 * level - m_horizontalOffset + 2 - m_imageWidth - 20;
        painter->DrawLine(lineX, from, lineX, bottom, Pen::eLines);
    }
}
