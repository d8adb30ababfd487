// Merging of duplicate geometry and materials of a partition, and the offsets and checksums that
// the merging relies on.
#include "scene/partition_merge.h"

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/geometry.h"
#include "math/transform.h"
#include "runtime/name.h"
#include "runtime/option_set.h"
#include "runtime/page_out.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/instance_link.h"
#include "scene/material_attribute.h"
#include "scene/partition.h"
#include "scene/type_registry.h"
#include "storage/checksum.h"
#include "storage/progress.h"

namespace {

constexpr int32_t kPartitionMergeLoadMode = 0;

// The cast is unchecked. It fits only dictionaries whose values were stored as KxOaCoreShape
// pointers, not as pointers to a base class.
KxOaCoreShape* PartitionMergeShapeOf(void* value) {
    return static_cast<KxOaCoreShape*>(value);
}

// A colour or transparency as a byte of the material key. Values from files may be anything, so
// the product is clamped (NaN to 0) before it becomes an integer.
uint64_t PartitionMergeKeyByte(double value) {
    const double product = value * 255.0;
    // The test is negated on purpose: any comparison with NaN is false, so "product <= 0.0" would
    // let NaN through to the integer conversion, which is undefined for it.
    if (!(product > 0.0)) return 0;
    if (product >= 255.0) return 255;
    return uint64_t(product);
}

// Packs transparency and the diffuse colour into 32 bits, eight each. Transparency 0 with diffuse
// (1, 0.5, 0) gives the bytes 0, 255, 127 and 0, that is 0x00FF7F00. Only values that the equality
// test also compares may go in here, since equal materials must get equal hashes.
uint64_t PartitionMergeMaterialHash(const KxOaExMaterial* material) {
    const KxOaMaterialValues& v = material->Values();
    return PartitionMergeKeyByte(v.transparency) << 24 | PartitionMergeKeyByte(v.diffuse[0]) << 16 |
           PartitionMergeKeyByte(v.diffuse[1]) << 8 | PartitionMergeKeyByte(v.diffuse[2]);
}

bool PartitionMergeSameText(const KxUString& a, const KxUString& b) {
    const int32_t length = a.GetLength();
    return length == b.GetLength() && (length == 0 || KxUWcsNEqual(a.GetData(), b.GetData(), length));
}

bool PartitionMergeSameColour(const double* a, const double* b) {
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// Equal by value: names, the four colours, shininess and transparency (a NaN equals nothing).
bool PartitionMergeMaterialsEqual(const KxOaExMaterial* a, const KxOaExMaterial* b) {
    if (!KxUName::Equals(a->GetClassName(), b->GetClassName())) return false;
    if (!PartitionMergeSameText(a->UserName(), b->UserName())) return false;
    const KxOaMaterialValues& x = a->Values();
    const KxOaMaterialValues& y = b->Values();
    return PartitionMergeSameColour(x.ambient, y.ambient) && PartitionMergeSameColour(x.diffuse, y.diffuse) &&
           PartitionMergeSameColour(x.specular, y.specular) &&
           PartitionMergeSameColour(x.emissive, y.emissive) && x.shininess == y.shininess &&
           x.transparency == y.transparency;
}

// The materials met so far, keyed by value: open addressing over a power-of-two slot array.
class PartitionMergeMaterialTable {
public:
    // The equal material already in the table, else material itself, now entered.
    KxOaExMaterial* Insert(KxOaExMaterial* material) {
        // At least half the slots stay empty, which is what ends the probe loop below. The first
        // call grows from 0 to 16 slots, and with eight entries held the next call grows to 32,
        // because 2 * 9 exceeds 16.
        if (2 * (m_count + 1) > m_slots.GetLength()) Grow();
        const uint64_t hash = PartitionMergeMaterialHash(material);
        // The start slot depends on the table length, so it is computed after any growth. The mask
        // wraps the probe from the last slot to the first and needs a power of two.
        for (int32_t at = Home(hash);; at = (at + 1) & (m_slots.GetLength() - 1)) {
            KxOaExMaterial* held = m_slots.GetAt(at);
            if (!held) {
                m_slots[at] = material;
                m_hashes[at] = hash;
                ++m_count;
                return material;
            }
            if (m_hashes[at] == hash && PartitionMergeMaterialsEqual(held, material)) return held;
        }
    }

private:
    // Multiplying spreads the key bytes, and the slot number is taken from bit 32 upwards. The
    // table must not be empty here, because the mask is the length minus one.
    int32_t Home(uint64_t hash) const {
        const uint64_t mixed = hash * 0x9E3779B97F4A7C15ull;
        return int32_t((mixed >> 32) & uint64_t(m_slots.GetLength() - 1));
    }
    // Entries are placed again because their start slots change with the length. They are already
    // known to differ, so the stored hashes suffice and no materials are compared.
    void Grow() {
        KxUPtrVector<KxOaExMaterial> slots;
        KxUVector64 hashes;
        // Swapping leaves the members empty, so no entry can stay behind at a position that was
        // valid only for the old length.
        slots.Swap(m_slots);
        hashes.Swap(m_hashes);
        const int32_t size = slots.GetLength() == 0 ? 16 : 2 * slots.GetLength();
        m_slots.Resize(size);
        m_hashes.Resize(size);
        for (int32_t i = 0; i < slots.GetLength(); ++i) {
            if (!slots.GetAt(i)) continue;
            int32_t at = Home(hashes[i]);
            while (m_slots.GetAt(at)) at = (at + 1) & (size - 1);
            m_slots[at] = slots.GetAt(i);
            m_hashes[at] = hashes[i];
        }
    }

    // A null slot is an empty one. Entries are never removed, so a probe can stop at the first
    // null without missing a match further on.
    KxUPtrVector<KxOaExMaterial> m_slots;
    KxUVector64 m_hashes;  // beside the slots, only to skip unequal keys quickly
    int32_t m_count = 0;
};

// The canonical material of every material met, and the table that decides it.
class PartitionMergeMaterialPass {
public:
    // Replaces each material of the node by its canonical one. The first material met with given
    // values becomes canonical, so its own slot stays as it is.
    void VisitSlots(KxOaNode* node) {
        for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
            if (node->IsPagedOutAt(i)) continue;
            KxOaAttribute* attribute = node->GetAttribute(i);
            if (!KxOaTypeIsKindOf(attribute->GetType(), KxOaExMaterial::GetClassType())) continue;
            auto* material = static_cast<KxOaExMaterial*>(attribute);
            // Materials with dependents are left alone and do not become canonical for others
            // either.
            if (material->GetDependents()) continue;
            // The answer is remembered by address. This saves the comparison for a material used
            // by many nodes, and it keeps one containing NaN, which equals nothing, from being
            // entered at every meeting.
            void** slot = m_canonical.SlotOfInt(uintptr_t(material));
            if (!*slot) *slot = m_table.Insert(material);
            if (*slot != material) node->ReplaceAttributeAt(i, static_cast<KxOaExMaterial*>(*slot));
        }
    }

private:
    KxUDict m_canonical;  // material -> its canonical material
    PartitionMergeMaterialTable m_table;
};

}  // namespace

