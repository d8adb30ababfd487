// One formatter for both unit widths. It walks the format once, writing through a bounded
// output that keeps counting past the end, so the same pass answers "how long" and "did it fit".
// Floating point goes through the C library under the thread's "C" locale.
#include "runtime/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/c_locale.h"
#include "runtime/utf8.h"

namespace {

// Widths and precisions above this are clamped: no text the engine formats may be longer.
constexpr size_t kFieldCap = 0x6400000;

// Collects the units of one formatting pass. Units that no longer fit are dropped but still
// counted, so m_length ends up as the length of the whole text whatever the size of the buffer.
template <typename Unit>
class Output {
public:
    Output(Unit* buffer, size_t count) : m_buffer(buffer), m_count(count) {}
    void Put(Unit u) {
        // The last slot is kept free for the terminator: with a count of 8 only indexes 0 to 6 are
        // stored. A count of 0 stores nothing, which is what lets Measure pass a null buffer.
        if (m_length + 1 < m_count) m_buffer[m_length] = u;
        ++m_length;
    }
    void Repeat(Unit u, size_t n) {
        for (size_t i = 0; i < n; ++i) Put(u);
    }
    void PutAscii(const char* text, size_t n) {
        // Going through unsigned char keeps a byte above 0x7F from being sign-extended into a
        // 16-bit unit.
        for (size_t i = 0; i < n; ++i) Put(Unit(static_cast<unsigned char>(text[i])));
    }
    size_t Length() const { return m_length; }
    // Terminates at the written length or at the end of the buffer.
    void Terminate() {
        if (m_count == 0) return;
        // Ten units put into a buffer of 8 leave the terminator at index 7; three units leave it
        // at index 3.
        m_buffer[m_length < m_count ? m_length : m_count - 1] = 0;
    }

private:
    Unit* m_buffer;
    // Capacity in units, the terminator's slot included.
    size_t m_count;
    size_t m_length = 0;
};

// What was parsed between '%' and the conversion letter. hasPrecision is kept apart from precision
// because an explicit precision of 0 means something else than none at all.
struct Spec {
    bool left = false, plus = false, space = false, alternate = false, zero = false;
    size_t width = 0;
    bool hasPrecision = false;
    size_t precision = 0;
    // For integers this picks the argument's width; for text and characters kShort means 8-bit and
    // k32 means UTF-16.
    enum Size { kDefault, kChar, kShort, k32, k64, kPointer } size = kDefault;
};

// Reads decimal digits and leaves p on the first unit that is not one. Without any digit the
// result is 0, so "%.f" gets a precision of 0.
template <typename Unit>
size_t ReadNumber(const Unit*& p) {
    size_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + size_t(*p - '0');
        // Clamping after each digit keeps the next multiplication by ten from overflowing, however
        // many digits follow, and keeps the result small enough for the int casts made for
        // floating point.
        if (value > kFieldCap) value = kFieldCap;
        ++p;
    }
    return value;
}

// Called once before and once after the text with the same length. The test on left lets just one
// of the two calls write the spaces: the first when right-aligned, the second when left-aligned.
template <typename Unit>
void Pad(Output<Unit>& out, size_t length, const Spec& spec, bool before) {
    if (spec.width > length && spec.left != before) out.Repeat(Unit(' '), spec.width - length);
}

