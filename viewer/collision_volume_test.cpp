/*
 * Checks how a viewpoint becomes a collision volume, through the base viewer and through one that
 * overrides SetVolume. The first test calls SetVolume without and then with the viewer bit in the
 * mask, on the same volume, so the second call must overwrite what the first left alone. The
 * second test goes through a base reference, as a caller would who does not know the viewer's
 * type.
 */
#include "viewer/collision_volume.h"

#include <gtest/gtest.h>

#include "viewer/viewpoint.h"

namespace collision_volume_test {

namespace {

TEST(KxOaViewerCollisionVolume, AStandingCapsuleBelowTheEye) {
    KxNvViewPoint viewpoint;
    viewpoint.camera.position = {4, 10, -2};
    viewpoint.viewer.radius = 0.5;
    viewpoint.viewer.actualHeight = 1.6;
    viewpoint.viewer.eyeHeight = 0.2;
    const KxOaViewerCollisionVolume viewer;
    EXPECT_EQ(viewer.GetAppearanceMode(), 0);
    EXPECT_EQ(viewer.GetAvatarOpacity(), 1.0);
    KxOaVolumeShape volume;
    // Values that differ from the capsule's, so that a write by the first call would show.
    volume.shapeMode = 5;
    volume.radius = 9;
    viewer.SetVolume(viewpoint, &volume);
    EXPECT_EQ(volume.shapeMode, 5);  // no viewer part: nothing to take
    EXPECT_EQ(volume.radius, 9.0);
    viewpoint.mask = KxNvViewPoint::eViewer;
    viewer.SetVolume(viewpoint, &volume);
    EXPECT_EQ(volume.shapeMode, 0);
    EXPECT_EQ(volume.radius, 0.5);
    EXPECT_EQ(volume.height, 1.6);
    EXPECT_DOUBLE_EQ(volume.centre.x, 4);
    // The capsule's top: 9.4 + 0.8, which is the eye at 10 plus the eye height of 0.2.
    EXPECT_DOUBLE_EQ(volume.centre.y + volume.height / 2, 10.2);
    EXPECT_DOUBLE_EQ(volume.centre.z, -2);
    EXPECT_EQ(volume.axis.y, 1.0);
}

// A viewer whose collision volume is an ellipsoid along its own axis.
class TiltedViewer : public KxOaViewerCollisionVolume {
public:
    void SetVolume(const KxNvViewPoint& viewpoint, KxOaVolumeShape* volume) const override {
        // The base goes first, since it writes mode 0 and an upright axis that the next lines
        // replace.
        KxOaViewerCollisionVolume::SetVolume(viewpoint, volume);
        volume->shapeMode = 1;
        volume->axis = {1, 0, 0};
    }
};

TEST(KxOaViewerCollisionVolume, ViewersMayGiveTheirOwnVolume) {
    KxNvViewPoint viewpoint;
    viewpoint.mask = KxNvViewPoint::eViewer;
    TiltedViewer tilted;
    tilted.SetAppearanceMode(1);
    tilted.SetAvatarOpacity(0.25);
    const KxOaViewerCollisionVolume& viewer = tilted;
    KxOaVolumeShape volume;
    viewer.SetVolume(viewpoint, &volume);
    EXPECT_EQ(volume.shapeMode, 1);
    EXPECT_EQ(volume.axis.x, 1.0);
    // The test sets no radius, so this is the one a new viewpoint starts with.
    EXPECT_EQ(volume.radius, 0.3);
    EXPECT_EQ(viewer.GetAppearanceMode(), 1);
    EXPECT_EQ(viewer.GetAvatarOpacity(), 0.25);
}

}  // namespace

}  // namespace collision_volume_test
