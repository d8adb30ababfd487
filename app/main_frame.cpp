/*
 * Builds the main window and routes its commands. The constructor makes the toolbar, ribbon,
 * status bar and docking panes, then binds events, applies the stored look and lastly attaches to
 * the engine's state. Ribbon clicks are turned into ordinary menu events, so one set of handlers
 * serves menus and ribbon alike. The AUI manager holds the panes' visibility and layout, and a
 * change to a pane shows after its Update. The view's window arrives later through AddChild and
 * becomes the centre. Popups share one slot that tells whether a menu is open.
 */
#include "app/main_frame.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/config.h>
#include <wx/cursor.h>
#include <wx/filehistory.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/panel.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>

#include <gtk/gtk.h>

#include "app/appearance_commands.h"
#include "app/application_look.h"
#include "app/file_dialog.h"
#include "app/import_paths.h"
#include "app/model_tree_wnd.h"
#include "app/output_wnd.h"
#include "app/program_images.h"
#include "app/properties_wnd.h"
#include "app/quarlo_app.h"
#include "app/quarlo_doc.h"
#include "app/ribbon_layout.h"
#include "app/view_points_wnd.h"
#include "kernel/state.h"
#include "runtime/sys_error.h"
#include "win32/win32_handler.h"
#include "win32/wx_text.h"

namespace {

// Set near the end of the constructor, so Get returns null while the frame is still being built.
QuarloMainFrame* g_frame = nullptr;

enum : int32_t {
    eStatusPane1 = 120,
    eStatusPane2 = 121,
    // The room on each side of a fixed field's text.
    eStatusTextMargin = 6,
};

constexpr int32_t kEmptyCommand = 12837;
// Both changes are delivered, but Notify acts on the selection bit alone.
constexpr uint32_t kWatchMask = KxOpChangeFlags::eSelection | KxOpChangeFlags::eCurrentView;
constexpr char kLookKey[] = "ApplicationLook";

struct MenuEntry {
    int32_t id;  // 0: separator
    const char* text;
};

constexpr MenuEntry kViewerContextMenu[] = {
    {12811, "聚焦"}, {0, ""}, {12805, "隔离"}, {12804, "隐藏"}, {12810, "显示"},
};

// The file commands: the program's id, the id the toolkit's document manager or frame handles it
// under, and the text; 0 ids a separator.
struct FileCommand {
    // In the menu this id is lowered by kKxOmWin32MenuIdOffset; toolbar buttons use it unchanged.
    // BindFileCommands accepts both forms.
    int32_t id;
    int32_t routed;
    const char* text;
};

constexpr FileCommand kFileCommands[] = {
    {57600, 57600, "新建(&N)"},
    {57601, 57601, "打开(&O)..."},
    {57603, wxID_SAVE, "保存(&S)"},
    {57604, wxID_SAVEAS, "另存为(&A)..."},
    {0, 0, ""},
    {57602, wxID_CLOSE, "关闭(&C)"},
};
constexpr FileCommand kExit = {57665, wxID_EXIT, "退出(&X)"};

void AppendFileCommands(wxMenu* menu, const FileCommand* begin, const FileCommand* end) {
    for (const FileCommand* command = begin; command != end; ++command) {
        if (command->id == 0)
            menu->AppendSeparator();
        else
            menu->Append(command->id - kKxOmWin32MenuIdOffset, wxString::FromUTF8(command->text));
    }
}

// A menu item with the menu image of its command, where there is one.
wxMenuItem* ImageItem(wxMenu* menu, int32_t id, const char* text) {
    // The caller must append the item, which hands it to the menu; until then nothing else owns
    // it.
    auto* item = new wxMenuItem(menu, id, wxString::FromUTF8(text));
    if (const wxBitmap image = ProgramImages::MenuImageOf(id); image.IsOk()) item->SetBitmap(image);
    return item;
}

void AppendEntries(wxMenu* menu, const MenuEntry* begin, const MenuEntry* end) {
    for (const MenuEntry* entry = begin; entry != end; ++entry) {
        if (entry->id == 0)
            menu->AppendSeparator();
        else
            menu->Append(ImageItem(menu, entry->id, entry->text));
    }
}

// Null when there is no application object or it is of another class. The helpers below turn that
// into "not published" and "no history", so their callers need no check of their own for the
// application.
QuarloApp* App() {
    return dynamic_cast<QuarloApp*>(wxTheApp);
}

bool IsPublishedMode() {
    const QuarloApp* app = App();
    return app && app->IsPublishedMode();
}

wxFileHistory* FileHistory() {
    const QuarloApp* app = App();
    return app ? app->GetFileHistory() : nullptr;
}

struct ImportKind {
    int32_t id;
    const char* pattern;
    const char* title;
};

constexpr ImportKind kImports[] = {
    {QuarloMainFrame::eImportIfc, "*.ifc", "打开IFC文件"},
    {QuarloMainFrame::eImport3ds, "*.3ds", "打开3DS文件"},
};

// Has the plain function signature that KxUSysInvokeCallback takes, so the dialog and the slot for
// its result travel together as one pair behind the void pointer. The pair must outlive the call.
void RunDialog(void* dialog) {
    auto* run = static_cast<std::pair<KxOmFileDialog*, int32_t>*>(dialog);
    run->second = run->first->DoModal(QuarloMainFrame::Get());
}

// The bar and its panel hear the pointer leave, where the pointer is now (a bar still under it is
// hovered again on the next move).
void HearPointerLeave(wxRibbonButtonBar* bar) {
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    leave.SetPosition(bar->ScreenToClient(wxGetMousePosition()));
    leave.SetEventObject(bar);
    bar->GetEventHandler()->ProcessEvent(leave);
}

// The frame's menu while it is shown, for as long as the toolkit's popup loop runs.
class ShownMenu {
public:
    ShownMenu(wxMenu** slot, wxMenu* menu) : m_slot(slot) { *m_slot = menu; }
    ~ShownMenu() { *m_slot = nullptr; }
    ShownMenu(const ShownMenu&) = delete;
    ShownMenu& operator=(const ShownMenu&) = delete;

private:
    wxMenu** m_slot;
};

// Walks the whole subtree depth first, because the bars sit inside panels inside pages. The
// starting window itself is not tested.
void CollectButtonBars(wxWindow* window, std::vector<wxRibbonButtonBar*>* bars) {
    for (wxWindow* child : window->GetChildren()) {
        if (auto* bar = dynamic_cast<wxRibbonButtonBar*>(child)) bars->push_back(bar);
        CollectButtonBars(child, bars);
    }
}

}  // namespace

