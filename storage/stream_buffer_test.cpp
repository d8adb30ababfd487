#include "storage/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace stream_buffer_test {

namespace {

using Bytes = std::vector<uint8_t>;

class MemorySinks : public ::testing::Test {
protected:
    void SetUp() override { KxUStreamSink::Init(); }
    void TearDown() override { KxUStreamSink::Term(); }
};

Bytes Pattern(size_t n, uint32_t seed) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t((i * 2654435761u + seed) >> 13);
    return bytes;
}

// Writes bytes in pieces of at most piece bytes, however the windows fall; a window after a
// partial commit starts where the data ends.
void WritePieces(KxUStreamSink* sink, const Bytes& bytes, size_t piece) {
    size_t done = 0;
    while (done < bytes.size()) {
        uint8_t* window = nullptr;
        int32_t length = 0;
        ASSERT_TRUE(sink->GetWriteBuffer(&window, &length));
        ASSERT_GT(length, 0);
        if (done == 0) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(window) % 8, 0u) << "the data starts 8-aligned";
        }
        const size_t n = std::min({size_t(length), piece, bytes.size() - done});
        std::memcpy(window, bytes.data() + done, n);
        ASSERT_TRUE(sink->Commit(int32_t(n)));
        done += n;
    }
}

Bytes ReadAll(KxUStreamSink* sink) {
    Bytes got;
    EXPECT_TRUE(sink->BeginRead(nullptr));
    uint8_t* window = nullptr;
    int32_t length = 0;
    while (sink->GetReadBuffer(&window, &length) == 0 && window) {
        got.insert(got.end(), window, window + length);
        EXPECT_TRUE(sink->Consume(length));
    }
    EXPECT_EQ(length, 0);
    EXPECT_TRUE(sink->EndRead());
    return got;
}

TEST_F(MemorySinks, BufferGrowsAndReadsBackWhatWasWritten) {
    KxUStreamBuffer buffer;
    const Bytes data = Pattern(300000, 1);
    ASSERT_TRUE(buffer.BeginWrite(nullptr));
    WritePieces(&buffer, data, 7777);
    ASSERT_TRUE(buffer.EndWrite());
    EXPECT_EQ(buffer.GetLength(), data.size());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 8, 0u);
    EXPECT_EQ(ReadAll(&buffer), data);
    EXPECT_EQ(ReadAll(&buffer), data) << "reading again starts over";

    ASSERT_TRUE(buffer.BeginWrite(nullptr));
    WritePieces(&buffer, {1, 2, 3}, 3);
    ASSERT_TRUE(buffer.EndWrite());
    EXPECT_EQ(ReadAll(&buffer), (Bytes{1, 2, 3})) << "a new write starts from the beginning";
}

TEST_F(MemorySinks, BufferWithNothingWrittenFreesItsMemory) {
    KxUStreamBuffer buffer;
    ASSERT_TRUE(buffer.BeginWrite(nullptr));
    uint8_t* window = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(buffer.GetWriteBuffer(&window, &length));
    EXPECT_EQ(length, 65536);
    EXPECT_FALSE(buffer.Commit(length + 1));
    ASSERT_TRUE(buffer.EndWrite());
    EXPECT_EQ(buffer.GetData(), nullptr);
    EXPECT_TRUE(ReadAll(&buffer).empty());
}

TEST_F(MemorySinks, SetBufferReadsInPlaceOrCopies) {
    alignas(8) uint8_t storage[40];
    for (int i = 0; i < 40; ++i) storage[i] = uint8_t(i);
    struct Case {
        const char* name;
        const uint8_t* data;
        size_t length;
        int32_t mode;
        bool inPlace;
        Bytes expected;
    };
    const Case cases[] = {
        {"aligned, mode 0", storage, 16, 0, true, Bytes(storage, storage + 16)},
        {"unaligned, mode 0", storage + 3, 10, 0, false, Bytes(storage + 3, storage + 13)},
        {"aligned, mode 1", storage, 16, 1, false, Bytes(storage, storage + 16)},
        {"unaligned, mode 2", storage + 3, 21, 2, true, Bytes(storage + 8, storage + 24)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxUStreamBuffer buffer;
        buffer.SetBuffer(c.data, c.length, c.mode);
        EXPECT_EQ(buffer.GetData() >= storage && buffer.GetData() < storage + 40, c.inPlace);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 8, 0u);
        EXPECT_EQ(ReadAll(&buffer), c.expected);
    }
}

