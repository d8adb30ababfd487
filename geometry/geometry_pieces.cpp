// Render pieces from the builder's finished meshes: recentring, splitting into parts and by
// balanced planes, and the strip, polyline and point geometries that the pieces hold.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "geometry/line_mesh_alg.h"
#include "geometry/line_mesh_out.h"
#include "geometry/line_point_mesh.h"
#include "geometry/mesh_alg.h"
#include "geometry/tri_mesh.h"
#include "geometry/tri_mesh_alg.h"
#include "geometry/tri_mesh_out.h"
#include "graphics/geometry/attribute_sets.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "graphics/geometry/line_strip_set.h"
#include "graphics/geometry/point_set.h"
#include "graphics/geometry/tri_strip_set.h"
#include "graphics/text/text_node.h"
#include "graphics/text/text_renderer.h"
#include "graphics/text/text_style.h"
#include "graphics/text/text_style_cache.h"
#include "math/box.h"
#include "math/line_plane.h"
#include "math/rotation.h"
#include "runtime/page_out.h"

namespace {

constexpr int32_t kReverseNormals = 0x10;  // a request to the builder, never a piece's flag
constexpr int32_t kClosedPieceFlag = 2;
// Indices are stored as uint16_t, 0 to 65535, so 65536 vertices is the most they can address.
constexpr int32_t kMaxIndexedVertices = 65536;
// Strip lengths are 16-bit. A triangle strip ends at an even length so that the next one, which
// starts again with its last two vertices, keeps every winding; a polyline repeats its last vertex.
constexpr int32_t kMaxTriangleStrip = 65534;
constexpr int32_t kMaxPolyline = 65535;

// Callers make no piece when this is false, which keeps NaN and infinite bounds out of offsets and
// piece boxes.
bool IsUsableBox(const KxLBox3f& box) {
    return !KxLBox3fIsEmpty(&box) && KxLVec3fIsFinite(&box.min) && KxLVec3fIsFinite(&box.max);
}

// Returns the box centre when a corner lies farther from the origin than recentreDistance,
// otherwise zero. With distance 5, a box from 10 to 20 on each axis moves by 15, while one that
// contains the origin stays put however large it is. With distance 0 the containment test is
// skipped, so a single corner off the origin is enough.
KxLVec3f RecentreOffset(const KxOaGeometryImpl& builder, const KxLBox3f& box) {
    const KxLVec3f none{0, 0, 0};
    if (!builder.recentre) return none;
    const double d = builder.recentreDistance;
    if (d != 0 && KxLBox3fContainsPoint(&box, &none)) return none;
    // The three low bits of corner pick minimum or maximum per axis: corner 5 is maximum x,
    // minimum y, maximum z. Squared lengths are compared, so no root is needed.
    for (int32_t corner = 0; corner < 8; ++corner) {
        const double x = corner & 1 ? box.max.x : box.min.x;
        const double y = corner & 2 ? box.max.y : box.min.y;
        const double z = corner & 4 ? box.max.z : box.min.z;
        if (x * x + y * y + z * z > d * d)
            return {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
    }
    return none;
}

double AxisExtent(const KxLBox3f& box, int32_t axis) {
    // Indexes from x, so the three coordinates must stay adjacent and in the order x, y, z.
    return (&box.max.x)[axis] - (&box.min.x)[axis];
}

// Axes by the extent of the box, largest first; equal extents keep x, y, z.
void OrderAxes(const KxLBox3f& box, int32_t axes[3]) {
    // An insertion sort whose strict comparison keeps ties in place. Extents 2, 5, 5 become 1, 0,
    // 2 and then 1, 2, 0, that is y, z, x.
    axes[0] = 0;
    axes[1] = 1;
    axes[2] = 2;
    for (int32_t i = 1; i < 3; ++i)
        for (int32_t j = i; j > 0 && AxisExtent(box, axes[j]) > AxisExtent(box, axes[j - 1]); --j)
            std::swap(axes[j], axes[j - 1]);
}

KxLPlane3f AxisPlane(int32_t axis, double at) {
    KxLPlane3f plane{{0, 0, 0}, at};
    (&plane.normal.x)[axis] = 1;
    return plane;
}

// The corner numbers of an output's strips one after another with their lengths, strips cut at
// the longest length with the given number of vertices repeated at the start of the next.
struct StripCollector {
    StripCollector(int32_t longest, int32_t repeated) : maxLength(longest), repeat(repeated) {}

    // The cut is made when a further corner arrives, not when the strip fills up, so a strip of
    // exactly maxLength leaves no remnant of repeated corners. With maxLength 4 and repeat 2,
    // corners a b c d e f are stored as a b c d c d e f with lengths 4 and 4.
    static void Vertex(int32_t corner, void* data) {
        auto* self = static_cast<StripCollector*>(data);
        if (int32_t(self->corners.size()) - self->start == self->maxLength) {
            self->lengths.push_back(uint16_t(self->maxLength));
            self->start = int32_t(self->corners.size());
            for (int32_t k = self->repeat; k > 0; --k) {
                const int32_t again = self->corners[size_t(self->start - k)];
                self->corners.push_back(again);
            }
        }
        self->corners.push_back(corner);
    }
    // Closes the current strip. An empty one adds no length, and moving start forward keeps a
    // later cut from counting this strip's corners. After each End the lengths add up to the size
    // of corners, which the strip sets built from both rely on.
    static void End(void* data) {
        auto* self = static_cast<StripCollector*>(data);
        const int32_t length = int32_t(self->corners.size()) - self->start;
        if (length > 0) self->lengths.push_back(uint16_t(length));
        self->start = int32_t(self->corners.size());
    }

    int32_t maxLength;
    int32_t repeat;
    // Index in corners where the open strip begins.
    int32_t start = 0;
    std::vector<int32_t> corners;
    std::vector<uint16_t> lengths;
};

// The attribute sets of one vertex array, made for what the mesh carries, in the forms the
// graphics options chose.
class VertexSets {
public:
    // Bytes per vertex of the sets a mesh gets.
    static int32_t VertexBytes(const KxOgEntityMesh& mesh) {
        // Must follow the same choices as the constructor, or the size comparison for indexed
        // strips weighs the wrong numbers. A mesh with all three attributes takes 12 + 6 + 4 + 8 =
        // 30 bytes in the compact forms and 12 + 12 + 16 + 8 = 48 in floats.
        int32_t bytes = 12;
        if (mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].IsPresent())
            bytes += KxOglNormalSet::UsesShortNormals() ? 6 : 12;
        if (mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].IsPresent())
            bytes += KxOglColorSet::UsesByteColours() ? 4 : 16;
        if (mesh.attributes[KxOgEntityMesh::eATTR_TEXCOORD].IsPresent()) bytes += 8;
        return bytes;
    }

