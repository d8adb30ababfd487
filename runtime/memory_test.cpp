/*
 * Drives the memory manager through its public calls and compares returned pointers, byte
 * counters, size classes and raised messages with exact expectations. Tests on the fixture run in
 * the test process between Init and Terminate. Those that change the environment, install
 * handlers, refuse reservations or end in an abort run in a child process. Such a child prints its
 * findings to stdout, and the parent compares that text and, where it matters, the signal.
 * Environment variables and switch calls therefore come before Init inside the child, and a block
 * goes back with the size and alignment it currently has.
 */
#include "runtime/memory.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "runtime/memory_arena.h"
#include "runtime/sys_error.h"
#include "runtime/sys_memory.h"
#include "testing/child_process.h"

namespace memory_test {

namespace {

// Offset and the region masks below subtract one from this to get a bit mask, so it has to stay a
// power of two. RoundedSizesFollowTheClasses holds it against the manager's own GetAllocationUnit.
constexpr uint64_t kGranularity = 65536;

// Cuts each UTF-16 unit down to one char, which keeps ASCII text and mangles the rest. A null text
// gives an empty string.
std::string Narrow(const char16_t* text) {
    std::string s;
    for (; text && *text; ++text) s += char(*text);
    return s;
}

// Prints every raised message as "[severity component] text|" as it passes the pre-hook.
int32_t PrintRaised(int32_t severity, KxUComponent* component, int32_t, void*, const char16_t* message) {
    std::printf("[%d %s] %s|", severity, component ? component->name : "-", Narrow(message).c_str());
    // The process may abort as soon as this hook returns, and abort need not write out buffered
    // stdio. Without the flush the message, and whatever the child printed before it, could be
    // lost.
    std::fflush(stdout);
    // Zero leaves the message unanswered: with this hook alone, the overrun below still ends in
    // SIGABRT.
    return 0;
}

// A non-zero answer lets the child go on after a severity 0 message such as a damaged block. An
// oversized request aborts in spite of it.
int32_t Answer(int32_t, KxUComponent*, int32_t, void*, const char16_t*) {
    return 1;
}

// Answers, and allocates and frees on the way, as a logging handler would.
int32_t AnswerAndAllocate(int32_t, KxUComponent*, int32_t, void*, const char16_t*) {
    // Enters the manager again from inside a report. The memory lock is not recursive, so this
    // would hang if the message were raised while the lock is held.
    void* p = KxUMemory::Alloc(100, 8, 0);
    KxUMemory::Free(p, 100, 8);
    return 1;
}

// Init with the pre-hook in place, so that the messages of Init itself are printed.
void InitPrinting(KxUErrorHandler handler = nullptr) {
    // The order matters: the hook goes in after the error system is set up and before
    // KxUMemory::Init, whose message about the medium arenas would otherwise pass unprinted.
    KxUSysError::Init();
    KxUSysError::SetPreHook(PrintRaised);
    if (handler) KxUSysError::SetHandler(handler, -1, nullptr, -1);
    KxUMemory::Init();
}

// The bytes of an arena block beyond its size are poisoned in sanitizer builds; tests that look at
// the fill patterns there, or simulate an overrun, open them first.
void Unpoison(void* p, size_t n) {
    // Expands to nothing that touches the memory in builds without AddressSanitizer, so callers
    // need no condition of their own.
    ASAN_UNPOISON_MEMORY_REGION(p, n);
}

// Distance of p from the start of its region, 0 for a region-aligned pointer. The region size must
// be a power of two for the mask to work.
uintptr_t Offset(const void* p, uint64_t region) {
    return uintptr_t(p) & (region - 1);
}

// Terminate refuses while blocks are out, so a test on this fixture has to free what it allocates
// before it ends.
class KxUMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { KxUMemory::Init(); }
    void TearDown() override { KxUMemory::Terminate(); }
};

// Pairs of requested and rounded size, chosen at the edges of the classes. A request of 0 counts
// as the smallest block, 4. Past 32720 the result is a multiple of the granularity: 32721 gives
// 65536, and 100000 gives 2 * 65536 = 131072.
TEST_F(KxUMemoryTest, RoundedSizesFollowTheClasses) {
    const size_t cases[][2] = {
        {0, 4},         {1, 4},         {4, 4},          {5, 8},         {300, 512},     {512, 512},
        {513, 1016},    {600, 1016},    {1000, 1016},    {1017, 2032},   {2033, 4064},   {4065, 8128},
        {8129, 16256},  {16256, 16256}, {16257, 32720},  {20000, 32720}, {32720, 32720}, {32721, 65536},
        {40000, 65536}, {65536, 65536}, {100000, 131072}};
    for (const auto& c : cases) EXPECT_EQ(KxUMemory::GetRoundedSize(c[0]), c[1]) << c[0];
    // The largest size served by the small and medium arenas together. It drops to 512 when the
    // medium arenas are disabled, as a later test shows.
    EXPECT_EQ(KxUMemory::GetArenaLimit(), 16256u);
    EXPECT_EQ(KxUMemory::GetSmallLimit(), 512u);
    EXPECT_EQ(KxUMemory::GetAllocationUnit(), kGranularity);
}

TEST_F(KxUMemoryTest, EachSizeComesFromItsSource) {
    struct Case {
        size_t size;
        uint32_t alignment;
        uint64_t arenaBytes;   // what the arena counter rises by
        size_t countedAs;      // GetBlockCount of this size rises by one (0: no arena)
        uint64_t regionBytes;  // what the region counter rises by
        bool malloc;           // malloc bytes rise
    };
    // The rows sit on both sides of each change of source. Alignment takes part in the choice: 12
    // bytes take 12 at alignment 1 but 16 at alignment 8. Sizes 513 and 520 look up each other's
    // block count to show that they share one class. 32721 is too big for an arena and no multiple
    // of 65536, so it goes to the heap, while 9 << 20 is 144 granules and goes to the system.
    const Case cases[] = {
        {1, 1, 4, 4, 0, false},
        {4, 1, 4, 4, 0, false},
        {5, 8, 8, 8, 0, false},
        {12, 1, 12, 12, 0, false},
        {12, 8, 16, 16, 0, false},
        {513, 8, 520, 520, 0, false},
        {520, 8, 520, 513, 0, false},
        {32720, 8, 32720, 32720, 0, false},
        {32721, 8, 0, 0, 0, true},
        {65536, 8, 0, 0, 65536, false},
        {9 << 20, 8, 0, 0, 9 << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Counters are compared as differences from here, so the test does not depend on what was
        // allocated before it.
        const uint64_t arena = KxUMemory::GetArenaBytes(), heap = KxUMemory::GetMallocBytes();
        const uint64_t region = KxUMemory::GetRegionBytes();
        const uint64_t count = c.countedAs ? KxUMemory::GetBlockCount(c.countedAs) : 0;
        void* p = KxUMemory::Alloc(c.size, c.alignment, 0);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x5A, c.size);
        EXPECT_EQ(KxUMemory::GetArenaBytes() - arena, c.arenaBytes);
        EXPECT_EQ(KxUMemory::GetRegionBytes() - region, c.regionBytes);
        // The heap counter is only required to rise, since its exact step is not part of the
        // expectation. The arena and region steps are checked to the byte.
        EXPECT_EQ(KxUMemory::GetMallocBytes() > heap, c.malloc);
        if (c.countedAs) {
            EXPECT_EQ(KxUMemory::GetBlockCount(c.countedAs), count + 1);
        }
        if (c.regionBytes) {
            // A block from the system starts on a granularity boundary, which is what tells it
            // apart from a heap block standing in for one.
            EXPECT_EQ(Offset(p, kGranularity), 0u);
        }
        KxUMemory::Free(p, c.size, c.alignment);
        EXPECT_EQ(KxUMemory::GetArenaBytes(), arena);
        EXPECT_EQ(KxUMemory::GetMallocBytes(), heap);
        EXPECT_EQ(KxUMemory::GetRegionBytes(), region);
    }
}

// Walks one block through arena, heap and back to an arena. Sizes 513 and 520 share the 520 class,
// and 5 and 8 share the 8 class, so those calls must return the same pointer in both directions.
TEST_F(KxUMemoryTest, ReallocKeepsTheBlockWithinAClassAndCopiesAcross) {
    void* p = KxUMemory::Alloc(513, 8, 0);
    EXPECT_EQ(KxUMemory::Realloc(p, 513, 520, 8), p);
    EXPECT_EQ(KxUMemory::Realloc(p, 520, 513, 8), p);
    void* q = KxUMemory::Alloc(5, 4, 0);
    EXPECT_EQ(KxUMemory::Realloc(q, 5, 8, 4), q);

    std::memset(p, 0x33, 513);
    void* grown = KxUMemory::Realloc(p, 513, 40000, 8);
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, p);
    for (size_t i = 0; i < 513; ++i) ASSERT_EQ(static_cast<uint8_t*>(grown)[i], 0x33) << i;
    void* heap = KxUMemory::Realloc(grown, 40000, 50000, 8);
    ASSERT_NE(heap, nullptr);
    // Index 512 is the last of the 513 bytes written at the start, so it shows that the contents
    // survived the second Realloc too.
    EXPECT_EQ(static_cast<uint8_t*>(heap)[512], 0x33);
    void* shrunk = KxUMemory::Realloc(heap, 50000, 100, 8);
    EXPECT_EQ(static_cast<uint8_t*>(shrunk)[99], 0x33);
    // A new size of 0 frees the block and returns null. The zero total at the end of the test
    // proves that the block really went back.
    EXPECT_EQ(KxUMemory::Realloc(shrunk, 100, 0, 8), nullptr);
    // A null block with old size 0 makes Realloc a plain allocation.
    void* fresh = KxUMemory::Realloc(nullptr, 0, 24, 8);
    EXPECT_NE(fresh, nullptr);
    KxUMemory::Free(fresh, 24, 8);
    // q was allocated with 5 bytes but resized to 8 in place, so 8 is the size to free it with.
    KxUMemory::Free(q, 8, 4);
    EXPECT_EQ(KxUMemory::GetAllocatedBytes(), 0u);
}

