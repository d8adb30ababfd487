#pragma once
#include <cstdint>

class wxFont;

// The dialogs' and tree controls' font, normal and bold, made once by KxOmWin32LocaleCreator.
class KxOmWin32GuiFont {
public:
    static const wxFont* GetNormal();  // null while unset
    static const wxFont* GetBold();
    // Frees both; wx's fonts must go before wx ends.
    static void Release();
};

// Makes the GUI font when it is unset, from the translated "GenericGUI_DialogFont_PointSize" (8
// points when missing, "*", not a number, not finite or outside (0, 1000]) and
// "GenericGUI_DialogFont_FontFamily" ("Tahoma" when missing or "*"), then "Tahoma", then "Arial",
// with the display's pixels per inch. Without a display, or when no family is installed, it stays
// unset and the next call tries again.
void KxOmWin32LocaleCreator();

// The character height (negative) of points at the pixels per inch, as the integer pixel count
// times the points over -72 in integer division.
int32_t KxOmWin32FontHeight(int32_t pixelsPerInch, double points);
// The points a translated size text gives: 8 for a text that is missing, "*", not a number, not
// finite or outside (0, 1000].
double KxOmWin32FontPoints(const char16_t* text);
// True when Fontconfig lists a face of exactly this family; no substitution is made.
bool KxOmWin32IsFamilyInstalled(const char16_t* family);