QuarloMainFrame::QuarloMainFrame(wxDocManager* manager, const wxRect& rect)
    : wxDocParentFrame(manager, nullptr, wxID_ANY, wxTheApp->GetAppDisplayName(), rect.GetPosition(),
                       rect.GetSize(), wxDEFAULT_FRAME_STYLE),
      KxOpStateWatcher(KxOpStateWatcherDetached{}) {
    // False keeps wx from creating a configuration object on demand; without one the default look
    // is used.
    const wxConfigBase* config = wxConfigBase::Get(false);
    const int32_t look = config ? int32_t(config->ReadLong(kLookKey, ApplicationLook::eDefaultId))
                                : int32_t(ApplicationLook::eDefaultId);
    if (QuarloApp* app = App()) app->SetApplicationLook(look);
    // The manager needs its window before the Create functions below add panes to it.
    m_aui.SetManagedWindow(this);
    m_aui.SetFlags(m_aui.GetFlags() | wxAUI_MGR_ALLOW_ACTIVE_PANE);
    CreateQuickAccessTools();
    CreateRibbon();
    CreateStatusFields();
    CreateDockingPanes();
    m_aui.Update();
    // From here on AddChild may take a new child as the centre. The toolbar, status bar, ribbon
    // and panes made above were added while this was false, so none of them can be mistaken for
    // the view.
    m_built = true;

    Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &QuarloMainFrame::OnRibbonClicked, this);
    Bind(wxEVT_RIBBONBUTTONBAR_DROPDOWN_CLICKED, &QuarloMainFrame::OnRibbonDropDown, this);
    // The viewpoints pane has no toggle: its command, bound below, shows it and gives it the
    // focus.
    for (const int32_t id : {eModelTreePane, ePropertiesPane, eOutputPane}) {
        Bind(wxEVT_MENU, &QuarloMainFrame::TogglePane, this, id);
        Bind(wxEVT_UPDATE_UI, &QuarloMainFrame::OnUpdatePane, this, id);
    }
    Bind(wxEVT_MENU, &QuarloMainFrame::OnShowViewpoints, this, eShowViewpoints);
    m_appearance = std::make_unique<AppearanceCommands>(this, manager);
    Bind(wxEVT_MENU, &QuarloMainFrame::OnLookCommand, this, ApplicationLook::eFirstId,
         ApplicationLook::eLastId);
    Bind(wxEVT_UPDATE_UI, &QuarloMainFrame::OnUpdateLook, this, ApplicationLook::eFirstId,
         ApplicationLook::eLastId);
    for (const ImportKind& kind : kImports) Bind(wxEVT_MENU, &QuarloMainFrame::OnImport, this, kind.id);
    // An empty handler that does not skip counts as handling the command, so the event travels no
    // further. The update handler below keeps the item enabled.
    Bind(
        wxEVT_MENU, [](wxCommandEvent&) {}, kEmptyCommand);
    BindFileCommands();
    Bind(
        wxEVT_UPDATE_UI, [](wxUpdateUIEvent& event) { event.Enable(true); }, kEmptyCommand);
    Bind(wxEVT_CLOSE_WINDOW, &QuarloMainFrame::OnClose, this);
    Bind(wxEVT_DROP_FILES, &QuarloMainFrame::OnDropFiles, this);
    // Needs the ribbon and the AUI panes, so it follows their creation. It also writes the look
    // back to the configuration.
    OnApplicationLook(look);
    // The watcher base was constructed detached. Attaching this late means that a selection change
    // finds the appearance commands and the ribbon already in place.
    Attach(KxOpState::GetCurrent(), kWatchMask);
    g_frame = this;
    KxOwMfcCB::SetCurrent(this);
}

