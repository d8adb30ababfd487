#pragma once
#include <wx/panel.h>
#include <wx/toolbar.h>
#include <wx/treectrl.h>

#include <cstdint>

#include "kernel/state_watcher.h"

class KxOpDelta;
class KxOpSavedItem;
class KxOpState;
class wxTreeEvent;

// The viewpoints list: a tree whose items stand for saved items by position, taking the Enter key
// itself rather than leaving it to the dialog manager.
class CViewTree : public wxTreeCtrl {
public:
    enum : int32_t { eWindowId = 329 };
    explicit CViewTree(wxWindow* parent);
};

// The viewpoints pane's toolbar: save the current view (324), delete (325), rename (326), move up
// (327) and move down (328); its commands and updates go to the pane.
class CViewPointToolBar : public wxToolBar {
public:
    enum : int32_t { eNewView = 324, eDeleteView = 325, eRenameView = 326, eMoveUp = 327, eMoveDown = 328 };
    explicit CViewPointToolBar(wxWindow* parent);
};

// The docked pane "视点" of the main frame, window id 319: the saved items at the top of the
// document's saved views (a folder shows as one item), a selected one shown as the current view, and
// commands that save the current view, delete, rename and reorder them. Each command edits the
// saved views undoably; the list is rebuilt from the element after every change of it, and the
// selection is then put back by position. A failing edit leaves the list as it is.
class ViewPointsWnd : public wxPanel, public KxOpStateWatcher {
public:
    enum : int32_t { eWindowId = 319 };
    enum : uint32_t { eStateMask = 0x20000 };

    explicit ViewPointsWnd(wxWindow* parent);
    ~ViewPointsWnd() override;

    void AdjustLayout();
    void RebuildTree();
    // Steps 1-6: a new view of what the document shows, named from "New View", appended to the
    // saved views; the answer is the saved-items code, or -1 without a document.
    int32_t CreateViewFromCurrent();
    // The saved item the tree item stands for, by its position; null for none.
    KxOpSavedItem* ItemFromTree(const wxTreeItemId& item) const;
    // The tree item at a position of the list; invalid out of range.
    wxTreeItemId TreeItemAt(int32_t index) const;
    int32_t IndexOf(const wxTreeItemId& item) const;  // -1 for none

    void Notify(uint32_t flags, int32_t channel) override;
    void NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) override;
    void NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                       int32_t channel) override;

    CViewTree* GetTree() const { return m_tree; }
    CViewPointToolBar* GetToolBar() const { return m_toolBar; }
    int32_t GetShowViewNesting() const { return m_showViewNesting; }

private:
    void OnSize(wxSizeEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnNewView(wxCommandEvent& event);
    void OnDeleteView(wxCommandEvent& event);
    void OnRenameView(wxCommandEvent& event);
    void OnMoveUp(wxCommandEvent& event);
    void OnMoveDown(wxCommandEvent& event);
    void OnEndLabelEdit(wxTreeEvent& event);
    void OnSelectionChanged(wxTreeEvent& event);
    // Moves the selected item to the insert position (counted before the move) and selects it at
    // its new index.
    void MoveSelected(int32_t position, int32_t newIndex);
    void Rename(int32_t index, const wxString& name);
    void SelectAt(int32_t index);

    CViewTree* m_tree = nullptr;
    CViewPointToolBar* m_toolBar = nullptr;
    KxOpState* m_state = nullptr;  // not owned
    int32_t m_showViewNesting = 0;
    uint8_t m_rebuilding = 0;
};
