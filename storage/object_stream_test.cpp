/*
 * Checks streams from the bytes they produce to the errors they report. A writer sends values
 * through an optional chain of filters into a sink, and a reader pulls them back through the same
 * chain; tests compare the bytes with fixed ones or the values with those written. EveryValue
 * pairs each write with its check, so WriteAll and CheckAll must walk the list in the same order
 * for the same number of rounds. Begin has to come before the first value, and the writer's End
 * before a reader opens the sink. ByteFilter and VectorBlockSink make order, alignment and block
 * handling visible.
 */
#include "storage/object_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/stream_buffer.h"
#include "storage/stream_buffer_testing.h"
#include "storage/stream_file.h"
#include "testing/temp_dir.h"

namespace object_stream_test {

namespace {

// Init and Term surround each test body, so a stream, filter or sink made inside a test lives
// wholly between them.
class ObjectStreams : public ::testing::Test {
protected:
    void SetUp() override { KxUStream::Init(); }
    void TearDown() override { KxUStream::Term(); }
};

Bytes Concat(const std::string& text, const Bytes& bytes) {
    Bytes all(text.begin(), text.end());
    all.insert(all.end(), bytes.begin(), bytes.end());
    return all;
}

// Widens each char to one UTF-16 unit, which is right for ASCII paths only.
std::u16string Utf16(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

// A filter that adds a key to every byte (or xors it), through a small window of its own, so
// that the order of two such filters shows in the bytes. It can also hand out a misaligned window.
class ByteFilter : public KxUStreamFilter {
public:
    // With the buffer aligned to 8, offset 0 gives a window on an 8-byte boundary and offset 4 one
    // that is not. The 8 spare bytes of m_buffer are what an offset may use: at 4, the 256 bytes
    // end at 260 of 264.
    ByteFilter(const char* id, uint8_t key, bool xorKey, int32_t offset = 0)
        : m_id(id), m_key(key), m_xor(xorKey), m_offset(offset) {}

    const char* GetId() override { return m_id; }

    // Lends the same window every time. That works because Commit passes everything on before it
    // returns true, so nothing pending can be overwritten.
    bool GetWriteBuffer(uint8_t** buffer, int32_t* length) override {
        *buffer = m_buffer + m_offset;
        *length = kSize;
        return true;
    }
    bool Commit(int32_t count) override {
        if (count < 0 || count > kSize || !m_next) return false;
        uint8_t* bytes = m_buffer + m_offset;
        for (int32_t i = 0; i < count; ++i)
            bytes[i] = m_xor ? uint8_t(bytes[i] ^ m_key) : uint8_t(bytes[i] + m_key);
        int32_t done = 0;
        // The next stage may lend less room than count, so the bytes go in pieces: 256 bytes into
        // windows of 100 take three turns, of 100, 100 and 56.
        while (done < count) {
            uint8_t* window = nullptr;
            int32_t room = 0;
            if (!m_next->GetWriteBuffer(&window, &room)) return false;
            const int32_t n = std::min(room, count - done);
            std::memcpy(window, bytes + done, size_t(n));
            if (!m_next->Commit(n)) return false;
            done += n;
        }
        return true;
    }
    // There is nothing of its own to push out, as Commit leaves no rest behind; the call only has
    // to reach the next stage.
    bool Flush() override { return m_next && m_next->Flush(); }
    bool BeginRead(KxUReadStream*) override {
        // Bytes left from an earlier read are dropped, so one filter object can serve several
        // readers in turn.
        m_have = m_used = 0;
        return true;
    }
    // Refills only when the last window is used up, taking at most 256 bytes from the next stage
    // and undoing the transform into its own buffer. A result other than 0 is an error passed on;
    // 0 with a null buffer means that there is no data.
    int32_t GetReadBuffer(uint8_t** buffer, int32_t* length) override {
        *buffer = nullptr;
        *length = 0;
        if (!m_next) return 2;
        if (m_used == m_have) {
            uint8_t* window = nullptr;
            int32_t available = 0;
            const int32_t result = m_next->GetReadBuffer(&window, &available);
            if (result != 0) return result;
            if (!window) return 0;
            const int32_t n = std::min(available, kSize);
            uint8_t* bytes = m_buffer + m_offset;
            // The inverse of Commit: subtraction undoes the addition modulo 256, and xor undoes
            // itself. With key 3, 0xFE is written as 0x01 and read back as 0xFE.
            for (int32_t i = 0; i < n; ++i)
                bytes[i] = m_xor ? uint8_t(window[i] ^ m_key) : uint8_t(window[i] - m_key);
            if (!m_next->Consume(n)) return 2;
            m_have = n;
            m_used = 0;
        }
        *buffer = m_buffer + m_offset + m_used;
        *length = m_have - m_used;
        return 0;
    }
    bool Consume(int32_t count) override {
        // The caller may not take more than it was lent; what it leaves is lent again by the next
        // GetReadBuffer.
        if (count < 0 || count > m_have - m_used) return false;
        m_used += count;
        return true;
    }

private:
    static constexpr int32_t kSize = 256;
    const char* m_id;
    uint8_t m_key;
    bool m_xor;
    int32_t m_offset;
    alignas(8) uint8_t m_buffer[kSize + 8];
    int32_t m_have = 0;
    int32_t m_used = 0;
};

TEST_F(ObjectStreams, RegistersItsComponentAndDependencies) {
    // One Init gives exactly 1 here. The two dependencies are held only to a lower bound, so the
    // test does not fail if something else has initialised them too.
    EXPECT_EQ(KxUStream::IsInitialised(), 1);
    EXPECT_GE(KxUStreamSink::IsInitialised(), 1);
    EXPECT_GE(KxUString::IsInitialised(), 1);
}

TEST_F(ObjectStreams, GoldenBytesOfUntypedAndTypedStreams) {
    {
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        ASSERT_TRUE(w.Begin(true, false));
        w.WriteUInt8(0xAB);
        w.WriteInt32Value(-2);
        ASSERT_TRUE(w.End());
        // The header line has 10 bytes and is padded to 16. The byte 0xAB is followed by three
        // zeros so that -2 starts on a 4-byte boundary, and at 24 bytes no padding is needed at
        // the end.
        EXPECT_EQ(Contents(buffer),
                  Concat("bdru null\n", {0, 0, 0, 0, 0, 0, 0xAB, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    }
    {
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        w.typed = 1;
        ASSERT_TRUE(w.Begin(true, false));
        w.WriteUInt8(1);
        ASSERT_TRUE(w.End());
        // In a typed stream the header's padding is two zeros up to byte 12 and then the word 1.
        // Code 2 and the value 1 follow, then the end marker 1 and a zero word that brings the
        // total to 32 bytes.
        EXPECT_EQ(Contents(buffer),
                  Concat("bddu null\n", {0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
    }
    {
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        w.typed = 1;
        w.doubles = 0;
        w.encoding = 1;
        ASSERT_TRUE(w.Begin(true, false));
        ASSERT_TRUE(w.End());
        EXPECT_EQ(Contents(buffer), Concat("bsdc null\n", {0, 0, 1, 0, 0, 0})) << "nothing after the header";
    }
    {
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        ASSERT_TRUE(w.Begin(false, false));
        ASSERT_TRUE(w.End());
        EXPECT_EQ(buffer.GetLength(), 0u) << "no header, no values, no bytes";
    }
}

TEST_F(ObjectStreams, HeaderNamesTheSchemaAndTheFiltersInChainOrder) {
    KxUStreamSchema schema("kx_scene", 0);
    ByteFilter add("add", 1, false), mix("mix", 0x5A, true);
    KxUStreamBuffer buffer;
    KxUWriteStream w(&buffer);
    w.SetSchema(&schema);
    w.filters.PushBack(&add);
    w.filters.PushBack(&mix);
    ASSERT_TRUE(w.Begin(true, true));
    ASSERT_TRUE(w.End());
    // The line has 22 bytes and is padded to 24. The filters are named in the order they were
    // pushed, which is the order in which written data passes them.
    const std::string line = "bdru kx_scene add mix\n";
    Bytes expected(line.begin(), line.end());
    expected.resize(24, 0);
    EXPECT_EQ(Contents(buffer), expected) << "nothing written, so nothing passed through the filters";
}

// One value of each kind: its writer and the check of its reader.
struct Op {
    const char* name;
    // Write and check must move the same values, or the ops after this one would read at the wrong
    // place.
    std::function<void(KxUWriteStream&)> write;
    std::function<void(KxUReadStream&)> check;
};

std::vector<Op> EveryValue() {
    // The data is static so that the lambdas can name it without a capture and so that it still
    // exists after the list has been returned.
    static const int16_t shorts[] = {-3, 0x7FFF, -0x8000};
    static const uint16_t ushorts[] = {1, 0xFFFF};
    static const int32_t ints[] = {-1, 0x7FFFFFFF, 5, -0x7FFFFFFF - 1, 9};
    static const uint32_t uints[] = {0xDEADBEEF};
    static const float floats[] = {1.5f, -0.25f, 3.0e38f};
    static const double reals[] = {0.1, -2.5, 1e300};
    static const uint64_t longs[] = {1, 0xFFFFFFFFFFFFFFFFull};
    static const uint8_t bytes[] = {9, 8, 7, 6, 5};
    std::vector<Op> ops;
    ops.push_back({"uint8", [](KxUWriteStream& w) { w.WriteUInt8(0xFE); },
                   [](KxUReadStream& r) { EXPECT_EQ(r.ReadUInt8(), 0xFE); }});
    ops.push_back({"uint8 by reference",
                   [](KxUWriteStream& w) {
                       const uint8_t a = 3, b = 4;
                       w.WriteUInt8(&a).WriteUInt8(&b);
                   },
                   [](KxUReadStream& r) {
                       uint8_t a = 0, b = 0;
                       r.ReadUInt8(a).ReadUInt8(b);
                       EXPECT_EQ(a, 3);
                       EXPECT_EQ(b, 4);
                   }});
    ops.push_back({"int16", [](KxUWriteStream& w) { w.WriteInt16(-12345); },
                   [](KxUReadStream& r) { EXPECT_EQ(r.ReadInt16(), -12345); }});
    ops.push_back({"uint16",
                   [](KxUWriteStream& w) {
                       const uint16_t v = 0xBEEF;
                       w.WriteUInt16(0xFFFE);
                       w.WriteUInt16(&v);
                   },
                   [](KxUReadStream& r) {
                       uint16_t v = 0;
                       EXPECT_EQ(r.ReadUInt16(), 0xFFFE);
                       r.ReadUInt16(v);
                       EXPECT_EQ(v, 0xBEEF);
                   }});
    ops.push_back({"int32",
                   [](KxUWriteStream& w) {
                       const int32_t v = -7;
                       w.WriteInt32Value(-123456789);
                       w.WriteInt32(&v);
                   },
                   [](KxUReadStream& r) {
                       int32_t v = 0;
                       EXPECT_EQ(r.ReadInt32(), -123456789);
                       r.ReadInt32(v);
                       EXPECT_EQ(v, -7);
                   }});
    ops.push_back({"uint32",
                   [](KxUWriteStream& w) {
                       const uint32_t v = 0x80000001u;
                       w.WriteUInt32(0xFFFFFFFFu);
                       w.WriteUInt32(&v);
                   },
                   [](KxUReadStream& r) {
                       uint32_t v = 0;
                       EXPECT_EQ(r.ReadUInt32(), 0xFFFFFFFFu);
                       r.ReadUInt32(v);
                       EXPECT_EQ(v, 0x80000001u);
                   }});
    ops.push_back({"float", [](KxUWriteStream& w) { w.WriteFloat(-1.25f); },
                   [](KxUReadStream& r) { EXPECT_EQ(r.ReadFloat(), -1.25f); }});
    ops.push_back({"double",
                   [](KxUWriteStream& w) {
                       const double v = 1.0 / 3.0;
                       w.WriteDoubleValue(0.1);
                       w.WriteDouble(&v);
                   },
                   [](KxUReadStream& r) {
                       double v = 0;
                       EXPECT_EQ(r.ReadDoubleValue(), 0.1);
                       r.ReadDouble(v);
                       EXPECT_EQ(v, 1.0 / 3.0);
                   }});
    ops.push_back({"real", [](KxUWriteStream& w) { w.WriteReal(0.1); },
                   [](KxUReadStream& r) { EXPECT_EQ(r.ReadReal(), r.doubles ? 0.1 : double(0.1f)); }});
    ops.push_back({"bool",
                   [](KxUWriteStream& w) {
                       const bool yes = true, no = false;
                       w.WriteBool(&yes).WriteBool(&no);
                       // The word 2 is written twice because it is read in two ways: as a bool it
                       // gives false, as a raw word it is still 2.
                       w.WriteBoolWord(2);
                       w.WriteBoolWord(2);
                   },
                   [](KxUReadStream& r) {
                       bool yes = false, no = true, two = true;
                       r.ReadBool(yes).ReadBool(no).ReadBool(two);
                       EXPECT_TRUE(yes);
                       EXPECT_FALSE(no);
                       EXPECT_FALSE(two) << "only the word 1 is true";
                       EXPECT_EQ(r.ReadBoolWord(), 2u);
                   }});
    ops.push_back({"kind 11 and 12 words",
                   [](KxUWriteStream& w) {
                       w.WriteKind11Word(0x11111111u);
                       w.WriteKind12Word(0x12121212u);
                   },
                   [](KxUReadStream& r) {
                       EXPECT_EQ(r.ReadKind11Word(), 0x11111111u);
                       EXPECT_EQ(r.ReadKind12Word(), 0x12121212u);
                   }});
    ops.push_back({"uint64",
                   [](KxUWriteStream& w) {
                       const uint64_t v = 0x0123456789ABCDEFull;
                       w.WriteUInt64(0xFEDCBA9876543210ull);
                       w.WriteUInt64(&v);
                   },
                   [](KxUReadStream& r) {
                       uint64_t v = 0;
                       EXPECT_EQ(r.ReadUInt64Value(), 0xFEDCBA9876543210ull);
                       r.ReadUInt64(v);
                       EXPECT_EQ(v, 0x0123456789ABCDEFull);
                   }});
    ops.push_back({"strings",
                   [](KxUWriteStream& w) {
                       KxUString8 s8;
                       s8.Assign("eight");
                       w.WriteString(nullptr);
                       w.WriteString("");
                       w.WriteString("plain text");
                       w.WriteString8(s8);
                       w.WriteOwnedString(KxUStrDup("owned"));
                   },
                   [](KxUReadStream& r) {
                       KxUString8 s;
                       // The old text is there to show that reading a null string clears the
                       // target instead of leaving it as it was.
                       s.Assign("stale");
                       r.ReadString(s);
                       EXPECT_EQ(s.GetData(), nullptr) << "null comes back as null";
                       r.ReadString(s);
                       ASSERT_NE(s.GetData(), nullptr) << "empty is not null";
                       EXPECT_STREQ(s.GetData(), "");
                       r.ReadString(s);
                       EXPECT_STREQ(s.GetData(), "plain text");
                       r.ReadString(s);
                       EXPECT_STREQ(s.GetData(), "eight");
                       r.ReadString(s);
                       EXPECT_STREQ(s.GetData(), "owned");
                   }});
    ops.push_back({"wide strings",
                   [](KxUWriteStream& w) {
                       KxUString k;
                       k.Assign(u"k\u00E9y");
                       // The characters differ in size: U+20AC is one UTF-16 unit but three UTF-8
                       // bytes, U+1F600 a surrogate pair and four bytes. So the string has 5 units
                       // in memory and 9 bytes as UTF-8.
                       w.WriteWideString(u"a\u20AC\U0001F600z");
                       w.WriteWideString(nullptr);
                       w.WriteKxUString(k);
                       w.WriteOwnedWideString(KxUWcsDup(u"owned"));
                   },
                   [](KxUReadStream& r) {
                       KxUString s;
                       r.ReadWideString(s);
                       // A failed ASSERT leaves only this lambda. The strings after it would then
                       // stay unread, and CheckAll would go on with the next op unless the stream
                       // has an error.
                       ASSERT_NE(s.GetData(), nullptr);
                       EXPECT_EQ(std::u16string(s.GetData()), u"a\u20AC\U0001F600z");
                       r.ReadWideString(s);
                       EXPECT_EQ(s.GetData(), nullptr);
                       r.ReadWideString(s);
                       EXPECT_EQ(std::u16string(s.GetData()), u"k\u00E9y");
                       r.ReadWideString(s);
                       EXPECT_EQ(std::u16string(s.GetData()), u"owned");
                   }});
    ops.push_back({"bytes", [](KxUWriteStream& w) { w.WriteBytes(bytes, 5); },
                   [](KxUReadStream& r) {
                       uint8_t got[5] = {};
                       r.ReadBytes(got, 5);
                       EXPECT_EQ(0, std::memcmp(got, bytes, 5));
                   }});
    ops.push_back({"arrays",
                   [](KxUWriteStream& w) {
                       w.WriteInt16Array(shorts, 3);
                       w.WriteUInt16Array(ushorts, 2);
                       w.WriteInt32Array(ints, 5);
                       w.WriteUInt32Array(uints, 1);
                       w.WriteFloatArray(floats, 3);
                       w.WriteRealArray(reals, 3);
                   },
                   [](KxUReadStream& r) {
                       int16_t s[3] = {};
                       uint16_t us[2] = {};
                       int32_t i[5] = {};
                       uint32_t u[1] = {};
                       float f[3] = {};
                       double d[3] = {};
                       r.ReadInt16Array(s, 3);
                       r.ReadUInt16Array(us, 2);
                       r.ReadInt32Array(i, 5);
                       r.ReadUInt32Array(u, 1);
                       r.ReadFloatArray(f, 3);
                       r.ReadRealArray(d, 3);
                       EXPECT_EQ(0, std::memcmp(s, shorts, sizeof s));
                       EXPECT_EQ(0, std::memcmp(us, ushorts, sizeof us));
                       EXPECT_EQ(0, std::memcmp(i, ints, sizeof i));
                       EXPECT_EQ(u[0], uints[0]);
                       EXPECT_EQ(0, std::memcmp(f, floats, sizeof f));
                       // 1e300 does not fit a float, so the expected value goes through the same
                       // narrowing as the stored one and both sides agree when doubles is 0.
                       for (int k = 0; k < 3; ++k)
                           EXPECT_EQ(d[k], r.doubles ? reals[k] : double(float(reals[k])));
                   }});
    // Codes 20 and 25 have no readers: their codes, counts and elements are read back as plain words.
    ops.push_back({"double and uint64 arrays",
                   [](KxUWriteStream& w) {
                       w.WriteDoubleArray(reals, 2);
                       w.WriteUInt64Array(longs, 2);
                   },
                   [](KxUReadStream& r) {
                       const int32_t typed = r.typed;
                       // With typed at 0 the reader hands out the words as they lie, so the test
                       // can see code and count itself: 20 and 2, then 25 and 2.
                       r.typed = 0;
                       if (typed) {
                           EXPECT_EQ(r.ReadInt32(), 20);
                           EXPECT_EQ(r.ReadInt32(), 2);
                       }
                       uint64_t words[2];
                       std::memcpy(words, reals, sizeof words);
                       EXPECT_EQ(r.ReadUInt64(), words[0]);
                       EXPECT_EQ(r.ReadUInt64(), words[1]);
                       if (typed) {
                           EXPECT_EQ(r.ReadInt32(), 25);
                           EXPECT_EQ(r.ReadInt32(), 2);
                       }
                       EXPECT_EQ(r.ReadUInt64(), longs[0]);
                       EXPECT_EQ(r.ReadUInt64(), longs[1]);
                       // The setting goes back before the next op, which reads the same stream and
                       // needs the true mode again.
                       r.typed = typed;
                   }});
    return ops;
}

// Each op is written after a run of bytes of every length from 0 to 15, so that values and their
// padding land at every position and across the edges of blocks and windows.
void WriteAll(KxUWriteStream& w, const std::vector<Op>& ops, int32_t rounds) {
    static const uint8_t filler[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (int32_t round = 0; round < rounds; ++round) {
        for (const Op& op : ops) {
            // The length is the round modulo 16, so 40 rounds use 0 to 15 twice and 0 to 7 a third
            // time. CheckAll must take the same lengths.
            w.WriteBytes(filler, round % 16);
            op.write(w);
        }
    }
}

void CheckAll(KxUReadStream& r, const std::vector<Op>& ops, int32_t rounds) {
    uint8_t filler[16];
    for (int32_t round = 0; round < rounds; ++round) {
        for (const Op& op : ops) {
            SCOPED_TRACE(op.name);
            r.ReadBytes(filler, round % 16);
            op.check(r);
            // Stops at the first error: from then on reads give zero, and further checks would
            // only repeat the failure.
            ASSERT_EQ(r.error, 0) << "round " << round;
        }
    }
}

struct SinkPair {
    const char* name;
    std::function<std::unique_ptr<KxUStreamSink>(const std::string& path)> make;
};

TEST_F(ObjectStreams, EveryValueRoundTripsThroughEverySinkInEveryMode) {
    KxTestTempDir temp;
    const std::vector<Op> ops = EveryValue();
    const SinkPair sinks[] = {
        {"buffer", [](const std::string&) { return std::make_unique<KxUStreamBuffer>(); }},
        {"block buffer", [](const std::string&) { return std::make_unique<KxUStreamBlockBuffer>(); }},
        {"file",
         [](const std::string& path) { return std::make_unique<KxUStreamFile>(Utf16(path).c_str()); }},
    };
    struct Mode {
        int32_t typed;
        int32_t doubles;
        int32_t encoding;
        bool filtered;
    };
    // The columns are typed, doubles, encoding and filtered. Six modes on three sinks make 18
    // runs.
    const Mode modes[] = {{0, 1, 0, false}, {1, 1, 0, false}, {0, 0, 2, false},
                          {1, 0, 2, false}, {0, 1, 0, true},  {1, 0, 2, true}};
    for (const SinkPair& pair : sinks) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(pair.name) + " typed " + std::to_string(mode.typed) + " doubles " +
                         std::to_string(mode.doubles) + " encoding " + std::to_string(mode.encoding) +
                         (mode.filtered ? " filtered" : ""));
            std::unique_ptr<KxUStreamSink> sink = pair.make(temp.File("round.bin"));
            ByteFilter add("add", 3, false), mix("mix", 0xA5, true);
            KxUWriteStream w(sink.get());
            w.typed = mode.typed;
            w.doubles = mode.doubles;
            w.encoding = mode.encoding;
            if (mode.filtered) {
                w.filters.PushBack(&add);
                w.filters.PushBack(&mix);
            }
            ASSERT_TRUE(w.Begin(true, false));
            WriteAll(w, ops, 40);
            ASSERT_TRUE(w.End()) << w.error;

            KxUReadStream r(sink.get());
            // The filters are offered in the reverse order, so the checks below show that the
            // chain follows the header and not this list. In the modes without filters both are on
            // offer and neither may be taken.
            r.availableFilters.PushBack(&mix);
            r.availableFilters.PushBack(&add);
            ASSERT_TRUE(r.Begin(true, false)) << r.error;
            EXPECT_EQ(r.typed, mode.typed);
            EXPECT_EQ(r.doubles, mode.doubles);
            EXPECT_EQ(r.encoding, 0) << "both UTF-8 encodings read as 0";
            ASSERT_EQ(r.filters.GetLength(), mode.filtered ? 2 : 0);
            if (mode.filtered) {
                EXPECT_EQ(r.filters[0], &add);
                EXPECT_EQ(r.filters[1], &mix);
            }
            CheckAll(r, ops, 40);
            EXPECT_TRUE(r.End(true)) << r.error;
        }
    }
}

TEST_F(ObjectStreams, FiltersTransformTheDataInChainOrder) {
    ByteFilter add("add", 3, false), mix("mix", 0xA5, true);
    auto write = [&](KxUStreamBuffer* buffer, bool filtered) {
        KxUWriteStream w(buffer);
        if (filtered) {
            w.filters.PushBack(&add);
            w.filters.PushBack(&mix);
        }
        ASSERT_TRUE(w.Begin(true, false));
        for (int32_t i = 0; i < 1000; ++i) w.WriteInt32Value(i * 7919);
        ASSERT_TRUE(w.End());
    };
    KxUStreamBuffer plain, filtered;
    write(&plain, false);
    write(&filtered, true);
    const Bytes p = Contents(plain), f = Contents(filtered);
    ASSERT_EQ(p.size() - 16, f.size() - 24) << "the headers are 16 and 24 bytes long";
    for (size_t i = 16; i < p.size(); ++i) {
        // Add comes before mix, so a plain 0 becomes (0 + 3) ^ 0xA5 = 0xA6; the other order would
        // give 0xA5 + 3 = 0xA8. The 8 is the difference between the two headers, which the filters
        // do not touch.
        ASSERT_EQ(f[i + 8], uint8_t(uint8_t(p[i] + 3) ^ 0xA5)) << "byte " << i;
    }
}

TEST_F(ObjectStreams, NeverBegunStreamsFail) {
    KxUStreamBuffer buffer;
    KxUWriteStream w(&buffer);
    KxUReadStream r(&buffer);
    // A stream starts in error 26 and keeps it until Begin. In that state writes put nothing in
    // the sink, reads give 0 and End fails.
    EXPECT_EQ(w.error, 26);
    EXPECT_EQ(r.error, 26);
    w.WriteInt32Value(5);
    EXPECT_EQ(r.ReadInt32(), 0);
    EXPECT_FALSE(w.End());
    EXPECT_FALSE(r.End(true));
    EXPECT_EQ(buffer.GetLength(), 0u);
}

// Reads untyped data that follows an untyped binary header.
struct ReadCase {
    const char* name;
    Bytes data;
    // Called only if Begin succeeds, so the header cases leave it empty and expect their code from
    // Begin.
    std::function<void(KxUReadStream&)> read;
    int32_t error;
};

Bytes Header(const std::string& line) {
    Bytes bytes(line.begin(), line.end());
    // Rounds up to a multiple of 8 and fills with zeros: 10 bytes give 17 / 8 * 8 = 16, while 16
    // give 23 / 8 * 8 = 16 and stay as they are.
    bytes.resize((bytes.size() + 7) / 8 * 8, 0);
    return bytes;
}

Bytes Plus(Bytes bytes, const Bytes& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
    return bytes;
}

TEST_F(ObjectStreams, BadDataGivesItsErrorCode) {
    const Bytes header = Header("bdru null\n");
    // The codes fall into groups: 14 for a filter name in the header that is unknown or repeated,
    // 15 for a malformed header or padding, 16 for a length, count or text that is not valid, 18
    // for data that ends too soon.
    const ReadCase cases[] = {
        {"negative count", Plus(header, {0xFB, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0}),
         [](KxUReadStream& r) {
             // The word 0xFFFFFFFB is -5. The 7 behind it is good data, but once the error is set
             // it is not delivered.
             EXPECT_EQ(r.ReadCount(), 0);
             EXPECT_EQ(r.ReadInt32(), 0) << "every later read gives zero";
         },
         16},
        {"count above its maximum", Plus(header, {11, 0, 0, 0}),
         [](KxUReadStream& r) { EXPECT_EQ(r.ReadCountMax(10), 0); }, 16},
        {"count at its maximum", Plus(header, {10, 0, 0, 0}),
         [](KxUReadStream& r) { EXPECT_EQ(r.ReadCountMax(10), 10); }, 0},
        {"non-zero padding byte", Plus(header, {0xAB, 0, 1, 0, 0xFE, 0xFF, 0xFF, 0xFF}),
         [](KxUReadStream& r) {
             EXPECT_EQ(r.ReadUInt8(), 0xAB);
             EXPECT_EQ(r.ReadInt32(), 0);
         },
         15},
        {"reading past the end", Plus(header, {1, 0, 0, 0, 2, 0, 0, 0}),
         [](KxUReadStream& r) {
             // The 9s make the zeroing visible: two of four values exist, and the rest of the
             // caller's array is overwritten with 0, not left as it was.
             int32_t values[4] = {9, 9, 9, 9};
             r.ReadInt32Array(values, 4);
             EXPECT_EQ(values[0], 1);
             EXPECT_EQ(values[1], 2);
             EXPECT_EQ(values[2], 0) << "values not read are zeroed";
             EXPECT_EQ(values[3], 0);
             EXPECT_TRUE(r.IsAtEndOfData());
         },
         18},
        {"string cut short", Plus(header, {5, 0, 0, 0, 'a', 'b'}),
         [](KxUReadStream& r) {
             // The length says 5 and only two bytes follow; no partial text is handed out.
             KxUString8 s;
             r.ReadString(s);
             EXPECT_EQ(s.GetData(), nullptr);
         },
         18},
        {"string length -7", Plus(header, {0xF9, 0xFF, 0xFF, 0xFF, 'a', 'b', 'c', 'd'}),
         [](KxUReadStream& r) {
             KxUString8 s;
             r.ReadString(s);
             EXPECT_EQ(s.GetData(), nullptr);
             EXPECT_EQ(r.ReadUInt8(), 0) << "nothing is read after the bad length";
         },
         16},
        {"string longer than the limit", Plus(header, {1, 0, 0, 1}),
         [](KxUReadStream& r) {
             // The length bytes 1, 0, 0, 1 are 0x01000001 or 16777217, one more than the longest
             // string of 16777216. So the answer is 16 for a bad length, not 18 for missing text.
             KxUString8 s;
             r.ReadString(s);
             EXPECT_EQ(s.GetData(), nullptr);
         },
         16},
        {"undecodable UTF-8 in a wide string", Plus(header, {2, 0, 0, 0, 0xC3, 0x28}),
         [](KxUReadStream& r) {
             // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is not a continuation byte.
             KxUString s;
             r.ReadWideString(s);
             EXPECT_EQ(s.GetData(), nullptr);
         },
         16},
        {"header without a newline", Bytes{'b', 'd', 'r', 'u', ' ', 'n', 'u'}, [](KxUReadStream&) {}, 18},
        {"header padding missing", Bytes{'b', 'd', 'r', 'u', '\n'}, [](KxUReadStream&) {}, 15},
        {"header padding not zero", Bytes{'b', 'd', 'r', 'u', '\n', 0, 1, 0}, [](KxUReadStream&) {}, 15},
        {"unknown filter", Header("bdru null zzz\n"), [](KxUReadStream&) {}, 14},
        {"the same filter twice", Header("bdru null add add\n"), [](KxUReadStream&) {}, 14},
        {"word of more than 127 characters", Header("bdru " + std::string(130, 'x') + "\n"),
         [](KxUReadStream&) {}, 15},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        ByteFilter add("add", 1, false);
        KxUStreamBuffer buffer;
        buffer.SetBuffer(c.data.data(), c.data.size(), 1);
        KxUReadStream r(&buffer);
        r.availableFilters.PushBack(&add);
        if (r.Begin(true, false)) c.read(r);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.End(false), c.error == 0);
    }
}

TEST_F(ObjectStreams, ATypedArrayReadWithAnotherCountThanItAnnouncesIsError16) {
    const double values[3] = {1.5, 2.5, 3.5};
    KxUStreamBuffer buffer;
    {
        KxUWriteStream w(&buffer);
        w.typed = 1;
        ASSERT_TRUE(w.Begin(true, false));
        w.WriteRealArray(values, 3);
        w.WriteInt32Value(7);
        ASSERT_TRUE(w.End());
    }
    // The stream announces 3 elements. Asking for 2 or for 4 gives 16, so a typed reader must pass
    // the exact count. Each count gets a reader of its own, so an error in one round does not
    // reach the next.
    for (const int32_t count : {3, 2, 4}) {
        SCOPED_TRACE(count);
        KxUReadStream r(&buffer);
        ASSERT_TRUE(r.Begin(true, false));
        double read[4] = {};
        r.ReadRealArray(read, count);
        if (count == 3) {
            EXPECT_EQ(std::memcmp(read, values, sizeof(values)), 0);
            EXPECT_EQ(r.ReadInt32(), 7);
        }
        EXPECT_EQ(r.error, count == 3 ? 0 : 16);
        r.End(false);
    }
}

TEST_F(ObjectStreams, HeaderReaderTakesBothLayouts) {
    // The text has 18 bytes; two zeros and the word 1 bring it to 24, and then come code 5 and the
    // value 42. Here the setting letters stand apart after #kx, in the order binary form, doubles,
    // typed and encoding.
    const Bytes hashed = Concat("#kx b d d c null\r\n", {0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 42, 0, 0, 0});
    KxUStreamBuffer buffer;
    buffer.SetBuffer(hashed.data(), hashed.size(), 1);
    KxUReadStream r(&buffer);
    ASSERT_TRUE(r.Begin(true, false)) << r.error;
    EXPECT_EQ(r.text, 0);
    EXPECT_EQ(r.doubles, 1);
    EXPECT_EQ(r.typed, 1);
    EXPECT_EQ(r.encoding, 1);
    EXPECT_EQ(r.GetLineNumber(), 2);
    EXPECT_EQ(r.ReadInt32(), 42);
    EXPECT_TRUE(r.End(false));

    const Bytes plain = Header("bsrc  null \r\n");
    buffer.SetBuffer(plain.data(), plain.size(), 1);
    // The same reader is begun again: doubles and typed go from 1 to 0, so the new header replaces
    // what the last one set. Doubled and trailing blanks and a carriage return do not matter.
    ASSERT_TRUE(r.Begin(true, false)) << r.error;
    EXPECT_EQ(r.doubles, 0);
    EXPECT_EQ(r.typed, 0);
    EXPECT_EQ(r.encoding, 1);
    EXPECT_TRUE(r.End(true));
}

bool MatchOldScene(KxUStreamSchema*, const char* name, int32_t* version) {
    // A name that is not recognised leaves version untouched, so a caller may rely on it only
    // after a true result.
    if (std::strcmp(name, "scene_v1") != 0) return false;
    *version = 1;
    return true;
}

TEST_F(ObjectStreams, HeaderChoosesTheSchemaAndItsVersion) {
    KxUStreamSchema geometry("geometry", 0), scene("scene", 0);
    geometry.version = 4;
    scene.version = 9;
    // Lets one schema answer to a second name. For scene_v1 the match function supplies the
    // version 1; under its own name scene gives its version 9.
    scene.match = MatchOldScene;
    struct Case {
        const char* line;
        bool withSchema;
        KxUStreamSchema* schema;
        int32_t version;
        int32_t error;
    };
    // With withSchema false the name is not looked up: unknown passes, the geometry set beforehand
    // stays and the version is 0. With it true, null clears the schema and a name that no schema
    // answers to gives 14.
    const Case cases[] = {
        {"bdru geometry\n", true, &geometry, 4, 0}, {"bdru scene\n", true, &scene, 9, 0},
        {"bdru scene_v1\n", true, &scene, 1, 0},    {"bdru null\n", true, nullptr, 0, 0},
        {"bdru unknown\n", false, &geometry, 0, 0}, {"bdru unknown\n", true, &geometry, 0, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const Bytes data = Header(c.line);
        KxUStreamBuffer buffer;
        buffer.SetBuffer(data.data(), data.size(), 1);
        KxUReadStream r(&buffer);
        r.knownSchemas.PushBack(&geometry);
        r.knownSchemas.PushBack(&scene);
        r.SetSchema(&geometry);
        EXPECT_EQ(r.Begin(true, c.withSchema), c.error == 0);
        EXPECT_EQ(r.error, c.error);
        if (c.error) continue;
        EXPECT_EQ(r.schema, c.schema);
        EXPECT_EQ(r.dataVersion, c.version);
        EXPECT_TRUE(r.End(true));
    }
}

TEST_F(ObjectStreams, CompressionWordsOfOlderWritersSelectTheKxzFilter) {
    for (const char* word : {"kxz", "lizardlib", "liz_1_2_lib"}) {
        SCOPED_TRACE(word);
        // The writer's filter puts the older word in the header, while the reader's is called kxz.
        // Both add the key 7, so the value comes back only if that filter was really chosen.
        ByteFilter writer(word, 7, false), reader("kxz", 7, false);
        KxUStreamBuffer buffer;
        KxUWriteStream w(&buffer);
        w.filters.PushBack(&writer);
        ASSERT_TRUE(w.Begin(true, false));
        w.WriteUInt32(0x01020304);
        ASSERT_TRUE(w.End());
        KxUReadStream r(&buffer);
        r.availableFilters.PushBack(&reader);
        ASSERT_TRUE(r.Begin(true, false)) << r.error;
        EXPECT_EQ(r.ReadUInt32(), 0x01020304u);
        EXPECT_TRUE(r.End(true));
    }
}

TEST_F(ObjectStreams, MisalignedWindowsAreRefused) {
    // Xor with 0 changes no byte, so the window's address is all that is wrong: 4 past an 8-byte
    // boundary.
    ByteFilter skewed("skew", 0, true, 4);
    KxUStreamBuffer buffer;
    KxUWriteStream w(&buffer);
    w.filters.PushBack(&skewed);
    ASSERT_TRUE(w.Begin(true, false));
    w.WriteUInt8(1);
    EXPECT_EQ(w.error, 12);
    EXPECT_FALSE(w.End());
}

// A block sink over a byte vector that also reads parts of a block, recording each raw write.
class VectorBlockSink : public KxUStreamBlockSink {
public:
    VectorBlockSink() : KxUStreamBlockSink(65536, 0) {}
    bool BeginWrite(KxUWriteStream* stream) override {
        bytes.clear();
        writes.clear();
        return KxUStreamBlockSink::BeginWrite(stream);
    }
    bool BeginRead(KxUReadStream* stream) override {
        position = 0;
        parts = 0;
        return KxUStreamBlockSink::BeginRead(stream);
    }
    bool RawWrite(const uint8_t* data, int32_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        // The sizes are kept because they betray the path: a full block has 65536 bytes, a run
        // written past the block has its own length.
        writes.push_back(count);
        return true;
    }
    int32_t RawRead(uint8_t* buffer, int32_t* count) override { return Take(buffer, m_blockSize, count); }
    // Counted apart from RawRead, since a call here is the sign that a run was fetched directly
    // and not through a whole block.
    int32_t RawReadPart(uint8_t* buffer, int32_t count, int32_t* got) override {
        ++parts;
        return Take(buffer, count, got);
    }

    Bytes bytes;
    std::vector<int32_t> writes;
    size_t position = 0;
    int32_t parts = 0;

private:
    int32_t Take(uint8_t* buffer, int32_t most, int32_t* count) {
        // Near the end this gives what is left and at the end 0, with result 0 either way: a short
        // count is not an error. position must not pass bytes.size(), or the subtraction would
        // wrap.
        const size_t n = std::min(bytes.size() - position, size_t(most));
        if (n) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        *count = int32_t(n);
        return 0;
    }
};

struct LongRuns {
    // Odd lengths leave the next value off its boundary, so padding is needed between runs: after
    // 40001 bytes and the single 5 comes an array of int32. The numbers alone take 80000 bytes,
    // more than one block.
    Bytes bytes = Bytes(40001);
    std::vector<int32_t> numbers = std::vector<int32_t>(20000);
    std::vector<double> reals = std::vector<double>(9001);
    std::vector<uint16_t> shorts = std::vector<uint16_t>(30001);
    std::string text = std::string(50000, 'q');
    LongRuns() {
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
        // The product is cut to its low 32 bits, which spreads the values over the whole range of
        // int32_t.
        for (size_t i = 0; i < numbers.size(); ++i) numbers[i] = int32_t(i * 2654435761u);
        for (size_t i = 0; i < reals.size(); ++i) reals[i] = double(i) / 3;
        for (size_t i = 0; i < shorts.size(); ++i) shorts[i] = uint16_t(i * 3);
    }
    void Write(KxUWriteStream& w, int32_t phase) const {
        static const uint8_t filler[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        w.WriteBytes(filler, phase);
        w.WriteBytes(bytes.data(), int32_t(bytes.size()));
        w.WriteUInt8(5);
        w.WriteInt32Array(numbers.data(), int32_t(numbers.size()));
        w.WriteDoubleArray(reals.data(), int32_t(reals.size()));
        w.WriteUInt16Array(shorts.data(), int32_t(shorts.size()));
        w.WriteString(text.c_str());
        w.WriteInt32Value(-1);
    }
};

// Long binary runs go straight between the caller's memory and a block sink, in the bytes that
// windows would have produced, and read back the same way.
TEST_F(ObjectStreams, LongRunsBypassTheWindowsWithTheSameBytes) {
    const LongRuns runs;
    for (int32_t typed : {0, 1}) {
        for (int32_t phase : {0, 1, 3, 4, 7}) {
            SCOPED_TRACE("typed " + std::to_string(typed) + " phase " + std::to_string(phase));
            KxUStreamBuffer reference;
            VectorBlockSink sink;
            for (KxUStreamSink* target :
                 {static_cast<KxUStreamSink*>(&reference), static_cast<KxUStreamSink*>(&sink)}) {
                KxUWriteStream w(target);
                w.typed = typed;
                ASSERT_TRUE(w.Begin(true, false));
                runs.Write(w, phase);
                ASSERT_TRUE(w.End()) << w.error;
            }
            ASSERT_EQ(sink.bytes, Contents(reference));
            size_t shortWrites = 0;
            // The last write is left out, as it is short whenever the data does not fill a block;
            // a short write before it is a run sent directly. Testing i + 1 < size also works for
            // an empty list, where size - 1 would wrap.
            for (size_t i = 0; i + 1 < sink.writes.size(); ++i) shortWrites += sink.writes[i] < 65536;
            EXPECT_GT(shortWrites, 0u) << "runs went past the block";

            KxUReadStream r(&sink);
            ASSERT_TRUE(r.Begin(true, false));
            uint8_t filler[8];
            r.ReadBytes(filler, phase);
            Bytes bytes(runs.bytes.size());
            r.ReadBytes(bytes.data(), int32_t(bytes.size()));
            EXPECT_EQ(r.ReadUInt8(), 5);
            std::vector<int32_t> numbers(runs.numbers.size());
            r.ReadInt32Array(numbers.data(), int32_t(numbers.size()));
            std::vector<double> reals(runs.reals.size());
            // Written with WriteDoubleArray and read with ReadRealArray: with doubles at its
            // default of 1 the two agree, in typed streams as well.
            r.ReadRealArray(reals.data(), int32_t(reals.size()));
            std::vector<uint16_t> shorts(runs.shorts.size());
            r.ReadUInt16Array(shorts.data(), int32_t(shorts.size()));
            KxUString8 text;
            r.ReadString(text);
            EXPECT_EQ(r.ReadInt32(), -1);
            EXPECT_TRUE(r.End(true)) << r.error;
            EXPECT_EQ(bytes, runs.bytes);
            EXPECT_EQ(numbers, runs.numbers);
            EXPECT_EQ(reals, runs.reals);
            EXPECT_EQ(shorts, runs.shorts);
            EXPECT_STREQ(text.GetData(), runs.text.c_str());
            EXPECT_GT(sink.parts, 0) << "runs were read past the block";
        }
    }
}

TEST_F(ObjectStreams, LongRunsCutShortEndInZeros) {
    const LongRuns runs;
    VectorBlockSink sink;
    KxUWriteStream w(&sink);
    ASSERT_TRUE(w.Begin(true, false));
    runs.Write(w, 3);
    ASSERT_TRUE(w.End());
    KxUStreamBuffer empty;
    KxUWriteStream header(&empty);
    ASSERT_TRUE(header.Begin(true, false));
    ASSERT_TRUE(header.End());
    // Inside the numbers: 10,001 whole values and two bytes of the next.
    const size_t numbersStart = (empty.GetLength() + 3 + runs.bytes.size() + 1 + 3) / 4 * 4;
    // The numbers start at 16 + 3 + 40001 + 1 = 40021, rounded up to 40024, where 16 is the
    // header's length. The data is then cut at 40024 + 40004 + 2 = 80030 bytes.
    sink.bytes.resize(numbersStart + 4 * 10001 + 2);
    KxUReadStream r(&sink);
    ASSERT_TRUE(r.Begin(true, false));
    uint8_t filler[8];
    r.ReadBytes(filler, 3);
    Bytes bytes(runs.bytes.size());
    r.ReadBytes(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(bytes, runs.bytes);
    EXPECT_EQ(r.ReadUInt8(), 5);
    // Filled with 77 so that the zeros at the end must come from the reader. 10001 values are
    // whole, the two stray bytes make none, and 20000 - 10001 = 9999 are zeroed.
    std::vector<int32_t> numbers(runs.numbers.size(), 77);
    r.ReadInt32Array(numbers.data(), int32_t(numbers.size()));
    EXPECT_EQ(r.error, 18);
    EXPECT_EQ(std::vector<int32_t>(numbers.begin(), numbers.begin() + 10001),
              std::vector<int32_t>(runs.numbers.begin(), runs.numbers.begin() + 10001));
    EXPECT_EQ(std::vector<int32_t>(numbers.begin() + 10001, numbers.end()), std::vector<int32_t>(9999, 0));
}

TEST_F(ObjectStreams, ReadErrorOfAFileIsNotAShortRead) {
    KxTestTempDir temp;
    // On POSIX systems a directory can be opened for reading but not read, which gives a sink that
    // begins well and then fails.
    FILE* directory = std::fopen(temp.Path().c_str(), "rb");
    ASSERT_NE(directory, nullptr);
    KxUStreamFileHandle handle(directory);
    KxUReadStream r(&handle);
    ASSERT_TRUE(r.Begin(false, false));
    EXPECT_EQ(r.ReadInt32(), 0);
    // 9 stands for a read that failed, 18 for data that ended early, so a caller can tell the two
    // apart.
    EXPECT_EQ(r.error, 9);
    EXPECT_FALSE(r.End(false));
    std::fclose(directory);
}

TEST_F(ObjectStreams, SinkRefusalsBecomeErrorCodes) {
    KxUStreamFile missing(u"/nonexistent-folder/nothing.bin");
    KxUReadStream r(&missing);
    // With a header wanted, Begin returns false and leaves error at 0; without one it sets 8. So
    // the result has to be tested, not just the error.
    EXPECT_FALSE(r.Begin(true, false)) << "a sink that cannot be read";
    EXPECT_EQ(r.error, 0);
    EXPECT_FALSE(r.Begin(false, false));
    EXPECT_EQ(r.error, 8);
    KxUWriteStream w(&missing);
    EXPECT_FALSE(w.Begin(true, false));
    EXPECT_EQ(w.error, 3);
}

TEST_F(ObjectStreams, BitsArePackedHighFirst) {
    KxUStreamBuffer buffer;
    KxUWriteStream w(&buffer);
    ASSERT_TRUE(w.Begin(false, false));
    w.ResetBits();
    // 101 and then 1 fill a word from its top: 1011 in the highest four bits is 0xB0000000, stored
    // low byte first as 0, 0, 0, 0xB0.
    w.WriteBits(5, 3);
    w.WriteBits(1, 1);
    EXPECT_EQ(w.FlushBits(), 1);
    w.ResetBits();
    w.WriteBits(0x7FFFFFFF, 31);
    w.WriteBits(0x6, 3);  // splits: one bit fills the first word, two start the second
    // After 31 + 3 + 32 = 66 bits three words are needed. The second holds 10 and thirty ones,
    // 0xBFFFFFFF, the third the last two ones, 0xC0000000.
    w.WriteBits(0xFFFFFFFF, 32);
    EXPECT_EQ(w.FlushBits(), 3);
    ASSERT_TRUE(w.End());
    const Bytes expected = {0, 0, 0, 0xB0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xBF, 0, 0, 0, 0xC0};
    EXPECT_EQ(Contents(buffer), expected);

    KxUReadStream r(&buffer);
    ASSERT_TRUE(r.Begin(false, false));
    r.ResetBits();
    EXPECT_EQ(r.ReadBits(3), 5u);
    EXPECT_EQ(r.ReadBits(1), 1u);
    // Zero bits give 0 and take no word, so the count stays at 1.
    EXPECT_EQ(r.ReadBits(0), 0u);
    EXPECT_EQ(r.BitsWordsRead(), 1);
    // Drops the 28 unused bits of the first word, so reading goes on with a new word just as
    // writing did after its flush.
    r.ResetBits();
    EXPECT_EQ(r.ReadBits(31), 0x7FFFFFFFu);
    EXPECT_EQ(r.ReadBits(3), 6u);
    EXPECT_EQ(r.ReadBits(32), 0xFFFFFFFFu);
    EXPECT_EQ(r.BitsWordsRead(), 3);
    EXPECT_TRUE(r.End(true));
}

TEST_F(ObjectStreams, ByteRunsAreLentFromTheWindows) {
    KxUStreamBlockBuffer buffer;
    KxUWriteStream w(&buffer);
    ASSERT_TRUE(w.Begin(false, false));
    for (int32_t i = 0; i < 10000; ++i) w.WriteUInt8(uint8_t(i * 7));
    w.WriteUInt32(0xA1B2C3D4u);
    ASSERT_TRUE(w.End());

    KxUReadStream r(&buffer);
    ASSERT_TRUE(r.Begin(false, false));
    EXPECT_EQ(r.ReadUInt8(), 0);
    int32_t taken = 1;
    int32_t windows = 0;
    while (taken < 10000) {
        const uint8_t* bytes = nullptr;
        const int32_t available = r.PeekBytes(&bytes);
        ASSERT_GT(available, 0);
        ++windows;
        // A window may reach beyond the run into the uint32 behind it, so no more than the rest of
        // the 10000 is taken.
        const int32_t n = available < 10000 - taken ? available : 10000 - taken;
        for (int32_t i = 0; i < n; ++i) ASSERT_EQ(bytes[i], uint8_t((taken + i) * 7)) << taken + i;
        r.TakeBytes(n);
        taken += n;
    }
    EXPECT_GT(windows, 1);
    EXPECT_EQ(r.ReadUInt32(), 0xA1B2C3D4u);
    EXPECT_EQ(r.error, 0);
    const uint8_t* none = nullptr;
    // The values take 10004 bytes and End pads them to 10008. This read uses up those last four,
    // so nothing is left to lend.
    r.ReadUInt32();
    EXPECT_EQ(r.PeekBytes(&none), 0);
    EXPECT_EQ(none, nullptr);
    r.End(false);

    KxUReadStream typed(&buffer);
    typed.typed = 1;
    ASSERT_TRUE(typed.Begin(false, false));
    // In a typed stream codes stand between the values, so no plain run is lent, even at the
    // start.
    EXPECT_EQ(typed.PeekBytes(&none), 0);
    typed.End(false);
}

TEST_F(ObjectStreams, OverlongStringsAreCut) {
    const int32_t limit = 16777216;
    // One byte over the limit: the writer cuts the text to 16777216 bytes and sets no error.
    std::string text(size_t(limit) + 1, 'a');
    // 16777215 bytes plus three make 16777218. Cutting at the limit would keep one byte of the
    // last character, so the whole character goes and 16777215 remain.
    std::u16string wide(size_t(limit) - 1, u'b');
    wide += u"\u20AC";  // three UTF-8 bytes that would straddle the limit
    KxUStreamBlockBuffer buffer;
    KxUWriteStream w(&buffer);
    ASSERT_TRUE(w.Begin(false, false));
    w.WriteString(text.c_str());
    w.WriteWideString(wide.c_str());
    ASSERT_TRUE(w.End());
    KxUReadStream r(&buffer);
    ASSERT_TRUE(r.Begin(false, false));
    KxUString8 s;
    r.ReadString(s);
    EXPECT_EQ(s.GetLength(), limit);
    KxUString ws;
    r.ReadWideString(ws);
    EXPECT_EQ(r.error, 0) << "the cut keeps every character whole";
    EXPECT_EQ(ws.GetLength(), limit - 1);
    EXPECT_TRUE(r.End(true));
}

TEST_F(ObjectStreams, CopySettingsCarriesTheSettingsAndLists) {
    KxUStreamSchema schema("s", 1);
    schema.version = 3;
    ByteFilter add("add", 1, false);
    KxUStreamBuffer buffer;
    KxUReadStream a(&buffer), b(&buffer);
    a.SetSchema(&schema);
    a.filters.PushBack(&add);
    a.availableFilters.PushBack(&add);
    a.knownSchemas.PushBack(&schema);
    a.typed = 1;
    a.doubles = 0;
    a.encoding = 2;
    a.userWords[5] = 77;
    b.CopySettings(a);
    EXPECT_EQ(b.schema, &schema);
    EXPECT_STREQ(b.schemaName, "s");
    EXPECT_EQ(b.schemaVersion, 3);
    EXPECT_EQ(b.filters.GetLength(), 1);
    EXPECT_EQ(b.availableFilters.GetLength(), 1);
    EXPECT_EQ(b.knownSchemas.GetLength(), 1);
    EXPECT_EQ(b.typed, 1);
    EXPECT_EQ(b.doubles, 0);
    EXPECT_EQ(b.encoding, 2);
    EXPECT_EQ(b.userWords[5], 77u);
    KxUWriteStream w1(&buffer), w2(&buffer);
    w1.typed = 1;
    w1.userWords[0] = 5;
    w2.CopySettings(w1);
    EXPECT_EQ(w2.typed, 1);
    EXPECT_EQ(w2.userWords[0], 5u);
}

}  // namespace

}  // namespace object_stream_test
