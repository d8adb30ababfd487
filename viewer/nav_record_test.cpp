/*
 * Checks that the navigation record and the viewpoint's viewer settings are one type, that a fresh
 * record has the expected defaults, and that copying, assignment and self-assignment leave a
 * record with its own avatar name.
 */
#include "viewer/nav_record.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "testing/runtime_scope.h"

namespace nav_record_test {

TEST(KxNvNavRecord, IsTheViewerSettingsAndCopiesOwnTheirAvatarName) {
    static_assert(std::is_same_v<KxNvNavRecord, KxNvViewerSettings>, "one record");
    // Declared first so that it outlives the records, whose destructors still free their names.
    KxTestRuntimeScope runtime;
    const KxNvNavRecord defaults;
    EXPECT_EQ(defaults.radius, 0.3);
    EXPECT_EQ(defaults.height, 1.8);
    EXPECT_EQ(defaults.actualHeight, 1.8);
    EXPECT_EQ(defaults.eyeHeight, 0.15);
    EXPECT_EQ(defaults.GetAvatar(), nullptr);
    EXPECT_EQ(defaults.cameraMode, 0);
    EXPECT_EQ(defaults.thirdPersonAngle, 0.0);
    EXPECT_EQ(defaults.thirdPersonDistance, 3.0);
    EXPECT_EQ(defaults.thirdPersonParam, 1.0);
    EXPECT_EQ(defaults.thirdPersonCorrection, 1);
    EXPECT_EQ(defaults.collisionDetection + defaults.autoCrouch + defaults.gravity, 0);
    EXPECT_EQ(defaults.gravityValue, 9.8);
    EXPECT_EQ(defaults.terminalVelocity, 50.0);

    KxNvNavRecord record;
    record.SetAvatar("diver");
    record.gravity = 1;
    KxNvNavRecord copy(record);
    ASSERT_NE(copy.GetAvatar(), nullptr);
    // Different pointers with equal text show a duplicate, not a shared string.
    EXPECT_NE(copy.GetAvatar(), record.GetAvatar());
    EXPECT_STREQ(copy.GetAvatar(), "diver");
    EXPECT_EQ(copy.gravity, 1);
    copy = defaults;  // the old name goes
    EXPECT_EQ(copy.GetAvatar(), nullptr);
    // Assigning a record to itself must not free the name that is being copied.
    const KxNvNavRecord& same = record;
    record = same;
    EXPECT_STREQ(record.GetAvatar(), "diver");
    record.SetAvatar(nullptr);
    EXPECT_EQ(record.GetAvatar(), nullptr);
}

}  // namespace nav_record_test
