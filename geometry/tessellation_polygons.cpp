// Polygons of the geometry builder: contours handed to the GLU tessellator as records of their
// transformed positions and attributes, and the triangles, strips and fans it gives back fed into
// the builder's triangle assembly.
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "geometry/geometry_impl.h"
#include "geometry/mesh_builder.h"
#include "geometry/tessellation_state.h"
#include "geometry/tri_mesh.h"
#include "runtime/memory.h"

// GLU's callbacks; each receives the builder as polygon data. GLU reports calls made with no
// polygon begun with null data, which the callbacks ignore.
struct KxOaTessCallbacks {
    // The pointer is the one BeginPolygon gives to gluTessBeginPolygon, so both sides must agree
    // on its type.
    static KxOaGeometryImpl* Of(void* data) { return static_cast<KxOaGeometryImpl*>(data); }

    static void GLAPIENTRY Begin(GLenum kind, void* data) {
        if (data) Of(data)->TessBegin(int32_t(kind));
    }
    static void GLAPIENTRY Vertex(void* vertex, void* data) {
        if (data) Of(data)->TessVertex(*static_cast<const KxOaTessVertex*>(vertex));
    }
    // The record stored in *out becomes the new vertex's data, and GLU later passes it to Vertex
    // like one that was added by hand.
    static void GLAPIENTRY Combine(GLdouble position[3], void* neighbours[4], GLfloat weights[4], void** out,
                                   void* data) {
        if (!data) return;
        KxOaTessVertex* const records[4] = {
            static_cast<KxOaTessVertex*>(neighbours[0]), static_cast<KxOaTessVertex*>(neighbours[1]),
            static_cast<KxOaTessVertex*>(neighbours[2]), static_cast<KxOaTessVertex*>(neighbours[3])};
        *out = Of(data)->TessCombine(position, records, weights);
    }
    static void GLAPIENTRY End(void* data) {
        if (data) Of(data)->TessEnd();
    }
    // Self-intersections, unclosed calls and the like leave what GLU made of them.
    static void GLAPIENTRY Error(GLenum, void*) {}
};

namespace {

// Only the link is set. The records stay uninitialised until a caller of NextTessRecord fills
// them.
KxOaTessBlock* NewBlock() {
    auto* block = static_cast<KxOaTessBlock*>(KxUMemory::Alloc(sizeof(KxOaTessBlock), 8, 0));
    if (block) block->next = nullptr;
    return block;
}

// Takes a null chain too. The link is read before its block is freed, and the size and alignment
// repeat those of the allocation.
void FreeBlocks(KxOaTessBlock* block) {
    while (block) {
        KxOaTessBlock* next = block->next;
        KxUMemory::Free(block, sizeof(KxOaTessBlock), 8);
        block = next;
    }
}

}  // namespace

// Makes the tessellator on first use. Either both it and the first block exist afterwards or
// neither does, so the other methods need to test only the tessellator before they take a record.
bool KxOaGeometryImpl::EnsureTessellator() {
    KxOaTessellationState& state = *m_tessellation;
    if (state.tessellator) return true;
    state.firstBlock = NewBlock();
    if (!state.firstBlock) return false;
    GLUtesselator* tess = gluNewTess();
    if (!tess) {
        FreeBlocks(state.firstBlock);
        state.firstBlock = nullptr;
        return false;
    }
    // Asks for filled triangles and not just outlines. No edge flag callback is set, as one would
    // limit GLU to separate triangles and rule out strips and fans.
    gluTessProperty(tess, GLU_TESS_BOUNDARY_ONLY, GL_FALSE);
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&KxOaTessCallbacks::Begin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&KxOaTessCallbacks::Vertex));
    // Without a combine callback GLU gives up on a polygon whose edges cross.
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&KxOaTessCallbacks::Combine));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&KxOaTessCallbacks::End));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&KxOaTessCallbacks::Error));
    state.tessellator = tess;
    state.currentBlock = state.firstBlock;
    state.nextFreeRecord = 0;
    return true;
}

void KxOaGeometryImpl::FreeTessellator() {
    KxOaTessellationState& state = *m_tessellation;
    if (state.tessellator) {
        // A polygon still open is abandoned: its records go with the blocks below.
        for (GLenum callback : {GLU_TESS_BEGIN_DATA, GLU_TESS_VERTEX_DATA, GLU_TESS_COMBINE_DATA,
                                GLU_TESS_END_DATA, GLU_TESS_ERROR_DATA})
            gluTessCallback(state.tessellator, callback, nullptr);
        // The callbacks are gone by now, so deleting a tessellator with an open polygon cannot
        // call back into the builder.
        gluDeleteTess(state.tessellator);
    }
    // Freed only after the tessellator, which may still hold pointers to the records.
    FreeBlocks(state.firstBlock);
    state.tessellator = nullptr;
    state.firstBlock = state.currentBlock = nullptr;
    state.nextFreeRecord = 0;
}

