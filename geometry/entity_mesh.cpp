// Entity lists, bounds, group splitting and group copies of entity meshes.
#include "geometry/entity_mesh.h"

#include <algorithm>
#include <cstring>

#include "runtime/component.h"
#include "runtime/vector.h"

namespace {

// Entities are kept on linked lists threaded through one shared link array, and moving an entity
// between lists is how the mesh frees and groups them. SplitByGroup deals the live list out into
// one list per group, then calls the virtual EmitGroup for each non-empty group with a common
// KxOgMeshGroupContext. Through EmitGroupAs this reaches CopyGroup, which renumbers the group's
// corners and points from 0 into staging storage and hands that to the group mesh. Afterwards the
// entities go back to the live list. Writers call MakeWritable before taking a data pointer, so
// meshes sharing the buffer keep their values.
KxUComponent g_entity_mesh_component;

// The layout Reset gives one attribute slot: what its elements are bound to, their size in bytes,
// and the comparison for them.
struct EntityMeshSlotLayout {
    int32_t slot;
    uint32_t flags;
    int32_t elementSize;
    KxOgArrayEqual equal;
};

// Slots 3, 4 and 6-9 have no reader or writer and stay unconfigured.
constexpr EntityMeshSlotLayout kEntityMeshSlots[] = {
    {KxOgEntityMesh::eATTR_GROUP, KxOgArrayRef::eBIND_ENTITY, 4, KxOgArrayEqualInt32},
    {KxOgEntityMesh::eATTR_VERTEX_ID, KxOgArrayRef::eBIND_CORNER, 4, KxOgArrayEqualInt32},
    {KxOgEntityMesh::eATTR_NORMAL, KxOgArrayRef::eBIND_CORNER | KxOgArrayRef::eBIND_KEY, 24,
     KxOgArrayEqualDouble3},
    {KxOgEntityMesh::eATTR_TEXCOORD, KxOgArrayRef::eBIND_CORNER | KxOgArrayRef::eBIND_KEY, 16,
     KxOgArrayEqualDouble2},
    {KxOgEntityMesh::eATTR_COLOUR, KxOgArrayRef::eBIND_CORNER | KxOgArrayRef::eBIND_KEY, 4,
     KxOgArrayEqualInt32},
};

// Treats the array as triples of doubles, so it suits 24-byte elements only. The total is widened
// to 64 bits because three times the count can pass the int32_t range.
void EntityMeshNegate(KxOgArrayRef* array) {
    if (!array->IsPresent() || !array->MakeWritable() || !array->data) return;
    double* v = array->As<double>();
    const int64_t n = int64_t(array->count) * 3;
    for (int64_t i = 0; i < n; ++i) v[i] = -v[i];
}

// Copies element from of one slot into element to of the other, when both exist.
void EntityMeshCopyElement(const KxOgArrayRef& from, int32_t fromIndex, KxOgArrayRef* to, int32_t toIndex) {
    // A source index out of range leaves the target element as it was. A negative toIndex is not
    // tested; CopyGroup passes counters that start at 0.
    if (fromIndex < 0 || fromIndex >= from.count || toIndex >= to->count) return;
    std::memcpy(to->At(toIndex), from.At(fromIndex), size_t(from.elementSize));
}

// Picks the element count that fits a slot's binding; a slot bound to nothing keeps the count
// given as unbound.
int32_t EntityMeshCountFor(uint32_t flags, int32_t entities, int32_t corners, int32_t pointCount,
                           int32_t unbound) {
    if (flags & KxOgArrayRef::eBIND_ENTITY) return entities;
    if (flags & KxOgArrayRef::eBIND_CORNER) return corners;
    if (flags & KxOgArrayRef::eBIND_POINT) return pointCount;
    return unbound;
}

}  // namespace

// The vector component is started only when KxUComponent::Init returns true, and Term mirrors
// this, so calls to the two must be paired.
void KxOgEntityMesh::Init() {
    if (!KxUComponent::Init(&g_entity_mesh_component, "KxOgEntityMesh")) return;
    KxUVector::Init();
}

