/*
 * Checks the formatter through its public functions, in 8-bit and UTF-16 form. Narrow and Wide
 * wrap the bounded functions and return the text as a string, while Vsn and Length expose the
 * returned numbers. Standard formats are compared with what the C library prints for the same
 * value; the engine's own dialect, width conversion, cutting and unknown conversions are compared
 * with literal results. Locale and standard output need surroundings of their own, so one test
 * switches the thread's locale and another runs in a child process.
 */
#include "runtime/format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "testing/child_process.h"
#include "testing/thread_locale.h"

namespace format_test {

namespace {

// Formats into a fixed buffer and fails the test if the text does not fit, which shows as -1. Even
// then the buffer is terminated, so the string returned is well formed.
std::string Narrow(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int32_t n = KxUSysVsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    EXPECT_GE(n, 0);
    return buffer;
}

std::u16string Wide(const char16_t* format, ...) {
    char16_t buffer[512];
    va_list args;
    va_start(args, format);
    // The count is in units, so it is 512 and not sizeof buffer, which would be twice that.
    const int32_t n = KxUSysVsnwprintf(buffer, 512, format, args);
    va_end(args);
    EXPECT_GE(n, 0);
    return buffer;
}

// Copies each char into one char16_t, which is right for ASCII alone; the formats and results
// passed here keep to that.
std::u16string Widen(const char* ascii) {
    return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii));
}

// Formats whose meaning is the same in the C library: both targets must print what glibc prints.
TEST(KxUSysFormat, AgreesWithTheCLibraryOnStandardFormats) {
    struct IntCase {
        const char* format;
        int value;
    };
    // The cases include sign, zero fill and precision together, the special treatment of zero
    // ("%.0d" prints nothing, "%#x" no prefix) and arguments too large for their size, such as
    // 70000 under "%hd", which prints 4464.
    const IntCase ints[] = {
        {"%d", -42},    {"%5d|", 42},    {"%-5d|", 42},  {"%+d", 42},    {"% d", 42},      {"%05d", -42},
        {"%.3d", 7},    {"%.0d", 0},     {"%8.3d", -7},  {"%x", 255},    {"%#x", 255},     {"%#x", 0},
        {"%X", 0xBEEF}, {"%#X", 0xBEEF}, {"%o", 8},      {"%#o", 8},     {"%#o", 0},       {"%u", 3},
        {"%i", -1},     {"%c", 'z'},     {"%3c|", 'z'},  {"%-3c|", 'z'}, {"%+05d", 42},    {"%-+5d|", 42},
        {"%#.3o", 8},   {"%hhd", 300},   {"%hd", 70000}, {"%hhu", 511},  {"%hx", 0x12345},
    };
    for (const IntCase& c : ints) {
        // Names the format in a failure message, since all cases share the same lines below.
        SCOPED_TRACE(c.format);
        char expected[128];
        std::snprintf(expected, sizeof expected, c.format, c.value);
        EXPECT_EQ(Narrow(c.format, c.value), expected);
        EXPECT_EQ(Wide(Widen(c.format).c_str(), c.value), Widen(expected));
    }
    struct DoubleCase {
        const char* format;
        double value;
    };
    // "%#.0f", "%a" and "%A" go through the C library inside the formatter, the rest through
    // std::to_chars. 1e300 * 1e10 overflows to infinity, and 2.5 and 5.5 are ties that round to
    // the even digit, giving "+2" and "6e+00".
    const DoubleCase doubles[] = {
        {"%f", 1.5},    {"%.3f", 3.14159},  {"%10.2f|", -2.5},    {"%-10.2f|", 2.5},
        {"%+.0f", 2.5}, {"%#.0f", 3.0},     {"%e", 12345.678},    {"%.2E", 0.000123},
        {"%g", 0.0001}, {"%G", 1e20},       {"%.17g", 0.1},       {"%a", 1.0},
        {"%A", -0.5},   {"%010.3f", -1.25}, {"%F", 1e300 * 1e10}, {"%f", -(1e300 * 1e10)},
        {"%.0e", 5.5},  {"% f", 1.0},
    };
    for (const DoubleCase& c : doubles) {
        SCOPED_TRACE(c.format);
        char expected[512];
        std::snprintf(expected, sizeof expected, c.format, c.value);
        EXPECT_EQ(Narrow(c.format, c.value), expected);
        EXPECT_EQ(Wide(Widen(c.format).c_str(), c.value), Widen(expected));
    }
    struct TextCase {
        const char* format;
        const char* value;
    };
    const TextCase texts[] = {
        {"%s", "abc"}, {"%.2s", "abc"}, {"%6s|", "abc"}, {"%-6s|", "abc"}, {"[%s]", ""}};
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.format);
        char expected[128];
        std::snprintf(expected, sizeof expected, c.format, c.value);
        // Compared for the 8-bit target alone, because "%s" in a UTF-16 format expects UTF-16
        // text.
        EXPECT_EQ(Narrow(c.format, c.value), expected);
    }
}

