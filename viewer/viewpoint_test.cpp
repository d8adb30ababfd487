#include "viewer/viewpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "testing/runtime_scope.h"

namespace viewpoint_test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(KxNvViewPoint, DefaultsOfTheViewerAndTheLens) {
    const KxNvViewPoint viewpoint;
    EXPECT_EQ(viewpoint.mask, 0u);
    EXPECT_EQ(viewpoint.camera.position.z, 1.0);
    const KxNvViewerSettings& viewer = viewpoint.viewer;
    EXPECT_EQ(viewer.radius, 0.3);
    EXPECT_EQ(viewer.height, 1.8);
    EXPECT_EQ(viewer.actualHeight, 1.8);
    EXPECT_EQ(viewer.eyeHeight, 0.15);
    EXPECT_EQ(viewer.GetAvatar(), nullptr);
    EXPECT_EQ(viewer.cameraMode, KxNvViewerSettings::eFirstPerson);
    EXPECT_EQ(viewer.thirdPersonAngle, 0.0);
    EXPECT_EQ(viewer.thirdPersonDistance, 3.0);
    EXPECT_EQ(viewer.thirdPersonParam, 1.0);
    EXPECT_EQ(viewer.thirdPersonCorrection, 1);
    EXPECT_EQ(viewer.collisionDetection + viewer.autoCrouch + viewer.gravity, 0);
    EXPECT_EQ(viewer.gravityValue, 9.8);
    EXPECT_EQ(viewer.terminalVelocity, 50.0);
    EXPECT_EQ(viewpoint.nearDistance, 0.0);
    EXPECT_EQ(viewpoint.nearDistanceType, KxNvViewPoint::eAuto);
    EXPECT_EQ(viewpoint.farDistanceType, KxNvViewPoint::eAuto);
    EXPECT_EQ(viewpoint.imageFit, KxNvViewPoint::eVertical);
    EXPECT_EQ(viewpoint.horizontalScale, 1.0);
    EXPECT_EQ(viewpoint.apertureDiameter + viewpoint.shutterSpeed, 0.0);
}

TEST(KxNvViewPoint, CopiesOwnTheirAvatarName) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint source;
    source.mask = KxNvViewPoint::eViewer | KxNvViewPoint::eCamera;
    source.viewer.SetAvatar("Engineer");
    source.viewer.radius = 0.4;
    KxNvViewPoint copy(source);
    ASSERT_NE(copy.viewer.GetAvatar(), nullptr);
    EXPECT_NE(copy.viewer.GetAvatar(), source.viewer.GetAvatar());
    EXPECT_EQ(std::string(copy.viewer.GetAvatar()), "Engineer");
    source.viewer.SetAvatar("Visitor");
    EXPECT_EQ(std::string(copy.viewer.GetAvatar()), "Engineer");
    KxNvViewPoint assigned;
    assigned = source;
    const KxNvViewPoint& itself = assigned;
    assigned = itself;
    EXPECT_EQ(std::string(assigned.viewer.GetAvatar()), "Visitor");
    EXPECT_EQ(assigned.viewer.radius, 0.4);
    EXPECT_EQ(assigned.mask, source.mask);
}

TEST(KxNvViewPoint, MaskedCopyTakesValidityFromTheSourceInsideTheMask) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint source;
    source.mask = KxNvViewPoint::eFocal | KxNvViewPoint::eTool;
    source.focal = 12;
    source.tool = 603;
    source.linear = 7;  // its bit is clear
    source.shutterSpeed = 0.01;
    KxNvViewPoint target;
    target.mask = KxNvViewPoint::eLinear | KxNvViewPoint::eAngular;
    target.linear = 2;
    target.angular = 3;
    target.CopyParts(source, KxNvViewPoint::eFocal | KxNvViewPoint::eLinear);
    EXPECT_EQ(target.mask, uint32_t(KxNvViewPoint::eFocal | KxNvViewPoint::eAngular));
    EXPECT_EQ(target.focal, 12.0);
    EXPECT_EQ(target.linear, 2.0);  // not valid in the source: left, and no longer valid
    EXPECT_EQ(target.tool, 0);      // outside the mask
    EXPECT_EQ(target.shutterSpeed, 0.01);
}

TEST(KxNvViewPoint, EqualityIsMaskedAndExact) {
    KxTestRuntimeScope runtime;
    KxNvViewPoint a;
    a.mask = KxNvViewPoint::eCamera | KxNvViewPoint::eViewer | KxNvViewPoint::eFov;
    a.fov = 0.8;
    KxNvViewPoint b(a);
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    b.linear = 5;  // not a valid part of either
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    b.fov = 0.8000001;
    EXPECT_FALSE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eCamera | KxNvViewPoint::eViewer));
    b = a;
    b.mask &= ~uint32_t(KxNvViewPoint::eFov);
    EXPECT_FALSE(a.IsEqual(b, KxNvViewPoint::eAllParts));
    EXPECT_TRUE(a.IsEqual(b, KxNvViewPoint::eCamera));
    b = a;
    b.camera.near = kNaN;
    a.camera.near = kNaN;
    EXPECT_FALSE(a.IsEqual(b, KxNvViewPoint::eCamera));
    b = a;
    b.imageFit = KxNvViewPoint::eFill;  // lens fields count whatever the mask
    EXPECT_FALSE(a.IsEqual(b, 0));
}

TEST(KxNvViewerSettings, AbsentNamesDifferFromEmptyOnes) {
    KxTestRuntimeScope runtime;
    KxNvViewerSettings a, b;
    EXPECT_TRUE(a == b);
    b.SetAvatar("");
    EXPECT_FALSE(a == b);
    a.SetAvatar("");
    EXPECT_TRUE(a == b);
    a.SetAvatar("Worker");
    b.SetAvatar("Worker");
    EXPECT_TRUE(a == b);
    b.gravityValue = kNaN;
    a.gravityValue = kNaN;
    EXPECT_FALSE(a == b);
    a = b;
    a.gravityValue = 1.6;
    b.gravityValue = 1.6;
    EXPECT_TRUE(a == b);
    b.autoCrouch = 1;
    EXPECT_FALSE(a == b);
}

}  // namespace

}  // namespace viewpoint_test
