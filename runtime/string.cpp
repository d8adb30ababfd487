// The string objects. One template body serves both unit widths; the public classes only forward.
#include "runtime/string.h"

#include <cmath>
#include <cstring>

#include "runtime/format.h"
#include "runtime/memory.h"
#include "runtime/sys_crt.h"
#include "runtime/sys_error.h"
#include "runtime/sys_locale.h"

namespace {

KxUComponent g_string_component;

// Above this many units Format gives up and keeps the cut text.
constexpr int32_t kFormatCap = 0x6400000;

// Counts units up to the zero, not characters: a surrogate pair counts as two. The text must not
// be null.
template <typename Unit>
int32_t UnitLength(const Unit* text) {
    const Unit* p = text;
    while (*p) ++p;
    return int32_t(p - text);
}

// The two overloads let the shared bodies pick the printf of their unit width. Callers take a
// count below the buffer size as a fit and anything else as cut text.
size_t Print(char* buffer, size_t count, const char* format, va_list args) {
    return KxUSysVsnprintfCounted(buffer, count, format, args);
}

size_t Print(char16_t* buffer, size_t count, const char16_t* format, va_list args) {
    return KxUSysVsnwprintfCounted(buffer, count, format, args);
}

// The casts matter because a plain char may be negative, which character class functions do not
// accept.
bool IsSpaceUnit(char c, bool ascii) {
    return ascii ? KxUIsSpace(static_cast<unsigned char>(c)) : KxUSysIsSpace(static_cast<unsigned char>(c));
}

// Takes the flag only so that the shared Trim can call either overload; wide units have one test.
bool IsSpaceUnit(char16_t c, bool) {
    return KxUSysIsWSpace(c);
}

// Bytes from 0x80 up are dropped, so the multi-byte characters of a UTF-8 text vanish whole. 0x7F
// is kept.
bool KeepStripped(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u == '\t' || u == '\n' || u == '\r' || (u >= 0x20 && u <= 0x7F);
}

// Has no upper limit, unlike the narrow version: just the control units below 0x20 other than tab,
// line feed and carriage return go.
bool KeepStripped(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\r' || c >= 0x20;
}

}  // namespace

// The three fields of either string kind, operated on by the shared bodies.
struct KxUStringAccess {
    // The unit type is read off the data pointer: char for KxUString8, char16_t for KxUString.
    template <typename S>
    using UnitOf = std::remove_pointer_t<decltype(S::m_data)>;

    // Returns the string to the null state, which differs from empty: no buffer at all. The size
    // handed back is computed from m_capacity, so that field must always match the real block.
    template <typename S>
    static void Free(S& s) {
        if (s.m_data) KxUMemory::Free(s.m_data, size_t(s.m_capacity) * sizeof(UnitOf<S>), 1);
        s.m_data = nullptr;
        s.m_length = 0;
        s.m_capacity = 0;
    }

    // Makes room for n units plus the zero and keeps the text and m_length. A negative n asks
    // merely for some buffer. On failure the string ends up null, so callers must test m_data
    // afterwards.
    template <typename S>
    static void Reserve(S& s, int32_t n) {
        using Unit = UnitOf<S>;
        // The capacity includes the zero's place, so a capacity of 8 serves n up to 7.
        if (s.m_data && (n < 0 || n < s.m_capacity)) return;
        if (n < 0) n = 0;
        const bool hadBuffer = s.m_data != nullptr;
        // Goes in as the old size and comes back as the rounded one, from which the new capacity
        // is taken.
        size_t bytes = size_t(s.m_capacity) * sizeof(Unit);
        void* block = KxUMemory::ReallocRounded(s.m_data, &bytes, (size_t(n) + 1) * sizeof(Unit), 1);
        if (!block) {
            // The old buffer would be lost with the pointer: it goes too.
            KxUMemory::Free(s.m_data, size_t(s.m_capacity) * sizeof(Unit), 1);
            s.m_data = nullptr;
            s.m_length = 0;
            s.m_capacity = 0;
            return;
        }
        s.m_data = static_cast<Unit*>(block);
        s.m_capacity = int32_t(bytes / sizeof(Unit));
        // With an old buffer, n is at least the old capacity here, so this zero lands behind the
        // kept text and cannot cut it.
        s.m_data[n] = 0;
        s.m_data[s.m_capacity - 1] = 0;
        // A fresh block has undefined content; this makes it read as an empty text.
        if (!hadBuffer) s.m_data[0] = 0;
    }