// Writes sign or base prefix, zeros and digits, in that order, between the two calls of Pad. The
// caller passes the magnitude without its sign, so one digit loop serves signed and unsigned
// values.
template <typename Unit>
void PutInteger(Output<Unit>& out, const Spec& spec, uint64_t magnitude, bool negative, unsigned base,
                bool upper, bool isSigned) {
    // A 64-bit value takes at most 22 digits in octal, the smallest base used here. They are
    // stored with the lowest digit first and written out backwards.
    char digits[24];
    size_t n = 0;
    const char* table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // As in C, a zero with an explicit precision of 0 has no digits: "%.0d" of 0 prints nothing.
    // Any other zero passes through the loop once and gives "0".
    if (!(spec.hasPrecision && spec.precision == 0 && magnitude == 0)) {
        do {
            digits[n++] = table[magnitude % base];
            magnitude /= base;
        } while (magnitude);
    }
    char prefix[2];
    size_t prefixLength = 0;
    if (isSigned) {
        if (negative) {
            prefix[prefixLength++] = '-';
        } else if (spec.plus) {
            prefix[prefixLength++] = '+';
        } else if (spec.space) {
            prefix[prefixLength++] = ' ';
        }
    } else if (spec.alternate && base == 16 && n > 0 && !(n == 1 && digits[0] == '0')) {
        // As in C, zero gets no base prefix: "%#x" of 255 prints "0xff", but of 0 just "0".
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    // Precision is the least number of digits: "%.3d" of 7 has n = 1, so two zeros are added and
    // "007" is printed.
    size_t zeros = spec.hasPrecision && spec.precision > n ? spec.precision - n : 0;
    // The '#' flag in octal wants a leading zero, added only if neither the precision nor the
    // digits supply one. "%#o" of 8 gives "010", of 0 stays "0", and "%#.0o" of 0 has no digits
    // and so gets its "0" here.
    if (!isSigned && spec.alternate && base == 8 && zeros == 0 && (n == 0 || digits[n - 1] != '0')) zeros = 1;
    size_t length = prefixLength + zeros + n;
    // The '0' flag yields to '-' and to a precision. The fill is counted as zeros so that it lands
    // behind the sign: "%05d" of -42 has length 3, gets two zeros and prints "-0042". With length
    // raised to the width, Pad then adds nothing.
    if (spec.zero && !spec.left && !spec.hasPrecision && spec.width > length) {
        zeros += spec.width - length;
        length = spec.width;
    }
    Pad(out, length, spec, true);
    out.PutAscii(prefix, prefixLength);
    out.Repeat(Unit('0'), zeros);
    while (n > 0) out.Put(Unit(digits[--n]));
    Pad(out, length, spec, false);
}

// The C library's form, for what the fast path does not cover ('#', %a, very long results).
template <typename Unit>
void PutFloatThroughCLibrary(Output<Unit>& out, const Spec& spec, char conversion, double value) {
    // The longest format built here is '%', five flags, "*.*" and the letter: ten characters and a
    // terminator.
    char format[16];
    size_t f = 0;
    format[f++] = '%';
    if (spec.left) format[f++] = '-';
    if (spec.plus) format[f++] = '+';
    if (spec.space) format[f++] = ' ';
    if (spec.alternate) format[f++] = '#';
    if (spec.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    format[f++] = conversion;
    format[f] = 0;
    // Width and precision were clamped to kFieldCap while parsing, so both fit an int.
    const int width = int(spec.width);
    const int precision = spec.hasPrecision ? int(spec.precision) : -1;  // negative: as if omitted
    // Declared before the first snprintf and alive until the function returns, so the measuring
    // call and the repeated one run under the same locale and agree on the length.
    KxUSysCLocaleScope cLocale;
    char small[128];
    int n = std::snprintf(small, sizeof small, format, width, precision, value);
    // snprintf reports an error with a negative result; the conversion then adds nothing to the
    // output.
    if (n < 0) return;
    // n leaves out the terminator, so a result of exactly 128 characters was already cut and has
    // to be printed again into a larger buffer.
    if (size_t(n) < sizeof small) {
        out.PutAscii(small, size_t(n));
        return;
    }
    std::unique_ptr<char[]> large(new char[size_t(n) + 1]);
    std::snprintf(large.get(), size_t(n) + 1, format, width, precision, value);
    out.PutAscii(large.get(), size_t(n));
}

// %f %e %g and their upper-case forms through std::to_chars, which prints exactly what printf
// prints for a precision and never looks at a locale; sign, padding and case are added here.
template <typename Unit>
void PutFloat(Output<Unit>& out, const Spec& spec, char conversion, double value) {
    // Setting bit 0x20 turns an ASCII capital into its small letter. The original letter is
    // compared with it later to decide whether the result needs capitals.
    const char lower = char(conversion | 0x20);
    // std::to_chars has no counterpart to the '#' flag, and %a goes to the C library as well.
    if (lower == 'a' || spec.alternate) return PutFloatThroughCLibrary(out, spec, conversion, value);
    const std::chars_format form = lower == 'f'   ? std::chars_format::fixed
                                   : lower == 'e' ? std::chars_format::scientific
                                                  : std::chars_format::general;
    // Holds the largest double under a plain "%f", which has 309 digits before the point, a point
    // and six after it. Something like "%.100f" of 1e308 does not fit; to_chars then reports an
    // error and the C library takes over.
    char digits[400];
    const int precision = spec.hasPrecision ? int(spec.precision) : 6;
    const std::to_chars_result result =
        std::to_chars(digits + 1, digits + sizeof digits, value, form, precision);
    if (result.ec != std::errc()) return PutFloatThroughCLibrary(out, spec, conversion, value);
    char* begin = digits + 1;
    // The sign is read from the text and not from the value, so -0.0, printed with a minus, does
    // not get a second sign.
    const bool negative = *begin == '-';
    // When both flags are given, '+' wins over the space, as in C.
    if (!negative && (spec.plus || spec.space)) *--begin = spec.plus ? '+' : ' ';
    const size_t length = size_t(result.ptr - begin);
    // Capitals are needed in the exponent letter and in infinities and NaNs: "1e+20" becomes
    // "1E+20" and "inf" becomes "INF".
    if (conversion != lower) {
        for (char* c = begin; c != result.ptr; ++c) {
            if (*c >= 'a' && *c <= 'z') *c = char(*c - 32);
        }
    }
    const bool finite = std::isfinite(value);
    // Infinities and NaNs are never filled with zeros; they drop through to the padding with
    // spaces.
    if (spec.zero && !spec.left && finite && spec.width > length) {
        // The sign has to come before the zeros. "%010.3f" of -1.25 has the text "-1.250" of
        // length 6, so it is written as '-', four zeros and "1.250".
        const size_t sign = (begin[0] == '-' || begin[0] == '+' || begin[0] == ' ') ? 1 : 0;
        out.PutAscii(begin, sign);
        out.Repeat(Unit('0'), spec.width - length);
        out.PutAscii(begin + sign, length - sign);
        return;
    }
    Pad(out, length, spec, true);
    out.PutAscii(begin, length);
    Pad(out, length, spec, false);
}

// Puts text of either width into the target, converting between UTF-8 and UTF-16 as needed.
// The precision limits the units written; width pads with spaces.
template <typename Unit, typename Source>
void PutText(Output<Unit>& out, const Spec& spec, const Source* text, size_t sourceLength) {
    static const char kNull[] = "(null)";
    if (!text) {
        // A precision cuts the replacement text like any other: "%.3s" of a null pointer prints
        // "(nu".
        size_t n = spec.hasPrecision && spec.precision < 6 ? spec.precision : 6;
        Pad(out, n, spec, true);
        out.PutAscii(kNull, n);
        Pad(out, n, spec, false);
        return;
    }
    // Measure first when padding needs the length; the second pass writes.
    auto emit = [&](auto&& put) {
        // Both passes run this same code with a different sink, so the measured length cannot
        // differ from what is written. The count is in units of the target, not of the source.
        size_t written = 0;
        const size_t limit = spec.hasPrecision ? spec.precision : SIZE_MAX;
        if constexpr (sizeof(Unit) == sizeof(Source)) {
            // With equal widths the units are copied as they are, without decoding or checking
            // them.
            for (size_t i = 0; i < sourceLength && written < limit; ++i, ++written) put(Unit(text[i]));
        } else if constexpr (sizeof(Unit) == 2) {
            const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
            size_t i = 0;
            while (i < sourceLength && written < limit) {
                KxUUtf8Step step = KxUUtf8Decode(p + i, sourceLength - i);
                i += step.consumed;
                if (step.value > 0xFFFF) {
                    // A surrogate pair is written whole or not at all, so "%.1hs" of a character
                    // above U+FFFF writes nothing.
                    if (written + 2 > limit) break;
                    // U+1F600 less 0x10000 is 0xF600; its upper bits give 0x3D and so 0xD83D, its
                    // lower ten give 0x200 and so 0xDC00 + 0x200 = 0xDE00.
                    put(Unit(0xD800 + ((step.value - 0x10000) >> 10)));
                    put(Unit(0xDC00 + ((step.value - 0x10000) & 0x3FF)));
                    written += 2;
                } else {
                    put(Unit(step.value));
                    ++written;
                }
            }
        } else {
            size_t i = 0;
            while (i < sourceLength) {
                uint32_t value = uint16_t(text[i++]);
                // The index is checked before the next unit is read. A surrogate without its
                // partner stays as it is and is encoded by itself.
                if (KxUIsHighSurrogate(value) && i < sourceLength && KxUIsLowSurrogate(uint16_t(text[i])))
                    value = KxUJoinSurrogates(value, uint16_t(text[i++]));
                char bytes[4];
                uint32_t n = KxUUtf8Encode(value, bytes);
                // A sequence that would cross the limit ends the text. Two characters of two bytes
                // each under a precision of 3 write just the first.
                if (written + n > limit) break;
                for (uint32_t k = 0; k < n; ++k) put(Unit(bytes[k]));
                written += n;
            }
        }
        return written;
    };
    size_t length = 0;
    // Without a width the measuring pass is skipped and length stays 0; Pad then compares 0 with 0
    // and writes nothing.
    if (spec.width > 0) length = emit([](Unit) {});
    Pad(out, length, spec, true);
    emit([&](Unit u) { out.Put(u); });
    Pad(out, length, spec, false);
}

// Units before the terminator, reading no further than limit units: C lets a text given with a
// precision be an array of that many units without a terminator.
template <typename T>
size_t BoundedLength(const T* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n]) ++n;
    return n;
}

