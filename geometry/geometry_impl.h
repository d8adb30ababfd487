#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/triangular_primitives.h"
#include "math/transform.h"
#include "runtime/api.h"
#include "runtime/string.h"
#include "runtime/vector.h"

class KxOaGeometryPiece;
class KxOgEntityMeshBuilder;
class KxOgIncidenceMesh;
class KxOgLineMesh;
class KxOgLineMeshBuilder;
class KxOgPointMesh;
class KxOgPointMeshBuilder;
class KxOgTriMesh;
class KxOgTriMeshBuilder;
class KxOglGeometry;
class KxOglTextStyle;
struct KxOaTessellationState;
struct KxOaTessVertex;

// The builder that turns what a geometry node generates into meshes and render pieces. Vertices
// carry the current normal, colour and texture coordinate (as the attribute bits of the block
// enable them) into three assembly slots; lists, strips and fans emit triangles and lines from the
// slots into a triangle and a line mesh, and points go to a point and a snap-point mesh, each
// through its mesh builder. Positions and normals pass through the current transform. A finished
// mesh goes to MakePieces, then is deleted; the pieces made stay in the list until the owner takes
// them. Component "KxOaGeometryImpl": the mesh modules and the builder options.
class KX_API KxOaGeometryImpl : public KxOgTriangularPrimitives {
public:
    enum : int32_t { eATTR_NORMAL = 1, eATTR_COLOUR = 2, eATTR_TEXCOORD = 4 };
    enum MeshKind : int32_t { eTRIANGLES, eLINES, ePOINTS, eSNAP_POINTS };