// The load queue is given this object as the owner for its callback, so the state must stay at its
// address as long as the queue lives.
KxOaPartitionMergeState::KxOaPartitionMergeState(KxUProgress* progress)
    : progress(progress),
      loadQueue(kPartitionMergeLoadMode, &KxOaPartitionMergeState::OnLoaded, this, kQueueLimit) {
    regenerateChecksums = KxUOptionSet::GetGlobalBool("model.performance.merge.regenerate_checksums") ? 1 : 0;
}

// A stopped run can end between the two shapes of a pair, with the geometry of the first still
// acquired.
KxOaPartitionMergeState::~KxOaPartitionMergeState() {
    loadQueue.ReleaseDeviceData();
    ReleaseHeld();
}

// The geometry can be null while a shape is held, so both fields are reset in any case. A second
// call does nothing.
void KxOaPartitionMergeState::ReleaseHeld() {
    if (heldAsset) heldShape->geometryRef->ReleaseGeometry(heldAsset);
    heldAsset = nullptr;
    heldShape = nullptr;
}

// Returns false only when the run was stopped. True does not mean merged: the shape may have been
// skipped, remembered as the first with its checksum, or queued for comparison.
bool KxOaPartitionMergeState::Offer(KxOaCoreShape* shape, double fraction) {
    if (progress) {
        // Once stopped, the state stays stopped, and the progress object is not asked again.
        if (proceed == 0) return false;
        proceed = progress->Update(fraction) ? 1 : 0;
        if (proceed == 0) return false;
    }
    KxOglGeomRef* reference = shape->geometryRef;
    if (!reference) return true;
    // Only geometry that is already at hand can be judged here. For the rest ComparePair tests it
    // after loading.
    if (KxOglGeometry* geometry = reference->PeekGeometry(); geometry && !geometry->IsShareable())
        return true;
    if (regenerateChecksums) KxOaCoreShape::ComputeChecksum(reference);
    void** slot = checksumMap.SlotOfInt(reference->checksum);
    if (!*slot) {
        *slot = shape;
        return true;
    }
    KxOaCoreShape* stored = PartitionMergeShapeOf(*slot);
    KxOglGeomRef* other = stored->geometryRef;
    // Nothing is left to merge when both use the same reference or already share their geometry.
    if (other == reference || reference->SharesGeometryWith(other)) return true;
    // ComparePair takes deliveries two by two, so the two shapes must be queued together and in
    // this order. The offered shape comes first and is the one rewritten on a match, while the
    // stored one stays as the model for later shapes.
    loadQueue.Add(shape, 0, 0, nullptr);
    loadQueue.Add(stored, 0, 0, nullptr);
    return true;
}

