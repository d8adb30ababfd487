#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/memory.h"

namespace memory_stress_test {

namespace {

// Every count the manager keeps: the byte counters and the blocks of each arena class.
struct Counts {
    uint64_t arena, heap, region;
    std::vector<uint64_t> blocks;

    static Counts Take() {
        Counts c{KxUMemory::GetArenaBytes(), KxUMemory::GetMallocBytes(), KxUMemory::GetRegionBytes(), {}};
        for (size_t size = 4; size != 0 && size < KxUMemory::GetAllocationUnit();
             size = KxUMemory::GetNextSizeClass(size))
            c.blocks.push_back(KxUMemory::GetBlockCount(size));
        return c;
    }
    bool operator==(const Counts&) const = default;
};

uint64_t Next(uint64_t& state) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// A size from every source: small and medium classes mostly, now and then the region arena, the C
// heap, a granularity multiple or a block of the system's.
size_t AnySize(uint64_t& state) {
    const uint64_t r = Next(state);
    switch (r % 64) {
        case 0:
            return 16257 + r / 64 % 50000;  // region arena, C heap or the system
        case 1:
            return 65536 * (1 + r / 64 % 3);
        case 2:
            return 32720;
        default:
            return 1 + r / 64 % (r % 3 ? 512 : 16256);
    }
}

struct Block {
    unsigned char* p = nullptr;
    size_t size = 0;
    uint32_t alignment = 8;
    unsigned char mark = 0;
};

bool Intact(const Block& b) {
    for (size_t i = 0; i < b.size; ++i) {
        if (b.p[i] != b.mark) return false;
    }
    return true;
}

void Fill(Block& b, unsigned char mark) {
    b.mark = mark;
    std::memset(b.p, mark, b.size);
}

class KxUMemoryStress : public ::testing::Test {
protected:
    void SetUp() override {
        KxUMemory::Init();
        std::thread([] {}).join();
    }
    void TearDown() override { KxUMemory::Terminate(); }
};

// Random Alloc, Free and Realloc over every source on two threads; each block carries a mark that
// must survive until it is freed, and every count ends where it started.
TEST_F(KxUMemoryStress, RandomSequencesOnTwoThreadsLeaveEveryCountAsItWas) {
    const Counts before = Counts::Take();
    constexpr int kThreads = 2, kSteps = 500000, kLive = 256;
    bool intact[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint64_t state = 0x2545F4914F6CDD1Dull + uint64_t(t);
            Block live[kLive];
            bool ok = true;
            for (int step = 0; step < kSteps; ++step) {
                Block& b = live[Next(state) % kLive];
                const unsigned char mark = (unsigned char)(step * 2 + t + 1);
                if (!b.p) {
                    b.size = AnySize(state);
                    b.alignment = Next(state) % 2 ? 8 : 4;
                    b.p = static_cast<unsigned char*>(KxUMemory::Alloc(b.size, b.alignment, 0));
                    if (!b.p) ok = false;
                    if (b.p) Fill(b, mark);
                } else if (Next(state) % 3 == 0) {
                    ok = Intact(b) && ok;
                    const size_t size = AnySize(state);
                    unsigned char* moved =
                        static_cast<unsigned char*>(KxUMemory::Realloc(b.p, b.size, size, b.alignment));
                    if (!moved) ok = false;
                    if (moved) {
                        for (size_t i = 0; i < std::min(size, b.size); ++i) ok = ok && moved[i] == b.mark;
                        b.p = moved;
                        b.size = size;
                        Fill(b, mark);
                    }
                } else {
                    ok = Intact(b) && ok;
                    KxUMemory::Free(b.p, b.size, b.alignment);
                    b = Block();
                }
            }
            for (Block& b : live) {
                if (!b.p) continue;
                ok = Intact(b) && ok;
                KxUMemory::Free(b.p, b.size, b.alignment);
            }
            intact[t] = ok;
        });
    }
    for (std::thread& th : threads) th.join();
    for (bool ok : intact) EXPECT_TRUE(ok);
    EXPECT_TRUE(Counts::Take() == before);
    EXPECT_TRUE(KxUMemory::CheckAll());
}

// Four threads on the arena sizes, each block marked by its thread: a block handed out twice or a
// list update lost under the lock shows as a broken mark, a count off or a failed check.
TEST_F(KxUMemoryStress, FourThreadsHammeringTheArenasLoseNoBlock) {
    const Counts before = Counts::Take();
    constexpr int kThreads = 4, kSteps = 50000, kLive = 512;
    bool intact[kThreads] = {};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            uint64_t state = 0x9E3779B97F4A7C15ull * uint64_t(t + 1);
            Block live[kLive];
            bool ok = true;
            for (int step = 0; step < kSteps; ++step) {
                Block& b = live[step % kLive];
                if (b.p) {
                    ok = Intact(b) && ok;
                    KxUMemory::Free(b.p, b.size, 8);
                }
                b.size = 8 + Next(state) % (16384 - 7);
                b.p = static_cast<unsigned char*>(KxUMemory::Alloc(b.size, 8, 0));
                if (!b.p) {
                    ok = false;
                    b.size = 0;
                    continue;
                }
                Fill(b, (unsigned char)(t + 1));
            }
            for (Block& b : live) {
                if (!b.p) continue;
                ok = Intact(b) && ok;
                KxUMemory::Free(b.p, b.size, 8);
            }
            intact[t] = ok;
        });
    }
    for (std::thread& th : threads) th.join();
    for (bool ok : intact) EXPECT_TRUE(ok);
    EXPECT_TRUE(Counts::Take() == before);
    EXPECT_TRUE(KxUMemory::CheckAll());
}

}  // namespace

}  // namespace memory_stress_test
