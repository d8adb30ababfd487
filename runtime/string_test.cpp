/*
 * Tests the wide and 8-bit string objects through their public calls: building text, growing
 * buffers, formatting, cutting, replacing, trimming and number output. The fixture starts the
 * string module before a test and ends it afterwards. Results are compared through the Text
 * helpers, which keep a string without a buffer apart from an empty one. Two tests change the
 * locale, one for the thread and one through the environment, to show which output follows it.
 */
#include "runtime/string.h"
#include "runtime/sys_locale.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/thread_locale.h"

namespace string_test {

namespace {

std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string(u"<none>");
}

std::string Text(const KxUString8& s) {
    return s.GetData() ? std::string(s.GetData()) : std::string("<none>");
}

class KxUStringObject : public ::testing::Test {
protected:
    void SetUp() override { KxUString::Init(); }
    void TearDown() override { KxUString::Term(); }
};

TEST_F(KxUStringObject, EmptyStatesAndTheSmallestBuffer) {
    KxUString wide;
    EXPECT_EQ(wide.GetData(), nullptr);
    EXPECT_EQ(wide.GetCapacity(), 0);
    EXPECT_EQ(wide.ByteSize(), 0);
    // Appending nothing to a string without a buffer does not create one; SetEmpty below does.
    wide.Append(u"");
    wide.Append(nullptr);
    EXPECT_EQ(wide.GetData(), nullptr);
    ASSERT_NE(wide.SetEmpty(), nullptr);
    EXPECT_EQ(wide.GetCapacity(), 2);
    EXPECT_EQ(wide.GetLength(), 0);
    // The byte size includes the terminator, one wide unit of 2 bytes here, and is 0 without a
    // buffer.
    EXPECT_EQ(wide.ByteSize(), 2);

    KxUString8 narrow;
    narrow.Append("");
    EXPECT_EQ(narrow.GetData(), nullptr);
    ASSERT_NE(narrow.SetEmpty(), nullptr);
    EXPECT_EQ(narrow.GetCapacity(), 4);
    EXPECT_EQ(Text(narrow), "");
    // Assigning null drops the buffer altogether, where SetEmpty leaves one holding an empty text.
    narrow.Assign(nullptr);
    EXPECT_EQ(narrow.GetData(), nullptr);
    EXPECT_EQ(narrow.GetCapacity(), 0);

    KxUString8 chars;
    chars.AppendChar('a');
    ASSERT_NE(chars.GetData(), nullptr);
    chars.AppendChar(0);  // stored and counted
    EXPECT_EQ(chars.GetLength(), 2);
    EXPECT_EQ(chars.GetData()[1], 0);
}

TEST_F(KxUStringObject, AssignAppendAndSetAt) {
    KxUString8 s;
    s.Assign("hello");
    EXPECT_EQ(s.GetLength(), 5);
    // Five characters and the terminator need 6 bytes, and the next class is 8.
    EXPECT_EQ(s.GetCapacity(), 8);
    s.AssignN(s.GetData(), 2);  // its own buffer: nothing happens
    EXPECT_EQ(Text(s), "hello");
    // The source lies inside the string's own buffer, one place to the right of where it must go,
    // so the copy has to cope with overlap.
    s.AssignN(s.GetData() + 1, 3);
    EXPECT_EQ(Text(s), "ell");
    s.Append(" world");
    EXPECT_EQ(Text(s), "ell world");
    s.AppendN("!!!", 1);
    s.AppendN("x", 0);
    EXPECT_EQ(Text(s), "ell world!");
    EXPECT_EQ(s.ByteSize(), 11);
    // Storing a zero ends the text there: the length drops from 10 to 3.
    s.SetAt(3, 0);
    EXPECT_EQ(s.GetLength(), 3);
    s.SetAt(0, 'E');
    EXPECT_EQ(Text(s), "Ell");

    KxUString8 twice;
    twice.Assign("0123456");
    for (int i = 0; i < 4; ++i) twice.Append(twice.GetData());  // its own text, while the buffer moves
    // Four doublings take 7 characters through 14, 28 and 56 to 112.
    EXPECT_EQ(twice.GetLength(), 7 * 16);
    // The last 14 of the 112 characters must be two whole copies.
    EXPECT_EQ(Text(twice).substr(98), "01234560123456");

    KxUString w;
    w.Assign(u"\u00E9t\u00E9");
    w.AppendChar(u'!');
    EXPECT_EQ(Text(w), u"\u00E9t\u00E9!");
    KxUString other;
    other.Assign(u"other");
    w.Swap(other);
    EXPECT_EQ(Text(w), u"other");
    EXPECT_EQ(Text(other), u"\u00E9t\u00E9!");
}

TEST_F(KxUStringObject, ReserveAndReleaseBuffer) {
    KxUString8 s;
    // Ten characters and the terminator need 11 bytes, which lands in the 16 class.
    s.Reserve(10);
    ASSERT_NE(s.GetData(), nullptr);
    EXPECT_EQ(s.GetCapacity(), 16);
    EXPECT_EQ(Text(s), "");
    // A negative request changes nothing, and 15 characters with their terminator just fill the
    // present 16.
    s.Reserve(-1);
    s.Reserve(15);
    EXPECT_EQ(s.GetCapacity(), 16);
    char* buffer = s.GetBuffer();
    // Overwrites the terminator's slot too, so ReleaseBuffer has to put it back. Given 16 it cuts
    // the length to 15 and writes the zero at index 15.
    for (int i = 0; i < 16; ++i) buffer[i] = 'x';
    s.ReleaseBuffer(s.GetCapacity());
    EXPECT_EQ(s.GetLength(), 15);
    EXPECT_EQ(buffer[15], 0);
    buffer[3] = 0;
    // With -1 the length is found by looking for the first zero, here the one just stored at index
    // 3.
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetLength(), 3);
    for (int i = 0; i < 16; ++i) buffer[i] = 'y';
    s.ReleaseBuffer(-1);  // no zero found: the last slot terminates
    EXPECT_EQ(s.GetLength(), 15);
    s.ReleaseBuffer(2);
    EXPECT_EQ(Text(s), "yy");

