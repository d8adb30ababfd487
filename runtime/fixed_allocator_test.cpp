/*
 * Tests of the fixed-size pool: block geometry, the order in which elements come back, the debug
 * fills, and merging. The fixture installs a handler that records raised messages in g_raised, so
 * a test can provoke damage and then look for the report. Tests that change the memory manager's
 * switches run in a child process. Others compare GetAllocatedBytes before and after to show that
 * blocks are reused, not allocated again.
 */
#include "runtime/fixed_allocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "runtime/memory.h"
#include "runtime/sys_error.h"
#include "testing/child_process.h"
#include "testing/runtime_scope.h"

namespace fixed_allocator_test {

namespace {

std::vector<std::string> g_raised;

int32_t Record(int32_t, KxUComponent*, int32_t, void*, const char16_t* message) {
    std::string text;
    // Narrows each unit to a char, which is enough for the ASCII text the tests search for.
    for (; message && *message; ++message) text += char(*message);
    g_raised.push_back(text);
    return 1;
}

// Every raised message recorded; a test that turns scrub and check on does so in a child, as the
// switches stay set by call for the rest of the process.
class FixedAllocatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_raised.clear();
        KxUSysError::SetHandler(Record, -1, nullptr, -1);
    }
    void TearDown() override { KxUSysError::RemoveHandler(-1, nullptr, -1); }
    // Scrub is switched on in both cases, because the pool consults the check switch only while
    // scrub is on.
    static void Debugging(bool check) {
        KxUMemory::SetScrubMemory(1);
        KxUMemory::SetCheckMemory(check);
    }

    // As a member it is built before SetUp and destroyed after TearDown, so the runtime is there
    // while the handler is set and removed.
    KxTestRuntimeScope m_runtime;
};

// The range is half-open: to itself is not looked at.
bool Holds(const void* p, size_t from, size_t to, uint8_t value) {
    const uint8_t* bytes = static_cast<const uint8_t*>(p);
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != value) return false;
    return true;
}

}  // namespace

TEST_F(FixedAllocatorTest, BlockGeometryFollowsTheSizeClasses) {
    struct Case {
        uint64_t elementSize;
        uint32_t alignment;
        uint64_t stride;
        uint64_t blockBytes;
        uint64_t perBlock;
    };
    // The first row: size 12 has stride 16, 256 elements ask for 4096 bytes, the rounded block has
    // 8128, and 8128 / 16 = 508. In the second, 16256 / 40 gives 406 and leaves 16 bytes of
    // padding.
    const Case cases[] = {
        {12, 4, 16, 8128, 508},
        {40, 8, 40, 16256, 406},
        {1, 1, 8, 4064, 508},
        {20, 16, 32, 16256, 508},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elementSize);
        KxUFixedAllocator pool(c.elementSize, c.alignment);
        EXPECT_EQ(pool.GetStride(), c.stride);
        EXPECT_EQ(pool.GetBlockBytes(), c.blockBytes);
        std::set<uintptr_t> seen;
        char* first = static_cast<char*>(pool.Alloc());
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(uintptr_t(first) % (c.alignment > 8 ? c.alignment : 8), 0u);
        // Elements of a fresh block come out in address order, one stride apart.
        for (uint64_t i = 1; i < c.perBlock; ++i) {
            char* p = static_cast<char*>(pool.Alloc());
            EXPECT_EQ(p, first + i * c.stride);
        }
        EXPECT_EQ(pool.CountBlocks(), 1u);
        // One element more than the block holds, which opens the second block.
        EXPECT_NE(pool.Alloc(), nullptr);
        EXPECT_EQ(pool.CountBlocks(), 2u);
        EXPECT_EQ(pool.GetAllocatedCount(), c.perBlock + 1);
    }
    KxUFixedAllocator sized(12, 4);
    // Allowed here because the pool has not allocated yet, so there are no blocks to lose.
    sized.ConstructWithBlockSize(12, 1000, 4);
    EXPECT_EQ(sized.GetBlockBytes(), 1016u);
    alignas(KxUFixedAllocator) unsigned char storage[sizeof(KxUFixedAllocator)];
    KxUFixedAllocator* plain = reinterpret_cast<KxUFixedAllocator*>(storage);
    EXPECT_EQ(KxUFixedAllocatorConstruct(plain, 24, 4096, 8), 0);
    EXPECT_EQ(plain->GetBlockBytes(), 8128u);
    EXPECT_NE(plain->Alloc(), nullptr);
    // The storage is a plain byte array, so no destructor runs and the block has to be given back
    // by hand.
    plain->Destroy();
}

