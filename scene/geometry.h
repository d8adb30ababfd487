#pragma once
#include <cstddef>
#include <cstdint>

#include "math/box.h"
#include "runtime/api.h"
#include "runtime/vector.h"
#include "scene/attribute.h"
#include "scene/graph_data.h"
#include "scene/node.h"

class KxLTransform3f;
class KxOaGeometryImpl;
class KxOaGeometryPiece;
class KxOglGeometry;
class KxOglTextStyle;
class KxOgTriMesh;
class KxUString;
class KxOaInstanceLink;
class KxPlResource;

// A leaf of the scene graph that carries drawable geometry in its geometry attributes. A new one
// reports "not generated yet" (own change 64) up to its parents, so the next graph pass turns it
// into core shapes; until then its box and count come from the estimate, afterwards from the
// shapes of its first occurrence. Component "KxOaGeometry".
class KX_API KxOaExGeometry : public KxOaNode {
public:
    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    static constexpr uint32_t kNotGenerated = 64;

    KxOaExGeometry();

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExGeometry); }
    // The node's form; below version 31 the shapes' box and count follow (read and dropped); then
    // the names in the form before version 22.
    void Write(KxUWriteStream* stream) override;
    void Read(KxUReadStream* stream) override;
    // Shared by a source and its copies: the node itself, mapped to itself once per context.
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    KxOaGraphNodeData* CreateGraphData() override;  // a KxOaGraphGeometryData
    // The node's part; then, for a visit as in a full pass, new shapes for the occurrence, else the
    // occurrence's shapes replaced (the geometry changed) or updated.
    void BuildTraversalState(KxOaGraphReader* reader, KxOaGraphNodeData* record,
                             KxOaGraphState* state) override;
    void GetBoundingBox(KxLBox3f* out, uint32_t flags) override;
    // Hands the pieces of the geometry attributes to the builder, last slot first: a piece the
    // builder made before (extra byte 1) moves back and its slot goes; others are copied.
    virtual void Generate(KxOaGeometryImpl* generator, int32_t detail, void* context);
    virtual void GetEstimate(KxLBox3f* out, uint32_t* count);  // empty and 0 here

    // The node has to be generated again.
    void MarkChanged();
    // The union of the placed geometry boxes (levels 0 to 3) of the first occurrence's shapes;
    // answers their primitive count. Empty and 0 without an occurrence.
    uint32_t ComputeShapesBox(KxLBox3f* out);
    // Every piece of the builder's list becomes a new geometry attribute (extra byte 1); the list
    // is left empty.
    void TakeItems(KxOaGeometryImpl* generator);
    // A new plot geometry attribute that takes over the drawing's content, appended.
    void AddPlotGeometry(KxPlResource* data);
    bool HasClosedShapes() const;

    static int32_t s_type;
};

// Geometry described on demand: while Generate runs the builder is bound and Describe emits the
// primitives through it. Copies are plain geometry nodes holding the attributes.
class KX_API KxOaGeometry : public KxOaExGeometry {
public:
    static int32_t GetClassType() { return s_type; }

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaGeometry); }
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    void Generate(KxOaGeometryImpl* generator, int32_t detail, void* context) override;
    virtual void Describe(KxOaGeometryImpl* generator, int32_t detail, void* context) = 0;

    KxOaGeometryImpl* GetGenerator() const { return m_generator; }

    // The building operations for Describe, each forwarded to the bound builder; outside
    // Generate there is none and they do nothing. Indices count from the block's first point;
    // points pass through the builder's current transform.
    void BeginPrimitive(int32_t attributeBits, int32_t pointCapacity);  // a new block
    void BeginStrip();                                                  // the next strip or fan starts
    void EndPrimitive();                                                // the strip in progress ends
    void LinesIndex(int32_t index);
    void LinesPoint(const KxLVec3f& point);
    void LineStripIndex(int32_t index);
    void LineStripPoint(const KxLVec3f& point);
    void TrianglesIndex(int32_t index);
    void TrianglesPoint(const KxLVec3f& point);
    void TriangleFanIndex(int32_t index);
    void TriangleFanPoint(const KxLVec3f& point);
    void TriangleStripIndex(int32_t index);
    void TriangleStripPoint(const KxLVec3f& point);
    void AddPoint(const KxLVec3f& point);
    void AddSnapPoint(const KxLVec3f& point);
    int32_t AddLinePoint(const KxLVec3f& point);      // its index for LinesIndex and LineStripIndex
    int32_t AddTrianglePoint(const KxLVec3f& point);  // its index for the triangle index forms

    void SetNormal(const KxLVec3f& normal);
    void SetColour(double r, double g, double b, double a);
    void SetColourWord(uint32_t rgba);  // 0xRRGGBBAA
    void SetTexCoord(double u, double v);

    void SetTransform(const KxLTransform3f& transform);
    void SetTranslation(const KxLVec3f& v);
    void ResetTransform();
    void PreMultiplyTransform(const KxLTransform3f& transform);
    void PreTranslate(const KxLVec3f& v);
    void PushTransform();
    void PopTransform();
    void GetTransform(KxLTransform3f* out) const;  // the identity without a builder

    void SetCreaseAngle(double radians);
    void SetClosedPieces(int32_t on);
    void SetOrientShells(int32_t on);
    void SetRecomputeNormals(int32_t on);
    void SetIndexedPoints(int32_t on);
    void SetSizeFactor(double factor);
    void SetPieceFlags(int32_t flags);
    void SetSplitThreshold(int32_t count);
    void SetSpatialSplitThreshold(int32_t count);
    void SetMergeThreshold(int32_t count);
    void SetRecentreDistance(double distance);
    void SetSegmentQuality(double quality);
    void SetChordTolerance(double tolerance);
    void SetCircumscribedPolygons(int32_t on);
    void SetWeldTolerance(double tolerance);
    void InvalidateSegmentTable();
    void AppendName(const char16_t* text);

    // Shapes and made meshes and geometries, as the builder's operations of the same names.
    void AddCircleThrough3Points(const KxLVec3f& p1, const KxLVec3f& p2, const KxLVec3f& p3);
    void AddCircle(const KxLVec3f& centre, const KxLVec3f& normal, double radius);
    void AddEllipse(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v, double start, double end);
    void AddCylinder(const KxLVec3f& p1, const KxLVec3f& p2, double radius);
    void AddEllipticCylinder(const KxLVec3f& c1, const KxLVec3f& x1, const KxLVec3f& y1, const KxLVec3f& c2,
                             const KxLVec3f& x2, const KxLVec3f& y2, double start, double end);
    void AddEllipseContour(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v, double start,
                           double end);
    void SetParametricPrimitives(int32_t flag);
    void AddParametricCircle(const KxLVec3f& centre, const KxLVec3f& uDirection, const KxLVec3f& vDirection,
                             double radius);
    void AddParametricCylinder(const KxLVec3f& p1, const KxLVec3f& p2, const KxLVec3f& uDirection,
                               const KxLVec3f& vDirection, double radius);
    void AddTriMesh(const KxOgTriMesh& mesh);
    void AddGeometry(KxOglGeometry* geometry, const KxLVec3f& offset, int32_t referenceFlag = 0);

    // Polygons with holes through the builder's tessellator; a vertex goes through the transform.
    void BeginPolygon();
    void BeginContour();
    void AddPolygonVertex(const KxLVec3f& point);
    void EndContour();
    void EndPolygon();
    void SetTessNormal(const KxLVec3f& normal);

    // Text pieces, as the builder's: the string to fill (null while no generate call runs), then
    // the piece made of it.
    KxUString* BeginText(KxOglTextStyle* style);
    void EndText();

    static int32_t s_type;

