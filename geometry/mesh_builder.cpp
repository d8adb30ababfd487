// Mesh builders: corners, entities and their attributes into doubling arrays, points through the
// point dictionary.
#include "geometry/mesh_builder.h"

#include <cmath>
#include <cstring>
#include <new>

#include "geometry/line_point_mesh.h"
#include "geometry/tri_mesh.h"
#include "runtime/component.h"

namespace {

KxUComponent g_mesh_builder_component;
KxUComponent g_tri_builder_component;
KxUComponent g_line_builder_component;
KxUComponent g_point_builder_component;
KxUComponent g_text_builder_component;

constexpr int32_t kMeshBuilderFirstCount = 1024;
constexpr int32_t kMeshBuilderCornerSlots[] = {KxOgEntityMesh::eATTR_NORMAL, KxOgEntityMesh::eATTR_TEXCOORD,
                                               KxOgEntityMesh::eATTR_COLOUR};

// 1024 gives 2048; above INT32_MAX / 2 the result is held at INT32_MAX, and an array already that
// long throws. A count of 0 would stay 0, so arrays must start with at least one element.
int32_t MeshBuilderDoubled(int32_t count) {
    if (count == INT32_MAX) throw std::bad_alloc();
    return count > INT32_MAX / 2 ? INT32_MAX : count * 2;
}

// Grows an array to newCount, zeroing the new elements so that no corner reads stale bytes.
void MeshBuilderGrow(KxOgArrayRef* array, int32_t newCount) {
    const int32_t old = array->count;
    array->Resize(newCount);
    if (array->data && array->count > old)
        std::memset(array->At(old), 0,
                    size_t(KxOgArrayRef::ByteSize(array->count - old, array->elementSize)));
}

// Turns a missing or unwritable array into bad_alloc. Resize may move the storage, so callers
// fetch the pointer anew after growing.
int32_t* MeshBuilderWritable(KxOgArrayRef* array) {
    if (!array->MakeWritable() || !array->data) throw std::bad_alloc();
    return array->As<int32_t>();
}

}  // namespace

void KxOgEntityMeshBuilder::Init() {
    if (!KxUComponent::Init(&g_mesh_builder_component, "KxOgEntityMeshBuilder")) return;
    KxOgEntityMesh::Init();
}

void KxOgEntityMeshBuilder::Term() {
    if (!KxUComponent::Term(&g_mesh_builder_component)) return;
    KxOgEntityMesh::Term();
}

int32_t KxOgEntityMeshBuilder::IsInitialised() {
    return g_mesh_builder_component.initCount;
}

KxOgEntityMeshBuilder::KxOgEntityMeshBuilder(bool indexedMode, double snapTolerance)
    : indexed(indexedMode), tolerance(snapTolerance) {}

KxOgEntityMeshBuilder::~KxOgEntityMeshBuilder() {
    delete pointDict;
}

// While building, the counts of entityCorners and cornerPoints are capacities, and entityCount and
// cornerCount say how much is in use; Finish sets the final counts. If an earlier build was left
// unfinished, its dictionary is deleted and the counters restart. The target must outlive the
// build, since only a pointer is kept.
void KxOgEntityMeshBuilder::Begin(KxOgIncidenceMesh* target, const KxLBox3f& keyBox, int32_t pointCapacity) {
    delete pointDict;
    pointDict = nullptr;
    mesh = target;
    pointRemap.Resize(0);
    entityCount = cornerCount = 0;
    mesh->entityCorners.Allocate(kMeshBuilderFirstCount, nullptr, false, false);
    mesh->cornerPoints.Allocate(kMeshBuilderFirstCount, nullptr, false, false);
    entityData = MeshBuilderWritable(&mesh->entityCorners);
    cornerData = MeshBuilderWritable(&mesh->cornerPoints);
    mesh->points.Allocate(pointCapacity < 1 ? kMeshBuilderFirstCount : pointCapacity, nullptr, false, false);
    // The dictionary is given the mesh's own point array, so that array is allocated first.
    pointDict = new KxOgPointDict(keyBox, &mesh->points, tolerance);
}

void KxOgEntityMeshBuilder::Begin(KxOgIncidenceMesh* target, int32_t pointCapacity) {
    Begin(target, KxLBox3f{{0, 0, 0}, {1, 1, 1}}, pointCapacity);
}

void KxOgEntityMeshBuilder::AddPoint(const KxLVec3f& position) {
    AddCorner(InsertPoint(position));
}

int32_t KxOgEntityMeshBuilder::InsertPoint(const KxLVec3f& position) {
    const bool finite = std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z);
    const int32_t point = finite ? pointDict->Insert(position) : -1;
    // A rejected position still takes an entry, so the caller's indices stay in step: after a
    // finite point, a NaN one and a finite one, index 1 maps to -1 and the third point keeps index
    // 2.
    if (indexed) pointRemap.PushBack(point);
    return point;
}

void KxOgEntityMeshBuilder::AddPointIndex(int32_t i) {
    AddCorner(MapPointIndex(i));
}