// Counts the blocks held, including those the current polygon has not reached.
int32_t KxOaGeometryImpl::GetTessBlockCount() const {
    int32_t count = 0;
    for (const KxOaTessBlock* block = m_tessellation->firstBlock; block; block = block->next) ++count;
    return count;
}

// Gives out records from a chain of blocks. A record never moves, which matters because GLU keeps
// its address until the polygon ends; a growing array would break that.
KxOaTessVertex* KxOaGeometryImpl::NextTessRecord() {
    KxOaTessellationState& state = *m_tessellation;
    if (state.nextFreeRecord == KxOaTessBlock::kRecords) {
        // A block left from an earlier polygon is used again before a new one is allocated. If
        // allocation fails nothing has changed, and the next call tries again.
        if (!state.currentBlock->next) {
            state.currentBlock->next = NewBlock();
            if (!state.currentBlock->next) return nullptr;
        }
        state.currentBlock = state.currentBlock->next;
        state.nextFreeRecord = 0;
    }
    return &state.currentBlock->records[state.nextFreeRecord++];
}

// Attributes that are switched off are written as zeros, so that TessCombine never reads leftovers
// of an earlier polygon.
void KxOaGeometryImpl::SetTessAttributes(KxOaTessVertex* record) const {
    record->colour = attributeBits & eATTR_COLOUR ? m_colour : 0;
    const KxLVec3f normal = attributeBits & eATTR_NORMAL ? m_normal : KxLVec3f{0, 0, 0};
    const KxLVec2f texCoord = attributeBits & eATTR_TEXCOORD ? m_texCoord : KxLVec2f{0, 0};
    record->normal[0] = normal.x;
    record->normal[1] = normal.y;
    record->normal[2] = normal.z;
    record->texCoord[0] = texCoord.x;
    record->texCoord[1] = texCoord.y;
}

// Rewinds to the first record and keeps the blocks. Records of the polygon before are overwritten
// from here on.
void KxOaGeometryImpl::BeginPolygon() {
    if (!EnsureTessellator()) return;
    KxOaTessellationState& state = *m_tessellation;
    state.currentBlock = state.firstBlock;
    state.nextFreeRecord = 0;
    gluTessBeginPolygon(state.tessellator, this);
}

// Does nothing until a tessellator exists. Calls out of turn are left to GLU, whose error callback
// ignores them.
void KxOaGeometryImpl::BeginContour() {
    if (m_tessellation->tessellator) gluTessBeginContour(m_tessellation->tessellator);
}

void KxOaGeometryImpl::EndContour() {
    if (m_tessellation->tessellator) gluTessEndContour(m_tessellation->tessellator);
}

// GLU does its work inside this call, so the callbacks run before it returns. They read the
// attribute bits as they are now, not as they were when the vertices were added.
void KxOaGeometryImpl::EndPolygon() {
    if (m_tessellation->tessellator) gluTessEndPolygon(m_tessellation->tessellator);
}

// May come before BeginPolygon, as it makes the tessellator itself. GLU keeps the normal for later
// polygons, and (0, 0, 0) makes it work out the plane from the vertices.
void KxOaGeometryImpl::SetTessNormal(const KxLVec3f& normal) {
    if (EnsureTessellator()) gluTessNormal(m_tessellation->tessellator, normal.x, normal.y, normal.z);
}

// The transform and the attributes are taken at this call, so both may change between vertices.
void KxOaGeometryImpl::AddTessVertex(const KxLVec3f& position) {
    if (!m_tessellation->tessellator) return;
    KxLVec3f p;
    KxLTransform3f::TransformPoint(&p, &position, &m_transform);
    // NaN breaks the sweep's ordering of vertices.
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    KxOaTessVertex* record = NextTessRecord();
    if (!record) return;
    record->position[0] = p.x;
    record->position[1] = p.y;
    record->position[2] = p.z;
    // Marks a vertex known only by its position; TessVertex then emits it that way.
    record->index = -1;
    SetTessAttributes(record);
    // The record serves both as the coordinates and as the vertex data that comes back to
    // TessVertex.
    gluTessVertex(m_tessellation->tessellator, record->position, record);
}

// Adds a point of the triangle builder, with the index counted from m_triBase. An index that names
// no point is skipped and the contour goes on without it.
void KxOaGeometryImpl::AddIndexedTessVertex(int32_t index) {
    if (!m_tessellation->tessellator || !m_triBuilder) return;
    // Summed in 64 bits so that a large index cannot overflow. With a base of 3, index -4 gives -1
    // and is rejected.
    const int64_t based = int64_t(index) + m_triBase;
    if (based < 0 || based > INT32_MAX) return;
    const int32_t point = m_triBuilder->MapPointIndex(int32_t(based));
    if (point < 0 || point >= m_triBuilder->pointDict->GetCount()) return;
    KxOaTessVertex* record = NextTessRecord();
    if (!record) return;
    // Read from the mesh and used as it is, without the transform that AddTessVertex applies.
    const KxLVec3f& p = m_triMesh->points.As<KxLVec3f>()[point];
    record->position[0] = p.x;
    record->position[1] = p.y;
    record->position[2] = p.z;
    // Keeps the caller's index and not the mapped point, because TessVertex passes it to the
    // indexed methods.
    record->index = index;
    SetTessAttributes(record);
    gluTessVertex(m_tessellation->tessellator, record->position, record);
}

