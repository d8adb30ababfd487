// The graph writer: new shapes finished and handed on, old shapes updated or replaced in place.
#include "scene/graph_writer.h"

#include <cmath>

#include "graphics/appearance/appearance.h"
#include "graphics/geometry/geom_ref.h"
#include "runtime/component.h"
#include "scene/core_shape.h"
#include "scene/graph_reader.h"
#include "scene/instance_link.h"
#include "scene/run_transform.h"

namespace {

KxUComponent g_graph_writer_component;

// Flags an old shape gives up to the new shape that replaces its geometry: closed, renormalise,
// no appearance, geometry mirrored and local eye.
constexpr uint32_t kGraphWriterGeometryFlags = 0x1Eu | KxOaCoreShape::kLocalEye;

// The run transform held across the shape's swap, so that a fresh object the shape folds into
// origin placement is deleted only afterwards.
void GraphWriterPlace(KxOaCoreShape* shape, KxOaRunTransform* transform) {
    // Null is accepted: no reference is taken and the shape is given no run transform.
    if (transform) transform->AddRef();
    shape->SetRunTransform(transform);
    if (transform) KxOaBase::Release(transform);
    shape->MarkDirty(KxOaCoreShape::kBoundsChange);
}

// Without geometry the weight is 1, so a priority factor multiplied in comes out unchanged.
double GraphWriterGeometryWeight(const KxOaCoreShape* shape) {
    return shape->geometryRef ? double(shape->geometryRef->weight) : 1.0;
}

// The old display bits are cleared first, so a bit the node has dropped goes away; the other flags
// stay.
void GraphWriterSetDisplay(KxOaCoreShape* shape, int32_t nodeFlags) {
    const uint32_t display = KxOaCoreShapeDisplayFlags(uint32_t(nodeFlags));
    shape->flags = (shape->flags & ~KxOaCoreShape::kDisplayFlags) | display;
    shape->MarkDirty(KxOaCoreShape::kDisplayChanges);
}

// Bit n of the mask is stored as bit n + 8 of the shape's flags. The old inherited bits are
// replaced, not added to.
void GraphWriterSetInherited(KxOaCoreShape* shape, int32_t inheritedMask) {
    shape->shapeFlags = (shape->shapeFlags & ~KxOaCoreShape::kInheritedMask) |
                        ((uint32_t(inheritedMask) << 8) & KxOaCoreShape::kInheritedMask);
}

// Reads the bit where GraphWriterSetInherited and FinishShape store it, so the mask has to be
// written before this is asked.
bool GraphWriterKeepsAppearance(const KxOaCoreShape* shape) {
    return (shape->shapeFlags & (uint32_t(eKxOaGraphInheritsKeepAppearance) << 8)) != 0;
}

// A NaN coordinate makes the result NaN, which MatchShapes relies on when it compares distances.
double GraphWriterDistance(const KxLVec3f& a, const KxLVec3f& b) {
    const double x = a.x - b.x;
    const double y = a.y - b.y;
    const double z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

void GraphWriterSetWeight(KxOaCoreShape* shape, double weight) {
    shape->priorityScale = weight;
    shape->MarkDirty(KxOaCoreShape::kWeightChange);
}

// Appearance and display bits of an existing shape, for the parts the record brings.
void GraphWriterUpdateLook(KxOaCoreShape* shape, const KxOaGraphShapeRecord* record) {
    const int32_t valid = record->partsValid;
    if (valid & eKxOaGraphMaterialBit)
        KxOaGraphWriter::UpdateAppearance(shape, record->appearance, valid,
                                          GraphWriterKeepsAppearance(shape));
    if (valid & eKxOaGraphNodeFlagsBit) GraphWriterSetDisplay(shape, record->nodeFlags);
}

}  // namespace

KxOaGraphReaderOutput::~KxOaGraphReaderOutput() = default;

KxOaGraphWriterBuilder::~KxOaGraphWriterBuilder() = default;

void KxOaGraphWriter::Initialise() {
    // Only a call for which Init returns true starts the two components below; Terminate takes
    // them down in reverse order.
    if (!KxUComponent::Init(&g_graph_writer_component, "KxOaGraphWriter")) return;
    KxOaGraphReader::Initialise();
    KxOaCoreShape::Initialise();
}

void KxOaGraphWriter::Terminate() {
    if (!KxUComponent::Term(&g_graph_writer_component)) return;
    KxOaCoreShape::Terminate();
    KxOaGraphReader::Terminate();
}

int32_t KxOaGraphWriter::IsInitialised() {
    return g_graph_writer_component.initCount;
}

KxOaGraphWriter::~KxOaGraphWriter() = default;

// The builder wins if both are set. With neither set there is nothing to insert into, so callers
// check that first.
void KxOaGraphWriter::Insert(KxOaCoreShape* shape) {
    if (m_builder)
        m_builder->AddShape(shape);
    else
        m_hierarchy->InsertChild(shape);
}

void KxOaGraphWriter::NewShapes(KxOaGraphShapeRecord* record) {
    if (!m_builder && !m_hierarchy) return;
    KxUPtrVector<KxOaCoreShape>& shapes = record->shapes;
    for (int32_t i = 0; i < shapes.GetLength(); ++i) {
        KxOaCoreShape* shape = shapes.GetAt(i);
        if (!shape) continue;
        FinishShape(record, shape);
        if (m_builder) {
            // The slot is emptied before the shape is handed on, so the record can't delete a
            // shape that the builder has.
            shapes[i] = nullptr;
            m_builder->AddShape(shape);
        }
    }
    // With a hierarchy, insertion starts only after the loop above has finished every shape, so
    // they go in with placement and weight set.
    if (!m_builder) {
        for (int32_t i = 0; i < shapes.GetLength(); ++i) {
            KxOaCoreShape* shape = shapes.GetAt(i);
            shapes[i] = nullptr;
            if (shape) m_hierarchy->InsertChild(shape);
        }
    }
    shapes.Resize(0);
}

KxOaRunTransform* KxOaGraphWriter::ShapeTransform(const KxOaGraphShapeRecord* record,
                                                  const KxOaCoreShape* shape) {
    // An ordinary shape shares the record's own object, so many shapes can point to one transform.
    if (!shape->HasOriginPlacement() && !(shape->shapeFlags & KxOaCoreShape::kOriginRebuild))
        return record->runTransform;
    KxLTransform3f placed;
    if (record->runTransform) record->runTransform->GetTransform(&placed);
    const KxLVec3f origin = shape->GetOrigin();
    // The origin is applied before the record's transform. With origin (100, 0, 0) and a quarter
    // turn about z followed by a move of (10, 0, 0), the shape's origin lands at (10, 100, 0).
    KxLTransform3f::PreTranslate(&placed, &origin);
    // Nobody holds the new object yet, so the caller has to take a reference, as GraphWriterPlace
    // does.
    return KxOaRunTransform::Create(&placed);
}

void KxOaGraphWriter::FinishShape(const KxOaGraphShapeRecord* record, KxOaCoreShape* shape) {
    GraphWriterPlace(shape, ShapeTransform(record, shape));
    GraphWriterSetWeight(shape, GraphWriterGeometryWeight(shape) * record->priorityFactor);
    const bool bare = (shape->shapeFlags & KxOaCoreShape::kNoAppearance) || !record->appearance;
    shape->SetAppearance(bare ? nullptr : record->appearance);
    GraphWriterSetDisplay(shape, record->nodeFlags);
    // Bits are only added here and below, never cleared, which suits a new shape; the update paths
    // replace them instead.
    shape->shapeFlags |= (uint32_t(record->inheritedMask) << 8) & KxOaCoreShape::kInheritedMask;
    if (record->mirrored) shape->shapeFlags |= KxOaCoreShape::kMirrored;
}

void KxOaGraphWriter::UpdateShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return;
    for (int32_t i = 0; i < occurrence->shapes.GetLength(); ++i) {
        KxOaCoreShape* shape = occurrence->shapes.GetAt(i);
        if (record->partsValid & eKxOaGraphTransformBit) {
            // The flag is off while the placement changes and then takes the record's value.
            shape->SetShapeFlag(KxOaCoreShape::kMirrored, false);
            GraphWriterPlace(shape, ShapeTransform(record, shape));
            shape->SetShapeFlag(KxOaCoreShape::kMirrored, record->mirrored != 0);
        }
        // Starts from the geometry's weight, not from the shape's current one, so repeated updates
        // don't pile up: weight 1 with factor 0.5 stays 0.5 after a second pass.
        if (record->partsValid & eKxOaGraphPriorityBit)
            GraphWriterSetWeight(shape, GraphWriterGeometryWeight(shape) * record->priorityFactor);
        GraphWriterUpdateLook(shape, record);
    }
}

