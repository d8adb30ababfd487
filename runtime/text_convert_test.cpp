/*
 * Checks the conversions between 16-bit text and UTF-8, ASCII and the multibyte form, then the
 * parsers that read integers and doubles from narrow and wide text. The conversion tests run in a
 * fixture that brings the string component up and down around them; the parser tests call free
 * functions, and the two for doubles hold a runtime scope and later switch the thread to a German
 * locale. Targets are mostly reused from one check to the next, so a conversion also has to
 * replace whatever the previous one left, including a failure text.
 */
#include "runtime/text_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/string.h"
#include "testing/runtime_scope.h"
#include "testing/thread_locale.h"

namespace text_convert_test {

namespace {

std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string(u"<none>");
}

std::string Text(const KxUString8& s) {
    return s.GetData() ? std::string(s.GetData()) : std::string("<none>");
}

// Init and Term bracket each test. Strings declared in a test body are destroyed before TearDown
// runs, so none of them outlives the component.
class KxUTextConvert : public ::testing::Test {
protected:
    void SetUp() override { KxUString::Init(); }
    void TearDown() override { KxUString::Term(); }
};

TEST_F(KxUTextConvert, Utf8DecodesUnderTheReplacementRules) {
    struct Case {
        const char* name;
        const char* bytes;
        std::u16string expected;
        // The expected return value: false as soon as one U+FFFD had to stand in for input, true
        // otherwise.
        bool clean;
    };
    // The rows also fix how many replacements appear. C3 41 gives a single U+FFFD and the 'A' is
    // swallowed with it, while E2 82 at the end gives two, one for each byte. ED A0 BD and ED B8
    // 80 decode to the halves D83D and DE00 and count as clean, although each half is encoded on
    // its own. F4 90 80 80 would be 0x110000, one past the last code point, and gives one
    // replacement for all four bytes.
    const Case cases[] = {
        {"two bytes", "\xC3\xA9", u"\u00E9", true},
        {"lone lead", "\xE9", u"\xFFFD", false},
        {"broken sequence eats the breaker", "\xC3\x41", u"\xFFFD", false},
        {"four bytes", "\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},
        {"overlong", "\xC0\x80", u"\xFFFD", false},
        {"U+FFFF", "\xEF\xBF\xBF", u"\xFFFD", false},
        {"U+FFFE", "\xEF\xBF\xBE", u"\xFFFD", false},
        {"surrogates in three bytes each", "\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00", true},
        {"stray continuation", "a\x80z", u"a\xFFFDz", false},
        {"lead in the last place", "ab\xE2", u"ab\xFFFD", false},
        {"truncated three bytes", "\xE2\x82", u"\xFFFD\xFFFD", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD", false},
        {"F8 lead", "\xF8", u"\xFFFD", false},
        {"ascii run", "The quick brown fox jumps", u"The quick brown fox jumps", true},
        {"mixed", "ab\xE4\xB8\xAD\xE6\x96\x87xyz0123456789", u"ab\u4E2D\u6587xyz0123456789", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUString target;
        // A count of -1 means the input runs to its zero byte.
        EXPECT_EQ(KxUString::FromUtf8(c.bytes, -1, &target), c.clean);
        EXPECT_EQ(Text(target), c.expected);
        // Length counts 16-bit units, so the four bytes F0 9F 98 80 give 2.
        EXPECT_EQ(target.GetLength(), int32_t(c.expected.size()));
    }
}

TEST_F(KxUTextConvert, Utf8StopsAtTheCountOrTheZeroByte) {
    KxUString target;
    // Without a target the call fails; with one, a null source succeeds and leaves the target
    // without a buffer, even though the count says 3.
    EXPECT_FALSE(KxUString::FromUtf8(nullptr, 3, nullptr));
    EXPECT_TRUE(KxUString::FromUtf8(nullptr, 3, &target));
    EXPECT_EQ(target.GetData(), nullptr);
    EXPECT_TRUE(KxUString::FromUtf8("", -1, &target));
    EXPECT_EQ(Text(target), u"");
    // An empty source differs from a null one: the target owns a buffer that holds just the
    // terminator.
    ASSERT_NE(target.GetData(), nullptr);
    EXPECT_TRUE(KxUString::FromUtf8("abcdef", 3, &target));
    EXPECT_EQ(Text(target), u"abc");
    EXPECT_TRUE(KxUString::FromUtf8("ab\0cd", 5, &target));
    EXPECT_EQ(Text(target), u"ab");
    // A sequence cut by the count is replaced, not read beyond it.
    EXPECT_FALSE(KxUString::FromUtf8("x\xC3\xA9", 2, &target));
    EXPECT_EQ(Text(target), u"x\xFFFD");

    // An unterminated heap buffer of exactly n bytes: the sanitizer build proves nothing past it is read.
    const char source[] = "0123456789\xE4\xB8\xAD";
    // Leaves out the literal's terminator: ten digits and three bytes make n = 13.
    const size_t n = sizeof source - 1;
    std::unique_ptr<char[]> exact(new char[n]);
    std::memcpy(exact.get(), source, n);
    EXPECT_TRUE(KxUString::FromUtf8(exact.get(), int32_t(n), &target));
    EXPECT_EQ(Text(target), u"0123456789\u4E2D");
    // The last three bytes become 'a', 'b' and a lead that wants two more bytes. Those would lie
    // outside the allocation, so the lead has to be replaced from the count alone.
    exact[n - 3] = 'a';
    exact[n - 2] = 'b';
    exact[n - 1] = char(0xE4);  // a lead byte in the last place
    EXPECT_FALSE(KxUString::FromUtf8(exact.get(), int32_t(n), &target));
    EXPECT_EQ(Text(target), u"0123456789ab\xFFFD");
}

// The last argument decides what happens to a surrogate pair: true writes one four-byte sequence,
// false writes each half as three bytes of its own. A half without its partner is written as three
// bytes even when joining is on; it is not replaced.
TEST_F(KxUTextConvert, WideToUtf8JoinsPairsOnRequest) {
    KxUString8 target;
    KxUString8::FromWideUtf8(u"\xD83D\xDE00", &target, true);
    EXPECT_EQ(Text(target), "\xF0\x9F\x98\x80");
    KxUString8::FromWideUtf8(u"\xD83D\xDE00", &target, false);
    EXPECT_EQ(Text(target), "\xED\xA0\xBD\xED\xB8\x80");
    // The 'z' between the halves keeps them from forming a pair.
    KxUString8::FromWideUtf8(u"a\xD83Dz\xDE00", &target, true);
    EXPECT_EQ(Text(target), "a\xED\xA0\xBDz\xED\xB8\x80");
    KxUString8::FromWideUtf8(u"\u00E9\u4E2D~", &target, true);
    EXPECT_EQ(Text(target), "\xC3\xA9\xE4\xB8\xAD~");
    KxUString8::FromWideUtf8(u"", &target, true);
    EXPECT_EQ(Text(target), "");
    KxUString8::FromWideUtf8(nullptr, &target, true);
    EXPECT_EQ(target.GetData(), nullptr);
    // A null target has no result to compare; the check is that the call returns.
    KxUString8::FromWideUtf8(u"x", nullptr, true);

    // Pairs, lone halves and wide units at every position relative to the four-unit words.
    for (size_t prefix = 0; prefix < 9; ++prefix) {
        SCOPED_TRACE(prefix);
        // DC00 before D800 is the wrong order for a pair, so both stay lone halves. The tail takes
        // 4 + 3 + 3 + 3 + 2 + 1 = 16 bytes after the prefix.
        const std::u16string wide = std::u16string(prefix, u'a') + u"\xD83D\xDE00\u4E2D\xDC00\xD800\u00E9z";
        const std::string expected =
            std::string(prefix, 'a') + "\xF0\x9F\x98\x80\xE4\xB8\xAD\xED\xB0\x80\xED\xA0\x80\xC3\xA9z";
        KxUString8::FromWideUtf8(wide.c_str(), &target, true);
        EXPECT_EQ(Text(target), expected);
        // Strictly less, because the terminator needs a place that the length does not count.
        EXPECT_LT(target.GetLength(), target.GetCapacity());
    }

    // Round trip of every unit outside the surrogates.
    std::u16string all;
    // The counter is wider than the unit: a char16_t could never exceed 0xFFFF and the loop would
    // not end. It starts at 1 because a zero unit would end the source string.
    for (char32_t u = 1; u <= 0xFFFF; ++u) {
        if (u < 0xD800 || u > 0xDFFF) all.push_back(char16_t(u));
    }
    KxUString8::FromWideUtf8(all.c_str(), &target, true);
    KxUString back;
    KxUString::FromUtf8(target.GetData(), target.GetLength(), &back);
    std::u16string expected = all;
    // U+FFFE and U+FFFF are encoded like other units but replaced on the way back, so these two do
    // not survive the round trip.
    for (char16_t& u : expected) {
        if (u == 0xFFFE || u == 0xFFFF) u = 0xFFFD;
    }
    EXPECT_EQ(Text(back), expected);
}

// A failed ASCII or multibyte conversion returns false and stores a fixed message in the target
// instead of a partial result. Callers may show or compare these messages, so their exact wording
// is checked.
TEST_F(KxUTextConvert, FailuresLeaveTheirTexts) {
    KxUString wide;
    EXPECT_FALSE(KxUString::FromAscii("caf\xE9", &wide));
    EXPECT_EQ(Text(wide), u"ASCIITOWCS INTERNAL FAILURE!");
    EXPECT_TRUE(KxUString::FromAscii("plain", &wide));
    EXPECT_EQ(Text(wide), u"plain");
    EXPECT_TRUE(KxUString::FromAscii("", &wide));
    EXPECT_EQ(Text(wide), u"");
    EXPECT_TRUE(KxUString::FromAscii(nullptr, &wide));
    EXPECT_EQ(wide.GetData(), nullptr);

    // The same bytes that FromUtf8 turns into U+FFFD make the multibyte conversion give up as a
    // whole.
    EXPECT_FALSE(KxUString::FromMultiByte("\xC3\x41", &wide));
    EXPECT_EQ(Text(wide), u"MBSTOWCS CONVERSION FAILED!");
    EXPECT_TRUE(KxUString::FromMultiByte("caf\xC3\xA9", &wide));
    EXPECT_EQ(Text(wide), u"caf\u00E9");
    EXPECT_TRUE(wide.Assign8("\xE4\xB8\xAD"));
    EXPECT_EQ(Text(wide), u"\u4E2D");
    EXPECT_TRUE(wide.AssignAscii("abc"));
    EXPECT_EQ(Text(wide), u"abc");
    EXPECT_FALSE(wide.AssignAscii("\x80"));
    EXPECT_EQ(Text(wide), u"ASCIITOWCS INTERNAL FAILURE!");

    KxUString8 narrow;
    EXPECT_FALSE(KxUString8::FromWideAscii(u"caf\u00E9", &narrow));
    EXPECT_EQ(Text(narrow), "NOT AN ASCII STRING");
    EXPECT_TRUE(KxUString8::FromWideAscii(u"cafe", &narrow));
    EXPECT_EQ(Text(narrow), "cafe");
    // A lone half becomes EF BF BD, the encoding of U+FFFD, and the call still succeeds;
    // FromWideUtf8 would have written the half itself as three bytes.
    EXPECT_TRUE(KxUString8::FromWide(u"\u00E9\xD800", &narrow));
    EXPECT_EQ(Text(narrow), "\xC3\xA9\xEF\xBF\xBD");
    KxUString8 empty;
    EXPECT_TRUE(KxUString8::FromWide(u"", &empty));
    // Even an empty text gets a buffer, with room for four.
    EXPECT_EQ(empty.GetCapacity(), 4);
    EXPECT_TRUE(KxUString8::FromWide(nullptr, &empty));
    EXPECT_EQ(empty.GetData(), nullptr);
}

TEST_F(KxUTextConvert, HeapStringAssignmentsKeepFailureTexts) {
    // Has to start as null, since each call receives the address of the pointer and exchanges the
    // text behind it.
    char16_t* text = nullptr;
    EXPECT_TRUE(KxUWcsAssignFromAscii(&text, "abc"));
    EXPECT_EQ(std::u16string(text), u"abc");
    EXPECT_FALSE(KxUWcsAssignFromAscii(&text, "\xE9"));
    EXPECT_EQ(std::u16string(text), u"ASCIITOWCS INTERNAL FAILURE!");
    EXPECT_FALSE(KxUWcsAssignFrom8(&text, "\xFF"));
    EXPECT_EQ(std::u16string(text), u"MBSTOWCS CONVERSION FAILED!");
    EXPECT_TRUE(KxUWcsAssignFromUtf8(&text, "\xE4\xB8\xAD"));
    EXPECT_EQ(std::u16string(text), u"\u4E2D");
    // The UTF-8 form fails without a message: the target keeps the decoded text with its
    // replacements.
    EXPECT_FALSE(KxUWcsAssignFromUtf8(&text, "\xE4"));
    EXPECT_EQ(std::u16string(text), u"\xFFFD");
    EXPECT_TRUE(KxUWcsAssignFromUtf8(&text, nullptr));
    EXPECT_EQ(text, nullptr);
    // Empty input yields an allocated string of one zero unit, unlike null input, which sets the
    // pointer to null. The assertion stops the test before the read of text[0] could go through
    // null.
    EXPECT_TRUE(KxUWcsAssignFrom8(&text, ""));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    KxUWcsFree(text);
}

TEST(KxUTextConvertPlain, Utf8Validity) {
    EXPECT_TRUE(KxUStrIsUtf8(nullptr));
    EXPECT_TRUE(KxUStrIsUtf8("ascii"));
    EXPECT_TRUE(KxUStrIsUtf8("\xC3\xA9\xF0\x9F\x98\x80"));
    EXPECT_FALSE(KxUStrIsUtf8("\xE9"));
    // Validity follows the decoder: what it would replace, such as U+FFFF or an overlong zero, is
    // not valid here either. Null counts as valid.
    EXPECT_FALSE(KxUStrIsUtf8("\xEF\xBF\xBF"));
    EXPECT_FALSE(KxUStrIsUtf8("ok\xC0\x80"));
}

TEST(KxUTextConvertPlain, StrictIntegers) {
    struct Case {
        const char* text;
        bool narrowOk;
        bool wideOk;
        // Compared just for a parser that accepts the text.
        int32_t value;
    };
    // The two widths disagree on a signed zero: "-0" and "+0" pass as narrow text and are refused
    // as wide text. Numbers beyond 32 bits are accepted and held at the limit, so 99999999999
    // gives INT32_MAX.
    const Case cases[] = {
        {" 42 ", true, true, 42},
        {"4 2", false, false, 4},
        {"", false, false, 0},
        {"   ", false, false, 0},
        {"-0", true, false, 0},
        {"+0", true, false, 0},
        {"0", true, true, 0},
        {"-17", true, true, -17},
        {"99999999999", true, true, INT32_MAX},
        {"-99999999999", true, true, INT32_MIN},
        {"12abc", false, false, 12},
        {"abc", false, false, 0},
        {"0x10", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No row expects -1, so a parser that reports success without storing anything is noticed.
        int32_t value = -1;
        EXPECT_EQ(KxUStrToInt(c.text, &value), c.narrowOk);
        if (c.narrowOk) {
            EXPECT_EQ(value, c.value);
        }
        std::u16string wide(c.text, c.text + std::strlen(c.text));
        value = -1;
        EXPECT_EQ(KxUWcsToInt(wide.c_str(), &value), c.wideOk);
        if (c.wideOk) {
            EXPECT_EQ(value, c.value);
        }
    }
    int32_t value = 0;
    EXPECT_FALSE(KxUStrToInt(nullptr, &value));
    EXPECT_FALSE(KxUWcsToInt(nullptr, &value));
    // The wide parser also skips the ideographic space U+3000, before and after the number.
    EXPECT_TRUE(KxUWcsToInt(u"\u3000 7\u3000", &value));
    EXPECT_EQ(value, 7);
}

TEST(KxUTextConvertPlain, StrictDoublesFollowTheLocale) {
    const KxTestRuntimeScope runtime;
    double value = 0;
    EXPECT_TRUE(KxUStrToDouble(" 1.5 ", &value));
    EXPECT_EQ(value, 1.5);
    // Parsing stops at the comma, which is no decimal sign yet: 1 is stored, and the rest of the
    // text makes the result false.
    EXPECT_FALSE(KxUStrToDouble("1,5", &value));
    EXPECT_EQ(value, 1.0);  // stored whatever the outcome
    EXPECT_FALSE(KxUStrToDouble("", &value));
    EXPECT_FALSE(KxUStrToDouble(nullptr, &value));
    EXPECT_FALSE(KxUStrToDouble("1.5x", &value));
    EXPECT_TRUE(KxUWcsToDouble(u" -2.25e1", &value));
    EXPECT_EQ(value, -22.5);
    EXPECT_FALSE(KxUWcsToDouble(u"2.5\u00E9", &value));
    KxTestThreadLocale german("de_DE.UTF-8");
    // Without the locale the comma would still end the number, and the checks below would fail for
    // a reason that has nothing to do with the parser.
    ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    EXPECT_TRUE(KxUStrToDouble("1,5", &value));
    EXPECT_EQ(value, 1.5);
    EXPECT_TRUE(KxUWcsToDouble(u"2,5", &value));
    EXPECT_EQ(value, 2.5);
}

// Unlike the strict parsers, these take the number at the start and ignore what follows it:
// "1.5e3abc" gives 1500. Leading spaces are skipped, but any other character before the number
// makes them fail.
TEST(KxUTextConvertPlain, ScannersReadOneNumberInCConventions) {
    const KxTestRuntimeScope runtime;
    double value = 0;
    EXPECT_TRUE(KxUStrScanDouble("1.5e3abc", &value));
    EXPECT_EQ(value, 1500.0);
    EXPECT_FALSE(KxUStrScanDouble("", &value));
    EXPECT_FALSE(KxUStrScanDouble("x1", &value));
    EXPECT_FALSE(KxUStrScanDouble(nullptr, &value));
    EXPECT_TRUE(KxUStrScanDouble("  -0.25 rest", &value));
    EXPECT_EQ(value, -0.25);
    EXPECT_TRUE(KxUWcsScanDouble(u"\u3000 7.5\u00E9", &value));
    EXPECT_EQ(value, 7.5);
    EXPECT_FALSE(KxUWcsScanDouble(u"\u00E97", &value));
    KxTestThreadLocale german("de_DE.UTF-8");
    ASSERT_TRUE(german.Active());
    // Under a comma locale a parser that followed it would stop at the point and store 2.
    EXPECT_TRUE(KxUStrScanDouble("2.5", &value));
    EXPECT_EQ(value, 2.5);
    EXPECT_TRUE(KxUWcsScanDouble(u"3.25", &value));
    EXPECT_EQ(value, 3.25);
}

}  // namespace

}  // namespace text_convert_test
