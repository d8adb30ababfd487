#pragma once
#include <cstdint>

#include "geometry/geometry_impl.h"
#include "geometry/mesh_builder.h"
#include "graphics/geometry/vertex_array_generator.h"

class KxOglGeometry;
class KxOglVertexArray;
class KxOgTriMesh;

// Builds one vertex array from whatever a geometry emits, through an embedded geometry builder
// that splits nothing, recentres nothing and merges nothing, so that each mesh kind gives exactly
// one piece. The array is the first piece's geometry: triangles, else lines, else points; the
// arrays of every piece, in that order, are had too. Reset, emit, Flush, then GetVertexArray; the
// caller takes its own reference before the generator goes.
class KX_API KxOaVertexArrayGenerator : public KxOglVertexArrayGenerator {
public:
    explicit KxOaVertexArrayGenerator(int32_t noIndexedStrips = 0);
    ~KxOaVertexArrayGenerator() override;  // releases the array

    // The builder's block with the sink's attribute flags; the kind is not needed, as each kind
    // goes to its own mesh.
    void BeginPrimitives(uint32_t kind, KxOglVertexData* source, uint32_t first, uint32_t end) override;
    // Per corner its normal, texture coordinate and colour (as the flags enable them) become
    // current, then its position is added; the third corner emits the triangle.
    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;
    // a's texture coordinate, a, b's colour, b: a takes the colour current before the call and b
    // a's texture coordinate; no normals.
    void Line(const KxOglVertex& a, const KxOglVertex& b) override;
    // At v's position with the current attributes.
    void Point(const KxOglVertex& v) override;
    void SnapPoint(const KxOglVertex& v) override;
    void Reset() override;
    // Finishes the builder; the array is the first piece's geometry when it is a vertex array.
    // The pieces are dropped then, so that a generator reset for another emission starts empty.
    void Flush() override;
    KxOglVertexArray* GetVertexArray() override { return m_array; }
    int32_t GetVertexArrayCount() const { return m_arrays.GetLength(); }
    KxOglVertexArray* GetVertexArrayAt(int32_t i) const { return m_arrays[i]; }  // not counted for the caller

    KxOaGeometryImpl& GetBuilder() { return m_builder; }

private:
    void ReleaseArrays();

    KxOaGeometryImpl m_builder;
    KxOglVertexArray* m_array = nullptr;      // counted
    KxUPtrVector<KxOglVertexArray> m_arrays;  // counted, the first being m_array
    int32_t m_noIndexedStrips;
};

// Adds the triangles a geometry emits to a triangle mesh, with the attributes its flags name;
// lines and points are dropped.
class KX_API KxOaTriMeshSimplePrimitives : public KxOglSimplePrimitives {
public:
    // The geometry's triangles into the empty mesh, its box (when usable) as the key box of the
    // welding dictionary; the topology is built and the arrays trimmed.
    static void Fill(KxOglGeometry* geometry, KxOgTriMesh* mesh);

    KxOaTriMeshSimplePrimitives();

    void Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) override;

private:
    KxOgTriMeshBuilder m_builder;
};

// A sink colour of channels in 0..1 as 0xRRGGBBAA: each clamped (NaN as 0), times 255, truncated.
KX_API uint32_t KxOaPackSinkColour(const float colour[4]);
