/*
 * Converts text between UTF-16 and wx strings in both directions, going through UTF-8 each way.
 */
#include "win32/wx_text.h"

#include <wx/string.h>

#include "runtime/string.h"

wxString KxOwToWx(const char16_t* text) {
    KxUString8 utf8;
    KxUString8::FromWideUtf8(text ? text : u"", &utf8, true);
    return wxString::FromUTF8(utf8.GetData() ? utf8.GetData() : "");
}

void KxOwFromWx(const wxString& text, KxUString* out, int32_t maxUnits) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    KxUString all;
    KxUString::FromUtf8(utf8.data(), int32_t(utf8.length()), &all);
    int32_t n = all.GetLength();
    if (maxUnits >= 0 && n > maxUnits) {
        n = maxUnits;
        const char16_t* data = all.GetData();
        // A cut just after a high surrogate drops that unit too: one pair with maxUnits 1 gives n
        // = 1, then 0.
        if (n > 0 && data[n - 1] >= 0xD800 && data[n - 1] < 0xDC00) --n;
    }
    out->AssignN(all.GetData() ? all.GetData() : u"", n);
}
