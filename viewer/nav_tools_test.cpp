#include "viewer/nav_tools.h"

#include <gtest/gtest.h>

#include <set>

namespace nav_tools_test {

TEST(KxNvNavTools, ClassifiesEveryToolId) {
    const std::set<int32_t> walkFly = {603, 604};
    const std::set<int32_t> upright = {503, 505, 507, 508, 603, 605, 609, 610, 611};
    for (int32_t tool = -1; tool <= 700; ++tool) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(IsNavigatorWalkFlyTool(tool), walkFly.count(tool) == 1);
        EXPECT_EQ(IsUprightTool(tool), upright.count(tool) == 1);
    }
}

}  // namespace nav_tools_test