// The bytes of UTF-8 text that produce the first units UTF-16 units (a pair may end beyond them).
// Each step reads only the bytes its lead announces, so an unterminated array is read no further
// than its last sequence; a step sees the same remaining length as over the whole text.
size_t Utf8PrefixFor(const char* text, size_t units) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    // n counts the UTF-16 units produced so far, i the bytes used. The count is tested before p[i]
    // is read, so a text that already yielded enough units is not read further.
    for (size_t n = 0; n < units && p[i];) {
        const unsigned char lead = p[i];
        const size_t announced = lead >= 0xF0 && lead <= 0xF7   ? 4
                                 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xC0 && lead <= 0xDF ? 2
                                                                : 1;
        // BoundedLength stops at a zero byte, so a sequence cut short by the terminator is passed
        // to the decoder with just the bytes that exist: a lead announcing three bytes with one
        // byte behind it gives a length of 2.
        const KxUUtf8Step step = KxUUtf8Decode(p + i, BoundedLength(p + i, announced));
        i += step.consumed;
        // Has to count as PutText does, two units for a value above 0xFFFF, or the prefix would
        // not match what is written.
        n += step.value > 0xFFFF ? 2 : 1;
    }
    return i;
}

// The UTF-16 units of text that produce the first bytes UTF-8 bytes; a low surrogate is looked at
// only where its pair would still fit.
size_t Utf16PrefixFor(const char16_t* text, size_t bytes) {
    size_t i = 0;
    for (size_t n = 0; n < bytes && text[i];) {
        const uint32_t value = uint16_t(text[i++]);
        // The room for four bytes is tested before text[i] is read. Where the array has a
        // terminator, reading it here does no harm, since zero is not a low surrogate.
        if (KxUIsHighSurrogate(value) && n + 4 <= bytes && KxUIsLowSurrogate(uint16_t(text[i]))) {
            ++i;
            n += 4;
            continue;
        }
        // The length of the value in UTF-8: one byte below 0x80, two below 0x800, otherwise three.
        n += value < 0x80 ? 1 : value < 0x800 ? 2 : 3;
    }
    return i;
}