void KxOgEntityMesh::Term() {
    if (!KxUComponent::Term(&g_entity_mesh_component)) return;
    KxUVector::Term();
}

int32_t KxOgEntityMesh::IsInitialised() {
    return g_entity_mesh_component.initCount;
}

KxOgEntityMesh::KxOgEntityMesh(int32_t corners) {
    Reset(corners);
}

KxOgEntityMesh::~KxOgEntityMesh() = default;

// The base does nothing, so splitting a mesh whose class does not override this makes no
// callbacks.
void KxOgEntityMesh::EmitGroup(KxOgMeshGroupContext*) {}

void KxOgEntityMesh::Reset(int32_t corners) {
    cornersPerEntity = corners;
    // One int32_t per corner of the entity; the 8 bytes of entityLinks below are its next and
    // previous numbers.
    entityCorners.Configure(KxOgArrayRef::eBIND_ENTITY, 4 * corners, nullptr);
    cornerPoints.Configure(KxOgArrayRef::eBIND_CORNER, 4, nullptr);
    points.Configure(KxOgArrayRef::eBIND_POINT | KxOgArrayRef::eBIND_KEY, 24, KxOgArrayEqualDouble3);
    entityLinks.Configure(KxOgArrayRef::eBIND_ENTITY, 8, nullptr);
    for (const EntityMeshSlotLayout& s : kEntityMeshSlots)
        attributes[s.slot].Configure(s.flags, s.elementSize, s.equal);
    liveHead = freeHead = -1;
    liveCount = vertexIdCount = groupCount = 0;
}

// Shares every buffer, the links included, and so takes over the lists as they stand.
// cornersPerEntity is not copied: both meshes must already agree on it, or CornerOf would step
// through the shared corners wrongly.
void KxOgEntityMesh::Assign(const KxOgEntityMesh& other) {
    liveHead = other.liveHead;
    freeHead = other.freeHead;
    liveCount = other.liveCount;
    vertexIdCount = other.vertexIdCount;
    groupCount = other.groupCount;
    entityCorners.Share(other.entityCorners);
    cornerPoints.Share(other.cornerPoints);
    points.Share(other.points);
    entityLinks.Share(other.entityLinks);
    for (int32_t s = 0; s < kAttributeSlots; ++s) attributes[s].Share(other.attributes[s]);
}

// Puts the entity at the front; it must be on no list, since both its links are overwritten.
// Element 2e holds the next entity and 2e + 1 the previous one. Pushing 7 onto a list headed by 4
// sets links[14] = 4, links[15] = -1, links[9] = 7 and the head to 7.
void KxOgEntityMesh::PushEntity(int32_t entity, int32_t* head) {
    if (!entityLinks.MakeWritable() || !entityLinks.data) return;
    int32_t* links = entityLinks.As<int32_t>();
    links[2 * int64_t(entity)] = *head;
    links[2 * int64_t(entity) + 1] = -1;
    if (*head != -1) links[2 * int64_t(*head) + 1] = entity;
    *head = entity;
}

// The head must belong to the list the entity is on, as it has to move when the entity is first.
// Taking 4 out of 7, 4, 2 sets links[14] = 2 and links[5] = 7 and leaves the head alone.
void KxOgEntityMesh::UnlinkEntity(int32_t entity, int32_t* head) {
    if (!entityLinks.MakeWritable() || !entityLinks.data) return;
    int32_t* links = entityLinks.As<int32_t>();
    const int32_t next = links[2 * int64_t(entity)];
    const int32_t previous = links[2 * int64_t(entity) + 1];
    if (previous != -1)
        links[2 * int64_t(previous)] = next;
    else if (*head == entity)
        *head = next;
    if (next != -1) links[2 * int64_t(next) + 1] = previous;
    links[2 * int64_t(entity)] = links[2 * int64_t(entity) + 1] = -1;
}

