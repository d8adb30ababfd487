#pragma once
#include <cstdint>

#include "math/frame.h"
#include "math/pick_frustum.h"
#include "runtime/api.h"

class KxLPickSweep;
class KxOglOGSDevice;
class KxOglVertexData;

// Attribute flags shared by sinks, vertex data and geometry; positions are always present.
inline constexpr uint32_t eKxOglNormals = 1;
inline constexpr uint32_t eKxOglColours = 2;
inline constexpr uint32_t eKxOglTexCoords = 4;

// Primitive kinds: the kind of Begin and BeginPrimitives, and the bits of a geometry's kinds.
inline constexpr uint32_t eKxOglTriangles = 1;
inline constexpr uint32_t eKxOglLines = 2;
inline constexpr uint32_t eKxOglPoints = 4;
inline constexpr uint32_t eKxOglSnapPoints = 8;

// The view record of a pass, handed to sinks, contexts and devices. pixelFactor is the screen
// size in pixels of a unit length at unit depth, 0 when the view gives no scale.
struct KxOglViewParameters {
    double eye[3];
    double viewDirection[3];
    double upDirection[3];
    double pixelFactor;
};

// What the by-record operations receive; sinks read only the attributes their flags name.
struct KxOglVertex {
    float position[3];
    float texCoord[2];
    float normal[3];
    float colour[4];  // 0..1
};
static_assert(sizeof(KxOglVertex) == 12 * sizeof(float), "twelve floats in their order");

// Fetches vertex index of source into out: positions, texture unit 0 as two floats, float normals
// else 16-bit ones / 32767, RGB float colours with alpha 1 else byte colours / 255 else RGBA
// floats. Fields of attributes the source lacks are left as they were.
KX_API void KxOglFetchVertex(const KxOglVertexData& source, uint32_t index, KxOglVertex* out);

// Where geometry sends its primitives: rendering, measuring, picking and array extraction all run
// one emission routine into a sink. A geometry builds its vertex data for the sink's flags, calls
// Begin (kind, data, 0, vertex count), the by-index operations (or the by-record ones for
// primitives without a vertex array), then End. The by-index defaults fetch the records, so a
// by-record sink works with indexed geometry.
class KX_API KxOglSimplePrimitives {
public:
    KxOglSimplePrimitives() = default;
    KxOglSimplePrimitives(const KxOglSimplePrimitives&) = delete;
    KxOglSimplePrimitives& operator=(const KxOglSimplePrimitives&) = delete;
    virtual ~KxOglSimplePrimitives() = default;

    // Stores the source, then BeginPrimitives with the same arguments; end is exclusive.
    virtual void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end);
    virtual void End();
    virtual void TriangleByIndex(uint32_t a, uint32_t b, uint32_t c);
    virtual void LineByIndex(uint32_t a, uint32_t b);
    virtual void PointByIndex(uint32_t a);
    virtual void SnapPointByIndex(uint32_t a);
    virtual void BeginPrimitives(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end);
    virtual void EndPrimitives();
    virtual void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c);
    virtual void Line(const KxOglVertex& a, const KxOglVertex& b);
    virtual void Point(const KxOglVertex& v);
    virtual void SnapPoint(const KxOglVertex& v);

    uint32_t attributeFlags = 0;  // wanted by the consumer, set before emission
    const KxOglViewParameters* viewParameters = nullptr;
    KxOglVertexData* vertexSource = nullptr;  // of the emission, set by Begin
};

// One pick request of a frustum and its result: at most one hit. The scene graph derives its own
// context, which gives the two queries their meaning and may veto hits.
class KX_API KxOglPickFrustumContext {
public:
    explicit KxOglPickFrustumContext(const KxLPickFrustum* frustum);
    KxOglPickFrustumContext(const KxOglPickFrustumContext&) = delete;
    KxOglPickFrustumContext& operator=(const KxOglPickFrustumContext&) = delete;
    virtual ~KxOglPickFrustumContext() = default;

    // Brings the pick ray into local space; false when no ray pick is active.
    virtual bool GetLocalRay() { return false; }
    // The pick volume's planes in local space as four doubles each; their number.
    virtual int32_t GetPickPlanes(double* planes) {
        (void)planes;
        return 0;
    }
    // False vetoes a hit of nearest-hit picking.
    virtual bool AcceptHit(const KxLVec3f& point) {
        (void)point;
        return true;
    }

    const KxLPickFrustum* frustum;
    const KxOglViewParameters* viewParameters = nullptr;  // copied into the pick sink
    // What the caller knows of the pick: the eye frame in local space or null, the loader's value,
    // the pick walk (opaque here), back faces culled, and a value of the walk for the geometry.
    const KxLOrientedPoint3f* localEyeFrame = nullptr;
    intptr_t loadContextValue = 0;
    void* pickTraversal = nullptr;
    bool cullBackFaces = false;
    uint32_t traversalValue = 0;
    // The ray of a ray pick in local space, with its counters and parameters, filled by GetLocalRay.
    KxLLine3f localRay = {};
    uint32_t rayCounters[2] = {};
    double rayParameters[4] = {};
    // Plane mask 63 (all six), requests 0x100 hit point and 0x200 distance.
    KxLPickQuery query = {0, 63, eKxLPickWantPoint | eKxLPickWantDistance, 0.0, 0, {0, 0, 0}, 0.0};
    uint32_t mode = 0;     // 0 touch: meeting the frustum hits; else enclose: all must lie inside
    uint32_t hitKind = 0;  // 0 none, 1 triangle, 2 line, 3 point; the fields below only while set
    uint32_t hitResult = 0;
    double hitDistance = 0.0;
    KxLVec3f hitPoint = {0, 0, 0};
    uint32_t tag = 0;
    KxLVec3f hitVertices[3] = {};  // the triangle's corners, the line's ends or the point
};

