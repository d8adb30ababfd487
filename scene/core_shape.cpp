// The core shape's lifetime, pool, box and walk visits, its link lists, appearance, geometry and
// checksum, and its memory count.
#include "scene/core_shape.h"

#include <new>

#include "graphics/appearance/appearance.h"
#include "graphics/appearance/material.h"
#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "runtime/dict.h"
#include "runtime/fixed_allocator.h"
#include "runtime/memory.h"
#include "scene/archive.h"
#include "scene/core_shape_stream.h"
#include "scene/instance_link.h"
#include "scene/internal_transform.h"
#include "scene/run_transform.h"
#include "storage/checksum.h"
#include "viewer/prioritized_traversal.h"
#include "viewer/render_traversal.h"

namespace {

// Made on first use, so that no shape pool exists before the memory manager does.
KxUFixedAllocator& CoreShapePool() {
    static KxUFixedAllocator pool(sizeof(KxOaCoreShape), 8);
    return pool;
}

// The new node gains its reference before the old one loses its own, because the old node may be
// what keeps the new one alive. The slot is already updated when Release runs, so code reached
// from there does not see the old pointer. Either side may be null.
template <typename Node>
void CoreShapeSwapNode(Node** slot, Node* replacement) {
    if (*slot == replacement) return;
    if (replacement) replacement->AddRef();
    Node* old = *slot;
    *slot = replacement;
    if (old) KxOglNode::Release(old);
}

// Counted once per dictionary: true the first time.
bool CoreShapeFirstVisit(KxUDict* visited, const void* object) {
    // The address serves as the key with a null value, so the return value of FindInt tells
    // whether it was seen, not the value it finds.
    const uintptr_t key = reinterpret_cast<uintptr_t>(object);
    void* seen = nullptr;
    if (visited->FindInt(key, &seen)) return false;
    visited->AddInt(key, nullptr);
    return true;
}

}  // namespace

// Only blocks of exactly this class's size come from the pool; a derived class of another size
// takes general memory. A null block from either source becomes bad_alloc.
void* KxOaCoreShape::operator new(size_t size) {
    void* block = size == sizeof(KxOaCoreShape) ? CoreShapePool().Alloc() : KxUMemory::Alloc(size, 8, 0);
    if (!block) throw std::bad_alloc();
    return block;
}

// Must choose by the same size test as operator new, or a block would go back to an allocator that
// did not hand it out.
void KxOaCoreShape::operator delete(void* block, size_t size) {
    if (size != sizeof(KxOaCoreShape)) {
        KxUMemory::Free(block, size, 8);
        return;
    }
    KxUFixedAllocator& pool = CoreShapePool();
    pool.Free(block);
    // The last shape gone: the blocks go back, so a closed model leaves no pool behind.
    if (pool.GetAllocatedCount() == 0) pool.Destroy();
}

// Counts whole blocks held by the pool, including slots with no living shape in them.
uint64_t KxOaCoreShape::GetPoolBytes() {
    const KxUFixedAllocator& pool = CoreShapePool();
    return pool.CountBlocks() * pool.GetBlockBytes();
}

// Clears the dirty and kind bits before setting its own, so bits outside those masks keep what
// they held.
KxOaCoreShape::KxOaCoreShape() {
    priorityScale = 1.0;
    flags = (flags & ~(eDirtyMask | eKindMask)) | eLeafLevel | eShapeNode;
}

KxOaCoreShape::~KxOaCoreShape() {
    KxOaCoreShapeStreamForget(this);
    // The link lists shapes by plain pointer, so the entry has to go before the shape does.
    if (link) RemoveFromLink(link, this);
    // The member is cleared before the release, so code running inside Release finds no transform
    // here.
    if (KxOaRunTransform* transform = runTransform) {
        runTransform = nullptr;
        KxOaBase::Release(transform);
    }
    CoreShapeSwapNode(&appearance, static_cast<KxOglAppearance*>(nullptr));
    CoreShapeSwapNode(&savedAppearance, static_cast<KxOglAppearance*>(nullptr));
    delete internalTransform;
    internalTransform = nullptr;
    CoreShapeSwapNode(&geometryRef, static_cast<KxOglGeomRef*>(nullptr));
}

