// The properties pane: a toolbar over a property grid and a count text that share the rest of the
// pane, one shown at a time. The pane follows the document's selection, node-override, shadow
// attribute and user-property changes; the grid's rows write their edits back through the
// pane's property node.
#include "app/properties_wnd.h"

#include <wx/propgrid/propgrid.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "app/pane_toolbar.h"
#include "app/program_images.h"
#include "app/property_edits.h"
#include "kernel/kernel_ex.h"
#include "kernel/node_overrides_element.h"
#include "kernel/state.h"
#include "runtime/string.h"
#include "scene/data_display.h"
#include "scene/property.h"
#include "selection/property_node.h"
#include "selection/property_profile.h"
#include "views/shadow_node_attribs_element.h"
#include "win32/wx_text.h"

namespace {

// Whether the first toolbar button last expanded (or collapsed) every group.
bool s_expandAll = true;

// Builds the count label by replacing the literal text "%1!d!", which is not a wx format, so it
// can't go through wxString::Format. A count of 2 gives "2 个对象选中".
wxString CountText(int32_t count) {
    wxString text = wxString::FromUTF8("%1!d! 个对象选中");
    text.Replace("%1!d!", wxString::Format("%d", int(count)));
    return text;
}

// The grid's flag is the only record of the order. The commands and the button's check both read
// it here, so they can't disagree.
bool IsAlphabetic(const wxPropertyGrid* grid) {
    return grid->HasFlag(wxPG_HIDE_CATEGORIES);
}

}  // namespace

CPropertiesToolBar::CPropertiesToolBar(wxWindow* parent)
    : wxToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                wxTB_HORIZONTAL | wxTB_FLAT | wxTB_NODIVIDER) {
    AddTool(eExpandAll, wxEmptyString, ProgramImages::StripPicture(ProgramImages::ePropertiesToolBar, 0),
            wxString::FromUTF8("分类"));
    AddCheckTool(eAlphabetic, wxEmptyString,
                 ProgramImages::StripPicture(ProgramImages::ePropertiesToolBar, 1), wxNullBitmap,
                 wxString::FromUTF8("字母顺序"));
    // Tools added to a wxToolBar take effect only once Realize has run, so it comes after the last
    // one.
    Realize();
}

CQuarloMFCPropertyGridStringProperty::CQuarloMFCPropertyGridStringProperty(
    const wxString& label, const wxString& name, const wxString& value, int32_t category, int32_t row,
    KxOaInstanceLink* path, KxOpPropertyNode* node)
    : wxStringProperty(label, name, value),
      CQuarloMFCPropertyGridPropertyUserData(category, row, path, node) {}

// Passes the typed text on with the row's indexes. Text without data goes on as u"", so ApplyText
// gets a pointer that is not null.
void CQuarloMFCPropertyGridStringProperty::OnValueChanged(const wxVariant& value) {
    if (value.GetType() != "string") return;
    KxUString text;
    KxOwFromWx(value.GetString(), &text);
    KxOwPropertyEdits::ApplyText(m_node, m_path, m_category, m_row, text.GetData() ? text.GetData() : u"");
}

CQuarloMFCPropertyGridColorProperty::CQuarloMFCPropertyGridColorProperty(
    const wxString& label, const wxString& name, const wxColour& colour, int32_t category, int32_t row,
    KxOaInstanceLink* path, KxOpPropertyNode* node)
    : wxColourProperty(label, name, colour),
      CQuarloMFCPropertyGridPropertyUserData(category, row, path, node),
      m_default(colour) {
    // A choice list of its own: the grid's colour rows share the standard one.
    wxPGChoices choices;
    // The order of the two Add calls fixes the indexes: "Default" must be 0 and "Other..." 1, to
    // agree with eDefaultChoice and eOtherChoice, which GetColour and GetCustomColourIndex use.
    choices.Add("Default", eDefaultChoice);
    choices.Add("Other...", eOtherChoice);
    SetChoices(choices);
    // Set again after the list is replaced, so that the value is matched against these two choices
    // and not the standard colours.
    SetValue(WXVARIANT(colour));
    SetHelpString("Specifies the color");
}

// Only "Default" stands for a fixed colour. Any other index gives an invalid wxColour.
wxColour CQuarloMFCPropertyGridColorProperty::GetColour(int index) const {
    return index == eDefaultChoice ? m_default : wxColour();
}

