#include "app/view_directions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/camera_testing.h"
#include "scene/partition.h"
#include "scene/partition_testing.h"
#include "viewer/nav_base.h"

namespace view_directions_test {

namespace {

using camera_testing::Project;
using camera_testing::ScreenPoint;

void ExpectVec(const KxLVec3f& v, const KxLVec3f& expected) {
    EXPECT_NEAR(v.x, expected.x, 1e-9);
    EXPECT_NEAR(v.y, expected.y, 1e-9);
    EXPECT_NEAR(v.z, expected.z, 1e-9);
}

using ModelAxes = scene_test::PartitionTest;

// A model standing on its up axis: its box, and the bottom and top of its tallest column.
struct Model {
    const char* name;
    KxLVec3f up;
    KxLBox3f box;
    KxLVec3f bottom, top;
};

// The same plant standing on z and, turned by (x, y, z) -> (x, z, -y), on y.
const Model kModels[] = {
    {"z up", {0, 0, 1}, {{-2.2, -12.6, 0}, {25.5, 6.8, 14.1}}, {4, 6, 0}, {4, 6, 14}},
    {"y up", {0, 1, 0}, {{-2.2, 0, -6.8}, {25.5, 14.1, 12.6}}, {4, 0, -6}, {4, 14, -6}},
};

}  // namespace

TEST_F(ModelAxes, FollowTheDocumentsUpAndFront) {
    struct Case {
        const char* name;
        KxLVec3f up, front;
        QuarloModelAxes expected;
    };
    const Case cases[] = {
        {"no up: the world's axes", {0, 0, 0}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"z up, no front", {0, 0, 1}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"z up of length 2", {0, 0, 2}, {0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"y up, no front", {0, 1, 0}, {0, 0, 0}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        {"z up, front x", {0, 0, 1}, {1, 0, 0}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {"z up, front leaning up", {0, 0, 1}, {0, 1, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxOaPartition* partition = Partition({});
        partition->upDirection = c.up;
        partition->frontDirection = c.front;
        const QuarloModelAxes axes = QuarloModelAxes::Of(partition);
        ExpectVec(axes.side, c.expected.side);
        ExpectVec(axes.front, c.expected.front);
        ExpectVec(axes.up, c.expected.up);
    }
    const QuarloModelAxes none = QuarloModelAxes::Of(nullptr);
    ExpectVec(none.up, {0, 0, 1});
    ExpectVec(none.ToWorld({0.5, 0.5, -0.3}), {0.5, 0.5, -0.3});
}

// Each standard view, in perspective and parallel projection and at a wide and a tall window: the
// camera looks along the view's direction in the model's axes, the whole box is in the window, and
// but for the views along the up axis the column's top is seen straight above its bottom; those two
// show the model's front up.
TEST(QuarloShowStandardView, ShowsEveryModelUprightAndFramed) {
    KxNvNavBase::Initialise();
    for (const Model& model : kModels) {
        QuarloModelAxes axes;
        axes.up = model.up;
        axes.front = model.up.z != 0 ? KxLVec3f{0, 1, 0} : KxLVec3f{0, 0, -1};
        axes.side = KxLVec3fCrossOf(axes.front, axes.up);
        for (int32_t projection : {0, 1}) {
            for (double aspect : {1.6, 0.7}) {
                for (const QuarloViewDirection& view : QuarloViewDirections()) {
                    SCOPED_TRACE(::testing::Message() << model.name << ", projection " << projection
                                                      << ", aspect " << aspect << ", view " << view.id);
                    KxNvNavBase nav;
                    nav.defaultUp = model.up;
                    nav.zoomAspect = aspect;
                    nav.ResetViewPoint();
                    // Away from every standard view, so that none is the one shown.
                    nav.viewPoint.camera.SetOrientation({1, 2, -3}, model.up);
                    nav.SetProjection(projection);
                    QuarloShowStandardView(&nav, axes, view, model.box);
                    const KxNvCamera camera = nav.viewPoint.GetEffectiveCamera();
                    ExpectVec(KxLVec3fUnitOf(camera.GetViewDir()),
                              KxLVec3fUnitOf(axes.ToWorld(view.direction)));
                    EXPECT_TRUE(camera_testing::BoxInView(camera, model.box, aspect));
                    const KxLVec3f look = KxLVec3fUnitOf(camera.GetViewDir());
                    if (std::fabs(KxLVec3fDot(&look, &model.up)) > 0.999) {
                        ExpectVec(KxLVec3fUnitOf(camera.GetUpDir()), axes.front);
                        continue;
                    }
                    const ScreenPoint bottom = Project(camera, model.bottom, aspect);
                    const ScreenPoint top = Project(camera, model.top, aspect);
                    EXPECT_GT(top.y - bottom.y, 0.1) << "the top above the bottom";
                    EXPECT_LT(std::fabs(top.x - bottom.x), 0.25 * (top.y - bottom.y))
                        << "and nearly straight";
                }
            }
        }
    }
    KxNvNavBase::Terminate();
}

// The view that is shown, asked for again, looks from the other side with the same up; a third time
// turns back.
TEST(QuarloShowStandardView, TheViewShownTurnsAroundWhenAskedAgain) {
    KxNvNavBase::Initialise();
    {
        KxNvNavBase nav;
        nav.defaultUp = {0, 0, 1};
        nav.zoomAspect = 1.25;
        nav.ResetViewPoint();
        const QuarloModelAxes axes;
        const QuarloViewDirection* front = QuarloFindViewDirection(12791);
        ASSERT_NE(front, nullptr);
        const KxLBox3f box = kModels[0].box;
        QuarloShowStandardView(&nav, axes, *front, box);
        ExpectVec(KxLVec3fUnitOf(nav.viewPoint.camera.GetViewDir()), {0, 1, 0});
        QuarloShowStandardView(&nav, axes, *front, box);
        ExpectVec(KxLVec3fUnitOf(nav.viewPoint.camera.GetViewDir()), {0, -1, 0});
        ExpectVec(KxLVec3fUnitOf(nav.viewPoint.camera.GetUpDir()), {0, 0, 1});
        EXPECT_TRUE(camera_testing::BoxInView(nav.viewPoint.camera, box, 1.25));
        QuarloShowStandardView(&nav, axes, *front, box);
        ExpectVec(KxLVec3fUnitOf(nav.viewPoint.camera.GetViewDir()), {0, 1, 0});
    }
    EXPECT_EQ(QuarloFindViewDirection(12793), nullptr);
    KxNvNavBase::Terminate();
}

}  // namespace view_directions_test
