// The C runtime wrappers. One template body serves char and char16_t wherever the two behave
// alike; the wide C library functions are not used because wchar_t is 32 bits here.
#include "runtime/sys_crt.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "runtime/format.h"
#include "runtime/sys_error.h"
#include "runtime/utf8.h"

namespace {

// Null stands for the default of logging and aborting. Atomic, so a hook can be installed while
// another thread reports.
std::atomic<KxUSysInvalidParameterHook> g_invalidParameterHook{nullptr};

template <typename Unit>
size_t UnitCount(const Unit* text) {
    if (!text) return 0;
    const Unit* p = text;
    while (*p) ++p;
    return size_t(p - text);
}

// The limit is tested before the unit is read, so a buffer of max units needs no terminator.
template <typename Unit>
size_t UnitCountN(const Unit* text, size_t max) {
    if (!text) return 0;
    size_t n = 0;
    while (n < max && text[n]) ++n;
    return n;
}

// Goes through unsigned char because plain char may be signed: byte 0xE9 must count as 233, not as
// -23 turned into a huge unsigned number.
inline unsigned AsUnsigned(char c) {
    return static_cast<unsigned char>(c);
}
inline unsigned AsUnsigned(char16_t c) {
    return c;
}

// Only A to Z move, for example 65 to 97; bytes above 127 compare as they are.
inline unsigned Fold(char c) {
    const unsigned u = AsUnsigned(c);
    return u >= 'A' && u <= 'Z' ? u + 32 : u;
}
inline unsigned Fold(char16_t c) {
    return KxUSysToWLower(c);
}

inline int32_t Sign(int64_t d) {
    return d < 0 ? -1 : d > 0 ? 1 : 0;
}

// Compares at most n units; fold selects the case-insensitive form.
template <typename Unit, bool fold>
int32_t Compare(const Unit* a, const Unit* b, size_t n) {
    // Also covers two null pointers, so below this line at most one of them is null.
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned x = fold ? Fold(a[i]) : AsUnsigned(a[i]);
        const unsigned y = fold ? Fold(b[i]) : AsUnsigned(b[i]);
        if (x != y) return Sign(int64_t(x) - int64_t(y));
        // Both units are equal here, so a zero means that both texts end together. This is what
        // stops the callers that pass SIZE_MAX; a text that ends earlier has already differed in
        // the line above.
        if (x == 0) return 0;
    }
    return 0;
}

template <typename Unit>
const Unit* FindUnit(const Unit* text, Unit c) {
    if (!text) return nullptr;
    for (;; ++text) {
        // Compared before the end test, so a search for unit 0 finds the terminator, as strchr
        // does.
        if (*text == c) return text;
        if (!*text) return nullptr;
    }
}

template <typename Unit>
const Unit* FindLastUnit(const Unit* text, Unit c) {
    if (!text) return nullptr;
    const Unit* found = nullptr;
    for (;; ++text) {
        // The same order as in FindUnit: searching for 0 yields the terminator.
        if (*text == c) found = text;
        if (!*text) return found;
    }
}

template <typename Unit>
const Unit* FindText(const Unit* text, const Unit* pattern) {
    // A null text gives null and a null pattern gives the text, both through the same return.
    if (!text || !pattern) return text;
    if (!*pattern) return text;
    const size_t n = UnitCount(pattern);
    // Unit by unit: a text shorter than the pattern ends in a mismatch at its terminator, so
    // nothing past the text is read.
    for (const Unit* p = text; *p; ++p) {
        size_t i = 0;
        while (i < n && p[i] == pattern[i]) ++i;
        if (i == n) return p;
    }
    return nullptr;
}

// The common way out of a failed call. The destination is emptied before the report because the
// default handling does not come back; with a hook that returns, the caller finds an empty text
// and gets null.
template <typename Unit>
Unit* Refuse(Unit* destination, size_t size, const char* function) {
    if (destination && size > 0) destination[0] = 0;
    KxUSysReportInvalidParameter(function);
    return nullptr;
}

