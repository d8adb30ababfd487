/*
 * Lists search results in a tree on a notebook page and turns a chosen line into the active
 * document's selection. AddSearchResults stores the found paths as link handles at the end of
 * m_found, so indices given out earlier stay good, and each tree item carries an index into that
 * list. On a selection change CollectPaths turns the item back into links, and SelectPathsOf
 * writes them to the document between the main frame's BeginWatch and EndWatch. Activating a line
 * then zooms to that selection.
 */
#include "app/output_wnd.h"

#include <memory>

#include <wx/aui/auibook.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "kernel/kernel_ex.h"
#include "runtime/usage_report.h"
#include "scene/partition.h"
#include "scene/partition_link_handle.h"
#include "selection/selection.h"
#include "selection/selection_element.h"
#include "win32/wx_text.h"

namespace {

// Searches of more lines than this show their title collapsed.
constexpr size_t kExpandedLines = 10000;
constexpr int kKindElementClass = 3;

// A tree line's index into the found list: a title's is its first path.
class FoundIndex : public wxTreeItemData {
public:
    // The tree control takes ownership of item data and deletes it with the item, hence the plain
    // new where lines are inserted.
    explicit FoundIndex(int64_t index) : index(index) {}
    int64_t index;
};

void ShowMessage(wxWindow* owner, const char* text) {
    wxMessageDialog box(owner, wxString::FromUTF8(text), wxEmptyString, wxOK);
    box.ShowModal();
}

}  // namespace

COutputTree::COutputTree(wxWindow* parent)
    : wxTreeCtrl(parent, eWindowId, wxDefaultPosition, wxDefaultSize,
                 wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT | wxHSCROLL | wxVSCROLL) {
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    // The root is hidden and exists to hold the titles; CollectPaths knows a title by having it as
    // parent.
    m_root = AddRoot(wxEmptyString);
    Bind(wxEVT_TREE_SEL_CHANGED, &COutputTree::OnSelectionChanged, this);
    Bind(wxEVT_TREE_ITEM_ACTIVATED, &COutputTree::OnActivated, this);
    Bind(wxEVT_CONTEXT_MENU, &COutputTree::OnContextMenu, this);
    Bind(wxEVT_MENU, &COutputTree::OnCommand, this, eCommandClear);
    Bind(wxEVT_MENU, &COutputTree::OnCommand, this, eCommandCopy);
    Bind(wxEVT_MENU, &COutputTree::OnCommand, this, eCommandHide);
}

void COutputTree::AddSearchResults(const wxString& title, const std::vector<std::u16string>& lines,
                                   const KxOpSelection& paths) {
    const wxBusyCursor wait;
    const int64_t start = int64_t(m_found.size());
    const int32_t count = paths.GetCount();
    std::vector<KxOaLinkHandle*> handles(size_t(count), nullptr);
    KxOaPartition::GetLinkHandles(paths.GetPaths().Begin(), count, handles.data());
    m_found.resize(m_found.size() + size_t(count));
    // A path without a handle keeps its empty slot, so the lines after it still match their
    // indices.
    for (int32_t i = 0; i < count; ++i)
        if (handles[size_t(i)]) m_found[size_t(start + i)].Bind(handles[size_t(i)]);

    Freeze();
    // Inserted at position 0, so the newest search stands on top.
    const wxTreeItemId head = InsertItem(m_root, 0, title, -1, -1, new FoundIndex(start));
    for (size_t i = 0; i < lines.size(); ++i)
        AppendItem(head, KxOwToWx(lines[i].c_str()), -1, -1, new FoundIndex(start + int64_t(i)));
    // 10000 lines still open expanded, 10001 stay collapsed.
    if (lines.size() <= kExpandedLines) Expand(head);
    Thaw();
    // Selecting the title raises the selection event, so a new search also selects its paths in
    // the document. It has to follow the appends, because CollectPaths counts the title's
    // children.
    SelectItem(head);
    EnsureVisible(head);
}

// Gives null for an index out of range, an unbound slot or a handle without a link, so callers
// check only the result.
KxOaInstanceLink* COutputTree::FoundAt(int64_t index) const {
    if (index < 0 || index >= int64_t(m_found.size())) return nullptr;
    const auto* handle = static_cast<const KxOaLinkHandle*>(m_found[size_t(index)].GetTarget());
    return handle ? handle->link : nullptr;
}

