// What core shapes take from the node graph (display flags, priorities, transforms, the
// partition's unit) and the "KxOaCoreShape" component.
#include "scene/core_shape.h"

#include "graphics/geometry/geom_ref.h"
#include "graphics/geometry/render_state.h"
#include "math/matrix.h"
#include "runtime/component.h"
#include "scene/fragment.h"
#include "scene/instance_link.h"
#include "scene/partition.h"
#include "scene/path.h"
#include "scene/run_transform.h"
#include "scene/semantic_priority.h"
#include "storage/checksum.h"
#include "viewer/render_context.h"
#include "viewer/render_traversal.h"

namespace {

// Counts nested Initialise and Terminate calls, so that the set-up below is not repeated for each
// caller.
KxUComponent g_core_shape_component;

// Node display bits and the traversable flags they stand for, in pairs.
constexpr uint32_t kCoreShapeDisplayPairs[4][2] = {
    {0x01u, KxOcBaseTraversable::eHidden},
    {0x02u, KxOcBaseTraversable::eDrawFirst},
    {0x04u, KxOcBaseTraversable::eIgnoreClip},
    {0x10u, KxOcBaseTraversable::eUnpickable},
};

// Multiplies the priorities found along the path; a node without the attribute counts as 1.
// Priorities of 2 and 0.5 cancel out to 1.
double CoreShapePriorityProduct(const KxOaPath& path) {
    double product = 1.0;
    for (int32_t i = 0; i < path.GetLength(); ++i) {
        auto* priority = static_cast<KxOaSemanticPriority*>(
            path.GetAt(i)->FindAttribute(KxOaSemanticPriority::GetClassType()));
        if (priority) product *= priority->GetPriority();
    }
    return product;
}

// The last partition on the path that is being placed.
const KxOaPartition* CoreShapePlacingPartition(const KxOaPath& path) {
    const KxOaPartition* placing = nullptr;
    for (int32_t i = 0; i < path.GetLength(); ++i) {
        KxOaNode* node = path.GetAt(i);
        // The cast below is valid only for partitions, so other nodes are passed over first.
        if (!node->IsPartition()) continue;
        auto* partition = static_cast<const KxOaPartition*>(node);
        if (partition->GetPlacementChange()) placing = partition;
    }
    return placing;
}

// Moves the shape by the partition's change instead of placing it afresh, so whatever its present
// transform contains is kept. A dynamic transform is edited in place and stays dynamic; another
// kind is read out, multiplied and set again.
void CoreShapeFollowPartition(KxOaCoreShape* shape, const KxOaPartition* partition) {
    if (shape->HasDynamicTransform()) {
        KxLTransform3f::Multiply(&static_cast<KxOaRunDynamicTransform*>(shape->runTransform)->Transform(),
                                 partition->GetPlacementChange());
    } else {
        KxLTransform3f placed;
        shape->GetTransform(&placed);
        KxLTransform3f::Multiply(&placed, partition->GetPlacementChange());
        shape->SetTransform(&placed);
    }
    // The partition reports a change of mirroring, not a state, so the flag is flipped rather than
    // assigned.
    if (partition->GetPlacementToggle()) shape->SetShapeFlag(KxOaCoreShape::kMirrored, !shape->IsMirrored());
}

// Rebuilds the placement as the reference's origin followed by the path's transform, and takes
// mirroring from the path. An origin at x = 1 under a path translation of 3 lands at 4.
void CoreShapePlaceFromNodes(KxOaCoreShape* shape, KxOaInstanceLink* link) {
    KxLTransform3f placed;
    const KxLVec3f origin = shape->GetOrigin();
    KxLTransform3f::Translate(&placed, &origin);
    KxLTransform3f path;
    bool mirrored = false;
    KxOaLinkGetWorldTransform(link, &path, &mirrored);
    KxLTransform3f::Multiply(&placed, &path);
    shape->SetTransform(&placed);
    shape->SetShapeFlag(KxOaCoreShape::kMirrored, mirrored);
    // The shape is back where its nodes put it, so it no longer counts as moved on its own.
    shape->SetShapeFlag(KxOaCoreShape::kMoved, false);
}

}  // namespace

// Only a call for which the component reports a first start goes on. The libraries come first,
// then the run transform types, then the shape's own stream types.
void KxOaCoreShape::Initialise() {
    if (!KxUComponent::Init(&g_core_shape_component, "KxOaCoreShape")) return;
    KxUChecksum::Init();
    KxOaFragment::Initialise();
    KxOaGLContext::Init();
    KxOcRenderTraversal::Init();
    KxLMatrix::Initialise();
    KxOaRunTranslation::RegisterType();
    KxOaRunTransRot::RegisterType();
    KxOaRunTransRotScale::RegisterType();
    KxOaRunMatrix::RegisterType();
    KxOaRunDynamicTransform::RegisterType();
    RegisterStreamTypes();
}