TEST_F(FixedAllocatorTest, ResetReusesTheBlocksNewestFirst) {
    KxUFixedAllocator pool(12, 4);
    std::vector<char*> elements;
    for (int i = 0; i < 600; ++i) elements.push_back(static_cast<char*>(pool.Alloc()));
    ASSERT_EQ(pool.CountBlocks(), 2u);
    // A block holds 508 elements at stride 16, so index 508 is the first element of the second
    // block.
    char* newest = elements[508];
    const uint64_t allocated = KxUMemory::GetAllocatedBytes();
    pool.Reset();
    EXPECT_EQ(pool.GetAllocatedCount(), 0u);
    EXPECT_EQ(pool.CountBlocks(), 2u);
    EXPECT_EQ(pool.Alloc(), newest);
    // With the Alloc above this makes 600 again, which the two kept blocks can serve without new
    // memory.
    for (int i = 1; i < 600; ++i) ASSERT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), allocated);
    EXPECT_EQ(pool.CountBlocks(), 2u);
    pool.Destroy();
    EXPECT_EQ(pool.CountBlocks(), 0u);
    EXPECT_LT(KxUMemory::GetAllocatedBytes(), allocated);
}

TEST_F(FixedAllocatorTest, FreedElementsComeBackFirst) {
    KxUFixedAllocator pool(24, 8);
    void* a = pool.Alloc();
    void* b = pool.Alloc();
    void* c = pool.Alloc();
    pool.Free(a);
    pool.Free(c);
    EXPECT_EQ(pool.GetAllocatedCount(), 1u);
    // The free list is last in, first out: c was freed after a and returns first.
    EXPECT_EQ(pool.Alloc(), c);
    EXPECT_EQ(pool.Alloc(), a);
    // With the free list empty, carving goes on at the fourth element, two strides behind b.
    EXPECT_EQ(pool.Alloc(), static_cast<char*>(b) + 2 * pool.GetStride());
    pool.Free(nullptr);
    EXPECT_EQ(pool.GetAllocatedCount(), 4u);
}

TEST_F(FixedAllocatorTest, NewBlocksAreFilledEvenWithoutScrub) {
    KxUFixedAllocator pool(40, 8);
    const uint8_t* first = static_cast<const uint8_t*>(pool.Alloc());
    // 406 elements of 40 bytes make 16240; the remaining 16 bytes up to 16256 are the block's
    // padding.
    const uint64_t area = 406 * 40;
    EXPECT_TRUE(Holds(first, 40, area, 0xDD));
    EXPECT_TRUE(Holds(first, area, pool.GetBlockBytes(), 0xFD));
}

TEST_F(FixedAllocatorTest, ScrubFillsElementsAndCheckFindsOverruns) {
    KxTestExpectInChild([] {
        Debugging(true);
        KxUFixedAllocator pool(12, 4);
        uint8_t* p = static_cast<uint8_t*>(pool.Alloc());
        EXPECT_TRUE(Holds(p, 0, 12, 0xCD));
        EXPECT_TRUE(Holds(p, 12, 16, 0xFD));
        pool.Free(p);
        // The first 8 bytes now hold the free-list link, so the fill is visible only from byte 8.
        EXPECT_TRUE(Holds(p, 8, 16, 0xDD));
        EXPECT_TRUE(g_raised.empty());
        p = static_cast<uint8_t*>(pool.Alloc());
        // Byte 13 lies in the padding behind the 12-byte element. The report names offset 12,
        // where that padding starts.
        p[13] = 0;
        pool.Free(p);
        ASSERT_EQ(g_raised.size(), 1u);
        EXPECT_NE(g_raised[0].find("has value 0 at offset 12, expected fd"), std::string::npos)
            << g_raised[0];
        // A write into a freed element shows when it is handed out again.
        p[10] = 1;
        // The damaged byte 10 lies behind the link, in the part that Alloc checks before it
        // refills the element.
        EXPECT_EQ(pool.Alloc(), p);
        ASSERT_EQ(g_raised.size(), 2u);
        EXPECT_NE(g_raised[1].find("has value 1 at offset 8, expected dd"), std::string::npos) << g_raised[1];
    });
}

