/*
 * Checks typed values in each of their forms: owned point blocks, encoded, colon and display
 * texts, comparison, checksums, locale-dependent prefixes and versioned streams. Many tests set or
 * read a value and compare its encoded text with a literal, which checks the kind and the content
 * in one step. The Values fixture brackets its tests with KxUData::Init and Term, while the point
 * ownership test runs with a runtime scope alone. The stream test also installs name hooks before
 * it writes or reads a name.
 */
#include "runtime/data.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>

#include "runtime/name.h"
#include "runtime/string.h"
#include "storage/object_stream.h"
#include "storage/stream_buffer.h"
#include "testing/runtime_scope.h"
#include "testing/thread_locale.h"

namespace data_test {

namespace {

TEST(KxUData, PointsOwnTheirBlock) {
    const KxTestRuntimeScope runtime;
    KxUData value;
    EXPECT_EQ(value.GetType(), KxUData::eNone);
    EXPECT_EQ(value.GetPoint(), nullptr);
    value.SetPoint3(1, 2, 3);
    ASSERT_EQ(value.GetType(), KxUData::ePoint3);
    EXPECT_EQ(value.GetPoint()[0], 1);
    EXPECT_EQ(value.GetPoint()[1], 2);
    EXPECT_EQ(value.GetPoint()[2], 3);
    value.SetPoint2(-4, 0.5);  // replaces the three-double block (the sanitizer build sees a leak)
    ASSERT_EQ(value.GetType(), KxUData::ePoint2);
    EXPECT_EQ(value.GetPoint()[0], -4);
    EXPECT_EQ(value.GetPoint()[1], 0.5);
    value.Clear();
    EXPECT_EQ(value.GetType(), KxUData::eNone);
    EXPECT_EQ(value.GetPoint(), nullptr);
    value.SetPoint2(7, 8);  // freed by the destructor
}

// Null data gets a visible marker, because a std::u16string cannot be built from a null pointer
// and an empty text should stay distinguishable in a failure.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string(u"<null>");
}

class Values : public ::testing::Test {
protected:
    void SetUp() override { KxUData::Init(); }
    void TearDown() override { KxUData::Term(); }

