// The viewpoints pane: a toolbar over the list of the saved views' top-level items. The list is
// rebuilt whole from the saved-views element whenever it changes (commands, undo, open, reset), so
// a tree item never outlives the item it stands for; the commands put the selection back by
// position afterwards.
#include "app/view_points_wnd.h"

#include <wx/toplevel.h>

#include <iterator>

#include "app/pane_toolbar.h"
#include "app/program_images.h"
#include "kernel/kernel_ex.h"
#include "kernel/kernel_viewer.h"
#include "kernel/state.h"
#include "runtime/resource.h"
#include "runtime/string.h"
#include "runtime/vector.h"
#include "scene/clip_plane.h"
#include "storage/guid.h"
#include "viewer/nav_base.h"
#include "viewer/navigator.h"
#include "viewer/viewpoint.h"
#include "views/group_item.h"
#include "views/saved_views_element.h"
#include "views/view.h"
#include "views/view_watcher.h"
#include "win32/wx_text.h"

namespace {

int32_t SavedViewsIndex() {
    KxOpElementClass* record = KxOpSavedViewsElement::GetClass();
    return record ? record->index : -1;
}

// Null without a state, without a registered class or when the element is of another type;
// RebuildTree then shows an empty list and ItemFromTree finds nothing.
KxOpSavedViewsElement* SavedViewsOf(KxOpState* state) {
    const int32_t index = SavedViewsIndex();
    return state && index >= 0 ? dynamic_cast<KxOpSavedViewsElement*>(state->GetElement(index)) : nullptr;
}

// 0x3000 is the ideographic space that Chinese input methods type.
bool IsSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x3000;
}

// Text of spaces alone comes out empty, since begin runs up to end; OnEndLabelEdit relies on that
// to drop blank names. "  a b " gives begin 2 and end 5, hence "a b".
wxString Trimmed(const wxString& text) {
    size_t begin = 0;
    size_t end = text.length();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.Mid(begin, end - begin);
}

}  // namespace

CViewTree::CViewTree(wxWindow* parent)
    : wxTreeCtrl(parent, eWindowId, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxTR_SINGLE | wxTR_EDIT_LABELS |
                     wxWANTS_CHARS) {}

CViewPointToolBar::CViewPointToolBar(wxWindow* parent)
    : wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER) {
    // The order is tied to the picture strip: a tool's index here is also the index of its
    // picture, so reordering one needs the other.
    const struct {
        int32_t id;
        const char* help;
    } tools[] = {
        {eNewView, "保存视点"}, {eDeleteView, "删除"}, {eRenameView, "重命名"},
        {eMoveUp, "上移"},      {eMoveDown, "下移"},
    };
    for (int32_t i = 0; i < int32_t(std::size(tools)); ++i)
        AddTool(tools[i].id, wxEmptyString, ProgramImages::StripPicture(ProgramImages::eViewPointsToolBar, i),
                wxString::FromUTF8(tools[i].help));
    Realize();
}

// The watcher base starts detached and is attached only after the tree and the toolbar exist,
// because a notification leads to RebuildTree, which uses the tree.
ViewPointsWnd::ViewPointsWnd(wxWindow* parent)
    : wxPanel(parent, eWindowId), KxOpStateWatcher(KxOpStateWatcherDetached{}) {
    m_tree = new CViewTree(this);
    m_toolBar = new CViewPointToolBar(this);
    AdjustLayout();
    // The state is taken once, here. Without one the pane is not attached, the list stays empty
    // and the commands do nothing.
    m_state = KxOpState::GetCurrent();
    if (m_state) {
        Attach(m_state, eStateMask);
        if (KxOpElementClass* views = KxOpSavedViewsElement::GetClass()) AddElementClassWatch(views);
        RebuildTree();
    }
    Bind(wxEVT_SIZE, &ViewPointsWnd::OnSize, this);
    Bind(wxEVT_SET_FOCUS, &ViewPointsWnd::OnSetFocus, this);
    Bind(wxEVT_CONTEXT_MENU, &ViewPointsWnd::OnContextMenu, this);
    Bind(wxEVT_MENU, &ViewPointsWnd::OnNewView, this, CViewPointToolBar::eNewView);
    Bind(wxEVT_MENU, &ViewPointsWnd::OnDeleteView, this, CViewPointToolBar::eDeleteView);
    Bind(wxEVT_MENU, &ViewPointsWnd::OnRenameView, this, CViewPointToolBar::eRenameView);
    Bind(wxEVT_MENU, &ViewPointsWnd::OnMoveUp, this, CViewPointToolBar::eMoveUp);
    Bind(wxEVT_MENU, &ViewPointsWnd::OnMoveDown, this, CViewPointToolBar::eMoveDown);
    // The empty handler neither vetoes the edit nor skips the event, so editing goes ahead and the
    // event does not travel on to the parents.
    m_tree->Bind(wxEVT_TREE_BEGIN_LABEL_EDIT, [](wxTreeEvent&) {});
    m_tree->Bind(wxEVT_TREE_END_LABEL_EDIT, &ViewPointsWnd::OnEndLabelEdit, this);
    m_tree->Bind(wxEVT_TREE_SEL_CHANGED, &ViewPointsWnd::OnSelectionChanged, this);
}