// The units of text that the conversion may look at: all of it without a precision; with one, no
// more than the precision's worth of output needs.
template <typename Unit, typename Source>
size_t SourceLength(const Spec& spec, const Source* text) {
    // Null is answered before anything is read; PutText tests the pointer itself and prints its
    // replacement text.
    if (!text) return 0;
    if (!spec.hasPrecision) return BoundedLength(text, SIZE_MAX);
    if constexpr (sizeof(Unit) == 2 && sizeof(Source) == 1) return Utf8PrefixFor(text, spec.precision);
    if constexpr (sizeof(Unit) == 1 && sizeof(Source) == 2) return Utf16PrefixFor(text, spec.precision);
    // With equal widths one source unit gives one target unit, so the precision is itself the
    // limit.
    return BoundedLength(text, spec.precision);
}

// Flags may come in any order and may repeat. A leading '0' is taken here, so "%05d" sets zero and
// leaves just "5" to be read as the width.
template <typename Unit>
void ReadFlags(const Unit*& p, Spec* spec) {
    for (;; ++p) {
        if (*p == '-')
            spec->left = true;
        else if (*p == '+')
            spec->plus = true;
        else if (*p == ' ')
            spec->space = true;
        else if (*p == '#')
            spec->alternate = true;
        else if (*p == '0')
            spec->zero = true;
        else
            break;
    }
}