    // Makes at most one normal set and one colour set; the null pointers then tell Write and
    // AttachTo which form is in use. The mesh is held by reference and must outlive this object.
    VertexSets(const KxOgEntityMesh& mesh, int32_t count) : m_mesh(mesh) {
        m_coords = new KxOglCoordSet3f;
        m_coords->points.Resize(KxOglElement::kFloat3, count);
        if (mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].IsPresent()) {
            if (KxOglNormalSet::UsesShortNormals()) {
                m_shortNormals = new KxOglNormalSet3s;
                m_shortNormals->normals.Resize(KxOglElement::kShort3, count);
            } else {
                m_floatNormals = new KxOglNormalSet3f;
                m_floatNormals->normals.Resize(KxOglElement::kFloat3, count);
            }
        }
        if (mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].IsPresent()) {
            if (KxOglColorSet::UsesByteColours()) {
                m_byteColours = new KxOglColorSet4ub;
                m_byteColours->colours.Resize(KxOglElement::kUByte4, count);
            } else {
                m_floatColours = new KxOglColorSet4f;
                m_floatColours->colours.Resize(KxOglElement::kFloat4, count);
            }
        }
        if (mesh.attributes[KxOgEntityMesh::eATTR_TEXCOORD].IsPresent()) {
            m_texCoords = new KxOglTexCoordSet2f;
            m_texCoords->coords.Resize(KxOglElement::kFloat2, count);
        }
    }
    ~VertexSets() {
        // Sets no array took are freed here.
        for (KxOglNode* set :
             {static_cast<KxOglNode*>(m_coords), static_cast<KxOglNode*>(m_shortNormals),
              static_cast<KxOglNode*>(m_floatNormals), static_cast<KxOglNode*>(m_byteColours),
              static_cast<KxOglNode*>(m_floatColours), static_cast<KxOglNode*>(m_texCoords)})
            if (set) KxOglNode::ReleaseIfUnreferenced(set);
    }
    VertexSets(const VertexSets&) = delete;
    VertexSets& operator=(const VertexSets&) = delete;

    // Vertex `at` from the corner's point and attributes.
    void Write(int32_t at, int32_t corner, int32_t point) {
        const KxLVec3f& p = m_mesh.points.As<KxLVec3f>()[point];
        m_coords->SetPoint(at, float(p.x), float(p.y), float(p.z));
        if (m_shortNormals || m_floatNormals) {
            // Attributes are looked up by corner and positions by point, so corners that share a
            // point can still differ in normal, colour or texture coordinate.
            const KxLVec3f& n = m_mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].As<KxLVec3f>()[corner];
            if (m_shortNormals)
                m_shortNormals->SetNormal(at, float(n.x), float(n.y), float(n.z));
            else
                m_floatNormals->SetNormal(at, float(n.x), float(n.y), float(n.z));
        }
        if (m_byteColours || m_floatColours) {
            const uint32_t c = m_mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].As<uint32_t>()[corner];
            if (m_byteColours) {
                m_byteColours->SetColour(at, c);
            } else {
                // The first component comes from the top byte: 0xff8000ff gives 1, 0.502, 0, 1.
                m_floatColours->SetColour(at, float(c >> 24) / 255.0f, float((c >> 16) & 0xff) / 255.0f,
                                          float((c >> 8) & 0xff) / 255.0f, float(c & 0xff) / 255.0f);
            }
        }
        if (m_texCoords) {
            const KxLVec2f& t = m_mesh.attributes[KxOgEntityMesh::eATTR_TEXCOORD].As<KxLVec2f>()[corner];
            m_texCoords->SetTexCoord(at, float(t.x), float(t.y));
        }
    }

    // Call this before the object goes out of scope: the destructor frees whatever sets no array
    // has taken by then.
    void AttachTo(KxOglVertexArray* array) {
        array->SetCoordSet(m_coords);
        if (m_shortNormals) array->SetNormalSet(m_shortNormals);
        if (m_floatNormals) array->SetNormalSet(m_floatNormals);
        if (m_byteColours) array->SetColorSet(m_byteColours);
        if (m_floatColours) array->SetColorSet(m_floatColours);
        if (m_texCoords) array->SetTexCoordSet(m_texCoords);
    }

