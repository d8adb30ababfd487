#include "scene/pointer_map.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/memory.h"

namespace pointer_map_test {

class KxOaPointerMapTest : public testing::Test {
protected:
    void SetUp() override { KxUMemory::Init(); }
    void TearDown() override { KxUMemory::Terminate(); }
};

// Keys at a regular stride, as allocations come, through several growths: every key keeps its
// value, a second insertion finds the first, and keys never inserted are absent.
TEST_F(KxOaPointerMapTest, KeepsEveryValueThroughGrowth) {
    std::vector<int64_t> storage(20000);
    KxOaPointerMap<int32_t> map;
    EXPECT_EQ(map.Find(&storage[0]), nullptr);
    for (int32_t i = 0; i < 10000; ++i) {
        bool inserted = false;
        int32_t* value = map.Insert(&storage[2 * size_t(i)], &inserted);
        ASSERT_TRUE(inserted);
        EXPECT_EQ(*value, 0);
        *value = i + 1;
    }
    EXPECT_EQ(map.GetCount(), 10000);
    for (int32_t i = 0; i < 10000; ++i) {
        const int32_t* value = map.Find(&storage[2 * size_t(i)]);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(*value, i + 1);
        EXPECT_EQ(map.Find(&storage[2 * size_t(i) + 1]), nullptr);
    }
    bool inserted = true;
    EXPECT_EQ(*map.Insert(&storage[0], &inserted), 1);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(map.GetCount(), 10000);
}

// Reserved room, asked for twice: the values stay where the first insertion put them while the
// keys fill it.
TEST_F(KxOaPointerMapTest, ReservedRoomKeepsTheValuesInPlace) {
    std::vector<int64_t> storage(5000);
    KxOaPointerMap<int32_t> map;
    map.Reserve(5000);
    map.Reserve(10);
    bool inserted = false;
    int32_t* first = map.Insert(&storage[0], &inserted);
    *first = 7;
    for (size_t i = 1; i < storage.size(); ++i) *map.Insert(&storage[i], &inserted) = int32_t(i);
    EXPECT_EQ(map.Find(&storage[0]), first);
    EXPECT_EQ(*first, 7);
    EXPECT_EQ(map.GetCount(), 5000);
}

// Far more keys than the largest table: whatever a look-up answers is the value stored under that
// very key, the latest key of each slot is held, and the table grows from its small start.
TEST_F(KxOaPointerMapTest, CacheAnswersOnlyWhatWasStoredUnderTheKey) {
    std::vector<int64_t> storage(20000);
    KxOaPointerCache<int64_t, 8> cache;
    EXPECT_EQ(cache.Find(&storage[0]), nullptr);
    for (size_t i = 0; i < storage.size(); ++i) cache.Store(&storage[i], int64_t(i) + 1);
    int32_t held = 0;
    for (size_t i = 0; i < storage.size(); ++i) {
        const int64_t* value = cache.Find(&storage[i]);
        if (!value) continue;
        EXPECT_EQ(*value, int64_t(i) + 1);
        ++held;
    }
    EXPECT_GT(held, 128);  // beyond the first table of 64 slots
    EXPECT_LE(held, 256);
    const int64_t* last = cache.Find(&storage.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, int64_t(storage.size()));
    cache.Store(&storage[0], -1);
    ASSERT_NE(cache.Find(&storage[0]), nullptr);
    EXPECT_EQ(*cache.Find(&storage[0]), -1);
}

}  // namespace pointer_map_test