private:
    KxOaGeometryImpl* m_generator = nullptr;  // bound only while Generate runs
};

// Several geometry nodes generated as one. Children are counted; they are not stored.
class KX_API KxOaMultiGeometry : public KxOaExGeometry {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaMultiGeometry() = default;
    ~KxOaMultiGeometry() override;  // releases the children

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaMultiGeometry); }
    KxOaSceneBase* Clone(KxOaCopyContext* context) override;
    void Generate(KxOaGeometryImpl* generator, int32_t detail, void* context) override;

    void AddChild(KxOaExGeometry* child);  // counted
    const KxUPtrVector<KxOaExGeometry>& Children() const { return m_children; }

    static int32_t s_type;

private:
    KxUPtrVector<KxOaExGeometry> m_children;
};

// The attribute that carries one render piece of a geometry node. Its extra byte is 1 for a piece
// the builder made (it may go back to a builder), 0 for one read from a file.
class KX_API KxOaExGeometryAttribute : public KxOaPassiveAttribute {
public:
    static int32_t GetClassType() { return s_type; }
    static KxOaBase* Create();

    KxOaExGeometryAttribute();  // class bit 25
    ~KxOaExGeometryAttribute() override;

    int32_t GetType() const override { return s_type; }
    size_t GetSize() const override { return sizeof(KxOaExGeometryAttribute); }
    // Without a piece nothing is written and the stream gets error 16.
    void Write(KxUWriteStream* stream) override;
    // Below version 23 the stream gets error 16; otherwise the attribute, then the piece.
    void Read(KxUReadStream* stream) override;
    void SetFlags(uint32_t) override {}

    void SetItem(KxOaGeometryPiece* piece);  // owned; the old one is destroyed
    KxOaGeometryPiece* TakeItem();           // the caller owns it; the attribute keeps none
    KxOaGeometryPiece* GetItem() const { return m_item; }

    static int32_t s_type;

private:
    KxOaGeometryPiece* m_item = nullptr;
};

// The record of a geometry node for the graph pass: its box and primitive count.
class KX_API KxOaGraphGeometryData : public KxOaGraphNodeData {
public:
    using KxOaGraphNodeData::KxOaGraphNodeData;

    KxLBox3f box = {{1, 1, 1}, {0, 0, 0}};
    uint32_t primitiveCount = 0;
};

// The union of the boxes of a geometry occurrence's core shapes, in list order; with skipHidden,
// hidden shapes are left out. The empty box for a link without shapes or that is no geometry link.
KX_API void KxOaLinkShapesBox(const KxOaInstanceLink* link, KxLBox3f* out, bool skipHidden);
KX_API uint32_t KxOaLinkShapesPrimitiveCount(const KxOaInstanceLink* link);
KX_API uint32_t KxOaLinkShapesMask(const KxOaInstanceLink* link);  // OR of the 5-bit kind masks
// True when at least one shape has kind bit 0 and every such shape is closed.
KX_API bool KxOaLinkShapesAllClosed(const KxOaInstanceLink* link);
// The solid flag of a node: a geometry node whose first occurrence's shapes are all closed; false
// for every other node.
KX_API bool KxOaNodeIsSolid(const KxOaNode* node);
// Marks every core shape of the occurrence changed with the bits, up through the culling hierarchy.
KX_API void KxOaLinkShapesInvalidate(KxOaInstanceLink* link, uint32_t changes);