    std::u16string Encoded(const KxUData& value) {
        KxUString text;
        value.EncodeText(&text);
        return Text(text);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so Init and Term both run
    // inside the runtime scope.
    KxTestRuntimeScope m_runtime;
};

TEST_F(Values, EncodedTexts) {
    KxUData value;
    EXPECT_EQ(Encoded(value), u"0");
    value.SetInt32(42);
    EXPECT_EQ(Encoded(value), u"2 42");
    value.SetWString(u"abc");
    EXPECT_EQ(Encoded(value), u"4abc");
    value.SetDouble(1.5, KxUData::eArea);
    // The first character is '0' plus the kind even past 9: eArea is 10 and gives ':', ePoint3 is
    // 12 and gives '<', ePoint2 is 13 and gives '='.
    EXPECT_EQ(Encoded(value), u": 1.5000000000000000000");
    value.SetString("abc");
    EXPECT_EQ(Encoded(value), u"9abc");
    value.SetPoint3(1, -2, 0.25);
    EXPECT_EQ(Encoded(value), u"< 1.0000000000000000000;-2.0000000000000000000;0.2500000000000000000");
    value.SetTime(978307200);
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001 in UTC.
    EXPECT_EQ(Encoded(value), u"5 2001/01/01 00:00:00 GMT");
    KxUName* name = new KxUName(u"Abc", "abc");
    value.SetName(name);
    // The 3 is the length of the internal name. The user name follows it without a separator,
    // since the length already says where it starts.
    EXPECT_EQ(Encoded(value), u"8 3:abcAbc");
    value.SetInt32(7);
    KxUString colon;
    value.EncodeColonText(&colon);
    // The colon form puts ':' where the plain form has a space, and a value of no kind is a bare 0
    // in both.
    EXPECT_EQ(Text(colon), u"2:7");
    value.Clear();
    value.EncodeColonText(&colon);
    EXPECT_EQ(Text(colon), u"0");
}

TEST_F(Values, DecodedTexts) {
    struct Case {
        const char16_t* text;
        bool colon;
        bool ok;
        int32_t kind;
        std::u16string encoded;  // of the value read
    };
    // The rejected rows cover the edges: '/' is one below '0', '>' is '0' + 14 and so one past the
    // last kind, 99999999999 does not fit 32 bits, "< 1;2" lacks a third coordinate, and "3:ab"
    // promises three units but holds two. Month 13 of 2001 is accepted and rolls over to January
    // 2002. A wide string may be empty, so a lone 4 is a complete value.
    const Case cases[] = {
        {u"3 1", false, true, KxUData::eBool, u"3 1"},
        {u"4", false, true, KxUData::eWString, u"4"},
        {u"2 x", false, false, KxUData::eNone, u"0"},
        {u"2 42", false, true, KxUData::eInt32, u"2 42"},
        {u"2 99999999999", false, false, KxUData::eNone, u"0"},
        {u"0", false, true, KxUData::eNone, u"0"},
        {u"", false, false, KxUData::eNone, u"0"},
        {u"#5", false, false, KxUData::eNone, u"0"},
        {u">", false, false, KxUData::eNone, u"0"},
        {u"/5", false, false, KxUData::eNone, u"0"},
        {u": 1.5000000000000000000", false, true, KxUData::eArea, u": 1.5000000000000000000"},
        {u"< 1;2;3", false, true, KxUData::ePoint3,
         u"< 1.0000000000000000000;2.0000000000000000000;3.0000000000000000000"},
        {u"< 1;2", false, false, KxUData::eNone, u"0"},
        {u"= 1;2", false, true, KxUData::ePoint2, u"= 1.0000000000000000000;2.0000000000000000000"},
        {u"8 3:abcAbc", false, true, KxUData::eName, u"8 3:abcAbc"},
        {u"8 3:ab", false, false, KxUData::eNone, u"0"},
        {u"5 2001/01/01 00:00:00 GMT", false, true, KxUData::eTime, u"5 2001/01/01 00:00:00 GMT"},
        {u"5 2001/13/01 00:00:00 GMT", false, true, KxUData::eTime, u"5 2002/01/01 00:00:00 GMT"},
        {u"5 2001/01/01 00:00 GMT", false, false, KxUData::eNone, u"0"},
        {u"5 1969/12/31 00:00:00 GMT", false, false, KxUData::eNone, u"0"},
        {u"2:7", true, true, KxUData::eInt32, u"2 7"},
        {u"27", true, false, KxUData::eNone, u"0"},
        {u"0", true, true, KxUData::eNone, u"0"},
        {u"4:", true, true, KxUData::eWString, u"4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        KxUData value;
        // The value starts as an int32 so that a decoder which leaves it alone cannot pass for one
        // that read something.
        value.SetInt32(5);
        EXPECT_EQ(c.colon ? value.DecodeColonText(c.text) : value.DecodeText(c.text), c.ok);
        // For a failing text the table fixes just the return value, so whatever the decoder left
        // is cleared to match the eNone and 0 of those rows.
        if (!c.ok) value.Clear();
        EXPECT_EQ(value.GetType(), c.kind);
        EXPECT_EQ(Encoded(value), c.encoded);
    }
    KxUData value;
    // The kinds run from 0 to 13, so -3 lies below the range and 14 is the first one above it.
    EXPECT_FALSE(value.FromString(-3, u"1"));
    EXPECT_FALSE(value.FromString(14, u"1"));
    EXPECT_EQ(value.GetType(), KxUData::eNone);
}

TEST_F(Values, NameTexts) {
    // In turn: a length that overflows, a negative one, one longer than the text that follows, a
    // missing one and one that is no number.
    const char16_t* bad[] = {u"99999999999:abc", u"-1:a", u"3:ab", u":", u"x:1"};
    for (const char16_t* text : bad) {
        // The pointer starts at an arbitrary non-null value that is never followed, so finding
        // null afterwards proves that the parser wrote it.
        KxUName* name = reinterpret_cast<KxUName*>(1);
        EXPECT_FALSE(KxUData::ParseNameText(text, &name));
        EXPECT_EQ(name, nullptr);
    }
    KxUName* name = reinterpret_cast<KxUName*>(1);
    // An empty text is valid and means no name, so success alone does not promise a non-null
    // pointer.
    EXPECT_TRUE(KxUData::ParseNameText(u"", &name));
    EXPECT_EQ(name, nullptr);
    // A leading space is accepted. The length counts UTF-16 units: 2 covers é and x, although they
    // take three bytes in the UTF-8 internal name.
    EXPECT_TRUE(KxUData::ParseNameText(u" 2:\u00e9xUser", &name));
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->GetInternalName(), "\xC3\xA9x");
    EXPECT_EQ(std::u16string(name->GetUserName()), u"User");
    KxUName::Release(name);
}

TEST_F(Values, MultiByteStringsKeepTheirValue) {
    // The samples cover two-byte sequences, plain ASCII and a four-byte character that needs a
    // surrogate pair in UTF-16.
    for (const char* text : {"Gr\xC3\xBC\xC3\x9F"
                             "e",
                             "abc", "\xF0\x9F\x98\x80"}) {
        SCOPED_TRACE(text);
        KxUData value;
        value.SetString(text);
        const std::u16string encoded = Encoded(value);
        KxUData back;
        // The bytes must survive the way through UTF-16 text and back unchanged.
        ASSERT_TRUE(back.DecodeText(encoded.c_str()));
        EXPECT_STREQ(back.GetString(), text);
        KxUString display;
        value.ToString(&display);
        KxUString decoded;
        KxUString::FromUtf8(text, -1, &decoded);
        EXPECT_EQ(Text(display), Text(decoded));
    }
    KxUData value;
    value.SetString("abc");
    EXPECT_EQ(Encoded(value), u"9abc");
    KxUName* name = new KxUName(u"Anzeige",
                                "Gr\xC3\xBC\xC3\x9F"
                                "e");
    value.SetName(name);
    KxUString display;
    value.ToString(&display);
    EXPECT_EQ(Text(display), u"Name=Grüße , UserName=Anzeige");
}

TEST_F(Values, DisplayTexts) {
    KxUData value;
    KxUString text;
    // The lambda captures by reference, so each call shows what value holds at that moment.
    const auto shown = [&] {
        value.ToString(&text);
        return Text(text);
    };
    EXPECT_EQ(shown(), u"<<none>>");
    // Any non-zero number is shown as True, but the stored number itself is kept, as the stream
    // test's "3 3" shows.
    value.SetBool(2);
    EXPECT_EQ(shown(), u"True");
    // A string or name that is null still has its kind, and so it is shown differently from a
    // value of no kind.
    value.SetWString(nullptr);
    EXPECT_EQ(shown(), u"<<null>>");
    value.SetName(nullptr);
    EXPECT_EQ(shown(), u"<<null>>");
    value.SetTime(978307200);
    EXPECT_EQ(shown(), u"978307200");
    value.SetPoint2(0.1, 2);
    // Display uses a short form of the double, 0.1, where the encoded text pads with zeros to a
    // fixed number of decimals.
    EXPECT_EQ(shown(), u"0.1, 2");
    value.SetDouble(1.0 / 3, KxUData::eLinear);
    EXPECT_EQ(shown(), u"0.3333333333333333");
}

TEST_F(Values, KindsAndComparison) {
    KxUData a, b;
    // eInt32 is not a double kind, and SetDouble falls back to eAngle for it.
    a.SetDouble(1, KxUData::eInt32);
    EXPECT_EQ(a.GetType(), KxUData::eAngle);
    // NaN compares unequal to itself, and Equals keeps that rule even when both kinds match.
    a.SetDouble(NAN, KxUData::eAngle);
    b.SetDouble(NAN, KxUData::eAngle);
    EXPECT_FALSE(a.Equals(b));
    a.SetDouble(1.0, KxUData::eLinear);
    b.SetDouble(1.0, KxUData::eArea);
    // Equals wants the same kind as well as the same number. EqualsNumeric accepts two different
    // double kinds, but not a double against an int32.
    EXPECT_FALSE(a.Equals(b));
    EXPECT_TRUE(a.EqualsNumeric(b));
    EXPECT_TRUE(a.SameKindFamily(b));
    b.SetInt32(1);
    EXPECT_FALSE(a.SameKindFamily(b));
    EXPECT_FALSE(a.EqualsNumeric(b));
    KxUData none1, none2;
    EXPECT_TRUE(none1.Equals(none2));

    KxUName* name = new KxUName(u"User", "internal");
    a.SetName(name);
    b.Assign(a);
    // The count is 2 because a and b hold one reference each; the pointer that created the name
    // holds none.
    EXPECT_EQ(name->GetRefCount(), 2);
    EXPECT_EQ(b.GetName(), name);
    a.SetName(name);  // the same name: nothing changes
    EXPECT_EQ(name->GetRefCount(), 2);
    // A second object with the same texts shows that names are compared by content and not by
    // address.
    KxUName* equal = new KxUName(u"User", "internal");
    a.SetName(equal);
    EXPECT_TRUE(a.Equals(b));
    a.SetPoint3(1, 2, 3);
    b.Assign(a);
    // Assign gives b its own point block. A shared one would be freed twice when both values are
    // cleared.
    EXPECT_NE(a.GetPoint(), b.GetPoint());
    EXPECT_TRUE(a.Equals(b));
    a.SetWString(u"x");
    // The argument points into the value's own text, so the setter must not free the old text
    // before it has copied the new one.
    a.SetWString(a.GetWString());
    EXPECT_EQ(std::u16string(a.GetWString()), u"x");
}

TEST_F(Values, Checksums) {
    KxUData value;
    value.SetInt32(42);
    // The checksum is Adler-32 with start value 1 over the kind as four little-endian bytes
    // followed by the content, here 42 as 0x2A in four more.
    const uint8_t int32Bytes[] = {2, 0, 0, 0, 0x2A, 0, 0, 0};
    EXPECT_EQ(value.Checksum(), adler32(1, int32Bytes, sizeof int32Bytes));
    value.SetWString(u"\u00e9");
    // Text goes in as raw UTF-16 units, low byte first, without its terminator.
    const uint8_t wideBytes[] = {4, 0, 0, 0, 0xE9, 0};
    EXPECT_EQ(value.Checksum(), adler32(1, wideBytes, sizeof wideBytes));
    value.SetString(nullptr);
    // A null string adds a single zero byte after the kind.
    const uint8_t nullBytes[] = {9, 0, 0, 0, 0};
    EXPECT_EQ(value.Checksum(), adler32(1, nullBytes, sizeof nullBytes));
    value.SetPoint2(1, 2);
    const double point[2] = {1, 2};
    // Four bytes for kind 13 and two doubles of eight bytes each make 20; the coordinates are
    // copied in behind the kind.
    uint8_t pointBytes[20] = {13, 0, 0, 0};
    std::memcpy(pointBytes + 4, point, 16);
    EXPECT_EQ(value.Checksum(), adler32(1, pointBytes, sizeof pointBytes));
}

TEST_F(Values, PrefixesInTheCurrentLocale) {
    KxUData value;
    const char16_t* end = nullptr;
    EXPECT_TRUE(value.ParsePrefix(u"yes", KxUData::eBool, true, &end));
    EXPECT_EQ(value.GetInt32(), 1);
    EXPECT_TRUE(value.ParsePrefix(u"no", KxUData::eBool, true, &end));
    EXPECT_EQ(value.GetType(), KxUData::eBool);
    EXPECT_EQ(value.GetInt32(), 0);
    KxUData::SetYesText(u"Ja");
    // The new yes text is matched without regard to case, so JA is taken for Ja.
    EXPECT_TRUE(value.ParsePrefix(u"JA", KxUData::eBool, true, &end));
    EXPECT_EQ(value.GetInt32(), 1);
    const char16_t* text = u"12 apples";
    // With the third argument true the whole text must be used up, and " apples" makes that fail.
    // With false the parse stops after 12 and end points two units in.
    EXPECT_FALSE(value.ParsePrefix(text, KxUData::eInt32, true, &end));
    EXPECT_TRUE(value.ParsePrefix(text, KxUData::eInt32, false, &end));
    EXPECT_EQ(value.GetInt32(), 12);
    EXPECT_EQ(end, text + 2);
    EXPECT_TRUE(value.ParsePrefix(u"2.5", KxUData::eVolume, true, &end));
    EXPECT_EQ(value.GetType(), KxUData::eVolume);
    EXPECT_EQ(value.GetDouble(), 2.5);
    // Points have no prefix form, so they fail even when trailing text is allowed. Kind 20 lies
    // outside the range.
    EXPECT_FALSE(value.ParsePrefix(u"1;2", KxUData::ePoint2, false, &end));
    EXPECT_FALSE(value.ParsePrefix(u"1", 20, false, &end));
    {
        // The German locale applies inside this block. Prefixes follow it and take a comma as the
        // decimal sign.
        const KxTestThreadLocale german("de_DE.UTF-8");
        EXPECT_TRUE(value.ParsePrefix(u"2,5", KxUData::eLinear, true, &end));
        EXPECT_EQ(value.GetDouble(), 2.5);
        // Points are always "C" numbers.
        EXPECT_TRUE(value.FromString(KxUData::ePoint2, u"0.5;1.5"));
        EXPECT_EQ(value.GetPoint()[0], 0.5);
    }
}

// Hooks that store names as records, as the scene graph's do.
void WriteByRecord(KxUWriteStream* stream, KxUName* name) {
    KxUName::WriteRecord(stream, name);
}

// The record is just a carrier: the name is built from its texts before the record is released.
// ConstructInternalFirst takes the internal name first, the reverse of the KxUName constructor.
KxUName* ReadByRecord(KxUReadStream* stream) {
    KxUName* record = KxUName::NewRecord();
    KxUName::ReadRecord(stream, record);
    KxUName* name = KxUName::ConstructInternalFirst(record->GetInternalName(), record->GetUserName());
    KxUName::ReleaseRecord(record);
    return name;
}

TEST_F(Values, StreamFormsByVersion) {
    KxUName::SetStreamHooks(WriteByRecord, ReadByRecord);
    KxUName* name = new KxUName(u"User", "internal");
    name->AddRef();  // the test's own reference, which outlives every value
    struct Case {
        const char* name;
        // A plain function pointer cannot carry captures, so the shared name is passed in as a
        // parameter.
        void (*set)(KxUData& value, KxUName* name);
        std::u16string read;  // the encoded text of the value read back
    };
    const Case cases[] = {
        {"int32", [](KxUData& v, KxUName*) { v.SetInt32(-7); }, u"2 -7"},
        {"bool", [](KxUData& v, KxUName*) { v.SetBool(3); }, u"3 3"},
        {"wide", [](KxUData& v, KxUName*) { v.SetWString(u"w\u00e9"); }, u"4w\u00e9"},
        {"time", [](KxUData& v, KxUName*) { v.SetTime(978307200); }, u"5 2001/01/01 00:00:00 GMT"},
        {"name", [](KxUData& v, KxUName* n) { v.SetName(n); }, u"8 8:internalUser"},
        {"string", [](KxUData& v, KxUName*) { v.SetString("s\xC3\xA9"); }, u"9s\u00e9"},
        {"area", [](KxUData& v, KxUName*) { v.SetDouble(2.5, KxUData::eArea); }, u": 2.5000000000000000000"},
        {"point3", [](KxUData& v, KxUName*) { v.SetPoint3(1, 2, 3); },
         u"< 1.0000000000000000000;2.0000000000000000000;3.0000000000000000000"},
        {"point2", [](KxUData& v, KxUName*) { v.SetPoint2(1, 2); },
         u"= 1.0000000000000000000;2.0000000000000000000"},
        {"none", [](KxUData& v, KxUName*) { v.Clear(); }, u"0"},
    };
    // What each case reads back as at an older version, where it differs from the above.
    struct Older {
        int32_t below;
        const char* name;
        std::u16string read;
    };
    // Each row applies to versions strictly below its limit. Before 5 a name comes back as a wide
    // string of its user name alone, before 91 a string comes back as wide text, before 209 an
    // area turns into kind 1 and a point3 into text, and a point2 stays text up to version 446.
    const Older older[] = {
        {5, "name", u"4User"},          {5, "time", u"5 2001/01/01 00:00:00 GMT"},
        {91, "string", u"4s\u00e9"},    {209, "area", u"1 2.5000000000000000000"},
        {209, "point3", u"4(1, 2, 3)"}, {447, "point2", u"4(1, 2)"},
    };
    // The list has the last version before and the first version at each of the limits 5, 91, 209
    // and 447, with 300 as a version between two limits.
    for (int32_t version : {4, 5, 90, 91, 208, 209, 300, 446, 447}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(version));
            KxUData value;
            c.set(value, name);
            KxUStreamBuffer buffer;
            KxUWriteStream w(&buffer);
            // The writer's version is set before Begin and the reader's after it, but both are in
            // place before the value itself passes through.
            w.schemaVersion = version;
            ASSERT_TRUE(w.Begin(false, false));
            KxUStreamWriteData(w, value);
            // A marker behind the value. Reading it back intact proves that the reader took
            // exactly as many bytes as the writer produced, whatever the version.
            w.WriteInt32Value(0x7E57);
            ASSERT_TRUE(w.End());
            KxUReadStream r(&buffer);
            ASSERT_TRUE(r.Begin(false, false));
            r.dataVersion = version;
            KxUData back;
            KxUStreamReadData(r, back);
            EXPECT_EQ(r.ReadInt32(), 0x7E57);
            EXPECT_EQ(r.error, 0);
            std::u16string expected = c.read;
            for (const Older& o : older)
                if (version < o.below && std::string(o.name) == c.name) {
                    expected = o.read;
                    break;
                }
            EXPECT_EQ(Encoded(back), expected);
            r.End(true);
        }
    }
    KxUName::Release(name);
}

TEST_F(Values, StreamKindsOutOfRange) {
    // The two nearest kinds outside the valid range of 0 to 13.
    for (int32_t kind : {-1, 14}) {
        SCOPED_TRACE(kind);
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        ASSERT_TRUE(w.Begin(false, false));
        w.WriteInt32Value(kind);
        w.WriteInt32Value(5);
        ASSERT_TRUE(w.End());
        KxUReadStream r(&buffer);
        ASSERT_TRUE(r.Begin(false, false));
        KxUData value;
        // Starting from a real value shows that a refused kind also clears what was there, besides
        // setting the stream's error.
        value.SetInt32(3);
        value.Read(&r);
        EXPECT_EQ(r.error, 16);
        EXPECT_EQ(value.GetType(), KxUData::eNone);
        r.End(true);
    }
}

}  // namespace

}  // namespace data_test