QuarloMainFrame::~QuarloMainFrame() {
    // OnClose may have cleared the callback already, or another object may have taken its place; a
    // callback that is not this frame is left alone.
    if (KxOwMfcCB::GetCurrent() == this) KxOwMfcCB::SetCurrent(nullptr);
    // The history belongs to the application, while the menu goes with the toolbar. Removing it
    // here keeps the history from holding a dangling pointer.
    if (wxFileHistory* history = FileHistory(); history && m_recentMenu) history->RemoveMenu(m_recentMenu);
    // wxAUI requires this before the managed window is destroyed, since the manager has hooked
    // itself into the frame's event handling.
    m_aui.UnInit();
    if (g_frame == this) g_frame = nullptr;
}

void QuarloMainFrame::Notify(uint32_t flags, int32_t) {
    if (flags & KxOpChangeFlags::eSelection) UpdateAppearanceControls();
}

void QuarloMainFrame::UpdateAppearanceControls() {
    if (m_appearance) m_appearance->UpdateControls();
}

QuarloMainFrame* QuarloMainFrame::Get() {
    return g_frame;
}

// Also null when the current document is of a class other than QuarloDoc.
QuarloDoc* QuarloMainFrame::GetActiveDocument() {
    wxDocManager* manager = wxDocManager::GetDocumentManager();
    return manager ? dynamic_cast<QuarloDoc*>(manager->GetCurrentDocument()) : nullptr;
}

void QuarloMainFrame::CreateRibbon() {
    // Window ids stop at 0x7fff, so the ribbon and the status bar take no fixed id.
    m_ribbon = new wxRibbonBar(
        this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
        wxRIBBON_BAR_FLOW_HORIZONTAL | wxRIBBON_BAR_SHOW_PAGE_LABELS | wxRIBBON_BAR_SHOW_PANEL_EXT_BUTTONS);
    BuildRibbon(m_ribbon);
    // Must follow BuildRibbon, which creates the bars. The list is filled once, so a bar added
    // later would be missing from the hover repair in OnRibbonBarPointer.
    CollectButtonBars(m_ribbon, &m_ribbonBars);
    for (wxRibbonButtonBar* bar : m_ribbonBars) {
        bar->Bind(wxEVT_MOTION, &QuarloMainFrame::OnRibbonBarPointer, this);
        bar->Bind(wxEVT_LEFT_DOWN, &QuarloMainFrame::OnRibbonBarPointer, this);
    }
    // AUI places higher layers further from the centre, so layer 10 puts the ribbon outside the
    // side panes, which stay on the default layer 0. The best size doubles as the minimum, so
    // docking cannot squeeze the ribbon below its content.
    m_aui.AddPane(m_ribbon, wxAuiPaneInfo()
                                .Name("Ribbon")
                                .Top()
                                .CaptionVisible(false)
                                .Floatable(false)
                                .Movable(false)
                                .Dockable(false)
                                .CloseButton(false)
                                .PaneBorder(false)
                                .Layer(10)
                                .MinSize(m_ribbon->GetBestSize())
                                .BestSize(m_ribbon->GetBestSize()));
}

