// The wrappers that need the C library's locale objects: classes and case of UTF-16 units under
// a cached UTF-8 "C" locale, and the XSI error texts.
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include "runtime/sys_crt.h"

#if defined(__GLIBC__)
// glibc's name for the XSI strerror_r, which _GNU_SOURCE hides behind the GNU form.
extern "C" int __xpg_strerror_r(int error, char* buffer, size_t size);
#define KX_XSI_STRERROR_R __xpg_strerror_r
#else
#define KX_XSI_STRERROR_R strerror_r
#endif

namespace {

locale_t Utf8Locale() {
    static const locale_t utf8 = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return utf8;
}

inline bool IsSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

}  // namespace

bool KxUSysIsWAlpha(char16_t c) {
    if (c < 0x80) return KxUSysIsAlpha(c);
    return !IsSurrogate(c) && iswalpha_l(wint_t(c), Utf8Locale());
}

bool KxUSysIsWDigit(char16_t c) {
    if (c < 0x80) return KxUSysIsDigit(c);
    return !IsSurrogate(c) && iswdigit_l(wint_t(c), Utf8Locale());
}

bool KxUSysIsWSpace(char16_t c) {
    if (c < 0x80) return KxUSysIsSpace(c);
    return !IsSurrogate(c) && iswspace_l(wint_t(c), Utf8Locale());
}

// A mapping that leaves the 16-bit range (none does in practice) keeps the unit.
char16_t KxUSysToWLower(char16_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c;
    if (IsSurrogate(c)) return c;
    const wint_t lower = towlower_l(wint_t(c), Utf8Locale());
    return lower <= 0xFFFF ? char16_t(lower) : c;
}

char16_t KxUSysToWUpper(char16_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
    if (IsSurrogate(c)) return c;
    const wint_t upper = towupper_l(wint_t(c), Utf8Locale());
    return upper <= 0xFFFF ? char16_t(upper) : c;
}

bool KxUSysStrError(int32_t error, char* buffer, size_t size) {
    if (!buffer || size == 0) return false;
    return KX_XSI_STRERROR_R(error, buffer, size) == 0;
}
