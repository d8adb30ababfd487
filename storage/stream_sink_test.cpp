/*
 * Drives the block sink's buffer protocol through small in-memory sinks, then repeats the main
 * paths on real files. The in-memory sink keeps each accepted raw write as a separate entry, so
 * the tests can check when bytes move and in what pieces, not just which bytes arrive. Writing
 * goes from BeginWrite through a window and Commit to EndWrite; reading goes from BeginRead
 * through GetReadBuffer and Consume until the window is null. Block sizes are kept small or odd
 * amounts are written so that the block edges fall inside the data.
 */
#include "storage/stream_sink.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "storage/stream_file.h"
#include "testing/temp_dir.h"

namespace stream_sink_test {

namespace {

using Bytes = std::vector<uint8_t>;

// Pairs one Init with one Term around each test, so the component count is back where it was for
// the next one.
class StreamSinks : public ::testing::Test {
protected:
    void SetUp() override { KxUStreamSink::Init(); }
    void TearDown() override { KxUStreamSink::Term(); }
};

// A block sink that records every raw write and serves reads from a byte vector.
class RecordingSink : public KxUStreamBlockSink {
public:
    RecordingSink(int32_t blockSize, int32_t pad) : KxUStreamBlockSink(blockSize, pad) {}

    bool RawWrite(const uint8_t* data, int32_t count) override {
        // Refuses before recording, so writes holds accepted blocks only and a test can clear the
        // flag and retry.
        if (refuse) return false;
        writes.emplace_back(data, data + count);
        return true;
    }
    int32_t RawRead(uint8_t* buffer, int32_t* count) override {
        // The last block comes out short and the call after it gives 0, which is the end of the
        // data.
        const size_t n = std::min(source.size() - position, size_t(m_blockSize));
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (n) std::memcpy(buffer, source.data() + position, n);
        position += n;
        *count = int32_t(n);
        return 0;
    }

    std::vector<Bytes> writes;
    Bytes source;
    size_t position = 0;
    bool refuse = false;
};

// Writes through a single window, so the bytes must fit in what is left of the block. A failed
// ASSERT here leaves only this helper; the calling test goes on.
void WriteBytes(KxUStreamSink* sink, const Bytes& bytes) {
    uint8_t* window = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(sink->GetWriteBuffer(&window, &length));
    ASSERT_GE(length, int32_t(bytes.size()));
    std::memcpy(window, bytes.data(), bytes.size());
    ASSERT_TRUE(sink->Commit(int32_t(bytes.size())));
}

TEST_F(StreamSinks, RegistersItsComponent) {
    EXPECT_EQ(KxUStreamSink::IsInitialised(), 1);
}

TEST_F(StreamSinks, PadFlagSendsAWholeZeroFilledBlock) {
    // The same ten bytes go out as a block of 4096 with the flag and as ten bytes without it.
    for (int32_t pad : {1, 0}) {
        SCOPED_TRACE(pad);
        RecordingSink sink(4096, pad);
        ASSERT_TRUE(sink.BeginWrite(nullptr));
        WriteBytes(&sink, Bytes(10, 0xEE));
        EXPECT_TRUE(sink.writes.empty()) << "nothing moves before the block is full or the end";
        ASSERT_TRUE(sink.EndWrite());
        ASSERT_EQ(sink.writes.size(), 1u);
        Bytes expected(10, 0xEE);
        if (pad) expected.resize(4096, 0);
        EXPECT_EQ(sink.writes[0], expected);
    }
}

TEST_F(StreamSinks, FullBlockIsSentByTheCommitThatFillsIt) {
    RecordingSink sink(4096, 1);
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    // Leaves 4096 - 4000 = 96 bytes, so the next window ends exactly at the block's end.
    WriteBytes(&sink, Bytes(4000, 1));
    uint8_t* window = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(sink.GetWriteBuffer(&window, &length));
    EXPECT_EQ(length, 96);
    std::memset(window, 2, 96);
    ASSERT_TRUE(sink.Commit(96));
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0].size(), 4096u);
    ASSERT_TRUE(sink.EndWrite());
    // The flag is on here, so a wrong pending count would show up as a second block of zeros.
    EXPECT_EQ(sink.writes.size(), 1u) << "EndWrite has nothing left to send";
}

