/*
 * Checks the XML archive in three ways: values are written to text and read back, hand-written
 * documents are read, and malformed ones are refused. The fixture starts the data and DOM
 * components around each of its tests. Most cases go through two helpers, one opening a reader
 * over a string and one returning the text that a routine writes inside the root element. Reading
 * follows a fixed order: open the stream, begin the document, then begin, read and end elements.
 * The stream factory and the validation option are global state, so a test that changes them
 * affects streams opened afterwards.
 */
#include "storage/xml_stream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "runtime/data.h"
#include "runtime/enum_table.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/string.h"
#include "runtime/sys_time.h"
#include "testing/runtime_scope.h"
#include "testing/temp_dir.h"

namespace xml_stream_test {

namespace {

// Maps null data to the visible text <null>, so a comparison tells a null string from an empty one
// and a failure message can be printed.
std::u16string Text(const KxUString& s) {
    return s.GetData() ? std::u16string(s.GetData()) : std::u16string(u"<null>");
}

// Components are terminated in the reverse of the order in which they were initialised: data first
// and DOM second on the way up, DOM first on the way down.
class XmlStreams : public ::testing::Test {
protected:
    void SetUp() override {
        KxUData::Init();
        KxUXMLStream::InitDOM();
    }
    void TearDown() override {
        KxUXMLStream::TermDOM();
        KxUData::Term();
    }

    // Returns null when the source does not parse, which callers must check before use. The
    // explicit size lets the bytes contain zeros, as UTF-16 text does. Several tests pass a
    // temporary string that dies at the end of the statement, so this works only while the stream
    // keeps no pointer into the source after opening.
    static std::unique_ptr<KxUXMLStream> Reader(const std::string& text) {
        KxUXMLSource source;
        source.data = text.data();
        source.size = text.size();
        return std::unique_ptr<KxUXMLStream>(KxUXMLStream::OpenReader(source, 1));
    }

    // Writes through a routine inside "exchange" at a version and answers the text.
    template <typename Routine>
    static std::string Written(int32_t version, Routine routine) {
        // Declared before the writer, so the target outlives the stream that fills it. The text is
        // taken after EndDocument while the writer still exists, so the output has to be complete
        // by the time EndDocument returns.
        KxUString8 text;
        KxUXMLTarget target;
        target.text = &text;
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(target, version, 0, 0));
        EXPECT_TRUE(w->BeginDocument(u"exchange", 1));
        routine(w.get());
        EXPECT_TRUE(w->EndDocument(u"exchange"));
        // A std::string must not be built from a null pointer, so a target that received nothing
        // gives an empty string.
        return text.GetData() ? text.GetData() : "";
    }

