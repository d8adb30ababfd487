#pragma once
#include <cstdint>
#include <span>

class wxMenu;
class wxRibbonBar;

// The ribbon's one page as a flat table: a panel entry opens a panel, the entries after it are its
// elements until the next panel; a separator starts a second button bar after a vertical line; the
// menu entries after a drop-down button are that button's menu. A check item is one whose update
// marks the current choice; only such items may be checked (GTK asserts on any other).
enum class RibbonEntryKind : uint8_t {
    ePanel,
    eButton,
    eToggle,
    eDropDown,
    eMenuItem,
    eMenuCheckItem,
    eMenuSeparator,
    eSeparator
};

struct RibbonEntry {
    RibbonEntryKind kind;
    int32_t id;        // 0 for panels and separators
    const char* text;  // UTF-8
};

const char* RibbonCategoryText();
std::span<const RibbonEntry> RibbonLayout();

// Builds the table into the bar and realises it; each button's client data is its table entry.
void BuildRibbon(wxRibbonBar* bar);
// The menu of the drop-down button with this id; empty for any other id.
wxMenu* CreateRibbonDropDownMenu(int32_t id);