void QuarloMainFrame::CreateQuickAccessTools() {
    wxToolBar* tools = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxTB_TEXT);
    // In published mode the file menu is not made and both menu pointers stay null, which the
    // destructor allows for.
    if (!IsPublishedMode()) {
        m_fileMenu = new wxMenu;
        AppendFileCommands(m_fileMenu, std::begin(kFileCommands), std::end(kFileCommands));
        m_recentMenu = new wxMenu;
        m_fileMenu->AppendSubMenu(m_recentMenu, wxString::FromUTF8("最近使用的文档"));
        if (wxFileHistory* history = FileHistory()) {
            // UseMenu merely registers the menu for later changes; the entries already in the
            // history are put in by AddFilesToMenu.
            history->UseMenu(m_recentMenu);
            history->AddFilesToMenu(m_recentMenu);
        }
        m_fileMenu->AppendSeparator();
        // Passes the single exit command as a range of one element.
        AppendFileCommands(m_fileMenu, &kExit, &kExit + 1);
        const int fileTool = NewControlId();
        tools->AddTool(fileTool, wxString::FromUTF8("文件"),
                       wxArtProvider::GetBitmap(wxART_FOLDER, wxART_TOOLBAR), wxEmptyString, wxITEM_DROPDOWN);
        // The tool takes ownership of the menu, and the menu owns its recent files submenu, so the
        // frame deletes neither.
        tools->SetDropdownMenu(fileTool, m_fileMenu);
    }
    tools->AddTool(57600, wxString::FromUTF8("新建"), wxArtProvider::GetBitmap(wxART_NEW, wxART_TOOLBAR));
    tools->AddTool(57601, wxString::FromUTF8("打开"),
                   wxArtProvider::GetBitmap(wxART_FILE_OPEN, wxART_TOOLBAR));
    // Sent with the full id 57603, which wx does not know as Save; the second Bind in
    // BindFileCommands passes it on as wxID_SAVE.
    tools->AddTool(57603, wxString::FromUTF8("保存"),
                   wxArtProvider::GetBitmap(wxART_FILE_SAVE, wxART_TOOLBAR));
    tools->Realize();
}

void QuarloMainFrame::BindFileCommands() {
    // Makes a handler that sends the command through the frame again under its routed id, where
    // the toolkit's own handlers pick it up.
    const auto resend = [this](int32_t routed) {
        return [this, routed](wxCommandEvent&) {
            wxCommandEvent command(wxEVT_MENU, routed);
            command.SetEventObject(this);
            ProcessWindowEvent(command);
        };
    };
    const auto bind = [&](const FileCommand& command) {
        if (command.id == 0) return;
        Bind(wxEVT_MENU, resend(command.routed), command.id - kKxOmWin32MenuIdOffset);
        // Binding an id that routes to itself would make the handler resend to itself without end.
        // So 57600 is bound under its lowered id alone, while 57603, routed to wxID_SAVE, is bound
        // under both.
        if (command.routed != command.id) Bind(wxEVT_MENU, resend(command.routed), command.id);
    };
    for (const FileCommand& command : kFileCommands) bind(command);
    bind(kExit);
}

// Undoes the subtraction made in AppendFileCommands, so it suits the items made there and not the
// entries of the recent files submenu.
int32_t QuarloMainFrame::FileCommandOfMenuItem(int32_t menuItemId) {
    return menuItemId + kKxOmWin32MenuIdOffset;
}

