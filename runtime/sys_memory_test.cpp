/*
 * Checks the memory layer's reservations, commits, kept and given-back pages, address space
 * accounting and private memory figures, partly against the kernel's own view in the process
 * status file and in page residency. Fixture tests share process-wide state, set up before each
 * body and torn down after it, so a reservation made in a body is released there too. Tests that
 * need a forked process run a lambda in a child, which reports through printed text and its exit
 * code, and the parent holds the expectations.
 */
#include "runtime/sys_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "runtime/sys_memory_testing.h"
#include "testing/child_process.h"
#include "testing/scoped_env.h"

namespace sys_memory_test {

namespace {

constexpr uint64_t kGranularity = 65536;

// Pairs Init with Term around each test; TearDown also runs when a failed ASSERT leaves the body
// early.
class KxUSysMemoryTest : public ::testing::Test {
protected:
    void SetUp() override { KxUSysMemory::Init(); }
    void TearDown() override { KxUSysMemory::Term(); }
};

// The status file's anonymous resident memory and swap, opened and read afresh; 0 when unreadable.
uint64_t FreshStatusPrivateBytes() {
    // strtoull skips the blanks after the key and stops at the unit, so "RssAnon:   1200 kB" gives
    // 1200. A missing key counts as 0.
    const auto kib = [](const std::string& text, const char* key) {
        const size_t at = text.find(key);
        return at == std::string::npos ? 0ull
                                       : std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10);
    };
    FILE* file = std::fopen("/proc/self/status", "r");
    if (!file) return 0;
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size() - 1, file));
    std::fclose(file);
    // The file gives both figures in KiB; the result is in bytes, the unit of
    // GetProcessPrivateBytes.
    return (kib(text, "RssAnon:") + kib(text, "VmSwap:")) * 1024;
}

// The stats call fills six results at once, and only the reserved figure is kept for
// before-and-after comparisons.
uint64_t Reserved() {
    uint64_t privateBytes, mapped, image, reserved, free, largestFree;
    KxUSysMemory::GetAddressSpaceStats(&privateBytes, &mapped, &image, &reserved, &free, &largestFree);
    return reserved;
}

TEST_F(KxUSysMemoryTest, SizesComeFromTheSystem) {
    EXPECT_EQ(KxUSysMemory::GetPageSize(), uint64_t(sysconf(_SC_PAGESIZE)));
    EXPECT_EQ(KxUSysMemory::GetAllocationGranularity(), kGranularity);
    EXPECT_GT(KxUSysMemory::GetTotalPhysical(), uint64_t(64) << 20);
    // 2^47 bytes is 128 TiB, the user half of the address space with four-level paging on x86-64.
    EXPECT_EQ(KxUSysMemory::GetTotalVirtual(), uint64_t(1) << 47);
    EXPECT_EQ(KxUSysMemory::GetGuiObjectCount(), 0u);
    EXPECT_FALSE(KxUSysMemory::PrefersMalloc());
    void* p = std::malloc(100);
    // An allocator may round a request up, so the block can be larger than the 100 bytes asked
    // for.
    EXPECT_GE(KxUSysMemory::GetBlockSize(p), 100u);
    std::free(p);
    EXPECT_EQ(KxUSysMemory::WalkHeaps(), 0u);
    EXPECT_TRUE(KxUSysMemory::ValidateHeaps());
}

