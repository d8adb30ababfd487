#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "storage/object_stream.h"
#include "storage/object_stream_testing.h"
#include "storage/stream_buffer.h"
#include "storage/z_filter.h"
#include "testing/thread_locale.h"

namespace object_stream_text_test {

namespace {

using namespace stream_test;

// The schema is a member, so it is built before SetUp calls Init and destroyed after TearDown has
// called Term.
class TextStreams : public ::testing::Test {
protected:
    // P at index 0 and, at index 1, a class like P without a name.
    void SetUp() override {
        KxUStream::Init();
        ASSERT_TRUE(schema.Resize(2));
        SetP(schema.GetClass(0));
        SetP(schema.GetClass(1));
        // Without a name the class is written by its index, which gives lines such as "DEF 102 1".
        schema.GetClass(1)->SetName(nullptr);
    }
    void TearDown() override { KxUStream::Term(); }

    KxUStreamSchema schema{"nodes", 0};
};

using Writer = std::function<void(KxUWriteStream&)>;
using Reader = std::function<void(KxUReadStream&)>;

// Built from pointer and length, so zero bytes in binary or compressed output are kept and the
// comparison covers all of it.
std::string Text(const KxUStreamBuffer& sink) {
    return std::string(reinterpret_cast<const char*>(sink.GetData()), sink.GetLength());
}

// Changes every line end, including any inside a quoted string, whose content would then differ.
// Strings with line ends of their own are therefore not passed through here.
std::string Crlf(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A format's text: a space, then the value right-aligned in width.
std::string F(size_t width, const std::string& value) {
    // For example F(6, "-300") is the separating space, two of padding and the number, seven
    // characters in all. A value wider than the field is kept whole, as printf does, and the
    // comparison keeps the unsigned subtraction from wrapping.
    return " " + std::string(value.size() < width ? width - value.size() : 0, ' ') + value;
}

// " %11d", the text of one int32.
std::string I(int32_t value) {
    return F(11, std::to_string(value));
}

// A line of text at an indentation.
std::string L(int32_t indent, const std::string& text) {
    // Single values are expected at L(3, ...): two spaces of top-level indentation and the one
    // that opens a value without brackets. The space that F puts first comes on top of these.
    return std::string(size_t(indent), ' ') + text + "\n";
}

// Passing a schema also makes Begin write it, which shows in the header: "adru nodes" in place of
// "adru null". The expectations do not stop the helper, so the text is returned even after a
// failure and the caller's comparison can show it.
std::string WriteText(const Writer& write, int32_t typed = 0, KxUStreamSchema* schema = nullptr,
                      const std::function<void(KxUWriteStream&)>& settings = nullptr) {
    KxUStreamBuffer sink;
    KxUWriteStream w(&sink);
    w.text = 1;
    w.typed = typed;
    w.SetSchema(schema);
    // Settings are applied before Begin, so they hold for the whole stream.
    if (settings) settings(w);
    EXPECT_TRUE(w.Begin(true, schema != nullptr));
    write(w);
    EXPECT_TRUE(w.End()) << w.error;
    return Text(sink);
}

// The reader's error after reading text through read; End's result must agree with it.
int32_t ReadText(const std::string& text, const Reader& read, KxUStreamSchema* schema = nullptr,
                 std::deque<Node>* pool = nullptr) {
    KxUStreamBuffer source;
    source.SetBuffer(text.data(), text.size(), 1);
    KxUReadStream r(&source);
    // The reader is offered the schema before Begin, which meets the schema name in the header.
    if (schema) r.knownSchemas.PushBack(schema);
    // The pool's address travels through the stream as an integer. A deque keeps references to its
    // elements valid while it grows at its ends, which matters for nodes that point to each other.
    r.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(pool));
    // A header that is refused ends the run here, so read is not called and the caller sees
    // Begin's error.
    if (!r.Begin(true, schema != nullptr)) return r.error;
    read(r);
    // Taken before End, so the code returned is the one the reads left behind.
    const int32_t error = r.error;
    EXPECT_EQ(r.End(false), error == 0);
    return error;
}

TEST_F(TextStreams, GoldensAtIndentationTwoReadBackWithEitherLineEnd) {
    // Eight values are two more than the default of 6 per line, so the array wraps. The list mixes
    // negative numbers with the largest int32, and its first three elements serve the case that
    // fits on one line.
    const int32_t eight[8] = {-1, 2, -300, 4000, 5, 6, 7, 2147483647};
    struct Case {
        const char* name;
        Writer write;
        std::string body;
        Reader check;
    };
    const Case cases[] = {
        {"eight int32 values", [&](KxUWriteStream& w) { w.WriteInt32Array(eight, 8); },
         "  [" + I(-1) + I(2) + I(-300) + I(4000) + I(5) + I(6) + "\n   " + I(7) + I(2147483647) + "\n  ]\n",
         [&](KxUReadStream& r) {
             // Starts from zeros, so a read that stored nothing would fail the comparison.
             int32_t values[8] = {};
             r.ReadInt32Array(values, 8);
             EXPECT_EQ(std::vector<int32_t>(values, values + 8), std::vector<int32_t>(eight, eight + 8));
         }},
        {"three int32 values", [&](KxUWriteStream& w) { w.WriteInt32Array(eight, 3); },
         "  [" + I(-1) + I(2) + I(-300) + " ]\n",
         [&](KxUReadStream& r) {
             int32_t values[3] = {};
             r.ReadInt32Array(values, 3);
             EXPECT_EQ(std::vector<int32_t>(values, values + 3), std::vector<int32_t>(eight, eight + 3));
         }},
        {"one int32 value", [](KxUWriteStream& w) { w.WriteInt32Value(-42); }, "   " + I(-42) + "\n",
         [](KxUReadStream& r) { EXPECT_EQ(r.ReadInt32(), -42); }},
        {"escaped string", [](KxUWriteStream& w) { w.WriteString("a\"b\\c"); }, "  \"a\\\"b\\\\c\"\n",
         [](KxUReadStream& r) {
             // Reading must undo both escapes, the one before the quote and the one before the
             // backslash.
             KxUString8 s;
             r.ReadString(s);
             EXPECT_STREQ(s.GetData(), "a\"b\\c");
         }},
        {"null and empty strings",
         [](KxUWriteStream& w) {
             w.WriteString(nullptr);
             w.WriteString("");
         },
         "  null\n  \"\"\n",
         [](KxUReadStream& r) {
             KxUString8 s;
             r.ReadString(s);
             // The same object is read twice, first as null and then as empty, so the second read
             // must also replace the state left by the first.
             EXPECT_EQ(s.GetData(), nullptr);
             r.ReadString(s);
             EXPECT_STREQ(s.GetData(), "");
         }},
        {"each scalar format",
         [](KxUWriteStream& w) {
             // Unsigned values print in hexadecimal and signed ones in decimal. The uint64 has no
             // minimum width, so it follows a single space, and the two reals show the default
             // widths of 10 and 19, two more than their 8 and 17 digits.
             w.WriteUInt8(0xab);
             w.WriteInt16(-300);
             w.WriteUInt16(0xbeef);
             w.WriteUInt32(0xdeadbeef);
             w.WriteUInt64(0x123456789abcdefull);
             w.WriteFloat(1.5f);
             w.WriteDoubleValue(0.1);
         },
         L(3, F(2, "ab")) + L(3, F(6, "-300")) + L(3, F(4, "beef")) + L(3, F(8, "deadbeef")) +
             L(3, " 123456789abcdef") + L(3, F(10, "1.5")) + L(3, F(19, "0.10000000000000001")),
         [](KxUReadStream& r) {
             EXPECT_EQ(r.ReadUInt8(), 0xab);
             EXPECT_EQ(r.ReadInt16(), -300);
             EXPECT_EQ(r.ReadUInt16(), 0xbeef);
             EXPECT_EQ(r.ReadUInt32(), 0xdeadbeefu);
             EXPECT_EQ(r.ReadUInt64(), 0x123456789abcdefull);
             EXPECT_EQ(r.ReadFloat(), 1.5f);
             EXPECT_EQ(r.ReadDoubleValue(), 0.1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = WriteText(c.write);
        // The header line comes first in every stream, and the expected bodies leave it out.
        EXPECT_EQ(text, "adru null\n" + c.body);
        EXPECT_EQ(ReadText(text, c.check), 0);
        // The reader counts a carriage return as white space, so the same checks must hold for
        // text with CR LF line ends.
        EXPECT_EQ(ReadText(Crlf(text), c.check), 0);
    }
}

TEST_F(TextStreams, ArrayEndingsFollowTheValuesPerLine) {
    // Nineteen bytes are one more than the 18 that fit on a line. The last is 255, so the value
    // that wraps is easy to spot as ff.
    const uint8_t bytes[19] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 255};
    std::string eighteen;
    for (const char* hex :
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f", "10", "11", "12"})
        eighteen += F(2, hex);
    // Exactly one full line: the bracket stays on it, because the count does not exceed the values
    // per line.
    EXPECT_EQ(WriteText([&](KxUWriteStream& w) { w.WriteBytes(bytes, 18); }),
              "adru null\n  [" + eighteen + " ]\n");
    // One value more moves ff to a second line and the bracket to a third.
    EXPECT_EQ(WriteText([&](KxUWriteStream& w) { w.WriteBytes(bytes, 19); }),
              "adru null\n  [" + eighteen + "\n" + L(3, F(2, "ff")) + "  ]\n");
    // A single element has no brackets, even when it is written through the array writer.
    EXPECT_EQ(WriteText([&](KxUWriteStream& w) { w.WriteBytes(bytes, 1); }), "adru null\n" + L(3, F(2, "1")));
    // An empty array leaves no trace in an untyped stream, so a reader has to know that there is
    // nothing to read.
    EXPECT_EQ(WriteText([&](KxUWriteStream& w) { w.WriteBytes(bytes, 0); }), "adru null\n");

    const int32_t three[3] = {1, 2, 3};
    // Two per line replaces the default of 6, so the third value wraps. The reader below is not
    // told about the setting and must still find all three.
    const std::string two = WriteText([&](KxUWriteStream& w) { w.WriteInt32Array(three, 3); }, 0, nullptr,
                                      [](KxUWriteStream& w) { w.valuesPerLine = 2; });
    EXPECT_EQ(two, "adru null\n  [" + I(1) + I(2) + "\n   " + I(3) + "\n  ]\n");
    EXPECT_EQ(ReadText(two,
                       [](KxUReadStream& r) {
                           int32_t values[3] = {};
                           r.ReadInt32Array(values, 3);
                           EXPECT_EQ(values[2], 3);
                       }),
              0);

    // The defaults per line: 10 int16, 15 uint16, 8 uint32, 6 floats, 3 doubles, 4 uint64.
    struct Case {
        const char* name;
        Writer write;
        size_t firstLineValues;
    };
    // Each array has one element more than its line holds, and all elements are 1.
    const std::vector<int16_t> shorts(11, 1);
    const std::vector<uint16_t> ushorts(16, 1);
    const std::vector<uint32_t> uints(9, 1);
    const std::vector<float> floats(7, 1);
    const std::vector<double> doubles(4, 1);
    const std::vector<uint64_t> longs(5, 1);
    const Case cases[] = {
        {"int16", [&](KxUWriteStream& w) { w.WriteInt16Array(shorts.data(), 11); }, 10},
        {"uint16", [&](KxUWriteStream& w) { w.WriteUInt16Array(ushorts.data(), 16); }, 15},
        {"uint32", [&](KxUWriteStream& w) { w.WriteUInt32Array(uints.data(), 9); }, 8},
        {"float", [&](KxUWriteStream& w) { w.WriteFloatArray(floats.data(), 7); }, 6},
        {"double", [&](KxUWriteStream& w) { w.WriteDoubleArray(doubles.data(), 4); }, 3},
        {"real", [&](KxUWriteStream& w) { w.WriteRealArray(doubles.data(), 4); }, 3},
        {"uint64", [&](KxUWriteStream& w) { w.WriteUInt64Array(longs.data(), 5); }, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = WriteText(c.write);
        const size_t start = text.find('[');
        // The text between the opening bracket and the first line end.
        const std::string first = text.substr(start + 1, text.find('\n', start) - start - 1);
        size_t values = 0;
        // The value 1 prints with exactly one digit 1 in every format used here, whether
        // hexadecimal, decimal or real, so counting that digit counts the values.
        for (size_t i = 0; i < first.size(); ++i) values += first[i] == '1' ? 1 : 0;
        EXPECT_EQ(values, c.firstLineValues) << text;
        // The value left over forces the closing bracket onto its own line.
        EXPECT_NE(text.find("\n  ]\n"), std::string::npos);
    }
}

TEST_F(TextStreams, TypedKeywordLinesCarryArrayCounts) {
    const int32_t two[2] = {5, 6};
    const std::string text = WriteText(
        [&](KxUWriteStream& w) {
            w.WriteInt32Value(1);
            w.WriteInt32Array(two, 2);
            // An empty array still gets its keyword line with count 0 in typed mode, unlike in the
            // untyped form.
            w.WriteInt32Array(two, 0);
            w.WriteString("x");
        },
        1);
    // The first End line belongs to the header and the last one closes the stream. Of the keywords
    // here only those of arrays carry a count.
    EXPECT_EQ(text, "addu null\n  End\n  Int32\n   " + I(1) + "\n  Int32Array 2\n  [" + I(5) + I(6) +
                        " ]\n  Int32Array 0\n  String\n  \"x\"\n  End\n");
    const Reader read = [&](KxUReadStream& r) {
        EXPECT_EQ(r.ReadInt32(), 1);
        int32_t values[2] = {};
        r.ReadInt32Array(values, 2);
        EXPECT_EQ(values[1], 6);
        // This call has to be made although it yields no values: it takes the "Int32Array 0" line
        // out of the way of the string.
        r.ReadInt32Array(values, 0);
        KxUString8 s;
        r.ReadString(s);
        EXPECT_STREQ(s.GetData(), "x");
    };
    EXPECT_EQ(ReadText(text, read), 0);
    EXPECT_EQ(ReadText(Crlf(text), read), 0);
}

// Every writer, with values that survive the default digits.
void WriteEvery(KxUWriteStream& w, bool withCopyOnly) {
    // Long enough to wrap at 18 per line, with the values on both sides of the sign bit, 0x7f and
    // 0x80. When changing the floats below, keep to values that 8 significant digits restore,
    // since the reads compare for equality.
    const uint8_t bytes[20] = {0, 1, 2, 0x7f, 0x80, 0xff, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int16_t shorts[3] = {-32768, 0, 32767};
    const uint16_t ushorts[2] = {0, 65535};
    const int32_t ints[7] = {INT32_MIN, -1, 0, 1, INT32_MAX, 42, -42};
    const uint32_t uints[9] = {0, 1, 0xffffffffu, 0x80000000u, 5, 6, 7, 8, 9};
    const float floats[3] = {0.5f, -1.25f, 1e-30f};
    // These include the smallest denormal double, 5e-324, and one near the top of the range, so
    // the 17 digits are tried at both ends of the exponent.
    const double reals[4] = {0.1, -1e300, 3.141592653589793, 5e-324};
    const uint64_t longs[5] = {0, 1, ~0ull, 0x8000000000000000ull, 77};
    w.WriteUInt8(uint8_t(0));
    w.WriteUInt8(255);
    w.WriteInt16(-32768);
    w.WriteUInt16(65535);
    w.WriteInt32Value(INT32_MIN);
    w.WriteUInt32(0xffffffffu);
    w.WriteFloat(-3.75f);
    w.WriteDoubleValue(-2.2250738585072014e-308);
    w.WriteReal(1.0 / 3.0);
    // The word must come back as 2, not reduced to 1 as a bool would be.
    w.WriteBoolWord(2);
    const bool yes = true;
    w.WriteBool(&yes);
    w.WriteKind11Word(0x11);
    w.WriteKind12Word(0x12);
    w.WriteUInt64(~0ull);
    // Holds a tab, which is written unescaped, along with quotes and a backslash, which are
    // escaped.
    w.WriteString("tab\tquote \"quoted\" back\\slash");
    // Null and empty stand next to each other, so a reader that took one for the other would be
    // caught.
    w.WriteString(nullptr);
    w.WriteString("");
    w.WriteWideString(u"gr\u00fc\u00dfe");
    w.WriteBytes(bytes, 20);
    w.WriteInt16Array(shorts, 3);
    w.WriteUInt16Array(ushorts, 2);
    w.WriteInt32Array(ints, 7);
    w.WriteUInt32Array(uints, 9);
    w.WriteFloatArray(floats, 3);
    w.WriteRealArray(reals, 4);
    w.ResetBits();
    w.WriteBits(5, 3);
    w.FlushBits();
    // The two arrays below have no counterpart in ReadEvery, so the flag is set only where the
    // stream goes through CopyTyped.
    if (!withCopyOnly) return;
    w.WriteDoubleArray(reals, 4);
    w.WriteUInt64Array(longs, 5);
}

// Makes the same calls as WriteEvery in the same order and with the same counts. An untyped stream
// carries neither types nor counts, so a value added to one function must be added to the other at
// the same place.
void ReadEvery(KxUReadStream& r) {
    EXPECT_EQ(r.ReadUInt8(), 0);
    EXPECT_EQ(r.ReadUInt8(), 255);
    EXPECT_EQ(r.ReadInt16(), -32768);
    EXPECT_EQ(r.ReadUInt16(), 65535);
    EXPECT_EQ(r.ReadInt32(), INT32_MIN);
    EXPECT_EQ(r.ReadUInt32(), 0xffffffffu);
    EXPECT_EQ(r.ReadFloat(), -3.75f);
    EXPECT_EQ(r.ReadDoubleValue(), -2.2250738585072014e-308);
    EXPECT_EQ(r.ReadReal(), 1.0 / 3.0);
    EXPECT_EQ(r.ReadBoolWord(), 2u);
    bool yes = false;
    r.ReadBool(yes);
    EXPECT_TRUE(yes);
    EXPECT_EQ(r.ReadKind11Word(), 0x11u);
    EXPECT_EQ(r.ReadKind12Word(), 0x12u);
    EXPECT_EQ(r.ReadUInt64(), ~0ull);
    KxUString8 s;
    r.ReadString(s);
    EXPECT_STREQ(s.GetData(), "tab\tquote \"quoted\" back\\slash");
    r.ReadString(s);
    EXPECT_EQ(s.GetData(), nullptr);
    r.ReadString(s);
    EXPECT_STREQ(s.GetData(), "");
    KxUString wide;
    r.ReadWideString(wide);
    EXPECT_EQ(std::u16string(wide.GetData()), u"gr\u00fc\u00dfe");
    uint8_t bytes[20] = {};
    r.ReadBytes(bytes, 20);
    // 0x80 would show a sign error, and the last byte lies on the second line of the array, past
    // the break.
    EXPECT_EQ(bytes[4], 0x80);
    EXPECT_EQ(bytes[19], 16);
    int16_t shorts[3] = {};
    r.ReadInt16Array(shorts, 3);
    EXPECT_EQ(shorts[0], -32768);
    EXPECT_EQ(shorts[2], 32767);
    uint16_t ushorts[2] = {};
    r.ReadUInt16Array(ushorts, 2);
    EXPECT_EQ(ushorts[1], 65535);
    int32_t ints[7] = {};
    r.ReadInt32Array(ints, 7);
    EXPECT_EQ(ints[0], INT32_MIN);
    EXPECT_EQ(ints[6], -42);
    uint32_t uints[9] = {};
    r.ReadUInt32Array(uints, 9);
    EXPECT_EQ(uints[2], 0xffffffffu);
    EXPECT_EQ(uints[8], 9u);
    float floats[3] = {};
    r.ReadFloatArray(floats, 3);
    EXPECT_EQ(floats[1], -1.25f);
    EXPECT_EQ(floats[2], 1e-30f);
    double reals[4] = {};
    r.ReadRealArray(reals, 4);
    EXPECT_EQ(reals[0], 0.1);
    EXPECT_EQ(reals[1], -1e300);
    EXPECT_EQ(reals[2], 3.141592653589793);
    // Compared exactly, which holds because 17 digits are enough to restore every finite double.
    EXPECT_EQ(reals[3], 5e-324);
    // Mirrors the ResetBits that came before WriteBits on the writing side.
    r.ResetBits();
    EXPECT_EQ(r.ReadBits(3), 5u);
}

TEST_F(TextStreams, EveryTypeCodeRoundTripsTypedAndUntyped) {
    // The same values are read with and without keyword lines, by the same function: the reader
    // learns the mode from the header.
    for (const int32_t typed : {0, 1}) {
        SCOPED_TRACE(typed);
        const std::string text = WriteText([](KxUWriteStream& w) { WriteEvery(w, false); }, typed);
        EXPECT_EQ(ReadText(text, ReadEvery), 0);
        EXPECT_EQ(ReadText(Crlf(text), ReadEvery), 0);
    }
    // Line ends inside a string are its own bytes.
    const std::string lines = WriteText([](KxUWriteStream& w) { w.WriteString("two\nlines\r\n"); });
    EXPECT_EQ(ReadText(lines,
                       [](KxUReadStream& r) {
                           KxUString8 s;
                           r.ReadString(s);
                           EXPECT_STREQ(s.GetData(), "two\nlines\r\n");
                           EXPECT_EQ(r.GetLineNumber(), 4);
                       }),
              0);
}

// A typed copy between the forms gives what the target's own writers give, in both directions.
TEST_F(TextStreams, TypedCopyBetweenTextAndBinaryIsExact) {
    // ASSERT_TRUE returns from this lambda alone, so a failure here is recorded but the test body
    // goes on.
    auto write = [](int32_t text, KxUStreamBuffer& sink) {
        KxUWriteStream w(&sink);
        w.text = text;
        w.typed = 1;
        ASSERT_TRUE(w.Begin(true, false));
        WriteEvery(w, true);
        ASSERT_TRUE(w.End());
    };
    // The value is the text flag of the source, so 0 copies from binary to text and 1 from text to
    // binary. The direct stream is written in the target's form as the reference.
    for (const int32_t from : {0, 1}) {
        SCOPED_TRACE(from);
        KxUStreamBuffer source;
        KxUStreamBuffer direct;
        write(from, source);
        write(1 - from, direct);

        KxUStreamBuffer copied;
        KxUWriteStream target(&copied);
        target.text = 1 - from;
        target.typed = 1;
        ASSERT_TRUE(target.Begin(true, false));
        KxUReadStream r(&source);
        ASSERT_TRUE(r.Begin(true, false));
        // The test does not set the form on the reader; Begin has to find it in the header.
        EXPECT_EQ(r.text, from);
        // Moves all values without naming their types here, including the two arrays that
        // ReadEvery leaves out.
        r.CopyTyped(&target, false);
        EXPECT_TRUE(r.End(false)) << r.error;
        ASSERT_TRUE(target.End()) << target.error;
        // Compares every byte, header and end included, so the copy must be identical and not just
        // equal in value.
        EXPECT_EQ(Text(copied), Text(direct));
    }
}

// The header and the typed end marker after it stay plain text before the compressed values.
TEST_F(TextStreams, TextThroughTheCompressionFilter) {
    KxUStreamBuffer sink;
    {
        // The writer and its filter live in a block of their own and are gone before the reader
        // starts with a fresh filter, so nothing can pass between them except the bytes in the
        // sink.
        KxUZFilter filter(65536);
        KxUWriteStream w(&sink);
        w.text = 1;
        w.typed = 1;
        w.filters.PushBack(&filter);
        ASSERT_TRUE(w.Begin(true, false));
        WriteEvery(w, false);
        ASSERT_TRUE(w.End()) << w.error;
    }
    const std::string text = Text(sink);
    EXPECT_EQ(text.substr(0, 20), "addu null kxz\n  End\n");
    KxUZFilter filter(65536);
    KxUReadStream r(&sink);
    r.availableFilters.PushBack(&filter);
    ASSERT_TRUE(r.Begin(true, false));
    // The reader was only offered the filter; it has to put it to use because the header names it.
    ASSERT_EQ(r.filters.GetLength(), 1);
    ReadEvery(r);
    EXPECT_TRUE(r.End(true)) << r.error;
}

TEST_F(TextStreams, DigitsAreClampedAndCopiedWithTheThresholds) {
    struct Case {
        const char* name;
        std::function<void(KxUWriteStream&)> set;
        Writer write;
        std::string body;
    };
    // Every width is two more than the digits after clamping. That makes F(3, ...) for 1 digit and
    // F(10, ...) for 8, so the padding shows the limit that was applied as clearly as the digits
    // do.
    const Case cases[] = {
        {"float digits 0 is 1", [](KxUWriteStream& w) { w.SetFloatDigits(0); },
         [](KxUWriteStream& w) { w.WriteFloat(1.0f / 3); }, L(3, F(3, "0.3"))},
        {"float digits 9 is 8", [](KxUWriteStream& w) { w.SetFloatDigits(9); },
         [](KxUWriteStream& w) { w.WriteFloat(1.0f / 3); }, L(3, F(10, "0.33333334"))},
        {"float digits 3", [](KxUWriteStream& w) { w.SetFloatDigits(3); },
         [](KxUWriteStream& w) { w.WriteFloat(1.0f / 3); }, L(3, F(5, "0.333"))},
        {"double digits -5 is 1", [](KxUWriteStream& w) { w.SetDoubleDigits(-5); },
         [](KxUWriteStream& w) { w.WriteDoubleValue(2.0 / 3); }, L(3, F(3, "0.7"))},
        {"double digits 18 is 17", [](KxUWriteStream& w) { w.SetDoubleDigits(18); },
         [](KxUWriteStream& w) { w.WriteDoubleValue(1.0 / 3); }, L(3, F(19, "0.33333333333333331"))},
        {"real as float by the double flag", [](KxUWriteStream& w) { w.doubles = 0; },
         [](KxUWriteStream& w) { w.WriteReal(0.1); }, L(3, F(10, "0.1"))},
        {"zero thresholds",
         [](KxUWriteStream& w) {
             // The values lie on both sides of the limits: -1e-4 and 9e-7 fall below and print as
             // 0, the first without its sign, while 0.25 and -2^-18, about -3.8e-6, are kept.
             w.floatZeroThreshold = 1e-3;
             w.doubleZeroThreshold = 1e-6;
         },
         [](KxUWriteStream& w) {
             w.WriteFloat(-1e-4f);
             w.WriteFloat(0.25f);
             w.WriteDoubleValue(9e-7);
             w.WriteDoubleValue(-std::ldexp(1.0, -18));
         },
         L(3, F(10, "0")) + L(3, F(10, "0.25")) + L(3, F(19, "0")) + L(3, F(19, "-3.814697265625e-06"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = WriteText(c.write, 0, nullptr, c.set);
        // Cuts off the header line, which is the same in all cases.
        EXPECT_EQ(text.substr(text.find('\n') + 1), c.body);
        // A stream that copies the settings writes the same text.
        const std::string copied = WriteText(c.write, 0, nullptr, [&](KxUWriteStream& w) {
            KxUStreamBuffer unused;
            KxUWriteStream other(&unused);
            other.text = 1;
            c.set(other);
            // The other stream is gone before anything is written, so the settings must have been
            // taken over as values, format strings included.
            w.CopySettings(other);
        });
        EXPECT_EQ(copied, text);
    }
}

TEST_F(TextStreams, GermanLocaleThreadStillWritesAndReadsPoints) {
    // In this locale the decimal separator is a comma, so a conversion that followed the thread's
    // locale would write 1,5 and stop reading 1.5 at the point.
    KxTestThreadLocale german("de_DE.UTF-8");
    // Without the locale the test would pass and prove nothing, so a missing one counts as a
    // failure.
    ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing: run scripts/install-deps";
    const double reals[2] = {0.5, -1234.25};
    const std::string text = WriteText([&](KxUWriteStream& w) {
        w.WriteFloat(1.5f);
        w.WriteRealArray(reals, 2);
    });
    EXPECT_EQ(text, "adru null\n" + L(3, F(10, "1.5")) + "  [" + F(19, "0.5") + F(19, "-1234.25") + " ]\n");
    EXPECT_EQ(ReadText(text,
                       [&](KxUReadStream& r) {
                           EXPECT_EQ(r.ReadFloat(), 1.5f);
                           double values[2] = {};
                           r.ReadRealArray(values, 2);
                           EXPECT_EQ(values[1], -1234.25);
                       }),
              0);
}

TEST_F(TextStreams, BadInputGivesTheSpecifiedResults) {
    struct Case {
        const char* name;
        std::string text;
        Reader read;
        int32_t error;
    };
    // The expected number is captured by value, because the returned reader is kept in the table
    // after this call has ended.
    auto expectInt = [](int32_t expected) {
        return [expected](KxUReadStream& r) { EXPECT_EQ(r.ReadInt32(), expected); };
    };
    auto expectNullString = [](KxUReadStream& r) {
        KxUString8 s;
        r.ReadString(s);
        EXPECT_EQ(s.GetData(), nullptr);
    };
    // Error 16 stands for text that is malformed and 18 for text that ends too early; a number
    // that does not parse is no error and reads as 0. The two long tokens lie on either side of
    // the limit: 126 zeros and a 7 make 127 characters and read as 7, while 128 are refused.
    const Case cases[] = {
        {"a word where a number is expected", "adru null\n abc\n", expectInt(0), 0},
        {"a number followed by letters", "adru null\n 12abc\n", expectInt(12), 0},
        {"a token of 127 characters", "adru null\n" + std::string(126, '0') + "7\n", expectInt(7), 0},
        {"a token of 128 characters", "adru null\n" + std::string(128, '0') + "\n", expectInt(0), 16},
        {"hexadecimal with a prefix", "adru null\n 0x1F\n",
         [](KxUReadStream& r) { EXPECT_EQ(r.ReadUInt32(), 0x1fu); }, 0},
        {"a string without a quote", "adru null\n  abc\n", expectNullString, 16},
        {"a string that does not end", "adru null\n  \"abc\n", expectNullString, 18},
        {"a string cut after a backslash", "adru null\n  \"abc\\", expectNullString, 18},
        {"nothing left for a number", "adru null\n  \n", expectInt(0), 18},
        {"nothing left for a string", "adru null\n", expectNullString, 18},
        {"an array cut short", "adru null\n  [ 1 2",
         [](KxUReadStream& r) {
             // Filled with nines, so the zero found at the end must have been stored by the failed
             // read. The 2 before it counts as a complete number although the input ends right
             // after it.
             int32_t values[3] = {9, 9, 9};
             r.ReadInt32Array(values, 3);
             EXPECT_EQ(values[0], 1);
             EXPECT_EQ(values[2], 0);
         },
         18},
        {"a closing bracket is expected, not required", "adru null\n  [ 1 2\n",
         [](KxUReadStream& r) {
             int32_t values[2] = {};
             r.ReadInt32Array(values, 2);
             // The input ends where the bracket should be, and both values stand without an error.
             EXPECT_EQ(values[1], 2);
         },
         0},
        {"an unknown reference word", "adru null\n  FOO\n",
         [](KxUReadStream& r) { EXPECT_EQ(r.ReadObjectRef(nullptr, nullptr), nullptr); }, 16},
        {"a DEF without a schema", "adru null\n  DEF 100 P\n  {\n",
         [](KxUReadStream& r) { EXPECT_EQ(r.ReadObjectRef(nullptr, nullptr), nullptr); }, 1},
        {"a typed end marker with more on its line", "addu null\n  EndX\n", nullptr, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last case has no reader of its own. An empty std::function throws when called, so a
        // reader that does nothing takes its place.
        EXPECT_EQ(ReadText(c.text, c.read ? c.read : Reader([](KxUReadStream&) {})), c.error);
    }
}

TEST_F(TextStreams, LongStringsStopAtTheLongestAWriterWrites) {
    const size_t limit = 16777216;
    // One character more than a writer writes, with a quote at every 4096th position from 0 on.
    // The 4096 quotes within the limit each get a backslash, so the text is longer than the limit
    // while the string read from it is not.
    std::string longest(limit + 1, 'q');
    for (size_t i = 0; i < longest.size(); i += 4096) longest[i] = '"';
    const std::string text = WriteText([&](KxUWriteStream& w) { w.WriteString(longest.c_str()); });
    EXPECT_EQ(ReadText(text,
                       [&](KxUReadStream& r) {
                           KxUString8 s;
                           r.ReadString(s);
                           // The writer cuts the string to the limit, and the reader accepts that
                           // length exactly.
                           ASSERT_EQ(size_t(s.GetLength()), limit);
                           EXPECT_EQ(std::string(s.GetData(), limit), longest.substr(0, limit));
                       }),
              0);
    // Written by hand, as the writer would not produce it. The first 16777216 characters fill
    // 65536 chunks of 256, and the one left over is refused when the string closes, which leaves
    // the target null.
    EXPECT_EQ(ReadText("adru null\n  \"" + std::string(limit + 1, 'q') + "\"\n",
                       [](KxUReadStream& r) {
                           KxUString8 s;
                           r.ReadString(s);
                           EXPECT_EQ(s.GetData(), nullptr);
                       }),
              16);
}

// Every prefix and every damaged byte of a typed text stream with objects reads to an end.
TEST_F(TextStreams, TruncatedAndDamagedTextNeverHangs) {
    Node leaf{5};
    Node root{9, &leaf};
    const std::string text = WriteText(
        [&](KxUWriteStream& w) {
            // The first call writes the root and its leaf as DEFs and the second only a USE, so
            // the damage below reaches both kinds of reference.
            w.WriteObjectRef(&root, 0, nullptr);
            w.WriteObjectRef(&root, 0, nullptr);
            WriteEvery(w, false);
        },
        1, &schema);
    const Reader read = [](KxUReadStream& r) {
        r.ReadObjectRef(nullptr, nullptr);
        r.ReadObjectRef(nullptr, nullptr);
        // After the two references the rest is read by its keywords and copied to a stream that is
        // thrown away, which takes the damaged text through the copying code too.
        KxUStreamBuffer copy;
        KxUWriteStream target(&copy);
        target.typed = 1;
        ASSERT_TRUE(target.Begin(false, false));
        r.CopyTyped(&target, false);
        target.End();
    };
    std::deque<Node> pool;
    // The undamaged text must read without error first, or the runs below would show little.
    EXPECT_EQ(ReadText(text, read, &schema, &pool), 0);
    for (size_t length = 0; length < text.size(); ++length) {
        // The result is not checked, since a cut may fall between two values where nothing looks
        // wrong. What counts is that the call returns.
        ReadText(text.substr(0, length), read, &schema, &pool);
    }

    // Read by its own readers, a stream cut before its last value always reports an error.
    const int32_t three[3] = {1, 2, 3};
    const std::string values = WriteText(
        [&](KxUWriteStream& w) {
            w.WriteObjectRef(&root, 0, nullptr);
            w.WriteObjectRef(&root, 0, nullptr);
            w.WriteString("s");
            w.WriteInt32Array(three, 3);
            w.WriteInt32Value(424242);
        },
        1, &schema);
    const Reader readValues = [&](KxUReadStream& r) {
        r.ReadObjectRef(nullptr, nullptr);
        r.ReadObjectRef(nullptr, nullptr);
        KxUString8 s;
        r.ReadString(s);
        int32_t array[3];
        r.ReadInt32Array(array, 3);
        r.ReadInt32();
    };
    // The number occurs just once in the text, so this is the start of the last value.
    const size_t last = values.find("424242");
    ASSERT_NE(last, std::string::npos);
    // The longest prefix stops right before the first digit. One digit more would already read as
    // a complete number, because the end of input also ends a token, and no error would be due.
    for (size_t length = 0; length <= last; ++length) {
        SCOPED_TRACE(length);
        EXPECT_NE(ReadText(values.substr(0, length), readValues, &schema, &pool), 0);
    }
    for (size_t at = 0; at < text.size(); ++at) {
        std::string damaged = text;
        // XOR with a constant other than zero changes the byte at every position, so no round
        // repeats the intact text.
        damaged[at] = char(damaged[at] ^ 0x5a);
        ReadText(damaged, read, &schema, &pool);
    }
}

TEST_F(TextStreams, ReferencesInTextForm) {
    Node leaf{5};
    Node root{42, &leaf};
    Node unnamed{7};
    for (const int32_t typed : {0, 1}) {
        SCOPED_TRACE(typed);
        const std::string text = WriteText(
            [&](KxUWriteStream& w) {
                // Null gives 0, and objects are numbered from 100 in the order they are met: the
                // root is 100, its leaf 101 while the root is being written, and the unnamed node
                // 102. Writing the root again returns the number it has.
                EXPECT_EQ(w.WriteObjectRef(nullptr, 0, nullptr), 0);
                EXPECT_EQ(w.WriteObjectRef(&root, 0, nullptr), 100);
                EXPECT_EQ(w.WriteObjectRef(&root, 0, nullptr), 100);
                EXPECT_EQ(w.WriteObjectRef(&unnamed, 1, nullptr), 102);
            },
            typed, &schema);
        std::string expected = typed ? "addu nodes\n  End\n" : "adru nodes\n";
        // Adds a keyword line before the text in typed mode. The opening brace passes null, as it
        // belongs to its DEF and has no keyword of its own.
        auto line = [&](int32_t indent, const std::string& text, const char* keyword) {
            if (typed && keyword) expected += L(indent, keyword);
            expected += L(indent, text);
        };
        line(2, "NULL_OBJECT", "Object");
        line(2, "DEF 100 P", "Object");
        line(2, "{", nullptr);
        // The members of an object stand two deeper than its DEF, and those of the leaf two deeper
        // again. The closing brace and its ObjectEnd return to the depth of the DEF.
        line(4, " " + I(42), "Int32");
        line(4, "DEF 101 P", "Object");
        line(4, "{", nullptr);
        line(6, " " + I(5), "Int32");
        line(6, "NULL_OBJECT", "Object");
        line(4, "}", "ObjectEnd");
        line(2, "}", "ObjectEnd");
        line(2, "USE 100", "Object");
        line(2, "DEF 102 1", "Object");
        line(2, "{", nullptr);
        line(4, " " + I(7), "Int32");
        line(4, "NULL_OBJECT", "Object");
        line(2, "}", "ObjectEnd");
        if (typed) expected += L(2, "End");
        EXPECT_EQ(text, expected);
        for (const std::string& form : {text, Crlf(text)}) {
            std::deque<Node> pool;
            EXPECT_EQ(ReadText(
                          form,
                          [&](KxUReadStream& r) {
                              // Starts at a value no class here has, so the -1 for a null
                              // reference must have been stored by the call.
                              int32_t classIndex = 5;
                              EXPECT_EQ(r.ReadObjectRef(&classIndex, nullptr), nullptr);
                              EXPECT_EQ(classIndex, -1);
                              Node* first = static_cast<Node*>(r.ReadObjectRef(&classIndex, nullptr));
                              ASSERT_NE(first, nullptr);
                              EXPECT_EQ(classIndex, 0);
                              EXPECT_EQ(first->value, 42);
                              ASSERT_NE(first->child, nullptr);
                              EXPECT_EQ(first->child->value, 5);
                              // A USE gives back the very object read before, not an equal copy.
                              EXPECT_EQ(r.ReadObjectRef(&classIndex, nullptr), first);
                              Node* byNumber = static_cast<Node*>(r.ReadObjectRef(&classIndex, nullptr));
                              ASSERT_NE(byNumber, nullptr);
                              // The class was written as the number 1, so this shows that an index
                              // in place of a name is understood.
                              EXPECT_EQ(classIndex, 1);
                              EXPECT_EQ(byNumber->value, 7);
                          },
                          &schema, &pool),
                      0);
        }
    }
}

TEST_F(TextStreams, UnknownUsesAndClassesGiveNullWithoutError) {
    struct Case {
        const char* name;
        std::string text;
        int32_t nulls;  // references read before the last, which is null as well
        // How many objects with the value 3 are read after those nulls and before the last
        // reference.
        int32_t object;
    };
    // The second case names a class that is neither in the schema nor a number, and the third
    // gives index 7 in a schema of two. The last one uses index 0 for a class that has a name,
    // with loose spacing, and then asks for a number that was not defined.
    const Case cases[] = {
        {"USE 99 and a number not yet read", "adru nodes\n  USE 99\n  USE 100\n", 1, 0},
        {"a class that is no name and no number", "adru nodes\n  DEF 100 Zed\n  {\n  }\n", 0, 0},
        {"a class index outside the schema", "adru nodes\n  DEF 100 7\n  {\n  }\n", 0, 0},
        {"USE of a number read", "adru nodes\n  DEF 100 0\n  {\n   3\n  NULL_OBJECT\n  }\n  USE 101\n", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::deque<Node> pool;
        EXPECT_EQ(ReadText(
                      c.text,
                      [&](KxUReadStream& r) {
                          for (int32_t i = 0; i < c.nulls; ++i)
                              EXPECT_EQ(r.ReadObjectRef(nullptr, nullptr), nullptr);
                          for (int32_t i = 0; i < c.object; ++i) {
                              Node* node = static_cast<Node*>(r.ReadObjectRef(nullptr, nullptr));
                              ASSERT_NE(node, nullptr);
                              EXPECT_EQ(node->value, 3);
                          }
                          EXPECT_EQ(r.ReadObjectRef(nullptr, nullptr), nullptr);
                      },
                      &schema, &pool),
                  0);
    }
}

// A reader that only knows P keeps the rest of a text D object and writes it back unchanged.
TEST_F(TextStreams, RemaindersOfTextObjectsWriteBackUnchanged) {
    KxUStreamSchema writerSchema("nodes", 1);
    ASSERT_TRUE(writerSchema.Resize(2));
    SetP(writerSchema.GetClass(0));
    SetD(writerSchema.GetClass(1));
    KxUStreamSchema readerSchema("nodes", 1);
    // The reader's schema has the same name but lacks the second class, so part of the derived
    // object is unknown to it.
    ASSERT_TRUE(readerSchema.Resize(1));
    SetP(readerSchema.GetClass(0));

    Node child{3};
    Node derived{11, &child};
    const std::string original = WriteText(
        [&](KxUWriteStream& w) {
            EXPECT_EQ(w.WriteObjectRef(&derived, 1, nullptr), 100);
            w.WriteInt32Value(77);
        },
        0, &writerSchema);
    // The stream is written with typed at 0, yet the body of this object holds keyword lines.
    EXPECT_NE(original.find("  DEF 100 D\n  {\n    Int32\n"), std::string::npos);

    std::deque<Node> pool;
    KxUStreamBuffer source;
    source.SetBuffer(original.data(), original.size(), 1);
    KxUReadStream reader(&source);
    reader.knownSchemas.PushBack(&readerSchema);
    reader.userWords[0] = uint64_t(reinterpret_cast<uintptr_t>(&pool));
    ASSERT_TRUE(reader.Begin(true, true));
    KxUStreamRemainder* remainder = nullptr;
    Node* read = static_cast<Node*>(reader.ReadObjectRef(nullptr, &remainder));
    ASSERT_NE(read, nullptr);
    ASSERT_NE(remainder, nullptr);
    // Takes a reference of the test's own, because the remainder is used again after the reader
    // has ended. The Release in the last line gives it back.
    remainder->AddRef();
    EXPECT_EQ(read->value, 11);
    ASSERT_NE(read->child, nullptr);
    EXPECT_EQ(read->child->value, 3);
    // The value after the object reads correctly only if the reader stopped exactly at the
    // object's end, with the unknown part consumed.
    EXPECT_EQ(reader.ReadInt32(), 77);
    ASSERT_TRUE(reader.End(true)) << reader.error;

    const std::string rewritten = WriteText(
        [&](KxUWriteStream& w) {
            // The index passed is 0, where the first write passed 1, and still the text has to
            // name the D class again. The remainder must be handed over together with the object.
            w.WriteObjectRef(read, 0, remainder);
            w.WriteInt32Value(77);
        },
        0, reader.GetWorkingSchema());
    EXPECT_EQ(rewritten, original);
    remainder->Release();
}

// A memory sink that counts what its reader consumed.
class CountingBuffer : public KxUStreamBuffer {
public:
    bool Consume(int32_t count) override {
        // Counts before passing the call on, so the sum covers all requests of the reader, and the
        // base class still does the work.
        consumed += count;
        return KxUStreamBuffer::Consume(count);
    }
    int64_t consumed = 0;
};

TEST_F(TextStreams, EndWithSkipRestDropsTheRestOfTheWindow) {
    const int32_t values[3] = {1, 2, 3};
    for (const int32_t typed : {0, 1}) {
        for (const bool skipRest : {false, true}) {
            SCOPED_TRACE(std::to_string(typed) + (skipRest ? " skip" : " keep"));
            const std::string text = WriteText(
                [&](KxUWriteStream& w) {
                    for (const int32_t value : values) w.WriteInt32Value(value);
                },
                typed);
            CountingBuffer source;
            source.SetBuffer(text.data(), text.size(), 1);
            KxUReadStream r(&source);
            // Begin consumes the header too, so the totals below are compared with the size of the
            // whole text.
            ASSERT_TRUE(r.Begin(true, false));
            // Two of the three values stay unread, so there is something left for End to skip or
            // keep.
            EXPECT_EQ(r.ReadInt32(), 1);
            // Unread values are no error in either mode, typed or not.
            EXPECT_TRUE(r.End(skipRest));
            EXPECT_EQ(r.error, 0);
            if (skipRest) {
                // With skipping, all bytes must have been taken from the source, the closing
                // marker of the typed form included.
                EXPECT_EQ(source.consumed, int64_t(text.size()));
            } else {
                // Without skipping, the unread values stay with the source, where a later reader
                // could find them.
                EXPECT_LT(source.consumed, int64_t(text.size()));
            }
        }
    }
}

}  // namespace

}  // namespace object_stream_text_test
