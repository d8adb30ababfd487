/*
 * Splits short texts and compares the resulting token lists, first for the wide tokeniser and then
 * for the 8-bit one. Wide tokens are narrowed to UTF-8 so that expected lists can be written as
 * plain strings. The usual path is a loop of HasMoreTokens and NextToken, and several tests then
 * ask once more to check that an exhausted tokeniser gives an empty token.
 */
#include "runtime/tokeniser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/string.h"

namespace tokeniser_test {

namespace {

class Tokenisers : public ::testing::Test {
protected:
    // The string component is started before the tokeniser and ended after it.
    void SetUp() override {
        KxUString::Init();
        KxUStringTokeniser::Init();
    }
    void TearDown() override {
        KxUStringTokeniser::Term();
        KxUString::Term();
    }
};

// GetData may be null, so an empty literal stands in for it on both sides of the conversion.
std::string Narrow(const KxUString& s) {
    KxUString8 narrow;
    KxUString8::FromWideUtf8(s.GetData() ? s.GetData() : u"", &narrow, true);
    return narrow.GetData() ? narrow.GetData() : "";
}

// Every token NextToken gives while HasMoreTokens says one is left.
std::vector<std::string> Tokens(KxUStringTokeniser& t) {
    std::vector<std::string> tokens;
    // The cap of 100 ends the loop, and so fails the comparison, should a tokeniser never run out.
    while (t.HasMoreTokens() && tokens.size() < 100) {
        KxUString token;
        t.NextToken(&token);
        tokens.push_back(Narrow(token));
    }
    return tokens;
}

using List = std::vector<std::string>;

TEST_F(Tokenisers, RegistersOnlyItself) {
    EXPECT_EQ(KxUStringTokeniser::IsInitialised(), 1);
}

TEST_F(Tokenisers, SplitsTheWideText) {
    struct Case {
        const char16_t* text;
        const char16_t* delimiters;  // null: the one-argument constructor
        bool emptyTokens;
        bool quoting;
        List expected;
    };
    // A quote may open in the middle of a token, so a"b c"d stays whole. With empty tokens the
    // empty text still gives one token, and without them it gives none.
    const Case cases[] = {
        {u"  a b  ", nullptr, false, true, {"a", "b"}},
        {u"x \"a b\" y", nullptr, false, true, {"x", "\"a b\"", "y"}},
        {u"x 'a \"b' `c d`", nullptr, false, true, {"x", "'a \"b'", "`c d`"}},
        {u"x \"a b\" y", u" ", false, false, {"x", "\"a", "b\"", "y"}},
        {u"a\"b c\"d e", nullptr, false, true, {"a\"b c\"d", "e"}},
        {u",a", u",", true, true, {"", "a"}},
        {u"a,", u",", true, true, {"a", ""}},
        {u"a,,b", u",", true, true, {"a", "", "b"}},
        {u"a,,b", u",", false, true, {"a", "b"}},
        {u"", nullptr, false, true, {}},
        {u"", u",", true, true, {""}},
        {u" \t\r\n\f", nullptr, false, true, {}},
        {u"one", nullptr, false, true, {"one"}},
    };
    for (const Case& c : cases) {
        // Narrows unit by unit, which is enough for a label since the texts are ASCII.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // The class cannot be copied; both branches build a temporary that becomes t directly.
        KxUStringTokeniser t =
            c.delimiters ? KxUStringTokeniser(c.text, c.delimiters, c.emptyTokens, c.quoting, nullptr)
                         : KxUStringTokeniser(c.text);
        EXPECT_EQ(Tokens(t), c.expected);
        KxUString after;
        t.NextToken(&after);
        EXPECT_EQ(after.GetLength(), 0);
    }
}

TEST_F(Tokenisers, AnUnclosedQuoteEndsTheText) {
    for (bool emptyTokens : {false, true}) {
        KxUStringTokeniser t(u"a \"b c", u" ", emptyTokens, true, nullptr);
        KxUString token;
        t.NextToken(&token);
        EXPECT_EQ(Narrow(token), "a");
        // The opening quote is not a delimiter, so a token seems to be left. Only the scan finds
        // that the quote never closes, and it then moves past the end of the text.
        ASSERT_TRUE(t.HasMoreTokens());
        t.NextToken(&token);
        EXPECT_EQ(token.GetLength(), 0);
        EXPECT_FALSE(t.HasMoreTokens());
        t.NextToken(&token);
        EXPECT_EQ(token.GetLength(), 0);
    }
}

TEST_F(Tokenisers, OwnQuotesAndTheTwoShortConstructors) {
    // Own quotes replace the default ones, so the single quote is an ordinary unit here and the
    // blank splits 'd e' in two.
    KxUStringTokeniser custom(u"a|b c| 'd e'", u" ", false, true, u"|");
    EXPECT_EQ(Tokens(custom), (List{"a|b c|", "'d", "e'"}));
    KxUStringTokeniser delimited(u"a;'b;c';d", u";");
    EXPECT_EQ(Tokens(delimited), (List{"a", "'b;c'", "d"}));
    KxUStringTokeniser none(nullptr);
    EXPECT_FALSE(none.HasMoreTokens());
}

TEST_F(Tokenisers, QuoteAndDelimiterQueries) {
    KxUStringTokeniser t(u"a 'b' \"c", u" ", false, true, nullptr);
    EXPECT_FALSE(t.IsQuoteAt(0));
    EXPECT_TRUE(t.IsDelimiterAt(1));
    EXPECT_TRUE(t.IsDelimiterAt(8));  // the end of the text
    EXPECT_FALSE(t.IsQuoteAt(8));
    EXPECT_TRUE(t.IsQuoteAt(2));  // outside a quote: any quote unit, which becomes the present one
    // These queries never enter a quote, so the double quote is accepted although the single quote
    // was recorded just before.
    EXPECT_TRUE(t.IsQuoteAt(6));

    KxUStringTokeniser off(u"'a'", u" ", false, false, nullptr);
    EXPECT_FALSE(off.IsQuoteAt(0));
}

TEST_F(Tokenisers, EightBitTextSplitsTheSameWay) {
    KxUStringTokeniser8 t("  x 'y z'\tw ");
    std::vector<std::string> tokens;
    while (t.HasMoreTokens()) {
        KxUString8 token;
        t.NextToken(&token);
        tokens.push_back(token.GetData() ? token.GetData() : "");
    }
    EXPECT_EQ(tokens, (List{"x", "'y z'", "w"}));

    // Each semicolon ends a token and the end of the text ends a third, so one letter and two
    // delimiters give three tokens.
    KxUStringTokeniser8 empty("a;;", ";", true, true, nullptr);
    tokens.clear();
    while (empty.HasMoreTokens()) {
        KxUString8 token;
        empty.NextToken(&token);
        tokens.push_back(token.GetData() ? token.GetData() : "");
    }
    EXPECT_EQ(tokens, (List{"a", "", ""}));
}

}  // namespace

}  // namespace tokeniser_test