// The capacity is both input and output: it holds the old size on entry and the full class size on
// return. 600 gives 1016, and asking for 1017, one more than that, moves up to 2032. The block is
// then freed with the stored capacity, not with the size last asked for.
TEST_F(KxUMemoryTest, ReallocRoundedStoresTheCapacity) {
    size_t capacity = 0;
    void* p = KxUMemory::ReallocRounded(nullptr, &capacity, 600, 8);
    EXPECT_EQ(capacity, 1016u);
    p = KxUMemory::ReallocRounded(p, &capacity, 1017, 8);
    EXPECT_EQ(capacity, 2032u);
    KxUMemory::Free(p, capacity, 8);
}

TEST(KxUMemory, InitReportsTheMediumArenas) {
    KxTestChildResult r = KxTestRunInChild([] {
        InitPrinting();
        KxUMemory::Terminate();
    });
    // The comparison is for the whole text, so it also shows that Terminate raises nothing when no
    // block is out.
    EXPECT_EQ(r.output, "[5 KxUMemory] Created 131 medium block allocators\n|");
}

TEST(KxUMemory, WithoutMediumArenasTheRegionArenasServe) {
    KxTestChildResult r = KxTestRunInChild([] {
        // Has to be set before Init, which decides there whether the medium arenas are created.
        setenv("VQ_DISABLE_MEDIUM_BLOCK_ALLOCATORS", "1", 1);
        InitPrinting();
        std::printf("limit %zu:", KxUMemory::GetArenaLimit());
        // From the second probe on, each size is one more than the previous result, so the list
        // walks the region arena classes: 1017 gives 2040, 2041 gives 4048, and so on up to 32720.
        // With medium arenas 1017 would give 2032 instead.
        for (size_t s : {600, 1017, 2041, 4049, 8145, 16337})
            std::printf(" %zu", KxUMemory::GetRoundedSize(s));
        // 2040 fills its class exactly, so the arena counter has to show 2040 with nothing added
        // for rounding.
        void* p = KxUMemory::Alloc(2040, 8, 0);
        std::printf(" arena %llu", (unsigned long long)KxUMemory::GetArenaBytes());
        KxUMemory::Free(p, 2040, 8);
        KxUMemory::Terminate();
    });
    // The text starts with the limit and not with a message, because no medium arenas were created
    // and Init had nothing to announce.
    EXPECT_EQ(r.output, "limit 512: 1016 2040 4048 8144 16336 32720 arena 2040");

    KxTestChildResult off = KxTestRunInChild([] {
        // The value "0" counts as not set, so the medium arenas are created and the limit is back
        // at 16256.
        setenv("VQ_DISABLE_MEDIUM_BLOCK_ALLOCATORS", "0", 1);
        InitPrinting();
        std::printf("limit %zu", KxUMemory::GetArenaLimit());
    });
    EXPECT_EQ(off.output, "[5 KxUMemory] Created 131 medium block allocators\n|limit 16256");
}

