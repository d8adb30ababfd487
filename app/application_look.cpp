/*
 * Maps a style id to a look through a fixed table, and makes the ribbon art for a look. The Office
 * 2007 style is handed to the second step separately, so a look holding eKeepStyle leaves that
 * choice to the caller. Looks that are neither Windows 7 nor Office 2007 keep the art provider's
 * own colours.
 */
#include "app/application_look.h"

#include <iterator>

#include <wx/ribbon/art.h>

namespace {

struct LookRow {
    int32_t id;
    ApplicationLook look;
};

using Look = ApplicationLook;

// Ids 211 to 214 have no row, so 212, for example, gets kOtherLook.
const LookRow kLooks[] = {
    {205, {true, false, Look::eKeepStyle, false, false}},
    {206, {true, false, Look::eKeepStyle, false, false}},
    {207, {true, false, Look::eKeepStyle, false, false}},
    {208, {true, false, Look::eKeepStyle, true, false}},
    {209, {true, false, Look::eKeepStyle, true, false}},
    {210, {true, false, Look::eKeepStyle, true, false}},
    {215, {false, true, Look::eBlue, true, false}},
    {216, {false, true, Look::eBlack, true, false}},
    {217, {false, true, Look::eSilver, true, false}},
    {218, {false, true, Look::eAqua, true, false}},
    {219, {false, false, Look::eKeepStyle, true, true}},
};

constexpr ApplicationLook kOtherLook = {false, true, Look::eKeepStyle, true, false};

struct Scheme {
    wxColour primary;
    wxColour secondary;
    wxColour tertiary;
};

// Indexed by the Office 2007 style number.
const Scheme kOffice2007Schemes[] = {
    {wxColour(194, 216, 241), wxColour(255, 223, 114), wxColour(21, 66, 139)},
    {wxColour(83, 83, 83), wxColour(255, 213, 92), wxColour(255, 255, 255)},
    {wxColour(188, 226, 238), wxColour(255, 223, 114), wxColour(33, 90, 120)},
    {wxColour(208, 212, 221), wxColour(255, 223, 114), wxColour(76, 83, 92)},
};

const Scheme kWindows7Scheme = {wxColour(245, 246, 247), wxColour(252, 228, 160), wxColour(30, 57, 91)};

}  // namespace

ApplicationLook ApplicationLookOf(int32_t id) {
    for (const LookRow& row : kLooks)
        if (row.id == id) return row.look;
    return kOtherLook;
}

wxRibbonArtProvider* CreateRibbonArt(const ApplicationLook& look, int32_t style) {
    wxRibbonArtProvider* art = look.auiArt ? new wxRibbonAUIArtProvider : new wxRibbonMSWArtProvider;
    // Windows 7 is tested first and ignores the style. For Office 2007 the style argument, not
    // look.style, picks the row: 2 takes the third scheme, while -1 or 4 fails the range check and
    // leaves the default colours.
    if (look.windows7) {
        art->SetColourScheme(kWindows7Scheme.primary, kWindows7Scheme.secondary, kWindows7Scheme.tertiary);
    } else if (look.office2007 && style >= 0 && style < int32_t(std::size(kOffice2007Schemes))) {
        const Scheme& scheme = kOffice2007Schemes[style];
        art->SetColourScheme(scheme.primary, scheme.secondary, scheme.tertiary);
    }
    return art;
}