    KxUString none;
    // Without a buffer the requested length is ignored, and none gets allocated.
    none.ReleaseBuffer(5);
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(none.GetData(), nullptr);
}

TEST_F(KxUStringObject, FormatGrowsClassByClassAndNeverShrinks) {
    KxUString wide;
    const std::u16string long150(150, u'w');
    EXPECT_EQ(wide.Format(u"%ls", long150.c_str()), 150);
    // 150 units and the terminator do not fit 128, so the buffer moves up to 256.
    EXPECT_EQ(wide.GetCapacity(), 256);
    EXPECT_EQ(Text(wide), long150);
    EXPECT_EQ(wide.Format(u"%d", 7), 1);
    EXPECT_EQ(wide.GetCapacity(), 256);
    EXPECT_EQ(Text(wide), u"7");

    KxUString fresh;
    fresh.Format(u"x");
    // Formatting a fresh string starts at 128 units even for a single character.
    EXPECT_EQ(fresh.GetCapacity(), 128);

    KxUString8 narrow;
    narrow.Format("%s", std::string(150, 'n').c_str());
    EXPECT_EQ(narrow.GetCapacity(), 256);
    EXPECT_EQ(narrow.GetLength(), 150);
    // A null format returns 0 and drops the buffer, unlike AppendFormat, which leaves the text
    // alone.
    EXPECT_EQ(narrow.Format(nullptr), 0);
    EXPECT_EQ(narrow.GetData(), nullptr);
}

TEST_F(KxUStringObject, LargeFormatsFitAndOversizedOnesAreCut) {
    KxUString wide;
    const std::u16string big(200000, u'b');
    EXPECT_EQ(wide.Format(u"%ls", big.c_str()), 200000);
    EXPECT_EQ(Text(wide), big);

    // Widths beyond 32 bits clamp to the cap; two such fields exceed it and the text is cut.
    KxUString8 narrow;
    // The return value is -1 although a text was stored, so a caller cannot take -1 to mean that
    // the string is empty.
    EXPECT_EQ(narrow.Format("%99999999999d%99999999999d", 1, 2), -1);
    ASSERT_NE(narrow.GetData(), nullptr);
    EXPECT_GT(narrow.GetCapacity(), 0x6400000);
    EXPECT_EQ(narrow.GetLength(), narrow.GetCapacity() - 1);
    EXPECT_EQ(narrow.GetData()[0], ' ');
    // The first field is padded on the left to 0x6400000 characters, which puts its digit in the
    // last of those places.
    EXPECT_EQ(narrow.GetData()[0x6400000 - 1], '1');
}

// VFormatInBuffer takes a va_list, so this wrapper turns plain arguments into one. The result is
// held in n because va_end has to run before the return.
int32_t InBuffer(KxUString8& s, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int32_t n = s.VFormatInBuffer(format, args);
    va_end(args);
    return n;
}