ViewPointsWnd::~ViewPointsWnd() {
    // Detaching comes first, so that no state change asks for a rebuild while the pane is being
    // taken down.
    Detach();
    // The tree's items go without selection reports to a pane that is going.
    m_rebuilding = 1;
}

void ViewPointsWnd::AdjustLayout() {
    m_tree->SetSize(KxOwPlacePaneToolBar(this, m_toolBar));
}

void ViewPointsWnd::OnSize(wxSizeEvent& event) {
    // Skipped so that the default size handling still runs.
    event.Skip();
    AdjustLayout();
}

void ViewPointsWnd::OnSetFocus(wxFocusEvent& event) {
    event.Skip();
    m_tree->SetFocus();
}

void ViewPointsWnd::Notify(uint32_t flags, int32_t) {
    if (flags & eStateMask) RebuildTree();
}

// The null test matters because GetClass may itself give null, and two nulls would compare equal.
void ViewPointsWnd::NotifyElementClass(KxOpElementClass* elementClass, uint32_t, int32_t) {
    if (elementClass && elementClass == KxOpSavedViewsElement::GetClass()) RebuildTree();
}

// The delta is not looked at: a report for the saved-views class rebuilds the whole list. A
// command that also calls RebuildTree itself does no harm, because each rebuild starts from an
// empty tree.
void ViewPointsWnd::NotifyElement(KxOpElementClass* elementClass, KxOpDelta*, uint32_t, int32_t) {
    if (elementClass && elementClass == KxOpSavedViewsElement::GetClass()) RebuildTree();
}

// Leaves no selection behind, so callers that want one select again by position. While
// m_rebuilding is set, OnSelectionChanged ignores what the tree reports about items being deleted.
void ViewPointsWnd::RebuildTree() {
    if (!m_state) return;
    m_tree->Freeze();
    m_rebuilding = 1;
    m_tree->DeleteAllItems();
    // The hidden root is added even when there are no saved views, since the position lookups work
    // on its children.
    const wxTreeItemId top = m_tree->AddRoot(wxEmptyString);
    if (const KxOpSavedViewsElement* element = SavedViewsOf(m_state)) {
        const KxOpGroupItem* root = element->GetRoot();
        // Children are appended in order, so position i in the tree is child i of the saved-views
        // root; the lookups and edits by index depend on this.
        for (int32_t i = 0; i < root->GetChildCount(); ++i)
            m_tree->AppendItem(top, KxOwToWx(root->GetChild(i)->GetName()), 0, 0);
    }
    m_tree->Thaw();
    m_tree->Refresh(true);
    m_rebuilding = 0;
}

// Counts siblings from the first child until it meets the item. The root itself and anything
// deeper than its direct children give -1. IsOk is tested first because the tree must not be asked
// for the parent of an invalid item.
int32_t ViewPointsWnd::IndexOf(const wxTreeItemId& item) const {
    if (!item.IsOk() || m_tree->GetItemParent(item) != m_tree->GetRootItem()) return -1;
    int32_t index = 0;
    wxTreeItemIdValue cookie;
    for (wxTreeItemId at = m_tree->GetFirstChild(m_tree->GetRootItem(), cookie); at.IsOk();
         at = m_tree->GetNextChild(m_tree->GetRootItem(), cookie), ++index)
        if (at == item) return index;
    return -1;
}

wxTreeItemId ViewPointsWnd::TreeItemAt(int32_t index) const {
    const wxTreeItemId top = m_tree->GetRootItem();
    if (!top.IsOk() || index < 0) return wxTreeItemId();
    wxTreeItemIdValue cookie;
    wxTreeItemId at = m_tree->GetFirstChild(top, cookie);
    // Steps index times from the first child. Past the end the tree returns an invalid item, which
    // stops the loop and is the answer.
    for (int32_t i = 0; i < index && at.IsOk(); ++i) at = m_tree->GetNextChild(top, cookie);
    return at;
}

