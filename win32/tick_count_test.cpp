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

// The monotonic clock in whole milliseconds, wrapped as the tick count wraps.
uint32_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

// The tick count read between two readings of the monotonic clock lies between them, however long
// the scheduler kept this thread away in between.
void ExpectTickBetweenMonotonicReadings(uint32_t* tick) {
    const uint32_t before = MonotonicMs();
    *tick = KxOwGetTickCount();
    const uint32_t after = MonotonicMs();
    EXPECT_GE(int32_t(*tick - before), 0);
    EXPECT_LE(int32_t(*tick - after), 0);
}

}  // namespace

TEST(KxOwTickCount, FollowsTheMonotonicClockInMilliseconds) {
    uint32_t first = 0;
    ExpectTickBetweenMonotonicReadings(&first);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint32_t second = 0;
    ExpectTickBetweenMonotonicReadings(&second);
    EXPECT_GE(int32_t(second - first), 30);
}

TEST(KxOwTickCount, TestSourceReplacesTheClockUntilCleared) {
    g_fake = 0xFFFFFFF0u;
    KxOwSetTickSource(&Fake);
    EXPECT_EQ(KxOwGetTickCount(), 0xFFFFFFF0u);
    g_fake += 0x20u;
    EXPECT_EQ(KxOwGetTickCount(), 0x10u);
    KxOwSetTickSource(nullptr);
    uint32_t tick = 0;
    ExpectTickBetweenMonotonicReadings(&tick);
}