// Unlinking comes first because the push overwrites the links that tie the entity to its live
// neighbours. The entity must be live, or liveCount drifts. Its number stays in use by the arrays,
// so GetEntityCount does not change.
void KxOgEntityMesh::FreeEntity(int32_t entity) {
    UnlinkEntity(entity, &liveHead);
    PushEntity(entity, &freeHead);
    --liveCount;
}

void KxOgEntityMesh::RebuildEntityLists(bool allLive) {
    const int32_t entities = GetEntityCount();
    entityLinks.Allocate(entities, nullptr, false, false);
    liveHead = freeHead = -1;
    // Set to the full total even when allLive is false and both lists are empty; the caller then
    // links the entities itself.
    liveCount = entities;
    if (allLive)
        for (int32_t e = 0; e < entities; ++e) PushEntity(e, &liveHead);
}

KxLBox3f KxOgEntityMesh::GetBounds() const {
    // The minimum lies above the maximum, which marks the box as empty until a point is added.
    KxLBox3f box{{1, 1, 1}, {0, 0, 0}};
    const KxLVec3f* p = points.As<KxLVec3f>();
    for (int32_t e = liveHead; e != -1; e = NextLive(e)) {
        for (int32_t k = 0; k < cornersPerEntity; ++k) {
            const int32_t point = PointOf(e, k);
            if (point != -1) KxLBox3fExtendByPoint(&box, &p[point]);
        }
    }
    return box;
}

// Only the stored normals change sign; the corner order of the entities stays. The arrays are
// negated whole, so elements of freed entities turn too.
void KxOgEntityMesh::FlipNormals() {
    if (liveCount == 0) return;
    EntityMeshNegate(&attributes[eATTR_FACE_NORMAL]);
    EntityMeshNegate(&attributes[eATTR_NORMAL]);
}

// Moves every stored point, including those no live entity uses.
void KxOgEntityMesh::Translate(const KxLVec3f& offset) {
    if (!points.IsPresent() || !points.MakeWritable() || !points.data) return;
    KxLVec3f* p = points.As<KxLVec3f>();
    for (int32_t i = 0; i < points.count; ++i) {
        p[i].x += offset.x;
        p[i].y += offset.y;
        p[i].z += offset.z;
    }
}

// The stamp tables are sized from the source's counts at this moment, so its corner and point
// arrays must not grow while the context is in use. Stamps start at -1, which no group number
// equals.
KxOgMeshGroupContext::KxOgMeshGroupContext(KxOgEntityMesh* sourceMesh, KxOgMeshGroupCallback groupCallback,
                                           void* data)
    : callback(groupCallback),
      userData(data),
      source(sourceMesh),
      staging(sourceMesh->cornersPerEntity),
      cornerStamp(size_t(sourceMesh->GetCornerCount()), -1),
      cornerRenumber(size_t(sourceMesh->GetCornerCount()), -1),
      pointStamp(size_t(sourceMesh->GetPointCount()), -1),
      pointRenumber(size_t(sourceMesh->GetPointCount()), -1),
      sourceEntityCount(sourceMesh->GetEntityCount()) {
    staging.vertexIdCount = source->vertexIdCount;
    staging.groupCount = 0;
    for (int32_t s = 0; s < KxOgEntityMesh::kAttributeSlots; ++s) {
        const KxOgArrayRef& from = source->attributes[s];
        if (!from.IsPresent()) continue;
        std::vector<int32_t>* list = nullptr;
        if (from.flags & KxOgArrayRef::eBIND_ENTITY) {
            // The group slot is left out of the copying; a group mesh starts with groupCount 0.
            if (s != KxOgEntityMesh::eATTR_GROUP) list = &entitySlots;
        } else if (from.flags & KxOgArrayRef::eBIND_CORNER) {
            list = &cornerSlots;
        } else if (from.flags & KxOgArrayRef::eBIND_POINT) {
            list = &pointSlots;
        } else {
            // An unbound slot does not depend on which entities are chosen, so it is shared once
            // here and serves all groups.
            staging.attributes[s].Share(from);
            continue;
        }
        if (!list) continue;
        list->push_back(s);
        KxOgArrayRef& to = staging.attributes[s];
        to.Configure(from.flags & (KxOgArrayRef::kBindMask | KxOgArrayRef::eBIND_KEY), from.elementSize,
                     from.equal);
    }
}

