#pragma once
#include <cstdint>

#include "math/transform.h"
#include "math/vector.h"
#include "runtime/api.h"
#include "viewer/camera.h"
#include "viewer/tool_id.h"

class KxUReadStream;
class KxUWriteStream;
class KxUXMLStream;

// The avatar and its navigation: size, third-person placement, collision and gravity. Owns its
// avatar name (null when absent, which differs from the empty name).
class KX_API KxNvViewerSettings {
public:
    enum CameraMode : int32_t { eFirstPerson = 0, eThirdPerson = 1 };

    KxNvViewerSettings() = default;
    KxNvViewerSettings(const KxNvViewerSettings& other);  // the name duplicated
    KxNvViewerSettings& operator=(const KxNvViewerSettings& other);
    ~KxNvViewerSettings();

    // Every double exactly (a NaN is never equal), the names as 8-bit texts, every integer.
    bool operator==(const KxNvViewerSettings& other) const;

    const char* GetAvatar() const { return m_avatar; }
    void SetAvatar(const char* name);  // copied; null for none
    // Every length of the avatar, its gravity and terminal velocity times factor; answers the new
    // third-person distance.
    double Scale(double factor);
    // The avatar's box in the eye's frame (Y up): the radius round the eye, from the top of the
    // box down its actual height.
    KxLBox3f GetLocalBox() const;
    // The third-person camera's frame in the eye's: pitched by -thirdPersonAngle about X, then
    // moved back along its own Z by thirdPersonParam * thirdPersonDistance.
    KxLTransform3f GetThirdPersonOffset() const;
    // Reads or writes the attributes of the archive element "viewer"; a null avatar writes none.
    void SerialiseAttributes(KxUXMLStream* archive);
    // The object-stream record at the stream's format version: up to version 45 only the avatar's
    // box (width, height, depth; read back as radius and height); gravity's values from 50,
    // crouching from 55.
    void WriteBinary(KxUWriteStream& stream) const;
    void ReadBinary(KxUReadStream& stream);

    double radius = 0.3;
    double height = 1.8;
    double actualHeight = 1.8;  // the height of the avatar's box
    double eyeHeight = 0.15;    // from the eye up to the top of the avatar's box
    int32_t cameraMode = eFirstPerson;
    double thirdPersonAngle = 0;  // pitch of the third-person camera, radians
    double thirdPersonDistance = 3.0;
    double thirdPersonParam = 1.0;  // multiplies the distance
    int32_t thirdPersonCorrection = 1;
    int32_t collisionDetection = 0;
    int32_t autoCrouch = 0;
    int32_t gravity = 0;
    double gravityValue = 9.8;
    double terminalVelocity = 50.0;

private:
    char* m_avatar = nullptr;
};

// How a model is viewed and navigated. Thirteen parts are valid only while their bit is set in
// mask; the eight lens fields are always valid. A plain value: copies duplicate the avatar name.
class KX_API KxNvViewPoint {
public:
    enum Part : uint32_t {
        eCamera = 0x1,
        eViewer = 0x2,
        eUp = 0x4,
        eFocal = 0x8,
        eLinear = 0x10,
        eAngular = 0x20,
        eTool = 0x40,
        eTilt = 0x80,
        eLighting = 0x100,
        eRender = 0x200,
        eFov = 0x400,
        ePrimitives = 0x800,
        eFocalPoint = 0x1000,
        eAllParts = 0x1FFF,
    };
    enum Lighting : int32_t { eNoLights = 0, eUserLights = 1, eHeadlight = 2, eFullLights = 3 };
    enum RenderStyle : int32_t { eTextured = 0, ePreview = 1, eShaded = 2, eWireframe = 3, eHiddenLine = 4 };
    enum DistanceType : int32_t { eFixed = 0, eConstrained = 1, eAuto = 2 };
    enum ImageFit : int32_t { eMask = 0, eFill = 1, eVertical = 2, eHorizontal = 3, eOverscan = 4 };

    // Component "KxNvViewPoint", over the camera and string components.
    static void Init();
    static void Term();
    static int32_t IsInitialised();

    KxNvViewPoint() = default;
    KxNvViewPoint(const KxNvViewPoint& other);
    KxNvViewPoint& operator=(const KxNvViewPoint& other);

    // The parts of mask from source (each valid as in source), the others kept; the lens fields
    // always.
    void CopyParts(const KxNvViewPoint& source, uint32_t mask);
    // Equal part bits within mask and equal values of those parts and of the lens fields, exactly.
    bool IsEqual(const KxNvViewPoint& other, uint32_t mask) const;
    bool Has(uint32_t parts) const { return (mask & parts) == parts; }
    // Tool id 0 and 400-612 are kept; any other becomes 0 (no tool).
    static int32_t ValidateTool(int32_t id) { return id == 0 || (id >= 400 && id <= 612) ? id : 0; }

