/*
 * Tests the Blowfish filter by writing records through it into a byte vector and reading them
 * back. WriteRecords and ReadRecords each set up a filter of their own over the shared sink, so
 * nothing but the sink's bytes passes from one to the other and a test may damage, cut or forge
 * them first. In both the order is key, next sink, the sink's begin, the filter's begin, then the
 * windows, and at the end the filter finishes before the sink. The last test puts the filter under
 * a whole object stream instead.
 */
#include "storage/blowfish_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "storage/object_stream.h"
#include "testing/runtime_scope.h"

namespace blowfish_filter_test {

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kKey[] = {0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87,
                        0x78, 0x69, 0x5A, 0x4B, 0x3C, 0x2D, 0x1E, 0x0F};

// A block sink over a byte vector whose windows are one block long, so that the filter meets
// windows of any size it must accept or refuse.
class VectorSink : public KxUStreamBlockSink {
public:
    explicit VectorSink(int32_t blockSize) : KxUStreamBlockSink(blockSize, 0) {}

    bool RawWrite(const uint8_t* data, int32_t count) override {
        bytes.insert(bytes.end(), data, data + count);
        return true;
    }
    int32_t RawRead(uint8_t* buffer, int32_t* count) override {
        // Hands out at most one block; at the end of the bytes the count is 0 with result 0, which
        // is an end and not an error.
        const size_t n = std::min(bytes.size() - position, size_t(m_blockSize));
        if (n) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        *count = int32_t(n);
        return 0;
    }

    Bytes bytes;
    size_t position = 0;
};

Bytes Pattern(size_t count) {
    Bytes bytes(count);
    // Starts 3, 10, 17 and repeats only after 256 bytes, so misplaced or swapped blocks show up in
    // a comparison.
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 7 + 3);
    return bytes;
}

// Commits each piece as one record into sink through a filter keyed with key.
bool WriteRecords(VectorSink& sink, const uint8_t* key, int32_t keyLength, const std::vector<Bytes>& pieces) {
    KxUBlowfishFilter filter;
    filter.SetKey(keyLength, key);
    filter.SetNext(&sink);
    if (!sink.BeginWrite(nullptr) || !filter.BeginWrite(nullptr)) return false;
    for (const Bytes& piece : pieces) {
        uint8_t* window = nullptr;
        int32_t length = 0;
        // A piece must fit one window, because each commit makes its own record.
        if (!filter.GetWriteBuffer(&window, &length) || length < int32_t(piece.size())) return false;
        std::memcpy(window, piece.data(), piece.size());
        if (!filter.Commit(int32_t(piece.size()))) return false;
    }
    // The filter ends first, since it passes its output on to the sink and the sink has to be
    // still open.
    return filter.EndWrite() && sink.EndWrite();
}

// Reads every record back; the result of the first failing GetReadBuffer, else 0.
int32_t ReadRecords(VectorSink& sink, const uint8_t* key, int32_t keyLength, Bytes* out) {
    KxUBlowfishFilter filter;
    filter.SetKey(keyLength, key);
    filter.SetNext(&sink);
    sink.position = 0;
    EXPECT_TRUE(sink.BeginRead(nullptr));
    EXPECT_TRUE(filter.BeginRead(nullptr));
    for (;;) {
        uint8_t* window = nullptr;
        int32_t length = 0;
        const int32_t result = filter.GetReadBuffer(&window, &length);
        // Records read before the failure stay in out; the damage test counts them.
        if (result != 0) return result;
        if (!window) break;
        out->insert(out->end(), window, window + length);
        EXPECT_TRUE(filter.Consume(length));
    }
    EXPECT_TRUE(filter.EndRead());
    EXPECT_TRUE(sink.EndRead());
    return 0;
}

class BlowfishFilter : public ::testing::Test {
protected:
    const KxTestRuntimeScope m_runtime;
};

}  // namespace

TEST_F(BlowfishFilter, EnciphersThePublishedVectorWithLittleEndianHalves) {
    KxUBlowfishFilter filter;
    filter.SetKey(sizeof kKey, kKey);
    // As little-endian words the plaintext is 0xFEDCBA98 and 0x76543210, and the expected output
    // 0x93142887 and 0xEE3BE15C; halves in big-endian order would give other bytes.
    const uint8_t plain[8] = {0x98, 0xBA, 0xDC, 0xFE, 0x10, 0x32, 0x54, 0x76};
    const uint8_t expected[8] = {0x87, 0x28, 0x14, 0x93, 0x5C, 0xE1, 0x3B, 0xEE};
    uint8_t cipher[8];
    filter.EncipherBlock(plain, cipher);
    EXPECT_EQ(std::memcmp(cipher, expected, 8), 0);
    uint8_t back[8];
    filter.DecipherBlock(cipher, back);
    EXPECT_EQ(std::memcmp(back, plain, 8), 0);
    EXPECT_STREQ(filter.GetId(), "liblowfish");
}

