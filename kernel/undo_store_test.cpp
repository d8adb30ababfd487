/*
 * Checks the undo store through its record sink and its step functions: bytes must come back
 * exactly, and blocks must be given back. Helpers write a seeded byte sequence window by window
 * and read it back from the newest record or the whole store. The tests then probe block edges,
 * stacking, trimming, the name table, compressed steps, a damaged step and a dropped record.
 * Expected bytes can be generated again from the same size and seed instead of being kept.
 */
#include "kernel/undo_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/memory.h"
#include "storage/object_stream.h"

namespace undo_store_test {

class UndoStores : public ::testing::Test {
protected:
    void SetUp() override { KxUStream::Init(); }
    void TearDown() override { KxUStream::Term(); }
};

// A xorshift sequence that depends only on size and seed, so a test can call it again for the
// expected bytes. A zero state would yield zeros for good; the + 1 starts seed 0 at 1.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = uint8_t(x);
    }
    return bytes;
}

// Writes the bytes as one record through the sink's windows, whatever their size.
bool PutRecord(KxOpUndoStore* store, const std::vector<uint8_t>& bytes, uint16_t code) {
    KxOpUndoBlockSink sink(store);
    if (!sink.BeginRecord()) return false;
    size_t done = 0;
    // The sink decides how large a window is, so a record larger than a block takes several
    // rounds. An empty record skips the loop and consists of its trailer alone.
    while (done < bytes.size()) {
        uint8_t* window;
        int32_t length;
        if (!sink.GetWriteBuffer(&window, &length)) return false;
        const size_t n = std::min(size_t(length), bytes.size() - done);
        std::memcpy(window, bytes.data() + done, n);
        if (!sink.Commit(int32_t(n))) return false;
        done += n;
    }
    return sink.FinishRecord(code);
}

std::vector<uint8_t> ReadAll(KxOpUndoBlockSink& sink) {
    std::vector<uint8_t> bytes;
    for (;;) {
        uint8_t* window;
        int32_t length;
        if (sink.GetReadBuffer(&window, &length) != 0 || !window || length == 0) break;
        bytes.insert(bytes.end(), window, window + length);
        sink.Consume(length);
    }
    return bytes;
}

// Returns the data without padding or trailer. An empty result can mean a record of no bytes or a
// read that could not begin, so the stacking test also checks the record's code.
std::vector<uint8_t> TopRecord(KxOpUndoStore* store) {
    KxOpUndoBlockSink sink(store);
    if (!sink.BeginRead(nullptr)) return {};
    std::vector<uint8_t> bytes = ReadAll(sink);
    sink.EndRead();
    return bytes;
}

std::vector<uint8_t> WholeStore(KxOpUndoStore* store) {
    KxOpUndoBlockSink sink(store);
    sink.SetWholeStore(true);
    if (!sink.BeginRead(nullptr)) return {};
    std::vector<uint8_t> bytes = ReadAll(sink);
    sink.EndRead();
    return bytes;
}

// Sizes at a block's edge: 65528 data bytes fit in the first block.
TEST_F(UndoStores, RecordsAtTheBlockEdgeReadBackExactly) {
    struct Case {
        const char* name;
        size_t size;
        int32_t blocks;
    };
    // A block has 65536 - 8 = 65528 bytes for records, and 65520 + 8 fills it exactly. After 65524
    // only 4 bytes are left, so padding takes them and the trailer opens block two. 65528 leaves
    // no room for a trailer; 65529 puts one byte into block two, then 3 of padding and the
    // trailer.
    const Case cases[] = {
        {"trailer ends the block", 65520, 1},
        {"trailer moved to a new block", 65524, 2},
        {"data fills the block", 65528, 2},
        {"data continues across blocks", 65529, 2},
    };
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOpUndoStore store;
        const std::vector<uint8_t> bytes = Pattern(c.size, uint32_t(c.size));
        ASSERT_TRUE(PutRecord(&store, bytes, 7));
        EXPECT_EQ(store.GetBlockCount(), c.blocks);
        EXPECT_EQ(store.GetSize() % 4, 0u);
        EXPECT_GE(store.GetSize(), c.size + 8);
        EXPECT_EQ(store.GetTopCode(), 7);
        EXPECT_EQ(TopRecord(&store), bytes);
        store.Pop();
        EXPECT_FALSE(store.HasRecords());
        EXPECT_EQ(store.GetBlockCount(), 0);
        EXPECT_EQ(store.GetSize(), 0u);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

TEST_F(UndoStores, StackedRecordsPopBackToEachOlderOne) {
    // Edge sizes are mixed with tiny ones, so records also begin right at a block's end. The first
    // record fills its block, so the second opens block two, and popping that one must bring the
    // count back to 1.
    const size_t sizes[] = {65520, 12, 65524, 0, 65528, 3, 65529, 200000, 5};
    const uint64_t before = KxUMemory::GetAllocatedBytes();
    KxOpUndoStore store;
    std::vector<std::vector<uint8_t>> records;
    std::vector<int32_t> blocks;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        records.push_back(Pattern(sizes[i], uint32_t(i + 1)));
        ASSERT_TRUE(PutRecord(&store, records.back(), uint16_t(i)));
        blocks.push_back(store.GetBlockCount());
    }
    for (size_t i = records.size(); i-- > 0;) {
        SCOPED_TRACE(i);
        EXPECT_EQ(store.GetBlockCount(), blocks[i]);
        EXPECT_EQ(store.GetTopCode(), int32_t(i));
        EXPECT_EQ(TopRecord(&store), records[i]);
        store.Pop();
    }
    EXPECT_FALSE(store.HasRecords());
    // The store is still alive here, so popping alone must have returned its memory, without help
    // from the destructor.
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), before);
}

