// Triangle meshes: edge queries, orientation, closedness and area.
#include "geometry/tri_mesh.h"

#include <utility>

#include "math/vector.h"
#include "runtime/component.h"

namespace {

KxUComponent g_tri_mesh_component;

}  // namespace

void KxOgTriMesh::Init() {
    if (!KxUComponent::Init(&g_tri_mesh_component, "KxOgTriMesh")) return;
    KxOgEntityMesh::Init();
}

void KxOgTriMesh::Term() {
    if (!KxUComponent::Term(&g_tri_mesh_component)) return;
    KxOgEntityMesh::Term();
}

int32_t KxOgTriMesh::IsInitialised() {
    return g_tri_mesh_component.initCount;
}

KxOgTriMesh::KxOgTriMesh() : KxOgIncidenceMesh(3) {
    Reset();
}

void KxOgTriMesh::Reset() {
    KxOgEntityMesh::Reset(3);
    ResetIncidence();
    attributes[eATTR_FACE_NORMAL].Configure(KxOgArrayRef::eBIND_ENTITY, 24, KxOgArrayEqualDouble3);
    attributes[3].Configure(KxOgArrayRef::eBIND_ENTITY, 12, nullptr);
    attributes[4].Configure(KxOgArrayRef::eBIND_ENTITY, 12, nullptr);
}

void KxOgTriMesh::EmitGroup(KxOgMeshGroupContext* context) {
    EmitGroupAs<KxOgTriMesh>(this, context);
}

void KxOgTriMesh::Assign(const KxOgTriMesh& other) {
    KxOgEntityMesh::Assign(other);
    AssignIncidence(other);
}

// Incidence lists descend by triangle number (BuildTopology links in increasing order, and
// removals and flips keep the order), so the first triangle of a's list that uses b is the highest
// numbered triangle using both, which is also the first of b's list that uses a. Stepping through
// both lists in turn finds it from the shorter one: a fan's centre never costs its whole list.
// Each step looks at a triangle's corners once for both points: whether it holds the other point,
// and where its own list goes on.
int32_t KxOgTriMesh::FirstSharedFrom(int32_t x, int32_t a, int32_t y, int32_t b) const {
    int32_t p[3];
    while (x != -1 && y != -1) {
        GetPoints(x, p);
        if (PositionIn(p, b) != -1) return x;
        const int32_t nextX = IncidentAfter(x, PositionIn(p, a));
        GetPoints(y, p);
        if (PositionIn(p, a) != -1) return y;
        x = nextX;
        y = IncidentAfter(y, PositionIn(p, b));
    }
    return -1;
}

int32_t KxOgTriMesh::NextTriangleWithEdge(int32_t triangle, int32_t a, int32_t b) const {
    if (a == -1 || b == -1) return -1;
    int32_t p[3];
    GetPoints(triangle, p);
    if (PositionIn(p, b) != -1)
        return FirstSharedFrom(IncidentAfter(triangle, PositionIn(p, a)), a,
                               IncidentAfter(triangle, PositionIn(p, b)), b);
    for (int32_t t = IncidentAfter(triangle, PositionIn(p, a)); t != -1;) {
        GetPoints(t, p);
        if (PositionIn(p, b) != -1) return t;
        t = IncidentAfter(t, PositionIn(p, a));
    }
    return -1;
}

int32_t KxOgTriMesh::FindTriangleWithEdge(int32_t a, int32_t b) const {
    if (a == -1 || b == -1) return -1;
    return FirstSharedFrom(FirstIncident(a), a, FirstIncident(b), b);
}

int32_t KxOgTriMesh::EdgeIndex(int32_t i, int32_t j) {
    switch (i) {
        case 0:
            return j == 1 ? 0 : j == 2 ? 2 : -1;
        case 1:
            return j == 0 ? 0 : j == 2 ? 1 : -1;
        case 2:
            return j == 1 ? 1 : j == 0 ? 2 : -1;
        default:
            return -1;
    }
}

bool KxOgTriMesh::HasOppositeNeighbour(int32_t t, int32_t p, int32_t u) const {
    const int32_t r = FindCorner(u, PointOf(t, p));
    const int32_t s = FindCorner(u, PointOf(t, (p + 1) % 3));
    return r != -1 && s != -1 && s != (r + 1) % 3;
}

int32_t KxOgTriMesh::OnlyOtherTriangleWithEdge(int32_t t, int32_t a, int32_t b) const {
    int32_t found = -1;
    for (int32_t u = FindTriangleWithEdge(a, b); u != -1; u = NextTriangleWithEdge(u, a, b)) {
        if (u == t) continue;
        if (found != -1) return -1;
        found = u;
    }
    return found;
}

void KxOgTriMesh::Flip(int32_t triangle) {
    if (!entityCorners.MakeWritable() || !incidenceLinks.MakeWritable()) return;
    int32_t* corners = entityCorners.As<int32_t>() + int64_t(triangle) * 3;
    std::swap(corners[0], corners[2]);
    if (int32_t* links = incidenceLinks.As<int32_t>())
        std::swap(links[int64_t(triangle) * 3], links[int64_t(triangle) * 3 + 2]);
}

bool KxOgTriMesh::IsClosedManifold() const {
    for (int32_t t = liveHead; t != -1; t = NextLive(t)) {
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t a = PointOf(t, k);
            const int32_t b = PointOf(t, (k + 1) % 3);
            int32_t others = 0;
            for (int32_t u = FindTriangleWithEdge(a, b); u != -1; u = NextTriangleWithEdge(u, a, b)) {
                if (u == t) continue;
                // u must run the edge from b to a: a directly follows b.
                if (++others > 1 || FindCorner(u, a) != (FindCorner(u, b) + 1) % 3) return false;
            }
            if (others == 0) return false;
        }
    }
    return true;
}

double KxOgTriMesh::GetArea() const {
    const KxLVec3f* p = points.As<KxLVec3f>();
    double area = 0;
    for (int32_t t = liveHead; t != -1; t = NextLive(t)) {
        const KxLVec3f& p0 = p[PointOf(t, 0)];
        KxLVec3f e1, e2;
        KxLVec3fSubtract(&e1, &p[PointOf(t, 1)], &p0);
        KxLVec3fSubtract(&e2, &p[PointOf(t, 2)], &p0);
        const KxLVec3f n = KxLVec3fCrossOf(e1, e2);
        area += KxLVec3fLength(&n);
    }
    return area * 0.5;
}

KxOgTriEdgeIterator::KxOgTriEdgeIterator(const KxOgTriMesh* mesh, int32_t triangle, int32_t position)
    : m_mesh(mesh),
      m_a(mesh->PointOf(triangle, position)),
      m_b(mesh->PointOf(triangle, (position + 1) % 3)),
      m_triangle(m_a == -1 ? -1 : mesh->FindTriangleWithEdge(m_a, m_b)) {}

int32_t KxOgTriEdgeIterator::Next() {
    if (m_triangle != -1) m_triangle = m_mesh->NextTriangleWithEdge(m_triangle, m_a, m_b);
    return m_triangle;
}

int32_t KxOgTriFanWalker::Walk(int32_t step) {
    if (m_triangle == -1) return -1;
    const int32_t at = m_mesh->FindCorner(m_triangle, m_point);
    if (at == -1) return m_triangle = -1;
    const int32_t other = m_mesh->PointOf(m_triangle, (at + step) % 3);
    m_triangle = m_mesh->OnlyOtherTriangleWithEdge(m_triangle, m_point, other);
    return m_triangle;
}