// The new value comes either as a plain colour or as wx's pair of type and colour. A variant of
// another type leaves the colour invalid, and nothing is written.
void CQuarloMFCPropertyGridColorProperty::OnValueChanged(const wxVariant& value) {
    wxColour colour;
    if (value.GetType() == "wxColour") {
        colour << value;
    } else if (value.GetType() == "wxColourPropertyValue") {
        wxColourPropertyValue chosen;
        chosen << value;
        colour = chosen.m_colour;
    }
    if (!colour.IsOk()) return;
    // Scales each channel from 0..255 to 0..1, so pure green (0, 255, 0) is written as {0, 1, 0}.
    const double rgb[3] = {colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0};
    KxOwPropertyEdits::ApplyColour(m_node, m_path, m_category, m_row, rgb);
}

CPropertiesWnd::CPropertiesWnd(wxWindow* parent)
    : wxPanel(parent, eWindowId), KxOpStateWatcher(KxOpStateWatcherDetached{}) {
    // The grid must exist before InitPropList, which sets its font and expands it, and the toolbar
    // before AdjustLayout, which places it.
    m_grid = new wxPropertyGrid(this, eGridId, wxDefaultPosition, wxDefaultSize,
                                wxPG_BOLD_MODIFIED | wxPG_SPLITTER_AUTO_CENTER | wxTAB_TRAVERSAL);
    m_toolBar = new CPropertiesToolBar(this);
    InitPropList();
    // The pane starts as it would with nothing to show: grid hidden, text visible.
    // RefreshProperties swaps them later.
    m_grid->Hide();
    // The toolkit takes no window id above 32767, so the text goes without one.
    m_countText = new wxStaticText(this, wxID_ANY, CountText(0), wxPoint(0, 0), wxSize(GetClientSize().x, 20),
                                   wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
    AdjustLayout();
    Bind(wxEVT_SIZE, &CPropertiesWnd::OnSize, this);
    Bind(wxEVT_SET_FOCUS, &CPropertiesWnd::OnSetFocus, this);
    // Handled without Skip, so the request for a context menu ends here and does not travel on to
    // the parent windows.
    Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent&) {});
    // Command events climb from the toolbar to its parent, so the pane binds them on itself and
    // tells the buttons apart by id.
    Bind(wxEVT_MENU, &CPropertiesWnd::OnExpandAll, this, CPropertiesToolBar::eExpandAll);
    Bind(wxEVT_MENU, &CPropertiesWnd::OnAlphabetic, this, CPropertiesToolBar::eAlphabetic);
    Bind(
        wxEVT_MENU, [](wxCommandEvent&) {}, eCopyPropertyValue);
    Bind(wxEVT_UPDATE_UI, &CPropertiesWnd::OnUpdateAlphabetic, this, CPropertiesToolBar::eAlphabetic);
    m_grid->Bind(wxEVT_PG_CHANGED, &CPropertiesWnd::OnPropertyChanged, this);
    Bind(wxEVT_SHOW, &CPropertiesWnd::OnShow, this);
}

CPropertiesWnd::~CPropertiesWnd() {
    // Cleared before Detach, so that a notification arriving while the watcher is being detached
    // returns at once.
    m_watching = 0;
    Detach();
}

bool CPropertiesWnd::IsExpandAll() {
    return s_expandAll;
}

void CPropertiesWnd::SetPropListFont() {
    m_grid->SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
}

// Ties the pane to the current state. If that is not a KxOpKernel, m_state and m_node stay null
// and RefreshProperties returns without touching the grid.
void CPropertiesWnd::InitPropList() {
    SetPropListFont();
    m_state = KxOpState::GetCurrent();
    auto* kernel = dynamic_cast<KxOpKernel*>(m_state);
    if (!kernel) {
        m_state = nullptr;
        return;
    }
    // eStateMask has one bit more than eRefreshMask, 0x100. Notify does nothing for that bit alone
    // while the pane is on screen, but notes it as pending while it is not.
    Attach(m_state, eStateMask);
    AddObjectWatch(kernel->GetUserPropertyEvent());
    AddObjectWatch(kernel->GetBeginEditEvent());
    AddObjectWatch(kernel->GetEndEditEvent());
    if (KxOpElementClass* overrides = KxOpNodeOverridesElement::GetClass()) AddElementClassWatch(overrides);
    if (KxOpElementClass* attribs = KxOpShadNodeAttribsElement::GetClass()) AddElementClassWatch(attribs);
    // One node serves every fill. The rows keep a raw pointer to it, so it must not be replaced
    // while the grid has rows.
    m_node = std::make_unique<KxOpPropertyNode>(m_state, nullptr, 0);
    // The flag is shared by the whole program, so it is reset here to agree with the grid that is
    // expanded next.
    s_expandAll = true;
    m_grid->ExpandAll(true);
}

