#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/incidence_mesh.h"
#include "runtime/vector.h"

// The mesh outputs stream corner numbers to the first callback and close every polyline or strip
// with the second.
using KxOgMeshVertexCallback = void (*)(int32_t corner, void* userData);
using KxOgMeshStripEndCallback = void (*)(void* userData);

struct KxOgMeshAlgContext;
// Equality of two corners or two entities under the context's keys.
using KxOgMeshKeyEqual = bool (*)(const KxOgMeshAlgContext* context, int32_t a, int32_t b);

// The working record of the mesh algorithms: which attributes take part in corner and entity
// equality. PrepareKeys rebuilds it from the mesh, so attributes added between calls count.
struct KX_API KxOgMeshAlgContext {
    explicit KxOgMeshAlgContext(KxOgIncidenceMesh* target) : mesh(target) {}

    void PrepareKeys();
    // True without an equality, as every algorithm treats "no keys".
    bool CornersMatch(int32_t a, int32_t b) const { return !cornerEqual || cornerEqual(this, a, b); }
    bool EntitiesMatch(int32_t a, int32_t b) const { return !entityEqual || entityEqual(this, a, b); }
    // Gives eATTR_VERTEX_ID one number per corner of the live entities: corners at one point that
    // match share a number; vertexIdCount becomes the number of numbers. Run after PrepareKeys.
    void NumberCorners();

    KxOgIncidenceMesh* mesh;
    KxUIntVector cornerKeys;
    KxUIntVector entityKeys;
    KxOgMeshKeyEqual cornerEqual = nullptr;
    KxOgMeshKeyEqual entityEqual = nullptr;
};

// The first capacity of the algorithms' work stacks.
constexpr size_t kKxOgMeshAlgFirstStack = 1024;

// Fresh eATTR_GROUP storage of one entry per entity, all -1 (no group).
KX_API int32_t* KxOgMeshAlgNewGroups(KxOgEntityMesh* mesh);
// Puts the list that runs from head to tail in front of the list at *chain.
KX_API void KxOgMeshAlgPrependList(KxOgEntityMesh* mesh, int32_t head, int32_t tail, int32_t* chain);

// Group 0 for the live entities that inFront(mesh, entity) accepts, 1 for the others; groupCount 2.
// Answers the size of group 0.
template <typename InFront>
int32_t KxOgMeshAlgSplitLive(KxOgEntityMesh* mesh, InFront inFront) {
    int32_t* group = KxOgMeshAlgNewGroups(mesh);
    int32_t front = 0;
    for (int32_t e = mesh->liveHead; e != -1; e = mesh->NextLive(e)) {
        const bool accepted = inFront(*mesh, e);
        group[e] = accepted ? 0 : 1;
        front += accepted;
    }
    mesh->groupCount = 2;
    return front;
}

// Numbers the corners for the length of one output when the mesh has no vertex numbers, and drops
// them again afterwards (vertexIdCount as it was).
class KX_API KxOgOutputVertexIds {
public:
    explicit KxOgOutputVertexIds(KxOgIncidenceMesh* mesh);
    ~KxOgOutputVertexIds();
    KxOgOutputVertexIds(const KxOgOutputVertexIds&) = delete;
    KxOgOutputVertexIds& operator=(const KxOgOutputVertexIds&) = delete;

private:
    KxOgIncidenceMesh* m_mesh;
    bool m_own;
    int32_t m_vertexIdCount;
};
