// Conversions between 8-bit and wide text under the engine's replacement rules, and number parsing.
// A failed conversion leaves a fixed text in its target, so a caller that ignores the result shows
// that text instead of the data.
#include "runtime/text_convert.h"

#include <cstdlib>
#include <cstring>

#include "runtime/c_locale.h"
#include "runtime/string.h"
#include "runtime/sys_crt.h"
#include "runtime/utf8.h"

namespace {

// Bytes up to the zero byte or limit, whichever comes first; never reads past limit.
size_t BoundedLength(const char* bytes, size_t limit) {
    const void* zero = std::memchr(bytes, 0, limit);
    return zero ? size_t(static_cast<const char*>(zero) - bytes) : limit;
}

constexpr uint64_t kHighBits = 0x8080808080808080ull;
constexpr uint64_t kWideHighBits = 0xFF80FF80FF80FF80ull;  // four UTF-16 units above 0x7F

// A null source leaves no buffer, an empty one an empty text with a buffer.
template <typename Source, typename Target>
bool Trivial(const Source* text, Target* target) {
    if (text) {
        target->SetEmpty();
    } else {
        target->Assign(nullptr);
    }
    return true;
}

// A size query, then the conversion into the reserved buffer; each failure leaves its text.
template <typename Source, typename Target, typename Unit>
bool Convert(const Source* text, Target* target, int32_t (*convert)(Unit*, size_t, const Source*),
             const Unit* queryFailed, const Unit* conversionFailed) {
    const int32_t count = convert(nullptr, 0, text);
    if (count <= 0) {
        target->Assign(queryFailed);
        return false;
    }
    target->Reserve(count - 1);
    if (!target->GetBuffer() || convert(target->GetBuffer(), size_t(target->GetCapacity()), text) != count) {
        target->Assign(conversionFailed);
        return false;
    }
    target->ReleaseBuffer(count - 1);
    return true;
}

// The high bit of every 16-bit lane of x that is not zero.
inline uint64_t NonZeroLanes(uint64_t x) {
    return (((x & 0x7FFF7FFF7FFF7FFFull) + 0x7FFF7FFF7FFF7FFFull) | x) & 0x8000800080008000ull;
}

// How many lanes have their high bit set: the lanes' low bits summed by one multiplication.
inline size_t LaneCount(uint64_t highBits) {
    return size_t(((highBits >> 15) * 0x0001000100010001ull) >> 48);
}

// UTF-8 bytes of n units, four units a word: one byte each, one more from 0x80, one more from
// 0x800; a pair that is joined costs 4 bytes instead of 3 + 3.
size_t Utf8Size(const char16_t* text, size_t n, bool join) {
    size_t bytes = n;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint64_t word;
        std::memcpy(&word, text + i, 8);
        const uint64_t top = word & 0xF800F800F800F800ull;
        bytes += LaneCount(NonZeroLanes(word & 0xFF80FF80FF80FF80ull)) + LaneCount(NonZeroLanes(top));
        if (join && NonZeroLanes(top ^ 0xD800D800D800D800ull) != 0x8000800080008000ull) {
            // A low surrogate is never a high one, so pairs never overlap and each is seen once.
            for (size_t k = i; k < i + 4; ++k) {
                if (KxUIsHighSurrogate(text[k]) && k + 1 < n && KxUIsLowSurrogate(text[k + 1])) bytes -= 2;
            }
        }
    }
    for (; i < n; ++i) {
        const char16_t u = text[i];
        bytes += size_t(u >= 0x80) + size_t(u >= 0x800);
        if (join && KxUIsHighSurrogate(u) && i + 1 < n && KxUIsLowSurrogate(text[i + 1])) {
            bytes += 3 - 2;
            ++i;
        }
    }
    return bytes;
}

template <typename Convert>
bool ThroughScratch(char16_t** text, const char* source, Convert convert) {
    if (!source) {
        KxUWcsFree(*text);
        *text = nullptr;
        return true;
    }
    KxUString scratch;
    const bool ok = convert(source, &scratch);
    KxUWcsAssignN(text, scratch.GetData(), scratch.GetLength());
    return ok;
}

inline bool IsSpaceUnit(char c) {
    return KxUSysIsSpace(static_cast<unsigned char>(c));
}
inline bool IsSpaceUnit(char16_t c) {
    return KxUSysIsWSpace(c);
}

// [begin, end) of the text without white space at either end; begin == end when nothing is left.
template <typename Unit>
void Trimmed(const Unit* text, const Unit*& begin, const Unit*& end) {
    begin = text;
    while (IsSpaceUnit(*begin)) ++begin;
    end = begin;
    while (*end) ++end;
    while (end > begin && IsSpaceUnit(end[-1])) --end;
}