// The link sees the changes first, then the bits are cleared. Masking with eDirtyMask keeps a
// caller's value from wiping other flags such as eLeafLevel.
void KxOaCoreShape::Update(uint32_t changes) {
    if (link) UpdateFromNodes(link, changes);
    flags &= ~(changes & eDirtyMask);
}

// Without geometry the result has its minimum above its maximum, which marks it as empty. A run
// transform takes precedence over the origin placement. With only the latter, a box from -1 to 2
// in x and a translation of 10 gives 9 to 12.
void KxOaCoreShape::GetBounds(KxLBox3f* box) const {
    if (!geometryRef) {
        *box = {{1.0, 1.0, 1.0}, {0.0, 0.0, 0.0}};
        return;
    }
    if (runTransform) {
        runTransform->TransformBounds(geometryRef->box, box);
        return;
    }
    KxOaConvertFloatBounds(geometryRef->box, box);
    if (!HasOriginPlacement()) return;
    const double* origin = geometryRef->translation;
    box->min = {box->min.x + origin[0], box->min.y + origin[1], box->min.z + origin[2]};
    box->max = {box->max.x + origin[0], box->max.y + origin[1], box->max.z + origin[2]};
}

// Counts the shape and its primitives, then gives VisitOwn its turn before drawing.
void KxOaCoreShape::RenderAll(KxOcRenderTraversal* traversal) {
    ++traversal->shapesDrawn;
    traversal->primitivesDrawn += primitiveCount;
    VisitOwn(traversal);
    Draw(traversal);
}

// Unlike RenderAll, this leaves the draw counters alone and records the entry's priority before
// drawing.
int32_t KxOaCoreShape::TraversePrioritised(KxOcRenderTraversal* traversal, KxOcQueueEntry* entry) {
    traversal->lastDrawnPriority = entry->evaluation.priority;
    Draw(traversal);
    return 0;
}

void KxOaCoreShape::VisitOwn(KxOcRenderTraversal*) {}

// Appends the shape, or with keepOrder inserts it by ascending geometry checksum. A target that is
// not a geometry link changes nothing, not even the shape's present link.
void KxOaCoreShape::AddToLink(KxOaInstanceLink* target, KxOaCoreShape* shape, bool keepOrder) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(target);
    if (!occurrence) return;
    // A shape is listed by one occurrence only, the one its link names.
    if (shape->link && shape->link != target) RemoveFromLink(shape->link, shape);
    shape->link = target;
    occurrence->shapes.PushBack(shape);
    if (!keepOrder) return;
    // A shape without geometry sorts as checksum 0.
    const uint32_t own = shape->geometryRef ? shape->geometryRef->checksum : 0;
    int32_t at = occurrence->shapes.GetLength() - 1;
    // Shifts larger entries up by one; the append above has already made the room. With 3, 5, 9 in
    // the list and a new 5, the 9 moves up and the new shape lands behind the older 5, so equal
    // checksums keep their arrival order. A neighbour without geometry ends the search.
    for (; at > 0; --at) {
        KxOaCoreShape* previous = occurrence->shapes.GetAt(at - 1);
        if (!previous->geometryRef || previous->geometryRef->checksum <= own) break;
        occurrence->shapes[at] = previous;
    }
    occurrence->shapes[at] = shape;
}

// The link is cleared before adding, so AddToLink does not remove the shape a second time, and the
// shape stays unlinked if newLink is null or not a geometry link.
void KxOaCoreShape::SetLink(KxOaInstanceLink* newLink) {
    if (link) RemoveFromLink(link, this);
    link = nullptr;
    if (newLink) AddToLink(newLink, this, false);
}

// Takes the shape off the list but leaves shape->link as it is; the caller resets it where the
// shape lives on.
void KxOaCoreShape::RemoveFromLink(KxOaInstanceLink* target, KxOaCoreShape* shape) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(target);
    if (!occurrence) return;
    const int32_t index = occurrence->shapes.IndexOf(shape);
    if (index >= 0) occurrence->shapes.EraseAt(index);
}