TEST(KxUMemory, SwitchesReadTheEnvironmentUnlessSetByCall) {
    struct Case {
        const char* value;  // none: unset
        int32_t on;
    };
    // 102400 characters, to show that a value of great length is still read as on.
    static const std::string huge(100 * 1024, '1');
    // The text is not parsed as a number or a word: "00" and "no" switch on just as "1" does,
    // while "0" leaves the switch off.
    const Case cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"00", 1}, {"no", 1}, {huge.c_str(), 1}};
    for (const Case& c : cases) {
        KxTestChildResult r = KxTestRunInChild([&] {
            if (c.value) setenv("VQ_SCRUB_MEMORY", c.value, 1);
            if (c.value) setenv("VQ_CHECK_MEMORY", c.value, 1);
            // Set before Init, this must win over VQ_CHECK_MEMORY, and it must come back as 7, not
            // reduced to 1.
            KxUMemory::SetCheckMemory(7);
            KxUMemory::Init();
            std::printf("%d %d", KxUMemory::GetScrubMemory(), KxUMemory::GetCheckMemory());
        });
        // The failure text names the length of the value, because printing the huge one would
        // flood the log. Unset values are kept away from strlen, which must not get a null
        // pointer.
        EXPECT_EQ(r.output, std::to_string(c.on) + " 7") << (c.value ? std::strlen(c.value) : 0);
    }
}

TEST(KxUMemory, ForceMallocSendsEverythingToTheHeap) {
    KxTestChildResult r = KxTestRunInChild([] {
        setenv("VQ_FORCE_MALLOC", "1", 1);
        KxUMemory::Init();
        // Eight bytes would normally come from an arena, so an arena count of 0 together with a
        // risen heap count shows that the switch took effect.
        void* p = KxUMemory::Alloc(8, 8, 0);
        std::printf("%d %d %d", KxUMemory::GetForceMalloc(), KxUMemory::GetArenaBytes() == 0,
                    KxUMemory::GetMallocBytes() >= 8);
        // Realloc has to stay on the heap as well. If it or the Free after it took the arena path,
        // the heap count would not return to 0.
        p = KxUMemory::Realloc(p, 8, 5000, 8);
        KxUMemory::Free(p, 5000, 8);
        std::printf(" %d", KxUMemory::GetMallocBytes() == 0);
    });
    EXPECT_EQ(r.output, "1 1 1 1");

    KxTestChildResult byCall = KxTestRunInChild([] {
        setenv("VQ_FORCE_MALLOC", "1", 1);
        // A call made before Init beats the environment even when it switches off: the block lands
        // in an arena, which then counts 8 bytes.
        KxUMemory::SetForceMalloc(0);
        KxUMemory::Init();
        void* p = KxUMemory::Alloc(8, 8, 0);
        std::printf("%d %llu", KxUMemory::GetForceMalloc(), (unsigned long long)KxUMemory::GetArenaBytes());
        KxUMemory::Free(p, 8, 8);
    });
    EXPECT_EQ(byCall.output, "0 8");
}

// Fills exactly one region of the 8-byte arena, then empties one page and afterwards the rest,
// watching when memory goes back to the system. Arena details that the public calls do not show
// are read from the addresses.
TEST(KxUMemory, EightByteArenaFillsPagesFromTheTop) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        // A region has eight pages of 8192 bytes. The first also carries the region header, 32
        // bytes, before its 16-byte page header, leaving (8192 - 48) / 8 = 1018 blocks. The other
        // seven hold (8192 - 16) / 8 = 1022 each, which makes 8172 blocks in all.
        const size_t perRegion = 1018 + 7 * 1022;
        static void* blocks[perRegion];
        for (size_t i = 0; i < perRegion; ++i) blocks[i] = KxUMemory::Alloc(8, 8, 0);
        const uintptr_t region = uintptr_t(blocks[0]) & ~(kGranularity - 1);
        bool oneRegion = true, pagesInOrder = true;
        for (size_t i = 0; i < perRegion; ++i) {
            oneRegion &= (uintptr_t(blocks[i]) & ~(kGranularity - 1)) == region;
            // Page expected for the i-th block if the pages are used up in order: 1017 is the last
            // on page 0, 1018 the first on page 1, and 2040 the first on page 2.
            const size_t page = i < 1018 ? 0 : 1 + (i - 1018) / 1022;
            pagesInOrder &= (uintptr_t(blocks[i]) - region) / 8192 == page;
        }
        // Blocks are handed out from the top of a page downwards, so the first one of page 0 lies
        // at 8192 - 8 = 8184 and the first one of page 1 at 16384 - 8 = 16376.
        std::printf("first %zu page1 %zu one %d order %d", size_t(uintptr_t(blocks[0]) - region),
                    size_t(uintptr_t(blocks[1018]) - region), oneRegion, pagesInOrder);
        const uint64_t committed = KxUMemory::GetCommittedBytes(8);
        const uint64_t reserved = KxUMemory::GetReservedBytes(8);
        const size_t page3 = 1018 + 2 * 1022;
        // Empties one page in the middle, blocks 3062 to 4083, while its neighbours stay full. The
        // page's 8192 bytes must be decommitted at once, although the region is still in use.
        for (size_t i = page3; i < page3 + 1022; ++i) KxUMemory::Free(blocks[i], 8, 8);
        // The difference is cast to a signed type, so a counter that rose instead of falling
        // prints as a negative number.
        std::printf(" committed %lld", (long long)(committed - KxUMemory::GetCommittedBytes(8)));
        for (size_t i = 0; i < perRegion; ++i) {
            // Skips the page freed above, since freeing its blocks again would be a double free.
            // With the last block gone, the whole region of 65536 bytes has to be given back.
            if (i < page3 || i >= page3 + 1022) KxUMemory::Free(blocks[i], 8, 8);
        }
        std::printf(" reserved %lld count %llu", (long long)(reserved - KxUMemory::GetReservedBytes(8)),
                    (unsigned long long)KxUMemory::GetBlockCount(8));
        std::printf(" region %llu", (unsigned long long)KxUMemory::GetRegionSizeFor(8));
    });
    EXPECT_EQ(r.output,
              "first 8184 page1 16376 one 1 order 1 committed 8192 reserved 65536 count 0 region 65536");
}

