#include "runtime/data.h"
#include "testing/runtime_scope.h"

#include <gtest/gtest.h>

namespace {

TEST(KxUData, PointsOwnTheirBlock) {
    const KxTestRuntimeScope runtime;
    KxUData value;
    EXPECT_EQ(value.GetType(), KxUData::eNone);
    EXPECT_EQ(value.GetPoint(), nullptr);
    value.SetPoint3(1, 2, 3);
    ASSERT_EQ(value.GetType(), KxUData::ePoint3);
    EXPECT_EQ(value.GetPoint()[0], 1);
    EXPECT_EQ(value.GetPoint()[1], 2);
    EXPECT_EQ(value.GetPoint()[2], 3);
    value.SetPoint2(-4, 0.5);  // replaces the three-double block (the sanitizer build sees a leak)
    ASSERT_EQ(value.GetType(), KxUData::ePoint2);
    EXPECT_EQ(value.GetPoint()[0], -4);
    EXPECT_EQ(value.GetPoint()[1], 0.5);
    value.Clear();
    EXPECT_EQ(value.GetType(), KxUData::eNone);
    EXPECT_EQ(value.GetPoint(), nullptr);
    value.SetPoint2(7, 8);  // freed by the destructor
}

}  // namespace
