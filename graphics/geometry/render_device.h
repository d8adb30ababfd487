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
    virtual void PrepareDraw() = 0;  // before the arrays of a draw are set
    virtual void BeginFrame(int32_t frame) = 0;

    // Flushes on a change, then stores.
    void SetPointSize(float size);
    // The requested attribute flags the device and the appearances let through; stored as the
    // current attributes.
    uint32_t GetEffectiveAttributes(uint32_t requested);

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
};