// The vertices are placed already: the transform is the identity while the tessellator emits.
void KxOaGeometryImpl::TessBegin(int32_t kind) {
    // Runs for each primitive GLU emits, and one polygon may give several; TessEnd puts the
    // transform back every time.
    m_tessellation->savedTransform = m_transform;
    ResetTransform();
    // GLU's vertex callback does not say which primitive it belongs to, so TessVertex looks it up
    // here.
    m_tessellation->primitiveKind = kind;
}

// Makes the record's attributes current and then adds the vertex. The builder is therefore left
// with the attributes of the last vertex emitted, not those set before EndPolygon.
void KxOaGeometryImpl::TessVertex(const KxOaTessVertex& record) {
    if (attributeBits & eATTR_NORMAL) SetNormal({record.normal[0], record.normal[1], record.normal[2]});
    if (attributeBits & eATTR_COLOUR) SetColour(record.colour);
    if (attributeBits & eATTR_TEXCOORD) SetTexCoord(record.texCoord[0], record.texCoord[1]);
    const bool indexed = record.index >= 0;
    const KxLVec3f p = {record.position[0], record.position[1], record.position[2]};
    switch (m_tessellation->primitiveKind) {
        case GL_TRIANGLES:
            indexed ? AddIndexedTriangleVertex(record.index) : AddTriangleVertex(p);
            break;
        case GL_TRIANGLE_STRIP:
            indexed ? AddIndexedStripVertex(record.index) : AddStripVertex(p);
            break;
        case GL_TRIANGLE_FAN:
            indexed ? AddIndexedFanVertex(record.index) : AddFanVertex(p);
            break;
        default:
            break;
    }
}

// A vertex where edges cross, weighted from its neighbours. It joins the triangle builder's points
// when a neighbour that counts did, so that indexed neighbours and it share the mesh's points.
KxOaTessVertex* KxOaGeometryImpl::TessCombine(const double position[3], KxOaTessVertex* const neighbours[4],
                                              const float weights[4]) {
    KxOaTessVertex* record = NextTessRecord();
    if (!record) return nullptr;
    std::copy(position, position + 3, record->position);
    double normal[3] = {0, 0, 0}, channels[4] = {0, 0, 0, 0}, texCoord[2] = {0, 0};
    bool joinsPoints = false;
    for (int32_t k = 0; k < 4; ++k) {
        const KxOaTessVertex* n = neighbours[k];
        // GLU leaves entries null when it merges coincident vertices and has fewer than four
        // neighbours.
        if (!n) continue;
        const double w = weights[k];
        // A neighbour of weight zero does not decide whether the new vertex joins the points.
        if (w != 0) {
            for (int32_t i = 0; i < 3; ++i) normal[i] += w * n->normal[i];
            joinsPoints = joinsPoints || n->index >= 0;
        }
        // Takes the channels from the top byte down, and the packing below puts them back in the
        // same order.
        for (int32_t i = 0; i < 4; ++i) channels[i] += w * double((n->colour >> (24 - 8 * i)) & 0xFFu);
        for (int32_t i = 0; i < 2; ++i) texCoord[i] += w * n->texCoord[i];
    }
    KxLVec3f unit = {0, 0, 0};
    // A weighted sum of differing unit normals is shorter than one, so it is brought back to unit
    // length.
    if (attributeBits & eATTR_NORMAL) KxLVec3fSetNormalised(&unit, normal[0], normal[1], normal[2]);
    record->normal[0] = unit.x;
    record->normal[1] = unit.y;
    record->normal[2] = unit.z;
    record->colour = 0;
    if (attributeBits & eATTR_COLOUR)
        for (int32_t i = 0; i < 4; ++i) {
            const double c = channels[i];
            // Clamps before converting, with NaN going to 0, and drops the fraction: 127.5 becomes
            // 127.
            record->colour = record->colour << 8 | (!(c > 0) ? 0u : c >= 255 ? 255u : uint32_t(c));
        }
    const bool texCoords = (attributeBits & eATTR_TEXCOORD) != 0;
    record->texCoord[0] = texCoords ? texCoord[0] : 0;
    record->texCoord[1] = texCoords ? texCoord[1] : 0;
    record->index = -1;
    if (joinsPoints && m_triBuilder) {
        // The point is inserted at single precision, while the record keeps the double position
        // for GLU.
        const KxLVec3f single = {float(position[0]), float(position[1]), float(position[2])};
        // The result goes where a caller's index would, so TessVertex can emit the crossing by
        // index as well.
        record->index = InsertPlacedPoint(m_triBuilder, m_triBase, single);
    }
    return record;
}

void KxOaGeometryImpl::TessEnd() {
    // Clears the counts so that the next primitive starts a strip or fan of its own and does not
    // continue this one.
    m_stripCount = m_slotCount = 0;
    SetTransform(m_tessellation->savedTransform);
}
