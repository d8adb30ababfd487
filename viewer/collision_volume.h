#pragma once
#include <cstdint>

#include "math/vector.h"
#include "runtime/api.h"

class KxNvViewPoint;

// The shape of a collision volume as a volume node draws it: a capsule (mode 0) or an ellipsoid
// (any other mode) of a radius and a full height about a centre, the height along a unit axis.
struct KX_API KxOaVolumeShape {
    int32_t shapeMode = 0;
    double radius = 0;
    double height = 0;
    KxLVec3f centre = {0, 0, 0};
    KxLVec3f axis = {0, 1, 0};
};

// What the avatar rig asks of the viewer: the collision volume of a viewpoint, the appearance
// mode the viewer draws the avatar with and the avatar's opacity (1.0 unless set). Viewers with a
// volume of their own override SetVolume.
class KX_API KxOaViewerCollisionVolume {
public:
    virtual ~KxOaViewerCollisionVolume() = default;

    // A standing capsule of the viewer settings' radius and actual height whose top lies the eye
    // height above the eye; a viewpoint without its viewer part leaves the volume as it is.
    virtual void SetVolume(const KxNvViewPoint& viewpoint, KxOaVolumeShape* volume) const;

    int32_t GetAppearanceMode() const { return m_appearanceMode; }
    void SetAppearanceMode(int32_t mode) { m_appearanceMode = mode; }
    double GetAvatarOpacity() const { return m_avatarOpacity; }
    void SetAvatarOpacity(double opacity) { m_avatarOpacity = opacity; }

private:
    int32_t m_appearanceMode = 0;
    double m_avatarOpacity = 1.0;
};