void QuarloMainFrame::CreateStatusFields() {
    wxStatusBar* bar = CreateStatusBar(2, wxSTB_DEFAULT_STYLE);
    const wxString second = wxString::FromUTF8("窗格 2");
    // The second field is as wide as its text, as a ribbon status bar's extended pane is, and the
    // last field also holds the size grip, a square of the bar's height.
    const int widths[] = {-1, bar->GetTextExtent(second).GetWidth() + 2 * eStatusTextMargin +
                                  2 * bar->GetBorders().x + bar->GetSize().GetHeight()};
    bar->SetStatusWidths(2, widths);
    bar->SetStatusText(wxString::FromUTF8("窗格 1"), 0);
    bar->SetStatusText(second, 1);
}

void QuarloMainFrame::SetStatusText(KxOpKernelViewer*, const char16_t* text, KxOpKernelViewer*) {
    // A null text clears the field just as an empty one does. The viewer arguments are ignored, so
    // the last caller's text stands whichever view it came from.
    if (wxStatusBar* bar = GetStatusBar()) bar->SetStatusText(KxOwToWx(text ? text : u""), 0);
}

void QuarloMainFrame::CreateDockingPanes() {
    // The initialisers create the windows and store them in their members as they run, in the
    // order of the rows.
    const struct {
        wxWindow* window;
        const char* name;
        const char* caption;
        int size;
        bool left;
        int32_t icon;  // the high-colour icon: the display is of high colour
    } panes[] = {
        {m_modelTree = new ModelTreeWnd(this), "ModelTreeWnd", "模型树", 250, true, 162},
        {m_viewPoints = new ViewPointsWnd(this), "ViewPointsWnd", "视点", 250, true, 321},
        {m_properties = new CPropertiesWnd(this), "CPropertiesWnd", "属性", 200, false, 168},
        {m_output = new COutputWnd(this), "COutputWnd", "输出", 200, false, 166},
    };
    // DestroyOnClose(false) makes a pane's close button hide it, so the member pointers stay valid
    // and the pane can be shown again.
    for (const auto& pane : panes) {
        wxAuiPaneInfo info;
        info.Name(pane.name)
            .Caption(wxString::FromUTF8(pane.caption))
            .BestSize(pane.size, pane.size)
            .Dockable(true)
            .Floatable(true)
            .CloseButton(true)
            .DestroyOnClose(false)
            .Icon(ProgramImages::Load(pane.icon));
        if (pane.left)
            info.Left();
        else
            info.Right();
        m_aui.AddPane(pane.window, info);
    }
}

void QuarloMainFrame::AddChild(wxWindowBase* child) {
    wxDocParentFrame::AddChild(child);
    // The first plain child made after the frame is the view's window, the client area's centre.
    if (!m_built || m_centre || child->IsTopLevel()) return;
    auto* window = static_cast<wxWindow*>(child);
    if (window == GetToolBar() || window == GetStatusBar()) return;
    m_centre = window;
    m_aui.AddPane(window, wxAuiPaneInfo().Name("View").CenterPane().PaneBorder(false));
    // wx calls AddChild while the child is still being created, so the layout waits for the event
    // loop instead of sizing a half-made window.
    CallAfter([this] { m_aui.Update(); });
}

void QuarloMainFrame::RemoveChild(wxWindowBase* child) {
    // When the view's window leaves, the manager must drop it before it dies. Clearing the pointer
    // lets the next view's window become the centre.
    if (child == m_centre) {
        m_aui.DetachPane(m_centre);
        m_centre = nullptr;
    }
    wxDocParentFrame::RemoveChild(child);
}

// Null for an id without a pane. The manager then hands back its null pane, which the callers
// detect with IsOk.
wxWindow* QuarloMainFrame::PaneOfCommand(int32_t id) const {
    switch (id) {
        case eModelTreePane:
            return m_modelTree;
        case ePropertiesPane:
            return m_properties;
        case eOutputPane:
            return m_output;
        default:
            return nullptr;
    }
}

void QuarloMainFrame::OnRibbonClicked(wxRibbonButtonBarEvent& event) {
    // Keeps the button's id but changes the event type, so the handlers bound to wxEVT_MENU
    // receive it.
    wxCommandEvent command(wxEVT_MENU, event.GetId());
    command.SetEventObject(this);
    ProcessWindowEvent(command);
}