private:
    const KxOgEntityMesh& m_mesh;
    KxOglCoordSet3f* m_coords = nullptr;
    KxOglNormalSet3s* m_shortNormals = nullptr;
    KxOglNormalSet3f* m_floatNormals = nullptr;
    KxOglColorSet4ub* m_byteColours = nullptr;
    KxOglColorSet4f* m_floatColours = nullptr;
    KxOglTexCoordSet2f* m_texCoords = nullptr;
};

void SetUInt16Array(KxOglArray* array, const std::vector<uint16_t>& values) {
    array->Resize(KxOglElement::kUInt16, int32_t(values.size()));
    for (size_t i = 0; i < values.size(); ++i) array->SetUInt16(int32_t(i), values[i]);
}

int32_t PointOfCorner(const KxOgEntityMesh& mesh, int32_t corner) {
    return mesh.cornerPoints.As<int32_t>()[corner];
}

// Null when refused: too many distinct vertices, or more bytes than the plain strips would take.
KxOglTriStripSet* MakeIndexedStripSet(KxOgTriMesh* mesh, bool alwaysIndexed) {
    // Corners are numbered so that those alike as vertices share an id, then the strips are
    // collected and rewritten as indices to the distinct vertices. Nothing is allocated for
    // graphics until the size test has passed, so a refusal leaves only local vectors to drop.
    KxOgMeshAlgContext context(mesh);
    context.PrepareKeys();
    KxOgTriMeshAlg::NumberVertices(&context);
    const int32_t distinct = mesh->vertexIdCount;
    // Checked before any index is narrowed to 16 bits below.
    if (distinct > kMaxIndexedVertices) return nullptr;
    StripCollector strips(kMaxTriangleStrip, 2);
    KxOgTriMeshOut::Output(mesh, StripCollector::Vertex, StripCollector::End, &strips);
    const int32_t* ids = mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].As<int32_t>();
    // Maps a vertex id to its place in the output, -1 until first used. Places are handed out in
    // order of first use, so ids 7, 3, 7, 5 give indices 0, 1, 0, 2, and firstCorner keeps the
    // corner that supplies each vertex's data.
    std::vector<int32_t> outputIndex(size_t(distinct), -1);
    std::vector<int32_t> firstCorner;
    std::vector<uint16_t> indices;
    indices.reserve(strips.corners.size());
    for (int32_t corner : strips.corners) {
        int32_t& index = outputIndex[size_t(ids[corner])];
        if (index == -1) {
            index = int32_t(firstCorner.size());
            firstCorner.push_back(corner);
        }
        indices.push_back(uint16_t(index));
    }
    const int64_t b = VertexSets::VertexBytes(*mesh);
    const int64_t c = int64_t(firstCorner.size());
    const int64_t d = int64_t(indices.size());
    // At 24 bytes per vertex, 100 distinct vertices and 300 indices cost 2400 + 600 = 3000 bytes
    // against 7200 plain, so the indexed form stays. With 95 distinct and 100 indices it is 2280 +
    // 200 = 2480 against 2400, and the caller falls back to plain strips unless always is set.
    if (!KxOaGeometryImpl::KeepsIndexedStrips(b, c, d, alwaysIndexed)) return nullptr;
    VertexSets sets(*mesh, int32_t(c));
    for (int32_t i = 0; i < int32_t(c); ++i)
        sets.Write(i, firstCorner[size_t(i)], PointOfCorner(*mesh, firstCorner[size_t(i)]));
    auto* set = new KxOglTriStripSet;
    sets.AttachTo(set);
    SetUInt16Array(&set->stripLengths, strips.lengths);
    // Equal counts mean no vertex is reused, so the indices would just run 0, 1, 2 and are left
    // out.
    if (c != d) SetUInt16Array(&set->indices, indices);
    return set;
}

// One vertex per strip corner, in strip order.
template <typename Set, typename Mesh, typename Output>
Set* MakeUnindexedStrips(Mesh* mesh, Output output, int32_t longest, int32_t repeated) {
    // Corners repeated at a strip cut are written again as full vertices, since there are no
    // indices to share them.
    StripCollector strips(longest, repeated);
    output(mesh, StripCollector::Vertex, StripCollector::End, &strips);
    VertexSets sets(*mesh, int32_t(strips.corners.size()));
    for (size_t i = 0; i < strips.corners.size(); ++i)
        sets.Write(int32_t(i), strips.corners[i], PointOfCorner(*mesh, strips.corners[i]));
    auto* set = new Set;
    sets.AttachTo(set);
    SetUInt16Array(&set->stripLengths, strips.lengths);
    return set;
}

KxOglTriStripSet* MakePlainStripSet(KxOgTriMesh* mesh) {
    return MakeUnindexedStrips<KxOglTriStripSet>(mesh, KxOgTriMeshOut::Output, kMaxTriangleStrip, 2);
}

KxOglLineStripSet* MakeLineStripSet(KxOgLineMesh* mesh) {
    return MakeUnindexedStrips<KxOglLineStripSet>(mesh, KxOgLineMeshOut::Output, kMaxPolyline, 1);
}

KxOglPointSet* MakePointSet(KxOgPointMesh* mesh, bool snap) {
    // The sets are sized by liveCount and filled by walking the live list, so the two must agree.
    VertexSets sets(*mesh, mesh->liveCount);
    int32_t at = 0;
    for (int32_t e = mesh->liveHead; e != -1; e = mesh->NextLive(e), ++at)
        sets.Write(at, mesh->CornerOf(e, 0), mesh->PointOf(e, 0));
    auto* set = new KxOglPointSet;
    sets.AttachTo(set);
    set->snap = snap ? 1 : 0;
    return set;
}

