/*
 * Exercises the pointer channel first on one thread, for capacity, order and draining, and then
 * with a second thread as reader or writer, for sleeping and waking. Small integers travel as
 * pointer values, so the order of arrival can be checked without allocating items. The wait counts
 * tell whether a side really slept.
 */
#include "runtime/thread_channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "runtime/memory.h"
#include "runtime/vector.h"

namespace thread_channel_test {

namespace {

using namespace std::chrono_literals;

// The result is a number in pointer form and must not be dereferenced; the channel only stores and
// returns it.
void* Item(uintptr_t value) {
    return reinterpret_cast<void*>(value);
}

uintptr_t Value(void* item) {
    return reinterpret_cast<uintptr_t>(item);
}

// The channel takes its buffer from KxUMemory, so the memory component must be up before a test
// creates one.
class KxUThreadChannelTest : public ::testing::Test {
protected:
    void SetUp() override { KxUMemory::Init(); }
    void TearDown() override { KxUMemory::Terminate(); }
};

}  // namespace

TEST_F(KxUThreadChannelTest, CapacityIsRoundedUpToAPowerOfTwo) {
    struct Case {
        uint32_t asked;
        uint32_t capacity;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{3, 4}, Case{256, 256}, Case{257, 512}}) {
        SCOPED_TRACE(c.asked);
        KxUThreadChannel channel(c.asked);
        EXPECT_EQ(channel.GetCapacity(), c.capacity);
        // Filling to the rounded capacity and being refused one more shows that the added slots
        // are usable, not just reported.
        for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_TRUE(channel.TryPush(Item(i + 1)));
        EXPECT_FALSE(channel.TryPush(Item(0)));
        for (uint32_t i = 0; i < c.capacity; ++i) ASSERT_EQ(Value(channel.Pop()), i + 1);
    }
}

TEST_F(KxUThreadChannelTest, DrainTakesEverythingOldestFirstOrDropsIt) {
    KxUThreadChannel channel(256);
    for (uintptr_t i = 1; i <= 256; ++i) ASSERT_TRUE(channel.TryPush(Item(i)));
    EXPECT_FALSE(channel.TryPush(Item(257)));
    EXPECT_THROW(channel.ClearStats(), KxUThreadChannelClearStatsInvalidOperation);
    // Removes 1 to 10. The 246 entries left follow the 1000 already in the list, which makes 247,
    // with list[i] equal to i + 10.
    for (int i = 0; i < 10; ++i) channel.Pop();
    KxUVoidPtrVector list;
    list.PushBack(Item(1000));
    channel.Drain(&list);
    ASSERT_EQ(list.GetLength(), 247);
    EXPECT_EQ(Value(list[0]), 1000u);
    for (int32_t i = 1; i < list.GetLength(); ++i) EXPECT_EQ(Value(list[i]), uintptr_t(i + 10));
    EXPECT_EQ(channel.GetCount(), 0u);

    // The counters stand at 256 here, so these entries reuse the ring from slot 0.
    for (uintptr_t i = 1; i <= 100; ++i) ASSERT_TRUE(channel.TryPush(Item(i)));
    channel.Drain(nullptr);
    EXPECT_EQ(channel.GetCount(), 0u);
    EXPECT_NO_THROW(channel.ClearStats());
    ASSERT_TRUE(channel.TryPush(Item(7)));
    EXPECT_EQ(Value(channel.Pop()), 7u);
}

TEST_F(KxUThreadChannelTest, WriterBlockedOnAFullChannelReturnsOnceTheReaderDrains) {
    KxUThreadChannel channel(4);
    // Nothing shows when the writer has fallen asleep on the full channel: a round in which it had not
    // yet (a busy machine kept it away) is run again with twice the pause, until one shows it waited.
    int32_t waits = 0;
    for (auto pause = 10ms; waits == 0 && pause < 20s; pause *= 2) {
        for (uintptr_t i = 1; i <= 4; ++i) ASSERT_TRUE(channel.TryPush(Item(i)));
        std::atomic<bool> returned{false};
        std::thread writer([&] {
            channel.Push(Item(5));
            returned = true;
        });
        std::this_thread::sleep_for(pause);
        // Holds even if the writer has not reached Push yet, as the channel stays full until the
        // drain.
        EXPECT_FALSE(returned) << "it cannot return before the drain";
        KxUVoidPtrVector list;
        channel.Drain(&list);
        // Four and not five: the fifth item gets in only after the drain has made room.
        EXPECT_EQ(list.GetLength(), 4);
        writer.join();
        EXPECT_TRUE(returned);
        EXPECT_EQ(channel.GetCount(), 1u);
        EXPECT_EQ(Value(channel.Pop()), 5u);
        // Read before ClearStats, which sets it back to 0 for the next round.
        waits = channel.GetWriterWaitCount();
        channel.ClearStats();
    }
    EXPECT_EQ(waits, 1) << "the writer waited once on the full channel";
}

TEST_F(KxUThreadChannelTest, AMillionItemsArriveInOrderThroughASmallChannel) {
    // Through 16 slots this goes round the ring 62,500 times, with either side free to overtake
    // the other and sleep.
    constexpr uintptr_t kCount = 1000000;
    KxUThreadChannel channel(16);
    std::atomic<bool> inOrder{true};
    std::thread reader([&] {
        for (uintptr_t i = 1; i <= kCount; ++i) {
            if (Value(channel.Pop()) != i) inOrder = false;
        }
    });
    // The reader starts on an empty channel and has to wait at least once.
    channel.WaitForReader();
    for (uintptr_t i = 1; i <= kCount; ++i) channel.Push(Item(i));
    reader.join();
    EXPECT_TRUE(inOrder);
    EXPECT_GE(channel.GetReaderWaitCount(), 1);
    EXPECT_EQ(channel.GetCount(), 0u);
    channel.ClearStats();
    EXPECT_EQ(channel.GetReaderWaitCount(), 0);
    EXPECT_EQ(channel.GetWriterWaitCount(), 0);
}

TEST_F(KxUThreadChannelTest, WaitForReaderReturnsOnceTheReaderSleepsOnTheEmptyChannel) {
    KxUThreadChannel channel(8);
    for (uintptr_t i = 1; i <= 3; ++i) ASSERT_TRUE(channel.TryPush(Item(i)));
    std::atomic<int> taken{0};
    std::thread reader([&] {
        while (Value(channel.Pop()) != 0) ++taken;
    });
    channel.WaitForReader();
    // The reader counts the third item before it calls the Pop that falls asleep, so the count is
    // complete once WaitForReader returns.
    EXPECT_EQ(taken, 3);
    EXPECT_EQ(channel.GetCount(), 0u);
    // Zero ends the reader's loop; without it the Pop would sleep on and join would not return.
    channel.Push(Item(0));
    reader.join();
}

}  // namespace thread_channel_test
