#pragma once
#include <cstddef>
#include <cstdint>

// One decoding step of UTF-8 under the engine's rules: value is the character (an encoded
// surrogate passes through as its own value), or U+FFFD with valid false; consumed is how many
// bytes the step took (at least 1). remaining counts the bytes left in the decoded range.
struct KxUUtf8Step {
    uint32_t value;
    uint32_t consumed;
    bool valid;
};

// The sequence at p as it stands: valid only for a complete shortest form up to 0x10FFFF (encoded
// surrogates included); otherwise value is U+FFFD and consumed covers the lead, the continuation
// bytes read and the byte that broke the sequence.
inline KxUUtf8Step KxUUtf8DecodeRaw(const unsigned char* p, size_t remaining) {
    const unsigned char lead = p[0];
    if (lead < 0x80) return {lead, 1, true};
    uint32_t more;
    uint32_t value;
    if (lead >= 0xC0 && lead <= 0xDF) {
        more = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        more = 3;
        value = lead & 0x07;
    } else {
        return {0xFFFD, 1, false};
    }
    if (more >= remaining) return {0xFFFD, 1, false};
    for (uint32_t k = 1; k <= more; ++k) {
        if ((p[k] & 0xC0) != 0x80) return {0xFFFD, k + 1, false};
        value = value * 64 + (p[k] & 0x3F);
    }
    const uint32_t needed = value <= 0x7F       ? 0
                            : value <= 0x7FF    ? 1
                            : value <= 0xFFFF   ? 2
                            : value <= 0x10FFFF ? 3
                                                : 4;
    if (needed != more) return {0xFFFD, more + 1, false};
    return {value, more + 1, true};
}

// The engine's decoding step: the noncharacters U+FFFE and U+FFFF are replaced as well.
inline KxUUtf8Step KxUUtf8Decode(const unsigned char* p, size_t remaining) {
    KxUUtf8Step step = KxUUtf8DecodeRaw(p, remaining);
    if (step.value == 0xFFFE || step.value == 0xFFFF) return {0xFFFD, step.consumed, false};
    return step;
}

// Writes value as 1 to 4 UTF-8 bytes into out; returns the count.
inline uint32_t KxUUtf8Encode(uint32_t value, char* out) {
    if (value <= 0x7F) {
        out[0] = char(value);
        return 1;
    }
    if (value <= 0x7FF) {
        out[0] = char(0xC0 | (value >> 6));
        out[1] = char(0x80 | (value & 0x3F));
        return 2;
    }
    if (value <= 0xFFFF) {
        out[0] = char(0xE0 | (value >> 12));
        out[1] = char(0x80 | ((value >> 6) & 0x3F));
        out[2] = char(0x80 | (value & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (value >> 18));
    out[1] = char(0x80 | ((value >> 12) & 0x3F));
    out[2] = char(0x80 | ((value >> 6) & 0x3F));
    out[3] = char(0x80 | (value & 0x3F));
    return 4;
}

inline bool KxUIsHighSurrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool KxUIsLowSurrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}
inline uint32_t KxUJoinSurrogates(uint32_t high, uint32_t low) {
    return 0x10000 + ((high - 0xD800) << 10 | (low - 0xDC00));
}
inline char16_t KxUHighSurrogateOf(uint32_t value) {
    return char16_t(0xD800 + ((value - 0x10000) >> 10));
}
inline char16_t KxULowSurrogateOf(uint32_t value) {
    return char16_t(0xDC00 + ((value - 0x10000) & 0x3FF));
}