// One finishing of a mesh: the builder and the offset every piece of it shares.
struct Finishing {
    KxOaGeometryImpl* builder;
    KxLVec3f offset;
    int32_t shellCount;  // of the group mesh being split, -1 when unknown
    bool snap;
};

void AddPiece(const Finishing& f, KxOglGeometry* geometry, int32_t count, int32_t flags, double area) {
    auto* piece = new KxOaGeometryPiece(geometry, f.offset, f.builder->sizeFactor, 0, count, flags);
    // The constructor leaves area at 0, so it is set here before the builder takes the piece.
    // Lines and points pass 0, which later exempts them from the merger's surface test.
    piece->area = area;
    f.builder->AddPiece(piece);
}

int32_t PieceFlags(const KxOaGeometryImpl& builder) {
    return builder.pieceFlags & ~kReverseNormals;
}

// The centre planes of the box along its axes by extent; a plane is taken when it puts more than
// the margin and fewer than n minus the margin in group 0.
template <typename Split>
bool SplitByCentrePlanes(KxOgEntityMesh* mesh, int32_t margin, Split split, const double* at = nullptr) {
    // With n = 100 and a margin of 10, a plane is accepted when it puts 11 to 89 entities in group
    // 0. Even at margin 0 both sides get at least one, so recursion on the halves works on ever
    // smaller meshes and ends. On true the mesh's groups are those of the accepted plane, ready
    // for SplitByGroup; when given, `at` supplies the plane positions instead of the box centre.
    const KxLBox3f box = mesh->GetBounds();
    int32_t axes[3];
    OrderAxes(box, axes);
    const int32_t n = mesh->liveCount;
    for (int32_t axis : axes) {
        const double where = at ? at[axis] : ((&box.min.x)[axis] + (&box.max.x)[axis]) / 2;
        const int32_t front = split(AxisPlane(axis, where));
        if (margin < front && front < n - margin) return true;
    }
    return false;
}

void FinishTriangleParts(KxOgTriMesh* mesh, Finishing* f, bool knownGroups);

void MakeTrianglePiece(KxOgTriMesh* mesh, const Finishing& f, bool closed) {
    KxOaGeometryImpl& builder = *f.builder;
    KxOglTriStripSet* set = nullptr;
    if (!builder.noIndexedStrips) set = MakeIndexedStripSet(mesh, builder.alwaysIndexedStrips != 0);
    // Reached with null both when indexing is turned off and when the indexed form was refused.
    if (!set) set = MakePlainStripSet(mesh);
    int32_t flags = PieceFlags(builder);
    if (closed && builder.closedPieces) flags |= kClosedPieceFlag;
    AddPiece(f, set, mesh->liveCount, flags, mesh->GetArea());
}

void SpatialSplitTriangles(KxOgTriMesh* mesh, Finishing* f, bool closed) {
    const int32_t s = f->builder->spatialSplitThreshold;
    const int32_t n = mesh->liveCount;
    if (s != 0 && n >= s) {
        KxOgMeshAlgContext context(mesh);
        // The margin is a tenth of the triangles but at most the threshold: with s = 50 and n =
        // 1000 it is 50 rather than 100, so large meshes accept a less even cut.
        const bool balanced = SplitByCentrePlanes(mesh, std::min(s, n / 10), [&](const KxLPlane3f& plane) {
            return KxOgTriMeshAlg::SplitByPlane(&context, plane);
        });
        if (balanced) {
            Finishing half = *f;
            // Zero, not -1, keeps FinishTriangleParts from partitioning the halves into shells
            // again. A half at or above splitThreshold is then treated as open; a smaller one is
            // still tested for closedness on its own.
            half.shellCount = 0;
            mesh->SplitByGroup(
                [](KxOgEntityMesh* part, int32_t, void* data) {
                    FinishTriangleParts(static_cast<KxOgTriMesh*>(part), static_cast<Finishing*>(data),
                                        false);
                },
                &half);
            return;
        }
    }
    MakeTrianglePiece(mesh, *f, closed);
}

// With knownGroups the mesh's groups are its shells, the closed ones first.
void FinishTriangleParts(KxOgTriMesh* mesh, Finishing* f, bool knownGroups) {
    const int32_t threshold = f->builder->splitThreshold;
    // A small mesh, or a threshold of 0, skips the split into shells, so closedness is asked of
    // the mesh as a whole.
    if (threshold == 0 || mesh->liveCount < threshold) {
        SpatialSplitTriangles(mesh, f, mesh->IsClosedManifold());
        return;
    }
    // Shells are partitioned here only if MakePieces has not already done so while recomputing
    // normals. The count is that of the closed shells, which come first in the group order.
    if (f->shellCount < 0) {
        KxOgMeshAlgContext context(mesh);
        context.PrepareKeys();
        f->shellCount = KxOgTriMeshAlg::PartitionShells(&context, false);
        knownGroups = true;
    }
    if (knownGroups && mesh->groupCount > 1) {
        Finishing part = *f;
        // The count described the whole mesh and says nothing about a single shell, so the copy
        // goes back to unknown.
        part.shellCount = -1;
        struct Parts {
            Finishing* finishing;
            int32_t closedShells;
        } parts{&part, f->shellCount};
        mesh->SplitByGroup(
            [](KxOgEntityMesh* group, int32_t number, void* data) {
                auto* p = static_cast<Parts*>(data);
                // Closed shells have the lowest numbers: with 2 closed shells among 5 groups,
                // groups 0 and 1 are closed and 2 to 4 are open.
                SpatialSplitTriangles(static_cast<KxOgTriMesh*>(group), p->finishing,
                                      number < p->closedShells);
            },
            &parts);
        return;
    }
    // With one group, any closed shell counted must be the whole mesh.
    SpatialSplitTriangles(mesh, f, f->shellCount > 0);
}

