/*
 * Checks the KxUSys string, memory, number and character wrappers by exact result, including their
 * answers to null, short buffers and malformed text. Plain tests cover calls that report failure
 * through the return value alone. Tests on the fixture first install a hook that returns, so that
 * a refused copy comes back to the test and its report can be counted in shared globals. The
 * default reaction to an invalid parameter ends the process, so that one test runs in a child.
 */
#include "runtime/sys_crt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "testing/child_process.h"

namespace sys_crt_test {

namespace {

// The hook is a plain function pointer without user data, so its findings have to go into globals.
int g_reports = 0;
std::string g_lastFunction;

// Returning from here lets the refusing function go on, clean its destination and return null,
// which the fixture tests then look at.
void CountingHook(const char* function) {
    ++g_reports;
    g_lastFunction = function;
}

// Installs the returning hook for one test and restores the default afterwards.
class ReturningHook : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports = 0;
        g_lastFunction.clear();
        KxUSysSetInvalidParameterHook(CountingHook);
    }
    // Runs after a failed assertion too, so the returning hook cannot leak into the test that
    // expects the default hook to abort.
    void TearDown() override { KxUSysSetInvalidParameterHook(nullptr); }
};

// Null sorts before every string, even the empty one, and equals another null. Results are exactly
// -1, 0 or 1, not just a sign.
TEST(KxUSysCrt, ComparisonsSortNoneFirst) {
    EXPECT_EQ(KxUSysStrCmp(nullptr, "a"), -1);
    EXPECT_EQ(KxUSysStrCmp("a", nullptr), 1);
    EXPECT_EQ(KxUSysStrCmp(nullptr, nullptr), 0);
    // Bytes compare as unsigned: 0x80 is 128 and follows 'a' (97). As a signed char it would be
    // -128 and sort first.
    EXPECT_EQ(KxUSysStrCmp("a", "\x80"), -1);
    EXPECT_EQ(KxUSysStrCmp("b", "a"), 1);
    EXPECT_EQ(KxUSysWcsCmp(nullptr, u"a"), -1);
    // Wide units compare by plain value, so a surrogate sorts below U+FFFD.
    EXPECT_EQ(KxUSysWcsCmp(u"\xD800", u"\xFFFD"), -1);
    EXPECT_EQ(KxUSysWcsCmp(u"ab", u"ab"), 0);
    EXPECT_EQ(KxUSysStrNCmp("abcx", "abcy", 3), 0);
    EXPECT_EQ(KxUSysStrNCmp("abcx", "abcy", 4), -1);
    // The third unit compared is the terminator of "ab" against 'c', so the shorter string sorts
    // first.
    EXPECT_EQ(KxUSysWcsNCmp(u"ab", u"abc", 3), -1);
    EXPECT_EQ(KxUSysStrICmp("ABC", "abc"), 0);
    EXPECT_EQ(KxUSysStrICmp("a_", "A["), 1);  // '_' (0x5F) > '[' (0x5B), folded to lower case
    EXPECT_EQ(KxUSysStrICmp(nullptr, ""), -1);
    // Wide folding goes beyond ASCII: U+0100 and U+0101 are the two cases of one letter.
    EXPECT_EQ(KxUSysWcsICmp(u"\u0100X", u"\u0101x"), 0);
    EXPECT_EQ(KxUSysStrNICmp("ABx", "aby", 2), 0);
    EXPECT_EQ(KxUSysWcsNICmp(u"ABx", u"aby", 3), -1);
    EXPECT_EQ(KxUSysMemCompare("ab", "ac", 2), -1);
    // With size 0 nothing is read, so even a null block compares equal.
    EXPECT_EQ(KxUSysMemCompare(nullptr, "ac", 0), 0);
}