// Undoes Initialise step by step in exactly the reverse order; a step added to one must be added
// at the mirrored place in the other.
void KxOaCoreShape::Terminate() {
    if (!KxUComponent::Term(&g_core_shape_component)) return;
    UnregisterStreamTypes();
    KxOaRunDynamicTransform::UnregisterType();
    KxOaRunMatrix::UnregisterType();
    KxOaRunTransRotScale::UnregisterType();
    KxOaRunTransRot::UnregisterType();
    KxOaRunTranslation::UnregisterType();
    KxLMatrix::Terminate();
    KxOcRenderTraversal::Term();
    KxOaGLContext::Term();
    KxOaFragment::Terminate();
    KxUChecksum::Term();
}

// Gives the count itself, so a non-zero result means initialised and nested starts stay visible.
int32_t KxOaCoreShape::IsInitialised() {
    return g_core_shape_component.initCount;
}

// Carries node changes over to the shapes drawn for one occurrence. The path is walked once and
// the result applied to each shape; links that are not geometry are ignored.
void KxOaCoreShape::UpdateFromNodes(KxOaInstanceLink* target, uint32_t changes) {
    KxOaGeometryLink* occurrence = KxOaLinkAsGeometry(target);
    if (!occurrence) return;
    KxUPtrVector<KxOaCoreShape>& shapes = occurrence->shapes;
    if (changes & kNodeChanges) {
        KxOaPath path;
        KxOaLinkGetNodePath(target, &path, nullptr);
        if (changes & kNodeFlagsChange) {
            uint32_t displayByte = 0;
            // The bytes are joined with OR along the path, so a display bit on one ancestor
            // affects the shapes beneath it.
            for (int32_t i = 0; i < path.GetLength(); ++i) displayByte |= path.GetAt(i)->GetExtraByte();
            const uint32_t display = KxOaCoreShapeDisplayFlags(displayByte);
            for (int32_t i = 0; i < shapes.GetLength(); ++i) {
                KxOaCoreShape* shape = shapes.GetAt(i);
                // Replaces just the display bits. They are also cleared when no node sets them any
                // more, and the other flags are left alone.
                shape->flags = (shape->flags & ~kDisplayFlags) | display;
            }
        }
        if (changes & kNodePriorityChange) {
            const double product = CoreShapePriorityProduct(path);
            for (int32_t i = 0; i < shapes.GetLength(); ++i) {
                KxOaCoreShape* shape = shapes.GetAt(i);
                const double weight = shape->geometryRef ? double(shape->geometryRef->weight) : 1.0;
                // A higher node priority lowers the scale: a weight of 6 with a product of 2 gives
                // 3. A shape without a reference weighs 1.
                shape->priorityScale = weight / product;
            }
        }
        if (changes & kNodeTransformChange) {
            // A partition in the middle of being placed moves its shapes by its change; otherwise
            // the shapes are placed again from the path.
            const KxOaPartition* placing = CoreShapePlacingPartition(path);
            for (int32_t i = 0; i < shapes.GetLength(); ++i) {
                if (placing)
                    CoreShapeFollowPartition(shapes.GetAt(i), placing);
                else
                    CoreShapePlaceFromNodes(shapes.GetAt(i), target);
            }
        }
    }
    // Dirty bits named in the change are cleared last, and also when no node change came with
    // them.
    const uint32_t cleared = changes & eDirtyMask;
    for (int32_t i = 0; i < shapes.GetLength(); ++i) shapes.GetAt(i)->flags &= ~cleared;
}

// Walks up from the link's parent and takes the unit of the nearest partition, so an inner
// partition overrides an outer one. With no link or no partition above, the state keeps its unit.
void KxOaCoreShape::ApplyUnitScale(KxOglRenderState* state) const {
    if (!link) return;
    for (KxOaInstanceLink* at = link->parent; at; at = at->parent) {
        if (!at->node->IsPartition()) continue;
        state->SetUnit(int32_t(static_cast<const KxOaPartition*>(at->node)->GetLinearUnit()));
        return;
    }
}

// Bits without an entry in the table are dropped: a byte of 0x1F sets the four listed flags, and
// converting those back gives 0x17.
uint32_t KxOaCoreShapeDisplayFlags(uint32_t displayByte) {
    uint32_t out = 0;
    for (const auto& pair : kCoreShapeDisplayPairs)
        if (displayByte & pair[0]) out |= pair[1];
    return out;
}

// The reverse of KxOaCoreShapeDisplayFlags, driven by the same table so that the two cannot drift
// apart.
uint32_t KxOaCoreShapeDisplayByte(uint32_t traversableFlags) {
    uint32_t out = 0;
    for (const auto& pair : kCoreShapeDisplayPairs)
        if (traversableFlags & pair[1]) out |= pair[0];
    return out;
}