    template <typename S>
    static UnitOf<S>* SetEmpty(S& s) {
        // The smallest buffer is four bytes: 4 / 1 - 1 = 3 narrow units or 4 / 2 - 1 = 1 wide
        // unit, plus the zero.
        if (!s.m_data) Reserve(s, int32_t(4 / sizeof(UnitOf<S>)) - 1);
        if (!s.m_data) return nullptr;
        s.m_data[0] = 0;
        s.m_length = 0;
        return s.m_data;
    }

    // Call this after writing directly into the buffer, to bring m_length back in line. A negative
    // n means: look for the zero.
    template <typename S>
    static void ReleaseBuffer(S& s, int32_t n) {
        if (!s.m_data) {
            s.m_length = 0;
            return;
        }
        if (n < 0) {
            n = 0;
            while (n < s.m_capacity && s.m_data[n]) ++n;
        }
        // Leaves room for the zero. With capacity 4 and no zero found, the search ends at 4, n
        // becomes 3 and the last unit is overwritten.
        if (n > s.m_capacity - 1) n = s.m_capacity - 1;
        s.m_data[n] = 0;
        s.m_length = n;
    }

    template <typename S>
    static void Swap(S& a, S& b) {
        std::swap(a.m_data, b.m_data);
        std::swap(a.m_length, b.m_length);
        std::swap(a.m_capacity, b.m_capacity);
    }

    template <typename S>
    static void AssignN(S& s, const UnitOf<S>* text, int32_t n) {
        // Assigning the string's own buffer changes nothing, even when n is shorter than the text;
        // Mid has its own path for that reason.
        if (text == s.m_data && text) return;
        if (!text) {
            Free(s);
            return;
        }
        if (n < 0) n = 0;
        // Freeing first saves copying text that is about to be replaced. A piece of the string's
        // own text is shorter than the capacity, so it does not come this way.
        if (n >= s.m_capacity) {
            Free(s);
            Reserve(s, n);
            if (!s.m_data) return;
        }
        // The source may be a later part of this same buffer, so the ranges can overlap.
        std::memmove(s.m_data, text, size_t(n) * sizeof(UnitOf<S>));
        s.m_data[n] = 0;
        s.m_length = n;
    }

    // Takes the half-open range from start to end. A range that does not fit gives an empty text
    // and is not clamped: with length 5, 2 to 5 copies three units but 2 to 6 copies none. A null
    // text makes the target null.
    template <typename S>
    static void AssignSubstring(const UnitOf<S>* text, int32_t start, int32_t end, int32_t length,
                                S* target) {
        if (!text) {
            Free(*target);
        } else if (start < 0 || end > length || start >= end) {
            SetEmpty(*target);
        } else {
            AssignN(*target, text + start, end - start);
        }
    }

    // Cuts in place when the target is the string itself. Going through AssignN would fail for
    // start 0, where the source equals the buffer and AssignN returns without shortening anything.
    template <typename S>
    static void Mid(S& s, int32_t start, int32_t end, int32_t length, S* target) {
        if (target != &s || !s.m_data || start < 0 || end > length || start >= end) {
            AssignSubstring(s.m_data, start, end, length, target);
            return;
        }
        std::memmove(s.m_data, s.m_data + start, size_t(end - start) * sizeof(UnitOf<S>));
        s.m_length = end - start;
        s.m_data[s.m_length] = 0;
    }

    // The position must lie within the buffer. Writing a zero ends the text there, so the length
    // is measured again.
    template <typename S>
    static void SetAt(S& s, int32_t position, UnitOf<S> c) {
        s.m_data[position] = c;
        if (c == 0) s.m_length = UnitLength(s.m_data);
    }

