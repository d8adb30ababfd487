/*
 * Places a whole model and sets its linear unit as one undoable step. SetModelTransform checks the
 * node, fills an edit delta and then locks the element class; ApplyDelta exchanges the delta's
 * values with those of the partition, so the same delta serves undo and redo. Write and Read carry
 * a delta through a stream in one fixed field order. SetModelTransformInUnits first brings the
 * transform into the scene root's units and then takes the same path.
 */
#include "views/shadow_node_attribs_element.h"

#include "kernel/auto_lock.h"
#include "kernel/element_context.h"
#include "kernel/kernel.h"
#include "scene/instance_link.h"
#include "scene/node.h"
#include "scene/partition.h"
#include "scene/unit.h"
#include "storage/object_stream.h"

namespace {

KxOaPartition* AsPartition(KxOaNode* node) {
    return node && node->IsPartition() ? static_cast<KxOaPartition*>(node) : nullptr;
}

// The partition whose culling hierarchy holds the moved partition's shapes: the outermost one
// above it that has a hierarchy or fragments, else the partition itself.
KxOaPartition* ShapeOwnerOf(KxOaPartition* partition) {
    // Later matches overwrite earlier ones, so the walk must run to the top. If the moved
    // partition has neither, its parent has fragments and the root has neither, the parent is the
    // answer. Only the first occurrence's ancestors are looked at.
    KxOaPartition* owner = partition;
    for (KxOaInstanceLink* link = partition->GetFirstLink(); link; link = link->parent) {
        KxOaPartition* above = AsPartition(link->node);
        if (above && (above->GetHierarchy() || !above->Fragments().IsEmpty())) owner = above;
    }
    return owner;
}

// The root itself passes. A node or root without an occurrence does not.
bool IsUnderCurrentScene(KxOpKernel* kernel, KxOaNode* node) {
    KxOaNode* root = kernel->GetCurrentSceneRoot();
    KxOaInstanceLink* first = node->GetFirstLink();
    if (!root || !first || !root->GetFirstLink()) return false;
    return KxOaLinkIsAncestorOrSelf(root->GetFirstLink(), first);
}

}  // namespace

KxOpShadNodeAttribsDelta::~KxOpShadNodeAttribsDelta() {
    SetNode(nullptr);
}

void KxOpShadNodeAttribsDelta::SetNode(KxOaNode* value) {
    // The new reference is taken before the old one is given back, so setting the node already
    // held cannot destroy it in between.
    if (value) value->AddRef();
    if (node) KxOaBase::Release(node);
    node = value;
}

void KxOpShadNodeAttribsDelta::Write(KxOpElementWriteContext& context) {
    KxUWriteStream* stream = context.GetStream();
    // When the path fails, nothing after it is written.
    if (!context.WriteNodePath(node)) return;
    KxLTransform3f::Write(&transform, stream);
    stream->WriteBoolWord(kind != 0 ? 1u : 0u);
    stream->WriteKind11Word(units);
}

void KxOpShadNodeAttribsDelta::Read(KxOpElementReadContext& context) {
    KxUReadStream* stream = context.GetStream();
    KxOaNode* read = context.ReadNodePath();
    KxLTransform3f::Read(stream, &transform);
    kind = int32_t(stream->ReadBoolWord());
    units = stream->ReadKind11Word();
    // The values are read even if the path gave no node, which keeps the stream in step. After an
    // error the delta holds no node, and ApplyDelta then returns it unchanged.
    SetNode(stream->error ? nullptr : read);
}

KxOpShadNodeAttribsElement* KxOpShadNodeAttribsElement::Of(KxOpKernel* kernel) {
    KxOpElementClass* record = GetClass();
    return kernel && record ? static_cast<KxOpShadNodeAttribsElement*>(kernel->GetElement(record->index))
                            : nullptr;
}

KxOpDelta* KxOpShadNodeAttribsElement::ApplyDelta(KxOpDelta* delta) {
    auto* change = static_cast<KxOpShadNodeAttribsDelta*>(delta);
    KxOaPartition* partition = AsPartition(change->node);
    if (!partition) return delta;
    KxLTransform3f previous;
    // The old values must be read before the partition changes, as they become the answer. With
    // units 1 on the partition and 2 in the delta, the two end up swapped, and a second call swaps
    // them back.
    const int32_t previousKind = partition->GetLocalTransform(&previous);
    const uint32_t previousUnits = partition->GetLinearUnit();
    KxOaNode::AccumulateTransform(partition, &change->transform, change->kind, ShapeOwnerOf(partition));
    partition->SetLinearUnit(change->units);
    KxLTransform3f::Copy(&change->transform, &previous);
    change->kind = previousKind;
    change->units = previousUnits;
    return delta;
}

int32_t KxOpShadNodeAttribsElement::SetModelTransform(KxOpKernel* kernel, KxOaNode* node,
                                                      const KxLTransform3f& transform, int32_t kind,
                                                      uint32_t units) {
    KxOpShadNodeAttribsElement* element = Of(kernel);
    // Tested before an edit delta is made, so a refused call leaves none pending.
    if (!element || !AsPartition(node) || !IsUnderCurrentScene(kernel, node)) return 0;
    auto* change = static_cast<KxOpShadNodeAttribsDelta*>(element->NewEditDelta());
    change->SetNode(node);
    KxLTransform3f::Copy(&change->transform, &transform);
    change->units = units;
    change->kind = kind;
    // The scene update the move leaves belongs to the same undo step.
    kernel->BeginEdit(nullptr);
    // Kept outside the block because the lock has to end before the pending changes are flushed.
    bool granted = false;
    {
        KxOpAutoLock lock = KxOpAutoLock::LockElementClass(GetClass(), kernel, 0, nullptr);
        granted = lock.GetRegistration() != nullptr;
    }
    // A refused lock skips the flush, but EndEdit still runs to close the BeginEdit above.
    if (granted) kernel->FlushPendingChanges();
    kernel->EndEdit();
    return granted ? 1 : 0;
}

int32_t KxOpShadNodeAttribsElement::SetModelTransformInUnits(KxOpKernel* kernel, KxOaNode* node,
                                                             const KxLTransform3f& transform, int32_t kind,
                                                             uint32_t units) {
    KxLTransform3f scaled;
    KxLTransform3f::Copy(&scaled, &transform);
    KxOaNode* root = kernel ? kernel->GetCurrentSceneRoot() : nullptr;
    if (root && node != root && root->IsPartition()) {
        const uint32_t rootUnits = static_cast<KxOaPartition*>(root)->GetLinearUnit();
        // Only the transform is converted: one given in millimetres under a root in metres shrinks
        // by 0.001, while the node still records millimetres as its unit.
        KxLTransform3f::ApplyScale(&scaled,
                                   KxOaUnit::GetLinearConversion(int32_t(units), int32_t(rootUnits)));
    }
    return SetModelTransform(kernel, node, scaled, kind, units);
}
