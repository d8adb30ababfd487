// Polyline output of line meshes: pair segment ends by vertex number, then walk the chains,
// isolated segments first, open chains from an end, closed loops last.
#include "geometry/line_mesh_out.h"

#include <vector>

#include "geometry/line_mesh_alg.h"
#include "geometry/line_point_mesh.h"
#include "runtime/component.h"

namespace {

KxUComponent g_line_mesh_out_component;

struct LineMeshOutRecord {
    int32_t neighbour[2];
    int32_t degree;  // paired ends, 0 to 2
};

// The chaining state of one output: the records, and three entity lists (by degree) threaded
// through the mesh's own entity links while the segments are off the live list.
class LineMeshOutChains {
public:
    explicit LineMeshOutChains(KxOgLineMesh* mesh)
        : m_mesh(mesh),
          m_ids(mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID]),
          m_records(size_t(mesh->GetEntityCount()), LineMeshOutRecord{{-1, -1}, 0}) {}

    void Pair();
    void SortByDegree();
    void Emit(KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end, void* userData);

private:
    bool SameVertex(int32_t a, int32_t b) const {
        return a < m_ids.count && b < m_ids.count && m_ids.As<int32_t>()[a] == m_ids.As<int32_t>()[b];
    }
    // The end of the neighbour at end j of s that is paired back with s, or -1.
    int32_t PartnerEnd(int32_t s, int32_t j) const;
    void Remove(int32_t s);
    void MoveDown(int32_t s);

    KxOgLineMesh* m_mesh;
    const KxOgArrayRef& m_ids;
    std::vector<LineMeshOutRecord> m_records;
    int32_t m_heads[3] = {-1, -1, -1};
};

void LineMeshOutChains::Pair() {
    for (int32_t a = m_mesh->liveHead; a != -1; a = m_mesh->NextLive(a)) {
        for (int32_t i = 0; i < 2; ++i) {
            if (m_records[size_t(a)].neighbour[i] != -1) continue;
            const int32_t corner = m_mesh->CornerOf(a, i);
            const int32_t point = m_mesh->PointOf(a, i);
            for (KxOgIncidenceIterator it(m_mesh, point); it.Get() != -1; it.Next()) {
                const int32_t g = it.Get();
                if (g == a) continue;
                const int32_t x = m_mesh->FindCorner(g, point);
                LineMeshOutRecord& other = m_records[size_t(g)];
                if (other.neighbour[x] != -1 || !SameVertex(corner, m_mesh->CornerOf(g, x))) continue;
                m_records[size_t(a)].neighbour[i] = g;
                other.neighbour[x] = a;
                ++m_records[size_t(a)].degree;
                ++other.degree;
                break;
            }
        }
    }
}

void LineMeshOutChains::SortByDegree() {
    while (m_mesh->liveHead != -1) {
        const int32_t s = m_mesh->liveHead;
        m_mesh->UnlinkEntity(s, &m_mesh->liveHead);
        m_mesh->PushEntity(s, &m_heads[m_records[size_t(s)].degree]);
    }
}

int32_t LineMeshOutChains::PartnerEnd(int32_t s, int32_t j) const {
    const int32_t d = m_records[size_t(s)].neighbour[j];
    if (d == -1) return -1;
    // Ends are paired at a shared point, so the partner is d's end at s's point.
    const int32_t x = m_mesh->FindCorner(d, m_mesh->PointOf(s, j));
    return x != -1 && m_records[size_t(d)].neighbour[x] == s ? x : -1;
}

void LineMeshOutChains::MoveDown(int32_t s) {
    int32_t& degree = m_records[size_t(s)].degree;
    m_mesh->UnlinkEntity(s, &m_heads[degree]);
    --degree;
    m_mesh->PushEntity(s, &m_heads[degree]);
}

void LineMeshOutChains::Remove(int32_t s) {
    LineMeshOutRecord& record = m_records[size_t(s)];
    m_mesh->UnlinkEntity(s, &m_heads[record.degree]);
    m_mesh->PushEntity(s, &m_mesh->liveHead);
    for (int32_t j = 0; j < 2; ++j) {
        const int32_t d = record.neighbour[j];
        if (d == -1) continue;
        const int32_t x = PartnerEnd(s, j);
        if (x != -1) {
            m_records[size_t(d)].neighbour[x] = -1;
            MoveDown(d);
        }
        record.neighbour[j] = -1;
    }
    record.degree = 0;
}

void LineMeshOutChains::Emit(KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end, void* userData) {
    for (;;) {
        int32_t s, leave;
        if (m_heads[0] != -1) {
            s = m_heads[0];
            leave = 1;
        } else if (m_heads[1] != -1) {
            s = m_heads[1];
            leave = m_records[size_t(s)].neighbour[0] == -1 ? 1 : 0;
        } else if (m_heads[2] != -1) {
            s = m_heads[2];
            leave = 0;
        } else {
            return;
        }
        vertex(m_mesh->CornerOf(s, 1 - leave), userData);
        vertex(m_mesh->CornerOf(s, leave), userData);
        for (int32_t x = PartnerEnd(s, leave); x != -1; x = PartnerEnd(s, leave)) {
            const int32_t d = m_records[size_t(s)].neighbour[leave];
            vertex(m_mesh->CornerOf(d, 1 - x), userData);
            Remove(s);
            s = d;
            leave = 1 - x;
        }
        Remove(s);
        end(userData);
    }
}

}  // namespace

void KxOgLineMeshOut::Init() {
    if (!KxUComponent::Init(&g_line_mesh_out_component, "KxOgLineMeshOut")) return;
    KxOgLineMeshAlg::Init();
}

void KxOgLineMeshOut::Term() {
    if (!KxUComponent::Term(&g_line_mesh_out_component)) return;
    KxOgLineMeshAlg::Term();
}

int32_t KxOgLineMeshOut::IsInitialised() {
    return g_line_mesh_out_component.initCount;
}

void KxOgLineMeshOut::Output(KxOgLineMesh* mesh, KxOgMeshVertexCallback vertex, KxOgMeshStripEndCallback end,
                             void* userData) {
    if (!mesh->entityCorners.IsPresent()) return;
    KxOgArrayRef& ids = mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID];
    const bool ownNumbers = !ids.IsPresent();
    const int32_t vertexIdCount = mesh->vertexIdCount;
    if (ownNumbers) {
        KxOgMeshAlgContext context(mesh);
        KxOgLineMeshAlg::NumberVertices(&context);
    }
    {
        LineMeshOutChains chains(mesh);
        chains.Pair();
        chains.SortByDegree();
        chains.Emit(vertex, end, userData);
    }
    if (ownNumbers) {
        ids.Release();
        mesh->vertexIdCount = vertexIdCount;
    }
}