void FinishLineParts(KxOgLineMesh* mesh, Finishing* f);

void SpatialSplitLines(KxOgLineMesh* mesh, Finishing* f) {
    const int32_t s = f->builder->spatialSplitThreshold;
    const int32_t n = mesh->liveCount;
    if (s != 0 && n >= s) {
        KxOgMeshAlgContext context(mesh);
        // Unlike triangles, the margin here is not capped by the threshold.
        const bool balanced = SplitByCentrePlanes(mesh, n / 10, [&](const KxLPlane3f& plane) {
            return KxOgLineMeshAlg::SplitByPlane(&context, plane);
        });
        if (balanced) {
            mesh->SplitByGroup(
                [](KxOgEntityMesh* half, int32_t, void* data) {
                    // Halves go back through FinishLineParts because a cut can leave one side with
                    // several unconnected runs, which are then separated if the half is still
                    // large enough.
                    FinishLineParts(static_cast<KxOgLineMesh*>(half), static_cast<Finishing*>(data));
                },
                f);
            return;
        }
    }
    AddPiece(*f, MakeLineStripSet(mesh), mesh->liveCount, PieceFlags(*f->builder), 0);
}

// From splitThreshold on, connected groups become separate meshes; each goes straight to the
// spatial split, as it needs no second grouping. Smaller or fully connected meshes take the same
// route whole.
void FinishLineParts(KxOgLineMesh* mesh, Finishing* f) {
    const int32_t threshold = f->builder->splitThreshold;
    if (threshold != 0 && mesh->liveCount >= threshold) {
        KxOgMeshAlgContext context(mesh);
        context.PrepareKeys();
        KxOgLineMeshAlg::GroupConnected(&context);
        if (mesh->groupCount > 1) {
            mesh->SplitByGroup(
                [](KxOgEntityMesh* group, int32_t, void* data) {
                    SpatialSplitLines(static_cast<KxOgLineMesh*>(group), static_cast<Finishing*>(data));
                },
                f);
            return;
        }
    }
    SpatialSplitLines(mesh, f);
}

void SpatialSplitPoints(KxOgPointMesh* mesh, Finishing* f) {
    const int32_t s = f->builder->spatialSplitThreshold;
    const int32_t n = mesh->liveCount;
    if (s != 0 && n >= s) {
        KxOgMeshAlgContext context(mesh);
        auto split = [&](const KxLPlane3f& plane) { return KxOgPointMeshAlg::SplitByPlane(&context, plane); };
        bool balanced = SplitByCentrePlanes(mesh, n / 10, split);
        // Outliers stretch the box and make its centre a poor cut. Take 50 points at x = 0, 45 at
        // 1 and 5 at 10: the centre, 5, leaves 5 on one side and fails the margin of 10, while the
        // mean, 0.95, parts them 50 to 50.
        if (!balanced) {
            double mean[3] = {0, 0, 0};
            const KxLVec3f* points = mesh->points.As<KxLVec3f>();
            for (int32_t e = mesh->liveHead; e != -1; e = mesh->NextLive(e)) {
                const KxLVec3f& p = points[mesh->PointOf(e, 0)];
                mean[0] += p.x;
                mean[1] += p.y;
                mean[2] += p.z;
            }
            for (double& m : mean) m /= n;
            balanced = SplitByCentrePlanes(mesh, n / 10, split, mean);
        }
        if (balanced) {
            mesh->SplitByGroup(
                [](KxOgEntityMesh* half, int32_t, void* data) {
                    SpatialSplitPoints(static_cast<KxOgPointMesh*>(half), static_cast<Finishing*>(data));
                },
                f);
            return;
        }
    }
    // Also reached when neither cut balances, as with coincident points, so a piece can hold more
    // points than the threshold.
    AddPiece(*f, MakePointSet(mesh, f->snap), mesh->liveCount, PieceFlags(*f->builder), 0);
}

// Merging small pieces: groups of at most this many are merged pairwise, larger sets are first
// halved by the centre plane that balances them best.
constexpr size_t kMergeGroup = 50;
// Two pieces whose union box has more surface than this many times their areas stay apart.
constexpr double kMergeAreaRatio = 5.0;

using PieceList = std::vector<KxOaGeometryPiece*>;

double BoxSurface(const KxLBox3f& box) {
    const double x = box.max.x - box.min.x, y = box.max.y - box.min.y, z = box.max.z - box.min.z;
    // A flat box counts both faces: a unit square gives 2.
    return 2 * (x * y + y * z + z * x);
}

// The test for an empty box keeps its inverted bounds from squaring into a positive size.
double DiagonalSquared(const KxLBox3f& box) {
    if (KxLBox3fIsEmpty(&box)) return 0;
    const double x = box.max.x - box.min.x, y = box.max.y - box.min.y, z = box.max.z - box.min.z;
    return x * x + y * y + z * z;
}

KxLBox3f UnionBox(const KxLBox3f& a, const KxLBox3f& b) {
    KxLBox3f box = a;
    KxLBox3fExtendByBox(&box, &b);
    return box;
}

class PieceMerger {
public:
    explicit PieceMerger(int32_t threshold) : m_threshold(threshold) {}