// Writes count units of source behind offset units of destination, when that fits in size.
template <typename Unit>
Unit* Place(Unit* destination, size_t size, size_t offset, const Unit* source, size_t count,
            const char* function) {
    // Equality is refused as well, since the terminator needs a unit: with size 4 and offset 0,
    // three units fit and four do not. Nothing is truncated.
    if (offset + count >= size) return Refuse(destination, size, function);
    std::memcpy(destination + offset, source, count * sizeof(Unit));
    destination[offset + count] = 0;
    return destination;
}

template <typename Unit>
Unit* Copy(Unit* destination, size_t size, const Unit* source, size_t count, const char* function) {
    if (!destination || size == 0 || !source) return Refuse(destination, size, function);
    // The source is measured only up to count, so the N forms accept a source without a terminator
    // inside that limit.
    return Place(destination, size, 0, source, UnitCountN(source, count), function);
}

template <typename Unit>
Unit* Concatenate(Unit* destination, size_t size, const Unit* source, size_t count, const char* function) {
    if (!destination || size == 0 || !source) return Refuse(destination, size, function);
    // Bounded by size, so a destination without a terminator is not read past its end; present
    // then equals size and the call is refused.
    const size_t present = UnitCountN(destination, size);
    if (present == size) return Refuse(destination, size, function);
    return Place(destination, size, present, source, UnitCountN(source, count), function);
}

inline bool IsSpaceUnit(char c) {
    return KxUSysIsSpace(static_cast<unsigned char>(c));
}
inline bool IsSpaceUnit(char16_t c) {
    return KxUSysIsWSpace(c);
}

// strtol-style scan: white space, a sign, the base prefix, digits. The magnitude saturates at
// UINT64_MAX with overflow set; end points behind the last digit used, or at text when none.
template <typename Unit>
struct Scan {
    // The sign is kept apart from the magnitude so that one scan serves signed and unsigned
    // targets of both widths; ToSigned and ToUnsigned apply the sign and the range.
    uint64_t magnitude = 0;
    bool negative = false;
    bool overflow = false;
    const Unit* end;
};

template <typename Unit>
Scan<Unit> ScanInteger(const Unit* text, int32_t base) {
    Scan<Unit> scan;
    scan.end = text;
    // The end still equals the text here, which Finish reports as no number; the value converts to
    // 0.
    if (!text || base == 1 || base < 0 || base > 36) return scan;
    const Unit* p = text;
    while (IsSpaceUnit(*p)) ++p;
    if (*p == '-' || *p == '+') scan.negative = *p++ == '-';
    auto digit = [](Unit c) -> int32_t {
        const unsigned u = AsUnsigned(c);
        if (u >= '0' && u <= '9') return int32_t(u - '0');
        if (u >= 'a' && u <= 'z') return int32_t(u - 'a' + 10);
        if (u >= 'A' && u <= 'Z') return int32_t(u - 'A' + 10);
        // Larger than any base, so the digit loop stops at every other unit, the terminator
        // included.
        return 99;
    };
    const Unit* zero = nullptr;
    // Each unit is looked at only after the one before it matched, so a short text such as "0" is
    // not read past its terminator.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        // The prefix is skipped only when a hex digit follows: "0x1F" continues at "1F" and gives
        // 31.
        if (digit(p[2]) < 16) {
            p += 2;
            base = 16;
        } else {
            zero = p + 1;  // "0x" without hex digits reads as the number 0
            if (base == 0) base = 8;
        }
    } else if (base == 0) {
        // The leading 0 is not skipped, so a lone "0" still counts as a digit used; "017" gives
        // 15.
        base = p[0] == '0' ? 8 : 10;
    }
    const Unit* digits = p;
    // Runs on after an overflow, so that the end lies behind the whole number and not in the
    // middle of its digits.
    for (int32_t d; (d = digit(*p)) < base; ++p) {
        // Asks whether magnitude * base + d would pass UINT64_MAX without computing it. In base 10
        // at 1844674407370955161, the digit 5 still fits because the quotient is the same number;
        // for 6 the quotient is one less and the scan saturates.
        if (scan.magnitude > (UINT64_MAX - uint64_t(d)) / uint64_t(base)) {
            scan.overflow = true;
            scan.magnitude = UINT64_MAX;
        } else if (!scan.overflow) {
            scan.magnitude = scan.magnitude * uint64_t(base) + uint64_t(d);
        }
    }
    // For "0xg" the loop has read just the 0, and the end is set to the x.
    if (zero) {
        scan.end = zero;
    } else if (p != digits) {
        // Without a digit the end stays at the text, so blanks or a sign alone are not consumed.
        scan.end = p;
    }
    return scan;
}