TEST(KxUSysFormat, EngineDialect) {
    EXPECT_EQ(Wide(u"%s|%S|%hs|%ls", u"w", "n", "h", u"l"), u"w|n|h|l");
    EXPECT_EQ(Narrow("%s|%S|%hs|%ls|%ws", "n", u"w", "h", u"l", u"x"), "n|w|h|l|x");
    // The expected literal is split because 'b', 'c' and 'd' are hex digits and would otherwise be
    // read as part of the \xA9 escape.
    EXPECT_EQ(Narrow("%c%C%hc%lc%wc", 'a', u'\u00E9', 'b', u'c', u'd'),
              "a\xC3\xA9"
              "bcd");
    EXPECT_EQ(Wide(u"%c%C%hc%lc", u'\u4E2D', 'n', 'h', u'l'), u"\u4E2Dnhl");
    const uint64_t max64 = UINT64_MAX;
    EXPECT_EQ(Narrow("%I64u", max64), "18446744073709551615");
    EXPECT_EQ(Wide(u"%I64u", max64), u"18446744073709551615");
    // INT64_MIN is the one value whose magnitude does not fit its own type.
    EXPECT_EQ(Narrow("%lld|%I64d", int64_t(INT64_MIN), int64_t(-1)), "-9223372036854775808|-1");
    EXPECT_EQ(Narrow("%08lx", uint32_t(0xDEADBEEF)), "deadbeef");
    EXPECT_EQ(Wide(u"%08lx", uint32_t(0xDEADBEEF)), u"deadbeef");
    EXPECT_EQ(Narrow("%08x", uint32_t(0x1F)), "0000001f");
    EXPECT_EQ(Narrow("%4x", 0x3f), "  3f");
    EXPECT_EQ(Wide(u"%4x", 0x3f), u"  3f");
    EXPECT_EQ(Narrow("%ld|%lu", int32_t(-5), uint32_t(4000000000u)), "-5|4000000000");
    EXPECT_EQ(Narrow("%I32d|%I32x", int32_t(-5), uint32_t(255)), "-5|ff");
    // 1 << 40 needs more than 32 bits, so a 'z' read as a 32-bit argument would show up here.
    EXPECT_EQ(Narrow("%zu|%Id|%Ix", size_t(1) << 40, intptr_t(-3), uintptr_t(0xABC)), "1099511627776|-3|abc");
    EXPECT_EQ(Narrow("%p", reinterpret_cast<void*>(uintptr_t(0x1234))), "0000000000001234");
    EXPECT_EQ(Wide(u"%p", reinterpret_cast<void*>(uintptr_t(0xABCDEF))), u"0000000000ABCDEF");
    EXPECT_EQ(Narrow("%s|%ls", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
              "(null)|(null)");
    // Each '*' takes its argument before the value: 5 is the width for 1, 3 the left-aligned width
    // for 2, and 2 the precision for 1.0.
    EXPECT_EQ(Narrow("%*d|%-*d|%.*f", 5, 1, 3, 2, 2, 1.0), "    1|2  |1.00");
    EXPECT_EQ(Narrow("%*d|", -4, 7), "7   |");
    EXPECT_EQ(Narrow("%.*d|", -1, 7), "7|");
    EXPECT_EQ(Narrow("%%|%5%|"), "%|%|");
}

TEST(KxUSysFormat, UnknownConversionsAndPercentNAreCopied) {
    EXPECT_EQ(Narrow("%y"), "%y");
    EXPECT_EQ(Narrow("a%yb%d", 3), "a%yb3");  // %y takes no argument
    EXPECT_EQ(Wide(u"%-5y|%d", 4), u"%-5y|4");
    int count = 99;
    // %n takes no argument, so 5 goes to "%d" and the pointer behind it is left unread; count has
    // to keep its 99.
    EXPECT_EQ(Narrow("ab%n%d", 5, &count), "ab%n5");
    EXPECT_EQ(count, 99);
    EXPECT_EQ(Narrow("tail %"), "tail %");
    EXPECT_EQ(Narrow("tail %-08"), "tail %-08");
}

TEST(KxUSysFormat, TextConvertsBetweenWidths) {
    EXPECT_EQ(Wide(u"%hs", "\xC3\xA9\xF0\x9F\x98\x80"), u"\u00E9\xD83D\xDE00");
    // 0xE9 announces a three-byte sequence but 'x' does not continue it, so one U+FFFD stands for
    // the bad byte and 'x' is kept.
    EXPECT_EQ(Wide(u"%hs", "\xE9x"), u"\xFFFDx");
    EXPECT_EQ(Narrow("%ls", u"\u00E9\xD83D\xDE00"), "\xC3\xA9\xF0\x9F\x98\x80");
    // A high surrogate with nothing to pair with is encoded by itself in three bytes.
    EXPECT_EQ(Narrow("%ls", u"a\xD83D"), "a\xED\xA0\xBD");
    // The two source bytes become one UTF-16 unit, so four spaces fill the width of 5.
    EXPECT_EQ(Wide(u"%5hs|", "\xC3\xA9"), u"    \u00E9|");
    EXPECT_EQ(Narrow("%4ls|", u"\u00E9"), "  \xC3\xA9|");  // width counts bytes of the target
    EXPECT_EQ(Wide(u"%.1hs", "\xC3\xA9z"), u"\u00E9");
}

// C allows a text given with a precision to be an array of exactly that many units with no
// terminator; each array sits alone on the heap so that the sanitizer build sees any unit read past it.
TEST(KxUSysFormat, APrecisionReadsNoFurtherThanItNeeds) {
    // Copies exactly n units into an allocation of that size, with no terminator behind them.
    auto narrow = [](const char* units, size_t n) {
        std::unique_ptr<char[]> text(new char[n]);
        std::copy(units, units + n, text.get());
        return text;
    };
    auto wide = [](const char16_t* units, size_t n) {
        std::unique_ptr<char16_t[]> text(new char16_t[n]);
        std::copy(units, units + n, text.get());
        return text;
    };
    const auto abc = narrow("abc", 3);
    const auto wideAbc = wide(u"abc", 3);
    EXPECT_EQ(Narrow("%.3s|", abc.get()), "abc|");
    EXPECT_EQ(Narrow("%.3hs|", abc.get()), "abc|");
    EXPECT_EQ(Narrow("%.3ls|", wideAbc.get()), "abc|");
    EXPECT_EQ(Narrow("%5.3s|", abc.get()), "  abc|");
    // The precision arrives as an argument here and has to limit the reading just as one written
    // in the format does.
    EXPECT_EQ(Narrow("%-5.*s|", 3, abc.get()), "abc  |");
    EXPECT_EQ(Wide(u"%.3s|", wideAbc.get()), u"abc|");
    EXPECT_EQ(Wide(u"%.3ls|", wideAbc.get()), u"abc|");
    EXPECT_EQ(Wide(u"%.3hs|", abc.get()), u"abc|");
    EXPECT_EQ(Wide(u"%4.3hs|", abc.get()), u" abc|");

    // Across widths the precision counts units of the target.
    const auto twoAcute = narrow("\xC3\xA9\xC3\xA9", 4);
    // Two units need all four bytes; looking for a fifth would leave the array.
    EXPECT_EQ(Wide(u"%.2hs|", twoAcute.get()), u"\u00E9\u00E9|");
    const auto smiley = narrow("\xF0\x9F\x98\x80", 4);
    EXPECT_EQ(Wide(u"%.2hs|", smiley.get()), u"\xD83D\xDE00|");
    EXPECT_EQ(Wide(u"%.1hs|", smiley.get()), u"|");  // half a pair is never written
    const auto wideAcute = wide(u"\u00E9\u00E9", 2);
    EXPECT_EQ(Narrow("%.4ls|", wideAcute.get()), "\xC3\xA9\xC3\xA9|");
    // Three bytes hold one two-byte character; the second would end at byte four and is left out
    // whole.
    EXPECT_EQ(Narrow("%.3ls|", wideAcute.get()), "\xC3\xA9|");

    // A terminated text shorter than the precision, and a null text, print as before.
    EXPECT_EQ(Narrow("%.8s|", "ab"), "ab|");
    // The lead byte announces more bytes than the text has, so here the terminator and not the
    // precision ends the reading.
    EXPECT_EQ(Wide(u"%.8hs|", "\xE9x"), u"\xFFFDx|");
    EXPECT_EQ(Narrow("%.3s|", static_cast<const char*>(nullptr)), "(nu|");
    EXPECT_EQ(Wide(u"%.3ls|", static_cast<const char16_t*>(nullptr)), u"(nu|");
}

TEST(KxUSysFormat, BoundedFormsCutAndReport) {
    char buffer[8];
    EXPECT_EQ(KxUSysSnprintf(buffer, sizeof buffer, "%s", "0123456789"), nullptr);
    // A buffer of eight keeps seven characters and the terminator.
    EXPECT_STREQ(buffer, "0123456");
    char16_t wide[8];
    EXPECT_EQ(KxUSysSnwprintf(wide, 8, u"%d", 123), wide + 3);
    // The same empty text gives null from this function and the start of the buffer from
    // KxUSysSwprintf.
    EXPECT_EQ(KxUSysSnwprintf(wide, 8, u""), nullptr);
    EXPECT_EQ(KxUSysSwprintf(wide, 8, u""), wide);
    EXPECT_EQ(KxUSysSwprintf(wide, 8, u"%ls", u"12345678"), nullptr);
    EXPECT_EQ(std::u16string(wide), u"1234567");
    // Seven characters are the most that fit, and the returned pointer is the terminator's place
    // at index 7.
    EXPECT_EQ(KxUSysSnprintf(buffer, sizeof buffer, "%d", 1234567), buffer + 7);
    EXPECT_EQ(KxUSysSnprintf(buffer, 0, "x"), nullptr);
}

// Passes on the number from the bounded function, which KxUSysSnprintf turns into a pointer.
int32_t Vsn(char* buffer, size_t count, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = KxUSysVsnprintf(buffer, count, format, args);
    va_end(args);
    return n;
}

int32_t Length(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = KxUSysFormatLengthW(format, args);
    va_end(args);
    return n;
}

TEST(KxUSysFormat, TenCharactersIntoEightUnits) {
    // One element longer than the count passed below. The initializer leaves a zero at index 8,
    // and the check further down expects it unchanged.
    char buffer[9] = "########";
    EXPECT_EQ(Vsn(buffer, 8, "%s", "abcdefghij"), -1);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(buffer[8], 0);
    EXPECT_EQ(Vsn(buffer, 8, "%s", "abcdefg"), 7);
    // Eight characters would fill the buffer without room for the terminator, so they count as
    // cut, while the seven above fit.
    EXPECT_EQ(Vsn(buffer, 8, "%s", "abcdefgh"), -1);
    EXPECT_EQ(Length(u"%d-%ls", 12345, u"ab"), 8);
    // Four UTF-8 bytes become a surrogate pair, and the length counts target units.
    EXPECT_EQ(Length(u"%hs", "\xF0\x9F\x98\x80"), 2);
}

TEST(KxUSysFormat, FloatsIgnoreTheThreadLocale) {
    KxTestThreadLocale german("de_DE.UTF-8");
    // Without the locale the checks below would pass without proving anything, so the test stops
    // here.
    ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    EXPECT_EQ(Narrow("%.17g", 0.1), "0.10000000000000001");
    EXPECT_EQ(Wide(u"%.2f|%e", 1.5, 2.0), u"1.50|2.000000e+00");
    char probe[16];
    // The C library prints a comma here, which shows that the German locale really was in force
    // around the calls above.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");  // the thread's locale is back after the call
}

TEST(KxUSysFormat, WidePrintWritesUtf8ToStandardOutput) {
    const KxTestChildResult result = KxTestRunInChild([] {
        const int32_t n = KxUSysWPrintf(u"%ls=%d\n", u"\u00E9\u4E2D", 5);
        // Prints the returned number behind the text, so that the one captured output shows both.
        std::printf("[%d]", n);
    });
    EXPECT_TRUE(result.exited);
    // The five units are two letters, '=', '5' and the line break; as UTF-8 they take eight bytes,
    // so a byte count would show as 8.
    EXPECT_EQ(result.output, "\xC3\xA9\xE4\xB8\xAD=5\n[5]");
}

}  // namespace

}  // namespace format_test