    // Takes the pointers by value and appends the survivors to result. Pieces merged away are
    // deleted, so the caller must not use its old list afterwards.
    void Merge(PieceList pieces, PieceList* result) {
        const size_t n = pieces.size();
        if (n <= kMergeGroup) {
            Pairwise(&pieces);
            result->insert(result->end(), pieces.begin(), pieces.end());
            return;
        }
        KxLBox3f all = pieces[0]->box;
        for (const KxOaGeometryPiece* piece : pieces) KxLBox3fExtendByBox(&all, &piece->box);
        int32_t bestAxis = 0;
        // The imbalance is the difference between the two sides: of 60 pieces, 45 below gives 90 -
        // 60 = 30, and 30 below gives 0. A plane with all pieces on one side gives 60, which is
        // not less than the starting value and so never wins.
        size_t bestImbalance = n;
        for (int32_t axis = 0; axis < 3; ++axis) {
            size_t below = 0;
            for (const KxOaGeometryPiece* piece : pieces) below += Below(*piece, all, axis);
            const size_t imbalance = below * 2 > n ? below * 2 - n : n - below * 2;
            if (imbalance < bestImbalance) {
                bestImbalance = imbalance;
                bestAxis = axis;
            }
        }
        // No axis separates the centres, so recursion would see the same set again without end.
        // The pieces are passed on unmerged.
        if (bestImbalance >= n) {
            result->insert(result->end(), pieces.begin(), pieces.end());
            return;
        }
        PieceList low, high;
        for (KxOaGeometryPiece* piece : pieces) (Below(*piece, all, bestAxis) ? low : high).push_back(piece);
        Merge(std::move(low), result);
        Merge(std::move(high), result);
        // Lets pieces on opposite sides of the cut merge once few enough remain. The list is
        // shared by the whole recursion, so it can also hold survivors of sets handled earlier.
        if (result->size() <= kMergeGroup) Pairwise(result);
    }

    bool Merged() const { return m_merged; }

private:
    static bool Below(const KxOaGeometryPiece& piece, const KxLBox3f& all, int32_t axis) {
        // Compares the sums of minimum and maximum, twice the centres, which saves the halving. A
        // piece centred exactly on the plane counts as high.
        return (&piece.box.min.x)[axis] + (&piece.box.max.x)[axis] < (&all.min.x)[axis] + (&all.max.x)[axis];
    }

    bool Mergeable(const KxOaGeometryPiece& a, const KxOaGeometryPiece& b) const {
        // Both counts must be below the threshold, and merging adds them up: with a threshold of
        // 100, two pieces of 60 make one of 120, which then merges no further.
        if (a.primitiveCount >= m_threshold || b.primitiveCount >= m_threshold) return false;
        // A reference another piece or node shares (a copied piece) keeps its geometry as it is.
        if (a.geometryRef->GetRefCount() != 1 || b.geometryRef->GetRefCount() != 1) return false;
        KxOglGeometry* ga = a.acquiredGeometry;
        KxOglGeometry* gb = b.acquiredGeometry;
        // MergeFrom changes the geometry in place, so one with further holders is left alone.
        if (!ga || !gb || ga->GetRefCount() > 2 || gb->GetRefCount() > 2) return false;
        if (ga->GetType() != gb->GetType() || !ga->CanMergeWith(gb)) return false;
        // Two unit squares of area 1 in one plane allow a surface of 5 * 2 = 10. Side by side
        // their union is 2 by 1 with surface 4 and they merge; once the union is longer than 5
        // they stay apart. Pieces without an area skip this test.
        if (a.area > 0 && b.area > 0 &&
            BoxSurface(UnionBox(a.box, b.box)) > kMergeAreaRatio * (a.area + b.area))
            return false;
        return true;
    }

    // Greedy: each pass searches all pairs, merges the cheapest and starts over, since a merge
    // changes boxes and counts. Each merge shortens the list by one, so the loop ends. A set of 50
    // means up to 1225 pairs in the first pass, which is why Merge halves larger sets first.
    void Pairwise(PieceList* pieces) {
        for (;;) {
            size_t bestA = 0, bestB = 0;
            double bestCost = 0;
            bool found = false;
            for (size_t i = 0; i < pieces->size(); ++i) {
                for (size_t j = i + 1; j < pieces->size(); ++j) {
                    const KxOaGeometryPiece& a = *(*pieces)[i];
                    const KxOaGeometryPiece& b = *(*pieces)[j];
                    if (!Mergeable(a, b)) continue;
                    // The growth of the squared diagonal over the smaller piece. Two touching unit
                    // cubes have a 2 by 1 by 1 union, so the cost is 6 - 3 = 3; distant pairs cost
                    // more.
                    const double cost = DiagonalSquared(UnionBox(a.box, b.box)) -
                                        std::min(DiagonalSquared(a.box), DiagonalSquared(b.box));
                    if (!found || cost < bestCost) {
                        found = true;
                        bestCost = cost;
                        bestA = i;
                        bestB = j;
                    }
                }
            }
            if (!found) return;
            // bestB is greater than bestA, so filling its slot from the back leaves the merged
            // piece in place. MergeInto has deleted the old pointer by then, so the slot must be
            // overwritten or dropped. The order of pieces is not kept.
            MergeInto((*pieces)[bestA], (*pieces)[bestB]);
            (*pieces)[bestB] = pieces->back();
            pieces->pop_back();
            m_merged = true;
        }
    }

