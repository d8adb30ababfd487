#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include <wx/aui/framemanager.h>
#include <wx/docview.h>

#include "kernel/state_watcher.h"
#include "win32/mfc_callback.h"

class AppearanceCommands;
class COutputWnd;
class QuarloDoc;
class wxDropFilesEvent;
class wxMenu;
class wxRibbonBar;
class wxRibbonButtonBar;
class wxRibbonButtonBarEvent;

// The program's main window, made with the first view and living until the program closes: a
// ribbon, quick access tools and a status bar around an AUI client area whose centre is the view's
// window and whose sides hold the four panes. It is the window layer's current callback while it
// lives, and watches the engine's current state for selection changes. Files dropped on it open as
// File Open opens them.
class QuarloMainFrame : public wxDocParentFrame, public KxOwMfcCB, public KxOpStateWatcher {
public:
    enum : int32_t {
        eModelTreePane = 12771,
        ePropertiesPane = 12772,
        eOutputPane = 12844,
        eShowViewpoints = 12851,
        eImportIfc = 12797,
        eImport3ds = 12800,
    };

    QuarloMainFrame(wxDocManager* manager, const wxRect& rect);
    ~QuarloMainFrame() override;

    static QuarloMainFrame* Get();  // null while there is none
    // The document of the program's document manager; null while there is none.
    static QuarloDoc* GetActiveDocument();

    wxRibbonBar* GetRibbon() const { return m_ribbon; }
    wxAuiManager& GetAuiManager() { return m_aui; }
    wxWindow* GetCentreWindow() const { return m_centre; }
    // The toolbar's file menu, null in published mode.
    wxMenu* GetFileMenu() const { return m_fileMenu; }
    // The program's file command id of an item of that menu.
    static int32_t FileCommandOfMenuItem(int32_t menuItemId);
    // The viewer's context menu: focus, separator, isolate, hide, show.
    static wxMenu* CreateViewerContextMenu();
    void ShowViewerContextMenu(const wxPoint& screenPoint);
    // A drop-down's or the viewer's menu shown by the frame goes away as Escape would send it, and
    // its popup loop ends on a later pass of the toolkit's loop; false when none is shown.
    bool DismissShownMenu();
    // The visual style of a look id (205-219, any other keeps the Office 2007 style), written to the
    // profile.
    void OnApplicationLook(int32_t id);
    int32_t GetOffice2007Style() const { return m_office2007Style; }
    bool IsWindows7Look() const { return m_windows7Look; }
    bool IsSmartDocking() const;

    void AddChild(wxWindowBase* child) override;
    void RemoveChild(wxWindowBase* child) override;

    KxOpProgress* CreateProgress(const char16_t*, const char16_t*) override { return nullptr; }
    void ReleaseProgress(KxOpProgress*) override {}
    uintptr_t Request(uintptr_t, uintptr_t, uintptr_t) override { return 0; }
    void Notify(uintptr_t, uintptr_t, uintptr_t) override {}
    void BeginLongUpdate(KxOpKernelViewer*) override {}
    void EndLongUpdate(KxOpKernelViewer*) override {}
    void OnViewerHook(KxOpKernelViewer*, int32_t, int32_t) override {}
    int32_t ShouldInterrupt(KxOpKernelViewer*) override { return 0; }
    using wxDocParentFrame::SetStatusText;  // the status bar's own, beside the engine's
    // A view's status text (a tool's prompt, empty to clear) in the status bar's first field.
    void SetStatusText(KxOpKernelViewer*, const char16_t* text, KxOpKernelViewer*) override;
    void OnRightButtonDown(uint32_t, int32_t, int32_t) override {}
    void ShowContextMenu(int32_t x, int32_t y) override { ShowViewerContextMenu(wxPoint(x, y)); }
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}

    // A selection change (0x40000) brings the appearance controls up to date.
    void Notify(uint32_t flags, int32_t) override;
    // The ribbon's transparency slider and colour button, where it has them, show the selection's.
    void UpdateAppearanceControls();
    COutputWnd* GetOutputPane() const { return m_output; }
    // The pane shown and given the focus (the viewpoints pane's command), or hidden; the layout
    // follows at once.
    void ShowPane(wxWindow* pane, bool show);

private:
    void CreateRibbon();
    void CreateQuickAccessTools();
    void BindFileCommands();
    void CreateStatusFields();
    void CreateDockingPanes();
    wxWindow* PaneOfCommand(int32_t id) const;
    void OnRibbonClicked(wxRibbonButtonBarEvent& event);
    void OnRibbonDropDown(wxRibbonButtonBarEvent& event);
    void OnRibbonBarPointer(wxMouseEvent& event);
    void TogglePane(wxCommandEvent& event);
    void OnUpdatePane(wxUpdateUIEvent& event);
    void OnShowViewpoints(wxCommandEvent& event);
    void OnLookCommand(wxCommandEvent& event);
    void OnUpdateLook(wxUpdateUIEvent& event);
    void OnImport(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnDropFiles(wxDropFilesEvent& event);

    wxAuiManager m_aui;
    std::unique_ptr<AppearanceCommands> m_appearance;
    wxRibbonBar* m_ribbon = nullptr;
    std::vector<wxRibbonButtonBar*> m_ribbonBars;
    wxMenu* m_shownMenu = nullptr;
    wxMenu* m_fileMenu = nullptr;
    wxMenu* m_recentMenu = nullptr;
    wxWindow* m_modelTree = nullptr;
    wxWindow* m_viewPoints = nullptr;
    wxWindow* m_properties = nullptr;
    COutputWnd* m_output = nullptr;
    wxWindow* m_centre = nullptr;
    bool m_built = false;
    int32_t m_office2007Style = 0;
    bool m_windows7Look = false;
};