    // Text taken from the string itself stays valid when the buffer moves.
    template <typename S>
    static void AppendN(S& s, const UnitOf<S>* text, int32_t n) {
        // Nothing to add leaves the string untouched, even a null one.
        if (!text || n <= 0) return;
        // Remembered as an offset, because Reserve may move the block and leave text pointing into
        // the old one.
        const bool own = s.m_data && text >= s.m_data && text < s.m_data + s.m_capacity;
        const ptrdiff_t offset = own ? text - s.m_data : 0;
        Reserve(s, s.m_length + n + 1);
        if (!s.m_data) return;
        if (own) text = s.m_data + offset;
        std::memcpy(s.m_data + s.m_length, text, size_t(n) * sizeof(UnitOf<S>));
        s.m_length += n;
        s.m_data[s.m_length] = 0;
    }

    // A zero unit is stored and counted in m_length like any other.
    template <typename S>
    static void AppendChar(S& s, UnitOf<S> c) {
        Reserve(s, s.m_length + 2);
        if (!s.m_data) return;
        s.m_data[s.m_length++] = c;
        s.m_data[s.m_length] = 0;
    }

    // Does not grow the buffer: text that does not fit is cut and -1 returned. Without a buffer
    // the capacity is 0, so the result is -1 too.
    template <typename S>
    static int32_t VFormatInBuffer(S& s, const UnitOf<S>* format, va_list args) {
        const size_t n = Print(s.m_data, size_t(s.m_capacity), format, args);
        if (s.m_data) s.m_length = UnitLength(s.m_data);
        return n < size_t(s.m_capacity) ? int32_t(n) : -1;
    }

    // Grows to the size class the text needs (the one that growing class by class would reach),
    // but never beyond the first class above the cap.
    template <typename S>
    static int32_t VFormat(S& s, const UnitOf<S>* format, va_list args) {
        // A null format gives a null string and 0, whereas running out of memory gives -1.
        if (!format) {
            Free(s);
            return 0;
        }
        // Starts with room for at least 100 units. The old text is given up here or overwritten
        // below, so the arguments must not point into this string.
        if (!s.m_data || s.m_capacity < 101) {
            Free(s);
            Reserve(s, 100);
            if (!s.m_data) return -1;
            s.m_data[100] = 0;
        }
        for (;;) {
            va_list attempt;
            // Printing uses up a va_list, and the loop may print again, so each pass works on a
            // copy.
            va_copy(attempt, args);
            const size_t n = Print(s.m_data, size_t(s.m_capacity), format, attempt);
            va_end(attempt);
            s.m_length = UnitLength(s.m_data);
            if (n < size_t(s.m_capacity)) return s.m_length;
            if (s.m_capacity > kFormatCap) return -1;
            // With capacity 101 and a count of 250, this reserves at least 251 units and the
            // second pass fits. A count above the cap reserves the cap, which makes the capacity
            // exceed it, so another miss ends the loop with -1.
            Reserve(s, n <= size_t(kFormatCap) ? int32_t(n) : kFormatCap);
            if (!s.m_data) return -1;
        }
    }

    template <typename S>
    static void VAppendFormat(S& s, const UnitOf<S>* format, va_list args) {
        if (!format) return;
        // Formatting aside lets the arguments point into s, and a failed format leaves s as it
        // was.
        S scratch;
        if (VFormat(scratch, format, args) < 0) return;
        AppendN(s, scratch.m_data, scratch.m_length);
    }

    // Formats one double with an ASCII format.
    template <typename S>
    static int32_t FormatNumber(S& s, double value, const char* narrow) {
        using Unit = UnitOf<S>;
        // The format must have the string's own unit width, so it is widened one unit at a time.
        // Callers build it in a buffer of 40, hence the same size.
        Unit format[40];
        for (size_t i = 0; i < 40; ++i) {
            format[i] = Unit(narrow[i]);
            if (!narrow[i]) break;
        }
        return Formatted(s, format, value);
    }

    // Exists to turn a plain argument into the va_list that VFormat wants.
    template <typename S>
    static int32_t Formatted(S& s, const UnitOf<S>* format, ...) {
        va_list args;
        va_start(args, format);
        const int32_t n = VFormat(s, format, args);
        va_end(args);
        return n;
    }

