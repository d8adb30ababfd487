// The graph reader: one pass over the node graph, the records of a pass, the shape records and the
// cache of pieces and appearances.
#include "scene/graph_reader.h"

#include "geometry/geometry_impl.h"
#include "geometry/geometry_piece.h"
#include "graphics/appearance/appearance.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/component.h"
#include "scene/attribute.h"
#include "scene/core_shape.h"
#include "scene/geometry.h"
#include "scene/graph_writer.h"
#include "scene/instance_link.h"
#include "scene/lustre_material_attribute.h"
#include "scene/material_attribute.h"
#include "scene/node.h"
#include "scene/path.h"
#include "scene/run_transform.h"
#include "scene/transform_attribute.h"
#include "scene/type_registry.h"

namespace {

// Counts the starts of the reader, so that it can be started by several users and each of them
// stops it once.
KxUComponent g_graph_reader_component;

// A child came somewhere below the root: the descendant change byte's 0x4.
constexpr uint32_t kGraphReaderStructureChanged = 0x400;
// What a shape taken into a record loses: the inherited byte (bits 8-15) and bit 31.
constexpr uint32_t kGraphReaderDroppedShapeFlags = 0xFF00u | 0x80000000u;

// Records of a node with no occurrence or several are shared by every visit of the pass.
bool GraphReaderIsShared(const KxOaNode* node) {
    // With exactly one link the node is visited once, so VisitNode may drop its record straight
    // after the visit and BuildGeometryPieces may bypass the cache. Without links nothing here
    // tells how many visits will come, so the node counts as shared.
    const KxOaInstanceLink* first = node->GetFirstLink();
    return !first || first->nextInstance;
}

// The search includes the link it starts from and gives null at the end of the siblings or for a
// null start, which lets LinkChildState chain two searches.
KxOaInstanceLink* GraphReaderFindChildLink(KxOaInstanceLink* from, const KxOaNode* node) {
    while (from && from->node != node) from = from->nextSibling;
    return from;
}

// The record holds a count of its own on its run transform. The new one is counted before the old
// one is released, so that putting the same transform in again cannot drop its last count.
void GraphReaderReplaceTransform(KxOaGraphShapeRecord* record, KxOaRunTransform* transform) {
    if (transform) transform->AddRef();
    KxOaRunTransform* old = record->runTransform;
    record->runTransform = transform;
    if (old) KxOaBase::Release(old);
}

// A record without a run transform reads as the identity, so MergeRecords can multiply without a
// special case.
void GraphReaderTransformOf(const KxOaGraphShapeRecord* record, KxLTransform3f* out) {
    *out = KxLTransform3f();
    if (record->runTransform) record->runTransform->GetTransform(out);
}

}  // namespace

// For a node with one occurrence this runs at the end of BuildGeometryPieces, on the attribute in
// its stack frame; a cached attribute keeps its pieces until the cache goes.
KxOaGeomAttrib::~KxOaGeomAttrib() {
    for (int32_t i = 0; i < pieces.GetLength(); ++i) delete pieces.GetAt(i);
}

// This count is what keeps the appearance alive for the shape records, which store the bare
// pointer.
KxOaAppAttrib::KxOaAppAttrib(KxOglAppearance* appearance) : appearance(appearance) {
    appearance->AddRef();
}

KxOaAppAttrib::~KxOaAppAttrib() {
    KxOglNode::Release(appearance);
}

void KxOaGraphReader::Initialise() {
    // The node component is started and stopped only when Init and Term report true, so the two
    // calls must stay paired in Initialise and Terminate.
    if (!KxUComponent::Init(&g_graph_reader_component, "KxOaGraphReader")) return;
    KxOaNode::Initialise();
}

void KxOaGraphReader::Terminate() {
    if (!KxUComponent::Term(&g_graph_reader_component)) return;
    KxOaNode::Terminate();
}

int32_t KxOaGraphReader::IsInitialised() {
    return g_graph_reader_component.initCount;
}

KxOaGraphReader::KxOaGraphReader() : m_cache(KxOgMultiDict::Create()) {}

// The records go first: they may still hold shapes, and their appearance pointers lead to objects
// that the cache keeps alive.
KxOaGraphReader::~KxOaGraphReader() {
    ClearRecord(&m_fragmentRecord);
    ClearRecord(&m_geometryRecord);
    m_cache->Destroy();
}