TEST_F(KxUSysMemoryTest, SwitchesAreOnForAnyValueButEmptyOrZero) {
    struct Case {
        const char* value;  // null: unset
        bool on;
    };
    // "00" is on although it is zero as a number: only the exact text "0" switches off, and the
    // value is not parsed.
    const Case cases[] = {{nullptr, false}, {"", false},   {"0", false},
                          {"1", true},      {"yes", true}, {"00", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        KxTestScopedEnv variable("KX_TEST_MEMORY_SWITCH", c.value);
        EXPECT_EQ(KxUSysMemory::GetSwitch("KX_TEST_MEMORY_SWITCH"), c.on);
    }
}

TEST_F(KxUSysMemoryTest, AProcessThatRanAThreadIsNeverSingleThreadedAgain) {
    const char* flag = KxUSysMemory::GetSingleThreadedFlag();
    ASSERT_NE(flag, nullptr);
    // The thread has ended by the time the flag is read, so the flag has to stay 0 afterwards and
    // not merely while a second thread runs.
    std::thread([] {}).join();
    EXPECT_EQ(*flag, 0);
}

TEST_F(KxUSysMemoryTest, ReservationsAreAlignedWritableAndReleasedOnce) {
    struct Case {
        const char* name;
        void* (*reserve)(uint64_t);
        uint64_t size, alignment;
    };
    // Captureless lambdas convert to plain function pointers and supply the extra arguments. The
    // first size, 100000, is no multiple of 65536, so it also covers a request that ends inside a
    // granule; the two aligned cases expect alignment to the full size requested.
    const Case cases[] = {
        {"reserve", [](uint64_t n) { return KxUSysMemory::Reserve(n, 0, false); }, 100000, kGranularity},
        {"reserve aligned", [](uint64_t n) { return KxUSysMemory::Reserve(n, -1, true); }, 262144, 262144},
        {"aligned", [](uint64_t n) { return KxUSysMemory::ReserveAligned(n, 0); }, 524288, 524288},
        {"and commit", [](uint64_t n) { return KxUSysMemory::ReserveAndCommit(n, 0, false); }, 65536,
         kGranularity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* p = c.reserve(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(uintptr_t(p) % c.alignment, 0u);
        EXPECT_TRUE(KxUSysMemory::Commit(p, c.size));
        // Writing the whole requested size faults if any part of it is not writable.
        std::memset(p, 0x5A, c.size);
        EXPECT_TRUE(KxUSysMemory::Release(p));
        // The address is no longer a live reservation, so a second release has to report false.
        EXPECT_FALSE(KxUSysMemory::Release(p));
    }
    // A stack address never came from a reservation and must be refused, as must null.
    int onStack = 0;
    EXPECT_FALSE(KxUSysMemory::Release(&onStack));
    EXPECT_FALSE(KxUSysMemory::Release(nullptr));
    EXPECT_EQ(KxUSysMemory::Reserve(0, 0, false), nullptr);
}

TEST_F(KxUSysMemoryTest, TheTestSwitchRefusesEveryReservation) {
    KxUSysMemory::SetFailReservationsForTesting(true);
    EXPECT_EQ(KxUSysMemory::Reserve(65536, 0, false), nullptr);
    EXPECT_EQ(KxUSysMemory::ReserveAligned(131072, 0), nullptr);
    EXPECT_EQ(KxUSysMemory::ReserveAndCommit(65536, 0, true), nullptr);
    KxUSysMemory::SetFailReservationsForTesting(false);
    void* p = KxUSysMemory::Reserve(65536, 0, false);
    EXPECT_NE(p, nullptr);
    EXPECT_TRUE(KxUSysMemory::Release(p));
}

TEST_F(KxUSysMemoryTest, DecommitKeepsTheReservationOneMapping) {
    const uint64_t size = uint64_t(1) << 20;
    char* p = static_cast<char*>(KxUSysMemory::ReserveAligned(size, 0));
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, size);
    // Counted after the reservation is in place, so that only the decommits below could change it.
    const uint64_t regions = KxUSysMemory::WalkAddressSpace();
    // Decommits blocks 1, 3, up to 15 of the sixteen 64 KiB blocks. Changing the protection of
    // those blocks would make the kernel split the mapping at each one, and the region count would
    // rise.
    for (uint64_t at = 65536; at < size; at += 131072) EXPECT_TRUE(KxUSysMemory::Decommit(p + at, 65536));
    EXPECT_EQ(KxUSysMemory::WalkAddressSpace(), regions);
    EXPECT_TRUE(KxUSysMemory::Commit(p + 65536, 65536));
    p[65536] = 2;
    EXPECT_EQ(p[65536], 2);
    // Block 0 was never decommitted, so its bytes must survive the decommits around it.
    EXPECT_EQ(p[0], 1);
    EXPECT_TRUE(KxUSysMemory::Release(p));
}

TEST_F(KxUSysMemoryTest, PrefaultMakesExactlyTheGivenPagesResident) {
    // With 4 KiB pages, one granule is 16 pages; the reservation is three granules, so the middle
    // one has an untouched neighbour on either side.
    const uint64_t size = 3 * kGranularity, pages = kGranularity / KxUSysMemory::GetPageSize();
    char* p = static_cast<char*>(KxUSysMemory::ReserveAndCommit(size, 0, false));
    ASSERT_NE(p, nullptr);
    // Committed memory has no resident pages until it is touched, which makes the counts below the
    // work of the prefault alone.
    EXPECT_EQ(ResidentPages(uintptr_t(p), uintptr_t(p + size)), 0u);
    // GTEST_SKIP returns from the test, so the reservation has to be released before it.
    if (!KxUSysMemory::Prefault(p, p + kGranularity, kGranularity)) {
        KxUSysMemory::Release(p);
        GTEST_SKIP() << "this kernel cannot prefault";
    }
    EXPECT_EQ(ResidentPages(uintptr_t(p), uintptr_t(p + kGranularity)), 0u);
    EXPECT_EQ(ResidentPages(uintptr_t(p + kGranularity), uintptr_t(p + 2 * kGranularity)), pages);
    EXPECT_EQ(ResidentPages(uintptr_t(p + 2 * kGranularity), uintptr_t(p + size)), 0u);
    // The kernel has just shown that it can prefault, so false here does not mean a lack of
    // support.
    EXPECT_FALSE(KxUSysMemory::Prefault(p + kGranularity, p + kGranularity, kGranularity));
    EXPECT_TRUE(KxUSysMemory::Release(p));
    // Kept for reuse, the same reservation comes back with its pages resident: no prefault then.
    char* again = static_cast<char*>(KxUSysMemory::ReserveAndCommit(size, 0, false));
    EXPECT_EQ(again, p);
    EXPECT_FALSE(KxUSysMemory::Prefault(again, again, size));
    // The first granule was never touched or prefaulted, so a count of 0 shows that the refused
    // call populated nothing.
    EXPECT_EQ(ResidentPages(uintptr_t(again), uintptr_t(again + kGranularity)), 0u);
    EXPECT_TRUE(KxUSysMemory::Release(again));
}

// Kept page ranges are given back when the ring of them overflows: the oldest half is due, and
// the younger ones that close the gaps between them go back in the same call.
TEST_F(KxUSysMemoryTest, KeptPagesGoBackInRunsWithTheYoungerNeighboursThatJoinThem) {
    const uint64_t page = KxUSysMemory::GetPageSize(), pages = 2048;
    char* p = static_cast<char*>(KxUSysMemory::ReserveAndCommit(pages * page, 0, true));
    ASSERT_NE(p, nullptr);
    // All pages must be resident first; otherwise a count of 0 later would not show that pages
    // were given back.
    std::memset(p, 1, pages * page);
    // Looks at one page in every step, so a step of 2 from an even start counts only the even
    // pages.
    const auto resident = [&](uint64_t from, uint64_t to, uint64_t step) {
        uint64_t n = 0;
        for (uint64_t k = from; k < to; k += step)
            n += ResidentPages(uintptr_t(p + k * page), uintptr_t(p + (k + 1) * page));
        return n;
    };
    // Takes every second page, so no two ranges of one call touch and each stays a range of its
    // own.
    const auto decommit = [&](uint64_t from, uint64_t to) {
        for (uint64_t k = from; k < to; k += 2) EXPECT_TRUE(KxUSysMemory::Decommit(p + k * page, page));
    };
    // 1024 ranges fill the ring: pages 0-767 as evens then odds, then 256 pages apart from them.
    decommit(0, 768);
    decommit(1, 768);
    decommit(800, 1312);
    const uint64_t calls = KxUSysMemory::GetGiveBackCallCount();
    decommit(2000, 2001);  // one more pushes the oldest 512 out: 384 evens and 128 odds
    // The odds that are due are pages 1 to 255. From 256 up, the due evens are separated by the
    // younger odds 257 to 767; taking those 256 along makes pages 0 to 767 one run and one call,
    // where each even page would otherwise need its own.
    EXPECT_EQ(KxUSysMemory::GetGiveBackCallCount() - calls, 1u);
    EXPECT_EQ(resident(0, 768, 1), 0u);
    // Ranges the run does not reach, and the newest, stay kept as they were.
    EXPECT_EQ(resident(800, 1312, 2), 256u);
    EXPECT_EQ(resident(2000, 2001, 1), 1u);
    EXPECT_TRUE(KxUSysMemory::Commit(p, pages * page));
    p[0] = 2;
    EXPECT_EQ(p[0], 2);
    // Page 800 was decommitted but still kept, so committing it again brings back its old
    // contents.
    EXPECT_EQ(p[800 * page], 1);
    EXPECT_TRUE(KxUSysMemory::Release(p));
}

TEST_F(KxUSysMemoryTest, AddressSpaceIsClassifiedAndAddsUp) {
    uint64_t privateBytes, mapped, image, reserved, free, largestFree;
    const uint64_t total =
        KxUSysMemory::GetAddressSpaceStats(&privateBytes, &mapped, &image, &reserved, &free, &largestFree);
    EXPECT_EQ(total, KxUSysMemory::GetTotalVirtual());
    EXPECT_EQ(KxUSysMemory::GetAddressSpaceTotal(), total);
    EXPECT_GT(image, 0u);  // this test program and its libraries
    EXPECT_GT(privateBytes, 0u);
    EXPECT_GT(largestFree, 0u);
    EXPECT_LE(largestFree, free);
    // The usable figure is private, free and reserved memory together, less 256 MiB.
    EXPECT_EQ(KxUSysMemory::GetUsableMemory(), privateBytes + free + reserved - 0x10000000);

    const uint64_t size = uint64_t(64) << 20;
    void* p = KxUSysMemory::Reserve(size, 0, false);
    ASSERT_NE(p, nullptr);
    // Writes only the first 4096 bytes: the full 64 MiB must still count as reserved once part of
    // it is in use.
    std::memset(p, 1, 4096);
    EXPECT_GE(Reserved(), reserved + size);
    EXPECT_TRUE(KxUSysMemory::Release(p));
}

TEST_F(KxUSysMemoryTest, PrivateBytesFollowTouchedMemory) {
    const uint64_t before = KxUSysMemory::GetProcessPrivateBytes();
    EXPECT_GT(before, 0u);
    const size_t size = size_t(64) << 20;
    // Fresh pages from the OS: a heap (or a sanitizer's) may hand back memory that is already resident.
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    std::memset(mapped, 1, size);
    // Asking for half the size leaves room for other memory of the process to shrink between the
    // two measurements.
    EXPECT_GE(KxUSysMemory::GetProcessPrivateBytes(), before + size / 2);
    munmap(mapped, size);
}

// Whichever file the measurement reads, it is the status file's anonymous resident memory and swap,
// measured a moment apart.
TEST_F(KxUSysMemoryTest, PrivateBytesAreTheStatusFilesAnonymousAndSwappedMemory) {
    const uint64_t status = FreshStatusPrivateBytes();
    ASSERT_GT(status, 0u);
    const uint64_t measured = KxUSysMemory::GetProcessPrivateBytes();
    // The values are unsigned, so the smaller is taken from the larger to avoid wrapping round.
    const uint64_t apart = measured > status ? measured - status : status - measured;
    EXPECT_LE(apart, uint64_t(1) << 20) << measured << " against " << status;
}

// While the memory held moves, each measurement through the kept descriptor is what a fresh read
// of the status file gives a moment apart.
TEST_F(KxUSysMemoryTest, PrivateBytesFollowAFreshReadAsMemoryMoves) {
    const size_t step = size_t(16) << 20;
    std::vector<void*> maps;
    // Holds 16, 32, 64, 32 and then 0 MiB. Each step moves at least 16 MiB, far beyond the 1 MiB
    // allowed below, so a stale reading would show both on the way up and on the way down.
    for (const int held : {1, 2, 4, 2, 0}) {
        SCOPED_TRACE(held);
        while (int(maps.size()) < held) {
            void* mapped = mmap(nullptr, step, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ASSERT_NE(mapped, MAP_FAILED);
            std::memset(mapped, 1, step);
            maps.push_back(mapped);
        }
        while (int(maps.size()) > held) {
            munmap(maps.back(), step);
            maps.pop_back();
        }
        const uint64_t fresh = FreshStatusPrivateBytes();
        const uint64_t measured = KxUSysMemory::GetProcessPrivateBytes();
        const uint64_t apart = measured > fresh ? measured - fresh : fresh - measured;
        EXPECT_LE(apart, uint64_t(1) << 20) << measured << " against " << fresh;
    }
}

// A fork while another thread measures: the child's own measurement must not wait for a thread
// the child does not have.
TEST_F(KxUSysMemoryTest, AForkDuringAnotherThreadsMeasurementLeavesTheChildFreeToMeasure) {
    std::atomic<bool> stop{false};
    std::thread measuring([&] {
        while (!stop.load(std::memory_order_relaxed)) KxUSysMemory::GetProcessPrivateBytes();
    });
    int measured = 0;
    // Several forks raise the chance that one lands in the middle of a measurement.
    for (int i = 0; i < 10; ++i) {
        KxTestChildResult r = KxTestRunInChild([] {
            // A child that waits forever is ended by SIGALRM after ten seconds; it has then
            // printed no "1" and is not counted.
            alarm(10);
            std::printf("%d", KxUSysMemory::GetProcessPrivateBytes() > 0 ? 1 : 0);
            std::fflush(stdout);
        });
        measured += r.exitCode == 0 && r.output == "1";
    }
    // The thread must be stopped and joined before the test returns, since destroying a joinable
    // std::thread terminates the process.
    stop = true;
    measuring.join();
    EXPECT_EQ(measured, 10);
}

// The parent's measurement keeps its status file open; a forked child must measure itself.
TEST_F(KxUSysMemoryTest, AForkedChildMeasuresItsOwnMemory) {
    // Measuring in the parent first means the file is already open at the fork. /proc/self is
    // resolved when it is opened, so an inherited descriptor would go on showing the parent, and
    // the child's 64 MiB would not appear.
    ASSERT_GT(KxUSysMemory::GetProcessPrivateBytes(), 0u);
    KxTestChildResult r = KxTestRunInChild([] {
        const uint64_t before = KxUSysMemory::GetProcessPrivateBytes();
        const size_t size = size_t(64) << 20;
        void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // A failed mapping gets its own exit code, apart from a wrong measurement, which prints 0.
        if (mapped == MAP_FAILED) _exit(2);
        std::memset(mapped, 1, size);
        std::printf("%d", KxUSysMemory::GetProcessPrivateBytes() >= before + size / 2 ? 1 : 0);
        std::fflush(stdout);
    });
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "1");
}

// Runs without the fixture: the child calls Init itself, and the chunks are placed in its address
// space and not in that of the test program.
TEST(KxUSysMemory, FragmentationPlacesChunksInFreeSpaceAndReleasesThem) {
    KxTestChildResult r = KxTestRunInChild([] {
        KxUSysMemory::Init();
        std::printf("%d ", KxUSysMemory::ReleaseFragmentation());
        const uint64_t before = Reserved();
        const uint64_t regions = KxUSysMemory::WalkAddressSpace();
        KxUSysMemory::SetFragmentationRange(uint64_t(32) << 20);
        const uint64_t placed = KxUSysMemory::FragmentAddressSpace((uint64_t(1) << 20) + 12345);
        // Each chunk must add exactly one granule to the reserved figure, so 16 chunks add 1 MiB,
        // and at least one region to the walk, so chunks may not merge with each other or with
        // their neighbours.
        std::printf("%d %d %d ", placed >= 8 && placed <= 32, Reserved() - before == placed * kGranularity,
                    KxUSysMemory::WalkAddressSpace() >= regions + placed);
        std::printf("%d", KxUSysMemory::ReleaseFragmentation());
        std::printf(" %d", KxUSysMemory::ReleaseFragmentation());
        std::printf(" %d", Reserved() == before);
    });
    // In order: nothing to release yet, the three placement checks hold, the first release finds
    // chunks, the second finds none, and the reserved figure is back where it began.
    EXPECT_EQ(r.output, "0 1 1 1 1 0 1");
}

}  // namespace

}  // namespace sys_memory_test
