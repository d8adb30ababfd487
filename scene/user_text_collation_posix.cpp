#include <locale.h>
#include <wchar.h>

#include "scene/user_text_collation.h"

namespace {

locale_t CollationLocale() {
    static const locale_t locale = [] {
        locale_t fromEnvironment = newlocale(LC_COLLATE_MASK, "", locale_t(0));
        return fromEnvironment ? fromEnvironment : newlocale(LC_COLLATE_MASK, "C", locale_t(0));
    }();
    return locale;
}

}  // namespace

void KxOaAppendCollationText(const char16_t* text, std::vector<wchar_t>* out) {
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
            ++p;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate is no character
        }
        out->push_back(wchar_t(c));
    }
    out->push_back(0);
}

int KxOaCollate(const wchar_t* a, const wchar_t* b) {
    const locale_t locale = CollationLocale();
    return locale ? wcscoll_l(a, b, locale) : wcscmp(a, b);
}
