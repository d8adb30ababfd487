#pragma once
#include <wx/panel.h>

#include <memory>

class KxOwSelectionTreeControl;
class KxOwStateSelectionTreeCtrl;
class wxContextMenuEvent;
class wxMenu;
class wxSizeEvent;

// The docked pane "模型树" of the main frame, window id 133: the document's model tree in a bordered
// frame one pixel below the pane's top, with a context menu of tree commands. The tree watches the
// engine state current when the pane is made (the program's one document).
class ModelTreeWnd : public wxPanel {
public:
    enum : int {
        eWindowId = 133,
        eMenuId = 202,
        eCommandZoom = 12811,
        eCommandIsolate = 12805,
        eCommandHide = 12804,
        eCommandShow = 12810,
        eCommandDelete = 12839,
        eCommandExpandNode = 12832,
        eCommandCollapseNode = 12833,
        eCommandExpandAll = 12834,
        eCommandCollapseAll = 12835,
        eCommandAutoCollapse = 12841,
    };

    explicit ModelTreeWnd(wxWindow* parent);
    ~ModelTreeWnd() override;

    // The context menu as it shows now: "删除" enabled only for a deletable model selection of the
    // current document, "自动收起" checked while auto-collapse is on.
    std::unique_ptr<wxMenu> BuildContextMenu() const;
    void AdjustLayout();

    wxWindow* GetFrame() const { return m_frame; }
    KxOwSelectionTreeControl* GetTreeControl() const { return m_control.get(); }
    KxOwStateSelectionTreeCtrl* GetTree() const;

private:
    void OnSize(wxSizeEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnTreeCommand(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnAutoCollapse(wxCommandEvent& event);

    wxWindow* m_frame = nullptr;
    std::unique_ptr<KxOwSelectionTreeControl> m_control;
};