    static void Initialise();
    static void Terminate();
    static int32_t IsInitialised();

    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size);

    KxOaGeometryImpl();            // Reset
    ~KxOaGeometryImpl() override;  // drops unfinished meshes, deletes the pieces still held
    KxOaGeometryImpl(const KxOaGeometryImpl&) = delete;
    KxOaGeometryImpl& operator=(const KxOaGeometryImpl&) = delete;

    // KxOgTriangularPrimitives.
    void SetSurface(const KxOgSurface* surface, int32_t sense) override;
    void ClearSurface() override;
    // Per corner: a negative index ends the call with 0 and empties the assembly. With normals on,
    // the surface's normal at (u, v) (turned round for sense -1), or without a surface the corner's
    // own normal normalised, goes through SetNormal; with texture coordinates on, (u, v).
    int32_t AddSurfaceTriangle(const KxOgSurfaceVertex& a, const KxOgSurfaceVertex& b,
                               const KxOgSurfaceVertex& c) override;
    int32_t AddTrianglePoint(const KxLVec3f& position) override;

    // Turns a finished mesh (topology built) into pieces for the list; the caller deletes the
    // mesh afterwards. Triangles lose duplicates and get normals when they have none (0x10 of the
    // piece flags reverses them); every kind is recentred and split into connected parts and by
    // balanced planes; triangles become indexed or plain strip sets, whichever is smaller, lines
    // polylines and points point sets (geometry_pieces.cpp).
    virtual void MakePieces(KxOgIncidenceMesh* mesh, MeshKind kind);
    // Whether strips over distinct vertices of the given bytes, through indices 16-bit indices,
    // are kept indexed: no larger than the plain strips (or always); with no vertex repeated, the
    // set needs no indices at all.
    static bool KeepsIndexedStrips(int64_t bytesPerVertex, int64_t distinct, int64_t indices, bool always);

    // The settings to their defaults and the options' values, no meshes, an empty name; the
    // pieces and the transform stack stay. Meshes still open are dropped.
    void Reset();
    // Starts a block. A triangle builder of the same attribute bits is kept and the block's
    // indices count from its present point count; with other bits the triangle mesh is finished
    // and a new one begun. The line builder is kept or finished the same way; point builders are
    // finished when the bits differ. Then the assembly and the current attributes start afresh.
    void BeginPrimitives(int32_t attributeBits, int32_t pointCapacity);
    // Finishes the four meshes in order, deletes the tessellator, empties the transform stack and
    // merges small pieces (fewer primitives than the merge threshold) that lie close together;
    // then every piece whose area is below the surface of its box gets its reference's size
    // factor raised by surface / area (only a reference the piece holds alone: a shared one, as
    // a regenerated node's, was raised when it was made), and a reference not on a page file goes
    // to the current geometry page file, if any.
    void Flush();
    void AddPiece(KxOaGeometryPiece* piece);  // owned from now on
    // Finishes the triangle mesh, takes the attribute bits from the mesh and finishes a copy of
    // it as an own mesh; the copy shares the caller's arrays until it writes, so the caller's
    // mesh stays as it was.
    void AddTriMesh(const KxOgTriMesh& mesh);
    // A piece for a geometry made elsewhere with the builder's size factor and piece flags, the
    // geometry's primitive count and box, the offset and the reference flag.
    void AddGeometry(KxOglGeometry* geometry, const KxLVec3f& offset, int32_t referenceFlag = 0);
    // Moves the pieces to the end of out (the caller owns them); the builder holds none after.
    void TakePieces(KxUPtrVector<KxOaGeometryPiece>* out);
    const KxUPtrVector<KxOaGeometryPiece>& Pieces() const { return m_pieces; }

    // The direction through the inverse transpose of the current linear part, normalised, so
    // that it stays the normal of the transformed surface; copied as given under the identity or
    // a translation, and when it is not finite. A singular linear part maps it as a direction.
    void SetNormal(const KxLVec3f& normal);
    void SetColour(uint32_t rgba);  // 0xRRGGBBAA
    // Each component clamped to [0, 1] (NaN as 0), times 255, truncated into its byte.
    void SetColour(double r, double g, double b, double a);
    void SetTexCoord(double u, double v);
    uint32_t GetColour() const { return m_colour; }
    const KxLVec3f& GetNormal() const { return m_normal; }
    const KxLVec2f& GetTexCoord() const { return m_texCoord; }
    int32_t GetAttributeBits() const { return attributeBits; }

    void SetCreaseAngle(double radians) { creaseAngle = radians; }
    void SetClosedPieces(int32_t on) { closedPieces = on; }
    void SetOrientShells(int32_t on) { orientShells = on; }
    void SetRecomputeNormals(int32_t on) { recomputeNormals = on; }
    void SetIndexedPoints(int32_t on) { indexedPoints = on; }  // reaches the builders at the next block
    void SetSizeFactor(double factor) { sizeFactor = factor; }
    void SetPieceFlags(int32_t flags) { pieceFlags = flags; }
    void SetSplitThreshold(int32_t count) { splitThreshold = count; }
    void SetSpatialSplitThreshold(int32_t count) { spatialSplitThreshold = count; }
    void SetMergeThreshold(int32_t count) { mergeThreshold = count; }
    void SetRecentreDistance(double distance) { recentreDistance = distance; }
    void SetSegmentQuality(double quality) { segmentQuality = quality; }
    void SetChordTolerance(double tolerance) { chordTolerance = tolerance; }
    void SetCircumscribedPolygons(int32_t on) { circumscribedPolygons = on; }
    void SetWeldTolerance(double tolerance) { weldTolerance = tolerance; }  // for meshes begun later
    int32_t GetCreateParametricPrims() const { return createParametricPrims; }
    // On only while flag and the option "model.performance.load.create_parametric_prims" are.
    void SetParametricPrimitives(int32_t flag);
    void InvalidateSegmentTable() { m_segmentTable.valid = 0; }

    void SetTransform(const KxLTransform3f& transform);
    void PreMultiplyTransform(const KxLTransform3f& transform);  // the given one applies first
    void PreTranslate(const KxLVec3f& v);                        // the translation applies first
    void SetTranslation(const KxLVec3f& v);
    void ResetTransform();
    const KxLTransform3f& GetTransform() const { return m_transform; }
    void PushTransform();
    void PopTransform();  // nothing on an empty stack

    // Vertices by index (relative to the block's base) or by position (through the current
    // transform). The plain forms only fill the next slot; the others emit as the rule of their
    // primitive says, keeping the winding of the first triangle of a strip or fan.
    void AddIndexedVertex(int32_t index);
    void AddVertex(const KxLVec3f& position);
    void AddIndexedTriangleVertex(int32_t index);
    void AddTriangleVertex(const KxLVec3f& position);
    void AddIndexedStripVertex(int32_t index);
    void AddStripVertex(const KxLVec3f& position);
    void AddIndexedFanVertex(int32_t index);
    void AddFanVertex(const KxLVec3f& position);
    void AddIndexedLineVertex(int32_t index);
    void AddLineVertex(const KxLVec3f& position);
    // From the new vertex to the previous one.
    void AddIndexedLineStripVertex(int32_t index);
    void AddLineStripVertex(const KxLVec3f& position);
    void EndStrip();
    // By the slots' indices plus the block's base (a sum outside int32 becomes -1, which the mesh
    // drops), or by their positions; then the enabled attributes of the three (two) slots.
    void EmitIndexedTriangle(int32_t a, int32_t b, int32_t c);
    void EmitTriangle(int32_t a, int32_t b, int32_t c);
    void EmitIndexedLine(int32_t a, int32_t b);
    void EmitLine(int32_t a, int32_t b);

    // A point entity at the transformed position with the enabled current attributes.
    void AddPoint(const KxLVec3f& position);
    void AddSnapPoint(const KxLVec3f& position);
    int32_t AddLinePoint(const KxLVec3f& position);  // as AddTrianglePoint, for the line mesh

    // Each finishes the mesh of its kind (MakePieces, then it is deleted) and begins a new one.
    void CreateTriMesh();
    void CreateLineMesh();
    void CreatePointMesh();
    void CreateSnapPointMesh();
    void FinishTriMesh();
    void FinishLineMesh();
    void FinishPointMesh();
    void FinishSnapPointMesh();

    // Segments of curved shapes (tessellation.cpp). The count for a radius follows from the
    // segment quality and the chord tolerance: a multiple of 4 from 4 to 4096, 0 for radius 0.
    int32_t SegmentCountForRadius(double radius) const;
    // Builds the table for the radius' count; 0 (nothing built) when the count is 0.
    int32_t EnsureSegmentsForRadius(double radius);
    // True when the table is invalid and a shape must ask for a count; else the table is rebuilt
    // with its count when the circumscribed setting changed since it was built.
    bool RefreshSegmentTable();
    // The (cos, sin) pairs of the table, count entries, while valid.
    const double (*GetSegmentDirections() const)[2] { return m_segmentTable.directions; }
    int32_t GetSegmentCount() const { return m_segmentTable.count; }

    // Shapes in the current space; each point goes through the current transform. Angles in
    // radians; equal start and end angles give the full shape.
    void AddCircleThrough3Points(const KxLVec3f& p1, const KxLVec3f& p2, const KxLVec3f& p3);
    void AddCircle(const KxLVec3f& centre, const KxLVec3f& normal, double radius);
    // A fan from the centre over the rim centre + u cos t + v sin t.
    void AddEllipse(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v, double start, double end);
    void AddCylinder(const KxLVec3f& p1, const KxLVec3f& p2, double radius);
    // The side between two elliptic ends as one strip; the ends are not capped.
    void AddEllipticCylinder(const KxLVec3f& c1, const KxLVec3f& x1, const KxLVec3f& y1, const KxLVec3f& c2,
                             const KxLVec3f& x2, const KxLVec3f& y2, double start, double end);
    // The outline as one contour of the open polygon, each point with the current attributes; a
    // full ellipse gives the table's points once (the tessellator closes the contour).
    void AddEllipseContour(const KxLVec3f& centre, const KxLVec3f& u, const KxLVec3f& v, double start,
                           double end);

    // Polygons with holes, cut into triangles of the triangle mesh by the GLU tessellator (made on
    // first use, deleted by Flush). Each vertex carries the current attributes; tessellator errors
    // (self-intersections, unclosed calls) are ignored.
    void BeginPolygon();
    void BeginContour();
    // The position through the current transform; one that is not finite is left out.
    void AddTessVertex(const KxLVec3f& position);
    // The triangle builder's point of the block index; nothing for an index that names none.
    void AddIndexedTessVertex(int32_t index);
    void EndContour();
    void EndPolygon();
    void SetTessNormal(const KxLVec3f& normal);  // handed to the tessellator as given
    int32_t GetTessBlockCount() const;           // vertex blocks held

    // Pieces that tessellate when drawn (flags 0x10000, size factor 1): the radius vector and the
    // directions go through the linear part of the current transform, the points through all of
    // it. A zero radius, or a primitive whose box is empty or not finite, adds nothing.
    void AddParametricCircle(const KxLVec3f& centre, const KxLVec3f& uDirection, const KxLVec3f& vDirection,
                             double radius);
    void AddParametricCylinder(const KxLVec3f& p1, const KxLVec3f& p2, const KxLVec3f& uDirection,
                               const KxLVec3f& vDirection, double radius);

    // Ends an open text, then holds the style cache's style equal to style (the style itself when
    // none is cached) or, without one, the installed renderer factory's default style, and
    // returns an empty string, the builder's until EndText, for the caller to fill.
    KxUString* BeginText(KxOglTextStyle* style);
    // A text piece of the string: a text node turned and scaled as the current transform's linear
    // part (kept as given when that is exactly the identity), whose box is its measured extent
    // (a quarter of its height below the base line) through the linear part, placed at the
    // transformed origin; no piece when that box is empty or not finite. Nothing without an open
    // text.
    void EndText();

    // A text the node generating into the builder adds to; nothing here reads it.
    void AppendName(const char16_t* text);
    const KxUString& GetName() const { return m_name; }

    // Settings, in the order the builder keeps them; Reset gives their defaults.
    double creaseAngle = 0.5;
    int32_t closedPieces = 1;
    int32_t orientShells = 1;
    int32_t recomputeNormals = 0;
    int32_t indexedPoints = 0;
    double sizeFactor = 1.0;
    int32_t pieceFlags = 0;
    int32_t attributeBits = 0;
    int32_t splitThreshold = 0;
    int32_t spatialSplitThreshold = 0;
    int32_t mergeThreshold = 0;
    int32_t recentre = 1;
    double recentreDistance = 0;
    double segmentQuality = 1.0;
    double chordTolerance = 0;
    int32_t circumscribedPolygons = 0;
    int32_t noIndexedStrips = 0;
    int32_t alwaysIndexedStrips = 0;
    int32_t pointCapacity = 0;
    double weldTolerance = 0;
    int32_t createParametricPrims = 0;