    template <typename S>
    static int32_t FormatFixed(S& s, double value, int32_t precision, int32_t width) {
        char format[40];
        // The doubled percent sign prints one: width 8 and precision 3 give "%8.3f".
        KxUSysSnprintf(format, sizeof format, "%%%d.%df", width, precision);
        return FormatNumber(s, value, format);
    }

    // With extend, a value too small to show at the given precision gets more decimals. Magnitudes
    // up to 1e-14 are left alone, so zero does not grow a tail, and so are precisions of 10 or
    // more.
    template <typename S>
    static int32_t FormatDouble(S& s, double value, int32_t precision, bool extend) {
        int32_t q = precision;
        bool increased = false;
        const double magnitude = std::fabs(value);
        if (extend && magnitude > 1e-14 && precision < 20 - precision) {
            double bound = 0.1;
            for (int32_t i = 0; i < precision; ++i) bound *= 0.1;
            // For 0.0004 at precision 2 the bound starts at 0.001. One step gives q = 3 and a
            // bound of 0.0001, which the value exceeds.
            while (magnitude < bound && q < 20 - precision) {
                ++q;
                bound *= 0.1;
                increased = true;
            }
        }
        // Continuing that example, 3 + 2 = 5 decimals print "0.00040".
        const int32_t used = increased ? q + precision : precision;
        char format[40];
        KxUSysSnprintf(format, sizeof format, "%%.%df", used);
        int32_t n = FormatNumber(s, value, format);
        if (increased && s.m_data) {
            // Takes off at most precision zeros, so at least q decimals remain: "0.00040" becomes
            // "0.0004" and the 4 stops the loop.
            for (int32_t removed = 0; removed < precision && s.m_length > 0; ++removed) {
                if (s.m_data[s.m_length - 1] != '0') break;
                s.m_data[s.m_length - 1] = 0;
                s.m_length = UnitLength(s.m_data);
            }
            n = s.m_length;
        }
        return n;
    }

    // A new buffer of at least the new text's size (and no smaller than the old buffer) replaces the
    // old one, so that shrinking never costs a reallocation later.
    template <typename S>
    static void Rebuild(S& s, int32_t newLength, S& fresh) {
        Reserve(fresh, newLength > s.m_capacity - 1 ? newLength : s.m_capacity - 1);
        if (fresh.m_data) fresh.m_data[0] = 0;
    }

    // Returns true only after a replacement. An empty pattern, a position outside the text, no
    // match, a result that is too long or a lack of memory all return false with s unchanged.
    template <typename S>
    static bool ReplaceFrom(S& s, const UnitOf<S>* pattern, const UnitOf<S>* replacement, int32_t position,
                            bool all) {
        using Unit = UnitOf<S>;
        if (!pattern || !*pattern || position < 0 || position >= s.m_length || !s.m_data[position])
            return false;
        const int32_t patternLength = UnitLength(pattern);
        const int32_t replacementLength = replacement ? UnitLength(replacement) : 0;
        // Searches within m_length, so a match cannot run past the end.
        auto find = [&](int32_t from) -> int32_t {
            for (int32_t i = from; i + patternLength <= s.m_length; ++i) {
                if (s.m_data[i] == pattern[0] &&
                    std::memcmp(s.m_data + i, pattern, size_t(patternLength) * sizeof(Unit)) == 0)
                    return i;
            }
            return -1;
        };
        const int32_t first = find(position);
        if (first < 0) return false;
        // Counting the matches first sizes the new buffer for every replacement, not just one.
        int64_t matches = 1;
        if (all) {
            // Resumes behind the whole match, so matches do not overlap: "aa" is found once in
            // "aaa" and twice in "aaaa".
            for (int32_t at = find(first + patternLength); at >= 0; at = find(at + patternLength)) ++matches;
        }
        // Computed in 64 bits so that many long replacements cannot wrap. Three matches of length
        // 2 replaced by 5 units in a text of 10 give 10 + 3 * 3 = 19.
        const int64_t newLength = int64_t(s.m_length) + matches * (replacementLength - patternLength);
        if (newLength >= INT32_MAX) return false;
        S fresh;
        Rebuild(s, int32_t(newLength), fresh);
        if (!fresh.m_data) return false;
        int32_t from = 0;
        for (int32_t at = first, left = int32_t(matches); left > 0; --left) {
            AppendN(fresh, s.m_data + from, at - from);
            // A null replacement has length 0 and appends nothing, which deletes the match.
            AppendN(fresh, replacement, replacementLength);
            from = at + patternLength;
            if (left > 1) at = find(from);
        }
        AppendN(fresh, s.m_data + from, s.m_length - from);
        // Until here s is intact, so pattern and replacement may point into it. The old buffer
        // leaves with fresh.
        Swap(s, fresh);
        return true;
    }