    // As a member it is constructed before SetUp and destroyed after TearDown, so the runtime
    // scope encloses the start and end of both components.
    KxTestRuntimeScope m_runtime;
};

// Each value is written at version 441, its text searched for the expected fragment, then read
// into a fresh value that must equal the first. The fragment check matters because a writer and a
// reader sharing the same mistake would still round-trip.
TEST_F(XmlStreams, ValuesOfEveryNamedKindRoundTrip) {
    // The reference taken here is given back by the Release at the end of the test, so the name
    // stays alive for the table of cases and for the version 90 part.
    KxUName* name = new KxUName(u"X", "x");
    name->AddRef();
    // The setter is a plain function pointer, so its lambdas cannot capture anything; that is why
    // the name is handed in as an argument.
    struct Case {
        const char* label;
        void (*set)(KxUData& value, KxUName* name);
        const char* element;  // expected in the text
    };
    // Some fragments are only part of the element, enough to show the type or the escaping. The
    // value 1e-7 guards small numbers: a fixed six-digit format would print 0.000000 and lose it.
    const Case cases[] = {
        {"int32", [](KxUData& v, KxUName*) { v.SetInt32(42); }, "<data type=\"int32\">42</data>"},
        {"bool", [](KxUData& v, KxUName*) { v.SetBool(1); }, "<data type=\"bool\">true</data>"},
        {"float", [](KxUData& v, KxUName*) { v.SetDouble(1e-7, KxUData::eReal); },
         "<data type=\"float\">1e-07</data>"},
        {"linear", [](KxUData& v, KxUName*) { v.SetDouble(0.123456789, KxUData::eLinear); },
         "<data type=\"linear\">0.123456789</data>"},
        {"angle", [](KxUData& v, KxUName*) { v.SetDouble(-2.5, KxUData::eAngle); }, ">-2.5<"},
        {"area", [](KxUData& v, KxUName*) { v.SetDouble(3, KxUData::eArea); }, "type=\"area\""},
        {"volume", [](KxUData& v, KxUName*) { v.SetDouble(4, KxUData::eVolume); }, "type=\"volume\""},
        {"wstring", [](KxUData& v, KxUName*) { v.SetWString(u"a<b&c"); }, "a&lt;b&amp;c"},
        {"time", [](KxUData& v, KxUName*) { v.SetTime(978307200); }, ">978307200<"},
        {"string",
         [](KxUData& v, KxUName*) {
             // The literal is split because a hex escape takes in all hex digits that follow it:
             // without the break, the final e would join \x9F and form a different, too large
             // character.
             v.SetString(
                 "Gr\xC3\xBC\xC3\x9F"
                 "e");
         },
         ">Gr\xC3\xBC\xC3\x9F"
         "e<"},
        {"string ascii", [](KxUData& v, KxUName*) { v.SetString("abc"); },
         "<data type=\"string\">abc</data>"},
        {"name", [](KxUData& v, KxUName* n) { v.SetName(n); }, "<name internal=\"x\">X</name>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        KxUData value;
        c.set(value, name);
        const std::string text = Written(441, [&](KxUXMLStream* w) { EXPECT_TRUE(value.Serialise(w)); });
        EXPECT_NE(text.find(c.element), std::string::npos) << text;
        std::unique_ptr<KxUXMLStream> r = Reader(text);
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->BeginDocument(u"exchange", 1));
        // The version given to the writer travels in the root element, and the reader knows it
        // once BeginDocument has succeeded.
        EXPECT_EQ(r->GetVersion(), 441);
        KxUData back;
        EXPECT_TRUE(back.Serialise(r.get()));
        EXPECT_TRUE(back.Equals(value));
    }
    // Version 90: "user:internal" as the content.
    KxUData value;
    value.SetName(name);
    // At 441 the same name is an element of its own with an internal attribute; at 90 it is a data
    // element, and the reader must choose the matching form from the version.
    const std::string old = Written(90, [&](KxUXMLStream* w) { value.Serialise(w); });
    EXPECT_NE(old.find("<data type=\"name\">X:x</data>"), std::string::npos) << old;
    std::unique_ptr<KxUXMLStream> r = Reader(old);
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    EXPECT_EQ(r->GetVersion(), 90);
    KxUData back;
    back.Serialise(r.get());
    EXPECT_TRUE(back.Equals(value));
    value.Clear();
    KxUName::Release(name);
}

// A point has no type name in this format, so no type attribute is written and the kind is lost on
// reading.
TEST_F(XmlStreams, KindsWithoutTypeNameReadAsNone) {
    KxUData value;
    value.SetPoint3(1, 2, 3);
    const std::string text = Written(441, [&](KxUXMLStream* w) { value.Serialise(w); });
    EXPECT_EQ(text.find("type="), std::string::npos);
    std::unique_ptr<KxUXMLStream> r = Reader(text);
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    KxUData back;
    // Starting from an int32 shows that reading resets the value to none; a fresh value could not
    // tell a reset from a read that did nothing.
    back.SetInt32(3);
    back.Serialise(r.get());
    EXPECT_EQ(back.GetType(), KxUData::eNone);
    // Stored "%f" texts still read.
    r = Reader("<exchange version=\"441\"><data type=\"float\">0.500000</data></exchange>");
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    back.Serialise(r.get());
    // Exact comparison is sound here because 0.5 has an exact binary representation.
    EXPECT_EQ(back.GetDouble(), 0.5);
}

TEST_F(XmlStreams, DatesAndNames) {
    // 978307200 seconds after the Unix epoch is midnight UTC on 1 January 2001, hence the year,
    // month and day expected in the text.
    int64_t time = 978307200;
    const std::string text =
        Written(441, [&](KxUXMLStream* w) { EXPECT_TRUE(w->SerialiseDate(&time, false)); });
    EXPECT_NE(text.find("year=\"2001\" month=\"1\" day=\"1\""), std::string::npos) << text;
    std::unique_ptr<KxUXMLStream> r = Reader(text);
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    int64_t back = 0;
    EXPECT_TRUE(r->SerialiseDate(&back, false));
    EXPECT_EQ(back, 978307200);

    // This date has an hour and a second but no minute. The read fails as a whole and leaves the
    // caller's 5 in place instead of storing a partly filled time.
    r = Reader("<exchange><date year=\"2001\" month=\"1\" day=\"1\" hour=\"0\" second=\"0\"/></exchange>");
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    back = 5;
    EXPECT_FALSE(r->SerialiseDate(&back, false));
    EXPECT_EQ(back, 5);

    r = Reader("<exchange><name internal=\"\"></name></exchange>");
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    // The address 8 is a marker that must not be dereferenced. Finding it unchanged shows that an
    // empty name neither replaces nor releases the caller's pointer.
    KxUName* kept = reinterpret_cast<KxUName*>(8);
    r->SerialiseName(&kept, nullptr, false);
    EXPECT_EQ(kept, reinterpret_cast<KxUName*>(8));
}

// A second SetError does not overwrite the first, so the reported cause is the earliest one.
// Setting code 0 clears the state, after which the next error is recorded.
TEST_F(XmlStreams, FirstErrorIsKept) {
    std::unique_ptr<KxUXMLStream> r = Reader("<exchange>\n\n<a/></exchange>");
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    ASSERT_TRUE(r->BeginElement(u"a", false));
    r->SetError(5, u"first");
    r->SetError(6, u"second");
    EXPECT_EQ(r->GetErrorCode(), 5);
    EXPECT_EQ(Text(r->GetErrorText()), u"first (line 3)");
    r->SetError(0, nullptr);
    r->SetError(6, u"second");
    EXPECT_EQ(Text(r->GetErrorText()), u"second (line 3)");
}

// Covers lookup of children by name, stepping through children in order, and the results of
// missing or unreadable attributes.
TEST_F(XmlStreams, ReadingCursor) {
    std::unique_ptr<KxUXMLStream> r = Reader(
        "<exchange version=\"7\"><box><max x=\"2\"/><min x=\"1\"/></box>"
        "<set><option n=\"1\"/><option n=\"2\"/><option n=\"3\"/></set>"
        "<attrs a=\"12abc\" b=\"99999999999\" d=\"0.25\" f=\"1\"/></exchange>");
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    EXPECT_EQ(r->GetVersion(), 7);
    ASSERT_TRUE(r->BeginElement(u"box", false));
    double min = 0, max = 0;
    // The text has max before min, yet min is read first, so elements are found by name and not by
    // position.
    ASSERT_TRUE(r->BeginElement(u"min", false));
    EXPECT_TRUE(r->DoubleAttribute(u"x", &min));
    EXPECT_TRUE(r->EndElement(u"min"));
    ASSERT_TRUE(r->BeginElement(u"max", false));
    EXPECT_TRUE(r->DoubleAttribute(u"x", &max));
    EXPECT_TRUE(r->EndElement(u"max"));
    // min has been read already, and asking for it again with true finds nothing. That miss is no
    // error, since ending the box still succeeds.
    EXPECT_FALSE(r->BeginElement(u"min", true));
    EXPECT_TRUE(r->EndElement(u"box"));
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 2);