void KxOaGraphReader::Run(KxOaNode* root, int32_t mode, KxOaGraphReaderOutput* output) {
    // This state has no node and depth 0, which makes the root depth 1. A full pass starts with
    // mask 0xef, so that nodes are visited whether they changed or not; an update pass starts with
    // 0 and leaves the choice to the descendant change bytes.
    KxOaGraphState top;
    Begin(root, mode, output);
    const bool update = mode == kUpdatePass;
    VisitNode(root, 0, update ? 0 : eKxOaGraphAllBits, update ? 1 : 0, &top);
    End();
}

void KxOaGraphReader::Begin(KxOaNode* root, int32_t mode, KxOaGraphReaderOutput* output) {
    m_recordMap.Clear();
    m_output = output;
    m_mode = mode;
    m_progressCount = 0;
    // The callback hears 0 before any work, and a false answer here already cancels the pass.
    // Without a callback the pass cannot be cancelled.
    m_cancelled = m_progress && !m_progress(0, m_progressData) ? 1 : 0;
    m_attributeMask = eKxOaGraphAllBits;
    // A full pass, or an update after a child was added below, keeps the full mask, since a new
    // occurrence needs everything its path hands down.
    if (mode == kUpdatePass && !(root->GetFlagWord() & kGraphReaderStructureChanged)) {
        // Transforms are needed where geometry changed, to place its new shapes.
        const int32_t below = root->GetDescendantChanges();
        // A change byte of 0x40 gives 0x41, while 0x2 stays 0x2. MakeNodeRecord makes no records
        // for attributes whose state mask shares no bit with the result.
        m_attributeMask = below | ((below & eKxOaGraphGeometryBit) ? eKxOaGraphTransformBit : 0);
    }
}

void KxOaGraphReader::End() {
    // Flags are cleared in a loop of their own, while the map's counts still hold the objects;
    // releasing one may delete it. Nodes with a single occurrence are not in this list, as
    // VisitNode has already cleared them.
    for (int32_t i = 0; i < m_records.GetLength(); ++i) m_records.GetAt(i)->object->ClearFlags();
    for (int32_t i = 0; i < m_records.GetLength(); ++i) {
        KxOaGraphBaseData* record = m_records.GetAt(i);
        KxOaBase::Release(record->object);
        delete record;
    }
    m_records.Resize(0);
    m_recordMap.Clear();
    m_output = nullptr;
    // The closing call repeats the last count and its answer is ignored. A cancelled pass does not
    // make it.
    if (!m_cancelled && m_progress) m_progress(m_progressCount, m_progressData);
}

KxOaGraphBaseData* KxOaGraphReader::FindRecord(KxOaSceneBase* object) const {
    void* record = nullptr;
    return m_recordMap.FindInt(reinterpret_cast<uintptr_t>(object), &record)
               ? static_cast<KxOaGraphBaseData*>(record)
               : nullptr;
}

void KxOaGraphReader::MapRecord(KxOaSceneBase* object, KxOaGraphBaseData* record) {
    // The map's key is the object's address. The count keeps the object alive until End, so that
    // no new object can turn up at the same address and find this record.
    object->AddRef();
    m_recordMap.AddInt(reinterpret_cast<uintptr_t>(object), record);
    m_records.PushBack(record);
}

KxOaGraphNodeData* KxOaGraphReader::MakeNodeRecord(KxOaNode* node) {
    KxOaGraphNodeData* record = node->CreateGraphData();
    record->useCount = 0;
    const int32_t lustreType = KxOaLustreMaterialAttribute::GetClassType();
    for (int32_t i = 0; i < node->GetAttributeCount(); ++i) {
        // This test comes before GetAttribute, so a paged-out attribute is not fetched and gets no
        // record.
        if (node->IsPagedOutAt(i)) continue;
        KxOaAttribute* attribute = node->GetAttribute(i);
        // The lustre material is noted before the mask test, so BuildAppearance finds it even in a
        // pass that makes no record for it. Of several, the last one counts.
        if (lustreType != 0 && KxOaTypeIsKindOf(attribute->GetType(), lustreType))
            record->lustreMaterial = static_cast<KxOaLustreMaterialAttribute*>(attribute);
        if (!(int32_t(attribute->GetStateMask()) & m_attributeMask)) continue;
        KxOaGraphBaseData* attributeRecord = FindRecord(attribute);
        // Attribute records go through the map even when the node's own record does not, because
        // other nodes may hold the same attribute. useCount then tells how many node records list
        // it.
        if (!attributeRecord) {
            attributeRecord = attribute->CreateGraphData();
            attributeRecord->useCount = 0;
            MapRecord(attribute, attributeRecord);
        }
        ++attributeRecord->useCount;
        record->attributeRecords.PushBack(attributeRecord);
    }
    ++record->useCount;
    return record;
}