// A null or empty pattern matches at the start of the text, while a null text yields null, or
// length 0 for the length functions.
TEST(KxUSysCrt, SearchesAndLengths) {
    const char* text = "abcabc";
    EXPECT_STREQ(KxUSysStrStr("a", nullptr), "a");
    EXPECT_EQ(KxUSysStrStr(nullptr, "a"), nullptr);
    EXPECT_EQ(KxUSysStrStr(text, "ca"), text + 2);
    EXPECT_EQ(KxUSysStrStr(text, "x"), nullptr);
    const char16_t* wide = u"abcabc";
    EXPECT_EQ(KxUSysWcsStr(wide, nullptr), wide);
    EXPECT_EQ(KxUSysWcsStr(wide, u"ca"), wide + 2);
    EXPECT_EQ(KxUSysWcsStr(wide, u""), wide);
    // A pattern longer than the rest of the text is never compared past the text's end (a heap
    // block of exactly the text shows it under the address sanitizer).
    auto shortText = std::make_unique<char16_t[]>(3);
    // make_unique zeroes the array, so the third unit is already the terminator.
    shortText[0] = u'S';
    shortText[1] = u'c';
    EXPECT_EQ(KxUSysWcsStr(shortText.get(), u"Schema"), nullptr);
    auto shortNarrow = std::make_unique<char[]>(2);
    shortNarrow[0] = 'S';
    EXPECT_EQ(KxUSysStrStr(shortNarrow.get(), "Schema"), nullptr);
    // The match starts at index 2 and runs into the terminator one character before the pattern
    // ends, which must count as no match.
    EXPECT_EQ(KxUSysStrStr("abSchem", "Schema"), nullptr);
    EXPECT_EQ(KxUSysStrChr(text, 'c'), text + 2);
    EXPECT_EQ(KxUSysStrRChr(text, 'c'), text + 5);
    EXPECT_EQ(KxUSysStrChr(nullptr, 'c'), nullptr);
    EXPECT_EQ(KxUSysWcsChr(wide, u'b'), wide + 1);
    EXPECT_EQ(KxUSysWcsRChr(wide, u'b'), wide + 4);
    EXPECT_EQ(KxUSysWcsChr(wide, u'q'), nullptr);
    EXPECT_EQ(KxUSysWcsRChr(nullptr, u'q'), nullptr);
    EXPECT_EQ(KxUSysStrLen(nullptr), 0u);
    EXPECT_EQ(KxUSysWcsLen(wide), 6u);
    // The bound wins over the real length of 6, so a result equal to the bound means no terminator
    // was seen within it.
    EXPECT_EQ(KxUSysStrNLen(text, 4), 4u);
    EXPECT_EQ(KxUSysWcsNLen(nullptr, 4), 0u);
    EXPECT_TRUE(KxUSysIsAscii(nullptr));
    EXPECT_TRUE(KxUSysIsAscii("plain"));
    EXPECT_FALSE(KxUSysIsAscii("caf\xC3\xA9"));
}

