#pragma once
#include <cstdint>
#include <vector>

#include "graphics/opengl/graphics.h"
#include "math/transform.h"
#include "runtime/api.h"

class KxOglAppearance;
class KxOglGeomRef;
struct KxOglViewParameters;

// Draw types of a render device: points, line strips, an indexed triangle list, triangle strips.
enum : int32_t {
    eKxOglDrawPoints = 1,
    eKxOglDrawLineStrips = 3,
    eKxOglDrawTriangleList = 4,
    eKxOglDrawTriangleStrips = 5,
};

// A render device of a view's render target: a drawing back end outside the system that receives
// whole vertex arrays with strip lengths instead of OpenGL calls. The system keeps its state in
// this base record; every state setter that flushes does so only on a change, and before storing,
// so a batch is never drawn with the state of the next one. The arrays of the next draw are
// borrowed from the geometry being drawn; the device reads them, never owns them.
// The viewer keeps the scene node being drawn in the base's currentNode; geometry reads the base's
// pointSize and snapPointSize before it draws points or snap points.
class KX_API KxOglOGSDevice : public KxOglGraphicsContext {
public:
    // The device's own operations, in the order of its interface.
    virtual void PrepareState() = 0;  // before external geometry draws
    // vertexCount vertices from the arrays below; indexCount counts 16-bit indices (type 4, or an
    // indexed strip set of type 5), stripCount the strip lengths (0 for types 1 and 4).
    virtual void Draw(int32_t type, int32_t vertexCount, int32_t indexCount, int32_t stripCount) = 0;
    virtual void Flush() = 0;
    virtual void PrepareDraw() = 0;                // before the arrays of a draw are set
    virtual void OnBeginFrame(int32_t frame) = 0;  // the device's own start of a frame

    // Flushes on a change, then stores.
    void SetPointSize(float size);
    // The requested attribute flags the device and the appearances let through; stored as the
    // current attributes.
    uint32_t GetEffectiveAttributes(uint32_t requested);

    // Starts a frame: the device's OnBeginFrame, then every per-frame state back to its reset value
    // (appearances released, identity transform, empty transform stack), flushing only where a
    // state the last batch was drawn with changes.
    void BeginFrame(int32_t frame);
    // The raster block back to its defaults (one flush when any field is off them), then the cull
    // state: both faces, strips allowed, two-sided lighting off.
    void ResetRasterState();
    // For devices that take triangle lists only: the stripCount strips of stripLengths over indices
    // (consecutive vertices without them) as a triangle index list, kept by the device and pointed
    // at by triangleIndices. Odd triangles of a strip swap their first two vertices, so that all
    // keep the strip's winding; strips of fewer than 3 vertices add nothing. The index count.
    int32_t StripsToTriangles(int32_t stripCount);
    // Exchanges the second and third index of every triangle StripsToTriangles made, for devices
    // whose triangle lists wind the other way.
    void SwapTriangleWinding();
    // 0 while sort keys are off; else 1 without an appearance and, for one, its flags from bit 13
    // on moved to bit 8, plus 1 when it has an asset. Callers test the low byte.
    uint32_t GetAppearanceSortKey(const KxOglAppearance* appearance) const;
    void PushTransform();
    void PopTransform();  // nothing on an empty stack
    // Back faces culled, two-sided lighting off, in cull mode 2 and for closed geometry in mode 1;
    // else both faces drawn with two-sided lighting.
    void ApplyCullMode(bool closed);
    // Copies the transform; its uniform scale is 0 for general and projective linear parts and for
    // a rotation with a scale, 1 without a scale, else the first diagonal element of the linear part.
    void SetTransform(const KxLTransform3f* transform);

    // Flush on a change, then store: a byte of the raster block, and the flushed state byte.
    void SetRasterByte(uint8_t KxOglOGSDevice::*field, uint8_t value);
    void SetFlushedState(uint8_t value);
    // Store without flushing.
    void SetFaces(int32_t value) { faces = value; }
    void SetStripsAllowed(uint8_t value) { stripsAllowed = value; }
    void SetTwoSided(uint8_t value) { twoSided = value; }
    void SetCullMode(int32_t value) { cullMode = value; }

    KxOglGeomRef* currentGeomRef = nullptr;  // its cache list holds the device's per-geometry data

    const float* positions = nullptr;       // three floats per vertex
    const float* floatNormals = nullptr;    // three floats
    const int16_t* shortNormals = nullptr;  // three 16-bit values, unit length 32767
    const float* rgbaColours = nullptr;     // four floats
    const float* rgbColours = nullptr;      // three floats
    const uint8_t* byteColours = nullptr;   // four bytes
    const float* texCoords = nullptr;       // two floats
    const uint16_t* indices = nullptr;      // 16-bit vertex indices
    const uint16_t* stripLengths = nullptr;
    const int32_t* triangleIndices = nullptr;
    int32_t triangleIndexCount = 0;
    int32_t primitiveCount = 0;

    KxOglAppearance* baseAppearance = nullptr;  // counted
    KxOglAppearance* overrideAppearance = nullptr;
    KxOglGraphics* graphics = nullptr;  // what external-geometry providers draw with
    uint8_t frameState = 0;             // cleared by each frame, flushing first when set

    int32_t faces = 1;  // 1 draws both faces, 3 culls back faces
    uint8_t stripsAllowed = 1;
    uint8_t cullByte = 1;
    uint8_t twoSided = 0;
    uint8_t sortKeys = 0;

    // The raster state block; ResetRasterState writes these defaults back.
    float pointSizeInForce = 1.0f;
    uint8_t rasterByte0 = 1;
    uint8_t rasterByte1 = 1;
    float rasterFloat = 0.0f;
    int32_t rasterValue0 = 3;
    uint8_t rasterByte2 = 0;
    uint8_t rasterByte3 = 1;
    uint8_t rasterByte4 = 0;
    int32_t rasterValue1 = 4;
    uint8_t rasterByte5 = 0;
    int32_t rasterValue2 = 15;

    int32_t cullMode = 0;    // 0 never cull, 1 closed geometry only, 2 always
    int32_t rasterMode = 0;  // decides the first raster byte at each frame

    uint32_t allowedAttributes = 7;
    uint32_t passMask = 0;  // primitive kinds drawn in the current pass
    uint32_t currentAttributes = 2;

    const KxOglViewParameters* viewParameters = nullptr;

    uint8_t nodeState0 = 1;
    uint8_t nodeState1 = 0;  // set by the viewer per node
    uint8_t nodeState2 = 0;  // set by the viewer per node
    uint8_t appearancesActive = 1;
    uint8_t nodeState3 = 0;
    uint8_t flushedState = 0;  // set through its flushing setter

    KxLTransform3f modelTransform;
    float uniformScale = 1.0f;  // 0 when the transform has none

    struct SavedTransform {
        uint32_t word;
        KxLTransform3f transform;
        float scale;
    };
    std::vector<SavedTransform> transformStack;
    int32_t transformDepth = 0;

private:
    std::vector<int32_t> m_triangleList;  // what StripsToTriangles made, in its capacity
};
