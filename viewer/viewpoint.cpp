/*
 * Copies, compares and stores viewpoints together with the avatar settings they hold. A mask says
 * which parts of a viewpoint are valid, and copying, comparing, writing and reading all go through
 * it; the lens fields have no bit and are handled apart. A stored record starts with the mask and
 * continues with the values in a fixed order that writer and reader must share. Its contents
 * depend on the format version, which is the schema version when writing and the data version when
 * reading, so a change to one side needs the same change on the other.
 */
#include "viewer/viewpoint.h"

#include "runtime/component.h"
#include "runtime/string.h"
#include "storage/object_stream.h"

namespace {

KxUComponent g_viewpoint_component;

// Format versions of the stored record.
constexpr int32_t kViewerSizeOnlyUpTo = 45;
// From here on each number is the first version that has the feature, while kViewerSizeOnlyUpTo is
// the last with the short avatar record: 49 lacks the gravity values, 50 has them.
constexpr int32_t kGravityValuesVersion = 50;
constexpr int32_t kCrouchVersion = 55;
constexpr int32_t kToolIdVersion = 120;
constexpr int32_t kFullLightingVersion = 19;
constexpr int32_t kLensVersion = 425;

constexpr uint32_t kStoredParts = KxNvViewPoint::eAllParts & ~uint32_t(KxNvViewPoint::eFocalPoint);
constexpr uint32_t kHighestIndex = 12;
constexpr uint32_t kHighestToolId = 699;

void WriteVector(KxUWriteStream& stream, const KxLVec3f& v) {
    const double values[3] = {v.x, v.y, v.z};
    stream.WriteRealArray(values, 3);
}

KxLVec3f ReadVector(KxUReadStream& stream) {
    double values[3] = {};
    stream.ReadRealArray(values, 3);
    return {values[0], values[1], values[2]};
}

// A stored enum word: out of range keeps the value and is error 16.
int32_t ReadRanged(KxUReadStream& stream, uint32_t highest) {
    // The comparison is unsigned, so a stored -1 comes back as a huge word and counts as out of
    // range.
    const uint32_t word = stream.ReadKind11Word();
    if (word > highest) stream.SetError(16);
    return int32_t(word);
}

void WriteViewPoint(const KxNvViewPoint& vp, KxUWriteStream& stream, uint32_t parts, bool fullAsUser) {
    const int32_t version = stream.schemaVersion;
    // A part bit without its values would read back as a part the viewpoint never had.
    const uint32_t m = parts & vp.mask & kStoredParts;
    // The mask goes first because the reader decides from it which values follow. With parts 0xFFF
    // and a viewpoint mask of 0x1009 the word is 0x9: camera and focal distance follow, the focal
    // point is left out.
    stream.WriteKind12Word(m);
    if (m & KxNvViewPoint::eCamera) vp.camera.WriteBinary(stream);
    if (m & KxNvViewPoint::eViewer) vp.viewer.WriteBinary(stream);
    if (m & KxNvViewPoint::eUp) WriteVector(stream, vp.up);
    if (m & KxNvViewPoint::eFocal) stream.WriteReal(vp.focal);
    if (m & KxNvViewPoint::eLinear) stream.WriteReal(vp.linear);
    if (m & KxNvViewPoint::eAngular) stream.WriteReal(vp.angular);
    if (m & KxNvViewPoint::eTool)
        stream.WriteKind11Word(uint32_t(version < kToolIdVersion ? KxNvToolIndex(vp.tool) : vp.tool));
    if (m & KxNvViewPoint::eTilt) {
        stream.WriteReal(vp.tiltMin);
        stream.WriteReal(vp.tiltMax);
    }
    if (m & KxNvViewPoint::eLighting) {
        // Only the stored word changes; the viewpoint keeps full lighting. Through WriteVersioned,
        // a version 18 stream gets 1 instead of 3 and reads back as user lighting.
        const bool user = fullAsUser && vp.lighting == KxNvViewPoint::eFullLights;
        stream.WriteKind11Word(uint32_t(user ? KxNvViewPoint::eUserLights : vp.lighting));
    }
    if (m & KxNvViewPoint::eRender) stream.WriteKind11Word(uint32_t(vp.render));
    if (m & KxNvViewPoint::eFov) stream.WriteReal(vp.fov);
    if (m & KxNvViewPoint::ePrimitives) stream.WriteKind12Word(vp.primitives);
    // The lens fields have no mask bit, so from version 425 they follow even when m is 0; an older
    // record ends here.
    if (version < kLensVersion) return;
    stream.WriteReal(vp.nearDistance);
    stream.WriteKind11Word(uint32_t(vp.nearDistanceType));
    stream.WriteReal(vp.farDistance);
    stream.WriteKind11Word(uint32_t(vp.farDistanceType));
    stream.WriteKind11Word(uint32_t(vp.imageFit));
    stream.WriteReal(vp.horizontalScale);
    stream.WriteReal(vp.apertureDiameter);
    stream.WriteReal(vp.shutterSpeed);
}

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

void KxNvViewPoint::Init() {
    // The camera and string components are taken only when this call answers true; Term has the
    // same guard and gives them back in reverse order.
    if (!KxUComponent::Init(&g_viewpoint_component, "KxNvViewPoint")) return;
    KxNvCamera::Initialise();
    KxUString::Init();
}

void KxNvViewPoint::Term() {
    if (!KxUComponent::Term(&g_viewpoint_component)) return;
    KxUString::Term();
    KxNvCamera::Terminate();
}

int32_t KxNvViewPoint::IsInitialised() {
    return g_viewpoint_component.initCount;
}

// The assignment replaces m_avatar, so it relies on the member's null initialiser having run
// before this body.
KxNvViewerSettings::KxNvViewerSettings(const KxNvViewerSettings& other) {
    *this = other;
}

KxNvViewerSettings& KxNvViewerSettings::operator=(const KxNvViewerSettings& other) {
    if (&other == this) return *this;
    radius = other.radius;
    height = other.height;
    actualHeight = other.actualHeight;
    eyeHeight = other.eyeHeight;
    // Goes through SetAvatar so that this object gets its own copy; with a shared pointer both
    // destructors would free the same name.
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
    // Compares addresses, not text: passing this object's own GetAvatar() must not replace the
    // buffer that is being copied from. Null over null ends here too.
    if (name == m_avatar) return;
    KxUStrAssign(&m_avatar, name);
}

// thirdPersonParam is left alone because it multiplies the distance: scaling both by 2 would move
// the camera back four times as far. With factor 2 the default distance 3 becomes 6, which is
// returned.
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

void KxNvViewerSettings::WriteBinary(KxUWriteStream& stream) const {
    const int32_t version = stream.schemaVersion;
    // Old records hold just the box. The defaults, radius 0.3 and height 1.8, are stored as 0.6,
    // 1.8, 0.6.
    if (version <= kViewerSizeOnlyUpTo) {
        const double size[3] = {2 * radius, height, 2 * radius};
        stream.WriteRealArray(size, 3);
        return;
    }
    stream.WriteReal(radius);
    stream.WriteReal(height);
    stream.WriteReal(actualHeight);
    stream.WriteReal(eyeHeight);
    stream.WriteString(m_avatar);
    stream.WriteKind11Word(uint32_t(cameraMode));
    stream.WriteReal(thirdPersonAngle);
    stream.WriteReal(thirdPersonDistance);
    stream.WriteReal(thirdPersonParam);
    stream.WriteBoolWord(uint32_t(thirdPersonCorrection));
    stream.WriteBoolWord(uint32_t(collisionDetection));
    stream.WriteBoolWord(uint32_t(gravity));
    if (version >= kGravityValuesVersion) {
        stream.WriteReal(gravityValue);
        stream.WriteReal(terminalVelocity);
    }
    if (version >= kCrouchVersion) stream.WriteBoolWord(uint32_t(autoCrouch));
}

void KxNvViewerSettings::ReadBinary(KxUReadStream& stream) {
    const int32_t version = stream.dataVersion;
    if (version <= kViewerSizeOnlyUpTo) {
        double size[3] = {};
        stream.ReadRealArray(size, 3);
        // The box's width was stored: the radius is half of it.
        radius = size[0] / 2;
        // The depth is not used. The remaining settings, actualHeight and eyeHeight among them,
        // keep the values they had before the read.
        height = size[1];
        return;
    }
    radius = stream.ReadReal();
    height = stream.ReadReal();
    actualHeight = stream.ReadReal();
    eyeHeight = stream.ReadReal();
    KxUString8 name;
    stream.ReadString(name);
    SetAvatar(name.GetData());
    cameraMode = int32_t(stream.ReadKind11Word());
    thirdPersonAngle = stream.ReadReal();
    thirdPersonDistance = stream.ReadReal();
    thirdPersonParam = stream.ReadReal();
    thirdPersonCorrection = int32_t(stream.ReadBoolWord());
    collisionDetection = int32_t(stream.ReadBoolWord());
    gravity = int32_t(stream.ReadBoolWord());
    // With an older record these fields keep what the object already had, which is the default
    // only in a fresh object.
    if (version >= kGravityValuesVersion) {
        gravityValue = stream.ReadReal();
        terminalVelocity = stream.ReadReal();
    }
    if (version >= kCrouchVersion) autoCrouch = int32_t(stream.ReadBoolWord());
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
    // CopyParts would keep mask bits outside eAllParts, so they are cleared first. Fields the
    // source does not hold keep their old values but are no longer valid.
    mask = 0;
    CopyParts(other, eAllParts);
    return *this;
}

void KxNvViewPoint::CopyParts(const KxNvViewPoint& s, uint32_t parts) {
    const uint32_t taken = parts & s.mask;
    // A selected part takes over the source's state, even its absence; the others stay. With mask
    // 0x41, source mask 0x9 and parts 0x48, taken is 0x8 and the new mask is 0x8 | 0x1 = 0x9: the
    // focal distance is gained, the tool lost, and the camera remains this object's own.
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
    // No bit guards these, so they are copied even when parts is 0.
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
    // Both sides must hold the same selected parts. A part missing on both is not compared, so a
    // leftover value in an invalid field cannot make two viewpoints differ.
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

void KxNvViewPoint::WriteBinary(KxUWriteStream& stream, uint32_t parts) const {
    WriteViewPoint(*this, stream, parts, false);
}

void KxNvViewPoint::ReadBinary(KxUReadStream& stream, uint32_t parts) {
    const int32_t version = stream.dataVersion;
    const uint32_t m = stream.ReadKind12Word() & parts & kStoredParts;
    // Replaces the mask instead of adding to it: a part held before but not read now becomes
    // invalid, though its field keeps the old value.
    mask = m;
    if (m & eCamera) camera.ReadBinary(stream);
    if (m & eViewer) viewer.ReadBinary(stream);
    if (m & eUp) up = ReadVector(stream);
    if (m & eFocal) focal = stream.ReadReal();
    if (m & eLinear) linear = stream.ReadReal();
    if (m & eAngular) angular = stream.ReadReal();
    if (m & eTool) {
        const uint32_t stored = stream.ReadKind11Word();
        // The range is checked before the conversion, so KxNvToolFromIndex gets only 0 to 12. A
        // stored 603 is accepted at version 120, but at 119 it sets error 16 and leaves no tool.
        const bool index = version < kToolIdVersion;
        if (stored > (index ? kHighestIndex : kHighestToolId)) {
            stream.SetError(16);
            tool = 0;
        } else {
            tool = index ? KxNvToolFromIndex(int32_t(stored)) : int32_t(stored);
        }
    }
    if (m & eTilt) {
        tiltMin = stream.ReadReal();
        tiltMax = stream.ReadReal();
    }
    // Unlike the tool, a lighting or render style out of range is kept as read, alongside the
    // error.
    if (m & eLighting) lighting = ReadRanged(stream, eFullLights);
    if (m & eRender) render = ReadRanged(stream, eHiddenLine);
    if (m & eFov) fov = stream.ReadReal();
    if (m & ePrimitives) primitives = stream.ReadKind12Word();
    if (version < kLensVersion) return;
    nearDistance = stream.ReadReal();
    nearDistanceType = int32_t(stream.ReadKind11Word());
    farDistance = stream.ReadReal();
    farDistanceType = int32_t(stream.ReadKind11Word());
    imageFit = int32_t(stream.ReadKind11Word());
    horizontalScale = stream.ReadReal();
    apertureDiameter = stream.ReadReal();
    shutterSpeed = stream.ReadReal();
}

// Each older step drops one more part from 0xFFF: the avatar settings (0x2) below 46, the
// primitives (0x800) below 11 and the field of view (0x400) below 1. WriteVersioned therefore
// never produces the avatar's short record, which belongs to versions up to 45.
uint32_t KxNvViewPoint::PartsOfVersion(int32_t version) {
    if (version >= 46) return 0xFFF;
    if (version >= 11) return 0xFFD;
    if (version >= 1) return 0x7FD;
    return 0x3FD;
}

void KxNvViewPoint::WriteVersioned(KxUWriteStream& stream) const {
    WriteViewPoint(*this, stream, PartsOfVersion(stream.schemaVersion),
                   stream.schemaVersion < kFullLightingVersion);
}

// Uses the same part table as WriteVersioned, so at equal versions the reader selects every part
// the record can hold and consumes all its values.
void KxNvViewPoint::ReadVersioned(KxUReadStream& stream) {
    ReadBinary(stream, PartsOfVersion(stream.dataVersion));
}
