/*
 * Keeps the ribbon's content as one flat table and turns it into wx controls in two separate
 * walks. BuildRibbon makes the page, the panels and their button bars and passes over the menu
 * rows; CreateRibbonDropDownMenu walks the same table again for the menu of one drop-down. Only
 * its position ties a row to its panel or menu, so the order of the rows is the structure. Each
 * button carries a pointer into the table, which has static storage and so outlives the controls.
 */
#include "app/ribbon_layout.h"

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/ribbon/bar.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/ribbon/page.h>
#include <wx/ribbon/panel.h>
#include <wx/sizer.h>
#include <wx/statline.h>

namespace {

using Kind = RibbonEntryKind;

// The first row must be a panel, because BuildRibbon drops buttons that come before one. A
// drop-down's id is also the key its menu is looked up by: two drop-downs sharing an id would get
// one merged menu.
const RibbonEntry kLayout[] = {
    {Kind::ePanel, 0, "选择"},
    {Kind::eButton, 12774, "选择"},
    {Kind::eButton, 12775, "窗选"},
    {Kind::eButton, 12817, "选择同类型"},
    {Kind::eButton, 12808, "反向选择"},
    {Kind::eButton, 12807, "清除选择"},
    {Kind::ePanel, 0, "可见性"},
    {Kind::eButton, 12804, "隐藏"},
    {Kind::eButton, 12805, "隔离"},
    {Kind::eButton, 12810, "显示"},
    {Kind::eButton, 12806, "显示所有"},
    {Kind::ePanel, 0, "导航"},
    {Kind::eButton, 12779, "全模型"},
    {Kind::eButton, 12811, "聚焦选择集"},
    {Kind::eButton, 12776, "平移"},
    {Kind::eButton, 12777, "旋转"},
    {Kind::eButton, 12778, "放大"},
    {Kind::eButton, 12780, "窗口放大"},
    {Kind::eSeparator, 0, ""},
    {Kind::eDropDown, 12816, "视角切换"},
    {Kind::eMenuItem, 12787, "顶视图"},
    {Kind::eMenuItem, 12788, "底视图"},
    {Kind::eMenuItem, 12789, "左视图"},
    {Kind::eMenuItem, 12790, "右视图"},
    {Kind::eMenuItem, 12791, "前视图"},
    {Kind::eMenuItem, 12792, "后视图"},
    {Kind::eMenuSeparator, 0, ""},
    {Kind::eMenuItem, 12784, "西南视角"},
    {Kind::eMenuItem, 12783, "东南视角"},
    {Kind::eMenuItem, 12785, "西北视角"},
    {Kind::eMenuItem, 12786, "东北视角"},
    {Kind::ePanel, 0, "渲染"},
    {Kind::eDropDown, 12849, "视图模式"},
    {Kind::eMenuCheckItem, 12793, "透视视图"},
    {Kind::eMenuCheckItem, 12794, "平行视图"},
    {Kind::eSeparator, 0, ""},
    {Kind::eDropDown, 12850, "渲染模式"},
    {Kind::eMenuCheckItem, 12795, "着色"},
    {Kind::eMenuCheckItem, 12796, "线框"},
    {Kind::ePanel, 0, "工具"},
    {Kind::eButton, 12803, "搜索"},
    {Kind::eButton, 12851, "视点"},
    {Kind::ePanel, 0, "窗口"},
    {Kind::eToggle, 12771, "模型树"},
    {Kind::eToggle, 12772, "属性框"},
    {Kind::eToggle, 12844, "输出区"},
};

// eSeparator is left out on purpose of the test: it divides button bars, so it ends a menu, while
// eMenuSeparator stays inside it.
bool IsMenuEntry(Kind kind) {
    return kind == Kind::eMenuItem || kind == Kind::eMenuCheckItem || kind == Kind::eMenuSeparator;
}

wxString Text(const RibbonEntry& entry) {
    return wxString::FromUTF8(entry.text);
}

wxRibbonButtonBar* AddButtonBar(wxRibbonPanel* panel, wxSizer* sizer) {
    auto* bar = new wxRibbonButtonBar(panel);
    sizer->Add(bar, 0, wxEXPAND);
    return bar;
}

void AddButton(wxRibbonButtonBar* bar, const RibbonEntry& entry) {
    const wxBitmap bitmap = wxArtProvider::GetBitmap(wxART_EXECUTABLE_FILE, wxART_TOOLBAR, wxSize(32, 32));
    wxRibbonButtonBarButtonBase* button = nullptr;
    switch (entry.kind) {
        case Kind::eButton:
            button = bar->AddButton(entry.id, Text(entry), bitmap);
            break;
        case Kind::eToggle:
            button = bar->AddToggleButton(entry.id, Text(entry), bitmap);
            break;
        case Kind::eDropDown:
            button = bar->AddDropdownButton(entry.id, Text(entry), bitmap);
            break;
        default:
            break;
    }
    // The client data is an untyped, non-const pointer, hence the cast. The entry must be the
    // table's own element, not a copy, and nobody may write through the pointer, since the table
    // is const.
    if (button) bar->SetItemClientData(button, const_cast<RibbonEntry*>(&entry));
}

}  // namespace