// The child's occurrence under the parent's is the next child link in child order; a link list out
// of that order (a child linked later, prepended) is searched.
void KxOaGraphReader::LinkChildState(KxOaGraphState* parent, KxOaGraphState* child) {
    KxOaInstanceLink* link = nullptr;
    // A parent state without a node marks the root of the pass, which takes its first occurrence.
    if (!parent->node) {
        link = child->node->GetFirstLink();
    } else if (parent->link) {
        // For the children X, T, X the first X takes link 1 and moves the start to link 2, T takes
        // link 2, and the second X starts at link 3 and takes it. Starting from the first child
        // each time would give both visits of X the same occurrence.
        link = GraphReaderFindChildLink(parent->nextChildLink, child->node);
        if (!link) link = GraphReaderFindChildLink(parent->link->firstChild, child->node);
        if (link) parent->nextChildLink = link->nextSibling;
    }
    // Without a link the node is still visited, but AttachShapes has nowhere to put its shapes,
    // and the children below get no link either.
    child->link = link;
    child->nextChildLink = link ? link->firstChild : nullptr;
    child->depth = parent->depth + 1;
}

void KxOaGraphReader::VisitNode(KxOaNode* node, int32_t changed, int32_t mask, int32_t update,
                                KxOaGraphState* parent) {
    // The child works on a copy, so what it adds to the transform, factor or flags does not reach
    // its siblings. The parent's nextChildLink is the one field LinkChildState writes back.
    KxOaGraphState state = *parent;
    state.parent = parent;
    state.node = node;
    state.nodeRecord = nullptr;
    state.changed = changed;
    state.mask = mask;
    state.update = update;
    // The occurrence is taken even for a skipped child, so that its siblings find theirs.
    LinkChildState(parent, &state);
    // Depth 1000 is still visited and 1001 is not. The test stands before the records, so a node
    // that is too deep costs neither a record nor a deeper call.
    if (state.depth > kMaxDepth) return;
    // In an update pass a branch ends here when nothing came down from above and nothing changed
    // below. Partitions are visited regardless.
    if (mask == 0 && node->GetDescendantChanges() == 0 && !node->IsPartition()) return;
    const bool own = !GraphReaderIsShared(node);
    // A shared node finds the record of its earlier visit, so its attributes are gone through once
    // per pass.
    KxOaGraphNodeData* record = own ? nullptr : static_cast<KxOaGraphNodeData*>(FindRecord(node));
    if (!record) {
        record = MakeNodeRecord(node);
        if (!own) MapRecord(node, record);
    }
    node->BuildTraversalState(this, record, &state);
    // A shared node keeps its change flags and record until End, because a visit to another of its
    // occurrences must still see the same changes. A node with one occurrence is finished here.
    if (!own) return;
    node->ClearFlags();
    delete record;
}

void KxOaGraphReader::ClearRecord(KxOaGraphShapeRecord* record) {
    // A shape handed on must have had its slot set to null, or it is deleted here; deleting a null
    // slot does nothing.
    for (int32_t i = 0; i < record->shapes.GetLength(); ++i) delete record->shapes.GetAt(i);
    record->shapes.Resize(0);
    GraphReaderReplaceTransform(record, nullptr);
    record->appearance = nullptr;
    record->partsPresent = 0;
    record->partsValid = 0;
    record->nodeFlags = 0;
    record->inheritedMask = 0;
    record->mirrored = 0;
    record->priorityFactor = 1.0;
}