void KxOgEntityMeshBuilder::AddCorner(int32_t point) {
    KxOgArrayRef& corners = mesh->cornerPoints;
    // Attribute slots in use grow with the corner list, so that a corner's number also indexes its
    // attributes.
    if (cornerCount == corners.count) {
        const int32_t grown = MeshBuilderDoubled(corners.count);
        corners.Resize(grown);
        cornerData = MeshBuilderWritable(&corners);
        for (int32_t slot : kMeshBuilderCornerSlots)
            if (mesh->attributes[slot].IsPresent()) MeshBuilderGrow(&mesh->attributes[slot], grown);
    }
    // A point of -1 is stored like any other; BuildTopology decides later about the entity that
    // names it.
    cornerData[cornerCount++] = point;
}

// Takes the last n corners in the order they were added: with n = 3 and 7 corners the entity gets
// 4, 5 and 6. Corners are not used up, so one more corner and another call would give 5, 6 and 7.
void KxOgEntityMeshBuilder::EndEntity() {
    const int32_t n = mesh->cornersPerEntity;
    if (cornerCount < n) return;  // not enough corners for an entity
    KxOgArrayRef& entities = mesh->entityCorners;
    if (entityCount == entities.count) {
        entities.Resize(MeshBuilderDoubled(entities.count));
        entityData = MeshBuilderWritable(&entities);
    }
    int32_t* corners = entityData + int64_t(entityCount) * n;
    for (int32_t k = 0; k < n; ++k) corners[k] = cornerCount - n + k;
    ++entityCount;
}

// Offsets count back from the next free corner, so -1 is the last one added: with 3 corners, -3
// answers corner 0 and -4 answers null. The first use creates the slot at the capacity of the
// corner list and zeroes it, because earlier corners may never get a value.
void* KxOgEntityMeshBuilder::CornerSlot(int32_t slot, int32_t offset) {
    const int32_t corner = cornerCount + offset;
    if (offset >= 0 || corner < 0) return nullptr;
    KxOgArrayRef& array = mesh->attributes[slot];
    if (!array.IsPresent()) {
        array.Allocate(mesh->cornerPoints.count, nullptr, false, false);
        std::memset(array.data, 0, size_t(KxOgArrayRef::ByteSize(array.count, array.elementSize)));
    }
    if (!array.MakeWritable() || !array.data || corner >= array.count) return nullptr;
    return array.At(corner);
}

// A corner that cannot be reached is skipped without a sign to the caller, as in the two setters
// below.
void KxOgEntityMeshBuilder::SetCornerColour(uint32_t colour, int32_t offset) {
    if (void* at = CornerSlot(KxOgEntityMesh::eATTR_COLOUR, offset)) std::memcpy(at, &colour, sizeof colour);
}

void KxOgEntityMeshBuilder::SetCornerNormal(const KxLVec3f& normal, int32_t offset) {
    if (void* at = CornerSlot(KxOgEntityMesh::eATTR_NORMAL, offset)) std::memcpy(at, &normal, sizeof normal);
}

void KxOgEntityMeshBuilder::SetCornerTexCoord(const KxLVec2f& uv, int32_t offset) {
    if (void* at = CornerSlot(KxOgEntityMesh::eATTR_TEXCOORD, offset)) std::memcpy(at, &uv, sizeof uv);
}

// In indexed mode this counts the InsertPoint calls since Begin, rejected positions included,
// which is also the index the next one gets; it still answers after Finish. Otherwise it counts
// the dictionary's points and is 0 once the build is over.
int32_t KxOgEntityMeshBuilder::GetPointCount() const {
    if (indexed) return pointRemap.GetLength();
    return pointDict ? pointDict->GetCount() : 0;
}

// Without indexed mode, i is taken as a point number and passed on unchecked.
int32_t KxOgEntityMeshBuilder::MapPointIndex(int32_t i) const {
    if (!indexed) return i;
    return i >= 0 && i < pointRemap.GetLength() ? pointRemap[i] : -1;
}

// A second call returns at once, since the first clears mesh.
void KxOgEntityMeshBuilder::Finish(bool shrink) {
    if (!mesh) return;
    const int32_t pointCount = pointDict ? pointDict->GetCount() : 0;
    delete pointDict;
    pointDict = nullptr;
    KxOgArrayRef* trimmed[3 + 3] = {&mesh->entityCorners, &mesh->cornerPoints, &mesh->points};
    const int32_t counts[3] = {entityCount, cornerCount, pointCount};
    int32_t arrays = 3;
    for (int32_t slot : kMeshBuilderCornerSlots)
        if (mesh->attributes[slot].IsPresent()) trimmed[arrays++] = &mesh->attributes[slot];
    for (int32_t i = 0; i < arrays; ++i) {
        // The first three arrays have counts of their own; each attribute slot after them has one
        // element per corner.
        const int32_t count = counts[i < 3 ? i : 1];
        if (!shrink) {
            trimmed[i]->count = count;
        } else if (count == 0) {
            // Keep an empty array present: the mesh was filled, just with nothing.
            trimmed[i]->Allocate(0, nullptr, false, false);
        } else {
            trimmed[i]->Resize(count);
        }
    }
    // Runs after the trimming, so that spare capacity is not taken for entities.
    if (mesh->entityCorners.IsPresent()) mesh->BuildTopology();
    mesh = nullptr;
    entityData = cornerData = nullptr;
}

