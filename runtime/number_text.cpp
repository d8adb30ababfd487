// Wide number scanning over the C library's 8-bit parsers: the ASCII run at the start of the text
// is copied out (a number never holds anything else) and parsed there, so positions map one to one.
#include "runtime/number_text.h"

#include <charconv>
#include <cstdlib>

#include "runtime/c_locale.h"
#include "runtime/string.h"
#include "runtime/sys_crt.h"

namespace {

// Longer than any number worth reading; a longer run of digits is cut, which leaves its rest unread.
constexpr int32_t kMaxNumber = 400;

int32_t SkipSpace(const char16_t* text) {
    int32_t i = 0;
    while (text[i] && KxUSysIsWSpace(text[i])) ++i;
    return i;
}

int32_t CopyAscii(const char16_t* text, char* buffer) {
    int32_t n = 0;
    while (n < kMaxNumber && text[n] > 0x20 && text[n] < 0x7F) {
        buffer[n] = char(text[n]);
        ++n;
    }
    buffer[n] = 0;
    return n;
}

template <typename Parse>
int32_t ScanDouble(const char16_t* text, double* value, Parse parse) {
    if (!text) return 0;
    const int32_t space = SkipSpace(text);
    char buffer[kMaxNumber + 1];
    CopyAscii(text + space, buffer);
    char* end = buffer;
    const double parsed = parse(buffer, &end);
    if (end == buffer) return 0;
    *value = parsed;
    return space + int32_t(end - buffer);
}

}  // namespace

int32_t KxUScanInt32Prefix(const char16_t* text, int32_t* value) {
    if (!text) return 0;
    int32_t i = SkipSpace(text);
    bool negative = false;
    if (text[i] == u'+' || text[i] == u'-') negative = text[i++] == u'-';
    const int32_t first = i;
    int64_t magnitude = 0;
    for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - u'0');
        if (magnitude > int64_t(INT32_MAX) + 1) return 0;
    }
    if (i == first || (!negative && magnitude > INT32_MAX)) return 0;
    *value = int32_t(negative ? -magnitude : magnitude);
    return i;
}

int32_t KxUScanDoublePrefix(const char16_t* text, double* value) {
    return ScanDouble(text, value, [](const char* s, char** end) { return KxUSysStrToDoubleC(s, end); });
}

int32_t KxUScanDoublePrefixInLocale(const char16_t* text, double* value) {
    return ScanDouble(text, value, [](const char* s, char** end) { return std::strtod(s, end); });
}

void KxUFormatShortestDouble(double value, KxUString* out) {
    char buffer[64];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *result.ptr = 0;
    out->AssignAscii(buffer);
}