// The child prints what the pre-hook saw and whether it went on after the damaged free.
KxTestChildResult OverrunOneByte(KxUErrorHandler handler) {
    // Runs the overrun with scrubbing and checking on. A null handler leaves the message
    // unanswered, so the child ends inside Free. With a handler that answers, it gets as far as
    // the last print.
    return KxTestRunInChild([handler] {
        setenv("VQ_SCRUB_MEMORY", "1", 1);
        setenv("VQ_CHECK_MEMORY", "1", 1);
        KxUSysError::Init();
        KxUMemory::Init();
        // Installed after Init this time, so the message about the medium arenas is not printed
        // and the fill pattern comes first in the output.
        KxUSysError::SetPreHook(PrintRaised);
        if (handler) KxUSysError::SetHandler(handler, -1, nullptr, -1);
        uint8_t* p = static_cast<uint8_t*>(KxUMemory::Alloc(12, 1, 0));
        // The loop below reads 16 bytes and the overrun writes at index 12, both beyond the 12
        // bytes that were asked for.
        Unpoison(p, 16);
        std::string fill;
        for (int i = 0; i < 16; ++i) fill += std::to_string(p[i]) + ",";
        std::printf("%s|", fill.c_str());
        // One byte past the requested size. It held 253, so the 0 is a visible change, which Free
        // finds when it checks the block.
        p[12] = 0;
        KxUMemory::Free(p, 12, 1);
        // The damaged block is still taken back once the message is answered, so the arena count
        // is 0 here. That also covers the block which AnswerAndAllocate took and freed.
        std::printf("went on %llu", (unsigned long long)KxUMemory::GetArenaBytes());
    });
}

TEST(KxUMemory, ScrubFillsAndCheckFindsAnOverrun) {
    // Twelve bytes of 205 for the requested part, then four of 253 behind it. 253 is fd in
    // hexadecimal, the form in which the message names the expected value.
    const std::string fill = "205,205,205,205,205,205,205,205,205,205,205,205,253,253,253,253,|";
    KxTestChildResult unanswered = OverrunOneByte(nullptr);
    EXPECT_EQ(unanswered.signal, SIGABRT);
    EXPECT_EQ(unanswered.output.find(fill), 0u) << unanswered.output;
    EXPECT_NE(unanswered.output.find("has value 0 at offset 12, expected fd|"), std::string::npos);
    EXPECT_NE(unanswered.output.find("[0 KxUMemory] Memory block at "), std::string::npos);
    EXPECT_EQ(unanswered.output.find("went on"), std::string::npos);

    KxTestChildResult answered = OverrunOneByte(AnswerAndAllocate);
    EXPECT_TRUE(answered.exited);
    // The two pieces are searched for as one text, so no further message may come between the
    // report and the child going on.
    EXPECT_NE(answered.output.find("expected fd|went on 0"), std::string::npos) << answered.output;
}