    ASSERT_TRUE(r->BeginElement(u"set", false));
    KxUString name;
    // NextChildName only looks ahead and leaves the cursor where it was. SkipChild then passes the
    // option with n=1, so the loop meets 2 and 3.
    EXPECT_TRUE(r->NextChildName(&name));
    EXPECT_TRUE(r->SkipChild(u"option"));
    for (int32_t expected : {2, 3}) {
        // NextChildElement also enters the child, so each success needs its own EndElement before
        // the next step.
        ASSERT_TRUE(r->NextChildElement(&name));
        EXPECT_EQ(Text(name), u"option");
        int32_t n = 0;
        EXPECT_TRUE(r->Int32Attribute(u"n", &n));
        EXPECT_EQ(n, expected);
        EXPECT_TRUE(r->EndElement(u"option"));
    }
    EXPECT_FALSE(r->NextChildElement(&name));
    EXPECT_TRUE(r->EndElement(u"set"));

    ASSERT_TRUE(r->BeginElement(u"attrs", false));
    int32_t kept = 4;
    // A missing attribute returns false in both forms, but they differ in the output: the plain
    // call leaves 4 untouched, while the Or form stores its default, 0xffff.
    EXPECT_FALSE(r->Int32Attribute(u"missing", &kept));
    EXPECT_EQ(kept, 4);
    uint32_t flags = 9;
    EXPECT_FALSE(r->UInt32AttributeOr(u"missing", &flags, 0xffff));
    EXPECT_EQ(flags, 0xffffu);
    bool flag = false;
    EXPECT_TRUE(r->FlagAttributeOr(u"f", &flag, false));
    EXPECT_TRUE(flag);
    double d = 0;
    EXPECT_TRUE(r->DoubleAttributeOr(u"d", &d, 1));
    EXPECT_EQ(d, 0.25);
    // 99999999999 is above the int32 maximum of 2147483647, so the read fails with code 4 and the
    // variable keeps its value instead of a wrapped number.
    EXPECT_FALSE(r->Int32Attribute(u"b", &kept));
    EXPECT_EQ(kept, 4);
    EXPECT_EQ(r->GetErrorCode(), 4);
    // The leading 12 of 12abc is not accepted as a number. With the error from b still recorded,
    // ending the element reports false although the name matches.
    EXPECT_FALSE(r->Int32Attribute(u"a", &kept));
    EXPECT_EQ(kept, 4);
    EXPECT_FALSE(r->EndElement(u"attrs"));
}