    // b's geometry joins a's, moved by b's offset minus a's; b is deleted.
    static void MergeInto(KxOaGeometryPiece* a, KxOaGeometryPiece* b) {
        KxOglGeomRef* ra = a->geometryRef;
        const KxOglGeomRef* rb = b->geometryRef;
        ra->DropPageCopy();
        // Both geometries are relative to their own translations. With a at 10 and b at 12, b's
        // points move by 2 to sit in a's space, and the same shift is applied to b's box below.
        const float offset[3] = {float(rb->translation[0] - ra->translation[0]),
                                 float(rb->translation[1] - ra->translation[1]),
                                 float(rb->translation[2] - ra->translation[2])};
        a->acquiredGeometry->MergeFrom(b->acquiredGeometry, offset);
        for (int32_t k = 0; k < 3; ++k) {
            ra->box[k] = std::min(ra->box[k], rb->box[k] + offset[k]);
            ra->box[k + 3] = std::max(ra->box[k + 3], rb->box[k + 3] + offset[k]);
        }
        // Piece boxes are already in the builder's space, so they are joined without the offset.
        KxLBox3fExtendByBox(&a->box, &b->box);
        a->primitiveCount += b->primitiveCount;
        a->area += b->area;
        ra->flag = 0;
        // Comes last because rb is still read above. The destructor hands back b's acquired
        // geometry and its count on the reference.
        delete b;
    }

    int32_t m_threshold;
    bool m_merged = false;
};

// The box and offset of a cleaned mesh, the mesh moved by minus the offset; false when the box
// makes no piece.
bool Recentre(KxOgEntityMesh* mesh, Finishing* f) {
    const KxLBox3f box = mesh->GetBounds();
    if (!IsUsableBox(box)) return false;
    f->offset = RecentreOffset(*f->builder, box);
    if (f->offset.x != 0 || f->offset.y != 0 || f->offset.z != 0)
        mesh->Translate({-f->offset.x, -f->offset.y, -f->offset.z});
    return true;
}

}  // namespace

bool KxOaGeometryImpl::KeepsIndexedStrips(int64_t bytesPerVertex, int64_t distinct, int64_t indices,
                                          bool always) {
    return distinct == indices || always ||
           bytesPerVertex * distinct + 2 * indices < bytesPerVertex * indices;
}

// Works on the mesh in place: duplicates go, normals may be rebuilt, points may be moved and
// groups are reassigned. A caller that needs its mesh unchanged must pass a copy, as AddTriMesh
// does.
void KxOaGeometryImpl::MakePieces(KxOgIncidenceMesh* mesh, MeshKind kind) {
    if (mesh->liveCount == 0) return;
    Finishing f{this, {0, 0, 0}, -1, kind == eSNAP_POINTS};
    KxOgMeshAlgContext context(mesh);
    // Done ahead of the duplicate removal, which works through the same context.
    context.PrepareKeys();
    switch (kind) {
        case eTRIANGLES: {
            auto* tris = static_cast<KxOgTriMesh*>(mesh);
            KxOgTriMeshAlg::RemoveDuplicates(&context, false);
            bool knownGroups = false;
            // Normals are computed when none were supplied, or when recomputing is on and the
            // supplied ones do not agree with the triangles. Otherwise they are kept and the shell
            // count stays -1, for FinishTriangleParts to find out if it needs it.
            if (!(attributeBits & eATTR_NORMAL) ||
                (recomputeNormals && !KxOgTriMeshAlg::NormalsAgree(&context))) {
                // Partitioning comes before smoothing, since with orientShells it may turn
                // triangles, and the normals should follow the final winding.
                f.shellCount = KxOgTriMeshAlg::PartitionShells(&context, orientShells != 0);
                knownGroups = true;
                KxOgTriMeshAlg::SmoothNormals(&context, creaseAngle);
                // Applies to computed normals only; supplied normals that were kept are not
                // flipped.
                if (pieceFlags & kReverseNormals) mesh->FlipNormals();
            }
            if (!Recentre(mesh, &f)) return;
            FinishTriangleParts(tris, &f, knownGroups);
            break;
        }
        case eLINES:
            KxOgLineMeshAlg::RemoveDuplicates(&context);
            if (!Recentre(mesh, &f)) return;
            FinishLineParts(static_cast<KxOgLineMesh*>(mesh), &f);
            break;
        case ePOINTS:
        case eSNAP_POINTS:
            // Both point kinds take the same path; f.snap carries the difference to the point set.
            KxOgPointMeshAlg::RemoveDuplicates(&context);
            if (!Recentre(mesh, &f)) return;
            SpatialSplitPoints(static_cast<KxOgPointMesh*>(mesh), &f);
            break;
    }
}

// Only pieces with a reference and fewer primitives than mergeThreshold take part. The list is
// rebuilt with the small pieces first, so indices into it do not survive this call.
void KxOaGeometryImpl::MergeSmallPieces() {
    if (m_pieces.GetLength() < 2) return;
    PieceList small, others;
    for (int32_t i = 0; i < m_pieces.GetLength(); ++i) {
        KxOaGeometryPiece* piece = m_pieces.GetAt(i);
        (piece->geometryRef && piece->primitiveCount < mergeThreshold ? small : others).push_back(piece);
    }
    if (small.size() > 1) {
        // The merger refuses pieces without acquired geometry, so it is acquired for the whole set
        // first. Survivors hand it back below; pieces merged away do so in their destructor.
        for (KxOaGeometryPiece* piece : small)
            if (!piece->acquiredGeometry) piece->acquiredGeometry = piece->geometryRef->AcquireGeometry();
        PieceMerger merger(mergeThreshold);
        PieceList merged;
        merger.Merge(std::move(small), &merged);
        for (KxOaGeometryPiece* piece : merged) {
            if (piece->acquiredGeometry) piece->geometryRef->ReleaseGeometry(piece->acquiredGeometry);
            piece->acquiredGeometry = nullptr;
        }
        small = std::move(merged);
        // Runs after the geometries have been released, and only if something was merged.
        if (merger.Merged()) KxUPageOut::PageOutIfOverLimit();
    }
    // The old list may still point to pieces the merger deleted, so it is emptied and refilled
    // from the survivors.
    m_pieces.Resize(0);
    for (KxOaGeometryPiece* piece : small) m_pieces.PushBack(piece);
    for (KxOaGeometryPiece* piece : others) m_pieces.PushBack(piece);
}