TEST(KxUMemory, DamagedPageHeaderFailsTheCheckAndIsAvoided) {
    KxTestChildResult r = KxTestRunInChild([] {
        setenv("VQ_CHECK_MEMORY", "1", 1);
        KxUSysError::Init();
        // The damage is reported with severity 0, which would end the child if nothing answered.
        KxUSysError::SetHandler(Answer, -1, nullptr, -1);
        KxUMemory::Init();
        std::printf("%d ", KxUMemory::CheckAll());
        void* a = KxUMemory::Alloc(8, 8, 0);
        void* b = KxUMemory::Alloc(8, 8, 0);
        // Rounds the address of the block down to the start of its region, from which the headers
        // can be reached.
        const uintptr_t region = uintptr_t(a) & ~(kGranularity - 1);
        // Page 0's header follows the region header; its used count at offset 8.
        uint32_t bad = 5000;
        // 32 skips the region header and 8 leads to the used count. The value 5000 cannot be true,
        // as the first page holds 1018 blocks of 8 bytes.
        std::memcpy(reinterpret_cast<void*>(region + 32 + 8), &bad, 4);
        KxUSysError::SetPreHook(PrintRaised);
        std::printf("%d|", KxUMemory::CheckAll());
        // With checking on, the allocation must notice the damaged page and take its block from
        // another region, even though the first one has plenty of room.
        void* c = KxUMemory::Alloc(8, 8, 0);
        std::printf("elsewhere %d|", (uintptr_t(c) & ~(kGranularity - 1)) != region);
        KxUMemory::Free(b, 8, 8);
        // The Free of b was refused, so a, b and c are still counted: three blocks of 8 bytes make
        // 24.
        std::printf("kept %llu", (unsigned long long)KxUMemory::GetArenaBytes());
    });
    EXPECT_TRUE(r.exited);
    EXPECT_NE(r.output.find("1 [0 KxUMemory] Memory Page "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(", size 8160, block size 8 has invalid used blocks 5000\n|0|"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("elsewhere 1|"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("which is not in arena "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("kept 24"), std::string::npos) << r.output;
}

// Records the arguments of the latest call to the out-of-memory handler and how many calls there
// were. The tests set and read it inside the child.
struct Asked {
    uint64_t size;
    uint32_t flags;
    int calls;
};
Asked g_asked;

bool Decline(uint64_t size, uint32_t flags) {
    // The braces are evaluated before the assignment, so the old call count is read first and
    // carried on.
    g_asked = {size, flags, g_asked.calls + 1};
    // False tells the manager not to try again, so it goes on to its fallback or fails.
    return false;
}

TEST(KxUMemory, RefusedReservationsFallBackToTheHeap) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        KxUMemory::SetOutOfMemoryHandler(Decline);
        // Makes reservations from the system fail from here on, which imitates exhausted address
        // space without using any up.
        KxUSysMemory::SetFailReservationsForTesting(true);
        const uint64_t heap = KxUMemory::GetMallocBytes();
        uint8_t* p = static_cast<uint8_t*>(KxUMemory::Alloc(65536, 8, 0));
        std::printf("asked %llu %u|", (unsigned long long)g_asked.size, g_asked.flags);
        // The fallback block comes from the heap and is not region-aligned. The byte in front of
        // it holds its offset from the start of the heap allocation, here 8, and Free needs it to
        // find that start again. The heap count therefore rises by more than the 65536 requested.
        std::printf("aligned %d offset %d rose %d|", Offset(p, kGranularity) == 0, p[-1],
                    KxUMemory::GetMallocBytes() > heap + 65536);
        std::memset(p, 1, 65536);
        KxUMemory::Free(p, 65536, 8);
        std::printf("back %d|", KxUMemory::GetMallocBytes() == heap);
        // The size is beyond the limit that a call with flags 0 accepts, yet with flags 1 it is
        // served, here again by the heap fallback.
        void* big = KxUMemory::Alloc(0x80000000ull, 8, 1);
        KxUMemory::Free(big, 0x80000000ull, 8);
        std::printf("big %d %d|", big != nullptr, KxUMemory::GetMallocBytes() == heap);
        // An arena without a region cannot get one either.
        g_asked = {};
        // An arena request has no heap fallback: once the handler declines, Alloc returns null.
        // The handler sees the requested 200 and the caller's flags, not the rounded class size.
        const bool none = KxUMemory::Alloc(200, 8, 3) == nullptr;
        std::printf("arena %d asked %llu %u", none, (unsigned long long)g_asked.size, g_asked.flags);
    });
    EXPECT_EQ(r.output, "asked 65536 1|aligned 0 offset 8 rose 1|back 1|big 1 1|arena 1 asked 200 3");
}

// Free and Realloc take no flags, so they cannot be told that a block was allocated past the usual
// size limit. They have to accept its old size as it is, and the total must end at 0.
TEST(KxUMemory, LargeBlocksWithFlagsFreeAndReallocWithoutAborting) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        void* big = KxUMemory::Alloc(0x80000000ull, 8, 1);
        std::printf("%d ", Offset(big, kGranularity) == 0);
        void* smaller = KxUMemory::Realloc(big, 0x80000000ull, 4096, 8);
        std::printf("%d ", smaller != nullptr);
        KxUMemory::Free(smaller, 4096, 8);
        std::printf("%llu", (unsigned long long)KxUMemory::GetAllocatedBytes());
    });
    EXPECT_EQ(r.output, "1 1 0");
}

TEST(KxUMemory, OversizedRequestsAbortWhateverTheHandlerSays) {
    // One above 0x7FF00000, and 2146435073 in decimal, as the expected message has it.
    const size_t tooBig = 0x7FF00001;
    for (int realloc = 0; realloc < 2; ++realloc) {
        KxTestChildResult r = KxTestRunInChild([&] {
            InitPrinting(Answer);
            if (realloc) {
                // Realloc gets a valid small block, so the new size is the only thing wrong with
                // the call.
                void* p = KxUMemory::Alloc(16, 8, 0);
                KxUMemory::Realloc(p, 16, tooBig, 8);
            } else {
                KxUMemory::Alloc(tooBig, 8, 0);
            }
            std::printf("returned");
        });
        // The child dies although Answer returned 1: for this message the answer cannot let the
        // call go on.
        EXPECT_EQ(r.signal, SIGABRT);
        EXPECT_NE(r.output.find("[0 KxUMemory] KxUMemory: Bad size 2146435073\n|"), std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("returned"), std::string::npos);
    }
}

