/*
 * Checks the arena from outside, through block addresses, region and byte counts, resident pages
 * and the text of its reports. Fixture tests run in this process between Init and Terminate and
 * cover sizes, list moves, commit, prefault and release. Tests that damage an arena or make
 * reservations fail run in a child process, which prints its results for the parent to compare.
 * Reports are deferred by the checks and reach the printing handler only when RaisePendingReport
 * is called, so a test has to install the handler before that.
 */
#include "runtime/memory_arena.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/memory.h"
#include "runtime/sys_error.h"
#include "runtime/sys_memory.h"
#include "runtime/sys_memory_testing.h"
#include "testing/child_process.h"

namespace memory_arena_test {

namespace {

constexpr uintptr_t kGranularity = 65536;

// Repeats the arena's own masking, so the region size must be a power of two and match the
// arena's.
uintptr_t RegionOf(const void* p, uintptr_t regionSize = kGranularity) {
    return uintptr_t(p) & ~(regionSize - 1);
}

// Each message ends in a bar, so a test can match the end of a message as well as its text. The
// flush gets the text out even if the process ends abruptly afterwards.
int32_t PrintAndAnswer(int32_t, KxUComponent*, int32_t, void*, const char16_t* message) {
    std::string s;
    for (; message && *message; ++message) s += char(*message);
    std::printf("%s|", s.c_str());
    std::fflush(stdout);
    return 1;
}

// An arena has no destructor that releases its regions, so tests free every block or call Destroy.
class KxUMemoryArenaTest : public ::testing::Test {
protected:
    void SetUp() override { KxUMemory::Init(); }
    void TearDown() override { KxUMemory::Terminate(); }
};

TEST_F(KxUMemoryArenaTest, StrideAndPageSizeFollowTheBlockSize) {
    struct Case {
        uint64_t blockSize;
        uint32_t alignment;
        uint64_t regionSize;
        uint64_t stride, pageSize, region;
    };
    // Size 16256 just meets the limit: a 16384-byte page leaves a tail of 80, and (80 + 48) * 128
    // is exactly 16384. Size 400 misses it at each smaller size and gets the whole region. The
    // last case names its own region size, so it is not split.
    const Case cases[] = {
        {4, 4, 0, 8, 8192, 65536},
        {8, 8, 0, 8, 8192, 65536},
        {12, 4, 0, 16, 8192, 65536},
        {24, 16, 0, 32, 8192, 65536},
        {400, 8, 0, 400, 65536, 65536},
        {520, 8, 0, 520, 65536, 65536},
        {536, 8, 0, 536, 32768, 65536},
        {1016, 8, 0, 1016, 8192, 65536},
        {16256, 8, 0, 16256, 16384, 65536},
        {32720, 8, 0, 32720, 32768, 65536},
        {4224, 8, 131072, 4224, 131072, 131072},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blockSize);
        KxUMemoryArena arena(c.blockSize, c.alignment, c.regionSize);
        EXPECT_EQ(arena.GetStride(), c.stride);
        EXPECT_EQ(arena.GetPageSize(), c.pageSize);
        EXPECT_EQ(arena.GetRegionSize(), c.region);
        EXPECT_EQ(arena.GetPage0Capacity(), c.pageSize - 48);
    }
}

// A region has room for 65488 bytes, or four blocks of 16000, so the fifth block needs a second
// region.
TEST_F(KxUMemoryArenaTest, SinglePageRegionsMoveBetweenListsAndGoWhenEmpty) {
    KxUMemoryArena arena(16000, 8, 0);
    void* blocks[5];
    for (void*& b : blocks) b = arena.AllocBlock();
    const uintptr_t first = RegionOf(blocks[0]);
    // Four blocks fit behind the headers; the one at the highest address comes first.
    EXPECT_EQ(uintptr_t(blocks[0]) - first, 32u + 3 * 16000);
    EXPECT_EQ(uintptr_t(blocks[3]) - first, 32u);
    EXPECT_NE(RegionOf(blocks[4]), first);
    EXPECT_EQ(arena.GetRegionCount(), 2u);
    EXPECT_EQ(arena.GetCommittedBytes(), 2 * kGranularity);

    // Freeing into the full region puts it first again, so it serves the next block.
    arena.FreeBlock(blocks[1]);
    // The freed block heads its page's list, so the same address comes back and the region is full
    // again.
    EXPECT_EQ(arena.AllocBlock(), blocks[1]);
    for (int i = 0; i < 4; ++i) arena.FreeBlock(blocks[i]);
    EXPECT_EQ(arena.GetRegionCount(), 1u);
    EXPECT_EQ(arena.GetAllocatedBlocks(), 1u);
    // Release is expected to refuse an address already given back, which shows that the arena
    // released the region itself.
    EXPECT_FALSE(KxUSysMemory::Release(reinterpret_cast<void*>(first)));
    arena.FreeBlock(blocks[4]);
    EXPECT_EQ(arena.GetRegionCount(), 0u);
    EXPECT_EQ(arena.GetCommittedBytes(), 0u);
}

// Page 0 has 8144 bytes for blocks, enough for eight of 1016, so the ninth commits page 1. Freeing
// that one decommits the page, while page 0 stays until its last block goes.
TEST_F(KxUMemoryArenaTest, PagesAreCommittedOnDemandAndDecommittedWhenEmpty) {
    KxUMemoryArena arena(1016, 8, 0);
    void* blocks[9];
    for (void*& b : blocks) b = arena.AllocBlock();
    const uintptr_t region = RegionOf(blocks[0]);
    EXPECT_LT(uintptr_t(blocks[7]) - region, 8192u);
    EXPECT_GE(uintptr_t(blocks[8]) - region, 8192u);
    EXPECT_EQ(arena.GetCommittedBytes(), 16384u);
    arena.FreeBlock(blocks[8]);
    EXPECT_EQ(arena.GetCommittedBytes(), 8192u);
    for (int i = 0; i < 7; ++i) arena.FreeBlock(blocks[i]);
    EXPECT_EQ(arena.GetRegionCount(), 1u);
    arena.FreeBlock(blocks[7]);
    EXPECT_EQ(arena.GetRegionCount(), 0u);
    EXPECT_EQ(arena.GetAllocatedBlocks(), 0u);
}

// Fresh blocks make the rest of their 32 KiB window resident in one go, and nothing further ahead.
TEST_F(KxUMemoryArenaTest, FreshBlocksPrefaultTheirWindowOnly) {
    KxUMemoryArena arena(4224, 8, 262144);
    const uint64_t page = KxUSysMemory::GetPageSize();
    void* top = arena.AllocBlock();
    ASSERT_NE(top, nullptr);
    const uintptr_t region = RegionOf(top, 262144);
    const uintptr_t window = uintptr_t(top) & ~uintptr_t(32767);
    const uintptr_t end = uintptr_t(top) + 4224;
    // The probe asks for a page the first block should already have made resident, so it adds
    // nothing the counts below would rule out.
    if (!KxUSysMemory::Prefault(reinterpret_cast<void*>(region), reinterpret_cast<void*>(window), page))
        GTEST_SKIP() << "no prefault here";
    const uintptr_t endPage = (end + page - 1) & ~(page - 1);
    EXPECT_EQ(ResidentPages(window, endPage), (endPage - window) / page);
    // The region's first system page is left out, because writing the headers has already touched
    // it.
    EXPECT_EQ(ResidentPages(region + page, window), 0u);
    // The first block below the window boundary prefaults the next window down.
    void* below = nullptr;
    // The top block starts at byte 257696 and the window at 229376; the loop ends with the block
    // at 228128, which straddles the boundary.
    while (uintptr_t(below = arena.AllocBlock()) >= window) {
    }
    EXPECT_EQ(ResidentPages(window - 32768, window), 32768 / page);
    EXPECT_EQ(ResidentPages(region + page, window - 32768), 0u);
    arena.Destroy();
}

// Size 100 has a stride of 104 and, with system pages of 4096 bytes, four pages of 157 blocks to a
// region. The 1001 blocks exceed those 628, so Destroy has more than one region to release.
TEST_F(KxUMemoryArenaTest, DestroyReleasesEveryRegion) {
    KxUMemoryArena arena(100, 8, 0);
    void* a = arena.AllocBlock();
    for (int i = 0; i < 1000; ++i) arena.AllocBlock();
    EXPECT_GT(arena.GetRegionCount(), 1u);
    arena.Destroy();
    EXPECT_EQ(arena.GetRegionCount(), 0u);
    EXPECT_EQ(arena.GetAllocatedBlocks(), 0u);
    EXPECT_FALSE(KxUSysMemory::Release(reinterpret_cast<void*>(RegionOf(a))));
}

TEST_F(KxUMemoryArenaTest, CheckFillReportsTheFirstMismatch) {
    uint8_t bytes[16];
    std::memset(bytes, 0xDD, sizeof bytes);
    EXPECT_TRUE(KxUMemoryArena::CheckFill(bytes, 8, 16, 0xDD));
    EXPECT_FALSE(KxUMemoryArena::RaisePendingReport());
    bytes[10] = 1;
    bytes[12] = 2;
    KxUSysError::SetHandler(PrintAndAnswer, -1, nullptr, -1);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(KxUMemoryArena::CheckFill(bytes, 8, 16, 0xDD));
    EXPECT_TRUE(KxUMemoryArena::RaisePendingReport());
    // Raising the report uses it up, so a second call finds nothing.
    EXPECT_FALSE(KxUMemoryArena::RaisePendingReport());
    const std::string out = testing::internal::GetCapturedStdout();
    KxUSysError::RemoveHandler(-1, nullptr, -1);
    EXPECT_NE(out.find("has value 1 at offset 8, expected dd|"), std::string::npos) << out;
    EXPECT_EQ(out.find("value 2"), std::string::npos) << out;
}

struct Damage {
    const char* name;
    void (*apply)(uintptr_t region, void* freed);
    const char* message;
};

// Copies 8 bytes, so a store at byte 40 sets the 4-byte used count and clears the fresh count
// behind it on a little-endian machine.
void Store(uintptr_t at, uint64_t value) {
    std::memcpy(reinterpret_cast<void*>(at), &value, sizeof value);
}

TEST(KxUMemoryArena, ChecksFindEachKindOfDamage) {
    // Offsets are those of a multi-page region: next at 0, previous at 8, freePages at 16,
    // uncommittedPages at 24, then page 0 with its free list at 32 and used at 40. Page 0 holds
    // (8160 - 16) / 8 = 1018 blocks, so a used count of 4000 is impossible.
    const Damage damages[] = {
        {"next", [](uintptr_t r, void*) { Store(r, r + 8); }, "has invalid next pointer"},
        {"previous", [](uintptr_t r, void*) { Store(r + 8, 0x1234); }, "has invalid prev pointer"},
        {"free pages", [](uintptr_t r, void*) { Store(r + 16, uint64_t(1) << 40); },
         "has invalid free pages mask"},
        {"uncommitted", [](uintptr_t r, void*) { Store(r + 24, uint64_t(1) << 40); },
         "has invalid uncommited pages mask 10000000000 (at most fe bits can be set)"},
        {"used", [](uintptr_t r, void*) { Store(r + 40, 4000); },
         ", size 8160, block size 8 has invalid used blocks 4000"},
        {"out of range", [](uintptr_t r, void*) { Store(r + 32, r + 8); }, "is out of range for page"},
        {"mid-block", [](uintptr_t r, void*) { Store(r + 32, r + 8180); }, "points into middle of block"},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Each damage gets its own process, so a broken arena or a pending report cannot affect
        // the next case.
        KxTestChildResult r = KxTestRunInChild([&] {
            KxUMemory::Init();
            KxUSysError::SetHandler(PrintAndAnswer, -1, nullptr, -1);
            KxUMemoryArena arena(8, 8, 0);
            void* blocks[3];
            for (void*& b : blocks) b = arena.AllocBlock();
            arena.FreeBlock(blocks[1]);
            // This must print 1, which shows that the failure after the damage comes from the
            // damage alone.
            std::printf("%d|", arena.CheckAll());
            d.apply(RegionOf(blocks[0]), blocks[1]);
            std::printf("%d|", arena.CheckAll());
            KxUMemoryArena::RaisePendingReport();
        });
        EXPECT_EQ(r.output.find("1|0|"), 0u) << r.output;
        EXPECT_NE(r.output.find(d.message), std::string::npos) << r.output;
    }
}

TEST(KxUMemoryArena, ACycleInTheFreeListEndsTheCheck) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        KxUMemoryArena arena(8, 8, 0);
        void* a = arena.AllocBlock();
        void* b = arena.AllocBlock();
        arena.FreeBlock(a);
        arena.FreeBlock(b);
        // b is the head of the list; make it point at itself.
        std::memcpy(b, &b, sizeof b);
        std::printf("%d", arena.CheckAll());
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.output, "1");
}

