/*
 * Walks a camera against real collision boxes through a complete viewer. The fixture builds a
 * floor and a wall, hands the partition to the viewer and connects the recording notify. Each test
 * then sets a start viewpoint and edits the navigator's camera. The collision step runs inside
 * that edit, so the eye read back afterwards is the corrected one, not the requested one. The same
 * viewpoint also feeds the check of the body volume's size and placement.
 */
#include <gtest/gtest.h>

#include "testing/osmesa_viewer.h"
#include "viewer/collision_volume.h"
#include "viewer/navigator.h"
#include "viewer/render_context.h"
#include "viewer/tool_id.h"
#include "viewer/walk_collider.h"
#include "viewer/walk_testing.h"

namespace walk_collider_viewer_test {

namespace {

constexpr double kRadius = 0.3;
// With a body of 1.8 and the eye 0.15 below its top, the feet are at 2.65 - 1.65 = 1.0, so the
// short falls below end long before the floor.
constexpr double kEyeY = 2.65;  // a metre above standing on the floor

// The OSMesa test viewer over a floor (top y = 0) and a wall (face x = 5): the viewer's collider,
// whose collision step is the navigator's change callback, reports to a recording notify.
class WalkColliderViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        boxes.Add({{-20, -1, -20}, {20, 0, 20}});
        boxes.Add({{5, -1, -20}, {6, 10, 20}});
        ASSERT_TRUE(boxes.Build());
        viewer.SetScene(boxes.partition);
        viewer.walkCollider->notify = &notify;
    }
    void Start(int32_t tool) {
        KxNvViewPoint start;
        start.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer | KxNvViewPoint::eTool;
        start.tool = tool;
        start.camera.position = {3, kEyeY, 0};
        start.camera.SetOrientation({1, 0, 0}, {0, 1, 0});
        start.viewer.collisionDetection = 1;
        start.viewer.gravity = 1;
        viewer.navigator->SetViewPoint(start);
    }
    // The eye given here is only a request: the collision step belongs to the edit and may have
    // moved it by the time EndEdit returns.
    void MoveTo(const KxLVec3f& eye) {
        KxNvNavigator* nav = viewer.navigator;
        nav->BeginEdit();
        nav->viewPoint.camera.position = eye;
        nav->EndEdit(0);
    }
    const KxLVec3f& Eye() const { return viewer.navigator->viewPoint.camera.position; }

    // Members are destroyed in reverse order, so the viewer goes first, while the partition and
    // the notify it points to still exist.
    KxTestBoxScene boxes;
    KxTestRecordingNotify notify;
    KxTestOSMesaViewer viewer{16, 16};
};

TEST_F(WalkColliderViewerTest, AWalkStopsAtTheWallWithTheFrameTimeAndAnExamineMovePassesThrough) {
    viewer.renderTraversal.frameBudget = 0.05;
    viewer.renderTraversal.frameInterval = 0.0;
    Start(eKxNvToolNavigatorWalk);
    EXPECT_EQ(Eye().x, 3.0) << "a viewpoint set as a whole passes";
    // The target lies beyond the wall, which spans x = 5 to 6; the eye has to stop one radius
    // before the face, at 4.7.
    MoveTo({8, kEyeY, 0});
    EXPECT_EQ(viewer.walkCollider->timeStep, 0.05);
    EXPECT_NEAR(Eye().x, 5 - kRadius, 0.002 * kRadius);
    // One step of 0.05 falls 0.5 * 9.8 * 0.0025 = 0.01225.
    EXPECT_NEAR(kEyeY - Eye().y, 0.5 * 9.8 * 0.05 * 0.05, 1e-9) << "one step of the fall";
    EXPECT_GE(notify.Count(1), 1);
    // A shorter positive frame interval takes the budget's place; the fall goes on with it.
    viewer.renderTraversal.frameInterval = 0.02;
    MoveTo({Eye().x - 1, Eye().y, 0});
    EXPECT_EQ(viewer.walkCollider->timeStep, 0.02);
    // The fall is measured from the first height over both steps, 0.05 + 0.02 = 0.07, which gives
    // 0.02401; a fall restarted at the second step would come out smaller.
    EXPECT_NEAR(kEyeY - Eye().y, 0.5 * 9.8 * 0.07 * 0.07, 1e-9);

    // The walk's contacts must go first, or the check for an empty list at the end would see them.
    notify.entries.clear();
    Start(eKxNvToolNavigatorExamine);
    MoveTo({8, kEyeY, 0});
    EXPECT_EQ(Eye().x, 8.0);
    EXPECT_EQ(Eye().y, kEyeY);
    EXPECT_TRUE(notify.entries.empty());
}

TEST_F(WalkColliderViewerTest, TheBodyVolumeOfTheViewersViewpoint) {
    Start(eKxNvToolNavigatorWalk);
    const KxNvViewPoint& viewpoint = viewer.navigator->viewPoint;
    struct Case {
        int32_t autoCrouch;
        double actualHeight;
        int32_t kind;
        double height;
    };
    // The last case asks for 0.4, less than the sphere's diameter, and gets 2 * 0.3 = 0.6. The
    // expected centres are at y = 1.9, 2.2 and 2.5.
    for (const Case& c : {Case{0, 1.8, 1, 1.8}, Case{1, 1.2, 0, 1.2}, Case{1, 0.4, 0, 2 * kRadius}}) {
        SCOPED_TRACE(c.actualHeight);
        // Written straight into the viewpoint without an edit, so the eye stays at its start
        // position for every case.
        viewer.navigator->viewPoint.viewer.autoCrouch = c.autoCrouch;
        viewer.navigator->viewPoint.viewer.actualHeight = c.actualHeight;
        KxOaVolumeShape volume;
        viewer.walkCollider->GetBodyVolume(viewpoint, &volume);
        EXPECT_EQ(volume.shapeMode, c.kind);
        EXPECT_EQ(volume.height, c.height);
        EXPECT_EQ(volume.radius, kRadius);
        EXPECT_NEAR(volume.centre.y, kEyeY - (c.height / 2 - 0.15), 1e-12);
        EXPECT_EQ(volume.centre.x, 3.0);
        EXPECT_EQ(volume.axis.y, 1.0);
    }
}

}  // namespace

}  // namespace walk_collider_viewer_test