TEST_F(KxUStringObject, FormatInBufferAndAppendFormat) {
    KxUString8 s;
    s.Reserve(7);
    EXPECT_EQ(s.GetCapacity(), 8);
    // Seven digits and the terminator fill the 8 bytes exactly.
    EXPECT_EQ(InBuffer(s, "%d", 1234567), 7);
    EXPECT_EQ(Text(s), "1234567");
    // Eight digits would need 9 bytes. This call does not enlarge the buffer and reports -1
    // instead.
    EXPECT_EQ(InBuffer(s, "%d", 12345678), -1);
    EXPECT_EQ(Text(s), "1234567");
    EXPECT_EQ(s.GetCapacity(), 8);

    KxUString8 a;
    a.Assign("n=");
    a.AppendFormat("%d/%s", 5, "x");
    a.AppendFormat(nullptr);
    EXPECT_EQ(Text(a), "n=5/x");
    KxUString w;
    // In a wide format, %hs takes an 8-bit text and %ls a wide one.
    w.AppendFormat(u"%hs-%ls", "a", u"b");
    EXPECT_EQ(Text(w), u"a-b");
}

TEST_F(KxUStringObject, SubstringsAndMid) {
    KxUString8 s;
    s.Assign("abcdefg");
    // The end is exclusive, so 2 to 5 picks "cde". The target is the source itself, so the piece
    // must survive being written over its own text.
    s.Mid(2, 5, &s);
    EXPECT_EQ(Text(s), "cde");
    KxUString w;
    w.Assign(u"abcdefg");
    KxUString target;
    w.Mid(0, 7, &target);
    EXPECT_EQ(Text(target), u"abcdefg");
    // A range outside the text gives an empty string with a buffer, not the part that would fit.
    w.Mid(3, 9, &target);  // end beyond the text
    EXPECT_EQ(Text(target), u"");
    ASSERT_NE(target.GetData(), nullptr);
    w.Mid(4, 4, &w);
    EXPECT_EQ(Text(w), u"");
    // After a stored zero unit the 8-bit Mid still counts by its length field, the wide one by its text.
    KxUString8 zero;
    zero.Assign("ab");
    zero.AppendChar(0);
    zero.AppendChar('c');
    KxUString8 zeroMid;
    zero.Mid(0, 4, &zeroMid);
    EXPECT_EQ(zeroMid.GetLength(), 4);
    KxUString wideZero;
    wideZero.Assign(u"ab");
    wideZero.AppendChar(0);
    wideZero.AppendChar(u'c');
    // The wide text ends at its zero after 2 units, so an end of 4 is out of range and gives an
    // empty result, while an end of 2 works.
    wideZero.Mid(0, 4, &target);
    EXPECT_EQ(Text(target), u"");
    wideZero.Mid(0, 2, &target);
    EXPECT_EQ(Text(target), u"ab");

    KxUString none;
    // A source without a buffer leaves the target without one too.
    none.Mid(0, 1, &target);
    EXPECT_EQ(target.GetData(), nullptr);

    struct Case {
        const char* text;
        int32_t start, end;
        const char* expected;
    };
    // Start below 0 and end past the text give an empty result, as does an empty range. The null
    // text is different: it clears the target's buffer.
    const Case cases[] = {
        {"hello", 1, 3, "el"}, {"hello", -1, 3, ""},     {"hello", 2, 6, ""},
        {"hello", 3, 3, ""},   {"hello", 0, 5, "hello"}, {nullptr, 0, 1, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        KxUString8 out;
        // The old content shows up in the comparison if a case leaves the target untouched.
        out.Assign("old");
        KxUString8::AssignSubstring(c.text, c.start, c.end, &out);
        EXPECT_EQ(Text(out), c.expected);
    }
}

TEST_F(KxUStringObject, Replace) {
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        int32_t position;
        bool all;
        bool found;
        const char* expected;
    };
    // Matches are taken from left to right without overlap, so "aaa" with "aa" becomes "ba".
    // Inserted text is not searched again, as "xyx" shows. A null replacement deletes like an
    // empty one, while an empty or null pattern, or a position outside the text, finds nothing.
    // With all set to false just the first match from position on is replaced.
    const Case cases[] = {
        {"abab", "ab", "x", 0, true, true, "xx"},      {"abab", "ab", "x", 2, false, true, "abx"},
        {"abab", "ab", "x", 0, false, true, "xab"},    {"aaa", "aa", "b", 0, true, true, "ba"},
        {"a.b.c", ".", "", 0, true, true, "abc"},      {"a.b.c", ".", nullptr, 0, true, true, "abc"},
        {"abc", "x", "y", 0, true, false, "abc"},      {"abc", "", "y", 0, true, false, "abc"},
        {"abc", nullptr, "y", 0, true, false, "abc"},  {"abc", "c", "y", 3, true, false, "abc"},
        {"abc", "a", "y", -1, true, false, "abc"},     {"abc", "a", "y", 1, true, false, "abc"},
        {"xyx", "x", "<x>", 0, true, true, "<x>y<x>"},
    };
    for (const Case& c : cases) {
        // A null pattern cannot be added to a std::string, so a word stands for it in the trace.
        SCOPED_TRACE(std::string(c.text) + " / " + (c.pattern ? c.pattern : "(null)"));
        KxUString8 s;
        s.Assign(c.text);
        EXPECT_EQ(s.ReplaceFrom(c.pattern, c.replacement, c.position, c.all), c.found);
        EXPECT_EQ(Text(s), c.expected);
    }
    KxUString w;
    w.Assign(u"abab");
    EXPECT_TRUE(w.Replace(u"ab", u"x", true));
    EXPECT_EQ(Text(w), u"xx");
}

