#pragma once
#include "math/box.h"
#include "math/line_plane.h"
#include "math/rotation.h"

struct KxLViewVolume;
class KxLTransform3f;
class KxUReadStream;
class KxUWriteStream;
class KxUXMLStream;

// The values of KxNvCamera::projection; a stored value beyond these is kept and counts as
// orthographic.
enum KxNvProjection : int32_t { eKxNvPerspective = 0, eKxNvOrthographic = 1 };

// The eye and its two unit directions.
struct KxNvCameraFrame {
    KxLVec3f position;
    KxLVec3f view;
    KxLVec3f up;
};

// How near and far follow the content: 0 automatic, 1 bounded by the value, 2 fixed at it.
enum KxNvNearFarMode : int32_t { eKxNvNearFarAuto = 0, eKxNvNearFarBounded = 1, eKxNvNearFarFixed = 2 };

// How the model is seen: eye position, camera-to-world rotation, projection kind and depth range.
// A plain value, copied freely. In camera space the eye looks along -Z with +Y up. Operations that
// need a view volume or window answer false (or an empty result) for an invalid camera and leave
// their outputs alone.
class KX_API KxNvCamera {
public:
    // Component "KxNvCamera": counted registration over the matrix module.
    static int32_t Initialise();  // true on the first registration
    static void Terminate();
    static int32_t IsInitialised();

    int32_t projection = eKxNvPerspective;        // KxNvProjection
    KxLVec3f position = {0.0, 0.0, 1.0};          // eye, world coordinates
    KxLRotation rotation = {0.0, 0.0, 0.0, 1.0};  // camera to world, kept normalised
    double aspect = 1.0;                          // window width / height
    double height = 0.785398;  // perspective: full vertical angle (radians); orthographic: view height
    double near = 1.0;
    double far = 10.0;
    double verticalShift = 0.0;    // window moved up by this fraction of its height
    double horizontalShift = 0.0;  // window moved right by this fraction of its width

    // Format versions from which the window shifts are stored.
    static constexpr int32_t kShiftsVersion = 425;

    // The projection, then every double exactly in field order: a NaN makes cameras unequal.
    bool operator==(const KxNvCamera& other) const;

    bool IsPerspective() const { return projection == 0; }
    KxLVec3f GetViewDir() const;   // rotation applied to (0, 0, -1), not normalised again
    KxLVec3f GetUpDir() const;     // rotation applied to (0, 1, 0)
    KxLVec3f GetRightDir() const;  // rotation applied to (1, 0, 0)
    void GetFrame(KxNvCameraFrame* out) const;
    // The camera frame as a rotation followed by the translation to the eye.
    void GetFrameTransform(KxLTransform3f* out) const;
    // Takes position and rotation from the decomposition of frame; answers its scale.
    KxLVec3f SetFrameTransform(const KxLTransform3f& frame);

    // Sizes of the view at a distance along the axis: the orthographic height whatever the
    // distance, else the perspective window scaled out to it; the shifts as lengths there.
    double GetViewHeightAt(double distance) const;
    double GetViewWidthAt(double distance) const;
    double GetVerticalShiftAt(double distance) const;
    double GetHorizontalShiftAt(double distance) const;
    // Planes facing along the view at the near and far distances.
    KxLPlane3f GetNearPlane() const;
    KxLPlane3f GetFarPlane() const;

    // aspect 0 stands for the camera's own aspect in every operation below. Valid: a finite
    // depth range with far beyond near, a finite positive height and aspect, and in perspective
    // a near in front of the eye.
    bool IsValid(double aspect) const;
    // The window on the near plane in camera space, shifts applied.
    bool GetWindow(double* left, double* right, double* bottom, double* top, double aspect) const;
    bool GetViewVolume(KxLViewVolume* volume, double aspect) const;       // camera space
    bool GetWorldViewVolume(KxLViewVolume* volume, double aspect) const;  // rotated, then moved to position
    // The OpenGL projection (column order) of the camera-space view volume.
    bool GetProjectionMatrix(KxLMatrix4f* matrix, double aspect) const;
    // The normalised view direction dotted with point - position: negative behind the eye.
    double GetDepth(const KxLVec3f& point) const;
    // The point seen at window coordinates (x, y), each -1 to 1 with shifts applied, at depth d.
    bool GetWindowPointAt(double x, double y, double depth, double aspect, KxLVec3f* out) const;