// Counts include the terminator, so "abc" needs 4, and -1 is the failure answer. A null buffer
// with size 0 asks only for the needed size.
TEST(KxUSysCrt, AsciiCopies) {
    EXPECT_EQ(KxUSysAsciiToWide(nullptr, 0, "abc"), 4);
    EXPECT_EQ(KxUSysAsciiToWide(nullptr, 0, "a\xE9"), 3);  // the size query only measures
    EXPECT_EQ(KxUSysAsciiToWide(nullptr, 0, nullptr), -1);
    char16_t wide[4];
    EXPECT_EQ(KxUSysAsciiToWide(wide, 4, "abc"), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // Three units hold the letters but not the terminator; the call fails instead of cutting the
    // text.
    EXPECT_EQ(KxUSysAsciiToWide(wide, 3, "abc"), -1);
    // The size would do here (3 of 4 units), so the -1 comes from the byte above 0x7F.
    EXPECT_EQ(KxUSysAsciiToWide(wide, 4, "a\xE9"), -1);
    char narrow[4];
    EXPECT_EQ(KxUSysWideToAscii(narrow, 4, u"xyz"), 4);
    EXPECT_STREQ(narrow, "xyz");
    EXPECT_EQ(KxUSysWideToAscii(narrow, 4, u"x\u00E9"), -1);
}

// Decoding refuses malformed UTF-8 outright, whereas encoding replaces a lone surrogate with
// U+FFFD and carries on.
TEST(KxUSysCrt, CodePageIsStrictUtf8) {
    struct Case {
        const char* name;
        const char* bytes;
        // UTF-16 units needed including the terminator, or -1 for refused bytes.
        int32_t count;
    };
    // The four-byte row is U+1F600, a surrogate pair, hence 2 + 1 = 3 units. The refused rows
    // include ED A0 BD, which would decode to the surrogate D83D, and F4 90 80 80, which would be
    // U+110000. U+FFFF is a noncharacter but validly encoded, so it passes.
    const Case cases[] = {
        {"ascii", "abc", 4},
        {"two bytes", "\xC3\xA9", 2},
        {"four bytes", "\xF0\x9F\x98\x80", 3},
        {"noncharacter", "\xEF\xBF\xBF", 2},
        {"overlong", "\xC0\x80", -1},
        {"overlong three", "\xE0\x80\xAF", -1},
        {"encoded surrogate", "\xED\xA0\xBD", -1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", -1},
        {"truncated", "a\xE2\x82", -1},
        {"stray continuation", "\x80", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KxUSysMbToWide(nullptr, 0, c.bytes), c.count);
    }
    char16_t wide[4];
    ASSERT_EQ(KxUSysMbToWide(wide, 4, "\xF0\x9F\x98\x80"), 3);
    // U+1F600 less 0x10000 is 0xF600: its upper ten bits 0x3D give D83D, its lower ten bits 0x200
    // give DE00.
    EXPECT_EQ(wide[0], 0xD83D);
    EXPECT_EQ(wide[1], 0xDE00);
    EXPECT_EQ(wide[2], 0);
    // Two units would take the pair but leave no room for the terminator.
    EXPECT_EQ(KxUSysMbToWide(wide, 2, "\xF0\x9F\x98\x80"), -1);

    EXPECT_EQ(KxUSysWideToMb(nullptr, 0, u"\xD83D\xDE00"), 5);
    // The lone surrogate becomes the three bytes of U+FFFD, plus the terminator.
    EXPECT_EQ(KxUSysWideToMb(nullptr, 0, u"\xD83D"), 4);
    char bytes[8];
    ASSERT_EQ(KxUSysWideToMb(bytes, 8, u"a\xDE00"), 5);
    EXPECT_STREQ(bytes, "a\xEF\xBF\xBD");
    EXPECT_EQ(KxUSysWideToMb(bytes, 4, u"a\xDE00"), -1);
}

// Out-of-range text still succeeds and gives the nearest limit; false is kept for text without a
// number, or for null.
TEST(KxUSysCrt, NumberConversionsSaturateAt32Bits) {
    struct Case {
        const char* text;
        int32_t base;
        bool ok;
        int32_t value;
        // Characters consumed from the start of the text, counting leading blanks and the sign; 0
        // when nothing was converted.
        int32_t used;
    };
    // "  -17xyz" uses 2 blanks, the sign and 2 digits, so 5. An overflowing number still consumes
    // all its digits. "0x" without a hex digit after it is read as the number 0, leaving the end
    // at the 'x'. Base 0 takes the base from the prefix, so "017" is octal 15.
    const Case cases[] = {
        {"42", 10, true, 42, 2},
        {"  -17xyz", 10, true, -17, 5},
        {"99999999999", 10, true, INT32_MAX, 11},
        {"-99999999999", 10, true, INT32_MIN, 12},
        {"-2147483648", 10, true, INT32_MIN, 11},
        {"0x1F", 16, true, 31, 4},
        {"0x1F", 0, true, 31, 4},
        {"017", 0, true, 15, 3},
        {"0x", 16, true, 0, 1},
        {"z", 36, true, 35, 1},
        {"", 10, false, 0, 0},
        {"- 1", 10, false, 0, 0},
        {"abc", 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at -1 so that the failing rows prove the function itself stores 0.
        int32_t value = -1;
        const char* end = nullptr;
        EXPECT_EQ(KxUSysStrToLong(c.text, &value, &end, c.base), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(end - c.text, c.used);
    }
    uint32_t u = 0;
    EXPECT_TRUE(KxUSysStrToULong("4294967295", &u, nullptr, 10));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_TRUE(KxUSysStrToULong("4294967296", &u, nullptr, 10));
    EXPECT_EQ(u, 4294967295u);
    // A minus sign is accepted for unsigned results. The value equals the overflow limit, so this
    // line does not tell wrapping from saturation.
    EXPECT_TRUE(KxUSysStrToULong("-1", &u, nullptr, 10));
    EXPECT_EQ(u, 4294967295u);
    int64_t i64 = 0;
    EXPECT_TRUE(KxUSysStrToInt64("-9223372036854775808", &i64, nullptr, 10));
    EXPECT_EQ(i64, INT64_MIN);
    EXPECT_TRUE(KxUSysStrToInt64("99999999999999999999", &i64, nullptr, 10));
    EXPECT_EQ(i64, INT64_MAX);
    uint64_t u64 = 0;
    EXPECT_TRUE(KxUSysStrToUInt64("18446744073709551615", &u64, nullptr, 10));
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_FALSE(KxUSysStrToUInt64(nullptr, &u64, nullptr, 10));
    int32_t w = 0;
    const char16_t* wend = nullptr;
    // The ideographic space U+3000 is skipped like a blank; two blanks, the sign and three digits
    // put the end at index 6, on the '!'.
    const char16_t* wide = u"\u3000 -123!";
    EXPECT_TRUE(KxUSysWcsToLong(wide, &w, &wend, 10));
    EXPECT_EQ(w, -123);
    EXPECT_EQ(wend, wide + 6);
    EXPECT_TRUE(KxUSysWcsToLong(u"3000000000", &w, nullptr, 10));
    EXPECT_EQ(w, INT32_MAX);
}

// Base 10 prints a sign, while base 16 prints the 32-bit pattern of a negative number, so -1
// becomes eight f's.
TEST(KxUSysCrt, NumbersToText) {
    char buffer[80];
    EXPECT_STREQ(KxUSysIToA(-42, buffer, sizeof buffer, 10), "-42");
    EXPECT_STREQ(KxUSysIToA(-1, buffer, sizeof buffer, 16), "ffffffff");
    // The magnitude of INT64_MIN does not fit in int64_t, so a conversion that simply negates the
    // value would overflow here.
    EXPECT_STREQ(KxUSysI64ToA(INT64_MIN, buffer, sizeof buffer, 10), "-9223372036854775808");
    EXPECT_STREQ(KxUSysUIToA(255, buffer, sizeof buffer, 2), "11111111");
    EXPECT_STREQ(KxUSysUI64ToA(UINT64_MAX, buffer, sizeof buffer, 36), "3w5e11264sgsf");
    char16_t wide[16];
    EXPECT_EQ(std::u16string(KxUSysIToW(-7, wide, 16, 10)), u"-7");
    EXPECT_STREQ(KxUSysDoubleToText(1.5, 6, buffer, sizeof buffer), "1.5");
    // The second argument counts significant digits: 1234567 has exponent 6, too large for 3
    // digits, so the exponent form is used.
    EXPECT_STREQ(KxUSysDoubleToText(1234567.0, 3, buffer, sizeof buffer), "1.23e+06");
}

// The results above 0x7F rest on the C.UTF-8 locale that the wrappers try first; surrogates belong
// to no class and keep their value under case mapping.
TEST(KxUSysCrt, WideClassesAndCase) {
    EXPECT_TRUE(KxUSysIsWAlpha(u'a'));
    EXPECT_TRUE(KxUSysIsWAlpha(u'\u00E9'));
    EXPECT_TRUE(KxUSysIsWAlpha(u'\u4E2D'));
    EXPECT_FALSE(KxUSysIsWAlpha(u'1'));
    EXPECT_FALSE(KxUSysIsWAlpha(char16_t(0xD83D)));
    EXPECT_TRUE(KxUSysIsWDigit(u'7'));
    EXPECT_FALSE(KxUSysIsWDigit(u'x'));
    EXPECT_TRUE(KxUSysIsWSpace(u' '));
    EXPECT_TRUE(KxUSysIsWSpace(u'\u3000'));
    EXPECT_FALSE(KxUSysIsWSpace(u'\u00E9'));
    EXPECT_FALSE(KxUSysIsWSpace(char16_t(0xDC00)));
    EXPECT_EQ(KxUSysToWLower(u'\u00C9'), u'\u00E9');
    EXPECT_EQ(KxUSysToWUpper(u'\u00E9'), u'\u00C9');
    EXPECT_EQ(KxUSysToWUpper(u'\u0434'), u'\u0414');
    EXPECT_EQ(KxUSysToWLower(char16_t(0xD83D)), char16_t(0xD83D));
    EXPECT_TRUE(KxUSysIsSpace('\v'));
    // The narrow classes know ASCII only, although the wide test accepts the same value 0xE9 as a
    // letter.
    EXPECT_FALSE(KxUSysIsAlpha(0xE9));
    EXPECT_TRUE(KxUSysIsDigit('0'));
}

// A refused copy or append reports once, returns null and leaves an empty string instead of a
// truncated one.
TEST_F(ReturningHook, BoundedCopiesNeverWritePastTheirSize) {
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(KxUSysStrCpy(small, sizeof small, "toolong"), nullptr);
    EXPECT_EQ(small[0], 0);
    // Only the first element is cleared; the rest of the buffer stays as it was.
    EXPECT_EQ(small[1], 'x');
    EXPECT_EQ(g_lastFunction, "KxUSysStrCpy");
    EXPECT_EQ(KxUSysStrCpy(small, sizeof small, "abc"), small);
    EXPECT_STREQ(small, "abc");
    // "abc" and its terminator already fill the four bytes. The refused append empties the string,
    // so the old text is lost.
    EXPECT_EQ(KxUSysStrCat(small, sizeof small, "d"), nullptr);
    EXPECT_STREQ(small, "");
    EXPECT_EQ(KxUSysStrNCpy(small, sizeof small, "abcdef", 2), small);
    EXPECT_STREQ(small, "ab");
    EXPECT_EQ(KxUSysStrNCat(small, sizeof small, "cdef", 1), small);
    EXPECT_STREQ(small, "abc");
    EXPECT_EQ(KxUSysStrCpy(small, sizeof small, nullptr), nullptr);
    char16_t wide[3];
    EXPECT_EQ(KxUSysWcsCpy(wide, 3, u"ab"), wide);
    EXPECT_EQ(KxUSysWcsCat(wide, 3, u"c"), nullptr);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(KxUSysWcsNCpy(wide, 3, u"xyz", 1), wide);
    EXPECT_EQ(KxUSysWcsNCat(wide, 3, u"yz", 1), wide);
    EXPECT_EQ(std::u16string(wide), u"xy");
    // A destination without a terminator inside its size cannot be appended to.
    char full[2] = {'a', 'b'};
    EXPECT_EQ(KxUSysStrCat(full, sizeof full, ""), nullptr);
    // The reports are the overlong copy, the two appends without room, the null source and the
    // unterminated destination.
    EXPECT_EQ(g_reports, 5);
}

// Unlike the string copies, a refused memory copy clears the whole destination, so no stale bytes
// remain.
TEST_F(ReturningHook, MemoryCopiesZeroFillTooSmallDestinations) {
    unsigned char destination[4] = {1, 2, 3, 4};
    const unsigned char source[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(KxUSysMemCopy(destination, 4, source, 8), nullptr);
    for (unsigned char b : destination) EXPECT_EQ(b, 0);
    EXPECT_EQ(g_reports, 1);
    // A zero count succeeds without a report and leaves the destination alone.
    EXPECT_EQ(KxUSysMemCopy(destination, 4, source, 0), destination);
    EXPECT_EQ(KxUSysMemCopy(destination, 4, source, 4), destination);
    EXPECT_EQ(destination[3], 9);
    EXPECT_EQ(KxUSysMemCopy(destination, 4, nullptr, 2), nullptr);
    EXPECT_EQ(destination[0], 0);
    EXPECT_EQ(KxUSysMemCopy(nullptr, 4, source, 2), nullptr);
    char16_t wide[2] = {7, 7};
    // Sizes and counts of the wide forms are in units, not bytes: 3 units do not fit in 2.
    EXPECT_EQ(KxUSysWMemCopy(wide, 2, u"abc", 3), nullptr);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], 0);
    EXPECT_EQ(KxUSysWMemCopy(wide, 2, u"ab", 2), wide);
    EXPECT_EQ(wide[1], u'b');
    unsigned char overlap[6] = {1, 2, 3, 4, 5, 6};
    // Source and destination overlap by four bytes. A naive forward byte loop would spread the
    // first 1 over the array; the correct result ends in 5.
    EXPECT_EQ(KxUSysMemMove(overlap + 1, 5, overlap, 5), overlap + 1);
    EXPECT_EQ(overlap[5], 5);
    EXPECT_EQ(KxUSysMemMove(overlap, 2, overlap + 1, 3), nullptr);
    EXPECT_EQ(overlap[0], 1);  // a refused move does not fill
    EXPECT_EQ(g_reports, 5);
    EXPECT_EQ(KxUSysMemSet(destination, 0xAB, 4), destination);
    EXPECT_EQ(destination[2], 0xAB);
    EXPECT_EQ(KxUSysWMemSet(wide, u'z', 2), wide);
    EXPECT_EQ(wide[1], u'z');
}

// No hook is installed here, and the oversized copy must kill the child with SIGABRT, not let it
// finish normally.
TEST(KxUSysCrt, InvalidParameterEndsTheProcessByDefault) {
    const KxTestChildResult result = KxTestRunInChild([] {
        unsigned char destination[4];
        const unsigned char source[8] = {};
        KxUSysMemCopy(destination, 4, source, 8);
    });
    EXPECT_FALSE(result.exited);
    EXPECT_EQ(result.signal, SIGABRT);
}

TEST(KxUSysCrt, DuplicatesAndErrorTexts) {
    char* copy = KxUSysStrDup("dup");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "dup");
    // The caller owns the duplicate and releases it with free, not delete.
    std::free(copy);
    EXPECT_EQ(KxUSysStrDup(nullptr), nullptr);
    char text[128];
    EXPECT_TRUE(KxUSysStrError(ENOENT, text, sizeof text));
    EXPECT_STREQ(text, std::strerror(ENOENT));
    // Three bytes cannot hold the message, so the C library reports an error and the wrapper turns
    // it into false.
    EXPECT_FALSE(KxUSysStrError(ENOENT, text, 3));
    EXPECT_FALSE(KxUSysStrError(ENOENT, nullptr, 0));
}

}  // namespace

}  // namespace sys_crt_test