TEST_F(KxUStringObject, ReplaceAllSizesForEveryReplacement) {
    KxUString8 s;
    s.Assign(std::string(1000, 'a').c_str());
    // Every replacement is two characters longer than its match, so 1000 characters grow to 3000
    // and the buffer must have room for the sum.
    EXPECT_TRUE(s.Replace("a", "xyz", true));
    EXPECT_EQ(s.GetLength(), 3000);
    EXPECT_EQ(Text(s), [] {
        std::string expected;
        for (int i = 0; i < 1000; ++i) expected += "xyz";
        return expected;
    }());
    KxUString w;
    w.Assign(std::u16string(1000, u'a').c_str());
    EXPECT_TRUE(w.Replace(u"a", u"\u00E9\u00E9\u00E9", true));
    EXPECT_EQ(w.GetLength(), 3000);
    // Strictly less, as the terminator needs one unit beyond the length.
    EXPECT_LT(w.GetLength(), w.GetCapacity());
}

TEST_F(KxUStringObject, ReplaceRangeKeepsAtLeastTheOldBuffer) {
    KxUString8 s;
    s.Reserve(100);
    s.Assign("0123456789");
    // Taken after the shorter Assign, so it is the capacity of the 100 reserved, not one fitted to
    // ten digits.
    const int32_t capacity = s.GetCapacity();
    // The end is exclusive: "234" goes and "ab" takes its place.
    s.ReplaceRange(2, 5, "ab");
    EXPECT_EQ(Text(s), "01ab56789");
    EXPECT_EQ(s.GetCapacity(), capacity);
    // Equal start and end replace nothing and so insert, at the front here and at the very end in
    // the next call.
    s.ReplaceRange(0, 0, "<");
    s.ReplaceRange(s.GetLength(), s.GetLength(), ">");
    EXPECT_EQ(Text(s), "<01ab56789>");
    // The text has 11 characters, so 1 to 10 spares just the brackets, and a null replacement
    // deletes.
    s.ReplaceRange(1, 10, nullptr);
    EXPECT_EQ(Text(s), "<>");
}

TEST_F(KxUStringObject, TrimmingAndStripping) {
    KxUString w;
    w.Assign(u"   ");
    w.Trim();
    EXPECT_EQ(Text(w), u"");
    // The wide trim also removes the ideographic space U+3000. Spaces inside the text stay.
    w.Assign(u"\u3000 a b\t\n");
    w.TrimLeft();
    EXPECT_EQ(Text(w), u"a b\t\n");
    w.TrimRight();
    EXPECT_EQ(Text(w), u"a b");
    w.Assign(u"name...;;");
    // The argument is a set of characters, not a suffix: dots and semicolons go in whatever order
    // they stand.
    w.TrimRightChars(u".;");
    EXPECT_EQ(Text(w), u"name");

    KxUString8 n;
    n.Assign(" \t\r\n\v\f");
    n.TrimRight(false);
    EXPECT_EQ(Text(n), "");
    n.Assign("  x  ");
    n.Trim(true);
    EXPECT_EQ(Text(n), "x");
    n.Assign("\v x");
    n.TrimLeft(true);
    EXPECT_EQ(Text(n), "x");
    KxUString8 none;
    // Trimming does not give a buffer to a string that has none.
    none.Trim(true);
    EXPECT_EQ(none.GetData(), nullptr);

    KxUString8 stripped;
    // The literal is split because the hex escape would otherwise take in the following b. Both
    // bytes of the UTF-8 letter are dropped along with the control character.
    stripped.AssignStripped(
        "a\x01"
        "b\xC3\xA9");
    EXPECT_EQ(Text(stripped), "ab");
    // Tab, line feed, carriage return and 0x7F stay, while the other control characters here are
    // removed.
    stripped.AssignStripped("t\tl\nc\r\x7F\x0B\x1F");
    EXPECT_EQ(Text(stripped), "t\tl\nc\r\x7F");
    stripped.AssignStripped(nullptr);
    EXPECT_EQ(stripped.GetData(), nullptr);
    KxUString wide;
    // The wide version keeps the accented letter that the 8-bit version drops.
    wide.AssignStripped(u"a\x01\t\x1F\u00E9\x7F");
    EXPECT_EQ(Text(wide), u"a\t\u00E9\x7F");
}