// A width or precision of "*" is taken from the arguments; a negative width is a left-aligned one,
// a negative precision none.
template <typename Unit>
void ReadWidthAndPrecision(const Unit*& p, Spec* spec, va_list* args) {
    if (*p == '*') {
        int w = va_arg(*args, int);
        if (w < 0) {
            spec->left = true;
            // INT32_MIN has no positive counterpart in an int, so it becomes the largest one,
            // which is then clamped like any other width.
            w = w == INT32_MIN ? INT32_MAX : -w;
        }
        spec->width = size_t(w) > kFieldCap ? kFieldCap : size_t(w);
        ++p;
    } else {
        spec->width = ReadNumber(p);
    }
    if (*p == '.') {
        ++p;
        // The point alone already sets a precision, of 0 if no digits follow.
        spec->hasPrecision = true;
        if (*p == '*') {
            int prec = va_arg(*args, int);
            if (prec < 0) {
                spec->hasPrecision = false;
            } else {
                spec->precision = size_t(prec) > kFieldCap ? kFieldCap : size_t(prec);
            }
            ++p;
        } else {
            spec->precision = ReadNumber(p);
        }
    }
}

template <typename Unit>
void ReadSize(const Unit*& p, Spec* spec) {
    // Longer prefixes are tested before the shorter ones they begin with, or "hh" would be taken
    // as 'h' followed by an unknown conversion. A later unit is read only after the earlier ones
    // matched, so the test does not run past the terminator.
    if (p[0] == 'h' && p[1] == 'h') {
        spec->size = Spec::kChar;
        p += 2;
    } else if (p[0] == 'h') {
        spec->size = Spec::kShort;
        ++p;
    } else if (p[0] == 'l' && p[1] == 'l') {
        spec->size = Spec::k64;
        p += 2;
    } else if (p[0] == 'l' || p[0] == 'w') {
        spec->size = Spec::k32;  // also "wide" for %ls, %lc and %ws
        ++p;
    } else if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
        spec->size = Spec::k64;
        p += 3;
    } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
        spec->size = Spec::k32;
        p += 3;
    } else if (p[0] == 'I' || p[0] == 'z') {
        // Reached only when neither "I64" nor "I32" matched.
        spec->size = Spec::kPointer;
        ++p;
    }
}

// The argument of a signed conversion of that size, widened.
int64_t SignedArgument(Spec::Size size, va_list* args) {
    switch (size) {
        case Spec::kChar:
            // Small integer types are promoted to int when passed through "...", so an int is
            // fetched and then cut: 300 under "%hhd" becomes 44.
            return static_cast<signed char>(va_arg(*args, int));
        case Spec::kShort:
            return static_cast<short>(va_arg(*args, int));
        case Spec::k64:
            return va_arg(*args, long long);
        case Spec::kPointer:
            return va_arg(*args, intptr_t);
        default:
            // Both no size and 'l' arrive here, so "%ld" takes a 32-bit argument on platforms with
            // a 64-bit long too.
            return va_arg(*args, int32_t);
    }
}

// The argument of an unsigned conversion of that size, widened.
uint64_t UnsignedArgument(Spec::Size size, va_list* args) {
    switch (size) {
        case Spec::kChar:
            return static_cast<unsigned char>(va_arg(*args, unsigned));
        case Spec::kShort:
            return static_cast<unsigned short>(va_arg(*args, unsigned));
        case Spec::k64:
            return va_arg(*args, unsigned long long);
        case Spec::kPointer:
            return va_arg(*args, uintptr_t);
        default:
            return va_arg(*args, uint32_t);
    }
}