TEST_F(UndoStores, TrimKeepsTheNewestRecordsWithinTheLimit) {
    KxOpUndoStore store;
    // Totals: data padded to 4, plus the trailer.
    ASSERT_TRUE(PutRecord(&store, Pattern(992, 1), 0));    // 1000
    ASSERT_TRUE(PutRecord(&store, Pattern(70000, 2), 1));  // 70008
    ASSERT_TRUE(PutRecord(&store, Pattern(1990, 3), 2));   // 2000
    ASSERT_TRUE(PutRecord(&store, Pattern(2992, 4), 3));   // 3000
    ASSERT_EQ(store.GetSize(), 1000u + 70008u + 2000u + 3000u);

    EXPECT_EQ(store.Trim(100000), store.GetSize());
    EXPECT_EQ(store.GetSize(), 76008u);

    // From the newest back, 3000 + 2000 = 5000, and 70008 more would make 75008, one over the
    // limit. The oldest record of 1000 would still fit but goes too, as the kept records have no
    // gap between them.
    EXPECT_EQ(store.Trim(75007), 5000u);
    EXPECT_EQ(store.GetSize(), 5000u);
    EXPECT_EQ(store.GetBlockCount(), 1);
    EXPECT_EQ(TopRecord(&store), Pattern(2992, 4));
    store.Pop();
    EXPECT_EQ(TopRecord(&store), Pattern(1990, 3));
    store.Pop();
    EXPECT_FALSE(store.HasRecords());
    EXPECT_EQ(store.GetBlockCount(), 0);

    ASSERT_TRUE(PutRecord(&store, Pattern(992, 5), 0));
    ASSERT_TRUE(PutRecord(&store, Pattern(2992, 6), 1));
    // The newest record takes 3000, one more than allowed, so nothing is kept, not even the older
    // record of 1000.
    EXPECT_EQ(store.Trim(2999), 0u);
    EXPECT_FALSE(store.HasRecords());
    EXPECT_EQ(store.GetBlockCount(), 0);
}

TEST_F(UndoStores, TrimmedStoreKeepsWorking) {
    KxOpUndoStore store;
    for (uint32_t i = 0; i < 6; ++i) ASSERT_TRUE(PutRecord(&store, Pattern(30000, i), uint16_t(i)));
    // The limit is inclusive and equals three records. The oldest one kept begins after 3 * 30008
    // = 90024 bytes, inside the second block, so appending and popping must work with a first
    // record that starts mid-block.
    const uint64_t kept = store.Trim(3 * 30008);
    EXPECT_EQ(kept, 3u * 30008u);
    ASSERT_TRUE(PutRecord(&store, Pattern(100, 9), 9));
    EXPECT_EQ(TopRecord(&store), Pattern(100, 9));
    store.Pop();
    for (uint32_t i = 6; i-- > 3;) {
        EXPECT_EQ(TopRecord(&store), Pattern(30000, i));
        store.Pop();
    }
    EXPECT_FALSE(store.HasRecords());
    EXPECT_EQ(store.GetBlockCount(), 0);
}

TEST_F(UndoStores, StepNamesAreSharedAndNullIsEmpty) {
    KxOpUndoStore stack;
    EXPECT_EQ(stack.NameIndex("Move"), 0);
    EXPECT_EQ(stack.NameIndex(nullptr), 1);
    EXPECT_EQ(stack.NameIndex(""), 1);
    EXPECT_EQ(stack.NameIndex("Move"), 0);
    EXPECT_EQ(stack.GetNameCount(), 2);

    KxOpUndoStore scratch;
    ASSERT_TRUE(PutRecord(&scratch, Pattern(40, 1), 0));
    ASSERT_TRUE(KxOpUndoStore::PushStep(&stack, &scratch, u"Farbe ändern"));
    // A null name shares the entry made for "" above, so the three steps add only one name to the
    // two already there.
    ASSERT_TRUE(KxOpUndoStore::PushStep(&stack, &scratch, nullptr));
    ASSERT_TRUE(KxOpUndoStore::PushStep(&stack, &scratch, u"Farbe ändern"));
    EXPECT_EQ(stack.GetNameCount(), 3);
    KxUString name;
    ASSERT_TRUE(stack.GetTopName(&name));
    EXPECT_TRUE(KxUWcsEqual(name.GetData(), u"Farbe ändern"));
    stack.Pop();
    ASSERT_TRUE(stack.GetTopName(&name));
    EXPECT_EQ(name.GetLength(), 0);
    EXPECT_EQ(stack.GetTopCode(), 1);
    stack.Pop();
    stack.Pop();
    EXPECT_FALSE(stack.GetTopName(&name));
}