TEST_F(KxUStringObject, WideEscapedKeys) {
    KxUString8 key;
    // A slash marks an escape, so a real slash is doubled, and U+00E9 becomes a slash with four
    // upper-case hex digits.
    KxUString8::FromWideEscaped(u"a/b\u00E9", &key);
    EXPECT_EQ(Text(key), "a//b/00E9");
    // The tilde, 0x7E, is still copied as it is, while 0x7F is escaped. A lone surrogate is
    // escaped as a plain unit.
    KxUString8::FromWideEscaped(u"\x01~\x7F\xD83D", &key);
    EXPECT_EQ(Text(key), "/0001~/007F/D83D");
    KxUString8::FromWideEscaped(u"", &key);
    EXPECT_EQ(Text(key), "");
    ASSERT_NE(key.GetData(), nullptr);
    KxUString8::FromWideEscaped(nullptr, &key);
    EXPECT_EQ(key.GetData(), nullptr);
}

TEST_F(KxUStringObject, FixedAndExtendedDoubles) {
    KxUString8 s;
    struct Case {
        double value;
        int32_t precision;
        bool extend;
        const char* expected;
    };
    // With extend, 0.000123 at precision 2 shows two significant digits instead of "0.00", and
    // 0.0001 gets no trailing zero. The extension does not touch 0.00123, nor 1e-20, which stays
    // "0.00". 1.25 is exact in binary, so the tie rounds to the even digit and gives "1.2".
    const Case cases[] = {
        {0.000123, 2, true, "0.00012"}, {0.0001, 2, true, "0.0001"}, {0.00123, 2, true, "0.00"},
        {0.000123, 2, false, "0.00"},   {1.25, 1, true, "1.2"},      {-0.000123, 2, true, "-0.00012"},
        {0.0, 3, true, "0.000"},        {1e-20, 2, true, "0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        s.FormatDouble(c.value, c.precision, c.extend);
        EXPECT_EQ(Text(s), c.expected);
    }
    KxUString fromDouble(0.000123, 2, true);
    EXPECT_EQ(Text(fromDouble), u"0.00012");
    KxUString fixed;
    // Precision comes before width: "1.50" is padded on the left to 6 characters, and the padding
    // counts in the result.
    EXPECT_EQ(fixed.FormatFixed(1.5, 2, 6), 6);
    EXPECT_EQ(Text(fixed), u"  1.50");
}

TEST_F(KxUStringObject, NumbersIgnoreTheThreadLocale) {
    KxTestThreadLocale german("de_DE.UTF-8");
    // Without the locale the rest would pass and prove nothing, so the test stops here.
    ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the C library does follow the thread's locale
    KxUString wide;
    wide.FormatFixed(1.5, 2, 6);
    EXPECT_EQ(Text(wide), u"  1.50");
    KxUString8 narrow;
    narrow.Format("%.17g", 0.1);
    EXPECT_EQ(Text(narrow), "0.10000000000000001");
    narrow.FormatDouble(0.000123, 2, true);
    EXPECT_EQ(Text(narrow), "0.00012");
}

// The user locale comes from the environment, so the test names it there.
TEST_F(KxUStringObject, ThousandSeparatorOfTheUserLocale) {
    const char* saved = std::getenv("LC_ALL");
    // Copied at once, since setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    KxUSysLocale::ResetNumberFormat();  // the formatting is read once and kept
    KxUString separator;
    separator.FromThousandSeparator();
    EXPECT_EQ(Text(separator), u".");
    setenv("LC_ALL", "C", 1);
    KxUSysLocale::ResetNumberFormat();
    separator.FromThousandSeparator();
    EXPECT_EQ(Text(separator), u"");
    // A variable that was absent is removed again, because setting it to an empty value would
    // leave it present.
    if (saved) {
        setenv("LC_ALL", previous.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    // Drops the formatting read under the test's locale, so that later tests read it from the
    // restored environment.
    KxUSysLocale::ResetNumberFormat();
}

}  // namespace

}  // namespace string_test
