// Conversions between UTF-8 and UTF-16 string objects under the engine's replacement rules.
#include <cstring>

#include "runtime/string.h"
#include "runtime/utf8.h"

bool KxUString::FromUtf8(const char* bytes, int32_t length, KxUString* target) {
    if (!target) return false;
    if (!bytes) {
        target->Assign(nullptr);
        return true;
    }
    target->SetEmpty();
    if (bytes[0] == 0) return true;
    size_t end = 0;
    const size_t limit = length < 0 ? SIZE_MAX : size_t(length);
    while (end < limit && bytes[end]) ++end;
    // Every byte yields at most one unit, or two for a four-byte character: end units suffice.
    target->Reserve(int32_t(end));
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    bool clean = true;
    char16_t units[2];
    for (size_t i = 0; i < end;) {
        const KxUUtf8Step step = KxUUtf8Decode(p + i, end - i);
        i += step.consumed;
        clean &= step.valid;
        if (step.value > 0xFFFF) {
            units[0] = char16_t(0xD800 + ((step.value - 0x10000) >> 10));
            units[1] = char16_t(0xDC00 + ((step.value - 0x10000) & 0x3FF));
            target->AppendN(units, 2);
        } else {
            units[0] = char16_t(step.value);
            target->AppendN(units, 1);
        }
    }
    return clean;
}

void KxUString8::FromWideUtf8(const char16_t* text, KxUString8* target, bool join) {
    if (!target) return;
    if (!text) {
        target->Assign(nullptr);
        return;
    }
    size_t n = 0;
    while (text[n]) ++n;
    target->Reserve(int32_t(n));
    target->SetEmpty();
    char bytes[4];
    for (size_t i = 0; i < n;) {
        uint32_t value = text[i++];
        if (join && KxUIsHighSurrogate(value) && i < n && KxUIsLowSurrogate(text[i]))
            value = KxUJoinSurrogates(value, text[i++]);
        target->AppendN(bytes, int32_t(KxUUtf8Encode(value, bytes)));
    }
}
