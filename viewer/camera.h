#pragma once
#include "math/box.h"
#include "math/rotation.h"

struct KxLViewVolume;
class KxUReadStream;
class KxUWriteStream;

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

    int32_t projection = 0;                       // 0 perspective, any other value orthographic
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

    // aspect 0 stands for the camera's own aspect in every operation below.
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

    // Looks along direction with the camera's up as close to up as the direction allows.
    void SetOrientation(const KxLVec3f& direction, const KxLVec3f& up);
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

    // The box's extent on the window in unit coordinates (0 left or bottom, 1 right or top); an
    // empty box or an invalid camera gives the empty rectangle (1, 1)-(0.5, 0.5).
    KxLBox2f GetScreenRect(const KxLBox3f& box, double aspect) const;

    // The object-stream record at the stream's format version (the write stream's schema version,
    // the read stream's data version); older streams leave the shifts as they were. A projection
    // above 1 is kept as read and is error 16.
    void WriteBinary(KxUWriteStream& stream) const;
    void ReadBinary(KxUReadStream& stream);
};