TEST_F(XmlStreams, Utf16WithByteOrderMarkReadsLikeUtf8) {
    const std::u16string text =
        u"\uFEFF<exchange version=\"441\"><data type=\"wstring\">Grüße</data></exchange>";
    std::string bytes;
    // Writing the low byte first turns U+FEFF into FF FE, the little-endian mark, whatever the
    // byte order of the machine running the test.
    for (char16_t u : text) {
        bytes += char(u & 0xFF);
        bytes += char(u >> 8);
    }
    std::unique_ptr<KxUXMLStream> r = Reader(bytes);
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    KxUData value;
    value.Serialise(r.get());
    ASSERT_EQ(value.GetType(), KxUData::eWString);
    EXPECT_EQ(std::u16string(value.GetWString()), u"Grüße");
}

// Writes the same path twice and reads it through both a plain file stream and the archive, so the
// exact bytes and the parsed value are both checked.
TEST_F(XmlStreams, FilesAreWrittenWholeAndReadBack) {
    const KxTestTempDir dir;
    const std::string path = dir.Path() + "/options.xml";
    KxUString widePath;
    KxUString::FromUtf8(path.c_str(), -1, &widePath);
    for (int32_t pass = 0; pass < 2; ++pass) {  // the second replaces the first
        std::unique_ptr<KxUXMLStream> w(KxUXMLStream::CreateWriter(widePath.GetData(), 441, 0, 0));
        ASSERT_TRUE(w);
        ASSERT_TRUE(w->BeginDocument(u"exchange", 1));
        ASSERT_TRUE(w->BeginElement(u"option", false));
        // Pass 0 stores 10 and pass 1 stores 11, so reading 11 at the end proves that the second
        // document took the place of the first.
        int32_t value = 10 + pass;
        EXPECT_TRUE(w->Int32Attribute(u"flags", &value));
        EXPECT_TRUE(w->EndElement(u"option"));
        ASSERT_TRUE(w->EndDocument(u"exchange"));
    }
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test for the declaration, root and indentation.
    EXPECT_EQ(all.str().rfind(
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<exchange version=\"441\">\n\t<option", 0),
              0u)
        << all.str();
    std::unique_ptr<KxUXMLStream> r(KxUXMLStream::OpenReader(widePath.GetData(), 1));
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    ASSERT_TRUE(r->BeginElement(u"option", false));
    int32_t flags = 0;
    EXPECT_TRUE(r->Int32Attribute(u"flags", &flags));
    EXPECT_EQ(flags, 11);
}