const char* RibbonCategoryText() {
    return "主页";
}

std::span<const RibbonEntry> RibbonLayout() {
    return kLayout;
}

void BuildRibbon(wxRibbonBar* ribbon) {
    auto* page = new wxRibbonPage(ribbon, wxID_ANY, wxString::FromUTF8(RibbonCategoryText()));
    wxRibbonPanel* panel = nullptr;
    wxSizer* sizer = nullptr;
    wxRibbonButtonBar* buttons = nullptr;
    for (const RibbonEntry& entry : kLayout) {
        if (entry.kind == Kind::ePanel) {
            panel = new wxRibbonPanel(page, wxID_ANY, Text(entry), wxNullBitmap, wxDefaultPosition,
                                      wxDefaultSize, wxRIBBON_PANEL_NO_AUTO_MINIMISE);
            sizer = new wxBoxSizer(wxHORIZONTAL);
            panel->SetSizer(sizer);
            buttons = AddButtonBar(panel, sizer);
        } else if (entry.kind == Kind::eSeparator && panel) {
            // Later buttons go to the new bar to the right of the line. In the panel "导航" six
            // buttons land in the first bar and drop-down 12816 in the second.
            sizer->Add(new wxStaticLine(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_VERTICAL), 0,
                       wxEXPAND | wxALL, 2);
            buttons = AddButtonBar(panel, sizer);
        } else if (buttons) {
            // Menu rows get here too; AddButton makes no button for them.
            AddButton(buttons, entry);
        }
    }
    // Must come after the last button, as wx works out the button layouts here.
    ribbon->Realise();
}

wxMenu* CreateRibbonDropDownMenu(int32_t id) {
    auto* menu = new wxMenu;
    bool inMenu = false;
    for (const RibbonEntry& entry : kLayout) {
        if (entry.kind == Kind::eDropDown) {
            // Assigned for each drop-down, so the next one with another id also ends the menu.
            inMenu = entry.id == id;
        } else if (inMenu && entry.kind == Kind::eMenuItem) {
            menu->Append(entry.id, Text(entry));
        } else if (inMenu && entry.kind == Kind::eMenuCheckItem) {
            menu->AppendCheckItem(entry.id, Text(entry));
        } else if (inMenu && entry.kind == Kind::eMenuSeparator) {
            menu->AppendSeparator();
        } else if (!IsMenuEntry(entry.kind)) {
            // For id 12849 the walk appends 12793 and 12794, then the separator row ends the menu
            // before drop-down 12850.
            inMenu = false;
        }
    }
    // Nothing here keeps the menu, so the caller owns it.
    return menu;
}