// The owner is the state that the constructor handed to the queue.
int32_t KxOaPartitionMergeState::OnLoaded(int32_t, KxOaGeometryLoadEntry* entry, void* owner) {
    // A late entry handed over for waiting is loaded here: its pair must still be compared.
    static_cast<KxOaPartitionMergeState*>(owner)->ComparePair(entry->shape);
    return 1;
}

// Called once for each delivered shape: the first call of a pair only holds its shape, and the
// second one decides.
void KxOaPartitionMergeState::ComparePair(KxOaCoreShape* shape) {
    if (!heldShape) {
        heldShape = shape;
        heldAsset = shape->geometryRef->AcquireGeometry();
        return;
    }
    KxOglGeomRef* heldReference = heldShape->geometryRef;
    KxOglGeomRef* reference = shape->geometryRef;
    KxOglGeometry* first = heldReference->GetGeometry(0);
    KxOglGeometry* second = reference->GetGeometry(0);
    const bool equal = first == second || (first && second && first->IsShareable() && second->IsShareable() &&
                                           KxOglNode::IsEqual(first, second));
    // Saved because ReleaseHeld clears the field, while the shape is still needed if the pair
    // turns out unequal.
    KxOaCoreShape* held = heldShape;
    // The release goes through the held reference and therefore comes before CopyFrom changes that
    // reference.
    ReleaseHeld();
    if (equal) {
        heldReference->CopyFrom(reference);
        ++merged;
    } else {
        // Only the offered shape is put back for another round. The stored one remains in the
        // checksum map.
        unmatched.PushBack(held);
    }
}

void KxOaPartitionMergeState::Drain() {
    while (loadQueue.GetCount() > 0) {
        if (progress && (proceed == 0 || !progress->Update(1.0))) {
            proceed = 0;
            return;
        }
        const int32_t before = loadQueue.GetCount();
        // If nothing was evicted and the queue did not shrink, another round would change nothing,
        // so the loop ends here instead of running forever.
        if (!loadQueue.EvictOne(0, 0) && loadQueue.GetCount() >= before) return;
    }
}

// Equal checksums do not prove equal geometry, so leftovers are compared among themselves. Take A,
// B and C with one checksum, where only B and C are equal: the first round finds both different
// from A, and the next stores B and merges C with it.
void KxOaPartitionMergeState::Flush() {
    Drain();
    KxUPtrVector<KxOaCoreShape> taken;
    for (int32_t pass = 0; pass < kMaxFlushPasses && !unmatched.IsEmpty() && proceed != 0; ++pass) {
        taken.Resize(0);
        taken.Swap(unmatched);
        // Without clearing, the leftovers would meet the same stored shape again and fail again.
        checksumMap.Clear();
        for (int32_t i = 0; i < taken.GetLength(); ++i)
            if (!Offer(taken.GetAt(i), 1.0)) return;
        Drain();
    }
}

// Keyed by the reference, so shapes that share one are offered once, represented by the first one
// visited.
void KxOaPartitionUniqueGeomVisitor::VisitShape(KxOcShape* shape) {
    auto* core = dynamic_cast<KxOaCoreShape*>(shape);
    if (!core || !core->geometryRef) return;
    void** slot = shapes.SlotOfInt(uintptr_t(core->geometryRef));
    if (!*slot) *slot = core;
}

// Returns the number of geometries merged, including those merged before a stop. It is 0 if the
// partition was merged already or has no hierarchy.
int32_t KxOaPartitionUniqueGeomVisitor::Run(KxOaPartition* partition, bool mergeMaterials,
                                            KxUProgress* progress) {
    if (partition->IsUniqueGeometryMerged() || !partition->GetHierarchy()) return 0;
    KxUPageOut::PageOutMemory(0, 0, nullptr);
    KxOaPartitionUniqueGeomVisitor visitor;
    partition->GetHierarchy()->Accept(&visitor, 0, nullptr);
    KxOaPartitionMergeState state(progress);
    state.total = double(visitor.shapes.Count());
    // With no shapes the total is 0, but then the body does not run and nothing is divided by it.
    for (KxUDictIter* it = KxUDictIter::BeginMem(visitor.shapes); it; KxUDictIter::NextMem(it)) {
        KxUPageOut::PageOutIfOverLimit();
        const bool accepted =
            state.Offer(PartitionMergeShapeOf(it->Value()), double(state.done) / state.total);
        ++state.done;
        if (!accepted) {
            // Leaving the loop early means that the iterator has to be freed here.
            KxUDictIter::Free(it);
            break;
        }
    }
    state.Flush();
    // A stopped run leaves the mark unset, so a later call goes through the shapes again.
    if (!state.IsStopped()) {
        if (mergeMaterials) partition->MergeMaterials();
        partition->SetUniqueGeometryMerged(true);
    }
    return state.merged;
}