    // Replaces the half-open range, which must satisfy 0 <= start <= end <= m_length. Putting "X"
    // over 2 to 4 of "abcdef" gives "abXef". If the new buffer cannot be had, s stays as it was.
    template <typename S>
    static void ReplaceRange(S& s, int32_t start, int32_t end, const UnitOf<S>* text) {
        const int32_t textLength = text ? UnitLength(text) : 0;
        S fresh;
        Rebuild(s, s.m_length - (end - start) + textLength, fresh);
        if (!fresh.m_data) return;
        AppendN(fresh, s.m_data, start);
        AppendN(fresh, text, textLength);
        AppendN(fresh, s.m_data + end, s.m_length - end);
        Swap(s, fresh);
    }

    template <typename S>
    static void Trim(S& s, bool left, bool right, bool ascii) {
        if (!s.m_data) return;
        int32_t begin = 0;
        int32_t end = s.m_length;
        // The right side goes first, so a text of nothing but spaces ends with end at 0 and the
        // left scan has nothing to do.
        if (right) {
            while (end > 0 && IsSpaceUnit(s.m_data[end - 1], ascii)) --end;
        }
        if (left) {
            while (begin < end && IsSpaceUnit(s.m_data[begin], ascii)) ++begin;
        }
        std::memmove(s.m_data, s.m_data + begin, size_t(end - begin) * sizeof(UnitOf<S>));
        s.m_length = end - begin;
        s.m_data[s.m_length] = 0;
    }

    template <typename S>
    static void AssignStripped(S& s, const UnitOf<S>* text) {
        if (!text) {
            Free(s);
            return;
        }
        // Filtering into a second buffer lets text point into s. Its full length is an upper
        // bound, as units are dropped but not added.
        S fresh;
        const int32_t n = UnitLength(text);
        Reserve(fresh, n);
        if (!fresh.m_data) return;
        int32_t kept = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (KeepStripped(text[i])) fresh.m_data[kept++] = text[i];
        }
        fresh.m_data[kept] = 0;
        fresh.m_length = kept;
        Swap(s, fresh);
    }

    static void TrimRightChars(KxUString& s, const char16_t* set) {
        if (!s.m_data || !set) return;
        // The last test stops at a zero unit inside m_length, even where the search would match
        // the zero that ends set.
        while (s.m_length > 0 && KxUSysWcsChr(set, s.m_data[s.m_length - 1]) && s.m_data[s.m_length - 1])
            s.m_data[--s.m_length] = 0;
    }

    // Turns wide text into printable ASCII. The slash introduces escapes, so a real one is
    // doubled; a unit outside 0x20 to 0x7E becomes a slash and four hex digits, U+00E9 giving
    // "/00E9". A surrogate pair yields two escapes.
    static void FromWideEscaped(const char16_t* text, KxUString8* target) {
        if (!text) {
            Free(*target);
            return;
        }
        SetEmpty(*target);
        // Merely a lower bound, one character per unit; the appends grow the buffer when escapes
        // need more.
        Reserve(*target, UnitLength(text));
        for (; *text; ++text) {
            const char16_t u = *text;
            if (u == u'/') {
                AppendN(*target, "//", 2);
            } else if (u >= 0x20 && u <= 0x7E) {
                AppendChar(*target, char(u));
            } else {
                char escaped[8];
                KxUSysSnprintf(escaped, sizeof escaped, "/%04X", unsigned(u));
                // A 16-bit unit fills exactly four digits, so the escape is always five
                // characters.
                AppendN(*target, escaped, 5);
            }
        }
    }
};

void KxUString::Init() {
    if (!KxUComponent::Init(&g_string_component, "KxUString")) return;
    KxUSysError::Init();
    KxUMemory::Init();
}