TEST(KxUMemory, ForeignAndDamagedLargeBlocksAreNotFreed) {
    KxTestChildResult r = KxTestRunInChild([] {
        setenv("VQ_CHECK_MEMORY", "1", 1);
        InitPrinting(Answer);
        char* raw = static_cast<char*>(KxUMemory::MallocTracked(256, 0));
        // Moves 32 bytes into the heap allocation, so that the byte in front of block is still
        // owned memory and can be written.
        char* block = raw + 32;
        // A false offset: a genuine fallback block carries 8 here, as the refused reservation test
        // shows.
        block[-1] = 5;
        const uint64_t heap = KxUMemory::GetMallocBytes();
        // The size makes Free treat the pointer as a large block. It is not region-aligned and its
        // offset byte is invalid, so Free reports it and leaves the heap count alone.
        KxUMemory::Free(block, 65536, 8);
        std::printf("heap %d|", KxUMemory::GetMallocBytes() == heap);
        // The allocation itself is intact and goes back through the pointer that MallocTracked
        // returned.
        KxUMemory::FreeMalloc(raw);

        // An arena separate from the manager's own for the same block size. Free looks in the
        // manager's arena, does not find the block there, and must change neither arena's count.
        KxUMemoryArena own(8, 8, 0);
        void* foreign = own.AllocBlock();
        const uint64_t arena = KxUMemory::GetArenaBytes();
        KxUMemory::Free(foreign, 8, 8);
        std::printf("arena %d %llu|", KxUMemory::GetArenaBytes() == arena,
                    (unsigned long long)own.GetAllocatedBlocks());
        // The refused Free left the block in use, so it goes back to its real owner before that
        // arena is destroyed.
        own.FreeBlock(foreign);
        own.Destroy();
    });
    EXPECT_NE(r.output.find("[0 KxUMemory] Dealloc: Large Block "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(" not region aligned and has invalid offset 5|heap 1|"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("[0 KxUMemory] Dealloc: Block "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("which is not in arena "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("|arena 1 1|"), std::string::npos) << r.output;
}

TEST(KxUMemory, TerminateRefusesWhileBlocksAreOut) {
    KxTestChildResult r = KxTestRunInChild([] {
        InitPrinting();
        void* p = KxUMemory::Alloc(24, 8, 0);
        // One block is still out, so this raises a message and keeps the arenas, although
        // IsInitialised reports 0 afterwards.
        KxUMemory::Terminate();
        std::printf("init %d|", KxUMemory::IsInitialised());
        // Works between the refused Terminate and the next Init, because the arena holding the
        // block was kept.
        KxUMemory::Free(p, 24, 8);
        KxUMemory::Init();
        std::printf("again|");
        p = KxUMemory::Alloc(24, 8, 0);
        KxUMemory::Free(p, 24, 8);
        KxUMemory::Terminate();
        std::printf("done %d %d", KxUMemory::IsInitialised(), KxUSysMemory::IsInitialised());
    });
    // The message about the medium arenas appears once although Init ran twice: the second Init
    // finds the arenas still there. The last Terminate has no blocks out and also shuts down the
    // system layer.
    EXPECT_EQ(r.output,
              "[5 KxUMemory] Created 131 medium block allocators\n|"
              "[1 KxUMemory] 24 arena bytes still allocated at KxUMemory::Terminate. Not terminating.|"
              "init 0|again|done 0 0");
}

// What FreeAndRetry is to answer, and how often it has been asked.
bool g_retry;
int g_calls;

// Lifts the refusal, as a handler that frees memory would, and lets the manager try again.
bool FreeAndRetry(uint64_t, uint32_t) {
    ++g_calls;
    // Comes before the answer: with the refusal still in place, the repeated attempt would fail as
    // well.
    KxUSysMemory::SetFailReservationsForTesting(false);
    return g_retry;
}

TEST(KxUMemory, OutOfMemoryHandlerRetries) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        // SetOutOfMemoryHandler returns the handler it replaces, null the first time. The last
        // line of the child relies on the same rule to get FreeAndRetry back.
        std::printf("%d|", KxUMemory::SetOutOfMemoryHandler(FreeAndRetry) == nullptr);
        g_retry = true;
        KxUSysMemory::SetFailReservationsForTesting(true);
        void* p = KxUMemory::Alloc(300, 8, 0);
        std::printf("%d %d|", p != nullptr, g_calls);
        // The handler switched the refusal off during the first request, so it has to be switched
        // on again for the second.
        KxUSysMemory::SetFailReservationsForTesting(true);
        void* q = KxUMemory::Alloc(65536, 8, 0);
        // An aligned block shows that the retry got a real region. A fallback to the heap would
        // have an offset.
        std::printf("%d %d|", Offset(q, kGranularity) == 0, g_calls);
        KxUMemory::Free(q, 65536, 8);
        KxUMemory::Free(p, 300, 8);
        std::printf("%d", KxUMemory::SetOutOfMemoryHandler(nullptr) == FreeAndRetry);
    });
    EXPECT_EQ(r.output, "1|1 1|1 2|1");
}

// g++ and clang announce AddressSanitizer differently.
#if defined(__SANITIZE_ADDRESS__)
#define KX_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test stands in an #if of its own, because a preprocessor without __has_feature
// cannot parse its call even behind a defined() check on the same line.
#define KX_TEST_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(KX_TEST_ADDRESS_SANITIZER)
// Bytes between the requested size and the end of the block are poisoned, so a write at index 12
// of a 12-byte block must stop the program, while index 11 is still fine.
TEST(KxUMemory, SanitizerSeesAnOverrunIntoThePadding) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        // Volatile keeps the compiler from dropping stores whose results are not read.
        volatile uint8_t* p = static_cast<uint8_t*>(KxUMemory::Alloc(12, 1, 0));
        p[11] = 1;
        std::printf("inside|");
        // The sanitizer ends the process at the next store, and buffered text might not be written
        // then.
        std::fflush(stdout);
        p[12] = 1;
        std::printf("past");
    });
    EXPECT_NE(r.output.find("inside|"), std::string::npos);
    EXPECT_NE(r.output.find("ERROR: AddressSanitizer"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("past"), std::string::npos);
}
#else
// Left out of sanitizer builds, where AddressSanitizer brings its own operator new.
TEST(KxUMemory, FailedNewAsksTheHandlerAndThrows) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        KxUMemory::SetOutOfMemoryHandler(Decline);
        try {
            // No system can provide 2 to the power of 62 bytes. Being volatile, the size is
            // unknown to the compiler, and the volatile sink keeps it from removing the unused
            // allocation.
            volatile size_t huge = size_t(1) << 62;
            static void* volatile sink;
            sink = ::operator new(huge);
            ::operator delete(sink);
        } catch (const std::bad_alloc&) {
            std::printf("threw ");
        }
        // The handler is asked once, with size and flags both 0: it is not told how much operator
        // new wanted. Since it declines, the exception follows.
        std::printf("%d %llu %u", g_asked.calls, (unsigned long long)g_asked.size, g_asked.flags);
    });
    EXPECT_EQ(r.output, "threw 1 0 0");
}
#endif

// A usage callback with a constant result, so that its share of the total can be predicted.
uint64_t ThousandBytes() {
    return 1000;
}

TEST_F(KxUMemoryTest, StatisticsAddUp) {
    const uint64_t base = KxUMemory::GetTotalAllocated();
    KxUMemory::AddExternalBytes(300);
    EXPECT_EQ(KxUMemory::GetExternalBytes(), 300u);
    EXPECT_TRUE(KxUMemory::AddUsageCallback(ThousandBytes));
    void* p = KxUMemory::Alloc(100, 8, 0);
    // The total combines the external bytes, the callback's 1000 and the arena block, which counts
    // as 104 because 100 is rounded up to a multiple of 8.
    EXPECT_EQ(KxUMemory::GetTotalAllocated(), base + 300 + 1000 + 104);
    EXPECT_TRUE(KxUMemory::RemoveUsageCallback(ThousandBytes));
    // Removing a callback that is no longer registered reports false and changes nothing in the
    // total checked below.
    EXPECT_FALSE(KxUMemory::RemoveUsageCallback(ThousandBytes));
    KxUMemory::SubtractExternalBytes(300);
    EXPECT_EQ(KxUMemory::GetTotalAllocated(), base + 104);
    KxUMemory::Free(p, 100, 8);

    // Where a smaller step would waste too much of a region, the medium classes split finer.
    const size_t next[][2] = {{100, 104},     {511, 515},     {512, 520},     {520, 528},   {528, 536},
                              {1000, 1016},   {1016, 1056},   {4064, 4224},   {8128, 8448}, {15360, 16256},
                              {16000, 16256}, {16256, 32720}, {20000, 32720}, {32720, 0}};
    // Small sizes step by 4 from the size given, not from its class: 511 leads to 515. Above 512
    // the medium classes follow, then the region arena's 32720, and 0 ends the walk, which is what
    // a loop over the classes stops on.
    for (const auto& c : next) EXPECT_EQ(KxUMemory::GetNextSizeClass(c[0]), c[1]) << c[0];
    EXPECT_EQ(KxUMemory::GetRegionSizeFor(520), 65536u);
    EXPECT_EQ(KxUMemory::GetRegionSizeFor(4224), 131072u);
    EXPECT_EQ(KxUMemory::GetRegionSizeFor(8448), 262144u);
    // 40000 is beyond the largest arena block, so no region size belongs to it.
    EXPECT_EQ(KxUMemory::GetRegionSizeFor(40000), 0u);
    EXPECT_EQ(KxUMemory::GetPageSize(), KxUSysMemory::GetPageSize());
    EXPECT_TRUE(KxUMemory::CheckAll());
}

