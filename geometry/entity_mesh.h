#pragma once
#include <cstdint>
#include <vector>

#include "geometry/array_ref.h"
#include "math/box.h"

class KxOgEntityMesh;
struct KxOgMeshGroupContext;

// Receives one group of a split as a mesh that exists only during the call.
using KxOgMeshGroupCallback = void (*)(KxOgEntityMesh* groupMesh, int32_t group, void* userData);

// A list of entities of one kind (triangles, segments or points) with a fixed number of corners
// each; every corner names a point. All storage sits in copy-on-write handles, so copies and group
// meshes share buffers until one side writes. Two intrusive doubly linked lists run through
// entityLinks: the live list and the free list.
class KX_API KxOgEntityMesh {
public:
    enum : int32_t {
        eATTR_FACE_NORMAL = 1,
        eATTR_GROUP = 2,
        eATTR_VERTEX_ID = 5,
        eATTR_NORMAL = 10,
        eATTR_TEXCOORD = 11,
        eATTR_COLOUR = 12,
        kAttributeSlots = 20,
    };

    static void Init();
    static void Term();
    static int32_t IsInitialised();

    explicit KxOgEntityMesh(int32_t corners);
    virtual ~KxOgEntityMesh();
    KxOgEntityMesh(const KxOgEntityMesh&) = delete;
    KxOgEntityMesh& operator=(const KxOgEntityMesh&) = delete;

    // Copies the group into a temporary mesh of this kind and hands it to the callback.
    virtual void EmitGroup(KxOgMeshGroupContext* context);

    void Reset(int32_t corners);  // layouts and counters only; storage stays
    void Assign(const KxOgEntityMesh& other);

    void PushEntity(int32_t entity, int32_t* head);
    void UnlinkEntity(int32_t entity, int32_t* head);
    void FreeEntity(int32_t entity);
    // Fresh private links; both heads start at -1, so a mesh built before cannot turn a list into
    // a cycle. allLive pushes 0, 1, 2 ... so the live list runs from the last entity down.
    void RebuildEntityLists(bool allLive);

    int32_t FindCorner(int32_t entity, int32_t point) const {  // position, or -1
        for (int32_t k = 0; k < cornersPerEntity; ++k)
            if (PointOf(entity, k) == point) return k;
        return -1;
    }
    KxLBox3f GetBounds() const;  // of the live entities' points; empty without any
    void FlipNormals();
    void Translate(const KxLVec3f& offset);
    // Hands every non-empty group of live entities to the callback; the live list holds all of
    // them again afterwards. Entities whose group number is out of range are skipped.
    void SplitByGroup(KxOgMeshGroupCallback callback, void* userData);
    void CopyGroup(KxOgEntityMesh* target, KxOgMeshGroupContext* context);

    int32_t GetEntityCount() const { return entityCorners.count; }
    int32_t GetCornerCount() const { return cornerPoints.count; }
    int32_t GetPointCount() const { return points.count; }
    // The point of an entity's corner, or -1 when the corner or point number is out of range.
    // Inline: the mesh algorithms ask it for every step along an incidence list.
    int32_t PointOf(int32_t entity, int32_t position) const {
        const int32_t corner = CornerOf(entity, position);
        if (corner < 0 || corner >= cornerPoints.count) return -1;
        const int32_t point = cornerPoints.As<int32_t>()[corner];
        return point >= 0 && point < points.count ? point : -1;
    }
    // The corner number at a position of an entity (not range-checked: live entities have valid ones).
    int32_t CornerOf(int32_t entity, int32_t position) const {
        return entityCorners.As<int32_t>()[int64_t(entity) * cornersPerEntity + position];
    }
    int32_t NextLive(int32_t entity) const { return entityLinks.As<int32_t>()[2 * int64_t(entity)]; }

    int32_t cornersPerEntity = 0;
    KxOgArrayRef entityCorners;
    KxOgArrayRef cornerPoints;
    KxOgArrayRef points;
    KxOgArrayRef entityLinks;
    int32_t liveHead = -1;
    int32_t freeHead = -1;
    int32_t liveCount = 0;
    int32_t vertexIdCount = 0;
    int32_t groupCount = 0;
    KxOgArrayRef attributes[kAttributeSlots];

protected:
    // The slot 1 operation of every kind: build, give it its incidence, call back, destroy.
    template <typename Kind>
    static void EmitGroupAs(KxOgEntityMesh* source, KxOgMeshGroupContext* context);
};

// The working record of SplitByGroup: one staging mesh serves every group, and stamping by group
// number spares clearing the tables between groups.
struct KX_API KxOgMeshGroupContext {
    KxOgMeshGroupContext(KxOgEntityMesh* sourceMesh, KxOgMeshGroupCallback groupCallback, void* data);

    KxOgMeshGroupCallback callback;
    void* userData;
    KxOgEntityMesh* source;
    int32_t head = -1;
    int32_t group = -1;
    KxOgEntityMesh staging;
    std::vector<int32_t> cornerStamp;
    std::vector<int32_t> cornerRenumber;
    std::vector<int32_t> pointStamp;
    std::vector<int32_t> pointRenumber;
    int32_t sourceEntityCount;
    std::vector<int32_t> cornerSlots;
    std::vector<int32_t> pointSlots;
    std::vector<int32_t> entitySlots;
};

template <typename Kind>
void KxOgEntityMesh::EmitGroupAs(KxOgEntityMesh* source, KxOgMeshGroupContext* context) {
    Kind mesh;
    source->CopyGroup(&mesh, context);
    mesh.BuildTopology();
    context->callback(&mesh, context->group, context->userData);
}