TEST_F(FixedAllocatorTest, ResetAndDestroyCheckTheBlocks) {
    KxTestExpectInChild([] {
        Debugging(true);
        KxUFixedAllocator pool(40, 8);
        uint8_t* p = static_cast<uint8_t*>(pool.Alloc());
        p[406 * 40 + 3] = 7;  // the block's padding
        pool.Reset();
        ASSERT_EQ(g_raised.size(), 1u);
        EXPECT_NE(g_raised[0].find("has value 7 at offset 16240, expected fd"), std::string::npos)
            << g_raised[0];
        EXPECT_TRUE(Holds(p, 0, 406 * 40, 0xDD));
        // Reset refills only the element area, so the padding is repaired here; otherwise Destroy
        // would report it a second time.
        p[406 * 40 + 3] = 0xFD;
        // Byte 5 is within the first 8, which Alloc skips but Destroy checks, since recycled
        // blocks hold no links.
        p[5] = 9;  // a free element of a recycled block
        pool.Destroy();
        ASSERT_EQ(g_raised.size(), 2u);
        EXPECT_NE(g_raised[1].find("has value 9 at offset 0, expected dd"), std::string::npos) << g_raised[1];
    });
}

TEST_F(FixedAllocatorTest, MergeTakesOverEverything) {
    KxUFixedAllocator a(16, 8), b(16, 8);
    void* fromA = a.Alloc();
    std::vector<void*> fromB;
    for (int i = 0; i < 3; ++i) fromB.push_back(b.Alloc());
    b.Free(fromB[0]);
    b.Reset();
    for (int i = 0; i < 3; ++i) fromB[i] = b.Alloc();
    // A pool whose only block is on the recycled list, to cover the merge of a pool without blocks
    // in use.
    KxUFixedAllocator recycledOnly(16, 8);
    recycledOnly.Alloc();
    recycledOnly.Reset();
    b.MergeFrom(&recycledOnly);
    // Leaves b with two elements in use, one on its free list and the rest of its block uncarved.
    b.Free(fromB[2]);
    const uint64_t blocks = a.CountBlocks() + b.CountBlocks();
    a.MergeFrom(&b);
    EXPECT_EQ(b.GetAllocatedCount(), 0u);
    EXPECT_EQ(b.CountBlocks(), 0u);
    // One element from a and two from b.
    EXPECT_EQ(a.GetAllocatedCount(), 3u);
    EXPECT_EQ(a.CountBlocks(), blocks);
    // The free element and the rest of b's current block are a's now, without new blocks.
    const uint64_t allocated = KxUMemory::GetAllocatedBytes();
    const uint64_t perBlock = a.GetBlockBytes() / a.GetStride();
    std::set<void*> handed;
    // With 508 elements per block, a has 507 left and b brought 506: one freed and 505 uncarved.
    // The extra one makes 1014 and opens the recycled block.
    for (uint64_t i = 0; i < (perBlock - 1) + (perBlock - 2) + 1; ++i) handed.insert(a.Alloc());
    EXPECT_EQ(handed.count(fromB[2]), 1u);
    // Still in use, so it must not be handed out again.
    EXPECT_EQ(handed.count(fromA), 0u);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), allocated);
    EXPECT_EQ(a.CountBlocks(), blocks);
    a.Alloc();  // the recycled block taken over from the third pool
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), allocated);
    // The emptied pool stays usable and starts with a block of its own.
    b.Alloc();
    EXPECT_EQ(b.CountBlocks(), 1u);
}

TEST_F(FixedAllocatorTest, ForceMallocHeadersGoBackToTheCHeap) {
    KxTestExpectInChild([] {
        // Set before the pool exists and left on until it is gone, so headers are taken and
        // returned by the same heap.
        KxUMemory::SetForceMalloc(1);
        {
            KxUFixedAllocator pool(16, 8);
            // 600 elements need two blocks of 508, so two headers go back when the inner scope
            // ends and the pool is destroyed.
            for (int i = 0; i < 600; ++i) ASSERT_NE(pool.Alloc(), nullptr);
            EXPECT_EQ(pool.CountBlocks(), 2u);
        }
    });
}

}  // namespace fixed_allocator_test