    // The camera to render with: in third person the one placed behind the avatar, else camera.
    KxNvCamera GetEffectiveCamera() const;
    // Stores a rendered camera, in third person as the avatar's eye; sets the camera part.
    void SetEffectiveCamera(const KxNvCamera& rendered);
    // The camera's near/far fitting with the avatar kept in view: in first person with collision
    // detection and in third person, near stays at most the avatar's limit.
    void FitNearFarToBox(const KxLBox3f& box, int32_t nearMode, double nearValue, int32_t farMode,
                         double farValue, double ratio);
    void AdjustNearFar(int32_t nearMode, double nearValue, int32_t farMode, double farValue, double ratio);
    // The avatar's box in world coordinates; empty without the viewer part.
    KxLBox3f GetAvatarBox() const;
    // Moves an orthographic eye that lies outside the box's sphere forward to just before its near
    // plane, the clipping range staying where it is; an empty or invalid box changes nothing.
    void NormaliseOrthographicCamera(const KxLBox3f& box);
    // The camera's view size at the focal distance; a focal distance above 0 also sets the field
    // of view when it lies in 10-180 degrees. Answers that angle, or 0.
    double SetViewSize(double width, double height);
    // The camera's sizes and shifts at the focal distance, whether or not that part is held.
    double GetViewWidth() const { return camera.GetViewWidthAt(focal); }
    double GetViewHeight() const { return camera.GetViewHeightAt(focal); }
    double GetVerticalShift() const { return camera.GetVerticalShiftAt(focal); }
    double GetHorizontalShift() const { return camera.GetHorizontalShiftAt(focal); }
    double SetVerticalShift(double offset) { return camera.SetVerticalShift(focal, offset); }
    double SetHorizontalShift(double offset) { return camera.SetHorizontalShift(focal, offset); }
    // Moves the held camera and up by transform; a scaling transform scales the focal distance,
    // the linear speed and the avatar by its mean scale.
    void Transform(const KxLTransform3f& transform);

    // The lens fields, always valid.
    double GetNearDistance() const { return nearDistance; }
    void SetNearDistance(double value) { nearDistance = value; }
    int32_t GetNearDistanceType() const { return nearDistanceType; }
    void SetNearDistanceType(int32_t value) { nearDistanceType = value; }
    double GetFarDistance() const { return farDistance; }
    void SetFarDistance(double value) { farDistance = value; }
    int32_t GetFarDistanceType() const { return farDistanceType; }
    void SetFarDistanceType(int32_t value) { farDistanceType = value; }
    int32_t GetImageFit() const { return imageFit; }
    void SetImageFit(int32_t value) { imageFit = value; }
    double GetHorizontalScale() const { return horizontalScale; }
    void SetHorizontalScale(double value) { horizontalScale = value; }
    double GetApertureDiameter() const { return apertureDiameter; }
    void SetApertureDiameter(double value) { apertureDiameter = value; }
    double GetShutterSpeed() const { return shutterSpeed; }
    void SetShutterSpeed(double value) { shutterSpeed = value; }

    // The archive element "viewpoint": writing stores the held parts (not the focal point or the
    // lens fields); reading sets the bit of each part found and leaves the others as they were.
    // Answers whether the element was there and ended cleanly.
    bool Serialise(KxUXMLStream* archive);

    // The object-stream record of the parts of mask this viewpoint holds, at the stream's format
    // version (the write stream's schema version, the read stream's data version); the focal point
    // is never stored. Reading keeps the stored parts that mask selects and leaves the fields of
    // the others alone; a tool, lighting or render style out of range is error 16.
    void WriteBinary(KxUWriteStream& stream, uint32_t parts) const;
    void ReadBinary(KxUReadStream& stream, uint32_t parts);
    // The same with the parts a format version can store (PartsOfVersion); writing "full" lighting
    // to a stream older than version 19 stores user lighting.
    void WriteVersioned(KxUWriteStream& stream) const;
    void ReadVersioned(KxUReadStream& stream);
    static uint32_t PartsOfVersion(int32_t version);

    uint32_t mask = 0;
    KxNvCamera camera;
    KxNvViewerSettings viewer;
    KxLVec3f up = {0, 0, 0};
    double focal = 0;
    double linear = 0;
    double angular = 0;
    int32_t tool = 0;
    double tiltMin = 0;
    double tiltMax = 0;
    int32_t lighting = eNoLights;
    int32_t render = eTextured;
    double fov = 0;
    uint32_t primitives = 0;  // 0x1 polygons, 0x2 lines, 0x4 points, 0x8 snap points, 0x10 text
    KxLVec3f focalPoint = {0, 0, 0};
    double nearDistance = 0;
    int32_t nearDistanceType = eAuto;
    double farDistance = 0;
    int32_t farDistanceType = eAuto;
    int32_t imageFit = eVertical;
    double horizontalScale = 1.0;
    double apertureDiameter = 0;
    double shutterSpeed = 0;
};
