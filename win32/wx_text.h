#pragma once
#include <cstdint>

class KxUString;
class wxString;

// The engine's UTF-16 text at the boundary to wx (whose wchar_t is 32-bit); surrogate pairs join.
wxString KxOwToWx(const char16_t* text);
// At most maxUnits UTF-16 units of the text (-1: all), never splitting a surrogate pair.
void KxOwFromWx(const wxString& text, KxUString* out, int32_t maxUnits = -1);
