/*
 * Drives the stream through its public calls: writers build small documents and compare the
 * printed text byte for byte, while readers parse literals or a writer's own output and pull the
 * values back in order. One stream object often serves several documents within a test.
 * ResetForWrite or a new Parse starts each one and clears the sticky error of the last, so an
 * error check refers to the current document. The last test goes below the stream to the tree and
 * looks at the parser's block cache.
 */
#include "storage/json_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "math/vector.h"

#include "runtime/page_out.h"
#include "runtime/string.h"
#include "storage/json_tree.h"
#include "testing/runtime_scope.h"
#include "testing/thread_locale.h"

namespace json_stream_test {

namespace {

// The runtime scope is a member, so it is constructed before SetUp and destroyed after TearDown.
// Init and Term therefore both run while it exists.
class JsonStream : public ::testing::Test {
protected:
    void SetUp() override { KxUJsonStream::Init(); }
    void TearDown() override { KxUJsonStream::Term(); }

    const KxTestRuntimeScope m_runtime;
};

// Constructing a std::string from a null pointer is undefined, so null data gets a visible marker
// that also keeps it distinct from an empty text.
std::string Text(const KxUString8& s) {
    return s.GetData() ? s.GetData() : "<null>";
}

}  // namespace

TEST_F(JsonStream, WritesTypedValuesCompact) {
    KxUJsonStream* w = KxUJsonStream::CreateWriter();
    w->BeginObject();
    w->SetName("FileSize");
    w->WriteUInt64(5000000000ull);
    w->SetName("Permissions");
    w->WriteInt32(6);
    w->SetName("List");
    w->BeginArray();
    w->WriteInt64(INT64_MIN);
    // Prints with 17 significant digits, enough to restore the exact double, hence
    // 0.10000000000000001 in the expected text.
    w->WriteDouble(0.1);
    w->WriteBool(true);
    w->WriteString8(nullptr);
    // The second character is a surrogate pair in UTF-16 and must come out as one four-byte UTF-8
    // sequence, not as two three-byte ones.
    w->WriteWideString(u"\u00e9\U0001F600");
    // The bound itself is still accepted; the next integer up is refused further down.
    w->WriteInt64Number(int64_t(1) << 53);
    w->EndArray();
    w->EndObject();
    KxUString8 out;
    EXPECT_TRUE(w->Print(false, &out));
    EXPECT_EQ(Text(out),
              "{\"FileSize\":\"5000000000\",\"Permissions\":6,\"List\":[\"-9223372036854775808\","
              "0.10000000000000001,true,\"\",\"\xC3\xA9\xF0\x9F\x98\x80\",9007199254740992]}");

    // An empty member name is a name; a second value after it has none and fails the write.
    w->ResetForWrite();
    w->BeginObject();
    w->SetName("");
    w->WriteInt32(1);
    w->EndObject();
    EXPECT_TRUE(w->Print(false, &out));
    EXPECT_EQ(Text(out), "{\"\":1}");
    w->ResetForWrite();
    w->BeginObject();
    w->SetName("");
    w->WriteInt32(1);
    w->WriteInt32(2);
    EXPECT_TRUE(w->HasError());

    w->ResetForWrite();
    w->BeginArray();
    // 2^53 + 1 has no exact double, so storing it as a number would silently change it to a
    // neighbour.
    w->WriteInt64Number((int64_t(1) << 53) + 1);
    EXPECT_TRUE(w->HasError());
    EXPECT_FALSE(w->Print(false, &out));
    // The output still held the text of the earlier successful print, so a zero length shows that
    // the failed one emptied it.
    EXPECT_EQ(out.GetLength(), 0);

    // With nothing written there is no root, yet that is no error: Print answers true with an
    // empty text.
    w->ResetForWrite();
    EXPECT_TRUE(w->Print(true, &out));
    EXPECT_EQ(out.GetLength(), 0);
    w->Delete();
}

TEST_F(JsonStream, ReadsBackInOrder) {
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    ASSERT_TRUE(
        r->Parse("{\"version\":3,\"big\":\"-9223372036854775808\",\"u\":\"18446744073709551615\","
                 "\"d\":0.1,\"s\":\"\xC3\xA9\",\"a\":[true,{\"Type\":\"T\",\"Version\":2},7]}"));
    ASSERT_TRUE(r->EnterObject());
    // The document spells this name in lower case, so the match depends on ignoring ASCII case.
    EXPECT_TRUE(r->HasMember("Version"));
    EXPECT_EQ(r->ReadInt32(), 3);
    EXPECT_TRUE(r->HasMember("big"));
    EXPECT_EQ(r->ReadInt64(), INT64_MIN);
    EXPECT_TRUE(r->HasMember("u"));
    EXPECT_EQ(r->ReadUInt64(), UINT64_MAX);
    EXPECT_TRUE(r->HasMember("d"));
    EXPECT_EQ(r->ReadDouble(), 0.1);
    EXPECT_TRUE(r->HasMember("s"));
    KxUString wide;
    r->ReadWideString(&wide);
    // Two UTF-8 bytes become a single UTF-16 unit.
    ASSERT_EQ(wide.GetLength(), 1);
    EXPECT_EQ(wide.GetData()[0], u'\u00e9');
    EXPECT_TRUE(r->HasMember("a"));
    EXPECT_EQ(r->EnterArray(), 3);
    EXPECT_TRUE(r->ReadBool());
    KxUString8 type;
    int32_t version = 0;
    EXPECT_TRUE(r->ReadHeader(&type, &version));
    EXPECT_EQ(Text(type), "T");
    EXPECT_EQ(version, 2);
    ASSERT_TRUE(r->EnterObject());  // the same element again
    EXPECT_TRUE(r->HasMember("Type"));
    r->LeaveObject();
    // Leaving the object has moved the array's cursor past it, so the next read gets the 7.
    EXPECT_EQ(r->ReadInt32(), 7);
    r->LeaveArray();
    EXPECT_FALSE(r->HasMember("absent"));
    EXPECT_FALSE(r->HasError());
    EXPECT_EQ(r->ReadInt32(), 0);  // nothing selected
    EXPECT_TRUE(r->HasError());
    EXPECT_FALSE(r->EndRead());
    r->Delete();
}

TEST_F(JsonStream, FailuresAreSticky) {
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    // The tree parser accepts a bare number or string as root; the stream refuses it because its
    // root must be a container.
    EXPECT_FALSE(r->Parse("42"));
    EXPECT_FALSE(r->Parse("\"text\""));
    EXPECT_FALSE(r->Parse("{"));
    EXPECT_TRUE(r->HasError());

    ASSERT_TRUE(r->Parse("[1,2]"));
    // A size mismatch still returns the real count, so callers must look at the error and not at
    // the result.
    EXPECT_EQ(r->EnterArrayOfSize(3), 2);
    EXPECT_TRUE(r->HasError());

    ASSERT_TRUE(r->Parse("{\"n\":1,\"s\":\"x\",\"big\":\"12x\",\"none\":\"\"}"));
    ASSERT_TRUE(r->EnterObject());
    EXPECT_TRUE(r->HasMember("none"));
    EXPECT_EQ(r->ReadInt64(), 0);  // no digits
    EXPECT_TRUE(r->HasError());
    // The member exists, but after the failed read even a lookup answers false.
    EXPECT_FALSE(r->HasMember("n"));
    KxUString8 s;
    s.Assign("old");
    r->ReadString8(&s);
    EXPECT_EQ(s.GetLength(), 0);

    ASSERT_TRUE(r->Parse("{\"n\":1}"));
    ASSERT_TRUE(r->EnterObject());
    EXPECT_TRUE(r->HasMember("n"));
    r->ReadString8(&s);  // a number is no string
    EXPECT_TRUE(r->HasError());
    r->Delete();
}

// A number beyond the integer types saturates, and NaN (which "-nan" scans to) reads as 0.
TEST_F(JsonStream, IntegerCopiesOfNumbersSaturate) {
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    // A minus without a digit behind it goes to the C scan, which is how "-nan" gets through. The
    // fraction is cut toward zero, so -2.9 reads as -2, and 3e9 exceeds only the 32-bit range.
    ASSERT_TRUE(r->Parse("[1e300,-1e300,-2.9,9007199254740992,-nan,-nan,3e9]"));
    EXPECT_EQ(r->EnterArray(), 7);
    EXPECT_EQ(r->ReadInt64Number(), INT64_MAX);
    EXPECT_EQ(r->ReadInt64Number(), INT64_MIN);
    EXPECT_EQ(r->ReadInt64Number(), -2);
    EXPECT_EQ(r->ReadInt64Number(), int64_t(1) << 53);
    EXPECT_EQ(r->ReadInt64Number(), 0);
    EXPECT_EQ(r->ReadInt32(), 0);
    EXPECT_EQ(r->ReadInt32(), INT32_MAX);
    EXPECT_TRUE(r->EndRead());
    r->Delete();
}

TEST_F(JsonStream, NumbersIgnoreTheUserLocale) {
    // German writes a decimal comma. If printing followed the locale, 2.5 would come out as [2,5],
    // which parses back as two elements.
    const KxTestThreadLocale german("de_DE.UTF-8");
    KxUJsonStream* w = KxUJsonStream::CreateWriter();
    w->BeginArray();
    w->WriteDouble(2.5);
    w->EndArray();
    KxUString8 out;
    EXPECT_TRUE(w->Print(false, &out));
    EXPECT_EQ(Text(out), "[2.5]");
    w->Delete();
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    ASSERT_TRUE(r->Parse("[2.5]"));
    r->EnterArray();
    EXPECT_EQ(r->ReadDouble(), 2.5);
    r->Delete();
}

TEST_F(JsonStream, PeeksAtHeadersAndSkipsElements) {
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    ASSERT_TRUE(r->Parse(
        "{\"item\":{\"Type\":\"A\",\"Version\":1,\"x\":5},\"list\":[{\"Type\":\"B\",\"Version\":3},9]}"));
    ASSERT_TRUE(r->EnterObject());
    ASSERT_TRUE(r->HasMember("item"));
    KxUString8 type;
    int32_t version = -1;
    EXPECT_TRUE(r->ReadHeader(&type, &version));
    EXPECT_EQ(Text(type), "A");
    EXPECT_EQ(version, 1);
    ASSERT_TRUE(r->EnterObject());  // the selected member again
    ASSERT_TRUE(r->HasMember("x"));
    EXPECT_EQ(r->ReadInt32(), 5);
    r->LeaveObject();
    ASSERT_TRUE(r->HasMember("list"));
    EXPECT_EQ(r->EnterArray(), 2);
    EXPECT_TRUE(r->ReadHeader(&type, &version));
    EXPECT_EQ(Text(type), "B");
    // Steps over the whole object without entering it; ReadHeader alone had left the cursor there.
    r->SkipElement();
    EXPECT_EQ(r->ReadInt32(), 9);
    // Both outputs hold values from the previous header, so the checks below show that a failure
    // resets them.
    EXPECT_FALSE(r->ReadHeader(&type, &version));  // past the end
    EXPECT_EQ(type.GetLength(), 0);
    EXPECT_EQ(version, 0);
    EXPECT_TRUE(r->HasError());
    r->Delete();
}

TEST_F(JsonStream, CarriesThreeVectorsAndRefusesNonFiniteNumbers) {
    KxUJsonStream* w = KxUJsonStream::CreateWriter();
    w->BeginArray();
    // 1e21 is whole but beyond the printer's 1e15 limit for plain integer conversion, and its
    // exponent exceeds the 17 digits of precision, so it prints as 1e+21.
    w->WriteVec3(KxLVec3f{0.1, -2.5, 1e21});
    w->EndArray();
    KxUString8 out;
    ASSERT_TRUE(w->Print(false, &out));
    EXPECT_EQ(Text(out), "[[0.10000000000000001,-2.5,1e+21]]");

    KxUJsonStream* r = KxUJsonStream::CreateReader();
    ASSERT_TRUE(r->Parse(out.GetData()));
    ASSERT_EQ(r->EnterArray(), 1);
    KxLVec3f v{};
    ASSERT_TRUE(r->ReadVec3(&v));
    EXPECT_EQ(v.x, 0.1);
    EXPECT_EQ(v.y, -2.5);
    EXPECT_EQ(v.z, 1e21);
    EXPECT_TRUE(r->EndRead());

    // In turn: too few elements, too many, a string among the numbers, and an object in place of
    // the array.
    const char* const wrongShapes[] = {"[[1,2]]", "[[1,2,3,4]]", "[[1,\"2\",3]]", "[{}]"};
    for (const char* text : wrongShapes) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(r->Parse(text));
        r->EnterArray();
        KxLVec3f kept{7, 8, 9};
        EXPECT_FALSE(r->ReadVec3(&kept));
        EXPECT_TRUE(r->HasError());
        EXPECT_EQ(kept.x, 7);
    }
    r->Delete();