bool IsNumberUnit(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
           c == u'+' || c == u'-' || c == u'(' || c == u')' || c == u'_';
}

}  // namespace

bool KxUString::FromAscii(const char* text, KxUString* target) {
    if (!text) {
        target->Assign(nullptr);
        return true;
    }
    return Convert(text, target, KxUSysAsciiToWide, u"ASCIITOWCS CONVERSION FAILED!",
                   u"ASCIITOWCS INTERNAL FAILURE!");
}

bool KxUString::AssignAscii(const char* text) {
    if (text && reinterpret_cast<const void*>(text) == reinterpret_cast<const void*>(m_data)) return true;
    return FromAscii(text, this);
}

bool KxUString::FromMultiByte(const char* text, KxUString* target) {
    if (!text || !text[0]) return Trivial(text, target);
    return Convert(text, target, KxUSysMbToWide, u"MBSTOWCS CONVERSION FAILED!",
                   u"MBSTOWCS INTERNAL FAILURE!");
}

bool KxUString::Assign8(const char* text) {
    if (text && reinterpret_cast<const void*>(text) == reinterpret_cast<const void*>(m_data)) return true;
    return FromMultiByte(text, this);
}

bool KxUString8::FromWide(const char16_t* text, KxUString8* target) {
    if (!text || !text[0]) return Trivial(text, target);
    return Convert(text, target, KxUSysWideToMb, "WCSTOMBS CONVERSION FAILED!", "WCSTOMBS INTERNAL FAILURE!");
}

bool KxUString8::FromWideAscii(const char16_t* text, KxUString8* target) {
    if (!text || !text[0]) return Trivial(text, target);
    return Convert(text, target, KxUSysWideToAscii, "NOT AN ASCII STRING", "NOT AN ASCII STRING");
}

// Decodes straight into the target's buffer: end units always suffice, since every byte yields at
// most one unit and only a four-byte sequence yields two.
bool KxUString::FromUtf8(const char* bytes, int32_t length, KxUString* target) {
    if (!target) return false;
    if (!bytes) {
        target->Assign(nullptr);
        return true;
    }
    target->SetEmpty();
    if (length == 0 || bytes[0] == 0) return true;
    const size_t end = length < 0 ? std::strlen(bytes) : BoundedLength(bytes, size_t(length));
    if (end >= size_t(INT32_MAX)) return false;
    target->Reserve(int32_t(end));
    char16_t* out = target->GetBuffer();
    if (!out) return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* const stop = p + end;
    char16_t* const first = out;
    bool clean = true;
    while (p < stop) {
        const unsigned lead = *p;
        if (lead < 0x80) {
            uint64_t word;
            if (stop - p >= 8 && (std::memcpy(&word, p, 8), (word & kHighBits) == 0)) {
                for (int k = 0; k < 8; ++k) out[k] = char16_t((word >> (8 * k)) & 0xFF);
                out += 8;
                p += 8;
            } else {
                *out++ = char16_t(lead);
                ++p;
            }
            continue;
        }
        // Two- and three-byte characters that cannot be overlong or noncharacters take a short cut;
        // a byte is a continuation byte when it lies below 0x40 after flipping 0x80.
        if (lead >= 0xE1 && lead <= 0xEF && stop - p > 2) {
            const unsigned c1 = p[1] ^ 0x80u;
            const unsigned c2 = p[2] ^ 0x80u;
            const unsigned value = (lead & 0x0F) << 12 | c1 << 6 | c2;
            if ((c1 | c2) < 0x40 && value < 0xFFFE) {
                *out++ = char16_t(value);
                p += 3;
                continue;
            }
        } else if (lead >= 0xC2 && lead <= 0xDF && stop - p > 1 && (p[1] ^ 0x80u) < 0x40) {
            *out++ = char16_t((lead & 0x1F) << 6 | (p[1] ^ 0x80u));
            p += 2;
            continue;
        }
        const KxUUtf8Step step = KxUUtf8Decode(p, size_t(stop - p));
        p += step.consumed;
        clean &= step.valid;
        if (step.value > 0xFFFF) {
            *out++ = KxUHighSurrogateOf(step.value);
            *out++ = KxULowSurrogateOf(step.value);
        } else {
            *out++ = char16_t(step.value);
        }
    }
    const size_t units = size_t(out - first);
    target->ReleaseBuffer(int32_t(units));
    return clean;
}

