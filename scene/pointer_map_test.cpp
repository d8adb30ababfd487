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

}  // namespace pointer_map_test
