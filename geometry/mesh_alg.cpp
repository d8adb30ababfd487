// Keys of the mesh algorithms and the vertex numbering that every mesh kind shares.
#include "geometry/mesh_alg.h"

namespace {

// The slot's own count is the limit, so an array that is empty or shorter than the corner list
// answers false before an element is read.
bool MeshAlgInRange(const KxOgArrayRef& array, int32_t a, int32_t b) {
    return a >= 0 && b >= 0 && a < array.count && b < array.count;
}

// Every key slot must call the two elements equal; a slot without an equality never does.
bool MeshAlgAllKeysEqual(const KxOgEntityMesh& mesh, const KxUIntVector& keys, int32_t a, int32_t b) {
    for (int32_t i = 0; i < keys.GetLength(); ++i) {
        const KxOgArrayRef& slot = mesh.attributes[keys[i]];
        if (!slot.equal || !MeshAlgInRange(slot, a, b) || !slot.equal(slot.At(a), slot.At(b))) return false;
    }
    return true;
}

bool MeshAlgCornerKeysEqual(const KxOgMeshAlgContext* context, int32_t a, int32_t b) {
    return MeshAlgAllKeysEqual(*context->mesh, context->cornerKeys, a, b);
}

bool MeshAlgEntityKeysEqual(const KxOgMeshAlgContext* context, int32_t a, int32_t b) {
    return MeshAlgAllKeysEqual(*context->mesh, context->entityKeys, a, b);
}

// A vertex number among the keys stands for all of them.
bool MeshAlgVertexIdsEqual(const KxOgMeshAlgContext* context, int32_t a, int32_t b) {
    const KxOgArrayRef& ids = context->mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID];
    return MeshAlgInRange(ids, a, b) && ids.As<int32_t>()[a] == ids.As<int32_t>()[b];
}

void MeshAlgCollectKeys(const KxOgEntityMesh& mesh, uint32_t binding, KxUIntVector* keys) {
    // Emptying first lets PrepareKeys run repeatedly without piling up old slots; the upward walk
    // leaves the keys in slot order.
    keys->Resize(0);
    const uint32_t wanted = binding | KxOgArrayRef::eBIND_KEY;
    for (int32_t s = 0; s < KxOgEntityMesh::kAttributeSlots; ++s) {
        const KxOgArrayRef& slot = mesh.attributes[s];
        // Both bits must be set: a corner attribute without the key bit, or a key bound only to
        // entities, is not a corner key.
        if (slot.IsPresent() && (slot.flags & wanted) == wanted) keys->PushBack(s);
    }
}

}  // namespace

void KxOgMeshAlgContext::PrepareKeys() {
    MeshAlgCollectKeys(*mesh, KxOgArrayRef::eBIND_CORNER, &cornerKeys);
    MeshAlgCollectKeys(*mesh, KxOgArrayRef::eBIND_ENTITY, &entityKeys);
    if (cornerKeys.IsEmpty())
        cornerEqual = nullptr;
    else if (cornerKeys.IndexOf(KxOgEntityMesh::eATTR_VERTEX_ID) != -1)
        cornerEqual = MeshAlgVertexIdsEqual;
    else
        cornerEqual = MeshAlgCornerKeysEqual;
    entityEqual = entityKeys.IsEmpty() ? nullptr : MeshAlgEntityKeysEqual;
}

// Gives each unnumbered corner of the live entities the next number, then copies it to the
// matching corners of other entities at that point. With segments 0-1 and 1-2 and no keys, segment
// 1 comes first: corner 2 gets 0 and passes it to corner 1, corner 3 gets 1, corner 0 gets 2, and
// vertexIdCount becomes 3.
void KxOgMeshAlgContext::NumberCorners() {
    KxOgArrayRef& ids = mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID];
    ids.Release();
    ids.Allocate(mesh->GetCornerCount(), nullptr, false, false);
    int32_t* id = ids.As<int32_t>();
    // -1 marks a corner as not yet numbered and stays on corners that no live entity uses.
    for (int32_t c = 0; c < ids.count; ++c) id[c] = -1;
    int32_t n = 0;
    const int32_t corners = mesh->cornersPerEntity;
    for (int32_t e = mesh->liveHead; e != -1; e = mesh->NextLive(e)) {
        for (int32_t k = 0; k < corners; ++k) {
            const int32_t c = mesh->CornerOf(e, k);
            if (id[c] != -1) continue;
            id[c] = n;
            const int32_t point = mesh->PointOf(e, k);
            for (KxOgIncidenceIterator it(mesh, point); it.Get() != -1; it.Next()) {
                const int32_t g = it.Get();
                if (g == e) continue;
                const int32_t other = mesh->CornerOf(g, mesh->FindCorner(g, point));
                if (CornersMatch(c, other)) id[other] = n;
            }
            ++n;
        }
    }
    mesh->vertexIdCount = n;
}

int32_t* KxOgMeshAlgNewGroups(KxOgEntityMesh* mesh) {
    KxOgArrayRef& groups = mesh->attributes[KxOgEntityMesh::eATTR_GROUP];
    groups.Allocate(mesh->GetEntityCount(), nullptr, false, false);
    int32_t* group = groups.As<int32_t>();
    // Entities outside the live list keep -1 when a caller assigns only live ones, as
    // KxOgMeshAlgSplitLive does.
    for (int32_t e = 0; e < groups.count; ++e) group[e] = -1;
    return group;
}

void KxOgMeshAlgPrependList(KxOgEntityMesh* mesh, int32_t head, int32_t tail, int32_t* chain) {
    if (head == -1) return;
    int32_t* links = mesh->entityLinks.As<int32_t>();
    // Entity e keeps its next link at 2e and its previous one at 2e + 1. Putting the list 4, 7
    // before 2 sets links[14] to 2, links[5] to 7 and links[9] to -1, and 4 becomes the head. The
    // 64-bit index keeps the doubling from overflowing.
    links[2 * int64_t(tail)] = *chain;
    if (*chain != -1) links[2 * int64_t(*chain) + 1] = tail;
    links[2 * int64_t(head) + 1] = -1;
    *chain = head;
}

KxOgOutputVertexIds::KxOgOutputVertexIds(KxOgIncidenceMesh* mesh)
    : m_mesh(mesh),
      m_own(!mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].IsPresent()),
      m_vertexIdCount(mesh->vertexIdCount) {
    // Ownership is settled before numbering, because NumberCorners makes the slot present;
    // vertexIdCount is saved beforehand because it gets overwritten.
    if (!m_own) return;
    KxOgMeshAlgContext context(mesh);
    context.PrepareKeys();
    context.NumberCorners();
}

KxOgOutputVertexIds::~KxOgOutputVertexIds() {
    if (!m_own) return;
    m_mesh->attributes[KxOgEntityMesh::eATTR_VERTEX_ID].Release();
    m_mesh->vertexIdCount = m_vertexIdCount;
}