void CPropertiesWnd::AdjustLayout() {
    const auto* top = dynamic_cast<const wxTopLevelWindow*>(wxGetTopLevelParent(this));
    // m_countText is null until the constructor has made it, and a minimized frame has no useful
    // area to lay out.
    if (!m_countText || (top && top->IsIconized())) return;
    // The grid and the text get the same rectangle below or beside the toolbar, so showing one in
    // place of the other needs no new layout.
    const wxRect rest = KxOwPlacePaneToolBar(this, m_toolBar);
    m_grid->SetSize(rest);
    m_countText->SetSize(rest);
    if (m_countText->IsShown()) m_countText->Refresh();
}

void CPropertiesWnd::OnSize(wxSizeEvent& event) {
    event.Skip();
    AdjustLayout();
}

// Rows left from before changes the hidden pane only noted may name occurrences that are gone: the
// pane shows the document as it is before anyone can edit them.
void CPropertiesWnd::OnShow(wxShowEvent& event) {
    event.Skip();
    if (event.IsShown() && m_pendingRefresh) RefreshProperties();
}

void CPropertiesWnd::OnSetFocus(wxFocusEvent& event) {
    event.Skip();
    // The pane has nothing to type into itself, so keyboard focus goes straight to the grid.
    m_grid->SetFocus();
}

void CPropertiesWnd::Notify(uint32_t flags, int32_t) {
    if (!m_watching) return;
    // Off screen, any notification marks the pane as pending, whatever its flags. The mask is
    // tested only when the pane can be seen.
    if (!IsShownOnScreen()) {
        m_pendingRefresh = 1;
        return;
    }
    if (flags & eRefreshMask) RefreshProperties();
}

bool CPropertiesWnd::IsNodeStateClass(const KxOpElementClass* elementClass) const {
    // The null test comes first because GetClass may give null too, and two nulls would otherwise
    // count as a match.
    return elementClass && (elementClass == KxOpNodeOverridesElement::GetClass() ||
                            elementClass == KxOpShadNodeAttribsElement::GetClass());
}

// Hidden and required states refresh the grid whether the pane is shown or not.
void CPropertiesWnd::NotifyElementClass(KxOpElementClass* elementClass, uint32_t flags, int32_t channel) {
    if (!m_watching) return;
    if (IsNodeStateClass(elementClass))
        RefreshProperties();
    else
        KxOpStateWatcher::NotifyElementClass(elementClass, flags, channel);
}

void CPropertiesWnd::NotifyElement(KxOpElementClass* elementClass, KxOpDelta* delta, uint32_t flags,
                                   int32_t channel) {
    if (!m_watching) return;
    if (IsNodeStateClass(elementClass))
        RefreshProperties();
    else
        KxOpStateWatcher::NotifyElement(elementClass, delta, flags, channel);
}

void CPropertiesWnd::NotifyObject(void* object, int32_t) {
    auto* kernel = dynamic_cast<KxOpKernelEx*>(m_state);
    // The filter gets the address of m_pendingRefresh and so can change it. Events it turns down
    // cause no refresh here.
    if (!m_watching || !kernel || !kernel->FilterPropertyEvent(&m_pendingRefresh, object)) return;
    if (IsShownOnScreen())
        RefreshProperties();
    else
        m_pendingRefresh = 1;
}

void CPropertiesWnd::RefreshProperties() {
    if (m_inPropertyChange) {
        // Several changes during one edit queue a single refresh. CallAfter runs it from the event
        // loop, when OnPropertyChanged has returned, and the flag is cleared first so that a later
        // edit can queue another.
        if (!m_refreshDeferred) {
            m_refreshDeferred = true;
            CallAfter([this] {
                m_refreshDeferred = false;
                RefreshProperties();
            });
        }
        return;
    }
    auto* kernel = dynamic_cast<KxOpKernel*>(m_state);
    if (!m_node || !kernel) return;
    ++m_refreshCount;
    m_pendingRefresh = 0;
    // IsThisEnabled reads the pane's own setting. IsEnabled would also be false while a parent is
    // disabled, and the last line would then leave the pane disabled for good.
    const bool enabled = IsThisEnabled();
    Disable();
    const KxOpSelection& selection = kernel->GetCurrentSelection();
    if (selection.GetCount() == 1) {
        m_countText->Hide();
        FillGrid(selection.GetPath(0));
    } else {
        // A null path clears and hides the grid before the text takes its place, so no rows for
        // the former object remain.
        FillGrid(nullptr);
        ShowCountText(selection.IsEmpty() ? wxString::FromUTF8("请选择对象")
                                          : CountText(selection.GetCount()));
    }
    Enable(enabled);
}

void CPropertiesWnd::ShowCountText(const wxString& text) {
    m_countText->SetLabel(text);
    m_countText->SetSize(m_grid->GetRect());
    m_countText->Show();
    m_countText->Refresh();
}