void KxOaGraphReader::BuildShapeRecord(KxOaGraphState* state, KxOaGraphShapeRecord* record) {
    ClearRecord(record);
    record->partsPresent = state->changed;
    // Geometry is valid only where it changed, the other parts also where they are settled from
    // above: mask 0xef with changed 0x1 gives 0xaf, and with changed 0x40 it gives 0xef.
    record->partsValid = (state->mask & ~eKxOaGraphGeometryBit) | state->changed;
    record->nodeFlags = state->nodeFlags;
    record->mirrored = state->mirrored;
    record->priorityFactor = (record->partsValid & eKxOaGraphPriorityBit) ? state->priorityFactor : 1.0;
    // The pieces come before the transform, because a piece with an origin adds the transform bit
    // to partsValid, which the next test reads.
    if (state->changed & eKxOaGraphGeometryBit) BuildGeometryPieces(state, record);
    if (record->partsValid & eKxOaGraphTransformBit)
        GraphReaderReplaceTransform(record, KxOaRunTransform::Create(&state->transform));
    if (record->partsValid & eKxOaGraphMaterialBit) BuildAppearance(state, record);
}

// A false answer stops the generating of further pieces, not the walk: the remaining nodes are
// still visited and their flags cleared.
void KxOaGraphReader::Step() {
    ++m_progressCount;
    if (m_progress && !m_progress(m_progressCount, m_progressData)) m_cancelled = 1;
}

void KxOaGraphReader::BuildGeometryPieces(KxOaGraphState* state, KxOaGraphShapeRecord* record) {
    if (!state->node->IsGeometry()) return;
    auto* node = static_cast<KxOaExGeometry*>(state->node);
    const void* key[] = {node};
    const bool shared = GraphReaderIsShared(node);
    KxOaGeomAttrib* attrib = nullptr;
    if (shared) {
        // A shared node may have been generated at another occurrence or in an earlier pass of
        // this reader; its pieces are then used again and the progress count does not move.
        const KxOgMultiDict::Values* cached = m_cache->Find(key, 1);
        if (cached && !cached->IsEmpty()) attrib = static_cast<KxOaGeomAttrib*>(cached->GetAt(0));
    }
    KxOaGeomAttrib single;
    if (!attrib) {
        attrib = shared ? new KxOaGeomAttrib : &single;
        KxOaGeometryImpl generator;
        // After a cancel the generator is flushed empty. The empty attribute is still cached and
        // counted as a step, so a second occurrence finds it and does not step again.
        if (!m_cancelled) node->Generate(&generator, 0, nullptr);
        generator.Flush();
        generator.TakePieces(&attrib->pieces);
        auto* nodeRecord = static_cast<KxOaGraphGeometryData*>(state->nodeRecord);
        // The box starts inverted, with its lower corner above its upper one, which stands for an
        // empty box until the first piece extends it.
        nodeRecord->box = {{1, 1, 1}, {0, 0, 0}};
        nodeRecord->primitiveCount = 0;
        for (int32_t i = 0; i < attrib->pieces.GetLength(); ++i) {
            const KxOaGeometryPiece* piece = attrib->pieces.GetAt(i);
            KxLBox3fExtendByBox(&nodeRecord->box, &piece->box);
            nodeRecord->primitiveCount += uint32_t(piece->primitiveCount);
        }
        Step();
        if (shared) {
            m_cache->FindOrInsert(key, 1)->PushBack(attrib);
            // From here the cache deletes the attribute, so it must not be deleted at the end of
            // the call.
            m_cache->Own(attrib);
        }
    }
    for (int32_t i = 0; i < attrib->pieces.GetLength(); ++i) {
        const KxOaGeometryPiece* piece = attrib->pieces.GetAt(i);
        KxOglGeomRef* reference = piece->geometryRef;
        // A piece without a geometry reference yields no shape, though its primitives are in the
        // node's count above.
        if (!reference) continue;
        KxOaCoreShape::EnsureChecksum(reference);
        auto* shape = new KxOaCoreShape;
        if (reference->weight != 1.0f) record->inheritedMask |= eKxOaGraphInheritsWeight;
        shape->primitiveCount = uint32_t(piece->primitiveCount);
        shape->SetKindBits(uint32_t(piece->primitiveKinds));
        shape->MarkDirty(KxOaCoreShape::kCountChange | KxOaCoreShape::kKindChange);
        shape->SetGeometryRef(reference);
        uint32_t flags = uint32_t(piece->flags);
        const double* origin = reference->translation;
        // A piece with an origin needs the transform even if only the geometry changed: partsValid
        // 0x40 becomes 0x41, and BuildShapeRecord then makes the run transform. One such piece
        // sets these bits for the whole record.
        if (origin[0] != 0 || origin[1] != 0 || origin[2] != 0) {
            record->partsValid |= eKxOaGraphTransformBit;
            record->partsPresent |= eKxOaGraphTransformBit;
            record->inheritedMask |= eKxOaGraphInheritsOrigin;
            flags |= KxOaCoreShape::kOriginPlacement;
        }
        shape->shapeFlags = flags;
        record->shapes.PushBack(shape);
    }
}