// The live list comes back complete but in another order. With live 3, 2, 1, 0 and groups 0, 1, 0,
// 1 for entities 0 to 3, the lists become 0, 2 and 1, 3, and the live list ends as 3, 1, 2, 0.
// Skipped entities end up in front.
void KxOgEntityMesh::SplitByGroup(KxOgMeshGroupCallback callback, void* userData) {
    const KxOgArrayRef& groups = attributes[eATTR_GROUP];
    if (!groups.IsPresent() || groupCount <= 0) return;
    std::vector<int32_t> heads(size_t(groupCount), -1);
    int32_t skipped = -1;
    const int32_t* group = groups.As<int32_t>();
    while (liveHead != -1) {
        const int32_t e = liveHead;
        UnlinkEntity(e, &liveHead);
        // An entity beyond the end of the group array counts as having no group and is set aside
        // with the out-of-range ones.
        const int32_t g = e < groups.count ? group[e] : -1;
        PushEntity(e, g >= 0 && g < groupCount ? &heads[size_t(g)] : &skipped);
    }
    {
        KxOgMeshGroupContext context(this, callback, userData);
        for (int32_t g = 0; g < groupCount; ++g) {
            int32_t& head = heads[size_t(g)];
            if (head == -1) continue;
            context.head = head;
            context.group = g;
            // During this call the source's live list holds just the groups already emitted, while
            // liveCount still gives the full number, so a callback must not rely on walking the
            // source.
            EmitGroup(&context);
            // Relinking waits until the group is emitted, because CopyGroup follows these same
            // links from context.head.
            while (head != -1) {
                const int32_t e = head;
                UnlinkEntity(e, &head);
                PushEntity(e, &liveHead);
            }
        }
    }
    while (skipped != -1) {
        const int32_t e = skipped;
        UnlinkEntity(e, &skipped);
        PushEntity(e, &liveHead);
    }
}