// Refills the grid for one path. The old rows go first, even for a null path, since they hold the
// previous path.
void CPropertiesWnd::FillGrid(KxOaInstanceLink* path) {
    const wxBusyCursor wait;
    m_grid->Clear();
    if (!path) {
        m_grid->Hide();
        return;
    }
    m_grid->Show();
    // Holds back repainting until Thaw. Nothing between the two may return early, or the grid
    // stays frozen.
    m_grid->Freeze();
    m_node->SetItem(path, KxOpProfileProps::GetProfileMask());
    m_node->AcquirePlugins();
    int32_t linear = 0;
    int32_t angular = 1;
    KxOwPropertyEdits::GetSceneUnits(m_state, &linear, &angular);
    KxOaPropertyVector rows;
    KxUString text;
    for (int32_t i = 0; i < m_node->GetCategoryCount(); ++i) {
        // A hidden category is skipped without renumbering. If category 1 is hidden, the next is
        // still "c2" and its first row "c2r0", so names keep matching the node's indexes.
        if (m_node->IsCategoryHidden(i)) continue;
        // An attribute without a name of its own goes under its category's name.
        m_node->GetCategoryDisplayName(i, &text);
        if (text.GetLength() == 0) m_node->GetCategoryUserName(i, &text);
        wxPGProperty* group =
            m_grid->Append(new wxPropertyCategory(KxOwToWx(text.GetData()), wxString::Format("c%d", int(i))));
        // The group is already in the grid at this point, so a category without properties shows
        // as an empty heading.
        if (!m_node->GetCategoryProperties(i, &rows, true)) continue;
        const bool material = m_node->IsMaterialCategory(i);
        for (int32_t j = 0; j < rows.GetLength(); ++j) {
            const KxOaProperty* record = rows.GetAt(j);
            text.SetEmpty();
            KxOaFormatDataWithUnits(record->Value(), linear, angular, &text, true);
            const wxString label = KxOwToWx(record->GetUserName());
            const wxString name = wxString::Format("c%dr%d", int(i), int(j));
            uint8_t rgb[3];
            // A row becomes a colour row only if its category is a material and its text parses as
            // a colour. Other material values, such as transparency, stay text. rgb is read only
            // after a successful parse.
            if (material && KxOwPropertyEdits::ParseRgbText(text.GetData(), rgb))
                m_grid->AppendIn(
                    group, new CQuarloMFCPropertyGridColorProperty(
                               label, name, wxColour(rgb[0], rgb[1], rgb[2]), i, j, path, m_node.get()));
            else
                m_grid->AppendIn(group, new CQuarloMFCPropertyGridStringProperty(
                                            label, name, KxOwToWx(text.GetData()), i, j, path, m_node.get()));
        }
    }
    m_grid->Thaw();
    m_node->ReleasePlugins();
    // The node lets go of the item after the fill. That is why each row carries its own path and
    // hands it over along with the node when it is edited.
    m_node->SetItem(nullptr, KxOpProfileProps::GetProfileMask());
}

// Flips the flag first, so with the initial true the first click collapses. Groups must be visible
// to be expanded, so alphabetic order is left as well.
void CPropertiesWnd::OnExpandAll(wxCommandEvent&) {
    s_expandAll = !s_expandAll;
    if (IsAlphabetic(m_grid)) m_grid->EnableCategories(true);
    m_grid->ExpandAll(s_expandAll);
}

void CPropertiesWnd::OnAlphabetic(wxCommandEvent&) {
    const bool alphabetic = !IsAlphabetic(m_grid);
    m_grid->EnableCategories(!alphabetic);
    // Sorting is needed only on entering alphabetic order. On the way back the categories are just
    // enabled again.
    if (alphabetic) m_grid->Sort();
}

void CPropertiesWnd::OnUpdateAlphabetic(wxUpdateUIEvent& event) {
    event.Check(IsAlphabetic(m_grid));
}

void CPropertiesWnd::OnPropertyChanged(wxPropertyGridEvent& event) {
    wxPGProperty* property = event.GetProperty();
    // A cast across to the second base class. It gives null for a property that carries no row
    // data, such as a category heading.
    auto* row = dynamic_cast<CQuarloMFCPropertyGridPropertyUserData*>(property);
    if (!row) return;
    if (m_pendingRefresh) {
        // The grid may be out of date: it is shown anew instead of written from.
        RefreshProperties();
        return;
    }
    const wxVariant value = property->GetValue();
    // The write can notify the pane before it returns. With the flag set, RefreshProperties puts
    // off clearing the grid, and this row, until later.
    m_inPropertyChange = true;
    row->OnValueChanged(value);
    m_inPropertyChange = false;
}
