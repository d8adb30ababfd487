/*
 * Checks the running checksum and the sink built on it against zlib's adler32_z over the same
 * bytes. The plain tests feed one sum in differing pieces, as integers and as strings, and compare
 * it with the sum of the whole. The sink tests run in a fixture that holds the checksum and stream
 * components initialised, and push data through the sink's buffer windows or through a write
 * stream. Random data comes from fixed seeds, so a failure repeats with the same bytes.
 */
#include "storage/checksum.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "storage/object_stream.h"
#include "storage/stream_file.h"
#include "testing/temp_dir.h"

namespace checksum_test {

namespace {

uint32_t ZlibAdler(const void* data, size_t length) {
    // The inner call with a null buffer yields Adler-32's starting value, 1, from which the outer
    // call continues.
    return static_cast<uint32_t>(
        adler32_z(adler32_z(0, nullptr, 0), static_cast<const Bytef*>(data), length));
}

std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(n);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

TEST(KxUChecksum, NoBytesGiveOne) {
    KxUChecksum c;
    EXPECT_EQ(c.GetValue(), 1u);
}

TEST(KxUChecksum, PiecesGiveTheValueOfTheWhole) {
    // 0xFF bytes drive both sums as fast as possible, so a missed reduction would overflow b.
    const std::vector<unsigned char> ones(10000, 0xFF);
    const std::vector<unsigned char> random = RandomBytes(10000, 7);
    struct Case {
        const char* name;
        std::vector<size_t> pieces;
    };
    // The cases aim at the edges of Update: 31 bytes still take the byte loop and 32 go to zlib,
    // and 8-byte pieces use up the 5552-byte run exactly at the end of piece 694. After a first
    // piece of 1 byte, the 5551 that follow reach zlib with the countdown already started.
    const Case cases[] = {
        {"one call", {10000}},
        {"1, 5551 and 4448", {1, 5551, 4448}},
        {"short pieces only", std::vector<size_t>(1250, 8)},
        {"short and long mixed", {3, 31, 32, 5552, 7, 4375}},
        {"bytes one by one", std::vector<size_t>(10000, 1)},
    };
    for (const std::vector<unsigned char>* data : {&ones, &random}) {
        const uint32_t expected = ZlibAdler(data->data(), data->size());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            KxUChecksum sum;
            size_t at = 0;
            for (size_t n : c.pieces) {
                sum.Update(data->data() + at, n);
                at += n;
            }
            // Guards the table itself: the pieces of a case must add up to all 10000 bytes, or the
            // comparison below would be meaningless.
            ASSERT_EQ(at, data->size());
            EXPECT_EQ(sum.GetValue(), expected);
        }
    }
}

TEST(KxUChecksum, GetValueKeepsTheRunningState) {
    const std::vector<unsigned char> data = RandomBytes(6000, 3);
    KxUChecksum sum;
    sum.Update(data.data(), 20);
    EXPECT_EQ(sum.GetValue(), ZlibAdler(data.data(), 20));
    EXPECT_EQ(sum.GetValue(), ZlibAdler(data.data(), 20)) << "a second call changes nothing";
    // The first 20 bytes went through the byte loop and were reduced by GetValue; the remaining
    // 5980 go to zlib, so the state has to carry over between the two paths.
    sum.Update(data.data() + 20, data.size() - 20);
    EXPECT_EQ(sum.GetValue(), ZlibAdler(data.data(), data.size()));
    sum.Reset();
    EXPECT_EQ(sum.GetValue(), 1u);
}

TEST(KxUChecksum, IntegersAreTheirLittleEndianBytes) {
    const int32_t words[] = {1, -2, 0x12345678};
    const int64_t longs[] = {0x0102030405060708, -1};
    const unsigned char wordBytes[] = {1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12};
    KxUChecksum a;
    a.UpdateInt32s(words, 3);
    EXPECT_EQ(a.GetValue(), ZlibAdler(wordBytes, sizeof wordBytes));
    KxUChecksum b;
    b.UpdateInt64s(longs, 2);
    // The first long, 0x0102030405060708, lies in memory lowest byte first, hence 8 down to 1. The
    // second is -1, so its eight bytes are all 0xFF.
    unsigned char longBytes[16] = {8, 7, 6, 5, 4, 3, 2, 1};
    std::memset(longBytes + 8, 0xFF, 8);
    EXPECT_EQ(b.GetValue(), ZlibAdler(longBytes, sizeof longBytes));
}

TEST(KxUChecksum, StringsWithoutTerminatorAndNullAsOneZeroByte) {
    const unsigned char zero = 0;
    KxUChecksum text, empty, null;
    text.UpdateString8("abc");
    empty.UpdateString8("");
    null.UpdateString8(nullptr);
    EXPECT_EQ(text.GetValue(), ZlibAdler("abc", 3));
    EXPECT_EQ(empty.GetValue(), 1u);
    EXPECT_EQ(null.GetValue(), ZlibAdler(&zero, 1));
    EXPECT_NE(null.GetValue(), empty.GetValue());

    // Four UTF-16 units, low byte first: U+20AC becomes AC 20, and U+1F600 needs the surrogate
    // pair D83D DE00, so it adds four bytes.
    const unsigned char wideBytes[] = {'a', 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE};
    KxUChecksum wide, wideNull;
    wide.UpdateWideString(u"a\u20AC\U0001F600");
    wideNull.UpdateWideString(nullptr);
    EXPECT_EQ(wide.GetValue(), ZlibAdler(wideBytes, sizeof wideBytes));
    EXPECT_EQ(wideNull.GetValue(), ZlibAdler(&zero, 1));
}

// Kept out of the ChecksumSinks fixture, whose SetUp calls Init as well and would make the count 3
// instead of 2.
TEST(KxUChecksum, ComponentCountsUpAndDown) {
    KxUChecksum::Init();
    KxUChecksum::Init();
    EXPECT_EQ(KxUChecksum::IsInitialised(), 2);
    KxUChecksum::Term();
    KxUChecksum::Term();
    EXPECT_EQ(KxUChecksum::IsInitialised(), 0);
}

// Copies the data into the sink through its own windows, committing at most piece bytes at a time
// and never more than the window has room for. A failed ASSERT leaves only this helper, so the
// calling test runs on and fails at its end.
void WriteThrough(KxUStreamSink* sink, const unsigned char* data, size_t length, size_t piece) {
    size_t done = 0;
    while (done < length) {
        uint8_t* window = nullptr;
        int32_t room = 0;
        ASSERT_TRUE(sink->GetWriteBuffer(&window, &room));
        const size_t n = std::min({size_t(room), piece, length - done});
        std::memcpy(window, data + done, n);
        ASSERT_TRUE(sink->Commit(int32_t(n)));
        done += n;
    }
}

class ChecksumSinks : public ::testing::Test {
protected:
    void SetUp() override {
        KxUChecksum::Init();
        KxUStream::Init();
    }
    void TearDown() override {
        // Ends the components in the reverse order of SetUp.
        KxUStream::Term();
        KxUChecksum::Term();
    }
};

TEST_F(ChecksumSinks, SumsEveryBlockAndTheRestAtTheEnd) {
    const std::vector<unsigned char> data = RandomBytes(10000, 11);
    KxUChecksumSink sink;
    // Until an EndWrite succeeds the sink reports 0, which differs from the 1 of an empty write.
    EXPECT_EQ(sink.GetValue(), 0u);
    for (size_t piece : {size_t(10000), size_t(333), size_t(4096)}) {
        SCOPED_TRACE(piece);
        ASSERT_TRUE(sink.BeginWrite(nullptr));
        uint8_t* window = nullptr;
        int32_t room = 0;
        ASSERT_TRUE(sink.GetWriteBuffer(&window, &room));
        EXPECT_EQ(room, 4096);
        WriteThrough(&sink, data.data(), 5000, piece);
        // 5000 bytes are one block of 4096 and 904 more, so this Flush comes while a block is only
        // partly filled. The bytes must be counted once, neither lost nor added again by EndWrite.
        ASSERT_TRUE(sink.Flush());
        WriteThrough(&sink, data.data() + 5000, 5000, piece);
        ASSERT_TRUE(sink.EndWrite());
        EXPECT_EQ(sink.GetValue(), ZlibAdler(data.data(), data.size()));
    }
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    ASSERT_TRUE(sink.EndWrite());
    EXPECT_EQ(sink.GetValue(), 1u) << "each write starts a new sum";
}

TEST_F(ChecksumSinks, CannotBeRead) {
    KxUChecksumSink sink;
    EXPECT_FALSE(sink.BeginRead(nullptr));
    EXPECT_FALSE(sink.EndRead());
    uint8_t* window = nullptr;
    int32_t length = 0;
    // The refused reads must also show through the buffer interface, where 0 would mean success.
    EXPECT_NE(sink.GetReadBuffer(&window, &length), 0);
}

TEST_F(ChecksumSinks, GivesTheChecksumOfTheFileAStreamWrites) {
    KxTestTempDir temp;
    const std::string path = temp.File("stream.bin");
    // Widens char by char, which keeps the path intact only while it is ASCII.
    const std::u16string widePath(path.begin(), path.end());
    // One lambda writes to both sinks, so the file and the checksum sink receive the same sequence
    // of values and must end up with the same bytes.
    auto write = [](KxUStreamSink* sink) {
        KxUWriteStream w(sink);
        w.typed = 1;
        ASSERT_TRUE(w.Begin(true, false));
        for (int32_t i = 0; i < 5000; ++i) {
            w.WriteInt32Value(i);
            w.WriteString("checksum");
            w.WriteReal(i * 0.5);
        }
        ASSERT_TRUE(w.End());
    };
    KxUStreamFile file(widePath.c_str());
    write(&file);
    KxUChecksumSink sink;
    write(&sink);
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in),
                                           std::istreambuf_iterator<char>()};
    // Makes sure the file was really read back: 5000 rounds must average more than 20 bytes each.
    // A file that failed to open would otherwise give an empty vector.
    ASSERT_GT(bytes.size(), 100000u);
    EXPECT_EQ(sink.GetValue(), ZlibAdler(bytes.data(), bytes.size()));
}

}  // namespace

}  // namespace checksum_test