TEST_F(KxUMemoryTest, PeakBytesKeepTheHighWaterMarkUntilReset) {
    const uint64_t base = KxUMemory::ResetPeakAllocatedBytes();
    EXPECT_EQ(base, KxUMemory::GetAllocatedBytes());
    EXPECT_EQ(KxUMemory::GetPeakAllocatedBytes(), base);
    // One block from each source: an arena, the C heap, the system.
    struct Case {
        const char* name;
        size_t size;
    };
    // 70000 is larger than a granule but no multiple of one, so it comes from the heap, while
    // sixteen whole granules come from the system.
    for (const Case& c : {Case{"arena", 100}, Case{"heap", 70000}, Case{"region", 16 * kGranularity}}) {
        SCOPED_TRACE(c.name);
        // Starts each round from the current level. Without it, the mark left by an earlier,
        // larger block could hide a source that fails to raise it.
        KxUMemory::ResetPeakAllocatedBytes();
        void* p = KxUMemory::Alloc(c.size, 8, 0);
        ASSERT_NE(p, nullptr);
        const uint64_t high = KxUMemory::GetAllocatedBytes();
        EXPECT_GE(high, base + c.size);
        EXPECT_EQ(KxUMemory::GetPeakAllocatedBytes(), high);
        KxUMemory::Free(p, c.size, 8);
        EXPECT_EQ(KxUMemory::GetAllocatedBytes(), base);
        // Freeing brings the current count down but must leave the mark where the block had pushed
        // it.
        EXPECT_EQ(KxUMemory::GetPeakAllocatedBytes(), high);
    }
    // Growing through the heap counts the grown block; the reset starts again from what is out.
    void* grown = KxUMemory::MallocTracked(1000, 0);
    grown = KxUMemory::ReallocTracked(grown, 200000, 0);
    ASSERT_NE(grown, nullptr);
    const uint64_t withGrown = KxUMemory::GetAllocatedBytes();
    // At least, not equal: the expectation leaves room for a mark that counted the old and the
    // grown block together.
    EXPECT_GE(KxUMemory::GetPeakAllocatedBytes(), withGrown);
    // A reset returns the bytes now in use and makes them the new mark, so the mark stays there
    // after the free and falls to the base with the next reset.
    EXPECT_EQ(KxUMemory::ResetPeakAllocatedBytes(), withGrown);
    KxUMemory::FreeMalloc(grown);
    EXPECT_EQ(KxUMemory::GetPeakAllocatedBytes(), withGrown);
    EXPECT_EQ(KxUMemory::ResetPeakAllocatedBytes(), base);
}

// Threads that each hold a known number of blocks at once: the mark is at least the most one of
// them held and never above everything they allocated together. In a child, as threads started
// here would leave the test process multi-threaded for the tests after it.
TEST(KxUMemory, PeakBytesAreKeptAcrossThreads) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        constexpr int kThreads = 4, kBlocks = 256, kRounds = 50;
        constexpr size_t kSize = 1000;
        const uint64_t base = KxUMemory::GetAllocatedBytes();
        void* one = KxUMemory::Alloc(kSize, 8, 0);
        // Measures what one block adds to the counter, so the bounds below hold whatever 1000 is
        // rounded up to.
        const uint64_t block = KxUMemory::GetAllocatedBytes() - base;
        KxUMemory::Free(one, kSize, 8);
        // The trial block must not count towards the mark the threads are about to set.
        KxUMemory::ResetPeakAllocatedBytes();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([] {
                std::vector<void*> held(kBlocks);
                for (int round = 0; round < kRounds; ++round) {
                    // The whole batch is allocated before the first block goes back, so each
                    // thread does hold 256 blocks at one moment.
                    for (void*& p : held) p = KxUMemory::Alloc(kSize, 8, 0);
                    for (void* p : held) KxUMemory::Free(p, kSize, 8);
                }
            });
        }
        for (std::thread& th : threads) th.join();
        const uint64_t peak = KxUMemory::GetPeakAllocatedBytes();
        // One thread alone guarantees 256 blocks, and four together cannot exceed 1024. Where the
        // mark falls between the two depends on how the threads overlap.
        std::printf("%d %d %d", int(peak >= base + kBlocks * block),
                    int(peak <= base + kThreads * kBlocks * block),
                    int(KxUMemory::GetAllocatedBytes() == base));
        std::fflush(stdout);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.output, "1 1 1");
}

// Blocks of the small and medium classes, each filled with a mark of its own and checked before it
// goes back, so that two threads handed one block, or a list update lost, shows up.
struct MarkedBlock {
    unsigned char* p = nullptr;
    size_t size = 0;
};

// Uses alignment 8 throughout, and FreeMarked has to pass the same one.
MarkedBlock AllocMarked(size_t size, unsigned char mark) {
    MarkedBlock b{static_cast<unsigned char*>(KxUMemory::Alloc(size, 8, 0)), size};
    if (b.p) std::memset(b.p, mark, size);
    return b;
}