void KxOaGraphWriter::UpdateAppearance(KxOaCoreShape* shape, KxOglAppearance* appearance, int32_t valid,
                                       bool keep) {
    // The no-appearance flag is tested first and so beats keep. A missing appearance clears the
    // shape's own one unless keep is set.
    if ((shape->shapeFlags & KxOaCoreShape::kNoAppearance) || (!appearance && !keep)) {
        shape->SetAppearance(nullptr);
        return;
    }
    // A shape without an appearance takes the given object itself and shares it with its other
    // users.
    if (!shape->appearance) {
        shape->SetAppearance(appearance);
        return;
    }
    // Past this line appearance can't be null, since a null one without keep has already returned
    // above.
    if (!(valid & eKxOaGraphMaterialBit) || keep) return;
    // The shape's own appearance object stays: whoever holds it sees the new material.
    shape->appearance->SetMaterial(appearance->material);
    shape->SetAppearance(shape->appearance);
}

void KxOaGraphWriter::ReplaceShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(link);
    if (!occurrence) return;
    // A copy, because MatchShapes erases each shape it reuses, while the link must go on listing
    // those.
    KxUPtrVector<KxOaCoreShape> old(occurrence->shapes.Begin(), occurrence->shapes.End());
    MatchShapes(link, record, &old);
    if (!m_hierarchy) return;
    // What is left found no new counterpart: three old shapes and two new ones leave one to
    // delete.
    for (int32_t i = old.GetLength() - 1; i >= 0; --i) m_hierarchy->DetachAndDelete(old.GetAt(i));
}