// Covers texts an XML parser tends to alter: carriage returns, whitespace alone, and leading or
// trailing blanks, also next to characters beyond ASCII and beyond the basic plane.
TEST_F(XmlStreams, ElementTextsRoundTripUnitForUnit) {
    const std::u16string texts[] = {
        u"a\rb", u"a\r\nb",         u"\r",          u" ",           u"   ", u"\t \n", u"x ",
        u" x",   u"\u00e4\r\u00f6", u"\u4e2d \r\n", u"\U0001F600 ",
    };
    for (const std::u16string& text : texts) {
        KxUString8 utf8;
        KxUString8::FromWideUtf8(text.c_str(), &utf8, true);
        SCOPED_TRACE(utf8.GetData());
        KxUData narrow;
        narrow.SetString(utf8.GetData());
        KxUData wide;
        wide.SetWString(text.c_str());
        // Four elements are written in a fixed order, two through the stream's own calls and two
        // as data values; the reads below must follow that order.
        const std::string written = Written(441, [&](KxUXMLStream* w) {
            KxUString value;
            value.Assign(text.c_str());
            // WideText takes the same non-const pointer for writing and for reading, so the const
            // has to be cast away here.
            char16_t* units = const_cast<char16_t*>(text.c_str());
            EXPECT_TRUE(w->BeginElement(u"text", false) && w->Text(&value) && w->EndElement(u"text"));
            EXPECT_TRUE(w->BeginElement(u"wide", false) && w->WideText(&units) && w->EndElement(u"wide"));
            EXPECT_TRUE(narrow.Serialise(w));
            EXPECT_TRUE(wide.Serialise(w));
        });
        // A parser turns a raw carriage return, alone or before a line feed, into a line feed, so
        // a\rb would come back as a\nb. The writer must therefore leave none unescaped in its
        // output.
        EXPECT_EQ(written.find('\r'), std::string::npos) << written;

        std::unique_ptr<KxUXMLStream> r = Reader(written);
        ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
        KxUString value;
        ASSERT_TRUE(r->BeginElement(u"text", false));
        EXPECT_TRUE(r->Text(&value));
        EXPECT_EQ(Text(value), text);
        EXPECT_TRUE(r->EndElement(u"text"));
        char16_t* units = nullptr;
        ASSERT_TRUE(r->BeginElement(u"wide", false));
        EXPECT_TRUE(r->WideText(&units));
        EXPECT_EQ(std::u16string(units ? units : u"<null>"), text);
        // On reading, WideText hands over a string that the caller owns and must free.
        KxUWcsFree(units);
        EXPECT_TRUE(r->EndElement(u"wide"));
        KxUData narrowBack;
        EXPECT_TRUE(narrowBack.Serialise(r.get()));
        EXPECT_STREQ(narrowBack.GetString(), utf8.GetData());
        KxUData wideBack;
        EXPECT_TRUE(wideBack.Serialise(r.get()));
        EXPECT_EQ(std::u16string(wideBack.GetWString() ? wideBack.GetWString() : u"<null>"), text);
    }
}