TEST_F(StreamSinks, CommitOrConsumeBeyondTheWindowChangesNothing) {
    RecordingSink sink(64, 0);
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    WriteBytes(&sink, Bytes(8, 1));
    uint8_t* window = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(sink.GetWriteBuffer(&window, &length));
    // With 8 of 64 bytes used the window is 56, so this asks for 57.
    EXPECT_FALSE(sink.Commit(length + 1));
    EXPECT_FALSE(sink.Commit(-1));
    uint8_t* again = nullptr;
    int32_t againLength = 0;
    ASSERT_TRUE(sink.GetWriteBuffer(&again, &againLength));
    EXPECT_EQ(again, window);
    EXPECT_EQ(againLength, 56);
    // Ends the write and clears the cursor; the same block then serves the read below.
    ASSERT_TRUE(sink.EndWrite());

    sink.source = Bytes(40, 3);
    ASSERT_TRUE(sink.BeginRead(nullptr));
    ASSERT_EQ(sink.GetReadBuffer(&window, &length), 0);
    ASSERT_EQ(length, 40);
    // The limit is the 40 bytes read, not the block size of 64.
    EXPECT_FALSE(sink.Consume(41));
    ASSERT_TRUE(sink.Consume(10));
    ASSERT_EQ(sink.GetReadBuffer(&again, &againLength), 0);
    // A partial Consume moves the cursor inside the block without another raw read.
    EXPECT_EQ(again, window + 10);
    EXPECT_EQ(againLength, 30);
}

TEST_F(StreamSinks, ReadingRefillsTheBlockAndEndsWithANullWindow) {
    RecordingSink sink(4096, 0);
    // The values wrap at 256, and 5000 bytes make one full block and a rest of 904.
    for (int32_t i = 0; i < 5000; ++i) sink.source.push_back(uint8_t(i));
    ASSERT_TRUE(sink.BeginRead(nullptr));
    Bytes got;
    uint8_t* window = nullptr;
    int32_t length = 0;
    std::vector<int32_t> windows;
    // The end of the data also returns 0, so only the null window stops the loop.
    while (sink.GetReadBuffer(&window, &length) == 0 && window) {
        windows.push_back(length);
        got.insert(got.end(), window, window + length);
        ASSERT_TRUE(sink.Consume(length));
    }
    EXPECT_EQ(length, 0);
    EXPECT_EQ(windows, (std::vector<int32_t>{4096, 904}));
    EXPECT_EQ(got, sink.source);

    RecordingSink empty(4096, 0);
    ASSERT_TRUE(empty.BeginRead(nullptr));
    // Any non-null address will do: it shows that the call clears the pointer, and it is never
    // followed.
    window = reinterpret_cast<uint8_t*>(&empty);
    EXPECT_EQ(empty.GetReadBuffer(&window, &length), 0);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(length, 0);
}

TEST_F(StreamSinks, FailedRawWriteKeepsThePendingBytes) {
    RecordingSink sink(4096, 0);
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    WriteBytes(&sink, Bytes(100, 7));
    sink.refuse = true;
    // The failed EndWrite leaves the cursor after the 100 bytes, so the second call sends them
    // once and in full.
    EXPECT_FALSE(sink.EndWrite());
    sink.refuse = false;
    ASSERT_TRUE(sink.EndWrite());
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], Bytes(100, 7));
}

TEST_F(StreamSinks, TakeBufferedHandsBackTheBytesSinceTheLastTransfer) {
    RecordingSink sink(64, 0);
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    // Starts at a value the call cannot return, to show that count is set even when there is
    // nothing to hand back.
    int32_t count = -1;
    EXPECT_EQ(sink.TakeBuffered(&count), nullptr);
    EXPECT_EQ(count, 0);
    WriteBytes(&sink, {1, 2, 3});
    // The bytes are copied out for the comparison before anything else is written, as they still
    // lie in the sink's block.
    const uint8_t* bytes = sink.TakeBuffered(&count);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Bytes(bytes, bytes + count), (Bytes{1, 2, 3}));
    EXPECT_EQ(sink.TakeBuffered(&count), nullptr) << "the cursor was rewound";
    ASSERT_TRUE(sink.EndWrite());
    // Bytes handed out this way belong to the caller to deliver; EndWrite finds nothing pending
    // and does not send them again.
    EXPECT_TRUE(sink.writes.empty());
}

// A recording sink that can also read less than a block.
class PartReadingSink : public RecordingSink {
public:
    using RecordingSink::RecordingSink;
    // Records each size asked for, so a test can tell part reads from whole-block reads.
    int32_t RawReadPart(uint8_t* buffer, int32_t count, int32_t* got) override {
        parts.push_back(count);
        const size_t n = std::min(source.size() - position, size_t(count));
        if (n) std::memcpy(buffer, source.data() + position, n);
        position += n;
        *got = int32_t(n);
        return 0;
    }
    std::vector<int32_t> parts;
};

