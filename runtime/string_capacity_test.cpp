/*
 * Checks that a string's capacity is the size class its buffer landed in, counted in units, so a
 * wide string reports half the byte size. The fixture starts the string module before a test and
 * shuts it down afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/string.h"

namespace string_capacity_test {

namespace {

class KxUStringCapacity : public ::testing::Test {
protected:
    void SetUp() override { KxUString::Init(); }
    void TearDown() override { KxUString::Term(); }
};

// Capacities are the memory manager's size classes, not a factor the string chooses.
TEST_F(KxUStringCapacity, GrowthPassesThroughTheAllocatorClasses) {
    KxUString8 narrow;
    std::vector<int32_t> seen;
    for (int i = 0; i < 1800; ++i) {
        narrow.AppendChar('x');
        // Recording changes alone lists a class once. 1800 characters and a terminator pass 1016
        // and stop in 2032.
        if (seen.empty() || seen.back() != narrow.GetCapacity()) seen.push_back(narrow.GetCapacity());
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{4, 8, 16, 32, 64, 128, 256, 512, 1016, 2032}));

    KxUString wide;
    wide.Reserve(300);  // 602 bytes
    EXPECT_EQ(wide.GetCapacity(), 1016 / 2);
    KxUString8 reserved;
    // 601 bytes with the terminator exceed the 512 class.
    reserved.Reserve(600);
    EXPECT_EQ(reserved.GetCapacity(), 1016);
}

TEST_F(KxUStringCapacity, FormatReachesTheClassOfItsText) {
    KxUString8 narrow;
    EXPECT_EQ(narrow.Format("%s", std::string(1500, 'n').c_str()), 1500);
    EXPECT_EQ(narrow.GetCapacity(), 2032);
    KxUString wide;
    EXPECT_EQ(wide.Format(u"%ls", std::u16string(600, u'w').c_str()), 600);
    EXPECT_EQ(wide.GetCapacity(), 2032 / 2);
    // 802 bytes would fit the 1016 class, yet the buffer keeps its larger one.
    EXPECT_EQ(wide.Format(u"%ls", std::u16string(400, u'w').c_str()), 400);
    EXPECT_EQ(wide.GetCapacity(), 2032 / 2);
}

}  // namespace

}  // namespace string_capacity_test