// One conversion with its argument; false for a conversion this formatter does not know, which
// takes no argument.
template <typename Unit>
bool PutConversion(Output<Unit>& out, const Spec& spec, Unit conversion, va_list* args) {
    switch (conversion) {
        case 'd':
        case 'i': {
            const int64_t v = SignedArgument(spec.size, args);
            // Negating in unsigned arithmetic also works for INT64_MIN, whose magnitude
            // 9223372036854775808 does not fit an int64_t.
            uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            PutInteger(out, spec, magnitude, v < 0, 10, false, true);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            const uint64_t v = UnsignedArgument(spec.size, args);
            unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            PutInteger(out, spec, v, false, base, conversion == 'X', false);
            break;
        }
        case 'p': {
            // Works on a copy so that width and alignment still count. The precision of 16 fills
            // the digits up with zeros and, in PutInteger, switches the '0' flag off.
            Spec pointer = spec;
            pointer.hasPrecision = true;
            pointer.precision = 16;
            pointer.alternate = false;
            PutInteger(out, pointer, uint64_t(uintptr_t(va_arg(*args, void*))), false, 16, true, false);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            PutFloat(out, spec, char(conversion), va_arg(*args, double));
            break;
        case 'c':
        case 'C': {
            const bool own = conversion == 'c';
            // Without a size, the small letter means the format's own width and the capital the
            // other one. In an 8-bit format 'c' compares true with true and is narrow, 'C' is
            // wide; in a UTF-16 format both comparisons turn round.
            const bool narrow = spec.size == Spec::kShort ? true
                                : spec.size == Spec::k32  ? false
                                                          : (own == (sizeof(Unit) == 1));
            int c = va_arg(*args, int);
            if (narrow) {
                char ch = char(c);
                // The length is given as 1, so the single unit needs no terminator behind it.
                PutText(out, spec, &ch, 1);
            } else {
                char16_t ch = char16_t(c);
                PutText(out, spec, &ch, 1);
            }
            break;
        }
        case 's':
        case 'S': {
            const bool own = conversion == 's';
            const bool narrow = spec.size == Spec::kShort ? true
                                : spec.size == Spec::k32  ? false
                                                          : (own == (sizeof(Unit) == 1));
            if (narrow) {
                const char* text = va_arg(*args, const char*);
                // SourceLength settles how far the text may be read before PutText touches it,
                // which is what allows an unterminated array with a precision.
                PutText(out, spec, text, SourceLength<Unit>(spec, text));
            } else {
                const char16_t* text = va_arg(*args, const char16_t*);
                PutText(out, spec, text, SourceLength<Unit>(spec, text));
            }
            break;
        }
        case '%':
            // Reached when something stands between the two signs, as in "%5%"; flags and width
            // are ignored and no argument is taken.
            out.Put(Unit('%'));
            break;
        default:
            return false;
    }
    return true;
}

// The arguments are read through a copy, so that the steps can share them by pointer.
template <typename Unit>
size_t Format(Output<Unit>& out, const Unit* format, va_list args) {
    va_list list;
    // Where va_list is an array type, a parameter of that type is really a pointer, and its
    // address would not be a va_list*. The address of this local copy is.
    va_copy(list, args);
    for (const Unit* p = format; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        // Kept so that a conversion that turns out unknown or unfinished can be copied from its
        // '%' on.
        const Unit* start = p++;
        if (*p == '%') {
            out.Put(Unit('%'));
            ++p;
            continue;
        }
        Spec spec;
        ReadFlags(p, &spec);
        // A '*' takes its argument here, width first and then precision, before the value itself
        // is fetched.
        ReadWidthAndPrecision(p, &spec, &list);
        ReadSize(p, &spec);
        const Unit conversion = *p;
        // The format ended inside a conversion: "tail %-08" is copied up to its end, and the loop
        // stops without stepping over the terminator.
        if (conversion == 0) {
            while (start < p) out.Put(*start++);
            break;
        }
        // Steps over the letter first, so that the copy below includes it.
        ++p;
        if (!PutConversion(out, spec, conversion, &list))
            while (start < p) out.Put(*start++);
    }
    va_end(list);
    return out.Length();
}

template <typename Unit>
size_t Counted(Unit* buffer, size_t count, const Unit* format, va_list args) {
    Output<Unit> out(buffer, count);
    const size_t n = Format(out, format, args);
    out.Terminate();
    return n;
}

template <typename Unit>
int32_t Bounded(Unit* buffer, size_t count, const Unit* format, va_list args) {
    const size_t n = Counted(buffer, count, format, args);
    // A text of exactly count units leaves no room for the terminator and counts as cut. With a
    // count of 0 the answer is therefore -1 even for an empty text.
    return n < count ? int32_t(n) : -1;
}

template <typename Unit>
int32_t Measure(const Unit* format, va_list args) {
    Output<Unit> out(nullptr, 0);
    size_t n = Format(out, format, args);
    return n > size_t(INT32_MAX) ? INT32_MAX : int32_t(n);
}

// Turns the result of a bounded form into a pointer to the terminator. A negative n gives null;
// emptyCounts decides whether an empty text does too.
template <typename Unit>
Unit* EndOf(Unit* buffer, int32_t n, bool emptyCounts) {
    return n > 0 || (n == 0 && emptyCounts) ? buffer + n : nullptr;
}

}  // namespace

