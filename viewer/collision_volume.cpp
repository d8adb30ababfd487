/*
 * Turns a viewpoint's camera position and viewer settings into an upright capsule for the avatar
 * rig.
 */
#include "viewer/collision_volume.h"

#include "viewer/viewpoint.h"

void KxOaViewerCollisionVolume::SetVolume(const KxNvViewPoint& viewpoint, KxOaVolumeShape* volume) const {
    if (!viewpoint.Has(KxNvViewPoint::eViewer)) return;
    const KxNvViewerSettings& viewer = viewpoint.viewer;
    const KxLVec3f& eye = viewpoint.camera.position;
    volume->shapeMode = 0;
    volume->radius = viewer.radius;
    volume->height = viewer.actualHeight;
    // With the eye at y 10, an eye height of 0.2 and an actual height of 1.6, the centre is at
    // 9.4.
    volume->centre = {eye.x, eye.y + viewer.eyeHeight - viewer.actualHeight / 2, eye.z};
    volume->axis = {0, 1, 0};
}