// The end is stored on failure too; it then equals the text, so a caller can tell that nothing was
// used.
template <typename Unit>
bool Finish(const Scan<Unit>& scan, const Unit* text, const Unit** end) {
    if (end) *end = scan.end;
    return text && scan.end != text;
}

template <typename Signed, typename Unit>
Signed ToSigned(const Scan<Unit>& scan) {
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<Signed>::max());
    if (scan.negative) {
        // The negative range reaches one further than the positive: for int32_t, 2147483648 is
        // still exact with a minus sign.
        if (scan.overflow || scan.magnitude > kMax + 1) return std::numeric_limits<Signed>::min();
        // Takes 1 off before negating and again afterwards, so the smallest int64_t is reached
        // without signed overflow. Magnitude 0 also works: the unsigned wrap becomes -1, which
        // gives 1 - 1 = 0.
        return Signed(-int64_t(scan.magnitude - 1) - 1);
    }
    if (scan.overflow || scan.magnitude > kMax) return std::numeric_limits<Signed>::max();
    return Signed(scan.magnitude);
}

template <typename Unsigned, typename Unit>
Unsigned ToUnsigned(const Scan<Unit>& scan) {
    // Out of range gives the maximum whatever the sign; the negation below applies only to
    // magnitudes that fit.
    if (scan.overflow || scan.magnitude > uint64_t(std::numeric_limits<Unsigned>::max()))
        return std::numeric_limits<Unsigned>::max();
    const Unsigned value = Unsigned(scan.magnitude);
    // Wraps as strtoul does: "-1" gives 4294967295 for uint32_t.
    return scan.negative ? Unsigned(Unsigned(0) - value) : value;
}

template <typename Unit>
Unit* NumberToText(uint64_t magnitude, bool negative, Unit* buffer, size_t size, int32_t radix,
                   const char* function) {
    if (!buffer || radix < 2 || radix > 36) return Refuse(buffer, size, function);
    // Radix 2 needs the most room, 64 digits for a 64-bit value; a sign comes only with radix 10,
    // which needs far fewer.
    char digits[66];
    size_t n = 0;
    // The body runs once even for 0, which gives "0" instead of an empty text.
    do {
        digits[n++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % uint64_t(radix)];
        magnitude /= uint64_t(radix);
    } while (magnitude);
    if (negative) digits[n++] = '-';
    // The complete length is known before anything is written. For -12, n is 3 and the buffer must
    // have at least 4 units.
    if (n >= size) return Refuse(buffer, size, function);
    // The digits were produced lowest first with the sign last, so they are copied backwards.
    for (size_t i = 0; i < n; ++i) buffer[i] = Unit(digits[n - 1 - i]);
    buffer[n] = 0;
    return buffer;
}

template <typename Signed>
uint64_t Magnitude(Signed value) {
    // Negates in unsigned arithmetic because the smallest value has no positive counterpart:
    // INT32_MIN gives 2147483648.
    return value < 0 ? uint64_t(0) - uint64_t(int64_t(value)) : uint64_t(value);
}