KxOpSavedItem* ViewPointsWnd::ItemFromTree(const wxTreeItemId& item) const {
    const int32_t index = IndexOf(item);
    const KxOpSavedViewsElement* element = SavedViewsOf(m_state);
    if (index < 0 || !element) return nullptr;
    // The path has a single step because only top-level items are listed.
    KxUIntVector path;
    path.PushBack(index);
    return KxOpSavedItemsElement::GetItemAtPath(element, path);
}

// Selecting is more than a highlight: m_rebuilding is clear by now, so OnSelectionChanged runs and
// hands the item to the view watcher. An index out of range selects nothing.
void ViewPointsWnd::SelectAt(int32_t index) {
    const wxTreeItemId item = TreeItemAt(index);
    if (item.IsOk()) m_tree->SelectItem(item);
}

// Builds the view completely before inserting it, so the saved views are touched by one edit only.
// Returns -1 also when the state is not a KxOpKernelEx or the saved-views class is missing.
int32_t ViewPointsWnd::CreateViewFromCurrent() {
    auto* kernel = dynamic_cast<KxOpKernelEx*>(m_state);
    if (!kernel || SavedViewsIndex() < 0) return -1;
    auto* view = new KxOpView;
    KxUGuid guid;
    guid.Create();
    view->SetGuid(guid);
    KxNvViewPoint& viewpoint = view->GetValue().GetViewPoint();
    // Without a current viewpoint the new view keeps the one it was constructed with.
    if (const KxNvViewPoint* current = kernel->GetCurrentViewpoint())
        viewpoint.CopyParts(*current, KxNvViewPoint::eAllParts);
    KxOaClipPlaneSet& planes = view->GetValue().GetClipPlanes();
    if (const KxOaClipPlaneSet* current = kernel->GetClipPlanes()) planes = *current;
    // Comes after the copy, which would otherwise overwrite the defaults.
    planes.ApplyDefaults();
    KxOpKernelViewer* viewer = kernel->GetCurrentViewer();
    if (viewer && viewer->navigator) viewer->navigator->AddMissingSpeeds(&viewpoint);
    kernel->CaptureViewOverrides(view, true, true, 0, nullptr);
    const char16_t* base = KxUResource::LookUp("New View", u"New View");
    KxOpFolderItem* root = kernel->GetSavedViewsRoot();
    KxUString name;
    // Without a root there are no siblings whose names could clash, so the base name is used
    // unchanged, and the insert position below is 0.
    if (root)
        root->UniqueChildName(&name, base, nullptr);
    else
        name.Assign(base);
    view->SetName(name.GetData());
    const int32_t code = KxOpSavedItemsElement::InsertItem(kernel, nullptr, SavedViewsIndex(), root,
                                                           root ? root->GetChildCount() : 0, view);
    // After a successful insert the view belongs to the saved views; after a failed one it is
    // still ours to delete.
    if (code != KxOpSavedItemsElement::eDone) delete view;
    return code;
}

void ViewPointsWnd::OnNewView(wxCommandEvent&) {
    if (CreateViewFromCurrent() != KxOpSavedItemsElement::eDone) return;
    RebuildTree();
    // Counts direct children only. An empty list gives position -1, for which TreeItemAt returns
    // an invalid item.
    const wxTreeItemId last = TreeItemAt(int32_t(m_tree->GetChildrenCount(m_tree->GetRootItem(), false)) - 1);
    if (!last.IsOk()) return;
    // Selected before its label is opened, so the new view is the current one while the user types
    // a name. The typed name arrives through OnEndLabelEdit like that of any other rename.
    m_tree->SelectItem(last);
    m_tree->EditLabel(last);
}

void ViewPointsWnd::OnDeleteView(wxCommandEvent&) {
    // Index and item are read from the same selection before the removal, since the rebuild
    // afterwards discards the tree items. Nothing is selected after a delete.
    const int32_t index = IndexOf(m_tree->GetSelection());
    KxOpSavedItem* item = ItemFromTree(m_tree->GetSelection());
    if (!item) return;
    if (KxOpSavedItemsElement::RemoveItem(m_state, nullptr, SavedViewsIndex(), item->GetParent(), index) ==
        KxOpSavedItemsElement::eDone)
        RebuildTree();
}

void ViewPointsWnd::OnRenameView(wxCommandEvent&) {
    const wxTreeItemId selected = m_tree->GetSelection();
    // Only opens the label; the edit of the saved views happens later, in Rename.
    if (ItemFromTree(selected)) m_tree->EditLabel(selected);
}

