#include "viewer/nav_record.h"

#include <gtest/gtest.h>

#include "testing/runtime_scope.h"

namespace nav_record_test {

TEST(KxNvNavRecord, DefaultsAndCopiesOwnTheirAvatarName) {
    KxTestRuntimeScope runtime;
    const KxNvNavRecord defaults;
    EXPECT_EQ(defaults.radius, 0.3);
    EXPECT_EQ(defaults.height, 1.8);
    EXPECT_EQ(defaults.actual_height, 1.8);
    EXPECT_EQ(defaults.eye_height, 0.15);
    EXPECT_EQ(defaults.avatar, nullptr);
    EXPECT_EQ(defaults.camera_mode, 0);
    EXPECT_EQ(defaults.first_to_third_angle, 0.0);
    EXPECT_EQ(defaults.first_to_third_distance, 3.0);
    EXPECT_EQ(defaults.first_to_third_param, 1.0);
    EXPECT_EQ(defaults.first_to_third_correction, 1);
    EXPECT_EQ(defaults.collision_detection + defaults.auto_crouch + defaults.gravity, 0);
    EXPECT_EQ(defaults.gravity_value, 9.8);
    EXPECT_EQ(defaults.terminal_velocity, 50.0);

    KxNvNavRecord record;
    record.SetAvatar("diver");
    record.gravity = 1;
    KxNvNavRecord copy(record);
    ASSERT_NE(copy.avatar, nullptr);
    EXPECT_NE(copy.avatar, record.avatar);
    EXPECT_STREQ(copy.avatar, "diver");
    EXPECT_EQ(copy.gravity, 1);
    copy = defaults;  // the old name goes
    EXPECT_EQ(copy.avatar, nullptr);
    const KxNvNavRecord& same = record;
    record = same;
    EXPECT_STREQ(record.avatar, "diver");
    record.SetAvatar(nullptr);
    EXPECT_EQ(record.avatar, nullptr);
}

}  // namespace nav_record_test