// The union box of the emitted positions, empty as min (1, 1, 1), max (0, 0, 0). Indexed geometry
// is measured over its whole vertex range at Begin.
class KX_API KxOglBoundingBoxSimplePrimitives : public KxOglSimplePrimitives {
public:
    void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void TriangleByIndex(uint32_t, uint32_t, uint32_t) override {}
    void LineByIndex(uint32_t, uint32_t) override {}
    void PointByIndex(uint32_t) override {}
    void SnapPointByIndex(uint32_t) override {}
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;

    float box[6] = {1, 1, 1, 0, 0, 0};
};

// Counts primitives of every kind.
class KX_API KxOglTrisSimplePrimitives : public KxOglSimplePrimitives {
public:
    void TriangleByIndex(uint32_t, uint32_t, uint32_t) override { ++count; }
    void LineByIndex(uint32_t, uint32_t) override { ++count; }
    void PointByIndex(uint32_t) override { ++count; }
    void SnapPointByIndex(uint32_t) override { ++count; }
    void Triangle(const KxOglVertex&, const KxOglVertex&, const KxOglVertex&) override { ++count; }
    void Line(const KxOglVertex&, const KxOglVertex&) override { ++count; }
    void Point(const KxOglVertex&) override { ++count; }
    void SnapPoint(const KxOglVertex&) override { ++count; }

    uint32_t count = 0;
};

// The primitive kinds present.
class KX_API KxOglPrimBitsSimplePrimitives : public KxOglSimplePrimitives {
public:
    void TriangleByIndex(uint32_t, uint32_t, uint32_t) override { bits |= eKxOglTriangles; }
    void LineByIndex(uint32_t, uint32_t) override { bits |= eKxOglLines; }
    void PointByIndex(uint32_t) override { bits |= eKxOglPoints; }
    void SnapPointByIndex(uint32_t) override { bits |= eKxOglSnapPoints; }
    void Triangle(const KxOglVertex&, const KxOglVertex&, const KxOglVertex&) override {
        bits |= eKxOglTriangles;
    }
    void Line(const KxOglVertex&, const KxOglVertex&) override { bits |= eKxOglLines; }
    void Point(const KxOglVertex&) override { bits |= eKxOglPoints; }
    void SnapPoint(const KxOglVertex&) override { bits |= eKxOglSnapPoints; }

    uint32_t bits = 0;
};

// Tests each primitive against the context's frustum and keeps the hit there. Positions come
// straight from the vertex source; once a test says stop, nothing more is tested.
class KX_API KxOglPickFrustumSimplePrimitives : public KxOglSimplePrimitives {
public:
    explicit KxOglPickFrustumSimplePrimitives(KxOglPickFrustumContext* context);

    void TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) override;
    void LineByIndex(uint32_t a, uint32_t b) override;
    void PointByIndex(uint32_t a) override;
    void SnapPointByIndex(uint32_t a) override;
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;

    KxOglPickFrustumContext* context;
    uint32_t stop = 0;

private:
    // kind 1 triangle, 2 line, 3 point, with three, two or one corners; may set stop.
    void Pick(uint32_t kind, const KxLVec3f* corners);
    void PickIndexed(uint32_t kind, const uint32_t* indices);
};

// Hands the triangles to the sweep's test; lines and points cannot stop a moving body.
class KX_API KxOglPickSweepSimplePrimitives : public KxOglSimplePrimitives {
public:
    explicit KxOglPickSweepSimplePrimitives(KxLPickSweep* sweep) : sweep(sweep) {}

    void TriangleByIndex(uint32_t a, uint32_t b, uint32_t c) override;
    void LineByIndex(uint32_t, uint32_t) override {}
    void PointByIndex(uint32_t) override {}
    void SnapPointByIndex(uint32_t) override {}
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;

    KxLPickSweep* sweep;
};

// Copies the emission's vertex source into the target without taking ownership.
class KX_API KxOglInitArraySimplePrimitives : public KxOglSimplePrimitives {
public:
    explicit KxOglInitArraySimplePrimitives(KxOglVertexData* target) : target(target) {}

    void Begin(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    void End() override {}
    void TriangleByIndex(uint32_t, uint32_t, uint32_t) override {}
    void LineByIndex(uint32_t, uint32_t) override {}
    void PointByIndex(uint32_t) override {}
    void SnapPointByIndex(uint32_t) override {}

    KxOglVertexData* target;
};

// Draws each primitive on a render device as a one-primitive batch from the sink's scratch.
class KX_API KxOglOGSRenderSimplePrimitives : public KxOglSimplePrimitives {
public:
    explicit KxOglOGSRenderSimplePrimitives(KxOglOGSDevice* device) : device(device) {}

    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;

    KxOglOGSDevice* device;

private:
    void Draw(const KxOglVertex* const* vertices, int32_t count);

    float m_positions[9] = {};
    float m_normals[9] = {};
    float m_colours[12] = {};
    float m_texCoords[6] = {};
    uint16_t m_stripLength = 0;
};