void QuarloMainFrame::OnRibbonDropDown(wxRibbonButtonBarEvent& event) {
    wxMenu* menu = CreateRibbonDropDownMenu(event.GetId());
    {
        // PopupMenu returns when the menu has closed, so the slot is set for just that time and is
        // null again before the delete below.
        const ShownMenu shown(&m_shownMenu, menu);
        event.PopupMenu(menu);
    }
    delete menu;
    // The menu held the pointer, so the bar and its panel never heard it leave and would stay drawn
    // hovered; they hear it now.
    if (wxRibbonButtonBar* bar = event.GetBar()) HearPointerLeave(bar);
}

// The pointer crossed into this bar unheard when it left another while a menu was letting the
// pointer go: a panel still drawn hovered elsewhere hears it leave.
void QuarloMainFrame::OnRibbonBarPointer(wxMouseEvent& event) {
    // Lets the bar go on to its own hover and press handling; without it the buttons would stop
    // responding.
    event.Skip();
    for (wxRibbonButtonBar* bar : m_ribbonBars) {
        const auto* panel = dynamic_cast<const wxRibbonPanel*>(bar->GetParent());
        // The bar under the pointer is left out, since its hover is genuine.
        if (bar != event.GetEventObject() && panel && panel->IsHovered()) HearPointerLeave(bar);
    }
}

bool QuarloMainFrame::DismissShownMenu() {
    if (!m_shownMenu) return false;
    // This takes the menu off the screen without deleting it. The function that opened it does
    // that once its popup loop has returned.
    if (m_shownMenu->m_menu) gtk_menu_popdown(GTK_MENU(m_shownMenu->m_menu));
    return true;
}

void QuarloMainFrame::TogglePane(wxCommandEvent& event) {
    wxAuiPaneInfo& pane = m_aui.GetPane(PaneOfCommand(event.GetId()));
    if (!pane.IsOk()) return;
    // The reference points at the manager's own record, so the change is kept, but the window does
    // not move or hide until Update.
    pane.Show(!pane.IsShown());
    m_aui.Update();
}

void QuarloMainFrame::OnUpdatePane(wxUpdateUIEvent& event) {
    const wxAuiPaneInfo& pane = m_aui.GetPane(PaneOfCommand(event.GetId()));
    // The state is read from the manager each time, so the check mark also follows a pane closed
    // by its own button.
    event.Check(pane.IsOk() && pane.IsShown());
}

void QuarloMainFrame::OnShowViewpoints(wxCommandEvent&) {
    ShowPane(m_viewPoints, true);
}

void QuarloMainFrame::ShowPane(wxWindow* window, bool show) {
    wxAuiPaneInfo& pane = m_aui.GetPane(window);
    if (!pane.IsOk()) return;
    pane.Show(show);
    m_aui.Update();
    // Follows Update because a window that is still hidden cannot take the focus.
    if (show) window->SetFocus();
}

// The caller owns the menu and must delete it.
wxMenu* QuarloMainFrame::CreateViewerContextMenu() {
    auto* menu = new wxMenu;
    AppendEntries(menu, std::begin(kViewerContextMenu), std::end(kViewerContextMenu));
    return menu;
}

void QuarloMainFrame::ShowViewerContextMenu(const wxPoint& screenPoint) {
    wxMenu* menu = CreateViewerContextMenu();
    // (-1, -1) must pass unconverted, as wx reads it as "at the pointer". With the client area's
    // origin at (100, 80), it would otherwise turn into (-101, -81), while a real point (500, 300)
    // becomes (400, 220).
    const wxPoint at = screenPoint == wxPoint(-1, -1) ? wxDefaultPosition : ScreenToClient(screenPoint);
    {
        const ShownMenu shown(&m_shownMenu, menu);
        PopupMenu(menu, at);
    }
    delete menu;
}

