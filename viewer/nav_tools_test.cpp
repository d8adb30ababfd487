/*
 * Compares each tool predicate with a hand-written set of ids, so a change to a class in the code
 * has to be repeated here to pass.
 */
#include "viewer/nav_tools.h"

#include <gtest/gtest.h>

#include <set>

namespace nav_tools_test {

TEST(KxNvNavTools, ClassifiesEveryToolId) {
    const std::set<int32_t> walkFly = {603, 604};
    const std::set<int32_t> upright = {503, 505, 507, 508, 603, 605, 609, 610, 611};
    const std::set<int32_t> anyWalkFly = {508, 603, 604};
    const std::set<int32_t> walk = {508, 603};
    const std::set<int32_t> focal = {501, 502, 503, 504, 505, 602, 605, 607, 611, 612};
    const std::set<int32_t> panOrbit = {503, 504, 505, 602, 605, 608, 609};
    const std::set<int32_t> look = {507, 508, 601, 603, 604, 610};
    const std::set<int32_t> orbit = {503, 504, 505, 602, 605, 611};
    // The loop runs well past the ids in the sets at both ends, so that unlisted ones such as -1,
    // 0, 506 and 613 are shown to give false as well; the trace names the id that failed.
    for (int32_t tool = -1; tool <= 700; ++tool) {
        SCOPED_TRACE(tool);
        EXPECT_EQ(IsNavigatorWalkFlyTool(tool), walkFly.count(tool) == 1);
        EXPECT_EQ(IsUprightTool(tool), upright.count(tool) == 1);
        EXPECT_EQ(IsWalkFlyTool(tool), anyWalkFly.count(tool) == 1);
        EXPECT_EQ(IsWalkTool(tool), walk.count(tool) == 1);
        EXPECT_EQ(IsFocalTool(tool), focal.count(tool) == 1);
        EXPECT_EQ(IsPanOrbitTool(tool), panOrbit.count(tool) == 1);
        EXPECT_EQ(IsLookTool(tool), look.count(tool) == 1);
        EXPECT_EQ(IsOrbitTool(tool), orbit.count(tool) == 1);
    }
}

}  // namespace nav_tools_test
