/*
 * Checks the two split functions, the owning holder vectors and the wide text list by what a
 * caller can observe: returned lengths, the text of each piece and pointer identity. Every test
 * runs in one fixture that sets the string runtime up before it and tears it down after it, with
 * the vectors local to the test body so that they are gone before the teardown. The 8-bit tests
 * flatten a vector into standard strings, which lets a whole split be compared with one literal
 * list.
 */
#include "runtime/string_vector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace string_vector_test {

namespace {

class KxUStringVectors : public ::testing::Test {
protected:
    void SetUp() override { KxUString::Init(); }
    void TearDown() override { KxUString::Term(); }
};

// Copies the texts, so the result does not depend on the holders living on. Each slot must hold a
// non-null holder, since Get is called unchecked.
std::vector<std::string> Pieces(const KxUStringPtrVector& v) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < v.GetLength(); ++i) out.push_back(v.GetAt(i)->Get());
    return out;
}

TEST_F(KxUStringVectors, SplitAtSeparators) {
    using List = std::vector<std::string>;
    struct Case {
        const char* text;
        const char* separator;
        List expected;
    };
    // Only the empty piece behind a final separator is dropped: "a,b," gives two pieces, while ","
    // still gives the one empty piece before it.
    const Case cases[] = {
        {"a,,b", ",", {"a", "", "b"}},      {",a", ",", {"", "a"}}, {"a,b,", ",", {"a", "b"}},
        {"a::b::c", "::", {"a", "b", "c"}}, {"abc", ",", {"abc"}},  {"a,b", "", {"a,b"}},
        {"a,b", nullptr, {"a,b"}},          {"", ",", {}},          {",", ",", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + (c.separator ? c.separator : "(null)"));
        KxUStringPtrVector v;
        EXPECT_EQ(KxUStrSplit(c.text, c.separator, &v), int32_t(c.expected.size()));
        EXPECT_EQ(Pieces(v), c.expected);
    }
    KxUStringPtrVector v;
    KxUStrSplit("a,b", ",", &v);
    EXPECT_EQ(KxUStrSplit("c", ",", &v), 3);  // appends; the vector is not emptied first
    // A null text adds nothing, so the length stays 3.
    EXPECT_EQ(KxUStrSplit(nullptr, ",", &v), 3);
    EXPECT_EQ(Pieces(v), (List{"a", "b", "c"}));
}

TEST_F(KxUStringVectors, WideSplit) {
    KxUWStringPtrVector v;
    EXPECT_EQ(KxUWcsSplit(u"\u00E9|\u4E2D||", u"|", &v), 3);
    EXPECT_EQ(std::u16string(v.GetAt(0)->Get()), u"\u00E9");
    EXPECT_EQ(std::u16string(v.GetAt(1)->Get()), u"\u4E2D");
    EXPECT_EQ(std::u16string(v.GetAt(2)->Get()), u"");
}

// The sanitizer build's leak check proves that erased and remaining holders are deleted.
TEST_F(KxUStringVectors, VectorsOwnTheirHolders) {
    KxUStringPtrVector v;
    KxUStrSplit("a,b,c,d,e", ",", &v);
    EXPECT_EQ(v.EraseAt(1), 1);
    EXPECT_EQ(Pieces(v), (std::vector<std::string>{"a", "c", "d", "e"}));
    // The end index is exclusive: 1 and 2 go, which are "c" and "d" after the first erase.
    v.EraseRange(1, 3);
    EXPECT_EQ(Pieces(v), (std::vector<std::string>{"a", "e"}));
    v.PushBack(KxUStrHolder::Create("f"));
    EXPECT_EQ(v.GetLength(), 3);
    v.DeleteAll();
    EXPECT_EQ(v.GetLength(), 0);
    KxUStrSplit("x,y", ",", &v);
    EXPECT_EQ(v.GetLength(), 2);
}

TEST_F(KxUStringVectors, WideListHandsOutAnArrayOfTexts) {
    KxUWcsList list;
    const char16_t source[] = u"first";
    EXPECT_TRUE(list.Add(source));
    EXPECT_TRUE(list.Add(u"\u00E9"));
    // A null text is accepted and takes a slot, which keeps later indexes aligned with the calls.
    EXPECT_TRUE(list.Add(nullptr));
    ASSERT_EQ(list.GetLength(), 3);
    EXPECT_NE(list.GetAt(0), source);  // a copy
    EXPECT_EQ(std::u16string(list.GetTexts().Begin()[0]), u"first");
    EXPECT_EQ(std::u16string(list.GetAt(1)), u"\u00E9");
    EXPECT_EQ(list.GetAt(2), nullptr);
}

}  // namespace

}  // namespace string_vector_test