// Shuts down in the reverse order of Init, memory before errors.
void KxUString::Term() {
    if (!KxUComponent::Term(&g_string_component)) return;
    KxUMemory::Terminate();
    KxUSysError::Term();
}

int32_t KxUString::IsInitialised() {
    return g_string_component.initCount;
}

KxUString::KxUString(double value, int32_t precision, bool extend) {
    FormatDouble(value, precision, extend);
}
KxUString::~KxUString() {
    KxUStringAccess::Free(*this);
}
void KxUString::Reserve(int32_t n) {
    KxUStringAccess::Reserve(*this, n);
}
char16_t* KxUString::SetEmpty() {
    return KxUStringAccess::SetEmpty(*this);
}
void KxUString::ReleaseBuffer(int32_t n) {
    KxUStringAccess::ReleaseBuffer(*this, n);
}
void KxUString::Swap(KxUString& other) {
    KxUStringAccess::Swap(*this, other);
}
// A null text makes the string null, not empty.
void KxUString::Assign(const char16_t* text) {
    AssignN(text, text ? UnitLength(text) : 0);
}
void KxUString::AssignN(const char16_t* text, int32_t n) {
    KxUStringAccess::AssignN(*this, text, n);
}
// Works on text and target alone; the string it is called on is not used.
void KxUString::AssignSubstring(const char16_t* text, int32_t start, int32_t end, KxUString* target) {
    KxUStringAccess::AssignSubstring(text, start, end, text ? UnitLength(text) : 0, target);
}
void KxUString::Mid(int32_t start, int32_t end, KxUString* target) {
    // Measures up to the first zero and not by m_length, so units behind an embedded zero are out
    // of range here.
    KxUStringAccess::Mid(*this, start, end, m_data ? UnitLength(m_data) : 0, target);
}
void KxUString::SetAt(int32_t position, const char16_t& c) {
    KxUStringAccess::SetAt(*this, position, c);
}
void KxUString::Append(const char16_t* text) {
    AppendN(text, text ? UnitLength(text) : 0);
}
void KxUString::AppendN(const char16_t* text, int32_t n) {
    KxUStringAccess::AppendN(*this, text, n);
}
void KxUString::AppendChar(char16_t c) {
    KxUStringAccess::AppendChar(*this, c);
}
void KxUString::AppendFormat(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    KxUStringAccess::VAppendFormat(*this, format, args);
    va_end(args);
}
int32_t KxUString::VFormat(const char16_t* format, va_list args) {
    return KxUStringAccess::VFormat(*this, format, args);
}
int32_t KxUString::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = VFormat(format, args);
    va_end(args);
    return n;
}
int32_t KxUString::VFormatInBuffer(const char16_t* format, va_list args) {
    return KxUStringAccess::VFormatInBuffer(*this, format, args);
}
int32_t KxUString::FormatFixed(double value, int32_t precision, int32_t width) {
    return KxUStringAccess::FormatFixed(*this, value, precision, width);
}
int32_t KxUString::FormatDouble(double value, int32_t precision, bool extend) {
    return KxUStringAccess::FormatDouble(*this, value, precision, extend);
}
void KxUString::FromThousandSeparator() {
    char16_t separator[6];
    KxUSysLocale::GetThousandsSeparator(separator, 6);
    // Guarantees an end for Assign, even if the separator filled the whole array.
    separator[5] = 0;
    Assign(separator);
}
bool KxUString::Replace(const char16_t* pattern, const char16_t* replacement, bool all) {
    return ReplaceFrom(pattern, replacement, 0, all);
}
bool KxUString::ReplaceFrom(const char16_t* pattern, const char16_t* replacement, int32_t position,
                            bool all) {
    return KxUStringAccess::ReplaceFrom(*this, pattern, replacement, position, all);
}
void KxUString::ReplaceRange(int32_t start, int32_t end, const char16_t* text) {
    KxUStringAccess::ReplaceRange(*this, start, end, text);
}
// The final false is a dummy, since the wide space test ignores it.
void KxUString::Trim() {
    KxUStringAccess::Trim(*this, true, true, false);
}
void KxUString::TrimLeft() {
    KxUStringAccess::Trim(*this, true, false, false);
}
void KxUString::TrimRight() {
    KxUStringAccess::Trim(*this, false, true, false);
}
void KxUString::TrimRightChars(const char16_t* set) {
    KxUStringAccess::TrimRightChars(*this, set);
}
void KxUString::AssignStripped(const char16_t* text) {
    KxUStringAccess::AssignStripped(*this, text);
}