int32_t KxUSysVsnprintf(char* buffer, size_t count, const char* format, va_list args) {
    // A null format is treated as an empty one: the result is 0 and the buffer, if it has room,
    // holds an empty text.
    return Bounded(buffer, count, format ? format : "", args);
}

int32_t KxUSysVsnwprintf(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
    return Bounded(buffer, count, format ? format : u"", args);
}

size_t KxUSysVsnprintfCounted(char* buffer, size_t count, const char* format, va_list args) {
    return Counted(buffer, count, format ? format : "", args);
}

size_t KxUSysVsnwprintfCounted(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
    return Counted(buffer, count, format ? format : u"", args);
}

char* KxUSysSnprintf(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = KxUSysVsnprintf(buffer, count, format, args);
    va_end(args);
    return EndOf(buffer, n, false);
}

char16_t* KxUSysSnwprintf(char16_t* buffer, size_t count, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = KxUSysVsnwprintf(buffer, count, format, args);
    va_end(args);
    return EndOf(buffer, n, false);
}

char16_t* KxUSysSwprintf(char16_t* buffer, size_t count, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = KxUSysVsnwprintf(buffer, count, format, args);
    va_end(args);
    return EndOf(buffer, n, true);
}

int32_t KxUSysFormatLength(const char* format, va_list args) {
    return Measure(format ? format : "", args);
}

int32_t KxUSysFormatLengthW(const char16_t* format, va_list args) {
    return Measure(format ? format : u"", args);
}

int32_t KxUSysVWPrintf(const char16_t* format, va_list args) {
    va_list measure;
    // The arguments are walked twice, first to measure and then to write. The first walk gets its
    // own copy, so that args is still at its start for the second.
    va_copy(measure, args);
    const int32_t wideLength = KxUSysFormatLengthW(format, measure);
    va_end(measure);
    std::unique_ptr<char16_t[]> wide(new char16_t[size_t(wideLength) + 1]);
    KxUSysVsnwprintf(wide.get(), size_t(wideLength) + 1, format, args);
    // A UTF-16 unit never takes more than three UTF-8 bytes.
    const size_t capacity = size_t(wideLength) * 3 + 1;
    char small[1024];
    // Up to 1024 bytes the text is converted on the stack; a longer one gets a heap buffer.
    std::unique_ptr<char[]> large(capacity > sizeof small ? new char[capacity] : nullptr);
    char* utf8 = large ? large.get() : small;
    // Goes through this same formatter to turn the wide text into UTF-8. An empty text gives null
    // here, and then nothing is written.
    const char* end = KxUSysSnprintf(utf8, capacity, "%ls", wide.get());
    if (end) std::fwrite(utf8, 1, size_t(end - utf8), stdout);
    std::fflush(stdout);
    // Counts UTF-16 units, not the bytes that went to standard output.
    return wideLength;
}

int32_t KxUSysWPrintf(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = KxUSysVWPrintf(format, args);
    va_end(args);
    return n;
}