TEST_F(MemorySinks, BorrowedMemoryDoesNotGrow) {
    alignas(8) uint8_t storage[16] = {};
    KxUStreamBuffer buffer;
    buffer.SetBuffer(storage, sizeof storage, 0);
    ASSERT_TRUE(buffer.BeginWrite(nullptr));
    WritePieces(&buffer, Bytes(16, 9), 16);
    uint8_t* window = nullptr;
    int32_t length = 0;
    EXPECT_FALSE(buffer.GetWriteBuffer(&window, &length));
    EXPECT_EQ(storage[15], 9);
}

TEST_F(MemorySinks, BlockBufferHoldsDataIn4064ByteBlocks) {
    KxUStreamBlockBuffer buffer;
    const Bytes data = Pattern(10000, 2);
    ASSERT_TRUE(buffer.BeginWrite(nullptr));
    WritePieces(&buffer, data, 1000);
    ASSERT_TRUE(buffer.EndWrite());
    EXPECT_EQ(buffer.GetLength(), 10000u);
    EXPECT_EQ(buffer.GetFill(), 10000 - 2 * 4064);
    EXPECT_EQ(buffer.GetFirst()->next->next, buffer.GetLast());
    EXPECT_EQ(ReadAll(&buffer), data);

    uint8_t* window = nullptr;
    int32_t length = 0;
    ASSERT_TRUE(buffer.BeginRead(nullptr));
    ASSERT_EQ(buffer.GetReadBuffer(&window, &length), 0);
    EXPECT_EQ(length, 4064);
    EXPECT_FALSE(buffer.Consume(4065));

    ASSERT_TRUE(buffer.BeginWrite(nullptr));
    EXPECT_EQ(buffer.GetLength(), 0u) << "a new write throws the blocks away";
    ASSERT_TRUE(buffer.EndWrite());
    EXPECT_TRUE(ReadAll(&buffer).empty());
}

TEST_F(MemorySinks, BlockBuffersWithTheSameBytesAreEqual) {
    const Bytes data = Pattern(9000, 3);
    KxUStreamBlockBuffer a, b, shorter, different;
    for (auto [sink, piece] : {std::pair{&a, size_t(9000)}, std::pair{&b, size_t(13)}}) {
        ASSERT_TRUE(sink->BeginWrite(nullptr));
        WritePieces(sink, data, piece);
    }
    ASSERT_TRUE(shorter.BeginWrite(nullptr));
    WritePieces(&shorter, Bytes(data.begin(), data.end() - 1), 500);
    Bytes changed = data;
    changed[8999] ^= 1;
    ASSERT_TRUE(different.BeginWrite(nullptr));
    WritePieces(&different, changed, 500);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(b.Equals(a));
    EXPECT_FALSE(a.Equals(shorter));
    EXPECT_FALSE(a.Equals(different));
}

TEST_F(MemorySinks, BlockListKeepsFullBlocksAndATail) {
    struct Case {
        size_t length;
        int32_t tail;
    };
    for (const Case& c : {Case{4064, 0}, Case{5000, 936}, Case{100, 100}, Case{8128, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.length);
        const Bytes data = Pattern(c.length, 4);
        KxUStreamBlockBuffer buffer;
        ASSERT_TRUE(buffer.BeginWrite(nullptr));
        WritePieces(&buffer, data, 4064);
        ASSERT_TRUE(buffer.EndWrite());
        KxUStreamBlockList list;
        list.TakeFrom(&buffer);
        EXPECT_EQ(list.GetTailLength(), c.tail);
        EXPECT_EQ(buffer.GetFirst(), nullptr) << "the buffer gave its blocks up";
        EXPECT_FALSE(buffer.IsOwner());
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_TRUE(list.AttachForRead(&buffer));
            EXPECT_FALSE(buffer.IsOwner());
            EXPECT_EQ(ReadAll(&buffer), data);
            list.DetachFromRead(&buffer);
            EXPECT_TRUE(ReadAll(&buffer).empty());
        }
    }
}

TEST_F(MemorySinks, SetBlocksReadsAListItDoesNotOwn) {
    KxUStreamBlock* first = KxUStreamBlockBuffer::AllocBlock();
    KxUStreamBlock* second = KxUStreamBlockBuffer::AllocBlock();
    ASSERT_TRUE(first && second);
    first->next = second;
    std::memset(first->data, 1, 4064);
    std::memset(second->data, 2, 10);
    {
        KxUStreamBlockBuffer buffer;
        buffer.SetBlocks(first, second, 10);
        Bytes expected(4064, 1);
        expected.insert(expected.end(), 10, 2);
        EXPECT_EQ(ReadAll(&buffer), expected);
    }
    KxUStreamBlockBuffer::FreeBlocks(first);
}

}  // namespace

}  // namespace stream_buffer_test