void ViewPointsWnd::MoveSelected(int32_t position, int32_t newIndex) {
    KxOpSavedItem* item = ItemFromTree(m_tree->GetSelection());
    if (!item) return;
    if (KxOpSavedItemsElement::MoveItem(m_state, nullptr, SavedViewsIndex(), item->GetParent(), position,
                                        item) != KxOpSavedItemsElement::eDone)
        return;
    RebuildTree();
    SelectAt(newIndex);
}

void ViewPointsWnd::OnMoveUp(wxCommandEvent&) {
    const int32_t index = IndexOf(m_tree->GetSelection());
    // Moving up needs one number twice: item 2 is inserted before item 1 and ends at index 1, as
    // taking it out from behind the insert point shifts nothing before it.
    if (index > 0) MoveSelected(index - 1, index - 1);
}

void ViewPointsWnd::OnMoveDown(wxCommandEvent&) {
    const int32_t index = IndexOf(m_tree->GetSelection());
    KxOpSavedItem* item = ItemFromTree(m_tree->GetSelection());
    KxOpGroupItem* parent = item ? item->GetParent() : nullptr;
    // The insert position is counted with the item still in place, so it lies past the next
    // sibling. Moving item 0 of three down inserts at 2, and once the item has left its old place
    // it sits at 1. The last item fails the test and stays.
    if (parent && index + 1 < parent->GetChildCount()) MoveSelected(index + 2, index + 1);
}

// The tree would write the new text into its item once the report returns, and the element's edit
// rebuilds the list: the tree is refused the write and the rename comes after the report.
void ViewPointsWnd::OnEndLabelEdit(wxTreeEvent& event) {
    if (event.IsEditCancelled()) return;
    event.Veto();
    // The position is kept instead of the tree item, because a rebuild before the deferred call
    // would leave that item invalid.
    const int32_t index = IndexOf(event.GetItem());
    const wxString name = Trimmed(event.GetLabel());
    if (index >= 0 && !name.empty()) CallAfter([this, index, name] { Rename(index, name); });
}

void ViewPointsWnd::Rename(int32_t index, const wxString& name) {
    // Looked up again, since the list may have changed between the report and this call; if
    // nothing is at the position any more, the rename is dropped.
    KxOpSavedItem* item = ItemFromTree(TreeItemAt(index));
    if (!item) return;
    KxUString text;
    KxOwFromWx(name, &text);
    // The name is set on a clone that then replaces the item, so the change passes through the
    // element as an edit. The clone is deleted here only if the replacement fails.
    KxOpSavedItem* copy = item->Clone();
    copy->SetName(text.GetData());
    if (KxOpSavedItemsElement::ReplaceItem(m_state, nullptr, SavedViewsIndex(), item->GetParent(), index,
                                           copy) != KxOpSavedItemsElement::eDone) {
        delete copy;
        return;
    }
    RebuildTree();
    SelectAt(index);
}

void ViewPointsWnd::OnSelectionChanged(wxTreeEvent& event) {
    // Reports caused by emptying the tree are not choices of the user and must not change the
    // current view.
    if (m_rebuilding) return;
    auto* kernel = dynamic_cast<KxOpKernelEx*>(m_state);
    KxOpSavedItem* item = ItemFromTree(event.GetItem());
    KxOpViewWatcher* watcher = kernel ? kernel->GetViewWatcher() : nullptr;
    if (!item || !watcher) return;
    // Above zero while the watcher is switching views, which GetShowViewNesting lets others see. A
    // counter rather than a flag keeps the value right if a selection report arrives inside
    // another.
    ++m_showViewNesting;
    watcher->SelectViewIfNew(item, this);
    --m_showViewNesting;
}

void ViewPointsWnd::OnContextMenu(wxContextMenuEvent& event) {
    // Requests from other windows, such as the toolbar, are passed on; those from the tree end
    // here.
    if (event.GetEventObject() != m_tree) {
        event.Skip();
        return;
    }
    const wxPoint at = event.GetPosition();
    // A menu asked for from the keyboard has the default position; the selection then stays as it
    // is.
    if (at != wxDefaultPosition) {
        int flags = 0;
        // The event gives screen coordinates while HitTest wants the tree's own. A click beside
        // the items hits none and keeps the selection.
        const wxTreeItemId item = m_tree->HitTest(m_tree->ScreenToClient(at), flags);
        if (item.IsOk()) m_tree->SelectItem(item);
    }
    m_tree->SetFocus();
}
