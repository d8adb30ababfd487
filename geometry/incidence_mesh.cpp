// Incidence lists of entity meshes and the topology build shared by the three kinds.
#include "geometry/incidence_mesh.h"

KxOgIncidenceMesh::KxOgIncidenceMesh(int32_t corners) : KxOgEntityMesh(corners) {
    ResetIncidence();
}

void KxOgIncidenceMesh::ResetIncidence() {
    // Four bytes per corner hold one 32-bit link, so a triangle takes 12; the heads need one such
    // value per point.
    incidenceLinks.Configure(KxOgArrayRef::eBIND_ENTITY, 4 * cornersPerEntity, nullptr);
    incidenceHeads.Configure(KxOgArrayRef::eBIND_POINT, 4, nullptr);
}

void KxOgIncidenceMesh::AssignIncidence(const KxOgIncidenceMesh& other) {
    incidenceLinks.Share(other.incidenceLinks);
    incidenceHeads.Share(other.incidenceHeads);
}

// An entity is dropped if a corner has no point, or if two corners share an index or an exact
// position. Building relies on this: a second corner on the same point would link the entity to
// itself. The local array allows at most four corners.
bool KxOgIncidenceMesh::IsKept(int32_t entity) const {
    const int32_t n = cornersPerEntity;
    const KxLVec3f* p = points.As<KxLVec3f>();
    int32_t used[4];
    for (int32_t k = 0; k < n; ++k) {
        used[k] = PointOf(entity, k);
        if (used[k] == -1) return false;
        const KxLVec3f& q = p[used[k]];
        for (int32_t j = 0; j < k; ++j) {
            const KxLVec3f& r = p[used[j]];
            if (used[j] == used[k] || (r.x == q.x && r.y == q.y && r.z == q.z)) return false;
        }
    }
    return true;
}

void KxOgIncidenceMesh::BuildTopology() {
    RebuildEntityLists(false);
    const int32_t pointCount = GetPointCount();
    incidenceHeads.Allocate(pointCount, nullptr, false, false);
    int32_t* heads = incidenceHeads.As<int32_t>();
    for (int32_t i = 0; i < pointCount; ++i) heads[i] = -1;
    incidenceLinks.Allocate(GetEntityCount(), nullptr, false, false);
    // Both arrays are fresh and this mesh's alone, so the corners link straight into them.
    const bool linkable = incidenceLinks.MakeWritable() && incidenceHeads.MakeWritable();
    heads = incidenceHeads.As<int32_t>();
    int32_t* links = incidenceLinks.As<int32_t>();
    const int32_t n = cornersPerEntity;
    for (int32_t e = 0; e < GetEntityCount(); ++e) {
        if (IsKept(e)) {
            PushEntity(e, &liveHead);
            // Without writable arrays the entities are still sorted into live and free ones, but
            // no corner is linked.
            if (!linkable) continue;
            // A kept entity's points are all in range.
            for (int32_t k = 0; k < n; ++k) {
                const int32_t point = PointOf(e, k);
                // Each entity goes in front of its point's list, so the walk returns the highest
                // entity first: 2 and then 5 using a point gives 5, 2, -1.
                links[int64_t(e) * n + k] = heads[point];
                heads[point] = e;
            }
        } else {
            PushEntity(e, &freeHead);
            --liveCount;
        }
    }
}

// The corner's point must already be set. Linking the same corner twice in a row would make the
// entity its own successor.
void KxOgIncidenceMesh::LinkCorner(int32_t entity, int32_t position) {
    const int32_t point = PointOf(entity, position);
    if (point == -1 || !incidenceLinks.MakeWritable() || !incidenceHeads.MakeWritable()) return;
    int32_t* heads = incidenceHeads.As<int32_t>();
    incidenceLinks.As<int32_t>()[int64_t(entity) * cornersPerEntity + position] = heads[point];
    heads[point] = entity;
}

// Must run while the corner still refers to its old point, since that selects the list to search.
void KxOgIncidenceMesh::UnlinkCorner(int32_t entity, int32_t position) {
    const int32_t point = PointOf(entity, position);
    if (point == -1 || !incidenceLinks.MakeWritable() || !incidenceHeads.MakeWritable()) return;
    int32_t* links = incidenceLinks.As<int32_t>();
    const int32_t n = cornersPerEntity;
    int32_t* slot = &incidenceHeads.As<int32_t>()[point];
    while (*slot != -1 && *slot != entity) {
        const int32_t at = FindCorner(*slot, point);
        if (at == -1) return;
        // Moves to the link stored at the corner where that entity touches this point, so the
        // final write works for a head and a link alike.
        slot = &links[int64_t(*slot) * n + at];
    }
    if (*slot != entity) return;
    *slot = links[int64_t(entity) * n + position];
    links[int64_t(entity) * n + position] = -1;
}

void KxOgIncidenceMesh::RemoveEntity(int32_t entity) {
    // Unlinking reads the corners' points, so it comes before the entity is freed.
    for (int32_t k = 0; k < cornersPerEntity; ++k) UnlinkCorner(entity, k);
    FreeEntity(entity);
}

KxOgIncidenceIterator::KxOgIncidenceIterator(const KxOgIncidenceMesh* mesh, int32_t point)
    : m_mesh(mesh), m_entity(mesh->FirstIncident(point)), m_point(point) {}

int32_t KxOgIncidenceIterator::Next() {
    // Once the end is reached, further calls keep returning -1.
    if (m_entity != -1) m_entity = m_mesh->NextIncident(m_entity, m_point);
    return m_entity;
}