TEST_F(BlowfishFilter, KeysAreCutAtFiftySixBytesAndRekeyReplacesTheKey) {
    uint8_t longKey[60];
    for (int32_t i = 0; i < 60; ++i) longKey[i] = uint8_t(i + 1);
    uint8_t otherTail[60];
    std::memcpy(otherTail, longKey, 60);
    // Index 57 is the 58th byte, past the cut, so both keys come down to the same 56 bytes
    // although their lengths and tails differ.
    otherTail[57] = 0xEE;
    KxUBlowfishFilter a;
    KxUBlowfishFilter b;
    a.SetKey(60, longKey);
    b.SetKey(58, otherTail);
    const uint8_t plain[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t ca[8];
    uint8_t cb[8];
    a.EncipherBlock(plain, ca);
    b.EncipherBlock(plain, cb);
    EXPECT_EQ(std::memcmp(ca, cb, 8), 0);

    b.Rekey(sizeof kKey, kKey);
    b.EncipherBlock(plain, cb);
    EXPECT_NE(std::memcmp(ca, cb, 8), 0);
    b.Rekey(0, kKey);  // no key bytes: the key stays
    uint8_t again[8];
    b.EncipherBlock(plain, again);
    EXPECT_EQ(std::memcmp(again, cb, 8), 0);
}

TEST_F(BlowfishFilter, RecordsAreAHeaderBlockAndThePaddedData) {
    struct Case {
        size_t count;
        size_t written;
    };
    // Eight bytes of header plus the data rounded up to whole blocks: 9 bytes give 8 + 16 = 24,
    // while 65536 is already whole and gives 65544.
    const Case cases[] = {{1, 16}, {8, 16}, {9, 24}, {65536, 65544}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        VectorSink sink(65536);
        const Bytes data = Pattern(c.count);
        ASSERT_TRUE(WriteRecords(sink, kKey, sizeof kKey, {data}));
        EXPECT_EQ(sink.bytes.size(), c.written);
        Bytes back;
        EXPECT_EQ(ReadRecords(sink, kKey, sizeof kKey, &back), 0);
        EXPECT_EQ(back, data);
    }
}

TEST_F(BlowfishFilter, RecordsSpanSmallWindowsBothWays) {
    for (int32_t window : {8, 16, 64}) {
        SCOPED_TRACE(window);
        VectorSink sink(window);
        const std::vector<Bytes> pieces = {Pattern(100), Pattern(1), Pattern(4000)};
        ASSERT_TRUE(WriteRecords(sink, kKey, sizeof kKey, pieces));
        // Three headers of 8, with 100 padded to 104, 1 to 8 and 4000 left as it is: 4136 bytes.
        // Even the 64-byte window is smaller than the first and third records, so they are split
        // over several.
        EXPECT_EQ(sink.bytes.size(), size_t(8 + 104 + 8 + 8 + 8 + 4000));
        Bytes back;
        EXPECT_EQ(ReadRecords(sink, kKey, sizeof kKey, &back), 0);
        Bytes all;
        for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
        EXPECT_EQ(back, all);
    }
}

TEST_F(BlowfishFilter, AnotherKeyOrDamageFailsAsAReadError) {
    VectorSink sink(65536);
    ASSERT_TRUE(WriteRecords(sink, kKey, sizeof kKey, {Pattern(300), Pattern(50)}));
    const uint8_t otherKey[] = {'o', 't', 'h', 'e', 'r'};
    Bytes back;
    EXPECT_EQ(ReadRecords(sink, otherKey, sizeof otherKey, &back), 2);
    EXPECT_TRUE(back.empty());  // the first record already fails

    struct Case {
        const char* name;
        size_t at;  // the byte changed
        size_t recordsRead;
    };
    // The first record takes 8 + 304 bytes, 300 being padded to 304, so its last block starts at
    // 304. The second starts at 312, and its 50 bytes padded to 56 put its last block at 368.
    const Case cases[] = {
        {"first header", 0, 0},
        {"last block of the first record", 8 + 296, 0},
        {"last block of the second record", 8 + 304 + 8 + 48, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorSink damaged(65536);
        damaged.bytes = sink.bytes;
        // One flipped bit garbles the whole 8-byte block on deciphering, which the header's length
        // or the Adler-32 value then gives away.
        damaged.bytes[c.at] ^= 0x40;
        Bytes part;
        EXPECT_EQ(ReadRecords(damaged, kKey, sizeof kKey, &part), 2);
        EXPECT_EQ(part.size(), c.recordsRead ? size_t(300) : size_t(0));
    }
}

TEST_F(BlowfishFilter, HeaderLengthsOutOfRangeAndBadWindowsFail) {
    KxUBlowfishFilter cipher;
    cipher.SetKey(sizeof kKey, kKey);
    for (uint32_t length : {0u, 65537u, 0x80000000u}) {
        SCOPED_TRACE(length);
        // The length as a little-endian word, 65537 as 01 00 01 00; the checksum word stays 0.
        uint8_t header[8] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                             uint8_t(length >> 24)};
        VectorSink sink(65536);
        // Room for 65537 bytes padded to 65544, so that the length is refused for its range and
        // not for missing data.
        sink.bytes.resize(8 + 65544);
        cipher.EncipherBlock(header, sink.bytes.data());
        Bytes back;
        EXPECT_EQ(ReadRecords(sink, kKey, sizeof kKey, &back), 2);
    }

    // Windows of the next sink that are not whole blocks: 12 bytes, or a source cut inside a block.
    VectorSink odd(12);
    EXPECT_FALSE(WriteRecords(odd, kKey, sizeof kKey, {Pattern(10)}));
    VectorSink cut(65536);
    ASSERT_TRUE(WriteRecords(cut, kKey, sizeof kKey, {Pattern(40)}));
    // Header and 40 bytes make 48; at 45 the source ends inside the last block.
    cut.bytes.resize(cut.bytes.size() - 3);
    Bytes back;
    EXPECT_EQ(ReadRecords(cut, kKey, sizeof kKey, &back), 2);
    cut.bytes.resize(8 + 16);  // ends early, on a block boundary
    EXPECT_EQ(ReadRecords(cut, kKey, sizeof kKey, &back), 2);
}

TEST_F(BlowfishFilter, CommitsOutsideTheBufferAndUnkeyedFiltersAreRefused) {
    VectorSink sink(65536);
    KxUBlowfishFilter filter;
    EXPECT_FALSE(filter.BeginWrite(nullptr));
    EXPECT_FALSE(filter.BeginRead(nullptr));
    filter.SetKey(sizeof kKey, kKey);
    filter.SetNext(&sink);
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    ASSERT_TRUE(filter.BeginWrite(nullptr));
    EXPECT_FALSE(filter.Commit(-1));
    EXPECT_FALSE(filter.Commit(65537));
    // An empty commit succeeds without a record, so not even a header reaches the sink.
    EXPECT_TRUE(filter.Commit(0));
    EXPECT_TRUE(filter.Flush());
    EXPECT_TRUE(filter.EndWrite());
    EXPECT_TRUE(sink.EndWrite());
    EXPECT_TRUE(sink.bytes.empty());
}

TEST_F(BlowfishFilter, CarriesAnObjectStreamAcrossManyRecords) {
    VectorSink sink(65536);
    KxUBlowfishFilter filter;
    filter.SetKey(sizeof kKey, kKey);
    // 200,000 bytes of values against records of at most 65,536 need four records or more.
    std::vector<int32_t> values(50000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = int32_t(i * 2654435761u);
    {
        KxUWriteStream out(&sink);
        out.filters.PushBack(&filter);
        ASSERT_TRUE(out.Begin(true, true));
        out.WriteString("enciphered");
        out.WriteInt32Array(values.data(), int32_t(values.size()));
        out.WriteDoubleValue(2.5);
        ASSERT_TRUE(out.End());
    }
    // The header line stays readable; the values do not.
    const std::string text(sink.bytes.begin(), sink.bytes.end());
    EXPECT_EQ(text.rfind("bdru null liblowfish\n", 0), 0u);
    EXPECT_EQ(text.find("enciphered"), std::string::npos);

    KxUReadStream in(&sink);
    // The header line names the filter by its id, so the reader is offered one with the same id
    // and key.
    in.availableFilters.PushBack(&filter);
    ASSERT_TRUE(in.Begin(true, false));
    KxUString8 word;
    in.ReadString(word);
    std::vector<int32_t> back(values.size());
    in.ReadInt32Array(back.data(), int32_t(back.size()));
    EXPECT_EQ(in.ReadDoubleValue(), 2.5);
    EXPECT_TRUE(in.End(true));
    EXPECT_STREQ(word.GetData(), "enciphered");
    EXPECT_EQ(back, values);
}

}  // namespace blowfish_filter_test
