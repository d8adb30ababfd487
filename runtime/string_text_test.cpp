/*
 * Tests the free functions over zero-terminated texts in both widths: hashing, comparing,
 * searching, case changes, heap copies, holders and the format check. The plain-text tests run
 * without any setup. Those for heap strings, holders and formats use a fixture that starts the
 * string module before a test and ends it afterwards. Heap texts are passed around as raw
 * pointers, so the tests also show who has to free what.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/string.h"

namespace string_text_test {

namespace {

class StringModule : public ::testing::Test {
protected:
    void SetUp() override { KxUString::Init(); }
    void TearDown() override { KxUString::Term(); }
};

TEST(KxUStringText, HashesTakeBytesSignedAndUnitsUnsigned) {
    // The byte is widened with its sign, so the upper 24 bits are set, while the wide unit next to
    // it stays 0xE9.
    EXPECT_EQ(KxUStrHash("\xE9"), 0xFFFFFFE9u);
    EXPECT_EQ(KxUWcsHash(u"\u00E9"), 0xE9u);
    EXPECT_EQ(KxUStrHash(nullptr), 0u);
    EXPECT_EQ(KxUWcsHash(nullptr), 0u);
    // 5 * 97 + 98 = 583 in both widths, as ASCII is positive either way.
    EXPECT_EQ(KxUStrHash("ab"), 5u * 'a' + 'b');
    EXPECT_EQ(KxUWcsHash(u"ab"), 5u * 'a' + 'b');
    EXPECT_EQ(KxUWcsHash(u"\xFFFF\xFFFF"), 5u * 0xFFFF + 0xFFFF);
    // Wraps in 32 bits: 5^14 * 'a' overflows.
    const char* longText = "aaaaaaaaaaaaaaaaaaaa";
    uint32_t h = 0;
    // The unsigned cast matches the signed one in KxUStrHash because the letters are below 0x80.
    for (const char* p = longText; *p; ++p) h = 5 * h + uint32_t(*p);
    EXPECT_EQ(KxUStrHash(longText), h);
}

TEST(KxUStringText, EqualityAndComparisonSortNullFirst) {
    const char* same = "x";
    EXPECT_TRUE(KxUStrEqual(nullptr, nullptr));
    EXPECT_FALSE(KxUStrEqual(nullptr, ""));
    EXPECT_FALSE(KxUStrEqual("", nullptr));
    EXPECT_TRUE(KxUStrEqual("", ""));
    // Takes the shortcut for identical pointers, where the next line has to compare contents if
    // the literals are separate.
    EXPECT_TRUE(KxUStrEqual(same, same));
    EXPECT_TRUE(KxUStrEqual("abc", "abc"));
    EXPECT_FALSE(KxUStrEqual("abc", "abd"));
    EXPECT_TRUE(KxUWcsEqual(nullptr, nullptr));
    EXPECT_FALSE(KxUWcsEqual(nullptr, u""));
    EXPECT_TRUE(KxUWcsEqual(u"", u""));
    EXPECT_FALSE(KxUWcsEqual(u"ab", u"abc"));
    EXPECT_TRUE(KxUStrNEqual("abcx", "abcy", 3));
    EXPECT_FALSE(KxUStrNEqual("abcx", "abcy", 4));
    // The count of 10 exceeds both texts, and the shared terminator ends the comparison.
    EXPECT_TRUE(KxUWcsNEqual(u"ab", u"ab", 10));
    EXPECT_FALSE(KxUWcsNEqual(u"ab", nullptr, 1));

    // Null and empty are different values here, with null sorting first. The results are exactly
    // -1, 0 or 1, which plain strcmp does not promise.
    EXPECT_EQ(KxUStrCompare(nullptr, ""), -1);
    EXPECT_EQ(KxUStrCompare("", nullptr), 1);
    EXPECT_EQ(KxUStrCompare(nullptr, nullptr), 0);
    EXPECT_EQ(KxUStrCompare("", ""), 0);
    // 0xE9 is greater than 'a' as an unsigned byte, although the hash above treats the same byte
    // as negative.
    EXPECT_EQ(KxUStrCompare("a", "\xE9"), -1);  // bytes compare unsigned
    EXPECT_EQ(KxUStrCompare("abc", "ab"), 1);
    EXPECT_EQ(KxUWcsCompare(u"\xFFFF", u"a"), 1);
    EXPECT_EQ(KxUWcsCompare(nullptr, u"a"), -1);
    EXPECT_EQ(KxUWcsCompare(u"ab", u"abc"), -1);
    EXPECT_EQ(KxUStrCompareNoCase("HeLLo", "hello"), 0);
    EXPECT_EQ(KxUStrCompareNoCase(nullptr, "a"), -1);
    EXPECT_EQ(KxUStrCompareNoCase("a", "B"), -1);
    // Wide comparison folds the accented letters too, not just ASCII.
    EXPECT_EQ(KxUWcsCompareNoCase(u"\u00C9T\u00C9", u"\u00E9t\u00E9"), 0);
    EXPECT_EQ(KxUWcsCompareNoCase(u"b", nullptr), 1);
}

TEST(KxUStringText, SearchAndAffixes) {
    const char* text = "a,b,c";
    // A hit is a pointer into the searched text, so it is checked as an offset from its start.
    EXPECT_EQ(KxUStrStr(text, ",b"), text + 1);
    EXPECT_EQ(KxUStrStr(text, ""), nullptr);
    EXPECT_EQ(KxUStrStr("", "a"), nullptr);
    EXPECT_EQ(KxUStrStr(nullptr, "a"), nullptr);
    EXPECT_EQ(KxUStrStr(text, "x"), nullptr);
    const char16_t* wide = u"xyzyz";
    EXPECT_EQ(KxUWcsStr(wide, u"yz"), wide + 1);
    EXPECT_EQ(KxUWcsStr(wide, u"zz"), nullptr);
    EXPECT_EQ(KxUWcsStr(wide, nullptr), nullptr);
    // The commas stand at index 1 and 3, and the last one wins.
    EXPECT_EQ(KxUStrRChr(text, ','), text + 3);
    EXPECT_EQ(KxUStrRChr(text, 'q'), nullptr);
    EXPECT_EQ(KxUStrRChr(nullptr, 'a'), nullptr);
    EXPECT_EQ(KxUWcsRChr(wide, u'z'), wide + 4);

    EXPECT_TRUE(KxUStrStartsWith("abc", "ab"));
    EXPECT_FALSE(KxUStrStartsWith("ab", "abc"));
    // An empty prefix or suffix does not match, just as an empty pattern is not found above.
    EXPECT_FALSE(KxUStrStartsWith("abc", ""));
    EXPECT_FALSE(KxUStrStartsWith(nullptr, "a"));
    EXPECT_TRUE(KxUWcsStartsWith(u"abc", u"a"));
    EXPECT_TRUE(KxUStrEndsWith("file.txt", ".txt"));
    // The suffix is longer than the text, so the length test refuses it before any bytes are
    // compared.
    EXPECT_FALSE(KxUStrEndsWith("txt", ".txt"));
    EXPECT_FALSE(KxUStrEndsWith("abc", ""));
    EXPECT_FALSE(KxUStrEndsWith(nullptr, "a"));
    EXPECT_FALSE(KxUWcsEndsWith(u"abc", nullptr));
    EXPECT_TRUE(KxUWcsEndsWith(u"abc", u"bc"));
}

TEST(KxUStringText, LengthsCaseAndSpace) {
    EXPECT_EQ(KxUStrLen(nullptr), 0);
    EXPECT_EQ(KxUStrLen("abc"), 3);
    EXPECT_EQ(KxUWcsLen(nullptr), 0);
    EXPECT_EQ(KxUWcsLen(u"ab\u00E9"), 3);

    // The byte 0xC9 must survive both case changes, as the 8-bit functions touch ASCII letters
    // alone.
    char narrow[] = "Ab\xC9z";
    KxUStrLower(narrow);
    EXPECT_STREQ(narrow, "ab\xC9z");
    KxUStrUpper(narrow);
    EXPECT_STREQ(narrow, "AB\xC9Z");
    // The last unit, the dotted capital I, becomes a plain 'i', so lowering can lead from a
    // non-ASCII letter to an ASCII one.
    char16_t wide[] = u"Ab\u00C9z\u0130";
    KxUWcsLower(wide);
    EXPECT_EQ(std::u16string(wide), std::u16string(u"ab\u00E9zi"));
    // The bracket and the lone surrogate have no upper case and come back unchanged.
    char16_t upper[] = u"ab\u00E9[\xD83D";
    KxUWcsUpper(upper);
    EXPECT_EQ(std::u16string(upper), std::u16string(u"AB\u00C9[\xD83D"));
    KxUStrLower(nullptr);
    KxUWcsUpper(nullptr);

    for (int c : {9, 10, 11, 12, 13, 32}) EXPECT_TRUE(KxUIsSpace(c)) << c;
    // 8 and 14 lie just outside the accepted range of 9 to 13, and the no-break space 0xA0 does
    // not count either.
    for (int c : {0, 8, 14, int('a'), 0xA0}) EXPECT_FALSE(KxUIsSpace(c)) << c;
}

TEST_F(StringModule, HeapStringsHoldExactlyTheirText) {
    char* text = KxUStrDup("hello");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(KxUStrByteSize(text), 6);
    EXPECT_EQ(KxUStrDup(nullptr), nullptr);
    EXPECT_EQ(KxUStrByteSize(nullptr), 0);

    // Assigning frees the old copy, so the variable must hold a heap string or null, not a
    // literal.
    KxUStrAssign(&text, "longer text");
    EXPECT_STREQ(text, "longer text");
    const char* before = text;
    KxUStrAssign(&text, text);  // the same pointer changes nothing
    EXPECT_EQ(text, before);
    KxUStrAssignN(&text, "abcdef", 3);
    EXPECT_STREQ(text, "abc");
    KxUStrAssignN(&text, "ab", 10);  // a shorter text ends the copy
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(KxUStrByteSize(text), 3);
    // Empty is a heap block of its own, which the next assignment of null frees. The variable ends
    // as null and needs no further free.
    KxUStrSetEmpty(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    KxUStrAssign(&text, nullptr);
    EXPECT_EQ(text, nullptr);
    KxUStrFree(nullptr);

    char16_t* wide = KxUWcsNDup(u"wxyz", 2);
    EXPECT_EQ(std::u16string(wide), u"wx");
    // Two units and the terminator, at 2 bytes each.
    EXPECT_EQ(KxUWcsByteSize(wide), 6);
    char16_t* other = KxUWcsDup(u"o");
    KxUWcsSwap(&wide, &other);
    EXPECT_EQ(std::u16string(wide), u"o");
    EXPECT_EQ(std::u16string(other), u"wx");
    KxUWcsSetEmpty(&other);
    EXPECT_EQ(KxUWcsByteSize(other), 2);
    KxUWcsAssign(&wide, u"\u00E9t\u00E9");
    EXPECT_EQ(std::u16string(wide), u"\u00E9t\u00E9");
    // A null value gives null whatever the count, and the old text is freed on the way.
    KxUWcsAssignN(&wide, nullptr, 3);
    EXPECT_EQ(wide, nullptr);
    // The other variable, wide, is null already, so this is the one block left to free.
    KxUWcsFree(other);

    char* a = KxUStrDup("a");
    char* b = nullptr;
    // Ownership moves with the pointer: after the swap b holds the copy, and a has nothing to
    // free.
    KxUWcsSwap(&a, &b);
    EXPECT_EQ(a, nullptr);
    EXPECT_STREQ(b, "a");
    KxUStrFree(b);
}

TEST_F(StringModule, HoldersOwnTheirText) {
    KxUStrHolder* narrow = KxUStrHolder::Create("held");
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow->Get(), "held");
    // Text() gives access to the holder's own pointer, so the assignment frees "held" and leaves
    // the new copy for Delete to deal with.
    KxUStrAssign(&narrow->Text(), "replaced");
    EXPECT_STREQ(narrow->Get(), "replaced");
    narrow->Delete();
    KxUWcsHolder* wide = KxUWcsHolder::Create(u"w");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide->Get()), u"w");
    wide->Delete();
    // A null text still makes a holder, which has to be deleted like the others.
    KxUWcsHolder* none = KxUWcsHolder::Create(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->Get(), nullptr);
    none->Delete();
}

TEST_F(StringModule, FormatsThatTakeOnlyTheOneConversion) {
    // A format without a number is accepted, since an unused argument does no harm. The bare
    // "%I64" fails for lack of its last unit, and the doubled use fails on the count, not on the
    // conversion.
    const struct {
        const char16_t* format;
        bool takes;
    } cases[] = {{u"标记视图 %I64u", true},
                 {u"no number", true},
                 {u"100%% of %I64u", true},
                 {u"%I64u and %I64u", false},
                 {u"%s", false},
                 {u"%d", false},
                 {u"%I64", false},
                 {u"trailing %", false}};
    for (const auto& c : cases) EXPECT_EQ(KxUFormatTakesOnly(c.format, u"I64u"), c.takes);
    EXPECT_TRUE(KxUFormatTakesOnly(nullptr, u"d"));
}

}  // namespace

}  // namespace string_text_test
