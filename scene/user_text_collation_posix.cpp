/*
 * Decides the collation locale once from the environment and keeps it with its stored name for the
 * whole run. Callers widen texts with KxOaAppendCollationText and compare the results with
 * KxOaCollate, which expects the terminator added there.
 */
#include <locale.h>
#include <stdlib.h>
#include <wchar.h>

#include <string>

#include "scene/user_text_collation.h"

namespace {

struct Collation {
    locale_t locale;
    std::string name;
};

// The locale name the environment gives LC_COLLATE, as newlocale reads it for "".
const char* CollateNameOfEnvironment() {
    // The order is the POSIX precedence; an empty variable counts as unset.
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = getenv(variable);
        if (value && *value) return value;
    }
    return "C";
}

// "zh_CN.UTF-8@pinyin" becomes "zh-CN"; "C" and "POSIX" (with any codeset) become "".
std::string StoredFormOf(const char* posixName) {
    std::string name;
    for (const char* p = posixName; *p && *p != '.' && *p != '@'; ++p) name += *p == '_' ? '-' : *p;
    if (name == "C" || name == "POSIX") name.clear();
    return name;
}

const Collation& GetCollation() {
    // Initialised once, even with several threads, and never freed, so the name's pointer stays
    // valid.
    static const Collation collation = [] {
        locale_t fromEnvironment = newlocale(LC_COLLATE_MASK, "", locale_t(0));
        if (fromEnvironment) return Collation{fromEnvironment, StoredFormOf(CollateNameOfEnvironment())};
        return Collation{newlocale(LC_COLLATE_MASK, "C", locale_t(0)), std::string()};
    }();
    return collation;
}

}  // namespace

void KxOaAppendCollationText(const char16_t* text, std::vector<wchar_t>* out) {
    for (const char16_t* p = text; *p; ++p) {
        char32_t c = *p;
        if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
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
    const locale_t locale = GetCollation().locale;
    // Without even a "C" locale, plain code point order remains.
    return locale ? wcscoll_l(a, b, locale) : wcscmp(a, b);
}

const char* KxOaGetCollationLocaleName() {
    return GetCollation().name.c_str();
}