void KxOaGraphWriter::MatchShapes(KxOaInstanceLink* link, KxOaGraphShapeRecord* record,
                                  KxUPtrVector<KxOaCoreShape>* old) {
    KxUPtrVector<KxOaCoreShape>& shapes = record->shapes;
    for (int32_t i = 0; i < shapes.GetLength(); ++i) {
        KxOaCoreShape* fresh = shapes.GetAt(i);
        if (!fresh) continue;
        // Out of the record before it is deleted or handed on, so that clearing the record
        // cannot reach it again.
        shapes[i] = nullptr;
        if (old->IsEmpty()) {
            if (!m_builder && !m_hierarchy) {
                // The shape is already out of the record, so nothing else would delete it.
                delete fresh;
                continue;
            }
            fresh->SetLink(link);
            FinishShape(record, fresh);
            Insert(fresh);
            continue;
        }
        KxOaRunTransform* transform = ShapeTransform(record, fresh);
        // Held until the end of this round, because the same transform places the new shape and
        // perhaps the kept one too.
        if (transform) transform->AddRef();
        // The new shape is placed so that its box can be compared with the placed boxes of the old
        // shapes.
        GraphWriterPlace(fresh, transform);
        KxLBox3f box;
        fresh->GetBounds(&box);
        // The first of the nearest wins; a NaN distance never beats, so NaN boxes take the first.
        int32_t best = 0;
        double bestDistance = INFINITY;
        for (int32_t j = 0; j < old->GetLength(); ++j) {
            KxLBox3f other;
            old->GetAt(j)->GetBounds(&other);
            // Sums the distances of the min and max corners. A unit box at x = 0.2 is 0.4 from one
            // at 0 and 19.6 from one at 10.
            const double distance =
                GraphWriterDistance(box.min, other.min) + GraphWriterDistance(box.max, other.max);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = j;
            }
        }
        KxOaCoreShape* kept = old->GetAt(best);
        // Once out of the list, the shape can't be matched again or be deleted by ReplaceShapes.
        old->EraseAt(best);
        kept->SetGeometryRef(fresh->geometryRef);
        kept->primitiveCount = fresh->primitiveCount;
        kept->SetKindBits(fresh->GetKindBits());
        kept->MarkDirty(KxOaCoreShape::kBoundsChange | KxOaCoreShape::kCountChange |
                        KxOaCoreShape::kKindChange);
        uint32_t flags = kept->shapeFlags & ~kGraphWriterGeometryFlags;
        if (fresh->shapeFlags & KxOaCoreShape::kNoAppearance) flags &= ~KxOaCoreShape::kTransparent;
        // This also merges the inherited bits of both shapes, so the next call has to come after
        // it to leave just the record's mask.
        kept->shapeFlags = flags | fresh->shapeFlags;
        GraphWriterSetInherited(kept, record->inheritedMask);
        // If the transform isn't among the valid parts, the kept shape stays on the run transform
        // object it had.
        if (record->partsValid & eKxOaGraphTransformBit) {
            GraphWriterPlace(kept, transform);
            kept->SetShapeFlag(KxOaCoreShape::kMirrored, record->mirrored != 0);
        }
        const double weight = GraphWriterGeometryWeight(fresh);
        GraphWriterSetWeight(
            kept, (record->partsPresent & eKxOaGraphPriorityBit) ? weight * record->priorityFactor : weight);
        // Comes after the flags are settled, because it reads the keep and no-appearance bits from
        // them.
        GraphWriterUpdateLook(kept, record);
        if (transform) KxOaBase::Release(transform);
        delete fresh;
    }
    shapes.Resize(0);
}