// Both ways out return 0, so the result says nothing about how many materials were replaced.
int32_t KxOaPartition::MergeMaterials() {
    if (!KxUOptionSet::GetGlobalBool("model.performance.merge.materials")) return 0;
    // Depth first, a node's slots before its children. A node met again holds only canonical
    // materials by then, so each node is visited once however often it occurs.
    PartitionMergeMaterialPass pass;
    KxUDict visited;
    KxUPtrVector<KxOaGroup> groups;
    // Runs parallel to the stack of groups and holds the index of the next child for each. The two
    // must grow and shrink together. Keeping this stack spares the call stack in deep trees.
    KxUIntVector next;
    visited.AddInt(uintptr_t(this), this);
    pass.VisitSlots(this);
    groups.PushBack(this);
    next.PushBack(0);
    while (!groups.IsEmpty()) {
        const int32_t top = groups.GetLength() - 1;
        KxOaGroup* group = groups.GetAt(top);
        // The index moves on before the child is pushed, so the group continues with the next
        // child when the walk returns to it.
        const int32_t index = next[top]++;
        if (index >= group->GetChildCount()) {
            groups.Resize(top);
            next.Resize(top);
            continue;
        }
        KxOaNode* child = group->GetChild(index);
        // Every parent holds a reference: a node held once is met once, and only shared nodes
        // need looking up.
        if (child->GetRefCount() > 1) {
            void** slot = visited.SlotOfInt(uintptr_t(child));
            if (*slot) continue;
            *slot = child;
        }
        pass.VisitSlots(child);
        if (child->IsGroup()) {
            groups.PushBack(static_cast<KxOaGroup*>(child));
            next.PushBack(0);
        }
    }
    return 0;
}

// Stores the position of the shape, expressed in the coordinates of its node, in the geometry
// reference. The dictionary is shared between calls, so the first suitable shape decides for each
// reference.
void KxOaPartition::UpdateGeometryOffset(KxUDict* done, KxOaCoreShape* shape) {
    KxOglGeomRef* reference = shape->geometryRef;
    KxOaInstanceLink* link = shape->link;
    if (!reference || !link || !link->node) return;
    if (!KxOaTypeIsKindOf(link->node->GetType(), KxOaExGeometry::GetClassType())) return;
    // Entered only after the checks above, so a shape without a usable link does not use up the
    // turn of its reference.
    void** slot = done->SlotOfInt(uintptr_t(reference));
    if (*slot) return;
    *slot = reference;
    KxLTransform3f placement;
    shape->GetTransform(&placement);
    KxLVec3f translation;
    KxLTransform3f::GetTranslation(&placement, &translation);
    KxLTransform3f world;
    bool reversed = false;
    KxOaLinkGetWorldTransform(link, &world, &reversed);
    // Inverting the node's world transform leads from world to node coordinates. If the node is
    // only moved by (10, 0, 0) and the shape lies at (12, 0, 0), the stored offset is (2, 0, 0).
    KxLTransform3f::Invert(&world);
    KxLVec3f origin;
    KxLTransform3f::TransformPoint(&origin, &translation, &world);
    reference->translation[0] = origin.x;
    reference->translation[1] = origin.y;
    reference->translation[2] = origin.z;
    // Comes last, so that the checksum is taken with the new translation in place.
    KxOaCoreShape::ComputeChecksum(reference);
}

// Adds the attributes of all children before going down into any of them: for a group holding A,
// which contains x, and then B, the order is A, B, x. The attributes of the starting group are not
// included, and a node that occurs twice is added twice.
void KxOaPartition::ComputeChecksums(KxOaGroup* group, KxUChecksum* checksum) {
    const int32_t count = group->GetChildCount();
    for (int32_t i = 0; i < count; ++i) group->GetChild(i)->AddAttributesToChecksum(checksum);
    for (int32_t i = 0; i < count; ++i) {
        KxOaNode* child = group->GetChild(i);
        if (child->IsGroup()) ComputeChecksums(static_cast<KxOaGroup*>(child), checksum);
    }
}