// With blocks of 16, the 5 pending bytes go out alone and are not topped up from the run; the 40
// bytes then follow as 16, 16 and 8, four raw writes in all.
TEST_F(StreamSinks, WriteThroughSendsThePendingBytesThenPiecesOfAtMostABlock) {
    Bytes run(40);
    for (size_t i = 0; i < run.size(); ++i) run[i] = uint8_t(100 + i);
    RecordingSink sink(16, 0);
    ASSERT_TRUE(sink.BeginWrite(nullptr));
    WriteBytes(&sink, {1, 2, 3, 4, 5});
    ASSERT_TRUE(sink.WriteThrough(run.data(), run.size()));
    ASSERT_EQ(sink.writes.size(), 4u);
    EXPECT_EQ(sink.writes[0], (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(sink.writes[1], Bytes(run.begin(), run.begin() + 16));
    EXPECT_EQ(sink.writes[2], Bytes(run.begin() + 16, run.begin() + 32));
    EXPECT_EQ(sink.writes[3], Bytes(run.begin() + 32, run.end()));
    WriteBytes(&sink, {9});
    ASSERT_TRUE(sink.EndWrite());
    ASSERT_EQ(sink.writes.size(), 5u);
    EXPECT_EQ(sink.writes[4], Bytes{9}) << "the next window starts at the block's start";

    RecordingSink refusing(16, 0);
    ASSERT_TRUE(refusing.BeginWrite(nullptr));
    WriteBytes(&refusing, {1, 2});
    refusing.refuse = true;
    // The pending bytes are the first raw write, so the refusal comes before any of the run is
    // sent and EndWrite later delivers just those two.
    EXPECT_FALSE(refusing.WriteThrough(run.data(), run.size()));
    refusing.refuse = false;
    ASSERT_TRUE(refusing.EndWrite());
    ASSERT_EQ(refusing.writes.size(), 1u);
    EXPECT_EQ(refusing.writes[0], (Bytes{1, 2})) << "a failed raw write keeps the pending bytes";

    RecordingSink padded(16, 1);
    EXPECT_FALSE(padded.PassesThrough());
    ASSERT_TRUE(padded.BeginWrite(nullptr));
    // Sending 5 bytes early would break the rule that a padded sink only emits whole blocks, so
    // the call is refused before it touches the data.
    EXPECT_FALSE(padded.WriteThrough(run.data(), run.size()));
    EXPECT_TRUE(padded.writes.empty()) << "blocks of a padded sink never bypass the buffer";
}

// Asks for 40 of 45 bytes with blocks of 16. Both sinks read two whole blocks; the plain one stops
// at 32 because the remaining 8 are less than a block, the other reads them as a part and reaches
// 40.
TEST_F(StreamSinks, ReadThroughReadsWholeBlocksAndPartsOnlyWhereTheSinkCan) {
    Bytes source(45);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i);
    RecordingSink blocks(16, 0);
    PartReadingSink parts(16, 0);
    blocks.source = parts.source = source;
    // The cast gives both elements the same pointer type, without which the list's type cannot be
    // deduced.
    for (RecordingSink* sink : {&blocks, static_cast<RecordingSink*>(&parts)}) {
        SCOPED_TRACE(sink == &blocks ? "whole blocks" : "parts");
        ASSERT_TRUE(sink->BeginRead(nullptr));
        Bytes got(40, 0xFF);
        size_t count = 0;
        ASSERT_EQ(sink->ReadThrough(got.data(), got.size(), &count), 0);
        const size_t expected = sink == &blocks ? 32 : 40;
        ASSERT_EQ(count, expected);
        EXPECT_EQ(Bytes(got.begin(), got.begin() + long(count)),
                  Bytes(source.begin(), source.begin() + long(count)));
        uint8_t* window = nullptr;
        int32_t length = 0;
        ASSERT_EQ(sink->GetReadBuffer(&window, &length), 0);
        // The rest is 45 - 32 = 13 bytes for the plain sink and 45 - 40 = 5 for the other, so
        // nothing was skipped or read twice.
        ASSERT_EQ(size_t(length), source.size() - expected) << "the window goes on after the run";
        EXPECT_EQ(window[0], source[expected]);
    }
    // Whole blocks go through RawRead even where parts are possible, so only the last 8 bytes are
    // listed.
    EXPECT_EQ(parts.parts, std::vector<int32_t>{8});

    PartReadingSink holding(16, 0);
    holding.source = source;
    ASSERT_TRUE(holding.BeginRead(nullptr));
    uint8_t* window = nullptr;
    int32_t length = 0;
    ASSERT_EQ(holding.GetReadBuffer(&window, &length), 0);
    // The block holds 16 bytes and 12 remain, so reading past it would put later bytes before
    // them.
    ASSERT_TRUE(holding.Consume(4));
    Bytes got(32);
    // Starts at 9 so that the expected 0 must come from the call.
    size_t count = 9;
    ASSERT_EQ(holding.ReadThrough(got.data(), got.size(), &count), 0);
    EXPECT_EQ(count, 0u) << "bytes still in the block come first";

    PartReadingSink shortSource(16, 0);
    shortSource.source = Bytes(source.begin(), source.begin() + 20);
    ASSERT_TRUE(shortSource.BeginRead(nullptr));
    // The run asks for 32: the first block gives 16, the second only 4, and a short piece ends the
    // run with result 0.
    ASSERT_EQ(shortSource.ReadThrough(got.data(), got.size(), &count), 0);
    EXPECT_EQ(count, 20u) << "the end of the data ends the run";
}

TEST_F(StreamSinks, FileHandleWritesFlushesAndNeverCloses) {
    KxTestTempDir temp;
    const std::string path = temp.File("handle.bin");
    FILE* file = std::fopen(path.c_str(), "wb+");
    ASSERT_NE(file, nullptr);
    {
        // The inner block destroys the handle while the file is open, so the reads below fail if
        // its destructor closed the file.
        KxUStreamFileHandle handle(file);
        ASSERT_TRUE(handle.BeginWrite(nullptr));
        WriteBytes(&handle, {'a', 'b', 'c'});
        ASSERT_TRUE(handle.Flush());
        EXPECT_EQ(std::ftell(file), 3) << "Flush wrote the pending bytes";
        WriteBytes(&handle, {'d'});
        ASSERT_TRUE(handle.EndWrite());
    }
    // Besides going back to the start, this is the repositioning that C requires between writing
    // and reading on the same stream.
    std::rewind(file);
    char text[8] = {};
    // Eight bytes are asked for and four arrive; the zeros left in text end the string for the
    // comparison below.
    EXPECT_EQ(std::fread(text, 1, sizeof text, file), 4u) << "the stream is still open";
    EXPECT_STREQ(text, "abcd");
    std::fclose(file);
}

TEST_F(StreamSinks, FileHandleReportsAReadErrorAsTwo) {
    KxTestTempDir temp;
    // On Linux a directory can be opened for reading this way, but reading from it fails, which
    // gives a read error without a damaged file.
    FILE* directory = std::fopen(temp.Path().c_str(), "rb");
    ASSERT_NE(directory, nullptr);
    KxUStreamFileHandle handle(directory);
    ASSERT_TRUE(handle.BeginRead(nullptr));
    uint8_t* window = nullptr;
    int32_t length = 0;
    EXPECT_EQ(handle.GetReadBuffer(&window, &length), 2);
    std::fclose(directory);
}

TEST_F(StreamSinks, NamedFileIsCreatedTruncatedAndMustExistForReading) {
    KxTestTempDir temp;
    const std::string path = temp.File("named.bin");
    // Widens byte by byte, which is right only while the path is plain ASCII.
    const std::u16string wide(path.begin(), path.end());
    KxUStreamFile file(wide.c_str());
    EXPECT_FALSE(file.BeginRead(nullptr)) << "no file yet";
    // The long content comes first: if the second write did not truncate, the two bytes would be
    // followed by old ones.
    for (const Bytes& content : {Bytes(70000, 5), Bytes{1, 2}}) {
        ASSERT_TRUE(file.BeginWrite(nullptr));
        WriteBytes(&file, Bytes(content.begin(), content.begin() + std::min<size_t>(content.size(), 65536)));
        // One window holds at most a block, so the 70000 bytes are written as 65536 and then 4464.
        if (content.size() > 65536) WriteBytes(&file, Bytes(content.begin() + 65536, content.end()));
        ASSERT_TRUE(file.EndWrite());
        ASSERT_TRUE(file.BeginRead(nullptr));
        Bytes got;
        uint8_t* window = nullptr;
        int32_t length = 0;
        while (file.GetReadBuffer(&window, &length) == 0 && window) {
            got.insert(got.end(), window, window + length);
            ASSERT_TRUE(file.Consume(length));
        }
        ASSERT_TRUE(file.EndRead());
        EXPECT_EQ(got, content) << "a second write truncates the first";
    }
}

}  // namespace

}  // namespace stream_sink_test