KxUString8::~KxUString8() {
    KxUStringAccess::Free(*this);
}
void KxUString8::Reserve(int32_t n) {
    KxUStringAccess::Reserve(*this, n);
}
char* KxUString8::SetEmpty() {
    return KxUStringAccess::SetEmpty(*this);
}
void KxUString8::ReleaseBuffer(int32_t n) {
    KxUStringAccess::ReleaseBuffer(*this, n);
}
void KxUString8::Swap(KxUString8& other) {
    KxUStringAccess::Swap(*this, other);
}
void KxUString8::Assign(const char* text) {
    AssignN(text, text ? int32_t(std::strlen(text)) : 0);
}
void KxUString8::AssignN(const char* text, int32_t n) {
    KxUStringAccess::AssignN(*this, text, n);
}
void KxUString8::AssignSubstring(const char* text, int32_t start, int32_t end, KxUString8* target) {
    KxUStringAccess::AssignSubstring(text, start, end, text ? int32_t(std::strlen(text)) : 0, target);
}
void KxUString8::Mid(int32_t start, int32_t end, KxUString8* target) {
    // Checks the range against m_length, unlike the wide version, so units behind an embedded zero
    // can be reached.
    KxUStringAccess::Mid(*this, start, end, m_length, target);
}
void KxUString8::SetAt(int32_t position, const char& c) {
    KxUStringAccess::SetAt(*this, position, c);
}
void KxUString8::Append(const char* text) {
    AppendN(text, text ? int32_t(std::strlen(text)) : 0);
}
void KxUString8::AppendN(const char* text, int32_t n) {
    KxUStringAccess::AppendN(*this, text, n);
}
void KxUString8::AppendChar(char c) {
    KxUStringAccess::AppendChar(*this, c);
}
void KxUString8::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    KxUStringAccess::VAppendFormat(*this, format, args);
    va_end(args);
}
int32_t KxUString8::VFormat(const char* format, va_list args) {
    return KxUStringAccess::VFormat(*this, format, args);
}
int32_t KxUString8::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t n = VFormat(format, args);
    va_end(args);
    return n;
}
int32_t KxUString8::VFormatInBuffer(const char* format, va_list args) {
    return KxUStringAccess::VFormatInBuffer(*this, format, args);
}
int32_t KxUString8::FormatFixed(double value, int32_t precision, int32_t width) {
    return KxUStringAccess::FormatFixed(*this, value, precision, width);
}
int32_t KxUString8::FormatDouble(double value, int32_t precision, bool extend) {
    return KxUStringAccess::FormatDouble(*this, value, precision, extend);
}
bool KxUString8::Replace(const char* pattern, const char* replacement, bool all) {
    return ReplaceFrom(pattern, replacement, 0, all);
}
bool KxUString8::ReplaceFrom(const char* pattern, const char* replacement, int32_t position, bool all) {
    return KxUStringAccess::ReplaceFrom(*this, pattern, replacement, position, all);
}
void KxUString8::ReplaceRange(int32_t start, int32_t end, const char* text) {
    KxUStringAccess::ReplaceRange(*this, start, end, text);
}
// With ascii set, KxUIsSpace decides what a space is, otherwise KxUSysIsSpace.
void KxUString8::Trim(bool ascii) {
    KxUStringAccess::Trim(*this, true, true, ascii);
}
void KxUString8::TrimLeft(bool ascii) {
    KxUStringAccess::Trim(*this, true, false, ascii);
}
void KxUString8::TrimRight(bool ascii) {
    KxUStringAccess::Trim(*this, false, true, ascii);
}
void KxUString8::AssignStripped(const char* text) {
    KxUStringAccess::AssignStripped(*this, text);
}
void KxUString8::FromWideEscaped(const char16_t* text, KxUString8* target) {
    KxUStringAccess::FromWideEscaped(text, target);
}