// The size query only measures; the copy refuses a unit above 127.
template <typename To, typename From>
int32_t CopyAscii(To* destination, size_t count, const From* source) {
    if (!source) return -1;
    const size_t n = UnitCount(source);
    // Keeps n + 1, the result with the terminator, within int32_t.
    if (n >= size_t(INT32_MAX)) return -1;
    if (!destination) return int32_t(n + 1);
    if (n >= count) return -1;
    // The bound is inclusive, so the terminator is copied by the same loop. Units before a refused
    // one have been written by then, so after -1 the destination must not be used as text.
    for (size_t i = 0; i <= n; ++i) {
        if (AsUnsigned(source[i]) > 127) return -1;
        destination[i] = To(source[i]);
    }
    return int32_t(n + 1);
}

}  // namespace

KxUSysInvalidParameterHook KxUSysSetInvalidParameterHook(KxUSysInvalidParameterHook hook) {
    // Swapping in one step gives each of several concurrent callers exactly the hook it replaced,
    // which it can then restore.
    return g_invalidParameterHook.exchange(hook);
}

void KxUSysReportInvalidParameter(const char* function) {
    // Loaded once, so the hook that is tested is the one that is called, even if another is
    // installed meanwhile.
    const KxUSysInvalidParameterHook hook = g_invalidParameterHook.load();
    if (hook) {
        hook(function);
        return;
    }
    char line[160];
    KxUSysSnprintf(line, sizeof line, "Invalid parameter passed to %s\n", function ? function : "(null)");
    KxUSysError::Log(line);
    // Reached only without a hook, and after the log line, which would otherwise be lost with the
    // process.
    KxUSysError::Abort();
}

size_t KxUSysStrLen(const char* text) {
    return text ? std::strlen(text) : 0;
}
size_t KxUSysWcsLen(const char16_t* text) {
    return UnitCount(text);
}
size_t KxUSysStrNLen(const char* text, size_t max) {
    return text ? strnlen(text, max) : 0;
}
size_t KxUSysWcsNLen(const char16_t* text, size_t max) {
    return UnitCountN(text, max);
}

