/*
 * Checks the bit array at the edges of its 32-bit words: word counts, tail masks, empty arrays,
 * resizing, copying and the return of memory. A fixture keeps the module initialised around each
 * test, and the tests look at the raw words as well as the query methods, so a stray bit above the
 * count shows up. Contents are set or copied in before they are compared, since a new array's
 * defined bits are undefined.
 */
#include "runtime/bit_array.h"

#include <gtest/gtest.h>

#include "runtime/memory.h"

namespace bit_array_test {

namespace {

class BitArrays : public ::testing::Test {
protected:
    void SetUp() override { KxUBitArray::Init(); }
    void TearDown() override { KxUBitArray::Term(); }
};

TEST_F(BitArrays, WordCountsAndTailMasks) {
    struct Case {
        int32_t count;
        int32_t words;
        uint32_t lastWord;
    };
    // The counts sit on both sides of a word boundary. For 70 bits, two full words leave 6 bits,
    // so the third word is 0x3F.
    const Case cases[] = {
        {1, 1, 0x1},  {31, 1, 0x7FFFFFFF}, {32, 1, 0xFFFFFFFF},
        {33, 2, 0x1}, {64, 2, 0xFFFFFFFF}, {70, 3, 0x3F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(KxUBitArray::WordCount(c.count), c.words);
        KxUBitArray bits(c.count);
        bits.SetAll();
        EXPECT_EQ(bits.GetWords()[c.words - 1], c.lastWord);
        EXPECT_TRUE(bits.AllSet());
        EXPECT_FALSE(bits.NoneSet());
        // Removing only the highest defined bit makes AllSet fail on its last-word comparison, not
        // in the loop over full words.
        bits.Clear(c.count - 1);
        EXPECT_FALSE(bits.AllSet());
        bits.ClearAll();
        EXPECT_TRUE(bits.NoneSet());
    }
    EXPECT_EQ(KxUBitArray::WordCount(0), 0);
}

TEST_F(BitArrays, EmptyAndNegativeCountsHoldNoWords) {
    for (int32_t count : {0, -1, -100000}) {
        SCOPED_TRACE(count);
        KxUBitArray bits(count);
        EXPECT_EQ(bits.GetWords(), nullptr);
        EXPECT_EQ(bits.GetCount(), 0);
        // With no words to look at, both questions answer true.
        EXPECT_TRUE(bits.NoneSet());
        EXPECT_TRUE(bits.AllSet());
        bits.SetAll();
        EXPECT_TRUE(bits.NoneSet());
    }
    EXPECT_EQ(KxUBitArray::CopyWords(nullptr, 0), nullptr);
}

TEST_F(BitArrays, SetClearAndTestAnswerTheBitsMask) {
    KxUBitArray bits(40);
    bits.ClearAll();
    // Bit 31 is the top bit of word 0, and bit 33 is bit 1 of word 1, hence the mask 0x2.
    EXPECT_EQ(bits.Set(31), 0x80000000u);
    EXPECT_EQ(bits.Test(31), 0x80000000u);
    EXPECT_EQ(bits.Set(33), 0x2u);
    EXPECT_EQ(bits.Test(33), 0x2u);
    EXPECT_EQ(bits.Test(32), 0u);
    EXPECT_EQ(bits.Test(0), 0u);
    EXPECT_EQ(bits.GetWords()[0], 0x80000000u);
    EXPECT_EQ(bits.GetWords()[1], 0x2u);
    bits.Clear(31);
    EXPECT_EQ(bits.Test(31), 0u);
    EXPECT_EQ(bits.Test(33), 0x2u);
}

TEST_F(BitArrays, ResizeKeepsBitsAndMasksTheTail) {
    KxUBitArray bits(33);
    bits.SetAll();
    EXPECT_EQ(bits.GetWords()[1], 1u);
    // 33 and 40 bits both take two words, so the block stays and bits 33 to 39 must read 0 from
    // the masked tail.
    bits.Resize(40);
    for (int32_t i = 0; i <= 32; ++i) EXPECT_NE(bits.Test(i), 0u) << i;
    for (int32_t i = 33; i < 40; ++i) EXPECT_EQ(bits.Test(i), 0u) << i;
    EXPECT_FALSE(bits.AllSet());

    bits.Resize(70);
    EXPECT_EQ(bits.GetCount(), 70);
    EXPECT_EQ(bits.GetWords()[0], 0xFFFFFFFFu);
    EXPECT_EQ(bits.GetWords()[1], 1u);
    // The low 6 bits of the new word are undefined after growing, so only the 26 bits above them
    // are checked.
    EXPECT_EQ(bits.GetWords()[2] & ~0x3Fu, 0u);

    bits.Resize(20);  // shrinking masks the bits above the new count
    EXPECT_EQ(bits.GetWords()[0], 0xFFFFFu);
    EXPECT_TRUE(bits.AllSet());

    bits.Resize(0);
    EXPECT_EQ(bits.GetWords(), nullptr);
    EXPECT_EQ(bits.GetCount(), 0);
}

TEST_F(BitArrays, WordsGoBackToTheAllocator) {
    // The inner scope runs both destructors before the totals are compared. Inside it, blocks are
    // reallocated, replaced, swapped and freed, so a size passed wrongly to Free can show up in
    // the total.
    const uint64_t start = KxUMemory::GetAllocatedBytes();
    {
        KxUBitArray bits(100);
        bits.Resize(300);
        KxUBitArray other(20);
        other.Assign(bits);
        other.Swap(bits);
        bits.Resize(0);
    }
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), start);
}

TEST_F(BitArrays, CopiesAssignmentsAndSwaps) {
    const uint32_t words[] = {0xDEADBEEF, 0xFFFFFFFF};
    KxUBitArray copied(words, 36);
    EXPECT_EQ(copied.GetWords()[0], 0xDEADBEEFu);
    // 36 bits leave 4 in the second word, so the source's 0xFFFFFFFF is cut to 0xF.
    EXPECT_EQ(copied.GetWords()[1], 0xFu);

    KxUBitArray same(50);  // two words, like the source: reused
    const uint32_t* block = same.GetWords();
    same.Assign(copied);
    EXPECT_EQ(same.GetWords(), block);
    EXPECT_EQ(same.GetCount(), 36);
    EXPECT_EQ(same.GetWords()[1], 0xFu);

    KxUBitArray other(10);
    other.Assign(copied);
    EXPECT_EQ(other.GetCount(), 36);
    EXPECT_EQ(other.GetWords()[0], 0xDEADBEEFu);
    other.Assign(other);
    EXPECT_EQ(other.GetCount(), 36);

    KxUBitArray empty;
    // Copying an empty source yields null words, which Assign must take as a valid result and not
    // as a failed allocation.
    other.Assign(empty);
    EXPECT_EQ(other.GetWords(), nullptr);
    EXPECT_EQ(other.GetCount(), 0);

    KxUBitArray small(3);
    small.SetAll();
    small.Swap(copied);
    EXPECT_EQ(small.GetCount(), 36);
    EXPECT_EQ(copied.GetCount(), 3);
    EXPECT_EQ(copied.GetWords()[0], 7u);

    uint32_t* dup = KxUBitArray::CopyWords(words, 33);
    EXPECT_EQ(dup[0], 0xDEADBEEFu);
    // CopyWords copies whole words without masking, so all of the second word survives although
    // only one of its bits is counted.
    EXPECT_EQ(dup[1], 0xFFFFFFFFu);
    // 33 bits take two words, so the caller frees 8 bytes.
    KxUMemory::Free(dup, 8, 4);
}

}  // namespace

}  // namespace bit_array_test
