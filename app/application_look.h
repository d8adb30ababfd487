#pragma once
#include <cstdint>

#include <wx/colour.h>

class wxRibbonArtProvider;

// The program's visual styles, ids 205-219: the ribbon's art, the Office 2007 colour style, smart
// docking and the Windows 7 look of each. Any other id is the Office 2007 art in the current style.
struct ApplicationLook {
    enum : int32_t { eFirstId = 205, eLastId = 219, eDefaultId = 210, eKeepStyle = -1 };
    enum : int32_t { eBlue = 0, eBlack = 1, eAqua = 2, eSilver = 3 };

    bool auiArt;  // the AUI ribbon art, else the MSW one
    bool office2007;
    int32_t style;  // an Office 2007 style, or eKeepStyle
    bool smartDocking;
    bool windows7;
};

ApplicationLook ApplicationLookOf(int32_t id);

// The ribbon's art for a look in the Office 2007 style given; the caller owns it.
wxRibbonArtProvider* CreateRibbonArt(const ApplicationLook& look, int32_t style);