TEST_F(UndoStores, NamesBeyondWhatACodeHoldsAreRefused) {
    KxOpUndoStore stack;
    char name[24];
    // The bound is inclusive: indices 0 to 65535 give 65536 names, as many as a 16-bit code can
    // tell apart.
    for (int32_t i = 0; i <= KxOpUndoStore::kMaxCode; ++i) {
        std::snprintf(name, sizeof name, "Step %d", i);
        ASSERT_EQ(stack.NameIndex(name), i);
    }
    EXPECT_EQ(stack.NameIndex("One more"), -1);
    EXPECT_EQ(stack.NameIndex("Step 7"), 7);
    KxOpUndoStore scratch;
    ASSERT_TRUE(PutRecord(&scratch, Pattern(40, 1), 0));
    EXPECT_FALSE(KxOpUndoStore::PushStep(&stack, &scratch, u"One more"));
    EXPECT_FALSE(stack.HasRecords());
    EXPECT_TRUE(KxOpUndoStore::PushStep(&stack, &scratch, u"Step 65535"));
    EXPECT_EQ(stack.GetTopCode(), 65535);
    stack.Clear();
    EXPECT_EQ(stack.GetNameCount(), 0);
}

TEST_F(UndoStores, StepsExtractToTheRecordedBytes) {
    KxOpUndoStore scratch;
    const size_t sizes[] = {48, 65520, 8, 150000, 4};
    for (size_t i = 0; i < std::size(sizes); ++i)
        ASSERT_TRUE(PutRecord(&scratch, Pattern(sizes[i], uint32_t(i)), 0));
    // Padding and trailers are part of the comparison: extraction must restore them too, or the
    // loop below could not pop the records one by one.
    const std::vector<uint8_t> recorded = WholeStore(&scratch);
    ASSERT_EQ(recorded.size(), scratch.GetSize());

    KxOpUndoStore stack;
    ASSERT_TRUE(KxOpUndoStore::PushStep(&stack, &scratch, u"Step"));
    scratch.Clear();

    KxOpUndoStore back;
    ASSERT_TRUE(KxOpUndoStore::ExtractStep(&stack, &back));
    EXPECT_EQ(WholeStore(&back), recorded);
    for (size_t i = std::size(sizes); i-- > 0;) {
        EXPECT_EQ(TopRecord(&back), Pattern(sizes[i], uint32_t(i)));
        back.Pop();
    }
    EXPECT_FALSE(back.HasRecords());
    EXPECT_TRUE(stack.HasRecords());
}

TEST_F(UndoStores, DamagedStepsDoNotExtract) {
    KxOpUndoStore scratch;
    ASSERT_TRUE(PutRecord(&scratch, Pattern(5000, 3), 0));
    KxOpUndoStore stack;
    ASSERT_TRUE(KxOpUndoStore::PushStep(&stack, &scratch, u"Step"));
    // Flip compressed bytes inside the record.
    {
        // The window points into the store's own block, so the flips change the stack's record
        // itself. The length check keeps them inside the window.
        KxOpUndoBlockSink sink(&stack);
        ASSERT_TRUE(sink.BeginRead(nullptr));
        uint8_t* window;
        int32_t length;
        ASSERT_EQ(sink.GetReadBuffer(&window, &length), 0);
        ASSERT_GT(length, 40);
        for (int32_t i = 10; i < 40; ++i) window[i] ^= 0x5a;
        sink.EndRead();
    }
    KxOpUndoStore back;
    EXPECT_FALSE(KxOpUndoStore::ExtractStep(&stack, &back));
    EXPECT_FALSE(back.HasRecords());
    EXPECT_EQ(back.GetBlockCount(), 0);

    KxOpUndoStore empty;
    EXPECT_FALSE(KxOpUndoStore::ExtractStep(&empty, &back));
}

TEST_F(UndoStores, ADroppedRecordGivesItsBlocksBack) {
    KxOpUndoStore store;
    ASSERT_TRUE(PutRecord(&store, Pattern(100, 1), 1));
    const uint64_t size = store.GetSize();
    KxOpUndoBlockSink sink(&store);
    ASSERT_TRUE(sink.BeginRecord());
    size_t done = 0;
    while (done < 200000) {
        uint8_t* window;
        int32_t length;
        ASSERT_TRUE(sink.GetWriteBuffer(&window, &length));
        std::memset(window, 1, size_t(length));
        ASSERT_TRUE(sink.Commit(length));
        done += size_t(length);
    }
    // The older record takes 108 bytes of block one, which leaves 65420. With two more blocks that
    // makes 196476, so 200000 bytes need a fourth.
    EXPECT_GT(store.GetBlockCount(), 3);
    sink.DropRecord();
    EXPECT_EQ(store.GetBlockCount(), 1);
    EXPECT_EQ(store.GetSize(), size);
    EXPECT_EQ(TopRecord(&store), Pattern(100, 1));
}

}  // namespace undo_store_test