// Measures first so that the target is sized once, then encodes straight into its buffer.
void KxUString8::FromWideUtf8(const char16_t* text, KxUString8* target, bool join) {
    if (!target) return;
    if (!text) {
        target->Assign(nullptr);
        return;
    }
    size_t n = 0;
    while (text[n]) ++n;
    const size_t bytes = Utf8Size(text, n, join);
    if (bytes >= size_t(INT32_MAX)) {
        target->SetEmpty();
        return;
    }
    target->Reserve(int32_t(bytes > n ? bytes : n));
    target->SetEmpty();
    char* out = target->GetBuffer();
    if (!out) return;
    const char16_t* p = text;
    const char16_t* const stop = text + n;
    char* const first = out;
    while (p < stop) {
        uint32_t value = *p;
        if (value < 0x80) {
            uint64_t word;
            if (stop - p >= 4 && (std::memcpy(&word, p, 8), (word & kWideHighBits) == 0)) {
                const uint32_t packed = uint32_t((word & 0xFF) | (word >> 8 & 0xFF00) |
                                                 (word >> 16 & 0xFF0000) | (word >> 24 & 0xFF000000));
                std::memcpy(out, &packed, 4);
                out += 4;
                p += 4;
            } else {
                *out++ = char(value);
                ++p;
            }
            continue;
        }
        ++p;
        if (join && KxUIsHighSurrogate(value) && p < stop && KxUIsLowSurrogate(*p))
            value = KxUJoinSurrogates(value, *p++);
        out += KxUUtf8Encode(value, out);
    }
    target->ReleaseBuffer(int32_t(out - first));
}

bool KxUWcsAssignFromAscii(char16_t** text, const char* source) {
    if (source && reinterpret_cast<const void*>(source) == reinterpret_cast<const void*>(*text)) return true;
    return ThroughScratch(text, source, KxUString::FromAscii);
}

bool KxUWcsAssignFrom8(char16_t** text, const char* source) {
    if (source && reinterpret_cast<const void*>(source) == reinterpret_cast<const void*>(*text)) return true;
    return ThroughScratch(text, source, KxUString::FromMultiByte);
}

bool KxUWcsAssignFromUtf8(char16_t** text, const char* source) {
    return ThroughScratch(
        text, source, [](const char* s, KxUString* target) { return KxUString::FromUtf8(s, -1, target); });
}

bool KxUStrIsUtf8(const char* text) {
    if (!text) return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const KxUUtf8Step step = KxUUtf8Decode(p + i, n - i);
        if (!step.valid) return false;
        i += step.consumed;
    }
    return true;
}

bool KxUStrScanDouble(const char* text, double* value) {
    if (!text || !value) return false;
    char* end = nullptr;
    const double v = KxUSysStrToDoubleC(text, &end);
    if (end == text) return false;
    *value = v;
    return true;
}

// The number's units are ASCII: the run that can belong to one is narrowed and scanned.
bool KxUWcsScanDouble(const char16_t* text, double* value) {
    if (!text || !value) return false;
    while (KxUSysIsWSpace(*text)) ++text;
    int32_t n = 0;
    while (IsNumberUnit(text[n])) ++n;
    if (n == 0) return false;
    KxUString8 narrow;
    narrow.Reserve(n);
    char* buffer = narrow.GetBuffer();
    if (!buffer) return false;
    for (int32_t i = 0; i < n; ++i) buffer[i] = char(text[i]);
    narrow.ReleaseBuffer(n);
    return KxUStrScanDouble(narrow.GetData(), value);
}

bool KxUStrToDouble(const char* text, double* value) {
    if (!text) return false;
    const char* begin;
    const char* end;
    Trimmed(text, begin, end);
    if (begin == end) return false;
    char* used = nullptr;
    const double v = std::strtod(begin, &used);
    if (value) *value = v;
    return used == end;
}

// The decimal separator of the current locale may lie outside ASCII, so the text travels as UTF-8.
bool KxUWcsToDouble(const char16_t* text, double* value) {
    if (!text) return false;
    const char16_t* begin;
    const char16_t* end;
    Trimmed(text, begin, end);
    if (begin == end) return false;
    KxUString trimmed;
    trimmed.AssignN(begin, int32_t(end - begin));
    KxUString8 narrow;
    KxUString8::FromWideUtf8(trimmed.GetData(), &narrow, true);
    if (!narrow.GetData()) return false;
    return KxUStrToDouble(narrow.GetData(), value);
}

bool KxUStrToInt(const char* text, int32_t* value) {
    if (!text) return false;
    const char* begin;
    const char* end;
    Trimmed(text, begin, end);
    if (begin == end) return false;
    int32_t v = 0;
    const char* used = nullptr;
    const bool any = KxUSysStrToLong(begin, &v, &used, 10);
    if (value) *value = v;
    return any && used == end;
}

bool KxUWcsToInt(const char16_t* text, int32_t* value) {
    if (!text) return false;
    const char16_t* begin;
    const char16_t* end;
    Trimmed(text, begin, end);
    if (begin == end) return false;
    int32_t v = 0;
    const char16_t* used = nullptr;
    KxUSysWcsToLong(begin, &v, &used, 10);
    if (value) *value = v;
    return used == end && (v != 0 || *begin == u'0');
}