// Back pointers are cleared before the entries go, so no shape keeps naming a link that no longer
// lists it. The shapes themselves are not deleted.
void KxOaCoreShape::ClearLinkShapesKeepStorage(KxOaInstanceLink* target) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(target);
    if (!occurrence) return;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) occurrence->shapes.GetAt(i)->link = nullptr;
    occurrence->shapes.Resize(0);
}

void KxOaCoreShape::ClearLinkShapes(KxOaInstanceLink* target) {
    ClearLinkShapesKeepStorage(target);
    if (KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(target)) {
        // Swapping with an empty vector hands the old storage to the local, which frees it at the
        // end of the scope.
        KxUPtrVector<KxOaCoreShape> released;
        occurrence->shapes.Swap(released);
    }
}

void KxOaCoreShape::ClearOwnLinkShapes() {
    if (link) ClearLinkShapesKeepStorage(link);
}

// Emptying the list first means that neither the visitor nor a deletion can disturb the array
// being walked. With its link already null, a deleted shape's destructor does not go back to the
// link.
void KxOaCoreShape::DetachLinkShapes(KxOaInstanceLink* target, KxOcVisitor* visitor) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(target);
    if (!occurrence) return;
    KxUPtrVector<KxOaCoreShape> shapes;
    occurrence->shapes.Swap(shapes);
    for (int32_t i = 0; i < shapes.GetLength(); ++i) {
        KxOaCoreShape* shape = shapes.GetAt(i);
        shape->link = nullptr;
        shape->Accept(visitor);
        if (shape->IsDisposable()) delete shape;
    }
}

// The material counts only when bit 0x1 of the appearance flags is set. A missing appearance or
// material means not transparent.
void KxOaCoreShape::UpdateTransparentFlag() {
    const bool transparent = appearance && (appearance->flags & 0x1u) && appearance->material &&
                             appearance->material->transparency > 0.0f;
    SetShapeFlag(kTransparent, transparent);
}

void KxOaCoreShape::SetAppearance(KxOglAppearance* newAppearance) {
    CoreShapeSwapNode(&appearance, newAppearance);
    UpdateTransparentFlag();
}

// The original stays saved while overrides come and go. With A set, override B saves A; override C
// releases B and still keeps A; passing A again releases C and empties the saved slot.
void KxOaCoreShape::SetOverrideAppearance(KxOglAppearance* newAppearance) {
    if (newAppearance == appearance) return;
    if (!savedAppearance) {
        // The current appearance moves into the saved slot with its count.
        if (newAppearance) newAppearance->AddRef();
        savedAppearance = appearance;
        appearance = newAppearance;
    } else if (newAppearance == savedAppearance) {
        // The saved slot's reference moves back without an AddRef, and the override is released
        // only after both slots are settled.
        KxOglAppearance* replaced = appearance;
        appearance = savedAppearance;
        savedAppearance = nullptr;
        if (replaced) KxOglNode::Release(replaced);
    } else {
        CoreShapeSwapNode(&appearance, newAppearance);
    }
    UpdateTransparentFlag();
}

// Passing the saved appearance selects the branch that ends the override; with none saved nothing
// happens.
void KxOaCoreShape::RestoreAppearance() {
    if (savedAppearance) SetOverrideAppearance(savedAppearance);
}

// Leaves the transparent flag as it was, unlike SetAppearance; UpdateTransparentFlag has to run
// for the flag to follow.
void KxOaCoreShape::SetAppearanceRef(KxOglAppearance* newAppearance) {
    CoreShapeSwapNode(&appearance, newAppearance);
}

void KxOaCoreShape::SetGeometryRef(KxOglGeomRef* reference) {
    CoreShapeSwapNode(&geometryRef, reference);
}

// The reference is shared, so a checksum computed here serves both shapes.
void KxOaCoreShape::SetGeometryRefFrom(KxOaCoreShape* other) {
    if (other->geometryRef && other->geometryRef->checksum == 0) ComputeChecksum(other->geometryRef);
    SetGeometryRef(other->geometryRef);
}