private:
    struct Slot {
        uint32_t colour;
        KxLVec3f normal;
        KxLVec2f texCoord;
        KxLVec3f position;
        int32_t index;
    };

    // Merges the pieces below the merge threshold into fewer; the list becomes the small pieces
    // followed by the others (geometry_pieces.cpp).
    void MergeSmallPieces();
    void BuildSegmentTable(int32_t count);
    void AddTextPiece();  // of the open text
    // The piece of a parametric primitive made at offset, or nothing when its box is not usable.
    void AddParametricPiece(KxOglGeometry* primitive, const KxLVec3f& offset, const float box[6],
                            int32_t count);
    // Calls point(cos, sin, s) for the rim of a shape: the table for a full turn (with closed,
    // entry 0 again at the end, s = 1), else the exact start, the table entries between and the
    // exact end.
    template <typename Point>
    void ForEachRimPoint(double start, double end, bool closed, Point point) const;
    Slot* NextSlot();  // the slot the next vertex fills, its current attributes set
    void SetTriangleAttributes(const Slot& a, const Slot& b, const Slot& c);  // the enabled ones
    void SetLineAttributes(const Slot& a, const Slot& b);
    void AddPointEntity(KxOgPointMeshBuilder* builder, const KxLVec3f& position);
    void TransformChanged();
    void DropMeshes();
    int32_t AddSurfaceVertex(const KxOgSurfaceVertex& vertex);
    int32_t InsertPoint(KxOgEntityMeshBuilder* builder, int32_t base, const KxLVec3f& position);
    int32_t InsertPlacedPoint(KxOgEntityMeshBuilder* builder, int32_t base,
                              const KxLVec3f& p);  // transformed
    // The polygon tessellator's side (tessellation_polygons.cpp): GLU's callbacks and the records.
    friend struct KxOaTessCallbacks;
    bool EnsureTessellator();
    void FreeTessellator();  // the tessellator and its vertex blocks
    KxOaTessVertex* NextTessRecord();
    void SetTessAttributes(KxOaTessVertex* record) const;  // the enabled current ones
    void TessBegin(int32_t kind);
    void TessVertex(const KxOaTessVertex& record);
    KxOaTessVertex* TessCombine(const double position[3], KxOaTessVertex* const neighbours[4],
                                const float weights[4]);
    void TessEnd();

    KxOaTessellationState* m_tessellation;
    KxLTransform3f m_transform;
    // How normals map under m_transform: copied, by m_normalMatrix then normalised.
    bool m_normalsCopied = true;
    KxLMatrix3f m_normalMatrix;
    KxOgTriMeshBuilder* m_triBuilder = nullptr;
    KxOgTriMesh* m_triMesh = nullptr;
    int32_t m_triBase = 0;
    KxOgLineMeshBuilder* m_lineBuilder = nullptr;
    KxOgLineMesh* m_lineMesh = nullptr;
    int32_t m_lineBase = 0;
    KxOgPointMeshBuilder* m_pointBuilder = nullptr;
    KxOgPointMesh* m_pointMesh = nullptr;
    KxOgPointMeshBuilder* m_snapBuilder = nullptr;
    KxOgPointMesh* m_snapMesh = nullptr;
    KxUString* m_text = nullptr;
    KxOglTextStyle* m_textStyle = nullptr;  // counted
    int32_t m_stripCount = 0;
    int32_t m_slotCount = 0;
    uint32_t m_colour = 0;
    KxLVec3f m_normal = {0, 1, 0};
    KxLVec2f m_texCoord = {0, 0};
    Slot m_slots[3] = {};
    KxUPtrVector<KxOaGeometryPiece> m_pieces;
    // The unit circle's segment points that shapes are made of, for one segment count.
    struct SegmentTable {
        int32_t valid;
        int32_t count;
        int32_t circumscribed;
        double directions[4096][2];  // (cos, sin); read only while valid
    } m_segmentTable;
    const KxOgSurface* m_surface = nullptr;
    int32_t m_surfaceSense = 1;
    KxUString m_name;
};