bool g_lift;
// Starts at 1, a value the handler would not store here, so the output shows that plain AllocBlock
// never asked it.
uint64_t g_askedSize = 1;

bool LiftRefusal(uint64_t size, uint32_t flags) {
    // The sum equals the stride of 16 only if the flags arrive as 0, so one number covers both
    // arguments.
    g_askedSize = size + flags;
    KxUSysMemory::SetFailReservationsForTesting(!g_lift);
    return g_lift;
}

TEST(KxUMemoryArena, AllocBlockRetryAsksTheHandlerWithTheStride) {
    // With lift 0 the handler declines and the retry ends with null. With lift 1 it lets
    // reservations succeed again and returns true, so the second attempt gets a block.
    for (int lift = 0; lift < 2; ++lift) {
        KxTestChildResult r = KxTestRunInChild([&] {
            KxUMemory::Init();
            KxUMemory::SetOutOfMemoryHandler(LiftRefusal);
            g_lift = lift;
            KxUSysMemory::SetFailReservationsForTesting(true);
            KxUMemoryArena arena(12, 4, 0);
            std::printf("%d %llu", arena.AllocBlock() != nullptr, (unsigned long long)g_askedSize);
            void* block = arena.AllocBlockRetry();
            std::printf(" %d %llu", block != nullptr, (unsigned long long)g_askedSize);
        });
        EXPECT_EQ(r.output, lift ? "0 1 1 16" : "0 1 0 16");
    }
}

}  // namespace

}  // namespace memory_arena_test
