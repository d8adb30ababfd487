#include "viewer/nav_base.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/rotation.h"

namespace nav_base_test {

constexpr uint32_t kCompleted = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer | KxNvViewPoint::eTool |
                                KxNvViewPoint::eLighting | KxNvViewPoint::eRender;

KxNvCamera RolledCamera(double angle) {
    KxNvCamera camera;
    const KxLVec3f axis = {0, 0, 1};
    KxLRotationSetAxisAngle(&camera.rotation, &axis, angle);
    return camera;
}

TEST(KxNvNavBase, ANewNavigatorHoldsTheDefaultViewpoint) {
    const KxNvNavBase navigator;
    EXPECT_EQ(navigator.viewPoint.mask, KxNvViewPoint::eCamera | KxNvViewPoint::eTool |
                                            KxNvViewPoint::eLighting | KxNvViewPoint::eRender);
    EXPECT_TRUE(navigator.viewPoint.camera == KxNvCamera());
    EXPECT_EQ(navigator.viewPoint.tool, 0);  // the default tool 1 is no valid tool
    EXPECT_EQ(navigator.viewPoint.lighting, KxNvViewPoint::eHeadlight);
    EXPECT_EQ(navigator.viewPoint.render, KxNvViewPoint::ePreview);
    EXPECT_EQ(navigator.defaultLinearSpeed, 1.0);
    EXPECT_EQ(navigator.defaultAngularSpeed, M_PI / 4);
    EXPECT_EQ(navigator.defaultViewer.radius, 0.0);
    EXPECT_EQ(navigator.editDepth, 0);
}

TEST(KxNvNavBase, SettingAViewpointKeepsItsPartsAndFillsTheRest) {
    KxNvNavBase navigator;
    navigator.defaultTool = 602;
    navigator.levelTool = 605;
    navigator.defaultRenderStyle = KxNvViewPoint::eShaded;
    struct Case {
        const char* name;
        uint32_t mask;
        double roll;
        int32_t tool;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 602},
        {"level with an up vector", KxNvViewPoint::eUp, 0.01, 605},
        {"rolled with an up vector", KxNvViewPoint::eUp, 0.2, 602},
        {"own tool", KxNvViewPoint::eUp | KxNvViewPoint::eTool, 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxNvViewPoint viewpoint;
        viewpoint.mask = c.mask | KxNvViewPoint::eCamera | KxNvViewPoint::eFocal;
        viewpoint.camera = RolledCamera(c.roll);
        viewpoint.up = {0, 1, 0};
        viewpoint.tool = 400;
        viewpoint.focal = 12;
        const KxNvViewPoint before = navigator.viewPoint;
        navigator.SetViewPoint(viewpoint);
        const KxNvViewPoint& set = navigator.viewPoint;
        EXPECT_EQ(set.mask, c.mask | kCompleted | KxNvViewPoint::eFocal);
        EXPECT_TRUE(set.camera == viewpoint.camera);
        EXPECT_EQ(set.focal, 12.0);
        EXPECT_EQ(set.tool, c.tool);
        EXPECT_EQ(set.render, KxNvViewPoint::eShaded);
        EXPECT_EQ(navigator.editDepth, 0);
        // The edit kept the viewpoint it replaced.
        EXPECT_TRUE(navigator.savedViewPoint.IsEqual(before, KxNvViewPoint::eAllParts));
    }
}

TEST(KxNvNavBase, RollIsMeasuredAgainstTheHorizontal) {
    const KxNvNavBase navigator;
    KxNvViewPoint viewpoint;
    viewpoint.camera = RolledCamera(0.3);
    EXPECT_NEAR(navigator.GetRollAngleOf(viewpoint), -0.3, 1e-12);
    viewpoint.camera = RolledCamera(-0.3);
    EXPECT_NEAR(navigator.GetRollAngleOf(viewpoint), 0.3, 1e-12);
    // Looking straight down the up vector the camera right stands in.
    viewpoint.mask = KxNvViewPoint::eUp;
    viewpoint.up = {0, 0, 1};
    const KxLVec3f right = navigator.GetHorizontalRightOf(viewpoint, true);
    EXPECT_NEAR(right.x, std::cos(0.3), 1e-12);
    EXPECT_NEAR(right.y, -std::sin(0.3), 1e-12);
    EXPECT_NEAR(right.z, 0.0, 1e-12);
}

TEST(KxNvNavBase, DefaultsScaleToAnotherUnitAndTheModeNamesTheTool) {
    KxNvNavBase navigator;
    navigator.SetNavigationMode(2);
    navigator.ScaleDefaults(1000.0);
    EXPECT_EQ(navigator.viewPoint.tool, 602);
    EXPECT_EQ(navigator.viewPoint.camera.position.z, 1000.0);
    EXPECT_EQ(navigator.viewPoint.camera.near, 1000.0);
    EXPECT_EQ(navigator.viewPoint.camera.far, 10000.0);
    EXPECT_EQ(navigator.viewPoint.camera.height, KxNvCamera().height);  // a perspective angle
    EXPECT_EQ(navigator.defaultLinearSpeed, 1000.0);
    EXPECT_DOUBLE_EQ(navigator.defaultViewer.height, 1800.0);
    // Index 6 is no tool.
    navigator.SetNavigationMode(6);
    EXPECT_EQ(navigator.viewPoint.tool, 0);
    // An orthographic camera's height is a length.
    KxNvViewPoint ortho;
    ortho.camera.projection = 1;
    ortho.camera.height = 4;
    KxNvNavBase::ScaleViewPoint(&ortho, 0.5);
    EXPECT_EQ(ortho.camera.height, 2.0);
    EXPECT_EQ(ortho.camera.position.z, 0.5);
}

TEST(KxNvNavBase, TheLinearSpeedFollowsTheSceneBox) {
    KxNvNavBase navigator;
    navigator.sceneBox = {{0, 0, 0}, {30, 40, 0}};
    navigator.ResetLinearSpeed();
    EXPECT_DOUBLE_EQ(navigator.defaultLinearSpeed, 50.0 / 30.0);
    navigator.sceneBox = {{1, 1, 1}, {0, 0, 0}};
    navigator.ResetLinearSpeed();
    EXPECT_EQ(navigator.defaultLinearSpeed, 1.0);
}

}  // namespace nav_base_test