void KxOaGeometryImpl::AddTriMesh(const KxOgTriMesh& mesh) {
    // Ends a mesh still being assembled, before its attribute bits are overwritten on the next
    // line.
    FinishTriMesh();
    // MakePieces reads these bits to decide whether normals must be computed, so they have to
    // describe this mesh.
    attributeBits = (mesh.attributes[KxOgEntityMesh::eATTR_NORMAL].IsPresent() ? eATTR_NORMAL : 0) |
                    (mesh.attributes[KxOgEntityMesh::eATTR_COLOUR].IsPresent() ? eATTR_COLOUR : 0) |
                    (mesh.attributes[KxOgEntityMesh::eATTR_TEXCOORD].IsPresent() ? eATTR_TEXCOORD : 0);
    KxOgTriMesh copy;
    copy.Assign(mesh);
    MakePieces(&copy, eTRIANGLES);
}

void KxOaGeometryImpl::AddGeometry(KxOglGeometry* geometry, const KxLVec3f& offset, int32_t referenceFlag) {
    // The geometry is used as given, with no recentring or splitting; the offset goes into its
    // reference.
    AddPiece(new KxOaGeometryPiece(geometry, offset, sizeFactor, referenceFlag,
                                   int32_t(geometry->GetPrimitiveCount()), pieceFlags & ~kReverseNormals));
}

// The string returned belongs to the builder: the caller fills it, and it is deleted by EndText or
// by the next BeginText, which ends an open text first.
KxUString* KxOaGeometryImpl::BeginText(KxOglTextStyle* style) {
    EndText();
    KxOglTextStyle* held = nullptr;
    if (style)
        held = KxOglTextStyleCache::Get()->Intern(style);
    else if (KxOglTextRendererFactory* factory = KxOglGetTextRendererFactory())
        held = factory->GetDefaultStyle();
    // Counted here and released in EndText. The style stays null when none was given and no
    // renderer factory exists.
    if (held) held->AddRef();
    m_textStyle = held;
    m_text = new KxUString;
    return m_text;
}

void KxOaGeometryImpl::EndText() {
    if (!m_text) return;
    // Must run before the string and style are let go, as it reads both. With no text open,
    // EndText does nothing.
    AddTextPiece();
    delete m_text;
    m_text = nullptr;
    if (m_textStyle) KxOglNode::Release(m_textStyle);
    m_textStyle = nullptr;
}

void KxOaGeometryImpl::AddTextPiece() {
    KxLTransform3f placement;
    KxLTransform3f::Copy(&placement, &m_transform);
    const KxLMatrix3f linear = *KxLTransform3f::GetLinear(&placement);
    static constexpr double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    KxOglTextNode* node = nullptr;
    // An exact comparison, so a linear part off by a rounding error takes the general branch.
    // Translation is not looked at here; it becomes the piece's offset below.
    if (std::equal(linear.m, linear.m + 9, kIdentity)) {
        node = new KxOglTextNode(m_text->GetData(), m_textStyle);
    } else {
        KxLVec3f scale, translation;
        KxLRotation scaleOrientation, rotation;
        KxLTransform3f::DecomposeToRotations(&placement, &scale, &scaleOrientation, &rotation, &translation);
        KxLRotationNormalise(&rotation);
        // Only the x and y scales are passed on, as the text lies in a plane.
        node = new KxOglTextNode(m_text->GetData(), m_textStyle, rotation, float(scale.x), float(scale.y));
    }
    // The box runs from the base line's start: width 40 and height 8 give x from 0 to 40 and y
    // from -2 to 8.
    float width = 0, height = 0;
    node->GetExtent(&width, &height);
    // The descent below the base line is a quarter of the height.
    const KxLBox3f extent{{0, -0.25 * height, 0}, {width, height, 0}};
    KxLTransform3f turn;
    // Only the linear part turns the box. Including the translation would count it twice, because
    // the piece constructor adds the offset to the box.
    KxLTransform3f::MultiplyLinear(&turn, &linear, eKxLTraitsGeneralLinear);
    KxLBox3f box;
    KxLBox3fTransformBy(&extent, &box, &turn);
    if (!IsUsableBox(box)) {
        // No piece has taken the node yet, so it is let go here and the text yields no piece.
        KxOglNode::ReleaseIfUnreferenced(node);
        return;
    }
    // Has to precede the piece, whose new reference asks the node for its bounding box.
    node->SetBoundingBox(float(box.min.x), float(box.min.y), float(box.min.z), float(box.max.x),
                         float(box.max.y), float(box.max.z));
    const KxLVec3f origin{0, 0, 0};
    KxLVec3f offset;
    // The image of the origin under the full transform is its translation.
    KxLTransform3f::TransformPoint(&offset, &origin, &m_transform);
    // Text uses a size factor of 1 and no flags, not the builder's settings.
    AddPiece(new KxOaGeometryPiece(node, offset, 1.0, 0, int32_t(node->GetPrimitiveCount()), 0));
}