int32_t KxUSysStrCmp(const char* a, const char* b) {
    if (a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 to match
    // Compare.
    return Sign(std::strcmp(a, b));
}
int32_t KxUSysWcsCmp(const char16_t* a, const char16_t* b) {
    return Compare<char16_t, false>(a, b, SIZE_MAX);
}
int32_t KxUSysStrNCmp(const char* a, const char* b, size_t n) {
    // With n of 0 two texts are equal, but a null one still sorts first because Compare tests the
    // pointers before counting.
    return Compare<char, false>(a, b, n);
}
int32_t KxUSysWcsNCmp(const char16_t* a, const char16_t* b, size_t n) {
    return Compare<char16_t, false>(a, b, n);
}
int32_t KxUSysStrICmp(const char* a, const char* b) {
    return Compare<char, true>(a, b, SIZE_MAX);
}
int32_t KxUSysWcsICmp(const char16_t* a, const char16_t* b) {
    return Compare<char16_t, true>(a, b, SIZE_MAX);
}
int32_t KxUSysStrNICmp(const char* a, const char* b, size_t n) {
    return Compare<char, true>(a, b, n);
}
int32_t KxUSysWcsNICmp(const char16_t* a, const char16_t* b, size_t n) {
    return Compare<char16_t, true>(a, b, n);
}

const char* KxUSysStrChr(const char* text, int32_t c) {
    return text ? std::strchr(text, c) : nullptr;
}
const char* KxUSysStrRChr(const char* text, int32_t c) {
    return text ? std::strrchr(text, c) : nullptr;
}
const char16_t* KxUSysWcsChr(const char16_t* text, char16_t c) {
    return FindUnit(text, c);
}
const char16_t* KxUSysWcsRChr(const char16_t* text, char16_t c) {
    return FindLastUnit(text, c);
}
const char* KxUSysStrStr(const char* text, const char* pattern) {
    // A null on either side returns text, the same rule as FindText, and keeps nulls away from
    // strstr.
    return text && pattern ? std::strstr(text, pattern) : text;
}
const char16_t* KxUSysWcsStr(const char16_t* text, const char16_t* pattern) {
    return FindText(text, pattern);
}

char* KxUSysStrCpy(char* destination, size_t size, const char* source) {
    // SIZE_MAX leaves the source's terminator as its only limit. The literal name is what the hook
    // receives, so it must stay that of the public function.
    return Copy(destination, size, source, SIZE_MAX, "KxUSysStrCpy");
}
char* KxUSysStrNCpy(char* destination, size_t size, const char* source, size_t count) {
    return Copy(destination, size, source, count, "KxUSysStrNCpy");
}
char* KxUSysStrCat(char* destination, size_t size, const char* source) {
    return Concatenate(destination, size, source, SIZE_MAX, "KxUSysStrCat");
}
char* KxUSysStrNCat(char* destination, size_t size, const char* source, size_t count) {
    // Count limits only what is taken from the source; size covers the whole destination,
    // including the text already there.
    return Concatenate(destination, size, source, count, "KxUSysStrNCat");
}
char16_t* KxUSysWcsCpy(char16_t* destination, size_t size, const char16_t* source) {
    return Copy(destination, size, source, SIZE_MAX, "KxUSysWcsCpy");
}
char16_t* KxUSysWcsNCpy(char16_t* destination, size_t size, const char16_t* source, size_t count) {
    return Copy(destination, size, source, count, "KxUSysWcsNCpy");
}
char16_t* KxUSysWcsCat(char16_t* destination, size_t size, const char16_t* source) {
    return Concatenate(destination, size, source, SIZE_MAX, "KxUSysWcsCat");
}
char16_t* KxUSysWcsNCat(char16_t* destination, size_t size, const char16_t* source, size_t count) {
    return Concatenate(destination, size, source, count, "KxUSysWcsNCat");
}

char* KxUSysStrDup(const char* text) {
    if (!text) return nullptr;
    const size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    // A failed allocation returns null, the same result as a null text.
    if (copy) std::memcpy(copy, text, n);
    return copy;
}

int32_t KxUSysMemCompare(const void* a, const void* b, size_t bytes) {
    // Zero bytes are equal even when a pointer is null, so this test has to come before the null
    // checks.
    if (bytes == 0 || a == b) return 0;
    if (!a) return -1;
    if (!b) return 1;
    return Sign(std::memcmp(a, b, bytes));
}

void* KxUSysMemSet(void* destination, int32_t value, size_t bytes) {
    if (!destination) return nullptr;
    return std::memset(destination, value, bytes);
}

char16_t* KxUSysWMemSet(char16_t* destination, char16_t unit, size_t count) {
    if (!destination) return nullptr;
    // memset repeats a single byte, so a 16-bit unit has to be stored one at a time.
    for (size_t i = 0; i < count; ++i) destination[i] = unit;
    return destination;
}

void* KxUSysMemCopy(void* destination, size_t destinationBytes, const void* source, size_t bytes) {
    // Tested first, so null pointers are accepted when there is nothing to copy.
    if (bytes == 0) return destination;
    if (!destination || !source || destinationBytes < bytes) {
        // Filled before the report, which by default does not return; a caller whose hook returns
        // sees zeros instead of old contents.
        if (destination) std::memset(destination, 0, destinationBytes);
        KxUSysReportInvalidParameter("KxUSysMemCopy");
        return nullptr;
    }
    return std::memcpy(destination, source, bytes);
}

char16_t* KxUSysWMemCopy(char16_t* destination, size_t destinationCount, const char16_t* source,
                         size_t count) {
    if (count == 0) return destination;
    if (!destination || !source || destinationCount < count) {
        // Counts are in units here, so both the fill and the copy scale them to bytes.
        if (destination) std::memset(destination, 0, destinationCount * sizeof(char16_t));
        KxUSysReportInvalidParameter("KxUSysWMemCopy");
        return nullptr;
    }
    return static_cast<char16_t*>(std::memcpy(destination, source, count * sizeof(char16_t)));
}

void* KxUSysMemMove(void* destination, size_t destinationBytes, const void* source, size_t bytes) {
    if (bytes == 0) return destination;
    if (!destination || !source || destinationBytes < bytes) {
        // Nothing is zeroed, so a source that overlaps the destination keeps its contents.
        KxUSysReportInvalidParameter("KxUSysMemMove");
        return nullptr;
    }
    return std::memmove(destination, source, bytes);
}

bool KxUSysStrToLong(const char* text, int32_t* value, const char** end, int32_t base) {
    // Scanned in 64 bits and narrowed afterwards: "3000000000" is read exactly and then saturates
    // to 2147483647. Both value and end may be null.
    const Scan<char> scan = ScanInteger(text, base);
    if (value) *value = ToSigned<int32_t>(scan);
    return Finish(scan, text, end);
}
bool KxUSysStrToULong(const char* text, uint32_t* value, const char** end, int32_t base) {
    const Scan<char> scan = ScanInteger(text, base);
    if (value) *value = ToUnsigned<uint32_t>(scan);
    return Finish(scan, text, end);
}
bool KxUSysStrToInt64(const char* text, int64_t* value, const char** end, int32_t base) {
    const Scan<char> scan = ScanInteger(text, base);
    if (value) *value = ToSigned<int64_t>(scan);
    return Finish(scan, text, end);
}
bool KxUSysStrToUInt64(const char* text, uint64_t* value, const char** end, int32_t base) {
    const Scan<char> scan = ScanInteger(text, base);
    if (value) *value = ToUnsigned<uint64_t>(scan);
    return Finish(scan, text, end);
}
bool KxUSysWcsToLong(const char16_t* text, int32_t* value, const char16_t** end, int32_t base) {
    const Scan<char16_t> scan = ScanInteger(text, base);
    if (value) *value = ToSigned<int32_t>(scan);
    return Finish(scan, text, end);
}

char* KxUSysIToA(int32_t value, char* buffer, size_t size, int32_t radix) {
    // The cast to 32 bits comes before the widening, so -1 in radix 16 gives "ffffffff" and not
    // sixteen digits.
    if (radix != 10) return NumberToText(uint32_t(value), false, buffer, size, radix, "KxUSysIToA");
    return NumberToText(Magnitude(value), value < 0, buffer, size, radix, "KxUSysIToA");
}
char* KxUSysI64ToA(int64_t value, char* buffer, size_t size, int32_t radix) {
    if (radix != 10) return NumberToText(uint64_t(value), false, buffer, size, radix, "KxUSysI64ToA");
    return NumberToText(Magnitude(value), value < 0, buffer, size, radix, "KxUSysI64ToA");
}
char* KxUSysUIToA(uint32_t value, char* buffer, size_t size, int32_t radix) {
    return NumberToText(value, false, buffer, size, radix, "KxUSysUIToA");
}
char* KxUSysUI64ToA(uint64_t value, char* buffer, size_t size, int32_t radix) {
    return NumberToText(value, false, buffer, size, radix, "KxUSysUI64ToA");
}
char16_t* KxUSysIToW(int32_t value, char16_t* buffer, size_t size, int32_t radix) {
    if (radix != 10) return NumberToText(uint32_t(value), false, buffer, size, radix, "KxUSysIToW");
    return NumberToText(Magnitude(value), value < 0, buffer, size, radix, "KxUSysIToW");
}

char* KxUSysDoubleToText(double value, int32_t digits, char* buffer, size_t size) {
    // Size 0 is caught before formatting, and fewer than one digit is raised to one. A false
    // result from the formatter refuses the call, so no partial number is returned.
    if (!buffer || size == 0 || !KxUSysSnprintf(buffer, size, "%.*g", digits < 1 ? 1 : digits, value))
        return Refuse(buffer, size, "KxUSysDoubleToText");
    return buffer;
}

bool KxUSysIsAlpha(int32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool KxUSysIsDigit(int32_t c) {
    return c >= '0' && c <= '9';
}
bool KxUSysIsSpace(int32_t c) {
    // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= 9 && c <= 13);
}

bool KxUSysIsAscii(const char* text) {
    if (!text) return true;
    for (; *text; ++text) {
        if (AsUnsigned(*text) >= 0x80) return false;
    }
    return true;
}

int32_t KxUSysAsciiToWide(char16_t* destination, size_t count, const char* source) {
    return CopyAscii(destination, count, source);
}
int32_t KxUSysWideToAscii(char* destination, size_t count, const char16_t* source) {
    return CopyAscii(destination, count, source);
}

int32_t KxUSysMbToWide(char16_t* destination, size_t count, const char* source) {
    if (!source) return -1;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
    const size_t n = std::strlen(source);
    size_t units = 0;
    for (size_t i = 0; i < n;) {
        const KxUUtf8Step step = KxUUtf8DecodeRaw(p + i, n - i);
        // Surrogate values are rejected on their own, so the output holds surrogates only as pairs
        // made below.
        if (!step.valid || KxUIsHighSurrogate(step.value) || KxUIsLowSurrogate(step.value)) return -1;
        i += step.consumed;
        const size_t width = step.value > 0xFFFF ? 2 : 1;
        if (destination) {
            // The comparison leaves a unit for the terminator and keeps a pair whole: one
            // character above U+FFFF needs a count of at least 3.
            if (units + width >= count) return -1;
            if (width == 2) {
                destination[units] = KxUHighSurrogateOf(step.value);
                destination[units + 1] = KxULowSurrogateOf(step.value);
            } else {
                destination[units] = char16_t(step.value);
            }
        }
        // Counted with or without a destination, so the measuring call returns the size that the
        // writing call needs.
        units += width;
    }
    if (units >= size_t(INT32_MAX)) return -1;
    if (destination) {
        // Matters for an empty text, where the loop made no check: with a count of 0 there is no
        // room even for the terminator.
        if (units >= count) return -1;
        destination[units] = 0;
    }
    return int32_t(units + 1);
}

int32_t KxUSysWideToMb(char* destination, size_t count, const char16_t* source) {
    if (!source) return -1;
    size_t bytes = 0;
    for (size_t i = 0; source[i];) {
        uint32_t value = source[i++];
        // The unit behind a high surrogate exists at least as the terminator, which is no low
        // surrogate, so a text ending in half a pair is not read past its end.
        if (KxUIsHighSurrogate(value) && KxUIsLowSurrogate(source[i])) {
            value = KxUJoinSurrogates(value, source[i++]);
        } else if (KxUIsHighSurrogate(value) || KxUIsLowSurrogate(value)) {
            value = 0xFFFD;
        }
        char encoded[4];
        const uint32_t width = KxUUtf8Encode(value, encoded);
        if (destination) {
            // Tested for the whole sequence before copying, so no character is written in part.
            if (bytes + width >= count) return -1;
            std::memcpy(destination + bytes, encoded, width);
        }
        bytes += width;
    }
    if (bytes >= size_t(INT32_MAX)) return -1;
    if (destination) {
        // As in KxUSysMbToWide, this catches an empty text with a count of 0.
        if (bytes >= count) return -1;
        destination[bytes] = 0;
    }
    return int32_t(bytes + 1);
}
