#pragma once
#include <cstdint>

#include "math/matrix.h"
#include "runtime/api.h"

struct KxLRotation;
class KxLTransform3f;
class KxOglSoftwareDepthBuffer;

// One raster behind the depth buffer, chosen once per buffer by what the processor runs. Depths
// are reversed (near 1, far 0, cleared to 0); the samples live in the owner's storage and are read
// and written only through here. Called on the occlusion worker thread, one job at a time.
class KX_API KxOglSoftwareDepthBufferImpl {
public:
    explicit KxOglSoftwareDepthBufferImpl(KxOglSoftwareDepthBuffer* owner) : owner(owner) {}
    KxOglSoftwareDepthBufferImpl(const KxOglSoftwareDepthBufferImpl&) = delete;
    KxOglSoftwareDepthBufferImpl& operator=(const KxOglSoftwareDepthBufferImpl&) = delete;
    virtual ~KxOglSoftwareDepthBufferImpl() = default;

    // Takes the owner's view-projection into the raster's own float copy.
    virtual void LoadViewProjection() = 0;
    // Buffer width x height samples, row-major from the top row, whatever the internal layout.
    virtual void CopyDepth(float* destination) = 0;
    // The shape's placement is a translation only (camera-relative, in doubles).
    virtual void SetTranslation(const double translation[3]) = 0;
    // linear: three rows padded to four floats.
    virtual void SetTransform(const float linear[12], const double translation[3]) = 0;
    // Projects tightly packed points into the vertex store; earlier contents are lost.
    virtual void TransformVertices(const float* positions, int32_t count) = 0;
    // A box in the current shape's coordinates: true when it may be visible.
    virtual bool TestBox(const float box[6]) = 0;
    // Stores the flag and clears written and rejected.
    virtual void BeginShape(bool twoSided);
    // Indices below the count of the last TransformVertices.
    virtual void DrawTriangle(int32_t a, int32_t b, int32_t c) = 0;
    // After the last triangle of a shape.
    virtual void Flush() = 0;

    KxOglSoftwareDepthBuffer* owner;  // not owned
    // A sample was replaced since the last BeginShape, or a geometry declared itself drawn.
    bool written = false;
    // A triangle was dropped since the last BeginShape because a vertex was rejected.
    bool rejected = false;
    bool twoSided = false;
};

// The CPU depth raster of occlusion culling: one reversed depth per pixel of the view, and whether
// a box could still be seen. Owned and driven by the viewer's occlusion worker; no OpenGL here.
// Matrices are row-major with the translation in the fourth row (p' = p M).
class KX_API KxOglSoftwareDepthBuffer {
public:
    // Picks the widest raster the processor runs: SSE4.1, then SSE2, then portable code.
    KxOglSoftwareDepthBuffer();
    ~KxOglSoftwareDepthBuffer();  // the raster first, then the storage
    KxOglSoftwareDepthBuffer(const KxOglSoftwareDepthBuffer&) = delete;
    KxOglSoftwareDepthBuffer& operator=(const KxOglSoftwareDepthBuffer&) = delete;

    // Installs the raster (owned; an earlier one is deleted). Tests use it to force a raster.
    void SetImplementation(KxOglSoftwareDepthBufferImpl* raster);
    // View rotation from the conjugate of the orientation; origin = -position.
    void SetCamera(const KxLRotation* orientation, const KxLVec3f* position);

    // Shape placements: each ends in the raster's SetTranslation or SetTransform, the linear part
    // in floats and the translation origin + t summed in double, so that large coordinates reach
    // single precision only camera-relative.
    void SetRotationTransform(const KxLRotation* rotation, const KxLVec3f* translation);
    void SetScaledRotationTransform(double scale, const KxLRotation* rotation, const KxLVec3f* translation);
    // By traits: identity and translation through SetTranslation, a 3x3 with its translation, a 4x4
    // by its upper-left 3x3 and the first three elements of its fourth row.
    void SetTransform(const KxLTransform3f* transform);
    // SetTranslation with origin + translation.
    void SetTranslation(const KxLVec3f* translation);
    // SetTransform with the linear part narrowed and origin + translation.
    void SetLinearTransform(const KxLMatrix3f* linear, const KxLVec3f* translation);

    void FreeStorage();
    // Extents at the near plane; depth 0 at near and 1 at far before BeginFrame reverses it.
    void SetOrthographic(double left, double right, double bottom, double top, double zNear, double zFar);
    void SetPerspective(double left, double right, double bottom, double top, double zNear, double zFar);
    // Even raster sizes from the view and scale, storage in whole allocation units. A size that is
    // not finite or too large for one block, or a refused block, leaves a 0 x 0 raster without
    // storage, which answers every box as visible.
    void Resize();
    void Clear();  // every sample 0.0 (far), empty set
    // The frame's view-projection into pixels, reversed depth, then to the raster with the origin.
    void BeginFrame();
    // By the culling setting: 0 draws both faces, 1 culls one-sided shapes, 2 always culls.
    void SetFaceMode(bool oneSided);
    void BeginShape();

    double resolutionScale = 1.0;  // raster pixels per view pixel
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    int32_t bufferWidth = 0;  // always even
    int32_t bufferHeight = 0;
    bool empty = true;  // from Clear until a shape wrote a sample
    int32_t pageCount = 0;
    float* depth = nullptr;  // bufferWidth x bufferHeight samples, laid out by the raster
    KxLMatrix4f projection = kIdentity;
    KxLMatrix4f viewRotation = kIdentity;
    KxLMatrix4f viewProjection = kIdentity;        // camera-relative point to (pixel x, pixel y, depth, w)
    double origin[3] = {0, 0, 0};                  // the negated camera position
    KxOglSoftwareDepthBufferImpl* impl = nullptr;  // owned
    int32_t faceMode = 0;                          // 0 both faces drawn, 1 back faces culled
    int32_t mirrored = 0;                          // the current shape's transform reverses orientation
    int32_t cullingSetting = 1;                    // 0 never cull, 1 per shape, 2 always cull
    // While set, geometry swaps the second and third index of every triangle it draws.
    bool swapWinding = false;

private:
    static constexpr KxLMatrix4f kIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
};
