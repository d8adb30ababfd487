/*
 * Checks the natural order of wide texts with small cases, null arguments and very long digit
 * runs. Each case is compared in both directions, so the order has to be antisymmetric as well as
 * right.
 */
#include "runtime/natural_compare.h"

#include <gtest/gtest.h>

#include <string>

namespace natural_compare_test {

namespace {

TEST(KxUWcsCompareNatural, OrdersNumbersByValueAndIgnoresCase) {
    struct Case {
        const char16_t* a;
        const char16_t* b;
        int32_t expected;
    };
    const Case cases[] = {
        {u"file2", u"file10", -1}, {u"File2", u"file2", 0}, {u"a01", u"a1", -1},    {u"x9", u"x_", 1},
        {u"abc", u"abd", -1},      {u"abc", u"ABC", 0},     {u"", u"", 0},          {u"", u"a", -1},
        {u"a1", u"a", 1},        // a digit sorts after the end of the text
        {u"9", u"a", -1},        // but not after a letter
        {u"a10b", u"a10c", -1},  // equal runs: the walk goes on behind them
        {u"a10b2", u"a10b10", -1}, {u"a007", u"a007", 0},   {u"a007x", u"a007", 1}, {u"a12", u"a13", -1},
        {u"a123", u"a99", 1},      {u"v1.10", u"v1.9", 1},  {u"a0", u"a00", -1},  // left-aligned: the shorter
                                                                                  // run ends first
    };
    for (const Case& c : cases) {
        // The trace narrows each unit to a char, which works because the case texts are plain
        // ASCII.
        SCOPED_TRACE(std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a)) + " vs " +
                     std::string(c.b, c.b + std::char_traits<char16_t>::length(c.b)));
        EXPECT_EQ(KxUWcsCompareNatural(c.a, c.b), c.expected);
        EXPECT_EQ(KxUWcsCompareNatural(c.b, c.a), -c.expected);
    }
}

TEST(KxUWcsCompareNatural, NullSortsFirst) {
    EXPECT_EQ(KxUWcsCompareNatural(nullptr, nullptr), 0);
    EXPECT_EQ(KxUWcsCompareNatural(nullptr, u"text"), -1);
    EXPECT_EQ(KxUWcsCompareNatural(u"text", nullptr), 1);
    // Null and empty are different: null comes before the empty text.
    EXPECT_EQ(KxUWcsCompareNatural(nullptr, u""), -1);
}

TEST(KxUWcsCompareNatural, LongDigitRunsStayLinear) {
    // Equal runs have to be skipped whole. Comparing the rest of the run again from each of its
    // 200000 digits would take about 20 billion steps.
    std::u16string a(200000, u'7'), b(200000, u'7');
    a += u"a";
    b += u"b";
    EXPECT_EQ(KxUWcsCompareNatural(a.c_str(), b.c_str()), -1);
    // With the last letters equal too, the walk reaches both ends and answers 0.
    b.back() = u'a';
    EXPECT_EQ(KxUWcsCompareNatural(a.c_str(), b.c_str()), 0);
}

}  // namespace

}  // namespace natural_compare_test