TEST_F(XmlStreams, FilesWithLineFeedsAndEmptyElementsReadAsBefore) {
    // Opened in binary mode so no line-end translation alters the bytes, which are later compared
    // one for one with the writer's output.
    std::ifstream in(std::string(KX_TESTDATA_DIR) + "/xml_text_line_feed.xml", std::ios::binary);
    std::stringstream golden;
    golden << in.rdbuf();
    std::unique_ptr<KxUXMLStream> r = Reader(golden.str());
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    KxUString value;
    ASSERT_TRUE(r->BeginElement(u"text", false));
    EXPECT_TRUE(r->Text(&value));
    EXPECT_EQ(Text(value), u"a\nb");
    EXPECT_TRUE(r->EndElement(u"text"));
    ASSERT_TRUE(r->BeginElement(u"empty", false));
    // An element without content makes Text return false, but this is not an error: the element
    // can still be ended normally.
    EXPECT_FALSE(r->Text(&value));
    EXPECT_TRUE(r->EndElement(u"empty"));
    // The writer still writes such a document byte for byte as before.
    EXPECT_EQ(Written(441,
                      [](KxUXMLStream* w) {
                          KxUString text;
                          text.Assign(u"a\nb");
                          w->BeginElement(u"text", false);
                          w->Text(&text);
                          w->EndElement(u"text");
                          w->BeginElement(u"empty", false);
                          w->EndElement(u"empty");
                      }),
              golden.str());
}

// Each case must fail while opening, before a document is begun: no content, an unclosed root, a
// bad attribute, content after the root, a second root, and 600 nested elements against a limit of
// 512.
TEST_F(XmlStreams, BadInputGivesNoStream) {
    std::string deep;
    for (int i = 0; i < 600; ++i) deep += "<a>";
    for (int i = 0; i < 600; ++i) deep += "</a>";
    const std::string cases[] = {
        "", "<exchange>", "<exchange a=b/>", "<exchange a=\"b/>", "<exchange/>text", "<a/><b/>", deep,
    };
    for (const std::string& text : cases) {
        // The nested case is 4200 characters long, so the trace shows only the first 40.
        SCOPED_TRACE(text.substr(0, 40));
        EXPECT_EQ(Reader(text), nullptr);
    }
    // The document type is passed over and its entity is not declared to the reader, so the
    // reference arrives as the three literal characters &e; and no file content is put in its
    // place.
    std::unique_ptr<KxUXMLStream> r = Reader(
        "<!DOCTYPE exchange [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><exchange><data "
        "type=\"wstring\">&e;</data>"
        "</exchange>");
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1));
    KxUData value;
    value.Serialise(r.get());
    EXPECT_EQ(std::u16string(value.GetWString()), u"&e;");
    // This text is well formed, so a stream is given; the wrong root name is noticed only by
    // BeginDocument.
    r = Reader("<other/>");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->BeginDocument(u"exchange", 1));
}