void KxOgTriMeshBuilder::Init() {
    if (!KxUComponent::Init(&g_tri_builder_component, "KxOgTriMeshBuilder")) return;
    KxOgEntityMeshBuilder::Init();
    KxOgTriMesh::Init();
}

void KxOgTriMeshBuilder::Term() {
    if (!KxUComponent::Term(&g_tri_builder_component)) return;
    KxOgTriMesh::Term();
    KxOgEntityMeshBuilder::Term();
}

int32_t KxOgTriMeshBuilder::IsInitialised() {
    return g_tri_builder_component.initCount;
}

void KxOgTriMeshBuilder::AddTriangle(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c) {
    AddPoint(a);
    AddPoint(b);
    AddPoint(c);
    EndEntity();
}

void KxOgTriMeshBuilder::AddTriangle(int32_t i, int32_t j, int32_t k) {
    AddPointIndex(i);
    AddPointIndex(j);
    AddPointIndex(k);
    EndEntity();
}

// The offsets reach back over the triangle just added, so call this after AddTriangle and before
// any further corner.
void KxOgTriMeshBuilder::SetTriangleColours(uint32_t a, uint32_t b, uint32_t c) {
    SetCornerColour(a, -3);
    SetCornerColour(b, -2);
    SetCornerColour(c, -1);
}

void KxOgTriMeshBuilder::SetTriangleNormals(const KxLVec3f& a, const KxLVec3f& b, const KxLVec3f& c) {
    SetCornerNormal(a, -3);
    SetCornerNormal(b, -2);
    SetCornerNormal(c, -1);
}

void KxOgTriMeshBuilder::SetTriangleTexCoords(const KxLVec2f& a, const KxLVec2f& b, const KxLVec2f& c) {
    SetCornerTexCoord(a, -3);
    SetCornerTexCoord(b, -2);
    SetCornerTexCoord(c, -1);
}

void KxOgLineMeshBuilder::Init() {
    if (!KxUComponent::Init(&g_line_builder_component, "KxOgLineMeshBuilder")) return;
    KxOgEntityMeshBuilder::Init();
    KxOgLineMesh::Init();
}

void KxOgLineMeshBuilder::Term() {
    if (!KxUComponent::Term(&g_line_builder_component)) return;
    KxOgLineMesh::Term();
    KxOgEntityMeshBuilder::Term();
}

int32_t KxOgLineMeshBuilder::IsInitialised() {
    return g_line_builder_component.initCount;
}

void KxOgLineMeshBuilder::AddSegment(const KxLVec3f& a, const KxLVec3f& b) {
    AddPoint(a);
    AddPoint(b);
    EndEntity();
}

// In indexed mode an index outside the remap becomes a corner at point -1, and the segment is
// still recorded.
void KxOgLineMeshBuilder::AddSegment(int32_t i, int32_t j) {
    AddPointIndex(i);
    AddPointIndex(j);
    EndEntity();
}

// Colours the latest segment: with 4 corners added, offsets -2 and -1 are corners 2 and 3.
void KxOgLineMeshBuilder::SetSegmentColours(uint32_t a, uint32_t b) {
    SetCornerColour(a, -2);
    SetCornerColour(b, -1);
}

void KxOgLineMeshBuilder::SetSegmentNormals(const KxLVec3f& a, const KxLVec3f& b) {
    SetCornerNormal(a, -2);
    SetCornerNormal(b, -1);
}

void KxOgLineMeshBuilder::SetSegmentTexCoords(const KxLVec2f& a, const KxLVec2f& b) {
    SetCornerTexCoord(a, -2);
    SetCornerTexCoord(b, -1);
}

void KxOgPointMeshBuilder::Init() {
    if (!KxUComponent::Init(&g_point_builder_component, "KxOgPointMeshBuilder")) return;
    KxOgEntityMeshBuilder::Init();
    KxOgPointMesh::Init();
}

void KxOgPointMeshBuilder::Term() {
    if (!KxUComponent::Term(&g_point_builder_component)) return;
    KxOgPointMesh::Term();
    KxOgEntityMeshBuilder::Term();
}

int32_t KxOgPointMeshBuilder::IsInitialised() {
    return g_point_builder_component.initCount;
}

void KxOgTextBuilder::Init() {
    // The answer is not needed, as this component passes no Init on to another.
    KxUComponent::Init(&g_text_builder_component, "KxOgTextBuilder");
}

void KxOgTextBuilder::Term() {
    KxUComponent::Term(&g_text_builder_component);
}

int32_t KxOgTextBuilder::IsInitialised() {
    return g_text_builder_component.initCount;
}