void KxOaGraphReader::BuildAppearance(const KxOaGraphState* state, KxOaGraphShapeRecord* record) {
    record->appearance = nullptr;
    KxOaAttribute* parts[2] = {};
    int32_t length = 0;
    if (state->materialRecord) {
        auto* material = static_cast<KxOaAttribute*>(state->materialRecord->object);
        // The material takes part only if its state bits are among those settled from above; the
        // lustre material below has no such condition.
        if (int32_t(material->GetStateMask()) & state->mask) parts[length++] = material;
    }
    if (state->lustreMaterial) parts[length++] = state->lustreMaterial;
    if (length == 0) return;
    // The material comes first when there are two parts, and the length is part of the lookup, so
    // a lone lustre material and a pair get different entries.
    const void* key[2] = {parts[0], length > 1 ? parts[1] : nullptr};
    if (const KxOgMultiDict::Values* cached = m_cache->Find(key, length)) {
        if (!cached->IsEmpty())
            record->appearance = static_cast<KxOaAppAttrib*>(cached->GetAt(0))->appearance;
        return;
    }
    KxUPtrVector<KxOaAttribute> attributes;
    for (int32_t i = 0; i < length; ++i) attributes.PushBack(parts[i]);
    KxOglAppearance* appearance = KxOaMaterialAttributesToAppearance(attributes);
    // Nothing is cached for a combination without an appearance, so the next occurrence asks
    // again.
    if (!appearance) return;
    auto* attrib = new KxOaAppAttrib(appearance);
    m_cache->FindOrInsert(key, length)->PushBack(attrib);
    m_cache->Own(attrib);
    record->appearance = appearance;
}

// The slots stay filled, so the shapes must be taken out of the record before the next
// ClearRecord, which deletes what it still finds.
void KxOaGraphReader::AttachShapes(KxOaGraphShapeRecord* record, KxOaInstanceLink* link) {
    if (!link) return;
    for (int32_t i = 0; i < record->shapes.GetLength(); ++i)
        if (KxOaCoreShape* shape = record->shapes.GetAt(i)) KxOaCoreShape::AddToLink(link, shape, false);
}

void KxOaGraphReader::GetStatePath(const KxOaGraphState* state, KxOaPath* out) const {
    // The path is filled from its end, as the states link upwards: at depth 2 the state's own node
    // goes to slot 1 and the root to slot 0. The walk stops at the state without a node.
    out->SetLength(state->depth);
    int32_t at = state->depth;
    for (const KxOaGraphState* on = state; on && on->node && at > 0; on = on->parent)
        out->SetAt(--at, on->node);
}

void KxOaGraphReader::ForceFullState(KxOaGraphState* state) {
    state->mask |= eKxOaGraphAllBits;
    // These three are attribute records, which the cast below relies on. A null one adds nothing,
    // so changed keeps its other bits.
    const KxOaGraphBaseData* records[] = {state->transformRecord, state->priorityRecord,
                                          state->materialRecord};
    for (const KxOaGraphBaseData* record : records)
        if (record) state->changed |= int32_t(static_cast<KxOaAttribute*>(record->object)->GetStateMask());
}

