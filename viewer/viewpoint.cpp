#include "viewer/viewpoint.h"

#include "runtime/string.h"

namespace {

bool ViewPointSameVector(const KxLVec3f& a, const KxLVec3f& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool ViewPointSameLens(const KxNvViewPoint& a, const KxNvViewPoint& b) {
    return a.nearDistance == b.nearDistance && a.nearDistanceType == b.nearDistanceType &&
           a.farDistance == b.farDistance && a.farDistanceType == b.farDistanceType &&
           a.imageFit == b.imageFit && a.horizontalScale == b.horizontalScale &&
           a.apertureDiameter == b.apertureDiameter && a.shutterSpeed == b.shutterSpeed;
}

}  // namespace

KxNvViewerSettings::KxNvViewerSettings(const KxNvViewerSettings& other) {
    *this = other;
}

KxNvViewerSettings& KxNvViewerSettings::operator=(const KxNvViewerSettings& other) {
    if (&other == this) return *this;
    radius = other.radius;
    height = other.height;
    actualHeight = other.actualHeight;
    eyeHeight = other.eyeHeight;
    SetAvatar(other.m_avatar);
    cameraMode = other.cameraMode;
    thirdPersonAngle = other.thirdPersonAngle;
    thirdPersonDistance = other.thirdPersonDistance;
    thirdPersonParam = other.thirdPersonParam;
    thirdPersonCorrection = other.thirdPersonCorrection;
    collisionDetection = other.collisionDetection;
    autoCrouch = other.autoCrouch;
    gravity = other.gravity;
    gravityValue = other.gravityValue;
    terminalVelocity = other.terminalVelocity;
    return *this;
}

KxNvViewerSettings::~KxNvViewerSettings() {
    KxUStrFree(m_avatar);
}

void KxNvViewerSettings::SetAvatar(const char* name) {
    if (name == m_avatar) return;
    KxUStrAssign(&m_avatar, name);
}

double KxNvViewerSettings::Scale(double factor) {
    radius *= factor;
    height *= factor;
    actualHeight *= factor;
    eyeHeight *= factor;
    thirdPersonDistance *= factor;
    gravityValue *= factor;
    terminalVelocity *= factor;
    return thirdPersonDistance;
}

bool KxNvViewerSettings::operator==(const KxNvViewerSettings& o) const {
    return radius == o.radius && height == o.height && actualHeight == o.actualHeight &&
           eyeHeight == o.eyeHeight && KxUStrEqual(m_avatar, o.m_avatar) && cameraMode == o.cameraMode &&
           thirdPersonAngle == o.thirdPersonAngle && thirdPersonDistance == o.thirdPersonDistance &&
           thirdPersonParam == o.thirdPersonParam && thirdPersonCorrection == o.thirdPersonCorrection &&
           collisionDetection == o.collisionDetection && autoCrouch == o.autoCrouch && gravity == o.gravity &&
           gravityValue == o.gravityValue && terminalVelocity == o.terminalVelocity;
}

KxNvViewPoint::KxNvViewPoint(const KxNvViewPoint& other) {
    CopyParts(other, eAllParts);
}

KxNvViewPoint& KxNvViewPoint::operator=(const KxNvViewPoint& other) {
    if (&other == this) return *this;
    mask = 0;
    CopyParts(other, eAllParts);
    return *this;
}

void KxNvViewPoint::CopyParts(const KxNvViewPoint& s, uint32_t parts) {
    const uint32_t taken = parts & s.mask;
    mask = taken | (mask & ~parts);
    if (taken & eCamera) camera = s.camera;
    if (taken & eViewer) viewer = s.viewer;
    if (taken & eUp) up = s.up;
    if (taken & eFocal) focal = s.focal;
    if (taken & eLinear) linear = s.linear;
    if (taken & eAngular) angular = s.angular;
    if (taken & eTool) tool = s.tool;
    if (taken & eTilt) {
        tiltMin = s.tiltMin;
        tiltMax = s.tiltMax;
    }
    if (taken & eLighting) lighting = s.lighting;
    if (taken & eRender) render = s.render;
    if (taken & eFov) fov = s.fov;
    if (taken & ePrimitives) primitives = s.primitives;
    if (taken & eFocalPoint) focalPoint = s.focalPoint;
    nearDistance = s.nearDistance;
    nearDistanceType = s.nearDistanceType;
    farDistance = s.farDistance;
    farDistanceType = s.farDistanceType;
    imageFit = s.imageFit;
    horizontalScale = s.horizontalScale;
    apertureDiameter = s.apertureDiameter;
    shutterSpeed = s.shutterSpeed;
}

bool KxNvViewPoint::IsEqual(const KxNvViewPoint& o, uint32_t parts) const {
    const uint32_t compared = mask & parts;
    if (compared != (o.mask & parts)) return false;
    if ((compared & eCamera) && !(camera == o.camera)) return false;
    if ((compared & eViewer) && !(viewer == o.viewer)) return false;
    if ((compared & eUp) && !ViewPointSameVector(up, o.up)) return false;
    if ((compared & eFocal) && !(focal == o.focal)) return false;
    if ((compared & eLinear) && !(linear == o.linear)) return false;
    if ((compared & eAngular) && !(angular == o.angular)) return false;
    if ((compared & eTool) && tool != o.tool) return false;
    if ((compared & eTilt) && !(tiltMin == o.tiltMin && tiltMax == o.tiltMax)) return false;
    if ((compared & eLighting) && lighting != o.lighting) return false;
    if ((compared & eRender) && render != o.render) return false;
    if ((compared & eFov) && !(fov == o.fov)) return false;
    if ((compared & ePrimitives) && primitives != o.primitives) return false;
    if ((compared & eFocalPoint) && !ViewPointSameVector(focalPoint, o.focalPoint)) return false;
    return ViewPointSameLens(*this, o);
}