// Failures in a table are reported through its own code and message: 16 for a number without text
// when writing, 15 for an unknown text and 17 for an absent attribute when reading.
TEST_F(XmlStreams, EnumerationTables) {
    KxUEnumTable table;
    table.Add(1, u"one");
    table.Add(2, u"two");
    int32_t value = 3;
    const std::string text = Written(441, [&](KxUXMLStream* w) {
        w->BeginElement(u"e", false);
        EXPECT_FALSE(table.Serialise(u"kind", &value, w, 0));
        value = 2;
        EXPECT_TRUE(table.Serialise(u"other", &value, w, 0));
        w->EndElement(u"e");
    });
    // The later write of other succeeded, yet code 16 is still there, so a success does not clear
    // an earlier error.
    EXPECT_EQ(table.GetErrorCode(), 16);
    EXPECT_EQ(Text(table.GetErrorMessage()), u"Enum serialisation error: (\"kind\") 3 is unrecognised.");
    // The element holds only other, which shows that the failed write left no kind attribute
    // behind.
    EXPECT_NE(text.find("<e other=\"two\" />"), std::string::npos) << text;
    std::unique_ptr<KxUXMLStream> r = Reader("<exchange><e kind=\"three\" other=\"two\"/></exchange>");
    ASSERT_TRUE(r && r->BeginDocument(u"exchange", 1) && r->BeginElement(u"e", false));
    KxUEnumTable copy(table);
    EXPECT_TRUE(copy.Serialise(u"other", &value, r.get(), 0));
    EXPECT_EQ(value, 2);
    // An unknown text returns false but still stores the last argument, here 1, as the fallback.
    // Unlike the stream, the table lets a later error replace an earlier one, as 15 gives way to
    // 17 below.
    EXPECT_FALSE(copy.Serialise(u"kind", &value, r.get(), 1));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(copy.GetErrorCode(), 15);
    EXPECT_EQ(Text(copy.GetErrorMessage()),
              u"Enum serialisation error: (\"kind\") \"three\" is unrecognised.");
    EXPECT_FALSE(copy.Serialise(u"none", &value, r.get(), 0));
    EXPECT_EQ(copy.GetErrorCode(), 17);
    EXPECT_EQ(Text(copy.GetErrorMessage()), u"Enum serialisation error: attribute \"none\" was not found.");
}

TEST_F(XmlStreams, AnEmptiedHookGivesNoStreams) {
    // The factory is global, so it is saved here and put back at the end; otherwise later tests
    // would get no streams.
    const KxUXMLStreamFactory* factory = KxUXMLStream::GetFactory();
    ASSERT_NE(factory, nullptr);
    KxUXMLStream::SetFactory(nullptr);
    EXPECT_EQ(Reader("<exchange/>"), nullptr);
    EXPECT_EQ(KxUXMLStream::CreateWriter(u"/tmp/x.xml", 441, 0, 0), nullptr);
    KxUXMLStream::SetFactory(factory);
}

}  // namespace

// With the option on, its initial state, a root of another name is refused. With it off, the root
// is accepted and its content read as usual, and EndDocument accepts the differing name too.
TEST_F(XmlStreams, ValidationOptionDecidesWhetherAnotherRootIsRead) {
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("general.xml.validate"));
    EXPECT_TRUE(KxUOptionSet::GetGlobalBool("general.xml.validate"));
    const std::string text = "<other version=\"441\"><data type=\"int32\">7</data></other>";
    {
        std::unique_ptr<KxUXMLStream> r = Reader(text);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->BeginDocument(u"exchange", 1));
    }
    ASSERT_TRUE(KxUOptionSet::SetGlobalBool("general.xml.validate", false));
    // A new reader is opened after the change, so the test does not depend on whether the option
    // is consulted on opening or in BeginDocument.
    std::unique_ptr<KxUXMLStream> r = Reader(text);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->BeginDocument(u"exchange", 1));
    KxUData value;
    EXPECT_TRUE(value.Serialise(r.get()));
    EXPECT_EQ(value.GetInt32(), 7);
    EXPECT_TRUE(r->EndDocument(u"exchange"));
}

// Does without the fixture, so that its own calls alone decide the initialisation count. Two Init
// calls need two Term calls: the option survives the first and goes with the second, leaving its
// subset present but empty. The KxUOption pair encloses them because the options are still queried
// after the last Term.
TEST(XmlStreamComponent, LastTerminationRemovesTheValidationOption) {
    KxUOption::Init();
    KxUXMLStream::Init();
    KxUXMLStream::Init();
    KxUXMLStream::Term();
    EXPECT_TRUE(KxUOptionSet::IsGlobalDefined("general.xml.validate"));
    KxUXMLStream::Term();
    EXPECT_FALSE(KxUOptionSet::IsGlobalDefined("general.xml.validate"));
    EXPECT_EQ(KxUOptionSet::FindGlobalSubSet("general.xml")->GetCount(), 0);
    KxUOption::Term();
}

}  // namespace xml_stream_test