void QuarloMainFrame::OnApplicationLook(int32_t id) {
    wxBusyCursor busy;
    if (QuarloApp* app = App()) app->SetApplicationLook(id);
    const ApplicationLook look = ApplicationLookOf(id);
    // A look that keeps the style leaves the field as it was, and the ribbon art below is built
    // with that earlier style.
    if (look.style != ApplicationLook::eKeepStyle) m_office2007Style = look.style;
    m_windows7Look = look.windows7;
    // The ribbon owns the new art provider and deletes the one it replaces.
    m_ribbon->SetArtProvider(CreateRibbonArt(look, m_office2007Style));
    // All four hint styles are cleared first, so that switching looks cannot leave two of them set
    // together. The other flags, such as the active pane one, survive.
    const unsigned kept = m_aui.GetFlags() & ~(wxAUI_MGR_TRANSPARENT_HINT | wxAUI_MGR_HINT_FADE |
                                               wxAUI_MGR_RECTANGLE_HINT | wxAUI_MGR_VENETIAN_BLINDS_HINT);
    m_aui.SetFlags(kept | (look.smartDocking ? wxAUI_MGR_TRANSPARENT_HINT | wxAUI_MGR_HINT_FADE
                                             : wxAUI_MGR_RECTANGLE_HINT));
    // New art can change the sizes of tabs and buttons, so the ribbon is laid out again before the
    // manager arranges the panes around it.
    m_ribbon->Realise();
    m_aui.Update();
    Refresh();
    Update();
    if (wxConfigBase* config = wxConfigBase::Get(false)) config->Write(kLookKey, long(id));
}

// Reads the flag that OnApplicationLook sets instead of keeping a second copy that could drift
// from it.
bool QuarloMainFrame::IsSmartDocking() const {
    return (m_aui.GetFlags() & wxAUI_MGR_TRANSPARENT_HINT) != 0;
}

void QuarloMainFrame::OnLookCommand(wxCommandEvent& event) {
    OnApplicationLook(event.GetId());
}

void QuarloMainFrame::OnUpdateLook(wxUpdateUIEvent& event) {
    const QuarloApp* app = App();
    // One handler serves the whole range of look ids; the item whose id equals the current look
    // gets the mark.
    event.Check(app && app->GetApplicationLook() == event.GetId());
}

void QuarloMainFrame::OnImport(wxCommandEvent& event) {
    // This handler is bound just for the ids in kImports, so the search finds an entry and the
    // result is used without a check. Binding another id to it would break that.
    const ImportKind* kind = std::find_if(std::begin(kImports), std::end(kImports),
                                          [&](const ImportKind& k) { return k.id == event.GetId(); });
    KxOmFileDialog dialog;
    dialog.flags |= KxOmFileDialog::eExplorer | KxOmFileDialog::eFileMustExist |
                    KxOmFileDialog::eAllowMultiSelect | KxOmFileDialog::eHideReadOnly;
    dialog.defaultExtension = wxString::FromUTF8(kind->pattern);
    dialog.filterIndex = 1;
    dialog.filter = wxString::FromUTF8(kind->pattern) + "|*.*";
    dialog.title = wxString::FromUTF8(kind->title);
    // Starts as cancelled, so the import goes ahead only if RunDialog has stored an OK.
    std::pair<KxOmFileDialog*, int32_t> run{&dialog, KxOmFileDialog::eIdCancel};
    KxUSysInvokeCallback(RunDialog, &run);
    if (run.second != KxOmFileDialog::eIdOk) return;
    wxArrayString paths;
    size_t position = 0;
    // The position carries the progress from one call to the next, and an empty path marks the end
    // of the selection.
    for (wxString path = dialog.GetNextPathName(&position); !path.empty();
         path = dialog.GetNextPathName(&position))
        paths.push_back(path);
    // Looked up after the dialog has closed; with no document of this class the chosen files are
    // dropped silently.
    auto* document = dynamic_cast<QuarloDoc*>(GetDocumentManager()->GetCurrentDocument());
    if (document) document->ImportFiles(JoinImportPaths(paths));
}

void QuarloMainFrame::OnClose(wxCloseEvent& event) {
    if (KxOwMfcCB::GetCurrent() == this) KxOwMfcCB::SetCurrent(nullptr);
    // Skipping passes the event on to the base frame, which does the actual closing.
    event.Skip();
}

void QuarloMainFrame::OnDropFiles(wxDropFilesEvent& event) {
    // The path comes with the drop, and wxDOC_SILENT keeps the manager from asking for one. Files
    // are opened one by one in the order given.
    for (int i = 0; i < event.GetNumberOfFiles(); ++i)
        GetDocumentManager()->CreateDocument(event.GetFiles()[i], wxDOC_SILENT);
}