    const double nonFinite[] = {std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (double bad : nonFinite) {
        w->ResetForWrite();
        w->BeginArray();
        // The bad component sits between two good ones, so testing only the first would miss it.
        w->WriteVec3(KxLVec3f{1, bad, 3});
        w->EndArray();
        EXPECT_TRUE(w->HasError());
        EXPECT_FALSE(w->Print(false, &out));
        EXPECT_EQ(out.GetLength(), 0);

        w->ResetForWrite();
        w->BeginArray();
        w->WriteDouble(bad);
        w->EndArray();
        EXPECT_TRUE(w->HasError());
        EXPECT_FALSE(w->Print(false, &out));
    }
    w->Delete();
}

TEST_F(JsonStream, SixtyFourBitTextsScanAsTheCScanWithoutSaturating) {
    KxUJsonStream* r = KxUJsonStream::CreateReader();
    struct Case {
        const char* text;
        bool valid;
        int64_t signedValue;
    };
    // Leading blanks and a plus sign are accepted, and scanning stops at the first non-digit after
    // the number. One step beyond either limit is an error with result 0, not a clamped value, and
    // a minus must touch its digits.
    const Case signedCases[] = {
        {" \t-9223372036854775808", true, INT64_MIN},
        {"9223372036854775807 rest", true, INT64_MAX},
        {"+12", true, 12},
        {"9223372036854775808", false, 0},
        {"-9223372036854775809", false, 0},
        {"99999999999999999999999", false, 0},
        {"- 1", false, 0},
        {"x1", false, 0},
    };
    for (const Case& c : signedCases) {
        SCOPED_TRACE(c.text);
        const std::string doc = std::string("[\"") + c.text + "\"]";
        ASSERT_TRUE(r->Parse(doc.c_str()));
        r->EnterArray();
        EXPECT_EQ(r->ReadInt64(), c.signedValue);
        EXPECT_EQ(r->HasError(), !c.valid);
    }
    ASSERT_TRUE(r->Parse("[\"18446744073709551615\",\"-1\",\"18446744073709551616\"]"));
    r->EnterArray();
    EXPECT_EQ(r->ReadUInt64(), UINT64_MAX);
    EXPECT_EQ(r->ReadUInt64(), UINT64_MAX);  // negated modulo 2^64, as "%llu" does
    EXPECT_FALSE(r->HasError());
    EXPECT_EQ(r->ReadUInt64(), 0u);
    EXPECT_TRUE(r->HasError());
    r->Delete();
}

TEST_F(JsonStream, PageOutTakesTheBlocksKeptForLaterParses) {
    std::string text = "[";
    // Only blocks of 1 MiB are kept, so the tree must outgrow the smaller ones, which total 1020
    // KiB from 4 KiB up to 512 KiB. Six nodes per element make 240,001 slots, at least 1.9 million
    // bytes even at eight bytes each.
    for (int32_t i = 0; i < 40000; ++i) text += i ? ",{\"a\":[1,2,3,4]}" : "{\"a\":[1,2,3,4]}";
    text += "]";
    // The finished parse raises the cache limit to twice its block bytes, so the delete can hand
    // its full-size blocks to the cache.
    KxUJsonDelete(KxUJsonParse(text.c_str()));
    // Without this the final check for zero could pass on a cache that had never held anything.
    ASSERT_GT(KxUJsonGetKeptBytes(), size_t(0));
    KxUPageOutProgressStressTest never;
    KxUPageOut::PageOutMemory(0, 0, &never);
    EXPECT_EQ(KxUJsonGetKeptBytes(), size_t(0));
}

}  // namespace json_stream_test
