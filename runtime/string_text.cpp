// The plain-text utilities over zero-terminated 8-bit and wide texts. One template body serves
// both widths; the unit's signedness is what separates the two hashes.
#include <cstring>

#include "runtime/string.h"
#include "runtime/sys_crt.h"

namespace {

template <typename Unit>
int32_t TextUnitCount(const Unit* text) {
    if (!text) return 0;
    const Unit* p = text;
    while (*p) ++p;
    return int32_t(p - text);
}

template <typename Unit>
bool Equal(const Unit* a, const Unit* b, int32_t n) {
    // Covers two nulls as well. The next test then makes a single null unequal to everything, even
    // an empty text.
    if (a == b) return true;
    if (!a || !b) return false;
    // The texts may be shorter than n: a mismatch or a shared zero ends the loop first. An n of 0
    // or less compares nothing and gives true for two non-null texts.
    for (int32_t i = 0; i < n; ++i) {
        if (a[i] != b[i]) return false;
        // The units are equal at this point, so a zero here means that both texts ended together.
        if (!a[i]) return true;
    }
    return true;
}

template <typename Unit>
bool StartsWith(const Unit* text, const Unit* prefix) {
    // An empty prefix matches nothing, against the usual convention. KxUFormatTakesOnly relies on
    // the empty-text case to refuse a format ending in '%'.
    if (!text || !prefix || !*text || !*prefix) return false;
    const int32_t n = TextUnitCount(prefix);
    // The length is checked first so that memcmp stays within the text.
    return TextUnitCount(text) >= n && std::memcmp(text, prefix, size_t(n) * sizeof(Unit)) == 0;
}

template <typename Unit>
bool EndsWith(const Unit* text, const Unit* suffix) {
    if (!suffix || !*suffix) return false;
    const int32_t n = TextUnitCount(suffix);
    const int32_t length = TextUnitCount(text);
    // A null text has length 0 and n is at least 1, so the length test fails before any pointer
    // arithmetic on null.
    return length >= n && std::memcmp(text + length - n, suffix, size_t(n) * sizeof(Unit)) == 0;
}

}  // namespace

int32_t KxUStrLen(const char* text) {
    return text ? int32_t(std::strlen(text)) : 0;
}
int32_t KxUWcsLen(const char16_t* text) {
    return TextUnitCount(text);
}

bool KxUStrEqual(const char* a, const char* b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return std::strcmp(a, b) == 0;
}
bool KxUWcsEqual(const char16_t* a, const char16_t* b) {
    return Equal(a, b, INT32_MAX);
}
bool KxUStrNEqual(const char* a, const char* b, int32_t n) {
    return Equal(a, b, n);
}
bool KxUWcsNEqual(const char16_t* a, const char16_t* b, int32_t n) {
    return Equal(a, b, n);
}

int32_t KxUStrCompare(const char* a, const char* b) {
    return KxUSysStrCmp(a, b);
}
int32_t KxUWcsCompare(const char16_t* a, const char16_t* b) {
    return KxUSysWcsCmp(a, b);
}
int32_t KxUStrCompareNoCase(const char* a, const char* b) {
    return KxUSysStrICmp(a, b);
}
int32_t KxUWcsCompareNoCase(const char16_t* a, const char16_t* b) {
    return KxUSysWcsICmp(a, b);
}

const char* KxUStrStr(const char* text, const char* pattern) {
    // The standard strstr would return the text itself for an empty pattern; here nothing is
    // found.
    if (!text || !pattern || !*text || !*pattern) return nullptr;
    return std::strstr(text, pattern);
}
const char16_t* KxUWcsStr(const char16_t* text, const char16_t* pattern) {
    if (!text || !pattern || !*text || !*pattern) return nullptr;
    return KxUSysWcsStr(text, pattern);
}
const char* KxUStrRChr(const char* text, char c) {
    return KxUSysStrRChr(text, c);
}
const char16_t* KxUWcsRChr(const char16_t* text, char16_t c) {
    return KxUSysWcsRChr(text, c);
}

bool KxUStrStartsWith(const char* text, const char* prefix) {
    return StartsWith(text, prefix);
}
bool KxUWcsStartsWith(const char16_t* text, const char16_t* prefix) {
    return StartsWith(text, prefix);
}
bool KxUStrEndsWith(const char* text, const char* suffix) {
    return EndsWith(text, suffix);
}
bool KxUWcsEndsWith(const char16_t* text, const char16_t* suffix) {
    return EndsWith(text, suffix);
}

uint32_t KxUStrHash(const char* text) {
    uint32_t h = 0;
    if (!text) return h;
    // The cast to signed char gives the same hash where plain char is unsigned. Byte 0xE9 adds
    // -23, which is 0xFFFFFFE9, and sums wrap at 32 bits.
    for (; *text; ++text) h = 5 * h + uint32_t(int32_t(static_cast<signed char>(*text)));
    return h;
}

uint32_t KxUWcsHash(const char16_t* text) {
    uint32_t h = 0;
    if (!text) return h;
    // The unit U+00E9 adds 0xE9, so the widths agree on ASCII texts but not beyond them.
    for (; *text; ++text) h = 5 * h + uint32_t(*text);
    return h;
}

void KxUStrLower(char* text) {
    if (!text) return;
    for (; *text; ++text) {
        // Just the ASCII letters change, which leaves the bytes of UTF-8 sequences whole.
        if (*text >= 'A' && *text <= 'Z') *text = char(*text + 32);
    }
}

void KxUStrUpper(char* text) {
    if (!text) return;
    for (; *text; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = char(*text - 32);
    }
}

void KxUWcsLower(char16_t* text) {
    if (!text) return;
    for (; *text; ++text) *text = KxUSysToWLower(*text);
}

void KxUWcsUpper(char16_t* text) {
    if (!text) return;
    for (; *text; ++text) {
        // ASCII is settled here without the system call, so units such as '[' pass through
        // unchanged.
        if (*text >= u'a' && *text <= u'z') {
            *text = char16_t(*text - 32);
        } else if (*text > 127) {
            *text = KxUSysToWUpper(*text);
        }
    }
}

bool KxUIsSpace(int32_t c) {
    return c == ' ' || (c >= 9 && c <= 13);
}

// Accepts a format whose '%' signs are either doubled or start the given conversion, with that
// conversion used at most once. A caller can then pass one argument of that type. The conversion
// is given without its '%'.
bool KxUFormatTakesOnly(const char16_t* format, const char16_t* conversion) {
    if (!format) return true;
    const int32_t length = KxUWcsLen(conversion);
    int32_t count = 0;
    for (const char16_t* p = format; *p; ++p) {
        if (*p != u'%') continue;
        // Skipping the second sign keeps it from being read as the start of a conversion: "100%%
        // of" counts none.
        if (p[1] == u'%') {
            ++p;
            continue;
        }
        // A '%' at the end leaves an empty rest, which StartsWith refuses.
        if (!KxUWcsStartsWith(p + 1, conversion)) return false;
        ++count;
        // Stops on the conversion's last unit, and the loop's own step moves past it. For "%I64u"
        // the length 4 leads from '%' to 'u'.
        p += length;
    }
    return count <= 1;
}