    // Looks along direction with the camera's up as close to up as the direction allows. A zero or
    // non-finite direction changes nothing; an up that gives no side direction only turns.
    void SetOrientation(const KxLVec3f& direction, const KxLVec3f& up);
    // Turns the view onto direction by the shortest arc, the roll following the arc.
    void TurnToDirection(const KxLVec3f& direction);
    // Rolls about the view so that the camera's up comes as close to up as the view allows.
    void RollToUp(const KxLVec3f& up);
    // Turns the view axis, or with shifts the window centre, onto point.
    void LookAt(const KxLVec3f& point);
    void LookAtCentred(const KxLVec3f& point);
    // Takes the window size seen at distance (orthographic: the height itself).
    void SetViewSize(double distance, double width, double height);
    // The shifts that move the window by offset at distance; each answers the width or height
    // it divided by.
    double SetHorizontalShift(double distance, double offset);
    double SetVerticalShift(double distance, double offset);
    // Moves the camera frame by transform; an orthographic camera's height and depths follow the
    // transform's mean scale.
    void Transform(const KxLTransform3f& transform);
    // Moves the eye sideways so that point, in front of it, is seen at the window centre.
    void CentreOn(const KxLVec3f& point, double aspect);
    // Frames a window rectangle (unit coordinates) of content lying between two depths: the eye
    // moves along its axis (perspective) or the view height changes (orthographic), then centres.
    void FitRectangle(const KxLBox2f& rect, double nearDepth, double farDepth, double aspect);
    // Moves the eye (and, orthographic, sets the height) so that the box fills the view; a
    // one-point box only slides the camera onto it. Nothing for an empty box or invalid camera.
    void ZoomToBox(const KxLBox3f& box, double aspect);
    // The depths of the box corners nearest and farthest along the view direction.
    void GetCornerDepths(const KxLBox3f& box, double* nearest, double* farthest) const;

    // Near and far around the box (both -1 for an empty or invalid box), then AdjustNearFar.
    void FitNearFarToBox(const KxLBox3f& box, int32_t nearMode, double nearValue, int32_t farMode,
                         double farValue, double ratio);
    // Widens the current near and far by a thousandth and bounds them by the modes
    // (KxNvNearFarMode) and values; in perspective near stays at least far * ratio.
    void AdjustNearFar(int32_t nearMode, double nearValue, int32_t farMode, double farValue, double ratio);
    void SetDefaultNearFar(int32_t nearMode, double nearValue, int32_t farMode, double farValue);

    // The world-space ray through window position (x, y), each -1 to 1 with the shifts applied, from
    // the near plane towards the far one; false, out unchanged, for an invalid camera.
    static bool ScreenToWorldRay(const KxNvCamera& camera, KxLLine3f* out, const KxLVec2f& position);

    // The box's extent on the window in unit coordinates (0 left or bottom, 1 right or top); an
    // empty box or an invalid camera gives the empty rectangle (1, 1)-(0.5, 0.5).
    KxLBox2f GetScreenRect(const KxLBox3f& box, double aspect) const;

    // The object-stream record at the stream's format version (the write stream's schema version,
    // the read stream's data version); older streams leave the shifts as they were. A projection
    // above 1 is kept as read and is error 16.
    void WriteBinary(KxUWriteStream& stream) const;
    void ReadBinary(KxUReadStream& stream);
    // The optional archive element "camera" without the shifts; answers whether it was found or
    // written. A missing element reads nothing; a projection name not known reads as perspective.
    bool Serialise(KxUXMLStream* archive);
};