void KxOaGraphReader::RecordFromShape(KxOaGraphShapeRecord* record, KxOaCoreShape* shape, bool copy) {
    ClearRecord(record);
    record->partsValid = eKxOaGraphAllBits;
    // The inherited byte is read before the flags are dropped further down; the flag 0x100 becomes
    // 0x1.
    record->inheritedMask = int32_t((shape->shapeFlags & KxOaCoreShape::kInheritedMask) >> 8);
    // The inherited bits coincide with state bits: 0x1 is origin and transform, 0x2 kept
    // appearance and material, 0x20 weight and priority. So they serve as the first parts present.
    record->partsPresent = record->inheritedMask;
    record->mirrored = shape->IsMirrored() ? 1 : 0;
    record->nodeFlags = int32_t(KxOaCoreShapeDisplayByte(shape->flags));
    const double weight = shape->geometryRef ? double(shape->geometryRef->weight) : 1.0;
    // The division takes the geometry's weight out of the shape's scale and leaves the inherited
    // factor: a scale of 0.5 with weight 0.25 gives 2. A factor of exactly 1 counts as no
    // priority.
    record->priorityFactor = shape->priorityScale / weight;
    if (record->priorityFactor != 1.0) record->partsPresent |= eKxOaGraphPriorityBit;
    // The origin moves from the shape into a run transform of the record, and the flag comes off
    // so that the shape no longer claims the placement itself.
    if (shape->HasOriginPlacement()) {
        KxLTransform3f origin;
        const KxLVec3f offset = shape->GetOrigin();
        KxLTransform3f::Translate(&origin, &offset);
        GraphReaderReplaceTransform(record, KxOaRunTransform::Create(&origin));
        shape->SetShapeFlag(KxOaCoreShape::kOriginPlacement, false);
    } else {
        GraphReaderReplaceTransform(record, shape->runTransform);
    }
    record->partsPresent |= eKxOaGraphTransformBit;
    record->appearance = shape->appearance;
    if (shape->appearance && shape->appearance->material) record->partsPresent |= eKxOaGraphMaterialBit;
    // This changes the shape passed in, also when a copy is made, and it comes before the copy so
    // that the copy starts without these flags too.
    shape->shapeFlags &= ~kGraphReaderDroppedShapeFlags;
    KxOaCoreShape* entry = shape;
    // Without copy the record now holds the caller's shape, and ClearRecord deletes it unless its
    // slot is emptied first.
    if (copy) {
        entry = new KxOaCoreShape;
        entry->SetGeometryRef(shape->geometryRef);
        entry->primitiveCount = shape->primitiveCount;
        entry->SetKindBits(shape->GetKindBits());
        entry->shapeFlags =
            shape->shapeFlags & ~(KxOaCoreShape::kMoved | KxOaCoreShape::kLevel1 | KxOaCoreShape::kLevel2);
    }
    record->shapes.PushBack(entry);
    record->partsPresent |= eKxOaGraphGeometryBit;
}

// In the arithmetic here, from is the outer record and into the inner one, which receives the
// result. The shapes and inherited mask of both records stay as they are.
void KxOaGraphReader::MergeRecords(const KxOaGraphShapeRecord* from, KxOaGraphShapeRecord* into) {
    into->priorityFactor *= from->priorityFactor;
    const bool fromPlaced = (from->partsPresent & eKxOaGraphTransformBit) != 0;
    // With both placed, the inner transform applies first and the outer one after it. Mirroring is
    // a parity, so two mirrored records cancel out: 1 ^ 1 is 0.
    if (fromPlaced && (into->partsPresent & eKxOaGraphTransformBit)) {
        KxLTransform3f outer;
        KxLTransform3f inner;
        GraphReaderTransformOf(from, &outer);
        GraphReaderTransformOf(into, &inner);
        KxLTransform3f::PreMultiply(&outer, &inner);
        GraphReaderReplaceTransform(into, KxOaRunTransform::Create(&outer));
        into->mirrored ^= from->mirrored;
    } else if (fromPlaced) {
        // With only from placed, the run transform is shared rather than copied, and the mirroring
        // comes along with it.
        GraphReaderReplaceTransform(into, from->runTransform);
        into->mirrored = from->mirrored;
    }
    // The appearance nearest the geometry wins; the outer one only fills a gap.
    if (!into->appearance) into->appearance = from->appearance;
    into->partsPresent |= from->partsPresent;
    into->partsValid |= from->partsValid;
    into->nodeFlags |= from->nodeFlags;
}
