// The model tree pane: a frame window holding the tree's container, laid out on every size, and
// the pane's context menu. Focus, isolate, hide and show go on up to the document; the tree
// commands, delete and auto-collapse are the pane's own.
#include "app/model_tree_wnd.h"

#include <wx/menu.h>

#include <algorithm>

#include "app/main_frame.h"
#include "app/quarlo_doc.h"
#include "kernel/kernel.h"
#include "kernel/state.h"
#include "win32/selection_tree_ctrl.h"

namespace {

struct TreeMenuEntry {
    int id;  // 0: separator
    const char* text;
};

constexpr TreeMenuEntry kTreeContextMenu[] = {
    {ModelTreeWnd::eCommandZoom, "聚焦"},
    {0, ""},
    {ModelTreeWnd::eCommandIsolate, "隔离"},
    {ModelTreeWnd::eCommandHide, "隐藏"},
    {ModelTreeWnd::eCommandShow, "显示"},
    {0, ""},
    {ModelTreeWnd::eCommandDelete, "删除"},
    {0, ""},
    {ModelTreeWnd::eCommandExpandNode, "展开节点"},
    {ModelTreeWnd::eCommandCollapseNode, "收起节点"},
    {ModelTreeWnd::eCommandExpandAll, "展开所有"},
    {ModelTreeWnd::eCommandCollapseAll, "收起所有"},
    {0, ""},
    {ModelTreeWnd::eCommandAutoCollapse, "自动收起"},
};

// Expands (kind 0) or collapses (kind 1) the item and everything below it; nothing without one.
void SetTreeExpanded(KxOwStateSelectionTreeCtrl* tree, KxOmWin32TreeItem* item, int32_t kind) {
    if (!tree || !item) return;
    tree->SetExpandedRecursive(item, kind);
    if (tree->IsRedrawEnabled() && tree->GetWindow()) tree->GetWindow()->Refresh(false);
}

}  // namespace

ModelTreeWnd::ModelTreeWnd(wxWindow* parent) : wxPanel(parent, eWindowId) {
    const wxSize client = GetClientSize();
    // The toolkit takes no window id above 32767, so the frame goes without one.
    m_frame = new wxWindow(this, wxID_ANY, wxPoint(0, 0), wxSize(client.x, 20), wxBORDER_SIMPLE);
    m_frame->SetLabel("AAA");
    auto* tree = new KxOwStateSelectionTreeCtrl;
    m_control = std::make_unique<KxOwSelectionTreeControl>(tree);
    KxOpState* state = KxOpState::GetCurrent();
    KxOpSelectionTreeInterface* watcher = tree->CreateInterface(state);
    tree->SetInterface(watcher);
    watcher->SetTreeOwner(tree);
    m_control->Create(m_frame);
    AdjustLayout();
    // A document already loaded shows at once; later ones arrive as structure changes.
    if (state && state->GetScene()) tree->OnTreeChanged(1, watcher, 0);
    Bind(wxEVT_SIZE, &ModelTreeWnd::OnSize, this);
    Bind(wxEVT_CONTEXT_MENU, &ModelTreeWnd::OnContextMenu, this);
    Bind(wxEVT_MENU, &ModelTreeWnd::OnTreeCommand, this, eCommandExpandNode, eCommandCollapseAll);
    Bind(wxEVT_MENU, &ModelTreeWnd::OnDelete, this, eCommandDelete);
    Bind(wxEVT_MENU, &ModelTreeWnd::OnAutoCollapse, this, eCommandAutoCollapse);
}

ModelTreeWnd::~ModelTreeWnd() {
    // The tree goes before its windows, which the pane's children take with them.
    m_control.reset();
}

KxOwStateSelectionTreeCtrl* ModelTreeWnd::GetTree() const {
    return m_control ? m_control->GetTree() : nullptr;
}

void ModelTreeWnd::AdjustLayout() {
    if (!m_frame) return;
    const wxRect client = GetClientRect();
    m_frame->SetSize(client.x, client.y + 1, client.width, std::max(client.height - 1, 0));
    if (m_control) m_control->Resize();
    if (m_frame->IsShown()) m_frame->Refresh(true);
}

void ModelTreeWnd::OnSize(wxSizeEvent& event) {
    event.Skip();
    AdjustLayout();
}

std::unique_ptr<wxMenu> ModelTreeWnd::BuildContextMenu() const {
    auto menu = std::make_unique<wxMenu>();
    for (const TreeMenuEntry& entry : kTreeContextMenu) {
        if (entry.id == 0)
            menu->AppendSeparator();
        else if (entry.id == eCommandAutoCollapse)
            menu->AppendCheckItem(entry.id, wxString::FromUTF8(entry.text));
        else
            menu->Append(entry.id, wxString::FromUTF8(entry.text));
    }
    KxOpKernel* kernel = QuarloMainFrame::GetActiveDocument();
    menu->Enable(eCommandDelete, kernel && kernel->IsDeletableModelSelection());
    KxOwStateSelectionTreeCtrl* tree = GetTree();
    menu->Check(eCommandAutoCollapse, tree && tree->GetAutoCollapse());
    return menu;
}

void ModelTreeWnd::OnContextMenu(wxContextMenuEvent& event) {
    std::unique_ptr<wxMenu> menu = BuildContextMenu();
    wxPoint at = event.GetPosition();
    at = at == wxDefaultPosition ? wxDefaultPosition : ScreenToClient(at);
    PopupMenu(menu.get(), at);
}

void ModelTreeWnd::OnTreeCommand(wxCommandEvent& event) {
    KxOwStateSelectionTreeCtrl* tree = GetTree();
    if (!tree) return;
    const int id = event.GetId();
    KxOmWin32TreeItem* item = id == eCommandExpandNode || id == eCommandCollapseNode
                                  ? tree->GetFocusItem()
                                  : tree->GetRoot()->firstChild;
    const bool expand = id == eCommandExpandNode || id == eCommandExpandAll;
    SetTreeExpanded(tree, item, expand ? KxOmWin32TreeCtrl::eExpand : KxOmWin32TreeCtrl::eCollapse);
}

void ModelTreeWnd::OnDelete(wxCommandEvent&) {
    if (KxOpKernel* kernel = QuarloMainFrame::GetActiveDocument()) kernel->DeleteSelectedModels();
}

void ModelTreeWnd::OnAutoCollapse(wxCommandEvent&) {
    KxOwStateSelectionTreeCtrl* tree = GetTree();
    if (!tree) return;
    if (!tree->GetAutoCollapse())
        SetTreeExpanded(tree, tree->GetRoot()->firstChild, KxOmWin32TreeCtrl::eCollapse);
    tree->SetAutoCollapse(!tree->GetAutoCollapse());
}