// Returns the geometry only when the reference already holds it. Null means either that it was
// replaced or that there is no reference to hold it.
KxOglGeometry* KxOaCoreShape::ReplaceGeometry(KxOglGeometry* geometry) {
    if (!geometryRef) return nullptr;
    if (geometryRef->GetGeometry(0) == geometry) return geometry;
    geometryRef->SetGeometry(geometry);
    return nullptr;
}

// Zero stands for not yet computed, so a reference whose computation gave 0 is tried again on the
// next call.
uint32_t KxOaCoreShape::EnsureChecksum(KxOglGeomRef* reference) {
    if (!reference) return 0;
    if (reference->checksum == 0) ComputeChecksum(reference);
    return reference->checksum;
}

// Writes the geometry through an archive into a checksum sink instead of storing the bytes. The
// value is taken only once EndWrite succeeds; otherwise 0 is stored, also over an earlier
// checksum.
uint32_t KxOaCoreShape::ComputeChecksum(KxOglGeomRef* reference) {
    if (!reference) return 0;
    KxOglGeometry* geometry = reference->GetGeometry(0);
    uint32_t value = 0;
    if (geometry) {
        KxUChecksumSink sink;
        KxOaArchive archive(&sink, nullptr, nullptr);
        // Fixed settings give every checksum the same stream form, so that values from different
        // references can be compared.
        archive.SetStreamSetting(0);
        archive.SetSecondStreamSetting(0);
        if (archive.BeginWrite(0)) {
            KxOglNode::WriteTyped(&archive.GetWriteStream(), geometry);
            if (archive.EndWrite()) value = sink.GetValue();
        }
    }
    reference->checksum = value;
    return value;
}

void KxOaCoreShape::ReleaseRenderData() {
    if (!geometryRef) return;
    geometryRef->ReleaseCacheList();
    if (KxOglGeometry* geometry = geometryRef->PeekGeometry()) geometry->ReleaseCaches();
}

// The zero makes the next EnsureChecksum compute the value afresh.
void KxOaCoreShape::ResetChecksum(KxOglGeomRef* reference) {
    if (reference) reference->checksum = 0;
}

bool KxOaCoreShape::HasChecksum(const KxOglGeomRef* reference) {
    return reference && reference->checksum != 0;
}

// Walks from the link up through its parents. The dictionary keeps ancestors shared by several
// shapes from being counted twice, and flag 0x10 stops after the first link. List storage counts
// by capacity, not by length.
uint64_t KxOaCoreShape::GetLinkMemory(const KxOaInstanceLink* target, KxUDict* visited, uint32_t flags) {
    uint64_t bytes = 0;
    for (const KxOaInstanceLink* at = target; at; at = at->parent) {
        if (CoreShapeFirstVisit(visited, at)) {
            const KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(at);
            if (occurrence) {
                bytes +=
                    sizeof(KxOaGeometryLink) + uint64_t(occurrence->shapes.GetCapacity()) * sizeof(void*);
            } else {
                bytes += sizeof(KxOaInstanceLink);
            }
        }
        if (flags & 0x10u) break;
    }
    return bytes;
}

// Categories 0 and -1 select everything. Values below -4 select the appearances, so -8 reports
// them together with the links. Parts are queried with category 0, for their full size, and share
// the dictionary.
uint64_t KxOaCoreShape::GetMemoryUsage(KxUDict* visited, int32_t category, uint32_t flags) const {
    const bool all = category == 0 || category == -1;
    uint64_t bytes = 0;
    if (all || category == -2) bytes += sizeof(KxOaCoreShape);
    if (link && (all || category == -8)) bytes += GetLinkMemory(link, visited, flags);
    if (runTransform && (all || category == -4))
        bytes += KxOaAccumulateMemoryUsage(runTransform, visited, 0, flags);
    if (all || category < -4) {
        if (appearance) bytes += KxOglNode::AddMemoryUsage(appearance, visited, 0, flags);
        if (savedAppearance) bytes += KxOglNode::AddMemoryUsage(savedAppearance, visited, 0, flags);
    }
    if (geometryRef && (all || category == -3))
        bytes += KxOglNode::AddMemoryUsage(geometryRef, visited, 0, flags);
    return bytes;
}