// Fills the target's arrays but not its entity lists; EmitGroupAs calls BuildTopology for the
// rest. The target must have the same cornersPerEntity as this mesh, since the corner numbers are
// laid out n per entity.
void KxOgEntityMesh::CopyGroup(KxOgEntityMesh* target, KxOgMeshGroupContext* context) {
    KxOgEntityMesh& staging = context->staging;
    const int32_t g = context->group;
    const int32_t n = cornersPerEntity;
    // Fresh storage sized for this group alone, which the group mesh takes over: a level of a
    // recursive split then holds no more than the group being worked on, and a group mesh kept by
    // an earlier callback keeps the storage it has.
    int32_t groupEntities = 0;
    for (int32_t e = context->head; e != -1; e = NextLive(e)) ++groupEntities;
    // Upper bounds, as shared corners and points are not yet known: 10 triangles in a mesh of 12
    // corners need at most 12, not 30. The product is formed in 64 bits so that it cannot overflow
    // before the smaller value is taken.
    const int32_t cornerBound = int32_t(std::min<int64_t>(int64_t(groupEntities) * n, GetCornerCount()));
    const int32_t pointBound = int32_t(std::min<int64_t>(int64_t(groupEntities) * n, GetPointCount()));
    staging.entityCorners.Allocate(groupEntities, nullptr, false, false);
    staging.cornerPoints.Allocate(cornerBound, nullptr, false, false);
    staging.points.Allocate(pointBound, nullptr, false, false);
    for (int32_t s : context->cornerSlots) staging.attributes[s].Allocate(cornerBound, nullptr, false, false);
    for (int32_t s : context->pointSlots) staging.attributes[s].Allocate(pointBound, nullptr, false, false);
    for (int32_t s : context->entitySlots)
        staging.attributes[s].Allocate(groupEntities, nullptr, false, false);

    const int32_t* sourceCorners = entityCorners.As<int32_t>();
    const int32_t* sourcePoints = cornerPoints.As<int32_t>();
    const KxLVec3f* sourceCoordinates = points.As<KxLVec3f>();
    int32_t* newCorners = staging.entityCorners.As<int32_t>();
    int32_t* newCornerPoints = staging.cornerPoints.As<int32_t>();
    KxLVec3f* newCoordinates = staging.points.As<KxLVec3f>();
    int32_t entities = 0, corners = 0, pointCount = 0;
    for (int32_t e = context->head; e != -1; e = NextLive(e)) {
        for (int32_t k = 0; k < n; ++k) {
            const int32_t c = sourceCorners[int64_t(e) * n + k];
            // A bad corner number becomes -1 and takes no place in the new corner array, while the
            // entity itself is still copied.
            if (c < 0 || c >= GetCornerCount()) {
                newCorners[int64_t(entities) * n + k] = -1;
                continue;
            }
            // The first visit in this group copies the corner and gives it the next number; later
            // visits reuse that number. Source corners 7, 9, 7 become 0, 1, 0.
            if (context->cornerStamp[size_t(c)] != g) {
                const int32_t p = sourcePoints[c];
                int32_t newPoint = -1;
                if (p >= 0 && p < GetPointCount()) {
                    // Points are numbered apart from corners, since several corners may name one
                    // point, which is then copied once. A corner with an invalid point is kept
                    // with point -1.
                    if (context->pointStamp[size_t(p)] != g) {
                        newCoordinates[pointCount] = sourceCoordinates[p];
                        for (int32_t s : context->pointSlots)
                            EntityMeshCopyElement(attributes[s], p, &staging.attributes[s], pointCount);
                        context->pointStamp[size_t(p)] = g;
                        context->pointRenumber[size_t(p)] = pointCount++;
                    }
                    newPoint = context->pointRenumber[size_t(p)];
                }
                newCornerPoints[corners] = newPoint;
                for (int32_t s : context->cornerSlots)
                    EntityMeshCopyElement(attributes[s], c, &staging.attributes[s], corners);
                context->cornerStamp[size_t(c)] = g;
                context->cornerRenumber[size_t(c)] = corners++;
            }
            newCorners[int64_t(entities) * n + k] = context->cornerRenumber[size_t(c)];
        }
        for (int32_t s : context->entitySlots)
            EntityMeshCopyElement(attributes[s], e, &staging.attributes[s], entities);
        ++entities;
    }

    target->entityCorners.Share(staging.entityCorners);
    // The storage was sized by the bound, so the counts are cut to what was filled. Two triangles
    // with six corners of their own and a common edge have room for up to 6 points but keep 4.
    target->entityCorners.count = entities;
    target->cornerPoints.Share(staging.cornerPoints);
    target->cornerPoints.count = corners;
    target->points.Share(staging.points);
    target->points.count = pointCount;
    for (int32_t s = 0; s < kAttributeSlots; ++s) {
        KxOgArrayRef& slot = target->attributes[s];
        slot.Share(staging.attributes[s]);
        if (slot.IsPresent())
            slot.count = EntityMeshCountFor(slot.flags, entities, corners, pointCount, slot.count);
    }
    // Vertex ids are copied without renumbering, so their count carries over from the source.
    target->vertexIdCount = vertexIdCount;
    target->groupCount = 0;
    // The group mesh is the storage's only holder, so its own writes copy nothing.
    staging.entityCorners.Release();
    staging.cornerPoints.Release();
    staging.points.Release();
    // Unbound slots are not on these lists and stay in staging, because the constructor shares
    // them just once and the next group needs them.
    for (const std::vector<int32_t>* list :
         {&context->cornerSlots, &context->pointSlots, &context->entitySlots})
        for (int32_t s : *list) staging.attributes[s].Release();
}
