// The two sinks that bring renderable geometry back into the geometry model: one vertex array
// from any emission, and a triangle mesh from the triangles of a geometry.
#include "geometry/vertex_array_generator.h"

#include <cmath>

#include "geometry/geometry_piece.h"
#include "geometry/tri_mesh.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "math/box.h"
#include "math/vector.h"

namespace {

KxLVec3f PositionOf(const KxOglVertex& v) {
    return {v.position[0], v.position[1], v.position[2]};
}

KxLVec3f NormalOf(const KxOglVertex& v) {
    return {v.normal[0], v.normal[1], v.normal[2]};
}

KxLVec2f TexCoordOf(const KxOglVertex& v) {
    return {v.texCoord[0], v.texCoord[1]};
}

}  // namespace

// The first channel ends up in the top byte, as each turn shifts the earlier ones left by eight
// bits. For {1, 0.5, 0, 1} the bytes are 255, 127 (127.5 truncated), 0 and 255, which gives
// 0xFF7F00FF.
uint32_t KxOaPackSinkColour(const float colour[4]) {
    const double channels[4] = {colour[0], colour[1], colour[2], colour[3]};
    uint32_t packed = 0;
    for (int32_t i = 0; i < 4; ++i) packed = packed << 8 | KxLColourComponentToByte(channels, i);
    return packed;
}

// The flag is just stored here and reaches the builder in Reset, so Reset has to run before the
// first emission as well as between emissions.
KxOaVertexArrayGenerator::KxOaVertexArrayGenerator(int32_t noIndexedStrips)
    : m_noIndexedStrips(noIndexedStrips) {}

KxOaVertexArrayGenerator::~KxOaVertexArrayGenerator() {
    ReleaseArrays();
}

// m_array aliases m_arrays[0] and has no reference of its own, so it is cleared without a release;
// left alone it would point at an array that may be gone.
void KxOaVertexArrayGenerator::ReleaseArrays() {
    for (int32_t i = 0; i < m_arrays.GetLength(); ++i) KxOglNode::Release(m_arrays[i]);
    m_arrays.Resize(0);
    m_array = nullptr;
}

// The settings come after the builder's own Reset, so that they hold whatever that leaves behind.
// Arrays of an earlier emission stay reachable until the next Flush.
void KxOaVertexArrayGenerator::Reset() {
    m_builder.Reset();
    m_builder.splitThreshold = 0;
    m_builder.spatialSplitThreshold = 0;
    m_builder.mergeThreshold = 0;
    m_builder.recentre = 0;
    m_builder.noIndexedStrips = m_noIndexedStrips;
}

// The sink's flag bits go to the builder unchanged, so attributeFlags must be set before the
// emission begins.
void KxOaVertexArrayGenerator::BeginPrimitives(uint32_t, KxOglVertexData*, uint32_t, uint32_t) {
    m_builder.BeginPrimitives(int32_t(attributeFlags), 0);
}

void KxOaVertexArrayGenerator::Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) {
    for (const KxOglVertex* v : {&a, &b, &c}) {
        if (attributeFlags & eKxOglNormals) m_builder.SetNormal(NormalOf(*v));
        if (attributeFlags & eKxOglTexCoords) m_builder.SetTexCoord(v->texCoord[0], v->texCoord[1]);
        if (attributeFlags & eKxOglColours) m_builder.SetColour(KxOaPackSinkColour(v->colour));
        // Adding the position uses up the attributes current at that moment, so it has to follow
        // the setters above.
        m_builder.AddTriangleVertex(PositionOf(*v));
    }
}

void KxOaVertexArrayGenerator::Line(const KxOglVertex& a, const KxOglVertex& b) {
    if (attributeFlags & eKxOglTexCoords) m_builder.SetTexCoord(a.texCoord[0], a.texCoord[1]);
    m_builder.AddLineVertex(PositionOf(a));
    if (attributeFlags & eKxOglColours) m_builder.SetColour(KxOaPackSinkColour(b.colour));
    m_builder.AddLineVertex(PositionOf(b));
}

void KxOaVertexArrayGenerator::Point(const KxOglVertex& v) {
    m_builder.AddPoint(PositionOf(v));
}

void KxOaVertexArrayGenerator::SnapPoint(const KxOglVertex& v) {
    m_builder.AddSnapPoint(PositionOf(v));
}

// Releasing the earlier arrays first means that an emission without pieces leaves GetVertexArray
// null rather than giving the previous result.
void KxOaVertexArrayGenerator::Flush() {
    ReleaseArrays();
    m_builder.Flush();
    KxUPtrVector<KxOaGeometryPiece> pieces;
    m_builder.TakePieces(&pieces);
    for (int32_t i = 0; i < pieces.GetLength(); ++i) {
        KxOglGeometry* geometry =
            pieces.GetAt(i)->geometryRef ? pieces.GetAt(i)->geometryRef->GetGeometry(0) : nullptr;
        if (geometry && KxOglNode::IsTypeDerivedFrom(geometry->GetType(), KxOglVertexArray::GetClassType())) {
            // This reference is the generator's own, taken while the piece still holds the
            // geometry, as the pieces are deleted at the end of the method.
            geometry->AddRef();
            m_arrays.PushBack(static_cast<KxOglVertexArray*>(geometry));
        } else if (i == 0) {
            break;  // the first piece decides the array
        }
    }
    if (m_arrays.GetLength() > 0) m_array = m_arrays[0];
    for (int32_t i = 0; i < pieces.GetLength(); ++i) delete pieces.GetAt(i);
}

KxOaTriMeshSimplePrimitives::KxOaTriMeshSimplePrimitives() : m_builder(false, 0) {}

void KxOaTriMeshSimplePrimitives::Fill(KxOglGeometry* geometry, KxOgTriMesh* mesh) {
    KxOaTriMeshSimplePrimitives sink;
    float box[6];
    geometry->GetBoundingBox(box);
    KxLBox3f keyBox{{box[0], box[1], box[2]}, {box[3], box[4], box[5]}};
    // A box that is empty or not finite gives the builder's own key box.
    if (!KxLVec3fIsFinite(&keyBox.min) || !KxLVec3fIsFinite(&keyBox.max)) keyBox = {{1, 1, 1}, {0, 0, 0}};
    sink.m_builder.Begin(mesh, keyBox, 0);
    // Triangle reads these flags to decide which attributes to pass on, so they must be in place
    // before the geometry emits.
    sink.attributeFlags = geometry->GetAttributeFlags();
    geometry->EmitPrimitives(&sink);
    sink.m_builder.Finish(true);
}

// The attribute setters take no triangle index and apply to the triangle just added, so
// AddTriangle has to come first.
void KxOaTriMeshSimplePrimitives::Triangle(const KxOglVertex& a, const KxOglVertex& b, const KxOglVertex& c) {
    m_builder.AddTriangle(PositionOf(a), PositionOf(b), PositionOf(c));
    if (attributeFlags & eKxOglNormals) m_builder.SetTriangleNormals(NormalOf(a), NormalOf(b), NormalOf(c));
    if (attributeFlags & eKxOglTexCoords)
        m_builder.SetTriangleTexCoords(TexCoordOf(a), TexCoordOf(b), TexCoordOf(c));
    if (attributeFlags & eKxOglColours)
        m_builder.SetTriangleColours(KxOaPackSinkColour(a.colour), KxOaPackSinkColour(b.colour),
                                     KxOaPackSinkColour(c.colour));
}