// The mark is checked before the block goes back, because another thread may get the memory right
// after that. The block is freed even when the mark is broken, so the byte counts stay comparable.
bool FreeMarked(const MarkedBlock& b, unsigned char mark) {
    bool intact = true;
    for (size_t i = 0; i < b.size; ++i) intact = intact && b.p[i] == mark;
    KxUMemory::Free(b.p, b.size, 8);
    return intact;
}

// Starts in a child that has not run a thread yet, so the process turns multi-threaded with blocks
// out and the memory lock just used by its first thread.
TEST(KxUMemory, ThreadsShareTheArenasFromTheFirstThreadOn) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUMemory::Init();
        const uint64_t arenaBytes = KxUMemory::GetArenaBytes();
        constexpr int kThreads = 4, kShared = 512, kSteps = 20000;
        std::vector<MarkedBlock> shared;
        // The sizes spread over 8 to 16256, up to the arena limit: i = 440 gives 16280 % 16249 + 8
        // = 39.
        for (int i = 0; i < kShared * kThreads; ++i) shared.push_back(AllocMarked(8 + i * 37 % 16249, 0xEE));
        // Takes and returns the lock while the process still has a single thread, so that the
        // change to several threads follows a use of it.
        KxUMemory::AcquireLock();
        KxUMemory::ReleaseLock();
        uint64_t underLock = 0;
        bool intact[kThreads] = {};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                bool ok = true;
                // Each thread frees its own slice of 512 blocks that the first thread allocated,
                // so blocks cross threads while no slot is shared. FreeMarked stands left of the
                // && so that it still runs after a failure.
                for (int i = 0; i < kShared; ++i) ok = FreeMarked(shared[t * kShared + i], 0xEE) && ok;
                MarkedBlock own[64];
                const unsigned char mark = (unsigned char)(t + 1);
                for (MarkedBlock& b : own) b = AllocMarked(8, mark);
                for (int i = 0; i < kSteps; ++i) {
                    MarkedBlock& b = own[i % 64];
                    ok = FreeMarked(b, mark) && ok;
                    // Two steps in three ask for 8 to 512 bytes, the third for 8 to 16256, so
                    // small and medium arenas are in use at the same time.
                    b = AllocMarked(8 + size_t(i * 7919 + t) % (i % 3 ? 505 : 16249), mark);
                    KxUMemory::AcquireLock();
                    // A plain counter guarded by the manager's lock alone. If two threads were
                    // ever inside together, increments could be lost and the total would miss 4 *
                    // 20000 = 80000.
                    ++underLock;
                    KxUMemory::ReleaseLock();
                }
                for (const MarkedBlock& b : own) ok = FreeMarked(b, mark) && ok;
                intact[t] = ok;
            });
        }
        for (std::thread& th : threads) th.join();
        bool allIntact = true;
        for (bool ok : intact) allIntact = allIntact && ok;
        std::printf("%d %d %llu %d", int(allIntact), int(KxUMemory::GetArenaBytes() == arenaBytes),
                    (unsigned long long)underLock, int(KxUMemory::CheckAll()));
        std::fflush(stdout);
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.output, "1 1 80000 1");
}

// The digits follow the calls in order: the second reservation succeeds without reserving again,
// so the message appears once, and the second release finds nothing and returns 0.
TEST(KxUMemory, SpareRegionIsReservedOnce) {
    KxTestChildResult r = KxTestRunInChild([] {
        InitPrinting();
        int answers[6];
        answers[0] = KxUMemory::ReserveSpareMallocRegion();
        answers[1] = KxUMemory::IsSpareMallocRegionReserved();
        answers[2] = KxUMemory::ReserveSpareMallocRegion();
        answers[3] = KxUMemory::ReleaseSpareMallocRegion();
        answers[4] = KxUMemory::ReleaseSpareMallocRegion();
        answers[5] = KxUMemory::IsSpareMallocRegionReserved();
        for (int a : answers) std::printf("%d", a);
    });
    EXPECT_EQ(r.output,
              "[5 KxUMemory] Created 131 medium block allocators\n|"
              "[5 KxUMemory] ReserveSpareMallocRegion: Reserved region of 16 MB for malloc|111100");
}

// 100000 is no multiple of the granularity, yet AllocAligned must return an aligned block from
// either source. The first pass takes it from the system, the second from the heap.
TEST(KxUMemory, AlignedBlocksFromTheSystemOrTheHeap) {
    for (int heap = 0; heap < 2; ++heap) {
        KxTestChildResult r = KxTestRunInChild([&] {
            if (heap) setenv("VQ_FORCE_MALLOC_REGION", "1", 1);
            KxUMemory::Init();
            void* p = KxUMemory::AllocAligned(100000, 8, 0);
            std::memset(p, 1, 100000);
            // The region counter holds the 100000 bytes requested, not the size rounded to whole
            // granules. From the heap the count is larger than the request, as alignment needs
            // extra room there.
            std::printf("%d %d %d ", Offset(p, kGranularity) == 0, KxUMemory::GetRegionBytes() == 100000,
                        KxUMemory::GetMallocBytes() > 100000);
            KxUMemory::FreeAligned(p, 100000, 8);
            std::printf("%llu", (unsigned long long)KxUMemory::GetAllocatedBytes());
        });
        EXPECT_EQ(r.output, heap ? "1 0 1 0" : "1 1 0 0");
    }
}

TEST(KxUMemory, ForceMallocRegionSendsRegionSizesToTheHeap) {
    KxTestChildResult r = KxTestRunInChild([] {
        setenv("VQ_FORCE_MALLOC_REGION", "1", 1);
        KxUMemory::Init();
        void* p = KxUMemory::Alloc(65536, 8, 0);
        // A block of the region arena keeps coming from its arena: the switch diverts region-sized
        // requests and leaves arena sizes alone.
        void* q = KxUMemory::Alloc(32720, 8, 0);
        std::printf("%d %d %llu|", KxUMemory::GetRegionBytes() == 0, KxUMemory::GetMallocBytes() >= 65536,
                    (unsigned long long)KxUMemory::GetArenaBytes());
        KxUMemory::Free(p, 65536, 8);
        KxUMemory::Free(q, 32720, 8);
        std::printf("%llu", (unsigned long long)KxUMemory::GetAllocatedBytes());
    });
    EXPECT_EQ(r.output, "1 1 32720|0");
}

}  // namespace

}  // namespace memory_test
