#include "win32/tick_count.h"

#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <thread>

namespace {

uint32_t g_fake = 0;
uint32_t Fake() {
    return g_fake;
}

}  // namespace

TEST(KxOwTickCount, FollowsTheMonotonicClockInMilliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint32_t expected = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    const uint32_t first = KxOwGetTickCount();
    EXPECT_LE(int32_t(first - expected), 5);
    EXPECT_GE(int32_t(first - expected), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int32_t elapsed = int32_t(KxOwGetTickCount() - first);
    EXPECT_GE(elapsed, 30);
    EXPECT_LT(elapsed, 2000);
}

TEST(KxOwTickCount, TestSourceReplacesTheClockUntilCleared) {
    g_fake = 0xFFFFFFF0u;
    KxOwSetTickSource(&Fake);
    EXPECT_EQ(KxOwGetTickCount(), 0xFFFFFFF0u);
    g_fake += 0x20u;
    EXPECT_EQ(KxOwGetTickCount(), 0x10u);
    KxOwSetTickSource(nullptr);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint32_t expected = uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
    EXPECT_LE(int32_t(KxOwGetTickCount() - expected), 5);
}