void COutputTree::CollectPaths(const wxTreeItemId& item, KxOpSelection* out) const {
    out->Clear();
    const auto* data = item.IsOk() ? static_cast<const FoundIndex*>(GetItemData(item)) : nullptr;
    if (!data) return;
    const bool title = GetItemParent(item) == m_root;
    // Counts direct children only. A title with index 5 and three lines covers 5 to 7; a line with
    // index 6 covers just 6.
    const int64_t count = title ? int64_t(GetChildrenCount(item, false)) : 1;
    for (int64_t i = 0; i < count; ++i)
        if (KxOaInstanceLink* link = FoundAt(data->index + i)) out->AddPath(link, true);
}

void COutputTree::SelectPathsOf(const wxTreeItemId& item) {
    KxOpSelection paths;
    CollectPaths(item, &paths);
    KxOpKernelEx* kernel = QuarloMainFrame::GetActiveDocument();
    QuarloMainFrame* frame = QuarloMainFrame::Get();
    KxOpElementClass* record = KxOpSelectionElement::GetClass();
    if (!kernel || !frame || !record) return;
    const wxBusyCursor wait;
    // If the watch does not begin, nothing is changed and EndWatch is not called; past this point
    // every path reaches EndWatch.
    if (!frame->BeginWatch(kKindElementClass, 0, record)) return;
    if (auto* element = dynamic_cast<KxOpSelectionElement*>(
            kernel->GetElementForEdit(record->index, frame->GetLockRegistration())))
        element->EditSelection().Assign(paths);
    // The watch's key holds no class bit: the change is told with the selection's.
    if (KxOpStateRegistration* lock = frame->GetLockRegistration())
        kernel->FireChange(lock, KxOpSelectionElement::eNotifyBit);
    frame->EndWatch(1, 0);
}

void COutputTree::OnSelectionChanged(wxTreeEvent& event) {
    SelectPathsOf(event.GetItem());
}

void COutputTree::OnActivated(wxTreeEvent&) {
    // The zoom goes to the document's current selection, which the selection event has set from
    // the line, so no paths are collected here.
    if (KxOpKernelEx* kernel = QuarloMainFrame::GetActiveDocument())
        kernel->ZoomToSelection(kernel->GetSelection());
    KxUUsageReport::RecordEvent(u"Double Click On SearchResults");
}

wxMenu* COutputTree::CreateContextMenu() {
    auto* menu = new wxMenu;
    menu->Append(eCommandCopy, wxString::FromUTF8("复制(&C)"));
    menu->Append(eCommandClear, wxString::FromUTF8("清除(&C)"));
    menu->AppendSeparator();
    menu->Append(eCommandHide, wxString::FromUTF8("隐藏(&H)"));
    return menu;
}

void COutputTree::OnContextMenu(wxContextMenuEvent& event) {
    // PopupMenu does not take ownership and returns once the menu has closed, so the menu can be
    // freed at the end of this function.
    std::unique_ptr<wxMenu> menu(CreateContextMenu());
    // A menu opened from the keyboard has no position; the default value is passed on as it is,
    // since converting it would give a false point.
    const wxPoint at =
        event.GetPosition() == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(event.GetPosition());
    PopupMenu(menu.get(), at);
    SetFocus();
}

void COutputTree::OnCommand(wxCommandEvent& event) {
    switch (event.GetId()) {
        case eCommandCopy:
            ShowMessage(this, "复制输出");
            break;
        case eCommandClear:
            ShowMessage(this, "清除输出");
            break;
        case eCommandHide:
            if (QuarloMainFrame* frame = QuarloMainFrame::Get()) {
                // Moves the focus out of the pane before it is hidden.
                frame->SetFocus();
                frame->ShowPane(frame->GetOutputPane(), false);
            }
            break;
        default:
            break;
    }
}

COutputWnd::COutputWnd(wxWindow* parent) : wxPanel(parent, eWindowId) {
    m_tabs = new wxAuiNotebook(this, eTabsId, wxDefaultPosition, wxDefaultSize,
                               wxAUI_NB_TOP | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS);
    // Created as a child of the notebook, which is what AddPage expects of a page.
    m_tree = new COutputTree(m_tabs);
    m_tabs->AddPage(m_tree, wxString::FromUTF8("搜索结果"), true);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_tabs, 1, wxEXPAND);
    SetSizer(sizer);
}
