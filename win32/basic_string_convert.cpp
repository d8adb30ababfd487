#include "win32/basic_string_convert.h"

#include <glib.h>

#include <string>

#include "runtime/component.h"
#include "runtime/string.h"
#include "selection/find.h"

namespace {

KxUComponent g_basic_string_component;

constexpr int32_t kIgnoreCase = 0x10;
constexpr int32_t kIgnoreDiacritics = 0x80;
constexpr int32_t kIgnoreWidth = 0x100;

bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

bool IsHangulSyllable(char16_t c) {
    return c >= 0xAC00 && c <= 0xD7A3;
}

char16_t WithoutDiacritics(char16_t c) {
    if (IsSurrogate(c) || IsHangulSyllable(c)) return c;
    gunichar decomposition[G_UNICHAR_MAX_DECOMPOSITION_LENGTH];
    const gsize n = g_unichar_fully_decompose(c, FALSE, decomposition, G_N_ELEMENTS(decomposition));
    return n > 0 && decomposition[0] <= 0xFFFF ? char16_t(decomposition[0]) : c;
}

// Half-width katakana U+FF61-U+FF9F by their full-width forms.
constexpr char16_t kKatakana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};

// Half-width Hangul letters U+FFA0-U+FFDC by the compatibility jamo; 0 where none is assigned.
char16_t HangulLetter(char16_t c) {
    if (c == 0xFFA0) return 0x3164;
    if (c >= 0xFFA1 && c <= 0xFFBE) return char16_t(c - 0xFFA1 + 0x3131);
    if (c >= 0xFFC2 && c <= 0xFFC7) return char16_t(c - 0xFFC2 + 0x314F);
    if (c >= 0xFFCA && c <= 0xFFCF) return char16_t(c - 0xFFCA + 0x3155);
    if (c >= 0xFFD2 && c <= 0xFFD7) return char16_t(c - 0xFFD2 + 0x315B);
    if (c >= 0xFFDA && c <= 0xFFDC) return char16_t(c - 0xFFDA + 0x3161);
    return 0;
}

char16_t FullWidth(char16_t c) {
    if (c == 0x0020) return 0x3000;
    if (c >= 0x0021 && c <= 0x007E) return char16_t(c + 0xFEE0);
    switch (c) {
        case 0x00A2:
            return 0xFFE0;
        case 0x00A3:
            return 0xFFE1;
        case 0x00AC:
            return 0xFFE2;
        case 0x00AF:
            return 0xFFE3;
        case 0x00A6:
            return 0xFFE4;
        case 0x00A5:
            return 0xFFE5;
        case 0x20A9:
            return 0xFFE6;
        case 0xFFE8:
            return 0x2502;
        case 0xFFE9:
            return 0x2190;
        case 0xFFEA:
            return 0x2191;
        case 0xFFEB:
            return 0x2192;
        case 0xFFEC:
            return 0x2193;
        case 0xFFED:
            return 0x25A0;
        case 0xFFEE:
            return 0x25CB;
        default:
            break;
    }
    if (c >= 0xFF61 && c <= 0xFF9F) return kKatakana[c - 0xFF61];
    if (const char16_t letter = HangulLetter(c)) return letter;
    return c;
}

}  // namespace

int32_t KxOmWin32BasicStringConvert(const char16_t* text, int32_t* flags, KxUString* out) {
    if (!out) return 0;
    const int32_t f = flags ? *flags : 0;
    const int32_t n = KxUWcsLen(text);
    std::u16string converted(text ? text : u"", size_t(n));
    for (char16_t& c : converted) {
        if (f & kIgnoreDiacritics) c = WithoutDiacritics(c);
        if (f & kIgnoreWidth) c = FullWidth(c);
    }
    out->AssignN(converted.data(), n);
    if ((f & kIgnoreCase) && out->GetBuffer()) KxUWcsUpper(out->GetBuffer());
    return 1;
}

void KxOmWin32BasicString::Init() {
    if (KxUComponent::Init(&g_basic_string_component, "KxOmWin32BasicString"))
        KxOpFindSetValueConverter(KxOmWin32BasicStringConvert);
}

void KxOmWin32BasicString::Term() {
    if (KxUComponent::Term(&g_basic_string_component)) KxOpFindSetValueConverter(nullptr);
}

int32_t KxOmWin32BasicString::IsInitialised() {
    return g_basic_string_component.initCount;
}
