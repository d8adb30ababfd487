#pragma once
#include <wx/panel.h>
#include <wx/treectrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/weak_ref.h"

class KxOaInstanceLink;
class KxOpSelection;
class wxAuiNotebook;
class wxContextMenuEvent;
class wxMenu;

// The pane's search results: per search a title line on top of the older ones with one line per
// found object below it. The found objects of every search stay in one list for the run; each is
// held weakly through its occurrence's link handle, so that a line whose model has gone selects
// nothing. Clicking a line selects its object in the document, a title all of its search's;
// double-clicking frames the selection in the view.
class COutputTree : public wxTreeCtrl {
public:
    enum : int {
        eWindowId = 2,
        eMenuId = 182,
        // Window and menu ids stop at 0x7fff: the edit commands 57634 and 57632 travel as id - 0x8000.
        eCommandCopy = 57634 - 0x8000,
        eCommandClear = 57632 - 0x8000,
        eCommandHide = 149,
    };

    explicit COutputTree(wxWindow* parent);

    // Appends the paths to the found list and shows the search's lines: expanded below 10,001
    // lines, the title selected and scrolled into view.
    void AddSearchResults(const wxString& title, const std::vector<std::u16string>& lines,
                          const KxOpSelection& paths);
    // The occurrences still alive of the item's line (a title: of its search), in order.
    void CollectPaths(const wxTreeItemId& item, KxOpSelection* out) const;
    int32_t GetFoundCount() const { return int32_t(m_found.size()); }
    // The document's selection becomes the item's paths, as a click on it does.
    void SelectPathsOf(const wxTreeItemId& item);
    // The context menu: "复制(&C)", "清除(&C)", a separator, "隐藏(&H)".
    static wxMenu* CreateContextMenu();

private:
    void OnSelectionChanged(wxTreeEvent& event);
    void OnActivated(wxTreeEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnCommand(wxCommandEvent& event);
    KxOaInstanceLink* FoundAt(int64_t index) const;

    std::vector<KxUWeakRef> m_found;  // link handles
    wxTreeItemId m_root;
};

// The docked pane "输出" of the main frame, window id 149: a tab control without close buttons
// holding the one page "搜索结果", the search results.
class COutputWnd : public wxPanel {
public:
    enum : int { eWindowId = 149, eTabsId = 1 };
    explicit COutputWnd(wxWindow* parent);

    void AddSearchResults(const wxString& title, const std::vector<std::u16string>& lines,
                          const KxOpSelection& paths) {
        m_tree->AddSearchResults(title, lines, paths);
    }
    COutputTree* GetTree() const { return m_tree; }
    wxAuiNotebook* GetTabs() const { return m_tabs; }

private:
    wxAuiNotebook* m_tabs = nullptr;
    COutputTree* m_tree = nullptr;
};
